// The PNG picture object, the codec factories and the result codes.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "Lib/user/wag/JpegLoader.h"
#include "Lib/user/wag/Png.h"
#include "Lib/user/wag/PngLoader.h"
#include "Lib/user/wag/PngWriter.h"
#include "PictureFixtures.h"
#include "common/TestSupport.h"

namespace {

// Copies the pattern in one block, which works only because rows follow each other without padding
// and SRgba has the byte order of the picture, R, G, B, A. If the pitch ever differs from width x
// 4, this must go row by row.
void FillPattern(CPng& png, uint32_t w, uint32_t h) {
    ASSERT_EQ(png.Create(w, h), 0);
    const auto p = MakePattern(w, h);
    std::memcpy(png.GetPixels(), p.data(), p.size() * 4);
}

// Inverting twice gives the original bytes, so one function serves for saving and loading. It
// works on single bytes, and the blocks read need not be cut like the blocks written. user may be
// null; otherwise it counts the calls.
void Invert(uint8_t* bytes, uint32_t length, int64_t, void* user) {
    for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
    if (user) *static_cast<int*>(user) += 1;
}

struct SProgress {
    std::vector<uint32_t> Rows;
};
// Keeps the row numbers in the order they are reported, so a test can check order and completeness
// together. Returning 0 lets the save or load go on.
int RecordProgress(uint32_t row, uint32_t, void* user) {
    static_cast<SProgress*>(user)->Rows.push_back(row);
    return 0;
}

}  // namespace

TEST(PngPicture, SaveAndLoadThroughPathsKeepsEveryPixel) {
    CTempFolder dir;
    // Both rounds use the same path, so the second save also replaces an existing file. Width 1 is
    // the narrowest picture that Create takes.
    for (uint32_t width : {1u, 7u}) {
        CPng png;
        FillPattern(png, width, 5);
        EXPECT_EQ(png.GetPitch(), width * 4);
        EXPECT_EQ(png.GetColorIndex(), PNG_INDEX_RGBA);
        const std::wstring path = dir.File(L"pic.png");
        SProgress saved;
        ASSERT_EQ(png.SaveToPath(path.c_str(), nullptr, RecordProgress, &saved, nullptr, nullptr), 0);
        // Progress is reported once for each row, from the top and counted from 0. The load below
        // has to give the same sequence.
        EXPECT_EQ(saved.Rows, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
        CPng back;
        SProgress loaded;
        ASSERT_EQ(back.LoadFromPath(path.c_str(), RecordProgress, &loaded, nullptr, nullptr), 0);
        EXPECT_EQ(loaded.Rows, saved.Rows);
        ASSERT_EQ(back.GetWidth(), width);
        ASSERT_EQ(back.GetHeight(), 5u);
        // The two getters must return the same pointer, not two copies of the pixels.
        EXPECT_EQ(back.GetPixels(), back.GetPixelsToo());
        EXPECT_EQ(std::memcmp(back.GetPixels(), png.GetPixels(), width * 5 * 4), 0);
    }
}

TEST(PngPicture, ColourIndexesRoundTripIncludingGreyAlpha) {
    CTempFolder dir;
    const std::wstring path = dir.File(L"idx.png");
    // The colour index decides what the file stores, while the picture in memory stays at four
    // bytes a pixel. The loaded object reports the index found in the file.
    for (uint32_t index : {PNG_INDEX_GREY, PNG_INDEX_GREY_ALPHA, PNG_INDEX_RGB, PNG_INDEX_RGBA}) {
        SCOPED_TRACE(index);
        CPng png;
        FillPattern(png, 6, 4);
        ASSERT_EQ(png.SetColorIndex(index), 0);
        ASSERT_EQ(png.SaveToPath(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        CPng back;
        ASSERT_EQ(back.LoadFromPath(path.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(back.GetColorIndex(), index);
        const uint8_t* a = png.GetPixels();
        const uint8_t* b = back.GetPixels();
        for (int i = 0; i < 24; ++i, a += 4, b += 4) {
            // The comparison relies on the two grey indexes being the lowest. Grey is taken from
            // red alone, not mixed from the three colours, and comes back in all three. An index
            // without alpha loads as opaque, 255.
            const bool grey = index <= PNG_INDEX_GREY_ALPHA;
            EXPECT_EQ(b[0], a[0]);
            EXPECT_EQ(b[1], grey ? a[0] : a[1]);
            EXPECT_EQ(b[2], grey ? a[0] : a[2]);
            EXPECT_EQ(b[3], index == PNG_INDEX_GREY_ALPHA || index == PNG_INDEX_RGBA ? a[3] : 255);
        }
    }
    CPng png;
    // The four indexes are 0 to 3, so 4 is the first value to be refused.
    EXPECT_EQ(png.SetColorIndex(4), WAG_E_ARGUMENT);
}

TEST(PngPicture, ObserverSeesEveryBlockAndCanChangeIt) {
    CTempFolder dir;
    const std::wstring path = dir.File(L"obs.png");
    CPng png;
    FillPattern(png, 9, 9);
    int writes = 0, reads = 0;
    ASSERT_EQ(png.SaveToPath(path.c_str(), nullptr, nullptr, nullptr, Invert, &writes), 0);
    EXPECT_GT(writes, 0);
    const auto stored = ReadWholeFile(path);
    ASSERT_GT(stored.size(), 8u);
    // A PNG file starts with 0x89 and 'P'. Byte 1 of the file is therefore ~0x50 = 0xAF, which
    // shows that the changes made by the observer reach the disk.
    EXPECT_EQ(stored[1], static_cast<uint8_t>(~'P'));  // the file holds the inverted bytes
    CPng plain;
    // Without the observer the signature is wrong and the load fails. With it, the second
    // inversion below brings the PNG back.
    EXPECT_NE(plain.LoadFromPath(path.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
    CPng back;
    ASSERT_EQ(back.LoadFromPath(path.c_str(), nullptr, nullptr, Invert, &reads), 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(std::memcmp(back.GetPixels(), png.GetPixels(), 9 * 9 * 4), 0);
}

TEST(PngPicture, RectanglesEmptyPicturesAndMissingFiles) {
    CTempFolder dir;
    const std::wstring path = dir.File(L"r.png");
    CPng png;
    FillPattern(png, 10, 8);
    // The rectangle ends at x = -5, so nothing is left after clipping. The save has to fail before
    // it creates a file, which the attribute check confirms.
    const SWagRect left = {-20, 0, -5, 8};
    EXPECT_EQ(png.SaveToPath(path.c_str(), &left, nullptr, nullptr, nullptr, nullptr), WAG_E_EMPTY_RECT);
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    const SWagRect part = {-3, 2, 4, 100};  // clipped to (0, 2, 4, 8)
    ASSERT_EQ(png.SaveToPath(path.c_str(), &part, nullptr, nullptr, nullptr, nullptr), 0);
    CPng back;
    ASSERT_EQ(back.LoadFromPath(path.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(back.GetWidth(), 4u);
    ASSERT_EQ(back.GetHeight(), 6u);
    // The first saved row is row 2 of the source: 2 rows of 10 x 4 = 40 bytes are skipped, and 4
    // pixels of 4 bytes are compared.
    EXPECT_EQ(std::memcmp(back.GetPixels(), png.GetPixels() + 2 * 40, 16), 0);

    // CopyPngFileRect goes through the same object.
    const std::wstring copy = dir.File(L"copy.png");
    // The right and bottom edges are not part of the rectangle: from 1 to 3 gives a width of 2.
    ASSERT_EQ(CopyPngFileRect(copy.c_str(), path.c_str(), 1, 1, 3, 3), 0);
    CPng small;
    ASSERT_EQ(small.LoadFromPath(copy.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(small.GetWidth(), 2u);

    // After Free the object can still be used but holds no picture. Saving is then refused, again
    // without leaving a file.
    png.Free();
    EXPECT_EQ(png.GetWidth(), 0u);
    const std::wstring none = dir.File(L"none.png");
    EXPECT_EQ(png.SaveToPath(none.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr), WAG_E_NO_PICTURE);
    EXPECT_EQ(GetFileAttributesW(none.c_str()), INVALID_FILE_ATTRIBUTES);
    // A missing file comes back as the general WAG_E_OPEN here, although Win32ErrorToWagResult has
    // a code of its own for it.
    EXPECT_EQ(png.LoadFromPath(none.c_str(), nullptr, nullptr, nullptr, nullptr), WAG_E_OPEN);
    EXPECT_EQ(png.Create(0, 5), WAG_E_ARGUMENT);
}

TEST(PngPicture, FailedLoadFreesAndFailedSaveKeepsTheOldFile) {
    CTempFolder dir;
    const std::wstring path = dir.File(L"keep.png");
    CPng png;
    FillPattern(png, 4, 4);
    ASSERT_EQ(png.SaveToPath(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    const auto before = ReadWholeFile(path);
    // A damaged copy fails to load and leaves no picture.
    auto damaged = before;
    // The closing IEND chunk of a PNG takes 12 bytes, so cutting 20 also removes 8 bytes of what
    // stands before it.
    damaged.resize(damaged.size() - 20);
    const std::wstring bad = dir.File(L"bad.png");
    ASSERT_TRUE(WriteWholeFile(bad, damaged));
    CPng other;
    // The object holds a picture before the load, so the null pointer afterwards shows that the
    // failed load released it and did not keep the old one.
    FillPattern(other, 2, 2);
    EXPECT_NE(other.LoadFromPath(bad.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(other.GetPixels(), nullptr);
    // A save into a file held open without sharing fails and the old file stays whole.
    HANDLE lock = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    CPng bigger;
    FillPattern(bigger, 8, 8);
    EXPECT_NE(bigger.SaveToPath(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // The handle shares nothing, so it must be closed before the file can be read again for the
    // comparison.
    CloseHandle(lock);
    EXPECT_EQ(ReadWholeFile(path), before);
    // A failed save must not leave its temporary file next to the target either.
    EXPECT_EQ(GetFileAttributesW((path + L".tmp").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(CodecFactory, VersionRuleAndObjects) {
    // The major version sits above bit 16 and the minor in bits 8 to 15. The major must be 1, so
    // 0x20000 and 0xFFFF fail on it. The minor may be 0 or 1: 0x10200 fails, while 0x100FF passes
    // because its minor is 0 and the low byte does not count.
    struct {
        uint32_t Version;
        int Expected;
    } cases[] = {{0x10101, 0}, {0x100FF, 0}, {0x10000, 0}, {0x10200, WAG_E_VERSION_MINOR},
                 {0x1FFFF, WAG_E_VERSION_MINOR}, {0x20000, WAG_E_VERSION_MAJOR}, {0xFFFF, WAG_E_VERSION_MAJOR}};
    for (const auto& c : cases) {
        EXPECT_EQ(CheckWagInterfaceVersion(c.Version), c.Expected) << std::hex << c.Version;
        // loader starts as null and has to stay null when the version is refused. The release call
        // then gets that null and must accept it.
        IPngLoader* loader = nullptr;
        EXPECT_EQ(CreatePngLoader(c.Version, &loader), c.Expected);
        EXPECT_EQ(loader != nullptr, c.Expected == 0);
        ReleasePngLoader(loader);
    }
    EXPECT_EQ(GetWagInterfaceVersion(), 0x10101u);
    IPng* png = nullptr;
    ASSERT_EQ(CreatePng(0x10101, &png), 0);
    EXPECT_EQ(png->Create(2, 2), 0);
    ReleasePng(png);
    ReleasePng(nullptr);
    IPngWriter* writer = nullptr;
    EXPECT_EQ(CreatePngWriter(0x10101, &writer), 0);
    ReleasePngWriter(writer);
    IJpegLoader* jpeg = nullptr;
    // A missing place for the result has its own code and is not reported as a version error.
    EXPECT_EQ(CreateJpegLoader(0x10101, nullptr), WAG_E_DESCRIPTION);
    EXPECT_EQ(CreateJpegLoader(0x10101, &jpeg), 0);
    ReleaseJpegLoader(jpeg);
    IJpegWriter* jw = nullptr;
    EXPECT_EQ(CreateJpegWriter(0x10101, &jw), 0);
    ReleaseJpegWriter(jw);
    void* reserved = nullptr;
    // WAG_E_NOT_IMPLEMENTED is what remains when the version and the pointer are both right. A
    // null pointer and a wrong major version keep their own codes, and reserved is never set.
    EXPECT_EQ(CreateReservedCodec(0x10101, &reserved), WAG_E_NOT_IMPLEMENTED);
    EXPECT_EQ(CreateReservedCodec(0x10101, nullptr), WAG_E_DESCRIPTION);
    EXPECT_EQ(CreateReservedCodec(0x30000, &reserved), WAG_E_VERSION_MAJOR);
    EXPECT_EQ(reserved, nullptr);
}

TEST(CodecFactory, ResultCodesAndUtilities) {
    EXPECT_EQ(WagErrorToHResult(0), S_OK);
    EXPECT_EQ(WagErrorToHResult(2), E_OUTOFMEMORY);
    EXPECT_EQ(WagErrorToHResult(4), E_INVALIDARG);
    // Values of the form 0x8007xxxx carry a Win32 error code in the low 16 bits: 0x80070003 holds
    // 3, ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(WagErrorToHResult(9), static_cast<HRESULT>(0x8007049C));
    EXPECT_EQ(WagErrorToHResult(11), static_cast<HRESULT>(0x8007001D));
    EXPECT_EQ(WagErrorToHResult(20), E_ABORT);
    EXPECT_EQ(WagErrorToHResult(38), E_NOTIMPL);
    EXPECT_EQ(WagErrorToHResult(42), static_cast<HRESULT>(0x80070003));
    // Codes without a mapping of their own, such as 43 and the negative -1, end as E_FAIL and
    // never as success.
    EXPECT_EQ(WagErrorToHResult(43), E_FAIL);
    EXPECT_EQ(WagErrorToHResult(-1), E_FAIL);
    EXPECT_EQ(Win32ErrorToWagResult(ERROR_FILE_NOT_FOUND), WAG_E_FILE_NOT_FOUND);
    EXPECT_EQ(Win32ErrorToWagResult(ERROR_PATH_NOT_FOUND), WAG_E_PATH_NOT_FOUND);
    EXPECT_EQ(Win32ErrorToWagResult(ERROR_ACCESS_DENIED), WAG_E_ACCESS_DENIED);
    EXPECT_EQ(Win32ErrorToWagResult(ERROR_SHARING_VIOLATION), WAG_E_SHARING);
    // A Win32 error without a counterpart, here a full disk, becomes the general WAG_E_OPEN.
    EXPECT_EQ(Win32ErrorToWagResult(ERROR_DISK_FULL), WAG_E_OPEN);
    // libpng describes an error only by its text, so the code is chosen from the message. Text
    // that is not recognised gives WAG_E_PNG_LIBRARY.
    EXPECT_EQ(PngErrorMessageToCode("IDAT: CRC error"), WAG_E_DAMAGED);
    EXPECT_EQ(PngErrorMessageToCode("Not a PNG file"), WAG_E_DAMAGED);
    EXPECT_EQ(PngErrorMessageToCode("Read Error"), WAG_E_READ);
    EXPECT_EQ(PngErrorMessageToCode("something else"), WAG_E_PNG_LIBRARY);

    uint8_t all[256];
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(ScrambleBytes(all, 256), 256u);
    // 256 different inputs must hit 256 different outputs. If two fell together, one entry would
    // stay false, and the way back could not tell the two apart.
    bool seen[256] = {};
    for (uint8_t b : all) seen[b] = true;
    for (bool s : seen) EXPECT_TRUE(s);  // a mapping of byte values onto themselves
    // The last two arguments, 99 and 7, must not affect the result: the bytes come back as 0 to
    // 255 regardless.
    EXPECT_EQ(UnscrambleBytes(all, 256, 99, 7), 256u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(all[i], i);
    uint8_t two[2] = {5, 6};
    EXPECT_EQ(UnscrambleBytes(two, 2, 0, 0), 2u);
    EXPECT_EQ(UnscrambleBytes(two, 0, 0, 0), 0u);
    EXPECT_EQ(NeverCancel(nullptr), 0);
    EXPECT_EQ(NoProgress(1, 2, nullptr), 0);
}

TEST(CodecFactory, ContainerKeyFunctions) {
    const uint8_t key[] = {'k', 'e', 'y', 0x00, 0xFF};
    uint32_t a = 0, b = 0;
    uint8_t table[12] = {};
    // The calls run while the array is being filled, so their results are fixed before the loop.
    // The check of table after it shows that the refused calls wrote nothing.
    struct {
        const char* Name;
        bool Result;
    } missing[] = {
        {"digest without bytes", WagMixDigest(nullptr, 3, &a, &b)},
        {"digest without a", WagMixDigest(key, 3, nullptr, &b)},
        {"digest without b", WagMixDigest(key, 3, &a, nullptr)},
        {"table without a table", WagBuildKeyTable(nullptr, key, 5, 3)},
        {"table without a key", WagBuildKeyTable(table, nullptr, 5, 3)},
        {"table with an empty key", WagBuildKeyTable(table, key, 0, 3)},
    };
    for (const auto& m : missing) EXPECT_FALSE(m.Result) << m.Name;
    for (uint8_t t : table) EXPECT_EQ(t, 0);

    // Each digest is in range and repeatable, and a changed byte, a swapped pair or another
    // length gives another one.
    const std::vector<std::vector<uint8_t>> inputs = {
        {}, {0}, {1}, {0, 0}, {'a', 'b', 'c'}, {'a', 'c', 'b'}, {'a', 'b', 'd'}, std::vector<uint8_t>(300, 0xFF)};
    // Earlier results are kept as pairs. Two inputs may share one of the two numbers, but not
    // both.
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    for (const auto& in : inputs) {
        uint32_t a1 = 5000, b1 = 5000, a2 = 0, b2 = 0;
        // An empty vector may return a null pointer, which the digest refuses. key then supplies a
        // pointer that is not null, and with length 0 none of its bytes belong to the input. The
        // outputs start once at 5000, outside the range, and once at 0, so equal results show that
        // they are set and not added to.
        ASSERT_TRUE(WagMixDigest(in.data() ? in.data() : key, static_cast<uint32_t>(in.size()), &a1, &b1));
        ASSERT_TRUE(WagMixDigest(in.data() ? in.data() : key, static_cast<uint32_t>(in.size()), &a2, &b2));
        EXPECT_LE(a1, 1024u);
        EXPECT_LE(b1, 1024u);
        EXPECT_EQ(a1, a2);
        EXPECT_EQ(b1, b2);
        for (const auto& s : seen) EXPECT_NE(s, std::make_pair(a1, b1)) << in.size();
        seen.emplace_back(a1, b1);
    }

    // 4 x n bytes of the key over and over, and not one more.
    uint8_t built[14];
    std::memset(built, 0xAA, sizeof(built));
    ASSERT_TRUE(WagBuildKeyTable(built, key, 5, 3));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(built[i], key[i % 5]) << i;
    EXPECT_EQ(built[12], 0xAA);
    std::memset(built, 0xAA, sizeof(built));
    // n = 0 succeeds and writes nothing, unlike an empty key, which is refused.
    EXPECT_TRUE(WagBuildKeyTable(built, key, 5, 0));
    EXPECT_EQ(built[0], 0xAA);
}
