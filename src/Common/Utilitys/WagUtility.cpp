// Picture loads: one content of a container into a surface or texture of the engine or into a
// Direct3D surface or texture, every content into a texture array, and the numbered picture files.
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
namespace {


// Decodes pictures from WAG containers into engine or Direct3D 9 textures and surfaces. A load by
// file name builds the path below the data folder, opens the file and hands its handle to the
// matching load by handle. That one opens the container with a key, reads the picture's size,
// creates the target or checks that the picture fits, then locks, decodes and unlocks. The texture
// array repeats these steps for each content of one container, and the numbered pictures first
// turn an id into a file name and an index.
template <class TTarget>
HRESULT LoadContentCore(TTarget* target, SWagPictureSize* size, HANDLE file, uint32_t index, bool create, int32_t x,
                        int32_t y, D3DFORMAT format, const void* key, uint32_t keyLength, IGaf004Loader* given) {
    // A caller's loader is used when given, otherwise the local one. Either way it is closed
    // before the return, so a caller must not expect its loader to stay open.
    CGaf004Loader local;
    IGaf004Loader* loader = given ? given : &local;
    HRESULT hr = OpenWagContainer(loader, file, nullptr, key, keyLength, E_FAIL);
    if (FAILED(hr)) {
        loader->Close();
        return hr;
    }
    bool created = false;
    // Every exit after the open goes through here. The target is released only when this call
    // created it; on failure an existing target keeps its object, though a failed decode may
    // already have changed its pixels.
    auto finish = [&](HRESULT result) {
        loader->Close();
        if (FAILED(result) && created) STargetOps::Release(target);
        return result;
    };
    SWagContentInfo info = {};
    info.Size = sizeof(info);
    int code = loader->GetContentInfo(index, &info);
    if (code != WAG_OK) return finish(REPORTED(WagErrorToHResult(code)));
    const uint32_t width = info.Image.Width, height = info.Image.Height;
    if (create) {
        hr = STargetOps::Create(target, width, height, format);
        if (FAILED(hr)) return finish(ReportHResult(SRC_LOC, hr));
        created = true;
        // A created target has exactly the picture's size, so the only position that fits is the
        // origin and the caller's x and y are dropped.
        x = y = 0;
    } else {
        // An existing target is never resized: a picture that doesn't fit at x, y is refused
        // before anything is locked.
        uint32_t tw = 0, th = 0;
        if (!STargetOps::Extent(target, &tw, &th)) return finish(REPORTED(E_FAIL));
        if (!Fits(x, y, width, height, tw, th)) return finish(REPORTED(E_FAIL));
    }
    // The format is read back from the target instead of taken from the parameter, which is used
    // only for creation.
    SPixelFormatInfo pf;
    if (!GetPixelFormatInfo(target->GetFormat(), &pf)) return finish(REPORTED(E_FAIL));
    // The size is stored before the lock and the decode, so it can be filled in even when the call
    // then fails.
    if (size) *size = {width, height};
    const RECT rect = {x, y, static_cast<LONG>(x + width), static_cast<LONG>(y + height)};
    void* bits = nullptr;
    int pitch = 0;
    // Only the picture's rectangle is locked and the decoder gets the returned pointer without any
    // offset, so Lock must return the address of the rectangle's top left pixel.
    hr = STargetOps::Lock(target, &rect, &bits, &pitch);
    if (FAILED(hr)) return finish(REPORTED(hr));
    SWagTargetDesc desc;
    InitWagTargetDesc(&desc, static_cast<uint8_t*>(bits), pitch, pf.BytesPerPixel, pf.RedMask, pf.GreenMask,
                      pf.BlueMask, pf.AlphaMask);
    code = loader->DecodeImageWithAlpha(index, &desc, 1, nullptr, nullptr);
    // Unlock comes before the test of the code, so a failed decode doesn't leave the target
    // locked, and finish can release it.
    STargetOps::Unlock(target);
    if (code != WAG_OK) return finish(REPORTED(WagErrorToHResult(code)));
    return finish(S_OK);
}

// Picks the caller's key or makes one from the file name. In the second case the result points
// into buffer, so buffer must outlive each use of the key; the callers here give it WAG_KEY_MAX
// bytes.
HRESULT KeyOrFileKey(const void* key, uint32_t keyLength, const wchar_t* fileName, uint8_t* buffer,
                     const void** outKey, uint32_t* outLength) {
    // Both parts are needed: a null key with a length, or a key with length 0, falls back to the
    // file name.
    if (key && keyLength) {
        *outKey = key;
        *outLength = keyLength;
    } else {
        *outLength = MakeWagKeyFromFileName(fileName, buffer);
        *outKey = buffer;
    }
    return S_OK;
}

// Adds the key choice to the core load for a container that is already open. The file name is
// required even with an explicit key, and no file is opened by it here.
template <class TTarget>
HRESULT LoadContent(TTarget* target, SWagPictureSize* size, HANDLE file, uint32_t index, bool create, int32_t x,
                    int32_t y, D3DFORMAT format, const wchar_t* fileName, const void* key, uint32_t keyLength) {
    if (target == nullptr || fileName == nullptr) FAIL_RETURN(E_INVALIDARG);
    uint8_t buffer[WAG_KEY_MAX];
    // key and keyLength go in by value and are overwritten through their addresses; this works
    // because the callee tests its own copies.
    KeyOrFileKey(key, keyLength, fileName, buffer, &key, &keyLength);
    const HRESULT hr = LoadContentCore(target, size, file, index, create, x, y, format, key, keyLength, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    return hr;
}

// Like LoadContent, but opens the file itself. The key comes from the name as passed in, not from
// the full path built below.
template <class TTarget>
HRESULT LoadFile(TTarget* target, SWagPictureSize* size, const wchar_t* fileName, uint32_t index, bool create,
                 int32_t x, int32_t y, D3DFORMAT format, const void* key, uint32_t keyLength) {
    if (target == nullptr || fileName == nullptr) FAIL_RETURN(E_INVALIDARG);
    uint8_t buffer[WAG_KEY_MAX];
    KeyOrFileKey(key, keyLength, fileName, buffer, &key, &keyLength);
    wchar_t path[MAX_PATH + 1];
    HRESULT hr = BuildDataFilePath(path, MAX_PATH + 1, fileName);
    // Returned without another report, because BuildDataFilePath reports its own failures.
    if (FAILED(hr)) return hr;
    // The core works on this object's raw handle, so the file object has to live until the load
    // has returned.
    CRWFile f;
    hr = f.Open(path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = LoadContentCore(target, size, f.GetHandle(), index, create, x, y, format, key, keyLength, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    return hr;
}

}  // namespace


// --- synchronous loads into engine objects ---

HRESULT Load4agContentToSurfaceWithLoader(CSSurface* surface, SWagPictureSize* size, HANDLE file, uint32_t index,
                                          bool create, int32_t x, int32_t y, D3DFORMAT format,
                                          const wchar_t* fileName, const void* key, uint32_t keyLength,
                                          IGaf004Loader* loader) {
    // This variant makes no key from the name: a missing key or a key length of 0 is an error. The
    // file name is only tested for null.
    if (surface == nullptr || x < 0 || y < 0 || fileName == nullptr || key == nullptr || keyLength == 0)
        FAIL_RETURN(E_INVALIDARG);
    // A null loader is allowed here; the core then uses its own.
    return LoadContentCore(surface, size, file, index, create, x, y, format, key, keyLength, loader);
}

// The texture twin of the call above, with the same rules for key, name and loader; only the
// target type passed to the core differs.
HRESULT Load4agContentToTextureWithLoader(CSTexture* texture, SWagPictureSize* size, HANDLE file, uint32_t index,
                                          bool create, int32_t x, int32_t y, D3DFORMAT format,
                                          const wchar_t* fileName, const void* key, uint32_t keyLength,
                                          IGaf004Loader* loader) {
    if (texture == nullptr || x < 0 || y < 0 || fileName == nullptr || key == nullptr || keyLength == 0)
        FAIL_RETURN(E_INVALIDARG);
    return LoadContentCore(texture, size, file, index, create, x, y, format, key, keyLength, loader);
}

HRESULT Load4agContentToSurface(CSSurface* surface, SWagPictureSize* size, HANDLE file, uint32_t index, bool create,
                                int32_t x, int32_t y, D3DFORMAT format, const wchar_t* fileName, const void* key,
                                uint32_t keyLength) {
    // A negative position is refused even with create set, where the core would ignore it.
    if (x < 0 || y < 0) FAIL_RETURN(E_INVALIDARG);
    return LoadContent(surface, size, file, index, create, x, y, format, fileName, key, keyLength);
}

HRESULT Load4agContentToTexture(CSTexture* texture, SWagPictureSize* size, HANDLE file, uint32_t index, bool create,
                                int32_t x, int32_t y, D3DFORMAT format, const wchar_t* fileName, const void* key,
                                uint32_t keyLength) {
    if (x < 0 || y < 0) FAIL_RETURN(E_INVALIDARG);
    return LoadContent(texture, size, file, index, create, x, y, format, fileName, key, keyLength);
}

// Loads from a name below the data folder; with a null key or length 0 the key is made from that
// same name.
HRESULT Load4agFileToSurface(CSSurface* surface, SWagPictureSize* size, const wchar_t* fileName, uint32_t index,
                             bool create, int32_t x, int32_t y, D3DFORMAT format, const void* key,
                             uint32_t keyLength) {
    if (x < 0 || y < 0) FAIL_RETURN(E_INVALIDARG);
    return LoadFile(surface, size, fileName, index, create, x, y, format, key, keyLength);
}

HRESULT Load4agFileToTexture(CSTexture* texture, SWagPictureSize* size, const wchar_t* fileName, uint32_t index,
                             bool create, int32_t x, int32_t y, D3DFORMAT format, const void* key,
                             uint32_t keyLength) {
    if (x < 0 || y < 0) FAIL_RETURN(E_INVALIDARG);
    return LoadFile(texture, size, fileName, index, create, x, y, format, key, keyLength);
}

// --- synchronous loads into Direct3D objects ---

HRESULT Load4agContentToD3DSurfaceWithLoader(IDirect3DSurface9* surface, SWagPictureSize* size, HANDLE file,
                                             uint32_t index, int32_t x, int32_t y, const void* key,
                                             uint32_t keyLength, IGaf004Loader* given) {
    // There is no create option for a Direct3D surface: the caller owns it, and it must already be
    // large enough for the picture at x, y.
    if (surface == nullptr || x < 0 || y < 0 || key == nullptr || keyLength == 0) FAIL_RETURN(E_INVALIDARG);
    CGaf004Loader local;
    IGaf004Loader* loader = given ? given : &local;
    HRESULT hr = OpenWagContainer(loader, file, nullptr, key, keyLength, E_FAIL);
    if (FAILED(hr)) {
        loader->Close();
        return hr;
    }
    // Unlike the finish of the engine targets, this one has nothing to release, since the surface
    // is never created here.
    auto finish = [&](HRESULT result) {
        loader->Close();
        return result;
    };
    SWagContentInfo info = {};
    info.Size = sizeof(info);
    int code = loader->GetContentInfo(index, &info);
    if (code != WAG_OK) return finish(REPORTED(WagErrorToHResult(code)));
    D3DSURFACE_DESC desc;
    if (FAILED(surface->GetDesc(&desc))) return finish(REPORTED(E_FAIL));
    if (!Fits(x, y, info.Image.Width, info.Image.Height, desc.Width, desc.Height))
        return finish(REPORTED(E_FAIL));
    SPixelFormatInfo pf;
    if (!GetPixelFormatInfo(desc.Format, &pf)) return finish(REPORTED(E_FAIL));
    if (size) *size = {info.Image.Width, info.Image.Height};
    D3DLOCKED_RECT locked;
    // The null rectangle locks the whole surface, so the picture's position has to be added by
    // hand below. D3DLOCK_NOSYSLOCK avoids holding the system-wide lock during a decode that may
    // take long.
    hr = surface->LockRect(&locked, nullptr, D3DLOCK_NOSYSLOCK);
    if (FAILED(hr)) return finish(REPORTED(hr));
    SWagTargetDesc target;
    // Address of the picture's first pixel: with a pitch of 256, 4 bytes per pixel, x = 3 and y =
    // 2 it lies 2 * 256 + 3 * 4 = 524 bytes after pBits. The casts make the products pointer-sized
    // before they are added.
    InitWagTargetDesc(&target,
                      static_cast<uint8_t*>(locked.pBits) + static_cast<intptr_t>(y) * locked.Pitch +
                          static_cast<intptr_t>(x) * pf.BytesPerPixel,
                      locked.Pitch, pf.BytesPerPixel, pf.RedMask, pf.GreenMask, pf.BlueMask, pf.AlphaMask);
    code = loader->DecodeImageWithAlpha(index, &target, 1, nullptr, nullptr);
    // Unlocked before the code is tested, so the surface is free again whether or not the decode
    // worked.
    surface->UnlockRect();
    if (code != WAG_OK) return finish(REPORTED(WagErrorToHResult(code)));
    return finish(S_OK);
}

// Settles the key, then uses the loader variant with a null loader. Negative positions are refused
// there, not here.
HRESULT Load4agContentToD3DSurface(IDirect3DSurface9* surface, SWagPictureSize* size, HANDLE file, uint32_t index,
                                   int32_t x, int32_t y, const wchar_t* fileName, const void* key,
                                   uint32_t keyLength) {
    if (surface == nullptr || fileName == nullptr) FAIL_RETURN(E_INVALIDARG);
    uint8_t buffer[WAG_KEY_MAX];
    KeyOrFileKey(key, keyLength, fileName, buffer, &key, &keyLength);
    const HRESULT hr = Load4agContentToD3DSurfaceWithLoader(surface, size, file, index, x, y, key, keyLength, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    return hr;
}

// Opens the file and lets the content variant choose the key from fileName, so a bad position is
// only found after the file has been opened.
HRESULT Load4agFileToD3DSurface(IDirect3DSurface9* surface, SWagPictureSize* size, const wchar_t* fileName,
                                uint32_t index, int32_t x, int32_t y, const void* key, uint32_t keyLength) {
    if (surface == nullptr || fileName == nullptr) FAIL_RETURN(E_INVALIDARG);
    wchar_t path[MAX_PATH + 1];
    HRESULT hr = BuildDataFilePath(path, MAX_PATH + 1, fileName);
    if (FAILED(hr)) return hr;
    CRWFile f;
    hr = f.Open(path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    return Load4agContentToD3DSurface(surface, size, f.GetHandle(), index, x, y, fileName, key, keyLength);
}

// Writes to level 0 of the texture only; further mip levels are not filled. Position and key are
// checked by the surface variant.
HRESULT Load4agContentToD3DTextureWithLoader(IDirect3DTexture9* texture, SWagPictureSize* size, HANDLE file,
                                             uint32_t index, int32_t x, int32_t y, const void* key,
                                             uint32_t keyLength, IGaf004Loader* loader) {
    if (texture == nullptr) FAIL_RETURN(E_INVALIDARG);
    IDirect3DSurface9* level = nullptr;
    HRESULT hr = texture->GetSurfaceLevel(0, &level);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = Load4agContentToD3DSurfaceWithLoader(level, size, file, index, x, y, key, keyLength, loader);
    // GetSurfaceLevel added a reference, which has to be given back on success and on failure, or
    // the texture could not be freed.
    level->Release();
    return hr;
}

HRESULT Load4agContentToD3DTexture(IDirect3DTexture9* texture, SWagPictureSize* size, HANDLE file, uint32_t index,
                                   int32_t x, int32_t y, const wchar_t* fileName, const void* key,
                                   uint32_t keyLength) {
    if (texture == nullptr || fileName == nullptr) FAIL_RETURN(E_INVALIDARG);
    uint8_t buffer[WAG_KEY_MAX];
    KeyOrFileKey(key, keyLength, fileName, buffer, &key, &keyLength);
    const HRESULT hr = Load4agContentToD3DTextureWithLoader(texture, size, file, index, x, y, key, keyLength, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    return hr;
}

// Same path as the surface load by file: open, choose the key, then decode into the top level.
HRESULT Load4agFileToD3DTexture(IDirect3DTexture9* texture, SWagPictureSize* size, const wchar_t* fileName,
                                uint32_t index, int32_t x, int32_t y, const void* key, uint32_t keyLength) {
    if (texture == nullptr || fileName == nullptr) FAIL_RETURN(E_INVALIDARG);
    wchar_t path[MAX_PATH + 1];
    HRESULT hr = BuildDataFilePath(path, MAX_PATH + 1, fileName);
    if (FAILED(hr)) return hr;
    CRWFile f;
    hr = f.Open(path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    return Load4agContentToD3DTexture(texture, size, f.GetHandle(), index, x, y, fileName, key, keyLength);
}

// --- CSTextureArray ---

CSTextureArray::~CSTextureArray() { Release(); }

// A count of 0 is refused before Release and so leaves the present textures alone. A failed
// allocation comes after it and leaves the array empty.
HRESULT CSTextureArray::Allocate(uint32_t count) {
    if (count == 0) FAIL_RETURN(E_INVALIDARG);
    Release();
    m_textures = new (std::nothrow) CSTexture[count];
    if (m_textures == nullptr) FAIL_RETURN(E_OUTOFMEMORY);
    m_count = count;
    return S_OK;
}

// Can be called repeatedly, since deleting a null pointer does nothing. It invalidates pointers
// handed out by GetTexture.
void CSTextureArray::Release() {
    delete[] m_textures;
    m_textures = nullptr;
    m_count = 0;
}

// The array keeps ownership: the pointer holds only until the next Allocate, Release or load. An
// index at or past the count is reported and gives null, so an empty array gives null for index 0
// too.
CSTexture* CSTextureArray::GetTexture(uint32_t index) {
    if (index >= m_count) {
        REPORT_ERR();
        return nullptr;
    }
    return &m_textures[index];
}

CSTexture* CSTextureArray::GetTextureAt(uint32_t index) { return GetTexture(index); }

// Fills one slot; content i goes to texture i. The index is not tested against m_count, so
// Allocate must have run with the container's content count. Each failure after Create releases
// the texture again.
HRESULT CSTextureArray::LoadTexture(IGaf004Loader* loader, uint32_t index, WagCancelFn cancel, void* user) {
    SWagContentInfo info = {};
    info.Size = sizeof(info);
    int code = loader->GetContentInfo(index, &info);
    if (code != WAG_OK) FAIL_RETURN(WagErrorToHResult(code));
    CSTexture* texture = &m_textures[index];
    // One edge length serves as both width and height, so the texture is square and may be larger
    // than the picture.
    const uint32_t edge = TextureEdgeFor(info.Image.Width, info.Image.Height);
    // Checked before Create, so an oversized picture header is turned down without asking for the
    // memory. The default format is resolved first because the byte size depends on the real one.
    if (!TargetBytesFit(edge, edge, g_Graphics.ResolveTextureFormat(kFormatDefault))) FAIL_RETURN(E_OUTOFMEMORY);
    HRESULT hr = texture->Create(&g_Graphics, edge, kFormatDefault);
    if (FAILED(hr)) return REPORT_HR(hr);
    SPixelFormatInfo pf;
    if (!GetPixelFormatInfo(texture->GetFormat(), &pf)) {
        texture->Release();
        FAIL_RETURN(E_FAIL);
    }
    void* bits = nullptr;
    int pitch = 0;
    hr = texture->Lock(0, nullptr, D3DLOCK_NOSYSLOCK, &bits, &pitch);
    if (FAILED(hr)) {
        texture->Release();
        FAIL_RETURN(hr);
    }
    SWagTargetDesc desc;
    InitWagTargetDesc(&desc, static_cast<uint8_t*>(bits), pitch, pf.BytesPerPixel, pf.RedMask, pf.GreenMask,
                      pf.BlueMask, pf.AlphaMask);
    // The cancel callback goes to this decode only; the loop over the contents doesn't call it
    // itself.
    code = loader->DecodeImageWithAlpha(index, &desc, 1, cancel, user);
    texture->Unlock(0);
    if (code != WAG_OK) {
        texture->Release();
        FAIL_RETURN(WagErrorToHResult(code));
    }
    return S_OK;
}

// Passes 0 as the length, so the container may reach to the end of the file.
HRESULT CSTextureArray::LoadFromHandle(HANDLE file, const wchar_t* fileName, WagCancelFn cancel, void* user) {
    return LoadWithin(file, 0, fileName, cancel, user);
}

// The container at the handle's position, held to length bytes (0: to the file's end).
HRESULT CSTextureArray::LoadWithin(HANDLE file, uint64_t length, const wchar_t* fileName, WagCancelFn cancel,
                                   void* user) {
    // The old textures go before the container is opened, so after any later failure the array is
    // empty, not in its former state.
    if (!IsValidHandle(file) || fileName == nullptr) FAIL_RETURN(E_INVALIDARG);
    Release();
    CGaf004Loader loader;
    // Set before the open, so that the limit is already in force when the container is first read.
    loader.SetLengthLimit(length);
    HRESULT hr = OpenWagContainer(&loader, file, fileName, nullptr, 0, E_FAIL);
    if (FAILED(hr)) return hr;
    const uint32_t count = loader.GetContentCount();
    // A container without contents is a success with an empty array; Allocate would refuse a count
    // of 0.
    if (count == 0) return S_OK;
    if (FAILED(hr = Allocate(count))) return REPORT_HR(hr);
    // All or nothing: one failed content drops the textures already loaded, so callers never see a
    // partly filled array.
    for (uint32_t i = 0; i < count; ++i) {
        hr = LoadTexture(&loader, i, cancel, user);
        if (FAILED(hr)) {
            REPORT_HR(hr);
            Release();
            return hr;
        }
    }
    return S_OK;
}

HRESULT CSTextureArray::LoadFromFile(IRFile* file, const wchar_t* fileName, WagCancelFn cancel, void* user) {
    if (file == nullptr || fileName == nullptr) FAIL_RETURN(E_INVALIDARG);
    // A file may be a window on an archive: the container ends where the window ends.
    uint64_t size = 0, position = 0;
    HRESULT hr = file->GetSizeU64(&size);
    if (SUCCEEDED(hr)) hr = file->GetPositionU64(&position);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Also protects the subtraction below: equal values would give 0, which LoadWithin takes as no
    // limit, and a position past the size would wrap to a huge length.
    if (position >= size) FAIL_RETURN(E_DATA_DAMAGED);
    // The raw handle knows nothing of the window's end, so the remaining length carries it: size
    // 1000 at position 200 gives a limit of 800.
    hr = LoadWithin(file->GetHandle(), size - position, fileName, cancel, user);
    if (FAILED(hr)) return REPORT_HR(hr);
    return hr;
}

// Passes the full path, not the bare name, as the file name for the container's key.
HRESULT CSTextureArray::LoadFile(const wchar_t* fileName, WagCancelFn cancel, void* user) {
    if (fileName == nullptr) FAIL_RETURN(E_INVALIDARG);
    wchar_t path[MAX_PATH + 1];
    HRESULT hr = BuildDataFilePath(path, MAX_PATH + 1, fileName);
    if (FAILED(hr)) return hr;
    CRWFile f;
    if (FAILED(hr = f.Open(path, true, false, false))) return REPORT_HR(hr);
    if (FAILED(hr = LoadFromHandle(f.GetHandle(), path, cancel, user))) return REPORT_HR(hr);
    return S_OK;
}

// --- numbered picture files ---

namespace {

// Formats the number first, then puts the prefix before it: an empty prefix and file 7 give
// bg0007.wag. Four digits are a minimum, so larger numbers make longer names.
void NumberedName(wchar_t* out, size_t capacity, const wchar_t* prefix, const wchar_t* format, uint32_t file) {
    wchar_t name[32];
    _snwprintf(name, 32, format, static_cast<int>(file));
    // _snwprintf writes no terminator when the text fills the buffer, so the last character is set
    // to 0 by hand.
    name[31] = 0;
    _snwprintf(out, capacity, L"%ls%ls", prefix, name);
    // The test keeps capacity 0 from indexing before the buffer.
    if (capacity) out[capacity - 1] = 0;
}

// The values index kPictureFormats, so both lists must keep the same order.
enum EPictureKind { PICTURE_BG, PICTURE_BU, PICTURE_FA };
const wchar_t* const kPictureFormats[] = {L"bg%04d.wag", L"bu%04d.wag", L"fa%04u.wag"};

// Common load of the numbered pictures: optional mosaic first, then the picture, at once or as a
// job when jobId is given. The picture is placed at 0, 0.
template <class TTarget>
HRESULT LoadNumberedAny(TTarget* target, EPictureKind kind, uint32_t file, uint32_t index, bool create,
                        SWagPictureSize* size, CUlMosaicArea* mosaic, uint32_t* jobId) {
    if (target == nullptr) FAIL_RETURN(E_INVALIDARG);
    wchar_t name[64], path[MAX_PATH + 1];
    // Two forms are needed: the mosaic load takes the full path, while the picture loads take the
    // bare name and add the data folder themselves.
    NumberedName(name, 64, L"", kPictureFormats[kind], file);
    NumberedName(path, MAX_PATH + 1, GetDataFolder(), kPictureFormats[kind], file);
    HRESULT hr;
    // The mosaic is read synchronously even when the picture goes to a job. If it fails, the
    // picture isn't started; if the picture fails later, the mosaic stays filled.
    if (mosaic) {
        mosaic->Clear();
        hr = LoadWagMosaicFromFile(path, index, nullptr, 0, mosaic);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    uint8_t key[WAG_KEY_MAX];
    const uint32_t keyLength = MakeWagKeyFromFileName(name, key);
    // With a job id, S_OK covers only the start of the job, so the caller must follow the id for
    // the outcome. name and key are local buffers that end with this call.
    if (jobId) {
        if constexpr (std::is_same<TTarget, CSTexture>::value)
            hr = Load4agFileToTextureAsync(target, size, name, index, create, 0, 0, kFormatDefault, key, keyLength,
                                           jobId, 1000);
        else
            hr = Load4agFileToSurfaceAsync(target, size, name, index, create, 0, 0, kFormatDefault, key, keyLength,
                                           jobId, 1000);
    } else {
        // The choice is made at compile time: the branch for the other target type is dropped,
        // which is needed because its pointer type would not convert.
        if constexpr (std::is_same<TTarget, CSTexture>::value)
            hr = Load4agFileToTexture(target, size, name, index, create, 0, 0, kFormatDefault, key, keyLength);
        else
            hr = Load4agFileToSurface(target, size, name, index, create, 0, 0, kFormatDefault, key, keyLength);
    }
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

}  // namespace

// An id packs two numbers: the low 9 bits are the index in the file, the rest the file number. Id
// 1029 = 2 * 512 + 5 gives bg0002.wag and index 5. A null index skips that result.
void GetBgWagFileName(wchar_t* out, size_t capacity, uint32_t* index, uint32_t id) {
    NumberedName(out, capacity, L"", kPictureFormats[PICTURE_BG], id >> 9);
    if (index) *index = id & 0x1FF;
}
// Same split, with the data folder in front. A path that doesn't fit is cut short without an
// error, so the buffer must be large enough.
void GetBgWagFilePath(wchar_t* out, size_t capacity, uint32_t* index, uint32_t id) {
    NumberedName(out, capacity, GetDataFolder(), kPictureFormats[PICTURE_BG], id >> 9);
    if (index) *index = id & 0x1FF;
}
void GetBuWagFileName(wchar_t* out, size_t capacity, uint32_t* index, uint32_t id) {
    NumberedName(out, capacity, L"", kPictureFormats[PICTURE_BU], id >> 9);
    if (index) *index = id & 0x1FF;
}
void GetBuWagFilePath(wchar_t* out, size_t capacity, uint32_t* index, uint32_t id) {
    NumberedName(out, capacity, GetDataFolder(), kPictureFormats[PICTURE_BU], id >> 9);
    if (index) *index = id & 0x1FF;
}

// The id counts from 0, so id 0 is index 0 of bg0000.wag. mosaic, size and jobId may be null; a
// null jobId loads before returning.
HRESULT LoadBgPicture(CSTexture* texture, uint32_t id, bool create, SWagPictureSize* size, CUlMosaicArea* mosaic,
                      uint32_t* jobId) {
    return LoadNumberedAny(texture, PICTURE_BG, id >> 9, id & 0x1FF, create, size, mosaic, jobId);
}
HRESULT LoadBuPicture(CSTexture* texture, uint32_t id, bool create, SWagPictureSize* size, CUlMosaicArea* mosaic,
                      uint32_t* jobId) {
    return LoadNumberedAny(texture, PICTURE_BU, id >> 9, id & 0x1FF, create, size, mosaic, jobId);
}
HRESULT LoadBgPictureToSurface(CSSurface* surface, uint32_t id, bool create, SWagPictureSize* size,
                               CUlMosaicArea* mosaic, uint32_t* jobId) {
    return LoadNumberedAny(surface, PICTURE_BG, id >> 9, id & 0x1FF, create, size, mosaic, jobId);
}
HRESULT LoadBuPictureToSurface(CSSurface* surface, uint32_t id, bool create, SWagPictureSize* size,
                               CUlMosaicArea* mosaic, uint32_t* jobId) {
    return LoadNumberedAny(surface, PICTURE_BU, id >> 9, id & 0x1FF, create, size, mosaic, jobId);
}
HRESULT LoadFaPicture(CSTexture* texture, uint32_t number, bool create, SWagPictureSize* size, uint32_t* jobId) {
    // Numbers count from 1 here, and 0 would wrap to the highest file number once 1 is subtracted.
    // Number 513 becomes 512 and so index 0 of fa0001.wag.
    if (texture == nullptr || number == 0) FAIL_RETURN(E_INVALIDARG);
    return LoadNumberedAny(texture, PICTURE_FA, (number - 1) >> 9, (number - 1) & 0x1FF, create, size, nullptr,
                           jobId);
}

// Takes a number from 1, whereas LoadBgPicture takes an id from 0: number 513 here is the picture
// with id 512 there.
bool GetBgPictureSize(uint32_t number, SWagPictureSize* size) {
    if (number == 0) {
        REPORT_ERR();
        return false;
    }
    wchar_t name[64];
    NumberedName(name, 64, L"", kPictureFormats[PICTURE_BG], (number - 1) >> 9);
    SWagPictureSize s;
    const HRESULT hr = GetWagFilePictureSize(name, (number - 1) & 0x1FF, &s);
    if (FAILED(hr)) {
        REPORT_HR(hr);
        return false;
    }
    // Written only on success, so the caller's size keeps its value when the lookup fails.
    if (size) *size = s;
    return true;
}

// Numbered from 1 as well. With centreRequired set, a picture whose centre point can't be read
// counts as a failure.
bool GetBuPictureSize(uint32_t number, bool centreRequired, SWagPictureSize* size) {
    if (number == 0) {
        REPORT_ERR();
        return false;
    }
    wchar_t name[64];
    NumberedName(name, 64, L"", kPictureFormats[PICTURE_BU], (number - 1) >> 9);
    const uint32_t index = (number - 1) & 0x1FF;
    SWagPictureSize s;
    HRESULT hr = GetWagFilePictureSize(name, index, &s);
    if (SUCCEEDED(hr) && centreRequired) {
        // The point is read only to learn whether it can be read; its value is dropped.
        POINT point;
        hr = Read4agCenterPoint(&point, name, index, nullptr, 0);
    }
    if (FAILED(hr)) {
        REPORT_HR(hr);
        return false;
    }
    if (size) *size = s;
    return true;
}

