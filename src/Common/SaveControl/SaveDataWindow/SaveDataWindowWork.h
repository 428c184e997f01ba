// The save/load screen's work: ten save slots per page on twelve pages (ten numbered pages,
// the auto and the quick page), their headers read on the worker, the 28 buttons under one
// root item, and the draw pass from the picture atlas "SaveDataWindow.wag" of "wnd.arc".
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/AnimationControl/SimpleMotion.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataInfoLoadJob.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataWindowFocusAnimation.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataWindowParts.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/TextField.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/Utilitys/WagUtility.h"
#include "Common/WindowControl/PolyWindow.h"

class CLocalSaveDeque;

// Item ids of the screen.
enum : uint16_t {
    SAVE_ID_SWITCH = 0,
    SAVE_ID_SLOT_FIRST = 1,  // slots 0..9 of the page: ids 1..10
    SAVE_ID_TAB_FIRST = 11,  // page k: id 11 + k (10 auto, 11 quick)
    SAVE_ID_TAB_AUTO = 21,
    SAVE_ID_TAB_QUICK = 22,
    SAVE_ID_QUIT = 23,
    SAVE_ID_TITLE = 24,
    SAVE_ID_CLOSE = 25,
    SAVE_ID_PREVIOUS = 26,
    SAVE_ID_NEXT = 27,
    SAVE_ID_COUNT = 28,
    SAVE_ID_ROOT = 1100,
};

constexpr uint32_t kSaveSlotsPerPage = 10;
constexpr uint32_t kSavePageCount = 12;        // ten numbered pages, auto, quick
constexpr uint32_t kSaveNumberedSlots = 100;
constexpr uint32_t kSaveSlotInfoCount = 120;  // 100 numbered, 10 auto, 10 quick
constexpr uint32_t kSavePageAuto = 10, kSavePageQuick = 11;

enum : int32_t { SAVE_MODE_SAVE = 0, SAVE_MODE_LOAD = 1 };

// The place of one button on the screen.
struct SSaveDataButtonPlace {
    int32_t X, Y, Width, Height;
};
// Positions and sizes of the 28 buttons by id.
extern const SSaveDataButtonPlace kSaveDataButtonPlaces[SAVE_ID_COUNT];
// The part sets of the slot buttons and the image sets of the image buttons.
const SSaveDataPartSet* GetSaveSlotPartSet(bool loadLook);
// Image set of an image button (ids 0, 11..27); for id 0 the set of the mode it leads to.
const SSaveDataImageSet* GetSaveButtonImageSet(uint16_t id, int32_t switchTarget);
// One of the four entries {0, 0, 0, 0, 8, 8, 0} of one of two tables (kept, no caller).
const SSaveDataImagePart* GetSaveDataWindowImageParts(uint32_t index, uint32_t table);
// The title image of a mode and the header bar.
const SSaveDataImagePart& GetSaveTitleImage(int32_t mode);
extern const SSaveDataImagePart kSaveHeaderBarImage;
// The backdrop and panel frame descriptions.
SPolyWindowDesc SaveBackdropFrameDesc();
SPolyWindowDesc SavePanelFrameDesc();

// The creation-time links of an item (Part of the navigation before the fix-ups).
struct SSaveNavLinks {
    uint32_t Up, Down, Left, Right;
};

struct SSaveDataWindowParam;

class CTWork_SaveDataWindow : public ITaskWork {
public:
    static constexpr uint32_t kStateCount = 29;
    struct SButtonRecord {
        int32_t State = 0;  // 0 normal, 1 focused, 2 pressed
        bool Inert = false;
        uint16_t Opacity = 0;
        int32_t OffsetX = 0, OffsetY = 0;
        GsUIF::CItem* Item = nullptr;
        CSaveDataButton SlotButton;    // ids 1..10
        CSaveDataButtonB ImageButton;  // ids 0, 11..27
        CFocusAnimation Focus;
    };

    CTWork_SaveDataWindow();
    ~CTWork_SaveDataWindow() override;
    CTWork_SaveDataWindow(const CTWork_SaveDataWindow&) = delete;
    CTWork_SaveDataWindow& operator=(const CTWork_SaveDataWindow&) = delete;

    // Keeps the task and the caller's record (refused: a missing one, or a mode the flags
    // forbid), builds the screen hidden and enters the opening state.
    HRESULT Initialize(CTaskInfo* task, SSaveDataWindowParam* param);
    // One frame: the reads collected, the animations advanced, the current state run.
    HRESULT Step(uint32_t elapsed);
    HRESULT SetState(uint32_t state);
    // A notice of one of the buttons (UI notice code and the reporting item).
    void OnItemNotice(uint32_t code, GsUIF::CItem* item);
    // The page the focus search leaves into, when it leaves a column sideways.
    void OnNavigationTarget(uint32_t direction, GsUIF::CItem* source);

    // Resources: the atlas and its texture, the description field.
    HRESULT LoadResources();
    // The slot records: numbered record i is file i + 1, needing reading; the rest file 0.
    HRESULT SetupSlotInfos(SaveHeaderFilterFn filter);
    HRESULT TakeSlotTable(const CLocalSaveDeque& table, uint32_t first, SaveHeaderFilterFn filter);
    // The switch list from the mode and the flags of the caller's record (0x1 no save, 0x2 no load).
    void SetupSwitchList(uint32_t flags, bool allowSwitch);
    HRESULT CreateControls();
    HRESULT FixNavigation();
    HRESULT SetupFrames();
    // Rebuilds slot button n with the look of the mode (load look for auto and quick pages).
    HRESULT RebuildSlotButton(uint32_t n);
    // After a mode change: the switch leads to the other mode and shows so, the auto and quick
    // tabs are inert in save mode, and the slots take the mode's look.
    HRESULT ApplyModeLook();
    // The contents of slot n from its record: thumbnail, texts, button look.
    HRESULT UpdateSlotContent(uint32_t n);
    // Posts the shown page's reads, then all numbered records still to read.
    HRESULT RefreshPage();
    // Collects finished reads; a done read of the shown page updates its slot.
    HRESULT PollJobs();
    // Cancels every outstanding read (worker paused meanwhile), waiting for a running one.
    void CancelJobs();
    // Releases everything, reads cancelled first.
    void Release();
    HRESULT Draw();
    // The help line of the focused item (laid out, not drawn); null or empty clears it.
    HRESULT SetDescription(const wchar_t* text);
    // The description line of an item as the focus shows it (at least 512 characters of room).
    void DescribeItem(int32_t id, wchar_t* text, size_t chars);

    // The record of slot n (0..9) of a page; null outside the pages.
    CSaveDataInfo2* GetSlotInfo(uint32_t page, uint32_t n);
    // Every slot of the shown page has been read (a slot still being read takes no decision).
    bool IsPageRead();
    uint32_t GetSwitchCount() const { return m_switchCount; }
    uint32_t GetPageCount() const { return m_mode == SAVE_MODE_LOAD ? kSavePageCount : 10; }
    bool IsQueuedForDraw(uint32_t n);

    // State shared with the screen's steps.
    uint32_t m_state = 0;
    SSaveDataWindowParam* m_param = nullptr;
    CTaskInfo* m_task = nullptr;
    CTaskInfo* m_dialog = nullptr;  // the child dialog or fade open now
    bool m_byMouse = false;
    bool m_openedByMouse = false;
    int32_t m_restoreId = -1;
    int32_t m_lastFocusedId = -1, m_lastSlotId = -1, m_lastTabId = -1;
    uint32_t m_targetPage = 0;
    int32_t m_targetMode = SAVE_MODE_SAVE;
    uint32_t m_chosenSlot = 0;
    int32_t m_answer = 2;
    bool m_silentFocus = false;
    uint32_t m_progress = 0;
    int32_t m_mode = SAVE_MODE_SAVE;
    int32_t m_switchList = 0;
    uint32_t m_switchCount = 0;
    uint32_t m_page = 0;
    uint16_t m_opacity = 255;
    int32_t m_offsets[8] = {};
    SButtonRecord m_buttons[SAVE_ID_COUNT];
    CSaveDataInfo2 m_slotInfos[kSaveSlotInfoCount];
    CSaveDataContent m_contents[kSaveSlotsPerPage];
    GsUIF::CControl* m_control = nullptr;
    GsUIF::CItem* m_root = nullptr;
    CSTextureArray m_atlas;
    CVTexture* m_atlasTexture = nullptr;
    CTextFieldCharTextureBuffer m_descriptionGlyphs;
    CTextField m_description;
    CCircularBlinkMotion m_blink;
    CGsSprite m_sprites;
    CPolyWindow m_backdrop;
    CPolyWindow m_panel;
    CSaveDataWindowMotion m_motions[2];
    CCursorBlinkMotion m_cursorBlink;
    CSaveDataHighlightPulse m_highlight;
    // Outstanding reads: the shown page's slots, and every numbered record. Declared after the
    // records and contents, so that they are cancelled (and a running read waited for) before
    // those are destroyed.
    CSaveDataInfoJobs m_pageJobs{kSaveSlotsPerPage};
    CSaveDataInfoJobs m_backgroundJobs{kSaveNumberedSlots};

private:
    using StateFn = HRESULT (CTWork_SaveDataWindow::*)(uint32_t elapsed);
    static const StateFn kStates[kStateCount];
    HRESULT StateIdle(uint32_t);
    HRESULT StateOpen(uint32_t);
    HRESULT StateFadeIn(uint32_t elapsed);
    HRESULT StateNext(uint32_t);
    HRESULT StateWaitOpened(uint32_t);
    HRESULT StateClose(uint32_t);
    HRESULT StateFadeOut(uint32_t elapsed);
    HRESULT StateStop(uint32_t);
    HRESULT StateCloseWithFade(uint32_t);
    HRESULT StateWaitFade(uint32_t);
    HRESULT StateInput(uint32_t elapsed);
    HRESULT StateResume(uint32_t);
    HRESULT StateSwitchMode(uint32_t);
    HRESULT StateChangePage(uint32_t);
    HRESULT StateAskSave(uint32_t);
    HRESULT StateWaitAnswer(uint32_t);
    HRESULT StateSave(uint32_t);
    HRESULT StateAskLoad(uint32_t);
    HRESULT StateLoad(uint32_t);
    HRESULT StateAskDelete(uint32_t);
    HRESULT StateDelete(uint32_t);
    HRESULT StateQuit(uint32_t);
    HRESULT StateAskTitle(uint32_t);
    HRESULT StateWaitTitle(uint32_t);

    bool IsDialogOpen() const;
    bool IsLoadMode() const { return m_mode == SAVE_MODE_LOAD; }
    // Whether slot n of the page has a save file, without reading a record the worker may write.
    bool SlotFileExists(uint32_t n);
    uint32_t StepPage(int32_t steps) const;
    void RequestPage(int32_t steps);
    HRESULT ChangePage();
    HRESULT SwitchMode();
    void OnDecide(uint16_t id);
    void ShowDescription(int32_t id);
    void RecordFocus(uint16_t id);
    void RefocusRestoreItem();
    void StopScreen();
    void Notify(int32_t value);
    void SlotLabel(uint32_t page, uint32_t n, wchar_t* label, size_t chars) const;
    void ChosenLabel(wchar_t* label, size_t chars) const;
    CSaveDataInfo2* ChosenRecord();
    // Before a question: the answer "none", the focus dropped; the chosen slot's record.
    CSaveDataInfo2* BeginAction();
    HRESULT AskQuestion(const wchar_t* text, uint32_t confirmationId, uint32_t style);
    HRESULT ShowMessage(const wchar_t* text);
    HRESULT SaveToSlot(uint32_t n);
    HRESULT LoadFromSlot(uint32_t n);
    void SetAllOpacities(uint16_t opacity);
    bool AnimationsShortened() const;

    uint8_t m_dialogByMouse = 0;  // handed to the dialogs

    HRESULT CreateButton(uint16_t id);
    HRESULT DrawSlots();
    HRESULT DrawContent(uint32_t n, int32_t x, int32_t y, uint16_t opacity);
    static HRESULT OnPageJobDone(uint32_t n, CSaveDataInfo2* record, void* user);

    void ReleaseResources();

    bool m_descriptionReady = false;
};

// The root item's handler (its notices are the screen's).
int32_t SaveDataWindowItemProc(GsUIF::CItem* item, uint32_t message, void* param, void* userData);
// The links an item gets at creation.
SSaveNavLinks SaveDataCreationLinks(uint16_t id, uint32_t switchCount);
