// What the program plays reaches the tests' ALSA file sink (16-bit stereo, 44.1 kHz).
#include <gtest/gtest.h>

#include <cmath>

#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/VoicePlaybackFade.h"
#include "Common/main.h"
#include "Lib/user/DuvikAudio/DuvikAudio.h"
#include "common/ToneAnalysis.h"
#include "sound/SndTestSupport.h"
#include "sound/SoundFixture.h"


using CaptureTest = SoundDeviceTest;

TEST_F(CaptureTest, APlayedToneArrivesInTheFileSinkAtItsFrequency) {
    const std::wstring capture = CapturePath();
    ASSERT_FALSE(capture.empty()) << "VELMORA_SOUND_CAPTURE is set by scripts/wine-test.sh";
    const std::wstring path = m_folder.File(L"tone.bin");
    ASSERT_TRUE(WriteWholeFile(path, MakeToneFile(1.0, 1000, 0, 0, 12000)));
    CDuvikAudioPlayer player;
    ASSERT_EQ(player.OpenFromPath(path.c_str(), 1), S_OK);
    const uint64_t before = CaptureSize(capture);
    ASSERT_EQ(player.Play(false), S_OK);
    // A second of sound at 176400 bytes per second, and some of the device's latency.
    ASSERT_TRUE(WaitUntil([&] { return CaptureSize(capture) >= before + 176400 * 3 / 2; }));
    SRawCapture played;
    ASSERT_TRUE(ReadRawCapture(capture, 2, 44100, &played, before));
    // Where the tone is, its strongest frequency is its own: a short stretch from its start, so
    // that a late wake-up of the device under load (a gap in the capture) hardly counts.
    const size_t first = played.FirstSound(0, 3000 / 32768.0);
    ASSERT_LT(first, played.Frames()) << "no tone in " << played.Frames() << " captured frames";
    const std::vector<double> stretch = played.Channel(0, first + 441, 8192);
    ASSERT_EQ(stretch.size(), 8192u);
    EXPECT_NEAR(DominantFrequency(stretch, 44100, 200, 5000), 1000.0, 10.0);
    EXPECT_NEAR(ToneAmplitude(stretch, 44100, 1000), 12000 / 32768.0, 0.08);
}

// ---- The live manager through the control interface ----------------------------------------

namespace {
constexpr double kBytesPerMs = 176.4;  // 16-bit stereo at 44.1 kHz
constexpr double kBgmHz = 220.0;
constexpr double kVoiceHz = 1000.0;

// The game's kinds and banks on the live manager; frames advance by the wall clock.
class ManagerCaptureTest : public SoundDeviceTest {
protected:
    void SetUp() override {
        SoundDeviceTest::SetUp();
        m_capture = CapturePath();
        ASSERT_FALSE(m_capture.empty()) << "VELMORA_SOUND_CAPTURE is set by scripts/wine-test.sh";
        ResetSystemSettings();
        g_systemInf.SetVolume(0, 255);
        g_systemInf.SetVolume(4, 153);
        g_systemInf.SetBgmDuckFadeTime(1000);
        g_systemInf.SetBgmDuckingEnabled(true);
        ASSERT_EQ(AdvSound::g_SndManager.Init(SndTesting::Controller(), true), S_OK);
        ASSERT_TRUE(RegisterSoundKinds(&AdvSound::g_SndManager));
        ASSERT_TRUE(RegisterSoundBanks(&AdvSound::g_SndManager));
        ASSERT_EQ(InitVoicePlaybackFade(), S_OK);
        m_last = GetTickCount();
    }
    void TearDown() override {
        TermVoicePlaybackFade();
        AdvSound::g_SndManager.Release();
        SndTesting::RunFrame(0);
        SetDataFolder(L"");
        SetVoiceFolderForTest(L"");
        ResetSystemSettings();
        SoundDeviceTest::TearDown();
    }
    // A steady BGM tone and a voice tone, in packs of a folder made here.
    void UseToneFolders() {
        ASSERT_TRUE(WriteWholeFile(m_folder.File(L"bgm0000.bin"), MakePack({MakeToneFile(3.0, kBgmHz, 0, 0, 12000)})));
        CreateDirectoryW(m_folder.File(L"voice").c_str(), nullptr);
        ASSERT_TRUE(WriteWholeFile(m_folder.File(L"voice\\v0000"), MakePack({MakeToneFile(4.0, kVoiceHz, 0, 0, 4000)})));
        const std::wstring data = m_folder.Path() + L"\\", voice = m_folder.Path() + L"\\voice\\";
        SetDataFolder(data.c_str());
        SetVoiceFolderForTest(voice.c_str());
    }
    // One frame: the voice playback fade, then the sound objects' tasks, by the time since the last.
    void Frame() {
        const DWORD now = GetTickCount();
        const uint32_t elapsed = now - m_last;
        m_last = now;
        UpdateVoicePlaybackFade(elapsed);
        SndTesting::RunFrame(elapsed);
        Sleep(5);
    }
    // Frames until the condition holds: what the device has played decides it, so the bound is
    // wall time.
    template <class F>
    bool RunUntil(F condition) {
        return FramesUntil(
            [this] {
                Frame();
                return true;
            },
            condition);
    }
    uint64_t CaptureSize() const { return ::CaptureSize(m_capture); }
    // Runs frames until the capture holds ms milliseconds past byte from.
    bool RunCapture(uint64_t from, uint32_t ms) {
        return RunUntil([&] { return CaptureSize() >= from + static_cast<uint64_t>(ms * kBytesPerMs); });
    }
    // The left channel's stretch [fromMs, fromMs + lengthMs) after byte mark.
    std::vector<double> Stretch(uint64_t mark, uint32_t fromMs, uint32_t lengthMs) const {
        SRawCapture played;
        if (!ReadRawCapture(m_capture, 2, 44100, &played, mark)) return {};
        return played.Channel(0, static_cast<size_t>(fromMs * 44.1), static_cast<size_t>(lengthMs * 44.1));
    }
    static AdvSound::CSndObject* Bgm(int32_t number) {
        return AdvSound::g_SndManager.FindObject(MakeSoundObjectId(number, SOUND_KIND_ID_BGM));
    }
    std::wstring m_capture;
    DWORD m_last = 0;
};

// The amplitude a DirectSound volume (hundredths of a decibel) gives, relative to full.
double AmplitudeOfDsVolume(int32_t volume) { return std::pow(10.0, volume / 2000.0); }
}  // namespace

TEST_F(ManagerCaptureTest, TheDemoMusicSoundsAtItsPedalTone) {
    const std::wstring data = DemoDataFolder();
    SetDataFolder(data.c_str());
    // Night: a drone on A3 (220 Hz) under its chords.
    ASSERT_EQ(BgmControl(SOUND_OP_PLAY, 3, true, 0, 256), S_OK);
    ASSERT_TRUE(Bgm(3) && Bgm(3)->Player().IsOpen()) << "the demo data of the test set-up";
    const uint64_t mark = CaptureSize();
    ASSERT_TRUE(RunCapture(mark, 2500));
    const std::vector<double> stretch = Stretch(mark, 1000, 1000);
    ASSERT_EQ(stretch.size(), 44100u);
    EXPECT_NEAR(DominantFrequency(stretch, 44100, 200, 240), 220.0, 3.0);
    EXPECT_GT(ToneAmplitude(stretch, 44100, 220.0), 0.02);
    ASSERT_EQ(BgmControl(SOUND_OP_STOP, 0, false, 0, 0), S_OK);
}

TEST_F(ManagerCaptureTest, AVoiceLowersTheMusicByTheSettingsAndItComesBackAfterwards) {
    UseToneFolders();
    ASSERT_EQ(BgmControl(SOUND_OP_PLAY, 1, true, 0, 256), S_OK);
    const int32_t normalVolume = Bgm(1)->GetOutputVolume();
    uint64_t mark = CaptureSize();
    ASSERT_TRUE(RunCapture(mark, 1500));
    const double normal = SteadyToneAmplitude(Stretch(mark, 700, 700), 44100, kBgmHz);
    ASSERT_GT(normal, 0.1);

    // The text's way: the voice is registered, then plays.
    constexpr uint32_t kVoiceId = 1;
    ASSERT_TRUE(BeginVoicePlaybackFade(kVoiceId));
    ASSERT_EQ(VoiceControl(SOUND_OP_PLAY, 1, 0, false, 0), S_OK);
    ASSERT_TRUE(SetVoicePlaybackFadeState(kVoiceId, VPFVS_PLAYING));
    ASSERT_TRUE(RunUntil([] { return GetVoicePlaybackFadePhase() == VPF_PHASE_LOWERED; }));
    EXPECT_EQ(AdvSound::g_SndManager.GetKindVolume(SOUND_KIND_ID_BGM, 0), 153);
    const int32_t loweredVolume = Bgm(1)->GetOutputVolume();
    EXPECT_LT(loweredVolume, normalVolume);
    mark = CaptureSize();
    ASSERT_TRUE(RunCapture(mark, 1200));
    const std::vector<double> during = Stretch(mark, 400, 700);
    const double lowered = SteadyToneAmplitude(during, 44100, kBgmHz);
    const double expected = normal * AmplitudeOfDsVolume(loweredVolume - normalVolume);
    EXPECT_NEAR(lowered, expected, expected * 0.25) << "normal " << normal;
    EXPECT_GT(ToneAmplitude(during, 44100, kVoiceHz), 0.02) << "the voice plays over it";

    // The voice ends by itself; the music rises to where it was.
    ASSERT_TRUE(RunUntil([] { return GetVoicePlaybackFadePhase() == VPF_PHASE_NORMAL; }));
    EXPECT_EQ(Bgm(1)->GetOutputVolume(), normalVolume);
    mark = CaptureSize();
    ASSERT_TRUE(RunCapture(mark, 1200));
    EXPECT_NEAR(SteadyToneAmplitude(Stretch(mark, 400, 700), 44100, kBgmHz), normal, normal * 0.25);
}

TEST_F(ManagerCaptureTest, AFadeOutReachesSilenceInItsTime) {
    UseToneFolders();
    ASSERT_EQ(BgmControl(SOUND_OP_PLAY, 1, true, 0, 256), S_OK);
    uint64_t mark = CaptureSize();
    ASSERT_TRUE(RunCapture(mark, 1200));
    const double normal = ToneAmplitude(Stretch(mark, 500, 600), 44100, kBgmHz);
    ASSERT_GT(normal, 0.1);
    mark = CaptureSize();
    // The fade's time counts from here: the next frame's time starts now, not at the last frame.
    m_last = GetTickCount();
    const DWORD start = m_last;
    ASSERT_EQ(BgmControl(SOUND_OP_STOP, 1, true, 1000, 0), S_FALSE);
    ASSERT_TRUE(RunUntil([] { return Bgm(1) == nullptr; }));
    const DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 900u);
    EXPECT_LT(took, 3000u);
    ASSERT_TRUE(RunCapture(mark, 2500));
    // Still sounding early in the fade, silent after it.
    EXPECT_GT(ToneAmplitude(Stretch(mark, 0, 200), 44100, kBgmHz), normal * 0.2);
    EXPECT_LT(RmsLevel(Stretch(mark, 1800, 700)), 0.003);
}

TEST_F(ManagerCaptureTest, AStoppedStreamEndsWithinItsRing) {
    UseToneFolders();
    ASSERT_EQ(BgmControl(SOUND_OP_PLAY, 1, true, 0, 256), S_OK);
    uint64_t mark = CaptureSize();
    ASSERT_TRUE(RunCapture(mark, 1000));
    mark = CaptureSize();
    ASSERT_EQ(BgmControl(SOUND_OP_STOP, 1, true, 0, 0), S_FALSE);
    EXPECT_FALSE(IsBgmNumberPlaying(1));
    ASSERT_TRUE(RunCapture(mark, 3000));
    const std::vector<double> after = Stretch(mark, 2000, 1000);
    ASSERT_EQ(after.size(), 44100u) << "the capture holds the second after the ring";
    EXPECT_LT(RmsLevel(after), 0.003);
}
