/*
 * Decodes the parameter records behind a script command into lists, reads values out of those
 * lists, and saves and restores a thread's argument lists. A list is one block holding a header,
 * entry pointers and then the entries packed one after another, so its full size is worked out
 * before the block is taken and one free releases it. CParamCtrl3 asks CParamAccess3 to decode,
 * which moves the reader forward, and then fetches values by index. A call with arguments pushes
 * its decoded list at the front of m_arguments, and an argument entry in one list names an entry
 * of the next older list. The save form is masked and ends in a CRC that is checked last on
 * reading.
 */
#include "Common/ScenarioControl/ParamAccess.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "Common/ScenarioControl/ScenarioFormat.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace {

// Rounds up to a multiple of 8 so that entries packed one after another stay aligned for their
// pointer member: 13 gives 20 & ~7 = 16, and 16 stays 16.
constexpr size_t Align8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

// Bytes one entry takes in a list block. A string lies in place of the value with its terminator
// and takes at least the room of the union. With 8-byte pointers, length 3 needs 8 + 8 = 16 bytes,
// while length 10 needs 8 + 11 = 19, rounded to 24. Length is ignored for the other kinds.
size_t EntrySize(int32_t kind, uint32_t length) {
    if (kind != PARAM_KIND_STRING) return Align8(sizeof(SParamValue));
    size_t bytes = static_cast<size_t>(length) + 1;
    if (bytes < sizeof(SParamValue::Value)) bytes = sizeof(SParamValue::Value);
    return Align8(offsetof(SParamValue, Value) + bytes);
}

// Offset of the first entry behind the pointer array. An empty list still counts one pointer, so
// the block is not smaller than the declared struct. With 8-byte pointers, n = 3 gives 8 + 24 = 32
// and n = 0 gives 16.
size_t ListHeadSize(uint32_t n) {
    return Align8(offsetof(SParamStackFactor, Entries) + (n ? n : 1) * sizeof(SParamValue*));
}

// A null entry takes no space. The passes that size a block and those that fill it both rely on
// this.
size_t EntrySizeOf(const SParamValue* entry) { return entry ? EntrySize(entry->Kind, entry->Length) : 0; }

// Builds the list in the caller's buffer when total fits, otherwise on the heap, and notes the
// choice in Heap for FreeParamStack. A list in the buffer lives no longer than that buffer. The
// entry pointers are left unset, so the caller has to fill all n of them, with null where there is
// no entry.
SParamStackFactor* AllocateList(uint32_t n, size_t total, void* buffer, size_t bufferBytes) {
    SParamStackFactor* list;
    if (buffer && total <= bufferBytes) {
        list = static_cast<SParamStackFactor*>(buffer);
        list->Heap = 0;
    } else {
        list = static_cast<SParamStackFactor*>(malloc(total));
        if (!list) return nullptr;
        list->Heap = 1;
    }
    list->Count = static_cast<int32_t>(n);
    return list;
}

// A copy of a list in one heap block.
SParamStackFactor* CopyList(const SParamStackFactor* source) {
    const uint32_t n = static_cast<uint32_t>(source->Count);
    size_t total = ListHeadSize(n);
    for (uint32_t i = 0; i < n; ++i) total += EntrySizeOf(source->Entries[i]);
    // Passing no buffer forces a heap block, so the copy does not depend on where the source list
    // lives.
    SParamStackFactor* list = AllocateList(n, total, nullptr, 0);
    if (!list) return nullptr;
    uint8_t* at = reinterpret_cast<uint8_t*>(list) + ListHeadSize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const SParamValue* entry = source->Entries[i];
        if (!entry) {
            list->Entries[i] = nullptr;
            continue;
        }
        const size_t size = EntrySizeOf(entry);
        // Strings lie inside the entry and are copied with it. The pointer of a record or data
        // entry is copied as it is and still refers to the memory of the loaded file.
        memcpy(at, entry, size);
        list->Entries[i] = reinterpret_cast<SParamValue*>(at);
        at += size;
    }
    return list;
}

const wchar_t kDecodeSignature[] = L"HRESULT CParamAccess3::ParamSetup(SParamStackFactor** list, uint32_t n)";
const wchar_t kCopySignature[] =
    L"static HRESULT CParamAccess3::CopyParamStack(ParamStackList& destination, const ParamStackList& source)";
const wchar_t kReadSignature[] = L"static HRESULT CParamAccess3::Read(IRFile* file, ParamStackList& lists)";

}  // namespace

// Accepts null. A list built in a caller's buffer is left alone, since its memory belongs to that
// caller.
void FreeParamStack(SParamStackFactor* list) {
    if (list && list->Heap) free(list);
}

void FreeParamStackList(ParamStackList& lists) {
    for (SParamStackFactor* list : lists) FreeParamStack(list);
    lists.clear();
}

// ---- CParamAccess3 ----

CParamAccess3::CParamAccess3() : m_globals(nullptr), m_locals(nullptr), m_base(0xFFFFFFFFu) {}

CParamAccess3::~CParamAccess3() { FreeParamStackList(m_arguments); }

// The sets are kept as plain pointers and are not freed by this class, so they must stay alive
// while variables are accessed through it.
void CParamAccess3::Bind(CScenarioVariable* globals, CScenarioVariable* locals, uint32_t base) {
    FreeParamStackList(m_arguments);
    m_globals = globals;
    m_locals = locals;
    m_base = base;
}

// Returns to the unbound state of the constructor, in which GetVariable refuses every id. The
// reader is not touched.
void CParamAccess3::Reset() {
    FreeParamStackList(m_arguments);
    m_globals = m_locals = nullptr;
    m_base = 0xFFFFFFFFu;
}

// Ids below the base index the global set, the rest the local set counted from the base. With base
// 0x100, id 0xFF is global 0xFF and id 0x105 is local 5. Returns null when unbound or when the
// index lies outside the set. The pointer leads straight into the set's values, so writing through
// it changes the variable.
int32_t* CParamAccess3::GetVariable(uint32_t id) {
    if (m_base == 0xFFFFFFFFu) {
        REPORT_ERR();
        return nullptr;
    }
    CScenarioVariable* set = id < m_base ? m_globals : m_locals;
    const uint32_t index = id < m_base ? id : id - m_base;
    if (!set || !set->GetValues() || index >= set->GetCount()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : variable id 0x%04x is not in its set", id);
        return nullptr;
    }
    return set->GetValues() + index;
}

HRESULT CParamAccess3::ParamSetup(SParamStackFactor** list, uint32_t n, void* buffer, size_t bufferBytes) {
    if (!list) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    *list = nullptr;
    // The result was set to null beforehand and is filled in only on success, so a failed decode
    // leaves the caller with no list to free.
    return DecodeParams(list, n, buffer, bufferBytes);
}

// Works in two passes over the same n records: the first adds up the block size without moving the
// reader, the second steps the reader and fills the entries. Both must agree on the size of each
// record, or the second pass would write past the block. A failure in the first pass leaves the
// reader where it was; one in the second leaves it part of the way through the parameters. With n
// = 0 an empty list is made even without a loaded file.
HRESULT CParamAccess3::DecodeParams(SParamStackFactor** out, uint32_t n, void* buffer, size_t bufferBytes) {
    if (n > 0 && !m_reader.IsReady()) {
        REPORT_ERR();
        return E_VM_MISSING;
    }
    // The list being decoded is not pushed yet, so copied arguments come from the list of the
    // routine that issues the call.
    const SParamStackFactor* newest = m_arguments.empty() ? nullptr : m_arguments.front();
    // Sizing pass over the records that follow the current one.
    size_t total = ListHeadSize(n);
    if (n > 0) {
        const CCdReader3Factor* file = m_reader.GetFile();
        const uint8_t* start = file->GetCodeStart();
        const uint8_t* end = start + file->GetCodeBytes();
        const uint8_t* p = m_reader.GetRecord();
        for (uint32_t i = 0; i < n; ++i) {
            p += kScenarioRecordSize;
            // A command at the end of the code block has its parameters continue at the start of
            // the block.
            if (p >= end) p = start;
            const uint16_t type = ByteOrder::GetU16(p);
            if (type == SCN_PARAM_STRING) {
                total += EntrySize(PARAM_KIND_STRING, ByteOrder::GetU16(p + 2));
            } else if (type == SCN_PARAM_COPY_ARG) {
                const int32_t index = static_cast<int32_t>(ByteOrder::GetU32(p + 4));
                // The index is checked here, before anything is allocated. The second pass uses it
                // again without a check.
                if (!newest || index < 0 || index >= newest->Count) {
                    LogReport(SRC_LOC, REPORT_ERROR, L"error : argument %d is not in the newest list", index);
                    return E_DATA_DAMAGED;
                }
                // A copied string needs its own full length, so the size is taken from the source
                // entry and not from the record.
                total += EntrySizeOf(newest->Entries[index]);
            } else if (type >= SCN_PARAM_RAW && type <= SCN_PARAM_WRITABLE) {
                total += EntrySize(PARAM_KIND_INT, 0);
            }
        }
    }
    SParamStackFactor* list = AllocateList(n, total, buffer, bufferBytes);
    if (!list) {
        LogReport(SRC_LOC, REPORT_ERROR, L"第 %d 引数 : %ls", 0, kDecodeSignature);
        return E_OUTOFMEMORY;
    }
    uint8_t* at = reinterpret_cast<uint8_t*>(list) + ListHeadSize(n);
    const CCdReader3Factor* file = m_reader.GetFile();
    for (uint32_t i = 0; i < n; ++i) {
        // The reader stands on the command itself at first, so it steps before each read. After
        // the loop it stands on the last parameter.
        m_reader.NextCommand();
        const uint8_t* record = m_reader.GetRecord();
        const uint16_t type = ByteOrder::GetU16(record);
        const uint16_t shortValue = ByteOrder::GetU16(record + 2);
        const int32_t longValue = static_cast<int32_t>(ByteOrder::GetU32(record + 4));
        // Records that give no entry (an empty copied argument, a record of another type) take no
        // space in the block, so nothing may be written at `at` for them.
        SParamValue* entry = reinterpret_cast<SParamValue*>(at);
        switch (type) {
        case SCN_PARAM_RAW:
            entry->Kind = PARAM_KIND_RECORD;
            // Points into the loaded code and not to a copy, so the entry is valid only as long as
            // that file stays loaded.
            entry->Value.Pointer = record + 2;
            break;
        case SCN_PARAM_DATA:
            if (!m_reader.SetDataCursor(longValue)) {
                FreeParamStack(list);
                LogReport(SRC_LOC, REPORT_ERROR, L"error : data offset 0x%08x", longValue);
                return E_DATA_DAMAGED;
            }
            entry->Kind = PARAM_KIND_DATA;
            entry->Value.Pointer = m_reader.GetDataCursor();
            break;
        case SCN_PARAM_INT:
        case SCN_PARAM_ARGUMENT:
        case SCN_PARAM_WRITABLE:
            entry->Kind = type == SCN_PARAM_INT ? PARAM_KIND_INT
                                                : (type == SCN_PARAM_ARGUMENT ? PARAM_KIND_ARGUMENT : PARAM_KIND_WRITABLE);
            entry->Value.Int = longValue;
            break;
        case SCN_PARAM_VARIABLE:
            entry->Kind = PARAM_KIND_VARIABLE;
            // The variable id is the 16-bit short value, widened without sign, so 0xFFFF becomes
            // 65535 and not -1.
            entry->Value.Int = shortValue;
            break;
        case SCN_PARAM_STRING:
            // A string either names its offset in the data block or carries the marker that means
            // reading on from where the data cursor stands. The outcome therefore depends on the
            // records before it, and parameters must be decoded in order.
            if ((longValue != kScenarioStringAtCursor && !m_reader.SetDataCursor(longValue)) ||
                !m_reader.ReadString(entry->Value.Text, shortValue)) {
                FreeParamStack(list);
                LogReport(SRC_LOC, REPORT_ERROR, L"error : string of %u bytes at 0x%08x in %u bytes of data", shortValue,
                          longValue, file->GetDataBytes());
                return E_DATA_DAMAGED;
            }
            entry->Kind = PARAM_KIND_STRING;
            entry->Length = shortValue;
            break;
        case SCN_PARAM_COPY_ARG: {
            const SParamValue* copied = newest->Entries[longValue];  // checked by the sizing pass
            // An empty argument stays empty in the copy. The continue skips the advance of the
            // write position, matching the size of 0 counted for it.
            if (!copied) {
                list->Entries[i] = nullptr;
                continue;
            }
            memcpy(entry, copied, EntrySizeOf(copied));
            break;
        }
        default:
            // A record of another type still uses up its index, so the parameters behind it keep
            // their numbers.
            list->Entries[i] = nullptr;
            continue;
        }
        // The block is not cleared after allocation, so Length must be set here. Strings and
        // copied entries already carry their own.
        if (type != SCN_PARAM_STRING && type != SCN_PARAM_COPY_ARG) entry->Length = 0;
        list->Entries[i] = entry;
        at += EntrySizeOf(entry);
    }
    *out = list;
    return S_OK;
}

// Follows argument entries from list to list until another kind turns up. An argument with value 2
// is replaced by entry 2 of the list at the cursor; if that is an argument too, its index applies
// to the next older list. The result is null when an entry is empty, an index is out of range or
// the lists run out.
const SParamValue* CParamAccess3::Resolve(const SParamValue* entry, ParamStackList::iterator cursor) {
    while (entry && entry->Kind == PARAM_KIND_ARGUMENT) {
        if (cursor == m_arguments.end()) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error : argument reference without an argument list");
            return nullptr;
        }
        const SParamStackFactor* list = *cursor;
        const int32_t v = entry->Value.Int;
        if (v < 0 || v >= list->Count) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error : argument %d of a list of %d", v, list->Count);
            return nullptr;
        }
        entry = list->Entries[v];
        // Moving on at each step also bounds the loop: it ends at the latest when the oldest list
        // has been used.
        ++cursor;
    }
    return entry;
}

// Immediates give their own value and variables the present content of their cell, so two calls
// may differ if the variable changed in between. Records, data, strings and empty entries fail
// with E_FAIL and leave the output untouched.
HRESULT CParamAccess3::GetInt(uint32_t index, const SParamStackFactor* list, int32_t* value) {
    if (!list || !value || index >= static_cast<uint32_t>(list->Count)) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    const SParamValue* entry = Resolve(list->Entries[index], m_arguments.begin());
    if (entry) {
        switch (entry->Kind) {
        case PARAM_KIND_INT:
        case PARAM_KIND_WRITABLE:
            *value = entry->Value.Int;
            return S_OK;
        case PARAM_KIND_VARIABLE:
            if (const int32_t* cell = GetVariable(static_cast<uint32_t>(entry->Value.Int))) {
                *value = *cell;
                return S_OK;
            }
            return E_FAIL;
        default:
            break;
        }
    }
    LogReport(SRC_LOC, REPORT_ERROR, L"error : parameter %u is not an integer", index);
    return E_FAIL;
}

// The entry itself must be a string; argument entries are not followed here. The text is not
// copied: the pointer leads into the list's block and ends with the list.
HRESULT CParamAccess3::GetString(uint32_t index, const SParamStackFactor* list, const char** text) {
    if (!list || !text || index >= static_cast<uint32_t>(list->Count)) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    const SParamValue* entry = list->Entries[index];
    if (entry && entry->Kind == PARAM_KIND_STRING) {
        *text = entry->Value.Text;
        return S_OK;
    }
    LogReport(SRC_LOC, REPORT_ERROR, L"error : parameter %u is not a string", index);
    return E_FAIL;
}

// Takes the same path as Resolve but keeps the entry writable. Without a cursor the walk starts at
// the newest list.
int32_t* CParamAccess3::GetVariablePtr(ParamStackList::iterator* cursor, SParamValue* entry) {
    ParamStackList::iterator at = cursor ? *cursor : m_arguments.begin();
    while (entry && entry->Kind == PARAM_KIND_ARGUMENT) {
        if (at == m_arguments.end()) return nullptr;
        SParamStackFactor* list = *at;
        const int32_t v = entry->Value.Int;
        if (v < 0 || v >= list->Count) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error : argument %d of a list of %d", v, list->Count);
            return nullptr;
        }
        entry = list->Entries[v];
        ++at;
    }
    // Hands back the list after the one in which the entry was found, which is where an argument
    // index of that entry would apply. A walk that breaks off inside the loop leaves the caller's
    // cursor as it was.
    if (cursor) *cursor = at;
    if (!entry) return nullptr;
    if (entry->Kind == PARAM_KIND_VARIABLE) return GetVariable(static_cast<uint32_t>(entry->Value.Int));
    // The cell lies inside the list block. Where the entry was reached through an argument,
    // writing changes the calling side's list, and the pointer dies when that list is popped.
    if (entry->Kind == PARAM_KIND_WRITABLE) return &entry->Value.Int;
    return nullptr;
}

// The current record's short value gives the number of arguments. It is read before DecodeParams
// moves the reader. Without a loaded file an empty list is pushed, so a later PopArguments still
// has its counterpart.
HRESULT CParamAccess3::PushArguments() {
    const uint32_t n = m_reader.IsReady() ? m_reader.GetShortValue() : 0;
    SParamStackFactor* list = nullptr;
    HRESULT hr = DecodeParams(&list, n, nullptr, 0);
    if (FAILED(hr)) return hr;
    try {
        // Pushing comes after decoding, because DecodeParams copies arguments from the list that
        // is at the front until now. The list has no owner until the push succeeds, so a throw has
        // to free it.
        m_arguments.push_front(list);
    } catch (...) {
        FreeParamStack(list);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Frees the newest list, which ends pointers handed out into its strings and writable values. With
// no list left it does nothing.
void CParamAccess3::PopArguments() {
    if (m_arguments.empty()) return;
    FreeParamStack(m_arguments.front());
    m_arguments.pop_front();
}

HRESULT CParamAccess3::CopyParamStack(ParamStackList& destination, const ParamStackList& source) {
    int32_t failed = 0;
    for (auto it = source.rbegin(); it != source.rend(); ++it) {
        // Each copy is a heap block of its own, so freeing the lists of one stack leaves the other
        // intact.
        SParamStackFactor* copy = CopyList(*it);
        if (!copy) {
            failed = 1;
            break;
        }
        try {
            destination.push_back(copy);
        } catch (...) {
            FreeParamStack(copy);
            failed = 1;
            break;
        }
    }
    if (failed) {
        LogReport(SRC_LOC, REPORT_ERROR, L"第 %d 引数 : %ls", failed, kCopySignature);
        // Empties the whole destination, including lists it held before the call.
        FreeParamStackList(destination);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// ---- save form ----

HRESULT WriteArgumentLists(IRWFile* file, const ParamStackList& lists) {
    std::vector<uint8_t> bytes;
    auto put32 = [&bytes](uint32_t v) {
        uint8_t field[4];
        ByteOrder::PutU32(field, v);
        bytes.insert(bytes.end(), field, field + 4);
    };
    // The form is the list count, then for each list its entry count and entries, each a kind
    // followed by its value if it has one. One list with a single integer gives the fields 1, 1, 3
    // and the value: 16 bytes, or 18 with the check.
    put32(static_cast<uint32_t>(lists.size()));
    for (const SParamStackFactor* list : lists) {
        put32(static_cast<uint32_t>(list->Count));
        for (int32_t i = 0; i < list->Count; ++i) {
            const SParamValue* entry = list->Entries[i];
            const int32_t kind = entry ? entry->Kind : PARAM_KIND_EMPTY;
            put32(static_cast<uint32_t>(kind));
            // The byte count goes before the text and the terminator is left out; Read puts it
            // back. Record and data entries store just their kind, since their pointers mean
            // nothing in a later run.
            if (kind == PARAM_KIND_STRING) {
                put32(entry->Length);
                bytes.insert(bytes.end(), entry->Value.Text, entry->Value.Text + entry->Length);
            } else if (kind == PARAM_KIND_INT || kind == PARAM_KIND_VARIABLE || kind == PARAM_KIND_ARGUMENT ||
                       kind == PARAM_KIND_WRITABLE) {
                put32(static_cast<uint32_t>(entry->Value.Int));
            }
        }
    }
    // Masking comes before the CRC, so the check covers the bytes as they stand in the file.
    // SMaskedInput reads in the matching order.
    for (uint8_t& b : bytes) b ^= kScenarioByteMask;
    uint16_t crc = 0;
    UpdateCrc16(bytes.data(), static_cast<uint32_t>(bytes.size()), &crc);
    uint8_t check[2];
    ByteOrder::PutCrc(check, crc);
    // The check is appended without the mask. Read runs its CRC on over these two bytes and
    // expects 0.
    bytes.insert(bytes.end(), check, check + 2);
    if (!WriteFileCrc16(file, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr))
        return ReportHResult(SRC_LOC, HResultFromLastError());
    return S_OK;
}

namespace {
// Reads masked fields with the running CRC, never past the bytes the file has left: a
// block that runs past them fails as the read would, with ERROR_HANDLE_EOF.
const HRESULT E_ARGUMENTS_CUT = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
struct SMaskedInput {
    IRFile* File;
    uint64_t Remaining;
    uint16_t Crc;
    HRESULT Get(void* buffer, uint32_t n, bool unmask = true) {
        if (n > Remaining) return E_ARGUMENTS_CUT;
        // The CRC takes the bytes as stored, so unmasking has to wait until after this call.
        if (!ReadFileCrc16(File, buffer, n, &Crc)) return HResultFromLastError();
        Remaining -= n;
        if (unmask)
            for (uint32_t i = 0; i < n; ++i) static_cast<uint8_t*>(buffer)[i] ^= kScenarioByteMask;
        return S_OK;
    }
    HRESULT Get32(uint32_t* value) {
        uint8_t field[4];
        HRESULT hr = Get(field, 4);
        if (SUCCEEDED(hr)) *value = ByteOrder::GetU32(field);
        return hr;
    }
};

// Holds an entry between reading and packing. The block size is known only after the last entry of
// a list has been read, as string lengths are stored between the entries.
struct SReadEntry {
    int32_t Kind;
    int32_t Value;
    std::vector<char> Text;
};
}  // namespace

// Appends the lists in file order, so the newest stays in front as it was written. Lists are added
// before the final check is reached: after a failure the ones read so far are still in the
// caller's container and still need freeing.
HRESULT CParamAccess3::Read(IRFile* file, ParamStackList& lists) {
    if (!file) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    int64_t size = 0, position = 0;
    HRESULT hr = file->GetSize64(&size);
    if (SUCCEEDED(hr)) hr = file->GetPosition64(&position);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // A position at or past the end counts as nothing left, so the first field already fails as
    // cut off. The CRC starts at 0, as it does when writing.
    SMaskedInput in{file, static_cast<uint64_t>(size > position ? size - position : 0), 0};
    uint32_t count = 0;
    hr = in.Get32(&count);
    if (FAILED(hr)) return LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"error");
    // A list takes at least the 4 bytes of its entry count, so 40 remaining bytes can hold 10
    // lists at most. A larger count is refused before the loop starts.
    if (count > in.Remaining / 4) return LogReportHr(E_ARGUMENTS_CUT, SRC_LOC, REPORT_ERROR, L"error : %u lists", count);
    std::vector<SReadEntry> entries;
    for (uint32_t l = 0; l < count; ++l) {
        uint32_t n = 0;
        hr = in.Get32(&n);
        if (FAILED(hr)) return LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"error");
        // The same bound for entries, each of which has a kind of 4 bytes. It also limits the
        // pointer array that is allocated from n.
        if (n > in.Remaining / 4) return LogReportHr(E_ARGUMENTS_CUT, SRC_LOC, REPORT_ERROR, L"error : %u entries", n);
        // The entries are kept as they are read, so that a damaged count takes no more memory
        // than the bytes behind it.
        entries.clear();
        size_t total = ListHeadSize(n);
        for (uint32_t i = 0; i < n; ++i) {
            try {
                entries.emplace_back();
            } catch (const std::bad_alloc&) {
                LogReport(SRC_LOC, REPORT_ERROR, L"第 %d 引数 : %ls", static_cast<int>(i + 1), kReadSignature);
                return E_OUTOFMEMORY;
            }
            SReadEntry& e = entries.back();
            uint32_t kind = 0;
            hr = in.Get32(&kind);
            if (FAILED(hr)) return LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"error");
            e.Kind = static_cast<int32_t>(kind);
            uint32_t value = 0;
            switch (kind) {
            case PARAM_KIND_EMPTY:
                // Goes on to the next entry without adding to the total; the packing loop stores
                // null for it and takes no space.
                continue;
            case PARAM_KIND_RECORD:
            case PARAM_KIND_DATA:  // pointed into a file that is gone: read back without value
                break;
            case PARAM_KIND_INT:
            case PARAM_KIND_VARIABLE:
            case PARAM_KIND_ARGUMENT:
            case PARAM_KIND_WRITABLE:
                hr = in.Get32(&value);
                if (FAILED(hr)) return LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"error");
                e.Value = static_cast<int32_t>(value);
                break;
            case PARAM_KIND_STRING:
                hr = in.Get32(&value);
                if (FAILED(hr)) return LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"error");
                // The length is held against the fixed limit and the bytes left before memory is
                // taken for it, so a damaged length cannot cause a large allocation.
                if (value > kArgumentMaxStringBytes)
                    return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : string of %u bytes", value);
                if (value > in.Remaining)
                    return LogReportHr(E_ARGUMENTS_CUT, SRC_LOC, REPORT_ERROR, L"error : string of %u bytes", value);
                try {
                    e.Text.resize(value);
                } catch (const std::bad_alloc&) {
                    LogReport(SRC_LOC, REPORT_ERROR, L"第 %d 引数 : %ls", static_cast<int>(i + 1), kReadSignature);
                    return E_OUTOFMEMORY;
                }
                if (value) hr = in.Get(e.Text.data(), value);
                if (FAILED(hr)) return LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"error");
                break;
            default:
                return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : kind %u", kind);
            }
            // Must match what the packing loop advances by. Both sides get it from EntrySize with
            // the same kind and text length.
            total += EntrySize(e.Kind, static_cast<uint32_t>(e.Text.size()));
        }
        SParamStackFactor* list = AllocateList(n, total, nullptr, 0);
        if (!list) {
            LogReport(SRC_LOC, REPORT_ERROR, L"第 %d 引数 : %ls", 1, kReadSignature);
            return E_OUTOFMEMORY;
        }
        uint8_t* at = reinterpret_cast<uint8_t*>(list) + ListHeadSize(n);
        for (uint32_t i = 0; i < n; ++i) {
            const SReadEntry& e = entries[i];
            if (e.Kind == PARAM_KIND_EMPTY) {
                list->Entries[i] = nullptr;
                continue;
            }
            SParamValue* entry = reinterpret_cast<SParamValue*>(at);
            entry->Kind = e.Kind;
            entry->Length = 0;
            // Clears the value first, so record and data entries come back with a null pointer.
            // Code using these kinds has to expect that after a load.
            entry->Value.Pointer = nullptr;
            if (e.Kind == PARAM_KIND_STRING) {
                entry->Length = static_cast<uint32_t>(e.Text.size());
                if (!e.Text.empty()) memcpy(entry->Value.Text, e.Text.data(), e.Text.size());
                // EntrySize counted one byte more than the length, so the terminator has room. An
                // empty string gets just this byte.
                entry->Value.Text[e.Text.size()] = 0;
            } else if (e.Kind != PARAM_KIND_RECORD && e.Kind != PARAM_KIND_DATA) {
                entry->Value.Int = e.Value;
            }
            list->Entries[i] = entry;
            at += EntrySizeOf(entry);
        }
        try {
            lists.push_back(list);
        } catch (...) {
            FreeParamStack(list);
            LogReport(SRC_LOC, REPORT_ERROR, L"第 %d 引数 : %ls", 1, kReadSignature);
            return E_OUTOFMEMORY;
        }
    }
    uint8_t check[2];
    hr = in.Get(check, 2, false);
    if (FAILED(hr)) return LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"error");
    // Running a CRC over data and its own check gives 0 when both are intact. This comes last
    // because the check stands behind the lists.
    if (in.Crc != 0) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : check of the argument lists");
    return S_OK;
}

// ---- CParamCtrl3 ----

CParamCtrl3::CParamCtrl3(CParamAccess3* access) : m_access(access), m_list(nullptr) {}
CParamCtrl3::~CParamCtrl3() { FreeList(); }

void CParamCtrl3::FreeList() {
    FreeParamStack(m_list);
    m_list = nullptr;
}

// The old list goes first, since the new one may be built in the same inline buffer. Texts and
// cells fetched earlier are invalid from here on. With 8-byte pointers, 15 integers need 8 + 15 *
// 8 + 15 * 16 = 368 bytes and fit into the 384, while 16 need 392 and go to the heap.
HRESULT CParamCtrl3::ParamSetup(uint32_t n) {
    FreeList();
    if (!m_access) {
        REPORT_ERR();
        return E_VM_MISSING;
    }
    return m_access->ParamSetup(&m_list, n, m_inline, sizeof(m_inline));
}

// No list, an index past the end and an empty entry all give PARAM_KIND_EMPTY, so a handler can
// test for optional parameters without an error report. Argument entries are reported as such and
// not followed.
int32_t CParamCtrl3::GetKind(uint32_t index) const {
    if (!m_list || index >= static_cast<uint32_t>(m_list->Count) || !m_list->Entries[index]) return PARAM_KIND_EMPTY;
    return m_list->Entries[index]->Kind;
}

HRESULT CParamCtrl3::GetInt(uint32_t index, int32_t* value) { return m_access->GetInt(index, m_list, value); }

HRESULT CParamCtrl3::GetString(uint32_t index, const char** text) { return m_access->GetString(index, m_list, text); }

// The cell may be a scenario variable, a value in an argument list or one in this handler's own
// list. In the last case a write is lost with the next ParamSetup.
HRESULT CParamCtrl3::GetVariablePtr(uint32_t index, int32_t** cell) {
    if (!cell || !m_list || index >= static_cast<uint32_t>(m_list->Count)) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    *cell = m_access->GetVariablePtr(nullptr, m_list->Entries[index]);
    if (!*cell) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : parameter %u is not writable", index);
        return E_FAIL;
    }
    return S_OK;
}
