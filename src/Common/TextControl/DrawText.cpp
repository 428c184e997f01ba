/*
 * Turns character codes into 8-bit coverage planes through GDI and works out where those planes
 * sit in a text cell. RasterizeGlyph is the common core: the DrawGlyph functions use it to write
 * into a caller's plane, and both character classes use it to fill a plane of their own.
 * CTextCharaImage then derives outline and ring planes from its glyph, lays out the cell and
 * describes the layers for packing, while CTextCharaAlpha keeps the bare glyph with its metrics.
 * Fonts reach GDI through one memory DC per thread, which CFontDC borrows and hands back with its
 * former font.
 */
#include "Common/TextControl/DrawText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "Lib/app/Report.h"
#include "Lib/blend/PixelBlend.h"

void InitTextCharAttributes(STextCharAttributes* a) {
    if (!a) return;
    *a = STextCharAttributes{};
    a->TextColor = 0xFFFFFF;
    // With these flags the shadow is cast by the outline plane, not by the bare glyph.
    a->EffectFlags = TEXT_EFFECT_SHADOW | TEXT_EFFECT_OUTLINE | TEXT_EFFECT_SHADOW_OUTLINE;
    // Level 5 is a supersampled level: drawn at double size with 17 grays, then halved.
    a->GlyphLevel = 5;
    a->ShadowX = 1;
    a->ShadowY = 1;
    a->ShadowColor = 0x202020;
    a->ShadowAlpha = 255;
    a->OutlineX = 1;
    a->OutlineY = 1;
    a->OutlineColor = 0x202020;
    a->OutlineAlpha = 255;
    // Has no effect until TEXT_EFFECT_LINE_HEIGHT is set; without that flag the font's own height
    // counts.
    a->LineHeight = 0;
}

// The table must hold 256 bytes. The curve is 1.1 times the square root, which lifts faint
// coverage: 64 becomes 140, and from 211 on the value is cut to 255.
void InitGlyphGammaTable(uint8_t* table) {
    if (!table) return;
    table[0] = 0;
    table[255] = 255;
    for (int i = 1; i < 255; ++i) {
        const float root = static_cast<float>(std::pow(i / 255.0, 0.5));
        const float value = root * 255.0f * 1.1f;
        table[i] = value >= 255.0f ? 255 : static_cast<uint8_t>(value);
    }
}

namespace {

// Format and gray shift of a direct level 0..3.
UINT LevelFormat(uint32_t level) {
    // The index is not checked here. RasterizeGlyph caps its level at 6 and takes 3 off from 4
    // upwards, which keeps it within 0 to 3.
    static const UINT kFormats[4] = {GGO_BITMAP, GGO_GRAY2_BITMAP, GGO_GRAY4_BITMAP, GGO_GRAY8_BITMAP};
    return kFormats[level];
}
// GDI's gray formats run from 0 to 4, 16 or 64, so shifting by 2, 4 or 6 divides by the top value.
// The one-bit level 0 returns before it needs a shift.
uint32_t LevelShift(uint32_t level) { return level == 1 ? 2 : level == 2 ? 4 : 6; }

// The scale goes into the integer part of GDI's fixed-point numbers. Placed off the diagonal with
// opposite signs, it turns the glyph by a quarter turn.
MAT2 GlyphTransform(uint32_t effectFlags, short scale) {
    MAT2 m = {};
    if (effectFlags & TEXT_EFFECT_TURNED) {
        m.eM12.value = static_cast<short>(-scale);
        m.eM21.value = scale;
    } else {
        m.eM11.value = scale;
        m.eM22.value = scale;
    }
    return m;
}

// Returns false so that a caller can report and fail in one statement. The error code is read
// first, before logging could overwrite it.
bool ReportOutlineFailure() {
    DebugPrintSystemMessage(GetLastError());
    LogReport(SRC_LOC, REPORT_ERROR, L"error");
    return false;
}

// A reusable fetch buffer for glyph bitmaps (main thread only).
uint8_t* FetchBuffer(DWORD size) {
    // Grows to the largest glyph asked for and never shrinks. The pointer is good only until the
    // next call, which may move or reuse the storage.
    static std::vector<uint8_t> s_buffer;
    try {
        if (s_buffer.size() < size) s_buffer.resize(size);
    } catch (const std::bad_alloc&) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return nullptr;
    }
    return s_buffer.data();
}

// Box sizes round up, so an odd edge keeps its column or row: 15 becomes 8. Origins shift right
// and round down: -3 becomes -2.
void HalveMetrics(GLYPHMETRICS* gm) {
    gm->gmBlackBoxX = (gm->gmBlackBoxX + 1) >> 1;
    gm->gmBlackBoxY = (gm->gmBlackBoxY + 1) >> 1;
    gm->gmptGlyphOrigin.x >>= 1;
    gm->gmptGlyphOrigin.y >>= 1;
    gm->gmCellIncX = static_cast<short>(gm->gmCellIncX >> 1);
    gm->gmCellIncY = static_cast<short>(gm->gmCellIncY >> 1);
}

// The glyph of a code at a level (0..6) and the effect flags' turn. The metrics always come
// back; with a plane the glyph is drawn into a new plane of its box size (none for a blank
// glyph), with a destination into the destination, clipped.
bool RasterizeGlyph(HDC dc, uint32_t code, uint32_t level, uint32_t effectFlags, GLYPHMETRICS* gm,
                    CAlphaSurface* plane, uint8_t* destination, int32_t pitch, const RECT* clip) {
    // Levels 4 to 6 are the direct levels 1 to 3 drawn at double size and averaged down, so level
    // 5 uses format 2 with scale 2.
    if (level > 6) level = 6;
    const bool super = level >= 4;
    const uint32_t direct = super ? level - 3 : level;
    const UINT format = LevelFormat(direct);
    const MAT2 transform = GlyphTransform(effectFlags, super ? 2 : 1);
    const bool wantsBits = plane || destination;
    // Without a buffer the call returns the byte count and fills in the metrics, which is all that
    // a measuring caller needs.
    const DWORD size = GetGlyphOutlineW(dc, code, format, gm, 0, nullptr, &transform);
    if (size == GDI_ERROR) return ReportOutlineFailure();
    // A blank glyph such as a space has no bitmap, but GDI may still report a box for it. The
    // zeroed box tells callers that there is nothing to draw; the cell increments stay.
    if (size == 0) {
        gm->gmBlackBoxX = 0;
        gm->gmBlackBoxY = 0;
        if (super) HalveMetrics(gm);
        return true;
    }
    // Taken before the halving, because the rows of the fetched bitmap are laid out for the
    // double-size box.
    const uint32_t fullWidth = gm->gmBlackBoxX, fullHeight = gm->gmBlackBoxY;
    if (super) HalveMetrics(gm);
    if (!wantsBits) return true;

    const uint32_t width = gm->gmBlackBoxX, height = gm->gmBlackBoxY;
    RECT box = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    if (plane) {
        if (!plane->Create(width, height, 4, false)) return false;
        destination = plane->GetPlane();
        pitch = plane->GetPitch();
    } else if (clip && !PixelBlend::ClipRect(nullptr, clip, &box)) {
        // A glyph wholly outside the clip is still a success, as its metrics are already filled
        // in.
        return true;
    }
    uint8_t* bits = FetchBuffer(size);
    if (!bits) return false;
    // The second call gets its own struct, since gm may already be halved and must stay so.
    GLYPHMETRICS fetched;
    if (GetGlyphOutlineW(dc, code, format, &fetched, size, bits, &transform) == GDI_ERROR)
        return ReportOutlineFailure();
    const uint8_t* gamma = g_GlyphAlphaCurve;
    if (direct == 0) {
        // One-bit rows are padded to 32 bits, so 33 pixels take 8 bytes, with the leftmost pixel
        // in the high bit. The output is 0 or 255 and skips the gamma curve.
        const uint32_t rowBytes = ((fullWidth + 31) / 32) * 4;
        for (LONG y = box.top; y < box.bottom; ++y) {
            const uint8_t* row = bits + static_cast<size_t>(y) * rowBytes;
            uint8_t* out = destination + static_cast<ptrdiff_t>(y) * pitch;
            for (LONG x = box.left; x < box.right; ++x) out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        }
        return true;
    }
    const uint32_t shift = LevelShift(direct);
    // Gray rows are padded to 4 bytes: 17 pixels take 20.
    const int32_t rowBytes = static_cast<int32_t>((fullWidth + 3) & ~3u);
    // The small image ends up in the top left part of the buffer with the row pitch unchanged, so
    // the loop below reads both cases alike.
    if (super) DownsampleAlpha2x2(bits, fullWidth, fullHeight, rowBytes);
    for (LONG y = box.top; y < box.bottom; ++y) {
        const uint8_t* row = bits + static_cast<ptrdiff_t>(y) * rowBytes;
        uint8_t* out = destination + static_cast<ptrdiff_t>(y) * pitch;
        for (LONG x = box.left; x < box.right; ++x) {
            const uint32_t v = row[x];
            // Scales to 0..255 before the curve: with 17 grays, 8 gives 2040 >> 4 = 127 and 16
            // gives 255. The cap keeps the index inside the table.
            out[x] = gamma[(v * 255) >> shift > 255 ? 255 : (v * 255) >> shift];
        }
    }
    return true;
}

}  // namespace

// The destination points at the top left pixel of the glyph box, and the clip is in box
// coordinates. One of destination and metrics may be null, but not both; without a destination the
// call only measures.
bool DrawGlyphDirect(uint8_t* destination, int32_t pitch, const RECT* clip, HDC dc, uint32_t code, uint32_t level,
                     uint32_t effectFlags, SGlyphMetrics* metrics) {
    if (!destination && !metrics) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    if (level > 3) level = 3;
    GLYPHMETRICS gm = {};
    if (!RasterizeGlyph(dc, code, level, effectFlags, &gm, nullptr, destination, pitch, clip)) return false;
    if (metrics) *metrics = gm;
    return true;
}

// Level counts 1 to 3 here and becomes 4 to 6 in RasterizeGlyph. Level 0 has no supersampled form
// and takes the direct path.
bool DrawGlyphSupersampled(uint8_t* destination, int32_t pitch, const RECT* clip, HDC dc, uint32_t code,
                           uint32_t level, uint32_t effectFlags, SGlyphMetrics* metrics) {
    if (level == 0) return DrawGlyphDirect(destination, pitch, clip, dc, code, 0, effectFlags, metrics);
    if (!destination && !metrics) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    if (level > 3) level = 3;
    GLYPHMETRICS gm = {};
    if (!RasterizeGlyph(dc, code, level + 3, effectFlags, &gm, nullptr, destination, pitch, clip)) return false;
    if (metrics) *metrics = gm;
    return true;
}

// Splits the common scale of 0 to 6: level 2 goes to the direct path as 2, level 5 to the
// supersampled path as 2. Higher levels count as 6.
bool DrawGlyph(uint8_t* destination, int32_t pitch, const RECT* clip, HDC dc, uint32_t code, uint32_t level,
               uint32_t effectFlags, SGlyphMetrics* metrics) {
    if (level > 6) level = 6;
    if (level < 4) return DrawGlyphDirect(destination, pitch, clip, dc, code, level, effectFlags, metrics);
    return DrawGlyphSupersampled(destination, pitch, clip, dc, code, level - 3, effectFlags, metrics);
}

// Works in place because the output never overtakes the input: row j is made from rows 2j and 2j +
// 1, left to right. Averaging keeps the value range, so the caller's shift still fits: 64, 64, 0
// and 0 give 32.
void DownsampleAlpha2x2(uint8_t* buffer, uint32_t w, uint32_t h, int32_t pitch) {
    if (!buffer) return;
    const uint32_t hw = w / 2, hh = h / 2;
    for (uint32_t j = 0; j < hh; ++j) {
        const uint8_t* a = buffer + static_cast<ptrdiff_t>(2 * j) * pitch;
        const uint8_t* b = a + pitch;
        uint8_t* out = buffer + static_cast<ptrdiff_t>(j) * pitch;
        for (uint32_t i = 0; i < hw; ++i)
            out[i] = static_cast<uint8_t>((a[2 * i] + a[2 * i + 1] + b[2 * i] + b[2 * i + 1]) >> 2);
        if (w & 1) out[hw] = static_cast<uint8_t>(a[w - 1] >> 1);
    }
    // An unpaired last row makes one more output row, so 5 rows become 3, matching the rounding in
    // HalveMetrics.
    if (h & 1) {
        const uint8_t* last = buffer + static_cast<ptrdiff_t>(h - 1) * pitch;
        uint8_t* out = buffer + static_cast<ptrdiff_t>(hh) * pitch;
        // Row hh is read and written left to right: output i reads source columns 2i only,
        // which are not yet overwritten when hh == h - 1 (h == 1) as 2i >= i.
        for (uint32_t i = 0; i < hw; ++i) out[i] = static_cast<uint8_t>(last[2 * i] >> 1);
        // The corner has a single source pixel, which counts as one quarter of its block.
        if (w & 1) out[hw] = static_cast<uint8_t>(last[w - 1] >> 2);
    }
}

// Bit 0 of flags selects vertical text, bit 1 a fixed step per character. A null destination only
// measures. A failing glyph ends the loop and the result is false, yet extent still receives what
// was laid out so far.
bool DrawTextString(uint8_t* destination, int32_t pitch, int32_t width, int32_t height, HDC dc, const wchar_t* text,
                    uint32_t length, uint32_t level, RECT* extent, int32_t fixedAdvance, uint32_t flags) {
    if (!dc || !text || !extent) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    TEXTMETRICW tm;
    if (!GetTextMetricsW(dc, &tm)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    const bool vertical = flags & 1;
    // Vertical text hangs from the right edge and runs down; horizontal text starts at the left.
    int32_t penX = vertical ? width : 0, penY = 0;
    LONG right = 0, bottom = 0;
    bool ok = true;
    const RECT clip = {0, 0, width, height};
    for (uint32_t i = 0; i < length; ++i) {
        GLYPHMETRICS gm = {};
        ABC abc = {};
        // Measured first without a destination, since the position depends on the glyph's origin
        // and box.
        if (!DrawGlyph(nullptr, 0, nullptr, dc, text[i], level, flags & 1, &gm) ||
            !GetCharABCWidthsW(dc, text[i], text[i], &abc)) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            ok = false;
            break;
        }
        int32_t x, y;
        if (vertical) {
            x = penX + gm.gmptGlyphOrigin.x - tm.tmInternalLeading - tm.tmAscent;
            y = penY - gm.gmptGlyphOrigin.y;
        } else {
            x = penX + gm.gmptGlyphOrigin.x;
            // GDI gives the origin as a height above the baseline: ascent 17 and origin 15 put the
            // box 2 rows below the pen.
            y = penY + tm.tmAscent - gm.gmptGlyphOrigin.y;
        }
        if (destination && gm.gmBlackBoxX && gm.gmBlackBoxY) {
            // The glyph box's clip in its own coordinates, then drawn at the box's position.
            RECT local = {clip.left - x, clip.top - y, clip.right - x, clip.bottom - y};
            // A glyph at x = -3 on a plane 100 wide has a local clip from 3 to 103, so its first
            // three columns are skipped.
            RECT box = {0, 0, static_cast<LONG>(gm.gmBlackBoxX), static_cast<LONG>(gm.gmBlackBoxY)};
            if (PixelBlend::ClipRect(nullptr, &local, &box)) {
                // The destination pointer of the box's (0, 0), which may lie outside the plane:
                // only pixels inside the clip are written.
                uint8_t* origin = destination + static_cast<ptrdiff_t>(y) * pitch + x;
                DrawGlyph(origin, pitch, &local, dc, text[i], level, flags & 1, nullptr);
            }
        }
        if (vertical) {
            right = std::max<LONG>(right, x + static_cast<LONG>(gm.gmBlackBoxX));
            bottom = penY + gm.gmptGlyphOrigin.y + static_cast<LONG>(gm.gmBlackBoxY);
        } else {
            right = x + static_cast<LONG>(gm.gmBlackBoxX);
            bottom = std::max<LONG>(bottom, y + static_cast<LONG>(gm.gmBlackBoxY));
        }
        // A and C may be negative for overhanging glyphs. B is unsigned, and the cast keeps the
        // sum signed: -1 + 10 + 1 gives 10.
        const int32_t step = (flags & 2) ? fixedAdvance : abc.abcA + static_cast<int32_t>(abc.abcB) + abc.abcC;
        if (vertical) penY += step;
        else penX += step;
    }
    *extent = {0, 0, right, bottom};
    return ok;
}

bool IsExternalCharacter(uint32_t) { return false; }

// ---- Font DC ------------------------------------------------------------------------------

HDC GetFontDC() {
    // One memory DC per thread, deleted when the thread ends.
    struct SHolder {
        HDC Dc = nullptr;
        ~SHolder() {
            if (Dc) DeleteDC(Dc);
        }
    };
    // Threads share no DC and need no lock, but all users on one thread share this one, its
    // selected font included.
    static thread_local SHolder holder;
    // A failed creation leaves null and is tried again on the next call, so callers check the
    // result.
    if (!holder.Dc) holder.Dc = CreateCompatibleDC(nullptr);
    return holder.Dc;
}

// A null font leaves the DC's current font in place, and the destructor then has nothing to undo.
CFontDC::CFontDC(HFONT font) : m_dc(GetFontDC()), m_previous(nullptr) {
    if (m_dc && font) m_previous = SelectObject(m_dc, font);
}

// Restoring the former font frees the caller's font from the long-lived DC, as GDI fonts should
// not be deleted while selected. Nested objects must end in reverse order.
CFontDC::~CFontDC() {
    if (m_dc && m_previous) SelectObject(m_dc, m_previous);
}

// ---- CTextCharaImage -------------------------------------------------------------

CTextCharaImage::CTextCharaImage()
    : m_originX(0), m_originY(0), m_code(0), m_imageRect{}, m_abcA(0), m_abcB(0), m_abcC(0), m_lineHeight(0),
      m_advance(0), m_cellHeight(0), m_cellWidth(0), m_ascent(0), m_internalLeading(0), m_incrementX(0),
      m_incrementY(0), m_attributes{}, m_marginLeft(0), m_marginTop(0), m_cellShiftX(0), m_cellShiftY(0),
      m_glyphOriginX(0), m_glyphOriginY(0) {}

CTextCharaImage::~CTextCharaImage() { FreePlanes(); }

// Drops the pixels only; metrics and attributes stay.
void CTextCharaImage::FreePlanes() {
    m_glyph.Release();
    m_outline.Release();
    m_ring.Release();
}

// Stores the code alone. Planes and metrics still describe the former character until Create runs.
bool CTextCharaImage::SetCode(uint32_t code) {
    m_code = code;
    return true;
}

bool CTextCharaImage::CreateFromCode(uint32_t code, HFONT font, const TEXTMETRICW* metrics,
                                     const STextCharAttributes* attributes) {
    SetCode(code);
    return Create(font, metrics, attributes);
}

// Rasterizes m_code, adds the effect planes, then stores the metrics and lays out the cell. Passed
// metrics save a query but must belong to the same font; null makes the method ask GDI itself.
bool CTextCharaImage::Create(HFONT font, const TEXTMETRICW* metrics, const STextCharAttributes* attributes) {
    if (!attributes) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    FreePlanes();
    // Code 0 is an empty character: it succeeds without planes, and its zero sizes make it take no
    // space.
    if (m_code == 0) {
        m_imageRect = {};
        m_originX = m_originY = 0;
        m_abcA = m_abcC = 0;
        m_abcB = 0;
        m_advance = m_cellWidth = m_cellHeight = m_lineHeight = 0;
        m_marginLeft = m_marginTop = m_cellShiftX = m_cellShiftY = 0;
        m_incrementX = m_incrementY = m_glyphOriginX = m_glyphOriginY = 0;
        m_attributes = *attributes;
        return true;
    }
    CFontDC dc(font);
    if (!dc.Get()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    TEXTMETRICW tm;
    if (!metrics) {
        if (!GetTextMetricsW(dc.Get(), &tm)) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            return false;
        }
        metrics = &tm;
    }
    GLYPHMETRICS gm = {};
    if (!RasterizeGlyph(dc.Get(), m_code, attributes->GlyphLevel, attributes->EffectFlags, &gm, &m_glyph, nullptr, 0,
                        nullptr))
        return false;
    int32_t totalWidth = 0, totalHeight = 0;
    // A blank glyph has no effects around it, so margins left from a former character are cleared.
    if (gm.gmBlackBoxX && gm.gmBlackBoxY) BuildEffectPlanes(*attributes, &totalWidth, &totalHeight);
    else m_marginLeft = m_marginTop = 0;
    ABC abc;
    if (!GetCharABCWidthsW(dc.Get(), m_code, m_code, &abc)) {
        REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
        return false;
    }
    // Stored once the GDI calls have succeeded. LayOutCell reads these members, so it has to come
    // last.
    m_attributes = *attributes;
    m_lineHeight = static_cast<int16_t>((attributes->EffectFlags & TEXT_EFFECT_LINE_HEIGHT) ? attributes->LineHeight
                                                                                            : metrics->tmHeight);
    m_abcA = abc.abcA;
    m_abcB = abc.abcB;
    m_abcC = abc.abcC;
    m_advance = static_cast<int16_t>(abc.abcA + static_cast<int32_t>(abc.abcB) + abc.abcC);
    m_ascent = static_cast<int16_t>(metrics->tmAscent);
    m_internalLeading = static_cast<int16_t>(metrics->tmInternalLeading);
    m_incrementX = gm.gmCellIncX;
    m_incrementY = gm.gmCellIncY;
    m_glyphOriginX = static_cast<int16_t>(gm.gmptGlyphOrigin.x);
    m_glyphOriginY = static_cast<int16_t>(gm.gmptGlyphOrigin.y);
    LayOutCell(totalWidth, totalHeight);
    return true;
}

// Needs only m_glyph, neither font nor DC, which lets SetAttributes run it again later. It sets
// the margins and returns the size of glyph and effects together.
void CTextCharaImage::BuildEffectPlanes(const STextCharAttributes& a, int32_t* totalWidth, int32_t* totalHeight) {
    m_outline.Release();
    m_ring.Release();
    const int32_t w = static_cast<int32_t>(m_glyph.GetWidth()), h = static_cast<int32_t>(m_glyph.GetHeight());
    const bool outline = a.EffectFlags & TEXT_EFFECT_OUTLINE;
    const bool shadow = a.EffectFlags & TEXT_EFFECT_SHADOW;
    const int32_t ox = a.OutlineX, oy = a.OutlineY, ax = std::abs(ox), ay = std::abs(oy);
    RECT o = outline ? RECT{-ox, -oy, w + ox, h + oy} : RECT{0, 0, w, h};
    RECT s = {0, 0, w, h};
    // A shadow cast by the outline or ring is as large as the outline, so it starts from that
    // rectangle.
    if (outline && (a.EffectFlags & (TEXT_EFFECT_SHADOW_OUTLINE | TEXT_EFFECT_SHADOW_RING))) s = o;
    OffsetRect(&s, a.ShadowX, a.ShadowY);
    const int32_t left = shadow ? std::min(o.left, s.left) : o.left;
    const int32_t top = shadow ? std::min(o.top, s.top) : o.top;
    const int32_t right = shadow ? std::max(o.right, s.right) : o.right;
    const int32_t bottom = shadow ? std::max(o.bottom, s.bottom) : o.bottom;
    // Margins are how far the effects reach left of and above the glyph. For a glyph 20 wide with
    // outline 1 and an outlined shadow at 1, the outline spans -1 to 21 and the shadow 0 to 22:
    // margin 1, total width 23.
    m_marginLeft = static_cast<int16_t>(-left);
    m_marginTop = static_cast<int16_t>(-top);
    *totalWidth = right + m_marginLeft;
    *totalHeight = bottom + m_marginTop;

    if (outline && w > 0 && h > 0) {
        const int32_t pw = w + 2 * ax, ph = h + 2 * ay;
        // A plane that cannot be made is only logged; margins and totals are already set, and the
        // caller goes on.
        if (!m_outline.Create(pw, ph, 4, false)) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            return;
        }
        // The stamps below add to what the plane holds, so it must start at zero.
        m_outline.Clear();
        const uint8_t* glyph = m_glyph.GetPlane();
        const int32_t gp = m_glyph.GetPitch(), op = m_outline.GetPitch();
        uint8_t* plane = m_outline.GetPlane();
        // Stamps that would leave the plane (a shadow reaching further than the outline) are cut.
        for (int32_t dy = m_marginTop - ay; dy <= m_marginTop + ay; ++dy) {
            for (int32_t dx = m_marginLeft - ax; dx <= m_marginLeft + ax; ++dx) {
                for (int32_t y = 0; y < h; ++y) {
                    const int32_t ty = y + dy;
                    if (ty < 0 || ty >= ph) continue;
                    const uint8_t* src = glyph + y * gp;
                    uint8_t* dst = plane + ty * op;
                    // Limits the columns so that x + dx stays inside the plane: with w 20, pw 22
                    // and dx 5, x stops before 17.
                    const int32_t x0 = std::max(0, -dx), x1 = std::min(w, pw - dx);
                    for (int32_t x = x0; x < x1; ++x) {
                        // The outline is the glyph stamped at each offset, nine times for an
                        // outline of 1 by 1. A full pixel adds 85 per stamp, so three overlapping
                        // stamps reach 255, and the cap prevents wrapping.
                        const int32_t v = dst[x + dx] + src[x] / 3;
                        dst[x + dx] = static_cast<uint8_t>(v > 255 ? 255 : v);
                    }
                }
            }
        }
        // The ring is a copy of the outline with the glyph's coverage subtracted, floored at 0,
        // which leaves just the border. Rows are copied one by one because each plane has its own
        // pitch.
        if (a.EffectFlags & (TEXT_EFFECT_RING | TEXT_EFFECT_SHADOW_RING)) {
            if (!m_ring.Create(pw, ph, 4, false)) {
                LogReport(SRC_LOC, REPORT_ERROR, L"error");
                return;
            }
            const int32_t rp = m_ring.GetPitch();
            for (int32_t y = 0; y < ph; ++y) memcpy(m_ring.GetPlane() + y * rp, plane + y * op, pw);
            for (int32_t y = 0; y < h; ++y) {
                uint8_t* dst = m_ring.GetPlane() + (y + ay) * rp + ax;
                const uint8_t* src = glyph + y * gp;
                for (int32_t x = 0; x < w; ++x) dst[x] = dst[x] > src[x] ? static_cast<uint8_t>(dst[x] - src[x]) : 0;
            }
        }
    }
}

// Places image and cell from the stored metrics. The margins are subtracted from the origin, so
// the glyph itself stays put when effects enlarge the image around it.
void CTextCharaImage::LayOutCell(int32_t totalWidth, int32_t totalHeight) {
    const int32_t pl = m_marginLeft, pt = m_marginTop;
    if (m_attributes.EffectFlags & TEXT_EFFECT_TURNED) {
        m_cellShiftX = static_cast<int16_t>(-m_lineHeight - 1);
        m_cellShiftY = 0;
        m_originX = m_glyphOriginX - m_internalLeading - m_ascent - pl - 1;
        m_originY = -(m_glyphOriginY + pt);
        // Turned text swaps the roles: line height becomes the width and the advance runs
        // downwards.
        m_cellWidth = m_lineHeight;
        m_cellHeight = m_advance;
    } else {
        m_cellShiftX = 0;
        m_cellShiftY = 0;
        m_originX = m_glyphOriginX - pl;
        // With leading 3, ascent 17, glyph origin 15 and margin 1 the image starts at 4, and the
        // glyph inside it at 5.
        m_originY = m_internalLeading + m_ascent - m_glyphOriginY - pt;
        m_cellWidth = m_advance;
        m_cellHeight = m_lineHeight;
    }
    m_imageRect = {0, 0, totalWidth, totalHeight};
}

// Changes effects on an existing character without rasterizing again. Glyph level, line height and
// the low 16 flag bits keep the values given to Create, since the glyph plane and metrics were
// made with them.
bool CTextCharaImage::SetAttributes(const STextCharAttributes* attributes, bool* remade) {
    if (!attributes) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    STextCharAttributes next = *attributes;
    next.GlyphLevel = m_attributes.GlyphLevel;
    next.LineHeight = m_attributes.LineHeight;
    next.EffectFlags = (attributes->EffectFlags & 0xFFFF0000u) | (m_attributes.EffectFlags & 0xFFFFu);
    const bool outlineChanged = (attributes->EffectFlags & TEXT_EFFECT_OUTLINE) &&
                                (attributes->OutlineX != m_attributes.OutlineX ||
                                 attributes->OutlineY != m_attributes.OutlineY);
    // Compares the caller's full flags, so a difference in the low bits, though not adopted, also
    // causes a rebuild. New outline offsets count only while the outline is on.
    const bool rebuild = attributes->EffectFlags != m_attributes.EffectFlags || outlineChanged;
    m_attributes = next;
    // Without a glyph plane there is nothing to rebuild, but remade still reports true when the
    // flags or outline differ.
    if (rebuild && m_glyph.GetPlane()) {
        int32_t tw = 0, th = 0;
        BuildEffectPlanes(next, &tw, &th);
        LayOutCell(tw, th);
    }
    if (remade) *remade = rebuild;
    return true;
}

bool CTextCharaImage::GetAttributes(STextCharAttributes* attributes) const {
    if (!attributes) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    *attributes = m_attributes;
    return true;
}

// Position is margin plus the shift chosen by LayOutCell; size is advance by line height, swapped
// for turned text.
bool CTextCharaImage::GetCellRect(RECT* rect) const {
    if (!rect) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    rect->left = m_marginLeft + m_cellShiftX;
    rect->top = m_marginTop + m_cellShiftY;
    rect->right = rect->left + m_cellWidth;
    rect->bottom = rect->top + m_cellHeight;
    return true;
}

bool CTextCharaImage::GetImageRect(RECT* rect) const {
    if (!rect) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    *rect = m_imageRect;
    OffsetRect(rect, m_originX, m_originY);
    return true;
}

// Describes the planes as one strip, glyph, outline and ring side by side, and each layer as a
// source rectangle in it with a position. The plane pointers refer to this object's members, so
// the request must not outlive them or a rebuild.
bool CTextCharaImage::GetPackRequest(SPackRequest* r) {
    if (!r) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    *r = SPackRequest{};
    const int32_t gw = static_cast<int32_t>(m_glyph.GetWidth()), gh = static_cast<int32_t>(m_glyph.GetHeight());
    const int32_t ow = static_cast<int32_t>(m_outline.GetWidth()), oh = static_cast<int32_t>(m_outline.GetHeight());
    const int32_t rw = static_cast<int32_t>(m_ring.GetWidth()), rh = static_cast<int32_t>(m_ring.GetHeight());
    // A glyph of 20 by 20 with outline and ring of 22 by 22 needs 64 by 22; the outline then
    // starts at column 20 and the ring at 42.
    r->Width = gw + ow + rw;
    r->Height = std::max(gh, std::max(oh, rh));
    CAlphaSurface* planes[3] = {&m_glyph, &m_outline, &m_ring};
    for (CAlphaSurface* plane : planes)
        if (plane->GetPlane()) r->Planes[r->PlaneCount++] = plane;
    const uint32_t f = m_attributes.EffectFlags;
    // Adding the margins back gives the glyph's own position, from which the effect layers are
    // offset.
    const int32_t tx = m_originX + m_marginLeft, ty = m_originY + m_marginTop;
    const int32_t ox = m_attributes.OutlineX, oy = m_attributes.OutlineY;
    const int32_t sx = m_attributes.ShadowX, sy = m_attributes.ShadowY;
    auto set = [](int32_t* layer, int32_t x, int32_t y, int32_t sourceX, int32_t w, int32_t h) {
        // An empty layer keeps the state that SPackRequest{} gave it.
        if (w <= 0 || h <= 0) return;
        layer[LAYER_X] = x;
        layer[LAYER_Y] = y;
        layer[LAYER_SOURCE_X] = sourceX;
        layer[LAYER_SOURCE_Y] = 0;
        layer[LAYER_WIDTH] = w;
        layer[LAYER_HEIGHT] = h;
    };
    const bool outline = f & TEXT_EFFECT_OUTLINE;
    // With a ring outline the text layer is left out, so only the border is drawn.
    if (!(outline && (f & TEXT_EFFECT_RING))) set(r->Text, tx, ty, 0, gw, gh);
    if (f & TEXT_EFFECT_SHADOW) {
        // The outline wins when both shadow flags are set; without an outline the shadow falls
        // back to the bare glyph.
        if (outline && (f & TEXT_EFFECT_SHADOW_OUTLINE)) set(r->Shadow, tx + sx - ox, ty + sy - oy, gw, ow, oh);
        else if (outline && (f & TEXT_EFFECT_SHADOW_RING)) set(r->Shadow, tx + sx - ox, ty + sy - oy, gw + ow, rw, rh);
        else set(r->Shadow, tx + sx, ty + sy, 0, gw, gh);
    }
    if (outline) {
        if (f & TEXT_EFFECT_RING) set(r->Outline, tx - std::abs(ox), ty - std::abs(oy), gw + ow, rw, rh);
        else set(r->Outline, tx - std::abs(ox), ty - std::abs(oy), gw, ow, oh);
    }
    return true;
}

// ---- CTextCharaAlpha ---------------------------------------------------------------

CTextCharaAlpha::CTextCharaAlpha()
    : Code(0), CellHeight(0), Abc{}, Ascent(0), GlyphOriginX(0), GlyphTop(0), BoxWidth(0), BoxHeight(0) {}
CTextCharaAlpha::~CTextCharaAlpha() = default;

void CTextCharaAlpha::ReleaseGlyph() {
    Release();
    Code = 0;
    CellHeight = Ascent = GlyphOriginX = GlyphTop = BoxWidth = BoxHeight = 0;
    Abc = ABC{};
}

// Makes a glyph without effect planes; the glyph is drawn into this object itself. Code 0 succeeds
// and leaves it empty.
bool CTextCharaAlpha::Create(uint32_t code, HFONT font, uint32_t level, uint32_t flags) {
    ReleaseGlyph();
    if (code == 0) return true;
    CFontDC dc(font);
    TEXTMETRICW tm;
    if (!dc.Get() || !GetTextMetricsW(dc.Get(), &tm)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    GLYPHMETRICS gm = {};
    if (!RasterizeGlyph(dc.Get(), code, level, flags, &gm, this, nullptr, 0, nullptr)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    if (!GetCharABCWidthsW(dc.Get(), code, code, &Abc)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // Set after the last call that can fail, so a failed Create leaves Code at 0.
    Code = code;
    CellHeight = static_cast<int16_t>(tm.tmHeight);
    Ascent = static_cast<int16_t>(tm.tmAscent);
    GlyphOriginX = static_cast<int16_t>(gm.gmptGlyphOrigin.x);
    // Distance from the top of the cell down to the box: ascent 17 and origin 15 give 2.
    GlyphTop = static_cast<int16_t>(tm.tmAscent - gm.gmptGlyphOrigin.y);
    BoxWidth = static_cast<int16_t>(gm.gmBlackBoxX);
    BoxHeight = static_cast<int16_t>(gm.gmBlackBoxY);
    return true;
}
