#include "Common/SoundControl/SoundControl.h"

#include <cwchar>

#include "Common/MainWindow.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/main.h"
#include "Lib/app/Report.h"
#include "Lib/dx/DS2.h"
#include "Lib/dx/DsBaseBufferList.h"
#include "Lib/user/DuvikAudio/DuvikAudio.h"

namespace {
bool g_soundOutput = false;
IDirectSoundBuffer* g_primaryBuffer = nullptr;
// Plays one file of silence for as long as the program runs.
CDuvikAudioPlayer g_silencePlayer;
WaveOutCountFn g_waveOutCounter = waveOutGetNumDevs;

// Why sound does not play.
enum : uint32_t {
    SOUND_OFF_NO_CODEC = 0,
    SOUND_OFF_NO_DEVICE = 1,
    SOUND_OFF_NO_PRIMARY = 2,
    SOUND_OFF_NO_WAVE_OUT = 3,
};
const wchar_t* const kSoundOffReasons[] = {
    L"オーディオ圧縮（ADPCM コーデック）がインストールされていない",
    L"DirectSound の初期化に失敗しました",
    L"ＤＳプライマリーの作成に失敗しました",
    L"ＷＡＶＥデバイスがありません",
};

void ReleasePrimaryBuffer() {
    if (g_primaryBuffer) g_primaryBuffer->Release();
    g_primaryBuffer = nullptr;
}

bool AnnounceSilentRun(HWND mainWindow, uint32_t reason) {
    g_soundOutput = false;
    ReleasePrimaryBuffer();
    ReleaseDsDevice();
    const wchar_t* text = kSoundOffReasons[reason];
    LogReport(SRC_LOC, REPORT_ERROR, L"下記の理由により音の再生を行いません。\n%ls", text);
    MsgBox(mainWindow, MB_ICONINFORMATION, kProgramTitle, L"下記の理由により音の再生を行いません。\n%ls。", text);
    return true;
}

void StartSilence() {
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%lssilent.bin", GetDataFolder());
    // A static buffer is exempt from the registry's play switch.
    HRESULT hr = g_silencePlayer.OpenFromPath(path, 1);
    if (FAILED(hr)) {
        REPORT_HR(hr);
        LogReport(SRC_LOC, REPORT_INFO, L"無音ファイルを開くことが出来ませんでした。\n");
        return;
    }
    hr = g_silencePlayer.Play(true);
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
    g_DsBaseBufferList.Clear();
    if (!CreateDsSoundBuffer(&g_primaryBuffer, 0, nullptr, DSBCAPS_PRIMARYBUFFER)) {
        REPORT_ERR();
        return AnnounceSilentRun(mainWindow, SOUND_OFF_NO_PRIMARY);
    }
    SetPrimaryBufferFormat(g_primaryBuffer);
    g_soundOutput = true;
    StartSilence();
    LogReport(SRC_LOC, REPORT_INFO, L"サウンドの再生が可能です。");
    return true;
}

void ShutdownSound() {
    if (g_silencePlayer.IsPlaying()) g_silencePlayer.Stop(true);
    g_silencePlayer.Close();
    ReleasePrimaryBuffer();
    // Every player closes its buffer before the device goes; one still open here would be
    // released on a device that no longer exists.
    if (g_DsBaseBufferList.GetCount() != 0)
        LogReport(SRC_LOC, REPORT_ERROR, L"sound buffers still open at shutdown : %u", g_DsBaseBufferList.GetCount());
    g_DsBaseBufferList.Clear();
    ReleaseDsDevice();
    g_soundOutput = false;
}

bool IsSoundOutputRunning() { return g_soundOutput; }
bool IsSilencePlaying() { return g_silencePlayer.IsPlaying(); }

