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
