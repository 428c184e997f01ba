/*
 * Loads a log file into memory and splits it into a header and records. ParseLog reads the header
 * with one CCursor and each record with a new one that starts where the last ended, so each CRC
 * covers exactly one block. A record's strings stay in code page 932 until SourceFileW or MessageW
 * converts them.
 */
#include "common/LogReader.h"

#include <windows.h>

#include <cstring>

#include "Lib/app/CRC.h"
#include "Lib/app/LogFormat.h"

namespace {

// Each byte taken also enters the CRC, the stored check included, so an intact block ends with
// Crc() at 0. The byte vector is only referenced and must outlive the cursor.
class CCursor {
public:
    explicit CCursor(const std::vector<uint8_t>& bytes, size_t pos) : m_bytes(bytes), m_pos(pos) {}
    bool Take(void* out, size_t n) {
        if (m_bytes.size() - m_pos < n) return false;
        std::memcpy(out, m_bytes.data() + m_pos, n);
        UpdateCrc16(m_bytes.data() + m_pos, static_cast<uint32_t>(n), &m_crc);
        m_pos += n;
        return true;
    }
    bool U16(uint16_t& v) {
        uint8_t b[2];
        if (!Take(b, 2)) return false;
        v = static_cast<uint16_t>(b[0] | (b[1] << 8));
        return true;
    }
    bool U32(uint32_t& v) {
        uint8_t b[4];
        if (!Take(b, 4)) return false;
        v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
        return true;
    }
    bool Time(SLogTime& t) {
        return U16(t.Year) && U16(t.Month) && U16(t.DayOfWeek) && U16(t.Day) && U16(t.Hour) && U16(t.Minute) &&
               U16(t.Second) && U16(t.Milliseconds);
    }
    bool Scrambled(std::string& out) {
        uint32_t n;
        // The limit is tested before the resize, so a damaged length cannot ask for gigabytes. The
        // CRC sees the bytes still scrambled, as Take runs before the mask is removed.
        if (!U32(n) || n > LogFormat::MaxStringBytes) return false;
        out.resize(n);
        if (!Take(&out[0], n)) return false;
        for (char& c : out) c = static_cast<char>(static_cast<uint8_t>(c) ^ LogFormat::LogScrambleMask);
        return true;
    }
    uint16_t Crc() const { return m_crc; }
    size_t Pos() const { return m_pos; }

private:
    const std::vector<uint8_t>& m_bytes;
    size_t m_pos;
    uint16_t m_crc = 0;
};

std::wstring ToWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    // The first call only measures. With the length given, no terminator is counted; a length of 0
    // would be an error, hence the early return above.
    int n = MultiByteToWideChar(932, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(932, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

}  // namespace

std::wstring SLogRecord::SourceFileW() const { return ToWide(SourceFile); }
std::wstring SLogRecord::MessageW() const { return ToWide(Message); }

SLogFile ParseLog(const std::vector<uint8_t>& bytes) {
    SLogFile log;
    CCursor head(bytes, 0);
    char magic[4];
    uint16_t crc;
    log.HeaderIntact = head.Take(magic, 4) && std::memcmp(magic, LogFormat::FileMagic, 4) == 0 &&
                       head.U32(log.Version) && head.Time(log.Created) && head.U16(crc) && head.Crc() == 0;
    if (!log.HeaderIntact) return log;
    size_t pos = head.Pos();
    while (pos < bytes.size()) {
        CCursor cur(bytes, pos);
        SLogRecord record;
        bool framed = cur.Take(magic, 4) && std::memcmp(magic, LogFormat::TextMagic, 4) == 0 &&
                      cur.U32(record.FlagWord) && cur.Time(record.Time) && cur.Scrambled(record.SourceFile) &&
                      cur.U32(record.Line) && cur.U32(record.ThreadId) && cur.Scrambled(record.Message) &&
                      cur.U16(crc);
        // A record with a wrong CRC but readable lengths is kept as damaged, and parsing goes on
        // behind it; one that is not framed gives no next position and ends the loop.
        record.Intact = framed && cur.Crc() == 0;
        log.Records.push_back(record);
        if (!framed) break;
        pos = cur.Pos();
    }
    return log;
}

bool ReadLogFile(const wchar_t* path, SLogFile& log) {
    // The program opens its log alone for each record it appends: a reader that meets it there
    // tries again for a while (about two seconds) instead of taking the log for missing.
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        // Only a sharing violation is tried again; a missing file ends the loop at once.
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) break;
        Sleep(2);
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    // An empty file counts as read, and ParseLog then reports its header as not intact. A short
    // read fails and leaves log unchanged.
    bool ok = bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
                                got == bytes.size());
    CloseHandle(file);
    if (ok) log = ParseLog(bytes);
    return ok;
}
