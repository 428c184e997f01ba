// Rectangle blend family: one function per mode and pixel size, reached
// through the plain and the vector table.
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Lib/blend/BlendArith.h"
#include "Lib/blend/PixelBlend.h"

namespace PixelBlend {

using namespace arith;

namespace {

// Blends a top image over a base image, rectangle by rectangle, for 16-bit, 3-byte and 4-byte
// pixels. BlendRect finds a function through the table set in g_currentSet, which starts as the
// plain one and is switched by SelectBlendSet for later lookups. The function found sorts the call
// into one of four weighting cases, and Walk feeds it rows. The vector set replaces the 3-byte and
// 4-byte functions of Normal, Add and SignedAdd, using SSE2 for some of them where available, and
// its results can differ slightly from the plain set. An opaque, unmasked Normal skips blending
// and becomes a row copy.
const wchar_t* const kModeNames[20] = {
    L"Normal",     L"Add",         L"Multiply", L"Screen",     L"SignedAdd", L"Copy",    L"dissolve",
    L"Subtract",   L"Overlay",     L"HardLight", L"SoftLight", L"VividLight", L"LinearLight", L"PinLight",
    L"ColorDodge", L"ColorBurn",   L"Darken",   L"Lighten",    L"Difference", L"Exclusion",
};

// Row pointers of one pass through a rectangle; planes that are null stay null.
struct Rows {
    uint8_t* d;
    const uint8_t* t;
    const uint8_t* b;
    // Coverage planes hold one byte per pixel, so column x is read at c1[x] while the pixel itself
    // starts at x times the pixel size.
    const uint8_t* c1;
    const uint8_t* c2;
    uint8_t* dc;
};

// The destination and source 1 are stepped without a test and are therefore required. The base and
// the three coverage planes may be null where the chosen case does not read them.
template <class Fn>
void Walk(const SBlendParam* p, Fn fn) {
    Rows r = {static_cast<uint8_t*>(p->destination), static_cast<const uint8_t*>(p->source1),
              static_cast<const uint8_t*>(p->source2), p->source1Mask, p->source2Mask, p->destinationMask};
    for (int32_t y = 0; y < p->height; ++y) {
        fn(r, p->width);
        r.d += p->destinationPitch;
        r.t += p->source1Pitch;
        if (r.b) r.b += p->source2Pitch;
        if (r.c1) r.c1 += p->source1MaskPitch;
        if (r.c2) r.c2 += p->source2MaskPitch;
        if (r.dc) r.dc += p->destinationMaskPitch;
    }
}

enum class Path { Composite, Masked, Full, Opacity };

// Looks only at the masks and the opacity, not at the mode. It can therefore answer Composite for
// any mode, and Rect8 and Rect16 turn that into Masked for modes other than Normal.
Path ChoosePath(const SBlendParam* p) {
    if (p->source1Mask) return p->source2Mask && p->destinationMask ? Path::Composite : Path::Masked;
    return p->opacity == 256 ? Path::Full : Path::Opacity;
}

#if defined(__SSE2__)
// The lane blend step on eight 16-bit lanes: b + bits 8..23 of (x - b) x k.
inline __m128i LaneStep(__m128i x, __m128i b, __m128i k) {
    const __m128i d = _mm_sub_epi16(x, b);
    // The product can need more than 16 bits, as in 255 * 256 = 65280, so both halves are
    // computed.
    const __m128i lo = _mm_mullo_epi16(d, k), hi = _mm_mulhi_epi16(d, k);
    // Joining the halves gives the product shifted right by 8 with its sign kept. For x 10, b 200
    // and k 128 the product is -24320: lo gives 0x00A1, hi gives 0xFF00, together -95, and the
    // lane becomes 105, as in the scalar step.
    return _mm_add_epi16(b, _mm_or_si128(_mm_srli_epi16(lo, 8), _mm_slli_epi16(hi, 8)));
}

// One row of whole 4-byte pixels for the vector Normal and Add functions, four
// pixels at a time. c1 null: weight = opacity (or the full form when full).
template <class Op>
void VectorRow32(uint8_t* d, const uint8_t* t, const uint8_t* b, const uint8_t* c1, int w, int opacity, bool full) {
    const bool add = std::is_same<Op, OpAdd>::value;
    const __m128i zero = _mm_setzero_si128();
    const __m128i kOpacity = _mm_set1_epi16(static_cast<short>(opacity));
    int x = 0;
    // Runs only while four whole pixels remain, so no load or store passes the end of the row.
    // Both sources are loaded before the store, so the destination may be exactly one of them.
    for (; x + 4 <= w; x += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 4 * x));
        const __m128i bb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 4 * x));
        // For Add the saturated sum is formed first and the weight then moves the base towards it,
        // the same order as Weighted8.
        const __m128i target = add ? _mm_adds_epu8(a, bb) : a;
        __m128i out = target;
        if (!full) {
            __m128i klo = kOpacity, khi = kOpacity;
            if (c1) {
                const short k0 = short((opacity * c1[x]) >> 8), k1 = short((opacity * c1[x + 1]) >> 8);
                const short k2 = short((opacity * c1[x + 2]) >> 8), k3 = short((opacity * c1[x + 3]) >> 8);
                // The intrinsic takes its highest lane first, so k1 comes before k0 to put pixel x
                // in the low four lanes. Each weight is repeated for the four channels of its
                // pixel, matching the unpacked bytes below.
                klo = _mm_set_epi16(k1, k1, k1, k1, k0, k0, k0, k0);
                khi = _mm_set_epi16(k3, k3, k3, k3, k2, k2, k2, k2);
            }
            const __m128i lo = LaneStep(_mm_unpacklo_epi8(target, zero), _mm_unpacklo_epi8(bb, zero), klo);
            const __m128i hi = LaneStep(_mm_unpackhi_epi8(target, zero), _mm_unpackhi_epi8(bb, zero), khi);
            out = _mm_packus_epi16(lo, hi);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), out);
    }
    // The one to three pixels left over use the scalar code. Form::Opacity also serves masked
    // rows, because Pixel8 only tells Full from the other forms and the coverage is already in the
    // weight.
    for (; x < w; ++x) {
        if (full)
            Pixel8<Op, Form::Full, 4>(d + 4 * x, t + 4 * x, b + 4 * x, 256);
        else
            Pixel8<Op, Form::Opacity, 4>(d + 4 * x, t + 4 * x, b + 4 * x, c1 ? (opacity * c1[x]) >> 8 : opacity);
    }
}

// The opaque vector Add of whole 4-byte pixels: a saturating byte sum, sixteen pixels a
// turn, each 16-byte piece loaded, summed and stored before the next (as the four-pixel row).
inline void AddRowFull32(uint8_t* d, const uint8_t* t, const uint8_t* b, int w) {
    int x = 0;
    // Sixteen pixels are 64 bytes, hence four loads a turn with k as a byte offset. A row of 23
    // pixels takes one turn here, one in the four-pixel loop and three single pixels.
    for (; x + 16 <= w; x += 16) {
        for (int k = 0; k < 64; k += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 4 * x + k));
            const __m128i bb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 4 * x + k));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x + k), _mm_adds_epu8(a, bb));
        }
    }
    for (; x + 4 <= w; x += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 4 * x));
        const __m128i bb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), _mm_adds_epu8(a, bb));
    }
    for (; x < w; ++x) Pixel8<OpAdd, Form::Full, 4>(d + 4 * x, t + 4 * x, b + 4 * x, 256);
}
#endif

// Step is the pixel step (bytes per pixel), N the channels computed.
template <class Op, int Step, int N, bool Vector>
void Rect8(const SBlendParam* p) {
    const int opacity = p->opacity;
    Path path = ChoosePath(p);
    // Only Normal has a composite form. Other modes use the source 1 mask as a weight and leave
    // the destination mask unwritten.
    if (path == Path::Composite && !Op::kNormal) path = Path::Masked;
#if defined(__SSE2__)
    // Must come before the next block, which also accepts Add and would otherwise take its opaque
    // case. The conditions are compile-time constants, so other instantiations drop this code.
    if constexpr (Vector && Step == 4 && N == 4 && std::is_same<Op, OpAdd>::value) {
        if (path == Path::Full) {
            Walk(p, [&](const Rows& r, int w) { AddRowFull32(r.d, r.t, r.b, w); });
            return;
        }
    }
    if constexpr (Vector && Step == 4 && N == 4 && (std::is_same<Op, OpNormal>::value || std::is_same<Op, OpAdd>::value)) {
        // Composite is left to the switch below, which has the coverage arithmetic. Add has been
        // moved off Composite by now, so this test matters for Normal alone.
        if (path != Path::Composite) {
            Walk(p, [&](const Rows& r, int w) {
                VectorRow32<Op>(r.d, r.t, r.b, path == Path::Masked ? r.c1 : nullptr, w, opacity, path == Path::Full);
            });
            return;
        }
    }
#endif
    switch (path) {
        case Path::Composite:
            Walk(p, [&](const Rows& r, int w) {
                for (int x = 0; x < w; ++x) {
                    // The two forms round differently. With top 200, base 80, e 128 and combined
                    // coverage 192, Composite8 divides and gives 160; CompositeVector multiplies
                    // by the reciprocal 341 and gives 159.
                    if (Vector)
                        CompositeVector<N>(r.d + x * Step, r.dc + x, r.t + x * Step, r.c1[x], r.b + x * Step, r.c2[x],
                                           opacity);
                    else
                        Composite8<N>(r.d + x * Step, r.dc + x, r.t + x * Step, r.c1[x], r.b + x * Step, r.c2[x],
                                      opacity);
                }
            });
            break;
        case Path::Masked:
            // The weight is worked out per pixel from opacity and coverage: opacity 128 with
            // coverage 200 gives 100, and coverage 0 leaves the base value in every mode.
            Walk(p, [&](const Rows& r, int w) {
                for (int x = 0; x < w; ++x)
                    Pixel8<Op, Form::Coverage, N>(r.d + x * Step, r.t + x * Step, r.b + x * Step,
                                                  (opacity * r.c1[x]) >> 8);
            });
            break;
        case Path::Full:
            Walk(p, [&](const Rows& r, int w) {
                for (int x = 0; x < w; ++x) Pixel8<Op, Form::Full, N>(r.d + x * Step, r.t + x * Step, r.b + x * Step, 256);
            });
            break;
        case Path::Opacity:
            Walk(p, [&](const Rows& r, int w) {
                for (int x = 0; x < w; ++x)
                    Pixel8<Op, Form::Opacity, N>(r.d + x * Step, r.t + x * Step, r.b + x * Step, opacity);
            });
            break;
    }
}

// The 24-bit functions serve 3 and 4 bytes per pixel through the step.
template <class Op>
void Rect24(const SBlendParam* p) {
    if (p->bytesPerPixel == 4)
        Rect8<Op, 4, 3, false>(p);
    else
        Rect8<Op, 3, 3, false>(p);
}

// Copying through memcpy permits odd addresses, which a byte pitch can produce, and reads the word
// in host byte order.
inline uint32_t Load16(const uint8_t* q) {
    uint16_t v;
    std::memcpy(&v, q, 2);
    return v;
}
inline void Store16(uint8_t* q, uint32_t v) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(q, &w, 2);
}

template <class Op>
void Rect16(const SBlendParam* p) {
    // The shifts and halves depend only on the masks, so they are derived once per call and shared
    // by every pixel.
    const Chans ch = MakeChans(p->channelMask1, p->channelMask2, p->channelMask3);
    const int opacity = p->opacity;
    Path path = ChoosePath(p);
    if (path == Path::Composite && !Op::kNormal) path = Path::Masked;
    switch (path) {
        case Path::Composite:
            Walk(p, [&](const Rows& r, int w) {
                for (int x = 0; x < w; ++x) {
                    bool keep = false;
                    const uint32_t v =
                        Composite16(Load16(r.t + 2 * x), r.dc + x, r.c1[x], Load16(r.b + 2 * x), r.c2[x], ch, opacity, &keep);
                    // At combined coverage 0 the helper still returns the base pixel, but it must
                    // not be stored: the destination keeps what it had.
                    if (!keep) Store16(r.d + 2 * x, v);
                }
            });
            break;
        // Form::Coverage lets Normal take the top pixel whole once the weight reaches 255, which
        // full coverage at opacity 256 gives.
        case Path::Masked:
            Walk(p, [&](const Rows& r, int w) {
                for (int x = 0; x < w; ++x)
                    Store16(r.d + 2 * x, Pixel16<Op, Form::Coverage>(Load16(r.t + 2 * x), Load16(r.b + 2 * x), ch,
                                                                     (opacity * r.c1[x]) >> 8));
            });
            break;
        case Path::Full:
            Walk(p, [&](const Rows& r, int w) {
                for (int x = 0; x < w; ++x)
                    Store16(r.d + 2 * x, Pixel16<Op, Form::Full>(Load16(r.t + 2 * x), Load16(r.b + 2 * x), ch, 256));
            });
            break;
        // Unlike the masked case, Normal at opacity 255 still goes through the blend step here.
        // Multiply and Screen switch to their full form from 255 in both cases.
        case Path::Opacity:
            Walk(p, [&](const Rows& r, int w) {
                for (int x = 0; x < w; ++x)
                    Store16(r.d + 2 * x,
                            Pixel16<Op, Form::Opacity>(Load16(r.t + 2 * x), Load16(r.b + 2 * x), ch, opacity));
            });
            break;
    }
}

// Any source 1 mask prevents the shortcut, even one that is 255 throughout, because its contents
// are not inspected.
bool IsOpaqueCopy(const SBlendParam* p) { return !p->source1Mask && p->opacity == 256; }

}  // namespace

const wchar_t* GetBlendModeName(uint32_t mode) {
    // The table covers modes 0 to 19. Mode 20 has a function but no name and returns null, so
    // callers must allow for that; larger numbers return the fallback text.
    if (mode < 20) return kModeNames[mode];
    return mode == 20 ? nullptr : L"unknown";
}

void BlendNone(const SBlendParam*) {}

// Serves both the Copy mode and opaque Normal. Opacity is not read, and whole pixels are copied,
// including a fourth byte or 16-bit pixel bits outside the channel masks.
void BlendCopy(const SBlendParam* p) {
    // Rejects negative sizes before they are cast to size_t, where they would become huge row
    // lengths.
    if (p->height <= 0 || p->width <= 0 || p->bytesPerPixel <= 0) return;
    const size_t rowBytes = static_cast<size_t>(p->width) * static_cast<size_t>(p->bytesPerPixel);
    const uint8_t* s = static_cast<const uint8_t*>(p->source1);
    uint8_t* d = static_cast<uint8_t*>(p->destination);
    for (int32_t y = 0; y < p->height; ++y, s += p->source1Pitch, d += p->destinationPitch)
        std::memmove(d, s, rowBytes);
    // Coverage is copied only when both planes exist. Calls from the opaque Normal shortcut have
    // no source 1 mask, so they never reach this.
    if (p->source1Mask && p->destinationMask) {
        const uint8_t* sm = p->source1Mask;
        uint8_t* dm = p->destinationMask;
        for (int32_t y = 0; y < p->height; ++y, sm += p->source1MaskPitch, dm += p->destinationMaskPitch)
            std::memmove(dm, sm, static_cast<size_t>(p->width));
    }
}

void BlendRectNormal16(const SBlendParam* p) {
    if (IsOpaqueCopy(p)) return BlendCopy(p);
    Rect16<OpNormal>(p);
}
// At 4 bytes per pixel the shortcut copies the fourth byte as well, while the blended cases leave
// it untouched.
void BlendRectNormal24(const SBlendParam* p) {
    if (IsOpaqueCopy(p)) return BlendCopy(p);
    Rect24<OpNormal>(p);
}
// With 3-byte pixels the SSE2 rows do not apply, so this differs from the plain function only in
// the rounding of the composite case.
void BlendRectNormal24MMX(const SBlendParam* p) {
    if (IsOpaqueCopy(p)) return BlendCopy(p);
    Rect8<OpNormal, 3, 3, true>(p);
}
// Blends all four bytes, so the fourth is treated as another channel.
void BlendRectNormal32MMX(const SBlendParam* p) {
    if (IsOpaqueCopy(p)) return BlendCopy(p);
    Rect8<OpNormal, 4, 4, true>(p);
}

// Defines a 16-bit and a 24-bit function per mode. Normal is written by hand above because it
// tests for the copy shortcut first.
#define DEFINE_RECT(name, op)                                        \
    void BlendRect##name##16(const SBlendParam* p) { Rect16<op>(p); } \
    void BlendRect##name##24(const SBlendParam* p) { Rect24<op>(p); }
DEFINE_RECT(Add, OpAdd)
DEFINE_RECT(Multiply, OpMultiply)
DEFINE_RECT(Screen, OpScreen)
DEFINE_RECT(SignedAdd, OpSignedAdd)
DEFINE_RECT(Dissolve, OpDissolve)
DEFINE_RECT(Subtract, OpSubtract)
DEFINE_RECT(Overlay, OpOverlay)
DEFINE_RECT(HardLight, OpHardLight)
DEFINE_RECT(VividLight, OpVividLight)
DEFINE_RECT(Darken, OpDarken)
DEFINE_RECT(Lighten, OpLighten)
DEFINE_RECT(Difference, OpDifference)
DEFINE_RECT(Exclusion, OpExclusion)
#undef DEFINE_RECT

void BlendRectAdd24MMX(const SBlendParam* p) { Rect8<OpAdd, 3, 3, true>(p); }
// The fourth byte is added and saturated too, unlike BlendRectAdd24 on 4-byte pixels.
void BlendRectAdd32MMX(const SBlendParam* p) { Rect8<OpAdd, 4, 4, true>(p); }
// The later clamp changes weighted results: with top 0, base 100 and weight 128 the plain form
// gives 50, while this one reaches 100 - 127 and clamps to 0.
void BlendRectSignedAdd24MMX(const SBlendParam* p) { Rect8<OpSignedAddVector, 3, 3, true>(p); }
void BlendRectSignedAdd32MMX(const SBlendParam* p) { Rect8<OpSignedAddVector, 4, 4, true>(p); }

namespace {

#define PLAIN_ROW(name) {BlendNone, BlendNone, BlendRect##name##16, BlendRect##name##24, BlendRect##name##24}
// Sizes 3 and 4 get separate functions here, whereas a plain row shares one; the 16-bit entry is
// the plain function.
#define VECTOR_ROW(name) {BlendNone, BlendNone, BlendRect##name##16, BlendRect##name##24MMX, BlendRect##name##32MMX}
const BlendRow kNormal = PLAIN_ROW(Normal);
const BlendRow kAdd = PLAIN_ROW(Add);
const BlendRow kMultiply = PLAIN_ROW(Multiply);
const BlendRow kScreen = PLAIN_ROW(Screen);
const BlendRow kSignedAdd = PLAIN_ROW(SignedAdd);
// The only row that handles 1-byte pixels, since a copy needs no knowledge of channels.
const BlendRow kCopy = {BlendNone, BlendCopy, BlendCopy, BlendCopy, BlendCopy};
const BlendRow kDissolve = PLAIN_ROW(Dissolve);
const BlendRow kSubtract = PLAIN_ROW(Subtract);
const BlendRow kOverlay = PLAIN_ROW(Overlay);
const BlendRow kHardLight = PLAIN_ROW(HardLight);
const BlendRow kVividLight = {BlendNone, BlendNone, BlendRectVividLight16, BlendRectVividLight24,
                              BlendRectVividLight24};
const BlendRow kDarken = PLAIN_ROW(Darken);
const BlendRow kLighten = PLAIN_ROW(Lighten);
const BlendRow kDifference = PLAIN_ROW(Difference);
const BlendRow kExclusion = PLAIN_ROW(Exclusion);
const BlendRow kNormalVector = VECTOR_ROW(Normal);
const BlendRow kAddVector = VECTOR_ROW(Add);
const BlendRow kSignedAddVector = VECTOR_ROW(SignedAdd);
#undef PLAIN_ROW
#undef VECTOR_ROW

// 21 rows by mode and a null word after them.
const BlendRow* const kPlainSet[kBlendModeCount + 1] = {
    &kNormal,  &kAdd,      &kMultiply, &kScreen,   &kSignedAdd,  &kCopy,   &kDissolve, &kSubtract,
    &kOverlay, &kHardLight, &kNormal,  &kVividLight, &kNormal,   &kNormal, &kNormal,   &kNormal,
    &kDarken,  &kLighten,  &kDifference, &kExclusion, &kNormal,    nullptr,
};
// Must keep the same mode order as kPlainSet. It differs in modes 0, 1 and 4 only; the other modes
// that fall back to Normal use the plain row even here.
const BlendRow* const kVectorSet[kBlendModeCount + 1] = {
    &kNormalVector, &kAddVector, &kMultiply, &kScreen,   &kSignedAddVector, &kCopy,   &kDissolve, &kSubtract,
    &kOverlay,      &kHardLight, &kNormal,   &kVividLight, &kNormal,        &kNormal, &kNormal,   &kNormal,
    &kDarken,       &kLighten,   &kDifference, &kExclusion, &kNormal,         nullptr,
};

const BlendRow* const* g_currentSet = kPlainSet;

}  // namespace

// Only the low byte of the flag counts: 1 selects the vector set, 0x100 the plain one. Function
// pointers fetched earlier are unaffected.
void SelectBlendSet(uint32_t flag) { g_currentSet = (flag & 0xFF) ? kVectorSet : kPlainSet; }

// The function returned is tied to the pixel size asked for, so the parameter block later passed
// to it must carry the same bytesPerPixel. Out-of-range input yields BlendNone, not null, and the
// bound on the mode keeps the closing null word from being read.
BlendFunc FindBlendFunc(uint32_t mode, int32_t bytesPerPixel) {
    if (mode >= kBlendModeCount || bytesPerPixel < 0 || bytesPerPixel > 4) return BlendNone;
    return (*g_currentSet[mode])[bytesPerPixel];
}

void BlendRect(uint32_t mode, const SBlendParam* param) { FindBlendFunc(mode, param->bytesPerPixel)(param); }

}  // namespace PixelBlend
