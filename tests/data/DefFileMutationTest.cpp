// Feeds deterministic damaged variants of a valid text and a valid binary definition
// file through both readers: each read must end with a failure code or a sound read.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Lib/app/ByteOrder.h"
#include "common/TestSupport.h"
#include "data/DefFileSupport.h"

namespace {

struct SRandom {
    uint32_t State;
    uint32_t Next() {
        State ^= State << 13;
        State ^= State >> 17;
        State ^= State << 5;
        return State;
    }
    uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }
};

const wchar_t kSeed[] =
    L"# seed\n"
    L"font 1 \"ＭＳ ゴシック\";\n"
    L"any 0x1F 0b101 0o17 -3 + ident _under ｶﾅ \"文字列 with space\" \"\";\n"
    L"group outer {\n"
    L"  flag 1 2 3;\n"
    L"  group inner { flag \"x\"; group deepest { flag y; } }\n"
    L"  flag last;\n"
    L"}\n"
    L"one 42;\n"
    L"three 7 \"a\" \"b\";\n";

// A sound read: every block that opened was closed, in order.
void ExpectSoundRead(HRESULT hr, const SDefRecord& record) {
    if (FAILED(hr)) return;
    int depth = 0;
    for (const std::wstring& call : record.Calls) {
        if (call[0] == L'1') ++depth;
        if (call[0] == L'2') --depth;
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
}

std::vector<uint8_t> MutateText(const std::vector<uint8_t>& seed, SRandom& random) {
    std::vector<uint8_t> bytes = seed;
    static const uint8_t kSpecial[] = {0x00, '"', ';', '{', '}', '#', '\n', '\r', 0x81, 0x88, 0xE0, 0xFC, 0xFF, 0xB1, '0'};
    switch (random.Below(5)) {
    case 0:  // bit flips
        for (uint32_t n = 1 + random.Below(4); n > 0; --n) bytes[random.Below(static_cast<uint32_t>(bytes.size()))] ^= 1u << random.Below(8);
        break;
    case 1:  // truncation
        bytes.resize(random.Below(static_cast<uint32_t>(bytes.size())));
        break;
    case 2: {  // a run at the longest token length and beyond
        std::vector<uint8_t> run(258 + random.Below(6), random.Below(2) ? 'a' : '"');
        if (random.Below(3) == 0) run.push_back('"');
        bytes.insert(bytes.begin() + random.Below(static_cast<uint32_t>(bytes.size())), run.begin(), run.end());
        break;
    }
    case 3:  // special bytes
        for (uint32_t n = 1 + random.Below(3); n > 0; --n)
            bytes[random.Below(static_cast<uint32_t>(bytes.size()))] = kSpecial[random.Below(sizeof(kSpecial))];
        break;
    default: {  // a removed range
        uint32_t at = random.Below(static_cast<uint32_t>(bytes.size()));
        uint32_t n = 1 + random.Below(40);
        bytes.erase(bytes.begin() + at, bytes.begin() + std::min<size_t>(bytes.size(), at + n));
        break;
    }
    }
    return bytes;
}

void PutU16(std::vector<uint8_t>& bytes, size_t at, uint32_t v) { ByteOrder::PutU16(&bytes[at], static_cast<uint16_t>(v)); }

// Returns the variant and whether it must fail (a single flipped bit under a CRC).
std::vector<uint8_t> MutateBinary(const std::vector<uint8_t>& seed, const SDefLayoutMap& map, SRandom& random,
                                  bool* mustFail) {
    std::vector<uint8_t> bytes = seed;
    *mustFail = false;
    static const uint32_t kLengths[] = {0, 1, 259, 260, 261, 0x7FFF, 0xFFFF};
    static const uint32_t kCounts[] = {0, 1, 2, 0x100, 0xFFFF};
    static const uint32_t kTypes[] = {0, 1, 2, 3, 4, 0x7FFFFFFF, 0xFFFFFFFF};
    static const uint32_t kKinds[] = {0, 1, 2, 3, 0xFFFFFFFF};
    const size_t statement = map.Statements[random.Below(static_cast<uint32_t>(map.Statements.size()))];
    const size_t argument = map.Arguments[random.Below(static_cast<uint32_t>(map.Arguments.size()))];
    switch (random.Below(6)) {
    case 0:  // one flipped bit: every record is covered by a CRC
        bytes[random.Below(static_cast<uint32_t>(bytes.size()))] ^= 1u << random.Below(8);
        *mustFail = true;
        break;
    case 1:
        bytes.resize(random.Below(static_cast<uint32_t>(bytes.size())));
        *mustFail = true;  // the end record is the last one
        break;
    case 2:  // an argument length at an extreme, under a correct CRC
        PutU16(bytes, argument + 2, kLengths[random.Below(sizeof(kLengths) / 4)]);
        FixRecordCrc(bytes, argument, 10);
        break;
    case 3:  // an argument count at an extreme
        PutU16(bytes, statement + 8, kCounts[random.Below(sizeof(kCounts) / 4)]);
        FixRecordCrc(bytes, statement, 12);
        break;
    case 4: {  // a statement type or an argument kind at an extreme
        if (random.Below(2)) {
            uint32_t type = kTypes[random.Below(sizeof(kTypes) / 4)];
            for (int i = 0; i < 4; ++i) bytes[statement + 4 + i] = static_cast<uint8_t>(type >> (8 * i));
            FixRecordCrc(bytes, statement, 12);
        } else {
            uint32_t kind = kKinds[random.Below(sizeof(kKinds) / 4)];
            for (int i = 0; i < 4; ++i) bytes[argument + 4 + i] = static_cast<uint8_t>(kind >> (8 * i));
            FixRecordCrc(bytes, argument, 10);
        }
        break;
    }
    default: {  // a changed text byte under a correct text CRC
        const size_t length = bytes[argument + 2] | (bytes[argument + 3] << 8);
        if (length == 0) break;
        bytes[argument + 10 + random.Below(static_cast<uint32_t>(length))] = static_cast<uint8_t>(random.Next());
        FixRecordCrc(bytes, argument + 10, length + 2);
        break;
    }
    }
    return bytes;
}

// Reads a variant from memory, and now and then through a file, which must agree.
void ReadVariant(const CTempFolder& folder, const std::vector<uint8_t>& bytes, bool binary, bool viaFile,
                 HRESULT* result) {
    SDefRecord record;
    HRESULT hr = ReadRecorded(bytes, binary, record);
    ExpectSoundRead(hr, record);
    *result = hr;
    if (!viaFile || bytes.empty()) return;
    const std::wstring path = folder.File(L"variant.dat");
    ASSERT_TRUE(WriteWholeFile(path, bytes));
    SDefRecord fromFile;
    EXPECT_EQ(ReadDefFileByName(path.c_str(), binary, g_testDefTable, RecordDefMessage, &fromFile), hr);
    EXPECT_EQ(fromFile.Calls, record.Calls);
    EXPECT_EQ(fromFile.Messages, record.Messages);
}

}  // namespace

TEST(DefFileMutation, DamagedVariantsEndInAFailureOrASoundRead) {
    CTempFolder folder;
    std::srand(7);  // the compiler's filler values
    const std::vector<uint8_t> text = ToSjisBytes(kSeed);
    HRESULT hr;
    const std::vector<uint8_t> binary = CompileText(folder, text, &hr);
    ASSERT_EQ(hr, S_OK);
    const SDefLayoutMap map = MapDefRecords(binary);
    ASSERT_GT(map.Arguments.size(), 20u);

    SRandom random{0x2545F491u};
    constexpr int kVariants = 6000;  // of each form; every one is read as text and as binary
    int failures = 0, reads = 0;
    for (int i = 0; i < kVariants && !HasFatalFailure(); ++i) {
        const bool viaFile = i % 40 == 0;
        std::vector<uint8_t> bytes = MutateText(text, random);
        HRESULT textHr, asBinaryHr;
        ReadVariant(folder, bytes, false, viaFile, &textHr);
        ReadVariant(folder, bytes, true, false, &asBinaryHr);
        EXPECT_TRUE(FAILED(asBinaryHr));  // text is never taken for the binary form

        bool mustFail;
        bytes = MutateBinary(binary, map, random, &mustFail);
        HRESULT binaryHr, asTextHr;
        ReadVariant(folder, bytes, true, viaFile, &binaryHr);
        ReadVariant(folder, bytes, false, false, &asTextHr);
        if (mustFail) {
            EXPECT_TRUE(FAILED(binaryHr)) << "variant " << i;
        }
        failures += FAILED(textHr) + FAILED(binaryHr);
        reads += 2;
    }
    // Both kinds of result must occur, or the variants test nothing.
    EXPECT_GT(failures, reads / 10);
    EXPECT_LT(failures, reads);
}
