// STAND-IN for the audio subsystem: DirectSound is opened and released, nothing plays.
#pragma once
#include <windows.h>
#include <cstdint>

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

class CDuvikAudioPlayer {
public:
    void Close() {}
};
