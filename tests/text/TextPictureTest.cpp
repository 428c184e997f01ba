// Text fields drawn on the device and read back, compared with reference pictures kept in
// tests/text/reference (made by this build, looked at, and checked in): ruby, an indent, a
// colour switch and an external-character placeholder, in horizontal and vertical writing.
// Set VELMORA_WRITE_REFERENCE to write the pictures anew. A glyph texture set is dumped too.
#include <gtest/gtest.h>

#include <memory>

#include "Common/TextControl/Eudc.h"
#include "Common/TextControl/TextField.h"
#include "common/TestSupport.h"
#include "Lib/user/wag/Png.h"
#include "text/TextTestSupport.h"

namespace {

constexpr uint32_t kBackground = 0xFF405060;

class TextPicture : public CTextDeviceTest {
protected:
    void SetUp() override {
        CTextDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const UINT edges[2] = {512, 512};
        ASSERT_EQ(m_set.Create(&g_Graphics, 2, edges), S_OK);
        // The placeholder "※" of the external-character definition: the field draws it with
        // the string's font, as every character (no external font reaches the screen).
        const wchar_t definition[] =
            L"ExternalSingleByteFont 0 \"00000000000000000000000000000000\" {\n  char \"※\" 0x203B 33;\n}\n";
        const std::vector<uint8_t> bytes = ToSjisBytes(definition);
        m_eudc.LoadMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), false, nullptr, nullptr);
    }
    void TearDown() override {
        m_set.Release();
        CTextDeviceTest::TearDown();
    }

    // Two paragraphs: ruby over 漢字, the second paragraph indented by its bracket and
    // wrapping, a colour switch on 赤, and the placeholder ※.
    void Fill(CTextField* field, bool vertical) {
        STextFieldString s;
        InitTextFieldString(&s);
        s.Text = L"漢字の読み※\n「赤い花が咲いた庭」";
        s.FontId = 0;
        s.FontSize = 24;
        s.Alignment = TEXT_ALIGN_DEFAULT;
        if (vertical) s.Attributes.EffectFlags |= TEXT_EFFECT_TURNED;
        ASSERT_EQ(field->SetText(&s), S_OK);
        const STextFieldIndent indent = {1, 1};
        ASSERT_EQ(field->SetIndent(&indent), S_OK);
        STextCharAttributeRange red = {};
        red.Paragraph = 1;
        red.Offset = 1;
        red.Count = 1;
        InitTextCharAttributes(&red.Attributes);
        red.Attributes.TextColor = 0x3030FF;
        red.Mask = TEXT_MASK_TEXT_COLOR;
        ASSERT_EQ(field->ApplyCharAttributes(&red), S_OK);
        STextFieldRuby ruby = {};
        ruby.Paragraph = 0;
        ruby.Offset = 0;
        ruby.BaseCount = 2;
        ruby.Flags = 1;
        ruby.Text = L"かんじ";
        ruby.FontSize = 12;
        InitTextCharAttributes(&ruby.Attributes);
        if (vertical) ruby.Attributes.EffectFlags |= TEXT_EFFECT_TURNED;
        ASSERT_EQ(field->AddRuby(&ruby), S_OK);
    }

    CTextFieldCharTextureBuffer m_set;
    CEudcDatabase m_eudc;
};

}  // namespace

TEST_F(TextPicture, HorizontalFieldMatchesItsReference) {
    CTextField field;
    ASSERT_EQ(field.Create(&g_Graphics, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(m_set.AttachField(&field), S_OK);
    ASSERT_EQ(field.SetSize(200, 160), S_OK);
    ASSERT_EQ(field.SetPosition(20, 30), S_OK);
    field.SetLineSpace(14);
    Fill(&field, false);
    ClearScreen(kBackground);
    ASSERT_EQ(field.Draw(255), S_OK);
    const std::vector<uint32_t> shot = Shot();
    ASSERT_GE(field.GetLines().size(), 3u);  // the second paragraph wraps
    EXPECT_TRUE(MatchesReference(shot, kTextScreenWidth, kTextScreenHeight, L"field-horizontal.png", 24, 40));

    // The colour switch shows: a reddish pixel inside the cell of 赤.
    RECT cell;
    ASSERT_TRUE(field.GetChar(8)->GetCellRect(&cell));
    OffsetRect(&cell, field.GetChar(8)->X + 20, field.GetChar(8)->Y + 30);
    int red = 0;
    for (LONG y = cell.top; y < cell.bottom; ++y)
        for (LONG x = cell.left; x < cell.right; ++x) {
            const uint32_t p = shot[static_cast<size_t>(y) * kTextScreenWidth + static_cast<size_t>(x)];
            if (((p >> 16) & 0xFF) > 200 && (p & 0xFF) < 120) ++red;
        }
    EXPECT_GT(red, 10);

    // The glyph dump: both 512-texel planes side by side, coverage as opaque grey. The field's
    // glyphs were packed into the first plane; the second is still empty.
    CTempFolder folder;
    const std::wstring dump = folder.File(L"glyphs.png");
    ASSERT_EQ(m_set.DumpToPng(dump.c_str()), S_OK);
    CPng png;
    ASSERT_EQ(png.LoadFromPath(dump.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(png.GetWidth(), 1024u);
    ASSERT_EQ(png.GetHeight(), 512u);
    int lit[2] = {0, 0}, notGrey = 0;
    for (uint32_t y = 0; y < 512; ++y)
        for (uint32_t x = 0; x < 1024; ++x) {
            const uint8_t* p = png.GetPixels() + y * png.GetPitch() + x * 4;
            if (p[0] != p[1] || p[1] != p[2] || p[3] != 255) ++notGrey;
            if (p[0] >= 200) ++lit[x / 512];
        }
    EXPECT_EQ(notGrey, 0);
    EXPECT_GT(lit[0], 500) << "the field's glyphs in the first plane";
    EXPECT_EQ(lit[1], 0);
}

TEST_F(TextPicture, VerticalFieldMatchesItsReference) {
    CTextField field;
    ASSERT_EQ(field.Create(&g_Graphics, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(m_set.AttachField(&field), S_OK);
    field.SetLayoutFlags(TEXT_LAYOUT_VERTICAL);
    field.SetLineSpace(14);
    ASSERT_EQ(field.SetSize(160, 200), S_OK);
    ASSERT_EQ(field.SetPosition(300, 20), S_OK);
    Fill(&field, true);
    ClearScreen(kBackground);
    ASSERT_EQ(field.Draw(255), S_OK);
    const std::vector<uint32_t> shot = Shot();
    ASSERT_GE(field.GetLines().size(), 3u);
    EXPECT_TRUE(MatchesReference(shot, kTextScreenWidth, kTextScreenHeight, L"field-vertical.png", 24, 40));
    RECT cells;
    ASSERT_EQ(field.GetCellRect(&cells, true), S_OK);
    EXPECT_GE(cells.left, 300);
    EXPECT_LE(cells.right, 300 + 160 + 16);  // ruby may stand right of the first column
}
