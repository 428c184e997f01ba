// The logo part: the first game part after start-up. Its one child task shows the logo
// "logo.png" of "gd.arc" centred on a white screen: it fades in from black over one second,
// stays three seconds and fades out to black over one second; a click or a decide, cancel or
// fast-forward key ends it at once. Then the part hands the part task to the title.
#pragma once
#include <cstdint>

#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/TaskUtility.h"

class CTWork_LogoPart : public ITaskWork {
public:
    ~CTWork_LogoPart() override;
    CTaskInfo* LogoWork = nullptr;  // owner slot of the logo task
    TaskStepFn NextStep = nullptr;  // null until the logo has ended
};

class CTWrok_Logo : public ITaskWork {
public:
    using StateFn = HRESULT (CTWrok_Logo::*)(uint32_t elapsed);

    ~CTWrok_Logo() override;
    HRESULT Start(CTaskInfo* task);
    HRESULT StepState(uint32_t elapsed);
    HRESULT Draw();
    void ReleaseDevice();

    CTaskInfo* Task = nullptr;
    CSTexture Picture;
    CVTexture* Device = nullptr;
    uint32_t Elapsed = 0;
    int32_t Level = 0;  // how far the logo is faded in; the black cover is 255 - level
    uint8_t Skippable = 0;
    int32_t State = 0;

private:
    HRESULT StepIdle(uint32_t);
    HRESULT StepHide(uint32_t);
    HRESULT StepShow(uint32_t);
    HRESULT StepFadeIn(uint32_t);
    HRESULT StepHoldStart(uint32_t);
    HRESULT StepHold(uint32_t);
    HRESULT StepFadeOutStart(uint32_t);
    HRESULT StepFadeOut(uint32_t);
    bool IsSkipInput() const;

    static const StateFn s_states[8];
};

constexpr int32_t kLogoX = 381;
constexpr int32_t kLogoY = 306;
constexpr RECT kLogoSource = {0, 0, 518, 108};
constexpr uint32_t kLogoFadeInMs = 1000;
constexpr uint32_t kLogoHoldMs = 3000;
constexpr uint32_t kLogoFadeOutMs = 1000;

STaskStepResult BeginLogoPart(CTaskInfo* task);
STaskStepResult LogoPartWaitStep(CTaskInfo* task);
STaskStepResult LogoPartEndStep(CTaskInfo* task);
HRESULT BeginLogoWork(CTaskInfo** ownerSlot, CTaskInfo* parent, uint32_t movePriority, uint32_t drawPriority);
STaskStepResult LogoWorkStep(CTaskInfo* task);
STaskStepResult LogoWorkDraw(CTaskInfo* task);
