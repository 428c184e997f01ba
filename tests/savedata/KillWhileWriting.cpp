/*
 * Restarts the running test executable as a child that runs one selected test, and kills it at a
 * different moment each round. The parent passes the folder and the counter's name through
 * environment variables, which the child reads back with the two getters. Both processes map the
 * same named LONG: the child stores its completed writes there, and the parent polls it to time
 * the kill. The caller's callback then checks what the dead child left on disk.
 */
#include "savedata/KillWhileWriting.h"

#include <gtest/gtest.h>

namespace {

constexpr wchar_t kFolderVariable[] = L"VELMORA_KILL_CHILD_FOLDER";
constexpr wchar_t kCounterVariable[] = L"VELMORA_KILL_CHILD_COUNTER";

// Completed writes of the child, in memory shared between the two processes.
class CSharedCounter {
public:
    // Whichever process comes first creates the mapping and the other opens it by name. If either
    // step fails, Value() stays null.
    explicit CSharedCounter(const std::wstring& name) {
        m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG), name.c_str());
        if (m_mapping)
            m_value = static_cast<volatile LONG*>(MapViewOfFile(m_mapping, FILE_MAP_WRITE, 0, 0, sizeof(LONG)));
    }
    ~CSharedCounter() {
        if (m_value) UnmapViewOfFile(const_cast<LONG*>(m_value));
        if (m_mapping) CloseHandle(m_mapping);
    }
    volatile LONG* Value() const { return m_value; }

private:
    HANDLE m_mapping = nullptr;
    volatile LONG* m_value = nullptr;
};

// Starts the child with its output going nowhere; false when it could not be started.
bool StartChild(const wchar_t* childTest, const std::wstring& folder, const std::wstring& counterName,
                PROCESS_INFORMATION* info) {
    wchar_t exe[MAX_PATH];
    if (GetModuleFileNameW(nullptr, exe, MAX_PATH) == 0) return false;
    // The child gets a copy of this process's environment, so both variables must be set before
    // CreateProcessW.
    SetEnvironmentVariableW(kFolderVariable, folder.c_str());
    SetEnvironmentVariableW(kCounterVariable, counterName.c_str());
    // CreateProcessW may modify the command line, so it needs a writable string.
    std::wstring commandLine = L"\"" + std::wstring(exe) + L"\" --gtest_filter=" + childTest;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
    const bool started =
        CreateProcessW(exe, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, info) != FALSE;
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    // Cleared again so that the parent's own run of the child test still sees that it is not a
    // child.
    SetEnvironmentVariableW(kFolderVariable, nullptr);
    SetEnvironmentVariableW(kCounterVariable, nullptr);
    // The process handle stays open in info, and the caller must close it.
    if (started) CloseHandle(info->hThread);
    return started;
}

}  // namespace

bool GetKillChildFolder(std::wstring* folder) {
    wchar_t buffer[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(kFolderVariable, buffer, MAX_PATH)) return false;
    *folder = buffer;
    return true;
}

volatile LONG* GetKillChildCounter() {
    static CSharedCounter* counter = nullptr;
    if (!counter) {
        wchar_t name[MAX_PATH] = {};
        if (!GetEnvironmentVariableW(kCounterVariable, name, MAX_PATH)) return nullptr;
        counter = new CSharedCounter(name);  // lives until the child is killed
    }
    return counter->Value();
}

void KillWhileWriting(const wchar_t* childTest, const std::wstring& folder, int kills,
                      const std::function<void(int, LONG)>& afterKill) {
    // The process id keeps test programs running at the same time off each other's counter.
    const std::wstring counterName = L"Local\\VelmoraKillChild" + std::to_wstring(GetCurrentProcessId());
    CSharedCounter counter(counterName);
    ASSERT_NE(counter.Value(), nullptr);
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    for (int kill = 0; kill < kills; ++kill) {
        *counter.Value() = 0;
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(StartChild(childTest, folder, counterName, &info));
        // Wait (generously) for a few completed writes, then kill at a point that moves on by a
        // fraction of a write each round.
        const LONG target = 1 + kill % 3;
        // Also stops when the child exits, so an early failure does not use up the whole wait.
        WaitUntil([&] {
            return *counter.Value() >= target || WaitForSingleObject(info.hProcess, 0) != WAIT_TIMEOUT;
        });
        const bool running = WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT;
        LARGE_INTEGER start{}, now{};
        QueryPerformanceCounter(&start);
        // In counter ticks: at 10 MHz, round 5 waits for 3 writes, then spins 7500 ticks.
        const LONGLONG offset = frequency.QuadPart * (kill * 150) / 1000000;  // kill x 150 us
        do QueryPerformanceCounter(&now);
        while (now.QuadPart - start.QuadPart < offset);
        TerminateProcess(info.hProcess, 99);
        // TerminateProcess only starts the termination; the child's file handles are closed once
        // the process has ended.
        const DWORD ended = WaitForSingleObject(info.hProcess, kWaitMs);
        CloseHandle(info.hProcess);
        ASSERT_EQ(ended, WAIT_OBJECT_0) << "the killed child did not end";
        ASSERT_TRUE(running) << "the child ended before it was killed";
        // The child counts after a write returns, so the file may already be one write ahead.
        const LONG completed = *counter.Value();
        ASSERT_GE(completed, target) << kill;
        afterKill(kill, completed);
        // A fatal assertion inside afterKill returns only from the callback, so the loop must stop
        // itself.
        if (testing::Test::HasFatalFailure()) return;
    }
}
