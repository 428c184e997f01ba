// Per-pixel arithmetic shared by the rectangle, affine and constant-colour
// blend families. Internal to the blend library.
//
// 8-bit channels: a is the top value, b the base value, k the weight 0..256.
// 16-bit pixels: every channel is computed in place under its mask m (never
// shifted down); s is the channel's product shift, h its half (m >> 1) & m.
#pragma once
#include <cstdint>

#include "Lib/blend/PixelBlend.h"

namespace PixelBlend {
namespace arith {

inline int Min(int x, int y) { return x < y ? x : y; }
inline int Max(int x, int y) { return x > y ? x : y; }
inline int Clamp255(int x) { return x < 0 ? 0 : (x > 255 ? 255 : x); }
inline int Abs(int x) { return x < 0 ? -x : x; }

struct Chan {
    uint32_t m;
    uint32_t h;
    int s;   // product shift
    int s1;  // s - 1, never negative
};
struct Chans {
    Chan c[3];
};

inline Chan MakeChan(uint32_t mask) {
    Chan c;
    c.m = mask & 0xFFFF;
    uint8_t lowest = 0, width = 0;
    AnalyzeChannelMask(c.m, 2, nullptr, &lowest, &width);
    c.s = c.m ? lowest + width : 0;
    c.s1 = c.s > 0 ? c.s - 1 : 0;
    c.h = (c.m >> 1) & c.m;
    return c;
}
inline Chans MakeChans(uint32_t m1, uint32_t m2, uint32_t m3) {
    Chans ch;
    ch.c[0] = MakeChan(m1);
    ch.c[1] = MakeChan(m2);
    ch.c[2] = MakeChan(m3);
    return ch;
}

// How the weight of a pixel came about; the 16-bit thresholds depend on it.
enum class Form { Full, Opacity, Coverage };

// A mode: Value8 is the 8-bit mode value, Value16 the in-place channel value.
// Modes whose weighted form is not the plain blend step override Weighted8 or
// set kDissolve.
template <class D>
struct StepOp {
    static const bool kNormal = false;
    static const bool kThreshold16 = false;  // full form once the weight reaches 255
    static const bool kDissolve = false;
    static int Full8(int a, int b) { return D::Value8(a, b); }
    static int Weighted8(int a, int b, int k) {
        int f = D::Value8(a, b);
        return b + (((f - b) * k) >> 8);
    }
};

struct OpNormal : StepOp<OpNormal> {
    static const bool kNormal = true;
    static int Value8(int a, int) { return a; }
    static uint32_t Value16(uint32_t t, uint32_t, const Chan&) { return t; }
};
struct OpAdd : StepOp<OpAdd> {
    static int Value8(int a, int b) { return Min(a + b, 255); }
    static uint32_t Value16(uint32_t t, uint32_t b, const Chan& c) { return t + b > c.m ? c.m : t + b; }
};
struct OpMultiply : StepOp<OpMultiply> {
    static const bool kThreshold16 = true;
    static int Value8(int a, int b) { return (a * b) >> 8; }
    static uint32_t Value16(uint32_t t, uint32_t b, const Chan& c) { return ((b * t) >> c.s) & c.m; }
};
struct OpScreen : StepOp<OpScreen> {
    static const bool kThreshold16 = true;
    static int Value8(int a, int b) { return 255 - (((255 - a) * (255 - b)) >> 8); }
    static uint32_t Value16(uint32_t t, uint32_t b, const Chan& c) {
        return c.m & ~(((c.m - b) * (c.m - t)) >> c.s);
    }
};
struct OpSignedAdd : StepOp<OpSignedAdd> {
    static int Value8(int a, int b) { return Clamp255(b + 2 * a - 254); }
    static uint32_t Value16(uint32_t t, uint32_t b, const Chan& c) {
        int v = 2 * static_cast<int>(t) + static_cast<int>(b) - static_cast<int>(c.m);
        if (v > static_cast<int>(c.m)) return c.m;
        return v < 0 ? 0 : static_cast<uint32_t>(v);
    }
};
// The vector rows' SignedAdd: the clamp comes after the blend step.
struct OpSignedAddVector : StepOp<OpSignedAddVector> {
    static int Value8(int a, int b) { return Clamp255(b + 2 * a - 254); }
    static int Weighted8(int a, int b, int k) { return Clamp255(b + (((2 * a - 254) * k) >> 8)); }
    static uint32_t Value16(uint32_t t, uint32_t b, const Chan& c) { return OpSignedAdd::Value16(t, b, c); }
};
// The weight scales the top before a saturating add; no blend step.
struct OpDissolve : StepOp<OpDissolve> {
    static const bool kDissolve = true;
    static int Value8(int a, int b) { return Min(a + b, 255); }
    static int Weighted8(int a, int b, int k) { return Min(b + ((a * k) >> 8), 255); }
    static uint32_t Value16(uint32_t t, uint32_t b, const Chan& c) { return OpAdd::Value16(t, b, c); }
};
struct OpSubtract : StepOp<OpSubtract> {
    static int Value8(int a, int b) { return Max(b - a, 0); }
    static uint32_t Value16(uint32_t t, uint32_t b, const Chan&) { return b > t ? b - t : 0; }
};
inline uint32_t OverlayValue16(uint32_t t, uint32_t b, bool low, const Chan& c) {
    if (low) return ((b * t) >> c.s1) & c.m;
    return c.m & ~(((c.m - t) * (c.m - b)) >> c.s1);
}
inline int OverlayValue8(int a, int b, bool low) {
    if (low) return (a * b) >> 7;
    return 255 - (((255 - a) * (255 - b)) >> 7);
}
struct OpOverlay : StepOp<OpOverlay> {
    static int Value8(int a, int b) { return OverlayValue8(a, b, b < 128); }
    static uint32_t Value16(uint32_t t, uint32_t b, const Chan& c) { return OverlayValue16(t, b, b <= c.m / 2, c); }
};
struct OpHardLight : StepOp<OpHardLight> {
    static int Value8(int a, int b) { return OverlayValue8(a, b, a < 128); }
    static uint32_t Value16(uint32_t t, uint32_t b, const Chan& c) { return OverlayValue16(t, b, t <= c.m / 2, c); }
};
struct OpLighten : StepOp<OpLighten> {
    static int Value8(int a, int b) { return Max(a, b); }
    static uint32_t Value16(uint32_t t, uint32_t b, const Chan&) { return t > b ? t : b; }
};
// VividLight on 16-bit pixels computes Lighten.
struct OpVividLight : StepOp<OpVividLight> {
    static int Value8(int a, int b) {
        if (a >= 128) {
            int e = 510 - 2 * a;
            return b < e ? (b * 256) / e : 255;
        }
        int e = 255 - 2 * a;
        if (b >= e && a != 0) return Min(((b - e) * 128) / a, 255);
        return b < e ? 0 : b - e;
    }
    static uint32_t Value16(uint32_t t, uint32_t b, const Chan& c) { return OpLighten::Value16(t, b, c); }
};
struct OpDarken : StepOp<OpDarken> {
    static int Value8(int a, int b) { return Min(a, b); }
    static uint32_t Value16(uint32_t t, uint32_t b, const Chan&) { return t < b ? t : b; }
};
struct OpDifference : StepOp<OpDifference> {
    static int Value8(int a, int b) { return Abs(b - a); }
    static uint32_t Value16(uint32_t t, uint32_t b, const Chan&) { return b > t ? b - t : t - b; }
};
struct OpExclusion : StepOp<OpExclusion> {
    static int Value8(int a, int b) { return Abs((((128 - a) * (128 - b)) >> 7) - 127); }
    static uint32_t Value16(uint32_t t, uint32_t b, const Chan& c) {
        int64_t h = c.h;
        int64_t x = (((h - static_cast<int64_t>(b)) * (h - static_cast<int64_t>(t))) >> c.s1) - h;
        if (x < 0) x = -x;
        return x > static_cast<int64_t>(c.m) ? c.m : static_cast<uint32_t>(x) & c.m;
    }
};

// One 8-bit pixel of N channels. All inputs are read before the output is
// written, so d may be t or b.
template <class Op, Form F, int N>
inline void Pixel8(uint8_t* d, const uint8_t* t, const uint8_t* b, int k) {
    uint8_t out[4];
    for (int i = 0; i < N; ++i)
        out[i] = static_cast<uint8_t>(F == Form::Full ? Op::Full8(t[i], b[i]) : Op::Weighted8(t[i], b[i], k));
    for (int i = 0; i < N; ++i) d[i] = out[i];
}

// One 16-bit pixel. Bits outside the three channels come out 0, except where
// the whole top pixel is taken.
template <class Op, Form F>
inline uint32_t Pixel16(uint32_t t, uint32_t b, const Chans& ch, int k) {
    if (Op::kNormal && (F == Form::Full || (F == Form::Coverage && k >= 255))) return t;
    const bool full = F == Form::Full || (Op::kThreshold16 && k >= 255);
    uint32_t r = 0;
    for (int i = 0; i < 3; ++i) {
        const Chan& c = ch.c[i];
        const uint32_t tm = t & c.m, bm = b & c.m;
        if (Op::kDissolve) {
            const int kk = F == Form::Full ? 256 : k;
            const uint32_t v = (((tm * kk) >> 8) & c.m) + bm;
            r |= v > c.m ? c.m : v;
        } else if (full) {
            r |= Op::Value16(tm, bm, c) & c.m;
        } else {
            const int f = static_cast<int>(Op::Value16(tm, bm, c));
            // The step is added to the whole base pixel: a carry out of the
            // lower channels reaches this one.
            r |= c.m & static_cast<uint32_t>(static_cast<int>(b) + (((f - static_cast<int>(bm)) * k) >> 8));
        }
    }
    return r;
}

// Normal's composite form: blends by e = (opacity x c1) >> 8 and writes the
// combined coverage; a pixel whose combined coverage is 0 keeps its value.
template <int N>
inline void Composite8(uint8_t* d, uint8_t* dc, const uint8_t* t, int c1, const uint8_t* b, int c2, int opacity) {
    const int e = (opacity * c1) >> 8;
    const int c = (((256 - e) * c2) >> 8) + e;
    *dc = static_cast<uint8_t>(c);
    if (c == 0) return;
    uint8_t out[4];
    for (int i = 0; i < N; ++i) out[i] = static_cast<uint8_t>(b[i] + ((t[i] - b[i]) * e) / c);
    for (int i = 0; i < N; ++i) d[i] = out[i];
}

// The vector rows' composite form: one reciprocal per pixel, two products per
// channel in 16-bit lanes.
template <int N>
inline void CompositeVector(uint8_t* d, uint8_t* dc, const uint8_t* t, int c1, const uint8_t* b, int c2,
                            int opacity) {
    const uint32_t e = (static_cast<uint32_t>(opacity) * static_cast<uint32_t>(c1)) >> 8;
    const uint32_t c = (((256u - e) * static_cast<uint32_t>(c2)) >> 8) + e;
    *dc = static_cast<uint8_t>(c);
    if (c == 0) return;
    const int16_t r = static_cast<int16_t>(65536u / c);
    uint8_t out[4];
    for (int i = 0; i < N; ++i) {
        const int16_t diff = static_cast<int16_t>(t[i] - b[i]);
        const int16_t d1 = static_cast<int16_t>((diff * static_cast<int>(e)) >> 8);
        const int16_t d2 = static_cast<int16_t>((d1 * r) >> 8);
        out[i] = static_cast<uint8_t>(Clamp255(b[i] + d2));
    }
    for (int i = 0; i < N; ++i) d[i] = out[i];
}

inline uint32_t Composite16(uint32_t t, uint8_t* dc, int c1, uint32_t b, int c2, const Chans& ch, int opacity,
                            bool* keep) {
    const int e = (opacity * c1) >> 8;
    const int c = (((256 - e) * c2) >> 8) + e;
    *dc = static_cast<uint8_t>(c);
    *keep = c == 0;
    if (c == 0) return b;
    if (c == e) return t;
    uint32_t r = 0;
    for (int i = 0; i < 3; ++i) {
        const Chan& ci = ch.c[i];
        const int tm = static_cast<int>(t & ci.m), bm = static_cast<int>(b & ci.m);
        r |= ci.m & static_cast<uint32_t>(static_cast<int>(b) + ((tm - bm) * e) / c);
    }
    return r;
}

}  // namespace arith
}  // namespace PixelBlend
