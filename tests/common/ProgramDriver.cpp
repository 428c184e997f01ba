#include "common/ProgramDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/SaveControl/SystemInf.h"
#include "Lib/user/SkipText.h"
#include "Common/main.h"
#include "Lib/app/Report.h"
#include "common/LogReader.h"
#include "common/TestSupport.h"

namespace {
constexpr wchar_t kWindowClass[] = L"quillmark|tavel|{5E0B7C2A-93D4-4F61-A8B2-1C7E64D09F35}";
// The frame in which the program took the last input the driver sent (0 in a new run).
uint32_t g_lastInputFrame = 0;
}  // namespace

const SEnvSwitch kAnswerBoxes{L"VELMORA_TEST_MODAL_REPLY", L"1"};
const SEnvSwitch kCancelBoxes{L"VELMORA_TEST_MODAL_REPLY", L"2"};

bool CProgram::Start(std::initializer_list<SEnvSwitch> env, const wchar_t* argument) {
    // Every run logs its input and its states: the driver's input is resolved by that record.
    SetEnvironmentVariableW(L"VELMORA_TEST_INPUT_LOG", L"1");
    SetEnvironmentVariableW(L"VELMORA_TEST_STALL_REPORT", std::to_wstring(kStallReportMs).c_str());
    g_lastInputFrame = 0;
    for (const auto& [name, value] : env) SetEnvironmentVariableW(name, value.c_str());
    std::wstring exe = ProgramFolder() + L"Velmora.exe";
    std::wstring commandLine = L"\"" + exe + L"\"";
    if (argument) commandLine += std::wstring(L" ") + argument;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // Starting a process has failed at times right after another one ended (the system still
    // tearing the last one down): a failed start is tried again for a while, each failure
    // printed with its code.
    const bool ok = WaitUntil(
        [&] {
            if (CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                               ProgramFolder().c_str(), &startup, &m_info))
                return true;
            std::fprintf(stderr, "starting %ls failed (error %lu)\n", exe.c_str(), GetLastError());
            return false;
        },
        kProgramStartTimeoutMs, 500);
    for (const auto& pair : env) SetEnvironmentVariableW(pair.first, nullptr);
    SetEnvironmentVariableW(L"VELMORA_TEST_INPUT_LOG", nullptr);
    SetEnvironmentVariableW(L"VELMORA_TEST_STALL_REPORT", nullptr);
    if (ok) CloseHandle(m_info.hThread);
    return ok;
}

CProgram::~CProgram() {
    if (!m_info.hProcess) return;
    if (WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT) {
        // A test that failed while the program still ran may have waited for a step that never
        // came although the frames ran on: where each task stands tells which.
        HWND window = FindWindowW(kWindowClass, nullptr);
        DWORD pid = 0;
        if (window) GetWindowThreadProcessId(window, &pid);
        if (testing::Test::HasFailure() && pid == m_info.dwProcessId) {
            const std::vector<std::wstring> tasks = ListProgramTasks(window);
            if (tasks.empty()) std::fprintf(stderr, "program: no frame listed its tasks\n");
            for (const std::wstring& task : tasks) std::fprintf(stderr, "program: %ls\n", task.c_str());
        }
        TerminateProcess(m_info.hProcess, 99);
        WaitForSingleObject(m_info.hProcess, 10000);
    } else if (!m_exitTaken) {
        // Ended while the test still had it in hand (a lost display, a crash past the fault
        // watch's records): its log may just stop, so the reader of a failure learns it here.
        DWORD code = 0;
        GetExitCodeProcess(m_info.hProcess, &code);
        std::fprintf(stderr, "program: it had ended by itself, with code %lu (0x%08lx)\n", code, code);
    }
    CheckFaults();
    CloseHandle(m_info.hProcess);
}

void CProgram::CheckFaults() {
    if (m_faultsChecked) return;
    m_faultsChecked = true;
    // The program logs every fault it met, swallowed ones too, at the error level, and what ended
    // it when a fault or an exception did.
    for (const std::wstring& failure : ReadLogFailures())
        if (failure.find(L" first-chance fault") != std::wstring::npos ||
            failure.find(L" the program ends: ") != std::wstring::npos)
            ADD_FAILURE() << "the program met a fault: " << testing::PrintToString(failure);
    // Where the program's main thread stood while its frames stood still, for a failure's reader.
    for (const std::wstring& message : ReadLogMessages())
        if (message.rfind(L"test stall : ", 0) == 0) std::fprintf(stderr, "program: %ls\n", message.c_str());
}

HWND CProgram::WaitForWindow() {
    HWND shown = nullptr;
    WaitUntil(
        [&] {
            HWND window = FindWindowW(kWindowClass, nullptr);
            DWORD pid = 0;
            if (window) GetWindowThreadProcessId(window, &pid);
            if (window && pid == m_info.dwProcessId && IsWindowVisible(window)) shown = window;
            return shown || WaitForSingleObject(m_info.hProcess, 0) != WAIT_TIMEOUT;
        },
        kProgramStartTimeoutMs, 100);
    return shown;
}

long CProgram::WaitForExit(DWORD timeout) {
    if (WaitForSingleObject(m_info.hProcess, timeout) != WAIT_OBJECT_0) return -1;
    m_exitTaken = true;
    CheckFaults();
    DWORD code = 0;
    GetExitCodeProcess(m_info.hProcess, &code);
    return static_cast<long>(code);
}

std::vector<std::wstring> ListProgramTasks(HWND window, DWORD timeoutMs) {
    static const UINT message = RegisterWindowMessageW(L"VelmoraTestTaskList");
    static WPARAM lists = 0;
    const WPARAM list = ++lists;
    const std::wstring head = L"test tasks : list " + std::to_wstring(list) + L" in frame ";
    const std::wstring end = L"test tasks : list " + std::to_wstring(list) + L" ends";
    std::vector<std::wstring> tasks;
    if (!PostMessageW(window, message, list, 0)) return tasks;
    std::vector<std::wstring> log;
    int first = -1, last = -1;
    WaitUntil(
        [&] {
            log = ReadLogMessages();
            first = FindMessage(log, head.c_str());
            last = first >= 0 ? FindMessage(log, end.c_str(), first) : -1;
            return last >= 0;
        },
        timeoutMs, 20);
    if (last < 0) return tasks;
    for (int i = first; i <= last; ++i)
        if (log[i].rfind(L"test tasks : ", 0) == 0) tasks.push_back(log[i]);
    return tasks;
}

std::vector<std::wstring> ReadLogMessages() {
    SLogFile log;
    std::vector<std::wstring> messages;
    if (!ReadLogFile((ProgramFolder() + L"tavel.log").c_str(), log)) return messages;
    for (const SLogRecord& record : log.Records) messages.push_back(record.MessageW());
    return messages;
}

std::vector<std::wstring> ReadLogFailures() {
    SLogFile log;
    std::vector<std::wstring> failures;
    if (!ReadLogFile((ProgramFolder() + L"tavel.log").c_str(), log)) return failures;
    for (const SLogRecord& record : log.Records) {
        if (((record.FlagWord >> 16) & 0xFFFF) != REPORT_ERROR) continue;
        const std::wstring message = record.MessageW();
        // the scenario cache's trace ("...を追加" and "...を再利用"), a debug line at the error level
        if (message.find(L"シナリオファイルのキャッシュを") != std::wstring::npos) continue;
        failures.push_back(record.SourceFileW() + L":" + std::to_wstring(record.Line) + L" " + message);
    }
    return failures;
}

int FindMessage(const std::vector<std::wstring>& messages, const wchar_t* text, int from) {
    for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < messages.size(); ++i)
        if (messages[i].find(text) != std::wstring::npos) return static_cast<int>(i);
    return -1;
}

int CountMessages(const std::vector<std::wstring>& messages, const wchar_t* text) {
    int count = 0;
    for (const std::wstring& message : messages)
        if (message.find(text) != std::wstring::npos) ++count;
    return count;
}

size_t LogLength() {
    size_t length = 0;
    WaitUntil([&] { return (length = ReadLogMessages().size()) != 0; });
    return length;
}

int CountQuitQuestions() {
    int count = 0;
    for (const std::wstring& message : ReadLogMessages())
        if (message.find(L"test modal box") != std::wstring::npos &&
            message.find(L"ゲームを終了します。よろしいですか？") != std::wstring::npos)
            ++count;
    return count;
}

bool WaitForLogMessage(const wchar_t* text, DWORD timeoutMs) {
    return WaitUntil([text] { return FindMessage(ReadLogMessages(), text) >= 0; }, timeoutMs);
}

std::wstring TestSaveFolder() { return ProgramFolder() + L"SaveData\\"; }

std::wstring SaveFilePath(uint32_t index) {
    wchar_t name[32];
    swprintf(name, 32, L"tavel%03u.bin", index);
    return TestSaveFolder() + name;
}

void UseTestSettings(bool keepGlobalSave) {
    const std::wstring folder = TestSaveFolder();
    CreateDirectoryW(folder.c_str(), nullptr);
    if (!keepGlobalSave) DeleteFileW(SaveFilePath(0).c_str());
    SetFoldersForTest(nullptr, nullptr, folder.c_str());
    ResetSystemSettings();
    g_systemInf.SetPauseWhenInactive(false);
    // A player who has chosen the screen before: the start-up dialog stays closed, so that a
    // run whose questions are answered "cancel" is not ended by it.
    g_systemInf.SetShowBootDialog(false);
    ASSERT_EQ(SaveSystemFile(), S_OK);
}

namespace {
// The global variables of the test data, and the game's block: what the program writes and
// reads in its global save.
template <class F>
HRESULT WithTestGlobalObjects(F use) {
    ReleaseGlobalVariables();
    HRESULT hr = InitGlobalVariables(4);
    const wchar_t* const names[] = {L"rv", L"nDebugMode", L"flgCleared", L"bStaffRolePassed"};
    for (int32_t i = 0; SUCCEEDED(hr) && i < 4; ++i) hr = AddGlobalVariableName(names[i], i);
    CGlobalSaveData game;
    if (SUCCEEDED(hr)) hr = game.Initialize();
    if (SUCCEEDED(hr)) hr = use(&game);
    ReleaseGlobalVariables();
    return hr;
}
}  // namespace

void WriteTestGlobalSave(const std::function<void()>& change) {
    const std::wstring folder = TestSaveFolder();
    CreateDirectoryW(folder.c_str(), nullptr);
    SetFoldersForTest(nullptr, nullptr, folder.c_str());
    const HRESULT hr = WithTestGlobalObjects([&](CGlobalSaveData* game) {
        ResetGlobalSave();
        g_ReadTextFlags[0].Clear();
        g_ReadTextFlags[1].Clear();
        change();
        return WriteGlobalSaveFile(SaveFilePath(0).c_str(), GetGlobalSaveRecord(), &g_ReadTextFlags[0],
                                   &g_ReadTextFlags[1], GetGlobalVariables(), game);
    });
    EXPECT_EQ(hr, S_OK) << "the global save was not written";
}

bool ReadTestGlobalSave() {
    return SUCCEEDED(WithTestGlobalObjects([](CGlobalSaveData* game) {
        return ReadGlobalSaveFile(SaveFilePath(0).c_str(), GetGlobalSaveRecord(), &g_ReadTextFlags[0],
                                  &g_ReadTextFlags[1], GetGlobalVariables(), game);
    }));
}

void RemoveLocalSaves() {
    for (uint32_t index = 1; index < 1000; ++index) DeleteFileW(SaveFilePath(index).c_str());
}

HWND FindProgramDialog(DWORD processId, int controlId) {
    struct SFind {
        DWORD Process;
        int Control;
        HWND Found;
    } find = {processId, controlId, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* f = reinterpret_cast<SFind*>(param);
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            if (pid != f->Process || !IsWindowVisible(window) || !GetDlgItem(window, f->Control)) return TRUE;
            f->Found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.Found;
}

void BringToFront(HWND window) {
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(window);
}

namespace {
void SendMouse(DWORD flags, LONG x, LONG y) {
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = x;
    input.mi.dy = y;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof(input));
}

void SendKey(WORD key, DWORD flags) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = flags;
    SendInput(1, &input, sizeof(input));
}

// The absolute position SendInput takes for a point of the client area.
POINT AbsolutePosition(HWND window, POINT point) {
    ClientToScreen(window, &point);
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    return {static_cast<LONG>((point.x * 65535LL) / (width - 1)), static_cast<LONG>((point.y * 65535LL) / (height - 1))};
}

// How many times an input the program never took (or dropped) is sent before the driver gives
// up: each time the window was raised and the program had answered a mark.
constexpr int kInputTries = 10;

UINT MarkMessage() {
    static const UINT message = RegisterWindowMessageW(L"VelmoraTestInputMark");
    return message;
}

// The marks of this test program, numbered on from a start of their own: a mark's answer is
// never one to another run's mark.
WPARAM g_lastMark = GetTickCount() & 0xFFFFFF;
// The number after `key` in a record ("... frame 12 ..."), or 0.
uint32_t NumberAfter(const std::wstring& record, const wchar_t* key) {
    const size_t at = record.find(key);
    return at == std::wstring::npos ? 0 : static_cast<uint32_t>(wcstoul(record.c_str() + at + wcslen(key), nullptr, 10));
}

// Posts a mark and waits for its answer: the answer's index in the log (which is read into
// *log) and its frame, or -1.
int MarkAndWait(HWND window, std::vector<std::wstring>* log, uint32_t* frame) {
    const WPARAM mark = ++g_lastMark;
    if (!PostMessageW(window, MarkMessage(), mark, 0)) return -1;
    const std::wstring answer = L"test input : mark " + std::to_wstring(mark) + L" answered in frame ";
    int at = -1;
    WaitUntil(
        [&] {
            *log = ReadLogMessages();
            at = FindMessage(*log, answer.c_str());
            return at >= 0;
        },
        kInputEffectMs, 20);
    if (at >= 0 && frame) *frame = NumberAfter((*log)[at], L"answered in frame ");
    return at;
}

// Raises the window, waits until it is the foreground window and until the program has run a
// frame since: the activation is behind it, and a click is not the one that activates it.
bool ReadyForInput(HWND window) {
    if (GetForegroundWindow() != window) {
        BringToFront(window);
        WaitUntil([&] { return GetForegroundWindow() == window; }, kWaitMs);
    }
    return SyncWithProgram(window) != 0;
}

enum class EFate { Taken, Dropped, NeverTaken, NoAnswer };

// Sends an input with send(), then resolves it by the program's record: the press of the key
// taken in a frame before the mark's answer, dropped, or not there at all.
template <class FSend>
EFate SendAndResolve(HWND window, BYTE key, FSend send) {
    const size_t from = LogLength();
    send();
    std::vector<std::wstring> log;
    const int answered = MarkAndWait(window, &log, nullptr);
    if (answered < 0) return EFate::NoAnswer;
    wchar_t took[32], dropped[32];
    swprintf(took, 32, L" took key 0x%02x", key);
    swprintf(dropped, 32, L" dropped key 0x%02x", key);
    EFate fate = EFate::NeverTaken;
    for (size_t i = from; i < static_cast<size_t>(answered); ++i) {
        if (log[i].rfind(L"test input : frame ", 0) != 0) continue;
        if (log[i].find(took) != std::wstring::npos) {
            g_lastInputFrame = NumberAfter(log[i], L"test input : frame ");
            return EFate::Taken;
        }
        if (log[i].find(dropped) != std::wstring::npos) fate = EFate::Dropped;
    }
    return fate;
}

// Sends the input until the program takes it; each try is sent once the window is ready and
// only after the record showed the last try never taken or dropped.
template <class FSend>
bool SendUntilTaken(HWND window, BYTE key, const char* what, FSend send) {
    for (int attempt = 0; attempt < kInputTries; ++attempt) {
        if (!ReadyForInput(window)) break;
        const EFate fate = send();
        if (fate == EFate::Taken) return true;
        if (fate == EFate::NoAnswer) break;
        std::fprintf(stderr, "%s 0x%02x %s: sent again\n", what, key,
                     fate == EFate::Dropped ? "dropped by the program" : "never reached the program");
    }
    ADD_FAILURE() << what << " 0x" << std::hex << static_cast<int>(key) << " was not taken by the program";
    return false;
}
}  // namespace

void MovePointer(HWND window, POINT point) {
    const POINT at = AbsolutePosition(window, point);
    SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, at.x, at.y);
    SendMouse(MOUSEEVENTF_MOVE, 1, 0);
    SendMouse(MOUSEEVENTF_MOVE, -1, 0);
}

uint32_t SyncWithProgram(HWND window) {
    std::vector<std::wstring> log;
    uint32_t frame = 0;
    return MarkAndWait(window, &log, &frame) >= 0 ? frame : 0;
}

bool StateHolds(const std::vector<std::wstring>& log, const wchar_t* name, size_t end) {
    const std::wstring on = L"test state : " + std::wstring(name) + L" on (";
    const std::wstring off = L"test state : " + std::wstring(name) + L" off (";
    for (size_t i = std::min(end, log.size()); i-- > 0;) {
        if (log[i].rfind(on, 0) == 0) return true;
        if (log[i].rfind(off, 0) == 0) return false;
    }
    return false;
}

bool WaitForState(HWND window, const wchar_t* name, DWORD timeoutMs) {
    // The states a frame logs come at its end, the answer to a mark at the next frame's start:
    // the records before an answer in frame n tell the states of frame n - 1. That frame must
    // come after the one that took the last input (which may have ended the state after it
    // was noted).
    const bool held = WaitUntil(
        [&] {
            std::vector<std::wstring> log;
            uint32_t frame = 0;
            const int answered = MarkAndWait(window, &log, &frame);
            return answered >= 0 && frame >= g_lastInputFrame + 2 && StateHolds(log, name, answered);
        },
        timeoutMs, 0);
    if (!held) ADD_FAILURE() << "the program's state " << testing::PrintToString(std::wstring(name)) << " did not come";
    return held;
}

bool Click(HWND window, POINT point) {
    return SendUntilTaken(window, VK_LBUTTON, "click", [&] {
        // The pointer is over the point for a frame before the press: what hovers there knows it.
        MovePointer(window, point);
        if (!SyncWithProgram(window)) return EFate::NoAnswer;
        return SendAndResolve(window, VK_LBUTTON, [] {
            SendMouse(MOUSEEVENTF_LEFTDOWN, 0, 0);
            Sleep(50);
            SendMouse(MOUSEEVENTF_LEFTUP, 0, 0);
        });
    });
}

bool PressKey(HWND window, WORD key) {
    return SendUntilTaken(window, static_cast<BYTE>(key), "key", [&] {
        // Held a moment, and let go before the key would repeat.
        return SendAndResolve(window, static_cast<BYTE>(key), [key] {
            SendKey(key, 0);
            Sleep(100);
            SendKey(key, KEYEVENTF_KEYUP);
        });
    });
}

bool HoldKey(HWND window, WORD key) {
    return SendUntilTaken(window, static_cast<BYTE>(key), "held key", [&] {
        const EFate fate = SendAndResolve(window, static_cast<BYTE>(key), [key] { SendKey(key, 0); });
        if (fate != EFate::Taken) SendKey(key, KEYEVENTF_KEYUP);  // let go before the next try
        return fate;
    });
}

void ReleaseKey(WORD key) { SendKey(key, KEYEVENTF_KEYUP); }

bool RequestClose(HWND window) {
    for (int attempt = 0; attempt < kInputTries; ++attempt) {
        const size_t from = LogLength();
        if (!PostMessageW(window, WM_CLOSE, 0, 0)) return false;
        bool passedOver = false;
        const bool taken = WaitUntil(
            [&] {
                const std::vector<std::wstring> log = ReadLogMessages();
                for (size_t i = from; i < log.size(); ++i) {
                    if (log[i] == L"test input : close taken") return true;
                    if (log[i] == L"test input : close passed over") passedOver = true;
                }
                return passedOver;
            },
            kInputEffectMs, 20);
        if (!taken) break;
        if (!passedOver) return true;
        // Passed over while a quit question was open: sent again once it has closed.
        if (!WaitUntil([&] { return !StateHolds(ReadLogMessages(), L"quit question"); }, kInputEffectMs)) break;
    }
    ADD_FAILURE() << "the program did not take the close request";
    return false;
}
