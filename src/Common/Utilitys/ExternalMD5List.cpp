/*
 * Builds a lookup from file name to expected MD5 digest out of a definition file. The parser calls
 * OnFileStatement for each "file" statement, with the list as its user pointer; the handler checks
 * both texts, converts the digest and adds the entry. Names are compared without regard to case,
 * both for lookup and for spotting duplicates. Loading does not clear the list first, so several
 * files can add up, and entries accepted before a failure stay.
 */
#include "Common/Utilitys/ExternalMD5List.h"

#include <cwchar>
#include <new>

#include "Lib/app/CRC.h"
#include "Lib/app/Report.h"
#include "Lib/user/DefFileFormA.h"
#include "Lib/app/File.h"

namespace {

constexpr HRESULT kListAlreadyExists = static_cast<HRESULT>(0x80071392);  // HRESULT_FROM_WIN32(ERROR_OBJECT_ALREADY_EXISTS)

HRESULT OnFileStatement(const DefArgument* first, const DefArgument* end, uint32_t, void* user) {
    if (end - first < 3) return E_INVALIDARG;  // the signature "ss" already guarantees both texts
    CExternalMD5List* list = static_cast<CExternalMD5List*>(user);
    SExternalMD5Entry entry{};
    const wchar_t* name = first[1].Text;
    const wchar_t* md5 = first[2].Text;
    // The longest accepted name is one unit shorter than the array, leaving room for the
    // terminator that wcscpy writes. An empty name passes here but is refused by Add.
    if (wcslen(name) >= _countof(entry.Name)) {
        REPORT_HR(STRSAFE_E_INSUFFICIENT_BUFFER);
        LogReport(SRC_LOC, REPORT_ERROR, L"ファイル名の指定が不正です。");
        return E_DATA_DAMAGED;
    }
    wcscpy(entry.Name, name);
    // A digest of 16 bytes is written as two hex digits each, so 32 characters; the length is
    // checked before the text is parsed.
    if (wcslen(md5) != 32) {
        LogReport(SRC_LOC, REPORT_ERROR, L"MD5 の指定が不正です。");
        return E_DATA_DAMAGED;
    }
    HRESULT hr = ParseMD5Text(entry.Digest, md5);
    if (FAILED(hr)) {
        REPORT_HR(hr);
        LogReport(SRC_LOC, REPORT_ERROR, L"MD5 の指定が不正です。");
        return E_DATA_DAMAGED;
    }
    // Add would refuse a duplicate as well, but checking here lets the log say what is wrong and
    // returns the damaged-data code.
    if (list->Contains(entry.Name)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"既に同じファイルが定義されています。");
        return E_DATA_DAMAGED;
    }
    if (FAILED(hr = list->Add(entry))) return REPORT_HR(hr);
    return S_OK;
}

const DefKeyword kStatements[] = {
    {L"file", L"ss", OnFileStatement, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

// Parser messages go to the debugger output, one a line.
void DebuggerMessageSink(const SSourceLocation&, const wchar_t* text, void*) {
    OutputDebugStringW(text);
    OutputDebugStringW(L"\n");
}

}  // namespace

// Two names are the same key when neither is less, so "A.DAT" and "a.dat" share one entry. A
// failed comparison returns 0 and counts as not less.
bool CExternalMD5List::SNameLess::operator()(const std::wstring& a, const std::wstring& b) const {
    return CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                          static_cast<int>(b.size())) == CSTR_LESS_THAN;
}

CExternalMD5List::CExternalMD5List() = default;
CExternalMD5List::~CExternalMD5List() { Clear(); }

HRESULT CExternalMD5List::LoadFromFile(const wchar_t* path, bool binary) {
    if (!path) return REPORT_HR(E_INVALIDARG);
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
    LARGE_INTEGER size{};
    HRESULT hr;
    // Load takes a 32-bit size, so a file of 4 GB or more is refused instead of having its size
    // cut short by the cast.
    if (!GetFileSizeEx(file, &size)) hr = REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
    else if (size.QuadPart >= 0x100000000LL) hr = REPORT_HR(E_DATA_DAMAGED);
    else hr = Load(file, static_cast<uint32_t>(size.QuadPart), binary);
    CloseHandle(file);
    return hr;
}

HRESULT CExternalMD5List::Load(HANDLE file, uint32_t size, bool binary) {
    HRESULT hr = ReadDefFile(file, size, binary, kStatements, DebuggerMessageSink, this);
    if (FAILED(hr)) REPORT_HR(hr);
    return hr;
}

HRESULT CExternalMD5List::Add(const SExternalMD5Entry& entry) {
    if (entry.Name[0] == 0) return REPORT_HR(E_INVALIDARG);
    // The length is bounded, so a name filling the whole array without a terminator is cut by one
    // unit; the stored copy is terminated at the same place to match its key.
    std::wstring key(entry.Name, wcsnlen(entry.Name, _countof(entry.Name) - 1));
    if (m_entries.count(key)) return REPORT_HR(kListAlreadyExists);
    try {
        SExternalMD5Entry& stored = m_entries[key];
        stored = entry;
        stored.Name[_countof(stored.Name) - 1] = 0;
    } catch (const std::bad_alloc&) {
        return REPORT_HR(E_FAIL);
    }
    return S_OK;
}

bool CExternalMD5List::Contains(const wchar_t* name) const { return Find(name) != nullptr; }

// The result points into the list's own storage and must not be used after Clear. A null name is
// reported, while an unknown one quietly gives null.
const SExternalMD5Entry* CExternalMD5List::Find(const wchar_t* name) const {
    if (!name) {
        REPORT_ERR();
        return nullptr;
    }
    auto it = m_entries.find(name);
    return it == m_entries.end() ? nullptr : &it->second;
}

void CExternalMD5List::Clear() { m_entries.clear(); }
