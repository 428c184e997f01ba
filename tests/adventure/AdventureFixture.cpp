/*
 * Builds and takes down the globals and tasks an adventure test runs on. Set-up assembles two
 * scenarios into a temporary data folder, points the program's controller and game pointers at
 * test objects, attaches the local save data and hooks the root task. A test then creates the
 * adventure task under that root and runs frames, while the notices that reach the root's handler
 * gather in one static list. Tear-down ends the tasks while the controller is still reachable,
 * then puts the data folder and source mode back.
 */
#include "adventure/AdventureFixture.h"

#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SaveDataUtil.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "Game/AdvPart/AdvPart.h"
#include "Game/GameMain.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "common/ScenarioAssembler.h"

const char kNewGameScenario[] = "14 \"\" \"main\"\n";

// The order of the labels matters: "point" follows "start" and its commands, so its offset is
// above 0 and tests can tell a start at the label from a start at the beginning.
const char kMainScenario[] =
    "label start\n105\n14 \"start\"\n"
    "label point\n105\n14 \"point\"\n";

namespace {
CThisGame g_testGame;

int32_t PartEvents(CTaskInfo*, int32_t code, intptr_t argument) {
    if (code != 16 || !argument) return 0;
    const auto* notice = reinterpret_cast<const AdvPart::SAdventureEndNotice*>(argument);
    // Copies the two fields, so the list does not depend on the notice record after the handler
    // returns.
    AdventureFixture::Heard().push_back({notice->Code, notice->Value});
    return 0;
}
}  // namespace

std::vector<AdventureFixture::SHeard>& AdventureFixture::Heard() {
    // The list is shared by all tests of the process, which is why SetUp clears it.
    static std::vector<SHeard> heard;
    return heard;
}

void AdventureFixture::SetUp() {
    m_savedData = GetDataFolder();
    CreateDirectoryW((m_data.Path() + L"\\vek").c_str(), nullptr);
    SetDataFolder((m_data.Path() + L"\\").c_str());
    SetDataSourceModeForTest(2);
    PutScenario(L"main", kMainScenario);
    PutScenario(L"main2", kNewGameScenario);
    ASSERT_TRUE(InitUIRoot());
    m_tasks.SetSleepFunction([](uint32_t) {});
    ASSERT_TRUE(m_tasks.Initialize(GetUIRoot(), &m_device));
    m_tasks.GetRootTask()->Step = NullMoveStep;
    g_pTaskController = &m_tasks;
    g_pGame = &g_testGame;
    // A save writes the local variables by name: the game registers them at start-up.
    if (GetLocalVariableNameList()->GetCount() == 0) GetLocalVariableNameList()->Add(L"nLocal", 0);
    ASSERT_EQ(g_LocalSaveData.InitializeDataSet(), S_OK);
    ASSERT_EQ(AttachLocalSaveData(&g_LocalSaveData), S_OK);
    g_SkipMode = g_AutoMode = false;
    Heard().clear();
    // The root task is the part task, as in the program: a save's pre-save event reaches its subtree.
    m_part = m_tasks.GetRootTask();
    m_part->SetEventHandler(PartEvents);
}

void AdventureFixture::TearDown() {
    if (m_adventure) TerminateTask(m_adventure);
    if (m_part && m_part->Work) ReleaseTaskWork(m_part);  // the part's work ends the adventure task
    // Runs after the terminations but before g_pTaskController is cleared, so code called in this
    // frame still finds the controller.
    m_tasks.RunFrame();
    g_pTaskController = nullptr;
    m_tasks.ReleaseAll();
    ReleaseUIRoot();
    DetachLocalSaveData();
    g_LocalSaveData.ReleaseDataSet();
    g_SkipMode = g_AutoMode = false;
    SetDataFolder(m_savedData.c_str());
    SetDataSourceModeForTest(kDataSourceMode);
    ReleaseSaveThumbnailSurfaces();  // an auto save's capture and thumbnail
    m_graphics.Close();
}

void AdventureFixture::PutScenario(const std::wstring& name, const std::string& text) {
    CScenarioAssembler assembler;
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(assembler.AssembleFile(text, bytes, &error)) << error;
    ASSERT_TRUE(WriteWholeFile(m_data.Path() + L"\\vek\\" + name + L".bin", bytes));
}

HRESULT AdventureFixture::CreateAdventure(const AdvPart::SAdventureBootRecord* boot) {
    return AdvPart::CreateAdventureTask(&m_adventure, m_part, 100, boot, nullptr, 900);
}

void AdventureFixture::OpenGraphics() {
    ASSERT_TRUE(m_graphics.Open());
    ASSERT_EQ(m_graphics.CreateGraphics(), S_OK);
}

AdvPart::CTWork_Adventure* AdventureFixture::Work() const {
    AdvPart::CTWork_Adventure* work = nullptr;
    // A failed lookup gives null, so callers check that the creation succeeded before they use the
    // result.
    return SUCCEEDED(GetAdventureWorkOfTask(m_adventure, &work)) ? work : nullptr;
}
