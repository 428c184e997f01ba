// JPEG decoder and encoder through the program's callbacks.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Lib/user/wag/JpegLoader.h"
#include "Lib/user/wag/JpegWriter.h"
#include "PictureFixtures.h"

namespace {

// Feeds a JPEG held in memory to a loader: the bytes move into Stream, and the loader gets the
// read and rewind callbacks with Stream's address as their user pointer. That address points into
// this object, so an SLoader must stay where it was built while its Loader is in use. The same
// Loader can be asked for its header and for several decodes in turn, and Stream.Rewinds lets a
// test see whether the input was touched.
struct SLoader {
    CJpegLoader Loader;
    SMemStream Stream;
    explicit SLoader(std::vector<uint8_t> data) {
        Stream.Data = std::move(data);
        Loader.SetCallbacks(MemReadUpTo, MemRewind, 0, 0, &Stream);
    }
};

// Appends in the order of the calls. Tests then index the result as y * w + x, so they also rely
// on pixels arriving row by row from the top, left to right. The user pointer must be a
// std::vector<SRgba>.
void CollectPixel(const SWagPixel* pixel, void* user) {
    auto* out = static_cast<std::vector<SRgba>*>(user);
    out->push_back(SRgba{pixel->R, pixel->G, pixel->B, pixel->A});
}

// Gives the largest difference in a single channel, not a sum: 200 against 190 in red and 50
// against 53 in green yields 10. Alpha is not compared, and grey limits the check to R. The loop
// runs over a, so b must be at least as long, and an empty a gives 0 whatever b holds.
int MaxDifference(const std::vector<SRgba>& a, const std::vector<SRgba>& b, bool grey) {
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::abs(a[i].R - b[i].R));
        if (!grey) {
            worst = std::max(worst, std::abs(a[i].G - b[i].G));
            worst = std::max(worst, std::abs(a[i].B - b[i].B));
        }
    }
    return worst;
}

// A nonzero return asks the decoder to stop, so this one cancels at the first question.
int CancelAlways(void*) { return 1; }

}  // namespace

TEST(JpegLoader, GreyRgbAndProgressiveIntoEveryTargetFormat) {
    // Neither side is a multiple of 8, so the last column and the last row of JPEG blocks are only
    // partly inside the picture and have to be clipped.
    const uint32_t w = 19, h = 11;
    const auto source = MakePattern(w, h);
    struct {
        const char* Name;
        int Components;
        bool Progressive;
        // The numbers are those of libjpeg's colour spaces: 1 is greyscale and 2 is RGB.
        uint32_t Space;
    } cases[] = {{"grey", 1, false, 1}, {"rgb", 3, false, 2}, {"progressive rgb", 3, true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SLoader l(MakeJpeg(w, h, c.Components, 100, c.Progressive, source));
        ASSERT_FALSE(l.Stream.Data.empty());
        ASSERT_EQ(l.Loader.ReadHeader(), 0);
        EXPECT_EQ(l.Loader.GetWidth(), w);
        EXPECT_EQ(l.Loader.GetHeight(), h);
        EXPECT_EQ(l.Loader.GetColorSpace(), c.Space);
        EXPECT_EQ(l.Loader.IsProgressive(), c.Progressive);

        std::vector<SRgba> reference;
        // This decode becomes the reference for the target formats below. They are compared with
        // it exactly, which keeps JPEG's own loss out of those checks; the loss is measured once,
        // against the source, with a tolerance of 12.
        ASSERT_EQ(l.Loader.DecodeToCallback(CollectPixel, &reference), 0);
        ASSERT_EQ(reference.size(), static_cast<size_t>(w * h));
        EXPECT_LE(MaxDifference(reference, source, c.Components == 1), 12);
        for (const SRgba& p : reference) {
            EXPECT_EQ(p.A, 255);
            if (c.Components == 1) {
                EXPECT_TRUE(p.R == p.G && p.G == p.B);
            }
        }

        for (size_t f = 0; f < kTargetFormatCount; ++f) {
            const STargetFormat& fmt = kTargetFormats[f];
            SCOPED_TRACE(fmt.Name);
            // The three extra bytes make the pitch differ from the packed row length, so a decoder
            // that ignored the pitch would put rows in the wrong place. With 3-byte pixels a row
            // takes 19 * 3 + 3 = 60 bytes.
            const int32_t pitch = static_cast<int32_t>(w * fmt.Bytes + 3);
            std::vector<uint8_t> buffer(static_cast<size_t>(pitch) * h, 0x5A);
            SPixelBufferDesc d[2];
            InitPixelBufferDesc(&d[0], buffer.data(), pitch, PIXEL_KIND_DIRECT, fmt.Bytes, fmt.Masks[0],
                                fmt.Masks[1], fmt.Masks[2], fmt.Masks[3]);
            // The second description asks for no output. Its one-byte buffer must still be 0 after
            // the decode, which shows that the entry is accepted beside a real one and that
            // nothing is written through it.
            uint8_t dummy = 0;
            InitPixelBufferDesc(&d[1], &dummy, 1, PIXEL_KIND_NONE, 1, 0, 0, 0, 0);
            ASSERT_EQ(l.Loader.Decode(d, 2, nullptr, nullptr), 0);
            const uint32_t all = fmt.Masks[0] | fmt.Masks[1] | fmt.Masks[2] | fmt.Masks[3];
            // The value a pixel had before the decode, read at the format's own width. The four
            // fill bytes are equal, so byte order does not matter: a 2-byte pixel starts as
            // 0x5A5A.
            const uint32_t old = LoadTargetPixel(std::vector<uint8_t>(4, 0x5A).data(), fmt.Bytes);
            int bad = 0;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    const SRgba& e = reference[y * w + x];
                    const uint32_t v = LoadTargetPixel(&buffer[y * pitch + x * fmt.Bytes], fmt.Bytes);
                    // JPEG has no alpha, so the expected alpha sample is fixed at 255. A format
                    // with an alpha mask must receive it as fully opaque.
                    const uint8_t samples[4] = {e.R, e.G, e.B, 255};
                    for (int k = 0; k < 4; ++k)
                        if (FieldOf(v, fmt.Masks[k]) != ExpectedField(fmt.Masks[k], samples[k])) ++bad;
                    // Bits that belong to none of the four masks must keep the fill pattern.
                    // Mismatches are counted and asserted once per format, so that a broken format
                    // gives one failure instead of hundreds.
                    if ((v & ~all) != (old & ~all)) ++bad;
                }
            EXPECT_EQ(bad, 0);
            EXPECT_EQ(dummy, 0);
        }
    }
}

TEST(JpegLoader, CmykEmptyAndShortStreams) {
    const auto source = MakePattern(16, 16);
    SLoader cmyk(MakeJpeg(16, 16, 4, 90, false, source));
    // A CMYK header reads without error and reports its colour space; the refusal comes from the
    // two decode calls, each with the same code.
    ASSERT_EQ(cmyk.Loader.ReadHeader(), 0);
    EXPECT_EQ(cmyk.Loader.GetColorSpace(), 4u);  // CMYK
    std::vector<uint8_t> buffer(16 * 16 * 4);
    SPixelBufferDesc d;
    InitPixelBufferDesc(&d, buffer.data(), 64, PIXEL_KIND_DIRECT, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    EXPECT_EQ(cmyk.Loader.Decode(&d, 1, nullptr, nullptr), WAG_E_COLOR_SPACE);
    std::vector<SRgba> none;
    EXPECT_EQ(cmyk.Loader.DecodeToCallback(CollectPixel, &none), WAG_E_COLOR_SPACE);

    // With no bytes the header read fails inside the JPEG library. Decode is called on the same
    // loader afterwards and must report that code too, rather than work from a header that was not
    // read.
    SLoader empty({});
    EXPECT_EQ(empty.Loader.ReadHeader(), WAG_E_JPEG_LIBRARY);
    EXPECT_EQ(empty.Loader.Decode(&d, 1, nullptr, nullptr), WAG_E_JPEG_LIBRARY);

}

namespace {

// Offset of the frame header's marker (baseline, progressive, or their arithmetic forms).
size_t FrameHeader(const std::vector<uint8_t>& bytes) {
    // The search starts behind the two bytes of the start marker, so a result of 0 can stand for
    // "not found". The bound i + 9 < size keeps the height and width fields, at offsets 5 to 8
    // from the marker, inside the vector for PutHeight and PutWidth.
    for (size_t i = 2; i + 9 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2 || bytes[i + 1] == 0xC9 ||
                                 bytes[i + 1] == 0xCA))
            return i;
    return 0;
}

// In a frame header the marker takes two bytes, the length two and the precision one, so the
// height is at offset 5, high byte first. A height of 96 is stored as 0x00 0x60. Values above
// 65535 lose their upper bits.
void PutHeight(std::vector<uint8_t>& bytes, size_t frame, uint32_t height) {
    bytes[frame + 5] = static_cast<uint8_t>(height >> 8);
    bytes[frame + 6] = static_cast<uint8_t>(height);
}

// The width follows the height, at offset 7 and again high byte first: 16384 becomes 0x40 0x00.
void PutWidth(std::vector<uint8_t>& bytes, size_t frame, uint32_t width) {
    bytes[frame + 7] = static_cast<uint8_t>(width >> 8);
    bytes[frame + 8] = static_cast<uint8_t>(width);
}

}  // namespace

// A stream whose data runs out still stops cleanly (an end marker is supplied), but the picture
// is damaged whenever pixels were still to come, whatever the coding; only a stream that lacks
// just its end marker decodes. A cut that still ends with an end marker, and a header that
// declares more rows than the data holds, are damaged too: the library warns of the data segment
// that ended early.
TEST(JpegLoader, StreamsCutShort) {
    const auto source = MakePattern(64, 48);
    // The enumerators index the lengths array below, so both must keep the same order. kTallHeader
    // has no entry there because it patches the header instead of cutting; it has to stay last and
    // be handled before the lookup.
    enum ECut { kEndMarker, kQuarter, kHalf, kAfterScanHeader, kBeforeLastScan, kBeforeSecondScan, kTallHeader };
    struct {
        const char* Name;
        bool Progressive;
        bool Arithmetic;
        bool FullChroma;  // 4:4:4
        ECut Cut;
        bool EndMarker;   // the stream still ends with an end marker
    } cases[] = {{"no end marker", false, false, false, kEndMarker, false},
                 {"quarter", false, false, false, kQuarter, false},
                 {"half", false, false, false, kHalf, false},
                 {"after scan header", false, false, false, kAfterScanHeader, false},
                 {"progressive no end marker", true, false, false, kEndMarker, false},
                 {"progressive half", true, false, false, kHalf, false},
                 {"progressive before its last scan", true, false, false, kBeforeLastScan, false},
                 {"progressive before its second scan", true, false, false, kBeforeSecondScan, false},
                 {"arithmetic no end marker", false, true, false, kEndMarker, false},
                 {"arithmetic quarter", false, true, false, kQuarter, false},
                 {"arithmetic half", false, true, false, kHalf, false},
                 {"arithmetic progressive no end marker", true, true, false, kEndMarker, false},
                 {"arithmetic progressive half", true, true, false, kHalf, false},
                 {"arithmetic progressive before its last scan", true, true, false, kBeforeLastScan, false},
                 {"4:4:4 half", false, false, true, kHalf, false},
                 {"quarter, end marker kept", false, false, false, kQuarter, true},
                 {"half, end marker kept", false, false, false, kHalf, true},
                 {"after scan header, end marker kept", false, false, false, kAfterScanHeader, true},
                 {"progressive half, end marker kept", true, false, false, kHalf, true},
                 {"4:4:4 half, end marker kept", false, false, true, kHalf, true},
                 {"twice the rows declared", false, false, false, kTallHeader, true},
                 {"progressive, twice the rows declared", true, false, false, kTallHeader, true},
                 {"4:4:4, twice the rows declared", false, false, true, kTallHeader, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> full =
            MakeJpeg(64, 48, 3, 90, c.Progressive, source, c.Arithmetic, c.FullChroma);
        ASSERT_GT(full.size(), 100u);
        // The cuts below count on the file ending in its end marker: kEndMarker removes exactly
        // these two bytes.
        ASSERT_EQ(full[full.size() - 2], 0xFF);
        ASSERT_EQ(full[full.size() - 1], 0xD9);
        const size_t frame = FrameHeader(full);
        ASSERT_NE(frame, 0u);
        // Offset 9 holds the number of components, 10 the first component's id and 11 its sampling
        // factors. 0x22 means two by two luma blocks for each chroma block, 0x11 means no
        // subsampling. This confirms that the encoder followed FullChroma.
        EXPECT_EQ(full[frame + 11], c.FullChroma ? 0x11 : 0x22);  // the first component's sampling
        std::vector<size_t> scans;  // where each scan header starts
        // In coded data a 0xFF byte is followed by a stuffed zero, so the pair 0xFF 0xDA does not
        // occur there by chance. A progressive file has one such header for each of its scans.
        for (size_t i = 0; i + 1 < full.size(); ++i)
            if (full[i] == 0xFF && full[i + 1] == 0xDA) scans.push_back(i);
        ASSERT_FALSE(scans.empty());
        // Progressive files need at least three scans here, or the cuts before the second and
        // before the last scan would fall on the same place.
        ASSERT_EQ(c.Progressive, scans.size() > 2);
        // The fractions are taken from the first scan header to the end of the file, not from the
        // whole file, so the tables stay intact. With sos at 600 in a file of 1400 bytes, scan is
        // 800, a quarter cut keeps 800 bytes and a half cut 1000.
        const size_t sos = scans.front(), scan = full.size() - sos;
        std::vector<uint8_t> data;
        if (c.Cut == kTallHeader) {
            data = full;
            PutHeight(data, frame, 96);
        } else {
            // A header for a scan of three components takes 14 bytes with its marker, so sos + 20
            // leaves six bytes of coded data. The array is filled for each cut case, sequential
            // ones too, hence the test of scans.size() before scans[1] is read.
            const size_t lengths[] = {full.size() - 2, sos + scan / 4, sos + scan / 2, sos + 20, scans.back(),
                                      scans.size() > 1 ? scans[1] : 0};
            data.assign(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(lengths[c.Cut]));
            if (c.EndMarker) data.insert(data.end(), {0xFF, 0xD9});
        }
        SLoader cut(data);
        ASSERT_EQ(cut.Loader.ReadHeader(), 0);
        // The height comes from the header that was read and not from the source: the tall cases
        // declare 96 rows, and the buffer must have room for 64 * 96 * 4 = 24576 bytes.
        const uint32_t height = cut.Loader.GetHeight();
        std::vector<uint8_t> buffer(64 * height * 4);
        SPixelBufferDesc d;
        InitPixelBufferDesc(&d, buffer.data(), 64 * 4, PIXEL_KIND_DIRECT, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
        // Losing just the end marker is the one cut that counts as whole. Decode and
        // DecodeToCallback have to agree on the result, and the second runs on a loader that may
        // have just failed.
        const int expected = c.Cut == kEndMarker ? WAG_OK : WAG_E_DAMAGED;
        EXPECT_EQ(cut.Loader.Decode(&d, 1, nullptr, nullptr), expected);
        std::vector<SRgba> pixels;
        EXPECT_EQ(cut.Loader.DecodeToCallback(CollectPixel, &pixels), expected);
        if (expected == WAG_OK) {
            ASSERT_EQ(pixels.size(), 64u * 48u);
            // The cut file must give the very pixels of the complete one, so the end marker that
            // is supplied in place of the lost one changes nothing in the picture.
            SLoader whole(full);
            std::vector<SRgba> reference;
            ASSERT_EQ(whole.Loader.DecodeToCallback(CollectPixel, &reference), WAG_OK);
            EXPECT_EQ(MaxDifference(pixels, reference, false), 0);
        }
    }
    // The code maps to a failure HRESULT in the Win32 facility: 0x80070000 combined with 0x49C.
    EXPECT_EQ(WagErrorToHResult(WAG_E_DAMAGED), static_cast<HRESULT>(0x8007049C));
}

// Arithmetic coding lets the data stop before its scan is decoded (what is left is read as zero
// bits, and the encoder leaves such a tail out): a picture whose lower part is flat meets its end
// marker rows before its end and is whole all the same.
TEST(JpegLoader, ArithmeticDataLeftToTheZeroFillDecodes) {
    std::vector<SRgba> picture = MakePattern(256, 256);
    // Index 256 * 64 is the start of row 64. That is a multiple of both 8 and 16, so no coded
    // block mixes the pattern above with the flat colour below.
    for (size_t i = 256 * 64; i < picture.size(); ++i) picture[i] = SRgba{0x30, 0x80, 0xC0, 255};
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "sequential");
        SLoader l(MakeJpeg(256, 256, 3, 90, progressive, picture, true));
        std::vector<SRgba> pixels;
        ASSERT_EQ(l.Loader.DecodeToCallback(CollectPixel, &pixels), WAG_OK);
        // The same coefficients coded with Huffman codes, which leave nothing out.
        SLoader huffman(MakeJpeg(256, 256, 3, 90, progressive, picture, false));
        std::vector<SRgba> reference;
        ASSERT_EQ(huffman.Loader.DecodeToCallback(CollectPixel, &reference), WAG_OK);
        // Both codings are lossless steps over the same coefficients, so the pixels must be equal
        // and not merely close.
        EXPECT_EQ(MaxDifference(pixels, reference, false), 0);
    }
}

namespace {
// Counts pixels instead of collecting them. If a decoder did fill in a declared picture of 16384
// by 16384, a vector would have to take 268,435,456 entries.
struct SPixelCount {
    uint64_t Pixels = 0;
};
void CountPixel(const SWagPixel*, void* user) { ++static_cast<SPixelCount*>(user)->Pixels; }
}  // namespace

// Streams that declare far more than they hold: a marker segment running past the end, small
// pictures whose frame headers claim thousands of pixels each way, and one that claims more than
// any picture the engine takes. All end as damaged; the second kind stops where its data ran out
// instead of making up the rest of the picture, and the third is refused from its header.
TEST(JpegLoader, StreamsDeclaringFarMoreThanTheyHold) {
    // A start marker, then an application segment that declares 65535 bytes although ten are left,
    // counting the two of the length itself. Unlike an empty stream, this is reported as damaged
    // and not as a library error.
    const std::vector<uint8_t> segment = {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x', 'i', 'f', 0, 0, 1, 2};
    SLoader marker(segment);
    EXPECT_EQ(marker.Loader.ReadHeader(), WAG_E_DAMAGED);
    SPixelCount none;
    EXPECT_EQ(marker.Loader.DecodeToCallback(CountPixel, &none), WAG_E_DAMAGED);
    EXPECT_EQ(none.Pixels, 0u);

    // The progressive picture is kept within the decoder's working memory, which holds the
    // whole picture's coefficients (a larger one is refused by that limit before any data).
    const struct {
        bool Progressive;
        uint32_t Edge;
        bool EndMarker;  // kept: the data does not run out, the library warns
    } cases[] = {{false, 16384, false}, {true, 4096, false}, {false, 16384, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Progressive ? "progressive" : "baseline");
        SCOPED_TRACE(c.EndMarker ? "end marker kept" : "no end marker");
        std::vector<uint8_t> bytes = MakeJpeg(16, 16, 3, 90, c.Progressive, MakePattern(16, 16));
        const size_t frame = FrameHeader(bytes);
        ASSERT_NE(frame, 0u);
        // Only the declared size changes; the coded data still describes 16 by 16 pixels.
        PutHeight(bytes, frame, c.Edge);
        PutWidth(bytes, frame, c.Edge);
        ASSERT_EQ(bytes[bytes.size() - 2], 0xFF);
        ASSERT_EQ(bytes[bytes.size() - 1], 0xD9);
        if (!c.EndMarker) bytes.resize(bytes.size() - 2);
        SLoader big(bytes);
        ASSERT_EQ(big.Loader.ReadHeader(), WAG_OK);
        EXPECT_EQ(big.Loader.GetWidth(), c.Edge);
        SPixelCount pixels;
        EXPECT_EQ(big.Loader.DecodeToCallback(CountPixel, &pixels), WAG_E_DAMAGED);
        // For an edge of 16384 the limit is 262,144 pixels out of the 268,435,456 declared. The
        // stop therefore has to come from the decoder noticing the end of the data, not from
        // reaching the last row.
        EXPECT_LE(pixels.Pixels, uint64_t{c.Edge} * 16);  // at most the rows of blocks the data held
        // With no output at all the decode still has to run and find the damage.
        EXPECT_EQ(big.Loader.Decode(nullptr, 0, nullptr, nullptr), WAG_E_DAMAGED);
    }

    // Beyond the bound that PNG pictures have too, whichever side: refused before any decoding.
    const struct {
        uint32_t Width, Height;
        int Expected;
    } sizes[] = {{65500, 65500, WAG_E_DAMAGED},
                 {WAG_MAX_PICTURE_WIDTH + 1, 16, WAG_E_DAMAGED},
                 {WAG_MAX_PICTURE_WIDTH, 16, WAG_OK},
                 {16, 65500, WAG_OK}};
    for (const auto& z : sizes) {
        SCOPED_TRACE(testing::Message() << z.Width << " x " << z.Height);
        std::vector<uint8_t> bytes = MakeJpeg(16, 16, 3, 90, false, MakePattern(16, 16));
        const size_t frame = FrameHeader(bytes);
        PutWidth(bytes, frame, z.Width);
        PutHeight(bytes, frame, z.Height);
        SLoader l(bytes);
        EXPECT_EQ(l.Loader.ReadHeader(), z.Expected);
        // After a refusal the loader must report a width of 0, not the width it turned down.
        EXPECT_EQ(l.Loader.GetWidth(), z.Expected == WAG_OK ? z.Width : 0u);
        if (z.Expected != WAG_OK) {
            SPixelCount pixels;
            EXPECT_EQ(l.Loader.DecodeToCallback(CountPixel, &pixels), z.Expected);
            EXPECT_EQ(pixels.Pixels, 0u);
        }
    }
}

TEST(JpegLoader, DescriptionsCancelAndCallbacks) {
    const auto source = MakePattern(8, 8);
    SLoader l(MakeJpeg(8, 8, 3, 90, false, source));
    std::vector<uint8_t> buffer(8 * 8, 0x11);
    SPixelBufferDesc d;
    InitPixelBufferDesc(&d, buffer.data(), 8, PIXEL_KIND_PALETTE_INDEX, 1, 0, 0, 0, 0);
    EXPECT_EQ(l.Loader.Decode(&d, 1, nullptr, nullptr), WAG_E_DESCRIPTION);
    // A description that does not suit a JPEG is turned down before the stream is touched, so no
    // rewind has happened yet.
    EXPECT_EQ(l.Stream.Rewinds, 0);
    InitPixelBufferDesc(&d, buffer.data(), 8, PIXEL_KIND_DIRECT, 1, 0xFF, 0, 0, 0);
    // A record size other than that of the structure is refused. The right size is put back
    // afterwards because d serves the later calls.
    d.Size = 56;
    EXPECT_EQ(l.Loader.Decode(&d, 1, nullptr, nullptr), WAG_E_RECORD_SIZE);
    d.Size = sizeof(d);
    // A null array is an error when the count says there is an entry, and allowed when the count
    // is 0.
    EXPECT_EQ(l.Loader.Decode(nullptr, 1, nullptr, nullptr), WAG_E_ARGUMENT);
    EXPECT_EQ(l.Loader.Decode(nullptr, 0, nullptr, nullptr), 0);  // decodes without output

    // A cancel on the first question comes after the header and before any row.
    l.Loader.ReadHeader();
    EXPECT_EQ(l.Loader.Decode(&d, 1, CancelAlways, nullptr), WAG_E_CANCELLED);
    // The first byte still has its fill value, so the cancel came before any output. The next
    // decode on the same loader then succeeds, which shows that a cancelled one leaves nothing
    // behind that blocks it.
    EXPECT_EQ(buffer[0], 0x11);
    EXPECT_EQ(l.Loader.Decode(&d, 1, nullptr, nullptr), 0);
    EXPECT_NE(buffer[0], 0x11);

    // A loader without callbacks refuses both calls with a code of its own. The description passed
    // to Decode is a valid one, so it cannot be the cause.
    CJpegLoader unset;
    EXPECT_EQ(unset.ReadHeader(), WAG_E_NO_CALLBACKS);
    EXPECT_EQ(unset.Decode(&d, 1, nullptr, nullptr), WAG_E_NO_CALLBACKS);
    EXPECT_EQ(unset.SetCallbacks(MemReadUpTo, nullptr, 0, 0, nullptr), WAG_E_ARGUMENT);
    EXPECT_EQ(l.Loader.DecodeToCallback(nullptr, nullptr), WAG_E_ARGUMENT);
}

namespace {
// Width is the row length of Pixels, which SupplyPixel needs to turn a position into an index.
struct SSource {
    std::vector<SRgba> Pixels;
    uint32_t Width;
};
// X and Y count from the corner of the rectangle, so Left and Top are added to reach the source.
// For the rectangle at (3, 2) in a source 40 pixels wide, the first request reads index (2 + 0) *
// 40 + 3 + 0 = 83. Three bytes are filled in whatever type is being written.
void SupplyPixel(SWagPixelRequest* r, void* user) {
    const SSource* s = static_cast<SSource*>(user);
    const SRgba& c = s->Pixels[(r->Top + r->Y) * s->Width + r->Left + r->X];
    r->Bytes[0] = c.R;
    r->Bytes[1] = c.G;
    r->Bytes[2] = c.B;
}
}  // namespace

TEST(JpegWriter, GreyAndRgbRoundTripThroughTheLoader) {
    SSource src{MakePattern(40, 30), 40};
    // The largest value is (39 + 29) * 3 = 204, which fits in a byte.
    for (size_t i = 0; i < src.Pixels.size(); ++i)  // smooth blue: no wrap for the subsampled chroma to blur
        src.Pixels[i].B = static_cast<uint8_t>((i % 40 + i / 40) * 3);
    // Left, top, right and bottom, with the last two exclusive: 40 - 3 = 37 columns and 30 - 2 =
    // 28 rows. The offset corner makes sure that the writer does not simply start at the source's
    // first pixel.
    const SWagRect rect = {3, 2, 40, 30};
    for (uint32_t type : {JPEG_WRITE_GREY, JPEG_WRITE_RGB}) {
        SCOPED_TRACE(type);
        CJpegWriter writer;
        SMemSink sink;
        ASSERT_EQ(writer.SetCallbacks(MemWrite, MemFlush, &sink, 0, 0, 0), 0);
        ASSERT_EQ(writer.Write(&rect, SupplyPixel, &src, type, 100), 0);
        EXPECT_EQ(sink.Flushes, 1);
        SLoader l(sink.Data);
        ASSERT_EQ(l.Loader.ReadHeader(), 0);
        EXPECT_EQ(l.Loader.GetWidth(), 37u);
        EXPECT_EQ(l.Loader.GetHeight(), 28u);
        // The write types have the same numbers as the colour spaces the loader reports, so the
        // type can be compared directly.
        EXPECT_EQ(l.Loader.GetColorSpace(), type);
        std::vector<SRgba> got;
        ASSERT_EQ(l.Loader.DecodeToCallback(CollectPixel, &got), 0);
        std::vector<SRgba> expected;
        for (uint32_t y = 0; y < 28; ++y)
            for (uint32_t x = 0; x < 37; ++x) expected.push_back(src.Pixels[(2 + y) * 40 + 3 + x]);
        EXPECT_LE(MaxDifference(got, expected, type == JPEG_WRITE_GREY), 12);
    }
}

TEST(JpegWriter, RefusalsAndFailedWrites) {
    SSource src{MakePattern(64, 64), 64};
    CJpegWriter writer;
    const SWagRect rect = {0, 0, 64, 64};
    EXPECT_EQ(writer.Write(&rect, SupplyPixel, &src, 2, 90), WAG_E_NO_CALLBACKS);
    EXPECT_EQ(writer.SetCallbacks(nullptr, MemFlush, nullptr, 0, 0, 0), WAG_E_ARGUMENT);
    SMemSink sink;
    ASSERT_EQ(writer.SetCallbacks(MemWrite, MemFlush, &sink, 0, 0, 0), 0);
    // Left equals right, so the rectangle has ten rows but no columns and counts as empty.
    const SWagRect flat = {5, 0, 5, 10};
    EXPECT_EQ(writer.Write(&flat, SupplyPixel, &src, 2, 90), WAG_E_EMPTY_RECT);
    EXPECT_EQ(writer.Write(&rect, SupplyPixel, &src, 3, 90), WAG_E_UNSUPPORTED);
    EXPECT_EQ(writer.Write(&rect, nullptr, &src, 2, 90), WAG_E_ARGUMENT);
    // The writer holds the sink's address, so changing the sink here takes effect without
    // registering it again. The failed write comes back as a library error, and once the limit is
    // lifted the same writer must complete a picture.
    sink.FailAfter = 100;
    EXPECT_EQ(writer.Write(&rect, SupplyPixel, &src, 2, 90), WAG_E_JPEG_LIBRARY);
    sink.FailAfter = -1;
    sink.Data.clear();
    EXPECT_EQ(writer.Write(&rect, SupplyPixel, &src, 2, 90), 0);
}
