// STAND-IN: the few services of other subsystems that the utilities and the content
// access call, kept small until their owners land: the data folder found at start-up,
// the data-source mode and two settings of the system settings record, the global
// save's play time, the controller vibration, and the four calls on the worker thread.
// Each is replaced by its owner's real one; the signatures are what the callers use.
#pragma once
#include <windows.h>
#include <cstdint>

// Data folder (ends with a path separator), read from the registry at start-up.
const wchar_t* GetDataFolder();
void SetDataFolder(const wchar_t* folder);

// Data-source mode of the content access: 0 archive only, 1 loose files only, 2 a loose
// file when it exists, else the archive. Always 2 in the program; tests may set another.
int32_t GetDataSourceMode();
void SetDataSourceModeStandIn(int32_t mode);

// The two settings of the system settings record that the utilities read.
class CSystemInf {
public:
    uint32_t GetWindowSizeMode() const { return WindowSizeMode; }
    bool IsVibrateOnFocus() const { return VibrateOnFocus; }
    uint32_t WindowSizeMode = 0;
    bool VibrateOnFocus = false;
};
extern CSystemInf g_systemInf;

// The global save's play-time counter in milliseconds.
extern uint64_t g_globalSavePlayTimeMs;

// The global controller vibration pattern: records the last strength set per motor.
class CPadVibration {
public:
    HRESULT SetMotor(uint32_t motor, uint32_t strength, uint32_t milliseconds);
    uint32_t Strength[2] = {0, 0};
    uint32_t Time[2] = {0, 0};
};
extern CPadVibration g_padVibration;

// The worker thread's job calls; each returns a worker code. Without a worker every call
// gives 11 (not started); tests install their own answers.
class IThreadJob;
struct SThreadWorkerCalls {
    uint32_t (*PostJob)(uint32_t* id, IThreadJob* job, uint32_t timeLimitMs);
    uint32_t (*WaitJob)(uint32_t id);
    uint32_t (*CancelJob)(uint32_t id);
    uint32_t (*GetJobResult)(uint32_t id, int32_t* runState, int32_t* resultValue);
};
void SetThreadWorkerCallsStandIn(const SThreadWorkerCalls* calls);  // null: the default
uint32_t ThreadWorkerPostJob(uint32_t* id, IThreadJob* job, uint32_t timeLimitMs);
uint32_t ThreadWorkerWaitJob(uint32_t id);
uint32_t ThreadWorkerCancelJob(uint32_t id);
uint32_t ThreadWorkerGetJobResult(uint32_t id, int32_t* runState, int32_t* resultValue);
