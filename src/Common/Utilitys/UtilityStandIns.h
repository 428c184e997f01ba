// STAND-IN: the few services of other subsystems that the utilities and the content
// access call, kept small until their owners land: the data folder found at start-up,
// the data-source mode and two settings of the system settings record, the global
// save's play time and the controller vibration.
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
