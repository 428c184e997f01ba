// The system tray over a running task tree: clicks and keys to commands, what the parent
// takes, the play modes, locks and looks, navigation, the countdown, and the auto-save notice.
#include <algorithm>

#include "Common/DirectGraphics/Texture.h"
#include "Common/MainWindow.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/main.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/WindowControl/SystemTray.h"
#include "Lib/app/InputPlus.h"
#include "choice/ChoiceFixture.h"

using namespace GsUIF;

namespace {

// Centre of button i on screen: the tray item sits at (542, 691) with the origin (0, 465).
POINT ButtonCentre(int i) { return {542 + 72 * i + 36, 705}; }

class TrayTest : public ChoiceFixture {
protected:
    void SetUp() override {
        ChoiceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(LoadSystemTrayResources(), S_OK);
    }
    void Create(uint32_t availability = 0xF) {
        SSystemTrayParam param = {-1, 0x6002774, GetUIRoot(), m_screenItem, kSystemTrayItemId, availability};
        ASSERT_EQ(CreateSystemTray(&m_tray, m_owner, &param), S_OK);
        s_trayQuery = m_tray;
        Run(700, 300);  // the frame that inserts the tray does not step it
        s_commands.clear();
        s_heard.clear();
    }
    CTWork_SystemTray* Work() {
        CTWork_SystemTray* work = nullptr;
        return m_tray && SUCCEEDED(GetTaskWorkAs(m_tray, &work)) ? work : nullptr;
    }
    int32_t LastCommand() const { return s_commands.empty() ? -100 : s_commands.back(); }
    uint32_t LookAt(int button) {
        ReadBack();
        const POINT c = ButtonCentre(button);
        const uint32_t pixel = At(c.x, c.y);
        if (NearRgb(pixel, kLookNormal, 4)) return 0;
        if (NearRgb(pixel, kLookFocused, 4)) return 1;
        if (NearRgb(pixel, kLookUnavailable, 4)) return 3;
        return 99;
    }

    CTaskInfo* m_tray = nullptr;
};

}  // namespace

TEST_F(TrayTest, ClicksAndKeysBecomeCommandsUnlessTheParentTakesThem) {
    Create();
    struct SCase {
        const char* What;
        int Button;         // clicked with the mouse, or -1
        uint64_t Key;       // game key pressed, or 0
        int32_t Take;       // the parent's answer
        int32_t Expected;
    };
    const SCase cases[] = {
        {"save button", 3, 0, 0, TRAY_CMD_SAVE_MOUSE},
        {"save key", -1, GAMEKEY_SAVE, 0, TRAY_CMD_SAVE},
        {"load button", 4, 0, 0, TRAY_CMD_LOAD_MOUSE},
        {"quick-load key", -1, GAMEKEY_QUICK_LOAD, 0, TRAY_CMD_QUICK_LOAD},
        {"back-log button", 2, 0, 0, TRAY_CMD_BACKLOG_MOUSE},
        {"menu key", -1, GAMEKEY_MENU, 0, TRAY_CMD_MENU_KEY},
        {"hide button", 8, 0, 0, TRAY_CMD_HIDE_BUTTON_MOUSE},
        {"save key, taken", -1, GAMEKEY_SAVE, 1, TRAY_CMD_TAKEN},
        {"save button, taken", 3, 0, 1, TRAY_CMD_TAKEN},
    };
    for (const SCase& c : cases) {
        s_take = c.Take;
        s_heard.clear();
        if (c.Button >= 0) {
            const POINT p = ButtonCentre(c.Button);
            Run(p.x, p.y);
            Run(p.x, p.y, KG_LCLICK, KG_LCLICK);
            Run(p.x, p.y, 0, 0, KG_LCLICK);
        } else {
            Run(700, 300, 0, 0, 0, c.Key);
        }
        EXPECT_EQ(LastCommand(), c.Expected) << c.What;
        // Offered to the parent first, all but the hide button's command.
        if (c.Expected > TRAY_CMD_TAKEN && c.Expected != TRAY_CMD_HIDE_BUTTON_MOUSE) {
            ASSERT_FALSE(s_heard.empty()) << c.What;
            EXPECT_EQ(s_heard.back().Command, c.Expected) << c.What;
        } else if (c.Expected == TRAY_CMD_HIDE_BUTTON_MOUSE) {
            EXPECT_TRUE(s_heard.empty()) << c.What;
        }
        Run(700, 300);
        EXPECT_EQ(LastCommand(), TRAY_CMD_NONE) << c.What;
    }
    // A second query in the same frame gets 1 for a command, 0 for none.
    s_take = 0;
    s_queries = 2;
    s_commands.clear();
    Run(700, 300, 0, 0, 0, GAMEKEY_SAVE);
    Run(700, 300);
    EXPECT_EQ(s_commands, (std::vector<int32_t>{TRAY_CMD_SAVE, TRAY_CMD_TAKEN, TRAY_CMD_NONE, TRAY_CMD_NONE}));
}

// The wheel turned up opens the back log only while the settings record allows it; the
// tray's setting flag is the record's tray switch.
TEST_F(TrayTest, TheWheelAndTheSettingFlagGoThroughTheSettingsRecord) {
    Create();
    for (const bool opens : {false, true}) {
        g_systemInf.SetWheelOpensBackLog(opens);
        HandleMouseWheel(120);
        Run(700, 300);
        EXPECT_EQ(LastCommand(), opens ? TRAY_CMD_BACKLOG_MOUSE : TRAY_CMD_NONE) << "wheel setting " << opens;
        HandleMouseWheel(-120);  // turned down: never the back log
        Run(700, 300);
        EXPECT_EQ(LastCommand(), TRAY_CMD_NONE) << "wheel setting " << opens;
    }
    for (const bool flag : {false, true, false}) {
        SetSystemTraySettingFlag(flag);
        EXPECT_EQ(g_systemInf.IsTraySwitch(), flag);
    }
    g_systemInf.SetTraySwitch(true);
}

TEST_F(TrayTest, CommandsEndThePlayModesAsTheSettingsSay) {
    Create();
    g_SkipMode = g_AutoMode = true;
    const POINT autoButton = ButtonCentre(0);
    Run(autoButton.x, autoButton.y);
    Run(autoButton.x, autoButton.y, KG_LCLICK, KG_LCLICK);
    Run(autoButton.x, autoButton.y, 0, 0, KG_LCLICK);
    EXPECT_EQ(LastCommand(), TRAY_CMD_AUTO);
    EXPECT_FALSE(g_SkipMode);
    EXPECT_TRUE(g_AutoMode);  // left to the parent

    g_SkipMode = g_AutoMode = true;
    Run(700, 300, 0, 0, 0, GAMEKEY_SAVE);
    EXPECT_EQ(LastCommand(), TRAY_CMD_SAVE);
    EXPECT_FALSE(g_SkipMode);
    EXPECT_FALSE(g_AutoMode);

    // A click elsewhere ends skip mode and counts as taken; with the setting off it does not.
    g_systemInf.SetClickCancelsSkip(false);
    g_SkipMode = true;
    Run(700, 300, 0, 0, 0, GAMEKEY_LEFT_CLICK);
    EXPECT_EQ(LastCommand(), TRAY_CMD_NONE);
    EXPECT_TRUE(g_SkipMode);
    g_systemInf.SetClickCancelsSkip(true);
    Run(700, 300, 0, 0, 0, GAMEKEY_LEFT_CLICK);
    EXPECT_EQ(LastCommand(), TRAY_CMD_TAKEN);
    EXPECT_FALSE(g_SkipMode);
}

TEST_F(TrayTest, LocksAvailabilityAndDisablingChooseTheLooks) {
    Create(TRAY_AVAILABLE_SAVE);  // load, quick save and quick load unavailable
    ASSERT_NE(Work(), nullptr);
    EXPECT_EQ(LookAt(3), 0u);
    EXPECT_EQ(LookAt(4), 3u);
    EXPECT_EQ(LookAt(6), 3u);
    Run(700, 300, 0, 0, 0, GAMEKEY_LOAD);
    EXPECT_EQ(LastCommand(), TRAY_CMD_NONE);  // the load function is off

    EXPECT_EQ(SetSystemTrayLockMask(m_tray, m_owner, 3), static_cast<HRESULT>(0x80070490));  // not a lock owner
    EXPECT_EQ(AddSystemTrayLock(m_tray, nullptr), E_INVALIDARG);
    ASSERT_EQ(AddSystemTrayLock(m_tray, m_owner), S_OK);
    ASSERT_EQ(AddSystemTrayLock(m_tray, m_owner), S_OK);  // once is enough
    ASSERT_EQ(SetSystemTrayLockMask(m_tray, m_owner, 3), S_OK);
    EXPECT_EQ(Work()->Functions & 0x1FF, 0x3u);  // only auto and skip
    Run(700, 300, 0, 0, 0, GAMEKEY_SAVE);
    EXPECT_EQ(LastCommand(), TRAY_CMD_NONE);
    Run(700, 300, 0, 0, 0, GAMEKEY_SKIP_MODE);
    EXPECT_EQ(LastCommand(), TRAY_CMD_SKIP);
    EXPECT_EQ(LookAt(3), 0u);  // locked but available: the normal look
    EXPECT_EQ(LookAt(4), 3u);
    EXPECT_EQ(LookAt(2), 0u);
    EXPECT_EQ(LookAt(0), 0u);

    ASSERT_EQ(RemoveSystemTrayLock(m_tray, m_owner), S_OK);
    EXPECT_EQ(RemoveSystemTrayLock(m_tray, m_owner), static_cast<HRESULT>(0x80070490));
    EXPECT_EQ(Work()->Functions & 0x1FF, 0x1FFu & ~(TRAY_FN_LOAD | TRAY_FN_QUICK_SAVE | TRAY_FN_QUICK_LOAD));

    // Disabled, the tray answers no shortcut; buttons keep their normal or unavailable look.
    ASSERT_EQ(EnableSystemTray(m_tray, false), S_OK);
    EXPECT_TRUE(IsSystemTrayDisabled(m_tray));
    Run(700, 300, 0, 0, 0, GAMEKEY_SAVE);
    EXPECT_EQ(LastCommand(), TRAY_CMD_NONE);
    EXPECT_EQ(LookAt(7), 0u);
    EXPECT_EQ(LookAt(8), 0u);
    EXPECT_EQ(LookAt(5), 3u);
    ASSERT_EQ(EnableSystemTray(m_tray, true), S_OK);
    Run(700, 300, 0, 0, 0, GAMEKEY_SAVE);
    EXPECT_EQ(LastCommand(), TRAY_CMD_SAVE);

    // The skip switch governs the skip button.
    ASSERT_EQ(SetSystemTraySkipEnabled(m_tray, false), S_OK);
    EXPECT_FALSE(IsSystemTraySkipEnabled(m_tray));
    EXPECT_TRUE(Work()->Buttons[1].Item->IsDisabled());
    Run(700, 300, 0, 0, 0, GAMEKEY_SKIP_MODE);
    EXPECT_EQ(LastCommand(), TRAY_CMD_NONE);
}

TEST_F(TrayTest, KeysMoveAroundTheBarAndAFocusedButtonLooksFocused) {
    Create();
    Key(KG_RIGHT);  // nothing focused: the tray's entry is button 0
    ASSERT_TRUE(HasSystemTrayFocus(m_tray));
    EXPECT_EQ(GetUIRoot()->GetFocusItem(), Work()->Buttons[0].Item);
    EXPECT_EQ(TakeRequestedSystemSound(), 0);
    EXPECT_EQ(LookAt(0), 1u);
    EXPECT_EQ(LookAt(1), 0u);
    Key(KG_LEFT);
    EXPECT_EQ(GetUIRoot()->GetFocusItem(), Work()->Buttons[7].Item);
    Key(KG_RIGHT);
    Key(KG_RIGHT);
    EXPECT_EQ(GetUIRoot()->GetFocusItem(), Work()->Buttons[0].Item);
    Key(KG_UP);  // up and down stay on the button
    EXPECT_EQ(GetUIRoot()->GetFocusItem(), Work()->Buttons[0].Item);
    EXPECT_EQ(GetSystemTrayEntryItem(m_tray, false), Work()->Buttons[8].Item);

    // Decided by key: the command by key, and the focus is given up.
    Key(KG_RIGHT);
    Key(KG_RIGHT);
    Key(KG_RIGHT);
    s_commands.clear();
    Key(KG_DECIDE);
    EXPECT_NE(std::find(s_commands.begin(), s_commands.end(), TRAY_CMD_SAVE), s_commands.end());
    EXPECT_FALSE(HasSystemTrayFocus(m_tray));
    EXPECT_EQ(GetUIRoot()->GetFocusItem(), nullptr);

    // A search that finds nothing asks the parent where the focus goes next.
    s_focusTarget = m_screenItem;
    SNavTargetParam nav = {SEARCH_DOWN, nullptr, Work()->Buttons[2].Item};
    Work()->OnItemMessage(Work()->TrayItem, UIM_NAVTARGET, &nav);
    ASSERT_FALSE(s_heard.empty());
    EXPECT_EQ(s_heard.back().Command, TRAY_CMD_FOCUS_LEFT);
    EXPECT_EQ(s_heard.back().Value, static_cast<int32_t>(KG_DOWN));
    EXPECT_EQ(nav.Target, m_screenItem);
}

TEST_F(TrayTest, TheCountdownIsOfferedEveryFrameWhileItRuns) {
    Create();
    EXPECT_EQ(SetSystemTrayCountdown(nullptr, 100), 1);
    ASSERT_EQ(SetSystemTrayCountdown(m_tray, 100), S_OK);
    EXPECT_TRUE(IsSystemTrayCountdownRunning(m_tray));
    for (int i = 0; i < 10; ++i) Run();
    int offered = 0;
    for (const SHeard& heard : s_heard) offered += heard.Command == TRAY_CMD_COUNTDOWN ? 1 : 0;
    EXPECT_EQ(offered, 6);  // 84, 68, 52, 36, 20, 4 left; then it stops without a notice
    EXPECT_EQ(GetSystemTrayCountdown(m_tray), 0u);
    EXPECT_FALSE(IsSystemTrayCountdownRunning(m_tray));
}

TEST_F(TrayTest, RefusalsAndTheSlideStates) {
    SSystemTrayParam param = {-1, 0x6002774, GetUIRoot(), m_screenItem, 0, 0xF};
    EXPECT_EQ(CreateSystemTray(&m_tray, m_owner, nullptr), E_INVALIDARG);
    EXPECT_EQ(CreateSystemTray(&m_tray, m_owner, &param), E_INVALIDARG);
    int32_t command = 5;
    EXPECT_EQ(GetSystemTrayCommand(nullptr, &command, false), static_cast<HRESULT>(0x80040201));
    EXPECT_EQ(EnableSystemTray(nullptr, true), 1);
    EXPECT_EQ(TakeSystemTrayClickedButton(nullptr), -1);
    // Without its picture the tray cannot start.
    ReleaseSystemTrayResources();
    param.ItemId = kSystemTrayItemId;
    EXPECT_EQ(CreateSystemTray(&m_tray, m_owner, &param), E_VM_MISSING);
    Run();
    EXPECT_EQ(m_tray, nullptr);
    ASSERT_EQ(LoadSystemTrayResources(), S_OK);
    Create();
    EXPECT_TRUE(IsSystemTrayShown(m_tray));
    EXPECT_EQ(Work()->SetState(9), E_INVALIDARG);

    // Sliding away: the bar hides and comes back when the pointer nears it.
    ASSERT_EQ(Work()->SetState(5), S_OK);
    for (int i = 0; i < 20; ++i) Run(700, 300);
    EXPECT_EQ(Work()->State, 8u);
    EXPECT_TRUE(Work()->TrayItem->IsHidden());
    Run(700, 700);
    for (int i = 0; i < 12; ++i) Run(700, 700);
    EXPECT_EQ(Work()->State, 4u);
    EXPECT_FALSE(Work()->TrayItem->IsHidden());
}

// ---- The auto-save notice

namespace {
bool NoticeGone(ChoiceFixture*) { return GetAutoSaveNoticeTask() == nullptr; }
CTWork_AutoSaveNotify* Notice() {
    CTWork_AutoSaveNotify* work = nullptr;
    CTaskInfo* task = GetAutoSaveNoticeTask();
    return task && SUCCEEDED(GetTaskWorkAs(task, &work)) ? work : nullptr;
}
}  // namespace

TEST_F(TrayTest, TheNoticeFadesInHoldsFadesOutAndLeavesItsSlot) {
    ASSERT_EQ(ShowAutoSaveNotice(), S_OK);
    CTaskInfo* task = GetAutoSaveNoticeTask();
    ASSERT_NE(task, nullptr);
    Run();  // inserted in this frame
    g_FrameTimer.SetFrameTime(250);
    Run();  // a long frame ends the fade-in at once
    ASSERT_NE(Notice(), nullptr);
    EXPECT_EQ(Notice()->Phase, CTWork_AutoSaveNotify::PHASE_HOLD);
    EXPECT_EQ(Notice()->Opacity, 255);
    EXPECT_EQ(Notice()->Elapsed, 0u);
    g_FrameTimer.SetFrameTime(16);
    Run();
    ReadBack();
    EXPECT_TRUE(NearRgb(At(1180, 24), kNoticeColor, 4)) << std::hex << At(1180, 24);
    EXPECT_TRUE(NearRgb(At(1080, 24), kSceneColor, 4));

    // Again during the hold: the same task starts over from nothing.
    ASSERT_EQ(ShowAutoSaveNotice(), S_OK);
    EXPECT_EQ(GetAutoSaveNoticeTask(), task);
    EXPECT_EQ(Notice()->Phase, CTWork_AutoSaveNotify::PHASE_FADE_IN);
    EXPECT_EQ(Notice()->Opacity, 0);

    // With the picture released for a device reset it draws nothing and keeps its time.
    CVTexture* texture = nullptr;
    GetSystemTrayTextures(nullptr, &texture);
    ASSERT_NE(texture, nullptr);
    for (int i = 0; i < 20; ++i) Run();  // into the hold
    ASSERT_EQ(texture->RequestTemporaryRelease(), S_OK);
    const uint32_t before = Notice()->Elapsed;
    Run();
    Run();
    ReadBack();
    EXPECT_TRUE(NearRgb(At(1180, 24), kSceneColor, 4)) << std::hex << At(1180, 24);
    EXPECT_EQ(Notice()->Elapsed, before + 32);
    ASSERT_EQ(texture->RestoreTemporaryRelease(), S_OK);

    // 3 s of hold and 1 s of fade-out: it stops by itself and the controller frees the slot.
    int frames = 0;
    for (; frames < 400 && !NoticeGone(this); ++frames) Run();
    EXPECT_TRUE(NoticeGone(this));
    EXPECT_GT(frames, (3000 + 1000 - 200) / 16);
    Run();
    ReadBack();
    EXPECT_TRUE(NearRgb(At(1180, 24), kSceneColor, 4));
}
