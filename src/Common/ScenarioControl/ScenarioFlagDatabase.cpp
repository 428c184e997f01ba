/*
 * Reads definition files into named groups of flags and answers lookups on them.
 * CScenarioFlagDatabase::Load hands the statement tables to ReadDefFile, whose handlers share one
 * SLoad: OnFlags opens a group, the other statements act on that group or on the flag added last,
 * and OnEndBlock closes it. The database owns its groups, and a group owns its flags, so pointers
 * to either last only until they are removed or cleared.
 */
#include "Common/ScenarioControl/ScenarioFlagDatabase.h"

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <exception>
#include <iterator>
#include <new>

#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/user/DefFileFormA.h"

namespace {

// Copies text that fits a field of kScenarioFlagChars characters; a longer one is refused
// and the field left as it was.
HRESULT CopyField(wchar_t* field, const wchar_t* text) {
    // The count stops at 64, one past the limit, so a very long text is recognised without being
    // read to its end.
    const size_t length = wcsnlen(text, kScenarioFlagChars + 1);
    if (length > kScenarioFlagChars) return REPORT_HR(STRSAFE_E_INSUFFICIENT_BUFFER);
    wmemcpy(field, text, length);
    field[length] = 0;
    return S_OK;
}

// A name longer than the field can't have been stored, so lookups refuse it up front.
bool FitsField(const wchar_t* name) { return wcsnlen(name, kScenarioFlagChars + 1) <= kScenarioFlagChars; }

const wchar_t kNoFlag[] = L"flag が定義されていません。";

using SLoad = CScenarioFlagDatabase::SLoad;

// Entry 0 is passed over by the handlers, so k = 1 is the first argument. With two entries, k = 1
// gives a text and k = 2 gives the empty string, since 2 > 2 is false.
const wchar_t* Argument(const DefArgument* first, const DefArgument* end, int k) {
    return end - first > k ? first[k].Text : L"";
}

// Opens a group and makes it the target of the statements that follow. A key that is already
// present makes the handler fail, so two groups may share a name only if their text or number
// differs.
HRESULT OnFlags(const DefArgument* first, const DefArgument* end, uint32_t, void* user) {
    SLoad* load = static_cast<SLoad*>(user);
    const wchar_t* name = Argument(first, end, 1);
    const wchar_t* text = Argument(first, end, 2);
    const wchar_t* number = Argument(first, end, 3);
    wchar_t key[kScenarioFlagKeyChars + 1];
    // The arguments Route, Main and 2 give the key "Route" @ Main[2]; with Route alone the key is
    // "Route" @ [].
    const int n = swprintf(key, kScenarioFlagKeyChars + 1, L"\"%ls\" @ %ls[%ls]", name, text, number);
    if (n < 0 || n > static_cast<int>(kScenarioFlagKeyChars)) return REPORT_HR(STRSAFE_E_INSUFFICIENT_BUFFER);
    CScenarioFlagInfoSet* set = nullptr;
    HRESULT hr = load->Database->AddSet(key, &set);
    if (FAILED(hr)) return REPORT_HR(hr);
    load->Set = set;
    // A new group has no last flag yet, so an index or comment ahead of its first flag is refused.
    load->Flag = nullptr;
    load->NextValue = 0;
    if (FAILED(hr = set->SetText(text))) return REPORT_HR(hr);
    // wcstol returns 0 for an empty text, which gives a missing number its default.
    set->SetNumber(static_cast<int32_t>(wcstol(number, nullptr, 10)));
    return S_OK;
}

HRESULT OnFlag(const DefArgument* first, const DefArgument*, uint32_t, void* user) {
    SLoad* load = static_cast<SLoad*>(user);
    if (!load->Set) FAIL_RETURN(E_FAIL);  // only reached inside a block
    // After an index of 2147483647 the next number is 2147483648, which no int32 holds. That index
    // itself is accepted; only a further flag without room for its number is refused here.
    if (load->NextValue > INT32_MAX) {
        return LogReportHr(HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW), SRC_LOC, REPORT_ERROR,
                           L"error : flag \"%ls\" would be numbered past %d", first[1].Text, INT32_MAX);
    }
    HRESULT hr = load->Set->AddFlag(first[1].Text, static_cast<int32_t>(load->NextValue), nullptr, &load->Flag);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Counted only after the flag was added.
    ++load->NextValue;
    return S_OK;
}

HRESULT OnIndex(const DefArgument* first, const DefArgument*, uint32_t, void* user) {
    SLoad* load = static_cast<SLoad*>(user);
    if (!load->Flag) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"%ls", kNoFlag);
    // Flag points into the group's own map entry, so this renumbers the stored flag directly.
    load->Flag->Value = static_cast<int32_t>(wcstol(first[1].Text, nullptr, 10));
    // Widened before adding, so 2147483647 becomes 2147483648 instead of overflowing. After "index
    // 10" the next flag gets 11.
    load->NextValue = int64_t{load->Flag->Value} + 1;
    return S_OK;
}

HRESULT OnComment(const DefArgument* first, const DefArgument*, uint32_t, void* user) {
    SLoad* load = static_cast<SLoad*>(user);
    if (!load->Flag) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"%ls", kNoFlag);
    CopyField(load->Flag->Comment, first[1].Text);  // a comment too long is reported and left out
    return S_OK;
}

HRESULT OnSeparator(const DefArgument* first, const DefArgument*, uint32_t, void* user) {
    SLoad* load = static_cast<SLoad*>(user);
    if (!load->Set) FAIL_RETURN(E_FAIL);
    // A separator takes no automatic number: flag A, separator, flag B are stored as 0, -1, 1. Its
    // text is a key like a flag's name, so it must be unique within the group.
    HRESULT hr = load->Set->AddFlag(first[1].Text, -1, nullptr, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    // With no last flag, an index or comment can't change the separator's entry.
    load->Flag = nullptr;
    return S_OK;
}

// Returns the load to its state outside a group, so nothing later can write into the closed one.
HRESULT OnEndBlock(const DefArgument*, const DefArgument*, uint32_t, void* user) {
    SLoad* load = static_cast<SLoad*>(user);
    load->Set = nullptr;
    load->Flag = nullptr;
    load->NextValue = 0;
    return S_OK;
}

const DefKeyword kFlagStatements[] = {
    {L"flag", L"s", OnFlag, nullptr},
    {L"index", L"n", OnIndex, nullptr},
    {L"comment", L"s", OnComment, nullptr},
    {L"separator", L"s", OnSeparator, nullptr},
    {L"$EndBlock", L"", OnEndBlock, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
// The last column names the table that applies inside a statement's block; a row of nulls ends
// each table.
const DefKeyword kStatements[] = {
    {L"flags", L"s", OnFlags, kFlagStatements},
    {nullptr, nullptr, nullptr, nullptr},
};

void MessageSink(const SSourceLocation&, const wchar_t* text, void*) {
    CScenarioFlagDatabase::ScenarioFlagMessageSink(text);
}

}  // namespace

// ---- CScenarioFlagInfoSet ----

CScenarioFlagInfoSet::CScenarioFlagInfoSet() : m_text{}, m_number(0) {}
CScenarioFlagInfoSet::~CScenarioFlagInfoSet() {}

HRESULT CScenarioFlagInfoSet::SetText(const wchar_t* text) {
    if (!text) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    return CopyField(m_text, text);
}

HRESULT CScenarioFlagInfoSet::SetNumber(int32_t number) {
    m_number = number;
    return S_OK;
}

// Stores the flag in the map for lookup by name and its address in m_order for lookup by index.
// The two must hold the same flags, so a failure in the second step undoes the first.
HRESULT CScenarioFlagInfoSet::AddFlag(const wchar_t* name, int32_t value, const wchar_t* comment,
                                      ScenarioFlagEntry** out) {
    if (!name) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    if (m_entries.count(name)) {
        REPORT_ERR();
        return E_FLAG_EXISTS;
    }
    ScenarioFlagEntry entry{};
    entry.Value = value;
    // Both texts are copied into a local entry first, so one that is too long leaves the group
    // unchanged.
    HRESULT hr = CopyField(entry.Name, name);
    if (FAILED(hr)) return hr;
    if (comment && FAILED(hr = CopyField(entry.Comment, comment))) return hr;
    std::map<std::wstring, ScenarioFlagEntry>::iterator it;
    try {
        it = m_entries.emplace(name, entry).first;
    } catch (...) {
        REPORT_ERR();
        return E_FAIL;
    }
    try {
        // A std::map keeps its elements in place while others come and go, so these addresses stay
        // good until the entry itself is erased.
        m_order.push_back(&it->second);
    } catch (const std::exception& e) {
        LogReport(SRC_LOC, REPORT_ERROR, L"%hs", e.what());
        m_entries.erase(it);
        return E_FAIL;
    }
    if (out) *out = &it->second;
    return S_OK;
}

// Later flags move down one index, but no flag's number changes.
HRESULT CScenarioFlagInfoSet::RemoveFlag(const wchar_t* name) {
    if (!name) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    if (!FitsField(name)) return REPORT_HR(STRSAFE_E_INSUFFICIENT_BUFFER);
    auto it = m_entries.find(name);
    if (it == m_entries.end()) return S_FALSE;
    // The address has to leave m_order before the map entry is destroyed, or GetFlagByIndex would
    // return a dangling pointer.
    for (auto at = m_order.begin(); at != m_order.end(); ++at) {
        if (*at == &it->second) {
            m_order.erase(at);
            break;
        }
    }
    m_entries.erase(it);
    return S_OK;
}

void CScenarioFlagInfoSet::Clear() {
    m_order.clear();
    m_entries.clear();
}

const ScenarioFlagEntry* CScenarioFlagInfoSet::GetFlagByIndex(uint32_t index) const {
    return index < m_order.size() ? m_order[index] : nullptr;
}

const ScenarioFlagEntry* CScenarioFlagInfoSet::FindFlag(const wchar_t* name) const {
    if (!name) return nullptr;
    if (!FitsField(name)) {
        REPORT_HR(STRSAFE_E_INSUFFICIENT_BUFFER);
        return nullptr;
    }
    auto it = m_entries.find(name);
    return it == m_entries.end() ? nullptr : &it->second;
}

// ---- CScenarioFlagDatabase ----

CScenarioFlagDatabase::CScenarioFlagDatabase() {}
CScenarioFlagDatabase::~CScenarioFlagDatabase() { Clear(); }

void CScenarioFlagDatabase::Clear() {
    // The map holds plain pointers, so clearing it alone would leak the groups.
    for (auto& set : m_sets) delete set.second;
    m_sets.clear();
}

// The database keeps ownership of the new group; the pointer in out is borrowed and ends with the
// next Clear or Load.
HRESULT CScenarioFlagDatabase::AddSet(const wchar_t* key, CScenarioFlagInfoSet** out) {
    if (!key) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    if (m_sets.count(key)) {
        REPORT_ERR();
        return E_FLAG_EXISTS;
    }
    CScenarioFlagInfoSet* set = new (std::nothrow) CScenarioFlagInfoSet;
    if (!set) {
        REPORT_ERR();
        return E_FAIL;
    }
    try {
        m_sets.emplace(key, set);
    } catch (...) {
        delete set;
        REPORT_ERR();
        return E_FAIL;
    }
    if (out) *out = set;
    return S_OK;
}

CScenarioFlagInfoSet* CScenarioFlagDatabase::FindSet(const wchar_t* key) const {
    if (!key) {
        REPORT_ERR();
        return nullptr;
    }
    auto it = m_sets.find(key);
    return it == m_sets.end() ? nullptr : it->second;
}

CScenarioFlagInfoSet* CScenarioFlagDatabase::GetSetByIndex(uint32_t index) const {
    if (index >= m_sets.size()) return nullptr;
    auto it = m_sets.begin();
    // Map iterators only move step by step, so the cost grows with the index.
    std::advance(it, index);
    return it->second;
}

HRESULT CScenarioFlagDatabase::Load(HANDLE file, uint32_t size, bool binary) {
    // Happens before anything is read, so earlier group and flag pointers are void even when the
    // load fails.
    Clear();
    SLoad load{this, nullptr, nullptr, 0};
    HRESULT hr = ReadDefFile(file, size, binary, kStatements, MessageSink, &load);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT CScenarioFlagDatabase::LoadFile(const wchar_t* path, bool binary) {
    if (!path) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Taken first, because calls made while reporting may change the last error.
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        REPORT_ERR();
        return hr;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        CloseHandle(file);
        REPORT_ERR();
        return hr;
    }
    // Checked on the 64-bit size, since the cast to uint32_t below would cut off a larger one.
    if (size.QuadPart > 0x7FFFFFFF) {
        CloseHandle(file);
        REPORT_ERR();
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = Load(file, static_cast<uint32_t>(size.QuadPart), binary);
    // Load leaves the handle open for its caller, so it is closed here on success and failure
    // alike.
    CloseHandle(file);
    return hr;
}

void CScenarioFlagDatabase::ScenarioFlagMessageSink(const wchar_t* text) {
    OutputDebugStringW(text ? text : L"");
    OutputDebugStringW(L"\n");
}
