/*
 * Runs queued jobs one at a time on a background thread and lets the owner thread poll, wait for
 * or cancel them by id. PostJob wraps a job in a queue entry and wakes ThreadMain, which picks the
 * first unfinished entry, runs it without the lock, stores its code, deletes the job and signals
 * the entry's event. The entry stays queued until its result is fetched or it is cancelled or
 * cleared. While the thread runs, m_lock guards the queue and m_current; it exists only between
 * Start and Stop. CUlThread is a separate, simpler thread object with a cooperative stop request.
 */
#include "Lib/app/ThreadWorker.h"

#include <mmsystem.h>
#include <process.h>

#include <cstdlib>
#include <cwchar>
#include <new>
#include <typeinfo>

#include "Lib/app/Report.h"
#include "Lib/app/TextFormat.h"

namespace {

uint8_t g_threadWorkerFlag = 1;

// Waits for a handle while answering the messages other threads send to this thread's
// windows. A job may show a box through SendMessage to the main window; a main thread
// that waited without answering would wait for the job while the job waits for it.
// Posted messages stay queued for the message loop.
DWORD WaitAnsweringSentMessages(HANDLE handle) {
    for (;;) {
        DWORD result = MsgWaitForMultipleObjectsEx(1, &handle, INFINITE, QS_SENDMESSAGE, 0);
        // With one handle, WAIT_OBJECT_0 + 1 means that a sent message has arrived. Other results,
        // a failed wait included, go to the caller.
        if (result != WAIT_OBJECT_0 + 1) return result;
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // runs the sent messages
    }
}

// While the owner waits for the worker, the worker runs at normal priority: the catch-up that
// Tick gives a job past its time limit comes from the owner's frames, and a waiting owner runs
// none. A job at the lowest priority would otherwise wait for every busier thread of the
// machine, and the owner with it.
class CCatchUp {
public:
    // The destructor puts back the priority read here: LOWEST goes to NORMAL and back, while a
    // worker that Tick has already raised stays at NORMAL. If the priority cannot be read, nothing
    // is changed and Failed tells the caller.
    explicit CCatchUp(HANDLE thread) : m_thread(thread), m_previous(GetThreadPriority(thread)) {
        if (m_previous != THREAD_PRIORITY_ERROR_RETURN) SetThreadPriority(m_thread, THREAD_PRIORITY_NORMAL);
    }
    ~CCatchUp() {
        if (m_previous != THREAD_PRIORITY_ERROR_RETURN) SetThreadPriority(m_thread, m_previous);
    }
    CCatchUp(const CCatchUp&) = delete;
    CCatchUp& operator=(const CCatchUp&) = delete;
    bool Failed() const { return m_previous == THREAD_PRIORITY_ERROR_RETURN; }

private:
    HANDLE m_thread;
    int m_previous;
};

// Copies text into a fixed buffer; false when it had to be cut.
bool CopyText(wchar_t* buffer, size_t length, const wchar_t* text) {
    size_t n = 0;
    // One place is kept for the terminator, so length must be at least 1. With length 4, "abcd" is
    // cut to "abc" and gives false, while "abc" fits exactly and gives true.
    for (; text[n] && n + 1 < length; ++n) buffer[n] = text[n];
    buffer[n] = 0;
    return text[n] == 0;
}

// The run-time class name of a job, readable and wide; false when unknown.
bool GetJobClassName(const IThreadJob* job, wchar_t* buffer, size_t length) {
    // typeid on a dereferenced polymorphic pointer gives the class of the actual object. It throws
    // std::bad_typeid for a null pointer, so callers check the job first.
    return GetReadableTypeName(typeid(*job), buffer, length);
}

}  // namespace

// ---- IThreadJob ----

HRESULT IThreadJob::GetDescription(wchar_t* buffer, size_t length) {
    if (!buffer || length == 0) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // The text needs 8 characters with its terminator; a shorter buffer gets the cut text and the
    // error.
    if (!CopyText(buffer, length, L"no data")) return REPORT_HR(STRSAFE_E_INSUFFICIENT_BUFFER);
    return S_OK;
}

// ---- CThreadJobHandlerInterface ----

CThreadJobHandlerInterface::CThreadJobHandlerInterface() = default;

// The entry owns its job. One that never ran is deleted here, on the thread that removes the
// entry; after a run m_job is already null.
CThreadJobHandlerInterface::~CThreadJobHandlerInterface() {
    if (m_doneEvent) CloseHandle(m_doneEvent);
    delete m_job;
}

// m_worker is set when the worker picks the entry, so before that the answer is false.
bool CThreadJobHandlerInterface::IsCancelRequested() {
    if (!m_worker) return false;
    m_worker->Lock();
    bool requested = (m_requests & REQUEST_CANCEL) != 0;
    m_worker->Unlock();
    return requested;
}

// Nested calls by the job take the worker's lock only once, at depth 1. While the job holds it,
// owner calls that need the lock block, GetJobResult and Tick among them.
void CThreadJobHandlerInterface::Lock() {
    if (!m_worker) return;
    if (++m_lockDepth == 1) m_worker->Lock();
}

void CThreadJobHandlerInterface::Unlock() {
    // An Unlock without a matching Lock is ignored, which keeps the unsigned depth from wrapping
    // below zero.
    if (!m_worker || m_lockDepth == 0) return;
    if (--m_lockDepth == 0) m_worker->Unlock();
}

void CThreadJobHandlerInterface::SetResultValue(int32_t value) {
    if (!m_worker) {
        m_resultValue = value;
        return;
    }
    m_worker->Lock();
    m_resultValue = value;
    m_worker->Unlock();
}

int32_t CThreadJobHandlerInterface::AttachJob(IThreadJob* job) {
    m_job = job;
    if (!GetJobClassName(job, m_className, kClassNameChars)) CopyText(m_className, kClassNameChars, L"<unknown>");
    if (m_doneEvent) {
        ResetEvent(m_doneEvent);
    } else {
        // Manual reset: once set it stays set, so a wait that begins after the job has ended
        // returns at once.
        m_doneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!m_doneEvent) {
            REPORT_ERR();
            m_job = nullptr;
            return TWR_Generic;
        }
    }
    return TWR_Success;
}

// Call with the worker's lock held. The job is deleted before the event is set, so a waiter that
// wakes knows that the job's destructor has run.
void CThreadJobHandlerInterface::DeleteJobAndSignal() {
    delete m_job;
    m_job = nullptr;
    if (m_doneEvent) SetEvent(m_doneEvent);
}

// ---- CThreadWorker ----

CThreadWorker::CThreadWorker() = default;

// By now a derived class's part is gone, and a thread ending here would call the base OnThreadEnd.
// A derived class that overrides it has to call Stop in its own destructor.
CThreadWorker::~CThreadWorker() { Stop(); }

void CThreadWorker::Lock() { EnterCriticalSection(&m_lock); }
void CThreadWorker::Unlock() { LeaveCriticalSection(&m_lock); }

// Builds the lock, the id list, the start event and the thread, then waits for the thread to
// report how its setup went. BIT_STARTED is set last, so until then the owner's calls are refused.
int32_t CThreadWorker::Start(HWND notifyWindow, UINT notifyMessage) {
    if (IsStarted()) return TWR_Success;
    InitializeCriticalSection(&m_lock);
    // Undoes whatever part of the start was reached. The lock exists before the first possible
    // failure, so it is deleted without a check.
    auto fail = [this](int32_t code) {
        if (m_thread) {
            // The thread ends by itself after a failed start; do not leave it behind.
            WaitForSingleObject(m_thread, INFINITE);
            CloseHandle(m_thread);
            m_thread = nullptr;
            m_threadId = 0xFFFFFFFFu;
        }
        if (m_startEvent) {
            CloseHandle(m_startEvent);
            m_startEvent = nullptr;
        }
        m_ids.Destroy();
        DeleteCriticalSection(&m_lock);
        return code;
    };
    if (!m_ids.Create(kMaxJobs)) {
        REPORT_ERR();
        return fail(TWR_Generic);
    }
    m_ownerThreadId = GetCurrentThreadId();
    m_notifyWindow = notifyWindow;
    m_notifyMessage = notifyMessage;
    m_startEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_startEvent) {
        REPORT_ERR();
        return fail(TWR_Generic);
    }
    unsigned threadId = 0;
    m_thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ThreadProc, this, 0, &threadId));
    if (!m_thread) {
        REPORT_ERR();
        return fail(TWR_ThreadFailed);
    }
    m_threadId = threadId;
    if (WaitForSingleObject(m_startEvent, INFINITE) != WAIT_OBJECT_0) {
        REPORT_ERR();
        return fail(TWR_Generic);
    }
    if (m_startResult != 0) {
        REPORT_ERR();
        return fail(m_startResult);
    }
    // Lowered only after the handshake, so OnThreadStart runs at the priority the thread was
    // created with while the owner waits for it.
    SetThreadPriority(m_thread, THREAD_PRIORITY_LOWEST);
    m_bits |= BIT_STARTED;
    return TWR_Success;
}

void CThreadWorker::Stop() {
    // The worker would wait here for its own end.
    if (IsWorkerThread()) {
        REPORT_ERR();
        return;
    }
    if (IsStarted()) {
        if (m_thread) {
            // Raised before ClearQueue, whose priority guard then finds NORMAL and restores
            // NORMAL, so the thread also winds down at that priority.
            SetThreadPriority(m_thread, THREAD_PRIORITY_NORMAL);
            PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
            // The thread cannot read WM_QUIT from its loop while a job runs, so the running job is
            // cancelled and waited for first.
            ClearQueue();
            WaitAnsweringSentMessages(m_thread);
            CloseHandle(m_thread);
            m_thread = nullptr;
            m_threadId = 0xFFFFFFFFu;
        } else {
            ClearQueue();
        }
        // Only after the thread has ended, because ThreadMain takes this lock for each look at the
        // queue.
        DeleteCriticalSection(&m_lock);
        m_bits &= ~BIT_STARTED;
    }
    if (m_startEvent) {
        CloseHandle(m_startEvent);
        m_startEvent = nullptr;
    }
    DeleteAllEntries();
    m_ids.Destroy();
    m_bits = 0;
    m_current = nullptr;
}

void CThreadWorker::DeleteAllEntries() {
    for (CThreadJobHandlerInterface* entry : m_queue) delete entry;
    m_queue.clear();
}

unsigned __stdcall CThreadWorker::ThreadProc(void* self) { return static_cast<CThreadWorker*>(self)->ThreadMain(); }

uint32_t CThreadWorker::ThreadMain() {
    DWORD self = GetCurrentThreadId();
    LogReport(SRC_LOC, REPORT_INFO, L"ワーカースレッドを開始します : ThreadID=0x%x", static_cast<unsigned>(self));
    MSG msg;
    // Makes the system create this thread's message queue. PostThreadMessageW fails for a thread
    // without one, so this has to come before the start event lets the owner go on and post.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    // Runs a derived class's setup on the worker thread itself. A nonzero value becomes the result
    // of Start, and the job loop is skipped.
    m_startResult = OnThreadStart();
    int32_t startResult = m_startResult;
    if (startResult != 0) REPORT_ERR();
    SetEvent(m_startEvent);  // the owner may go on from here; use no field the failed start releases
    if (startResult != 0) {
        REPORT_ERR();
    } else {
        bool idle = false;
        for (;;) {
            // Messages are drained before each look at the queue, so a WM_QUIT already waiting
            // takes effect before another job is picked.
            if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) break;
                if (msg.hwnd) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                } else if (msg.message == WM_WORKER_WAKE) {
                    idle = false;
                }
                continue;
            }
            Lock();
            // Finished entries stay queued until their results are fetched, so a queue that is not
            // empty may still hold no work. The idle flag keeps the loop from spinning over such
            // entries.
            if (m_queue.empty() || (m_bits & (BIT_CLEARING | BIT_PAUSED)) || idle) {
                Unlock();
                // A message posted since the last peek ends this wait at once, so a wake-up sent
                // in between is not lost.
                WaitMessage();
                idle = false;
                continue;
            }
            CThreadJobHandlerInterface* entry = nullptr;
            for (CThreadJobHandlerInterface* candidate : m_queue) {
                if (candidate->m_state != CThreadJobHandlerInterface::STATE_FINISHED) {
                    entry = candidate;
                    break;
                }
            }
            if (entry) {
                // Set in the same lock hold as the pick, so the owner cannot see a picked entry
                // that is not m_current.
                m_current = entry;
                entry->m_worker = this;
                Unlock();
                RunPickedEntry(entry);  // returns with the lock taken
            } else {
                idle = true;  // every entry has finished: wait for the next wake-up
            }
            // Still in the lock hold begun by RunPickedEntry: the owner sees the finished state
            // and the cleared m_current together.
            m_current = nullptr;
            Unlock();
        }
    }
    // Runs after a failed start too, so an override has to cope with a setup that did not
    // complete.
    OnThreadEnd();
    LogReport(SRC_LOC, REPORT_INFO, L"ワーカースレッドを終了します : ThreadID=0x%x", static_cast<unsigned>(self));
    return static_cast<uint32_t>(startResult);
}

// Runs the job unlocked, then records its end, deletes it and notifies the owner in a single lock
// hold, which the caller ends after clearing m_current.
void CThreadWorker::RunPickedEntry(CThreadJobHandlerInterface* entry) {
    uint32_t id = entry->m_id;
    IThreadJob* job = entry->m_job;
    DWORD started = timeGetTime();
    wchar_t className[512];
    wchar_t description[512];
    CopyText(description, 512, L"no data");
    try {
        if (!job || !GetJobClassName(job, className, 512)) CopyText(className, 512, L"unknown");
    } catch (const std::exception& e) {
        wchar_t what[256] = {};
        // Only 255 of the 256 zeroed characters are offered, so the text ends in a zero even when
        // it does not fit.
        MultiByteToWideChar(932, 0, e.what(), -1, what, 255);
        LogReport(SRC_LOC, REPORT_ERROR, L"bad cast : %ls", what);
        CopyText(className, 512, L"unknown");
    }
    // Called on the worker thread without the lock, before Run.
    if (job) job->GetDescription(description, 512);
    // The returned code is dropped because m_runCode is what counts: it keeps TWR_Cancelled for an
    // entry cancelled between the pick and the run.
    RunEntry(entry);
    Lock();
    if (entry->m_runCode != 0 && entry->m_runCode != TWR_Cancelled) {
        LogReport(SRC_LOC, REPORT_ERROR,
                  L"job error. : id=0x%08x, r1=%u(%ls), r2=0x%08x, time=%u, addr=%p, type=%ls, info={ %ls }\n", id,
                  static_cast<unsigned>(entry->m_runCode), L"", static_cast<unsigned>(entry->m_resultValue),
                  static_cast<unsigned>(timeGetTime() - started), static_cast<void*>(job), className, description);
    }
    entry->m_state = CThreadJobHandlerInterface::STATE_FINISHED;
    entry->DeleteJobAndSignal();
    // Posting does not wait for the receiver, so it can be done under the lock. An owner that
    // reacts at once blocks on the lock until m_current has been cleared.
    if (m_notifyMessage != 0) PostNotification(0, static_cast<LPARAM>(id));
}

int32_t CThreadWorker::RunEntry(CThreadJobHandlerInterface* entry) {
    entry->m_lockDepth = 0;
    if (!entry->m_worker) {
        REPORT_ERR();
        return TWR_InvalidParam;
    }
    if (!entry->m_job || !entry->m_doneEvent) {
        REPORT_ERR();
        return TWR_NotStarted;
    }
    Lock();
    // The owner may have cancelled the entry after the pick. RequestCancel then finished it while
    // it was still marked queued, and its job must not run.
    if (entry->m_state == CThreadJobHandlerInterface::STATE_FINISHED) {
        Unlock();
        LogReport(SRC_LOC, REPORT_WARNING, L"既にキャンセルされています。: id=0x%08x", entry->m_id);
        return 0;
    }
    entry->m_state = CThreadJobHandlerInterface::STATE_RUNNING;
    Unlock();

    // Called without the lock, so the owner can post, poll and cancel while the job works.
    int32_t code = entry->m_job->Run(entry);

    // The handler takes the worker's lock only at depth 1, so one leave releases it whatever the
    // count says. A lock left held would shut the owner out.
    if (entry->m_lockDepth != 0) {
        LeaveCriticalSection(&m_lock);
        LogReport(SRC_LOC, REPORT_WARNING, L"クリティカルセクションの参照カウントが残っていました。: count=%u",
                  entry->m_lockDepth);
        entry->m_lockDepth = 0;
    }
    Lock();
    entry->m_runCode = code;
    Unlock();
    return code;
}

// On its own thread the worker would wait for itself or delete the entry it is running. Entries
// and their events are also used outside the lock, which relies on a single owner thread removing
// them.
int32_t CThreadWorker::CheckOwnerCall(bool quietNotStarted) {
    if (IsWorkerThread()) {
        REPORT_ERR();
        return TWR_NotPossibleToCall;
    }
    if (!IsStarted()) {
        if (!quietNotStarted) REPORT_ERR();
        return TWR_NotStarted;
    }
    return TWR_Success;
}

bool CThreadWorker::TestBit(uint32_t bit) {
    // The lock does not exist before Start, so the started bit has to be tested first.
    if (!IsStarted()) return false;
    Lock();
    bool set = (m_bits & bit) != 0;
    Unlock();
    return set;
}

void CThreadWorker::RemoveEntry(CThreadJobHandlerInterface* entry) {
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (*it == entry) {
            m_queue.erase(it);
            break;
        }
    }
    // Saved first, because the entry is gone when its id is released.
    const uint32_t id = entry->m_id;
    delete entry;
    m_ids.Release(id);
}

// Call with the lock held. The pointer stays valid after unlocking only on the owner thread, since
// that is where entries are removed.
CThreadJobHandlerInterface* CThreadWorker::FindEntry(uint32_t id) {
    for (CThreadJobHandlerInterface* entry : m_queue) {
        if (entry->m_id == id) return entry;
    }
    return nullptr;
}

// On success the entry owns the job; on failure the job stays with the caller.
int32_t CThreadWorker::PostJob(uint32_t* id, IThreadJob* job, uint32_t timeLimit) {
    if (!job || !id) {
        REPORT_ERR();
        return TWR_InvalidArg;
    }
    if (int32_t refused = CheckOwnerCall()) return refused;
    Lock();
    uint32_t newId = m_ids.Acquire(0);
    if (newId == CHandleList::kInvalid) {
        Unlock();
        REPORT_ERR();
        return TWR_NoFreeId;
    }
    CThreadJobHandlerInterface* entry = new (std::nothrow) CThreadJobHandlerInterface;
    if (!entry) {
        m_ids.Release(newId);
        Unlock();
        REPORT_ERR();
        return TWR_Generic;
    }
    entry->m_id = newId;
    entry->m_timeLimit = timeLimit;
    int32_t attached = entry->AttachJob(job);
    if (attached != TWR_Success) {
        delete entry;  // the job pointer was cleared: the job stays the caller's
        m_ids.Release(newId);
        Unlock();
        return attached;
    }
    m_queue.push_back(entry);
    // The worker may wake now but blocks on the lock until the id has been written, so the caller
    // has the id before the job can run.
    PostThreadMessageW(m_threadId, WM_WORKER_WAKE, 0, 0);
    *id = newId;
    Unlock();
    return TWR_Success;
}

bool CThreadWorker::IsJobQueued(uint32_t id) {
    if (!IsStarted()) return false;
    Lock();
    // Also true for a finished job whose result has not been fetched yet.
    bool queued = FindEntry(id) != nullptr;
    Unlock();
    return queued;
}

// Polls one job without waiting. Fetching the result of a finished job removes its entry and frees
// its id, so the result can be read only once.
int32_t CThreadWorker::GetJobResult(uint32_t id, int32_t* runState, int32_t* resultValue) {
    if (!runState) {
        REPORT_ERR();
        return TWR_InvalidParam;
    }
    if (int32_t refused = CheckOwnerCall()) return refused;
    Lock();
    CThreadJobHandlerInterface* entry = FindEntry(id);
    if (!entry) {
        Unlock();
        return TWR_UnknownId;
    }
    int32_t code = TWR_Success;
    switch (entry->m_state) {
    case CThreadJobHandlerInterface::STATE_QUEUED:
    case CThreadJobHandlerInterface::STATE_RUNNING:
        *runState = TWR_Running;
        if (resultValue) *resultValue = 0;
        break;
    case CThreadJobHandlerInterface::STATE_FINISHED:
        *runState = entry->m_runCode;
        if (resultValue) *resultValue = entry->m_resultValue;
        RemoveEntry(entry);
        break;
    default:
        REPORT_ERR();
        code = TWR_Generic;
        break;
    }
    Unlock();
    return code;
}

// A queued entry is finished on the spot and its job never runs. A running job is only asked: it
// can poll the flag, and its own RequestCancel is called on this thread, under the lock, while Run
// may still be going.
void CThreadWorker::RequestCancel(CThreadJobHandlerInterface* entry) {
    Lock();
    entry->m_requests |= CThreadJobHandlerInterface::REQUEST_CANCEL;
    if (entry->m_state == CThreadJobHandlerInterface::STATE_QUEUED) {
        entry->m_state = CThreadJobHandlerInterface::STATE_FINISHED;
        entry->m_runCode = TWR_Cancelled;
    } else if (entry->m_job) {
        entry->m_job->RequestCancel();
    }
    Unlock();
}

int32_t CThreadWorker::CancelJob(uint32_t id) {
    if (int32_t refused = CheckOwnerCall()) return refused;
    // These two values count as no job, so cancelling them succeeds without a search.
    if (id == 0 || id == 0xFFFFFFFFu) return TWR_Success;
    Lock();
    CThreadJobHandlerInterface* entry = FindEntry(id);
    if (!entry) {
        Unlock();
        REPORT_ERR();
        return TWR_UnknownId;
    }
    if (entry == m_current) {
        // Wait for this entry itself, not for whatever runs when the wait begins: the
        // worker may have moved on to the next job the moment the lock was left.
        Unlock();
        WaitEntry(entry, true);
        Lock();
    } else {
        // The entry is still waiting or already finished, and the worker cannot pick it while this
        // lock is held, so WaitEntry returns at once.
        WaitEntry(entry, true);
    }
    RemoveEntry(entry);
    Unlock();
    return TWR_Success;
}

// Leaves the entry in the queue, so its result can still be fetched with GetJobResult afterwards.
int32_t CThreadWorker::WaitJob(uint32_t id) {
    if (int32_t refused = CheckOwnerCall()) return refused;
    if (id != 0xFFFFFFFFu && !IsJobQueued(id)) {
        REPORT_ERR();
        return TWR_UnknownId;
    }
    const CCatchUp catchUp(m_thread);
    if (catchUp.Failed()) {
        REPORT_ERR();
        return TWR_Generic;
    }
    return id == 0xFFFFFFFFu ? WaitAllJobs() : WaitJobById(id);
}

int32_t CThreadWorker::WaitJobById(uint32_t id) {
    Lock();
    CThreadJobHandlerInterface* entry = FindEntry(id);
    HANDLE done = entry ? entry->m_doneEvent : nullptr;
    Unlock();
    if (!entry) {
        REPORT_ERR();
        return TWR_UnknownId;
    }
    // Only the main thread removes entries, so the event stays valid while it waits.
    if (WaitAnsweringSentMessages(done) != WAIT_OBJECT_0) {
        REPORT_ERR();
        return TWR_Generic;
    }
    return TWR_Success;
}

int32_t CThreadWorker::WaitAllJobs() {
    Lock();
    // The handles are copied so that the waiting happens outside the lock, which the worker needs
    // to finish the jobs.
    std::deque<HANDLE> events;
    for (CThreadJobHandlerInterface* entry : m_queue) events.push_back(entry->m_doneEvent);
    Unlock();
    for (HANDLE done : events) {
        if (WaitAnsweringSentMessages(done) != WAIT_OBJECT_0) break;
    }
    return TWR_Success;
}

// A null entry stands for whatever job runs now. One lock hold applies the cancel and decides
// whether there is anything to wait for; the loop then waits until the worker has let go of the
// entry.
int32_t CThreadWorker::WaitEntry(CThreadJobHandlerInterface* entry, bool cancel) {
    if (IsWorkerThread()) {
        REPORT_ERR();
        return TWR_NotPossibleToCall;
    }
    const CCatchUp catchUp(m_thread);  // from before the cancel, which the job may take at once
    Lock();
    bool running = entry == nullptr;
    uint32_t runningId = 0;
    if (running) {
        entry = m_current;
        if (entry) runningId = entry->m_id;
    }
    if (entry && cancel) RequestCancel(entry);
    // An entry the worker has picked is still in its hands even when a cancel already
    // finished it: wait until the worker lets go of it before anyone deletes it.
    bool nothing = !entry || (entry->m_state == CThreadJobHandlerInterface::STATE_FINISHED && entry != m_current);
    Unlock();
    if (nothing) return TWR_Success;

    for (;;) {
        Lock();
        // Another id in m_current means that the worker has moved on: if job 5 was noted and job 6
        // now runs, job 5 is over.
        bool over = running ? (!m_current || m_current->m_id != runningId)
                            : (entry->m_state == CThreadJobHandlerInterface::STATE_FINISHED && entry != m_current);
        HANDLE done = entry->m_doneEvent;
        Unlock();
        if (over) return TWR_Success;
        PostThreadMessageW(m_threadId, WM_WORKER_WAKE, 0, 0);
        if (WaitAnsweringSentMessages(done) != WAIT_OBJECT_0) {
            REPORT_ERR();
            return TWR_Generic;
        }
        // The event is set before m_current is cleared, so waking up alone does not prove that the
        // worker is done. The next pass checks again under the lock.
        Sleep(1);
    }
}

int32_t CThreadWorker::ClearQueue() {
    if (int32_t refused = CheckOwnerCall()) return refused;
    Lock();
    // Keeps the worker from picking another entry between the end of the running job and the
    // deletion below; otherwise an entry could be deleted while its job runs.
    m_bits |= BIT_CLEARING;
    Unlock();
    WaitEntry(nullptr, true);
    Lock();
    DeleteAllEntries();
    m_ids.ReleaseAll();
    m_bits &= ~BIT_CLEARING;
    Unlock();
    PostThreadMessageW(m_threadId, WM_WORKER_WAKE, 0, 0);
    return TWR_Success;
}

// Only stops new picks: a running job goes on, and jobs can still be posted. A queued job cannot
// finish while paused, so a wait for it lasts until Resume.
int32_t CThreadWorker::Pause() {
    if (int32_t refused = CheckOwnerCall(true)) return refused;
    Lock();
    m_bits |= BIT_PAUSED;
    Unlock();
    return TWR_Success;
}

int32_t CThreadWorker::PauseAndFinishRunning() {
    // Pausing has to come first, or the worker could pick the next job as soon as the cancelled
    // one returns.
    int32_t code = Pause();
    if (code != TWR_Success) return code;
    return WaitEntry(nullptr, true);
}

int32_t CThreadWorker::Resume() {
    if (int32_t refused = CheckOwnerCall()) return refused;
    Lock();
    m_bits &= ~BIT_PAUSED;
    Unlock();
    // A paused worker sleeps in WaitMessage and does not notice the cleared bit until a message
    // arrives.
    PostThreadMessageW(m_threadId, WM_WORKER_WAKE, 0, 0);
    return TWR_Success;
}

bool CThreadWorker::IsPaused() { return TestBit(BIT_PAUSED); }

int32_t CThreadWorker::Tick(uint32_t elapsedMs) {
    if (int32_t refused = CheckOwnerCall(true)) return refused;
    Lock();
    if (m_current) {
        // Added in 64 bits so that the sum cannot wrap: 0xFFFFFFF0 + 0x20 is 0x100000010 and is
        // stored as 0xFFFFFFFF.
        uint64_t elapsed = static_cast<uint64_t>(m_current->m_elapsed) + elapsedMs;
        m_current->m_elapsed = elapsed > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(elapsed);
        // With a limit of 5000 and ticks of 16 ms, the 313th tick reaches 5008 and raises the
        // thread. A limit of 0 raises it on the first tick. The bit keeps later ticks from
        // repeating the call.
        if (m_current->m_elapsed >= m_current->m_timeLimit && !(m_bits & BIT_PRIORITY_RAISED)) {
            m_bits |= BIT_PRIORITY_RAISED;
            SetThreadPriority(m_thread, THREAD_PRIORITY_NORMAL);
        }
    } else if (m_bits & BIT_PRIORITY_RAISED) {
        // Lowered only by a tick that finds no current job, so a job picked before such a tick
        // starts at the raised priority.
        m_bits &= ~BIT_PRIORITY_RAISED;
        SetThreadPriority(m_thread, THREAD_PRIORITY_LOWEST);
    }
    Unlock();
    return TWR_Success;
}

// Finished entries whose results have not been fetched are counted too.
int32_t CThreadWorker::GetQueueLength(uint32_t* count) {
    if (!count) {
        REPORT_ERR();
        return TWR_InvalidParam;
    }
    *count = 0;
    if (!IsStarted()) return TWR_NotStarted;
    Lock();
    *count = static_cast<uint32_t>(m_queue.size());
    Unlock();
    return TWR_Success;
}

bool CThreadWorker::IsBusy() {
    if (!IsStarted()) return false;
    Lock();
    bool busy = m_current != nullptr;
    Unlock();
    return busy;
}

bool CThreadWorker::IsClearing() { return TestBit(BIT_CLEARING); }

// On entry count holds the room in records, on return the number written: with 3 entries and room
// for 2, the first two are copied and count stays 2. Null records are accepted only with a count
// of 0.
int32_t CThreadWorker::GetQueueSnapshot(SThreadJobSnapshot* records, uint32_t* count) {
    if (!count || (!records && *count != 0)) {
        REPORT_ERR();
        return TWR_InvalidParam;
    }
    if (!IsStarted()) {
        *count = 0;
        return TWR_NotStarted;
    }
    Lock();
    uint32_t n = 0;
    for (CThreadJobHandlerInterface* entry : m_queue) {
        if (n >= *count) break;
        SThreadJobSnapshot& record = records[n++];
        record.Id = entry->m_id;
        record.State = entry->m_state;
        record.Requests = entry->m_requests;
        record.RunCode = entry->m_runCode;
        record.ResultValue = entry->m_resultValue;
        record.Elapsed = entry->m_elapsed;
        record.TimeLimit = entry->m_timeLimit;
        // The entry's name has at most 259 characters and a terminator, so it fits into 262 uncut.
        CopyText(record.ClassName, 262, entry->m_className);
    }
    Unlock();
    *count = n;
    return TWR_Success;
}

void CThreadWorker::PostNotification(WPARAM wParam, LPARAM lParam) {
    // Without a window the message goes to the owner thread's queue with a null window handle, so
    // DispatchMessage reaches no window procedure and the owner's loop has to handle it itself.
    if (m_notifyWindow) PostMessageW(m_notifyWindow, m_notifyMessage, wParam, lParam);
    else PostThreadMessageW(m_ownerThreadId, m_notifyMessage, wParam, lParam);
}

// ---- CThreadJob_ForGeneral ----

HRESULT CThreadJob_ForGeneral::Set(Callback callback, uintptr_t user, const wchar_t* description) {
    if (!callback) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    m_callback = callback;
    m_user = user;
    CopyText(m_description, kDescriptionChars, description ? description : L"");
    return S_OK;
}

// Turns the callback's HRESULT into a worker code. Zero and positive values give TWR_Success, and
// E_VM_CANCELLED gives TWR_Cancelled without a result value. Another failure such as E_FAIL gives
// TWR_JobFailed, with 0x80004005 kept as the result value.
int32_t CThreadJob_ForGeneral::Run(IThreadJobHandlerInterface* handler) {
    if (!m_callback) {
        REPORT_ERR();
        handler->SetResultValue(E_INVALIDARG);
        return TWR_JobFailed;
    }
    HRESULT hr = m_callback(handler, m_user);
    if (hr >= 0) return TWR_Success;
    if (hr == E_VM_CANCELLED) return TWR_Cancelled;
    REPORT_HR(hr);
    handler->SetResultValue(hr);
    return TWR_JobFailed;
}

// ---- small process-wide helpers ----

const wchar_t* GetThreadPriorityName(int priority) {
    switch (priority) {
    case THREAD_PRIORITY_IDLE: return L"Idle";
    case THREAD_PRIORITY_LOWEST: return L"Lowest";
    case THREAD_PRIORITY_BELOW_NORMAL: return L"BelowNormal";
    case THREAD_PRIORITY_NORMAL: return L"Normal";
    case THREAD_PRIORITY_ABOVE_NORMAL: return L"AboveNormal";
    case THREAD_PRIORITY_HIGHEST: return L"Highest";
    case THREAD_PRIORITY_TIME_CRITICAL: return L"TimeCritical";
    // GetThreadPriority returns this value when it fails.
    case 0x7FFFFFFF: return L"error";
    default: return L"unknown";
    }
}

void SetThreadWorkerFlag(uint8_t flag) { g_threadWorkerFlag = flag; }
uint8_t GetThreadWorkerFlag() { return g_threadWorkerFlag; }

// ---- CUlThread ----

CUlThread::CUlThread() { InitializeCriticalSection(&m_lock); }

// Stop comes first because both it and a Run that polls IsStopRequested use the lock. A derived
// class's members are already destroyed here, so a derived class whose Run uses them has to call
// Stop in its own destructor.
CUlThread::~CUlThread() {
    Stop();
    DeleteCriticalSection(&m_lock);
}

bool CUlThread::IsAttached() {
    Lock();
    bool attached = (m_state & STATE_ATTACHED) != 0;
    Unlock();
    return attached;
}

HRESULT CUlThread::Start() {
    unsigned threadId = 0;
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ThreadProc, this, 0, &threadId));
    if (!thread) {
        REPORT_ERR();
        return E_FAIL;
    }
    m_thread = thread;
    m_threadId = threadId;
    return S_OK;
}

// Marks the object as working on the caller's thread. The state is replaced, so a pending stop
// request is dropped, and a second call keeps the first thread's id.
HRESULT CUlThread::AttachToCurrentThread() {
    Lock();
    if (!(m_state & STATE_ATTACHED)) {
        m_attachedThreadId = GetCurrentThreadId();
        m_state = STATE_ATTACHED;
    }
    Unlock();
    return S_OK;
}

void CUlThread::Stop() {
    // A thread that waited for its own handle would never return.
    if (m_thread && GetCurrentThreadId() == m_threadId) {
        REPORT_ERR();
        return;
    }
    if (m_thread) {
        if (!IsAttached()) {
            Lock();
            m_state = STATE_STOP_REQUESTED;
            Unlock();
        }
        // The stop flag serves a Run that polls IsStopRequested. WM_QUIT serves a Run with its own
        // message loop, or ends ThreadProc if it arrives before Run is called.
        PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
    }
    m_thread = nullptr;
    m_threadId = 0xFFFFFFFFu;
    m_attachedThreadId = 0xFFFFFFFFu;
    // With the state cleared, an old stop request or attachment does not carry over to the next
    // Start.
    m_state = 0;
}

HRESULT CUlThread::RequestStop() {
    Lock();
    // An attached object ignores the request, and IsStopRequested stays false for it.
    if (!(m_state & STATE_ATTACHED)) m_state = STATE_STOP_REQUESTED;
    Unlock();
    return S_OK;
}

bool CUlThread::IsStopRequested() {
    Lock();
    bool requested = !(m_state & STATE_ATTACHED) && (m_state & STATE_STOP_REQUESTED);
    Unlock();
    return requested;
}

// Returns 1 when there is no thread and 0 after the wait. The handle stays open until Stop closes
// it.
int CUlThread::Join() {
    if (!m_thread) return 1;
    WaitForSingleObject(m_thread, INFINITE);
    return 0;
}

// A thread handle becomes signalled when the thread ends, so a wait of zero length tells whether
// it still runs.
bool CUlThread::IsRunning() { return m_thread && WaitForSingleObject(m_thread, 0) != WAIT_OBJECT_0; }

HRESULT CUlThread::Run() {
    if (IsStopRequested()) LogReport(SRC_LOC, REPORT_NO_LOG, L"cancel");
    return S_OK;
}

unsigned __stdcall CUlThread::ThreadProc(void* self) {
    CUlThread* thread = static_cast<CUlThread*>(self);
    MSG msg;
    // Creates the message queue, without which PostThreadMessageW to this thread fails.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    // Handles what was posted before the work begins; an early WM_QUIT ends the thread without
    // calling Run.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) return 0;
        if (msg.hwnd) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    HRESULT hr = thread->Run();
    if (FAILED(hr)) REPORT_HR(hr);
    return static_cast<unsigned>(hr);
}
