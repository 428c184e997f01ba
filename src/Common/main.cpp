// Engine main: prepares the process, runs the start-up sequence, then drives the program
// with a message loop that runs one frame of the whole engine whenever no message waits.
#include "Common/main.h"
#include "Common/DirectGraphics/FrameRecorder.h"

#include <mmsystem.h>

#include <atomic>
#include <clocale>
#include <locale>

#include "Common/AdvObject/ScreenObjectServices.h"
#include "Common/DebugControl/DebugNotice.h"
#include "Common/ErrorReport.h"
#include "Common/Initial.h"
#include "Lib/app/InputPlus.h"
#include "Lib/dx/360controller.h"
#include "Lib/user/PadVibration.h"
#include "Common/MainWindow.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SaveWriter.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SystemOption/SettingListProp.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/SoundControl/VoicePlaybackFade.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TestSwitches.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/Utilitys/WinUtil.h"
#include "Game/GameMain.h"
#include "Lib/app/FaultWatch.h"
#include "Lib/app/LogFile.h"
#include "Lib/app/StallWatch.h"
#include "Lib/app/ThreadWorker.h"

uint32_t g_readyFlags = 0;
bool g_activeFlag = false;
bool g_focusGained = false;
bool g_keepRunning = false;
uint32_t g_frameIntervalOverride = 0;

namespace {
// Static initialisation runs on the thread that starts the process; start-up records it again.
std::atomic<DWORD> g_mainThreadId{GetCurrentThreadId()};
uint32_t g_captionFrameRate = 0;
int32_t g_antiScreenSaverCountdown = 0;
bool g_cursorMoveFinished = false;

uint32_t SystemTime() { return timeGetTime(); }
TimeSourceFn g_timeSource = SystemTime;

constexpr uint32_t kFrameIntervals[4] = {66, 33, 16, 1};
constexpr uint32_t kMinimumSleep = 4;
constexpr uint32_t kAntiScreenSaverInterval = 1000;
constexpr WORD kAntiScreenSaverKey = 0xE8;

// Sets the C and C++ locales to Japanese. The C++ library of this build may know only the
// "C" locale by name; the C run time's setting is what wide conversions follow.
void SetJapaneseLocale() {
    setlocale(LC_ALL, "jpn");
    _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    try {
        std::locale::global(std::locale("jpn"));
    } catch (const std::exception&) {
        LogReport(SRC_LOC, REPORT_INFO | REPORT_NO_LOG, L"std::locale(\"jpn\") unavailable");
    }
}

// Keeps the screen saver away while a controller is used: a harmless key press at most
// once a second, and at every newly pressed game key.
void PreventScreenSaver(uint32_t rawElapsed) {
    g_antiScreenSaverCountdown -= static_cast<int32_t>(rawElapsed);
    HWND window = GetMainWindow();
    bool anyKey = (g_InputPlus.KeysHeld | g_InputPlus.KeysTriggered) != 0;
    if (window && GetForegroundWindow() == window && anyKey &&
        (g_antiScreenSaverCountdown <= 0 || g_InputPlus.KeysTriggered != 0)) {
        g_antiScreenSaverCountdown = kAntiScreenSaverInterval;
        INPUT inputs[2] = {};
        DWORD now = timeGetTime();
        for (int i = 0; i < 2; ++i) {
            inputs[i].type = INPUT_KEYBOARD;
            inputs[i].ki.wVk = kAntiScreenSaverKey;
            inputs[i].ki.time = now;
        }
        inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(2, inputs, sizeof(INPUT));
    } else if (g_antiScreenSaverCountdown < 0) {
        g_antiScreenSaverCountdown = 0;
    }
}
}  // namespace

void SetFrameTimeSource(TimeSourceFn source) { g_timeSource = source ? source : SystemTime; }

void CFrameTimer::UpdateFrameTime() {
    uint32_t now = g_timeSource();
    if (FirstCall) {
        FirstCall = 0;
        PreviousUpdate = now;
        EndTime = now;
    }
    Raw = EndTime - PreviousUpdate;
    Clamped = Raw < kMaxElapsed ? Raw : kMaxElapsed;
    if (SkipOnce) {
        SkipOnce = 0;
        Clamped = 0;
    }
    if (Raw != 0) {
        TotalRaw += Raw;
        TotalClamped += Clamped;
        PreviousUpdate = now;
    }
}

void CFpsCounter::Update() { UpdateAt(g_timeSource()); }

void CFpsCounter::UpdateAt(uint32_t now) {
    ++FrameCount;
    LastFrameTime = now;
    if (now - SampleStart >= 1000) {
        FramesPerSecond = (FrameCount - CountAtSample) * 1000 / (now - SampleStart);
        SampleStart = now;
        CountAtSample = FrameCount;
    }
}

bool IsMainThread() { return GetCurrentThreadId() == g_mainThreadId.load(); }
void RecordMainThread() { g_mainThreadId = GetCurrentThreadId(); }

STaskFrameInput GetTaskFrameInput() {
    return STaskFrameInput{&g_InputPlus, GetWheelNotchRecord(), g_FrameTimer.Clamped, IsCursorMoving()};
}

void SkipFrameTimeOnce() { g_FrameTimer.SkipOnce = 1; }
bool TakeFrameTimeSkip() {
    bool pending = g_FrameTimer.SkipOnce != 0;
    g_FrameTimer.SkipOnce = 0;
    return pending;
}

namespace {
bool g_unthrottledFrame = false;
}
void RequestUnthrottledFrame() { g_unthrottledFrame = true; }
bool TakeUnthrottledFrameRequest() {
    bool pending = g_unthrottledFrame;
    g_unthrottledFrame = false;
    return pending;
}

uint32_t GetFrameSleepTime(uint32_t elapsed, uint32_t intervalIndex, uint32_t overrideMs, bool skipMode,
                           bool fastForward, bool skipOnce) {
    uint32_t interval = intervalIndex < 4 ? kFrameIntervals[intervalIndex] : 1;
    if (overrideMs != 0) interval = overrideMs;
    if (elapsed < interval && !skipMode && !fastForward && !skipOnce) {
        uint32_t rest = interval - elapsed;
        return rest > kMinimumSleep ? rest : kMinimumSleep;
    }
    return kMinimumSleep;
}

uint32_t MsSinceProcessStart() {
    FILETIME created, exited, kernel, user, now;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    GetSystemTimeAsFileTime(&now);
    auto ticks = [](const FILETIME& t) {
        return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;  // 100 ns
    };
    const uint64_t start = ticks(created), at = ticks(now);
    if (at <= start) return 0;
    const uint64_t ms = (at - start) / 10000;
    return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
}

void NoteFramePresented() {
    static bool s_noted = false;
    if (s_noted) return;
    s_noted = true;
    LogReport(SRC_LOC, REPORT_INFO, L"start-up: first frame presented %u ms after the process started",
              MsSinceProcessStart());
}

// Pause of a frame that found the device still lost.
constexpr uint32_t kLostDeviceRetryMs = 100;

namespace {
// The device records the frame's draw calls from its start; every way out of the frame
// ends the recording (a frame left early is run, not dropped).
class CFrameRecording {
public:
    explicit CFrameRecording(IFrameRecorder* recorder) : m_recorder(recorder) {
        if (m_recorder) m_recorder->BeginFrame();
    }
    ~CFrameRecording() { End(false); }
    CFrameRecording(const CFrameRecording&) = delete;
    CFrameRecording& operator=(const CFrameRecording&) = delete;
    // True when the frame was drawn, false when it repeated the shown one and was dropped.
    bool End(bool allowDrop) {
        IFrameRecorder* recorder = m_recorder;
        m_recorder = nullptr;
        return !recorder || recorder->EndFrame(allowDrop);
    }

private:
    IFrameRecorder* m_recorder;
};
}  // namespace

bool RunFrame() {
    // 1. A lost device is restored before anything else; while it stays lost the frame is skipped.
    g_Graphics.CheckDeviceLost();
    if (IsGraphicsLost()) {
        HRESULT hr = g_Graphics.RestoreLostDevice(true);
        if (FAILED(hr)) {
            ExitErrorReport(SRC_LOC, 1, 3, static_cast<uint32_t>(hr));
            return false;
        }
        if (IsGraphicsLost()) {
            Sleep(kLostDeviceRetryMs);  // a device that stays lost must not make the loop spin
            return true;
        }
        g_Graphics.ClearResetDone();
        if (IsSettingDialogOpen()) ShowWindow(GetSettingDialogWindow(), SW_SHOW);
        g_FrameTimer.SkipOnce = 1;
    }
    CFrameRecording recording(FrameRecorderOf(g_Graphics.GetDevice()));
    g_FrameTimer.UpdateFrameTime();
    const uint32_t raw = g_FrameTimer.Raw;
    const uint32_t ms = g_FrameTimer.Clamped;

    g_cursorMoveFinished = UpdateCursorMove(raw);
    if (IsAdventurePartRunning()) AddPlayTime(raw);
    g_ThreadWorker.Tick(raw);
    FinishWrittenSaves();  // the table and a failure's box of the saves written since the last frame
    if (!g_Graphics.GetDevice()) return false;

    g_360Controller.Update(ms, g_focusGained);
    POINT cursor{};
    GetCursorPos(&cursor);
    ScreenToClient(GetMainWindow(), &cursor);
    g_InputPlus.SetMousePosition((static_cast<uint32_t>(cursor.y) & 0xFFFF) << 16 |
                                  (static_cast<uint32_t>(cursor.x) & 0xFFFF));
    bool foreground = g_activeFlag && GetForegroundWindow() == GetMainWindow();
    g_InputPlus.Update(foreground, g_focusGained, ms, IsControllerTypeInUse(1), !g_systemInf.IsSliderInputAccepted());
    if (IsControllerTypeInUse(2)) {
        if (g_focusGained) g_360Controller.ResetState();
        MapPadToInput(&g_InputPlus, &g_360Controller, &g_360KeyMap);
    }
    TestSwitchRecordInput();
    PreventScreenSaver(raw);
    UpdateVoicePlaybackFade(ms);

    if (!g_pTaskController || !g_pTaskController->RunFrame()) return false;
    TestSwitchEndFrame();
    if (TestSwitchFatalFrame()) return false;
    TestSwitchUiButton();
    TestSwitchCpuSpan();

    PlayRequestedSystemSound();
    DrawDebugNotice();
    // A frame that repeats the one shown is dropped: the window keeps showing it.
    const bool moviePresenting = IsMoviePresenting();
    const bool drawn = recording.End(!moviePresenting && !IsTestShotPending());
    if (drawn && !moviePresenting) {
        TestSwitchTakeShot();
        if (FAILED(g_Graphics.Present(nullptr, nullptr, nullptr, nullptr)))
            g_Graphics.CheckDeviceLost();
        else
            NoteFramePresented();
    }
    g_FpsCounter.Update();
    if (g_FpsCounter.FramesPerSecond != g_captionFrameRate) {
        UpdateCaption();
        g_captionFrameRate = g_FpsCounter.FramesPerSecond;
    }

    uint32_t elapsed = g_timeSource() - g_FrameTimer.PreviousUpdate;
    Sleep(GetFrameSleepTime(elapsed, g_systemInf.GetFrameRateIndex(), g_frameIntervalOverride, g_SkipMode,
                            (g_InputPlus.KeysHeld & GAMEKEY_FAST_FORWARD) != 0,
                            g_FrameTimer.SkipOnce != 0 || TakeUnthrottledFrameRequest()));

    g_PadVibManager.Update(ms, g_systemInf.GetVibrationStrength() / 100.0f,
                           g_systemInf.GetHighFrequencyVibrationStrength() / 100.0f,
                           g_systemInf.GetLowFrequencyVibrationStrength() / 100.0f);
    AdvanceWheelTimer(ms);
    g_InputPlus.EndFrame();
    g_FrameTimer.EndTime = g_timeSource();
    g_focusGained = false;
    return true;
}

int EngineMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int showCommand) {
    if (!g_pGame) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return -1;
    }
    // Faults the system swallows (inside window procedures and callbacks) still reach the log.
    StartFaultWatch();
    SetJapaneseLocale();
    CoInitialize(nullptr);
    InstallTestSwitches();

    WPARAM quitCode = 0;
    g_readyFlags = 0;
    if (RunStartup(instance, commandLine, showCommand)) {
        g_pTaskController->GetRootTask()->Step = InitialBeginStep;
        g_readyFlags |= READY_STARTED | READY_NO_SWITCH;
        LogReport(SRC_LOC, REPORT_INFO, L"main massage loop - enter");
        const DWORD loopStart = timeGetTime();
        timeBeginPeriod(1);
        MSG message{};
        for (;;) {
            if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) break;
                if (TestSwitchMessage(message)) continue;
                HandleLoopMessage(&message, GetMainWindow(), GetAcceleratorTable());
                continue;
            }
            LogRecordedFaults();
            WriteLogBacklog();
            HWND window = GetMainWindow();
            bool paused = !g_activeFlag && g_systemInf.IsPauseWhenInactive() && !g_keepRunning;
            if (paused || (g_readyFlags & READY_ALL) != READY_ALL || (window && IsIconic(window))) {
                WaitMessage();
            } else if (!RunFrame()) {
                ShowExitErrorReport(window);
                PostMessageW(window, WM_APP_DESTROY_WINDOW, 0, 0);
            }
        }
        quitCode = message.wParam;
        StopStallWatch();  // the frames have ended: what follows is no stall
        LogReport(SRC_LOC, REPORT_INFO, L"Recept Quit message");
        timeEndPeriod(1);
        LogReport(SRC_LOC, REPORT_INFO, L"main massage loop - leave (frames=%u ms=%u)", g_FpsCounter.FrameCount,
                  static_cast<unsigned>(timeGetTime() - loopStart));
    }
    ShowExitErrorReport(GetMainWindow());
    CoUninitialize();
    LogRecordedFaults();
    LogReport(SRC_LOC, REPORT_INFO, L"GameMain leave");
    ShutdownLogger();
    return static_cast<int>(quitCode);
}
