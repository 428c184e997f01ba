/*
 * Translates the numbers a script uses into the numbers the object system uses. One table, indexed
 * by object type, holds each type's key range, key offset and default layer; two more, indexed by
 * layer, give draw priorities and attribute bits. The functions only read these constant tables.
 * Unknown keys, ranges and layers are reported and give an error value, while names and alignments
 * fall back quietly.
 */
#include "Common/AdvObject/ObjectFunctions.h"

#include "Lib/app/Report.h"

namespace AdvObject {

namespace {

struct STypeRow {
    const wchar_t* Name;
    uint32_t First, End;  // key range
    uint32_t Offset;      // key = local id + offset
    uint32_t Layer;       // default layer
};

// The row index is the type number, so the order must match EObjectType. In each row First is
// Offset + 1, the key of local id 1: bustup ids 1 to 100 are keys 11 to 110. The native range
// spans those of the other types.
const STypeRow kTypes[] = {
    {L"native", 1, 0xFFFFFFF1u, 0, 0},
    {L"bg", 1, 11, 0, 1},
    {L"bustup", 11, 111, 10, 2},
    {L"filter", 111, 121, 110, 3},
    {L"environment", 121, 131, 120, 4},
};
constexpr uint32_t kTypeCount = 5;

// Both arrays are indexed by layer number, with 1 as the bottom layer; their entries must stay in
// step.
const uint32_t kLayerBases[5] = {0, 0, 0x04000000u, 0x06000000u, 0xFE000000u};
const uint32_t kLayerBits[5] = {0, 0x00, 0x10, 0x20, 0x30};

}  // namespace

// Only the type is checked, so the caller keeps the id within its range: bustup id 3 gives 13, but
// id 101 would give 111, the first filter key.
uint32_t MakeObjectKey(uint32_t type, uint32_t localId) {
    if (type >= kTypeCount) return REPORTED(kNoObjectKey);
    return localId + kTypes[type].Offset;
}

bool GetObjectKeyRange(uint32_t type, uint32_t* first, uint32_t* end) {
    if (type >= kTypeCount || !first || !end) return REPORTED(false);
    *first = kTypes[type].First;
    *end = kTypes[type].End;
    return true;
}

const wchar_t* GetObjectTypeName(uint32_t type) { return type < kTypeCount ? kTypes[type].Name : L"unknown"; }

const wchar_t* GetLayerName(uint32_t layer) {
    static const wchar_t* const names[5] = {L"default", L"bg", L"mid", L"front", L"top most"};
    return layer < 5 ? names[layer] : L"unknown";
}

uint32_t GetLayerDrawPriority(uint32_t layer, uint32_t type) {
    // Type 0 is refused because its row has no default layer to put in place of layer 0.
    if (type < 1 || type > 4 || layer >= 5) return REPORTED(0u);
    return kLayerBases[layer == 0 ? kTypes[type].Layer : layer];
}

uint32_t GetLayerAttributeBits(uint32_t layer, uint32_t type) {
    if (type < 1 || type > 4 || layer >= 5) return REPORTED(0u);
    // Type 2 with layer 0 takes layer 2 from its row and gives 0x10.
    return kLayerBits[layer == 0 ? kTypes[type].Layer : layer];
}

// The reverse of kLayerBits. Attributes without layer bits read as layer 1.
uint32_t GetLayerFromAttributes(uint32_t attributes) {
    switch (attributes & kLayerMask) {
        case 0x10: return 2;
        case 0x20: return 3;
        case 0x30: return 4;
        default: return 1;
    }
}

uint32_t GetHorizontalAlignmentCode(uint32_t value) { return value <= 2 ? value : 0; }
// Multiplying by 4 keeps the vertical codes 0, 4 and 8 clear of the horizontal codes 0 to 2.
uint32_t GetVerticalAlignmentCode(uint32_t value) { return value <= 2 ? value * 4 : 0; }
// Takes the script value and not the code; for the vertical names below, bottom is 2 and not 8.
const wchar_t* GetHorizontalAlignmentCodeName(uint32_t value) {
    static const wchar_t* const names[3] = {L"left", L"center", L"right"};
    return value <= 2 ? names[value] : L"invalid";
}
const wchar_t* GetVerticalAlignmentCodeName(uint32_t value) {
    static const wchar_t* const names[3] = {L"top", L"center", L"bottom"};
    return value <= 2 ? names[value] : L"invalid";
}

// The caller supplies the default layer here, so no object type is needed. With default 3, layer 0
// gives 0x20.
uint32_t GetCommandLayerBits(uint32_t layer, uint32_t defaultLayer) {
    if (layer == 0) layer = defaultLayer;
    if (layer > 4) return REPORTED(0u);
    return kLayerBits[layer];
}

}  // namespace AdvObject
