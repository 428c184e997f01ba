// The key-edit box: a key press (or a pad button while it has the focus) becomes the key it
// shows; typing, repeats and combinations do not.
#include <gtest/gtest.h>

#include <string>

#include "Common/SystemOption/KeyEditBox.h"
#include "common/DeviceFixture.h"
#include "input/PadLibrary.h"
#include "settingsdialog/PumpMessages.h"

namespace {

// Runs a key-edit box on a real EDIT control, sends it window messages and compares the text it
// shows and the input it holds with what is expected. The fixture makes the parent and the edit,
// attaches the box, and on the way out detaches it before the windows go. Tests send through Key
// or straight to the edit, and the pad test scripts the pad library first.
std::wstring EditTextOf(HWND window) {
    wchar_t text[128] = {};
    GetWindowTextW(window, text, 128);
    return text;
}

class KeyEditBoxTest : public PadLibraryTest {
protected:
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        PadLibraryTest::SetUp();
        m_parent = CreateWindowExW(0, L"STATIC", L"parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 100, nullptr,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
        m_edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 200, 24, m_parent, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(m_edit, nullptr);
        ASSERT_TRUE(m_box.Attach(m_edit, 0, nullptr));
    }
    void TearDown() override {
        // Detaching comes first because destroying the parent also destroys the edit that the box
        // is attached to.
        m_box.Detach();
        if (m_parent) DestroyWindow(m_parent);
        PumpMessages();
        PadLibraryTest::TearDown();
    }
    void Key(UINT message, WPARAM key, bool repeat = false) {
        // Bit 30 of lParam says the key was already down, which is how an auto-repeat differs from
        // a first press; the 1 is the repeat count.
        SendMessageW(m_edit, message, key, repeat ? (1 << 30) | 1 : 1);
        PumpMessages();
    }
    HWND m_parent = nullptr;
    HWND m_edit = nullptr;
    CKeyEditBox m_box;
};

TEST_F(KeyEditBoxTest, KeyPressesBecomeTheKeyShown) {
    struct SStep {
        const char* Name;
        UINT Message;
        WPARAM Key;
        bool Repeat;
        const wchar_t* Shown;
    };
    // The steps share one box, so an ignored message must leave the text of the step before it:
    // the repeated B still shows A, and the system key Q still shows F10.
    const SStep steps[] = {
        {"a letter", WM_KEYDOWN, 'A', false, L"A"},
        {"typing is swallowed", WM_CHAR, 'x', false, L"A"},
        {"Shift alone", WM_KEYDOWN, VK_SHIFT, false, L"Shift"},
        {"no combination with the held Shift", WM_KEYDOWN, 'A', false, L"A"},
        {"a repeat is ignored", WM_KEYDOWN, 'B', true, L"A"},
        {"F10 as a system key", WM_SYSKEYDOWN, VK_F10, false, L"F10"},
        {"other system keys are swallowed", WM_SYSKEYDOWN, 'Q', false, L"F10"},
        {"a key without a name keeps the previous", WM_KEYDOWN, 0xE8, false, L"F10"},
        {"Enter reaches the box", WM_KEYDOWN, VK_RETURN, false, L"Enter"},
    };
    for (const SStep& s : steps) {
        SCOPED_TRACE(s.Name);
        Key(s.Message, s.Key, s.Repeat);
        EXPECT_EQ(EditTextOf(m_edit), s.Shown);
    }
    EXPECT_EQ(m_box.GetInput().Code, VK_RETURN);
    EXPECT_EQ(m_box.GetInput().Shift, 0);
    // With this answer the dialog manager hands Enter, Tab and the arrows to the box instead of
    // acting on them.
    EXPECT_EQ(SendMessageW(m_edit, WM_GETDLGCODE, 0, 0), DLGC_WANTALLKEYS);
}

TEST_F(KeyEditBoxTest, SetInputShowsANamedInputAndDetachGivesTheEditBack) {
    const KeyInput none = {-1, 0, 0, 0, 0};
    EXPECT_EQ(SendMessageW(m_edit, WM_KEYEDIT_SETINPUT, 0, reinterpret_cast<LPARAM>(&none)), 1);
    EXPECT_EQ(EditTextOf(m_edit), L"<未設定>");
    // A null input is refused with 0, where a real one gave 1.
    EXPECT_EQ(SendMessageW(m_edit, WM_KEYEDIT_SETINPUT, 0, 0), 0);
    m_box.SetDevice(CKeyEditBox::MODE_XINPUT, 0);
    EXPECT_EQ(EditTextOf(m_edit), L"");
    Key(WM_KEYDOWN, 'A');  // keyboard keys do not count for a controller
    EXPECT_EQ(EditTextOf(m_edit), L"");

    m_box.Detach();
    // After the detach the character reaches the edit's own procedure, which inserts it.
    SendMessageW(m_edit, WM_CHAR, 'z', 1);
    EXPECT_EQ(EditTextOf(m_edit), L"z");
}

TEST_F(KeyEditBoxTest, PadButtonIsTakenOnlyWhileTheBoxHasTheFocus) {
    Play("1000000 0x1000 0 0 0 0 0 0\n");
    m_box.SetDevice(CKeyEditBox::MODE_XINPUT, 0);
    // Without the focus the poll does nothing.
    for (int i = 0; i < 4; ++i) SendMessageW(m_edit, WM_TIMER, CKeyEditBox::kPollTimer, 0);
    EXPECT_EQ(EditTextOf(m_edit), L"");

    SetFocus(m_edit);
    ASSERT_EQ(GetFocus(), m_edit);
    WaitUntil([&] {  // the box's poll timer reads the pad
        PumpMessages();
        return !EditTextOf(m_edit).empty();
    });
    const KeyInput a = MakeKeyInput(KEY_DEVICE_XINPUT_FIRST, PadBitToXInputCode(0x1000));
    wchar_t name[64] = {};
    // The expected name comes from the same 0x1000 bit that the script plays.
    ASSERT_TRUE(FormatKeyInputName(name, 64, &a));
    EXPECT_EQ(EditTextOf(m_edit), name);
    EXPECT_EQ(m_box.GetInput().Code, a.Code);
}

}  // namespace
