// The process-wide DirectSound device: created at sound start-up, released at shutdown.
#pragma once
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <atomic>
#include <cstdint>

// Empty base of the sound-buffer classes.
class CDS2 {};

// Opens the default device at priority level on the window. True when the device and its
// lock are ready; a failure is reported and answers false (the program then runs silent).
bool CreateDsDevice(HWND window);
// Makes a DirectSound buffer under the device lock. Secondary buffers always get global
// focus and software mixing.
bool CreateDsSoundBuffer(IDirectSoundBuffer** buffer, DWORD bytes, const WAVEFORMATEX* format, DWORD flags);
// Sets the primary buffer to 44.1 kHz 16-bit stereo.
bool SetPrimaryBufferFormat(IDirectSoundBuffer* primary);
// Releases the device once no sound block (CSoundThreadShare) lives, waiting for them at most
// GetSoundThreadWaitLimit. A block alive after that belongs to an object not released or to a
// thread left after a time-out, which still touches its DirectSound buffers: the device's
// release would destroy them under it. The device is then left open (and logged) and released
// by a later call once no block lives.
void ReleaseDsDevice();
// Whether a device is left open to sound blocks still in use.
bool IsDsDeviceLeft();
// Reports a failed result and gives it back unchanged.
HRESULT ReportDsResult(HRESULT hr);

// The device, null when there is none.
IDirectSound* GetDsDevice();
// Serialises buffer creation and duplication.
class CDsDeviceLock {
public:
    CDsDeviceLock();
    ~CDsDeviceLock();
    CDsDeviceLock(const CDsDeviceLock&) = delete;
    CDsDeviceLock& operator=(const CDsDeviceLock&) = delete;

private:
    bool m_held;
};

// How long the sound classes wait for a buffer's thread to end (10 s unless changed). A thread
// that does not end in its time (stuck in the device or in a decoder) is never killed: what it
// uses is left to it, so that the game goes on rather than hangs. Answers the previous limit.
DWORD SetSoundThreadWaitLimit(DWORD ms);
DWORD GetSoundThreadWaitLimit();

// What a sound object and its thread hold together: everything the thread touches. Whichever
// lets go last frees it, so that a thread the object gave up waiting for finds all it touches
// alive when it comes back, after the object may be gone.
class CSoundThreadShare {
public:
    CSoundThreadShare();
    virtual ~CSoundThreadShare();
    CSoundThreadShare(const CSoundThreadShare&) = delete;
    CSoundThreadShare& operator=(const CSoundThreadShare&) = delete;
    // The thread's share, taken before the thread starts (and given back when it cannot).
    void Join() { ++m_users; }
    // Called once by the object and once by each thread that joined.
    void Leave() {
        if (--m_users == 0) delete this;
    }

private:
    std::atomic<int> m_users{1};
};
// How many sound blocks live, whoever holds them.
uint32_t GetLiveSoundShares();

// Waits (GetSoundThreadWaitLimit) for a sound thread that was asked to end. True when it ended:
// its handle is closed. False when it still runs: the time-out is logged with the kind and id
// that name the thread, and the handle moves to *left (closing an older one there) for
// IsSoundThreadLeft. The handle is null afterwards either way.
bool EndSoundThread(HANDLE* thread, HANDLE* left, const wchar_t* kind, uint32_t id);
// Whether a thread left by EndSoundThread still runs; its handle is closed once it has ended.
bool IsSoundThreadLeft(HANDLE* left);

// A PCM format record of the given channels, rate and sample size.
WAVEFORMATEX MakePcmFormat(uint32_t channels, uint32_t rate, uint32_t bits);
// Fills a buffer description; the size is the record's own on either architecture.
void FillDsBufferDesc(DSBUFFERDESC* desc, DWORD bytes, const WAVEFORMATEX* format, DWORD flags);
