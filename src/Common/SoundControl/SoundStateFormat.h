// Stored layout of a sound state, shared by its reader and its writer: the "AdPr" and
// "AdvO" list headers, the "OBJC" object record, the "OMod" module header and "Modl"
// module record, the "AdvM" block a state is written to a file in, and the "ASSk" block
// of the sound stack. Integers are little-endian; every CRC-16 is stored high byte first
// right after the bytes it covers, so that the CRC over both comes out 0.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

#include "Common/Utilitys/Utility.h"
#include "Lib/app/ByteOrder.h"

namespace AdvSound {

constexpr uint8_t kTagPresetSets[4] = {'A', 'd', 'P', 'r'};
constexpr uint8_t kTagObjects[4] = {'A', 'd', 'v', 'O'};
constexpr uint8_t kTagObjectRecord[4] = {'O', 'B', 'J', 'C'};
constexpr uint8_t kTagModuleHeader[4] = {'O', 'M', 'o', 'd'};
constexpr uint8_t kTagModuleRecord[4] = {'M', 'o', 'd', 'l'};
// A stored state in a file is a sized block (Utility.h) with this tag.
constexpr uint8_t kTagStateBlock[4] = {'A', 'd', 'v', 'M'};
constexpr uint8_t kTagSoundStack[4] = {'A', 'S', 'S', 'k'};

// List header ("AdPr", "AdvO") and "ASSk" header: tag, count, CRC.
constexpr uint32_t kBlockHeaderSize = 4 + 4 + 2;

// Object record.
enum EObjectRecord : uint32_t {
    kRecTag = 0,
    kRecId = 4,
    kRecFlags = 8,
    kRecFileId = 12,
    kRecParameter = 16,
    kRecVolume = 20,
    kRecPan = 24,
    kRecName = 28,
    kRecModuleCount = 92,
    kRecCrc = 96,
    kObjectRecordSize = 98,
};
constexpr uint32_t kRecordNameUnits = 32;
static_assert(kRecName + 2 * kRecordNameUnits == kRecModuleCount, "object record name field");

// Module header: tag, type id (one byte), CRC. Module record without its parameters: tag,
// key, order, CRC.
constexpr uint32_t kModuleHeaderSize = 4 + 1 + 2;
constexpr uint32_t kModuleRecordFixedSize = 4 + 4 + 4 + 2;
// Smallest bytes one stored module takes (header and record without parameters).
constexpr uint32_t kMinStoredModuleSize = kModuleHeaderSize + kModuleRecordFixedSize;
static_assert(kMinStoredModuleSize == 21, "module header and record sizes");

// Deepest sound stack.
constexpr uint32_t kSoundStackDepth = 10;

// Damaged stored bytes.
constexpr HRESULT E_SOUND_STATE_DAMAGED = static_cast<HRESULT>(0x8007049C);

// Field readers and writers over the program's memory cursor (Utility.h), little-endian.
inline bool ReadStateU32(const uint8_t** cursor, uint32_t* remaining, uint32_t* value, uint16_t* crc) {
    uint8_t b[4];
    if (!ReadBufferData(cursor, remaining, b, 4, crc)) return false;
    *value = ByteOrder::GetU32(b);
    return true;
}
inline bool ReadStateI32(const uint8_t** cursor, uint32_t* remaining, int32_t* value, uint16_t* crc) {
    uint32_t u;
    if (!ReadStateU32(cursor, remaining, &u, crc)) return false;
    *value = static_cast<int32_t>(u);
    return true;
}
inline bool WriteStateU32(uint8_t** cursor, uint32_t* remaining, uint32_t value, uint16_t* crc) {
    uint8_t b[4];
    ByteOrder::PutU32(b, value);
    return WriteBufferData(cursor, remaining, b, 4, crc);
}
// Reads the stored CRC (high byte first) into the running value: true when it comes out 0.
inline bool ReadStateCrc(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc, bool* shortRead) {
    uint8_t b[2];
    if (!ReadBufferData(cursor, remaining, b, 2, crc)) {
        if (shortRead) *shortRead = true;
        return false;
    }
    return *crc == 0;
}
inline bool WriteStateCrc(uint8_t** cursor, uint32_t* remaining, uint16_t crc) {
    const uint8_t b[2] = {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    return WriteBufferData(cursor, remaining, b, 2, nullptr);
}

}  // namespace AdvSound
