// Pixel values by channel masks: how each channel of a format is placed, and the one
// packer and unpacker that surfaces, copies, fills and DIBs share.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <cstdint>

struct SChannelPlace {
    uint32_t Mask;
    uint32_t Position;  // lowest bit of the mask
    uint32_t Maximum;   // mask >> position
    uint32_t Reduce;    // right shift that narrows an 8-bit value to the channel
};

struct SPixelLayout {
    uint32_t BytesPerPixel;
    SChannelPlace Channels[4];  // red, green, blue, alpha
};

// Only the mask bits inside one pixel of the given size count.
SPixelLayout MakePixelLayout(uint32_t bytesPerPixel, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);
// False for a format missing from the pixel format table.
bool GetPixelLayout(D3DFORMAT format, SPixelLayout* layout);

// 8-bit channel values placed by the layout (each narrowed to its channel's width).
uint32_t PackChannels(const SPixelLayout& layout, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);
// One channel of a pixel widened to 8 bits; an empty channel gives the default.
uint32_t UnpackChannel(uint32_t pixel, const SChannelPlace& channel, uint32_t defaultValue);

// Pixels of 1, 2 or 4 bytes are little-endian values; other sizes take their first four
// bytes in order.
uint32_t ReadPixelValue(const uint8_t* p, uint32_t bytes);
void WritePixelValue(uint8_t* p, uint32_t bytes, uint32_t value);
