/*
 * Converts between the 0..255 volume scale of the settings and DirectSound's hundredths of a
 * decibel, and plays single sounds on players the caller supplies. The play functions share one
 * pattern: stop what plays, open the new source, set the converted volume, start. They differ in
 * how they report failure. A one-place queue also holds a system sound until it is played or
 * taken.
 */
#include "Common/SoundControl/Utility_Sound.h"

#include <commctrl.h>

#include <cmath>
#include <cwchar>

#include "Common/MainWindow.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/main.h"
#include "Lib/app/Report.h"
#include "Lib/dx/OV.h"
#include "Lib/user/DuvikAudio/DuvikAudio.h"

// Computes 4000 * log10(volume / 255), cut toward zero: 128 gives -1197, and 1 gives -9626. Zero
// has no logarithm and is mapped to -10000, DirectSound's silence.
int32_t VolumeToDsVolume(int32_t volume) {
    if (volume <= 0) return -10000;
    if (volume >= 255) return 0;
    return static_cast<int32_t>(std::log10(volume / 255.0) * 4000.0);
}

// The inverse, also cut down to a whole number: -1197 gives 128 again. Levels quieter than that of
// volume 1, such as -9700, come out as 0.
int32_t DsVolumeToVolume(int32_t dsVolume) {
    if (dsVolume <= -10000) return 0;
    if (dsVolume >= 0) return 255;
    return static_cast<int32_t>(std::pow(10.0, dsVolume / 4000.0) * 255.0);
}

namespace {
// Index of the waiting sound, or -1 for none.
int32_t g_pendingSystemSound = -1;
}

bool RequestSystemSound(uint32_t n) {
    if (n >= kStaticSeCount) return REPORTED(false);
    // The first request wins; later ones are dropped until it is played or taken, yet still return
    // true.
    if (g_pendingSystemSound < 0) g_pendingSystemSound = static_cast<int32_t>(n);
    return true;
}

bool PlayRequestedSystemSound() {
    if (g_pendingSystemSound >= 0 && !PlaySystemSe(static_cast<uint32_t>(g_pendingSystemSound), false)) REPORT_ERR();
    // Cleared even when playing failed, so a failing sound is not tried again on the next call.
    g_pendingSystemSound = -1;
    return true;
}

// Hands the waiting index, or -1, to the caller and empties the place, so PlayRequestedSystemSound
// will not play it too.
int32_t TakeRequestedSystemSound() {
    const int32_t n = g_pendingSystemSound;
    g_pendingSystemSound = -1;
    return n;
}

void SetupVolumeTrackbar(HWND trackbar) {
    // The range equals the input range of VolumeToDsVolume, so the position can be used as a
    // volume directly. A page of 51 crosses it in 255 / 51 = 5 steps.
    SendMessageW(trackbar, TBM_SETRANGEMIN, FALSE, 0);
    SendMessageW(trackbar, TBM_SETRANGEMAX, FALSE, 255);
    SendMessageW(trackbar, TBM_SETPAGESIZE, 0, 51);
    SendMessageW(trackbar, TBM_SETTICFREQ, 43, 0);
}

int ShowSoundFailureNotice(uint32_t verb, const wchar_t* name, int32_t number, const wchar_t* channel, bool withMute) {
    static const wchar_t* const kVerbs[] = {L"--", L"開く事が", L"再生することが", L"unknown"};
    // Verb 1 is opening and 2 is playing; 3 and above share the last entry, which keeps the index
    // inside the table.
    const wchar_t* text = kVerbs[verb < 3 ? verb : 3];
    if (withMute)
        return MsgBox(GetMainWindow(), MB_ICONINFORMATION, kProgramTitle,
                      L"\"%ls\" (%d) を%lsできません。\n「%ls」をミュートにします。", name ? name : L"", number, text,
                      channel ? channel : L"");
    return MsgBox(GetMainWindow(), MB_ICONINFORMATION, kProgramTitle, L"\"%ls\" (%d) を%lsできません。",
                  name ? name : L"", number, text);
}

HRESULT PlaySoundFile(CDuvikAudioPlayer* player, const wchar_t* path, int32_t volume, bool loop) {
    if (!player || !path) FAIL_RETURN(E_INVALIDARG);
    if (!IsSoundOutputRunning()) return S_OK;
    if (player->IsPlaying()) player->Stop(true);
    HRESULT hr = player->OpenFromPath(path, 0);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The volume is used as given, while PlayPackedSeWith scales it by a settings channel.
    player->SetVolume(VolumeToDsVolume(volume));
    if (FAILED(hr = player->Play(loop))) {
        REPORT_HR(hr);
        // hr still holds the playback error after the close, and that is what the caller gets.
        player->Close();
        return hr;
    }
    return S_OK;
}

namespace {
// The number selects pack and entry: 1000 is entry 232 of se0003.bin, as 3 * 256 + 232 = 1000. A
// failure to open or play returns S_FALSE, which SUCCEEDED accepts, so a caller who needs to know
// must compare with S_OK.
HRESULT PlayPackedSeWith(CDuvikAudioPlayer* player, int32_t number, bool loop, int32_t volume, uint32_t copies) {
    if (!player) FAIL_RETURN(E_INVALIDARG);
    if (player->IsPlaying()) player->Stop(true);
    wchar_t path[MAX_PATH];
    HRESULT hr = E_INVALIDARG;  // a path that does not fit
    if (swprintf(path, MAX_PATH, L"%lsse%04d.bin", GetDataFolder(), number / 256) > 0)
        hr = OpenDuvikPackEntryInPlayer(player, path, static_cast<uint32_t>(number % 256), copies);
    if (SUCCEEDED(hr)) {
        // Scales by settings channel 3, in 64 bits so that the product cannot overflow: 128 at a
        // setting of 200 gives 25600 / 255 = 100.
        const int64_t scaled = static_cast<int64_t>(volume) * g_systemInf.GetVolume(3) / 255;
        player->SetVolume(VolumeToDsVolume(static_cast<int32_t>(scaled)));
        hr = player->Play(loop);
    }
    if (FAILED(hr)) {
        REPORT_HR(hr);
        player->Close();
        return S_FALSE;
    }
    return S_OK;
}
}  // namespace

HRESULT PlayPackedSe(CDuvikAudioPlayer* player, int32_t number, bool loop, int32_t volume) {
    return PlayPackedSeWith(player, number, loop, volume, 1);
}

HRESULT StreamPackedSe(CDuvikAudioPlayer* player, int32_t number, bool loop, int32_t volume) {
    return PlayPackedSeWith(player, number, loop, volume, 0);
}

// Returns 0 on success and also when there is no sound output, 1 for a null object or a failed
// open, and 2 when playback does not start.
int PlayOvArchiveEntry(COV* ov, const wchar_t* archivePath, uint32_t n, int32_t volume, bool loop) {
    if (!IsSoundOutputRunning()) return 0;
    if (!ov) return REPORTED(1);
    // The running thread is stopped first, so the loop request and the source do not change under
    // it.
    if (ov->IsThreadRunning()) ov->StopAndWait();
    ov->SetLoopRequest(loop);
    if (FAILED(ov->OpenIndexed(archivePath, OvIndex::EKind::Archive, n))) return REPORTED(1);
    SetWave2VolumeLevel(ov, volume);
    if (FAILED(ov->Play())) {
        ov->Release();
        return REPORTED(2);
    }
    return 0;
}

bool SetWave2VolumeLevel(CWave2* wave, int32_t volume) {
    if (!wave) return REPORTED(false);
    return wave->SetVolume(VolumeToDsVolume(volume)) != 0;
}

int32_t GetWave2VolumeLevel(CWave2* wave) {
    // A null wave or a failed query gives 0, the same as real silence, so callers cannot tell them
    // apart.
    int32_t dsVolume = DSBVOLUME_MIN;
    if (!wave || wave->GetVolume(&dsVolume) != S_OK) return 0;
    return DsVolumeToVolume(dsVolume);
}
