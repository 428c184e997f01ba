// Blend speed on 1280 x 720 32-bit buffers beside pixman, plus Copy beside memcpy.
//
// Our blends run on the opacity path (opacity 200, no mask): a weighted blend
// of every pixel. pixman composites a source whose pixels carry alpha 200 over
// the destination with the corresponding operator. Modes without arithmetic of
// their own here (SoftLight, ColorDodge, ColorBurn) blend as Normal, so they are
// left out: they would set our Normal beside pixman's real modes. Add is shown
// at opacity 200 and opaque. Both sides blend in place into the base picture.
#include <pixman.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Lib/blend/PixelBlend.h"

using namespace PixelBlend;

namespace {

const int kW = 1280, kH = 720, kPixels = kW * kH;

template <class Fn>
double MegapixelsPerSecond(Fn fn) {
    using Clock = std::chrono::steady_clock;
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        int iterations = 0;
        const auto start = Clock::now();
        double seconds = 0;
        do {
            fn();
            ++iterations;
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        } while (seconds < 0.25);
        const double rate = double(kPixels) * iterations / seconds / 1e6;
        if (rate > best) best = rate;
    }
    return best;
}

struct Mode {
    const char* name;
    uint32_t ours;
    pixman_op_t theirs;
};

}  // namespace

int main() {
    std::vector<uint32_t> top(kPixels), base(kPixels), dest(kPixels);
    uint32_t seed = 12345;
    for (int i = 0; i < kPixels; ++i) {
        seed = seed * 1664525u + 1013904223u;
        top[i] = (seed >> 8) & 0x00FFFFFF;
        seed = seed * 1664525u + 1013904223u;
        base[i] = 0xFF000000u | ((seed >> 8) & 0x00FFFFFF);
    }
    // pixman's source: the same colours at alpha 200, premultiplied.
    std::vector<uint32_t> pmSource(kPixels), pmDest(base);
    for (int i = 0; i < kPixels; ++i) {
        uint32_t v = 200u << 24;
        for (int s = 0; s < 24; s += 8) v |= (((top[i] >> s) & 0xFF) * 200 / 255) << s;
        pmSource[i] = v;
    }
    pixman_image_t* pmSrc = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, pmSource.data(), kW * 4);
    pixman_image_t* pmDst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, pmDest.data(), kW * 4);

    SBlendParam p = {};
    p.width = kW;
    p.height = kH;
    p.bytesPerPixel = 4;
    p.source1 = top.data();
    p.source1Pitch = kW * 4;
    p.source2 = base.data();
    p.source2Pitch = kW * 4;
    p.destination = base.data();  // in place, as pixman composites onto its destination
    p.destinationPitch = kW * 4;
    p.opacity = 200;

    const Mode modes[] = {
        {"Normal/OVER", kBlendNormal, PIXMAN_OP_OVER},    {"Add", kBlendAdd, PIXMAN_OP_ADD},
        {"Multiply", kBlendMultiply, PIXMAN_OP_MULTIPLY}, {"Screen", kBlendScreen, PIXMAN_OP_SCREEN},
        {"Overlay", kBlendOverlay, PIXMAN_OP_OVERLAY},    {"Darken", kBlendDarken, PIXMAN_OP_DARKEN},
        {"Lighten", kBlendLighten, PIXMAN_OP_LIGHTEN},    {"HardLight", kBlendHardLight, PIXMAN_OP_HARD_LIGHT},
        {"Difference", kBlendDifference, PIXMAN_OP_DIFFERENCE}, {"Exclusion", kBlendExclusion, PIXMAN_OP_EXCLUSION},
    };

    std::printf("1280 x 720 A8R8G8B8, opacity 200; Mpixel/s (best of 3)\n");
    std::printf("%-12s %10s %10s %10s %8s\n", "mode", "plain", "vector", "pixman", "ratio");
    for (const Mode& m : modes) {
        SelectBlendSet(0);
        const double plain = MegapixelsPerSecond([&] { BlendRect(m.ours, &p); });
        SelectBlendSet(1);
        const double vector = MegapixelsPerSecond([&] { BlendRect(m.ours, &p); });
        SelectBlendSet(0);
        const double theirs = MegapixelsPerSecond(
            [&] { pixman_image_composite32(m.theirs, pmSrc, nullptr, pmDst, 0, 0, 0, 0, 0, 0, kW, kH); });
        const double ours = plain > vector ? plain : vector;
        std::printf("%-12s %10.1f %10.1f %10.1f %7.2fx\n", m.name, plain, vector, theirs, ours / theirs);
    }

    // Add is a plain saturating sum when opaque: the same work as pixman's ADD.
    {
        SBlendParam opaque = p;
        opaque.opacity = 256;
        SelectBlendSet(0);
        const double plain = MegapixelsPerSecond([&] { BlendRect(kBlendAdd, &opaque); });
        SelectBlendSet(1);
        const double vector = MegapixelsPerSecond([&] { BlendRect(kBlendAdd, &opaque); });
        SelectBlendSet(0);
        const double theirs = MegapixelsPerSecond(
            [&] { pixman_image_composite32(PIXMAN_OP_ADD, pmSrc, nullptr, pmDst, 0, 0, 0, 0, 0, 0, kW, kH); });
        const double ours = plain > vector ? plain : vector;
        std::printf("%-12s %10.1f %10.1f %10.1f %7.2fx  (opaque)\n", "Add", plain, vector, theirs, ours / theirs);
    }

    SBlendParam copy = p;
    copy.destination = dest.data();
    copy.opacity = 256;
    const double ours = MegapixelsPerSecond([&] { BlendRect(kBlendCopy, &copy); });
    const double mem = MegapixelsPerSecond([&] { std::memcpy(dest.data(), top.data(), size_t(kPixels) * 4); });
    std::printf("%-12s %10.1f %10s %10.1f %7.2fx  (against memcpy)\n", "Copy", ours, "", mem, ours / mem);

    pixman_image_unref(pmSrc);
    pixman_image_unref(pmDst);
    return 0;
}
