// STAND-IN: see SoundServices.h.
#include "Common/SoundControl/SoundServices.h"

#include <cmath>

#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/dx/DS2.h"
#include "Lib/dx/DsBaseBufferList.h"

namespace {
bool g_soundOutput = false;
}

// Without a sound device the game runs silent.
bool InitSound(HWND mainWindow) {
    g_DsBaseBufferList.Clear();
    g_soundOutput = CreateDsDevice(mainWindow);
    if (!g_soundOutput) LogReport(SRC_LOC, REPORT_WARNING, L"sound disabled");
    return true;
}

void ShutdownSound() {
    // Every player closes its buffer before the device goes; one still open here would be
    // released on a device that no longer exists.
    if (g_DsBaseBufferList.GetCount() != 0)
        LogReport(SRC_LOC, REPORT_ERROR, L"sound buffers still open at shutdown : %u", g_DsBaseBufferList.GetCount());
    g_soundOutput = false;
    ReleaseDsDevice();
    g_DsBaseBufferList.Clear();
}

HRESULT StartVoiceFader() { return S_OK; }
void UpdateSounds(uint32_t) {}
bool RegisterSoundTypes(AdvSound::CSndManager* manager) { return manager != nullptr; }
bool RegisterSoundTypeHandlers(AdvSound::CSndManager* manager) { return manager != nullptr; }

bool IsSoundOutputRunning() { return g_soundOutput; }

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
