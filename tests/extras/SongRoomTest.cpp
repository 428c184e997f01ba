// The music room, driven directly under a stand-in extras task: every song available whatever
// the global save's song flags, the credit of the focused song, playing a song through the sound manager
// (no sound device: the manager's objects are silent but keep their state), the two pages
// and leaving.
#include <gtest/gtest.h>

#include <vector>

#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "Game/AppendixPart/Song/AppendixSong.h"
#include "Lib/app/InputPlus.h"
#include "common/DeviceFixture.h"
#include "common/DuvikAudioWriter.h"
#include "common/TestSupport.h"
#include "common/WagWriter.h"
#include "extras/RoomFixture.h"

namespace {

constexpr uint32_t kRoomBackground = 0x203050;
constexpr uint32_t kPlateNormal = 0x404080;
constexpr uint32_t kPlateFocused = 0x4080C0;
constexpr uint32_t kPlatePlaying = 0x806020;
constexpr uint32_t kCreditFrame = 0x303030;
// Title picture n is (200, 10 n, 40), credit picture n (40, 10 n, 200).
uint32_t TitleColour(uint32_t n) { return 0xC80028 | (n * 10) << 8; }
uint32_t CreditColour(uint32_t n) { return 0x2800C8 | (n * 10) << 8; }

std::vector<uint8_t> SongPictures() {
    SWagRgbaPicture picture = RoomTestPicture(1024, 1024, 0);
    FillRoomTestPicture(picture, {1, 1, 801, 601}, kRoomBackground);
    FillRoomTestPicture(picture, {1, 602, 298, 644}, kPlateNormal);
    FillRoomTestPicture(picture, {1, 645, 298, 687}, kPlateFocused);
    FillRoomTestPicture(picture, {1, 688, 298, 730}, kPlatePlaying);
    FillRoomTestPicture(picture, {1, 899, 471, 973}, kCreditFrame);
    // clear highlights, so that the plates under them read back as they are
    FillRoomTestPicture(picture, {319, 602, 653, 719}, 0, 0);
    return WagOfPicture(picture);
}

std::vector<uint8_t> PictureSet(uint32_t width, uint32_t height, uint32_t (*colour)(uint32_t)) {
    CWagWriter writer;
    for (uint32_t n = 0; n < 19; ++n) {
        SWagSourceContent content;
        content.Image = RoomTestPicture(width, height, colour(n));
        writer.Add(content);
    }
    std::vector<uint8_t> bytes;
    writer.Build(bytes, nullptr);
    return bytes;
}

// BGM 1 to 3: two seconds of a tone each.
std::vector<uint8_t> MusicPack() {
    std::vector<uint8_t> ogg;
    const SPcmSound tone = MakeTone(22050, 1, 2.0, 440, 4000);
    EXPECT_TRUE(EncodeOggVorbis(tone, ogg));
    const std::vector<uint8_t> file = BuildDuvikAudioFile(ogg, tone.Frames(), 0, 0);
    std::vector<uint8_t> pack;
    EXPECT_TRUE(BuildDuvikPack({file, file, file}, pack));
    return pack;
}

class SongRoomTest : public RoomFixture {
protected:
    void SetUp() override {
        RoomFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(PutDataFile(m_data, L"gd\\ApxSong.wag", SongPictures()));
        ASSERT_TRUE(PutDataFile(m_data, L"gd\\ApxSongTitle.wag", PictureSet(295, 40, TitleColour)));
        ASSERT_TRUE(PutDataFile(m_data, L"gd\\ApxSongCredit.wag", PictureSet(470, 74, CreditColour)));
        ASSERT_TRUE(PutDataFile(m_data, L"bgm0000.bin", MusicPack()));
        ClearSongFlags();
    }
    void TearDown() override {
        ClearSongFlags();
        RoomFixture::TearDown();
    }
    // Opens the room and runs it until it takes input.
    void Open() {
        ASSERT_EQ(CreateAppendixSongTask(&m_room, m_parent, m_resources.get()), S_OK);
        ASSERT_TRUE(RunUntil([&] { return Room() && Room()->GetState() == 5; }));
    }
    CTWork_AppendixSong* Room() {
        CTWork_AppendixSong* work = nullptr;
        return m_room && SUCCEEDED(GetTaskWorkAs(m_room, &work)) ? work : nullptr;
    }
    // Gives the focus to a song by key, as the room's own focus does.
    void Focus(uint32_t index) { ASSERT_TRUE(Room()->GetCell(index).Button->SetFocus(false)); }
};

}  // namespace

// No song flag is set: every song still shows its title, and the focused song its credit.
TEST_F(SongRoomTest, EverySongShowsItsTitleAndTheFocusedSongItsCredit) {
    Open();
    CTWork_AppendixSong* room = Room();
    ASSERT_EQ(room->GetCellCount(), 10u);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(room->GetCell(i).Available, 1) << i;
    // The first song has the focus: its credit shows.
    EXPECT_EQ(room->GetCreditShown(), 9);
    Frame();
    CScreenPixels shot = Shot();
    EXPECT_TRUE(NearRgb(shot.Rgb(83, 87), TitleColour(0))) << std::hex << shot.Rgb(83, 87);
    EXPECT_TRUE(NearRgb(shot.Rgb(443, 87), TitleColour(1))) << std::hex << shot.Rgb(443, 87);
    EXPECT_TRUE(NearRgb(shot.Rgb(83, 157), TitleColour(2)));  // song 2: picture 2, second row
    EXPECT_TRUE(NearRgb(shot.Rgb(72, 76), kPlateFocused));
    EXPECT_TRUE(NearRgb(shot.Rgb(260, 421), CreditColour(0))) << std::hex << shot.Rgb(260, 421);
    EXPECT_TRUE(NearRgb(shot.Rgb(700, 580), kRoomBackground));

    // The focus moves the credit; focus away from the songs clears it.
    Focus(1);
    EXPECT_EQ(room->GetCreditShown(), 10);
    Frame();
    EXPECT_TRUE(NearRgb(Shot().Rgb(260, 421), CreditColour(1))) << std::hex << Shot().Rgb(260, 421);
    ASSERT_TRUE(room->CommonItems().Back().Item->SetFocus(false));
    EXPECT_EQ(room->GetCreditShown(), -1);
    Frame();
    shot = Shot();
    EXPECT_TRUE(NearRgb(shot.Rgb(260, 421), kCreditFrame)) << std::hex << shot.Rgb(260, 421);
}

TEST_F(SongRoomTest, DecidingASongStopsTheOtherMusicThenPlaysItsOwnLooping) {
    ASSERT_EQ(BgmControl(SOUND_OP_PLAY, 2, true, 0, 256), S_OK);
    Open();
    TakeRequestedSystemSound();
    Decide();
    EXPECT_EQ(TakeRequestedSystemSound(), 1);
    EXPECT_EQ(Room()->GetState(), 6);
    EXPECT_TRUE(IsBgmNumberFading(2));
    EXPECT_FALSE(IsBgmNumberPlaying(1)) << "BGM 1 waits until the other music has gone";
    ASSERT_TRUE(RunUntil([&] { return Room()->GetState() == 5; }));
    EXPECT_FALSE(IsBgmNumberPlaying(2));
    ASSERT_TRUE(IsBgmNumberPlaying(1));
    const AdvSound::CSndObject* music = AdvSound::g_SndManager.FindObject(MakeSoundObjectId(1, SOUND_KIND_ID_BGM));
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->GetVolume(), 256);
    Frame();
    EXPECT_TRUE(NearRgb(Shot().Rgb(72, 76), kPlatePlaying));

    // Every song is BGM 1: deciding another while it plays only sounds.
    Focus(1);
    Frame();
    TakeRequestedSystemSound();
    Decide();
    EXPECT_EQ(TakeRequestedSystemSound(), 0);
    EXPECT_EQ(Room()->GetState(), 5);
    EXPECT_TRUE(IsBgmNumberPlaying(1));
    // With the music stopped, any song (no flag set for song 2) plays it again.
    ASSERT_TRUE(SUCCEEDED(BgmControl(SOUND_OP_STOP, 1, false, 0, 0)));
    ASSERT_TRUE(RunUntil([] { return !IsBgmNumberPlaying(1); }));
    Focus(1);
    Frame();
    TakeRequestedSystemSound();
    Decide();
    EXPECT_EQ(TakeRequestedSystemSound(), 1);
    ASSERT_TRUE(RunUntil([&] { return Room()->GetState() == 5; }));
    EXPECT_TRUE(IsBgmNumberPlaying(1));
}

TEST_F(SongRoomTest, PageKeysTurnToTheOtherPageOnly) {
    Open();
    struct SStep {
        GameKeyMask Key;
        int32_t Page;
        uint32_t Songs;
    } steps[] = {{GAMEKEY_PREVIOUS, 0, 10}, {GAMEKEY_NEXT, 1, 5}, {GAMEKEY_NEXT, 1, 5}, {GAMEKEY_PREVIOUS, 0, 10}};
    for (const SStep& step : steps) {
        Press(step.Key);
        ASSERT_TRUE(RunUntil([&] { return Room()->GetState() == 5; }));
        EXPECT_EQ(Room()->GetPage(), step.Page);
        EXPECT_EQ(Room()->GetCellCount(), step.Songs);
        EXPECT_EQ(Room()->CommonItems().GetCurrentPage(), step.Page);
    }
    // Page 1's songs: titles 11, 13, 14, 17 and 18, the first focused with its credit.
    Press(GAMEKEY_NEXT);
    ASSERT_TRUE(RunUntil([&] { return Room()->GetState() == 5; }));
    EXPECT_EQ(Room()->GetCreditShown(), 9);
    Frame();
    CScreenPixels shot = Shot();
    EXPECT_TRUE(NearRgb(shot.Rgb(83, 87), TitleColour(11))) << std::hex << shot.Rgb(83, 87);
    EXPECT_TRUE(NearRgb(shot.Rgb(443, 157), TitleColour(17))) << std::hex << shot.Rgb(443, 157);
    EXPECT_TRUE(NearRgb(shot.Rgb(260, 421), CreditColour(11)));
    EXPECT_TRUE(NearRgb(shot.Rgb(443, 227), kRoomBackground)) << "no sixth song";
}

// The music room is neither of the two rooms the room button switches between: it leads to
// the gallery.
TEST_F(SongRoomTest, TheRoomButtonLeadsToTheGallery) {
    Open();
    CAppendixCommonItems& common = Room()->CommonItems();
    EXPECT_EQ(common.GetShownRoom(), 0);
    Requests().clear();
    ASSERT_TRUE(common.Room().Item->SetFocus(false));
    Decide();
    ASSERT_TRUE(RunUntil([&] { return Room()->GetState() == 0; }));
    EXPECT_EQ(Room()->GetResultKind(), APX_ROOM_GALLERY);
    const std::vector<SRoomRequest> expected = {{APX_REQUEST_CROSS_FADE, 0}, {APX_REQUEST_SWITCH, APX_ROOM_GALLERY}};
    EXPECT_EQ(Requests(), expected);
}

// What nothing calls: the state setter keeps to the room's ten states; the stub answers true.
TEST_F(SongRoomTest, TheStateSetterAndTheStub) {
    Open();
    EXPECT_TRUE(Room()->IsReady());
    EXPECT_EQ(Room()->SetState(9), S_OK);
    EXPECT_EQ(Room()->GetState(), 9);
    CReportRecorder reports;
    EXPECT_EQ(Room()->SetState(10), E_INVALIDARG);
    EXPECT_TRUE(reports.Contains(L"error"));
    EXPECT_EQ(Room()->GetState(), 9);
}

TEST_F(SongRoomTest, CancelLeavesWithTheCrossFadeUnlessFastForwardIsHeld) {
    struct SCase {
        GameKeyMask Held;
        std::vector<SRoomRequest> Expected;
    } cases[] = {
        {0, {{APX_REQUEST_CROSS_FADE, 0}, {APX_REQUEST_SWITCH, APX_ROOM_LEAVE}}},
        {GAMEKEY_FAST_FORWARD, {{APX_REQUEST_SWITCH, APX_ROOM_LEAVE}}},
    };
    for (const SCase& c : cases) {
        Open();
        TakeRequestedSystemSound();
        Requests().clear();
        g_InputPlus.KeysHeld = c.Held;
        Press(GAMEKEY_CANCEL);
        EXPECT_EQ(TakeRequestedSystemSound(), 2);
        ASSERT_TRUE(RunUntil([&] { return Room()->GetState() == 0; }));
        g_InputPlus.KeysHeld = 0;
        EXPECT_EQ(Room()->GetResultKind(), APX_ROOM_LEAVE);
        EXPECT_EQ(Requests(), c.Expected);
        TerminateTask(m_room);
        Frame();
    }
}
