// Stored forms of the scenario side, shared by the readers in the engine and the writers
// under tools/: the compiled scenario file ("TUVA"), the variable-definition file, the
// "SVAR" block and the saved argument lists. All integers are little-endian; every CRC-16
// is stored high byte first after the bytes it covers.
#pragma once
#include <cstdint>

#include "Lib/app/ByteOrder.h"

// ---- compiled scenario file ----
// header (40) + check (2), then tables 1..3 each followed by a check, the code block and
// its check, the data block and its check.
constexpr uint8_t kScenarioMagic[4] = {'T', 'U', 'V', 'A'};
constexpr uint32_t kScenarioVersion = 0x00010000;
constexpr uint32_t kScenarioHeaderSize = 40;
constexpr uint32_t kScenarioCheckSize = 2;
constexpr uint32_t kScenarioTableCount = 3;
constexpr uint32_t kScenarioRecordSize = 8;
constexpr uint32_t kScenarioEntryHeadSize = 8;  // value, masked length

// Header field offsets.
enum : uint32_t {
    SCN_HDR_MAGIC = 0,
    SCN_HDR_VERSION = 4,
    SCN_HDR_TABLE1_COUNT = 8,  // table k (0-based): count at 8 + 8k, bytes at 12 + 8k
    SCN_HDR_CODE_BYTES = 32,
    SCN_HDR_DATA_BYTES = 36,
};

// Name lengths in the name tables are stored XOR-ed with this word; name bytes, the string
// bytes of the data block and every byte of a saved argument list with this byte.
constexpr uint32_t kScenarioLengthMask = 0x5A3C96E1u;
constexpr uint8_t kScenarioByteMask = 0xA7;

// A code offset (of a label or a saved position) is a whole record inside the code block,
// or the end of the code: a label after the last command.
inline bool IsScenarioCodeOffset(int64_t offset, uint32_t codeBytes) {
    return offset >= 0 && offset <= codeBytes && offset % kScenarioRecordSize == 0;
}

// Parameter record types.
enum : uint16_t {
    SCN_PARAM_RAW = 2,        // kind 1: pointer to the record's short and long value
    SCN_PARAM_DATA = 3,       // kind 2: pointer into the data block
    SCN_PARAM_INT = 4,        // kind 3: immediate
    SCN_PARAM_STRING = 5,     // kind 4: string in the data block
    SCN_PARAM_VARIABLE = 6,   // kind 5: variable id
    SCN_PARAM_ARGUMENT = 7,   // kind 6: reference into the newest argument list
    SCN_PARAM_COPY_ARG = 8,   // the copied entry's kind
    SCN_PARAM_WRITABLE = 9,   // kind 7: writable immediate
};
// String parameter whose bytes continue at the data cursor.
constexpr int32_t kScenarioStringAtCursor = -1;
// Command forms (low 16 bits of a command record's long value).
enum : uint16_t { SCN_FORM_JUMP = 1, SCN_FORM_CALL = 2 };

// ---- text command (game commands 1 and 60) ----
// Command record: number, short = the count of parameter records that follow, long = the
// line count n (low 16 bits) and the ruby count m (high 16 bits). Then:
//   a header record (SCN_PARAM_RAW): short = name flag (non-zero: line 1 is the speaker's
//     name), long = data offset of {int32 text id, int32 voice id};
//   n string records, one per text line (Shift-JIS);
//   m data records (SCN_PARAM_DATA), each at a ruby record: uint16 line (from 1), uint16
//     column (from 1), uint16 base length in characters, uint16 kind, uint32 text byte
//     length XOR kTextRubyLengthMask, then the text bytes XOR kScenarioByteMask.
constexpr uint32_t kTextHeaderDataBytes = 8;
constexpr uint32_t kTextRubyFixedBytes = 12;
constexpr uint32_t kTextRubyMaxBytes = 1024;
constexpr uint32_t kTextRubyLengthMask = 0x2B6E94C5u;
inline uint32_t TextLineCount(int32_t longValue) { return static_cast<uint32_t>(longValue) & 0xFFFF; }
inline uint32_t TextRubyCount(int32_t longValue) { return static_cast<uint32_t>(longValue) >> 16; }

// ---- variable-definition file ----
constexpr uint8_t kVarDefTag[4] = {'V', 'A', 'R', 0};
constexpr uint32_t kVarDefVersion = 0x00010000;
constexpr uint32_t kVarDefHeadSize = 32;
constexpr uint32_t kVarDefMaxEntries = 550;
constexpr uint32_t kVarDefMaxNameBytes = 64;
constexpr uint8_t kVarDefScramble = 0x6B;
// A stored byte is restored by rotating it right by one bit, then XOR-ing the constant.
inline uint8_t VarDefRestore(uint8_t stored) {
    uint8_t rotated = static_cast<uint8_t>((stored >> 1) | (stored << 7));
    return static_cast<uint8_t>(rotated ^ kVarDefScramble);
}
inline uint8_t VarDefScramble(uint8_t plain) {
    uint8_t x = static_cast<uint8_t>(plain ^ kVarDefScramble);
    return static_cast<uint8_t>((x << 1) | (x >> 7));
}

// ---- "SVAR" block ----
constexpr uint8_t kSvarTag[4] = {'S', 'V', 'A', 'R'};
constexpr uint8_t kSvarNameXor = 0x3C;
constexpr uint32_t kSvarMaxNameBytes = 1024;
constexpr uint32_t kSvarMaxCount = 0x10000000;

// ---- saved argument lists ----
constexpr uint32_t kArgumentMaxStringBytes = 65535;

// ---- variable ids ----
constexpr uint32_t kLocalVariableIdBase = 0x8000;
constexpr uint32_t kGlobalVariableCount = 50;
constexpr uint32_t kLocalVariableCount = 500;
