// Compiled scenario files: the checks of every block, the bounds of every length and
// offset, label lookups, stepping, and the per-thread cache of ten files.
#include <cstring>
#include <random>

#include "Common/ScenarioControl/ScenarioFile.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Lib/app/CRC.h"
#include "scenario/ScenarioSupport.h"

namespace {

// Builds compiled scenario files in memory, damages or varies them, and feeds them to
// CCdReader3Factor, either directly through OpenBytes or by name through a CScenarioFile cache.
// Good files are assembled from text such as this one. Damage that should get past the CRCs to the
// bounds checks is followed by ResealHeader or Reseal. Once a file is accepted, label lookups and
// CCdReader31 positions work on its tables and code, and the last test also decodes parameters
// from randomly damaged files. This text fills all three label tables, with A as a prefix of AB.
const char kLabels[] =
    "label A\n"
    "0 1\n"
    "label AB\n"
    "label2 callee\n"
    "0 \"text\" 2\n"
    "label3 back\n"
    "0 ~\"more\"\n"
    "label Z\n"
    "raw 4 0 7\n";

// The reader takes the handle over when Open succeeds, while the scratch file keeps the one from
// Reset, so the reader gets a duplicate. After a failed Open the duplicate still belongs to the
// caller and is closed here; otherwise the mutation test would leak a handle for each refused
// file.
HRESULT OpenBytes(CCdReader3Factor& reader, CScratchFile& scratch, const std::vector<uint8_t>& bytes) {
    HANDLE file = scratch.Reset(bytes);
    HANDLE duplicate = nullptr;
    DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS);
    HRESULT hr = reader.Open(duplicate, static_cast<uint32_t>(bytes.size()));
    if (FAILED(hr)) CloseHandle(duplicate);
    return hr;
}

// The check covers the first kScenarioHeaderSize bytes and stands right behind them, so the buffer
// must hold two bytes more than the header. With a null third argument the sum of this one range
// is returned; Reseal passes a variable instead where a sum runs over several calls.
void ResealHeader(std::vector<uint8_t>& bytes) {
    ByteOrder::PutCrc(bytes.data() + kScenarioHeaderSize, UpdateCrc16(bytes.data(), kScenarioHeaderSize, nullptr));
}

// Recomputes every check it can find, so that damage inside a block reaches the
// structural checks behind the CRCs.
void Reseal(std::vector<uint8_t>& bytes) {
    // Too short for a header and its two-byte check, so there is nothing to reseal.
    if (bytes.size() < kScenarioHeaderSize + 2) return;
    ResealHeader(bytes);
    SScenarioBlock blocks[6];
    // If the damaged header no longer leads to the blocks, its own check has been renewed and the
    // others stay as they are.
    if (!LocateScenarioBlocks(bytes, blocks)) return;
    // The checks of the three tables run over the unmasked form, so each entry is decoded first:
    // four bytes as they stand, the length without its mask, then the name bytes without theirs.
    for (int k = 1; k <= 3; ++k) {
        uint16_t crc = 0;
        uint32_t at = 0;
        const uint8_t* table = bytes.data() + blocks[k].Start;
        // A length is accepted only if it fits behind the eight-byte entry head, so at cannot pass
        // Size and the unsigned subtractions here and below do not wrap.
        while (blocks[k].Size - at >= 8) {
            uint32_t length = ByteOrder::GetU32(table + at + 4) ^ kScenarioLengthMask;
            // An impossible length ends the walk, and the check then covers just the entries
            // before it.
            if (length > blocks[k].Size - at - 8) break;
            uint8_t plain[8];
            memcpy(plain, table + at, 4);
            ByteOrder::PutU32(plain + 4, length);
            UpdateCrc16(plain, 8, &crc);
            for (uint32_t b = 0; b < length; ++b) {
                uint8_t c = table[at + 8 + b] ^ kScenarioByteMask;
                UpdateCrc16(&c, 1, &crc);
            }
            at += 8 + length;
        }
        ByteOrder::PutCrc(bytes.data() + blocks[k].Start + blocks[k].Size, crc);
    }
    // The last two blocks are summed over their bytes as stored, with no mask to remove.
    for (int k = 4; k <= 5; ++k)
        ByteOrder::PutCrc(bytes.data() + blocks[k].Start + blocks[k].Size,
                          UpdateCrc16(bytes.data() + blocks[k].Start, blocks[k].Size, nullptr));
}

}  // namespace

// The reader is filled from the good file first and then reused, so the first refusal also shows
// that a failed Open drops what was loaded before.
TEST(CompiledFile, OneFlippedByteInAnyCheckedBlockIsRefused) {
    CTempFolder temp;
    CScratchFile scratch(temp.File(L"s.bin"));
    const std::vector<uint8_t> good = AssembleScenario(kLabels);
    SScenarioBlock blocks[6];
    ASSERT_TRUE(LocateScenarioBlocks(good, blocks));
    CCdReader3Factor reader;
    ASSERT_EQ(OpenBytes(reader, scratch, good), S_OK);
    // A, AB and Z are in table 0, callee in table 1 and back in table 2.
    EXPECT_EQ(reader.GetTableCount(0), 3u);
    EXPECT_EQ(reader.GetTableCount(1), 1u);
    EXPECT_EQ(reader.GetTableCount(2), 1u);
    for (int k = 0; k < 6; ++k) {
        ASSERT_GT(blocks[k].Size, 0u) << k;
        // Size leaves out the two check bytes, so Size + 1 is still inside the file and damages
        // the stored sum instead of the data. Six blocks with three places each give 18 refused
        // files.
        for (uint32_t at : {0u, blocks[k].Size - 1, blocks[k].Size + 1}) {  // first, last, the check's low byte
            std::vector<uint8_t> bad = good;
            bad[blocks[k].Start + at] ^= 0x10;
            EXPECT_EQ(OpenBytes(reader, scratch, bad), E_DATA_DAMAGED) << "block " << k << " byte " << at;
            EXPECT_FALSE(reader.IsLoaded());
        }
    }
}

// The damages in the table below are made in the header and its check is then renewed, so the
// refusal has to come from the tests on the values and not from the header's CRC.
TEST(CompiledFile, LengthsAndOffsetsAreBoundedByTheirBlocks) {
    CTempFolder temp;
    CScratchFile scratch(temp.File(L"s.bin"));
    const std::vector<uint8_t> good = AssembleScenario(kLabels);
    struct SCase {
        const char* What;
        void (*Damage)(std::vector<uint8_t>&);
    } cases[] = {
        {"count beyond the table", [](std::vector<uint8_t>& b) { ByteOrder::PutU32(b.data() + 8, 1000); }},
        {"table beyond the content",
         [](std::vector<uint8_t>& b) { ByteOrder::PutU32(b.data() + 12, ByteOrder::GetU32(b.data() + 12) + 0x7FFFFFF0); }},
        {"sizes that wrap", [](std::vector<uint8_t>& b) {
             // Modulo 2^32 the value 0xFFFFFFF0 acts as minus 16, so two of them take 32 off a
             // 32-bit total, which could then look as if it fitted the file.
             ByteOrder::PutU32(b.data() + 28, 0xFFFFFFF0u);
             ByteOrder::PutU32(b.data() + 36, 0xFFFFFFF0u);
         }},
        {"code not whole records", [](std::vector<uint8_t>& b) { ByteOrder::PutU32(b.data() + 32, 12); }},
        {"no code", [](std::vector<uint8_t>& b) { ByteOrder::PutU32(b.data() + 32, 0); }},
        {"bad magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
        {"bad version", [](std::vector<uint8_t>& b) { b[4] = 1; }},
    };
    CCdReader3Factor reader;
    for (const SCase& c : cases) {
        std::vector<uint8_t> bad = good;
        c.Damage(bad);
        ResealHeader(bad);
        EXPECT_EQ(OpenBytes(reader, scratch, bad), E_DATA_DAMAGED) << c.What;
    }
    // A file cut short fails on reading.
    std::vector<uint8_t> cut(good.begin(), good.end() - 3);
    // Open is told the shortened size. Which error code comes back is left open, as long as it is
    // a failure.
    EXPECT_TRUE(FAILED(OpenBytes(reader, scratch, cut)));

    // Label values must name a record inside the code block, or its end.
    for (int32_t value : {-8, 4, 32, 0x7FFFFFF8, 24}) {
        SScenarioImage image;
        image.Code.assign(24, 0);
        image.Tables[0].push_back({"L", value});
        EXPECT_EQ(OpenBytes(reader, scratch, BuildScenarioFile(image)), value == 24 ? S_OK : E_DATA_DAMAGED) << value;
    }
    // A name length beyond its table, with a check that matches what is there.
    std::vector<uint8_t> bad = good;
    SScenarioBlock blocks[6];
    ASSERT_TRUE(LocateScenarioBlocks(bad, blocks));
    // The new length exceeds the block, so Reseal stops at the first entry and stores the sum of
    // no bytes, 0. The reader has to notice the bad length itself.
    ByteOrder::PutU32(bad.data() + blocks[1].Start + 4, 0x1000u ^ kScenarioLengthMask);
    Reseal(bad);
    EXPECT_EQ(OpenBytes(reader, scratch, bad), E_DATA_DAMAGED);
}

// The text gives 24 bytes: command 7 at 0, its parameter record at 8 and command 8 at 16.
// NextCommand moves by one record, not by one whole command, so it stops on the parameter too; it
// returns 1 when it went back to the start.
TEST(CompiledFile, EmptyTablesAndSteppingWrap) {
    CTempFolder temp;
    CScratchFile scratch(temp.File(L"s.bin"));
    CCdReader3Factor reader;
    ASSERT_EQ(OpenBytes(reader, scratch, AssembleScenario("7 1\n8\n")), S_OK);
    EXPECT_EQ(reader.GetTableCount(0), 0u);
    EXPECT_EQ(LookUpLabel(reader.GetTable(0), 0, L"A"), -1);
    CCdReader31 position;
    position.Attach(&reader);
    // A failed seek leaves the position where it was, still on command 7.
    EXPECT_FALSE(position.SeekLabel(L"A"));
    EXPECT_EQ(position.GetCode(), 7);
    EXPECT_EQ(position.NextCommand(), 0);
    EXPECT_EQ(position.GetLastCode(), 7);
    EXPECT_EQ(position.NextCommand(), 0);
    EXPECT_EQ(position.GetCode(), 8);
    EXPECT_EQ(position.NextCommand(), 1);  // past the last record: back to the first
    EXPECT_EQ(position.GetOffset(), 0u);
    // Wrapping clears the last code: it reads 0 here, not the 8 of the record just left.
    EXPECT_EQ(position.GetLastCode(), 0);
    position.SetPosition(16);
    EXPECT_EQ(position.GetOffset(), 16u);
    position.SetPosition(32);  // beyond the code: the start
    EXPECT_EQ(position.GetOffset(), 0u);
    EXPECT_FALSE(position.IsAtEnd());
    // The end of the code is a position without a record; stepping on wraps.
    position.SetPosition(24);
    EXPECT_EQ(position.GetOffset(), 24u);
    EXPECT_TRUE(position.IsAtEnd());
    EXPECT_EQ(position.GetCode(), 0);
    EXPECT_EQ(position.GetShortValue(), 0);
    EXPECT_EQ(position.NextCommand(), 1);
    EXPECT_EQ(position.GetCode(), 7);
    // SetPosition sends 32 to the start, but the checked form refuses it, as it does an offset
    // inside a record or before the code. The end, 24, is accepted by both.
    EXPECT_FALSE(position.SetCheckedPosition(12));
    EXPECT_FALSE(position.SetCheckedPosition(-8));
    EXPECT_FALSE(position.SetCheckedPosition(32));
    EXPECT_TRUE(position.SetCheckedPosition(24));
    EXPECT_TRUE(position.SetCheckedPosition(8));
    EXPECT_EQ(position.CountRepeats(4), 1u);  // the parameter record of the first command
    // Counting starts at the current record, offset 8, so the 7 at offset 0 behind it does not
    // count.
    EXPECT_EQ(position.CountRepeats(7), 0u);
}

// A command and each of its parameters take one record of eight bytes. The first command with one
// parameter fills 0 to 15, so AB and callee are both at 16, in different tables; three more
// records put back at 40, and another two put Z at 56.
TEST_F(ScenarioDataTest, LabelsSharingAPrefixResolveToTheirOwnOffsets) {
    PutScenario(L"main", kLabels);
    CScenarioFile cache;
    CCdReader3Factor* file = nullptr;
    ASSERT_EQ(cache.Get(L"main", &file, nullptr), S_OK);
    const int32_t a = LookUpLabel(file->GetTable(0), file->GetTableCount(0), L"A");
    const int32_t ab = LookUpLabel(file->GetTable(0), file->GetTableCount(0), L"AB");
    EXPECT_EQ(a, 0);
    EXPECT_EQ(ab, 16);
    EXPECT_EQ(LookUpLabel(file->GetTable(0), file->GetTableCount(0), L"Z"), 56);
    // A longer name must not match either: AB is a prefix of ABC.
    EXPECT_EQ(LookUpLabel(file->GetTable(0), file->GetTableCount(0), L"ABC"), -1);
    EXPECT_EQ(LookUpLabel(file->GetTable(1), file->GetTableCount(1), L"callee"), 16);
    EXPECT_EQ(LookUpLabel(file->GetTable(2), file->GetTableCount(2), L"back"), 40);

    // The label test reads the file by itself and compares exactly.
    EXPECT_EQ(ScenarioLabelExists(L"main", L"AB"), S_OK);
    EXPECT_EQ(ScenarioLabelExists(L"main", L"ab"), E_CONTENT_NOT_FOUND);
    EXPECT_TRUE(FAILED(ScenarioLabelExists(L"missing", L"A")));
}

// GetName shows the order of use, with the latest file at index 0. After f0 to f9 and the hit on
// F0 the order is f0, f9, f8 and so on down to f1; loading f10 drops f1 and leaves f2 last.
TEST_F(ScenarioDataTest, CacheKeepsTenFilesAndEvictsTheLeastRecentlyUsed) {
    for (int i = 0; i < 11; ++i) PutScenario(L"f" + std::to_wstring(i), "0 " + std::to_string(i) + "\n");
    CScenarioFile cache;
    CCdReader3Factor* file = nullptr;
    uint8_t first[16], again[16];
    ASSERT_EQ(cache.Get(L"f0", &file, first), S_OK);
    for (int i = 1; i < 10; ++i) ASSERT_EQ(cache.Get((L"f" + std::to_wstring(i)).c_str(), &file, nullptr), S_OK);
    EXPECT_EQ(cache.GetCount(), 10u);
    // A hit in another letter case moves f0 to the front: f1 is now the oldest.
    CCdReader3Factor* hit = nullptr;
    // A hit fills the digest just as a load does, and the entry keeps the spelling it was loaded
    // under.
    ASSERT_EQ(cache.Get(L"F0", &hit, again), S_OK);
    EXPECT_EQ(memcmp(first, again, 16), 0);
    EXPECT_STREQ(cache.GetName(0), L"f0");
    ASSERT_EQ(cache.Get(L"f10", &file, nullptr), S_OK);
    EXPECT_EQ(cache.GetCount(), 10u);
    for (uint32_t i = 0; i < cache.GetCount(); ++i) EXPECT_STRNE(cache.GetName(i), L"f1");
    EXPECT_STREQ(cache.GetName(cache.GetCount() - 1), L"f2");

    // The digest is the MD5 of the file's bytes.
    CMD5 md5;
    md5.Init();
    std::vector<uint8_t> bytes = ReadWholeFile(m_dataFolder + L"vek\\f0.bin");
    md5.Update(bytes.data(), static_cast<uint32_t>(bytes.size()));
    uint8_t expected[16];
    md5.Final(expected);
    EXPECT_EQ(memcmp(first, expected, 16), 0);
}

// A name may have 128 characters; one more, or a null name, is refused as an argument.
TEST_F(ScenarioDataTest, CacheNamesAndFailedLoads) {
    const std::wstring longest(128, L'n');
    PutScenario(longest, "0\n");
    CScenarioFile cache;
    CCdReader3Factor* file = nullptr;
    EXPECT_EQ(cache.Get(longest.c_str(), &file, nullptr), S_OK);
    EXPECT_EQ(cache.Get((longest + L"n").c_str(), &file, nullptr), E_INVALIDARG);
    EXPECT_EQ(cache.Get(nullptr, &file, nullptr), E_INVALIDARG);
    EXPECT_TRUE(FAILED(cache.Get(L"absent", &file, nullptr)));

    // A damaged file leaves nothing in the cache and no handle open on it.
    std::vector<uint8_t> bytes = AssembleScenario("0\n");
    bytes.back() ^= 1;
    PutContent(L"bad.bin", bytes);
    EXPECT_EQ(cache.Get(L"bad", &file, nullptr), E_DATA_DAMAGED);
    // The one entry is the file with the longest name. Neither the refused names nor the failed
    // loads added anything.
    EXPECT_EQ(cache.GetCount(), 1u);
    // The deletion would fail with a sharing violation if the failed load still held the file open
    // without delete sharing.
    EXPECT_TRUE(DeleteFileW((m_dataFolder + L"vek\\bad.bin").c_str()));
}

TEST(CompiledFile, MutatedFilesEndWithAResultAndDecodeWithinBounds) {
    CTempFolder temp;
    CScratchFile scratch(temp.File(L"m.bin"));
    const std::vector<uint8_t> good = AssembleScenario(
        "label start\n"
        "32 $g1 5\n"
        "33 $l1 @0\n"
        "14 \"start\" \"other\"\n"
        "16:2 1 2 \"A\" \"f\" \"back\"\n"
        "label3 back\n"
        "40 $rv &0 \"x\" ~\"y\" b\"blob\" r:3:4 =9\n"
        "label A\n"
        "200 \"a string of some length\" ~\"continued\" -1\n"
        "label2 call\n"
        "187\n");
    // The seed is fixed and the sequence of mt19937 is laid down by the C++ standard, so a failing
    // variant comes back on the next run.
    std::mt19937 random(20261214);
    CScenarioVariableNameList names;
    CScenarioVariable globals, locals;
    globals.Init(50, &names);
    locals.Init(500, &names);
    int loaded = 0, refused = 0;
    for (int variant = 0; variant < 10000; ++variant) {
        std::vector<uint8_t> bytes = good;
        // A quarter of the variants keep stale checks, half are resealed, and a quarter are cut
        // short, possibly down to nothing.
        const int mode = variant % 4;
        const int flips = 1 + static_cast<int>(random() % 4);
        // XOR with 1 to 255 changes the byte, though a second hit on the same place can undo the
        // first.
        for (int f = 0; f < flips; ++f) bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        if (mode == 1 || mode == 2) Reseal(bytes);  // damage behind matching checks
        if (mode == 3) bytes.resize(random() % bytes.size());
        CCdReader3Factor reader;
        HRESULT hr = OpenBytes(reader, scratch, bytes);
        if (FAILED(hr)) {
            ++refused;
            EXPECT_FALSE(reader.IsLoaded());
            continue;
        }
        ++loaded;
        for (uint32_t k = 0; k < 3; ++k) {
            for (uint32_t i = 0; i < reader.GetTableCount(k); ++i) {
                // The cast turns a negative value into a huge one, so one comparison bounds both
                // sides. Equality is allowed because a label may name the end of the code.
                ASSERT_LE(static_cast<uint32_t>(GetEntryValue(reader.GetTable(k)[i])), reader.GetCodeBytes());
            }
        }
        EXPECT_EQ(LookUpLabel(reader.GetTable(0), reader.GetTableCount(0), L"no such label"), -1);
        // Decode the parameters of every record as if it were a command.
        CParamAccess3 access;
        access.Bind(&globals, &locals, 0x8000);
        // Parameter records are tried as commands too, so their short value serves as an arbitrary
        // parameter count. The position is set anew for each record, wherever the decoding before
        // it stopped.
        for (uint32_t at = 0; at < reader.GetCodeBytes(); at += 8) {
            access.Reader().Attach(&reader);
            access.Reader().SetPosition(at);
            CParamCtrl3 params(&access);
            if (FAILED(params.ParamSetup(access.Reader().GetShortValue()))) continue;
            for (uint32_t i = 0; i < params.GetCount(); ++i) {
                int32_t value;
                const char* text;
                int32_t* cell;
                // The results of GetInt and GetVariablePtr are not compared: a failure is as good
                // as a value here, as long as the call returns.
                params.GetInt(i, &value);
                if (SUCCEEDED(params.GetString(i, &text))) {
                    EXPECT_LE(strlen(text), 0xFFFFu);
                }
                params.GetVariablePtr(i, &cell);
            }
        }
    }
    // Both counts have a floor, so the test cannot pass when nearly all variants take the same
    // path.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 1000);
}
