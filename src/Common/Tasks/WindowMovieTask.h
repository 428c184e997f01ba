// The DirectShow movie task: StartWindowMovie plays "mv\mv%04u.bin" below the data folder
// through a DirectShow graph in a child window over the game. Each task owns its player; the
// game window's hooks (WindowMoviePlayers.h) reach every open one.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"

class CDShowRender;

class CTWork_Movie : public ITaskWork {
public:
    ~CTWork_Movie() override;
    static STaskStepResult OpenStep(CTaskInfo* task);
    static STaskStepResult WaitStep(CTaskInfo* task);
    static STaskStepResult StoppingStep(CTaskInfo* task);
    static STaskStepResult EndStep(CTaskInfo* task);
    static STaskStepResult ReleaseStep(CTaskInfo* task);
    uint32_t Number = 0;
    uint8_t Skippable = 0;
    CDShowRender* Player = nullptr;  // owned
};

HRESULT StartWindowMovie(CTaskInfo** slot, CTaskInfo* parent, uint32_t number, bool skippable);
