#include "Common/Utilitys/WagUtility.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/FrameStandIn.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "Common/SaveControl/SaveDataServices.h"
#include "Common/Utilitys/Utility.h"
#include "Lib/app/Report.h"

namespace {

HRESULT Fail(const SSourceLocation& loc, HRESULT hr) { return LogReportHr(hr, loc, REPORT_ERROR, L"error"); }
#define FAIL_HR(hr) return Fail(SRC_LOC, (hr))

bool IsValidHandle(HANDLE file) { return file != nullptr && file != INVALID_HANDLE_VALUE; }

uint32_t TextureEdgeFor(uint32_t width, uint32_t height) {
    const uint32_t larger = width > height ? width : height;
    uint32_t edge = 1;
    for (int i = 0; i < 31 && edge < larger; ++i) edge <<= 1;
    return edge < larger ? 0xFFFFFFFFu : edge;
}

// What the loads need of a surface or a texture.
struct STargetOps {
    static HRESULT Create(CSSurface* s, uint32_t w, uint32_t h, D3DFORMAT format) {
        return s->Create(&g_Graphics, w, h, format);
    }
    static HRESULT Create(CSTexture* t, uint32_t w, uint32_t h, D3DFORMAT format) {
        return t->Create(&g_Graphics, TextureEdgeFor(w, h), format);
    }
    static bool Extent(CSSurface* s, uint32_t* w, uint32_t* h) {
        *w = s->GetWidth();
        *h = s->GetHeight();
        return s->GetSurface() != nullptr;
    }
    static bool Extent(CSTexture* t, uint32_t* w, uint32_t* h) {
        *w = *h = t->GetEdge();
        return t->GetTexture() != nullptr;
    }
    static HRESULT Lock(CSSurface* s, const RECT* r, void** bits, int* pitch) {
        return s->Lock(r, D3DLOCK_NOSYSLOCK, bits, pitch);
    }
    static HRESULT Lock(CSTexture* t, const RECT* r, void** bits, int* pitch) {
        return t->Lock(0, r, D3DLOCK_NOSYSLOCK, bits, pitch);
    }
    static void Unlock(CSSurface* s) { s->Unlock(); }
    static void Unlock(CSTexture* t) { t->Unlock(0); }
    static void Release(CSSurface* s) { s->Release(); }
    static void Release(CSTexture* t) { t->Release(); }
};

// Fit check of a picture placed at (x, y) in a target: it may reach the target's edge exactly.
bool Fits(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t targetWidth, uint32_t targetHeight) {
    return static_cast<uint64_t>(x) + width <= targetWidth && static_cast<uint64_t>(y) + height <= targetHeight;
}

template <class TTarget>
HRESULT LoadContentCore(TTarget* target, SWagPictureSize* size, HANDLE file, uint32_t index, bool create, int32_t x,
                        int32_t y, D3DFORMAT format, const void* key, uint32_t keyLength, IGaf004Loader* given) {
    CGaf004Loader local;
    IGaf004Loader* loader = given ? given : &local;
    HRESULT hr = OpenWagContainer(loader, file, nullptr, key, keyLength, E_FAIL);
    if (FAILED(hr)) {
        loader->Close();
        return hr;
    }
    bool created = false;
    auto finish = [&](HRESULT result) {
        loader->Close();
        if (FAILED(result) && created) STargetOps::Release(target);
        return result;
    };
    SWagContentInfo info = {};
    info.Size = sizeof(info);
    int code = loader->GetContentInfo(index, &info);
    if (code != WAG_OK) return finish(Fail(SRC_LOC, WagErrorToHResult(code)));
    const uint32_t width = info.Image.Width, height = info.Image.Height;
    if (create) {
        hr = STargetOps::Create(target, width, height, format);
        if (FAILED(hr)) return finish(ReportHResult(SRC_LOC, hr));
        created = true;
        x = y = 0;
    } else {
        uint32_t tw = 0, th = 0;
        if (!STargetOps::Extent(target, &tw, &th)) return finish(Fail(SRC_LOC, E_FAIL));
        if (!Fits(x, y, width, height, tw, th)) return finish(Fail(SRC_LOC, E_FAIL));
    }
    SPixelFormatInfo pf;
    if (!GetPixelFormatInfo(target->GetFormat(), &pf)) return finish(Fail(SRC_LOC, E_FAIL));
    if (size) *size = {width, height};
    const RECT rect = {x, y, static_cast<LONG>(x + width), static_cast<LONG>(y + height)};
    void* bits = nullptr;
    int pitch = 0;
    hr = STargetOps::Lock(target, &rect, &bits, &pitch);
    if (FAILED(hr)) return finish(Fail(SRC_LOC, hr));
    SWagTargetDesc desc;
    InitWagTargetDesc(&desc, static_cast<uint8_t*>(bits), pitch, pf.BytesPerPixel, pf.RedMask, pf.GreenMask,
                      pf.BlueMask, pf.AlphaMask);
    code = loader->DecodeImageWithAlpha(index, &desc, 1, nullptr, nullptr);
    STargetOps::Unlock(target);
    if (code != WAG_OK) return finish(Fail(SRC_LOC, WagErrorToHResult(code)));
    return finish(S_OK);
}

HRESULT BuildDataPath(wchar_t* out, size_t capacity, const wchar_t* fileName) {
    const int n = _snwprintf(out, capacity, L"%ls%ls", GetDataFolder(), fileName);
    if (n < 0 || static_cast<size_t>(n) >= capacity) FAIL_HR(STRSAFE_E_INSUFFICIENT_BUFFER);
    return S_OK;
}

HRESULT KeyOrFileKey(const void* key, uint32_t keyLength, const wchar_t* fileName, uint8_t* buffer,
                     const void** outKey, uint32_t* outLength) {
    if (key && keyLength) {
        *outKey = key;
        *outLength = keyLength;
    } else {
        *outLength = MakeWagKeyFromFileName(fileName, buffer);
        *outKey = buffer;
    }
    return S_OK;
}

template <class TTarget>
HRESULT LoadContent(TTarget* target, SWagPictureSize* size, HANDLE file, uint32_t index, bool create, int32_t x,
                    int32_t y, D3DFORMAT format, const wchar_t* fileName, const void* key, uint32_t keyLength) {
    if (target == nullptr || fileName == nullptr) FAIL_HR(E_INVALIDARG);
    uint8_t buffer[WAG_KEY_MAX];
    KeyOrFileKey(key, keyLength, fileName, buffer, &key, &keyLength);
    const HRESULT hr = LoadContentCore(target, size, file, index, create, x, y, format, key, keyLength, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    return hr;
}

template <class TTarget>
HRESULT LoadFile(TTarget* target, SWagPictureSize* size, const wchar_t* fileName, uint32_t index, bool create,
                 int32_t x, int32_t y, D3DFORMAT format, const void* key, uint32_t keyLength) {
    if (target == nullptr || fileName == nullptr) FAIL_HR(E_INVALIDARG);
    uint8_t buffer[WAG_KEY_MAX];
    KeyOrFileKey(key, keyLength, fileName, buffer, &key, &keyLength);
    wchar_t path[MAX_PATH + 1];
    HRESULT hr = BuildDataPath(path, MAX_PATH + 1, fileName);
    if (FAILED(hr)) return hr;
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
    if (surface == nullptr || x < 0 || y < 0 || fileName == nullptr || key == nullptr || keyLength == 0)
        FAIL_HR(E_INVALIDARG);
    return LoadContentCore(surface, size, file, index, create, x, y, format, key, keyLength, loader);
}

HRESULT Load4agContentToTextureWithLoader(CSTexture* texture, SWagPictureSize* size, HANDLE file, uint32_t index,
                                          bool create, int32_t x, int32_t y, D3DFORMAT format,
                                          const wchar_t* fileName, const void* key, uint32_t keyLength,
                                          IGaf004Loader* loader) {
    if (texture == nullptr || x < 0 || y < 0 || fileName == nullptr || key == nullptr || keyLength == 0)
        FAIL_HR(E_INVALIDARG);
    return LoadContentCore(texture, size, file, index, create, x, y, format, key, keyLength, loader);
}

HRESULT Load4agContentToSurface(CSSurface* surface, SWagPictureSize* size, HANDLE file, uint32_t index, bool create,
                                int32_t x, int32_t y, D3DFORMAT format, const wchar_t* fileName, const void* key,
                                uint32_t keyLength) {
    if (x < 0 || y < 0) FAIL_HR(E_INVALIDARG);
    return LoadContent(surface, size, file, index, create, x, y, format, fileName, key, keyLength);
}

HRESULT Load4agContentToTexture(CSTexture* texture, SWagPictureSize* size, HANDLE file, uint32_t index, bool create,
                                int32_t x, int32_t y, D3DFORMAT format, const wchar_t* fileName, const void* key,
                                uint32_t keyLength) {
    if (x < 0 || y < 0) FAIL_HR(E_INVALIDARG);
    return LoadContent(texture, size, file, index, create, x, y, format, fileName, key, keyLength);
}

HRESULT Load4agFileToSurface(CSSurface* surface, SWagPictureSize* size, const wchar_t* fileName, uint32_t index,
                             bool create, int32_t x, int32_t y, D3DFORMAT format, const void* key,
                             uint32_t keyLength) {
    if (x < 0 || y < 0) FAIL_HR(E_INVALIDARG);
    return LoadFile(surface, size, fileName, index, create, x, y, format, key, keyLength);
}

HRESULT Load4agFileToTexture(CSTexture* texture, SWagPictureSize* size, const wchar_t* fileName, uint32_t index,
                             bool create, int32_t x, int32_t y, D3DFORMAT format, const void* key,
                             uint32_t keyLength) {
    if (x < 0 || y < 0) FAIL_HR(E_INVALIDARG);
    return LoadFile(texture, size, fileName, index, create, x, y, format, key, keyLength);
}

// --- synchronous loads into Direct3D objects ---

HRESULT Load4agContentToD3DSurfaceWithLoader(IDirect3DSurface9* surface, SWagPictureSize* size, HANDLE file,
                                             uint32_t index, int32_t x, int32_t y, const void* key,
                                             uint32_t keyLength, IGaf004Loader* given) {
    if (surface == nullptr || x < 0 || y < 0 || key == nullptr || keyLength == 0) FAIL_HR(E_INVALIDARG);
    CGaf004Loader local;
    IGaf004Loader* loader = given ? given : &local;
    HRESULT hr = OpenWagContainer(loader, file, nullptr, key, keyLength, E_FAIL);
    if (FAILED(hr)) {
        loader->Close();
        return hr;
    }
    auto finish = [&](HRESULT result) {
        loader->Close();
        return result;
    };
    SWagContentInfo info = {};
    info.Size = sizeof(info);
    int code = loader->GetContentInfo(index, &info);
    if (code != WAG_OK) return finish(Fail(SRC_LOC, WagErrorToHResult(code)));
    D3DSURFACE_DESC desc;
    if (FAILED(surface->GetDesc(&desc))) return finish(Fail(SRC_LOC, E_FAIL));
    if (!Fits(x, y, info.Image.Width, info.Image.Height, desc.Width, desc.Height))
        return finish(Fail(SRC_LOC, E_FAIL));
    SPixelFormatInfo pf;
    if (!GetPixelFormatInfo(desc.Format, &pf)) return finish(Fail(SRC_LOC, E_FAIL));
    if (size) *size = {info.Image.Width, info.Image.Height};
    D3DLOCKED_RECT locked;
    hr = surface->LockRect(&locked, nullptr, D3DLOCK_NOSYSLOCK);
    if (FAILED(hr)) return finish(Fail(SRC_LOC, hr));
    SWagTargetDesc target;
    InitWagTargetDesc(&target,
                      static_cast<uint8_t*>(locked.pBits) + static_cast<intptr_t>(y) * locked.Pitch +
                          static_cast<intptr_t>(x) * pf.BytesPerPixel,
                      locked.Pitch, pf.BytesPerPixel, pf.RedMask, pf.GreenMask, pf.BlueMask, pf.AlphaMask);
    code = loader->DecodeImageWithAlpha(index, &target, 1, nullptr, nullptr);
    surface->UnlockRect();
    if (code != WAG_OK) return finish(Fail(SRC_LOC, WagErrorToHResult(code)));
    return finish(S_OK);
}

HRESULT Load4agContentToD3DSurface(IDirect3DSurface9* surface, SWagPictureSize* size, HANDLE file, uint32_t index,
                                   int32_t x, int32_t y, const wchar_t* fileName, const void* key,
                                   uint32_t keyLength) {
    if (surface == nullptr || fileName == nullptr) FAIL_HR(E_INVALIDARG);
    uint8_t buffer[WAG_KEY_MAX];
    KeyOrFileKey(key, keyLength, fileName, buffer, &key, &keyLength);
    const HRESULT hr = Load4agContentToD3DSurfaceWithLoader(surface, size, file, index, x, y, key, keyLength, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    return hr;
}

HRESULT Load4agFileToD3DSurface(IDirect3DSurface9* surface, SWagPictureSize* size, const wchar_t* fileName,
                                uint32_t index, int32_t x, int32_t y, const void* key, uint32_t keyLength) {
    if (surface == nullptr || fileName == nullptr) FAIL_HR(E_INVALIDARG);
    wchar_t path[MAX_PATH + 1];
    HRESULT hr = BuildDataPath(path, MAX_PATH + 1, fileName);
    if (FAILED(hr)) return hr;
    CRWFile f;
    hr = f.Open(path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    return Load4agContentToD3DSurface(surface, size, f.GetHandle(), index, x, y, fileName, key, keyLength);
}

HRESULT Load4agContentToD3DTextureWithLoader(IDirect3DTexture9* texture, SWagPictureSize* size, HANDLE file,
                                             uint32_t index, int32_t x, int32_t y, const void* key,
                                             uint32_t keyLength, IGaf004Loader* loader) {
    if (texture == nullptr) FAIL_HR(E_INVALIDARG);
    IDirect3DSurface9* level = nullptr;
    HRESULT hr = texture->GetSurfaceLevel(0, &level);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = Load4agContentToD3DSurfaceWithLoader(level, size, file, index, x, y, key, keyLength, loader);
    level->Release();
    return hr;
}

HRESULT Load4agContentToD3DTexture(IDirect3DTexture9* texture, SWagPictureSize* size, HANDLE file, uint32_t index,
                                   int32_t x, int32_t y, const wchar_t* fileName, const void* key,
                                   uint32_t keyLength) {
    if (texture == nullptr || fileName == nullptr) FAIL_HR(E_INVALIDARG);
    uint8_t buffer[WAG_KEY_MAX];
    KeyOrFileKey(key, keyLength, fileName, buffer, &key, &keyLength);
    const HRESULT hr = Load4agContentToD3DTextureWithLoader(texture, size, file, index, x, y, key, keyLength, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    return hr;
}

HRESULT Load4agFileToD3DTexture(IDirect3DTexture9* texture, SWagPictureSize* size, const wchar_t* fileName,
                                uint32_t index, int32_t x, int32_t y, const void* key, uint32_t keyLength) {
    if (texture == nullptr || fileName == nullptr) FAIL_HR(E_INVALIDARG);
    wchar_t path[MAX_PATH + 1];
    HRESULT hr = BuildDataPath(path, MAX_PATH + 1, fileName);
    if (FAILED(hr)) return hr;
    CRWFile f;
    hr = f.Open(path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    return Load4agContentToD3DTexture(texture, size, f.GetHandle(), index, x, y, fileName, key, keyLength);
}

// --- CSTextureArray ---

CSTextureArray::~CSTextureArray() { Release(); }

HRESULT CSTextureArray::Allocate(uint32_t count) {
    if (count == 0) FAIL_HR(E_INVALIDARG);
    Release();
    m_textures = new (std::nothrow) CSTexture[count];
    if (m_textures == nullptr) FAIL_HR(E_OUTOFMEMORY);
    m_count = count;
    return S_OK;
}

void CSTextureArray::Release() {
    delete[] m_textures;
    m_textures = nullptr;
    m_count = 0;
}

CSTexture* CSTextureArray::GetTexture(uint32_t index) {
    if (index >= m_count) {
        REPORT_ERR();
        return nullptr;
    }
    return &m_textures[index];
}

CSTexture* CSTextureArray::GetTextureAt(uint32_t index) { return GetTexture(index); }

HRESULT CSTextureArray::LoadTexture(IGaf004Loader* loader, uint32_t index, WagCancelFn cancel, void* user) {
    SWagContentInfo info = {};
    info.Size = sizeof(info);
    int code = loader->GetContentInfo(index, &info);
    if (code != WAG_OK) FAIL_HR(WagErrorToHResult(code));
    CSTexture* texture = &m_textures[index];
    HRESULT hr = texture->Create(&g_Graphics, TextureEdgeFor(info.Image.Width, info.Image.Height), kFormatDefault);
    if (FAILED(hr)) return REPORT_HR(hr);
    SPixelFormatInfo pf;
    if (!GetPixelFormatInfo(texture->GetFormat(), &pf)) {
        texture->Release();
        FAIL_HR(E_FAIL);
    }
    void* bits = nullptr;
    int pitch = 0;
    hr = texture->Lock(0, nullptr, D3DLOCK_NOSYSLOCK, &bits, &pitch);
    if (FAILED(hr)) {
        texture->Release();
        FAIL_HR(hr);
    }
    SWagTargetDesc desc;
    InitWagTargetDesc(&desc, static_cast<uint8_t*>(bits), pitch, pf.BytesPerPixel, pf.RedMask, pf.GreenMask,
                      pf.BlueMask, pf.AlphaMask);
    code = loader->DecodeImageWithAlpha(index, &desc, 1, cancel, user);
    texture->Unlock(0);
    if (code != WAG_OK) {
        texture->Release();
        FAIL_HR(WagErrorToHResult(code));
    }
    return S_OK;
}

HRESULT CSTextureArray::LoadFromHandle(HANDLE file, const wchar_t* fileName, WagCancelFn cancel, void* user) {
    if (!IsValidHandle(file) || fileName == nullptr) FAIL_HR(E_INVALIDARG);
    Release();
    CGaf004Loader loader;
    HRESULT hr = OpenWagContainer(&loader, file, fileName, nullptr, 0, E_FAIL);
    if (FAILED(hr)) return hr;
    const uint32_t count = loader.GetContentCount();
    if (count == 0) return S_OK;
    if (FAILED(hr = Allocate(count))) return REPORT_HR(hr);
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
    if (file == nullptr || fileName == nullptr) FAIL_HR(E_INVALIDARG);
    const HRESULT hr = LoadFromHandle(file->GetHandle(), fileName, cancel, user);
    if (FAILED(hr)) return REPORT_HR(hr);
    return hr;
}

HRESULT CSTextureArray::LoadFile(const wchar_t* fileName, WagCancelFn cancel, void* user) {
    if (fileName == nullptr) FAIL_HR(E_INVALIDARG);
    wchar_t path[MAX_PATH + 1];
    HRESULT hr = BuildDataPath(path, MAX_PATH + 1, fileName);
    if (FAILED(hr)) return hr;
    CRWFile f;
    if (FAILED(hr = f.Open(path, true, false, false))) return REPORT_HR(hr);
    if (FAILED(hr = LoadFromHandle(f.GetHandle(), path, cancel, user))) return REPORT_HR(hr);
    return S_OK;
}

// --- numbered picture files ---

namespace {

void NumberedName(wchar_t* out, size_t capacity, const wchar_t* prefix, const wchar_t* format, uint32_t file) {
    wchar_t name[32];
    _snwprintf(name, 32, format, static_cast<int>(file));
    name[31] = 0;
    _snwprintf(out, capacity, L"%ls%ls", prefix, name);
    if (capacity) out[capacity - 1] = 0;
}

enum EPictureKind { PICTURE_BG, PICTURE_BU, PICTURE_FA };
const wchar_t* const kPictureFormats[] = {L"bg%04d.wag", L"bu%04d.wag", L"fa%04u.wag"};

template <class TTarget>
HRESULT LoadNumberedAny(TTarget* target, EPictureKind kind, uint32_t file, uint32_t index, bool create,
                        SWagPictureSize* size, CUlMosaicArea* mosaic, uint32_t* jobId) {
    if (target == nullptr) FAIL_HR(E_INVALIDARG);
    wchar_t name[64], path[MAX_PATH + 1];
    NumberedName(name, 64, L"", kPictureFormats[kind], file);
    NumberedName(path, MAX_PATH + 1, GetDataFolder(), kPictureFormats[kind], file);
    HRESULT hr;
    if (mosaic) {
        mosaic->Clear();
        hr = LoadWagMosaicFromFile(path, index, nullptr, 0, mosaic);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    uint8_t key[WAG_KEY_MAX];
    const uint32_t keyLength = MakeWagKeyFromFileName(name, key);
    if (jobId) {
        if constexpr (std::is_same<TTarget, CSTexture>::value)
            hr = Load4agFileToTextureAsync(target, size, name, index, create, 0, 0, kFormatDefault, key, keyLength,
                                           jobId, 1000);
        else
            hr = Load4agFileToSurfaceAsync(target, size, name, index, create, 0, 0, kFormatDefault, key, keyLength,
                                           jobId, 1000);
    } else {
        if constexpr (std::is_same<TTarget, CSTexture>::value)
            hr = Load4agFileToTexture(target, size, name, index, create, 0, 0, kFormatDefault, key, keyLength);
        else
            hr = Load4agFileToSurface(target, size, name, index, create, 0, 0, kFormatDefault, key, keyLength);
    }
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

}  // namespace

void GetBgWagFileName(wchar_t* out, size_t capacity, uint32_t* index, uint32_t id) {
    NumberedName(out, capacity, L"", kPictureFormats[PICTURE_BG], id >> 9);
    if (index) *index = id & 0x1FF;
}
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
    if (texture == nullptr || number == 0) FAIL_HR(E_INVALIDARG);
    return LoadNumberedAny(texture, PICTURE_FA, (number - 1) >> 9, (number - 1) & 0x1FF, create, size, nullptr,
                           jobId);
}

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
    if (size) *size = s;
    return true;
}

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

// --- picture load jobs ---

namespace {

int AnswerCancelFlag(void* data) { return *static_cast<volatile uint8_t*>(data) != 0; }

// Steps 2a to 2i of a job: the load on the worker thread. *created tells whether the target
// was made here.
template <class TTarget>
HRESULT RunLoadBody(IThreadJobHandlerInterface* handler, CGaf004Loader* loader, TTarget* target,
                    SWagPictureSize* size, HANDLE file, uint32_t index, bool create, int32_t x, int32_t y,
                    D3DFORMAT format, const uint8_t* key, uint32_t keyLength, volatile uint8_t* cancel,
                    bool* created) {
    HRESULT hr = OpenWagContainer(loader, file, nullptr, key, keyLength, E_WAG_INVALID_DATA);
    if (FAILED(hr)) return hr;
    SWagContentInfo info = {};
    info.Size = sizeof(info);
    int code = loader->GetContentInfo(index, &info);
    if (code != WAG_OK) FAIL_HR(WagErrorToHResult(code));
    const uint32_t width = info.Image.Width, height = info.Image.Height;
    if (create) {
        if (handler) handler->Lock();
        hr = STargetOps::Create(target, width, height, format);
        if (handler) handler->Unlock();
        if (FAILED(hr)) return REPORT_HR(hr);
        *created = true;
    } else {
        uint32_t tw = 0, th = 0;
        if (!STargetOps::Extent(target, &tw, &th)) FAIL_HR(E_FAIL);
        if (!Fits(x, y, width, height, tw, th)) FAIL_HR(E_INVALIDARG);
    }
    SPixelFormatInfo pf;
    if (!GetPixelFormatInfo(target->GetFormat(), &pf)) FAIL_HR(E_WAG_INVALID_DATA);
    if (size) *size = {width, height};
    void* bits = nullptr;
    int pitch = 0;
    hr = STargetOps::Lock(target, nullptr, &bits, &pitch);
    if (FAILED(hr)) return REPORT_HR(hr);
    const int32_t px = create ? 0 : x, py = create ? 0 : y;
    SWagTargetDesc desc;
    InitWagTargetDesc(&desc,
                      static_cast<uint8_t*>(bits) + static_cast<intptr_t>(py) * pitch +
                          static_cast<intptr_t>(px) * pf.BytesPerPixel,
                      pitch, pf.BytesPerPixel, pf.RedMask, pf.GreenMask, pf.BlueMask, pf.AlphaMask);
    code = loader->DecodeImageWithAlpha(index, &desc, 1, AnswerCancelFlag, const_cast<uint8_t*>(cancel));
    STargetOps::Unlock(target);
    if (code == WAG_E_CANCELLED) {
        LogReport(SRC_LOC, REPORT_NO_LOG, L"cancel");
        return E_VM_CANCELLED;
    }
    if (code != WAG_OK) FAIL_HR(WagErrorToHResult(code));
    return S_OK;
}

void ReportBodyFailure(const SSourceLocation& loc, HRESULT hr) {
    if (hr == E_VM_CANCELLED) LogReport(loc, REPORT_NO_LOG, L"cancel");
    else LogReport(loc, REPORT_ERROR, L"error");
}

template <class TJob, class TTarget>
HRESULT PostLoadJob(TTarget* target, SWagPictureSize* size, HANDLE file, bool openFile, uint32_t index, bool create,
                    int32_t x, int32_t y, D3DFORMAT format, const wchar_t* fileName, const void* key,
                    uint32_t keyLength, uint32_t* jobId, uint32_t timeLimit) {
    if (target == nullptr || (!openFile && !IsValidHandle(file)) || fileName == nullptr || jobId == nullptr)
        FAIL_HR(E_INVALIDARG);
    if (!IsMainThread()) FAIL_HR(E_VM_WRONG_THREAD);
    if (key && keyLength > WAG_KEY_MAX) FAIL_HR(E_INVALIDARG);  // checked before a handle is made
    HANDLE own = INVALID_HANDLE_VALUE;
    wchar_t path[MAX_PATH + 1] = {};
    if (openFile) {
        HRESULT hr = BuildDataPath(path, MAX_PATH + 1, fileName);
        if (FAILED(hr)) return hr;
        own = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (own == INVALID_HANDLE_VALUE) return ReportHResult(SRC_LOC, HResultFromLastError());
    } else if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &own, 0, FALSE,
                                DUPLICATE_SAME_ACCESS)) {
        return ReportHResult(SRC_LOC, HResultFromLastError());
    }
    TJob* job = new (std::nothrow) TJob();
    if (job == nullptr) {
        CloseHandle(own);
        FAIL_HR(E_OUTOFMEMORY);
    }
    job->m_target = target;
    job->m_index = index;
    job->m_ownsHandle = true;
    job->m_create = create;
    job->m_x = x;
    job->m_y = y;
    job->m_format = format;
    job->m_file = own;
    job->m_size = size;
    wcsncpy(job->m_fileName, openFile ? path : fileName, WAG_NAME_CHARS - 1);
    if (key && keyLength) {
        std::memcpy(job->m_key, key, keyLength);
        job->m_keyLength = keyLength;
    } else {
        job->m_keyLength = MakeWagKeyFromFileName(fileName, job->m_key);
    }
    const int32_t code = g_ThreadWorker.PostJob(jobId, job, timeLimit);
    if (code != 0) {
        REPORT_ERR();
        delete job;
        return ThreadWorkerResultToHr(static_cast<uint32_t>(code));
    }
    return S_OK;
}

}  // namespace

template <class TTarget>
void CThreadJob_Load4agFor<TTarget>::CloseOwnedHandle() {
    if (m_ownsHandle && IsValidHandle(m_file)) CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
}

template <class TTarget>
int32_t CThreadJob_Load4agFor<TTarget>::Run(IThreadJobHandlerInterface* handler) {
    CGaf004Loader loader;
    bool created = false;
    const HRESULT hr = RunLoadBody(handler, &loader, m_target, m_size, m_file, m_index, m_create, m_x, m_y, m_format,
                                   m_key, m_keyLength, &m_cancel, &created);
    if (FAILED(hr)) ReportBodyFailure(SRC_LOC, hr);
    loader.Close();
    CloseOwnedHandle();
    if (handler) handler->SetResultValue(hr);
    if (FAILED(hr) && created) STargetOps::Release(m_target);
    if (hr == E_VM_CANCELLED) return 2;
    return FAILED(hr) ? 13 : 0;
}

template <class TTarget>
HRESULT CThreadJob_Load4agFor<TTarget>::GetDescription(wchar_t* buffer, size_t length) {
    if (buffer == nullptr || length == 0) FAIL_HR(E_INVALIDARG);
    const int n = _snwprintf(buffer, length, L"file=\"%ls\", index=%u, handle=0x%08x", m_fileName, m_index,
                             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_file)));
    if (n < 0 || static_cast<size_t>(n) >= length) {
        buffer[length - 1] = 0;
        FAIL_HR(STRSAFE_E_INSUFFICIENT_BUFFER);
    }
    return S_OK;
}

template <class TTarget>
HRESULT CThreadJob_Load4agForList<TTarget>::Add(TTarget* target, SWagPictureSize* size, const wchar_t* archiveName,
                                                uint32_t index, bool create, int32_t x, int32_t y, D3DFORMAT format,
                                                const wchar_t* fileName, const void* key, uint32_t keyLength) {
    if (target == nullptr || fileName == nullptr) FAIL_HR(E_INVALIDARG);
    if (key && keyLength > WAG_KEY_MAX) FAIL_HR(E_INVALIDARG);
    SEntry entry;
    std::memset(&entry, 0, sizeof(entry));
    entry.Target = target;
    entry.Size = size;
    if (archiveName && archiveName[0]) wcsncpy(entry.ArchiveName, archiveName, WAG_NAME_CHARS - 1);
    entry.Index = index;
    entry.Create = create;
    entry.X = x;
    entry.Y = y;
    entry.Format = format;
    wcsncpy(entry.FileName, fileName, WAG_NAME_CHARS - 1);
    if (key && keyLength) {
        std::memcpy(entry.Key, key, keyLength);
        entry.KeyLength = keyLength;
    } else {
        entry.KeyLength = MakeWagKeyFromFileName(fileName, entry.Key);
    }
    try {
        m_entries.push_back(entry);
    } catch (const std::bad_alloc&) {
        FAIL_HR(E_OUTOFMEMORY);
    }
    return S_OK;
}

template <class TTarget>
int32_t CThreadJob_Load4agForList<TTarget>::Run(IThreadJobHandlerInterface* handler) {
    HRESULT first = S_OK;
    for (SEntry& entry : m_entries) {
        CGaf004Loader loader;
        CArchiveReader archive;
        CRWFile loose;
        HANDLE file = INVALID_HANDLE_VALUE;
        HRESULT hr;
        if (entry.ArchiveName[0]) {
            int32_t fromArchive = 0;
            hr = OpenContent(&archive, entry.ArchiveName, entry.FileName, &fromArchive);
            file = archive.GetHandle();
        } else {
            hr = loose.Open(entry.FileName, true, false, false);
            file = loose.GetHandle();
        }
        if (FAILED(hr)) {
            REPORT_HR(hr);
        } else {
            bool created = false;
            hr = RunLoadBody(handler, &loader, entry.Target, entry.Size, file, entry.Index, entry.Create, entry.X,
                             entry.Y, entry.Format, entry.Key, entry.KeyLength, &m_cancel, &created);
        }
        loader.Close();
        archive.Close();
        loose.Close();
        if (FAILED(hr)) {
            ReportBodyFailure(SRC_LOC, hr);
            first = hr;
            break;
        }
    }
    // A failed entry ends the loop and is reported; the job itself reports only that it ran,
    // with the first failure kept as its result value so the poster can see it.
    if (handler) handler->SetResultValue(first);
    if (first == E_VM_CANCELLED) return 2;
    return FAILED(first) ? 13 : 0;
}

template <class TTarget>
HRESULT CThreadJob_Load4agForList<TTarget>::GetDescription(wchar_t* buffer, size_t length) {
    if (buffer == nullptr || length == 0) FAIL_HR(E_INVALIDARG);
    return S_OK;
}

template class CThreadJob_Load4agFor<CSSurface>;
template class CThreadJob_Load4agFor<CSTexture>;
template class CThreadJob_Load4agForList<CSSurface>;
template class CThreadJob_Load4agForList<CSTexture>;

HRESULT Load4agContentToTextureAsync(CSTexture* texture, SWagPictureSize* size, HANDLE file, uint32_t index,
                                     bool create, int32_t x, int32_t y, D3DFORMAT format, const wchar_t* fileName,
                                     const void* key, uint32_t keyLength, uint32_t* jobId, uint32_t timeLimit) {
    return PostLoadJob<CThreadJob_Load4agForSTexture>(texture, size, file, false, index, create, x, y, format,
                                                      fileName, key, keyLength, jobId, timeLimit);
}
HRESULT Load4agFileToTextureAsync(CSTexture* texture, SWagPictureSize* size, const wchar_t* fileName, uint32_t index,
                                  bool create, int32_t x, int32_t y, D3DFORMAT format, const void* key,
                                  uint32_t keyLength, uint32_t* jobId, uint32_t timeLimit) {
    return PostLoadJob<CThreadJob_Load4agForSTexture>(texture, size, INVALID_HANDLE_VALUE, true, index, create, x, y,
                                                      format, fileName, key, keyLength, jobId, timeLimit);
}
HRESULT Load4agContentToSurfaceAsync(CSSurface* surface, SWagPictureSize* size, HANDLE file, uint32_t index,
                                     bool create, int32_t x, int32_t y, D3DFORMAT format, const wchar_t* fileName,
                                     const void* key, uint32_t keyLength, uint32_t* jobId, uint32_t timeLimit) {
    return PostLoadJob<CThreadJob_Load4agForSSurface>(surface, size, file, false, index, create, x, y, format,
                                                      fileName, key, keyLength, jobId, timeLimit);
}
HRESULT Load4agFileToSurfaceAsync(CSSurface* surface, SWagPictureSize* size, const wchar_t* fileName, uint32_t index,
                                  bool create, int32_t x, int32_t y, D3DFORMAT format, const void* key,
                                  uint32_t keyLength, uint32_t* jobId, uint32_t timeLimit) {
    return PostLoadJob<CThreadJob_Load4agForSSurface>(surface, size, INVALID_HANDLE_VALUE, true, index, create, x, y,
                                                      format, fileName, key, keyLength, jobId, timeLimit);
}

// --- content information ---

namespace {

const wchar_t* FileNamePart(const wchar_t* name) {
    const wchar_t* a = wcsrchr(name, L'\\');
    const wchar_t* b = wcsrchr(name, L'/');
    const wchar_t* last = a > b ? a : b;
    return last ? last + 1 : name;
}

bool SameName(const wchar_t* a, const wchar_t* b) {
    return CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

// The content's name, converted; S_FALSE when it has none.
HRESULT ReadContentNameWide(IGaf004Loader* loader, uint32_t index, const SWagContentInfo& info, wchar_t* name) {
    name[0] = 0;
    const int32_t ordinal = info.Chunks.ImageOrdinal;
    if (ordinal < 0 || static_cast<uint32_t>(ordinal) >= info.Chunks.NameCount) return S_FALSE;
    char bytes[WagFormat::kNameMaxBytes + 2] = {};
    const int code = loader->ReadName(index, static_cast<uint32_t>(ordinal), bytes, WagFormat::kNameMaxBytes + 1);
    if (code != WAG_OK) FAIL_HR(WagErrorToHResult(code));
    if (MultiByteToWideChar(932, 0, bytes, -1, name, WAG_NAME_CHARS) == 0) name[0] = 0;
    name[WAG_NAME_CHARS - 1] = 0;
    return S_OK;
}

HRESULT OpenDataFile(CRWFile* file, const wchar_t* fileName, wchar_t* path) {
    HRESULT hr = BuildDataPath(path, MAX_PATH + 1, fileName);
    if (FAILED(hr)) return hr;
    hr = file->Open(path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

}  // namespace

HRESULT GetWagPictureSize(HANDLE file, const wchar_t* fileName, uint32_t index, SWagPictureSize* size) {
    if (size == nullptr || !IsValidHandle(file) || fileName == nullptr) FAIL_HR(E_INVALIDARG);
    int64_t position = 0;
    HRESULT hr = GetFilePosition64(file, &position);
    if (FAILED(hr)) return REPORT_HR(hr);
    CGaf004Loader loader;
    hr = OpenWagContainer(&loader, file, fileName, nullptr, 0, E_FAIL);
    SWagContentInfo info = {};
    info.Size = sizeof(info);
    if (SUCCEEDED(hr)) {
        const int code = loader.GetContentInfo(index, &info);
        if (code != WAG_OK) hr = Fail(SRC_LOC, WagErrorToHResult(code));
    }
    loader.Close();
    const HRESULT restored = SetFilePosition64(file, &position, FILE_BEGIN);
    if (FAILED(hr)) return hr;
    if (FAILED(restored)) return REPORT_HR(restored);
    *size = {info.Image.Width, info.Image.Height};
    return S_OK;
}

HRESULT GetWagFilePictureSize(const wchar_t* fileName, uint32_t index, SWagPictureSize* size) {
    if (fileName == nullptr) FAIL_HR(E_INVALIDARG);
    CRWFile file;
    wchar_t path[MAX_PATH + 1];
    HRESULT hr = OpenDataFile(&file, fileName, path);
    if (FAILED(hr)) return hr;
    hr = GetWagPictureSize(file.GetHandle(), path, index, size);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT Find4agContentByName(uint32_t* index, HANDLE file, const wchar_t* fileName, const wchar_t* wanted,
                             bool wholeName, const void* key, uint32_t keyLength) {
    if (index == nullptr || !IsValidHandle(file) || fileName == nullptr || wanted == nullptr) FAIL_HR(E_INVALIDARG);
    CGaf004Loader loader;
    HRESULT hr = OpenWagContainer(&loader, file, fileName, key, keyLength, E_FAIL);
    if (FAILED(hr)) return hr;
    const uint32_t count = loader.GetContentCount();
    for (uint32_t i = 0; i < count; ++i) {
        SWagContentInfo info = {};
        info.Size = sizeof(info);
        const int code = loader.GetContentInfo(i, &info);
        if (code != WAG_OK) FAIL_HR(WagErrorToHResult(code));
        wchar_t name[WAG_NAME_CHARS];
        hr = ReadContentNameWide(&loader, i, info, name);
        if (FAILED(hr)) return hr;
        if (hr == S_FALSE) continue;
        if (SameName(wholeName ? name : FileNamePart(name), wanted)) {
            *index = i;
            return S_OK;
        }
    }
    return E_CONTENT_NOT_FOUND;
}

HRESULT Find4agFileContentByName(uint32_t* index, const wchar_t* fileName, const wchar_t* wanted, bool wholeName,
                                 const void* key, uint32_t keyLength) {
    if (fileName == nullptr) FAIL_HR(E_INVALIDARG);
    CRWFile file;
    wchar_t path[MAX_PATH + 1];
    HRESULT hr = OpenDataFile(&file, fileName, path);
    if (FAILED(hr)) return hr;
    hr = Find4agContentByName(index, file.GetHandle(), path, wanted, wholeName, key, keyLength);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT ReadWagContentName(HANDLE file, const wchar_t* fileName, uint32_t index, wchar_t* name) {
    if (name == nullptr || !IsValidHandle(file) || fileName == nullptr) FAIL_HR(E_INVALIDARG);
    int64_t position = 0;
    HRESULT hr = GetFilePosition64(file, &position);
    if (FAILED(hr)) return REPORT_HR(hr);
    CGaf004Loader loader;
    if (FAILED(hr = OpenWagContainer(&loader, file, fileName, nullptr, 0, E_FAIL))) return hr;
    if (index >= loader.GetContentCount()) return E_WAG_NO_MORE;
    SWagContentInfo info = {};
    info.Size = sizeof(info);
    const int code = loader.GetContentInfo(index, &info);
    if (code != WAG_OK) FAIL_HR(WagErrorToHResult(code));
    wchar_t read[WAG_NAME_CHARS];
    hr = ReadContentNameWide(&loader, index, info, read);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) FAIL_HR(E_FAIL);
    wcscpy(name, read);
    return S_OK;
}

HRESULT ReadWagFileContentName(const wchar_t* fileName, uint32_t index, wchar_t* name) {
    if (fileName == nullptr) FAIL_HR(E_INVALIDARG);
    CRWFile file;
    wchar_t path[MAX_PATH + 1];
    HRESULT hr = OpenDataFile(&file, fileName, path);
    if (FAILED(hr)) return hr;
    hr = ReadWagContentName(file.GetHandle(), path, index, name);
    if (FAILED(hr) && hr != E_WAG_NO_MORE) return REPORT_HR(hr);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT Read4agCenterPointFromHandle(POINT* point, HANDLE file, const wchar_t* fileName, uint32_t index,
                                     const void* key, uint32_t keyLength) {
    if (point == nullptr || fileName == nullptr || !IsValidHandle(file)) FAIL_HR(E_INVALIDARG);
    CGaf004Loader loader;
    HRESULT hr = OpenWagContainer(&loader, file, fileName, key, keyLength, E_FAIL);
    if (FAILED(hr)) return hr;
    SWagContentInfo info = {};
    info.Size = sizeof(info);
    const int code = loader.GetContentInfo(index, &info);
    if (code != WAG_OK) FAIL_HR(WagErrorToHResult(code));
    // A body too short to hold a trailer has none.
    if (info.Chunks.ImageOrdinal < 0 ||
        info.Chunks.Image.Size < WagFormat::kPictureHeaderTotal + WagFormat::kCenterTrailerSize)
        return E_CONTENT_NOT_FOUND;
    loader.SeekTo(static_cast<int64_t>(info.Chunks.Image.Position) + info.Chunks.Image.Size -
                  WagFormat::kCenterTrailerSize);
    uint8_t trailer[WagFormat::kCenterTrailerSize] = {};
    uint16_t crc = 0;
    loader.ReadAndUnscramble(trailer, 4, nullptr, &crc);
    loader.ReadAndUnscramble(trailer + 4, 4, nullptr, &crc);
    loader.ReadAndUnscramble(trailer + 8, 4, nullptr, &crc);
    loader.ReadAndUnscramble(trailer + 12, 2, nullptr, &crc);
    if (!WagFormat::SameTag(trailer, WagFormat::kTagCenter)) return E_CONTENT_NOT_FOUND;
    if (crc != 0) FAIL_HR(E_DATA_DAMAGED);
    point->x = static_cast<int32_t>(WagFormat::GetU32(trailer + 4));
    point->y = static_cast<int32_t>(WagFormat::GetU32(trailer + 8));
    return S_OK;
}

HRESULT Read4agCenterPoint(POINT* point, const wchar_t* fileName, uint32_t index, const void* key,
                           uint32_t keyLength) {
    if (fileName == nullptr) FAIL_HR(E_INVALIDARG);
    CRWFile file;
    wchar_t path[MAX_PATH + 1];
    HRESULT hr = OpenDataFile(&file, fileName, path);
    if (FAILED(hr)) return hr;
    hr = Read4agCenterPointFromHandle(point, file.GetHandle(), path, index, key, keyLength);
    if (FAILED(hr) && hr != E_CONTENT_NOT_FOUND) return REPORT_HR(hr);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT ReadCenterTrailer(POINT* point, IRFile* file) {
    if (point == nullptr || file == nullptr) FAIL_HR(E_INVALIDARG);
    uint32_t size = 0;
    HRESULT hr = file->GetSize(&size);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (size < WagFormat::kCenterTrailerSize) FAIL_HR(E_DATA_DAMAGED);
    if (FAILED(hr = file->Seek(size - WagFormat::kCenterTrailerSize, FILE_BEGIN))) return REPORT_HR(hr);
    uint8_t trailer[WagFormat::kCenterTrailerSize];
    uint16_t crc = 0;
    if (FAILED(hr = file->ReadWithCrc16(trailer, WagFormat::kCenterTrailerSize, &crc))) return REPORT_HR(hr);
    if (!WagFormat::SameTag(trailer, WagFormat::kTagCenter) || crc != 0) FAIL_HR(E_DATA_DAMAGED);
    point->x = static_cast<int32_t>(WagFormat::GetU32(trailer + 4));
    point->y = static_cast<int32_t>(WagFormat::GetU32(trailer + 8));
    return S_OK;
}

// --- C4agContentsInfo ---

HRESULT C4agContentsInfo::Load(const wchar_t* path, const void* key, uint32_t keyLength) {
    if (path == nullptr) FAIL_HR(E_INVALIDARG);
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (FAILED(hr = LoadFromHandle(file.GetHandle(), path, key, keyLength))) return REPORT_HR(hr);
    return S_OK;
}

HRESULT C4agContentsInfo::LoadFromHandle(HANDLE file, const wchar_t* fileName, const void* key, uint32_t keyLength) {
    if (fileName == nullptr || !IsValidHandle(file)) FAIL_HR(E_INVALIDARG);
    Clear();
    CGaf004Loader loader;
    HRESULT hr = OpenWagContainer(&loader, file, fileName, key, keyLength, E_FAIL);
    if (FAILED(hr)) return hr;
    const uint32_t count = loader.GetContentCount();
    if (count == 0) FAIL_HR(E_DATA_DAMAGED);
    try {
        m_entries.reserve(count);
    } catch (const std::bad_alloc&) {
        FAIL_HR(E_OUTOFMEMORY);
    }
    for (uint32_t i = 0; i < count; ++i) {
        SWagContentInfo info = {};
        info.Size = sizeof(info);
        const int code = loader.GetContentInfo(i, &info);
        if (code != WAG_OK) FAIL_HR(WagErrorToHResult(code));
        wchar_t name[WAG_NAME_CHARS];
        hr = ReadContentNameWide(&loader, i, info, name);
        if (FAILED(hr)) return hr;
        m_entries.push_back(SEntry{i, name, info.Image.Width, info.Image.Height});
    }
    return S_OK;
}

const C4agContentsInfo::SEntry* C4agContentsInfo::GetEntry(uint32_t index) const {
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
        if (SameName(wholeName ? stored : FileNamePart(stored), name)) return static_cast<int32_t>(i);
    }
    return -1;
}

const C4agContentsInfo::SEntry* C4agContentsInfo::FindByName(const wchar_t* name, bool wholeName) const {
    if (name == nullptr) {
        REPORT_ERR();
        return nullptr;
    }
    const int32_t i = IndexOfName(name, wholeName);
    return i < 0 ? nullptr : &m_entries[static_cast<size_t>(i)];
}

// --- C4agContentsInfo2 ---

void C4agContentsInfo2::Clear() {
    m_byId.clear();
    m_byName.clear();
    for (SRecord* r : m_owned) delete r;
    m_owned.clear();
}

HRESULT C4agContentsInfo2::Load(const wchar_t* path, const void* key, uint32_t keyLength, uint32_t firstId) {
    if (path == nullptr) FAIL_HR(E_INVALIDARG);
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (FAILED(hr = LoadFromHandle(file.GetHandle(), path, key, keyLength, firstId))) return REPORT_HR(hr);
    return S_OK;
}

HRESULT C4agContentsInfo2::LoadFromHandle(HANDLE file, const wchar_t* fileName, const void* key, uint32_t keyLength,
                                          uint32_t firstId) {
    if (fileName == nullptr || !IsValidHandle(file)) FAIL_HR(E_INVALIDARG);
    Clear();
    CGaf004Loader loader;
    HRESULT hr = OpenWagContainer(&loader, file, fileName, key, keyLength, E_FAIL);
    if (FAILED(hr)) return hr;
    const uint32_t count = loader.GetContentCount();
    if (count == 0) FAIL_HR(E_DATA_DAMAGED);
    for (uint32_t i = 0; i < count; ++i) {
        SWagContentInfo info = {};
        info.Size = sizeof(info);
        const int code = loader.GetContentInfo(i, &info);
        if (code != WAG_OK) FAIL_HR(WagErrorToHResult(code));
        wchar_t name[WAG_NAME_CHARS];
        hr = ReadContentNameWide(&loader, i, info, name);
        if (FAILED(hr)) return hr;
        SRecord* record = nullptr;
        try {
            record = new SRecord{firstId + i, i, fileName, FileNamePart(name), info.Image.Width, info.Image.Height};
            m_owned.push_back(record);
        } catch (const std::bad_alloc&) {
            delete record;
            FAIL_HR(E_OUTOFMEMORY);
        }
        try {
            m_byId.emplace(record->Id, record);
            m_byName.emplace(record->ContentName, record);
        } catch (const std::bad_alloc&) {
            FAIL_HR(E_OUTOFMEMORY);
        }
    }
    return S_OK;
}

const C4agContentsInfo2::SRecord* C4agContentsInfo2::FindById(uint32_t id) const {
    const auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : it->second;
}

const C4agContentsInfo2::SRecord* C4agContentsInfo2::FindByName(const wchar_t* name) const {
    if (name == nullptr) {
        REPORT_ERR();
        return nullptr;
    }
    const auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second;
}
