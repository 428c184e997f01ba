// Benchmark: the CPU a still scene costs. Starts the program beside this one (the tests'
// installation folder, with its own saves and log), waits until the logo part has begun, then
// reads the program's process CPU time (GetProcessTimes, every thread of the process: the
// engine, the sound and worker threads and the software rasteriser of the device) over a
// span of several seconds, and prints it as a share of one core. Each run starts the program
// afresh; the spread of the runs is printed. The goal is under 10 % of one core.
// Usage: bench_idle_cpu [runs] [seconds per run]. Needs a display.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/LogReader.h"

namespace {

constexpr wchar_t kWindowClass[] = L"quillmark|tavel|{5E0B7C2A-93D4-4F61-A8B2-1C7E64D09F35}";

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

bool LogHas(const wchar_t* text) {
    SLogFile log;
    if (!ReadLogFile((ProgramFolder() + L"tavel.log").c_str(), log)) return false;
    for (const SLogRecord& record : log.Records)
        if (record.MessageW().find(text) != std::wstring::npos) return true;
    return false;
}

double ProcessCpuMs(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return -1;
    auto ms = [](const FILETIME& t) {
        return (static_cast<double>(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

double WallMs() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

// One run: the share of one core (in %) the program used over the span, or -1.
double MeasureOnce(int seconds) {
    std::wstring exe = ProgramFolder() + L"Velmora.exe";
    std::wstring commandLine = L"\"" + exe + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    SetEnvironmentVariableW(L"VELMORA_TEST_MODAL_REPLY", L"1");
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, ProgramFolder().c_str(),
                        &startup, &info)) {
        std::fprintf(stderr, "cannot start %ls\n", exe.c_str());
        return -1;
    }
    CloseHandle(info.hThread);
    double share = -1;
    HWND window = nullptr;
    for (int waited = 0; waited < 60000 && !window; waited += 100) {
        if (WaitForSingleObject(info.hProcess, 100) != WAIT_TIMEOUT) break;
        HWND found = FindWindowW(kWindowClass, nullptr);
        DWORD pid = 0;
        if (found) GetWindowThreadProcessId(found, &pid);
        if (found && pid == info.dwProcessId && LogHas(L"logo part begins")) window = found;
    }
    if (window) {
        Sleep(1000);  // let the start-up's last loads settle
        const double cpu0 = ProcessCpuMs(info.hProcess), wall0 = WallMs();
        Sleep(static_cast<DWORD>(seconds) * 1000);
        const double cpu1 = ProcessCpuMs(info.hProcess), wall1 = WallMs();
        if (cpu0 >= 0 && cpu1 >= 0) share = (cpu1 - cpu0) * 100.0 / (wall1 - wall0);
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    if (WaitForSingleObject(info.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hProcess);
    return share;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int seconds = argc > 2 ? std::max(2, atoi(argv[2])) : 10;
    std::vector<double> shares;
    for (int i = 0; i < runs; ++i) {
        const double share = MeasureOnce(seconds);
        if (share < 0) {
            std::fprintf(stderr, "run %d failed\n", i + 1);
            return 1;
        }
        std::printf("run %d: %.1f %% of one core over %d s\n", i + 1, share, seconds);
        shares.push_back(share);
    }
    std::sort(shares.begin(), shares.end());
    std::printf("idle CPU of a still scene: median %.1f %%, min %.1f %%, max %.1f %% of one core (goal < 10 %%)\n",
                shares[shares.size() / 2], shares.front(), shares.back());
    return 0;
}
