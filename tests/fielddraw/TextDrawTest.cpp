// The text draw task: the character limit of its glyph texture, alignment, and the display
// values a node combines and hands to its children.
#include <gtest/gtest.h>

#include <string>

#include "Game/DrawSystem/DrawTask/TaskDrawStringBuffer.h"
#include "common/DeviceFixture.h"

namespace {

class TextDraw : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be checked here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        RegisterTestFonts();
    }

    // For nodes created without a parent: no tree owns them, so the test releases and deletes them
    // itself.
    static void Delete(CTaskDrawStringBuffer* node) {
        node->ReleaseAll();
        delete node;
    }

    // Drawing has to happen between BeginScene and EndScene. The result handed back is the one the
    // pass wrote through the pointer.
    STaskStepResult DrawPass(CTaskBuffer* node) {
        EXPECT_EQ(g_Graphics.BeginScene(), S_OK);
        STaskStepResult result = TASK_STEP_CONTINUE;
        node->DrawPass(&result);
        g_Graphics.EndScene();
        return result;
    }
};

}  // namespace

TEST(TextDrawLimits, CharactersAndAlignment) {
    // Whole cells only, less one: 256 / 28 gives 9 columns and 9 rows, and 81 - 1 = 80. The result
    // is capped at 511, which is also the answer when a size is zero.
    EXPECT_EQ(CDrawStringText::MaxChars(256, 256, 28), 80u);
    EXPECT_EQ(CDrawStringText::MaxChars(512, 256, 28), 9u * 18u - 1u);
    EXPECT_EQ(CDrawStringText::MaxChars(4096, 4096, 8), 511u);
    EXPECT_EQ(CDrawStringText::MaxChars(0, 256, 28), 511u);
    EXPECT_EQ(CDrawStringText::MaxChars(256, 256, 0), 511u);

    // The image is 301 by 41 and halves are cut: centred gives 640 - 150 = 490 and 682 - 20 = 662,
    // right gives 640 - 301 = 339, bottom gives 682 - 41 = 641. With both horizontal flags set,
    // centring wins.
    const RECT image = {0, 0, 301, 41};
    const POINT at = {640, 682};
    struct SCase {
        uint32_t Flags;
        LONG X, Y;
    } cases[] = {{0, 640, 682},
                 {TASKBUF_ALIGN_CENTRE_X, 490, 682},
                 {TASKBUF_ALIGN_RIGHT, 339, 682},
                 {TASKBUF_ALIGN_CENTRE_X | TASKBUF_ALIGN_RIGHT, 490, 682},
                 {TASKBUF_ALIGN_CENTRE_Y, 640, 662},
                 {TASKBUF_ALIGN_BOTTOM, 640, 641}};
    for (const SCase& c : cases) {
        const POINT p = CTaskDrawStringBuffer::AlignPosition(c.Flags, at, image);
        EXPECT_EQ(p.x, c.X) << std::hex << c.Flags;
        EXPECT_EQ(p.y, c.Y) << std::hex << c.Flags;
    }
    // Red and blue change places while alpha and green stay.
    EXPECT_EQ(CTaskDrawStringBuffer::ToFieldColour(0x80112233u), 0x80332211u);
}

TEST_F(TextDraw, LaysOutEightyCharactersAndOnlyAgainOnChange) {
    const std::wstring text(100, L'あ');
    CTaskDrawStringBuffer* node = CreateDrawStringTask(nullptr, L"hint", 0, 0, text.c_str(), 256, 28, 400, 640, 682,
                                                       1.0f, 1.0f, 0.0f, 0xFFFFFFFF);
    ASSERT_NE(node, nullptr);
    // The node keeps all 100 characters; only the text object holds the text cut to the 80 that
    // fit.
    EXPECT_EQ(std::wstring(node->GetTextCopy()), text);
    EXPECT_EQ(wcslen(node->GetTextObject()->GetText()), 80u);
    EXPECT_EQ(node->GetTextObject()->GetField()->GetCharCount(), 80u);

    // The first draw sets the drawn colour; a text longer than the limit is not laid out again.
    ASSERT_EQ(DrawPass(node), TASK_STEP_CONTINUE);
    // The count is taken after the first draw, because that draw may itself lay the text out when
    // it sets the colour.
    const uint32_t laidOut = node->GetTextObject()->GetLayoutCount();
    ASSERT_EQ(DrawPass(node), TASK_STEP_CONTINUE);
    EXPECT_EQ(node->GetTextObject()->GetLayoutCount(), laidOut);
    node->SetInheritedColour(0xFF808080);
    ASSERT_EQ(DrawPass(node), TASK_STEP_CONTINUE);
    // A changed colour costs exactly one new layout, even though the text is the same.
    EXPECT_EQ(node->GetTextObject()->GetLayoutCount(), laidOut + 1);
    EXPECT_GT(node->GetTextWidth(), 0);
    Delete(node);
}

TEST_F(TextDraw, ChildrenFollowTheCombinedValues) {
    CTaskDrawStringBuffer* parent =
        CreateDrawStringTask(nullptr, L"parent", 0, 0, L"P", 256, 28, 400, 100, 50, 2.0f, 1.0f, 0.0f, 0xFF808080);
    ASSERT_NE(parent, nullptr);
    parent->SetAlpha(128);
    const SDrawStringParams childParams = {L"child", 0, 0, 10, 5, 1.5f, 1.0f, 0.0f, 0xFFFFFFFF};
    CTaskDrawStringBuffer* child = CreateDrawStringTaskFromParams(parent, &childParams, L"C", 256, 28, 400);
    ASSERT_NE(child, nullptr);
    // A node created under a parent is owned by it, so only the topmost node is deleted at the
    // end.
    EXPECT_NE(child->GetFlags() & TASKBUF_OWNED, 0u);
    const SDrawStringParams grandParams = {L"grand", 0, 0, 1, 1, 1.0f, 1.0f, 0.0f, 0xFF00FF00};
    CTaskDrawStringBuffer* grand = CreateDrawStringTaskFromParams(child, &grandParams, L"G", 256, 28, 400);
    ASSERT_NE(grand, nullptr);

    STaskStepResult result = TASK_STEP_ERROR;
    // The combined values are read after an update pass, which hands them down from parent to
    // child.
    ASSERT_EQ(parent->UpdatePass(&result), TASK_STEP_CONTINUE);
    // Offsets are added without scaling: 100 + 10 = 110, although the parent's scale is 2. The
    // scales themselves multiply, 2.0 * 1.5 = 3.0 for the grandchild.
    EXPECT_EQ(child->CombinedPosition().x, 110);
    EXPECT_EQ(child->CombinedPosition().y, 55);
    EXPECT_EQ(grand->CombinedPosition().x, 111);
    EXPECT_EQ(grand->CombinedPosition().y, 56);
    EXPECT_EQ(child->CombinedAlpha(), 128u);
    EXPECT_EQ(grand->CombinedAlpha(), 128u);
    EXPECT_FLOAT_EQ(grand->GetInherited().ScaleX, 3.0f);
    // Colours: the parent's own colour reaches the child; the grandchild gets the child's own.
    EXPECT_EQ(child->GetInherited().Colour, 0xFF808080u);
    // Each channel is multiplied and divided by 256 with the fraction cut: 255 * 128 / 256 gives
    // 0x7F and 255 * 255 / 256 gives 0xFE. Even white therefore darkens a colour by one step.
    EXPECT_EQ(child->CombinedColour(), 0xFE7F7F7Fu);
    // The grey of the topmost node reaches one level only, unlike position, alpha and scale, which
    // carry through to the grandchild.
    EXPECT_EQ(grand->GetInherited().Colour, 0xFFFFFFFFu);
    EXPECT_EQ(grand->CombinedColour(), 0xFE00FE00u);

    ASSERT_EQ(DrawPass(parent), TASK_STEP_CONTINUE);
    Delete(parent);  // the owned child and grandchild go with it
}
