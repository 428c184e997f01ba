/*
 * Builds small archives in a temporary folder, reads them back by name and by number, and damages
 * chosen bytes to pin down which error code comes back. Build turns a list of names into bytes,
 * fills map with the positions of the written records and saves the file. Tests that corrupt
 * something edit bytes with the help of map and call Save again, since the readers see only the
 * file at path. Later tests cover the split form with its numbered volumes, the directory that
 * loads a whole index, the name order, the helpers and the input the writer refuses.
 */
#include <gtest/gtest.h>

#include "Common/Utilitys/Utility.h"
#include "Lib/app/Report.h"
#include "common/TestSupport.h"
#include "data/ArchiveFixture.h"

namespace {

// The position in this list is the content number, which leads to the name and to the data,
// FixtureData(n, 10 + 7 * n): 10 bytes for number 0, 73 for number 9. "123" comes last here but
// not in name order, so number and sorted position cannot be mixed up unnoticed.
const std::vector<std::wstring> kArchiveNames = {L"bg_001.png", L"Title.wag", L"voice\\a.ogg", L"日本語の名前.txt",
                                          L"ＡＢＣ全角.bin", L"zz_last", L"_under", L"カタカナ", L"ひらがな", L"123"};

// path is made from temp, so temp has to stay declared above it: members are initialised in
// declaration order.
struct ArchiveTest : testing::Test {
    CTempFolder temp;
    std::wstring path = temp.File(L"test.arc");
    std::vector<uint8_t> bytes;
    SArchiveLayoutMap map;

    // An ASSERT in a helper returns from the helper only and the calling test goes on, so a failed
    // build may be followed by further failures that stem from it.
    void Build(const std::vector<std::wstring>& names = kArchiveNames) {
        std::wstring error;
        ASSERT_TRUE(FixtureWriter(names).BuildSingle(bytes, &map, &error)) << error.c_str();
        Save();
    }
    void Save() { ASSERT_TRUE(WriteBytesToFile(path, bytes)); }
    uint32_t OpenByName(const wchar_t* name) {
        std::vector<uint8_t> data;
        return ReadArchiveContent(path, name, 0, data);
    }
    // Position in the file of the n-th NIDX entry.
    uint64_t NidxEntry(uint64_t k) const { return map.NidxPosition + 4 + 8 * k; }
};

TEST_F(ArchiveTest, OpensEveryContentByNameInAnyCaseAndByNumber) {
    Build();
    for (uint32_t n = 0; n < kArchiveNames.size(); ++n) {
        std::vector<uint8_t> data;
        ArchiveContentInfo info;
        std::wstring upper = kArchiveNames[n];
        // CharUpperW rewrites the string in place. Taking &upper[0] as its buffer works because no
        // name in the list is empty.
        CharUpperW(&upper[0]);
        ASSERT_EQ(ReadArchiveContent(path, upper.c_str(), 0, data, &info, true), ARCERR_OK) << n;
        EXPECT_EQ(data, FixtureData(n, 10 + 7 * n));
        EXPECT_EQ(info.Number, static_cast<int32_t>(n));
        EXPECT_STREQ(info.Name, kArchiveNames[n].c_str());
        EXPECT_STREQ(info.ArchivePath, path.c_str());
        // A content's block is 32 bytes followed by a 2-byte CRC, so the data begins 34 bytes in.
        EXPECT_EQ(info.DataPosition, map.BlockPositions[n] + 34);

        // The last argument asks for the content number. With false the lookup still succeeds, but
        // Number comes back as -1.
        ASSERT_EQ(ReadArchiveContent(path, kArchiveNames[n].c_str(), 0, data, &info, false), ARCERR_OK);
        EXPECT_EQ(info.Number, -1);

        ASSERT_EQ(ReadArchiveContent(path, nullptr, n, data, &info), ARCERR_OK);
        EXPECT_EQ(data, FixtureData(n, 10 + 7 * n));
        EXPECT_EQ(info.Number, static_cast<int32_t>(n));
        EXPECT_STREQ(info.Name, kArchiveNames[n].c_str());
    }
    uint32_t count = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    // 9 is the last of the ten numbers. The count is that of the whole archive, and the handle
    // passes to the caller, who closes it.
    ASSERT_EQ(OpenArchiveContentByIndex(&file, path.c_str(), 9, &count, nullptr), ARCERR_OK);
    CloseHandle(file);
    EXPECT_EQ(count, 10u);
}

TEST_F(ArchiveTest, LookupFailuresGiveTheirCodes) {
    Build();
    EXPECT_EQ(OpenByName(L"missing.png"), ARCERR_NOT_FOUND);
    // One character short of bg_001.png: the beginning of a stored name must not match it.
    EXPECT_EQ(OpenByName(L"bg_001.pn"), ARCERR_NOT_FOUND);
    EXPECT_EQ(ArchiveContentExists(path.c_str(), L"TITLE.WAG"), ARCERR_OK);
    EXPECT_EQ(ArchiveContentExists(path.c_str(), L"nothing"), ARCERR_NOT_FOUND);
    // The existence test's not-found is an answer, not a failure: nothing is reported. Opening a
    // missing name is reported.
    static int reports;
    reports = 0;
    SetReportHook([](uint32_t, const wchar_t*, uintptr_t) { return ++reports, 0; });
    EXPECT_EQ(ArchiveContentExists(path.c_str(), L"nothing"), ARCERR_NOT_FOUND);
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(OpenByName(L"nothing"), ARCERR_NOT_FOUND);
    SetReportHook(nullptr);
    EXPECT_GT(reports, 0);
    std::vector<uint8_t> data;
    // Numbers run from 0 to 9 here, so 10 is the first one out of range.
    EXPECT_EQ(ReadArchiveContent(path, nullptr, 10, data), ARCERR_TOO_MANY);
    HANDLE file = INVALID_HANDLE_VALUE;
    // A missing handle pointer or a missing name is an argument error, and file is still
    // INVALID_HANDLE_VALUE afterwards, so there is nothing to close.
    EXPECT_EQ(OpenArchiveContentByName(nullptr, path.c_str(), L"123", nullptr, nullptr, false), ARCERR_ARGUMENT);
    EXPECT_EQ(OpenArchiveContentByName(&file, path.c_str(), nullptr, nullptr, nullptr, false), ARCERR_ARGUMENT);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    // Windows tells a missing file from a missing folder on the way to it, and the two codes keep
    // that difference.
    EXPECT_EQ(OpenArchiveContentByIndex(&file, temp.File(L"none.arc").c_str(), 0, nullptr, nullptr), ARCERR_NO_FILE);
    EXPECT_EQ(OpenArchiveContentByIndex(&file, temp.File(L"no\\none.arc").c_str(), 0, nullptr, nullptr), ARCERR_NO_PATH);
    // Share mode 0 makes a further open of the file fail with a sharing violation for as long as
    // this handle stays open.
    HANDLE locked = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenArchiveContentByIndex(&file, path.c_str(), 0, nullptr, nullptr), ARCERR_LOCKED);
    CloseHandle(locked);
}

// The smallest search: the middle of one name is (1 - 1) / 2 = 0, so the first probe is also the
// last and has to settle both the hit and the miss.
TEST_F(ArchiveTest, ArchiveOfOneContent) {
    Build({L"only"});
    EXPECT_EQ(OpenByName(L"ONLY"), ARCERR_OK);
    EXPECT_EQ(OpenByName(L"other"), ARCERR_NOT_FOUND);
}

// Damage to a record on the search path of a lookup is reported, even when the record
// belongs to another content.
TEST_F(ArchiveTest, FlippedBitOnTheSearchPathIsDamage) {
    Build();
    // For ten names this is 9 / 2 = 4. The wanted name is last in order, at position 9, so its
    // search passes entry 4 and reads the NIDX entry there, the address entry of the content it
    // names and that content's record.
    const uint32_t mid = static_cast<uint32_t>((kArchiveNames.size() - 1) / 2);  // first probe of every search
    const uint32_t probed = map.NameOrder[mid];
    const uint32_t wanted = map.NameOrder[kArchiveNames.size() - 1];
    ASSERT_NE(probed, wanted);
    struct Case {
        const char* what;
        uint64_t at;
    } cases[] = {
        {"address entry", map.AddrPosition + 4 + 12 * probed + 5},
        {"NIDX entry", NidxEntry(mid) + 3},
        {"entry record", map.RecordPositions[probed] + 2},
        {"entry name", map.RecordPositions[probed] + 10},
        {"index entry CRC", NidxEntry(mid) + 7},
    };
    // Both loops below restart from this copy, so the file under test differs from a valid archive
    // by exactly one bit.
    const std::vector<uint8_t> intact = bytes;
    for (const Case& c : cases) {
        bytes = intact;
        bytes[c.at] ^= 0x10;
        Save();
        EXPECT_EQ(OpenByName(kArchiveNames[wanted].c_str()), ARCERR_CRC) << c.what;
    }
    // Every bit of the first probe's records: a tag bit gives an invalid value, any other bit damage.
    struct Record {
        uint64_t start;
        uint32_t length;
    } records[] = {{map.AddrPosition + 4 + 12 * probed, 12}, {NidxEntry(mid), 8}, {map.RecordPositions[probed], 12}};
    for (const Record& r : records) {
        // The three records give 12 + 8 + 12 = 32 bytes, so 256 damaged archives are written and
        // searched. For the entry record the 12 bytes are its first 8, their CRC and the start of
        // the name.
        for (uint64_t at = r.start; at < r.start + r.length; ++at) {
            for (int bit = 0; bit < 8; ++bit) {
                bytes = intact;
                bytes[at] ^= static_cast<uint8_t>(1 << bit);
                Save();
                // The tag, or a name length pushed past 260, is an invalid value before the CRC is seen.
                uint32_t code = OpenByName(kArchiveNames[wanted].c_str());
                // The first two bytes of a record are its tag. Byte 7 of the entry record is the
                // high byte of the name length, where even the lowest bit adds 256: a stored
                // length of 5 becomes 261, over the limit, while a length of 4 would stay at 260.
                // The address entry is also 12 bytes long but has no length there, so it is
                // excluded.
                bool valueCheck = at < r.start + 2 || (r.length == 12 && at == r.start + 7 && r.start != records[0].start);
                ASSERT_EQ(code, valueCheck ? ARCERR_VALUE : ARCERR_CRC) << at - r.start << " " << bit;
            }
        }
    }
    // Damage to another content's address entry that no probe reads leaves the lookup intact.
    bytes = intact;
    bytes[map.AddrPosition + 4 + 12 * probed + 5] ^= 0x10;
    Save();
    std::vector<uint8_t> data;
    // The name search above stopped at this same damage. A lookup by number goes to the address
    // entry of wanted without that search, so it does not meet the changed byte.
    EXPECT_EQ(ReadArchiveContent(path, nullptr, wanted, data), ARCERR_OK);
}

// Values out of range with an intact CRC.
TEST_F(ArchiveTest, RefusesOutOfRangeValues) {
    Build();
    const std::vector<uint8_t> intact = bytes;
    const uint64_t block = map.BlockPositions[0];
    // at, size and value describe the overwrite; blockStart and blockLength are the bytes its CRC
    // covers. The CRC takes the two bytes after a block, which gives the starts used here: 0 + 12
    // + 2 = 14, then 14 + 26 + 2 = 42. Versions 1 and 3 lie on either side of the accepted 2.
    struct Case {
        const char* what;
        uint64_t at;
        int size;
        uint64_t value;
        uint64_t blockStart;
        uint32_t blockLength;
        uint32_t expected;
    } cases[] = {
        {"magic", 0, 4, MakeArchiveTag('A', 'R', 'C', 'X'), 0, 12, ARCERR_TYPE},
        {"version 1", 4, 4, 1, 0, 12, ARCERR_VERSION},
        {"version 3", 4, 4, 3, 0, 12, ARCERR_VERSION},
        {"count 0", 20, 4, 0, 14, 26, ARCERR_VALUE},
        {"layout 2", 16, 4, 2, 14, 26, ARCERR_TYPE},
        {"layout 3", 16, 4, 3, 14, 26, ARCERR_VALUE},
        {"ADDR position top bit", 46, 8, 0x8000000000000000ull, 42, 12, ARCERR_VALUE},
        {"content size 0x80000001", block + 24, 4, 0x80000001ull, block, 32, ARCERR_VALUE},
        {"content tag", block, 4, 0, block, 32, ARCERR_VALUE},
        {"name length 261", map.RecordPositions[0] + 6, 2, 261, map.RecordPositions[0], 8, ARCERR_VALUE},
    };
    for (const Case& c : cases) {
        bytes = intact;
        // The CRC is renewed after the overwrite, since otherwise the read could end with
        // ARCERR_CRC and say nothing about the range check.
        PutLE(bytes, c.at, c.value, c.size);
        FixBlockCrc(bytes, c.blockStart, c.blockLength);
        Save();
        std::vector<uint8_t> data;
        EXPECT_EQ(ReadArchiveContent(path, nullptr, 0, data), c.expected) << c.what;
    }
    // The largest size the format allows passes the reader; the window then refuses it.
    bytes = intact;
    // The limit is inclusive: 0x80000000 opens, 0x80000001 was refused above. The file is far
    // shorter than that, so opening by number does not compare the stored size with the file
    // length.
    PutLE(bytes, block + 24, 0x80000000ull, 4);
    FixBlockCrc(bytes, block, 32);
    Save();
    HANDLE file = INVALID_HANDLE_VALUE;
    ArchiveContentInfo info;
    ASSERT_EQ(OpenArchiveContentByIndex(&file, path.c_str(), 0, nullptr, &info), ARCERR_OK);
    EXPECT_EQ(info.Size, 0x80000000u);
    CPartialFile window;
    EXPECT_EQ(window.Open(file, info.Size), E_INVALIDARG);
    CloseHandle(file);
    // A content count the file cannot hold fails the directory before it allocates, with the
    // read failure that reading on would give.
    bytes = intact;
    // At 12 bytes per address entry this count would need 3 GiB for the address table alone.
    PutLE(bytes, 20, 0x10000000ull, 4);
    FixBlockCrc(bytes, 14, 26);
    Save();
    CArchiveDirectory directory;
    EXPECT_EQ(directory.Load(path.c_str()), ARCERR_READ);
    // A failed Load leaves an empty directory, not a partly filled one.
    EXPECT_EQ(directory.GetCount(), 0u);
}

TEST_F(ArchiveTest, SplitArchiveReadsAcrossVolumes) {
    CArchiveWriter writer = FixtureWriter(kArchiveNames);
    std::wstring error;
    // Three digits and the extension arc give the volume names test001.arc, test002.arc and so on,
    // next to the index at path. The checks below need at least three volumes.
    ASSERT_TRUE(writer.WriteSplit(path, L"test", L"arc", 3, 40, &error)) << error.c_str();
    ASSERT_TRUE(IsExistingFile(temp.File(L"test001.arc").c_str()));
    ASSERT_TRUE(IsExistingFile(temp.File(L"test003.arc").c_str()));
    for (uint32_t n = 0; n < kArchiveNames.size(); ++n) {
        std::vector<uint8_t> data;
        ArchiveContentInfo info;
        ASSERT_EQ(ReadArchiveContent(path, kArchiveNames[n].c_str(), 0, data, &info, true), ARCERR_OK) << n;
        EXPECT_EQ(data, FixtureData(n, 10 + 7 * n));
        EXPECT_EQ(info.Number, static_cast<int32_t>(n));
        // For a split archive the path handed back is that of the volume with the data, not of the
        // index the caller named.
        EXPECT_NE(info.ArchivePath, path);
        ASSERT_EQ(ReadArchiveContent(path, nullptr, n, data), ARCERR_OK);
        EXPECT_EQ(data, FixtureData(n, 10 + 7 * n));
    }
    // A volume opened directly is refused, and so is an index or a single archive in its place.
    std::vector<uint8_t> data;
    EXPECT_EQ(ReadArchiveContent(temp.File(L"test001.arc"), nullptr, 0, data), ARCERR_TYPE);
    std::vector<uint8_t> single;
    // Content 0 lies in the first volume, so swapping or deleting that file changes what its
    // lookup meets, while the index at path stays as it was.
    ASSERT_TRUE(writer.BuildSingle(single, nullptr, &error));
    ASSERT_TRUE(WriteBytesToFile(temp.File(L"test001.arc"), single));
    EXPECT_EQ(ReadArchiveContent(path, nullptr, 0, data), ARCERR_TYPE);
    DeleteFileW(temp.File(L"test001.arc").c_str());
    EXPECT_EQ(ReadArchiveContent(path, nullptr, 0, data), ARCERR_NO_FILE);
}

TEST_F(ArchiveTest, DirectoryLoadsSingleAndSplitIndexes) {
    CArchiveWriter writer = FixtureWriter(kArchiveNames);
    std::wstring error;
    ASSERT_TRUE(writer.WriteSingle(path, &error));
    ASSERT_TRUE(writer.WriteSplit(temp.File(L"split.arc"), L"split", L"", 2, 1, &error)) << error.c_str();
    for (const std::wstring& archive : {path, temp.File(L"split.arc")}) {
        CArchiveDirectory directory;
        ASSERT_EQ(directory.Load(archive.c_str()), ARCERR_OK);
        ASSERT_EQ(directory.GetCount(), kArchiveNames.size());
        for (uint32_t n = 0; n < kArchiveNames.size(); ++n) {
            std::wstring lower = kArchiveNames[n];
            CharLowerW(&lower[0]);
            const CArchiveDirectory::SEntry* entry = directory.Find(lower.c_str());
            ASSERT_NE(entry, nullptr);
            // Both lookups return the same pointer, so the entry is the directory's own and not a
            // copy made for the caller.
            EXPECT_EQ(entry, directory.GetEntry(n));
            EXPECT_EQ(entry->Size, 10 + 7 * n);
        }
        EXPECT_EQ(directory.Find(L"absent"), nullptr);
        EXPECT_EQ(directory.GetEntry(10), nullptr);
        wchar_t volume[ARC_PATH_CHARS];
        // A single archive holds its own data, so volume 3 is the archive itself. The split one
        // joins its base name, the number in two digits and, as the extension is empty, no dot:
        // split03.
        ASSERT_EQ(directory.GetVolumePath(3, volume, ARC_PATH_CHARS), ARCERR_OK);
        EXPECT_EQ(std::wstring(volume), archive == path ? path : temp.File(L"split03"));
    }
}

// Names are ordered and compared under the fixed Japanese locale, whatever the locale of
// the thread or machine that wrote or reads the archive.
TEST_F(ArchiveTest, NameOrderDoesNotDependOnTheLocale) {
    // The ten extra names are close calls for sorting: half-width against full-width kana, Greek
    // and Cyrillic letters, and hyphen, underscore and apostrophe, which a linguistic comparison
    // weighs differently from letters.
    std::vector<std::wstring> names = kArchiveNames;
    for (const wchar_t* extra : {L"αβγ", L"Жук", L"ΩMEGA", L"ｱｲｳ", L"アイウ", L"a-b", L"a_b", L"ab", L"'q", L"ｶﾞ"})
        names.push_back(extra);
    LCID previous = GetThreadLocale();
    SetThreadLocale(MAKELCID(MAKELANGID(LANG_TURKISH, SUBLANG_DEFAULT), SORT_DEFAULT));
    Build(names);
    SetThreadLocale(MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT));
    for (const std::wstring& name : names) EXPECT_EQ(OpenByName(name.c_str()), ARCERR_OK) << names.size();
    // The thread locale outlives the test, so it is put back for whatever runs next on this
    // thread.
    SetThreadLocale(previous);
    // CompareStringW returns 1 for less, 2 for equal and 3 for greater, so a result below
    // CSTR_EQUAL means strictly ascending. Equal neighbours would be duplicate names, which the
    // writer refuses.
    for (size_t k = 1; k < map.NameOrder.size(); ++k)
        EXPECT_LT(CompareStringW(0x0411, NORM_IGNORECASE, names[map.NameOrder[k - 1]].c_str(), -1,
                                 names[map.NameOrder[k]].c_str(), -1),
                  CSTR_EQUAL);
}

TEST(ArchiveHelpers, TextsPathsAndAddresses) {
    EXPECT_STREQ(GetArchiveErrorText(0), L"正常に終了した");
    EXPECT_STREQ(GetArchiveErrorText(11), L"CRC が不正");
    EXPECT_STREQ(GetArchiveErrorText(23), L"パスが無い");
    // Code 23 still has a text of its own; 24 falls to the one for undefined errors.
    EXPECT_STREQ(GetArchiveErrorText(24), L"未定義のエラー");
    EXPECT_EQ(ArchiveErrorFromWin32(ERROR_FILE_NOT_FOUND), 22u);
    EXPECT_EQ(ArchiveErrorFromWin32(ERROR_PATH_NOT_FOUND), 23u);
    EXPECT_EQ(ArchiveErrorFromWin32(ERROR_ACCESS_DENIED), 20u);
    EXPECT_EQ(ArchiveErrorFromWin32(ERROR_SHARING_VIOLATION), 21u);
    EXPECT_EQ(ArchiveErrorFromWin32(ERROR_INVALID_NAME), 6u);

    wchar_t out[ARC_PATH_CHARS];
    // The folder is taken from the index path up to its last separator, with mixed slashes left as
    // they are; base name, padded number and extension follow.
    ASSERT_TRUE(BuildArchiveVolumePath(out, ARC_PATH_CHARS, L"data", L"arc", 3, 7, L"C:\\game/d\\data.arc"));
    EXPECT_STREQ(out, L"C:\\game/d\\data007.arc");
    // Zero digits means no padding, an empty extension adds no dot, and an index path without a
    // folder adds none to the result.
    ASSERT_TRUE(BuildArchiveVolumePath(out, ARC_PATH_CHARS, L"v", L"", 0, 12, L"index.arc"));
    EXPECT_STREQ(out, L"v12");
    EXPECT_FALSE(BuildArchiveVolumePath(out, ARC_PATH_CHARS, nullptr, L"", 0, 1, L"x"));
    // long001.arc needs 11 characters and a terminator, more than the 8 offered.
    EXPECT_FALSE(BuildArchiveVolumePath(out, 8, L"long", L"arc", 3, 1, L"x"));

    wchar_t* before = nullptr;
    wchar_t* after = nullptr;
    // The cut is at the first question mark, so a later one stays in the second half. Both halves
    // are allocated with new[] and belong to the caller.
    ASSERT_EQ(SplitArchiveAddress(L"gd.arc?bg?01", &before, &after), 0u);
    EXPECT_STREQ(before, L"gd.arc");
    EXPECT_STREQ(after, L"bg?01");
    delete[] before;
    delete[] after;
    // Without a question mark the second half is an empty string, not null, and still has to be
    // freed.
    ASSERT_EQ(SplitArchiveAddress(L"plain", &before, &after), 0u);
    EXPECT_STREQ(before, L"plain");
    EXPECT_STREQ(after, L"");
    delete[] before;
    delete[] after;
    EXPECT_EQ(SplitArchiveAddress(nullptr, &before, &after), 8u);
}

TEST_F(ArchiveTest, InfoAndHeaderChecks) {
    Build();
    uint32_t version = 0;
    ArchiveInfo info;
    ASSERT_EQ(GetArchiveInfo(path.c_str(), &version, &info), ARCERR_OK);
    EXPECT_EQ(version, 2u);
    EXPECT_EQ(info.Count, kArchiveNames.size());
    EXPECT_EQ(info.AddrPosition, map.AddrPosition);
    EXPECT_EQ(CheckArchiveFile(path.c_str()), ARCERR_OK);
    // Byte 13 is the second of the two bytes behind the 12-byte header. A changed CRC counts as
    // damage just as a change to the bytes it covers does.
    bytes[13] ^= 1;  // header CRC
    Save();
    EXPECT_EQ(CheckArchiveFile(path.c_str()), ARCERR_CRC);
    EXPECT_EQ(GetArchiveInfo(path.c_str(), &version, &info), ARCERR_CRC);
}

TEST(ArchiveWriter, RefusesWhatCannotBeStored) {
    std::vector<uint8_t> bytes;
    std::wstring error;
    // The reader refuses a content count of 0, and the writer likewise refuses to build an archive
    // with nothing added.
    EXPECT_FALSE(CArchiveWriter().BuildSingle(bytes, nullptr, &error));
    // Lookups ignore case, so both contents would answer to the same name.
    EXPECT_FALSE(FixtureWriter({L"Same", L"same"}).BuildSingle(bytes, nullptr, &error));
    EXPECT_FALSE(FixtureWriter({std::wstring(261, L'a')}).BuildSingle(bytes, nullptr, &error));
    EXPECT_FALSE(FixtureWriter({std::wstring(131, L'あ')}).BuildSingle(bytes, nullptr, &error));  // 262 bytes
    EXPECT_FALSE(FixtureWriter({L"\u0100"}).BuildSingle(bytes, nullptr, &error));  // not in code page 932
    // Two bytes per character make exactly 260, the longest name that can be stored; the limit
    // counts code page 932 bytes, not characters.
    EXPECT_TRUE(FixtureWriter({std::wstring(130, L'あ')}).BuildSingle(bytes, nullptr, &error));
}

}  // namespace
