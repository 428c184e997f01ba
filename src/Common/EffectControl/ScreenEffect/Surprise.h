// The surprise jolt: echoes of the current picture, each a little larger and fainter than
// the one before, swell out from the screen centre and back, optionally under a colour
// overlay that rises and falls with them. The task stops itself at the end.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"

class CTaskWork_Surprise : public ITaskWork {
public:
    static STaskStepResult Move(CTaskInfo* task);
    static STaskStepResult Draw(CTaskInfo* task);
    // Steps by elapsed ms; false when the duration has run out.
    bool Step(uint32_t elapsed);
    uint16_t EchoAlpha(uint32_t k) const;   // alpha of echo k (1..echo count)
    uint16_t OverlayAlpha() const;          // overlay alpha x strength / 255

    int32_t Remaining = 0;
    int32_t Duration = 1;
    float ScaleStepX = 0, ScaleStepY = 0;
    int32_t EchoAlphaMax = 0;
    int32_t EchoBlend = 0;
    uint32_t EchoCount = 1;
    uint32_t OverlayColour = 0;
    uint32_t OverlayAlphaMax = 0;
    uint32_t OverlayBlend = 0;
    int32_t Strength = 0;
    float ScaleX = 0, ScaleY = 0;
};

constexpr int32_t kSurpriseMaxDuration = 32767;
constexpr uint32_t kSurpriseMaxEchoes = 17;

HRESULT StartSurprise(CTaskInfo** slots, CTaskInfo* parent, uint32_t movePriority, uint32_t drawPriority,
                      uint32_t duration, float scaleStepX, float scaleStepY, int32_t echoAlpha, int32_t echoBlend,
                      uint32_t echoes, uint32_t overlayColour, uint32_t overlayAlpha, uint32_t overlayBlend);
