// Sound utilities: settings volumes to DirectSound volumes, voice ids, the once-a-frame
// system sound request, volume track bars and the notice of a sound that cannot be played.
#pragma once
#include <windows.h>
#include <cstdint>

class CDuvikAudioPlayer;
class COV;
class CWave2;

// 0..255 (the settings' volumes) to hundredths of a decibel, -10000 (silent) to 0 (full):
// 40 dB per factor of 10.
int32_t VolumeToDsVolume(int32_t volume);
int32_t DsVolumeToVolume(int32_t dsVolume);

// Voice id: character index x 100000 + voice number.
constexpr uint32_t kVoiceIdCharacterBase = 100000;
inline uint32_t GetVoiceCharacter(uint32_t voiceId) { return voiceId / kVoiceIdCharacterBase; }
inline uint32_t GetVoiceNumber(uint32_t voiceId) { return voiceId % kVoiceIdCharacterBase; }
inline uint32_t MakeVoiceId(uint32_t voiceId, uint32_t character) {
    return voiceId % kVoiceIdCharacterBase + character * kVoiceIdCharacterBase;
}

// Asks for system sound n (0..7) in this frame; the first request of a frame wins.
bool RequestSystemSound(uint32_t n);
// Plays the pending request (once per frame, after the task update) and clears it.
bool PlayRequestedSystemSound();
// The pending request, -1 when none; clears it (tests).
int32_t TakeRequestedSystemSound();

// Range 0..255, page 51, a tick every 43.
void SetupVolumeTrackbar(HWND trackbar);

// Verbs of the notice: 0 "--", 1 open, 2 play, 3 and above "unknown".
int ShowSoundFailureNotice(uint32_t verb, const wchar_t* name, int32_t number, const wchar_t* channel, bool withMute);

// Plays an audio file streamed at a volume of 0..255 (success at once without sound).
HRESULT PlaySoundFile(CDuvikAudioPlayer* player, const wchar_t* path, int32_t volume, bool loop);
// Plays sound effect number of the packs "seNNNN.bin" of the data folder (entry number mod 256
// of pack number / 256) at volume x the system-sound volume / 255: as a static buffer
// (PlayPackedSe) or streamed. A sound that cannot be opened or played answers S_FALSE.
HRESULT PlayPackedSe(CDuvikAudioPlayer* player, int32_t number, bool loop, int32_t volume);
HRESULT StreamPackedSe(CDuvikAudioPlayer* player, int32_t number, bool loop, int32_t volume);

// Plays entry n of a sound archive on an older Ogg Vorbis object at a volume of 0..255.
// Answers 0 (also without sound), 1 when the entry cannot be opened, 2 when it cannot be
// played (the object is then released).
int PlayOvArchiveEntry(COV* ov, const wchar_t* archivePath, uint32_t n, int32_t volume, bool loop);
// An older sound object's volume as 0..255.
bool SetWave2VolumeLevel(CWave2* wave, int32_t volume);
int32_t GetWave2VolumeLevel(CWave2* wave);
