/*
 * Keeps a list of voices and a progress value that turns the music down while the list is not
 * empty. A voice is added as registered, marked as playing by its caller, and dropped by the frame
 * update once it has ended. The update moves the progress towards T or 0, derives the phase from
 * it and has the sound manager refresh its volumes when the progress changed. The state is shared
 * in g_fade, so InitVoicePlaybackFade has to build the node pool before voices are added.
 */
#include "Common/SoundControl/VoicePlaybackFade.h"

#include <algorithm>

#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Lib/app/Report.h"

namespace {
constexpr uint32_t kPooledVoices = 10;
// A frame after a long pause moves the progress by at most this much.
constexpr uint32_t kLongestStepMs = 100000;

struct SVoicePlaybackFade {
    CVoicePlaybackFadeList Voices;
    int32_t Phase = VPF_PHASE_OFF;
    int32_t FadeTime = 0;  // T, milliseconds
    int32_t Progress = 0;  // P, 0 (normal) .. T (fully lowered)
};
SVoicePlaybackFade g_fade;

int32_t SettingsFadeTime() { return static_cast<int32_t>(g_systemInf.GetBgmDuckFadeTime()); }

CVoicePlaybackFadeList::Node* FindVoice(uint32_t voiceId) {
    for (CVoicePlaybackFadeList::Node* q = g_fade.Voices.First(); q != g_fade.Voices.End(); q = q->Next)
        if (q->Key == voiceId) return q;
    return nullptr;
}
}  // namespace

HRESULT InitVoicePlaybackFade() {
    g_fade.Progress = 0;
    g_fade.Phase = VPF_PHASE_NORMAL;
    if (!g_fade.Voices.CreateNodePool(kPooledVoices)) FAIL_RETURN(E_FAIL);
    g_fade.FadeTime = SettingsFadeTime();
    return S_OK;
}

void TermVoicePlaybackFade() {
    g_fade.Progress = 0;
    g_fade.Phase = VPF_PHASE_OFF;
    g_fade.Voices.FreeNodePool();
}

// Also the way out of a fade time of 0: the frame update returns early in that case, before it
// reads the settings.
void RefreshVoicePlaybackFadeTime() { g_fade.FadeTime = SettingsFadeTime(); }

bool BeginVoicePlaybackFade(uint32_t voiceId) {
    if (!g_systemInf.IsVoiceEnabled()) return true;
    if (FindVoice(voiceId)) {
        LogReport(SRC_LOC, REPORT_WARNING, L"warning");
        return false;
    }
    const VPFVS_ state = VPFVS_REGISTERED;
    if (!g_fade.Voices.InsertByKey(voiceId, &state)) return REPORTED(false);
    // A moving or lowered level keeps its phase here; the next update goes by the list, not by the
    // phase.
    if (g_fade.Phase == VPF_PHASE_NORMAL) g_fade.Phase = VPF_PHASE_MOVING;
    return true;
}

bool SetVoicePlaybackFadeState(uint32_t voiceId, VPFVS_ state) {
    CVoicePlaybackFadeList::Node* node = FindVoice(voiceId);
    if (!node) return false;
    node->Value = state;
    return true;
}

bool EndVoicePlaybackFade(uint32_t voiceId) {
    if (voiceId == 0) {
        g_fade.Voices.Clear();
    } else if (!g_fade.Voices.Erase(FindVoice(voiceId))) {
        REPORT_ERR();
    }
    SettleVoicePlaybackFadePhase();
    return voiceId == 0;
}

void SettleVoicePlaybackFadePhase() {
    if (g_fade.Voices.IsEmpty() && g_fade.Phase == VPF_PHASE_LOWERED) g_fade.Phase = VPF_PHASE_MOVING;
}

int32_t GetVoicePlaybackFadeState() {
    if (!IsSoundOutputRunning() || !g_systemInf.IsBgmDuckingEnabled() || !g_systemInf.IsBgmEnabled() ||
        !IsBgmNumberPlaying(0))
        return 0;
    return g_fade.Phase;
}

int32_t ApplyBgmDucking(int32_t volume) {
    if (!g_systemInf.IsBgmDuckingEnabled() || g_fade.FadeTime <= 0) return volume;
    // The ratio is the progress in 1024ths. With volume 200, GetVolume(4) at 128, P = 250 and T =
    // 500, the ratio is 512, lowered is 200 * 128 / 255 - 200 = -100, and the result is 200 - 50 =
    // 150.
    const int32_t ratio = static_cast<int32_t>(static_cast<int64_t>(g_fade.Progress) * 1024 / g_fade.FadeTime);
    const int32_t lowered = volume * g_systemInf.GetVolume(4) / 255 - volume;
    return volume + static_cast<int32_t>((static_cast<int64_t>(lowered) * ratio) >> 10);
}

bool UpdateVoicePlaybackFade(uint32_t elapsedMs) {
    if (!IsSoundOutputRunning() || g_fade.FadeTime <= 0) {
        g_fade.Voices.Clear();
        return true;
    }
    const int32_t step = static_cast<int32_t>(std::min(elapsedMs, kLongestStepMs));
    const int32_t oldProgress = g_fade.Progress;
    // A new fade time keeps the level where it was.
    const int32_t fadeTime = SettingsFadeTime();
    if (fadeTime != g_fade.FadeTime) {
        // P = 250 of T = 500 becomes 500 when T changes to 1000, still half way.
        g_fade.Progress = static_cast<int32_t>(static_cast<double>(g_fade.Progress) * fadeTime / g_fade.FadeTime);
        g_fade.FadeTime = fadeTime;
    }
    for (CVoicePlaybackFadeList::Node* q = g_fade.Voices.First(); q != g_fade.Voices.End();) {
        // Only playing voices are tested. A registered one has not started yet, so it holds the
        // music down until it is marked as playing or ended by EndVoicePlaybackFade. The list key
        // is the full voice id, while the query takes the voice number: 300012 asks for 12.
        if (q->Value == VPFVS_PLAYING && !IsVoiceNumberPlaying(GetVoiceNumber(q->Key), true))
            q = g_fade.Voices.Erase(q);
        else
            q = q->Next;
    }
    if (!g_fade.Voices.IsEmpty()) {
        g_fade.Progress += step;
        if (g_fade.Progress >= g_fade.FadeTime) {
            g_fade.Progress = g_fade.FadeTime;
            g_fade.Phase = VPF_PHASE_LOWERED;
        } else {
            g_fade.Phase = VPF_PHASE_MOVING;
        }
    } else {
        g_fade.Progress -= step;
        if (g_fade.Progress <= 0) {
            g_fade.Progress = 0;
            g_fade.Phase = VPF_PHASE_NORMAL;
        } else {
            g_fade.Phase = VPF_PHASE_MOVING;
        }
    }
    // At either end of the range the progress stands still, so idle frames cost no volume update.
    if (g_fade.Progress != oldProgress && !AdvSound::g_SndManager.UpdateVolumes()) return REPORTED(false);
    return true;
}

uint32_t CountVoicePlaybackFadeVoices() { return g_fade.Voices.GetCount(); }

VPFVS_ GetVoicePlaybackFadeVoiceState(uint32_t voiceId) {
    const CVoicePlaybackFadeList::Node* node = FindVoice(voiceId);
    return node ? node->Value : VPFVS_NONE;
}

int32_t GetVoicePlaybackFadeProgress() { return g_fade.Progress; }
int32_t GetVoicePlaybackFadePhase() { return g_fade.Phase; }
CVoicePlaybackFadeList* GetVoicePlaybackFadeList() { return &g_fade.Voices; }
const wchar_t* GetVoicePlaybackFadeName() { return L""; }
const wchar_t* GetVoicePlaybackFadeDescription() { return L""; }
