// Point rotation, tone tables and the rule-mask blend.
#include <cmath>
#include <cstring>

#include "Lib/app/ByteOrder.h"
#include "Lib/blend/BlendArith.h"
#include "Lib/blend/PixelBlend.h"

namespace PixelBlend {

using namespace arith;

namespace {

const double kTwoPi = 2.0 * 3.14159265358979323846;

// With this table a rule byte passes through unchanged, so a pixel's strength is simply opacity x
// rule.
struct IdentityTable {
    uint8_t v[256];
    IdentityTable() {
        for (int i = 0; i < 256; ++i) v[i] = static_cast<uint8_t>(i);
    }
};
const IdentityTable kIdentity;

// 16-bit pixels are little-endian words.
using ByteOrder::GetU16;
inline void PutU16(uint8_t* q, uint32_t v) { ByteOrder::PutU16(q, static_cast<uint16_t>(v)); }

// fn(dest, top, base, strength product P) for every pixel.
template <class Fn>
void WalkRule(const SBlendParam* p, const uint8_t* tone, int step, Fn fn) {
    uint8_t* d = static_cast<uint8_t*>(p->destination);
    const uint8_t* t = static_cast<const uint8_t*>(p->source1);
    const uint8_t* b = static_cast<const uint8_t*>(p->source2);
    // The rule plane is read without a null test, so source1Mask must be set. It has one byte per
    // pixel whatever step is, hence the plain x index below.
    const uint8_t* rule = p->source1Mask;
    for (int32_t y = 0; y < p->height; ++y) {
        // With opacity 0..256 and tone bytes 0..255 the product runs from 0 to 256 x 255 = 65280.
        // The blend functions rely on that range when they take product >> 8 as a strength of
        // 0..255.
        for (int32_t x = 0; x < p->width; ++x) fn(d + x * step, t + x * step, b + x * step, p->opacity * tone[rule[x]]);
        d += p->destinationPitch;
        t += p->source1Pitch;
        b += p->source2Pitch;
        rule += p->source1MaskPitch;
    }
}

// Only the stride differs: the 24-bit functions write bytes 0..2, so byte 3 of a 4-byte
// destination pixel keeps its old value.
int Step24(const SBlendParam* p) { return p->bytesPerPixel == 4 ? 4 : 3; }

// Multiply and Screen rules: the mode value, then back toward the base by w.
template <class Op>
void RuleTowardBase24(const SBlendParam* p, const uint8_t* tone) {
    WalkRule(p, tone, Step24(p), [](uint8_t* d, const uint8_t* t, const uint8_t* b, int product) {
        // w is the base's weight in 256ths, from 256 down to 1. Product 0 gives w = 256 and
        // exactly the base; product 65280 gives w = 1, so v = 100 and b = 200 mix to 100 + (100 >>
        // 8) = 100.
        const int w = 256 - (product >> 8);
        uint8_t out[3];
        for (int i = 0; i < 3; ++i) {
            const int v = Op::Value8(t[i], b[i]);
            out[i] = static_cast<uint8_t>(v + (((b[i] - v) * w) >> 8));
        }
        std::memcpy(d, out, 3);
    });
}

template <class Op>
void RuleTowardBase16(const SBlendParam* p, const uint8_t* tone) {
    const Chans ch = MakeChans(p->channelMask1, p->channelMask2, p->channelMask3);
    WalkRule(p, tone, 2, [&](uint8_t* d, const uint8_t* t, const uint8_t* b, int product) {
        const int w = 256 - (product >> 8);
        const uint32_t tp = GetU16(t), bp = GetU16(b);
        uint32_t r = 0;
        for (int i = 0; i < 3; ++i) {
            const Chan& c = ch.c[i];
            const int v = static_cast<int>(Op::Value16(tp & c.m, bp & c.m, c));
            // Channels are mixed at their place in the word, not shifted down to bit 0. The mask
            // then drops the fraction bits that land below the channel.
            r |= c.m & static_cast<uint32_t>(v + (((static_cast<int>(bp & c.m) - v) * w) >> 8));
        }
        PutU16(d, r);
    });
}

}  // namespace

// ---- Rotation --------------------------------------------------------------

bool RotatePointFixed(SPoint32* out, const SPoint32* point, const SPoint32* scale, int32_t angle) {
    // Both factors are 16.16, so the 64-bit product has 32 fraction bits and the shift brings it
    // back to 16.
    const int64_t x = static_cast<int32_t>((static_cast<int64_t>(point->x) * scale->x) >> 16);
    const int64_t y = static_cast<int32_t>((static_cast<int64_t>(point->y) * scale->y) >> 16);
    // The negated angle and the signs below turn x toward y. For angle 16384, a quarter turn, s =
    // -65536 and c = 0, so (65536, 0) at scale 65536 becomes (0, 65536).
    const double theta = -(angle / 65536.0) * kTwoPi;
    const int64_t c = static_cast<int32_t>(std::cos(theta) * 65536.0);
    const int64_t s = static_cast<int32_t>(std::sin(theta) * 65536.0);
    const SPoint32 r = {static_cast<int32_t>(static_cast<uint64_t>((c * x + s * y) >> 16)),
                        static_cast<int32_t>(static_cast<uint64_t>((c * y - s * x) >> 16))};
    *out = r;
    return true;
}

bool RotatePointFloat(SPoint32* out, const SPoint32* point, const SFloatScale* scale, float angle) {
    const double x = point->x * static_cast<double>(scale->x);
    const double y = point->y * static_cast<double>(scale->y);
    const double theta = -static_cast<double>(angle) * kTwoPi;
    const double s = std::sin(theta), c = std::cos(theta);
    // The casts cut toward zero, so -1.5 becomes -1, whereas the shifts in RotatePointFixed round
    // down.
    const SPoint32 r = {static_cast<int32_t>(s * y + c * x), static_cast<int32_t>(c * y - s * x)};
    *out = r;
    return true;
}

// ---- Tone tables ------------------------------------------------------------

const uint8_t* GetIdentityToneTable() { return kIdentity.v; }

bool MakeGammaToneTable(uint8_t* table, double gamma, const uint8_t* source) {
    if (!table) return false;
    // Rewriting in place works because entry v depends on source[v] alone.
    if (!source) source = table;
    // Handled apart because 1 / gamma below would divide by zero.
    if (gamma == 0.0) {
        std::memset(table, 0, 256);
        return true;
    }
    // Results are truncated, not rounded: gamma 2 turns 64 into about 127.7, stored as 127.
    for (int v = 0; v < 256; ++v)
        table[v] = static_cast<uint8_t>(std::pow(source[v] / 255.0, 1.0 / gamma) * 255.0);
    return true;
}

bool MakeLevelToneTable(uint8_t* table, int32_t low, int32_t high, const uint8_t* source) {
    if (!table) return false;
    if (!source) source = table;
    if (high == low) return false;  // no ramp through a single point
    // Output per input step in 16.16; 0xFF0000 is 255 << 16. With low 64 and high 192 the slope is
    // 130560, and input 128 gives (64 x 130560) >> 16 = 127. The span is taken in 64 bits because
    // high - low may not fit in 32.
    const int64_t slope = 0xFF0000 / (static_cast<int64_t>(high) - low);
    const int64_t base = slope < 0 ? 255 : 0;
    for (int v = 0; v < 256; ++v) {
        int64_t x = (((static_cast<int64_t>(source[v]) - low) * slope) >> 16) + base;
        // Inputs beyond the ramp are clamped, since the cast alone would wrap them: in the example
        // above input 200 gives 270, which would become 14.
        table[v] = static_cast<uint8_t>(x < 0 ? 0 : (x > 255 ? 255 : x));
    }
    return true;
}

// ---- Rule-mask blend ----------------------------------------------------------

void RuleMaskBlendNormal24(const SBlendParam* p, const uint8_t* tone) {
    WalkRule(p, tone, Step24(p), [](uint8_t* d, const uint8_t* t, const uint8_t* b, int product) {
        // 65280 is full opacity on a full tone byte. The mix below would still give the base one
        // 256th, and 200 over 100 would come out as 199, so the top is copied exactly.
        if (product >= 65280) {
            // memmove, because the destination may be the very pixel being read.
            std::memmove(d, t, 3);
        } else if (product <= 255) {
            std::memmove(d, b, 3);
        } else {
            // At half strength product 32768 gives w = 128, and t = 200 with b = 100 mixes to 200
            // + (-12800 >> 8) = 150.
            const int w = 256 - (product >> 8);
            uint8_t out[3];
            for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>(t[i] + (((b[i] - t[i]) * w) >> 8));
            std::memcpy(d, out, 3);
        }
    });
}

void RuleMaskBlendNormal16(const SBlendParam* p, const uint8_t* tone) {
    const Chans ch = MakeChans(p->channelMask1, p->channelMask2, p->channelMask3);
    WalkRule(p, tone, 2, [&](uint8_t* d, const uint8_t* t, const uint8_t* b, int product) {
        const uint32_t tp = GetU16(t), bp = GetU16(b);
        // Both shortcuts store the whole word, including bits that belong to no channel; the mix
        // below leaves such bits 0.
        if (product >= 65280) return PutU16(d, tp);
        if (product <= 255) return PutU16(d, bp);
        const int w = 256 - (product >> 8);
        uint32_t r = 0;
        for (int i = 0; i < 3; ++i) {
            const Chan& c = ch.c[i];
            const int tm = static_cast<int>(tp & c.m), bm = static_cast<int>(bp & c.m);
            // The change is added to the whole top pixel, so bits below the channel can carry into
            // it. With mask 0x07E0, tp 0x001F, bp 0x0020 and w = 128 the change is 16; 31 + 16 =
            // 47 keeps bit 0x0020, where tm + 16 would give 0.
            r |= c.m & static_cast<uint32_t>(static_cast<int>(tp) + (((bm - tm) * w) >> 8));
        }
        PutU16(d, r);
    });
}

void RuleMaskBlendAdditive24(const SBlendParam* p, const uint8_t* tone) {
    WalkRule(p, tone, Step24(p), [](uint8_t* d, const uint8_t* t, const uint8_t* b, int product) {
        // The strength itself is passed, 0..255, not the base's weight that the other rules
        // compute.
        Pixel8<OpDissolve, Form::Coverage, 3>(d, t, b, product >> 8);
    });
}

void RuleMaskBlendAdditive16(const SBlendParam* p, const uint8_t* tone) {
    const Chans ch = MakeChans(p->channelMask1, p->channelMask2, p->channelMask3);
    WalkRule(p, tone, 2, [&](uint8_t* d, const uint8_t* t, const uint8_t* b, int product) {
        PutU16(d, Pixel16<OpDissolve, Form::Coverage>(GetU16(t), GetU16(b), ch, product >> 8));
    });
}

void RuleMaskBlendMultiply24(const SBlendParam* p, const uint8_t* tone) { RuleTowardBase24<OpMultiply>(p, tone); }
void RuleMaskBlendMultiply16(const SBlendParam* p, const uint8_t* tone) { RuleTowardBase16<OpMultiply>(p, tone); }
void RuleMaskBlendScreen24(const SBlendParam* p, const uint8_t* tone) { RuleTowardBase24<OpScreen>(p, tone); }
void RuleMaskBlendScreen16(const SBlendParam* p, const uint8_t* tone) { RuleTowardBase16<OpScreen>(p, tone); }

// Columns 3 and 4 share a function because Step24 picks the stride from the parameter block at run
// time.
const RuleMaskBlendRow g_RuleMaskBlendTable[4] = {
    {nullptr, nullptr, RuleMaskBlendNormal16, RuleMaskBlendNormal24, RuleMaskBlendNormal24},
    {nullptr, nullptr, RuleMaskBlendAdditive16, RuleMaskBlendAdditive24, RuleMaskBlendAdditive24},
    {nullptr, nullptr, RuleMaskBlendMultiply16, RuleMaskBlendMultiply24, RuleMaskBlendMultiply24},
    {nullptr, nullptr, RuleMaskBlendScreen16, RuleMaskBlendScreen24, RuleMaskBlendScreen24},
};

RuleMaskBlendFunc FindRuleMaskBlendFunc(uint32_t rule, int32_t bytesPerPixel) {
    if (rule > 3 || bytesPerPixel < 0 || bytesPerPixel > 4) return nullptr;
    // Columns 0 and 1 hold null, so the result needs a test even when the pixel size passed the
    // check above.
    return g_RuleMaskBlendTable[rule][bytesPerPixel];
}

}  // namespace PixelBlend
