// The game's constant tables and the system-voice player.
#include <gtest/gtest.h>

#include <string>

#include "Common/GameRes/GameRes.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/TextControl/TextServices.h"
#include "Common/main.h"
#include "common/DuvikAudioWriter.h"
#include "common/TestSupport.h"

TEST(GameRes, KeyGuideActionsAndSpeakers) {
    EXPECT_STREQ(GetKeyGuideActionName(0), L"なし");
    EXPECT_STREQ(GetKeyGuideActionName(0x8000), L"バックログ");
    EXPECT_STREQ(GetKeyGuideActionHelp(0x400), L"スクロール↑/前のページに切り替え。");
    EXPECT_STREQ(GetKeyGuideActionHelp(0x1), L"");
    EXPECT_STREQ(GetKeyGuideActionName(0x200), L"unknown");
    EXPECT_STREQ(GetKeyGuideActionName(0x8 | 0x10), L"unknown");
    EXPECT_STREQ(GetKeyGuideActionHelp(0x20000000), L"unknown");

    EXPECT_STREQ(GetSpeakerName(0), L"その他女性");
    EXPECT_EQ(GetSpeakerName(5), nullptr);
    EXPECT_STREQ(GetSpeakerName(6), L"unknown");
    EXPECT_EQ(GetSpeakerNameColor(3), 0xABCCFAu);
    EXPECT_EQ(GetSpeakerNameColor(6), 0xFFFFFFu);
    EXPECT_TRUE(IsSpeakerInCharacterSettings(2));
    EXPECT_FALSE(IsSpeakerInCharacterSettings(0));
    EXPECT_FALSE(IsSpeakerInCharacterSettings(9));
    EXPECT_TRUE(IsGenericSpeaker(1));
    EXPECT_FALSE(IsGenericSpeaker(4));
    EXPECT_TRUE(HasSpeakerVoice(4));
    EXPECT_FALSE(HasSpeakerVoice(5));
    EXPECT_FALSE(HasSpeakerVoice(6));
    ASSERT_NE(GetSpeakerRecord(4), nullptr);
    EXPECT_EQ(GetSpeakerRecord(4)->NameColor, 0xFEDDE0u);
    EXPECT_EQ(GetSpeakerRecord(6), nullptr);

    EXPECT_EQ(FindSpeakerIndex(L"その他"), 2);
    EXPECT_EQ(FindSpeakerIndex(GetSpeakerName(4)), 4);
    EXPECT_EQ(FindSpeakerIndex(L"誰か"), -1);
    EXPECT_EQ(FindSpeakerIndex(nullptr), -1);
    const wchar_t* const aliases[] = {L"a", L"b", nullptr};
    EXPECT_TRUE(IsNameInList(L"b", aliases));
    EXPECT_FALSE(IsNameInList(L"B", aliases));
}

TEST(GameRes, DifficultyAndBustupPrefixes) {
    EXPECT_STREQ(GetDifficultyName(2), L"SuperHard");
    EXPECT_STREQ(GetDifficultyName(4), L"Unknown");
    EXPECT_STREQ(GetDifficultyShortName(3), L"Sp");
    EXPECT_STREQ(GetDifficultyShortName(4), L"Un");
    EXPECT_EQ(GetBustupPrefixValue(L"BU003_smile_a"), 5);
    EXPECT_EQ(GetBustupPrefixValue(L"bu013"), 15);
    EXPECT_EQ(GetBustupPrefixValue(L"bu0"), 6);
    EXPECT_EQ(GetBustupPrefixValue(L"xx001"), 6);
    EXPECT_EQ(GetBustupPrefixValue(nullptr), 6);
}

TEST(GameRes, SystemVoicesLoadAnEntryOnlyWhenSoundRuns) {
    CTempFolder data;
    CreateDirectoryW(data.File(L"gd").c_str(), nullptr);
    // A pack of ten voices, as the save voice has. They last five seconds, so that one is still
    // playing when the test looks right after starting it, however long a busy machine keeps
    // the test from running in between.
    std::vector<uint8_t> ogg;
    ASSERT_TRUE(EncodeOggVorbis(MakeTone(22050, 1, 5.0, 440, 8000), ogg));
    std::vector<std::vector<uint8_t>> voices(10, BuildDuvikAudioFile(ogg, 5 * 22050, 0, 0));
    voices[3] = BuildDuvikAudioFile(ogg, 2205, 0, 0);
    std::vector<uint8_t> pack;
    ASSERT_TRUE(BuildDuvikPack(voices, pack));
    ASSERT_TRUE(WriteWholeFile(data.File(L"gd\\SaveVoice.bin"), pack));
    const std::wstring folder = data.Path() + L"\\";
    SetDataFolder(folder.c_str());

    CSystemVoice voice;
    // Without sound output nothing is prepared or started.
    ShutdownSound();
    voice.Prepare(0);
    voice.Start();
    EXPECT_FALSE(voice.GetPlayer().IsOpen());
    EXPECT_FALSE(voice.IsPlaying());
    voice.Prepare(7);  // out of range: reported, nothing else

    // With sound output: voice 2 has no entries and is never loaded; others load and play
    // at twice the system volume, capped.
    ASSERT_TRUE(InitSound(GetDesktopWindow()));
    ASSERT_TRUE(IsSoundOutputRunning());
    EXPECT_EQ(voice.LoadEntry(L"gd.arc", L"SaveVoice.bin", 3), S_OK);
    EXPECT_TRUE(voice.GetPlayer().IsOpen());
    EXPECT_EQ(voice.GetPlayer().GetHeader().Length, 2205u);
    EXPECT_TRUE(FAILED(voice.LoadEntry(L"gd.arc", L"Missing.bin", 0)));
    EXPECT_TRUE(voice.GetPlayer().IsOpen());  // a failed load leaves the player as it was
    EXPECT_EQ(voice.LoadEntry(nullptr, L"SaveVoice.bin", 0), E_INVALIDARG);
    {
        CSystemVoice fresh;
        fresh.Prepare(2);
        EXPECT_FALSE(fresh.GetPlayer().IsOpen());
        fresh.Prepare(0);
        EXPECT_TRUE(fresh.GetPlayer().IsOpen());
        g_systemInf.SetVolume(VOLUME_SYSTEM_SOUND, 200);
        fresh.Start();
        EXPECT_TRUE(fresh.IsPlaying());
        EXPECT_EQ(fresh.GetPlayer().GetVolume(), 0);  // min(400, 255) is full volume
        fresh.Stop();
        EXPECT_FALSE(fresh.IsPlaying());
        g_systemInf.SetSystemSoundEnabled(false);
        CSystemVoice silent;
        silent.Prepare(1);
        EXPECT_FALSE(silent.GetPlayer().IsOpen());
        g_systemInf.SetSystemSoundEnabled(true);
    }
    // Shutdown closes the system voice's buffer before the device goes.
    ASSERT_EQ(g_SystemVoice.LoadEntry(L"gd.arc", L"SaveVoice.bin", 0), S_OK);
    ReleaseSystemVoices();
    EXPECT_FALSE(g_SystemVoice.GetPlayer().IsOpen());
    voice.Release();
    ShutdownSound();
    SetDataFolder(L"");
}
