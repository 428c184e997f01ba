// The demo story played through by the built program over the real demo data, as a player
// would: logo, title, a new game, the lines, the choice (each route in its own run), the town
// map, quick save and quick load, the save screen, the ending, the staff roll, back to the
// title and the extras. The log says where the game is; pictures of the screen at fixed
// points are compared with the expected ones kept in tests/story/expected, and the sound the
// program played is read back from the run's capture.
//
// The expected pictures are the screen shrunk to 320 x 180. After a deliberate change of what
// the demo shows, run the test with VELMORA_STORY_WRITE_EXPECTED=1: it then writes the
// pictures of its run there instead of comparing (look at them before committing them).
#include <algorithm>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "Common/SaveControl/SystemInf.h"
#include "Common/main.h"
#include "common/ToneAnalysis.h"
#include "e2e/E2eFixture.h"

namespace {
constexpr uint32_t kExpectedShrink = 4;  // 1280 x 720 to 320 x 180
constexpr uint32_t kReadmeShrink = 2;    // the README's pictures, 640 x 360
// The title's entries: the gallery and the recollection room.
constexpr POINT kTitleGallery = {300, 440};
constexpr POINT kTitleRecollection = {300, 488};
// The first slot's play time and date on the save screen.
constexpr RECT kFirstSlotClock = {272, 108, 600, 200};
// The recollection room's first scene.
constexpr POINT kFirstRecollection = {184, 160};

constexpr double kBgm1PedalHz = 130.81;  // the morning piece's pedal tone (C3)
constexpr double kBytesPerSecond = 44100.0 * 4;

bool WriteExpected() {
    wchar_t value[8] = L"";
    return GetEnvironmentVariableW(L"VELMORA_STORY_WRITE_EXPECTED", value, 8) > 0 && value[0] == L'1';
}

std::wstring ExpectedPath(const wchar_t* name) {
    return ProgramFolder() + L"..\\..\\..\\tests\\story\\expected\\" + name + L".png";
}

}  // namespace

class StoryRun : public E2eRun {
protected:
    // The real demo data: nothing to prepare.
    void SetUp() override {}

    // Starts the program over the demo data and clicks through the logo until the title.
    void StartToTitle(bool keepGlobalSave) {
        RemoveLocalSaves();
        ASSERT_NO_FATAL_FAILURE(Start(keepGlobalSave, DemoDataFolder()));
        ASSERT_TRUE(SkipLogo(m_window));
    }

    // The shrunk picture compared with the expected one of that name (or written as it).
    // An area of the screen that differs from run to run (a clock) may be left out.
    void ExpectPicture(const SShot& screen, const wchar_t* name, const RECT& ignored = {}) {
        SShot small = ShrinkShot(screen, kExpectedShrink);
        const std::wstring path = ExpectedPath(name);
        if (WriteExpected()) {
            EXPECT_TRUE(SaveShot(small, path)) << "cannot write " << testing::PrintToString(path);
            return;
        }
        SShot expected;
        ASSERT_TRUE(LoadShot(path, &expected)) << "no expected picture " << testing::PrintToString(path);
        if (expected.Width != small.Width || expected.Height != small.Height) {
            ADD_FAILURE() << testing::PrintToString(std::wstring(name)) << ": the expected picture's size differs";
            return;
        }
        for (LONG y = ignored.top / static_cast<LONG>(kExpectedShrink); y < ignored.bottom / static_cast<LONG>(kExpectedShrink); ++y)
            for (LONG x = ignored.left / static_cast<LONG>(kExpectedShrink); x < ignored.right / static_cast<LONG>(kExpectedShrink); ++x)
                std::memcpy(&small.Rgba[(static_cast<size_t>(y) * small.Width + x) * 4], expected.At(x, y), 4);
        const RECT whole = {0, 0, static_cast<LONG>(small.Width), static_cast<LONG>(small.Height)};
        const double mean = MeanDifference(small, expected, whole);
        const size_t differing = CountDifferentPixels(small, expected, whole, 48);
        // Small differences in the rasteriser's rounding pass; a missing or moved picture, text
        // or window does not.
        if (mean < 0 || mean > 3.0 || differing > 300) {
            KeepShot(small, (std::wstring(L"story-") + name + L"-actual").c_str());
            ADD_FAILURE() << testing::PrintToString(std::wstring(name)) << ": mean difference " << mean << ", "
                          << differing << " pixels differ (the run's picture is kept beside the test)";
        }
    }

    // Normal play logs nothing at the error level (each run starts a new log: checked after each).
    void ExpectNoFailureLogged(const char* run) {
        const std::vector<std::wstring> failures = ReadLogFailures();
        EXPECT_TRUE(failures.empty()) << run << " logged failures: " << testing::PrintToString(failures);
    }

    // Clicks to each line in turn up to the last (lines already passed are in the log).
    void ClickThrough(std::initializer_list<int> ids, const wchar_t* file) {
        for (int id : ids) ASSERT_TRUE(ClickToLine(id, file)) << "line " << id << " of " << testing::PrintToString(std::wstring(file));
    }

    // Where the capture stands now (whole frames).
    uint64_t CaptureMark() const { return CaptureSize(m_capture); }
    // A stretch of the left channel captured from the mark on, once it has been played.
    std::vector<double> CapturedStretch(uint64_t mark, double seconds) {
        const uint64_t bytes = static_cast<uint64_t>(seconds * kBytesPerSecond) & ~3ull;
        EXPECT_TRUE(WaitUntil([&] { return CaptureSize(m_capture) >= mark + bytes; }));
        SRawCapture played;
        EXPECT_TRUE(ReadRawCapture(m_capture, 2, 44100, &played, mark));
        return played.Channel(0, 0, static_cast<size_t>(bytes / 4));
    }

    // The sound of the stretch after the mark, in half-second windows: the morning piece's
    // level is that of its steady pedal tone; what sounds beyond it is something else (a voice).
    struct SWindowLevel {
        double Pedal, Rms;
    };
    std::vector<SWindowLevel> WindowLevels(uint64_t mark, double seconds) {
        const std::vector<double> stretch = CapturedStretch(mark, seconds);
        std::vector<SWindowLevel> levels;
        const size_t window = 22050;
        for (size_t first = 0; first + window <= stretch.size(); first += window) {
            const std::vector<double> part(stretch.begin() + static_cast<ptrdiff_t>(first),
                                           stretch.begin() + static_cast<ptrdiff_t>(first + window));
            levels.push_back({ToneAmplitude(part, 44100, kBgm1PedalHz), RmsLevel(part)});
        }
        return levels;
    }


    const std::wstring m_capture = CapturePath();
};

// Both routes, one run each: the first run reads every line by clicking and visits the extras
// after the staff roll; the second keeps the first's global save (read lines, unlocks) and
// skips what was read, so that it stops only at the other route's lines.
TEST_F(StoryRun, BothRoutesPlayFromTheTitleThroughTheStaffRollToTheExtras) {
    ASSERT_FALSE(m_capture.empty()) << "VELMORA_SOUND_CAPTURE is set by scripts/wine-test.sh";

    // ---- First run: the title, a new game on the hill, with its music and voices.
    ASSERT_NO_FATAL_FAILURE(StartToTitle(false));
    ASSERT_TRUE(WaitForState(m_window, L"title input"));
    const SShot title = StillShot();
    ExpectPicture(title, L"title");
    KeepShot(ShrinkShot(title, kReadmeShrink), L"story-title");
    const uint64_t beforeNewGame = CaptureMark();
    ASSERT_TRUE(ClickTitle(kTitleNewGame, [] { return LogHas(L"adventure part begins"); }));
    ASSERT_TRUE(WaitForLogMessage(TextLine(1).c_str()));
    // Line 1 speaks (Haruka's voice 1, 3.6 s) over the morning piece, which is lowered under
    // the voice: most of what sounds is not the piece. The voice may have begun a little
    // before the log line was read, so the stretch starts up to a second earlier.
    const uint64_t atLine1 = CaptureMark(), second = 44100 * 4;
    const std::vector<SWindowLevel> voiced =
        WindowLevels(std::max(beforeNewGame, atLine1 > second ? atLine1 - second : 0), 5.0);
    size_t voiceWindows = 0;
    for (const SWindowLevel& level : voiced) voiceWindows += level.Rms > 0.01 && level.Rms > 1.6 * level.Pedal;
    EXPECT_GE(voiceWindows, 2u) << "no voice on line 1";
    // Lines 4 to 7 have no voice: once the voices of lines 1 to 3 have ended, the piece sounds
    // alone at its own level (its pedal tone at about 0.044 of full scale).
    ASSERT_NO_FATAL_FAILURE(ClickThrough({2, 3, 4}, L"main"));
    const SShot line = StillShot();
    ExpectPicture(line, L"hill-line4");
    KeepShot(ShrinkShot(line, kReadmeShrink), L"story-line");
    const std::vector<SWindowLevel> music = WindowLevels(CaptureMark(), 10.0);
    size_t musicWindows = 0;
    for (const SWindowLevel& level : music) musicWindows += level.Pedal > 0.03 && level.Rms < 1.3 * level.Pedal;
    EXPECT_GE(musicWindows, 2u) << "the morning piece does not sound alone after the voices";

    // The choice: "together".
    ASSERT_NO_FATAL_FAILURE(ClickThrough({5, 6, 7, 8, 9, 10, 11}, L"main"));
    ASSERT_TRUE(ClickInWindow());
    ASSERT_TRUE(WaitForState(m_window, L"choice input"));
    ASSERT_TRUE(Click(m_window, kChoiceBars[0], [] { return LogHas(TextLine(12).c_str()); }));
    // Quick save on line 12, on to 13, quick load: line 12 again.
    ASSERT_TRUE(ClickTray(kTrayQuickSave, [] { return LogHas(L"クイックセーブします。よろしいですか？"); }));
    ASSERT_TRUE(WaitForLogMessage(L"クイックセーブ完了"));
    ASSERT_TRUE(ClickToLine(13));
    ASSERT_TRUE(ClickTray(kTrayQuickLoad, [] { return LogHas(L"クイックロードします。よろしいですか？"); }));
    ASSERT_TRUE(WaitUntil([] { return LogCount(TextLine(12).c_str()) >= 2; }));
    ASSERT_NO_FATAL_FAILURE(ClickThrough({13, 14, 15}, L"main"));

    // The town and its map: the library goes on to the night.
    ASSERT_NO_FATAL_FAILURE(ClickThrough({100, 101}, L"town"));
    ASSERT_TRUE(ClickInWindow([] { return LogHas(L"field map : places ready"); }));
    ExpectPicture(StillShot(), L"town-map");
    ASSERT_TRUE(PickMapLibrary());

    // The save screen: saved into the first slot on line 201, loaded back from line 202.
    ASSERT_TRUE(ClickToLine(201, L"night"));
    const SShot scene = StillShot();
    ASSERT_TRUE(ClickTray(kTraySave, [] { return LogHas(L"adventure : save screen opens (mode=0)"); }));
    MovePointer(m_window, kScreenTitleMiddle);
    const SShot saveScreen = ScreenOver(scene);
    ASSERT_NO_FATAL_FAILURE(FocusFirstSlot(saveScreen));
    ASSERT_TRUE(PressOnSaveScreen(VK_RETURN, [] { return SlotSaveIndex() != 0; }));
    ASSERT_TRUE(PressOnSaveScreen(VK_ESCAPE, [] { return LogHas(L"adventure : save screen closed (mode=0"); }));
    ASSERT_TRUE(ClickToLine(202, L"night"));
    const SShot later = StillShot();
    ASSERT_TRUE(ClickTray(kTrayLoad, [] { return LogHas(L"adventure : save screen opens (mode=1)"); }));
    MovePointer(m_window, kScreenTitleMiddle);
    ASSERT_TRUE(WaitForState(m_window, L"save screen input"));
    const SShot loadScreen = ScreenOver(later);
    ExpectPicture(loadScreen, L"load-screen", kFirstSlotClock);
    KeepShot(ShrinkShot(loadScreen, kReadmeShrink), L"story-save-screen");
    ASSERT_TRUE(WaitForState(m_window, L"save screen input"));
    ASSERT_TRUE(Click(m_window, kFirstSlot, [] { return LogHas(L"adventure : save screen closed (mode=1 file=1)"); }));
    ASSERT_TRUE(WaitUntil([] { return LogCount(TextLine(201, L"night").c_str()) >= 2; }));

    // The lantern, the festival night and the staff roll, then the title again.
    ASSERT_NO_FATAL_FAILURE(ClickThrough({202, 203, 204, 205, 206, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219,
                                          220, 221, 222},
                                         L"night"));
    ASSERT_TRUE(ClickInWindow([] { return LogHas(L"staff roll begins"); }));
    ASSERT_NO_FATAL_FAILURE(SkipStaffRoll());
    ASSERT_TRUE(WaitUntil([] { return LogCount(L"title part begins") >= 2; }));

    // The extras: the gallery shows the unlocked picture, the recollection room its scene,
    // which plays.
    ASSERT_TRUE(ClickTitle(kTitleGallery, [] { return LogHas(L"extras part begins (room 0)"); }));
    ASSERT_TRUE(WaitForState(m_window, L"gallery input"));
    ExpectPicture(StillShot(), L"gallery");
    ASSERT_TRUE(PressKey(m_window, VK_ESCAPE, [] { return LogCount(L"title part begins") >= 3; }));
    ASSERT_TRUE(ClickTitle(kTitleRecollection, [] { return LogHas(L"extras part begins (room 1)"); }));
    ASSERT_TRUE(WaitForState(m_window, L"recollection input"));
    ExpectPicture(StillShot(), L"recollection");
    ASSERT_TRUE(Click(m_window, kFirstRecollection, [] { return LogHas(TextLine(300, L"rm").c_str()); }));
    Quit();
    ExpectNoFailureLogged("the first run");

    // ---- Second run: the route "wait on the hill", skipping what the first run read.
    ASSERT_NO_FATAL_FAILURE(StartToTitle(true));
    ASSERT_TRUE(ClickTitle(kTitleNewGame, [] { return LogHas(L"adventure part begins"); }));
    ASSERT_TRUE(WaitForLogMessage(TextLine(1).c_str()));
    ASSERT_TRUE(ClickTray(kTraySkip, [] { return LogHas(TextLine(11).c_str()); }));
    ASSERT_TRUE(WaitForState(m_window, L"choice input"));
    ASSERT_TRUE(Click(m_window, kChoiceBars[1], [] { return LogHas(TextLine(16).c_str()); }));
    ASSERT_NO_FATAL_FAILURE(ClickThrough({17, 18, 19, 20, 21, 22}, L"main"));
    ASSERT_NO_FATAL_FAILURE(ClickThrough({102, 103}, L"town"));
    ASSERT_TRUE(ClickInWindow([] { return LogHas(L"field map : places ready"); }));
    ASSERT_TRUE(PickMapLibrary());
    ASSERT_NO_FATAL_FAILURE(ClickThrough({201, 207, 208, 209, 222}, L"night"));
    ASSERT_TRUE(ClickInWindow([] { return LogHas(L"staff roll begins"); }));
    ASSERT_NO_FATAL_FAILURE(SkipStaffRoll());
    ASSERT_TRUE(WaitUntil([] { return LogCount(L"title part begins") >= 2; }));
    const std::vector<std::wstring> log = ReadLogMessages();
    const int skipped = FindMessage(log, TextLine(2).c_str());
    ASSERT_GE(skipped, 0);
    EXPECT_NE(log[skipped].find(L" read skip"), std::wstring::npos) << "the read line was not skipped";
    for (int id : {12, 13, 14, 15, 100, 101, 202, 203, 204, 205, 206})
        EXPECT_EQ(FindMessage(log, TextLine(id, id < 100 ? L"main" : id < 200 ? L"town" : L"night").c_str()), -1)
            << "line " << id << " of the other route";
    Quit();
    ExpectNoFailureLogged("the second run");
}
