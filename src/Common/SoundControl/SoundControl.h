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
// object must be closed before: while one is not, or a thread left after a time-out still
// holds its sound, the device is left open (ReleaseDsDevice).
void ShutdownSound();
// The sound output flag: the device and the primary buffer exist.
bool IsSoundOutputRunning();

// The count of wave-out devices is asked through this function (tests replace it); null
// restores waveOutGetNumDevs. Returns the previous one.
using WaveOutCountFn = UINT(WINAPI*)();
WaveOutCountFn SetWaveOutDeviceCounter(WaveOutCountFn counter);
// The folder the voice packs are opened from (tests; the start-up takes it from the registry).
void SetVoiceFolderForTest(const wchar_t* folder);
// Whether the silence plays (tests).
bool IsSilencePlaying();
// The player of the silence, one of the program's globals.
class CDuvikAudioPlayer;
extern CDuvikAudioPlayer g_SilencePlayer;

namespace AdvSound {
class CSndManager;
}

// The object id of a 1-based sound number of a kind.
inline uint32_t MakeSoundObjectId(int32_t number, uint32_t kind) {
    return (static_cast<uint32_t>(number - 1) & 0xFFFFFF) | (kind << 24);
}

// Registers the four kinds and their banks on a manager; false when refused.
bool RegisterSoundKinds(AdvSound::CSndManager* manager);
bool RegisterSoundBanks(AdvSound::CSndManager* manager);

// Operations of the control functions.
enum : uint32_t {
    SOUND_OP_STOP = 0,
    SOUND_OP_PLAY = 1,
    SOUND_OP_VOLUME = 2,
};
// Operation on sound number (1-based) of a kind, or on the whole kind for number <= 0 (stop
// only). Volumes 0..256; the parameter is the character of a voice.
HRESULT SoundControl(uint32_t operation, int32_t number, int32_t parameter, bool loop, uint32_t fadeMs,
                     int32_t volume, uint32_t kind);
HRESULT BgmControl(uint32_t operation, int32_t number, bool loop, uint32_t fadeMs, int32_t volume);
HRESULT SeControl(uint32_t operation, int32_t number, bool loop, uint32_t fadeMs, int32_t volume);
HRESULT VoiceControl(uint32_t operation, int32_t number, int32_t character, bool loop, uint32_t fadeMs);
// Stops BGM 1..16 but the given one; voices but the given number (0 excepts none).
bool StopBgmExcept(int32_t number, uint32_t fadeMs);
bool StopVoicesExcept(int32_t number, uint32_t fadeMs);

// 0 no such sound, 1 stopped (or fading to a stop, when fades are not counted), 2 playing,
// 3 fading (fades counted). Number 0 asks about the whole kind (1 or 2).
uint32_t GetSoundState(int32_t number, uint32_t kind, bool countFades);
bool IsBgmNumberPlaying(int32_t number);
bool IsSeNumberPlaying(int32_t number);
bool IsVoiceNumberPlaying(int32_t number, bool countFades);
bool IsBgmNumberFading(int32_t number);
bool IsSeNumberFading(int32_t number);
bool IsVoiceNumberFading(int32_t number);
