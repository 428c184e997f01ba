// The modal dialog frame: its placement kept in the registry and put back (only on a present
// monitor, with the 64-pixel margin), and its OK, Cancel and Close run through the modal seam.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/SystemOption/Dlgframe.h"
#include "common/DeviceFixture.h"
#include "common/DialogDriver.h"
#include "common/TestSupport.h"
#include "settingsdialog/PumpMessages.h"
#include "settingsdialog/TestDialogs.h"

namespace {

RECT WindowRect(HWND window) {
    RECT rect = {};
    GetWindowRect(window, &rect);
    return rect;
}

// MONITOR_DEFAULTTONEAREST yields a work area even for a window that lies off every monitor.
// GetMonitorInfoW needs the size member filled in first, which the initialiser does.
RECT WorkAreaOf(HWND window) {
    MONITORINFO info = {sizeof(info)};
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
}

// Builds the 16 bytes expected under WindowPosition: left, top, right, bottom, each as a
// little-endian 32-bit value. 470 is 0x1D6 and becomes D6 01 00 00.
std::vector<uint8_t> RectBytes(int32_t l, int32_t t, int32_t r, int32_t b) {
    std::vector<uint8_t> bytes;
    for (int32_t v : {l, t, r, b}) {
        // The cast to unsigned comes before the shift so that negative coordinates keep their
        // two's complement bytes: -20000 is 0xFFFFB1E0 and gives E0 B1 FF FF.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    }
    return bytes;
}

// A frame that records what reached its operations.
class CTestFrame : public CDlgframe {
public:
    void OnInitDialog(HWND window) override { Calls.push_back("init"); Window = window; }
    void OnDestroy(HWND) override { Calls.push_back("destroy"); }
    // Ends the dialog itself, so OkResult is what DoModal hands back to the test.
    void OnOk(HWND window) override {
        Calls.push_back("ok");
        EndDialog(window, OkResult);
    }
    // Zero refuses the cancel and the dialog stays open. Both IDCANCEL and WM_CLOSE arrive here.
    int CanCancel(HWND) override {
        Calls.push_back("can-cancel");
        return AllowCancel;
    }
    // Gets the ids other than OK and Cancel. The id goes into the record, so a test can tell which
    // control spoke.
    int OnCommand(HWND, HWND, int id, int) override {
        Calls.push_back("command " + std::to_string(id));
        return 1;
    }
    // Tests compare the whole list, so an extra, missing or reordered call fails as well.
    std::vector<std::string> Calls;
    HWND Window = nullptr;
    // Differs from the 0 of a cancel and from IDABORT, so the result alone tells how a modal run
    // ended.
    INT_PTR OkResult = 5;
    int AllowCancel = 1;
};

// Gives each test a registry subtree of its own and at most one modeless dialog at a time. Tests
// create the frames on their stack, so these are gone before TearDown destroys the last window;
// that relies on a dying frame detaching itself from its window.
class DlgframeTest : public testing::Test {
protected:
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        // The process id keeps test programs that run side by side from sharing values.
        m_root = L"Software\\VelmoraTest\\" + std::to_wstring(GetCurrentProcessId());
        m_key = m_root + L"\\frame";
    }
    void TearDown() override {
        if (m_window) DestroyWindow(m_window);
        PumpMessages();
        // The root is still empty when SetUp skipped the test, and TearDown runs all the same. The
        // check keeps the delete confined to a subtree that belongs to the test.
        if (!m_root.empty()) RegDeleteTreeW(HKEY_CURRENT_USER, m_root.c_str());
    }
    // Replaces the dialog opened before, whose frame must be alive or already detached at that
    // moment, since its OnDestroy runs now. The fixture keeps the handle and destroys it in
    // TearDown.
    HWND Open(CDlgframe* frame) {
        if (m_window) DestroyWindow(m_window);
        // Modeless, so the test body goes on while the dialog is up. The frame travels as the
        // creation parameter to CDlgframeProc.
        m_window = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_TEST_FRAME), nullptr,
                                      CDlgframeProc, reinterpret_cast<LPARAM>(frame));
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // returning HWND does not allow.
        EXPECT_NE(m_window, nullptr);
        ShowWindow(m_window, SW_SHOWNORMAL);
        PumpMessages();
        return m_window;
    }
    // Creates the key if it is absent. Type and bytes are independent, which lets a test store a
    // value of the wrong type or length. A failed ASSERT leaves this helper only, not the calling
    // test.
    void WriteValue(const wchar_t* name, DWORD type, const std::vector<uint8_t>& bytes) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, m_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Returns the raw bytes, or an empty vector when the key or value is missing or longer than 64
    // bytes. Empty can't equal the 16 or 4 bytes the tests expect, so a failed read fails the
    // comparison.
    std::vector<uint8_t> ReadValue(const wchar_t* name, DWORD* type) {
        std::vector<uint8_t> bytes(64);
        DWORD size = static_cast<DWORD>(bytes.size());
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, m_key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
        const LONG error = RegQueryValueExW(key, name, nullptr, type, bytes.data(), &size);
        RegCloseKey(key);
        if (error != ERROR_SUCCESS) return {};
        // The query has set size to the number of bytes stored, so the unused rest of the buffer
        // is cut off.
        bytes.resize(size);
        return bytes;
    }

    std::wstring m_root;
    std::wstring m_key;
    // A test that destroys the window itself must set this to null, or Open and TearDown would
    // destroy a stale handle.
    HWND m_window = nullptr;
};

TEST_F(DlgframeTest, PlacementIsSavedAndRestoredWithTheRectangleFromBeforeMaximising) {
    CTestFrame frame;
    HWND window = Open(&frame);
    // Position and size become edges in the registry: 140 + 330 = 470 and 90 + 210 = 300.
    ASSERT_TRUE(SetWindowPos(window, nullptr, 140, 90, 330, 210, SWP_NOZORDER));
    PumpMessages();
    ASSERT_TRUE(frame.SavePlacement(window, m_key.c_str()));
    DWORD type = 0;
    EXPECT_EQ(ReadValue(L"WindowPosition", &type), RectBytes(140, 90, 470, 300));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    // The style value is 0 for a normal window and 1 for a maximised one.
    EXPECT_EQ(ReadValue(L"WindowStyle", &type), std::vector<uint8_t>({0, 0, 0, 0}));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));

    // Put back into a fresh dialog, which opens elsewhere with another size.
    CTestFrame second;
    window = Open(&second);
    // All four edges now differ from the stored ones (20, 20, 270, 170), so none can match by
    // chance.
    SetWindowPos(window, nullptr, 20, 20, 250, 150, SWP_NOZORDER);
    ASSERT_TRUE(second.RestorePlacement(window, m_key.c_str()));
    RECT rect = WindowRect(window);
    EXPECT_EQ(rect.left, 140);
    EXPECT_EQ(rect.top, 90);
    EXPECT_EQ(rect.right, 470);
    EXPECT_EQ(rect.bottom, 300);

    // Maximised: the stored rectangle is the one from before, and it comes back maximised.
    // (Without a window manager the X server's state undoes a maximised window at the next
    // message pump: the maximised state is checked before any.)
    ShowWindow(window, SW_MAXIMIZE);
    ASSERT_TRUE(IsZoomed(window));
    ASSERT_TRUE(second.SavePlacement(window, m_key.c_str()));
    PumpMessages();
    EXPECT_EQ(ReadValue(L"WindowStyle", &type), std::vector<uint8_t>({1, 0, 0, 0}));
    // Same bytes as before: the screen-filling rectangle of the maximised window must not replace
    // the normal one.
    EXPECT_EQ(ReadValue(L"WindowPosition", &type), RectBytes(140, 90, 470, 300));
    CTestFrame third;
    window = Open(&third);
    ASSERT_TRUE(third.RestorePlacement(window, m_key.c_str()));
    EXPECT_TRUE(IsZoomed(window));
    const RECT work = WorkAreaOf(window);
    // At least, not equal: a maximised window may reach past the work area by its borders.
    EXPECT_GE(WindowRect(window).right - WindowRect(window).left, work.right - work.left);  // really maximised
    WINDOWPLACEMENT placement = {sizeof(placement)};
    // Taken before the pump, for the same reason as the IsZoomed check.
    GetWindowPlacement(window, &placement);
    PumpMessages();
    // Only the size is compared, because rcNormalPosition is in workspace coordinates, which a
    // task bar at the top or left shifts against the screen coordinates stored.
    EXPECT_EQ(placement.rcNormalPosition.right - placement.rcNormalPosition.left, 330);
    EXPECT_EQ(placement.rcNormalPosition.bottom - placement.rcNormalPosition.top, 210);
}

// Stored rectangles that still touch the screen are pulled in so that 64 pixels show;
// rectangles off every monitor, and damaged values, leave the window where it was.
TEST_F(DlgframeTest, RestoreKeepsSixtyFourPixelsOnScreenAndRefusesOffScreenOrDamagedValues) {
    CTestFrame frame;
    HWND window = Open(&frame);
    const RECT work = WorkAreaOf(window);
    const int w = 300, h = 200;
    // Differs from the 100 used in the table, so a window left alone is told from one that was
    // moved.
    const int home = 50;  // where the window waits before each restore
    struct SCase {
        const char* Name;
        // Registry type to write; REG_SZ checks that a value of the wrong type is refused.
        DWORD Type;
        std::vector<uint8_t> Bytes;
        int X, Y;  // expected top-left corner
    };
    // Worked with a work area from 0 to 1920: stored left -290 shows 10 pixels and is moved to
    // -236, so that 64 show; stored left 1910 is moved to 1856. The top edge is stricter: a window
    // starting 20 pixels above it comes down to the edge itself, which keeps the title bar
    // reachable. Refused values expect home in both coordinates.
    const SCase cases[] = {
        {"10 px left of the left edge shows", REG_BINARY,
         RectBytes(work.left - w + 10, 100, work.left + 10, 100 + h), static_cast<int>(work.left - w + 64), 100},
        {"10 px right edge shows", REG_BINARY, RectBytes(work.right - 10, 100, work.right - 10 + w, 100 + h),
         static_cast<int>(work.right - 64), 100},
        {"top 10 px above the bottom", REG_BINARY, RectBytes(100, work.bottom - 10, 100 + w, work.bottom - 10 + h), 100,
         static_cast<int>(work.bottom - 64)},
        {"title bar above the top", REG_BINARY, RectBytes(100, work.top - 20, 100 + w, work.top - 20 + h), 100,
         static_cast<int>(work.top)},
        {"far off to the left, on no monitor", REG_BINARY, RectBytes(-20000, 100, -20000 + w, 100 + h), home, home},
        {"far below, on no monitor", REG_BINARY, RectBytes(100, 20000, 100 + w, 20000 + h), home, home},
        {"inverted", REG_BINARY, RectBytes(400, 300, 100, 100), home, home},
        {"absurdly large", REG_BINARY, RectBytes(0, 0, 0x7FFFFFF0, 0x7FFFFFF0), home, home},
        {"15 bytes", REG_BINARY, std::vector<uint8_t>(15, 0x10), home, home},
        {"20 bytes", REG_BINARY, RectBytes(100, 100, 400, 300), home, home},
        {"text value", REG_SZ, {'1', 0, '2', 0, 0, 0}, home, home},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Clears what the case before has written, so each case sees its own values alone.
        RegDeleteTreeW(HKEY_CURRENT_USER, m_key.c_str());
        std::vector<uint8_t> bytes = c.Bytes;
        // The first 16 bytes are a valid rectangle, so it is the length of 20 that must get the
        // value refused.
        if (std::string(c.Name) == "20 bytes") bytes.insert(bytes.end(), 4, 0);
        WriteValue(L"WindowPosition", c.Type, bytes);
        WriteValue(L"WindowStyle", REG_DWORD, {0, 0, 0, 0});
        SetWindowPos(window, nullptr, home, home, w, h, SWP_NOZORDER);
        // True is expected for refused values too: the result does not tell whether a stored
        // rectangle was used.
        EXPECT_TRUE(frame.RestorePlacement(window, m_key.c_str()));
        const RECT rect = WindowRect(window);
        EXPECT_EQ(rect.left, c.X);
        EXPECT_EQ(rect.top, c.Y);
        EXPECT_EQ(rect.right - rect.left, w);
        EXPECT_EQ(rect.bottom - rect.top, h);
        EXPECT_FALSE(IsZoomed(window));
    }

    // No key: the window keeps its size and is only pulled back into the work area.
    RegDeleteTreeW(HKEY_CURRENT_USER, m_key.c_str());
    // Five pixels show, fewer than the margin, so the window's own rectangle has to be moved left
    // by 59.
    SetWindowPos(window, nullptr, work.right - 5, home, w, h, SWP_NOZORDER);
    EXPECT_TRUE(frame.RestorePlacement(window, m_key.c_str()));
    RECT rect = WindowRect(window);
    EXPECT_EQ(rect.left, work.right - 64);
    EXPECT_EQ(rect.right - rect.left, w);
}

// A frame that dies before its window leaves the window without a frame: the messages that
// follow, up to the window's destruction, reach nothing.
TEST_F(DlgframeTest, AFrameThatDiesBeforeItsWindowIsForgottenByTheWindow) {
    // On the heap, so that the test can end the frame's life while the window still exists.
    auto frame = std::make_unique<CTestFrame>();
    HWND window = Open(frame.get());
    // The window finds its frame through this slot; the frame's destruction must zero it.
    ASSERT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(frame.get()));
    frame.reset();
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), 0);
    // With the old pointer still in the slot, this command and the messages of the move and
    // destruction would call into freed memory.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_TEST_FRAME_OTHER, BN_CLICKED), 0);
    SetWindowPos(window, nullptr, 50, 60, 300, 200, SWP_NOZORDER);
    DestroyWindow(window);
    m_window = nullptr;

    // A frame outlived by nothing: its window's destruction lets go of it.
    CTestFrame second;
    window = Open(&second);
    DestroyWindow(window);
    m_window = nullptr;
    EXPECT_EQ(second.Calls, (std::vector<std::string>{"init", "destroy"}));
}

// ---- modal runs through the seam ----

struct SModalRun {
    // Script that works the dialog when it is really shown.
    SDialogScript Run;
    int DialogId = 0;
    LPARAM Param = 0;
    INT_PTR Reply = -1;  // answer of the hook when it does not show the dialog
    bool Show = false;
} g_modal;

// The modal hook of these tests. It notes what was asked for, then either answers with Reply and
// opens no window, or runs the real dialog under the script and returns that dialog's result.
// Requests of another kind get Reply even when Show is set.
INT_PTR AnswerFrame(const SModalRequest& request) {
    g_modal.DialogId = request.DialogId;
    g_modal.Param = request.Param;
    if (request.Kind != EModalKind::Dialog || !g_modal.Show) return g_modal.Reply;
    return RunScriptedDialog(&g_modal.Run, [&] {
        return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(request.DialogId), request.Owner,
                               CDlgframeProc, request.Param);
    });
}

// Adds the hook to the placement fixture. g_modal is global, so it is reset before and after each
// test; otherwise a Show or script left over would steer the next one.
class DlgframeModalTest : public DlgframeTest {
protected:
    void SetUp() override {
        DlgframeTest::SetUp();
        // The skip in the base SetUp returns from that function only, so it has to be asked for
        // here before the hook is set.
        if (IsSkipped()) return;
        g_modal = SModalRun{};
        m_previous = SetModalHook(AnswerFrame);
    }
    void TearDown() override {
        SetModalHook(m_previous);
        g_modal = SModalRun{};
        DlgframeTest::TearDown();
    }
    ModalHookFn m_previous = nullptr;
};

TEST_F(DlgframeModalTest, TheSeamAnswersInPlaceOfThePlayer) {
    CTestFrame frame;
    g_modal.Reply = 7;
    EXPECT_EQ(frame.DoModal(GetModuleHandleW(nullptr), IDD_TEST_FRAME, nullptr), 7);
    EXPECT_EQ(g_modal.DialogId, IDD_TEST_FRAME);
    EXPECT_EQ(g_modal.Param, reinterpret_cast<LPARAM>(&frame));
    // No window was made, so not even OnInitDialog ran.
    EXPECT_TRUE(frame.Calls.empty());
}

TEST_F(DlgframeModalTest, OkCancelAndCloseEndTheDialogAsTheOperationsSay) {
    struct SCase {
        const char* Name;
        int AllowCancel;
        std::function<void(HWND)> Script;
        INT_PTR Result;
        std::vector<std::string> Calls;
    };
    // Makes a script that presses one button. SendMessageW returns after the dialog has dealt with
    // the command, so scripts can chain several presses in a fixed order.
    auto command = [](int id) { return [id](HWND d) { SendMessageW(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }; };
    const SCase cases[] = {
        {"OK", 1, command(IDOK), 5, {"init", "ok", "destroy"}},
        {"Cancel", 1, command(IDCANCEL), 0, {"init", "can-cancel", "destroy"}},
        {"Close", 1, [](HWND d) { SendMessageW(d, WM_CLOSE, 0, 0); }, 0, {"init", "can-cancel", "destroy"}},
        // Refused: the dialog stays until the script gives up on it.
        {"Cancel refused", 0,
         [command](HWND d) {
             // Cancel and Close each ask CanCancel and are refused. The third command shows that
             // the dialog still works, and reaches OnCommand as id 2003.
             command(IDCANCEL)(d);
             SendMessageW(d, WM_CLOSE, 0, 0);
             command(IDC_TEST_FRAME_OTHER)(d);
         },
         IDABORT, {"init", "can-cancel", "can-cancel", "command 2003", "destroy"}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new frame per case, so its list of calls starts empty.
        CTestFrame frame;
        frame.AllowCancel = c.AllowCancel;
        g_modal.Show = true;
        g_modal.Run.Script = c.Script;
        EXPECT_EQ(frame.DoModal(GetModuleHandleW(nullptr), IDD_TEST_FRAME, nullptr), c.Result);
        EXPECT_EQ(frame.Calls, c.Calls);
    }
}

}  // namespace
