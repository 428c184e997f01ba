// The font table (standard faces, substitution, ids, private font files and their digests)
// and glyph images (quality levels, gamma, outline and shadow planes, cells, pack requests).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "Common/TextControl/DrawText.h"
#include "Common/TextControl/Eudc.h"
#include "Common/TextControl/FontTable.h"
#include "Lib/app/CRC.h"
#include "common/TestSupport.h"
#include "text/TextTestSupport.h"

namespace {

// A font of the table selected into the screen DC for the plain glyph functions.
class CScreenFont {
public:
    CScreenFont(FontId id, int height, bool vertical = false)
        : m_font(CreateFontFromTable(id, height, vertical, 0)), m_dc(GetDC(nullptr)) {
        m_previous = SelectObject(m_dc, m_font);
    }
    ~CScreenFont() {
        SelectObject(m_dc, m_previous);
        ReleaseDC(nullptr, m_dc);
        DeleteObject(m_font);
    }
    HDC Dc() const { return m_dc; }
    HFONT Font() const { return m_font; }

private:
    HFONT m_font;
    HDC m_dc;
    HGDIOBJ m_previous;
};

STextCharAttributes DefaultAttributes() {
    STextCharAttributes a;
    InitTextCharAttributes(&a);
    return a;
}

}  // namespace

TEST(FontTable, StandardFacesRegisterWithSubstitutesAndCreateFonts) {
    ReleaseFontTable();
    SFontRecord list[5];
    int n = 0;
    for (const SFontRecord* r = GetBuiltInFontList(); r->Id != 0xFFFFFFFF && n < 4; ++r)
        if (FontIdKind(r->Id) == 0) list[n++] = *r;
    list[n] = {0xFFFFFFFF, L"", L"", 0, 0};
    ASSERT_EQ(n, 4);
    ASSERT_EQ(RegisterFontTableFrom(L"", list), S_OK);  // a substituted standard face is accepted
    for (FontId id = 0; id < 4; ++id) ASSERT_NE(GetFontRecord(id), nullptr) << id;
    EXPECT_STREQ(GetFontRecord(1)->Face, L"ＭＳ Ｐゴシック");

    // Registering an id twice fails and keeps the first record.
    SFontRecord again = list[0];
    wcscpy(again.Face, L"Other");
    EXPECT_EQ(g_FontTable.Register(&again, nullptr), E_FONT_ALREADY_EXISTS);
    EXPECT_STREQ(GetFontRecord(0)->Face, L"ＭＳ ゴシック");
    SFontRecord bad = list[0];
    bad.Id = 0x3000000;
    EXPECT_EQ(g_FontTable.Register(&bad, nullptr), E_INVALIDARG);
    EXPECT_EQ(g_FontTable.Register(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(g_FontTable.Find(3, 0), nullptr);
    EXPECT_EQ(g_FontTable.Find(0, 2), GetFontRecord(2));

    EXPECT_EQ(CreateFontFromTable(77, 24, false, 0), nullptr);  // never registered
    HFONT vertical = CreateFontFromTable(1, 24, true, 0);
    ASSERT_NE(vertical, nullptr);
    LOGFONTW log = {};
    GetObjectW(vertical, sizeof(log), &log);
    EXPECT_STREQ(log.lfFaceName, L"@ＭＳ Ｐゴシック");
    DeleteObject(vertical);
    EXPECT_STREQ(GetFontKindName(2), L"external double-byte");
    EXPECT_STREQ(GetFontKindName(9), L"unknown");
}

TEST(FontTable, PrivateFontFileIsCheckedAgainstItsDigest) {
    CTempFolder folder;
    const std::wstring path = folder.File(L"font.bin");
    const std::vector<uint8_t> bytes(3000, 0x5A);
    ASSERT_TRUE(WriteWholeFile(path, bytes));
    uint8_t digest[16];
    CMD5 md5;
    ASSERT_TRUE(md5.Update(bytes.data(), static_cast<uint32_t>(bytes.size())));
    ASSERT_TRUE(md5.Final(digest));
    EXPECT_EQ(CheckFontFileMD5(path.c_str(), digest), S_OK);
    digest[5] ^= 1;
    EXPECT_EQ(CheckFontFileMD5(path.c_str(), digest), static_cast<HRESULT>(0x8007049C));
    EXPECT_EQ(CheckFontFileMD5(nullptr, digest), E_INVALIDARG);

    // An external record whose file differs from its digest is refused and not added.
    SFontRecord record = {0x1000005, L"Nothing", L"", 0, 0};
    wcscpy(record.File, path.c_str());
    CFontTable table;
    EXPECT_EQ(table.Register(&record, digest), static_cast<HRESULT>(0x8007049C));
    EXPECT_EQ(table.FindById(0x1000005), nullptr);
}

TEST(GlyphImages, GammaTable) {
    uint8_t table[256];
    InitGlyphGammaTable(table);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1], 17);
    EXPECT_EQ(table[64], 140);
    EXPECT_EQ(table[128], 198);
    for (int i = 211; i < 256; ++i) EXPECT_EQ(table[i], 255) << i;
    EXPECT_EQ(0, memcmp(table, g_GlyphAlphaCurve, 256));
}

TEST(GlyphImages, DownsampleHalvesInPlace) {
    // 3 x 3 in a pitch of 4: the odd column and row take half (the corner a quarter).
    uint8_t b[12] = {100, 200, 40, 0, 60, 40, 0, 0, 80, 0, 200, 0};
    DownsampleAlpha2x2(b, 3, 3, 4);
    EXPECT_EQ(b[0], (100 + 200 + 60 + 40) >> 2);
    EXPECT_EQ(b[1], 40 >> 1);
    EXPECT_EQ(b[4], 80 >> 1);
    EXPECT_EQ(b[5], 200 >> 2);
}

TEST(GlyphImages, LevelsAndBlankGlyphs) {
    RegisterStandardFonts();
    CScreenFont font(0, 24);
    SGlyphMetrics m = {};
    ASSERT_TRUE(DrawGlyph(nullptr, 0, nullptr, font.Dc(), L'あ', 5, 0, &m));
    ASSERT_GT(m.gmBlackBoxX, 4u);
    std::vector<uint8_t> plane((m.gmBlackBoxX + 3) / 4 * 4 * m.gmBlackBoxY + 64, 0x77);
    const int32_t pitch = static_cast<int32_t>((m.gmBlackBoxX + 3) / 4 * 4);

    // Level 0: only 0 and 255.
    SGlyphMetrics m0 = {};
    ASSERT_TRUE(DrawGlyph(nullptr, 0, nullptr, font.Dc(), L'あ', 0, 0, &m0));
    std::vector<uint8_t> hard(static_cast<size_t>(m0.gmBlackBoxX) * m0.gmBlackBoxY, 0x77);
    ASSERT_TRUE(DrawGlyph(hard.data(), static_cast<int32_t>(m0.gmBlackBoxX), nullptr, font.Dc(), L'あ', 0, 0, nullptr));
    std::set<int> values(hard.begin(), hard.end());
    EXPECT_EQ(values, std::set<int>({0, 255}));

    // Level 9 draws as level 6; level 5 has more than two values.
    SGlyphMetrics m6 = {}, m9 = {};
    ASSERT_TRUE(DrawGlyph(plane.data(), pitch, nullptr, font.Dc(), L'あ', 6, 0, &m6));
    std::vector<uint8_t> six = plane;
    ASSERT_TRUE(DrawGlyph(plane.data(), pitch, nullptr, font.Dc(), L'あ', 9, 0, &m9));
    EXPECT_EQ(six, plane);
    EXPECT_EQ(m6.gmBlackBoxX, m9.gmBlackBoxX);
    ASSERT_TRUE(DrawGlyph(plane.data(), pitch, nullptr, font.Dc(), L'あ', 5, 0, nullptr));
    EXPECT_GT(std::set<int>(plane.begin(), plane.end()).size(), 4u);

    // A clip rectangle leaves the pixels outside it untouched.
    std::fill(plane.begin(), plane.end(), 0x77);
    const RECT clip = {0, 0, 2, 2};
    ASSERT_TRUE(DrawGlyph(plane.data(), pitch, &clip, font.Dc(), L'あ', 5, 0, nullptr));
    EXPECT_EQ(plane[static_cast<size_t>(pitch) * 3 + 3], 0x77);

    // A space: no box, metrics still produced.
    SGlyphMetrics space = {};
    ASSERT_TRUE(DrawGlyph(nullptr, 0, nullptr, font.Dc(), L' ', 5, 0, &space));
    EXPECT_EQ(space.gmBlackBoxX, 0u);
    EXPECT_GT(space.gmCellIncX, 0);
    EXPECT_FALSE(DrawGlyph(nullptr, 0, nullptr, font.Dc(), L'あ', 5, 0, nullptr));

    RECT extent = {};
    std::vector<uint8_t> line(200 * 40, 0);
    ASSERT_TRUE(DrawTextString(line.data(), 200, 200, 40, font.Dc(), L"あいう", 3, 5, &extent, 0, 0));
    EXPECT_GT(extent.right, 60);
    EXPECT_LE(extent.bottom, 40);
    EXPECT_GT(std::count_if(line.begin(), line.end(), [](uint8_t v) { return v > 128; }), 50);
}

TEST(GlyphImages, CharacterPlanesCellsAndPackRequest) {
    RegisterStandardFonts();
    CScreenFont font(0, 24);
    const STextCharAttributes defaults = DefaultAttributes();
    CTextCharaImage image;
    ASSERT_TRUE(image.CreateFromCode(L'あ', font.Font(), nullptr, &defaults));
    const uint32_t gw = image.GetGlyphPlane().GetWidth(), gh = image.GetGlyphPlane().GetHeight();
    ASSERT_GT(gw, 0u);
    EXPECT_EQ(image.GetMarginLeft(), 1);
    EXPECT_EQ(image.GetMarginTop(), 1);
    RECT r;
    ASSERT_TRUE(image.GetImageRect(&r));
    EXPECT_EQ(r.right - r.left, static_cast<LONG>(gw + 3));
    EXPECT_EQ(r.bottom - r.top, static_cast<LONG>(gh + 3));
    SPackRequest q;
    ASSERT_TRUE(image.GetPackRequest(&q));
    EXPECT_EQ(q.PlaneCount, 2);
    EXPECT_EQ(q.Width, static_cast<int32_t>(gw + gw + 2));
    // The shadow sits at the text position, one pixel right and down of the outline layer.
    EXPECT_EQ(q.Shadow[LAYER_X], q.Text[LAYER_X]);
    EXPECT_EQ(q.Shadow[LAYER_Y], q.Text[LAYER_Y]);
    EXPECT_EQ(q.Outline[LAYER_X], q.Text[LAYER_X] - 1);
    EXPECT_EQ(q.Outline[LAYER_Y], q.Text[LAYER_Y] - 1);
    EXPECT_EQ(q.Shadow[LAYER_SOURCE_X], static_cast<int32_t>(gw));
    ABC abc;
    HGDIOBJ previous = SelectObject(font.Dc(), font.Font());
    GetCharABCWidthsW(font.Dc(), L'あ', L'あ', &abc);
    SelectObject(font.Dc(), previous);
    EXPECT_EQ(image.GetAdvance(), abc.abcA + static_cast<int>(abc.abcB) + abc.abcC);
    EXPECT_EQ(image.GetCellWidth(), image.GetAdvance());

    // A new text colour only: planes, margin and size stay, nothing re-made.
    STextCharAttributes colour = defaults;
    colour.TextColor = 0x0000FF;
    bool remade = true;
    ASSERT_TRUE(image.SetAttributes(&colour, &remade));
    EXPECT_FALSE(remade);
    RECT same;
    image.GetImageRect(&same);
    EXPECT_TRUE(EqualRect(&r, &same));
    // Outline as a ring (0x60000): no text layer, the outline layer reads the ring plane.
    STextCharAttributes ring = defaults;
    ring.EffectFlags = TEXT_EFFECT_OUTLINE | TEXT_EFFECT_RING;
    ASSERT_TRUE(image.SetAttributes(&ring, &remade));
    EXPECT_TRUE(remade);
    ASSERT_TRUE(image.GetPackRequest(&q));
    EXPECT_EQ(q.Text[LAYER_WIDTH], 0);
    EXPECT_EQ(q.Shadow[LAYER_WIDTH], 0);
    EXPECT_EQ(q.PlaneCount, 3);
    EXPECT_EQ(q.Outline[LAYER_SOURCE_X], static_cast<int32_t>(gw + image.GetOutlinePlane().GetWidth()));
    // The ring has no coverage where the glyph is solid.
    int inside = 0;
    for (uint32_t y = 0; y < gh; ++y)
        for (uint32_t x = 0; x < gw; ++x)
            if (image.GetGlyphPlane().GetAlpha(x, y) == 255 && image.GetRingPlane().GetAlpha(x + 1, y + 1) != 0) ++inside;
    EXPECT_EQ(inside, 0);

    // Code 0 and a space.
    CTextCharaImage empty;
    ASSERT_TRUE(empty.CreateFromCode(0, font.Font(), nullptr, &defaults));
    empty.GetImageRect(&r);
    EXPECT_TRUE(IsRectEmpty(&r));
    CTextCharaImage space;
    ASSERT_TRUE(space.CreateFromCode(L' ', font.Font(), nullptr, &defaults));
    EXPECT_EQ(space.GetGlyphPlane().GetPlane(), nullptr);
    EXPECT_GT(space.GetAdvance(), 0);
    space.GetImageRect(&r);
    EXPECT_TRUE(IsRectEmpty(&r));

    // Turned for vertical writing: the cell takes the line height across and the advance along.
    STextCharAttributes turned = defaults;
    turned.EffectFlags |= TEXT_EFFECT_TURNED;
    CTextCharaImage upright;
    ASSERT_TRUE(upright.CreateFromCode(L'あ', font.Font(), nullptr, &turned));
    EXPECT_EQ(upright.GetCellWidth(), upright.GetLineHeight());
    EXPECT_EQ(upright.GetCellHeight(), upright.GetAdvance());
    EXPECT_EQ(upright.GetCellShiftX(), -upright.GetLineHeight() - 1);
}

// The demo data's private font (built by the set-up into build/data) registers from the
// built-in list with the digest of the external-character definition and draws its glyphs.
TEST(FontTable, DemoPrivateFontRegistersAndDraws) {
    const std::wstring data = TestSourceFolder() + L"..\\..\\build\\data\\";
    if (GetFileAttributesW((data + L"eudd.bin").c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no demo data";
    ASSERT_EQ(LoadExternalCharacters(data.c_str()), S_OK);
    ASSERT_EQ(RegisterFontTable(data.c_str()), S_OK);
    const SFontRecord* record = GetFontRecord(0x1000000);
    ASSERT_NE(record, nullptr);
    uint32_t code = L'★';
    uint32_t font = 0;
    ASSERT_TRUE(LookupExternalCharacter(&code, &font));
    EXPECT_EQ(font, 0x1000000u);
    {
        CScreenFont gaiji(font, 32);
        SGlyphMetrics m = {};
        ASSERT_TRUE(DrawGlyph(nullptr, 0, nullptr, gaiji.Dc(), code, 0, 0, &m));
        ASSERT_GT(m.gmBlackBoxX, 10u);
        std::vector<uint8_t> plane(static_cast<size_t>(m.gmBlackBoxX) * m.gmBlackBoxY);
        ASSERT_TRUE(DrawGlyph(plane.data(), static_cast<int32_t>(m.gmBlackBoxX), nullptr, gaiji.Dc(), code, 0, 0, nullptr));
        EXPECT_GT(std::count(plane.begin(), plane.end(), 255), 100);
    }
    ReleaseFontTable();
    ReleaseExternalCharacters();
    EXPECT_EQ(GetFontRecord(0x1000000), nullptr);
}
