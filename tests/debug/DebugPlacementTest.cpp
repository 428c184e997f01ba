// The debug window placement file: its stored form against bytes built by hand, the
// refusals, and a deterministic mutation run; paths and names that would not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Common/DebugControl/DebugWindowPlacement.h"
#include "Common/main.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/Report.h"
#include "common/TestSupport.h"

namespace {

// Builds the stored form without the code under test: the mark at 0, left, top, width and height
// from 4, the column count at 20, the tail from 24, then a CRC over the first 24 bytes. The count
// n is not tied to the length of the tail, so records with a false count can be made and still
// carry a matching CRC.
std::vector<uint8_t> HandBuilt(int32_t n, const std::vector<int32_t>& tail) {
    std::vector<uint8_t> b = {'D', 'B', 'L', 'W'};
    for (int32_t v : {-20, 30, 400, 250, n}) ByteOrder::AppendU32(b, static_cast<uint32_t>(v));
    for (int32_t v : tail) ByteOrder::AppendU32(b, static_cast<uint32_t>(v));
    ByteOrder::AppendCrc(b, UpdateCrc16(b.data(), 24, nullptr));
    return b;
}

// Stores a fresh CRC after a mutation, so that the record gets past the checksum and reaches the
// checks behind it. Records too short or with an unusable count are left as they are.
void RefitCrc(std::vector<uint8_t>& bytes) {
    if (bytes.size() < 26) return;
    const int32_t n = static_cast<int32_t>(ByteOrder::GetU32(bytes.data() + 20));
    // Checked before the cast to size_t, where a negative count would become a huge offset.
    if (n < 0 || n > 64) return;
    // Each column takes a width and an order entry of 4 bytes each, so three columns put the CRC
    // at 24 + 24 = 48.
    const size_t at = 24 + 8 * static_cast<size_t>(n);
    if (at + 2 > bytes.size()) return;
    ByteOrder::PutCrc(bytes.data() + at, UpdateCrc16(bytes.data(), 24, nullptr));
}

HRESULT Parse(const std::vector<uint8_t>& bytes, int32_t maxColumns, SDebugWindowPlacement* out) {
    return ParseDebugWindowPlacement(bytes.data(), bytes.size(), maxColumns, out);
}

TEST(DebugPlacement, RoundTripAgainstHandBuiltBytes) {
    SDebugWindowPlacement placement;
    // A negative position shows that the sign survives being stored as an unsigned value.
    placement.Left = -20;
    placement.Top = 30;
    placement.Width = 400;
    placement.Height = 250;
    placement.Widths = {80, 120, 60};
    placement.Order = {2, 0, 1};
    const std::vector<uint8_t> expected = HandBuilt(3, {80, 120, 60, 2, 0, 1});
    ASSERT_EQ(BuildDebugWindowPlacement(placement), expected);
    // The CRC covers the first 24 bytes only: its residue over them and the stored value is 0.
    uint16_t crc = UpdateCrc16(expected.data(), 24, nullptr);
    // The running CRC comes out as 0 only if the two stored bytes are that CRC in the right byte
    // order.
    EXPECT_EQ(UpdateCrc16(expected.data() + expected.size() - 2, 2, &crc), 0);

    SDebugWindowPlacement read;
    ASSERT_EQ(Parse(expected, 3, &read), S_OK);
    EXPECT_EQ(read.Left, -20);
    EXPECT_EQ(read.Top, 30);
    EXPECT_EQ(read.Width, 400);
    EXPECT_EQ(read.Height, 250);
    EXPECT_EQ(read.Widths, placement.Widths);
    EXPECT_EQ(read.Order, placement.Order);
    // Widths and order are outside the CRC: changing them still reads.
    std::vector<uint8_t> changed = expected;
    // Byte 24 is the low byte of the first width: 80 becomes 99 while its upper bytes stay 0.
    changed[24] = 99;
    ASSERT_EQ(Parse(changed, 3, &read), S_OK);
    EXPECT_EQ(read.Widths[0], 99);
}

TEST(DebugPlacement, DamagedRecordsAreRefused) {
    CReportRecorder reports;
    const std::vector<uint8_t> good = HandBuilt(2, {50, 60, 1, 0});
    struct SCase {
        const char* What;
        std::vector<uint8_t> Bytes;
        int32_t MaxColumns;
        HRESULT Expected;
    };
    std::vector<SCase> cases;
    std::vector<uint8_t> magic = good;
    magic[3] = 'X';
    cases.push_back({"magic", magic, 4, E_VM_DAMAGED});
    std::vector<uint8_t> crc = good;
    // This is the low byte of Left; the stored CRC no longer matches it.
    crc[4] ^= 1;  // inside the checked bytes
    cases.push_back({"crc", crc, 4, E_VM_DAMAGED});
    cases.push_back({"more columns than the list", good, 1, E_VM_DAMAGED});
    // The CRC of this record is right, so only the count can be the reason for the refusal.
    cases.push_back({"negative count", HandBuilt(-1, {}), 4, E_VM_DAMAGED});
    // Eight times this count wraps to 0 in 32 bits, so a check on the computed size alone would
    // let it through.
    cases.push_back({"large negative count", HandBuilt(INT32_MIN, {}), 4, E_VM_DAMAGED});
    // 39 of 42 bytes remain: the head is whole but the order entries are cut, which is reported as
    // end of file and not as damage.
    cases.push_back({"cut short", std::vector<uint8_t>(good.begin(), good.end() - 3), 4,
                     HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)});
    // Ends just before the column count at offset 20.
    cases.push_back({"head only", std::vector<uint8_t>(good.begin(), good.begin() + 20), 4,
                     HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)});
    for (const SCase& c : cases) {
        SDebugWindowPlacement read;
        // A marker value: a refused record must leave Left in the caller's structure alone.
        read.Left = 12345;
        EXPECT_EQ(Parse(c.Bytes, c.MaxColumns, &read), c.Expected) << c.What;
        EXPECT_EQ(read.Left, 12345) << c.What;
    }
    SDebugWindowPlacement read;
    // No columns is a valid record of 26 bytes, even when the limit is 0.
    EXPECT_EQ(Parse(HandBuilt(0, {}), 0, &read), S_OK);
    EXPECT_TRUE(read.Widths.empty());
}

TEST(DebugPlacement, MutationsEndWithACodeOrTheRightContent) {
    CReportRecorder quiet;
    const std::vector<uint8_t> good = HandBuilt(3, {80, 120, 60, 2, 0, 1});
    // The fixed seed repeats the same numbers on each run, so a failing variant can be found
    // again.
    std::mt19937 random(1234);
    int refused = 0, read = 0;
    for (int variant = 0; variant < 12000; ++variant) {
        std::vector<uint8_t> bytes = good;
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e) {
            switch (random() % 4) {
            // The XOR value is 1 to 255, never 0, so the chosen byte really changes.
            case 0: bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255); break;
            // The new length may be anything from 0 to the current size.
            case 1: bytes.resize(random() % (bytes.size() + 1)); break;
            case 2: bytes.insert(bytes.begin() + random() % (bytes.size() + 1), static_cast<uint8_t>(random())); break;
            default:  // a column count of any sign
                // Setting the top bit in about half the cases makes negative counts common. The
                // size check keeps the four bytes written inside the record.
                if (bytes.size() >= 24) ByteOrder::PutU32(bytes.data() + 20, static_cast<uint32_t>(random()) | (random() % 2 ? 0x80000000u : 0));
                break;
            }
            // An empty record takes no further edits: case 0 would divide by zero when choosing a
            // byte.
            if (bytes.empty()) break;
        }
        // Even variants get a matching CRC and test the later checks; odd ones keep the stored
        // CRC, which still matches if the first 24 bytes and the CRC's place are untouched.
        if (variant % 2 == 0) RefitCrc(bytes);
        SDebugWindowPlacement out;
        const HRESULT hr = ParseDebugWindowPlacement(bytes.data(), bytes.size(), 3, &out);
        if (FAILED(hr)) {
            ++refused;
            ASSERT_TRUE(hr == E_VM_DAMAGED || hr == HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)) << std::hex << hr;
            continue;
        }
        ++read;
        // Whatever reads is exactly what the bytes say.
        const int32_t n = static_cast<int32_t>(ByteOrder::GetU32(bytes.data() + 20));
        // The count is checked first because the offsets below are computed from it.
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 3);
        ASSERT_EQ(memcmp(bytes.data(), "DBLW", 4), 0);
        ASSERT_EQ(out.Left, static_cast<int32_t>(ByteOrder::GetU32(bytes.data() + 4)));
        ASSERT_EQ(out.Height, static_cast<int32_t>(ByteOrder::GetU32(bytes.data() + 16)));
        ASSERT_EQ(out.Widths.size(), static_cast<size_t>(n));
        ASSERT_EQ(out.Order.size(), static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            ASSERT_EQ(out.Widths[i], static_cast<int32_t>(ByteOrder::GetU32(bytes.data() + 24 + 4 * i)));
            // The order entries follow all n widths: with n = 3 the first one is at 24 + 4 * 3 =
            // 36.
            ASSERT_EQ(out.Order[i], static_cast<int32_t>(ByteOrder::GetU32(bytes.data() + 24 + 4 * (n + i))));
        }
    }
    // Both outcomes must be frequent among the 12000 variants, otherwise the run would test only
    // one side.
    EXPECT_GT(refused, 1000);
    EXPECT_GT(read, 1000);
}

TEST(DebugPlacement, PathsAndNamesThatDoNotFitAreRefused) {
    CReportRecorder reports;
    wchar_t path[kDebugPlacementPathChars];
    SetFoldersForTest(nullptr, nullptr, L"C:\\saves\\");
    ASSERT_TRUE(FormatDebugPlacementPath(path, L"Objects"));
    EXPECT_STREQ(path, L"C:\\saves\\dbw-Objects.ini");
    // A save folder of 210 characters and a 64-character name do not fit in 260.
    std::wstring folder = L"C:\\" + std::wstring(206, L'f') + L"\\";
    ASSERT_EQ(folder.size(), 210u);
    SetFoldersForTest(nullptr, nullptr, folder.c_str());
    const std::wstring name(64, L'n');
    EXPECT_FALSE(FormatDebugPlacementPath(path, name.c_str()));
    // A refused path leaves an empty string, not a cut one.
    EXPECT_EQ(path[0], 0);
    // The folder has 210 characters, "dbw-" and ".ini" add 8 and the name 41, which makes 259 and
    // leaves one place for the terminator. With 42 there is no room for it.
    EXPECT_TRUE(FormatDebugPlacementPath(path, std::wstring(41, L'n').c_str()));
    EXPECT_EQ(wcslen(path), 259u);
    EXPECT_FALSE(FormatDebugPlacementPath(path, std::wstring(42, L'n').c_str()));

    wchar_t copied[kDebugWindowNameChars];
    EXPECT_TRUE(CopyDebugWindowName(copied, name.c_str()));
    EXPECT_EQ(std::wstring(copied), name);
    // 64 characters is the longest name accepted; 65 is refused, as is an empty one.
    EXPECT_FALSE(CopyDebugWindowName(copied, (name + L"x").c_str()));
    EXPECT_FALSE(CopyDebugWindowName(copied, L""));
    SetFoldersForTest(nullptr, nullptr, L"");
}

}  // namespace
