/*
 * Opens a picture container inside a file, finds the chunks of one content and either decodes its
 * pictures into caller buffers or hands out their unscrambled bytes. An open records the
 * container's start and end and checks the header; after that each request scans its content
 * afresh into a chunk table instead of keeping a directory. The PNG decoder pulls its input
 * through ReadCodecData, which unscrambles as it goes and stays inside the range last set by
 * SetCodedRange. File position, coded range and decoder are shared by the methods of a loader, so
 * one loader can serve one request at a time. The two read buffers at the end are independent of
 * the loader: one loads a file range at once, the other fills it from a thread while a consumer
 * reads.
 */
#include "Lib/user/wag/WagLoader.h"

#include <cstring>
#include <new>
#include <vector>

#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

using namespace WagFormat;

namespace {

// A decode's failure: a cancel is reported as "cancel" and kept out of the log file.
int ReportCode(const SSourceLocation& loc, int code) {
    // REPORT_NO_LOG is used for the cancel case only; every other code goes through the normal
    // failure report.
    if (code != WAG_E_CANCELLED) return ReportFailure(loc, code);
    LogReport(loc, REPORT_NO_LOG, L"cancel");
    return code;
}

int ReportCancel(const SSourceLocation& loc) {
    LogReport(loc, REPORT_NO_LOG, L"cancel");
    return WAG_E_CANCELLED;
}

// Selectors for ReadRaw, which tests for the mosaic first, then for the image, and treats any
// other value as the alpha picture.
enum { RAW_IMAGE = 0, RAW_ALPHA = 1, RAW_MOSAIC = 2 };

}  // namespace

// Prepares a target of the mask type, where the four colour arguments are bit masks within a pixel
// of pixelSize bytes. Clearing the record first leaves Flags at 0, so by default the target takes
// its alpha from the separate alpha picture when the content has one.
void InitWagTargetDesc(SWagTargetDesc* desc, uint8_t* pixels, int32_t pitch, uint32_t pixelSize, uint32_t red,
                       uint32_t green, uint32_t blue, uint32_t alpha) {
    std::memset(desc, 0, sizeof(*desc));
    desc->Size = sizeof(SWagTargetDesc);
    desc->Type = WAG_TARGET_MASKS;
    desc->Pitch = pitch;
    desc->Red = red;
    desc->Green = green;
    desc->Blue = blue;
    desc->Alpha = alpha;
    desc->PixelSize = pixelSize;
    desc->Pixels = pixels;
}

// The weights add up to 65536, so the shift by 16 brings the sum back to 0 to 255 and white stays
// 255. Pure red gives 19595 x 255 >> 16 = 76. The masks drop anything above the low byte, so the
// sum cannot overflow.
uint8_t Luma(uint32_t red, uint32_t green, uint32_t blue) {
    return static_cast<uint8_t>((19595u * (red & 0xFF) + 38469u * (green & 0xFF) + 7472u * (blue & 0xFF)) >> 16);
}

// The version is checked before the out pointer, and on a refused version *out is left untouched.
// When memory runs out *out becomes null. The caller owns the object and gives it back through
// ReleaseGaf004Loader.
int CreateGaf004Loader(uint32_t version, IGaf004Loader** out) {
    const int code = CheckWagInterfaceVersion(version);
    if (code != WAG_OK) return code;
    if (out == nullptr) return WAG_E_DESCRIPTION;
    *out = new (std::nothrow) CGaf004Loader();
    return *out != nullptr ? WAG_OK : WAG_E_NO_MEMORY;
}

void ReleaseGaf004Loader(IGaf004Loader* loader) { delete loader; }

CGaf004Loader::CGaf004Loader()
    : m_file(INVALID_HANDLE_VALUE), m_ownsFile(false), m_base(0), m_info(), m_index(0), m_targets(nullptr),
      m_targetCount(0), m_progress(nullptr), m_progressUser(nullptr), m_codedStart(0), m_codedEnd(0), m_end(0), m_lengthLimit(0) {
    m_info.Size = sizeof(SWagFileInfo);
}

CGaf004Loader::~CGaf004Loader() { Close(); }

int CGaf004Loader::SetKey(const void* key, uint32_t length) {
    if (key == nullptr || length == 0) FAIL_RETURN(WAG_E_ARGUMENT);
    ApplyKey();
    return WAG_OK;
}

// Returns the loader to its unopened state; calling it twice is harmless. Only a handle opened by
// OpenFromFile is closed, a handle passed in stays with the caller. m_lengthLimit is deliberately
// not part of this reset: both open functions begin with Close, and a limit set beforehand has to
// survive it.
void CGaf004Loader::Close() {
    if (m_ownsFile && m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    m_ownsFile = false;
    m_base = 0;
    m_end = 0;
    std::memset(&m_info, 0, sizeof(m_info));
    // Size is restored after the clear because GetFileInfo copies the whole record to the caller.
    m_info.Size = sizeof(SWagFileInfo);
}

// The container starts wherever the handle stands now, so one can be opened in the middle of a
// larger file. The handle is borrowed: it must stay open, and its position must not be moved by
// others during a call.
int CGaf004Loader::OpenFromHandle(HANDLE file, const void*, uint32_t) {
    Close();
    if (file == nullptr || file == INVALID_HANDLE_VALUE) FAIL_RETURN(WAG_E_DESCRIPTION);
    int64_t position = 0;
    if (FAILED(GetFilePosition64(file, &position))) FAIL_RETURN(WAG_E_SEEK);
    m_file = file;
    m_base = position;
    return OpenAtCurrentPosition();
}

// The container's end, then its header; on failure the loader is closed again.
int CGaf004Loader::OpenAtCurrentPosition() {
    int64_t size = 0;
    // m_end has to be known before ReadHeader runs, since ReadExact checks every read against it.
    int code = FAILED(GetFileSize64(m_file, &size)) ? REPORTED(WAG_E_SEEK) : WAG_OK;
    if (code == WAG_OK) {
        m_end = size;
        // A limit of 0 means none. Comparing it with INT64_MAX - m_base first keeps the addition
        // from overflowing, and the limit can only shorten the range: with base 1000, limit 500
        // and a file of 5000 bytes the end is 1500, with a limit of 9000 it stays 5000.
        if (m_lengthLimit != 0 && m_lengthLimit < static_cast<uint64_t>(INT64_MAX - m_base) &&
            m_base + static_cast<int64_t>(m_lengthLimit) < m_end)
            m_end = m_base + static_cast<int64_t>(m_lengthLimit);
        // Nothing at all to read is an empty picture file, not a read failure.
        code = m_end <= m_base ? REPORTED(WAG_E_NO_DATA) : ReadHeader();
    }
    if (code != WAG_OK) {
        Close();
        // A different container version is an answer rather than an error here, so it is returned
        // without a report, as ReadHeader does.
        if (code != WAG_E_CONTAINER_VERSION) REPORT_ERR();
        return code;
    }
    return WAG_OK;
}

int CGaf004Loader::OpenFromFile(const wchar_t* path, const void*, uint32_t) {
    Close();
    if (path == nullptr) FAIL_RETURN(WAG_E_ARGUMENT);
    // Sharing is for reading only: while the loader holds the file nobody can open it for writing,
    // so the offsets found by a scan stay valid.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) FAIL_RETURN(Win32ErrorToWagResult(GetLastError()));
    m_file = file;
    m_ownsFile = true;
    m_base = 0;
    return OpenAtCurrentPosition();
}

uint32_t CGaf004Loader::GetContentCount() { return IsOpen() ? m_info.ContentCount : 0; }

int CGaf004Loader::GetFileInfo(SWagFileInfo* info) {
    if (info == nullptr) FAIL_RETURN(WAG_E_ARGUMENT);
    // The caller must fill in Size before the call; it guards against a record of another layout
    // being overwritten.
    if (info->Size != sizeof(SWagFileInfo)) FAIL_RETURN(WAG_E_RECORD_SIZE);
    *info = m_info;
    return WAG_OK;
}

int CGaf004Loader::SeekTo(int64_t position) {
    if (FAILED(SetFilePosition64(m_file, &position, FILE_BEGIN))) FAIL_RETURN(WAG_E_SEEK);
    return WAG_OK;
}

// Reads exactly count bytes at the current position, adding them as read to crc. Bytes past the
// container's end count as missing.
int CGaf004Loader::ReadExact(void* buffer, uint32_t count, uint16_t* crc) {
    // The check is made in 64 bits and before the read, so a wrong size from the file cannot reach
    // into data stored behind the container. With the end at 100 and the position at 96, a request
    // for 8 bytes fails although the file itself may go on.
    int64_t position = 0;
    if (FAILED(GetFilePosition64(m_file, &position))) FAIL_RETURN(WAG_E_SEEK);
    if (position > m_end || static_cast<int64_t>(count) > m_end - position) FAIL_RETURN(WAG_E_READ);
    DWORD read = 0;
    if (!ReadFile(m_file, buffer, count, &read, nullptr)) {
        ReportHResult(SRC_LOC, HResultFromLastError());
        return WAG_E_READ;
    }
    // ReadFile succeeds with a smaller count at the end of a file, so success alone does not prove
    // the buffer is full.
    if (read != count) FAIL_RETURN(WAG_E_READ);
    if (crc) UpdateCrc16(buffer, count, crc);
    return WAG_OK;
}

// Reads like ReadExact, then unscrambles in place. The two checksums differ in what they cover:
// storedCrc runs over the bytes as they are in the file, plainCrc over the unscrambled ones.
// Either may be null, and both are continued from the caller's value, not started anew.
int CGaf004Loader::ReadAndUnscramble(void* buffer, uint32_t count, uint16_t* storedCrc, uint16_t* plainCrc) {
    if (buffer == nullptr) FAIL_RETURN(WAG_E_ARGUMENT);
    if (!IsOpen()) FAIL_RETURN(WAG_E_NOT_OPEN);
    // Taken before the read, because the unscramble step is given the distance of the first byte
    // from the container's base.
    int64_t position = 0;
    if (FAILED(GetFilePosition64(m_file, &position))) FAIL_RETURN(WAG_E_SEEK);
    const int code = ReadExact(buffer, count, storedCrc);
    if (code != WAG_OK) return code;
    UnscrambleBytes(buffer, count, static_cast<uint32_t>(position - m_base), 0);
    if (plainCrc) UpdateCrc16(buffer, count, plainCrc);
    return WAG_OK;
}

// Reads the header in file order while one CRC runs over everything, including the stored CRC
// itself, so an intact header ends at 0. m_info is filled only after that check; until then the
// count is just a number from the file.
int CGaf004Loader::ReadHeader() {
    int code = SeekTo(m_base);
    if (code != WAG_OK) return code;
    uint16_t crc = 0;
    uint8_t head[kOffsetTablePosition];
    if ((code = ReadExact(head, 4, &crc)) != WAG_OK) return code;
    if (!SameTag(head, kMagic)) FAIL_RETURN(WAG_E_SIGNATURE);
    if ((code = ReadExact(head + 4, 2, &crc)) != WAG_OK) return code;
    const uint16_t version = GetU16(head + 4);
    // The version is judged before the rest is read, as the layout behind it is only known for
    // this version.
    if (version != kVersion) return WAG_E_CONTAINER_VERSION;  // not reported
    if ((code = ReadExact(head + 6, 4 + kFileHeaderSize, &crc)) != WAG_OK) return code;
    const uint32_t count = GetU32(head + 6);
    // The offsets only enter the CRC; each content operation reads its own offset again.
    uint8_t block[4096];
    // Kept in 64 bits, since a count of 0x40000000 times 4 would wrap to 0 in 32 bits. A false
    // large count costs no memory: the table goes through the fixed block, and ReadExact fails as
    // soon as the container's end is reached.
    uint64_t left = static_cast<uint64_t>(count) * 4;
    while (left > 0) {
        const uint32_t n = left > sizeof(block) ? static_cast<uint32_t>(sizeof(block)) : static_cast<uint32_t>(left);
        if ((code = ReadExact(block, n, &crc)) != WAG_OK) return code;
        left -= n;
    }
    uint8_t stored[2];
    if ((code = ReadExact(stored, 2, &crc)) != WAG_OK) return code;
    if (crc != 0) FAIL_RETURN(WAG_E_SIGNATURE);
    m_info.Size = sizeof(SWagFileInfo);
    m_info.Version = version;
    m_info.ContentCount = count;
    std::memcpy(m_info.FileHeader, head + 10, kFileHeaderSize);
    m_info.Reserved = 0;
    return WAG_OK;
}

// Reads a chunk header with its CRC and unscrambles tag and size.
int CGaf004Loader::ReadChunkHeader(uint8_t tag[4], uint32_t* size) {
    uint8_t header[kChunkHeaderTotal];
    uint16_t crc = 0;
    // The CRC covers the header as stored, so it has to be checked before the bytes are
    // unscrambled. Afterwards the file stands at the first byte of the chunk's body.
    const int code = ReadExact(header, kChunkHeaderTotal, &crc);
    if (code != WAG_OK) return code;
    if (crc != 0) FAIL_RETURN(WAG_E_DAMAGED);
    UnscrambleBytes(header, kChunkHeaderSize, 0, 0);
    std::memcpy(tag, header, 4);
    *size = GetU32(header + 4);
    return WAG_OK;
}

// Walks all chunks of one content and notes where the known ones lie. The first image, alpha and
// mosaic chunk and the first three names count; further ones and unknown tags are stepped over. An
// ordinal of -1 means the chunk is absent. The file is left behind the last chunk, so callers must
// seek before they read.
int CGaf004Loader::ScanContent(uint32_t index, SWagChunkTable* table) {
    if (!IsOpen()) FAIL_RETURN(WAG_E_NOT_OPEN);
    if (index >= m_info.ContentCount) FAIL_RETURN(WAG_E_INDEX);
    // The table entry lies at the base plus 74 + 4 x index, so index 2 is at 82. The offset stored
    // there also counts from the base, not from the start of the file.
    int code = SeekTo(m_base + kOffsetTablePosition + 4ll * index);
    if (code != WAG_OK) return code;
    uint8_t raw[4];
    if ((code = ReadExact(raw, 4, nullptr)) != WAG_OK) return code;
    UnscrambleBytes(raw, 4, 0, 0);
    if ((code = SeekTo(m_base + GetU32(raw))) != WAG_OK) return code;

    uint8_t tag[4];
    uint32_t chunkCount = 0;
    // The content's own header has the form of a chunk header, with the number of chunks in the
    // place of the size.
    if ((code = ReadChunkHeader(tag, &chunkCount)) != WAG_OK) return code;
    if (!SameTag(tag, kTagData) || chunkCount > kMaxCount) FAIL_RETURN(WAG_E_DAMAGED);

    std::memset(table, 0, sizeof(*table));
    // Ordinals number the image, alpha and mosaic chunks in file order; names are not counted. The
    // order name, alpha, image gives alpha 0 and image 1.
    table->ImageOrdinal = table->AlphaOrdinal = table->MosaicOrdinal = -1;
    int32_t ordinal = 0;
    // A false chunk count cannot keep the loop going for long, because reading the next header
    // fails at the container's end.
    for (uint32_t i = 0; i < chunkCount; ++i) {
        uint32_t size = 0;
        if ((code = ReadChunkHeader(tag, &size)) != WAG_OK) return code;
        if (size > kMaxCount) FAIL_RETURN(WAG_E_SIGNATURE);
        int64_t body = 0;
        if (FAILED(GetFilePosition64(m_file, &body))) FAIL_RETURN(WAG_E_SEEK);
        // A body that runs past the container's bytes belongs to its neighbours.
        if (static_cast<int64_t>(size) > m_end - body) FAIL_RETURN(WAG_E_DAMAGED);
        uint32_t consumed = 0;
        const bool image = SameTag(tag, kTagImage) && table->ImageOrdinal < 0;
        const bool alpha = SameTag(tag, kTagAlpha) && table->AlphaOrdinal < 0;
        if (image || alpha) {
            // The sub-header and its CRC need 6 bytes; a shorter body is damaged.
            if (size < kPictureHeaderTotal) FAIL_RETURN(WAG_E_DAMAGED);
            uint8_t sub[kPictureHeaderTotal];
            uint16_t crc = 0;
            if ((code = ReadExact(sub, kPictureHeaderTotal, &crc)) != WAG_OK) return code;
            if (crc != 0) FAIL_RETURN(WAG_E_DAMAGED);
            UnscrambleBytes(sub, kSubHeaderSize, 0, 0);
            const uint32_t word = GetU32(sub);
            // The low 16 bits must be zero. GetPictureInfo relies on this, as it reports the alpha
            // flag in one of them.
            if (word & kSubHeaderReservedMask) FAIL_RETURN(WAG_E_DAMAGED);
            SWagChunkPlace& place = image ? table->Image : table->Alpha;
            // The place covers the whole body with its 6-byte sub-header; users of the coded data
            // go through SetCodedRange or add the 6 bytes themselves.
            place.Position = static_cast<uint32_t>(body);
            place.Size = size;
            (image ? table->ImageOrdinal : table->AlphaOrdinal) = ordinal++;
            (image ? table->ImageFormat : table->AlphaFormat) = word;
            consumed = kPictureHeaderTotal;
        } else if (SameTag(tag, kTagMosaic) && table->MosaicOrdinal < 0) {
            table->Mosaic.Position = static_cast<uint32_t>(body);
            table->Mosaic.Size = size;
            table->MosaicOrdinal = ordinal++;
        } else if (SameTag(tag, kTagName) && table->NameCount < kMaxNames) {
            table->Names[table->NameCount].Position = static_cast<uint32_t>(body);
            table->Names[table->NameCount].Size = size;
            ++table->NameCount;
        }
        // The seek is relative to the body's start and not to the current position, which is
        // already 6 bytes further on after a picture's sub-header has been read.
        if ((code = SeekTo(body + size)) != WAG_OK) return code;
        (void)consumed;
    }
    return WAG_OK;
}

// Moves to the picture's coded data and lets the PNG decoder read its header.
int CGaf004Loader::ReadPictureHeader(const SWagChunkPlace& place, uint32_t* format, uint32_t* width,
                                     uint32_t* height) {
    int code = SeekTo(place.Position);
    if (code != WAG_OK) return code;
    uint8_t sub[kPictureHeaderTotal];
    uint16_t crc = 0;
    if ((code = ReadExact(sub, kPictureHeaderTotal, &crc)) != WAG_OK) return code;
    if (crc != 0) FAIL_RETURN(WAG_E_DAMAGED);
    UnscrambleBytes(sub, kSubHeaderSize, 0, 0);
    const uint32_t word = GetU32(sub);
    if (word & kSubHeaderReservedMask) FAIL_RETURN(WAG_E_DAMAGED);
    // The range must be set before the decoder reads, as ReadCodecData refuses anything outside
    // it. The file already stands at its start, just behind the sub-header and CRC.
    SetCodedRange(place);
    if (((word & kSubHeaderCodingMask) >> kSubHeaderCodingShift) != kCodingPng) FAIL_RETURN(WAG_E_COLOR_SPACE);
    // The decoder object is shared by the image and the alpha picture, so its width, height and
    // colour type describe the last header read. Callers copy them before the next picture.
    if ((code = m_png.SetCallbacks(ReadCodecData, RewindCodecData, 0, 0, this)) != WAG_OK) FAIL_RETURN(code);
    if ((code = m_png.ReadHeader()) != WAG_OK) FAIL_RETURN(code);
    *format = word;
    *width = m_png.GetWidth();
    *height = m_png.GetHeight();
    return WAG_OK;
}

int CGaf004Loader::GetPictureInfo(const SWagChunkPlace& place, SWagPictureInfo* info) {
    std::memset(info, 0, sizeof(*info));
    // Position 0 marks a chunk the scan did not find; a real body cannot be there, since headers
    // come before it. An absent picture is no error and gives a record of zeros.
    if (place.Position == 0 || place.Size < kPictureHeaderTotal) return WAG_OK;
    uint32_t format = 0, width = 0, height = 0;
    const int code = ReadPictureHeader(place, &format, &width, &height);
    if (code != WAG_OK) return code;
    // For an image this length includes the centre trailer if there is one, and it is the buffer
    // size ReadImageData asks for.
    info->DataSize = place.Size - kPictureHeaderTotal;
    info->Width = width;
    info->Height = height;
    info->ColorType = m_png.GetColorType();
    // Bit 2 of a PNG colour type marks an alpha channel: type 6 (RGBA) gives 6 & 4 = 4 and sets
    // the flag, type 2 (RGB) gives 0 and does not.
    info->Format = format | ((info->ColorType & 4) ? kFormatAlphaBit : 0);
    return WAG_OK;
}

int CGaf004Loader::GetContentInfo(uint32_t index, SWagContentInfo* info) {
    if (info == nullptr) FAIL_RETURN(WAG_E_ARGUMENT);
    if (!IsOpen()) FAIL_RETURN(WAG_E_NOT_OPEN);
    if (index >= m_info.ContentCount) FAIL_RETURN(WAG_E_NO_DATA);
    if (info->Size != sizeof(SWagContentInfo)) FAIL_RETURN(WAG_E_RECORD_SIZE);
    // Size has been checked above, so it is put back after the clear. On a later failure the
    // record holds only what was found up to then.
    std::memset(info, 0, sizeof(*info));
    info->Size = sizeof(SWagContentInfo);
    info->Index = index;
    int code = ScanContent(index, &info->Chunks);
    if (code != WAG_OK) FAIL_RETURN(code);
    if ((code = GetPictureInfo(info->Chunks.Image, &info->Image)) != WAG_OK) FAIL_RETURN(code);
    if ((code = GetPictureInfo(info->Chunks.Alpha, &info->Alpha)) != WAG_OK) FAIL_RETURN(code);
    return WAG_OK;
}

// Sets the window for ReadCodecData and RewindCodecData; it must be called for each picture before
// the decoder touches it. A body at 1000 with size 500 gives 1006 to 1500, end exclusive.
void CGaf004Loader::SetCodedRange(const SWagChunkPlace& place) {
    m_codedStart = static_cast<int64_t>(place.Position) + kPictureHeaderTotal;
    m_codedEnd = static_cast<int64_t>(place.Position) + place.Size;
}

// The decoder reads the picture's coded data and nothing after it.
int CGaf004Loader::ReadCodecData(void* buffer, uint32_t* count, uint32_t, void* context) {
    CGaf004Loader* self = static_cast<CGaf004Loader*>(context);
    int64_t position = 0;
    if (FAILED(GetFilePosition64(self->m_file, &position))) FAIL_RETURN(WAG_E_SEEK);
    // The PNG decoder wants exact counts, so a request that crosses the end fails as a whole with
    // 0 bytes instead of being cut short.
    if (position > self->m_codedEnd || static_cast<int64_t>(*count) > self->m_codedEnd - position) {
        *count = 0;
        FAIL_RETURN(WAG_E_READ);
    }
    const int code = self->ReadExact(buffer, *count, nullptr);
    if (code != WAG_OK) {
        *count = 0;
        return code;
    }
    UnscrambleBytes(buffer, *count, static_cast<uint32_t>(position - self->m_base), 0);
    return WAG_OK;
}

int CGaf004Loader::RewindCodecData(void* context) {
    CGaf004Loader* self = static_cast<CGaf004Loader*>(context);
    self->SeekTo(self->m_codedStart);
    return WAG_OK;
}

// One decoded pixel into every target by its type.
void CGaf004Loader::ConvertPixel(const SWagPixel* pixel, void* context) {
    CGaf004Loader* self = static_cast<CGaf004Loader*>(context);
    // Row pointers are set at the first pixel of a row and then moved on pixel by pixel, so pixels
    // must arrive from left to right without gaps. The signed product lets a negative pitch
    // address a picture stored bottom row first.
    if (pixel->X == 0) {
        for (uint32_t i = 0; i < self->m_targetCount; ++i) {
            SWagTargetDesc& t = self->m_targets[i];
            t.Row = t.Pixels + static_cast<intptr_t>(pixel->Y) * t.Pitch;
        }
    }
    // The progress function is called before the row's last pixel is stored, so it must not expect
    // the row to be complete in the targets.
    if (pixel->X + 1 == pixel->Width) self->m_progress(pixel->Y, pixel->Height, self->m_progressUser);
    const uint32_t c[4] = {pixel->R, pixel->G, pixel->B, pixel->A};
    for (uint32_t i = 0; i < self->m_targetCount; ++i) {
        SWagTargetDesc& t = self->m_targets[i];
        uint8_t* d = t.Row;
        // For the byte types these are byte positions within the pixel, for the others bit masks.
        // B, G, R, A order in memory is Red 2, Green 1, Blue 0, Alpha 3.
        const uint32_t pos[4] = {t.Red, t.Green, t.Blue, t.Alpha};
        switch (t.Type) {
        case WAG_TARGET_RGBA_BYTES:
            for (int k = 0; k < 4; ++k) d[pos[k]] = static_cast<uint8_t>(c[k]);
            t.Row += 4;
            break;
        // Writes three bytes but steps four, so the fourth byte of each pixel keeps what the
        // caller had there.
        case WAG_TARGET_RGB_BYTES_KEEP:
            for (int k = 0; k < 3; ++k) d[pos[k]] = static_cast<uint8_t>(c[k]);
            t.Row += 4;
            break;
        case WAG_TARGET_RGB_BYTES:
            for (int k = 0; k < 3; ++k) d[pos[k]] = static_cast<uint8_t>(c[k]);
            t.Row += 3;
            break;
        case WAG_TARGET_GREY:
            *d = Luma(c[0], c[1], c[2]);
            t.Row += 1;
            break;
        case WAG_TARGET_ALPHA:
            *d = static_cast<uint8_t>(c[3]);
            t.Row += 1;
            break;
        default: {
            // The right shift drops the bits a narrow channel cannot hold, the left shift moves
            // the rest into place. Red 200 with mask 0xF800 and shifts 3 and 11 becomes 25 << 11 =
            // 0xC800. The 16-bit type without alpha leaves the bits outside its three masks at 0.
            const uint32_t bytes = t.Type == WAG_TARGET_MASKS ? t.PixelSize : 2;
            const uint32_t channels = t.Type == WAG_TARGET_16BIT_NO_ALPHA ? 3 : 4;
            uint32_t v = 0;
            for (uint32_t k = 0; k < channels; ++k) v |= ((c[k] >> t.RightShift[k]) << t.LeftShift[k]) & pos[k];
            // Storing byte by byte, lowest first, gives the little-endian value for pixels of 1 to
            // 4 bytes, including 3, and needs no alignment.
            for (uint32_t b = 0; b < bytes; ++b) d[b] = static_cast<uint8_t>(v >> (8 * b));
            t.Row += bytes;
            break;
        }
        }
    }
}

// Decodes the image chunk alone, through ConvertPixel, with alpha taken from that picture itself;
// the alpha chunk is not used. The targets are kept by pointer and their Row and shift fields are
// written, so the array must stay valid and unshared during the call.
int CGaf004Loader::DecodeImage(uint32_t index, SWagTargetDesc* targets, uint32_t count, WagProgressFn progress,
                               void* user) {
    if (targets == nullptr || index >= GetContentCount() || count == 0) FAIL_RETURN(WAG_E_ARGUMENT);
    m_index = index;
    m_targets = targets;
    m_targetCount = count;
    m_progress = progress ? progress : NoProgress;
    m_progressUser = user;
    SWagChunkTable table;
    int code = ScanContent(index, &table);
    if (code != WAG_OK) return code;
    // All targets are checked before the decode starts, so a bad description leaves every pixel
    // buffer untouched. ConvertPixel depends on these checks and tests nothing itself.
    for (uint32_t i = 0; i < count; ++i) {
        SWagTargetDesc& t = targets[i];
        if (t.Size != sizeof(SWagTargetDesc)) FAIL_RETURN(WAG_E_RECORD_SIZE);
        if (progress == nullptr && t.Type != WAG_TARGET_MASKS) FAIL_RETURN(WAG_E_DESCRIPTION);
        const uint32_t masks[4] = {t.Red, t.Green, t.Blue, t.Alpha};
        // Byte positions must lie within the 4-byte pixel, otherwise ConvertPixel would write into
        // a neighbouring one. The 3-byte type below allows 0 to 2 and ignores Alpha.
        if (t.Type <= WAG_TARGET_RGB_BYTES_KEEP) {
            for (uint32_t m : masks)
                if (m > 3) FAIL_RETURN(WAG_E_DESCRIPTION);
        } else if (t.Type == WAG_TARGET_RGB_BYTES) {
            for (int k = 0; k < 3; ++k)
                if (masks[k] > 2) FAIL_RETURN(WAG_E_DESCRIPTION);
        } else if (t.Type == WAG_TARGET_16BIT || t.Type == WAG_TARGET_16BIT_NO_ALPHA || t.Type == WAG_TARGET_MASKS) {
            const uint32_t bytes = t.Type == WAG_TARGET_MASKS ? t.PixelSize : 2;
            if (bytes < 1 || bytes > 4) FAIL_RETURN(WAG_E_DESCRIPTION);
            // The shifts are worked out once per target here, so the pixel loop only has to apply
            // them.
            for (int k = 0; k < 4; ++k) GetChannelShifts(masks[k], bytes, &t.RightShift[k], &t.LeftShift[k]);
        } else if (t.Type >= 8 && t.Type <= WAG_TARGET_LAST) {
            FAIL_RETURN(WAG_E_NOT_IMPLEMENTED);
        } else if (t.Type > WAG_TARGET_LAST) {
            FAIL_RETURN(WAG_E_DESCRIPTION);
        }
    }
    if (table.ImageOrdinal < 0) return WAG_E_NO_DATA;
    // The scan left the file behind the last chunk and nothing here seeks back; the decoder gets
    // to the coded data through RewindCodecData, which uses this range.
    SetCodedRange(table.Image);
    if (((table.ImageFormat & kSubHeaderCodingMask) >> kSubHeaderCodingShift) != kCodingPng)
        FAIL_RETURN(WAG_E_COLOR_SPACE);
    if ((code = m_png.SetCallbacks(ReadCodecData, RewindCodecData, 0, 0, this)) != WAG_OK) FAIL_RETURN(code);
    if ((code = m_png.DecodeToCallback(ConvertPixel, this)) != WAG_OK) FAIL_RETURN(code);
    return WAG_OK;
}

// Decodes one picture into the described buffers. The caller must have set the coded range for it,
// and cancel must not be null, as it is called without a test.
int CGaf004Loader::DecodeToBuffers(uint32_t format, SPixelBufferDesc* descs, uint32_t count, WagCancelFn cancel,
                                   void* user) {
    if (((format & kSubHeaderCodingMask) >> kSubHeaderCodingShift) != kCodingPng) FAIL_RETURN(WAG_E_COLOR_SPACE);
    int code = m_png.SetCallbacks(ReadCodecData, RewindCodecData, 0, 0, this);
    if (code != WAG_OK) return code;
    if (cancel(user) != 0) return ReportCancel(SRC_LOC);
    code = m_png.Decode(descs, count, cancel, user);
    if (code != WAG_OK) return ReportCode(SRC_LOC, code);
    return WAG_OK;
}

// Works in two passes over the same pixels: the image picture first, then the alpha picture into
// the alpha bits alone. The order matters, because the first pass may write alpha from the image,
// which the second then replaces. Only mask targets are accepted. A cancel or failure midway
// leaves the buffers partly written.
int CGaf004Loader::DecodeImageWithAlpha(uint32_t index, SWagTargetDesc* targets, uint32_t count, WagCancelFn cancel,
                                        void* user) {
    if (targets == nullptr || count == 0) FAIL_RETURN(WAG_E_ARGUMENT);
    std::vector<SPixelBufferDesc> descs;
    try {
        descs.resize(count);
    } catch (const std::bad_alloc&) {
        FAIL_RETURN(WAG_E_NO_MEMORY);
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (targets[i].Size != sizeof(SWagTargetDesc)) FAIL_RETURN(WAG_E_RECORD_SIZE);
        if (targets[i].Type != WAG_TARGET_MASKS) FAIL_RETURN(WAG_E_ARGUMENT);
    }
    m_index = index;
    m_targets = targets;
    m_targetCount = count;
    if (cancel == nullptr) cancel = NeverCancel;
    if (cancel(user) != 0) return ReportCancel(SRC_LOC);
    SWagChunkTable table;
    int code = ScanContent(index, &table);
    if (code != WAG_OK) return code;
    if (cancel(user) != 0) return ReportCancel(SRC_LOC);
    // Decoding needs the colour picture; a content without one is refused like the raw reads.
    if (table.ImageOrdinal < 0) return WAG_E_NO_DATA;
    const bool hasAlpha = table.AlphaOrdinal >= 0;

    // The alpha picture is written over the colour picture's area: it must be the same size.
    // Only targets that take it need the check: flag bit 0 skips the alpha picture.
    bool alphaPass = false;
    for (uint32_t i = 0; i < count; ++i)
        if (!(targets[i].Flags & WAG_TARGET_ALPHA_FROM_IMAGE) && targets[i].Alpha != 0) alphaPass = true;
    uint32_t colorFormat = 0, colorWidth = 0, colorHeight = 0;
    // The header is read even without an alpha pass, so a damaged image is refused before any
    // target is written.
    if ((code = ReadPictureHeader(table.Image, &colorFormat, &colorWidth, &colorHeight)) != WAG_OK) return code;
    if (hasAlpha && alphaPass) {
        uint32_t alphaFormat = 0, alphaWidth = 0, alphaHeight = 0;
        if ((code = ReadPictureHeader(table.Alpha, &alphaFormat, &alphaWidth, &alphaHeight)) != WAG_OK) return code;
        if (alphaWidth != colorWidth || alphaHeight != colorHeight) FAIL_RETURN(WAG_E_DAMAGED);
    }

    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const SWagTargetDesc& t = targets[i];
        // With an alpha picture present, a target that wants only alpha from it is left out here,
        // as the second pass fills it. Without one, every target takes part and gets whatever
        // alpha the image gives.
        if (!hasAlpha || (t.Flags & WAG_TARGET_ALPHA_FROM_IMAGE) || t.Red || t.Green || t.Blue)
            InitPixelBufferDesc(&descs[n++], t.Pixels, t.Pitch, PIXEL_KIND_DIRECT, t.PixelSize, t.Red, t.Green,
                                t.Blue, t.Alpha);
    }
    if (n > 0) {
        if (cancel(user) != 0) return ReportCancel(SRC_LOC);
        // Set again because reading the alpha header above has moved the range to the alpha
        // picture.
        SetCodedRange(table.Image);
        if ((code = DecodeToBuffers(table.ImageFormat, descs.data(), n, cancel, user)) != WAG_OK)
            return ReportCode(SRC_LOC, code);
    }
    if (!hasAlpha) return WAG_OK;

    if (cancel(user) != 0) return ReportCancel(SRC_LOC);
    n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const SWagTargetDesc& t = targets[i];
        if ((t.Flags & WAG_TARGET_ALPHA_FROM_IMAGE) || t.Alpha == 0) continue;
        // The list is reused from its start; n cannot exceed count in either pass. Zero colour
        // masks keep the colours of the first pass from being replaced.
        InitPixelBufferDesc(&descs[n], t.Pixels, t.Pitch, PIXEL_KIND_DIRECT, t.PixelSize, 0, 0, 0, t.Alpha);
        descs[n++].Select = 0;
    }
    if (n > 0) {
        SetCodedRange(table.Alpha);
        if ((code = DecodeToBuffers(table.AlphaFormat, descs.data(), n, cancel, user)) != WAG_OK)
            return ReportCode(SRC_LOC, code);
    }
    return WAG_OK;
}

// Copies a chunk's data unscrambled but still coded. For image and alpha it starts behind the
// 6-byte sub-header; the mosaic is returned with its whole body. A missing chunk gives
// WAG_E_NO_DATA without a report, and a buffer larger than the data is accepted.
int CGaf004Loader::ReadRaw(uint32_t index, int which, void* buffer, uint32_t size) {
    if (buffer == nullptr) FAIL_RETURN(WAG_E_ARGUMENT);
    if (!IsOpen()) FAIL_RETURN(WAG_E_NOT_OPEN);
    SWagChunkTable table;
    int code = ScanContent(index, &table);
    if (code != WAG_OK) return code;
    int64_t start = 0;
    uint32_t length = 0;
    if (which == RAW_MOSAIC) {
        if (table.MosaicOrdinal < 0) return WAG_E_NO_DATA;
        start = table.Mosaic.Position;
        length = table.Mosaic.Size;
    } else {
        const bool image = which == RAW_IMAGE;
        if ((image ? table.ImageOrdinal : table.AlphaOrdinal) < 0) return WAG_E_NO_DATA;
        const SWagChunkPlace& place = image ? table.Image : table.Alpha;
        start = static_cast<int64_t>(place.Position) + kPictureHeaderTotal;
        // Cannot wrap below zero: ScanContent refuses picture chunks shorter than 6 bytes.
        length = place.Size - kPictureHeaderTotal;
    }
    if (size < length) FAIL_RETURN(WAG_E_BUFFER_SMALL);
    if ((code = SeekTo(start)) != WAG_OK) return code;
    return ReadAndUnscramble(buffer, length, nullptr, nullptr);
}

int CGaf004Loader::ReadMosaicData(uint32_t index, void* buffer, uint32_t size) {
    return ReadRaw(index, RAW_MOSAIC, buffer, size);
}
int CGaf004Loader::ReadImageData(uint32_t index, void* buffer, uint32_t size) {
    return ReadRaw(index, RAW_IMAGE, buffer, size);
}
int CGaf004Loader::ReadAlphaData(uint32_t index, void* buffer, uint32_t size) {
    return ReadRaw(index, RAW_ALPHA, buffer, size);
}

// number counts the name chunks kept by the scan, so it is at most 2. A body of 12 bytes holds 10
// name bytes and the CRC.
int CGaf004Loader::ReadName(uint32_t index, uint32_t number, void* buffer, uint32_t size) {
    if (buffer == nullptr) FAIL_RETURN(WAG_E_ARGUMENT);
    if (!IsOpen()) FAIL_RETURN(WAG_E_NOT_OPEN);
    SWagChunkTable table;
    int code = ScanContent(index, &table);
    if (code != WAG_OK) return code;
    if (number >= table.NameCount) FAIL_RETURN(WAG_E_INDEX);
    const SWagChunkPlace& place = table.Names[number];
    if (place.Size < kCrcSize) FAIL_RETURN(WAG_E_DAMAGED);
    const uint32_t length = place.Size - kCrcSize;
    if (size < length + 1) FAIL_RETURN(WAG_E_BUFFER_SMALL);
    if ((code = SeekTo(place.Position)) != WAG_OK) return code;
    uint16_t crc = 0;
    // The CRC was made over the name as stored, so it is gathered before unscrambling, and the
    // stored value is then read without unscrambling to bring it to 0. On a mismatch the buffer
    // has already been written and must not be used.
    if ((code = ReadAndUnscramble(buffer, length, &crc, nullptr)) != WAG_OK) return code;
    uint8_t stored[2];
    if ((code = ReadExact(stored, 2, &crc)) != WAG_OK) return code;
    if (crc != 0) FAIL_RETURN(WAG_E_DAMAGED);
    return WAG_OK;
}

// Searches forward from the chunk whose header the file stands at; that chunk itself is never a
// match. On success the file stands at the found header, so another call goes on behind it.
// Standing at A in A, B, C with 2 chunks left, a search for C passes B and returns with 0 left.
int CGaf004Loader::FindChunk(const char (&tag)[4], uint32_t* chunksLeft, int64_t* found) {
    if (!IsOpen()) FAIL_RETURN(WAG_E_NOT_OPEN);
    if (chunksLeft == nullptr) FAIL_RETURN(WAG_E_DESCRIPTION);
    uint8_t current[4];
    uint32_t size = 0;
    int code = ReadChunkHeader(current, &size);
    if (code != WAG_OK) return code;
    for (;;) {
        if (*chunksLeft == 0) return WAG_E_CHUNK_NOT_FOUND;
        --*chunksLeft;
        // Widened to 64 bits so that a size of 0x80000000 remains a forward step and does not turn
        // negative.
        int64_t skip = size;
        if (FAILED(SetFilePosition64(m_file, &skip, FILE_CURRENT))) FAIL_RETURN(WAG_E_SEEK);
        int64_t header = 0;
        if (FAILED(GetFilePosition64(m_file, &header))) FAIL_RETURN(WAG_E_SEEK);
        if ((code = ReadChunkHeader(current, &size)) != WAG_OK) return code;
        if (SameTag(current, tag)) {
            if ((code = SeekTo(header)) != WAG_OK) return code;
            if (found) *found = header;
            return WAG_OK;
        }
    }
}

// --- read buffers ---

CGaf004ReadBuffer::~CGaf004ReadBuffer() { Clear(); }

void CGaf004ReadBuffer::Clear() {
    delete[] m_block;
    m_block = nullptr;
    m_size = 0;
    m_cursor = 0;
}

// Reads the whole range at once. The block becomes a member only when it is complete, so after a
// failed read the buffer is empty, never half filled. A bad handle is refused before Clear and
// leaves the earlier contents. The handle is not kept.
HRESULT CGaf004ReadBuffer::Load(HANDLE file, int64_t offset, uint32_t length) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE) return LogReportHr(E_INVALIDARG, SRC_LOC, 0, L"error");
    Clear();
    if (length == 0) return S_OK;
    uint8_t* block = new (std::nothrow) uint8_t[length];
    if (block == nullptr) return LogReportHr(E_OUTOFMEMORY, SRC_LOC, 0, L"error");
    HRESULT hr = SetFilePosition64(file, &offset, FILE_BEGIN);
    if (FAILED(hr)) {
        delete[] block;
        return ReportHResult(SRC_LOC, hr);
    }
    DWORD read = 0;
    if (!ReadFile(file, block, length, &read, nullptr)) {
        delete[] block;
        return HResultFromLastError();
    }
    if (read != length) {
        delete[] block;
        return LogReportHr(E_FILE_END, SRC_LOC, 0, L"error");
    }
    m_block = block;
    m_size = length;
    m_cursor = 0;
    return S_OK;
}

HRESULT CGaf004ReadBuffer::Read(void* destination, uint32_t capacity, uint32_t* count) {
    if (destination == nullptr) return LogReportHr(E_INVALIDARG, SRC_LOC, 0, L"error");
    // The cursor never passes m_size, so this cannot wrap. At the end the call still succeeds and
    // reports 0 bytes; callers must look at the count, not the result, to notice it.
    const uint32_t left = m_size - m_cursor;
    const uint32_t n = capacity < left ? capacity : left;
    if (n) std::memcpy(destination, m_block + m_cursor, n);
    m_cursor += n;
    if (count) *count = n;
    return S_OK;
}

CGaf004ReadBufferAs::~CGaf004ReadBufferAs() { Clear(); }

void CGaf004ReadBufferAs::Clear() {
    // The thread writes into m_block, so it has to be stopped before the block is freed.
    Stop();
    delete[] m_block;
    m_block = nullptr;
    m_size = 0;
    m_cursor = 0;
    Lock();
    m_filled = 0;
    m_finished = false;
    Unlock();
    m_file = INVALID_HANDLE_VALUE;
    m_offset = 0;
}

// Returns once the thread is started, not when the data is there. The handle is borrowed and its
// position is moved by the thread, so the caller must keep it open and leave it alone until the
// thread has ended.
HRESULT CGaf004ReadBufferAs::Start(HANDLE file, int64_t offset, uint32_t length) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE) return LogReportHr(E_INVALIDARG, SRC_LOC, 0, L"error");
    Clear();
    if (length == 0) return S_OK;
    m_block = new (std::nothrow) uint8_t[length];
    if (m_block == nullptr) return LogReportHr(E_OUTOFMEMORY, SRC_LOC, 0, L"error");
    HRESULT hr = SetFilePosition64(file, &offset, FILE_BEGIN);
    if (SUCCEEDED(hr)) {
        // The thread's Run reads these members without the lock, so they must be complete before
        // it is started.
        m_size = length;
        m_file = file;
        m_offset = offset;
        hr = CUlThread::Start();
    }
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        delete[] m_block;
        m_block = nullptr;
        m_size = 0;
        m_file = INVALID_HANDLE_VALUE;
        return hr;
    }
    return S_OK;
}

// Fills the block in pieces so that a stop request is noticed between them and a consumer can use
// the first bytes early. A length of 150000 is read as 65536, 65536 and 18928. A stop ends it with
// S_OK; only a read failure or a short file gives an error.
HRESULT CGaf004ReadBufferAs::Run() {
    Lock();
    m_filled = 0;
    Unlock();
    HRESULT result = S_OK;
    uint32_t filled = 0;
    while (filled < m_size) {
        if (IsStopRequested()) {
            LogReport(SRC_LOC, REPORT_NO_LOG, L"cancel");
            break;
        }
        const uint32_t want = m_size - filled < 65536u ? m_size - filled : 65536u;
        DWORD read = 0;
        if (!ReadFile(m_file, m_block + filled, want, &read, nullptr)) {
            result = HResultFromLastError();
            break;
        }
        if (read != want) {
            result = LogReportHr(E_FILE_END, SRC_LOC, 0, L"error");
            break;
        }
        filled += want;
        // The new fill level is published only after its bytes are in the block, so a reader that
        // sees it may copy up to there while the next piece is being read.
        Lock();
        m_filled = filled;
        Unlock();
    }
    // A consumer must not wait for bytes that will never come.
    Lock();
    m_finished = true;
    Unlock();
    return result;
}

// Waits until the wanted bytes have arrived, then copies them. The cursor is not locked, so only
// one consumer may read. An empty buffer returns at once with 0 bytes.
HRESULT CGaf004ReadBufferAs::Read(void* destination, uint32_t capacity, uint32_t* count) {
    if (destination == nullptr) return LogReportHr(E_INVALIDARG, SRC_LOC, 0, L"error");
    const uint32_t left = m_size - m_cursor;
    uint32_t n = capacity < left ? capacity : left;
    for (;;) {
        // Both values are taken under one lock, so finished always belongs to the fill level seen
        // with it and no last piece is overlooked.
        Lock();
        const uint32_t filled = m_filled;
        const bool finished = m_finished;
        Unlock();
        if (filled >= m_cursor + n) break;
        if (finished) {
            // The thread ended early: hand out what it read.
            n = filled > m_cursor ? filled - m_cursor : 0;
            break;
        }
        // Gives up the rest of the time slice and asks again at once, so a long wait keeps a
        // processor busy.
        Sleep(0);
    }
    // The copy needs no lock: the thread writes only behind the published level and does not touch
    // these bytes again. After an early end, with cursor 100, 50 bytes wanted and 120 filled, 20
    // are copied and the next call gives 0.
    if (n) std::memcpy(destination, m_block + m_cursor, n);
    m_cursor += n;
    if (count) *count = n;
    return S_OK;
}
