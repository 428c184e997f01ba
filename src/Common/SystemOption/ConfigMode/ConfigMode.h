// The settings inside the running game: the environment settings dialog, modeless, over a
// frozen picture of the game; the interrupted scene resumes when it closes.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"
#include "Common/WindowControl/DialogCapture.h"

class CTWork_ConfigInter : public ITaskWork {
public:
    ~CTWork_ConfigInter() override;

    HRESULT Init(CTaskInfo* task);
    HRESULT ShowBackdrop();

    CTaskInfo* Task = nullptr;
    CTaskInfo* OwnedTask = nullptr;  // stopped with the work
    uint8_t Opened = 0;              // the caller's first byte at the start, 1 once the dialog opened
    uint8_t* Record = nullptr;       // the caller's record (kept)
    CDialogCapture Capture;          // the last rendered frame and the backdrop that shows it
};

// Starts the in-game settings: 0x80040200 while an interrupting screen is pending or running,
// E_FAIL when the task or its work cannot be made.
HRESULT StartConfigMode(uint8_t* record);
HRESULT GetConfigInterWork(CTaskInfo* task, CTWork_ConfigInter** work);
STaskStepResult ConfigModeOpenStep(CTaskInfo* task);
STaskStepResult ConfigModeWaitStep(CTaskInfo* task);
STaskStepResult ConfigModeEndStep(CTaskInfo* task);

// A second, simpler path to the same dialog that nothing in the game starts: a task without a
// work in the caller's slot, no backdrop; the value is kept (GetSettingInterValue). Refused
// with 0x80040200 while an interrupting screen is pending or running.
HRESULT StartSettingInter(CTaskInfo** ownerSlot, int32_t value);
int32_t GetSettingInterValue();
STaskStepResult SettingInterFirstStep(CTaskInfo* task);
STaskStepResult SettingInterOpenStep(CTaskInfo* task);
STaskStepResult SettingInterWaitStep(CTaskInfo* task);

// A lone step: installs the kept step (SetSettingPendingStep) as the task's pending step;
// without one it logs "error" and gives the error result.
STaskStepResult SettingPendingStep(CTaskInfo* task);
void SetSettingPendingStep(TaskStepFn step);
