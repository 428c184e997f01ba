// The task controller: the one scheduler of the cooperative task system. It owns the root
// task and through it the task tree, and runs one frame of it on request: the update pass
// by move priority, the draw pass by draw priority with the requested screen copies and
// device-loss recovery, the release of stopped tasks and the switch of the root task when
// another task interrupts the scene. Main thread only.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "Common/TaskSystem/RenderDevice.h"
#include "Common/TaskSystem/TaskInfo.h"

namespace GsUIF {
class CControl;
}

// Close handler: receives the quit-query task slot and the quit-confirmed word.
using TaskCloseHandlerFn = HRESULT (*)(CTaskInfo** quitQuerySlot, int32_t* quitConfirmed);

// Render modes of a draw pass.
enum : uint32_t {
    TASK_RENDER_NORMAL = 0,
    TASK_RENDER_THUMBNAIL = 2,  // save-thumbnail capture
    TASK_RENDER_MODE_COUNT = 4,
};

class CTaskController {
public:
    // One screen copy: a target and the mosaic set that receives the screen's mosaic areas.
    template <class TTarget>
    struct SScreenCopy {
        TTarget* Target;
        CUlMosaicArea* Mosaic;
    };
    using CopyList = std::vector<SScreenCopy<CSTexture>>;
    using CaptureList = std::vector<SScreenCopy<CSSurface>>;

    static constexpr uint32_t kMaxAgainPerFrame = 3000;
    // A lost device is tried a few times per frame, a short pause apart, then the frame
    // goes on and a later frame tries again: the main thread keeps pumping messages.
    static constexpr uint32_t kRestoreTriesPerFrame = 3;
    static constexpr uint32_t kRestorePauseMs = 50;

    CTaskController();
    virtual ~CTaskController();

    bool Initialize(GsUIF::CControl* control, ITaskRenderDevice* device);
    bool RunFrame();
    HRESULT Render(uint32_t mode, CopyList* copies, CaptureList* captures);
    bool DrawTasks(CTaskInfo* root);
    void ReleaseAll();

    bool InsertTask(CTaskInfo* parent, CTaskInfo* task);
    bool SetDrawPriority(CTaskInfo* task, uint32_t priority);
    CTaskInfo* SetInterruptTask(CTaskInfo* task);
    void StopAllTopLevel();
    // A task deleted outside the controller (never inserted) is forgotten where it is named.
    void ForgetTask(CTaskInfo* task);

    HRESULT AddScreenCopyTarget(CSTexture* texture, CUlMosaicArea* mosaic);
    int32_t RemoveScreenCopyTarget(CSTexture* texture);
    HRESULT AddScreenCapture(CSSurface* surface, CUlMosaicArea* mosaic);
    int32_t RemoveScreenCapture(CSSurface* surface);
    HRESULT ClearScreenMosaic(int32_t argument);

    bool NotifyDeviceLost() { return NotifyDevice(false); }
    bool NotifyDeviceReset() { return NotifyDevice(true); }
    HRESULT BroadcastEvent(int32_t code, intptr_t argument);
    HRESULT SendPreSaveEvent();
    void SetCloseHandler(TaskCloseHandlerFn handler) { m_closeHandler = handler; }
    CTaskInfo* RequestClose();

    HRESULT SetRenderMode(uint32_t mode);
    void SetFrameMark(uint8_t mark) { m_frameMark = mark; }
    void SetSecondMark(uint8_t mark) { m_secondMark = mark; }

    CTaskInfo* GetRootTask() const { return m_root; }
    int32_t GetRootStackDepth() const { return m_stackDepth; }
    CTaskInfo* GetPendingInterruptTask() const { return m_pending; }
    CTaskInfo* GetQuitQueryTask() const { return m_quitQuery; }
    CTaskInfo* GetCurrentPartTask() const { return m_partTask; }
    uint32_t GetRenderMode() const { return m_renderMode; }
    CUlMosaicArea* GetScreenMosaicArea() const { return m_mosaic; }
    uint32_t GetStatus() const { return m_status; }
    int32_t GetWalkedCount() const { return m_walked; }
    int32_t GetSkippedNewCount() const { return m_skippedNew; }
    int32_t GetDrawRingCount() const { return m_drawRingCount; }
    int32_t GetDrawCallCount() const { return m_drawCalls; }

    // The pause between restore tries (Sleep); tests replace it.
    using SleepFn = void (*)(uint32_t milliseconds);
    void SetSleepFunction(SleepFn sleep);

    enum : uint32_t { STATUS_ROOT_POPPED = 0x1 };

private:
    bool UpdatePass();
    bool WalkTask(CTaskInfo* task);
    bool RunTaskStep(CTaskInfo* task);
    bool ReleaseStoppedTasks();
    void InrTaskRelease(CTaskInfo* task, bool force);
    void DeleteTask(CTaskInfo* task);
    void DeleteWithSubtree(CTaskInfo* task);
    void ReinsertDrawParts(CTaskInfo* task);
    void TakeTopLevelTasks(CBasicTask& holding, bool saveOthers);
    void ReinsertHeld(CBasicTask& holding);
    void PushInterruptRoot();
    bool PopRoot();
    void ClearInsertedMarks(CTaskInfo* task);
    bool NotifyDevice(bool reset);
    bool NotifyTree(CTaskInfo* task, bool reset);
    bool NotifyOne(CTaskInfo* task, bool reset);
    HRESULT BroadcastTo(CTaskInfo* task, int32_t code, intptr_t argument);
    template <class TList>
    void CopyScreenTo(TList& list);
    bool RecoverLostDevice(HRESULT& result);

    int32_t m_walked = 0;
    int32_t m_skippedNew = 0;
    int32_t m_drawRingCount = 0;
    int32_t m_drawCalls = 0;
    uint32_t m_status = 0;
    CTaskInfo* m_root = nullptr;
    std::vector<CTaskInfo*> m_stack;  // null entries separate the pushes
    int32_t m_stackDepth = 0;
    CTaskInfo* m_pending = nullptr;
    CTaskInfo* m_partTask = nullptr;
    GsUIF::CControl* m_control = nullptr;
    ITaskRenderDevice* m_device = nullptr;
    uint8_t m_frameMark = 0;
    uint8_t m_secondMark = 0;
    uint32_t m_renderMode = 0;
    CUlMosaicArea* m_mosaic = nullptr;
    CopyList m_copies;
    CaptureList m_captures;
    TaskCloseHandlerFn m_closeHandler = nullptr;
    bool m_closeRequest = false;
    CTaskInfo* m_quitQuery = nullptr;
    int32_t m_quitConfirmed = 0;

    bool m_lostReported = false;  // the failed recovery of this loss was logged
    SleepFn m_sleep;
};

// The one controller, created at start-up and deleted at shutdown.
extern CTaskController* g_pTaskController;
