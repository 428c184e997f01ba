// The colour fade: a task that covers the whole screen with one colour whose opacity runs
// from 0 to 255 (fade out to the colour) or from 255 to 0 (fade in from it) over a
// duration, then holds the final opacity until its owner releases the task. It captures
// nothing: its draw priority decides what it covers.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"

class CTWrok_Fade : public ITaskWork {
public:
    HRESULT Setup(CTaskInfo* task, uint32_t duration, uint32_t colour, uint8_t fadeIn, uint32_t blendMode,
                  uint32_t movePriority, uint32_t drawPriority);
    HRESULT Advance(uint32_t milliseconds);
    HRESULT Draw();
    void ComputeAlpha();

    CTaskInfo* Task = nullptr;
    uint32_t Duration = 0;
    uint32_t Colour = 0;
    int32_t StartAlpha = 0;
    int32_t AlphaChange = 0;
    uint32_t BlendMode = 0;
    uint32_t Elapsed = 0;
    uint8_t Alpha = 0;
    uint8_t Paused = 0;
};

HRESULT StartFade(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t colour, uint8_t fadeIn,
                  uint32_t blendMode, uint32_t movePriority, uint32_t drawPriority);
HRESULT StartFadeDefault(CTaskInfo** slot, CTaskInfo* parent);
bool IsFadeRunning(CTaskInfo* task);
HRESULT SetFadePaused(CTaskInfo* task, uint8_t paused);
bool IsFadePaused(CTaskInfo* task);
