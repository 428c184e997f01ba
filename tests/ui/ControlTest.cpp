// The control tree: creation and deletion, layers and the modal token, hover and capture,
// the message protocol between the control, items and their parent, and the navigation.
#include <functional>

#include "ui/UiTestSupport.h"

using namespace GsUIF;

namespace {

// The code CreateItem returns when the parent already holds a child with the requested id,
// whatever class the new item asks for.
constexpr HRESULT E_DUPLICATE = static_cast<HRESULT>(0x80071392);
constexpr HRESULT E_NO_CLASS = static_cast<HRESULT>(0x80070490);

int32_t RefuseCreate(CItem* item, uint32_t message, void* param, void* data) {
    return message == UIM_CREATE ? 0 : DefItemProc(item, message, param, data);
}

// Zero-filling leaves the position at 0, 0 and Modal at 0, so a test sets just what it needs. The
// links make up and left go to the previous sibling, down and right to the next.
SItemParam Param(uint16_t id, uint32_t flags = UIF_SELECTABLE) {
    SItemParam p = {};
    p.Id = id;
    p.Flags = flags;
    p.Width = p.Height = 10;
    p.NavUp = p.NavLeft = NAV_PREVIOUS_SIBLING;
    p.NavDown = p.NavRight = NAV_NEXT_SIBLING;
    return p;
}

}  // namespace

// Refused creations and deletions are checked by their result and by the tree afterwards: the out
// pointer stays null, the child count does not grow, and the id cannot be found.
TEST_F(UiControlTest, CreationRefusalsLeaveTheTreeUnchanged) {
    CItem* item = nullptr;
    SItemParam p = Param(5);
    EXPECT_EQ(m_control.CreateItem(&item, m_group, L"button", &p, nullptr), E_NO_CLASS);  // case differs
    EXPECT_EQ(m_control.CreateItem(nullptr, m_group, L"Item", &p, nullptr), E_INVALIDARG);
    ASSERT_EQ(m_control.CreateItem(&item, m_group, L"Item", &p, nullptr), S_OK);
    CItem* second = nullptr;
    // p still carries id 5, so this fails on the id although the class name is valid this time.
    EXPECT_EQ(m_control.CreateItem(&second, m_group, L"Button", &p, nullptr), E_DUPLICATE);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(m_group->GetChildCount(), 1u);
    EXPECT_EQ(m_group->FindChild(5), item);
    EXPECT_STREQ(item->GetClassName(), L"Item");

    p.Id = 6;
    ASSERT_EQ(m_control.CreateItem(&item, m_group, L"Item", &p, nullptr), S_OK);
    item->SetHandler(RefuseCreate);  // the handler is set after creation, so check a class that refuses
    // One option is announced with no option array. The Radio class refuses at creation, which
    // reaches the caller as E_FAIL, and no half-made child 7 stays in the group.
    SRadioCreate tooFew = {0, 1, nullptr};
    p.Id = 7;
    EXPECT_EQ(m_control.CreateItem(&second, m_group, L"Radio", &p, &tooFew), E_FAIL);
    EXPECT_EQ(m_group->FindChild(7), nullptr);

    // A second control with its own root: a parent from another tree is refused, and neither root
    // can be deleted through m_control.
    CControl other;
    ASSERT_TRUE(other.Initialize());
    p.Id = 8;
    EXPECT_EQ(m_control.CreateItem(&second, other.GetRootItem(), L"Item", &p, nullptr), E_INVALIDARG);
    EXPECT_FALSE(m_control.DeleteItem(m_control.GetRootItem()));
    EXPECT_FALSE(m_control.DeleteItem(other.GetRootItem()));
    // item was overwritten by the second successful creation, so this deletes id 6 and not id 5.
    EXPECT_TRUE(m_control.DeleteItem(item));
    EXPECT_EQ(m_group->FindChild(6), nullptr);
}

// Absolute positions are the parent's plus the child's own: 100 + 10 = 110 before the move, then
// 200 + 10 = 210 across and 60 + 20 = 80 down.
TEST_F(UiControlTest, PositionsFollowTheParentAndDisablingReachesTheSubtree) {
    CItem* panel = Add(20, L"Item", 100, 50, 300, 300, 0);
    CItem* child = Add(21, L"Button", 10, 20, 30, 30, UIF_SELECTABLE, nullptr, panel);
    CItem* stubborn = Add(22, L"Button", 50, 20, 30, 30, UIF_SELECTABLE | UIF_IGNORE_PARENT_DISABLE, nullptr, panel);
    EXPECT_EQ(child->GetAbsoluteX(), 110);
    panel->SetPosition(200, 60);
    EXPECT_EQ(child->GetAbsoluteX(), 210);
    EXPECT_EQ(child->GetAbsoluteY(), 80);
    EXPECT_FALSE(panel->SetSize(-1, 5));

    // The child must hold the focus first, otherwise the check that disabling the parent takes it
    // away would prove nothing.
    ASSERT_TRUE(child->SetFocus(false));
    panel->SetEnabled(false);
    EXPECT_TRUE(child->IsDisabled());
    EXPECT_FALSE(child->IsFocused());
    EXPECT_FALSE(stubborn->IsDisabled());
    // The parent's disabled bit still arrives in the inherited state; UIF_IGNORE_PARENT_DISABLE
    // changes how the item judges itself, not what is passed down.
    EXPECT_EQ(stubborn->GetInheritedState() & 1, 1u);
    CItem* late = Add(23, L"Button", 0, 0, 5, 5, UIF_SELECTABLE, nullptr, panel);
    EXPECT_TRUE(late->IsDisabled());  // a child added to a disabled parent inherits the state
    // Neither child was disabled itself, so clearing the parent's state is enough to bring both
    // back, including the one added while it was set.
    panel->SetEnabled(true);
    EXPECT_FALSE(child->IsDisabled());
    EXPECT_FALSE(late->IsDisabled());
}

// The parent argument decides the layer: naming the root gives -1, which stays active when layers
// are pushed, while a null parent gives the current layer, here 0.
TEST_F(UiControlTest, LayersAndModalModeDecideWhoIsActive) {
    CItem* explicitRoot = nullptr;
    SItemParam p = Param(30);
    ASSERT_EQ(m_control.CreateItem(&explicitRoot, m_control.GetRootItem(), L"Button", &p, nullptr), S_OK);
    CItem* layered = nullptr;
    p.Id = 31;
    ASSERT_EQ(m_control.CreateItem(&layered, nullptr, L"Button", &p, nullptr), S_OK);
    EXPECT_EQ(explicitRoot->GetLayer(), -1);
    EXPECT_EQ(layered->GetLayer(), 0);
    ASSERT_TRUE(layered->SetFocus(false));
    // The current layer goes from 0 to 1, so the item on layer 0 can no longer take the focus.
    ASSERT_TRUE(m_control.PushLayer(nullptr));
    EXPECT_TRUE(explicitRoot->CanFocus());
    EXPECT_FALSE(layered->CanFocus());
    EXPECT_EQ(m_control.GetFocusItem(), nullptr);  // the focus left with its layer
    EXPECT_TRUE(m_control.PopLayer(nullptr));
    EXPECT_FALSE(m_control.PopLayer(nullptr));  // below 0

    void* token = nullptr;
    // BeginModal hands out a token that EndModal needs later. While the mode runs, a second
    // BeginModal is refused and ordinary items cannot be focused, not even those on layer -1.
    ASSERT_EQ(m_control.BeginModal(&token), S_OK);
    void* second = nullptr;
    EXPECT_EQ(m_control.BeginModal(&second), static_cast<HRESULT>(0x8000000A));
    EXPECT_FALSE(explicitRoot->CanFocus());
    CItem* modal = nullptr;
    p.Id = 32;
    // Modal = 1 turns the rule round: this item can be focused while the modal mode runs and loses
    // that when it ends.
    p.Modal = 1;
    ASSERT_EQ(m_control.CreateItem(&modal, m_control.GetRootItem(), L"Button", &p, nullptr), S_OK);
    EXPECT_TRUE(modal->CanFocus());
    int dummy = 0;
    EXPECT_FALSE(m_control.PushLayer(&dummy));
    // A null token gives S_FALSE and a foreign one E_INVALIDARG. Both leave the mode running, as
    // the S_OK for the real token shows.
    EXPECT_EQ(m_control.EndModal(nullptr), S_FALSE);
    EXPECT_EQ(m_control.EndModal(&dummy), E_INVALIDARG);
    EXPECT_EQ(m_control.EndModal(token), S_OK);
    EXPECT_FALSE(modal->CanFocus());
    EXPECT_TRUE(explicitRoot->CanFocus());
}

// Items 10 and 11 overlap from 120 to 150 on both axes. (130, 130) lies in both and goes to 10;
// (160, 160) lies in 11 alone.
TEST_F(UiControlTest, HoverPicksTheLowestIdAndClearsOverEmptyOrDisabledSpace) {
    CItem* a = Add(10, L"Button", 100, 100, 50, 50);
    Add(11, L"Button", 120, 120, 50, 50);
    CItem* off = Add(12, L"Button", 400, 100, 50, 50);
    off->SetEnabled(false);
    Frame(130, 130);
    EXPECT_EQ(FocusId(), 10);
    Frame(600, 600);
    EXPECT_EQ(m_control.GetFocusItem(), nullptr);
    Frame(160, 160);
    EXPECT_EQ(FocusId(), 11);
    Frame(410, 110);
    EXPECT_EQ(m_control.GetFocusItem(), nullptr);
    // No hover while the mouse rests and nothing asks for one.
    a->SetFocus(false);
    // The pointer has not moved since the last frame and the last argument is false, so the focus
    // set by the program survives although the mouse rests on the disabled item.
    Frame(410, 110, 0, 0, 0, 0, 0, false);
    EXPECT_EQ(FocusId(), 10);
    // A parent that refuses the focus leaving keeps it where it is.
    m_log.Answers[UIN_FOCUS_LEAVE] = 1;
    // (160, 160) lies in item 11 alone, so without the refusal the focus would move there.
    Frame(160, 160);
    EXPECT_EQ(FocusId(), 10);
}

// Each case: frames of input, and the notices the group sees.
struct SProtocolCase {
    const char* Name;
    std::function<void(UiControlTest*)> Run;
    // Pairs of notice code and item id in order of arrival: "8:10 2:10" is code 8 from item 10,
    // followed by code 2 from the same item.
    const char* Expected;
};

class ProtocolTest : public UiControlTest {
public:
    // Runs one case on a fresh tree. The control is released, the log and the last mouse position
    // are reset, and the base SetUp runs again, so no focus or notice carries over between cases.
    void Play(const SProtocolCase& c) {
        SCOPED_TRACE(c.Name);
        m_control.Release();
        m_log = SNoticeLog{};
        // Adds the code 10 notices to the text; logs taken without this flag leave them out. It
        // has to be set after the log is replaced.
        m_log.RecordInput = true;
        m_lastX = m_lastY = -1;
        UiControlTest::SetUp();
        Add(10, L"Button", 100, 100, 50, 20, UIF_SELECTABLE | UIF_TREE_STOP_FIRST);
        Add(11, L"Button", 200, 100, 50, 20, UIF_SELECTABLE);
        SScrollBarCreate bar = {SBS_VERTICAL, 10, 0};
        Add(12, L"ScrollBar", 300, 100, 10, 100, UIF_SELECTABLE, &bar);
        c.Run(this);
        EXPECT_EQ(m_log.Text(), c.Expected);
    }
    void Hover(int32_t x, int32_t y) { Frame(x, y); }
    // Repeats the last mouse position, so the notches go to whatever the pointer already rests on.
    void Wheel(int32_t notches) { Frame(m_lastX, m_lastY, 0, 0, 0, 0, notches, false); }
    // Passes the button as held but not as newly pressed, so it continues an earlier Press and
    // does not start another.
    void Drag(int32_t x, int32_t y) { Frame(x, y, KG_LCLICK); }
    // Passes the key as held, newly pressed and repeating at once, with the mouse left where it
    // was.
    void KeyPress(uint32_t key) { Frame(m_lastX, m_lastY, key, key, key, 0, 0, false); }
    // GoogleTest builds this class name from the fixture and the test name, so renaming the
    // Sequences test means changing this line too.
    friend class ProtocolTest_Sequences_Test;
};

TEST_F(ProtocolTest, Sequences) {
    const SProtocolCase cases[] = {
        {"click", [](UiControlTest* t) {
             // Focus by mouse gives 8 and then 2. The press adds 4, and the release inside the
             // button adds 11, which is the click.
             auto* p = static_cast<ProtocolTest*>(t);
             p->Hover(110, 110);
             p->Press(110, 110);
             p->Release(110, 110);
         }, "8:10 2:10 10:10 4:10 10:10 11:10"},
        {"press dragged off and released outside: no click, the focus goes", [](UiControlTest* t) {
             // Sliding off gives 6, but the pressed button keeps the focus while the mouse button
             // is held. The 9 and 7 of the focus leaving come last, with the release, and there is
             // no 11.
             auto* p = static_cast<ProtocolTest*>(t);
             p->Hover(110, 110);
             p->Press(110, 110);
             p->Drag(600, 600);
             p->Release(600, 600);
         }, "8:10 2:10 10:10 4:10 6:10 10:10 10:10 9:10 7:10"},
        {"press dragged off and back on", [](UiControlTest* t) {
             // Coming back onto the button with the mouse button still held gives a second 4, and
             // the release then counts as a click with 11.
             auto* p = static_cast<ProtocolTest*>(t);
             p->Hover(110, 110);
             p->Press(110, 110);
             p->Drag(600, 600);
             p->Drag(112, 112);
             p->Release(112, 112);
         }, "8:10 2:10 10:10 4:10 6:10 10:10 4:10 10:10 10:10 11:10"},
        {"wheel over the scroll bar", [](UiControlTest* t) {
             // (305, 150) is inside the bar, so 17 reports the part under the pointer. Two notches
             // in one frame give a single 21, and the wheel brings no code 10.
             auto* p = static_cast<ProtocolTest*>(t);
             p->Hover(305, 150);
             p->Wheel(-2);
         }, "8:12 2:12 17:12 21:12"},
        {"keys from nothing focused: down enters, right moves on", [](UiControlTest* t) {
             // (900, 600) is over no item. Down enters at item 10 and right follows its link to
             // 11; focus taken by key is followed by 3, where the mouse gives 2.
             auto* p = static_cast<ProtocolTest*>(t);
             p->Hover(900, 600);
             p->KeyPress(KG_DOWN);
             p->KeyPress(KG_RIGHT);
         }, "8:10 3:10 10:10 10:10 9:10 7:10 8:11 3:11"},
        {"decide and cancel on a focused button", [](UiControlTest* t) {
             // Decide gives 12 and cancel 16. The group does not answer 16, so no 9 or 7 follows
             // and the button keeps the focus.
             auto* p = static_cast<ProtocolTest*>(t);
             p->Hover(110, 110);
             p->KeyPress(KG_DECIDE);
             p->KeyPress(KG_CANCEL);
         }, "8:10 2:10 10:10 12:10 10:10 16:10"},
    };
    for (const SProtocolCase& c : cases) Play(c);
}

// What the parent returns for a notice steers the control. The log's Answers map supplies that
// value by code, and an entry stays in force until it is erased.
TEST_F(UiControlTest, ParentAnswersControlTheFlow) {
    CItem* a = Add(10, L"Button", 100, 100, 50, 20);
    Add(11, L"Button", 200, 100, 50, 20);
    a->SetFocus(false);
    m_log.Clear();
    // Code 10 answered: no form reaction and no navigation for that frame.
    m_log.Answers[UIN_INPUT] = 1;
    // Right would move the focus to 11 and decide would press the button. Both are sent in one
    // frame to show that the answer stops navigation and form alike.
    Frame(0, 0, KG_RIGHT | KG_DECIDE, KG_RIGHT | KG_DECIDE, KG_RIGHT | KG_DECIDE, 0, 0, false);
    EXPECT_EQ(FocusId(), 10);
    EXPECT_EQ(m_log.Text(), "");
    // Left in place, this answer would also swallow the cancel key of the next step.
    m_log.Answers.erase(UIN_INPUT);
    // Code 16 answered non-zero: the button drops the focus.
    m_log.Answers[UIN_CANCEL] = 1;
    Frame(0, 0, KG_CANCEL, KG_CANCEL, KG_CANCEL, 0, 0, false);
    EXPECT_EQ(m_control.GetFocusItem(), nullptr);
    // Code 8 answered non-zero: the focus stays empty.
    m_log.Answers[UIN_FOCUS_ARRIVE] = 1;
    EXPECT_FALSE(a->SetFocus(false));
    EXPECT_EQ(m_control.GetFocusItem(), nullptr);
}

TEST_F(UiControlTest, CaptureKeepsTheFocusAndTellsWhetherThePointerIsInside) {
    struct SSeen {
        std::vector<int> Inside;
    } seen;
    // The handler is a lambda without captures, which can still use a static pointer but not the
    // local seen.
    static SSeen* current = nullptr;
    current = &seen;
    CItem* a = Add(10, L"Item", 100, 100, 50, 20);
    a->SetHandler([](CItem* item, uint32_t message, void* param, void* data) -> int32_t {
        if (message == UIM_MOUSE) current->Inside.push_back(static_cast<SMouseParam*>(param)->Inside);
        return DefItemProc(item, message, param, data);
    });
    // The focus has to arrive first, because SetCapture is refused for an item that does not hold
    // it.
    Frame(110, 110);
    ASSERT_TRUE(a->SetCapture());
    // (500, 500) is outside the item. Capture still brings it the mouse message, now with Inside
    // 0, which makes two messages for two frames.
    Frame(500, 500);
    EXPECT_EQ(FocusId(), 10);
    ASSERT_EQ(seen.Inside.size(), 2u);
    EXPECT_EQ(seen.Inside[0], 1);
    EXPECT_EQ(seen.Inside[1], 0);
    Frame(600, 600);  // held nothing, but the capture stays until the focus changes
    EXPECT_EQ(FocusId(), 10);
    EXPECT_FALSE(m_control.SetCapture(m_group));  // only the focused item captures
}

// Navigation: a row of five items; for each direction, disabled and hidden items are passed.
TEST_F(UiControlTest, KeyNavigationSkipsDisabledAndHiddenItemsInEveryDirection) {
    CItem* items[5];
    // Ids 10 to 14 in a row. With 11 disabled and 13 hidden, only 10, 12 and 14 can be reached.
    for (int i = 0; i < 5; ++i) items[i] = Add(static_cast<uint16_t>(10 + i), L"Button", 100 * i, 0, 50, 50);
    items[1]->SetEnabled(false);
    items[3]->SetHidden(true);
    struct SCase {
        uint32_t Key;
        uint16_t From, To;
    } cases[] = {
        {KG_RIGHT, 10, 12}, {KG_DOWN, 12, 14}, {KG_DOWN, 14, 10},  // wraps to the first
        {KG_LEFT, 12, 10},  {KG_UP, 14, 12},   {KG_UP, 10, 14},    // wraps to the last
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << c.Key << " from " << std::dec << c.From);
        ASSERT_TRUE(m_group->FindChild(c.From)->SetFocus(false));
        // The pointer is kept over empty space with hovering off, so the key alone decides where
        // the focus goes.
        Frame(900, 600, c.Key, c.Key, c.Key, 0, 0, false);
        EXPECT_EQ(FocusId(), c.To);
    }
}

TEST_F(UiControlTest, HiddenItemsAndTheirChildrenTakeTheFocusByNoPath) {
    // The panel has no UIF_SELECTABLE, so it cannot take the focus itself; it matters only through
    // its hidden state.
    CItem* panel = Add(20, L"Item", 0, 0, 600, 300, 0);  // as the tray holds its buttons
    CItem* inPanel = Add(21, L"Button", 100, 100, 50, 50, UIF_SELECTABLE, nullptr, panel);
    CItem* alone = Add(22, L"Button", 300, 100, 50, 50);
    alone->SetHidden(true);
    panel->SetHidden(true);
    for (CItem* item : {inPanel, alone}) {
        SCOPED_TRACE(item->GetId());
        EXPECT_FALSE(item->CanFocus());
        item->SetFocus(false);
        EXPECT_EQ(m_control.GetFocusItem(), nullptr);  // a direct request
        // Five pixels inside the item's corner, so the pointer would hit it if it were shown.
        const RECT r = item->GetAbsoluteRect();
        Frame(r.left + 5, r.top + 5);
        EXPECT_EQ(m_control.GetFocusItem(), nullptr);  // the mouse
    }
    Frame(900, 600, KG_DOWN, KG_DOWN, KG_DOWN, 0, 0, false);  // entry from nothing focused
    EXPECT_EQ(m_control.GetFocusItem(), nullptr);

    // Shown again, the child takes the focus; hiding its parent takes it away.
    panel->SetHidden(false);
    Frame(110, 110);
    EXPECT_EQ(m_control.GetFocusItem(), inPanel);
    // The focus goes within this call; no frame has to run first.
    panel->SetHidden(true);
    EXPECT_EQ(m_control.GetFocusItem(), nullptr);
}

TEST_F(UiControlTest, NavigationLinksAndSearches) {
    CItem* a = Add(10, L"Button", 0, 0, 10, 10);
    CItem* b = Add(11, L"Button", 20, 0, 10, 10, UIF_SELECTABLE | UIF_DISABLED);
    CItem* c = Add(12, L"Button", 40, 0, 10, 10);
    // A chain of ids that comes back to the start gives the start.
    a->SetNavigationRight(11);
    b->SetNavigationRight(10);
    // The right link of 10 leads to 11, which is disabled and so passed, and its link leads back
    // to 10.
    EXPECT_EQ(a->FindRelated(0x301), a);
    // A loop that never returns ends with a report and no target.
    b->SetNavigationRight(12);
    // With 11 and 12 both disabled and linked to each other, the search goes round between them
    // and never meets 10 again.
    c->SetEnabled(false);
    c->SetNavigationRight(11);
    EXPECT_EQ(a->FindRelated(0x301), nullptr);
    c->SetEnabled(true);
    // Next sibling wraps, except with option 8.
    EXPECT_EQ(c->FindRelated(0x401), a);
    EXPECT_EQ(c->FindRelated(0x409), nullptr);
    // 0x20002 is no rule: the key takes the focus away; 0x30000 keeps it.
    a->SetNavigationDown(0x20002);
    a->SetFocus(false);
    Frame(900, 600, KG_DOWN, KG_DOWN, KG_DOWN, 0, 0, false);
    EXPECT_EQ(m_control.GetFocusItem(), nullptr);
    a->SetNavigationDown(NAV_STAY);
    // The key before this one cleared the focus, so it is set again to show that NAV_STAY keeps
    // it.
    a->SetFocus(false);
    Frame(900, 600, KG_DOWN, KG_DOWN, KG_DOWN, 0, 0, false);
    EXPECT_EQ(FocusId(), 10);
}

TEST_F(UiControlTest, TreeOrderSearchesStopAtMarkedItems) {
    // Two panels: the first holds x and y, the second z. Ids need to differ among siblings only,
    // so x and z share id 1, and the checks compare pointers rather than ids.
    CItem* p1 = Add(10, L"Item", 0, 0, 100, 100, 0);
    CItem* x = Add(1, L"Button", 0, 0, 10, 10, UIF_SELECTABLE | UIF_TREE_STOP_FIRST, nullptr, p1);
    CItem* y = Add(2, L"Button", 0, 0, 10, 10, UIF_SELECTABLE, nullptr, p1);
    CItem* p2 = Add(20, L"Item", 0, 0, 100, 100, 0);
    CItem* z = Add(1, L"Button", 0, 0, 10, 10, UIF_SELECTABLE | UIF_TREE_STOP_FIRST, nullptr, p2);
    // Both searches cross from the first panel into the second. From x, the unmarked y is passed
    // on the way to z.
    EXPECT_EQ(x->FindRelated(0x601), z);
    EXPECT_EQ(y->FindRelated(0x601), z);
    EXPECT_EQ(z->FindRelated(0x701), x);  // y is passed: it is no stop
    x->SetEnabled(false);
    EXPECT_EQ(z->FindRelated(0x701), y);  // the stop fails the options: the last item passed that did not
    x->SetEnabled(true);
    EXPECT_EQ(x->FindRelated(0x701), nullptr);  // climbs past the top
    EXPECT_EQ(z->FindRelated(0x601), nullptr);  // no wrap-around
    // Up with nothing focused: the entry point x, then the sibling before it (wrapping to y).
    Frame(900, 600, KG_UP, KG_UP, KG_UP, 0, 0, false);
    EXPECT_EQ(m_control.GetFocusItem(), y);
}

TEST_F(UiControlTest, EntryMessageClimbsToAParentThatSetsTheTarget) {
    // Static so that the handler below, a lambda without captures, can reach it.
    static CItem* redirect = nullptr;
    CItem* a = Add(10, L"Button", 0, 0, 10, 10, UIF_SELECTABLE | UIF_TREE_STOP_FIRST);
    redirect = Add(11, L"Button", 20, 0, 10, 10);
    // Replaces the group's handler: UIM_ENTRY is answered by writing Target, everything else still
    // goes to RecordingGroupProc. Item 10 carries the entry mark, yet the focus lands on 11.
    m_group->SetHandler([](CItem* item, uint32_t message, void* param, void* data) -> int32_t {
        if (message == UIM_ENTRY) {
            static_cast<SEntryParam*>(param)->Target = redirect;
            return 0;
        }
        return RecordingGroupProc(item, message, param, data);
    });
    Frame(900, 600, KG_DOWN, KG_DOWN, KG_DOWN, 0, 0, false);
    EXPECT_EQ(FocusId(), 11);
    (void)a;
}

// Changes made under the lock are dropped, not kept for later: after SetItemId(7) and ClearItemId
// the id is still 42, and clearing works again once unlocked.
TEST(UiItemFocus, LockKeepsTheId) {
    CItemFocus holder;
    EXPECT_FALSE(holder.HasItemId());
    holder.SetItemId(42);
    holder.Lock();
    holder.SetItemId(7);
    holder.ClearItemId();
    EXPECT_TRUE(holder.HasItemId());
    EXPECT_EQ(holder.GetItemId(), 42);
    holder.Unlock();
    holder.ClearItemId();
    EXPECT_FALSE(holder.HasItemId());
}

TEST_F(UiControlTest, EventMonitorSeesEveryMessageAndDeletionClearsTheFocus) {
    static std::vector<uint32_t> messages;
    // The vector is static and would otherwise keep the messages of an earlier run when the test
    // is repeated.
    messages.clear();
    // Installed before the item is added so that its UIM_CREATE is the first message seen.
    // UIM_DESTROY must be the last, so whatever the lost focus sends comes before it.
    m_control.SetEventMonitor([](CItem*, uint32_t message, void*, void*) { messages.push_back(message); }, nullptr);
    CItem* a = Add(10, L"Button", 0, 0, 10, 10);
    ASSERT_TRUE(a->SetFocus(false));
    EXPECT_TRUE(m_control.DeleteItem(a));
    EXPECT_EQ(m_control.GetFocusItem(), nullptr);
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front(), UIM_CREATE);
    EXPECT_EQ(messages.back(), UIM_DESTROY);
    m_control.SetEventMonitor(nullptr, nullptr);
}
