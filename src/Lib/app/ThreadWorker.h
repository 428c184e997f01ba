// The background worker: jobs (IThreadJob) are posted from the main thread, run one
// at a time in posting order on one thread at the lowest priority, and are polled,
// waited for or cancelled by id. Also the small thread object CUlThread.
#pragma once
#include <windows.h>
#include <cstdint>
#include <deque>

#include "Lib/app/Handle.h"

// Results of the worker's operations (ThreadWorkerResultToHr maps them to HRESULTs).
enum : int32_t {
    TWR_Success = 0,
    TWR_Running = 1,            // still queued or running; a wait timed out
    TWR_Cancelled = 2,
    TWR_Generic = 3,            // the system failed (event, wait, memory)
    TWR_InvalidArg = 5,         // null job or id pointer
    TWR_InvalidParam = 6,       // null output pointer
    TWR_UnknownId = 7,
    TWR_ThreadFailed = 8,       // the thread could not be created
    TWR_NotStarted = 11,        // worker not started, or entry without event
    TWR_NoFreeId = 12,
    TWR_JobFailed = 13,
    TWR_NotPossibleToCall = 14, // called on the worker thread
};

// Thread messages of the worker.
constexpr UINT WM_WORKER_WAKE = WM_APP + 1;       // 0x8001: look at the queue again
constexpr UINT WM_APP_WORKER_NOTIFY = 0x8002;     // posted to the main window with a job id

class CThreadWorker;

// What a running job sees of its queue entry.
class IThreadJobHandlerInterface {
public:
    virtual ~IThreadJobHandlerInterface() = default;
    virtual bool IsCancelRequested() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual void SetResultValue(int32_t value) = 0;
};

// A job run by the worker. Run returns 0 done, 2 cancelled or 13 failed (storing its
// HRESULT with SetResultValue); other values are kept unchanged.
class IThreadJob {
public:
    virtual ~IThreadJob() = default;
    virtual int32_t Run(IThreadJobHandlerInterface* handler) = 0;
    virtual void RequestCancel() {}
    virtual HRESULT GetDescription(wchar_t* buffer, size_t length);
};

// One queue entry.
class CThreadJobHandlerInterface : public IThreadJobHandlerInterface {
public:
    enum : int32_t { STATE_QUEUED = 0, STATE_RUNNING = 1, STATE_FINISHED = 2 };
    enum : uint32_t { REQUEST_CANCEL = 0x1 };
    static constexpr size_t kClassNameChars = 260;

    CThreadJobHandlerInterface();
    ~CThreadJobHandlerInterface() override;

    bool IsCancelRequested() override;
    void Lock() override;
    void Unlock() override;
    void SetResultValue(int32_t value) override;

    int32_t AttachJob(IThreadJob* job);  // a worker code
    void DeleteJobAndSignal();

    uint32_t m_lockDepth = 0;
    uint32_t m_elapsed = 0;    // milliseconds the running job has taken (saturating)
    uint32_t m_timeLimit = 0;  // milliseconds after which the worker runs at normal priority
    CThreadWorker* m_worker = nullptr;
    uint32_t m_id = 0xFFFFFFFFu;
    IThreadJob* m_job = nullptr;
    int32_t m_state = STATE_QUEUED;
    uint32_t m_requests = 0;
    int32_t m_runCode = 0;
    int32_t m_resultValue = 0;
    HANDLE m_doneEvent = nullptr;  // manual reset, signalled when the job has finished
    wchar_t m_className[kClassNameChars] = {};
};

// One record of CThreadWorker::GetQueueSnapshot.
struct SThreadJobSnapshot {
    uint32_t Id;
    int32_t State;
    uint32_t Requests;
    int32_t RunCode;
    int32_t ResultValue;
    uint32_t Elapsed;
    uint32_t TimeLimit;
    wchar_t ClassName[262];
};

class CThreadWorker {
public:
    enum : uint32_t { BIT_STARTED = 0x1, BIT_CLEARING = 0x2, BIT_PAUSED = 0x4, BIT_PRIORITY_RAISED = 0x8 };
    static constexpr uint32_t kMaxJobs = 4095;

    CThreadWorker();
    virtual ~CThreadWorker();
    CThreadWorker(const CThreadWorker&) = delete;
    CThreadWorker& operator=(const CThreadWorker&) = delete;

    int32_t Start(HWND notifyWindow, UINT notifyMessage);
    void Stop();
    int32_t PostJob(uint32_t* id, IThreadJob* job, uint32_t timeLimit);
    bool IsJobQueued(uint32_t id);
    int32_t GetJobResult(uint32_t id, int32_t* runState, int32_t* resultValue);
    int32_t CancelJob(uint32_t id);
    int32_t WaitJob(uint32_t id);  // id, or 0xFFFFFFFF for every queued job
    int32_t WaitJobById(uint32_t id);
    int32_t WaitAllJobs();
    int32_t WaitEntry(CThreadJobHandlerInterface* entry, bool cancel);
    int32_t ClearQueue();
    int32_t Pause();
    // Pauses, then cancels the running job and waits until it has returned: after this no
    // job touches what the caller releases next (the shutdown sequence).
    int32_t PauseAndFinishRunning();
    int32_t Resume();
    bool IsPaused();
    int32_t Tick(uint32_t elapsedMs);
    void Lock();
    void Unlock();
    int32_t GetQueueLength(uint32_t* count);
    bool IsBusy();
    bool IsClearing();
    int32_t GetQueueSnapshot(SThreadJobSnapshot* records, uint32_t* count);
    void PostNotification(WPARAM wParam, LPARAM lParam);

    bool IsStarted() const { return (m_bits & BIT_STARTED) != 0; }
    HANDLE GetThreadHandle() const { return m_thread; }
    DWORD GetThreadId() const { return m_threadId; }

protected:
    virtual int32_t OnThreadStart() { return 0; }
    virtual void OnThreadEnd() {}

private:
    static unsigned __stdcall ThreadProc(void* self);
    uint32_t ThreadMain();
    int32_t RunEntry(CThreadJobHandlerInterface* entry);
    void RunPickedEntry(CThreadJobHandlerInterface* entry);
    CThreadJobHandlerInterface* FindEntry(uint32_t id);
    void RequestCancel(CThreadJobHandlerInterface* entry);
    bool IsWorkerThread() const { return m_threadId != 0xFFFFFFFFu && GetCurrentThreadId() == m_threadId; }
    // The owner's calls: refused on the worker thread and before the start (reported
    // unless quietNotStarted).
    int32_t CheckOwnerCall(bool quietNotStarted = false);
    // A state bit read under the lock; false before the start.
    bool TestBit(uint32_t bit);
    // Takes a finished or cancelled entry out of the queue and frees it and its id (lock held).
    void RemoveEntry(CThreadJobHandlerInterface* entry);
    void DeleteAllEntries();

    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0xFFFFFFFFu;
    CHandleList m_ids;
    std::deque<CThreadJobHandlerInterface*> m_queue;
    CRITICAL_SECTION m_lock{};
    HANDLE m_startEvent = nullptr;
    uint32_t m_bits = 0;
    CThreadJobHandlerInterface* m_current = nullptr;
    DWORD m_ownerThreadId = 0;
    HWND m_notifyWindow = nullptr;
    UINT m_notifyMessage = 0;
    int32_t m_startResult = 0;
};

// A job around a function.
class CThreadJob_ForGeneral : public IThreadJob {
public:
    using Callback = HRESULT (*)(IThreadJobHandlerInterface* handler, uintptr_t user);
    static constexpr size_t kDescriptionChars = 260;

    HRESULT Set(Callback callback, uintptr_t user, const wchar_t* description);
    int32_t Run(IThreadJobHandlerInterface* handler) override;

private:
    uintptr_t m_user = 0;
    Callback m_callback = nullptr;
    wchar_t m_description[kDescriptionChars] = {};
};

// The one worker of the program (defined with the program's other globals, in their order).
extern CThreadWorker g_ThreadWorker;

const wchar_t* GetThreadPriorityName(int priority);
void SetThreadWorkerFlag(uint8_t flag);
uint8_t GetThreadWorkerFlag();

// An object that does its work on a thread of its own, or attached to the thread that uses it.
class CUlThread {
public:
    enum : uint32_t { STATE_ATTACHED = 0x1, STATE_STOP_REQUESTED = 0x2 };

    CUlThread();
    virtual ~CUlThread();
    CUlThread(const CUlThread&) = delete;
    CUlThread& operator=(const CUlThread&) = delete;

    virtual HRESULT Run();

    HRESULT Start();
    HRESULT AttachToCurrentThread();
    void Stop();
    HRESULT RequestStop();
    bool IsStopRequested();
    int Join();
    bool IsRunning();
    void Lock() { EnterCriticalSection(&m_lock); }
    void Unlock() { LeaveCriticalSection(&m_lock); }

    HANDLE GetThreadHandle() const { return m_thread; }
    DWORD GetThreadId() const { return m_threadId; }

private:
    static unsigned __stdcall ThreadProc(void* self);
    bool IsAttached();

    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0xFFFFFFFFu;
    CRITICAL_SECTION m_lock{};
    DWORD m_attachedThreadId = 0xFFFFFFFFu;
    uint32_t m_state = 0;
};
