// A render device for task trees without a graphics device; free of the test framework so
// that the benchmarks use it too.
#pragma once
#include "Common/TaskSystem/RenderDevice.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"
#include "Lib/app/MosaicAreaUl.h"

// A render device that is always there and draws nothing, for task trees without a device.
class CQuietRenderDevice : public ITaskRenderDevice {
public:
    bool HasDevice() override { return true; }
    void PrepareDrawPass() override {}
    HRESULT CopyScreenToTexture(CSTexture*) override { return S_OK; }
    HRESULT CopyScreenToSurface(CSSurface*) override { return S_OK; }
    HRESULT CheckDeviceLost() override { return S_OK; }
    bool IsMarkedLost() override { return false; }
    HRESULT RestoreLostDevice(bool) override { return S_OK; }
    void ClearResetDone() override {}
    bool HasPendingReleases() override { return false; }
    HRESULT PerformPendingReleases() override { return S_OK; }
    CUlMosaicArea* CreateMosaicSet(uint32_t, int32_t, int32_t) override { return &m_set; }
    void ReleaseMosaicSet(CUlMosaicArea*) override {}
    void ClearMosaicSet(CUlMosaicArea*) override {}
    void CopyMosaicSet(CUlMosaicArea*, CUlMosaicArea*) override {}

private:
    CUlMosaicArea m_set;
};

// A task controller on a quiet device whose root task does nothing, made once and kept for the
// whole run (stopped tasks stay in it); it becomes the program's task controller.
inline CTaskController* QuietTaskController() {
    static CTaskController* controller = [] {
        auto* device = new CQuietRenderDevice;
        auto* control = new GsUIF::CControl;
        control->Initialize();
        auto* tasks = new CTaskController;
        tasks->Initialize(control, device);
        tasks->GetRootTask()->Step = NullMoveStep;
        tasks->GetRootTask()->Draw.Step = NullDrawStep;
        return tasks;
    }();
    g_pTaskController = controller;
    return controller;
}
