// STAND-IN for the voice channel: music, effects and voices do not sound yet.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/SoundControl/VoicePlaybackFade.h"

namespace AdvSound {
class CSndManager;
}
bool RegisterSoundTypes(AdvSound::CSndManager* manager);
bool RegisterSoundTypeHandlers(AdvSound::CSndManager* manager);

bool IsBgmNumberPlaying(int32_t number);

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
