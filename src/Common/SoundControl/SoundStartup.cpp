/*
 * Starts and ends sound output, and describes the four sound kinds to a manager. InitSound looks
 * for wave-out devices, then opens the DirectSound device, the primary buffer and the looping
 * silence; a failure before the silence goes through AnnounceSilentRun and the program carries on
 * mute. ShutdownSound closes things in the reverse order. The second half holds callbacks: for
 * each kind, one answers volume and mute questions from g_systemInf and one opens the pack entry
 * for an index. kSoundKinds ties them together for the two register functions.
 */
#include "Common/SoundControl/SoundControl.h"

#include <cwchar>

#include "Common/MainWindow.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/VoicePlaybackFade.h"
#include "Common/main.h"
#include "Lib/app/Report.h"
#include "Lib/dx/DS2.h"
#include "Lib/dx/DsBaseBufferList.h"
#include "Lib/user/DuvikAudio/DuvikAudio.h"

namespace {
bool g_soundOutput = false;
IDirectSoundBuffer* g_primaryBuffer = nullptr;
// Not null at any time, because the setter turns null into the system function; InitSound
// therefore calls it without a check.
WaveOutCountFn g_waveOutCounter = waveOutGetNumDevs;

// Why sound does not play.
enum : uint32_t {
    SOUND_OFF_NO_CODEC = 0,
    SOUND_OFF_NO_DEVICE = 1,
    SOUND_OFF_NO_PRIMARY = 2,
    SOUND_OFF_NO_WAVE_OUT = 3,
};
// Indexed by the SOUND_OFF values, so both lists must keep the same order: SOUND_OFF_NO_DEVICE,
// which is 1, picks the second text.
const wchar_t* const kSoundOffReasons[] = {
    L"オーディオ圧縮（ADPCM コーデック）がインストールされていない",
    L"DirectSound の初期化に失敗しました",
    L"ＤＳプライマリーの作成に失敗しました",
    L"ＷＡＶＥデバイスがありません",
};

// Clearing the pointer makes a repeated call harmless, and lets AnnounceSilentRun call this even
// when no buffer was created.
void ReleasePrimaryBuffer() {
    if (g_primaryBuffer) g_primaryBuffer->Release();
    g_primaryBuffer = nullptr;
}

// Releases the primary buffer before the device it belongs to, then logs the reason and shows it
// to the user. The result is true so that InitSound can return it directly.
bool AnnounceSilentRun(HWND mainWindow, uint32_t reason) {
    g_soundOutput = false;
    ReleasePrimaryBuffer();
    ReleaseDsDevice();
    const wchar_t* text = kSoundOffReasons[reason];
    LogReport(SRC_LOC, REPORT_ERROR, L"下記の理由により音の再生を行いません。\n%ls", text);
    MsgBox(mainWindow, MB_ICONINFORMATION, kProgramTitle, L"下記の理由により音の再生を行いません。\n%ls。", text);
    return true;
}

// A failure here is only logged. The output flag is already set and stays set, so other sounds can
// still play without the silence.
void StartSilence() {
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%lssilent.bin", GetDataFolder());
    // A static buffer is exempt from the registry's play switch.
    HRESULT hr = g_SilencePlayer.OpenFromPath(path, 1);
    if (FAILED(hr)) {
        REPORT_HR(hr);
        LogReport(SRC_LOC, REPORT_INFO, L"無音ファイルを開くことが出来ませんでした。\n");
        return;
    }
    hr = g_SilencePlayer.Play(true);
    if (FAILED(hr)) {
        REPORT_HR(hr);
        LogReport(SRC_LOC, REPORT_INFO, L"無音ファイルを再生できませんでした。\n");
    }
}
}  // namespace

WaveOutCountFn SetWaveOutDeviceCounter(WaveOutCountFn counter) {
    const WaveOutCountFn previous = g_waveOutCounter;
    g_waveOutCounter = counter ? counter : waveOutGetNumDevs;
    return previous;
}

bool InitSound(HWND mainWindow) {
    // A second start-up begins from a closed device.
    if (g_soundOutput) ShutdownSound();
    const UINT devices = g_waveOutCounter();
    LogReport(SRC_LOC, REPORT_INFO, L"Wave out devices : num=%u", devices);
    if (devices < 1) {
        REPORT_ERR();
        return AnnounceSilentRun(mainWindow, SOUND_OFF_NO_WAVE_OUT);
    }
    if (!CreateDsDevice(mainWindow)) {
        REPORT_ERR();
        return AnnounceSilentRun(mainWindow, SOUND_OFF_NO_DEVICE);
    }
    // Emptied before the first buffer of this run is created, so that old entries cannot enter the
    // count ShutdownSound checks.
    g_DsBaseBufferList.Clear();
    if (!CreateDsSoundBuffer(&g_primaryBuffer, 0, nullptr, DSBCAPS_PRIMARYBUFFER)) {
        REPORT_ERR();
        return AnnounceSilentRun(mainWindow, SOUND_OFF_NO_PRIMARY);
    }
    SetPrimaryBufferFormat(g_primaryBuffer);
    // Set once the device and primary buffer both exist, and before the silence, whose failure
    // does not count against the output.
    g_soundOutput = true;
    StartSilence();
    LogReport(SRC_LOC, REPORT_INFO, L"サウンドの再生が可能です。");
    return true;
}

void ShutdownSound() {
    // The silence player has a buffer of its own, so it is closed before open buffers are counted.
    if (g_SilencePlayer.IsPlaying()) g_SilencePlayer.Stop(true);
    g_SilencePlayer.Close();
    ReleasePrimaryBuffer();
    // Every player closes its buffer before the device goes; while one is still open here the
    // device is left open, or its release would destroy the buffer under the player.
    if (g_DsBaseBufferList.GetCount() != 0)
        LogReport(SRC_LOC, REPORT_ERROR, L"sound buffers still open at shutdown : %u", g_DsBaseBufferList.GetCount());
    g_DsBaseBufferList.Clear();
    ReleaseDsDevice();
    g_soundOutput = false;
}

bool IsSoundOutputRunning() { return g_soundOutput; }
bool IsSilencePlaying() { return g_SilencePlayer.IsPlaying(); }

// ---- Kinds and banks ----------------------------------------------------------------------

namespace {
using AdvSound::CSndManager;

// Operation 0 answers the kind's volume, 1 whether it is switched off, 2 switches it off
// (argument nonzero) or on.
int32_t KindState(uint32_t operation, int32_t volume, bool (CSystemInf::*isEnabled)() const,
                  void (CSystemInf::*setEnabled)(bool), int32_t argument) {
    // The member pointers let all kinds share this switch while each names its own setting. The
    // volume is worked out by the caller and used by the first case only.
    switch (operation) {
    case AdvSound::kKindOpVolume: return volume;
    // The settings store "enabled" while the operations speak of "muted", so both directions are
    // inverted: setting muted with argument 1 calls the setter with false.
    case AdvSound::kKindOpIsMuted: return (g_systemInf.*isEnabled)() ? 0 : 1;
    case AdvSound::kKindOpSetMuted: (g_systemInf.*setEnabled)(argument == 0); return 0;
    default: return REPORTED(0);
    }
}

int32_t BgmKindState(uint32_t operation, int32_t argument) {
    // Ducking is worked out only when the volume is asked for; the other operations pass a 0 that
    // KindState does not read.
    const int32_t volume = operation == AdvSound::kKindOpVolume ? ApplyBgmDucking(g_systemInf.GetVolume(0)) : 0;
    return KindState(operation, volume, &CSystemInf::IsBgmEnabled, &CSystemInf::SetBgmEnabled, argument);
}

int32_t SeKindState(uint32_t operation, int32_t argument) {
    return KindState(operation, g_systemInf.GetVolume(1), &CSystemInf::IsSoundEffectEnabled,
                     &CSystemInf::SetSoundEffectEnabled, argument);
}

// The argument of the volume is the character: its own voice volume and switch apply.
int32_t VoiceKindState(uint32_t operation, int32_t argument) {
    int32_t volume = 0;
    // The argument is a character only for this operation. For the mute operation it is the on or
    // off value, so it must not be used to look up a character then.
    if (operation == AdvSound::kKindOpVolume) {
        const uint32_t character = static_cast<uint32_t>(argument);
        // A character that is switched off gets volume 0, although the kind itself does not report
        // muted. Otherwise the two volumes are scaled together, rounding down: 200 and 128 give
        // 25600 / 255 = 100.
        if (g_systemInf.IsCharacterVoiceEnabled(character))
            volume = g_systemInf.GetVolume(2) * g_systemInf.GetCharacterVoiceVolume(character) / 255;
    }
    return KindState(operation, volume, &CSystemInf::IsVoiceEnabled, &CSystemInf::SetVoiceEnabled, argument);
}

// Uses the same volume and switch as ordinary voices, so muting either kind mutes both. No
// character volume is applied.
int32_t CgVoiceKindState(uint32_t operation, int32_t argument) {
    return KindState(operation, g_systemInf.GetVolume(2), &CSystemInf::IsVoiceEnabled, &CSystemInf::SetVoiceEnabled,
                     argument);
}

// Opens entry of the pack at path in the player. The description names the pack and, as
// given, the entry or the pack's number. A failure is the open's own code.
HRESULT OpenBankEntry(const wchar_t* path, uint32_t entry, uint32_t shown, CDuvikAudioPlayer* player,
                      wchar_t* description) {
    if (!player) FAIL_RETURN(E_INVALIDARG);
    // Filled in before the open, so the text names the pack even when opening fails. A null
    // description is allowed.
    if (description) {
        swprintf(description, AdvSound::kSndDescriptionChars, L"%ls(%u)", path, shown);
    }
    const HRESULT hr = OpenDuvikPackEntryInPlayer(player, path, entry, 0);
    if (FAILED(hr)) return REPORT_HR(hr);
    return hr;
}

constexpr uint32_t kPathChars = MAX_PATH + 1;

// False when the path does not fit.
bool FormatPath(wchar_t (&path)[kPathChars], const wchar_t* format, const wchar_t* folder, uint32_t number) {
    // swprintf returns a negative number when the text does not fit, and the range check catches
    // it. Formats with no place for a number get 0, which is ignored as a surplus argument.
    const int n = swprintf(path, kPathChars, format, folder, number);
    return n > 0 && n < static_cast<int>(kPathChars);
}

// All music sits in one pack, so the index is the entry itself.
HRESULT OpenBgmFile(uint32_t index, CDuvikAudioPlayer* player, wchar_t* description) {
    wchar_t path[kPathChars];
    if (!FormatPath(path, L"%lsbgm0000.bin", GetDataFolder(), 0)) FAIL_RETURN(E_INVALIDARG);
    return OpenBankEntry(path, index, index, player, description);
}

HRESULT OpenSeFile(uint32_t index, CDuvikAudioPlayer* player, wchar_t* description) {
    wchar_t path[kPathChars];
    // The low eight bits are the entry and the rest the pack, 256 entries to each: index 515 is 2
    // * 256 + 3 and opens entry 3 of se0002.bin.
    if (!FormatPath(path, L"%lsse%04u.bin", GetDataFolder(), index >> 8)) FAIL_RETURN(E_INVALIDARG);
    return OpenBankEntry(path, index & 0xFF, index >> 8, player, description);
}

HRESULT OpenVoiceFile(uint32_t index, CDuvikAudioPlayer* player, wchar_t* description) {
    wchar_t path[kPathChars];
    // Voice packs hold 512 entries, so the split is at nine bits: index 1030 is 2 * 512 + 6 and
    // opens entry 6 of v0002. They come from the voice folder, and their names have no extension.
    if (!FormatPath(path, L"%lsv%04u", GetVoiceFolder(), index >> 9)) FAIL_RETURN(E_INVALIDARG);
    return OpenBankEntry(path, index & 0x1FF, index >> 9, player, description);
}

HRESULT OpenCgVoiceFile(uint32_t index, CDuvikAudioPlayer* player, wchar_t* description) {
    wchar_t path[kPathChars];
    if (!FormatPath(path, L"%lscgv.bin", GetDataFolder(), 0)) FAIL_RETURN(E_INVALIDARG);
    return OpenBankEntry(path, index, index, player, description);
}

struct SSoundKind {
    const wchar_t* Name;
    AdvSound::SndKindStateFn State;
    AdvSound::SndBankOpenFn Open;
};
// The position in the table is the kind id and also the bank number, so a row must stand at the
// place of its SOUND_KIND_ID value.
const SSoundKind kSoundKinds[SOUND_KIND_ID_COUNT] = {
    {L"BGM", BgmKindState, OpenBgmFile},
    {L"SE", SeKindState, OpenSeFile},
    {L"Voice", VoiceKindState, OpenVoiceFile},
    {L"CgVoice", CgVoiceKindState, OpenCgVoiceFile},
};
}  // namespace

// Stops at the first kind the manager refuses; those before it have already been registered.
bool RegisterSoundKinds(AdvSound::CSndManager* manager) {
    if (!manager) return REPORTED(false);
    for (uint32_t kind = 0; kind < SOUND_KIND_ID_COUNT; ++kind)
        if (!manager->RegisterKind(kind, kSoundKinds[kind].Name, kSoundKinds[kind].State)) return REPORTED(false);
    return true;
}

// Banks use the same numbers as kinds because the top byte of an object id, filled with the kind,
// is also read as the bank.
bool RegisterSoundBanks(AdvSound::CSndManager* manager) {
    if (!manager) return REPORTED(false);
    for (uint32_t bank = 0; bank < SOUND_KIND_ID_COUNT; ++bank)
        if (!manager->RegisterBank(bank, kSoundKinds[bank].Name, kSoundKinds[bank].Open)) return REPORTED(false);
    return true;
}
