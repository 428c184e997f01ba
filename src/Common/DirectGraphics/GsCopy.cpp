/*
 * Moves and fills Direct3D 9 pixels on the CPU. The texture, back-buffer and wrapper entry points
 * reduce their arguments to one surface and hand it to one of three workers: GsCopySurface for
 * surface copies, CopySurfaceToDib for DIB copies and FillSurfaceRect for fills. Each worker reads
 * the surface description, clips, returns S_OK if no pixels are left, calls NoteGraphicsWrite, and
 * only then locks the clipped rectangle and runs a per-pixel loop built on the layouts of
 * PixelPack. A level or back buffer fetched on the way is released by the function that asked for
 * it, on failure too.
 */
#include "Common/DirectGraphics/GsCopy.h"
#include "Common/DirectGraphics/FrameRecorder.h"

#include <d3dx9.h>

#include <cstring>

#include "Common/DirectGraphics/AlphaSurface.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/PixelPack.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/Report.h"
#include "Lib/blend/PixelBlend.h"

namespace {

// Blends the source pixels into the DIB's pixels (the DIB has no alpha).
bool ConvertBlendToDib(CDIBSurface* dib, const uint8_t* source, int sourcePitch, D3DFORMAT sourceFormat,
                       uint32_t width, uint32_t height, uint32_t channels) {
    SPixelFormatInfo info;
    if (!GetPixelFormatInfo(sourceFormat, &info) || info.BytesPerPixel == 0 || channels > DIB_CHANNEL_ALPHA) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // The channel choice is made by exchanging masks, so the pixel loop needs no special cases.
    // Pointing all three colours at one mask gives grey, and clearing the alpha mask makes
    // UnpackChannel return its default of 255, which replaces the DIB's pixel completely.
    // DIB_CHANNEL_BLEND takes the default case and keeps the format's own masks.
    uint32_t red = info.RedMask, green = info.GreenMask, blue = info.BlueMask, alpha = info.AlphaMask;
    switch (channels) {
    case DIB_CHANNEL_OPAQUE: alpha = 0; break;
    case DIB_CHANNEL_RED: green = blue = red; alpha = 0; break;
    case DIB_CHANNEL_GREEN: red = blue = green; alpha = 0; break;
    case DIB_CHANNEL_BLUE: red = green = blue; alpha = 0; break;
    // The alpha mask must be handed to the colours before it is cleared. If the source format has
    // no alpha, all masks are empty here, the colours read as 0 and the DIB area turns black.
    case DIB_CHANNEL_ALPHA: red = green = blue = alpha; alpha = 0; break;
    default: break;
    }
    const SPixelLayout from = MakePixelLayout(info.BytesPerPixel, red, green, blue, alpha);
    const uint32_t dibBytes = static_cast<uint32_t>(dib->GetBitsPerPixel()) / 8;
    // ReadPixelValue and WritePixelValue handle at most four bytes, and with a size of 0 the
    // pointer d would not advance.
    if (dibBytes == 0 || dibBytes > 4) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // With an alpha mask of 0, PackChannels leaves the bits outside the DIB's three colour masks
    // at 0 in each pixel written.
    const SPixelLayout to = MakePixelLayout(dibBytes, dib->GetRedMask(), dib->GetGreenMask(), dib->GetBlueMask(), 0);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* s = source + static_cast<ptrdiff_t>(y) * sourcePitch;
        uint8_t* d = dib->GetBits() + static_cast<ptrdiff_t>(y) * dib->GetPitch();
        for (uint32_t x = 0; x < width; ++x, s += from.BytesPerPixel, d += dibBytes) {
            const uint32_t sp = ReadPixelValue(s, from.BytesPerPixel);
            const uint32_t dp = ReadPixelValue(d, dibBytes);
            const uint32_t a = UnpackChannel(sp, from.Channels[3], 255);
            uint32_t out[3];
            for (int c = 0; c < 3; ++c)
                out[c] = BlendChannel(UnpackChannel(sp, from.Channels[c], 0), UnpackChannel(dp, to.Channels[c], 0), &a);
            WritePixelValue(d, dibBytes, PackChannels(to, out[0], out[1], out[2], 0));
        }
    }
    return true;
}

// The rectangle of a fill: the whole surface, or the given one cut to the surface.
RECT FillArea(const D3DSURFACE_DESC& desc, const RECT* rect) {
    // A rectangle lying beside the surface comes out inverted: on a surface 64 wide, 70 to 80
    // becomes 70 to 64. FillSurfaceRect has to test for that before it locks.
    RECT area = {0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    if (rect) {
        area.left = rect->left > 0 ? rect->left : 0;
        area.top = rect->top > 0 ? rect->top : 0;
        area.right = rect->right < area.right ? rect->right : area.right;
        area.bottom = rect->bottom < area.bottom ? rect->bottom : area.bottom;
    }
    return area;
}

// Fetches level 0 of a texture as a surface. The output is cleared first, so a null pointer tells
// the caller there is nothing to release; on success the caller holds a reference and must release
// it. Failures are reported here, so callers just pass the result on.
HRESULT TopLevel(IDirect3DTexture9* texture, IDirect3DSurface9** level) {
    *level = nullptr;
    if (!texture) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    HRESULT hr = texture->GetSurfaceLevel(0, level);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

}  // namespace

// Wraps loose values in a channel place to share the unpacking of PixelPack. The last field,
// Reduce, matters only for packing, so 0 will do. A maximum of 0 also yields the default, which
// avoids a division by zero.
uint32_t ChannelTo8Bit(uint32_t pixel, uint32_t maximum, uint32_t position, uint32_t mask, uint32_t defaultValue) {
    return UnpackChannel(pixel, SChannelPlace{mask, position, maximum, 0}, defaultValue);
}

// The alpha must be 0 to 255, because 255 - a is unsigned. Both terms are rounded down separately,
// so the result can be one lower than the rounded-down exact value: source 200 over destination
// 100 with alpha 128 gives 49 + 100 = 149, where the exact value is about 150.2. Alpha 0 and 255
// return the destination and the source unchanged.
uint32_t BlendChannel(uint32_t source, uint32_t destination, const uint32_t* alpha) {
    const uint32_t a = alpha ? *alpha : 255;
    return (255 - a) * destination / 255 + a * source / 255;
}

// Nothing is clipped here, so the caller must pass buffers that hold the full width x height
// pixels. Both formats are looked up even when they are equal, so a format missing from the table
// fails before a pixel is written.
bool ConvertPixels(void* destination, int destinationPitch, D3DFORMAT destinationFormat, const void* source,
                   int sourcePitch, D3DFORMAT sourceFormat, uint32_t width, uint32_t height) {
    SPixelLayout to, from;
    if (!GetPixelLayout(destinationFormat, &to) || !GetPixelLayout(sourceFormat, &from)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    uint8_t* d = static_cast<uint8_t*>(destination);
    const uint8_t* s = static_cast<const uint8_t*>(source);
    if (destinationFormat == sourceFormat) {
        // Equal formats need no unpacking, so the rows are handed over as plain bytes.
        PixelBlend::CopyPixelRows(d, destinationPitch, s, sourcePitch, width * to.BytesPerPixel, height);
        return true;
    }
    for (uint32_t y = 0; y < height; ++y) {
        // Each row starts again from the base pointer, because the pitch may be larger than the
        // bytes of the row's pixels.
        const uint8_t* sp = s + static_cast<ptrdiff_t>(y) * sourcePitch;
        uint8_t* dp = d + static_cast<ptrdiff_t>(y) * destinationPitch;
        for (uint32_t x = 0; x < width; ++x, sp += from.BytesPerPixel, dp += to.BytesPerPixel) {
            const uint32_t pixel = ReadPixelValue(sp, from.BytesPerPixel);
            // Channels pass through 8 bits, so wider ones lose precision. A colour missing from
            // the source becomes 0 and a missing alpha 255, so pixels of a format without alpha
            // arrive opaque.
            WritePixelValue(dp, to.BytesPerPixel,
                            PackChannels(to, UnpackChannel(pixel, from.Channels[0], 0),
                                         UnpackChannel(pixel, from.Channels[1], 0),
                                         UnpackChannel(pixel, from.Channels[2], 0),
                                         UnpackChannel(pixel, from.Channels[3], 255)));
        }
    }
    return true;
}

// Clips twice, to the source and then to the destination, so that both locked rectangles end up
// the same size; nothing is scaled. A null rect means the whole source. An empty or inverted rect
// is an error, while one that misses either surface counts as a successful copy of nothing.
HRESULT GsCopySurface(IDirect3DSurface9* destination, int x, int y, IDirect3DSurface9* source, const RECT* rect) {
    if (!destination || !source) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    D3DSURFACE_DESC to, from;
    HRESULT hr = destination->GetDesc(&to);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    hr = source->GetDesc(&from);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);

    RECT sourceRect = rect ? *rect : RECT{0, 0, static_cast<LONG>(from.Width), static_cast<LONG>(from.Height)};
    if (sourceRect.right <= sourceRect.left || sourceRect.bottom <= sourceRect.top) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // The source rectangle is cut to the source; the placement of the pixels left is kept.
    const RECT sourceBounds = {0, 0, static_cast<LONG>(from.Width), static_cast<LONG>(from.Height)};
    // The uncut rectangle is kept because x and y refer to its corner.
    const RECT asked = sourceRect;
    if (!PixelBlend::ClipRect(nullptr, &sourceBounds, &sourceRect)) return S_OK;
    // Pixels cut off at the left or top push the target along. With x = 10 and a rect from -5 to
    // 20 on a source at least 20 wide, the cut leaves 0 to 20, so left is 10 + 5 = 15 and right is
    // 35. The sums use 64 bits because x plus the offset may exceed a LONG.
    const int64_t left = static_cast<int64_t>(x) + (static_cast<int64_t>(sourceRect.left) - asked.left);
    const int64_t top = static_cast<int64_t>(y) + (static_cast<int64_t>(sourceRect.top) - asked.top);
    const int64_t right = left + (sourceRect.right - sourceRect.left);
    const int64_t bottom = top + (sourceRect.bottom - sourceRect.top);
    // This test must come before the casts to LONG, which could turn a far-off position into one
    // that seems to hit the destination.
    if (right <= 0 || bottom <= 0 || left >= static_cast<int64_t>(to.Width) || top >= static_cast<int64_t>(to.Height))
        return S_OK;
    // Past that test every edge lies within one source size of the destination: it fits.
    RECT target = {static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                   static_cast<LONG>(bottom)};
    const RECT bounds = {0, 0, static_cast<LONG>(to.Width), static_cast<LONG>(to.Height)};
    RECT moved = {};
    // ClipRect cuts target and returns in moved how far each edge went, and the source edges are
    // shifted by the same amounts. In the example above, a destination 30 wide cuts target to 15
    // to 30, moved.right is -5 and the source becomes 0 to 15, so both are 15 wide.
    if (!PixelBlend::ClipRect(&moved, &bounds, &target)) return S_OK;
    sourceRect.left += moved.left;
    sourceRect.top += moved.top;
    sourceRect.right += moved.right;
    sourceRect.bottom += moved.bottom;

    // Stands after the early returns, so a copy of nothing skips it, and before the locks, because
    // recorded work has to run before the CPU touches the pixels.
    NoteGraphicsWrite();
    D3DLOCKED_RECT locked, read;
    hr = destination->LockRect(&locked, &target, 0);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // For a locked rectangle pBits points at its own corner, not at the surface's, so
    // ConvertPixels needs no offsets. The destination is already locked at this point and must be
    // unlocked if this lock fails.
    hr = source->LockRect(&read, &sourceRect, D3DLOCK_READONLY);
    if (FAILED(hr)) {
        destination->UnlockRect();
        return ReportHResult(SRC_LOC, hr);
    }
    hr = S_OK;
    if (!ConvertPixels(locked.pBits, locked.Pitch, to.Format, read.pBits, read.Pitch, from.Format,
                       static_cast<uint32_t>(target.right - target.left),
                       static_cast<uint32_t>(target.bottom - target.top))) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        hr = E_FAIL;
    }
    // Reached after a failed conversion too, since both locks must be given back whatever the
    // result.
    source->UnlockRect();
    destination->UnlockRect();
    return hr;
}

HRESULT GsCopyTexture(IDirect3DTexture9* destination, int x, int y, IDirect3DTexture9* source, const RECT* rect) {
    if (!destination || !source) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    IDirect3DSurface9* to = nullptr;
    IDirect3DSurface9* from = nullptr;
    HRESULT hr = TopLevel(destination, &to);
    // If the first level cannot be fetched, the second is not asked for and stays null, which is
    // why the releases below test each pointer.
    if (SUCCEEDED(hr)) hr = TopLevel(source, &from);
    if (SUCCEEDED(hr)) hr = GsCopySurface(to, x, y, from, rect);
    if (from) from->Release();
    if (to) to->Release();
    return hr;
}

// Writes level 0 of the texture only. The source surface stays the caller's and is not released
// here.
HRESULT GsCopySurfaceToTexture(IDirect3DTexture9* destination, int x, int y, IDirect3DSurface9* source,
                               const RECT* rect) {
    if (!destination || !source) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    IDirect3DSurface9* to = nullptr;
    HRESULT hr = TopLevel(destination, &to);
    if (FAILED(hr)) return hr;
    hr = GsCopySurface(to, x, y, source, rect);
    to->Release();
    return hr;
}

HRESULT GsCopyBackBufferToSurface(IDirect3DSurface9* destination, int x, int y, IDirect3DDevice9* device,
                                  const RECT* rect) {
    if (!destination || !device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    IDirect3DSurface9* backBuffer = nullptr;
    // The back buffer comes with a reference, which each exit below has to release.
    HRESULT hr = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    D3DSURFACE_DESC desc;
    hr = backBuffer->GetDesc(&desc);
    if (FAILED(hr)) {
        backBuffer->Release();
        return ReportHResult(SRC_LOC, hr);
    }
    // A system-memory copy of the back buffer that can be locked.
    CSurface copy;
    // The copy has the size and format of the back buffer, so the transfer needs no scaling and
    // D3DX_FILTER_NONE is enough. The whole buffer is taken, so rect stays in back-buffer
    // coordinates and GsCopySurface does the clipping.
    hr = copy.Create(device, desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, false, false,
                     D3DMULTISAMPLE_NONE);
    if (FAILED(hr)) {
        backBuffer->Release();
        return ReportHResult(SRC_LOC, hr);
    }
    NoteGraphicsWrite();  // the back buffer is read past the device: what was recorded runs first
    hr = D3DXLoadSurfaceFromSurface(copy.GetSurface(), nullptr, nullptr, backBuffer, nullptr, nullptr,
                                    D3DX_FILTER_NONE, 0);
    // Only the transfer's error is reported here, as GsCopySurface reports its own. Both branches
    // go on to the releases.
    if (FAILED(hr))
        ReportHResult(SRC_LOC, hr);
    else
        hr = GsCopySurface(destination, x, y, copy.GetSurface(), rect);
    copy.Release();
    backBuffer->Release();
    return hr;
}

HRESULT GsCopyBackBufferToTexture(CTexture* destination, int x, int y, CGraphics* graphics, const RECT* rect) {
    if (!destination || !graphics) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // Must come first: the capture below reads the device's back buffer, so the offscreen target's
    // picture has to be there already.
    HRESULT hr = graphics->CopyOffscreenTargetToBackBuffer();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    if (!destination->GetTexture()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    IDirect3DSurface9* level = nullptr;
    hr = destination->GetSurfaceLevel(0, &level);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    hr = GsCopyBackBufferToSurface(level, x, y, graphics->GetDevice(), rect);
    level->Release();
    return hr;
}

// The low byte of colorRef is red. In a format whose red mask is 0xF800, pure red (0x000000FF)
// becomes 255 >> 3 = 31, shifted left by 11 to 0xF800. The 0 returned on failure is also a valid
// pixel, so a caller that must tell them apart has to check the format itself, as FillSurfaceRect
// does.
uint32_t ColorToPixel(D3DFORMAT format, uint32_t colorRef, uint8_t alpha) {
    SPixelLayout layout;
    if (!GetPixelLayout(format, &layout)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return 0;
    }
    return PackChannels(layout, colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF, alpha);
}

// Same packing as ColorToPixel, but here red sits in bits 16 to 23, blue in the low byte and alpha
// in the top byte.
uint32_t ArgbToPixel(D3DFORMAT format, uint32_t argb) {
    SPixelLayout layout;
    if (!GetPixelLayout(format, &layout)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return 0;
    }
    return PackChannels(layout, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24);
}

HRESULT FillSurfaceRect(IDirect3DSurface9* surface, uint32_t colorRef, uint8_t alpha, const RECT* rect) {
    if (!surface) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    D3DSURFACE_DESC desc;
    HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    const RECT area = FillArea(desc, rect);
    SPixelFormatInfo info;
    // Checked before ColorToPixel, whose 0 for an unknown format would otherwise be painted as a
    // colour.
    if (!GetPixelFormatInfo(desc.Format, &info) || info.BytesPerPixel == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    const uint32_t value = ColorToPixel(desc.Format, colorRef, alpha);
    const uint32_t bytes = info.BytesPerPixel;
    // Pixels of other sizes, such as 3 bytes, are refused. This comes before the test for an empty
    // area, so an unsuitable format fails even when there is nothing to fill.
    if (bytes != 1 && bytes != 2 && bytes != 4) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    // Catches the inverted rectangles FillArea can produce, which must not reach LockRect or the
    // unsigned width.
    if (area.right <= area.left || area.bottom <= area.top) return S_OK;
    NoteGraphicsWrite();
    D3DLOCKED_RECT locked;
    hr = surface->LockRect(&locked, &area, 0);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    const uint32_t width = static_cast<uint32_t>(area.right - area.left);
    for (LONG y = 0; y < area.bottom - area.top; ++y) {
        uint8_t* row = static_cast<uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(y) * locked.Pitch;
        // The colour was converted once above, so the loop only stores it; existing pixels are
        // overwritten, not blended with the alpha.
        for (uint32_t x = 0; x < width; ++x) WritePixelValue(row + x * bytes, bytes, value);
    }
    surface->UnlockRect();
    return S_OK;
}

HRESULT FillSurfaceRectArgb(IDirect3DSurface9* surface, uint32_t argb, const RECT* rect) {
    // Swaps red and blue to get the byte order FillSurfaceRect expects: 0x80112233 gives colorRef
    // 0x00332211 and alpha 0x80.
    const uint32_t colorRef = ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
    return FillSurfaceRect(surface, colorRef, static_cast<uint8_t>(argb >> 24), rect);
}

HRESULT FillTextureRect(CTexture* texture, uint32_t colorRef, uint8_t alpha, const RECT* rect) {
    if (!texture || !texture->GetTexture()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    IDirect3DSurface9* level = nullptr;
    // Fills level 0 only; the reference from TopLevel is released below even if the fill fails.
    HRESULT hr = TopLevel(texture->GetTexture(), &level);
    if (FAILED(hr)) return hr;
    hr = FillSurfaceRect(level, colorRef, alpha, rect);
    level->Release();
    return hr;
}

HRESULT FillTextureRectArgb(CTexture* texture, uint32_t argb, const RECT* rect) {
    // The same exchange of red and blue as in FillSurfaceRectArgb, done here because
    // FillTextureRect takes a colorRef.
    const uint32_t colorRef = ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
    return FillTextureRect(texture, colorRef, static_cast<uint8_t>(argb >> 24), rect);
}

// Only the wrapper pointer is tested here; a null surface inside it is refused by FillSurfaceRect.
HRESULT FillCSurfaceRect(CSurface* surface, uint32_t colorRef, uint8_t alpha, const RECT* rect) {
    if (!surface) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    return FillSurfaceRect(surface->GetSurface(), colorRef, alpha, rect);
}

HRESULT FillCSurfaceRectArgb(CSurface* surface, uint32_t argb, const RECT* rect) {
    if (!surface) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // The colour is passed on as ARGB, since FillSurfaceRectArgb does the reordering.
    return FillSurfaceRectArgb(surface->GetSurface(), argb, rect);
}

// Unlike GsCopySurface, a cut at the left or top does not shift the result: with a rect from -5 to
// 20, source column 0 lands in DIB column 0. An empty or inverted rect is an error, but one wholly
// outside the source returns S_OK and leaves the DIB as it was.
HRESULT CopySurfaceToDib(CDIBSurface* dib, int, int, IDirect3DSurface9* source, const RECT* rect,
                         uint32_t channels) {
    if (!dib || !source || !dib->GetBits()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    D3DSURFACE_DESC desc;
    HRESULT hr = source->GetDesc(&desc);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    RECT area = rect ? *rect : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    if (area.right <= area.left || area.bottom <= area.top) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // Never read past the source nor write past the DIB: the rectangle is cut to the
    // source, then to the DIB's size.
    const RECT sourceBounds = {0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    if (!PixelBlend::ClipRect(nullptr, &sourceBounds, &area)) return S_OK;
    uint32_t width = static_cast<uint32_t>(area.right - area.left);
    uint32_t height = static_cast<uint32_t>(area.bottom - area.top);
    if (width > static_cast<uint32_t>(dib->GetWidth())) width = static_cast<uint32_t>(dib->GetWidth());
    if (height > static_cast<uint32_t>(dib->GetHeight())) height = static_cast<uint32_t>(dib->GetHeight());
    if (width == 0 || height == 0) return S_OK;
    // The lock covers just the pixels that will be read. A rect of 0 to 20 with a DIB 16 wide is
    // locked as 0 to 16.
    area.right = area.left + static_cast<LONG>(width);
    area.bottom = area.top + static_cast<LONG>(height);
    NoteGraphicsWrite();  // the source may be drawn to in this frame
    D3DLOCKED_RECT read;
    hr = source->LockRect(&read, &area, D3DLOCK_READONLY);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    hr = S_OK;
    if (!ConvertBlendToDib(dib, static_cast<const uint8_t*>(read.pBits), read.Pitch, desc.Format, width, height,
                           channels)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        hr = E_FAIL;
    }
    // The source is unlocked whether or not the blend succeeded.
    source->UnlockRect();
    return hr;
}

// Goes through a lockable copy of the source, then lets CopySurfaceToDib do the clipping and
// blending. The whole surface is copied, so rect keeps its meaning.
HRESULT CopyDefaultPoolSurfaceToDib(CDIBSurface* dib, int x, int y, IDirect3DSurface9* source, const RECT* rect,
                                    uint32_t channels) {
    if (!dib || !source) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    D3DSURFACE_DESC desc;
    HRESULT hr = source->GetDesc(&desc);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // Surfaces of other pools are turned away without a report, unlike the other failures here;
    // CopySurfaceToDib is the route for those that can be locked.
    if (desc.Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    IDirect3DDevice9* device = nullptr;
    hr = GetResourceDevice(source, &device);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    IDirect3DSurface9* copy = nullptr;
    // TRUE asks for a lockable render target. It matches the source in size and format, so the
    // transfer below needs no filter.
    hr = device->CreateRenderTarget(desc.Width, desc.Height, desc.Format, D3DMULTISAMPLE_NONE, 0, TRUE, &copy,
                                    nullptr);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
    } else {
        NoteGraphicsWrite();
        hr = D3DXLoadSurfaceFromSurface(copy, nullptr, nullptr, source, nullptr, nullptr, D3DX_FILTER_NONE, 0);
        if (FAILED(hr))
            ReportHResult(SRC_LOC, hr);
        else
            hr = CopySurfaceToDib(dib, x, y, copy, rect, channels);
        copy->Release();
    }
    // Gives back the device from GetResourceDevice on success and failure alike, after the copy
    // made with it is released.
    device->Release();
    return hr;
}

HRESULT CopyTextureToDib(CDIBSurface* dib, int x, int y, IDirect3DTexture9* source, const RECT* rect,
                         uint32_t channels) {
    IDirect3DSurface9* level = nullptr;
    // A null source is refused by TopLevel, and a null DIB later by CopySurfaceToDib, so neither
    // is tested here.
    HRESULT hr = TopLevel(source, &level);
    if (FAILED(hr)) return hr;
    hr = CopySurfaceToDib(dib, x, y, level, rect, channels);
    level->Release();
    return hr;
}

HRESULT CopyDefaultPoolTextureToDib(CDIBSurface* dib, int x, int y, IDirect3DTexture9* source, const RECT* rect,
                                    uint32_t channels) {
    IDirect3DSurface9* level = nullptr;
    HRESULT hr = TopLevel(source, &level);
    if (FAILED(hr)) return hr;
    // The pool test is made on level 0, so a texture outside the default pool returns
    // D3DERR_INVALIDCALL from this call.
    hr = CopyDefaultPoolSurfaceToDib(dib, x, y, level, rect, channels);
    level->Release();
    return hr;
}

// A cell of 0 is refused because the loop divides by it. Both colours are converted once, by the
// DIB itself, before the loop.
bool FillDibChecker(CDIBSurface* dib, uint32_t cell, uint32_t firstColorRef, uint32_t secondColorRef) {
    if (!dib || !dib->GetBits() || cell == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    const uint32_t first = dib->ColorToPixel(firstColorRef);
    const uint32_t second = dib->ColorToPixel(secondColorRef);
    const uint32_t bytes = static_cast<uint32_t>(dib->GetBitsPerPixel()) / 8;
    for (int row = 0; row < dib->GetHeight(); ++row) {
        uint8_t* p = dib->GetBits() + static_cast<ptrdiff_t>(row) * dib->GetPitch();
        for (int column = 0; column < dib->GetWidth(); ++column, p += bytes) {
            // Compares whether the cell's column and row numbers are both even or both odd. With
            // cells of 8, column 10 and row 3 lie in cell 1, 0 and get the second colour, while
            // column 10 and row 9 lie in cell 1, 1 and get the first. The top-left cell has the
            // first colour.
            const bool same = ((column / cell) & 1) == ((row / cell) & 1);
            WritePixelValue(p, bytes, same ? first : second);
        }
    }
    return true;
}
