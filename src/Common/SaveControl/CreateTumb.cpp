/*
 * Shrinks a captured picture on the CPU, pixelates parts or all of it, and converts surfaces to
 * and from plain pixel arrays. CreateThumbnail drives the main path: ReduceSurface fills the
 * target, DrawMosaicAreaMask marks the circles at the reduced scale, MosaicSurface pixelates a
 * scratch copy, and BlendSurfacesThroughMask brings that copy back where the mask is set. These
 * pixel loops reach surfaces through CLockedPixels, which holds the lock for its own lifetime and
 * describes the channels, so one loop serves 2, 3 and 4-byte formats. ReadSurfaceImage and
 * CopyThumbnailImageToSurface stand apart from this and leave the format work to ConvertPixels.
 */
#include "Common/SaveControl/CreateTumb.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "Common/DirectGraphics/AlphaSurface.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/GsCopy.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/EffectControl/Geometric/EllipseFill.h"
#include "Common/SaveControl/LocalSave.h"
#include "Lib/app/MosaicAreaUl.h"
#include "Lib/app/Report.h"
#include "Lib/blend/PixelBlend.h"

namespace {

// One channel of a pixel format: its mask, lowest bit and width.
struct SChannel {
    uint32_t Mask = 0;
    uint8_t Low = 0;
    uint8_t Width = 0;

    // As an 8-bit value for the reduction and the mosaic.
    uint32_t Get8(uint32_t pixel) const {
        // Narrow channels are shifted up, not stretched: a full 5-bit channel, 31, gives 31 << 3 =
        // 248. Put8 shifts back by the same amount, so 248 returns to 31 and an unchanged colour
        // survives the round trip. A channel the format lacks has width 0 and reads as 0.
        return Width ? ((pixel & Mask) >> Low << (8 - Width)) & 0xFF : 0;
    }
    uint32_t Put8(uint32_t value) const { return Width ? (value >> (8 - Width) << Low) & Mask : 0; }
    // Scaled exactly to 0..255 for the mask blend.
    uint32_t GetScaled(uint32_t pixel, uint32_t fallback) const {
        // Mask >> Low is the largest value the channel can hold, so a full 5-bit channel gives 31
        // * 255 / 31 = 255. For an absent channel it is 0 and the fallback comes back.
        return ScaleChannelTo8Bit(pixel, Mask >> Low, Low, Mask, fallback);
    }
    // Scales 0..255 down to the channel's own range, rounding down: 128 in a 5-bit channel becomes
    // 128 * 31 / 255 = 15. The value must not exceed 255.
    uint32_t PutScaled(uint32_t value) const { return Mask ? ((value * (Mask >> Low) / 255) << Low) & Mask : 0; }
};

// A locked surface: its pixels, pitch, size and channels.
class CLockedPixels {
public:
    // The surface is borrowed and must outlive this object. Nothing is locked until Lock is
    // called, and the pixel accessors need a successful Lock first.
    explicit CLockedPixels(CSurface* surface) : m_surface(surface) {}
    ~CLockedPixels() {
        // m_bits is set only by a successful lock, so a failed or never attempted Lock is not
        // unlocked here. Callers holding two surfaces rely on this: when the second lock fails,
        // returning releases the first.
        if (m_bits) m_surface->Unlock();
    }
    // A copy would unlock the same surface a second time.
    CLockedPixels(const CLockedPixels&) = delete;
    CLockedPixels& operator=(const CLockedPixels&) = delete;

    // E_FAIL for a format the graphics layer cannot describe; a failed lock as it came.
    HRESULT Lock(DWORD flags = 0) {
        SPixelFormatInfo info{};
        // Get and Put move a pixel through a uint32_t, so wider formats are refused, as are 1-byte
        // ones.
        if (!GetPixelFormatInfo(m_surface->GetFormat(), &info) || info.BytesPerPixel < 2 || info.BytesPerPixel > 4)
            return REPORTED(E_FAIL);
        m_bytes = info.BytesPerPixel;
        const uint32_t masks[4] = {info.RedMask, info.GreenMask, info.BlueMask, info.AlphaMask};
        for (int i = 0; i < 4; ++i) {
            m_channels[i].Mask = masks[i];
            PixelBlend::AnalyzeChannelMask(masks[i], m_bytes, nullptr, &m_channels[i].Low, &m_channels[i].Width);
            // Get8 and Put8 shift by 8 - Width, which would wrap round for a wider channel.
            if (m_channels[i].Width > 8) m_channels[i].Width = 8;
        }
        void* bits = nullptr;
        HRESULT hr = m_surface->Lock(nullptr, flags, &bits, &m_pitch);
        if (FAILED(hr)) return REPORT_HR(hr);
        m_bits = static_cast<uint8_t*>(bits);
        return S_OK;
    }

    uint32_t Width() const { return m_surface->GetWidth(); }
    uint32_t Height() const { return m_surface->GetHeight(); }
    uint32_t Bytes() const { return m_bytes; }
    int Pitch() const { return m_pitch; }
    // The pitch can be larger than the width times the pixel size, so rows are stepped by it. The
    // offset is computed as a signed value.
    uint8_t* Row(uint32_t y) const { return m_bits + static_cast<ptrdiff_t>(y) * m_pitch; }
    const SChannel& Channel(int i) const { return m_channels[i]; }  // 0 red, 1 green, 2 blue, 3 alpha
    // 4-byte pixels whose red, green and blue are whole bytes.
    bool HasWhole8BitColour() const {
        if (m_bytes != 4) return false;
        for (int i = 0; i < 3; ++i)
            if (m_channels[i].Width != 8 || m_channels[i].Mask != 0xFFu << m_channels[i].Low) return false;
        return true;
    }

    uint32_t Get(const uint8_t* row, uint32_t x) const {
        // The pixel is put together byte by byte, lowest first, so a 3-byte pixel is read without
        // touching its neighbour and no alignment is needed.
        const uint8_t* p = row + x * m_bytes;
        uint32_t v = 0;
        for (uint32_t i = 0; i < m_bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
        return v;
    }
    void Put(uint8_t* row, uint32_t x, uint32_t v) const {
        uint8_t* p = row + x * m_bytes;
        for (uint32_t i = 0; i < m_bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // The 8-bit red, green and blue of a colour written back, with the alpha bits as given.
    uint32_t Compose(const uint32_t rgb[3], bool alpha) const {
        // The alpha flag sets every alpha bit; without it they stay 0. In a format without alpha
        // the mask is 0 and the flag changes nothing.
        uint32_t v = m_channels[0].Put8(rgb[0]) | m_channels[1].Put8(rgb[1]) | m_channels[2].Put8(rgb[2]);
        return alpha ? v | m_channels[3].Mask : v;
    }

private:
    CSurface* m_surface;
    uint8_t* m_bits = nullptr;
    int m_pitch = 0;
    uint32_t m_bytes = 0;
    SChannel m_channels[4];
};

}  // namespace

// maximum is the channel's largest value after the shift; 0 means the format has no such channel
// and gives the fallback. For example, 16 in a 5-bit channel gives 16 * 255 / 31 = 131.
uint32_t ScaleChannelTo8Bit(uint32_t value, uint32_t maximum, uint32_t shift, uint32_t mask, uint32_t fallback) {
    if (maximum == 0) return fallback;
    return ((value & mask) >> shift) * 255 / maximum;
}

// A weight of 255 gives a and 0 gives b; larger weights would wrap in the unsigned subtraction.
// Both terms round down separately, so equal inputs can lose one: a = b = 100 with weight 128
// gives 49 + 50 = 99.
uint32_t BlendChannel(uint32_t a, uint32_t b, uint32_t weight) { return (255 - weight) * b / 255 + a * weight / 255; }

HRESULT ReduceSurface(CSurface* target, CSurface* source, uint32_t factor) {
    if (!target || !source || factor == 0) FAIL_RETURN(E_INVALIDARG);
    // The division drops source columns and rows that do not fill a whole block. The target may be
    // larger than the result, and what lies beyond it is left as it was.
    const uint32_t width = source->GetWidth() / factor, height = source->GetHeight() / factor;
    if (target->GetWidth() < width || target->GetHeight() < height) FAIL_RETURN(E_INVALIDARG);
    CLockedPixels out(target), in(source);
    HRESULT hr = out.Lock();
    if (SUCCEEDED(hr)) hr = in.Lock(D3DLOCK_READONLY);
    if (FAILED(hr)) return hr;
    const uint32_t area = factor * factor;
    // The limit keeps a lane from carrying into its neighbour: 256 * 255 = 65280 still fits in 16
    // bits. That allows factors up to 16; larger ones take the general loop below.
    if (in.HasWhole8BitColour() && area <= 256) {
        // Whole 32-bit pixels: the bytes at bits 0 and 16 and those at bits 8 and 24 are summed
        // two at a time in 16-bit lanes (at most 256 x 255 each), a row of sums at a time.
        std::vector<uint32_t> sums(static_cast<size_t>(width) * 2);
        for (uint32_t y = 0; y < height; ++y) {
            // The sums belong to one output row, so they start again from 0 for the next.
            std::fill(sums.begin(), sums.end(), 0u);
            for (uint32_t dy = 0; dy < factor; ++dy) {
                const uint8_t* row = in.Row(y * factor + dy);
                uint32_t* sum = sums.data();
                for (uint32_t x = 0; x < width; ++x, sum += 2) {
                    uint32_t even = 0, odd = 0;
                    // row is not reset between blocks: it runs on through the source line, factor
                    // pixels for each output pixel.
                    for (uint32_t dx = 0; dx < factor; ++dx, row += 4) {
                        uint32_t p;
                        std::memcpy(&p, row, 4);
                        even += p & 0x00FF00FFu;
                        odd += p >> 8 & 0x00FF00FFu;
                    }
                    sum[0] += even;
                    sum[1] += odd;
                }
            }
            uint8_t* outRow = out.Row(y);
            for (uint32_t x = 0; x < width; ++x) {
                uint32_t rgb[3];
                for (int c = 0; c < 3; ++c) {
                    const uint32_t low = in.Channel(c).Low;
                    // Low picks the lane. A channel at bit 8 is in the odd sum and one at bit 0 or
                    // 16 in the even sum; bit 16 means the upper half. With red at 16, green at 8
                    // and blue at 0, red is the upper half of the even sum, green the lower half
                    // of the odd one and blue the lower half of the even one.
                    rgb[c] = (sums[x * 2 + (low & 8 ? 1 : 0)] >> (low & 16) & 0xFFFFu) / area;
                }
                out.Put(outRow, x, out.Compose(rgb, false));
            }
        }
        return S_OK;
    }
    // The general path for the other formats and large factors: each channel is widened to 8 bits
    // and added up in its own 32-bit sum.
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* outRow = out.Row(y);
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t sum[3] = {};
            for (uint32_t dy = 0; dy < factor; ++dy) {
                const uint8_t* row = in.Row(y * factor + dy);
                for (uint32_t dx = 0; dx < factor; ++dx) {
                    const uint32_t p = in.Get(row, x * factor + dx);
                    for (int c = 0; c < 3; ++c) sum[c] += in.Channel(c).Get8(p);
                }
            }
            for (uint32_t& s : sum) s /= area;
            out.Put(outRow, x, out.Compose(sum, false));
        }
    }
    return S_OK;
}

HRESULT MosaicSurface(CSurface* surface, uint32_t mode, uint32_t blockWidth, uint32_t blockHeight) {
    if (!surface || blockWidth < 1 || blockWidth > 255 || blockHeight < 1 || blockHeight > 255) FAIL_RETURN(E_INVALIDARG);
    if (mode != 0 || !surface->IsDescribed()) FAIL_RETURN(E_FAIL);
    CLockedPixels pixels(surface);
    HRESULT hr = pixels.Lock();
    if (FAILED(hr)) return hr;
    const uint32_t width = pixels.Width(), height = pixels.Height(), rowBytes = width * pixels.Bytes();
    // Read from the surface, written into a scratch copy, copied back at the end. A block at
    // the right or bottom edge averages the pixels it has inside the surface.
    std::vector<uint8_t> scratch(static_cast<size_t>(rowBytes) * height);
    for (uint32_t top = 0; top < height; top += blockHeight) {
        // Cuts the last block at the edge: with height 90 and blocks of 8, the block at 88 ends at
        // 90 and averages two rows. The count below is therefore taken from the real size, and is
        // never 0.
        const uint32_t bottom = top + blockHeight < height ? top + blockHeight : height;
        for (uint32_t left = 0; left < width; left += blockWidth) {
            const uint32_t right = left + blockWidth < width ? left + blockWidth : width;
            uint32_t sum[3] = {};
            for (uint32_t y = top; y < bottom; ++y)
                for (uint32_t x = left; x < right; ++x) {
                    const uint32_t p = pixels.Get(pixels.Row(y), x);
                    for (int c = 0; c < 3; ++c) sum[c] += pixels.Channel(c).Get8(p);
                }
            const uint32_t count = (bottom - top) * (right - left);
            for (uint32_t& s : sum) s /= count;
            // Alpha is set to full because BlendSurfacesThroughMask multiplies the mask by the
            // copy's alpha; with 0 there the pixelated blocks would not show.
            const uint32_t colour = pixels.Compose(sum, true);
            for (uint32_t y = top; y < bottom; ++y)
                for (uint32_t x = left; x < right; ++x) pixels.Put(scratch.data() + static_cast<size_t>(y) * rowBytes, x, colour);
        }
    }
    // The scratch rows are packed while the surface rows are a pitch apart, so they are copied one
    // at a time.
    for (uint32_t y = 0; y < height; ++y) memcpy(pixels.Row(y), scratch.data() + static_cast<size_t>(y) * rowBytes, rowBytes);
    return S_OK;
}

HRESULT DrawMosaicArea(CAlphaSurface* plane, const SMosaicAreaNode* area, uint32_t factor) {
    if (!plane || !area || factor == 0) FAIL_RETURN(E_INVALIDARG);
    // S_FALSE counts as success, so DrawMosaicAreaMask passes over areas of other types and goes
    // on.
    if (area->Type != MOSAIC_CIRCLE) return S_FALSE;
    // With an unsigned factor, a negative int32_t coordinate would turn into a huge number before
    // the division.
    const int32_t f = static_cast<int32_t>(factor);
    // Centre and radius are brought to the reduced scale, rounding towards 0: at factor 8 a centre
    // of (640, 360) with radius 44 becomes (80, 45) with radius 5.
    if (!FillEllipse(nullptr, nullptr, plane, nullptr, area->Record.X / f, area->Record.Y / f,
                     area->Record.RadiusYOrWidth / f, 255, nullptr))
        FAIL_RETURN(E_FAIL);
    return S_OK;
}

HRESULT DrawMosaicAreaMask(CAlphaSurface* plane, const CUlMosaicArea* areas, uint32_t factor) {
    if (!plane || !areas || factor == 0) FAIL_RETURN(E_INVALIDARG);
    // The discs gather in one plane, so it is emptied once before the first of them.
    if (!plane->Clear()) FAIL_RETURN(E_FAIL);
    for (const SMosaicAreaNode* node = areas->First(); node && node != areas->End(); node = node->Next) {
        HRESULT hr = DrawMosaicArea(plane, node, factor);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT BlendSurfacesThroughMask(CSurface* target, CSurface* copy, CAlphaSurface* mask) {
    // The two surfaces are locked at the same time, so they have to be different ones.
    if (!target || !copy || !mask || target == copy) FAIL_RETURN(E_INVALIDARG);
    CLockedPixels out(target), in(copy);
    HRESULT hr = out.Lock();
    if (SUCCEEDED(hr)) hr = in.Lock();
    if (FAILED(hr)) return hr;
    const uint32_t width = std::min({out.Width(), in.Width(), mask->GetWidth()});
    const uint32_t height = std::min({out.Height(), in.Height(), mask->GetHeight()});
    const uint8_t* maskRow = mask->GetFirstRow();
    for (uint32_t y = 0; y < height; ++y, maskRow += mask->GetPitch()) {
        uint8_t* outRow = out.Row(y);
        const uint8_t* inRow = in.Row(y);
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = in.Get(inRow, x), q = out.Get(outRow, x);
            // The mask is weakened by the copy's own alpha; a format without alpha counts as
            // opaque through the fallback of 255.
            const uint32_t cover = in.Channel(3).GetScaled(p, 255) * maskRow[x] / 255;
            uint32_t v = 0;
            for (int c = 0; c < 3; ++c) {
                const uint32_t a = in.Channel(c).GetScaled(p, 0), b = out.Channel(c).GetScaled(q, 0);
                // Cover 255 takes the copy and 0 keeps the target. With cover 128, a = 200 and b =
                // 100, the result is 100 + 49 = 149. Only the three colours are written, so the
                // target's alpha bits end up 0.
                v |= out.Channel(c).PutScaled(cover * a / 255 + (255 - cover) * b / 255);
            }
            out.Put(outRow, x, v);
        }
    }
    return S_OK;
}

HRESULT CreateThumbnail(CSSurface* target, uint32_t width, uint32_t height, CSurface* source,
                        const CUlMosaicArea* areas, uint32_t mosaicBlock, bool pixelateAll) {
    if (!target || !source) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr = S_OK;
    // A thumbnail made before is drawn over again.
    if (!target->GetSurface() || target->GetWidth() != width || target->GetHeight() != height ||
        target->GetFormat() != kFormatBackBuffer) {
        target->Release();
        if (FAILED(hr = target->Create(&g_Graphics, width, height, kFormatBackBuffer))) return REPORT_HR(hr);
    }
    const bool hasSource = source->GetWidth() && source->GetHeight();
    uint32_t factor = 1;
    if (hasSource) {
        // width and height must not be 0 here. The larger ratio is taken: 1280 x 900 into 160 x 90
        // gives 8 and 10, so factor 10 and a picture of 128 x 90, with the remaining columns black
        // from the fill below.
        const uint32_t across = source->GetWidth() / width, down = source->GetHeight() / height;
        factor = across > down ? across : down;
    }
    // Black where the reduced picture does not reach (all of it when it cannot be reduced).
    if (!hasSource || factor == 0 || source->GetWidth() / factor < width || source->GetHeight() / factor < height) {
        if (FAILED(hr = target->Fill(0))) return REPORT_HR(hr);
    }
    // A source smaller than the target both ways has factor 0, which ReduceSurface refuses; the
    // error is returned and the target stays black. An empty source skips this step and carries on
    // with the black picture.
    if (hasSource && FAILED(hr = ReduceSurface(target, source, factor))) return hr;
    if (areas && areas->GetCount() > 0) {
        // The mask uses the same factor as the reduction, so the discs lie over the reduced
        // picture. The copy must be taken before it is pixelated, and the blend comes last because
        // it needs the finished copy and mask.
        CAlphaSurface plane;
        CSSurface scratch;
        if (!plane.Create(width, height, 0, false)) FAIL_RETURN(E_FAIL);
        hr = scratch.Create(&g_Graphics, width, height, target->GetFormat());
        if (SUCCEEDED(hr)) hr = DrawMosaicAreaMask(&plane, areas, factor);
        if (SUCCEEDED(hr)) hr = GsCopySurface(scratch.GetSurface(), 0, 0, target->GetSurface(), nullptr);
        if (SUCCEEDED(hr)) hr = MosaicSurface(&scratch, 0, mosaicBlock, mosaicBlock);
        if (SUCCEEDED(hr)) hr = BlendSurfacesThroughMask(target, &scratch, &plane);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    // Runs after the blend, so it averages the areas already pixelated too. mosaicBlock has to be
    // 1 to 255 here and for the areas, or MosaicSurface fails.
    if (pixelateAll) {
        hr = MosaicSurface(target, 0, mosaicBlock, mosaicBlock);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

namespace {
HRESULT CreateBlank(CSSurface* surface, uint32_t width, uint32_t height) {
    if (!surface) FAIL_RETURN(E_INVALIDARG);
    // Whatever the surface held is given up even when its size already fits, unlike in
    // CreateThumbnail.
    surface->Release();
    HRESULT hr = surface->Create(&g_Graphics, width, height, kFormatBackBuffer);
    if (SUCCEEDED(hr)) hr = surface->Fill(0);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}
}  // namespace

HRESULT CreateBlankThumbnail(CSSurface* surface) { return CreateBlank(surface, kThumbnailWidth, kThumbnailHeight); }
HRESULT CreateBlankPreview(CSSurface* surface) { return CreateBlank(surface, kPreviewWidth, kPreviewHeight); }

namespace {
// An image's pixels seen as rows of the 32-bit format without alpha.
constexpr D3DFORMAT kImageFormat = D3DFMT_X8R8G8B8;
constexpr uint32_t kImageColourMask = 0x00FFFFFF;
}  // namespace

HRESULT ReadSurfaceImage(CSurface* surface, SSaveThumbnailImage* image) {
    if (!surface || !image || !surface->GetSurface()) FAIL_RETURN(E_INVALIDARG);
    const uint32_t width = surface->GetWidth(), height = surface->GetHeight();
    // The pixels gather in a local array that is moved into the image only at the end, so a
    // failure leaves the caller's image unchanged.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0);
    void* bits = nullptr;
    int pitch = 0;
    HRESULT hr = surface->Lock(nullptr, D3DLOCK_READONLY, &bits, &pitch);
    if (FAILED(hr)) return REPORT_HR(hr);
    const bool converted = ConvertPixels(pixels.data(), static_cast<int>(width * 4), kImageFormat, bits, pitch,
                                         surface->GetFormat(), width, height);
    // Unlocks before the result is looked at, so a failed conversion does not leave the surface
    // locked.
    surface->Unlock();
    if (!converted) FAIL_RETURN(E_FAIL);
    // The top byte of the X8 format carries no colour; clearing it keeps the pixels in the form
    // 0x00RRGGBB.
    for (uint32_t& p : pixels) p &= kImageColourMask;
    image->Width = width;
    image->Height = height;
    image->Pixels = std::move(pixels);
    return S_OK;
}

HRESULT CopyThumbnailImageToSurface(CSSurface* surface, const SSaveThumbnailImage& image) {
    if (!surface || !surface->GetSurface()) FAIL_RETURN(E_INVALIDARG);
    // Clearing comes first, so the part the picture does not cover is 0, and the early returns
    // below leave a blank surface.
    HRESULT hr = surface->Fill(0);
    if (FAILED(hr)) return REPORT_HR(hr);
    // An array shorter than its stated size would be read past its end; the surface stays blank
    // and the call still succeeds.
    if (image.Pixels.size() < static_cast<size_t>(image.Width) * image.Height) return S_OK;
    const uint32_t width = std::min<uint32_t>(image.Width, surface->GetWidth());
    const uint32_t height = std::min<uint32_t>(image.Height, surface->GetHeight());
    if (width == 0 || height == 0) return S_OK;
    void* bits = nullptr;
    int pitch = 0;
    hr = surface->Lock(nullptr, 0, &bits, &pitch);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The source pitch is the full image width even when fewer pixels are copied: a 640-pixel
    // image clipped to 160 still steps 2560 bytes per row.
    const bool converted = ConvertPixels(bits, pitch, surface->GetFormat(), image.Pixels.data(),
                                         static_cast<int>(image.Width * 4), kImageFormat, width, height);
    surface->Unlock();
    if (!converted) FAIL_RETURN(E_FAIL);
    return S_OK;
}
