// The transitions' shared part: the global capture object, the work base, the capture
// and take-over steps, the common task set-up and what the kinds' steps share.
#include "Common/EffectControl/Transition/Transition.h"

#include <algorithm>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/EffectControl/Transition/TransitionStart.h"
#include "Common/ErrorReport.h"
#include "Common/TaskSystem/FrameServices.h"
#include "Common/main.h"

CTransManager g_TransManager;

namespace {

// Smallest power of two of at least n; 0 after 32 doublings.
UINT PowerOfTwoAtLeast(UINT n) {
    // Held in 64 bits so that the last doubling cannot wrap. 1280 gives 2048, and 0 or 1 gives 1.
    uint64_t value = 1;
    for (int doublings = 0; value < n; ++doublings) {
        if (doublings >= 32) return 0;
        value <<= 1;
    }
    // 2^32 does not fit a UINT, so a size above 0x80000000 yields 0, which Init rejects.
    return value > 0x80000000u ? 0 : static_cast<UINT>(value);
}

// Present parameters may hold 0 for a windowed device, meaning the size of the window; the screen
// size stands in then, separately for width and height.
void BackBufferSize(CGraphics* device, UINT* width, UINT* height) {
    const D3DPRESENT_PARAMETERS* pp = device->GetPresentParameters();
    *width = pp->BackBufferWidth ? pp->BackBufferWidth : device->GetScreenWidth();
    *height = pp->BackBufferHeight ? pp->BackBufferHeight : device->GetScreenHeight();
}

// The copied rectangle: (0, 0)-(1280, 720), cut to what both surfaces hold so that a
// smaller back buffer does not make every copy fail.
bool CopyRect(IDirect3DSurface9* a, IDirect3DSurface9* b, RECT* rect) {
    D3DSURFACE_DESC da, db;
    if (FAILED(a->GetDesc(&da)) || FAILED(b->GetDesc(&db))) return false;
    rect->left = 0;
    rect->top = 0;
    // With two 1024x768 surfaces the rectangle becomes 1024x720: the width is cut by the surfaces,
    // the height by the capture limit.
    rect->right = std::min<LONG>(kTransitionCaptureWidth, static_cast<LONG>(std::min(da.Width, db.Width)));
    rect->bottom = std::min<LONG>(kTransitionCaptureHeight, static_cast<LONG>(std::min(da.Height, db.Height)));
    return true;
}

// Uses the same rectangle on both sides, so pixels are copied one to one to the same position and
// nothing is scaled.
HRESULT CopySurfaceRect(IDirect3DSurface9* source, IDirect3DSurface9* destination) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    if (!device || !source || !destination) return E_INVALIDARG;
    RECT rect;
    if (!CopyRect(source, destination, &rect)) return E_FAIL;
    return device->StretchRect(source, &rect, destination, &rect, D3DTEXF_POINT);
}

// A task whose work is already gone is still stopped; one whose work is of a foreign type is
// reported and left as it is. Both cases return true.
bool TransitionDeviceLost(CTaskInfo* task) {
    CTWork_TransitionBase* work = nullptr;
    HRESULT hr = GetTransitionWorkOrNull(task, &work);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        return true;
    }
    StopTask(task);
    return true;
}

// Nothing is rebuilt after a reset, because the lost handler has already stopped the transition.
bool TransitionDeviceReset(CTaskInfo*) { return true; }

// Clearing the pointer lets the capture step, the take-over step and the destructor all call this
// without releasing twice.
void ReleaseOwnSurface(CTWork_TransitionBase* work) {
    if (work->OwnSurface) {
        g_Graphics.ReleaseSurface(work->OwnSurface);
        work->OwnSurface = nullptr;
    }
}

}  // namespace

// ---- CTransManager

CTransManager::~CTransManager() { Release(); }

// Makes the shared pair: a square power-of-two texture that the transitions draw from, and a
// render target of the real back buffer size that takes the capture. A 1280x720 back buffer gives
// 2048 and 1024, hence a texture with edge 2048.
HRESULT CTransManager::Init(CGraphics* device) {
    if (!device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    UINT width = 0, height = 0;
    BackBufferSize(device, &width, &height);
    const UINT w = PowerOfTwoAtLeast(width), h = PowerOfTwoAtLeast(height);
    if (!w || !h) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    const UINT side = std::max(w, h);
    if (m_texture && m_texture->GetEdge() >= side) return S_OK;
    Release();
    HRESULT hr = device->CreateTexture(&m_texture, side, 1, kFormatBackBuffer, true, L"");
    if (FAILED(hr)) {
        m_texture = nullptr;
        return ReportHResult(SRC_LOC, hr);
    }
    hr = device->CreateSurface(&m_surface, width, height, kFormatBackBuffer, true, true, L"");
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        m_surface = nullptr;
        // Released by hand, because m_device is not set yet and Release would return without doing
        // anything.
        device->ReleaseTexture(m_texture);
        m_texture = nullptr;
        return hr;
    }
    // Set only when both objects exist; Release takes a null m_device to mean that there is
    // nothing to free.
    m_device = device;
    m_owner = nullptr;
    return S_FALSE;
}

void CTransManager::Release() {
    if (!m_device) return;
    if (m_texture) m_device->ReleaseTexture(m_texture);
    if (m_surface) m_device->ReleaseSurface(m_surface);
    m_texture = nullptr;
    m_surface = nullptr;
    m_device = nullptr;
}

// The first caller becomes owner and may ask again; others get null until ReleaseOwner. The caller
// is recorded as owner even if m_surface is null, so a null result does not prove that someone
// else holds it.
CVSurface* CTransManager::AcquireSurface(CTWork_TransitionBase* work) {
    if (m_owner && m_owner != work) return nullptr;
    m_owner = work;
    return m_surface;
}

HRESULT CreateTransitionCapture() {
    HRESULT hr = g_TransManager.Init(&g_Graphics);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return hr;
}

void ReleaseTransitionCapture() { g_TransManager.Release(); }

// ---- The work base

CTWork_TransitionBase::~CTWork_TransitionBase() {
    if (Manager) {
        if (Manager->GetOwner() == this) Manager->ReleaseOwner();
        if (Manager->GetTextureHolder() == this) Manager->SetTextureHolder(nullptr);
        Manager = nullptr;
    }
    CapturedSurface = nullptr;
    ReleaseOwnSurface(this);
    if (OwnsTexture && CaptureTexture) g_Graphics.ReleaseTexture(CaptureTexture);
    CaptureTexture = nullptr;
}

// Null also with a manager set: before the take-over step has run, or when its texture could not
// be created.
CVTexture* CTWork_TransitionBase::GetCaptureTexture() {
    if (!Manager) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return nullptr;
    }
    return CaptureTexture;
}

HRESULT GetTransitionWork(CTaskInfo* task, CTWork_TransitionBase** work) {
    return GetTaskWorkAs<CTWork_TransitionBase>(task, work);
}

// Lets the stop and device-lost paths accept a task whose work is already deleted: that yields
// S_OK and a null work, while a foreign type stays an error.
HRESULT GetTransitionWorkOrNull(CTaskInfo* task, CTWork_TransitionBase** work) {
    if (task && work && !task->Work) {
        *work = nullptr;
        return S_OK;
    }
    return GetTransitionWork(task, work);
}

// Needs the work attached to the task beforehand. The current steps are the shared capture (draw)
// and take-over (move); the kind's own steps wait as pending ones. The capture has to come first:
// a take-over before it would find CapturedSurface null and copy nothing.
HRESULT SetupTransitionTask(CTaskInfo* task, const wchar_t* name, TaskStepFn moveStep, TaskStepFn drawStep) {
    CTWork_TransitionBase* work = nullptr;
    HRESULT hr = GetTransitionWork(task, &work);
    if (FAILED(hr)) return hr;
    work->Name = name ? name : L"";
    work->Flags = 0;
    work->Manager = &g_TransManager;
    work->CapturedSurface = nullptr;
    task->MvPrio() = kTransitionMovePriority;
    task->Step = TransitionTakeOverStep;
    task->PendingStep = moveStep;
    task->Draw.Step = TransitionCaptureStep;
    task->Draw.PendingStep = drawStep;
    task->SetDeviceLostHandler(TransitionDeviceLost);
    task->SetDeviceResetHandler(TransitionDeviceReset);
    return S_OK;
}

// Makes a slot ready for reuse. An empty slot is fine, a running transition is refused with
// E_VM_BUSY, and a stopped one has its release handler run here. A task of another type is refused
// before its flags are looked at.
HRESULT PrepareTransitionSlot(CTaskInfo** slot) {
    if (!slot || !*slot) return S_OK;
    CTWork_TransitionBase* work = nullptr;
    HRESULT hr = GetTransitionWork(*slot, &work);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    if ((*slot)->Flags & TASK_RUNNING) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_VM_BUSY;
    }
    (*slot)->RunReleaseHandler();
    return S_OK;
}

bool IsTransitionRunning(CTaskInfo* task) {
    if (!task || !(task->Flags & TASK_RUNNING)) return false;
    CTWork_TransitionBase* work = nullptr;
    HRESULT hr = GetTransitionWork(task, &work);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        return false;
    }
    return true;
}

// Stops the task without freeing its work; that is left to the kind's release handler. Null is
// accepted, and a task with foreign work is reported but not stopped.
void StopTransition(CTaskInfo* task) {
    if (!task) return;
    CTWork_TransitionBase* work = nullptr;
    HRESULT hr = GetTransitionWorkOrNull(task, &work);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        return;
    }
    StopTask(task);
}

// ---- Capture and take-over

STaskStepResult TransitionCaptureStep(CTaskInfo* task) {
    CTWork_TransitionBase* work = nullptr;
    HRESULT hr = GetTransitionWork(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    if (!work->Manager) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return TASK_STEP_ERROR;
    }
    RequestUnthrottledFrame();
    const uint32_t mode = GetTaskRenderMode();
    // Returns before kCaptured is set, so IsCapturePending stays true.
    if (mode != 0 && mode != 1) return TASK_STEP_CONTINUE;  // a pass into copy targets
    hr = g_Graphics.BeginScene();
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
    } else {
        CVSurface* destination = work->Manager->AcquireSurface(work);
        if (!destination) {
            // AcquireSurface may have made this work the owner of a null surface; the claim is
            // given back so that it blocks no other transition.
            if (work->Manager->GetOwner() == work) work->Manager->ReleaseOwner();
            // Another transition holds the manager's surface: a render target of this work.
            UINT width = 0, height = 0;
            BackBufferSize(&g_Graphics, &width, &height);
            ReleaseOwnSurface(work);
            hr = g_Graphics.CreateSurface(&work->OwnSurface, width, height, kFormatBackBuffer, true, false, L"");
            if (FAILED(hr)) work->OwnSurface = nullptr;
            destination = work->OwnSurface;
        }
        if (!destination) {
            ReportHResult(SRC_LOC, hr);
            work->CapturedSurface = nullptr;
        } else {
            IDirect3DSurface9* target = nullptr;
            hr = g_Graphics.GetDevice()->GetRenderTarget(0, &target);
            if (FAILED(hr)) {
                ReportHResult(SRC_LOC, hr);
            } else {
                hr = CopySurfaceRect(target, destination->GetSurface());
                if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
                // GetRenderTarget added a reference, and a render target still referenced would
                // make a later device reset fail.
                target->Release();
            }
            work->CapturedSurface = destination;
        }
        g_Graphics.EndScene();
    }
    // Set even when something above failed: the flag says that the step ran, and a null
    // CapturedSurface is what makes the take-over skip its copy.
    work->Flags |= CTWork_TransitionBase::kCaptured;
    return TASK_STEP_CONTINUE;
}

STaskStepResult TransitionTakeOverStep(CTaskInfo* task) {
    CTWork_TransitionBase* work = nullptr;
    HRESULT hr = GetTransitionWork(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    CTransManager* manager = work->Manager;
    if (!manager) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return TASK_STEP_ERROR;
    }
    // The kind's own steps are installed before anything that can fail, so a failed copy does not
    // hold the transition in this step.
    task->Step = task->PendingStep;
    task->PendingStep = nullptr;
    task->Draw.Step = task->Draw.PendingStep;
    task->Draw.PendingStep = nullptr;

    CVTexture* shared = manager->GetTexture();
    CVTexture* screenWork = GetScreenWorkTexture();
    // A capture of a later frame than the one the shared texture holds for another transition
    // would overwrite that one's old screen: it takes a texture of its own. (Transitions that
    // captured in the same frame captured the same screen and share it.)
    CTWork_TransitionBase* holder = manager->GetTextureHolder();
    const bool heldByEarlier = holder && holder != work && work->CapturedSurface &&
                               work->CapturedSurface == manager->GetSurface();
    bool copy = true;
    // A private texture is also taken when the screen work texture is smaller than the shared one,
    // for example edge 1024 against 2048. One that the work already owns is used again.
    if (shared && ((screenWork && screenWork->GetEdge() < shared->GetEdge()) || heldByEarlier)) {
        if (!(work->OwnsTexture && work->CaptureTexture)) {
            hr = g_Graphics.CreateTexture(&work->CaptureTexture, shared->GetEdge(), 1, kFormatBackBuffer, true, L"");
            if (FAILED(hr)) {
                ReportHResult(SRC_LOC, hr);
                work->CaptureTexture = nullptr;
                copy = false;
            } else {
                work->OwnsTexture = 1;
            }
        }
    } else {
        work->CaptureTexture = shared;
        work->OwnsTexture = 0;
        // The latest transition to share the texture becomes its holder, and later captures are
        // checked against that one.
        manager->SetTextureHolder(work);
    }
    IDirect3DSurface9* level = nullptr;
    if (copy && work->CaptureTexture && work->CapturedSurface) {
        hr = work->CaptureTexture->GetSurfaceLevel(0, &level);
        if (FAILED(hr)) {
            ReportHResult(SRC_LOC, hr);
            level = nullptr;
        } else {
            // Only the top left part of the texture is filled, at most 1280x720; the rest of its
            // square keeps its former content.
            hr = CopySurfaceRect(work->CapturedSurface->GetSurface(), level);
            if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
        }
    }
    // Once the texture has its copy, the capture surfaces are free for the next transition. If the
    // texture could not be created they stay with the work, and its destructor gives them back.
    if (copy) {
        ReleaseOwnSurface(work);
        if (manager->GetOwner() == work) manager->ReleaseOwner();
        work->CapturedSurface = nullptr;
        if (level) level->Release();
    }
    RequestUnthrottledFrame();
    return TASK_STEP_CONTINUE;
}

// ---- Shared helpers of the kinds

uint32_t GetTransitionFrameTime() { return g_FrameTimer.Clamped; }

// On true the scene is open, the caller has to call EndScene, and result is not written. On false
// the caller returns result: an error for a missing capture, or a plain continue that skips the
// frame when BeginScene fails.
bool BeginTransitionDraw(CTWork_TransitionBase* work, bool needsCapture, STaskStepResult* result) {
    if (needsCapture && !work->GetCaptureTexture()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        *result = TASK_STEP_ERROR;
        return false;
    }
    if (FAILED(g_Graphics.BeginScene())) {
        *result = TASK_STEP_CONTINUE;
        return false;
    }
    return true;
}

// A null source means the whole screen rectangle. The one scale value serves both axes.
HRESULT DrawScreenSprite(CVTexture* texture, int x, int y, uint16_t alpha, uint32_t blendMode, float scale,
                         const RECT* source) {
    const RECT rect = source ? *source : TransitionScreenRect();
    return DrawSprite(&g_Graphics, nullptr, x, y, texture, &rect, 0, 0, scale, scale, 0, 0xFFFFFF, alpha, blendMode,
                      0);
}

HRESULT CopyNewScene() { return g_Graphics.CopyScreenToTexture(GetScreenWorkTexture()); }

// With a minimum of 1, 0 becomes 1 and 45000 becomes 30000. The minimum is tested first, so one
// above 30000 would win over the upper limit for shorter durations.
uint32_t ClampTransitionDuration(uint32_t duration, uint32_t minimum) {
    if (duration < minimum) return minimum;
    return duration > kTransitionMaxDuration ? kTransitionMaxDuration : duration;
}

// With 490 elapsed, a frame of 16 and a duration of 500, the sum 506 is set back to 500, so
// progress worked out from it ends exactly at its final value. A duration of 0 stops the task on
// the first call.
bool AdvanceTransitionTime(CTaskInfo* task, uint32_t* elapsed, uint32_t duration) {
    *elapsed += GetTransitionFrameTime();
    if (*elapsed < duration) return false;
    *elapsed = duration;
    StopTask(task);
    return true;
}
