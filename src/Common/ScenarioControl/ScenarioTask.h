// The scenario task and its script threads. The task's work holds a tree of script
// threads whose root is embedded in the work; every frame the task walks the tree, parent
// before children, and lets each thread run commands through the handler table until a
// command waits. Script threads are a data structure on the main thread.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/ScenarioControl/ParamAccess.h"
#include "Common/ScenarioControl/ScenarioFile.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/LinkList.h"

class CTWork_Scenario;
class CScenarioThread;
class CScenarioVariable;

// A script-command handler; *again is false on entry, and setting it runs the thread's
// (usually new) current handler at once.
using ScriptHandler = HRESULT (*)(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
// Per-command hook: (two ints, context, out result).
using ScenarioCommandHook = HRESULT (*)(int32_t a, int32_t b, void* context, int32_t* result);

// Commands a thread runs in one turn before its turn is ended with a log line.
constexpr uint32_t kMaxCommandsPerTurn = 100000;

// The wait object of a command that has to wait; owned by its thread.
class IScriptCommandWork : public virtual CDebugHierarchy {
public:
    ~IScriptCommandWork() override = default;
};

using ScenarioThreadNode = CLinkListNode<uint16_t, CScenarioThread*>;

class CScenarioThread : public ScenarioThreadNode {
public:
    CScenarioThread();
    ~CScenarioThread() override;  // destroys the subtree and gives the scene record back

    HRESULT Init(CLocalSceneParamList* list, CLocalSceneParam* record, CScenarioVariable* globals,
                 CScenarioVariable* locals, uint32_t base);
    CScenarioThread* FindChild(uint16_t id);
    CScenarioThread* FindByPath(const uint16_t* ids, uint32_t count);
    // Writes the id path (root id first) into ids[kScenePathIds + 1].
    void GetPath(uint16_t* ids, uint32_t* count) const;
    HRESULT AddChild(CScenarioThread* child);
    void DeleteChildren();
    CScenarioThread* FirstChild();
    CScenarioThread* NextSibling();  // null after the parent's last child
    uint32_t GetChildCount() const;
    HRESULT LoadScenario(const wchar_t* name);
    HRESULT CallCommandHook(int32_t a, int32_t b, int32_t* result);

    CScenarioThread* Parent;
    ScenarioThreadNode Children;  // ring head; ascending ids
    uint16_t Id;
    CParamAccess3 Access;
    wchar_t FileName[kScenarioNameChars + 1];
    int32_t LineMark;
    uint8_t Digest[16];
    CScenarioFile Files;
    ScenarioCommandHook Hook;
    void* HookContext;
    const ScriptHandler* Handlers;
    uint32_t HandlerCount;
    ScriptHandler Current;
    ScriptHandler Resume;
    ScriptHandler Default;
    IScriptCommandWork* CommandWork;
    CLocalSceneParam* SceneRecord;
    CLocalSceneParamList* SceneList;
    bool Finished;
};

// The scene records its threads hold may be replaced under a running command (a restore
// point read, a stacked scenario's state put back): the work is told first, lets go of every
// record and runs no thread from then on, until a start or resume binds the tree again.
class CTWork_Scenario : public ITaskWork, public ISceneRecordHolder {
public:
    CTWork_Scenario();
    ~CTWork_Scenario() override;

    void ReleaseSceneRecords(CLocalSceneParamList* list, bool listEnds) override;
    // Binds the work and its root thread to a list (and leaves the one it had).
    void BindSceneList(CLocalSceneParamList* list);

    HRESULT Init(CLocalSceneParamList* list, CScenarioVariable* globals, CScenarioVariable* locals, uint32_t base);
    void SetHandlerTable(const ScriptHandler* table, uint32_t count, ScriptHandler defaultHandler);
    void SetCommandHook(ScenarioCommandHook hook, void* context);
    HRESULT CreateThread(CScenarioThread* parent, const wchar_t* name, CLocalSceneParam* record, CScenarioThread** out);
    HRESULT CreateThreadAtPath(const uint16_t* path, uint32_t length, const wchar_t* name, CLocalSceneParam* record,
                               CScenarioThread** out);
    static void DeleteThread(CScenarioThread* thread);

    CScenarioVariable* Globals;
    CScenarioVariable* Locals;
    uint32_t Base;
    CLocalSceneParamList* SceneList;
    ScenarioCommandHook Hook;
    void* HookContext;
    const ScriptHandler* Handlers;
    uint32_t HandlerCount;
    ScriptHandler Default;
    CScenarioThread Root;
    bool RecordsReleased;  // the threads let go of their records and do not run
};

// Task level.
HRESULT CreateScenarioTask(CTaskInfo** task, CTaskInfo* parent, uint32_t priority, CLocalSceneParamList* list,
                           CScenarioVariable* globals, CScenarioVariable* locals, uint32_t base,
                           const ScriptHandler* table, uint32_t count, ScriptHandler defaultHandler,
                           ScenarioCommandHook hook, void* hookContext);
HRESULT StartScenarioTask(CTaskInfo* task, CLocalSceneParamList* list, const wchar_t* file, const wchar_t* label,
                          bool thirdTable);
HRESULT ResumeScenarioTask(CTaskInfo* task, CLocalSceneParamList* list);
HRESULT RedispatchScenarioTask(CTaskInfo* task);
bool IsScenarioChanged(CTaskInfo* task, int32_t* count);
HRESULT StoreScenarioDigests(CTaskInfo* task);
CScenarioThread* GetScenarioRootThread(CTaskInfo* task);
HRESULT AdvanceScenarioTask(CTaskInfo* task, bool* wrapped, uint32_t n);
HRESULT SetScenarioTaskHandler(CTaskInfo* task, ScriptHandler handler, ScriptHandler resume);
// One frame of the task: the thread tree runs once. The move step reports a failure
// through the fatal error report.
HRESULT RunScenarioFrame(CTaskInfo* task);
STaskStepResult ScenarioTaskStep(CTaskInfo* task);
HRESULT RunThreadTree(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread);

// Thread level.
HRESULT AdvanceToNextCommand(CScenarioThread* thread, bool* wrapped, uint32_t n);
HRESULT DispatchCurrentCommand(CScenarioThread* thread);
HRESULT DispatchAtPosition(CScenarioThread* thread);
ScriptHandler LookUpHandler(CScenarioThread* thread, uint32_t number);
void SetHandler(CScenarioThread* thread, ScriptHandler handler, ScriptHandler resume);
HRESULT SetThreadHandlers(CScenarioThread* thread, ScriptHandler handler, ScriptHandler resume);
HRESULT ResumeHandler(CScenarioThread* thread);
HRESULT ResumeNextHandler(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
void SetCommandWork(CScenarioThread* thread, IScriptCommandWork* work);
HRESULT LoadThreadScenario(CScenarioThread* thread, const wchar_t* file, const wchar_t* label, int32_t offset,
                           bool byLabel, bool thirdTable);
HRESULT LoadThreadAtOffset(CScenarioThread* thread, const wchar_t* file, int32_t offset);
HRESULT JumpThreadToLabel(CScenarioThread* thread, const wchar_t* file, const wchar_t* label, bool thirdTable);

HRESULT InvalidCommandHandler(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
// A thread placed at the end of its code (a label after the last command) has run out of
// commands and ends there, as by the end-thread command; the root, which never ends, stays.
HRESULT EndOfCodeHandler(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT NotImplementedCommandHandler(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
