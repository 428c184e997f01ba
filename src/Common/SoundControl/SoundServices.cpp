// STAND-IN: see SoundServices.h.
#include "Common/SoundControl/SoundServices.h"

#include "Lib/app/Report.h"

// Nothing is registered; the result only tells whether a manager was passed.
bool RegisterSoundTypes(AdvSound::CSndManager* manager) { return manager != nullptr; }
bool RegisterSoundTypeHandlers(AdvSound::CSndManager* manager) { return manager != nullptr; }

bool IsBgmNumberPlaying(int32_t) { return false; }

namespace {
std::vector<SVoiceRequest> g_voiceRequests;
bool g_voicePlaying = false;
}  // namespace

// An operation above 1 is refused before it is logged. Accepted requests are appended in call
// order.
HRESULT VoiceControl(uint32_t operation, uint32_t number, uint32_t character, bool loop, uint32_t fadeMs) {
    if (operation > 1) return REPORTED(E_INVALIDARG);
    g_voiceRequests.push_back({operation, number, character, fadeMs, loop});
    // A stop with a fade leaves the voice sounding until the fade ends (SetVoiceChannelPlaying).
    if (operation == 1 || fadeMs == 0) g_voicePlaying = operation == 1;
    return S_OK;
}
// Both arguments are ignored, as one flag stands for the whole channel.
bool IsVoiceNumberPlaying(uint32_t, uint32_t) { return g_voicePlaying; }
// Hands out the list itself, so clearing the result empties the channel's log.
std::vector<SVoiceRequest>& VoiceRequestLog() { return g_voiceRequests; }
void SetVoiceChannelPlaying(bool playing) { g_voicePlaying = playing; }
