// STAND-IN: the few services of other subsystems that the utilities and the content
// access call, kept small until their owners land: the data folder found at start-up,
// the data-source mode and two settings of the system settings record, the global
// save's play time and the controller vibration.
// Each is replaced by its owner's real one; the signatures are what the callers use.
#pragma once
#include <windows.h>
#include <cstdint>

// Data folder (ends with a path separator), read from the registry at start-up.
#include "Common/main.h"

// Data-source mode of the content access: 0 archive only, 1 loose files only, 2 a loose
// file when it exists, else the archive. Always 2 in the program; tests may set another.
int32_t GetDataSourceMode();
void SetDataSourceModeStandIn(int32_t mode);

// The system settings record and the controller vibration (stand-ins of their own).
#include "Lib/app/InputServices.h"
#include "Common/SaveControl/SaveDataServices.h"

// The global save's play-time counter in milliseconds.
extern uint64_t g_globalSavePlayTimeMs;

