/*
 * Keeps script variables as plain int32_t arrays, with the names held apart in lists that map a
 * name to an array index. DefineScenarioVariables reads the checksummed definition file, checks it
 * whole and only then replaces the sorted definition table, the global names and the local name
 * list. Write and Read save and restore a set's values keyed by name, so a saved block doesn't
 * depend on the index a name had. The lookups at the end try the local set of the attached save
 * data first and fall back to the globals; in an id, the kLocalVariableIdBase bit tells the two
 * apart.
 */
#include "Common/ScenarioControl/ScenarioVariable.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/ScenarioControl/ScenarioFormat.h"
#include "Common/Utilitys/Utility.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace {
// Shared by local variable sets through GetLocalVariableNameList. It is emptied and refilled in
// place, so a pointer to it stays valid when the definitions are reloaded.
CScenarioVariableNameList g_localVariableNames;
// Allocated with calloc and released with free, sorted by id. Null exactly while g_definitionCount
// is 0.
ScenarioVariableDef* g_definitions = nullptr;
uint32_t g_definitionCount = 0;

// Turns a null file into an error code, which lets Write and Read take a file pointer without a
// test of their own.
HRESULT FilePosition(IRFile* file, int64_t* position) {
    if (!file) return E_INVALIDARG;
    return file->GetPosition64(position);
}

int CompareVariableDefById(const void* a, const void* b) {
    const uint16_t x = static_cast<const ScenarioVariableDef*>(a)->Id;
    const uint16_t y = static_cast<const ScenarioVariableDef*>(b)->Id;
    return x < y ? -1 : (x > y ? 1 : 0);
}
}  // namespace

// ---- CScenarioVariableNameList ----

CScenarioVariableNameList::CScenarioVariableNameList() {}
CScenarioVariableNameList::~CScenarioVariableNameList() {}

// A name can be added once; a second Add of it fails and keeps the first index. Two different
// names may share an index, as only the name is tested. Running out of memory also ends as E_FAIL,
// so no exception leaves the method.
HRESULT CScenarioVariableNameList::Add(const wchar_t* name, int32_t index) {
    if (!name) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    try {
        if (!m_names.emplace(name, index).second) {
            REPORT_ERR();
            return E_FAIL;
        }
    } catch (...) {
        REPORT_ERR();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CScenarioVariableNameList::Remove(const wchar_t* name) {
    if (!name) return E_INVALIDARG;
    // An absent name gives S_FALSE, which SUCCEEDED still accepts; compare with S_OK to learn
    // whether something was removed.
    return m_names.erase(name) ? S_OK : S_FALSE;
}

void CScenarioVariableNameList::Clear() { m_names.clear(); }

// A miss is logged as a warning, so callers that merely probe for a name should ask HasName first,
// as the flat lookups below do.
int32_t CScenarioVariableNameList::IndexOfName(const wchar_t* name) const {
    if (!name) {
        REPORT_ERR();
        return -1;
    }
    auto it = m_names.find(name);
    if (it == m_names.end()) {
        LogReport(SRC_LOC, REPORT_WARNING, L"シナリオ変数 ix=\"%ls\" は存在していません。", name);
        return -1;
    }
    return it->second;
}

// Walks the whole list, since it is keyed by name. The returned text belongs to the list and dies
// with its entry.
const wchar_t* CScenarioVariableNameList::NameOfIndex(int32_t index) const {
    for (const auto& pair : m_names)
        if (pair.second == index) return pair.first.c_str();
    return nullptr;
}

HRESULT CScenarioVariableNameList::CopyFrom(const CScenarioVariableNameList* other) {
    if (!other) return E_INVALIDARG;
    if (other == this) return S_OK;
    try {
        m_names = other->m_names;
    } catch (...) {
        REPORT_ERR();
        // An assignment that threw may have left the list in an unknown state; emptying it gives
        // the caller a defined result.
        m_names.clear();
        return E_FAIL;
    }
    return S_OK;
}

// ---- CScenarioVariable ----

CScenarioVariable::CScenarioVariable() : m_values(nullptr), m_count(0), m_names(nullptr) {}
CScenarioVariable::~CScenarioVariable() { Release(); }

// Discards the old array even when the new count is refused, so a failed Init leaves an empty set.
// The name list is borrowed, never freed here, and must outlive its use by the set. m_values is
// null exactly when m_count is 0, which other methods rely on.
HRESULT CScenarioVariable::Init(uint32_t count, CScenarioVariableNameList* names) {
    delete[] m_values;
    m_values = nullptr;
    m_count = 0;
    m_names = names;
    // The upper bound keeps the byte size in range: 0x10000000 values of 4 bytes are 0x40000000
    // bytes, or 1 GiB.
    if (count < 1 || count > 0x10000000) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // The trailing parentheses zero the array, so new variables start at 0.
    m_values = new (std::nothrow) int32_t[count]();
    if (!m_values) {
        REPORT_ERR();
        return E_OUTOFMEMORY;
    }
    m_count = count;
    return S_OK;
}

void CScenarioVariable::Release() {
    delete[] m_values;
    m_values = nullptr;
    m_count = 0;
    m_names = nullptr;
}

void CScenarioVariable::ResetValues() {
    if (m_values) memset(m_values, 0, m_count * sizeof(int32_t));
}

int32_t* CScenarioVariable::GetValuePtr(uint32_t index) const {
    // The index is unsigned, so a negative number passed in becomes huge and is refused here; an
    // empty set refuses every index.
    if (index >= m_count) {
        LogReport(SRC_LOC, REPORT_ERROR, L"シナリオ変数 ix=%u は存在していません。（インデックスが範囲外です）", index);
        return nullptr;
    }
    return m_values + index;
}

// The result points into the array itself, so writing through it changes the variable. It must not
// be kept across Init or Release, which free the array, nor across SwapValues, which hands it to
// the other set.
int32_t* CScenarioVariable::FindByName(const wchar_t* name) const {
    if (!m_names) {
        REPORT_ERR();
        REPORT_ERR();
        return nullptr;
    }
    int32_t index = m_names->IndexOfName(name);
    if (index < 0) {
        REPORT_ERR();
        return nullptr;
    }
    // The name list can describe more variables than this set holds, so its index is checked
    // against the set's own size.
    if (static_cast<uint32_t>(index) >= m_count) return nullptr;
    return m_values + index;
}

int32_t CScenarioVariable::GetIdByName(const wchar_t* name) const {
    if (!m_names) {
        REPORT_ERR();
        return -1;
    }
    return m_names->IndexOfName(name);
}

// The reverse of GetValuePtr: a pointer to the fourth value gives 3. A pointer outside the array
// gives -1, which GetScenarioVariableIdOfValue takes as "not local".
int32_t CScenarioVariable::IndexOfValuePtr(const int32_t* value) const {
    if (!m_values || !value || value < m_values || value >= m_values + m_count) return -1;
    return static_cast<int32_t>(value - m_values);
}

const wchar_t* CScenarioVariable::NameOfIndex(int32_t index) const {
    if (!m_names) {
        REPORT_ERR();
        return nullptr;
    }
    return m_names->NameOfIndex(index);
}

uint32_t CScenarioVariable::GetNameCount() const {
    if (!m_names) {
        REPORT_ERR();
        return 0;
    }
    return m_names->GetCount();
}

HRESULT CScenarioVariable::CopyValuesFrom(const CScenarioVariable* other) {
    if (!other || other == this) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // With an array here and equal counts, the other set must have an array too, so its pointer
    // needs no test. The name lists are neither compared nor copied.
    if (!m_values || other->m_count != m_count) {
        REPORT_ERR();
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    memcpy(m_values, other->m_values, m_count * sizeof(int32_t));
    return S_OK;
}

// Exchanges the arrays without copying a value. The counts have to travel with them to keep the
// bounds right, while each set keeps its own name list.
void CScenarioVariable::SwapValues(CScenarioVariable* other) {
    if (!other || other == this) return;
    int32_t* values = m_values;
    m_values = other->m_values;
    other->m_values = values;
    uint32_t count = m_count;
    m_count = other->m_count;
    other->m_count = count;
}

// Layout: tag and name count (8 bytes), then per name a 4-byte length, the masked UTF-16 name and
// the 4-byte value, then a 2-byte CRC. A value without a name isn't saved. The ten names of
// ScenarioVariableSelfTest, such as "<3>", take 6 bytes each, giving 8 + 10 * (4 + 6 + 4) + 2 =
// 150 bytes.
HRESULT CScenarioVariable::Write(IRWFile* file, uint32_t* bytes) {
    if (!m_names) {
        REPORT_ERR();
        return E_VM_MISSING;
    }
    if (m_names->GetCount() == 0) {
        REPORT_ERR();
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    // Every name must address a value of this set before anything is written.
    for (const auto& pair : m_names->Names()) {
        if (pair.second < 0 || static_cast<uint32_t>(pair.second) >= m_count) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error : \"%ls\" ix=%d beyond %u values", pair.first.c_str(), pair.second,
                      m_count);
            return E_FAIL;
        }
    }
    int64_t before = 0;
    HRESULT hr = FilePosition(file, &before);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    uint8_t head[8];
    memcpy(head, kSvarTag, 4);
    ByteOrder::PutU32(head + 4, m_names->GetCount());
    // No CRC is passed for the head, so the sum starts with the first name entry; Read has to
    // leave the head out in the same way.
    if (!WriteFileCrc16(file, head, 8, nullptr)) return ReportHResult(SRC_LOC, HResultFromLastError());
    uint16_t crc = 0;
    std::vector<uint8_t> name;
    for (const auto& pair : m_names->Names()) {
        const uint32_t length = static_cast<uint32_t>(pair.first.size() * 2);
        // The 8 extra bytes are the length field before the name and the value after it.
        name.resize(length + 8);
        ByteOrder::PutU32(name.data(), length);
        for (size_t c = 0; c < pair.first.size(); ++c) {
            // Low byte first, each masked with kSvarNameXor; the length and the value stay
            // unmasked. Read undoes this with the same XOR.
            name[4 + 2 * c] = static_cast<uint8_t>(pair.first[c]) ^ kSvarNameXor;
            name[5 + 2 * c] = static_cast<uint8_t>(pair.first[c] >> 8) ^ kSvarNameXor;
        }
        ByteOrder::PutU32(name.data() + 4 + length, static_cast<uint32_t>(m_values[pair.second]));
        if (!WriteFileCrc16(file, name.data(), length + 8, &crc)) return ReportHResult(SRC_LOC, HResultFromLastError());
    }
    uint8_t check[2];
    ByteOrder::PutCrc(check, crc);
    if (!WriteFileCrc16(file, check, 2, nullptr)) return ReportHResult(SRC_LOC, HResultFromLastError());
    int64_t after = 0;
    hr = FilePosition(file, &after);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    if (bytes) *bytes = static_cast<uint32_t>(after - before);
    return S_OK;
}

// With apply false the block is parsed and its CRC checked without storing anything, so no name
// list is needed. With apply true, variables that the block doesn't mention keep their values.
HRESULT CScenarioVariable::Read(IRFile* file, uint32_t* bytes, bool apply) {
    if (apply && !m_names) {
        REPORT_ERR();
        return E_VM_MISSING;
    }
    int64_t before = 0;
    HRESULT hr = FilePosition(file, &before);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    uint8_t head[8];
    if (!ReadFileCrc16(file, head, 8, nullptr)) return ReportHResult(SRC_LOC, HResultFromLastError());
    const uint32_t count = ByteOrder::GetU32(head + 4);
    if (memcmp(head, kSvarTag, 4) != 0 || count >= kSvarMaxCount) {
        REPORT_ERR();
        return E_DATA_DAMAGED;
    }
    uint16_t crc = 0;
    uint8_t bytesOfName[kSvarMaxNameBytes];
    // The extra element holds the terminator of a name of the greatest length.
    wchar_t text[kSvarMaxNameBytes / 2 + 1];
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t field[4];
        if (!ReadFileCrc16(file, field, 4, &crc)) return ReportHResult(SRC_LOC, HResultFromLastError());
        const uint32_t length = ByteOrder::GetU32(field);
        // Must come before the name is read, because this length decides how many bytes go into
        // the fixed buffer.
        if (length > kSvarMaxNameBytes) {
            REPORT_ERR();
            return E_DATA_DAMAGED;
        }
        if (length && !ReadFileCrc16(file, bytesOfName, length, &crc))
            return ReportHResult(SRC_LOC, HResultFromLastError());
        const uint32_t chars = length / 2;
        for (uint32_t c = 0; c < chars; ++c)
            text[c] = static_cast<wchar_t>((bytesOfName[2 * c] ^ kSvarNameXor) | (bytesOfName[2 * c + 1] ^ kSvarNameXor) << 8);
        text[chars] = 0;
        if (!ReadFileCrc16(file, field, 4, &crc)) return ReportHResult(SRC_LOC, HResultFromLastError());
        if (apply) {
            // Entries are matched by name, not by position, so variables may have moved to other
            // indexes since the block was written. A name the list no longer knows ends the read.
            int32_t* value = FindByName(text);
            if (!value) {
                LogReport(SRC_LOC, REPORT_ERROR, L"シナリオ変数 \"%ls\" は無効な変数名です。", text);
                REPORT_ERR();
                return E_DATA_DAMAGED;
            }
            *value = static_cast<int32_t>(ByteOrder::GetU32(field));
        }
    }
    uint8_t check[2];
    // The stored CRC is run through the sum as well; an intact block then leaves exactly 0, which
    // is what the next test looks for.
    if (!ReadFileCrc16(file, check, 2, &crc)) return ReportHResult(SRC_LOC, HResultFromLastError());
    if (crc != 0) {
        REPORT_ERR();
        return E_DATA_DAMAGED;
    }
    int64_t after = 0;
    hr = FilePosition(file, &after);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    if (bytes) *bytes = static_cast<uint32_t>(after - before);
    return S_OK;
}

// ---- the definition file ----

HRESULT ReadVariableDefinitions(IRFile* file, CVekVariableDataBase* database) {
    if (!file || !database) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // Cleared before parsing, so entries never mix with older ones. After a failure the database
    // may hold the entries read so far, and the caller should discard it.
    database->Clear();
    uint16_t crc = 0;
    uint8_t head[kVarDefHeadSize];
    HRESULT hr = file->ReadWithCrc16(head, 16, &crc);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    if (memcmp(head, kVarDefTag, 4) != 0 || ByteOrder::GetU32(head + 4) != kVarDefVersion) {
        REPORT_ERR();
        return E_DATA_DAMAGED;
    }
    // The head is read in two halves so that a wrong tag or version is refused before more is
    // read. The entry count is the first field of the second half.
    hr = file->ReadWithCrc16(head + 16, 16, &crc);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    const uint32_t count = ByteOrder::GetU32(head + 16);
    if (count > kVarDefMaxEntries) {
        LogReport(SRC_LOC, REPORT_INFO, L"シナリオ変数の個数が多すぎます。");
        return E_DATA_DAMAGED;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t field[8];
        // Entry bytes are stored transformed, and the CRC covers their restored form. That is why
        // they are read plainly, restored and only then summed, unlike the head and the check
        // bytes.
        hr = file->Read(field, 8);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        for (uint8_t& b : field) b = VarDefRestore(b);
        UpdateCrc16(field, 8, &crc);
        const uint32_t id = ByteOrder::GetU32(field);
        const uint32_t length = ByteOrder::GetU32(field + 4);
        // Ids are kept in 16 bits; without this test 0x10005 would be cut to 5 and collide with
        // another variable.
        if (id > 0xFFFF) {
            REPORT_ERR();
            return E_DATA_DAMAGED;
        }
        if (length > kVarDefMaxNameBytes) {
            LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, L"", L"シナリオ変数 0x%08x の名前が長すぎます。%u バイト以内にしてください。",
                          id, kVarDefMaxNameBytes);
            return E_DATA_DAMAGED;
        }
        char name[kVarDefMaxNameBytes + 1] = {};
        if (length) {
            hr = file->Read(name, length);
            if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
            for (uint32_t b = 0; b < length; ++b) name[b] = static_cast<char>(VarDefRestore(static_cast<uint8_t>(name[b])));
            UpdateCrc16(name, length, &crc);
        }
        ScenarioVariableDef def{};
        def.Id = static_cast<uint16_t>(id);
        if (length) {
            // Names are in code page 932. As the length is passed explicitly, the conversion
            // writes no terminator, so the next line adds it; a failed conversion returns 0 and
            // gives an empty name.
            int chars = MultiByteToWideChar(932, 0, name, static_cast<int>(length), def.Name, kVariableNameChars);
            def.Name[chars > 0 ? chars : 0] = 0;
        }
        hr = database->Add(&def);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    uint8_t check[2];
    hr = file->ReadWithCrc16(check, 2, &crc);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    if (crc != 0) {
        REPORT_ERR();
        return E_DATA_DAMAGED;
    }
    return S_OK;
}

// Everything that can be judged from the file is checked before the current definitions are
// released, so a damaged file or too many variables leaves them in place. Later failures come
// after that release.
HRESULT DefineScenarioVariables() {
    CArchiveReader file;
    HRESULT hr = OpenContent(&file, L"vek.arc", L"Velmora.var", nullptr);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    CVekVariableDataBase database;
    hr = ReadVariableDefinitions(&file, &database);
    file.Close();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);

    uint32_t globals = 0, locals = 0;
    ScenarioVariableDef def;
    for (bool more = database.First(&def); more; more = database.Next(&def)) {
        if (def.Id & kLocalVariableIdBase)
            ++locals;
        else
            ++globals;
    }
    if (globals > kGlobalVariableCount) {
        LogReport(SRC_LOC, REPORT_ERROR,
                  L"グローバルシナリオ変数の個数が規定値を超えています。\n規定値を増やすか、使用する変数を減らしてください。");
        return E_FAIL;
    }
    if (locals > kLocalVariableCount) {
        LogReport(SRC_LOC, REPORT_ERROR,
                  L"ローカルシナリオ変数の個数が規定値を超えています。\n規定値を増やすか、使用する変数を減らしてください。");
        return E_FAIL;
    }
    // Every index must lie inside its set.
    for (bool more = database.First(&def); more; more = database.Next(&def)) {
        const bool local = (def.Id & kLocalVariableIdBase) != 0;
        const uint32_t index = def.Id & 0x7FFF;
        // The totals alone don't prove this: a single local variable with index
        // kLocalVariableCount passes the count test and still lies one past the end.
        if (index >= (local ? kLocalVariableCount : kGlobalVariableCount)) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error : シナリオ変数 \"%ls\" id=0x%04x is beyond its set", def.Name, def.Id);
            return E_DATA_DAMAGED;
        }
    }

    // From here on the old definitions are gone, and pointers from GetScenarioVariableDef are no
    // longer valid.
    ReleaseScenarioVariables();
    const uint32_t total = database.GetCount();
    if (total) {
        g_definitions = static_cast<ScenarioVariableDef*>(calloc(total, sizeof(ScenarioVariableDef)));
        if (!g_definitions) {
            REPORT_ERR();
            return E_OUTOFMEMORY;
        }
        uint32_t n = 0;
        for (bool more = database.First(&def); more; more = database.Next(&def)) g_definitions[n++] = def;
        g_definitionCount = n;
        qsort(g_definitions, n, sizeof(ScenarioVariableDef), CompareVariableDefById);
    }
    hr = InitGlobalVariables(kGlobalVariableCount);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    for (uint32_t i = 0; i < g_definitionCount; ++i) {
        const ScenarioVariableDef& d = g_definitions[i];
        // The local name list works with bare indexes, so the local bit is masked off; a global id
        // has no such bit and already is the index. A name repeated among the locals makes Add
        // fail and so the whole definition.
        hr = (d.Id & kLocalVariableIdBase) ? g_localVariableNames.Add(d.Name, d.Id & 0x7FFF)
                                           : AddGlobalVariableName(d.Name, d.Id);
        if (FAILED(hr)) {
            ReportHResult(SRC_LOC, hr);
            // Takes back the names added so far, so that no partly filled state remains.
            ReleaseScenarioVariables();
            return hr;
        }
    }
    return S_OK;
}

// Empties the local name list but keeps the object, so sets that refer to it then find no names
// rather than a dangling pointer. The values of local sets are untouched.
HRESULT ReleaseScenarioVariables() {
    ReleaseGlobalVariables();
    g_localVariableNames.Clear();
    free(g_definitions);
    g_definitions = nullptr;
    g_definitionCount = 0;
    return S_OK;
}

// The index is a position in id order, not a variable id. The pointer is good until the
// definitions are next loaded or released.
const ScenarioVariableDef* GetScenarioVariableDef(uint32_t index) {
    return index < g_definitionCount ? &g_definitions[index] : nullptr;
}
uint32_t GetScenarioVariableDefCount() { return g_definitionCount; }
CScenarioVariableNameList* GetLocalVariableNameList() { return &g_localVariableNames; }

// ---- flat lookups ----

CScenarioVariable* GetLocalScenarioVariables() {
    ILocalSaveData* data = GetAttachedLocalSaveData();
    return data ? data->GetScenarioVariables() : nullptr;
}

// A local variable hides a global one of the same name. HasName is asked first because FindByName
// reports every miss, which would log an error for each global name.
int32_t* FindScenarioVariable(const wchar_t* name) {
    CScenarioVariable* local = GetLocalScenarioVariables();
    if (local && local->HasName(name)) {
        if (int32_t* value = local->FindByName(name)) return value;
    }
    return FindGlobalVariable(name);
}

int32_t GetScenarioVariableValue(const wchar_t* name, int32_t defaultValue) {
    const int32_t* value = FindScenarioVariable(name);
    return value ? *value : defaultValue;
}

// The kLocalVariableIdBase bit picks the set and the low 15 bits are the index:
// kLocalVariableIdBase | 5 is value 5 of the local set, plain 5 is looked up among the globals.
int32_t* GetScenarioVariableById(uint32_t id) {
    if (id & kLocalVariableIdBase) {
        CScenarioVariable* local = GetLocalScenarioVariables();
        return local ? local->GetValuePtr(id & 0x7FFF) : nullptr;
    }
    return GetGlobalVariableById(id & 0x7FFF);
}

// Follows the same local-before-global order as FindScenarioVariable, so the id leads back to the
// variable which that lookup finds. A local index gets its marker bit here, as the set itself
// knows nothing of it.
int32_t GetScenarioVariableId(const wchar_t* name) {
    CScenarioVariable* local = GetLocalScenarioVariables();
    if (local && local->HasName(name)) {
        int32_t id = local->GetIdByName(name);
        if (id != -1) return id | static_cast<int32_t>(kLocalVariableIdBase);
    }
    return GetGlobalVariableId(name);
}

// Works from the address, not the number stored there: the pointer must come from one of the
// lookups, as a copy of the value lies in neither array.
int32_t GetScenarioVariableIdOfValue(const int32_t* value) {
    if (CScenarioVariable* local = GetLocalScenarioVariables()) {
        int32_t index = local->IndexOfValuePtr(value);
        if (index != -1) return index | static_cast<int32_t>(kLocalVariableIdBase);
    }
    return GetGlobalVariableIdOfValue(value);
}

// Writes ten named values, 97 to 106, to TestVar.dat and reads them back. An existing file of that
// name is overwritten, and the result is the code of the first step that fails.
HRESULT ScenarioVariableSelfTest() {
    CScenarioVariableNameList names;
    CScenarioVariable set;
    for (int i = 0; i < 10; ++i) {
        wchar_t name[8];
        swprintf(name, 8, L"<%d>", i);
        names.Add(name, i);
    }
    HRESULT hr = set.Init(10, &names);
    if (FAILED(hr)) return hr;
    for (int i = 0; i < 10; ++i) set.GetValues()[i] = 97 + i;
    CRWFile file;
    hr = file.OpenEx(L"TestVar.dat", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (FAILED(hr)) return hr;
    hr = set.Write(&file, nullptr);
    // Write leaves the position behind the block, and Read starts at the current position.
    if (SUCCEEDED(hr)) hr = file.Seek(0, FILE_BEGIN);
    if (SUCCEEDED(hr)) {
        // Zeroed first, so that values found after Read can only have come from the file.
        set.ResetValues();
        hr = set.Read(&file, nullptr, true);
    }
    return hr;
}
