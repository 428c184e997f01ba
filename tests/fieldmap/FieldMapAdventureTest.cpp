// The field map under a running adventure: its script commands fill the save block from an
// assembled scenario, "rv" carries the counts, and the map task opens over its fade, waits for
// its input and hands the chosen event's heading, file and label back to the adventure, whose
// scenario goes on at that label.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/Tasks/SystemCommonFunctions.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/main.h"
#include "Game/AdvPart/AdvPart.h"
#include "Game/FieldMap/FieldMapDefData.h"
#include "Game/FieldMap/FieldMapSaveData.h"
#include "Game/FieldMap/FieldMapTask.h"
#include "Game/GameMain.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "adventure/AdventureFixture.h"
#include "common/DeviceFixture.h"
#include "common/WagWriter.h"

using namespace AdvPart;

namespace {

SWagRgbaPicture Solid(uint32_t width, uint32_t height, uint8_t value) {
    SWagRgbaPicture picture;
    picture.Width = width;
    picture.Height = height;
    picture.Pixels.assign(static_cast<size_t>(width) * height * 4, value);
    return picture;
}

const char kTownMap[] =
    "Place \"Park\" { Position 100 200; ChipName \"chipPark\"; }\n"
    "Place \"Station\" { Position 600 200; }\n"
    "Place \"Shop\" { Position 600 500; }\n"
    "Alias \"Garden\" { Place \"Park\"; }\n";

class FieldMapAdventure : public AdventureFixture {
protected:
    void SetUp() override {
        if (GetLocalVariableNameList()->GetCount() == 0) GetLocalVariableNameList()->Add(L"nLocal", 0);
        m_addedRv = SUCCEEDED(GetLocalVariableNameList()->Add(L"rv", 1));
        AdventureFixture::SetUp();
        CreateDirectoryW((m_data.Path() + L"\\fm").c_str(), nullptr);
        ASSERT_TRUE(WriteWholeFile(m_data.Path() + L"\\fm\\town.dtax", std::vector<uint8_t>(kTownMap, kTownMap + sizeof(kTownMap) - 1)));
        // The face atlas and one face: enough for the map's first cells.
        ASSERT_TRUE(WriteWholeFile(m_data.Path() + L"\\fm\\image.wag", WagOfPicture(Solid(64, 128, 0x40))));
        ASSERT_TRUE(WriteWholeFile(m_data.Path() + L"\\fm\\face.wag", WagOfPicture(Solid(8, 8, 0xC0))));
        CurrentFieldMapSaveData().Reset();
        GetFieldMapDefinition().Clear();
        g_FrameTimer.SetFrameTime(16);
    }
    void TearDown() override {
        AdventureFixture::TearDown();
        if (m_addedRv) GetLocalVariableNameList()->Remove(L"rv");
        GetFieldMapDefinition().Clear();
    }
    // Runs the scenario from label start until the thread waits at command 105 "mark".
    void RunScenario(const std::string& body) {
        PutScenario(L"main", "label start\n" + body + "label idle\n105\n14 \"idle\"\n" +
                                 "label meet1\n105\nlabel meet2\n105\nlabel alone\n105\n");
        ASSERT_EQ(CreateAdventure(), S_OK);
        Work()->InstallStep(MainStep);
        Work()->MarkScenarioSuspended(false);
        for (int i = 0; i < 5; ++i) Frame();
    }
    int32_t Rv() { return *FindScenarioVariable(L"rv"); }

    bool m_addedRv = false;
};

}  // namespace

TEST_F(FieldMapAdventure, CommandsFillTheSaveBlockAndCountIntoRv) {
    RunScenario(
        "207 \"town\"\n"
        "208 \"Park\" 1 3 \"Meet\" \"meet1\" \"\"\n"
        "208 \"Garden\" 2 4 \"Meet two\" \"meet2\" \"main\"\n"
        "208 \"Nowhere\" 3 0 \"x\" \"meet1\" \"\"\n"           // no such place
        "208 \"Park\" 4 0 \"x\" \"nolabel\" \"\"\n"            // no such label
        "208 \"Park\" 5 0 \"a heading of 18 chars\" \"meet1\" \"\"\n"
        "215 \"Station\" \"Alone\" \"alone\" \"\"\n"
        "215 \"Station\" \"Alone again\" \"alone\" \"\"\n"      // replaces the place event
        "221 \"Shop\" 0\n"
        "223 \"_all\" 0\n"
        "222 7 8\n225 30\n226 40\n227 9\n224 4\n224 2\n"
        "228 \"a save title that is longer than thirty-one\"\n"
        "211 5\n212 6\n213 7\n214 8\n"                          // no map task: stored, no failure
        "216 \"Park\"\n");
    CFieldMapSaveData& block = CurrentFieldMapSaveData();
    EXPECT_STREQ(block.GetMapName(), L"town");
    EXPECT_EQ(GetFieldMapDefinition().PlaceCount, 3);
    ASSERT_EQ(block.GetEventCount(), 2u);
    EXPECT_STREQ(block.GetEvent(0)->File, L"main");  // the command's own file
    EXPECT_EQ(block.GetEvent(1)->FaceIndex, 4);
    EXPECT_STREQ(block.GetEvent(1)->Place, L"Garden");
    ASSERT_EQ(block.GetPlaceEventCount(), 1u);
    EXPECT_STREQ(block.GetPlaceEvent(0)->Heading, L"Alone again");
    EXPECT_EQ(block.GetPlaceEvent(0)->Character, -1);
    EXPECT_FALSE(block.IsPlaceVisible(L"Shop"));
    EXPECT_TRUE(block.IsPlaceVisible(L"Park"));
    EXPECT_FALSE(block.IsPlaceAutoSave(L"Park"));
    EXPECT_FALSE(block.IsPlaceAutoSave(L"Station"));
    EXPECT_EQ(block.GetPlaceFlagCount(), 3u);  // the places of the definition, no alias
    EXPECT_EQ(block.ScriptValue1, 7);
    EXPECT_EQ(block.ScriptValue2, 8);
    EXPECT_EQ(block.StartValue, 30);
    EXPECT_EQ(block.TargetValue, 40);
    EXPECT_EQ(block.ScriptValue3, 9);
    EXPECT_EQ(block.DateDisplayMode, 2);
    EXPECT_EQ(std::wstring(block.SaveTitle), L"a save title that is longer tha");
    EXPECT_EQ(block.CameraIndex, 5);
    EXPECT_EQ(block.BloomIndex, 8);
    EXPECT_EQ(Rv(), 1);  // exact place names: the event at "Garden" is not counted
}

TEST_F(FieldMapAdventure, AnEmptyPlaceSetsTheFlagOfEveryPlaceAsAllDoes) {
    RunScenario("207 \"town\"\n221 \"\" 0\n223 \"\" 1\n");
    const CFieldMapSaveData& block = CurrentFieldMapSaveData();
    EXPECT_EQ(block.GetPlaceFlagCount(), 3u);
    for (const wchar_t* place : {L"Park", L"Station", L"Shop"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(place)));
        EXPECT_FALSE(block.IsPlaceVisible(place));
        EXPECT_TRUE(block.IsPlaceAutoSave(place));
    }
}

TEST_F(FieldMapAdventure, CountsAndRemovalsByPlaceAndCharacter) {
    const struct {
        const char* Command;
        int32_t Rv;
    } cases[] = {
        {"216 \"_all\"", 4}, {"216 \"\"", 4}, {"216 \"_ALL\"", 0}, {"216 \"Park\"", 2},
        {"217 0", 4},        {"217 2", 2},    {"217 9", 0},
    };
    std::string body = "207 \"town\"\n";
    const char* events[] = {"\"Park\" 1", "\"Park\" 2", "\"Shop\" 2", "\"Station\" 3"};
    for (const char* e : events) body += std::string("208 ") + e + " 0 \"h\" \"meet1\" \"\"\n";
    body += "215 \"Shop\" \"own\" \"alone\" \"\"\n";
    for (const auto& c : cases) body += std::string(c.Command) + "\n105\n";
    body += "219 \"Park\"\n105\n218\n";
    PutScenario(L"main", "label start\n" + body + "label idle\n105\n14 \"idle\"\nlabel meet1\n105\nlabel alone\n105\n");
    ASSERT_EQ(CreateAdventure(), S_OK);
    Work()->InstallStep(MainStep);
    Work()->MarkScenarioSuspended(false);
    Frame();
    for (const auto& c : cases) {
        Frame();
        EXPECT_EQ(Rv(), c.Rv) << c.Command;
    }
    Frame();
    CFieldMapSaveData& block = CurrentFieldMapSaveData();
    ASSERT_EQ(block.GetEventCount(), 2u);  // 219 removes the events at "Park" only
    EXPECT_STREQ(block.GetEvent(0)->Place, L"Shop");
    EXPECT_EQ(block.GetPlaceEventCount(), 1u);
    Frame();
    EXPECT_EQ(block.GetEventCount() + block.GetPlaceEventCount(), 0u);  // 218 removes both lists
}

// The map opens, becomes ready, takes the decision and the scenario goes on at the event.
TEST_F(FieldMapAdventure, TheChosenEventRunsAndTheBlockIsCleared) {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    ASSERT_NO_FATAL_FAILURE(OpenGraphics());
    RegisterTestFonts();  // the map's hint text
    RunScenario(
        "207 \"town\"\n"
        "208 \"Garden\" 1 0 \"Meet\" \"meet2\" \"\"\n"
        "215 \"Station\" \"Alone\" \"alone\" \"\"\n"
        "223 \"Park\" 0\n"   // no auto save at the Park
        "221 \"_all\" 0\n");  // no panels: the decision is made here, not through a button
    CTWork_Adventure* work = Work();
    ASSERT_EQ(CurrentFieldMapSaveData().GetEventCount(), 1u);
    work->EnterFieldMap();
    Frame();
    ASSERT_NE(work->FieldMapTask, nullptr);
    CTWrok_FieldMap* map = nullptr;
    ASSERT_EQ(GetFieldMapWork(work->FieldMapTask, &map), S_OK);
    EXPECT_FALSE(work->FieldMapTask->Flags & TASK_VISIBLE);
    EXPECT_TRUE(work->ScenarioTask->Flags & TASK_SUSPENDED);
    ASSERT_TRUE(FrameUntil([&] { return IsFieldMapReady(work->FieldMapTask); }));
    EXPECT_TRUE(work->FieldMapTask->Flags & TASK_VISIBLE);
    EXPECT_TRUE(FrameUntil([&] { return map->GetState() == 14; }));
    EXPECT_FALSE(work->ScenarioTask->Flags & TASK_SUSPENDED);  // the scenario runs on

    // The Park's panel holds the event named by its alias; the decision closes the map.
    ASSERT_EQ(map->View().GetPlaceEvents(0).size(), 1u);
    map->OnEventDecided(0, 0);
    EXPECT_TRUE(FrameUntil([&] { return !IsTaskRunning(work->FieldMapTask); }));
    EXPECT_EQ(CurrentFieldMapSaveData().GetEventCount() + CurrentFieldMapSaveData().GetPlaceEventCount(), 0u);
    // The root thread stands at the chosen label, the scenario paused until the play screen is back.
    CScenarioThread* root = GetScenarioRootThread(work->ScenarioTask);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(work->ScenarioTask->Flags & TASK_SUSPENDED);
    const auto at = root->Access.Reader().GetOffset();
    ASSERT_TRUE(root->Access.Reader().SeekLabel(L"meet2"));
    EXPECT_EQ(at, root->Access.Reader().GetOffset());
}

// The place asks for an auto save, and it fails (no slot table here): the player is told
// through the modal seam and the chosen event runs all the same.
TEST_F(FieldMapAdventure, AFailedAutoSaveAtThePlaceIsShownAndTheEventRuns) {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    ASSERT_NO_FATAL_FAILURE(OpenGraphics());
    RegisterTestFonts();
    RunScenario(
        "207 \"town\"\n"
        "208 \"Garden\" 1 0 \"Meet\" \"meet2\" \"\"\n"
        "221 \"_all\" 0\n");
    CTWork_Adventure* work = Work();
    ASSERT_TRUE(CurrentFieldMapSaveData().IsPlaceAutoSave(L"Park"));
    work->EnterFieldMap();
    Frame();
    CTWrok_FieldMap* map = nullptr;
    ASSERT_EQ(GetFieldMapWork(work->FieldMapTask, &map), S_OK);
    ASSERT_TRUE(FrameUntil([&] { return map->GetState() == 14; }));
    CModalAnswer::Asked().clear();
    CModalAnswer ok(IDOK);
    map->OnEventDecided(0, 0);
    EXPECT_TRUE(FrameUntil([&] { return !IsTaskRunning(work->FieldMapTask); }));
    ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
    EXPECT_EQ(CModalAnswer::Asked()[0].Text.rfind(L"オートセーブできませんでした。[0x", 0), 0u);
    CScenarioThread* root = GetScenarioRootThread(work->ScenarioTask);
    ASSERT_NE(root, nullptr);
    const auto at = root->Access.Reader().GetOffset();
    ASSERT_TRUE(root->Access.Reader().SeekLabel(L"meet2"));
    EXPECT_EQ(at, root->Access.Reader().GetOffset());
}

// Command 206 while the map is up keeps where the story goes on in the save block, hands the
// input to the map and parks the thread.
TEST_F(FieldMapAdventure, SettingTheReturnOnTheMapKeepsItInTheSaveBlock) {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    ASSERT_NO_FATAL_FAILURE(OpenGraphics());
    RegisterTestFonts();
    RunScenario("207 \"town\"\n221 \"_all\" 0\n205\n206 \"meet1\"\n");
    CTWork_Adventure* work = Work();
    ASSERT_TRUE(FrameUntil([&] { return work->SaveData.FieldMapReturnLabel[0] != 0; }));
    EXPECT_STREQ(work->SaveData.FieldMapReturnFile, L"main");  // the command's own file
    EXPECT_STREQ(work->SaveData.FieldMapReturnLabel, L"meet1");
    ASSERT_TRUE(IsTaskRunning(work->FieldMapTask));
    CTWrok_FieldMap* map = nullptr;
    ASSERT_EQ(GetFieldMapWork(work->FieldMapTask, &map), S_OK);
    EXPECT_TRUE(map->IsInputEnabled());
    // The thread stays parked in 206 (its reader on the command's last parameter record).
    CScenarioThread* root = GetScenarioRootThread(work->ScenarioTask);
    const uint32_t at = root->Access.Reader().GetOffset();
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(root->Access.Reader().GetOffset(), at);
    EXPECT_TRUE(IsTaskRunning(work->FieldMapTask));
    // Outside the map the command fails.
    work->SaveData.InFieldMap = false;
    EXPECT_EQ(work->SetFieldMapReturn(nullptr, L"meet1"), static_cast<HRESULT>(0x8000000A));
}

// The map takes no input while its scenario runs on before command 206 (here it waits for
// "rv"): a load key finds the map deaf, and only 206 hands the input to it.
TEST_F(FieldMapAdventure, TheMapTakesInputOnlyOnceTheScenarioRuns206) {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    ASSERT_NO_FATAL_FAILURE(OpenGraphics());
    RegisterTestFonts();
    const std::string rv = "$" + std::to_string(GetScenarioVariableId(L"rv"));
    RunScenario(
        "207 \"town\"\n"
        "208 \"Park\" 1 0 \"Meet\" \"meet1\" \"\"\n"
        "205\n"
        "label before\n105\n16:1 " + rv + " 0 \"before\"\n"
        "206 \"meet1\"\n");
    CTWork_Adventure* work = Work();
    ASSERT_TRUE(FrameUntil([&] { return work->FieldMapTask != nullptr; }));
    CTWrok_FieldMap* map = nullptr;
    ASSERT_EQ(GetFieldMapWork(work->FieldMapTask, &map), S_OK);
    ASSERT_TRUE(FrameUntil([&] { return map->GetState() == 14; }));
    EXPECT_FALSE(work->ScenarioTask->Flags & TASK_SUSPENDED);  // the scenario runs on
    EXPECT_FALSE(map->IsInputEnabled());
    g_InputPlus.KeysTriggered = GAMEKEY_LOAD;
    Frame();
    g_InputPlus.KeysTriggered = 0;
    EXPECT_EQ(map->GetState(), 14);  // no save screen was started
    EXPECT_FALSE(map->IsInputEnabled());

    *FindScenarioVariable(L"rv") = 1;
    ASSERT_TRUE(FrameUntil([&] { return work->SaveData.FieldMapReturnLabel[0] != 0; }));
    EXPECT_TRUE(map->IsInputEnabled());
}

// A save's start-mode byte with a map that names a scene: the map still opens and becomes
// ready, so the adventure waiting for it goes on; the byte stays as it was.
TEST_F(FieldMapAdventure, AStartModeByteWithASceneStillOpensTheMap) {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    ASSERT_NO_FATAL_FAILURE(OpenGraphics());
    RegisterTestFonts();
    const std::string map = std::string("Scene \"night\";\n") + kTownMap;
    ASSERT_TRUE(WriteWholeFile(m_data.Path() + L"\\fm\\town.dtax", std::vector<uint8_t>(map.begin(), map.end())));
    RunScenario("207 \"town\"\n");
    ASSERT_EQ(GetFieldMapDefinition().SceneName, L"night");
    CurrentFieldMapSaveData().StartMode = 1;
    Work()->EnterFieldMap();
    Frame();
    EXPECT_TRUE(FrameUntil([&] { return IsFieldMapReady(Work()->FieldMapTask); }));
    EXPECT_EQ(CurrentFieldMapSaveData().StartMode, 1);
}

// The input state's table: the first row that matches starts its system function; the mode flags
// and a missing quick save take rows out, and a row taken out lets the later rows match.
TEST(FieldMapInput, TheFirstMatchingRowStartsItsFunction) {
    constexpr uint32_t kNone = UINT32_MAX;
    const struct {
        GameKeyMask Keys;
        int32_t Wheel;
        bool WheelOpensBackLog;
        bool HasQuickSave;
        int32_t Mode;
        uint32_t Function;
        uint8_t InputMode;
    } cases[] = {
        {0, 0, true, true, 0, kNone, 0},
        {GAMEKEY_RIGHT_CLICK, 0, false, false, 0, SYSTEM_FUNCTION_SAVE, 0},
        {GAMEKEY_MENU, 0, false, false, 0, SYSTEM_FUNCTION_SAVE, 0},
        {GAMEKEY_RIGHT_CLICK, 0, false, false, FIELD_MAP_NO_SAVE, kNone, 0},
        {GAMEKEY_RIGHT_CLICK | GAMEKEY_LOAD, 0, false, false, FIELD_MAP_NO_SAVE, SYSTEM_FUNCTION_LOAD, 0},
        {GAMEKEY_QUICK_SAVE | GAMEKEY_RIGHT_CLICK, 0, false, false, 0, SYSTEM_FUNCTION_SAVE, 0},
        {GAMEKEY_QUICK_SAVE, 0, false, false, 0, SYSTEM_FUNCTION_QUICK_SAVE, 0},
        {GAMEKEY_QUICK_SAVE, 0, false, false, FIELD_MAP_NO_QUICK_SAVE, kNone, 0},
        {GAMEKEY_QUICK_SAVE, 0, false, false, FIELD_MAP_NO_SAVE, SYSTEM_FUNCTION_QUICK_SAVE, 0},
        {GAMEKEY_QUICK_LOAD, 0, false, false, 0, kNone, 0},
        {GAMEKEY_QUICK_LOAD | GAMEKEY_SETTINGS, 0, false, false, 0, SYSTEM_FUNCTION_SETTINGS, 0},
        {GAMEKEY_QUICK_LOAD | GAMEKEY_SETTINGS, 0, false, true, 0, SYSTEM_FUNCTION_QUICK_LOAD, 0},
        {GAMEKEY_SAVE, 0, false, false, 0, SYSTEM_FUNCTION_SAVE, 0},
        {GAMEKEY_SAVE, 0, false, false, FIELD_MAP_NO_SAVE, kNone, 0},
        {GAMEKEY_LOAD | GAMEKEY_BACKLOG, 0, false, false, 0, SYSTEM_FUNCTION_LOAD, 0},
        {GAMEKEY_BACKLOG | GAMEKEY_SETTINGS, 1, true, false, 0, SYSTEM_FUNCTION_BACK_LOG, 0},
        {0, 1, true, false, 0, SYSTEM_FUNCTION_BACK_LOG, 1},
        {0, 1, false, false, 0, kNone, 0},
        {0, -1, true, false, 0, kNone, 0},
        {GAMEKEY_SETTINGS, 0, false, false, FIELD_MAP_NO_SAVE | FIELD_MAP_NO_QUICK_SAVE, SYSTEM_FUNCTION_SETTINGS, 0},
    };
    for (const auto& c : cases) {
        uint32_t function = kNone;
        uint8_t inputMode = 7;
        const bool started =
            ChooseFieldMapFunction({c.Keys, c.Wheel, c.WheelOpensBackLog, c.HasQuickSave}, c.Mode, &function, &inputMode);
        SCOPED_TRACE(testing::Message() << "keys 0x" << std::hex << c.Keys << " wheel " << std::dec << c.Wheel
                                        << " mode " << c.Mode);
        EXPECT_EQ(started, c.Function != kNone);
        if (started) {
            EXPECT_EQ(function, c.Function);
            EXPECT_EQ(inputMode, c.InputMode);
        }
    }
}

namespace {
struct SHeardMapNotice {
    int32_t Code;
    intptr_t Value;
};
std::vector<SHeardMapNotice> g_mapNotices;

int32_t RecordMapNotices(CTaskInfo*, int32_t code, intptr_t argument) {
    if (code == 16 && argument) {
        const auto* notice = reinterpret_cast<const AdvPart::SAdventureChildNotice*>(argument);
        g_mapNotices.push_back({notice->Code, notice->Value});
    }
    return 0;
}
}  // namespace

// The map under a parent of its own: the input state starts a system function only once the
// input is enabled; the function's notices bring the map back to its input (code 3) or end it
// with the notices of a load (code 1 with the save) or of the return to the title (code 2).
TEST_F(FieldMapAdventure, TheInputStartsSystemFunctionsWhoseNoticesMoveTheMapOn) {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    ASSERT_NO_FATAL_FAILURE(OpenGraphics());
    RegisterTestFonts();
    RunScenario("207 \"town\"\n208 \"Park\" 1 0 \"Meet\" \"meet1\" \"\"\n");
    g_mapNotices.clear();
    CTaskInfo* parent = nullptr;
    ASSERT_NE(CreateTask(SRC_LOC, &parent, L"MapParent"), nullptr);
    parent->Step = NullMoveStep;
    parent->Draw.Step = NullDrawStep;
    parent->SetEventHandler(RecordMapNotices);
    ASSERT_TRUE(InsertTask(m_part, parent));
    ShowTask(parent);
    CTaskInfo* mapTask = nullptr;
    uint8_t byClick = 0;
    ASSERT_EQ(CreateFieldMapTask(&mapTask, parent, &byClick, 0), S_OK);
    CTWrok_FieldMap* map = nullptr;
    ASSERT_EQ(GetFieldMapWork(mapTask, &map), S_OK);
    ASSERT_TRUE(FrameUntil([&] { return map->GetState() == 14; }));

    g_InputPlus.KeysTriggered = GAMEKEY_BACKLOG;
    Frame();
    EXPECT_EQ(map->GetState(), 14) << "input taken before it was enabled";
    ASSERT_EQ(EnableFieldMapInput(mapTask, true), S_OK);
    Frame();
    g_InputPlus.KeysTriggered = 0;
    ASSERT_EQ(map->GetState(), 22);
    CTaskInfo* system = map->GetSystemTask();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->Parent, mapTask);

    auto notify = [&](CTaskInfo* sender, int32_t code, int32_t value) {
        SSystemFunctionNotice notice = {sender, code, value};
        mapTask->SendEvent(16, reinterpret_cast<intptr_t>(&notice));
    };
    notify(parent, SYSTEM_NOTICE_LOAD, 7);  // not from the map's system function: ignored
    notify(system, SYSTEM_NOTICE_SCREEN_CLOSED, 0);
    EXPECT_EQ(map->GetState(), 22);
    notify(system, SYSTEM_NOTICE_ENDED, 0);
    EXPECT_EQ(map->GetState(), 13);
    notify(system, SYSTEM_NOTICE_LOAD, 7);
    EXPECT_EQ(map->GetState(), 0);
    ASSERT_EQ(map->SetState(22), S_OK);
    notify(system, SYSTEM_NOTICE_TITLE, 0);
    EXPECT_EQ(map->GetState(), 0);
    ASSERT_EQ(g_mapNotices.size(), 2u);
    EXPECT_EQ(g_mapNotices[0].Code, FIELD_MAP_NOTICE_LOAD);
    EXPECT_EQ(g_mapNotices[0].Value, 7);
    EXPECT_EQ(g_mapNotices[1].Code, FIELD_MAP_NOTICE_TITLE);
    EXPECT_EQ(g_mapNotices[1].Value, 0);
    TerminateTask(mapTask);
    TerminateTask(parent);
}
