/*
 * Keeps the field map's save block in memory and moves it to and from a chunk of fixed-size
 * records. Write sends a header record with the scalar values and three counts, then the character
 * events, the place events and the place flags; Read takes them back in that order, driven by the
 * counts. SFieldWriter and SFieldReader share their method names, so one visitor fixes the field
 * order for both directions. Loaded records go through AddEvent, SetPlaceEvent and SetPlaceFlags
 * and so obey the same rules as those set in play. Guarded turns container exceptions into
 * HRESULTs.
 */
#include "Game/FieldMap/FieldMapSaveData.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <exception>
#include <new>

#include "Common/SaveControl/SaveDataUtil.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace {

constexpr int32_t kDefaultDateDisplayMode = 1;
constexpr int32_t kDefaultScriptValue1 = 1;

// A bare cursor with no bounds check: the fields of a record must exactly fill the space between
// its tag and its CRC. For a place flag record that is 64 + 1 + 1 = 66 of 72 bytes.
struct SFieldWriter {
    uint8_t* At;
    void U8(uint8_t v) { *At++ = v; }
    void U32(uint32_t v) {
        ByteOrder::PutU32(At, v);
        At += 4;
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    template <size_t N>
    void Text(const wchar_t (&text)[N]) {
        for (size_t i = 0; i < N; ++i, At += 2) ByteOrder::PutU16(At, static_cast<uint16_t>(text[i]));
    }
};

// Takes references where SFieldWriter takes values; that difference lets one visitor template both
// store and load. It has no bounds check either.
struct SFieldReader {
    const uint8_t* At;
    void U8(uint8_t& v) { v = *At++; }
    void U32(uint32_t& v) {
        v = ByteOrder::GetU32(At);
        At += 4;
    }
    void I32(int32_t& v) {
        uint32_t u = 0;
        U32(u);
        v = static_cast<int32_t>(u);
    }
    // The whole buffer is taken as stored, units after the terminator too; a text without a
    // terminator is cut at its last unit.
    template <size_t N>
    void Text(wchar_t (&text)[N]) {
        for (size_t i = 0; i < N; ++i, At += 2) text[i] = static_cast<wchar_t>(ByteOrder::GetU16(At));
        if (!wmemchr(text, 0, N)) text[N - 1] = 0;
    }
};

// The ten values in stored order; the writer and the reader share it.
template <class Block, class Field>
void VisitValues(Block& b, Field& f) {
    // Reordering these lines changes the stored layout in both directions at once; existing saves
    // would then load into the wrong members without a CRC error.
    f.I32(b.CameraIndex);
    f.I32(b.LightIndex);
    f.I32(b.FogIndex);
    f.I32(b.BloomIndex);
    f.I32(b.DateDisplayMode);
    f.I32(b.ScriptValue1);
    f.I32(b.ScriptValue2);
    f.I32(b.StartValue);
    f.I32(b.TargetValue);
    f.I32(b.ScriptValue3);
}

template <class Event, class Field>
void VisitEvent(Event& e, Field& f) {
    f.I32(e.Character);
    f.I32(e.FaceIndex);
    f.Text(e.Heading);
    f.Text(e.Place);
    f.Text(e.File);
    f.Text(e.Label);
}

// The place flag records keep their names' own text; the reader checks the terminator itself
// (SetPlaceFlags refuses a name without one), so the name is taken as stored.
void WriteFlagsFields(const SFieldMapPlaceFlags& p, SFieldWriter& f) {
    f.Text(p.Name);
    f.U8(p.Visible);
    f.U8(p.AutoSave);
}
void ReadFlagsFields(SFieldMapPlaceFlags& p, SFieldReader& f) {
    // Unlike SFieldReader::Text, this does not force a terminator. Cutting the name here would
    // turn a damaged one into a valid name of 31 characters.
    for (size_t i = 0; i < FIELD_MAP_NAME_CHARS; ++i, f.At += 2)
        p.Name[i] = static_cast<wchar_t>(ByteOrder::GetU16(f.At));
    f.U8(p.Visible);
    f.U8(p.AutoSave);
}

// One record: the tag, the fields, the CRC-16 over both.
template <uint32_t Size, class Fill>
HRESULT WriteRecord(IRWFile* file, uint32_t tag, Fill fill) {
    uint8_t record[Size];
    ByteOrder::PutU32(record, tag);
    SFieldWriter writer{record + 4};
    fill(writer);
    ByteOrder::PutCrc(record + Size - 2, UpdateCrc16(record, Size - 2, nullptr));
    HRESULT hr = file->Write(record, Size);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// The fields are taken only from a whole record; with takeDamaged (the header record, read
// straight into the block's members) also when the CRC then fails, so that the block keeps
// what was read.
template <uint32_t Size, class Take>
HRESULT ReadRecord(IRFile* file, uint32_t tag, Take take, bool takeDamaged = false) {
    uint8_t record[Size];
    HRESULT hr = file->Read(record, Size);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Tested before the CRC and before take, so a record of another kind leaves the target
    // untouched even when takeDamaged is set.
    if (ByteOrder::GetU32(record) != tag) FAIL_RETURN(E_SAVE_BLOCK_DAMAGED);
    const bool whole = UpdateCrc16(record, Size, nullptr) == 0;
    SFieldReader reader{record + 4};
    if (whole || takeDamaged) take(reader);
    if (!whole) FAIL_RETURN(E_SAVE_BLOCK_DAMAGED);
    return S_OK;
}

// Copies at most capacity - 1 characters; a longer text is cut and gives 0x8007007A.
template <size_t N>
HRESULT CopySavedName(wchar_t (&to)[N], const wchar_t* from) {
    // wcsnlen stops at N, so a source without a terminator in its first N units is read no
    // further. With N = 32, 31 characters are kept whole and give S_OK; 32 or more give length 32,
    // keep 31 and return the error.
    const size_t length = wcsnlen(from, N);
    const size_t kept = std::min(length, N - 1);
    wmemcpy(to, from, kept);
    to[kept] = 0;
    return length < N ? S_OK : STRSAFE_E_INSUFFICIENT_BUFFER;
}

bool SameNameIgnoringCase(const wchar_t* a, const wchar_t* b) {
    // CompareStringW returns 0 on failure, which is not CSTR_EQUAL, so names it cannot compare
    // count as different.
    return CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

// Insertions into the lists and the map: a failed allocation is E_OUTOFMEMORY, any other
// exception E_FAIL with its own text; nothing is inserted then.
template <class Insert>
HRESULT Guarded(const SSourceLocation& loc, Insert insert) {
    // loc is the caller's location, so the log points at the operation and not at this helper.
    try {
        insert();
        return S_OK;
    } catch (const std::bad_alloc&) {
        LogReport(loc, REPORT_ERROR, L"error");
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        LogReport(loc, REPORT_ERROR, L"%hs", e.what());
        return E_FAIL;
    }
}

}  // namespace

CFieldMapSaveData::CFieldMapSaveData() { Reset(); }
CFieldMapSaveData::~CFieldMapSaveData() {}

// Leaves the map name and the four content indices alone; those belong to ClearEvents, which can
// therefore empty a map without losing the values set here.
void CFieldMapSaveData::ResetValues() {
    DateDisplayMode = kDefaultDateDisplayMode;
    ScriptValue1 = kDefaultScriptValue1;
    ScriptValue2 = 0;
    StartValue = 0;
    TargetValue = 0;
    ScriptValue3 = -1;
    wmemset(SaveTitle, 0, FIELD_MAP_NAME_CHARS);
    StartMode = 0;
}

HRESULT CFieldMapSaveData::Reset() {
    ClearEvents();
    ResetValues();
    return S_OK;
}

HRESULT CFieldMapSaveData::ClearEvents() {
    wmemset(m_mapName, 0, FIELD_MAP_NAME_CHARS);
    m_events.clear();
    m_placeEvents.clear();
    m_placeFlags.clear();
    CameraIndex = LightIndex = FogIndex = BloomIndex = -1;
    return S_OK;
}

HRESULT CFieldMapSaveData::CopyFrom(const CFieldMapSaveData* other) {
    if (!other) FAIL_RETURN(E_INVALIDARG);
    // Without this test a copy onto itself would lose the place flags, because the map is cleared
    // before the source is walked.
    if (other == this) return S_OK;
    wmemcpy(m_mapName, other->m_mapName, FIELD_MAP_NAME_CHARS);
    HRESULT hr = Guarded(SRC_LOC, [&] {
        m_events = other->m_events;
        m_placeEvents = other->m_placeEvents;
        m_placeFlags.clear();
        for (const auto& entry : other->m_placeFlags) m_placeFlags.insert(entry);
    });
    // The scalar values follow only once the containers have been copied, so a failed allocation
    // leaves them as they were.
    if (FAILED(hr)) return hr;
    CameraIndex = other->CameraIndex;
    LightIndex = other->LightIndex;
    FogIndex = other->FogIndex;
    BloomIndex = other->BloomIndex;
    DateDisplayMode = other->DateDisplayMode;
    ScriptValue1 = other->ScriptValue1;
    ScriptValue2 = other->ScriptValue2;
    StartValue = other->StartValue;
    TargetValue = other->TargetValue;
    ScriptValue3 = other->ScriptValue3;
    wmemcpy(SaveTitle, other->SaveTitle, FIELD_MAP_NAME_CHARS);
    StartMode = other->StartMode;
    return S_OK;
}

HRESULT CFieldMapSaveData::SetMapName(const wchar_t* name) {
    if (!name) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr = CopySavedName(m_mapName, name);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// The same character or place may be added repeatedly, and each copy is kept. Adding can move the
// vector's storage, so a pointer from GetEvent must not be held across this call.
HRESULT CFieldMapSaveData::AddEvent(const SFieldMapEvent* event) {
    if (!event || !event->Place[0]) FAIL_RETURN(E_INVALIDARG);
    return Guarded(SRC_LOC, [&] { m_events.push_back(*event); });
}

void CFieldMapSaveData::RemoveEventsByCharacter(int32_t character) {
    m_events.erase(std::remove_if(m_events.begin(), m_events.end(),
                                  [&](const SFieldMapEvent& e) { return e.Character == character; }),
                   m_events.end());
}

void CFieldMapSaveData::RemoveEventsByPlace(const wchar_t* place) {
    if (!place) {
        REPORT_ERR();
        return;
    }
    m_events.erase(std::remove_if(m_events.begin(), m_events.end(),
                                  [&](const SFieldMapEvent& e) { return wcscmp(e.Place, place) == 0; }),
                   m_events.end());
}

uint32_t CFieldMapSaveData::CountEventsByCharacter(int32_t character) const {
    return static_cast<uint32_t>(std::count_if(m_events.begin(), m_events.end(),
                                                [&](const SFieldMapEvent& e) { return e.Character == character; }));
}

uint32_t CFieldMapSaveData::CountEventsByPlace(const wchar_t* place) const {
    if (!place) return REPORTED(0u);
    return static_cast<uint32_t>(std::count_if(m_events.begin(), m_events.end(),
                                                [&](const SFieldMapEvent& e) { return wcscmp(e.Place, place) == 0; }));
}

HRESULT CFieldMapSaveData::SetPlaceEvent(const SFieldMapEvent* event) {
    // A null event is reported but still gives S_OK, so the caller carries on with the list
    // unchanged.
    if (!event) {
        REPORT_ERR();
        return S_OK;
    }
    for (SFieldMapEvent& stored : m_placeEvents) {
        if (SameNameIgnoringCase(stored.Place, event->Place)) {
            // The whole event is replaced, the spelling of its place included, while its position
            // in the list stays. Setting "PARK" after "Park" leaves one event, now named "PARK".
            stored = *event;
            return S_OK;
        }
    }
    return Guarded(SRC_LOC, [&] { m_placeEvents.push_back(*event); });
}

HRESULT CFieldMapSaveData::SetPlaceFlags(const SFieldMapPlaceFlags* flags) {
    if (!flags) FAIL_RETURN(E_INVALIDARG);
    const size_t length = wcsnlen(flags->Name, FIELD_MAP_NAME_CHARS);
    if (length == 0 || length == FIELD_MAP_NAME_CHARS) FAIL_RETURN(E_INVALIDARG);
    return Guarded(SRC_LOC, [&] {
        const std::wstring name(flags->Name, length);
        // emplace does not overwrite an existing key, so the old record has to go first.
        m_placeFlags.erase(name);
        m_placeFlags.emplace(name, *flags);
    });
}

const SFieldMapPlaceFlags* CFieldMapSaveData::FindPlaceFlags(const wchar_t* place) const {
    // Needs a non-null name, which the callers test. A length of 32 means a name too long to be a
    // key, so the lookup is skipped. Keys match exactly, case included.
    const size_t length = wcsnlen(place, FIELD_MAP_NAME_CHARS);
    if (length == FIELD_MAP_NAME_CHARS) return nullptr;
    const auto found = m_placeFlags.find(std::wstring(place, length));
    return found == m_placeFlags.end() ? nullptr : &found->second;
}

// Changes one flag and carries the other over, taking 1 for both when the place has no record.
// Hiding such a place stores Visible 0 and AutoSave 1; switching off its auto save afterwards
// stores 0 and 0. The member pointer lets both setters share this path.
HRESULT CFieldMapSaveData::SetPlaceFlag(const wchar_t* place, bool value, uint8_t SFieldMapPlaceFlags::*flag) {
    if (!place) FAIL_RETURN(E_INVALIDARG);
    SFieldMapPlaceFlags record = {};
    // Checked before the lookup, so a name that would be cut cannot alter the record of a place
    // that bears the shortened name.
    HRESULT hr = CopySavedName(record.Name, place);
    if (FAILED(hr)) return REPORT_HR(hr);
    const SFieldMapPlaceFlags* stored = FindPlaceFlags(place);
    record.Visible = stored ? stored->Visible : 1;
    record.AutoSave = stored ? stored->AutoSave : 1;
    record.*flag = value ? 1 : 0;
    return SetPlaceFlags(&record);
}

HRESULT CFieldMapSaveData::SetPlaceVisible(const wchar_t* place, bool visible) {
    return SetPlaceFlag(place, visible, &SFieldMapPlaceFlags::Visible);
}

HRESULT CFieldMapSaveData::SetPlaceAutoSave(const wchar_t* place, bool autoSave) {
    return SetPlaceFlag(place, autoSave, &SFieldMapPlaceFlags::AutoSave);
}

bool CFieldMapSaveData::IsPlaceVisible(const wchar_t* place) const {
    if (!place) return REPORTED(true);
    const SFieldMapPlaceFlags* stored = FindPlaceFlags(place);
    return !stored || stored->Visible != 0;
}

bool CFieldMapSaveData::IsPlaceAutoSave(const wchar_t* place) const {
    if (!place) return REPORTED(true);
    const SFieldMapPlaceFlags* stored = FindPlaceFlags(place);
    return !stored || stored->AutoSave != 0;
}

HRESULT CFieldMapSaveData::Write(IRWFile* file) const {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    CSaveDataChunk chunk;
    HRESULT hr = chunk.Begin(file, FIELD_MAP_CHUNK_TAG, FIELD_MAP_CHUNK_VERSION);
    if (FAILED(hr)) return hr;
    hr = WriteRecord<FIELD_MAP_HEADER_SIZE>(file, FIELD_MAP_HEADER_TAG, [&](SFieldWriter& f) {
        f.Text(m_mapName);
        VisitValues(*this, f);
        f.Text(SaveTitle);
        f.U8(StartMode);
        f.U32(GetEventCount());
        f.U32(GetPlaceEventCount());
        f.U32(GetPlaceFlagCount());
    });
    // hr carries over from the header, so no further record is written after the first failure.
    // Both lists share one tag and format; only their order and the counts tell them apart on
    // reading.
    for (const std::vector<SFieldMapEvent>* list : {&m_events, &m_placeEvents}) {
        for (size_t i = 0; SUCCEEDED(hr) && i < list->size(); ++i)
            hr = WriteRecord<FIELD_MAP_EVENT_RECORD_SIZE>(file, FIELD_MAP_EVENT_TAG,
                                                          [&](SFieldWriter& f) { VisitEvent((*list)[i], f); });
    }
    // std::map walks its keys in ascending order, so the same flags give the same bytes whatever
    // order they were set in.
    for (auto it = m_placeFlags.begin(); SUCCEEDED(hr) && it != m_placeFlags.end(); ++it)
        hr = WriteRecord<FIELD_MAP_FLAGS_RECORD_SIZE>(file, FIELD_MAP_FLAGS_TAG,
                                                      [&](SFieldWriter& f) { WriteFlagsFields(it->second, f); });
    if (FAILED(hr)) return hr;
    return chunk.End();
}

HRESULT CFieldMapSaveData::Read(IRFile* file) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    uint32_t tag = 0, version = 0, length = 0;
    HRESULT hr = ReadSaveDataChunkHeader(file, &tag, &version, &length);
    if (FAILED(hr)) return hr;
    if (tag != FIELD_MAP_CHUNK_TAG) FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    if (version != FIELD_MAP_CHUNK_VERSION) FAIL_RETURN(E_SAVE_VERSION);
    Reset();

    uint32_t events = 0, placeEvents = 0, flags = 0;
    hr = ReadRecord<FIELD_MAP_HEADER_SIZE>(file, FIELD_MAP_HEADER_TAG, [&](SFieldReader& f) {
        f.Text(m_mapName);
        VisitValues(*this, f);
        f.Text(SaveTitle);
        f.U8(StartMode);
        f.U32(events);
        f.U32(placeEvents);
        f.U32(flags);
    }, true);
    // Counts from a header with a bad CRC are not used: the members filled above stay, but reading
    // stops here.
    if (FAILED(hr)) return hr;
    // The records the counts announce must fit the chunk.
    const uint64_t needed = FIELD_MAP_HEADER_SIZE +
                            (static_cast<uint64_t>(events) + placeEvents) * FIELD_MAP_EVENT_RECORD_SIZE +
                            static_cast<uint64_t>(flags) * FIELD_MAP_FLAGS_RECORD_SIZE;
    // The sum is built in 64 bits so that large counts cannot wrap round and pass. With 2
    // character events, 1 place event and 3 flag records it is 187 + 3 * 626 + 3 * 72 = 2281
    // bytes; a longer chunk is accepted.
    if (needed > length) FAIL_RETURN(E_SAVE_BLOCK_DAMAGED);

    for (uint32_t list = 0; list < 2; ++list) {
        const uint32_t count = list == 0 ? events : placeEvents;
        for (uint32_t i = 0; i < count; ++i) {
            SFieldMapEvent event = {};
            hr = ReadRecord<FIELD_MAP_EVENT_RECORD_SIZE>(file, FIELD_MAP_EVENT_TAG,
                                                         [&](SFieldReader& f) { VisitEvent(event, f); });
            // A stored event always names its place, a place event as much as a character's.
            if (SUCCEEDED(hr) && !event.Place[0]) hr = REPORTED(E_INVALIDARG);
            // The position in the file decides the list. Place events whose names differ only in
            // case replace one another here, so the list can end up shorter than the stored count.
            if (SUCCEEDED(hr)) hr = list == 0 ? AddEvent(&event) : SetPlaceEvent(&event);
            if (FAILED(hr)) return hr;
        }
    }
    for (uint32_t i = 0; i < flags; ++i) {
        SFieldMapPlaceFlags record = {};
        hr = ReadRecord<FIELD_MAP_FLAGS_RECORD_SIZE>(file, FIELD_MAP_FLAGS_TAG,
                                                     [&](SFieldReader& f) { ReadFlagsFields(record, f); });
        if (SUCCEEDED(hr)) hr = SetPlaceFlags(&record);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}
