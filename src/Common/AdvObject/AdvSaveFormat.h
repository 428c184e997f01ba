// Stored layout of the screen objects in a save: the "AdvM" chunk around the scene
// state, the "AdPr" and "AdvO" headers, the "OBJC" object record, the "OMod" module
// header and the "Modl" module record. Integers little-endian; every CRC-16 is stored
// high byte first right after the run it covers. Fields are read and written one by one.
#pragma once
#include <windows.h>
#include <cstdint>

namespace AdvObject {

constexpr uint8_t kTagChunk[4] = {'A', 'd', 'v', 'M'};
constexpr uint8_t kTagPresets[4] = {'A', 'd', 'P', 'r'};
constexpr uint8_t kTagObjects[4] = {'A', 'd', 'v', 'O'};
constexpr uint8_t kTagObject[4] = {'O', 'B', 'J', 'C'};
constexpr uint8_t kTagModuleHeader[4] = {'O', 'M', 'o', 'd'};
constexpr uint8_t kTagModule[4] = {'M', 'o', 'd', 'l'};

// Header of a list of entries: tag, count, CRC over the 8 bytes.
constexpr uint32_t kListHeaderSize = 4 + 4 + 2;
// Chunk header: tag, state length, CRC over the 8 bytes; a CRC over tag + state follows the state.
constexpr uint32_t kChunkHeaderSize = 4 + 4 + 2;
constexpr uint32_t kChunkTrailerSize = 2;
// Module header: tag, type id (1 byte), CRC over the 5 bytes.
constexpr uint32_t kModuleHeaderSize = 4 + 1 + 2;
// Module record without its parameter block: tag, key, filter order, update order, CRC.
constexpr uint32_t kModuleRecordFixedSize = 4 + 4 + 4 + 4 + 2;
constexpr uint32_t kObjectNameUnits = 32;

// Offsets inside the object record (it is not aligned).
enum EObjectRecord : uint32_t {
    kObjTag = 0,
    kObjKey = 4,
    kObjAttributes = 8,
    kObjPositionX = 12,
    kObjPositionY = 16,
    kObjAnchorX = 20,
    kObjAnchorY = 24,
    kObjCentreX = 28,
    kObjCentreY = 32,
    kObjPriority = 36,
    kObjWidth = 40,
    kObjHeight = 44,
    kObjClipLeft = 48,
    kObjClipTop = 52,
    kObjClipRight = 56,
    kObjClipBottom = 60,
    kObjPicture = 64,
    kObjVariant = 68,
    kObjReservedA = 72,
    kObjReservedB = 74,
    kObjReservedC = 78,
    kObjReservedD = 80,
    kObjScaleX = 82,
    kObjScaleY = 86,
    kObjRotation = 90,
    kObjOpacity = 94,
    kObjBlendMode = 96,
    kObjColour = 97,
    kObjName = 101,
    kObjModuleCount = 165,
    kObjCrc = 169,
    kObjectRecordSize = 171,
};
static_assert(kObjName + 2 * kObjectNameUnits == kObjModuleCount, "object record name field");
static_assert(kObjectRecordSize == 171, "object record size");
static_assert(kModuleHeaderSize == 7 && kModuleRecordFixedSize == 18, "module header and record sizes");

// Result of a record that is damaged.
constexpr HRESULT kDamagedRecord = static_cast<HRESULT>(0x8007049C);

// Highest module type id a record may name.
constexpr uint32_t kMaxModuleType = 107;

}  // namespace AdvObject
