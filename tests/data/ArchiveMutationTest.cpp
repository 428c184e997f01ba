// Feeds deterministic variants of valid archives through the reader: single bit flips,
// truncations, fields set to extreme values (with and without a repaired CRC) and
// scattered byte changes. Every lookup must end with an archive error code or with a
// read that matches the variant's own bytes; nothing may crash or hang.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/TestSupport.h"
#include "data/ArchiveFixture.h"

namespace {

const std::vector<std::wstring> kNames = {L"bg_001.png", L"Title.wag", L"voice\\a.ogg", L"日本語.txt", L"zz", L"_u",
                                          L"カナ"};

struct SField {
    uint64_t At;
    int Size;
    uint64_t BlockStart;
    uint32_t BlockLength;  // the CRC follows the block
};

// The stored fields of a single archive whose values steer the reader.
std::vector<SField> SingleArchiveFields(const SArchiveLayoutMap& map) {
    std::vector<SField> fields = {{4, 4, 0, 12}, {16, 4, 14, 26}, {20, 4, 14, 26}, {46, 8, 42, 12}};
    const uint32_t count = static_cast<uint32_t>(map.RecordPositions.size());
    for (uint32_t k = 0; k < count; ++k) {
        for (uint64_t base : {map.NidxPosition + 4, map.EidxPosition + 4})
            fields.push_back({base + 8 * k + 2, 4, base + 8 * k, 6});
        uint64_t record = map.RecordPositions[k];
        for (uint64_t at : {record + 2, record + 4, record + 6}) fields.push_back({at, 2, record, 8});
        uint64_t addr = map.AddrPosition + 4 + 12 * k;
        fields.push_back({addr + 2, 8, addr, 10});
        uint64_t block = map.BlockPositions[k];
        fields.push_back({block + 24, 4, block, 32});
    }
    return fields;
}

class CMutationRunner {
public:
    CMutationRunner(const std::wstring& path) : m_path(path) {}

    // Writes the variant and runs two lookups on it; false (with a message) on a wrong read.
    void Run(const std::vector<uint8_t>& variant, uint32_t serial) {
        ASSERT_TRUE(WriteBytesToFile(m_path, variant));
        const uint32_t count = static_cast<uint32_t>(kNames.size());
        const std::wstring& name = kNames[serial % count];
        Check(variant, name.c_str(), 0, serial % 3 == 0, serial);
        Check(variant, nullptr, serial % (count + 1), false, serial);
        ++m_variants;
    }
    uint32_t Variants() const { return m_variants; }
    uint32_t Successes() const { return m_successes; }

private:
    void Check(const std::vector<uint8_t>& variant, const wchar_t* name, uint32_t number, bool wantNumber,
               uint32_t serial) {
        std::vector<uint8_t> data;
        ArchiveContentInfo info;
        uint32_t code = ReadArchiveContent(m_path, name, number, data, &info, wantNumber);
        if (code == 0xFFFF) return;  // the data lies outside the file: the window refuses it
        ASSERT_NE(code, 0xFFFEu) << "window read failed, variant " << serial;
        if (code != ARCERR_OK) {
            ASSERT_GE(code, 1u) << serial;
            ASSERT_LE(code, 23u) << serial;
            return;
        }
        ++m_successes;
        ASSERT_LE(info.DataPosition + info.Size, variant.size()) << serial;
        ASSERT_TRUE(std::equal(data.begin(), data.end(), variant.begin() + info.DataPosition)) << serial;
        if (name) {
            ASSERT_EQ(CompareArchiveNames(name, info.Name), 0) << serial;
            if (wantNumber) {
                ASSERT_LT(info.Number, static_cast<int32_t>(kNames.size())) << serial;
            }
        } else {
            ASSERT_EQ(info.Number, static_cast<int32_t>(number)) << serial;
        }
    }

    std::wstring m_path;
    uint32_t m_variants = 0;
    uint32_t m_successes = 0;
};

TEST(ArchiveMutation, EveryVariantEndsInACodeOrACorrectRead) {
    CTempFolder temp;
    std::vector<uint8_t> original;
    SArchiveLayoutMap map;
    std::wstring error;
    ASSERT_TRUE(FixtureWriter(kNames).BuildSingle(original, &map, &error));
    CMutationRunner runner(temp.File(L"m.arc"));
    uint32_t serial = 0;

    // Single bit flips over the whole file.
    for (size_t at = 0; at < original.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<uint8_t> variant = original;
            variant[at] ^= static_cast<uint8_t>(1u << bit);
            runner.Run(variant, serial++);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
    // Truncations at every length.
    for (size_t length = 0; length < original.size(); ++length) {
        runner.Run(std::vector<uint8_t>(original.begin(), original.begin() + length), serial++);
        if (testing::Test::HasFatalFailure()) return;
    }
    // Steering fields set to extremes and to other valid positions, with and without a repaired CRC.
    const uint64_t size = original.size();
    for (const SField& field : SingleArchiveFields(map)) {
        const uint64_t max = field.Size == 8 ? ~0ull : (1ull << (8 * field.Size)) - 1;
        std::vector<uint64_t> values = {0, 1, max, max / 2, max / 2 + 1, size - 1, size, size + 1,
                                        map.RecordPositions[1], map.BlockPositions[2], map.AddrPosition, 260, 261};
        for (uint64_t value : values) {
            for (bool repair : {true, false}) {
                std::vector<uint8_t> variant = original;
                PutLE(variant, field.At, value & max, field.Size);
                if (repair) FixBlockCrc(variant, field.BlockStart, field.BlockLength);
                runner.Run(variant, serial++);
                if (testing::Test::HasFatalFailure()) return;
            }
        }
    }
    // Scattered byte changes from a fixed generator.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    while (runner.Variants() < 10200) {
        std::vector<uint8_t> variant = original;
        uint32_t changes = 1 + next() % 4;
        for (uint32_t i = 0; i < changes; ++i) variant[next() % variant.size()] = static_cast<uint8_t>(next());
        runner.Run(variant, serial++);
        if (testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GE(runner.Variants(), 10000u);
    EXPECT_GT(runner.Successes(), 1000u);  // flips in content data still read
}

// The index of a split archive, flipped bit by bit, with its volumes intact.
TEST(ArchiveMutation, SplitIndexVariants) {
    CTempFolder temp;
    std::vector<uint8_t> index;
    std::vector<std::vector<uint8_t>> volumes;
    std::wstring error;
    ASSERT_TRUE(FixtureWriter(kNames).BuildSplit(L"m", L"arc", 2, 30, index, volumes, nullptr, &error));
    for (size_t v = 0; v < volumes.size(); ++v) {
        wchar_t name[32];
        swprintf(name, 32, L"m%02u.arc", static_cast<unsigned>(v + 1));
        ASSERT_TRUE(WriteBytesToFile(temp.File(name), volumes[v]));
    }
    const std::wstring path = temp.File(L"m.arc");
    uint32_t failures = 0;
    for (size_t at = 0; at < index.size(); ++at) {
        for (int bit = 0; bit < 8; bit += 3) {
            std::vector<uint8_t> variant = index;
            variant[at] ^= static_cast<uint8_t>(1u << bit);
            ASSERT_TRUE(WriteBytesToFile(path, variant));
            for (uint32_t n : {0u, 6u}) {
                std::vector<uint8_t> data;
                ArchiveContentInfo info;
                uint32_t code = ReadArchiveContent(path, kNames[n].c_str(), 0, data, &info, true);
                if (code == ARCERR_OK) {
                    // Only the content itself may be read: a flip that survives touches nothing it needs.
                    EXPECT_EQ(data, FixtureData(n, 10 + 7 * n)) << at;
                } else {
                    EXPECT_TRUE((code >= 1 && code <= 23) || code == 0xFFFF) << code;
                    ++failures;
                }
            }
        }
    }
    EXPECT_GT(failures, 0u);
}

}  // namespace
