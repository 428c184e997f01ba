// Reads the records of a binary log file back, checking each record's CRC-16.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SLogTime {
    uint16_t Year, Month, DayOfWeek, Day, Hour, Minute, Second, Milliseconds;
};

struct SLogRecord {
    bool Intact = false;      // complete, with a CRC residue of 0
    uint32_t FlagWord = 0;    // report flags << 16
    SLogTime Time{};
    std::string SourceFile;   // code page 932, unscrambled
    uint32_t Line = 0;
    uint32_t ThreadId = 0;
    std::string Message;      // code page 932, unscrambled
    std::wstring SourceFileW() const;
    std::wstring MessageW() const;
};

struct SLogFile {
    bool HeaderIntact = false;
    uint32_t Version = 0;
    SLogTime Created{};
    std::vector<SLogRecord> Records;  // the last one may be damaged or cut short
};

// Parses a whole log file image. Text records only; parsing stops at the first
// record that cannot be framed (its remains are reported as one damaged record).
SLogFile ParseLog(const std::vector<uint8_t>& bytes);
// Reads and parses a log file, also one a running program is appending to; false when the
// file cannot be opened or read.
bool ReadLogFile(const wchar_t* path, SLogFile& log);
