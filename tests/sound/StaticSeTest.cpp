// The static sound effects, the once-a-frame system sound request and the sound utilities.
#include <gtest/gtest.h>

#include <commctrl.h>

#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/main.h"
#include "Lib/user/DuvikAudio/DuvikAudio.h"
#include "sound/SoundFixture.h"

namespace {
// Runs the static effects against a real player set, with a temporary folder as the data folder.
// The loaded effects, the pending request and the g_systemInf switches live outside the fixture,
// so SetUp and TearDown put them into a known state around each test.
class StaticSeTest : public SoundDeviceTest {
protected:
    void SetUp() override {
        SoundDeviceTest::SetUp();
        // The trailing backslash lets a file name be appended directly. The string is a member so
        // that the pointer passed on stays valid after SetUp returns.
        m_dataFolder = m_folder.Path() + L"\\";
        SetDataFolder(m_dataFolder.c_str());
        g_systemInf.SetSystemSoundEnabled(true);
        g_systemInf.SetSoundEffectEnabled(true);
        // Drops a request left pending by an earlier test; otherwise it would win over the first
        // request made here.
        TakeRequestedSystemSound();
    }
    void TearDown() override {
        // The effects are released before the base class tears down what SetUp built first.
        UnloadStaticSe();
        SetDataFolder(L"");
        g_systemInf.SetSystemSoundEnabled(true);
        SoundDeviceTest::TearDown();
    }
    // A pack of n one-second effects.
    void WriteEffects(uint32_t n) {
        std::vector<std::vector<uint8_t>> files;
        for (uint32_t k = 0; k < n; ++k) files.push_back(MakeToneFile(1.0, 300 + 50 * k));
        // A failed ASSERT leaves only this helper, not the calling test, so callers also check
        // LoadStaticSe.
        ASSERT_TRUE(WriteWholeFile(m_folder.File(L"se0000.bin"), MakePack(files)));
    }
    std::wstring m_dataFolder;
};
}  // namespace

TEST_F(StaticSeTest, TheFirstRequestOfAFramePlaysAndLaterOnesAreDropped) {
    WriteEffects(8);
    ASSERT_TRUE(LoadStaticSe());
    for (uint32_t n = 0; n < kStaticSeCount; ++n) {
        ASSERT_NE(GetStaticSePlayer(n), nullptr);
        EXPECT_EQ(GetStaticSePlayer(n)->GetDuplicateCount(), kStaticSeCopies) << n;
    }
    EXPECT_TRUE(RequestSystemSound(3));
    // True means the number was accepted, not that it will be heard: 3 is already pending, so 5 is
    // dropped.
    EXPECT_TRUE(RequestSystemSound(5));
    EXPECT_FALSE(RequestSystemSound(8));  // refused, the pending request stays
    EXPECT_TRUE(PlayRequestedSystemSound());
    EXPECT_TRUE(IsStaticSePlaying(3));
    EXPECT_FALSE(IsStaticSePlaying(5));
    EXPECT_EQ(TakeRequestedSystemSound(), -1);
    // The 3 given to GetVolume is the system-sound volume channel; it only happens to equal the
    // effect number.
    EXPECT_EQ(GetStaticSePlayer(3)->GetVolume(), VolumeToDsVolume(static_cast<int32_t>(g_systemInf.GetVolume(3))));
    // The next frame plays its own request; a repeated effect moves on to its next duplicate.
    EXPECT_TRUE(RequestSystemSound(3));
    EXPECT_TRUE(PlayRequestedSystemSound());
    // Two plays of effect 3 used duplicates 0 and 1, so 2 is next.
    EXPECT_EQ(GetStaticSePlayer(3)->GetNextDuplicate(), 2u);
    EXPECT_TRUE(PlaySystemSe(5, true));  // stops the others
    EXPECT_FALSE(IsStaticSePlaying(3));
    EXPECT_TRUE(IsStaticSePlaying(5));
    // 0xFFFFFFFF stands for all effects when stopping and for any effect when asking what is
    // playing.
    StopStaticSe(0xFFFFFFFFu);
    EXPECT_FALSE(IsStaticSePlaying(0xFFFFFFFFu));

    // With system sounds off, requests are taken and cleared and nothing plays.
    g_systemInf.SetSystemSoundEnabled(false);
    EXPECT_TRUE(RequestSystemSound(1));
    // The result stays true although nothing sounds, so it cannot be used to tell whether an
    // effect was heard.
    EXPECT_TRUE(PlayRequestedSystemSound());
    EXPECT_FALSE(IsStaticSePlaying(1));
    EXPECT_EQ(TakeRequestedSystemSound(), -1);
    EXPECT_TRUE(PlayStaticSe(1, false));  // the sound-effect channel is still on
    EXPECT_TRUE(IsStaticSePlaying(1));
}

TEST_F(StaticSeTest, AnEffectThatFailedToLoadStaysSilentWithoutMutingTheChannel) {
    WriteEffects(5);
    ASSERT_TRUE(LoadStaticSe());
    // Five entries fill players 0 to 4. Loading still succeeds, and player 6 exists but is not
    // open.
    EXPECT_TRUE(GetStaticSePlayer(4)->IsOpen());
    EXPECT_FALSE(GetStaticSePlayer(6)->IsOpen());
    // Answers a modal notice with IDOK, so an unexpected one fails the check below instead of
    // waiting for a user.
    CModalAnswer answer(IDOK);
    EXPECT_TRUE(PlaySystemSe(6, false));
    EXPECT_TRUE(g_systemInf.IsSystemSoundEnabled());
    EXPECT_TRUE(CModalAnswer::Asked().empty());
    EXPECT_TRUE(PlaySystemSe(4, false));
    EXPECT_TRUE(IsStaticSePlaying(4));
}

TEST(SoundUtility, VolumesVoiceIdsAndTrackbars) {
    // Pairs of volume and expected attenuation in hundredths of a decibel. Input is clamped to
    // 0..255, and the curve fits 4000 * log10(v / 255) cut toward zero: 128 gives -1197.3, hence
    // -1197.
    const int32_t volumes[][2] = {{0, -10000}, {-5, -10000}, {255, 0}, {300, 0}, {1, -9626}, {128, -1197}, {254, -6}};
    for (const auto& c : volumes) EXPECT_EQ(VolumeToDsVolume(c[0]), c[1]) << c[0];
    EXPECT_EQ(DsVolumeToVolume(-10000), 0);
    EXPECT_EQ(DsVolumeToVolume(0), 255);
    EXPECT_EQ(DsVolumeToVolume(-1197), 128);

    // The character part of the number is replaced, not added to: 1200345 with character 7 becomes
    // 700345.
    const uint32_t id = MakeVoiceId(12 * 100000 + 345, 7);
    EXPECT_EQ(id, 7u * 100000 + 345);
    EXPECT_EQ(GetVoiceCharacter(id), 7u);
    EXPECT_EQ(GetVoiceNumber(id), 345u);

    // The trackbar window class must be registered before CreateWindowExW can use it.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&controls));
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 320, 60, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(parent, nullptr);
    HWND bar = CreateWindowExW(0, TRACKBAR_CLASSW, L"", WS_CHILD | TBS_AUTOTICKS, 0, 0, 300, 40, parent, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(bar, nullptr);
    SetupVolumeTrackbar(bar);
    EXPECT_EQ(SendMessageW(bar, TBM_GETRANGEMIN, 0, 0), 0);
    EXPECT_EQ(SendMessageW(bar, TBM_GETRANGEMAX, 0, 0), 255);
    EXPECT_EQ(SendMessageW(bar, TBM_GETPAGESIZE, 0, 0), 51);
    // Ticks every 43 fall at 43, 86, 129, 172 and 215; with the two ends that makes 7.
    EXPECT_EQ(SendMessageW(bar, TBM_GETNUMTICS, 0, 0), 2 + 255 / 43);
    // Destroying the parent also destroys the trackbar, its child.
    DestroyWindow(parent);
}

TEST(SoundUtility, TheFailureNoticeGoesThroughTheModalSeam) {
    CModalAnswer answer(IDOK);
    CModalAnswer::Asked().clear();
    // The first argument selects the verb, and 9 has none, so "unknown" appears in the text. The
    // last argument adds the line about muting, which the second notice lacks.
    EXPECT_EQ(ShowSoundFailureNotice(2, L"Static SE (system)", 4, L"システム音", true), IDOK);
    EXPECT_EQ(ShowSoundFailureNotice(9, L"bgm", 1, L"BGM", false), IDOK);
    ASSERT_EQ(CModalAnswer::Asked().size(), 2u);
    EXPECT_EQ(CModalAnswer::Asked()[0].Text, L"\"Static SE (system)\" (4) を再生することができません。\n「システム音」をミュートにします。");
    EXPECT_EQ(CModalAnswer::Asked()[0].Caption, L"Velmora");
    EXPECT_TRUE(CModalAnswer::Asked()[0].Flags & MB_ICONINFORMATION);
    EXPECT_EQ(CModalAnswer::Asked()[1].Text, L"\"bgm\" (1) をunknownできません。");
}

TEST_F(StaticSeTest, SoundFilesAndPackedEffectsPlayThroughACallersPlayer) {
    // 153 is below full volume, so the scaling of packed effects shows in the results below.
    g_systemInf.SetVolume(3, 153);
    const std::wstring file = m_folder.File(L"tone.bin");
    ASSERT_TRUE(WriteWholeFile(file, MakeToneFile(1.0, 440)));
    // Entries of different lengths: the length played tells which entry it is.
    const std::vector<std::vector<uint8_t>> entries = {MakeToneFile(0.25, 500), MakeToneFile(0.5, 600)};
    ASSERT_TRUE(WriteWholeFile(m_folder.File(L"se0001.bin"), MakePack(entries)));
    CDuvikAudioPlayer player;
    {
        CReportRecorder reports;
        EXPECT_EQ(PlaySoundFile(nullptr, file.c_str(), 255, false), E_INVALIDARG);
        EXPECT_EQ(PlaySoundFile(&player, nullptr, 255, false), E_INVALIDARG);
        EXPECT_EQ(PlayPackedSe(nullptr, 256, false, 255), E_INVALIDARG);
        EXPECT_GE(CReportRecorder::Count(L"error"), 3u);
    }
    // A file is streamed at the volume given.
    ASSERT_EQ(PlaySoundFile(&player, file.c_str(), 128, true), S_OK);
    EXPECT_TRUE(player.IsStreaming());
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.GetVolume(), VolumeToDsVolume(128));
    // A missing file gives a failure code, unlike a missing packed effect, which gives S_FALSE.
    EXPECT_TRUE(FAILED(PlaySoundFile(&player, m_folder.File(L"none.bin").c_str(), 255, false)));

    // Number 257 is entry 1 of pack 1, at the given volume scaled by the system-sound volume.
    ASSERT_EQ(PlayPackedSe(&player, 257, false, 255), S_OK);
    EXPECT_FALSE(player.IsStreaming());
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.GetHeader().Length, 22050u);
    EXPECT_EQ(player.GetVolume(), VolumeToDsVolume(153));
    ASSERT_EQ(StreamPackedSe(&player, 256, true, 100), S_OK);
    EXPECT_TRUE(player.IsStreaming());
    EXPECT_EQ(player.GetHeader().Length, 11025u);  // entry 0
    // 100 * 153 / 255 = 60.
    EXPECT_EQ(player.GetVolume(), VolumeToDsVolume(100 * 153 / 255));
    // An entry or a pack that is not there, or a negative number, leaves the player closed.
    for (int32_t number : {258, 512, -1}) {
        CReportRecorder reports;
        // S_FALSE passes SUCCEEDED(), so a caller has to compare with S_OK to notice that nothing
        // plays.
        EXPECT_EQ(PlayPackedSe(&player, number, false, 255), S_FALSE) << number;
        EXPECT_FALSE(player.IsOpen()) << number;
        EXPECT_FALSE(CReportRecorder::Lines().empty()) << number;
    }
}
