// The game's script commands played by the built program: a scenario of our own changes the
// background under a cross-fade, moves and fades a character picture, shows a face in the
// message window, flashes and shakes the screen, plays music and sound effects, waits for a
// sound effect, offers a choice, and saves and loads while an endless effect and a looping
// sound run. Pictures of the screen and the captured sound show each at its value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "Common/SaveControl/LocalSave.h"
#include "Common/WindowControl/DestWindow.h"
#include "Lib/app/File.h"
#include "common/ToneAnalysis.h"
#include "common/ToneFiles.h"
#include "e2e/E2eFixture.h"

namespace {

// The sounds of the run's data folder: music 1 to 3 (the title plays 1) and two sound effects
// past the demo's pack (numbers 257 and 258 are the first entries of se0001.bin).
constexpr double kMusicHz = 330.0;   // music 3
constexpr double kEffectHz = 1200.0;  // sound effect 257, once, 1.5 s
constexpr double kLoopHz = 1800.0;    // sound effect 258, looped

bool WriteSounds(const std::wstring& folder) {
    return WriteWholeFile(folder + L"bgm0000.bin", MakePack({MakeToneFile(4.0, 262.0), MakeToneFile(4.0, 294.0),
                                                             MakeToneFile(4.0, kMusicHz)})) &&
           WriteWholeFile(folder + L"se0001.bin", MakePack({MakeToneFile(1.5, kEffectHz), MakeToneFile(2.0, kLoopHz)}));
}

// The scene above the message window, and its colours: the grey background of the effects
// (0x40 in each channel) and the flash's level over it.
constexpr RECT kScene = {0, 0, 1280, 400};
constexpr POINT kFlashProbe = {640, 200};
constexpr int kGrey = 0x40;
// The task controller's warning about a task deleted with its work still set.
constexpr wchar_t kTaskWorkLeft[] = L"タスクワークが開放されていないようです。";

// Backgrounds, character pictures, faces and the flash. Every step ends at a line whose log
// tells the test where the script stands.
constexpr char kPicturesScenario[] = R"(
label start
62
101 1 1 0 0x203040
text 1 0 "色の背景です。"
86 3 0 256
132 0 0 0 0 4000
99 0 1 0
133
text 2 0 "背景の絵に変わりました。"
160:1 0 1 1 1 100 400 720
text 3 0 "立ち絵が出ました。"
160:1 3000 5 1 1 100 880 720
text 4 0 "立ち絵が動きました。"
161 3000
text 5 0 "立ち絵が消えました。"
169 1
text 6 0 name"遥" "同じ台詞です。"
text 7 0 name"遥" "同じ台詞です。"
101 1 1 0 0x404040
text 8 0 "灰色の背景です。"
91 257 0 256 0
116 0 0 0 4000 0 1 1 128 0xFFFFFF
text 9 0 "光りました。"
label idle
105
14 "idle"
)";

// The wait for sound effects, the choice with its auto save, the wait for voices, then the
// endless shake and the looping sound across a save.
constexpr char kEffectsScenario[] = R"(
label start
62
101 1 1 0 0x404040
160:1 0 1 1 1 100 640 720
text 10 0 "待つ前です。"
91 258 0 256 1
108
text 11 0 "効果音が止まりました。"
102:2 "右へ" "左へ"
text 12 0 "選びました。"
raw 94 0 1
109
text 13 0 "声が終わりました。"
91 258 0 256 1
118 40 0 200 0 0 0
text 14 0 "揺れています。"
120 1
92 258 0
text 15 0 "止まりました。"
label idle
105
14 "idle"
)";

// Mean difference of each picture of a change from its two ends: a picture taken while the
// change shows is apart from both.
bool ShowsBetween(const SShot& shot, const SShot& before, const SShot& after, const RECT& area) {
    const double whole = MeanDifference(before, after, area);
    return whole > 4.0 && MeanDifference(shot, before, area) > whole * 0.2 &&
           MeanDifference(shot, after, area) > whole * 0.2;
}

bool DiffersFrom(const uint8_t* pixel, const uint8_t* other, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(pixel[c] - other[c]) > tolerance) return true;
    return false;
}

// The leftmost column of the area where the picture differs from the reference, or -1.
LONG LeftmostDifference(const SShot& shot, const SShot& reference, const RECT& area) {
    for (LONG x = area.left; x < area.right; ++x)
        for (LONG y = area.top; y < area.bottom; ++y)
            if (DiffersFrom(shot.At(x, y), reference.At(x, y), 40)) return x;
    return -1;
}

// The first column of row y that is not the grey background, or -1.
LONG FirstNonGrey(const SShot& shot, LONG y) {
    const uint8_t grey[3] = {kGrey, kGrey, kGrey};
    for (LONG x = 0; x < static_cast<LONG>(shot.Width); ++x)
        if (DiffersFrom(shot.At(x, y), grey, 24)) return x;
    return -1;
}

// The auto save written after a choice (file 101 to 110), or 0.
uint32_t AutoSaveIndex() {
    for (uint32_t index = 101; index <= 110; ++index)
        if (GetFileAttributesW(SaveFilePath(index).c_str()) != INVALID_FILE_ATTRIBUTES) return index;
    return 0;
}

// Mean difference per channel of a 160 x 90 thumbnail (0x00RRGGBB) from the picture reduced
// by 8 (each thumbnail pixel against the mean of its 8 x 8 block).
double ThumbnailDifference(const SSaveThumbnailImage& thumbnail, const SShot& shot) {
    double sum = 0.0;
    for (uint32_t y = 0; y < 90; ++y)
        for (uint32_t x = 0; x < 160; ++x) {
            double block[3] = {0, 0, 0};
            for (uint32_t dy = 0; dy < 8; ++dy)
                for (uint32_t dx = 0; dx < 8; ++dx)
                    for (int c = 0; c < 3; ++c) block[c] += shot.At(x * 8 + dx, y * 8 + dy)[c];
            const uint32_t pixel = thumbnail.Pixels[y * 160 + x];
            const int rgb[3] = {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
                                static_cast<int>(pixel & 0xFF)};
            for (int c = 0; c < 3; ++c) sum += std::abs(block[c] / 64.0 - rgb[c]);
        }
    return sum / (160.0 * 90.0 * 3.0);
}

class ScenarioCommands : public E2eRun {
protected:
    void SetUp() override {
        E2eRun::SetUp();
        m_capture = CapturePath();
        ASSERT_FALSE(m_capture.empty()) << "VELMORA_SOUND_CAPTURE is set by scripts/wine-test.sh";
    }
    void StartWith(const char* scenario) {
        ASSERT_TRUE(m_data.Make({{L"main", scenario}}, WriteSounds));
        RemoveLocalSaves();
        ASSERT_NO_FATAL_FAILURE(Start(false, m_data.Path()));
        ASSERT_TRUE(SkipLogo(m_window));
        ASSERT_TRUE(ClickTitle(kTitleNewGame, [] { return LogHas(L"adventure part begins"); }));
    }
    SShot Shot() {
        SShot shot;
        EXPECT_TRUE(TakeShot(m_window, m_shots.Path(), ++m_shotCount, &shot));
        return shot;
    }
    // One click in the message window once the story waits for it, then pictures until the
    // log shows line id.
    std::vector<SShot> ShotsUntilLine(int id) {
        const std::wstring line = TextLine(id);
        EXPECT_TRUE(ClickInWindow());
        std::vector<SShot> shots;
        EXPECT_TRUE(WaitUntil(
            [&] {
                if (LogHas(line.c_str())) return true;
                shots.push_back(Shot());
                return false;
            },
            kSettleMs, 0))
            << "line " << id << " never came";
        return shots;
    }
    // The capture follows the program's sound with a lag that grows under load (its sink
    // takes the samples no faster than they play): a sound is looked for from a mark taken
    // before its cause, in steps of 100 ms, until it shows or the deadline passes.
    // The tone's level in each 100 ms step from mark on, up to now.
    std::vector<double> ToneSteps(uint64_t mark, double hz) const {
        SRawCapture played;
        std::vector<double> steps;
        if (!ReadRawCapture(m_capture, 2, 44100, &played, mark)) return steps;
        const std::vector<double> left = played.Channel(0, 0, played.Frames());
        for (size_t at = 0; at + 4096 <= left.size(); at += 4410)
            steps.push_back(ToneAmplitude(std::vector<double>(left.begin() + at, left.begin() + at + 4096), 44100, hz));
        return steps;
    }
    // The tone sounds in some step after mark.
    bool ToneComes(uint64_t mark, double hz) const {
        return WaitUntil(
            [&] {
                const std::vector<double> steps = ToneSteps(mark, hz);
                return std::any_of(steps.begin(), steps.end(), [](double level) { return level > 0.05; });
            },
            kWaitMs, 100);
    }
    // After mark the tone sounds no more for three steps in a row (a tone that never sounded
    // after mark ends at once).
    bool ToneEnds(uint64_t mark, double hz) const {
        return WaitUntil(
            [&] {
                int quiet = 0;
                for (double level : ToneSteps(mark, hz)) {
                    quiet = level < 0.01 ? quiet + 1 : 0;
                    if (quiet == 3) return true;
                }
                return false;
            },
            kWaitMs, 100);
    }
    // Waits until the capture holds ms milliseconds past mark; then the left channel from
    // fromMs on, lengthMs long.
    std::vector<double> Played(uint64_t mark, uint32_t fromMs, uint32_t lengthMs) const {
        const uint64_t needed = mark + static_cast<uint64_t>((fromMs + lengthMs) * 176.4);
        EXPECT_TRUE(WaitUntil([&] { return CaptureSize(m_capture) >= needed; }, 60000));
        SRawCapture played;
        if (!ReadRawCapture(m_capture, 2, 44100, &played, mark)) return {};
        return played.Channel(0, static_cast<size_t>(fromMs * 44.1), static_cast<size_t>(lengthMs * 44.1));
    }

    CE2eData m_data;
    std::wstring m_capture;
};

TEST_F(ScenarioCommands, BackgroundPicturesFacesFlashAndSoundShowAtTheirValues) {
    ASSERT_NO_FATAL_FAILURE(StartWith(kPicturesScenario));
    ASSERT_TRUE(WaitForLogMessage(TextLine(1).c_str()));
    const SShot colour = StillShot();
    const uint64_t beforeMusic = CaptureSize(m_capture);
    Played(beforeMusic, 0, 1000);
    const std::vector<double> earlier = ToneSteps(beforeMusic, kMusicHz);
    ASSERT_FALSE(earlier.empty());
    EXPECT_LT(*std::max_element(earlier.begin(), earlier.end()), 0.01) << "music 3 before its command";

    // Music 3 starts; the colour turns into picture 1 under a cross-fade of four seconds.
    const uint64_t musicMark = CaptureSize(m_capture);
    const std::vector<SShot> crossFade = ShotsUntilLine(2);
    const SShot picture = StillShot();
    EXPECT_GT(MeanDifference(colour, picture, kScene), 8.0) << "the background did not change";
    EXPECT_TRUE(std::any_of(crossFade.begin(), crossFade.end(),
                            [&](const SShot& s) { return ShowsBetween(s, colour, picture, kScene); }))
        << "no picture of the cross-fade among " << crossFade.size();
    ASSERT_TRUE(ToneComes(musicMark, kMusicHz)) << "music 3 does not sound";
    // Once it sounds, it is the strongest tone.
    const std::vector<double> music = Played(CaptureSize(m_capture), 0, 500);
    ASSERT_EQ(music.size(), 22050u);
    EXPECT_NEAR(DominantFrequency(std::vector<double>(music.begin(), music.begin() + 16384), 44100, 150, 3000), kMusicHz,
                5.0);

    // The character picture at x 400, then moved 480 to the right under a cross-fade, then
    // faded out.
    ASSERT_TRUE(ClickToLine(3));
    const SShot left = StillShot();
    const LONG leftEdge = LeftmostDifference(left, picture, kScene);
    ASSERT_GT(leftEdge, 0) << "no character picture";
    const std::vector<SShot> moving = ShotsUntilLine(4);
    const SShot right = StillShot();
    EXPECT_NEAR(LeftmostDifference(right, picture, kScene), leftEdge + 480, 2) << "moved by another distance";
    EXPECT_TRUE(std::any_of(moving.begin(), moving.end(), [&](const SShot& s) { return ShowsBetween(s, left, right, kScene); }))
        << "no picture of the move's cross-fade among " << moving.size();
    const std::vector<SShot> fading = ShotsUntilLine(5);
    const SShot gone = StillShot();
    EXPECT_LE(CountDifferentPixels(picture, gone, kScene, 24), kStillPixels) << "the character picture stayed";
    EXPECT_TRUE(std::any_of(fading.begin(), fading.end(), [&](const SShot& s) { return ShowsBetween(s, right, gone, kScene); }))
        << "no picture of the fade-out among " << fading.size();

    // The same line with the face of picture 1, then without: only the face differs.
    ASSERT_TRUE(ClickToLine(6));
    const SShot withFace = StillShot();
    ASSERT_TRUE(ClickToLine(7));
    const SShot withoutFace = StillShot();
    constexpr RECT kWindow = {0, 400, 1280, 720};
    EXPECT_GT(CountDifferentPixels(withFace, withoutFace, kWindow, 32), kChangedPixels) << "no face in the window";
    EXPECT_LE(CountDifferentPixels(withFace, withoutFace, kScene, 32), kStillPixels) << "the face is not in the window";
    KeepShot(withFace, L"e2e-commands-face");

    // The flash at its table's peak and blend (128, adding) over grey: 0x40 + 0x80 in each
    // channel while it holds; and sound effect 257 plays.
    ASSERT_TRUE(ClickToLine(8));
    const SShot grey = StillShot();
    const uint8_t* before = grey.At(kFlashProbe.x, kFlashProbe.y);
    EXPECT_NEAR(before[0], kGrey, 2);
    const uint64_t effectMark = CaptureSize(m_capture);
    const std::vector<SShot> flash = ShotsUntilLine(9);
    int brightest = 0;
    for (const SShot& s : flash) brightest = std::max(brightest, static_cast<int>(s.At(kFlashProbe.x, kFlashProbe.y)[1]));
    EXPECT_NEAR(brightest, kGrey + 128, 12) << "the flash's level over grey, among " << flash.size() << " pictures";
    EXPECT_LE(CountDifferentPixels(grey, StillShot(), kScene, 24), kStillPixels) << "the flash did not end";
    EXPECT_TRUE(ToneComes(effectMark, kEffectHz)) << "sound effect 257 did not sound";
    ASSERT_TRUE(ToneEnds(effectMark, kEffectHz));
    EXPECT_FALSE(LogHas(kTaskWorkLeft)) << "an ended sound left its task's work";
    Quit();
}

TEST_F(ScenarioCommands, WaitsChoiceAutoSaveAndEndlessEffectsAcrossALoad) {
    ASSERT_NO_FATAL_FAILURE(StartWith(kEffectsScenario));
    ASSERT_TRUE(WaitForLogMessage(TextLine(10).c_str()));
    const SShot still = StillShot();

    // The wait for sound effects holds the line back while the loop plays; a click stops it.
    const uint64_t waitMark = CaptureSize(m_capture);
    ASSERT_TRUE(ClickInWindow());
    EXPECT_TRUE(ToneComes(waitMark, kLoopHz)) << "the looped effect of the wait";
    EXPECT_FALSE(LogHas(TextLine(11).c_str())) << "the wait did not hold while the effect played";
    const uint64_t clickMark = CaptureSize(m_capture);
    ASSERT_TRUE(ClickToLine(11));
    EXPECT_TRUE(ToneEnds(clickMark, kLoopHz)) << "the click did not stop the effect";

    // The choice, once line 11 waits for the click: its screen is the auto save's thumbnail.
    const POINT second = {640, CTWork_Dest::BarPosition(1, 2).y + 33};
    ASSERT_TRUE(ClickInWindow());
    ASSERT_TRUE(WaitForState(m_window, L"choice input"));
    const SShot choice = StillShot();
    EXPECT_GT(CountDifferentPixels(still, choice, kScene, 32), kChangedPixels) << "no choice shown";
    KeepShot(choice, L"e2e-commands-choice");
    EXPECT_EQ(AutoSaveIndex(), 0u);
    ASSERT_TRUE(Click(m_window, second, [] { return LogHas(TextLine(12).c_str()); }));
    const SShot chosen = StillShot();
    ASSERT_TRUE(WaitUntil([] { return AutoSaveIndex() != 0; }));
    CRWFile file;
    ASSERT_EQ(file.Open(SaveFilePath(AutoSaveIndex()).c_str(), true, false, false), S_OK);
    SLocalSaveHeader header{};
    SSaveThumbnailImage thumbnail;
    ASSERT_EQ(ReadLocalSaveHeader(&file, &header, true, &thumbnail), S_OK);
    file.Close();
    ASSERT_EQ(thumbnail.Width, 160u);
    ASSERT_EQ(thumbnail.Height, 90u);
    const double toChoice = ThumbnailDifference(thumbnail, choice), toChosen = ThumbnailDifference(thumbnail, chosen);
    EXPECT_LT(toChoice, 12.0) << "the thumbnail is not the choice's screen";
    EXPECT_LT(toChoice * 2, toChosen) << "the thumbnail is the screen after the choice";

    // Voice 1 plays (the demo's first line) and the wait for voices holds the next line until
    // it has ended: the line comes no sooner after the click than the voice lasts.
    const uint64_t voiceMark = CaptureSize(m_capture);
    ASSERT_TRUE(WaitForState(m_window, L"story input"));
    const ULONGLONG clicked = GetTickCount64();
    ASSERT_TRUE(Click(m_window, kInsideWindow));
    ASSERT_TRUE(WaitForLogMessage(TextLine(13).c_str(), 60000));
    const ULONGLONG waited = GetTickCount64() - clicked;
    // The voice's length in the capture: from its first loud step to its last, once it has
    // been quiet for half a second.
    size_t first = 0, last = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            SRawCapture played;
            if (!ReadRawCapture(m_capture, 2, 44100, &played, voiceMark)) return false;
            const std::vector<double> left = played.Channel(0, 0, played.Frames());
            first = last = 0;
            for (size_t step = 0; (step + 1) * 4410 <= left.size(); ++step)
                if (RmsLevel(std::vector<double>(left.begin() + step * 4410, left.begin() + (step + 1) * 4410)) > 0.01) {
                    if (!first) first = step + 1;
                    last = step + 1;
                }
            return first && left.size() / 4410 > last + 5;
        }))
        << "voice 1 did not sound";
    const ULONGLONG lasted = (last - first + 1) * 100;
    EXPECT_GT(lasted, 500u) << "voice 1 is too short to tell";
    EXPECT_GE(waited + 200, lasted) << "the line came while the voice still sounded";

    // The endless shake moves the character picture's edge by its range of 40: over several
    // pictures never further, and at least half of it in one of them.
    LONG row = -1, edge = 1280;
    for (LONG y = 20; y < 400; y += 4) {
        const LONG x = FirstNonGrey(still, y);
        if (x > 0 && x < edge) edge = x, row = y;
    }
    ASSERT_GT(row, 0) << "no character picture on grey";
    // The shake runs by the program's clock: pictures are taken until one shows half the
    // range (at least ten of them, each held to the range).
    auto shakeSpan = [&] {
        LONG widest = 0;
        int shots = 0;
        WaitUntil(
            [&] {
                const LONG x = FirstNonGrey(Shot(), row);
                EXPECT_LE(std::abs(x - edge), 41) << "shaken beyond the range";
                widest = std::max(widest, std::abs(x - edge));
                return ++shots >= 10 && widest >= 20;
            },
            kWaitMs, 0);
        return widest;
    };
    const uint64_t loopMark = CaptureSize(m_capture);
    ASSERT_TRUE(ClickToLine(14));
    EXPECT_GE(shakeSpan(), 20) << "the shake does not move the picture";
    EXPECT_TRUE(ToneComes(loopMark, kLoopHz)) << "the loop does not sound";

    // A quick save while both run; both stop; the quick load brings both back, and the script
    // stops them again.
    ASSERT_TRUE(ClickTray(kTrayQuickSave, [] { return LogHas(L"クイックセーブします。よろしいですか？"); }));
    ASSERT_TRUE(WaitForLogMessage(L"クイックセーブ完了"));
    const uint64_t stopMark = CaptureSize(m_capture);
    ASSERT_TRUE(ClickToLine(15));
    EXPECT_LE(std::abs(FirstNonGrey(StillShot(), row) - edge), 1) << "the shake did not stop";
    EXPECT_TRUE(ToneEnds(stopMark, kLoopHz)) << "the loop did not stop";
    EXPECT_FALSE(LogHas(L"adventure : effects restarted"));

    const uint64_t loadMark = CaptureSize(m_capture);
    ASSERT_TRUE(ClickTray(kTrayQuickLoad, [] { return LogCount(L"adventure : MainStep") >= 2; }));
    ASSERT_TRUE(WaitUntil([] { return LogCount(TextLine(14).c_str()) >= 2; }));
    EXPECT_TRUE(LogHas(L"adventure : effects restarted (vibrate=0 shake=1 speed lines=0 smooth=0)"));
    EXPECT_GE(shakeSpan(), 20) << "the shake did not come back";
    EXPECT_TRUE(ToneComes(loadMark, kLoopHz)) << "the loop did not come back";

    // The script's stops reach what the load brought back: the shake and the loop end again.
    const uint64_t restoredMark = CaptureSize(m_capture);
    ASSERT_TRUE(ClickInWindow([] { return LogCount(TextLine(15).c_str()) >= 2; }));
    EXPECT_LE(std::abs(FirstNonGrey(StillShot(), row) - edge), 1) << "the restored shake did not stop";
    EXPECT_TRUE(ToneEnds(restoredMark, kLoopHz)) << "the restored loop did not stop";
    EXPECT_FALSE(LogHas(kTaskWorkLeft)) << "an ended sound left its task's work";
    Quit();
}

}  // namespace
