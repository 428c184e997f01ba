// The real keyboard path: keys sent with SendInput to a window of the test reach the
// input object through WM_KEYDOWN and the thread's keyboard state.
#include <gtest/gtest.h>

#include "Lib/app/InputPlus.h"

namespace {

CInputPlus* g_windowInput = nullptr;
UINT g_lastKeyMessage = 0;
WPARAM g_lastKey = 0;

LRESULT CALLBACK KeyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN || message == WM_KEYUP) {
        if (message == WM_KEYDOWN && g_windowInput) g_windowInput->OnKeyDown(static_cast<uint32_t>(wParam));
        g_lastKeyMessage = message;
        g_lastKey = wParam;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class KeyboardWindow : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = KeyWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VelmoraInputTestWindow";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, wc.lpszClassName, L"input", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240,
                                 nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        SetForegroundWindow(window);
        SetFocus(window);
        Pump();
        g_windowInput = &input;
        input.SetClientSize(320, 240);
        input.SetMousePosition(5000 | 5000 << 16);  // keys only: the cursor plays no part
        input.RepeatDelay = 400;
        input.RepeatInterval = 33;
        input.AddKey(GAMEKEY_DECIDE, 0, 'K');
        g_lastKeyMessage = 0;
    }
    void TearDown() override {
        g_windowInput = nullptr;
        if (window) DestroyWindow(window);
        Pump();
    }
    static void Pump() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    static void Send(WORD key, bool up) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = key;
        in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        SendInput(1, &in, sizeof(INPUT));
    }
    // Pumps messages until the window has seen the key message, with a generous deadline.
    static bool WaitForKeyMessage(UINT message, WPARAM key) {
        return WaitUntil([&] {
            Pump();
            return g_lastKeyMessage == message && g_lastKey == key;
        });
    }
    void Frame() {
        input.Update(true, false, 16, false, false);
        held = input.KeysHeld, triggered = input.KeysTriggered, released = input.KeysReleased;
        input.EndFrame();
    }
    HWND window = nullptr;
    CInputPlus input;
    GameKeyMask held = 0, triggered = 0, released = 0;
};

// Under Xvfb the thread's keyboard state does not keep a key sent this way down for
// long, so holding and auto-repeat are tested with the scripted keyboard; here the
// window messages and the system's keyboard state meet the real input object.
TEST_F(KeyboardWindow, KeysSentToTheWindowReachTheGameKeys) {
    ASSERT_EQ(GetForegroundWindow(), window);
    Send('K', false);
    ASSERT_TRUE(WaitForKeyMessage(WM_KEYDOWN, 'K'));
    Frame();
    EXPECT_EQ(held, GAMEKEY_DECIDE);
    EXPECT_EQ(triggered, GAMEKEY_DECIDE);
    Send('K', true);
    ASSERT_TRUE(WaitForKeyMessage(WM_KEYUP, 'K'));
    Frame();
    EXPECT_EQ(held, 0u);
    EXPECT_EQ(triggered, 0u);
    Frame();
    EXPECT_EQ(held, 0u);

    // Down and up again before the next frame: held and triggered for exactly one frame.
    Send('K', false);
    Send('K', true);
    ASSERT_TRUE(WaitForKeyMessage(WM_KEYUP, 'K'));
    Frame();
    EXPECT_EQ(held, GAMEKEY_DECIDE);
    EXPECT_EQ(triggered, GAMEKEY_DECIDE);
    Frame();
    EXPECT_EQ(held, 0u);
    EXPECT_EQ(triggered, 0u);
    EXPECT_EQ(released, GAMEKEY_DECIDE);

    // An inactive window reads no keyboard state; a press that arrived as a message still counts once.
    Send('K', false);
    ASSERT_TRUE(WaitForKeyMessage(WM_KEYDOWN, 'K'));
    Send('K', true);
    ASSERT_TRUE(WaitForKeyMessage(WM_KEYUP, 'K'));
    input.Update(false, false, 16, false, false);
    EXPECT_EQ(input.KeysHeld, GAMEKEY_DECIDE);  // the press itself was seen as a message
    input.EndFrame();
    input.Update(false, false, 16, false, false);
    EXPECT_EQ(input.KeysHeld, 0u);
}

}  // namespace
