// Window and shell utilities. Tests that need windows skip when there is no window system.
#include <gtest/gtest.h>

#include <string>

#include <commctrl.h>

#include "Common/Utilitys/WinUtil.h"
#include "common/TestSupport.h"

namespace {

// A top-level test window of its own class; null without a window system.
HWND MakeWindow(const wchar_t* className, const wchar_t* title, int width, int height) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    // The result is ignored on purpose: when a test makes a second window of the same class,
    // registration fails but the class exists and the window can still be created.
    RegisterClassW(&wc);
    return CreateWindowExW(0, className, title, WS_OVERLAPPEDWINDOW, 100, 100, width, height, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

TEST(WinUtilTest, FileVersionPacking) {
    struct SCase {
        const wchar_t* Text;
        uint32_t Packed;
    } cases[] = {
        {L"1.2.3.4", 0x01020304u}, {L"1, 2, 3, 4", 0x01020304u}, {L"255.255.255.255", 0xFFFFFFFFu},
        {L"1.2.300.4", 0xFFFFFFFFu}, {L"1.2.3", 0xFFFFFFFFu}, {L"1.2.3.4.5", 0xFFFFFFFFu}, {L"", 0xFFFFFFFFu},
    };
    for (const SCase& c : cases) EXPECT_EQ(c.Packed, PackFileVersionText(c.Text)) << c.Text;
    EXPECT_EQ(0x01000000u, GetFileVersionPacked((ProgramFolder() + L"dsmv.dll").c_str()));
    EXPECT_EQ(0xFFFFFFFFu, GetFileVersionPacked(nullptr));
    CTempFolder folder;
    // The file exists but carries no version information, which gives the same failure value as a
    // null path.
    WriteWholeFile(folder.File(L"plain.txt"), {1, 2, 3});
    EXPECT_EQ(0xFFFFFFFFu, GetFileVersionPacked(folder.File(L"plain.txt").c_str()));
}

TEST(WinUtilTest, OpeningAMissingFolderFails) {
    CTempFolder folder;
    EXPECT_FALSE(OpenFolderInShell(folder.File(L"missing\\deeper").c_str()));
}

TEST(WinUtilTest, MonitorListOutsideItsRangeIsRefused) {
    CMonitorList monitors;
    // The system call behind this structure needs its size filled in beforehand.
    MONITORINFO info{sizeof(info)};
    EXPECT_EQ(E_INVALIDARG, monitors.GetMonitorInfo(0, &info));  // empty before Enumerate
    ASSERT_EQ(S_OK, monitors.Enumerate());
    uint32_t count = monitors.GetCount();
    // The count is the first index out of range. Both accessors must refuse it, one with an error
    // code and the other with null.
    EXPECT_EQ(E_INVALIDARG, monitors.GetMonitorInfo(count, &info));
    EXPECT_EQ(nullptr, monitors.GetMonitor(count));
    // Without a display the list may be empty, so the first monitor is examined only if there is
    // one.
    if (count > 0) {
        EXPECT_EQ(S_OK, monitors.GetMonitorInfo(0, &info));
        EXPECT_GT(info.rcMonitor.right, info.rcMonitor.left);
    }
    monitors.Clear();
    EXPECT_EQ(0u, monitors.GetCount());
}

TEST(WinUtilTest, SecondInstanceRestoresTheFirst) {
    wchar_t name[64];
    // The process id makes the name unique, so test programs running side by side do not take each
    // other for the first instance.
    swprintf(name, 64, L"VelmoraTestInstance%lu", GetCurrentProcessId());
    HWND first = MakeWindow(name, nullptr, 300, 200);
    if (!first) GTEST_SKIP() << "no window system";
    // The first call claims the name and succeeds although the window already exists. The second
    // finds the claim taken, restores the minimised window and answers false.
    EXPECT_TRUE(CheckSingleInstance(name, name, nullptr));
    ShowWindow(first, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(first));
    EXPECT_FALSE(CheckSingleInstance(name, name, nullptr));
    EXPECT_FALSE(IsIconic(first));
    DestroyWindow(first);
}

TEST(WinUtilTest, Centring) {
    HWND reference = MakeWindow(L"VelmoraTestCentre", nullptr, 400, 300);
    if (!reference) GTEST_SKIP() << "no window system";
    HWND window = MakeWindow(L"VelmoraTestCentre", nullptr, 200, 100);
    // The position is set explicitly because the expected coordinates are computed from it.
    SetWindowPos(reference, nullptr, 100, 100, 400, 300, SWP_NOZORDER);
    CenterWindowOver(reference, window);
    RECT rect{};
    GetWindowRect(window, &rect);
    // Half of the size difference is added to the reference position: 100 + 100 = 200, both across
    // and down.
    EXPECT_EQ(100 + (400 - 200) / 2, rect.left);
    EXPECT_EQ(100 + (300 - 100) / 2, rect.top);
    CenterWindowOver(nullptr, window);  // nothing happens
    GetWindowRect(window, &rect);
    EXPECT_EQ(200, rect.left);

    // Centred on an area far to the top left, then kept inside the virtual screen.
    RECT away{-5000, -5000, -4800, -4900};
    // The area is as large as the window, 200 by 100, so plain centring would put it at -5000. It
    // must stop at the top left corner of the virtual screen.
    CenterWindowInRect(window, away, false);
    GetWindowRect(window, &rect);
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), rect.left);
    EXPECT_EQ(GetSystemMetrics(SM_YVIRTUALSCREEN), rect.top);
    RECT beyond{10000, 10000, 10200, 10100};
    // With true the limit is the work area, which leaves out the taskbar. The window is pushed
    // back until its right and bottom edges touch that limit.
    CenterWindowInRect(window, beyond, true);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(window, &rect);
    EXPECT_EQ(work.right, rect.right);
    EXPECT_EQ(work.bottom, rect.bottom);
    EXPECT_EQ(200, rect.right - rect.left);  // size unchanged

    RECT client{};
    GetClientRectOnScreen(window, &client);
    // The client origin converted by the system serves as an independent reference for the
    // rectangle's corner.
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    EXPECT_EQ(origin.x, client.left);
    EXPECT_EQ(origin.y, client.top);
    DestroyWindow(window);
    DestroyWindow(reference);
}

TEST(WinUtilTest, ToolTips) {
    HWND owner = MakeWindow(L"VelmoraTestTips", nullptr, 300, 200);
    if (!owner) GTEST_SKIP() << "no window system";
    HWND button = CreateWindowExW(0, L"BUTTON", L"b", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, owner, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    HWND tip = CreateToolTipWindow(GetModuleHandleW(nullptr), owner);
    ASSERT_NE(nullptr, tip);
    // A tip stays for 30 seconds and appears after 200 ms.
    EXPECT_EQ(30000, SendMessageW(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0));
    EXPECT_EQ(200, SendMessageW(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0));
    // Setting a maximum width also lets a tooltip break its text into several lines.
    EXPECT_EQ(1280, SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0));
    EXPECT_TRUE(AddToolTipForControl(tip, button, L"押すと進みます"));
    EXPECT_TRUE(AddToolTipForRect(tip, owner, RECT{60, 0, 100, 20}, L"area"));
    // One tool for the control and one for the rectangle. The refused calls come after this count.
    EXPECT_EQ(2, SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0));
    EXPECT_FALSE(AddToolTipForControl(tip, nullptr, L"x"));
    EXPECT_FALSE(AddToolTipForControl(tip, button, nullptr));
    DestroyWindow(owner);
}

// Counts the messages it sees and swallows WM_SETTEXT texts that start with "!".
class CFilter : public CSubClassDialogItem {
public:
    int Seen = 0;
    bool SawDestroy = false;
    // Returning true ends the handling here, with *result as the reply to the sender; false passes
    // the message on to the control.
    bool OnMessage(HWND, UINT message, WPARAM, LPARAM lParam, LRESULT* result) override {
        ++Seen;
        if (message == WM_DESTROY) SawDestroy = true;
        // lParam is a text pointer only for this message, so the message must be tested before the
        // pointer is read.
        if (message == WM_SETTEXT && reinterpret_cast<const wchar_t*>(lParam)[0] == L'!') {
            *result = TRUE;
            return true;
        }
        return false;
    }
};

TEST(WinUtilTest, SubclassedControlIsDetachedWhenDestroyed) {
    HWND owner = MakeWindow(L"VelmoraTestSubclass", nullptr, 300, 200);
    if (!owner) GTEST_SKIP() << "no window system";
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, owner, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    // Set before attaching, to show that the filter does not keep its own pointer in the user
    // data, which belongs to the control's owner.
    SetWindowLongPtrW(edit, GWLP_USERDATA, 0x1234);
    CFilter* filter = new CFilter;
    filter->Attach(edit);
    EXPECT_EQ(edit, filter->GetAttachedWindow());
    // The filter swallows this text, so only the next one reaches the control.
    SetWindowTextW(edit, L"!kept out");
    SetWindowTextW(edit, L"passed");
    wchar_t text[32] = {};
    GetWindowTextW(edit, text, 32);
    EXPECT_STREQ(L"passed", text);
    // Two texts set and one read make at least three messages, since reading a window's text
    // within the same process also sends one.
    EXPECT_GT(filter->Seen, 2);
    EXPECT_EQ(0x1234, GetWindowLongPtrW(edit, GWLP_USERDATA));  // the control's owner keeps its user data
    filter->Enable(false);
    EXPECT_FALSE(IsWindowEnabled(edit));
    // Destroying the owner destroys its child too. The filter sees that message and then lets go
    // of the window, so it may outlive the control.
    DestroyWindow(owner);
    EXPECT_TRUE(filter->SawDestroy);
    EXPECT_EQ(nullptr, filter->GetAttachedWindow());
    delete filter;  // touches no window
}

// A control whose procedure, on WM_APP, sends itself WM_APP + 1.
LRESULT CALLBACK EchoingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Sending to a window of the same thread calls its procedure directly, so the inner message is
    // handled while this one is still running. Its reply of 10 plus 1 gives 11.
    if (message == WM_APP) return SendMessageW(window, WM_APP + 1, 0, 0) + 1;
    if (message == WM_APP + 1) return 10;
    return DefWindowProcW(window, message, wParam, lParam);
}

// Counts the nested message and notes the user data visible at that moment, while the control's
// procedure is still at work on the outer one.
class CCounter : public CSubClassDialogItem {
public:
    int Echoes = 0;
    LONG_PTR UserData = 0;
    bool OnMessage(HWND window, UINT message, WPARAM, LPARAM, LRESULT*) override {
        if (message == WM_APP + 1) {
            ++Echoes;
            UserData = GetWindowLongPtrW(window, GWLP_USERDATA);
        }
        return false;
    }
};

TEST(WinUtilTest, TheFilterSeesWhatTheControlSendsItselfWhileItRuns) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = EchoingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelmoraTestEcho";
    RegisterClassW(&wc);
    HWND control = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    if (!control) GTEST_SKIP() << "no window system";
    SetWindowLongPtrW(control, GWLP_USERDATA, 0x77);
    CCounter counter;
    counter.Attach(control);
    // A filter that stepped aside while the control's procedure ran would return the same 11 but
    // miss the inner message; the echo count tells the two apart.
    EXPECT_EQ(11, SendMessageW(control, WM_APP, 0, 0));
    EXPECT_EQ(1, counter.Echoes);
    // The control's own user data must be in place even in the middle of a call.
    EXPECT_EQ(0x77, counter.UserData);
    DestroyWindow(control);
    EXPECT_EQ(nullptr, counter.GetAttachedWindow());
}

TEST(WinUtilTest, TwoFiltersOnOneControlEndInEitherOrder) {
    HWND owner = MakeWindow(L"VelmoraTestSubclass3", nullptr, 300, 200);
    if (!owner) GTEST_SKIP() << "no window system";
    // A new control is made for each round, so the second order also starts without filters.
    for (bool olderFirst : {true, false}) {
        SCOPED_TRACE(olderFirst ? "older first" : "newer first");
        HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, owner, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
        // Read before attaching, as the value that must be back once both filters are gone.
        const LONG_PTR original = GetWindowLongPtrW(edit, GWLP_WNDPROC);
        auto* older = new CFilter;
        auto* newer = new CFilter;
        older->Attach(edit);
        newer->Attach(edit);
        // Removing the older filter is the harder case, because the newer one was attached on top
        // of it and must keep working.
        delete (olderFirst ? older : newer);
        CFilter* kept = olderFirst ? newer : older;
        // Attaching and earlier traffic may already have been counted, so only messages from here
        // on matter; the three below must raise the count by more than 2.
        const int seen = kept->Seen;
        SetWindowTextW(edit, L"!kept out");
        SetWindowTextW(edit, L"passed");
        wchar_t text[32] = {};
        GetWindowTextW(edit, text, 32);
        EXPECT_STREQ(L"passed", text);
        EXPECT_GT(kept->Seen, seen + 2);
        delete kept;
        // Whichever filter went first, the control ends with the procedure it had at the start.
        EXPECT_EQ(original, GetWindowLongPtrW(edit, GWLP_WNDPROC));
        DestroyWindow(edit);
    }
    DestroyWindow(owner);
}

TEST(WinUtilTest, SubclassRemovedByTheObject) {
    HWND owner = MakeWindow(L"VelmoraTestSubclass2", nullptr, 300, 200);
    if (!owner) GTEST_SKIP() << "no window system";
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, owner, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    LONG_PTR original = GetWindowLongPtrW(edit, GWLP_WNDPROC);
    SetWindowLongPtrW(edit, GWLP_USERDATA, 0x55);
    {
        CFilter filter;
        filter.Attach(edit);
        // Attaching replaces the window procedure; without this check the equality below would
        // also hold if nothing had been attached.
        EXPECT_NE(original, GetWindowLongPtrW(edit, GWLP_WNDPROC));
    }
    EXPECT_EQ(original, GetWindowLongPtrW(edit, GWLP_WNDPROC));
    EXPECT_EQ(0x55, GetWindowLongPtrW(edit, GWLP_USERDATA));
    DestroyWindow(owner);
}

}  // namespace
