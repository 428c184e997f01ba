// Shapes composed of several sprites of one batch: signed numbers from a digit font and
// bars of two fixed caps and a stretched middle. They only queue sprites; the caller binds
// the texture and the blend mode before and draws the batch afterwards.
#include <cmath>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Lib/app/Report.h"

namespace {

// Right and bottom are exclusive, as a RECT expects: SourceX 10 with Width 16 gives 10 to 26.
RECT GlyphSource(const SSpriteGlyph& glyph) {
    return {glyph.SourceX, glyph.SourceY, glyph.SourceX + glyph.Width, glyph.SourceY + glyph.Height};
}

// Appends in call order, which runs from the right end of the number to the left. X stays 0 here
// because the positions depend on the advances of entries that are added later.
void AddEntry(SSpriteNumberLayout* layout, int32_t kind, const SSpriteGlyph& glyph) {
    if (layout->Count >= kNumberMaxEntries) return;  // cannot happen within the digit and separator limits
    SSpriteNumberEntry& entry = layout->Entries[layout->Count++];
    entry.Kind = kind;
    entry.Glyph = glyph;
    entry.X = 0.0f;
    entry.Y = 0.0f;
}

}  // namespace

// Works in two passes: the first collects suffix, digits, separators and sign from right to left,
// the second walks the entries backwards to give them their x positions. The batch is only checked
// for null and nothing is queued here, so a caller can measure a number through layout->Width
// without drawing it.
HRESULT LayoutSpriteNumber(CGsSprite* batch, const SSpriteDigitSet* digits, uint32_t flags, int64_t value,
                           uint32_t minimumDigits, SSpriteNumberLayout* layout) {
    if (!batch || !digits || !layout) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    const SSpriteGlyph* g = digits->Glyphs;
    const bool thousands = (flags & NUMBER_THOUSANDS) != 0;
    layout->Count = 0;
    layout->Width = 0;
    layout->OffsetX = 0.0f;
    layout->OffsetY = 0.0f;

    // From the right end to the left end.
    const bool negative = value < 0;
    // The negation is done in unsigned arithmetic, so even the smallest int64_t, which has no
    // positive counterpart, yields its correct magnitude of 2^63.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    int32_t excluded = 0;
    if (flags & NUMBER_SUFFIX) {
        AddEntry(layout, -1, g[DIGIT_GLYPH_SUFFIX]);
        // The suffix still gets an entry and a position; only its advance is taken off the width
        // below, so alignment treats the number as if it ended before the suffix.
        if (flags & NUMBER_SUFFIX_OUTSIDE) excluded = g[DIGIT_GLYPH_SUFFIX].Advance;
    }
    if (minimumDigits > kNumberMaxDigits) minimumDigits = kNumberMaxDigits;
    uint32_t count = 0;
    // The body runs at least once, so the value 0 still yields one digit.
    do {
        const uint32_t digit = static_cast<uint32_t>(magnitude % 10);
        magnitude /= 10;
        AddEntry(layout, static_cast<int32_t>(digit), g[digit]);
        ++count;
        if (thousands && count % 3 == 0) {
            // Keeps a separator from standing before the leading digit. 123456 gets one after 6,
            // 5, 4 because 123 is left, and stops after 1. With value 123 and minimumDigits 5 the
            // separator is added, since padding zeros follow: 00,123.
            if (magnitude == 0 && count >= minimumDigits) break;
            AddEntry(layout, -1, g[DIGIT_GLYPH_SEPARATOR]);
        }
    } while (magnitude != 0);
    // Pads with zeros on the left and goes on with the same digit count, so the groups of three
    // stay aligned: value 7 with minimumDigits 4 and separators becomes 0,007.
    while (count < minimumDigits) {
        AddEntry(layout, 0, g[0]);
        ++count;
        if (thousands && count % 3 == 0 && count < minimumDigits) AddEntry(layout, -1, g[DIGIT_GLYPH_SEPARATOR]);
    }
    // A minus sign is added for a negative value whatever the flags say. Zero counts as positive
    // and gets a plus sign under NUMBER_PLUS_SIGN unless NUMBER_NO_SIGN_FOR_ZERO is set too.
    if (negative)
        AddEntry(layout, -1, g[DIGIT_GLYPH_MINUS]);
    else if ((flags & NUMBER_PLUS_SIGN) && (!(flags & NUMBER_NO_SIGN_FOR_ZERO) || value != 0))
        AddEntry(layout, -1, g[DIGIT_GLYPH_PLUS]);

    // Positions from the leftmost entry (the last added) to the right.
    int32_t total = 0;
    // The test comes before the decrement, so the unsigned index ends cleanly after 0. For -12
    // with advances of 8 for the sign and 10 for a digit, the sign lies at 0, the 1 at 8, the 2 at
    // 18, and total ends at 28.
    for (uint32_t i = layout->Count; i-- > 0;) {
        layout->Entries[i].X = static_cast<float>(total);
        total += layout->Entries[i].Glyph.Advance;
    }
    layout->Width = total - excluded;
    switch (flags & NUMBER_ALIGN_MASK) {
        case NUMBER_ALIGN_RIGHT:
            // A Width of 28 gives -27, so the number covers the columns x - 27 to x. A suffix kept
            // out of the width then begins at x + 1.
            layout->OffsetX = static_cast<float>(1 - layout->Width);  // the last column lands on x
            break;
        case NUMBER_ALIGN_CENTER:
            layout->OffsetX = static_cast<float>(-(layout->Width >> 1));
            break;
        default:
            break;
    }
    return S_OK;
}

// Queues the glyphs from left to right. The first failing Add ends the call, and glyphs queued
// before it are not taken back.
HRESULT AddSpriteNumber(CGsSprite* batch, int x, int y, float pivotX, float pivotY, float scaleX, float scaleY,
                        float angle, uint32_t color, uint16_t alpha, const SSpriteDigitSet* digits, uint32_t flags,
                        int64_t value, uint32_t minimumDigits) {
    SSpriteNumberLayout layout;
    HRESULT hr = LayoutSpriteNumber(batch, digits, flags, value, minimumDigits, &layout);
    if (FAILED(hr)) return hr;
    // Each glyph keeps its place in the number while the whole turns about (x, y).
    for (uint32_t i = layout.Count; i-- > 0;) {
        const SSpriteNumberEntry& e = layout.Entries[i];
        const RECT source = GlyphSource(e.Glyph);
        // All glyphs share the point (x, y); the place within the number goes into the pivot with
        // its sign turned. With pivotX 0, an entry at 18, OffsetX -27 and no glyph offset, the
        // pivot is 0 - 18 + 27 = 9. Adding the place to x instead would turn each glyph about its
        // own point.
        hr = batch->Add(x, y, &source, pivotX - e.X - layout.OffsetX - static_cast<float>(e.Glyph.OffsetX),
                        pivotY - e.Y - layout.OffsetY - static_cast<float>(e.Glyph.OffsetY), scaleX, scaleY, angle,
                        color, alpha);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

HRESULT AddSpriteNumberSimple(CGsSprite* batch, int x, int y, uint32_t color, uint16_t alpha,
                              const SSpriteDigitSet* digits, uint32_t flags, int64_t value, uint32_t minimumDigits) {
    return AddSpriteNumber(batch, x, y, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, color, alpha, digits, flags, value,
                           minimumDigits);
}

// Follows the same steps as AddSpriteNumber, but takes a fractional position and hands the source
// on as floats, as AddSubpixel wants it. A change to the pivot formula belongs in both.
HRESULT AddSpriteNumberSubpixel(CGsSprite* batch, float x, float y, float pivotX, float pivotY, float scaleX,
                                float scaleY, float angle, uint32_t color, uint16_t alpha,
                                const SSpriteDigitSet* digits, uint32_t flags, int64_t value, uint32_t minimumDigits) {
    SSpriteNumberLayout layout;
    HRESULT hr = LayoutSpriteNumber(batch, digits, flags, value, minimumDigits, &layout);
    if (FAILED(hr)) return hr;
    for (uint32_t i = layout.Count; i-- > 0;) {
        const SSpriteNumberEntry& e = layout.Entries[i];
        const RECT r = GlyphSource(e.Glyph);
        const SFloatRect source = {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                                   static_cast<float>(r.bottom)};
        hr = batch->AddSubpixel(x, y, &source, pivotX - e.X - layout.OffsetX - static_cast<float>(e.Glyph.OffsetX),
                                pivotY - e.Y - layout.OffsetY - static_cast<float>(e.Glyph.OffsetY), scaleX, scaleY,
                                angle, color, alpha);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

// The width is that of the whole bar, caps included. With width 100 and caps of 8 and 12, the
// middle starts at x + 8 and is 80 wide, and the last cap starts at x + 88. The parts share the
// top edge y, and each keeps its own height.
HRESULT AddThreePartSpriteH(CGsSprite* batch, int x, int y, int width, uint32_t color, uint16_t alpha,
                            const SThreePartSource* source) {
    if (!batch || !source) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    const SSpriteGlyph& first = source->Parts[0];
    const SSpriteGlyph& middle = source->Parts[1];
    const SSpriteGlyph& last = source->Parts[2];
    const RECT firstSource = GlyphSource(first), middleSource = GlyphSource(middle), lastSource = GlyphSource(last);
    batch->Add(x, y, &firstSource, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, color, alpha);
    batch->AddStretched(x + first.Width, y, width - first.Width - last.Width, middle.Height, &middleSource, color,
                        alpha);
    batch->Add(x + width - last.Width, y, &lastSource, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, color, alpha);
    return S_OK;
}

HRESULT AddThreePartSpriteV(CGsSprite* batch, int x, int y, int height, uint32_t color, uint16_t alpha,
                            const SThreePartSource* source) {
    if (!batch || !source) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // A negative height grows the bar upward from y: the same bar over (y + height, y).
    if (height < 0) {
        // y has to move while height is still negative: y 100 with height -40 becomes y 60 with
        // height 40.
        y += height;
        height = -height;
    }
    const SSpriteGlyph& first = source->Parts[0];
    const SSpriteGlyph& middle = source->Parts[1];
    const SSpriteGlyph& last = source->Parts[2];
    const RECT firstSource = GlyphSource(first), middleSource = GlyphSource(middle), lastSource = GlyphSource(last);
    batch->Add(x, y, &firstSource, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, color, alpha);
    batch->AddStretched(x, y + first.Height, middle.Width, height - last.Height - first.Height, &middleSource, color,
                        alpha);
    batch->Add(x, y + height - last.Height, &lastSource, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, color, alpha);
    return S_OK;
}

// Walks the entries with x as a pen that moves on by the width drawn. A count of 0 queues nothing
// and succeeds.
HRESULT AddGlyphRow(CGsSprite* batch, int x, int y, uint16_t alpha, const SGlyphRowEntry* entries, uint32_t count) {
    if (!batch || !entries) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const SSpriteGlyph* glyph = entries[i].Glyph;
        if (!glyph) continue;  // an entry without glyph has no width to take
        // A negative width asks for the glyph's own width; zero is taken literally, so the pen
        // does not move.
        const int32_t width = entries[i].Width < 0 ? glyph->Width : entries[i].Width;
        const RECT source = GlyphSource(*glyph);
        // The glyph offsets shift only this picture and not the pen, so they do not add up along
        // the row.
        batch->AddStretched(x + glyph->OffsetX, y + glyph->OffsetY, width, glyph->Height, &source, 0xFFFFFF, alpha);
        x += width;
    }
    return S_OK;
}

// Lays up to three quads along one axis: the start cap beyond a, the middle from a to b, the end
// cap beyond b. All three use the same side vector and so have the same width, taken from the
// middle part.
HRESULT AddSegmentSprite(CGsSprite* batch, SFloatPoint a, SFloatPoint b, float scale, uint32_t color, uint16_t alpha,
                         const SSegmentSource* source) {
    if (!batch || !source) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    const RECT& start = source->Parts[0];
    const RECT& middle = source->Parts[1];
    const RECT& end = source->Parts[2];
    const float half = static_cast<float>(middle.right - middle.left) * 0.5f;
    // Points from b to a, so a positive step along it leaves the segment at a.
    const SFloatPoint d = {a.X - b.X, a.Y - b.Y};
    SFloatPoint direction, side;
    // Coinciding points have no direction to normalize. The axis is then set to negative y, with
    // the side that the formula below would give for it, and the middle is left out, so the two
    // caps alone make a dot.
    if (std::fabs(d.X) < 1e-7f && std::fabs(d.Y) < 1e-7f) {
        direction = {0.0f, -scale};
        side = {-half * scale, 0.0f};
    } else {
        D3DXVECTOR2 unit(d.X, d.Y);
        D3DXVec2Normalize(&unit, &unit);
        // The direction turned by -pi/2: (d.y, -d.x) for a unit d.
        const float c = std::cos(-D3DX_PI / 2), s = std::sin(-D3DX_PI / 2);
        side = {unit.x * c - unit.y * s, unit.x * s + unit.y * c};
        direction = {unit.x * scale, unit.y * scale};
        side = {side.X * half * scale, side.Y * half * scale};
        batch->AddSegmentQuad(a, b, side, &middle, color, alpha);
    }
    // The caps extend the segment outward at both ends.
    const float startLength = static_cast<float>(start.bottom - start.top);
    // Negative on purpose: direction points towards a, so the end cap has to run against it. For a
    // (100, 0), b (0, 0), scale 2 and caps 12 long, direction is (2, 0), p is (124, 0) and q is
    // (-24, 0).
    const float endLength = static_cast<float>(end.top - end.bottom);
    const SFloatPoint p = {a.X + direction.X * startLength, a.Y + direction.Y * startLength};
    batch->AddSegmentQuad(p, a, side, &start, color, alpha);
    const SFloatPoint q = {b.X + direction.X * endLength, b.Y + direction.Y * endLength};
    batch->AddSegmentQuad(b, q, side, &end, color, alpha);
    return S_OK;
}
