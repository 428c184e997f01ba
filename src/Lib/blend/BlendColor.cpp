// Constant-colour family: the rectangle blends with one colour as the top
// layer, and a plain fill for an opaque, unmasked Normal.
#include <cstring>

#include "Lib/app/ByteOrder.h"
#include "Lib/blend/BlendArith.h"
#include "Lib/blend/PixelBlend.h"

namespace PixelBlend {

using namespace arith;

namespace {

// Blends one colour, as the top layer, over a rectangle of base pixels and writes the result to
// the destination. ColorBlend looks up a function by mode and bytes per pixel; that function picks
// one of four weighting cases once per call, and Walk then hands it row pointers until the height
// is used up. The per-pixel arithmetic comes from BlendArith.h, so this code supplies the loops,
// the colour unpacking and the lookup table. Everything a call needs travels in the parameter
// block, and the tables are constant, so calls share no changing state.
struct Rows {
    uint8_t* d;
    const uint8_t* b;
    const uint8_t* c1;
    const uint8_t* c2;
    uint8_t* dc;
};

// Calls fn once per row, then moves each pointer on by its pitch in bytes. Optional planes are
// stepped only when present, so a null plane is still null on the last row. A height of zero or
// less makes no calls.
template <class Fn>
void Walk(const SColorBlendParam* p, Fn fn) {
    Rows r = {static_cast<uint8_t*>(p->destination), static_cast<const uint8_t*>(p->source2), p->mask,
              p->source2Mask, p->destinationMask};
    for (int32_t y = 0; y < p->height; ++y) {
        fn(r, p->width);
        r.d += p->destinationPitch;
        if (r.b) r.b += p->source2Pitch;
        if (r.c1) r.c1 += p->maskPitch;
        if (r.c2) r.c2 += p->source2MaskPitch;
        if (r.dc) r.dc += p->destinationMaskPitch;
    }
}

enum class Path { Composite, Masked, Full, Opacity };

// A mask rules out Full even at opacity 256. Composite also needs Normal and both other coverage
// planes; with one of them absent, or with another mode, the mask merely scales the opacity and no
// coverage is written.
template <class Op>
Path ChoosePath(const SColorBlendParam* p) {
    if (p->mask) return Op::kNormal && p->source2Mask && p->destinationMask ? Path::Composite : Path::Masked;
    return p->opacity == 256 ? Path::Full : Path::Opacity;
}

// Step is the distance between pixels in bytes, but three channels are written, so with Step 4 the
// fourth destination byte keeps its value.
template <class Op, int Step>
void Color8(const SColorBlendParam* p) {
    // The lowest byte of the colour goes to the first byte in memory: 0x112233 gives 0x33, 0x22,
    // 0x11.
    const uint8_t t[3] = {static_cast<uint8_t>(p->color), static_cast<uint8_t>(p->color >> 8),
                          static_cast<uint8_t>(p->color >> 16)};
    const int opacity = p->opacity;
    switch (ChoosePath<Op>(p)) {
        case Path::Composite:
            // With opacity 256 and both coverages 128, e is 128 and the combined coverage 192, so
            // a top of 200 over a base of 80 gives 80 + 120 * 128 / 192 = 160.
            Walk(p, [&](const Rows& r, int w) {
                for (int x = 0; x < w; ++x)
                    Composite8<3>(r.d + x * Step, r.dc + x, t, r.c1[x], r.b + x * Step, r.c2[x], opacity);
            });
            break;
        case Path::Masked:
            // Coverage 255 at opacity 256 gives weight 255, not 256, so full coverage can land one
            // short of the mode value: 200 over 100 in Normal gives 199.
            Walk(p, [&](const Rows& r, int w) {
                for (int x = 0; x < w; ++x)
                    Pixel8<Op, Form::Coverage, 3>(r.d + x * Step, t, r.b + x * Step, (opacity * r.c1[x]) >> 8);
            });
            break;
        case Path::Full:
            if (Op::kNormal) {  // the fill: source 2 is not read
                Walk(p, [&](const Rows& r, int w) {
                    for (int x = 0; x < w; ++x) std::memcpy(r.d + x * Step, t, 3);
                });
            } else {
                Walk(p, [&](const Rows& r, int w) {
                    for (int x = 0; x < w; ++x) Pixel8<Op, Form::Full, 3>(r.d + x * Step, t, r.b + x * Step, 256);
                });
            }
            break;
        case Path::Opacity:
            Walk(p, [&](const Rows& r, int w) {
                for (int x = 0; x < w; ++x) Pixel8<Op, Form::Opacity, 3>(r.d + x * Step, t, r.b + x * Step, opacity);
            });
            break;
    }
}

// Chooses the pixel step at run time, since one function fills both the 3-byte and the 4-byte
// table slot.
template <class Op>
void Color24(const SColorBlendParam* p) {
    if (p->bytesPerPixel == 4)
        Color8<Op, 4>(p);
    else
        Color8<Op, 3>(p);
}

// 16-bit pixels are little-endian words.
using ByteOrder::GetU16;
inline void PutU16(uint8_t* q, uint32_t v) { ByteOrder::PutU16(q, static_cast<uint16_t>(v)); }

template <class Op>
void Color16(const SColorBlendParam* p) {
    const Chans ch = MakeChans(p->channelMask1, p->channelMask2, p->channelMask3);
    // The colour must already be in the destination's 16-bit layout; no conversion takes place.
    const uint32_t t = p->color & 0xFFFF;
    const int opacity = p->opacity;
    switch (ChoosePath<Op>(p)) {
        case Path::Composite:
            Walk(p, [&](const Rows& r, int w) {
                for (int x = 0; x < w; ++x) {
                    bool keep = false;
                    const uint32_t v = Composite16(t, r.dc + x, r.c1[x], GetU16(r.b + 2 * x), r.c2[x], ch, opacity, &keep);
                    // Combined coverage 0 leaves the destination pixel as it was, not a copy of
                    // source 2, though its coverage byte has been written.
                    if (!keep) PutU16(r.d + 2 * x, v);
                }
            });
            break;
        case Path::Masked:
            // Here a weight of 255 or more makes Normal store the whole colour word, including
            // bits outside the channel masks. Lower weights leave those bits 0.
            Walk(p, [&](const Rows& r, int w) {
                for (int x = 0; x < w; ++x)
                    PutU16(r.d + 2 * x,
                            Pixel16<Op, Form::Coverage>(t, GetU16(r.b + 2 * x), ch, (opacity * r.c1[x]) >> 8));
            });
            break;
        case Path::Full:
            if (Op::kNormal) {  // the fill stores all 16 bits of the colour
                Walk(p, [&](const Rows& r, int w) {
                    for (int x = 0; x < w; ++x) PutU16(r.d + 2 * x, t);
                });
            } else {
                Walk(p, [&](const Rows& r, int w) {
                    for (int x = 0; x < w; ++x) PutU16(r.d + 2 * x, Pixel16<Op, Form::Full>(t, GetU16(r.b + 2 * x), ch, 256));
                });
            }
            break;
        case Path::Opacity:
            Walk(p, [&](const Rows& r, int w) {
                for (int x = 0; x < w; ++x)
                    PutU16(r.d + 2 * x, Pixel16<Op, Form::Opacity>(t, GetU16(r.b + 2 * x), ch, opacity));
            });
            break;
    }
}

}  // namespace

// Fills the table slots for unsupported sizes and answers failed lookups, so callers can call the
// result without a null test.
void ColorBlendNone(const SColorBlendParam*) {}

#define DEFINE_COLOR(name, op)                                                \
    void ColorBlend##name##16(const SColorBlendParam* p) { Color16<op>(p); } \
    void ColorBlend##name##24(const SColorBlendParam* p) { Color24<op>(p); }
DEFINE_COLOR(Normal, OpNormal)
DEFINE_COLOR(Add, OpAdd)
DEFINE_COLOR(Multiply, OpMultiply)
DEFINE_COLOR(Screen, OpScreen)
DEFINE_COLOR(SignedAdd, OpSignedAdd)
DEFINE_COLOR(Dissolve, OpDissolve)
DEFINE_COLOR(Subtract, OpSubtract)
DEFINE_COLOR(Overlay, OpOverlay)
DEFINE_COLOR(HardLight, OpHardLight)
DEFINE_COLOR(Darken, OpDarken)
DEFINE_COLOR(Lighten, OpLighten)
DEFINE_COLOR(Difference, OpDifference)
DEFINE_COLOR(Exclusion, OpExclusion)
#undef DEFINE_COLOR
void ColorBlendVividLight24(const SColorBlendParam* p) { Color24<OpVividLight>(p); }

namespace {

#define NONE ColorBlendNone
// The position in a row is the bytes per pixel: 0 and 1 do nothing, 2 is the 16-bit function, and
// 3 and 4 share one.
#define ROW(name) {NONE, NONE, ColorBlend##name##16, ColorBlend##name##24, ColorBlend##name##24}
const ColorBlendRow kNormal = ROW(Normal);
const ColorBlendRow kAdd = ROW(Add);
const ColorBlendRow kMultiply = ROW(Multiply);
const ColorBlendRow kScreen = ROW(Screen);
const ColorBlendRow kSignedAdd = ROW(SignedAdd);
const ColorBlendRow kDissolve = ROW(Dissolve);
const ColorBlendRow kSubtract = ROW(Subtract);
const ColorBlendRow kOverlay = ROW(Overlay);
const ColorBlendRow kHardLight = ROW(HardLight);
// Spelled out because no 16-bit VividLight function is defined here; Lighten gives the same 16-bit
// result.
const ColorBlendRow kVividLight = {NONE, NONE, ColorBlendLighten16, ColorBlendVividLight24, ColorBlendVividLight24};
const ColorBlendRow kDarken = ROW(Darken);
const ColorBlendRow kLighten = ROW(Lighten);
const ColorBlendRow kDifference = ROW(Difference);
const ColorBlendRow kExclusion = ROW(Exclusion);
#undef NONE
#undef ROW

// Indexed by mode number, so the order matters. Modes 5, 10, 12 to 15 and 20 use Normal.
const ColorBlendRow* const kSet[kBlendModeCount] = {
    &kNormal,   &kAdd,     &kMultiply,  &kScreen,  &kSignedAdd, &kNormal,    &kDissolve,
    &kSubtract, &kOverlay, &kHardLight, &kNormal,  &kVividLight, &kNormal,   &kNormal,
    &kNormal,   &kNormal,  &kDarken,    &kLighten, &kDifference, &kExclusion, &kNormal,
};

}  // namespace

ColorBlendFunc FindColorBlendFunc(uint32_t mode, int32_t bytesPerPixel) {
    // The mode is unsigned and needs one bound; the signed pixel size needs both before it can
    // index a row.
    if (mode >= kBlendModeCount || bytesPerPixel < 0 || bytesPerPixel > 4) return ColorBlendNone;
    return (*kSet[mode])[bytesPerPixel];
}

void ColorBlend(uint32_t mode, const SColorBlendParam* param) {
    // The parameter block is read before the lookup, so it must be valid even for an unknown mode.
    FindColorBlendFunc(mode, param->bytesPerPixel)(param);
}

}  // namespace PixelBlend
