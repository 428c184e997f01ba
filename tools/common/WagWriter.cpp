/*
 * Builds picture containers in memory and writes them to disk. Each source picture is coded as PNG
 * through callbacks, wrapped with its optional trailer, mosaic, alpha and name chunks into one
 * content block, and the blocks are joined behind a header and an offset table. Body makers return
 * data that is still plain, and AppendWagChunk scrambles it when it is framed, so a maker that
 * needs a CRC readable as stored must undo the scramble for those bytes in advance. Build needs
 * every content finished before it writes the table, because each offset depends on the sizes
 * before it.
 */
#include "common/WagWriter.h"

#include <cstring>

#include "Lib/app/CRC.h"
#include "Lib/user/wag/PngLoader.h"
#include "Lib/user/wag/PngWriter.h"
#include "Lib/user/wag/WagCodec.h"
#include "Lib/user/wag/WagFormat.h"

using namespace WagFormat;

namespace {

// Passed as the user pointer through the PNG writer to SupplyPixel. It borrows the picture, so the
// picture must outlive the Write call.
struct SPixelSource {
    const SWagRgbaPicture* Picture;
    uint32_t ColorType;
};

// Answers the writer's request for one pixel. The position in the request is relative to Left and
// Top, so both are added before indexing the row-major RGBA buffer. With Width 10, Left 2, Top 1,
// X 3 and Y 0 the pixel index is 15 and the byte offset 60.
void SupplyPixel(SWagPixelRequest* request, void* user) {
    const SPixelSource* source = static_cast<const SPixelSource*>(user);
    const uint8_t* p = source->Picture->Pixels.data() +
                       (static_cast<size_t>(request->Top + request->Y) * source->Picture->Width + request->Left +
                        request->X) * 4;
    switch (source->ColorType) {
    // Grey takes the first byte as it is, with no luminance computed from R, G and B, so callers
    // must put the grey value there first.
    case 0: request->Bytes[0] = p[0]; break;
    case 2: std::memcpy(request->Bytes, p, 3); break;
    case 4: request->Bytes[0] = p[0]; request->Bytes[1] = p[3]; break;
    default: std::memcpy(request->Bytes, p, 4); break;
    }
}

// Output callback that collects the PNG in a vector; the parts must arrive in file order, since
// each is added at the end.
int AppendBytes(const void* bytes, uint32_t length, uint32_t, void* user) {
    std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(user);
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    out->insert(out->end(), p, p + length);
    return 0;
}

int NoFlush(void*) { return 0; }

// The zero test keeps empty bodies and names away from ScrambleBytes, where the vector may have no
// storage to point to.
void Scramble(std::vector<uint8_t>& bytes, size_t from, size_t count) {
    if (count) ScrambleBytes(bytes.data() + from, static_cast<uint32_t>(count));
}

// Appends an 8-byte header (scrambled) and the CRC-16 over it as stored.
void AppendHeader(std::vector<uint8_t>& out, const char (&tag)[4], uint32_t value) {
    uint8_t header[kChunkHeaderTotal];
    std::memcpy(header, tag, 4);
    PutU32(header + 4, value);
    ScrambleBytes(header, kChunkHeaderSize);
    // The CRC is taken after scrambling and is itself stored plain, so a reader can check the
    // header before it unscrambles it.
    uint16_t crc = 0;
    UpdateCrc16(header, kChunkHeaderSize, &crc);
    PutCrc(header + 8, crc);
    out.insert(out.end(), header, header + kChunkHeaderTotal);
}

struct SPngRead {
    const std::vector<uint8_t>* Bytes;
    size_t Cursor;
};

// Reads all of the requested bytes or none: a request past the end fails and leaves the cursor
// where it was.
int ReadMemory(void* buffer, uint32_t* count, uint32_t, void* user) {
    SPngRead* r = static_cast<SPngRead*>(user);
    if (r->Cursor + *count > r->Bytes->size()) return WAG_E_READ;
    std::memcpy(buffer, r->Bytes->data() + r->Cursor, *count);
    r->Cursor += *count;
    return 0;
}

int RewindMemory(void* user) {
    static_cast<SPngRead*>(user)->Cursor = 0;
    return 0;
}

}  // namespace

// Replaces the contents of png. Empty pictures and pixel buffers shorter than Width x Height x 4
// are refused here, because SupplyPixel indexes without a bounds check.
bool EncodeWagPng(const SWagRgbaPicture& picture, uint32_t colorType, std::vector<uint8_t>& png) {
    png.clear();
    if (picture.Width == 0 || picture.Height == 0 ||
        picture.Pixels.size() < static_cast<size_t>(picture.Width) * picture.Height * 4)
        return false;
    CPngWriter writer;
    if (writer.SetCallbacks(AppendBytes, NoFlush, 0, 0, &png) != WAG_OK) return false;
    SPixelSource source = {&picture, colorType};
    const SWagRect rect = {0, 0, static_cast<int32_t>(picture.Width), static_cast<int32_t>(picture.Height)};
    return writer.Write(&rect, SupplyPixel, &source, colorType) == WAG_OK;
}

bool DecodePngFile(const std::wstring& path, SWagRgbaPicture& picture) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    std::vector<uint8_t> bytes;
    // Empty files and files of 1 GiB or more are refused, which also keeps the size within the
    // DWORD that ReadFile takes.
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < 0x40000000;
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size();
    }
    CloseHandle(file);
    if (!ok) return false;
    SPngRead reader = {&bytes, 0};
    CPngLoader loader;
    if (loader.SetCallbacks(ReadMemory, RewindMemory, 0, 0, &reader) != WAG_OK || loader.ReadHeader() != WAG_OK)
        return false;
    picture.Width = loader.GetWidth();
    picture.Height = loader.GetHeight();
    // The buffer is sized from the header, so ReadHeader has to succeed first. After a later
    // decoding failure the picture keeps its new size and whatever pixels were filled in.
    picture.Pixels.assign(static_cast<size_t>(picture.Width) * picture.Height * 4, 0);
    SPixelBufferDesc desc;
    // On a little-endian machine these masks put R in byte 0 and A in byte 3, the order
    // SWagRgbaPicture uses.
    InitPixelBufferDesc(&desc, picture.Pixels.data(), static_cast<int32_t>(picture.Width * 4), PIXEL_KIND_DIRECT, 4,
                        0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u);
    return loader.Decode(&desc, 1, nullptr, nullptr) == WAG_OK;
}

bool EncodeMosaicBlock(const CMosaicArea& mosaic, std::vector<uint8_t>& block) {
    // The MOZ0 writer writes to a file; a temporary file that deletes itself holds the block.
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    // With 0 as its number GetTempFileNameW creates the file to reserve the name, so the open
    // below must accept an existing file.
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"moz", 0, path)) return false;
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = mosaic.Write(file) == MOSAIC_OK;
    LARGE_INTEGER size = {}, zero = {};
    // Writing leaves the file pointer behind the data; without the move back to the start the read
    // would return nothing.
    ok = ok && GetFileSizeEx(file, &size) && SetFilePointerEx(file, zero, nullptr, FILE_BEGIN);
    if (ok) {
        block.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        ok = ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &read, nullptr) && read == block.size();
    }
    // Closing the handle also deletes the file, so the block must have been read by now.
    CloseHandle(file);
    return ok;
}

// The header records the body's size without the header itself. The body is scrambled in place,
// starting at its own first byte, so what is already in out stays unchanged.
void AppendWagChunk(std::vector<uint8_t>& out, const char (&tag)[4], const std::vector<uint8_t>& body) {
    AppendHeader(out, tag, static_cast<uint32_t>(body.size()));
    const size_t at = out.size();
    out.insert(out.end(), body.begin(), body.end());
    Scramble(out, at, body.size());
}

// Sub-header (scrambled here, as stored), its CRC, then the coded data still plain: AppendWagChunk
// scrambles the whole body, so the sub-header is kept plain here and its CRC computed over its
// scrambled form.
std::vector<uint8_t> MakeWagPictureBody(uint32_t subHeader, const std::vector<uint8_t>& coded) {
    std::vector<uint8_t> body(kPictureHeaderTotal);
    PutU32(body.data(), subHeader);
    uint8_t stored[kSubHeaderSize];
    std::memcpy(stored, body.data(), kSubHeaderSize);
    ScrambleBytes(stored, kSubHeaderSize);
    uint16_t crc = 0;
    UpdateCrc16(stored, kSubHeaderSize, &crc);
    // The CRC bytes are stored as they are: unscramble them here so AppendWagChunk's scramble
    // gives them back.
    PutCrc(body.data() + kSubHeaderSize, crc);
    // The two bytes are unscrambled on their own but scrambled later inside the body, so the
    // transform must treat a byte alike in both places.
    UnscrambleBytes(body.data() + kSubHeaderSize, kCrcSize, 0, 0);
    body.insert(body.end(), coded.begin(), coded.end());
    return body;
}

// Here the CRC covers the plain bytes and is later scrambled along with them, unlike the picture
// and name CRCs. Negative coordinates are stored in two's complement: -1 becomes 0xFFFFFFFF.
std::vector<uint8_t> MakeWagCenterTrailer(int32_t x, int32_t y) {
    std::vector<uint8_t> trailer(kCenterTrailerSize);
    std::memcpy(trailer.data(), kTagCenter, 4);
    PutU32(trailer.data() + 4, static_cast<uint32_t>(x));
    PutU32(trailer.data() + 8, static_cast<uint32_t>(y));
    uint16_t crc = 0;
    UpdateCrc16(trailer.data(), kCenterTrailerCrcRun, &crc);
    PutCrc(trailer.data() + 12, crc);
    return trailer;  // plain; scrambled with the rest of the body
}

// The body is the name without a terminator, followed by a CRC over the scrambled name. A copy is
// scrambled for that sum, since the returned name must still be plain for AppendWagChunk.
std::vector<uint8_t> MakeWagNameBody(const std::string& name) {
    std::vector<uint8_t> body(name.begin(), name.end());
    std::vector<uint8_t> stored = body;
    Scramble(stored, 0, stored.size());
    uint16_t crc = 0;
    UpdateCrc16(stored.data(), static_cast<uint32_t>(stored.size()), &crc);
    uint8_t tail[2];
    PutCrc(tail, crc);
    UnscrambleBytes(tail, 2, 0, 0);
    body.insert(body.end(), tail, tail + 2);
    return body;
}

// All contents are coded before bytes is touched, so a coding failure leaves the caller's buffer
// as it was.
bool CWagWriter::Build(std::vector<uint8_t>& bytes, std::wstring* error) const {
    auto fail = [error](const wchar_t* text) {
        if (error) *error = text;
        return false;
    };
    if (m_owner.size() > kOwnerNameMax) return fail(L"owner name too long");
    const uint32_t count = static_cast<uint32_t>(m_contents.size());
    std::vector<std::vector<uint8_t>> contents;
    for (const SWagSourceContent& source : m_contents) {
        std::vector<std::vector<uint8_t>> chunks;
        std::vector<uint8_t> png, chunk;
        if (!EncodeWagPng(source.Image, source.ImageAlpha ? 6 : 2, png)) return fail(L"cannot code a picture");
        if (source.HasCenter) {
            // The trailer goes behind the PNG data inside the same image chunk, so it counts in
            // that chunk's size and not as a chunk of its own.
            const std::vector<uint8_t> trailer = MakeWagCenterTrailer(source.CenterX, source.CenterY);
            png.insert(png.end(), trailer.begin(), trailer.end());
        }
        AppendWagChunk(chunk, kTagImage, MakeWagPictureBody(0, png));
        std::vector<uint8_t> image = chunk;
        std::vector<uint8_t> mosaic;
        if (source.HasMosaic) {
            std::vector<uint8_t> block;
            if (!EncodeMosaicBlock(source.Mosaic, block)) return fail(L"cannot write mosaic areas");
            AppendWagChunk(mosaic, kTagMosaic, block);
        }
        if (source.MosaicFirst && !mosaic.empty()) chunks.push_back(mosaic);
        chunks.push_back(image);
        if (source.HasAlphaPicture) {
            const SWagRgbaPicture& alpha = source.AlphaPicture.Width ? source.AlphaPicture : source.Image;
            SWagRgbaPicture grey = alpha;
            // Grey coding reads only byte 0, so alpha taken from the colour picture is moved
            // there: pixel 10, 20, 30, 128 is written as grey 128. A separate alpha picture
            // already has its values in byte 0.
            if (!source.AlphaPicture.Width)
                for (size_t i = 0; i + 3 < grey.Pixels.size(); i += 4) grey.Pixels[i] = grey.Pixels[i + 3];
            if (!EncodeWagPng(grey, 0, png)) return fail(L"cannot code an alpha picture");
            chunk.clear();
            AppendWagChunk(chunk, kTagAlpha, MakeWagPictureBody(0, png));
            chunks.push_back(chunk);
        }
        if (!source.MosaicFirst && !mosaic.empty()) chunks.push_back(mosaic);
        for (const std::string& name : source.Names) {
            if (name.size() > kNameMaxBytes) return fail(L"name too long");
            chunk.clear();
            AppendWagChunk(chunk, kTagName, MakeWagNameBody(name));
            chunks.push_back(chunk);
        }
        std::vector<uint8_t> content;
        // For this tag the header value is the number of chunks, not a byte length: an image, an
        // alpha picture and two names give 4.
        AppendHeader(content, kTagData, static_cast<uint32_t>(chunks.size()));
        for (const auto& c : chunks) content.insert(content.end(), c.begin(), c.end());
        contents.push_back(std::move(content));
    }

    bytes.assign(kOffsetTablePosition, 0);
    std::memcpy(bytes.data(), kMagic, 4);
    PutU16(bytes.data() + 4, kVersion);
    PutU32(bytes.data() + 6, count);
    // The length check above leaves room for the name and its terminator; the rest of the field
    // keeps the zeros from assign.
    std::memcpy(bytes.data() + 10, m_owner.c_str(), m_owner.size() + 1);
    // The first content starts after the table and its CRC. With two contents, the first of 100
    // bytes, the offsets are kOffsetTablePosition + 10 and kOffsetTablePosition + 110.
    uint64_t offset = kOffsetTablePosition + 4ull * count + kCrcSize;
    for (const auto& content : contents) {
        if (offset > 0xFFFFFFFFull) return fail(L"container too large");
        uint8_t raw[4];
        PutU32(raw, static_cast<uint32_t>(offset));
        ScrambleBytes(raw, 4);
        bytes.insert(bytes.end(), raw, raw + 4);
        offset += content.size();
    }
    uint16_t crc = 0;
    // The sum covers the plain header and the scrambled offsets, so it must wait until the table
    // is complete.
    UpdateCrc16(bytes.data(), static_cast<uint32_t>(bytes.size()), &crc);
    uint8_t tail[2];
    PutCrc(tail, crc);
    bytes.insert(bytes.end(), tail, tail + 2);
    for (const auto& content : contents) bytes.insert(bytes.end(), content.begin(), content.end());
    return true;
}

bool CWagWriter::Write(const std::wstring& path, std::wstring* error) const {
    std::vector<uint8_t> bytes;
    // Building comes first, so a failure there leaves an existing file at the path untouched.
    if (!Build(bytes, error)) return false;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (error) *error = L"cannot create the file";
        return false;
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(file);
    if (!ok && error) *error = L"cannot write the file";
    return ok;
}
