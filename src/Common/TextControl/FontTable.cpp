/*
 * Registers a list of font records in the shared g_FontTable and turns font ids into GDI fonts
 * from it. Registration walks the list, puts the data folder before file names, takes an external
 * font's digest from g_EudcDatabase and hands a copy to Register, which checks the file, adds it
 * to the process and confirms the face GDI selects. Lookups and CreateFontFromTable then read the
 * stored records. So g_EudcDatabase must be filled before registration, and registration must come
 * before font creation.
 */
#include "Common/TextControl/FontTable.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "Common/TextControl/DrawText.h"
#include "Common/TextControl/Eudc.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

CFontTable g_FontTable;

namespace {

// Ids 0 to 3 have a zero top byte and need no file or digest, while 0x1000000 >> 24 gives 1 and
// takes the external path. The last id must stay 0xFFFFFFFF, because the registration loop has no
// other end.
const SFontRecord kBuiltInFonts[] = {
    {0, L"ＭＳ ゴシック", L"", SHIFTJIS_CHARSET, FIXED_PITCH},
    {1, L"ＭＳ Ｐゴシック", L"", SHIFTJIS_CHARSET, VARIABLE_PITCH},
    {2, L"ＭＳ 明朝", L"", SHIFTJIS_CHARSET, FIXED_PITCH},
    {3, L"ＭＳ Ｐ明朝", L"", SHIFTJIS_CHARSET, VARIABLE_PITCH},
    // The game's own glyphs: external single-byte font 0 of the external-character definition.
    {0x1000000, L"VelmoraGaiji", L"font\\VelmoraGaiji.ttf", DEFAULT_CHARSET, DEFAULT_PITCH},
    {0xFFFFFFFF, L"", L"", 0, 0},
};

using AddFontResourceExFn = int(WINAPI*)(LPCWSTR, DWORD, PVOID);

// Adds a font file as a resource private to the process; the count of fonts added.
int AddPrivateFontResource(const wchar_t* file) {
    HMODULE gdi = GetModuleHandleW(L"gdi32");
    auto addEx = gdi ? reinterpret_cast<AddFontResourceExFn>(GetProcAddress(gdi, "AddFontResourceExW")) : nullptr;
    // Clears the thread's old error, so that the code Register logs after a failed add is not a
    // leftover from an earlier call.
    SetLastError(0);
    if (addEx) return addEx(file, FR_PRIVATE, nullptr);
    return AddFontResourceW(file);
}

void RemovePrivateFontResource(const wchar_t* file) {
    using RemoveFontResourceExFn = BOOL(WINAPI*)(LPCWSTR, DWORD, PVOID);
    HMODULE gdi = GetModuleHandleW(L"gdi32");
    auto removeEx =
        gdi ? reinterpret_cast<RemoveFontResourceExFn>(GetProcAddress(gdi, "RemoveFontResourceExW")) : nullptr;
    // A private resource is removed with the flag it was added with.
    if (removeEx && removeEx(file, FR_PRIVATE, nullptr)) return;
    RemoveFontResourceW(file);
}

// The face GDI really selects for a record; 0x80040202 when it cannot be asked.
HRESULT GetSelectedFace(const SFontRecord& record, wchar_t selected[32]) {
    // The probe passes the record's own character set and pitch, because the GDI font mapper
    // weighs them along with the face name.
    HFONT font = CreateFontW(10, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, record.Charset, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, record.PitchAndFamily, record.Face);
    if (!font) {
        REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
        return E_FONT_SUBSTITUTED;
    }
    int length = 0;
    DWORD error = ERROR_INVALID_HANDLE;
    {
        // The inner scope ends the device context before DeleteObject, since a GDI font must not
        // be deleted while selected. The error code is copied inside it, before the teardown can
        // change it.
        CFontDC dc(font);
        if (dc.Get()) {
            length = GetTextFaceW(dc.Get(), 32, selected);
            error = GetLastError();
        }
    }
    DeleteObject(font);
    if (length <= 0) {
        REPORT_HR(HRESULT_FROM_WIN32(error ? error : ERROR_INVALID_HANDLE));
        return E_FONT_SUBSTITUTED;
    }
    selected[31] = 0;
    return S_OK;
}

}  // namespace

CFontTable::~CFontTable() { RemoveAll(); }

// Stores a record only after its font has proved usable. A duplicate id is refused rather than
// replaced, and expectedMD5 may be null for a standard font, as only kinds 1 and 2 reach the
// digest check.
HRESULT CFontTable::Register(const SFontRecord* record, const uint8_t* expectedMD5) {
    if (!record || FontIdKind(record->Id) >= 3) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (m_records.count(record->Id)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FONT_ALREADY_EXISTS;
    }
    const uint8_t kind = FontIdKind(record->Id);
    const bool external = kind == 1 || kind == 2;
    if (external) {
        // The digest comes first, so a file with other contents is never added to the process.
        HRESULT hr = CheckFontFileMD5(record->File, expectedMD5);
        if (FAILED(hr)) return REPORT_HR(hr);
        const int added = AddPrivateFontResource(record->File);
        if (added <= 0) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error : code=%u", GetLastError());
            return E_FONT_SUBSTITUTED;
        }
    }
    // RemoveAll sees only stored records, so a failure after the font was added has to take it out
    // here.
    auto undo = [&](HRESULT hr) {
        if (record->File[0]) RemovePrivateFontResource(record->File);
        return hr;
    };
    wchar_t selected[32] = {};
    HRESULT hr = GetSelectedFace(*record, selected);
    if (FAILED(hr)) return undo(hr);
    // GDI silently picks another face when the requested one is absent. For a standard font that
    // is tolerable and only logged, but an external font's glyphs exist in no other face, so there
    // it is a failure.
    if (wcscmp(selected, record->Face) != 0) {
        LogReport(SRC_LOC, REPORT_INFO, L"異なるフォントが選択されました\nid=0x%08x\nrequest=\"%ls\"\nresult =\"%ls\"",
                  record->Id, record->Face, selected);
        if (external) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            return undo(E_FONT_SUBSTITUTED);
        }
        LogReport(SRC_LOC, REPORT_WARNING, L"標準フォントは代替フォントを使用します。");
    }
    try {
        m_records.emplace(record->Id, *record);
    } catch (const std::bad_alloc&) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return undo(E_FAIL);
    }
    return S_OK;
}

// The pointer refers to the map node: later registrations leave it valid, RemoveAll does not.
const SFontRecord* CFontTable::FindById(FontId id) const {
    auto it = m_records.find(id);
    return it == m_records.end() ? nullptr : &it->second;
}

// Packs kind and number into an id, so kind 2 with number 5 looks up 0x2000005. A number above 24
// bits would spill into the kind and is refused.
const SFontRecord* CFontTable::Find(uint8_t kind, uint32_t number) const {
    if (kind >= 3 || number > 0xFFFFFF) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return nullptr;
    }
    return FindById(static_cast<FontId>(kind) << 24 | number);
}

void CFontTable::RemoveAll() {
    for (auto& entry : m_records) {
        const uint8_t kind = FontIdKind(entry.first);
        if ((kind == 1 || kind == 2) && entry.second.File[0]) RemovePrivateFontResource(entry.second.File);
    }
    m_records.clear();
}

const SFontRecord* GetBuiltInFontList() { return kBuiltInFonts; }

// Replaces the table's contents with the list. A substituted font does not stop the loop; its code
// is returned at the end, so the other fonts are still usable. Other errors return at once and
// leave the records registered so far in place.
HRESULT RegisterFontTableFrom(const wchar_t* dataFolder, const SFontRecord* list) {
    if (!dataFolder || !list) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    g_FontTable.RemoveAll();
    HRESULT remembered = S_OK;
    for (const SFontRecord* entry = list; entry->Id != 0xFFFFFFFF; ++entry) {
        SFontRecord record = *entry;
        const uint8_t kind = FontIdKind(record.Id);
        const uint8_t* md5 = nullptr;
        if (kind >= 3) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            return E_INVALIDARG;
        }
        if (kind == 1 || kind == 2) {
            const SEudcFont* font = g_EudcDatabase.FindFont(kind == 1 ? EUDC_SINGLE_BYTE : EUDC_DOUBLE_BYTE,
                                                            static_cast<uint8_t>(FontIdNumber(record.Id)));
            // The cast above keeps only the low byte, so number 256 would find font 0; the range
            // test rejects such an id.
            if (!font || FontIdNumber(record.Id) > 255) {
                LogReport(SRC_LOC, REPORT_ERROR, L"error");
                return E_INVALIDARG;
            }
            md5 = font->Md5;
        }
        if (record.File[0]) {
            // Formats from the list entry, not from the copy, since source and destination must
            // not overlap. A negative result means the joined path did not fit in 260 characters.
            if (swprintf(record.File, 260, L"%ls%ls", dataFolder, entry->File) < 0) {
                LogReport(SRC_LOC, REPORT_ERROR, L"error");
                return STRSAFE_E_INSUFFICIENT_BUFFER;
            }
        }
        HRESULT hr = g_FontTable.Register(&record, md5);
        if (FAILED(hr)) {
            LogReport(SRC_LOC, REPORT_ERROR, L"フォントの登録に失敗 : id=0x%08x, face=\"%ls\", code=0x%08x", record.Id,
                      record.Face, static_cast<uint32_t>(hr));
            REPORT_HR(hr);
            if (hr != E_FONT_SUBSTITUTED) return hr;
            remembered = hr;
        }
    }
    return remembered;
}

HRESULT RegisterFontTable(const wchar_t* dataFolder) { return RegisterFontTableFrom(dataFolder, kBuiltInFonts); }

void ReleaseFontTable() { g_FontTable.RemoveAll(); }

const SFontRecord* GetFontRecord(FontId id) { return g_FontTable.FindById(id); }

// The caller owns the returned handle and must delete it. A positive height is taken by GDI as the
// cell height, a negative one as the character height.
HFONT CreateFontFromTable(FontId id, int32_t height, bool vertical, int32_t weight) {
    const SFontRecord* record = g_FontTable.FindById(id);
    if (!record) {
        LogReport(SRC_LOC, REPORT_ERROR, L"not found : face=0x%08x", id);
        return nullptr;
    }
    wchar_t face[40];
    // A leading @ asks GDI for the face's vertical variant. A face holds at most 31 characters, so
    // with the @ and the terminator 33 of the 40 places are used.
    swprintf(face, 40, vertical ? L"@%ls" : L"%ls", record->Face);
    HFONT font = CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, record->Charset, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, record->PitchAndFamily, face);
    if (!font) LogReport(SRC_LOC, REPORT_ERROR, L"font create failed : face=0x%08x, v=%ls", id, vertical ? L"yes" : L"no");
    return font;
}

const wchar_t* GetFontKindName(uint8_t kind) {
    switch (kind) {
    case 0: return L"standard";
    case 1: return L"external single-byte";
    case 2: return L"external double-byte";
    default: return L"unknown";
    }
}

// Returns E_DATA_DAMAGED for a readable file with another digest, so callers can tell it from a
// file that cannot be opened or read.
HRESULT CheckFontFileMD5(const wchar_t* path, const uint8_t expected[16]) {
    if (!path || !expected) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    uint64_t size = 0;
    if (FAILED(hr = file.GetSizeU64(&size))) return REPORT_HR(hr);
    CMD5 md5;
    uint8_t block[1024];
    while (size > 0) {
        // Hashes in blocks to avoid loading the whole font: 2500 bytes are read as 1024, 1024 and
        // 452.
        const uint32_t count = size < sizeof(block) ? static_cast<uint32_t>(size) : sizeof(block);
        if (FAILED(hr = file.ReadWithMD5(block, count, &md5))) return REPORT_HR(hr);
        size -= count;
    }
    uint8_t digest[16];
    if (!md5.Final(digest)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    return memcmp(digest, expected, 16) == 0 ? S_OK : E_DATA_DAMAGED;
}
