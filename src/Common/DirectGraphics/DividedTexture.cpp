/*
 * Keeps a picture as a grid of square tiles, each a system-memory texture paired with a device
 * texture. Creation builds the grid; copies and fills then write the system-memory pixels, Upload
 * sends them to the device textures, and ComposeToTexture copies those into one destination, so
 * new pixels show there only after all three steps in that order. The device textures belong to
 * the graphics object, which may delete them all by itself, so code here asks LiveDevice before it
 * touches one.
 */
#include "Common/DirectGraphics/DividedTexture.h"
#include "Common/DirectGraphics/FrameRecorder.h"

#include <exception>
#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/GsCopy.h"
#include "Common/DirectGraphics/Surface.h"
#include "Lib/app/Report.h"
#include "Lib/blend/PixelBlend.h"

namespace {

// The tile's device texture while its graphics object still holds it; null once a release
// of that object has deleted it.
CVTexture* LiveDevice(const CDividedTexture::STile* tile) {
    // A stale pointer cannot be recognised by its value, so the generation decides: a tile made in
    // generation 2 counts as empty once the object has reached 3, though Device is still set. The
    // graphics object itself is read here and must outlive the tiles.
    if (!tile->Device || !tile->Graphics || tile->Graphics->GetGeneration() != tile->Generation) return nullptr;
    return tile->Device;
}

}  // namespace

CDividedTexture::CDividedTexture()
    : m_width(0), m_height(0), m_used(), m_paddedWidth(0), m_paddedHeight(0), m_target(nullptr) {}

// Release asks each tile's graphics object for its generation, so a picture with tiles has to be
// destroyed before that object.
CDividedTexture::~CDividedTexture() { Release(); }

// The target supplies the graphics object for the tiles and is remembered as the default
// destination of ComposeToTexture. No reference is taken, so it must stay alive as long as it is
// used that way.
HRESULT CDividedTexture::Create(int width, int height, CVTexture* target, UINT tileEdge) {
    if (!target || !target->GetGraphics()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    HRESULT hr = CreateOnGraphics(width, height, target->GetGraphics(), tileEdge);
    // Set afterwards because CreateOnGraphics clears m_target when it succeeds.
    if (SUCCEEDED(hr)) m_target = target;
    return hr;
}

// Adds tiles to the end of the list without dropping old ones. A failure part way leaves the tiles
// made so far in the list, where Release or the destructor frees them, and the size fields
// unchanged.
HRESULT CDividedTexture::CreateOnGraphics(int width, int height, CGraphics* graphics, UINT tileEdge) {
    if (width <= 0 || height <= 0 || !graphics) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    const UINT edge = tileEdge ? tileEdge : kDefaultTileEdge;
    // Rounded up so that a partly covered tile is still made: width 600 with edge 256 gives 855 /
    // 256 = 3 columns, while 512 gives exactly 2.
    const UINT columns = (static_cast<UINT>(width) + edge - 1) / edge;
    const UINT rows = (static_cast<UINT>(height) + edge - 1) / edge;
    try {
        for (UINT row = 0; row < rows; ++row) {
            for (UINT column = 0; column < columns; ++column) {
                STile* tile = new STile();
                // Listed before its textures exist, so that Release finds it if one of the next
                // steps fails.
                m_tiles.push_back(tile);
                HRESULT hr = tile->System.Create(graphics, edge, kFormatDefault);
                if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
                CVTexture* device = nullptr;
                // Nothing is uploaded yet; the pixels follow with Upload.
                hr = graphics->CreateTextureFromSTexture(&device, &tile->System, 1, false, L"", false);
                tile->Device = device;
                tile->Graphics = graphics;
                tile->Generation = graphics->GetGeneration();
                if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
                const LONG left = static_cast<LONG>(edge * column);
                const LONG top = static_cast<LONG>(edge * row);
                // Right and bottom tiles are cut at the picture's edge. For a 600 x 300 picture
                // with edge 256, the third tile of the first row is {512, 0, 600, 256}; its
                // textures keep the full 256 edge.
                tile->Rect = {left, top, left + static_cast<LONG>(edge) < width ? left + static_cast<LONG>(edge) : width,
                              top + static_cast<LONG>(edge) < height ? top + static_cast<LONG>(edge) : height};
            }
        }
    } catch (const std::bad_alloc&) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        LogReport(SRC_LOC, REPORT_ERROR, L"%hs", e.what());
        return E_FAIL;
    }
    m_width = width;
    m_height = height;
    m_used = {0, 0, width, height};
    // The size of the whole grid, including the unused margin: 768 for a width of 600 with edge
    // 256.
    m_paddedWidth = static_cast<int>(edge * columns);
    m_paddedHeight = static_cast<int>(edge * rows);
    m_target = nullptr;
    return S_OK;
}

// Runs creation, copy and upload in one go, but does not compose into the target; that remains the
// caller's step.
HRESULT CDividedTexture::CreateFromSurface(CSurface* surface, CVTexture* target, UINT tileEdge) {
    if (!surface || !target || surface->GetWidth() == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    HRESULT hr = Create(static_cast<int>(surface->GetWidth()), static_cast<int>(surface->GetHeight()), target, tileEdge);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    hr = CopyFromSurface(0, 0, surface, nullptr);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    hr = Upload(true);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

void CDividedTexture::Release() {
    for (STile* tile : m_tiles) {
        // Released through the graphics object by pointer, never through the texture: a
        // release of the graphics object has deleted it already.
        if (LiveDevice(tile)) tile->Graphics->ReleaseTexture(tile->Device);
        tile->Device = nullptr;
        // Comes after the device texture has gone, since that one is bound to System as its
        // source.
        tile->System.Release();
        delete tile;
    }
    m_tiles.clear();
    m_width = 0;
    m_height = 0;
    m_paddedWidth = 0;
    m_paddedHeight = 0;
    m_target = nullptr;
}

// A result of 1, for an empty source rectangle, is no failure and passes through unreported.
HRESULT CDividedTexture::CopyFromTexture(int x, int y, CTexture* source, const RECT* rect) {
    if (!source) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    HRESULT hr = CopyFromD3DTexture(x, y, source->GetTexture(), rect);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return hr;
}

HRESULT CDividedTexture::CopyFromSurface(int x, int y, CSurface* source, const RECT* rect) {
    if (!source) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    HRESULT hr = CopyFromD3DSurface(x, y, source->GetSurface(), rect);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return hr;
}

// Copies from the top mip level only. GetSurfaceLevel hands out a reference, which is given back
// whether or not the copy succeeds.
HRESULT CDividedTexture::CopyFromD3DTexture(int x, int y, IDirect3DTexture9* source, const RECT* rect) {
    if (!source) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    IDirect3DSurface9* level = nullptr;
    HRESULT hr = source->GetSurfaceLevel(0, &level);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    hr = CopyFromD3DSurface(x, y, level, rect);
    level->Release();
    return hr;
}

// Each tile takes the part of the placed rectangle that crosses it. A 100 x 50 source at (200, 0)
// with edge 256 is placed at {200, 0, 300, 50}: the first tile takes columns 200 to 255, the
// second takes {256, 0, 300, 50}, which is {0, 0, 44, 50} in its own pixels. Whatever lies outside
// the picture meets no tile and is dropped.
HRESULT CDividedTexture::CopyFromD3DSurface(int x, int y, IDirect3DSurface9* source, const RECT* rect) {
    if (!source) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    D3DSURFACE_DESC desc;
    HRESULT hr = source->GetDesc(&desc);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    const RECT bounds = {0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    RECT from = rect ? *rect : bounds;
    if (!PixelBlend::ClipRect(nullptr, &bounds, &from)) return 1;
    // The source rectangle as placed in the picture.
    const RECT placed = {x, y, x + (from.right - from.left), y + (from.bottom - from.top)};
    SPixelFormatInfo info;
    // The byte offsets below need a pixel size, so formats without one are refused before anything
    // is locked.
    if (!GetPixelFormatInfo(desc.Format, &info) || info.BytesPerPixel == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    // The source is locked once for all the tiles it reaches: under a driver that runs the
    // device on a thread of its own each lock waits for that thread.
    D3DLOCKED_RECT read;
    // With a rectangle given, pBits points at its top-left pixel, which is why the offsets below
    // are measured from placed and not from the source's corner.
    hr = source->LockRect(&read, &from, D3DLOCK_READONLY);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    hr = S_OK;
    for (STile* tile : m_tiles) {
        RECT part = placed;
        if (!PixelBlend::ClipRect(nullptr, &tile->Rect, &part)) continue;
        const RECT local = {part.left - tile->Rect.left, part.top - tile->Rect.top, part.right - tile->Rect.left,
                            part.bottom - tile->Rect.top};
        // In the example above the second tile starts 256 - 200 = 56 pixels into each row, 224
        // bytes at four bytes per pixel.
        const uint8_t* bits = static_cast<const uint8_t*>(read.pBits) +
                              static_cast<ptrdiff_t>(part.top - placed.top) * read.Pitch +
                              static_cast<ptrdiff_t>(part.left - placed.left) * info.BytesPerPixel;
        void* to = nullptr;
        int pitch = 0;
        hr = tile->System.Lock(0, &local, 0, &to, &pitch);
        // Leaves the loop instead of returning, so that the source is still unlocked below.
        if (FAILED(hr)) break;
        const bool converted =
            ConvertPixels(to, pitch, tile->System.GetFormat(), bits, read.Pitch, desc.Format,
                          static_cast<uint32_t>(local.right - local.left), static_cast<uint32_t>(local.bottom - local.top));
        // The tile is unlocked even when the conversion failed; only then is that failure turned
        // into a result.
        hr = tile->System.Unlock(0);
        if (SUCCEEDED(hr) && !converted) hr = E_FAIL;
        if (FAILED(hr)) break;
    }
    source->UnlockRect();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return hr;
}

HRESULT CDividedTexture::CopyFromPointer(const void* source) {
    LogReport(SRC_LOC, REPORT_ERROR, L"error");
    return source ? E_NOTIMPL : E_INVALIDARG;
}

// Tiles without a live device texture are passed over and do not count as failures. The first
// failing update stops the loop, with earlier tiles already uploaded.
HRESULT CDividedTexture::Upload(bool) {
    for (STile* tile : m_tiles) {
        CVTexture* device = LiveDevice(tile);
        if (!device) continue;
        HRESULT hr = device->UpdateFromSource(true);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

// A given texture replaces the target for this call only, yet a target must have been set:
// pictures made by CreateOnGraphics get E_PENDING.
HRESULT CDividedTexture::ComposeToTexture(CTexture* texture) {
    if (!m_target) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_PENDING;
    }
    CTexture* into = texture ? texture : m_target;
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = into->GetSurfaceLevel(0, &surface);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    IDirect3DDevice9* device = nullptr;
    // The device is taken from the destination surface, and the reference obtained is released on
    // each path below.
    hr = GetResourceDevice(surface, &device);
    if (FAILED(hr)) {
        surface->Release();
        return ReportHResult(SRC_LOC, hr);
    }
    for (STile* tile : m_tiles) {
        if (!LiveDevice(tile) || !tile->Device->GetTexture()) continue;
        IDirect3DSurface9* level = nullptr;
        hr = tile->Device->GetTexture()->GetSurfaceLevel(0, &level);
        if (FAILED(hr)) {
            device->Release();
            surface->Release();
            return ReportHResult(SRC_LOC, hr);
        }
        // Only the used part of an edge tile is read, 88 x 256 in the 600-pixel example. Source
        // and destination sizes are equal, so nothing is scaled and point filtering copies pixel
        // for pixel.
        const RECT from = {0, 0, tile->Rect.right - tile->Rect.left, tile->Rect.bottom - tile->Rect.top};
        hr = device->StretchRect(level, &from, surface, &tile->Rect, D3DTEXF_POINT);
        level->Release();
        // A failed tile is reported and the others still follow, so S_OK does not prove that each
        // tile arrived.
        if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
    }
    device->Release();
    surface->Release();
    return S_OK;
}

// Hands each tile's system-memory texture to fill and stops at the first failure. The device
// textures are untouched until Upload.
template <typename Fill>
HRESULT CDividedTexture::FillTiles(Fill fill) {
    for (STile* tile : m_tiles) {
        HRESULT hr = fill(tile->System);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

HRESULT CDividedTexture::FillRgba(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    return FillTiles([&](CSTexture& t) { return t.FillRGBA(red, green, blue, alpha); });
}

HRESULT CDividedTexture::FillFloat(float red, float green, float blue, float alpha) {
    return FillTiles([&](CSTexture& t) { return t.Fill(red, green, blue, alpha); });
}

HRESULT CDividedTexture::FillArgb(uint32_t argb) {
    return FillTiles([&](CSTexture& t) { return t.FillARGB(argb); });
}

// Needs four readable floats in the order red, green, blue, alpha.
HRESULT CDividedTexture::FillColorValue(const float* rgba) {
    if (!rgba) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    return FillTiles([&](CSTexture& t) { return t.FillColor(D3DXCOLOR(rgba[0], rgba[1], rgba[2], rgba[3])); });
}

// Alpha comes separately because a COLORREF carries none.
HRESULT CDividedTexture::FillColorRef(uint32_t colorRef, uint8_t alpha) {
    return FillTiles([&](CSTexture& t) { return t.FillColorRef(colorRef, alpha); });
}

// Stops at the first failure, leaving the tiles before it released.
HRESULT CDividedTexture::TemporaryRelease() {
    for (STile* tile : m_tiles) {
        CVTexture* device = LiveDevice(tile);
        if (!device) continue;
        HRESULT hr = device->TemporaryRelease();
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

HRESULT CDividedTexture::RestoreTemporaryRelease() {
    for (STile* tile : m_tiles) {
        CVTexture* device = LiveDevice(tile);
        if (!device) continue;
        HRESULT hr = device->RestoreTemporaryRelease();
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

HRESULT CDividedTexture::RequestTemporaryRelease() {
    for (STile* tile : m_tiles) {
        CVTexture* device = LiveDevice(tile);
        if (!device) continue;
        HRESULT hr = device->RequestTemporaryRelease();
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

// Counts the live device textures only; the system-memory copies are not included.
uint32_t CDividedTexture::GetVideoMemorySize() {
    uint32_t total = 0;
    for (STile* tile : m_tiles)
        if (CVTexture* device = LiveDevice(tile)) total += device->GetVideoMemorySize();
    return total;
}
