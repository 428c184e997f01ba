// The game's command families through their records: the save title and restore points, the
// choice commands' checks and their end, and the generic commands' values and refusals.
#include <cwchar>
#include <string>

#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/Utilitys/PlayModes.h"
#include "Game/AdvPart/ScriptHandlers/APS_Generic.h"
#include "Game/AdvPart/ScriptHandlers/APS_SaveData.h"
#include "Game/AdvPart/ScriptHandlers/APS_Select.h"
#include "Game/FieldMap/FieldMapSaveData.h"
#include "Game/FieldMap/FieldMapTask.h"
#include "Game/FieldMap/ScriptHandlers/FieldMapCommands.h"
#include "commands/CommandRun.h"
#include "common/TestSupport.h"

namespace {

class CommandFamilies : public CommandRun {
protected:
    CLocalSceneParam* Scene() { return Root()->SceneRecord; }
    bool Reported(const wchar_t* text) const { return LastReport().find(text) != std::wstring::npos; }
};

TEST_F(CommandFamilies, SaveTitleAndItsStack) {
    const std::string forty(40, 'a');
    ASSERT_EQ(Run("54 \"" + forty + "\""), RUNS_ON);
    EXPECT_EQ(std::wstring(Scene()->GetSaveTitle()), std::wstring(36, L'a'));
    // Ten titles fill the stack; the eleventh push is reported and the script goes on.
    std::string body;
    for (int i = 0; i < 11; ++i) body += "54 \"t" + std::to_string(i) + "\"\n55\n";
    body += "54 \"last\"\n56";
    ASSERT_EQ(Run(body), RUNS_ON);
    EXPECT_TRUE(Reported(L"error"));
    EXPECT_EQ(Scene()->GetSaveTitleDepth(), 9u);
    EXPECT_STREQ(Scene()->GetSaveTitle(), L"t9");  // the tenth, popped back
    ASSERT_EQ(Run("57\n56"), RUNS_ON);                // an empty stack: reported only
    EXPECT_EQ(Scene()->GetSaveTitleDepth(), 0u);
}

TEST_F(CommandFamilies, RestorePointLabelsAndTheVariableCopy) {
    // A label the save cannot hold whole is refused with its message; the script goes on.
    ASSERT_EQ(Run("58 \"" + std::string(65, 'x') + "\""), RUNS_ON);
    EXPECT_TRUE(Reported(L"名前が長すぎます。64 文字（半角換算）以内にしてください。"));
    EXPECT_NE(std::wstring(Scene()->GetName()), std::wstring(65, L'x'));
    ASSERT_EQ(Run("58 \"" + std::string(64, 'y') + "\""), RUNS_ON);
    EXPECT_EQ(std::wstring(Scene()->GetName()), std::wstring(64, L'y'));

    *FindScenarioVariable(L"nLocal") = 7;
    ASSERT_EQ(Run("235 \"missing\""), RUNS_ON);
    EXPECT_TRUE(Reported(L"ローカルシナリオ変数 \"missing\" は存在していません。"));
    // Restore point B was never read: the variable stays as it is.
    ASSERT_EQ(Run("235 \"nLocal\""), RUNS_ON);
    EXPECT_EQ(*FindScenarioVariable(L"nLocal"), 7);
}

// A save-data handler no table entry reaches, run from the empty slot 220: never made.
TEST_F(CommandFamilies, TheSaveCommandThatWasNeverMadeFails) {
    m_table[220] = NotImplementedSaveCommand;
    EXPECT_EQ(Run("220"), FAILS);
    EXPECT_TRUE(Reported(L"0x80004001")) << std::string(LastReport().begin(), LastReport().end());
}

TEST_F(CommandFamilies, ChoiceRecordsThatDoNotFitFailBeforeAnythingIsShown) {
    struct SCase {
        std::string Body;
        const wchar_t* Message;  // null: none
    };
    const SCase cases[] = {
        {"102:3 \"a\" \"b\"", nullptr},                              // count does not match
        {"102:11 \"a\" \"b\" \"c\" \"d\" \"e\" \"f\" \"g\" \"h\" \"i\" \"j\" \"k\"", nullptr},
        {"102:1 \"" + std::string(61, 'a') + "\"", L"選択肢のテキストが不正です。"},
        {"103:2 \"a\" 0 \"b\" 3", L"条件の値が不正です。 usage=3"},
        {"103:2 \"a\" 0 \"b\"", nullptr},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(Run(c.Body), FAILS) << c.Body;
        EXPECT_EQ(m_adventure->DestTask, nullptr) << c.Body;
        if (c.Message) {
            EXPECT_TRUE(Reported(c.Message)) << c.Body;
        }
    }
    // Sixty characters fit: the checks pass (here the thumbnail then needs a device).
    Run("102:1 \"" + std::string(60, 'a') + "\"");
    EXPECT_FALSE(Reported(L"選択肢のテキストが不正です。"));
}

// The choice's end: "rv" is the chosen index + 1 and the thread moves past the command and
// every one of its parameter records.
HRESULT ChoiceMade(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    auto* dest = new CVekWork_Dest;
    dest->ParamCount = 6;
    dest->Selection = 2;
    SetCommandWork(thread, dest);
    SetHandler(thread, ChoiceDoneHandler, nullptr);
    *again = true;
    return S_OK;
}

TEST_F(CommandFamilies, TheChoiceLeavesItsNumberInRv) {
    m_table[103] = ChoiceMade;
    m_adventure->SetAdvFlag(0, false);  // saving not allowed: no auto save here
    for (uint32_t item = 0; item < 4; ++item) m_adventure->SetAdvFlag(item, false);
    ASSERT_EQ(Run("103:3 \"a\" 0 \"b\" 0 \"c\" 0"), RUNS_ON) << std::string(LastReport().begin(), LastReport().end());
    EXPECT_EQ(*Rv(), 3);
}

TEST_F(CommandFamilies, GenericValuesAndRefusals) {
    struct SCase {
        std::string Body;
        int32_t Rv;              // -1: not looked at
        const wchar_t* Message;  // null: none expected
    };
    const SCase cases[] = {
        {"110 7", 0, L"設定番号が不正です。: val=7"},
        {"111 4 1", -1, L"第１引数：設定項目の値は 0 ～ 3 の範囲で指定してください。"},
        {"188 2 5 10", -1, L"第１引数：振動タイプの値は 0 ～ 1 の範囲で指定してください。"},
        {"188 0 11 10", -1, L"第２引数：速度は 0 ～ 10 の範囲で指定してください。"},
        {"196 30", -1, L"シーン番号が不正です。"},
        {"238 0", -1, L"０以下の値は指定できません。"},
        {"198", 0, nullptr},
        {"195:0 9 \"x\"", -1, L"第１引数の値が不正です。"},
    };
    for (const SCase& c : cases) {
        *Rv() = -5;
        EXPECT_EQ(Run(c.Body), RUNS_ON) << c.Body;
        if (c.Rv >= 0) {
            EXPECT_EQ(*Rv(), c.Rv) << c.Body;
        }
        if (c.Message) {
            EXPECT_TRUE(Reported(c.Message)) << c.Body;
        }
    }
    ASSERT_EQ(Run("196 3\n202 5\n202 376\n238 2"), RUNS_ON);
    EXPECT_TRUE(IsSceneUnlocked(3));
    EXPECT_TRUE(IsCgUnlocked(5));
    EXPECT_TRUE(IsSongUnlocked(2));
    EXPECT_EQ(LastReport().find(L"376"), std::wstring::npos);  // ignored without a message
}

// The handlers no table entry reaches, run from the empty slot 220.
TEST_F(CommandFamilies, HandlersOutsideTheTable) {
    m_table[220] = StoreScriptByte;
    ASSERT_EQ(Run("220 0x1234"), RUNS_ON);
    EXPECT_EQ(GetStoredScriptByte(), 0x34);

    SetExtraFlags(0);
    m_table[220] = GetExtraTitleItemUnlocked;
    Local(1) = 7;
    ASSERT_EQ(Run("220 0 $l1"), RUNS_ON);
    EXPECT_EQ(Local(1), 0);
    m_table[220] = UnlockExtraTitleItem;
    ASSERT_EQ(Run("220"), RUNS_ON);
    EXPECT_TRUE(IsExtraTitleItemUnlocked(0));
    m_table[220] = GetExtraTitleItemUnlocked;
    ASSERT_EQ(Run("220 0 $l1"), RUNS_ON);
    EXPECT_EQ(Local(1), 1);
    SetExtraFlags(0);

    // Bit (n mod 32) of the header's flag word, handed on to the game's data at once.
    g_LocalSaveHeader.FlagWord = 0;
    m_table[220] = SetSaveHeaderFlagCommand;
    ASSERT_EQ(Run("220 37"), RUNS_ON);
    EXPECT_EQ(g_LocalSaveHeader.FlagWord, 0x20u);
    EXPECT_EQ(m_save.Private().GetHeaderCopy().FlagWord, 0x20u);
    m_table[220] = GetSaveHeaderFlagCommand;
    ASSERT_EQ(Run("220 5 $l1"), RUNS_ON);
    EXPECT_EQ(Local(1), 1);
    ASSERT_EQ(Run("220 4 $l1"), RUNS_ON);
    EXPECT_EQ(Local(1), 0);
    g_LocalSaveHeader.FlagWord = 0;

    // The field map's events of one character, or with 0 of every character.
    CFieldMapSaveData& block = CurrentFieldMapSaveData();
    block.Reset();
    for (int32_t character : {1, 2, 1, 3}) {
        SFieldMapEvent event = {};
        event.Character = character;
        wcscpy(event.Place, L"Park");
        ASSERT_EQ(block.AddEvent(&event), S_OK);
    }
    m_table[220] = RemoveFieldMapEventsByCharacter;
    ASSERT_EQ(Run("220 1"), RUNS_ON);
    ASSERT_EQ(block.GetEventCount(), 2u);
    EXPECT_EQ(block.GetEvent(0)->Character, 2);
    EXPECT_EQ(block.GetEvent(1)->Character, 3);
    ASSERT_EQ(Run("220 0"), RUNS_ON);
    EXPECT_EQ(block.GetEventCount(), 0u);
    block.Reset();
}

TEST_F(CommandFamilies, HostileFormatsNeitherCrashNorStopTheScript) {
    // Integer values where texts go, too few values, %n: each is reported and the dialog
    // shows what could be formatted.
    for (const char* body : {"195:1 0 \"%s%s%s\" 7", "195:0 0 \"%d %d %d\"", "195:1 0 \"%n%n\" 1"}) {
        EXPECT_EQ(Run(body), RUNS_ON) << body;
        EXPECT_NE(LastReport().find(L"DialogText.cpp"), std::wstring::npos) << body;
    }
    // Values typed by the record's mask: a text and then an integer.
    EXPECT_EQ(Run("195:2 0 \"%s %d\" \"t\" 5"), RUNS_ON);
    EXPECT_EQ(LastReport().find(L"DialogText.cpp"), std::wstring::npos);
}

TEST_F(CommandFamilies, ClickWaitAndPlayModes) {
    // Without its keep flag the wait ends skip mode and waits; with it an ongoing skip passes.
    g_SkipMode = true;
    EXPECT_EQ(Run("107 0"), WAITS);
    EXPECT_FALSE(g_SkipMode);
    g_SkipMode = true;
    EXPECT_EQ(Run("107 1"), RUNS_ON);
    g_SkipMode = false;
}

}  // namespace

// An auto save that fails at the choice's end is shown to the player (through the modal seam)
// and the game goes on: the thread moves past the choice with its number in "rv".
TEST_F(CommandFamilies, AFailedAutoSaveAtTheChoiceIsShownAndPlayGoesOn) {
    m_table[103] = ChoiceMade;
    for (uint32_t item = 0; item < 4; ++item) m_adventure->SetAdvFlag(item, true);
    ASSERT_TRUE(m_adventure->IsSaveAllowed());
    CModalAnswer::Asked().clear();
    CModalAnswer ok(IDOK);
    ASSERT_EQ(Run("103:3 \"a\" 0 \"b\" 0 \"c\" 0"), RUNS_ON) << std::string(LastReport().begin(), LastReport().end());
    EXPECT_EQ(*Rv(), 3);
    ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
    EXPECT_EQ(CModalAnswer::Asked()[0].Text.rfind(L"オートセーブできませんでした。[0x", 0), 0u);
    EXPECT_TRUE(Reported(L"AutoSave : Save failed! : FileIndex="));
}
