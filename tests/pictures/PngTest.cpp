// PNG decoder and encoder through the program's callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <zlib.h>

#include "Lib/user/wag/PngLoader.h"
#include "Lib/user/wag/PngWriter.h"
#include "PictureFixtures.h"

namespace {

// Builds PNG files in memory from a known pixel pattern, decodes them through the loader's
// callbacks and compares each result with values worked out separately from the same pattern. A
// picture goes from MakePng into an SLoader, whose stream feeds the decoder, and comes out either
// in a caller's pixel buffer or pixel by pixel through CollectPixel. The later tests damage the
// bytes, declare huge sizes, cancel partway or cut one picture into strips, and check both the
// error code and what was left in the buffers. The writer tests go the other way: SupplyPixel
// feeds the encoder, and the loader reads its output back.
struct SPngCase {
    const char* Name;
    SPngShape Shape;
};

// Red differs in all 16 entries, so a wrong index shows up as a wrong colour. Entry 15 is 240,
// 120, 75, so no channel leaves the byte range.
std::vector<SRgba> Palette16() {
    std::vector<SRgba> p;
    for (int i = 0; i < 16; ++i)
        p.push_back(SRgba{static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 9), static_cast<uint8_t>(i * 5), 255});
    return p;
}

// The source picture of a case and the RGBA the decoder must deliver for it.
void SourceAndExpected(const SPngShape& shape, std::vector<SRgba>* source, std::vector<SRgba>* expected) {
    *source = MakePattern(shape.Width, shape.Height);
    const std::vector<SRgba> palette = Palette16();
    // The highest sample value below 8 bits: 1, 3 or 15 for depths 1, 2 and 4. It is 0 for 8 and
    // 16 bits, where the expected value is the 8-bit sample itself.
    const uint32_t levels = shape.BitDepth < 8 ? (1u << shape.BitDepth) - 1 : 0;
    expected->clear();
    for (size_t i = 0; i < source->size(); ++i) {
        // A reference, because the palette case below changes the source picture as well as the
        // expected one.
        SRgba& s = (*source)[i];
        SRgba e = s;
        switch (shape.ColorType) {
        case 0:
            // Keeps the top bits of the sample and stretches them to 0..255. At depth 2 a red of
            // 100 becomes 100 >> 6 = 1, then 1 * 255 / 3 = 85.
            if (levels) e.R = static_cast<uint8_t>((s.R >> (8 - shape.BitDepth)) * 255 / levels);
            e = SRgba{e.R, e.R, e.R, 255};
            break;
        case 4: e = SRgba{s.R, s.R, s.R, s.A}; break;
        case 2: e.A = 255; break;
        case 3: {
            // For palette pictures the source's red channel carries the index instead of a colour.
            // Depth 1 can only name entries 0 and 1; depths 4 and 8 run through all 16.
            s.R = static_cast<uint8_t>(i % (shape.BitDepth == 1 ? 2 : 16));
            e = palette[s.R];
            break;
        }
        default: break;
        }
        expected->push_back(e);
    }
}

// The shape holds width, height, colour type, bit depth and whether it is interlaced. A width of
// 13 makes rows below 8 bits end inside a byte: at 1 bit, 13 pixels take two bytes and leave three
// bits unused.
const SPngCase kPngCases[] = {
    {"grey 8", {13, 7, 0, 8, false}},         {"grey 1", {13, 7, 0, 1, false}},
    {"grey 2", {13, 7, 0, 2, false}},         {"grey 4", {13, 7, 0, 4, false}},
    {"grey 16", {13, 7, 0, 16, false}},       {"grey alpha 8", {13, 7, 4, 8, false}},
    {"grey alpha 16", {13, 7, 4, 16, false}}, {"rgb 8", {13, 7, 2, 8, false}},
    {"rgb 16", {13, 7, 2, 16, false}},        {"rgba 8", {13, 7, 6, 8, false}},
    {"rgba 16", {13, 7, 6, 16, false}},       {"palette 8", {13, 7, 3, 8, false}},
    {"palette 4", {13, 7, 3, 4, false}},      {"palette 1", {13, 7, 3, 1, false}},
};

// The callbacks receive the address of this object's own Stream, so the object must stay where it
// was built for as long as its loader is used.
struct SLoader {
    CPngLoader Loader;
    SMemStream Stream;
    explicit SLoader(std::vector<uint8_t> data) {
        Stream.Data = std::move(data);
        Loader.SetCallbacks(MemReadExact, MemRewind, 0, 0, &Stream);
    }
};

void CollectPixel(const SWagPixel* pixel, void* user) {
    auto* out = static_cast<std::vector<SRgba>*>(user);
    // Pixels must arrive row by row from the left, with none missing or repeated. In a picture 13
    // wide, the pixel at X 3, Y 2 has to find 2 * 13 + 3 = 29 already stored.
    EXPECT_EQ(out->size(), static_cast<size_t>(pixel->Y) * pixel->Width + pixel->X);
    out->push_back(SRgba{pixel->R, pixel->G, pixel->B, pixel->A});
}

}  // namespace

TEST(PngLoader, EveryKindOfPictureIntoEveryTargetFormat) {
    for (const SPngCase& c : kPngCases) {
        SCOPED_TRACE(c.Name);
        std::vector<SRgba> source, expected;
        SourceAndExpected(c.Shape, &source, &expected);
        auto palette = Palette16();
        // A 1-bit picture can address just two colours, so its palette is cut to two entries. The
        // 4-bit and 8-bit pictures keep all 16.
        if (c.Shape.ColorType == 3 && c.Shape.BitDepth < 4) palette.resize(1u << c.Shape.BitDepth);
        SLoader l(MakePng(c.Shape, source, palette));
        ASSERT_FALSE(l.Stream.Data.empty());
        ASSERT_EQ(l.Loader.ReadHeader(), 0);
        EXPECT_EQ(l.Loader.GetWidth(), c.Shape.Width);
        EXPECT_EQ(l.Loader.GetHeight(), c.Shape.Height);
        EXPECT_EQ(l.Loader.GetBitDepth(), static_cast<uint32_t>(c.Shape.BitDepth));
        EXPECT_EQ(l.Loader.GetColorType(), static_cast<uint32_t>(c.Shape.ColorType));
        // HasAlpha gives the masked bit itself, so it is 4 and not 1 for colour types 4 and 6.
        EXPECT_EQ(l.Loader.HasAlpha(), static_cast<uint32_t>(c.Shape.ColorType & 4));

        std::vector<SRgba> delivered;
        // This loader decodes the picture here and then once more for each target format below, so
        // every decode has to start over from the beginning of the stream.
        ASSERT_EQ(l.Loader.DecodeToCallback(CollectPixel, &delivered), 0);
        EXPECT_TRUE(delivered == expected);

        for (size_t f = 0; f < kTargetFormatCount; ++f) {
            const STargetFormat& fmt = kTargetFormats[f];
            SCOPED_TRACE(fmt.Name);
            // Five bytes more than the pixels need, so a decoder that steps by row width instead
            // of pitch puts its rows in the wrong place. At 3 bytes per pixel this is 13 * 3 + 5 =
            // 44.
            const int32_t pitch = static_cast<int32_t>(c.Shape.Width * fmt.Bytes + 5);
            std::vector<uint8_t> buffer(static_cast<size_t>(pitch) * c.Shape.Height, 0xA5);
            SPixelBufferDesc d;
            InitPixelBufferDesc(&d, buffer.data(), pitch, PIXEL_KIND_DIRECT, fmt.Bytes, fmt.Masks[0], fmt.Masks[1],
                                fmt.Masks[2], fmt.Masks[3]);
            ASSERT_EQ(l.Loader.Decode(&d, 1, nullptr, nullptr), 0);
            const uint32_t all = fmt.Masks[0] | fmt.Masks[1] | fmt.Masks[2] | fmt.Masks[3];
            // What an untouched pixel reads as. Bits outside all four masks must keep this value:
            // with masks covering the low 24 bits of a 4-byte pixel, the top byte has to stay
            // 0xA5.
            const uint32_t old = LoadTargetPixel(std::vector<uint8_t>(4, 0xA5).data(), fmt.Bytes);
            // Mismatches are counted and reported once per format, so one wrong conversion does
            // not print a failure for every pixel.
            int bad = 0;
            for (uint32_t y = 0; y < c.Shape.Height; ++y) {
                for (uint32_t x = 0; x < c.Shape.Width; ++x) {
                    const SRgba& e = expected[y * c.Shape.Width + x];
                    const uint32_t v = LoadTargetPixel(&buffer[y * pitch + x * fmt.Bytes], fmt.Bytes);
                    const uint8_t samples[4] = {e.R, e.G, e.B, e.A};
                    for (int k = 0; k < 4; ++k)
                        if (FieldOf(v, fmt.Masks[k]) != ExpectedField(fmt.Masks[k], samples[k])) ++bad;
                    if ((v & ~all) != (old & ~all)) ++bad;
                }
                EXPECT_EQ(buffer[y * pitch + pitch - 1], 0xA5);  // padding untouched
            }
            EXPECT_EQ(bad, 0);
        }
    }
}

TEST(PngLoader, InterlacedPicturesAreReadButNotDecoded) {
    const SPngShape shape = {9, 9, 2, 8, true};
    SLoader l(MakePng(shape, MakePattern(9, 9)));
    ASSERT_EQ(l.Loader.ReadHeader(), 0);
    EXPECT_EQ(l.Loader.GetInterlaceType(), 1u);
    std::vector<uint8_t> buffer(9 * 9 * 4);
    SPixelBufferDesc d;
    InitPixelBufferDesc(&d, buffer.data(), 36, PIXEL_KIND_DIRECT, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    EXPECT_EQ(l.Loader.Decode(&d, 1, nullptr, nullptr), WAG_E_UNSUPPORTED);
    std::vector<SRgba> delivered;
    EXPECT_EQ(l.Loader.DecodeToCallback(CollectPixel, &delivered), WAG_E_UNSUPPORTED);
    // The refusal has to come before the first pixel is handed over.
    EXPECT_TRUE(delivered.empty());
}

TEST(PngLoader, PaletteIndexesColourTableAndTwoChannelTargets) {
    const SPngShape shape = {5, 3, 3, 4, false};
    std::vector<SRgba> source, expected;
    SourceAndExpected(shape, &source, &expected);
    SLoader l(MakePng(shape, source, Palette16()));
    // Three rows of five indexes at a pitch of 8. The file packs two indexes into a byte, while
    // the target takes one byte for each.
    uint8_t indexes[3 * 8];
    uint8_t table[256 * 2] = {};
    SPixelBufferDesc d[2];
    InitPixelBufferDesc(&d[0], indexes, 8, PIXEL_KIND_PALETTE_INDEX, 1, 0, 0, 0, 0);
    InitPixelBufferDesc(&d[1], table, 2, PIXEL_KIND_COLOR_TABLE, 2, 0xF800, 0x07E0, 0x001F, 0);
    // One decode fills both targets: the indexes go to the first and the palette, converted to
    // 5-6-5, to the second.
    ASSERT_EQ(l.Loader.Decode(d, 2, nullptr, nullptr), 0);
    // The index steps over the three padding bytes of each row: i = 7 is row 1, column 2, which is
    // indexes[10].
    for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(indexes[(i / 5) * 8 + i % 5], source[i].R);
    const auto palette = Palette16();
    for (int i = 0; i < 16; ++i) {
        const uint32_t v = LoadTargetPixel(table + 2 * i, 2);
        // Entry 1 is 16, 246, 5, which gives 2 << 11 | 61 << 5 | 0 = 0x17A0.
        EXPECT_EQ(v, static_cast<uint32_t>((palette[i].R >> 3) << 11 | (palette[i].G >> 2) << 5 | palette[i].B >> 3));
    }
    SPixelBufferDesc two;
    InitPixelBufferDesc(&two, table, 2, PIXEL_KIND_TWO_CHANNEL, 2, 0xFF, 0xFF00, 0, 0);
    EXPECT_EQ(l.Loader.Decode(&two, 1, nullptr, nullptr), WAG_E_NOT_IMPLEMENTED);
    // A colour picture into a palette-index target is refused by its converter.
    SLoader rgb(MakePng({5, 3, 2, 8, false}, MakePattern(5, 3)));
    EXPECT_EQ(rgb.Loader.Decode(&d[0], 1, nullptr, nullptr), WAG_E_CONVERSION);
}

TEST(PngLoader, DamagedStreamsAndBadArguments) {
    const SPngShape shape = {8, 8, 6, 8, false};
    std::vector<uint8_t> good = MakePng(shape, MakePattern(8, 8));
    uint8_t px[8 * 8 * 4];
    SPixelBufferDesc d;
    InitPixelBufferDesc(&d, px, 32, PIXEL_KIND_DIRECT, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);

    SLoader notPng(std::vector<uint8_t>(64, 'x'));
    EXPECT_EQ(notPng.Loader.ReadHeader(), WAG_E_DAMAGED);
    std::vector<uint8_t> badCrc = good;
    // The signature takes 8 bytes, the chunk's length and type 8 more and its data 13, so the
    // checksum starts at byte 29.
    badCrc[8 + 8 + 13] ^= 0x01;  // IHDR checksum
    SLoader crc(badCrc);
    EXPECT_EQ(crc.Loader.ReadHeader(), WAG_E_DAMAGED);
    // The closing chunk takes up the last 12 bytes, so cutting 30 reaches 18 bytes into what comes
    // before it. Running out of data is a read error, not damage.
    SLoader cut(std::vector<uint8_t>(good.begin(), good.end() - 30));
    EXPECT_EQ(cut.Loader.Decode(&d, 1, nullptr, nullptr), WAG_E_READ);
    // An error the library raises in its own words (here an unknown compression method under a
    // valid checksum) is damage as well.
    std::vector<uint8_t> badMethod = good;
    // Byte 26 is the compression method: it follows the width, height, bit depth and colour type,
    // which fill bytes 16 to 25.
    badMethod[8 + 8 + 10] = 1;
    // A PNG checksum covers the chunk's type and data but not its length: 4 + 13 = 17 bytes from
    // byte 12. It is stored with the highest byte first.
    const uLong ihdrCrc = crc32(0, badMethod.data() + 12, 17);
    for (int k = 0; k < 4; ++k) badMethod[29 + k] = static_cast<uint8_t>(ihdrCrc >> (24 - 8 * k));
    SLoader method(badMethod);
    EXPECT_EQ(method.Loader.ReadHeader(), WAG_E_DAMAGED);
    EXPECT_EQ(WagErrorToHResult(method.Loader.Decode(&d, 1, nullptr, nullptr)), static_cast<HRESULT>(0x8007049C));

    CPngLoader unset;
    EXPECT_EQ(unset.ReadHeader(), WAG_E_NO_CALLBACKS);
    EXPECT_EQ(unset.Decode(&d, 1, nullptr, nullptr), WAG_E_NO_CALLBACKS);
    EXPECT_EQ(unset.SetCallbacks(nullptr, MemRewind, 0, 0, nullptr), WAG_E_ARGUMENT);
    SLoader l(good);
    EXPECT_EQ(l.Loader.Decode(nullptr, 1, nullptr, nullptr), WAG_E_ARGUMENT);
    EXPECT_EQ(l.Loader.Decode(&d, 0, nullptr, nullptr), WAG_E_ARGUMENT);
    EXPECT_EQ(l.Loader.DecodeToCallback(nullptr, nullptr), WAG_E_ARGUMENT);
    // The record's size must match what the loader expects. The rewind count is kept because a
    // decode that got as far as the stream would change it.
    d.Size = 56;
    const int rewinds = l.Stream.Rewinds;
    EXPECT_EQ(l.Loader.Decode(&d, 1, nullptr, nullptr), WAG_E_RECORD_SIZE);
    EXPECT_EQ(l.Stream.Rewinds, rewinds);  // refused before any data was read
    d.Size = sizeof(d);
    EXPECT_EQ(l.Loader.Decode(&d, 1, nullptr, nullptr), 0);  // usable again after failures
}

namespace {
// A 1 x 1 grey picture's signature and header, then one chunk that declares about 1 GB and
// holds 16 bytes.
std::vector<uint8_t> PngWithHugeChunk(const char* type) {
    const std::vector<uint8_t> small = MakePng({1, 1, 0, 8, false}, MakePattern(1, 1));
    // Keeps the 8-byte signature and the whole header chunk, which is 4 + 4 + 13 + 4 = 25 bytes.
    std::vector<uint8_t> bytes(small.begin(), small.begin() + 8 + 25);
    // The length is stored highest byte first, so these four bytes declare 0x40000000, or
    // 1,073,741,824. The file ends after 16 bytes of the chunk, for 33 + 8 + 16 = 57 in all.
    const uint8_t header[8] = {0x40, 0, 0, 0, uint8_t(type[0]), uint8_t(type[1]), uint8_t(type[2]), uint8_t(type[3])};
    bytes.insert(bytes.end(), header, header + 8);
    bytes.insert(bytes.end(), 16, 0x78);
    return bytes;
}
}  // namespace

// Chunks that declare about 1 GB in a file of 57 bytes are refused without the library ever
// holding more than a small bound; so is a picture wider than any texture. The widest picture
// the decoder takes, at 16 bits per sample with alpha, still decodes within that bound.
TEST(PngLoader, HostileSizesStayWithinTheMemoryBound) {
    const char* kinds[] = {"tEXt", "zTXt", "iTXt", "iCCP", "sPLT", "eXIf", "pCAL", "juNK", "IDAT"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        SLoader l(PngWithHugeChunk(kind));
        ASSERT_EQ(l.Stream.Data.size(), 57u);
        const int header = l.Loader.ReadHeader();
        // Reading the header stops where the image data begins, so a huge IDAT is not noticed
        // until the decode. The other chunks come before the image data and must be got through
        // first, so they already fail here.
        EXPECT_EQ(header, strcmp(kind, "IDAT") == 0 ? WAG_OK : WAG_E_READ);
        EXPECT_LT(l.Loader.GetLibraryMemoryPeak(), PNG_CHUNK_MEMORY_LIMIT);
        uint8_t px[4];
        SPixelBufferDesc d;
        InitPixelBufferDesc(&d, px, 4, PIXEL_KIND_DIRECT, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
        EXPECT_EQ(l.Loader.Decode(&d, 1, nullptr, nullptr), WAG_E_READ);
        EXPECT_LT(l.Loader.GetLibraryMemoryPeak(), PNG_CHUNK_MEMORY_LIMIT);
    }

    std::vector<uint8_t> wide = MakePng({WAG_MAX_PICTURE_WIDTH, 1, 6, 16, false}, MakePattern(WAG_MAX_PICTURE_WIDTH, 1));
    SLoader widest(wide);
    std::vector<SRgba> pixels;
    ASSERT_EQ(widest.Loader.DecodeToCallback(CollectPixel, &pixels), WAG_OK);
    EXPECT_EQ(pixels.size(), size_t{WAG_MAX_PICTURE_WIDTH});
    EXPECT_LT(widest.Loader.GetLibraryMemoryPeak(), PNG_DECODE_MEMORY_LIMIT);
    // One pixel wider, its checksum made to fit: refused from its header.
    wide[8 + 8 + 2] = static_cast<uint8_t>((WAG_MAX_PICTURE_WIDTH + 1) >> 8);
    // Bytes 18 and 19 are the low half of the width. The upper half is left alone, so this works
    // only while the maximum and the maximum plus one share it.
    wide[8 + 8 + 3] = static_cast<uint8_t>(WAG_MAX_PICTURE_WIDTH + 1);
    const uLong ihdrCrc = crc32(0, wide.data() + 12, 17);
    for (int k = 0; k < 4; ++k) wide[29 + k] = static_cast<uint8_t>(ihdrCrc >> (24 - 8 * k));
    SLoader wider(wide);
    EXPECT_EQ(wider.Loader.ReadHeader(), WAG_E_DAMAGED);
}

namespace {
// Counts the cancel checks and can answer one of them with "cancel". With At left at -1 no call
// matches, and it is a plain counter.
struct SCancelAt {
    int Calls = 0;
    int At = -1;
};
int CountingCancel(void* data) {
    SCancelAt* c = static_cast<SCancelAt*>(data);
    // Calls is compared before it goes up, so At counts from zero: an At of 14 cancels the
    // fifteenth check.
    return c->Calls++ == c->At ? 1 : 0;
}
}  // namespace

TEST(PngLoader, CancelDuringRowTenKeepsTheRowsBefore) {
    const SPngShape shape = {4, 20, 0, 8, false};
    SLoader l(MakePng(shape, MakePattern(4, 20)));
    SCancelAt probe;
    uint8_t px[4 * 20];
    SPixelBufferDesc d;
    InitPixelBufferDesc(&d, px, 4, PIXEL_KIND_DIRECT, 1, 0xFF, 0, 0, 0);
    ASSERT_EQ(l.Loader.Decode(&d, 1, CountingCancel, &probe), 0);
    // Checks before the rows: after create, after the header, after preparation, after the tables.
    const int before = 4;
    // One check for each of the 20 rows and one after the last, 25 in all. This run also confirms
    // the count that the cancel position below relies on.
    EXPECT_EQ(probe.Calls, before + 20 + 1);
    std::memset(px, 0xEE, sizeof(px));
    SCancelAt cancel;
    // Checks 0 to 3 come before the rows and check 4 belongs to row 0, so check 14 belongs to row
    // 10. It is made before that row is stored, so rows 10 to 19 keep the 0xEE fill.
    cancel.At = before + 10;
    EXPECT_EQ(l.Loader.Decode(&d, 1, CountingCancel, &cancel), WAG_E_CANCELLED);
    const auto pattern = MakePattern(4, 20);
    for (int y = 0; y < 20; ++y)
        EXPECT_EQ(px[y * 4], y < 10 ? pattern[y * 4].R : 0xEE) << y;
}

TEST(PngLoader, StripOfPicturesIntoSeparateBuffers) {
    const SPngShape shape = {3, 12, 2, 8, false};
    const auto pattern = MakePattern(3, 12);
    SLoader l(MakePng(shape, pattern));
    uint8_t a[3 * 3 * 3], c[3 * 3 * 3];
    std::memset(a, 0, sizeof(a));
    std::memset(c, 0, sizeof(c));
    SPixelBufferDesc d[4];
    InitPixelBufferDesc(&d[0], a, 9, PIXEL_KIND_DIRECT, 3, 0xFF0000, 0xFF00, 0xFF, 0);
    std::memset(&d[1], 0, sizeof(d[1]));  // skipped
    InitPixelBufferDesc(&d[2], c, 9, PIXEL_KIND_DIRECT, 3, 0xFF0000, 0xFF00, 0xFF, 0);
    std::memset(&d[3], 0, sizeof(d[3]));
    // Four pictures of three rows each cover the 12 rows exactly.
    ASSERT_EQ(l.Loader.DecodeStrip(d, 4, 3, nullptr, nullptr), 0);
    // With red in the highest of three bytes and the lowest stored first, red is byte 2 of a pixel
    // and green byte 1.
    EXPECT_EQ(a[2], pattern[0].R);
    EXPECT_EQ(c[2], pattern[6 * 3].R);  // picture 2 starts at row 6
    EXPECT_EQ(c[9 * 2 + 1], pattern[8 * 3].G);
    EXPECT_EQ(l.Loader.DecodeStrip(d, 4, 4, nullptr, nullptr), WAG_E_ARGUMENT);  // 16 rows over 12
    EXPECT_EQ(l.Loader.DecodeStrip(d, 0, 3, nullptr, nullptr), WAG_E_ARGUMENT);

    SLoader tall(MakePng({2, 401, 0, 8, false}, MakePattern(2, 401)));
    uint8_t one[2 * 100];
    SPixelBufferDesc s[4];
    // All four pictures share one buffer, which is enough because the call must be refused before
    // anything is written.
    for (auto& e : s) InitPixelBufferDesc(&e, one, 2, PIXEL_KIND_DIRECT, 1, 0xFF, 0, 0, 0);
    std::memset(one, 0x33, sizeof(one));
    // Too few rows are refused like too many: 4 * 100 = 400 would leave one of the 401 rows over.
    EXPECT_EQ(tall.Loader.DecodeStrip(s, 4, 100, nullptr, nullptr), WAG_E_ARGUMENT);
    EXPECT_EQ(one[0], 0x33);
}

namespace {
struct SWriterSource {
    std::vector<SRgba> Pixels;
    uint32_t Width;
    uint32_t ColorType;
};
void SupplyPixel(SWagPixelRequest* r, void* user) {
    const SWriterSource* s = static_cast<SWriterSource*>(user);
    // X and Y count from the rectangle's corner, so Left and Top are added to find the source
    // pixel. With the corner at 2, 1 in a picture 10 wide, the first request reads pixel 12.
    const SRgba& c = s->Pixels[(r->Top + r->Y) * s->Width + r->Left + r->X];
    switch (s->ColorType) {
    case 0: r->Bytes[0] = c.R; break;
    case 4: r->Bytes[0] = c.R; r->Bytes[1] = c.A; break;
    default: r->Bytes[0] = c.R; r->Bytes[1] = c.G; r->Bytes[2] = c.B; r->Bytes[3] = c.A; break;
    }
}
}  // namespace

TEST(PngWriter, EveryColourTypeRoundTripsThroughTheLoader) {
    SWriterSource src{MakePattern(10, 6), 10, 0};
    // Right and bottom lie outside the rectangle, so this takes 7 by 5 pixels. Starting away from
    // 0, 0 shows up a writer that ignores the corner.
    const SWagRect rect = {2, 1, 9, 6};
    for (uint32_t type : {0u, 2u, 4u, 6u}) {
        SCOPED_TRACE(type);
        // Has to match the type given to Write, since SupplyPixel decides by it which bytes to
        // fill.
        src.ColorType = type;
        CPngWriter writer;
        SMemSink sink;
        ASSERT_EQ(writer.SetCallbacks(MemWrite, MemFlush, 0, 0, &sink), 0);
        ASSERT_EQ(writer.Write(&rect, SupplyPixel, &src, type), 0);
        SLoader l(sink.Data);
        std::vector<SRgba> got;
        ASSERT_EQ(l.Loader.DecodeToCallback(CollectPixel, &got), 0);
        EXPECT_EQ(l.Loader.GetColorType(), type);
        ASSERT_EQ(got.size(), 7u * 5u);
        for (uint32_t y = 0; y < 5; ++y)
            for (uint32_t x = 0; x < 7; ++x) {
                const SRgba& s = src.Pixels[(1 + y) * 10 + 2 + x];
                const SRgba& g = got[y * 7 + x];
                const SRgba e = type == 0 ? SRgba{s.R, s.R, s.R, 255}
                                : type == 4 ? SRgba{s.R, s.R, s.R, s.A}
                                : type == 2 ? SRgba{s.R, s.G, s.B, 255}
                                            : s;
                EXPECT_TRUE(g == e) << x << "," << y;
            }
    }
}

TEST(PngWriter, FailedWritesAndBadArguments) {
    SWriterSource src{MakePattern(40, 40), 40, 6};
    const SWagRect rect = {0, 0, 40, 40};
    CPngWriter writer;
    EXPECT_EQ(writer.Write(&rect, SupplyPixel, &src, 6), WAG_E_NO_CALLBACKS);
    SMemSink sink;
    ASSERT_EQ(writer.SetCallbacks(MemWrite, MemFlush, 0, 0, &sink), 0);
    EXPECT_EQ(writer.Write(&rect, SupplyPixel, &src, 3), WAG_E_UNSUPPORTED);
    // Left equals right, so the rectangle has no columns even though it has ten rows.
    const SWagRect empty = {5, 0, 5, 10};
    EXPECT_EQ(writer.Write(&empty, SupplyPixel, &src, 6), WAG_E_EMPTY_RECT);
    EXPECT_EQ(writer.Write(nullptr, SupplyPixel, &src, 6), WAG_E_ARGUMENT);
    ASSERT_EQ(writer.Write(&rect, SupplyPixel, &src, 6), 0);
    // The length of one complete encode, from which the failure points below are taken. It is
    // right only if the refused calls above wrote nothing to the sink.
    const long full = static_cast<long>(sink.Data.size());
    // A write that fails, at the signature, in the middle or at the end, fails the encode.
    for (long failAfter : {0L, 40L, full / 2, full - 1}) {
        sink.Data.clear();
        sink.FailAfter = failAfter;
        EXPECT_EQ(writer.Write(&rect, SupplyPixel, &src, 6), WAG_E_WRITE) << failAfter;
    }
    // The same writer must work again after its failed encodes, once the sink accepts everything.
    sink.Data.clear();
    sink.FailAfter = -1;
    EXPECT_EQ(writer.Write(&rect, SupplyPixel, &src, 6), 0);
    EXPECT_GT(sink.Data.size(), 100u);
}
