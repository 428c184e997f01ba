// Affine blits: the 16.16 geometry done once per call, then one walk over the
// covered destination rectangle with nearest-neighbour sampling.
#include <cmath>
#include <cstring>

#include "Lib/blend/BlendArith.h"
#include "Lib/blend/PixelBlend.h"

namespace PixelBlend {

using namespace arith;

namespace {

const double kPi = 3.14159265358979323846;

// Keeps the low 32 bits, so a value out of range wraps instead of saturating: 1LL << 32 becomes 0.
// The fixed-point results below are narrowed this way.
int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v)); }
// Negates in unsigned arithmetic, so INT32_MIN wraps to itself rather than overflowing a signed
// type.
int32_t Negate32(int32_t v) { return static_cast<int32_t>(0u - static_cast<uint32_t>(v)); }
int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// Casting truncates toward zero, so tiny rounding errors near an axis vanish: the cosine of a
// quarter turn comes out around 6e-17 and is stored as exactly 0.
void SinCosFixed(double radians, int32_t* s, int32_t* c) {
    *s = static_cast<int32_t>(std::sin(radians) * 65536.0);
    *c = static_cast<int32_t>(std::cos(radians) * 65536.0);
}
// The factor is 1/65536, so 65536 units make one full turn: 16384 gives 0.25 * 2 * pi, a quarter
// turn. Negative angles and angles beyond one turn need no wrapping, since sine and cosine are
// periodic.
double TurnsToRadians(int32_t angle) { return angle * 1.52587890625e-05 * kPi * 2.0; }

// Centre of a rectangle in 16.16 with half a pixel added, and out from half extents.
void BoundsAround(RECT* out, const RECT* r, int64_t hx, int64_t hy) {
    // w * 32768 is half the width in 16.16. The extra 32768 makes the shifts below round to the
    // nearest pixel rather than down. For 0..10 with hx = 327680, cx is 360448 (5.5 pixels), and
    // the edges 0.5 and 10.5 floor to 0 and 10.
    const int32_t w = r->right - r->left, h = r->bottom - r->top;
    const int64_t cx = static_cast<int64_t>(Low32(static_cast<int64_t>(r->left) << 16)) + w * 32768LL + 32768;
    const int64_t cy = static_cast<int64_t>(Low32(static_cast<int64_t>(r->top) << 16)) + h * 32768LL + 32768;
    out->left = Low32((cx - hx) >> 16);
    out->top = Low32((cy - hy) >> 16);
    out->right = Low32((cx + hx) >> 16);
    out->bottom = Low32((cy + hy) >> 16);
}

// The walk every affine function shares. fn(dest, base, top, topMaskByte or
// null) runs for each destination pixel whose sample lies inside source 1.
template <class Fn>
void AffineWalk(const SAffineBlendParam* p, const RECT* rect, int64_t u, int64_t v, const SAffineMatrix* m,
                int step, Fn fn) {
    // There is no bounds check on the destination, so rect must already be clipped to it. Source 2
    // is addressed with the destination's offset and must therefore share its pitch and layout.
    // The mask holds one byte per source 1 pixel and has its own pitch.
    const uint8_t* src = static_cast<const uint8_t*>(p->source1);
    const uint8_t* base = static_cast<const uint8_t*>(p->source2);
    uint8_t* dst = static_cast<uint8_t*>(p->destination);
    const uint8_t* mask = p->source1Mask;
    const int64_t pitch = p->destinationPitch;
    for (int32_t y = rect->top; y < rect->bottom; ++y) {
        // The row start stays in u and v while copies move along the row, so the next row steps
        // from this row's start and not from its end.
        int64_t cu = u, cv = v;
        for (int32_t x = rect->left; x < rect->right; ++x) {
            // The arithmetic shift floors, so a position of -0.25 gives index -1 and is rejected;
            // truncation would give 0 and smear the first column outwards. This test is needed per
            // pixel because the rectangle around a rotated source also covers pixels outside it.
            const int32_t iu = Low32(cu >> 16), iv = Low32(cv >> 16);
            if (iu >= 0 && iu < p->sourceWidth && iv >= 0 && iv < p->sourceHeight) {
                const int64_t at = y * pitch + static_cast<int64_t>(x) * step;
                fn(dst + at, base ? base + at : nullptr,
                   src + iv * static_cast<int64_t>(p->source1Pitch) + static_cast<int64_t>(iu) * step,
                   mask ? mask + iv * static_cast<int64_t>(p->source1MaskPitch) + iu : nullptr);
            }
            // One column right moves the sample by (m0, m2); one row down moves it by (m1, m3).
            // The start position in AffineBlit uses the same pairing, so the two must change
            // together.
            cu += m->m0;
            cv += m->m2;
        }
        u += m->m1;
        v += m->m3;
    }
}

// Step is the distance in bytes between pixels for the walk; N is only handed on to Pixel8. The
// form is chosen once here, so the pixel loop does not test opacity or mask again.
template <class Op, int Step, int N>
void Affine8(const SAffineBlendParam* p, const RECT* r, int64_t u, int64_t v, const SAffineMatrix* m) {
    const int opacity = p->opacity;
    // The mask is tested first, so it applies at full opacity too. Opacity 256 is full: a mask
    // byte of 255 then gives (256 * 255) >> 8 = 255, and with opacity 128 it gives 127.
    if (p->source1Mask)
        AffineWalk(p, r, u, v, m, Step, [&](uint8_t* d, const uint8_t* b, const uint8_t* t, const uint8_t* c1) {
            Pixel8<Op, Form::Coverage, N>(d, t, b, (opacity * *c1) >> 8);
        });
    else if (opacity == 256)
        AffineWalk(p, r, u, v, m, Step, [&](uint8_t* d, const uint8_t* b, const uint8_t* t, const uint8_t*) {
            Pixel8<Op, Form::Full, N>(d, t, b, 256);
        });
    else
        AffineWalk(p, r, u, v, m, Step, [&](uint8_t* d, const uint8_t* b, const uint8_t* t, const uint8_t*) {
            Pixel8<Op, Form::Opacity, N>(d, t, b, opacity);
        });
}

template <class Op>
void Affine24(const SAffineBlendParam* p, const RECT* r, int64_t u, int64_t v, const SAffineMatrix* m) {
    // Both cases pass 3 to Pixel8 and differ only in the pixel distance, so one function can serve
    // the three-byte and the four-byte column of a table row.
    if (p->bytesPerPixel == 4)
        Affine8<Op, 4, 3>(p, r, u, v, m);
    else
        Affine8<Op, 3, 3>(p, r, u, v, m);
}

// Copying through memcpy keeps the access valid when a row starts at an odd address, and avoids
// aliasing a byte buffer as uint16_t.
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
void Affine16(const SAffineBlendParam* p, const RECT* r, int64_t u, int64_t v, const SAffineMatrix* m) {
    // The channel layout is derived from the masks once per blit and shared by every pixel. Each
    // form below loads a pixel from source 2, so that pointer must be set for 16-bit blends.
    const Chans ch = MakeChans(p->channelMask1, p->channelMask2, p->channelMask3);
    const int opacity = p->opacity;
    if (p->source1Mask)
        AffineWalk(p, r, u, v, m, 2, [&](uint8_t* d, const uint8_t* b, const uint8_t* t, const uint8_t* c1) {
            Store16(d, Pixel16<Op, Form::Coverage>(Load16(t), Load16(b), ch, (opacity * *c1) >> 8));
        });
    else if (opacity == 256)
        AffineWalk(p, r, u, v, m, 2, [&](uint8_t* d, const uint8_t* b, const uint8_t* t, const uint8_t*) {
            Store16(d, Pixel16<Op, Form::Full>(Load16(t), Load16(b), ch, 256));
        });
    else
        AffineWalk(p, r, u, v, m, 2, [&](uint8_t* d, const uint8_t* b, const uint8_t* t, const uint8_t*) {
            Store16(d, Pixel16<Op, Form::Opacity>(Load16(t), Load16(b), ch, opacity));
        });
}

// With full opacity and no mask the normal mode can take the copy functions, which never read
// source 2.
bool IsOpaqueCopy(const SAffineBlendParam* p) { return !p->source1Mask && p->opacity == 256; }

}  // namespace

// ---- Matrices and bounds -------------------------------------------------------

bool MakeRotationMatrix(SAffineMatrix* matrix, int32_t angle) {
    if (!matrix) return false;
    return MakeRotationMatrixRadians(matrix, TurnsToRadians(angle));
}

bool MakeRotationMatrixRadians(SAffineMatrix* matrix, double radians) {
    if (!matrix) return false;
    int32_t s, c;
    // The matrix is {c, s, -s, c}. For a quarter turn (angle 16384) that is {0, 65536, -65536, 0}.
    SinCosFixed(radians, &s, &c);
    *matrix = {c, s, Negate32(s), c};
    return true;
}

bool MakeInverseScaleMatrix(SAffineMatrix* matrix, int32_t scaleX, int32_t scaleY) {
    if (!matrix) return false;
    // 2^32 divided by a 16.16 scale is its reciprocal in 16.16: scale 131072 (2.0) gives 32768
    // (0.5). A zero scale yields 0 instead of a division by zero. AffineBlit turns away scales
    // from -9 to 9, so its reciprocals fit 32 bits.
    const int64_t one = 1LL << 32;
    *matrix = {scaleX ? Low32(one / scaleX) : 0, 0, 0, scaleY ? Low32(one / scaleY) : 0};
    return true;
}

bool MultiplyMatrix(SAffineMatrix* out, const SAffineMatrix* a, const SAffineMatrix* b) {
    // The products are formed in 64 bits and shifted back to 16.16 after summing. All inputs are
    // read before out is written, so out may be a or b.
    const int64_t a0 = a->m0, a1 = a->m1, a2 = a->m2, a3 = a->m3;
    const int64_t b0 = b->m0, b1 = b->m1, b2 = b->m2, b3 = b->m3;
    const SAffineMatrix r = {Low32((a0 * b0 + a1 * b2) >> 16), Low32((a0 * b1 + a1 * b3) >> 16),
                             Low32((a2 * b0 + a3 * b2) >> 16), Low32((a2 * b1 + a3 * b3) >> 16)};
    *out = r;
    return true;
}

bool InvertMatrix(SAffineMatrix* out, const SAffineMatrix* m) {
    // Each product is brought back to 16.16 before subtracting, so a very small determinant can
    // round to 0 and count as singular.
    const int64_t det = ((static_cast<int64_t>(m->m0) * m->m3) >> 16) - ((static_cast<int64_t>(m->m1) * m->m2) >> 16);
    // A singular matrix gives the zero matrix and still returns true, so the return value does not
    // tell the caller that no inverse exists.
    if (det == 0) {
        *out = {0, 0, 0, 0};
        return true;
    }
    // This is 1/det in 16.16. For a pure scale of 2.0, det is 262144 (4.0), q is 16384 (0.25), and
    // m0 becomes (131072 * 16384) >> 16 = 32768, or 0.5.
    const int64_t q = (1LL << 32) / det;
    const SAffineMatrix r = {Low32((m->m3 * q) >> 16), Low32((Negate32(m->m1) * q) >> 16),
                             Low32((Negate32(m->m2) * q) >> 16), Low32((m->m0 * q) >> 16)};
    *out = r;
    return true;
}

void TransformPoint(SPoint32* out, const SAffineMatrix* m, const SPoint32* point) {
    // Each product is a 32-bit product; only the sums are 64-bit.
    auto mul = [](int32_t a, int32_t b) {
        // Multiplying as unsigned makes the wrap well defined. With a factor of 65536, x = 100
        // comes back as 100, but x = 32768 wraps and comes back as -32768.
        return static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)));
    };
    // Here m0 goes with m2 and m1 with m3, as for a row vector. AffineWalk pairs m0 with m1 for u,
    // so the same matrix acts as its transpose there.
    const SPoint32 r = {Low32((mul(point->x, m->m0) + mul(point->y, m->m2)) >> 16),
                        Low32((mul(point->x, m->m1) + mul(point->y, m->m3)) >> 16)};
    *out = r;
}

bool GetTransformedBounds(RECT* out, const RECT* rect, int32_t scaleX, int32_t scaleY, int32_t angle) {
    int32_t s, c;
    SinCosFixed(TurnsToRadians(angle), &s, &c);
    const int64_t w = static_cast<int64_t>(rect->right) - rect->left, h = static_cast<int64_t>(rect->bottom) - rect->top;
    // The scaled size is cut to whole pixels before rotating. A negative scale gives a negative
    // size, which Abs64 below turns into an extent, so mirrored images get the same kind of
    // bounds.
    const int64_t ws = Low32((w * scaleX) >> 16), hs = Low32((h * scaleY) >> 16);
    // Half the width of the box around the rotated rectangle is (|c * w| + |s * h|) / 2. A 100 by
    // 50 source at scale 1 and a quarter turn has hx of 25 pixels and hy of 50, giving a box 50
    // wide and 100 high around the same centre.
    const int64_t hx = (Abs64(c * ws) + Abs64(s * hs)) >> 1;
    const int64_t hy = (Abs64(s * ws) + Abs64(c * hs)) >> 1;
    const RECT r = *rect;
    BoundsAround(out, &r, hx, hy);
    return true;
}

bool GetInverseTransformedBounds(RECT* out, const RECT* rect, const SAffineMatrix* m) {
    SAffineMatrix inv;
    // For a singular matrix the inverse is all zero, so both extents are 0 and the result is an
    // empty rectangle at the centre of rect.
    InvertMatrix(&inv, m);
    const int64_t w = static_cast<int64_t>(rect->right) - rect->left, h = static_cast<int64_t>(rect->bottom) - rect->top;
    const int64_t hx = (Abs64(inv.m0 * w) + Abs64(inv.m2 * h)) >> 1;
    const int64_t hy = (Abs64(inv.m1 * w) + Abs64(inv.m3 * h)) >> 1;
    const RECT r = *rect;
    BoundsAround(out, &r, hx, hy);
    return true;
}

bool AffineFalseStub1() { return false; }
bool AffineFalseStub2() { return false; }

// ---- Row members -------------------------------------------------------------------

void AffineBlendNone(const SAffineBlendParam*, const RECT*, int64_t, int64_t, const SAffineMatrix*) {}

// The copy functions ignore opacity, mask and source 2, so copy mode writes the source pixel
// unchanged even when a mask is set.
void AffineCopy8(const SAffineBlendParam* p, const RECT* r, int64_t u, int64_t v, const SAffineMatrix* m) {
    AffineWalk(p, r, u, v, m, 1, [](uint8_t* d, const uint8_t*, const uint8_t* t, const uint8_t*) { d[0] = t[0]; });
}
void AffineCopy16(const SAffineBlendParam* p, const RECT* r, int64_t u, int64_t v, const SAffineMatrix* m) {
    AffineWalk(p, r, u, v, m, 2, [](uint8_t* d, const uint8_t*, const uint8_t* t, const uint8_t*) {
        std::memmove(d, t, 2);
    });
}
// Three bytes whatever the step: a 32-bit destination keeps its fourth byte.
void AffineCopy24(const SAffineBlendParam* p, const RECT* r, int64_t u, int64_t v, const SAffineMatrix* m) {
    AffineWalk(p, r, u, v, m, p->bytesPerPixel == 4 ? 4 : 3,
               [](uint8_t* d, const uint8_t*, const uint8_t* t, const uint8_t*) { std::memmove(d, t, 3); });
}

void AffineBlendNormal16(const SAffineBlendParam* p, const RECT* r, int64_t u, int64_t v, const SAffineMatrix* m) {
    if (IsOpaqueCopy(p)) return AffineCopy16(p, r, u, v, m);
    Affine16<OpNormal>(p, r, u, v, m);
}
void AffineBlendNormal24(const SAffineBlendParam* p, const RECT* r, int64_t u, int64_t v, const SAffineMatrix* m) {
    if (IsOpaqueCopy(p)) return AffineCopy24(p, r, u, v, m);
    Affine24<OpNormal>(p, r, u, v, m);
}
void AffineBlendNormal24MMX(const SAffineBlendParam* p, const RECT* r, int64_t u, int64_t v,
                            const SAffineMatrix* m) {
    if (IsOpaqueCopy(p)) return AffineCopy24(p, r, u, v, m);
    // The step is fixed at three bytes, unlike Affine24, which looks at bytesPerPixel. This
    // function therefore belongs only in the three-byte column of a row.
    Affine8<OpNormal, 3, 3>(p, r, u, v, m);
}
void AffineBlendNormal32MMX(const SAffineBlendParam* p, const RECT* r, int64_t u, int64_t v,
                            const SAffineMatrix* m) {
    // The copy leaves the fourth byte of each destination pixel as it was, while the blend below
    // runs Pixel8 with 4 instead of 3.
    if (IsOpaqueCopy(p)) return AffineCopy24(p, r, u, v, m);
    Affine8<OpNormal, 4, 4>(p, r, u, v, m);
}

// Defines the 16-bit and the 24/32-bit function of one mode; PLAIN_ROW pastes the same names
// together, so the two patterns must stay in step.
#define DEFINE_AFFINE(name, op)                                                                                 \
    void AffineBlend##name##16(const SAffineBlendParam* p, const RECT* r, int64_t u, int64_t v,                \
                               const SAffineMatrix* m) {                                                         \
        Affine16<op>(p, r, u, v, m);                                                                            \
    }                                                                                                           \
    void AffineBlend##name##24(const SAffineBlendParam* p, const RECT* r, int64_t u, int64_t v,                \
                               const SAffineMatrix* m) {                                                         \
        Affine24<op>(p, r, u, v, m);                                                                            \
    }
DEFINE_AFFINE(Add, OpAdd)
DEFINE_AFFINE(Multiply, OpMultiply)
DEFINE_AFFINE(Screen, OpScreen)
DEFINE_AFFINE(SignedAdd, OpSignedAdd)
DEFINE_AFFINE(Dissolve, OpDissolve)
DEFINE_AFFINE(Subtract, OpSubtract)
DEFINE_AFFINE(Overlay, OpOverlay)
DEFINE_AFFINE(HardLight, OpHardLight)
DEFINE_AFFINE(Darken, OpDarken)
DEFINE_AFFINE(Lighten, OpLighten)
DEFINE_AFFINE(Difference, OpDifference)
DEFINE_AFFINE(Exclusion, OpExclusion)
#undef DEFINE_AFFINE

void AffineBlendVividLight24(const SAffineBlendParam* p, const RECT* r, int64_t u, int64_t v,
                             const SAffineMatrix* m) {
    Affine24<OpVividLight>(p, r, u, v, m);
}
void AffineBlendAdd24MMX(const SAffineBlendParam* p, const RECT* r, int64_t u, int64_t v, const SAffineMatrix* m) {
    Affine8<OpAdd, 3, 3>(p, r, u, v, m);
}
void AffineBlendAdd32MMX(const SAffineBlendParam* p, const RECT* r, int64_t u, int64_t v, const SAffineMatrix* m) {
    Affine8<OpAdd, 4, 4>(p, r, u, v, m);
}
void AffineBlendSignedAdd24MMX(const SAffineBlendParam* p, const RECT* r, int64_t u, int64_t v,
                               const SAffineMatrix* m) {
    // The vector pair uses its own operator, OpSignedAddVector, whereas the Add pair shares OpAdd
    // with the plain functions.
    Affine8<OpSignedAddVector, 3, 3>(p, r, u, v, m);
}
void AffineBlendSignedAdd32MMX(const SAffineBlendParam* p, const RECT* r, int64_t u, int64_t v,
                               const SAffineMatrix* m) {
    Affine8<OpSignedAddVector, 4, 4>(p, r, u, v, m);
}

// ---- Tables and the driver ---------------------------------------------------------

namespace {

#define NONE AffineBlendNone
// A row is indexed directly by bytes per pixel, 0 to 4. Columns 0 and 1 are no-ops here; only
// kCopy has a one-byte function.
#define PLAIN_ROW(name) {NONE, NONE, AffineBlend##name##16, AffineBlend##name##24, AffineBlend##name##24}
#define VECTOR_ROW(name) {NONE, NONE, AffineBlend##name##16, AffineBlend##name##24MMX, AffineBlend##name##32MMX}
const AffineBlendRow kNormal = PLAIN_ROW(Normal);
const AffineBlendRow kNormalVector = VECTOR_ROW(Normal);
const AffineBlendRow kAdd = PLAIN_ROW(Add);
const AffineBlendRow kAddVector = VECTOR_ROW(Add);
const AffineBlendRow kMultiply = PLAIN_ROW(Multiply);
const AffineBlendRow kScreen = PLAIN_ROW(Screen);
const AffineBlendRow kSignedAdd = PLAIN_ROW(SignedAdd);
const AffineBlendRow kSignedAddVector = VECTOR_ROW(SignedAdd);
const AffineBlendRow kCopy = {NONE, AffineCopy8, AffineCopy16, AffineCopy24, AffineCopy24};
const AffineBlendRow kDissolve = PLAIN_ROW(Dissolve);
const AffineBlendRow kSubtract = PLAIN_ROW(Subtract);
const AffineBlendRow kOverlay = PLAIN_ROW(Overlay);
const AffineBlendRow kHardLight = PLAIN_ROW(HardLight);
// The two-byte column borrows the Lighten function, so a change to AffineBlendLighten16 also
// changes this mode.
const AffineBlendRow kVividLight = {NONE, NONE, AffineBlendLighten16, AffineBlendVividLight24,
                                    AffineBlendVividLight24};
const AffineBlendRow kDarken = PLAIN_ROW(Darken);
const AffineBlendRow kLighten = PLAIN_ROW(Lighten);
const AffineBlendRow kDifference = PLAIN_ROW(Difference);
const AffineBlendRow kExclusion = PLAIN_ROW(Exclusion);
#undef NONE
#undef PLAIN_ROW
#undef VECTOR_ROW

// The position in the list is the mode number, so the order must not change. Modes 10, 12 to 15
// and 20 fall back to normal. Every slot needs a row, because FindAffineBlendFunc dereferences it
// without a null test.
const AffineBlendRow* const kPlainSet[kBlendModeCount] = {
    &kNormal,  &kAdd,       &kMultiply, &kScreen,     &kSignedAdd, &kCopy,   &kDissolve,
    &kSubtract, &kOverlay,  &kHardLight, &kNormal,    &kVividLight, &kNormal, &kNormal,
    &kNormal,  &kNormal,    &kDarken,   &kLighten,    &kDifference, &kExclusion, &kNormal,
};
// Differs from the plain set only in modes 0, 1 and 4; the slots that fall back to normal keep the
// plain row.
const AffineBlendRow* const kVectorSet[kBlendModeCount] = {
    &kNormalVector, &kAddVector, &kMultiply, &kScreen,     &kSignedAddVector, &kCopy,   &kDissolve,
    &kSubtract,     &kOverlay,   &kHardLight, &kNormal,    &kVividLight,      &kNormal, &kNormal,
    &kNormal,       &kNormal,    &kDarken,   &kLighten,    &kDifference,      &kExclusion, &kNormal,
};

const AffineBlendRow* const* g_currentSet = kPlainSet;

// F of the start position: a 64-bit product rounded down to a multiple of 65536.
int64_t FloorFixed(int64_t v) { return v & ~static_cast<int64_t>(0xFFFF); }

}  // namespace

// Affects later lookups only; a function pointer already obtained stays as it is.
void SelectAffineBlendSet(bool vector) { g_currentSet = vector ? kVectorSet : kPlainSet; }

AffineBlendFunc FindAffineBlendFunc(uint32_t mode, int32_t bytesPerPixel) {
    // Returns the no-op rather than null, so a caller can call the result without testing it. A
    // negative mode converted to uint32_t is huge and is caught by the first test.
    if (mode >= kBlendModeCount || bytesPerPixel < 0 || bytesPerPixel > 4) return AffineBlendNone;
    return (*g_currentSet[mode])[bytesPerPixel];
}

void AffineBlit(const SAffineBlendParam* p, uint32_t mode, RECT* outRect, bool boundsOnly) {
    // Returns even for a bounds-only call and leaves outRect unwritten, so the caller should
    // initialise it. The divisions by scaleX and scaleY further down rely on these two tests.
    if (p->scaleX > -10 && p->scaleX < 10) return;
    if (p->scaleY > -10 && p->scaleY < 10) return;
    if (!boundsOnly && (mode >= kBlendModeCount || p->opacity <= 0)) return;

    SAffineMatrix rot, invScale, step;
    MakeRotationMatrix(&rot, p->angle);
    MakeInverseScaleMatrix(&invScale, p->scaleX, p->scaleY);
    // Scale times rotation divides the first matrix row by scaleX and the second by scaleY, which
    // gives the source movement per destination pixel that AffineWalk expects.
    MultiplyMatrix(&step, &invScale, &rot);

    const int64_t halfW = static_cast<int64_t>(p->sourceWidth >> 1) << 16;
    const int64_t halfH = static_cast<int64_t>(p->sourceHeight >> 1) << 16;
    const RECT source = {0, 0, p->sourceWidth, p->sourceHeight};
    RECT b;
    GetTransformedBounds(&b, &source, p->scaleX, p->scaleY, p->angle);
    // The centre is in 16.16. A source 10 wide with centerX at 20 pixels gives ox = 15, moving
    // untransformed bounds of 0..10 to 15..25.
    const int32_t ox = Low32((p->centerX - halfW) >> 16), oy = Low32((p->centerY - halfH) >> 16);
    b.left += ox;
    b.right += ox;
    b.top += oy;
    b.bottom += oy;

    const RECT bounds = {0, 0, p->destinationWidth, p->destinationHeight};
    if (!ClipRect(nullptr, &bounds, &b)) {
        // A draw with nothing visible returns before outRect is written; a bounds-only call
        // reports an empty rectangle instead.
        if (!boundsOnly) return;
        b = {0, 0, 0, 0};
    }
    if (outRect) *outRect = b;
    // Up to here only sizes, scales, angle and centre were read from p, so a bounds-only call
    // needs no pixel buffers.
    if (boundsOnly) return;

    SAffineMatrix n;
    InvertMatrix(&n, &rot);
    // Measured from the clipped corner, so pixels cut off at the left or top are skipped in the
    // source as well.
    const int64_t dx = Low32((static_cast<int64_t>(b.left) << 16) - p->centerX);
    const int64_t dy = Low32((static_cast<int64_t>(b.top) << 16) - p->centerY);
    // Maps the corner back through the rotation, divides by the scale and adds the half size; the
    // second term shifts the sample inside its pixel. With width 10, centre 20, scale 1 and no
    // rotation, dx is -5 pixels and u is -5 + 0.25 + 5 = 0.25, so x = 15 reads column 0 and x = 24
    // reads column 9.
    const int64_t v = (FloorFixed(n.m1 * dx) + FloorFixed(n.m3 * dy)) / p->scaleY +
                      (static_cast<int64_t>((n.m1 + n.m3 - 32768) >> 1) << 16) / p->scaleY + halfH;
    const int64_t u = (FloorFixed(n.m0 * dx) + FloorFixed(n.m2 * dy)) / p->scaleX +
                      (static_cast<int64_t>((n.m0 + n.m2 - 32768) >> 1) << 16) / p->scaleX + halfW;

    // The pixel size indexes the row: anything outside 0..4 finds the no-op.
    FindAffineBlendFunc(mode, p->bytesPerPixel)(p, &b, u, v, &step);
}

}  // namespace PixelBlend
