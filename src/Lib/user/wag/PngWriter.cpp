/*
 * Encodes a rectangle of 8-bit pixels as a PNG stream, asking the caller's function for one pixel
 * at a time and sending the bytes out through the caller's write function. SetCallbacks must come
 * before Write, which builds new libpng structures for each picture and releases them at the end.
 * Failures inside libpng, including those raised by the write and flush handlers, store a result
 * code in the writer and jump back into Write. The row buffer and the structures are members so
 * that they can be freed after such a jump.
 */
#include "Lib/user/wag/PngWriter.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

#include "Lib/app/Report.h"
#include "Lib/user/wag/CodecDebug.h"
#include "Lib/user/wag/PngLoader.h"

namespace {

// Only a write failure keeps its own code; the other messages, even those about memory, become
// WAG_E_PNG_LIBRARY. The code is stored before the jump because Write reads it at its recovery
// point.
void WriterError(png_structp png, png_const_charp message) {
    CPngWriter* writer = static_cast<CPngWriter*>(png_get_error_ptr(png));
    writer->SetErrorCode(PngErrorMessageToCode(message) == WAG_E_WRITE ? WAG_E_WRITE : WAG_E_PNG_LIBRARY);
    CodecDebugLine(L"CPngWriter : PngError : \"%ls\"\n", message, 256);
    png_longjmp(png, 1);
}

void WriterWarning(png_structp, png_const_charp message) {
    CodecDebugLine(L"CPngWriter : PngWarning : \"%ls\"\n", message, 256);
}

// A failed write (or flush) stops the encode with a write error, so that a lost stream is never
// reported as success.
void WriterWrite(png_structp png, png_bytep bytes, size_t length) {
    CPngWriter* writer = static_cast<CPngWriter*>(png_get_io_ptr(png));
    // The caller's function takes a 32-bit length, so a longer block is refused before the cast
    // could shorten it. The text "write error" is what PngErrorMessageToCode recognises as
    // WAG_E_WRITE.
    if (length > 0xFFFFFFFFu || writer->CallWrite(bytes, static_cast<uint32_t>(length)) != 0) {
        REPORT_ERR();
        png_error(png, "write error");
    }
}

void WriterFlush(png_structp png) {
    CPngWriter* writer = static_cast<CPngWriter*>(png_get_io_ptr(png));
    if (writer->CallFlush() != 0) {
        REPORT_ERR();
        png_error(png, "write error");
    }
}

// Bytes per pixel at 8 bits per sample. The 0 for other types, the palette type among them, makes
// Write refuse them.
uint32_t BytesOfColorType(uint32_t colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 0;
    }
}

}  // namespace

CPngWriter::~CPngWriter() {
    // The row comes from malloc, not from libpng, so it is released with free and does not depend
    // on m_png.
    free(m_row);
    m_row = nullptr;
    Destroy();
}

int CPngWriter::SetCallbacks(WagWriteFn write, WagFlushFn flush, uintptr_t reserved1, uintptr_t reserved2,
                             void* user) {
    if (write == nullptr || flush == nullptr) {
        REPORT_ERR();
        return WAG_E_ARGUMENT;
    }
    m_write = write;
    m_flush = flush;
    m_reserved[0] = reserved1;
    m_reserved[1] = reserved2;
    m_user = user;
    return WAG_OK;
}

// Does nothing when no structures exist, so Write can call it both before it starts and when it
// ends.
void CPngWriter::Destroy() {
    if (m_png) {
        png_structp png = m_png;
        png_infop info = m_info;
        png_destroy_write_struct(&png, info ? &info : nullptr);
    }
    m_png = nullptr;
    m_info = nullptr;
}

int CPngWriter::Write(const SWagRect* rect, WagPixelRequestFn pixel, void* pixelUser, uint32_t colorType) {
    if (m_write == nullptr || m_flush == nullptr) {
        REPORT_ERR();
        return WAG_E_NO_CALLBACKS;
    }
    if (pixel == nullptr || rect == nullptr) {
        REPORT_ERR();
        return WAG_E_ARGUMENT;
    }
    // The arguments are checked before anything is created, so these early returns have nothing to
    // release.
    const uint32_t bytes = BytesOfColorType(colorType);
    if (bytes == 0) {
        REPORT_ERR();
        return WAG_E_UNSUPPORTED;
    }
    // Right and Bottom lie outside the rectangle, so equal edges mean an empty one. The test also
    // keeps the width and height computed below above zero.
    if (rect->Left >= rect->Right || rect->Top >= rect->Bottom) {
        REPORT_ERR();
        return WAG_E_EMPTY_RECT;
    }
    Destroy();
    m_errorCode = 0;
    m_png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, WriterError, WriterWarning);
    if (m_png == nullptr) {
        REPORT_ERR();
        return WAG_E_ENCODER_STRUCT;
    }
    m_info = png_create_info_struct(m_png);
    if (m_info == nullptr) {
        Destroy();
        REPORT_ERR();
        return WAG_E_INFO_STRUCT;
    }
    auto finish = [this](int result) {
        m_stage = 0;
        free(m_row);
        m_row = nullptr;
        Destroy();
        return result;
    };
    // A libpng error in any call below continues here, after WriterError has set m_errorCode.
    if (setjmp(png_jmpbuf(m_png)) != 0) {
        REPORT_ERR();
        return finish(m_errorCode != 0 ? m_errorCode : WAG_E_PNG_LIBRARY);
    }
    // Subtracts in 64 bits because the edges may be far apart: from -2000000000 to 2000000000 is
    // 4000000000, which overflows int32_t but fits uint32_t.
    const uint32_t width = static_cast<uint32_t>(static_cast<int64_t>(rect->Right) - rect->Left);
    const uint32_t height = static_cast<uint32_t>(static_cast<int64_t>(rect->Bottom) - rect->Top);
    png_set_IHDR(m_png, m_info, width, height, 8, static_cast<int>(colorType), PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_write_fn(m_png, this, WriterWrite, WriterFlush);
    // Both settings have to be made before the first row is written.
    if (m_fast) {
        png_set_compression_level(m_png, 1);
        png_set_filter(m_png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    }
    m_row = static_cast<uint8_t*>(malloc(static_cast<size_t>(width) * bytes));
    if (m_row == nullptr) {
        REPORT_ERR();
        return finish(WAG_E_NO_MEMORY);
    }
    png_write_info(m_png, m_info);
    m_stage = 0;

    SWagPixelRequest request;
    // X and Y count from 0 inside the rectangle; Left and Top are passed along so that the pixel
    // function can work out the source position.
    request.Width = width;
    request.Height = height;
    request.Left = rect->Left;
    request.Top = rect->Top;
    for (uint32_t y = 0; y < height; ++y) {
        request.Y = y;
        for (uint32_t x = 0; x < width; ++x) {
            request.X = x;
            // Cleared for each pixel, so bytes the function leaves unset become 0 and do not
            // repeat the previous pixel.
            std::memset(request.Bytes, 0, sizeof(request.Bytes));
            pixel(&request, pixelUser);
            // Only the bytes of the chosen colour type are taken: for RGB, pixel 10 fills bytes 30
            // to 32 of the row.
            std::memcpy(m_row + static_cast<size_t>(x) * bytes, request.Bytes, bytes);
        }
        png_write_row(m_png, m_row);
    }
    png_write_end(m_png, nullptr);
    return finish(WAG_OK);
}
