// The adventure work: how Start begins the story for each boot kind, the roll-back when the
// scenario changed since the save, the save state it hands over before a save, the work
// reached from a script command, and the services the command handlers use.
#include <cstring>

#include "Common/DebugControl/ScenarioJumpDialog.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/EffectControl/ColorFade.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/ScenarioControl/ScenarioBuiltins.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/main.h"
#include "Lib/app/ModalSeam.h"
#include "Game/AdvPart/AdvPart.h"
#include "Game/AdvPart/GameCommandTable.h"
#include "Game/GameMain.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "adventure/AdventureFixture.h"
#include "common/DeviceFixture.h"

using namespace AdvPart;

namespace {
// Only the beginning of the message: the roll-back test looks for it at position 0, so more text
// may follow.
constexpr wchar_t kUpdatedText[] = L"シナリオファイルが更新されています。";

// Both helpers return references into the current private data. What a test writes through them
// before CreateAdventure is what a boot without a record starts from.
CLocalSceneParamList& Scenes() { return *CurrentPrivateData().GetSceneParamList(); }
CAdvSaveData& SavedBlock() { return CurrentPrivateData().GetAdvBlock(); }
}  // namespace

class AdventureStartTest : public AdventureFixture {
protected:
    // A save of boot kind 0 whose stored digests are those of the scenario as it is now.
    void PrepareResumeSave(const wchar_t* restorePoint) {
        // The digests are taken from a live scenario task, so a new game is booted first just to
        // have one. The block becomes a resume save only after that task has ended. A caller who
        // wants a changed scenario must rewrite the file after this method, since the digests
        // stored here describe the file as it is now.
        SavedBlock().BootKind = CAdvSaveData::BOOT_NEW_GAME;
        ASSERT_EQ(CreateAdventure(), S_OK);
        // The new game's first command takes the root to "main"; the save keeps its digest.
        CTaskInfo* scenario = Work()->ScenarioTask;
        ASSERT_EQ(LoadThreadAtOffset(GetScenarioRootThread(scenario), L"main", 0), S_OK);
        ASSERT_EQ(StoreScenarioDigests(scenario), S_OK);
        // The helper task has to be gone before the caller creates the adventure under test,
        // because both use the m_adventure slot.
        TerminateTask(m_adventure);
        Frame();
        SavedBlock().BootKind = CAdvSaveData::BOOT_RESUME;
        // The name is the restore point of the save; the roll-back test passes an empty one to get
        // a save without any.
        ASSERT_EQ(Scenes().SetName(restorePoint), S_OK);
    }
};

// Each pass writes the saved block, boots from it, checks the work and ends the task before the
// next pass. The last part boots with a kind outside the table and expects a refusal.
TEST_F(AdventureStartTest, EachBootKindStartsTheStoryItsWay) {
    struct SCase {
        uint8_t BootKind;
        bool Fade;     // the paused 400 ms opening fade
        uint8_t Mode;
    };
    // Only the restore point gets the fade, and only the stacked restart changes the mode. The
    // scene label also restarts at the label, but without a fade.
    const SCase cases[] = {
        {CAdvSaveData::BOOT_NEW_GAME, false, ADV_MODE_NORMAL},
        {CAdvSaveData::BOOT_RESTORE_POINT, true, ADV_MODE_NORMAL},
        {CAdvSaveData::BOOT_SCENE_LABEL, false, ADV_MODE_NORMAL},
        {CAdvSaveData::BOOT_STACKED, false, ADV_MODE_STACK},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.BootKind);
        // Written again in each pass, so that no case depends on what the boot before it left in
        // the scene list.
        ASSERT_EQ(Scenes().SetScenarioFile(L"main"), S_OK);
        ASSERT_EQ(Scenes().SetName(L"point"), S_OK);
        SavedBlock().BootKind = c.BootKind;
        SavedBlock().TextAdvanceMode = 1;  // reset by every kind but the stacked restart
        ASSERT_EQ(CreateAdventure(), S_OK);
        CTWork_Adventure* work = Work();
        ASSERT_NE(work, nullptr);
        EXPECT_EQ(m_adventure->Step, BeginStep);
        EXPECT_EQ(work->Mode, c.Mode);
        EXPECT_EQ(work->SaveData.BootKind, CAdvSaveData::BOOT_RESUME);  // a save from now on resumes
        EXPECT_TRUE(work->TrayAllowed);
        ASSERT_NE(work->ScenarioTask, nullptr);
        EXPECT_TRUE(work->ScenarioTask->Flags & TASK_SUSPENDED);  // until the play screen is up
        EXPECT_EQ(work->FadeTask != nullptr, c.Fade);
        if (c.Fade) {
            EXPECT_TRUE(IsFadePaused(work->FadeTask));
        }
        EXPECT_EQ(work->SaveData.TextAdvanceMode, c.BootKind == CAdvSaveData::BOOT_STACKED ? 1 : 0);
        // The restarts begin at the restore point's label; a new game at the start.
        const int32_t offset = GetScenarioRootThread(work->ScenarioTask)->Access.Reader().GetOffset();
        // The new game is given the name "point" like the others, so an offset of 0 shows that it
        // does not use the label. For the restarts anything above 0 will do, because "start" and
        // its commands lie before "point".
        if (c.BootKind == CAdvSaveData::BOOT_NEW_GAME) EXPECT_EQ(offset, 0);
        else EXPECT_GT(offset, 0);
        TerminateTask(m_adventure);
        Frame();
    }
    // An unknown boot kind is refused and the task stopped.
    SavedBlock().BootKind = 5;
    EXPECT_EQ(CreateAdventure(), E_FAIL);
    // The refusal must not leave a half-started task behind: the error code alone would not show
    // that.
    EXPECT_FALSE(IsTaskRunning(m_adventure));
}

TEST_F(AdventureStartTest, AClearDataSaveTakenOverStartsMain2AndKeepsTheVariablesAndTheBackLog) {
    CLocalSavePrivateData& current = CurrentPrivateData();
    // A clear-data save as loaded: somewhere in the story, with variables, a back log and text.
    ASSERT_EQ(Scenes().SetScenarioFile(L"main"), S_OK);
    // Offset 8 and the thread at path 0, 1 form the old position. If the take-over kept any of it,
    // the new root would not be at 0 or would have children, which is what the checks below look
    // at.
    Scenes().SetCommandOffset(8);
    const uint16_t threadPath[] = {0, 1};
    CLocalSceneParam* thread = nullptr;
    ASSERT_EQ(Scenes().CreateThreadParam(threadPath, 2, &thread), S_OK);
    ASSERT_EQ(thread->SetScenarioFile(L"main"), S_OK);
    current.GetScenarioVariables()->GetValues()[0] = 42;
    // One shown message line (a length-prefixed text record).
    const uint8_t message[] = {5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
    // The record starts with its length in four bytes, lowest first: 5, 0, 0, 0 is 5, followed by
    // the five letters of "hello".
    ASSERT_EQ(current.GetTextRecord()->Add(message, 1, 0, nullptr, 0, 0, 0, nullptr, 0, 0), S_OK);
    // Taken before the take-over and required to be above 0, since comparing two empty logs
    // afterwards would prove nothing.
    const uint32_t lines = current.GetTextRecord()->GetLineCount();
    ASSERT_GT(lines, 0u);
    ASSERT_EQ(current.GetTextInfoPack()->AddVoiceId(5), S_OK);
    SavedBlock().BootKind = CAdvSaveData::BOOT_NEW_GAME;
    // The title's take-over start, applied to the loaded save.
    g_pendingScenarioFile = L"main2";
    g_pendingLabel = L"_begin";
    // The start reads the pending file and label, so both are set before this call and cleared
    // only after it. It changes the loaded save in place, and CreateAdventure then boots from the
    // result.
    ASSERT_EQ(g_pGame->ApplyPendingStart(3), S_OK);
    g_pGame->ClearPendingStart();

    ASSERT_EQ(CreateAdventure(), S_OK);
    CScenarioThread* root = GetScenarioRootThread(Work()->ScenarioTask);
    EXPECT_STREQ(root->FileName, L"main2");
    EXPECT_EQ(root->Access.Reader().GetOffset(), 0u);
    EXPECT_EQ(root->GetChildCount(), 0u);  // no thread of the old story
    EXPECT_EQ(Scenes().GetThreadParamCount(), 0u);
    // The label stays in the scene list although the "main2" of the fixture has no label at all: a
    // new game begins at offset 0 without looking for it.
    EXPECT_STREQ(Scenes().GetName(), L"_begin");
    EXPECT_EQ(current.GetScenarioVariables()->GetValues()[0], 42);
    EXPECT_EQ(current.GetTextRecord()->GetLineCount(), lines);
    EXPECT_EQ(current.GetTextInfoPack()->VoiceCount, 0u);  // the text state starts anew
}

TEST_F(AdventureStartTest, AResumedSaveFadesInAndRollsBackOnlyWhenTheScenarioChanged) {
    // Answers every message box of this test with OK and records it. The record covers all three
    // parts, so the empty lists in the first two and the single entry in the third show that only
    // the last case asked.
    CModalAnswer answer(IDOK);
    // Unchanged: resumes at the saved position behind the paused opening fade.
    PrepareResumeSave(L"point");
    ASSERT_EQ(CreateAdventure(), S_OK);
    EXPECT_EQ(m_adventure->Step, BeginStep);
    EXPECT_NE(Work()->FadeTask, nullptr);
    EXPECT_TRUE(CModalAnswer::Asked().empty());
    TerminateTask(m_adventure);
    Frame();

    // Changed, without a restore point: no roll-back either.
    PutScenario(L"main", std::string(kMainScenario) + "label more\n105\n");
    PrepareResumeSave(L"");
    // Rewriting the file after the save was prepared is what makes it changed: the stored digest
    // belongs to the text with "more", while the file now holds the one with "other".
    PutScenario(L"main", std::string(kMainScenario) + "label other\n105\n105\n");
    ASSERT_EQ(CreateAdventure(), S_OK);
    EXPECT_EQ(m_adventure->Step, BeginStep);
    EXPECT_TRUE(CModalAnswer::Asked().empty());
    TerminateTask(m_adventure);
    Frame();

    // Changed with a restore point: the message, the scenario task gone, the roll-back step.
    PutScenario(L"main", std::string(kMainScenario) + "label more\n105\n");
    PrepareResumeSave(L"point");
    // Same change as in the part before; the restore point "point" in the save is the only
    // difference, so it alone decides between resuming and rolling back.
    PutScenario(L"main", std::string(kMainScenario) + "label other\n105\n105\n");
    ASSERT_EQ(CreateAdventure(), S_OK);
    ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
    EXPECT_EQ(CModalAnswer::Asked()[0].Text.find(kUpdatedText), 0u);
    EXPECT_TRUE(CModalAnswer::Asked()[0].Flags & MB_ICONINFORMATION);
    EXPECT_EQ(Work()->ScenarioTask, nullptr);
    EXPECT_EQ(m_adventure->Step, RollBackToRestorePointStep);
}

// A boot record brings its own file, label, scene list and block in place of the current private
// data. The first record is complete and gives a recollection; the second asks for a child but has
// no block.
TEST_F(AdventureStartTest, ABootRecordChoosesTheModeAndAChildNeedsItsSceneAndBlock) {
    CLocalSceneParamList scenes;
    ASSERT_EQ(scenes.Initialize(), S_OK);
    CAdvSaveData block;
    SAdventureBootRecord recollection = {L"main", L"point", 0, false, &scenes, &block};
    ASSERT_EQ(CreateAdventure(&recollection), S_OK);
    EXPECT_EQ(Work()->Mode, ADV_MODE_RECOLLECT);
    // The work keeps the pointer to the caller's list, not a copy. The list must therefore outlive
    // the task, which is why the task is ended below while the locals are still in scope.
    EXPECT_EQ(Work()->SceneParams, &scenes);
    EXPECT_GT(GetScenarioRootThread(Work()->ScenarioTask)->Access.Reader().GetOffset(), 0);
    TerminateTask(m_adventure);
    Frame();

    SAdventureBootRecord child = {nullptr, nullptr, 0, true, &scenes, nullptr};
    // The scene list is given and only the block is null, so the refusal comes from the block.
    EXPECT_EQ(CreateAdventure(&child), E_INVALIDARG);
    EXPECT_FALSE(IsTaskRunning(m_adventure));
}

TEST_F(AdventureStartTest, ScriptCommandsReachTheWorkThroughTheirScenarioTask) {
    ASSERT_EQ(CreateAdventure(), S_OK);
    SAdventureWorkRecord record = {};
    // A command handler knows only the scenario task it runs in. The lookup goes from there to the
    // adventure work that owns the task, and hands back the scenario work as well.
    ASSERT_EQ(GetAdventureWork(Work()->ScenarioTask, &record), S_OK);
    EXPECT_EQ(record.AdventureWork, Work());
    EXPECT_EQ(record.ScenarioWork, dynamic_cast<CTWork_Scenario*>(Work()->ScenarioTask->Work));
    SFieldMapCommandContext map = {};
    ASSERT_EQ(GetFieldMapCommandContext(Work()->ScenarioTask, &map), S_OK);
    EXPECT_EQ(map.AdventureTask, m_adventure);
    // No field map has been opened, and the context call still succeeds: a handler has to expect a
    // null task here.
    EXPECT_EQ(map.FieldMapTask, nullptr);

    // A scenario task of someone else, and a task that is not a scenario task.
    CTaskInfo* other = nullptr;
    // Made with the same command table and variables as a real one but without an adventure behind
    // it, so the lookup fails for want of an owner and not because of the task's type.
    ASSERT_EQ(CreateScenarioTask(&other, nullptr, 100, &Scenes(), GetGlobalVariables(),
                                 CurrentPrivateData().GetScenarioVariables(), 0x8000, GetGameCommandTable(),
                                 kGameCommandCount, NopCommand, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(GetAdventureWork(other, &record), E_FAIL);
    // The record was filled by the successful call above, so null here shows that a failed lookup
    // clears it and leaves no stale pointer.
    EXPECT_EQ(record.AdventureWork, nullptr);
    // The adventure task's own work is not a scenario work, which gives a different error from a
    // scenario task without an owner.
    EXPECT_EQ(GetAdventureWork(m_adventure, &record), E_VM_BAD_CAST);
    // This task does not belong to the adventure, so the test ends it itself.
    TerminateTask(other);
}

TEST_F(AdventureStartTest, APreSaveEventStoresTheWorksBlockIntoThePrivateData) {
    ASSERT_EQ(CreateAdventure(), S_OK);
    CTWork_Adventure* work = Work();
    work->SaveData.TextAdvanceMode = 1;
    work->SaveData.SetSettingFlag(1, false);
    wcscpy(work->SaveData.FieldMapReturnLabel, L"back");
    // The work changes its own block, apart from the one in the private data. This check makes
    // sure that the value has not arrived yet, so the later one can only be met through the event.
    ASSERT_NE(SavedBlock().TextAdvanceMode, 1);
    // Sent straight to the task, so that the hand-over is tested without writing a save.
    EXPECT_EQ(m_adventure->SendEvent(TASK_EVENT_PRE_SAVE, 0), S_OK);
    EXPECT_EQ(SavedBlock().TextAdvanceMode, 1);
    EXPECT_FALSE(SavedBlock().GetSettingFlag(1));
    // Flag 0 was not touched: clearing flag 1 must leave its neighbour set.
    EXPECT_TRUE(SavedBlock().GetSettingFlag(0));
    EXPECT_STREQ(SavedBlock().FieldMapReturnLabel, L"back");
    EXPECT_EQ(SavedBlock().BootKind, CAdvSaveData::BOOT_RESUME);
}

class AdventureServicesTest : public AdventureFixture {};

TEST_F(AdventureServicesTest, WaitIconKindFollowsThePlayModesAndTheWaitReason) {
    struct SCase {
        int32_t Reason;
        bool Auto, Skip, Fast;
        int32_t Kind;
    };
    // The rows check the order of precedence: auto wins over skip, and skip over fast. With auto
    // off and the other two on, for example, the kind is WAIT_ICON_SKIP. The wait reasons are
    // tried with all modes off, where reasons 0 and 2 have no icon.
    const SCase cases[] = {
        {0, true, true, true, WAIT_ICON_AUTO},  {0, false, true, true, WAIT_ICON_SKIP},
        {0, false, false, true, WAIT_ICON_FAST}, {1, false, false, false, WAIT_ICON_VOICE},
        {3, false, false, false, WAIT_ICON_BREAK}, {4, false, false, false, WAIT_ICON_PAGE_END},
        {0, false, false, false, WAIT_ICON_NONE}, {2, false, false, false, WAIT_ICON_NONE},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(ComputeWaitIconKind(c.Reason, c.Auto, c.Skip, c.Fast), c.Kind) << c.Reason << c.Auto << c.Skip;

    // Without a message window nothing is placed; kind 8 hides the icon task.
    ASSERT_EQ(CreateAdventure(), S_OK);
    CTWork_Adventure* work = Work();
    // A bare task in the work's icon slot is enough here, since only its visible flag is checked.
    // It is shown first, so that the hiding can be seen.
    CTaskInfo* icon = CreateTask(SRC_LOC, &work->WaitIconTask, L"Icon");
    ASSERT_NE(icon, nullptr);
    icon->SetReleaseHandler(NullReleaseStep);
    ASSERT_TRUE(InsertTask(m_adventure, icon));
    ShowTask(icon);
    // The table above uses reasons 0 to 4; 5 is the first number past them and is refused.
    EXPECT_EQ(work->SetWaitReason(5), E_INVALIDARG);
    EXPECT_EQ(work->SetWaitReason(1), S_OK);
    work->MoviePlaying = true;  // a movie hides the icon whatever the wait
    EXPECT_EQ(work->UpdateWaitIcon(true, false, false), S_OK);
    EXPECT_FALSE(icon->Flags & TASK_VISIBLE);
    EXPECT_EQ(work->WaitIconKind, WAIT_ICON_NONE);
    EXPECT_EQ(work->WaitIconWindow, -1);
}

// Hiding notes which of the two windows were shown, and showing brings back just those. The calls
// must alternate, so a show without a hide fails, and so does a second hide.
TEST_F(AdventureServicesTest, HidingThePlayScreenTwiceFailsAndKeepsWhatWasShown) {
    ASSERT_EQ(CreateAdventure(), S_OK);
    CTWork_Adventure* work = Work();
    CTaskInfo* window = CreateTask(SRC_LOC, &work->MessageWindowTask, L"Window");
    // The choice window's slot in the work is DestTask.
    CTaskInfo* choice = CreateTask(SRC_LOC, &work->DestTask, L"Choice");
    for (CTaskInfo* task : {window, choice}) {
        task->SetReleaseHandler(NullReleaseStep);
        ASSERT_TRUE(InsertTask(m_adventure, task));
    }
    ShowTask(window);  // the choice window stays hidden
    EXPECT_EQ(work->SetPlayUiVisible(true), E_FAIL);  // not hidden yet
    EXPECT_EQ(work->SetPlayUiVisible(false), S_OK);
    EXPECT_FALSE(window->Flags & TASK_VISIBLE);
    EXPECT_TRUE(work->ScenarioTask->Flags & TASK_SUSPENDED);
    // A second hide that went through would note the message window as hidden, because it is by
    // now, and the next show would not bring it back. The refusal keeps the first note: window
    // shown, choice not.
    EXPECT_EQ(work->SetPlayUiVisible(false), E_FAIL);
    EXPECT_TRUE(work->SavedWindowShown);
    EXPECT_FALSE(work->SavedChoiceShown);
    EXPECT_EQ(work->SetPlayUiVisible(true), S_OK);
    EXPECT_TRUE(window->Flags & TASK_VISIBLE);
    EXPECT_FALSE(choice->Flags & TASK_VISIBLE);
    EXPECT_FALSE(work->UiHidden);
}

// The menu's picture is a texture of the graphics object: letting the play screen go hands it
// back there, so that the object keeps no texture that is gone.
TEST_F(AdventureServicesTest, TheMenuPictureGoesBackToTheGraphicsObject) {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    CTestDevice device;
    ASSERT_TRUE(device.Open());
    ASSERT_EQ(device.CreateGraphics(), S_OK);
    ASSERT_EQ(CreateAdventure(), S_OK);
    CTWork_Adventure* work = Work();
    ASSERT_EQ(g_Graphics.CreateTexture(&work->MenuItemTexture, 64, 1, D3DFMT_A8R8G8B8, false, L"MenuItemAdv"), S_OK);
    // ReleaseUi sets the slot to null, so the address is kept here to ask for the registration
    // afterwards. The check before the release makes the later "not registered" meaningful.
    CVTexture* texture = work->MenuItemTexture;
    ASSERT_TRUE(g_Graphics.IsTextureRegistered(texture));
    work->ReleaseUi();
    EXPECT_EQ(work->MenuItemTexture, nullptr);
    EXPECT_FALSE(g_Graphics.IsTextureRegistered(texture));
}

TEST_F(AdventureServicesTest, TheSaveMenuMaskFollowsTheModeAndTheSettingItems) {
    ASSERT_EQ(CreateAdventure(), S_OK);
    CTWork_Adventure* work = Work();
    struct SCase {
        uint8_t Mode;
        bool SaveItem, QuickItem;
        uint32_t Mask;
    };
    // The full mask is 0xF. Without the save item bit 0 goes, 0xF - 1 = 0xE; without the quick
    // item bit 2 goes, 0xF - 4 = 0xB. Child and training keep bits 1 and 3, 2 + 8 = 0xA; extra
    // keeps bits 0 and 1, 0x3; recollection and stack keep none, even with both items on.
    const SCase cases[] = {
        {ADV_MODE_NORMAL, true, true, 0xF},    {ADV_MODE_NORMAL, false, true, 0xE},
        {ADV_MODE_NORMAL, true, false, 0xB},   {ADV_MODE_CHILD, true, true, 0xA},
        {ADV_MODE_RECOLLECT, true, true, 0x0}, {ADV_MODE_STACK, true, true, 0x0},
        {ADV_MODE_EXTRA, true, true, 0x3},     {ADV_MODE_TRAINING, true, true, 0xA},
    };
    for (const SCase& c : cases) {
        // The mode is changed on the running work without a new boot: the mask is worked out from
        // the current mode and flags at each call.
        work->Mode = c.Mode;
        work->SetAdvFlag(0, c.SaveItem);
        work->SetAdvFlag(1, c.QuickItem);
        EXPECT_EQ(work->GetSaveMenuMask(), c.Mask) << int(c.Mode) << c.SaveItem << c.QuickItem;
        // Saving depends on bit 0 alone, so extra with 0x3 may save and child with 0xA may not.
        EXPECT_EQ(work->IsSaveAllowed(), (c.Mask & 1) != 0);
    }
}

TEST_F(AdventureServicesTest, AutoPageWaitAndSmallSettersKeepTheirRanges) {
    ASSERT_EQ(CreateAdventure(), S_OK);
    CTWork_Adventure* work = Work();
    // Without a window no characters are counted: the base wait of the settings.
    EXPECT_EQ(work->GetAutoPageWait(), g_systemInf.GetAutoPageWaitBase());
    // Index 1 is refused and index 0 accepted although no window has been created, so the setter
    // checks the range and not whether a window exists.
    EXPECT_EQ(work->SetCurrentWindow(1), E_INVALIDARG);
    EXPECT_EQ(work->SetCurrentWindow(0), S_OK);
    EXPECT_EQ(work->GetCurrentWindowIndex(), 0);
    EXPECT_EQ(work->StoreTextAdvanceMode(2), E_INVALIDARG);
    EXPECT_EQ(work->StoreTextAdvanceMode(1), S_OK);
    EXPECT_EQ(work->GetTextAdvanceMode(), 1);
    EXPECT_EQ(work->SetPadVibration(2, 1, 1), E_INVALIDARG);
    // A strength that is too large is cut, not refused: 0x20000 is 131072 and is kept as 0xFFFF,
    // 65535. A motor number out of range, 2 above, is an error instead.
    EXPECT_EQ(work->SetPadVibration(1, 0x20000, 100), S_OK);
    EXPECT_EQ(work->PadVibration[1].GetStrength(1), 0xFFFF);
    EXPECT_STREQ(GetAdventureModeName(5), L"training");
    // A mode number without a name gives a fixed text, so a caller can print the result without a
    // check for null.
    EXPECT_STREQ(GetAdventureModeName(6), L"unknown");
}

TEST_F(AdventureStartTest, ARestorePointLabelMustFitWhatTheStateFileKeeps) {
    CTempFolder saves;
    // Setting a restore point writes a real state file, so the save folder is moved to a temporary
    // one first.
    SetFoldersForTest(nullptr, nullptr, (saves.Path() + L"\\").c_str());
    ASSERT_EQ(CreateAdventure(), S_OK);
    CTWork_Adventure* work = Work();
    CScenarioThread* root = GetScenarioRootThread(work->ScenarioTask);
    wchar_t path[MAX_PATH];
    ASSERT_TRUE(BuildLocalSaveFileName(path, kStateFileRestorePointA));

    // 65 units would come back from the file as 64: refused, nothing written.
    const std::wstring tooLong(kRestorePointLabelUnits + 1, L'x');
    EXPECT_EQ(work->SetRestorePoint(root, tooLong.c_str(), kStateFileRestorePointA), E_INVALIDARG);
    // The length has to be checked before anything changes: after the refusal neither the thread's
    // record has a new name nor does the file exist.
    EXPECT_STREQ(root->SceneRecord->GetName(), L"");
    EXPECT_EQ(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);

    // 64 units are kept whole; the snapshot restarts at the label, play goes on resuming.
    const std::wstring longest(kRestorePointLabelUnits, L'y');
    ASSERT_EQ(work->SetRestorePoint(root, longest.c_str(), kStateFileRestorePointA), S_OK);
    EXPECT_EQ(std::wstring(root->SceneRecord->GetName()), longest);
    EXPECT_EQ(work->SaveData.BootKind, CAdvSaveData::BOOT_RESUME);
    // Reads the written file back into the current private data, so from here on SavedBlock and
    // Scenes show what the file holds. The running work has its own block, which is why the kind
    // checked above may differ from the one in the file.
    ASSERT_EQ(g_pGame->ReadLocalSave(kStateFileRestorePointA), S_OK);
    EXPECT_EQ(SavedBlock().BootKind, CAdvSaveData::BOOT_RESTORE_POINT);
    EXPECT_EQ(std::wstring(Scenes().GetName()), longest);
    SetFoldersForTest(nullptr, nullptr, L"");
}

TEST_F(AdventureStartTest, ScenarioNamesOfASaveThatLeaveTheDataFolderAreRefused) {
    // From vek the name climbs to the data folder and then to its parent, so this scenario really
    // exists outside. The refusal can then not be explained by a file that is not there.
    PutScenario(L"..\\..\\outside", kMainScenario);
    // Three ways out: climbing at once, a full path with a drive, and a path that goes down first
    // and then climbs. A check of only the first characters would let the last one pass.
    for (const wchar_t* name : {L"..\\..\\outside", L"C:\\outside", L"vek\\..\\..\\x"}) {
        // Narrows the name unit by unit for the trace, which works because these names are plain
        // ASCII.
        SCOPED_TRACE(testing::Message() << std::string(name, name + wcslen(name)));
        SavedBlock().BootKind = CAdvSaveData::BOOT_RESUME;
        ASSERT_EQ(Scenes().SetScenarioFile(name), S_OK);
        EXPECT_EQ(CreateAdventure(), E_INVALIDARG);
        EXPECT_FALSE(IsTaskRunning(m_adventure));
        Frame();
    }
    // A good scenario name is put back, so that only the field map's return file can cause the
    // next refusal.
    ASSERT_EQ(Scenes().SetScenarioFile(L"main"), S_OK);
    wcscpy(SavedBlock().FieldMapReturnFile, L"..\\map");
    EXPECT_EQ(CreateAdventure(), E_INVALIDARG);
}

namespace {
// Answers the scenario jump dialog as a player choosing a file and label would.
const wchar_t* g_jumpLabel = nullptr;
INT_PTR AnswerJump(const SModalRequest& request) {
    // A null label stands for a player who cancels. Requests other than a dialog are cancelled
    // too, since their parameter need not be a jump target.
    if (request.Kind != EModalKind::Dialog || !g_jumpLabel) return IDCANCEL;
    auto* target = reinterpret_cast<SScenarioJumpTarget*>(request.Param);
    wcscpy(target->File, L"main");
    wcscpy(target->Label, g_jumpLabel);
    return IDOK;
}
}  // namespace

// The hook answers the dialog, so the jump runs without a window. The test reads the position from
// the root thread's scene record before and after each jump.
TEST_F(AdventureStartTest, TheDebugJumpMovesTheRootThreadToTheChosenLabel) {
    ASSERT_EQ(CreateAdventure(), S_OK);
    Frame();
    // The hook is global: the one before it is kept and put back at the end, so that later tests
    // do not get these answers.
    ModalHookFn previous = SetModalHook(AnswerJump);
    CTWork_Scenario* scenario = dynamic_cast<CTWork_Scenario*>(Work()->ScenarioTask->Work);
    ASSERT_NE(scenario, nullptr);
    CLocalSceneParam* record = scenario->Root.SceneRecord;
    ASSERT_NE(record, nullptr);

    g_jumpLabel = nullptr;  // cancelled: nothing moves
    const int32_t before = record->GetCommandOffset();
    EXPECT_EQ(DebugScenarioJump(m_adventure), HRESULT_FROM_WIN32(ERROR_CANCELLED));
    EXPECT_EQ(record->GetCommandOffset(), before);

    // Jumps forward to "point" and then back to "start". Because "start" comes first in "main",
    // the second offset must be the smaller one, which also shows that the jump can go backwards.
    g_jumpLabel = L"point";
    EXPECT_EQ(DebugScenarioJump(m_adventure), S_OK);
    const int32_t atPoint = record->GetCommandOffset();
    g_jumpLabel = L"start";
    EXPECT_EQ(DebugScenarioJump(m_adventure), S_OK);
    EXPECT_LT(record->GetCommandOffset(), atPoint);
    g_jumpLabel = nullptr;
    SetModalHook(previous);
}
