// The process-wide DirectSound device: created at sound start-up, released at shutdown.
#pragma once
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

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
void ReleaseDsDevice();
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

// A PCM format record of the given channels, rate and sample size.
WAVEFORMATEX MakePcmFormat(uint32_t channels, uint32_t rate, uint32_t bits);
// Fills a buffer description; the size is the record's own on either architecture.
void FillDsBufferDesc(DSBUFFERDESC* desc, DWORD bytes, const WAVEFORMATEX* format, DWORD flags);
