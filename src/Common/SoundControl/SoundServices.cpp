// STAND-IN: see SoundServices.h.
#include "Common/SoundControl/SoundServices.h"

#include <cmath>

#include "Lib/app/File.h"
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

bool IsSoundOutputRunning() { return g_sound != nullptr; }

int32_t VolumeToDsVolume(int32_t volume) {
    if (volume <= 0) return -10000;
    if (volume >= 255) return 0;
    return static_cast<int32_t>(4000.0 * std::log10(volume / 255.0));
}

namespace {
std::vector<SVoiceRequest> g_voiceRequests;
bool g_voicePlaying = false;
}  // namespace

HRESULT VoiceControl(uint32_t operation, uint32_t number, uint32_t character, bool loop, uint32_t fadeMs) {
    if (operation > 1) return REPORTED(E_INVALIDARG);
    g_voiceRequests.push_back({operation, number, character, fadeMs, loop});
    // A stop with a fade leaves the voice sounding until the fade ends (SetVoiceChannelPlaying).
    if (operation == 1 || fadeMs == 0) g_voicePlaying = operation == 1;
    return S_OK;
}
bool IsVoiceNumberPlaying(uint32_t, uint32_t) { return g_voicePlaying; }
std::vector<SVoiceRequest>& VoiceRequestLog() { return g_voiceRequests; }
void SetVoiceChannelPlaying(bool playing) { g_voicePlaying = playing; }

CDuvikAudioPlayer::~CDuvikAudioPlayer() { Close(); }

HRESULT CDuvikAudioPlayer::OpenFromFile(IRFile* file) {
    if (!file) return REPORTED(E_INVALIDARG);
    uint32_t size = 0;
    HRESULT hr = file->GetSize(&size);
    if (FAILED(hr)) return REPORT_HR(hr);
    Close();
    m_open = true;
    m_size = size;
    return S_OK;
}
void CDuvikAudioPlayer::Close() {
    m_playing = false;
    m_open = false;
    m_size = 0;
}
HRESULT CDuvikAudioPlayer::Play(bool) {
    if (!m_open) return REPORTED(E_FAIL);
    m_playing = true;
    return S_OK;
}
void CDuvikAudioPlayer::Stop(bool) { m_playing = false; }
HRESULT CDuvikAudioPlayer::SetVolume(int32_t hundredthsDb) {
    m_volume = hundredthsDb;
    return S_OK;
}

HRESULT OpenDuvikPackEntry(IRFile* source, uint32_t, CPartialFile* entry) {
    if (!source || !entry) return REPORTED(E_INVALIDARG);
    uint32_t size = 0;
    HRESULT hr = source->GetSize(&size);
    if (SUCCEEDED(hr)) hr = source->Seek(0, FILE_BEGIN);
    if (SUCCEEDED(hr)) hr = entry->Open(source->GetFileHandle(), size);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}
