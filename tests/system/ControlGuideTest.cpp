// The control guide line drawn on a real device from a test picture whose key caps carry
// the colour of their table row, with keys assigned through the program's key assignment.
#include "Common/SaveControl/KeyAssignInfo.h"
#include "Common/WindowControl/UserControlGuide.h"
#include "system/SystemTestSupport.h"

using namespace SystemTesting;

namespace {

constexpr HRESULT kGuideNoMoreItems = static_cast<HRESULT>(0x80070103);

uint32_t RowColor(uint32_t row) { return 0xFF000000u | (row * 2 + 2) << 16 | 0x8040; }
constexpr uint32_t kLabelColor = 0xFF10E0A0;    // the guide's own label at (248, 354)
constexpr uint32_t kPictureLabel = 0xFFE02020;  // a label from a picture of the caller

// The key-cap row a pixel shows, or -1.
int RowAt(uint32_t pixel) {
    if (((pixel >> 8) & 0xFF) < 0x7C || ((pixel >> 8) & 0xFF) > 0x84) return -1;
    const int r = static_cast<int>((pixel >> 16) & 0xFF);
    return (r + 1) / 2 - 1;
}

int RowOfKey(int32_t code) {
    for (uint32_t i = 0; i < kKeyIconCount; ++i)
        if (GetKeyIconRow(i)->KeyCode == code) return static_cast<int>(i);
    return -1;
}

KeyInput Keyboard(uint32_t vk) { return MakeKeyInput(KEY_DEVICE_KEYBOARD, vk); }

class ControlGuideTest : public SystemDeviceTest {
protected:
    void SetUp() override {
        SystemDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SPicture picture(512, 512);
        for (uint32_t i = 0; i < kKeyIconCount; ++i) {
            const SKeyIconPiece& p = GetKeyIconRow(i)->Piece[0];
            picture.Fill(p.SourceX, p.SourceY, p.Width, p.Height, RowColor(i));
        }
        picture.Fill(248, 354, 64, 16, kLabelColor);
        PutContent(L"gd\\ControlGuide.png", EncodePng(picture));
        m_saved.CopyFrom(&g_KeyAssignInfo);
        g_KeyAssignInfo.Clear();
    }
    void TearDown() override {
        g_KeyAssignInfo.CopyFrom(&m_saved);
        SystemDeviceTest::TearDown();
    }
    CKeyAssignInfo m_saved;
    KeyInput m_key{};
};

SUserControlGuideRow Row(uint64_t mask, int32_t advance, int32_t width) {
    SUserControlGuideRow row{};
    row.MaskLow = static_cast<uint32_t>(mask);
    row.MaskHigh = static_cast<uint32_t>(mask >> 32);
    row.LabelOffsetX = 0;
    row.LabelOffsetY = -14;
    row.LabelAdvance = advance;
    row.LabelWidth = width;
    row.LabelHeight = 16;
    return row;
}

}  // namespace

TEST(KeyIconTable, EveryRowIsFoundByItsCodeAndTheExamplesHold) {
    for (uint32_t i = 0; i < kKeyIconCount; ++i) EXPECT_EQ(GetKeyIconRow(i), FindKeyIcon(GetKeyIconRow(i)->KeyCode));
    struct {
        int32_t code, x, y, w, h;
    } examples[] = {{48, 14, 10, 14, 13}, {65, 44, 10, 15, 13}, {13, 120, 266, 47, 13}, {112, 77, 10, 21, 13}};
    for (const auto& e : examples) {
        const SKeyIconPiece& p = FindKeyIcon(e.code)->Piece[0];
        EXPECT_EQ(e.x, p.SourceX) << e.code;
        EXPECT_EQ(e.y, p.SourceY) << e.code;
        EXPECT_EQ(e.w, p.Width) << e.code;
        EXPECT_EQ(e.w, p.Advance) << e.code;
        EXPECT_EQ(e.h, p.Height) << e.code;
        EXPECT_EQ(-12, p.OffsetY) << e.code;
    }
    const SKeyIcon* missing = FindKeyIcon(0xE9);
    EXPECT_LE(missing->Piece[0].Width, 0);
    EXPECT_LE(missing->Piece[1].Width, 0);
}

TEST_F(ControlGuideTest, SettersAndRowLimits) {
    CUserControlGuide guide;
    SUserControlGuideRow row = Row(GAMEKEY_DECIDE, 10, 10);
    EXPECT_EQ(E_PENDING, guide.AddRow(&row));
    ASSERT_EQ(S_OK, guide.Load());
    EXPECT_EQ(S_OK, guide.SetOpacity(100));
    EXPECT_EQ(S_OK, guide.SetOpacity(300));
    EXPECT_EQ(255, guide.GetOpacity());
    EXPECT_EQ(S_FALSE, guide.SetOpacity(255));
    EXPECT_EQ(S_FALSE, guide.SetPosition(0, 0));
    EXPECT_EQ(S_OK, guide.SetPosition(5, 0));
    EXPECT_EQ(E_INVALIDARG, guide.SetAlignment(3));
    EXPECT_EQ(S_OK, guide.SetAlignment(2));
    EXPECT_EQ(E_INVALIDARG, guide.AddRow(nullptr));
    for (int i = 0; i < 6; ++i) ASSERT_EQ(S_OK, guide.AddRow(&row));
    EXPECT_EQ(kGuideNoMoreItems, guide.AddRow(&row));
    EXPECT_EQ(6u, guide.GetRowCount());
    // A label in the guide's own picture is taken relative to the label area.
    EXPECT_EQ(248, guide.GetRow(0).LabelSourceX);
    EXPECT_EQ(334, guide.GetRow(0).LabelSourceY);
    const SUserControlGuideRow* list[] = {&row, &row, nullptr};
    ASSERT_EQ(S_OK, guide.SetRowList(list, nullptr));
    EXPECT_EQ(2u, guide.GetRowCount());
    guide.Unload();
    EXPECT_EQ(nullptr, guide.GetDeviceTexture());
}

TEST_F(ControlGuideTest, DrawsTheAssignedKeysOfEachRowThenItsLabel) {
    // Row 1: five actions; the second has only a pad button, the fifth is past the four shown.
    g_KeyAssignInfo.Add(GAMEKEY_UP, &(m_key = Keyboard('A')));
    g_KeyAssignInfo.Add(GAMEKEY_DOWN, &(m_key = MakeKeyInput(KEY_DEVICE_XINPUT_FIRST, 3)));
    g_KeyAssignInfo.Add(GAMEKEY_LEFT, &(m_key = Keyboard('0')));
    g_KeyAssignInfo.Add(GAMEKEY_RIGHT, &(m_key = Keyboard(VK_RETURN)));
    g_KeyAssignInfo.Add(GAMEKEY_DECIDE, &(m_key = Keyboard(VK_F1)));
    // Row 2: one action, its label from a picture of the caller.
    g_KeyAssignInfo.Add(GAMEKEY_CANCEL, &(m_key = Keyboard('B')));

    CUserControlGuide guide;
    ASSERT_EQ(S_OK, guide.Load());
    CSTexture label;
    ASSERT_EQ(S_OK, label.Create(&g_Graphics, 64, D3DFMT_A8R8G8B8));
    ASSERT_EQ(S_OK, label.FillARGB(kPictureLabel));
    SUserControlGuideRow rows[2] = {Row(0xF8, 70, 64), Row(GAMEKEY_CANCEL, 40, 32)};
    rows[0].LabelSourceY = 20;  // below the place the picture label is copied to
    rows[1].LabelPicture = &label;
    ASSERT_EQ(S_OK, guide.SetRows(rows, 2, nullptr));
    EXPECT_EQ(nullptr, guide.GetRow(1).LabelPicture);
    EXPECT_EQ(334, guide.GetRow(1).LabelSourceY);
    // Centred on x 640: A 15 + empty 0 + "0" 14 + Enter 47 + label 70, 10 apart from B 15 + label 40.
    ASSERT_EQ(S_OK, guide.SetPosition(640, 400));
    ASSERT_EQ(S_OK, guide.SetAlignment(2));

    BeginFrame();
    ASSERT_EQ(S_OK, guide.Draw(nullptr));
    EndFrame();
    EXPECT_EQ(211, guide.GetLineWidth());
    const int x0 = 640 - 211 / 2;
    EXPECT_EQ(RowOfKey('A'), RowAt(At(x0 + 7, 394)));
    EXPECT_EQ(RowOfKey('0'), RowAt(At(x0 + 15 + 7, 394)));
    EXPECT_EQ(RowOfKey(VK_RETURN), RowAt(At(x0 + 29 + 23, 394)));
    // No F1 between Enter and the label; the guide's own label follows at once.
    EXPECT_TRUE(NearRgb(At(x0 + 76 + 2, 394), kLabelColor)) << std::hex << At(x0 + 76 + 2, 394);
    EXPECT_TRUE(NearRgb(At(x0 + 76 + 60, 394), kLabelColor));
    EXPECT_TRUE(NearRgb(At(x0 + 76 + 66, 394), kBackground));
    EXPECT_EQ(RowOfKey('B'), RowAt(At(x0 + 156 + 7, 394)));
    EXPECT_TRUE(NearRgb(At(x0 + 171 + 16, 394), kPictureLabel)) << std::hex << At(x0 + 171 + 16, 394);
    EXPECT_TRUE(NearRgb(At(x0 - 2, 394), kBackground));
    EXPECT_EQ(6u, guide.GetSpriteCount());  // A, 0, Enter, label, B, label

    // Right alignment ends the line at x.
    ASSERT_EQ(S_OK, guide.SetAlignment(1));
    BeginFrame();
    ASSERT_EQ(S_OK, guide.Draw(nullptr));
    EndFrame();
    EXPECT_EQ(RowOfKey('A'), RowAt(At(640 - 211 + 7, 394)));
}
