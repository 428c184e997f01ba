// STAND-IN for the other game parts: a logo part that shows the empty screen and then starts
// a new game (there is no title part yet), and the pending start point the title part would set.
#pragma once
#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"

STaskStepResult BeginLogoPart(CTaskInfo* task);

// The title part's one-shot flags given with the pending start point.
extern bool g_pendingStartOneShot[2];
