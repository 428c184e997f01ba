// Stored form of the keyed scenario files read by CScenario, shared by the reader and the
// writer under tools/. All integers little-endian.
//
// Scenario file:
//   0    16        execution key (derived from the file id and the key value, see ScenarioCache.h)
//   16   16        content stamp (also the head of the companion data file)
//   32   260       scenario name: Shift-JIS, zero-padded, each byte XOR kScenarioCacheNameMask
//   292  4         label count c
//   296  4         instruction bytes d (a non-zero multiple of 12)
//   300  4         third count (kept with the file, not interpreted)
//   304  12 x c    labels {uint32, uint32, uint32 byte offset of the label into the instructions}
//   ...  d         instructions {uint16 command, uint16 short value, uint32 long value,
//                  uint32 offset of the instruction's parameters in the data file}
//   size - 16      MD5 of every byte before it
//
// Data file: 16-byte stamp, uint32 name length n (at most 260), n bytes of the name
// (Shift-JIS), then the parameter data; parameter offsets count from the file's start.
#pragma once
#include <cstdint>

constexpr uint32_t kScenarioCacheKeyBytes = 16;
constexpr uint32_t kScenarioCacheStampOffset = 16;
constexpr uint32_t kScenarioCacheNameOffset = 32;
constexpr uint32_t kScenarioCacheNameBytes = 260;
constexpr uint32_t kScenarioCacheLabelCountOffset = 292;
constexpr uint32_t kScenarioCacheCodeBytesOffset = 296;
constexpr uint32_t kScenarioCacheThirdCountOffset = 300;
constexpr uint32_t kScenarioCacheHeadSize = 304;
constexpr uint32_t kScenarioCacheLabelSize = 12;
constexpr uint32_t kScenarioCacheInstructionSize = 12;
constexpr uint32_t kScenarioCacheParamOffsetField = 8;  // inside an instruction
constexpr uint32_t kScenarioCacheLabelOffsetField = 8;  // inside a label
constexpr uint32_t kScenarioCacheDigestSize = 16;
constexpr uint8_t kScenarioCacheNameMask = 0x9D;

constexpr uint32_t kScenarioDataHeadSize = 20;  // stamp and name length
constexpr uint32_t kScenarioDataMaxName = 260;
// Parameters are read as a uint32 and a block after the first 8 bytes.
constexpr uint32_t kScenarioDataParamMinBytes = 8;
