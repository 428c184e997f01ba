/*
 * Supplies the picture tests with input and with expected values that do not depend on the codecs
 * under test. The memory callbacks stand where a codec would read or write a file and keep their
 * state in the stream or sink passed as user. The PNG and JPEG makers drive libpng and libjpeg
 * directly from a list of RGBA pixels and return an empty vector when the library reports an
 * error. The pixel helpers work out what a sample should become in a target format, and pick the
 * same field out of a converted pixel for comparison.
 */
#include "PictureFixtures.h"

#include <png.h>

#include <cstring>

#include "Lib/user/wag/JpegLib.h"

// count is the capacity on entry and the number of bytes delivered on return. At the end of the
// data the call still succeeds and reports 0 bytes; there is no error code for the end.
int MemReadUpTo(void* buffer, uint32_t* count, uint32_t, void* user) {
    SMemStream* s = static_cast<SMemStream*>(user);
    size_t n = s->Data.size() - s->Position;
    if (n > *count) n = *count;
    if (n) std::memcpy(buffer, s->Data.data() + s->Position, n);
    s->Position += n;
    *count = static_cast<uint32_t>(n);
    return 0;
}

// A short read is an error here, but the bytes that were left have already been copied and the
// position has moved. With 3 bytes left and 8 wanted, count returns as 3 along with WAG_E_READ.
int MemReadExact(void* buffer, uint32_t* count, uint32_t stage, void* user) {
    const uint32_t wanted = *count;
    MemReadUpTo(buffer, count, stage, user);
    return *count == wanted ? 0 : WAG_E_READ;
}

int MemRewind(void* user) {
    SMemStream* s = static_cast<SMemStream*>(user);
    s->Position = 0;
    ++s->Rewinds;
    return 0;
}

int MemWrite(const void* bytes, uint32_t length, uint32_t, void* user) {
    SMemSink* s = static_cast<SMemSink*>(user);
    // A write that would pass the limit is refused as a unit and stores nothing. With FailAfter 10
    // and 8 bytes stored, 2 more fit, while 3 fail and leave the 8. A negative limit switches the
    // check off.
    if (s->FailAfter >= 0 && static_cast<long>(s->Data.size() + length) > s->FailAfter) return WAG_E_WRITE;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    s->Data.insert(s->Data.end(), b, b + length);
    return 0;
}

int MemFlush(void* user) {
    ++static_cast<SMemSink*>(user)->Flushes;
    return 0;
}

namespace {

void AppendPngBytes(png_structp png, png_bytep bytes, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), bytes, bytes + length);
}
// libpng needs a flush function of its own here: given null, it falls back to its default one,
// which takes the io pointer for a FILE, and here that is a vector.
void NoFlush(png_structp) {}

// Scales an 8-bit value to the depth of the PNG. For 16 bits the byte is repeated, 0xAB to 0xABAB,
// so 255 maps to 65535 exactly. For depth 2, 0xC0 becomes 3.
uint32_t Sample(uint8_t value, int depth) {
    if (depth == 16) return value * 257u;
    if (depth == 8) return value;
    return value >> (8 - depth);  // top bits
}

// PNG stores 16-bit samples high byte first and packs small ones from the top bit down. At depth
// 2, sample 1 gets shift 8 - 2 x 2 = 4, which is bits 4 and 5. Small samples are ORed in, so the
// row has to start as zeros.
void PutSample(std::vector<uint8_t>& row, uint32_t index, uint32_t value, int depth) {
    if (depth == 16) {
        row[2 * index] = static_cast<uint8_t>(value >> 8);
        row[2 * index + 1] = static_cast<uint8_t>(value);
    } else if (depth == 8) {
        row[index] = static_cast<uint8_t>(value);
    } else {
        const uint32_t perByte = 8 / depth;
        const uint32_t shift = 8 - depth * (index % perByte + 1);
        row[index / perByte] |= static_cast<uint8_t>(value << shift);
    }
}

}  // namespace

// pixels needs Width x Height entries, row by row. For a palette picture, R must be a valid index
// into palette and fit the bit depth.
std::vector<uint8_t> MakePng(const SPngShape& shape, const std::vector<SRgba>& pixels,
                             const std::vector<SRgba>& palette) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so a shape it rejects ends as an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendPngBytes, NoFlush);
    png_set_IHDR(png, info, shape.Width, shape.Height, shape.BitDepth, shape.ColorType,
                 shape.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette has to be set before png_write_info, which writes the chunks that precede the
    // picture data.
    if (shape.ColorType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> entries;
        for (const SRgba& c : palette) entries.push_back(png_color{c.R, c.G, c.B});
        png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
    }
    png_write_info(png, info);
    const int channels = shape.ColorType == 0 || shape.ColorType == 3 ? 1 : shape.ColorType == 4 ? 2
                         : shape.ColorType == 2                      ? 3
                                                                    : 4;
    // Rows are rounded up to full bytes: 9 samples of 1 bit take (9 + 7) / 8 = 2 bytes.
    const size_t rowBytes = (static_cast<size_t>(shape.Width) * channels * shape.BitDepth + 7) / 8;
    std::vector<std::vector<uint8_t>> rows(shape.Height, std::vector<uint8_t>(rowBytes, 0));
    for (uint32_t y = 0; y < shape.Height; ++y) {
        for (uint32_t x = 0; x < shape.Width; ++x) {
            const SRgba& c = pixels[y * shape.Width + x];
            uint8_t samples[4];
            switch (shape.ColorType) {
            case 0: case 3: samples[0] = c.R; break;
            case 4: samples[0] = c.R; samples[1] = c.A; break;
            case 2: samples[0] = c.R; samples[1] = c.G; samples[2] = c.B; break;
            default: samples[0] = c.R; samples[1] = c.G; samples[2] = c.B; samples[3] = c.A; break;
            }
            for (int k = 0; k < channels; ++k) {
                // A palette index is stored as it is. Scaled like a colour, index 3 at depth 2
                // would become 3 >> 6 = 0.
                const uint32_t v = shape.ColorType == 3 ? samples[k] : Sample(samples[k], shape.BitDepth);
                PutSample(rows[y], x * channels + k, v, shape.BitDepth);
            }
        }
    }
    // png_write_image runs through the passes of an interlaced picture by itself and so needs
    // pointers to the complete set of rows. They stay valid because rows is not resized any more.
    std::vector<png_bytep> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace {

// Std has to stay the first member: libjpeg hands back a pointer to it, and the error exit casts
// that to the full struct to reach Jump.
struct SJpegFixtureError {
    jpeg_error_mgr Std;
    jmp_buf Jump;
};
// libjpeg does not expect error_exit to return, and its default one ends the process; the jump
// takes control back to MakeJpeg.
void FixtureErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<SJpegFixtureError*>(cinfo->err)->Jump, 1); }

}  // namespace

std::vector<uint8_t> MakeJpeg(uint32_t width, uint32_t height, int components, int quality, bool progressive,
                              const std::vector<SRgba>& pixels, bool arithmetic, bool fullChroma) {
    jpeg_compress_struct cinfo;
    SJpegFixtureError err;
    // The error manager is attached before jpeg_create_compress, because creating the object can
    // already raise an error.
    cinfo.err = jpeg_std_error(&err.Std);
    err.Std.error_exit = FixtureErrorExit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.Jump)) {
        jpeg_destroy_compress(&cinfo);
        free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    // The colour space must be known before jpeg_set_defaults, which derives the stored colour
    // space and the sampling from it. The settings after that call would be overwritten if they
    // came earlier. With four components, R, G, B and A are passed unchanged as C, M, Y and K.
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (fullChroma)
        for (int c = 0; c < cinfo.num_components; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    if (progressive) jpeg_simple_progression(&cinfo);
    cinfo.arith_code = arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * components);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const SRgba& c = pixels[y * width + x];
            const uint8_t s[4] = {c.R, c.G, c.B, c.A};
            for (int k = 0; k < components; ++k) row[x * components + k] = s[k];
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // buffer and size are final only after jpeg_finish_compress, as the memory destination may
    // move to a larger block while it grows. The block comes from malloc, so it is copied and then
    // freed here.
    std::vector<uint8_t> out(buffer, buffer + size);
    free(buffer);
    return out;
}

// Red runs from 0 to 255 across and green does so downwards; a width or height of 1 divides by 1
// instead of 0. Blue and alpha wrap at 256: at x = 20, y = 0, alpha is 255 - 260 = -5, stored as
// 251.
std::vector<SRgba> MakePattern(uint32_t width, uint32_t height) {
    std::vector<SRgba> p(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            p[y * width + x] = SRgba{static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1)),
                                     static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1)),
                                     static_cast<uint8_t>((x + y) * 7), static_cast<uint8_t>(255 - x * 13 - y)};
    return p;
}

// The masks apply to the pixel as LoadTargetPixel returns it, so R8G8B8 lies in memory as blue,
// green, red. A mask of 0 means the format does not store that channel.
const STargetFormat kTargetFormats[] = {
    {"A8R8G8B8", 4, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
    {"X8R8G8B8", 4, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}},
    {"A8B8G8R8", 4, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}},
    {"R8G8B8", 3, {0xFF0000, 0x00FF00, 0x0000FF, 0}},
    {"R5G6B5", 2, {0xF800, 0x07E0, 0x001F, 0}},
    {"X1R5G5B5", 2, {0x7C00, 0x03E0, 0x001F, 0}},
    {"A4R4G4B4", 2, {0x0F00, 0x00F0, 0x000F, 0xF000}},
    {"X4R4G4B4", 2, {0x0F00, 0x00F0, 0x000F, 0}},
    {"R3G3B2", 1, {0xE0, 0x1C, 0x03, 0}},
    {"A8", 1, {0, 0, 0, 0xFF}},
};
const size_t kTargetFormatCount = sizeof(kTargetFormats) / sizeof(kTargetFormats[0]);

// Putting the value together byte by byte also serves 3-byte pixels and odd addresses, and reads
// nothing past the pixel. bytes may be at most 4.
uint32_t LoadTargetPixel(const uint8_t* p, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

// Each round clears the lowest set bit, so width ends as the number of bits. For mask 0x07E0 that
// is 6, and sample 200 becomes 200 >> 2 = 50. The sample is cut, not rounded.
uint32_t ExpectedField(uint32_t mask, uint32_t sample) {
    if (mask == 0) return 0;
    uint32_t width = 0;
    for (uint32_t m = mask; m; m &= m - 1) ++width;  // contiguous masks only
    return width >= 8 ? sample : sample >> (8 - width);
}

// Moves the field down to bit 0, so it compares directly with ExpectedField: pixel 0x0640 under
// mask 0x07E0 gives 50. A zero mask has to leave early, since the search for its lowest bit would
// find none.
uint32_t FieldOf(uint32_t pixel, uint32_t mask) {
    if (mask == 0) return 0;
    uint32_t lo = 0;
    while (!(mask & (1u << lo))) ++lo;
    return (pixel & mask) >> lo;
}
