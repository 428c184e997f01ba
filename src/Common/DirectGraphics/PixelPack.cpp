/*
 * Turns channel masks into shifts and ranges, then uses them to pack and unpack pixels. A layout
 * is built once per format and reused for each pixel: ReadPixelValue, UnpackChannel, PackChannels,
 * WritePixelValue.
 */
#include "Common/DirectGraphics/PixelPack.h"

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Lib/blend/PixelBlend.h"

namespace {

SChannelPlace PlaceOf(uint32_t mask, uint32_t bytesPerPixel) {
    SChannelPlace channel = {0, 0, 0, 0};
    uint8_t reduce = 0, position = 0, width = 0;
    PixelBlend::AnalyzeChannelMask(mask, bytesPerPixel, &reduce, &position, &width);
    // The all-zero place marks a missing channel; Place and UnpackChannel both test its Mask.
    if (width == 0) return channel;
    channel.Mask = mask;
    channel.Position = position;
    channel.Maximum = mask >> position;
    channel.Reduce = reduce;
    return channel;
}

// Narrowing drops low bits: for mask 0xF800, 131 becomes 131 >> 3 = 16, stored as 0x8000.
uint32_t Place(uint32_t value8, const SChannelPlace& channel) {
    if (!channel.Mask) return 0;
    return ((value8 >> channel.Reduce) << channel.Position) & channel.Mask;
}

}  // namespace

SPixelLayout MakePixelLayout(uint32_t bytesPerPixel, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    SPixelLayout layout;
    layout.BytesPerPixel = bytesPerPixel;
    layout.Channels[0] = PlaceOf(red, bytesPerPixel);
    layout.Channels[1] = PlaceOf(green, bytesPerPixel);
    layout.Channels[2] = PlaceOf(blue, bytesPerPixel);
    layout.Channels[3] = PlaceOf(alpha, bytesPerPixel);
    return layout;
}

// On failure the output is left untouched, so callers must check the result.
bool GetPixelLayout(D3DFORMAT format, SPixelLayout* layout) {
    SPixelFormatInfo info;
    if (!layout || !GetPixelFormatInfo(format, &info) || info.BytesPerPixel == 0) return false;
    *layout = MakePixelLayout(info.BytesPerPixel, info.RedMask, info.GreenMask, info.BlueMask, info.AlphaMask);
    return true;
}

uint32_t PackChannels(const SPixelLayout& layout, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    return Place(red, layout.Channels[0]) | Place(green, layout.Channels[1]) | Place(blue, layout.Channels[2]) |
           Place(alpha, layout.Channels[3]);
}

uint32_t UnpackChannel(uint32_t pixel, const SChannelPlace& channel, uint32_t defaultValue) {
    if (!channel.Mask || !channel.Maximum) return defaultValue;
    // Scales so that a full channel gives exactly 255, rounding down: 16 of 31 becomes 4080 / 31 =
    // 131.
    return ((pixel & channel.Mask) >> channel.Position) * 255 / channel.Maximum;
}

uint32_t ReadPixelValue(const uint8_t* p, uint32_t bytes) {
    uint32_t value = 0;
    // Working byte by byte needs no alignment and stays inside a 3-byte pixel.
    for (uint32_t i = 0; i < bytes && i < 4; ++i) value |= static_cast<uint32_t>(p[i]) << (8 * i);
    return value;
}

void WritePixelValue(uint8_t* p, uint32_t bytes, uint32_t value) {
    for (uint32_t i = 0; i < bytes && i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}
