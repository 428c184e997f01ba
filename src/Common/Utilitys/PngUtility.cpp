// Picture loads into system-memory surfaces and textures, and the picture-set jobs.
#include "Common/Utilitys/PngUtility.h"

// Only the safe string functions are wanted here, but sources compiled in the same batch
// may use the C ones: keep strsafe.h from renaming them.
#define STRSAFE_NO_DEPRECATE
#include <strsafe.h>

#include <cstring>
#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/WagUtilityTargets.h"
#include "Common/main.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/user/wag/JpegLoader.h"
#include "Lib/user/wag/PixelBuffer.h"
#include "Lib/user/wag/PngLoader.h"

// --- read window ---

namespace {

// Bytes the window still holds; everything up to the file's end when it has no length.
uint32_t WindowAvailable(const SPictureReadWindow* window, uint32_t wanted) {
    // Nothing is cut here without a length; ReadFile itself then stops at the file's end.
    if (window->Length == 0) return wanted;
    // The comparison comes first because both values are unsigned: past the end the subtraction
    // would wrap to a huge count. With Length 100, Position 96 and 8 wanted, 4 are allowed.
    const uint64_t left = window->Position < window->Length ? window->Length - window->Position : 0;
    return left < wanted ? static_cast<uint32_t>(left) : wanted;
}

}  // namespace

// Strict form: fewer bytes than asked for is an error, whether the window ended, the file ended or
// ReadFile failed. *count still receives what arrived, so with 4 of 8 bytes left it becomes 4 and
// the result is WAG_E_READ.
int PictureWindowReadExact(void* buffer, uint32_t* count, uint32_t, void* user) {
    SPictureReadWindow* window = static_cast<SPictureReadWindow*>(user);
    const uint32_t wanted = *count;
    const uint32_t allowed = WindowAvailable(window, wanted);
    DWORD read = 0;
    // A failed read counts as zero bytes and so falls into the length check below. With nothing
    // allowed, ReadFile is not called.
    if (allowed > 0 && !ReadFile(window->File, buffer, allowed, &read, nullptr)) read = 0;
    window->Position += read;
    *count = read;
    if (read != wanted) {
        REPORT_ERR();
        return WAG_E_READ;
    }
    return WAG_OK;
}

// Lenient form: a short or zero count is returned with WAG_OK, and the decoder has to look at
// *count to notice the end. Only a failing ReadFile is an error, and it leaves Position as it was.
int PictureWindowReadUpTo(void* buffer, uint32_t* count, uint32_t, void* user) {
    SPictureReadWindow* window = static_cast<SPictureReadWindow*>(user);
    const uint32_t allowed = WindowAvailable(window, *count);
    DWORD read = 0;
    if (allowed > 0 && !ReadFile(window->File, buffer, allowed, &read, nullptr)) {
        REPORT_ERR();
        *count = 0;
        return WAG_E_READ;
    }
    window->Position += read;
    *count = read;
    return WAG_OK;
}

// Goes back to the window's Start, not to the beginning of the file, so a picture inside a larger
// file is read again from its own first byte.
int PictureWindowRewind(void* user) {
    SPictureReadWindow* window = static_cast<SPictureReadWindow*>(user);
    if (FAILED(SetFilePosition64(window->File, &window->Start, FILE_BEGIN))) {
        REPORT_ERR();
        return WAG_E_SEEK;
    }
    // Reset only after the seek worked, because WindowAvailable derives the remaining bytes from
    // Position and must agree with the handle.
    window->Position = 0;
    return WAG_OK;
}

// The volatile read fetches the byte again on each call, since another thread may set it while a
// decode is running. A null flag means that the load cannot be cancelled.
int AnswerCancelFlag(void* flag) { return flag && *static_cast<volatile uint8_t*>(flag) != 0 ? 1 : 0; }

// --- cores ---

namespace {

D3DFORMAT Selected(const D3DFORMAT* format) { return format ? *format : kFormatDefault; }

// The HRESULT of a decode: a cancel is the program's one cancel result, 0x800704C7, so that
// callers (and the set jobs) tell it from a failure.
HRESULT DecodeResultToHr(int code) { return code == WAG_E_CANCELLED ? E_VM_CANCELLED : WagErrorToHResult(code); }

// Reports a failed decode: a cancel stays out of the log file.
HRESULT ReportDecodeResult(const SSourceLocation& loc, int code) {
    // Only the reporting depends on the kind of failure; both branches return the mapped code, so
    // a caller can use this result directly.
    if (code == WAG_E_CANCELLED) LogReport(loc, REPORT_ERROR | REPORT_NO_LOG, L"cancel");
    else LogReport(loc, REPORT_ERROR, L"error");
    return DecodeResultToHr(code);
}

// The counterpart of ReportDecodeResult for callers that already hold an HRESULT instead of a
// decoder code.
void ReportLoadFailure(const SSourceLocation& loc, HRESULT hr) {
    if (hr == E_VM_CANCELLED) LogReport(loc, REPORT_ERROR | REPORT_NO_LOG, L"cancel");
    else ReportHResult(loc, hr);
}

// Reads the picture's header through a window from the handle's current position.
template <class TDecoder>
HRESULT ReadPictureHeader(TDecoder* decoder, HANDLE file, uint64_t length, WagReadFn read,
                          SPictureReadWindow* window) {
    // The current position becomes the window's Start, so the handle must stand on the picture's
    // first byte before a load is called.
    int64_t start = 0;
    HRESULT hr = GetFilePosition64(file, &start);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    if (length == 0) {
        // Read up to the file's end: with nothing there, the picture is empty (the same result
        // whatever the decoder and target).
        int64_t end = 0;
        hr = GetFileSize64(file, &end);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        // In a file of 500 bytes, a handle standing at 500 or beyond has nothing to read.
        if (end <= start) {
            REPORT_ERR();
            return WagErrorToHResult(WAG_E_NO_DATA);
        }
    }
    *window = {file, start, length, 0};
    // The decoder gets the window's address as its user data and reads through it again in Decode.
    // The window therefore belongs to the calling core and has to live until Decode returns.
    int code = decoder->SetCallbacks(read, PictureWindowRewind, 0, 0, window);
    if (code == WAG_OK) code = decoder->ReadHeader();
    if (code != WAG_OK) {
        REPORT_ERR();
        return WagErrorToHResult(code);
    }
    return S_OK;
}

// The description of a locked buffer of a device format.
HRESULT DescribeBuffer(D3DFORMAT format, SPixelBufferDesc* desc) {
    // Pixels and pitch are left empty here because they are known only once the target is locked;
    // the cores fill them in just before Decode.
    SPixelFormatInfo info;
    if (!GetPixelFormatInfo(format, &info)) return E_FAIL;
    InitPixelBufferDesc(desc, nullptr, 0, PIXEL_KIND_DIRECT, info.BytesPerPixel, info.RedMask, info.GreenMask,
                        info.BlueMask, info.AlphaMask);
    return S_OK;
}

// Reads the header first, because the picture's size decides whether the texture is kept, created
// anew or refused; only then is it locked and filled. With recreate, a failed lock or decode
// releases the texture, so the caller must not expect its former content back.
template <class TDecoder>
HRESULT DecodeToTexture(CSTexture* texture, SPictureSize* size, HANDLE file, uint64_t length,
                        const D3DFORMAT* format, bool recreate, WagCancelFn cancel, void* cancelData,
                        TDecoder* decoder, WagReadFn read) {
    if (!texture || file == nullptr || file == INVALID_HANDLE_VALUE) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // Declared at function level so that it outlives both the header read and Decode; it stays
    // idle when the caller brings a decoder.
    TDecoder own;
    if (!decoder) decoder = &own;
    SPictureReadWindow window;
    HRESULT hr = ReadPictureHeader(decoder, file, length, read, &window);
    if (FAILED(hr)) return hr;
    const uint32_t width = decoder->GetWidth();
    const uint32_t height = decoder->GetHeight();

    if (recreate) {
        CGraphics* graphics = &g_Graphics;
        // Textures here are square, so one edge has to serve both the width and the height.
        const uint32_t edge = RoundUpToPowerOfTwo(width, height);
        // The texture at hand is compared with the resolved format, as the default marker does not
        // name a concrete one.
        const D3DFORMAT wanted = graphics->ResolveTextureFormat(Selected(format));
        // Width and height come from the file, so the byte size is checked before a texture is
        // requested. On this exit the existing texture is still untouched.
        if (!WagTargets::TargetBytesFit(edge, edge, wanted)) {
            REPORT_ERR();
            return E_OUTOFMEMORY;
        }
        // A texture that already has the right edge and format is reused, which spares creating
        // one for each load into the same target.
        if (!texture->GetTexture() || texture->GetEdge() != edge || texture->GetFormat() != wanted) {
            hr = texture->Create(graphics, edge, Selected(format));
            if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        }
    } else if (texture->GetEdge() < width || texture->GetEdge() < height) {
        // One side too long is enough: a 600x100 picture does not fit an edge of 512. A smaller
        // picture is accepted, and the caller learns its real extent through size.
        REPORT_ERR();
        return E_PICTURE_DOES_NOT_FIT;
    }

    // Taken from the texture itself rather than from the requested format, since without recreate
    // the caller's format is not applied. If the layout is unknown, the texture is released
    // whatever recreate says.
    SPixelBufferDesc desc;
    if (FAILED(DescribeBuffer(texture->GetFormat(), &desc))) {
        texture->Release();
        REPORT_ERR();
        return E_FAIL;
    }
    // This is the picture's size, not the texture's edge. It is written before decoding, so it is
    // set even when the decode then fails or is cancelled; the earlier exits leave it alone.
    if (size) *size = {width, height};

    void* bits = nullptr;
    int pitch = 0;
    hr = texture->Lock(0, nullptr, 0, &bits, &pitch);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
    } else {
        // Address and pitch hold only while the lock does, so they are entered after Lock and not
        // used after Unlock.
        desc.Pixels = static_cast<uint8_t*>(bits);
        desc.Pitch = pitch;
        // Failure and cancel do not return from here: the texture must be unlocked first, and only
        // then may the block below release it.
        const int code = decoder->Decode(&desc, 1, cancel, cancelData);
        hr = code == WAG_OK ? S_OK : ReportDecodeResult(SRC_LOC, code);
        texture->Unlock(0);
    }
    if (recreate && FAILED(hr)) {
        // A target made for this picture is not left half filled.
        texture->Release();
        ReportLoadFailure(SRC_LOC, hr);
    }
    return hr;
}

// Follows the same steps as DecodeToTexture, but the target takes the picture's exact width and
// height instead of a square edge, and the default format is resolved by the rule for surfaces.
template <class TDecoder>
HRESULT DecodeToSurface(CSSurface* surface, SPictureSize* size, HANDLE file, uint64_t length,
                        const D3DFORMAT* format, bool recreate, WagCancelFn cancel, void* cancelData,
                        TDecoder* decoder, WagReadFn read) {
    if (!surface || file == nullptr || file == INVALID_HANDLE_VALUE) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    TDecoder own;
    if (!decoder) decoder = &own;
    SPictureReadWindow window;
    HRESULT hr = ReadPictureHeader(decoder, file, length, read, &window);
    if (FAILED(hr)) return hr;
    const uint32_t width = decoder->GetWidth();
    const uint32_t height = decoder->GetHeight();

    if (recreate) {
        CGraphics* graphics = &g_Graphics;
        const D3DFORMAT wanted = graphics->ResolveSurfaceFormat(Selected(format));
        if (!WagTargets::TargetBytesFit(width, height, wanted)) {
            REPORT_ERR();
            return E_OUTOFMEMORY;
        }
        // Only an exact match is reused. A 640x480 picture loaded into an 800x600 surface creates
        // a new one, so that the surface's size always equals the picture's after a successful
        // load with recreate.
        if (!surface->GetSurface() || surface->GetWidth() != width || surface->GetHeight() != height ||
            surface->GetFormat() != wanted) {
            hr = surface->Create(graphics, width, height, Selected(format));
            if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        }
    } else if (surface->GetWidth() < width || surface->GetHeight() < height) {
        // Without recreate the surface may be larger than the picture, but neither side may be
        // smaller.
        REPORT_ERR();
        return E_PICTURE_DOES_NOT_FIT;
    }

    SPixelBufferDesc desc;
    if (FAILED(DescribeBuffer(surface->GetFormat(), &desc))) {
        surface->Release();
        REPORT_ERR();
        return E_FAIL;
    }
    if (size) *size = {width, height};

    void* bits = nullptr;
    int pitch = 0;
    hr = surface->Lock(nullptr, 0, &bits, &pitch);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
    } else {
        desc.Pixels = static_cast<uint8_t*>(bits);
        desc.Pitch = pitch;
        const int code = decoder->Decode(&desc, 1, cancel, cancelData);
        // The mapping turns a cancelled decode into E_VM_CANCELLED, which ReportLoadFailure below
        // recognises and keeps out of the log file.
        if (code != WAG_OK) {
            REPORT_ERR();
            hr = DecodeResultToHr(code);
        }
        surface->Unlock();
    }
    // A surface the caller supplied to be filled as it is (recreate false) is not released here
    // and stays with the caller after a failure.
    if (recreate && FAILED(hr)) {
        surface->Release();
        ReportLoadFailure(SRC_LOC, hr);
    }
    return hr;
}

}  // namespace

// The PNG cores pair the decoder with the strict reader, so data that ends too early fails in the
// read itself.
HRESULT DecodePngToSurface(CSSurface* surface, SPictureSize* size, HANDLE file, uint64_t length,
                           const D3DFORMAT* format, bool recreate, WagCancelFn cancel, void* cancelData,
                           CPngLoader* decoder) {
    return DecodeToSurface(surface, size, file, length, format, recreate, cancel, cancelData, decoder,
                           PictureWindowReadExact);
}

HRESULT DecodePngToTexture(CSTexture* texture, SPictureSize* size, HANDLE file, uint64_t length,
                           const D3DFORMAT* format, bool recreate, WagCancelFn cancel, void* cancelData,
                           CPngLoader* decoder) {
    return DecodeToTexture(texture, size, file, length, format, recreate, cancel, cancelData, decoder,
                           PictureWindowReadExact);
}

// This form has no length parameter and passes 0, so the window runs to the end of the file. The
// JPEG cores use the lenient reader, which hands over a shorter last block without an error.
HRESULT DecodeJpegToSurface(CSSurface* surface, SPictureSize* size, HANDLE file, const D3DFORMAT* format,
                            bool recreate, WagCancelFn cancel, void* cancelData, CJpegLoader* decoder) {
    return DecodeToSurface(surface, size, file, 0, format, recreate, cancel, cancelData, decoder,
                           PictureWindowReadUpTo);
}

HRESULT DecodeJpegToTexture(CSTexture* texture, SPictureSize* size, HANDLE file, uint64_t length,
                            const D3DFORMAT* format, bool recreate, WagCancelFn cancel, void* cancelData,
                            CJpegLoader* decoder) {
    return DecodeToTexture(texture, size, file, length, format, recreate, cancel, cancelData, decoder,
                           PictureWindowReadUpTo);
}

// --- handle forms ---

HRESULT LoadPngToSurface(CSSurface* surface, SPictureSize* size, HANDLE file, uint64_t length, const wchar_t*,
                         const D3DFORMAT* format, bool recreate, WagCancelFn cancel, void* cancelData) {
    // The null decoder makes the core use its own, so nothing is kept from one load to the next.
    const HRESULT hr = DecodePngToSurface(surface, size, file, length, format, recreate, cancel, cancelData, nullptr);
    if (FAILED(hr)) REPORT_ERR();
    return hr;
}

// The parameter list must match the job class's LoadFn, because CThreadJob_LoadPngSetForSTexture
// passes this function as its loader. That is why a name is accepted although it is not used here.
HRESULT LoadPngToTexture(CSTexture* texture, SPictureSize* size, HANDLE file, uint64_t length, const wchar_t*,
                         const D3DFORMAT* format, bool recreate, WagCancelFn cancel, void* cancelData) {
    const HRESULT hr = DecodePngToTexture(texture, size, file, length, format, recreate, cancel, cancelData, nullptr);
    if (FAILED(hr)) ReportLoadFailure(SRC_LOC, hr);
    return hr;
}

// Takes an unused value in place of a length and has no name parameter, so it does not fit the
// call made in LoadFromDataFile; LoadJpegFileToSurface opens its file itself for that reason.
HRESULT LoadJpegToSurface(CSSurface* surface, SPictureSize* size, HANDLE file, uintptr_t, const D3DFORMAT* format,
                          bool recreate, WagCancelFn cancel, void* cancelData) {
    const HRESULT hr = DecodeJpegToSurface(surface, size, file, format, recreate, cancel, cancelData, nullptr);
    if (FAILED(hr)) REPORT_ERR();
    return hr;
}

// Serves as the loader of CThreadJob_LoadJpegSetForSTexture, so its signature is tied to LoadFn as
// well.
HRESULT LoadJpegToTexture(CSTexture* texture, SPictureSize* size, HANDLE file, uint64_t length, const wchar_t*,
                          const D3DFORMAT* format, bool recreate, WagCancelFn cancel, void* cancelData) {
    const HRESULT hr =
        DecodeJpegToTexture(texture, size, file, length, format, recreate, cancel, cancelData, nullptr);
    if (FAILED(hr)) ReportLoadFailure(SRC_LOC, hr);
    return hr;
}

// --- file forms ---

namespace {

// On success the handle belongs to the caller, who must close it. On failure no handle is left
// open, so callers return at once without cleaning up.
HRESULT OpenDataFile(const wchar_t* name, HANDLE* file, uint64_t* size) {
    wchar_t path[PICTURE_NAME_CHARS + 1];
    // The whole path has to fit into the buffer, not just the name, so a name near the limit can
    // still be refused.
    HRESULT hr = BuildDataFilePath(path, PICTURE_NAME_CHARS + 1, name);
    if (FAILED(hr)) return hr;
    *file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The last error is fetched directly after CreateFileW, before another call can replace it.
    if (*file == INVALID_HANDLE_VALUE) return ReportHResult(SRC_LOC, HResultFromLastError());
    if (size) {
        int64_t bytes = 0;
        hr = GetFileSize64(*file, &bytes);
        if (FAILED(hr)) {
            REPORT_ERR();
            // Callers do not close anything after a failure, so the handle would leak if it were
            // not closed here.
            CloseHandle(*file);
            *file = INVALID_HANDLE_VALUE;
            return hr;
        }
        *size = bytes > 0 ? static_cast<uint64_t>(bytes) : 0;  // 0 (empty): read to the end
    }
    return S_OK;
}

// Shared by the file forms whose loader takes both a length and a name; the template lets one body
// serve surfaces and textures.
template <class TTarget, class TLoad>
HRESULT LoadFromDataFile(TTarget* target, SPictureSize* size, const wchar_t* fileName, const D3DFORMAT* format,
                         bool recreate, WagCancelFn cancel, void* cancelData, TLoad load) {
    HANDLE file = INVALID_HANDLE_VALUE;
    uint64_t length = 0;
    // The fresh handle stands at 0 and length covers the whole file. An empty file gives length 0,
    // and ReadPictureHeader then finds its end (0) not beyond its start (0) and answers
    // WAG_E_NO_DATA.
    HRESULT hr = OpenDataFile(fileName, &file, &length);
    if (FAILED(hr)) return hr;
    hr = load(target, size, file, length, fileName, format, recreate, cancel, cancelData);
    if (FAILED(hr)) ReportLoadFailure(SRC_LOC, hr);
    // Reached after success, failure and cancel alike, since this function owns the handle.
    CloseHandle(file);
    return hr;
}

}  // namespace

HRESULT LoadPngFileToSurface(CSSurface* surface, SPictureSize* size, const wchar_t* fileName, const D3DFORMAT* format,
                             bool recreate, WagCancelFn cancel, void* cancelData) {
    return LoadFromDataFile(surface, size, fileName, format, recreate, cancel, cancelData, LoadPngToSurface);
}

HRESULT LoadPngFileToTexture(CSTexture* texture, SPictureSize* size, const wchar_t* fileName, const D3DFORMAT* format,
                             bool recreate, WagCancelFn cancel, void* cancelData) {
    return LoadFromDataFile(texture, size, fileName, format, recreate, cancel, cancelData, LoadPngToTexture);
}

HRESULT LoadJpegFileToTexture(CSTexture* texture, SPictureSize* size, const wchar_t* fileName,
                              const D3DFORMAT* format, bool recreate, WagCancelFn cancel, void* cancelData) {
    return LoadFromDataFile(texture, size, fileName, format, recreate, cancel, cancelData, LoadJpegToTexture);
}

HRESULT LoadJpegFileToSurface(CSSurface* surface, SPictureSize* size, const wchar_t* fileName,
                              const D3DFORMAT* format, bool recreate, WagCancelFn cancel, void* cancelData) {
    HANDLE file = INVALID_HANDLE_VALUE;
    // No size is requested because the JPEG surface core cannot take one.
    HRESULT hr = OpenDataFile(fileName, &file, nullptr);
    if (FAILED(hr)) return hr;
    hr = DecodeJpegToSurface(surface, size, file, format, recreate, cancel, cancelData, nullptr);
    if (FAILED(hr)) ReportLoadFailure(SRC_LOC, hr);
    CloseHandle(file);
    return hr;
}

// --- picture-set jobs ---

namespace {

// Both texts expect the result code first and the name second. This one is for an entry that could
// not be opened, the next for one that opened but could not be sized, positioned or loaded.
const wchar_t kNotPresent[] = L"hr=0x%08x : ファイル \"%ls\" が存在していません。";
const wchar_t kLoadFailed[] = L"hr=0x%08x : ファイル \"%ls\" のロードに失敗。";

}  // namespace

// The Add methods all end here, and the name pointers they leave null decide which kind of entry
// LoadEntry later sees. Names are copied, but the texture, the size record and the file handle are
// kept as given and must stay valid until the job has run.
HRESULT CThreadJob_LoadPictureSetForSTexture::Append(const wchar_t* archiveName, const wchar_t* contentName,
                                                     HANDLE file, uint64_t length, int32_t number,
                                                     CSTexture* texture, SPictureSize* size, bool recreate) {
    SPictureSetEntry entry;
    // Clearing the entry leaves both names empty, and an empty name is what LoadEntry tests to
    // tell the kinds apart.
    std::memset(&entry, 0, sizeof(entry));
    entry.File = file;
    entry.Length = length;
    entry.ContentNumber = number;
    entry.Texture = texture;
    entry.Size = size;
    entry.Recreate = recreate ? 1 : 0;
    entry.Format = nullptr;
    if (archiveName) {
        // A name of more than 260 characters is refused as a whole, and the entry is not added; a
        // shortened name could denote another file.
        HRESULT hr = StringCchCopyW(entry.ArchiveName, PICTURE_NAME_CHARS + 1, archiveName);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, STRSAFE_E_INSUFFICIENT_BUFFER);
    }
    if (contentName) {
        HRESULT hr = StringCchCopyW(entry.ContentName, PICTURE_NAME_CHARS + 1, contentName);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, STRSAFE_E_INSUFFICIENT_BUFFER);
    }
    try {
        // Growing the list may throw when memory runs out. The exception is turned into E_FAIL
        // here, so the Add methods report failure by their result.
        m_entries.push_back(entry);
    } catch (const std::exception& e) {
        wchar_t text[128] = {};
        // Writing at most 127 characters into the zeroed 128 keeps the text terminated even if the
        // message is cut.
        MultiByteToWideChar(CP_ACP, 0, e.what(), -1, text, 127);
        LogReport(SRC_LOC, REPORT_ERROR, L"%ls", text);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CThreadJob_LoadPictureSetForSTexture::AddContent(const wchar_t* archiveName, const wchar_t* contentName,
                                                         CSTexture* texture, SPictureSize* size, bool recreate,
                                                         uintptr_t) {
    // Empty names are refused along with null ones, because an empty content name would turn the
    // entry into one loaded by number, with the number -1.
    if (!archiveName || !*archiveName || !contentName || !*contentName || !texture) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    return Append(archiveName, contentName, INVALID_HANDLE_VALUE, 0, -1, texture, size, recreate);
}

HRESULT CThreadJob_LoadPictureSetForSTexture::AddFile(const wchar_t* fileName, CSTexture* texture,
                                                      SPictureSize* size, bool recreate, uintptr_t) {
    if (!fileName || !*fileName || !texture) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // The file name travels in the content slot; the missing archive name marks it as a loose
    // file.
    return Append(nullptr, fileName, INVALID_HANDLE_VALUE, 0, -1, texture, size, recreate);
}

// The job neither opens nor closes this handle. It reads from wherever the handle stands when the
// entry's turn comes, so the caller must not move or close it before then.
HRESULT CThreadJob_LoadPictureSetForSTexture::AddFileHandle(HANDLE file, uint64_t length, CSTexture* texture,
                                                            SPictureSize* size, bool recreate, uintptr_t) {
    if (file == INVALID_HANDLE_VALUE || !texture) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    return Append(nullptr, nullptr, file, length, -1, texture, size, recreate);
}

HRESULT CThreadJob_LoadPictureSetForSTexture::AddContentByIndex(const wchar_t* archiveName, int32_t contentNumber,
                                                                CSTexture* texture, SPictureSize* size,
                                                                bool recreate, uintptr_t) {
    // Negative numbers are refused because LoadEntry casts the number to unsigned, which would
    // make -1 the highest index.
    if (!archiveName || !*archiveName || contentNumber < 0 || !texture) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    return Append(archiveName, nullptr, INVALID_HANDLE_VALUE, 0, contentNumber, texture, size, recreate);
}

// Loads one entry. Returns E_VM_CANCELLED for a cancel (which ends the set); any other
// failure sets *failed and is reported here.
HRESULT CThreadJob_LoadPictureSetForSTexture::LoadEntry(const SPictureSetEntry& entry, bool* failed) {
    const bool recreate = entry.Recreate != 0;
    // The cast drops volatile only to fit the void pointer; AnswerCancelFlag puts it back. Handing
    // over the address rather than the value lets RequestCancel stop a picture in the middle of
    // its decode.
    void* cancelData = const_cast<uint8_t*>(&m_cancel);
    HRESULT hr;
    // An entry without names needs no opening or positioning: its handle and length go to the
    // loader as they were added.
    if (entry.ArchiveName[0] == 0 && entry.ContentName[0] == 0) {
        hr = m_load(entry.Texture, entry.Size, entry.File, entry.Length, L"", entry.Format, recreate,
                    AnswerCancelFlag, cancelData);
        if (hr == E_VM_CANCELLED) return hr;
        // Run compares the returned value with the cancel code only, so *failed is what carries an
        // ordinary failure to it.
        if (FAILED(hr)) {
            ReportHResult(SRC_LOC, hr);
            *failed = true;
        }
        return hr;
    }

    // Both readers are declared out here because source points to one of them and its handle must
    // remain usable until m_load returns.
    CArchiveReader reader;
    CRWFile loose;
    IRFile* source = nullptr;
    const wchar_t* shownName = entry.ContentName;
    wchar_t path[PICTURE_NAME_CHARS + 1] = {};
    if (entry.ArchiveName[0] != 0) {
        hr = entry.ContentName[0] != 0
                 ? OpenContent(&reader, entry.ArchiveName, entry.ContentName, nullptr)
                 : OpenContentByIndex(&reader, entry.ArchiveName, static_cast<uint32_t>(entry.ContentNumber), nullptr);
        source = &reader;
    } else {
        hr = BuildDataFilePath(path, PICTURE_NAME_CHARS + 1, entry.ContentName);
        if (SUCCEEDED(hr)) hr = loose.Open(path, true, false, false);
        // If building the path failed and left it empty, the message falls back to the name that
        // was added.
        shownName = path[0] ? path : entry.ContentName;
        source = &loose;
    }
    if (FAILED(hr)) {
        LogReport(SRC_LOC, REPORT_ERROR, kNotPresent, static_cast<unsigned>(hr), shownName);
        *failed = true;
        return hr;
    }
    uint32_t size = 0;
    hr = source->GetSize(&size);
    // The loader takes the handle's current position as the picture's start, so the source is put
    // at its beginning before GetHandle is used.
    if (SUCCEEDED(hr)) hr = source->Seek(0, FILE_BEGIN);
    if (FAILED(hr)) {
        LogReport(SRC_LOC, REPORT_ERROR, kLoadFailed, static_cast<unsigned>(hr), shownName);
        *failed = true;
        return hr;
    }
    // An empty source is caught here because a length of 0 tells the loader to read up to the
    // file's end, which could run on beyond an empty content.
    hr = size == 0 ? WagErrorToHResult(WAG_E_NO_DATA)
                   : m_load(entry.Texture, entry.Size, source->GetHandle(), size, shownName, entry.Format, recreate,
                            AnswerCancelFlag, cancelData);
    if (hr == E_VM_CANCELLED) return hr;
    if (FAILED(hr)) {
        LogReport(SRC_LOC, REPORT_ERROR, kLoadFailed, static_cast<unsigned>(hr), shownName);
        *failed = true;
    }
    return hr;
}

// Works through the list in order and does not stop at a bad picture: if the second of three is
// damaged, the first and third are still loaded and the result is TWR_JobFailed. A cancel ends the
// loop, keeps the textures finished so far and takes precedence over earlier failures.
int32_t CThreadJob_LoadPictureSetForSTexture::Run(IThreadJobHandlerInterface* handler) {
    bool failed = false;
    HRESULT hr = S_OK;
    for (const SPictureSetEntry& entry : m_entries) {
        // Checked before each entry so that a cancel does not cost another file being opened;
        // during a decode, the same byte is polled through AnswerCancelFlag.
        if (m_cancel) {
            hr = E_VM_CANCELLED;
            break;
        }
        if (LoadEntry(entry, &failed) == E_VM_CANCELLED) {
            hr = E_VM_CANCELLED;
            break;
        }
    }
    // Different failures are merged into one result, because LoadEntry has already reported each
    // with its own code.
    if (hr != E_VM_CANCELLED && failed) {
        REPORT_ERR();
        hr = E_DATA_DAMAGED;
    }
    // An empty list also ends here as a success.
    if (SUCCEEDED(hr)) return TWR_Success;
    if (hr == E_VM_CANCELLED) {
        // A cancel is told by the return value alone; the handler's result value is not set.
        LogReport(SRC_LOC, REPORT_ERROR | REPORT_NO_LOG, L"cancel");
        return TWR_Cancelled;
    }
    if (handler) handler->SetResultValue(hr);
    ReportHResult(SRC_LOC, hr);
    return TWR_JobFailed;
}

HRESULT CThreadJob_LoadPictureSetForSTexture::GetDescription(wchar_t* buffer, size_t length) {
    if (!buffer || length == 0) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // Gives a text such as "count=3". A buffer too small for it makes the call fail, and that
    // result is passed on.
    const HRESULT hr = StringCchPrintfW(buffer, length, L"count=%u", GetCount());
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}
