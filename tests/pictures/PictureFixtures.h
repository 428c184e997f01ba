// Fixtures of the picture tests: in-memory streams behind the codec callbacks, PNG and JPEG files
// made with the libraries directly, and the target pixel formats.
#pragma once
#include <cstdint>
#include <vector>

#include "Lib/user/wag/PixelBuffer.h"
#include "Lib/user/wag/WagCodec.h"

// A byte stream read through the codec callbacks.
struct SMemStream {
    std::vector<uint8_t> Data;
    size_t Position = 0;
    int Rewinds = 0;
};
int MemReadUpTo(void* buffer, uint32_t* count, uint32_t stage, void* user);  // JPEG: up to the capacity
int MemReadExact(void* buffer, uint32_t* count, uint32_t stage, void* user); // PNG: exactly the count
int MemRewind(void* user);

// A byte sink written through the encoder callbacks; FailAfter >= 0 fails the write that would pass
// that many bytes.
struct SMemSink {
    std::vector<uint8_t> Data;
    long FailAfter = -1;
    int Flushes = 0;
};
int MemWrite(const void* bytes, uint32_t length, uint32_t stage, void* user);
int MemFlush(void* user);

struct SRgba {
    uint8_t R, G, B, A;
    bool operator==(const SRgba& o) const { return R == o.R && G == o.G && B == o.B && A == o.A; }
};

// A PNG made by libpng: colour type, bit depth, interlace; samples come from the picture
// (grey = R, grey alpha = R and A, palette = index R into palette).
struct SPngShape {
    uint32_t Width;
    uint32_t Height;
    int ColorType;
    int BitDepth;
    bool Interlaced;
};
std::vector<uint8_t> MakePng(const SPngShape& shape, const std::vector<SRgba>& pixels,
                             const std::vector<SRgba>& palette = {});

// A JPEG made by libjpeg with 1 (grey), 3 (RGB) or 4 (CMYK) components, Huffman or arithmetic coded,
// its colour subsampled as the library does by default or kept whole (4:4:4).
std::vector<uint8_t> MakeJpeg(uint32_t width, uint32_t height, int components, int quality, bool progressive,
                              const std::vector<SRgba>& pixels, bool arithmetic = false, bool fullChroma = false);

// A smooth test picture with varied alpha.
std::vector<SRgba> MakePattern(uint32_t width, uint32_t height);

// Target pixel formats: bytes per pixel and masks (first, second, third, alpha).
struct STargetFormat {
    const char* Name;
    uint32_t Bytes;
    uint32_t Masks[4];
};
extern const STargetFormat kTargetFormats[];
extern const size_t kTargetFormatCount;

// Reads a pixel of b bytes, little-endian.
uint32_t LoadTargetPixel(const uint8_t* p, uint32_t bytes);
// The value a channel sample c lands as in mask: its top bits, as many as the mask is wide.
uint32_t ExpectedField(uint32_t mask, uint32_t sample);
uint32_t FieldOf(uint32_t pixel, uint32_t mask);
