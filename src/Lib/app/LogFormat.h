// Layout of the binary log file "tavel.log", shared by the writer and its readers.
// Integers are little-endian; each header and record ends in a CRC-16 over all its
// earlier bytes, stored high byte first. Paths and messages are code page 932 with
// every byte XOR-ed with LogScrambleMask; length fields are not scrambled.
#pragma once
#include <cstdint>

namespace LogFormat {
constexpr char FileMagic[4] = {'L', 'O', 'G', ' '};
constexpr char TextMagic[4] = {'D', 'A', 'T', 'A'};
constexpr uint32_t Version = 1;
constexpr uint32_t HeaderSize = 26;          // magic, version, SYSTEMTIME, CRC
constexpr uint32_t SystemTimeSize = 16;      // eight unsigned 16-bit fields
constexpr uint32_t MaxStringBytes = 1024;    // longest stored path or message
constexpr uint32_t SizeLimit = 0xA00000;     // no record is appended once the file is this large
constexpr uint8_t LogScrambleMask = 0x5A;
constexpr uint32_t FlagShift = 16;           // stored flag word = report flags << 16
}  // namespace LogFormat
