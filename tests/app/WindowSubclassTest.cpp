// Hooks on a window's messages: delivery through the hooks, newest first, to the window's own
// procedure; detaching in either order; hook objects and windows ending in either order; a
// subclass another put on top of ours.
#include <gtest/gtest.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "Lib/app/WindowSubclass.h"

namespace {

constexpr UINT kProbe = WM_APP + 40;  // logged with its wParam by the hooks and the window
constexpr UINT kEcho = WM_APP + 41;   // the window's procedure sends itself kProbe

std::vector<std::string> g_log;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kProbe:
        g_log.push_back("window " + std::to_string(wParam));
        return 100 + static_cast<LRESULT>(wParam);
    case kEcho: return SendMessageW(window, kProbe, wParam, 0);
    case WM_NCDESTROY: g_log.push_back("window ends"); break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A top-level window of a class whose procedure logs; null without a window system.
HWND MakeWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelmoraTestHooked";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

LONG_PTR ProcedureOf(HWND window) { return GetWindowLongPtrW(window, GWLP_WNDPROC); }

std::vector<std::string> Probe(HWND window, WPARAM value = 0, LRESULT* answer = nullptr) {
    g_log.clear();
    const LRESULT result = SendMessageW(window, kProbe, value, 0);
    if (answer) *answer = result;
    return g_log;
}

using Log = std::vector<std::string>;

class CTestHook {
public:
    explicit CTestHook(const char* name) : Name(name) {}
    bool Attach(HWND window) { return Subclass.Attach(window, Proc, this); }

    std::string Name;
    CWindowSubclass Subclass;
    WPARAM Add = 0;               // added to kProbe's wParam on its way down
    bool Answer = false;          // answers kProbe itself with 7
    bool DeleteItself = false;    // deletes itself on kProbe, then passes it on
    bool* AttachedAfterDelete = nullptr;

private:
    static LRESULT Proc(void* self, CSubclassCall& call, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* hook = static_cast<CTestHook*>(self);
        if (message == WM_NCDESTROY) g_log.push_back(hook->Name + " ends");
        if (message != kProbe) return call.CallNext(message, wParam, lParam);
        g_log.push_back(hook->Name + " " + std::to_string(wParam));
        if (hook->Answer) return 7;
        if (hook->DeleteItself) {
            bool* attached = hook->AttachedAfterDelete;
            delete hook;
            if (attached) *attached = call.IsHookAttached();
            return call.CallNext(message, wParam, lParam);
        }
        return call.CallNext(message, wParam + hook->Add, lParam);
    }
};

class WindowSubclassTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window = MakeWindow();
        if (!m_window) GTEST_SKIP() << "no window system";
        m_original = ProcedureOf(m_window);
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0x1234);
    }
    void TearDown() override {
        if (m_window) DestroyWindow(m_window);
    }
    HWND m_window = nullptr;
    LONG_PTR m_original = 0;
};

TEST_F(WindowSubclassTest, MessagesPassThroughTheHooksNewestFirstToTheWindowsProcedure) {
    CTestHook a("a"), b("b");
    a.Add = 1;
    ASSERT_TRUE(a.Attach(m_window));
    EXPECT_EQ(a.Subclass.GetWindow(), m_window);
    EXPECT_NE(ProcedureOf(m_window), m_original);
    LRESULT answer = 0;
    EXPECT_EQ(Probe(m_window, 0, &answer), (Log{"a 0", "window 1"}));
    EXPECT_EQ(answer, 101);

    b.Answer = true;
    ASSERT_TRUE(b.Attach(m_window));
    EXPECT_EQ(Probe(m_window, 0, &answer), (Log{"b 0"}));  // answered by the newest hook
    EXPECT_EQ(answer, 7);
    b.Answer = false;
    b.Add = 10;
    EXPECT_EQ(Probe(m_window, 0, &answer), (Log{"b 0", "a 10", "window 11"}));
    EXPECT_EQ(answer, 111);
    // What the window's own procedure sends itself passes the hooks too.
    g_log.clear();
    SendMessageW(m_window, kEcho, 0, 0);
    EXPECT_EQ(g_log, (Log{"b 0", "a 10", "window 11"}));
    // The window's user data stays its owner's.
    EXPECT_EQ(GetWindowLongPtrW(m_window, GWLP_USERDATA), 0x1234);

    a.Subclass.Detach();
    b.Subclass.Detach();
    EXPECT_EQ(a.Subclass.GetWindow(), nullptr);
    EXPECT_EQ(ProcedureOf(m_window), m_original);
    EXPECT_EQ(Probe(m_window), (Log{"window 0"}));
    EXPECT_EQ(GetWindowLongPtrW(m_window, GWLP_USERDATA), 0x1234);
}

TEST_F(WindowSubclassTest, TwoHooksDetachedInEitherOrderLeaveAWorkingChain) {
    for (bool newestFirst : {true, false}) {
        SCOPED_TRACE(newestFirst ? "newest first" : "oldest first");
        CTestHook a("a"), b("b");
        ASSERT_TRUE(a.Attach(m_window));
        ASSERT_TRUE(b.Attach(m_window));
        CTestHook& first = newestFirst ? b : a;
        CTestHook& second = newestFirst ? a : b;
        first.Subclass.Detach();
        EXPECT_NE(ProcedureOf(m_window), m_original);
        EXPECT_EQ(Probe(m_window), (Log{second.Name + " 0", "window 0"}));
        second.Subclass.Detach();
        EXPECT_EQ(ProcedureOf(m_window), m_original);
        EXPECT_EQ(Probe(m_window), (Log{"window 0"}));
    }
}

TEST_F(WindowSubclassTest, AHookObjectThatDiesFirstLeavesTheWindowWorking) {
    auto* gone = new CTestHook("gone");
    CTestHook kept("kept");
    ASSERT_TRUE(kept.Attach(m_window));
    ASSERT_TRUE(gone->Attach(m_window));
    delete gone;
    EXPECT_EQ(Probe(m_window), (Log{"kept 0", "window 0"}));

    // Deleted from inside its own hook function: the message still goes on.
    auto* self = new CTestHook("self");
    bool attached = true;
    self->DeleteItself = true;
    self->AttachedAfterDelete = &attached;
    ASSERT_TRUE(self->Attach(m_window));
    EXPECT_EQ(Probe(m_window), (Log{"self 0", "kept 0", "window 0"}));
    EXPECT_FALSE(attached);
    EXPECT_EQ(Probe(m_window), (Log{"kept 0", "window 0"}));

    kept.Subclass.Detach();
    EXPECT_EQ(ProcedureOf(m_window), m_original);
    // The last hook deleting itself gives the window its procedure back once the call is over.
    self = new CTestHook("last");
    self->DeleteItself = true;
    ASSERT_TRUE(self->Attach(m_window));
    EXPECT_EQ(Probe(m_window), (Log{"last 0", "window 0"}));
    EXPECT_EQ(ProcedureOf(m_window), m_original);
}

TEST_F(WindowSubclassTest, AWindowDestroyedFirstDetachesItsHooks) {
    CTestHook a("a");
    auto* b = new CTestHook("b");
    ASSERT_TRUE(a.Attach(m_window));
    ASSERT_TRUE(b->Attach(m_window));
    g_log.clear();
    DestroyWindow(m_window);
    EXPECT_EQ(g_log, (Log{"b ends", "a ends", "window ends"}));
    EXPECT_EQ(a.Subclass.GetWindow(), nullptr);
    EXPECT_EQ(b->Subclass.GetWindow(), nullptr);
    delete b;  // touches no window
    a.Subclass.Detach();
    EXPECT_FALSE(a.Attach(m_window));  // a window that is gone
    EXPECT_FALSE(a.Subclass.Attach(nullptr, nullptr, nullptr));
    m_window = nullptr;
}

LRESULT CALLBACK ForeignProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == kProbe) g_log.push_back("foreign " + std::to_string(wParam));
    return DefSubclassProc(window, message, wParam, lParam);
}

TEST_F(WindowSubclassTest, ASubclassPutOnTopOfOursKeepsTheChain) {
    CTestHook a("a");
    ASSERT_TRUE(a.Attach(m_window));
    ASSERT_TRUE(SetWindowSubclass(m_window, ForeignProc, 1, 0));
    const LONG_PTR foreign = ProcedureOf(m_window);
    EXPECT_EQ(Probe(m_window), (Log{"foreign 0", "a 0", "window 0"}));
    // Ours is not on top: taking it out would cut the other subclass off.
    a.Subclass.Detach();
    EXPECT_EQ(ProcedureOf(m_window), foreign);
    EXPECT_EQ(Probe(m_window), (Log{"foreign 0", "window 0"}));
    // A hook attached now joins the chain where ours is.
    ASSERT_TRUE(a.Attach(m_window));
    EXPECT_EQ(Probe(m_window), (Log{"foreign 0", "a 0", "window 0"}));
    a.Subclass.Detach();
    ASSERT_TRUE(RemoveWindowSubclass(m_window, ForeignProc, 1));
    // Ours is on top again; after the next message the window has its own procedure back.
    EXPECT_EQ(Probe(m_window), (Log{"window 0"}));
    EXPECT_EQ(ProcedureOf(m_window), m_original);
}

}  // namespace
