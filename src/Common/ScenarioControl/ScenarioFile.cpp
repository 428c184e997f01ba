/*
 * Keeps loaded scenario files in a list ordered by last use. Get serves a name from the list or,
 * on a miss, makes room, has Load read the file and puts the new entry at the front, so the back
 * is what gets evicted. The list owns its entries, and the reader pointers handed out point into
 * them, so such a pointer dies when its entry is evicted or cleared.
 */
#include "Common/ScenarioControl/ScenarioFile.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "Common/Utilitys/Utility.h"
#include "Lib/app/Report.h"

namespace {
// Ignores case, so "A01" and "a01" share one cache entry.
bool SameName(const wchar_t* a, const wchar_t* b) {
    return CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}
}  // namespace

CScenarioFile::CScenarioFile() {}
CScenarioFile::~CScenarioFile() { Clear(); }

void CScenarioFile::Clear() {
    for (SEntry* entry : m_entries) delete entry;
    m_entries.clear();
}

const wchar_t* CScenarioFile::GetName(uint32_t index) const {
    for (const SEntry* entry : m_entries)
        if (index-- == 0) return entry->Name;
    return nullptr;
}

HRESULT CScenarioFile::Get(const wchar_t* name, CCdReader3Factor** reader, uint8_t* digest) {
    // At 128 characters the name and its terminator just fill SEntry::Name, which Load later
    // relies on.
    if (!name || !reader || wcsnlen(name, kScenarioNameChars + 2) > kScenarioNameChars) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    SEntry* found = nullptr;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (SameName((*it)->Name, name)) {
            found = *it;
            m_entries.erase(it);
            // Only the list node was erased, so the entry itself moves to the front with its
            // reader still loaded. The iterator is invalid from here on, hence the break.
            m_entries.push_front(found);
            DebugPrint(SRC_LOC, L"シナリオファイルのキャッシュを再利用 : \"%ls\"\n", name);
            break;
        }
    }
    if (!found) {
        // Room is made before loading, so a load that fails still costs the entry used longest
        // ago.
        if (m_entries.size() >= kScenarioCacheEntries) {
            delete m_entries.back();
            m_entries.pop_back();
        }
        found = new (std::nothrow) SEntry();
        if (!found) {
            REPORT_ERR();
            return E_OUTOFMEMORY;
        }
        DebugPrint(SRC_LOC, L"シナリオファイルのキャッシュを追加 : \"%ls\"\n", name);
        HRESULT hr = Load(name, found);
        if (FAILED(hr)) {
            delete found;
            return ReportHResult(SRC_LOC, hr);
        }
        try {
            // The list owns the entry only after this call; until then each failure path has to
            // delete it.
            m_entries.push_front(found);
        } catch (...) {
            delete found;
            REPORT_ERR();
            return E_OUTOFMEMORY;
        }
    }
    *reader = &found->Reader;
    if (digest) memcpy(digest, found->Digest, sizeof(found->Digest));
    return S_OK;
}

HRESULT CScenarioFile::Load(const wchar_t* name, SEntry* entry) {
    entry->Reader.Free();
    memset(entry->Digest, 0, sizeof(entry->Digest));
    wchar_t content[MAX_PATH + 1];
    int n = swprintf(content, MAX_PATH + 1, L"%ls.bin", name);
    if (n < 0 || n > MAX_PATH) return ReportHResult(SRC_LOC, STRSAFE_E_INSUFFICIENT_BUFFER);
    CArchiveReader file;
    HRESULT hr = OpenContent(&file, L"vek.arc", content, nullptr);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    uint32_t size = 0;
    hr = file.GetSize(&size);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    if (!GetFileTime(file.GetFileHandle(), nullptr, nullptr, &entry->FileTime))
        return ReportHResult(SRC_LOC, HResultFromLastError());
    hr = file.Seek(0, FILE_BEGIN);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    HANDLE duplicate = INVALID_HANDLE_VALUE;
    hr = file.DuplicateFileHandle(&duplicate);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    hr = entry->Reader.Open(duplicate, size);
    if (FAILED(hr)) {
        CloseHandle(duplicate);  // the reader closes it only when it succeeds
        return ReportHResult(SRC_LOC, hr);
    }
    hr = file.CalcMD5(entry->Digest);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    file.Close();
    // The name is set last, once everything else has succeeded.
    wcscpy(entry->Name, name);
    return S_OK;
}
