/*
 * Checks a list that passes window notifications to hooks, and an edit box that is itself such a
 * hook. The list picks the hook whose window sent the notification; hook and list refer to each
 * other, so destroying, moving or closing a hook must update both sides. The first test needs no
 * real window, while the second creates some and is skipped if the parent can't be made.
 */
#include <gtest/gtest.h>

#include "Common/Utilitys/CommonControlFook.h"

namespace {

class CAnsweringHook : public CCommonControlFook {
public:
    bool OnNotify(const NMHDR*, LRESULT* result) override {
        *result = 5;
        return true;
    }
};

// A plain top-level window as the parent of the edit box; null without a display.
HWND CreateParent() {
    return CreateWindowExW(0, L"STATIC", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

void TypeText(HWND edit, const wchar_t* text) {
    // Sending WM_CHAR straight to the box needs neither keyboard focus nor a message loop, and
    // each character is handled before the next is sent.
    for (; *text; ++text) SendMessageW(edit, WM_CHAR, *text, 0);
}

}  // namespace

TEST(CommonControlFook, ListAndDispatch) {
    CCommonControlFookControl list;
    CAnsweringHook hook, other;
    // The handles are made-up numbers that serve only as keys to compare with hwndFrom.
    hook.SetWindow(reinterpret_cast<HWND>(0x1234));
    other.SetWindow(reinterpret_cast<HWND>(0x5678));
    NMHDR header{reinterpret_cast<HWND>(0x1234), 1, 0};
    LRESULT result = 0;
    EXPECT_FALSE(list.DispatchNotify(&header, &result));  // empty list
    EXPECT_EQ(list.Add(&hook), S_OK);
    // The same hook can't be in the list twice: the second Add fails and the count stays 1.
    EXPECT_EQ(list.Add(&hook), static_cast<HRESULT>(0x80071392));
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_TRUE(list.DispatchNotify(&header, &result));
    EXPECT_EQ(result, 5);
    header.hwndFrom = reinterpret_cast<HWND>(0x9999);
    EXPECT_FALSE(list.DispatchNotify(&header, &result));  // no hook for this sender
    {
        // The inner block ends the hook's life before the list's. Had the hook stayed listed, the
        // list would hold a pointer to a dead object.
        CAnsweringHook shortLived;
        list.Add(&shortLived);
        EXPECT_EQ(shortLived.GetList(), &list);
    }
    EXPECT_EQ(list.GetCount(), 1u);  // a destroyed hook leaves its list

    // A hook moved to a second list leaves the first.
    CCommonControlFookControl second;
    EXPECT_EQ(second.Add(&hook), S_OK);
    EXPECT_FALSE(list.Contains(&hook));
    EXPECT_EQ(hook.GetList(), &second);
    EXPECT_EQ(second.Remove(&hook), S_OK);
    EXPECT_EQ(hook.GetList(), nullptr);
    // This hook was in no list, and removing it still reports success.
    EXPECT_EQ(second.Remove(&other), S_OK);
}

TEST(CommonControlFook, SimpleEditKeepsTenCharactersAndAnswersKeys) {
    HWND parent = CreateParent();
    if (!parent) GTEST_SKIP() << "no display";
    CCommonControlFookControl list;
    CCommonControlFook_SimpleEdit edit;
    const RECT rect{10, 10, 200, 40};
    // The rectangle and the list are required, but the text is not: null is accepted below.
    EXPECT_EQ(edit.Open(parent, L"", nullptr, &list), E_INVALIDARG);
    EXPECT_EQ(edit.Open(parent, L"", &rect, nullptr), E_INVALIDARG);

    ASSERT_EQ(edit.Open(parent, nullptr, &rect, &list), S_OK);
    ASSERT_TRUE(edit.IsOpen());
    EXPECT_TRUE(list.Contains(&edit));
    HWND box = edit.GetWindow();
    TypeText(box, L"abcdefghijk");  // 11 characters
    // Return closes the box and keeps its text; the eleventh letter, k, was not taken in.
    SendMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_FALSE(edit.IsOpen());
    EXPECT_FALSE(IsWindow(box));
    EXPECT_FALSE(list.Contains(&edit));
    EXPECT_EQ(edit.GetText(), L"abcdefghij");

    // Escape empties the text, also when the box was already closed.
    ASSERT_EQ(edit.Open(parent, L"start", &rect, &list), S_OK);
    // GetText returns the text kept from a close, not what the open box shows. ReadText asks the
    // live box, and Close(true) makes its content the kept text.
    EXPECT_EQ(edit.GetText(), L"");
    box = edit.GetWindow();
    std::wstring text;
    edit.ReadText(&text);
    EXPECT_EQ(text, L"start");
    edit.Close(true);
    EXPECT_EQ(edit.GetText(), L"start");
    LRESULT ignored = 0;
    edit.OnMessage(nullptr, WM_KEYDOWN, VK_ESCAPE, 0, &ignored);
    EXPECT_EQ(edit.GetText(), L"");

    // Reopening closes the open box first; destroying the parent detaches the box.
    ASSERT_EQ(edit.Open(parent, L"one", &rect, &list), S_OK);
    box = edit.GetWindow();
    ASSERT_EQ(edit.Open(parent, L"two", &rect, &list), S_OK);
    EXPECT_FALSE(IsWindow(box));
    EXPECT_EQ(list.GetCount(), 1u);
    box = edit.GetWindow();
    // Windows destroys the child box together with its parent. The edit must notice this without a
    // Close call, detach itself and leave the list.
    DestroyWindow(parent);
    EXPECT_EQ(edit.GetAttachedWindow(), nullptr);
    EXPECT_FALSE(edit.IsOpen());
    EXPECT_EQ(list.GetCount(), 0u);
    edit.Close(false);  // touches no window
}
