/*
 * Sets up the surroundings a scenario test runs in and records what the code under test did, in
 * plain lists that a test can compare. Scenario text is assembled to bytes and written into a
 * loose folder below a temporary data folder, from which a task loads it by name. Commands 200 and
 * 201 are routed to a handler that logs the thread path and a value, so the log shows the order in
 * which threads ran. The log and the report lines are static and outlive a single test, so both
 * are cleared when a fixture or collector starts.
 */
#include "scenario/ScenarioSupport.h"

#include <cstring>

#include "Common/ScenarioControl/ScenarioBuiltins.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "Lib/app/Report.h"

// The list is static and there is one hook, so two collectors must not overlap: the second empties
// the lines of the first, and its destructor removes the hook for both.
CReportLines::CReportLines() {
    SetReportHook(Hook);
    Lines().clear();
}
CReportLines::~CReportLines() { SetReportHook(nullptr); }
std::vector<std::wstring>& CReportLines::Lines() {
    static std::vector<std::wstring> lines;
    return lines;
}
bool CReportLines::Has(const wchar_t* text) {
    for (const std::wstring& line : Lines())
        if (line.find(text) != std::wstring::npos) return true;
    return false;
}
int CReportLines::Hook(uint32_t, const wchar_t* text, uintptr_t) {
    Lines().push_back(text);
    return 0;
}

std::vector<uint8_t> AssembleScenario(const std::string& text) {
    CScenarioAssembler assembler;
    assembler.DefineVariable("rv", 0);
    assembler.DefineVariable("g1", 1);
    assembler.DefineVariable("g49", 49);
    assembler.DefineVariable("l0", 0x8000);
    assembler.DefineVariable("l1", 0x8001);
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(assembler.AssembleFile(text, bytes, &error)) << error;
    return bytes;
}

CScratchFile::CScratchFile(const std::wstring& path) {
    m_file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}
CScratchFile::~CScratchFile() {
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
}
// Writes over the old bytes from the start, then cuts the file there. Without SetEndOfFile a
// shorter content would keep the tail of a longer one before it.
HANDLE CScratchFile::Reset(const std::vector<uint8_t>& bytes) {
    SetFilePointer(m_file, 0, nullptr, FILE_BEGIN);
    DWORD done = 0;
    if (!bytes.empty()) WriteFile(m_file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    SetEndOfFile(m_file);
    SetFilePointer(m_file, 0, nullptr, FILE_BEGIN);
    return m_file;
}
std::vector<uint8_t> CScratchFile::ReadAll() {
    DWORD size = GetFileSize(m_file, nullptr);
    std::vector<uint8_t> bytes(size);
    SetFilePointer(m_file, 0, nullptr, FILE_BEGIN);
    DWORD done = 0;
    if (size) ReadFile(m_file, bytes.data(), size, &done, nullptr);
    return bytes;
}

void ScenarioDataTest::SetUp() {
    m_savedDataFolder = GetDataFolder();
    m_dataFolder = m_temp.Path() + L"\\";
    CreateDirectoryW((m_dataFolder + L"vek").c_str(), nullptr);
    SetDataFolder(m_dataFolder.c_str());
    SetDataSourceModeForTest(2);
}

void ScenarioDataTest::TearDown() {
    SetDataFolder(m_savedDataFolder.c_str());
    SetDataSourceModeForTest(kDataSourceMode);
}

void ScenarioDataTest::PutContent(const std::wstring& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(WriteWholeFile(m_dataFolder + L"vek\\" + name, bytes));
}

std::vector<std::wstring>& ScenarioTaskTest::Log() {
    static std::vector<std::wstring> log;
    return log;
}

std::wstring PathText(CScenarioThread* thread) {
    uint16_t ids[16];
    uint32_t n = 0;
    thread->GetPath(ids, &n);
    std::wstring text;
    for (uint32_t i = 0; i < n; ++i) text += (i ? L"." : L"") + std::to_wstring(ids[i]);
    return text;
}

HRESULT ScenarioTaskTest::LogCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    // The code is read first, because setting up the parameters and advancing move the reader off
    // the command record.
    const bool wait = thread->Access.Reader().GetCode() == 201;
    CParamCtrl3 params(&thread->Access);
    HRESULT hr = params.ParamSetup(1);
    if (FAILED(hr)) return hr;
    int32_t value = 0;
    hr = params.GetInt(0, &value);
    if (FAILED(hr)) return hr;
    Log().push_back(PathText(thread) + L":" + std::to_wstring(value));
    // The thread moves on before its turn ends, so after 201 the next frame begins at the
    // following command and does not log the same one twice.
    hr = AdvanceToNextCommand(thread, nullptr, 0);
    if (FAILED(hr)) return hr;
    *again = !wait;
    return S_OK;
}

void ScenarioTaskTest::SetUp() {
    ScenarioDataTest::SetUp();
    Log().clear();
    m_globalNames.Add(L"rv", 0);
    m_globalNames.Add(L"g1", 1);
    m_localNames.Add(L"l0", 0);
    ASSERT_EQ(m_globals.Init(50, &m_globalNames), S_OK);
    ASSERT_EQ(m_locals.Init(500, &m_localNames), S_OK);
    // The table is a copy, so replacing 200 and 201 leaves the built-in table as it is for other
    // tests.
    memcpy(m_table, GetBuiltinCommandTable(), sizeof(m_table));
    m_table[200] = m_table[201] = LogCommand;
    m_work = new CTWork_Scenario;
    m_task.Work = m_work;
    ASSERT_EQ(m_work->Init(&m_scenes, &m_globals, &m_locals, 0x8000), S_OK);
    m_work->SetHandlerTable(m_table, 239, NopCommand);
    m_work->SetCommandHook(nullptr, nullptr);
}

void ScenarioTaskTest::TearDown() {
    m_task.Work = nullptr;
    delete m_work;
    ScenarioDataTest::TearDown();
}

HRESULT ScenarioTaskTest::Start(const wchar_t* file, const wchar_t* label) {
    return StartScenarioTask(&m_task, &m_scenes, file, label, false);
}
