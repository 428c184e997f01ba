// Scenario variables: the definition database and its stream form, the definition file
// read at start-up, the flat lookups, and the "SVAR" block.
#include <cstring>
#include <random>

#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "Common/ScenarioControl/ScenarioFormat.h"
#include "Common/ScenarioControl/VekVariableDataBase.h"
#include "scenario/ScenarioSupport.h"

namespace {

// The record starts zeroed, so fields not set here stay 0 and a short name ends in zeros.
ScenarioVariableDef Def(uint16_t id, const wchar_t* name) {
    ScenarioVariableDef def{};
    def.Id = id;
    // wcsncpy stops after kVariableNameChars characters and adds no terminator when the name is
    // that long or longer; shorter names are padded with zeros.
    wcsncpy(def.Name, name, kVariableNameChars);
    return def;
}

// Global ids count up from 0 and local ids from 0x8000. Definitions(2, 2) gives g0 = 0, g1 = 1, l0
// = 0x8000 and l1 = 0x8001, so names never clash between the two kinds.
std::vector<SVarDefEntry> Definitions(uint32_t globals, uint32_t locals) {
    std::vector<SVarDefEntry> entries;
    for (uint32_t i = 0; i < globals; ++i) entries.push_back({i, "g" + std::to_string(i)});
    for (uint32_t i = 0; i < locals; ++i) entries.push_back({0x8000 + i, "l" + std::to_string(i)});
    return entries;
}

// Fixture for tests that load definitions through the start-up path. The loaded definitions are
// reached through free functions and would outlive a test, so TearDown drops them before the base
// fixture undoes its own set-up.
class VariableDefinitionTest : public ScenarioDataTest {
protected:
    void TearDown() override {
        ReleaseScenarioVariables();
        ScenarioDataTest::TearDown();
    }
    // Stores the bytes as the definition file and runs the start-up load on them. One test may
    // call it several times, since each call puts a new file in place first.
    HRESULT Define(const std::vector<uint8_t>& file) {
        PutContent(L"Velmora.var", file);
        return DefineScenarioVariables();
    }
};

}  // namespace

TEST(VariableDataBase, KeepsNamesInOrderAndWalksThem) {
    CVekVariableDataBase db;
    ScenarioVariableDef out;
    EXPECT_FALSE(db.First(&out));
    // Two names share id 7 and one name comes with two ids, which shows that the name alone is the
    // key.
    ScenarioVariableDef b = Def(7, L"b"), a = Def(7, L"a"), again = Def(9, L"b");
    EXPECT_EQ(db.Add(&b), S_OK);
    EXPECT_EQ(db.Add(&a), S_OK);  // same id, other name: kept
    EXPECT_EQ(db.Add(&again), HRESULT_FROM_WIN32(ERROR_OBJECT_ALREADY_EXISTS));
    EXPECT_EQ(db.Add(nullptr), E_INVALIDARG);
    // "b" was added first but "a" comes out first, so the walk follows the order of the names and
    // not the order of adding.
    ASSERT_TRUE(db.First(&out));
    EXPECT_STREQ(out.Name, L"a");
    ASSERT_TRUE(db.Next(&out));
    EXPECT_STREQ(out.Name, L"b");
    EXPECT_FALSE(db.Next(&out));
    // A finished walk stays finished: a further Next does not start again at the first entry.
    EXPECT_FALSE(db.Next(&out));
    ASSERT_NE(db.Find(L"b"), nullptr);
    // The id is still 7, so the refused Add with id 9 did not overwrite the existing entry.
    EXPECT_EQ(db.Find(L"b")->Id, 7);
    EXPECT_EQ(db.Find(L"c"), nullptr);
}

TEST(VariableDataBase, StreamFormRoundTripsOnlyWithItsKey) {
    CTempFolder temp;
    const std::wstring path = temp.File(L"db.bin");
    const uint8_t key[] = {0x12, 0x9A, 0x40};
    CVekVariableDataBase db;
    // Writing without a key is refused as a bad argument, so SetKey has to come before
    // WriteToPath.
    EXPECT_EQ(db.WriteToPath(path.c_str()), E_INVALIDARG);  // no key
    ASSERT_EQ(db.SetKey(key, sizeof(key)), S_OK);
    ScenarioVariableDef x = Def(3, L"flag"), y = Def(0x8002, L"counter");
    db.Add(&x);
    db.Add(&y);
    ASSERT_EQ(db.WriteToPath(path.c_str()), S_OK);
    CVekVariableDataBase back;
    back.SetKey(key, sizeof(key));
    ASSERT_EQ(back.ReadFromPath(path.c_str()), S_OK);
    ASSERT_EQ(back.GetCount(), 2u);
    EXPECT_EQ(back.Find(L"counter")->Id, 0x8002);
    const uint8_t other[] = {0x13};
    CVekVariableDataBase wrong;
    wrong.SetKey(other, 1);
    // A wrong key has no error code of its own; the reader sees the result as damaged data.
    EXPECT_EQ(wrong.ReadFromPath(path.c_str()), E_DATA_DAMAGED);

    // A name of 33 characters is written but does not read back.
    CVekVariableDataBase longName;
    longName.SetKey(key, sizeof(key));
    ScenarioVariableDef l = Def(1, std::wstring(33, L'x').c_str());
    longName.Add(&l);
    // The earlier file is removed first, so the read below can only meet the contents written by
    // longName.
    DeleteFileW(path.c_str());
    ASSERT_EQ(longName.WriteToPath(path.c_str()), S_OK);
    // The reader holds the matching key and has read a file with it before, so this failure comes
    // from the long name and not from the key.
    EXPECT_EQ(back.ReadFromPath(path.c_str()), E_DATA_DAMAGED);
}

TEST(VariableDataBase, DigestTail) {
    CTempFolder temp;
    const std::wstring path = temp.File(L"sealed.bin");
    // The digest occupies the last 16 bytes and covers what precedes them. In a file of exactly 16
    // bytes nothing precedes them, so the filler is replaced by the MD5 of empty input.
    ASSERT_TRUE(WriteWholeFile(path, std::vector<uint8_t>(16, 0xEE)));
    ASSERT_TRUE(SealFileDigestByName(path.c_str()));
    const uint8_t emptyMd5[16] = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                  0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
    EXPECT_EQ(memcmp(ReadWholeFile(path).data(), emptyMd5, 16), 0);
    // 15 bytes cannot hold the 16-byte tail, so sealing fails.
    ASSERT_TRUE(WriteWholeFile(path, std::vector<uint8_t>(15, 0)));
    EXPECT_FALSE(SealFileDigestByName(path.c_str()));
    uint8_t d1[16], d2[16];
    // The same name with numbers 1 and 2 must give different digests, so the number takes part in
    // the hash.
    DigestNameAndNumber(1, L"a", d1);
    DigestNameAndNumber(2, L"a", d2);
    EXPECT_NE(memcmp(d1, d2, 16), 0);
}

TEST_F(VariableDefinitionTest, FullSetsAreAcceptedAndOneMoreOfEitherKindIsRefused) {
    ASSERT_EQ(Define(BuildVariableDefinitionFile(Definitions(50, 500))), S_OK);  // 550 entries
    EXPECT_EQ(GetScenarioVariableDefCount(), 550u);
    EXPECT_EQ(GetScenarioVariableDef(0)->Id, 0);
    // The 50 globals take indexes 0 to 49, so index 549 is local number 549 - 50 = 499, the last
    // one.
    EXPECT_EQ(GetScenarioVariableDef(549)->Id, 0x8000 + 499);
    EXPECT_EQ(GetScenarioVariableDef(550), nullptr);
    EXPECT_EQ(GetLocalVariableNameList()->GetCount(), 500u);
    EXPECT_EQ(GetGlobalVariables()->GetCount(), 50u);

    CReportLines lines;
    // 51 + 10 = 61 entries is far below the total of 550, so it is the limit of 50 globals that
    // refuses this file. The next case does the same for locals with 1 + 501 = 502 entries.
    EXPECT_EQ(Define(BuildVariableDefinitionFile(Definitions(51, 10))), E_FAIL);
    EXPECT_TRUE(lines.Has(L"グローバルシナリオ変数の個数が規定値を超えています。"));
    EXPECT_EQ(Define(BuildVariableDefinitionFile(Definitions(1, 501))), E_FAIL);
    EXPECT_TRUE(lines.Has(L"ローカルシナリオ変数の個数が規定値を超えています。"));
}

TEST_F(VariableDefinitionTest, DefinitionFileFaults) {
    CReportLines lines;
    std::vector<SVarDefEntry> defs = Definitions(2, 2);
    // A definition beyond its set is refused at start-up.
    auto outside = defs;
    // Only three globals are defined here, so the count is fine; id 50 is refused because the
    // global set ends at 49. Likewise 0x8000 + 500 is the first id past the local set.
    outside.push_back({50, "beyond"});
    EXPECT_EQ(Define(BuildVariableDefinitionFile(outside)), E_DATA_DAMAGED);
    outside = defs;
    outside.push_back({0x8000 + 500, "beyondLocal"});
    EXPECT_EQ(Define(BuildVariableDefinitionFile(outside)), E_DATA_DAMAGED);
    // Counts, ids, name lengths and duplicate names.
    const uint32_t tooMany = 551;
    // The count of 551 is one more than 50 + 500 and is refused, although only four definitions
    // are supplied.
    EXPECT_EQ(Define(BuildVariableDefinitionFile(defs, &tooMany)), E_DATA_DAMAGED);
    EXPECT_TRUE(lines.Has(L"シナリオ変数の個数が多すぎます。"));
    auto bigId = defs;
    // 0x10000 is the first value that does not fit a 16-bit id; cut to 16 bits it would pass as
    // global 0.
    bigId.push_back({0x10000, "x"});
    EXPECT_EQ(Define(BuildVariableDefinitionFile(bigId)), E_DATA_DAMAGED);
    auto longName = defs;
    // 64 bytes is the longest name accepted. The same entry grown by one letter to 65 is refused
    // below, with the id in the message.
    longName.push_back({7, std::string(64, 'n')});
    EXPECT_EQ(Define(BuildVariableDefinitionFile(longName)), S_OK);
    longName.back().Name += "n";
    EXPECT_EQ(Define(BuildVariableDefinitionFile(longName)), E_DATA_DAMAGED);
    EXPECT_TRUE(lines.Has(L"シナリオ変数 0x00000007 の名前が長すぎます。64 バイト以内にしてください。"));
    auto twice = defs;
    // The id 9 is free, so the refusal is due to the repeated name "g0" alone.
    twice.push_back({9, "g0"});
    EXPECT_EQ(Define(BuildVariableDefinitionFile(twice)), HRESULT_FROM_WIN32(ERROR_OBJECT_ALREADY_EXISTS));
    std::vector<uint8_t> damaged = BuildVariableDefinitionFile(defs);
    // Flipping a single bit is enough for the file to be refused.
    damaged[40] ^= 1;
    EXPECT_EQ(Define(damaged), E_DATA_DAMAGED);
    DeleteFileW((m_dataFolder + L"vek\\Velmora.var").c_str());
    // The load is called directly because Define would put the deleted file back.
    EXPECT_TRUE(FAILED(DefineScenarioVariables()));
}

TEST_F(VariableDefinitionTest, FlatLookupsByNameAndId) {
    // The ids are sparse and out of order, so a lookup that confused an entry's position in the
    // file with its id would fail here.
    std::vector<SVarDefEntry> defs = {{0, "rv"}, {49, "last"}, {0x8005, "five"}, {0x8000, "zero"}};
    ASSERT_EQ(Define(BuildVariableDefinitionFile(defs)), S_OK);
    *GetGlobalVariableById(49) = 4949;
    EXPECT_EQ(*GetScenarioVariableById(49), 4949);
    // Id 50 lies past the globals and below 0x8000, so it belongs to neither set.
    EXPECT_EQ(GetScenarioVariableById(50), nullptr);
    EXPECT_EQ(GetScenarioVariableById(0x8005), nullptr);  // no local save data
    // The second argument is the answer for an unknown name; a known name returns its stored value
    // instead.
    EXPECT_EQ(GetScenarioVariableValue(L"last", -1), 4949);
    EXPECT_EQ(GetScenarioVariableValue(L"nothing", -1), -1);

    CLocalSaveData data;
    ASSERT_EQ(data.InitializeDataSet(), S_OK);
    ASSERT_EQ(AttachLocalSaveData(&data), S_OK);
    *GetScenarioVariableById(0x8005) = 55;
    EXPECT_EQ(GetScenarioVariableValue(L"five", 0), 55);
    EXPECT_EQ(GetScenarioVariableId(L"five"), 0x8005);
    // The way back from an address to an id has to tell the sets apart: a slot in the local set
    // gets 0x8000 added to its index, while a global slot gives its plain index.
    EXPECT_EQ(GetScenarioVariableIdOfValue(GetScenarioVariableById(0x8005)), 0x8005);
    EXPECT_EQ(GetScenarioVariableIdOfValue(GetScenarioVariableById(49)), 49);
    {
        // A global name passes the local set silently; a name of neither set is reported once.
        CReportLines lines;
        EXPECT_EQ(FindScenarioVariable(L"rv"), GetScenarioVariableById(0));
        EXPECT_EQ(GetScenarioVariableId(L"last"), 49);
        EXPECT_TRUE(lines.Lines().empty()) << testing::PrintToString(lines.Lines());
        EXPECT_EQ(FindScenarioVariable(L"nothing"), nullptr);
        EXPECT_EQ(GetScenarioVariableId(L"nothing"), -1);
        size_t misses = 0;
        for (const std::wstring& line : lines.Lines())
            misses += line.find(L"シナリオ変数 ix=\"nothing\" は存在していません。") != std::wstring::npos;
        EXPECT_EQ(misses, 2u);  // one for each lookup
    }
    // The attached data is a local object of this test, so it is detached before its data set is
    // released and the lookups keep no pointer into it.
    DetachLocalSaveData();
    data.ReleaseDataSet();
}

TEST(VariableBlock, WriteReadWriteIsByteIdentical) {
    CTempFolder temp;
    CScratchFile scratch(temp.File(L"svar.bin"));
    CScenarioVariableNameList names;
    // The names are added neither in alphabetical nor in index order, and indexes such as 1 and 2
    // have no name.
    names.Add(L"zeta", 3);
    names.Add(L"alpha", 0);
    names.Add(L"名前", 9);
    CScenarioVariable set;
    ASSERT_EQ(set.Init(10, &names), S_OK);
    set.GetValues()[0] = -1;
    set.GetValues()[3] = 0x7FFFFFFF;
    set.GetValues()[9] = 12345;
    scratch.Reset({});
    uint32_t written = 0;
    ASSERT_EQ(set.Write(scratch.File(), &written), S_OK);
    const std::vector<uint8_t> first = scratch.ReadAll();
    EXPECT_EQ(written, first.size());
    EXPECT_EQ(memcmp(first.data(), "SVAR", 4), 0);

    CScenarioVariable back;
    ASSERT_EQ(back.Init(10, &names), S_OK);
    scratch.Reset(first);
    uint32_t read = 0;
    ASSERT_EQ(back.Read(scratch.File(), &read, false), S_OK);  // only validated
    EXPECT_EQ(read, first.size());
    // The value is still 0 although the read succeeded, so validating does not touch the set.
    EXPECT_EQ(back.GetValues()[9], 0);
    // The previous read consumed the file, so the contents are put back before the applying read.
    scratch.Reset(first);
    ASSERT_EQ(back.Read(scratch.File(), nullptr, true), S_OK);
    EXPECT_EQ(back.GetValues()[9], 12345);
    scratch.Reset({});
    ASSERT_EQ(back.Write(scratch.File(), nullptr), S_OK);
    EXPECT_EQ(scratch.ReadAll(), first);

    // A changed byte after the count, a name the set does not know, an empty name list,
    // and a name whose index lies beyond the set.
    std::vector<uint8_t> bad = first;
    bad[12] ^= 0x40;
    scratch.Reset(bad);
    EXPECT_EQ(back.Read(scratch.File(), nullptr, false), E_DATA_DAMAGED);
    CScenarioVariableNameList fewer;
    fewer.Add(L"alpha", 0);
    CScenarioVariable other;
    other.Init(10, &fewer);
    scratch.Reset(first);
    CReportLines lines;
    EXPECT_EQ(other.Read(scratch.File(), nullptr, true), E_DATA_DAMAGED);
    EXPECT_TRUE(lines.Has(L"シナリオ変数 \"zeta\" は無効な変数名です。"));
    CScenarioVariableNameList none;
    CScenarioVariable empty;
    empty.Init(1, &none);
    scratch.Reset({});
    // An empty name list is refused before anything is written, so the file stays empty. The set
    // that is too small, further down, fails equally early.
    EXPECT_EQ(empty.Write(scratch.File(), nullptr), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    EXPECT_TRUE(scratch.ReadAll().empty());
    CScenarioVariable small;
    small.Init(5, &names);  // "名前" addresses index 9
    EXPECT_EQ(small.Write(scratch.File(), nullptr), E_FAIL);
    EXPECT_TRUE(scratch.ReadAll().empty());
}

TEST(VariableBlock, SetOperations) {
    CScenarioVariableNameList names;
    names.Add(L"a", 0);
    names.Add(L"b", 1);
    // The name is already taken, so the new index 5 does not help; a name maps to one index.
    EXPECT_EQ(names.Add(L"a", 5), E_FAIL);
    EXPECT_STREQ(names.NameOfIndex(1), L"b");
    EXPECT_EQ(names.IndexOfName(L"c"), -1);
    CScenarioVariable x, y;
    EXPECT_EQ(x.Init(0, &names), E_INVALIDARG);
    ASSERT_EQ(x.Init(2, &names), S_OK);
    ASSERT_EQ(y.Init(2, &names), S_OK);
    *x.FindByName(L"b") = 8;
    // A set of 2 has the indexes 0 and 1, so index 2 is the first one without a value.
    EXPECT_EQ(x.GetValuePtr(2), nullptr);
    EXPECT_EQ(y.CopyValuesFrom(&x), S_OK);
    EXPECT_EQ(y.GetValues()[1], 8);
    EXPECT_EQ(y.CopyValuesFrom(&y), E_INVALIDARG);
    EXPECT_EQ(x.IndexOfValuePtr(x.GetValues() + 1), 1);
    // The pointer is the start of another set's values, which must not be mistaken for index 0 of
    // this one.
    EXPECT_EQ(x.IndexOfValuePtr(y.GetValues()), -1);
    x.ResetValues();
    EXPECT_EQ(x.GetValues()[1], 0);
}

TEST(VariableBlock, MutatedBlocksEndWithAResult) {
    CTempFolder temp;
    CScratchFile scratch(temp.File(L"svar.bin"));
    CScenarioVariableNameList names;
    for (int i = 0; i < 12; ++i) names.Add((L"variable" + std::to_wstring(i)).c_str(), i);
    CScenarioVariable set;
    set.Init(12, &names);
    for (int i = 0; i < 12; ++i) set.GetValues()[i] = i * 1000 - 3;
    scratch.Reset({});
    ASSERT_EQ(set.Write(scratch.File(), nullptr), S_OK);
    const std::vector<uint8_t> good = scratch.ReadAll();
    // The fixed seed makes each run produce the same variants, so a failure can be repeated.
    std::mt19937 random(7);
    int accepted = 0;
    for (int variant = 0; variant < 10000; ++variant) {
        std::vector<uint8_t> bytes = good;
        // One to three bytes are changed per variant. The mask runs from 1 to 255 and is never 0,
        // so a single hit does alter its byte, though two hits on one position may cancel out.
        for (int f = 1 + static_cast<int>(random() % 3); f > 0; --f)
            bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        // Every fifth variant is also cut to between 0 and size - 1 bytes, which covers blocks
        // that end in mid-field.
        if (variant % 5 == 0) bytes.resize(random() % bytes.size());
        CScenarioVariable target;
        target.Init(12, &names);
        scratch.Reset(bytes);
        // Even variants apply the values and odd ones only validate, so both paths meet damaged
        // input. The read has to return for each of them, whatever its result.
        HRESULT hr = target.Read(scratch.File(), nullptr, variant % 2 == 0);
        if (SUCCEEDED(hr)) ++accepted;
    }
    EXPECT_LT(accepted, 200);  // a changed byte passes the check only by chance
}
