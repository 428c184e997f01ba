#include "Lib/app/LogFile.h"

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

// Writes bytes and runs them into the record's CRC. Nothing about the log itself is
// reported (a report would come back here).
bool Put(HANDLE file, const void* data, uint32_t size, uint16_t* crc) {
    DWORD done = 0;
    if (!WriteFile(file, data, size, &done, nullptr) || done != size) return false;
    if (crc) UpdateCrc16(data, size, crc);
    return true;
}

bool PutU32(HANDLE file, uint32_t value, uint16_t* crc) {
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return Put(file, bytes, 4, crc);
}

bool PutTime(HANDLE file, uint16_t* crc) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    const WORD fields[8] = {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
    uint8_t bytes[LogFormat::SystemTimeSize];
    for (int i = 0; i < 8; ++i) {
        bytes[i * 2] = uint8_t(fields[i]);
        bytes[i * 2 + 1] = uint8_t(fields[i] >> 8);
    }
    return Put(file, bytes, sizeof(bytes), crc);
}

bool PutCrc(HANDLE file, uint16_t crc) {
    uint8_t bytes[2] = {uint8_t(crc >> 8), uint8_t(crc)};
    return Put(file, bytes, 2, nullptr);
}

// Length (cut at 1024 bytes) and the scrambled bytes of a string.
bool PutScrambled(HANDLE file, const char* text, size_t length, uint16_t* crc) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(length, LogFormat::MaxStringBytes));
    uint8_t bytes[LogFormat::MaxStringBytes];
    for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(text[i]) ^ LogFormat::LogScrambleMask;
    return PutU32(file, n, crc) && Put(file, bytes, n, crc);
}

// The head shared by every record kind: magic, flag word, time, path, line, thread.
bool PutHead(HANDLE file, uint32_t flagWord, const char* sourceFile, uint32_t line, uint16_t* crc) {
    char path[LogFormat::MaxStringBytes + 1];
    NormalizeSourcePath(sourceFile, path, sizeof(path));
    return Put(file, LogFormat::TextMagic, 4, crc) && PutU32(file, flagWord, crc) && PutTime(file, crc) &&
           PutScrambled(file, path, strlen(path), crc) && PutU32(file, line, crc) &&
           PutU32(file, GetCurrentThreadId(), crc);
}

constexpr int kLogOpenAttempts = 100;

// Opens the log for one record, positioned at its end; null when there is no log,
// it cannot be opened, or it has reached its size limit.
HANDLE OpenForRecord() {
    if (!g_path) return INVALID_HANDLE_VALUE;
    // A reader that holds the file for a moment (a log viewer, a test) does not cost the
    // record: a sharing violation is tried again for a short while.
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < kLogOpenAttempts; ++attempt) {
        file = CreateFileW(g_path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) break;
        Sleep(2);
    }
    if (file == INVALID_HANDLE_VALUE) return file;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart >= LogFormat::SizeLimit ||
        SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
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
    DeleteFileW(path);
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    uint16_t crc = 0;
    bool ok = Put(file, LogFormat::FileMagic, 4, &crc) && PutU32(file, LogFormat::Version, &crc) &&
              PutTime(file, &crc) && PutCrc(file, crc);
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
    CLogLock lock;
    HANDLE file = OpenForRecord();
    if (file == INVALID_HANDLE_VALUE) return;
    std::wstring message = ApplyEmptyFormat(text ? text : L"");
    int bytes = WideCharToMultiByte(932, 0, message.c_str(), static_cast<int>(message.size()), nullptr, 0, nullptr,
                                    nullptr);
    std::vector<char> sjis(static_cast<size_t>(bytes) + 1);
    WideCharToMultiByte(932, 0, message.c_str(), static_cast<int>(message.size()), sjis.data(), bytes, nullptr,
                        nullptr);
    uint16_t crc = 0;
    if (PutHead(file, flags << LogFormat::FlagShift, sourceFile, line, &crc) &&
        PutScrambled(file, sjis.data(), static_cast<size_t>(bytes), &crc))
        PutCrc(file, crc);
    CloseHandle(file);
}

void WriteLogBlockRecord(const char* sourceFile, uint32_t line, uint32_t /*flags*/, uint32_t length,
                         const void* bytes) {
    if (!Started()) return;
    CLogLock lock;
    HANDLE file = OpenForRecord();
    if (file == INVALID_HANDLE_VALUE) return;
    uint16_t crc = 0;
    if (PutHead(file, 0, sourceFile, line, &crc) && PutU32(file, length, &crc) &&
        (length == 0 || Put(file, bytes, length, &crc)))
        PutCrc(file, crc);
    CloseHandle(file);
}

void WriteLogStreamRecord(const char* sourceFile, uint32_t line, uint32_t flagWord, LogStreamCallback callback,
                          uintptr_t user) {
    if (!Started() || !callback) return;
    CLogLock lock;
    HANDLE file = OpenForRecord();
    if (file == INVALID_HANDLE_VALUE) return;
    uint16_t crc = 0;
    LARGE_INTEGER zero{}, lengthPos{}, end{};
    if (PutHead(file, flagWord, sourceFile, line, &crc) && SetFilePointerEx(file, zero, &lengthPos, FILE_CURRENT) &&
        PutU32(file, 0, nullptr) && callback(file, user) && SetFilePointerEx(file, zero, &end, FILE_CURRENT) &&
        end.QuadPart - lengthPos.QuadPart >= 4) {
        uint32_t length = static_cast<uint32_t>(end.QuadPart - lengthPos.QuadPart - 4);
        if (SetFilePointerEx(file, lengthPos, nullptr, FILE_BEGIN) && PutU32(file, length, &crc)) {
            std::vector<uint8_t> piece(8192);
            uint32_t left = length;
            bool ok = true;
            while (ok && left > 0) {
                DWORD want = std::min<uint32_t>(left, 8192), got = 0;
                ok = ReadFile(file, piece.data(), want, &got, nullptr) && got == want;
                if (ok) UpdateCrc16(piece.data(), want, &crc);
                left -= want;
            }
            if (ok) PutCrc(file, crc);
        }
    }
    CloseHandle(file);
}

void WriteLogBlockRecord(const SSourceLocation& loc, uint32_t length, const void* bytes) {
    WriteLogBlockRecord(loc.File, loc.Line, 0, length, bytes);
}

void WriteLogStreamRecord(const SSourceLocation& loc, uint32_t flagWord, LogStreamCallback callback, uintptr_t user) {
    WriteLogStreamRecord(loc.File, loc.Line, flagWord, callback, user);
}
