// The controller helper library "uxi.dll": loaded once at start-up from the installation
// folder; without it every pad reads as idle.
#pragma once
#include <windows.h>
#include <mmreg.h>
#include <cstdint>

// A pad's state as "UXInputGetState" fills it (16 bytes, little-endian).
struct SPadState {
    uint32_t PacketNumber;
    uint16_t Buttons;
    uint8_t LeftTrigger;
    uint8_t RightTrigger;
    int16_t LeftX;
    int16_t LeftY;
    int16_t RightX;
    int16_t RightY;
};
static_assert(sizeof(SPadState) == 16, "pad state record");

// The motor speeds that "UXInputSetState" takes, left (low frequency) then right.
struct SPadVibration {
    uint16_t LeftMotorSpeed;
    uint16_t RightMotorSpeed;
};
static_assert(sizeof(SPadVibration) == 4, "pad vibration record");

using UXInputGetStateFn = DWORD(WINAPI*)(DWORD pad, SPadState* state);
using UXInputSetStateFn = DWORD(WINAPI*)(DWORD pad, SPadVibration* vibration);

// Loads "uxi.dll" from folder (the executable's folder when folder is null or empty).
// 0 loaded; 1 not loaded (the program runs on without it); a failure when ADVAPI32 is missing.
HRESULT LoadControllerLibrary(const wchar_t* folder);
// Forgets the entry points and frees the library (tests only; the program never unloads it).
void UnloadControllerLibrary();
uint32_t GetPadState(uint32_t pad, SPadState* state);
uint32_t SetPadVibration(uint32_t pad, const uint16_t speeds[2]);
bool IsControllerLibraryLoaded();

// Builds the full path of the library: folder + "uxi.dll", or the executable's folder
// when folder is null or empty. False when the path does not fit.
bool BuildControllerLibraryPath(wchar_t* path, size_t capacity, const wchar_t* folder);

void FillPcmWaveFormat(WAVEFORMATEX* out, const WAVEFORMATEX* format);
