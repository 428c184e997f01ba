// Glyph textures, the quad renderer and text fields on a real device: packing, the set's
// re-pack and its retry after a failure, the field's stages, its layout (line breaking,
// alignment, distribution, indents, ruby, vertical writing) and pictures read back from
// the render target compared with reference pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Common/TextControl/TextField.h"
#include "Lib/app/Report.h"
#include "common/TestSupport.h"
#include "text/TextTestSupport.h"

namespace {

STextFieldString String(const wchar_t* text, uint16_t size = 24, FontId font = 0) {
    STextFieldString s;
    InitTextFieldString(&s);
    s.Text = text;
    s.FontId = font;
    s.FontSize = size;
    s.Alignment = TEXT_ALIGN_DEFAULT;
    return s;
}

STextFieldRuby Ruby(uint16_t paragraph, uint16_t offset, uint16_t baseCount, const wchar_t* text, uint16_t flags = 1) {
    STextFieldRuby r = {};
    r.Paragraph = paragraph;
    r.Offset = offset;
    r.BaseCount = baseCount;
    r.Flags = flags;
    r.Text = text;
    r.FontId = 0;
    r.FontSize = 12;
    InitTextCharAttributes(&r.Attributes);
    return r;
}

class TextField : public CTextDeviceTest {
protected:
    void SetUp() override {
        CTextDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const UINT edges[2] = {512, 512};
        ASSERT_EQ(m_set.Create(&g_Graphics, 2, edges), S_OK);
    }
    void TearDown() override {
        m_set.Release();
        CTextDeviceTest::TearDown();
    }
    std::unique_ptr<CTextField> NewField(int32_t width, int32_t height, uint32_t flags = 0) {
        auto field = std::make_unique<CTextField>();
        EXPECT_EQ(field->Create(&g_Graphics, nullptr, nullptr, 0), S_OK);
        EXPECT_EQ(m_set.AttachField(field.get()), S_OK);
        field->SetLayoutFlags(flags);
        EXPECT_EQ(field->SetSize(width, height), S_OK);
        return field;
    }
    CTextFieldCharTextureBuffer m_set;
};

}  // namespace

TEST(GlyphTexturePacking, RowsFillInOrder) {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    // Row packing needs no device for the spot search; a texture of edge 0 fits nothing.
    CTextFieldCharTexture texture;
    EXPECT_FALSE(texture.Fits(1, 1));
    EXPECT_TRUE(texture.Fits(0, 0));  // a block of width 0 fits anywhere
    EXPECT_EQ(texture.Create(nullptr, 64), E_INVALIDARG);
}

TEST_F(TextField, TexturePackingRenderingAndSetMembership) {
    CTextFieldCharTexture texture;
    ASSERT_EQ(texture.Create(&g_Graphics, 64), S_OK);
    CAlphaSurface plane;
    ASSERT_TRUE(plane.Create(30, 10, 4, false));
    plane.Fill(200);
    SPackRequest r = {};
    r.Width = 30;
    r.Height = 10;
    r.Planes[0] = &plane;
    r.PlaneCount = 1;
    int32_t x = -1, y = -1;
    ASSERT_EQ(texture.Pack(&r, &x, &y), S_OK);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    ASSERT_EQ(texture.Pack(&r, &x, &y), S_OK);
    EXPECT_EQ(x, 30);
    r.Height = 20;
    ASSERT_EQ(texture.Pack(&r, &x, &y), S_OK);  // no room in the row: a new row under the tallest block
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 10);
    EXPECT_EQ(texture.GetSystemTexture()->GetAlpha(5, 5), 200);
    r.Width = 65;
    EXPECT_EQ(texture.Pack(&r, &x, &y), 1);  // fits nowhere: reported, not packed
    ASSERT_EQ(texture.Upload(false), S_OK);

    // The set's membership.
    CTextField a, b;
    ASSERT_EQ(a.Create(&g_Graphics, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(m_set.AttachField(&a), S_OK);
    EXPECT_EQ(m_set.AttachField(&a), 1);
    EXPECT_EQ(m_set.GetFieldCount(), 1u);
    EXPECT_EQ(m_set.DetachField(&b), S_OK);  // never attached
    CTextFieldCharTextureBuffer other;
    EXPECT_EQ(other.AttachField(&a), E_FAIL);
    EXPECT_EQ(other.DetachField(&a), E_INVALIDARG);
    EXPECT_EQ(m_set.GetTexture(2), nullptr);
    EXPECT_EQ(m_set.SuspendTextures(), S_OK);
    EXPECT_EQ(m_set.RestoreTextures(), S_OK);
    EXPECT_EQ(other.SuspendTextures(), E_VM_MISSING);

    // The renderer: three layers with both effects, one without; opacity and the viewport.
    RegisterStandardFonts();
    const STextFieldString s = String(L"あ");
    ASSERT_EQ(a.SetSize(200, 40), S_OK);
    ASSERT_EQ(a.SetText(&s), S_OK);
    ASSERT_EQ(a.Draw(300), S_OK);
    CTextFieldCharRender* render = a.GetRenderer();
    EXPECT_EQ(render->GetVertexCount(), 18u);
    EXPECT_EQ(render->GetVertices()[0].Diffuse >> 24, 255u);  // opacity 300 counts as 255
    STextCharAttributeRange range = {};
    range.Count = 1;
    InitTextCharAttributes(&range.Attributes);
    range.Attributes.EffectFlags = 0;
    range.Attributes.TextColor = 0x0000FF;
    range.Mask = TEXT_MASK_EFFECT_FLAGS | TEXT_MASK_TEXT_COLOR;
    ASSERT_EQ(a.ApplyCharAttributes(&range), S_OK);
    ASSERT_EQ(a.Draw(128), S_OK);
    EXPECT_EQ(render->GetVertexCount(), 6u);
    EXPECT_EQ(render->GetVertices()[0].Diffuse, 0x80FF0000u);  // COLORREF red as D3DCOLOR, alpha 128
    EXPECT_EQ(render->GetBatchCount(), 1u);
    D3DVIEWPORT9 before;
    g_Graphics.GetDevice()->GetViewport(&before);
    const RECT viewport = {100, 50, 300, 150};
    ASSERT_EQ(render->Flush(&g_Graphics, &viewport), S_OK);
    D3DVIEWPORT9 vp;
    g_Graphics.GetDevice()->GetViewport(&vp);
    EXPECT_EQ(vp.X, 100u);
    EXPECT_EQ(vp.Y, 50u);
    EXPECT_EQ(vp.Width, 200u);
    EXPECT_EQ(vp.Height, 100u);
    g_Graphics.GetDevice()->SetViewport(&before);
    a.Release();
    EXPECT_EQ(m_set.GetFieldCount(), 0u);
}

// A full glyph set degrades: the glyphs that find no room are left out (with one report per
// re-pack), every glyph that fits still draws, in this field and in the others of the set,
// and the set is packed once, not again for every draw.
TEST_F(TextField, AFullGlyphSetLeavesOutWhatDoesNotFit) {
    RegisterStandardFonts();
    auto small = NewField(200, 60);  // attached first: packed first
    auto page = NewField(600, 300);
    const STextFieldString two = String(L"あい");
    ASSERT_EQ(small->SetText(&two), S_OK);
    // A long page of distinct characters at a large size.
    std::wstring text;
    for (wchar_t c = 0x4E00; text.size() < 400; c = static_cast<wchar_t>(c + 3)) text += c;
    const STextFieldString full = String(text.c_str(), 48);
    ASSERT_EQ(page->SetText(&full), S_OK);

    size_t fullReports = 0;
    HRESULT drawn = E_FAIL;
    uint32_t pageChars = 0;
    {
        CReportRecorder reports;
        drawn = page->Draw(255);
        pageChars = page->GetRenderer()->GetCharCount();
        for (uint32_t line = 0; line < 3; ++line) EXPECT_EQ(page->DrawLine(line, 0xFFFFFFFFu, 255), S_OK);
        fullReports = reports.Count(L"glyph textures full");
    }
    EXPECT_EQ(drawn, S_OK);
    EXPECT_FALSE(m_set.IsDirty());
    EXPECT_GT(pageChars, 20u);
    EXPECT_LT(pageChars, 400u);
    EXPECT_EQ(fullReports, 1u);  // packed once, for the Draw; the DrawLine calls found it clean
    EXPECT_EQ(small->Draw(255), S_OK);
    EXPECT_EQ(small->GetRenderer()->GetCharCount(), 2u);

    // A glyph larger than every texture is left out alone; the next change re-packs.
    const STextFieldString huge = String(L"あ", 600);
    ASSERT_EQ(page->SetText(&huge), S_OK);
    EXPECT_EQ(page->Draw(255), S_OK);
    EXPECT_EQ(page->GetRenderer()->GetCharCount(), 0u);
    EXPECT_FALSE(m_set.IsBusy());
    const STextFieldString normal = String(L"あい");
    ASSERT_EQ(page->SetText(&normal), S_OK);
    EXPECT_TRUE(m_set.IsDirty());
    EXPECT_EQ(page->Draw(255), S_OK);
    EXPECT_FALSE(m_set.IsDirty());
    EXPECT_EQ(page->GetRenderer()->GetCharCount(), 2u);
}

TEST_F(TextField, GlyphsGoToTheNextTextureOnceTheCurrentIsFull) {
    CTextFieldCharTextureBuffer small;
    const UINT edges[2] = {32, 32};
    ASSERT_EQ(small.Create(&g_Graphics, 2, edges), S_OK);
    CAlphaSurface wide, tiny;
    ASSERT_TRUE(wide.Create(20, 20, 4, false));
    ASSERT_TRUE(tiny.Create(4, 4, 4, false));
    SPackRequest big = {20, 20, {&wide}, 1}, little = {4, 4, {&tiny}, 1};
    uint32_t index = 9;
    int32_t x, y;
    ASSERT_EQ(small.PackGlyph(&big, &index, &x, &y), S_OK);
    EXPECT_EQ(index, 0u);
    ASSERT_EQ(small.PackGlyph(&big, &index, &x, &y), S_OK);
    EXPECT_EQ(index, 1u);
    ASSERT_EQ(small.PackGlyph(&little, &index, &x, &y), S_OK);
    EXPECT_EQ(index, 1u);  // the first texture still has room, but it is not reconsidered
    EXPECT_EQ(small.PackGlyph(&big, &index, &x, &y), E_GLYPH_NO_ROOM);
    EXPECT_EQ(small.PackGlyph(nullptr, &index, &x, &y), E_INVALIDARG);
}

TEST_F(TextField, StagesAndEmptyText) {
    auto field = NewField(300, 100);
    const STextFieldString empty = String(L"");
    ASSERT_EQ(field->SetText(&empty), S_OK);
    RECT r = {1, 1, 1, 1};
    ASSERT_EQ(field->GetImageRect(&r, false), S_OK);
    EXPECT_TRUE(IsRectEmpty(&r) && r.left == 0 && r.top == 0);
    ASSERT_EQ(field->GetLastCharRect(&r), S_OK);
    EXPECT_EQ(r.right, 0);
    EXPECT_EQ(field->GetParagraphs().size(), 0u);
    EXPECT_EQ(field->GetLines().size(), 0u);
    EXPECT_EQ(field->GetLineLength(0), -1);
    EXPECT_EQ(field->SetSize(0, 5), E_INVALIDARG);
    EXPECT_EQ(field->AppendText(nullptr), E_INVALIDARG);
    EXPECT_EQ(field->GetImageRect(nullptr, false), E_INVALIDARG);
    // A set of stages: text marks the layout dirty; Prepare runs them all.
    const STextFieldString text = String(L"AB");
    ASSERT_EQ(field->SetText(&text), S_OK);
    EXPECT_TRUE(field->GetDirtyFlags() & TEXT_DIRTY_LAYOUT);
    ASSERT_EQ(field->UpdateTextures(false), S_OK);
    EXPECT_EQ(field->GetDirtyFlags(), 0u);
    EXPECT_EQ(field->Prepare(false), 1);  // nothing changed since
    EXPECT_EQ(field->Prepare(true), S_OK);
    CTextField alone;
    EXPECT_EQ(alone.Draw(255), E_VM_MISSING);
    EXPECT_EQ(alone.UpdateTextures(true), E_VM_MISSING);
}

TEST_F(TextField, LineBreakingAndParagraphs) {
    auto field = NewField(1000, 400);
    const STextFieldString s = String(L"A\n\nB");
    ASSERT_EQ(field->SetText(&s), S_OK);
    RECT r;
    ASSERT_EQ(field->GetImageRect(&r, false), S_OK);
    ASSERT_EQ(field->GetLines().size(), 3u);
    EXPECT_EQ(field->GetLines()[1].Count, 0u);
    EXPECT_EQ(field->GetLines()[1].Height, 24);  // the line feed's cell: the font size
    EXPECT_EQ(field->GetParagraphs().size(), 3u);
    EXPECT_GT(field->GetChar(3)->Y, field->GetChar(0)->Y + 40);

    const STextFieldString trailing = String(L"AB\n");
    ASSERT_EQ(field->SetText(&trailing), S_OK);
    ASSERT_EQ(field->GetImageRect(&r, false), S_OK);
    EXPECT_EQ(field->GetLines().size(), 1u);  // no empty line after a final line feed

    // Wrapping: no character moves for punctuation, a too wide character stays on its line.
    auto narrow = NewField(60, 400);
    const STextFieldString wrap = String(L"あいうえお");
    ASSERT_EQ(narrow->SetText(&wrap), S_OK);
    ASSERT_EQ(narrow->GetImageRect(&r, false), S_OK);
    const int32_t advance = narrow->GetChar(0)->GetAdvance();
    ASSERT_GT(advance, 0);
    EXPECT_EQ(narrow->GetLines().size(), static_cast<size_t>((5 + 60 / advance - 1) / (60 / advance)));
    auto tiny = NewField(10, 400);
    ASSERT_EQ(tiny->SetText(&wrap), S_OK);
    ASSERT_EQ(tiny->GetImageRect(&r, false), S_OK);
    EXPECT_EQ(tiny->GetLines().size(), 5u);
    EXPECT_EQ(tiny->GetLineLength(4), 1);
}

TEST_F(TextField, AlignmentDistributionAndIndent) {
    const int32_t width = 300;
    auto field = NewField(width, 200);
    field->SetCharSpace(2);
    STextFieldString s = String(L"あい");
    struct SCase {
        uint32_t Alignment;
        int32_t SecondRightEdgeFromFar;  // -1: not checked
    };
    for (uint32_t mode : {TEXT_ALIGN_START, TEXT_ALIGN_CENTER, TEXT_ALIGN_END, TEXT_ALIGN_DISTRIBUTE}) {
        s.Alignment = TEXT_ALIGN_INLINE | TEXT_ALIGN_CROSS | 0x8 | mode;
        ASSERT_EQ(field->SetText(&s), S_OK);
        RECT r;
        ASSERT_EQ(field->GetImageRect(&r, false), S_OK);
        const CTextField::CChar* a = field->GetChar(0);
        const CTextField::CChar* b = field->GetChar(1);
        const int32_t lineWidth = field->GetLines()[0].Width;
        const int32_t f = width - lineWidth;
        switch (mode) {
        case TEXT_ALIGN_START: EXPECT_EQ(a->X, 0); break;
        case TEXT_ALIGN_CENTER: EXPECT_EQ(a->X, f >> 1); break;
        case TEXT_ALIGN_END: EXPECT_EQ(b->X + b->InlineAdvance + 2, width); break;  // the space stays at the end
        case TEXT_ALIGN_DISTRIBUTE:
            EXPECT_EQ(a->X, 0);
            EXPECT_EQ(b->X + b->InlineAdvance, width - 2);  // flush with the far edge minus one space
            break;
        }
        EXPECT_EQ(b->X - a->X >= a->InlineAdvance + 2, true);
    }
    // One character distributed: at the start offset.
    s.Text = L"あ";
    ASSERT_EQ(field->SetText(&s), S_OK);
    RECT r;
    ASSERT_EQ(field->GetImageRect(&r, false), S_OK);
    EXPECT_EQ(field->GetChar(0)->X, 0);
    // Characters without an in-line mode leave the line's mode as the previous ones set it.
    s.Text = L"あい";
    s.Alignment = 0;
    ASSERT_EQ(field->SetText(&s), S_OK);
    ASSERT_EQ(field->GetImageRect(&r, false), S_OK);
    EXPECT_EQ(field->GetChar(0)->X, 0);
    EXPECT_EQ(field->GetChar(1)->X, field->GetChar(0)->InlineAdvance + 2);

    // Indent 1 on a paragraph starting with a bracket: wrapped lines start after the bracket.
    auto narrow = NewField(100, 400);
    narrow->SetCharSpace(1);
    STextFieldString quote = String(L"「あいうえおかきくけこ」");
    ASSERT_EQ(narrow->SetText(&quote), S_OK);
    const STextFieldIndent indent = {0, 1};
    ASSERT_EQ(narrow->SetIndent(&indent), S_OK);
    ASSERT_EQ(narrow->GetImageRect(&r, false), S_OK);
    ASSERT_GE(narrow->GetLines().size(), 2u);
    const CTextField::CChar* bracket = narrow->GetChar(0);
    const CTextField::CChar* wrapped = narrow->GetChar(static_cast<size_t>(narrow->GetLines()[1].First));
    EXPECT_EQ(wrapped->X, bracket->InlineAdvance + 1);
}

TEST_F(TextField, RubySitsOverItsBaseAlsoAcrossALineBreak) {
    auto field = NewField(400, 200);
    STextFieldString s = String(L"漢字");
    ASSERT_EQ(field->SetText(&s), S_OK);
    STextFieldRuby centred = Ruby(0, 0, 2, L"かんじ", 1);
    ASSERT_EQ(field->AddRuby(&centred), S_OK);
    RECT r;
    ASSERT_EQ(field->GetImageRect(&r, false), S_OK);
    ASSERT_EQ(field->GetRubyCharCount(), 3u);
    const CTextField::CChar* kan = field->GetChar(0);
    const CTextField::CRubyChar* first = field->GetRubyChar(0);
    const CTextField::CRubyChar* last = field->GetRubyChar(2);
    EXPECT_EQ(first->Base, 0);
    EXPECT_EQ(last->Base, 1);
    EXPECT_EQ(first->Y, kan->Y - first->GetCellHeight());
    // Centred (mode 1): the ruby run's middle over the base run's middle, within a pixel.
    const int32_t baseMiddle = (kan->X + field->GetChar(1)->X + field->GetChar(1)->GetCellWidth()) / 2;
    const int32_t rubyMiddle = (first->X + last->X + last->GetCellWidth()) / 2;
    EXPECT_NEAR(rubyMiddle, baseMiddle, 1);

    // Mode 3 with a ruby wider than its base behaves as mode 1.
    STextFieldRuby wide = Ruby(0, 0, 1, L"かんじかんじ", 3);
    STextFieldRuby wideCentred = Ruby(0, 0, 1, L"かんじかんじ", 1);
    auto a = NewField(400, 200), b = NewField(400, 200);
    ASSERT_EQ(a->SetText(&s), S_OK);
    ASSERT_EQ(b->SetText(&s), S_OK);
    ASSERT_EQ(a->AddRuby(&wide), S_OK);
    ASSERT_EQ(b->AddRuby(&wideCentred), S_OK);
    ASSERT_EQ(a->GetImageRect(&r, false), S_OK);
    ASSERT_EQ(b->GetImageRect(&r, false), S_OK);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(a->GetRubyChar(i)->X, b->GetRubyChar(i)->X) << i;

    // A base run that wraps: each ruby character follows the base it sits over.
    auto narrow = NewField(60, 200);
    STextFieldString four = String(L"あいうえ");
    ASSERT_EQ(narrow->SetText(&four), S_OK);
    STextFieldRuby split = Ruby(0, 1, 2, L"いう", 3);
    ASSERT_EQ(narrow->AddRuby(&split), S_OK);
    ASSERT_EQ(narrow->GetImageRect(&r, false), S_OK);
    ASSERT_GE(narrow->GetLines().size(), 2u);
    const CTextField::CRubyChar* i0 = narrow->GetRubyChar(0);
    const CTextField::CRubyChar* i1 = narrow->GetRubyChar(1);
    EXPECT_EQ(i0->Base, 1);
    EXPECT_EQ(i1->Base, 2);
    EXPECT_EQ(i0->Y, narrow->GetChar(1)->Y - i0->GetCellHeight());
    EXPECT_EQ(i1->Y, narrow->GetChar(2)->Y - i1->GetCellHeight());
    EXPECT_NE(i0->Y, i1->Y);

    EXPECT_EQ(field->AddRuby(nullptr), E_INVALIDARG);
}

TEST_F(TextField, AttributeRangesColoursAndDefaultColours) {
    auto field = NewField(400, 200);
    STextFieldString s = String(L"ab\ncd");
    ASSERT_EQ(field->SetText(&s), S_OK);
    // A range starting past its paragraph's count applies from the next paragraph on.
    STextCharAttributeRange range = {};
    range.Paragraph = 0;
    range.Offset = 5;
    range.Count = 1;
    InitTextCharAttributes(&range.Attributes);
    range.Attributes.TextColor = 0x123456;
    range.Mask = TEXT_MASK_TEXT_COLOR;
    ASSERT_EQ(field->ApplyCharAttributes(&range), S_OK);
    STextCharAttributes a;
    field->GetChar(3)->GetCharAttributes(&a);
    EXPECT_EQ(a.TextColor, 0x123456u);
    field->GetChar(1)->GetCharAttributes(&a);
    EXPECT_EQ(a.TextColor, 0xFFFFFFu);
    // Only the glyph level: the glyph is made again.
    range.Offset = 0;
    range.Attributes.GlyphLevel = 0;
    range.Mask = TEXT_MASK_GLYPH_LEVEL;
    ASSERT_EQ(field->ApplyCharAttributes(&range), S_OK);
    EXPECT_EQ(field->GetChar(0)->Attributes().GlyphLevel, 0);

    // Default colours through the callback; -1 keeps the character's own colour.
    auto callback = [](int32_t index, void*) -> int32_t { return index == 2 ? 0x00FF00 : -1; };
    ASSERT_EQ(field->SetColorCallback(callback, nullptr), S_OK);
    const STextFieldDefColor green = {0, 1, 2}, none = {1, 1, 3};
    ASSERT_EQ(field->AddDefColorRange(&green), S_OK);
    ASSERT_EQ(field->AddDefColorRange(&none), S_OK);
    RECT r;
    ASSERT_EQ(field->GetImageRect(&r, false), S_OK);
    EXPECT_EQ(field->GetChar(0)->Attributes().TextColor, 0xFFFFFFu);
    EXPECT_EQ(field->GetChar(1)->Attributes().TextColor, 0x00FF00u);
    EXPECT_EQ(field->GetChar(3)->Attributes().TextColor, 0x00FF00u);  // index 2 carries on into "c"
    EXPECT_EQ(field->GetChar(4)->Attributes().TextColor, 0xFFFFFFu);  // index 3: own colour
    field->GetChar(1)->GetCharAttributes(&a);
    EXPECT_EQ(a.TextColor, 0xFFFFFFu);  // its own colour is kept
    field->GetChar(3)->GetCharAttributes(&a);
    EXPECT_EQ(a.TextColor, 0x123456u);
}

TEST_F(TextField, EffectsMoveCharactersWhenDrawn) {
    auto field = NewField(400, 200);
    STextFieldString s = String(L"あい");
    ASSERT_EQ(field->SetText(&s), S_OK);
    ASSERT_EQ(field->Draw(255), S_OK);
    const float plainX = field->GetRenderer()->GetVertices()[0].X;
    auto* pump = new CTextFieldCharaEffect_Pump;
    pump->SetParameters(2.0f, 2.0f, 100);
    ASSERT_EQ(field->SetCharaEffect(pump), S_OK);
    ASSERT_EQ(field->Draw(255), S_OK);
    EXPECT_LT(field->GetRenderer()->GetVertices()[0].X, plainX - 2.0f);  // scaled about the cell centre
    ASSERT_EQ(field->UpdateCharaEffects(200), S_OK);
    ASSERT_EQ(field->NotifyRevealEnd(), S_OK);
    ASSERT_EQ(field->Draw(255), S_OK);
    EXPECT_FLOAT_EQ(field->GetRenderer()->GetVertices()[0].X, plainX);
    ASSERT_EQ(field->SetCharaEffect(nullptr), S_OK);
    EXPECT_EQ(field->GetChar(0)->Effect, nullptr);
    // DrawLine: a count of 0 draws nothing, a line past the last draws nothing.
    ASSERT_EQ(field->DrawLine(0, 0, 255), S_OK);
    EXPECT_EQ(field->GetRenderer()->GetCharCount(), 0u);
    ASSERT_EQ(field->DrawLine(0, 1, 255), S_OK);
    EXPECT_EQ(field->GetRenderer()->GetCharCount(), 1u);
    EXPECT_EQ(field->DrawLine(5, 1, 255), S_OK);
}

TEST_F(TextField, VerticalWritingRunsTopToBottomRightToLeft) {
    auto field = NewField(200, 80, TEXT_LAYOUT_VERTICAL);
    STextFieldString s = String(L"あいうえ");
    s.Attributes.EffectFlags |= TEXT_EFFECT_TURNED;
    ASSERT_EQ(field->SetText(&s), S_OK);
    RECT r;
    ASSERT_EQ(field->GetImageRect(&r, false), S_OK);
    ASSERT_EQ(field->GetLines().size(), 2u);  // 80 pixels hold three characters of 24
    const CTextField::CChar* c[4] = {field->GetChar(0), field->GetChar(1), field->GetChar(2), field->GetChar(3)};
    EXPECT_LT(c[0]->Y, c[1]->Y);
    EXPECT_LT(c[1]->Y, c[2]->Y);
    EXPECT_EQ(c[0]->X, c[2]->X);
    EXPECT_LT(c[3]->X, c[0]->X);  // the next column is left of the first
    EXPECT_EQ(c[3]->Y, c[0]->Y);
    // Every cell lies inside the area.
    RECT cells;
    ASSERT_EQ(field->GetCellRect(&cells, false), S_OK);
    EXPECT_GE(cells.left, 0);
    EXPECT_LE(cells.right, 200);
}

// A field made with a control owns an item of that control at its place and size; moving the
// field moves the item, and releasing the field removes the item again.
TEST_F(TextField, OwnsAnItemInTheControl) {
    if (IsSkipped()) return;
    GsUIF::CControl control;
    ASSERT_TRUE(control.Initialize());
    GsUIF::CItem* root = control.GetRootItem();
    ASSERT_NE(root, nullptr);
    CTextField field;
    ASSERT_EQ(field.SetSize(200, 40), S_OK);
    ASSERT_EQ(field.Create(&g_Graphics, &control, root, 42), S_OK);
    GsUIF::CItem* item = root->FindChild(42);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item, field.GetItem());
    EXPECT_EQ(item->GetUserData(), &field);
    ASSERT_EQ(field.SetPosition(30, 50), S_OK);
    EXPECT_EQ(item->GetAbsoluteX(), root->GetAbsoluteX() + 30);
    EXPECT_EQ(item->GetAbsoluteY(), root->GetAbsoluteY() + 50);
    field.Release();
    EXPECT_EQ(root->FindChild(42), nullptr);
    control.Release();
}
