// The built-in script commands run from assembled scripts: comparisons and switches,
// calls, timed waits and thread waits, the operations on variables and bit arrays, and
// the player-input tests that end waits and play modes.
#include <climits>
#include <string>

#include "Common/MainWindow.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/ScenarioControl/ScenarioBuiltins.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/main.h"
#include "Lib/app/InputPlus.h"
#include "scenario/ScenarioSupport.h"

namespace {

using Lines = std::vector<std::wstring>;

const char kIdle[] = "label idle\n105\n14 \"idle\"\n";

// The task runs on the program's global variable set, so "rv" is both $rv and the
// variable the commands find by name.
class CommandTest : public ScenarioTaskTest {
protected:
    void SetUp() override {
        ScenarioTaskTest::SetUp();
        ASSERT_EQ(InitGlobalVariables(50), S_OK);
        ASSERT_EQ(AddGlobalVariableName(L"rv", 0), S_OK);
        delete m_work;
        m_work = new CTWork_Scenario;
        m_task.Work = m_work;
        ASSERT_EQ(m_work->Init(&m_scenes, GetGlobalVariables(), &m_locals, 0x8000), S_OK);
        m_work->SetHandlerTable(m_table, 239, NopCommand);
        ResetInput();
        g_FrameTimer.SetFrameTime(30);
    }
    void TearDown() override {
        ResetInput();
        ScenarioTaskTest::TearDown();
        ReleaseGlobalVariables();
    }
    static void ResetInput() {
        g_InputPlus.KeysTriggered = g_InputPlus.KeysHeld = 0;
        g_SkipMode = g_AutoMode = false;
        SetSkipFlag(false);
    }
    int32_t& G(uint32_t index) { return GetGlobalVariables()->GetValues()[index]; }
    HRESULT Run(const std::string& text) {
        PutScenario(L"main", "label start\n" + text + kIdle);
        Root()->DeleteChildren();
        Root()->Files.Clear();
        HRESULT hr = Start(L"main", L"start");
        return FAILED(hr) ? hr : Frame();
    }
};

}  // namespace

TEST_F(CommandTest, ComparisonsJumpWhenTheyHoldAndGoOnOtherwise) {
    struct Case {
        int command, a, b;
        bool jumps;
    } cases[] = {{16, 3, 3, true},  {16, 3, 4, false}, {17, 3, 4, true},  {17, 4, 4, false},
                 {18, -5, 2, true}, {18, 2, 2, false}, {19, 2, -5, true}, {19, 2, 2, false},
                 {20, 2, 2, true},  {20, 3, 2, false}, {21, 2, 2, true},  {21, 1, 2, false},
                 {25, 7, 7, true},  {30, -1, 0, false}};
    for (const Case& c : cases) {
        Log().clear();
        const std::string text = std::to_string(c.command) + ":1 " + std::to_string(c.a) + " " + std::to_string(c.b) +
                                 " \"yes\"\n200 0\n14 \"idle\"\nlabel yes\n200 1\n";
        ASSERT_EQ(Run(text), S_OK) << c.command;
        EXPECT_EQ(Log(), Lines{c.jumps ? L"0:1" : L"0:0"}) << c.command << " " << c.a << " " << c.b;
    }
    // "rv" against the value, and a comparison as a call that comes back.
    Log().clear();
    ASSERT_EQ(Run("32 $rv 9\nlabel3 back\n15:2 9 \"sub\" \"\" \"back\"\n200 2\n14 \"idle\"\nlabel sub\n200 1\n10\n"), S_OK);
    EXPECT_EQ(Log(), (Lines{L"0:1", L"0:2"}));
    CReportLines lines;
    EXPECT_EQ(Run("16:3 1 1 \"yes\"\nlabel yes\n"), E_FAIL);
    EXPECT_TRUE(lines.Has(L"error"));
}

TEST_F(CommandTest, SwitchTakesTheFirstMatchingCaseOrTheDefault) {
    // Form 2 with three cases: 3 + 9 + 1 = 13 parameters, the return label last. The
    // second case's file is an integer and so no file.
    const char body[] =
        "label3 back\n22:2 $g1 \"def\" \"\" 1 \"one\" \"\" 2 \"two\" 0 2 \"dup\" \"\" \"back\"\n"
        "200 9\n14 \"idle\"\n"
        "label def\n200 0\n10\nlabel one\n200 1\n10\nlabel two\n200 2\n10\nlabel dup\n200 3\n10\n";
    for (int32_t value : {1, 2, 5}) {
        Log().clear();
        ASSERT_EQ(Run("32 $g1 " + std::to_string(value) + "\n" + body), S_OK);
        const wchar_t* expected = value == 1 ? L"0:1" : value == 2 ? L"0:2" : L"0:0";
        EXPECT_EQ(Log(), (Lines{expected, L"0:9"})) << value;
        EXPECT_EQ(m_scenes.GetRoot()->GetCallStackDepth(), 0u);
    }
    // Form 1 jumps; a jump to an empty label starts the file's code again.
    Log().clear();
    G(1) = 0;
    ASSERT_EQ(Run("33 $g1 1\n200 $g1\n31:1 $g1 \"\" \"\" 2 \"idle\" \"\"\n"), S_OK);
    EXPECT_EQ(Log(), (Lines{L"0:1", L"0:2"}));
    EXPECT_EQ(Run("22:0 1 \"idle\" \"\"\n"), E_FAIL);
}

TEST_F(CommandTest, CallsIntoAnotherFileWithAndWithoutArguments) {
    // The called code reads the call's parameters by index: 2 is $l0, 3 the 35.
    PutScenario(L"other", "label2 add\n33 @2 @3\n10\nlabel sub\n200 7\n10\n");
    ASSERT_EQ(Run("32 $l0 5\nlabel3 r1\n23:2 \"r1\" \"sub\" \"other\"\n"
                  "label3 r2\n13 \"add\" \"other\" $l0 35 \"r2\"\n200 $l0\n"),
              S_OK);
    EXPECT_EQ(Log(), (Lines{L"0:7", L"0:40"}));
    EXPECT_TRUE(Root()->Access.ArgumentLists().empty());
    EXPECT_EQ(Run("23:1 \"r1\" \"sub\" \"other\"\n"), E_FAIL);  // a call needs form 2
}

TEST_F(CommandTest, CallsThatNeverReturnStopAtTheDepthLimit) {
    CReportLines lines;
    CLocalSceneParam* record = m_scenes.GetRoot();
    EXPECT_EQ(Run("label3 back\n23:2 \"back\" \"start\"\n"), E_FAIL);
    EXPECT_EQ(record->GetCallStackDepth(), kMaxScenarioCallDepth);
    EXPECT_TRUE(lines.Has(L"deep"));
    // With arguments: the refused call leaves no argument list behind.
    SCallFrame frame;
    while (record->GetCallStackDepth() > 0) record->PopCallStack(&frame);
    EXPECT_EQ(Run("label2 rec\nlabel3 back\n13 \"rec\" 1 \"back\"\n"), E_FAIL);
    EXPECT_EQ(record->GetCallStackDepth(), kMaxScenarioCallDepth);
    EXPECT_EQ(Root()->Access.ArgumentLists().size(), kMaxScenarioCallDepth);
    while (record->GetCallStackDepth() > 0) record->PopCallStack(&frame);
}

TEST_F(CommandTest, ReturnWithAnEmptyCallStackStopsAfterItsMessage) {
    CReportLines lines;
    EXPECT_EQ(Run("200 1\n10\n200 2\n"), E_ABORT);
    EXPECT_EQ(Log(), Lines{L"0:1"});
    EXPECT_TRUE(lines.Has(L"コールスタックが空です。"));
}

TEST_F(CommandTest, TimedWaitsOfTwoThreadsCountDownApart) {
    ASSERT_EQ(Run("183 5 \"child\" \"\" 0\n104 100 0\n200 1\n14 \"idle\"\n"
                  "label child\n104 50 0\n200 2\n187\n"),
              S_OK);
    EXPECT_TRUE(Log().empty());  // the countdowns start in the next frame
    ASSERT_EQ(Frame(), S_OK);     // 70 and 20 left
    EXPECT_TRUE(Log().empty());
    ASSERT_EQ(Frame(), S_OK);  // the child's ends
    EXPECT_EQ(Log(), Lines{L"0.5:2"});
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(Log().size(), 1u);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(Log(), (Lines{L"0.5:2", L"0:1"}));
}

TEST_F(CommandTest, TimedWaitsAndInput) {
    // 0 ms ends in the first frame after it.
    ASSERT_EQ(Run("104 0 0\n200 1\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(Log(), Lines{L"0:1"});
    // A click ends a skippable wait in its frame and sets the skip flag.
    Log().clear();
    ASSERT_EQ(Run("104 100000 1\n200 2\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(Log().empty());
    g_InputPlus.KeysTriggered = 0x1;
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(Log(), Lines{L"0:2"});
    EXPECT_TRUE(GetSkipFlag());
    // A wait that cannot be skipped clears the flag when it starts and ignores the click.
    Log().clear();
    g_InputPlus.KeysTriggered = 0;
    ASSERT_EQ(Run("104 100000 0\n200 3\n"), S_OK);
    EXPECT_FALSE(GetSkipFlag());
    g_InputPlus.KeysTriggered = 0x1;
    ASSERT_EQ(Frame(), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(Log().empty());
}

TEST_F(CommandTest, ThreadsStartWaitAndStop) {
    CReportLines lines;
    // Bad and duplicate ids are passed over; 186 on an absent id goes on at once.
    ASSERT_EQ(Run("183 0 \"child\" \"\" 0\n183 0x10000 \"child\" \"\" 0\n183 5 \"child\" \"\" 0\n"
                  "183 5 \"child\" \"\" 0\n186 9 0\n200 1\n186 5 0\n200 2\n187\n14 \"idle\"\n"
                  "label child\n201 50\n187\n"),
              S_OK);
    EXPECT_TRUE(lines.Has(L"error : thread id 0"));
    EXPECT_TRUE(lines.Has(L"error : thread id 65536"));
    EXPECT_EQ(Log(), (Lines{L"0:1", L"0.5:50"}));
    ASSERT_EQ(Frame(), S_OK);  // the child ends; the root waited this frame
    EXPECT_EQ(Root()->GetChildCount(), 0u);
    EXPECT_EQ(Log().size(), 2u);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(Log().back(), L"0:2");
    EXPECT_EQ(Root()->GetChildCount(), 0u);

    // A skippable wait kills the child in skip mode; 184 and 185 remove children.
    Log().clear();
    ASSERT_EQ(Run("183 5 \"loop\" \"\" 0\n183 6 \"loop\" \"\" 0\n183 7 \"loop\" \"\" 0\n201 0\n"
                  "184 6\n184 99\n200 $g1\n201 0\n186 5 1\n200 1\n185\n201 2\n14 \"idle\"\n"
                  "label loop\n105\n14 \"loop\"\n"),
              S_OK);
    EXPECT_EQ(Root()->GetChildCount(), 3u);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(Root()->GetChildCount(), 2u);
    ASSERT_EQ(Frame(), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(Root()->GetChildCount(), 2u);  // 186 waits on 5
    g_SkipMode = true;
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(Root()->GetChildCount(), 0u);  // 5 by the wait, 7 by 185
    EXPECT_EQ(Log().back(), L"0:2");
    EXPECT_EQ(m_scenes.GetThreadParamCount(), 0u);
}

TEST_F(CommandTest, MarkersDiscardsAndLeftOverParameters) {
    // 11 reads one of three parameters; the rest are passed over as commands 2..9.
    ASSERT_EQ(Run("0\n53 5 \"x\"\n11 1 2 3\n12\n200 1\n"), S_OK);
    EXPECT_EQ(Log(), Lines{L"0:1"});
    // A left-over string or variable is one record, whatever its length or id says.
    Log().clear();
    ASSERT_EQ(Run("11 1 \"abcde\" $l0 $g1\n200 1\n200 2\n200 3\n200 4\n200 5\n200 6\n"), S_OK);
    EXPECT_EQ(Log(), (Lines{L"0:1", L"0:2", L"0:3", L"0:4", L"0:5", L"0:6"}));
}

TEST_F(CommandTest, OperationsOnAVariable) {
    struct Case {
        int command;
        int32_t cell, value, expected;
        bool error;
    } cases[] = {
        {32, 1, 9, 9, false},           {33, INT_MAX, 1, INT_MIN, false}, {34, INT_MIN, 1, INT_MAX, false},
        {35, 0x10000, 0x10000, 0, false}, {35, -3, 7, -21, false},        {36, -7, 2, -3, false},
        {36, 5, 0, 5, true},            {36, INT_MIN, -1, INT_MIN, true}, {37, 0xC, 0xA, 0x8, false},
        {38, 0xC, 0xA, 0xE, false},     {39, 0xC, 0xA, 0x6, false},
    };
    for (const Case& c : cases) {
        Log().clear();
        CReportLines lines;
        G(1) = c.cell;
        const std::string op = std::to_string(c.command) + " $g1 " + std::to_string(c.value);
        ASSERT_EQ(Run(op + "\n200 1\n"), S_OK) << op;
        EXPECT_EQ(G(1), c.expected) << op;
        EXPECT_EQ(Log(), Lines{L"0:1"}) << op;  // it always moves on
        EXPECT_EQ(lines.Has(L"has no result"), c.error) << op;
    }
    for (const char* text : {"32 5 1\n", "36 5 1\n", "40 5 1\n"}) EXPECT_EQ(Run(text), E_FAIL) << text;
}

TEST_F(CommandTest, OperationsWithAnOperandChosenByRv) {
    struct Case {
        int command;
        int32_t select, expected;
    } cases[] = {{40, 2, 20}, {40, 0, 100}, {40, 4, 100}, {40, -1, 100}, {41, 3, 130}, {42, 1, 90},
                 {43, 2, 2000}, {44, 1, 10}, {45, 2, 100 & 20}, {46, 2, 100 | 20}, {47, 3, 100 ^ 30}};
    for (const Case& c : cases) {
        Log().clear();
        G(0) = c.select;
        G(1) = 100;
        const std::string op = std::to_string(c.command) + " $g1 10 20 30";
        ASSERT_EQ(Run(op + "\n200 1\n"), S_OK) << op;
        EXPECT_EQ(G(1), c.expected) << op << " rv " << c.select;
        EXPECT_EQ(Log(), Lines{L"0:1"});
    }
    G(0) = 1;
    G(1) = 100;
    ASSERT_EQ(Run("40 $g1\n"), S_OK);
    EXPECT_EQ(G(1), 100);
    G(0) = 2;
    G(1) = 7;
    ASSERT_EQ(Run("44 $g1 0 0\n200 1\n"), S_OK);  // division by 0 again leaves it
    EXPECT_EQ(G(1), 7);
}

namespace {
// A bit command: the record's count is the number of bits m, not of parameters.
std::string BitCommand(int command, uint32_t m, const std::vector<std::string>& params) {
    std::string text = "raw " + std::to_string(command) + " " + std::to_string(m) + " 0\n";
    for (const std::string& p : params) text += p + "\n";
    return text;
}
std::string Int(int32_t v) { return "raw 4 0 " + std::to_string(v); }
std::string Var(uint32_t id) { return "raw 6 " + std::to_string(id) + " 0"; }
}  // namespace

TEST_F(CommandTest, BitArrays) {
    // Set bits 0 and 33 of two words, clear bit 0 again.
    ASSERT_EQ(Run(BitCommand(48, 2, {Int(2), Var(1), Int(0), Int(33)}) + "200 1\n"), S_OK);
    EXPECT_EQ(G(1), 1);
    EXPECT_EQ(G(2), 2);
    ASSERT_EQ(Run(BitCommand(49, 1, {Int(2), Var(1), Int(0)})), S_OK);
    EXPECT_EQ(G(1), 0);
    EXPECT_EQ(G(2), 2);
    // Tests: all (none listed always holds), any (none listed never holds).
    struct Case {
        int command;
        std::vector<int32_t> bits;
        bool stores;
    } cases[] = {{50, {33}, true}, {50, {33, 0}, false}, {50, {}, true},
                 {51, {0, 33}, true}, {51, {0, 1}, false}, {51, {}, false}};
    for (const Case& c : cases) {
        G(0) = -1;
        std::vector<std::string> params = {Int(2), Int(77), Var(1)};
        for (int32_t b : c.bits) params.push_back(Int(b));
        ASSERT_EQ(Run(BitCommand(c.command, static_cast<uint32_t>(c.bits.size()), params)), S_OK);
        EXPECT_EQ(G(0), c.stores ? 77 : -1) << c.command << " " << c.bits.size();
    }
    // A bit past the words fails after the bits before it; so do bad word counts, a
    // count of bits over 32, and an array that runs past the end of its set.
    CReportLines lines;
    EXPECT_EQ(Run(BitCommand(48, 2, {Int(2), Var(1), Int(3), Int(64)})), E_FAIL);
    EXPECT_EQ(G(1), 8);
    EXPECT_EQ(Run(BitCommand(48, 1, {Int(0), Var(1), Int(0)})), E_FAIL);
    EXPECT_EQ(Run(BitCommand(48, 1, {Int(1001), Var(1), Int(0)})), E_FAIL);
    EXPECT_EQ(Run(BitCommand(48, 33, {Int(1), Var(1), Int(0)})), E_FAIL);
    G(49) = 0;
    EXPECT_EQ(Run(BitCommand(48, 1, {Int(2), Var(49), Int(0)})), E_FAIL);
    EXPECT_EQ(G(49), 0);
    EXPECT_EQ(Run(BitCommand(50, 1, {Int(1), Int(5), Var(49), Int(32)})), E_FAIL);
    EXPECT_EQ(Run(BitCommand(48, 1, {Int(2), "raw 9 0 0", Int(0)})), E_FAIL);  // a writable immediate is one word
}

TEST_F(CommandTest, RandomNumbers) {
    for (int32_t n : {0, 1, -5, 7}) {
        for (int i = 0; i < 8; ++i) {
            G(0) = -100;
            ASSERT_EQ(Run("52 " + std::to_string(n) + "\n"), S_OK);
            const int32_t limit = n == 0 ? 1 : (n < 0 ? -n : n);
            EXPECT_GE(G(0), 0) << n;
            EXPECT_LT(G(0), limit) << n;
        }
    }
}

TEST_F(CommandTest, PlayerInputEndsWaitsAndPlayModes) {
    // Click during skip mode: the skip flag is set; the mode stays when the setting says so.
    g_systemInf.SetClickCancelsSkip(false);
    g_SkipMode = g_AutoMode = true;
    g_InputPlus.KeysTriggered = 0x1;
    EXPECT_TRUE(CheckInterruptInput());
    EXPECT_TRUE(g_SkipMode);
    EXPECT_FALSE(g_AutoMode);
    g_systemInf.SetClickCancelsSkip(true);
    CancelPlayModes();
    EXPECT_FALSE(g_SkipMode);
    ResetInput();
    // The middle button does nothing; fast forward held interrupts and advances.
    g_InputPlus.KeysTriggered = 0x4;
    EXPECT_FALSE(IsInterruptInput());
    EXPECT_FALSE(IsAnyActionInput());
    EXPECT_FALSE(IsTextAdvanceInput());
    EXPECT_FALSE(CheckInterruptInputKeepModes());
    g_InputPlus.KeysTriggered = 0;
    g_InputPlus.KeysHeld = 0x1000;
    bool byClick = true;
    EXPECT_TRUE(IsInterruptInput());
    EXPECT_TRUE(IsTextAdvanceInput(&byClick));
    EXPECT_FALSE(byClick);
    ResetInput();
    // Decide advances by click; cancel interrupts but does not advance text.
    g_InputPlus.KeysTriggered = 0x80;
    EXPECT_TRUE(IsTextAdvanceInput(&byClick));
    EXPECT_TRUE(byClick);
    g_InputPlus.KeysTriggered = 0x100;
    EXPECT_TRUE(IsInterruptInput());
    EXPECT_FALSE(IsTextAdvanceInput());
    g_InputPlus.KeysTriggered = 0x80000;
    EXPECT_TRUE(IsAnyActionInput());
    EXPECT_FALSE(IsInterruptInput());
    // Skip mode alone: the wait is skipped, the text advances, no player input.
    ResetInput();
    g_SkipMode = true;
    EXPECT_TRUE(IsWaitSkipRequested());
    EXPECT_TRUE(IsTextAdvanceInput(&byClick));
    EXPECT_FALSE(byClick);
    g_AutoMode = true;
    CancelPlayModesOnInput();  // no input: the modes stay
    EXPECT_TRUE(g_AutoMode);
}

TEST_F(CommandTest, ExpectedVariablesUnderScriptedInput) {
    // A skippable wait loop counts frames until the player clicks; then the count is kept.
    ASSERT_EQ(Run("label loop\n33 $g1 1\n104 1000 1\n31:1 $g1 \"loop\" \"\" 3 \"done\" \"\"\n"
                  "label done\n32 $2 $g1\n"),
              S_OK);
    for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(G(1), 1);
    g_InputPlus.KeysTriggered = 0x80;  // decide in one frame ends the wait
    ASSERT_EQ(Frame(), S_OK);
    g_InputPlus.KeysTriggered = 0;
    // The skip flag stays set, so the next waits end at once.
    ASSERT_EQ(Frame(), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(G(1), 3);
    EXPECT_EQ(G(2), 3);
}
