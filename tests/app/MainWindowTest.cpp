// The main window's handlers, driven through its window procedure on a window of the test:
// size, focus, close, display change, the screen-mode switch, notifications and moves.
#include "app/TaskTestSupport.h"

#include <cstring>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/MainWindow.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/Utilitys/CommonControlFook.h"
#include "Common/Utilitys/WinUtil.h"
#include "Lib/app/InputPlus.h"
#include "Common/main.h"
#include "common/TestSupport.h"

namespace {

bool g_destroyed = false;
int g_closeRequests = 0;

// The main window procedure for everything but WM_DESTROY, whose shutdown sequence is not
// part of these tests.
LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        g_destroyed = true;
        return 0;
    }
    return MainWindowProc(window, message, wParam, lParam);
}

HRESULT RecordCloseRequest(CTaskInfo**, int32_t*) {
    ++g_closeRequests;
    return S_OK;
}

// Takes the message out of the queue when one was posted to the window.
bool TakePosted(HWND window, UINT message) {
    MSG msg;
    return PeekMessageW(&msg, window, message, message, PM_REMOVE) != FALSE;
}

class MainWindowTest : public TaskControllerTest {
protected:
    void SetUp() override {
        TaskControllerTest::SetUp();
        m_settings = g_systemInf;
        m_ready = g_readyFlags;
        g_destroyed = false;
        g_closeRequests = 0;
        WNDCLASSW wc{};
        wc.lpfnWndProc = TestWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VelmoraMainWindowTest";
        RegisterClassW(&wc);
        g_readyFlags = 0;
        m_window = CreateWindowW(wc.lpszClassName, L"Velmora", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr, nullptr,
                                 wc.hInstance, nullptr);
        ASSERT_NE(m_window, nullptr);
        CModalAnswer::Asked().clear();
    }
    void TearDown() override {
        if (IsWindow(m_window)) DestroyWindow(m_window);
        TakePosted(m_window, WM_APP_DESTROY_WINDOW);
        CheckDesktopSize(32, 1920, 1080);  // not full-screen-only again
        g_systemInf = m_settings;
        g_readyFlags = m_ready;
        g_activeFlag = false;
        g_focusGained = false;
        TaskControllerTest::TearDown();
    }
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return SendMessageW(m_window, message, wParam, lParam);
    }

    HWND m_window = nullptr;
    CSystemInf m_settings;
    uint32_t m_ready = 0;
};

}  // namespace

TEST_F(MainWindowTest, CreationMarksTheWindowReady) { EXPECT_EQ(g_readyFlags, READY_WINDOW); }

TEST_F(MainWindowTest, SizeTracksMinimisingAndRestoring) {
    CModalAnswer reply(IDOK);
    Send(WM_SIZE, SIZE_MINIMIZED);
    EXPECT_EQ(g_readyFlags & READY_WINDOW, 0u);

    g_readyFlags |= READY_DESKTOP;
    EXPECT_EQ(Send(WM_SIZE, SIZE_RESTORED), 0);
    EXPECT_NE(g_readyFlags & READY_WINDOW, 0u);
    EXPECT_TRUE(CModalAnswer::Asked().empty());

    // A desktop that lost its colours: the player is told and the window goes back down.
    g_readyFlags &= ~(READY_DESKTOP | READY_WINDOW);
    EXPECT_EQ(Send(WM_SIZE, SIZE_RESTORED), 0);
    ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
    EXPECT_EQ(CModalAnswer::Asked()[0].Text, L"１６ビットカラー以上にしてから実行して下さい。");
    EXPECT_EQ(CModalAnswer::Asked()[0].Caption, L"情報");
    EXPECT_TRUE(IsIconic(m_window));
    EXPECT_NE(g_readyFlags & READY_WINDOW, 0u);

    // Full screen only: restoring is simply noted.
    g_systemInf.SetWindowMode(false);
    ASSERT_TRUE(CheckDesktopSize(32, 1279, 720));
    ASSERT_TRUE(IsFullScreenOnly());
    CModalAnswer::Asked().clear();
    g_readyFlags &= ~(READY_DESKTOP | READY_WINDOW);
    Send(WM_SIZE, SIZE_RESTORED);
    EXPECT_NE(g_readyFlags & READY_WINDOW, 0u);
    EXPECT_TRUE(CModalAnswer::Asked().empty());
}

TEST_F(MainWindowTest, FocusSetsTheActiveFlagAndTellsTasksWhenPausing) {
    g_systemInf.SetPauseWhenInactive(false);
    Send(WM_SETFOCUS);
    EXPECT_TRUE(g_activeFlag);
    EXPECT_TRUE(g_focusGained);
    Send(WM_KILLFOCUS);
    EXPECT_FALSE(g_activeFlag);
    EXPECT_TRUE(TaskEvents().empty());  // the pause setting is off

    g_systemInf.SetPauseWhenInactive(true);
    Send(WM_SETFOCUS);
    Send(WM_KILLFOCUS);
    ASSERT_EQ(TaskEvents().size(), 2u);
    EXPECT_NE(TaskEvents()[0].find(L":9:1"), std::wstring::npos) << TaskEvents()[0];
    EXPECT_NE(TaskEvents()[1].find(L":9:0"), std::wstring::npos) << TaskEvents()[1];
}

TEST_F(MainWindowTest, CloseAsksForConfirmationWhenEnabledElseDestroys) {
    m_tasks->SetCloseHandler(RecordCloseRequest);
    g_systemInf.SetConfirmationEnabled(9, true);
    EXPECT_EQ(Send(WM_CLOSE), 0);
    EXPECT_FALSE(g_destroyed);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(g_closeRequests, 1);

    g_systemInf.SetConfirmationEnabled(9, false);
    Send(WM_CLOSE);
    EXPECT_TRUE(g_destroyed);
    EXPECT_EQ(g_closeRequests, 1);
}

TEST_F(MainWindowTest, CursorHidesAfterTheIdleTimeOnlyWhenAutoHideIsOnAndNotHeld) {
    const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    SetClassLongPtrW(m_window, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(arrow));
    Send(WM_SETFOCUS);
    RECT client{};
    GetClientRect(m_window, &client);
    POINT centre{client.right / 2, client.bottom / 2};
    ClientToScreen(m_window, &centre);
    ASSERT_EQ(Send(WM_NCHITTEST, 0, MAKELPARAM(centre.x, centre.y)), HTCLIENT);
    const uint32_t idle = g_InputPlus.MouseIdleTime;
    const struct {
        bool AutoHide;
        uint32_t Delay, Idle;
        bool Hold, Hidden;
    } cases[] = {
        {false, 1000, 0xFFFFFFFF, false, false},  // off: the delay reads -1, never reached
        {true, 1000, 999, false, false},
        {true, 1000, 1000, false, true},
        {true, 1000, 60000, true, false},
    };
    for (const auto& c : cases) {
        g_systemInf.SetCursorAutoHide(c.AutoHide);
        g_systemInf.SetCursorHideDelay(c.Delay);
        g_InputPlus.MouseIdleTime = c.Idle;
        if (c.Hold) ChangeCursorHideHold(true);
        SetCursor(arrow);
        EXPECT_EQ(Send(WM_SETCURSOR, reinterpret_cast<WPARAM>(m_window), HTCLIENT), 1) << c.Idle;
        EXPECT_EQ(GetCursor() == nullptr, c.Hidden) << c.AutoHide << " " << c.Idle;
        if (c.Hold) ChangeCursorHideHold(false);
    }
    g_InputPlus.MouseIdleTime = idle;
    SetCursor(arrow);
}

TEST_F(MainWindowTest, DisplayChangeInWindowModeFollowsTheColourDepth) {
    g_systemInf.SetWindowMode(true);
    g_readyFlags |= READY_DESKTOP;
    EXPECT_EQ(Send(WM_DISPLAYCHANGE, 8), 0);
    EXPECT_EQ(g_readyFlags & READY_DESKTOP, 0u);
    EXPECT_TRUE(IsIconic(m_window));
    for (WPARAM depth : {16, 24, 32}) {
        g_readyFlags &= ~READY_DESKTOP;
        Send(WM_DISPLAYCHANGE, depth);
        EXPECT_NE(g_readyFlags & READY_DESKTOP, 0u) << depth;
    }
    // Full screen: the desktop's depth is not the game's business.
    g_systemInf.SetWindowMode(false);
    Send(WM_DISPLAYCHANGE, 8);
    EXPECT_NE(g_readyFlags & READY_DESKTOP, 0u);
}

TEST_F(MainWindowTest, AltEnterSwitchesUnlessRefusedAndAFailedSwitchIsFatal) {
    g_systemInf.SetWindowMode(true);
    g_readyFlags |= READY_NO_SWITCH | READY_DESKTOP;
    // Full screen only: nothing happens.
    CModalAnswer yes(IDYES);
    ASSERT_TRUE(CheckDesktopSize(8, 1920, 1080));
    g_systemInf.SetWindowMode(true);
    EXPECT_EQ(Send(WM_COMMAND, ID_SWITCH_SCREEN_MODE), 0);
    EXPECT_TRUE(g_systemInf.IsWindowMode());
    EXPECT_NE(g_readyFlags & READY_NO_SWITCH, 0u);

    // A minimised window does not switch.
    ASSERT_TRUE(CheckDesktopSize(32, 1920, 1080));
    ShowWindow(m_window, SW_MINIMIZE);
    Send(WM_COMMAND, ID_SWITCH_SCREEN_MODE);
    EXPECT_TRUE(g_systemInf.IsWindowMode());
    EXPECT_FALSE(IsExitErrorRecorded());

    // Without a device the switch fails: the first fatal error is recorded, the switch bit
    // stays clear and the window is asked to go.
    ShowWindow(m_window, SW_RESTORE);
    Send(WM_COMMAND, ID_SWITCH_SCREEN_MODE);
    EXPECT_FALSE(g_systemInf.IsWindowMode());
    EXPECT_EQ(g_readyFlags & READY_NO_SWITCH, 0u);
    SFatalError error = GetRecordedExitError();
    EXPECT_EQ(error.Kind, 1u);
    EXPECT_EQ(error.Type, 3u);
    EXPECT_EQ(error.Code, static_cast<uint32_t>(E_VM_MISSING));
    EXPECT_TRUE(TakePosted(m_window, WM_APP_DESTROY_WINDOW));
    g_Graphics.ChangeScreenMode(0, false);  // the device object's mode back to windowed
}

namespace {
BOOL WINAPI AllKeysUp(BYTE state[256]) {
    memset(state, 0, 256);
    return TRUE;
}
}  // namespace

// F1 and Alt+R are accelerators: a tap of either, down and up before the next frame, still
// reaches the input as a press of its key, while the window has the focus.
TEST_F(MainWindowTest, AcceleratorKeysTappedWithinAFrameCountAsPresses) {
    ACCEL table[] = {{FVIRTKEY, VK_F1, ID_HELP}, {FVIRTKEY | FALT, 'R', ID_ALT_R}};
    HACCEL accelerators = CreateAcceleratorTableW(table, 2);
    ASSERT_NE(accelerators, nullptr);
    SInputSources sources{AllKeysUp, nullptr, nullptr};  // the key is up again when the frame reads it
    g_InputPlus.SetSources(sources);
    auto tap = [&](WORD key, bool alt) {
        const UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN, up = alt ? WM_SYSKEYUP : WM_KEYUP;
        const LPARAM altBit = alt ? (1 << 29) : 0;
        BYTE keys[256] = {};
        keys[VK_MENU] = alt ? 0x80 : 0;  // the accelerator reads Alt from the thread's key state
        SetKeyboardState(keys);
        PostMessageW(m_window, down, key, 1 | altBit);
        PostMessageW(m_window, up, key, 1 | altBit | (3u << 30));
        MSG msg;
        while (PeekMessageW(&msg, m_window, 0, 0, PM_REMOVE)) HandleLoopMessage(&msg, m_window, accelerators);
        keys[VK_MENU] = 0;
        SetKeyboardState(keys);
        g_InputPlus.Update(true, false, 16, false, false);
    };
    struct SCase {
        bool Focused;
        WORD Key;
        bool Alt;
        uint8_t Expected;
    } cases[] = {{true, VK_F1, false, 0x80}, {true, 'R', true, 0x80}, {false, VK_F1, false, 0}, {false, 'R', true, 0}};
    for (const SCase& c : cases) {
        Send(c.Focused ? WM_SETFOCUS : WM_KILLFOCUS);
        tap(c.Key, c.Alt);
        EXPECT_EQ(g_InputPlus.KeyTriggered[c.Key], c.Expected) << c.Key << " focused " << c.Focused;
        g_InputPlus.Update(true, false, 16, false, false);  // the next frame: released
    }
    g_InputPlus.SetSources(DefaultInputSources());
    DestroyAcceleratorTable(accelerators);
}

TEST_F(MainWindowTest, NotificationsReachTheControlHooksAndMovesAreRecorded) {
    struct CAnsweringHook : CCommonControlFook {
        bool OnNotify(const NMHDR*, LRESULT* result) override {
            *result = 42;
            return true;
        }
    } hook;
    HWND control = CreateWindowW(L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, m_window, nullptr, nullptr, nullptr);
    ASSERT_NE(control, nullptr);
    hook.SetWindow(control);
    ASSERT_EQ(g_CommonControlFookControl.Add(&hook), S_OK);
    NMHDR header{control, 7, NM_CLICK};
    EXPECT_EQ(Send(WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&header)), 42);
    NMHDR other{m_window, 8, NM_CLICK};  // from a window no hook claims: the default answer
    EXPECT_EQ(Send(WM_NOTIFY, 8, reinterpret_cast<LPARAM>(&other)), 0);
    g_CommonControlFookControl.Remove(&hook);

    SetWindowPos(m_window, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Send(WM_MOVE);
    RECT expected{};
    GetClientRect(m_window, &expected);
    MapWindowPoints(m_window, nullptr, reinterpret_cast<POINT*>(&expected), 2);
    RECT recorded = GetMainWindowClientRect();
    EXPECT_TRUE(EqualRect(&recorded, &expected));
    EXPECT_GT(recorded.right, recorded.left);
    DestroyWindow(control);
}
