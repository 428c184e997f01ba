/*
 * Loads pictures from container files, loose or inside an archive, into memory and mirrors them
 * into device textures. A texture object is filled either at once or by a worker job; PollLoad
 * notices the end of the job, and only then can UpdateTexture create or refresh the device copy.
 * The name list maps file names to entries and keeps one cursor, which the Peek lookups leave
 * alone. The cache owns the textures behind its names; its callers add names, load, poll until
 * ready and then update.
 */
#include "Game/PlxSceneUtil/PlxTexture.h"

#include <cwchar>
#include <new>
#include <shlwapi.h>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/ErrorReport.h"
#include "Common/Utilitys/Gaf004Utility.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/WagUtility.h"
#include "Common/main.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/app/ThreadWorker.h"

namespace {

// The lines below start with an empty prefix, so they read " - ...".
const wchar_t kPrefix[] = L"";
constexpr uint32_t kLoadJobTimeLimitMs = 1000;

// The file name and extension of a path.
const wchar_t* FileNameOf(const wchar_t* path) { return path ? PathFindFileNameW(path) : nullptr; }

// Cuts text to units - 1 characters; null gives an empty string. wcsncpy writes no terminator when
// the text fills the space, so the last unit is set by hand. units must be at least 1.
void CopyBounded(wchar_t* out, size_t units, const wchar_t* text) {
    wcsncpy(out, text ? text : L"", units - 1);
    out[units - 1] = L'\0';
}

uint64_t QpcMilliseconds() {
    LARGE_INTEGER frequency, now;
    if (!QueryPerformanceFrequency(&frequency) || !QueryPerformanceCounter(&now) || frequency.QuadPart == 0)
        return GetTickCount64();
    // Multiplying first keeps the fraction of a second: at 10,000,000 ticks a second, 25,000,000
    // ticks give 2500 ms, while dividing first would give 2000.
    return static_cast<uint64_t>(now.QuadPart) * 1000u / static_cast<uint64_t>(frequency.QuadPart);
}

PlxClockFn g_clock = QpcMilliseconds;

HANDLE OpenForReading(const wchar_t* path) {
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Opens |container| in |archive| (both cut to their file names first, in place), with the
// open error's log line; |number| < 0 leaves the picture number out of the line.
HRESULT OpenNamedContent(CPartialFile* content, const wchar_t** archive, const wchar_t** container,
                         int32_t* fromArchive, int32_t number = -1) {
    *archive = FileNameOf(*archive);
    *container = FileNameOf(*container);
    HRESULT hr = OpenContent(content, *archive, *container, fromArchive);
    if (FAILED(hr) && number >= 0)
        return LogReportHr(hr, SRC_LOC, 0, L"%ls - File Open Error. (%ls - %ls - [%d])", kPrefix, *archive,
                           *container, static_cast<int>(number));
    if (FAILED(hr))
        return LogReportHr(hr, SRC_LOC, 0, L"%ls - File Open Error. (%ls - %ls)", kPrefix, *archive, *container);
    return S_OK;
}

}  // namespace

// Null brings back the default clock. LoadAllAsync measures its budget with this clock, so a
// replacement must count in milliseconds and not run backwards.
void SetPlxClock(PlxClockFn clock) { g_clock = clock ? clock : QpcMilliseconds; }

// ---- CPlxYUTexture

CPlxYUTexture::CPlxYUTexture() { m_name[0] = L'\0'; }

CPlxYUTexture::~CPlxYUTexture() { m_source.Release(); }

IDirect3DTexture9* CPlxYUTexture::GetTexture() { return m_texture ? m_texture->GetTexture() : nullptr; }

void CPlxYUTexture::SetName(const wchar_t* name) { CopyBounded(m_name, kPlxTextureNameChars, name); }

void CPlxYUTexture::CloseKeptHandle() {
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
}

// Picks the picture by number and loads it before returning. No picture name is given, so the
// container's name is kept for later log lines.
HRESULT CPlxYUTexture::LoadFromArchive(const wchar_t* archive, const wchar_t* container, uint32_t number) {
    if (!archive || !container)
        return LogReportHr(E_INVALIDARG, SRC_LOC, 0, L"%ls - FAILED lpsz4agFileName = 0x00000000", kPrefix);
    CPartialFile content;
    int32_t fromArchive = 0;
    HRESULT hr = OpenNamedContent(&content, &archive, &container, &fromArchive, static_cast<int32_t>(number));
    if (FAILED(hr)) return hr;
    uint8_t key[WAG_KEY_MAX];
    // OpenNamedContent has cut container to its bare file name, so folders in the caller's path do
    // not affect the key.
    const uint32_t keyLength = MakeWagKeyFromFileName(container, key);
    SWagPictureSize size{};
    hr = Load4agContentToTexture(&m_source, &size, content.GetHandle(), number, true, 0, 0, kFormatDefault, container,
                                 key, keyLength);
    if (FAILED(hr))
        return LogReportHr(hr, SRC_LOC, 0, L"%ls - FAILED. Load Error. (%ls - [%d])", kPrefix, container,
                           static_cast<int>(number));
    SetName(container);
    content.Close();
    m_started = 1;
    return S_OK;
}

// With an archive, container is opened through OpenContent; without one, it is itself the path to
// open. S_OK means that the file could be opened, not that there is a picture.
HRESULT CPlxYUTexture::LoadFromFile(const wchar_t* archive, const wchar_t* container, const wchar_t* picture) {
    if (!container)
        return LogReportHr(E_INVALIDARG, SRC_LOC, 0, L"%ls - FAILED lpsz4agFileName = 0x00000000", kPrefix);
    if (archive) {
        CPartialFile content;
        int32_t fromArchive = 0;
        HRESULT hr = OpenNamedContent(&content, &archive, &container, &fromArchive);
        if (FAILED(hr)) return hr;
        int64_t start = 0;
        // Content inside an archive need not begin at offset 0, so its start is noted before
        // anything is read; FindPicture returns there after its search.
        GetFilePosition64(content.GetHandle(), &start);
        LoadFromHandle(content.GetHandle(), static_cast<uint64_t>(start), container, picture);
        content.Close();
    } else {
        HANDLE file = OpenForReading(container);
        if (file == INVALID_HANDLE_VALUE)
            return LogReportHr(HResultFromLastError(), SRC_LOC, 0, L"%ls - File Open Error. (%ls)", kPrefix,
                               container);
        LoadFromHandle(file, 0, FileNameOf(container), picture);
        CloseHandle(file);
    }
    // A picture that could not be loaded was reported inside; the texture then never becomes
    // ready (UpdateTexture keeps answering 1).
    m_started = 1;
    return S_OK;
}

// The number of a picture in the container that starts at `start`, the file set back there.
HRESULT CPlxYUTexture::FindPicture(HANDLE file, uint64_t start, const wchar_t* container, const wchar_t* picture,
                                   uint8_t* key, uint32_t* keyLength, uint32_t* index) {
    if (!container || !picture) return LogReportHr(E_INVALIDARG, SRC_LOC, 0, L"%ls - FAILED. (null name)", kPrefix);
    *keyLength = MakeWagKeyFromFileName(container, key);
    // The search moves the file position, but the load that follows has to begin at the
    // container's start, hence the reset below. The key goes back to the caller for that load.
    HRESULT hr = Find4agContentByName(index, file, container, picture, true, key, *keyLength);
    if (FAILED(hr))
        return LogReportHr(hr, SRC_LOC, 0, L"%ls - FAILED. Index Search Errpr. %ls - %ls", kPrefix, container, picture);
    const int64_t distance = static_cast<int64_t>(start);
    hr = SetFilePosition64(file, &distance, FILE_BEGIN);
    if (FAILED(hr)) return LogReportHr(hr, SRC_LOC, 0, L"%ls - SetFilePointer is Failed. (%ls)", kPrefix, container);
    return S_OK;
}

// The caller keeps the handle and closes it. A picture already present is left as it is and counts
// as success.
HRESULT CPlxYUTexture::LoadFromHandle(HANDLE file, uint64_t start, const wchar_t* container, const wchar_t* picture) {
    if (file == INVALID_HANDLE_VALUE || !file)
        return LogReportHr(E_INVALIDARG, SRC_LOC, 0, L"%ls - FAILED hFile = 0x00000000", kPrefix);
    if (HasPicture()) return S_OK;
    uint8_t key[WAG_KEY_MAX];
    uint32_t keyLength = 0, index = 0;
    HRESULT hr = FindPicture(file, start, container, picture, key, &keyLength, &index);
    if (FAILED(hr)) return hr;
    SWagPictureSize size{};
    hr = Load4agContentToTexture(&m_source, &size, file, index, true, 0, 0, kFormatDefault, container, key, keyLength);
    if (FAILED(hr))
        return LogReportHr(hr, SRC_LOC, 0, L"%ls - FAILED. Load Error. %ls - %ls", kPrefix, container, picture);
    SetName(picture);
    return S_OK;
}

// Ownership of file passes to this object only when a job was queued: m_file then holds it until
// PollLoad finds the job over or Release is called. On every other return, including S_OK for a
// picture already present or pending, the caller must still close file.
HRESULT CPlxYUTexture::LoadFromHandleAsync(HANDLE file, uint64_t start, const wchar_t* container,
                                           const wchar_t* picture) {
    if (file == INVALID_HANDLE_VALUE || !file)
        return LogReportHr(E_INVALIDARG, SRC_LOC, 0, L"%ls - FAILED. hFile = 0x00000000", kPrefix);
    if (HasPicture() || IsJobPending()) return S_OK;
    uint8_t key[WAG_KEY_MAX];
    uint32_t keyLength = 0, index = 0;
    HRESULT hr = FindPicture(file, start, container, picture, key, &keyLength, &index);
    if (FAILED(hr)) return hr;
    uint32_t jobId = kPlxJobNone;
    hr = Load4agContentToTextureAsync(&m_source, nullptr, file, index, true, 0, 0, kFormatDefault, container, key,
                                      keyLength, &jobId, kLoadJobTimeLimitMs);
    if (FAILED(hr)) {
        LogReportHr(hr, SRC_LOC, 0, L"%ls - FAILED. %ls - %d", kPrefix, container, static_cast<int>(index));
        ExitErrorReportHr(SRC_LOC, hr);
        return hr;
    }
    m_jobId = jobId;
    m_file = file;  // closed when the job has ended
    SetName(picture);
    m_started = 1;
    return S_OK;
}

// Works out a plain path and an offset first, because the handle queued with the job has to
// outlast this call.
HRESULT CPlxYUTexture::LoadFromFileAsync(const wchar_t* archive, const wchar_t* container, const wchar_t* picture) {
    if (!container)
        return LogReportHr(E_INVALIDARG, SRC_LOC, 0, L"%ls - FAILED lpsz4agFileName = 0x00000000", kPrefix);
    wchar_t path[CONTENT_PATH_CHARS];
    uint64_t start = 0;
    if (archive) {
        CPartialFile content;
        int32_t fromArchive = 0;
        HRESULT hr = OpenNamedContent(&content, &archive, &container, &fromArchive);
        if (FAILED(hr)) return hr;
        // From the archive: the path is the archive's and start is the container's offset in it.
        // As a loose file: the path is the container's and start stays 0.
        if (fromArchive) {
            int64_t position = 0;
            GetFilePosition64(content.GetHandle(), &position);
            start = static_cast<uint64_t>(position);
            hr = BuildDataFilePath(path, CONTENT_PATH_CHARS, archive);
        } else {
            hr = BuildLooseContentPath(path, CONTENT_PATH_CHARS, GetDataFolder(), archive, container);
        }
        if (FAILED(hr)) return hr;
    } else {
        // The path is copied before container is cut, since opening needs the folder and the key
        // does not.
        CopyBounded(path, CONTENT_PATH_CHARS, container);
        container = FileNameOf(container);
    }
    HANDLE file = OpenForReading(path);
    if (file == INVALID_HANDLE_VALUE)
        return LogReportHr(HResultFromLastError(), SRC_LOC, 0, L"%ls - File Open Error. (%ls)", kPrefix, path);
    HRESULT hr = LoadFromHandleAsync(file, start, container, picture);
    if (m_file != file) CloseHandle(file);  // not kept: nothing was queued
    return hr;
}

HRESULT CPlxYUTexture::LoadFromArchiveAsync(const wchar_t* archive, const wchar_t* container, uint32_t number) {
    if (!archive || !container)
        return LogReportHr(E_INVALIDARG, SRC_LOC, 0, L"%ls - FAILED lpsz4agFileName = 0x00000000", kPrefix);
    if (HasPicture() || IsJobPending()) return S_OK;
    CPartialFile content;
    int32_t fromArchive = 0;
    HRESULT hr = OpenNamedContent(&content, &archive, &container, &fromArchive, static_cast<int32_t>(number));
    if (FAILED(hr)) return hr;
    uint8_t key[WAG_KEY_MAX];
    const uint32_t keyLength = MakeWagKeyFromFileName(container, key);
    uint32_t jobId = kPlxJobNone;
    hr = Load4agContentToTextureAsync(&m_source, nullptr, content.GetHandle(), number, true, 0, 0, kFormatDefault,
                                      container, key, keyLength, &jobId, kLoadJobTimeLimitMs);
    if (FAILED(hr)) {
        LogReportHr(hr, SRC_LOC, 0, L"%ls - FAILED. (%ls - [%d])", kPrefix, container, static_cast<int>(number));
        ExitErrorReportHr(SRC_LOC, hr);
        return hr;
    }
    m_jobId = jobId;
    SetName(container);
    m_started = 1;
    return S_OK;
}

// Returns 1 only when no job is pending and a picture is there; hr tells waiting (S_OK) from
// failure. A job that ends well gives 0 with S_OK once more and 1 from the next call. A failed job
// gives its error in one call only: the id is then forgotten and, with no picture, later answers
// are 0 with S_OK.
int32_t CPlxYUTexture::PollLoad(HRESULT* hr) {
    HRESULT out = E_FAIL;
    int32_t ready = 0;
    if (!IsJobPending()) {
        out = S_OK;
        ready = HasPicture() ? 1 : 0;
    } else {
        int32_t runState = 0, value = 0;
        const int32_t code = g_ThreadWorker.GetJobResult(m_jobId, &runState, &value);
        // For this code and the next two the job id is kept, so the next call asks about the same
        // job again.
        if (code == TWR_Generic) {
            LogReportHr(E_FAIL, SRC_LOC, 0, L"%ls - GetResult() Error. [TWR_Generic] (%ls)", kPrefix, m_name);
        } else if (code == TWR_InvalidParam) {
            LogReportHr(E_FAIL, SRC_LOC, 0, L"%ls - GetResult() Error. [TWR_InvalidParam] (%ls)", kPrefix, m_name);
        } else if (code == TWR_NotPossibleToCall) {
            LogReportHr(E_FAIL, SRC_LOC, 0, L"%ls - GetResult() Error. [TWR_NotPossibleToCall] (%ls)", kPrefix, m_name);
        } else if (code != TWR_Success) {
            // The job is gone (an unknown id): nothing more will arrive.
            LogReportHr(E_FAIL, SRC_LOC, 0, L"%ls - GetResult() Error. [%d] (%ls)", kPrefix, static_cast<int>(code),
                        m_name);
            m_jobId = kPlxJobNone;
            CloseKeptHandle();
        } else if (runState == TWR_Running) {
            out = S_OK;
        } else {
            // The job has ended: its entry is gone, so the id is forgotten in every case.
            const uint32_t finished = m_jobId;
            m_jobId = kPlxJobNone;
            CloseKeptHandle();
            if (runState == TWR_Success) {
                DebugPrint(SRC_LOC, L"CPlxYUTexture Finish Handle : %08X\n", static_cast<unsigned>(finished));
                out = S_OK;  // ready from the next call
            } else if (runState == TWR_Cancelled) {
                LogReportHr(E_VM_CANCELLED, SRC_LOC, REPORT_INFO, L"%ls - Load Cancel. (%ls)", kPrefix, m_name);
            } else if (runState == TWR_JobFailed) {
                out = static_cast<HRESULT>(value);
                LogReportHr(out, SRC_LOC, 0, L"%ls - Handler Error. (%ls)", kPrefix, m_name);
            } else {
                LogReportHr(E_FAIL, SRC_LOC, REPORT_INFO, L"%ls - g_ThreadWorker.GetResult. Unknow Result Code. (%ls)",
                            kPrefix, m_name);
            }
        }
    }
    if (hr) *hr = out;
    return ready;
}

void CPlxYUTexture::ReleaseDeviceTexture() {
    if (!m_texture) return;
    m_texture->UnbindSource();
    // A texture of an earlier device generation was deleted with the registry.
    if (m_generation == g_Graphics.GetGeneration()) g_Graphics.ReleaseTexture(m_texture);
    m_texture = nullptr;
}

// Answers 1 while the picture is not loaded and S_OK once the device copy is up to date. FAILED()
// does not catch the 1, and a load error met by the poll is not passed on.
HRESULT CPlxYUTexture::UpdateTexture() {
    for (;;) {
        HRESULT polled = S_OK;
        if (!PollLoad(&polled)) return 1;
        // Already deleted with the earlier device generation, so the pointer is dropped without a
        // call through it.
        if (m_texture && m_generation != g_Graphics.GetGeneration()) m_texture = nullptr;
        // A picture of another size needs a new device texture: the old one is released, and the
        // second round falls through with m_texture null.
        if (m_texture && m_texture->GetEdge() != m_source.GetEdge()) {
            ReleaseDeviceTexture();
            continue;
        }
        break;
    }
    const UINT edge = m_source.GetEdge();
    if (!m_texture) {
        CVTexture* texture = nullptr;
        HRESULT hr = g_Graphics.CreateTexture(&texture, edge, 1, kFormatDefault, false, m_name);
        if (FAILED(hr) || !texture)
            return LogReportHr(FAILED(hr) ? hr : E_FAIL, SRC_LOC, 0, L"%ls - Create Texture FAILED. size : %d px (%ls)",
                               kPrefix, static_cast<int>(edge), m_name);
        // Texture and generation are stored before the binding, because ReleaseDeviceTexture needs
        // both to give the texture back when the binding fails.
        m_texture = texture;
        m_generation = g_Graphics.GetGeneration();
        hr = m_texture->BindSource(&m_source);
        if (FAILED(hr)) {
            ReleaseDeviceTexture();
            return LogReportHr(hr, SRC_LOC, 0, L"%ls - Attach Texture FAILED. size : %d px (%ls)", kPrefix,
                               static_cast<int>(edge), m_name);
        }
    }
    if (m_texture->IsTemporarilyReleased()) {
        HRESULT hr = m_texture->RestoreTemporaryRelease();
        if (FAILED(hr)) return LogReportHr(hr, SRC_LOC, 0, L"%ls - SurrenderRestore FAILED. (%ls)", kPrefix, m_name);
    } else {
        HRESULT hr = m_texture->UpdateFromSource(true);
        if (FAILED(hr)) return LogReportHr(hr, SRC_LOC, 0, L"%ls - Update FAILED. (%ls)", kPrefix, m_name);
    }
    return S_OK;
}

// The job goes first, as it reads m_file and fills m_source, which are closed and freed after it.
void CPlxYUTexture::Release() {
    if (IsJobPending()) {
        g_ThreadWorker.CancelJob(m_jobId);
        g_ThreadWorker.Resume();
        m_jobId = kPlxJobNone;
    }
    CloseKeptHandle();
    ReleaseDeviceTexture();
    m_source.Release();
}

// Only the device copy goes: m_source stays, and the next UpdateTexture restores the texture. A
// second call does nothing.
void CPlxYUTexture::ReleaseDeviceTextureNow() {
    if (m_texture && !m_texture->IsTemporarilyReleased()) m_texture->TemporaryRelease();
}

void CPlxYUTexture::RequestDeviceTextureRelease() {
    if (m_texture && !m_texture->IsTemporarilyReleased()) m_texture->RequestTemporaryRelease();
}

bool CPlxYUTexture::NeedsUpdate() const {
    return !(m_texture && !m_texture->IsTemporarilyReleased() && m_texture->GetEdge() == m_source.GetEdge());
}

// ---- CPlxNameList

HRESULT CPlxNameList::Register(const wchar_t* path, CPlxYUTexture* texture) {
    if (!path) return E_INVALIDARG;
    wchar_t key[256];
    // Folders are dropped and the name is cut to 255 characters: "a\b.png" and "c\b.png" share the
    // entry "b.png".
    CopyBounded(key, 256, FileNameOf(path));
    auto it = m_entries.find(key);
    // A name already listed keeps its entry and its texture; the new pointer is ignored, yet the
    // call succeeds. The caller finds out by comparing Current()->Texture, so m_cursor is set in
    // both cases.
    if (it == m_entries.end()) {
        SPlxNameEntry* entry = new (std::nothrow) SPlxNameEntry();
        if (!entry) return E_OUTOFMEMORY;
        CopyBounded(entry->Name, kPlxNameChars, key);
        entry->Texture = texture;
        try {
            it = m_entries.emplace(key, entry).first;
        } catch (const std::bad_alloc&) {
            delete entry;
            return E_OUTOFMEMORY;
        }
    }
    m_cursor = it;
    return S_OK;
}

// The name is not cut as in Register, so it must be a bare file name. A miss leaves the cursor at
// the end, where Next returns null; a null name leaves it where it was.
SPlxNameEntry* CPlxNameList::Find(const wchar_t* name) {
    if (!name) return nullptr;
    m_cursor = m_entries.find(name);
    return Current();
}

SPlxNameEntry* CPlxNameList::Peek(const wchar_t* name) const {
    if (!name) return nullptr;
    auto it = m_entries.find(name);
    return it == m_entries.end() ? nullptr : it->second;
}

// Starts from the first entry each time and stops at the first match. Next then goes to the
// neighbouring entry, whether it matches or not. Empty text matches the first entry.
SPlxNameEntry* CPlxNameList::FindContaining(const wchar_t* text) {
    if (!text) return nullptr;
    for (m_cursor = m_entries.begin(); m_cursor != m_entries.end(); ++m_cursor) {
        if (m_cursor->first.find(text) != std::wstring::npos) break;
    }
    return Current();
}

// The cursor stays put when n is too large. Each call walks from the beginning, so visiting 100
// entries by number costs 0 + 1 + ... + 99 = 4950 steps.
SPlxNameEntry* CPlxNameList::GetAt(uint32_t n) {
    if (n >= m_entries.size()) return nullptr;
    m_cursor = m_entries.begin();
    std::advance(m_cursor, n);
    return Current();
}

SPlxNameEntry* CPlxNameList::Next() {
    if (m_cursor == m_entries.end()) return nullptr;
    ++m_cursor;
    return Current();
}

SPlxNameEntry* CPlxNameList::Current() const { return m_cursor == m_entries.end() ? nullptr : m_cursor->second; }

namespace {

// Converts at most 255 bytes, leaving one of the 256 units for the terminator, which the call does
// not add when given a length. Empty or unconvertible text gives an empty string and still returns
// true; only null returns false.
bool AnsiToWide(const char* text, wchar_t (&out)[256]) {
    if (!text) return false;
    const int length = static_cast<int>(strnlen(text, 255));
    const int written = MultiByteToWideChar(CP_ACP, 0, text, length, out, 255);
    out[written > 0 ? written : 0] = L'\0';
    return true;
}

}  // namespace

SPlxNameEntry* CPlxNameList::FindA(const char* name) {
    wchar_t wide[256];
    return AnsiToWide(name, wide) ? Find(wide) : nullptr;
}

SPlxNameEntry* CPlxNameList::FindContainingA(const char* text) {
    wchar_t wide[256];
    return AnsiToWide(text, wide) ? FindContaining(wide) : nullptr;
}

SPlxNameEntry* CPlxNameList::PeekA(const char* name) const {
    wchar_t wide[256];
    return AnsiToWide(name, wide) ? Peek(wide) : nullptr;
}

// Deletes the entries but not their textures, which ReleaseAll of the cache deletes first. The
// cursor is reset because clear() invalidates it.
void CPlxNameList::Clear() {
    for (auto& entry : m_entries) delete entry.second;
    m_entries.clear();
    m_cursor = m_entries.end();
}

// ---- CPlxTextureCache

CPlxTextureCache::CPlxTextureCache() {
    m_archive[0] = L'\0';
    m_container[0] = L'\0';
}

CPlxTextureCache::~CPlxTextureCache() { ReleaseAll(); }

void CPlxTextureCache::SetArchiveName(const wchar_t* name) { CopyBounded(m_archive, MAX_PATH, name); }

void CPlxTextureCache::SetContainerName(const wchar_t* name) { CopyBounded(m_container, MAX_PATH, name); }

// A name may be listed without a texture; loading skips it, and AddNamesFrom can supply the
// texture later. A failure after the null check empties the whole cache, including the names added
// before.
HRESULT CPlxTextureCache::AddName(const wchar_t* picture, bool withTexture) {
    if (!picture) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    CPlxYUTexture* texture = nullptr;
    if (withTexture) {
        texture = new (std::nothrow) CPlxYUTexture();
        if (!texture) {
            ReleaseAll();
            return REPORT_HR(E_OUTOFMEMORY);
        }
    }
    HRESULT hr = m_names.Register(picture, texture);
    if (FAILED(hr)) {
        delete texture;
        ReleaseAll();
        return REPORT_HR(hr);
    }
    if (texture && m_names.Current()->Texture != texture) delete texture;  // registered before: kept
    return S_OK;
}

// Copies names, not pictures: a name without a texture here gets a new, empty one, and names that
// have one are left alone. The walk moves the cursor of other.
HRESULT CPlxTextureCache::AddNamesFrom(CPlxNameList* other) {
    if (!other) return E_INVALIDARG;
    const uint32_t count = other->GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        const SPlxNameEntry* source = other->GetAt(i);
        if (!source) break;
        SPlxNameEntry* entry = m_names.Peek(source->Name);
        if (entry && entry->Texture) continue;
        CPlxYUTexture* texture = new (std::nothrow) CPlxYUTexture();
        if (!texture) {
            ReleaseAll();
            return REPORT_HR(E_OUTOFMEMORY);
        }
        if (entry) {
            entry->Texture = texture;
            continue;
        }
        HRESULT hr = m_names.Register(source->Name, texture);
        if (FAILED(hr)) {
            delete texture;
            ReleaseAll();
            return REPORT_HR(hr);
        }
    }
    return S_OK;
}

// Null for either name keeps the one set before. Because LoadFromFile answers S_OK for a picture
// it could not load, only a file that will not open stops the loop.
HRESULT CPlxTextureCache::LoadAll(const wchar_t* archive, const wchar_t* container) {
    if (archive) SetArchiveName(archive);
    if (container) SetContainerName(container);
    const uint32_t count = m_names.GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        SPlxNameEntry* entry = m_names.GetAt(i);
        if (!entry || !entry->Texture) continue;
        HRESULT hr = entry->Texture->LoadFromFile(m_archive[0] ? m_archive : nullptr, m_container, entry->Name);
        if (FAILED(hr))
            return LogReportHr(hr, SRC_LOC, 0, L"%ls - LoadTexture Error. (%ls - %ls)", kPrefix, m_archive,
                               m_container);
    }
    return S_OK;
}

// Queues a job for each texture not yet started. S_OK means the list is done, 1 that the time
// budget ran out with some left; the caller then calls again, and started textures are skipped.
HRESULT CPlxTextureCache::LoadAllAsync(const wchar_t* archive, const wchar_t* container, int32_t budgetMs) {
    if (archive) SetArchiveName(archive);
    if (container) SetContainerName(container);
    const uint64_t begin = g_clock();
    wchar_t path[CONTENT_PATH_CHARS];
    uint64_t start = 0;
    HRESULT hr = S_OK;
    if (m_archive[0]) {
        CPartialFile content;
        int32_t fromArchive = 0;
        hr = OpenContent(&content, m_archive, m_container, &fromArchive);
        if (FAILED(hr))
            return LogReportHr(hr, SRC_LOC, 0, L"%ls - File Open Error. (%ls - %ls)", kPrefix, m_archive, m_container);
        if (fromArchive) {
            int64_t position = 0;
            GetFilePosition64(content.GetHandle(), &position);
            start = static_cast<uint64_t>(position);
            hr = BuildDataFilePath(path, CONTENT_PATH_CHARS, m_archive);
        } else {
            hr = BuildLooseContentPath(path, CONTENT_PATH_CHARS, GetDataFolder(), m_archive, m_container);
        }
    } else {
        hr = BuildDataFilePath(path, CONTENT_PATH_CHARS, m_container);
    }
    if (FAILED(hr)) return hr;
    // The earlier pause state is remembered, so a worker paused by the caller stays paused
    // afterwards. From here the loop leaves by break and never by return, or Resume would be
    // skipped.
    const bool wasPaused = g_ThreadWorker.IsPaused();
    g_ThreadWorker.Pause();
    HRESULT result = S_OK;
    const uint32_t count = m_names.GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        SPlxNameEntry* entry = m_names.GetAt(i);
        if (!entry || !entry->Texture || entry->Texture->IsStarted()) continue;
        // Each texture closes its handle when its own job is over, so no two can share one.
        HANDLE file = OpenForReading(path);
        if (file == INVALID_HANDLE_VALUE) {
            result = LogReportHr(HResultFromLastError(), SRC_LOC, 0, L"%ls - File Open Error. (%ls)", kPrefix, path);
            break;
        }
        const int64_t distance = static_cast<int64_t>(start);
        // FindPicture searches from the current position and goes to start only afterwards, so the
        // new handle is set there first.
        hr = SetFilePosition64(file, &distance, FILE_BEGIN);
        if (FAILED(hr)) {
            CloseHandle(file);
            result = LogReportHr(hr, SRC_LOC, 0, L"%ls - SetFilePointer is Failed. (%ls)", kPrefix, path);
            break;
        }
        hr = entry->Texture->LoadFromHandleAsync(file, start, m_container, entry->Name);
        if (!entry->Texture->IsJobPending()) CloseHandle(file);  // not kept by the texture
        if (FAILED(hr)) {
            result = hr;
            break;
        }
        // Checked after the load, so even a budget of 1 ms gets a texture started per call and
        // repeated calls make progress. A budget of 0 or less means no limit.
        if (budgetMs > 0 && g_clock() - begin >= static_cast<uint64_t>(budgetMs)) {
            // More to do when any later texture is still to be started.
            for (uint32_t j = i + 1; j < count; ++j) {
                SPlxNameEntry* later = m_names.GetAt(j);
                if (later && later->Texture && !later->Texture->IsStarted()) {
                    result = 1;
                    break;
                }
            }
            break;
        }
    }
    if (!wasPaused) g_ThreadWorker.Resume();
    return result;
}

// Goes on past textures that are merely waiting, so jobs ended meanwhile are noticed in the same
// call, but stops at the first failure. With no textures it answers true.
bool CPlxTextureCache::PollAll(HRESULT* hr) {
    bool ready = true;
    if (hr) *hr = S_OK;
    const uint32_t count = m_names.GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        SPlxNameEntry* entry = m_names.GetAt(i);
        if (!entry || !entry->Texture) continue;
        HRESULT out = S_OK;
        if (!entry->Texture->PollLoad(&out)) {
            ready = false;
            if (hr) *hr = out;
            if (FAILED(out)) return false;
        }
    }
    return ready;
}

// A texture still loading answers 1, which is no failure, so S_OK here does not mean that all are
// on the device.
HRESULT CPlxTextureCache::UpdateAll() {
    const uint32_t count = m_names.GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        SPlxNameEntry* entry = m_names.GetAt(i);
        if (!entry || !entry->Texture) continue;
        HRESULT hr = entry->Texture->UpdateTexture();
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Null means an unknown name or one without a texture. The cache still owns the result, and
// ReleaseAll deletes it.
CPlxYUTexture* CPlxTextureCache::GetTexture(const wchar_t* name) {
    SPlxNameEntry* entry = m_names.Peek(name);
    return entry ? entry->Texture : nullptr;
}

// Textures go before the names, because the entries hold the pointers needed to reach them.
// Pointers taken from GetTexture are dead afterwards.
void CPlxTextureCache::ReleaseAll() {
    const uint32_t count = m_names.GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        SPlxNameEntry* entry = m_names.GetAt(i);
        if (!entry || !entry->Texture) continue;
        // Release comes before delete: it cancels a pending job and closes the kept handle, which
        // the destructor's body does not do.
        entry->Texture->Release();
        delete entry->Texture;
        entry->Texture = nullptr;
    }
    m_names.Clear();
}

// The pictures stay in memory, so UpdateAll can bring the device textures back without reading
// files.
void CPlxTextureCache::ReleaseDeviceTexturesNow() {
    const uint32_t count = m_names.GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        SPlxNameEntry* entry = m_names.GetAt(i);
        if (entry && entry->Texture) entry->Texture->ReleaseDeviceTextureNow();
    }
}

// The deferred form of the walk above: each texture is asked for its release instead of being
// released here.
void CPlxTextureCache::RequestDeviceTextureRelease() {
    const uint32_t count = m_names.GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        SPlxNameEntry* entry = m_names.GetAt(i);
        if (entry && entry->Texture) entry->Texture->RequestDeviceTextureRelease();
    }
}
