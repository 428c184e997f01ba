// STAND-IN: see SoundServices.h.
#include "Common/SoundControl/SoundServices.h"

#include "Lib/app/Report.h"

namespace {
IDirectSound8* g_sound = nullptr;
}

// Without a sound device the game runs silent.
bool InitSound(HWND mainWindow) {
    HRESULT hr = DirectSoundCreate8(nullptr, &g_sound, nullptr);
    if (FAILED(hr)) {
        g_sound = nullptr;
        LogReport(SRC_LOC, REPORT_WARNING, L"sound disabled : DirectSoundCreate8 hr=0x%08x", static_cast<unsigned>(hr));
        return true;
    }
    hr = g_sound->SetCooperativeLevel(mainWindow, DSSCL_PRIORITY);
    if (FAILED(hr)) REPORT_HR(hr);
    return true;
}

void ShutdownSound() {
    if (g_sound) g_sound->Release();
    g_sound = nullptr;
}

bool StartStaticSoundEffects() { return true; }
void ReleaseStaticSoundEffects() {}
HRESULT StartVoiceFader() { return S_OK; }
void UpdateSounds(uint32_t) {}
namespace {
int32_t g_requestedSystemSound = -1;
}
void PlayRequestedSystemSound() { g_requestedSystemSound = -1; }
void RequestSystemSound(uint32_t id) { g_requestedSystemSound = static_cast<int32_t>(id); }
int32_t TakeRequestedSystemSound() {
    const int32_t id = g_requestedSystemSound;
    g_requestedSystemSound = -1;
    return id;
}

HRESULT AdvSound::CSndManager::Initialize(CTaskController* controller, uint32_t) {
    return controller ? S_OK : E_INVALIDARG;
}
bool RegisterSoundTypes(AdvSound::CSndManager* manager) { return manager != nullptr; }
bool RegisterSoundTypeHandlers(AdvSound::CSndManager* manager) { return manager != nullptr; }
