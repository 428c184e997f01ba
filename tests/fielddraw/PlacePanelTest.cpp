// The place panel's geometry as its animations step: the frame time is handed in by the test.
#include <gtest/gtest.h>

#include "Common/UserInterface/GsUIF.h"
#include "Game/FieldMap/FieldMapPlaceInfoDraw.h"

namespace {

// EntryRect and ButtonRect both return their geometry in this form, so one comparison checks the
// position and the size together.
struct SRect {
    LONG X, Y, W, H;
    bool operator==(const SRect& o) const { return X == o.X && Y == o.Y && W == o.W && H == o.H; }
};
// GoogleTest finds this operator through the argument's namespace and uses it to print both
// rectangles when a comparison fails.
std::ostream& operator<<(std::ostream& out, const SRect& r) {
    return out << "(" << r.X << ", " << r.Y << ", " << r.W << ", " << r.H << ")";
}

class PlacePanel : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_control.Initialize());
        // The atlas is only handed to the sprite batch when drawing, which these tests do not.
        m_texture = reinterpret_cast<CVTexture*>(&m_fakeTexture);
        // The control is initialised first because Setup takes the control's root item. A failed
        // assertion here also keeps the test body from running.
        ASSERT_EQ(m_panel.Setup(m_texture, &m_anchor, &m_centre, &m_cell, &m_control, m_control.GetRootItem()), S_OK);
        const POINT face = {1, 64};
        for (uint16_t i = 0; i < 2; ++i) {
            // The entries get the numbers 128 and 129, which FindEntry later looks up.
            ASSERT_EQ(m_panel.AddEntry(reinterpret_cast<const SFieldMapEvent*>(&m_events[i]), &face, 128 + i), S_OK);
        }
    }
    // A test may already have released the panel, so Release has to tolerate a second call.
    void TearDown() override { m_panel.Release(); }

    SRect EntryRect(uint32_t n) {
        // The panel keeps a width and a height in right and bottom, not edges: the second entry at
        // rest starts at 930 and its right is 626.
        const RECT& r = m_panel.GetEntry(n)->Rect;
        return {r.left, r.top, r.right, r.bottom};
    }
    SRect ButtonRect(uint32_t n) {
        const GsUIF::SItemParam& p = m_panel.GetEntry(n)->Button->GetParam();
        return {p.X, p.Y, p.Width, p.Height};
    }

    GsUIF::CControl m_control;
    CFieldMapPlaceInfoDraw m_panel;
    int m_fakeTexture = 0;
    CVTexture* m_texture = nullptr;
    int m_events[2] = {};
    POINT m_anchor = {300, 200};
    POINT m_centre = {400, 250};
    SIZE m_cell = {626, 326};
};

}  // namespace

TEST_F(PlacePanel, OpensFromNothingToItsRowIn100Ms) {
    // Each of the two entries takes 630, its 626 cell plus a gap of 4, and 168 is added once,
    // giving 1428.
    EXPECT_EQ(m_panel.GetWidth(), 2 * 630 + 168);
    ASSERT_EQ(m_panel.Reset(0), S_OK);
    EXPECT_EQ(m_panel.GetAnimationState(), CFieldMapPlaceInfoDraw::STATE_BEGIN_OPEN);
    ASSERT_EQ(m_panel.Update(16), S_OK);  // the opening begins: nothing moves yet
    EXPECT_EQ(m_panel.GetProgress(), 0);

    // Halfway through 100 ms the cell is 313 by 163 and the alpha 127.5 is cut to 127. The gap of
    // 4 does not shrink, so the second entry stands at 300 + 313 + 4 = 617. Its button starts 2 to
    // the left and is 4 wider.
    ASSERT_EQ(m_panel.Update(50), S_OK);
    EXPECT_FLOAT_EQ(m_panel.GetScale(), 0.5f);
    EXPECT_EQ(m_panel.GetFaceAlpha(), 127);
    EXPECT_EQ(EntryRect(0), (SRect{300, 200, 313, 163}));
    EXPECT_EQ(EntryRect(1), (SRect{617, 200, 313, 163}));
    EXPECT_EQ(ButtonRect(1), (SRect{615, 200, 317, 163}));

    // Reaching 100 ms gives the final geometry but only the end state; one more update is needed
    // before the panel counts as open.
    ASSERT_EQ(m_panel.Update(50), S_OK);
    EXPECT_EQ(m_panel.GetAnimationState(), CFieldMapPlaceInfoDraw::STATE_END_OPEN);
    EXPECT_EQ(m_panel.GetFaceAlpha(), 255);
    EXPECT_EQ(EntryRect(0), (SRect{300, 200, 626, 326}));
    EXPECT_EQ(EntryRect(1), (SRect{930, 200, 626, 326}));
    EXPECT_EQ(ButtonRect(0), (SRect{298, 200, 630, 326}));
    EXPECT_EQ(ButtonRect(1), (SRect{928, 200, 630, 326}));
    ASSERT_EQ(m_panel.Update(16), S_OK);
    EXPECT_EQ(m_panel.GetAnimationState(), CFieldMapPlaceInfoDraw::STATE_OPEN);
}

TEST_F(PlacePanel, DisplayTypesMoveFadeOrStay) {
    ASSERT_EQ(m_panel.Reset(0), S_OK);
    // The first update only begins the opening, the second runs its full 100 ms and the third
    // settles into the open state.
    for (uint32_t ms : {16u, 100u, 16u}) ASSERT_EQ(m_panel.Update(ms), S_OK);

    // The current type again changes nothing.
    EXPECT_EQ(m_panel.SetDisplayType(0), 1);
    EXPECT_EQ(m_panel.GetAnimationState(), CFieldMapPlaceInfoDraw::STATE_OPEN);
    EXPECT_EQ(m_panel.SetDisplayType(4), E_INVALIDARG);

    // Type 2 centres the row on the centre point.
    ASSERT_EQ(m_panel.SetDisplayType(2), S_OK);
    ASSERT_EQ(m_panel.Update(50), S_OK);
    // The row is 1428 wide, so it starts at 400 - 714 = -314. Halfway from 300 the first entry is
    // at 300 - 307 = -7. Only X is centred; the top of the row lands on the centre point's Y.
    const LONG centredX = 400 - (2 * 630 + 168) / 2;
    EXPECT_EQ(EntryRect(0).X, 300 + (centredX - 300) / 2);
    ASSERT_EQ(m_panel.Update(50), S_OK);
    EXPECT_EQ(EntryRect(0), (SRect{centredX, 250, 626, 326}));

    // Type 3 fades the faces out where they stand, at full size.
    ASSERT_EQ(m_panel.SetDisplayType(3), S_OK);
    ASSERT_EQ(m_panel.Update(100), S_OK);
    EXPECT_EQ(m_panel.GetFaceAlpha(), 0);
    EXPECT_FLOAT_EQ(m_panel.GetScale(), 1.0f);
    EXPECT_EQ(EntryRect(0), (SRect{centredX, 250, 626, 326}));

    // Starting from -1 shows that FindEntry itself wrote the position, which is an index counted
    // from 0.
    int32_t position = -1;
    EXPECT_TRUE(m_panel.FindEntry(129, &position));
    EXPECT_EQ(position, 1);
    EXPECT_FALSE(m_panel.FindEntry(130, &position));
}

TEST_F(PlacePanel, RefusesBadArgumentsAndEntriesBeforeSetUp) {
    CFieldMapPlaceInfoDraw fresh;
    const POINT face = {0, 0};
    EXPECT_EQ(fresh.AddEntry(reinterpret_cast<const SFieldMapEvent*>(&m_events[0]), &face, 140), E_PENDING);
    // This panel is not set up either, yet the null event is reported first: arguments are checked
    // before the state.
    EXPECT_EQ(fresh.AddEntry(nullptr, &face, 140), E_INVALIDARG);
    EXPECT_EQ(fresh.Setup(nullptr, &m_anchor, &m_centre, &m_cell, &m_control, m_control.GetRootItem()), E_INVALIDARG);
    // Releasing deletes the buttons from the control.
    GsUIF::CItem* button = m_panel.GetEntry(0)->Button;
    ASSERT_TRUE(m_control.ContainsItem(button));
    m_panel.Release();
    EXPECT_FALSE(m_control.ContainsItem(button));
    EXPECT_EQ(m_panel.GetEntryCount(), 0u);
}
