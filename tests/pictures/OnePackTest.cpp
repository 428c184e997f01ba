// 1PK pack headers and names: packs made by the pack writer, read back, and damaged copies.
#include <gtest/gtest.h>

#include "Common/Utilitys/1pkFormat.h"
#include "Common/Utilitys/1pkUtility.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "common/OnePackWriter.h"
#include "common/TestSupport.h"

namespace {

// A pack of count contents whose level PNGs are stand-in bytes: the header reader never
// looks at them.
S1PKPackSource MakeSource(uint32_t type, uint16_t count, uint16_t capacity, uint32_t levels) {
    // Level k gets 10 + k bytes, so four levels are 10, 11, 12 and 13 bytes long. The different
    // lengths make a swapped or miscounted level offset show up in the offset checks.
    S1PKPackSource source;
    source.Type = type;
    source.Width = 300;
    source.Height = 200;
    source.Count = count;
    source.NameCapacity = capacity;
    for (uint32_t k = 0; k < levels; ++k) source.LevelPngs.push_back(std::vector<uint8_t>(10 + k, 0xAB));
    return source;
}

// Names is filled only when ReadPack is called with withNames set. Info belongs to the header read
// and is checked only after Hr has been found to be S_OK.
struct SReadResult {
    HRESULT Hr;
    S1PKInfo Info;
    CS1PKContentNameList Names;
};

// Returns nothing because the ASSERT macros of gtest need a void function, so the outcome travels
// through result. The bytes go through a real file, since the reader works on a CRWFile. The file
// object is declared after the folder and is therefore destroyed before it.
void ReadPack(const std::vector<uint8_t>& bytes, bool withNames, SReadResult& result) {
    CTempFolder folder;
    const std::wstring path = folder.File(L"pack.1pk");
    ASSERT_TRUE(WriteWholeFile(path, bytes));
    CRWFile file;
    ASSERT_EQ(file.Open(path.c_str(), true, false, false), S_OK);
    result.Hr = Read1PKHeader(&file, &result.Info, withNames ? &result.Names : nullptr);
}

// Rewrites the header CRC after a test changed header fields.
void ResealHeader(std::vector<uint8_t>& bytes, uint32_t headerSize) {
    // The CRC covers the header up to its own two bytes and is stored there high byte first. A
    // test that changes a header field has to call this, or the pack would be refused for its CRC
    // and the rule for that field would go untested.
    uint16_t crc = 0;
    UpdateCrc16(bytes.data(), headerSize - 2, &crc);
    bytes[headerSize - 2] = static_cast<uint8_t>(crc >> 8);
    bytes[headerSize - 1] = static_cast<uint8_t>(crc);
}

}  // namespace

TEST(OnePackHeader, SingleLevelPackWithNames) {
    S1PKPackSource source = MakeSource(0, 10, 32, 1);
    // Four names for ten contents: the writer takes fewer names than contents, and the list read
    // back still has ten entries. The set covers an empty name in the middle and characters
    // outside ASCII.
    for (const wchar_t* name : {L"bg_morning", L"", L"夕焼け", L"Night"}) source.Names.emplace_back(name);
    std::vector<uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(Build1PKPack(source, bytes, &error)) << std::string(error.begin(), error.end());
    ASSERT_EQ(bytes.size(), 710u + 10u);  // the PNG starts at 30 + 10 x 68

    SReadResult r;
    ReadPack(bytes, true, r);
    ASSERT_EQ(r.Hr, S_OK);
    EXPECT_EQ(r.Info.Type, 0u);
    EXPECT_EQ(r.Info.DataOffset, 710u);
    EXPECT_EQ(r.Info.LevelOffsets[0], 710u);
    EXPECT_EQ(r.Info.Width, 300u);
    EXPECT_EQ(r.Info.Height, 200u);
    EXPECT_EQ(r.Info.Count, 10u);
    EXPECT_EQ(r.Info.LevelCount, 1u);
    EXPECT_EQ(r.Info.NameCapacity, 32u);
    ASSERT_EQ(r.Names.GetCount(), 10u);
    EXPECT_STREQ(r.Names.GetName(0), L"bg_morning");
    EXPECT_STREQ(r.Names.GetName(1), L"");
    EXPECT_STREQ(r.Names.GetName(2), L"夕焼け");
    // Index 10 equals the count and is the first one out of range; it gives null, while the
    // unnamed entry 1 gives an empty string.
    EXPECT_EQ(r.Names.GetName(10), nullptr);
    EXPECT_EQ(r.Names.Find(L"NIGHT"), 3);  // case does not matter
    EXPECT_EQ(r.Names.Find(L"noon"), -1);

    // The names are not stored in the clear.
    const uint8_t plain[] = {'b', 0, 'g', 0, '_', 0};
    // The pattern is the start of the first name as UTF-16 little-endian. Getting the end iterator
    // back means that it occurs nowhere in the pack.
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), plain, plain + sizeof(plain)), bytes.end());
}

TEST(OnePackHeader, LevelsAndLevelInfo) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Build1PKPack(MakeSource(1, 4, 8, 4), bytes, nullptr));
    SReadResult r;
    ReadPack(bytes, false, r);
    ASSERT_EQ(r.Hr, S_OK);
    EXPECT_EQ(r.Info.LevelCount, 4u);
    // The sum follows the file: 28 header bytes, a 4-byte level tag, four 4-byte level values,
    // their 2-byte CRC, a 4-byte name tag and four name entries. An entry is 2 bytes of length, 2
    // of CRC and 8 characters of 2 bytes, so 20. The first PNG starts at 134.
    const uint32_t first = 28 + 4 + 16 + 2 + 4 + 4 * 20;
    EXPECT_EQ(r.Info.DataOffset, first);
    EXPECT_EQ(r.Info.LevelOffsets[1], first + 10);
    EXPECT_EQ(r.Info.LevelOffsets[3], first + 10 + 11 + 12);

    // Level n has the full size divided by n + 1, not halved each time: 300 x 200 becomes 150 x
    // 100, 100 x 67 and 75 x 50. The 67 comes from 200 / 3 = 66.67, so the division must not
    // simply cut off the fraction.
    struct {
        uint32_t Level;
        uint64_t Offset;
        uint32_t Width, Height;
    } const cases[] = {
        {0, first, 300, 200}, {1, first + 10, 150, 100}, {2, first + 21, 100, 67}, {3, first + 33, 75, 50},
        {9, first + 33, 75, 50},  // beyond the last: the last
    };
    for (const auto& c : cases) {
        uint64_t offset = 0;
        uint32_t w = 0, h = 0;
        ASSERT_EQ(Get1PKLevelInfo(&r.Info, c.Level, &offset, &w, &h), S_OK);
        EXPECT_EQ(offset, c.Offset) << c.Level;
        EXPECT_EQ(w, c.Width) << c.Level;
        EXPECT_EQ(h, c.Height) << c.Level;
    }

    // Two levels: level 9 is level 1.
    ASSERT_TRUE(Build1PKPack(MakeSource(1, 4, 8, 2), bytes, nullptr));
    // The same result object is used again, so the level count of 4 from the first pack has to be
    // replaced by 2, or level 9 would still come out as level 3.
    ReadPack(bytes, true, r);
    ASSERT_EQ(r.Hr, S_OK);
    uint64_t offset = 0;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(Get1PKLevelInfo(&r.Info, 9, &offset, &w, &h), S_OK);
    EXPECT_EQ(w, 150u);
    EXPECT_EQ(h, 100u);
    // Level 0 exists, so the refusal comes from the null offset pointer alone.
    EXPECT_EQ(Get1PKLevelInfo(&r.Info, 0, nullptr, &w, &h), E_INVALIDARG);
}

TEST(OnePackHeader, DamagedPacksAreRefused) {
    std::vector<uint8_t> good;
    ASSERT_TRUE(Build1PKPack(MakeSource(0, 3, 4, 1), good, nullptr));
    std::vector<uint8_t> levels;
    ASSERT_TRUE(Build1PKPack(MakeSource(1, 3, 4, 2), levels, nullptr));
    // The names follow the header directly: a 4-byte tag, then the entries. Within an entry, the
    // length in bytes is at 0, the CRC at 2 and the text at 4. The edits below count from here.
    const uint32_t firstEntry = OnePack::kHeaderSizeSingle + 4;

    struct SCase {
        const char* Name;
        std::vector<uint8_t> Bytes;
        bool Names;
        HRESULT Expected;
    };
    std::vector<SCase> cases;
    // Copies an intact pack, applies one edit to the copy and queues it, so no case sees the
    // damage of another. The edit parameter is auto because each lambda has a type of its own.
    auto variant = [&](const char* name, const std::vector<uint8_t>& from, bool names, HRESULT expected, auto edit) {
        SCase c{name, from, names, expected};
        edit(c.Bytes);
        cases.push_back(c);
    };
    variant("marker", good, false, E_DATA_DAMAGED, [](std::vector<uint8_t>& b) { b[1] = 0x1B; });
    variant("magic", good, false, E_DATA_DAMAGED, [](std::vector<uint8_t>& b) { b[4] = 'A'; });
    variant("header crc", good, false, E_DATA_DAMAGED, [](std::vector<uint8_t>& b) { b[12] ^= 1; });
    variant("type 2", good, false, E_DATA_DAMAGED, [](std::vector<uint8_t>& b) {
        b[8] = 2;
        ResealHeader(b, OnePack::kHeaderSizeLevels);  // read as a type with levels
    });
    // 261 is 0x0105 and is stored low byte first: 5 at offset 22 and 1 at offset 23. The header is
    // sealed again so that the capacity is what gets refused.
    variant("capacity 261", good, false, E_DATA_DAMAGED, [](std::vector<uint8_t>& b) {
        b[22] = 261 & 0xFF;
        b[23] = 261 >> 8;
        ResealHeader(b, OnePack::kHeaderSizeSingle);
    });
    // In a pack with levels, offset 22 holds the level count, where the single-level header has
    // the name capacity. That header is also two bytes longer, hence the other size for the CRC.
    variant("5 levels", levels, false, E_DATA_DAMAGED, [](std::vector<uint8_t>& b) {
        b[22] = 5;
        ResealHeader(b, OnePack::kHeaderSizeLevels);
    });
    variant("level tag", levels, false, E_DATA_DAMAGED, [](std::vector<uint8_t>& b) { b[28] = 'X'; });
    variant("level crc", levels, false, E_DATA_DAMAGED, [](std::vector<uint8_t>& b) { b[33] ^= 0x40; });
    variant("name tag", good, true, E_DATA_DAMAGED, [](std::vector<uint8_t>& b) { b[26] = 0; });
    variant("odd name length", good, true, E_DATA_DAMAGED, [&](std::vector<uint8_t>& b) { b[firstEntry] = 7; });
    // The capacity is 4 characters, so 8 bytes is the longest name. 10 is even and gets past the
    // rule of the case above; only the limit is broken.
    variant("name too long", good, true, E_DATA_DAMAGED, [&](std::vector<uint8_t>& b) { b[firstEntry] = 10; });
    variant("name crc", good, true, E_DATA_DAMAGED, [&](std::vector<uint8_t>& b) { b[firstEntry + 2] ^= 1; });
    // A pack that ends too early gives E_FILE_END and not E_DATA_DAMAGED. 20 bytes end inside the
    // header; firstEntry + 5 ends one byte into the text of the first name.
    variant("cut in the header", good, false, E_FILE_END, [](std::vector<uint8_t>& b) { b.resize(20); });
    variant("cut in the names", good, true, E_FILE_END, [&](std::vector<uint8_t>& b) { b.resize(firstEntry + 5); });

    for (const SCase& c : cases) {
        SReadResult r;
        ReadPack(c.Bytes, c.Names, r);
        EXPECT_EQ(r.Hr, c.Expected) << c.Name;
    }
    // The name block is not read without a name list: a damaged name does not matter then.
    SReadResult r;
    // Index 9 is the case "odd name length", counted from 0 in the order of the variant calls. A
    // case added before it shifts the index, and this check would then read another pack.
    ReadPack(cases[9].Bytes, false, r);
    EXPECT_EQ(r.Hr, S_OK);
    EXPECT_EQ(Read1PKHeader(nullptr, &r.Info, nullptr), E_INVALIDARG);
}

TEST(OnePackNames, SortedLookupAndWriterLimits) {
    CS1PKContentNameList list;
    ASSERT_EQ(list.Resize(5), S_OK);
    // The order ignores case, as FindSorted needs it: by plain character codes, Bravo and Delta
    // would come before alpha. The lookups below hit the first, an inner and the last entry, and
    // miss once past the end.
    const wchar_t* sorted[] = {L"alpha", L"Bravo", L"charlie", L"Delta", L"echo"};
    for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(list.SetName(i, sorted[i]), S_OK);
    EXPECT_EQ(list.FindSorted(L"ALPHA"), 0);
    EXPECT_EQ(list.FindSorted(L"delta"), 3);
    EXPECT_EQ(list.FindSorted(L"echo"), 4);
    EXPECT_EQ(list.FindSorted(L"foxtrot"), -1);
    // Resize(5) allows indexes 0 to 4. SetName does not grow the list.
    EXPECT_EQ(list.SetName(5, L"x"), E_INVALIDARG);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0u);

    std::vector<uint8_t> bytes;
    // The writer keeps the same limits as the reader: a name of 4 characters for a capacity of 3,
    // five levels and a capacity of 261 are each refused, so such packs can only be made by
    // editing bytes.
    S1PKPackSource source = MakeSource(0, 1, 3, 1);
    source.Names = {L"four"};
    EXPECT_FALSE(Build1PKPack(source, bytes, nullptr));  // longer than the capacity
    EXPECT_FALSE(Build1PKPack(MakeSource(1, 1, 3, 5), bytes, nullptr));
    EXPECT_FALSE(Build1PKPack(MakeSource(0, 1, 261, 1), bytes, nullptr));
}
