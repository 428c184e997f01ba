// Benchmark: the CPU a still scene costs. Starts the program beside this one (the tests'
// installation folder, with its own saves and log) with the test switch that, two seconds
// after its frames began, takes its own process CPU time (every thread of the process: the
// engine, sound and worker threads and the device's software rasteriser; another process's
// times are not available under Wine) and frame count over a span, and writes them to its
// log, with the count of frames that repeated the shown one and were not drawn. The span
// shows the logo part's still screen. Each run starts the program afresh; the
// spread of the runs is printed. The goal is under 10 % of one core.
// Usage: bench_idle_cpu [runs] [seconds per run]. Needs a display.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/LogReader.h"

#include <cwchar>

namespace {

constexpr wchar_t kWindowClass[] = L"quillmark|tavel|{5E0B7C2A-93D4-4F61-A8B2-1C7E64D09F35}";

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// The message of the first log record containing text, or an empty string.
std::wstring FindLogMessage(const wchar_t* text) {
    SLogFile log;
    if (!ReadLogFile((ProgramFolder() + L"tavel.log").c_str(), log)) return {};
    for (const SLogRecord& record : log.Records)
        if (record.MessageW().find(text) != std::wstring::npos) return record.MessageW();
    return {};
}

// One run: the share of one core (in %) the program used over the span, or -1.
double MeasureOnce(int seconds, unsigned* framesOut, unsigned* droppedOut) {
    std::wstring exe = ProgramFolder() + L"Velmora.exe";
    std::wstring commandLine = L"\"" + exe + L"\"";
    DeleteFileW((ProgramFolder() + L"tavel.log").c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    SetEnvironmentVariableW(L"VELMORA_TEST_MODAL_REPLY", L"1");
    SetEnvironmentVariableW(L"VELMORA_TEST_CPU_SPAN", std::to_wstring(seconds * 1000).c_str());
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, ProgramFolder().c_str(),
                        &startup, &info)) {
        std::fprintf(stderr, "cannot start %ls\n", exe.c_str());
        return -1;
    }
    CloseHandle(info.hThread);
    double share = -1;
    std::wstring line;
    for (int waited = 0; waited < 60000 + seconds * 1000 && line.empty(); waited += 200) {
        if (WaitForSingleObject(info.hProcess, 200) != WAIT_TIMEOUT) break;
        line = FindLogMessage(L"test switch : cpu span");
    }
    unsigned frames = 0, ms = 0, cpu = 0, dropped = 0;
    if (!line.empty() &&
        swscanf(line.c_str() + line.find(L"frames="), L"frames=%u ms=%u cpu=%u dropped=%u", &frames, &ms, &cpu,
                &dropped) >= 3 &&
        ms > 0) {
        share = cpu * 100.0 / ms;
        *framesOut = frames * 1000 / ms;
        *droppedOut = frames ? dropped * 100 / frames : 0;
    }
    if (HWND window = FindWindowW(kWindowClass, nullptr)) PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(info.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hProcess);
    return share;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);  // each figure shows as it is measured
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int seconds = argc > 2 ? std::max(2, atoi(argv[2])) : 10;
    std::vector<double> shares;
    for (int i = 0; i < runs; ++i) {
        unsigned rate = 0, droppedShare = 0;
        const double share = MeasureOnce(seconds, &rate, &droppedShare);
        if (share < 0) {
            std::fprintf(stderr, "run %d failed\n", i + 1);
            return 1;
        }
        std::printf("run %d: %.1f %% of one core over %d s at %u frames a second, %u %% of them unchanged and not drawn\n",
                    i + 1, share, seconds, rate, droppedShare);
        shares.push_back(share);
    }
    std::sort(shares.begin(), shares.end());
    std::printf("idle CPU of a still scene: median %.1f %%, min %.1f %%, max %.1f %% of one core (goal < 10 %%)\n",
                shares[shares.size() / 2], shares.front(), shares.back());
    return 0;
}
