// Stored forms of the earlier compiled-data generations, shared by their readers and the
// writers under tools/. They use the 8-byte records of the current form (ScenarioFormat.h);
// every check is a CRC-16 stored high byte first after the bytes it covers. All integers
// little-endian.
//
// Form 1 (CCdReader1CRC, also the contents of the word-list archive):
//   header {uint32 label bytes L, uint32 code bytes C, uint32 data bytes D} + check,
//   L / 4 int32 code offsets (labels by number; -1 for an unused number) + check,
//   code + check, data + check.
// Form 2 (CCdReader2): header {uint32 label bytes, uint32 label count, uint32 code bytes,
//   uint32 data bytes}, then the labels {int32 code offset, int32 name length n, n bytes of
//   Shift-JIS name}, plain and sorted like the current name tables, the code and the data.
//   The checked variant adds a check after the labels, the code and the data.
// Form 3 (CCdReader3): the two-table predecessor of the current form: a 32-byte header
//   {"TUVA", version, entries and bytes of table 1, entries and bytes of table 2, code bytes,
//   data bytes} + check, then the tables, the code and the data each followed by its check;
//   table entries are masked and checked exactly like those of the current form.
#pragma once
#include <cstdint>

#include "Common/ScenarioControl/ScenarioFormat.h"

constexpr uint32_t kCd1HeaderSize = 12;
constexpr uint32_t kCd1LabelSize = 4;
constexpr int32_t kCd1NoLabel = -1;

constexpr uint32_t kCd2HeaderSize = 16;
enum : uint32_t { CD2_HDR_LABEL_BYTES = 0, CD2_HDR_LABEL_COUNT = 4, CD2_HDR_CODE_BYTES = 8, CD2_HDR_DATA_BYTES = 12 };

constexpr uint32_t kCd3HeaderSize = 32;
constexpr uint32_t kCd3TableCount = 2;
enum : uint32_t { CD3_HDR_TABLE1_COUNT = 8, CD3_HDR_CODE_BYTES = 24, CD3_HDR_DATA_BYTES = 28 };

// Word lists: the contents of the archive "bw.bin", each in form 1.
//   record code 0  end of a list or group
//   code 1, 2      a word: long value = data offset of the word entry, or -1 at the data cursor
//   code 3         a choice: short value = number of groups, long value = data offset of
//                  that many int32 label numbers
//   code 4         continue at the label whose number is the short value
//   code 5         nothing
// Word entry: int32 value, 4 bytes unused, int32 text count (at most 3), then per text a
// uint16 length XOR kWordTextKeyWord and that many Shift-JIS bytes each XOR kWordTextKey.
constexpr wchar_t kWordListArchive[] = L"bw.bin";
enum : uint16_t { WORD_END = 0, WORD_ENTRY = 1, WORD_ENTRY_ALT = 2, WORD_CHOICE = 3, WORD_GOTO = 4, WORD_NOTHING = 5 };
constexpr uint32_t kWordCodeCount = 6;
constexpr uint32_t kWordEntryHeadSize = 12;
constexpr uint32_t kWordMaxTexts = 3;
constexpr uint32_t kWordTextChars = 45;
constexpr uint8_t kWordTextKey = 0x5D;
constexpr uint16_t kWordTextKeyWord = static_cast<uint16_t>(kWordTextKey | kWordTextKey << 8);
