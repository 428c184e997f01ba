// Damaged pictures: deterministic variants of valid PNG and JPEG files (bit flips, truncations,
// bytes and length fields set to extremes) go through the loaders in memory. Every variant must end
// with a result code, or with a picture written inside its buffer; none may crash or hang.
#include <gtest/gtest.h>

#include <functional>

#include "Lib/app/CRC.h"
#include "Lib/user/wag/JpegLoader.h"
#include "Lib/user/wag/PngLoader.h"
#include "PictureFixtures.h"

namespace {

// The CRC that PNG uses, one bit at a time: reflected polynomial, with start value and result
// inverted. 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
// polynomial is applied without a branch. For the four type bytes of an empty IEND chunk it gives
// 0xAE426082.
uint32_t Crc32(const uint8_t* data, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Widening each byte before the shift keeps a top byte of 0x80 or more from overflowing a signed
// int. Both helpers need four bytes at p.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Length is what the file declares, which in a damaged file can reach past the end. A chunk takes
// 12 bytes more than that: length, type and checksum.
struct SChunk {
    size_t Offset;  // of the length field
    uint32_t Length;
};

// Walks the chunks from behind the 8-byte signature. IHDR at 8 with length 13 leads to the next
// chunk at 8 + 12 + 13 = 33. A chunk with an oversized length is still listed, after which the
// walk ends, so callers must check that its data lies inside the file.
std::vector<SChunk> PngChunks(const std::vector<uint8_t>& file) {
    std::vector<SChunk> chunks;
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const uint32_t length = Be32(&file[at]);
        chunks.push_back({at, length});
        at += 12 + static_cast<size_t>(length);
    }
    return chunks;
}

// Recomputes the checksum of the chunk that holds byte position, so that a change gets past it.
void FixPngCrc(std::vector<uint8_t>& file, size_t position) {
    // The chunks are read from the file as already changed, so a new length counts as it stands,
    // and a chunk that now runs past the end is left alone. For IHDR at 8, positions 8 to 28
    // match, the checksum covers 17 bytes from 12 and is stored at 29. A position in the signature
    // or in a checksum matches nothing, so such a change stays.
    for (const SChunk& c : PngChunks(file)) {
        if (position >= c.Offset && position < c.Offset + 8 + c.Length && c.Offset + 12 + c.Length <= file.size()) {
            PutBe32(&file[c.Offset + 8 + c.Length], Crc32(&file[c.Offset + 4], 4 + c.Length));
            return;
        }
    }
}

// Length is the declared one and includes its own two bytes but not the marker, so the next
// segment starts at Marker + 2 + Length.
struct SJpegSegment {
    size_t Marker;  // offset of 0xFF
    uint8_t Code;
    uint16_t Length;
};

// Starts behind the two-byte start marker and stops at the first scan header, which is then the
// last entry. Each step moves on by at least 2, so a declared length of 0 cannot stall the loop.
std::vector<SJpegSegment> JpegSegments(const std::vector<uint8_t>& file) {
    std::vector<SJpegSegment> segments;
    size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        const uint8_t code = file[at + 1];
        const uint16_t length = static_cast<uint16_t>(file[at + 2] << 8 | file[at + 3]);
        segments.push_back({at, code, length});
        if (code == 0xDA) break;  // scan data follows
        at += 2 + length;
    }
    return segments;
}

// Codes is indexed by result code. A variant whose header is accepted is counted there twice, once
// for the header and once for the decode, so the entries can add up to more than Variants. Decoded
// leaves out pictures decoded without a buffer.
struct SStats {
    int Variants = 0;
    int Decoded = 0;
    int Codes[WAG_RESULT_LAST + 1] = {};
};

struct SRowLimit {
    uint32_t Calls = 0;
    uint32_t Limit = 0;
};
// Lets Limit calls pass and cancels on the next one: with a limit of 64, the 65th call returns 1.
// This bounds the time spent on a variant that declares a huge picture.
int LimitRows(void* data) {
    SRowLimit* l = static_cast<SRowLimit*>(data);
    return ++l->Calls > l->Limit ? 1 : 0;
}

// Keeps the largest colour buffer at 256 * 256 * 4 = 262,144 bytes plus the guard.
constexpr uint32_t kMaxEdge = 256;
constexpr uint32_t kGuard = 64;

// Decodes one variant into a buffer of the header's size (or, for a header too large for a test
// buffer, into no output with a row limit) and checks that nothing outside the buffer was written.
template <class TLoader>
void RunVariant(TLoader& loader, SMemStream& stream, const std::vector<uint8_t>& data, bool palette,
                SStats* stats) {
    // One loader and one stream serve a whole run of variants, so the position must go back to the
    // start, and whatever a damaged file left in the loader is put to the test by the next one.
    stream.Data = data;
    stream.Position = 0;
    ++stats->Variants;
    const int header = loader.ReadHeader();
    // The range checks come before the code is used as an index into Codes. A failed ASSERT leaves
    // this function but not the test that called it.
    ASSERT_GE(header, 0);
    ASSERT_LE(header, WAG_RESULT_LAST);
    ++stats->Codes[header];
    if (header != 0) return;
    const uint32_t w = loader.GetWidth(), h = loader.GetHeight();
    SRowLimit limit;
    int code;
    if (w == 0 || h == 0 || w > kMaxEdge || h > kMaxEdge) {
        uint8_t dummy = 0;
        SPixelBufferDesc none;
        InitPixelBufferDesc(&none, &dummy, 1, PIXEL_KIND_NONE, 1, 0, 0, 0, 0);
        limit.Limit = 64;
        code = loader.Decode(&none, 1, LimitRows, &limit);
    } else {
        const size_t pitch = static_cast<size_t>(w) * 4;
        std::vector<uint8_t> buffer(pitch * h + kGuard, 0xCD);
        std::vector<uint8_t> indexes(static_cast<size_t>(w) * h + kGuard, 0xCD);
        SPixelBufferDesc d[2];
        InitPixelBufferDesc(&d[0], buffer.data(), static_cast<int32_t>(pitch), PIXEL_KIND_DIRECT, 4, 0xFF0000,
                            0xFF00, 0xFF, 0xFF000000);
        InitPixelBufferDesc(&d[1], indexes.data(), static_cast<int32_t>(w), PIXEL_KIND_PALETTE_INDEX, 1, 0, 0, 0, 0);
        // Allows some more calls than there are rows, so that a sound picture is not cancelled.
        limit.Limit = h + 16;
        code = loader.Decode(d, palette ? 2 : 1, LimitRows, &limit);
        // The guard bytes behind both buffers are checked whatever the result code is, since a
        // decode that fails could have written too far before it stopped.
        for (uint32_t i = 0; i < kGuard; ++i) {
            ASSERT_EQ(buffer[pitch * h + i], 0xCD);
            ASSERT_EQ(indexes[static_cast<size_t>(w) * h + i], 0xCD);
        }
        if (code == 0) {
            ++stats->Decoded;
            EXPECT_EQ(loader.GetWidth(), w);
            EXPECT_EQ(loader.GetHeight(), h);
        }
    }
    ASSERT_GE(code, 0);
    ASSERT_LE(code, WAG_RESULT_LAST);
    ++stats->Codes[code];
}

// The variants of one file; fixUp lets a format repair its checksums after a change.
void ForEachVariant(const std::vector<uint8_t>& base, const std::function<void(std::vector<uint8_t>&, size_t)>& fixUp,
                    const std::function<void(const std::vector<uint8_t>&)>& run) {
    // Each byte position gives one flipped bit, two extreme values and one truncation, plus a
    // repaired copy of the flip when fixUp is set. That makes five runs per byte for PNG and four
    // for JPEG.
    for (size_t i = 0; i < base.size(); ++i) {
        std::vector<uint8_t> v = base;
        // The factor 5 shares no divisor with 8, so eight neighbouring bytes get eight different
        // bits flipped: 3, 0, 5, 2, 7, 4, 1, 6.
        v[i] ^= static_cast<uint8_t>(1u << ((i * 5 + 3) % 8));
        run(v);
        if (fixUp) {
            fixUp(v, i);
            run(v);
        }
        for (uint8_t extreme : {uint8_t(0x00), uint8_t(0xFF)}) {
            v = base;
            v[i] = extreme;
            // Checksums are repaired at even positions only, so that both a stale checksum and a
            // value that gets past it are tried.
            if (fixUp && (i % 2 == 0)) fixUp(v, i);
            run(v);
        }
        // Keeps the first i bytes; i = 0 gives an empty file.
        run(std::vector<uint8_t>(base.begin(), base.begin() + i));
    }
}

}  // namespace

TEST(DamagedPictures, PngVariantsEndWithACodeOrAPicture) {
    // Width, height, colour type and bit depth, then interlacing. Between them the bases use the
    // five PNG colour types 0, 2, 3, 4 and 6.
    struct {
        SPngShape Shape;
    } bases[] = {{{8, 8, 6, 8, false}}, {{7, 5, 3, 4, false}}, {{6, 6, 0, 16, false}},
                 {{5, 5, 4, 8, false}}, {{9, 3, 0, 1, false}}, {{6, 6, 2, 8, true}},
                 {{4, 4, 6, 16, false}}, {{6, 4, 3, 8, false}}, {{3, 7, 2, 16, false}}};
    std::vector<SRgba> palette;
    for (int i = 0; i < 16; ++i) palette.push_back(SRgba{uint8_t(i * 9), uint8_t(i * 3), uint8_t(255 - i), 255});
    SStats stats;
    CPngLoader loader;
    SMemStream stream;
    ASSERT_EQ(loader.SetCallbacks(MemReadExact, MemRewind, 0, 0, &stream), 0);
    for (const auto& b : bases) {
        auto pixels = MakePattern(b.Shape.Width, b.Shape.Height);
        // Keeps R below 16, the number of palette entries, even for the base with 8-bit indexes.
        if (b.Shape.ColorType == 3)
            for (size_t i = 0; i < pixels.size(); ++i) pixels[i].R = static_cast<uint8_t>(i % 16);
        std::vector<SRgba> entries = palette;
        if (b.Shape.ColorType == 3 && b.Shape.BitDepth < 4) entries.resize(1u << b.Shape.BitDepth);
        const std::vector<uint8_t> base = MakePng(b.Shape, pixels, entries);
        ASSERT_FALSE(base.empty());
        const bool isPalette = b.Shape.ColorType == 3;
        auto run = [&](const std::vector<uint8_t>& v) { RunVariant(loader, stream, v, isPalette, &stats); };
        // The untouched file decodes.
        const int before = stats.Decoded;
        run(base);
        // The interlaced base is expected not to decode; its variants still have to end with a
        // code.
        EXPECT_EQ(stats.Decoded, before + (b.Shape.Interlaced ? 0 : 1));

        ForEachVariant(base, FixPngCrc, run);
        // Length fields and header values at their extremes, with checksums repaired.
        for (const SChunk& c : PngChunks(base)) {
            // A PNG checksum covers type and data but not the length, so it is not recomputed
            // here. For the empty IEND chunk, c.Length - 1 wraps to 0xFFFFFFFF.
            for (uint32_t length : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, c.Length + 1, c.Length - 1}) {
                std::vector<uint8_t> v = base;
                PutBe32(&v[c.Offset], length);
                run(v);
            }
        }
        // The signature takes 8 bytes and the chunk's length and type another 8, which puts the
        // width at 16 and the height at 20. The values 255 and 257 lie on either side of kMaxEdge
        // and so reach both branches of RunVariant.
        for (size_t field : {16u, 20u}) {  // IHDR width, height
            for (uint32_t value : {0u, 1u, 255u, 257u, 65536u, 1000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
                std::vector<uint8_t> v = base;
                PutBe32(&v[field], value);
                FixPngCrc(v, field);
                run(v);
            }
        }
        for (size_t field : {24u, 25u, 26u, 27u, 28u}) {  // depth, colour type, compression, filter, interlace
            for (uint8_t value : {0, 1, 2, 3, 4, 6, 8, 16, 255}) {
                std::vector<uint8_t> v = base;
                v[field] = value;
                FixPngCrc(v, field);
                run(v);
            }
        }
    }
    // The floor on the count guards against a generator that quietly yields few variants; the
    // checks after it make sure that both good and bad outcomes were reached.
    EXPECT_GE(stats.Variants, 5000);
    EXPECT_GT(stats.Decoded, 0);
    EXPECT_GT(stats.Codes[WAG_E_DAMAGED], 0);
    EXPECT_GT(stats.Codes[WAG_E_READ], 0);
    std::printf("PNG variants: %d, decoded %d\n", stats.Variants, stats.Decoded);
}

TEST(DamagedPictures, JpegVariantsEndWithACodeOrAPicture) {
    struct {
        uint32_t W, H;
        int Components;
        bool Progressive;
    } bases[] = {{16, 16, 3, false}, {8, 8, 1, false}, {16, 8, 3, true}};
    SStats stats;
    CJpegLoader loader;
    SMemStream stream;
    ASSERT_EQ(loader.SetCallbacks(MemReadUpTo, MemRewind, 0, 0, &stream), 0);
    for (const auto& b : bases) {
        const std::vector<uint8_t> base = MakeJpeg(b.W, b.H, b.Components, 75, b.Progressive, MakePattern(b.W, b.H));
        ASSERT_FALSE(base.empty());
        auto run = [&](const std::vector<uint8_t>& v) { RunVariant(loader, stream, v, false, &stats); };
        const int before = stats.Decoded;
        run(base);
        EXPECT_EQ(stats.Decoded, before + 1);

        // JPEG segments carry no checksum, so there is nothing to repair.
        ForEachVariant(base, nullptr, run);
        // Cut anywhere in its scan data but still closed by an end marker: a sequential picture
        // is damaged wherever it is cut (the library warns of the segment that ended early).
        const SJpegSegment scan = JpegSegments(base).back();
        ASSERT_EQ(scan.Code, 0xDA);
        // Starts right behind the scan header and stops short of the end marker, so each cut
        // removes at least one byte of coded data before the new marker is added.
        for (size_t at = scan.Marker + 2 + scan.Length; at + 2 < base.size(); ++at) {
            std::vector<uint8_t> v(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(at));
            v.insert(v.end(), {0xFF, 0xD9});
            const int damaged = stats.Codes[WAG_E_DAMAGED];
            run(v);
            // For the progressive base these cuts need only satisfy the checks in RunVariant; no
            // particular code is expected.
            if (!b.Progressive) {
                EXPECT_EQ(stats.Codes[WAG_E_DAMAGED], damaged + 1) << "cut at " << at;
            }
        }
        for (const SJpegSegment& s : JpegSegments(base)) {
            // A length counts its own two bytes, so 0 and 1 are below the smallest possible value,
            // and 2 declares an empty segment.
            for (uint32_t length : {0u, 1u, 2u, 3u, 0x7FFFu, 0xFFFFu, s.Length + 1u, s.Length - 1u}) {
                std::vector<uint8_t> v = base;
                v[s.Marker + 2] = uint8_t(length >> 8);
                v[s.Marker + 3] = uint8_t(length);
                run(v);
            }
            if (s.Code == 0xC0 || s.Code == 0xC2) {  // frame header: precision, height, width, components
                for (uint32_t value : {0u, 1u, 255u, 4096u, 30000u, 65500u, 0xFFFFu}) {
                    // Offset 5 is the height and 7 the width, each two bytes with the high one
                    // first.
                    for (size_t field : {5u, 7u}) {
                        std::vector<uint8_t> v = base;
                        v[s.Marker + field] = uint8_t(value >> 8);
                        v[s.Marker + field + 1] = uint8_t(value);
                        run(v);
                    }
                }
                for (uint8_t value : {0, 1, 2, 4, 12, 16, 255}) {
                    // Offset 4 is the sample precision and 9 the number of components, one byte
                    // each.
                    for (size_t field : {4u, 9u}) {
                        std::vector<uint8_t> v = base;
                        v[s.Marker + field] = value;
                        run(v);
                    }
                }
            }
        }
    }
    EXPECT_GE(stats.Variants, 5000);
    EXPECT_GT(stats.Decoded, 0);
    EXPECT_GT(stats.Codes[WAG_E_JPEG_LIBRARY], 0);
    std::printf("JPEG variants: %d, decoded %d\n", stats.Variants, stats.Decoded);
}
