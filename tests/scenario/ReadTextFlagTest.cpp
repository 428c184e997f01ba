// Read-text flags: rows growing on demand, the "SWTC" block (exact bytes, round trips, the
// byte-length bounds, rows whose stored names meet), a mutation run over damaged blocks, and
// the older fixed tables.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/user/SkipText.h"
#include "scenario/ScenarioSupport.h"

namespace {

uint16_t Crc16Of(const std::vector<uint8_t>& bytes) {
    uint16_t crc = 0;
    UpdateCrc16(bytes.data(), static_cast<uint32_t>(bytes.size()), &crc);
    return crc;
}

std::vector<uint8_t> Block(CScratchFile& file, const CBitSwitchDynamic& set) {
    file.Reset({});
    EXPECT_EQ(set.Write(file.Handle()), S_OK);
    return file.ReadAll();
}

// One stored row with a byte length of its own and its CRCs made to fit.
std::vector<uint8_t> RowBlock(const wchar_t* name, uint32_t length) {
    std::vector<uint8_t> bytes = {'S', 'W', 'T', 'C', 1, 0, 0, 0};
    uint16_t crc = 0;
    UpdateCrc16(bytes.data(), 8, &crc);
    ByteOrder::AppendCrc(bytes, crc);
    const size_t at = bytes.size();
    for (uint32_t i = 0; i < 64; ++i) ByteOrder::AppendU16(bytes, i < wcslen(name) ? name[i] : 0);
    ByteOrder::AppendU32(bytes, length);
    crc = 0;
    UpdateCrc16(bytes.data() + at, 132, &crc);
    ByteOrder::AppendCrc(bytes, crc);
    if (length) {
        const size_t words = bytes.size();
        bytes.resize(words + length, 0);
        bytes[words] = 0x5;
        crc = 0;
        UpdateCrc16(bytes.data() + words, length, &crc);
        ByteOrder::AppendCrc(bytes, crc);
    }
    return bytes;
}

}  // namespace

TEST(ReadTextFlags, RowsGrowInStepsAndKeepTheirBits) {
    CBitSwitchDynamic set;
    ASSERT_EQ(set.SetBit(L"scene01", 0), S_OK);
    ASSERT_NE(set.FindRow(L"scene01"), nullptr);
    EXPECT_EQ(set.FindRow(L"scene01")->Words.size(), 64u);
    ASSERT_EQ(set.SetBit(L"scene01", 2048), S_OK);
    EXPECT_EQ(set.FindRow(L"scene01")->Words.size(), 128u);
    EXPECT_TRUE(set.IsSet(L"scene01", 0));
    EXPECT_TRUE(set.IsSet(L"scene01", 2048));
    EXPECT_FALSE(set.IsSet(L"scene01", 1));
    EXPECT_FALSE(set.IsSet(L"Scene01", 0));  // letter case makes another row
    EXPECT_FALSE(set.IsSet(L"scene01", 1000000));
    EXPECT_FALSE(set.IsSet(L"missing", 0));
    EXPECT_FALSE(set.IsSet(nullptr, 0));
    EXPECT_EQ(set.FindRow(L"scene01")->Words.size(), 128u);  // asking grows nothing
    EXPECT_EQ(set.GetRowCount(), 1u);
    set.ClearBit(L"scene01", 2048);
    EXPECT_FALSE(set.IsSet(L"scene01", 2048));

    EXPECT_EQ(set.SetBit(nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(set.AddRow(L"scene01", nullptr), E_FAIL);
    EXPECT_EQ(set.AddRow(std::wstring(129, L'n').c_str(), nullptr), E_INVALIDARG);
    EXPECT_EQ(set.AddRow(std::wstring(128, L'n').c_str(), nullptr), S_OK);
    EXPECT_EQ(set.GrowRow(nullptr, 1), E_INVALIDARG);

    // A row at its limit cannot grow: a bit beyond it is refused and nothing is set.
    ASSERT_EQ(set.SetBit(L"long", 640000 * 32 - 1), S_OK);
    EXPECT_EQ(set.FindRow(L"long")->Words.size(), 640000u);
    EXPECT_EQ(set.SetBit(L"long", 640000 * 32), E_FAIL);
    set.Clear();
    EXPECT_EQ(set.GetRowCount(), 0u);
}

TEST(ReadTextFlags, BlocksRoundTripByteForByte) {
    CTempFolder temp;
    CScratchFile file(temp.File(L"swtc.bin"));
    CBitSwitchDynamic empty;
    const std::vector<uint8_t> none = Block(file, empty);
    ASSERT_EQ(none.size(), 10u);
    EXPECT_EQ(std::string(none.begin(), none.begin() + 4), "SWTC");
    EXPECT_EQ(ByteOrder::GetU32(none.data() + 4), 0u);
    EXPECT_EQ(Crc16Of(none), 0);

    CBitSwitchDynamic set;
    set.SetBit(L"b_scene", 5);
    set.SetBit(L"a_scene", 3000);
    ASSERT_EQ(set.AddRow(L"c_never_read", nullptr), S_OK);  // no words: L = 0 and no data
    const std::vector<uint8_t> bytes = Block(file, set);
    EXPECT_EQ(bytes.size(), 10u + (134 + 512 + 2) + (134 + 256 + 2) + 134);
    EXPECT_EQ(bytes[10], 'a');  // rows in name order
    EXPECT_EQ(ByteOrder::GetU32(bytes.data() + 10 + 128), 512u);
    CBitSwitchDynamic back;
    back.SetBit(L"stale", 1);
    ASSERT_EQ(back.Read(file.Reset(bytes)), S_OK);
    EXPECT_FALSE(back.IsSet(L"stale", 1));
    EXPECT_TRUE(back.IsSet(L"a_scene", 3000));
    EXPECT_TRUE(back.IsSet(L"b_scene", 5));
    EXPECT_EQ(back.GetRowCount(), 3u);
    EXPECT_EQ(Block(file, back), bytes);
    CBitSwitchDynamic fromEmpty;
    ASSERT_EQ(fromEmpty.Read(file.Reset(none)), S_OK);
    EXPECT_EQ(fromEmpty.GetRowCount(), 0u);
}

TEST(ReadTextFlags, StoredLengthsUpToTheRowLimitLoadAndLongNamesMerge) {
    CTempFolder temp;
    CScratchFile file(temp.File(L"swtc.bin"));
    struct SCase {
        uint32_t Length;
        HRESULT Result;
    } cases[] = {{100, E_DATA_DAMAGED},              // not a multiple of 64
                 {640064, S_OK},                     // a long row of an older file
                 {4 * 640000, S_OK},                 // a row grown to its limit
                 {4 * 640000 + 64, E_DATA_DAMAGED}};
    for (const SCase& c : cases) {
        CBitSwitchDynamic set;
        EXPECT_EQ(set.Read(file.Reset(RowBlock(L"row", c.Length))), c.Result) << c.Length;
        if (c.Result == S_OK) {
            EXPECT_TRUE(set.IsSet(L"row", 0) && set.IsSet(L"row", 2)) << c.Length;
        }
    }

    // A full row writes and loads again (the global save keeps loading).
    CBitSwitchDynamic full;
    ASSERT_EQ(full.SetBit(L"row", 640000 * 32 - 1), S_OK);
    CBitSwitchDynamic fullBack;
    ASSERT_EQ(fullBack.Read(file.Reset(Block(file, full))), S_OK);
    EXPECT_TRUE(fullBack.IsSet(L"row", 640000 * 32 - 1));

    // Names sharing their first 64 characters are stored alike and come back as one row.
    const std::wstring stem(64, L'k');
    CBitSwitchDynamic set;
    set.SetBit((stem + L"1").c_str(), 1);
    set.SetBit((stem + L"2").c_str(), 4000);
    CBitSwitchDynamic back;
    ASSERT_EQ(back.Read(file.Reset(Block(file, set))), S_OK);
    EXPECT_EQ(back.GetRowCount(), 1u);
    EXPECT_TRUE(back.IsSet(stem.c_str(), 1));
    EXPECT_TRUE(back.IsSet(stem.c_str(), 4000));
}

// A block cut short ends with the read's own failure and keeps the rows read before the cut:
// a row is taken once its name and length are read, its bits once its words are.
TEST(ReadTextFlags, CutBlocksKeepTheRowsReadBeforeTheCut) {
    CTempFolder temp;
    CScratchFile file(temp.File(L"swtc.bin"));
    CBitSwitchDynamic source;
    source.SetBit(L"alpha", 7);      // 64 words: its row ends at 10 + 134 + 256 + 2 = 402
    source.SetBit(L"beta", 2100);    // 128 words: 402 + 134 + 512 + 2 = 1050
    source.AddRow(L"gamma", nullptr);  // no words: 1050 + 134 = 1184
    const std::vector<uint8_t> good = Block(file, source);
    ASSERT_EQ(good.size(), 1184u);
    const HRESULT cut = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    struct SCase {
        size_t Length;
        uint32_t Rows;
        bool AlphaBits, BetaBits;
    } cases[] = {{10, 0, false, false},    // the header alone (the count says 3)
                 {9, 0, false, false},     // inside the header
                 {144, 1, false, false},   // alpha's name and length, no words
                 {401, 1, false, false},   // alpha's words without their CRC
                 {402, 1, true, false},    // alpha whole
                 {600, 2, true, false},    // inside beta's words
                 {1183, 2, true, true}};   // gamma's name cut
    for (const SCase& c : cases) {
        CBitSwitchDynamic set;
        EXPECT_EQ(set.Read(file.Reset({good.begin(), good.begin() + c.Length})), cut) << c.Length;
        EXPECT_EQ(set.GetRowCount(), c.Rows) << c.Length;
        EXPECT_EQ(set.IsSet(L"alpha", 7), c.AlphaBits) << c.Length;
        EXPECT_EQ(set.IsSet(L"beta", 2100), c.BetaBits) << c.Length;
    }
}

TEST(ReadTextFlags, MutatedBlocksEndWithACodeOrAWholeSet) {
    CTempFolder temp;
    CScratchFile file(temp.File(L"swtc.bin"));
    CBitSwitchDynamic source;
    source.SetBit(L"alpha", 7);
    source.SetBit(L"beta", 2100);
    source.AddRow(L"gamma", nullptr);
    const std::vector<uint8_t> good = Block(file, source);
    std::mt19937 random(6111);
    int accepted = 0;
    for (int variant = 0; variant < 10000; ++variant) {
        std::vector<uint8_t> bytes = good;
        switch (variant % 4) {
            case 0: bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255); break;
            case 1: bytes.resize(random() % bytes.size()); break;
            case 2: {  // a count or a length changed, its CRC made to fit
                const size_t at = variant % 8 < 4 ? 4 : 10 + 128;
                ByteOrder::PutU32(bytes.data() + at, random() % 8 == 0 ? random() : random() % 1200);
                uint16_t crc = 0;
                const size_t from = at == 4 ? 0 : 10;
                UpdateCrc16(bytes.data() + from, at == 4 ? 8 : 132, &crc);
                ByteOrder::PutCrc(bytes.data() + from + (at == 4 ? 8 : 132), crc);
                break;
            }
            default:
                for (int i = 0; i < 3; ++i) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        }
        CBitSwitchDynamic target;
        const HRESULT hr = target.Read(file.Reset(bytes));
        // A cut block fails as its read does; whatever else is refused is damaged.
        if (variant % 4 == 1) {
            ASSERT_EQ(hr, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)) << variant;
        } else if (FAILED(hr)) {
            ASSERT_TRUE(hr == E_DATA_DAMAGED || hr == HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)) << variant << std::hex << hr;
        }
        if (FAILED(hr)) continue;
        ++accepted;
        CBitSwitchDynamic again;
        ASSERT_EQ(again.Read(file.Reset(Block(file, target))), S_OK) << variant;
        ASSERT_EQ(again.GetRowCount(), target.GetRowCount()) << variant;
    }
    EXPECT_GT(accepted, 0);
}

TEST(ReadTextFlags, FixedTables) {
    CTempFolder temp;
    CScratchFile file(temp.File(L"fixed.bin"));
    CBitSwitch table;
    EXPECT_FALSE(table.Create(nullptr, 2));
    const uint32_t bits[3] = {40, 1, 100};
    ASSERT_TRUE(table.Create(bits, 3));
    EXPECT_EQ(table.GetByteSize(), 4u * (2 + 1 + 4));
    table.SetBit(0, 39);
    table.SetBit(2, 99);
    EXPECT_FALSE(table.IsValid(1, 32));
    EXPECT_FALSE(table.IsSet(3, 0));  // logged, not shown
    file.Reset({});
    ASSERT_TRUE(table.Write(file.Handle()));
    std::vector<uint8_t> bytes = file.ReadAll();
    EXPECT_EQ(bytes.size(), 8u + 28 + 2);
    EXPECT_EQ(Crc16Of(bytes), 0);
    CBitSwitch back;
    ASSERT_TRUE(back.Create(bits, 3));
    ASSERT_TRUE(back.Read(file.Reset(bytes)));
    EXPECT_TRUE(back.IsSet(0, 39));
    EXPECT_TRUE(back.IsSet(2, 99));
    EXPECT_FALSE(back.IsSet(2, 98));
    bytes[12] ^= 1;
    EXPECT_FALSE(back.Read(file.Reset(bytes)));
    CBitSwitch other;
    const uint32_t otherBits[1] = {1};
    other.Create(otherBits, 1);
    EXPECT_FALSE(other.Read(file.Reset(file.ReadAll())));  // another byte size

    CFixedFlagTable fixed;
    ASSERT_TRUE(fixed.Create());
    fixed.SetBit(0, 82 * 32 - 1);
    fixed.SetBit(199, 7);
    fixed.SetBit(199, 7 * 32);  // beyond the row: ignored
    file.Reset({});
    ASSERT_TRUE(fixed.Write(file.Handle()));
    bytes = file.ReadAll();
    EXPECT_EQ(bytes.size(), 4u + 4 * 1475);
    CFixedFlagTable fixedBack;
    ASSERT_TRUE(fixedBack.Create());
    ASSERT_TRUE(fixedBack.Read(file.Reset(bytes)));
    EXPECT_TRUE(fixedBack.IsSet(0, 82 * 32 - 1));
    EXPECT_TRUE(fixedBack.IsSet(199, 7));
    EXPECT_FALSE(fixedBack.IsSet(200, 0));
}
