// Sprite buttons, sprite scroll bars and their control set: the seven-image rule read back
// from the screen, the id pool, routing of notices to callbacks, and failed adds.
#include <algorithm>
#include <cstring>
#include <new>

#include "Common/UserInterface/LocalControlerUtil/LUIControl.h"
#include "ui/DeviceSupport.h"

using namespace GsUIF;

namespace {

// The Win32 "object already exists" code as an HRESULT, returned when an id is already taken in a
// set.
constexpr HRESULT kSpriteDuplicate = static_cast<HRESULT>(0x80071392);

// Image i shows cell i of the cell texture.
void CellImages(SLUIImage images[kLUIImageCount]) {
    for (int i = 0; i < static_cast<int>(kLUIImageCount); ++i) {
        const RECT r = UiDeviceTest::CellRect(i);
        images[i] = {0, 0, r.left, r.top, 16, 16, 0};
    }
}

// Feeds one input pass straight to the UI root, without a task tree. A click needs two calls, one
// with the button held and triggered and one with it released.
void Frame(int32_t x, int32_t y, uint32_t held = 0, uint32_t triggered = 0, uint32_t released = 0) {
    // The last position outlives a single test. A first call at the place where the previous test
    // ended would count as a resting mouse, not as a move.
    static int32_t lastX = -1, lastY = -1;
    SFrameInput input = {held, triggered, triggered, released, x, y, (x != lastX || y != lastY) ? 0u : 500u};
    lastX = x, lastY = y;
    int32_t wheel = 0;
    GetUIRoot()->ProcessInput(&input, &wheel, 16, false);
}

struct SCalls {
    std::vector<std::string> Lines;
};
SCalls g_calls;

// Writes one line for each click, such as "click:7", with ":key" added when the flag is set.
// Comparing the lines checks the order and the number of calls at once.
HRESULT RecordClick(uint16_t id, CLUIButton*, bool flag, void*) {
    g_calls.Lines.push_back("click:" + std::to_string(id) + (flag ? ":key" : ""));
    return S_OK;
}
HRESULT RecordFocus(uint16_t id, CLUIButton*, bool flag, void*) {
    g_calls.Lines.push_back("focus:" + std::to_string(id) + (flag ? ":key" : ""));
    return S_OK;
}

class SpriteControlTest : public UiDeviceTest {
protected:
    void SetUp() override {
        UiDeviceTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(InitUIRoot());
        g_calls.Lines.clear();
    }
    void TearDown() override {
        // The set is emptied while the UI root still exists; the opposite order has a test of its
        // own below.
        m_set.Reset();
        ReleaseUIRoot();
        UiDeviceTest::TearDown();
    }
    CLUICtrl m_set;
};

}  // namespace

TEST(LUIImageRule, IndexAndInverse) {
    const struct {
        uint32_t State, SubState;
        // For states 0 and 1 the index is State * 3 + SubState, so {1, 2} gives 5. State 2 has the
        // single image 6 whatever its sub-state, and a state or sub-state of 3 gives -1.
        int32_t Index;
    } cases[] = {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {1, 0, 3}, {1, 1, 4}, {1, 2, 5}, {2, 0, 6}, {2, 2, 6}, {3, 0, -1}, {0, 3, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(ComputeImageIndex(c.State, c.SubState), c.Index) << c.State << "," << c.SubState;
        // Image 6 maps back to sub-state 0 only, so {2, 2} cannot make the round trip and is left
        // out.
        if (c.Index >= 0 && !(c.State == 2 && c.SubState != 0)) {
            EXPECT_EQ(ImageIndexToState(c.Index), static_cast<int32_t>(c.State));
            EXPECT_EQ(ImageIndexToSubState(c.Index), static_cast<int32_t>(c.SubState));
        }
    }
    EXPECT_EQ(ImageIndexToState(7), -1);
    // A button that was never added to a set has no item behind it. Its getters must still answer,
    // with a size of 1 by 1 and the id 0xFFFF, and SetState gives 0x8000000A, which is E_PENDING.
    CLUIButton loose;  // no item
    int32_t w = 0, h = 0;
    loose.GetSize(&w, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(loose.SetState(1), static_cast<HRESULT>(0x8000000A));
    // Seven images use the indices 0 to 6, so 7 is the first one refused.
    EXPECT_EQ(loose.SetImage(7, nullptr), E_INVALIDARG);
    EXPECT_EQ(loose.Draw(255), S_FALSE);
    EXPECT_EQ(loose.GetId(), 0xFFFF);
}

TEST_F(SpriteControlTest, ButtonDrawsTheImageOfItsState) {
    CVTexture* cells = MakeCellTexture();
    ASSERT_EQ(m_set.Create(L"buttons"), S_OK);
    SLUIImage images[kLUIImageCount];
    CellImages(images);
    const RECT rect = {100, 100, 116, 116};  // the size of one image
    CLUIButton* button = nullptr;
    ASSERT_EQ(m_set.AddButton(50, &rect, cells, images, &button), S_OK);
    // Draws the set in a frame of its own and reads the cell at the middle of the button, 8 pixels
    // in from its corner at 100, 100. The result is the image index, or -1 when no cell is found
    // there.
    auto drawn = [&]() {
        BeginFrame();
        m_set.Draw(255);
        EndFrame();
        return CellAt(108, 108);
    };
    Frame(600, 600);
    EXPECT_EQ(drawn(), 0);
    Frame(108, 108);  // hover: focused
    EXPECT_EQ(drawn(), 1);
    Frame(108, 108, KG_LCLICK, KG_LCLICK);  // pressed
    EXPECT_EQ(drawn(), 2);
    Frame(108, 108, 0, 0, KG_LCLICK);  // released: a click, focused again
    EXPECT_EQ(drawn(), 1);
    EXPECT_EQ(m_set.TakeLastClickedId(), 50);
    ASSERT_EQ(m_set.SetButtonState(50, 1), S_OK);  // selected
    // State 1 shifts the images by three: the button is still hovered, so 1 becomes 4, and the
    // press below turns 2 into 5.
    EXPECT_EQ(drawn(), 4);
    Frame(108, 108, KG_LCLICK, KG_LCLICK);
    EXPECT_EQ(drawn(), 5);
    // The mouse leaves first and the button is released outside, so the press does not end as a
    // click and the idle image of state 1 comes back.
    Frame(600, 600);
    Frame(600, 600, 0, 0, KG_LCLICK);
    EXPECT_EQ(drawn(), 3);
    // Disabled: image 6 by the rule, but nothing is drawn at all.
    ASSERT_EQ(m_set.SetButtonState(50, 2), S_OK);
    EXPECT_EQ(button->GetImageIndex(), 6);
    // A disabled button has no sub-states, so the change is reported as not done and is no error.
    EXPECT_EQ(button->SetSubState(1), S_FALSE);
    EXPECT_EQ(drawn(), -1);
    EXPECT_EQ(At(108, 108), kUiBackground);
    // Enabling a button that was focused before shows the idle image.
    ASSERT_EQ(m_set.SetButtonState(50, 0), S_OK);
    EXPECT_EQ(drawn(), 0);
}

TEST_F(SpriteControlTest, ButtonScaleMovesTheHitRectangleAboutThePivot) {
    ASSERT_EQ(m_set.Create(L"scale"), S_OK);
    CLUIButton* button = nullptr;
    SLUIImage images[kLUIImageCount] = {};
    const RECT rect = {100, 100, 140, 120};
    ASSERT_EQ(m_set.AddButton(5, &rect, nullptr, images, &button), S_OK);
    // The sign of the scale is dropped. The centre is 120, 110, so a width of 40 * 2 = 80 gives 80
    // to 160 and a height of 20 * 0.5 = 10 gives 105 to 115.
    ASSERT_EQ(button->SetScale(-2.0f, 0.5f), S_OK);
    float sx = 0, sy = 0;
    button->GetScale(&sx, &sy);
    EXPECT_EQ(sx, 2.0f);
    EXPECT_EQ(sy, 0.5f);
    const RECT r = button->GetItem()->GetAbsoluteRect();
    EXPECT_EQ(r.left, 80);
    EXPECT_EQ(r.right, 160);
    EXPECT_EQ(r.top, 105);
    EXPECT_EQ(r.bottom, 115);
    // Without a texture the button still takes hits, but drawing reports that nothing was done.
    EXPECT_EQ(button->Draw(255), S_FALSE);  // a hit area without texture
}

TEST_F(SpriteControlTest, ScrollBarArrowsFollowTheRule) {
    CVTexture* cells = MakeCellTexture();
    ASSERT_EQ(m_set.Create(L"bars"), S_OK);
    static SLUIScrollBarDef def;
    def = {};
    // The bar covers 300, 100 to 320, 200. Its two arrows take 20 each, which leaves 60 for the
    // track.
    def.X = 300, def.Y = 100, def.Width = 20, def.Height = 100;
    def.ArrowLength = 20;
    def.PageSize = 10;
    CellImages(def.TopArrow);
    CellImages(def.BottomArrow);
    def.Texture = cells;
    CLUIScrollBar* bar = nullptr;
    ASSERT_EQ(m_set.AddScrollBarDef(60, &def, &bar), S_OK);
    RECT top = {}, bottom = {}, track = {};
    // Part 0 is the top arrow, 1 the bottom arrow and 2 the track. The rectangles are relative to
    // the bar, not to the screen.
    bar->GetForm()->GetPartRect(0, &top);
    bar->GetForm()->GetPartRect(1, &bottom);
    bar->GetForm()->GetPartRect(2, &track);
    EXPECT_EQ(top.bottom, 20);
    EXPECT_EQ(bottom.top, 80);
    EXPECT_EQ(track.top, 20);
    EXPECT_EQ(track.bottom, 80);
    // Reads a point 8 pixels in from the bar's left edge. y 108 falls in the top arrow and y 188
    // in the bottom one, which starts at 180 on the screen.
    auto drawn = [&](int y) {
        BeginFrame();
        m_set.Draw(255);
        EndFrame();
        return CellAt(308, y);
    };
    Frame(600, 600);
    EXPECT_EQ(drawn(108), 0);
    EXPECT_EQ(drawn(188), 0);
    Frame(308, 108);  // hover the top arrow
    // The arrow at the top is the part the form calls PART_DOWN. Only the hovered arrow changes
    // its image; the other keeps image 0.
    EXPECT_EQ(bar->GetCurrentPart(), CScrollBarForm::PART_DOWN);
    EXPECT_EQ(drawn(108), 1);
    EXPECT_EQ(drawn(188), 0);
    Frame(308, 108, KG_LCLICK, KG_LCLICK);  // pressed
    EXPECT_EQ(drawn(108), 2);
    Frame(308, 108, 0, 0, KG_LCLICK);
    // Disabled through the set's own item: every element takes look 3.
    m_set.SetEnabled(false);
    EXPECT_EQ(drawn(108), 3);
    EXPECT_EQ(drawn(188), 3);
    int32_t indices[4];
    bar->GetDrawnIndices(indices);
    EXPECT_EQ(indices[2], 3);
    EXPECT_EQ(bar->GetTrackFrame().GetStatus(), 3u);
    m_set.SetEnabled(true);
    // State 2 on the bar itself differs from disabling the set: here nothing is drawn, whereas
    // above the elements were drawn with look 3.
    ASSERT_EQ(bar->SetState(2), S_OK);
    EXPECT_EQ(bar->Draw(255), S_FALSE);
    // Scale keeps the centre and the unscaled size.
    ASSERT_EQ(bar->SetState(0), S_OK);
    ASSERT_EQ(bar->SetScale(2.0f, 2.0f), S_OK);
    // The centre is 310, 150 and the scaled size 40 by 200, so the corner moves to 290, 50. The
    // item's own width stays 20, because the scale is held apart from it.
    const RECT r = bar->GetItem()->GetAbsoluteRect();
    EXPECT_EQ(r.left, 290);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right - r.left, 20);
    // A minimum above the maximum is refused, but an empty range with both equal is allowed.
    EXPECT_EQ(bar->SetRange(6, 5), E_INVALIDARG);
    EXPECT_EQ(bar->SetRange(5, 5), S_OK);
}

TEST_F(SpriteControlTest, IdPoolAndDuplicateIds) {
    ASSERT_EQ(m_set.Create(L"first"), S_OK);
    CLUICtrl second;
    ASSERT_EQ(second.Create(L"second"), S_OK);
    EXPECT_EQ(m_set.GetOwnItem()->GetId(), 10000);
    EXPECT_EQ(second.GetOwnItem()->GetId(), 10001);
    // Gives 10000 back to the pool while 10001 is still in use. The third set must get the freed
    // id rather than 10002.
    m_set.Reset();
    CLUICtrl third;
    ASSERT_EQ(third.Create(L"third"), S_OK);
    EXPECT_EQ(third.GetOwnItem()->GetId(), 10000);

    SLUIImage images[kLUIImageCount] = {};
    const RECT rect = {10, 10, 50, 50};
    CLUIButton* original = nullptr;
    ASSERT_EQ(third.AddButton(7, &rect, nullptr, images, &original), S_OK);
    CLUIButton* duplicate = nullptr;
    const RECT other = {100, 100, 120, 120};
    // The rectangle differs from the first on purpose: if the failed add touched the existing
    // item, its x would no longer be 10.
    EXPECT_EQ(third.AddButton(7, &other, nullptr, images, &duplicate), kSpriteDuplicate);
    EXPECT_EQ(duplicate, nullptr);
    // The existing container and its item are untouched and still work.
    EXPECT_EQ(third.GetButton(7), original);
    ASSERT_NE(original->GetItem(), nullptr);
    EXPECT_EQ(original->GetItem()->GetAbsoluteX(), 10);
    EXPECT_EQ(third.FocusButton(7, false), S_OK);
    EXPECT_EQ(third.GetFocusId(), 7);
    static SLUIScrollBarDef def;
    def = {};
    def.Width = 20, def.Height = 100, def.ArrowLength = 20, def.PageSize = 5;
    def.Texture = reinterpret_cast<CVTexture*>(&def);  // never drawn here
    CLUIScrollBar* bar = nullptr;
    // Buttons and scroll bars of one set share their ids, so a bar cannot take the id of a button
    // either.
    EXPECT_EQ(third.AddScrollBarDef(7, &def, &bar), kSpriteDuplicate);
    EXPECT_EQ(third.GetButton(7), original);
    // The id exists but belongs to a button, which gives 0x8007000D, the Win32 "data is invalid"
    // code. An unknown id gives "element not found" instead.
    EXPECT_EQ(third.RemoveScrollBar(7), static_cast<HRESULT>(0x8007000D));
    EXPECT_EQ(third.RemoveButton(8), static_cast<HRESULT>(0x80070490));
    // Removing the focused button must also clear the focus in the set and in the UI root;
    // otherwise the root would keep pointing to an item that is gone.
    EXPECT_EQ(third.RemoveButton(7), S_OK);
    EXPECT_EQ(third.GetFocusId(), -1);
    EXPECT_EQ(GetUIRoot()->GetFocusItem(), nullptr);
}

TEST_F(SpriteControlTest, NoticesReachTheCallbacks) {
    ASSERT_EQ(m_set.Create(L"callbacks"), S_OK);
    m_set.SetClickCallback(RecordClick);
    m_set.SetFocusCallback(RecordFocus);
    SLUIImage images[kLUIImageCount] = {};
    const RECT a = {100, 100, 140, 140}, b = {200, 100, 240, 140};
    ASSERT_EQ(m_set.AddButton(1, &a, nullptr, images, nullptr), S_OK);
    ASSERT_EQ(m_set.AddButton(2, &b, nullptr, images, nullptr), S_OK);
    EXPECT_EQ(m_set.GetFocusId(), -1);
    Frame(110, 110);
    EXPECT_EQ(m_set.GetFocusId(), 1);
    Frame(110, 110, KG_LCLICK, KG_LCLICK);
    Frame(110, 110, 0, 0, KG_LCLICK);
    EXPECT_EQ(m_set.TakeLastClickedId(), 1);
    // Taking the id clears it, so one click is reported once.
    EXPECT_EQ(m_set.TakeLastClickedId(), -1);
    // In state 1 a click reports as focus, not as click.
    ASSERT_EQ(m_set.SetButtonImageIndex(2, 4), S_OK);
    EXPECT_EQ(m_set.GetButton(2)->GetState(), 1u);
    EXPECT_EQ(m_set.GetButton(2)->GetSubState(), 1u);
    Frame(210, 110);
    Frame(210, 110, KG_LCLICK, KG_LCLICK);
    Frame(210, 110, 0, 0, KG_LCLICK);
    EXPECT_EQ(m_set.TakeLastClickedId(), -1);
    std::string text;
    for (const std::string& line : g_calls.Lines) text += line + " ";
    // Button 1 gives one focus line on hover and one click line on release. Button 2 gives a focus
    // line on hover, and its click in state 1 adds a second focus line.
    EXPECT_EQ(text, "focus:1 click:1 focus:2 focus:2 ");
    Frame(600, 600);
    EXPECT_EQ(m_set.GetFocusId(), -1);
    ASSERT_EQ(m_set.SetButtonImageIndex(2, 6), S_OK);
    EXPECT_EQ(m_set.GetButton(2)->GetState(), 2u);
    EXPECT_EQ(m_set.GetButton(2)->GetSubState(), 0u);
    EXPECT_EQ(m_set.SetButtonImageIndex(2, 7), E_INVALIDARG);
    // Buttons in id order.
    EXPECT_EQ(m_set.GetFirstButton()->GetId(), 1);
    EXPECT_EQ(m_set.GetNextButton()->GetId(), 2);
    EXPECT_EQ(m_set.GetNextButton(), nullptr);
}

namespace {
// A container factory is called twice in one add: first with a null container, which it must
// create, then with the finished one, where it may do further setup. This factory has nothing to
// do the second time.
HRESULT MakeFocusHookedButton(ILUIContainer** container, void*) {
    if (*container) return S_OK;
    *container = new CLUIButton;
    (*container)->NoticeHook = [](ILUIContainer*, SNotice* notice, int32_t* result) {
        if (notice->Code != UIN_FOCUS_ARRIVE) return false;
        *result = 1;  // refuses every focus
        return true;
    };
    return S_OK;
}
// Creates the bar on the first call and fails on the second, when the container already exists, so
// that the add has to undo work already done.
HRESULT FailSecondCall(ILUIContainer** container, void*) {
    if (*container) return E_ABORT;
    *container = new CLUIScrollBar;
    return S_OK;
}
}  // namespace

TEST_F(SpriteControlTest, CustomContainersAndOperationsById) {
    ASSERT_EQ(m_set.Create(L"custom"), S_OK);
    CLUIButton* hooked = nullptr;
    ASSERT_EQ(m_set.AddCustomButton(3, MakeFocusHookedButton, nullptr, &hooked), S_OK);
    // A custom add takes no rectangle, so position and size are set afterwards by id.
    ASSERT_EQ(m_set.SetButtonPosition(3, 10, 10), S_OK);
    ASSERT_EQ(m_set.SetButtonSize(3, 40, 40), S_OK);
    ASSERT_EQ(m_set.SetButtonPivot(3, 0, 0), S_OK);
    ASSERT_EQ(m_set.SetButtonScale(3, 1, 1), S_OK);
    ASSERT_EQ(m_set.SetButtonNavigationUp(3, NAV_STAY), S_OK);
    EXPECT_EQ(m_set.FocusButton(3, false), S_FALSE);  // the hook refuses
    EXPECT_FALSE(m_set.HasFocus());
    // A custom factory that fails its second call leaves nothing registered.
    EXPECT_EQ(m_set.AddCustomScrollBar(4, FailSecondCall, nullptr, nullptr), E_ABORT);
    EXPECT_EQ(m_set.Find(4), nullptr);
    // The set must not only forget the container; its item must also be gone from below the set's
    // own item.
    EXPECT_EQ(GetUIRoot()->GetRootItem()->FindChild(m_set.GetOwnItem()->GetId())->FindChild(4), nullptr);
    CLUIScrollBar* bar = nullptr;
    ASSERT_EQ(m_set.AddCustomScrollBar(5, CLUICtrl::DefaultScrollBarFactory, nullptr, &bar), S_OK);
    int32_t min = -1, max = -1, page = 0, step = 0;
    // These are the values a bar has when it is made by the default factory and nothing else is
    // set.
    bar->GetRange(&min, &max);
    bar->GetPageSize(&page);
    bar->GetStep(&step);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 100);
    EXPECT_EQ(page, 10);
    EXPECT_EQ(step, 1);
    ASSERT_EQ(bar->SetStep(0), S_OK);  // taken as 1
    bar->GetStep(&step);
    EXPECT_EQ(step, 1);
    // The position is clamped to the maximum of the range. The page size of 10 is not taken off,
    // so the end is 100 and not 90.
    ASSERT_EQ(bar->SetScrollPosition(500), S_OK);
    EXPECT_EQ(bar->GetScrollPosition(), 100);
    EXPECT_EQ(bar->GetFormPart(), CScrollBarForm::PART_NONE);
    EXPECT_EQ(bar->CheckArgument1(0, 0), E_INVALIDARG);
    EXPECT_EQ(bar->CheckArgument2(1, 0), S_OK);
    EXPECT_EQ(m_set.GetScrollBar(5), bar);
    // The typed lookups return null for an id held by the other kind, whereas Find looks through
    // both.
    EXPECT_EQ(m_set.GetButton(5), nullptr);
    EXPECT_EQ(m_set.Update(0), S_OK);
    EXPECT_EQ(m_set.SetOwnerContext(this), S_OK);
    EXPECT_EQ(CLUICtrl::ClearFocus(false), S_OK);
    // Clearing one kind must leave the other alone, so button 3 is still there.
    m_set.RemoveAllScrollBars();
    EXPECT_EQ(m_set.Find(5), nullptr);
    EXPECT_NE(m_set.Find(3), nullptr);
    m_set.RemoveAllButtons();
    EXPECT_EQ(m_set.GetCount(), 0u);
    EXPECT_EQ(m_set.Remove(3), static_cast<HRESULT>(0x80070490));
}

// Works without the fixture, because the test has to release the UI root itself while the set
// still holds a button.
TEST(LUIControlSet, ResetAfterTheControlWasReleased) {
    ASSERT_TRUE(InitUIRoot());
    CLUICtrl set;
    ASSERT_EQ(set.Create(L"outlived"), S_OK);
    SLUIImage images[kLUIImageCount] = {};
    const RECT rect = {0, 0, 10, 10};
    CLUIButton* button = nullptr;
    ASSERT_EQ(set.AddButton(1, &rect, nullptr, images, &button), S_OK);
    ReleaseUIRoot();  // the shutdown order: the control before its users
    EXPECT_EQ(set.GetOwnItem(), nullptr);
    // The button object still belongs to the set and can be read; only its link to the released
    // item has been cut. Reset then deletes it without an item.
    EXPECT_EQ(button->GetItem(), nullptr);
    set.Reset();
    EXPECT_EQ(set.GetCount(), 0u);
}

namespace {

// A button that tells when it is deleted.
struct SWatchedButton : CLUIButton {
    // Shared by all such buttons, so a test must set it to 0 before it starts counting.
    static int Deleted;
    ~SWatchedButton() override { ++Deleted; }
};
int SWatchedButton::Deleted = 0;

HRESULT MakeWatchedButton(ILUIContainer** container, void*) {
    if (!*container) *container = new SWatchedButton;
    return S_OK;
}

// What the click callback does to the button that was clicked, and what it saw right after.
struct SSelfRemoval {
    CLUICtrl* Set;
    bool ResetSet;         // reset (and rebuild) the whole set rather than remove the button
    int DeletedInCallback;  // deletions seen right after the removal, inside the callback
    bool IdFreeAgain;       // a new button took the id inside the callback
};
SSelfRemoval g_removal;

// Runs while the clicked button is still handling its notice. It removes that button, or resets
// and rebuilds the whole set, and then adds a new button under the same id at the same place, all
// before returning.
HRESULT RemoveSelfOnClick(uint16_t id, CLUIButton*, bool, void*) {
    const RECT rect = {100, 100, 140, 140};
    SLUIImage images[kLUIImageCount] = {};
    if (g_removal.ResetSet) {
        g_removal.Set->Reset();
        if (FAILED(g_removal.Set->Create(L"rebuilt"))) return E_FAIL;
        // The new button must be served by RecordClick; with the old callback its first click
        // would remove it too.
        g_removal.Set->SetClickCallback(RecordClick);
    } else {
        g_removal.Set->RemoveButton(id);
    }
    // Read before the new button is added, so the number speaks for the removal alone. The new
    // button is a plain CLUIButton and is never counted.
    g_removal.DeletedInCallback = SWatchedButton::Deleted;
    g_removal.IdFreeAgain = SUCCEEDED(g_removal.Set->AddButton(id, &rect, nullptr, images, nullptr));
    if (!g_removal.ResetSet) g_removal.Set->SetClickCallback(RecordClick);
    return S_OK;
}

}  // namespace

TEST_F(SpriteControlTest, ButtonRemovedOrSetResetFromItsOwnClickLivesToTheFrameEnd) {
    for (const bool resetSet : {false, true}) {
        SCOPED_TRACE(resetSet ? "reset" : "remove");
        SWatchedButton::Deleted = 0;
        g_calls.Lines.clear();
        // The -1 tells a callback that never ran apart from one that saw 0 deletions.
        g_removal = SSelfRemoval{&m_set, resetSet, -1, false};
        ASSERT_EQ(m_set.Create(L"self removal"), S_OK);
        m_set.SetClickCallback(RemoveSelfOnClick);
        CLUIButton* button = nullptr;
        ASSERT_EQ(m_set.AddCustomButton(7, MakeWatchedButton, nullptr, &button), S_OK);
        ASSERT_EQ(button->SetPosition(100, 100), S_OK);
        ASSERT_EQ(button->SetSize(40, 40), S_OK);
        Frame(110, 110);
        Frame(110, 110, KG_LCLICK, KG_LCLICK);
        Frame(110, 110, 0, 0, KG_LCLICK);  // the click: the callback removes the button
        EXPECT_EQ(g_removal.DeletedInCallback, 0);  // the button's own handler still runs on it
        EXPECT_TRUE(g_removal.IdFreeAgain);
        // The count is still 0 after the input pass has returned, so the removed button is held
        // back for the next pass.
        EXPECT_EQ(SWatchedButton::Deleted, 0);
        // The mouse also has to leave the spot, so that the move back to 110, 110 is a real
        // arrival on the new button.
        Frame(300, 300);  // the next input pass deletes it
        EXPECT_EQ(SWatchedButton::Deleted, 1);
        EXPECT_FALSE(GetUIRoot()->HasDeferred());
        // The button that took the id works.
        Frame(110, 110);
        Frame(110, 110, KG_LCLICK, KG_LCLICK);
        Frame(110, 110, 0, 0, KG_LCLICK);
        EXPECT_EQ(g_calls.Lines, std::vector<std::string>{"click:7"});
        // Create is called again on the same set in the next round, so the set must be emptied
        // first.
        m_set.Reset();
    }
}

namespace {

// What a focus arrive or leave callback does to its own button or set.
enum class EFocusChange { RemoveOnArrive, ResetOnArrive, DeleteSetOnArrive, DeleteSetOnLeave };
struct SFocusChange {
    // Becomes null once the callback has destroyed the set. The test reads this to know whether it
    // may still call the set.
    CLUICtrl* Set;
    EFocusChange Change;
};
constexpr uint8_t kFreed = 0xA5;  // fills the set's memory once it is destroyed
SFocusChange g_focusChange;

HRESULT ChangeOnFocusNotice(bool arrive, uint16_t id) {
    const bool deleteSet = g_focusChange.Change == EFocusChange::DeleteSetOnArrive ||
                           g_focusChange.Change == EFocusChange::DeleteSetOnLeave;
    // Lets through only the notice the current change is meant for. For the three arrive changes
    // the right side is true, so leave notices return here; for DeleteSetOnLeave it is false, so
    // arrivals return.
    if (arrive != (g_focusChange.Change != EFocusChange::DeleteSetOnLeave)) return S_OK;
    if (deleteSet) {
        // Destroyed in place and its memory marked, so that a later write into it shows.
        CLUICtrl* set = g_focusChange.Set;
        // Only the destructor runs; the memory stays with the test, which can therefore read it
        // afterwards. Once this callback returns, its caller must not touch the set again.
        set->~CLUICtrl();
        memset(static_cast<void*>(set), kFreed, sizeof(CLUICtrl));
        g_focusChange.Set = nullptr;
    } else if (g_focusChange.Change == EFocusChange::ResetOnArrive) {
        g_focusChange.Set->Reset();
        const RECT rect = {100, 100, 140, 140};
        SLUIImage images[kLUIImageCount] = {};
        if (FAILED(g_focusChange.Set->Create(L"rebuilt")) ||
            FAILED(g_focusChange.Set->AddButton(id, &rect, nullptr, images, nullptr)))
            return E_FAIL;
    } else {
        g_focusChange.Set->RemoveButton(id);
    }
    return S_OK;
}
HRESULT ChangeOnArrive(uint16_t id, ILUIContainer*, SNotice*, void*, uint8_t*) { return ChangeOnFocusNotice(true, id); }
HRESULT ChangeOnLeave(uint16_t id, ILUIContainer*, SNotice*, void*, uint8_t*) { return ChangeOnFocusNotice(false, id); }

}  // namespace

TEST_F(SpriteControlTest, FocusArriveAndLeaveCallbacksMayRemoveTheButtonOrDeleteTheSet) {
    for (const EFocusChange change : {EFocusChange::RemoveOnArrive, EFocusChange::ResetOnArrive,
                                      EFocusChange::DeleteSetOnArrive, EFocusChange::DeleteSetOnLeave}) {
        SCOPED_TRACE(static_cast<int>(change));
        SWatchedButton::Deleted = 0;
        // The memory is allocated apart from the object so that it outlives the destructor call
        // and can be inspected. It must be given back with the matching operator delete.
        void* memory = ::operator new(sizeof(CLUICtrl));
        CLUICtrl* set = new (memory) CLUICtrl;
        g_focusChange = SFocusChange{set, change};
        ASSERT_EQ(set->Create(L"focus notices"), S_OK);
        ASSERT_EQ(set->SetFocusArriveCallback(ChangeOnArrive), S_OK);
        ASSERT_EQ(set->SetFocusLeaveCallback(ChangeOnLeave), S_OK);
        CLUIButton* button = nullptr;
        ASSERT_EQ(set->AddCustomButton(7, MakeWatchedButton, nullptr, &button), S_OK);
        ASSERT_EQ(button->SetPosition(100, 100), S_OK);
        ASSERT_EQ(button->SetSize(40, 40), S_OK);
        // Starts away from the button, so the next frame is a move onto it and brings the focus
        // notice.
        Frame(300, 300);
        Frame(110, 110);  // the focus arrives
        if (change == EFocusChange::DeleteSetOnLeave) {
            EXPECT_EQ(set->GetFocusId(), 7);
            Frame(300, 300);  // the focus leaves
        }
        if (g_focusChange.Set) {
            EXPECT_EQ(set->GetFocusId(), -1);  // not the removed button, nor the one that took its id
            EXPECT_FALSE(set->HasFocus());
        }
        EXPECT_EQ(SWatchedButton::Deleted, 0);  // the sending item's handler may still run on it
        Frame(300, 300);                          // the next input pass deletes it
        // This must hold even when the set is already destroyed, so the pending deletion cannot
        // depend on the set. The button added by the reset is a plain one and does not raise the
        // count.
        EXPECT_EQ(SWatchedButton::Deleted, 1);
        EXPECT_FALSE(GetUIRoot()->HasDeferred());
        if (g_focusChange.Set) {
            // The set was built with placement new, so its destructor has to be called by hand
            // before the memory is released.
            set->~CLUICtrl();
        } else {
            const uint8_t* bytes = static_cast<const uint8_t*>(memory);
            // Every byte must still hold the mark. A write of any other value into the destroyed
            // set lowers the count and fails the test.
            EXPECT_EQ(std::count(bytes, bytes + sizeof(CLUICtrl), kFreed), static_cast<std::ptrdiff_t>(sizeof(CLUICtrl)))
                << "the deleted set was written to";
        }
        ::operator delete(memory);
    }
}
