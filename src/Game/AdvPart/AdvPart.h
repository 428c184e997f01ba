// The adventure part: the game part in which the story is played. It lives in the root
// task: BeginAdvPart starts the adventure task under it, the part idles while the story
// plays, and when the adventure task sends its end notice the switch step hands the root
// task on to a restart (a loaded save or a new game), the adventure again, or the title.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"
#include "Game/AdvPart/AdvPartWork.h"

class CTWork_AdvPart : public ITaskWork {
public:
    ~CTWork_AdvPart() override;

    CTaskInfo* AdventureTask = nullptr;
    TaskStepFn NextStep = nullptr;
};

STaskStepResult BeginAdvPart(CTaskInfo* task);
int32_t OnAdvPartEvent(CTaskInfo* task, int32_t code, intptr_t argument);
STaskStepResult SwitchAdvPartStep(CTaskInfo* task);
STaskStepResult AdvPartIdleStep(CTaskInfo* task);
// A new game without the start-up path: state files 122 to 125 written, then BeginAdvPart.
STaskStepResult AdvPartPrologueStep(CTaskInfo* task);

HRESULT GetAdvPartWork(CTaskInfo* task, CTWork_AdvPart** work);
HRESULT GetAdventureWorkOfTask(CTaskInfo* task, AdvPart::CTWork_Adventure** work);

// ---- what the steps of the part and of the adventure task share
// A fatal failure of a step: the exit report with the step's location, then the error result.
STaskStepResult FatalStep(const SSourceLocation& loc, HRESULT hr);
// The step moves on to the given one, with no pending step.
void GoToStep(CTaskInfo* task, TaskStepFn step);
// Declares the step's adventure work `work`; a missing one ends the program.
#define ADVENTURE_STEP_WORK(task)                                  \
    AdvPart::CTWork_Adventure* work = nullptr;                     \
    {                                                              \
        HRESULT fetched = GetAdventureWorkOfTask(task, &work);     \
        if (FAILED(fetched)) return FatalStep(SRC_LOC, fetched);   \
    }

// What a field-map script command works with.
struct SFieldMapCommandContext {
    CTaskInfo* AdventureTask;
    CTaskInfo* FieldMapTask;  // null when no map is up
};
HRESULT GetFieldMapCommandContext(CTaskInfo* scenarioTask, SFieldMapCommandContext* out);

bool IsAdventureBusy(CTaskInfo* task);
void HideAdventureWindowOfTask(CTaskInfo* task);

// Set while the adventure task runs: the frame counts the play time then.
bool IsAdventureRunning();
void SetAdventureRunning(bool running);
