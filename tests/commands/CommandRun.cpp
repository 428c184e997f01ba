/*
 * Runs script commands as small scenarios and sorts what comes of them into runs on, waits or
 * fails. SetUp puts the game's command table, save data and a bare adventure work onto the
 * scenario task; Run wraps the body in a scenario that sets l0 to 1 once the body is passed, and
 * steps frames until that mark shows. The report hook gathers the lines of a run in one string,
 * which LastReport hands out.
 */
#include "commands/CommandRun.h"

#include "Common/ErrorReport.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/Utilitys/PlayModes.h"
#include "Game/AdvPart/GameCommandTable.h"
#include "Game/GameMain.h"
#include "Lib/app/Report.h"

namespace {
std::wstring g_lastReport;
int KeepReport(uint32_t, const wchar_t* text, uintptr_t) {
    g_lastReport += std::wstring(text) + L" || ";
    return 0;
}
CThisGame g_commandGame;
}  // namespace

const char* OutcomeName(ECommandOutcome outcome) {
    return outcome == RUNS_ON ? "runs on" : outcome == WAITS ? "waits" : "fails";
}

const std::wstring& LastReport() { return g_lastReport; }

void CommandRun::SetUp() {
    ScenarioTaskTest::SetUp();
    if (HasFatalFailure()) return;
    g_pGame = &g_commandGame;
    // Local variables of the private data, by name: "rv", the staff roll's flag and one more.
    const wchar_t* names[] = {L"rv", L"bStaffRolePassed", L"nLocal"};
    for (int32_t i = 0; i < 3; ++i)
        if (GetLocalVariableNameList()->IndexOfName(names[i]) < 0) GetLocalVariableNameList()->Add(names[i], i);
    ASSERT_EQ(m_save.InitializeDataSet(), S_OK);
    ASSERT_EQ(AttachLocalSaveData(&m_save), S_OK);
    memcpy(m_table, GetGameCommandTable(), sizeof(m_table));
    m_adventure.reset(new AdvPart::CTWork_Adventure);
    m_work->SetCommandHook(nullptr, m_adventure.get());
    g_SkipMode = g_AutoMode = false;
    SetReportHook(KeepReport);
}

void CommandRun::TearDown() {
    SetReportHook(nullptr);
    ClearExitErrorRecord();
    g_SkipMode = g_AutoMode = false;
    DetachLocalSaveData();
    m_save.ReleaseDataSet();
    ScenarioTaskTest::TearDown();
    // The command hook was given a bare pointer to this work, so it is freed only after the base
    // class has torn down.
    m_adventure.reset();
    g_pGame = nullptr;
}

ECommandOutcome CommandRun::Run(const std::string& body, int frames) {
    g_lastReport.clear();
    ClearExitErrorRecord();
    // A file of its own for each run: the interpreter keeps the files it loaded.
    static uint32_t run = 0;
    const std::wstring name = L"run" + std::to_wstring(++run);
    PutScenario(name, "label start\n" + body + "\n32 $l0 1\nlabel idle\n105\n14 \"idle\"\n");
    Local(0) = 0;
    if (FAILED(Start(name.c_str(), L"start"))) return FAILS;
    for (int i = 0; i < frames; ++i) {
        // Failure is looked at before the mark, so a command that records an exit error fails even
        // if l0 was set in the same frame.
        if (FAILED(Frame()) || IsExitErrorRecorded()) return FAILS;
        if (Local(0) == 1) return RUNS_ON;
    }
    return WAITS;
}
