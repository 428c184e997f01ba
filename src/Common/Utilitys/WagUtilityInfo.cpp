// Content information of picture containers: sizes, names, centre points and the content lists.
#include "Common/Utilitys/WagUtility.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/FrameServices.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/WagUtilityTargets.h"
#include "Common/main.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

using namespace WagTargets;

// --- content information ---

namespace {

// Picks whichever separator stands later, so mixed paths work: "a/b\c.bmp" gives "c.bmp". A
// separator that does not occur yields null and loses the comparison; if both are null the whole
// name is returned. The result points into the argument and lives only as long as it does.
const wchar_t* FileNamePart(const wchar_t* name) {
    const wchar_t* a = wcsrchr(name, L'\\');
    const wchar_t* b = wcsrchr(name, L'/');
    const wchar_t* last = a > b ? a : b;
    return last ? last + 1 : name;
}

// The lengths of -1 make both strings run to their null. If the comparison itself fails it returns
// 0, which is not CSTR_EQUAL, so the names count as different.
bool SameName(const wchar_t* a, const wchar_t* b) {
    return CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

// The content's name, converted; S_FALSE when it has none.
HRESULT ReadContentNameWide(IGaf004Loader* loader, uint32_t index, const SWagContentInfo& info, wchar_t* name) {
    // Makes the buffer a valid empty string before any return. The list loaders rely on this,
    // because S_FALSE passes their FAILED test and they store the name as it is.
    name[0] = 0;
    const int32_t ordinal = info.Chunks.ImageOrdinal;
    // The image's ordinal also selects its name. With NameCount 2, ordinals 0 and 1 have a name
    // and 2 gives S_FALSE, as does a negative ordinal.
    if (ordinal < 0 || static_cast<uint32_t>(ordinal) >= info.Chunks.NameCount) return S_FALSE;
    // One byte longer than the limit passed to ReadName and zeroed beforehand, so a null is left
    // for the conversion below, which depends on finding one.
    char bytes[WagFormat::kNameMaxBytes + 2] = {};
    const int code = loader->ReadName(index, static_cast<uint32_t>(ordinal), bytes, WagFormat::kNameMaxBytes + 1);
    if (code != WAG_OK) FAIL_RETURN(WagErrorToHResult(code));
    // 932 is the Japanese Shift-JIS code page, given explicitly so that the result does not depend
    // on the system's own setting. A name that cannot be converted becomes empty and the call
    // still succeeds.
    if (MultiByteToWideChar(932, 0, bytes, -1, name, WAG_NAME_CHARS) == 0) name[0] = 0;
    name[WAG_NAME_CHARS - 1] = 0;
    return S_OK;
}

// path must hold MAX_PATH + 1 characters. It receives the resolved name, which the callers pass on
// in place of fileName.
HRESULT OpenDataFile(CRWFile* file, const wchar_t* fileName, wchar_t* path) {
    HRESULT hr = BuildDataFilePath(path, MAX_PATH + 1, fileName);
    if (FAILED(hr)) return hr;
    hr = file->Open(path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

}  // namespace

// Leaves the caller's file position as it was, so it can be used in the middle of other reads on
// the same handle. The container is opened without a key.
HRESULT GetWagPictureSize(HANDLE file, const wchar_t* fileName, uint32_t index, SWagPictureSize* size) {
    if (size == nullptr || !IsValidHandle(file) || fileName == nullptr) FAIL_RETURN(E_INVALIDARG);
    int64_t position = 0;
    HRESULT hr = GetFilePosition64(file, &position);
    if (FAILED(hr)) return REPORT_HR(hr);
    CGaf004Loader loader;
    hr = OpenWagContainer(&loader, file, fileName, nullptr, 0, E_FAIL);
    SWagContentInfo info = {};
    info.Size = sizeof(info);
    // Errors are kept in hr instead of being returned here, because the loader must be closed and
    // the file position put back on the failing paths too.
    if (SUCCEEDED(hr)) {
        const int code = loader.GetContentInfo(index, &info);
        if (code != WAG_OK) hr = REPORTED(WagErrorToHResult(code));
    }
    // Closing comes first so that nothing the loader does to the file can follow the restored
    // position.
    loader.Close();
    const HRESULT restored = SetFilePosition64(file, &position, FILE_BEGIN);
    // A loader error takes precedence over a failed restore, as it is the earlier cause.
    if (FAILED(hr)) return hr;
    if (FAILED(restored)) return REPORT_HR(restored);
    *size = {info.Image.Width, info.Image.Height};
    return S_OK;
}

HRESULT GetWagFilePictureSize(const wchar_t* fileName, uint32_t index, SWagPictureSize* size) {
    if (fileName == nullptr) FAIL_RETURN(E_INVALIDARG);
    CRWFile file;
    wchar_t path[MAX_PATH + 1];
    HRESULT hr = OpenDataFile(&file, fileName, path);
    if (FAILED(hr)) return hr;
    // size is not checked in this function; a null pointer is caught by the call below.
    hr = GetWagPictureSize(file.GetHandle(), path, index, size);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// Opens the container once and reads information and name of one content after another until a
// name fits. The file position is not put back afterwards.
HRESULT Find4agContentByName(uint32_t* index, HANDLE file, const wchar_t* fileName, const wchar_t* wanted,
                             bool wholeName, const void* key, uint32_t keyLength) {
    if (index == nullptr || !IsValidHandle(file) || fileName == nullptr || wanted == nullptr) FAIL_RETURN(E_INVALIDARG);
    CGaf004Loader loader;
    HRESULT hr = OpenWagContainer(&loader, file, fileName, key, keyLength, E_FAIL);
    if (FAILED(hr)) return hr;
    const uint32_t count = loader.GetContentCount();
    for (uint32_t i = 0; i < count; ++i) {
        SWagContentInfo info = {};
        info.Size = sizeof(info);
        const int code = loader.GetContentInfo(i, &info);
        // An unreadable content ends the search with its error, even if a later one would have
        // matched.
        if (code != WAG_OK) FAIL_RETURN(WagErrorToHResult(code));
        wchar_t name[WAG_NAME_CHARS];
        hr = ReadContentNameWide(&loader, i, info, name);
        if (FAILED(hr)) return hr;
        // S_FALSE is a success code, so FAILED lets it through and it needs its own test. A
        // content without a name is passed over and does not end the search.
        if (hr == S_FALSE) continue;
        if (SameName(wholeName ? name : FileNamePart(name), wanted)) {
            *index = i;
            return S_OK;
        }
    }
    // Returned without a report, since a handle caller may just be asking whether the name exists.
    return E_CONTENT_NOT_FOUND;
}

HRESULT Find4agFileContentByName(uint32_t* index, const wchar_t* fileName, const wchar_t* wanted, bool wholeName,
                                 const void* key, uint32_t keyLength) {
    if (fileName == nullptr) FAIL_RETURN(E_INVALIDARG);
    CRWFile file;
    wchar_t path[MAX_PATH + 1];
    HRESULT hr = OpenDataFile(&file, fileName, path);
    if (FAILED(hr)) return hr;
    hr = Find4agContentByName(index, file.GetHandle(), path, wanted, wholeName, key, keyLength);
    // Unlike the handle version, this one also reports a name that was not found.
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT ReadWagContentName(HANDLE file, const wchar_t* fileName, uint32_t index, wchar_t* name) {
    if (name == nullptr || !IsValidHandle(file) || fileName == nullptr) FAIL_RETURN(E_INVALIDARG);
    int64_t position = 0;
    HRESULT hr = GetFilePosition64(file, &position);
    if (FAILED(hr)) return REPORT_HR(hr);
    CGaf004Loader loader;
    if (FAILED(hr = OpenWagContainer(&loader, file, fileName, nullptr, 0, E_FAIL))) return hr;
    // Tested before GetContentInfo so that the end of the container can be told from a read error.
    // With three contents, 0 to 2 are read and 3 gives E_WAG_NO_MORE.
    if (index >= loader.GetContentCount()) return E_WAG_NO_MORE;
    SWagContentInfo info = {};
    info.Size = sizeof(info);
    const int code = loader.GetContentInfo(index, &info);
    if (code != WAG_OK) FAIL_RETURN(WagErrorToHResult(code));
    // The name is read into a local buffer first, so the caller's buffer stays untouched if
    // anything fails.
    wchar_t read[WAG_NAME_CHARS];
    hr = ReadContentNameWide(&loader, index, info, read);
    if (FAILED(hr)) return hr;
    // A caller who asks for one particular name gets an error when there is none, whereas the
    // search and the lists accept such contents.
    if (hr == S_FALSE) FAIL_RETURN(E_FAIL);
    wcscpy(name, read);
    return S_OK;
}

HRESULT ReadWagFileContentName(const wchar_t* fileName, uint32_t index, wchar_t* name) {
    if (fileName == nullptr) FAIL_RETURN(E_INVALIDARG);
    CRWFile file;
    wchar_t path[MAX_PATH + 1];
    HRESULT hr = OpenDataFile(&file, fileName, path);
    if (FAILED(hr)) return hr;
    hr = ReadWagContentName(file.GetHandle(), path, index, name);
    // E_WAG_NO_MORE is passed on without a report, otherwise every complete walk through a
    // container would end with one.
    if (FAILED(hr) && hr != E_WAG_NO_MORE) return REPORT_HR(hr);
    return FAILED(hr) ? hr : S_OK;
}

// Looks for the centre point in the last bytes of the content's image data. It first rules out
// bodies that are too short, then checks the tag and last the checksum, so that a missing point
// and a damaged one give different results.
HRESULT Read4agCenterPointFromHandle(POINT* point, HANDLE file, const wchar_t* fileName, uint32_t index,
                                     const void* key, uint32_t keyLength) {
    if (point == nullptr || fileName == nullptr || !IsValidHandle(file)) FAIL_RETURN(E_INVALIDARG);
    CGaf004Loader loader;
    HRESULT hr = OpenWagContainer(&loader, file, fileName, key, keyLength, E_FAIL);
    if (FAILED(hr)) return hr;
    SWagContentInfo info = {};
    info.Size = sizeof(info);
    const int code = loader.GetContentInfo(index, &info);
    if (code != WAG_OK) FAIL_RETURN(WagErrorToHResult(code));
    // A body too short to hold a trailer has none.
    if (info.Chunks.ImageOrdinal < 0 ||
        info.Chunks.Image.Size < WagFormat::kPictureHeaderTotal + WagFormat::kCenterTrailerSize)
        return E_CONTENT_NOT_FOUND;
    // The position is widened to 64 bits before the size is added, so the sum cannot wrap at 32
    // bits. With the image at 1000, a size of 500 and a trailer of 14 bytes, reading starts at
    // 1486.
    loader.SeekTo(static_cast<int64_t>(info.Chunks.Image.Position) + info.Chunks.Image.Size -
                  WagFormat::kCenterTrailerSize);
    uint8_t trailer[WagFormat::kCenterTrailerSize] = {};
    uint16_t crc = 0;
    // The reads follow the fields: tag at 0, x at 4, y at 8 and checksum at 12. One crc value runs
    // through all four, so their order must not change.
    loader.ReadAndUnscramble(trailer, 4, nullptr, &crc);
    loader.ReadAndUnscramble(trailer + 4, 4, nullptr, &crc);
    loader.ReadAndUnscramble(trailer + 8, 4, nullptr, &crc);
    loader.ReadAndUnscramble(trailer + 12, 2, nullptr, &crc);
    // Has to come before the checksum test: without a trailer these bytes are ordinary picture
    // data, whose checksum would nearly always be wrong and look like damage.
    if (!WagFormat::SameTag(trailer, WagFormat::kTagCenter)) return E_CONTENT_NOT_FOUND;
    // The stored checksum was read into crc as well, which brings the result to 0 when the data is
    // intact.
    if (crc != 0) FAIL_RETURN(E_DATA_DAMAGED);
    // The stored value is unsigned, and the cast brings back negative coordinates: 0xFFFFFFF6
    // becomes -10.
    point->x = static_cast<int32_t>(WagFormat::GetU32(trailer + 4));
    point->y = static_cast<int32_t>(WagFormat::GetU32(trailer + 8));
    return S_OK;
}

HRESULT Read4agCenterPoint(POINT* point, const wchar_t* fileName, uint32_t index, const void* key,
                           uint32_t keyLength) {
    if (fileName == nullptr) FAIL_RETURN(E_INVALIDARG);
    CRWFile file;
    wchar_t path[MAX_PATH + 1];
    HRESULT hr = OpenDataFile(&file, fileName, path);
    if (FAILED(hr)) return hr;
    hr = Read4agCenterPointFromHandle(point, file.GetHandle(), path, index, key, keyLength);
    // A picture without a centre point is a normal case and goes back to the caller unreported.
    if (FAILED(hr) && hr != E_CONTENT_NOT_FOUND) return REPORT_HR(hr);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT ReadCenterTrailer(POINT* point, IRFile* file) {
    if (point == nullptr || file == nullptr) FAIL_RETURN(E_INVALIDARG);
    uint32_t size = 0;
    HRESULT hr = file->GetSize(&size);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Guards the unsigned subtraction in the seek. With a trailer of 14 bytes, a file of 10 would
    // otherwise give the offset 4294967292.
    if (size < WagFormat::kCenterTrailerSize) FAIL_RETURN(E_DATA_DAMAGED);
    if (FAILED(hr = file->Seek(size - WagFormat::kCenterTrailerSize, FILE_BEGIN))) return REPORT_HR(hr);
    uint8_t trailer[WagFormat::kCenterTrailerSize];
    uint16_t crc = 0;
    if (FAILED(hr = file->ReadWithCrc16(trailer, WagFormat::kCenterTrailerSize, &crc))) return REPORT_HR(hr);
    // There is no search here, so a wrong tag and a wrong checksum lead to the same error.
    if (!WagFormat::SameTag(trailer, WagFormat::kTagCenter) || crc != 0) FAIL_RETURN(E_DATA_DAMAGED);
    point->x = static_cast<int32_t>(WagFormat::GetU32(trailer + 4));
    point->y = static_cast<int32_t>(WagFormat::GetU32(trailer + 8));
    return S_OK;
}

// --- C4agContentsInfo ---

HRESULT C4agContentsInfo::Load(const wchar_t* path, const void* key, uint32_t keyLength) {
    if (path == nullptr) FAIL_RETURN(E_INVALIDARG);
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The file is needed only during this call, because the entries keep their own copies of names
    // and sizes.
    if (FAILED(hr = LoadFromHandle(file.GetHandle(), path, key, keyLength))) return REPORT_HR(hr);
    return S_OK;
}

HRESULT C4agContentsInfo::LoadFromHandle(HANDLE file, const wchar_t* fileName, const void* key, uint32_t keyLength) {
    if (fileName == nullptr || !IsValidHandle(file)) FAIL_RETURN(E_INVALIDARG);
    // Comes after the argument check, so a call with bad arguments keeps the old list, while any
    // later failure has already dropped it.
    Clear();
    CGaf004Loader loader;
    HRESULT hr = OpenWagContainer(&loader, file, fileName, key, keyLength, E_FAIL);
    if (FAILED(hr)) return hr;
    const uint32_t count = loader.GetContentCount();
    // An empty container is refused, so a successful load has at least one entry.
    if (count == 0) FAIL_RETURN(E_DATA_DAMAGED);
    try {
        // Room for all contents is reserved at once, so the vector does not have to grow and move
        // its entries inside the loop.
        m_entries.reserve(count);
    } catch (const std::bad_alloc&) {
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    for (uint32_t i = 0; i < count; ++i) {
        SWagContentInfo info = {};
        info.Size = sizeof(info);
        const int code = loader.GetContentInfo(i, &info);
        if (code != WAG_OK) FAIL_RETURN(WagErrorToHResult(code));
        wchar_t name[WAG_NAME_CHARS];
        hr = ReadContentNameWide(&loader, i, info, name);
        if (FAILED(hr)) return hr;
        // Contents without a name are added as well; leaving one out would shift all later
        // positions away from their container index.
        m_entries.push_back(SEntry{i, name, info.Image.Width, info.Image.Height});
    }
    return S_OK;
}

const C4agContentsInfo::SEntry* C4agContentsInfo::GetEntry(uint32_t index) const {
    // Also catches every index on an empty list. It is reported because the caller can check
    // against GetCount beforehand.
    if (index >= m_entries.size()) {
        REPORT_ERR();
        return nullptr;
    }
    return &m_entries[index];
}

int32_t C4agContentsInfo::IndexOfName(const wchar_t* name, bool wholeName) const {
    if (name == nullptr) {
        REPORT_ERR();
        return -1;
    }
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const wchar_t* stored = m_entries[i].Name.c_str();
        // Only the stored name is shortened, not the one searched for. With wholeName false, a
        // search for "bg\a.png" therefore compares it with "a.png" and fails.
        if (SameName(wholeName ? stored : FileNamePart(stored), name)) return static_cast<int32_t>(i);
    }
    return -1;
}

const C4agContentsInfo::SEntry* C4agContentsInfo::FindByName(const wchar_t* name, bool wholeName) const {
    if (name == nullptr) {
        REPORT_ERR();
        return nullptr;
    }
    // Uses the same search as IndexOfName, so both agree on the first match. A name that is not
    // there gives null without a report.
    const int32_t i = IndexOfName(name, wholeName);
    return i < 0 ? nullptr : &m_entries[static_cast<size_t>(i)];
}

// --- C4agContentsInfo2 ---

void C4agContentsInfo2::Clear() {
    m_byId.clear();
    m_byName.clear();
    // The maps hold the same pointers and are emptied first, so that they do not refer to deleted
    // records.
    for (SRecord* r : m_owned) delete r;
    m_owned.clear();
}

HRESULT C4agContentsInfo2::Load(const wchar_t* path, const void* key, uint32_t keyLength, uint32_t firstId) {
    if (path == nullptr) FAIL_RETURN(E_INVALIDARG);
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (FAILED(hr = LoadFromHandle(file.GetHandle(), path, key, keyLength, firstId))) return REPORT_HR(hr);
    return S_OK;
}

// Builds one record per content and enters it into three containers, the owning one first. After a
// failure the records made so far stay owned and are freed by the next Clear or the destructor.
HRESULT C4agContentsInfo2::LoadFromHandle(HANDLE file, const wchar_t* fileName, const void* key, uint32_t keyLength,
                                          uint32_t firstId) {
    if (fileName == nullptr || !IsValidHandle(file)) FAIL_RETURN(E_INVALIDARG);
    Clear();
    CGaf004Loader loader;
    HRESULT hr = OpenWagContainer(&loader, file, fileName, key, keyLength, E_FAIL);
    if (FAILED(hr)) return hr;
    const uint32_t count = loader.GetContentCount();
    if (count == 0) FAIL_RETURN(E_DATA_DAMAGED);
    for (uint32_t i = 0; i < count; ++i) {
        SWagContentInfo info = {};
        info.Size = sizeof(info);
        const int code = loader.GetContentInfo(i, &info);
        if (code != WAG_OK) FAIL_RETURN(WagErrorToHResult(code));
        wchar_t name[WAG_NAME_CHARS];
        hr = ReadContentNameWide(&loader, i, info, name);
        if (FAILED(hr)) return hr;
        // Starts as null so that the handler can delete it in either case: if new failed this does
        // nothing, and if push_back failed it frees the record that nobody owns yet.
        SRecord* record = nullptr;
        try {
            // Directories are cut from the content name here, so later searches by name must leave
            // them out too.
            record = new SRecord{firstId + i, i, fileName, FileNamePart(name), info.Image.Width, info.Image.Height};
            // Ownership is settled before the maps are touched. If one of the emplace calls below
            // throws, the record is still freed through m_owned.
            m_owned.push_back(record);
        } catch (const std::bad_alloc&) {
            delete record;
            FAIL_RETURN(E_OUTOFMEMORY);
        }
        try {
            m_byId.emplace(record->Id, record);
            // emplace does not replace an existing key, so of several contents with the same name
            // the first is found by name and the others only by id. Contents without a name share
            // the empty key in the same way.
            m_byName.emplace(record->ContentName, record);
        } catch (const std::bad_alloc&) {
            FAIL_RETURN(E_OUTOFMEMORY);
        }
    }
    return S_OK;
}

const C4agContentsInfo2::SRecord* C4agContentsInfo2::FindById(uint32_t id) const {
    const auto it = m_byId.find(id);
    // An unknown id is an ordinary answer and gives null without a report. The record belongs to
    // this object and is gone after the next load or Clear.
    return it == m_byId.end() ? nullptr : it->second;
}

const C4agContentsInfo2::SRecord* C4agContentsInfo2::FindByName(const wchar_t* name) const {
    if (name == nullptr) {
        REPORT_ERR();
        return nullptr;
    }
    // The map compares character by character, so case matters here, unlike in C4agContentsInfo:
    // "A.bmp" does not find "a.bmp".
    const auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second;
}
