#include "Lib/user/wag/JpegLoader.h"

#include <cstdio>
#include <cstring>

#include "Lib/app/Report.h"
#include "Lib/user/wag/CodecDebug.h"
#include "Lib/user/wag/JpegLib.h"

namespace {

void OutputJpegMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX + 2];
    (*cinfo->err->format_message)(cinfo, text);
    text[JMSG_LENGTH_MAX - 1] = 0;
    strcat(text, "\n");
    CodecDebugLine(L"libjpeg : %ls", text, 270);
}

// The library's warnings that it did not get the data whole and made up what it lacked: a data
// segment that ended early (a cut, also one that still ends with an end marker), a code that
// means nothing, a restart marker out of place. The end of the stream itself is the source
// manager's own warning, and says nothing of the pixels: a stream that lacks only its end
// marker decodes whole.
bool IsDataLossWarning(int code) {
    return code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_ARITH_BAD_CODE ||
           code == JWRN_MUST_RESYNC;
}

void EmitJpegMessage(j_common_ptr cinfo, int level) {
    SJpegErrorManager* manager = reinterpret_cast<SJpegErrorManager*>(cinfo->err);
    if (level < 0 && IsDataLossWarning(cinfo->err->msg_code)) ++manager->DataLossWarnings;
    manager->StdEmitMessage(cinfo, level);
}

long DataLossWarnings(j_common_ptr cinfo) {
    return reinterpret_cast<const SJpegErrorManager*>(cinfo->err)->DataLossWarnings;
}

void ExitJpegError(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    SJpegErrorManager* manager = reinterpret_cast<SJpegErrorManager*>(cinfo->err);
    longjmp(manager->Recovery, 1);
}

// Source manager: the library's record, a read buffer, the bytes delivered so far and the owner.
// When the data runs out an end-of-image marker is supplied so that the decoder stops, and
// fills what it still lacks with made-up values; where the decoder stood then tells whether
// only the end marker was missing.
struct SJpegSource {
    jpeg_source_mgr Pub;
    JOCTET Buffer[JPEG_READ_CAPACITY];
    uint64_t Delivered;
    CJpegLoader* Owner;
    bool RanOut;
    JDIMENSION RowAtRunOut;       // the scan's row of blocks being read then
};

// True when pixels were made up for data that never came. Whatever the coding:
// - the library warned that a data segment ended early or held nonsense: a cut, whether the
//   data ran out or still ends with an end marker (the warning comes in the last row too);
// - the data ran out while the scan being read had more than its last row of blocks to go (a
//   scan that has been read whole has moved past its last row). An arithmetic-coded scan meets
//   a marker without a warning, as its coding allows, so only running out tells its cut;
// - the data ran out and a progressive picture has coefficients never refined down to their
//   last bit: scans are missing (checked by ProgressiveScansMissing, while the coefficient
//   record lives).
bool InputWasCut(j_decompress_ptr cinfo) {
    if (DataLossWarnings(reinterpret_cast<j_common_ptr>(cinfo)) > 0) return true;
    const SJpegSource* src = reinterpret_cast<const SJpegSource*>(cinfo->src);
    return src != nullptr && src->RanOut && src->RowAtRunOut + 1 < cinfo->total_iMCU_rows;
}

bool ProgressiveScansMissing(j_decompress_ptr cinfo) {
    const SJpegSource* src = reinterpret_cast<const SJpegSource*>(cinfo->src);
    if (src == nullptr || !src->RanOut || !cinfo->progressive_mode || cinfo->coef_bits == nullptr) return false;
    for (int c = 0; c < cinfo->num_components; ++c)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (cinfo->coef_bits[c][k] != 0) return true;
    return false;
}

bool InputRanOut(j_decompress_ptr cinfo) {
    const SJpegSource* src = reinterpret_cast<const SJpegSource*>(cinfo->src);
    return src != nullptr && src->RanOut;
}

void InitSource(j_decompress_ptr cinfo) {
    SJpegSource* src = reinterpret_cast<SJpegSource*>(cinfo->src);
    src->Delivered = 0;
    src->RanOut = false;
    src->RowAtRunOut = 0;
    if (src->Owner->CallRewind() != 0) {
        REPORT_ERR();
        ERREXIT(cinfo, JERR_FILE_READ);
    }
}

jpeg_boolean FillInputBuffer(j_decompress_ptr cinfo) {
    SJpegSource* src = reinterpret_cast<SJpegSource*>(cinfo->src);
    uint32_t count = JPEG_READ_CAPACITY;
    if (src->Owner->CallRead(src->Buffer, &count) != 0 || count > JPEG_READ_CAPACITY) {
        REPORT_ERR();
        ERREXIT(cinfo, JERR_FILE_READ);
    }
    if (count == 0) {
        if (src->Delivered == 0) {
            REPORT_ERR();
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        }
        if (!src->RanOut) {
            src->RanOut = true;
            src->RowAtRunOut = cinfo->input_iMCU_row;
        }
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->Buffer[0] = 0xFF;
        src->Buffer[1] = JPEG_EOI;
        count = 2;
    }
    src->Pub.next_input_byte = src->Buffer;
    src->Pub.bytes_in_buffer = count;
    src->Delivered += count;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long n) {
    if (n <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    while (n > static_cast<long>(src->bytes_in_buffer)) {
        n -= static_cast<long>(src->bytes_in_buffer);
        (*src->fill_input_buffer)(cinfo);
        // A segment longer than the data that is left: the supplied end marker is read next.
        if (reinterpret_cast<const SJpegSource*>(src)->RanOut) return;
    }
    src->next_input_byte += n;
    src->bytes_in_buffer -= static_cast<size_t>(n);
}

void TermSource(j_decompress_ptr) {}

void InstallSource(j_decompress_ptr cinfo, CJpegLoader* owner) {
    if (cinfo->src != nullptr) {
        REPORT_ERR();
        return;
    }
    SJpegSource* src = static_cast<SJpegSource*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(SJpegSource)));
    src->Pub.init_source = InitSource;
    src->Pub.fill_input_buffer = FillInputBuffer;
    src->Pub.skip_input_data = SkipInputData;
    src->Pub.resync_to_restart = jpeg_resync_to_restart;
    src->Pub.term_source = TermSource;
    src->Pub.bytes_in_buffer = 0;
    src->Pub.next_input_byte = nullptr;
    src->Delivered = 0;
    src->RanOut = false;
    src->RowAtRunOut = 0;
    src->Owner = owner;
    cinfo->src = &src->Pub;
}

}  // namespace

jpeg_error_mgr* InitJpegErrorManager(SJpegErrorManager* manager) {
    jpeg_error_mgr* err = jpeg_std_error(&manager->Std);
    err->output_message = OutputJpegMessage;
    err->error_exit = ExitJpegError;
    manager->StdEmitMessage = err->emit_message;
    manager->DataLossWarnings = 0;
    err->emit_message = EmitJpegMessage;
    return err;
}

int CJpegLoader::SetCallbacks(WagReadFn read, WagRewindFn rewind, uintptr_t reserved1, uintptr_t reserved2,
                              void* user) {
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

int CJpegLoader::ReadHeader() { return Run(MODE_HEADER, nullptr, 0, nullptr, nullptr, nullptr, nullptr); }

int CJpegLoader::DecodeToCallback(WagPixelFn pixel, void* user) {
    if (pixel == nullptr) {
        REPORT_ERR();
        return WAG_E_ARGUMENT;
    }
    return Run(MODE_CALLBACK, nullptr, 0, nullptr, nullptr, pixel, user);
}

int CJpegLoader::Decode(SPixelBufferDesc* descs, uint32_t count, WagCancelFn cancel, void* data) {
    if (m_read == nullptr || m_rewind == nullptr) {
        REPORT_ERR();
        return WAG_E_NO_CALLBACKS;
    }
    if (descs == nullptr && count != 0) {
        REPORT_ERR();
        return WAG_E_ARGUMENT;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const int code = CompletePixelBufferDesc(&descs[i], true);
        if (code != WAG_OK) {
            REPORT_ERR();
            return code;
        }
    }
    return Run(MODE_DESCS, descs, count, cancel ? cancel : NeverCancel, data, nullptr, nullptr);
}

// One operation on its own decompressor. Only plain data lives in this frame, so the jump back
// from the library's error exit leaves nothing to unwind.
int CJpegLoader::Run(EMode mode, SPixelBufferDesc* descs, uint32_t count, WagCancelFn cancel, void* data,
                     WagPixelFn pixel, void* pixelUser) {
    if (m_read == nullptr || m_rewind == nullptr) {
        REPORT_ERR();
        return WAG_E_NO_CALLBACKS;
    }
    jpeg_decompress_struct cinfo;
    SJpegErrorManager errors;
    std::memset(&cinfo, 0, sizeof(cinfo));
    cinfo.err = InitJpegErrorManager(&errors);
    volatile int result = WAG_OK;
    if (setjmp(errors.Recovery) != 0) {
        REPORT_ERR();
        // A library error after the data ran out, or after the library warned that data was lost,
        // comes from the missing data.
        const bool lost = InputRanOut(&cinfo) || DataLossWarnings(reinterpret_cast<j_common_ptr>(&cinfo)) > 0;
        const int code = result != WAG_OK ? result : lost ? WAG_E_DAMAGED : WAG_E_JPEG_LIBRARY;
        jpeg_destroy_decompress(&cinfo);
        m_stage = 0;
        return code;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = JPEG_DECODE_MEMORY_LIMIT;
    InstallSource(&cinfo, this);

    if (mode == MODE_HEADER) m_stage = 1;
    jpeg_read_header(&cinfo, TRUE);
    m_stage = 0;
    // A header larger than any picture the engine takes is refused before anything is allocated
    // for it, as the PNG decoder refuses one.
    if (!WagPictureSizeAllowed(cinfo.image_width, cinfo.image_height)) {
        REPORT_ERR();
        jpeg_destroy_decompress(&cinfo);
        return WAG_E_DAMAGED;
    }
    if (mode == MODE_HEADER) {
        m_width = cinfo.image_width;
        m_height = cinfo.image_height;
        m_colorSpace = static_cast<uint32_t>(cinfo.out_color_space);
        m_progressive = cinfo.progressive_mode ? 1 : 0;
        jpeg_destroy_decompress(&cinfo);
        return WAG_OK;
    }
    if (mode == MODE_DESCS && cancel(data) != 0) {
        LogReport(SRC_LOC, REPORT_NO_LOG, L"cancel");
        jpeg_destroy_decompress(&cinfo);
        return WAG_E_CANCELLED;
    }

    jpeg_start_decompress(&cinfo);
    const uint32_t rowBytes = cinfo.output_width * static_cast<uint32_t>(cinfo.output_components);
    JSAMPARRAY rows =
        (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, rowBytes, 1);
    m_width = cinfo.image_width;
    m_height = cinfo.image_height;

    uint32_t source;
    if (cinfo.out_color_space == JCS_GRAYSCALE && cinfo.output_components == 1) {
        source = PIXEL_SRC_GREY;
    } else if (cinfo.out_color_space == JCS_RGB && cinfo.output_components == 3) {
        source = PIXEL_SRC_RGB;
    } else {
        REPORT_ERR();
        jpeg_destroy_decompress(&cinfo);
        return WAG_E_COLOR_SPACE;
    }

    // Once pixels have been made up for missing data the picture is damaged, whatever is made up
    // for the rest: stop there rather than make up the rows of a size the data never held. A
    // multi-scan picture has read all its data by now.
    const bool scansMissing = ProgressiveScansMissing(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        if (scansMissing || InputWasCut(&cinfo)) {
            REPORT_ERR();
            jpeg_destroy_decompress(&cinfo);
            return WAG_E_DAMAGED;
        }
        if (mode == MODE_DESCS && cancel(data) != 0) {
            LogReport(SRC_LOC, REPORT_NO_LOG, L"cancel");
            jpeg_destroy_decompress(&cinfo);
            return WAG_E_CANCELLED;
        }
        const uint32_t y = cinfo.output_scanline;
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) {
            // The source never suspends; a row that does not come is a library failure.
            result = WAG_E_JPEG_LIBRARY;
            ERREXIT(&cinfo, JERR_FILE_READ);
        }
        const uint8_t* row = rows[0];
        if (mode == MODE_DESCS) {
            for (uint32_t i = 0; i < count; ++i)
                PixelRowConverterTable[source][descs[i].Column](&descs[i], row, y, cinfo.output_width, nullptr);
        } else {
            SWagPixel record;
            record.Width = cinfo.output_width;
            record.Height = cinfo.output_height;
            record.Y = y;
            record.A = 255;
            for (uint32_t x = 0; x < cinfo.output_width; ++x) {
                record.X = x;
                if (source == PIXEL_SRC_GREY) {
                    record.R = record.G = record.B = row[x];
                } else {
                    record.R = row[3 * x];
                    record.G = row[3 * x + 1];
                    record.B = row[3 * x + 2];
                }
                pixel(&record, pixelUser);
            }
        }
    }
    // Rows made up for data that never came in the last row of blocks: the picture is damaged.
    // A stream that lacks only its end marker decoded whole.
    jpeg_finish_decompress(&cinfo);
    const bool cut = InputWasCut(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (cut) {
        REPORT_ERR();
        return WAG_E_DAMAGED;
    }
    return WAG_OK;
}

int JpegReadStream(void* buffer, uint32_t* count, uint32_t, void* user) {
    FILE* stream = static_cast<FILE*>(user);
    *count = static_cast<uint32_t>(fread(buffer, 1, *count, stream));
    if (ferror(stream)) {
        REPORT_ERR();
        return WAG_E_READ;
    }
    return WAG_OK;
}

int JpegRewindStream(void* user) {
    if (fseek(static_cast<FILE*>(user), 0, SEEK_SET) != 0) {
        REPORT_ERR();
        return WAG_E_SEEK;
    }
    return WAG_OK;
}

int JpegReadFile(void* buffer, uint32_t* count, uint32_t, void* user) {
    DWORD read = 0;
    if (!ReadFile(static_cast<HANDLE>(user), buffer, *count, &read, nullptr)) {
        REPORT_ERR();
        *count = 0;
        return WAG_E_READ;
    }
    *count = read;
    return WAG_OK;
}

int JpegRewindFile(void* user) { return RewindFileToStart(user); }

int JpegReadFileAt(void* buffer, uint32_t* count, uint32_t stage, void* user) {
    return JpegReadFile(buffer, count, stage, static_cast<SFileReadPosition*>(user)->File);
}

int JpegRewindFileAt(void* user) { return RewindFileToPosition(user); }
