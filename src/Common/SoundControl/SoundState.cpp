// The stored sound state: object and module records, the "AdPr"/"AdvO" lists a manager is
// stored as, the restore of a live manager from them (optionally through a filter that
// merges them with what plays), and the "AdvM" block a state is written to a file in.
#include <algorithm>
#include <cstring>

#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundStateFormat.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace AdvSound {

// ---- object records --------------------------------------------------------------------

uint32_t CSndObject::GetStoredSize() const {
    // Returns an upper figure for BuildStoredState's buffer, not a measurement: each module adds
    // its own hint plus 7 header bytes. Two modules with hints of 20 and 30 give 98 + 27 + 37 =
    // 162. The writers get no more room than this sum, so a hint must not be smaller than what the
    // module writes.
    uint32_t size = kObjectRecordSize;
    for (const CSndModule* m : m_byKey) size += m->GetStoredSizeHint() + kModuleHeaderSize;
    return size;
}

// An object is stored when it loops or is flagged keep-alive, and no module of it ends the object
// by itself. StoreState applies this test to sound objects but not to preset module sets.
bool CSndObject::IsSaveable() const {
    if (!(m_flags & (kSndLoop | kSndKeepAlive))) return false;
    for (const CSndModule* m : m_byKey)
        if (m->StopsObjectAtEnd()) return false;
    return true;
}

// The CRC runs on from the tag through the module count, so each write passes the same crc
// variable. WriteStateCrc then appends it without feeding it back in.
HRESULT CSndObject::WriteRecord(uint8_t** cursor, uint32_t* remaining) const {
    uint16_t crc = 0;
    if (!WriteBufferData(cursor, remaining, kTagObjectRecord, 4, &crc)) FAIL_RETURN(E_FAIL);
    if (remaining && *remaining < kObjectRecordSize - 4 - 6) FAIL_RETURN(E_SND_INVALID_DATA);
    // The field is fixed at 64 bytes and starts zeroed, so a short name is padded with zeros. A
    // name of 32 or more units is cut to 32 and gets no terminator, which ReadRecord allows for.
    uint8_t name[2 * kRecordNameUnits] = {};
    for (uint32_t i = 0; i < kRecordNameUnits && i < m_name.size(); ++i) {
        name[2 * i] = static_cast<uint8_t>(m_name[i]);
        name[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(m_name[i]) >> 8);
    }
    // The order of this chain is the stored layout and has to match the kRec offsets that
    // ReadRecord uses. The && stops at the first write that fails.
    const bool ok = WriteStateU32(cursor, remaining, m_id, &crc) && WriteStateU32(cursor, remaining, m_flags, &crc) &&
                    WriteStateU32(cursor, remaining, static_cast<uint32_t>(m_fileId), &crc) &&
                    WriteStateU32(cursor, remaining, static_cast<uint32_t>(m_parameter), &crc) &&
                    WriteStateU32(cursor, remaining, static_cast<uint32_t>(m_volume), &crc) &&
                    WriteStateU32(cursor, remaining, static_cast<uint32_t>(m_pan), &crc) &&
                    WriteBufferData(cursor, remaining, name, sizeof(name), &crc) &&
                    WriteStateU32(cursor, remaining, static_cast<uint32_t>(m_byKey.size()), &crc) &&
                    WriteStateCrc(cursor, remaining, crc);
    if (!ok) FAIL_RETURN(E_FAIL);
    return S_OK;
}

// Each module becomes a 7-byte header with a CRC of its own, followed by the record the module
// writes itself. The type must be in front, because ReadModules needs it to create the right
// module before that module can read its record.
HRESULT CSndObject::WriteModules(uint8_t** cursor, uint32_t* remaining) const {
    for (CSndModule* m : m_byKey) {
        uint16_t crc = 0;
        const uint8_t type = static_cast<uint8_t>(m->GetTypeId());
        if (!WriteBufferData(cursor, remaining, kTagModuleHeader, 4, &crc) ||
            !WriteBufferData(cursor, remaining, &type, 1, &crc) || !WriteStateCrc(cursor, remaining, crc))
            FAIL_RETURN(E_FAIL);
        HRESULT hr = m->WriteRecord(cursor, remaining);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

// The CRC over all 98 bytes, stored CRC included, must be 0 before a field is taken over. On
// failure the object, the cursor and the remaining count are therefore unchanged.
HRESULT CSndObject::ReadRecord(const uint8_t** cursor, uint32_t* remaining, uint32_t* moduleCount) {
    if (!cursor || !*cursor || !remaining || !moduleCount) FAIL_RETURN(E_INVALIDARG);
    if (*remaining < kObjectRecordSize) FAIL_RETURN(E_SND_INVALID_DATA);
    const uint8_t* r = *cursor;
    if (UpdateCrc16(r, kObjectRecordSize, nullptr) != 0 || std::memcmp(r, kTagObjectRecord, 4) != 0)
        FAIL_RETURN(E_SOUND_STATE_DAMAGED);
    m_id = ByteOrder::GetU32(r + kRecId);
    m_flags = ByteOrder::GetU32(r + kRecFlags);
    m_fileId = static_cast<int32_t>(ByteOrder::GetU32(r + kRecFileId));
    m_parameter = static_cast<int32_t>(ByteOrder::GetU32(r + kRecParameter));
    // Volumes are 0..256: a stored value outside would overflow the volume arithmetic.
    m_volume = std::clamp(static_cast<int32_t>(ByteOrder::GetU32(r + kRecVolume)), 0, 256);
    m_pan = static_cast<int32_t>(ByteOrder::GetU32(r + kRecPan));
    m_name.clear();
    // Stops at the first zero unit, or after 32 units when the name fills the field and has no
    // terminator. Each unit is joined from two bytes, low byte first.
    for (uint32_t i = 0; i < kRecordNameUnits; ++i) {
        const wchar_t unit = static_cast<wchar_t>(r[kRecName + 2 * i] | (r[kRecName + 2 * i + 1] << 8));
        if (!unit) break;
        m_name.push_back(unit);
    }
    *moduleCount = ByteOrder::GetU32(r + kRecModuleCount);
    *cursor += kObjectRecordSize;
    *remaining -= kObjectRecordSize;
    return S_OK;
}

// The manager must be set, since it creates the modules; ReadStoredObject sets it just for this
// call. Old modules are released before the count is checked. With 100 bytes left, at most 100 /
// 21 = 4 modules are accepted. After a failure the modules already attached stay with the object,
// and the caller disposes of both.
HRESULT CSndObject::ReadModules(const uint8_t** cursor, uint32_t* remaining, uint32_t count) {
    if (!m_manager) FAIL_RETURN(E_VM_MISSING);
    if (!cursor || !remaining) FAIL_RETURN(E_INVALIDARG);
    ReleaseModules();
    // Every module takes at least its header and the fixed part of its record.
    if (count > *remaining / kMinStoredModuleSize) FAIL_RETURN(E_SOUND_STATE_DAMAGED);
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t crc = 0;
        uint8_t header[kModuleHeaderSize];
        // Reading the header together with its stored CRC leaves crc at 0 when the bytes are
        // intact, so no separate CRC read is needed.
        if (!ReadBufferData(cursor, remaining, header, kModuleHeaderSize, &crc)) FAIL_RETURN(E_FAIL);
        if (std::memcmp(header, kTagModuleHeader, 4) != 0 || header[4] > kMaxSndModuleType || crc != 0)
            FAIL_RETURN(E_SOUND_STATE_DAMAGED);
        CSndModule* module = m_manager->CreateModule(header[4]);
        if (!module) FAIL_RETURN(E_FAIL);
        // The record is read before attaching because the key that AttachModule files the module
        // under is part of it.
        HRESULT hr = module->ReadRecord(cursor, remaining);
        if (FAILED(hr)) {
            module->Release();
            return REPORT_HR(hr);
        }
        if (!AttachModule(module->GetKey(), module)) {
            // Until AttachModule succeeds the module belongs to this loop, so both failure paths
            // have to release it.
            module->Release();
            FAIL_RETURN(E_FAIL);
        }
    }
    return S_OK;
}

// ---- manager state ---------------------------------------------------------------------

namespace {

HRESULT WriteListHeader(uint8_t** cursor, uint32_t* remaining, const uint8_t (&tag)[4], uint32_t count) {
    uint16_t crc = 0;
    if (!WriteBufferData(cursor, remaining, tag, 4, &crc) || !WriteStateU32(cursor, remaining, count, &crc) ||
        !WriteStateCrc(cursor, remaining, crc))
        FAIL_RETURN(E_FAIL);
    return S_OK;
}

// The header announces the full list size before any object is written, so one failing object
// fails the whole list; skipping it would leave a count that the records do not match.
template <class TObject>
HRESULT WriteList(uint8_t** cursor, uint32_t* remaining, const uint8_t (&tag)[4], const std::vector<TObject*>& list) {
    HRESULT hr = WriteListHeader(cursor, remaining, tag, static_cast<uint32_t>(list.size()));
    if (FAILED(hr)) return hr;
    for (const TObject* o : list) {
        hr = o->WriteRecord(cursor, remaining);
        if (SUCCEEDED(hr)) hr = o->WriteModules(cursor, remaining);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

// Takes a starting size so that calls can be chained, one list on top of the other.
uint32_t EstimateList(uint32_t size, const std::vector<CSndObject*>& list) {
    for (const CSndObject* o : list) size += o->GetStoredSize();
    return size;
}

// The stored state of these preset module sets and objects, in a vector sized by the estimate.
HRESULT BuildStoredState(const std::vector<CSndObject*>& presets, const std::vector<CSndObject*>& objects,
                         std::vector<uint8_t>* out) {
    // Starts from the two list headers, 2 * 10 = 20 bytes. A single object without modules brings
    // it to 20 + 98 = 118.
    const uint32_t size = EstimateList(EstimateList(2 * kBlockHeaderSize, presets), objects);
    // The vector keeps its estimated size. If the records need less, zero bytes remain at the end;
    // RestoreState reads by the stored counts and does not look at them.
    std::vector<uint8_t> state(size, 0);
    uint8_t* cursor = state.data();
    uint32_t remaining = size;
    HRESULT hr = WriteList(&cursor, &remaining, kTagPresetSets, presets);
    if (SUCCEEDED(hr)) hr = WriteList(&cursor, &remaining, kTagObjects, objects);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The swap comes last, so a failed build leaves the caller's vector as it was.
    out->swap(state);
    return S_OK;
}

}  // namespace

// An inactive manager has no live objects to describe and hands out its saved bytes unchanged. An
// active one builds the state anew, with all preset sets but just the saveable objects.
HRESULT CSndManager::StoreState(std::vector<uint8_t>* out) {
    if (!out) FAIL_RETURN(E_INVALIDARG);
    if (!IsActive()) {
        *out = m_saved;
        return S_OK;
    }
    const std::vector<CSndObject*> presets = PresetsAsObjects();
    std::vector<CSndObject*> saveable;
    for (CSndObject* o : m_objects)
        if (o->IsSaveable()) saveable.push_back(o);
    return BuildStoredState(presets, saveable, out);
}

// Gives an inactive manager a valid state of two headers with count 0, 20 bytes in all. A
// zero-length m_saved would not do, because RestoreState refuses fewer than 10 bytes.
HRESULT CSndManager::StoreEmptyState() {
    if (IsActive()) FAIL_RETURN(E_VM_MISSING);
    HRESULT hr = BuildStoredState({}, {}, &m_saved);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// The manager is set while the modules are read and cleared again on success and on failure, so
// the object comes back belonging to no list. The caller then adds or deletes it.
HRESULT CSndManager::ReadStoredObject(CSndObject* object, const uint8_t** cursor, uint32_t* remaining) {
    uint32_t modules = 0;
    HRESULT hr = object->ReadRecord(cursor, remaining, &modules);
    if (FAILED(hr)) return REPORT_HR(hr);
    object->SetManager(this);
    hr = object->ReadModules(cursor, remaining, modules);
    object->SetManager(nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// Restores one list and leaves the cursor behind it for the next call. Without a filter the stored
// list replaces the live one; with a filter each pair of live and stored entry is decided
// separately. Entries are applied as they are read, so a damaged record in the middle does not
// undo the ones before it.
HRESULT CSndManager::RestoreList(const uint8_t** cursor, uint32_t* remaining, bool presets, SndRestoreFilter filter,
                                 uintptr_t user) {
    uint16_t crc = 0;
    uint8_t tag[4];
    uint32_t count = 0;
    if (!ReadBufferData(cursor, remaining, tag, 4, &crc) || !ReadStateU32(cursor, remaining, &count, &crc))
        FAIL_RETURN(E_FAIL);
    bool shortRead = false;
    // Keeps running out of bytes (E_FAIL) apart from a CRC that does not match, which is reported
    // as damage along with a wrong tag.
    const bool crcOk = ReadStateCrc(cursor, remaining, &crc, &shortRead);
    if (shortRead) FAIL_RETURN(E_FAIL);
    if (std::memcmp(tag, presets ? kTagPresetSets : kTagObjects, 4) != 0 || !crcOk) FAIL_RETURN(E_SOUND_STATE_DAMAGED);
    // A count the bytes cannot hold is damage, found before anything is made.
    if (count > *remaining / kObjectRecordSize) FAIL_RETURN(E_SOUND_STATE_DAMAGED);

    // Tells the filter which list it is deciding on: 0 for preset sets, 1 for objects.
    const uint32_t which = presets ? 0 : 1;
    // Returns a copy of the list, so the loops below can destroy entries while they walk it.
    auto current = [&]() -> std::vector<CSndObject*> {
        return presets ? PresetsAsObjects() : m_objects;
    };
    auto find = [&](uint32_t id) -> CSndObject* { return presets ? FindPresetModuleSet(id) : FindObject(id); };
    auto destroy = [&](CSndObject* o) {
        if (presets)
            delete o;
        else
            DestroySoundObject(o);
    };
    auto add = [&](CSndObject* o) -> HRESULT {
        return presets ? AddPresetModuleSet(static_cast<CPresetModuleSet*>(o)) : AddObject(o);
    };
    // The mark tells the sweep after the loop that this entry has already been decided. The task
    // is set suspended as well, for restored entries and for live ones that stay.
    auto keep = [&](CSndObject* o) {
        SetTaskSuspended(o->GetTask(), true);
        o->SetMark(o->GetMark() | kSndMarkKeep);
    };

    // Without a filter the live list is emptied first. With one it stays, and old keep marks are
    // cleared so that the sweep sees just those set in this pass.
    if (!filter) {
        if (presets)
            ReleasePresetModuleSets();
        else
            ReleaseObjects();
    } else {
        for (CSndObject* o : current()) o->SetMark(o->GetMark() & ~kSndMarkKeep);
    }

    for (uint32_t i = 0; i < count; ++i) {
        // The type made here is what makes the static_cast in add valid.
        CSndObject* read = presets ? new (std::nothrow) CPresetModuleSet() : new (std::nothrow) CSndObject();
        if (!read) FAIL_RETURN(E_OUTOFMEMORY);
        HRESULT hr = ReadStoredObject(read, cursor, remaining);
        if (FAILED(hr)) {
            delete read;
            return REPORT_HR(hr);
        }
        CSndObject* existing = find(read->GetId());
        // The live list was emptied above, so without a filter an existing entry means that the
        // stored list holds the same id twice.
        if (!filter) {
            if (existing) {
                delete read;
                FAIL_RETURN(E_SND_INVALID_DATA);
            }
            hr = add(read);
            if (FAILED(hr)) {
                destroy(read);
                return REPORT_HR(hr);
            }
            keep(read);
            continue;
        }
        read->SetManager(this);  // the filter may fade it
        // The filter's answer decides: the live entry keeps playing and the stored one is dropped,
        // the stored one replaces the live one, or any other answer, such as null, removes both.
        CSndObject* chosen = filter(this, which, existing, read, user);
        // The test for existing matters: with no live entry and a null answer the two pointers
        // would compare equal, and keep would be called on null.
        if (existing && chosen == existing) {
            read->SetManager(nullptr);
            delete read;
            keep(existing);
        } else if (chosen == read) {
            // The live entry goes before the stored one is added, because both have the same id.
            if (existing) destroy(existing);
            hr = add(read);
            if (FAILED(hr)) {
                destroy(read);
                return REPORT_HR(hr);
            }
            keep(read);
        } else {
            if (existing) destroy(existing);
            read->SetManager(nullptr);
            delete read;
        }
    }

    // Live entries that the stored list did not mention are offered to the filter with a null
    // stored entry. Any non-null answer keeps the entry, with its task suspended; null destroys
    // it.
    if (filter) {
        for (CSndObject* o : current()) {
            if (find(o->GetId()) != o || (o->GetMark() & kSndMarkKeep)) continue;
            if (filter(this, which, o, nullptr, user))
                SetTaskSuspended(o->GetTask(), true);
            else
                destroy(o);
        }
    }
    // The marks are needed for this pass alone.
    for (CSndObject* o : current()) o->SetMark(o->GetMark() & ~kSndMarkKeep);
    m_cursor = 0;
    return S_OK;
}

// An inactive manager just stores the bytes: it neither checks them nor calls the filter, so
// damage shows when an active manager restores them.
HRESULT CSndManager::RestoreState(const std::vector<uint8_t>* state, SndRestoreFilter filter, uintptr_t user) {
    if (!state) FAIL_RETURN(E_INVALIDARG);
    if (!IsActive()) {
        if (&m_saved != state) m_saved = *state;
        return S_OK;
    }
    if (state->size() < kBlockHeaderSize) FAIL_RETURN(E_SND_INVALID_DATA);
    // The bytes are copied first: the state may be the saved bytes of a manager the filter touches.
    const std::vector<uint8_t> bytes = *state;
    const uint8_t* cursor = bytes.data();
    uint32_t remaining = static_cast<uint32_t>(bytes.size());
    // Both calls share the cursor, so the object list is read from where the preset list ended. If
    // the presets fail, the objects are left alone.
    HRESULT hr = RestoreList(&cursor, &remaining, true, filter, user);
    if (SUCCEEDED(hr)) hr = RestoreList(&cursor, &remaining, false, filter, user);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// An active manager can take over the saved bytes of an inactive one, but not the state of another
// active one. An inactive manager can copy from either kind.
HRESULT CSndManager::AssignFrom(CSndManager* other, SndRestoreFilter filter, uintptr_t user) {
    if (!other || other == this) FAIL_RETURN(E_INVALIDARG);
    if (IsActive()) {
        if (other->IsActive()) FAIL_RETURN(E_FAIL);
        HRESULT hr = RestoreState(&other->m_saved, filter, user);
        if (FAILED(hr)) return REPORT_HR(hr);
        return S_OK;
    }
    // An inactive manager has nothing playing to merge with, so a filter is refused.
    if (filter) FAIL_RETURN(E_FAIL);
    std::vector<uint8_t> state;
    HRESULT hr = other->StoreState(&state);
    if (FAILED(hr)) return REPORT_HR(hr);
    m_saved.swap(state);
    return S_OK;
}

// ---- "AdvM" blocks in files ------------------------------------------------------------

HRESULT CSndManager::WriteState(IRWFile* file) {
    // The state is complete in memory before the file is touched, so a failure to build it writes
    // nothing.
    std::vector<uint8_t> state;
    HRESULT hr = StoreState(&state);
    if (SUCCEEDED(hr)) hr = WriteSizedBlock(file, kTagStateBlock, state);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// Both live lists are released before the file is read, so they are gone even when the read fails.
// The saved bytes of an inactive manager are replaced only after the block has been read.
HRESULT CSndManager::ReadState(IRFile* file, SndRestoreFilter filter, uintptr_t user) {
    ReleaseObjects();
    ReleasePresetModuleSets();
    if (!IsActive() && filter) FAIL_RETURN(E_FAIL);
    std::vector<uint8_t> state;
    HRESULT hr = ReadSizedBlock(file, kTagStateBlock, &state);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (!IsActive()) {
        m_saved.swap(state);
        return S_OK;
    }
    hr = RestoreState(&state, filter, user);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

}  // namespace AdvSound
