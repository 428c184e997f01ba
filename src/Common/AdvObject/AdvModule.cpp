/*
 * Moves fixed-size values between memory buffers and variables, low byte first, and builds the
 * checksummed module record on top of that. Each Take or Put call advances the cursor, lowers the
 * remaining count and can feed a running CRC, so reader and writer must handle the same fields in
 * the same order. The module base frames a record as tag, key, two order values, parameters and
 * check bytes, leaving the parameters to the derived class. The preset module stores just a number
 * and looks up the matching set through its owner's manager whenever it needs it.
 */
#include "Common/AdvObject/AdvModule.h"

#include <cstring>
#include <cwchar>

#include "Common/AdvObject/AdvManager.h"
#include "Common/AdvObject/AdvObject.h"
#include "Common/AdvObject/AdvSaveFormat.h"
#include "Lib/app/CRC.h"
#include "Lib/app/Report.h"

namespace AdvObject {

// A null remaining turns the bounds check off, and a null out skips the bytes while still counting
// them in the CRC. A short buffer fails before anything moves, so cursor, count and CRC stay as
// they were.
bool TakeBytes(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc, void* out, uint32_t count) {
    if (!cursor || !*cursor) return false;
    if (remaining) {
        if (*remaining < count) return false;
        *remaining -= count;
    }
    if (out) std::memcpy(out, *cursor, count);
    if (crc) UpdateCrc16(*cursor, count, crc);
    *cursor += count;
    return true;
}

bool TakeU8(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc, uint8_t* value) {
    return TakeBytes(cursor, remaining, crc, value, 1);
}

// Bytes 34 12 in the buffer give 0x1234, whatever the alignment of the cursor.
bool TakeU16(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc, uint16_t* value) {
    uint8_t b[2];
    if (!TakeBytes(cursor, remaining, crc, b, 2)) return false;
    *value = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
}

bool TakeU32(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc, uint32_t* value) {
    uint8_t b[4];
    if (!TakeBytes(cursor, remaining, crc, b, 4)) return false;
    *value = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
             (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

bool TakeFloat(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc, float* value) {
    uint32_t bits;
    if (!TakeU32(cursor, remaining, crc, &bits)) return false;
    std::memcpy(value, &bits, 4);
    return true;
}

// Runs the two stored check bytes through the CRC as well; an intact record then ends at zero, so
// no stored value is compared. On a mismatch the cursor has already passed the check bytes, and
// shortRead tells that case from a buffer that ended early.
bool TakeCrc(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc, bool* shortRead) {
    uint16_t running = crc ? *crc : 0;
    if (!TakeBytes(cursor, remaining, &running, nullptr, 2)) {
        if (shortRead) *shortRead = true;
        return false;
    }
    if (shortRead) *shortRead = false;
    if (crc) *crc = running;
    return running == 0;
}

bool PutBytes(uint8_t** cursor, uint32_t* remaining, uint16_t* crc, const void* in, uint32_t count) {
    if (!cursor || !*cursor) return false;
    if (remaining) {
        if (*remaining < count) return false;
        *remaining -= count;
    }
    std::memcpy(*cursor, in, count);
    if (crc) UpdateCrc16(*cursor, count, crc);
    *cursor += count;
    return true;
}

bool PutU8(uint8_t** cursor, uint32_t* remaining, uint16_t* crc, uint8_t value) {
    return PutBytes(cursor, remaining, crc, &value, 1);
}

bool PutU16(uint8_t** cursor, uint32_t* remaining, uint16_t* crc, uint16_t value) {
    const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return PutBytes(cursor, remaining, crc, b, 2);
}

bool PutU32(uint8_t** cursor, uint32_t* remaining, uint16_t* crc, uint32_t value) {
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                          static_cast<uint8_t>(value >> 24)};
    return PutBytes(cursor, remaining, crc, b, 4);
}

bool PutFloat(uint8_t** cursor, uint32_t* remaining, uint16_t* crc, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return PutU32(cursor, remaining, crc, bits);
}

// The high byte goes first, unlike the other fields: 0x1234 is stored as 12 34. TakeCrc needs this
// order for its remainder to reach zero.
bool PutCrc(uint8_t** cursor, uint32_t* remaining, uint16_t crc) {
    const uint8_t b[2] = {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    return PutBytes(cursor, remaining, nullptr, b, 2);
}

void CModule::Release() {
    ModuleFactory creator = m_creator;
    if (!creator) return;
    // Cleared before the call so that a nested Release stops at the check above. The factory may
    // destroy the module, so no member is touched afterwards.
    m_creator = nullptr;
    creator(this);
}

HRESULT CModule::WriteRecord(uint8_t** cursor, uint32_t* remaining) {
    // Checking the whole record up front means a buffer that is too small is refused before the
    // first byte is written.
    if (remaining && *remaining < GetRecordSize()) FAIL_RETURN(E_FAIL);
    uint16_t crc = 0;
    if (!PutBytes(cursor, remaining, &crc, kTagModule, 4) || !PutU32(cursor, remaining, &crc, m_key) ||
        !PutU32(cursor, remaining, &crc, m_filterOrder) || !PutU32(cursor, remaining, &crc, m_updateOrder))
        FAIL_RETURN(E_FAIL);
    HRESULT hr = WriteParams(cursor, remaining, &crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (!PutCrc(cursor, remaining, crc)) FAIL_RETURN(E_FAIL);
    return S_OK;
}

// E_FAIL reports a buffer that is too short, kDamagedRecord a wrong tag or a failed checksum. Key
// and orders wait in locals until the checksum passes, whereas ReadParams runs before that check.
HRESULT CModule::ReadRecord(const uint8_t** cursor, uint32_t* remaining) {
    uint16_t crc = 0;
    uint8_t tag[4];
    uint32_t key, filterOrder, updateOrder;
    if (!TakeBytes(cursor, remaining, &crc, tag, 4) || !TakeU32(cursor, remaining, &crc, &key) ||
        !TakeU32(cursor, remaining, &crc, &filterOrder) || !TakeU32(cursor, remaining, &crc, &updateOrder))
        FAIL_RETURN(E_FAIL);
    if (std::memcmp(tag, kTagModule, 4) != 0) FAIL_RETURN(kDamagedRecord);
    // The parameter block must fit before its reader sees it.
    if (remaining && *remaining < GetParamSize()) FAIL_RETURN(E_FAIL);
    HRESULT hr = ReadParams(cursor, remaining, &crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    bool shortRead = false;
    if (!TakeCrc(cursor, remaining, &crc, &shortRead)) FAIL_RETURN(shortRead ? E_FAIL : kDamagedRecord);
    m_key = key;
    m_filterOrder = filterOrder;
    m_updateOrder = updateOrder;
    return S_OK;
}

// Preset module.

CPresetModuleSet* CModule_Preset::FindSet() const {
    CObject* owner = GetOwner();
    if (!owner || !owner->GetManager()) return nullptr;
    return owner->GetManager()->FindPresetModuleSet(m_number);
}

HRESULT CModule_Preset::ReadParams(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc) {
    if (!TakeU32(cursor, remaining, crc, &m_number)) FAIL_RETURN(E_FAIL);
    return S_OK;
}

HRESULT CModule_Preset::WriteParams(uint8_t** cursor, uint32_t* remaining, uint16_t* crc) {
    if (!PutU32(cursor, remaining, crc, m_number)) FAIL_RETURN(E_FAIL);
    return S_OK;
}

// A missing set is not an error here; only a missing owner or manager is.
HRESULT CModule_Preset::Start() {
    CObject* owner = GetOwner();
    if (!owner || !owner->GetManager()) FAIL_RETURN(E_VM_MISSING);
    m_set = FindSet();
    owner->MarkAllDirty();
    return S_OK;
}

// The buffer must hold at least kDescribeUnits wide characters.
bool CModule_Preset::Describe(wchar_t* text) {
    if (!text) return false;
    swprintf(text, kDescribeUnits, L"Preset=%u(%ls)", m_number, FindSet() ? L"exist" : L"not found");
    return true;
}

// The filter bit survives only if every module in the set has it, while one animating module is
// enough to add the animates bit. A filter that animates plus a non-filter that doesn't gives
// animates alone. A missing or empty set counts as a plain filter.
uint32_t CModule_Preset::GetCategory() {
    CPresetModuleSet* set = FindSet();
    if (!set) return kCategoryFilter;
    uint32_t category = kCategoryFilter;
    for (CModule* module : set->ModulesByKey()) {
        const uint32_t c = module->GetCategory();
        if (!(c & kCategoryFilter)) category &= ~kCategoryFilter;
        category |= c & kCategoryAnimates;
    }
    return category;
}

int CModule_Preset::GetDirtyRect(RECT*) { return FindSet() ? kDirtyWhole : kDirtyNone; }

// Takes exactly the four bytes of the number; m_set keeps its old value until Start, Filter or
// Update looks it up again.
bool CModule_Preset::SetParams(const void* block, uint32_t size) {
    if (!block || size != 4) return REPORTED(false);
    std::memcpy(&m_number, block, 4);
    return true;
}

bool CModule_Preset::GetParams(void* block, uint32_t size) {
    if (!block || size != 4) return REPORTED(false);
    std::memcpy(block, &m_number, 4);
    return true;
}

bool CModule_Preset::Filter(CDividedTexture* texture, uint32_t reserved, const RECT* pictureRect,
                            const SDirtyList* dirty) {
    if (!GetOwner()) return REPORTED(false);
    m_set = FindSet();
    if (m_set) return m_set->ApplyFirstFilter(texture, reserved, pictureRect, dirty);
    // Without a set there is nothing to apply, which counts as success.
    return true;
}

bool CModule_Preset::Update(uint32_t) {
    CObject* owner = GetOwner();
    if (!owner) return REPORTED(false);
    // The earlier pointer is only tested for null, never followed, because its set may have been
    // deleted since. A set that has vanished marks the owner dirty so that its effect can be
    // redrawn away.
    CPresetModuleSet* before = m_set;
    m_set = FindSet();
    if ((m_set && m_set->NeedsRefresh()) || (before && !m_set)) owner->MarkAllDirty();
    return true;
}

}  // namespace AdvObject
