// The control interface: sounds by kind and number on the live manager, with the real kinds
// and banks over sound packs made here.
#include <gtest/gtest.h>

#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/VoicePlaybackFade.h"
#include "Common/main.h"
#include "Lib/dx/DsBaseBufferList.h"
#include "common/TestSupport.h"
#include "sound/SndTestSupport.h"

using AdvSound::CSndObject;
using AdvSound::g_SndManager;

namespace {
// The live manager with the game's kinds and banks over a data folder and a voice folder of
// packs made here: 17 BGM, SE packs 0 and 1, voice packs 0 and 1 (489 entries, so that
// index 1000 is entry 488 of pack 1).
class SoundControlTest : public SoundDeviceTest {
protected:
    void SetUp() override {
        SoundDeviceTest::SetUp();
        ResetSystemSettings();
        const std::vector<uint8_t> shortTone = MakeToneFile(0.3, 440);
        const std::vector<uint8_t> longTone = MakeToneFile(4.0, 660);
        ASSERT_TRUE(WriteWholeFile(m_folder.File(L"bgm0000.bin"), MakePack(std::vector<std::vector<uint8_t>>(17, longTone))));
        ASSERT_TRUE(WriteWholeFile(m_folder.File(L"se0000.bin"), MakePack({shortTone, longTone})));
        ASSERT_TRUE(WriteWholeFile(m_folder.File(L"se0001.bin"), MakePack({longTone})));
        CreateDirectoryW(m_folder.File(L"voice").c_str(), nullptr);
        ASSERT_TRUE(WriteWholeFile(m_folder.File(L"voice\\v0000"), MakePack({longTone, longTone, shortTone})));
        ASSERT_TRUE(WriteWholeFile(m_folder.File(L"voice\\v0001"),
                                   MakePack(std::vector<std::vector<uint8_t>>(489, shortTone))));
        const std::wstring data = m_folder.Path() + L"\\";
        const std::wstring voice = m_folder.Path() + L"\\voice\\";
        SetDataFolder(data.c_str());
        SetVoiceFolderForTest(voice.c_str());
        ASSERT_EQ(g_SndManager.Init(SndTesting::Controller(), true), S_OK);
        ASSERT_TRUE(RegisterSoundKinds(&g_SndManager));
        ASSERT_TRUE(RegisterSoundBanks(&g_SndManager));
        ASSERT_EQ(InitVoicePlaybackFade(), S_OK);
    }
    void TearDown() override {
        TermVoicePlaybackFade();
        g_SndManager.Release();
        SndTesting::RunFrame(0);
        SetDataFolder(L"");
        SetVoiceFolderForTest(L"");
        ResetSystemSettings();
        SoundDeviceTest::TearDown();
    }
    static CSndObject* Object(uint32_t kind, int32_t number) {
        return g_SndManager.FindObject(MakeSoundObjectId(number, kind));
    }
    // Frames of the given length until the condition holds; the sound threads and the device
    // decide some of it (an object ends once its player has stopped), so the bound is wall time.
    template <class F>
    static bool RunUntil(F condition, uint32_t frameMs = 16) {
        return FramesUntil(
            [frameMs] {
                SndTesting::RunFrame(frameMs);
                return true;
            },
            condition);
    }
};
}  // namespace

TEST_F(SoundControlTest, NumbersNameTheirPackAndEntry) {
    struct SCase {
        uint32_t Kind;
        int32_t Number;
        int32_t Parameter;
        const wchar_t* Description;  // the file part of it
    };
    const SCase cases[] = {
        {SOUND_KIND_ID_BGM, 3, 0, L"bgm0000.bin(2)"},
        {SOUND_KIND_ID_SE, 2, 0, L"se0000.bin(0)"},
        {SOUND_KIND_ID_SE, 257, 0, L"se0001.bin(1)"},   // entry 0 of the second pack
        {SOUND_KIND_ID_VOICE, 1001, 2, L"v0001(1)"},    // entry 488 of voice pack 1
        {SOUND_KIND_ID_VOICE, 2, 1, L"v0000(0)"},
    };
    for (const SCase& c : cases) {
        ASSERT_EQ(SoundControl(SOUND_OP_PLAY, c.Number, c.Parameter, false, 0, 256, c.Kind), S_OK) << c.Description;
        CSndObject* object = Object(c.Kind, c.Number);
        ASSERT_NE(object, nullptr) << c.Description;
        EXPECT_EQ(object->GetFileId(), static_cast<int32_t>(MakeSoundObjectId(c.Number, c.Kind)));
        EXPECT_EQ(object->GetParameter(), c.Parameter);
        EXPECT_TRUE(object->IsPlayRequested());
        EXPECT_TRUE(object->Player().IsOpen()) << c.Description;
        const std::wstring& description = object->GetFileDescription();
        EXPECT_NE(description.find(c.Description), std::wstring::npos) << description;
        EXPECT_EQ(description.find(L"..\\"), std::wstring::npos);
    }
    EXPECT_EQ(Object(SOUND_KIND_ID_BGM, 3)->GetName(), L"BGM-2");
}

TEST_F(SoundControlTest, KindsTakeTheirVolumesAndSwitchesFromTheSettings) {
    g_systemInf.SetVolume(0, 200);
    g_systemInf.SetVolume(1, 150);
    g_systemInf.SetVolume(2, 100);
    g_systemInf.SetBgmDuckingEnabled(false);
    ASSERT_TRUE(g_systemInf.SetCharacterVoiceVolume(2, 128));
    g_systemInf.SetCharacterVoiceEnabled(3, false);
    EXPECT_EQ(g_SndManager.GetKindVolume(SOUND_KIND_ID_BGM, 0), 200);
    EXPECT_EQ(g_SndManager.GetKindVolume(SOUND_KIND_ID_SE, 0), 150);
    EXPECT_EQ(g_SndManager.GetKindVolume(SOUND_KIND_ID_VOICE, 2), 100 * 128 / 255);
    EXPECT_EQ(g_SndManager.GetKindVolume(SOUND_KIND_ID_VOICE, 3), 0);
    EXPECT_EQ(g_SndManager.GetKindVolume(SOUND_KIND_ID_CGVOICE, 3), 100);
    EXPECT_EQ(g_SndManager.GetKindName(SOUND_KIND_ID_CGVOICE), std::wstring(L"CgVoice"));

    // The BGM kind passes through the voice playback fade.
    g_systemInf.SetBgmDuckingEnabled(true);
    g_systemInf.SetVolume(4, 153);
    g_systemInf.SetBgmDuckFadeTime(1000);
    RefreshVoicePlaybackFadeTime();
    ASSERT_TRUE(BeginVoicePlaybackFade(200001));
    EXPECT_EQ(GetVoicePlaybackFadeState(), 0) << "no music plays";
    ASSERT_EQ(BgmControl(SOUND_OP_PLAY, 1, true, 0, 256), S_OK);
    EXPECT_EQ(GetVoicePlaybackFadeState(), VPF_PHASE_MOVING);
    ASSERT_TRUE(UpdateVoicePlaybackFade(1000));
    EXPECT_EQ(GetVoicePlaybackFadeState(), VPF_PHASE_LOWERED);
    EXPECT_EQ(g_SndManager.GetKindVolume(SOUND_KIND_ID_BGM, 0), 200 * 153 / 255);
    EXPECT_EQ(GetVoicePlaybackFadeList()->GetCount(), CountVoicePlaybackFadeVoices());
    EXPECT_STREQ(GetVoicePlaybackFadeName(), L"");
    EXPECT_STREQ(GetVoicePlaybackFadeDescription(), L"");

    // Switching a kind sets its bit of the settings; voices and CG voices share one.
    struct SSwitch {
        uint32_t Kind;
        bool (CSystemInf::*IsEnabled)() const;
    };
    const SSwitch switches[] = {{SOUND_KIND_ID_BGM, &CSystemInf::IsBgmEnabled},
                                {SOUND_KIND_ID_SE, &CSystemInf::IsSoundEffectEnabled},
                                {SOUND_KIND_ID_VOICE, &CSystemInf::IsVoiceEnabled},
                                {SOUND_KIND_ID_CGVOICE, &CSystemInf::IsVoiceEnabled}};
    for (const SSwitch& s : switches) {
        EXPECT_FALSE(g_SndManager.IsKindMuted(s.Kind)) << s.Kind;
        g_SndManager.SetKindMuted(s.Kind, true);
        EXPECT_FALSE((g_systemInf.*s.IsEnabled)()) << s.Kind;
        EXPECT_TRUE(g_SndManager.IsKindMuted(s.Kind)) << s.Kind;
        g_SndManager.SetKindMuted(s.Kind, false);
        EXPECT_TRUE((g_systemInf.*s.IsEnabled)()) << s.Kind;
    }
    g_systemInf.SetVoiceEnabled(false);
    EXPECT_TRUE(g_SndManager.IsKindMuted(SOUND_KIND_ID_CGVOICE));
}

TEST_F(SoundControlTest, PlayStopAndVolumeByNumber) {
    CModalAnswer answer(IDOK);
    // Refusals: play or volume of number 0, an unknown operation.
    EXPECT_EQ(BgmControl(SOUND_OP_PLAY, 0, true, 0, 256), E_INVALIDARG);
    EXPECT_EQ(BgmControl(SOUND_OP_VOLUME, 0, true, 0, 256), E_INVALIDARG);
    EXPECT_EQ(BgmControl(3, 1, true, 0, 256), E_INVALIDARG);
    EXPECT_EQ(g_SndManager.GetObjectCount(), 0u);
    // Volume of a sound that does not play: 1, and nothing is created.
    EXPECT_EQ(SeControl(SOUND_OP_VOLUME, 2, false, 0, 100), S_FALSE);
    EXPECT_EQ(g_SndManager.GetObjectCount(), 0u);
    ASSERT_EQ(SeControl(SOUND_OP_PLAY, 2, false, 0, 256), S_OK);
    EXPECT_TRUE(IsSeNumberPlaying(2));
    EXPECT_FALSE(IsSeNumberFading(2));
    ASSERT_EQ(SeControl(SOUND_OP_STOP, 2, false, 100, 0), S_FALSE);
    EXPECT_TRUE(IsSeNumberFading(2));
    ASSERT_TRUE(RunUntil([] { return g_SndManager.GetObjectCount() == 0; }));

    // A negative volume plays at full volume.
    ASSERT_EQ(BgmControl(SOUND_OP_PLAY, 1, true, 0, -5), S_OK);
    ASSERT_EQ(BgmControl(SOUND_OP_PLAY, 2, true, 0, 256), S_OK);
    ASSERT_EQ(BgmControl(SOUND_OP_PLAY, 3, true, 0, 256), S_OK);
    EXPECT_EQ(Object(SOUND_KIND_ID_BGM, 1)->GetVolume(), 256);
    EXPECT_TRUE(IsBgmNumberPlaying(1));
    EXPECT_TRUE(IsBgmNumberPlaying(0));
    EXPECT_FALSE(IsBgmNumberPlaying(4));
    EXPECT_EQ(GetSoundState(4, SOUND_KIND_ID_BGM, true), 0u);
    EXPECT_EQ(GetSoundState(-1, SOUND_KIND_ID_BGM, true), 0u);

    // Volume at once, or by a fade.
    ASSERT_EQ(BgmControl(SOUND_OP_VOLUME, 2, true, 0, 100), S_OK);
    EXPECT_EQ(Object(SOUND_KIND_ID_BGM, 2)->GetVolume(), 100);
    ASSERT_EQ(BgmControl(SOUND_OP_VOLUME, 2, true, 200, 200), S_OK);
    EXPECT_TRUE(IsBgmNumberFading(2));
    EXPECT_EQ(GetSoundState(2, SOUND_KIND_ID_BGM, false), 2u) << "a fade that does not stop counts as playing";
    ASSERT_TRUE(RunUntil([] { return !IsBgmNumberFading(2); }));
    EXPECT_EQ(Object(SOUND_KIND_ID_BGM, 2)->GetVolume(), 200);

    // Playing the same BGM again with the same loop flag does not restart it.
    CSndObject* second = Object(SOUND_KIND_ID_BGM, 2);
    ASSERT_TRUE(RunUntil([&] {
        uint32_t ms = 0;
        return SUCCEEDED(second->Player().GetPositionMs(&ms)) && ms >= 500;
    }));
    ASSERT_EQ(BgmControl(SOUND_OP_PLAY, 2, true, 0, 50), S_OK);
    EXPECT_EQ(Object(SOUND_KIND_ID_BGM, 2), second);
    uint32_t position = 0;
    ASSERT_EQ(second->Player().GetPositionMs(&position), S_OK);
    EXPECT_GE(position, 500u);
    EXPECT_EQ(second->GetVolume(), 50);

    // A fade to a stop: stopped without fades counted, fading with them; then it ends.
    ASSERT_EQ(BgmControl(SOUND_OP_STOP, 3, true, 300, 0), S_FALSE);
    EXPECT_EQ(GetSoundState(3, SOUND_KIND_ID_BGM, false), 1u);
    EXPECT_EQ(GetSoundState(3, SOUND_KIND_ID_BGM, true), 3u);
    EXPECT_FALSE(IsBgmNumberPlaying(3) && !IsBgmNumberFading(3));

    // All but BGM 2; BGM 17 is beyond what StopBgmExcept touches.
    ASSERT_EQ(BgmControl(SOUND_OP_PLAY, 17, true, 0, 256), S_OK);
    EXPECT_TRUE(StopBgmExcept(2, 0));
    EXPECT_FALSE(Object(SOUND_KIND_ID_BGM, 1)->IsPlayRequested());
    EXPECT_TRUE(IsBgmNumberPlaying(2));
    EXPECT_TRUE(IsBgmNumberPlaying(17));

    // The whole kind.
    ASSERT_EQ(BgmControl(SOUND_OP_STOP, 0, false, 0, 0), S_OK);
    EXPECT_FALSE(IsBgmNumberPlaying(0));
    ASSERT_TRUE(RunUntil([] { return g_SndManager.GetObjectCount() == 0; }));
    EXPECT_TRUE(CModalAnswer::Asked().empty());
}

// A looping effect kept in a saved state and brought back as a load does it (the live sounds
// go, the state is restored and started) is the same sound to the controls: a stop by its
// number, or of every effect, ends it at once or by its fade, and its task lets go of it.
TEST_F(SoundControlTest, ARestoredLoopStopsByNumberOrWithItsKind) {
    struct SCase {
        const char* What;
        int32_t Number;
        uint32_t FadeMs;
    } const cases[] = {{"by its number", 2, 0}, {"every effect", 0, 0}, {"by its number with a fade", 2, 200}};
    for (const SCase& c : cases) {
        CReportRecorder reports;
        ASSERT_EQ(SeControl(SOUND_OP_PLAY, 2, true, 0, 256), S_OK) << c.What;
        AdvSound::CSndManager saved;
        ASSERT_EQ(saved.Init(nullptr, false), S_OK);
        ASSERT_EQ(saved.AssignFrom(&g_SndManager, nullptr, 0), S_OK) << c.What;
        g_SndManager.ReleaseObjects();
        ASSERT_EQ(g_SndManager.AssignFrom(&saved, nullptr, 0), S_OK) << c.What;
        ASSERT_EQ(g_SndManager.StartObjects(), S_OK) << c.What;
        CSndObject* restored = Object(SOUND_KIND_ID_SE, 2);
        ASSERT_NE(restored, nullptr) << c.What;
        ASSERT_TRUE(RunUntil([&] { return restored->IsPlaying(); })) << c.What;
        EXPECT_TRUE(IsSeNumberPlaying(2)) << c.What;

        ASSERT_EQ(SeControl(SOUND_OP_STOP, c.Number, false, c.FadeMs, 0), c.Number ? S_FALSE : S_OK) << c.What;
        if (c.FadeMs == 0) {
            EXPECT_FALSE(restored->IsPlaying()) << c.What;
        }
        ASSERT_TRUE(RunUntil([] { return g_SndManager.GetObjectCount() == 0; })) << c.What;
        SndTesting::RunFrame(16);
        EXPECT_FALSE(IsSeNumberPlaying(0)) << c.What;
        EXPECT_EQ(reports.Count(L"タスクワークが開放されていないようです。"), 0u) << c.What;
    }
}

TEST_F(SoundControlTest, VoicesPlayAtTheirCharactersVolumeAndStopTogether) {
    g_systemInf.SetVolume(2, 255);
    ASSERT_TRUE(g_systemInf.SetCharacterVoiceVolume(2, 128));
    ASSERT_EQ(VoiceControl(SOUND_OP_PLAY, 1001, 2, false, 0), S_OK);
    ASSERT_EQ(VoiceControl(SOUND_OP_PLAY, 1, 1, true, 0), S_OK);
    ASSERT_EQ(VoiceControl(SOUND_OP_PLAY, 2, 1, true, 0), S_OK);
    CSndObject* voice = Object(SOUND_KIND_ID_VOICE, 1001);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->GetVolume(), 256);
    EXPECT_EQ(voice->GetParameter(), 2);
    EXPECT_TRUE(IsVoiceNumberPlaying(1001, false));
    // Louder for a character at full voice volume.
    EXPECT_LT(voice->GetOutputVolume(), Object(SOUND_KIND_ID_VOICE, 1)->GetOutputVolume());

    EXPECT_TRUE(StopVoicesExcept(1, 400));
    EXPECT_FALSE(IsVoiceNumberFading(1));
    EXPECT_TRUE(IsVoiceNumberFading(2));
    EXPECT_FALSE(IsVoiceNumberPlaying(2, false));
    EXPECT_TRUE(IsVoiceNumberPlaying(2, true));
    EXPECT_TRUE(StopVoicesExcept(0, 0));
    EXPECT_FALSE(IsVoiceNumberPlaying(0, true));
    ASSERT_TRUE(RunUntil([] { return g_SndManager.GetObjectCount() == 0; }));
}

TEST_F(SoundControlTest, AFileThatCannotBeOpenedIsAnnouncedAsSuchAndMutesItsKind) {
    ASSERT_TRUE(DeleteFileW(m_folder.File(L"bgm0000.bin").c_str()));
    CModalAnswer answer(IDOK);
    CModalAnswer::Asked().clear();
    BgmControl(SOUND_OP_PLAY, 1, true, 0, 256);
    EXPECT_FALSE(g_systemInf.IsBgmEnabled());
    ASSERT_FALSE(CModalAnswer::Asked().empty());
    EXPECT_NE(CModalAnswer::Asked()[0].Text.find(L"を開けませんでした"), std::wstring::npos)
        << CModalAnswer::Asked()[0].Text;
    g_systemInf.SetBgmEnabled(true);
}
