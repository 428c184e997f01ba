// The game started over data with one file damaged: a byte flipped in its middle, the file cut
// in half, or the file missing. Each run goes to the title or to its error, and then ends: the
// program never crashes, it says what failed through its boxes (answered by the test) or goes
// on, its log ends in order, and it writes no save from what it read.
#include <gtest/gtest.h>

#include <cstdio>

#include "Common/SaveControl/SystemInf.h"
#include "Common/main.h"
#include "common/ProgramDriver.h"
#include "common/TestSupport.h"
#include "e2e/E2eData.h"
#include "e2e/E2eFixture.h"
#include "soak/SoakCommon.h"
#include "soak/SoakScenario.h"

namespace {
enum class EDamage { Flip, Cut, Missing };

struct SDamageCase {
    const wchar_t* File;  // relative to the data folder
    EDamage Damage;
};

void PrintTo(const SDamageCase& c, std::ostream* out) {
    const char* kind = c.Damage == EDamage::Flip ? "flipped" : c.Damage == EDamage::Cut ? "cut" : "missing";
    *out << testing::PrintToString(std::wstring(c.File)) << " " << kind;
}

bool Damage(const std::wstring& path, EDamage damage) {
    if (damage == EDamage::Missing) return DeleteFileW(path.c_str()) != FALSE;
    std::vector<uint8_t> bytes = ReadWholeFile(path);
    if (bytes.empty()) return false;
    if (damage == EDamage::Flip)
        bytes[bytes.size() / 2] ^= 0xFF;
    else
        bytes.resize(bytes.size() / 2);
    return WriteWholeFile(path, bytes);
}

bool AnySaveFile() {
    for (uint32_t index = 1; index < 1000; ++index)
        if (GetFileAttributesW(SaveFilePath(index).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    return false;
}

// The messages the test's answers logged: the boxes and dialogs the program showed.
bool ShowedABox(const std::vector<std::wstring>& log) {
    return FindMessage(log, L"test modal box") >= 0 || FindMessage(log, L"test modal dialog") >= 0;
}

class DamagedData : public testing::TestWithParam<SDamageCase> {
protected:
    // A global save the program wrote itself over the whole data, kept for every run.
    static void SetUpTestSuite() {
        ASSERT_FALSE(SoakDataFolder().empty());
        RemoveLocalSaves();
        UseTestSettings();
        CProgram program;
        ASSERT_TRUE(program.Start({kAnswerBoxes, {L"VELMORA_TEST_DATA_DIR", SoakDataFolder()}}));
        HWND window = program.WaitForWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(WaitForLogMessage(L"logo part begins"));
        ASSERT_TRUE(RequestClose(window));
        ASSERT_EQ(program.WaitForExit(), 0);
        s_globalSave = ReadWholeFile(SaveFilePath(0));
        ASSERT_FALSE(s_globalSave.empty());
    }
    void TearDown() override { RemoveLocalSaves(); }

    static std::vector<uint8_t> s_globalSave;
};
std::vector<uint8_t> DamagedData::s_globalSave;

TEST_P(DamagedData, TheGameSaysSoOrGoesOnAndNeverCrashesOrSaves) {
    ASSERT_FALSE(s_globalSave.empty());
    const SDamageCase& c = GetParam();
    CE2eData data;
    ASSERT_TRUE(data.Make({{L"main", kSoakScenario}},
                          [&](const std::wstring& folder) { return Damage(folder + c.File, c.Damage); }));
    RemoveLocalSaves();
    ASSERT_TRUE(WriteWholeFile(SaveFilePath(0), s_globalSave));
    UseTestSettings(true);

    CProgram program;
    ASSERT_TRUE(program.Start({kAnswerBoxes, {L"VELMORA_TEST_DATA_DIR", data.Path()}}));
    // On to the title (the logo ends by itself), or until the program has ended by itself.
    HWND window = program.WaitForWindow();
    bool title = false;
    if (window) {
        WaitUntil(
            [&] {
                title = LogHas(L"title part begins");
                return title || program.WaitForExit(0) != -1;
            },
            kInputEffectMs);
    }
    printf("%s\n", title ? "reached the title" : "ended before the title");
    if (title) {
        EXPECT_TRUE(RequestClose(window));
    }
    const long code = program.WaitForExit();
    EXPECT_EQ(code, 0) << std::hex << code;

    const std::vector<std::wstring> log = ReadLogMessages();
    ASSERT_FALSE(log.empty());
    if (!title) {
        EXPECT_TRUE(ShowedABox(log)) << "an end without a word";
    }
    // The log ends with the program's own last line.
    EXPECT_NE(log.back().find(L"GameMain leave"), std::wstring::npos) << testing::PrintToString(log.back());
    EXPECT_FALSE(AnySaveFile()) << "a save was written";
    if (!title) {
        EXPECT_EQ(ReadWholeFile(SaveFilePath(0)), s_globalSave) << "the global save was written";
    }
}

// The archives and data files read on the way to the title, each damaged in every way; and the
// archives only the story reads, missing (their damage must not stop the start).
const SDamageCase kCases[] = {
    {L"vek.arc", EDamage::Flip},     {L"vek.arc", EDamage::Cut},     {L"vek.arc", EDamage::Missing},
    {L"gd.arc", EDamage::Flip},      {L"gd.arc", EDamage::Cut},      {L"gd.arc", EDamage::Missing},
    {L"wnd.arc", EDamage::Flip},     {L"wnd.arc", EDamage::Cut},     {L"wnd.arc", EDamage::Missing},
    {L"skin.bin", EDamage::Flip},    {L"skin.bin", EDamage::Cut},    {L"skin.bin", EDamage::Missing},
    {L"eudd.bin", EDamage::Flip},    {L"eudd.bin", EDamage::Cut},    {L"eudd.bin", EDamage::Missing},
    {L"silent.bin", EDamage::Flip},  {L"silent.bin", EDamage::Cut},  {L"silent.bin", EDamage::Missing},
    {L"bgm0000.bin", EDamage::Flip}, {L"bgm0000.bin", EDamage::Cut}, {L"bgm0000.bin", EDamage::Missing},
    {L"se0000.bin", EDamage::Flip},  {L"se0000.bin", EDamage::Cut},  {L"se0000.bin", EDamage::Missing},
    {L"ef.arc", EDamage::Missing},   {L"fm.arc", EDamage::Missing},  {L"bg0000.wag", EDamage::Missing},
};
INSTANTIATE_TEST_SUITE_P(EachFile, DamagedData, testing::ValuesIn(kCases));
}  // namespace
