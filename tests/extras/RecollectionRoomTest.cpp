// The recollection room, driven directly under a stand-in extras task: cells unlocked and new
// by the global save's recollection words, their links, and a replay that runs the real
// adventure task as the room's child on the scene's file and label and returns to the room
// with its music.
#include <gtest/gtest.h>

#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "Game/AdvPart/AdvPart.h"
#include "Game/AdvPart/AdvPartWork.h"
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

class RecollectionRoomTest : public RoomFixture {
protected:
    void SetUp() override {
        RoomFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(PutDataFile(m_data, L"gd\\ApxRm.wag", RoomPicture()));
        CScenarioAssembler assembler;
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(assembler.AssembleFile("label rm_scene11\n105\n14 \"rm_scene11\"\nlabel rm_scene14\n105\n14 \"rm_scene14\"\n", bytes,
                                           &error))
            << error;
        ASSERT_TRUE(PutDataFile(m_data, L"vek\\rm.bin", bytes));
        SetDataSourceModeForTest(2);
        g_pGame = &g_game;
        ASSERT_EQ(g_LocalSaveData.InitializeDataSet(), S_OK);
        ASSERT_EQ(AttachLocalSaveData(&g_LocalSaveData), S_OK);
        ClearSceneFlags();
    }
    void TearDown() override {
        ClearSceneFlags();
        RoomFixture::TearDown();
        DetachLocalSaveData();
        g_LocalSaveData.ReleaseDataSet();
        SetDataSourceModeForTest(kDataSourceMode);
    }
    void Open() {
        ASSERT_EQ(CreateAppendixRmTask(&m_room, m_parent, &m_resources, nullptr), S_OK);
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

TEST_F(RecollectionRoomTest, AReplayRunsTheAdventureOnTheScenesLabelAndReturnsWithTheRoomMusic) {
    g_systemInf.SetInterfaceAnimationEnabled(false);
    SetSceneUnlocked(3);
    Open();
    ASSERT_TRUE(Room()->GetCell(3).Button->SetFocus(false));
    Decide();
    ASSERT_TRUE(RunUntil([&] { return Room()->GetState() == 9; }));
    EXPECT_TRUE(IsSceneViewed(3));
    CTaskInfo* adventure = Room()->GetAdventureTask();
    ASSERT_NE(adventure, nullptr);
    EXPECT_EQ(adventure->Parent, m_room);
    AdvPart::CTWork_Adventure* work = nullptr;
    ASSERT_EQ(GetAdventureWorkOfTask(adventure, &work), S_OK);
    EXPECT_EQ(work->Mode, AdvPart::ADV_MODE_RECOLLECT);
    EXPECT_EQ(work->SceneParams, &Room()->SceneParams());
    EXPECT_STREQ(Room()->SceneParams().GetScenarioFile(), L"rm");
    EXPECT_FALSE(m_room->Flags & TASK_VISIBLE);  // the room hides while the scene plays

    // The scene's end, as the adventure task reports it (the play screen itself is not drawn
    // here): the room stops it and comes back.
    AdvPart::SAdventureEndNotice end = {adventure, AdvPart::ADV_END_RECOLLECTION, 0};
    adventure->SendEventToParent(16, reinterpret_cast<intptr_t>(&end));
    EXPECT_EQ(Room()->GetState(), 10);
    ASSERT_TRUE(RunUntil([&] { return Room()->GetState() == 6; }));
    EXPECT_EQ(Room()->GetAdventureTask(), nullptr);
    EXPECT_TRUE(m_room->Flags & TASK_VISIBLE);
    EXPECT_TRUE(IsBgmNumberPlaying(1));
    EXPECT_FALSE(Room()->GetCell(3).New);
    EXPECT_TRUE(Requests().empty()) << "the room stays in the extras";
}
