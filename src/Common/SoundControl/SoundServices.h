// STAND-IN for the audio subsystem: DirectSound is opened and released, nothing plays.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

class CTaskController;

bool InitSound(HWND mainWindow);
void ShutdownSound();
bool StartStaticSoundEffects();
void ReleaseStaticSoundEffects();
HRESULT StartVoiceFader();
void UpdateSounds(uint32_t milliseconds);
void PlayRequestedSystemSound();
// Asks for a system sound (0 focus, 1 decide, 2 cancel, 3 open) to be played in this frame.
void RequestSystemSound(uint32_t id);
// The last sound requested, -1 when none was; clears the request.
int32_t TakeRequestedSystemSound();

namespace AdvSound {
class CSndManager {
public:
    HRESULT Initialize(CTaskController* controller, uint32_t n);
    void Release() {}
    void ReleaseObjects() {}
    void ReleasePresetModuleSets() {}
};
class CSoundStack {
public:
    void Init(CSndManager*) {}
    void Clear() {}
};
extern CSndManager g_SndManager;
extern CSoundStack g_SoundStack;
}  // namespace AdvSound
bool RegisterSoundTypes(AdvSound::CSndManager* manager);
bool RegisterSoundTypeHandlers(AdvSound::CSndManager* manager);

class IRFile;
class CPartialFile;

// Whether DirectSound output was opened (the sound-output flag).
bool IsSoundOutputRunning();
// DirectSound attenuation in hundredths of a decibel for a volume 0..255.
int32_t VolumeToDsVolume(int32_t volume);

// Voice id: character number x 100000 + voice number.
constexpr uint32_t kVoiceIdCharacterBase = 100000;
inline uint32_t GetVoiceCharacter(uint32_t voiceId) { return voiceId / kVoiceIdCharacterBase; }
inline uint32_t GetVoiceNumber(uint32_t voiceId) { return voiceId % kVoiceIdCharacterBase; }

// The voice channel: operation 1 plays a voice, operation 0 stops it with a fade.
// STAND-IN: nothing sounds; the channel remembers what it was asked.
HRESULT VoiceControl(uint32_t operation, uint32_t number, uint32_t character, bool loop, uint32_t fadeMs);
// Whether a voice is playing or fading; (0, 1) asks for any voice.
bool IsVoiceNumberPlaying(uint32_t number, uint32_t count);
struct SVoiceRequest {
    uint32_t Operation, Number, Character, FadeMs;
    bool Loop;
};
// Requests the voice channel received so far (tests read and clear it).
std::vector<SVoiceRequest>& VoiceRequestLog();
// The stand-in channel's playing state: a played voice stays "playing" until stopped or
// this is called (tests).
void SetVoiceChannelPlaying(bool playing);

// The audio-file player. STAND-IN: it opens a stream and keeps a playing flag.
class CDuvikAudioPlayer {
public:
    CDuvikAudioPlayer() = default;
    virtual ~CDuvikAudioPlayer();
    HRESULT OpenFromFile(IRFile* file);
    void Close();
    HRESULT Play(bool loop);
    void Stop(bool wait);
    bool IsPlaying() const { return m_playing; }
    HRESULT SetVolume(int32_t hundredthsDb);
    bool IsOpen() const { return m_open; }
    int32_t GetVolume() const { return m_volume; }
    uint32_t GetStreamSize() const { return m_size; }

private:
    bool m_open = false, m_playing = false;
    int32_t m_volume = 0;
    uint32_t m_size = 0;
};
// Opens entry n of a sound pack as a file window. STAND-IN: the pack format belongs to the
// audio layer; until it exists the whole content stands for every entry.
HRESULT OpenDuvikPackEntry(IRFile* source, uint32_t index, CPartialFile* entry);
