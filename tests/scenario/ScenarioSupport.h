// Fixtures of the scenario tests: a data folder of their own with a loose "vek" folder,
// scenarios assembled from their text form, variable sets, and the report lines.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/Utilitys/Utility.h"
#include "Lib/app/File.h"
#include "common/ScenarioAssembler.h"
#include "common/TestSupport.h"

// Collects the report lines while it lives.
class CReportLines {
public:
    CReportLines();
    ~CReportLines();
    static std::vector<std::wstring>& Lines();
    static bool Has(const wchar_t* text);

private:
    static int Hook(uint32_t, const wchar_t* text, uintptr_t);
};

// Assembles a scenario; variables "rv" (0), "g1" (1), "g49" (49), "l0" (0x8000), "l1" (0x8001).
std::vector<uint8_t> AssembleScenario(const std::string& text);
// A test-only file on disk holding bytes, reopened for each read.
class CScratchFile {
public:
    explicit CScratchFile(const std::wstring& path);
    ~CScratchFile();
    // Replaces the content and puts the file pointer at the start.
    HANDLE Reset(const std::vector<uint8_t>& bytes);
    HANDLE Handle() const { return m_file; }
    // Its reader and writer: a duplicate of the handle, sharing the file position.
    CRWFile* File() {
        if (m_rw.GetHandle() == INVALID_HANDLE_VALUE) m_rw.OpenFromHandle(m_file);
        return &m_rw;
    }
    std::vector<uint8_t> ReadAll();

private:
    HANDLE m_file;
    CRWFile m_rw;
};

class ScenarioDataTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes vek\<name>.bin (or any content name) into the loose folder.
    void PutContent(const std::wstring& name, const std::vector<uint8_t>& bytes);
    void PutScenario(const std::wstring& name, const std::string& text) {
        PutContent(name + L".bin", AssembleScenario(text));
    }

    CTempFolder m_temp;
    std::wstring m_dataFolder;
    std::wstring m_savedDataFolder;
};

// A scenario task without a controller: a task node with a scenario work, the scene
// records and the two variable sets, and the built-in handler table plus test commands.
class ScenarioTaskTest : public ScenarioDataTest {
protected:
    void SetUp() override;
    void TearDown() override;
    HRESULT Start(const wchar_t* file, const wchar_t* label);
    HRESULT Frame() { return RunScenarioFrame(&m_task); }
    CScenarioThread* Root() { return &m_work->Root; }
    int32_t& Global(uint32_t index) { return m_globals.GetValues()[index]; }
    int32_t& Local(uint32_t index) { return m_locals.GetValues()[index]; }

    // Test commands: 200 "log" records "<thread path>:<int>" and goes on; 201 waits a frame
    // (like 105) after recording.
    static std::vector<std::wstring>& Log();
    static HRESULT LogCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again);

    CScenarioVariableNameList m_globalNames, m_localNames;
    CScenarioVariable m_globals, m_locals;
    CLocalSceneParamList m_scenes;
    ScriptHandler m_table[239];
    CTaskInfo m_task;
    CTWork_Scenario* m_work = nullptr;
};

std::wstring PathText(CScenarioThread* thread);
