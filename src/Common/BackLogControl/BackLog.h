// The back log: the viewer of the text history over a frozen, blurred picture of the game
// screen, opened as an interrupting root task so that the scene beneath stops; the access
// functions of the history; and voice replay.
//
// OpenBackLog creates the interrupting task (CTWork_RecordInter), which captures the screen,
// starts the background task that draws the capture, loads the back-log picture and creates
// the viewer task (CTWork_Record). The viewer shows up to 19 history lines with one button
// per message on screen, scrolls by wheel, page keys, scroll bar and up/down keys, and
// replays the voices of a chosen message.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/Tasks/interruptBg.h"
#include "Common/BackLogControl/TextHistory.h"
#include "Common/EffectControl/ScreenEffect/Smooth.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/TextField.h"
#include "Common/UserInterface/GsUIFForms.h"

class CSTexture;
class CVTexture;

// ---- History access -----------------------------------------------------------------

// The history of the registered local save data's private part, or null.
CTextRecord* GetTextHistory();
// Adds one shown message: a separator, then its lines (see CTextRecord::Add).
HRESULT AddTextHistory(const uint8_t* records, uint32_t recordCount, uint32_t voiceCount, const uint32_t* voiceIds,
                       uint32_t textFont, uint32_t nameFont, uint32_t nameFlag, const CTextRubyInfoBuffer* ruby,
                       uint32_t firstLine, uint32_t firstColumn);
void ClearTextHistory();

// ---- Voices ---------------------------------------------------------------------------

void ReplayLineVoices(const CTextLine* line);
int32_t ReplayVoice(uint32_t voiceId);
bool IsVoicePlaying();

// ---- Opening ---------------------------------------------------------------------------

HRESULT OpenBackLog(CTaskInfo** ownerSlots, const uint8_t* openFlag);
HRESULT LoadBackLogPicture();
void ReleaseBackLogPicture();
CSTexture* GetBackLogPicture();
HRESULT CreateBackLogViewer(CTaskInfo** slot, CTaskInfo* parent, uint8_t openFlag);

constexpr uint32_t kBackLogRows = 19;
constexpr uint16_t kBackLogRootId = 1100;
constexpr uint16_t kBackLogScrollBarId = 19;

// The interrupting task's work: the capture of the screen and the background task.
class CTWork_RecordInter : public ITaskWork {
public:
    CTWork_RecordInter() = default;
    ~CTWork_RecordInter() override;
    HRESULT CreateCapture();
    HRESULT MakeCaptureOpaque();
    static STaskStepResult StartStep(CTaskInfo* task);
    static STaskStepResult WaitStep(CTaskInfo* task);

    CSTexture* Capture = nullptr;
    CVTexture* CaptureTexture = nullptr;
    CTaskInfo* BgTask = nullptr;
    CTaskInfo* ViewerTask = nullptr;
    uint8_t OpenFlag = 0;
    bool CaptureRegistered = false;
};

// The viewer's work.
class CTWork_Record : public ITaskWork {
public:
    CTWork_Record();
    ~CTWork_Record() override;

    HRESULT Init(CTaskInfo* task, CTextRecord* history, uint8_t openFlag);
    void Release();
    HRESULT SetState(uint32_t state);
    HRESULT Scroll(int32_t amount, bool keepNoFocus);
    void Close();
    static STaskStepResult Step(CTaskInfo* task);
    static STaskStepResult DrawStep(CTaskInfo* task);

    // Item handlers (user data: the work).
    static int32_t RootProc(GsUIF::CItem* item, uint32_t message, void* param, void* userData);
    static int32_t ButtonProc(GsUIF::CItem* item, uint32_t message, void* param, void* userData);

    // State for callers and tests.
    uint32_t GetState() const { return m_state; }
    uint32_t GetFade() const { return m_fade; }
    int32_t GetTopLine() const { return m_topLine; }
    int32_t GetInitialTop() const { return m_initialTop; }
    int32_t GetRowLine(uint32_t row) const;  // history line shown in a row, -1 none
    CTextField* GetRowField(uint32_t row);
    int32_t GetButtonLine(uint32_t button) const { return button < kBackLogRows ? m_buttons[button].FirstLine : -1; }
    GsUIF::CItem* GetButtonItem(uint32_t button) const {
        return button < kBackLogRows ? m_buttons[button].Item : nullptr;
    }
    GsUIF::CItem* GetScrollBarItem() const { return m_scrollBar; }
    GsUIF::CItem* GetRootItem() const { return m_root; }
    int32_t GetSelectedMessage() const { return m_selected; }
    int32_t GetPendingReplay() const { return m_replayLine; }
    bool IsClosing() const { return m_closing; }

private:
    struct SSlot {
        CTextFieldCharTextureBuffer Glyphs;
        CTextField Field;
        int32_t Line = -1;
        bool Ready = false;
    };
    struct SButton {
        GsUIF::CItem* Item = nullptr;
        int32_t FirstLine = -1;
        uint32_t State = 0;
    };

    using StateFn = HRESULT (CTWork_Record::*)(uint32_t elapsed);
    HRESULT StateClosed(uint32_t elapsed);
    HRESULT StateRun(uint32_t elapsed);
    HRESULT StateFadeIn(uint32_t elapsed);
    HRESULT StateShown(uint32_t elapsed);
    HRESULT StateEnable(uint32_t elapsed);
    HRESULT StateClosing(uint32_t elapsed);
    HRESULT StateFadeOut(uint32_t elapsed);
    HRESULT StateFaded(uint32_t elapsed);
    HRESULT StateStop(uint32_t elapsed);
    HRESULT StateOpen(uint32_t elapsed);

    HRESULT CreateItems();
    HRESULT RefreshRows();
    HRESULT RefreshButtons();
    void SetScrollBar();
    uint32_t LineCount() const { return m_history ? m_history->GetLineCount() : 0; }
    int32_t FindButton(const GsUIF::CItem* item) const;
    GsUIF::CItem* FirstVisibleButton() const;
    GsUIF::CItem* LastVisibleButton() const;
    int32_t OnButtonKey(int32_t index, uint32_t keys);
    int32_t OnButtonNotice(GsUIF::SNotice* notice);
    int32_t OnScrollBarNotice(GsUIF::SNotice* notice);
    bool FadeDone() const;
    HRESULT Draw();

    CTaskInfo* m_task = nullptr;
    CTextRecord* m_history = nullptr;
    int32_t m_topLine = 0;
    int32_t m_initialTop = 0;
    SSlot m_slots[kBackLogRows];
    SButton m_buttons[kBackLogRows];
    GsUIF::CControl* m_control = nullptr;
    GsUIF::CItem* m_root = nullptr;
    GsUIF::CItem* m_scrollBar = nullptr;
    GsUIF::SScrollRange m_range = {0, 1, 1, kBackLogRows};
    int32_t m_hoveredPart = -1;
    uint32_t m_barState = 0;
    int32_t m_selected = -1;
    int32_t m_replayLine = -1;
    int32_t m_replayed = -1;
    CVTexture* m_picture = nullptr;
    CSmooth m_blur;
    uint32_t m_state = 0;
    uint32_t m_fade = 0;
    uint32_t m_fadeTime = 0;
    bool m_closing = false;
    uint8_t m_openFlag = 0;
    uint32_t m_blink = 0;
    bool m_itemsReady = false;
};
