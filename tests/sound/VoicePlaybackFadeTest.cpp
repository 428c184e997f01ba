// The music goes down while voices play and comes back once they have ended.
#include <gtest/gtest.h>

#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/VoicePlaybackFade.h"
#include "common/TestSupport.h"
#include "sound/SoundFixture.h"

namespace {
// Drives the fade by hand: each test lists voices with BeginVoicePlaybackFade, passes time through
// UpdateVoicePlaybackFade in milliseconds and reads the result from ApplyBgmDucking, the progress
// and the phase. Progress runs from 0, full volume, to the fade time, fully lowered; it climbs
// while a voice is listed and falls once the list is empty. The list, the progress and the
// settings are shared by the whole program, so the fixture sets them up and clears them around
// every test.
constexpr uint32_t kVoice = 2 * 100000 + 17;

class VoicePlaybackFadeTest : public SoundDeviceTest {
protected:
    void SetUp() override {
        SoundDeviceTest::SetUp();
        ResetSystemSettings();
        // 153 of 255 is 0.6, so a full volume of 255 ends at 153 and 100 ends at 60.
        g_systemInf.SetVolume(4, 153);  // lowered to 60 %
        g_systemInf.SetBgmDuckFadeTime(1000);
        g_systemInf.SetBgmDuckingEnabled(true);
        g_systemInf.SetVoiceEnabled(true);
        ASSERT_EQ(InitVoicePlaybackFade(), S_OK);
    }
    void TearDown() override {
        TermVoicePlaybackFade();
        ResetSystemSettings();
        SoundDeviceTest::TearDown();
    }
};
}  // namespace

TEST_F(VoicePlaybackFadeTest, TheMusicGoesDownByTheTableAndComesBackWhenTheVoiceEnds) {
    EXPECT_EQ(GetVoicePlaybackFadePhase(), VPF_PHASE_NORMAL);
    ASSERT_TRUE(BeginVoicePlaybackFade(kVoice));
    EXPECT_EQ(GetVoicePlaybackFadePhase(), VPF_PHASE_MOVING);
    EXPECT_EQ(GetVoicePlaybackFadeVoiceState(kVoice), VPFVS_REGISTERED);
    struct SStep {
        uint32_t Elapsed;
        int32_t Volume;
        int32_t Phase;
    };
    // Each step adds 250 ms to a 1000 ms fade, a quarter of the 102 between 255 and 153. The first
    // gives 229.5, cut to 229. The fifth shows that the progress stops at the fade time.
    const SStep down[] = {{250, 229, VPF_PHASE_MOVING},
                          {250, 204, VPF_PHASE_MOVING},
                          {250, 178, VPF_PHASE_MOVING},
                          {250, 153, VPF_PHASE_LOWERED},
                          {250, 153, VPF_PHASE_LOWERED}};
    for (const SStep& step : down) {
        ASSERT_TRUE(UpdateVoicePlaybackFade(step.Elapsed));
        EXPECT_EQ(ApplyBgmDucking(255), step.Volume) << "progress " << GetVoicePlaybackFadeProgress();
        EXPECT_EQ(GetVoicePlaybackFadePhase(), step.Phase);
    }
    EXPECT_EQ(ApplyBgmDucking(100), 60);

    // A registered voice keeps the music down until it is marked playing and has ended.
    ASSERT_TRUE(SetVoicePlaybackFadeState(kVoice, VPFVS_PLAYING));
    EXPECT_FALSE(SetVoicePlaybackFadeState(kVoice + 1, VPFVS_PLAYING));
    // One update both drops the voice, which is marked playing though nothing plays it, and moves
    // the music: 1000 - 500 leaves half the fade, 204.
    ASSERT_TRUE(UpdateVoicePlaybackFade(500));
    EXPECT_EQ(CountVoicePlaybackFadeVoices(), 0u) << "nothing plays that voice";
    EXPECT_EQ(ApplyBgmDucking(255), 204);
    EXPECT_EQ(GetVoicePlaybackFadePhase(), VPF_PHASE_MOVING);
    // Only 500 is left to fall, so the 600 stops at 0.
    ASSERT_TRUE(UpdateVoicePlaybackFade(600));
    EXPECT_EQ(ApplyBgmDucking(255), 255);
    EXPECT_EQ(GetVoicePlaybackFadePhase(), VPF_PHASE_NORMAL);
    EXPECT_EQ(GetVoicePlaybackFadeProgress(), 0);
}

TEST_F(VoicePlaybackFadeTest, EndingTheLastVoiceStartsTheRiseAndANewVoiceTurnsItBack) {
    ASSERT_TRUE(BeginVoicePlaybackFade(kVoice));
    ASSERT_TRUE(UpdateVoicePlaybackFade(1000));
    ASSERT_EQ(GetVoicePlaybackFadePhase(), VPF_PHASE_LOWERED);
    // The voice is removed despite the false: the phase turns to moving at once, before any
    // update.
    EXPECT_FALSE(EndVoicePlaybackFade(kVoice));  // true only for "all"
    EXPECT_EQ(GetVoicePlaybackFadePhase(), VPF_PHASE_MOVING);
    ASSERT_TRUE(UpdateVoicePlaybackFade(400));
    EXPECT_EQ(GetVoicePlaybackFadeProgress(), 600);
    ASSERT_TRUE(BeginVoicePlaybackFade(kVoice + 1));
    ASSERT_TRUE(BeginVoicePlaybackFade(kVoice + 2));
    // Two listed voices raise the progress no faster than one: 600 + 100 = 700.
    ASSERT_TRUE(UpdateVoicePlaybackFade(100));
    EXPECT_EQ(GetVoicePlaybackFadeProgress(), 700);
    EXPECT_TRUE(EndVoicePlaybackFade(0));
    EXPECT_EQ(CountVoicePlaybackFadeVoices(), 0u);
    CReportRecorder reports;
    // False is also the answer for a single voice that was removed, so the error report is what
    // tells the two apart.
    EXPECT_FALSE(EndVoicePlaybackFade(kVoice));
    EXPECT_TRUE(CReportRecorder::Contains(L"error")) << "removing a voice that is not listed";
}

TEST_F(VoicePlaybackFadeTest, ANewFadeTimeKeepsTheLevel) {
    ASSERT_TRUE(BeginVoicePlaybackFade(kVoice));
    ASSERT_TRUE(UpdateVoicePlaybackFade(500));
    ASSERT_EQ(ApplyBgmDucking(255), 204);
    g_systemInf.SetBgmDuckFadeTime(2000);
    // A step of 0 ms moves nothing but takes over the new time: 500 of 1000 becomes 1000 of 2000,
    // still half way.
    ASSERT_TRUE(UpdateVoicePlaybackFade(0));
    EXPECT_EQ(GetVoicePlaybackFadeProgress(), 1000);
    EXPECT_EQ(ApplyBgmDucking(255), 204);
    // Refreshed at once, the time is taken without rescaling.
    g_systemInf.SetBgmDuckFadeTime(4000);
    RefreshVoicePlaybackFadeTime();
    ASSERT_TRUE(UpdateVoicePlaybackFade(0));
    // The progress stays 1000 but now counts against 4000, a quarter of the fade, so the volume
    // jumps from 204 to 229.
    EXPECT_EQ(GetVoicePlaybackFadeProgress(), 1000);
    EXPECT_EQ(ApplyBgmDucking(255), 229);
}

TEST_F(VoicePlaybackFadeTest, ALongOrWrappedFrameStillMovesTheMusicDown) {
    g_systemInf.SetBgmDuckFadeTime(5000);
    RefreshVoicePlaybackFadeTime();
    ASSERT_TRUE(BeginVoicePlaybackFade(kVoice));
    // A tick count that went backwards reads as a huge step: it is capped, never negative.
    for (const uint32_t elapsed : {5u * 60 * 1000, 0xFFFFFFFFu, 0x80000000u}) {
        // Every pass must start from 0, or the progress left at 5000 by the pass before would hide
        // a step that failed to move.
        ASSERT_TRUE(EndVoicePlaybackFade(0));
        ASSERT_TRUE(UpdateVoicePlaybackFade(100000));
        ASSERT_EQ(GetVoicePlaybackFadeProgress(), 0);
        ASSERT_TRUE(BeginVoicePlaybackFade(kVoice));
        // As signed 32-bit numbers the last two values would be negative and push the progress
        // down instead of up.
        ASSERT_TRUE(UpdateVoicePlaybackFade(elapsed));
        EXPECT_EQ(GetVoicePlaybackFadeProgress(), 5000) << elapsed;
        EXPECT_EQ(GetVoicePlaybackFadePhase(), VPF_PHASE_LOWERED) << elapsed;
    }
}

TEST_F(VoicePlaybackFadeTest, ASecondBeginOfTheSameVoiceWarnsAndChangesNothing) {
    ASSERT_TRUE(BeginVoicePlaybackFade(kVoice));
    ASSERT_TRUE(SetVoicePlaybackFadeState(kVoice, VPFVS_PLAYING));
    CReportRecorder reports;
    EXPECT_FALSE(BeginVoicePlaybackFade(kVoice));
    EXPECT_TRUE(CReportRecorder::Contains(L"warning"));
    EXPECT_EQ(CountVoicePlaybackFadeVoices(), 1u);
    // The state would be back at registered if the second begin had listed the voice anew. No
    // update runs in between, since that would drop a playing voice that nothing plays.
    EXPECT_EQ(GetVoicePlaybackFadeVoiceState(kVoice), VPFVS_PLAYING);
}

TEST_F(VoicePlaybackFadeTest, VoicesSwitchedOffListNothing) {
    g_systemInf.SetVoiceEnabled(false);
    // Begin still answers true, so voices being switched off does not count as a failure to the
    // caller.
    EXPECT_TRUE(BeginVoicePlaybackFade(kVoice));
    EXPECT_EQ(CountVoicePlaybackFadeVoices(), 0u);
    EXPECT_EQ(GetVoicePlaybackFadePhase(), VPF_PHASE_NORMAL);
    ASSERT_TRUE(UpdateVoicePlaybackFade(1000));
    EXPECT_EQ(ApplyBgmDucking(255), 255);
}

TEST_F(VoicePlaybackFadeTest, WithLoweringOffTheVolumePassesWhileTheProgressMoves) {
    g_systemInf.SetBgmDuckingEnabled(false);
    ASSERT_TRUE(BeginVoicePlaybackFade(kVoice));
    ASSERT_TRUE(UpdateVoicePlaybackFade(700));
    EXPECT_EQ(GetVoicePlaybackFadeProgress(), 700);
    // With lowering on, a progress of 700 would already take 200 down to about 144.
    for (const int32_t volume : {0, 1, 200, 255}) EXPECT_EQ(ApplyBgmDucking(volume), volume);
    EXPECT_EQ(GetVoicePlaybackFadeState(), 0);
}
