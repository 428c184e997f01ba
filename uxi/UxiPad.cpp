// The controller helper library "uxi.dll": the two entry points the program's pad object
// calls, with XInput's calling form and records.
//
// No pad answers unless the environment variable VELMORA_UXI_STATES names a file of pad
// states. Then pad 0 plays those states, one line per step:
//     <calls> <buttons> <left trigger> <right trigger> <left x> <left y> <right x> <right y>
// (numbers in C form, "#" starts a comment): the state is answered to the next <calls>
// calls of "UXInputGetState"; after the last line its state stays. Every call of
// "UXInputSetState" appends "<pad> <left> <right>" to the file VELMORA_UXI_LOG names, or
// to the states file's name with ".log" added.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct SState {
    uint32_t PacketNumber;
    uint16_t Buttons;
    uint8_t LeftTrigger;
    uint8_t RightTrigger;
    int16_t LeftX, LeftY, RightX, RightY;
};
static_assert(sizeof(SState) == 16, "pad state record");

struct SVibration {
    uint16_t Left;
    uint16_t Right;
};

struct SStep {
    uint64_t Calls;
    SState State;
};

CRITICAL_SECTION g_lock;
std::wstring g_statesPath;  // the file the steps came from
std::vector<SStep> g_steps;
uint64_t g_calls = 0;

std::wstring Environment(const wchar_t* name) {
    wchar_t value[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value) : std::wstring();
}

long Number(const char*& p) {
    char* end = nullptr;
    long v = strtol(p, &end, 0);
    p = end;
    return v;
}

// Reads the steps of a states file; lines that do not parse are skipped.
void LoadSteps(const std::wstring& path) {
    g_statesPath = path;
    g_steps.clear();
    g_calls = 0;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return;
    char line[512];
    uint32_t packet = 0;
    while (fgets(line, sizeof(line), file)) {
        if (char* hash = strchr(line, '#')) *hash = 0;
        const char* p = line;
        long v[8];
        int n = 0;
        for (; n < 8; ++n) {
            while (*p == ' ' || *p == '\t') ++p;
            if (!*p || *p == '\r' || *p == '\n') break;
            v[n] = Number(p);
        }
        if (n != 8 || v[0] <= 0) continue;
        SStep step{};
        step.Calls = static_cast<uint64_t>(v[0]);
        step.State = SState{++packet, static_cast<uint16_t>(v[1]), static_cast<uint8_t>(v[2]),
                            static_cast<uint8_t>(v[3]), static_cast<int16_t>(v[4]), static_cast<int16_t>(v[5]),
                            static_cast<int16_t>(v[6]), static_cast<int16_t>(v[7])};
        g_steps.push_back(step);
    }
    fclose(file);
}

// The steps of the states file the environment names now (reloaded when the name changes).
bool CurrentSteps() {
    std::wstring path = Environment(L"VELMORA_UXI_STATES");
    if (path.empty()) {
        g_statesPath.clear();
        g_steps.clear();
        return false;
    }
    if (path != g_statesPath) LoadSteps(path);
    return !g_steps.empty();
}

}  // namespace

extern "C" DWORD WINAPI UXInputGetState(DWORD pad, SState* state) {
    EnterCriticalSection(&g_lock);
    DWORD result = ERROR_DEVICE_NOT_CONNECTED;
    if (pad == 0 && CurrentSteps()) {
        uint64_t call = g_calls++;
        const SStep* step = &g_steps.back();
        for (const SStep& s : g_steps) {
            if (call < s.Calls) {
                step = &s;
                break;
            }
            call -= s.Calls;
        }
        if (state) *state = step->State;
        result = state ? ERROR_SUCCESS : ERROR_BAD_ARGUMENTS;
    }
    LeaveCriticalSection(&g_lock);
    return result;
}

extern "C" DWORD WINAPI UXInputSetState(DWORD pad, SVibration* vibration) {
    EnterCriticalSection(&g_lock);
    DWORD result = ERROR_DEVICE_NOT_CONNECTED;
    if (CurrentSteps()) {
        std::wstring log = Environment(L"VELMORA_UXI_LOG");
        if (log.empty()) log = g_statesPath + L".log";
        if (FILE* file = _wfopen(log.c_str(), L"ab")) {
            fprintf(file, "%lu %u %u\n", static_cast<unsigned long>(pad), vibration ? vibration->Left : 0u,
                    vibration ? vibration->Right : 0u);
            fclose(file);
        }
        result = pad == 0 ? ERROR_SUCCESS : ERROR_DEVICE_NOT_CONNECTED;
    }
    LeaveCriticalSection(&g_lock);
    return result;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&g_lock);
    if (reason == DLL_PROCESS_DETACH) DeleteCriticalSection(&g_lock);
    return TRUE;
}
