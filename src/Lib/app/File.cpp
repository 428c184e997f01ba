/*
 * Gives disk files, a growing block of memory and a fixed window of another file the same
 * exact-count interface for reading, writing and seeking, and builds checksummed transfers, chunk
 * headers and whole-file saves on it. The handle helpers turn Win32 results into HRESULTs; the
 * classes add argument checks and logging over them. The CRC-16 and MD5 variants run the plain
 * transfer first and update the sum only once it has succeeded. Writing, flushing and moving go
 * through the table g_FileSystem, while reads call the system directly.
 */
#include "Lib/app/File.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "Lib/app/CRC.h"
#include "Lib/app/FileSystemCalls.h"
#include "Lib/app/Report.h"

// The table is writable and shared by the whole process: an entry that is replaced takes effect
// for the next write, flush or move made through it.
SFileSystemCalls g_FileSystem = {::WriteFile, ::FlushFileBuffers, ::MoveFileExW};

namespace {

// Counts the first try too, so a file that stays locked gives six log lines and then the failure.
constexpr int kOpenAttempts = 6;
constexpr HRESULT kSharingViolation = static_cast<HRESULT>(0x80070020);
// This is 2 GiB, not 4: the 32-bit size and position calls let 0x7FFFFFFF through and refuse
// 0x80000000, so their results also fit a signed 32-bit integer.
constexpr uint64_t kLimit32 = 0x80000000ull;

// Logs the code and hands it back, so a failing call can be logged and returned in one statement.
// The location comes from the caller, so the log points at the place that failed and not at this
// helper.
HRESULT ReportedHr(const SSourceLocation& loc, HRESULT hr) {
    ReportHResult(loc, hr);
    return hr;
}

// Logs a plain error line without the code; the code reaches only the caller.
HRESULT ReportedError(const SSourceLocation& loc, HRESULT hr) {
    LogReport(loc, REPORT_ERROR, L"error");
    return hr;
}

// Makes a second handle to the same open file. The caller of this helper owns the new handle and
// must close it; the source stays open and remains its owner's. Both handles share one file
// position, so a read or seek through either moves the other. The duplicate can be inherited by
// child processes (the TRUE argument).
HRESULT DuplicateForSelf(HANDLE source, HANDLE* target) {
    HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, source, process, target, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        *target = INVALID_HANDLE_VALUE;
        return HResultFromLastError();
    }
    return S_OK;
}

bool IsUsableHandle(HANDLE file) { return file != INVALID_HANDLE_VALUE && file != nullptr; }

// CreateFileW with the retries on a sharing violation that every open of the program makes.
HRESULT CreateWithRetries(HANDLE* file, const wchar_t* path, DWORD access, DWORD share, DWORD disposition) {
    HRESULT hr = E_FAIL;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        HANDLE opened = CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (opened != INVALID_HANDLE_VALUE) {
            *file = opened;
            return S_OK;
        }
        hr = HResultFromLastError();
        // A last error of 0 converts to S_OK, which would report success without a handle, so any
        // non-failure becomes E_FAIL.
        if (hr >= 0) hr = E_FAIL;
        LogReport(SRC_LOC, REPORT_ERROR, L"error : hr=0x%08x, file=\"%ls\" ", static_cast<uint32_t>(hr), path);
        // Only a sharing violation can pass by itself when another program closes the file; a
        // missing file or a denied access ends the loop at once.
        if (hr != kSharingViolation) break;
    }
    *file = INVALID_HANDLE_VALUE;
    return hr;
}

// A file's position as unsigned, and narrowed to 32 bits (refused from kLimit32 on).
HRESULT PositionU64(IRFile* file, uint64_t* position) {
    if (!position) return ReportedError(SRC_LOC, E_INVALIDARG);
    int64_t value = 0;
    HRESULT hr = file->GetPosition64(&value);
    if (FAILED(hr)) return hr;
    *position = static_cast<uint64_t>(value);
    return S_OK;
}

// Does not go through PositionU64, and leaves *position untouched on failure, including when the
// value is too large for the 32-bit limit.
HRESULT Position32(IRFile* file, uint32_t* position) {
    if (!position) return ReportedError(SRC_LOC, E_INVALIDARG);
    int64_t value = 0;
    HRESULT hr = file->GetPosition64(&value);
    if (FAILED(hr)) return hr;
    if (static_cast<uint64_t>(value) >= kLimit32) return ReportedError(SRC_LOC, E_OUTOFMEMORY);
    *position = static_cast<uint32_t>(value);
    return S_OK;
}

// A read whose bytes also go through a CRC-16 or an MD5 sum.
HRESULT ReadAndCrc16(IRFile* file, void* buffer, uint32_t count, uint16_t* crc) {
    // Checked before the read, so a missing sum pointer does not move the file position.
    if (!crc) return ReportedError(SRC_LOC, E_INVALIDARG);
    HRESULT hr = file->Read(buffer, count);
    if (FAILED(hr)) return hr;
    // Reached only when the full count was read; after a failed read the running sum still matches
    // the bytes delivered earlier.
    UpdateCrc16(buffer, count, crc);
    return S_OK;
}

HRESULT ReadAndMD5(IRFile* file, void* buffer, uint32_t count, CMD5* md5) {
    if (!md5) return ReportedError(SRC_LOC, E_INVALIDARG);
    HRESULT hr = file->Read(buffer, count);
    if (FAILED(hr)) return hr;
    if (!md5->Update(buffer, count)) return ReportedError(SRC_LOC, E_FAIL);
    return S_OK;
}

// A write whose bytes also go through a CRC-16 or an MD5 sum.
HRESULT WriteAndCrc16(IRWFile* file, const void* buffer, uint32_t count, uint16_t* crc) {
    if (!crc) return ReportedError(SRC_LOC, E_INVALIDARG);
    HRESULT hr = file->Write(buffer, count);
    if (FAILED(hr)) return hr;
    // The sum covers bytes that were really written, so after a failed write it still describes
    // the earlier ones.
    UpdateCrc16(buffer, count, crc);
    return S_OK;
}

HRESULT WriteAndMD5(IRWFile* file, const void* buffer, uint32_t count, CMD5* md5) {
    if (!md5) return ReportedError(SRC_LOC, E_INVALIDARG);
    HRESULT hr = file->Write(buffer, count);
    if (FAILED(hr)) return hr;
    if (!md5->Update(buffer, count)) return ReportedError(SRC_LOC, E_FAIL);
    return S_OK;
}

}  // namespace

// --- handle helpers ---

HRESULT HResultFromLastError() {
    // Must run directly after the failed call, before anything else can change the thread's last
    // error.
    DWORD error = GetLastError();
    // A value that already has the top bit set is an HRESULT and passes unchanged. Zero passes as
    // well and comes out as S_OK, so a caller that needs a failure has to check for it. An
    // ordinary code is wrapped: 5 (access denied) becomes 0x80070005.
    if (static_cast<int32_t>(error) <= 0) return static_cast<HRESULT>(error);
    return static_cast<HRESULT>(0x80070000u | (error & 0xFFFFu));
}

// Repeats ReadFile until count bytes have arrived, since one call may deliver fewer. With 10 bytes
// wanted and 4 delivered, the next call asks for 6 at p + 4. A count of zero succeeds without
// touching the handle. After a failure the buffer may hold the first part of the data.
HRESULT ReadFileExact(HANDLE file, void* buffer, uint32_t count) {
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        DWORD done = 0;
        if (!ReadFile(file, p, count, &done, nullptr)) {
            HRESULT hr = HResultFromLastError();
            return FAILED(hr) ? hr : E_FAIL;
        }
        // A successful read of zero bytes is how ReadFile reports the end of the file; without
        // this test the loop would never finish.
        if (done == 0) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
        p += done;
        count -= done;
    }
    return S_OK;
}

HRESULT GetFileSize64(HANDLE file, int64_t* size) {
    if (!size) return E_INVALIDARG;
    DWORD high = 0;
    // The low half of a real size can equal INVALID_FILE_SIZE, for example with a size of
    // 0x1FFFFFFFF. Only the last error tells that from a failure, so it is cleared first: an old
    // error left on the thread would turn a good size into a failure.
    SetLastError(0);
    DWORD low = GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != 0) return HRESULT_FROM_WIN32(GetLastError());
    *size = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
    return S_OK;
}

HRESULT GetFilePosition64(HANDLE file, int64_t* position) {
    if (!position) return E_INVALIDARG;
    LONG high = 0;
    SetLastError(0);
    // Moving by zero from the current place returns the position without changing it. As with the
    // size, a low half of 0xFFFFFFFF is valid unless the last error was set.
    DWORD low = SetFilePointer(file, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0) return HRESULT_FROM_WIN32(GetLastError());
    *position = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
    return S_OK;
}

HRESULT SetFilePosition64(HANDLE file, const int64_t* distance, DWORD method) {
    if (!distance) return E_INVALIDARG;
    // SetFilePointer takes the distance as two 32-bit halves. For -1 both are 0xFFFFFFFF, which
    // the call joins into -1 again; the high half must therefore be passed even for small negative
    // distances.
    LONG high = static_cast<LONG>(static_cast<uint64_t>(*distance) >> 32);
    SetLastError(0);
    DWORD low = SetFilePointer(file, static_cast<LONG>(static_cast<uint32_t>(*distance)), &high, method);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0) return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}

// Chooses access, sharing and disposition from the flags. Reading alone needs an existing file and
// lets others read it. Any writing shares the file with nobody; createAlways empties an existing
// file, while without it the old content stays and a missing file is created. With neither flag
// the disposition stays 0, which CreateFileW rejects.
HRESULT OpenFileHandle(HANDLE* file, const wchar_t* path, bool read, bool write, bool createAlways) {
    if (!file || !path) return E_INVALIDARG;
    DWORD access = 0, share = 0, disposition = 0;
    if (read && !write) {
        access = GENERIC_READ;
        share = FILE_SHARE_READ;
        disposition = OPEN_EXISTING;
    } else if (write) {
        access = (read ? GENERIC_READ : 0) | GENERIC_WRITE;
        disposition = createAlways ? CREATE_ALWAYS : OPEN_ALWAYS;
    }
    return CreateWithRetries(file, path, access, share, disposition);
}

// --- IRFile ---

HRESULT IRFile::CalcMD5(uint8_t digest[16]) {
    if (!digest) return ReportedError(SRC_LOC, E_INVALIDARG);
    HRESULT hr = Seek(0, FILE_BEGIN);
    if (FAILED(hr)) return ReportedHr(SRC_LOC, hr);
    uint32_t remaining = 0;
    hr = GetSize(&remaining);
    if (FAILED(hr)) return ReportedHr(SRC_LOC, hr);
    CMD5 md5;
    md5.Init();
    uint8_t buffer[1024];
    while (remaining > 0) {
        // Reads are exact, so the last one must be cut to what is left: 2500 bytes go as 1024,
        // 1024 and 452.
        uint32_t count = remaining < sizeof(buffer) ? remaining : static_cast<uint32_t>(sizeof(buffer));
        hr = ReadWithMD5(buffer, count, &md5);
        if (FAILED(hr)) return ReportedHr(SRC_LOC, hr);
        remaining -= count;
    }
    if (!md5.Final(digest)) return ReportedError(SRC_LOC, E_FAIL);
    return S_OK;
}

// --- CRWFile ---

CRWFile::CRWFile() : m_file(INVALID_HANDLE_VALUE) {}

// A constructor cannot return the failure, so it is logged and the object is left closed; later
// calls on it then give E_HANDLE.
CRWFile::CRWFile(HANDLE file) : m_file(INVALID_HANDLE_VALUE) {
    HRESULT hr = OpenFromHandle(file);
    if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
}

CRWFile::~CRWFile() { Close(); }

void CRWFile::Close() {
    // INVALID_HANDLE_VALUE is the mark of a closed file. Resetting to it makes a second Close, or
    // the destructor after a Close, do nothing.
    if (m_file != INVALID_HANDLE_VALUE) {
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }
}

HRESULT CRWFile::Open(const wchar_t* path, bool read, bool write, bool createAlways) {
    // The file held before is given up first, even if the new open then fails.
    Close();
    HRESULT hr = OpenFileHandle(&m_file, path, read, write, createAlways);
    // A missing path returns before the handle is set, so the closed state is stated here for
    // every kind of failure.
    if (FAILED(hr)) m_file = INVALID_HANDLE_VALUE;
    return hr;
}

HRESULT CRWFile::OpenEx(const wchar_t* path, DWORD access, DWORD shareMode, DWORD disposition) {
    Close();
    if (!path) return ReportedError(SRC_LOC, E_INVALIDARG);
    return CreateWithRetries(&m_file, path, access, shareMode, disposition);
}

// Works on a duplicate: the caller keeps its own handle and must still close it, and closing this
// object does not affect it. The two share the file position.
HRESULT CRWFile::OpenFromHandle(HANDLE file) {
    Close();
    if (file == INVALID_HANDLE_VALUE) return ReportedError(SRC_LOC, E_INVALIDARG);
    HRESULT hr = DuplicateForSelf(file, &m_file);
    if (FAILED(hr)) return ReportedHr(SRC_LOC, hr);
    return S_OK;
}

HRESULT CRWFile::GetSize64(int64_t* size) {
    if (!size) return ReportedError(SRC_LOC, E_INVALIDARG);
    if (m_file == INVALID_HANDLE_VALUE) return ReportedError(SRC_LOC, E_HANDLE);
    HRESULT hr = GetFileSize64(m_file, size);
    if (FAILED(hr)) return ReportedHr(SRC_LOC, hr);
    return S_OK;
}

HRESULT CRWFile::GetSizeU64(uint64_t* size) {
    if (!size) return ReportedError(SRC_LOC, E_INVALIDARG);
    int64_t value = 0;
    HRESULT hr = GetSize64(&value);
    if (FAILED(hr)) return hr;
    *size = static_cast<uint64_t>(value);
    return S_OK;
}

HRESULT CRWFile::GetSize(uint32_t* size) {
    if (!size) return ReportedError(SRC_LOC, E_INVALIDARG);
    int64_t value = 0;
    HRESULT hr = GetSize64(&value);
    if (FAILED(hr)) return hr;
    if (static_cast<uint64_t>(value) >= kLimit32) return ReportedError(SRC_LOC, E_OUTOFMEMORY);
    *size = static_cast<uint32_t>(value);
    return S_OK;
}

HRESULT CRWFile::GetPosition64(int64_t* position) {
    if (!position) return ReportedError(SRC_LOC, E_INVALIDARG);
    if (m_file == INVALID_HANDLE_VALUE) return ReportedError(SRC_LOC, E_HANDLE);
    HRESULT hr = GetFilePosition64(m_file, position);
    if (FAILED(hr)) return ReportedHr(SRC_LOC, hr);
    return S_OK;
}

HRESULT CRWFile::GetPositionU64(uint64_t* position) { return PositionU64(this, position); }

HRESULT CRWFile::GetPosition(uint32_t* position) { return Position32(this, position); }

HRESULT CRWFile::Seek64(const int64_t* distance, DWORD method) {
    if (!distance) return ReportedError(SRC_LOC, E_INVALIDARG);
    if (m_file == INVALID_HANDLE_VALUE) return ReportedError(SRC_LOC, E_HANDLE);
    HRESULT hr = SetFilePosition64(m_file, distance, method);
    if (FAILED(hr)) return ReportedHr(SRC_LOC, hr);
    return S_OK;
}

HRESULT CRWFile::Seek(int64_t distance, DWORD method) {
    HRESULT hr = Seek64(&distance, method);
    if (FAILED(hr)) return ReportedHr(SRC_LOC, hr);
    return S_OK;
}

// Succeeds only if all count bytes arrive. A read that meets the end of the file returns
// E_FILE_END, but the bytes before the end are already in the buffer and the position has moved
// past them.
HRESULT CRWFile::Read(void* buffer, uint32_t count) {
    if (!buffer) return ReportedError(SRC_LOC, E_INVALIDARG);
    if (m_file == INVALID_HANDLE_VALUE) return ReportedError(SRC_LOC, E_HANDLE);
    DWORD done = 0;
    if (!ReadFile(m_file, buffer, count, &done, nullptr)) return HRESULT_FROM_WIN32(GetLastError());
    if (done != count) return ReportedError(SRC_LOC, E_FILE_END);
    return S_OK;
}

HRESULT CRWFile::ReadWithCrc16(void* buffer, uint32_t count, uint16_t* crc) {
    return ReadAndCrc16(this, buffer, count, crc);
}

HRESULT CRWFile::ReadWithMD5(void* buffer, uint32_t count, CMD5* md5) { return ReadAndMD5(this, buffer, count, md5); }

HANDLE CRWFile::GetHandle() { return m_file; }
HANDLE CRWFile::GetFileHandle() { return GetHandle(); }

HRESULT CRWFile::Write(const void* buffer, uint32_t count) {
    if (!buffer) return ReportedError(SRC_LOC, E_INVALIDARG);
    if (m_file == INVALID_HANDLE_VALUE) return ReportedError(SRC_LOC, E_HANDLE);
    DWORD done = 0;
    // Written through the table, so a replaced WriteFile entry is used here and by the CRC-16 and
    // MD5 variants, which end up in this method.
    if (!g_FileSystem.WriteFile(m_file, buffer, count, &done, nullptr)) return HRESULT_FROM_WIN32(GetLastError());
    if (done != count) return ReportedError(SRC_LOC, E_FAIL);
    return S_OK;
}

HRESULT CRWFile::WriteWithCrc16(const void* buffer, uint32_t count, uint16_t* crc) {
    return WriteAndCrc16(this, buffer, count, crc);
}

HRESULT CRWFile::WriteWithMD5(const void* buffer, uint32_t count, CMD5* md5) {
    return WriteAndMD5(this, buffer, count, md5);
}

// --- CMemoryRWFile ---

void CMemoryRWFile::Close() {
    m_bytes.clear();
    m_bytes.shrink_to_fit();
    m_at = 0;
}

HRESULT CMemoryRWFile::GetSize64(int64_t* size) {
    if (!size) return ReportedError(SRC_LOC, E_INVALIDARG);
    *size = static_cast<int64_t>(m_bytes.size());
    return S_OK;
}

HRESULT CMemoryRWFile::GetSizeU64(uint64_t* size) {
    if (!size) return ReportedError(SRC_LOC, E_INVALIDARG);
    *size = m_bytes.size();
    return S_OK;
}

HRESULT CMemoryRWFile::GetSize(uint32_t* size) {
    if (!size) return ReportedError(SRC_LOC, E_INVALIDARG);
    if (m_bytes.size() >= kLimit32) return ReportedError(SRC_LOC, E_OUTOFMEMORY);
    *size = static_cast<uint32_t>(m_bytes.size());
    return S_OK;
}

HRESULT CMemoryRWFile::GetPosition64(int64_t* position) {
    if (!position) return ReportedError(SRC_LOC, E_INVALIDARG);
    *position = static_cast<int64_t>(m_at);
    return S_OK;
}

HRESULT CMemoryRWFile::GetPositionU64(uint64_t* position) { return PositionU64(this, position); }

HRESULT CMemoryRWFile::GetPosition(uint32_t* position) { return Position32(this, position); }

// Lets the position go beyond the end, as a disk file does; the size changes only when something
// is written there.
HRESULT CMemoryRWFile::Seek64(const int64_t* distance, DWORD method) {
    if (!distance) return ReportedError(SRC_LOC, E_INVALIDARG);
    int64_t base = 0;
    if (method == FILE_CURRENT) base = static_cast<int64_t>(m_at);
    else if (method == FILE_END) base = static_cast<int64_t>(m_bytes.size());
    else if (method != FILE_BEGIN) return ReportedError(SRC_LOC, E_INVALIDARG);
    // The lowest distance allowed is the one that lands on byte 0: with a base of 10, -10 gives
    // position 0 and -11 is refused, leaving the position as it was.
    if (*distance < -base) return ReportedError(SRC_LOC, E_FILE_NEGATIVE_SEEK);
    m_at = static_cast<uint64_t>(base + *distance);
    return S_OK;
}

HRESULT CMemoryRWFile::Seek(int64_t distance, DWORD method) { return Seek64(&distance, method); }

HRESULT CMemoryRWFile::Read(void* buffer, uint32_t count) {
    if (!buffer) return ReportedError(SRC_LOC, E_INVALIDARG);
    // The position may lie past the end after a seek, so that is tested first; otherwise the
    // subtraction would wrap to a huge number. With 10 bytes and position 8, a count of 3 exceeds
    // the 2 left and is refused with nothing copied and the position unchanged.
    if (m_at > m_bytes.size() || count > m_bytes.size() - m_at) return ReportedError(SRC_LOC, E_FILE_END);
    // The vector's data pointer may be null when it is empty, and memcpy must not be given null
    // even for zero bytes.
    if (count) std::memcpy(buffer, m_bytes.data() + m_at, count);
    m_at += count;
    return S_OK;
}

HRESULT CMemoryRWFile::ReadWithCrc16(void* buffer, uint32_t count, uint16_t* crc) {
    return ReadAndCrc16(this, buffer, count, crc);
}

HRESULT CMemoryRWFile::ReadWithMD5(void* buffer, uint32_t count, CMD5* md5) {
    return ReadAndMD5(this, buffer, count, md5);
}

HRESULT CMemoryRWFile::Write(const void* buffer, uint32_t count) {
    if (!buffer) return ReportedError(SRC_LOC, E_INVALIDARG);
    // Computed in 64 bits so that the sum cannot wrap before it is compared with the limit.
    const uint64_t end = m_at + count;
    // Keeps the content below 2 GiB, so that the 32-bit GetSize can report it.
    if (end >= kLimit32) return ReportedError(SRC_LOC, E_OUTOFMEMORY);
    try {
        // Grows but never shrinks, so writing in the middle keeps the bytes after it. A gap left
        // by a seek is filled with zeros: with 10 bytes and position 20, writing 5 gives 25 bytes,
        // of which 10 to 19 are zero. If memory runs out, content and position stay as they were.
        if (end > m_bytes.size()) m_bytes.resize(static_cast<size_t>(end));
    } catch (const std::bad_alloc&) {
        return ReportedError(SRC_LOC, E_OUTOFMEMORY);
    }
    if (count) std::memcpy(m_bytes.data() + m_at, buffer, count);
    m_at = end;
    return S_OK;
}

HRESULT CMemoryRWFile::WriteWithCrc16(const void* buffer, uint32_t count, uint16_t* crc) {
    return WriteAndCrc16(this, buffer, count, crc);
}

HRESULT CMemoryRWFile::WriteWithMD5(const void* buffer, uint32_t count, CMD5* md5) {
    return WriteAndMD5(this, buffer, count, md5);
}

// --- CPartialFile ---

CPartialFile::CPartialFile() : m_file(INVALID_HANDLE_VALUE), m_start(0), m_length(0) {}

// The class name fixes which Close runs, with no virtual dispatch during destruction.
CPartialFile::~CPartialFile() { CPartialFile::Close(); }

void CPartialFile::Close() {
    if (m_file != INVALID_HANDLE_VALUE) {
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }
    m_start = 0;
    m_length = 0;
}

// Opens a window of length bytes that begins at the source's current position, so the caller must
// place the source first. An unusable source is refused before Close, which leaves an earlier
// window open; a later failure leaves the object closed.
HRESULT CPartialFile::Open(HANDLE source, uint32_t length) {
    if (!IsUsableHandle(source)) return ReportedError(SRC_LOC, E_INVALIDARG);
    Close();
    int64_t size = 0, position = 0;
    HRESULT hr = GetFileSize64(source, &size);
    if (FAILED(hr)) return ReportedHr(SRC_LOC, hr);
    hr = GetFilePosition64(source, &position);
    if (FAILED(hr)) return ReportedHr(SRC_LOC, hr);
    // Testing position against size first keeps the difference from being negative. For a file of
    // 1000 bytes at position 900, a length of 100 fits exactly and 101 is refused.
    if (position > size || static_cast<uint64_t>(size - position) < length) return ReportedError(SRC_LOC, E_INVALIDARG);
    hr = DuplicateForSelf(source, &m_file);
    if (FAILED(hr)) return ReportedHr(SRC_LOC, hr);
    // Kept as an absolute offset in the underlying file; the positions given to callers are
    // counted from here.
    m_start = static_cast<uint64_t>(position);
    m_length = length;
    return S_OK;
}

HRESULT CPartialFile::GetSize64(int64_t* size) {
    if (!size) return ReportedError(SRC_LOC, E_INVALIDARG);
    if (m_file == INVALID_HANDLE_VALUE) return ReportedError(SRC_LOC, E_HANDLE);
    *size = m_length;
    return S_OK;
}

HRESULT CPartialFile::GetSizeU64(uint64_t* size) {
    if (!size) return ReportedError(SRC_LOC, E_INVALIDARG);
    if (m_file == INVALID_HANDLE_VALUE) return ReportedError(SRC_LOC, E_HANDLE);
    *size = m_length;
    return S_OK;
}

HRESULT CPartialFile::GetSize(uint32_t* size) {
    if (!size) return ReportedError(SRC_LOC, E_INVALIDARG);
    if (m_file == INVALID_HANDLE_VALUE) return ReportedError(SRC_LOC, E_HANDLE);
    if (m_length >= kLimit32) return ReportedError(SRC_LOC, E_OUTOFMEMORY);
    *size = m_length;
    return S_OK;
}

// Turns the real file position into one relative to the window. The position is shared with the
// source handle, so someone else may have moved it out of the window, and both sides are checked.
// With start 100 and length 50, a real position of 120 gives 20, 150 gives 50 (the end, still
// valid), and 99 or 151 is an error.
HRESULT CPartialFile::GetPosition64(int64_t* position) {
    if (!position) return ReportedError(SRC_LOC, E_INVALIDARG);
    if (m_file == INVALID_HANDLE_VALUE) return ReportedError(SRC_LOC, E_HANDLE);
    int64_t real = 0;
    HRESULT hr = GetFilePosition64(m_file, &real);
    if (FAILED(hr)) return ReportedHr(SRC_LOC, hr);
    uint64_t p = static_cast<uint64_t>(real);
    if (p < m_start) return ReportedError(SRC_LOC, E_FILE_NEGATIVE_SEEK);
    if (p - m_start > m_length) return ReportedError(SRC_LOC, E_FILE_END);
    *position = static_cast<int64_t>(p - m_start);
    return S_OK;
}

HRESULT CPartialFile::GetPositionU64(uint64_t* position) { return PositionU64(this, position); }

HRESULT CPartialFile::GetPosition(uint32_t* position) { return Position32(this, position); }

// Works out an absolute target for each method, checks it against the window and only then moves
// the file, so a refused seek changes nothing. With start 100 and length 50, -10 from FILE_END
// goes to 140 in the underlying file, which GetPosition64 reports as 40.
HRESULT CPartialFile::Seek64(const int64_t* distance, DWORD method) {
    if (!distance) return ReportedError(SRC_LOC, E_INVALIDARG);
    if (m_file == INVALID_HANDLE_VALUE) return ReportedError(SRC_LOC, E_HANDLE);
    int64_t base = 0;
    if (method == FILE_BEGIN) {
        base = static_cast<int64_t>(m_start);
    } else if (method == FILE_CURRENT) {
        // This is already an absolute position, so m_start must not be added to it.
        HRESULT hr = GetFilePosition64(m_file, &base);
        if (FAILED(hr)) return ReportedHr(SRC_LOC, hr);
    } else if (method == FILE_END) {
        base = static_cast<int64_t>(m_start + m_length);
    } else {
        return ReportedError(SRC_LOC, E_INVALIDARG);
    }
    // Wrapping arithmetic: a distance that overflows lands outside the window and is refused.
    int64_t target = static_cast<int64_t>(static_cast<uint64_t>(base) + static_cast<uint64_t>(*distance));
    if (target < static_cast<int64_t>(m_start)) return ReportedError(SRC_LOC, E_FILE_NEGATIVE_SEEK);
    // The end itself is allowed, as the place where a read to the last byte stops.
    if (static_cast<uint64_t>(target) > m_start + m_length) return ReportedError(SRC_LOC, E_FILE_END);
    HRESULT hr = SetFilePosition64(m_file, &target, FILE_BEGIN);
    if (FAILED(hr)) return ReportedHr(SRC_LOC, hr);
    return S_OK;
}

HRESULT CPartialFile::Seek(int64_t distance, DWORD method) {
    HRESULT hr = Seek64(&distance, method);
    if (FAILED(hr)) return ReportedHr(SRC_LOC, hr);
    return S_OK;
}

HRESULT CPartialFile::Read(void* buffer, uint32_t count) {
    if (!buffer) return ReportedError(SRC_LOC, E_INVALIDARG);
    if (m_file == INVALID_HANDLE_VALUE) return ReportedError(SRC_LOC, E_HANDLE);
    int64_t r = 0;
    HRESULT hr = GetPosition64(&r);
    if (FAILED(hr)) return hr;
    // Checked before reading because the underlying file usually goes on after the window, and
    // ReadFile would deliver those bytes without complaint. At position 40 of 50, 10 bytes pass
    // and 11 are refused.
    if (static_cast<uint64_t>(r) + count > m_length) return ReportedError(SRC_LOC, E_FILE_END);
    DWORD done = 0;
    if (!ReadFile(m_file, buffer, count, &done, nullptr)) return ReportedHr(SRC_LOC, HRESULT_FROM_WIN32(GetLastError()));
    // The window lay inside the file when it was opened, so a short read here is not the window's
    // end but an underlying file that has become shorter.
    if (done != count) return ReportedError(SRC_LOC, E_FAIL);
    return S_OK;
}

HRESULT CPartialFile::ReadWithCrc16(void* buffer, uint32_t count, uint16_t* crc) {
    return ReadAndCrc16(this, buffer, count, crc);
}

HRESULT CPartialFile::ReadWithMD5(void* buffer, uint32_t count, CMD5* md5) { return ReadAndMD5(this, buffer, count, md5); }

HANDLE CPartialFile::GetHandle() { return m_file; }
HANDLE CPartialFile::GetFileHandle() { return GetHandle(); }

// --- CRC-16 transfers ---

namespace {
// The last error a handle transfer would have left for a failed file call.
void SetLastErrorFrom(HRESULT hr, DWORD fallback) {
    // Takes the Win32 code back out of a wrapped HRESULT: 0x80070005 sets 5. A result of another
    // facility, such as E_FAIL, has no such code and sets the fallback, so that a failure does not
    // leave the last error at 0.
    SetLastError(HRESULT_FACILITY(hr) == FACILITY_WIN32 && HRESULT_CODE(hr) != 0 ? HRESULT_CODE(hr) : fallback);
}
}  // namespace

// Reports through its return value and the thread's last error instead of an HRESULT. The sum is
// optional here, unlike in ReadWithCrc16, and a count of zero succeeds without touching the file,
// the sum or the last error.
bool ReadFileCrc16(IRFile* file, void* buffer, uint32_t count, uint16_t* crc) {
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (count == 0) return true;
    const HRESULT hr = file->Read(buffer, count);
    if (FAILED(hr)) {
        SetLastErrorFrom(hr, ERROR_HANDLE_EOF);
        return false;
    }
    if (crc) UpdateCrc16(buffer, count, crc);
    return true;
}

// The writing counterpart of ReadFileCrc16, with the same rules for a zero count and a missing
// sum.
bool WriteFileCrc16(IRWFile* file, const void* buffer, uint32_t count, uint16_t* crc) {
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (count == 0) return true;
    const HRESULT hr = file->Write(buffer, count);
    if (FAILED(hr)) {
        SetLastErrorFrom(hr, ERROR_WRITE_FAULT);
        return false;
    }
    if (crc) UpdateCrc16(buffer, count, crc);
    return true;
}

// --- chunk framing ---

HRESULT WriteDataChunkHeader(IRWFile* file, uint32_t payloadSize) {
    // The marker and the size are stored low byte first: a payload of 0x12345 bytes gives 45 23 01
    // 00.
    uint8_t header[DATA_CHUNK_HEADER_SIZE] = {static_cast<uint8_t>(DATA_CHUNK_MARKER & 0xFF),
                                              static_cast<uint8_t>(DATA_CHUNK_MARKER >> 8),
                                              static_cast<uint8_t>(payloadSize),
                                              static_cast<uint8_t>(payloadSize >> 8),
                                              static_cast<uint8_t>(payloadSize >> 16),
                                              static_cast<uint8_t>(payloadSize >> 24)};
    // Covers the marker and the size only; the payload is not part of this sum.
    const uint16_t crc = UpdateCrc16(header, 6, nullptr);
    // The CRC goes high byte first, unlike the fields before it. ReadDataChunkHeader runs its sum
    // over these two bytes as well and expects 0, which depends on this order.
    header[6] = static_cast<uint8_t>(crc >> 8);
    header[7] = static_cast<uint8_t>(crc & 0xFF);
    if (!WriteFileCrc16(file, header, sizeof(header), nullptr)) return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}

// Reads the fields in the order WriteDataChunkHeader stores them, with one sum running through all
// of them. *payloadSize is filled in before the sum is checked, so it may be used only when S_OK
// is returned. A failure leaves the file after the bytes already read.
HRESULT ReadDataChunkHeader(IRFile* file, uint32_t* payloadSize) {
    if (!payloadSize) return ReportedError(SRC_LOC, E_INVALIDARG);
    uint16_t crc = 0;
    uint8_t marker[2], size[4], stored[2];
    if (!ReadFileCrc16(file, marker, 2, &crc)) return HRESULT_FROM_WIN32(GetLastError());
    if ((marker[0] | (marker[1] << 8)) != DATA_CHUNK_MARKER) return ReportedError(SRC_LOC, E_DATA_DAMAGED);
    if (!ReadFileCrc16(file, size, 4, &crc)) return HRESULT_FROM_WIN32(GetLastError());
    *payloadSize = static_cast<uint32_t>(size[0]) | (static_cast<uint32_t>(size[1]) << 8) |
                   (static_cast<uint32_t>(size[2]) << 16) | (static_cast<uint32_t>(size[3]) << 24);
    if (!ReadFileCrc16(file, stored, 2, &crc)) return HRESULT_FROM_WIN32(GetLastError());
    // Summing a message followed by its own CRC gives 0, so no comparison with the stored value is
    // needed.
    if (crc != 0) return ReportedError(SRC_LOC, E_DATA_DAMAGED);
    return S_OK;
}

// A header position of -1 means that no chunk is open.
CDataChunk::CDataChunk() : m_file(nullptr), m_headerPosition(-1) {}

// Only forgets the file, which belongs to the caller. A chunk not closed with End keeps the size 0
// that Begin wrote.
CDataChunk::~CDataChunk() { Detach(); }

// Starts a chunk by writing a header with size 0 to hold the place until End knows the length. A
// chunk still open is ended first, so chunks follow one another and do not nest.
HRESULT CDataChunk::Begin(IRWFile* file) {
    if (!file) return ReportedError(SRC_LOC, E_INVALIDARG);
    HRESULT hr = End();
    if (FAILED(hr)) return ReportedHr(SRC_LOC, hr);
    // Taken before the header is written, because End must return to the header's first byte.
    int64_t position = 0;
    if (FAILED(file->GetPosition64(&position))) return ReportedError(SRC_LOC, E_INVALIDARG);  // not open
    hr = WriteDataChunkHeader(file, 0);
    if (FAILED(hr)) return ReportedHr(SRC_LOC, hr);
    // Set only after the header is written, so a failed Begin leaves no chunk open.
    m_file = file;
    m_headerPosition = position;
    return S_OK;
}

// Measures the payload, goes back to write the real header and returns to the end so that writing
// can continue. The length comes from the current position, so the caller must be standing at the
// end of the payload. With no chunk open it returns S_FALSE, which counts as success.
HRESULT CDataChunk::End() {
    if (!m_file || m_headerPosition < 0) return S_FALSE;
    IRWFile* file = m_file;
    const int64_t header = m_headerPosition;
    // Done before the file calls, so a failed End is not tried again by the next Begin or End.
    Detach();
    int64_t end = 0;
    HRESULT hr = file->GetPosition64(&end);
    if (SUCCEEDED(hr)) hr = file->Seek64(&header, FILE_BEGIN);
    // With the 8-byte header at 100 and 50 bytes of payload, the end is 158 and the size is 158 -
    // 100 - 8 = 50.
    if (SUCCEEDED(hr)) hr = WriteDataChunkHeader(file, static_cast<uint32_t>(end - header - DATA_CHUNK_HEADER_SIZE));
    if (SUCCEEDED(hr)) hr = file->Seek64(&end, FILE_BEGIN);
    if (FAILED(hr)) return ReportedHr(SRC_LOC, hr);
    return S_OK;
}

void CDataChunk::Detach() {
    m_file = nullptr;
    m_headerPosition = -1;
}

// --- writing through a temporary file ---

namespace {

// A read-only file is refused before anything is written: MoveFileExW does not replace one,
// and a user allowed to write anything (an administrator) would not be refused by the system.
HRESULT RefuseReadOnly(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    // A path whose attributes cannot be read, such as a file that does not exist yet, is let
    // through; opening it will show any real problem.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return ReportedHr(SRC_LOC, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    return S_OK;
}

// Writes the new content to a file beside the target and moves it over the target only once it is
// complete. Until the move the target is untouched, so a failing writer leaves the old content in
// place. The writer must leave the file open, since its handle is flushed afterwards.
HRESULT ReplaceThroughTemporary(const wchar_t* path, const std::function<HRESULT(IRWFile* file)>& write, bool flush) {
    wchar_t temp[MAX_PATH + 8];
    if (!path || !write) return ReportedError(SRC_LOC, E_INVALIDARG);
    const int n = _snwprintf(temp, MAX_PATH + 8, L"%ls.tmp", path);
    // The length includes ".tmp", so the path itself may have at most 255 characters. A negative
    // result means the name did not fit the buffer.
    if (n <= 0 || n >= MAX_PATH) return ReportedError(SRC_LOC, E_INVALIDARG);
    if (HRESULT refused = RefuseReadOnly(path); FAILED(refused)) return refused;
    CRWFile file;
    HRESULT hr = file.Open(temp, true, true, true);
    if (FAILED(hr)) return hr;
    hr = write(&file);
    // The data is flushed before the move, so that the new name does not reach the disk ahead of
    // the content.
    if (SUCCEEDED(hr) && flush && !g_FileSystem.FlushFileBuffers(file.GetHandle())) hr = HResultFromLastError();
    // The temporary file was opened without sharing, so it must be closed before it can be moved
    // or deleted.
    file.Close();
    const DWORD move = MOVEFILE_REPLACE_EXISTING | (flush ? MOVEFILE_WRITE_THROUGH : 0);
    if (SUCCEEDED(hr) && !g_FileSystem.MoveFileExW(temp, path, move)) hr = HResultFromLastError();
    if (FAILED(hr)) {
        // Reached only after the temporary file was opened, so what is removed is this call's own
        // partial output.
        DeleteFileW(temp);
        return ReportedHr(SRC_LOC, hr);
    }
    return S_OK;
}

// The returned function refers to the vector and does not copy it, so the vector must outlive it.
// An empty vector skips the write because its data pointer may be null, which Write refuses; the
// result is then an empty file.
std::function<HRESULT(IRWFile* file)> WriterOf(const std::vector<uint8_t>& bytes) {
    return [&bytes](IRWFile* file) {
        return bytes.empty() ? S_OK : file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    };
}

}  // namespace

HRESULT WriteFileReplacing(const wchar_t* path, const std::function<HRESULT(IRWFile* file)>& write) {
    return ReplaceThroughTemporary(path, write, true);
}

HRESULT WriteFileReplacing(const wchar_t* path, const std::vector<uint8_t>& bytes) {
    return ReplaceThroughTemporary(path, WriterOf(bytes), true);
}

HRESULT WriteWorkingFile(const wchar_t* path, const std::vector<uint8_t>& bytes) {
    if (!path) return ReportedError(SRC_LOC, E_INVALIDARG);
    // WriteFile takes a 32-bit count, so a longer vector would be cut by the cast below.
    if (bytes.size() > UINT32_MAX) return ReportedError(SRC_LOC, E_INVALIDARG);
    if (HRESULT refused = RefuseReadOnly(path); FAILED(refused)) return refused;
    // Opened as it is and cut after the new bytes: creating a file anew (or a temporary one
    // to move over it) costs many times the write itself.
    // Readers that let it be written may have it open; a sharing violation is tried again as
    // every open of the program does.
    HANDLE file = INVALID_HANDLE_VALUE;
    HRESULT hr = CreateWithRetries(&file, path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
    if (FAILED(hr)) return ReportedHr(SRC_LOC, hr);
    DWORD written = 0;
    // With nothing to write the call is skipped and written stays 0, which equals the size, so the
    // next test passes and the file is simply cut to zero.
    if (!bytes.empty() &&
        !g_FileSystem.WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        hr = HResultFromLastError();
    else if (written != bytes.size())
        hr = E_FAIL;
    // The file position is now just after the new bytes. If the old file had 100 bytes and 60 were
    // written, the last 40 old ones would remain without this cut. It is skipped after a failed
    // write.
    if (SUCCEEDED(hr) && !SetEndOfFile(file)) hr = HResultFromLastError();
    CloseHandle(file);
    return FAILED(hr) ? ReportedHr(SRC_LOC, hr) : S_OK;
}

// Reads into a vector of its own and swaps it in at the end, so *bytes keeps its old content on
// any failure. Files of 2 GiB or more are refused by GetSize.
HRESULT ReadWholeFileBytes(const wchar_t* path, std::vector<uint8_t>* bytes) {
    if (!bytes) return ReportedError(SRC_LOC, E_INVALIDARG);
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    if (FAILED(hr)) return hr;
    uint32_t size = 0;
    if (FAILED(hr = file.GetSize(&size))) return hr;
    std::vector<uint8_t> read;
    try {
        read.resize(size);
    } catch (const std::bad_alloc&) {
        return ReportedError(SRC_LOC, E_OUTOFMEMORY);
    }
    // An empty file skips the read, since the vector's data pointer may then be null and Read
    // refuses null; the caller gets an empty vector and S_OK.
    if (size && FAILED(hr = file.Read(read.data(), size))) return hr;
    bytes->swap(read);
    return S_OK;
}
