/*
 * Runs scripts as a tree of threads inside one task. CreateScenarioTask builds the task and its
 * work, then StartScenarioTask loads the root at a label, or ResumeScenarioTask rebuilds the tree
 * from saved scene records. On each step a thread calls its Current handler, and the dispatch
 * functions choose that handler from the reader's position and note the position in the scene
 * record. The records belong to a list outside the tree: once they are released, no thread runs
 * until BindSceneList ties the work to a list again.
 */
#include "Common/ScenarioControl/ScenarioTask.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>
#include <typeinfo>
#include <vector>

#include "Common/ErrorReport.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/main.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace {

// Stands in when no hook is set, so callers get a success and a result of 0.
HRESULT NoOpCommandHook(int32_t, int32_t, void*, int32_t* result) {
    if (result) *result = 0;
    return S_OK;
}

// A record's path ends with the thread's own id, which tells it apart from its siblings; an empty
// path gives 0.
uint16_t LastIdOf(const CLocalSceneParam* record) {
    return record->GetPathLength() ? record->GetPath()[record->GetPathLength() - 1] : 0;
}

// Notes where the thread stands, so that ResumeScenarioTask can load the same file at the same
// offset. The reader must already be at the command to be saved.
void WriteSceneRecord(CScenarioThread* thread) {
    if (!thread->SceneRecord) return;
    thread->SceneRecord->SetCommandOffset(static_cast<int32_t>(thread->Access.Reader().GetOffset()));
    thread->SceneRecord->SetLineNumber(thread->LineMark);
}

// Visits the thread and then its subtree, depth first; stops at the first failure.
template <class F>
HRESULT WalkThreads(CScenarioThread* thread, F&& visit) {
    HRESULT hr = visit(thread);
    if (FAILED(hr)) return hr;
    // The sibling link is read after the child's subtree was visited, so a visitor must not delete
    // threads.
    for (CScenarioThread* child = thread->FirstChild(); child; child = child->NextSibling()) {
        hr = WalkThreads(child, visit);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Ends every thread but the root and binds the root to a scene record list. The ended
// threads leave the records they pointed at alone: the list may have been reloaded in place
// since, so that new records stand at the old addresses.
void ResetThreadTree(CTWork_Scenario* work, CLocalSceneParamList* list) {
    CScenarioThread* root = &work->Root;
    WalkThreads(root, [root](CScenarioThread* t) {
        if (t != root) {
            // With these pointers null, the destructor skips RemoveThreadParam.
            t->SceneRecord = nullptr;
            t->SceneList = nullptr;
        }
        return S_OK;
    });
    root->DeleteChildren();
    // Also clears RecordsReleased, which lets the tree run again.
    work->BindSceneList(list);
}

HRESULT GetWork(CTaskInfo* task, CTWork_Scenario** work) {
    HRESULT hr = GetTaskWorkAs<CTWork_Scenario>(task, work);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

// Gives one thread its turn: handlers run back to back while they set again, and a handler that
// leaves it false ends the turn until the next step. Each pass reads Current afresh, because the
// handler before may have replaced it.
HRESULT RunHandlers(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread) {
    if (work->RecordsReleased) return S_OK;
    // A running thread needs a record to store its position in and the list that record belongs
    // to.
    if (!thread->SceneRecord || !thread->SceneList) {
        REPORT_ERR();
        return E_PENDING;
    }
    for (uint32_t commands = 1;; ++commands) {
        if (!thread->Current) {
            REPORT_ERR();
            return E_FAIL;
        }
        bool again = false;
        HRESULT hr = thread->Current(task, work, thread, &again);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        // The handler may have ended its own thread or caused the records to be released, so both
        // flags are checked before another command runs.
        if (!again || thread->Finished || work->RecordsReleased) return S_OK;
        // Keeps a script that loops without waiting from blocking the whole program. Current stays
        // as it is, so the thread carries on from there at its next turn.
        if (commands >= kMaxCommandsPerTurn) {
            LogReport(SRC_LOC, REPORT_WARNING,
                      L"script thread %u ran %u commands without waiting (\"%ls\" 0x%08x); its turn ends here",
                      thread->Id, commands, thread->FileName, thread->Access.Reader().GetOffset());
            return S_OK;
        }
    }
}

}  // namespace

// ---- CScenarioThread ----

CScenarioThread::CScenarioThread()
    : Parent(nullptr), Id(0), FileName{}, LineMark(0), Digest{}, Hook(NoOpCommandHook), HookContext(nullptr),
      Handlers(nullptr), HandlerCount(0), Current(InvalidCommandHandler), Resume(nullptr), Default(nullptr),
      CommandWork(nullptr), SceneRecord(nullptr), SceneList(nullptr), Finished(false) {
    // The tree links plain nodes, and Value leads from a node back to its thread. The Children
    // node is the list's head, not a thread.
    Value = this;
}

// Ends the thread with its whole subtree. Its scene record leaves the list too, unless the
// pointers were set to null beforehand because the record is no longer the thread's to remove.
CScenarioThread::~CScenarioThread() {
    SetCommandWork(this, nullptr);
    if (SceneList && SceneRecord) SceneList->RemoveThreadParam(SceneRecord);
    SceneRecord = nullptr;
    // The attached reader belongs to an entry of Files, so it is let go before the cache deletes
    // it.
    Access.Reset();
    Files.Clear();
    DeleteChildren();
    Unlink();
    Parent = nullptr;
}

// Ties the thread to its record and variables, but loads no script. Until one is loaded, Current
// is the handler that reports an invalid command.
HRESULT CScenarioThread::Init(CLocalSceneParamList* list, CLocalSceneParam* record, CScenarioVariable* globals,
                              CScenarioVariable* locals, uint32_t base) {
    // Local variable ids start at base, so base must not lie below the global count or the ranges
    // would overlap. With 50 globals, base 32768 and 500 locals, the sum is 33268 and passes. The
    // sum is taken in 64 bits so that it can't wrap around.
    if (!list || !record || !globals || !locals || base < globals->GetCount() ||
        static_cast<uint64_t>(base) + locals->GetCount() > 0xFFFFFFFFull || !list->Contains(record)) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    SetCommandWork(this, nullptr);
    Id = LastIdOf(record);
    SceneRecord = record;
    SceneList = list;
    Access.Bind(globals, locals, base);
    Current = InvalidCommandHandler;
    Resume = nullptr;
    Default = nullptr;
    Finished = false;
    return S_OK;
}

// The sibling list is a ring closed by the parent's Children node, so a head that is alone means
// no children.
CScenarioThread* CScenarioThread::FirstChild() { return Children.IsAlone() ? nullptr : Children.Next->Value; }

CScenarioThread* CScenarioThread::NextSibling() {
    // Coming back to the parent's head node means this was the last sibling.
    if (!Parent || Next == &Parent->Children) return nullptr;
    return Next->Value;
}

uint32_t CScenarioThread::GetChildCount() const {
    uint32_t n = 0;
    for (const ScenarioThreadNode* q = Children.Next; q != &Children; q = q->Next) ++n;
    return n;
}

CScenarioThread* CScenarioThread::FindChild(uint16_t id) {
    for (ScenarioThreadNode* q = Children.Next; q != &Children; q = q->Next)
        if (q->Key == id) return q->Value;
    return nullptr;
}

// The path is relative: its first id names a child of this thread, not the thread itself. A
// missing step gives null without a report, while an empty path is reported as an error.
CScenarioThread* CScenarioThread::FindByPath(const uint16_t* ids, uint32_t count) {
    if (!ids || count == 0) {
        REPORT_ERR();
        return nullptr;
    }
    CScenarioThread* thread = this;
    for (uint32_t i = 0; i < count && thread; ++i) thread = thread->FindChild(ids[i]);
    return thread;
}

// Climbs from the thread to the root and then turns the ids round: thread 5 under 3 under a root
// with id 0 collects 5, 3, 0 and returns 0, 3, 5. At most 64 ids are written, so ids needs room
// for that many, or the caller first asks for the count with ids null.
void CScenarioThread::GetPath(uint16_t* ids, uint32_t* count) const {
    uint16_t reversed[64];
    uint32_t n = 0;
    for (const CScenarioThread* t = this; t && n < 64; t = t->Parent) reversed[n++] = t->Id;
    if (count) *count = n;
    if (ids)
        for (uint32_t i = 0; i < n; ++i) ids[i] = reversed[n - 1 - i];
}

// On success the parent owns the child and deletes it with itself; on failure it stays with the
// caller, as CreateThread shows.
HRESULT CScenarioThread::AddChild(CScenarioThread* child) {
    if (!child) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    if (child->Parent) return E_PENDING;
    Children.InsertByKey(child->Id, child);
    child->Parent = this;
    return S_OK;
}

// Each child takes itself out of the ring in its destructor, which is what brings this loop to its
// end.
void CScenarioThread::DeleteChildren() {
    while (!Children.IsAlone()) delete Children.Next->Value;
}

// Switches the thread to another file: the reader comes from the thread's own cache, and the
// digest is kept for the later comparison in IsScenarioChanged. The scene record is left alone
// here; LoadThreadScenario updates it.
HRESULT CScenarioThread::LoadScenario(const wchar_t* name) {
    CCdReader3Factor* reader = nullptr;
    uint8_t digest[16];
    HRESULT hr = Files.Get(name, &reader, digest);
    if (FAILED(hr)) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, kProgramTitle, L"シナリオファイル \"%ls\" が存在していません。\n[hr%08x]",
                      name ? name : L"", static_cast<uint32_t>(hr));
        return hr;
    }
    Access.Reader().Attach(reader);
    memcpy(Digest, digest, sizeof(Digest));
    // Gives the thread a handler for the reader's present position. A caller that then seeks
    // elsewhere has to dispatch again.
    hr = DispatchAtPosition(this);
    if (FAILED(hr)) return hr;
    const size_t n = wcslen(name);
    if (n > kScenarioNameChars) return ReportHResult(SRC_LOC, STRSAFE_E_INSUFFICIENT_BUFFER);
    wmemcpy(FileName, name, n + 1);
    return S_OK;
}

HRESULT CScenarioThread::CallCommandHook(int32_t a, int32_t b, int32_t* result) {
    if (!result) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    *result = 0;
    HRESULT hr = (Hook ? Hook : NoOpCommandHook)(a, b, HookContext, result);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // Passes on hr itself, so a success code other than S_OK reaches the caller.
    return hr;
}

// ---- CTWork_Scenario ----

CTWork_Scenario::CTWork_Scenario()
    : Globals(nullptr), Locals(nullptr), Base(kLocalVariableIdBase), SceneList(nullptr), Hook(NoOpCommandHook),
      HookContext(nullptr), Handlers(nullptr), HandlerCount(0), Default(nullptr), RecordsReleased(false) {}

CTWork_Scenario::~CTWork_Scenario() {
    if (SceneList) SceneList->RemoveHolder(this);
}

// Cuts the tree loose from records that are about to become invalid. Every thread using the list
// loses both pointers, so neither a later position update nor a destructor touches an old record.
void CTWork_Scenario::ReleaseSceneRecords(CLocalSceneParamList* list, bool listEnds) {
    if (list != SceneList) return;
    WalkThreads(&Root, [list](CScenarioThread* t) {
        if (t->SceneList == list) {
            t->SceneRecord = nullptr;
            t->SceneList = nullptr;
        }
        return S_OK;
    });
    // Logged only on the first release; repeated calls before the next binding stay quiet.
    if (!RecordsReleased)
        LogReport(SRC_LOC, REPORT_INFO, L"scenario : the scene records were replaced; the script threads stop");
    RecordsReleased = true;
    // When only the records are replaced, the work stays a holder of the list; when the list
    // itself ends, that tie has to go as well.
    if (listEnds) {
        list->RemoveHolder(this);
        SceneList = nullptr;
    }
}

// The one place where list, root record and holder entry change together. It affects the root
// only, so ResetThreadTree deletes the children first.
void CTWork_Scenario::BindSceneList(CLocalSceneParamList* list) {
    if (SceneList && SceneList != list) SceneList->RemoveHolder(this);
    SceneList = list;
    if (list) list->AddHolder(this);
    Root.SceneList = list;
    Root.SceneRecord = list ? list->GetRoot() : nullptr;
    RecordsReleased = false;
}

HRESULT CTWork_Scenario::Init(CLocalSceneParamList* list, CScenarioVariable* globals, CScenarioVariable* locals,
                              uint32_t base) {
    if (!list || !globals || !locals || globals->GetCount() > base ||
        static_cast<uint64_t>(base) + locals->GetCount() > 0xFFFFFFFFull) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    Globals = globals;
    Locals = locals;
    Base = base;
    HRESULT hr = Root.Init(list, list->GetRoot(), globals, locals, base);
    if (FAILED(hr)) return hr;
    // Registers the work with the list only after the root has accepted its arguments.
    BindSceneList(list);
    return S_OK;
}

// Only the work and the root are changed: threads created later copy the table from the work,
// while existing children keep theirs. The table is not copied, so it must outlive the threads.
void CTWork_Scenario::SetHandlerTable(const ScriptHandler* table, uint32_t count, ScriptHandler defaultHandler) {
    Handlers = table;
    // A null table counts as empty, so LookUpHandler refuses each number instead of reading
    // through the null pointer.
    HandlerCount = table ? count : 0;
    Default = defaultHandler;
    Root.Handlers = Handlers;
    Root.HandlerCount = HandlerCount;
    Root.Default = Default;
}

// Reaches the root and threads created afterwards, like the handler table. A null hook becomes the
// no-op one.
void CTWork_Scenario::SetCommandHook(ScenarioCommandHook hook, void* context) {
    Hook = hook ? hook : NoOpCommandHook;
    HookContext = context;
    Root.Hook = Hook;
    Root.HookContext = context;
}

// Builds a complete thread before linking it into the tree, so each failure can simply delete it.
// The name is only checked for null; the script is loaded by a separate call.
HRESULT CTWork_Scenario::CreateThread(CScenarioThread* parent, const wchar_t* name, CLocalSceneParam* record,
                                      CScenarioThread** out) {
    if (!parent || !name || !record) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    const uint16_t id = LastIdOf(record);
    // Paths name threads by id, so two siblings with one id could not be told apart.
    if (parent->FindChild(id)) {
        REPORT_ERR();
        return HRESULT_FROM_WIN32(ERROR_OBJECT_ALREADY_EXISTS);
    }
    CScenarioThread* thread = new (std::nothrow) CScenarioThread;
    if (!thread) {
        LogReport(SRC_LOC, REPORT_ERROR, L"bad allocation");
        return E_OUTOFMEMORY;
    }
    HRESULT hr = thread->Init(SceneList, record, Globals, Locals, Base);
    if (FAILED(hr)) {
        delete thread;
        return hr;
    }
    // FindChild compares Key, so it has to equal the thread's id.
    thread->Key = id;
    thread->Handlers = Handlers;
    thread->HandlerCount = HandlerCount;
    thread->Default = Default;
    thread->Current = InvalidCommandHandler;
    thread->Hook = Hook ? Hook : NoOpCommandHook;
    thread->HookContext = HookContext;
    hr = parent->AddChild(thread);
    if (FAILED(hr)) {
        delete thread;
        return hr;
    }
    if (out) *out = thread;
    return S_OK;
}

// The path is that of the parent and begins with the root's own id, which is skipped. For path 0,
// 3 and length 2 the parent is the root's child 3; a length of 0 or 1 means the root itself.
HRESULT CTWork_Scenario::CreateThreadAtPath(const uint16_t* path, uint32_t length, const wchar_t* name,
                                            CLocalSceneParam* record, CScenarioThread** out) {
    CScenarioThread* parent = &Root;
    if (length > 1) {
        parent = path ? Root.FindByPath(path + 1, length - 1) : nullptr;
        if (!parent) {
            REPORT_ERR();
            return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
        }
    }
    return CreateThread(parent, name, record, out);
}

void CTWork_Scenario::DeleteThread(CScenarioThread* thread) {
    if (!thread || !thread->Parent) {  // the root lives as long as the work
        REPORT_ERR();
        return;
    }
    // The destructor unlinks the thread, ends its children and removes their records from the
    // list.
    delete thread;
}

// ---- thread level ----

ScriptHandler LookUpHandler(CScenarioThread* thread, uint32_t number) {
    // With a count of 100 the valid numbers are 0 to 99. A bad number or an empty slot yields
    // InvalidCommandHandler, not null, so the script fails when the thread next runs rather than
    // at this lookup.
    if (number >= thread->HandlerCount) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, kProgramTitle,
                      L"スクリプトのコマンドＩＤが不正です。スクリプトハンドラが存在しません。\nID=%u", number);
        REPORT_ERR();
        return InvalidCommandHandler;
    }
    ScriptHandler handler = thread->Handlers[number];
    if (!handler) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, kProgramTitle, L"指定されたコマンドは利用できません。\nID=%u", number);
        REPORT_ERR();
        return InvalidCommandHandler;
    }
    return handler;
}

// Chooses the handler for the reader's position and forgets any pending resume handler. The
// command work and the scene record stay untouched, which sets this apart from
// DispatchCurrentCommand.
HRESULT DispatchAtPosition(CScenarioThread* thread) {
    if (!thread || !thread->Access.Reader().IsReady()) {
        REPORT_ERR();
        return E_FAIL;
    }
    const CCdReader31& reader = thread->Access.Reader();
    // At the end of the code there is no command to read, so that case is decided first.
    thread->Current = reader.IsAtEnd() ? EndOfCodeHandler : LookUpHandler(thread, reader.GetCode());
    thread->Resume = nullptr;
    if (!thread->Current) {
        REPORT_ERR();
        return E_FAIL;
    }
    return S_OK;
}

// Starts the command at the present position from scratch: state left by an earlier run of it is
// deleted and the position is saved.
HRESULT DispatchCurrentCommand(CScenarioThread* thread) {
    HRESULT hr = DispatchAtPosition(thread);
    if (FAILED(hr)) return hr;
    SetCommandWork(thread, nullptr);
    WriteSceneRecord(thread);
    return S_OK;
}

// With n = 0 the reader moves one command on from where it is. With n above 0 it first returns to
// the offset in the scene record and then takes n + 1 steps, so n = 2 ends three commands after
// the saved one.
HRESULT AdvanceToNextCommand(CScenarioThread* thread, bool* wrapped, uint32_t n) {
    if (!thread || !thread->Access.Reader().IsReady()) {
        REPORT_ERR();
        return E_FAIL;
    }
    CCdReader31& reader = thread->Access.Reader();
    if (n && thread->SceneRecord) {
        const int32_t offset = thread->SceneRecord->GetCommandOffset();
        reader.SetPosition(offset < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(offset));
    }
    bool anyWrap = false;
    for (uint32_t i = 0; i <= n; ++i) anyWrap |= reader.NextCommand() != 0;
    // True if at least one of the steps reported a wrap.
    if (wrapped) *wrapped = anyWrap;
    thread->Current = LookUpHandler(thread, reader.GetCode());
    thread->Resume = nullptr;
    if (!thread->Current) {
        REPORT_ERR();
        return E_FAIL;
    }
    // Deletes the finished command's state, so a handler that calls this function must not use its
    // command work afterwards.
    SetCommandWork(thread, nullptr);
    WriteSceneRecord(thread);
    return S_OK;
}

// Changes the handlers only. Position and command work stay, so several handlers can share the
// work of one command.
void SetHandler(CScenarioThread* thread, ScriptHandler handler, ScriptHandler resume) {
    thread->Current = handler;
    thread->Resume = resume;
}

HRESULT SetThreadHandlers(CScenarioThread* thread, ScriptHandler handler, ScriptHandler resume) {
    if (!thread || !handler) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // The resume handler may be null; then ResumeHandler has nothing to return to and reports an
    // error.
    SetHandler(thread, handler, resume);
    return S_OK;
}

HRESULT ResumeHandler(CScenarioThread* thread) {
    if (!thread || !thread->Resume) {
        REPORT_ERR();
        return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
    }
    thread->Current = thread->Resume;
    // A resume handler serves once; a second call without a new one fails.
    thread->Resume = nullptr;
    return S_OK;
}

// Usable as a Current handler that just hands over to the stored one. It leaves again unset, so
// the resumed handler first runs at the thread's next turn.
HRESULT ResumeNextHandler(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    HRESULT hr = ResumeHandler(thread);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
    }
    return S_OK;
}

// The thread owns its command work. Setting the same pointer again does nothing, since it would
// otherwise delete the object it is about to keep.
void SetCommandWork(CScenarioThread* thread, IScriptCommandWork* work) {
    if (!thread || thread->CommandWork == work) return;
    delete thread->CommandWork;
    thread->CommandWork = work;
}

// Loads a file and places the thread at a label or at a checked offset. If the label or offset is
// refused, the thread already has the new file attached while its scene record still describes the
// old position.
HRESULT LoadThreadScenario(CScenarioThread* thread, const wchar_t* file, const wchar_t* label, int32_t offset,
                           bool byLabel, bool thirdTable) {
    if (!thread || !file) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    HRESULT hr = thread->LoadScenario(file);
    if (FAILED(hr)) return hr;
    CCdReader31& reader = thread->Access.Reader();
    if (byLabel) {
        // Tables count from 0 here, so 2 is the third one.
        const bool found = label && (thirdTable ? reader.SeekLabelInTable(label, 2) : reader.SeekLabel(label));
        if (!found) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error : label \"%ls\" of \"%ls\"", label ? label : L"", file);
            return E_FAIL;
        }
    } else if (!reader.SetCheckedPosition(offset)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : offset 0x%08x of \"%ls\"", static_cast<uint32_t>(offset), file);
        return E_DATA_DAMAGED;
    }
    // LoadScenario chose a handler before the seek, so it has to be chosen again for the final
    // position.
    hr = DispatchAtPosition(thread);
    if (FAILED(hr)) return hr;
    if (thread->SceneRecord) {
        // File name and offset are stored together, because a resume needs both to match.
        hr = thread->SceneRecord->SetScenarioFile(thread->FileName);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        WriteSceneRecord(thread);
    }
    return S_OK;
}

HRESULT LoadThreadAtOffset(CScenarioThread* thread, const wchar_t* file, int32_t offset) {
    HRESULT hr = LoadThreadScenario(thread, file, nullptr, offset, false, false);
    if (FAILED(hr))
        LogReport(SRC_LOC, REPORT_ERROR, L"ファイル開くの失敗 : %ls(0x%08x)", file ? file : L"", static_cast<uint32_t>(hr));
    return hr;
}

HRESULT JumpThreadToLabel(CScenarioThread* thread, const wchar_t* file, const wchar_t* label, bool thirdTable) {
    // The offset of 0 is not used when a label is given.
    return LoadThreadScenario(thread, file, label, 0, true, thirdTable);
}

HRESULT InvalidCommandHandler(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    MessageBoxOnWindowThread(SRC_LOC, nullptr, MB_ICONERROR | MB_OK, kProgramTitle,
                             L"無効な、または利用禁止されているコマンドが使用されました。\nアプリケーションを強制終了します。\n"
                             L"info : %ls, 0x%08x\n",
                             L"unknown", thread ? thread->Access.Reader().GetOffset() : 0u);
    REPORT_ERR();
    // The failure travels up through RunThreadTree to ScenarioTaskStep, which ends with an error.
    return E_FAIL;
}

// Current is not changed, so a root at the end of its code comes back here at each turn. For other
// threads, Finished makes RunThreadTree delete them.
HRESULT EndOfCodeHandler(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    if (thread->Parent) thread->Finished = true;  // the root waits there; its children go on
    return S_OK;
}

HRESULT NotImplementedCommandHandler(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    MessageBoxOnWindowThread(SRC_LOC, nullptr, MB_ICONERROR | MB_OK, kProgramTitle,
                             L"このコマンドはまだ実装されていません。\n強制的に次のコマンドへ処理を移行します。\n"
                             L"info : %u, 0x%08x\n",
                             static_cast<uint32_t>(thread->Access.Reader().GetCode()), thread->Access.Reader().GetOffset());
    // Skips the command so that the script can go on; the next one runs at the thread's next turn,
    // as again stays unset.
    AdvanceToNextCommand(thread, nullptr, 0);
    REPORT_ERR();
    return S_OK;
}

// ---- the thread tree ----

HRESULT RunThreadTree(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread) {
    // A thread runs before its children, so a child created during this turn already runs in the
    // same pass.
    HRESULT hr = RunHandlers(task, work, thread);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    if (work->RecordsReleased) return S_OK;  // the rest of the tree waits for its owner to end it
    if (thread->Finished) {
        if (thread->Parent) {
            // The thread is gone after this line, so callers must not use their pointer to it once
            // this function returns.
            delete thread;  // with its children
        } else {
            // The root is part of the work and can't be deleted; its flag is cleared and its
            // children sit out this pass.
            thread->Finished = false;
        }
        return S_OK;
    }
    for (ScenarioThreadNode* node = thread->Children.Next; node != &thread->Children;) {
        // Taken before the child runs, because the child's node may be deleted in the call. The
        // node saved here must still exist afterwards, so a handler must leave its next sibling in
        // place.
        ScenarioThreadNode* next = node->Next;  // the child may end itself
        hr = RunThreadTree(task, work, node->Value);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        // Checked after each child, since its handlers may have released the records of the whole
        // tree.
        if (work->RecordsReleased) return S_OK;
        node = next;
    }
    return S_OK;
}

HRESULT RunScenarioFrame(CTaskInfo* task) {
    CTWork_Scenario* work = nullptr;
    HRESULT hr = GetWork(task, &work);
    if (FAILED(hr)) return hr;
    return RunThreadTree(task, work, &work->Root);
}

STaskStepResult ScenarioTaskStep(CTaskInfo* task) {
    HRESULT hr = RunScenarioFrame(task);
    if (FAILED(hr)) {
        // An error in one thread's handler ends the whole task step, not just that thread.
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    return TASK_STEP_CONTINUE;
}

// ---- task level ----

HRESULT CreateScenarioTask(CTaskInfo** task, CTaskInfo* parent, uint32_t priority, CLocalSceneParamList* list,
                           CScenarioVariable* globals, CScenarioVariable* locals, uint32_t base,
                           const ScriptHandler* table, uint32_t count, ScriptHandler defaultHandler,
                           ScenarioCommandHook hook, void* hookContext) {
    // The variables and base are checked later by Init. After success the threads still have no
    // script, so StartScenarioTask or ResumeScenarioTask must follow before the first step.
    if (!task || !list || !table) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    CTaskInfo* created = CreateTask(SRC_LOC, nullptr, L"");
    if (!created) return E_FAIL;
    CTaskWorkAlloc<CTWork_Scenario> alloc;
    CTWork_Scenario* work =
        static_cast<CTWork_Scenario*>(dynamic_cast<CTWork_Scenario*>(GetTaskWork(created, DeleteTaskWork, &alloc,
                                                                                 typeid(CTWork_Scenario))));
    if (!work) {
        ReleaseTaskWork(created);
        delete created;
        return E_FAIL;
    }
    created->Step = ScenarioTaskStep;
    created->MvPrio() = priority;
    // Until the task is inserted, it and its work have to be released by hand on failure.
    if (!InsertTask(parent, created)) {
        ReleaseTaskWork(created);
        delete created;
        return E_FAIL;
    }
    *task = created;
    HRESULT hr = work->Init(list, globals, locals, base);
    if (FAILED(hr)) {
        // The task is now part of the task tree, so it is stopped instead of deleted here.
        created->Stop();
        return hr;
    }
    work->SetHandlerTable(table, count, defaultHandler);
    work->SetCommandHook(hook, hookContext);
    return S_OK;
}

HRESULT StartScenarioTask(CTaskInfo* task, CLocalSceneParamList* list, const wchar_t* file, const wchar_t* label,
                          bool thirdTable) {
    CTWork_Scenario* work = nullptr;
    HRESULT hr = GetWork(task, &work);
    if (FAILED(hr)) return hr;
    if (!list) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // Ends the threads of the previous run before their records are removed from the list below.
    ResetThreadTree(work, list);
    // A started scenario has the root thread alone.
    while (list->GetThreadParamCount() > 0) list->RemoveThreadParam(list->GetThreadParamAt(0));
    return LoadThreadScenario(&work->Root, file, label, 0, true, thirdTable);
}

// Rebuilds the thread tree from the list: first the root from its record, then one thread per
// remaining record, each loaded at its saved file and offset. It stops at the first failure and
// leaves the threads made so far in place.
HRESULT ResumeScenarioTask(CTaskInfo* task, CLocalSceneParamList* list) {
    CTWork_Scenario* work = nullptr;
    HRESULT hr = GetWork(task, &work);
    if (FAILED(hr)) return hr;
    if (!list) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    ResetThreadTree(work, list);
    CLocalSceneParam* root = list->GetRoot();
    hr = LoadThreadAtOffset(&work->Root, root->GetScenarioFile(), root->GetCommandOffset());
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // Parents before children: the records in order of their path length.
    std::vector<CLocalSceneParam*> records;
    for (uint32_t i = 0; i < list->GetThreadParamCount(); ++i) records.push_back(list->GetThreadParamAt(i));
    // CreateThreadAtPath needs the parent to exist already. Path lengths 3, 2, 2 become 2, 2, 3,
    // and the stable sort keeps records of equal length in list order.
    std::stable_sort(records.begin(), records.end(), [](const CLocalSceneParam* a, const CLocalSceneParam* b) {
        return a->GetPathLength() < b->GetPathLength();
    });
    for (CLocalSceneParam* record : records) {
        // A child's path holds at least the root's id and its own.
        if (record->GetPathLength() < 2) {
            REPORT_ERR();
            return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        }
        CScenarioThread* thread = nullptr;
        // Dropping the last id leaves the parent's path: for 0, 3, 5 the parent is thread 3 under
        // the root, and the new thread takes id 5 from the record. The empty name only meets the
        // null check; the file is loaded next.
        hr = work->CreateThreadAtPath(record->GetPath(), record->GetPathLength() - 1, L"", record, &thread);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        hr = LoadThreadAtOffset(thread, record->GetScenarioFile(), record->GetCommandOffset());
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

// Restarts the current command of each thread, parents first, and stops at the first one that
// can't be dispatched.
HRESULT RedispatchScenarioTask(CTaskInfo* task) {
    CTWork_Scenario* work = nullptr;
    HRESULT hr = GetWork(task, &work);
    if (FAILED(hr)) return hr;
    return WalkThreads(&work->Root, [](CScenarioThread* t) { return DispatchCurrentCommand(t); });
}

// Compares the digest of each thread's loaded file with the one stored in its scene record. With
// count the whole tree is counted; without it the walk stops at the first difference. A task
// without scenario work answers false.
bool IsScenarioChanged(CTaskInfo* task, int32_t* count) {
    CTWork_Scenario* work = nullptr;
    if (FAILED(GetWork(task, &work))) return false;
    int32_t changed = 0;
    WalkThreads(&work->Root, [&](CScenarioThread* t) {
        if (t->SceneRecord && memcmp(t->Digest, t->SceneRecord->GetScenarioDigest(), sizeof(t->Digest)) != 0) {
            ++changed;
            // E_ABORT only ends the walk; its result is ignored and changed holds the answer.
            if (!count) return E_ABORT;  // the first one answers
        }
        return S_OK;
    });
    if (count) *count = changed;
    return changed > 0;
}

// Makes the loaded files the new reference, so IsScenarioChanged finds no difference until a
// thread loads other content or a record changes.
HRESULT StoreScenarioDigests(CTaskInfo* task) {
    CTWork_Scenario* work = nullptr;
    HRESULT hr = GetWork(task, &work);
    if (FAILED(hr)) return hr;
    return WalkThreads(&work->Root, [](CScenarioThread* t) {
        if (t->SceneRecord) t->SceneRecord->SetScenarioDigest(t->Digest);
        return S_OK;
    });
}

CScenarioThread* GetScenarioRootThread(CTaskInfo* task) {
    CTWork_Scenario* work = nullptr;
    if (FAILED(GetTaskWorkAs<CTWork_Scenario>(task, &work))) {
        REPORT_ERR();
        return nullptr;
    }
    // Points into the task's work, so it is valid only as long as that work.
    return &work->Root;
}

// Moves the root only; child threads keep their positions.
HRESULT AdvanceScenarioTask(CTaskInfo* task, bool* wrapped, uint32_t n) {
    CTWork_Scenario* work = nullptr;
    HRESULT hr = GetWork(task, &work);
    if (FAILED(hr)) return hr;
    return AdvanceToNextCommand(&work->Root, wrapped, n);
}

HRESULT SetScenarioTaskHandler(CTaskInfo* task, ScriptHandler handler, ScriptHandler resume) {
    CTWork_Scenario* work = nullptr;
    HRESULT hr = GetWork(task, &work);
    if (FAILED(hr)) return hr;
    // Replaces the root's handlers without moving its reader or deleting its command work.
    SetHandler(&work->Root, handler, resume);
    return S_OK;
}
