// The standard forms: button press modes, scroll-bar arithmetic and mouse states, radio
// options, and the edit box's caret.
#include "Common/MainWindow.h"
#include "ui/UiTestSupport.h"

using namespace GsUIF;

namespace {

// The user data is a void pointer read back as IItemForm first; the dynamic_cast then finds the
// real form and gives null if the item has a form of another class.
CScrollBarForm* BarOf(CItem* item) { return dynamic_cast<CScrollBarForm*>(static_cast<IItemForm*>(item->GetUserData())); }
CRadioButtonForm* RadioOf(CItem* item) {
    return dynamic_cast<CRadioButtonForm*>(static_cast<IItemForm*>(item->GetUserData()));
}
CEditBoxForm* EditOf(CItem* item) { return dynamic_cast<CEditBoxForm*>(static_cast<IItemForm*>(item->GetUserData())); }

}  // namespace

// Three buttons side by side: 10 with press mode 1, 11 with the right-button option, 12 with
// neither. The notice log shows which presses each one accepts.
TEST_F(UiControlTest, ButtonPressModesAndTheRightButton) {
    SButtonCreate slide = {1, 0, {0, 0}};
    Add(10, L"Button", 100, 100, 50, 20, UIF_SELECTABLE, &slide);
    SButtonCreate right = {0, 1, {0, 0}};
    Add(11, L"Button", 200, 100, 50, 20, UIF_SELECTABLE, &right);
    Add(12, L"Button", 300, 100, 50, 20);
    // Sliding onto a press-mode-1 button with the button held presses it at once.
    Frame(600, 600, KG_LCLICK);
    // The mouse button was already down outside, so no new press happens here. Code 4 comes from
    // the pointer arriving, and holding on in the next frame adds no second one.
    Frame(110, 110, KG_LCLICK);
    Frame(112, 110, KG_LCLICK);
    Release(112, 110);
    EXPECT_EQ(m_log.Text(), "8:10 2:10 4:10 11:10");
    // The right button presses only a button with the right-button option.
    m_log.Clear();
    Frame(210, 110);
    // The right button is passed as held, new and repeating; the next frame passes it in the
    // release argument. Item 11 answers with 4 and 11.
    Frame(210, 110, KG_RCLICK, KG_RCLICK, KG_RCLICK, 0, 0, false);
    Frame(210, 110, 0, 0, 0, KG_RCLICK, 0, false);
    EXPECT_EQ(m_log.Text(), "9:10 7:10 8:11 2:11 4:11 11:11");
    m_log.Clear();
    Frame(310, 110);
    Frame(310, 110, KG_RCLICK, KG_RCLICK, KG_RCLICK, 0, 0, false);
    Frame(310, 110, 0, 0, 0, KG_RCLICK, 0, false);
    // The same input on item 12 brings the focus notices alone, with neither 4 nor 11.
    EXPECT_EQ(m_log.Text(), "9:11 7:11 8:12 2:12");
    // A held press repeats with the input layer's repeat.
    m_log.Clear();
    Press(310, 110);
    // The button is held and repeating but not newly pressed, which gives code 5 and not another
    // 4.
    Frame(310, 110, KG_LCLICK, 0, KG_LCLICK, 0, 0, false);
    EXPECT_EQ(m_log.Text(), "4:12 5:12");
    auto* form = dynamic_cast<CButtonForm*>(static_cast<IItemForm*>(m_group->FindChild(12)->GetUserData()));
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->SetState(4));
}

// Covers the limits of value and range, the box length, and the conversion between a caller's own
// units and the bar's steps.
TEST_F(UiControlTest, ScrollBarArithmetic) {
    SScrollBarCreate create = {SBS_VERTICAL | SBS_EXCLUDE_PAGE, 10, 0};
    // 120 pixels long with a 10-pixel button at either end leaves a track of 100.
    CItem* item = Add(10, L"ScrollBar", 0, 0, 10, 120, UIF_SELECTABLE, &create);
    CScrollBarForm* bar = BarOf(item);
    ASSERT_NE(bar, nullptr);
    bar->SetRange(10);
    bar->SetPageSize(3);
    // With the page excluded the highest value is range minus page, 10 - 3 = 7, so a move of 100
    // stops there.
    bar->ScrollBy(100, true);
    EXPECT_EQ(bar->GetValue(), 7);
    RECT box = {}, up = {};
    ASSERT_TRUE(bar->GetPartScreenRect(CScrollBarForm::PART_BOX, &box));
    ASSERT_TRUE(bar->GetPartScreenRect(CScrollBarForm::PART_UP, &up));
    EXPECT_EQ(box.bottom, up.top);  // the box touches the end of the track
    // 3 / 10 in 16.16 is 19660.8, cut to 19660; times 100 and divided by 65536 that is 29.99,
    // which is cut to 29 rather than rounded to 30.
    EXPECT_EQ(box.bottom - box.top, 29);  // 3 / 10 of the 100-pixel track, in 16.16 fixed point

    // The range is held between 1 and 30000; 250 lies inside and is stored unchanged.
    const struct {
        int32_t In, Stored;
    } ranges[] = {{40000, 30000}, {0, 1}, {-5, 1}, {250, 250}};
    for (const auto& r : ranges) {
        bar->SetRange(r.In);
        EXPECT_EQ(bar->GetRange(), r.Stored) << r.In;
    }
    // A step of 0 counts as 1 and divides nothing by zero.
    SScrollRange range = {0, 50, 0, 5};
    ASSERT_TRUE(SetScrollRange(bar, &range));
    EXPECT_EQ(bar->GetRange(), 50);
    ASSERT_TRUE(SetScrollBarValue(bar, &range, 20));
    EXPECT_EQ(GetScrollBarValue(bar, &range), 20);
    // From 100 to 200 in steps of 10. The request for 500 is limited to 200, which is (200 - 100)
    // / 10 = 10 steps from the start, the value that Describe prints below.
    range = {100, 200, 10, 2};
    ASSERT_TRUE(SetScrollRange(bar, &range));
    ASSERT_TRUE(SetScrollBarValue(bar, &range, 500));
    EXPECT_EQ(GetScrollBarValue(bar, &range), 200);
    EXPECT_FALSE(bar->SetPartRect(3, &box));
    EXPECT_STREQ(CScrollBarForm::GetPartName(4), L"DownMatgin");
    EXPECT_STREQ(CScrollBarForm::GetStateName(8), L"unknown");
    wchar_t text[64];
    bar->Describe(text, 64);
    EXPECT_STREQ(text, L"Focus=none, Hit=none, Value=10");
}

TEST_F(UiControlTest, ScrollBarWheelKeysAndButtons) {
    SScrollBarCreate create = {SBS_VERTICAL, 10, 0};
    CItem* item = Add(10, L"ScrollBar", 100, 100, 10, 120, UIF_SELECTABLE, &create);
    CScrollBarForm* bar = BarOf(item);
    bar->SetRange(20);
    bar->SetPageSize(5);
    // Starting at 10 of 20 leaves room in both directions for the wheel and key moves that follow.
    bar->SetValue(10);
    Frame(105, 115);  // over the track
    m_log.Clear();
    Frame(105, 115, 0, 0, 0, 0, 1, false);  // one notch away with 3 lines per notch (the system default)
    ASSERT_EQ(m_log.Values.size(), 1u);
    // A notch away from the user lowers the value. The expected amount is read from the system
    // setting, so the test does not depend on the default of 3.
    EXPECT_EQ(m_log.Values[0].Change, -static_cast<int32_t>(GetWheelScrollLines()));
    // Keys: down scrolls by one and holds the "Up" part; decide held pages.
    const int32_t before = bar->GetValue();
    Frame(105, 115, KG_DOWN, KG_DOWN, KG_DOWN, 0, 0, false);
    EXPECT_EQ(bar->GetValue(), before + 1);
    EXPECT_EQ(bar->GetState(), CScrollBarForm::KEY_HOLD);
    // Down repeats while decide is held, so this move is a page of 5 on top of the earlier step of
    // 1, which gives before + 6.
    Frame(105, 115, KG_DOWN | KG_DECIDE, 0, KG_DOWN, 0, 0, false);
    EXPECT_EQ(bar->GetValue(), before + 6);
    Frame(105, 115, 0, 0, 0, KG_DOWN | KG_DECIDE, 0, false);
    EXPECT_EQ(bar->GetState(), CScrollBarForm::SELECT);

    // A held button released with the pointer off it: code 20 twice for that part.
    bar->SetValue(0);
    // The bar spans y 100 to 220 and its last button the final 10 pixels, so y 215 is on it.
    Frame(105, 215);  // the bottom button, "Up"
    m_log.Clear();
    Press(105, 215);
    // The press itself scrolls by one; no repeat is needed.
    EXPECT_EQ(bar->GetValue(), 1);
    Frame(600, 600, KG_LCLICK);
    Release(600, 600);
    // Counts the leave notices of the pressed button alone, since other parts may report too.
    int leaves = 0;
    for (const SNoticePart& p : m_log.Parts)
        if (p.Code == UIN_PART_LEAVE && p.Part == CScrollBarForm::PART_UP) ++leaves;
    EXPECT_EQ(leaves, 2);
}

// Follows one held press through a drag, a loss of the box by moving too far sideways, and a
// return that picks the drag up again.
TEST_F(UiControlTest, ScrollBarDragLosesAndResumes) {
    SScrollBarCreate create = {SBS_VERTICAL, 10, 0};
    CItem* item = Add(10, L"ScrollBar", 100, 100, 10, 120, UIF_SELECTABLE, &create);
    CScrollBarForm* bar = BarOf(item);
    bar->SetRange(100);
    bar->SetPageSize(25);  // box 25 pixels, travel 75
    ASSERT_EQ(bar->GetTravel(), 75);
    RECT box = {};
    // Read before the drag starts; the later pointer positions are all measured from this first
    // top edge.
    bar->GetPartScreenRect(CScrollBarForm::PART_BOX, &box);
    Frame(105, box.top + 5);
    Press(105, box.top + 5);
    EXPECT_EQ(bar->GetState(), CScrollBarForm::BOX_HOLD);
    // Grabbed 5 pixels into the box and now at 35, so the box has moved 30. Of a travel of 75 and
    // a range of 100 that gives 30 / 75 x 100 = 40.
    Frame(105, box.top + 35, KG_LCLICK);
    EXPECT_EQ(bar->GetBoxOffset(), 30);
    EXPECT_EQ(bar->GetValue(), 40);
    m_log.Clear();
    Frame(200, box.top + 35, KG_LCLICK);  // more than 32 pixels to the right of the track
    EXPECT_EQ(bar->GetState(), CScrollBarForm::BOX_LOST);
    // The value falls back to 0, where it stood at the press, and the parent is told with a change
    // of -40.
    EXPECT_EQ(bar->GetValue(), 0);
    ASSERT_FALSE(m_log.Values.empty());
    EXPECT_EQ(m_log.Values.back().Value, 0);
    EXPECT_EQ(m_log.Values.back().Change, -40);
    // Back near the track with the button still held. The grip of 5 pixels is remembered: 20 - 5 =
    // 15, and 15 / 75 x 100 = 20.
    Frame(108, box.top + 20, KG_LCLICK);
    EXPECT_EQ(bar->GetState(), CScrollBarForm::BOX_HOLD);
    EXPECT_EQ(bar->GetBoxOffset(), 15);
    Release(108, box.top + 20);
    EXPECT_EQ(bar->GetValue(), 20);
    EXPECT_EQ(bar->GetState(), CScrollBarForm::SELECT);
}

TEST_F(UiControlTest, ScrollBarMarginGrabsTheBoxByItsCentre) {
    SScrollBarCreate create = {SBS_VERTICAL | SBS_MARGIN_GRABS, 10, 0};
    CItem* item = Add(10, L"ScrollBar", 100, 100, 10, 120, UIF_SELECTABLE, &create);
    CScrollBarForm* bar = BarOf(item);
    bar->SetRange(100);
    bar->SetPageSize(25);
    // The track runs from 110 to 210 and the 25-pixel box covers 110 to 135, so y 170 is well
    // below it.
    Frame(105, 170);  // in the margin below the box: counts as the box
    EXPECT_EQ(bar->GetCurrentPart(), CScrollBarForm::PART_BOX);
    Press(105, 170);
    RECT box = {};
    bar->GetPartScreenRect(CScrollBarForm::PART_BOX, &box);
    // The press moves the box so that its middle lies under the pointer; hovering has only chosen
    // the part.
    EXPECT_EQ((box.top + box.bottom) / 2, 170);
    EXPECT_EQ(bar->GetState(), CScrollBarForm::BOX_HOLD);
}

TEST_F(UiControlTest, RadioOptionsByKeysAndMouse) {
    // The first field marks an option as disabled, here the middle one; the rest is its rectangle
    // relative to the item.
    const SRadioOptionDesc options[] = {{0, 0, 0, 20, 20}, {1, 30, 0, 20, 20}, {0, 60, 0, 20, 20}};
    SRadioCreate create = {RBS_VERTICAL_KEYS, 3, options};
    CItem* item = Add(10, L"Radio", 100, 100, 80, 20, UIF_SELECTABLE, &create);
    CRadioButtonForm* radio = RadioOf(item);
    ASSERT_NE(radio, nullptr);
    // Focus by key makes option 0 current; down skips the disabled option.
    ASSERT_TRUE(item->SetFocus(false));
    EXPECT_EQ(radio->GetCurrentOption(), 0);
    m_log.Clear();
    Frame(900, 600, KG_DOWN, KG_DOWN, KG_DOWN, 0, 0, false);
    EXPECT_EQ(radio->GetCurrentOption(), 2);
    // Option 2 is the last, so another step down wraps to 0. Each of the two moves gives 26 for
    // the option left and then 23 twice.
    Frame(900, 600, KG_DOWN, KG_DOWN, KG_DOWN, 0, 0, false);
    EXPECT_EQ(radio->GetCurrentOption(), 0);
    EXPECT_EQ(m_log.Text(), "26:10 23:10 23:10 26:10 23:10 23:10");
    // A click on option 2: 24, 27, then 23.
    Frame(165, 110);
    m_log.Clear();
    // x 165 is 65 inside the item, and option 2 covers 60 to 80.
    Press(165, 110);
    Release(165, 110);
    EXPECT_EQ(m_log.Text(), "24:10 27:10 23:10");
    EXPECT_EQ(radio->GetChosenOption(), 2);
    // Pressing, moving off and releasing over nothing: 24, 25, 26 twice, nothing chosen.
    Frame(105, 110);
    m_log.Clear();
    Press(105, 110);
    // 50 inside the item is the gap between option 1, which ends there, and option 2, which starts
    // at 60.
    Frame(150, 110, KG_LCLICK);
    Release(150, 110);
    EXPECT_EQ(m_log.Text(), "24:10 25:10 26:10 26:10");
    // Still 2 from the click before: an abandoned press does not change the choice.
    EXPECT_EQ(radio->GetChosenOption(), 2);
    // Losing the focus with an option current: 26 for it, then 7.
    Frame(105, 110);
    m_log.Clear();
    item->KillFocus();
    EXPECT_EQ(m_log.Text(), "9:10 26:10 7:10");
    // Three options have the indexes 0 to 2, so 3 is refused.
    EXPECT_FALSE(radio->GetOptionRect(3, nullptr));
}

TEST_F(UiControlTest, EditBoxCaretAndItsEnd) {
    // The Windows caret belongs to a window, so the test needs a real one. It is created without
    // WS_VISIBLE and does not appear.
    HWND window = CreateWindowExW(0, L"STATIC", L"edit", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    SetEditCaretWindow(window);
    CItem* item = Add(10, L"Edit", 40, 30, 100, 16);
    CEditBoxForm* edit = EditOf(item);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetState(), CEditBoxForm::IDLE);
    Frame(50, 35);
    EXPECT_EQ(edit->GetState(), CEditBoxForm::FOCUSED);
    // Cancel before editing goes to the default handler: nothing happens.
    Frame(50, 35, KG_CANCEL, KG_CANCEL, KG_CANCEL, 0, 0, false);
    EXPECT_EQ(edit->GetState(), CEditBoxForm::FOCUSED);
    Press(50, 35);
    EXPECT_EQ(edit->GetState(), CEditBoxForm::EDITING);
    EXPECT_TRUE(edit->HasCaret());
    POINT caret = {};
    ASSERT_TRUE(GetCaretPos(&caret));
    // The caret stands at the item's top left corner, (40, 30), and GetCaretPos reports it in the
    // window's client coordinates.
    EXPECT_EQ(caret.x, 40);
    EXPECT_EQ(caret.y, 30);
    // Editing holds the mouse capture as long as it lasts; ending it must give up the caret and
    // the capture together.
    EXPECT_TRUE(m_control.HasCapture());
    Release(50, 35);
    Press(50, 35);  // ends editing
    EXPECT_FALSE(edit->HasCaret());
    EXPECT_FALSE(m_control.HasCapture());
    Release(50, 35);
    Press(50, 35);  // no new start while the focus stays
    EXPECT_FALSE(edit->HasCaret());
    Release(50, 35);
    // Away and back: editing starts again; losing the focus removes the caret.
    Frame(600, 600);
    Frame(50, 35);
    Press(50, 35);
    EXPECT_TRUE(edit->HasCaret());
    item->KillFocus();
    EXPECT_FALSE(edit->HasCaret());
    EXPECT_EQ(edit->GetState(), CEditBoxForm::NOT_FOCUSED);
    // The form code must let go of the handle before the window is destroyed.
    SetEditCaretWindow(nullptr);
    DestroyWindow(window);
}

// Moves the bar by program calls: layout, fixed box size, conversion between box offset and value,
// part lookup, and the notices a part change sends.
TEST_F(UiControlTest, ScrollBarGeometryAndProgramMoves) {
    SScrollBarCreate create = {0, 10, 0};  // horizontal
    CItem* item = Add(10, L"ScrollBar", 100, 100, 120, 10, UIF_SELECTABLE, &create);
    CScrollBarForm* bar = BarOf(item);
    RECT r = {};
    ASSERT_TRUE(bar->GetPartRect(1, &r));
    // Part rectangles are relative to the item, 120 - 10 = 110; on the screen the same edge would
    // be at 210.
    EXPECT_EQ(r.left, 110);  // the end button of a 120-wide bar
    // Now 10 wide and 120 high with 20-pixel buttons. It is set again after the switch to
    // vertical, where the track becomes 120 - 2 x 20 = 80.
    EXPECT_TRUE(bar->SetGeometry(0, 0, 10, 120, 20, -1));
    bar->SetVertical(true);
    EXPECT_TRUE(bar->SetGeometry(0, 0, 10, 120, 20, -1));
    ASSERT_TRUE(bar->GetPartRect(2, &r));
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.bottom, 100);  // track 80
    EXPECT_FALSE(bar->SetGeometry(0, 0, -1, 10, 2, -1));
    bar->SetRange(80);
    bar->SetPageSize(0);
    EXPECT_EQ(bar->GetPageSize(), 1);
    bar->SetFixedBoxSize(true);
    bar->SetBoxSize(20);
    EXPECT_EQ(bar->GetBoxLength(), 20);
    // The track of 80 less the fixed box of 20. Moving the box by 30 of these 60 pixels gives 30 /
    // 60 x 80 = 40.
    EXPECT_EQ(bar->GetTravel(), 60);
    bar->MoveBoxBy(30);
    EXPECT_EQ(bar->GetValue(), 40);
    bar->SetBoxOffset(1000, true);
    EXPECT_EQ(bar->GetBoxOffset(), 60);
    bar->SetExcludePage(true);
    bar->SetPageSize(10);
    bar->SetValue(35);
    // Excluding a page of 10 leaves 80 - 10 = 70 steps, so 35 is half way and the box stands at
    // half of 60.
    EXPECT_EQ(bar->GetBoxOffset(), 30);  // 35 of 70 steps
    // On the screen the box covers y 150 to 170, which is 100 + 20 + 30 and 20 more, so y 155 hits
    // it.
    EXPECT_EQ(bar->GetPartAt(105, 100 + 20 + 35), CScrollBarForm::PART_BOX);
    EXPECT_EQ(bar->GetPartAt(105, 105), CScrollBarForm::PART_DOWN);
    EXPECT_EQ(bar->GetPartAt(500, 500), CScrollBarForm::PART_NONE);
    // Program part moves send the hover notices; silent ones are marked as not by mouse.
    ASSERT_TRUE(item->SetFocus(false));
    m_log.Clear();
    // The third argument is what marks the notice: true here gives ByMouse 0, false in the next
    // call gives 1. The second call also sends 20 for the part being left.
    bar->SetCurrentPart(CScrollBarForm::PART_UP, false, true, false);
    bar->SetCurrentPart(CScrollBarForm::PART_BOX, false, false, false);
    EXPECT_EQ(m_log.Text(), "17:10 20:10 17:10");
    ASSERT_EQ(m_log.Parts.size(), 3u);
    EXPECT_EQ(m_log.Parts[0].ByMouse, 0);
    EXPECT_EQ(m_log.Parts[2].ByMouse, 1);
    EXPECT_EQ(bar->GetState(), CScrollBarForm::SELECT);
    // With style 0x100 only the parts answer the hit test.
    SScrollBarCreate partsOnly = {SBS_VERTICAL | SBS_PARTS_HIT, 10, 0};
    CItem* second = Add(11, L"ScrollBar", 300, 100, 10, 120, UIF_SELECTABLE, &partsOnly);
    EXPECT_TRUE(second->HitTest(305, 150));
    // Shrinks the track to y 10 to 20 within the bar. The point tested next is 50 below the bar's
    // top and now meets no part, so the message answers 0.
    BarOf(second)->SetPartRect(2, &(r = {0, 10, 10, 20}));
    BarOf(second)->UpdateLayout();
    SPointParam point = {305, 150};
    EXPECT_EQ(second->SendMessage(UIM_HITTEST, &point), 0);
    // A memory device context is enough here: the call has to run through, and nothing drawn is
    // checked.
    HDC dc = CreateCompatibleDC(nullptr);
    bar->DrawDebugParts(dc);
    DeleteDC(dc);
}

// The options can be moved by the wheel and by the program, and with RBS_OPTIONS_HIT the gaps
// between them do not answer the hit test.
TEST_F(UiControlTest, RadioProgramMovesAndWheel) {
    const SRadioOptionDesc options[] = {{0, 0, 0, 20, 20}, {0, 30, 0, 20, 20}, {0, 60, 0, 20, 20}};
    SRadioCreate create = {RBS_WHEEL | RBS_OPTIONS_HIT, 3, options};
    CItem* item = Add(10, L"Radio", 100, 100, 80, 20, UIF_SELECTABLE, &create);
    CRadioButtonForm* radio = RadioOf(item);
    EXPECT_TRUE(item->HitTest(105, 105));
    // 25 inside the item, between option 0, which ends at 20, and option 1, which starts at 30.
    SPointParam gap = {125, 105};
    EXPECT_EQ(item->SendMessage(UIM_HITTEST, &gap), 0);
    EXPECT_FALSE(radio->IsOptionDisabled(1));
    RECT r = {};
    ASSERT_TRUE(radio->GetOptionRect(2, &r));
    EXPECT_EQ(r.left, 160);
    ASSERT_TRUE(item->SetFocus(false));
    m_log.Clear();
    // The wheel towards the user steps forward, one step a notch.
    Frame(900, 600, 0, 0, 0, 0, -2, false);
    EXPECT_EQ(radio->GetCurrentOption(), 2);
    EXPECT_TRUE(radio->SetCurrentOption(1, false, true));
    EXPECT_EQ(radio->GetCurrentOption(), 1);
    m_log.Clear();
    // Option 1 is current already, so there is no 26 for an option left, just one 23.
    EXPECT_TRUE(radio->SetCurrentOption(1, true, false));
    EXPECT_EQ(m_log.Text(), "23:10");
    radio->Reset();
    // -1 stands for no current option.
    EXPECT_EQ(radio->GetCurrentOption(), -1);
    EXPECT_EQ(radio->GetState(), 1u);
    HDC dc = CreateCompatibleDC(nullptr);
    radio->DrawDebugOptions(dc);
    DeleteDC(dc);
    SRadioCreate noOptions = {0, 2, nullptr};
    CItem* refused = nullptr;
    // Copied from a working item and given a new id, so that the refusal comes from the missing
    // option array and not from a duplicate id.
    SItemParam p = item->GetParam();
    p.Id = 11;
    EXPECT_EQ(m_control.CreateItem(&refused, m_group, L"Radio", &p, &noOptions), E_FAIL);
}

// The debug colour follows the item's state: one for an ordinary button, one for a hidden one, one
// for a disabled one, and 0 when there is no item.
TEST_F(UiControlTest, DebugPicturesAndLayerSetting) {
    CItem* a = Add(10, L"Button", 0, 0, 10, 10);
    CItem* b = Add(11, L"Button", 20, 0, 10, 10);
    b->SetHidden(true);
    EXPECT_FALSE(b->SetMarked(true));
    EXPECT_EQ(GetItemDebugColor(a), 0x0000FFu);
    EXPECT_EQ(GetItemDebugColor(b), 0xFF8080u);
    a->SetEnabled(false);
    EXPECT_EQ(GetItemDebugColor(a), 0x808080u);
    EXPECT_EQ(GetItemDebugColor(nullptr), 0u);
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_TRUE(m_control.DrawDebugOverlay(dc));
    EXPECT_EQ(a->SendDebugDraw(dc), 0);
    DeleteDC(dc);
    b->SetFocus(false);
    m_control.SetLayer(3, nullptr);
    EXPECT_EQ(m_control.GetLayer(false), 3u);
    EXPECT_EQ(m_control.GetFocusItem(), nullptr);
    // Starts at 9 so that the 0 read afterwards shows that QueryType wrote it.
    uint16_t type = 9;
    EXPECT_TRUE(m_group->QueryType(&type));
    EXPECT_EQ(type, 0);
    CItem* screen = nullptr;
    ASSERT_EQ(CreateScreenItem(&screen, &m_control, nullptr, 77, nullptr, nullptr, nullptr, nullptr, 0), S_OK);
    // -1 is the layer of items placed directly under the root, so pushed layers do not shut the
    // screen item out.
    EXPECT_EQ(screen->GetLayer(), -1);
    EXPECT_EQ(screen->GetAbsoluteRect().right, 1280);
}

// ShowCaret and HideCaret work without the focus and leave the form's state alone; SetState and
// Reset change it.
TEST_F(UiControlTest, EditBoxProgramCaret) {
    HWND window = CreateWindowExW(0, L"STATIC", L"edit", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    SetEditCaretWindow(window);
    CItem* item = Add(10, L"Edit", 60, 70, 100, 16);
    CEditBoxForm* edit = EditOf(item);
    edit->ShowCaret();
    POINT caret = {};
    ASSERT_TRUE(GetCaretPos(&caret));
    EXPECT_EQ(caret.x, 60);
    EXPECT_EQ(edit->GetState(), CEditBoxForm::IDLE);  // no state change
    edit->HideCaret();
    EXPECT_FALSE(edit->HasCaret());
    // A state of 4 is refused, and the accepted change to FOCUSED follows so that Reset has
    // something to undo.
    EXPECT_FALSE(edit->SetState(4));
    EXPECT_TRUE(edit->SetState(CEditBoxForm::FOCUSED));
    edit->Reset();
    EXPECT_EQ(edit->GetState(), CEditBoxForm::NOT_FOCUSED);
    SetEditCaretWindow(nullptr);
    DestroyWindow(window);
}
