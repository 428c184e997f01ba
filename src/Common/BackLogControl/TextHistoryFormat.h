// The text history's save block, shared by its writer and reader (all integers
// little-endian; each CRC-16 stored high byte first after the bytes it covers):
//
//   "TREC", uint16 mark message number, uint32 mark message records, uint32 line count n,
//   CRC-16 of those 14 bytes; then n line chunks, oldest first.
//
// A line chunk is a data chunk (marker 0xDAFA, uint32 size, CRC-16) whose body is
//   "TLIN", uint32 voice id count c (<= 6), c uint32 voice ids, uint32 reserved value,
//   uint16 kind, uint16 message number, uint32 font, uint32 text length t (<= 1024),
//   CRC-16 over those fields; t text bytes and a fresh CRC-16 of them; the line's "RUBY" block.
#pragma once
#include <cstdint>

constexpr uint8_t kTextRecordTag[4] = {'T', 'R', 'E', 'C'};
constexpr uint8_t kTextLineTag[4] = {'T', 'L', 'I', 'N'};
constexpr uint32_t kTextRecordHeaderSize = 16;
constexpr uint32_t kTextLineMaxVoices = 6;
constexpr uint32_t kTextLineMaxText = 1024;
constexpr uint32_t kTextLineReserved = 0xFFFFFFFF;

// Line kinds.
constexpr uint16_t kTextLineFurther = 0;
constexpr uint16_t kTextLineFirst = 1;
constexpr uint16_t kTextLineSeparator = 2;
