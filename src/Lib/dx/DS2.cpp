/*
 * Owns the one DirectSound device of the process and the lock around buffer creation, and gives
 * sound threads a bounded way to end. CreateDsDevice comes first: until it succeeds, CDsDeviceLock
 * does nothing. Each CSoundThreadShare raises a global count while it lives, and ReleaseDsDevice
 * waits for that count to reach zero before it releases anything. EndSoundThread and that wait use
 * the same time limit, so neither can hold up shutdown without end.
 */
#include "Lib/dx/DS2.h"

#include <atomic>
#include <vector>

#include "Lib/app/Report.h"

#if defined(__i386__)
static_assert(sizeof(DSBUFFERDESC) == 36, "DSBUFFERDESC of the 32-bit build");
#endif

namespace {
IDirectSound* g_device = nullptr;
CRITICAL_SECTION g_deviceLock;
// True only from a complete CreateDsDevice to ReleaseDsDevice. It says whether the critical
// section exists, so nothing enters or deletes one that was not initialised.
bool g_deviceLockReady = false;
// Devices left open to sound blocks still in use, released once none lives.
std::vector<IDirectSound*> g_leftDevices;
std::atomic<uint32_t> g_liveSoundShares{0};

// Waits (bounded) until no sound block lives; true when none does.
bool WaitSoundSharesGone() {
    // The unsigned difference stays right when the tick count wraps past zero. With a limit of 0
    // this answers at once.
    const DWORD start = GetTickCount();
    while (g_liveSoundShares != 0) {
        if (GetTickCount() - start >= GetSoundThreadWaitLimit()) return false;
        Sleep(5);
    }
    return true;
}
}  // namespace

CSoundThreadShare::CSoundThreadShare() { ++g_liveSoundShares; }
CSoundThreadShare::~CSoundThreadShare() { --g_liveSoundShares; }

uint32_t GetLiveSoundShares() { return g_liveSoundShares; }

IDirectSound* GetDsDevice() { return g_device; }

// Remembers whether it entered, so the destructor leaves only a lock that this object took.
CDsDeviceLock::CDsDeviceLock() : m_held(g_deviceLockReady) {
    if (m_held) EnterCriticalSection(&g_deviceLock);
}
CDsDeviceLock::~CDsDeviceLock() {
    if (m_held) LeaveCriticalSection(&g_deviceLock);
}

bool CreateDsDevice(HWND window) {
    // A device whose cooperative level failed is kept until shutdown but never counts as ready.
    if (g_device) return g_deviceLockReady;
    HRESULT hr = DirectSoundCreate(nullptr, &g_device, nullptr);
    if (FAILED(hr)) {
        g_device = nullptr;
        REPORT_HR(hr);
        return false;
    }
    hr = g_device->SetCooperativeLevel(window, DSSCL_PRIORITY);
    if (FAILED(hr)) {
        REPORT_HR(hr);
        return false;
    }
    InitializeCriticalSection(&g_deviceLock);
    g_deviceLockReady = true;
    return true;
}

// For 2 channels at 44100 Hz and 16 bits, a block is 2 * 16 / 8 = 4 bytes and a second is 176400
// bytes.
WAVEFORMATEX MakePcmFormat(uint32_t channels, uint32_t rate, uint32_t bits) {
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = static_cast<WORD>(bits);
    format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    format.cbSize = 0;
    return format;
}

void FillDsBufferDesc(DSBUFFERDESC* desc, DWORD bytes, const WAVEFORMATEX* format, DWORD flags) {
    ZeroMemory(desc, sizeof(*desc));
    desc->dwSize = sizeof(*desc);
    desc->dwFlags = flags;
    desc->dwBufferBytes = bytes;
    desc->lpwfxFormat = const_cast<WAVEFORMATEX*>(format);
    desc->guid3DAlgorithm = GUID_NULL;
}

bool CreateDsSoundBuffer(IDirectSoundBuffer** buffer, DWORD bytes, const WAVEFORMATEX* format, DWORD flags) {
    if (!buffer || !g_device) {
        REPORT_ERR();
        return false;
    }
    if ((flags & DSBCAPS_PRIMARYBUFFER) == 0) flags |= DSBCAPS_GLOBALFOCUS | DSBCAPS_LOCSOFTWARE;
    DSBUFFERDESC desc;
    FillDsBufferDesc(&desc, bytes, format, flags);
    HRESULT hr;
    {
        // The inner scope ends the lock before a failure is reported, so logging never holds up
        // another thread's buffer creation.
        CDsDeviceLock lock;
        hr = g_device->CreateSoundBuffer(&desc, buffer, nullptr);
    }
    if (FAILED(hr)) {
        *buffer = nullptr;
        REPORT_HR(hr);
        return false;
    }
    return true;
}

bool SetPrimaryBufferFormat(IDirectSoundBuffer* primary) {
    if (!primary) {
        REPORT_ERR();
        return false;
    }
    const WAVEFORMATEX format = MakePcmFormat(2, 44100, 16);
    return SUCCEEDED(ReportDsResult(primary->SetFormat(&format)));
}

void ReleaseDsDevice() {
    if (g_device || !g_leftDevices.empty()) {
        // One wait covers the current device and those left earlier, because the count does not
        // tell which device a block belongs to.
        if (WaitSoundSharesGone()) {
            for (IDirectSound* left : g_leftDevices) left->Release();
            g_leftDevices.clear();
            if (g_device) g_device->Release();
        } else if (g_device) {
            // Released, the device would destroy the buffers that the blocks still use.
            LogReport(SRC_LOC, REPORT_ERROR, L"sound device left open : %u sound blocks still in use",
                      GetLiveSoundShares());
            g_leftDevices.push_back(g_device);
        }
        g_device = nullptr;
    }
    // The lock goes even when the device is left open, so a later CreateDsDevice starts from a
    // clean state with a new device and a new lock.
    if (g_deviceLockReady) DeleteCriticalSection(&g_deviceLock);
    g_deviceLockReady = false;
}

bool IsDsDeviceLeft() { return !g_leftDevices.empty(); }

HRESULT ReportDsResult(HRESULT hr) {
    if (FAILED(hr)) REPORT_HR(hr);
    return hr;
}

namespace {
std::atomic<DWORD> s_soundThreadWaitMs{10000};
}

DWORD SetSoundThreadWaitLimit(DWORD ms) { return s_soundThreadWaitMs.exchange(ms); }

DWORD GetSoundThreadWaitLimit() { return s_soundThreadWaitMs; }

bool EndSoundThread(HANDLE* thread, HANDLE* left, const wchar_t* kind, uint32_t id) {
    if (!*thread) return true;
    const HANDLE handle = *thread;
    *thread = nullptr;
    // Any result other than a signalled thread, a failed wait included, counts as still running.
    if (WaitForSingleObject(handle, GetSoundThreadWaitLimit()) == WAIT_OBJECT_0) {
        CloseHandle(handle);
        return true;
    }
    // Stuck in the device or a decoder: never killed, it keeps what it shares with its object
    // and frees it when it ends.
    LogReport(SRC_LOC, REPORT_ERROR, L"sound thread did not end : %ls %u; what it uses is left to it", kind,
              static_cast<unsigned>(id));
    if (*left) CloseHandle(*left);
    *left = handle;
    return false;
}

bool IsSoundThreadLeft(HANDLE* left) {
    if (!*left) return false;
    // A zero wait only asks for the state. Any answer but a time-out drops the handle, so later
    // calls return false at the first test.
    if (WaitForSingleObject(*left, 0) == WAIT_TIMEOUT) return true;
    CloseHandle(*left);
    *left = nullptr;
    return false;
}
