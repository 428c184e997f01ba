// Keyed scenario files: the execution key and its setting, the MD5 tail, the bounds of the
// counts and offsets, the instruction cursor, the companion data file and the cache of
// three files.
#include <cstring>
#include <random>

#include "Common/ScenarioControl/ScenarioCache.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "common/ArchiveWriter.h"
#include "common/OlderScenarioWriter.h"
#include "scenario/ScenarioSupport.h"

namespace {

// Writes keyed scenario files and their companion data files from parsed text, opens them through
// CScenario, and follows the instruction cursor, the labels and the parameters. A file opens only
// with the key value and file id it was written for and with a matching MD5 tail, so tests aimed
// at the counts and offsets call ResealKeyed after the damage. CScenario holds up to three
// contents at a time; the last test loads CScenarioData directly, without that cache. This text
// has four instructions, two of them with parameters, and labels before the first and third.
const char kSource[] =
    "name \"scene\\s01.vs\"\n"
    "id 7\n"
    "third 5\n"
    "stamp 00112233445566778899aabbccddeeff\n"
    "label\n"
    "op 10 1 2 100 200\n"
    "op 10 0 0\n"
    "label\n"
    "op 11 0 0 300\n"
    "op 12 0 0\n";

// A parse error is reported with its text, but the image is returned all the same. The parameter
// bytes are handed out on request because they go into the companion file, not into the scenario
// file.
SScenarioCacheImage Parse(const char* text, std::vector<uint8_t>* params = nullptr) {
    SScenarioCacheImage image;
    std::vector<uint8_t> data;
    std::string error;
    EXPECT_TRUE(ParseScenarioCache(text, image, data, &error)) << error;
    if (params) *params = data;
    return image;
}

// Puts the MD5 tail back after a change of the body.
void ResealKeyed(std::vector<uint8_t>& bytes) {
    if (bytes.size() < 16) return;
    CMD5 md5;
    md5.Init();
    md5.Update(bytes.data(), static_cast<uint32_t>(bytes.size() - 16));
    md5.Final(bytes.data() + bytes.size() - 16);
}

// Put writes into a folder of the test's own and returns the path. The key value set by
// SetScenarioKeyValue outlives the test that set it, so TearDown restores the default even after a
// failed ASSERT has ended a test early; later tests would otherwise open their files with the
// wrong key.
class KeyedScenarioTest : public testing::Test {
protected:
    std::wstring Put(const wchar_t* name, const std::vector<uint8_t>& bytes) {
        const std::wstring path = m_temp.File(name);
        EXPECT_TRUE(WriteWholeFile(path, bytes));
        return path;
    }
    void TearDown() override { SetScenarioKeyValue(nullptr); }
    CTempFolder m_temp;
};

}  // namespace

// Instructions are 12 bytes long, so the four start at 0, 12, 24 and 36, and the two labels stand
// for offsets 0 and 24.
TEST_F(KeyedScenarioTest, ReadsAToolWrittenFileAndItsDataFile) {
    std::vector<uint8_t> params;
    const SScenarioCacheImage image = Parse(kSource, &params);
    const std::wstring path = Put(L"s01.bin", BuildScenarioCacheFile(image));
    // The file name, the name inside the data file and the scenario name differ in folder or
    // letter case, and the load below still accepts them as the same s01.vs.
    const std::wstring data = Put(L"S01.VS", BuildScenarioDataFile(image.Stamp, "other\\s01.vs", params));
    CScenario scenario;
    ASSERT_EQ(scenario.Open(path.c_str(), 7), S_OK);  // the default key value
    EXPECT_STREQ(scenario.GetScenarioName(), L"scene\\s01.vs");
    EXPECT_EQ(scenario.GetCurrentData()->GetThirdCount(), 5u);
    EXPECT_EQ(scenario.GetIndex(), 0);
    EXPECT_EQ(scenario.GetCommand(), 10);
    EXPECT_EQ(scenario.GetParams(), nullptr);  // no data file yet
    // This counts the run that starts at the current instruction: two with command 10, ended by
    // the 11. Asking for 11 gives 0 because the current instruction is not one.
    EXPECT_EQ(scenario.CountSameCommand(10), 2);
    EXPECT_EQ(scenario.CountSameCommand(11), 0);

    ASSERT_TRUE(scenario.LoadDataFile(data.c_str()));
    EXPECT_STREQ(scenario.GetDataFileName(), L"S01.VS");
    EXPECT_EQ(scenario.GetParamsValue(), 100u);
    // The first parameter value, 100, is read from the parameters themselves, and the body begins
    // eight bytes into them.
    EXPECT_EQ(scenario.GetParamsBody(), scenario.GetParams() + 8);
    EXPECT_FALSE(scenario.Next());
    EXPECT_EQ(scenario.GetParams(), nullptr);  // an instruction without parameters
    EXPECT_FALSE(scenario.Next());
    EXPECT_EQ(scenario.GetParamsValue(), 300u);
    EXPECT_FALSE(scenario.Next());
    EXPECT_EQ(scenario.GetIndex(), 3);
    EXPECT_TRUE(scenario.Next());  // past the last: back to the first
    EXPECT_EQ(scenario.GetIndex(), 0);

    uint32_t label[3];
    ASSERT_TRUE(scenario.GetLabel(1, label));
    // The third word of a label is the byte offset of its instruction: index 2 times 12 bytes is
    // 24.
    EXPECT_EQ(label[2], 24u);
    ASSERT_TRUE(scenario.GoToLabel(1));
    EXPECT_EQ(scenario.GetCommand(), 11);
    {
        CReportLines lines;
        // Labels are numbered from 0, so with two of them 2 is the first invalid number.
        EXPECT_FALSE(scenario.GetLabel(2, label));
        EXPECT_FALSE(scenario.GetLabel(-1, label));
        EXPECT_TRUE(CReportLines::Has(L"ラベルＩＤが無効です。id=2"));
    }
    EXPECT_TRUE(scenario.GoToInstruction(3));
    EXPECT_EQ(scenario.GetCommand(), 12);
    // Index 4 is refused here, while SetOffset below takes the same place, 4 * 12 = 48, as a wrap
    // to the first instruction.
    EXPECT_FALSE(scenario.GoToInstruction(4));
    EXPECT_FALSE(scenario.SetOffset(-12));
    // 13 is not a multiple of 12 and would land inside the second instruction.
    EXPECT_FALSE(scenario.SetOffset(13));
    EXPECT_TRUE(scenario.SetOffset(12));
    EXPECT_EQ(scenario.GetIndex(), 1);
    EXPECT_TRUE(scenario.SetOffset(48));  // past the last: the first
    EXPECT_EQ(scenario.GetIndex(), 0);

    wchar_t name[261];
    // The name can be read without the file id or the key value; the path is enough.
    ASSERT_TRUE(ReadScenarioName(path.c_str(), name, 261));
    EXPECT_STREQ(name, L"scene\\s01.vs");
    EXPECT_FALSE(ReadScenarioName(m_temp.File(L"none").c_str(), name, 261));

    EXPECT_EQ(scenario.Reset(), 0xFFFF);
    EXPECT_EQ(scenario.GetIndex(), -1);
    // With nothing open Next returns false, the same as after a normal step, so its result alone
    // does not show that there is no instruction.
    EXPECT_FALSE(scenario.Next());
    EXPECT_EQ(scenario.CountSameCommand(10), -1);
    EXPECT_STREQ(scenario.GetScenarioName(), L"");
}

TEST_F(KeyedScenarioTest, KeyDigestAndBoundsRefuseDamagedFiles) {
    SScenarioCacheImage image = Parse(kSource);
    const std::vector<uint8_t> good = BuildScenarioCacheFile(image);
    {
        CScenario scenario;
        // Another key value or another file id: the report names the id, never the key.
        CReportLines lines;
        const std::wstring path = Put(L"k.bin", good);
        // The execution key depends on the key value and the file id together, so a change of
        // either one refuses a file whose bytes are intact.
        EXPECT_EQ(scenario.Open(path.c_str(), 7, L"another"), E_DATA_DAMAGED);
        EXPECT_EQ(scenario.Open(path.c_str(), 8), E_DATA_DAMAGED);
        EXPECT_TRUE(CReportLines::Has(L"id=8"));
        for (const std::wstring& line : CReportLines::Lines()) EXPECT_EQ(line.find(L"Velmora"), std::wstring::npos);
        EXPECT_EQ(scenario.GetEntryCount(), 0u);
        // The setting changes the key value that Open uses.
        SetScenarioKeyValue(L"another");
        EXPECT_EQ(scenario.Open(path.c_str(), 7), E_DATA_DAMAGED);
        image.KeyValue = L"another";
        // A file written with the new key value opens, so Open without a third argument takes the
        // setting and not a fixed default.
        EXPECT_EQ(scenario.Open(Put(L"k2.bin", BuildScenarioCacheFile(image)).c_str(), 7), S_OK);
        SetScenarioKeyValue(nullptr);
        EXPECT_STREQ(GetScenarioKeyValue(), kDefaultScenarioKeyValue);
    }
    CScenario scenario;
    {
        // The hook is a plain function pointer, so its lambda cannot capture anything and needs a
        // static list. Clearing it keeps a repeated run in the same process from seeing old lines.
        static std::vector<std::wstring> debugLines;
        debugLines.clear();
        SetDebugHook([](uint32_t, const wchar_t* text, uintptr_t) {
            debugLines.push_back(text);
            return 0;
        });
        std::vector<uint8_t> bytes = good;
        // One bit of the name changes and the tail is not renewed. The key still fits, so the
        // digest is what fails.
        bytes[kScenarioCacheNameOffset] ^= 1;
        EXPECT_EQ(scenario.Open(Put(L"md5.bin", bytes).c_str(), 7), E_DATA_DAMAGED);
        // The hook is removed before the ASSERT, which leaves the test at once on failure and
        // would otherwise leave it installed.
        SetDebugHook(nullptr);
        ASSERT_EQ(debugLines.size(), 1u);
        EXPECT_NE(debugLines[0].find(L"MD5 が一致しませんでした。"), std::wstring::npos);
        EXPECT_NE(debugLines[0].find(L"id=7"), std::wstring::npos);
    }
    // Counts and offsets beyond their blocks, under a good digest.
    const struct {
        uint32_t Offset;
        uint32_t Value;
    } damages[] = {
        {kScenarioCacheLabelCountOffset, 3},          {kScenarioCacheLabelCountOffset, 0x40000000},
        {kScenarioCacheCodeBytesOffset, 0},           {kScenarioCacheCodeBytesOffset, 60},
        {kScenarioCacheCodeBytesOffset, 47},          {kScenarioCacheHeadSize + 8, 48},
        {kScenarioCacheHeadSize + 12 + 8, 13},
    };
    // The file has two labels of 12 bytes and 48 bytes of code. A label count of 0x40000000 times
    // 12 is 0x300000000, which is 0 in 32 bits and would slip through a wrapped product. 60 code
    // bytes ask for a fifth instruction and 47 cut into the fourth. For the labels, offset 48 is
    // just past the last instruction and 13 lies inside the second.
    for (const auto& d : damages) {
        std::vector<uint8_t> bytes = good;
        ByteOrder::PutU32(bytes.data() + d.Offset, d.Value);
        ResealKeyed(bytes);
        EXPECT_EQ(scenario.Open(Put(L"d.bin", bytes).c_str(), 7), E_DATA_DAMAGED) << d.Offset << " " << d.Value;
    }
    // The cuts are not resealed. The first leaves an empty file, with no room even for the 16-byte
    // tail.
    for (size_t size : {0, 20, 40, 319}) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + size);
        EXPECT_EQ(scenario.Open(Put(L"cut.bin", bytes).c_str(), 7), E_DATA_DAMAGED) << size;
    }
    EXPECT_EQ(scenario.Open(m_temp.File(L"none.bin").c_str(), 7), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(scenario.Open(nullptr, 7), E_INVALIDARG);
    EXPECT_EQ(scenario.GetEntryCount(), 0u);  // nothing of a failed file stays
}

TEST_F(KeyedScenarioTest, DataFilesMustMatchStampAndName) {
    std::vector<uint8_t> params;
    const SScenarioCacheImage image = Parse(kSource, &params);
    CScenario scenario;
    ASSERT_EQ(scenario.Open(Put(L"s.bin", BuildScenarioCacheFile(image)).c_str(), 7), S_OK);
    std::array<uint8_t, 16> otherStamp = image.Stamp;
    // One changed bit in the stamp is enough to part the data file from its scenario.
    otherStamp[3] ^= 1;
    std::vector<uint8_t> longName = BuildScenarioDataFile(image.Stamp, "s01.vs", params);
    ByteOrder::PutU32(longName.data() + 16, 261);
    std::vector<uint8_t> pastEnd = BuildScenarioDataFile(image.Stamp, "s01.vs", params);
    // The length of the name stands behind the 16-byte stamp. A length equal to the whole file
    // leaves no room for the head in front of the name, so the name would run past the end.
    ByteOrder::PutU32(pastEnd.data() + 16, static_cast<uint32_t>(pastEnd.size()));
    const std::vector<uint8_t> cases[] = {
        BuildScenarioDataFile(otherStamp, "s01.vs", params),
        BuildScenarioDataFile(image.Stamp, "s02.vs", params),
        longName,
        pastEnd,
        std::vector<uint8_t>(image.Stamp.begin(), image.Stamp.end()),
    };
    // All cases are written under the right file name, so the content has to decide. The last one
    // is a stamp alone, which ends before the name length.
    for (const std::vector<uint8_t>& bytes : cases) {
        EXPECT_FALSE(scenario.LoadDataFile(Put(L"s01.vs", bytes).c_str()));
        EXPECT_EQ(scenario.GetParams(), nullptr);
    }
    // Parameter offsets inside the name or too near the end have no parameters.
    SScenarioCacheImage shifted = image;
    // Offset 4 points into the stamp at the front of the data file.
    shifted.Code[0].ParamOffset = 4;
    // The 6 is the length of s01.vs, so this offset is four bytes before the end of the data file,
    // too few for parameters.
    shifted.Code[1].ParamOffset = static_cast<uint32_t>(kScenarioDataHeadSize + 6 + params.size() - 4);
    ASSERT_EQ(scenario.Open(Put(L"t.bin", BuildScenarioCacheFile(shifted)).c_str(), 7), S_OK);
    // Bad parameter offsets do not fail the load; they make GetParams return null for the
    // instruction concerned.
    ASSERT_TRUE(scenario.LoadDataFile(Put(L"s01.vs", BuildScenarioDataFile(image.Stamp, "s01.vs", params)).c_str()));
    EXPECT_EQ(scenario.GetParams(), nullptr);
    scenario.Next();
    EXPECT_EQ(scenario.GetParams(), nullptr);
}

TEST_F(KeyedScenarioTest, CacheHoldsThreeFilesAndDropsTheEarliestLoaded) {
    std::vector<std::wstring> paths;
    for (uint32_t id = 1; id <= 4; ++id) {
        SScenarioCacheImage image = Parse(kSource);
        image.FileId = id;
        image.Stamp[0] = static_cast<uint8_t>(id);
        // The commands 101 to 104 tell the files apart once they are open, and the stamps mark
        // their contents as different.
        image.Code[0].Command = static_cast<uint16_t>(100 + id);
        paths.push_back(Put((L"c" + std::to_wstring(id) + L".bin").c_str(), BuildScenarioCacheFile(image)));
    }
    CScenario scenario;
    for (uint32_t id = 1; id <= 3; ++id) ASSERT_EQ(scenario.Open(paths[id - 1].c_str(), id), S_OK);
    EXPECT_EQ(scenario.GetEntryCount(), 3u);
    ASSERT_EQ(scenario.Open(paths[0].c_str(), 1), S_OK);  // reused, and now the latest
    // Kept to show below that file 1 is still the same object. Had the second Open not made it the
    // latest, file 4 would have pushed it out as the earliest loaded.
    CScenarioData* first = scenario.GetCurrentData();
    ASSERT_EQ(scenario.Open(paths[3].c_str(), 4), S_OK);  // drops file 2
    EXPECT_EQ(scenario.GetEntryCount(), 3u);
    EXPECT_EQ(scenario.GetCommand(), 104);
    ASSERT_EQ(scenario.Open(paths[0].c_str(), 1), S_OK);
    EXPECT_EQ(scenario.GetCurrentData(), first);
    EXPECT_EQ(scenario.GetCommand(), 101);
    // A held content whose stamp is unchanged is not read again.
    SScenarioCacheImage changed = Parse(kSource);
    // The id must stay 1, because it takes part in the execution key and the file is opened as 1
    // again.
    changed.FileId = 1;
    changed.Stamp[0] = 1;
    changed.Code[0].Command = 999;
    ASSERT_TRUE(WriteWholeFile(paths[0], BuildScenarioCacheFile(changed)));
    ASSERT_EQ(scenario.Open(paths[0].c_str(), 1), S_OK);
    // Still 101 and not 999: an equal stamp means the held content is used, so a file rewritten
    // without a new stamp goes unnoticed while it is held.
    EXPECT_EQ(scenario.GetCommand(), 101);
    changed.Stamp[0] = 9;
    ASSERT_TRUE(WriteWholeFile(paths[0], BuildScenarioCacheFile(changed)));
    ASSERT_EQ(scenario.Open(paths[0].c_str(), 1), S_OK);
    EXPECT_EQ(scenario.GetCommand(), 999);
    EXPECT_EQ(scenario.GetEntryCount(), 3u);
}

TEST_F(KeyedScenarioTest, MutatedFilesEndWithAResult) {
    std::vector<uint8_t> params;
    const SScenarioCacheImage image = Parse(kSource, &params);
    const std::vector<uint8_t> good = BuildScenarioCacheFile(image);
    const std::vector<uint8_t> goodData = BuildScenarioDataFile(image.Stamp, "s01.vs", params);
    CScratchFile scratch(m_temp.File(L"m.bin"));
    const std::wstring dataPath = m_temp.File(L"s01.vs");
    std::mt19937 random(615);
    int loaded = 0, refused = 0;
    for (int variant = 0; variant < 10000; ++variant) {
        std::vector<uint8_t> bytes = good;
        const int flips = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < flips; ++i) {
            // Past the key and the stamp most of the time, so that the structure is reached.
            const size_t at = variant % 4 == 0 ? random() % bytes.size() : 32 + random() % (bytes.size() - 32);
            bytes[at] ^= static_cast<uint8_t>(1 + random() % 255);
        }
        // The cut comes before the sealing, so that odd variants such as 3 and 13 have a digest
        // that matches the shortened file, and their bounds are checked instead of their MD5.
        if (variant % 5 == 3) bytes.resize(random() % bytes.size());
        if (variant % 2 == 1) ResealKeyed(bytes);
        // A separate object for each variant, so that content held from an earlier one cannot
        // stand in for the damaged file.
        CScenarioData entry;
        if (FAILED(entry.LoadFromFile(scratch.Reset(bytes), L"m.bin", 7, kDefaultScenarioKeyValue))) {
            ++refused;
            EXPECT_FALSE(entry.IsLoaded());
            continue;
        }
        ++loaded;
        // Every label and instruction lies inside the file.
        ASSERT_EQ(entry.GetCodeBytes() % kScenarioCacheInstructionSize, 0u);
        // The stamp's address minus its offset is the start of the file image, so the right side
        // is the end of the image. The code has to leave room for the digest before that end.
        ASSERT_LE(entry.GetCodeStart() + entry.GetCodeBytes() + kScenarioCacheDigestSize,
                  entry.GetStamp() - kScenarioCacheStampOffset + bytes.size());
        for (uint32_t i = 0; i < entry.GetLabelCount(); ++i) {
            const uint32_t offset = ByteOrder::GetU32(entry.GetLabel(i) + kScenarioCacheLabelOffsetField);
            // Strictly below, unlike in compiled scenario files, where a label may also name the
            // end of the code.
            ASSERT_LT(offset, entry.GetCodeBytes());
        }
        ASSERT_LE(wcslen(entry.GetName()), kScenarioCacheNameBytes);
        // One in ten also reads a damaged data file and the parameters of every instruction.
        if (loaded % 10 != 0) continue;
        std::vector<uint8_t> data = goodData;
        for (int i = 0; i < flips; ++i) data[random() % data.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        if (variant % 3 == 2) data.resize(random() % data.size());
        ASSERT_TRUE(WriteWholeFile(dataPath, data));
        // The data file is damaged as well, so a refusal is a valid outcome and ends this variant.
        if (!entry.LoadDataFile(dataPath.c_str(), entry.GetStamp())) continue;
        for (uint32_t at = 0; at < entry.GetCodeBytes(); at += kScenarioCacheInstructionSize) {
            const uint8_t* p = entry.GetParams(entry.GetCodeStart() + at);
            if (!p) continue;
            // Null means no parameters. Otherwise the pointer must lie behind the head of the data
            // file and have at least kScenarioDataParamMinBytes bytes before its end, even where
            // the offset in the instruction was damaged.
            ASSERT_GE(p, entry.GetDataImage() + kScenarioDataHeadSize);
            ASSERT_LE(p + kScenarioDataParamMinBytes, entry.GetDataImage() + entry.GetDataSize());
        }
    }
    // Floors for both outcomes: with too few accepted files, the one-in-ten data file check would
    // hardly run.
    EXPECT_GT(loaded, 1000);
    EXPECT_GT(refused, 1000);
}
