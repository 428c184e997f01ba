// The title part: the game part that runs the title screen on the part task (the root task),
// waits for the player's choice the screen reports, records the pending start of play and
// hands the part task to what comes next: the start-up reset step (new game, load, take-over
// start, bonus start), one of the two extras rooms, or the end of the program.
#pragma once
#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"

class CTWork_TitlePart : public ITaskWork {
public:
    ~CTWork_TitlePart() override;
    CTaskInfo* TitleWork = nullptr;  // owner slot of the title screen task
    TaskStepFn NextStep = nullptr;   // null until a result has arrived
};

STaskStepResult BeginTitlePart(CTaskInfo* task);
STaskStepResult TitlePartWaitStep(CTaskInfo* task);
STaskStepResult TitlePartEndStep(CTaskInfo* task);
// Stops the part task itself; the part task is the root, so the program ends.
STaskStepResult TitleQuitStep(CTaskInfo* task);
int32_t TitlePartEventHandler(CTaskInfo* task, int32_t code, intptr_t argument);

// What a result code does: the pending start it records and the next step; false for a code
// that is ignored.
bool ApplyTitleResult(int32_t code, int32_t fileIndex, TaskStepFn* next);

constexpr int32_t kPartTitle = 2;
extern const wchar_t kTakeOverScenario[];
extern const wchar_t kTakeOverLabel[];
extern const wchar_t kBonusScenario[];
extern const wchar_t kBonusLabel[];
