// Menu descriptions, the menu picture, and popup menus opened over a running task tree.
#include <zlib.h>

#include <string>

#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/Menu/Menu.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/main.h"
#include "common/TestSupport.h"
#include "ui/DeviceSupport.h"

using namespace GsMenu;
using namespace GsUIF;

namespace {

// Starts from a zeroed item, so SubMenu and the fields not set here are null or 0 unless the
// caller fills them in. Key 0 is used only for separators in these tests.
SMenuItem Item(uint32_t key, uint32_t flags = 0) {
    SMenuItem item = {};
    item.Key = key;
    item.Flags = flags;
    return item;
}

// A plain RGBA PNG of one colour.
std::vector<uint8_t> MakePng(uint32_t edge) {
    // Appends one PNG chunk: length, four-letter kind, data, CRC. The length counts the data
    // alone, while the CRC covers the kind and the data, which is why both are joined in body
    // first. Both numbers go out high byte first.
    auto chunk = [](std::vector<uint8_t>& out, const char* kind, const std::vector<uint8_t>& data) {
        const uint32_t n = static_cast<uint32_t>(data.size());
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(n >> s));
        std::vector<uint8_t> body(kind, kind + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        const uint32_t crc = static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(crc >> s));
    };
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The 13 bytes of IHDR: width and height as four bytes each, then 8 bits per channel, colour
    // type 6 (RGBA) and three zero method bytes.
    std::vector<uint8_t> header = {0, 0, 0, 0, 0, 0, 0, 0, 8, 6, 0, 0, 0};
    // Only the low two bytes of each size are filled, so edge must stay below 65536. An edge of
    // 256 gives the bytes 1 and 0.
    header[2] = static_cast<uint8_t>(edge >> 8), header[3] = static_cast<uint8_t>(edge);
    header[6] = static_cast<uint8_t>(edge >> 8), header[7] = static_cast<uint8_t>(edge);
    chunk(png, "IHDR", header);
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < edge; ++y) {
        // Each PNG row begins with a filter byte, and 0 means the pixels follow unfiltered. With
        // edge 256 a row takes 1 + 256 * 4 = 1025 bytes.
        raw.push_back(0);
        for (uint32_t x = 0; x < edge; ++x) raw.insert(raw.end(), {0x30, 0x60, 0xC0, 0xFF});
    }
    // size goes into compress as the room available and comes back as the length written, so
    // packed is cut to it before it becomes the IDAT data.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(size);
    compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(size);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    return png;
}

SFrameInput g_frame = {};  // the mouse rests until a test moves it

std::vector<SPopupMenuNotice> g_notices;
int32_t g_closeAnswer = 0;
// Receives the events sent to the owner task and keeps a copy of each popup notice for the tests
// to read. Kind 1 is the question whether the menu may close and gets g_closeAnswer; other events
// and notices are answered with 0.
int32_t OwnerEvents(CTaskInfo*, int32_t code, intptr_t argument) {
    if (code != TASK_EVENT_COMPONENT_NOTICE) return 0;
    const SPopupMenuNotice* notice = reinterpret_cast<const SPopupMenuNotice*>(argument);
    g_notices.push_back(*notice);
    return notice->Kind == 1 ? g_closeAnswer : 0;
}

class PopupMenuTest : public UiDeviceTest {
protected:
    void SetUp() override {
        UiDeviceTest::SetUp();
        // The base class may have skipped the test for want of a device. TearDown still runs after
        // such a return, so it has to cope with a half-built fixture.
        if (IsSkipped()) return;
        // The picture has to be in the data folder before LoadMenuResources is called below.
        ASSERT_TRUE(PutDataFile(m_data, L"wnd\\MenuBase.png", MakePng(256)));
        UseDataFolder(m_data);
        ASSERT_EQ(LoadMenuResources(), S_OK);
        ASSERT_TRUE(InitUIRoot());
        UseScriptedFrameInput(&g_frame);
        g_frame = {};
        // The mouse rests well away from the places where the tests open their menus, so no row is
        // hovered until a test moves it.
        g_frame.MouseX = g_frame.MouseY = 700;
        g_frame.MouseIdle = 500;
        g_notices.clear();
        g_closeAnswer = 0;
        ASSERT_TRUE(StartTestTasks(&m_tasks, GetUIRoot(), &g_GraphicsRenderDevice));
        m_owner = CreateTask(SRC_LOC, &m_ownerSlot, L"Owner");
        ASSERT_NE(m_owner, nullptr);
        m_owner->Step = NullMoveStep;
        m_owner->Draw.Step = NullDrawStep;
        m_owner->SetReleaseHandler(NullReleaseStep);
        m_owner->SetEventHandler(OwnerEvents);
        ASSERT_TRUE(InsertTask(nullptr, m_owner));
        // 101, separator, 102 with the sub-menu {201, 202}, 103 disabled
        m_menu.InsertItem(0xFFFFFFFF, &(m_item = Item(101)));
        m_menu.InsertItem(0xFFFFFFFF, &(m_item = Item(0, MIF_SEPARATOR)));
        m_menu.InsertItem(0xFFFFFFFF, &(m_item = Item(102)));
        m_menu.InsertItem(0xFFFFFFFF, &(m_item = Item(103, MIF_DISABLED)));
        CMenu* sub = nullptr;
        // Index 2 is the item with key 102, because the separator takes index 1.
        ASSERT_EQ(m_menu.CreateSubMenu(2, &sub), S_OK);
        sub->InsertItem(0xFFFFFFFF, &(m_item = Item(201)));
        sub->InsertItem(0xFFFFFFFF, &(m_item = Item(202)));
    }
    void TearDown() override {
        // m_tasks stays null when SetUp ended early. The tasks go before the UI root, since the
        // popup task was given that root as its Control.
        if (m_tasks) {
            g_pTaskController = nullptr;
            delete m_tasks;
        }
        UseScriptedFrameInput(nullptr);
        ReleaseUIRoot();
        ReleaseMenuResources();
        SetDataFolder(L"");
        UiDeviceTest::TearDown();
    }
    // Opens m_menu at the given point as a child of the UI root. The menu's root item gets the id
    // 500, which the tests use to find its rows, and m_menuTask serves as the slot that tells
    // whether the task still exists.
    HRESULT Open(int32_t x, int32_t y, bool focusFirst) {
        SPopupMenuParam param = {};
        param.X = x, param.Y = y;
        param.Control = GetUIRoot();
        param.RootId = 500;
        param.MovePriority = 10;
        param.DrawPriority = 10;
        param.FocusFirst = focusFirst ? 1 : 0;
        param.Menu = &m_menu;
        return OpenPopupMenu(&m_menuTask, m_owner, &param);
    }
    // Runs one frame of the task tree with the given mouse position and buttons. Held, triggered
    // and released are separate sets, so a click takes two calls: one with the button held and
    // triggered, one with it released.
    void Run(int32_t x, int32_t y, uint32_t held = 0, uint32_t triggered = 0, uint32_t released = 0) {
        // Compared before the new position is stored; afterwards the two would always match and a
        // moving mouse would be reported as idle for 500.
        const bool moved = x != g_frame.MouseX || y != g_frame.MouseY;
        g_frame.MouseX = x, g_frame.MouseY = y;
        g_frame.MouseIdle = moved ? 0 : 500;
        g_frame.Held = held, g_frame.Triggered = triggered, g_frame.Repeated = triggered, g_frame.Released = released;
        // A failed ASSERT here leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(m_tasks->RunFrame());
    }
    // Presses and releases a key over two frames. The mouse stays where it was, so it counts as
    // resting and does not compete with the key for the focus.
    void Key(uint32_t key) {
        Run(g_frame.MouseX, g_frame.MouseY, key, key);
        Run(g_frame.MouseX, g_frame.MouseY, 0, 0, key);
    }
    // Gives the popup's work object, or null when no menu task is there or its work is of another
    // type. The tests use the result unchecked, so they call this only while the menu is open.
    CTWork_PopupMenu* Work() {
        CTWork_PopupMenu* work = nullptr;
        return m_menuTask && SUCCEEDED(GetTaskWorkAs(m_menuTask, &work)) ? work : nullptr;
    }
    // Returns 0 when nothing has the focus. The row of 101 has the id 0xFFFE and that of 102 has
    // 0xFFFC; in the sub-menu 201 has 0xFFF8 and 202 has 0xFFF7.
    uint16_t FocusId() {
        CItem* focus = GetUIRoot()->GetFocusItem();
        return focus ? focus->GetId() : 0;
    }

    CTempFolder m_data;
    CTaskController* m_tasks = nullptr;
    CTaskInfo* m_ownerSlot = nullptr;
    CTaskInfo* m_owner = nullptr;
    // Filled by OpenPopupMenu and set back to null when the task is released, so a test that needs
    // the pointer later must save it first.
    CTaskInfo* m_menuTask = nullptr;
    CMenu m_menu;
    SMenuItem m_item = {};
};

}  // namespace

TEST(MenuDescription, InsertSetDeleteAndFlags) {
    CMenu menu;
    SMenuItem item = Item(1);
    ASSERT_EQ(menu.InsertItem(0xFFFFFFFF, &item), S_OK);
    item = Item(2);
    ASSERT_EQ(menu.InsertItem(1, &item), S_OK);  // at the count: appends
    item = Item(3);
    ASSERT_EQ(menu.InsertItem(0, &item), S_OK);  // prepends
    // The three inserts give the order 3, 1, 2.
    EXPECT_EQ(menu.At(0).Key, 3u);
    EXPECT_EQ(menu.At(2).Key, 2u);
    EXPECT_EQ(menu.InsertItem(0, nullptr), E_INVALIDARG);
    SMenuItem separator = Item(0, MIF_SEPARATOR);
    // Any non-null pointer does here: a separator may not carry a sub-menu, and both calls must
    // refuse it. It is cleared again before the separator is really inserted.
    separator.SubMenu = reinterpret_cast<CMenu*>(&menu);
    EXPECT_EQ(menu.InsertItem(0, &separator), E_INVALIDARG);
    EXPECT_EQ(menu.SetItem(0, &separator), E_INVALIDARG);
    separator.SubMenu = nullptr;
    ASSERT_EQ(menu.InsertItem(0xFFFFFFFF, &separator), S_OK);
    EXPECT_EQ(menu.CreateSubMenu(3, nullptr), E_INVALIDARG);
    // Deleting an index that is not there counts as nothing to do, while reading one reports
    // 0x80070490, the Win32 "element not found" code.
    EXPECT_EQ(menu.DeleteItem(9), S_FALSE);
    EXPECT_EQ(menu.GetItem(9, &item), static_cast<HRESULT>(0x80070490));

    // Check marks only on checkable leaves.
    item = Item(7, MIF_CHECKABLE);
    menu.InsertItem(0xFFFFFFFF, &item);  // 4
    item = Item(7);
    menu.InsertItem(0xFFFFFFFF, &item);  // 5: not checkable
    item = Item(7, MIF_CHECKABLE);
    menu.InsertItem(0xFFFFFFFF, &item);  // 6: gets a sub-menu
    CMenu* sub = nullptr;
    ASSERT_EQ(menu.CreateSubMenu(6, &sub), S_OK);
    EXPECT_TRUE(menu.ContainsSubMenu(sub, false));
    EXPECT_EQ(menu.SetItemCheckByKey(0, true), E_INVALIDARG);
    // Three items share key 7. The call succeeds as a whole, yet only index 4 gets the mark: 5 is
    // not checkable and 6 has a sub-menu.
    ASSERT_EQ(menu.SetItemCheckByKey(7, true), S_OK);
    EXPECT_TRUE(menu.At(4).Flags & MIF_CHECKED);
    EXPECT_FALSE(menu.At(5).Flags & MIF_CHECKED);
    EXPECT_FALSE(menu.At(6).Flags & MIF_CHECKED);
    ASSERT_EQ(menu.EnableItemByKey(7, false), S_OK);
    EXPECT_TRUE(menu.At(5).Flags & MIF_DISABLED);
    CMenu* nested = nullptr;
    ASSERT_EQ(sub->InsertItem(0, &(item = Item(8))), S_OK);
    ASSERT_EQ(sub->CreateSubMenu(0, &nested), S_OK);
    // The second argument chooses whether deeper levels are searched. nested hangs below sub, so
    // the flat search of menu misses it.
    EXPECT_FALSE(menu.ContainsSubMenu(nested, false));
    EXPECT_TRUE(menu.ContainsSubMenu(nested, true));
    CMenu* detached = nullptr;
    // Detaching hands the sub-menu over to the caller, who must delete it.
    ASSERT_EQ(menu.DetachSubMenu(6, &detached), S_OK);
    EXPECT_EQ(detached, sub);
    EXPECT_EQ(menu.At(6).SubMenu, nullptr);
    delete detached;
    EXPECT_EQ(FindNextMenuItem(&menu, 2), 4u);  // 3 is the separator
    EXPECT_EQ(FindPreviousMenuItem(&menu, 4), 2u);
    EXPECT_EQ(FindNextMenuItem(&menu, 6), 0u);  // wraps
}

TEST_F(PopupMenuTest, MouseChoosesFromANestedLevel) {
    ASSERT_EQ(Open(100, 100, false), S_OK);
    // The slot is cleared on release, so the pointer is kept to compare with the one in the
    // notice.
    CTaskInfo* opened = m_menuTask;
    EXPECT_TRUE(IsPopupMenuOpen(m_menuTask));
    EXPECT_EQ(GetUIRoot()->GetLayer(false), 1u);
    Run(700, 650);
    Run(110, 120);  // the first row
    EXPECT_EQ(FocusId(), 0xFFFE);
    EXPECT_TRUE(PopupMenuHasFocus(m_menuTask));
    Run(110, 150);  // the row with the sub-menu opens its level
    EXPECT_EQ(FocusId(), 0xFFFC);
    EXPECT_EQ(Work()->GetOpenLevelCount(), 1u);
    // A level is 144 wide, so the first one ends at 100 + 144 = 244 and x 250 already lies in the
    // sub-level.
    Run(250, 170);  // the second row of the sub-menu, to the right
    EXPECT_EQ(FocusId(), 0xFFF7);
    Run(250, 170, KG_LCLICK, KG_LCLICK);
    // Throws away any sound requested so far, so that the next check sees only the one from the
    // button's release.
    TakeRequestedSystemSound();
    Run(250, 170, 0, 0, KG_LCLICK);
    EXPECT_EQ(TakeRequestedSystemSound(), 1);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].Kind, 0u);
    EXPECT_EQ(g_notices[0].Value, 202u);
    EXPECT_EQ(g_notices[0].Task, opened);
    // The notice arrives during the frame of the release; the task, its layer and its root item
    // are gone after one more frame.
    Run(250, 170);
    EXPECT_EQ(m_menuTask, nullptr);  // released with its slot
    EXPECT_EQ(GetUIRoot()->GetLayer(false), 0u);
    EXPECT_EQ(GetUIRoot()->GetRootItem()->FindChild(500), nullptr);
}

TEST_F(PopupMenuTest, KeysChooseAndLevelsCloseWhenTheFocusGoesBack) {
    g_systemInf.SetAutoSelectDefaultEnabled(true);
    ASSERT_EQ(Open(100, 100, true), S_OK);
    EXPECT_EQ(FocusId(), 0xFFFE);
    Key(KG_DOWN);  // over the separator
    EXPECT_EQ(FocusId(), 0xFFFC);
    EXPECT_EQ(Work()->GetOpenLevelCount(), 1u);
    Key(KG_RIGHT);  // into the sub-level
    EXPECT_EQ(FocusId(), 0xFFF8);
    Key(KG_LEFT);  // back to the parent row
    EXPECT_EQ(FocusId(), 0xFFFC);
    Key(KG_UP);
    EXPECT_EQ(FocusId(), 0xFFFE);
    // Moving to a row outside the open branch closes the sub-level. Its rows stay in the item tree
    // and are only disabled, so they can still be found by id.
    EXPECT_EQ(Work()->GetOpenLevelCount(), 0u);
    EXPECT_TRUE(GetUIRoot()->GetRootItem()->FindChild(500)->FindChild(0xFFF8)->IsDisabled());
    Key(KG_DOWN);
    Key(KG_RIGHT);
    Key(KG_DOWN);
    EXPECT_EQ(FocusId(), 0xFFF7);
    Key(KG_DECIDE);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].Value, 202u);
}

TEST_F(PopupMenuTest, ClosingAsksTheOwner) {
    // Opened by a held button: its release before any row was focused does not close it.
    g_frame.Held = KG_LCLICK;
    Run(700, 650, KG_LCLICK);
    ASSERT_EQ(Open(100, 100, false), S_OK);
    Run(700, 650, KG_LCLICK);  // the frame that inserts the task does not step it
    Run(700, 650, 0, 0, KG_LCLICK);
    EXPECT_TRUE(g_notices.empty());
    // The next release asks; a non-zero answer keeps it open.
    g_closeAnswer = 1;
    Run(700, 650, KG_LCLICK, KG_LCLICK);
    Run(700, 650, 0, 0, KG_LCLICK);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].Kind, 1u);
    EXPECT_EQ(g_notices[0].Value, 1u);
    EXPECT_TRUE(IsPopupMenuOpen(m_menuTask));
    // Cancel with a zero answer closes with 0.
    g_closeAnswer = 0;
    Key(KG_CANCEL);
    // Notice 1 is the question, now answered with 0, and notice 2 reports the end of the menu.
    ASSERT_EQ(g_notices.size(), 3u);
    EXPECT_EQ(g_notices[2].Kind, 0u);
    EXPECT_EQ(g_notices[2].Value, 0u);
}

TEST_F(PopupMenuTest, OpensToTheLeftNearTheRightEdge) {
    ASSERT_EQ(Open(1200, 100, false), S_OK);
    CItem* root = GetUIRoot()->GetRootItem()->FindChild(500);
    ASSERT_NE(root, nullptr);
    // To the right the level would span 1200 to 1344, so it is laid out with its right edge at
    // 1200. The sub-level then starts at 1200 - 288 = 912.
    EXPECT_EQ(root->FindChild(0xFFFE)->GetAbsoluteX(), 1200 - 144);
    // The sub-level opens to the left of its parent row too.
    EXPECT_EQ(root->FindChild(0xFFF8)->GetAbsoluteX(), 1200 - 144 - 144);
    // The task draws its rows in the controller's draw pass, in a scene of its own.
    Run(700, 650);
    EndFrame();
    // The point 1100, 120 lies within the first row, which spans 1056 to 1200, while 700, 650 lies
    // outside the menu.
    EXPECT_NE(At(1100, 120), At(700, 650));
    BeginFrame();
    EXPECT_EQ(Work()->DrawItems(), S_OK);
    EndFrame();
    EXPECT_NE(At(1100, 120), kUiBackground);
    ClosePopupMenu(m_menuTask);
    // Closing by call reports at once, without another frame, and sends a single notice.
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].Value, 0u);
    EXPECT_FALSE(IsPopupMenuOpen(nullptr));
}

TEST(MenuDescription, ReplaceAndIndexOperations) {
    CMenu menu;
    SMenuItem item = Item(1, MIF_CHECKABLE);
    ASSERT_EQ(menu.InsertItem(0, &item), S_OK);
    CMenu* sub = nullptr;
    ASSERT_EQ(menu.CreateSubMenu(0, &sub), S_OK);
    SMenuItem copy = {};
    ASSERT_EQ(menu.GetItem(0, &copy), S_OK);
    EXPECT_EQ(copy.SubMenu, sub);
    copy.Key = 5;
    ASSERT_EQ(menu.SetItem(0, &copy), S_OK);  // same sub-menu: kept
    EXPECT_TRUE(menu.ContainsSubMenu(sub, false));
    // The item still held the pointer to its sub-menu, so setting null here is what drops it; sub
    // must not be used after the next call.
    copy.SubMenu = nullptr;
    ASSERT_EQ(menu.SetItem(0, &copy), S_OK);  // the old sub-menu is deleted
    EXPECT_EQ(menu.At(0).SubMenu, nullptr);
    EXPECT_EQ(menu.SetItem(3, &copy), static_cast<HRESULT>(0x80070490));
    // The item is a leaf again and kept its checkable flag through the copy, so it can take a
    // mark.
    ASSERT_EQ(menu.SetItemCheckAt(0, true), S_OK);
    EXPECT_TRUE(menu.At(0).Flags & MIF_CHECKED);
    ASSERT_EQ(menu.EnableItemAt(0, false), S_OK);
    EXPECT_TRUE(menu.At(0).Flags & MIF_DISABLED);
    EXPECT_EQ(menu.EnableItemAt(2, true), static_cast<HRESULT>(0x80070490));
    ASSERT_EQ(menu.CreateSubMenu(0, nullptr), S_OK);
    ASSERT_EQ(menu.DeleteSubMenu(0), S_OK);
    EXPECT_EQ(menu.At(0).SubMenu, nullptr);
    ASSERT_EQ(menu.DeleteItem(0), S_OK);
    EXPECT_EQ(menu.GetCount(), 0u);
    menu.InsertItem(0, &item);
    menu.Clear();
    EXPECT_EQ(menu.GetCount(), 0u);
}

TEST_F(PopupMenuTest, NoMoreThanTwentyOpenLevels) {
    ASSERT_EQ(Open(100, 100, false), S_OK);
    CItem* row = GetUIRoot()->GetRootItem()->FindChild(500)->FindChild(0xFFFC);
    // Opening the same row again adds a level each time, so 25 calls run past the limit; those
    // beyond it must leave the count alone.
    for (int i = 0; i < 25; ++i) Work()->OpenLevel(row);
    EXPECT_EQ(Work()->GetOpenLevelCount(), kMaxOpenLevels);
    Work()->CloseLevelsFrom(row);
    EXPECT_EQ(Work()->GetOpenLevelCount(), 0u);
    // Enables the rows of the sub-level without opening it as a level.
    Work()->EnableLevel(row, true);
    EXPECT_FALSE(GetUIRoot()->GetRootItem()->FindChild(500)->FindChild(0xFFF8)->IsDisabled());
    EXPECT_EQ(OpenPopupMenu(&m_menuTask, m_owner, nullptr), E_INVALIDARG);
}
