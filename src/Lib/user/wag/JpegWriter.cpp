/*
 * Compresses a rectangle of grey or RGB pixels into a JPEG stream, pulling each pixel from the
 * caller's function and pushing the bytes out through the write and flush callbacks. SetCallbacks
 * has to succeed before Write can run. Write holds one row at a time, and the library calls the
 * destination functions here whenever its output buffer fills and once more at the end. A failure
 * in them or in the library jumps back to the recovery point in Write, which releases everything.
 */
#include "Lib/user/wag/JpegWriter.h"

#include <cstring>

#include "Lib/app/Report.h"
#include "Lib/user/wag/JpegLib.h"

namespace {

// Destination manager: the library's record, a buffer from the image pool, the bytes written and
// the owner.
struct SJpegDestination {
    // Has to stay first: cinfo->dest points here and is cast back to the whole record.
    jpeg_destination_mgr Pub;
    JOCTET* Buffer;
    uint64_t Written;
    CJpegWriter* Owner;
};

void InitDestination(j_compress_ptr cinfo) {
    SJpegDestination* dest = reinterpret_cast<SJpegDestination*>(cinfo->dest);
    // Runs from jpeg_start_compress. The image pool frees the buffer when compression finishes or
    // is destroyed.
    dest->Buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, JPEG_WRITE_BUFFER));
    dest->Pub.next_output_byte = dest->Buffer;
    dest->Pub.free_in_buffer = JPEG_WRITE_BUFFER;
    dest->Written = 0;
}

jpeg_boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    SJpegDestination* dest = reinterpret_cast<SJpegDestination*>(cinfo->dest);
    // The library expects the whole buffer to go out here, whatever free_in_buffer says at this
    // moment.
    if (dest->Owner->CallWrite(dest->Buffer, JPEG_WRITE_BUFFER) != 0) {
        REPORT_ERR();
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    dest->Written += JPEG_WRITE_BUFFER;
    dest->Pub.next_output_byte = dest->Buffer;
    dest->Pub.free_in_buffer = JPEG_WRITE_BUFFER;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    SJpegDestination* dest = reinterpret_cast<SJpegDestination*>(cinfo->dest);
    // Only the filled part is written: with 100 bytes free, that is JPEG_WRITE_BUFFER - 100.
    const uint32_t left = JPEG_WRITE_BUFFER - static_cast<uint32_t>(dest->Pub.free_in_buffer);
    if (left > 0) {
        if (dest->Owner->CallWrite(dest->Buffer, left) != 0) {
            REPORT_ERR();
            ERREXIT(cinfo, JERR_FILE_WRITE);
        }
        dest->Written += left;
    }
    if (dest->Owner->CallFlush() != 0) {
        REPORT_ERR();
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

}  // namespace

int CJpegWriter::SetCallbacks(WagWriteFn write, WagFlushFn flush, void* user, uintptr_t reserved1,
                              uintptr_t reserved2, uintptr_t reserved3) {
    // Checked before anything is stored, so a refused call leaves the earlier callbacks in place.
    if (write == nullptr || flush == nullptr) return WAG_E_ARGUMENT;
    m_write = write;
    m_flush = flush;
    m_user = user;
    m_reserved[0] = reserved1;
    m_reserved[1] = reserved2;
    m_reserved[2] = reserved3;
    return WAG_OK;
}

int CJpegWriter::Write(const SWagRect* rect, WagPixelRequestFn pixel, void* pixelUser, uint32_t colorType,
                       int quality) {
    if (m_write == nullptr || m_flush == nullptr) {
        REPORT_ERR();
        return WAG_E_NO_CALLBACKS;
    }
    if (pixel == nullptr || rect == nullptr) {
        REPORT_ERR();
        return WAG_E_ARGUMENT;
    }
    if (colorType != JPEG_WRITE_GREY && colorType != JPEG_WRITE_RGB) {
        REPORT_ERR();
        return WAG_E_UNSUPPORTED;
    }
    if (rect->Left >= rect->Right || rect->Top >= rect->Bottom) {
        REPORT_ERR();
        return WAG_E_EMPTY_RECT;
    }
    // Right and Bottom are exclusive. The 64-bit difference keeps wide spans exact: Left
    // -2000000000 and Right 2000000000 give 4000000000.
    const uint32_t width = static_cast<uint32_t>(static_cast<int64_t>(rect->Right) - rect->Left);
    const uint32_t height = static_cast<uint32_t>(static_cast<int64_t>(rect->Bottom) - rect->Top);
    const int components = colorType == JPEG_WRITE_GREY ? 1 : 3;
    // Allocated before setjmp and not changed afterwards, so the pointer is still valid in the
    // recovery branch that frees it.
    JSAMPLE* row = static_cast<JSAMPLE*>(malloc(static_cast<size_t>(width) * components));
    if (row == nullptr) {
        REPORT_ERR();
        return WAG_E_NO_MEMORY;
    }

    jpeg_compress_struct cinfo;
    SJpegErrorManager errors;
    // Zeroed so that jpeg_destroy_compress also works if creation itself fails.
    std::memset(&cinfo, 0, sizeof(cinfo));
    cinfo.err = InitJpegErrorManager(&errors);
    if (setjmp(errors.Recovery) != 0) {
        REPORT_ERR();
        jpeg_destroy_compress(&cinfo);
        free(row);
        m_stage = 0;
        return WAG_E_JPEG_LIBRARY;
    }
    jpeg_create_compress(&cinfo);
    SJpegDestination* dest = static_cast<SJpegDestination*>((*cinfo.mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_PERMANENT, sizeof(SJpegDestination)));
    dest->Pub.init_destination = InitDestination;
    dest->Pub.empty_output_buffer = EmptyOutputBuffer;
    dest->Pub.term_destination = TermDestination;
    dest->Buffer = nullptr;
    dest->Written = 0;
    dest->Owner = this;
    cinfo.dest = &dest->Pub;

    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = colorType == JPEG_WRITE_GREY ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space and reset the quantization tables, so they come after
    // the one and before jpeg_set_quality.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    m_stage = 0;

    SWagPixelRequest request;
    request.Width = width;
    request.Height = height;
    request.Left = rect->Left;
    request.Top = rect->Top;
    JSAMPROW rows[1] = {row};
    for (uint32_t y = 0; y < height; ++y) {
        request.Y = y;
        for (uint32_t x = 0; x < width; ++x) {
            // X and Y count from the rectangle's corner: Left 10 and Right 14 give X 0 to 3.
            request.X = x;
            // Bytes the callback leaves unset become 0 instead of repeating the previous pixel.
            std::memset(request.Bytes, 0, sizeof(request.Bytes));
            pixel(&request, pixelUser);
            std::memcpy(row + static_cast<size_t>(x) * components, request.Bytes, components);
        }
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Writes the last partial buffer and flushes through TermDestination, so it can still jump to
    // recovery; row is freed only afterwards.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    free(row);
    return WAG_OK;
}

int JpegWriteFile(const void* bytes, uint32_t length, uint32_t, void* user) {
    DWORD written = 0;
    // A short write counts as a failure too.
    if (!WriteFile(static_cast<HANDLE>(user), bytes, length, &written, nullptr) || written != length) {
        REPORT_ERR();
        return WAG_E_WRITE;
    }
    return WAG_OK;
}

int JpegFlushFile(void* user) {
    FlushFileBuffers(static_cast<HANDLE>(user));
    return WAG_OK;
}
