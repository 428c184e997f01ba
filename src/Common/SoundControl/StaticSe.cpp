/*
 * Keeps one array of players for the static effects and plays them by index on one of two settings
 * channels. LoadStaticSe has to run after sound output has started; until then, and after
 * UnloadStaticSe, play requests with a valid index succeed silently. Both public play functions go
 * through Play, which differs by the channel record it is given. A playback failure switches that
 * channel off in the settings.
 */
#include "Common/SoundControl/StaticSe.h"

#include <cwchar>
#include <new>

#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/main.h"
#include "Lib/app/Report.h"
#include "Lib/user/DuvikAudio/DuvikAudio.h"

namespace {
// Null or a full array of kStaticSeCount players; the functions below take null to mean that
// nothing is loaded.
CDuvikAudioPlayer* g_staticSe = nullptr;
constexpr uint32_t kAll = 0xFFFFFFFFu;

// The two channels the effects play on.
struct SChannel {
    uint32_t Volume;  // settings volume channel
    bool (CSystemInf::*IsEnabled)() const;
    void (CSystemInf::*SetEnabled)(bool);
    const wchar_t* Name;
    const wchar_t* ChannelText;
};
const SChannel kSystemChannel = {3, &CSystemInf::IsSystemSoundEnabled, &CSystemInf::SetSystemSoundEnabled,
                                 L"Static SE (system)", L"システム音"};
const SChannel kEffectChannel = {1, &CSystemInf::IsSoundEffectEnabled, &CSystemInf::SetSoundEffectEnabled,
                                 L"Static SE", L"効果音"};

// Returns false for a bad index or a failed playback. No output, a muted channel and an effect
// that is not loaded all count as success, so callers need not check for them.
bool Play(uint32_t n, bool stopOthers, const SChannel& channel) {
    if (n >= kStaticSeCount) return REPORTED(false);
    if (!IsSoundOutputRunning() || !(g_systemInf.*channel.IsEnabled)() || !g_staticSe) return true;
    if (stopOthers) {
        // This runs before the check for a closed player, so the other effects stop even when
        // effect n itself cannot sound.
        for (uint32_t i = 0; i < kStaticSeCount; ++i)
            if (i != n && g_staticSe[i].IsPlaying()) StopStaticSe(i);
    }
    CDuvikAudioPlayer& player = g_staticSe[n];
    // An effect that failed to load is a closed player: it stays silent, and its channel stays on.
    if (!player.IsOpen()) return true;
    // The setting is read at each play, so a changed volume applies from the next play on.
    player.SetVolume(VolumeToDsVolume(static_cast<int32_t>(g_systemInf.GetVolume(channel.Volume))));
    if (SUCCEEDED(player.Play(false))) return true;
    // The channel stays off until the player turns it on again in the settings.
    (g_systemInf.*channel.SetEnabled)(false);
    // The channel is already off when the notice opens, so a further request on it is refused
    // without a second notice. Verb 2 selects the text for playing.
    ShowSoundFailureNotice(2, channel.Name, static_cast<int32_t>(n), channel.ChannelText, true);
    return REPORTED(false);
}
}  // namespace

// Replaces an earlier set. An entry that fails to open is closed but keeps its slot, so the other
// indexes stay right and the load still returns true.
bool LoadStaticSe() {
    if (!IsSoundOutputRunning()) return true;
    UnloadStaticSe();
    CDuvikAudioPlayer* players = new (std::nothrow) CDuvikAudioPlayer[kStaticSeCount];
    if (!players) return REPORTED(false);
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%lsse0000.bin", GetDataFolder());
    for (uint32_t n = 0; n < kStaticSeCount; ++n) {
        const HRESULT hr = OpenDuvikPackEntryInPlayer(&players[n], path, n, kStaticSeCopies);
        if (FAILED(hr)) {
            REPORT_HR(hr);
            LogReport(SRC_LOC, REPORT_ERROR, L"load failed : static se %u", n);
            players[n].Close();
        }
    }
    // Published last, so g_staticSe never points to a half-filled array.
    g_staticSe = players;
    return true;
}

// Players are stopped only while output runs, but closed in either case. Clearing the pointer
// makes a second call harmless.
void UnloadStaticSe() {
    if (!g_staticSe) return;
    if (IsSoundOutputRunning())
        for (uint32_t n = 0; n < kStaticSeCount; ++n) g_staticSe[n].Stop(false);
    for (uint32_t n = 0; n < kStaticSeCount; ++n) g_staticSe[n].Close();
    delete[] g_staticSe;
    g_staticSe = nullptr;
}

bool PlaySystemSe(uint32_t n, bool stopOthers) { return Play(n, stopOthers, kSystemChannel); }
bool PlayStaticSe(uint32_t n, bool stopOthers) { return Play(n, stopOthers, kEffectChannel); }

void StopStaticSe(uint32_t n) {
    if (n != kAll && n >= kStaticSeCount) {
        REPORT_ERR();
        return;
    }
    if (!IsSoundOutputRunning() || !g_staticSe) return;
    for (uint32_t i = 0; i < kStaticSeCount; ++i)
        if (n == kAll || n == i) g_staticSe[i].Stop(false);
}

bool IsStaticSePlaying(uint32_t n) {
    if (n != kAll && n >= kStaticSeCount) return REPORTED(false);
    if (!IsSoundOutputRunning() || !g_staticSe) return false;
    for (uint32_t i = 0; i < kStaticSeCount; ++i)
        if ((n == kAll || n == i) && g_staticSe[i].IsPlaying()) return true;
    return false;
}

// The array keeps ownership: the pointer is invalid after UnloadStaticSe or another LoadStaticSe.
CDuvikAudioPlayer* GetStaticSePlayer(uint32_t n) { return g_staticSe && n < kStaticSeCount ? &g_staticSe[n] : nullptr; }
