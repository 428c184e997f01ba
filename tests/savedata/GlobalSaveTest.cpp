// The global save: its bytes against the layout built by hand, every part read back, the
// accessors' ranges, the reset, refusals, writes through a temporary file, the shutdown
// question, and a mutation run over its reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Common/MainWindow.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/ScenarioControl/ScenarioFormat.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/main.h"
#include "Game/GameMain.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/File.h"
#include "Lib/user/SkipText.h"
#include "common/TestSupport.h"
#include "savedata/KillWhileWriting.h"
#include "savedata/SaveTestBytes.h"

namespace {

using SaveTestBytes::Bytes;

constexpr uint32_t kRowBytes = 4 * BIT_SWITCH_GROW_STEP;  // one grown row of read-text flags

// The "SWTC" block of a set with one row holding one bit.
Bytes FlagBlock(const wchar_t* row, uint32_t bit) {
    Bytes b;
    b.BeginCrc().Raw("SWTC").U32(1).EndCrc();
    b.BeginCrc().Text(row, 128).U32(kRowBytes).EndCrc();
    b.BeginCrc();
    for (uint32_t w = 0; w < kRowBytes / 4; ++w) b.U32(w == bit / 32 ? 1u << (bit % 32) : 0);
    return b.EndCrc();
}

// The "SVAR" block of the two global variables, in name order.
Bytes VariableBlock(int32_t cleared, int32_t score) {
    Bytes b;
    b.Raw("SVAR").U32(2).BeginCrc();
    for (const auto& [name, value] : {std::pair<std::wstring, int32_t>{L"flgCleared", cleared}, {L"gvScore", score}}) {
        b.U32(static_cast<uint32_t>(2 * name.size()));
        for (wchar_t c : name) b.U8(static_cast<uint8_t>(c) ^ kSvarNameXor).U8(static_cast<uint8_t>(c >> 8) ^ kSvarNameXor);
        b.U32(static_cast<uint32_t>(value));
    }
    return b.EndCrc();
}

Bytes WordBlock(const char* tag, uint32_t value) {
    Bytes b;
    return b.BeginCrc().Raw(std::string(tag, 4)).U32(4).U32(value).EndCrc();
}

// The file of the record that DistinctValues sets, built from the layout.
Bytes ExpectedFile() {
    Bytes b;
    b.Raw("MIST").Raw("tavel").BeginCrc().Raw("GLBL").U32(0x00010000).U32(0x00010000).EndCrc();
    b.BeginCrc().Raw(std::string("CG\0\0", 4)).U32(48);
    for (uint32_t i = 0; i < 48; ++i) b.U8(i == 0 ? 0x01 : i == 47 ? 0x80 : 0);
    b.EndCrc();
    b.BeginCrc().Raw(std::string("CG\0\0", 4)).U32(48);
    for (uint32_t i = 0; i < 48; ++i) b.U8(i == 1 ? 0x04 : 0);
    b.EndCrc();
    b.Append(WordBlock("RMSN", 0x80000001)).Append(WordBlock("RMSN", 0x00000100));
    b.Append(WordBlock("SONG", 0x00000002)).Append(WordBlock("SONG", 0x00010000));
    b.Append(WordBlock("RMSN", 0x0000003D));
    b.Append(FlagBlock(L"s01", 5)).Append(FlagBlock(L"other", 70));
    b.Append(VariableBlock(1, -7));
    b.BeginCrc().Raw("OTHR").Text(L"Aki", 14).Text(L"Mor", 14).U32(0x00000004).U32(1).U32(0x89ABCDEF).U32(0x01234567);
    b.EndCrc();
    b.BeginCrc().Raw("PSGD");
    for (uint32_t i = 0; i < 128; ++i) b.U8(i);
    b.U16(0x1234).U16(0xFFFE);
    for (uint32_t i = 0; i < 14; ++i) b.U32(1000 + i);
    b.U32(0xCAFEF00D);
    return b.EndCrc();
}

// Field by field (the record has padding).
bool SameRecord(const SGlobalSaveRecord& a, const SGlobalSaveRecord& b) {
    return memcmp(a.CgFlags, b.CgFlags, sizeof(a.CgFlags)) == 0 &&
           memcmp(a.CgViewedFlags, b.CgViewedFlags, sizeof(a.CgViewedFlags)) == 0 && a.SceneFlags == b.SceneFlags &&
           a.SceneViewedFlags == b.SceneViewedFlags && a.SongFlags == b.SongFlags && a.SongFlags2 == b.SongFlags2 &&
           a.VoiceHeardFlags == b.VoiceHeardFlags && a.TitleFlags == b.TitleFlags && a.ExtraFlags == b.ExtraFlags &&
           memcmp(a.Name1, b.Name1, sizeof(a.Name1)) == 0 && memcmp(a.Name2, b.Name2, sizeof(a.Name2)) == 0 &&
           a.Value64 == b.Value64;
}

void DistinctValues(CGlobalSaveData* game) {
    ResetGlobalSave();
    UnlockCg(0);
    UnlockCg(383);
    MarkCgViewed(10);
    SetSceneUnlocked(0);
    SetSceneUnlocked(31);
    SetSceneViewed(8);
    SetSongUnlocked(1);
    SetSongFlag2(16);
    MarkCharacterVoiceHeard(0);  // 2..5 from the reset
    OrTitleFlags(4);
    SetExtraTitleItemUnlocked(0);
    SetGlobalName1(L"Aki");
    SetGlobalName2(L"Mori");
    const uint64_t value = 0x0123456789ABCDEFull;
    SetGlobalValue64(&value);
    *FindGlobalVariable(L"flgCleared") = 1;
    *FindGlobalVariable(L"gvScore") = -7;
    g_ReadTextFlags[0].SetBit(L"s01", 5);
    g_ReadTextFlags[1].SetBit(L"other", 70);
    for (uint32_t i = 0; i < 64; ++i) {
        game->Area1[i] = static_cast<uint8_t>(i);
        game->Area2[i] = static_cast<uint8_t>(64 + i);
    }
    game->Short1 = 0x1234;
    game->Short2 = 0xFFFE;
    for (uint32_t i = 0; i < 14; ++i) game->Values[i] = 1000 + i;
    game->Last = 0xCAFEF00D;
}

// Positions and lengths of every CRC run of a file (whose flag rows are one grown row each).
SaveTestBytes::CrcRuns FileCrcRuns(size_t fileSize) {
    SaveTestBytes::CrcRuns runs = {{9, 12}, {23, 56}, {81, 56}};
    for (size_t at = 139; at < 209; at += 14) runs.push_back({at, 12});
    size_t at = 209;
    for (int set = 0; set < 2; ++set) {
        runs.push_back({at, 8});
        runs.push_back({at + 10, 132});
        runs.push_back({at + 144, kRowBytes});
        at += 144 + kRowBytes + 2;
    }
    const size_t variables = fileSize - 198 - 50 - at;
    runs.push_back({at + 8, variables - 10});
    runs.push_back({fileSize - 248, 48});
    runs.push_back({fileSize - 198, 196});
    return runs;
}

class GlobalSaveTest : public testing::Test {
protected:
    void SetUp() override {
        SetFoldersForTest(nullptr, nullptr, (m_folder.Path() + L"\\").c_str());
        ReleaseGlobalVariables();
        ASSERT_EQ(InitGlobalVariables(3), S_OK);
        ASSERT_EQ(AddGlobalVariableName(L"flgCleared", 0), S_OK);
        ASSERT_EQ(AddGlobalVariableName(L"gvScore", 1), S_OK);
        m_previousGame = g_pGlobalSaveData;
        g_pGlobalSaveData = &m_game;
        ClearFlags();
    }
    void TearDown() override {
        SetFileAttributesW(Path().c_str(), FILE_ATTRIBUTE_NORMAL);
        g_pGlobalSaveData = m_previousGame;
        ReleaseGlobalVariables();
        ClearFlags();
        ResetGlobalSave();
    }
    static void ClearFlags() {
        g_ReadTextFlags[0].Clear();
        g_ReadTextFlags[1].Clear();
    }
    std::wstring Path() const { return m_folder.File(L"tavel000.bin"); }
    std::wstring TempPath() const { return m_folder.File(L"tavel000.bin.tmp"); }

    CTempFolder m_folder;
    CGlobalSaveData m_game;
    IGlobalSaveData* m_previousGame = nullptr;
};

TEST_F(GlobalSaveTest, EveryPartAtItsPlaceAndReadBack) {
    DistinctValues(&m_game);
    ASSERT_EQ(SaveGlobalSaveFile(), S_OK);
    const std::vector<uint8_t> written = ReadWholeFile(Path());
    EXPECT_EQ(written, ExpectedFile().Data);
    EXPECT_EQ(GetFileAttributesW(TempPath().c_str()), INVALID_FILE_ATTRIBUTES);

    // Everything else cleared, then read back into the program's objects.
    ResetGlobalSave();
    ClearFlags();
    ASSERT_EQ(LoadGlobalSaveFile(), S_OK);
    EXPECT_TRUE(IsCgUnlocked(0));
    EXPECT_TRUE(IsCgUnlocked(383));
    EXPECT_FALSE(IsCgUnlocked(1));
    EXPECT_TRUE(IsCgViewed(10));
    EXPECT_FALSE(IsCgViewed(0));
    EXPECT_TRUE(IsSceneUnlocked(31));
    EXPECT_FALSE(IsSceneUnlocked(8));
    EXPECT_TRUE(IsSceneViewed(8));
    EXPECT_TRUE(IsSongUnlocked(1));
    EXPECT_TRUE(IsSongFlag2Set(16));
    EXPECT_FALSE(IsSongFlag2Set(1));
    EXPECT_TRUE(IsCharacterVoiceHeard(0));
    EXPECT_FALSE(IsCharacterVoiceHeard(1));
    EXPECT_EQ(GetTitleFlags(), 4u);
    EXPECT_TRUE(IsTitleFlagSet(2));
    EXPECT_TRUE(IsExtraTitleItemUnlocked(0));
    wchar_t name[GLOBAL_NAME_UNITS];
    ASSERT_TRUE(GetGlobalName1(name));
    EXPECT_STREQ(name, L"Aki");
    ASSERT_TRUE(GetGlobalName2(name));
    EXPECT_STREQ(name, L"Mor");
    uint64_t value = 0;
    GetGlobalValue64(&value);
    EXPECT_EQ(value, 0x0123456789ABCDEFull);
    EXPECT_EQ(*FindGlobalVariable(L"flgCleared"), 1);
    EXPECT_EQ(*FindGlobalVariable(L"gvScore"), -7);
    EXPECT_TRUE(g_ReadTextFlags[0].IsSet(L"s01", 5));
    EXPECT_FALSE(g_ReadTextFlags[0].IsSet(L"other", 70));
    EXPECT_TRUE(g_ReadTextFlags[1].IsSet(L"other", 70));
    EXPECT_EQ(m_game.Area2[63], 127);
    EXPECT_EQ(m_game.Short2, 0xFFFE);
    EXPECT_EQ(m_game.Values[13], 1013u);
    EXPECT_EQ(m_game.Last, 0xCAFEF00Du);

    // Written again from what was read: the same bytes.
    ASSERT_EQ(SaveGlobalSaveFile(), S_OK);
    EXPECT_EQ(ReadWholeFile(Path()), written);

    // Without a game block the file ends after "OTHR", and is read so.
    g_pGlobalSaveData = nullptr;
    ASSERT_EQ(SaveGlobalSaveFile(), S_OK);
    EXPECT_EQ(ReadWholeFile(Path()), std::vector<uint8_t>(written.begin(), written.end() - 198));
    EXPECT_EQ(LoadGlobalSaveFile(), S_OK);
}

TEST_F(GlobalSaveTest, AccessorRangesAndTheReset) {
    m_game.Last = 9;
    *FindGlobalVariable(L"gvScore") = 3;
    g_ReadTextFlags[0].SetBit(L"kept", 1);
    ResetGlobalSave();
    EXPECT_EQ(GetGlobalSaveRecord()->VoiceHeardFlags, 0x3Cu);
    wchar_t name[GLOBAL_NAME_UNITS];
    GetGlobalName1(name);
    EXPECT_STREQ(name, L"--");
    GetGlobalName2(name);
    EXPECT_STREQ(name, L"--");
    EXPECT_EQ(*FindGlobalVariable(L"gvScore"), 0);
    EXPECT_EQ(m_game.Last, 0u);
    EXPECT_TRUE(g_ReadTextFlags[0].IsSet(L"kept", 1));  // the reset leaves the read-text flags

    // Numbers outside an accessor's range: "error", false, nothing changed.
    struct SCase {
        const char* Name;
        bool (*Get)();
        void (*Set)();
    };
    const SCase cases[] = {
        {"picture 384", [] { return IsCgUnlocked(384); }, [] { UnlockCg(384); }},
        {"viewed picture 384", [] { return IsCgViewed(384); }, [] { MarkCgViewed(384); }},
        {"scene 32", [] { return IsSceneUnlocked(32); }, [] { SetSceneUnlocked(32); }},
        {"viewed scene 32", [] { return IsSceneViewed(32); }, [] { SetSceneViewed(32); }},
        {"song 32", [] { return IsSongUnlocked(32); }, [] { SetSongUnlocked(32); }},
        {"second song word 32", [] { return IsSongFlag2Set(32); }, [] { SetSongFlag2(32); }},
        {"voice 6", [] { return IsCharacterVoiceHeard(6); }, [] { MarkCharacterVoiceHeard(6); }},
        {"extra item 1", [] { return IsExtraTitleItemUnlocked(1); }, [] { SetExtraTitleItemUnlocked(1); }},
    };
    for (const SCase& c : cases) {
        const SGlobalSaveRecord before = *GetGlobalSaveRecord();
        CReportRecorder reports;
        EXPECT_FALSE(c.Get()) << c.Name;
        c.Set();
        EXPECT_EQ(CReportRecorder::Count(L"error"), 2u) << c.Name;
        EXPECT_TRUE(SameRecord(before, *GetGlobalSaveRecord())) << c.Name;
    }
    UnlockCg(383);
    EXPECT_EQ(GetGlobalSaveRecord()->CgFlags[47], 0x80);
    MarkCharacterVoiceHeard(5);
    EXPECT_TRUE(IsCharacterVoiceHeard(5));
    SetTitleFlags(2);
    EXPECT_TRUE(IsTitleFlagSet(33));  // any number: bit n mod 32
    EXPECT_FALSE(IsTitleFlagSet(32));

    EXPECT_FALSE(SetGlobalName1(nullptr));
    EXPECT_FALSE(GetGlobalName1(nullptr));
    ASSERT_TRUE(SetGlobalName1(L"ABCDEFG"));
    GetGlobalName1(name);
    EXPECT_STREQ(name, L"ABC");

    // The bulk switches, and the unlock-all that sets the variable by name.
    UnlockAllGlobalFlags();
    EXPECT_TRUE(IsCgUnlocked(200));
    EXPECT_FALSE(IsCgViewed(200));
    EXPECT_TRUE(IsSongUnlocked(31) && IsSceneUnlocked(31) && IsCharacterVoiceHeard(1) && IsTitleFlagSet(9));
    EXPECT_EQ(*FindGlobalVariable(L"flgCleared"), 1);
    ClearCgFlags();
    ClearSongFlags();
    ClearSceneFlags();
    ClearCharacterVoicesHeard();
    EXPECT_FALSE(IsCgUnlocked(200) || IsSongUnlocked(31) || IsSceneUnlocked(31) || IsCharacterVoiceHeard(1));
    {
        CReportRecorder reports;
        EXPECT_FALSE(SetScenarioVariableByName(L"noSuchVariable", 1));
        EXPECT_TRUE(CReportRecorder::Contains(L"noSuchVariable"));
    }
    wchar_t copy[4] = {L'x', L'x', L'x', L'x'};
    EXPECT_TRUE(CopyWideStringBytes(copy, L"abcdef", sizeof(copy)));
    EXPECT_STREQ(copy, L"abc");  // never past the buffer
    EXPECT_FALSE(CopyWideStringBytes(nullptr, L"a", 8));
}

// Files the reader refuses, with the code; blocks the format cannot tell apart.
TEST_F(GlobalSaveTest, RefusedAndExchangedBlocks) {
    DistinctValues(&m_game);
    ASSERT_EQ(SaveGlobalSaveFile(), S_OK);
    const std::vector<uint8_t> good = ReadWholeFile(Path());
    const size_t other = good.size() - 248, game = good.size() - 198;
    struct SCase {
        const char* Name;
        size_t At;
        uint32_t Value;  // stored as uint32 at At
        size_t CrcFirst, CrcLength;
        HRESULT Expected;
    };
    const SCase cases[] = {
        {"magic", 0, 0x5453494E, 0, 0, E_SAVE_DATA_DAMAGED},
        {"version 0x00010001", 13, 0x00010001, 9, 12, E_SAVE_VERSION},
        {"version 0x00010400", 13, 0x00010400, 9, 12, E_SAVE_VERSION},
        {"head CRC", 13, 0x00010001, 0, 0, E_SAVE_DATA_DAMAGED},
        {"picture length 47", 27, 47, 23, 56, E_SAVE_DATA_DAMAGED},
        {"picture length 49", 27, 49, 23, 56, E_SAVE_DATA_DAMAGED},
        {"song block tag", 167, 0x474E4F54, 167, 12, E_SAVE_DATA_DAMAGED},
        {"voice word CRC", 203, 7, 0, 0, E_SAVE_DATA_DAMAGED},
        {"other tag", other, 0x5248544E, other, 48, E_SAVE_DATA_DAMAGED},
        {"other CRC", other + 4, 0x41, 0, 0, E_SAVE_DATA_DAMAGED},
        // Counts and lengths beyond the bytes that remain: nothing is made of them. More rows than
        // the block holds read the next block's bytes as a row, which its CRC refuses; words beyond
        // the file end the read as reading them would.
        {"flag row count", 213, 0x00FFFFFF, 209, 8, E_SAVE_DATA_DAMAGED},
        {"flag row length", 209 + 138, 4 * BIT_SWITCH_ROW_LIMIT, 219, 132, E_FILE_END},
        {"game tag", game, 0x44475350 ^ 1, game, 196, E_SAVE_BLOCK_DAMAGED},
        {"game CRC", game + 8, 1, 0, 0, E_SAVE_BLOCK_DAMAGED},
    };
    for (const SCase& c : cases) {
        std::vector<uint8_t> bytes = good;
        ByteOrder::PutU32(bytes.data() + c.At, c.Value);
        if (c.CrcLength) SaveTestBytes::RefitCrc(bytes, c.CrcFirst, c.CrcLength);
        ASSERT_TRUE(WriteWholeFile(Path(), bytes));
        EXPECT_EQ(LoadGlobalSaveFile(), c.Expected) << c.Name;
    }
    ASSERT_TRUE(WriteWholeFile(Path(), std::vector<uint8_t>(good.begin(), good.end() - 1)));
    EXPECT_EQ(LoadGlobalSaveFile(), E_FILE_END);
    DeleteFileW(Path().c_str());
    EXPECT_EQ(LoadGlobalSaveFile(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    // The two song blocks exchanged: a valid file with the two words exchanged.
    std::vector<uint8_t> swapped = good;
    std::swap_ranges(swapped.begin() + 167, swapped.begin() + 181, swapped.begin() + 181);
    ASSERT_TRUE(WriteWholeFile(Path(), swapped));
    ASSERT_EQ(LoadGlobalSaveFile(), S_OK);
    EXPECT_EQ(GetGlobalSaveRecord()->SongFlags, 0x00010000u);
    EXPECT_EQ(GetGlobalSaveRecord()->SongFlags2, 0x00000002u);
}

// A stored name that fills all its units without a terminator is cut at its last unit.
TEST_F(GlobalSaveTest, NameWithoutTerminatorIsCut) {
    DistinctValues(&m_game);
    ASSERT_EQ(SaveGlobalSaveFile(), S_OK);
    std::vector<uint8_t> bytes = ReadWholeFile(Path());
    const size_t other = bytes.size() - 248;
    for (uint32_t i = 0; i < 2 * GLOBAL_NAME_UNITS; ++i) ByteOrder::PutU16(bytes.data() + other + 4 + 2 * i, L'A' + i);
    SaveTestBytes::RefitCrc(bytes, other, 48);
    ASSERT_TRUE(WriteWholeFile(Path(), bytes));
    ASSERT_EQ(LoadGlobalSaveFile(), S_OK);
    EXPECT_EQ(wcsnlen(GetGlobalSaveRecord()->Name1, GLOBAL_NAME_UNITS), GLOBAL_NAME_UNITS - 1);
    EXPECT_EQ(wcsnlen(GetGlobalSaveRecord()->Name2, GLOBAL_NAME_UNITS), GLOBAL_NAME_UNITS - 1);
    wchar_t name[GLOBAL_NAME_UNITS];
    GetGlobalName2(name);
    EXPECT_STREQ(name, L"HIJKLM");
}

int g_yesAnswers = 0;
std::wstring g_readOnlyPath;
INT_PTR AnswerYesThenNo(const SModalRequest& request) {
    CModalAnswer::Asked().push_back({request.Kind, request.Flags, request.Caption, request.Text, 0});
    if (g_yesAnswers-- <= 0) return IDNO;
    SetFileAttributesW(g_readOnlyPath.c_str(), FILE_ATTRIBUTE_NORMAL);  // the player made room
    return IDYES;
}

// A write the disk refuses, or a writer failing half-way, leaves the old file whole; at
// shutdown the player is asked whether to try again.
TEST_F(GlobalSaveTest, FailedWritesLeaveTheOldFile) {
    DistinctValues(&m_game);
    ASSERT_EQ(SaveGlobalSaveFile(), S_OK);
    const std::vector<uint8_t> old = ReadWholeFile(Path());

    // A writer that fails after the head (a variable set without names): nothing replaced.
    ReleaseGlobalVariables();
    ASSERT_EQ(InitGlobalVariables(3), S_OK);
    EXPECT_TRUE(FAILED(SaveGlobalSaveFile()));
    EXPECT_EQ(ReadWholeFile(Path()), old);
    EXPECT_EQ(GetFileAttributesW(TempPath().c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(AddGlobalVariableName(L"flgCleared", 0), S_OK);
    ASSERT_EQ(AddGlobalVariableName(L"gvScore", 1), S_OK);

    // Tests run as root, and Wine then lets a read-only file be opened for writing all the
    // same: the attribute is what the writer must respect.
    ASSERT_TRUE(SetFileAttributesW(Path().c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_NE(GetFileAttributesW(Path().c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    UnlockCg(5);
    EXPECT_EQ(SaveGlobalSaveFile(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ReadWholeFile(Path()), old);
    EXPECT_EQ(GetFileAttributesW(TempPath().c_str()), INVALID_FILE_ATTRIBUTES);

    // Shutdown: No gives up and leaves the old file.
    {
        CModalAnswer no(IDNO);
        WriteWithRetry(SaveGlobalSaveFile, kGlobalSaveWriteRetryQuestion);
        ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
        EXPECT_EQ(CModalAnswer::Asked()[0].Text, kGlobalSaveWriteRetryQuestion);
        EXPECT_EQ(CModalAnswer::Asked()[0].Flags & (MB_ICONMASK | MB_TYPEMASK), static_cast<UINT>(MB_ICONQUESTION | MB_YESNO));
        EXPECT_EQ(CModalAnswer::Asked()[0].Caption, kProgramTitle);
    }
    EXPECT_EQ(ReadWholeFile(Path()), old);

    // Yes retries: the second attempt, after the file became writable, succeeds.
    CModalAnswer::Asked().clear();
    g_yesAnswers = 1;
    g_readOnlyPath = Path();
    const ModalHookFn previous = SetModalHook(AnswerYesThenNo);
    WriteWithRetry(SaveGlobalSaveFile, kGlobalSaveWriteRetryQuestion);
    SetModalHook(previous);
    EXPECT_EQ(CModalAnswer::Asked().size(), 1u);
    ResetGlobalSave();
    ASSERT_EQ(LoadGlobalSaveFile(), S_OK);
    EXPECT_TRUE(IsCgUnlocked(5));
}

// Every variant ends with a code, or with a record that writes and reads back as itself.
TEST_F(GlobalSaveTest, EveryVariantEndsWithACodeOrAWholeRecord) {
    DistinctValues(&m_game);
    ASSERT_EQ(SaveGlobalSaveFile(), S_OK);
    const std::vector<uint8_t> good = ReadWholeFile(Path());
    ASSERT_EQ(good, ExpectedFile().Data);
    const SaveTestBytes::CrcRuns runs = FileCrcRuns(good.size());

    CRWFile file;
    ASSERT_EQ(file.OpenEx(m_folder.File(L"variant.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS), S_OK);
    CRWFile again;
    ASSERT_EQ(again.OpenEx(m_folder.File(L"again.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS), S_OK);
    auto rewrite = [](CRWFile& f, const std::vector<uint8_t>& v) {
        return SUCCEEDED(f.Seek(0, FILE_BEGIN)) &&
               (v.empty() || SUCCEEDED(f.Write(v.data(), static_cast<uint32_t>(v.size())))) &&
               SetEndOfFile(f.GetHandle()) && SUCCEEDED(f.Seek(0, FILE_BEGIN));
    };
    const std::vector<HRESULT> codes = {E_SAVE_DATA_DAMAGED, E_SAVE_BLOCK_DAMAGED, E_SAVE_VERSION, E_FILE_END};
    size_t accepted = 0;
    const size_t variants = SaveTestBytes::RunMutations(good, runs, 10000, [&](const std::vector<uint8_t>& v) {
        if (!rewrite(file, v)) return false;
        SGlobalSaveRecord record{};
        CBitSwitchDynamic flags1, flags2;
        CGlobalSaveData game;
        GetGlobalVariables()->ResetValues();
        const HRESULT hr = ReadGlobalSave(&file, &record, &flags1, &flags2, GetGlobalVariables(), &game);
        if (FAILED(hr)) return std::find(codes.begin(), codes.end(), hr) != codes.end();
        ++accepted;
        if (wcsnlen(record.Name1, GLOBAL_NAME_UNITS) == GLOBAL_NAME_UNITS ||
            wcsnlen(record.Name2, GLOBAL_NAME_UNITS) == GLOBAL_NAME_UNITS)
            return false;
        // What was read writes and reads back as itself.
        if (!rewrite(again, {}) ||
            FAILED(WriteGlobalSave(&again, &record, &flags1, &flags2, GetGlobalVariables(), &game)) ||
            FAILED(again.Seek(0, FILE_BEGIN)))
            return false;
        SGlobalSaveRecord record2{};
        CBitSwitchDynamic flags1b, flags2b;
        CGlobalSaveData game2;
        if (FAILED(ReadGlobalSave(&again, &record2, &flags1b, &flags2b, GetGlobalVariables(), &game2))) return false;
        return SameRecord(record, record2) && flags1.GetRowCount() == flags1b.GetRowCount() &&
               flags2.GetRowCount() == flags2b.GetRowCount() && game.Last == game2.Last &&
               memcmp(game.Values, game2.Values, sizeof(game.Values)) == 0;
    });
    EXPECT_GE(variants, 10000u);
    EXPECT_GT(accepted, 100u);
}

}  // namespace

// ---- Killed while writing ------------------------------------------------------------------------

namespace {
void DefineTestVariables() {
    ReleaseGlobalVariables();
    InitGlobalVariables(3);
    AddGlobalVariableName(L"flgCleared", 0);
    AddGlobalVariableName(L"gvScore", 1);
}
}  // namespace

// The child: started by the test below, it saves the global save over and over, each time with
// the title flags counting the saves, until it is killed.
TEST(GlobalSaveChild, WritesUntilKilled) {
    std::wstring folder;
    if (!GetKillChildFolder(&folder)) GTEST_SKIP() << "started only by KilledWhileWritingLeavesAWholeFile";
    SetFoldersForTest(nullptr, nullptr, folder.c_str());
    DefineTestVariables();
    volatile LONG* counter = GetKillChildCounter();
    ASSERT_NE(counter, nullptr);
    CGlobalSaveData game;
    g_pGlobalSaveData = &game;
    ResetGlobalSave();
    for (uint32_t i = 1;; ++i) {
        SetTitleFlags(i);
        UnlockCg(i % GLOBAL_CG_COUNT);
        *FindGlobalVariable(L"gvScore") = static_cast<int32_t>(i);
        game.Last = i;
        ASSERT_EQ(SaveGlobalSaveFile(), S_OK);
        InterlockedExchange(counter, static_cast<LONG>(i));
    }
}

// The process writing the global save is killed at many points; the file left behind always
// loads whole, with the values of a save the child completed, and a temporary file left behind
// is never taken for it.
TEST_F(GlobalSaveTest, KilledWhileWritingLeavesAWholeFile) {
    ResetGlobalSave();
    ASSERT_EQ(SaveGlobalSaveFile(), S_OK);
    int tempLeft = 0;
    KillWhileWriting(L"GlobalSaveChild.WritesUntilKilled", m_folder.Path() + L"\\", 12, [&](int kill, LONG completed) {
        if (GetFileAttributesW(TempPath().c_str()) != INVALID_FILE_ATTRIBUTES) ++tempLeft;
        ResetGlobalSave();
        ASSERT_EQ(LoadGlobalSaveFile(), S_OK) << "kill " << kill;
        const uint32_t saved = GetTitleFlags();
        // The last completed save, or the one that was being replaced when the kill came.
        EXPECT_TRUE(saved == static_cast<uint32_t>(completed) || saved == static_cast<uint32_t>(completed) + 1)
            << "kill " << kill << ": " << saved << " after " << completed;
        EXPECT_EQ(*FindGlobalVariable(L"gvScore"), static_cast<int32_t>(saved));
        EXPECT_EQ(m_game.Last, saved);
    });
    // A temporary file left by a kill is written over by the next save and never read.
    if (tempLeft) {
        ASSERT_EQ(SaveGlobalSaveFile(), S_OK);
        EXPECT_EQ(GetFileAttributesW(TempPath().c_str()), INVALID_FILE_ATTRIBUTES);
    }
    RecordProperty("temporary files left by kills", tempLeft);
}
