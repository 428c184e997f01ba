// Screen transitions: a transition task captures the screen in the draw pass of the frame
// in which it starts (everything drawn below its draw priority), takes the capture over into
// a texture in the next update pass, and from then on draws the old screen over the new
// scene in its own way until its duration ends.
//
// One global capture object (CTransManager) holds the capture texture and surface made at
// start-up; every kind's work derives from CTWork_TransitionBase. Start functions take the
// owner's task slot, the parent task, the duration in milliseconds, the kind's parameters
// and last the draw priority of the transition task.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/Hierarchy.h"

class CGraphics;
class CVTexture;
class CVSurface;

// Move priority of every transition task.
constexpr uint32_t kTransitionMovePriority = 10010;
// The rectangle that capture and take-over copy.
constexpr LONG kTransitionCaptureWidth = 1280;
constexpr LONG kTransitionCaptureHeight = 720;
constexpr uint32_t kTransitionMaxDuration = 30000;

class CTWork_TransitionBase;

class CTransManager : public virtual CDebugHierarchy {
public:
    CTransManager() = default;
    ~CTransManager() override;
    CTransManager(const CTransManager&) = delete;
    CTransManager& operator=(const CTransManager&) = delete;

    // 1 when made, 0 when the existing texture is large enough, else a failure.
    HRESULT Init(CGraphics* device);
    void Release();
    // The capture surface for the work, or null when another work holds it.
    CVSurface* AcquireSurface(CTWork_TransitionBase* work);
    void ReleaseOwner() { m_owner = nullptr; }
    CTWork_TransitionBase* GetOwner() const { return m_owner; }
    // The work whose old screen the capture texture holds (until that work is deleted).
    void SetTextureHolder(CTWork_TransitionBase* work) { m_textureHolder = work; }
    CTWork_TransitionBase* GetTextureHolder() const { return m_textureHolder; }
    CVTexture* GetTexture() const { return m_texture; }
    CVSurface* GetSurface() const { return m_surface; }
    CGraphics* GetDevice() const { return m_device; }

private:
    CVTexture* m_texture = nullptr;
    CVSurface* m_surface = nullptr;
    CGraphics* m_device = nullptr;
    CTWork_TransitionBase* m_owner = nullptr;
    CTWork_TransitionBase* m_textureHolder = nullptr;
};

extern CTransManager g_TransManager;

HRESULT CreateTransitionCapture();
void ReleaseTransitionCapture();

class CTWork_TransitionBase : public ITaskWork {
public:
    CTWork_TransitionBase() = default;
    ~CTWork_TransitionBase() override;

    CVTexture* GetCaptureTexture();
    bool IsCapturePending() const { return (Flags & kCaptured) == 0; }

    static constexpr uint32_t kCaptured = 0x1;

    const wchar_t* Name = L"";
    uint32_t Flags = 0;
    CTransManager* Manager = nullptr;
    CVSurface* OwnSurface = nullptr;       // render target of this work when the manager's is taken
    CVSurface* CapturedSurface = nullptr;  // capture held from the capture to the take-over step
    int32_t OwnsTexture = 0;
    CVTexture* CaptureTexture = nullptr;
};

HRESULT SetupTransitionTask(CTaskInfo* task, const wchar_t* name, TaskStepFn moveStep, TaskStepFn drawStep);
HRESULT GetTransitionWork(CTaskInfo* task, CTWork_TransitionBase** work);
HRESULT GetTransitionWorkOrNull(CTaskInfo* task, CTWork_TransitionBase** work);
HRESULT PrepareTransitionSlot(CTaskInfo** slot);
bool IsTransitionRunning(CTaskInfo* task);
void StopTransition(CTaskInfo* task);

// The first two steps of every transition.
STaskStepResult TransitionCaptureStep(CTaskInfo* task);
STaskStepResult TransitionTakeOverStep(CTaskInfo* task);

// The common part of the kinds' move steps: adds the frame time to elapsed, and at the
// duration keeps elapsed there and stops the task. True when it stopped.
bool AdvanceTransitionTime(CTaskInfo* task, uint32_t* elapsed, uint32_t duration);
// The frame time every move step reads (milliseconds).
uint32_t GetTransitionFrameTime();
// Clamp of the durations: below the minimum gives the minimum, above 30000 gives 30000.
uint32_t ClampTransitionDuration(uint32_t duration, uint32_t minimum);

// ---- Flat kinds

HRESULT StartCrossFade(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t drawPriority);
HRESULT StartDissolve(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t drawPriority);
HRESULT StartMosaic(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t drawPriority);
HRESULT StartScroll(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t direction, uint32_t distance,
                    uint32_t drawPriority);
HRESULT StartSlideIn(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t direction,
                     uint32_t drawPriority);
HRESULT StartSlideOut(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t direction,
                      uint32_t drawPriority);
const wchar_t* NameOfScrollDirection(uint32_t direction);

class CTWork_Trans_CrossFade : public CTWork_TransitionBase {
public:
    int32_t Progress = 0;  // 0..256
    uint32_t Duration = 0;
    uint32_t Elapsed = 0;
};

class CTWork_Trans_Dissolve : public CTWork_TransitionBase {
public:
    uint32_t Duration = 0;
    uint32_t Elapsed = 0;
    int32_t Progress = 0;
    uint32_t Half = 0;
    int32_t FirstHalf = 1;
};

class CTWork_Trans_Mosaic : public CTWork_TransitionBase {
public:
    static constexpr int32_t kLargestBlock = 100;
    uint32_t Duration = 0;
    uint32_t Elapsed = 0;
    uint32_t Half = 0;
    int32_t LargestBlock = kLargestBlock;
    int32_t Block = 1;
};

class CTWork_Trans_Scroll : public CTWork_TransitionBase {
public:
    uint32_t Direction = 0;
    uint32_t Distance = 0;
    uint32_t Duration = 0;
    uint32_t Elapsed = 0;
    int32_t Shift() const;  // pixels moved so far
};

class CTWork_Trans_Slide : public CTWork_TransitionBase {
public:
    uint32_t Duration = 0;
    uint32_t Elapsed = 0;
    int32_t TargetX = 0;
    int32_t TargetY = 0;
    int32_t OffsetX = 0;
    int32_t OffsetY = 0;
};

// Progress arithmetic of the flat kinds, shared by their move steps.
int32_t CrossFadeProgress(uint32_t elapsed, uint32_t duration);
int32_t DissolveProgress(uint32_t elapsed, uint32_t duration, uint32_t half, int32_t* firstHalf);
int32_t MosaicBlockSize(uint32_t elapsed, uint32_t duration, uint32_t half);
// ((elapsed x 65536 / duration) x value) >> 16 in 64-bit arithmetic.
int32_t ScaledShift(uint32_t elapsed, uint32_t duration, int64_t value);
void SlideTarget(uint32_t direction, int32_t* x, int32_t* y);

// ---- Geometric kinds

HRESULT StartRollFlip(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t mode, uint32_t drawPriority);
HRESULT StartWipe(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, float angle, uint32_t width,
                  uint32_t drawPriority);
HRESULT StartZoom(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t mode, float factor,
                  uint32_t drawPriority);

class CTWork_Trans_RollFlip : public CTWork_TransitionBase {
public:
    int32_t Duration = 0;
    int32_t Elapsed = 0;
    uint8_t VerticalAxis = 1;
    uint8_t TurnIn = 1;
    float Angle = 0.0f;  // radians
};

class CTWork_Trans_Wipe : public CTWork_TransitionBase {
public:
    void Setup(float angle, uint32_t width);
    float Position = 0, Angle = 0;
    float OriginX = 0, OriginY = 0, DirectionX = 0, DirectionY = 0, EdgeX = 0, EdgeY = 0;
    float TotalDistance = 0, EdgeLength = 0, Width = 0;
    uint32_t Duration = 0;
    uint32_t Elapsed = 0;
};

class CTWork_Trans_Zoom : public CTWork_TransitionBase {
public:
    void Compute();  // scale A, alpha and scale B from the elapsed time
    int32_t Duration = 0;
    int32_t Elapsed = 0;
    float Factor = 0.0f;
    float ScaleA = 1.0f;
    int32_t Alpha = 0;
    float ScaleB = 1.0f;
    int32_t Easing = 0;
    uint32_t Mode = 0;  // low bits of the mode argument, 0..3
};

// ---- Mask kind

HRESULT StartMaskFade(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t maskNumber,
                      uint32_t drawPriority);
// MaskFade as a device without the effect runs it: a plain fade of the old screen.
HRESULT StartMaskFadeFallback(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t drawPriority);
// The archive and content that hold the mask pictures.
extern const wchar_t kMaskArchive[];
extern const wchar_t kMaskContent[];
