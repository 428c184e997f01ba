// 1PK pack writer and picture encoders.
#include "common/OnePackWriter.h"

#include <algorithm>
#include <cstring>

#include "Common/Utilitys/1pkFormat.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/user/wag/JpegWriter.h"
#include "Lib/user/wag/PngLoader.h"
#include "Lib/user/wag/PngWriter.h"

namespace {

// The encoder's output callback: user is the byte vector given to SetCallbacks, and each block is
// appended at its end, so the vector must start out empty.
int SinkWrite(const void* data, uint32_t length, uint32_t, void* user) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(user);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes->insert(bytes->end(), p, p + length);
    return 0;
}

// Nothing is buffered between SinkWrite and the vector, so a flush has no work and reports
// success.
int SinkFlush(void*) { return 0; }

// Hands the encoder the pixel it asks for: R, G, B and A, or R, G, B.
void PixelOf(SWagPixelRequest* request, void* user) {
    const SArgbPicture* picture = static_cast<const SArgbPicture*>(user);
    // X and Y count from the requested rectangle's Left and Top, so the sums are picture
    // coordinates.
    const uint32_t x = request->Left + request->X, y = request->Top + request->Y;
    const uint32_t argb = picture->Pixels[static_cast<size_t>(y) * picture->Width + x];
    // Pixel 0x80102030 becomes the bytes 10 20 30 80. Alpha is stored whichever colour type was
    // asked for.
    request->Bytes[0] = static_cast<uint8_t>(argb >> 16);
    request->Bytes[1] = static_cast<uint8_t>(argb >> 8);
    request->Bytes[2] = static_cast<uint8_t>(argb);
    request->Bytes[3] = static_cast<uint8_t>(argb >> 24);
}

// A read cursor over bytes it does not own. Position never passes the vector's size, which keeps
// the subtraction in SourceRead from wrapping.
struct SSource {
    const std::vector<uint8_t>* Bytes;
    size_t Position;
};

int SourceRead(void* buffer, uint32_t* count, uint32_t, void* user) {
    SSource* source = static_cast<SSource*>(user);
    // A read is served whole or not at all: with 10 bytes and Position 8, a request for 4 finds 2
    // left, returns WAG_E_READ and leaves Position at 8.
    if (source->Bytes->size() - source->Position < *count) return WAG_E_READ;
    memcpy(buffer, source->Bytes->data() + source->Position, *count);
    source->Position += *count;
    return 0;
}

int SourceRewind(void* user) {
    static_cast<SSource*>(user)->Position = 0;
    return 0;
}

// The reverse of PixelOf. It writes by index without a bounds test, so Pixels must already have
// its full size when decoding starts.
void PixelInto(const SWagPixel* pixel, void* user) {
    SArgbPicture* picture = static_cast<SArgbPicture*>(user);
    picture->Pixels[static_cast<size_t>(pixel->Y) * picture->Width + pixel->X] =
        static_cast<uint32_t>(pixel->A) << 24 | static_cast<uint32_t>(pixel->R) << 16 |
        static_cast<uint32_t>(pixel->G) << 8 | pixel->B;
}

using ByteOrder::AppendU16;
using ByteOrder::AppendU32;

// Appends the CRC-16 of out[from..] high byte first.
void AppendCrcFrom(std::vector<uint8_t>& out, size_t from) {
    // Each block's check starts from 0 and so stands alone. The caller notes from before writing
    // the block's first byte, which puts its tag or length under the check too.
    uint16_t crc = 0;
    UpdateCrc16(out.data() + from, static_cast<uint32_t>(out.size() - from), &crc);
    ByteOrder::AppendCrc(out, crc);
}

// Returns false every time, so a caller can store its reason and leave in one statement; error may
// be null.
bool Fail(std::wstring* error, const wchar_t* text) {
    if (error) *error = text;
    return false;
}

}  // namespace

bool EncodePng(const SArgbPicture& picture, std::vector<uint8_t>& bytes, uint32_t colorType) {
    bytes.clear();
    CPngWriter writer;
    SWagRect rect = {0, 0, static_cast<int32_t>(picture.Width), static_cast<int32_t>(picture.Height)};
    if (writer.SetCallbacks(SinkWrite, SinkFlush, 0, 0, &bytes) != 0) return false;
    // The cast only fits the picture through the callback's void pointer; PixelOf turns it back to
    // const and just reads.
    return writer.Write(&rect, PixelOf, const_cast<SArgbPicture*>(&picture), colorType) == 0;
}

bool EncodeJpeg(const SArgbPicture& picture, std::vector<uint8_t>& bytes, int quality) {
    bytes.clear();
    CJpegWriter writer;
    SWagRect rect = {0, 0, static_cast<int32_t>(picture.Width), static_cast<int32_t>(picture.Height)};
    // Unlike the PNG writer, this one takes the user pointer third, straight after the two sink
    // functions.
    if (writer.SetCallbacks(SinkWrite, SinkFlush, &bytes, 0, 0, 0) != 0) return false;
    return writer.Write(&rect, PixelOf, const_cast<SArgbPicture*>(&picture), JPEG_WRITE_RGB, quality) == 0;
}

bool DecodePng(const std::vector<uint8_t>& bytes, SArgbPicture& picture) {
    CPngLoader loader;
    SSource source = {&bytes, 0};
    // The order matters: the header can be read only once the callbacks are set, and the picture's
    // size is known only after the header.
    if (loader.SetCallbacks(SourceRead, SourceRewind, 0, 0, &source) != 0 || loader.ReadHeader() != 0) return false;
    picture.Width = loader.GetWidth();
    picture.Height = loader.GetHeight();
    // The buffer is sized before PixelInto runs; a pixel the decoder does not deliver stays 0.
    picture.Pixels.assign(static_cast<size_t>(picture.Width) * picture.Height, 0);
    return loader.DecodeToCallback(PixelInto, &picture) == 0;
}

// Positions are worked out in advance and compared with the real size after each block, so a
// layout that disagrees with the format header ends in an error. After a false return bytes may
// hold part of a pack.
bool Build1PKPack(const S1PKPackSource& source, std::vector<uint8_t>& bytes, std::wstring* error) {
    bytes.clear();
    const uint32_t levels = source.Type == OnePack::kTypeSingleLevel ? 1 : static_cast<uint32_t>(source.LevelPngs.size());
    if (source.Type != OnePack::kTypeSingleLevel && source.Type != OnePack::kTypeLevels)
        return Fail(error, L"pack type must be 0 or 1");
    // For a single-level pack levels is 1 whatever the list holds, so an empty list needs its own
    // test.
    if (source.LevelPngs.empty() || levels > OnePack::kMaxLevels) return Fail(error, L"1 to 4 levels");
    if (source.NameCapacity > OnePack::kMaxNameCapacity) return Fail(error, L"name capacity above 260");
    if (source.Names.size() > source.Count) return Fail(error, L"more names than contents");

    // Header.
    AppendU32(bytes, OnePack::kMarker);
    AppendU32(bytes, OnePack::kMagic);
    AppendU32(bytes, source.Type);
    AppendU32(bytes, source.Width);
    AppendU32(bytes, source.Height);
    AppendU16(bytes, source.Count);
    if (source.Type != OnePack::kTypeSingleLevel) AppendU16(bytes, static_cast<uint16_t>(levels));
    AppendU16(bytes, source.NameCapacity);
    AppendCrcFrom(bytes, 0);

    // Level block: the offsets follow from the sizes of everything before each PNG.
    const uint64_t namesAt = OnePack::NameBlockOffset(source.Type, levels);
    // The 4 bytes are the name tag; the first PNG starts right after the last name entry.
    const uint64_t dataAt = namesAt + 4 + source.Count * OnePack::NameEntrySize(source.NameCapacity);
    if (source.Type == OnePack::kTypeLevels) {
        const size_t from = bytes.size();
        AppendU32(bytes, OnePack::kLevelTag);
        // With dataAt 1000 and PNGs of 300 and 200 bytes the offsets are 1000 and 1300. The sum is
        // 64 bits wide so that a start beyond 32 bits is caught instead of wrapping.
        uint64_t at = dataAt;
        for (uint32_t k = 0; k < levels; ++k) {
            if (at > 0xFFFFFFFFull) return Fail(error, L"pack larger than 4 GB");
            AppendU32(bytes, static_cast<uint32_t>(at));
            at += source.LevelPngs[k].size();
        }
        AppendCrcFrom(bytes, from);
    }
    if (bytes.size() != namesAt) return Fail(error, L"header layout mismatch");

    // Names.
    AppendU32(bytes, OnePack::kNameTag);
    for (uint32_t i = 0; i < source.Count; ++i) {
        const std::wstring name = i < source.Names.size() ? source.Names[i] : std::wstring();
        // This test must come before the padding below, whose unsigned subtraction would wrap for
        // a longer name.
        if (name.size() > source.NameCapacity) return Fail(error, L"name longer than the capacity");
        const size_t from = bytes.size();
        AppendU16(bytes, static_cast<uint16_t>(2 * name.size()));
        std::vector<uint8_t> text;
        for (wchar_t c : name) AppendU16(text, static_cast<uint16_t>(c));
        OnePack::ScrambleName(text.data(), static_cast<uint32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        // The check covers the length and the scrambled text but not the padding. With capacity 8,
        // "ab" takes 2 + 4 + 2 + 12 = 20 bytes, the same as any other name.
        AppendCrcFrom(bytes, from);
        bytes.insert(bytes.end(), 2 * (source.NameCapacity - name.size()), 0);
    }
    if (bytes.size() != dataAt) return Fail(error, L"name block layout mismatch");
    // A single-level pack stores no offset for its PNG, so the position has to match what the
    // format computes from capacity and count.
    if (source.Type == OnePack::kTypeSingleLevel &&
        dataAt != OnePack::SingleLevelDataOffset(source.NameCapacity, source.Count))
        return Fail(error, L"data offset mismatch");

    for (uint32_t k = 0; k < levels; ++k)
        bytes.insert(bytes.end(), source.LevelPngs[k].begin(), source.LevelPngs[k].end());
    return true;
}

SArgbPicture Make1PKLevelStrip(const std::vector<SArgbPicture>& contents, uint32_t width, uint32_t height,
                               uint32_t level) {
    const uint32_t w = OnePack::LevelSize(width, level), h = OnePack::LevelSize(height, level);
    SArgbPicture strip;
    strip.Width = w;
    strip.Height = h * static_cast<uint32_t>(contents.size());
    strip.Pixels.assign(static_cast<size_t>(strip.Width) * strip.Height, 0);
    for (size_t i = 0; i < contents.size(); ++i) {
        const SArgbPicture& content = contents[i];
        for (uint32_t y = 0; y < h; ++y) {
            // Level 1 takes every second row and level 2 every third. The clamp holds the last
            // row: in a content 5 rows high, row 3 of level 1 would ask for row 6 and gets row 4.
            // A content of height 0 would wrap here, so callers must exclude it.
            const uint32_t sy = std::min(content.Height - 1, y * (level + 1));
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t sx = std::min(content.Width - 1, x * (level + 1));
                strip.Pixels[(i * h + y) * static_cast<size_t>(w) + x] =
                    content.Pixels[static_cast<size_t>(sy) * content.Width + sx];
            }
        }
    }
    return strip;
}

bool Build1PKFromPictures(const std::vector<SArgbPicture>& contents, const std::vector<std::wstring>& names,
                          uint16_t nameCapacity, uint32_t levels, std::vector<uint8_t>& bytes, std::wstring* error) {
    // contents[0] is read below, and Count has 16 bits.
    if (contents.empty() || contents.size() > 0xFFFF) return Fail(error, L"1 to 65535 contents");
    S1PKPackSource source;
    // With levels 0 no PNG is made, and Build1PKPack then refuses the empty list.
    source.Type = levels > 1 ? OnePack::kTypeLevels : OnePack::kTypeSingleLevel;
    source.Width = contents[0].Width;
    source.Height = contents[0].Height;
    source.Count = static_cast<uint16_t>(contents.size());
    source.NameCapacity = nameCapacity;
    source.Names = names;
    // Build1PKPack stores one size for all contents, and the strip's clamps need at least one row
    // and column.
    for (const SArgbPicture& content : contents)
        if (content.Width != source.Width || content.Height != source.Height || content.Width == 0 ||
            content.Height == 0)
            return Fail(error, L"contents differ in size");
    for (uint32_t k = 0; k < levels; ++k) {
        std::vector<uint8_t> png;
        if (!EncodePng(Make1PKLevelStrip(contents, source.Width, source.Height, k), png))
            return Fail(error, L"PNG encoding failed");
        source.LevelPngs.push_back(std::move(png));
    }
    return Build1PKPack(source, bytes, error);
}
