#include "common/ProgramDriver.h"

#include <gtest/gtest.h>

#include <cstdio>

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
}  // namespace

const SEnvSwitch kAnswerBoxes{L"VELMORA_TEST_MODAL_REPLY", L"1"};
const SEnvSwitch kCancelBoxes{L"VELMORA_TEST_MODAL_REPLY", L"2"};

bool CProgram::Start(std::initializer_list<SEnvSwitch> env, const wchar_t* argument) {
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
    if (ok) CloseHandle(m_info.hThread);
    return ok;
}

CProgram::~CProgram() {
    if (!m_info.hProcess) return;
    if (WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(m_info.hProcess, 99);
        WaitForSingleObject(m_info.hProcess, 10000);
    }
    CheckFaults();
    CloseHandle(m_info.hProcess);
}

void CProgram::CheckFaults() {
    if (m_faultsChecked) return;
    m_faultsChecked = true;
    // The program logs every fault it met, swallowed ones too, at the error level.
    for (const std::wstring& failure : ReadLogFailures())
        if (failure.find(L"first-chance fault") != std::wstring::npos)
            ADD_FAILURE() << "the program met a fault: " << testing::PrintToString(failure);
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
    CheckFaults();
    DWORD code = 0;
    GetExitCodeProcess(m_info.hProcess, &code);
    return static_cast<long>(code);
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

// The absolute position SendInput takes for a point of the client area.
POINT AbsolutePosition(HWND window, POINT point) {
    ClientToScreen(window, &point);
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    return {static_cast<LONG>((point.x * 65535LL) / (width - 1)), static_cast<LONG>((point.y * 65535LL) / (height - 1))};
}

// How long a try waits for the effect of its click or key before it tries again. A second
// input acts again where the first was taken (a line passed twice, a screen left), so the wait
// leaves a busy machine's program time to take the first: its frames may come a second apart.
constexpr DWORD kInputEffectMs = 5000;

bool Holds(bool (*done)(void*), void* context, DWORD ms) {
    return WaitUntil([&] { return done(context); }, ms);
}
}  // namespace

void MovePointer(HWND window, POINT point) {
    const POINT at = AbsolutePosition(window, point);
    SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, at.x, at.y);
    SendMouse(MOUSEEVENTF_MOVE, 1, 0);
    SendMouse(MOUSEEVENTF_MOVE, -1, 0);
}

void ClickOnce(HWND window, POINT point) {
    BringToFront(window);
    MovePointer(window, point);
    // A button left down (a click that was done before its release) is let go first, so
    // that this press is a new one.
    SendMouse(MOUSEEVENTF_LEFTUP, 0, 0);
    Sleep(100);
    SendMouse(MOUSEEVENTF_LEFTDOWN, 0, 0);
    Sleep(200);  // held for a few frames: the program reads the buttons once a frame
    SendMouse(MOUSEEVENTF_LEFTUP, 0, 0);
}

bool ClickUntil(HWND window, POINT point, bool (*done)(void*), void* context, int tries) {
    // Each try moves onto the point, presses and lets go a few frames later. The button is let
    // go even when the press was enough: held on, the next screen would take it for a press of
    // its own (a line passed, a button pressed) wherever the pointer goes next.
    for (int attempt = 0; attempt < tries; ++attempt) {
        // The last try's effect may have come after its wait: the window is then left where it
        // is (raised again, it would come over a window the click opened).
        if (done(context)) return true;
        BringToFront(window);
        MovePointer(window, point);
        if (Holds(done, context, 200)) return true;
        SendMouse(MOUSEEVENTF_LEFTDOWN, 0, 0);
        const bool pressed = Holds(done, context, 200);
        SendMouse(MOUSEEVENTF_LEFTUP, 0, 0);
        if (pressed || Holds(done, context, kInputEffectMs)) return true;
    }
    return done(context);
}

void SendKey(WORD key, DWORD flags) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = flags;
    SendInput(1, &input, sizeof(input));
}

void PressKeyOnce(HWND window, WORD key) {
    // The key is held for a few frames (the program reads the keyboard's state once a frame),
    // and let go before the key would repeat.
    BringToFront(window);
    SendKey(key, 0);
    Sleep(100);
    SendKey(key, KEYEVENTF_KEYUP);
}

bool PressKeyUntil(HWND window, WORD key, bool (*done)(void*), void* context, int tries) {
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (done(context)) return true;  // the last try's effect came after its wait
        PressKeyOnce(window, key);
        if (Holds(done, context, kInputEffectMs)) return true;
    }
    return done(context);
}
