// The adventure menu's builder: its rows, their pictures, the check marks from the settings.
#include <gtest/gtest.h>

#include "Common/SaveControl/SystemInf.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Game/AdvPart/AdvMenu.h"
#include "Game/AdvPart/AdvPartWork.h"

namespace {

using namespace AdvPart;

// The fixture works on the global settings that the menu builder and the result steps read and
// change, so each test starts with a copy of g_systemInf and puts it back at the end. Without
// that, a switch turned off in one test would carry over into the next. The owner work and the
// menu are created anew for each test.
class AdvMenuBuild : public testing::Test {
protected:
    void SetUp() override { m_saved = g_systemInf; }
    void TearDown() override { g_systemInf = m_saved; }
    CSystemInf m_saved;
    CTWork_Adventure m_owner;
    GsMenu::CMenu m_menu;
};

TEST_F(AdvMenuBuild, FullMenuRowsPicturesAndChecks) {
    g_systemInf.SetBgmEnabled(true);
    g_systemInf.SetSoundEffectEnabled(true);
    g_systemInf.SetVoiceEnabled(false);
    g_systemInf.SetSystemSoundEnabled(true);
    ASSERT_EQ(BuildAdventureMenu(&m_menu, 0, &m_owner, 0), S_OK);
    // Expected keys in row order. A 0 stands for a separator, and keys 6 to 9 are the four
    // switches, the only rows that may carry a check mark.
    const uint32_t keys[] = {1, 2, 0, 6, 7, 8, 9, 0, 10, 0, 11, 12, 13, 0, 14};
    ASSERT_EQ(m_menu.GetCount(), 15u);
    for (uint32_t i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        const GsMenu::SMenuItem& item = m_menu.At(i);
        EXPECT_EQ(item.Key, keys[i]);
        EXPECT_EQ((item.Flags & GsMenu::MIF_SEPARATOR) != 0, keys[i] == 0);
        EXPECT_EQ((item.Flags & GsMenu::MIF_CHECKABLE) != 0, keys[i] >= 6 && keys[i] <= 9);
    }
    // Takes a row index, not a key: rows 3 to 6 hold keys 6 to 9. Just one switch is off, so
    // marking all four alike would fail.
    const auto checked = [&](uint32_t i) { return (m_menu.At(i).Flags & GsMenu::MIF_CHECKED) != 0; };
    EXPECT_TRUE(checked(3));
    EXPECT_TRUE(checked(4));
    EXPECT_FALSE(checked(5)) << "voices are off";
    EXPECT_TRUE(checked(6));
    // The back log's picture row lies above the hide item's: its states along the row.
    const GsMenu::SMenuItem& backLog = m_menu.At(14);
    EXPECT_EQ(backLog.LabelSource[0].y, 176);
    EXPECT_EQ(backLog.LabelSource[1].x, 111);
    // The states lie one label width apart, at x 111 and 222. The fourth shares the third's
    // picture instead of moving on to 333.
    EXPECT_EQ(backLog.LabelSource[2].x, 222);
    EXPECT_EQ(backLog.LabelSource[3].x, 222);
    EXPECT_EQ(backLog.LabelWidth, 111);
    EXPECT_EQ(backLog.LabelHeight, 16);
    EXPECT_EQ(m_menu.At(12).LabelSource[0].y, 192);
}

TEST_F(AdvMenuBuild, KindTwoStartsWithTheMusicSwitch) {
    ASSERT_EQ(BuildAdventureMenu(&m_menu, 0, &m_owner, 0), S_OK);
    // Builds into the menu that already holds the full set of rows: appending would give 15 + 12 =
    // 27.
    ASSERT_EQ(BuildAdventureMenu(&m_menu, 0, &m_owner, kAdvMenuKindNoSave), S_OK);
    ASSERT_EQ(m_menu.GetCount(), 12u) << "the menu is cleared first";
    EXPECT_EQ(m_menu.At(0).Key, static_cast<uint32_t>(ADV_MENU_MUSIC));
    EXPECT_EQ(m_menu.At(0).LabelSource[0].y, 64);
}

TEST_F(AdvMenuBuild, SubMenuRowsAndRefusedArguments) {
    // A row with key -1 ends the table and adds no item, so these three entries give two.
    const SAdvMenuRow sub[] = {{5, 0, 48, 111, 16, true, nullptr}, {7, 0, 80, 111, 16, false, nullptr},
                               {-1, 0, 0, 0, 0, false, nullptr}};
    // Key 0 alone would make a separator; the sub-menu pointer turns the row into an ordinary
    // item.
    const SAdvMenuRow row = {0, 0, 0, 0, 0, false, sub};
    ASSERT_EQ(AddAdventureMenuItem(&m_menu, &row, &m_owner), S_OK);
    ASSERT_EQ(m_menu.GetCount(), 1u);
    EXPECT_EQ(m_menu.At(0).Flags & GsMenu::MIF_SEPARATOR, 0u);
    const GsMenu::CMenu* child = m_menu.At(0).SubMenu;
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->GetCount(), 2u);
    EXPECT_EQ(child->At(0).Flags, static_cast<uint32_t>(GsMenu::MIF_CHECKABLE | GsMenu::MIF_DISABLED));
    EXPECT_EQ(child->At(1).Key, 7u);

    EXPECT_EQ(BuildAdventureMenu(nullptr, 0, &m_owner, 0), E_INVALIDARG);
    EXPECT_EQ(BuildAdventureMenu(&m_menu, 0, nullptr, 0), E_INVALIDARG);
    CVTexture* texture = nullptr;
    EXPECT_EQ(LoadAdventureMenuPicture(&texture, nullptr), E_INVALIDARG);
}

// The result step by chosen item: the switches toggle and play resumes; the others go to
// their steps. The title item asks first; with its confirmation off the answer is yes.
TEST_F(AdvMenuBuild, ResultStepsByItem) {
    CTaskInfo task;
    task.Work = &m_owner;
    m_owner.AdventureTask = &task;
    g_systemInf.SetVoiceEnabled(true);
    m_owner.QueryResult = ADV_MENU_VOICES;
    EXPECT_EQ(MenuResultStep(&task), TASK_STEP_CONTINUE);
    EXPECT_FALSE(g_systemInf.IsVoiceEnabled());
    // A switch leaves MainStep in PendingStep, whereas the items below set Step directly.
    EXPECT_EQ(task.PendingStep, MainStep) << "play resumes";

    const struct {
        int32_t Item;
        TaskStepFn Next;
        STaskStepResult Result;
    } cases[] = {
        {ADV_MENU_SAVE, SaveMenuStep, TASK_STEP_CONTINUE},     {ADV_MENU_LOAD, LoadMenuStep, TASK_STEP_CONTINUE},
        {4, MenuSlotStep, TASK_STEP_CONTINUE},                 {ADV_MENU_SETTINGS, SettingsStep, TASK_STEP_CONTINUE},
        {ADV_MENU_TITLE, EndConfirmStep, TASK_STEP_CONTINUE}, {ADV_MENU_HIDE, HideUiStep, TASK_STEP_CONTINUE},
        {ADV_MENU_BACK_LOG, BackLogStep, TASK_STEP_AGAIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Item);
        // Cleared so that the step found afterwards must come from this call.
        task.Step = nullptr;
        m_owner.QueryResult = c.Item;
        EXPECT_EQ(MenuResultStep(&task), c.Result);
        EXPECT_EQ(task.Step, c.Next);
    }
    // Item 4 selected slot index 1, and the items handled after it left that index alone.
    EXPECT_EQ(m_owner.MenuSlotIndex, 1);

    g_systemInf.SetConfirmationEnabled(8, false);
    EXPECT_EQ(EndConfirmStep(&task), TASK_STEP_CONTINUE);
    // QueryResult still held the back log item from the last case, so the 1 was written by
    // EndConfirmStep; EndConfirmResultStep then goes to EndStep on it.
    EXPECT_EQ(m_owner.QueryResult, 1);
    EXPECT_EQ(EndConfirmResultStep(&task), TASK_STEP_CONTINUE);
    EXPECT_EQ(task.Step, EndStep);
    // Both links are cut because the task is local and ends before m_owner, which would otherwise
    // keep a dangling pointer.
    task.Work = nullptr;
    m_owner.AdventureTask = nullptr;
}

}  // namespace
