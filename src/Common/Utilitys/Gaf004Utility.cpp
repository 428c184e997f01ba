/*
 * Connects the picture-container loader, the PNG classes and drawing surfaces to files and
 * handles. A container is opened with one key, given by the caller or made from the file name;
 * then its owner text is checked and a second key made from that text goes to the loader, before
 * mosaic areas or alpha pixels are read. Saving clips the rectangle, describes the pixel format,
 * locks the surface and converts each pixel to red, green and blue. The path variants for PNG and
 * BMP open the file, run the handle variant and close it. No state is kept between calls.
 */
#include "Common/Utilitys/Gaf004Utility.h"

#include <cstring>
#include <new>
#include <vector>

#include "Common/DirectGraphics/AlphaSurface.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Surface.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/blend/PixelBlend.h"
#include "Lib/user/wag/PngLoader.h"
#include "Lib/user/wag/PngWriter.h"

namespace {


// Clips a rectangle to a surface of width x height; false when nothing is left.
bool ClipToSurface(const RECT* rect, UINT width, UINT height, RECT* out) {
    // A null rectangle stands for the whole surface.
    RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    // On a 100 x 200 surface, {-10, 5, 50, 300} becomes {0, 5, 50, 200}.
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > static_cast<LONG>(width)) r.right = static_cast<LONG>(width);
    if (r.bottom > static_cast<LONG>(height)) r.bottom = static_cast<LONG>(height);
    *out = r;
    // Also catches a reversed rectangle and one wholly outside: left 120 with right cut to 100
    // leaves nothing. The output is written even then.
    return r.left < r.right && r.top < r.bottom;
}

// DescribeSurface fills in the format part; the caller adds Bits and Pitch after locking the
// surface and must not use them once it is unlocked. Index 0 of the arrays is red, 1 green and 2
// blue.
struct SSurfacePixels {
    const uint8_t* Bits;
    int32_t Pitch;
    uint32_t BytesPerPixel;
    uint32_t Masks[3];
    uint8_t Lowest[3];
    uint8_t Reduce[3];
};

// Joins the bytes lowest first, so 0x34 0x12 gives 0x1234, and pixels of 1 to 4 bytes share one
// path. A larger count would shift past the 32-bit result.
uint32_t LoadLe(const uint8_t* p, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

// Widens each channel to a byte by shifting it down to bit 0 and then up. With red mask 0xF800,
// Lowest 11 and Reduce 3, the pixel 0xF800 gives 31 and then 248: the vacated low bits stay 0, so
// a full 5-bit channel ends below 255.
void ChannelsOf(const SSurfacePixels& s, const uint8_t* p, uint8_t rgb[3]) {
    const uint32_t v = LoadLe(p, s.BytesPerPixel);
    for (int k = 0; k < 3; ++k) rgb[k] = static_cast<uint8_t>(((v & s.Masks[k]) >> s.Lowest[k]) << s.Reduce[k]);
}

// Pixel source for the PNG writer. X and Y count from the corner of the requested rectangle, while
// Bits is the origin of the whole surface, so Left and Top are added here. The offsets are widened
// to pointer size before multiplying, which keeps large surfaces from overflowing 32 bits.
void SurfacePixel(SWagPixelRequest* request, void* user) {
    const SSurfacePixels* s = static_cast<const SSurfacePixels*>(user);
    const uint8_t* p = s->Bits + static_cast<intptr_t>(request->Top + static_cast<int32_t>(request->Y)) * s->Pitch +
                       static_cast<intptr_t>(request->Left + static_cast<int32_t>(request->X)) * s->BytesPerPixel;
    ChannelsOf(*s, p, request->Bytes);
    // Surfaces are saved fully opaque; any alpha bits in the pixel are ignored.
    request->Bytes[3] = 255;
}

// Output callback for the PNG writer; user is the file handle itself, not a pointer to it. A write
// that succeeds but stores fewer bytes than asked counts as a failure.
int WriteToHandle(const void* bytes, uint32_t length, uint32_t, void* user) {
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(user), bytes, length, &written, nullptr) || written != length) {
        REPORT_ERR();
        return WAG_E_WRITE;
    }
    return WAG_OK;
}

// WriteToHandle passes its bytes straight to WriteFile and buffers nothing, so there is nothing to
// flush.
int FlushNothing(void*) { return WAG_OK; }

// Describes a surface's format for reading pixels; false for an unknown format.
bool DescribeSurface(D3DFORMAT format, SSurfacePixels* s) {
    SPixelFormatInfo info;
    if (!GetPixelFormatInfo(format, &info)) return false;
    s->BytesPerPixel = info.BytesPerPixel;
    s->Masks[0] = info.RedMask;
    s->Masks[1] = info.GreenMask;
    s->Masks[2] = info.BlueMask;
    // The shifts are derived once per surface, so ChannelsOf only masks and shifts for each pixel.
    for (int k = 0; k < 3; ++k) PixelBlend::AnalyzeChannelMask(s->Masks[k], info.BytesPerPixel, &s->Reduce[k], &s->Lowest[k], nullptr);
    return true;
}

// True only when every byte was written. After a short write the call itself succeeded, so the
// last error may not describe the failure.
bool WriteAll(HANDLE file, const void* bytes, uint32_t length) {
    DWORD written = 0;
    return WriteFile(file, bytes, length, &written, nullptr) && written == length;
}

// Writes the rectangle as a 24-bit bottom-up BMP; every write is checked.
HRESULT WriteBmp24(HANDLE file, const SSurfacePixels& s, const RECT& r) {
    const uint32_t width = static_cast<uint32_t>(r.right - r.left);
    const uint32_t height = static_cast<uint32_t>(r.bottom - r.top);
    // BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and takes 16.
    const uint32_t rowSize = (3 * width + 3) & ~3u;
    const uint32_t imageSize = rowSize * height;
    uint8_t header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    WagFormat::PutU32(header + 2, 54 + imageSize);
    // The pixels follow the 14-byte file header and the 40-byte information header directly, with
    // no palette between them.
    WagFormat::PutU32(header + 10, 54);
    WagFormat::PutU32(header + 14, 40);
    WagFormat::PutU32(header + 18, width);
    // A positive height declares the rows bottom-up, which the loop below must match.
    WagFormat::PutU32(header + 22, height);
    WagFormat::PutU16(header + 26, 1);
    WagFormat::PutU16(header + 28, 24);
    WagFormat::PutU32(header + 34, imageSize);
    // Pixels per metre in both directions, about 96 per inch.
    WagFormat::PutU32(header + 38, 3780);
    WagFormat::PutU32(header + 42, 3780);
    if (!WriteAll(file, header, sizeof(header))) return ReportHResult(SRC_LOC, HResultFromLastError());
    uint8_t* row = new (std::nothrow) uint8_t[rowSize];
    if (row == nullptr) FAIL_RETURN(E_OUTOFMEMORY);
    HRESULT hr = S_OK;
    // The last row goes out first. The counter is signed, so with top at 0 it can reach -1 and end
    // the loop.
    for (LONG y = r.bottom - 1; y >= r.top; --y) {
        // Clears the padding bytes, which the pixel loop does not touch.
        std::memset(row, 0, rowSize);
        const uint8_t* p = s.Bits + static_cast<intptr_t>(y) * s.Pitch + static_cast<intptr_t>(r.left) * s.BytesPerPixel;
        for (uint32_t x = 0; x < width; ++x, p += s.BytesPerPixel) {
            uint8_t rgb[3];
            ChannelsOf(s, p, rgb);
            // BMP stores blue, green, red, the reverse of ChannelsOf.
            row[3 * x] = rgb[2];
            row[3 * x + 1] = rgb[1];
            row[3 * x + 2] = rgb[0];
        }
        if (!WriteAll(file, row, rowSize)) {
            hr = HResultFromLastError();
            // A short write may leave a success code behind; it is replaced so that the failure
            // reaches the caller.
            if (SUCCEEDED(hr)) hr = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
            ReportHResult(SRC_LOC, hr);
            break;
        }
    }
    delete[] row;
    return hr;
}

// Empties a file that already exists and shares it with nobody while it is open. On success the
// caller must close the handle.
HRESULT CreateForWriting(const wchar_t* path, HANDLE* file) {
    *file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (*file == INVALID_HANDLE_VALUE) return ReportHResult(SRC_LOC, HResultFromLastError());
    return S_OK;
}

}  // namespace

// Nothing needs setting up or tearing down, so this cannot fail.
bool InitGaf004Utility() { return true; }
void ShutdownGaf004Utility() {}

// The match is exact, including letter case; null is refused.
bool IsWagOwnerAccepted(const char* owner) {
    if (owner != nullptr && (std::strcmp(owner, kWagOwnerName) == 0 || std::strcmp(owner, kWagSharedOwnerName) == 0))
        return true;
    REPORT_ERR();
    return false;
}

// Folds the name into a 16-bit sum that sets both the length and the first two bytes, then chains
// the rest so that each byte depends on the one before. For "a" the sum is 1 * 31 + 97 * 1 = 128,
// so the length is 64 + 128 = 192. The buffer must hold 319 bytes, which WAG_KEY_MAX covers; a
// null name counts as empty.
uint32_t MakeWagKeyFromName(const char* name, uint8_t* out) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(name ? name : "");
    const uint32_t n = static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(bytes)));
    uint32_t sum = n;
    // Weighting by position makes the order of the letters count, not just which ones occur.
    for (uint32_t i = 0; i < n; ++i) sum = (sum * 31u + bytes[i] * (i + 1u)) & 0xFFFFu;
    const uint32_t length = 64 + (sum & 0xFF);
    if (out) {
        constexpr uint16_t kConstant = 0xC35A;
        out[0] = static_cast<uint8_t>(sum);
        out[1] = static_cast<uint8_t>(sum >> 8);
        out[2] = static_cast<uint8_t>(kConstant);
        out[3] = static_cast<uint8_t>(kConstant >> 8);
        // Starts from out[3], so the four bytes above must be set first. For "a", out[4] is the
        // low byte of 0xC3 * 7 + 97 + 4, which is 186. The name repeats as often as the length
        // needs, and the test on n avoids a modulus of 0.
        for (uint32_t i = 4; i + 1 < length; ++i) {
            const uint32_t b = n ? bytes[i % n] : 0x5Au;
            out[i] = static_cast<uint8_t>(out[i - 1] * 7u + b + i);
        }
        out[length - 1] = 0;
    }
    return length;
}

// Only the last path part counts, so moving a file keeps its key while renaming it changes the
// key. A '/' is looked for only when the path has no backslash.
uint32_t MakeWagKeyFromFileName(const wchar_t* path, uint8_t* out) {
    if (path == nullptr) return MakeWagKeyFromName("", out);
    const wchar_t* part = wcsrchr(path, L'\\');
    if (part == nullptr) part = wcsrchr(path, L'/');
    part = part ? part + 1 : path;
    // One element more than wcsncpy may fill, so the text stays terminated when a name is cut at
    // 260 characters.
    wchar_t lower[261] = {};
    wcsncpy(lower, part, 260);
    // Windows file names ignore letter case, so "Pic.wag" and "pic.wag" must give the same key.
    CharLowerBuffW(lower, static_cast<DWORD>(wcslen(lower)));
    char sjis[WAG_KEY_MAX + 1] = {};
    // The key is made from Shift-JIS bytes, not UTF-16; another code page would give Japanese
    // names different keys. At two bytes a character, 260 characters fit easily.
    WideCharToMultiByte(932, 0, lower, -1, sjis, WAG_KEY_MAX, nullptr, nullptr);
    sjis[WAG_KEY_MAX] = 0;
    return MakeWagKeyFromName(sjis, out);
}

// Needs an open loader and must run before content is read, as it replaces the key used for
// opening with the owner key. The caller picks the code returned for a refused owner; a loader
// error keeps its own code.
HRESULT CheckWagContainerOwner(IGaf004Loader* loader, HRESULT refusal) {
    SWagFileInfo info = {};
    info.Size = sizeof(info);
    const int code = loader->GetFileInfo(&info);
    if (code != WAG_OK) FAIL_RETURN(WagErrorToHResult(code));
    // The extra zero byte terminates the owner text even when it fills the whole header field.
    char owner[WagFormat::kFileHeaderSize + 1] = {};
    std::memcpy(owner, info.FileHeader, WagFormat::kFileHeaderSize);
    if (!IsWagOwnerAccepted(owner)) FAIL_RETURN(refusal);
    uint8_t key[WAG_KEY_MAX];
    const uint32_t length = MakeWagKeyFromName(owner, key);
    loader->SetKey(key, length);
    return S_OK;
}

HRESULT OpenWagContainer(IGaf004Loader* loader, HANDLE file, const wchar_t* fileName, const void* key,
                         uint32_t keyLength, HRESULT refusal) {
    // Declared outside the branch because key may point into it until the open call returns.
    uint8_t fileKey[WAG_KEY_MAX];
    if (key == nullptr || keyLength == 0) {
        keyLength = MakeWagKeyFromFileName(fileName, fileKey);
        key = fileKey;
    }
    const int code = loader->OpenFromHandle(file, key, keyLength);
    if (code != WAG_OK) FAIL_RETURN(WagErrorToHResult(code));
    return CheckWagContainerOwner(loader, refusal);
}

// --- mosaic areas ---

HRESULT ReadContentMosaic(IGaf004Loader* loader, uint32_t index, CUlMosaicArea* set) {
    // An absent or empty mosaic chunk clears the set and gives S_FALSE, which passes a FAILED
    // test, so callers can tell "no mosaic" from an error. Failures before the final hand-over
    // leave the set as it was.
    SWagContentInfo info = {};
    info.Size = sizeof(info);
    int code = loader->GetContentInfo(index, &info);
    if (code != WAG_OK) FAIL_RETURN(WagErrorToHResult(code));
    const uint32_t size = info.Chunks.Mosaic.Size;
    if (info.Chunks.MosaicOrdinal < 0 || size == 0) {
        set->Clear();
        return S_FALSE;
    }
    std::vector<uint8_t> block;
    try {
        block.resize(size);
    } catch (const std::bad_alloc&) {
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    if ((code = loader->ReadMosaicData(index, block.data(), size)) != WAG_OK) FAIL_RETURN(WagErrorToHResult(code));
    CMosaicArea list;
    list.ReadFromMemory(block.data(), size);  // a damaged block leaves the list empty
    // The whole list is checked before the set is touched, so one unsupported shape rejects the
    // block without leaving a partial result.
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        if (list.GetArea(i)->Type != MOSAIC_CIRCLE) {
            LogMessageBox(SRC_LOC, GetMessageBoxWindow(), MB_ICONERROR, L"Velmora",
                          L"モザイク情報にサポートしない形状が含まれています。: index=%u  size=%u\n", index, size);
            FAIL_RETURN(E_DATA_DAMAGED);
        }
    }
    if (set->SetFromMosaicArea(&list, nullptr) != 0) FAIL_RETURN(E_FAIL);
    return S_OK;
}

// A handle carries no file name, so no key can be derived here; the key is passed on as given.
// S_FALSE from ReadContentMosaic is returned unchanged.
HRESULT LoadWagMosaic(HANDLE file, uint32_t index, const void* key, uint32_t keyLength, CUlMosaicArea* set) {
    if (set == nullptr) FAIL_RETURN(E_INVALIDARG);
    CGaf004Loader loader;
    const int code = loader.OpenFromHandle(file, key, keyLength);
    if (code != WAG_OK) FAIL_RETURN(WagErrorToHResult(code));
    HRESULT hr = CheckWagContainerOwner(&loader, E_FAIL);
    if (FAILED(hr)) return hr;
    hr = ReadContentMosaic(&loader, index, set);
    if (FAILED(hr)) REPORT_HR(hr);
    loader.Close();
    return hr;
}

HRESULT LoadWagMosaicFromFile(const wchar_t* path, uint32_t index, const void* key, uint32_t keyLength,
                              CUlMosaicArea* set) {
    if (set == nullptr) FAIL_RETURN(E_INVALIDARG);
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    uint8_t fileKey[WAG_KEY_MAX];
    if (key == nullptr || keyLength == 0) {
        keyLength = MakeWagKeyFromFileName(path, fileKey);
        key = fileKey;
    }
    // S_FALSE is turned into S_OK below, so callers of the path variant see an empty set rather
    // than a separate code.
    hr = LoadWagMosaic(file.GetHandle(), index, key, keyLength, set);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// --- alpha planes ---

bool LoadWagAlphaPlane(uint8_t** plane, IGaf004Loader* loader, uint32_t index, const void*, uint32_t,
                       bool bottomUp, uint32_t* width, uint32_t* height) {
    // Closes the loader on every return, success included, so the caller cannot read another
    // content from it without reopening. The key arguments go unused because the loader is already
    // open.
    struct SCloser {
        IGaf004Loader* Loader;
        ~SCloser() { Loader->Close(); }
    } closer{loader};
    if (FAILED(CheckWagContainerOwner(loader, E_FAIL))) {
        REPORT_ERR();
        return false;
    }
    SWagContentInfo info = {};
    info.Size = sizeof(info);
    if (loader->GetContentInfo(index, &info) != WAG_OK) {
        REPORT_ERR();
        return false;
    }
    const uint32_t w = info.Image.Width, h = info.Image.Height;
    // The plane's size comes from the picture's header: it must be one the coded bytes can hold.
    if (w == 0 || h == 0 || w > 0x7FFFFFFFu / h || !WagPictureFitsData(w, h, info.Image.DataSize)) {
        REPORT_ERR();
        return false;
    }
    // One byte per pixel with no row padding; the check above keeps the product within 31 bits and
    // tests h for 0 before dividing by it.
    uint8_t* block = new (std::nothrow) uint8_t[static_cast<size_t>(w) * h];
    if (block == nullptr) {
        REPORT_ERR();
        return false;
    }
    // Bottom-up output starts at the last row and steps backwards: with w = 4 and h = 3, rows go
    // to offsets 8, 4 and 0.
    SWagTargetDesc target;
    if (bottomUp)
        InitWagTargetDesc(&target, block + static_cast<size_t>(w) * (h - 1), -static_cast<int32_t>(w), 1, 0, 0, 0,
                          0xFF);
    else
        InitWagTargetDesc(&target, block, static_cast<int32_t>(w), 1, 0, 0, 0, 0xFF);
    // The outputs are set only after a successful decode; until then the block belongs to this
    // function, afterwards to the caller.
    if (loader->DecodeImageWithAlpha(index, &target, 1, nullptr, nullptr) != WAG_OK) {
        delete[] block;
        REPORT_ERR();
        return false;
    }
    *plane = block;
    if (width) *width = w;
    if (height) *height = h;
    return true;
}

bool LoadWagAlphaPlaneFromHandle(uint8_t** plane, HANDLE file, uint32_t index, const void* key, uint32_t keyLength,
                                 bool bottomUp, uint32_t* width, uint32_t* height) {
    if (plane == nullptr) {
        REPORT_ERR();
        return false;
    }
    CGaf004Loader loader;
    if (loader.OpenFromHandle(file, key, keyLength) != WAG_OK) {
        REPORT_ERR();
        return false;
    }
    return LoadWagAlphaPlane(plane, &loader, index, key, keyLength, bottomUp, width, height);
}

bool LoadWagAlphaPlaneFromFile(uint8_t** plane, const wchar_t* path, uint32_t index, const void* key,
                               uint32_t keyLength, bool bottomUp, uint32_t* width, uint32_t* height) {
    if (plane == nullptr) {
        REPORT_ERR();
        return false;
    }
    CGaf004Loader loader;
    if (loader.OpenFromFile(path, key, keyLength) != WAG_OK) {
        REPORT_ERR();
        return false;
    }
    return LoadWagAlphaPlane(plane, &loader, index, key, keyLength, bottomUp, width, height);
}

// Matches the new[] in LoadWagAlphaPlane, so planes must be released here; null is allowed.
void FreeWagAlphaPlane(uint8_t* plane) { delete[] plane; }

// Right and bottom are exclusive, while both value limits are inclusive. The rectangle test comes
// before the read, so the rectangle must lie within the plane. Limits are cut to their low byte:
// 0x1FF acts as 255.
bool IsPlaneValueInRange(const uint8_t* plane, int32_t pitch, const RECT& rect, int32_t x, int32_t y, uint32_t low,
                         uint32_t high) {
    if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom) return false;
    const uint8_t v = plane[static_cast<intptr_t>(pitch) * y + x];
    return static_cast<uint8_t>(low) <= v && v <= static_cast<uint8_t>(high);
}

// --- plain picture files ---

HRESULT SaveSurfaceAsPng(HANDLE file, CSurface* surface, const RECT* rect) {
    // Arguments, rectangle and format are checked before the writer exists, so these early returns
    // have nothing to release.
    if (file == nullptr || file == INVALID_HANDLE_VALUE || surface == nullptr) FAIL_RETURN(E_INVALIDARG);
    RECT r;
    if (!ClipToSurface(rect, surface->GetWidth(), surface->GetHeight(), &r)) FAIL_RETURN(E_WAG_INVALID_DATA);
    SSurfacePixels s = {};
    if (!DescribeSurface(surface->GetFormat(), &s)) FAIL_RETURN(E_WAG_INVALID_DATA);
    IPngWriter* writer = nullptr;
    int code = CreatePngWriter(0x10101, &writer);
    if (code != WAG_OK) FAIL_RETURN(WagErrorToHResult(code));
    HRESULT hr = S_OK;
    if ((code = writer->SetCallbacks(WriteToHandle, FlushNothing, 0, 0, file)) != WAG_OK) {
        hr = REPORTED(WagErrorToHResult(code));
    } else {
        void* bits = nullptr;
        int pitch = 0;
        // Locks the whole surface, not just the rectangle, so that Bits is the surface origin
        // SurfacePixel expects.
        hr = surface->Lock(nullptr, 0, &bits, &pitch);
        if (FAILED(hr)) {
            REPORT_HR(hr);
        } else {
            s.Bits = static_cast<const uint8_t*>(bits);
            s.Pitch = pitch;
            const SWagRect wr = {r.left, r.top, r.right, r.bottom};
            if ((code = writer->Write(&wr, SurfacePixel, &s, 6)) != WAG_OK) hr = REPORTED(WagErrorToHResult(code));
            // Runs whether or not the write succeeded; a surface left locked could not be used for
            // drawing.
            surface->Unlock();
        }
    }
    ReleasePngWriter(writer);
    return hr;
}

HRESULT SaveSurfaceAsPngFile(const wchar_t* path, CSurface* surface, const RECT* rect) {
    HANDLE file;
    HRESULT hr = CreateForWriting(path, &file);
    if (FAILED(hr)) return hr;
    // The result is kept, not returned at once, so that the handle is closed on failure too.
    hr = SaveSurfaceAsPng(file, surface, rect);
    if (FAILED(hr)) REPORT_HR(hr);
    CloseHandle(file);
    return hr;
}

HRESULT SaveSurfaceAsBmp(HANDLE file, CSurface* surface, const RECT* rect) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE || surface == nullptr) FAIL_RETURN(E_INVALIDARG);
    RECT r;
    if (!ClipToSurface(rect, surface->GetWidth(), surface->GetHeight(), &r)) return E_WAG_INVALID_DATA;
    SSurfacePixels s = {};
    if (!DescribeSurface(surface->GetFormat(), &s)) FAIL_RETURN(E_WAG_INVALID_DATA);
    void* bits = nullptr;
    int pitch = 0;
    HRESULT hr = surface->Lock(nullptr, 0, &bits, &pitch);
    if (FAILED(hr)) return REPORT_HR(hr);
    s.Bits = static_cast<const uint8_t*>(bits);
    s.Pitch = pitch;
    // The surface stays locked during the whole file write because rows are converted straight
    // from its memory.
    hr = WriteBmp24(file, s, r);
    surface->Unlock();
    if (FAILED(hr)) REPORT_HR(hr);
    return hr;
}

HRESULT SaveSurfaceAsBmpFile(const wchar_t* path, CSurface* surface, const RECT* rect) {
    HANDLE file;
    HRESULT hr = CreateForWriting(path, &file);
    if (FAILED(hr)) return hr;
    hr = SaveSurfaceAsBmp(file, surface, rect);
    CloseHandle(file);
    return hr;
}

bool LoadPngToAlphaSurface(CAlphaSurface* surface, HANDLE file) {
    if (surface == nullptr) {
        REPORT_ERR();
        return false;
    }
    // Remembers where the picture starts, so it may lie inside a larger file. The callbacks hold a
    // pointer to this variable, which must outlive the loader's last read.
    SFileReadPosition at = {file, 0};
    if (FAILED(GetFilePosition64(file, &at.Start))) {
        REPORT_ERR();
        return false;
    }
    CPngLoader loader;
    if (loader.SetCallbacks(PngReadFileAt, PngRewindFileAt, 0, 0, &at) != WAG_OK || loader.ReadHeader() != WAG_OK) {
        REPORT_ERR();
        return false;
    }
    // The size is known only after ReadHeader, so the surface cannot be created earlier.
    if (!surface->Create(loader.GetWidth(), loader.GetHeight(), 4, false)) {
        REPORT_ERR();
        return false;
    }
    // The plane takes the picture's first channel: grey, or red.
    SPixelBufferDesc desc;
    InitPixelBufferDesc(&desc, surface->GetFirstRow(), surface->GetPitch(), PIXEL_KIND_DIRECT, 1, 0xFF, 0, 0, 0);
    if (loader.Decode(&desc, 1, nullptr, nullptr) != WAG_OK) {
        // Drops the half-decoded surface, so a failure does not leave a partial picture in it.
        surface->Release();
        REPORT_ERR();
        return false;
    }
    return true;
}

bool LoadPngFileToAlphaSurface(CAlphaSurface* surface, const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        REPORT_ERR();
        return false;
    }
    const bool ok = LoadPngToAlphaSurface(surface, file);
    CloseHandle(file);
    return ok;
}

// Reads the header without decoding pixels. The structure is filled only on success and otherwise
// stays unchanged.
bool ReadPngHeaderInfo(HANDLE file, SPngHeaderInfo* info) {
    if (info == nullptr) {
        REPORT_ERR();
        return false;
    }
    SFileReadPosition at = {file, 0};
    if (FAILED(GetFilePosition64(file, &at.Start))) {
        REPORT_ERR();
        return false;
    }
    CPngLoader loader;
    if (loader.SetCallbacks(PngReadFileAt, PngRewindFileAt, 0, 0, &at) != WAG_OK || loader.ReadHeader() != WAG_OK) {
        REPORT_ERR();
        return false;
    }
    info->Width = loader.GetWidth();
    info->Height = loader.GetHeight();
    info->BitDepth = loader.GetBitDepth();
    info->ColorType = loader.GetColorType();
    info->Interlace = loader.GetInterlaceType();
    info->Compression = loader.GetCompressionType();
    info->Filter = loader.GetFilterType();
    return true;
}

bool ReadPngFileHeaderInfo(const wchar_t* path, SPngHeaderInfo* info) {
    if (info == nullptr) {
        REPORT_ERR();
        return false;
    }
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        REPORT_ERR();
        return false;
    }
    const bool ok = ReadPngHeaderInfo(file, info);
    CloseHandle(file);
    return ok;
}

// Only the low byte counts, so 0x100 is also zero here.
bool IsZeroFlag(uint32_t flag) { return (flag & 0xFF) == 0; }
