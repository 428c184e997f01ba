// The save screen's layout and drawing: button places and hit tests, navigation links after
// the fix-ups, slot texts, and a draw pass read back from the device over the test atlas.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataWindowWork.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "common/DeviceFixture.h"
#include "common/TestSupport.h"
#include "savescreen/SaveScreenAtlas.h"

using GsUIF::CItem;

namespace {

// Builds the save screen without reading any slot, then checks its parts and the frames it draws.
// SetUp puts a picture atlas into a temporary data folder and creates the UI root and the screen
// object; Build then runs the screen's own initialisation steps in order. The layout tests read
// button rectangles, hit tests and navigation links from the built items. The drawing tests change
// the screen's fields directly, draw one frame and compare screen pixels with atlas texels, whose
// colours tell their position. The slot text test needs no device and calls the formatting
// functions alone.
class SaveScreenLayoutTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        TraceReportsWhenAsked();
        RegisterTestFonts();
        // LoadResources looks for the picture under this name, so the file has to be in the data
        // folder before Build runs.
        ASSERT_TRUE(PutDataFile(m_data, L"wnd\\SaveDataWindow.wag", MakeSaveScreenAtlas()));
        UseDataFolder(m_data);
        ASSERT_TRUE(InitUIRoot());
        m_work = new CTWork_SaveDataWindow();
    }
    void TearDown() override {
        // The order is the reverse of SetUp: the screen goes before the UI root. When SetUp ended
        // early m_work is still null, and deleting null does nothing.
        delete m_work;
        m_work = nullptr;
        ReleaseUIRoot();
        SetDataFolder(L"");
        DeviceFixture::TearDown();
    }
    // The screen as its initialisation builds it, without reading any slot.
    void Build(int32_t mode, uint32_t page, bool allowSwitch) {
        // Mode and page are set before the steps below because the look, the inert tabs and the
        // navigation links depend on them.
        m_work->m_mode = mode;
        m_work->m_page = page;
        ASSERT_EQ(m_work->LoadResources(), S_OK);
        ASSERT_EQ(m_work->SetupSlotInfos(nullptr), S_OK);
        m_work->SetupSwitchList(0, allowSwitch);
        ASSERT_EQ(m_work->CreateControls(), S_OK);
        ASSERT_EQ(m_work->SetupFrames(), S_OK);
    }
    // Null when the button was not made, as for button 0 without switching.
    CItem* Item(uint16_t id) { return m_work->m_buttons[id].Item; }

    CTempFolder m_data;
    CTWork_SaveDataWindow* m_work = nullptr;
};

TEST_F(SaveScreenLayoutTest, ButtonsStandInTheirPlacesAndAnswerHitTests) {
    Build(SAVE_MODE_LOAD, 0, true);
    m_work->m_root->SetEnabled(true);
    struct SPlace {
        uint16_t Id;
        RECT Rect;
    } const places[] = {
        {0, {614, 20, 766, 60}},      {1, {58, 100, 634, 220}},     {5, {58, 588, 634, 708}},
        {6, {650, 100, 1226, 220}},   {10, {650, 588, 1226, 708}},  {11, {682, 59, 722, 99}},
        {20, {1042, 59, 1082, 99}},   {21, {1082, 59, 1154, 99}},   {22, {1154, 59, 1226, 99}},
        {23, {1073, 20, 1225, 60}},   {24, {920, 20, 1072, 60}},    {25, {767, 20, 919, 60}},
        {26, {6, 341, 46, 381}},      {27, {1242, 341, 1282, 381}},
    };
    // The slots are 120 high and start 122 apart, so slot 5 begins at 100 + 4 * 122 = 588. The
    // page tabs are 40 wide without gaps: tab 20 begins at 682 + 9 * 40 = 1042. The four top
    // buttons are 152 wide and start 153 apart.
    for (const SPlace& p : places) {
        ASSERT_NE(Item(p.Id), nullptr) << p.Id;
        const RECT r = Item(p.Id)->GetAbsoluteRect();
        EXPECT_EQ(r.left, p.Rect.left) << p.Id;
        EXPECT_EQ(r.top, p.Rect.top) << p.Id;
        EXPECT_EQ(r.right, p.Rect.right) << p.Id;
        EXPECT_EQ(r.bottom, p.Rect.bottom) << p.Id;
    }
    struct SHit {
        int X, Y;
        int Id;  // -1: the root
    } const hits[] = {
        {60, 102, 1}, {633, 219, 1}, {640, 150, -1}, {60, 224, 2}, {651, 709, -1}, {700, 70, 11},
        {1100, 70, 21}, {1200, 30, 23}, {1000, 30, 24}, {800, 30, 25}, {20, 360, 26}, {1260, 360, 27},
        {700, 40, 0}, {300, 50, -1},
    };
    GsUIF::CControl* control = GetUIRoot();
    // The points try the edges: (633, 219) is the last pixel of slot 1, since right and bottom are
    // exclusive, while (640, 150) lies between the columns and (651, 709) just below slot 10.
    for (const SHit& h : hits) {
        CItem* found = control->HitSearch(m_work->m_root, h.X, h.Y);
        // A search that finds nothing and one that finds the root both count as -1.
        const int id = found && found != m_work->m_root ? found->GetId() : -1;
        EXPECT_EQ(id, h.Id) << h.X << ", " << h.Y;
    }
    // Inert tabs only in save mode.
    EXPECT_FALSE(m_work->m_buttons[SAVE_ID_TAB_AUTO].Inert);
}

TEST_F(SaveScreenLayoutTest, NavigationLinksAfterTheFixUps) {
    Build(SAVE_MODE_SAVE, 3, true);
    constexpr uint32_t S = GsUIF::NAV_STAY;
    struct SLinks {
        uint16_t Id;
        uint32_t Up, Down, Left, Right;
    } const table[] = {
        {0, 5, 1, 23, 25},
        {1, 24, 2, 6, 6},    {2, 1, 3, 7, 7},    {5, 4, 0, 10, 10},
        {6, 24, 7, 1, 1},    {7, 6, 8, 2, 2},    {10, 9, 14, 5, 5},  // slot 10 down: the current page's tab
        {11, 10, 24, 0, 12}, {12, 10, 24, 11, 13}, {21, 10, 24, 20, 22}, {22, 10, 24, 21, 0},
        {23, 14, 6, 24, 0},  {24, 14, 6, 25, 23},  {25, 14, 6, 0, 24},
        {26, 3, 3, 3, 3},    {27, 8, 8, 8, 8},
    };
    // The current page's tab is 11 + page, so page 3 gives 14, where slot 10 leads down and the
    // buttons 23 to 25 lead up. The page arrows 26 and 27 lead to the middle slots 3 and 8 in all
    // four directions.
    for (const SLinks& l : table) {
        ASSERT_NE(Item(l.Id), nullptr) << l.Id;
        const GsUIF::SItemParam& p = Item(l.Id)->GetParam();
        EXPECT_EQ(p.NavUp, l.Up) << l.Id;
        EXPECT_EQ(p.NavDown, l.Down) << l.Id;
        EXPECT_EQ(p.NavLeft, l.Left) << l.Id;
        EXPECT_EQ(p.NavRight, l.Right) << l.Id;
    }
    EXPECT_TRUE(m_work->m_buttons[SAVE_ID_TAB_AUTO].Inert);
    EXPECT_TRUE(m_work->m_buttons[SAVE_ID_TAB_QUICK].Inert);
    // Creation links before the fix-ups: slots wrap in their column, tabs over all twelve.
    const SSaveNavLinks slot5 = SaveDataCreationLinks(5, 1);
    // After the fix-ups the same links differ: slot 5 leads down to button 0, tab 11 left to
    // button 0 and arrow 26 up to slot 3.
    EXPECT_EQ(slot5.Down, 1u);
    EXPECT_EQ(SaveDataCreationLinks(11, 1).Left, 22u);
    EXPECT_EQ(SaveDataCreationLinks(26, 1).Up, 26u);
    EXPECT_EQ(SaveDataCreationLinks(13, 1).Up, S);
    // A page change moves the links to the page's tab.
    m_work->m_page = 7;
    // FixNavigation can run again over links it has already fixed; with page 7 the tab is 11 + 7 =
    // 18.
    ASSERT_EQ(m_work->FixNavigation(), S_OK);
    EXPECT_EQ(Item(10)->GetParam().NavDown, 18u);
    EXPECT_EQ(Item(25)->GetParam().NavUp, 18u);
}

TEST_F(SaveScreenLayoutTest, WithoutSwitchingThereIsNoSwitchButtonAndItsLinksLeadNowhere) {
    Build(SAVE_MODE_SAVE, 0, false);
    EXPECT_EQ(m_work->GetSwitchCount(), 0u);
    EXPECT_EQ(Item(0), nullptr);
    // With switching on, both of these links name button 0. As that button does not exist here,
    // the search gives null, while the link from 24 to 25 still resolves.
    EXPECT_EQ(Item(23)->FindRelated(GsUIF::SEARCH_RIGHT), nullptr);
    EXPECT_EQ(Item(25)->FindRelated(GsUIF::SEARCH_LEFT), nullptr);
    EXPECT_EQ(Item(24)->FindRelated(GsUIF::SEARCH_LEFT), Item(25));
}

TEST_F(SaveScreenLayoutTest, WithoutItsPictureTheScreenDoesNotLoad) {
    CTempFolder empty;
    UseDataFolder(empty);
    EXPECT_TRUE(FAILED(m_work->LoadResources()));
    EXPECT_EQ(m_work->m_atlasTexture, nullptr);
    // S_FALSE is a success code, so FAILED does not catch it; a caller that needs to know whether
    // anything was drawn has to compare with S_OK.
    EXPECT_EQ(m_work->Draw(), S_FALSE);  // nothing to draw from
    // A picture file that is not a picture container.
    ASSERT_TRUE(PutDataFile(empty, L"wnd\\SaveDataWindow.wag", std::vector<uint8_t>(64, 0x5A)));
    // This time the file exists, so the failure comes from its contents, and again no texture may
    // be left behind.
    EXPECT_TRUE(FAILED(m_work->LoadResources()));
    EXPECT_EQ(m_work->m_atlasTexture, nullptr);
}

TEST(SaveScreenTexts, SlotTextsAndColours) {
    wchar_t title[256], play[64], save[64];
    // A null record stands for an empty slot. The number is padded to two digits, so 5 becomes 05,
    // while 100 keeps its three.
    FormatSlotTexts(nullptr, L"no", 5, title, 256, play, 64, save, 64);
    EXPECT_STREQ(title, L"no.05 - はじめから");
    EXPECT_STREQ(play, L"");
    FormatSlotTexts(nullptr, L"quick", 10, title, 256, play, 64, save, 64);
    EXPECT_STREQ(title, L"quick.10 - はじめから");

    CSaveDataInfo2 record;
    record.Block.Exists = true;
    FormatSlotTexts(&record, L"no", 100, title, 256, play, 64, save, 64);  // existing but unread
    EXPECT_STREQ(title, L"no.100 - はじめから");
    // The header's texts count from here on: Exists alone still gave the text of an empty slot.
    record.Block.HeaderRead = true;
    SLocalSaveHeader& h = record.Block.Header;
    wcscpy(h.Title, L"第一章");
    wcscpy(h.Comment, L"memo");
    // This is 11229 seconds and 999 ms. The rest below a second is dropped, so the text says 9
    // seconds and not 10.
    h.PlayTimeMs = ((3ull * 60 + 7) * 60 + 9) * 1000 + 999;
    // The third field is the day of the week, which SystemTimeToFileTime ignores. The text has to
    // show the hour exactly as given here.
    SYSTEMTIME t = {2026, 3, 0, 4, 5, 6, 7, 0};
    ASSERT_TRUE(SystemTimeToFileTime(&t, &h.SaveTime));
    FormatSlotTexts(&record, L"no", 12, title, 256, play, 64, save, 64);
    EXPECT_STREQ(title, L"no.12\n第一章\nmemo");
    EXPECT_STREQ(play, L"   3時間  7分  9秒");
    EXPECT_STREQ(save, L"2026年  3月  4日   5時  6分  7秒");
    h.PlayTimeMs = 1ull << 62;  // capped at 9999:59:59
    FormatSlotTexts(&record, L"auto", 1, title, 256, play, 64, save, 64);
    EXPECT_STREQ(play, L"9999時間 59分 59秒");

    // The second argument picks the colour of automatic and quick saves; without it the record's
    // SaveFlags decide between marked and plain.
    EXPECT_EQ(SlotTextColor(&record, true), kSaveSlotColorAutoQuick);
    EXPECT_EQ(SlotTextColor(&record, false), kSaveSlotColorPlain);
    h.SaveFlags = 1;
    EXPECT_EQ(SlotTextColor(&record, false), kSaveSlotColorMarked);
    EXPECT_EQ(SlotTextColor(nullptr, false), kSaveSlotColorPlain);
    EXPECT_EQ(SetSlotTexts(nullptr, nullptr, nullptr, &record, L"no", 1, false), E_INVALIDARG);

    // One edge serves both sides, so the larger one decides: 128 would hold 90 but not 160.
    EXPECT_EQ(RoundUpToPowerOfTwo(160, 90), 256u);  // the thumbnail texture's edge
    EXPECT_EQ(GetSaveDataWindowImageParts(4, 0), nullptr);
    EXPECT_EQ(GetSaveDataWindowImageParts(3, 1)->Width, 8);
}

// Adds drawing and read-back to the layout fixture. Build has to come before DrawFrame, because
// Draw gives S_FALSE without a loaded picture and the check for S_OK would fail.
class SaveScreenDrawTest : public SaveScreenLayoutTest {
protected:
    // Draws one frame of the screen over black and reads it back.
    CScreenPixels DrawFrame() {
        IDirect3DDevice9* device = g_Graphics.GetDevice();
        // The checks here are EXPECT_ and not ASSERT_ because the function returns a value.
        // Clearing first keeps pixels of an earlier frame out of the result.
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), S_OK);
        EXPECT_EQ(g_Graphics.BeginScene(), S_OK);
        EXPECT_EQ(m_work->Draw(), S_OK);
        g_Graphics.EndScene();
        return CScreenPixels(device);
    }
    // The screen pixel shows the atlas texel.
    static void ExpectTexel(const CScreenPixels& screen, int x, int y, int u, int v, const char* what) {
        // Red and green change by one for four texels, so a shift of a few texels stays within the
        // tolerance of 2. A wrong picture does not: the save and load looks of a slot lie 120 rows
        // apart, which is 30 steps of green.
        EXPECT_TRUE(NearRgb(screen.Rgb(x, y), AtlasRgb(u, v), 2))
            << what << ": at (" << x << ", " << y << ") 0x" << std::hex << screen.Rgb(x, y) << " instead of 0x"
            << AtlasRgb(u, v);
    }
};

TEST_F(SaveScreenDrawTest, EveryRectangleIsDrawnInItsPlace) {
    Build(SAVE_MODE_SAVE, 3, true);
    const CScreenPixels screen = DrawFrame();
    // The coordinates are written as place plus offset, with the same offset on the screen and in
    // the atlas, because these pictures are drawn at their own size.
    ExpectTexel(screen, 613 + 30, 64 + 30, 30, 896 + 30, "header bar (left of the tabs)");
    ExpectTexel(screen, 67 + 200, 22 + 40, 608 + 200, 336 + 40, "save title");
    ExpectTexel(screen, 58 + 10, 100 + 60, 10, 60, "slot 1 (save look)");
    ExpectTexel(screen, 650 + 500, 588 + 100, 500, 100, "slot 10 (save look)");
    ExpectTexel(screen, 614 + 20, 20 + 30, 608 + 20, 40 + 30, "switch to load");
    ExpectTexel(screen, 767 + 100, 20 + 10, 608 + 100, 80 + 10, "close");
    ExpectTexel(screen, 920 + 100, 20 + 10, 608 + 100, 120 + 10, "back to title");
    ExpectTexel(screen, 1073 + 100, 20 + 10, 608 + 100, 160 + 10, "quit");
    ExpectTexel(screen, 6 + 20, 341 + 30, 936 + 20, 30, "previous page");
    ExpectTexel(screen, 1242 + 20, 341 + 30, 936 + 20, 80 + 30, "next page");
    ExpectTexel(screen, 682 + 20, 59 + 30, 20, 392 + 30, "tab of page 1");
    // The current page's tab carries the marker one pixel up and left.
    ExpectTexel(screen, 682 + 120 + 20, 59 + 30, 20 + 1, 472 + 30 + 1, "marker of page 4");
    // The inert auto and quick tabs are drawn grey.
    const uint32_t autoTab = screen.Rgb(1082 + 40, 59 + 20);
    // Grey means each channel times 0x80 / 0xFF. The texel (440, 412) has the colour 110, 103,
    // 128, so the screen should show about 55, 51, 64.
    const uint32_t expected = AtlasRgb(400 + 40, 392 + 20);
    EXPECT_TRUE(NearRgb(autoTab, (((expected >> 16) & 0xFF) * 0x80 / 0xFF) << 16 |
                                     (((expected >> 8) & 0xFF) * 0x80 / 0xFF) << 8 | (0x80 * 0x80 / 0xFF), 3))
        << std::hex << autoTab;
    // The backdrop: the 640 x 360 centre at (0, 512) stretched over the whole screen.
    ExpectTexel(screen, 642, 400, 321, 512 + 200, "backdrop between the slot columns");
}

TEST_F(SaveScreenDrawTest, AModeChangeChangesTheLook) {
    Build(SAVE_MODE_SAVE, 0, true);
    m_work->m_mode = SAVE_MODE_LOAD;
    // The mode field is set first and ApplyModeLook then brings the built controls into line. The
    // switch list holds the mode one can change to, so in load mode it is save.
    ASSERT_EQ(m_work->ApplyModeLook(), S_OK);
    EXPECT_EQ(m_work->m_switchList, SAVE_MODE_SAVE);
    EXPECT_FALSE(m_work->m_buttons[SAVE_ID_TAB_AUTO].Inert);
    CScreenPixels screen = DrawFrame();
    ExpectTexel(screen, 614 + 20, 20 + 30, 608 + 20, 30, "switch to save");
    // The load look of a slot lies 120 rows below the save look in the atlas.
    ExpectTexel(screen, 58 + 10, 100 + 60, 10, 120 + 60, "slot 1 (load look)");
    ExpectTexel(screen, 1082 + 40, 59 + 20, 400 + 40, 392 + 20, "auto tab, active");
    // Going back shows that the change works both ways and makes the automatic tab inert again.
    m_work->m_mode = SAVE_MODE_SAVE;
    ASSERT_EQ(m_work->ApplyModeLook(), S_OK);
    screen = DrawFrame();
    ExpectTexel(screen, 614 + 20, 20 + 30, 608 + 20, 40 + 30, "switch to load");
    ExpectTexel(screen, 58 + 10, 100 + 60, 10, 60, "slot 1 (save look)");
    EXPECT_TRUE(m_work->m_buttons[SAVE_ID_TAB_AUTO].Inert);
}

TEST_F(SaveScreenDrawTest, LoadLookSlotsThumbnailsAndFocusGlow) {
    Build(SAVE_MODE_LOAD, 0, true);
    // Slot 3 read: a thumbnail of one colour, drawn 167 x 99 at (24, 9) of the slot.
    CSaveDataInfo2* record = m_work->GetSlotInfo(0, 2);
    // Slots are counted from 0 within the page here and in UpdateSlotContent, but the button ids
    // from 1: index 2 is button 3.
    record->NeedsReading = false;
    record->Block.HeaderRead = record->Block.Exists = true;
    ASSERT_EQ(record->Thumbnail.Fill(0xFF20C040), S_OK);
    // Called after the record is filled in, so that the slot's controls take over the new
    // contents.
    ASSERT_EQ(m_work->UpdateSlotContent(2), S_OK);
    m_work->m_buttons[3].Opacity = 255;
    // Slot 4 queued: its contents are not drawn.
    CSaveDataInfo2* queued = m_work->GetSlotInfo(0, 3);
    queued->Block.HeaderRead = true;
    queued->Queued = true;
    m_work->m_buttons[4].Opacity = 255;
    // Slot 8 read but refused by the caller's filter: its contents at a third of the opacity.
    CSaveDataInfo2* refused = m_work->GetSlotInfo(0, 7);
    refused->NeedsReading = false;
    refused->Block.HeaderRead = refused->Block.Exists = true;
    refused->Block.Loadable = false;
    // White over the known slot picture makes the share of the thumbnail in the mixed colour easy
    // to work out.
    ASSERT_EQ(refused->Thumbnail.Fill(0xFFFFFFFF), S_OK);
    ASSERT_EQ(m_work->UpdateSlotContent(7), S_OK);
    m_work->m_buttons[8].Opacity = 255;
    CScreenPixels screen = DrawFrame();
    const uint32_t under = AtlasRgb(24 + 80, 120 + 9 + 45), dim = screen.Rgb(650 + 24 + 80, 100 + 122 * 2 + 9 + 45);
    // A third of the opacity is 85 of 255. The slot picture has 26, 43, 128 at this point, and
    // white mixed in at that share gives 102, 113, 170.
    for (int shift : {16, 8, 0}) {
        const int u = (under >> shift) & 0xFF;
        EXPECT_NEAR(static_cast<int>((dim >> shift) & 0xFF), u + (255 - u) * 85 / 255, 3) << std::hex << dim;
    }
    const int x = 58, y = 100 + 122 * 2;
    ExpectTexel(screen, x + 10, y + 5, 10, 120 + 5, "slot 3 (load look)");
    // The point (150, 90) lies below a thumbnail of 90 rows, so it shows the colour only when the
    // picture was really enlarged.
    for (const POINT p : {POINT{2, 2}, POINT{150, 90}})  // 160 x 90 grown to 167 x 99
        EXPECT_TRUE(NearRgb(screen.Rgb(x + 24 + p.x, y + 9 + p.y), 0x20C040, 3))
            << p.x << ", " << p.y << ": " << std::hex << screen.Rgb(x + 24 + p.x, y + 9 + p.y);
    // Column 168 is just past the 167 drawn ones, so the slot's own picture has to show again.
    ExpectTexel(screen, x + 24 + 168, y + 9 + 50, 24 + 168, 120 + 9 + 50, "right of the thumbnail");
    ExpectTexel(screen, x + 24 + 50, y + 122 + 9 + 50, 24 + 50, 120 + 9 + 50, "queued slot 4 without contents");
    ExpectTexel(screen, 67 + 200, 22 + 40, 608 + 200, 400 + 40, "load title");
    ExpectTexel(screen, 614 + 20, 20 + 30, 608 + 20, 30, "switch to save");
    EXPECT_FALSE(m_work->m_buttons[SAVE_ID_TAB_QUICK].Inert);

    // A focused slot glows: its frame drawn again added.
    m_work->m_buttons[1].State = 1;
    // The blink is placed at a fixed phase, and the update with 0 ms lets no time pass, so the
    // result does not depend on the clock.
    m_work->m_cursorBlink.SetPhase(0.5f);
    m_work->m_cursorBlink.Update(0);
    screen = DrawFrame();
    // The slot picture has red 75, green 31 and blue 128 here. Adding the frame can only brighten
    // it, so the test asks for more and not for an exact value.
    const uint32_t plain = AtlasRgb(300, 120 + 5), lit = screen.Rgb(58 + 300, 100 + 5);
    EXPECT_GT(lit & 0xFF, plain & 0xFF) << std::hex << lit;
    EXPECT_GT((lit >> 8) & 0xFF, (plain >> 8) & 0xFF) << std::hex << lit;
    // Pressed, it glows at 63 whatever the blink: the added copy at a quarter of its colour.
    m_work->m_buttons[1].State = 2;
    // At this phase the blink differs from the one used for the focused slot, yet the pressed glow
    // has to stay at its fixed strength.
    m_work->m_cursorBlink.SetPhase(0.0f);
    m_work->m_cursorBlink.Update(0);
    screen = DrawFrame();
    const uint32_t pressed = screen.Rgb(58 + 300, 100 + 5);
    // Blue comes to 128 + 128 * 63 / 255 = 159.
    EXPECT_NEAR(static_cast<int>(pressed & 0xFF), 0x80 + 0x80 * 63 / 255, 3) << std::hex << pressed;
}

}  // namespace

namespace {

// The demo's own picture: every rectangle the screen draws holds its image, and the slot
// texts come out in the installed font.
TEST_F(SaveScreenDrawTest, TheDemoPictureHoldsWhatTheScreenDraws) {
    // This has to come before Build, which loads the picture from the folder set at that time.
    SetDataFolder(DemoDataFolder().c_str());
    Build(SAVE_MODE_LOAD, 0, true);
    for (CTWork_SaveDataWindow::SButtonRecord& button : m_work->m_buttons) button.Opacity = 255;
    CSaveDataInfo2* record = m_work->GetSlotInfo(0, 0);
    record->NeedsReading = false;
    record->Block.HeaderRead = record->Block.Exists = true;
    wcscpy(record->Block.Header.Title, L"はじめての朝");
    wcscpy(record->Block.Header.Comment, L"コメント");
    record->Block.Header.PlayTimeMs = 3723000;
    ASSERT_EQ(record->Thumbnail.Fill(0xFF3070C0), S_OK);
    ASSERT_EQ(m_work->UpdateSlotContent(0), S_OK);
    // The other slots count as read but have no header, so they show the text of an empty slot and
    // no save time.
    for (uint32_t n = 1; n < kSaveSlotsPerPage; ++n) {
        m_work->GetSlotInfo(0, n)->NeedsReading = false;
        ASSERT_EQ(m_work->UpdateSlotContent(n), S_OK);
    }
    EXPECT_EQ(m_work->SetDescription(L"データ no.01 からプレイを再開します。"), S_OK);
    const CScreenPixels screen = DrawFrame();
    // The expected colours are read from the loaded texture itself, because AtlasRgb describes the
    // test atlas and not this picture.
    const CScreenPixels atlas(m_work->m_atlas.GetTexture(0), 1024, 1024);
    const auto looksLike = [](uint32_t a, uint32_t b) { return NearRgb(a, b, 24); };
    for (uint16_t id = 0; id < SAVE_ID_COUNT; ++id) {
        // The slots are left to the loop below, which compares their frames at a point near the
        // left edge.
        if (id >= SAVE_ID_SLOT_FIRST && id < SAVE_ID_TAB_FIRST) continue;
        // The set depends on the switch list because button 0 has a different picture for each
        // mode it can lead to.
        const SSaveDataImagePart* normal = GetSaveButtonImageSet(id, m_work->m_switchList)->Roles[0];
        const RECT r = Item(id)->GetAbsoluteRect();
        const int dx = normal->Width / 2, dy = 3;  // on the button's upper rim
        EXPECT_TRUE(looksLike(screen.Rgb(r.left + dx, r.top + dy), atlas.Rgb(normal->U + dx, normal->V + dy)))
            << "button " << id << std::hex << ": 0x" << screen.Rgb(r.left + dx, r.top + dy) << " for 0x"
            << atlas.Rgb(normal->U + dx, normal->V + dy);
    }
    // The rows from 120 on hold the load look, which is the mode built here.
    for (uint16_t id = SAVE_ID_SLOT_FIRST; id < SAVE_ID_TAB_FIRST; ++id) {
        const RECT r = Item(id)->GetAbsoluteRect();
        EXPECT_TRUE(looksLike(screen.Rgb(r.left + 1, r.top + 60), atlas.Rgb(1, 120 + 60))) << "slot frame " << id;
    }
    // The thumbnail, and the title's words in light ink over the dark slot.
    EXPECT_TRUE(NearRgb(screen.Rgb(58 + 24 + 80, 100 + 9 + 45), 0x3070C0, 3));
    // Counts pixels brighter than 200 and does not compare glyph shapes, so the check does not
    // hang on exact font rendering.
    EXPECT_GT(screen.CountBrighter({58 + 224, 100 + 20, 58 + 524, 100 + 60}, 200), 30);
    EXPECT_GT(screen.CountBrighter({650 + 224, 100 + 20, 650 + 524, 100 + 40}, 200), 10);  // "no.06 - はじめから"
    // An empty slot has no save time. The zero also shows that the slot picture has no pixels that
    // bright in this area.
    EXPECT_EQ(screen.CountBrighter({650 + 224, 100 + 85, 650 + 524, 100 + 120}, 200), 0);  // no save time
    // A picture is written only when the environment variable is set, and its value is used as the
    // path.
    if (const wchar_t* shot = _wgetenv(L"VELMORA_SAVE_SCREEN_SHOT")) WriteScreenShot(screen, shot);
}

}  // namespace
