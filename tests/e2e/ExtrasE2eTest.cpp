// The extras played end to end: the title's recollection entry, a scene replayed from the room
// and the room back with its music; the title's gallery entry, the one open entry, the viewer
// stepping through its pictures, and the page keys cycling the categories. The global save the
// runs start with is written by the game's own code before the start.
#include <gtest/gtest.h>

#include "Common/SaveControl/GlobalSaveData.h"
#include "e2e/E2eFixture.h"

namespace {

// The title's gallery and recollection entries.
constexpr POINT kExtrasTitleGallery = {342, 439};
constexpr POINT kExtrasTitleRecollection = {342, 488};
// A place of the extras' screens with no button.
constexpr POINT kNoButton = {1200, 690};

// The recollection room's cells: cell i's thumbnail at ((i mod 5) 231 + 85, (i div 5) 149 + 102).
constexpr RECT kSceneZero = {85, 102, 285, 215};
constexpr POINT kSceneZeroMiddle = {185, 158};
// The thumbnail places of cells 1 to 4 (a locked cell shows its frame's plain well there), and
// the rows below the first, which the focus never reaches while the pointer rests elsewhere.
constexpr RECT kSceneOne = {316, 102, 516, 215};
constexpr RECT kLowerRows = {70, 240, 1230, 670};

// The gallery's thumbnails j at (307 + 236 (j mod 4), 134 + 149 (j div 4)), 200 x 113.
RECT GalleryThumbnail(int j) {
    const LONG x = 307 + 236 * (j % 4), y = 134 + 149 * (j / 4);
    return {x, y, x + 200, y + 113};
}
// The gallery's first row of thumbnails with their frames (the pointer's focus never rests there).
constexpr RECT kGalleryTopRow = {290, 120, 1260, 260};
POINT Middle(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The replayed scene: two lines of its own, then the end of a sub-scenario, which ends the
// recollection. Another label stands before it, so that a start at the file's top would show.
constexpr char kRecollection[] = R"(
label rm_other
62
text 9 0 "ほかの場面の行です。"
197
label rm_scene11
62
text 1 0 name"回想" "回想の一行目です。"
text 2 0 name"回想" "回想の二行目、ここで終わります。"
63
197
)";

bool IsNearWhite(const uint8_t* pixel) { return pixel[0] > 240 && pixel[1] > 240 && pixel[2] > 240; }

}  // namespace

class ExtrasE2eRun : public E2eRun {
protected:
    // Starts over the data folder with the global save that change() made, and clicks from the
    // logo through the title's entry until the extras log the room's start.
    void OpenExtras(const std::wstring& data, const std::function<void()>& change, POINT entry, int room) {
        RemoveLocalSaves();
        WriteTestGlobalSave(change);
        ASSERT_NO_FATAL_FAILURE(Start(true, data));
        ASSERT_TRUE(SkipLogo(m_window));
        const std::wstring begins = L"extras part begins (room " + std::to_wstring(room) + L")";
        ASSERT_TRUE(ClickTitle(entry, [&] { return LogHas(begins.c_str()); }));
        MovePointer(m_window, kNoButton);
    }
    // The next picture of the screen for which shows() holds; false after the deadline.
    template <class F>
    bool ShotWhen(SShot* shot, F shows) {
        return WaitUntil([&] { return TakeShot(m_window, m_shots.Path(), ++m_shotCount, shot) && shows(*shot); });
    }
    // The same, once the area has stopped changing (a fade is over): two pictures in a row
    // that differ in it by no more than a blinking mark's pixels.
    template <class F>
    bool ShotAtRest(SShot* shot, const RECT& area, F shows) {
        SShot last;
        return WaitUntil([&] {
            const bool rest = TakeShot(m_window, m_shots.Path(), ++m_shotCount, shot) && shows(*shot) &&
                              last.Width && CountDifferentPixels(last, *shot, area, 8) <= kStillPixels;
            last = *shot;
            return rest;
        });
    }
};

// Scene 0 is unlocked: its cell shows its thumbnail, the others their empty frames. Deciding
// it plays the scene's own label (its lines, not those of the label before it); its end brings
// the room back as it was, with music 1 playing, and the scene is kept as viewed.
TEST_F(ExtrasE2eRun, RecollectionRoomReplaysSceneZeroAndReturnsWithMusicOne) {
    CE2eData data;
    ASSERT_TRUE(data.Make({{L"main", "label start\n105\n14 \"start\"\n"}, {L"rm", kRecollection}}));
    ASSERT_NO_FATAL_FAILURE(OpenExtras(data.Path(), [] { SetSceneUnlocked(0); }, kExtrasTitleRecollection, 1));
    SShot room;
    ASSERT_TRUE(ShotAtRest(&room, kLowerRows, [](const SShot& s) { return LuminanceSpread(s, kSceneZero) > 64; }))
        << "scene 0 shows no thumbnail";
    KeepShot(room, L"e2e-recollection-room");
    EXPECT_LT(LuminanceSpread(room, kSceneOne), 16) << "a locked scene shows a thumbnail";

    ASSERT_TRUE(WaitForState(m_window, L"recollection input"));
    ASSERT_TRUE(Click(m_window, kSceneZeroMiddle,
                      [] { return LogHas(L"recollection : scene \"rm_scene11\" of \"rm\" begins"); }));
    ASSERT_TRUE(WaitForLogMessage(TextLine(1, L"rm").c_str()));
    SShot scene;
    ASSERT_TRUE(ShotWhen(&scene, [](const SShot& s) { return LuminanceSpread(s, kTextArea) > 64; }));
    KeepShot(scene, L"e2e-recollection-scene");
    ASSERT_TRUE(ClickToLine(2, L"rm"));
    ASSERT_TRUE(ClickInWindow([] { return LogHas(L"recollection : back in the room"); }));
    EXPECT_TRUE(LogHas(L"recollection : back in the room, music 1 playing"));
    EXPECT_FALSE(LogHas(TextLine(9, L"rm").c_str())) << "the scene started at another label";

    MovePointer(m_window, kNoButton);
    SShot back;
    EXPECT_TRUE(ShotAtRest(&back, kLowerRows, [&](const SShot& s) { return LuminanceSpread(s, kSceneZero) > 64; }));
    EXPECT_LE(CountDifferentPixels(room, back, kLowerRows, 16), kStillPixels) << "the room did not come back as it was";
    KeepShot(back, L"e2e-recollection-back");
    Quit();

    ASSERT_TRUE(ReadTestGlobalSave());
    EXPECT_TRUE(IsSceneViewed(0));
}

// Pictures 87 to 102 (the first entry's sixteen variations) are unlocked: the gallery shows
// that entry's thumbnail alone; the viewer opens on its first picture and the next key steps
// through all sixteen, which the global save then holds as viewed; in the gallery the page keys
// cycle the categories (next 0 -> 1 -> 2 -> 0, previous 0 -> 2).
TEST_F(ExtrasE2eRun, GalleryShowsTheOpenEntryTheViewerMarksItsPicturesAndPageKeysCycleCategories) {
    ASSERT_NO_FATAL_FAILURE(OpenExtras(E2eDataFolder(), [] {
        for (uint32_t id = 87; id <= 102; ++id) UnlockCg(id);
    }, kExtrasTitleGallery, 0));
    SShot gallery;
    ASSERT_TRUE(ShotAtRest(&gallery, kGalleryTopRow, [](const SShot& s) { return LuminanceSpread(s, GalleryThumbnail(0)) > 64; }))
        << "the open entry shows no thumbnail";
    KeepShot(gallery, L"e2e-gallery");
    for (int j = 1; j < 8; ++j) EXPECT_LT(LuminanceSpread(gallery, GalleryThumbnail(j)), 16) << "entry " << j;

    ASSERT_TRUE(WaitForState(m_window, L"gallery input"));
    ASSERT_TRUE(Click(m_window, Middle(GalleryThumbnail(0)), [] { return LogHas(L"viewer : variation 0 of entry 0 shown"); }));
    MovePointer(m_window, kNoButton);
    // Variation v shows v + 1 white dots along the bottom, 36 pixels apart from x 40.
    auto showsVariation = [](int v) {
        return [v](const SShot& s) { return IsNearWhite(s.At(40 + 36 * v, 680)) && !IsNearWhite(s.At(76 + 36 * v, 680)); };
    };
    SShot picture;
    ASSERT_TRUE(ShotWhen(&picture, showsVariation(0))) << "the viewer does not show picture 87";
    KeepShot(picture, L"e2e-viewer-87");
    for (int v = 1; v < 16; ++v) {
        const std::wstring shown = L"viewer : variation " + std::to_wstring(v) + L" of entry 0 shown";
        ASSERT_TRUE(WaitForState(m_window, L"viewer input")) << v;
        ASSERT_TRUE(PressKey(m_window, VK_NEXT, [&] { return LogHas(shown.c_str()); })) << v;
    }
    ASSERT_TRUE(ShotWhen(&picture, showsVariation(15))) << "the viewer does not show picture 102";
    KeepShot(picture, L"e2e-viewer-102");
    // The viewer closes on the key: the gallery comes back with its page.
    ASSERT_TRUE(WaitForState(m_window, L"viewer input"));
    ASSERT_TRUE(PressKey(m_window, VK_ESCAPE));
    ASSERT_TRUE(WaitUntil(
        [&] {
            SShot s;
            return TakeShot(m_window, m_shots.Path(), ++m_shotCount, &s) &&
                   LuminanceSpread(s, GalleryThumbnail(1)) < 16 && LuminanceSpread(s, GalleryThumbnail(0)) > 64;
        },
        kSettleMs))
        << "the viewer did not close";

    // The page keys: each press rebuilds the page of the category it reaches.
    struct SStep {
        WORD Key;
        uint32_t Category;
        const wchar_t* Shot;
    } steps[] = {{VK_NEXT, 1, L"e2e-gallery-next-1"},
                 {VK_NEXT, 2, L"e2e-gallery-next-2"},
                 {VK_NEXT, 0, L"e2e-gallery-next-0"},
                 {VK_PRIOR, 2, L"e2e-gallery-previous-2"}};
    for (const SStep& step : steps) {
        const std::wstring line = L"gallery : category " + std::to_wstring(step.Category);
        const int before = LogCount(line.c_str());
        ASSERT_TRUE(WaitForState(m_window, L"gallery input")) << step.Shot;
        ASSERT_TRUE(PressKey(m_window, step.Key, [&] { return LogCount(line.c_str()) > before; })) << step.Shot;
        SShot shot;
        // Only category 0 has an open entry; category 2 has two entries, so its third place is empty.
        const bool open = step.Category == 0;
        EXPECT_TRUE(ShotAtRest(&shot, kGalleryTopRow, [&](const SShot& s) {
            return (LuminanceSpread(s, GalleryThumbnail(0)) > 64) == open &&
                   (step.Category != 2 || MeanDifference(gallery, s, GalleryThumbnail(2)) > 8.0);
        })) << step.Shot;
        KeepShot(shot, step.Shot);
    }
    Quit();

    ASSERT_TRUE(ReadTestGlobalSave());
    for (uint32_t id = 87; id <= 102; ++id) EXPECT_TRUE(IsCgViewed(id)) << id;
    EXPECT_FALSE(IsCgViewed(103));
}
