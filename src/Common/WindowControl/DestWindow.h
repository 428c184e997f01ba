// The choice window: up to ten choices as a stack of bars in the middle of the screen,
// picked with the mouse, the keys or a controller. One task with a state machine that loads
// "Dest.wag" on the worker thread, makes the bars' text fields and items, animates the bars
// open, waits for the player, animates them closed and stops. Each bar is a "Button" item
// under a full-screen parent item (id 110); the bars are drawn as nine-part frames with the
// choice text over them.
//
// The result written to the caller is the index of the picked choice in the caller's own
// array, so that choices left out do not shift the numbers of the ones after them.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/AnimationControl/SimpleMotion.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/TextField.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/WindowControl/PolyWindow.h"

class CSSurface;
class CSTexture;
class CVTexture;
class CTextFieldCharTextureBuffer;

constexpr uint32_t kDestMaxChoices = 10;
constexpr uint32_t kDestTextChars = 60;
constexpr uint16_t kDestParentItemId = 110;

enum : int32_t { DEST_CHOICE_SELECTABLE = 0, DEST_CHOICE_GREYED = 1, DEST_CHOICE_LEFT_OUT = 2 };

// The caller's description of one choice.
struct SDestChoice {
    wchar_t Text[kDestTextChars + 2];
    int32_t State;  // DEST_CHOICE_*
};

// One shown bar.
struct SDestRow {
    wchar_t Text[kDestTextChars + 1] = {};
    CTextField Field;
    int32_t State = DEST_CHOICE_LEFT_OUT;
    int32_t DrawKind = 0;  // 0 normal, 1 focused, 2 pressed or picked, 3 not selectable
    int32_t Delay = 0;
    uint32_t Duration = 0;
    uint32_t Elapsed = 0;
    int32_t AnimationKind = 0;  // 0 opening, 1 closing with shrink, 2 closing by fading only
    float OriginX = 0, OriginY = 0;
    float Scale = 1.0f;
    int32_t Opacity = 0;  // 0..256
    bool Picked = false;
    GsUIF::CItem* Item = nullptr;
    int32_t ChoiceIndex = -1;  // index in the caller's array
};

// Task event 16 to the parent when the focus leaves the window at an edge.
struct SDestNotice {
    CTaskInfo* Task;
    uint32_t Kind;  // 0
    uint32_t Value;  // key-guide bit of the direction
    GsUIF::CItem* Target;  // out: where the focus goes, or none
};

class CTWork_Dest : public ITaskWork {
public:
    enum : uint32_t {
        FLAG_ACCEPTING = 0x1,
        FLAG_FINISHED = 0x2,
        FLAG_SKIPPING = 0x10,
        FLAG_INPUT_ALLOWED = 0x20,
        FLAG_NO_ANIMATION = 0x40,
    };
    enum : int32_t { ANIM_OPEN = 0, ANIM_SHRINK = 1, ANIM_FADE = 2 };
    static constexpr uint32_t kStateCount = 17;

    CTWork_Dest();
    ~CTWork_Dest() override;

    HRESULT Setup(CTaskInfo* task, uint32_t count, const SDestChoice* choices, GsUIF::CControl* control,
                  uint16_t parentId, CTextFieldCharTextureBuffer* glyphs, int32_t* result, CTaskInfo* tray,
                  CSSurface* thumbnail, bool noAnimation);
    void Release();
    HRESULT SetState(uint32_t state);
    bool IsBusy() const { return m_state != 10; }
    HRESULT RunState(uint32_t ms);
    bool TestSkip();
    void ClearSkip() { m_flags &= ~FLAG_SKIPPING; }
    void UpdateParentEnabled();
    void SetInputAllowed(bool allowed);
    GsUIF::CItem* GetEdgeItem(bool first) const;
    HRESULT DrawBars();
    int32_t OnItemMessage(GsUIF::CItem* item, uint32_t message, void* param);
    int32_t OnTaskEvent(int32_t code, intptr_t argument);

    uint32_t GetState() const { return m_state; }
    uint32_t GetFlags() const { return m_flags; }
    uint32_t GetShownCount() const { return m_shown; }
    int32_t GetPicked() const { return m_picked; }
    const SDestRow& GetRow(uint32_t index) const { return m_rows[index]; }
    GsUIF::CItem* GetParentItem() const { return m_parent; }
    CVTexture* GetTexture() const { return m_texture; }

    // Bar k of n at (x, y) and the last bar's position from the first's.
    static POINT BarPosition(uint32_t k, uint32_t n);
    static POINT LastBarPosition(POINT first, uint32_t n);
    // One animation step of a bar.
    static void StepBar(SDestRow* row, uint32_t ms, bool skip);

private:
    HRESULT BuildRows(uint32_t count, const SDestChoice* choices);
    HRESULT CreateItems();
    HRESULT SetupFrames();
    void ShowSelf();
    void StartOpening();
    void StartClosing();
    bool AdvanceBars(uint32_t ms, bool skip);
    HRESULT DrawBar(uint32_t index, bool highlight, int32_t strength);
    void ReleaseTexts();

    CTaskInfo* m_task = nullptr;
    SDestRow m_rows[kDestMaxChoices];
    uint32_t m_shown = 0;
    uint32_t m_made = 0;
    int32_t m_picked = -1;
    uint32_t m_flags = 0;
    uint32_t m_state = 0;
    GsUIF::CControl* m_control = nullptr;
    GsUIF::CItem* m_parent = nullptr;
    uint16_t m_parentId = kDestParentItemId;
    CTextFieldCharTextureBuffer* m_glyphs = nullptr;
    int32_t* m_result = nullptr;
    CTaskInfo* m_tray = nullptr;
    CSSurface* m_thumbnail = nullptr;
    CSTexture* m_picture = nullptr;
    uint32_t m_pictureEdge = 0;
    CVTexture* m_texture = nullptr;
    uint32_t m_textureGeneration = 0;
    uint32_t m_job = 0xFFFFFFFF;
    SPolyWindowDesc m_desc[4] = {};
    CPolyWindow m_frames[4];  // normal bar, overlay; highlight bar, overlay
    POINT m_barOffsets[8] = {};
    POINT m_overlayOffsets[8] = {};
    CCursorBlinkMotion m_blink;
};

HRESULT CreateDestWindow(CTaskInfo** slots, CTaskInfo* parent, uint32_t movePriority, uint32_t drawPriority,
                         uint32_t count, const SDestChoice* choices, CTextFieldCharTextureBuffer* glyphs,
                         int32_t* result, CTaskInfo* tray, CSSurface* thumbnail, bool noAnimation);
bool IsDestBusy(CTaskInfo* task);
HRESULT EnableDestInput(CTaskInfo* task, bool enable);
GsUIF::CItem* GetDestEdgeItem(CTaskInfo* task, bool first);
