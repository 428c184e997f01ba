// Flat transition kinds: the old screen and the new scene drawn as screen-sized sprites.
// CrossFade, Dissolve, Mosaic, Scroll, SlideIn and SlideOut.
#include <cmath>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/EffectControl/Transition/Transition.h"
#include "Common/EffectControl/Transition/TransitionStart.h"
#include "Common/ErrorReport.h"

namespace {

constexpr int32_t kW = kTransitionCaptureWidth;
constexpr int32_t kH = kTransitionCaptureHeight;

// Unit steps for eight directions, clockwise from up: 0 is up, 1 is up and right, 2 is right.
// Negative y points up, as on the screen.
const int8_t kSlideFactorX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
const int8_t kSlideFactorY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

// ---- CrossFade

STaskStepResult CrossFadeMove(CTaskInfo* task) {
    return RunTransitionMove<CTWork_Trans_CrossFade>(
        task, [](CTWork_Trans_CrossFade* work) { work->Progress = CrossFadeProgress(work->Elapsed, work->Duration); });
}

// The new scene is already on the target, so only the old picture is drawn, with falling alpha. A
// quarter of the way through, Progress is 64 and the old picture has alpha 192.
STaskStepResult CrossFadeDraw(CTaskInfo* task) {
    STaskStepResult result = TASK_STEP_CONTINUE;
    auto* work = FetchForTransitionDraw<CTWork_Trans_CrossFade>(task, false, &result);
    if (!work) return result;
    g_Graphics.SetFullViewport();
    g_Graphics.ApplyStateBlock();
    DrawScreenSprite(work->GetCaptureTexture(), 0, 0, static_cast<uint16_t>(256 - work->Progress), SPRITE_BLEND_NORMAL);
    g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

// ---- Dissolve

STaskStepResult DissolveMove(CTaskInfo* task) {
    // FirstHalf is updated together with Progress, because Draw needs both from the same moment to
    // pick the right picture for the alpha.
    return RunTransitionMove<CTWork_Trans_Dissolve>(task, [](CTWork_Trans_Dissolve* work) {
        work->Progress = DissolveProgress(work->Elapsed, work->Duration, work->Half, &work->FirstHalf);
    });
}

STaskStepResult DissolveDraw(CTaskInfo* task) {
    STaskStepResult result = TASK_STEP_CONTINUE;
    auto* work = FetchForTransitionDraw<CTWork_Trans_Dissolve>(task, false, &result);
    if (!work) return result;
    g_Graphics.SetFullViewport();
    g_Graphics.ApplyStateBlock();
    // The new scene must be saved before the old picture covers it, as the first half adds it back
    // from the work texture.
    CopyNewScene();
    const uint16_t alpha = static_cast<uint16_t>(work->Progress);
    // The new scene is first added onto the opaque old one until both are near full strength; then
    // the old one is added onto the new and fades. Both halves meet at about the same sum, so the
    // change of order does not show.
    if (work->FirstHalf) {
        DrawScreenSprite(work->GetCaptureTexture(), 0, 0, 255, SPRITE_BLEND_NORMAL);
        DrawScreenSprite(GetScreenWorkTexture(), 0, 0, alpha, SPRITE_BLEND_ADD);
    } else {
        DrawScreenSprite(work->GetCaptureTexture(), 0, 0, alpha, SPRITE_BLEND_ADD);
    }
    g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

// ---- Mosaic

STaskStepResult MosaicMove(CTaskInfo* task) {
    return RunTransitionMove<CTWork_Trans_Mosaic>(task, [](CTWork_Trans_Mosaic* work) {
        work->Block = MosaicBlockSize(work->Elapsed, work->Duration, work->Half);
    });
}

STaskStepResult MosaicDraw(CTaskInfo* task) {
    STaskStepResult result = TASK_STEP_CONTINUE;
    auto* work = FetchForTransitionDraw<CTWork_Trans_Mosaic>(task, false, &result);
    if (!work) return result;
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetFullViewport();
    bool draw = true;
    // Before the midpoint the old picture covers the new scene, and afterwards the new scene is
    // left visible. The swap happens where the blocks are largest and hide it best.
    if (work->Elapsed < work->Half) {
        CVTexture* old = work->GetCaptureTexture();
        if (!old) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            // Without the old picture the mosaic is skipped, but the scene is still closed below.
            draw = false;
        } else {
            DrawScreenSprite(old, 0, 0, 255, SPRITE_BLEND_NORMAL);
        }
    }
    if (draw) {
        const int32_t block = work->Block < 1 ? 1 : work->Block;
        // Blocks come from shrinking and enlarging. The screen is copied and drawn at 1/block size
        // in the top left corner, then copied again so that this small picture can be blown up by
        // the same factor. Either copy takes whatever is on the target, old picture included.
        CopyNewScene();
        DrawScreenSprite(GetScreenWorkTexture(), 0, 0, 255, SPRITE_BLEND_NORMAL, 1.0f / static_cast<float>(block));
        CopyNewScene();
        // The extra pixel makes up for the truncated division. At a width of 1280 and blocks of
        // 12, 106 pixels would cover only 1272, while 107 cover 1284.
        const RECT small = {0, 0, kW / block + 1, kH / block + 1};
        DrawScreenSprite(GetScreenWorkTexture(), 0, 0, 255, SPRITE_BLEND_NORMAL, static_cast<float>(block), &small);
    }
    g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

// ---- Scroll

STaskStepResult ScrollMove(CTaskInfo* task) {
    // Nothing is derived here, since ScrollDraw works out the shift from Elapsed through Shift.
    return RunTransitionMove<CTWork_Trans_Scroll>(task, [](CTWork_Trans_Scroll*) {});
}

STaskStepResult ScrollDraw(CTaskInfo* task) {
    auto* work = FetchTransitionWork<CTWork_Trans_Scroll>(task);
    if (!work) return TASK_STEP_ERROR;
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetFullViewport();
    if (FAILED(g_Graphics.BeginScene())) return TASK_STEP_CONTINUE;
    const int32_t a = work->Shift();
    int nx = 0, ny = 0, ox = 0, oy = 0;
    // Old and new picture move together, edge to edge. For direction 0 with a height of 720 and a
    // shift of 180, the old one sits at y = -180 and the new one at y = 540.
    switch (work->Direction & 3) {
        case 0: ny = kH - a; oy = -a; break;
        case 1: nx = a - kW; ox = a; break;
        case 2: ny = a - kH; oy = a; break;
        default: nx = kW - a; ox = -a; break;
    }
    // The copy comes first because both sprites are drawn over the scene it saves.
    CopyNewScene();
    DrawScreenSprite(GetScreenWorkTexture(), nx, ny, 255, SPRITE_BLEND_NORMAL);
    DrawScreenSprite(work->GetCaptureTexture(), ox, oy, 255, SPRITE_BLEND_NORMAL);
    g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

// ---- SlideIn and SlideOut

STaskStepResult SlideMove(CTaskInfo* task) {
    auto* work = FetchTransitionWork<CTWork_Trans_Slide>(task);
    if (!work) return TASK_STEP_ERROR;
    const uint32_t sum = work->Elapsed + GetTransitionFrameTime();
    // The end is handled apart so that the offsets land exactly on the target. Scaling 1010 ms of
    // a 1000 ms slide would carry the picture past it.
    if (sum < work->Duration) {
        work->Elapsed = sum;
        work->OffsetX = ScaledShift(work->Elapsed, work->Duration, work->TargetX);
        work->OffsetY = ScaledShift(work->Elapsed, work->Duration, work->TargetY);
    } else {
        StopTask(task);
        work->OffsetX = work->TargetX;
        work->OffsetY = work->TargetY;
        work->Elapsed = sum;
    }
    return TASK_STEP_CONTINUE;
}

STaskStepResult SlideInDraw(CTaskInfo* task) {
    STaskStepResult result = TASK_STEP_CONTINUE;
    auto* work = FetchForTransitionDraw<CTWork_Trans_Slide>(task, true, &result);
    if (!work) return result;
    CopyNewScene();
    DrawScreenSprite(work->GetCaptureTexture(), 0, 0, 255, SPRITE_BLEND_NORMAL);
    // The offset grows from 0 to the target, so the difference runs from a full screen away down
    // to 0. The direction therefore names the side the new scene comes from.
    DrawScreenSprite(GetScreenWorkTexture(), work->TargetX - work->OffsetX, work->TargetY - work->OffsetY, 255,
                     SPRITE_BLEND_NORMAL);
    g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

// The old picture moves off towards the chosen side and uncovers the new scene, which is already
// on the target and needs no copy.
STaskStepResult SlideOutDraw(CTaskInfo* task) {
    STaskStepResult result = TASK_STEP_CONTINUE;
    auto* work = FetchForTransitionDraw<CTWork_Trans_Slide>(task, true, &result);
    if (!work) return result;
    DrawScreenSprite(work->GetCaptureTexture(), work->OffsetX, work->OffsetY, 255, SPRITE_BLEND_NORMAL);
    g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

// Serves both slides: they share the work type and SlideMove, and differ only in the name and the
// draw function.
HRESULT StartSlide(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t direction, uint32_t drawPriority,
                   const wchar_t* name, TaskStepFn draw) {
    return StartTransitionKind<CTWork_Trans_Slide>(slot, parent, name, SlideMove, draw, drawPriority,
                                                   [&](CTWork_Trans_Slide* work) {
                                                       work->Duration = ClampTransitionDuration(duration, 1);
                                                       work->Elapsed = 0;
                                                       SlideTarget(direction, &work->TargetX, &work->TargetY);
                                                       work->OffsetX = work->OffsetY = 0;
                                                   });
}

}  // namespace

// ---- Arithmetic

int32_t CrossFadeProgress(uint32_t elapsed, uint32_t duration) {
    if (!duration) return 256;
    return static_cast<int32_t>(static_cast<uint64_t>(elapsed) * 256 / duration);
}

// Rises in the first half and falls from 255 to 0 in the second. With a duration of 1000 and a
// half of 500, both 250 and 750 ms give 128. A half of 0 goes straight to the second branch, so it
// is never used as a divisor.
int32_t DissolveProgress(uint32_t elapsed, uint32_t duration, uint32_t half, int32_t* firstHalf) {
    const bool first = elapsed < half;
    if (firstHalf) *firstHalf = first ? 1 : 0;
    if (first) return static_cast<int32_t>(static_cast<uint64_t>(elapsed) * 256 / half);
    // Keeps the divisor at 1 or more even when the half is not below the duration.
    const uint32_t rest = duration > half ? duration - half : 1;
    const uint32_t past = elapsed > half ? elapsed - half : 0;
    return 255 - static_cast<int32_t>(static_cast<uint64_t>(past) * 255 / rest);
}

int32_t MosaicBlockSize(uint32_t elapsed, uint32_t duration, uint32_t half) {
    if (!duration) return 1;
    const float t = static_cast<float>(elapsed) / static_cast<float>(duration);
    // A ramp from 0 up to 1 at the midpoint and back. Cubing it keeps the blocks small for longer
    // near both ends: a quarter of the way gives 100 x 0.125, cut to 12, and the midpoint gives
    // 100.
    const float f = elapsed < half ? 2.0f * t : 2.0f * (1.0f - t);
    const int32_t block = static_cast<int32_t>(100.0f * f * f * f);
    // Block sizes are divisors in MosaicDraw, so the result never drops below 1.
    return block < 1 ? 1 : block;
}

int32_t ScaledShift(uint32_t elapsed, uint32_t duration, int64_t value) {
    if (!duration) return static_cast<int32_t>(value);
    // The elapsed share is a fixed-point fraction with 65536 as one, so the full duration returns
    // the value exactly. A quarter is 16384, which turns -720 into -180. The shift rounds negative
    // products down: a third of 720 gives 239, but of -720 gives -240.
    const int64_t fraction = static_cast<int64_t>(static_cast<uint64_t>(elapsed) * 65536 / duration);
    return static_cast<int32_t>((fraction * value) >> 16);
}

// Gives the offset of one whole screen in the chosen direction. Only the low three bits count, so
// 8 means the same as 0, and both pointers must be valid.
void SlideTarget(uint32_t direction, int32_t* x, int32_t* y) {
    *x = kSlideFactorX[direction & 7] * kW;
    *y = kSlideFactorY[direction & 7] * kH;
}

int32_t CTWork_Trans_Scroll::Shift() const { return ScaledShift(Elapsed, Duration, Distance); }

const wchar_t* NameOfScrollDirection(uint32_t direction) {
    static const wchar_t* const names[4] = {L"up", L"right", L"down", L"left"};
    // Unlike StartScroll, which wraps 4 round to 0, this calls 4 and above invalid.
    return direction < 4 ? names[direction] : L"invalid";
}

// ---- Start functions

HRESULT StartCrossFade(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t drawPriority) {
    return StartTransitionKind<CTWork_Trans_CrossFade>(slot, parent, L"CrossFade", CrossFadeMove, CrossFadeDraw,
                                                       drawPriority, [&](CTWork_Trans_CrossFade* work) {
                                                           work->Duration = ClampTransitionDuration(duration, 1);
                                                           work->Progress = 0;
                                                           work->Elapsed = 0;
                                                       });
}

HRESULT StartDissolve(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t drawPriority) {
    return StartTransitionKind<CTWork_Trans_Dissolve>(slot, parent, L"Dissolve", DissolveMove, DissolveDraw,
                                                      drawPriority, [&](CTWork_Trans_Dissolve* work) {
                                                          work->Duration = ClampTransitionDuration(duration, 1);
                                                          work->Elapsed = 0;
                                                          // Taken from the clamped duration, so the two halves
                                                          // fit the time that is really used. A duration of 1
                                                          // gives a half of 0, which DissolveProgress accepts.
                                                          work->Half = work->Duration / 2;
                                                          work->Progress = 0;
                                                          work->FirstHalf = 1;
                                                      });
}

HRESULT StartMosaic(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t drawPriority) {
    return StartTransitionKind<CTWork_Trans_Mosaic>(slot, parent, L"Mosaic", MosaicMove, MosaicDraw, drawPriority,
                                                    [&](CTWork_Trans_Mosaic* work) {
                                                        work->Duration = ClampTransitionDuration(duration, 10);
                                                        work->Elapsed = 0;
                                                        work->Half = work->Duration / 2;
                                                        work->LargestBlock = CTWork_Trans_Mosaic::kLargestBlock;
                                                        // A block of 1 leaves the picture unchanged, which
                                                        // suits a draw before the first move.
                                                        work->Block = 1;
                                                    });
}

HRESULT StartScroll(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t direction, uint32_t distance,
                    uint32_t drawPriority) {
    return StartTransitionKind<CTWork_Trans_Scroll>(
        slot, parent, L"Scroll", ScrollMove, ScrollDraw, drawPriority, [&](CTWork_Trans_Scroll* work) {
            work->Direction = direction & 3;
            // Odd directions run sideways and are limited by the width, even ones by the height. A
            // longer distance would push the new scene past its final place; a shorter one ends
            // with both pictures partly visible.
            const uint32_t limit = (work->Direction & 1) ? static_cast<uint32_t>(kW) : static_cast<uint32_t>(kH);
            work->Distance = distance > limit ? limit : distance;
            work->Duration = ClampTransitionDuration(duration, 1);
            work->Elapsed = 0;
        });
}

// The direction is the side from which the new scene enters; its low three bits select one of
// eight.
HRESULT StartSlideIn(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t direction,
                     uint32_t drawPriority) {
    return StartSlide(slot, parent, duration, direction, drawPriority, L"SlideIn", SlideInDraw);
}

// The direction is the side towards which the old picture leaves.
HRESULT StartSlideOut(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t direction,
                      uint32_t drawPriority) {
    return StartSlide(slot, parent, duration, direction, drawPriority, L"SlideOut", SlideOutDraw);
}
