/*
 * Runs the program frame by frame over a tree of tasks: input, a walk of the task steps, drawing,
 * deletion of stopped tasks and root switches, in that order. Top-level tasks form a ring with
 * m_root, and their draw parts form a second, flat ring headed by the root's draw part. Stopping a
 * task merely marks it; a later pass in the same frame deletes it, children first. An interrupt
 * task replaces the root while the old tasks wait on m_stack, and they return when it stops.
 * Initialize must succeed before RunFrame, and the device must outlive ReleaseAll.
 */
#include "Common/TaskSystem/TaskControler.h"

#include <new>

#include "Common/ErrorReport.h"
#include "Common/TaskSystem/FrameServices.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"

CTaskController* g_pTaskController = nullptr;

namespace {

constexpr uint32_t kTaskScreenWidth = 1280;
constexpr uint32_t kTaskScreenHeight = 720;
constexpr uint32_t kMosaicSpareNodes = 100;
constexpr uint32_t kExitKindGeneral = 1;
constexpr uint32_t kExitKindStepResult = 15;
// A draw pass is repeated after a reset; a device that keeps flapping gets a later frame.
constexpr uint32_t kMaxRenderRounds = 3;

void SleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

// Valid for nodes that are a task's move part. The head of a holding ring is a bare CBasicTask and
// must not be passed here.
CTaskInfo* TaskOf(CChain* node) { return CTaskInfo::FromMovePart(node); }

// The two overloads let the CopyScreenTo template pick the device call from the target type of the
// list.
HRESULT CopyScreenToTarget(ITaskRenderDevice* device, CSTexture* target) { return device->CopyScreenToTexture(target); }
HRESULT CopyScreenToTarget(ITaskRenderDevice* device, CSSurface* target) { return device->CopyScreenToSurface(target); }

}  // namespace

CTaskController::CTaskController() : m_sleep(SleepMs) {}

CTaskController::~CTaskController() { ReleaseAll(); }

// Null brings back the real Sleep, so m_sleep can be called without a test.
void CTaskController::SetSleepFunction(SleepFn sleep) { m_sleep = sleep ? sleep : SleepMs; }

// ---- set-up -----------------------------------------------------------------------

bool CTaskController::Initialize(GsUIF::CControl* control, ITaskRenderDevice* device) {
    if (!control || !device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // A second Initialize starts from nothing; tasks, stack and mosaic set of the earlier run go
    // first, while their device is still known.
    ReleaseAll();
    m_root = new (std::nothrow) CTaskInfo;
    if (!m_root) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    m_root->SetName(L"DefaultRootTask");
    m_partTask = m_root;
    m_device = device;  // kept from here on so that a failed set-up still releases the mosaic set
    m_mosaic = device->CreateMosaicSet(kMosaicSpareNodes, kTaskScreenWidth, kTaskScreenHeight);
    if (!m_mosaic) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // InsertTask refuses the root, so the running flag and the run events it would give are set
    // and sent by hand here.
    m_root->Flags |= TASK_RUNNING;
    m_root->SendEvent(TASK_EVENT_RUN, 1);
    m_root->SendEventToParent(TASK_EVENT_CHILD_RUN, reinterpret_cast<intptr_t>(m_root));
    m_root->MvPrio() = 0;
    m_root->SetReleaseHandler(DetachTaskWork);
    m_control = control;
    m_renderMode = 0;
    return true;
}

void CTaskController::ReleaseAll() {
    if (m_root) {
        // The next node is read before the deletion, which unlinks and frees the current one. The
        // root stays until its ring is empty because it is the loop's end mark.
        for (CChain* node = m_root->Next(); node != m_root;) {
            CChain* next = node->Next();
            DeleteWithSubtree(TaskOf(node));
            node = next;
        }
        InrTaskRelease(m_root, true);
    }
    if (CTaskInfo* pending = m_pending) {
        m_pending = nullptr;
        DeleteWithSubtree(pending);
    }
    if (CTaskInfo* root = m_root) {
        // Cleared before the deletion so that a release handler that tries to insert a task is
        // refused by InsertTask instead of linking it to a dying root.
        m_root = nullptr;
        DeleteTask(root);
    }
    while (!m_stack.empty()) {
        CTaskInfo* saved = m_stack.back();
        m_stack.pop_back();
        // Null entries are the separators PushInterruptRoot puts between two saved levels.
        if (saved) DeleteWithSubtree(saved);
    }
    m_stackDepth = 0;
    m_partTask = nullptr;
    m_copies.clear();
    m_captures.clear();
    // Needs both pointers, so it comes before m_device is cleared. The copy and capture targets
    // were just dropped from the lists without being freed.
    if (m_mosaic && m_device) m_device->ReleaseMosaicSet(m_mosaic);
    m_mosaic = nullptr;
    m_control = nullptr;
    m_device = nullptr;
    m_renderMode = 0;
}

// ---- frame --------------------------------------------------------------------------

bool CTaskController::RunFrame() {
    // False tells the caller to stop running frames. It covers an orderly end (a step that
    // returned the stop result, a confirmed quit, the last root stopped) as well as failures,
    // which are reported first.
    if (!m_root) {
        ExitErrorReportHr(SRC_LOC, E_VM_MISSING);
        return false;
    }
    m_frameMark = 0;
    if (m_control) {
        STaskFrameInput input = GetTaskFrameInput();
        m_control->ProcessFrameInput(input.Input, input.WheelNotches, input.Milliseconds, input.CursorMoving);
    }
    if (!UpdatePass()) return false;
    // A confirmed quit takes effect once the question task has ended, so the question can still
    // finish its own steps.
    if (m_quitConfirmed && !IsTaskRunning(m_quitQuery)) return false;
    // PopRoot sets this bit near the end of a frame and it is cleared here after the walk, so task
    // steps see it during exactly one update pass, that of the following frame.
    m_status &= ~static_cast<uint32_t>(STATUS_ROOT_POPPED);

    // Copies made while the device is lost are not the screen: such lists wait for a
    // frame with a working device.
    if (!m_captures.empty()) {
        // Captures get a draw pass of their own in thumbnail mode. It comes before the normal
        // pass, so what is left on the screen is the normal picture.
        HRESULT hr = Render(TASK_RENDER_THUMBNAIL, nullptr, &m_captures);
        // With a working device the list is emptied even when the pass failed; a capture is tried
        // in one frame and not repeated.
        if (!m_device->IsMarkedLost()) m_captures.clear();
        if (FAILED(hr)) {
            ExitErrorReportHr(SRC_LOC, hr);
            return false;
        }
    }
    HRESULT hr = Render(TASK_RENDER_NORMAL, &m_copies, nullptr);
    if (!m_device->IsMarkedLost()) m_copies.clear();
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return false;
    }
    if (m_device->HasPendingReleases()) {
        hr = m_device->PerformPendingReleases();
        if (FAILED(hr)) {
            ExitErrorReportHr(SRC_LOC, hr);
            return false;
        }
    }
    // Runs after the walk and the draw passes, so no task is deleted while one of those loops
    // still holds a pointer to it.
    if (!ReleaseStoppedTasks()) {
        ExitErrorReportHr(SRC_LOC, E_FAIL);
        return false;
    }
    // Popping comes before pushing. If an interrupt root ended and another is pending in the same
    // frame, the depth goes from 1 to 0 and back to 1, and the new root saves the restored tasks
    // rather than the ended ones.
    if (!PopRoot()) return false;
    if (m_pending) PushInterruptRoot();
    if (m_closeRequest) {
        // Cleared before the handler runs, so a close requested from inside it is kept for the
        // next frame. The handler fills in the question task and the confirmed flag through the
        // two pointers.
        m_closeRequest = false;
        if (!m_closeHandler) return false;
        hr = m_closeHandler(&m_quitQuery, &m_quitConfirmed);
        if (FAILED(hr)) {
            ExitErrorReportHr(SRC_LOC, hr);
            return false;
        }
    }
    // The marks kept tasks inserted during this frame from stepping; from the next frame on they
    // step. The do-while form includes the root, which is both start and end of the ring.
    CChain* node = m_root;
    do {
        ClearInsertedMarks(TaskOf(node));
        node = node->Next();
    } while (node != m_root);
    return true;
}

bool CTaskController::UpdatePass() {
    // m_walked counts top-level tasks, not descendants; the repeat-limit message in RunTaskStep
    // prints it.
    m_walked = 0;
    m_skippedNew = 0;
    bool ok = WalkTask(m_root);
    if (ok) {
        ++m_walked;
        // The root's next is read after the root's subtree was walked; every other task's
        // next before its step runs.
        for (CChain* node = m_root->Next(); node != m_root;) {
            CChain* next = node->Next();
            if (!WalkTask(TaskOf(node))) {
                ok = false;
                break;
            }
            ++m_walked;
            node = next;
        }
    }
    return ok;
}

bool CTaskController::WalkTask(CTaskInfo* task) {
    // While the quit question runs, a frozen task is passed over with its whole subtree, since the
    // return comes before the child loop. The question itself is exempt, or it could not be
    // answered.
    if (task != m_quitQuery && (task->Flags & TASK_QUIT_FROZEN) && IsTaskRunning(m_quitQuery)) return true;
    // The first matching state decides: a task inserted this frame waits even though it is already
    // running, and a suspended one does not step. In both cases the children are still walked.
    uint32_t flags = task->Flags;
    if (flags & TASK_INSERTED) {
        ++m_skippedNew;
    } else if (flags & TASK_SUSPENDED) {
    } else if (flags & TASK_RUNNING) {
        if (!RunTaskStep(task)) return false;
    }
    // A stopped task leaves drawing and its owner's slot now and is deleted by the release
    // pass; its running children are stopped with it.
    bool dead = false;
    // Tested after the step, so a task that stops itself leaves drawing in the same frame. The
    // root is left out because its draw part heads the draw ring; PopRoot deals with a stopped
    // root.
    if (!IsTaskRunning(task) && task != m_root) {
        task->Draw.Unlink();
        task->ClearOwnerSlot();
        dead = true;
    }
    for (CTaskInfo* child = task->FirstChild(); child;) {
        CTaskInfo* next = task->NextChild(child);
        // Stopping the child before walking it carries the stop downwards in one pass: the child
        // no longer steps, counts as dead in its own walk and stops its children in turn.
        if (dead && IsTaskRunning(child)) child->Stop();
        if (!WalkTask(child)) return false;
        child = next;
    }
    return true;
}

bool CTaskController::RunTaskStep(CTaskInfo* task) {
    uint32_t agains = 0;
    for (;;) {
        STaskStepResult result = task->RunMoveStep();
        // Read after the step because the step may have stopped or suspended its own task. Such a
        // task is not repeated even if it asked for it.
        bool live = (task->Flags & (TASK_RUNNING | TASK_SUSPENDED)) == TASK_RUNNING;
        if (result == TASK_STEP_CONTINUE) return true;
        if (result == TASK_STEP_AGAIN) {
            // The limit is tested before the state, so the request that reaches kMaxAgainPerFrame
            // ends the program even if the task has just stopped. This keeps a step that repeats
            // forever from hanging the main thread.
            if (++agains >= kMaxAgainPerFrame) {
                LogReport(SRC_LOC, REPORT_ERROR, L"過剰な繰り返し実行が発生しました。\nCount=%u\nName=\"%ls\"\nContinue=%u\n",
                          static_cast<uint32_t>(m_walked), task->GetName(), agains);
                ExitErrorReport(SRC_LOC, kExitKindGeneral, 0, 0);
                return false;
            }
            if (live) continue;
            return true;
        }
        if (result == TASK_STEP_STOP) return false;  // orderly end of the program
        ExitErrorReport(SRC_LOC, kExitKindStepResult, 0, static_cast<uint32_t>(result.Code));
        return false;
    }
}

// ---- drawing ------------------------------------------------------------------------

bool CTaskController::DrawTasks(CTaskInfo* root) {
    if (!root || !m_device || !m_device->HasDevice()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    m_device->PrepareDrawPass();
    int32_t ringCount = 0;
    int32_t calls = 0;
    // The walk starts behind the head, so the root's own draw step is not run. The ring is flat:
    // priority sets the drawing order, not depth in the tree.
    CChain* head = &root->Draw;
    for (CChain* node = head->Next(); node != head;) {
        CChain* next = node->Next();
        ++ringCount;
        CTaskInfo* task = CTaskInfo::FromDrawPart(node);
        // Comparing both bits with the visible one alone lets a task through when it is visible
        // and not suspended; visible plus suspended fails.
        if ((task->Flags & (TASK_VISIBLE | TASK_SUSPENDED)) == TASK_VISIBLE) {
            ++calls;
            STaskStepResult result = task->RunDrawStep();
            // A draw step has one good answer. The repeat and stop results that a move step may
            // return count as failures here.
            if (result != TASK_STEP_CONTINUE) {
                ExitErrorReport(SRC_LOC, kExitKindStepResult, 0, static_cast<uint32_t>(result.Code));
                LogReport(SRC_LOC, REPORT_ERROR, L"error");
                m_drawRingCount = ringCount;
                m_drawCalls = calls;
                return false;
            }
        }
        node = next;
    }
    m_drawRingCount = ringCount;
    m_drawCalls = calls;
    return true;
}

// A failed copy is reported and leaves out the rest of the list, but it does not reach the result
// of Render. The mosaic set is copied after the picture, so both belong to the same draw pass.
template <class TList>
void CTaskController::CopyScreenTo(TList& list) {
    for (auto& entry : list) {
        HRESULT hr = CopyScreenToTarget(m_device, entry.Target);
        if (FAILED(hr)) {
            ReportHResult(SRC_LOC, hr);
            break;
        }
        if (entry.Mosaic) m_device->CopyMosaicSet(entry.Mosaic, m_mosaic);
    }
}

HRESULT CTaskController::Render(uint32_t mode, CopyList* copies, CaptureList* captures) {
    if (mode >= TASK_RENDER_MODE_COUNT) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return ReportHResult(SRC_LOC, E_INVALIDARG);
    }
    if (!m_device || !m_root) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    // Draw steps can read the mode of the running pass from m_renderMode. The old value is put
    // back on each way out of the loop, also after a failed draw.
    uint32_t savedMode = m_renderMode;
    m_renderMode = mode;
    HRESULT hr = S_OK;
    for (uint32_t round = 0; round < kMaxRenderRounds; ++round) {
        // Inside the loop so that a repeated round does not add its areas to those of the round
        // before.
        m_device->ClearMosaicSet(m_mosaic);
        if (!DrawTasks(m_root)) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            hr = E_FAIL;
            break;
        }
        if (copies) CopyScreenTo(*copies);
        if (captures) CopyScreenTo(*captures);
        // The returned code is the last test or restore result. For a device that is merely still
        // lost the restore gives success, so RunFrame goes on and keeps its lists for a later
        // frame.
        hr = m_device->CheckDeviceLost();
        if (!m_device->IsMarkedLost()) {
            m_lostReported = false;
            break;
        }
        // Restored: draw, copy and test again.
        if (!RecoverLostDevice(hr)) break;
    }
    m_renderMode = savedMode;
    return hr;
}

// A few tries a short pause apart. A device still lost afterwards is left to a later
// frame so that the main thread goes back to its messages; true once it is restored.
bool CTaskController::RecoverLostDevice(HRESULT& result) {
    // False has two meanings, told apart by result: a failure code means the reset itself failed
    // and ends the frame with an error, a success code means the device is still lost.
    for (uint32_t tries = 0; tries < kRestoreTriesPerFrame; ++tries) {
        result = m_device->RestoreLostDevice(true);
        if (FAILED(result)) {
            ReportHResult(SRC_LOC, result);
            return false;
        }
        if (!m_device->IsMarkedLost()) {
            m_device->ClearResetDone();
            m_lostReported = false;
            return true;
        }
        // The pause follows each unsuccessful try, the last one included, so one call blocks for
        // at most about kRestoreTriesPerFrame times kRestorePauseMs plus the resets themselves.
        m_sleep(kRestorePauseMs);
    }
    // Reported once per loss. The flag is cleared when the device works again, here or in Render.
    if (!m_lostReported) {
        LogReport(SRC_LOC, REPORT_INFO, L"復旧の試行回数が規定値を超えました。");
        m_lostReported = true;
    }
    return false;
}

// ---- release ------------------------------------------------------------------------

bool CTaskController::ReleaseStoppedTasks() {
    // A stopped root loses all its children here but stays itself, because PopRoot still needs it
    // as the head of both rings.
    InrTaskRelease(m_root, !IsTaskRunning(m_root));
    for (CChain* node = m_root->Next(); node != m_root;) {
        CChain* next = node->Next();
        CTaskInfo* task = TaskOf(node);
        // Read once, so the subtree and the task itself follow the same decision even if a release
        // handler changes the flags.
        bool stopped = !IsTaskRunning(task);
        InrTaskRelease(task, stopped);
        if (stopped) DeleteTask(task);
        node = next;
    }
    return true;
}

void CTaskController::InrTaskRelease(CTaskInfo* task, bool force) {
    // Deletes below the task, not the task itself. The decision is handed down: under a stopped
    // child everything goes, running grandchildren too, while a running child keeps its running
    // children. Recursing before DeleteTask frees the deepest tasks first.
    for (CTaskInfo* child = task->FirstChild(); child;) {
        CTaskInfo* next = task->NextChild(child);
        bool drop = force || !IsTaskRunning(child);
        InrTaskRelease(child, drop);
        if (drop) DeleteTask(child);
        child = next;
    }
}

void CTaskController::DeleteTask(CTaskInfo* task) {
    // The subtree must be gone already. The controller's own pointers are dropped before the
    // release handler runs, so the handler cannot reach the dying task through them.
    ForgetTask(task);
    task->Stop();
    task->Draw.Unlink();
    task->UnlinkFromSiblings();
    task->RunReleaseHandler();  // the parent link is gone: no event 3
    // A release handler is expected to clear Work. If it has not, the warning names the task and
    // the deletion goes on; Work is not freed here.
    if (task->Work) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONWARNING, L"CTaskController::InrTaskRelease()",
                      L"タスクワークが開放されていないようです。 : Addr=%p Name=\"%ls\" Work=%p\n",
                      static_cast<void*>(task), task->GetName(), static_cast<void*>(task->Work));
    }
    task->DetachAllChildren();  // none are left when the subtree went first
    delete task;
}

void CTaskController::DeleteWithSubtree(CTaskInfo* task) {
    InrTaskRelease(task, true);
    DeleteTask(task);
}

void CTaskController::ForgetTask(CTaskInfo* task) {
    // Does not cover m_root or the stack: callers that delete a root clear m_root first, and saved
    // tasks are popped before they are deleted.
    if (task == m_partTask) m_partTask = nullptr;
    if (task == m_pending) m_pending = nullptr;
    if (task == m_quitQuery) m_quitQuery = nullptr;
}

// ---- root switch ----------------------------------------------------------------------

void CTaskController::ReinsertDrawParts(CTaskInfo* task) {
    // Handles the descendants, not the task itself, whose draw part is placed by InsertTask. A
    // part without a step has nothing to draw and stays out. m_root must already be the new root.
    for (CTaskInfo* child = task->FirstChild(); child; child = task->NextChild(child)) {
        if (child->Draw.Step) m_root->Draw.InsertByPriority(&child->Draw);
        ReinsertDrawParts(child);
    }
}

// Takes every top-level task but the root out of both rings: persistent ones into the
// holding ring, the others onto the root stack (or deleted). The quit question stays in front
// as a persistent task does: one opened in the frames before a screen interrupts (a close just
// after a click that opens the save screen) would otherwise wait unseen on the stack, every
// further close ignored, until that screen ended.
void CTaskController::TakeTopLevelTasks(CBasicTask& holding, bool saveOthers) {
    for (CChain* node = m_root->Next(); node != m_root;) {
        CChain* next = node->Next();
        CTaskInfo* task = TaskOf(node);
        task->Draw.Unlink();
        task->UnlinkFromSiblings();
        if ((task->Flags & TASK_PERSISTENT) || (task == m_quitQuery && IsTaskRunning(task)))
            holding.InsertByPriority(task);
        else if (saveOthers)
            m_stack.push_back(task);
        else
            DeleteWithSubtree(task);
        node = next;
    }
}

// Persistent tasks come back beside the new root, their descendants drawn as before.
void CTaskController::ReinsertHeld(CBasicTask& holding) {
    // InsertTask takes the front task out of the holding ring, which is what ends this loop. It
    // refuses to work without a root, so m_root must be set before this is called.
    while (!holding.IsAlone()) {
        CTaskInfo* task = TaskOf(holding.Next());
        InsertTask(nullptr, task);
        ReinsertDrawParts(task);
    }
}

void CTaskController::PushInterruptRoot() {
    CTaskInfo* task = m_pending;
    task->MvPrio() = 0;
    task->DrPrio() = 0;
    // The null marks the bottom of this level. With top-level tasks A and B beside root R the
    // stack becomes null, A, B, R; PopRoot takes R as the root, then B and A, and stops at the
    // null, leaving deeper levels untouched.
    m_stack.push_back(nullptr);
    CBasicTask holding;
    TakeTopLevelTasks(holding, true);
    m_stack.push_back(m_root);
    // Without their head the draw parts of the saved descendants are no longer reached by
    // DrawTasks. ReinsertDrawParts links them again when this level returns.
    m_root->Draw.Unlink();
    m_root->UnlinkFromSiblings();

    m_root = task;
    // Cleared before the run events, so an interrupt task set by one of their handlers stays
    // pending and is pushed in the next frame.
    m_pending = nullptr;
    task->Draw.Unlink();
    task->UnlinkFromSiblings();
    task->Flags |= TASK_RUNNING;
    task->SendEvent(TASK_EVENT_RUN, 1);
    task->SendEventToParent(TASK_EVENT_CHILD_RUN, reinterpret_cast<intptr_t>(task));
    ReinsertDrawParts(task);  // children it was given before it became the root
    ReinsertHeld(holding);

    if (m_control) m_control->PushLayer(0);
    ++m_stackDepth;
    // The frame of the switch counts as zero time, so the new tasks do not start with a jump.
    // PopRoot does the same.
    SkipFrameTimeOnce();
}

bool CTaskController::PopRoot() {
    if (IsTaskRunning(m_root)) return true;
    // The bottom root has stopped and nothing is saved beneath it: false ends the run.
    if (m_stackDepth == 0 || m_stack.empty()) return false;
    if (m_control) m_control->PopLayer(0);
    CBasicTask holding;
    // The ended root's companions are deleted with it, except persistent tasks and a running quit
    // question, which move on to the restored root.
    TakeTopLevelTasks(holding, false);
    CTaskInfo* ended = m_root;
    m_root = nullptr;  // nothing may be inserted under a root being deleted
    DeleteWithSubtree(ended);

    m_root = m_stack.back();
    m_stack.pop_back();
    ReinsertDrawParts(m_root);
    while (!m_stack.empty()) {
        CTaskInfo* saved = m_stack.back();
        m_stack.pop_back();
        if (!saved) break;  // the separator of this push
        // Saved tasks are outside the rings, so the release pass did not see one that was stopped
        // while it waited; it is deleted now instead of coming back.
        if (!IsTaskRunning(saved)) {
            DeleteWithSubtree(saved);
        } else {
            // Going through InsertTask means a returning task gets the run events again and is
            // marked as inserted until the end of this frame.
            InsertTask(nullptr, saved);
            ReinsertDrawParts(saved);
        }
    }
    ReinsertHeld(holding);
    m_status |= STATUS_ROOT_POPPED;
    --m_stackDepth;
    SkipFrameTimeOnce();
    return true;
}

void CTaskController::ClearInsertedMarks(CTaskInfo* task) {
    task->Flags &= ~static_cast<uint32_t>(TASK_INSERTED);
    for (CTaskInfo* child = task->FirstChild(); child; child = task->NextChild(child)) ClearInsertedMarks(child);
}

// ---- tree changes ---------------------------------------------------------------------

bool CTaskController::InsertTask(CTaskInfo* parent, CTaskInfo* task) {
    if (!task || !m_root || task == m_root) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // A task that is already placed is taken out first, so the call also moves it to another
    // parent.
    task->Draw.Unlink();
    task->UnlinkFromSiblings();
    task->Flags |= TASK_RUNNING;
    task->SendEvent(TASK_EVENT_RUN, 1);
    task->SendEventToParent(TASK_EVENT_CHILD_RUN, reinterpret_cast<intptr_t>(task));
    // Keeps the current walk from stepping the task if it comes to it later in the same frame;
    // RunFrame clears the mark at the end.
    task->Flags |= TASK_INSERTED;
    if (!parent) {
        m_root->InsertByPriority(task);
    } else if (!parent->AddChild(task)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // At whatever depth the task sits, its draw part goes into the root's one ring.
    if (task->Draw.Step) m_root->Draw.InsertByPriority(&task->Draw);
    return true;
}

bool CTaskController::SetDrawPriority(CTaskInfo* task, uint32_t priority) {
    // A draw part that is alone was not put into the ring, so there is no place to change. The
    // root's part is the head and must not be moved.
    if (!task || !IsTaskRunning(task) || task->Draw.IsAlone() || task == m_root || !m_root) return false;
    task->DrPrio() = priority;
    m_root->Draw.InsertByPriority(&task->Draw);
    return true;
}

CTaskInfo* CTaskController::SetInterruptTask(CTaskInfo* task) {
    // The switch itself waits for the end of RunFrame. A replaced task is handed back and no
    // longer belongs to the controller; null withdraws a pending one.
    CTaskInfo* previous = m_pending;
    m_pending = task;
    return previous;
}

void CTaskController::StopAllTopLevel() {
    if (!m_root) return;
    for (CChain* node = m_root->Next(); node != m_root;) {
        CChain* next = node->Next();
        // The root and the tasks on the stack keep running. Children follow in the next walk, when
        // WalkTask finds their parent stopped.
        TaskOf(node)->Stop();
        node = next;
    }
}

// ---- screen copies ------------------------------------------------------------------

namespace {
template <class TList, class TTarget>
HRESULT AddCopy(TList& list, TTarget* target, CUlMosaicArea* mosaic) {
    if (!target) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    for (const auto& entry : list) {
        // Adding a target twice succeeds and keeps the first entry, including its mosaic set; the
        // second mosaic argument is dropped.
        if (entry.Target == target) return S_OK;
    }
    list.push_back({target, mosaic});
    return S_OK;
}

// Returns 0 when an entry was removed, 1 when the target is null or not listed. The lists hold
// bare pointers, so a target must be removed before it is freed.
template <class TList, class TTarget>
int32_t RemoveCopy(TList& list, TTarget* target) {
    for (auto it = list.begin(); target && it != list.end(); ++it) {
        if (it->Target == target) {
            list.erase(it);
            return 0;
        }
    }
    return 1;
}
}  // namespace

HRESULT CTaskController::AddScreenCopyTarget(CSTexture* texture, CUlMosaicArea* mosaic) {
    return AddCopy(m_copies, texture, mosaic);
}
int32_t CTaskController::RemoveScreenCopyTarget(CSTexture* texture) { return RemoveCopy(m_copies, texture); }
HRESULT CTaskController::AddScreenCapture(CSSurface* surface, CUlMosaicArea* mosaic) {
    return AddCopy(m_captures, surface, mosaic);
}
int32_t CTaskController::RemoveScreenCapture(CSSurface* surface) { return RemoveCopy(m_captures, surface); }

HRESULT CTaskController::ClearScreenMosaic(int32_t argument) {
    if (argument != 0 || !m_device || !m_mosaic) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    m_device->ClearMosaicSet(m_mosaic);
    return S_OK;
}

HRESULT CTaskController::SetRenderMode(uint32_t mode) {
    if (mode >= TASK_RENDER_MODE_COUNT) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // Holds between passes. Render sets its own mode and then restores the earlier one, so a value
    // set from inside a draw step is lost when the pass ends.
    m_renderMode = mode;
    return S_OK;
}

// ---- notifications --------------------------------------------------------------------

bool CTaskController::NotifyOne(CTaskInfo* task, bool reset) {
    bool ok = reset ? task->CallDeviceResetHandler() : task->CallDeviceLostHandler();
    if (!ok) LogReport(SRC_LOC, REPORT_ERROR, L"error");
    return ok;
}

bool CTaskController::NotifyTree(CTaskInfo* task, bool reset) {
    // Parent before children, and the first failing handler ends the whole notification.
    if (!NotifyOne(task, reset)) return false;
    for (CTaskInfo* child = task->FirstChild(); child; child = task->NextChild(child)) {
        if (!NotifyTree(child, reset)) return false;
    }
    return true;
}

bool CTaskController::NotifyDevice(bool reset) {
    if (m_root) {
        CChain* node = m_root;
        do {
            if (!NotifyTree(TaskOf(node), reset)) return false;
            node = node->Next();
        } while (node != m_root);
        // The ring walk has already told the root, so its handler runs twice per notification, as
        // do those of the saved tasks below. These handlers must tolerate a repeated call.
        if (!NotifyOne(m_root, reset)) return false;
    }
    if (m_pending && !NotifyOne(m_pending, reset)) return false;
    for (CTaskInfo* saved : m_stack) {
        if (!saved) continue;
        if (!NotifyTree(saved, reset) || !NotifyOne(saved, reset)) return false;
    }
    return true;
}

HRESULT CTaskController::BroadcastTo(CTaskInfo* task, int32_t code, intptr_t argument) {
    int32_t result = task->SendEventToDescendants(code, argument);
    // A negative answer from a descendant ends the broadcast before the task itself is told.
    if (result < 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return ReportHResult(SRC_LOC, result);
    }
    task->SendEvent(code, argument);  // the task's own answer does not count
    return S_OK;
}

HRESULT CTaskController::BroadcastEvent(int32_t code, intptr_t argument) {
    if (!m_root) return S_FALSE;
    CChain* node = m_root;
    do {
        CChain* next = node->Next();
        HRESULT hr = BroadcastTo(TaskOf(node), code, argument);
        if (FAILED(hr)) return hr;
        node = next;
    } while (node != m_root);
    // Tasks waiting under an interrupt root hear the event too; one still pending does not.
    for (CTaskInfo* saved : m_stack) {
        if (!saved) continue;
        HRESULT hr = BroadcastTo(saved, code, argument);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CTaskController::SendPreSaveEvent() {
    // m_partTask is the root made by Initialize, so the event reaches that root's subtree even
    // while an interrupt root is on top. Unlike in BroadcastTo, the task's own negative answer
    // counts as a failure.
    if (!m_partTask) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_VM_WRONG_THREAD;
    }
    int32_t result = m_partTask->SendEventToDescendants(TASK_EVENT_PRE_SAVE, 0);
    if (result < 0) return ReportHResult(SRC_LOC, result);
    result = m_partTask->SendEvent(TASK_EVENT_PRE_SAVE, 0);
    if (result < 0) return ReportHResult(SRC_LOC, result);
    return S_OK;
}

CTaskInfo* CTaskController::RequestClose() {
    // Sets a flag that RunFrame acts on at its end. While the question is open further requests
    // are ignored, so a second question is not opened.
    if (!IsTaskRunning(m_quitQuery)) m_closeRequest = true;
    return m_quitQuery;
}
