// The choice window over a running task tree: layout, refusals, what it shows, picking by
// keys and by mouse through the choice command's wait object, and the animation switch.
#include <algorithm>
#include <memory>
#include <string>

#include "Common/SaveControl/LocalSaveUtility.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/WindowControl/DestWindow.h"
#include "Common/WindowControl/SystemTray.h"
#include "Game/AdvPart/ScriptHandlers/APS_Select.h"
#include "choice/ChoiceFixture.h"

using namespace GsUIF;

namespace {

std::vector<std::wstring> g_reports;
int CollectReport(uint32_t, const wchar_t* text, uintptr_t) {
    g_reports.push_back(text);
    return 0;
}

class DestTest : public ChoiceFixture {
protected:
    void SetUp() override {
        ChoiceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        GetLocalVariableNameList()->Add(L"rv", 0);
        ASSERT_EQ(m_save.InitializeDataSet(), S_OK);
        ASSERT_EQ(AttachLocalSaveData(&m_save), S_OK);
        s_test = this;
    }
    void TearDown() override {
        SetReportHook(nullptr);
        s_test = nullptr;
        // The window goes with the task tree, then its wait object, then the save data (its
        // thumbnail is on the device), then the device.
        s_trayQuery = nullptr;
        if (m_tasks) {
            g_pTaskController = nullptr;
            delete m_tasks;
            m_tasks = nullptr;
        }
        m_wait.reset();
        DetachLocalSaveData();
        m_save.ReleaseDataSet();
        ChoiceFixture::TearDown();
        GetLocalVariableNameList()->Remove(L"rv");
    }
    void Open(std::initializer_list<std::pair<const wchar_t*, int32_t>> choices, CTaskInfo* tray = nullptr) {
        m_wait.reset(new CVekWork_Dest);
        for (const auto& c : choices) ASSERT_EQ(m_wait->AddChoice(c.first, c.second), S_OK);
        ASSERT_EQ(m_wait->Open(&m_window, m_owner, tray, nullptr, false), S_OK);
        RunUntil([](ChoiceFixture*) { return s_test->m_window && !IsDestBusy(s_test->m_window); });
    }
    CTWork_Dest* Work() {
        CTWork_Dest* work = nullptr;
        return m_window && SUCCEEDED(GetTaskWorkAs(m_window, &work)) ? work : nullptr;
    }
    // Whether the window has ended; then "rv" is set from the wait object, as the choice
    // commands do.
    bool Poll() {
        if (m_window && IsTaskRunning(m_window)) return false;
        EXPECT_EQ(m_wait->StoreChoice(), S_OK);
        return true;
    }
    // Frames until the window has ended; then the wait object sets "rv".
    int32_t FinishAndReadRv() {
        EXPECT_TRUE(FramesUntil([this] { Run(); return !HasFatalFailure(); }, [this] { return Poll(); }));
        const int32_t* rv = FindScenarioVariable(L"rv");
        return rv ? *rv : -1;
    }
    RECT BarRect(uint32_t k, uint32_t n) const {
        const POINT p = CTWork_Dest::BarPosition(k, n);
        return {p.x, p.y, p.x + 724, p.y + 67};
    }

    static DestTest* s_test;
    CLocalSaveData m_save;
    std::unique_ptr<CVekWork_Dest> m_wait;
    CTaskInfo* m_window = nullptr;
};
DestTest* DestTest::s_test = nullptr;

}  // namespace

TEST(DestLayout, BarsAreCentredAroundTheMiddleOfTheScreen) {
    struct SCase {
        uint32_t Count;
        LONG FirstY, LastY;
    };
    const SCase cases[] = {{1, 327, 327}, {2, 283, 370}, {3, 240, 414}, {10, -65, 718}};
    for (const SCase& c : cases) {
        const POINT first = CTWork_Dest::BarPosition(0, c.Count);
        EXPECT_EQ(first.x, 278);
        EXPECT_EQ(first.y, c.FirstY) << c.Count;
        EXPECT_EQ(CTWork_Dest::BarPosition(c.Count - 1, c.Count).y, c.LastY) << c.Count;
        EXPECT_EQ(CTWork_Dest::LastBarPosition(first, c.Count).y, c.LastY) << c.Count;
    }
}

TEST(DestLayout, BarAnimationSteps) {
    SDestRow row;
    row.Duration = 200;
    row.Delay = 50;
    CTWork_Dest::StepBar(&row, 16, false);  // still waiting
    EXPECT_EQ(row.Elapsed, 0u);
    EXPECT_EQ(row.Opacity, 0);
    row.Delay = 0;
    CTWork_Dest::StepBar(&row, 50, false);
    EXPECT_FLOAT_EQ(row.Scale, 0.9f);  // 0.8 + 0.2 sqrt(0.25)
    EXPECT_EQ(row.Opacity, 64);
    CTWork_Dest::StepBar(&row, 500, false);
    EXPECT_EQ(row.Elapsed, 200u);  // capped
    EXPECT_FLOAT_EQ(row.Scale, 1.0f);
    EXPECT_EQ(row.Opacity, 256);
    row.AnimationKind = CTWork_Dest::ANIM_SHRINK;
    row.Elapsed = 0;
    row.Delay = 100;
    CTWork_Dest::StepBar(&row, 0, true);  // skipped: at its end at once
    EXPECT_EQ(row.Delay, 0);
    EXPECT_FLOAT_EQ(row.Scale, 0.8f);
    EXPECT_EQ(row.Opacity, 0);
}

TEST_F(DestTest, RefusesBadChoicesAndLeavesNoTask) {
    CTextFieldCharTextureBuffer glyphs;
    int32_t result = -1;
    SDestChoice choices[11] = {};
    for (SDestChoice& c : choices) wcscpy(c.Text, L"choice");
    EXPECT_EQ(CreateDestWindow(&m_window, m_owner, 15, 0xFE000005, 11, choices, &glyphs, &result, nullptr, nullptr,
                               false),
              E_INVALIDARG);
    EXPECT_EQ(CreateDestWindow(&m_window, m_owner, 15, 0xFE000005, 2, nullptr, &glyphs, &result, nullptr, nullptr,
                               false),
              E_INVALIDARG);
    choices[1].State = 3;
    EXPECT_EQ(CreateDestWindow(&m_window, m_owner, 15, 0xFE000005, 2, choices, &glyphs, &result, nullptr, nullptr,
                               false),
              E_INVALIDARG);
    EXPECT_EQ(m_window, nullptr);

    // Nothing selectable: refused after the information line.
    g_reports.clear();
    SetReportHook(CollectReport);
    choices[0].State = choices[1].State = DEST_CHOICE_GREYED;
    choices[2].State = DEST_CHOICE_LEFT_OUT;
    EXPECT_EQ(CreateDestWindow(&m_window, m_owner, 15, 0xFE000005, 3, choices, &glyphs, &result, nullptr, nullptr,
                               false),
              E_FAIL);
    EXPECT_EQ(CreateDestWindow(&m_window, m_owner, 15, 0xFE000005, 0, choices, &glyphs, &result, nullptr, nullptr,
                               false),
              E_FAIL);
    SetReportHook(nullptr);
    int lines = 0;
    for (const std::wstring& r : g_reports) lines += r.find(L"選択可能な選択肢が１つもありません。") != std::wstring::npos;
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(m_window, nullptr);
    EXPECT_EQ(GetUIRoot()->GetRootItem()->FindChild(kDestParentItemId), nullptr);
    EXPECT_FALSE(IsDestBusy(nullptr));
    EXPECT_EQ(EnableDestInput(nullptr, true), 1);
}

TEST_F(DestTest, ShowsThreeBarsWithTheFocusedOneHighlighted) {
    Open({{L"一つ目の選択肢", 0}, {L"二つ目の選択肢", 0}, {L"三つ目の選択肢", 0}});
    ASSERT_NE(Work(), nullptr);
    EXPECT_EQ(Work()->GetShownCount(), 3u);
    CItem* parent = GetUIRoot()->GetRootItem()->FindChild(kDestParentItemId);
    ASSERT_NE(parent, nullptr);
    EXPECT_FALSE(parent->IsDisabled());
    // Hover the second bar.
    Run(640, CTWork_Dest::BarPosition(1, 3).y + 33);
    EXPECT_EQ(TakeRequestedSystemSound(), 0);
    EXPECT_EQ(Work()->GetRow(1).DrawKind, 1);
    Run();
    ReadBack();
    for (uint32_t k = 0; k < 3; ++k) {
        const RECT bar = BarRect(k, 3);
        const RECT body = {bar.left + 20, bar.top + 5, bar.left + 90, bar.bottom - 5};  // left of the text
        const RECT text = {bar.left + 96, bar.top + 10, bar.left + 400, bar.top + 50};
        if (k == 1) {
            // The highlight frame covers the bar: a bar not drawn at all shows the scene.
            EXPECT_LT(CountNear(body, kBarColor, 6), 100) << "the focused bar is highlighted";
            EXPECT_GT(CountNear(body, kHighlightColor, 6), (70 * 57) * 9 / 10) << "the focused bar is highlighted";
        } else {
            EXPECT_GT(CountNear(body, kBarColor, 6), (70 * 57) * 9 / 10) << k;
            EXPECT_GT(CountBright(text), 100) << "text on bar " << k;
        }
    }
    EXPECT_TRUE(NearRgb(At(640, 100), kSceneColor, 4));  // nothing above the bars
    EXPECT_TRUE(NearRgb(At(100, 360), kSceneColor, 4));  // nor beside them
}

TEST_F(DestTest, KeysPickTheSecondChoiceAndRvCountsEveryChoice) {
    // The tray under an item of its own after the window's, so that the keys enter the window.
    CItem* trayParent = nullptr;
    SItemParam item = {};
    item.Id = 200;
    item.Width = 1280, item.Height = 720;
    item.NavUp = item.NavDown = item.NavLeft = item.NavRight = NAV_STAY;
    ASSERT_EQ(GetUIRoot()->CreateItem(&trayParent, nullptr, L"Item", &item, nullptr), S_OK);
    SSystemTrayParam tray = {-1, 0x6002774, GetUIRoot(), trayParent, kSystemTrayItemId, 0xF};
    CTaskInfo* traySlot = nullptr;
    ASSERT_EQ(LoadSystemTrayResources(), S_OK);
    ASSERT_EQ(CreateSystemTray(&traySlot, m_owner, &tray), S_OK);
    Run();
    CTWork_SystemTray* trayWork = nullptr;
    ASSERT_EQ(GetTaskWorkAs(traySlot, &trayWork), S_OK);

    // The middle choice is left out: the second bar is the script's third choice.
    Open({{L"はい", 0}, {L"いいえ", 2}, {L"わからない", 0}}, traySlot);
    EXPECT_EQ(Work()->GetShownCount(), 2u);
    EXPECT_EQ(trayWork->Locks.size(), 1u);
    EXPECT_EQ(trayWork->Functions & 0x1FF, 0x1FFu);  // the whole tray while the player chooses
    Key(KG_DOWN);  // enters at the first bar
    EXPECT_EQ(GetUIRoot()->GetFocusItem(), Work()->GetRow(0).Item);
    Key(KG_DOWN);
    EXPECT_EQ(GetUIRoot()->GetFocusItem(), Work()->GetRow(1).Item);
    TakeRequestedSystemSound();
    Key(KG_DECIDE);
    EXPECT_EQ(TakeRequestedSystemSound(), 1);
    EXPECT_EQ(Work()->GetPicked(), 1);
    Run();
    EXPECT_EQ(trayWork->Functions & 0x1FF, 0x3u);  // auto and skip only once the choice is made
    EXPECT_EQ(m_wait->Selection, 2);
    EXPECT_EQ(FinishAndReadRv(), 3);
    Run();
    EXPECT_TRUE(trayWork->Locks.empty());  // the ended window let go of the tray
}

TEST_F(DestTest, TheMousePicksTheSecondChoice) {
    Open({{L"左へ", 0}, {L"右へ", 0}, {L"戻る", 0}});
    const int32_t y = CTWork_Dest::BarPosition(1, 3).y + 33;
    Click(640, y);
    EXPECT_EQ(Work()->GetPicked(), 1);
    EXPECT_EQ(FinishAndReadRv(), 2);
    EXPECT_EQ(m_window, nullptr);  // released with its slot
    EXPECT_EQ(GetUIRoot()->GetRootItem()->FindChild(kDestParentItemId), nullptr);
}

TEST_F(DestTest, GreyedChoicesInputSwitchCancelAndNoAnimation) {
    g_systemInf.SetInterfaceAnimationEnabled(false);
    const std::wstring sixty(60, L'あ');
    m_wait.reset(new CVekWork_Dest);
    ASSERT_EQ(m_wait->AddChoice(L"選べない", 1), S_OK);
    ASSERT_EQ(m_wait->AddChoice(sixty.c_str(), 0), S_OK);
    EXPECT_EQ(m_wait->AddChoice((sixty + L"い").c_str(), 0), E_INVALIDARG);
    ASSERT_EQ(m_wait->Open(&m_window, m_owner, nullptr, nullptr, false), S_OK);
    std::vector<uint32_t> states;
    // The window's picture loads on the worker thread: as many frames as that takes.
    const auto frame = [&] {
        Run();
        states.push_back(Work()->GetState());
        return !HasFatalFailure();
    };
    ASSERT_TRUE(FramesUntil(frame, [&] { return !IsDestBusy(m_window); }));
    EXPECT_EQ(std::count(states.begin(), states.end(), 7u), 1);  // opened in one frame
    EXPECT_EQ(wcslen(Work()->GetRow(1).Text), 60u);
    EXPECT_EQ(Work()->GetRow(0).DrawKind, 3);
    EXPECT_TRUE(Work()->GetRow(0).Item->IsDisabled());
    EXPECT_EQ(GetDestEdgeItem(m_window, true), Work()->GetRow(1).Item);  // the greyed bar cannot take the focus
    EXPECT_EQ(GetDestEdgeItem(m_window, false), Work()->GetRow(1).Item);

    // Input switched off: no bar can be picked.
    ASSERT_EQ(EnableDestInput(m_window, false), S_OK);
    const int32_t y = CTWork_Dest::BarPosition(1, 2).y + 33;
    Click(640, y);
    EXPECT_EQ(Work()->GetPicked(), -1);
    ASSERT_EQ(EnableDestInput(m_window, true), S_OK);

    // Cancel on a bar: the cancel sound, the bar lets go of the focus, nothing is picked.
    Run(641, y);
    ASSERT_EQ(GetUIRoot()->GetFocusItem(), Work()->GetRow(1).Item);
    TakeRequestedSystemSound();
    Key(KG_CANCEL);
    EXPECT_EQ(TakeRequestedSystemSound(), 2);
    EXPECT_EQ(GetUIRoot()->GetFocusItem(), nullptr);
    EXPECT_EQ(Work()->GetPicked(), -1);

    Key(KG_DOWN);
    Key(KG_DECIDE);
    states.clear();
    bool done = false;
    for (int i = 0; i < 20 && !done; ++i) {
        if (Work()) states.push_back(Work()->GetState());
        Run();
        done = Poll();
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(std::count(states.begin(), states.end(), 14u), 1);  // closed in one frame
    EXPECT_EQ(*FindScenarioVariable(L"rv"), 2);
}
