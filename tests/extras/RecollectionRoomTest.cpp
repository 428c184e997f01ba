// The recollection room, driven directly under a stand-in extras task: cells unlocked and new
// by the global save's recollection words, their links, and replays that run the real
// adventure task as the room's child on the scene's file and label: a scene of the grid, which
// returns to the room with its music, and the narration, which leaves. (The play screen itself
// is not built here; the end-to-end run plays a scene through.)
#include <gtest/gtest.h>

#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "Game/AdvPart/AdvPart.h"
#include "Game/AdvPart/AdvPartWork.h"
#include "Game/AppendixPart/AppendixPart.h"
#include "Game/AppendixPart/Rm/AppendixRm.h"
#include "Game/GameMain.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "common/ScenarioAssembler.h"
#include "extras/RoomFixture.h"

namespace {

constexpr uint32_t kFrameColour = 0xC0B090;
uint32_t ThumbColour(uint32_t i) { return 0x200040 | (i * 16) << 8; }

std::vector<uint8_t> RoomPicture() {
    SWagRgbaPicture picture = RoomTestPicture(1024, 1024, 0);
    FillRoomTestPicture(picture, {304, 80, 525, 209}, kFrameColour);
    for (LONG i = 0; i < 13; ++i) {
        const LONG x = (i % 5) * 200, y = (i / 5) * 113 + 616;
        FillRoomTestPicture(picture, {x, y, x + 200, y + 113}, ThumbColour(static_cast<uint32_t>(i)));
    }
    return WagOfPicture(picture);
}

CThisGame g_game;

// The scenes wait a frame at a time; a label before scene 0's stands for a start at the
// wrong place.
constexpr char kScenes[] = R"(
label rm_other
105
14 "rm_other"
label rm_scene11
105
14 "rm_scene11"
label rm_narration_tsumugi
105
14 "rm_narration_tsumugi"
)";

class RecollectionRoomTest : public RoomFixture {
protected:
    void SetUp() override {
        RoomFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(PutDataFile(m_data, L"gd\\ApxRm.wag", RoomPicture()));
        CScenarioAssembler assembler;
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(assembler.AssembleFile(kScenes, bytes, &error)) << error;
        ASSERT_TRUE(PutDataFile(m_data, L"vek\\rm.bin", bytes));
        SetDataSourceModeForTest(2);
        g_pGame = &g_game;
        ASSERT_EQ(g_LocalSaveData.InitializeDataSet(), S_OK);
        ASSERT_EQ(AttachLocalSaveData(&g_LocalSaveData), S_OK);
        ClearSceneFlags();
    }
    void TearDown() override {
        ClearSceneFlags();
        ReleaseRoom();
        DetachLocalSaveData();
        g_LocalSaveData.ReleaseDataSet();  // its thumbnail is on the device
        SetDataSourceModeForTest(kDataSourceMode);
        RoomFixture::TearDown();
    }
    // The adventure's scenario stands at the label of "rm", and its scene record with it.
    static void ExpectAtLabel(AdvPart::CTWork_Adventure* work, const wchar_t* label) {
        CScenarioThread* root = GetScenarioRootThread(work->ScenarioTask);
        ASSERT_NE(root, nullptr);
        const int32_t at = static_cast<int32_t>(root->Access.Reader().GetOffset());
        EXPECT_EQ(work->SceneParams->GetCommandOffset(), at);
        ASSERT_TRUE(root->Access.Reader().SeekLabel(label));
        EXPECT_EQ(static_cast<int32_t>(root->Access.Reader().GetOffset()), at) << "not at " << testing::PrintToString(std::wstring(label));
    }
    void Open() {
        ASSERT_EQ(CreateAppendixRmTask(&m_room, m_parent, m_resources.get(), nullptr), S_OK);
        ASSERT_TRUE(RunUntil([&] { return Room() && Room()->GetState() == 6; }));
        Frame();
    }
    CTWork_AppendixRm* Room() {
        CTWork_AppendixRm* work = nullptr;
        return m_room && SUCCEEDED(GetTaskWorkAs(m_room, &work)) ? work : nullptr;
    }
};

}  // namespace

TEST_F(RecollectionRoomTest, UnlockedScenesShowTheirThumbnailsAndTheGridLinksWrapInItsRows) {
    SetSceneUnlocked(0);
    SetSceneUnlocked(3);
    SetSceneViewed(3);
    Open();
    CTWork_AppendixRm* room = Room();
    ASSERT_EQ(room->GetCellCount(), 13u);
    for (uint32_t i = 0; i < 13; ++i) {
        EXPECT_EQ(room->GetCell(i).Available, i == 0 || i == 3 ? 1 : 0) << i;
        EXPECT_EQ(room->GetCell(i).New, i == 0 ? 1 : 0) << i;
    }
    CScreenPixels shot = Shot();
    // Cell i at ((i mod 5) 231 + 85, (i div 5) 149 + 102); a locked cell shows its empty frame.
    EXPECT_TRUE(NearRgb(shot.Rgb(85 + 3 * 231 + 100, 102 + 56), ThumbColour(3))) << std::hex << shot.Rgb(778, 158);
    EXPECT_TRUE(NearRgb(shot.Rgb(85 + 231 + 100, 102 + 56), kFrameColour)) << std::hex << shot.Rgb(416, 158);
    EXPECT_TRUE(NearRgb(shot.Rgb(85 - 5, 102 + 56), kFrameColour));  // the frame's edge left of cell 0

    struct SLink {
        uint32_t Cell;
        uint32_t Up, Down, Left, Right;
    } links[] = {
        {0, APX_ITEM_ROOM, 14, 13, 10},  // top row: up to the room button; left wraps in the row
        {4, APX_ITEM_ROOM, 18, 12, 9},
        {7, 11, 21, 15, 17},
        {10, 14, APX_ITEM_ROOM, 21, 20},  // the short last row (3 scenes) wraps at its own length
        {12, 16, APX_ITEM_ROOM, 20, 19},  // down from the bottom row: the room button
    };
    for (const SLink& l : links) {
        const GsUIF::SItemParam& param = room->GetCell(l.Cell).Button->GetParam();
        EXPECT_EQ(param.NavUp, l.Up) << l.Cell;
        EXPECT_EQ(param.NavLeft, l.Left) << l.Cell;
        EXPECT_EQ(param.NavRight, l.Right) << l.Cell;
        EXPECT_EQ(param.NavDown, l.Down) << l.Cell;
    }

    // A locked scene only sounds.
    ASSERT_TRUE(room->GetCell(1).Button->SetFocus(false));
    TakeRequestedSystemSound();
    Decide();
    EXPECT_EQ(TakeRequestedSystemSound(), 1);
    EXPECT_EQ(room->GetState(), 6);
    EXPECT_EQ(room->GetChosenScene(), nullptr);
}

// Scene 0 replayed: the adventure runs as the room's child with its root thread at the
// scene's own label of "rm" (not at the label before it); the end that the adventure reports
// when its scenario asks for it (as command 197 does) brings the room back with BGM 1.
TEST_F(RecollectionRoomTest, AReplayPlaysTheScenesOwnLabelAndReturnsWithTheRoomMusic) {
    g_systemInf.SetInterfaceAnimationEnabled(false);
    SetSceneUnlocked(0);
    Open();
    ASSERT_TRUE(Room()->GetCell(0).Button->SetFocus(false));
    Decide();
    ASSERT_TRUE(RunUntil([&] { return Room()->GetState() == 9; }));
    EXPECT_TRUE(IsSceneViewed(0));
    CTaskInfo* adventure = Room()->GetAdventureTask();
    ASSERT_NE(adventure, nullptr);
    EXPECT_EQ(adventure->Parent, m_room);
    AdvPart::CTWork_Adventure* work = nullptr;
    ASSERT_EQ(GetAdventureWorkOfTask(adventure, &work), S_OK);
    EXPECT_EQ(work->Mode, AdvPart::ADV_MODE_RECOLLECT);
    EXPECT_EQ(work->SceneParams, &Room()->SceneParams());
    EXPECT_STREQ(Room()->SceneParams().GetScenarioFile(), L"rm");
    ExpectAtLabel(work, L"rm_scene11");
    EXPECT_FALSE(m_room->Flags & TASK_VISIBLE);  // the room hides while the scene plays

    work->RequestEndFromScript();
    ASSERT_TRUE(RunUntil([&] { return Room()->GetState() == 6; })) << "the scene's end did not reach the room";
    EXPECT_EQ(Room()->GetAdventureTask(), nullptr);
    EXPECT_TRUE(m_room->Flags & TASK_VISIBLE);
    EXPECT_TRUE(IsBgmNumberPlaying(1));
    EXPECT_FALSE(Room()->GetCell(0).New);
    EXPECT_TRUE(Requests().empty()) << "the room stays in the extras";
}

// Room kind 4: given the narration label, the room never shows its grid, plays that label of
// "rm" at once and asks to leave the extras as soon as it ends.
TEST_F(RecollectionRoomTest, TheNarrationPlaysItsLabelAtOnceAndLeavesWhenItEnds) {
    g_systemInf.SetInterfaceAnimationEnabled(false);
    ASSERT_EQ(CreateAppendixRmTask(&m_room, m_parent, m_resources.get(), kAppendixNarrationLabel), S_OK);
    EXPECT_EQ(Room()->GetState(), 7);
    ASSERT_TRUE(RunUntil([&] { return Room()->GetState() == 9; }));
    EXPECT_EQ(Room()->GetChosenScene(), nullptr);
    AdvPart::CTWork_Adventure* work = nullptr;
    ASSERT_EQ(GetAdventureWorkOfTask(Room()->GetAdventureTask(), &work), S_OK);
    ExpectAtLabel(work, L"rm_narration_tsumugi");

    work->RequestEndFromScript();
    ASSERT_TRUE(RunUntil([&] { return !Requests().empty(); })) << "the narration's end did not reach the room";
    EXPECT_EQ(Requests(), (std::vector<SRoomRequest>{{APX_REQUEST_SWITCH, APX_ROOM_LEAVE}}));
    EXPECT_FALSE(m_room->Flags & TASK_VISIBLE) << "the room showed itself";
}
