// The voice playback fade: while a character's voice plays, the music goes down to the
// settings' lowered level, and it rises again once the last voice has ended. Voices that
// hold the music down are listed by voice id; the progress P moves between 0 (normal level)
// and the fade time T (fully lowered) by the frame's elapsed time, and the BGM kind's volume
// passes through ApplyBgmDucking. Main thread only.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Lib/app/LinkList.h"

// State of a listed voice.
enum VPFVS_ : uint32_t {
    VPFVS_NONE = 0,
    VPFVS_REGISTERED = 1,  // about to start (the text may wait for the music to go down)
    VPFVS_PLAYING = 2,     // dropped as soon as its voice has ended
};

// Phase of the music's level.
enum : int32_t {
    VPF_PHASE_OFF = 0,  // before start-up
    VPF_PHASE_NORMAL = 1,
    VPF_PHASE_MOVING = 2,
    VPF_PHASE_LOWERED = 3,
};

using CVoicePlaybackFadeList = CLinkList<uint32_t, VPFVS_>;

HRESULT InitVoicePlaybackFade();
void TermVoicePlaybackFade();
// Takes the fade time from the settings again (after the settings were applied).
void RefreshVoicePlaybackFadeTime();

// Lists a voice as registered; false (with a warning) when it is listed already. With voices
// switched off nothing is listed and the answer is true.
bool BeginVoicePlaybackFade(uint32_t voiceId);
// False when the voice is not listed.
bool SetVoicePlaybackFadeState(uint32_t voiceId, VPFVS_ state);
// Removes the voice, or every voice for 0; true only for 0.
bool EndVoicePlaybackFade(uint32_t voiceId);
// With no voice left, a lowered level starts to rise.
void SettleVoicePlaybackFadePhase();

// The phase while sound output, lowering and the BGM kind are on and some BGM plays; else 0.
int32_t GetVoicePlaybackFadeState();
// The BGM kind's volume (0..255) at the current progress.
int32_t ApplyBgmDucking(int32_t volume);
// Once per frame with the elapsed milliseconds; false when the volumes could not be updated.
bool UpdateVoicePlaybackFade(uint32_t elapsedMs);

uint32_t CountVoicePlaybackFadeVoices();
// VPFVS_NONE when the voice is not listed.
VPFVS_ GetVoicePlaybackFadeVoiceState(uint32_t voiceId);
int32_t GetVoicePlaybackFadeProgress();
int32_t GetVoicePlaybackFadePhase();
CVoicePlaybackFadeList* GetVoicePlaybackFadeList();
const wchar_t* GetVoicePlaybackFadeName();
const wchar_t* GetVoicePlaybackFadeDescription();
