// The field-map view: which events show at which place, the face atlas, the place chips and the
// buttons' notices. A small map stands in for the definition and the save block.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Common/UserInterface/GsUIF.h"
#include "Common/main.h"
#include "Game/FieldMap/FieldMapView.h"
#include "Lib/app/ThreadWorker.h"
#include "common/DeviceFixture.h"
#include "fielddraw/FieldDrawSupport.h"

namespace {

struct SPlaceDef {
    std::wstring Name;
    std::wstring Alias;
    std::wstring Chip;
    bool Visible;
};

struct SEventDef {
    std::wstring Heading;
    std::wstring Place;
    uint32_t Face;
};

class CTestMap : public IFieldMapViewSource {
public:
    std::vector<SPlaceDef> Places;
    std::vector<SEventDef> Characters;
    std::vector<SEventDef> PlaceEvents;
    std::wstring Background;
    std::vector<std::pair<int32_t, int32_t>> Decided;

    uint32_t GetPlaceCount() override { return static_cast<uint32_t>(Places.size()); }
    bool GetPlace(uint32_t index, SFieldMapViewPlace* out) override {
        if (index >= Places.size()) return false;
        const SPlaceDef& p = Places[index];
        *out = {p.Name.c_str(), {100 + 10 * static_cast<LONG>(index), 300}, p.Chip.c_str(), {200, 100}, {16, 16}};
        return true;
    }
    int32_t FindPlace(const wchar_t* name) override {
        for (size_t i = 0; i < Places.size(); ++i)
            if (Places[i].Name == name || (!Places[i].Alias.empty() && Places[i].Alias == name))
                return static_cast<int32_t>(i);
        return -1;
    }
    bool IsPlaceVisible(uint32_t index) override { return index < Places.size() && Places[index].Visible; }
    uint32_t GetEventCount(bool placeEvents) override {
        return static_cast<uint32_t>((placeEvents ? PlaceEvents : Characters).size());
    }
    bool GetEvent(bool placeEvents, uint32_t n, SFieldMapViewEvent* out) override {
        const std::vector<SEventDef>& list = placeEvents ? PlaceEvents : Characters;
        if (n >= list.size()) return false;
        *out = {reinterpret_cast<const SFieldMapEvent*>(&list[n]), list[n].Heading.c_str(), list[n].Place.c_str(),
                list[n].Face};
        return true;
    }
    const wchar_t* GetMapName() override { return L"testmap"; }
    const wchar_t* GetBackgroundName() override { return Background.c_str(); }
    void OnEventDecided(int32_t place, int32_t event) override { Decided.push_back({place, event}); }
};

// Faces placed without pictures, with the same slot rule as the atlas.
class CFacelessView : public CFieldMapView {
public:
    HRESULT PutFaceInAtlas(uint32_t slot, uint32_t picture, POINT* cell) override {
        if (slot >= kFieldMapFaceSlots || !cell) return E_INVALIDARG;
        Pictures.push_back(picture);
        *cell = FaceCellOfSlot(slot);
        return S_OK;
    }
    std::vector<uint32_t> Pictures;
};

// prefix and number, "e7" (built by swprintf: the string concatenation draws a false warning).
std::wstring Numbered(const wchar_t* prefix, int n) {
    wchar_t text[32];
    swprintf(text, 32, L"%ls%d", prefix, n);
    return text;
}

std::vector<std::wstring> Headings(const CFieldMapView& view, uint32_t place) {
    std::vector<std::wstring> out;
    for (const SFieldMapEventRef* ref : view.GetPlaceEvents(place)) out.push_back(ref->Event.Heading);
    return out;
}

CTestMap ThreePlaces() {
    CTestMap map;
    map.Places = {{L"A", L"A2", L"chipA", true}, {L"B", std::wstring(), L"chipB", true}, {L"C", L"", L"chipC", false}};
    return map;
}

}  // namespace

TEST(FieldMapEvents, PlacesShowNineFacesThenTheirPlaceEvent) {
    CTestMap map = ThreePlaces();
    for (int i = 0; i < 10; ++i) map.Characters.push_back({Numbered(L"a", i), L"A2", static_cast<uint32_t>(i)});
    map.Characters.push_back({L"b0", L"B", 20});
    map.Characters.push_back({L"nowhere", L"Z", 21});
    map.PlaceEvents = {{L"pa", L"A", 0}, {L"pb", L"B", 0}, {L"pz", L"Z", 0}};
    CFacelessView view;
    view.SetSource(&map);
    CReportRecorder reports;
    ASSERT_EQ(view.BuildEventReferences(), S_OK);

    // Nine character events by the alias, then the place event (no character event names A).
    std::vector<std::wstring> expected;
    for (int i = 0; i < 9; ++i) expected.push_back(Numbered(L"a", i));
    expected.push_back(L"pa");
    EXPECT_EQ(Headings(view, 0), expected);
    EXPECT_EQ(view.GetDirectCount(0), 0);
    // B is named directly: its place event is hidden.
    EXPECT_EQ(Headings(view, 1), (std::vector<std::wstring>{L"b0"}));
    EXPECT_EQ(view.GetDirectCount(1), 1);
    EXPECT_EQ(view.GetFacesUsed(), 10u);
    EXPECT_EQ(view.Pictures.back(), 20u);
    const POINT b0 = view.GetPlaceEvents(1)[0]->FaceCell;
    EXPECT_EQ(b0.x, 627);
    EXPECT_EQ(b0.y, 64 + 326 * 4);
    const POINT pa = view.GetPlaceEvents(0)[9]->FaceCell;
    EXPECT_EQ(pa.x, 0);
    EXPECT_EQ(pa.y, 0);

    // Unknown places are reported (not shown) and skipped; the tenth face is skipped silently.
    EXPECT_TRUE(CReportRecorder::Contains(
        L"イベント \"nowhere\" で指定されている場所 \"Z\" はマップ \"testmap\" に存在していません。"));
    EXPECT_TRUE(CReportRecorder::Contains(L"場所 \"Z\""));
    EXPECT_FALSE(CReportRecorder::Contains(L"a9"));
}

TEST(FieldMapEvents, TheThirtyFirstFaceIsSkippedAndTheMapStillBuilds) {
    CTestMap map;
    for (int p = 0; p < 4; ++p) map.Places.push_back({Numbered(L"P", p), std::wstring(), std::wstring(), true});
    for (int i = 0; i < 32; ++i)
        map.Characters.push_back({Numbered(L"e", i), Numbered(L"P", i / 8), static_cast<uint32_t>(i)});
    CFacelessView view;
    view.SetSource(&map);
    CReportRecorder reports;
    ASSERT_EQ(view.BuildEventReferences(), S_OK);
    EXPECT_EQ(view.GetFacesUsed(), 30u);
    EXPECT_EQ(view.GetEventRefCount(), 30u);
    EXPECT_EQ(view.GetPlaceEvents(3).size(), 6u);
    EXPECT_TRUE(CReportRecorder::Contains(L"\"e30\""));
    EXPECT_TRUE(CReportRecorder::Contains(L"\"e31\""));
}

TEST(FieldMapHighlight, RisesStaysAndBouncesBack) {
    CFieldMapView view;
    view.UpdateHighlight(16);
    EXPECT_FLOAT_EQ(view.GetHighlightScale(), 1.0f);
    view.StartHighlight();
    view.UpdateHighlight(70);
    EXPECT_NEAR(view.GetHighlightScale(), 1.0125f, 1e-4);
    EXPECT_NEAR(view.GetDim(), 0.5f, 1e-4);
    for (int i = 0; i < 5; ++i) view.UpdateHighlight(70);
    EXPECT_FLOAT_EQ(view.GetHighlightScale(), 1.025f);  // stays after a highlight
    EXPECT_FLOAT_EQ(view.GetHighlightAlpha(), 1.0f);

    view.StartUnhighlight();
    view.UpdateHighlight(140);
    EXPECT_FLOAT_EQ(view.GetHighlightScale(), 0.85f);
    EXPECT_FLOAT_EQ(view.GetHighlightAlpha(), 0.0f);
    EXPECT_FLOAT_EQ(view.GetDim(), 1.0f);  // the dim stays until StartUndim
    view.UpdateHighlight(16);               // the bounce back begins
    view.UpdateHighlight(50);
    EXPECT_FLOAT_EQ(view.GetHighlightScale(), 1.0f);
    view.StartUndim();
    view.UpdateHighlight(140);
    EXPECT_FLOAT_EQ(view.GetDim(), 0.0f);
}

namespace {

constexpr uint32_t kChipColour = 0xFFE0E020;

class FieldMapViewDraw : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), TWR_Success);
        ASSERT_TRUE(m_control.Initialize());
        ASSERT_TRUE(PutFile(m_data, L"fm\\image.wag", NamedPictures({{"atlas", SolidPicture(640, 80, 0xFF202020)}})));
        ASSERT_TRUE(PutFile(m_data, L"fm\\face.wag",
                            NamedPictures({{"f0", SolidPicture(8, 8, 0xFFFF0000)},
                                           {"f1", SolidPicture(8, 8, 0xFF00FF00)},
                                           {"f2", SolidPicture(8, 8, 0xFF0000FF)}})));
        // The background and the chip of place A; the chip of place B is missing.
        ASSERT_TRUE(PutFile(m_data, L"fm\\bg.wag",
                            NamedPictures({{"background", SolidPicture(64, 64, 0xFF404080)},
                                           {"chipA", SolidPicture(16, 16, kChipColour)}})));
        UseDataFolder(m_data);
        m_map = ThreePlaces();
        m_map.Background = L"bg.wag";
        m_view.SetSource(&m_map);
    }
    void TearDown() override {
        m_view.Release();
        g_ThreadWorker.Stop();
        SetDataFolder(L"");
        DeviceFixture::TearDown();
    }

    // The view as the map opens it, with its panels at rest.
    void Open() {
        ASSERT_EQ(m_view.LoadAtlas(), S_OK);
        ASSERT_EQ(m_view.BuildEventReferences(), S_OK);
        ASSERT_EQ(m_view.CreateSpriteBatch(), S_OK);
        ASSERT_EQ(m_view.CreateRootItem(&m_control, nullptr, kFieldMapRootItemId), S_OK);
        ASSERT_EQ(m_view.LoadBackground(), S_OK);
        ASSERT_EQ(m_view.LoadChipTextures(), S_OK);
        ASSERT_EQ(m_view.BuildPanels(), S_OK);
        m_view.SetPanelsDrawn(true);
        ASSERT_EQ(m_view.OpenPanels(), S_OK);
        for (uint32_t ms : {16u, 100u, 16u}) ASSERT_EQ(m_view.UpdatePanels(ms), S_OK);
    }

    HRESULT DrawFrame() {
        g_Graphics.SetClearColorARGB(0xFF000000);
        if (FAILED(g_Graphics.BeginScene())) return E_FAIL;
        g_Graphics.Clear();
        const HRESULT hr = m_view.Draw();
        g_Graphics.EndScene();
        m_shot = CScreenPixels(g_Graphics.GetDevice());
        return hr;
    }

    void Focus(uint32_t place) {
        m_view.OnEventItemNotice(GsUIF::UIN_FOCUS_BY_KEY, m_view.GetPanel(place)->GetEntry(0));
        for (int i = 0; i < 3; ++i) {
            m_view.UpdateHighlight(100);
            ASSERT_EQ(m_view.UpdatePanels(100), S_OK);
        }
    }

    CTempFolder m_data;
    GsUIF::CControl m_control;
    CTestMap m_map;
    CFieldMapView m_view;
    CScreenPixels m_shot;
};

}  // namespace

TEST_F(FieldMapViewDraw, FacesGoToTheirSlotsInTheAtlas) {
    ASSERT_EQ(m_view.LoadAtlas(), S_OK);
    POINT cell = {};
    ASSERT_EQ(m_view.PutFaceInAtlas(0, 1, &cell), S_OK);
    EXPECT_EQ(cell.x, 1);
    EXPECT_EQ(cell.y, 64);
    ASSERT_EQ(m_view.PutFaceInAtlas(1, 2, &cell), S_OK);
    EXPECT_EQ(cell.x, 627);
    EXPECT_EQ(m_view.PutFaceInAtlas(30, 0, &cell), E_INVALIDARG);
    const int edge = static_cast<int>(m_view.GetAtlasPicture()->GetEdge());
    CScreenPixels atlas(m_view.GetAtlasPicture(), edge, edge);
    EXPECT_TRUE(NearRgb(atlas.Argb(4, 67), 0xFF00FF00));
    EXPECT_TRUE(NearRgb(atlas.Argb(630, 67), 0xFF0000FF));
    EXPECT_TRUE(NearRgb(atlas.Argb(4, 60), 0xFF202020));  // the bar area is untouched
}

TEST_F(FieldMapViewDraw, APlaceWhoseChipIsMissingDrawsWithoutIt) {
    m_map.Characters = {{L"at A", L"A", 0}, {L"at B", L"B", 1}};
    CReportRecorder reports;
    Open();
    EXPECT_TRUE(CReportRecorder::Contains(L"\"chipB\""));
    ASSERT_NE(m_view.GetChips().GetTexture(L"chipA")->GetDeviceTexture(), nullptr);

    // Place A in front: its chip is drawn at the chip position.
    Focus(0);
    ASSERT_EQ(DrawFrame(), S_OK);
    EXPECT_TRUE(NearRgb(m_shot.Argb(208, 108), kChipColour));

    // Place B in front: its chip has no texture and is skipped; the frame still draws.
    Focus(1);
    EXPECT_EQ(m_view.GetPanel(1)->GetDisplayType(), 1);
    EXPECT_EQ(DrawFrame(), S_OK);
    EXPECT_FALSE(NearRgb(m_shot.Argb(208, 108), kChipColour));
}

TEST_F(FieldMapViewDraw, ButtonsBeyondId208DoNotReact) {
    for (int i = 0; i < 82; ++i) m_map.PlaceEvents.push_back({Numbered(L"p", i), L"B", 0});
    m_map.Places[2].Visible = false;
    m_map.PlaceEvents.push_back({L"hidden", L"C", 0});
    Open();
    CFieldMapPlaceInfoDraw* panel = m_view.GetPanel(1);
    ASSERT_EQ(panel->GetEntryCount(), 82u);
    EXPECT_EQ(m_view.GetPanel(2)->GetEntryCount(), 0u);  // invisible: no panel, no ids used
    EXPECT_EQ(panel->GetEntry(0)->Button->GetId(), 128);
    EXPECT_EQ(panel->GetEntry(81)->Button->GetId(), 209);

    // The decision of the 81st button (id 208) reaches the map, with the input mode of a click.
    m_view.OnEventItemNotice(GsUIF::UIN_CLICK, panel->GetEntry(80));
    ASSERT_EQ(m_map.Decided.size(), 1u);
    EXPECT_EQ(m_map.Decided[0], (std::pair<int32_t, int32_t>{1, 80}));
    EXPECT_EQ(m_view.GetInputMode(), 1);
    EXPECT_FALSE(m_view.IsBusy());

    // The 82nd (id 209) is ignored by the root item's handler.
    GsUIF::SNotice notice = {GsUIF::UIN_DECIDE, panel->GetEntry(81)->Button};
    EXPECT_EQ(CFieldMapView::ItemHandler(m_view.GetRootItem(), GsUIF::UIM_NOTIFY, &notice, &m_view), 0);
    EXPECT_EQ(m_map.Decided.size(), 1u);
    notice.Reporter = panel->GetEntry(3)->Button;
    CFieldMapView::ItemHandler(m_view.GetRootItem(), GsUIF::UIM_NOTIFY, &notice, &m_view);
    ASSERT_EQ(m_map.Decided.size(), 2u);
    EXPECT_EQ(m_map.Decided[1], (std::pair<int32_t, int32_t>{1, 3}));
    EXPECT_EQ(m_view.GetInputMode(), 0);

    // Focus: the owning panel comes to the front, the others rest.
    m_view.OnEventItemNotice(GsUIF::UIN_FOCUS_BY_MOUSE, panel->GetEntry(2));
    EXPECT_EQ(panel->GetEntry(2)->FocusState, 1);
    EXPECT_EQ(panel->GetDisplayType(), 1);
    m_view.OnEventItemNotice(GsUIF::UIN_FOCUS_LOST, panel->GetEntry(2));
    EXPECT_EQ(panel->GetEntry(2)->FocusState, 0);
    EXPECT_EQ(panel->GetDisplayType(), 0);
}

// A face that cannot be put into the atlas (no such picture, or no room left in it) leaves its
// event out with a warning; the slot stays free for the next face and the map still builds.
TEST_F(FieldMapViewDraw, AFaceThatCannotBeHadLeavesItsEventOut) {
    m_map.Places.push_back({L"D", std::wstring(), std::wstring(), true});
    m_map.Characters.push_back({L"no picture", L"A", 9});
    // The atlas's texture is 1024 pixels high: the cells of rows 0 to 2 fit, from row 3 on not.
    for (int i = 0; i < 8; ++i) m_map.Characters.push_back({Numbered(L"e", i), i < 4 ? L"A" : L"D", 1});
    CReportRecorder reports;
    Open();
    EXPECT_EQ(m_view.GetFacesUsed(), 6u);
    EXPECT_EQ(Headings(m_view, 0), (std::vector<std::wstring>{L"e0", L"e1", L"e2", L"e3"}));
    EXPECT_EQ(Headings(m_view, 3), (std::vector<std::wstring>{L"e4", L"e5"}));
    EXPECT_EQ(m_view.GetEventRef(0)->FaceCell.x, 1);  // e0 took the slot the missing picture left
    EXPECT_EQ(m_view.GetEventRef(5)->FaceCell.y, 64 + 326 * 2);
    EXPECT_TRUE(CReportRecorder::Contains(L"イベント \"no picture\" の顔 9 を置けないため表示しません。"));
    EXPECT_TRUE(CReportRecorder::Contains(L"イベント \"e6\""));
    EXPECT_TRUE(CReportRecorder::Contains(L"イベント \"e7\""));
    EXPECT_EQ(m_view.GetPanel(3)->GetEntryCount(), 2u);
}
