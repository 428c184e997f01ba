// The start-up's and the main window's calls into the screen objects, transitions and
// movies. The quit confirmation is in Common/Tasks/QuitQueryDialog.h.
#pragma once
#include <windows.h>
#include <cstdint>

class CTaskController;
class CTaskInfo;
class CGraphics;

#include "Common/AdvObject/AdvManager.h"
#include "Common/Tasks/QuitQueryDialog.h"

HRESULT SetUpTransitions();
void ReleaseTransitions();
void ReleaseScreenEffectResources();
bool IsMoviePresenting();
void OnMovieFocusGained();
void OnMovieFocusLost();
void OnMovieModeSwitchBegin();
void OnMovieModeSwitchEnd();

// The vibration motion module's random bytes: the low bytes of successive rand() values,
// taken before the generator is seeded, hence the same on every run.
constexpr size_t kRandomByteTableSize = 262144;
extern int8_t g_RandomByteTable[kRandomByteTableSize];
void FillRandomByteTable(int8_t* table, size_t size);
