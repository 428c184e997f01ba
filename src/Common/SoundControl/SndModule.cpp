/*
 * Gives a sound object behaviours that act on it through its owner pointer: one that does nothing,
 * one that looks up a numbered preset set in the owner's manager, and one that ramps the owner's
 * volume. Storage is layered: the record functions add a tag and CRC, the base adds key and order,
 * and each subclass passes its own fields through one shared pair of list helpers. Loading and
 * storing therefore have to name the fields in the same order. The preset and fade modules must be
 * attached to an object before they can start or update.
 */
#include "Common/SoundControl/SndModule.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SndObject.h"
#include "Common/SoundControl/SoundStateFormat.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/Report.h"

namespace AdvSound {

namespace {
// Reads or writes a list of 4-byte parameter fields in order.
HRESULT LoadFields(const SBufferItem* items, uint32_t count, const uint8_t** cursor, uint32_t* remaining,
                   uint16_t* crc) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value;
        // A short read fails midway: fields before this one have already been overwritten.
        if (!ReadStateU32(cursor, remaining, &value, crc)) FAIL_RETURN(E_FAIL);
        // The 32 bits move unchanged, so signed and unsigned fields share one list: a stored
        // 0xFFFFFFFF comes back as -1 in an int32_t field. Four bytes are copied whatever size the
        // item states.
        std::memcpy(items[i].Data, &value, 4);
    }
    return S_OK;
}
HRESULT StoreFields(const SBufferItem* items, uint32_t count, uint8_t** cursor, uint32_t* remaining, uint16_t* crc) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value;
        std::memcpy(&value, items[i].Data, 4);
        if (!WriteStateU32(cursor, remaining, value, crc)) FAIL_RETURN(E_FAIL);
    }
    return S_OK;
}
}  // namespace

// ---- base -------------------------------------------------------------------------------

HRESULT CSndModule::LoadParams(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc) {
    // Key and order go straight into the module and do not re-sort an owner's lists, so load them
    // before attaching.
    if (!ReadStateU32(cursor, remaining, &m_key, crc) || !ReadStateU32(cursor, remaining, &m_order, crc))
        FAIL_RETURN(E_FAIL);
    HRESULT hr = LoadModuleParams(cursor, remaining, crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT CSndModule::StoreParams(uint8_t** cursor, uint32_t* remaining, uint16_t* crc) {
    if (!WriteStateU32(cursor, remaining, m_key, crc) || !WriteStateU32(cursor, remaining, m_order, crc))
        FAIL_RETURN(E_FAIL);
    HRESULT hr = StoreModuleParams(cursor, remaining, crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// One running CRC passes through the tag and all parameters. The module is filled before the
// checksum is compared, so a failed read can leave it changed. Running out of data at the checksum
// gives E_FAIL, a mismatch gives E_SOUND_STATE_DAMAGED.
HRESULT CSndModule::ReadRecord(const uint8_t** cursor, uint32_t* remaining) {
    uint16_t crc = 0;
    uint8_t tag[4];
    if (!ReadBufferData(cursor, remaining, tag, 4, &crc)) FAIL_RETURN(E_FAIL);
    if (std::memcmp(tag, kTagModuleRecord, 4) != 0) FAIL_RETURN(E_SOUND_STATE_DAMAGED);
    HRESULT hr = LoadParams(cursor, remaining, &crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    bool shortRead = false;
    if (!ReadStateCrc(cursor, remaining, &crc, &shortRead)) FAIL_RETURN(shortRead ? E_FAIL : E_SOUND_STATE_DAMAGED);
    return S_OK;
}

HRESULT CSndModule::WriteRecord(uint8_t** cursor, uint32_t* remaining) {
    // Starts from zero and takes in the tag first, exactly as ReadRecord does; otherwise the
    // checksums would not agree.
    uint16_t crc = 0;
    if (!WriteBufferData(cursor, remaining, kTagModuleRecord, 4, &crc)) FAIL_RETURN(E_FAIL);
    HRESULT hr = StoreParams(cursor, remaining, &crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (!WriteStateCrc(cursor, remaining, crc)) FAIL_RETURN(E_FAIL);
    return S_OK;
}

void CSndModule::Release() {
    // The factory deletes this module, so its pointer is taken out first and no member may be
    // touched after the call. Release does not leave the owner's lists; the owner unlinks the
    // module beforehand.
    SndModuleFactory deleter = m_deleter;
    m_deleter = nullptr;
    if (deleter)
        deleter(this);
    else
        delete this;
}

// ---- null ------------------------------------------------------------------------------

bool CSndModule_Null::Describe(wchar_t* text) {
    if (text) text[0] = 0;
    return true;
}

// ---- preset ----------------------------------------------------------------------------

HRESULT CSndModule_Preset::LoadModuleParams(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc) {
    const SBufferItem items[] = {{&m_number, 4}};
    return LoadFields(items, 1, cursor, remaining, crc);
}

HRESULT CSndModule_Preset::StoreModuleParams(uint8_t** cursor, uint32_t* remaining, uint16_t* crc) {
    const SBufferItem items[] = {{&m_number, 4}};
    return StoreFields(items, 1, cursor, remaining, crc);
}

// Fails just when there is no owner or manager. A number without a set still succeeds with m_set
// null, which Describe shows as "not found".
bool CSndModule_Preset::Resolve() {
    CSndObject* owner = GetOwner();
    CSndManager* manager = owner ? owner->GetManager() : nullptr;
    if (!manager) {
        m_set = nullptr;
        return false;
    }
    m_set = manager->FindPresetModuleSet(m_number);
    return true;
}

HRESULT CSndModule_Preset::Start() {
    if (!Resolve()) FAIL_RETURN(E_VM_MISSING);
    return S_OK;
}

bool CSndModule_Preset::Update(uint32_t) {
    if (!Resolve()) return REPORTED(false);
    return true;
}

bool CSndModule_Preset::Describe(wchar_t* text) {
    if (!text) return false;
    _snwprintf(text, kSndDescribeChars, L"Preset=%u(%ls)", m_number, m_set ? L"exist" : L"not found");
    // _snwprintf writes no terminator when the text fills the buffer, so the last character is
    // forced to zero.
    text[kSndDescribeChars - 1] = 0;
    return true;
}

bool CSndModule_Preset::SetParams(const SParams* params) {
    if (!params) return REPORTED(false);
    // m_set keeps pointing at the former set until the next Start or Update resolves the new
    // number.
    m_number = params->Number;
    return true;
}

bool CSndModule_Preset::GetParams(SParams* params) const {
    if (!params) return REPORTED(false);
    params->Number = m_number;
    return true;
}

// ---- fade ------------------------------------------------------------------------------

HRESULT CSndModule_FX_Fade::LoadModuleParams(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc) {
    const SBufferItem items[] = {{&m_begin, 4}, {&m_end, 4}, {&m_time, 4}, {&m_flags, 4}};
    const HRESULT hr = LoadFields(items, 4, cursor, remaining, crc);
    // A begin volume is an object's volume, 0..256: a stored one beyond it would overflow the
    // step that Update adds to it.
    m_begin = std::clamp(m_begin, 0, 256);
    return hr;
}

HRESULT CSndModule_FX_Fade::StoreModuleParams(uint8_t** cursor, uint32_t* remaining, uint16_t* crc) {
    const SBufferItem items[] = {{&m_begin, 4}, {&m_end, 4}, {&m_time, 4}, {&m_flags, 4}};
    return StoreFields(items, 4, cursor, remaining, crc);
}

HRESULT CSndModule_FX_Fade::Start() {
    CSndObject* owner = GetOwner();
    if (!owner) FAIL_RETURN(E_VM_MISSING);
    // Clearing progress and the finished bit lets the same module run again from the beginning.
    m_progress = 0;
    SetState(0);
    owner->SetVolume(m_begin);
    return S_OK;
}

bool CSndModule_FX_Fade::Update(uint32_t elapsedMs) {
    CSndObject* owner = GetOwner();
    if (!owner) return REPORTED(false);
    const uint32_t t = m_progress + elapsedMs;
    // With a time of 0 this is never true, so the division is not reached and the first update
    // goes straight to the end volume.
    if (t < m_time) {
        m_progress = t;
        // t * 256 / time in unsigned arithmetic, then the signed step, shifted arithmetically.
        const int32_t fraction = static_cast<int32_t>((t * 256u) / m_time);
        // Example: begin 256, end 0, time 1000, t 250 gives fraction 64, step 64 * -256 = -16384,
        // shifted to -64, so the volume is 192. The unsigned product wraps to the right negative
        // value.
        const int32_t step = static_cast<int32_t>(static_cast<uint32_t>(fraction) * (static_cast<uint32_t>(m_end) - static_cast<uint32_t>(m_begin)));
        owner->SetVolume((step >> 8) + m_begin);
        return true;
    }
    owner->SetVolume(m_end);
    // The owner sees this bit after Update returns, then unlinks and releases the module.
    SetState(GetState() | kSndModuleFinished);
    // Stop clears the play request; without keep-alive, the owner's next update ends its task.
    if (m_flags & kStopAtEnd) owner->Stop(false);
    return true;
}

bool CSndModule_FX_Fade::Describe(wchar_t* text) {
    if (!text) return false;
    _snwprintf(text, kSndDescribeChars, L"Begin=%d, End=%d, Time=%u, Progress=%u", m_begin, m_end, m_time, m_progress);
    text[kSndDescribeChars - 1] = 0;
    return true;
}

// Progress is kept, so a running fade continues on the new curve from the time already elapsed;
// Start begins it anew.
bool CSndModule_FX_Fade::SetParams(const SParams* params) {
    if (!params) return REPORTED(false);
    m_begin = params->Begin;
    m_end = params->End;
    m_time = params->Time;
    m_flags = params->Flags;
    return true;
}

bool CSndModule_FX_Fade::GetParams(SParams* params) const {
    if (!params) return REPORTED(false);
    *params = {m_begin, m_end, m_time, m_flags};
    return true;
}

// ---- factories -------------------------------------------------------------------------

CSndModule* CreateNullSoundModule(CSndModule* module) { return SndModuleFactoryOf<CSndModule_Null>(module); }
CSndModule* CreatePresetSoundModule(CSndModule* module) { return SndModuleFactoryOf<CSndModule_Preset>(module); }
// A factory does not record itself in the module it makes: without SetDeleter, Release falls back
// to plain delete.
CSndModule* CreateFadeSoundModule(CSndModule* module) { return SndModuleFactoryOf<CSndModule_FX_Fade>(module); }

// The null module's type is 0 as well, so a walk over the table has to stop at the null factory,
// not at a zero type.
const SSndModuleFactoryEntry kBuiltinSndModuleFactories[] = {
    {kNullModuleType, CreateNullSoundModule},
    {kFadeModuleType, CreateFadeSoundModule},
    {0, nullptr},
};

}  // namespace AdvSound
