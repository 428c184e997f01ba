// Starts the built program as a child process, drives its window and reads its log.
#include <gtest/gtest.h>

#include <string>

#include <commctrl.h>

#include "Common/SaveControl/KeyAssignInfo.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/main.h"
#include "common/ProgramDriver.h"
#include "common/ScreenShot.h"
#include "common/TestSupport.h"

namespace {
// Starts the program with the default settings and waits until its logo part has begun:
// its window, or null when it did not get there.
HWND StartToLogoPart(CProgram& program, const SEnvSwitch& boxes) {
    UseTestSettings();
    if (!program.Start({boxes})) return nullptr;
    HWND window = program.WaitForWindow();
    return window && WaitForLogMessage(L"logo part begins") ? window : nullptr;
}
// Starts the program with the default settings, its boxes answered OK and one more switch:
// its window once shown, or null.
HWND StartWithSwitch(CProgram& program, const SEnvSwitch& extra) {
    UseTestSettings();
    return program.Start({kAnswerBoxes, extra}) ? program.WaitForWindow() : nullptr;
}
// Starts the program with the default settings and its boxes answered OK, and waits until the
// title's menu takes input: its window, or null.
HWND StartToTitleInput(CProgram& program) {
    UseTestSettings();
    if (!program.Start({kAnswerBoxes})) return nullptr;
    HWND window = program.WaitForWindow();
    return window && WaitForState(window, L"title input") ? window : nullptr;
}
}  // namespace

TEST(Program, ShowsA1280x720ClientAreaAndShutsDownInOrderOnClose) {
    UseTestSettings();
    CProgram program;
    ASSERT_TRUE(program.Start({kAnswerBoxes}));
    HWND window = program.WaitForWindow();
    ASSERT_NE(window, nullptr);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right - client.left, 1280);
    EXPECT_EQ(client.bottom - client.top, 720);
    wchar_t caption[64] = L"";
    GetWindowTextW(window, caption, 64);
    EXPECT_EQ(std::wstring(caption).rfind(L"Velmora", 0), 0u) << caption;

    ASSERT_TRUE(WaitForLogMessage(L"logo part begins"));  // past the start-up task's hand-over
    // Once the title's menu takes input, a click on the first entry starts a new game: its
    // state files are written and the story plays.
    for (uint32_t file = 122; file <= 125; ++file)
        DeleteFileW((ProgramFolder() + L"SaveData\\tavel" + std::to_wstring(file) + L".bin").c_str());
    ASSERT_TRUE(WaitForState(window, L"title input"));
    EXPECT_TRUE(Click(window, {300, 322}, [] { return FindMessage(ReadLogMessages(), L"adventure part begins") >= 0; }));
    ASSERT_TRUE(WaitForLogMessage(L"adventure : MainStep"));
    EXPECT_TRUE(RequestClose(window));
    EXPECT_EQ(program.WaitForExit(), 0);

    std::vector<std::wstring> log = ReadLogMessages();
    int enter = FindMessage(log, L"main massage loop - enter");
    int start = FindMessage(log, L"Main window destruction - start");
    int complete = FindMessage(log, L"Main window destruction - complete");
    int quit = FindMessage(log, L"Post Quit message");
    int leave = FindMessage(log, L"main massage loop - leave");
    int end = FindMessage(log, L"GameMain leave");
    EXPECT_GE(enter, 0);
    EXPECT_GE(FindMessage(log, L"logo part begins"), 0);
    EXPECT_LT(FindMessage(log, L"logo part begins"), FindMessage(log, L"title part begins"));
    EXPECT_LT(FindMessage(log, L"title part begins"), FindMessage(log, L"adventure part begins"));
    EXPECT_GE(FindMessage(log, L"window skins : 2 skin(s) [Normal, Plain]"), 0);  // the demo's skins
    EXPECT_LT(FindMessage(log, L"adventure part begins"), FindMessage(log, L"adventure : BeginStep"));
    EXPECT_LT(FindMessage(log, L"adventure : BeginStep"), FindMessage(log, L"adventure : MainStep"));
    for (uint32_t file = 122; file <= 125; ++file) {
        const std::wstring state = ProgramFolder() + L"SaveData\\tavel" + std::to_wstring(file) + L".bin";
        EXPECT_NE(GetFileAttributesW(state.c_str()), INVALID_FILE_ATTRIBUTES) << file;
    }
    EXPECT_LT(enter, start);
    EXPECT_LT(start, complete);
    EXPECT_LT(complete, quit);
    EXPECT_LT(quit, leave);
    EXPECT_LT(leave, end);
    EXPECT_EQ(FindMessage(log, L"ExitErrorReprot"), -1);
}

TEST(Program, ShutdownWithSoundsPlayingClosesThemBeforeTheDeviceAndWritesTheSettings) {
    UseTestSettings();
    const std::wstring settings = ProgramFolder() + L"SaveData\\tavelSys.bin";
    CProgram program;
    ASSERT_TRUE(program.Start({kAnswerBoxes, {L"VELMORA_TEST_PLAY_SOUNDS", L"1"}}));
    HWND window = program.WaitForWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForLogMessage(L"test switch : sounds playing"));
    ASSERT_TRUE(WaitForLogMessage(L"logo part begins"));
    // The run has read its settings; the file it leaves is the one written at shutdown.
    ASSERT_TRUE(DeleteFileW(settings.c_str()));
    EXPECT_TRUE(RequestClose(window));
    EXPECT_EQ(program.WaitForExit(), 0);

    const std::vector<std::wstring> log = ReadLogMessages();
    EXPECT_GE(FindMessage(log, L"Wave out devices : num="), 0);
    EXPECT_GE(FindMessage(log, L"サウンドの再生が可能です。"), 0);
    const int playing = FindMessage(log, L"test switch : sounds playing");
    ASSERT_GE(playing, 0);
    EXPECT_NE(log[playing].find(L"bgm=1 se=1 voice=1"), std::wstring::npos) << log[playing];
    EXPECT_GE(FindMessage(log, L"Main window destruction - complete"), 0);
    // Every player and sound object closed its buffer before the device went.
    EXPECT_EQ(FindMessage(log, L"sound buffers still open"), -1);
    EXPECT_EQ(FindMessage(log, L"sound device left open"), -1);
    EXPECT_EQ(FindMessage(log, L"ExitErrorReprot"), -1);
    EXPECT_NE(GetFileAttributesW(settings.c_str()), INVALID_FILE_ATTRIBUTES) << "the settings file is written";
}

TEST(Program, SecondStartExitsAndLeavesTheFirstRunning) {
    UseTestSettings();
    CProgram first;
    ASSERT_TRUE(first.Start({kAnswerBoxes}));
    HWND window = first.WaitForWindow();
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_MINIMIZE);

    CProgram second;
    ASSERT_TRUE(second.Start({kAnswerBoxes}));
    EXPECT_EQ(second.WaitForExit(), 0);
    // The first one was restored and is still the one whose window exists.
    EXPECT_TRUE(WaitUntil([&] { return !IsIconic(window); }));
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(first.WaitForExit(0), -1);
    // The second start did not recreate the log of the first.
    EXPECT_GE(FindMessage(ReadLogMessages(), L"main massage loop - enter"), 0);

    EXPECT_TRUE(RequestClose(window));
    EXPECT_EQ(first.WaitForExit(), 0);
}

TEST(Program, FatalErrorDuringARunShowsTheExitReportAndEnds) {
    UseTestSettings();
    CProgram program;
    ASSERT_TRUE(program.Start({kAnswerBoxes, {L"VELMORA_TEST_FATAL_FRAME", L"5"}}));
    EXPECT_EQ(program.WaitForExit(), 0);
    std::vector<std::wstring> log = ReadLogMessages();
    int recorded = FindMessage(log, L"ExitErrorReprot entry : error=1, type=3, code=0x8007000e");
    int report = FindMessage(log, L"【エラー番号】\nhr8007000e");
    int answered = FindMessage(log, L"test modal dialog : reply=1 id=236");
    int shutdown = FindMessage(log, L"Main window destruction - complete");
    EXPECT_GE(recorded, 0);
    EXPECT_GT(report, recorded);
    EXPECT_GT(answered, report);
    EXPECT_GT(shutdown, answered);
    if (report >= 0) {
        EXPECT_NE(log[report].find(L"エラーが発生しました。"), std::wstring::npos) << log[report];
    }
}

// The window's real input reaches the UI control: a click sent with SendInput onto the test
// switch's hit-area button gives the button's click notice.
TEST(Program, SendInputClickReachesAUiButton) {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"VelmoraTestUiButtonReady");
    HANDLE clicked = CreateEventW(nullptr, TRUE, FALSE, L"VelmoraTestUiButtonClicked");
    ASSERT_NE(ready, nullptr);
    ASSERT_NE(clicked, nullptr);
    UseTestSettings();
    CProgram program;
    ASSERT_TRUE(program.Start({kAnswerBoxes, {L"VELMORA_TEST_UI_BUTTON", L"1"}}));
    HWND window = program.WaitForWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(WaitForSingleObject(ready, kProgramStartTimeoutMs), WAIT_OBJECT_0);
    const bool seen = Click(window, {640, 360}, [&] { return WaitForSingleObject(clicked, 0) == WAIT_OBJECT_0; });
    EXPECT_TRUE(seen);
    EXPECT_TRUE(RequestClose(window));
    EXPECT_EQ(program.WaitForExit(), 0);
    CloseHandle(ready);
    CloseHandle(clicked);
    EXPECT_GE(FindMessage(ReadLogMessages(), L"test switch : ui button 1 clicked"), 0);
}

// Closing the window asks before quitting (the default settings): answered "no" the game runs
// on and a later close asks again; answered "yes" the shutdown sequence runs.
TEST(Program, CloseAsksToQuitNoKeepsRunningYesShutsDown) {
    {
        CProgram program;
        HWND window = StartToLogoPart(program, kCancelBoxes);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(RequestClose(window));
        ASSERT_TRUE(WaitUntil([] { return CountQuitQuestions() >= 1; }));
        EXPECT_GE(FindMessage(ReadLogMessages(), L"quit confirmation opened"), 0);
        // The frames run on: the veil fades away and the next close request is taken, which
        // opens the question once more (a close while the question is still up is passed over,
        // and sent again once the program's record says so).
        EXPECT_TRUE(RequestClose(window));
        EXPECT_TRUE(WaitUntil([] { return CountQuitQuestions() >= 2; }));
        EXPECT_EQ(program.WaitForExit(0), -1);
        EXPECT_TRUE(IsWindow(window));
        EXPECT_EQ(FindMessage(ReadLogMessages(), L"Main window destruction - start"), -1);
    }
    {
        CProgram program;
        HWND window = StartToLogoPart(program, kAnswerBoxes);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(RequestClose(window));
        EXPECT_EQ(program.WaitForExit(), 0);
        const std::vector<std::wstring> log = ReadLogMessages();
        const int asked = FindMessage(log, L"ゲームを終了します。よろしいですか？");
        const int start = FindMessage(log, L"Main window destruction - start");
        EXPECT_GE(asked, 0);
        EXPECT_LT(asked, start);
        EXPECT_LT(start, FindMessage(log, L"Main window destruction - complete"));
        EXPECT_LT(start, FindMessage(log, L"Post Quit message"));
        EXPECT_EQ(CountQuitQuestions(), 1);
        EXPECT_EQ(FindMessage(log, L"ExitErrorReprot"), -1);
    }
}

// Frames are paced by the clock to the frame interval of the settings (16 ms by default),
// whether or not Present waits for the vertical blank (it does not under Xvfb). The count is
// taken over a span of a few seconds: a busy machine may run slower, never faster.
TEST(Program, FramesArePacedToTheSetRateAndStillFramesAreNotDrawn) {
    UseTestSettings();
    CProgram program;
    // The program counts its own frames over a span of 3 s (once its logo stands still, two
    // seconds after its frames began at the earliest) and logs them; the test waits for that line.
    ASSERT_TRUE(program.Start({kAnswerBoxes, {L"VELMORA_TEST_CPU_SPAN", L"3000"}}));
    HWND window = program.WaitForWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForLogMessage(L"test switch : cpu span", 120000));
    const std::vector<std::wstring> log = ReadLogMessages();
    const int at = FindMessage(log, L"test switch : cpu span");
    ASSERT_GE(at, 0);
    const std::wstring& line = log[at];
    EXPECT_TRUE(RequestClose(window));
    EXPECT_EQ(program.WaitForExit(), 0);
    unsigned frames = 0, ms = 0, cpu = 0, dropped = 0;
    ASSERT_EQ(swscanf(line.c_str() + line.find(L"frames="), L"frames=%u ms=%u cpu=%u dropped=%u", &frames, &ms, &cpu,
                      &dropped),
              4)
        << line;
    ASSERT_GE(ms, 3000u);
    const double rate = frames * 1000.0 / ms;
    EXPECT_LE(rate, 66.0) << frames << " frames in " << ms << " ms";
    EXPECT_GT(frames, 0u);  // a busy machine may run far fewer frames: only too many is a fault
    // The span shows a still screen: its repeated frames are not drawn again.
    EXPECT_GT(dropped, frames / 2) << line;
}

// A click skips the logo to the title, and the title's last entry answered "yes" ends the
// program after its fade.
TEST(Program, AClickSkipsTheLogoAndTheTitlesQuitEndsTheProgram) {
    CProgram program;
    // The logo is held, as while a still screen is measured (a span far longer than the test),
    // so it cannot run out by itself however slow the machine: only the click ends it.
    HWND window = StartWithSwitch(program, {L"VELMORA_TEST_CPU_SPAN", L"3600000"});
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForState(window, L"logo input"));
    EXPECT_TRUE(Click(window, {1000, 100}, [] { return FindMessage(ReadLogMessages(), L"title part begins") >= 0; }));
    EXPECT_EQ(FindMessage(ReadLogMessages(), L"test switch : cpu span"), -1);  // still held when it ended
    // Once the title's menu takes input, a click chooses its last entry; the quit question is
    // answered "yes" and the program ends.
    ASSERT_TRUE(WaitForState(window, L"title input"));
    EXPECT_TRUE(Click(window, {300, 580}, [&] { return program.WaitForExit(0) != -1; }));
    EXPECT_EQ(program.WaitForExit(), 0);
    const std::vector<std::wstring> log = ReadLogMessages();
    const int asked = FindMessage(log, L"ゲームを終了します。よろしいですか？");
    const int quit = FindMessage(log, L"title : quit");
    EXPECT_GE(asked, 0);
    EXPECT_GT(quit, asked);
    EXPECT_GT(FindMessage(log, L"Main window destruction - complete"), quit);
    EXPECT_EQ(FindMessage(log, L"adventure part begins"), -1);
    EXPECT_EQ(FindMessage(log, L"ExitErrorReprot"), -1);
}

TEST(Program, TheSettingCommandRunsTheEnvironmentDialogAndItsOkWritesTheSettings) {
    UseTestSettings();
    CProgram program;
    ASSERT_TRUE(program.Start({}, L"setting"));
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = FindProgramDialog(program.Id(), 1307)) != nullptr; }, kProgramStartTimeoutMs));
    HWND tree = GetDlgItem(dialog, 1142);
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 9);
    wchar_t caption[256] = {};
    GetWindowTextW(dialog, caption, 256);
    EXPECT_EQ(std::wstring(caption), L"環境設定 ( Velmora ver. 1.0.0.0 ) - [ サウンド ]");
    // The third top-level node, the text page, is shown last.
    auto next = [&](LPARAM item) { return SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, item); };
    const LPARAM text = next(next(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)));
    ASSERT_NE(text, 0);
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, text);
    ASSERT_TRUE(WaitUntil([&] {
        GetWindowTextW(dialog, caption, 256);
        return std::wstring(caption).find(L"[ テキスト ]") != std::wstring::npos;
    }));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_GE(program.WaitForExit(), 0);
    CSystemInf stored;
    CKeyAssignInfo keys;
    CAnalogKeySettingPack analog;
    ASSERT_EQ(ReadSystemSettingsFile((ProgramFolder() + L"SaveData\\tavelSys.bin").c_str(), &stored, &keys, &analog),
              S_OK);
    EXPECT_EQ(stored.GetLastSettingsPage(), 2);
}

namespace {
// Another program on the same desktop whose window stops taking messages (a benchmark or a test
// busy for minutes): this test program shows a window on a thread of its own, then holds that
// thread until the end.
class CUnresponsiveWindow {
public:
    CUnresponsiveWindow() {
        m_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_shown = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
        if (m_thread) WaitForSingleObject(m_shown, kProgramStartTimeoutMs);
    }
    ~CUnresponsiveWindow() {
        SetEvent(m_release);
        if (m_thread) {
            WaitForSingleObject(m_thread, kProgramExitTimeoutMs);
            CloseHandle(m_thread);
        }
        CloseHandle(m_shown);
        CloseHandle(m_release);
    }
    HWND Window() const { return m_window; }

private:
    static DWORD WINAPI Run(void* self) {
        CUnresponsiveWindow* me = static_cast<CUnresponsiveWindow*>(self);
        me->m_window = CreateWindowExW(0, L"STATIC", L"busy program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320,
                                       240, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        SetEvent(me->m_shown);
        WaitForSingleObject(me->m_release, INFINITE);  // no messages taken from here on
        if (me->m_window) DestroyWindow(me->m_window);
        return 0;
    }
    HANDLE m_release = nullptr;
    HANDLE m_shown = nullptr;
    HANDLE m_thread = nullptr;
    HWND m_window = nullptr;
};
}  // namespace

// The program starts and reaches its title beside another program whose window takes no
// messages: nothing on its way waits for the other windows of the desktop.
TEST(Program, StartsBesideAProgramWhoseWindowTakesNoMessages) {
    CUnresponsiveWindow busy;
    ASSERT_NE(busy.Window(), nullptr);
    ASSERT_TRUE(IsWindowVisible(busy.Window()));
    CProgram program;
    HWND window = StartToLogoPart(program, kAnswerBoxes);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(WaitForLogMessage(L"title part begins"));
    EXPECT_TRUE(RequestClose(window));
    EXPECT_EQ(program.WaitForExit(), 0);
    EXPECT_EQ(FindMessage(ReadLogMessages(), L"ExitErrorReprot"), -1);
}

// The program's record of its input, which the tests' driver resolves every input by: a click
// on its window while another window is active only activates it and is logged as dropped; a
// click once it is active is logged as taken, with its frame; a mark posted after either is
// answered once the click is logged.
TEST(Program, ItsInputRecordTellsADroppedClickFromATakenOne) {
    CProgram program;
    HWND window = StartToLogoPart(program, kAnswerBoxes);
    ASSERT_NE(window, nullptr);
    // Another window of the display, away from the program's, takes the foreground.
    RECT area{};
    ASSERT_TRUE(GetWindowRect(window, &area));
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    const int x = area.left > 200 ? 0 : width - 160, y = area.top > 200 ? 0 : height - 160;
    HWND other = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"another window", WS_POPUP | WS_VISIBLE, x, y, 150, 150,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(other);
    MSG message;
    ASSERT_TRUE(WaitUntil([&] {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        return GetForegroundWindow() == other;
    }));
    ASSERT_NE(SyncWithProgram(window), 0u);  // the program has seen its window lose the focus

    auto clicks = [](size_t from, const wchar_t* what) {
        const std::vector<std::wstring> log = ReadLogMessages();
        int n = 0;
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].rfind(L"test input : frame ", 0) == 0 && log[i].find(what) != std::wstring::npos) ++n;
        return n;
    };
    const size_t before = LogLength();
    MovePointer(window, {640, 360});
    INPUT press[2] = {};
    press[0].type = press[1].type = INPUT_MOUSE;
    press[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    press[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ASSERT_EQ(SendInput(2, press, sizeof(INPUT)), 2u);
    ASSERT_NE(SyncWithProgram(window), 0u);
    EXPECT_EQ(clicks(before, L" dropped key 0x01 (the click that made the window active)"), 1);
    EXPECT_EQ(clicks(before, L" took key 0x01"), 0);

    const size_t active = LogLength();
    ASSERT_TRUE(Click(window, {640, 360}));
    EXPECT_EQ(clicks(active, L" took key 0x01"), 1);
    EXPECT_EQ(clicks(active, L" dropped key 0x01"), 0);
    DestroyWindow(other);
    EXPECT_TRUE(RequestClose(window));
    EXPECT_EQ(program.WaitForExit(), 0);
}

// A record the program makes while a reader holds its log past every try (a test reading the
// log on a busy machine) reaches the log once the reader lets go, also when no further record
// comes: the program then waits for input, and a test waiting for that record would wait on.
TEST(Program, ARecordMadeWhileAReaderHoldsItsLogIsWrittenOnceTheReaderLetsGo) {
    CProgram program;
    CTempFolder shots;
    HWND window = StartWithSwitch(program, {L"VELMORA_TEST_SHOT_DIR", shots.Path()});
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForState(window, L"title input"));
    HANDLE reader = CreateFileW((ProgramFolder() + L"tavel.log").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    const WPARAM mark = GetTickCount() & 0xFFFFFF;
    const bool posted = PostMessageW(window, RegisterWindowMessageW(L"VelmoraTestInputMark"), mark, 0) != FALSE;
    // The shot is written at the end of the frame that answers the mark or of a later one: the
    // answer's record has met the held log at every try by then.
    SShot shot;
    const bool shotTaken = posted && TakeShot(window, shots.Path(), 1, &shot);
    CloseHandle(reader);
    ASSERT_TRUE(shotTaken);
    const std::wstring answer = L"test input : mark " + std::to_wstring(mark) + L" answered in frame ";
    EXPECT_TRUE(WaitForLogMessage(answer.c_str()));
    EXPECT_TRUE(WaitForLogMessage(L"test switch : shot 1 written"));
    EXPECT_TRUE(RequestClose(window));
    EXPECT_EQ(program.WaitForExit(), 0);
}

// The stall report of the test runs: frames that stand still (here the main thread is held by
// the test) have the program log where its main thread stands, once, and where its other
// threads stand; the program goes on after it.
TEST(Program, FramesThatStandStillAreToldOfWithWhereTheMainThreadStands) {
    CProgram program;
    HWND window = StartWithSwitch(program, {L"VELMORA_TEST_STALL_REPORT", L"3000"});
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForState(window, L"title input"));
    const size_t before = LogLength();
    auto stalls = [before] {
        const std::vector<std::wstring> log = ReadLogMessages();
        std::vector<std::wstring> found;
        for (size_t i = before; i < log.size(); ++i)
            if (log[i].rfind(L"test stall : ", 0) == 0) found.push_back(log[i]);
        return found;
    };
    HANDLE main = OpenThread(THREAD_SUSPEND_RESUME, FALSE, program.MainThreadId());
    ASSERT_NE(main, nullptr);
    ASSERT_NE(SuspendThread(main), static_cast<DWORD>(-1));
    // The record is written while the main thread is held, unless it was held inside the log
    // (or the heap): then it comes once the thread goes on.
    WaitUntil([&] { return !stalls().empty(); }, kWaitMs);
    ResumeThread(main);
    CloseHandle(main);
    ASSERT_TRUE(WaitUntil([&] { return !stalls().empty(); }));
    ASSERT_NE(SyncWithProgram(window), 0u);  // frames again
    const std::vector<std::wstring> found = stalls();
    std::vector<std::wstring> heads;
    for (const std::wstring& record : found)
        if (record.rfind(L"test stall : no progress for ", 0) == 0) heads.push_back(record);
    ASSERT_EQ(heads.size(), 1u);
    const std::wstring& report = heads[0];
    unsigned long long ms = 0;
    ASSERT_EQ(swscanf(report.c_str(), L"test stall : no progress for %llu ms;", &ms), 1) << report.c_str();
    EXPECT_GE(ms, 3000u);
    const std::wstring thread = L"; thread " + std::to_wstring(program.MainThreadId()) + L" at ";
    EXPECT_NE(report.find(thread), std::wstring::npos) << report.c_str();
    EXPECT_NE(report.find(L"Velmora.exe+0x"), std::wstring::npos) << report.c_str();
    EXPECT_NE(report.find(L"(ready flags 0xf, active "), std::wstring::npos) << report.c_str();
    EXPECT_TRUE(RequestClose(window));
    EXPECT_EQ(program.WaitForExit(), 0);
    // Then the program's other threads, one record each, our own among them (the worker,
    // waiting for a job): all written once the program has ended, since its end waits for the
    // watch to finish its report.
    const std::wstring besides = L"test stall : beside it, thread ";
    size_t others = 0;
    bool oursToo = false;
    for (const std::wstring& record : stalls()) {
        if (record.rfind(besides, 0) != 0) continue;
        ++others;
        EXPECT_EQ(record.find(besides + std::to_wstring(program.MainThreadId()) + L" "), std::wstring::npos);
        oursToo |= record.find(L"Velmora.exe+0x") != std::wstring::npos;
    }
    EXPECT_GE(others, 2u);
    EXPECT_TRUE(oursToo);
}

// A test that fails while the program runs on has it list its tasks: each with the step its
// next frame runs, in the program, and its subtree indented below it.
TEST(Program, ListsItsTasksWithTheirStepsWhenAsked) {
    CProgram program;
    HWND window = StartToTitleInput(program);
    ASSERT_NE(window, nullptr);
    const std::vector<std::wstring> tasks = ListProgramTasks(window);
    ASSERT_GE(tasks.size(), 4u);
    EXPECT_EQ(tasks.front().rfind(L"test tasks : list ", 0), 0u) << tasks.front().c_str();
    EXPECT_NE(tasks.back().find(L" ends"), std::wstring::npos) << tasks.back().c_str();
    size_t roots = 0, children = 0;
    for (size_t i = 1; i + 1 < tasks.size(); ++i) {
        const std::wstring& task = tasks[i];
        EXPECT_NE(task.find(L" step Velmora.exe+0x"), std::wstring::npos) << task.c_str();
        (task.rfind(L"test tasks : \"", 0) == 0 ? roots : children) += 1;
    }
    EXPECT_GE(roots, 1u);
    EXPECT_GE(children, 1u);
    EXPECT_TRUE(RequestClose(window));
    EXPECT_EQ(program.WaitForExit(), 0);
}

// A fault that no handler takes ends the program, which first writes it to its log with the
// calls it was inside (here a thread the test starts in the program at an address that holds
// no code).
TEST(Program, AFaultNoHandlerTakesIsLoggedBeforeTheProgramEnds) {
    CProgram program;
    HWND window = StartToTitleInput(program);
    ASSERT_NE(window, nullptr);
    program.ExpectFaults();
    DWORD id = 0;
    HANDLE thread = CreateRemoteThread(program.Process(), nullptr, 0,
                                       reinterpret_cast<LPTHREAD_START_ROUTINE>(static_cast<uintptr_t>(16)), nullptr,
                                       0, &id);
    ASSERT_NE(thread, nullptr);
    CloseHandle(thread);
    // After the program's own last word the fault goes on to Wine's debugger, which writes the
    // program's registers, calls, modules and threads before it ends the program: about five
    // seconds on an idle machine, over a minute on a busy one.
    const long code = program.WaitForExit(300000);
    EXPECT_NE(code, -1) << "the program went on after the fault";
    EXPECT_NE(code, 0);
    const std::vector<std::wstring> log = ReadLogMessages();
    const std::wstring fault = L"first-chance fault: access violation (0xC0000005) executing 0x10 at 0x10 (thread " +
                               std::to_wstring(id) + L")";
    const std::wstring end = L"the program ends: a fault no handler took, thread " + std::to_wstring(id) +
                             L" at 0x10, called from kernel32.dll+0x";
    const int first = FindMessage(log, fault.c_str());
    const int last = FindMessage(log, end.c_str());
    EXPECT_GE(first, 0) << testing::PrintToString(log.empty() ? std::wstring() : log.back());
    EXPECT_GT(last, first) << testing::PrintToString(log.empty() ? std::wstring() : log.back());
}
