/*
 * Decodes a PNG stream through libpng, with input, errors and memory all routed back into the
 * CPngLoader object. ReadHeader, Decode, DecodeStrip and DecodeToCallback check their arguments,
 * pack them into an SRequest and hand it to Run, which builds new read structures for each
 * operation. SetCallbacks has to succeed before any of them, as the stream is reached only through
 * the stored read and rewind functions. A libpng error records a result code in the object and
 * jumps back into Run, so the row buffer and the structures live in members. The read, rewind and
 * pixel functions at the end can be passed in by callers that have a FILE*, a HANDLE or split
 * output buffers.
 */
#include "Lib/user/wag/PngLoader.h"

#include <png.h>

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "Lib/app/Report.h"
#include "Lib/user/wag/CodecDebug.h"

// Lower-cases up to 255 characters of the message and returns the code of the first table entry
// found anywhere in it. "IDAT: CRC error" becomes "idat: crc error", contains "crc error" and
// gives WAG_E_DAMAGED. Table texts must therefore be lower case. A null message leaves an empty
// string, which matches nothing and gives WAG_E_PNG_LIBRARY.
int PngErrorMessageToCode(const char* message) {
    static const struct {
        const char* Text;
        int Code;
    } kMap[] = {
        {"oversubscribed", WAG_E_DAMAGED},       {"crc error", WAG_E_DAMAGED},
        {"not a png file", WAG_E_DAMAGED},       {"invalid chunk length", WAG_E_DAMAGED},
        {"incorrect data check", WAG_E_DAMAGED}, {"read error", WAG_E_READ},
        {"write error", WAG_E_WRITE},            {"out of memory", WAG_E_NO_MEMORY},
        {"insufficient memory", WAG_E_NO_MEMORY},
    };
    char lower[256];
    size_t i = 0;
    for (; message && message[i] && i < sizeof(lower) - 1; ++i)
        lower[i] = static_cast<char>(tolower(static_cast<unsigned char>(message[i])));
    lower[i] = 0;
    for (const auto& entry : kMap)
        if (strstr(lower, entry.Text)) return entry.Code;
    return WAG_E_PNG_LIBRARY;
}

namespace {

// Bytes per pixel of an unpacked row, indexed by PIXEL_SRC_ value, so the order must follow that
// enumeration. Run uses it both to check the row length and to step from pixel to pixel.
constexpr uint32_t kPngSourceBytes[PIXEL_SRC_COUNT] = {1, 2, 3, 4, 1, 3};

// libpng requires that an error handler does not return. The code is stored first because the jump
// lands in Run, which reads m_errorCode to choose its result.
void LoaderError(png_structp png, png_const_charp message) {
    CPngLoader* loader = static_cast<CPngLoader*>(png_get_error_ptr(png));
    REPORT_ERR();
    // Whatever else stops the library while it reads a stream is a fault of the stream.
    const int code = PngErrorMessageToCode(message);
    loader->SetErrorCode(code == WAG_E_PNG_LIBRARY ? WAG_E_DAMAGED : code);
    CodecDebugLine(L"CPngLoader : PngError : \"%ls\"\n", message, 256);
    png_longjmp(png, 1);
}

void LoaderWarning(png_structp, png_const_charp message) {
    CodecDebugLine(L"CPngLoader : PngWarning : \"%ls\"\n", message, 256);
}

// A read that fails or delivers less than asked stops the decode: libpng would otherwise decode
// whatever the buffer held.
void LoaderRead(png_structp png, png_bytep buffer, size_t length) {
    // The count passed to the read function has 32 bits, so a longer request is refused before the
    // call instead of being cut short. The text "read error" matters: PngErrorMessageToCode looks
    // for it and turns it into WAG_E_READ.
    CPngLoader* loader = static_cast<CPngLoader*>(png_get_io_ptr(png));
    uint32_t count = static_cast<uint32_t>(length);
    if (length > 0xFFFFFFFFu || loader->CallRead(buffer, &count) != 0 || count != length) {
        REPORT_ERR();
        png_error(png, "read error");
    }
}

// Each block of the library's memory starts with its size, in a header that keeps the block
// aligned for any type.
constexpr size_t kBlockHeader = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t) : sizeof(size_t);

// The memory pointer is the loader given to png_create_read_struct_2, so each block is counted
// against that loader's own limit. A null result tells libpng that memory ran out.
png_voidp LibraryAlloc(png_structp png, png_alloc_size_t size) {
    return static_cast<CPngLoader*>(png_get_mem_ptr(png))->AllocateLibraryMemory(size);
}

void LibraryFree(png_structp png, png_voidp block) {
    static_cast<CPngLoader*>(png_get_mem_ptr(png))->FreeLibraryMemory(block);
}

// Gives the row of PixelRowConverterTable for a PNG colour type. The -1 for other values must be
// tested before it is used as an index; Run answers it with WAG_E_UNSUPPORTED.
int SourceOfColorType(uint32_t colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return PIXEL_SRC_GREY;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return PIXEL_SRC_GREY_ALPHA;
    case PNG_COLOR_TYPE_RGB: return PIXEL_SRC_RGB;
    case PNG_COLOR_TYPE_RGB_ALPHA: return PIXEL_SRC_RGBA;
    case PNG_COLOR_TYPE_PALETTE: return PIXEL_SRC_PALETTE;
    default: return -1;
    }
}

}  // namespace

// The row came from libpng's allocator, so it has to go back through png_free while m_png still
// exists, that is before Destroy.
CPngLoader::~CPngLoader() {
    if (m_png && m_row) png_free(m_png, m_row);
    m_row = nullptr;
    Destroy();
}

int CPngLoader::SetCallbacks(WagReadFn read, WagRewindFn rewind, uintptr_t reserved1, uintptr_t reserved2,
                             void* user) {
    // Both functions are required, and a refused call leaves the earlier settings as they were.
    if (read == nullptr || rewind == nullptr) {
        REPORT_ERR();
        return WAG_E_ARGUMENT;
    }
    m_read = read;
    m_rewind = rewind;
    m_reserved[0] = reserved1;
    m_reserved[1] = reserved2;
    m_user = user;
    return WAG_OK;
}

void* CPngLoader::AllocateLibraryMemory(size_t size) {
    // Subtracting from the limit avoids an overflow that adding to size could cause, and
    // m_libraryHeld cannot exceed the limit because it grows only after this test. With 15 MiB
    // held, a request for 2 MiB is more than the 1 MiB left and gets null.
    if (size > PNG_DECODE_MEMORY_LIMIT - m_libraryHeld) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : png memory %llu + %llu over the limit",
                  static_cast<unsigned long long>(m_libraryHeld), static_cast<unsigned long long>(size));
        return nullptr;
    }
    uint8_t* block = static_cast<uint8_t*>(malloc(kBlockHeader + size));
    if (block == nullptr) return nullptr;
    // The size is stored in front of the block so that FreeLibraryMemory can subtract the same
    // amount later. With a 16-byte header, a request for 100 bytes allocates 116, counts 100 and
    // returns the address 16 bytes in.
    memcpy(block, &size, sizeof(size));
    m_libraryHeld += size;
    if (m_libraryHeld > m_libraryPeak) m_libraryPeak = m_libraryHeld;
    return block + kBlockHeader;
}

void CPngLoader::FreeLibraryMemory(void* block) {
    if (block == nullptr) return;
    // Steps back to the address malloc returned. Only pointers from AllocateLibraryMemory may come
    // here, since the bytes before the block are read as its size.
    uint8_t* start = static_cast<uint8_t*>(block) - kBlockHeader;
    size_t size = 0;
    memcpy(&size, start, sizeof(size));
    m_libraryHeld -= size;
    free(start);
}

// Clears both members, so repeated calls do nothing more. It does not free m_row, which must be
// released earlier because png_free needs the structure destroyed here.
void CPngLoader::Destroy() {
    if (m_png) {
        png_structp png = m_png;
        png_infop info = m_info;
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    m_png = nullptr;
    m_info = nullptr;
}

// Prepares one operation. The rewind comes first because an earlier operation, such as ReadHeader
// before Decode, leaves the stream partly read while libpng expects the signature at the start.
int CPngLoader::Create() {
    Destroy();
    m_rewind(m_user);
    // The loader is passed twice, as error pointer and as memory pointer; png_set_read_fn below
    // adds it as the I/O pointer. The static handlers get back to the object through these three.
    m_png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, this, LoaderError, LoaderWarning, this, LibraryAlloc,
                                     LibraryFree);
    if (m_png == nullptr) {
        REPORT_ERR();
        return WAG_E_DECODER_STRUCT;
    }
    // Bounds for damaged or hostile streams. The library only warns about a chunk longer than
    // its limit and still reads most kinds whole, so the ancillary chunks, none of which the
    // decoder uses, are skipped unread (in small pieces); transparency and the palette stay.
    png_set_user_limits(m_png, WAG_MAX_PICTURE_WIDTH, WAG_MAX_PICTURE_HEIGHT);
    png_set_chunk_malloc_max(m_png, PNG_CHUNK_MEMORY_LIMIT);
    png_set_keep_unknown_chunks(m_png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    m_info = png_create_info_struct(m_png);
    if (m_info == nullptr) {
        Destroy();
        REPORT_ERR();
        return WAG_E_INFO_STRUCT;
    }
    png_set_read_fn(m_png, this, LoaderRead);
    return WAG_OK;
}

// Returns WAG_E_CANCELLED once the caller's function gives a non-zero value. Without a function
// the operation cannot be cancelled, which is how the header and callback modes run.
int CPngLoader::Cancelled(const SRequest& request) {
    if (request.Cancel == nullptr || request.Cancel(request.CancelData) == 0) return WAG_OK;
    LogReport(SRC_LOC, REPORT_NO_LOG, L"cancel");
    return WAG_E_CANCELLED;
}

// Leaves the picture's properties in the members behind the getters. No pixel row is read, and a
// later decode starts again with a new Create.
int CPngLoader::ReadHeader() {
    if (m_read == nullptr || m_rewind == nullptr) {
        REPORT_ERR();
        return WAG_E_NO_CALLBACKS;
    }
    SRequest request = {MODE_HEADER, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr};
    return Run(request);
}

int CPngLoader::Decode(SPixelBufferDesc* descs, uint32_t count, WagCancelFn cancel, void* data) {
    if (descs == nullptr || count == 0) {
        REPORT_ERR();
        return WAG_E_ARGUMENT;
    }
    if (m_read == nullptr || m_rewind == nullptr) {
        REPORT_ERR();
        return WAG_E_NO_CALLBACKS;
    }
    // All descriptions are checked before Run touches the stream, so a rejected one costs no
    // reading.
    for (uint32_t i = 0; i < count; ++i) {
        const int code = CompletePixelBufferDesc(&descs[i], false);
        if (code != WAG_OK) {
            REPORT_ERR();
            return code;
        }
    }
    SRequest request = {MODE_DESCS, descs, count, 0, cancel, data, nullptr, nullptr};
    return Run(request);
}

int CPngLoader::DecodeStrip(SPixelBufferDesc* descs, uint32_t count, uint32_t rowsPerPicture, WagCancelFn cancel,
                            void* data) {
    if (descs == nullptr || count == 0 || rowsPerPicture == 0) {
        REPORT_ERR();
        return WAG_E_ARGUMENT;
    }
    if (m_read == nullptr || m_rewind == nullptr) {
        REPORT_ERR();
        return WAG_E_NO_CALLBACKS;
    }
    // The descriptions are prepared as one set. Whether count times rowsPerPicture fits the
    // picture can only be checked in Run, once the height is known.
    const int code = PreparePixelBufferDescs(count, descs, true);
    if (code != WAG_OK) {
        REPORT_ERR();
        return code;
    }
    SRequest request = {MODE_STRIP, descs, count, rowsPerPicture, cancel, data, nullptr, nullptr};
    return Run(request);
}

// Has no cancel function, so once started it runs to the end of the picture or to an error.
int CPngLoader::DecodeToCallback(WagPixelFn pixel, void* user) {
    if (pixel == nullptr) {
        REPORT_ERR();
        return WAG_E_ARGUMENT;
    }
    if (m_read == nullptr || m_rewind == nullptr) {
        REPORT_ERR();
        return WAG_E_NO_CALLBACKS;
    }
    SRequest request = {MODE_CALLBACK, nullptr, 0, 0, nullptr, nullptr, pixel, user};
    return Run(request);
}

// One operation on its own read structures. The error handler jumps back to the recovery point
// below; everything that must be cleaned up then is held in members.
int CPngLoader::Run(const SRequest& request) {
    m_errorCode = 0;
    m_libraryPeak = m_libraryHeld;
    // Create has to come before setjmp, because the jump buffer is part of the structure it makes.
    int code = Create();
    if (code != WAG_OK) return code;

    // Ends the operation: stage back to 0, row buffer and read structures freed.
    auto finish = [this](int result) {
        // Every exit after Create goes through here. The row is freed before Destroy because
        // png_free needs m_png, and m_row is nulled so that the destructor does not free it again.
        m_stage = 0;
        if (m_row) png_free(m_png, m_row);
        m_row = nullptr;
        Destroy();
        return result;
    };

    // Reached a second time, with a non-zero value, when LoaderError jumps. The libpng calls below
    // can all end here, so a resource added later must be held in a member and released in finish,
    // or an error would leak it.
    if (setjmp(png_jmpbuf(m_png)) != 0) {
        REPORT_ERR();
        return finish(m_errorCode != 0 ? m_errorCode : WAG_E_PNG_LIBRARY);
    }
    if (request.Mode == MODE_DESCS && (code = Cancelled(request)) != WAG_OK) return finish(code);

    // CallRead passes the stage to the read function, which can thus tell a header read (1) from a
    // decode (2).
    m_stage = request.Mode == MODE_HEADER ? 1 : 2;
    // Reads the chunks up to the start of the pixel data.
    png_read_info(m_png, m_info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0, compression = 0, filter = 0;
    png_get_IHDR(m_png, m_info, &width, &height, &bitDepth, &colorType, &interlace, &compression, &filter);
    // These members outlast the read structures, so the getters still answer after the operation.
    // They describe the stream as stored: a 16-bit picture reports 16 although its samples are cut
    // to 8 below.
    m_width = width;
    m_height = height;
    m_bitDepth = static_cast<uint32_t>(bitDepth);
    m_colorType = static_cast<uint32_t>(colorType);
    m_interlace = static_cast<uint32_t>(interlace);
    m_compression = static_cast<uint32_t>(compression);
    m_filter = static_cast<uint32_t>(filter);
    if (request.Mode == MODE_HEADER) return finish(WAG_OK);

    // The pictures must fill the height exactly: 4 pictures of 256 rows need a height of 1024. The
    // product is taken in 64 bits because in 32 bits 65536 times 65536 would wrap to 0.
    if (request.Mode == MODE_STRIP &&
        static_cast<uint64_t>(request.Count) * request.RowsPerPicture != static_cast<uint64_t>(height)) {
        REPORT_ERR();
        return finish(WAG_E_ARGUMENT);
    }
    if ((request.Mode == MODE_DESCS || request.Mode == MODE_STRIP) && (code = Cancelled(request)) != WAG_OK)
        return finish(code);

    // The loops below read each row once, from top to bottom, whereas an interlaced picture
    // arrives in several passes.
    if (interlace != PNG_INTERLACE_NONE) {
        REPORT_ERR();
        return finish(WAG_E_UNSUPPORTED);
    }
    // The converters take one byte per sample: 16-bit samples are cut to 8 bits, and samples of
    // 1, 2 or 4 bits are unpacked (grey ones scaled up to the full 8-bit range).
    if (bitDepth == 16) png_set_strip_16(m_png);
    if (bitDepth < 8) {
        png_set_packing(m_png);
        // Only grey samples are scaled, since palette indices must keep their value. A 2-bit grey
        // 1 becomes 85 and 3 becomes 255, while a 2-bit index 3 stays 3.
        if (colorType == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(m_png);
    }
    // Brings the info structure up to date with the conversions just chosen. Without it
    // png_get_rowbytes would give the length of the stored row, not of the unpacked one.
    png_read_update_info(m_png, m_info);
    const int source = SourceOfColorType(static_cast<uint32_t>(colorType));
    if (source < 0) {
        REPORT_ERR();
        return finish(WAG_E_UNSUPPORTED);
    }
    const size_t rowBytes = png_get_rowbytes(m_png, m_info);
    // The pixel loop below reads width times the source's bytes from the row, so a shorter row is
    // refused. An RGB row 100 pixels wide needs at least 300 bytes.
    if (rowBytes < static_cast<size_t>(width) * kPngSourceBytes[source]) {
        REPORT_ERR();
        return finish(WAG_E_UNSUPPORTED);
    }
    // This variant returns null where png_malloc would raise an error, so the shortage gets its
    // own result code. The row counts towards PNG_DECODE_MEMORY_LIMIT like other library memory.
    m_row = static_cast<uint8_t*>(png_malloc_warn(m_png, rowBytes));
    if (m_row == nullptr) {
        REPORT_ERR();
        return finish(WAG_E_NO_MEMORY);
    }
    // The palette is copied into a full table of 256 entries so that any index byte reads inside it.
    uint8_t palette[256 * 3] = {};
    uint32_t paletteCount = 0;
    if (colorType & PNG_COLOR_MASK_PALETTE) {
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(m_png, m_info, &entries, &count) != 0 && entries != nullptr) {
            // Keeps the count within the 256 entries of the local table. Entries the picture does
            // not define stay black.
            paletteCount = static_cast<uint32_t>(count > 256 ? 256 : count < 0 ? 0 : count);
            for (uint32_t i = 0; i < paletteCount; ++i) {
                palette[3 * i] = entries[i].red;
                palette[3 * i + 1] = entries[i].green;
                palette[3 * i + 2] = entries[i].blue;
            }
        }
    }
    if ((request.Mode == MODE_DESCS || request.Mode == MODE_STRIP) && (code = Cancelled(request)) != WAG_OK)
        return finish(code);

    if (request.Mode == MODE_CALLBACK) {
        // One record serves all pixels and is overwritten for the next one, so the pixel function
        // must copy what it wants to keep. Pixels come left to right and top to bottom, an order
        // PngSplitRgbAlpha depends on.
        SWagPixel record;
        record.Width = width;
        record.Height = height;
        for (uint32_t y = 0; y < height; ++y) {
            png_read_row(m_png, m_row, nullptr);
            record.Y = y;
            for (uint32_t x = 0; x < width; ++x) {
                record.X = x;
                const uint8_t* p = m_row + static_cast<size_t>(x) * kPngSourceBytes[source];
                switch (source) {
                case PIXEL_SRC_GREY: record.R = record.G = record.B = p[0]; record.A = 255; break;
                case PIXEL_SRC_GREY_ALPHA: record.R = record.G = record.B = p[0]; record.A = p[1]; break;
                case PIXEL_SRC_RGB: record.R = p[0]; record.G = p[1]; record.B = p[2]; record.A = 255; break;
                case PIXEL_SRC_RGBA: record.R = p[0]; record.G = p[1]; record.B = p[2]; record.A = p[3]; break;
                default:
                    // The remaining source is the palette: index 5 takes its colour from bytes 15,
                    // 16 and 17 of the table.
                    record.R = palette[3 * p[0]];
                    record.G = palette[3 * p[0] + 1];
                    record.B = palette[3 * p[0] + 2];
                    record.A = 255;
                    break;
                }
                request.Pixel(&record, request.PixelUser);
            }
        }
        // Reads on to the end chunk, so a stream that breaks off after the last row still fails,
        // although its pixels have already been delivered.
        png_read_end(m_png, nullptr);
        return finish(WAG_OK);
    }

    for (uint32_t i = 0; i < request.Count; ++i) {
        SPixelBufferDesc& desc = request.Descs[i];
        if (desc.Pixels == nullptr) continue;  // skipped in the strip form
        if (desc.Kind == PIXEL_KIND_COLOR_TABLE) {
            // A colour table is filled once, before any row, by passing the palette as the source
            // row and its entry count as the width. Here the second index is BytesPerPixel, not
            // the Column used for pixel rows. A picture without a palette passes a count of 0.
            code = PixelRowConverterTable[PIXEL_SRC_COLOR_TABLE][desc.BytesPerPixel](&desc, palette, 0, paletteCount,
                                                                                    nullptr);
            if (code != WAG_OK) {
                REPORT_ERR();
                return finish(code);
            }
        } else if (desc.Kind == PIXEL_KIND_TWO_CHANNEL) {
            REPORT_ERR();
            return finish(WAG_E_NOT_IMPLEMENTED);
        }
    }
    if ((code = Cancelled(request)) != WAG_OK) return finish(code);

    if (request.Mode == MODE_DESCS) {
        // Each row is decoded once and given to every description in turn, so several outputs cost
        // one pass over the stream. A cancel or error midway leaves the rows already converted in
        // the buffers.
        for (uint32_t y = 0; y < height; ++y) {
            if ((code = Cancelled(request)) != WAG_OK) return finish(code);
            png_read_row(m_png, m_row, nullptr);
            for (uint32_t i = 0; i < request.Count; ++i) {
                const SPixelBufferDesc& desc = request.Descs[i];
                code = PixelRowConverterTable[source][desc.Column](&desc, m_row, y, width, palette);
                if (code != WAG_OK) {
                    REPORT_ERR();
                    return finish(code);
                }
            }
        }
    } else {
        // The row index restarts at 0 for each picture. With 256 rows per picture, row 5 of
        // picture 2 is row 517 of the stream.
        for (uint32_t i = 0; i < request.Count; ++i) {
            const SPixelBufferDesc& desc = request.Descs[i];
            for (uint32_t r = 0; r < request.RowsPerPicture; ++r) {
                if ((code = Cancelled(request)) != WAG_OK) return finish(code);
                // Rows of a skipped picture are still read, because libpng delivers rows only in
                // sequence and the next picture would otherwise start too early.
                png_read_row(m_png, m_row, nullptr);
                if (desc.Pixels == nullptr) continue;
                code = PixelRowConverterTable[source][desc.Column](&desc, m_row, r, width, palette);
                if (code != WAG_OK) {
                    REPORT_ERR();
                    return finish(code);
                }
            }
        }
    }
    if ((code = Cancelled(request)) != WAG_OK) return finish(code);
    png_read_end(m_png, nullptr);
    return finish(WAG_OK);
}

// The end of the file counts as a failure too: anything short of the full count gives WAG_E_READ,
// with the count set to what arrived.
int PngReadStream(void* buffer, uint32_t* count, uint32_t, void* user) {
    const size_t read = fread(buffer, 1, *count, static_cast<FILE*>(user));
    if (read != *count) {
        REPORT_ERR();
        *count = static_cast<uint32_t>(read);
        return WAG_E_READ;
    }
    return WAG_OK;
}

// A successful fseek also clears the end-of-file state, so a stream already read to its end can be
// read again.
int PngRewindStream(void* user) {
    if (fseek(static_cast<FILE*>(user), 0, SEEK_SET) != 0) {
        REPORT_ERR();
        return WAG_E_SEEK;
    }
    return WAG_OK;
}

int PngReadFile(void* buffer, uint32_t* count, uint32_t, void* user) {
    DWORD read = 0;
    // ReadFile succeeds with fewer bytes at the end of a file, so the count has to be compared as
    // well.
    if (!ReadFile(static_cast<HANDLE>(user), buffer, *count, &read, nullptr) || read != *count) {
        REPORT_ERR();
        *count = read;
        return WAG_E_READ;
    }
    return WAG_OK;
}

int PngRewindFile(void* user) { return RewindFileToStart(user); }

// Reads continue from the handle's current position; the start offset matters only when rewinding.
int PngReadFileAt(void* buffer, uint32_t* count, uint32_t stage, void* user) {
    return PngReadFile(buffer, count, stage, static_cast<SFileReadPosition*>(user)->File);
}

int PngRewindFileAt(void* user) { return RewindFileToPosition(user); }

// Expects the pixels of a row in order from X 0, since the cursors are set only there and then
// just advance. Starting each row from base and pitch skips any padding between rows.
void PngSplitRgbAlpha(const SWagPixel* pixel, void* user) {
    SPngSplitTarget* target = static_cast<SPngSplitTarget*>(user);
    if (pixel->X == 0) {
        // The signed cast lets a negative pitch address rows stored bottom-up: with pitch -300,
        // row 2 starts 600 bytes before the base.
        target->ColorCursor = target->ColorBase + static_cast<intptr_t>(pixel->Y) * target->ColorPitch;
        if (target->AlphaBase)
            target->AlphaCursor = target->AlphaBase + static_cast<intptr_t>(pixel->Y) * target->AlphaPitch;
    }
    target->ColorCursor[0] = pixel->R;
    target->ColorCursor[1] = pixel->G;
    target->ColorCursor[2] = pixel->B;
    target->ColorCursor += 3;
    if (target->AlphaBase) *target->AlphaCursor++ = pixel->A;
}
