// Descriptions of caller-owned target buffers and the row converters that every picture decoder
// writes its decoded rows through.
#pragma once
#include <cstdint>

// What a decoder writes into a described buffer.
enum EPixelBufferKind : uint32_t {
    PIXEL_KIND_DIRECT = 7,         // every row converted through the four masks
    PIXEL_KIND_COLOR_TABLE = 8,    // the palette converted into consecutive pixels from Pixels
    PIXEL_KIND_TWO_CHANNEL = 9,    // accepted by the checks, decoding into it is not implemented
    PIXEL_KIND_PALETTE_INDEX = 10, // raw palette indexes, 1 byte per pixel
    PIXEL_KIND_NONE = 11,          // nothing is written
};

// Source row formats (rows of the converter table).
enum EPixelSourceFormat : uint32_t {
    PIXEL_SRC_GREY = 0,
    PIXEL_SRC_GREY_ALPHA = 1,
    PIXEL_SRC_RGB = 2,
    PIXEL_SRC_RGBA = 3,
    PIXEL_SRC_PALETTE = 4,
    PIXEL_SRC_COLOR_TABLE = 5,
    PIXEL_SRC_COUNT = 6,
};
constexpr uint32_t PIXEL_COLUMN_COUNT = 6;
constexpr uint32_t PIXEL_COLUMN_NONE = 0;
constexpr uint32_t PIXEL_COLUMN_INDEX_COPY = 5;

// One target buffer. The caller fills Size to Select; the decoder completes the rest.
// Bytes per pixel and the four masks have the layout of SPixelFormatInfo, so callers copy them
// from the record GetPixelFormatInfo gives for the locked format.
struct SPixelBufferDesc {
    uint32_t Size;            // sizeof(SPixelBufferDesc); any other value is refused
    uint8_t* Pixels;          // top row; for the colour-table kind the first table entry
    int32_t Pitch;            // bytes from one row start to the next
    uint32_t Kind;            // EPixelBufferKind
    uint32_t BytesPerPixel;   // 1 to 4
    uint32_t Masks[4];        // first (red), second (green), third (blue) and alpha channel bits
    int32_t Select;           // -1 normal; >= 0 one source byte into every channel
    uint8_t LeftShift[4];     // position of each mask's lowest bit
    uint8_t RightShift[4];    // how far an 8-bit sample is shifted down before it is placed
    uint32_t KeepMask;        // bits of the old pixel a conversion keeps
    uint32_t Reserved;
    int32_t Column;           // column of the converter table
};

// Fills a description with the common fields; the decoder completes the rest.
void InitPixelBufferDesc(SPixelBufferDesc* desc, uint8_t* pixels, int32_t pitch, uint32_t kind,
                         uint32_t bytesPerPixel, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);

using PixelRowConverter = int (*)(const SPixelBufferDesc* desc, const uint8_t* source, uint32_t y, uint32_t count,
                                  const uint8_t* palette);
extern const PixelRowConverter PixelRowConverterTable[PIXEL_SRC_COUNT][PIXEL_COLUMN_COUNT];

// Right and left shift that place an 8-bit sample into mask within a pixel of bytesPerPixel bytes.
void GetChannelShifts(uint32_t mask, uint32_t bytesPerPixel, uint8_t* rightShift, uint8_t* leftShift);

// Checks and completes one description; jpegKinds limits the kinds to direct and none.
// Returns 0 or the result code of the failed check.
int CompletePixelBufferDesc(SPixelBufferDesc* desc, bool jpegKinds);
// Checks and completes count descriptions in order; with skipEmpty a description without pixels
// is skipped whole. Returns 0 or the code of the first failure.
int PreparePixelBufferDescs(uint32_t count, SPixelBufferDesc* descs, bool skipEmpty);
