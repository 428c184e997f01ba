// Script commands run on a scenario task without a controller whose commands reach an
// adventure work of the test's own (no play screen: its tasks are absent). Each case is a
// scenario that runs the command and then sets local variable l0 to 1.
#pragma once
#include <memory>
#include <string>

#include "Game/AdvPart/AdvPartWork.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "scenario/ScenarioSupport.h"

enum ECommandOutcome { RUNS_ON, WAITS, FAILS };
const char* OutcomeName(ECommandOutcome outcome);
// The report lines of the last run, joined.
const std::wstring& LastReport();

class CommandRun : public ScenarioTaskTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs the body (scenario lines) after "label start" for up to frames frames.
    ECommandOutcome Run(const std::string& body, int frames = 4);
    int32_t* Rv() { return FindScenarioVariable(L"rv"); }

    std::unique_ptr<AdvPart::CTWork_Adventure> m_adventure;
    CLocalSaveData m_save;
};
