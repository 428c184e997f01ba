// Shared helpers of the test programs.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "Lib/app/File.h"
#include "Lib/app/ModalSeam.h"
#include "common/FolderTree.h"

// A fresh empty folder under the system's temporary folder, removed with its contents at the end.
class CTempFolder {
public:
    CTempFolder();
    ~CTempFolder();
    const std::wstring& Path() const { return m_path; }
    std::wstring File(const wchar_t* name) const { return m_path + L"\\" + name; }

private:
    std::wstring m_path;
};

// The folder of the running test program, with its trailing backslash.
std::wstring ProgramFolder();
// The demo data built beside the binaries (build/data).
std::wstring DemoDataFolder();

std::vector<uint8_t> ReadWholeFile(const std::wstring& path);
// Writes 0xAARRGGBB pixels (opaque) as a PNG file.
bool WritePixelsPng(const std::wstring& path, const std::vector<uint32_t>& pixels, UINT width, UINT height);
bool WriteWholeFile(const std::wstring& path, const std::vector<uint8_t>& bytes);

// The threads the tests started that are still running once the deadline has passed, each
// described for a report: those started through the C run time (every thread of the engine and
// of the tests is) and the command threads of Direct3D devices. A device's command thread ends
// shortly after the device's last release, so each is waited for; one that stays belongs to a
// device never released.
std::vector<std::wstring> WaitForStartedThreads(DWORD timeoutMs);

// How long a test waits for what another thread or program does: a picture loaded by the
// worker, a device's or a sound thread, another program. The machines that run the suite are
// shared and often busy, so the deadline is generous; a wait ends as soon as its condition holds.
constexpr DWORD kWaitMs = 30000;

// Waits until the condition holds, checking it every pollMs; whether it held before the deadline.
template <class F>
bool WaitUntil(F condition, DWORD timeoutMs = kWaitMs, DWORD pollMs = 10) {
    for (const ULONGLONG deadline = GetTickCount64() + timeoutMs; GetTickCount64() < deadline; Sleep(pollMs)) {
        if (condition()) return true;
    }
    return condition();
}

// Runs frames until the condition holds, for a condition that another thread decides (a
// count of frames says nothing of how far that thread got): frame() runs one and returns
// false to stop early (a failed frame). Between frames the thread gives up the processor for a
// moment. Whether the condition held before the deadline.
template <class FFrame, class F>
bool FramesUntil(FFrame frame, F condition, DWORD timeoutMs = kWaitMs) {
    for (const ULONGLONG deadline = GetTickCount64() + timeoutMs; GetTickCount64() < deadline; Sleep(1)) {
        if (condition()) return true;
        if (!frame()) break;
    }
    return condition();
}

// A failure-report hook that drops every report (for tests that provoke reports on purpose).
inline int IgnoreReport(uint32_t, const wchar_t*, uintptr_t) { return 0; }

// Answers every modal box with a fixed reply while it lives and records what was asked.
class CModalAnswer {
public:
    explicit CModalAnswer(INT_PTR reply);
    ~CModalAnswer();
    struct SAsked {
        EModalKind Kind;
        UINT Flags;
        std::wstring Caption;
        std::wstring Text;
        int DialogId;
    };
    static std::vector<SAsked>& Asked();

private:
    ModalHookFn m_previous;
};

// Records the text of every report made while it lives (one at a time: it takes the report hook).
class CReportRecorder {
public:
    CReportRecorder();
    ~CReportRecorder();
    CReportRecorder(const CReportRecorder&) = delete;
    CReportRecorder& operator=(const CReportRecorder&) = delete;
    static std::vector<std::wstring>& Lines();
    // Whether a recorded line holds the text, and how many do.
    static bool Contains(const std::wstring& text) { return Count(text) > 0; }
    static size_t Count(const std::wstring& text);
};

// A read-only file over a byte buffer (the caller keeps the buffer alive): readers of stored
// forms run over thousands of variants without touching the disk.
class CMemoryFile : public IRFile {
public:
    explicit CMemoryFile(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    void Close() override {}
    HRESULT GetSize64(int64_t* size) override;
    HRESULT GetSizeU64(uint64_t* size) override;
    HRESULT GetSize(uint32_t* size) override;
    HRESULT GetPosition64(int64_t* position) override;
    HRESULT GetPositionU64(uint64_t* position) override;
    HRESULT GetPosition(uint32_t* position) override;
    HRESULT Seek64(const int64_t* distance, DWORD method) override;
    HRESULT Seek(int64_t distance, DWORD method) override;
    HRESULT Read(void* buffer, uint32_t count) override;
    HRESULT ReadWithCrc16(void* buffer, uint32_t count, uint16_t* crc) override;
    HRESULT ReadWithMD5(void* buffer, uint32_t count, CMD5* md5) override;
    HANDLE GetHandle() override { return INVALID_HANDLE_VALUE; }
    HANDLE GetFileHandle() override { return INVALID_HANDLE_VALUE; }
    size_t Reads = 0;  // reads made so far

private:
    const std::vector<uint8_t>& m_bytes;
    size_t m_at = 0;
};
