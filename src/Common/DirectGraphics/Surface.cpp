/*
 * Creates, locks, fills and rebuilds Direct3D 9 surfaces. CSurface owns the surface object and
 * remembers how it was made; CSSurface puts it in system memory, and CVSurface puts it in the
 * default pool with formats resolved by CGraphics. Before a device reset the default-pool object
 * is released while its description stays, and afterwards a new object is made from that
 * description and, unless it is a depth surface, cleared. Methods take m_lock and then call others
 * that take it again, so the lock has to allow nesting by its owner.
 */
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/FrameRecorder.h"

#include <cstring>

#include "Common/DirectGraphics/DeviceCaps.h"
#include "Common/DirectGraphics/PixelPack.h"
#include "Common/DirectGraphics/TemporaryRelease.h"
#include "Lib/app/Report.h"

namespace {

const wchar_t* YesNo(bool value) { return value ? L"yes" : L"no"; }

}  // namespace

// Splits 0xAARRGGBB and packs it by the format's masks: 0x80FF4020 is passed on as red FF, green
// 40, blue 20 and alpha 80.
uint32_t ArgbToFormatPixel(uint32_t argb, const SPixelFormatInfo& info) {
    const SPixelLayout layout =
        MakePixelLayout(info.BytesPerPixel, info.RedMask, info.GreenMask, info.BlueMask, info.AlphaMask);
    return PackChannels(layout, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24);
}

// ---- CSurface

CSurface::CSurface()
    : m_surface(nullptr), m_width(0), m_height(0), m_format(D3DFMT_UNKNOWN), m_pool(D3DPOOL_DEFAULT),
      m_renderTarget(false), m_lockable(false), m_depthStencil(false), m_multisample(D3DMULTISAMPLE_NONE),
      m_lock(SurfaceLockSection()) {}

// Also runs after a derived destructor has released the surface, so Release has to cope with an
// object that is already empty.
CSurface::~CSurface() { CSurface::Release(); }

// Drops the object but keeps size, format and pool, from which RestoreVideoMemory can make it
// again. It takes no lock itself; its callers hold m_lock.
void CSurface::ReleaseSurfaceObject() {
    if (m_surface) {
        m_surface->Release();
        m_surface = nullptr;
    }
}

void CSurface::Release() {
    COwnerLockGuard guard(m_lock);
    ReleaseSurfaceObject();
    m_width = m_height = 0;
    m_format = D3DFMT_UNKNOWN;
    m_pool = D3DPOOL_DEFAULT;
    m_lockable = false;
    m_lock.Close();
}

// A null device is refused before Release, so such a call leaves the present surface intact. A
// later failure leaves the old surface gone.
HRESULT CSurface::Create(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                         bool renderTarget, bool lockable, D3DMULTISAMPLE_TYPE multisample) {
    COwnerLockGuard guard(m_lock);
    if (!device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    Release();
    // Release has just closed the lock, so it must be opened again for the new surface.
    HRESULT hr = m_lock.Open();
    if (FAILED(hr)) return hr;
    hr = CreateSurfaceObject(device, width, height, format, pool, renderTarget, lockable, multisample);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return hr;
}

HRESULT CSurface::CreateDepthStencil(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                                     D3DMULTISAMPLE_TYPE multisample) {
    COwnerLockGuard guard(m_lock);
    if (!device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    Release();
    HRESULT hr = m_lock.Open();
    if (FAILED(hr)) return hr;
    hr = CreateDepthObject(device, width, height, format, multisample);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

// Shared by Create and RestoreVideoMemory, which both check the device first. The description is
// written after the object exists, so a failed create call during a restore keeps the old values
// for another try.
HRESULT CSurface::CreateSurfaceObject(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                                      D3DPOOL pool, bool renderTarget, bool lockable,
                                      D3DMULTISAMPLE_TYPE multisample) {
    COwnerLockGuard guard(m_lock);
    HRESULT hr;
    if (renderTarget) {
        // Direct3D 9 makes render targets in the default pool alone, so another pool is refused
        // here.
        if (pool != D3DPOOL_DEFAULT) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            return E_INVALIDARG;
        }
        hr = device->CreateRenderTarget(width, height, format, multisample, 0, lockable, &m_surface, nullptr);
        if (FAILED(hr)) {
            ReportHResult(SRC_LOC, hr);
            LogReport(SRC_LOC, REPORT_ERROR, L"w=%u, h=%u, f=%u(%ls), lock=%ls", width, height,
                      static_cast<unsigned>(format), GetFormatDepthName(format), YesNo(lockable));
            return hr;
        }
    } else {
        hr = device->CreateOffscreenPlainSurface(width, height, format, pool, &m_surface, nullptr);
        if (FAILED(hr)) {
            ReportHResult(SRC_LOC, hr);
            LogReport(SRC_LOC, REPORT_ERROR, L"w=%u, h=%u, f=%u(%ls), p=%u(%ls)", width, height,
                      static_cast<unsigned>(format), GetFormatDepthName(format), static_cast<unsigned>(pool),
                      GetPoolName(pool));
            return hr;
        }
        // Plain surfaces have no multisampling, so the caller's value is not recorded.
        multisample = D3DMULTISAMPLE_NONE;
    }
    D3DSURFACE_DESC desc;
    // Reads back what the device actually made, so the stored size and format are those of the
    // real surface.
    hr = GetDesc(&desc);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    m_width = desc.Width;
    m_height = desc.Height;
    m_format = desc.Format;
    // These are kept so that RestoreVideoMemory can repeat the creation with the same arguments.
    m_renderTarget = renderTarget;
    m_lockable = lockable;
    m_pool = pool;
    m_multisample = multisample;
    m_depthStencil = false;
    return S_OK;
}

HRESULT CSurface::CreateDepthObject(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                                    D3DMULTISAMPLE_TYPE multisample) {
    COwnerLockGuard guard(m_lock);
    // FALSE turns discarding off, so depth contents stay valid when another depth surface is set
    // in between.
    HRESULT hr = device->CreateDepthStencilSurface(width, height, format, multisample, 0, FALSE, &m_surface, nullptr);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    D3DSURFACE_DESC desc;
    hr = GetDesc(&desc);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    m_width = desc.Width;
    m_height = desc.Height;
    m_format = desc.Format;
    m_depthStencil = true;
    // CreateDepthStencilSurface takes no pool argument; the result is in the default pool, so
    // ReleaseVideoMemory will drop it before a reset.
    m_pool = D3DPOOL_DEFAULT;
    m_renderTarget = false;
    m_lockable = false;
    m_multisample = multisample;
    return S_OK;
}

HRESULT CSurface::GetDesc(D3DSURFACE_DESC* desc) {
    COwnerLockGuard guard(m_lock);
    if (!desc) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (!m_surface) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return static_cast<HRESULT>(0x8007000D);
    }
    HRESULT hr = m_surface->GetDesc(desc);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return hr;
}

// The result 1 is a success code meaning there was nothing to do; FAILED does not catch it, so
// callers carry on.
HRESULT CSurface::ReleaseVideoMemory() {
    COwnerLockGuard guard(m_lock);
    if (!IsDescribed()) return 1;
    // Surfaces in the other pools survive a reset and keep their contents.
    if (m_pool != D3DPOOL_DEFAULT) return S_OK;
    ReleaseSurfaceObject();
    return S_OK;
}

HRESULT CSurface::RestoreVideoMemory(IDirect3DDevice9* device) {
    COwnerLockGuard guard(m_lock);
    if (!IsDescribed()) return 1;
    // An object that is still there is kept as it is, so calling this twice does no harm.
    if (m_surface) return S_OK;
    if (!device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    HRESULT hr = m_depthStencil ? CreateDepthObject(device, m_width, m_height, m_format, m_multisample)
                                : CreateSurfaceObject(device, m_width, m_height, m_format, m_pool, m_renderTarget,
                                                      m_lockable, m_multisample);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

// m_lock is held for this call and not until Unlock. The outputs are written on success alone, and
// pitch is the distance between rows in bytes, which can exceed the width times the pixel size.
HRESULT CSurface::Lock(const RECT* rect, DWORD flags, void** bits, int* pitch) {
    COwnerLockGuard guard(m_lock);
    if (!bits || !pitch) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (!m_surface) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    // Read-only locks change no pixels, so they are not noted as writes.
    if ((flags & D3DLOCK_READONLY) == 0) NoteGraphicsWrite();
    D3DLOCKED_RECT locked;
    HRESULT hr = m_surface->LockRect(&locked, rect, flags);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    *bits = locked.pBits;
    *pitch = locked.Pitch;
    return hr;
}

HRESULT CSurface::Unlock() {
    COwnerLockGuard guard(m_lock);
    if (!m_surface) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    HRESULT hr = m_surface->UnlockRect();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return hr;
}

// Default-pool surfaces are filled by the device with ColorFill, which accepts no other pool; the
// rest are locked and written pixel by pixel.
HRESULT CSurface::Fill(uint32_t argb) {
    COwnerLockGuard guard(m_lock);
    if (!m_surface) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    if (m_pool == D3DPOOL_DEFAULT) {
        IDirect3DDevice9* device = nullptr;
        HRESULT hr = GetResourceDevice(m_surface, &device);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        hr = device->ColorFill(m_surface, nullptr, argb);
        // Gives back the device reference before the result is tested, so it is dropped on both
        // paths.
        device->Release();
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        return S_OK;
    }
    SPixelFormatInfo info;
    // The byte buffer below holds 8 bytes, so wider pixels are refused.
    if (!GetPixelFormatInfo(m_format, &info) || info.BytesPerPixel > 8) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_VM_WRONG_THREAD;
    }
    // Held in 64 bits so that the shifts below, up to 56, are defined; the upper four bytes come
    // out as zero.
    const uint64_t pixel = ArgbToFormatPixel(argb, info);
    NoteGraphicsWrite();
    D3DLOCKED_RECT locked;
    HRESULT hr = m_surface->LockRect(&locked, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    uint8_t bytes[8];
    // Lowest byte first, as the pixel lies in memory: 0x80FF4020 becomes 20 40 FF 80. A 16-bit
    // format copies just the first two bytes.
    for (uint32_t i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(pixel >> (8 * i));
    uint8_t* row = static_cast<uint8_t*>(locked.pBits);
    // Rows are stepped by the pitch, because a row in memory may be longer than its pixels.
    for (UINT y = 0; y < m_height && info.BytesPerPixel > 0; ++y, row += locked.Pitch) {
        uint8_t* p = row;
        for (UINT x = 0; x < m_width; ++x, p += info.BytesPerPixel) memcpy(p, bytes, info.BytesPerPixel);
    }
    m_surface->UnlockRect();
    return S_OK;
}

HRESULT CSurface::FillRGBA(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    // Alpha is widened first, since shifting a promoted int by 24 would overflow from 128 upwards.
    // Red 1, green 2, blue 3 and alpha 255 give 0xFF010203.
    return Fill(static_cast<uint32_t>(alpha) << 24 | red << 16 | green << 8 | blue);
}

// Expects components from 0 to 1. Fractions are cut, so 0.5 gives 127, and values above the range
// wrap around: 1.1 gives 280, stored as 24.
HRESULT CSurface::FillFloat(float red, float green, float blue, float alpha) {
    return FillRGBA(static_cast<uint8_t>(static_cast<int>(red * 255)), static_cast<uint8_t>(static_cast<int>(green * 255)),
                    static_cast<uint8_t>(static_cast<int>(blue * 255)), static_cast<uint8_t>(static_cast<int>(alpha * 255)));
}

HRESULT CSurface::FillColor(const D3DXCOLOR& color) { return FillFloat(color.r, color.g, color.b, color.a); }

// COLORREF keeps red in its lowest byte, the reverse of the order Fill takes, so it is split and
// repacked. It carries no alpha, hence the separate argument.
HRESULT CSurface::FillColorRef(COLORREF color, uint8_t alpha) {
    return FillRGBA(GetRValue(color), GetGValue(color), GetBValue(color), alpha);
}

HRESULT CSurface::GetDC(HDC* dc) {
    COwnerLockGuard guard(m_lock);
    if (!m_surface) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_VM_MISSING;
    }
    // GDI may draw through the context, so handing one out counts as a write. The caller has to
    // return it through ReleaseDC.
    NoteGraphicsWrite();
    HRESULT hr = m_surface->GetDC(dc);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return hr;
}

HRESULT CSurface::ReleaseDC(HDC dc) {
    COwnerLockGuard guard(m_lock);
    if (!m_surface) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_VM_MISSING;
    }
    HRESULT hr = m_surface->ReleaseDC(dc);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return hr;
}

// ---- CSSurface

CSSurface::CSSurface() {}

CSSurface::~CSSurface() { CSSurface::Release(); }

HRESULT CSSurface::Create(CGraphics* graphics, UINT width, UINT height, D3DFORMAT format) {
    if (!graphics) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    format = graphics->ResolveSurfaceFormat(format);
    // The two false values are renderTarget and lockable. CreateSurfaceObject passes lockable to
    // the device for render targets alone, so it does not restrict locking here.
    HRESULT hr = CSurface::Create(graphics->GetDevice(), width, height, format, D3DPOOL_SYSTEMMEM, false, false,
                                  D3DMULTISAMPLE_NONE);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return hr;
}

void CSSurface::Release() {
    COwnerLockGuard guard(m_lock);
    CSurface::Release();
}

// ---- CVSurface

CVSurface::CVSurface()
    : m_graphics(nullptr), m_released(false), m_releaseRequested(false), m_requestedFormat(D3DFMT_UNKNOWN) {}

CVSurface::~CVSurface() { CVSurface::Release(); }

HRESULT CVSurface::Create(CGraphics* graphics, UINT width, UINT height, D3DFORMAT format, bool renderTarget,
                          bool lockable, D3DMULTISAMPLE_TYPE multisample, const wchar_t*) {
    if (!graphics) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    const D3DFORMAT resolved = graphics->ResolveSurfaceFormat(format);
    HRESULT hr = CSurface::Create(graphics->GetDevice(), width, height, resolved, D3DPOOL_DEFAULT, renderTarget,
                                  lockable, multisample);
    if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
    // CSurface::Create starts with a Release, and CVSurface::Release clears these fields, so they
    // are written afterwards. They are set even when creation failed; hr still reports that.
    m_graphics = graphics;
    m_released = false;
    m_releaseRequested = false;
    // The format as asked for, not as resolved, so that Recreate can resolve it afresh after a
    // reset.
    m_requestedFormat = format;
    return hr;
}

HRESULT CVSurface::CreateDepthStencil(CGraphics* graphics, UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE multisample, const wchar_t*) {
    if (!graphics) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    const D3DFORMAT resolved = graphics->ResolveSurfaceFormat(format);
    HRESULT hr = CSurface::CreateDepthStencil(graphics->GetDevice(), width, height, resolved, multisample);
    if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
    m_graphics = graphics;
    m_released = false;
    m_releaseRequested = false;
    m_requestedFormat = format;
    return hr;
}

void CVSurface::Release() {
    COwnerLockGuard guard(m_lock);
    // Without graphics, the later ReleaseForReset and Recreate calls return without touching a
    // surface.
    m_graphics = nullptr;
    m_released = false;
    m_releaseRequested = false;
    m_requestedFormat = D3DFMT_UNKNOWN;
    CSurface::Release();
}

// The overload's 1, for nothing to do, counts as success and is returned as S_OK here.
HRESULT CVSurface::ReleaseForReset() {
    HRESULT hr = ReleaseForReset(m_graphics);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT CVSurface::Recreate() {
    HRESULT hr = Recreate(m_graphics);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT CVSurface::ReleaseForReset(CGraphics* graphics) {
    COwnerLockGuard guard(m_lock);
    // A temporarily released surface has no object left to drop before the reset.
    if (!graphics || m_released) return 1;
    HRESULT hr = ReleaseVideoMemory();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT CVSurface::Recreate(CGraphics* graphics) {
    COwnerLockGuard guard(m_lock);
    if (!graphics) return 1;
    // Comes before the m_released test, so a temporarily released surface gets the new format too,
    // and before RecreateAndClear, which creates the object in m_format.
    m_format = graphics->ResolveSurfaceFormat(m_requestedFormat);
    if (m_released) return 1;
    HRESULT hr = RecreateAndClear(graphics);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT CVSurface::QueryFlags(uint16_t* flags) {
    if (!flags) return E_INVALIDARG;
    *flags = 0;
    return S_OK;
}

uint32_t CVSurface::GetVideoMemorySize() { return 0; }

// A new default-pool surface has undefined contents, so it is filled with transparent black. An
// object that was still present is cleared as well. A failed fill is reported but does not fail
// the call.
HRESULT CVSurface::RecreateAndClear(CGraphics* graphics) {
    COwnerLockGuard guard(m_lock);
    if (!graphics) return 1;
    HRESULT hr = RestoreVideoMemory(graphics->GetDevice());
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // ColorFill does not work on depth surfaces, so they are left for the renderer to clear.
    if (m_surface && !m_depthStencil) {
        hr = Fill(0);
        if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

HRESULT CVSurface::RequestTemporaryRelease() {
    COwnerLockGuard guard(m_lock);
    return RequestTemporaryReleaseOf(m_graphics, m_released, &m_releaseRequested);
}

HRESULT CVSurface::TemporaryRelease() {
    COwnerLockGuard guard(m_lock);
    // The callback drops the object alone, so the description stays for RestoreTemporaryRelease to
    // build from.
    return RunTemporaryRelease(&m_released, &m_releaseRequested, [this] { ReleaseSurfaceObject(); });
}

HRESULT CVSurface::RestoreTemporaryRelease() {
    COwnerLockGuard guard(m_lock);
    return RestoreTemporaryReleaseOf(&m_released, &m_releaseRequested, [this] {
        // The format must be resolved before the object is rebuilt, because the rebuild reads
        // m_format.
        if (m_graphics) m_format = m_graphics->ResolveSurfaceFormat(m_requestedFormat);
        return RecreateAndClear(m_graphics);
    });
}

// Without graphics the format comes back unchanged.
D3DFORMAT ResolveSurfaceFormatOf(D3DFORMAT format, CGraphics* graphics) {
    return graphics ? graphics->ResolveSurfaceFormat(format) : format;
}
