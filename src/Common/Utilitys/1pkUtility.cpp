// 1PK pack reader and loader.
#include "Common/Utilitys/1pkUtility.h"

#include <cstring>
#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/1pkFormat.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/PngUtility.h"
#include "Common/Utilitys/Utility.h"
#include "Lib/app/Report.h"
#include "Lib/user/wag/PngLoader.h"

// --- name list ---

HRESULT CS1PKContentNameList::Resize(uint32_t count) {
    // Names below the new count survive and added ones start empty. An allocation failure becomes
    // a result code instead of leaving as an exception.
    try {
        m_names.resize(count);
    } catch (const std::bad_alloc&) {
        REPORT_ERR();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CS1PKContentNameList::Clear() { m_names.clear(); }

// Copies the text into an existing slot, so Resize has to come first. An empty text is accepted, a
// null one is not.
HRESULT CS1PKContentNameList::SetName(uint32_t index, const wchar_t* text) {
    if (index >= m_names.size() || !text) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    try {
        m_names[index] = text;
    } catch (const std::bad_alloc&) {
        REPORT_ERR();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// The pointer belongs to the list and holds only until that name is set again or the list is
// resized, cleared or destroyed.
const wchar_t* CS1PKContentNameList::GetName(uint32_t index) const {
    return index < m_names.size() ? m_names[index].c_str() : nullptr;
}

int CS1PKContentNameList::CompareName(const wchar_t* a, const wchar_t* b) {
    // CompareStringW answers 1, 2 or 3, so subtracting CSTR_EQUAL (2) gives -1, 0 or 1. Its
    // failure value 0 becomes -2 and reads as "less". Case is ignored.
    return CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a, -1, b, -1) - CSTR_EQUAL;
}

// Works in any order of names and returns the first match when several are equal.
int32_t CS1PKContentNameList::Find(const wchar_t* name) const {
    if (!name) return -1;
    for (size_t i = 0; i < m_names.size(); ++i)
        if (CompareName(m_names[i].c_str(), name) == 0) return static_cast<int32_t>(i);
    return -1;
}

// Binary search, correct only when the names ascend in the order of CompareName. ReadNames keeps
// the pack's own order, so that depends on how the pack was written. Among equal names, which one
// is returned is not defined by position.
int32_t CS1PKContentNameList::FindSorted(const wchar_t* name) const {
    if (!name) return -1;
    size_t low = 0, high = m_names.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        const int order = CompareName(m_names[middle].c_str(), name);
        if (order == 0) return static_cast<int32_t>(middle);
        if (order < 0) low = middle + 1;
        else high = middle;
    }
    return -1;
}

// --- header ---

namespace {

// Builds the number from single bytes, low byte first, so 34 12 reads as 0x1234 on any machine.
// The running CRC takes in the same bytes, which lets a caller chain reads and check them
// together.
HRESULT ReadU16(IRFile* source, uint16_t* crc, uint16_t* value) {
    uint8_t bytes[2];
    HRESULT hr = source->ReadWithCrc16(bytes, 2, crc);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    *value = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    return S_OK;
}

// Each byte is widened to 32 bits before its shift, because shifting a top byte of 0x80 or more as
// a signed int would overflow.
HRESULT ReadU32(IRFile* source, uint16_t* crc, uint32_t* value) {
    uint8_t bytes[4];
    HRESULT hr = source->ReadWithCrc16(bytes, 4, crc);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    *value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
             static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return S_OK;
}

// Reads the stored CRC-16 into the running CRC, which must then be 0.
HRESULT CheckCrc(IRFile* source, uint16_t* crc) {
    uint8_t stored[2];
    HRESULT hr = source->ReadWithCrc16(stored, 2, crc);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // The running value is left as it is, so a caller sets it to 0 before starting another block.
    if (*crc != 0) {
        REPORT_ERR();
        return E_DATA_DAMAGED;
    }
    return S_OK;
}

// Takes the location from the caller so that the log points at the check that failed and not at
// this helper.
HRESULT Damaged(const SSourceLocation& loc) {
    LogReport(loc, REPORT_ERROR, L"error");
    return E_DATA_DAMAGED;
}

// Reads on from the current position, which has to be the name block's tag, right after the header
// or the level block.
HRESULT ReadNames(IRFile* source, const S1PKInfo& info, CS1PKContentNameList* names) {
    uint16_t crc = 0;
    uint32_t tag = 0;
    // The tag has no CRC of its own; the value gathered here is dropped when the first entry
    // resets it.
    HRESULT hr = ReadU32(source, &crc, &tag);
    if (FAILED(hr)) return hr;
    if (tag != OnePack::kNameTag) return Damaged(SRC_LOC);
    hr = names->Resize(info.Count);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    const uint32_t area = 2 * info.NameCapacity;
    // With a capacity limit of 260 the area is at most 520 bytes. The two extra bytes keep the
    // buffer from being empty when the capacity is 0.
    std::vector<uint8_t> bytes(area + 2);
    for (uint32_t i = 0; i < info.Count; ++i) {
        crc = 0;
        uint16_t length = 0;
        if (FAILED(hr = ReadU16(source, &crc, &length))) return hr;
        // Has to come before the read: a longer name would run past the buffer and make the skip
        // below go backwards. An odd length cannot be whole UTF-16 units.
        if ((length & 1) != 0 || length > area) return Damaged(SRC_LOC);
        if (length > 0 && FAILED(hr = source->ReadWithCrc16(bytes.data(), length, &crc)))
            return ReportHResult(SRC_LOC, hr);
        // The CRC covers the scrambled bytes, so it is checked before they are unscrambled.
        if (FAILED(hr = CheckCrc(source, &crc))) return hr;
        OnePack::ScrambleName(bytes.data(), length);
        std::wstring name(length / 2, L'\0');
        for (uint32_t j = 0; j < length / 2u; ++j)
            name[j] = static_cast<wchar_t>(bytes[2 * j] | bytes[2 * j + 1] << 8);
        // A name ends at its first terminator, if it holds one.
        name.resize(wcslen(name.c_str()));
        if (FAILED(hr = names->SetName(i, name.c_str()))) return ReportHResult(SRC_LOC, hr);
        // Skips the padding to the next entry. With capacity 32 and a name of 10 bytes that is 54,
        // and 2 + 10 + 2 + 54 = 68 is the entry size.
        if (FAILED(hr = source->Seek(static_cast<int64_t>(area - length), FILE_CURRENT)))
            return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

}  // namespace

// Expects the source at the start of the pack. The description is zeroed first and its sizes and
// counts are filled in only after the header and level block have passed, so a failure before then
// leaves Count at 0. A failure in the names comes after the description is complete.
HRESULT Read1PKHeader(IRFile* source, S1PKInfo* info, CS1PKContentNameList* names) {
    if (!source || !info) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    std::memset(info, 0, sizeof(*info));
    uint16_t crc = 0;
    uint32_t marker = 0, magic = 0, type = 0, width = 0, height = 0;
    // A single-level pack stores no level count, so levels keeps this 1.
    uint16_t count = 0, levels = 1, capacity = 0;
    HRESULT hr;
    if (FAILED(hr = ReadU32(source, &crc, &marker))) return hr;
    if (FAILED(hr = ReadU32(source, &crc, &magic))) return hr;
    if (marker != OnePack::kMarker || magic != OnePack::kMagic) return Damaged(SRC_LOC);
    if (FAILED(hr = ReadU32(source, &crc, &type))) return hr;
    if (FAILED(hr = ReadU32(source, &crc, &width))) return hr;
    if (FAILED(hr = ReadU32(source, &crc, &height))) return hr;
    if (FAILED(hr = ReadU16(source, &crc, &count))) return hr;
    // The layout with a level count is assumed for every nonzero type, so that the CRC covers the
    // right bytes; whether the type is known is decided after the CRC.
    if (type != OnePack::kTypeSingleLevel && FAILED(hr = ReadU16(source, &crc, &levels))) return hr;
    if (FAILED(hr = ReadU16(source, &crc, &capacity))) return hr;
    // ReadNames sizes its buffer from this number and relies on the limit.
    if (capacity > OnePack::kMaxNameCapacity) return Damaged(SRC_LOC);
    if (FAILED(hr = CheckCrc(source, &crc))) return hr;
    if (type != OnePack::kTypeSingleLevel && type != OnePack::kTypeLevels) return Damaged(SRC_LOC);

    if (type == OnePack::kTypeLevels) {
        // Keeps the loop below from writing more than four offsets.
        if (levels < 1 || levels > OnePack::kMaxLevels) return Damaged(SRC_LOC);
        crc = 0;
        uint32_t tag = 0;
        if (FAILED(hr = ReadU32(source, &crc, &tag))) return hr;
        if (tag != OnePack::kLevelTag) return Damaged(SRC_LOC);
        for (uint32_t k = 0; k < levels; ++k)
            if (FAILED(hr = ReadU32(source, &crc, &info->LevelOffsets[k]))) return hr;
        if (FAILED(hr = CheckCrc(source, &crc))) return hr;
        info->DataOffset = info->LevelOffsets[0];
    } else {
        // Nothing is stored for this type, so the place is computed: capacity 32 and count 10 give
        // 2 * (34 * 10 + 15) = 710. The largest possible result is about 34 million and fits the
        // 32-bit field below.
        info->DataOffset = OnePack::SingleLevelDataOffset(capacity, count);
        info->LevelOffsets[0] = static_cast<uint32_t>(info->DataOffset);
    }
    info->Type = type;
    info->Width = width;
    info->Height = height;
    info->Count = count;
    info->LevelCount = levels;
    info->NameCapacity = capacity;
    if (!names) return S_OK;
    return ReadNames(source, *info, names);
}

HRESULT Get1PKLevelInfo(const S1PKInfo* info, uint32_t level, uint64_t* offset, uint32_t* width, uint32_t* height) {
    if (!info || !offset || !width || !height || info->LevelCount == 0 || info->LevelCount > OnePack::kMaxLevels) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // A level beyond the last one yields the last, not an error. Sizes round up: a width of 100 at
    // level 2 is (100 + 2) / 3 = 34. The check above rules out a count of 0, for which this
    // subtraction would wrap.
    if (level > info->LevelCount - 1) level = info->LevelCount - 1;
    *offset = level == 0 ? info->DataOffset : info->LevelOffsets[level];
    *width = OnePack::LevelSize(info->Width, level);
    *height = OnePack::LevelSize(info->Height, level);
    return S_OK;
}

// --- load work ---

HRESULT C1PKImageLoadWork::Prepare(uint32_t count, CSTexture** textures) {
    if (count == 0 || !textures) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // Locks from an earlier call are given back before the arrays are replaced.
    Release();
    m_descs = new (std::nothrow) SPixelBufferDesc[count]();
    m_locked = new (std::nothrow) CSTexture*[count]();
    if (!m_descs || !m_locked) {
        Release();
        REPORT_ERR();
        return E_OUTOFMEMORY;
    }
    // Set only once both arrays exist, because Release walks m_locked up to this count.
    m_count = count;
    for (uint32_t i = 0; i < count; ++i) {
        CSTexture* texture = textures[i];
        if (!texture) continue;  // a zeroed description is skipped by the strip decoder
        SPixelFormatInfo format;
        if (!GetPixelFormatInfo(texture->GetFormat(), &format)) {
            REPORT_ERR();
            return E_FAIL;
        }
        void* bits = nullptr;
        int pitch = 0;
        const HRESULT hr = texture->Lock(0, nullptr, 0, &bits, &pitch);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        InitPixelBufferDesc(&m_descs[i], static_cast<uint8_t*>(bits), pitch, PIXEL_KIND_DIRECT, format.BytesPerPixel,
                            format.RedMask, format.GreenMask, format.BlueMask, format.AlphaMask);
        // Noted only after the lock has succeeded, so that Release unlocks exactly what was
        // locked. After a failure further along, earlier textures stay locked until Release.
        m_locked[i] = texture;
    }
    return S_OK;
}

// May be called repeatedly: the pointers and the count are cleared, so a second call does nothing.
void C1PKImageLoadWork::Release() {
    if (m_locked) {
        for (uint32_t i = 0; i < m_count; ++i)
            if (m_locked[i]) m_locked[i]->Unlock(0);
    }
    delete[] m_descs;
    delete[] m_locked;
    m_descs = nullptr;
    m_locked = nullptr;
    m_count = 0;
}

// --- loader ---

namespace {

// Polled between the steps of a load. Without a callback the load cannot be cancelled.
HRESULT Cancelled(WagCancelFn cancel, void* data) {
    if (cancel && cancel(data) != 0) {
        LogReport(SRC_LOC, REPORT_ERROR | REPORT_NO_LOG, L"cancel");
        return E_VM_CANCELLED;
    }
    return S_OK;
}

// Works in a fixed order: find the level, create or check the textures, lock them, open a window
// on the level's PNG, compare its size with the pack's, then decode. Content i goes to texture i,
// and a null entry skips that content.
HRESULT DecodeLevel(IRFile* source, const S1PKInfo* info, uint32_t level, CSTexture** textures, bool recreate,
                    D3DFORMAT format, WagCancelFn cancel, void* cancelData) {
    HRESULT hr = Cancelled(cancel, cancelData);
    if (FAILED(hr)) return hr;
    uint64_t offset = 0;
    uint32_t width = 0, height = 0;
    if (FAILED(hr = Get1PKLevelInfo(info, level, &offset, &width, &height))) return ReportHResult(SRC_LOC, hr);
    const uint32_t edge = RoundUpToPowerOfTwo(width, height);
    const uint32_t count = info->Count;

    if (recreate) {
        CGraphics* graphics = &g_Graphics;
        for (uint32_t i = 0; i < count; ++i) {
            if (!textures[i]) continue;
            if (FAILED(hr = Cancelled(cancel, cancelData))) return hr;
            if (FAILED(hr = textures[i]->Create(graphics, edge, format))) return ReportHResult(SRC_LOC, hr);
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            // Existing textures may be larger than needed but not smaller.
            if (textures[i] && textures[i]->GetEdge() < edge) {
                REPORT_ERR();
                return E_INVALIDARG;
            }
        }
    }

    CPngLoader decoder;
    C1PKImageLoadWork work;
    if (FAILED(hr = Cancelled(cancel, cancelData))) return hr;
    // Prepare refuses a count of 0, while a pack without contents counts as loaded.
    if (count == 0) return S_OK;
    if (FAILED(hr = work.Prepare(count, textures))) return ReportHResult(SRC_LOC, hr);

    int64_t start = 0;
    uint64_t size = 0;
    // The pack may lie inside a larger file. Seeking to its own start and asking the handle for
    // the position gives the pack's place in that file: a pack at 5000 with offset 710 is read
    // from 5710.
    if (FAILED(hr = source->Seek(0, FILE_BEGIN))) return ReportHResult(SRC_LOC, hr);
    if (FAILED(hr = GetFilePosition64(source->GetHandle(), &start))) return ReportHResult(SRC_LOC, hr);
    if (FAILED(hr = source->GetSizeU64(&size))) return ReportHResult(SRC_LOC, hr);
    // Without this check the unsigned difference size - offset would wrap to a huge window.
    if (offset >= size) {
        REPORT_ERR();
        return E_DATA_DAMAGED;
    }
    // The decoder reads the level's PNG and nothing past the pack's end.
    SPictureReadWindow window = {source->GetHandle(), start + static_cast<int64_t>(offset), size - offset, 0};
    int code = decoder.SetCallbacks(PictureWindowReadExact, PictureWindowRewind, 0, 0, &window);
    if (code == WAG_OK) {
        if (FAILED(hr = Cancelled(cancel, cancelData))) return hr;
        code = decoder.ReadHeader();
    }
    if (code != WAG_OK) {
        REPORT_ERR();
        return WagErrorToHResult(code);
    }
    // The contents are stacked, so 10 contents of height 64 need a PNG exactly 640 high. The
    // product is 64-bit so that a large height cannot wrap into a match.
    if (static_cast<uint64_t>(count) * height != decoder.GetHeight()) {
        REPORT_ERR();
        return E_DATA_DAMAGED;
    }
    // Rows are written as wide as the PNG is: a PNG wider than a texture would run past the
    // texture's rows, so it is refused as damaged before any row is decoded.
    for (uint32_t i = 0; i < count; ++i) {
        if (textures[i] && textures[i]->GetEdge() < decoder.GetWidth()) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error : png width %u > texture edge %u", decoder.GetWidth(),
                      textures[i]->GetEdge());
            return E_DATA_DAMAGED;
        }
    }
    if (FAILED(hr = Cancelled(cancel, cancelData))) return hr;
    code = decoder.DecodeStrip(work.GetDescs(), count, height, cancel, cancelData);
    // A cancel is the program's one cancel result, 0x800704C7, which the job tells from a failure.
    if (code == WAG_E_CANCELLED) {
        LogReport(SRC_LOC, REPORT_ERROR | REPORT_NO_LOG, L"cancel");
        return E_VM_CANCELLED;
    }
    if (code != WAG_OK) REPORT_ERR();
    return WagErrorToHResult(code);
}

}  // namespace

HRESULT Load1PKToTextures(IRFile* source, const S1PKInfo* info, uint32_t level, CSTexture** textures, bool recreate,
                          D3DFORMAT format, WagCancelFn cancel, void* cancelData) {
    if (!source || !info || !textures) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // The load work inside unlocks every texture before the textures may be released below.
    const HRESULT hr = DecodeLevel(source, info, level, textures, recreate, format, cancel, cancelData);
    // With recreate, a failed or cancelled load releases every non-null texture, even those it had
    // not reached. Without it the caller's textures are kept, though some rows may already be
    // overwritten.
    if (recreate && FAILED(hr)) {
        for (uint32_t i = 0; i < info->Count; ++i)
            if (textures[i]) textures[i]->Release();
        if (hr == E_VM_CANCELLED) LogReport(SRC_LOC, REPORT_ERROR | REPORT_NO_LOG, L"cancel");
        else REPORT_ERR();
    }
    return hr;
}

HRESULT Load1PKToTexturesTop(IRFile* source, const S1PKInfo* info, CSTexture** textures, bool recreate,
                             D3DFORMAT format, WagCancelFn cancel, void* cancelData) {
    return Load1PKToTextures(source, info, 0, textures, recreate, format, cancel, cancelData);
}

// --- job ---

CThreadJob_Load1PKForSTexture::~CThreadJob_Load1PKForSTexture() { m_window.Close(); }

// Gathers what Run needs later. The info and the array of pointers are copied, so the caller may
// drop both, but the textures themselves must live until the job has run.
HRESULT CThreadJob_Load1PKForSTexture::Prepare(IRFile* source, const S1PKInfo* info, uint32_t level,
                                               CSTexture** textures, bool recreate, D3DFORMAT format) {
    if (!source || !info || !textures || info->Count == 0) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    m_window.Close();
    m_textures.clear();
    HRESULT hr = source->Seek(0, FILE_BEGIN);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    uint64_t size = 0;
    if (FAILED(hr = source->GetSizeU64(&size))) return ReportHResult(SRC_LOC, hr);
    // The window takes a 32-bit size, so a larger source is refused instead of being cut short.
    if (size > 0xFFFFFFFFull) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    if (FAILED(hr = m_window.Open(source->GetHandle(), static_cast<uint32_t>(size)))) return ReportHResult(SRC_LOC, hr);
    try {
        m_textures.assign(textures, textures + info->Count);
    } catch (const std::bad_alloc&) {
        // Leaves the job without an open window when the copy fails.
        m_window.Close();
        REPORT_ERR();
        return E_OUTOFMEMORY;
    }
    m_info = *info;
    m_level = level;
    m_recreate = recreate;
    m_format = format;
    m_cancel = 0;
    return S_OK;
}

int32_t CThreadJob_Load1PKForSTexture::Run(IThreadJobHandlerInterface* handler) {
    // An empty list means the job was not prepared or has already run, since Run clears the list
    // at its end. A second Run therefore fails with E_INVALIDARG.
    const HRESULT hr = m_textures.empty()
                           ? E_INVALIDARG
                           : Load1PKToTextures(&m_window, &m_info, m_level, m_textures.data(), m_recreate, m_format,
                                               AnswerCancelFlag, const_cast<uint8_t*>(&m_cancel));
    if (hr == E_VM_CANCELLED) LogReport(SRC_LOC, REPORT_ERROR | REPORT_NO_LOG, L"cancel");
    else if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
    if (handler) handler->SetResultValue(hr);
    m_window.Close();
    m_textures.clear();
    if (SUCCEEDED(hr)) return TWR_Success;
    // A cancel is told apart from a failure here as well as in the result value.
    return hr == E_VM_CANCELLED ? TWR_Cancelled : TWR_JobFailed;
}

HRESULT CThreadJob_Load1PKForSTexture::GetDescription(wchar_t* buffer, size_t length) {
    if (!buffer || length == 0) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    buffer[0] = L'\0';
    return S_OK;
}

HRESULT Load1PKToTexturesAsync(IRFile* source, const S1PKInfo* info, uint32_t level, CSTexture** textures,
                               bool recreate, uint32_t* jobId) {
    if (!source || !info || !textures || !jobId) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    CThreadJob_Load1PKForSTexture* job = new (std::nothrow) CThreadJob_Load1PKForSTexture();
    if (!job) {
        REPORT_ERR();
        return E_OUTOFMEMORY;
    }
    // Runs on the calling thread, so bad arguments and an unusable source are returned at once and
    // no job is posted.
    HRESULT hr = job->Prepare(source, info, level, textures, recreate, kFormatDefault);
    if (FAILED(hr)) {
        delete job;
        return ReportHResult(SRC_LOC, hr);
    }
    // Once posted, the job is no longer deleted here; if posting fails it still belongs to this
    // function, which deletes it below.
    const int32_t code = g_ThreadWorker.PostJob(jobId, job, 100);
    if (code != TWR_Success) {
        hr = ThreadWorkerResultToHr(static_cast<uint32_t>(code));
        ReportHResult(SRC_LOC, hr);
        delete job;
        return hr;
    }
    return S_OK;
}

HRESULT Load1PKToTexturesAsyncTop(IRFile* source, const S1PKInfo* info, CSTexture** textures, bool recreate,
                                  uint32_t* jobId) {
    return Load1PKToTexturesAsync(source, info, 0, textures, recreate, jobId);
}
