// Sound start-up and shutdown, and the one flat interface through which the program plays,
// stops, fades and queries sounds by kind and 1-based number on the live sound manager.
#pragma once
#include <windows.h>
#include <cstdint>

// Sound kinds, which are also the bank numbers of the sound files.
enum : uint32_t {
    SOUND_KIND_ID_BGM = 0,
    SOUND_KIND_ID_SE = 1,
    SOUND_KIND_ID_VOICE = 2,
    SOUND_KIND_ID_CGVOICE = 3,
    SOUND_KIND_ID_COUNT = 4,
};

// Opens the DirectSound device, the primary buffer and the looping silence. Always true: a
// failure is announced once and the game runs silent.
bool InitSound(HWND mainWindow);
// Closes the silence, the primary buffer and the device. Every other player and sound
// object must be closed before.
void ShutdownSound();
// The sound output flag: the device and the primary buffer exist.
bool IsSoundOutputRunning();

// The count of wave-out devices is asked through this function (tests replace it); null
// restores waveOutGetNumDevs. Returns the previous one.
using WaveOutCountFn = UINT(WINAPI*)();
WaveOutCountFn SetWaveOutDeviceCounter(WaveOutCountFn counter);
// Whether the silence plays (tests).
bool IsSilencePlaying();

