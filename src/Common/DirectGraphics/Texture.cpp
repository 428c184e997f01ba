/*
 * Creates, fills, locks and rebuilds square Direct3D textures of two kinds that work as a pair. A
 * CSTexture holds pixels in system memory; a CVTexture lives in the default pool and takes its
 * pixels from the CSTexture bound to it, through UpdateFromSource(). The pair is linked both ways,
 * by m_source and m_bound, and binding or unbinding changes both ends. For a device reset the
 * video object goes but its description stays, from which Recreate() builds it again. Large
 * released system textures wait in g_kept for a later Create() with the same device, edge and
 * format.
 */
#include "Common/DirectGraphics/Texture.h"
#include "Common/DirectGraphics/FrameRecorder.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Common/DirectGraphics/DeviceCaps.h"
#include "Common/DirectGraphics/TemporaryRelease.h"
#include "Lib/app/Report.h"

namespace {

constexpr HRESULT kInvalidData = static_cast<HRESULT>(0x8007000D);  // size or format mismatch
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490);

// Callback for D3DXFillTexture: it ignores the texel's position and size, so each texel gets the
// one colour that data points to.
VOID WINAPI FillWithVector(D3DXVECTOR4* out, const D3DXVECTOR2*, const D3DXVECTOR2*, LPVOID data) {
    *out = *static_cast<const D3DXVECTOR4*>(data);
}

// The texel D3DXFillTexture writes for a colour in a format: filled once into a 1 x 1
// texture and kept for the next fill of the same colour and format (a picture's tiles are
// filled one after another with one colour). False for a format without a fixed pixel size
// of 1 to 4 bytes.
bool FillTexelOf(IDirect3DDevice9* device, D3DFORMAT format, const D3DXVECTOR4& color, uint8_t texel[4],
                 uint32_t* bytes) {
    SPixelFormatInfo info;
    if (!GetPixelFormatInfo(format, &info) || info.BytesPerPixel == 0 || info.BytesPerPixel > 4) return false;
    // Guards the single remembered texel below. It is not held while the 1 x 1 texture is made, so
    // two threads may both work out a texel; the one that stores last is remembered.
    static std::mutex lock;
    static struct {
        bool Valid;
        D3DFORMAT Format;
        D3DXVECTOR4 Color;
        uint8_t Texel[4];
    } last = {};
    *bytes = info.BytesPerPixel;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The colour is compared exactly, component by component; the slightest difference only
        // costs a new 1 x 1 fill.
        if (last.Valid && last.Format == format && last.Color == color) {
            memcpy(texel, last.Texel, 4);
            return true;
        }
    }
    IDirect3DTexture9* one = nullptr;
    if (FAILED(device->CreateTexture(1, 1, 1, 0, format, D3DPOOL_SYSTEMMEM, &one, nullptr))) return false;
    // D3DXFillTexture takes its data as a non-const pointer, hence the copy of the const colour.
    D3DXVECTOR4 value = color;
    D3DLOCKED_RECT locked;
    bool done = SUCCEEDED(D3DXFillTexture(one, FillWithVector, &value)) &&
                SUCCEEDED(one->LockRect(0, &locked, nullptr, D3DLOCK_READONLY));
    if (done) {
        // Clears the bytes past the pixel size, as callers and the remembered entry copy all 4
        // bytes even for a format of 1 to 3 bytes.
        memset(texel, 0, 4);
        memcpy(texel, locked.pBits, info.BytesPerPixel);
        one->UnlockRect(0);
        std::lock_guard<std::mutex> guard(lock);
        last = {true, format, color, {texel[0], texel[1], texel[2], texel[3]}};
    }
    one->Release();
    return done;
}

// Every level of a system-memory texture filled with the texel D3DXFillTexture writes for the
// colour, row by row: its pixels without a call of the fill function for each texel.
HRESULT FillLevelsWithTexel(IDirect3DTexture9* texture, D3DFORMAT format, D3DXVECTOR4* color) {
    IDirect3DDevice9* device = nullptr;
    HRESULT hr = GetResourceDevice(texture, &device);
    if (FAILED(hr)) return hr;
    uint8_t texel[4];
    uint32_t bytes = 0;
    const bool known = FillTexelOf(device, format, *color, texel, &bytes);
    device->Release();
    // Formats without a usable texel, such as those wider than 4 bytes, take the slow way with a
    // callback for each texel.
    if (!known) return D3DXFillTexture(texture, FillWithVector, color);
    uint32_t value = 0;
    // The texel's bytes in memory order become a little-endian number. Opaque red in R5G6B5 is
    // stored as 00 F8, which gives value 0x0000F800; the 16-bit case below casts it to 0xF800 and
    // so writes the same two bytes.
    memcpy(&value, texel, 4);
    for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc;
        D3DLOCKED_RECT locked;
        hr = texture->GetLevelDesc(level, &desc);
        if (SUCCEEDED(hr)) hr = texture->LockRect(level, &locked, nullptr, 0);
        if (FAILED(hr)) return hr;
        for (UINT y = 0; y < desc.Height; ++y) {
            // Rows are stepped by Pitch and not by width times pixel size, since the driver may
            // pad the end of a row.
            uint8_t* row = static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
            switch (bytes) {
            case 4: std::fill_n(reinterpret_cast<uint32_t*>(row), desc.Width, value); break;
            case 2: std::fill_n(reinterpret_cast<uint16_t*>(row), desc.Width, static_cast<uint16_t>(value)); break;
            case 1: memset(row, texel[0], desc.Width); break;
            // Formats of 3 bytes have no integer type of their size, so each texel is copied byte
            // for byte.
            default:
                for (UINT x = 0; x < desc.Width; ++x) memcpy(row + x * bytes, texel, bytes);
                break;
            }
        }
        hr = texture->UnlockRect(level);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Default-pool textures cannot be locked: they are written by an upload from a
// system-memory texture filled with the colour.
HRESULT FillThroughSystemCopy(IDirect3DTexture9* texture, UINT edge, D3DFORMAT format, D3DXVECTOR4* color) {
    IDirect3DDevice9* device = nullptr;
    HRESULT hr = GetResourceDevice(texture, &device);
    if (FAILED(hr)) return hr;
    IDirect3DTexture9* copy = nullptr;
    // UpdateTexture() needs a system-memory source of the same format and a default-pool target.
    // Size and level count are taken from the target, so that each of its levels has a partner in
    // the copy.
    hr = device->CreateTexture(edge, edge, texture->GetLevelCount(), 0, format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    if (SUCCEEDED(hr)) hr = FillLevelsWithTexel(copy, format, color);
    if (SUCCEEDED(hr)) hr = device->UpdateTexture(copy, texture);
    // The copy may be null when its creation failed. Both references are dropped on the failure
    // path too, so hr is carried to the end instead of returning early.
    if (copy) copy->Release();
    device->Release();
    return hr;
}

// Every level of a render-target texture cleared by the device.
HRESULT ColorFillLevels(IDirect3DTexture9* texture, D3DCOLOR color) {
    IDirect3DDevice9* device = nullptr;
    HRESULT hr = GetResourceDevice(texture, &device);
    if (FAILED(hr)) return hr;
    // The loop stops at the first level that fails, and that level's error is what the caller
    // gets.
    for (DWORD level = 0; SUCCEEDED(hr) && level < texture->GetLevelCount(); ++level) {
        IDirect3DSurface9* surface = nullptr;
        hr = texture->GetSurfaceLevel(level, &surface);
        if (SUCCEEDED(hr)) {
            hr = device->ColorFill(surface, nullptr, color);
            surface->Release();
        }
    }
    device->Release();
    return hr;
}

// The kept system textures, oldest first.
struct SKeptTexture {
    // The list owns one reference to this texture. It passes to whoever takes the entry out, or is
    // released when the entry is dropped.
    IDirect3DTexture9* Texture;
    IDirect3DDevice9* Device;  // as the engine sees it (GetResourceDevice); not held: the texture holds it
    UINT Edge;
    D3DFORMAT Format;
    uint64_t Bytes;
};
std::mutex g_keptLock;
std::vector<SKeptTexture> g_kept;
// Sum of Bytes over g_kept. It changes together with the list under g_keptLock, or the limit test
// in KeepTexture() would go wrong.
uint64_t g_keptBytes = 0;

// Keeps a released system texture when it is large, plain, of the engine's device and no one
// else holds it.
bool KeepTexture(IDirect3DTexture9* texture, UINT edge, D3DFORMAT format, UINT levels, DWORD usage, D3DPOOL pool) {
    SPixelFormatInfo info;
    // On true the caller's reference now belongs to the list, so the caller must forget its
    // pointer without releasing it. On false nothing has changed and the caller still has to
    // release the texture.
    if (!texture || pool != D3DPOOL_SYSTEMMEM || levels != 1 || usage != 0 || edge < kKeptTextureMinEdge ||
        !GetPixelFormatInfo(format, &info))
        return false;
    texture->AddRef();
    // Release() returns the references that remain after the AddRef() just made is undone. 1 means
    // the caller's own is the only one; with 2 someone else could still write to the texture after
    // it is handed out again.
    if (texture->Release() != 1) return false;  // still in use elsewhere
    IDirect3DDevice9* device = nullptr;
    if (FAILED(GetResourceDevice(texture, &device))) return false;
    // Only the pointer value is compared and stored from here on, so the reference from
    // GetResourceDevice() can go at once.
    device->Release();
    // Only textures of the engine's live device: once it is released nothing is kept for it.
    if (device != g_Graphics.GetDevice()) return false;
    // Widened before multiplying, so the product is formed in 64 bits. A 1024 x 1024 texture with
    // 4 bytes per pixel counts as 4194304 bytes.
    const uint64_t bytes = static_cast<uint64_t>(edge) * edge * info.BytesPerPixel;
    // Checked before the loop below: a texture larger than the whole limit would otherwise push
    // out every kept one and still not fit.
    if (bytes > kKeptTextureBytes) return false;
    std::vector<IDirect3DTexture9*> dropped;
    {
        std::lock_guard<std::mutex> guard(g_keptLock);
        // Drops from the front, the oldest entries, until the new texture fits within the limit.
        while (!g_kept.empty() && g_keptBytes + bytes > kKeptTextureBytes) {
            dropped.push_back(g_kept.front().Texture);
            g_keptBytes -= g_kept.front().Bytes;
            g_kept.erase(g_kept.begin());
        }
        g_kept.push_back({texture, device, edge, format, bytes});
        g_keptBytes += bytes;
    }
    // Released after the lock is given up, so that g_keptLock covers only the work on the list and
    // no Direct3D call.
    for (IDirect3DTexture9* t : dropped) t->Release();
    return true;
}

// Searches from the newest entry back and passes the list's reference to the caller, or returns
// null when nothing matches. The pixels are still those of the last owner, so the caller has to
// clear or overwrite them.
IDirect3DTexture9* TakeKeptTexture(IDirect3DDevice9* device, UINT edge, D3DFORMAT format) {
    std::lock_guard<std::mutex> guard(g_keptLock);
    for (size_t i = g_kept.size(); i-- > 0;) {
        const SKeptTexture& k = g_kept[i];
        if (k.Device != device || k.Edge != edge || k.Format != format) continue;
        // Read before the erase, which leaves the reference k pointing at another entry or past
        // the end.
        IDirect3DTexture9* texture = k.Texture;
        g_keptBytes -= k.Bytes;
        g_kept.erase(g_kept.begin() + static_cast<std::ptrdiff_t>(i));
        return texture;
    }
    return nullptr;
}

}  // namespace

// Drops the kept textures of one device, or all of them when device is null. A kept texture holds
// a reference to its device, so the device cannot go away fully while entries for it remain.
void ReleaseKeptTextures(IDirect3DDevice9* device) {
    std::vector<IDirect3DTexture9*> dropped;
    {
        std::lock_guard<std::mutex> guard(g_keptLock);
        // Going from the back keeps the indices still to be visited valid, as an erase moves only
        // the entries behind it.
        for (size_t i = g_kept.size(); i-- > 0;) {
            if (device && g_kept[i].Device != device) continue;
            dropped.push_back(g_kept[i].Texture);
            g_keptBytes -= g_kept[i].Bytes;
            g_kept.erase(g_kept.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    for (IDirect3DTexture9* t : dropped) t->Release();
}

uint32_t GetKeptTextureCount() {
    std::lock_guard<std::mutex> guard(g_keptLock);
    return static_cast<uint32_t>(g_kept.size());
}

// ---- CTexture

CTexture::CTexture()
    : m_texture(nullptr), m_edge(0), m_format(D3DFMT_UNKNOWN), m_levels(0), m_usage(0), m_pool(D3DPOOL_DEFAULT),
      m_lockCount(0), m_lock(TextureLockSection()) {}

CTexture::~CTexture() { CTexture::Release(); }

// Drops only the Direct3D object. Edge, format, levels, usage and pool stay, since
// RestoreVideoMemory() creates the next object from them.
void CTexture::ReleaseTextureObject() {
    if (m_texture) {
        m_texture->Release();
        m_texture = nullptr;
    }
}

void CTexture::Release() {
    COwnerLockGuard guard(m_lock);
    ReleaseTextureObject();
    m_edge = 0;
    m_format = D3DFMT_UNKNOWN;
    m_levels = 0;
    m_usage = 0;
    m_pool = D3DPOOL_DEFAULT;
    m_lockCount = 0;
    m_lock.Close();
}

HRESULT CTexture::Create(IDirect3DDevice9* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                         D3DPOOL pool) {
    COwnerLockGuard guard(m_lock);
    if (!device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // Whatever was held before goes first, object and description, so a failed creation does not
    // leave the old texture in place.
    Release();
    HRESULT hr = m_lock.Open();
    if (FAILED(hr)) return hr;
    hr = CreateTextureObject(device, edge, levels, usage, format, pool);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return hr;
}

HRESULT CTexture::CreateTextureObject(IDirect3DDevice9* device, UINT edge, UINT levels, DWORD usage,
                                      D3DFORMAT format, D3DPOOL pool) {
    COwnerLockGuard guard(m_lock);
    IDirect3DTexture9* texture = nullptr;
    // Edge serves as both width and height: each texture here is square, and the rest of the class
    // stores one size only.
    HRESULT hr = device->CreateTexture(edge, edge, levels, usage, format, pool, &texture, nullptr);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        LogReport(SRC_LOC, REPORT_ERROR, L"w=%u, h=%u, lv=%u, us=0x%08x, f=%u(%ls), p=%u(%ls)", edge, edge, levels,
                  static_cast<unsigned>(usage), static_cast<unsigned>(format), GetFormatDepthName(format),
                  static_cast<unsigned>(pool), GetPoolName(pool));
        return hr;
    }
    return AdoptTextureObject(texture, levels, usage, pool);
}

// Takes over a texture object (its reference) and its description.
HRESULT CTexture::AdoptTextureObject(IDirect3DTexture9* texture, UINT levels, DWORD usage, D3DPOOL pool) {
    COwnerLockGuard guard(m_lock);
    // Set before GetDesc(), which reads the description from m_texture.
    m_texture = texture;
    D3DSURFACE_DESC desc;
    HRESULT hr = GetDesc(&desc);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // Edge and format come from the object itself, while levels, usage and pool are taken from the
    // caller's arguments. That is why a texture from the kept list can be adopted just like a new
    // one.
    m_edge = desc.Width;
    m_format = desc.Format;
    m_levels = levels;
    m_usage = usage;
    m_pool = pool;
    m_lockCount = 0;
    return S_OK;
}

HRESULT CTexture::GetDesc(D3DSURFACE_DESC* desc) {
    COwnerLockGuard guard(m_lock);
    if (!desc) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (!m_texture) {
        memset(desc, 0, sizeof(*desc));
        // Returns 1 and a zeroed description for an empty texture. FAILED() is false for 1, so a
        // caller that tests only for failure goes on with size 0.
        return 1;
    }
    return m_texture->GetLevelDesc(0, desc);
}

uint32_t CTexture::GetByteSize() {
    COwnerLockGuard guard(m_lock);
    SPixelFormatInfo info;
    if (!m_texture || !GetPixelFormatInfo(m_format, &info)) return 0;
    // Counts the top level only: 256 x 256 with 4 bytes per pixel gives 262144, with or without
    // smaller levels.
    return m_edge * m_edge * info.BytesPerPixel;
}

HRESULT CTexture::ReleaseVideoMemory() {
    if (!IsDescribed()) return 1;
    // Only default-pool objects have to go before a device reset; the other pools survive it, so
    // their object is left alone and the call still succeeds.
    if (m_pool != D3DPOOL_DEFAULT) return S_OK;
    ReleaseTextureObject();
    return S_OK;
}

HRESULT CTexture::RestoreVideoMemory(IDirect3DDevice9* device) {
    if (!IsDescribed()) return 1;
    // An object that is still there is kept, which makes a second call harmless to its contents.
    if (m_texture) return S_OK;
    if (!device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // The members are passed by value, so AdoptTextureObject() can store the new description over
    // them without changing the request.
    HRESULT hr = CreateTextureObject(device, m_edge, m_levels, m_usage, m_format, m_pool);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT CTexture::Lock(UINT level, const RECT* rect, DWORD flags, void** bits, int* pitch) {
    COwnerLockGuard guard(m_lock);
    if (!bits || !pitch) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (!m_texture || m_lockCount > 0x10000000) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    // Any lock without the read-only flag counts as a write and is noted before the caller gets
    // the pointer. The flag must therefore be given truthfully by code that only reads.
    if ((flags & D3DLOCK_READONLY) == 0) NoteGraphicsWrite();
    D3DLOCKED_RECT locked;
    HRESULT hr = m_texture->LockRect(level, &locked, rect, flags);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    *bits = locked.pBits;
    *pitch = locked.Pitch;
    // Counts successful locks over all levels together. UpdateFromSource() refuses to upload while
    // it is above 0, and CSTexture::Release() does not keep such a texture.
    ++m_lockCount;
    return hr;
}

HRESULT CTexture::Unlock(UINT level) {
    COwnerLockGuard guard(m_lock);
    if (!m_texture) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    HRESULT hr = m_texture->UnlockRect(level);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // Lowered only after Direct3D accepted the unlock, and never below 0, so an extra unlock
    // cannot wrap the count.
    if (m_lockCount > 0) --m_lockCount;
    return hr;
}

HRESULT CTexture::AddDirtyRect(const RECT* rect) {
    COwnerLockGuard guard(m_lock);
    if (!m_texture) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    HRESULT hr = m_texture->AddDirtyRect(rect);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return hr;
}

DWORD CTexture::GetLevelCount() {
    COwnerLockGuard guard(m_lock);
    if (!m_texture) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return 0;
    }
    return m_texture->GetLevelCount();
}

// Direct3D adds a reference to the surface it returns, so the caller has to release it.
HRESULT CTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    COwnerLockGuard guard(m_lock);
    if (!m_texture) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_PENDING;
    }
    return m_texture->GetSurfaceLevel(level, surface);
}

HRESULT CTexture::Fill(float red, float green, float blue, float alpha) {
    COwnerLockGuard guard(m_lock);
    if (!m_texture) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    D3DXVECTOR4 color(red, green, blue, alpha);
    NoteGraphicsWrite();
    // The pool decides the way: a default-pool texture is written through a temporary
    // system-memory copy, any other is locked and written directly.
    HRESULT hr = m_pool == D3DPOOL_DEFAULT ? FillThroughSystemCopy(m_texture, m_edge, m_format, &color)
                                           : FillLevelsWithTexel(m_texture, m_format, &color);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return hr;
}

HRESULT CTexture::FillRGBA(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    // Maps 0 to 255 onto 0.0 to 1.0, so 255 gives exactly 1.0 and 128 about 0.502.
    return Fill(red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f);
}

HRESULT CTexture::FillARGB(uint32_t argb) {
    // Each cast keeps the low 8 bits after the shift: 0x80FF4000 gives red 255, green 64, blue 0
    // and alpha 128.
    return FillRGBA(static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb),
                    static_cast<uint8_t>(argb >> 24));
}

HRESULT CTexture::FillColor(const D3DXCOLOR& color) { return Fill(color.r, color.g, color.b, color.a); }

HRESULT CTexture::FillColorRef(COLORREF color, uint8_t alpha) {
    // A COLORREF has no alpha and stores red in its lowest byte, the reverse of ARGB, so the
    // channels are picked by the Windows macros and alpha comes separately.
    return FillRGBA(GetRValue(color), GetGValue(color), GetBValue(color), alpha);
}

// ---- CSTexture

CSTexture::CSTexture() {}

// Named with its class because the cleanup of this level is wanted here. The base destructor then
// runs CTexture::Release() once more and finds no object left.
CSTexture::~CSTexture() { CSTexture::Release(); }

HRESULT CSTexture::Create(CGraphics* graphics, UINT edge, D3DFORMAT format, const RECT* overwritten) {
    if (!graphics) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // Resolved before the search, since kept entries are recorded with the format of the real
    // object and would not match an unresolved request.
    format = graphics->ResolveTextureFormat(format);
    IDirect3DDevice9* device = graphics->GetDevice();
    COwnerLockGuard guard(m_lock);
    Release();  // the texture held until now may be kept and so taken again here
    IDirect3DTexture9* kept = device ? TakeKeptTexture(device, edge, format) : nullptr;
    if (!kept) {
        // A new system-memory texture needs no clearing, so `overwritten` matters only for a kept
        // one. It is the caller's promise to write that area: until then those pixels may show the
        // last owner's picture.
        HRESULT hr = CTexture::Create(device, edge, 1, 0, format, D3DPOOL_SYSTEMMEM);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        return hr;
    }
    // CTexture::Create() opens the lock on the other path; it is skipped here, so the lock is
    // opened by hand. If that fails, the reference taken from the list is released directly, as no
    // member holds it yet.
    HRESULT hr = m_lock.Open();
    if (SUCCEEDED(hr)) hr = AdoptTextureObject(kept, 1, 0, D3DPOOL_SYSTEMMEM);
    else kept->Release();
    if (SUCCEEDED(hr)) hr = ClearExcept(overwritten);
    if (FAILED(hr)) {
        Release();
        return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

// Zeroes every pixel of a kept texture taken again but those of `overwritten`.
HRESULT CSTexture::ClearExcept(const RECT* overwritten) {
    SPixelFormatInfo info;
    if (!GetPixelFormatInfo(m_format, &info)) return E_FAIL;
    // A picture load keeps the bits no channel covers (the X of X8R8G8B8): a format with such
    // bits is cleared whole, as a new texture is zero throughout.
    const uint64_t pixelBits = info.BytesPerPixel >= 4 ? 0xFFFFFFFFull : (1ull << (8 * info.BytesPerPixel)) - 1;
    // True when the channel masks together cover the whole pixel. R5G6B5 gives 0xF800 | 0x07E0 |
    // 0x001F = 0xFFFF, equal to pixelBits for 2 bytes, so an area may be kept; X1R5G5B5 reaches
    // only 0x7FFF and is cleared whole.
    const bool everyBitWritten = (info.RedMask | info.GreenMask | info.BlueMask | info.AlphaMask) == pixelBits;
    RECT keep = {0, 0, 0, 0};
    if (overwritten && everyBitWritten) {
        // Clamps the area to the texture and keeps right and bottom from falling below left and
        // top. With edge 256, the area (16, 20, 300, 100) becomes (16, 20, 256, 100), and an
        // inverted one becomes empty.
        keep.left = std::max<LONG>(0, std::min<LONG>(overwritten->left, static_cast<LONG>(m_edge)));
        keep.top = std::max<LONG>(0, std::min<LONG>(overwritten->top, static_cast<LONG>(m_edge)));
        keep.right = std::max<LONG>(keep.left, std::min<LONG>(overwritten->right, static_cast<LONG>(m_edge)));
        keep.bottom = std::max<LONG>(keep.top, std::min<LONG>(overwritten->bottom, static_cast<LONG>(m_edge)));
    }
    void* bits = nullptr;
    int pitch = 0;
    // Goes straight to the base version, past the CanLock() test: Release() has just unbound every
    // video texture, so there is none to ask.
    HRESULT hr = CTexture::Lock(0, nullptr, 0, &bits, &pitch);
    if (FAILED(hr)) return hr;
    const size_t pixel = info.BytesPerPixel, row = m_edge * pixel;
    for (UINT y = 0; y < m_edge; ++y) {
        uint8_t* line = static_cast<uint8_t*>(bits) + static_cast<size_t>(y) * static_cast<size_t>(pitch);
        // Rows outside the kept area are cleared whole. An empty area has left equal to right, so
        // every row then comes this way.
        if (static_cast<LONG>(y) < keep.top || static_cast<LONG>(y) >= keep.bottom || keep.left == keep.right) {
            memset(line, 0, row);
        } else {
            // Clears what lies left and right of the kept area. For left 16, right 256, edge 256
            // and 4 bytes per pixel that is 64 bytes at the start and none at the end.
            memset(line, 0, keep.left * pixel);
            memset(line + keep.right * pixel, 0, row - keep.right * pixel);
        }
    }
    return Unlock(0);
}

void CSTexture::Release() {
    COwnerLockGuard guard(m_lock);
    // Done before the object goes, so that no CVTexture is left with an m_source pointing to an
    // empty or destroyed texture.
    UnbindAll();
    // A texture left locked is not kept: the next owner could not lock it.
    if (m_lockCount == 0 && KeepTexture(m_texture, m_edge, m_format, m_levels, m_usage, m_pool)) m_texture = nullptr;
    CTexture::Release();
}

// A texture with video textures bound to it may be locked only on the device thread of each of
// them, since that thread may be uploading from it. With nothing bound, any thread may lock.
bool CSTexture::CanLock() {
    COwnerLockGuard guard(m_lock);
    for (CVTexture* bound : m_bound) {
        COwnerLockGuard boundGuard(bound->m_lock);
        if (!bound->m_graphics || !bound->m_graphics->IsDeviceThread()) return false;
    }
    return true;
}

HRESULT CSTexture::Lock(UINT level, const RECT* rect, DWORD flags, void** bits, int* pitch) {
    COwnerLockGuard guard(m_lock);
    if (!CanLock()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return D3DERR_INVALIDCALL;
    }
    HRESULT hr = CTexture::Lock(level, rect, flags, bits, pitch);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return hr;
}

CVTexture* CSTexture::GetBoundTexture(uint32_t index) {
    COwnerLockGuard guard(m_lock);
    return index < m_bound.size() ? m_bound[index] : nullptr;
}

uint32_t CSTexture::GetBoundCount() {
    COwnerLockGuard guard(m_lock);
    return static_cast<uint32_t>(m_bound.size());
}

// Called back by CVTexture::UnbindSource(). It clears both ends of the link; for a texture not in
// the list it leaves the texture alone and returns an error.
HRESULT CSTexture::Unbind(CVTexture* texture) {
    COwnerLockGuard guard(m_lock);
    auto it = std::find(m_bound.begin(), m_bound.end(), texture);
    if (it == m_bound.end()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return kNotFound;
    }
    m_bound.erase(it);
    texture->m_source = nullptr;
    return S_OK;
}

void CSTexture::UnbindAll() {
    COwnerLockGuard guard(m_lock);
    while (!m_bound.empty()) {
        // UnbindSource() changes m_bound through Unbind(), which would invalidate an iterator, so
        // the front is read anew each round. Each round removes an entry, by that call or by the
        // erase below, and so the loop ends.
        CVTexture* first = m_bound.front();
        first->UnbindSource();
        // A texture that did not point back here is dropped from the list directly.
        if (!m_bound.empty() && m_bound.front() == first) {
            m_bound.erase(m_bound.begin());
            if (first->m_source == this) first->m_source = nullptr;
        }
    }
}

// Returns the raw alpha bits in the place they have in the pixel's top byte, not scaled to 255. An
// A4R4G4B4 pixel 0x9ABC gives 0x90, and A1R5G5B5 gives 0x80 or 0. Failures and pixels of 1 or 3
// bytes give 0, the same as a fully transparent pixel.
uint16_t CSTexture::GetAlpha(UINT x, UINT y) {
    COwnerLockGuard guard(m_lock);
    SPixelFormatInfo info;
    if (!GetPixelFormatInfo(m_format, &info) || info.BytesPerPixel == 0) return 0;
    if (x >= m_edge || y >= m_edge) {  // also an empty texture (edge 0)
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return 0;
    }
    void* bits = nullptr;
    int pitch = 0;
    if (FAILED(Lock(0, nullptr, D3DLOCK_READONLY, &bits, &pitch))) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return 0;
    }
    const uint8_t* p = static_cast<const uint8_t*>(bits) + static_cast<size_t>(y) * pitch + x * info.BytesPerPixel;
    uint16_t value;
    if (info.BytesPerPixel == 2) {
        // Pixels are little-endian, so the second byte holds the top bits, where these formats
        // keep their alpha.
        const uint8_t high = p[1];
        switch (m_format) {
        case D3DFMT_X1R5G5B5:
        case D3DFMT_R5G6B5: value = 0; break;
        case D3DFMT_A1R5G5B5: value = high & 0x80; break;
        case D3DFMT_A4R4G4B4: value = high & 0xF0; break;
        default: value = high; break;
        }
    } else {
        value = info.BytesPerPixel >= 4 ? p[3] : 0;
    }
    if (FAILED(Unlock(0))) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return 0;
    }
    return value;
}

// ---- CVTexture

CVTexture::CVTexture()
    : m_graphics(nullptr), m_source(nullptr), m_released(false), m_releaseRequested(false),
      m_requestedFormat(D3DFMT_UNKNOWN), m_requestedLevels(1) {}

CVTexture::~CVTexture() { CVTexture::Release(); }

HRESULT CVTexture::Create(CGraphics* graphics, UINT edge, UINT levels, D3DFORMAT format, bool renderTarget,
                          const wchar_t*) {
    if (!graphics) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    const D3DFORMAT resolved = graphics->ResolveTextureFormat(format);
    COwnerLockGuard guard(m_lock);
    UnbindSource();
    // Stored before levels may be forced to 1 below, so it keeps what the caller asked for.
    m_requestedLevels = levels;
    DWORD usage;
    // A single level needs no mipmaps. With more, Direct3D is asked to generate the smaller levels
    // itself, so only the top one has to be supplied.
    if (levels == 1 || graphics->IsMipmapDisabled()) {
        usage = renderTarget ? D3DUSAGE_RENDERTARGET : 0;
        if (graphics->IsMipmapDisabled()) levels = 1;
    } else {
        usage = D3DUSAGE_AUTOGENMIPMAP | (renderTarget ? D3DUSAGE_RENDERTARGET : 0);
    }
    HRESULT hr = CTexture::Create(graphics->GetDevice(), edge, levels, usage, resolved, D3DPOOL_DEFAULT);
    if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
    // Set after CTexture::Create(), because that begins with a Release() and CVTexture::Release()
    // clears these members.
    m_graphics = graphics;
    m_released = false;
    m_releaseRequested = false;
    // The unresolved format is kept, so that Recreate() can resolve it again after a device reset.
    m_requestedFormat = format;
    return hr;
}

void CVTexture::Release() {
    COwnerLockGuard guard(m_lock);
    m_graphics = nullptr;
    m_released = false;
    m_releaseRequested = false;
    m_requestedFormat = D3DFMT_UNKNOWN;
    UnbindSource();
    CTexture::Release();
}

HRESULT CVTexture::BindSource(CSTexture* source) {
    COwnerLockGuard guard(m_lock);
    if (!source || !source->m_texture) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (!IsDescribed()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_VM_MISSING;
    }
    // UpdateTexture() copies without converting or scaling, so both sides must agree in format and
    // size before they are linked.
    if (source->m_edge != m_edge || source->m_format != m_format) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return kInvalidData;
    }
    // Leaves the earlier source first. This keeps one entry at most for this texture in the
    // m_bound lists, even when the same source is bound again.
    UnbindSource();
    COwnerLockGuard sourceGuard(source->m_lock);
    // UpdateTexture() transfers only regions marked dirty. Marking the whole source makes the
    // first upload complete, even if earlier uploads to another texture had cleared the marks.
    source->m_texture->AddDirtyRect(nullptr);
    m_source = source;
    source->m_bound.push_back(this);
    return S_OK;
}

void CVTexture::UnbindSource() {
    COwnerLockGuard guard(m_lock);
    if (!m_source) return;
    HRESULT hr = m_source->Unbind(this);
    if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
    // Unbind() has cleared this already on success; it is needed when the source did not have this
    // texture in its list.
    m_source = nullptr;
}

// Uploads the source's dirty regions, or all of it with markDirty. It returns 1, which is not a
// failure code, when there is nothing to upload, on a thread other than the device's, or while
// either side is locked; only S_OK means that pixels were sent.
HRESULT CVTexture::UpdateFromSource(bool markDirty) {
    COwnerLockGuard guard(m_lock);
    if (!m_texture || !m_source) return 1;
    COwnerLockGuard sourceGuard(m_source->m_lock);
    if (!m_source->m_texture) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_VM_MISSING;
    }
    if (!m_graphics || !m_graphics->IsDeviceThread()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return 1;
    }
    if (m_lockCount > 0 || m_source->m_lockCount > 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return 1;
    }
    if (markDirty) m_source->m_texture->AddDirtyRect(nullptr);
    HRESULT hr = m_graphics->GetDevice()->UpdateTexture(m_source->m_texture, m_texture);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT CVTexture::ReleaseForReset() {
    // The form without argument uses the stored m_graphics and turns a result of 1 into S_OK, as
    // only failures are passed on.
    HRESULT hr = ReleaseForReset(m_graphics);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT CVTexture::Recreate() {
    HRESULT hr = Recreate(m_graphics);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT CVTexture::ReleaseForReset(CGraphics* graphics) {
    COwnerLockGuard guard(m_lock);
    // A temporarily released texture has no object to drop, and its return is left to
    // RestoreTemporaryRelease().
    if (!graphics || m_released) return 1;
    if (!IsDescribed() || m_pool != D3DPOOL_DEFAULT) return S_OK;
    // Direct3D refuses a reset while default-pool objects exist. The source link and description
    // stay, and m_released stays false, so that Recreate() knows to build this one again.
    ReleaseTextureObject();
    return S_OK;
}

HRESULT CVTexture::Recreate(CGraphics* graphics) {
    COwnerLockGuard guard(m_lock);
    if (!graphics) return 1;
    // Resolved again from the request, as the device may now call for another format. It must come
    // before the re-creation, which uses m_format, and before the test below, so that a
    // temporarily released texture gets it too.
    m_format = graphics->ResolveTextureFormat(m_requestedFormat);
    if (m_released) return 1;
    HRESULT hr = RecreateAndRefill(graphics);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT CVTexture::QueryFlags(uint16_t* flags) {
    if (!flags) return E_INVALIDARG;
    *flags = 0;
    return S_OK;
}

// Gives 0 while the object is released, because GetByteSize() needs m_texture and not just the
// description.
uint32_t CVTexture::GetVideoMemorySize() { return GetByteSize(); }

HRESULT CVTexture::RecreateAndRefill(CGraphics* graphics) {
    COwnerLockGuard guard(m_lock);
    if (!graphics) return 1;
    // Does nothing when the object still exists, but the contents are written again below in
    // either case.
    HRESULT hr = RestoreVideoMemory(graphics->GetDevice());
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // Without a source the texture comes back transparent black: a render target is
    // cleared by the device, any other texture by an upload.
    if (m_source)
        hr = UpdateFromSource(true);
    else if (m_texture && (m_usage & D3DUSAGE_RENDERTARGET))
        hr = ColorFillLevels(m_texture, 0);
    else if (m_texture)
        hr = Fill(0, 0, 0, 0);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT CVTexture::RequestTemporaryRelease() {
    COwnerLockGuard guard(m_lock);
    return RequestTemporaryReleaseOf(m_graphics, m_released, &m_releaseRequested);
}

HRESULT CVTexture::TemporaryRelease() {
    COwnerLockGuard guard(m_lock);
    // The source link, description and requested format are left in place for the restore. Once
    // m_released is set, ReleaseForReset() and Recreate() return 1 and leave this texture alone.
    return RunTemporaryRelease(&m_released, &m_releaseRequested, [this] { ReleaseTextureObject(); });
}

HRESULT CVTexture::RestoreTemporaryRelease() {
    COwnerLockGuard guard(m_lock);
    return RestoreTemporaryReleaseOf(&m_released, &m_releaseRequested, [this] {
        // A reset may have happened while the texture was away, so the format is resolved again
        // before the object is created from it.
        if (m_graphics) m_format = m_graphics->ResolveTextureFormat(m_requestedFormat);
        return RecreateAndRefill(m_graphics);
    });
}

bool CVTexture::IsOnDeviceThread() { return m_graphics ? m_graphics->IsDeviceThread() : false; }

// Without a graphics object there is nothing to resolve against, and the format comes back
// unchanged.
D3DFORMAT ResolveTextureFormatOf(D3DFORMAT format, CGraphics* graphics) {
    return graphics ? graphics->ResolveTextureFormat(format) : format;
}
