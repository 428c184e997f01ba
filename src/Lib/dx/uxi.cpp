/*
 * Loads the pad library at run time and forwards pad reads and motor speeds to two of its
 * functions. LoadControllerLibrary resolves both entry points into file-level pointers, which the
 * pad calls test before each use. While they are null, a read yields an all-zero state and a
 * vibration request does nothing, so callers need no library check of their own. FillPcmWaveFormat
 * stands apart and uses none of this state.
 */
#include "Lib/dx/uxi.h"

#include <cstring>
#include <cwchar>

#include "Lib/app/Report.h"

namespace {
HMODULE g_library = nullptr;
UXInputGetStateFn g_getState = nullptr;
UXInputSetStateFn g_setState = nullptr;
}  // namespace

bool BuildControllerLibraryPath(wchar_t* path, size_t capacity, const wchar_t* folder) {
    if (!path || capacity == 0) return false;
    std::wstring base;
    if (folder && *folder) {
        base = folder;
    } else {
        // An empty folder would let LoadLibrary search the default path: use the program's folder.
        wchar_t exe[MAX_PATH];
        // A return equal to the buffer size means the path was cut short, so it is refused along
        // with 0.
        DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return false;
        wchar_t* slash = wcsrchr(exe, L'\\');
        if (!slash) return false;
        // The cut falls behind the last backslash: C:\Game\play.exe becomes C:\Game\.
        slash[1] = 0;
        base = exe;
    }
    if (base.back() != L'\\' && base.back() != L'/') base += L'\\';
    base += L"uxi.dll";
    if (base.size() + 1 > capacity) return false;
    wcscpy(path, base.c_str());
    return true;
}

HRESULT LoadControllerLibrary(const wchar_t* folder) {
    wchar_t path[MAX_PATH];
    if (!BuildControllerLibraryPath(path, MAX_PATH, folder)) {
        REPORT_ERR();
        return 1;
    }
    HMODULE advapi = LoadLibraryW(L"ADVAPI32.dll");
    if (!advapi) {
        HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        return ReportHResult(SRC_LOC, hr), hr;
    }
    // Without this export the load is skipped and S_OK returned, so only IsControllerLibraryLoaded
    // tells whether entry points exist.
    bool traced = GetProcAddress(advapi, "TraceMessage") != nullptr;
    FreeLibrary(advapi);
    if (!traced) {
        g_getState = nullptr;
        g_setState = nullptr;
        return S_OK;
    }
    HMODULE library = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    UXInputGetStateFn get = nullptr;
    UXInputSetStateFn set = nullptr;
    if (library) {
        get = reinterpret_cast<UXInputGetStateFn>(reinterpret_cast<void*>(GetProcAddress(library, "UXInputGetState")));
        if (get)
            set = reinterpret_cast<UXInputSetStateFn>(
                reinterpret_cast<void*>(GetProcAddress(library, "UXInputSetState")));
    }
    if (!library || !get || !set) {
        // The error code is read before FreeLibrary, which could overwrite it.
        HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        if (library) FreeLibrary(library);
        UnloadControllerLibrary();
        LogReport(SRC_LOC, REPORT_INFO, L"DLL をロードできませんでした。hr=0x%08x", static_cast<unsigned>(hr));
        return 1;
    }
    // The old library goes only after the new one has resolved both functions. If both are the
    // same module, the new reference keeps it mapped and the pointers valid.
    UnloadControllerLibrary();
    g_library = library;
    g_getState = get;
    g_setState = set;
    return S_OK;
}

void UnloadControllerLibrary() {
    g_getState = nullptr;
    g_setState = nullptr;
    if (g_library) FreeLibrary(g_library);
    g_library = nullptr;
}

uint32_t GetPadState(uint32_t pad, SPadState* state) {
    if (g_getState) return g_getState(pad, state);
    if (!state) {
        REPORT_ERR();
        return 0;
    }
    memset(state, 0, sizeof(*state));
    return 0;
}

uint32_t SetPadVibration(uint32_t pad, const uint16_t speeds[2]) {
    if (!g_setState || !speeds) return 0;
    SPadVibration vibration{speeds[0], speeds[1]};
    return g_setState(pad, &vibration);
}

bool IsControllerLibraryLoaded() { return g_getState != nullptr && g_setState != nullptr; }

void FillPcmWaveFormat(WAVEFORMATEX* out, const WAVEFORMATEX* format) {
    if (!out || !format) return;
    out->wFormatTag = WAVE_FORMAT_PCM;
    out->nChannels = format->nChannels;
    out->nSamplesPerSec = format->nSamplesPerSec;
    out->wBitsPerSample = 16;
    // A 16-bit sample takes 2 bytes: stereo gives blocks of 4 bytes and, at 44100 Hz, 176400 bytes
    // per second.
    out->nBlockAlign = static_cast<WORD>(2 * format->nChannels);
    out->nAvgBytesPerSec = out->nBlockAlign * format->nSamplesPerSec;
    out->cbSize = 0;
}
