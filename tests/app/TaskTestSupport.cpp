/*
 * Records what the task system does as text that tests can compare. The move, draw and release
 * callbacks add prefixed names to one log and the event handler fills a second list. Both are
 * function-local statics shared by the whole test program, so SetUp empties them before each test
 * and Frame before each frame.
 */
#include "app/TaskTestSupport.h"

namespace {
uint32_t g_sleeps = 0;
}

std::vector<std::wstring>& TaskLog() {
    static std::vector<std::wstring> log;
    return log;
}

std::vector<std::wstring>& TaskEvents() {
    static std::vector<std::wstring> events;
    return events;
}

std::map<CTaskInfo*, std::function<STaskStepResult(CTaskInfo*)>>& TaskScripts() {
    static std::map<CTaskInfo*, std::function<STaskStepResult(CTaskInfo*)>> scripts;
    return scripts;
}

STaskStepResult ScriptedStep(CTaskInfo* task) {
    TaskLog().push_back(std::wstring(L"m:") + task->GetName());
    auto it = TaskScripts().find(task);
    return it == TaskScripts().end() ? TASK_STEP_CONTINUE : it->second(task);
}

STaskStepResult RecordDrawStep(CTaskInfo* task) {
    TaskLog().push_back(std::wstring(L"d:") + task->GetName());
    return TASK_STEP_CONTINUE;
}

STaskStepResult RecordRelease(CTaskInfo* task) {
    TaskLog().push_back(std::wstring(L"r:") + task->GetName());
    // Scripts are keyed by address, so a later task allocated at the same address would otherwise
    // inherit this one.
    TaskScripts().erase(task);
    return TASK_STEP_CONTINUE;
}

int32_t RecordEventHandler(CTaskInfo* task, int32_t code, intptr_t argument) {
    // Codes 3, 4 and 5 carry a task pointer, written as that task's name; other arguments are
    // printed as numbers, as in "T:1:0" and "Parent:4:T".
    std::wstring arg = (code == 3 || code == 4 || code == 5) ? reinterpret_cast<CTaskInfo*>(argument)->GetName()
                                                             : std::to_wstring(argument);
    TaskEvents().push_back(std::wstring(task->GetName()) + L":" + std::to_wstring(code) + L":" + arg);
    return 0;
}

std::vector<std::wstring> MovesOf(const std::vector<std::wstring>& log, wchar_t kind) {
    std::vector<std::wstring> names;
    for (const auto& entry : log) {
        // An entry is one letter, a colon and the name, so "m:Next" gives "Next".
        if (entry[0] == kind) names.push_back(entry.substr(2));
    }
    return names;
}

void TaskControllerTest::SetUp() {
    TaskLog().clear();
    TaskEvents().clear();
    TaskScripts().clear();
    ClearExitErrorRecord();
    m_tasks = new CTaskController;
    // Counting in place of sleeping keeps device restore retries instant.
    m_tasks->SetSleepFunction([](uint32_t) { ++g_sleeps; });
    ASSERT_TRUE(m_control.Initialize());
    ASSERT_TRUE(m_tasks->Initialize(&m_control, &m_device));
    // The scripted device passes loss and reset on to this controller when a restore succeeds.
    m_device.Controller = m_tasks;
    g_pTaskController = m_tasks;
    CTaskInfo* root = m_tasks->GetRootTask();
    root->Step = ScriptedStep;
    root->SetEventHandler(RecordEventHandler);
}

void TaskControllerTest::TearDown() {
    g_pTaskController = nullptr;
    delete m_tasks;
    TaskScripts().clear();
    ClearExitErrorRecord();
}

CTaskInfo* TaskControllerTest::Make(const wchar_t* name, uint32_t mvPrio, uint32_t drPrio) {
    CTaskInfo* task = new CTaskInfo;
    task->SetName(name);
    task->MvPrio() = mvPrio;
    task->DrPrio() = drPrio;
    task->Step = ScriptedStep;
    task->Draw.Step = RecordDrawStep;
    task->SetReleaseHandler(RecordRelease);
    task->SetEventHandler(RecordEventHandler);
    task->Flags |= TASK_VISIBLE;
    return task;
}

CTaskInfo* TaskControllerTest::Add(const wchar_t* name, uint32_t mvPrio, uint32_t drPrio, CTaskInfo* parent) {
    CTaskInfo* task = Make(name, mvPrio, drPrio);
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(m_tasks->InsertTask(parent, task));
    return task;
}

bool TaskControllerTest::Frame() {
    TaskLog().clear();
    TaskEvents().clear();
    return m_tasks->RunFrame();
}

// Reading resets the counter. SetUp does not, so call this first to drop earlier pauses when an
// exact count matters.
uint32_t TakeSleepCount() {
    uint32_t count = g_sleeps;
    g_sleeps = 0;
    return count;
}
