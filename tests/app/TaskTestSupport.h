// Fixture of the task system tests: a controller over a scripted device and a UI control,
// tasks whose steps are scripted per task and that record what ran.
#pragma once
#include <gtest/gtest.h>
#include <d3d9.h>

#include <algorithm>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Common/ErrorReport.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"

class CScriptedDevice : public ITaskRenderDevice {
public:
    bool Present = true;
    bool Lost = false;
    bool LoseAtNextCheck = false;
    int StillLostAfterRestores = 0;  // restores that leave the device lost; -1: forever
    HRESULT RestoreResult = S_OK;
    HRESULT CopyResult = S_OK;
    bool Pending = false;
    HRESULT PendingResult = S_OK;
    CTaskController* Controller = nullptr;  // told of loss and reset as the device object does

    int Prepares = 0, Restores = 0, ResetDoneClears = 0, PendingRuns = 0, MosaicClears = 0;
    std::vector<void*> Copies;  // targets in copy order
    std::vector<std::pair<CUlMosaicArea*, CUlMosaicArea*>> MosaicCopies;
    int ScreenMosaicToken = 0;

    bool HasDevice() override { return Present; }
    void PrepareDrawPass() override { ++Prepares; }
    HRESULT CopyScreenToTexture(CSTexture* target) override { return Copy(target); }
    HRESULT CopyScreenToSurface(CSSurface* target) override { return Copy(target); }
    HRESULT CheckDeviceLost() override {
        if (LoseAtNextCheck) {
            LoseAtNextCheck = false;
            Lost = true;
        }
        return Lost ? D3DERR_DEVICELOST : S_OK;
    }
    bool IsMarkedLost() override { return Lost; }
    HRESULT RestoreLostDevice(bool) override {
        ++Restores;
        if (FAILED(RestoreResult)) return RestoreResult;
        if (StillLostAfterRestores != 0) {
            if (StillLostAfterRestores > 0) --StillLostAfterRestores;
            return S_OK;
        }
        if (Controller) {
            Controller->NotifyDeviceLost();
            Controller->NotifyDeviceReset();
        }
        Lost = false;
        return S_OK;
    }
    void ClearResetDone() override { ++ResetDoneClears; }
    bool HasPendingReleases() override { return Pending; }
    HRESULT PerformPendingReleases() override {
        ++PendingRuns;
        Pending = false;
        return PendingResult;
    }
    CUlMosaicArea* CreateMosaicSet(uint32_t, int32_t, int32_t) override {
        return reinterpret_cast<CUlMosaicArea*>(&ScreenMosaicToken);
    }
    void ReleaseMosaicSet(CUlMosaicArea*) override {}
    void ClearMosaicSet(CUlMosaicArea*) override { ++MosaicClears; }
    void CopyMosaicSet(CUlMosaicArea* target, CUlMosaicArea* source) override {
        MosaicCopies.push_back({target, source});
    }

private:
    HRESULT Copy(void* target) {
        if (FAILED(CopyResult)) return CopyResult;
        Copies.push_back(target);
        return S_OK;
    }
};

// What ran, in order: "m:Name" move step, "d:Name" draw step, "r:Name" release handler.
std::vector<std::wstring>& TaskLog();
// Events seen: "Name:code:argument" (a task argument is written by its name).
std::vector<std::wstring>& TaskEvents();
// Per-task script of the move step; without one the step records itself and continues.
std::map<CTaskInfo*, std::function<STaskStepResult(CTaskInfo*)>>& TaskScripts();

STaskStepResult ScriptedStep(CTaskInfo* task);
STaskStepResult RecordDrawStep(CTaskInfo* task);
STaskStepResult RecordRelease(CTaskInfo* task);
int32_t RecordEventHandler(CTaskInfo* task, int32_t code, intptr_t argument);
std::vector<std::wstring> MovesOf(const std::vector<std::wstring>& log, wchar_t kind);
// Pauses taken between device restore tries since the last call.
uint32_t TakeSleepCount();

class TaskControllerTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A visible, running task with a recording move and draw step and release handler.
    CTaskInfo* Add(const wchar_t* name, uint32_t mvPrio, uint32_t drPrio, CTaskInfo* parent = nullptr);
    // The same, not inserted.
    CTaskInfo* Make(const wchar_t* name, uint32_t mvPrio, uint32_t drPrio);
    // Runs one frame with a clean log.
    bool Frame();

    CScriptedDevice m_device;
    GsUIF::CControl m_control;
    CTaskController* m_tasks = nullptr;
};
