// What the extras rooms share: the common pictures (one parts atlas and one background, both
// from "ApxCommon.wag"), the common buttons every room shows (back, the switch to the other
// room and up to five page buttons) with their links, notices and drawing, the root item a
// room builds its buttons under, and the request record a room sends to the extras work.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/AnimationControl/SimpleMotion.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/ErrorReport.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/main.h"
#include "Game/AppendixPart/Util/QuvTexture.h"

// What the extras work shows.
enum : int32_t {
    APX_ROOM_MUSIC = -1,  // the common items of the music room: the room button leads to the gallery
    APX_ROOM_GALLERY = 0,
    APX_ROOM_RECOLLECTION = 1,
    APX_ROOM_LEAVE = 3,      // back to the title
    APX_ROOM_NARRATION = 4,  // the recollection room playing one fixed scene, then leaving
};

// A room's request to the extras work: task event 16 with this record.
enum : int32_t {
    APX_REQUEST_SWITCH = 0,      // Value: the next room kind
    APX_REQUEST_CROSS_FADE = 1,  // capture the screen and fade it out over 150 ms
    APX_REQUEST_IS_FADING = 2,   // answers 1 while the cross-fade runs
};
struct SAppendixRequest {
    CTaskInfo* Sender;  // the room task
    int32_t Request;
    int32_t Value;
};
constexpr int32_t kAppendixRequestEvent = 16;
// Sends a request of the room task to its parent and gives the answer.
int32_t SendAppendixRequest(CTaskInfo* room, int32_t request, int32_t value = 0);
// A leaving room asks the extras for the cross-fade, unless fast-forward is held (the next
// screen then shows at once); a failed request is reported and returned.
HRESULT RequestLeavingCrossFade(CTaskInfo* room);

// Item ids of the extras: the common items, then the room's own from 9, and the room's root.
enum : uint16_t {
    APX_ITEM_BACK = 0,
    APX_ITEM_ROOM = 1,
    APX_ITEM_PREVIOUS_PAGE = 2,  // reserved: never created
    APX_ITEM_NEXT_PAGE = 3,      // reserved: never created
    APX_ITEM_FIRST_PAGE = 4,     // 4..8
    APX_ITEM_FIRST_ROOM_ITEM = 9,
    APX_ITEM_ROOT = 1200,
};
constexpr int32_t kApxMaxPages = 5;

// The common items' pending actions, read by the room after a handled notice.
enum : int32_t {
    APX_ACTION_NONE = -1,
    APX_ACTION_BACK = 0,
    APX_ACTION_GALLERY = 1,
    APX_ACTION_RECOLLECTION = 2,
    APX_ACTION_PREVIOUS_PAGE = 4,
    APX_ACTION_NEXT_PAGE = 5,
    APX_ACTION_FIRST_PAGE = 6,  // 6..10: page 0..4
};

// The shared pictures and the pointer mark.
class CAppendixCommonRes : public CDebugHierarchy {
public:
    // Content 0 (the parts atlas) and content 1 (the background) of "ApxCommon.wag" in "gd.arc".
    HRESULT Load();
    // Hands the device textures back; the pictures stay until the object goes.
    void Release();
    // The background over the whole screen: the 1024-wide picture stretched to 1280 across.
    HRESULT DrawBackground();
    CQuvTexture& Atlas() { return m_textures[0]; }
    CQuvTexture& Background() { return m_textures[1]; }

    // The last focus change or decision on a button of the extras came from the pointer.
    uint8_t PointerInput = 0;

private:
    CQuvTexture m_textures[2];
};

// One common button.
struct SAppendixButton {
    GsUIF::CItem* Item;
    int32_t State;     // 0 normal, 1 focused, 2 pressed
    uint8_t Disabled;  // drawn at alpha 50
    const SApxRect* Rows;  // normal, focused, pressed
};

// The atlas rows of the common buttons.
const SApxRect* GetApxBackRows();
const SApxRect* GetApxRoomRows(int32_t shownRoom);  // 0 gallery, 1 recollection room
const SApxRect* GetApxPageRows();
const SApxRect& GetApxPageBarRow();
const SSpriteDigitSet& GetApxPageDigits();

// The buttons every room shows. The room calls Setup once, SetPageCount and SetCurrentPage
// when its pages change, SetNavigation after building its own items, HandleItemNotice first in
// its item handler, Update every frame and Draw in its draw pass.
class CAppendixCommonItems : public CDebugHierarchy {
public:
    CAppendixCommonItems();
    ~CAppendixCommonItems() override { Release(); }

    // kind: the room they serve; the gallery's room button leads to the recollection room, any
    // other's to the gallery. 2 and above are refused.
    HRESULT Setup(CAppendixCommonRes* resources, int32_t kind, GsUIF::CControl* control, GsUIF::CItem* parent);
    void Release();
    // count 1..5; with 2 or more, the page buttons stand in a row from the page bar origin.
    HRESULT SetPageCount(int32_t count, int32_t x = 0, int32_t y = 0);
    HRESULT SetCurrentPage(int32_t page);
    int32_t GetPageForAction(int32_t page, int32_t action) const;
    void SetFocusToItem(uint16_t id);
    // Message 9 notices of the common items (ids below 9): true when handled, *out = 0.
    bool HandleItemNotice(GsUIF::CItem* item, uint32_t message, void* notice, void* owner, int32_t* out);
    void Update(uint32_t milliseconds) { m_blink.Update(milliseconds); }
    HRESULT Draw();
    void SetNavigation(uint32_t up, uint32_t down);

    SAppendixButton& Back() { return m_back; }
    SAppendixButton& Room() { return m_room; }
    SAppendixButton& PageButton(int32_t i) { return m_pages[i]; }
    int32_t GetShownRoom() const { return m_shownRoom; }
    int32_t GetKind() const { return m_kind; }
    int32_t GetPageCount() const { return m_pageCount; }
    int32_t GetCurrentPage() const { return m_currentPage; }

    int32_t PendingAction = APX_ACTION_NONE;

private:
    HRESULT CreateButton(SAppendixButton* button, uint16_t id, uint32_t flags, int32_t x, int32_t y, int32_t width,
                         int32_t height, uint32_t left, uint32_t right, const SApxRect* rows);
    HRESULT CreateButtons();
    HRESULT CreatePageButtons(int32_t count, int32_t x, int32_t y);
    void DeleteButton(SAppendixButton* button);
    void DeletePageButtons();
    HRESULT DrawButton(const SAppendixButton& button);

    SAppendixButton m_back = {};
    SAppendixButton m_room = {};
    int32_t m_shownRoom = 1;
    SAppendixButton m_pages[kApxMaxPages] = {};
    int32_t m_kind = APX_ROOM_LEAVE;
    CAppendixCommonRes* m_resources = nullptr;
    GsUIF::CControl* m_control = nullptr;
    GsUIF::CItem* m_parent = nullptr;
    int32_t m_barX = 0, m_barY = 0;
    int32_t m_pageCount = 0;
    int32_t m_currentPage = 0;
    CGsSprite m_digits;
    CCursorBlinkMotion m_blink;
};

// The room's full-screen root item (id 1200), disabled until the room enables it.
HRESULT CreateRoomRootItem(GsUIF::CControl* control, GsUIF::CItem** out, GsUIF::ItemProc handler, void* owner);

// What the recollection and music rooms do alike: their task's steps, the root item their
// buttons hang under with the common buttons, the state number and its bound, leaving on
// cancel, the leaving cross-fade and the report of the result to the extras work. A room
// (Room, the derived work) gives its steps and its item handler OnItemMessage.
class CAppendixRoomWork : public ITaskWork {
public:
    // Only below the room's state count.
    HRESULT SetState(int32_t state);
    int32_t GetState() const { return m_state; }
    int32_t GetResultKind() const { return m_resultKind; }
    CAppendixCommonItems& CommonItems() { return m_common; }

    // The item handler of a room's root item: the room's OnItemMessage.
    template <class Room>
    static int32_t RoomItemProc(GsUIF::CItem* item, uint32_t message, void* param, void* userData) {
        // The root item holds the room as this base (StartRoom).
        CAppendixRoomWork* room = static_cast<CAppendixRoomWork*>(userData);
        if (!room) return GsUIF::DefItemProc(item, message, param, userData);
        return static_cast<Room*>(room)->OnItemMessage(item, message, param);
    }

protected:
    struct SRoomSteps {
        TaskStepFn Move;
        TaskStepFn Draw;
        TaskEventFn Event;
        GsUIF::ItemProc Items;  // RoomItemProc<Room>
    };
    explicit CAppendixRoomWork(int32_t stateCount) : m_stateCount(stateCount) {}
    // The task's steps and event handler, the disabled root item and the common buttons of
    // kind under it.
    HRESULT StartRoom(CTaskInfo* task, CAppendixCommonRes* resources, int32_t kind, const SRoomSteps& steps);
    // The common buttons and the root item; the room's destructor calls it first, while the
    // item handler can still reach the room.
    void ReleaseRoom();
    // Cancel (the right button or the cancel key) leaves the room: input off, the result
    // "leave", system sound 2, then leaveState. Whether it did.
    bool LeaveOnCancel(int32_t leaveState);

    // States every room has.
    HRESULT StateIdle(uint32_t) { return S_OK; }
    HRESULT StateDelay(uint32_t) {
        ++m_state;
        return S_OK;
    }
    // Input off and the leaving cross-fade asked for, then reportState.
    HRESULT LeaveRoom(int32_t reportState);
    // The result to the extras work; the room then idles.
    HRESULT ReportResult();

    CTaskInfo* m_task = nullptr;
    CAppendixCommonRes* m_resources = nullptr;
    CAppendixCommonItems m_common;
    GsUIF::CControl* m_control = nullptr;
    GsUIF::CItem* m_root = nullptr;
    int32_t m_resultKind = APX_ROOM_LEAVE;
    int32_t m_state = 0;

private:
    int32_t m_stateCount;
};

// The frame after slow work: no sleep at its end and no time counted for it.
void ApxFrameNoWait();
