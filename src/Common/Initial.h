// The start-up task (the root task's first steps), its boot job on the worker thread,
// and the reset chain that starts a new game or restores a saved one.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/ThreadWorker.h"

class CVTexture;

class CTWork_Initial : public ITaskWork {
public:
    ~CTWork_Initial() override;
    uint32_t JobId = 0;
    uint32_t StartTime = 0;
    CTaskInfo* Children[2] = {nullptr, nullptr};
};

class CThreadJob_Initial : public IThreadJob {
public:
    int32_t Run(IThreadJobHandlerInterface* handler) override;
    void RequestCancel() override { m_cancelRequested = 1; }

private:
    volatile int32_t m_cancelRequested = 0;
};

HRESULT GetInitialWork(CTaskInfo* task, CTWork_Initial** work);
HRESULT CheckInitialWorkType(ITaskWork* work);
int32_t NextPowerOfTwo(uint32_t n);
HRESULT SetUpNewGame();

// Clears what one play leaves behind before the adventure starts again (a new game, a restored
// save, a replayed scene): the game's local save data, the play modes, the text history, the
// screen objects, the sounds and the scenario text; then the game prepares its local save data.
HRESULT ResetPlayForNewRun();

STaskStepResult InitialBeginStep(CTaskInfo* task);
STaskStepResult ResetGameStep(CTaskInfo* task);

// The pending start of the next ResetGameStep, set by the title part: the local save to
// restore (0: a new save is made), a fresh play (the restored save's cleared-play mark is
// dropped) and a bonus start. The game object's start hook consumes the two marks.
extern uint32_t g_pendingLocalSaveNumber;
extern bool g_pendingFreshPlay;
extern bool g_pendingBonusStart;
constexpr uint32_t kInitialHandOverMs = 1000;

// The two screen textures created by the start-up task (released at shutdown).
extern CVTexture* g_screenTextures[2];
void ReleaseScreenTextures();
