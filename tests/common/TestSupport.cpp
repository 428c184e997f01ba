/*
 * Gives the tests scratch folders, whole-file reads and writes, PNG output, a file over memory, a
 * wait for leftover threads, and hooks that catch modal boxes and failure reports. CModalAnswer
 * and CReportRecorder each install a plain function, which appends to a function-local static list
 * reached through a static accessor. A list outlives the object that filled it and is cleared when
 * the next one is constructed. CMemoryFile keeps one position, which its seeks and reads move only
 * on success.
 */
#include "common/TestSupport.h"

#include <gtest/gtest.h>
#include <process.h>
#include <tlhelp32.h>

#include <atomic>
#include <mutex>

#include "Lib/app/CRC.h"
#include "Lib/app/Report.h"
#include "Lib/user/wag/Png.h"

namespace {
// Atomic, so that a hook running on one thread can read the reply while another sets it.
std::atomic<INT_PTR> g_reply{IDOK};
// Serialises appends by hooks running on several threads. Asked() hands out the list without this
// lock, so read it once the asking threads are done.
std::mutex g_askedLock;

INT_PTR AnswerHook(const SModalRequest& request) {
    std::lock_guard<std::mutex> guard(g_askedLock);
    // A null caption or text is recorded as an empty string, since a std::wstring must not be
    // built from null.
    CModalAnswer::Asked().push_back({request.Kind, request.Flags, request.Caption ? request.Caption : L"",
                                     request.Text ? request.Text : L"", request.DialogId});
    return g_reply.load();
}

// The module a thread started in, or null when unknown.
HMODULE ThreadStartModule(HANDLE thread) {
    using QueryThreadFn = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    constexpr ULONG kStartAddress = 9;  // ThreadQuerySetWin32StartAddress
    static const auto query = reinterpret_cast<QueryThreadFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    void* start = nullptr;
    // A nonzero status means the query failed, which is reported as an unknown module.
    if (!query || query(thread, kStartAddress, &start, sizeof(start), nullptr) != 0 || !start) return nullptr;
    HMODULE module = nullptr;
    // The reference count stays as it is, so callers must not free the handle. An address outside
    // every module leaves it null.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(start), &module);
    return module;
}

}  // namespace

std::vector<std::wstring> WaitForStartedThreads(DWORD timeoutMs) {
    HMODULE runTime = nullptr;
    // Threads made by _beginthreadex start in a routine of the run time itself, so the module
    // holding that function identifies them.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&_beginthreadex), &runTime);
    const HMODULE direct3D = GetModuleHandleW(L"wined3d.dll");
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return {L"the threads could not be listed"};
    std::vector<std::wstring> left;
    // One deadline covers all threads together: with 1000 ms and a first wait of 400, the next
    // thread gets at most 600. Once it has passed, the wait is 0 and merely tests whether the
    // thread has ended.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // The snapshot lists the threads of the whole system, hence the process check. The calling
        // thread is left out because waiting for itself could only time out.
        if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == GetCurrentThreadId()) continue;
        HANDLE thread = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
        if (!thread) continue;  // ended since the snapshot
        const HMODULE module = ThreadStartModule(thread);
        // Threads that started in other modules, such as the system's own workers, are neither
        // waited for nor reported. The null test keeps an unknown module from matching a
        // wined3d.dll that is not loaded.
        if (module && (module == runTime || module == direct3D)) {
            const ULONGLONG now = GetTickCount64();
            if (WaitForSingleObject(thread, now < deadline ? static_cast<DWORD>(deadline - now) : 0) != WAIT_OBJECT_0) {
                wchar_t name[MAX_PATH] = L"?";
                GetModuleFileNameW(module, name, MAX_PATH);
                left.push_back(L"thread " + std::to_wstring(entry.th32ThreadID) + L" started in " + name);
            }
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return left;
}

CTempFolder::CTempFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static std::atomic<int> counter{0};
    for (;;) {
        wchar_t name[MAX_PATH];
        // The process id separates programs running at once and the counter separates folders
        // within one. If the name exists already, CreateDirectoryW fails and the next number is
        // tried. GetTempPathW ends its result with a backslash.
        swprintf(name, MAX_PATH, L"%lsvelmora-test-%lu-%d", base, GetCurrentProcessId(), counter++);
        if (CreateDirectoryW(name, nullptr)) {
            m_path = name;
            break;
        }
    }
}

CTempFolder::~CTempFolder() { RemoveFolderTree(m_path); }

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    // The + 1 keeps the trailing backslash, which DemoDataFolder needs when it appends to this.
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

std::wstring DemoDataFolder() { return ProgramFolder() + L"..\\..\\data\\"; }

std::vector<uint8_t> ReadWholeFile(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    // A file that cannot be opened gives the same empty result as an empty file.
    if (file == INVALID_HANDLE_VALUE) return bytes;
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!bytes.empty()) ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    // Cuts the buffer to what was really read; a failed read leaves nothing.
    bytes.resize(got);
    CloseHandle(file);
    return bytes;
}

bool WriteWholeFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    // With no bytes, creating the file is already enough. Otherwise a short write counts as a
    // failure too.
    bool ok = bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
                                done == bytes.size());
    CloseHandle(file);
    return ok;
}

CModalAnswer::CModalAnswer(INT_PTR reply) {
    // The reply and the cleared list must be in place before the hook, or a box asked at once
    // would get the old reply and its record could be lost.
    g_reply = reply;
    Asked().clear();
    m_previous = SetModalHook(AnswerHook);
}

// Reinstalls the hook found at construction, so nested objects must end in reverse order.
CModalAnswer::~CModalAnswer() { SetModalHook(m_previous); }

std::vector<CModalAnswer::SAsked>& CModalAnswer::Asked() {
    static std::vector<SAsked> asked;
    return asked;
}

namespace {
int RecordReport(uint32_t, const wchar_t* text, uintptr_t) {
    CReportRecorder::Lines().push_back(text);
    return 0;
}
}  // namespace

CReportRecorder::CReportRecorder() {
    Lines().clear();
    SetReportHook(RecordReport);
}

CReportRecorder::~CReportRecorder() { SetReportHook(nullptr); }

std::vector<std::wstring>& CReportRecorder::Lines() {
    static std::vector<std::wstring> lines;
    return lines;
}

size_t CReportRecorder::Count(const std::wstring& text) {
    size_t n = 0;
    for (const std::wstring& line : Lines()) {
        // Counts lines, not occurrences: a line holding the text twice adds one, and an empty text
        // matches every line.
        if (line.find(text) != std::wstring::npos) ++n;
    }
    return n;
}

HRESULT CMemoryFile::GetSize64(int64_t* size) {
    *size = static_cast<int64_t>(m_bytes.size());
    return S_OK;
}
HRESULT CMemoryFile::GetSizeU64(uint64_t* size) {
    *size = m_bytes.size();
    return S_OK;
}
HRESULT CMemoryFile::GetSize(uint32_t* size) {
    *size = static_cast<uint32_t>(m_bytes.size());
    return S_OK;
}
HRESULT CMemoryFile::GetPosition64(int64_t* position) {
    *position = static_cast<int64_t>(m_at);
    return S_OK;
}
HRESULT CMemoryFile::GetPositionU64(uint64_t* position) {
    *position = m_at;
    return S_OK;
}
HRESULT CMemoryFile::GetPosition(uint32_t* position) {
    *position = static_cast<uint32_t>(m_at);
    return S_OK;
}
HRESULT CMemoryFile::Seek64(const int64_t* distance, DWORD method) { return distance ? Seek(*distance, method) : E_INVALIDARG; }
HRESULT CMemoryFile::Seek(int64_t distance, DWORD method) {
    const int64_t base = method == FILE_BEGIN ? 0 : method == FILE_END ? static_cast<int64_t>(m_bytes.size())
                                                                        : static_cast<int64_t>(m_at);
    const int64_t target = base + distance;
    // The end itself is a valid position. In a 10-byte buffer, FILE_END with -4 gives 6, while +1
    // gives 11 and is refused with the position unchanged.
    if (target < 0 || target > static_cast<int64_t>(m_bytes.size())) return E_FILE_END;
    m_at = static_cast<size_t>(target);
    return S_OK;
}
HRESULT CMemoryFile::Read(void* buffer, uint32_t count) {
    // A read is all or nothing: at position 6 of 10 bytes, 4 succeed and 5 fail without moving.
    // The subtraction cannot wrap, since Seek and Read keep m_at within the size.
    if (m_bytes.size() - m_at < count) return E_FILE_END;
    if (count) memcpy(buffer, m_bytes.data() + m_at, count);
    m_at += count;
    ++Reads;
    return S_OK;
}
HRESULT CMemoryFile::ReadWithCrc16(void* buffer, uint32_t count, uint16_t* crc) {
    HRESULT hr = Read(buffer, count);
    // A failed read leaves the caller's running CRC untouched.
    if (SUCCEEDED(hr)) UpdateCrc16(buffer, count, crc);
    return hr;
}
HRESULT CMemoryFile::ReadWithMD5(void* buffer, uint32_t count, CMD5* md5) {
    HRESULT hr = Read(buffer, count);
    if (SUCCEEDED(hr) && !md5->Update(buffer, count)) return E_FAIL;
    return hr;
}

bool WritePixelsPng(const std::wstring& path, const std::vector<uint32_t>& pixels, UINT width, UINT height) {
    CPng png;
    if (png.Create(width, height) != 0) return false;
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            // Rows are packed without padding, so the vector must hold at least width x height
            // pixels.
            const uint32_t p = pixels[y * width + x];
            // The image's rows are stepped by its pitch, which need not equal width x 4. Bytes go
            // out as red, green, blue, alpha: 0x00102030 becomes 10 20 30 FF, the source alpha
            // being ignored.
            uint8_t* out = png.GetPixels() + y * png.GetPitch() + x * 4;
            out[0] = static_cast<uint8_t>(p >> 16);
            out[1] = static_cast<uint8_t>(p >> 8);
            out[2] = static_cast<uint8_t>(p);
            out[3] = 255;
        }
    png.SetColorIndex(PNG_INDEX_RGB);
    return png.SaveToPath(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr) == 0;
}
