// The work of a running system common function: a table of 23 states, one run per frame.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataWindow.h"

namespace GsUIF {
class CControl;
}

// Notice codes sent to the parent with task event 16.
enum ESystemFunctionNotice : int32_t {
    SYSTEM_NOTICE_SCREEN_OPENING = 0,
    SYSTEM_NOTICE_SCREEN_CLOSED = 1,
    SYSTEM_NOTICE_OTHER = 2,
    SYSTEM_NOTICE_ENDED = 3,
    SYSTEM_NOTICE_LOAD = 4,  // value: the local save's number
    SYSTEM_NOTICE_TITLE = 5,
    SYSTEM_NOTICE_SCENE_SELECT = 6,
};

struct SSystemFunctionNotice {
    CTaskInfo* Task;
    int32_t Code;
    int32_t Value;
};

class CTWork_SystemCommonFunctions : public ITaskWork {
public:
    static constexpr uint32_t kStateCount = 23;

    CTWork_SystemCommonFunctions() = default;
    ~CTWork_SystemCommonFunctions() override;

    HRESULT Start(CTaskInfo* task, uint32_t function, uint32_t options, uint32_t movePriority, uint32_t drawPriority,
                  uint8_t* callerByte, GsUIF::CControl* control);
    HRESULT SetState(uint32_t state);
    HRESULT RunState(uint32_t elapsed);
    // Ends the dialog and the fade and gives the UI layer back.
    void EndChildren();

    HRESULT NotifyScreenOpening() { return Notify(SYSTEM_NOTICE_SCREEN_OPENING, 0); }
    HRESULT NotifyScreenClosed() { return Notify(SYSTEM_NOTICE_SCREEN_CLOSED, 0); }
    HRESULT NotifyOther(int32_t value) { return Notify(SYSTEM_NOTICE_OTHER, value); }
    HRESULT NotifyEnded() { return Notify(SYSTEM_NOTICE_ENDED, 0); }

    CTaskInfo* Task = nullptr;
    CTaskInfo* DialogSlot = nullptr;
    CTaskInfo* FadeSlot = nullptr;
    int32_t State = 0;
    uint32_t Options = 0;
    uint8_t ByClick = 0;  // the closed-by-click byte handed to the screens and dialogs
    bool OpenedByMouse = false;  // what the save screen is told at its start
    uint8_t* CallerByte = nullptr;
    int32_t DialogResult = 0;
    uint64_t QuickSaveTicket = 0;  // the quick save being written
    SSaveDataWindowParam Request = {};
    int32_t LayerPushed = 0;
    GsUIF::CControl* Control = nullptr;
    uint32_t MovePriority = 0;
    uint32_t DrawPriority = 0;

private:
    HRESULT Notify(int32_t code, int32_t value);
    uint8_t* ByClickByte() { return &ByClick; }
    void PopLayer();
    HRESULT Finish();
    HRESULT AfterScreen();
    HRESULT ClearRequest(int32_t mode);
    HRESULT AskReturn(const wchar_t* question, uint32_t confirmationId, uint32_t next);
    HRESULT WaitReturnAnswer(uint32_t next);
    HRESULT WaitFadeOut(int32_t notice);
    bool IsDialogRunning() const;
    bool IsFadeOutRunning() const;
};
