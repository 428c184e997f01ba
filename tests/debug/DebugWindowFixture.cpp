/*
 * Gives each debug window test a hidden owner window and a save folder of its own, and skips the
 * test where there is no display. Teardown also runs after a skip, so it checks the owner handle
 * first.
 */
#include "debug/DebugWindowFixture.h"

#include <commctrl.h>

#include "Common/main.h"
#include "common/DeviceFixture.h"

void DebugWindowTest::SetUp() {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES |
                                                           ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&controls));
    SetFoldersForTest(nullptr, nullptr, (m_saves.Path() + L"\\").c_str());
    m_owner = CreateWindowExW(0, L"STATIC", L"debug owner", WS_OVERLAPPED, 0, 0, 200, 100, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(m_owner, nullptr);
}

void DebugWindowTest::TearDown() {
    if (m_owner) DestroyWindow(m_owner);
    // Handles messages still queued after the owner is gone, so none reach the next test.
    Pump();
    SetFoldersForTest(nullptr, nullptr, L"");
}

void DebugWindowTest::Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}
