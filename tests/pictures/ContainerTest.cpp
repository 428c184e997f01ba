// Picture containers made by the tools' writer, read back through the loader and the content
// information; damaged containers; and a mutation run over thousands of variants.
#include <gtest/gtest.h>

#include <cstring>

#include "Common/Utilitys/Gaf004Utility.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "Common/Utilitys/WagUtility.h"
#include "Lib/app/CRC.h"
#include "Lib/user/wag/WagFormat.h"
#include "Lib/user/wag/WagLoader.h"
#include "common/TestSupport.h"
#include "common/WagWriter.h"

using namespace WagFormat;

namespace {

// Fills pixels row by row from the top, four bytes each in the order red, green, blue, alpha. The
// casts let values wrap at 256. For seed 1 the pixel at x 1, y 1 holds 8, 12, 1 and 17. The result
// depends on the arguments alone, so tests can recompute what a decode must give.
SWagRgbaPicture Pattern(uint32_t w, uint32_t h, uint32_t seed) {
    SWagRgbaPicture p;
    p.Width = w;
    p.Height = h;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            p.Pixels.push_back(static_cast<uint8_t>(x * 7 + seed));
            p.Pixels.push_back(static_cast<uint8_t>(y * 11 + seed));
            p.Pixels.push_back(static_cast<uint8_t>(x ^ y ^ seed));
            // With x and y both below 16 no two pixels share an alpha value, so swapped axes or a
            // shifted row show up in a comparison.
            p.Pixels.push_back(static_cast<uint8_t>(x * 16 + y));
        }
    return p;
}

// Gives a content with a picture, an alpha picture, a mosaic, four names and a centre. The first
// four kinds become seven chunks in the container; the centre is a trailer inside the image body
// and adds none. Tests that index chunk headers rely on this number.
SWagSourceContent FullContent(uint32_t w, uint32_t h, uint32_t seed) {
    SWagSourceContent c;
    c.Image = Pattern(w, h, seed);
    c.HasAlphaPicture = true;  // from the picture's own alpha, as a grey picture
    // The seed ends the first name, so seed 2 gives "ayu_02" behind a folder part. Lookups by name
    // can then tell contents of one container apart.
    c.Names = {"chara\\ayu_0" + std::to_string(seed), "second", "third", "fourth"};
    c.HasCenter = true;
    // The seed shifts x, so a centre read from the wrong content is noticed: seed 2 gives 102,
    // seed 7 gives 107. The negative y shows that the sign survives storage.
    c.CenterX = 100 + static_cast<int32_t>(seed);
    c.CenterY = -7;
    c.HasMosaic = true;
    SMosaicAreaRecord circle = {3, 4, 2, 2};
    c.Mosaic.AddArea(MOSAIC_CIRCLE, &circle);
    return c;
}

// The default owner is one that the readers accept; another owner can be passed to see a
// well-formed container turned away.
std::vector<uint8_t> BuildContainer(const std::vector<SWagSourceContent>& contents, const char* owner = "tavel") {
    CWagWriter writer(owner);
    for (const auto& c : contents) writer.Add(c);
    std::vector<uint8_t> bytes;
    // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and so do
    // not compile in a function that returns a vector.
    EXPECT_TRUE(writer.Build(bytes, nullptr));
    return bytes;
}

// A file handle on a temporary file holding the bytes, at position 0.
class CTempContainer {
public:
    explicit CTempContainer(const std::vector<uint8_t>& bytes, const wchar_t* name = L"pic.wag") {
        m_path = m_folder.File(name);
        WriteWholeFile(m_path, bytes);
        // Sharing for reading lets a test read the same file again through Path() while this
        // handle stays open.
        m_file = CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    // The body of a destructor runs before the members are destroyed, so the handle is closed
    // before m_folder's own destructor runs.
    ~CTempContainer() { CloseHandle(m_file); }
    HANDLE Handle() const { return m_file; }
    const std::wstring& Path() const { return m_path; }
    CTempFolder& Folder() { return m_folder; }

private:
    // Declared before m_path and m_file so that it is destroyed after them; the constructor needs
    // it first to form the path.
    CTempFolder m_folder;
    std::wstring m_path;
    HANDLE m_file;
};

// Containers start at the handle's current position: put it back at the start.
HANDLE AtStart(HANDLE file) {
    // The handle is returned so that the rewind can stand inside the argument list of the call
    // that reads from it.
    LARGE_INTEGER zero = {};
    SetFilePointerEx(file, zero, nullptr, FILE_BEGIN);
    return file;
}

// Masks in the order red, green, blue, alpha for a 32-bit pixel. In little-endian memory the bytes
// lie as blue, green, red, alpha.
const uint32_t kArgbMasks[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};

// Decodes one content into a tightly packed 32-bit buffer, top row first, and hands back the
// loader's result code unchanged. The caller must pass the true width and height, since the buffer
// is sized from them alone.
int DecodeArgb(CGaf004Loader& loader, uint32_t index, uint32_t w, uint32_t h, std::vector<uint32_t>& pixels,
               uint32_t flags = 0) {
    // The fill value is written anew at each call, so pixels of an earlier decode into the same
    // vector cannot pass for new ones, and a test can see that a refused decode left the buffer
    // alone.
    pixels.assign(static_cast<size_t>(w) * h, 0x12345678u);
    SWagTargetDesc t;
    InitWagTargetDesc(&t, reinterpret_cast<uint8_t*>(pixels.data()), static_cast<int32_t>(w * 4), 4, kArgbMasks[0],
                      kArgbMasks[1], kArgbMasks[2], kArgbMasks[3]);
    t.Flags = flags;
    return loader.DecodeImageWithAlpha(index, &t, 1, nullptr, nullptr);
}

// Packs a source pixel the way kArgbMasks lays it out. For Pattern(8, 8, 3) at x 1, y 1 the bytes
// are 10, 14, 3 and 17, which gives 0x110A0E03 with alpha and 0xFF0A0E03 without.
uint32_t ExpectedArgb(const SWagRgbaPicture& p, uint32_t x, uint32_t y, bool withAlpha) {
    const uint8_t* q = &p.Pixels[(static_cast<size_t>(y) * p.Width + x) * 4];
    return (withAlpha ? static_cast<uint32_t>(q[3]) << 24 : 0xFF000000u) | q[0] << 16 | q[1] << 8 | q[2];
}

// Offsets of the chunk headers of every content (for damaging single fields).
struct SLayout {
    // One offset for each content, in the order of the offset table.
    std::vector<size_t> ContentHeaders;
    // One flat list over the contents in order, not grouped. Where content 0 has seven chunks,
    // index 7 is the first chunk of content 1.
    std::vector<size_t> ChunkHeaders;
};
// Follows the offset table to each content header, then steps from chunk to chunk by the stated
// sizes. It checks neither CRCs nor bounds, so it must be given bytes as the writer made them,
// before a test changes them.
SLayout Walk(const std::vector<uint8_t>& file) {
    SLayout layout;
    const uint32_t count = GetU32(file.data() + 6);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t raw[4];
        // The bytes are unscrambled in a copy, so the container itself stays as stored. Table
        // entries are scrambled one by one, which is why each is treated as a separate run of four
        // bytes.
        std::memcpy(raw, file.data() + kOffsetTablePosition + 4 * i, 4);
        UnscrambleBytes(raw, 4, 0, 0);
        size_t at = GetU32(raw);
        layout.ContentHeaders.push_back(at);
        uint8_t head[8];
        std::memcpy(head, file.data() + at, 8);
        UnscrambleBytes(head, 8, 0, 0);
        // In a content header the value after the tag is the number of chunks; in a chunk header
        // the same field is the size of the body in bytes.
        const uint32_t chunks = GetU32(head + 4);
        at += kChunkHeaderTotal;
        for (uint32_t c = 0; c < chunks; ++c) {
            layout.ChunkHeaders.push_back(at);
            std::memcpy(head, file.data() + at, 8);
            UnscrambleBytes(head, 8, 0, 0);
            // The stated size covers the body without its header, so both are added to reach the
            // next chunk.
            at += kChunkHeaderTotal + GetU32(head + 4);
        }
    }
    return layout;
}

// Rewrites the value field of a header (tag and value, scrambled, CRC over the stored bytes).
void SetHeaderValue(std::vector<uint8_t>& file, size_t at, uint32_t value) {
    // The value can be changed only in the unscrambled form, and the CRC must come last because it
    // covers the scrambled bytes. The body behind the header stays as it was: a changed size
    // alters what a reader believes, not what the file holds.
    uint8_t head[8];
    std::memcpy(head, file.data() + at, 8);
    UnscrambleBytes(head, 8, 0, 0);
    PutU32(head + 4, value);
    ScrambleBytes(head, 8);
    std::memcpy(file.data() + at, head, 8);
    uint16_t crc = 0;
    UpdateCrc16(head, 8, &crc);
    PutCrc(file.data() + at + 8, crc);
}

// The file header's CRC covers everything from byte 0 to the end of the offset table and is stored
// right behind it. Its place therefore depends on the count field: raising the count from 2 to 4
// moves it eight bytes on, over bytes that belonged to the first content.
void FixHeaderCrc(std::vector<uint8_t>& file) {
    const uint32_t count = GetU32(file.data() + 6);
    const size_t end = kOffsetTablePosition + 4ull * count;
    // A count whose table and CRC would not fit in the file leaves the bytes as they are.
    if (end + 2 > file.size()) return;
    uint16_t crc = 0;
    UpdateCrc16(file.data(), static_cast<uint32_t>(end), &crc);
    PutCrc(file.data() + end, crc);
}

}  // namespace

// Sends one container of two contents through the loader and then through the helpers that open
// the handle themselves. The contents differ in size, name and centre, so an answer taken from the
// wrong one fails.
TEST(Container, ToolBuiltContainerLoadsWithAlphaNamesCentreAndMosaic) {
    const SWagSourceContent a = FullContent(13, 9, 1), b = FullContent(5, 4, 2);
    CTempContainer file(BuildContainer({a, b}));
    CGaf004Loader loader;
    ASSERT_EQ(loader.OpenFromHandle(file.Handle(), "k", 1), WAG_OK);
    ASSERT_EQ(loader.GetContentCount(), 2u);
    SWagContentInfo info = {};
    // The caller states the record's size before the call; a size that does not fit is answered
    // with WAG_E_RECORD_SIZE, as the test of damaged headers shows.
    info.Size = sizeof(info);
    ASSERT_EQ(loader.GetContentInfo(0, &info), WAG_OK);
    EXPECT_EQ(info.Image.Width, 13u);
    EXPECT_EQ(info.Image.Height, 9u);
    // PNG colour type 2 is RGB without alpha and type 0 is grey: the transparency travels in the
    // second picture and not in the colour picture.
    EXPECT_EQ(info.Image.ColorType, 2u);
    EXPECT_EQ(info.Alpha.Width, 13u);
    EXPECT_EQ(info.Alpha.ColorType, 0u);
    // Ordinals count the chunks within the content from 0: image, alpha, mosaic, and then the
    // names.
    EXPECT_EQ(info.Chunks.ImageOrdinal, 0);
    EXPECT_EQ(info.Chunks.AlphaOrdinal, 1);
    EXPECT_EQ(info.Chunks.MosaicOrdinal, 2);
    EXPECT_EQ(info.Chunks.NameCount, 3u);  // the fourth name is ignored

    std::vector<uint32_t> pixels;
    ASSERT_EQ(DecodeArgb(loader, 0, 13, 9, pixels), WAG_OK);
    for (uint32_t y = 0; y < 9; ++y)
        for (uint32_t x = 0; x < 13; ++x) ASSERT_EQ(pixels[y * 13 + x], ExpectedArgb(a.Image, x, y, true));
    // Flag bit 0: alpha from the colour picture only (opaque RGB).
    ASSERT_EQ(DecodeArgb(loader, 0, 13, 9, pixels, WAG_TARGET_ALPHA_FROM_IMAGE), WAG_OK);
    // Pixel 5 is x 5, y 0. Its source alpha is 80, so the opaque value expected here, 0xFF240104,
    // shows that the alpha picture was left out.
    EXPECT_EQ(pixels[5], ExpectedArgb(a.Image, 5, 0, false));

    char name[300] = {};
    EXPECT_EQ(loader.ReadName(0, 0, name, 12), WAG_E_BUFFER_SMALL);  // as long as the name: no room for the 0
    ASSERT_EQ(loader.ReadName(0, 0, name, 13), WAG_OK);
    EXPECT_STREQ(name, "chara\\ayu_01");

    // Starts at a value that is no valid index here, so the 1 checked below must come from the
    // lookup.
    uint32_t index = 99;
    // With the flag false the search passes over the folder part "chara\" and the case of the
    // letters. With it true the same text finds nothing.
    EXPECT_EQ(Find4agContentByName(&index, AtStart(file.Handle()), L"pic.wag", L"AYU_02", false, nullptr, 0), S_OK);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(Find4agContentByName(&index, AtStart(file.Handle()), L"pic.wag", L"AYU_02", true, nullptr, 0),
              E_CONTENT_NOT_FOUND);
    POINT centre = {};
    // Content 1 was made with seed 2, hence x is 100 + 2.
    ASSERT_EQ(Read4agCenterPointFromHandle(&centre, AtStart(file.Handle()), L"pic.wag", 1, nullptr, 0), S_OK);
    EXPECT_EQ(centre.x, 102);
    EXPECT_EQ(centre.y, -7);

    CUlMosaicArea set;
    ASSERT_EQ(set.Create(16, 1280, 720), 0u);
    ASSERT_EQ(ReadContentMosaic(&loader, 0, &set), S_OK);
    ASSERT_EQ(set.GetCount(), 1);
    EXPECT_EQ(set.First()->Record.X, 3);

    C4agContentsInfo all;
    ASSERT_EQ(all.LoadFromHandle(AtStart(file.Handle()), L"pic.wag", nullptr, 0), S_OK);
    ASSERT_EQ(all.GetCount(), 2u);
    EXPECT_EQ(all.GetEntry(1)->Width, 5u);
    EXPECT_EQ(all.IndexOfName(L"ayu_01", false), 0);

    // The alpha plane takes the "ALFA" picture.
    uint8_t* plane = nullptr;
    uint32_t pw = 0, ph = 0;
    CGaf004Loader other;
    ASSERT_EQ(other.OpenFromHandle(AtStart(file.Handle()), "k", 1), WAG_OK);
    ASSERT_TRUE(LoadWagAlphaPlane(&plane, &other, 0, "k", 1, true, &pw, &ph));
    // In a plane of 13 by 9 this is index 8 * 13 + 2 = 106, the third pixel of the picture's top
    // row. Its source alpha is 2 * 16 + 0 = 32.
    EXPECT_EQ(plane[(ph - 1) * pw + 2], a.Image.Pixels[2 * 4 + 3]);  // bottom-up: row 0 is last
    // The plane belongs to the caller after a successful load and goes back through its own
    // release function.
    FreeWagAlphaPlane(plane);
}

// Owner names are compared exactly, so a capital letter or a trailing space is enough for refusal,
// and a null name is refused too. Keys made from file names, by contrast, ignore the folder and
// the case of the letters.
TEST(Container, OwnerCheckAndKeys) {
    EXPECT_TRUE(IsWagOwnerAccepted("tavel"));
    EXPECT_TRUE(IsWagOwnerAccepted("quill"));
    EXPECT_FALSE(IsWagOwnerAccepted("Tavel"));
    EXPECT_FALSE(IsWagOwnerAccepted("quill "));
    EXPECT_FALSE(IsWagOwnerAccepted(nullptr));
    uint8_t k1[WAG_KEY_MAX], k2[WAG_KEY_MAX];
    const uint32_t n1 = MakeWagKeyFromFileName(L"gd\\BG0001.WAG", k1), n2 = MakeWagKeyFromFileName(L"bg0001.wag", k2);
    ASSERT_EQ(n1, n2);
    EXPECT_EQ(std::memcmp(k1, k2, n1), 0);
    // The length returned counts the closing 0 byte, and the checks hold it between 64 and 319.
    EXPECT_GE(n1, 64u);
    EXPECT_LE(n1, 319u);
    EXPECT_EQ(k1[n1 - 1], 0);
    // A null buffer asks for the length alone. A path that ends in a backslash has no file name
    // left, yet the key still reaches the minimum length.
    EXPECT_GE(MakeWagKeyFromFileName(L"folder\\", nullptr), 64u);

    // The container is well formed and does hold the name "ayu_01". The owner is the one thing
    // that can make the calls below fail, and the lookup answers E_FAIL instead of
    // E_CONTENT_NOT_FOUND.
    CTempContainer file(BuildContainer({FullContent(4, 4, 1)}, "Tavel"));
    uint32_t index = 0;
    EXPECT_EQ(Find4agContentByName(&index, AtStart(file.Handle()), L"pic.wag", L"ayu_01", false, nullptr, 0), E_FAIL);
    uint8_t* plane = nullptr;
    EXPECT_FALSE(LoadWagAlphaPlaneFromHandle(&plane, AtStart(file.Handle()), 0, "k", 1, false, nullptr, nullptr));
}

// Fault mended: an alpha picture of another size would be written through the colour picture's rows.
TEST(Container, AlphaPictureOfAnotherSizeIsRefused) {
    SWagSourceContent c = FullContent(8, 8, 3);
    // A picture given here stands in for the alpha picture otherwise made from the image's own
    // alpha. It is one column wider than the image, 9 against 8.
    c.AlphaPicture = Pattern(9, 8, 3);
    CTempContainer file(BuildContainer({c}));
    CGaf004Loader loader;
    ASSERT_EQ(loader.OpenFromHandle(file.Handle(), "k", 1), WAG_OK);
    std::vector<uint32_t> pixels;
    EXPECT_EQ(DecodeArgb(loader, 0, 8, 8, pixels), WAG_E_DAMAGED);
    EXPECT_EQ(pixels[0], 0x12345678u);  // nothing written
    uint8_t* plane = nullptr;
    EXPECT_FALSE(LoadWagAlphaPlaneFromHandle(&plane, AtStart(file.Handle()), 0, "k", 1, false, nullptr, nullptr));
    // Flag bit 0 takes the alpha from the colour picture: the other alpha picture plays no part.
    ASSERT_EQ(loader.OpenFromHandle(AtStart(file.Handle()), "k", 1), WAG_OK);
    EXPECT_EQ(DecodeArgb(loader, 0, 8, 8, pixels, WAG_TARGET_ALPHA_FROM_IMAGE), WAG_OK);
    // Pixel 9 in a picture 8 wide is x 1, y 1.
    EXPECT_EQ(pixels[9], ExpectedArgb(c.Image, 1, 1, false));
}

TEST(Container, DamagedHeadersAndOrdinals) {
    std::vector<uint8_t> good = BuildContainer({FullContent(6, 5, 1), FullContent(6, 5, 2)});
    // The same loader object is opened again in each block below, so reopening after both success
    // and refusal is covered as well.
    CGaf004Loader loader;
    {
        std::vector<uint8_t> v = good;
        // The header CRC is not redone, so it no longer fits either. The expected code shows that
        // the version is reported ahead of the CRC.
        PutU16(v.data() + 4, 0x0102);
        CTempContainer f(v);
        EXPECT_EQ(loader.OpenFromHandle(f.Handle(), "k", 1), WAG_E_CONTAINER_VERSION);
        v[20] ^= 1;  // owner area: header CRC
        // With the version put back, the flipped owner byte is the only difference from the good
        // container, and the CRC check has to find it.
        PutU16(v.data() + 4, kVersion);
        CTempContainer g(v);
        EXPECT_EQ(loader.OpenFromHandle(g.Handle(), "k", 1), WAG_E_SIGNATURE);
    }
    {
        std::vector<uint8_t> v = good;
        const SLayout layout = Walk(v);
        // Changes the last tag byte of the alpha picture's header without redoing its CRC. Opening
        // still succeeds, since this header is examined when content 0 is asked for. Content 1 is
        // reached through its own table entry and stays readable.
        v[layout.ChunkHeaders[1] + 3] ^= 0x40;  // first content's second chunk header
        CTempContainer f(v);
        ASSERT_EQ(loader.OpenFromHandle(f.Handle(), "k", 1), WAG_OK);
        SWagContentInfo info = {};
        info.Size = sizeof(info);
        EXPECT_EQ(loader.GetContentInfo(0, &info), WAG_E_DAMAGED);
        // Set again so that the next call does not depend on what the failed one left in the
        // record.
        info.Size = sizeof(info);
        EXPECT_EQ(loader.GetContentInfo(1, &info), WAG_OK);
        std::vector<uint32_t> pixels;
        EXPECT_EQ(DecodeArgb(loader, 1, 6, 5, pixels), WAG_OK);
        info.Size = 119;
        EXPECT_EQ(loader.GetContentInfo(1, &info), WAG_E_RECORD_SIZE);
    }
    {
        SWagSourceContent c = FullContent(6, 5, 1);
        // Puts the mosaic ahead of the image, so the image has ordinal 1: the loader has to find
        // it by its tag and not by its place.
        c.MosaicFirst = true;
        c.HasAlphaPicture = false;
        CTempContainer f(BuildContainer({c}));
        ASSERT_EQ(loader.OpenFromHandle(f.Handle(), "k", 1), WAG_OK);
        SWagContentInfo info = {};
        info.Size = sizeof(info);
        ASSERT_EQ(loader.GetContentInfo(0, &info), WAG_OK);
        EXPECT_EQ(info.Chunks.ImageOrdinal, 1);
        wchar_t name[WAG_NAME_CHARS];
        // The index names a content, and the text returned is that content's second name. The
        // container has one content, so index 1 ends the listing even though content 0 has further
        // names.
        ASSERT_EQ(ReadWagContentName(AtStart(f.Handle()), L"pic.wag", 0, name), S_OK);
        EXPECT_STREQ(name, L"second");
        EXPECT_EQ(ReadWagContentName(AtStart(f.Handle()), L"pic.wag", 1, name), E_WAG_NO_MORE);
    }
    SWagFileInfo closedInfo = {};
    closedInfo.Size = sizeof(closedInfo);
    loader.Close();
    // A closed loader still answers this call with success and reports no contents.
    EXPECT_EQ(loader.GetFileInfo(&closedInfo), WAG_OK);
    EXPECT_EQ(closedInfo.ContentCount, 0u);
}

// A missing centre and a damaged one must give different codes, so a caller can go on without a
// centre but still notice bad data.
TEST(Container, CentreTrailerAbsentOrDamaged) {
    SWagSourceContent none = FullContent(4, 4, 1);
    none.HasCenter = false;
    CTempContainer f(BuildContainer({none, FullContent(4, 4, 2)}));
    POINT p;
    EXPECT_EQ(Read4agCenterPointFromHandle(&p, AtStart(f.Handle()), L"pic.wag", 0, nullptr, 0), E_CONTENT_NOT_FOUND);
    std::vector<uint8_t> v = ReadWholeFile(f.Path());
    const SLayout layout = Walk(v);
    // The image body of content 1 ends with the trailer; damage its x.
    uint8_t head[8];
    // Content 0 has seven chunks even without a centre, because the centre is no chunk of its own.
    // The tag check below stops the test if that layout changes.
    std::memcpy(head, v.data() + layout.ChunkHeaders[7], 8);  // content 1, first chunk (IMGD)
    UnscrambleBytes(head, 8, 0, 0);
    ASSERT_TRUE(SameTag(head, kTagImage));
    // Header start plus header length plus body size is the end of the body, and the trailer's x
    // begins ten bytes before it. The flipped bit must be reported as damage and not come back as
    // a shifted centre.
    v[layout.ChunkHeaders[7] + kChunkHeaderTotal + GetU32(head + 4) - 10] ^= 0x10;
    CTempContainer g(v);
    EXPECT_EQ(Read4agCenterPointFromHandle(&p, AtStart(g.Handle()), L"pic.wag", 1, nullptr, 0), E_DATA_DAMAGED);
}

TEST(Container, NumberedPicturesResolveToFileAndContent) {
    wchar_t name[64];
    uint32_t index = 0;
    // A file holds 512 numbers: 0x0403 is 1027 = 2 * 512 + 3, so file 2 and content 3. The number
    // 0x01FF is 511, the last one that still falls in file 0.
    GetBgWagFileName(name, 64, &index, 0x0403);
    EXPECT_STREQ(name, L"bg0002.wag");
    EXPECT_EQ(index, 3u);
    GetBuWagFileName(name, 64, &index, 0x01FF);
    EXPECT_STREQ(name, L"bu0000.wag");
    EXPECT_EQ(index, 511u);

    CTempFolder data;
    std::vector<SWagSourceContent> first, second;
    // The widths 10, 11 and 12 tell the contents apart, so a size read back names the content it
    // came from.
    for (uint32_t i = 0; i < 3; ++i) first.push_back(FullContent(10 + i, 4, i));
    second.push_back(FullContent(30, 6, 7));
    WriteWholeFile(data.File(L"bu0000.wag"), BuildContainer(first));
    WriteWholeFile(data.File(L"bu0001.wag"), BuildContainer(second));
    const std::wstring folder = data.Path() + L"\\";
    SetDataFolder(folder.c_str());
    SWagPictureSize size = {};
    // Picture numbers here start at 1, so one is taken off before dividing: 3 becomes file 0,
    // content 2, and 513 becomes 512, which is file 1, content 0. Number 0 names no picture and is
    // refused.
    ASSERT_TRUE(GetBuPictureSize(3, true, &size));  // number 3: bu0000.wag, content 2
    EXPECT_EQ(size.Width, 12u);
    ASSERT_TRUE(GetBuPictureSize(513, false, &size));  // number 513: bu0001.wag, content 0
    EXPECT_EQ(size.Width, 30u);
    EXPECT_FALSE(GetBuPictureSize(0, false, &size));
    POINT centre;
    ASSERT_EQ(Read4agCenterPoint(&centre, L"bu0001.wag", 0, nullptr, 0), S_OK);
    EXPECT_EQ(centre.x, 107);
    CUlMosaicArea set;
    ASSERT_EQ(set.Create(16, 1280, 720), 0u);
    EXPECT_EQ(LoadWagMosaicFromFile(data.File(L"bu0000.wag").c_str(), 1, nullptr, 0, &set), S_OK);
    EXPECT_EQ(set.GetCount(), 1);
    // The data folder is a setting that outlives this test, so it is set anew before the temporary
    // folder goes.
    SetDataFolder(L"");
}

// A content's mosaic may hold circles but no rectangle. The circle comes first in the list, yet
// the set must stay empty: a refused mosaic is not taken over in part.
TEST(Container, MosaicWithARectangleIsRefused) {
    SWagSourceContent c = FullContent(4, 4, 1);
    SMosaicAreaRecord rect = {0, 0, 2, 2};
    c.Mosaic.AddArea(MOSAIC_RECT, &rect);
    SWagSourceContent plain = FullContent(4, 4, 2);
    plain.HasMosaic = false;
    CTempContainer f(BuildContainer({c, plain}));
    CUlMosaicArea set;
    ASSERT_EQ(set.Create(16, 1280, 720), 0u);
    EXPECT_EQ(LoadWagMosaic(AtStart(f.Handle()), 0, "k", 1, &set), E_DATA_DAMAGED);
    // A content without a mosaic is no error. S_FALSE passes the SUCCEEDED test, so callers that
    // need to know must compare the code itself.
    EXPECT_EQ(LoadWagMosaic(AtStart(f.Handle()), 1, "k", 1, &set), S_FALSE);
    EXPECT_EQ(set.GetCount(), 0);
}

// Load and Start take an offset from the start of the file and a length. The plain buffer reports
// a range beyond the end when loading; the threaded one reports success and then delivers no
// bytes.
TEST(Container, ReadBuffers) {
    CTempContainer f({1, 2, 3, 4, 5, 6, 7, 8});
    CGaf004ReadBuffer buffer;
    uint8_t out[8] = {};
    // Starts at 9 so that the 0 expected after an empty load must have been written by Read.
    uint32_t n = 9;
    ASSERT_EQ(buffer.Load(f.Handle(), 0, 0), S_OK);
    ASSERT_EQ(buffer.Read(out, 8, &n), S_OK);
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(buffer.Load(f.Handle(), 2, 5), S_OK);
    ASSERT_EQ(buffer.Read(out, 3, &n), S_OK);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(buffer.Load(f.Handle(), 4, 6), E_FILE_END);  // 4 bytes left

    CGaf004ReadBufferAs async;
    ASSERT_EQ(async.Start(f.Handle(), 1, 7), S_OK);
    // Asks for 8 bytes where 7 were loaded: Read gives what there is and states the number. The
    // range starts at offset 1, so out[6] is the file's last byte.
    ASSERT_EQ(async.Read(out, 8, &n), S_OK);
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(out[6], 8);
    ASSERT_EQ(async.Start(f.Handle(), 4, 6), S_OK);  // the thread fails short: Read must not wait
    ASSERT_EQ(async.Read(out, 6, &n), S_OK);
    EXPECT_EQ(n, 0u);  // its only block came short, so nothing was filled
}

// Every variant of a valid container must end with a result code or a correct picture.
TEST(Container, MutationRun) {
    const SWagSourceContent a = FullContent(6, 4, 1), b = FullContent(3, 5, 2);
    const std::vector<uint8_t> good = BuildContainer({a, b});
    const SLayout layout = Walk(good);
    CTempFolder folder;
    const std::wstring path = folder.File(L"m.wag");
    // One file serves the whole run and is rewritten for each variant, which is why it is opened
    // for writing as well.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const uint32_t extremes[] = {0, 1, 5, 6, 7, 14, 0x7FFFFFFF, 0x80000000u, 0x80000001u, 0xFFFFFFFFu};
    // A fixed seed makes the run repeatable, so the variant number printed by a failed check is
    // enough to produce the same bytes again.
    uint32_t seed = 12345;
    // Steps a linear congruential generator modulo 2 to the 32nd. Its low bits repeat after short
    // periods, the lowest simply alternates, so the lowest eight are dropped and the results stay
    // below 2 to the 24th.
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    int decoded = 0, refused = 0;
    const int kVariants = 10000;
    for (int v = 0; v < kVariants; ++v) {
        std::vector<uint8_t> bytes = good;
        const uint32_t r = next();
        // The five kinds take turns, 2000 variants each. The first three leave the CRCs as they
        // were; the last two redo them, so that the altered values get past the CRC check to the
        // code behind it.
        switch (v % 5) {
        case 0: bytes[r % bytes.size()] ^= static_cast<uint8_t>(1u << (r % 8)); break;
        case 1: bytes[r % bytes.size()] = (r & 1) ? 0xFF : 0x00; break;
        // The remainder is below the full size, so the file is cut by at least one byte and may
        // end up empty.
        case 2: bytes.resize(r % bytes.size()); break;
        case 3: {  // a chunk or content header value set to an extreme, with a valid CRC
            const size_t all = layout.ChunkHeaders.size() + layout.ContentHeaders.size();
            // Numbers the chunk headers first and the content headers after them. With 14 chunk
            // headers, k 15 is the header of content 1.
            const size_t k = r % all;
            const size_t at = k < layout.ChunkHeaders.size() ? layout.ChunkHeaders[k]
                                                              : layout.ContentHeaders[k - layout.ChunkHeaders.size()];
            uint8_t head[8];
            std::memcpy(head, bytes.data() + at, 8);
            UnscrambleBytes(head, 8, 0, 0);
            const uint32_t old = GetU32(head + 4);
            // About a third of these variants move the old value by -16 to +16, as a size slightly
            // off is harder to notice than an extreme one. An old value of 100 with a remainder of
            // 3 becomes 87. A small old value may wrap round to a huge one.
            const uint32_t value = (r >> 12) % 3 == 0 ? old + ((r >> 16) % 33) - 16 : extremes[(r >> 12) % 10];
            SetHeaderValue(bytes, at, value);
            break;
        }
        default: {  // plain header fields: content count or an offset, with the header CRC fixed
            const uint32_t which = r % 3;
            // The remainder by 5 keeps the count between 0 and 4, near the real 2.
            if (which == 0) PutU32(bytes.data() + 6, extremes[(r >> 4) % 10] % 5);
            else {
                uint8_t raw[4];
                // The offset may fall anywhere in the file or up to 19 bytes past its end. The
                // variable which is 1 or 2 here and selects the first or second table entry.
                PutU32(raw, (r >> 4) % (good.size() + 20));
                ScrambleBytes(raw, 4);
                std::memcpy(bytes.data() + kOffsetTablePosition + 4 * (which - 1), raw, 4);
            }
            FixHeaderCrc(bytes);
            break;
        }
        }
        LARGE_INTEGER zero = {};
        SetFilePointerEx(file, zero, nullptr, FILE_BEGIN);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        // Cuts off what a longer earlier variant left behind the bytes just written. This works
        // because the file position still stands at their end; the rewind must come after it.
        SetEndOfFile(file);
        SetFilePointerEx(file, zero, nullptr, FILE_BEGIN);

        CGaf004Loader loader;
        if (loader.OpenFromHandle(file, "k", 1) != WAG_OK) {
            ++refused;
            continue;
        }
        // A changed count may be larger than the real one, so at most four contents are tried.
        const uint32_t count = loader.GetContentCount() < 4 ? loader.GetContentCount() : 4;
        for (uint32_t i = 0; i < count; ++i) {
            SWagContentInfo info = {};
            info.Size = sizeof(info);
            if (loader.GetContentInfo(i, &info) != WAG_OK) {
                ++refused;
                continue;
            }
            char name[300] = {};
            // The last byte of the buffer is kept out of the call and stays 0. The result codes
            // here and of the mosaic read are not checked, since for a damaged variant either
            // outcome is allowed.
            loader.ReadName(i, 0, name, sizeof(name) - 1);
            std::vector<uint8_t> raw(info.Chunks.Mosaic.Size < 4096 ? info.Chunks.Mosaic.Size : 0);
            if (!raw.empty()) loader.ReadMosaicData(i, raw.data(), static_cast<uint32_t>(raw.size()));
            const uint32_t w = info.Image.Width, h = info.Image.Height;
            // Altered dimensions may be huge. Such contents are left out before memory is reserved
            // and count neither as decoded nor as refused.
            if (w == 0 || h == 0 || w > 64 || h > 64) continue;
            // A guard row after the picture must stay untouched.
            std::vector<uint32_t> pixels(static_cast<size_t>(w) * (h + 1), 0xA5A5A5A5u);
            SWagTargetDesc t;
            InitWagTargetDesc(&t, reinterpret_cast<uint8_t*>(pixels.data()), static_cast<int32_t>(w * 4), 4,
                              kArgbMasks[0], kArgbMasks[1], kArgbMasks[2], kArgbMasks[3]);
            const int code = loader.DecodeImageWithAlpha(i, &t, 1, nullptr, nullptr);
            // Checked before the result code is looked at, so a decode that fails halfway is held
            // to the buffer's bounds too.
            for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(pixels[static_cast<size_t>(h) * w + x], 0xA5A5A5A5u) << v;
            if (code != WAG_OK) {
                ++refused;
                continue;
            }
            ++decoded;
            // A picture that decodes whole is the right one.
            const SWagRgbaPicture* p = (w == a.Image.Width && h == a.Image.Height)   ? &a.Image
                                       : (w == b.Image.Width && h == b.Image.Height) ? &b.Image
                                                                                     : nullptr;
            if (p) {
                for (uint32_t y = 0; y < h; ++y)
                    for (uint32_t x = 0; x < w; ++x)
                    {
                        // A header change may leave a validly framed content without its alpha
                        // picture: then the picture is opaque.
                        const uint32_t got = pixels[static_cast<size_t>(y) * w + x], want = ExpectedArgb(*p, x, y, true);
                        ASSERT_EQ(got & 0xFFFFFF, want & 0xFFFFFF) << v;
                        ASSERT_TRUE((got >> 24) == (want >> 24) || (got >> 24) == 0xFF) << v;
                    }
            }
        }
    }
    CloseHandle(file);
    // The lower bounds make sure that the run reached both outcomes; a loader that refused
    // everything would otherwise pass.
    EXPECT_GT(decoded, 100);
    EXPECT_GT(refused, 1000);
}

namespace {

// Makes the smallest content used here: its alpha stays in the image itself, so the container
// holds a single chunk for it.
SWagSourceContent ImageOnly(uint32_t w, uint32_t h, uint32_t seed) {
    SWagSourceContent c;
    c.Image = Pattern(w, h, seed);
    c.ImageAlpha = true;
    return c;
}

// A progress callback that counts its calls in the int behind user; returning 0 lets the decode go
// on.
int CountRows(uint32_t, uint32_t, void* user) {
    ++*static_cast<int*>(user);
    return 0;
}

}  // namespace

// The pixel-by-pixel decode writes each of its eight target layouts in one pass.
TEST(Container, DecodeImageIntoEveryTargetType) {
    const uint32_t w = 5, h = 3;
    const SWagSourceContent c = ImageOnly(w, h, 9);
    CTempContainer file(BuildContainer({c}));
    CGaf004Loader loader;
    ASSERT_EQ(loader.OpenFromHandle(file.Handle(), "k", 1), WAG_OK);

    // For types 0 to 2 the colour fields are byte positions within the pixel; for types 3, 4 and 7
    // they are bit masks. Types 5 and 6 have one channel and leave them 0.
    struct STarget {
        uint32_t Type, Bytes, Red, Green, Blue, Alpha;
    };
    const STarget kinds[8] = {
        {0, 4, 2, 1, 0, 3},                              // bytes B, G, R, A
        {1, 4, 0, 1, 2, 0},                              // bytes R, G, B, fourth untouched
        {2, 3, 2, 1, 0, 0},                              // bytes B, G, R
        {3, 2, 0x0F00, 0x00F0, 0x000F, 0xF000},          // A4R4G4B4
        {4, 2, 0xF800, 0x07E0, 0x001F, 0},               // R5G6B5
        {5, 1, 0, 0, 0, 0},                              // grey
        {6, 1, 0, 0, 0, 0},                              // alpha
        {7, 3, 0xFF0000, 0x00FF00, 0x0000FF, 0},         // 24-bit, masks
    };
    std::vector<std::vector<uint8_t>> buffers(8);
    SWagTargetDesc targets[8];
    for (int k = 0; k < 8; ++k) {
        // Rows are 20 bytes long in each buffer whatever the pixel size. The fill value marks
        // bytes that the decoder should leave alone.
        buffers[k].assign(static_cast<size_t>(w) * 4 * h, 0xEE);
        std::memset(&targets[k], 0, sizeof(targets[k]));
        targets[k].Size = sizeof(SWagTargetDesc);
        targets[k].Type = kinds[k].Type;
        targets[k].Pitch = static_cast<int32_t>(w * 4);
        targets[k].Red = kinds[k].Red;
        targets[k].Green = kinds[k].Green;
        targets[k].Blue = kinds[k].Blue;
        targets[k].Alpha = kinds[k].Alpha;
        targets[k].PixelSize = kinds[k].Bytes;
        targets[k].Pixels = buffers[k].data();
    }
    int rows = 0;
    ASSERT_EQ(loader.DecodeImage(0, targets, 8, CountRows, &rows), WAG_OK);
    // One pass over the picture fills the eight targets, so progress is reported h times and not
    // once per target and row.
    EXPECT_EQ(rows, static_cast<int>(h));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const uint8_t* s = &c.Image.Pixels[(static_cast<size_t>(y) * w + x) * 4];
            const uint32_t r = s[0], g = s[1], b = s[2], a = s[3];
            // Address of the pixel in target k: the row step is the common pitch, the column step
            // is that target's own pixel size.
            auto at = [&](int k) { return &buffers[k][static_cast<size_t>(y) * w * 4 + x * kinds[k].Bytes]; };
            EXPECT_EQ(at(0)[0], b);
            EXPECT_EQ(at(0)[2], r);
            EXPECT_EQ(at(0)[3], a);
            EXPECT_EQ(at(1)[0], r);
            EXPECT_EQ(at(1)[2], b);
            EXPECT_EQ(at(1)[3], 0xEE);
            EXPECT_EQ(at(2)[0], b);
            EXPECT_EQ(at(2)[1], g);
            // Channels are cut to their top bits without rounding. At x 1, y 1 the source is 16,
            // 20, 9 with alpha 17, which gives 0x1110 here and 0x10A1 in the 5-6-5 target.
            EXPECT_EQ(GetU16(at(3)), ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
            EXPECT_EQ(GetU16(at(4)), ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
            EXPECT_EQ(at(5)[0], Luma(r, g, b));
            EXPECT_EQ(at(6)[0], a);
            EXPECT_EQ(at(7)[0] | at(7)[1] << 8 | at(7)[2] << 16, r << 16 | g << 8 | b);
        }
    // The row after the picture's last row is untouched in every target.
    EXPECT_EQ(buffers[2][static_cast<size_t>(w) * 3], 0xEE);

    // Each row names the fields to put over a valid description and the code expected. Position
    // goes into Red, where types 0 and 2 need a byte that lies inside the pixel.
    struct SBad {
        const char* Name;
        uint32_t Type, PixelSize, Position, Size;
        bool Progress;
        int Result;
    } bad[] = {
        {"type 0 without progress", 0, 4, 0, sizeof(SWagTargetDesc), false, WAG_E_DESCRIPTION},
        {"position 4", 0, 4, 4, sizeof(SWagTargetDesc), true, WAG_E_DESCRIPTION},
        {"3-byte position 3", 2, 3, 3, sizeof(SWagTargetDesc), true, WAG_E_DESCRIPTION},
        {"pixel size 5", 7, 5, 0, sizeof(SWagTargetDesc), true, WAG_E_DESCRIPTION},
        {"type 8", 8, 4, 0, sizeof(SWagTargetDesc), true, WAG_E_NOT_IMPLEMENTED},
        {"type 10", 10, 4, 0, sizeof(SWagTargetDesc), true, WAG_E_NOT_IMPLEMENTED},
        {"type 11", 11, 4, 0, sizeof(SWagTargetDesc), true, WAG_E_DESCRIPTION},
        {"record size", 7, 4, 0, sizeof(SWagTargetDesc) - 1, true, WAG_E_RECORD_SIZE},
    };
    for (const SBad& b : bad) {
        SWagTargetDesc t = targets[0];
        t.Type = b.Type;
        t.PixelSize = b.PixelSize;
        t.Red = b.Position;
        t.Size = b.Size;
        EXPECT_EQ(loader.DecodeImage(0, &t, 1, b.Progress ? CountRows : nullptr, &rows), b.Result) << b.Name;
    }
    // An empty target list and a content index past the last one are both argument errors,
    // although the descriptions themselves are good.
    EXPECT_EQ(loader.DecodeImage(0, targets, 0, CountRows, &rows), WAG_E_ARGUMENT);
    EXPECT_EQ(loader.DecodeImage(1, targets, 1, CountRows, &rows), WAG_E_ARGUMENT);
}

// Fault mended: the decoder reads a picture's own bytes and no further. A body whose stated size
// ends before its PNG stream does fails, though the rest of the stream follows in the file.
TEST(Container, DecoderStopsAtTheEndOfThePictureBody) {
    std::vector<uint8_t> bytes = BuildContainer({ImageOnly(6, 5, 3)});
    const SLayout layout = Walk(bytes);
    ASSERT_EQ(layout.ChunkHeaders.size(), 1u);
    uint8_t head[8];
    std::memcpy(head, bytes.data() + layout.ChunkHeaders[0], 8);
    UnscrambleBytes(head, 8, 0, 0);
    const uint32_t body = GetU32(head + 4);
    {
        CTempContainer whole(bytes);
        CGaf004Loader loader;
        ASSERT_EQ(loader.OpenFromHandle(whole.Handle(), "k", 1), WAG_OK);
        std::vector<uint32_t> pixels;
        ASSERT_EQ(DecodeArgb(loader, 0, 6, 5, pixels), WAG_OK);
    }
    SetHeaderValue(bytes, layout.ChunkHeaders[0], body - 20);  // the last 20 bytes now lie outside
    CTempContainer cut(bytes);
    CGaf004Loader loader;
    ASSERT_EQ(loader.OpenFromHandle(cut.Handle(), "k", 1), WAG_OK);
    SWagContentInfo info = {};
    info.Size = sizeof(info);
    ASSERT_EQ(loader.GetContentInfo(0, &info), WAG_OK);
    // The body begins with the picture header, and the rest is the PNG stream. The shorter size is
    // accepted at this stage; it shows when the stream is read.
    EXPECT_EQ(info.Image.DataSize, body - 20 - kPictureHeaderTotal);
    std::vector<uint32_t> pixels;
    EXPECT_EQ(DecodeArgb(loader, 0, 6, 5, pixels), WAG_E_READ);
    SWagTargetDesc t;
    // The buffer still has its 6 by 5 pixels from the call above, and 24 is the pitch of six
    // 4-byte pixels. The direct decode must stop at the same point as the one with alpha.
    InitWagTargetDesc(&t, reinterpret_cast<uint8_t*>(pixels.data()), 24, 4, kArgbMasks[0], kArgbMasks[1],
                      kArgbMasks[2], kArgbMasks[3]);
    EXPECT_EQ(loader.DecodeImage(0, &t, 1, nullptr, nullptr), WAG_E_READ);
}

// Fault mended: a container inside another file (an archive) is held to its own bytes; chunks
// that run past them are damage, and sizes read from it are bounded by them before allocating.
TEST(Container, ContainerInsideAnotherFileIsHeldToItsBytes) {
    const std::vector<uint8_t> container = BuildContainer({FullContent(6, 5, 1), FullContent(4, 4, 2)});
    // A hundred filler bytes, the container, and then a second copy. A read past the first
    // container finds real bytes there, so the end of the file cannot be what stops it.
    std::vector<uint8_t> file(100 + 2 * container.size(), 0x5A);
    std::memcpy(&file[100], container.data(), container.size());
    std::memcpy(&file[100 + container.size()], container.data(), container.size());  // a neighbour
    CTempContainer f(file);
    struct SCase {
        const char* Name;
        // Number of bytes the container may use, counted from its start; 0 sets no limit.
        uint64_t Limit;
        // Codes expected from opening and from asking for content 1. That content lies last, so a
        // limit one byte short cuts into it while content 0 stays whole. If opening fails, the
        // later call finds nothing open.
        int Open, Second;
    } cases[] = {
        {"no limit", 0, WAG_OK, WAG_OK},
        {"its own size", container.size(), WAG_OK, WAG_OK},
        {"one byte short", container.size() - 1, WAG_OK, WAG_E_DAMAGED},
        {"shorter than its header", 50, WAG_E_READ, WAG_E_NOT_OPEN},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Name);
        LARGE_INTEGER at = {};
        at.QuadPart = 100;
        SetFilePointerEx(f.Handle(), at, nullptr, FILE_BEGIN);
        CGaf004Loader loader;
        // The limit has to be in place before opening, because the header is already read under
        // it.
        loader.SetLengthLimit(c.Limit);
        EXPECT_EQ(loader.OpenFromHandle(f.Handle(), "k", 1), c.Open);
        SWagContentInfo info = {};
        info.Size = sizeof(info);
        EXPECT_EQ(loader.GetContentInfo(1, &info), c.Second);
        if (c.Open == WAG_OK) {
            info.Size = sizeof(info);
            EXPECT_EQ(loader.GetContentInfo(0, &info), WAG_OK);
        }
    }

    // A mosaic block whose stated size runs past the file is damage, not a 2 GiB buffer.
    SWagSourceContent m = ImageOnly(4, 4, 1);
    m.HasMosaic = true;
    SMosaicAreaRecord circle = {3, 4, 2, 2};
    m.Mosaic.AddArea(MOSAIC_CIRCLE, &circle);
    std::vector<uint8_t> bytes = BuildContainer({m});
    const SLayout layout = Walk(bytes);
    ASSERT_EQ(layout.ChunkHeaders.size(), 2u);
    // The CRC is redone, so the header itself passes and the size must be refused by comparing it
    // with the bytes that are there.
    SetHeaderValue(bytes, layout.ChunkHeaders[1], 0x7FFFFFF0u);
    CTempContainer g(bytes);
    CGaf004Loader loader;
    ASSERT_EQ(loader.OpenFromHandle(g.Handle(), "k", 1), WAG_OK);
    SWagContentInfo info = {};
    info.Size = sizeof(info);
    EXPECT_EQ(loader.GetContentInfo(0, &info), WAG_E_DAMAGED);
    CUlMosaicArea set;
    ASSERT_EQ(set.Create(16, 1280, 720), 0u);
    EXPECT_EQ(LoadWagMosaic(AtStart(g.Handle()), 0, "k", 1, &set), E_DATA_DAMAGED);
}
