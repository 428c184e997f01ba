#include "Lib/app/LogFile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "Lib/app/CRC.h"
#include "Lib/app/LogFormat.h"
#include "Lib/app/Report.h"

namespace {

CRITICAL_SECTION g_lock;
std::atomic<DWORD> g_owner{static_cast<DWORD>(-1)};  // thread that started the logger; -1 while stopped
wchar_t* g_path = nullptr;                            // null until a log file was created

bool Started() { return g_owner.load() != static_cast<DWORD>(-1); }

// A record is made whole in memory and written with one write. Nothing about the log itself
// is reported (a report would come back here).
void Put(std::vector<uint8_t>& out, const void* data, size_t size, uint16_t* crc) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
    if (crc) UpdateCrc16(data, static_cast<uint32_t>(size), crc);
}

void PutU32(std::vector<uint8_t>& out, uint32_t value, uint16_t* crc) {
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    Put(out, bytes, 4, crc);
}

void PutTime(std::vector<uint8_t>& out, uint16_t* crc) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    const WORD fields[8] = {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
    uint8_t bytes[LogFormat::SystemTimeSize];
    for (int i = 0; i < 8; ++i) {
        bytes[i * 2] = uint8_t(fields[i]);
        bytes[i * 2 + 1] = uint8_t(fields[i] >> 8);
    }
    Put(out, bytes, sizeof(bytes), crc);
}

void PutCrc(std::vector<uint8_t>& out, uint16_t crc) {
    uint8_t bytes[2] = {uint8_t(crc >> 8), uint8_t(crc)};
    Put(out, bytes, 2, nullptr);
}

// Length (cut at 1024 bytes) and the scrambled bytes of a string.
void PutScrambled(std::vector<uint8_t>& out, const char* text, size_t length, uint16_t* crc) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(length, LogFormat::MaxStringBytes));
    uint8_t bytes[LogFormat::MaxStringBytes];
    for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(text[i]) ^ LogFormat::LogScrambleMask;
    PutU32(out, n, crc);
    Put(out, bytes, n, crc);
}

// The head shared by every record kind: magic, flag word, time, path, line, thread.
void PutHead(std::vector<uint8_t>& out, uint32_t flagWord, const char* sourceFile, uint32_t line, uint16_t* crc) {
    char path[LogFormat::MaxStringBytes + 1];
    NormalizeSourcePath(sourceFile, path, sizeof(path));
    Put(out, LogFormat::TextMagic, 4, crc);
    PutU32(out, flagWord, crc);
    PutTime(out, crc);
    PutScrambled(out, path, strlen(path), crc);
    PutU32(out, line, crc);
    PutU32(out, GetCurrentThreadId(), crc);
}

bool WriteWhole(HANDLE file, const std::vector<uint8_t>& bytes) {
    DWORD done = 0;
    return bytes.empty() ||
           (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) && done == bytes.size());
}

constexpr int kLogOpenAttempts = 100;
// The records made while the file could not be opened, in their order and with their own
// times: a reader that holds the log (a log viewer, a test reading it) delays them but does not
// cost them. They go ahead of the next record that gets the file, or with WriteLogBacklog.
constexpr size_t kBacklogLimit = 256 * 1024;
std::vector<uint8_t> g_backlog;
std::atomic<bool> g_hasBacklog{false};

void DropBacklog() {
    g_backlog.clear();
    g_hasBacklog = false;
}

enum class EOpen { Opened, Busy, Closed };  // Closed: no log, or its size limit reached

// Opens the log positioned at its end, with the backlog written first. A sharing violation is
// tried again, up to the given number of attempts 2 ms apart.
EOpen OpenForRecord(HANDLE* opened, int attempts) {
    *opened = INVALID_HANDLE_VALUE;
    if (!g_path) return EOpen::Closed;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) Sleep(2);
        file = CreateFileW(g_path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) break;
    }
    if (file == INVALID_HANDLE_VALUE) return EOpen::Busy;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart >= LogFormat::SizeLimit ||
        SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) {
        CloseHandle(file);
        DropBacklog();
        return EOpen::Closed;
    }
    const bool written = WriteWhole(file, g_backlog);
    DropBacklog();
    if (!written) {
        CloseHandle(file);
        return EOpen::Closed;
    }
    *opened = file;
    return EOpen::Opened;
}

// Appends one whole record, or keeps it for later while the file is held elsewhere.
void AppendRecord(const std::vector<uint8_t>& record) {
    HANDLE file = INVALID_HANDLE_VALUE;
    const EOpen open = OpenForRecord(&file, kLogOpenAttempts);
    if (open == EOpen::Opened) {
        WriteWhole(file, record);
        CloseHandle(file);
    } else if (open == EOpen::Busy && g_backlog.size() + record.size() <= kBacklogLimit) {
        g_backlog.insert(g_backlog.end(), record.begin(), record.end());
        g_hasBacklog = true;
    }
}

// The stored text is the message used as a format without arguments: "%%" becomes "%".
// A lone "%" is kept as it stands instead of reading arguments that do not exist.
std::wstring ApplyEmptyFormat(const wchar_t* text) {
    std::wstring out;
    for (const wchar_t* p = text; *p; ++p) {
        out += *p;
        if (p[0] == L'%' && p[1] == L'%') ++p;
    }
    if (out.size() > 4095) out.resize(4095);
    return out;
}

class CLogLock {
public:
    CLogLock() { EnterCriticalSection(&g_lock); }
    ~CLogLock() { LeaveCriticalSection(&g_lock); }
};

}  // namespace

void NormalizeSourcePath(const char* path, char* out, size_t capacity) {
    if (!out || capacity == 0) return;
    size_t n = 0;
    // '/' is never a trail byte of code page 932, so a byte-wise swap is safe.
    for (; path && path[n] && n + 1 < capacity; ++n) out[n] = path[n] == '/' ? '\\' : path[n];
    out[n] = 0;
}

void StartLogger() {
    if (Started()) return;
    InitializeCriticalSection(&g_lock);
    g_owner = GetCurrentThreadId();
}

void ShutdownLogger() {
    if (!Started()) return;
    {
        CLogLock lock;  // what is still kept gets one more chance
        HANDLE file = INVALID_HANDLE_VALUE;
        if (g_hasBacklog && OpenForRecord(&file, kLogOpenAttempts) == EOpen::Opened) CloseHandle(file);
        DropBacklog();
    }
    g_owner = static_cast<DWORD>(-1);
    DeleteCriticalSection(&g_lock);
    delete[] g_path;
    g_path = nullptr;
}

bool CreateLogFile(const wchar_t* path) {
    if (!Started() || !path) return false;
    CLogLock lock;
    delete[] g_path;
    size_t length = wcslen(path);
    g_path = new wchar_t[length + 1];
    std::memcpy(g_path, path, (length + 1) * sizeof(wchar_t));
    DropBacklog();  // records kept for the earlier file
    DeleteFileW(path);
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::vector<uint8_t> header;
    uint16_t crc = 0;
    Put(header, LogFormat::FileMagic, 4, &crc);
    PutU32(header, LogFormat::Version, &crc);
    PutTime(header, &crc);
    PutCrc(header, crc);
    const bool ok = WriteWhole(file, header);
    CloseHandle(file);
    return ok;
}

bool CreateLogFileBesideExe() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length < 3 || length >= MAX_PATH) return false;
    wcscpy(path + length - 3, L"log");
    return CreateLogFile(path);
}

bool GetLogFilePath(wchar_t* buffer, size_t capacity) {
    if (!Started() || !buffer || capacity == 0) return false;
    CLogLock lock;
    if (!g_path || wcslen(g_path) >= capacity) return false;
    wcscpy(buffer, g_path);
    return true;
}

HANDLE OpenLogFile(const wchar_t* path, bool truncate) {
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, truncate ? CREATE_ALWAYS : OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE && !truncate) SetFilePointer(file, 0, nullptr, FILE_END);
    return file;
}

void WriteLogRecord(const char* sourceFile, uint32_t line, uint32_t flags, const wchar_t* text) {
    if (!Started()) return;
    std::wstring message = ApplyEmptyFormat(text ? text : L"");
    int bytes = WideCharToMultiByte(932, 0, message.c_str(), static_cast<int>(message.size()), nullptr, 0, nullptr,
                                    nullptr);
    std::vector<char> sjis(static_cast<size_t>(bytes) + 1);
    WideCharToMultiByte(932, 0, message.c_str(), static_cast<int>(message.size()), sjis.data(), bytes, nullptr,
                        nullptr);
    CLogLock lock;
    if (!g_path) return;
    std::vector<uint8_t> record;
    uint16_t crc = 0;
    PutHead(record, flags << LogFormat::FlagShift, sourceFile, line, &crc);
    PutScrambled(record, sjis.data(), static_cast<size_t>(bytes), &crc);
    PutCrc(record, crc);
    AppendRecord(record);
}

void WriteLogBlockRecord(const char* sourceFile, uint32_t line, uint32_t /*flags*/, uint32_t length,
                         const void* bytes) {
    if (!Started()) return;
    CLogLock lock;
    if (!g_path) return;
    std::vector<uint8_t> record;
    uint16_t crc = 0;
    PutHead(record, 0, sourceFile, line, &crc);
    PutU32(record, length, &crc);
    if (length != 0) Put(record, bytes, length, &crc);
    PutCrc(record, crc);
    AppendRecord(record);
}

void WriteLogStreamRecord(const char* sourceFile, uint32_t line, uint32_t flagWord, LogStreamCallback callback,
                          uintptr_t user) {
    if (!Started() || !callback) return;
    CLogLock lock;
    // The callback writes into the file itself: this kind is written only when the file can be
    // opened now.
    HANDLE file = INVALID_HANDLE_VALUE;
    if (OpenForRecord(&file, kLogOpenAttempts) != EOpen::Opened) return;
    std::vector<uint8_t> head;
    uint16_t crc = 0;
    PutHead(head, flagWord, sourceFile, line, &crc);
    LARGE_INTEGER zero{}, lengthPos{}, end{};
    std::vector<uint8_t> placeholder;
    PutU32(placeholder, 0, nullptr);
    if (WriteWhole(file, head) && SetFilePointerEx(file, zero, &lengthPos, FILE_CURRENT) &&
        WriteWhole(file, placeholder) && callback(file, user) && SetFilePointerEx(file, zero, &end, FILE_CURRENT) &&
        end.QuadPart - lengthPos.QuadPart >= 4) {
        uint32_t length = static_cast<uint32_t>(end.QuadPart - lengthPos.QuadPart - 4);
        std::vector<uint8_t> lengthBytes;
        PutU32(lengthBytes, length, &crc);
        if (SetFilePointerEx(file, lengthPos, nullptr, FILE_BEGIN) && WriteWhole(file, lengthBytes)) {
            std::vector<uint8_t> piece(8192);
            uint32_t left = length;
            bool ok = true;
            while (ok && left > 0) {
                DWORD want = std::min<uint32_t>(left, 8192), got = 0;
                ok = ReadFile(file, piece.data(), want, &got, nullptr) && got == want;
                if (ok) UpdateCrc16(piece.data(), want, &crc);
                left -= want;
            }
            std::vector<uint8_t> crcBytes;
            PutCrc(crcBytes, crc);
            if (ok) WriteWhole(file, crcBytes);
        }
    }
    CloseHandle(file);
}

void WriteLogBacklog() {
    if (!Started() || !g_hasBacklog) return;
    CLogLock lock;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (OpenForRecord(&file, 1) == EOpen::Opened) CloseHandle(file);
}

void WriteLogBlockRecord(const SSourceLocation& loc, uint32_t length, const void* bytes) {
    WriteLogBlockRecord(loc.File, loc.Line, 0, length, bytes);
}

void WriteLogStreamRecord(const SSourceLocation& loc, uint32_t flagWord, LogStreamCallback callback, uintptr_t user) {
    WriteLogStreamRecord(loc.File, loc.Line, flagWord, callback, user);
}
