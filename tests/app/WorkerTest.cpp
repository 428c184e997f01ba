// The worker thread, its jobs and ids, and the thread object.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Lib/app/Handle.h"
#include "Lib/app/Report.h"
#include "Lib/app/ThreadWorker.h"
#include "common/TestSupport.h"

namespace {

// A job controlled by the test: it can block until released, and records what happened to it.
struct SJobProbe {
    // The counters and flags are atomic because the job writes them on the worker's thread while
    // the test reads them on its own.
    std::atomic<int> runs{0};
    std::atomic<bool> deleted{false};
    std::atomic<bool> cancelAsked{false};
    // Starts at the value GetThreadPriority returns for a failure, which is no real priority, so a
    // job that never saw a cancel can't look like one that ran at normal priority.
    std::atomic<int> priorityAtCancel{THREAD_PRIORITY_ERROR_RETURN};  // the job's, when it saw the cancel
    // Both events are manual-reset and start unsignalled. Once set they stay set, so a wait that
    // begins after SetEvent still succeeds and several waits can use the same signal.
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The handles end with the probe, and a job writes to its probe from Run and from its
    // destructor. A probe must therefore outlive the jobs that point to it.
    ~SJobProbe() {
        CloseHandle(started);
        CloseHandle(release);
    }
};

// The job most worker tests post. With block set, Run stays inside until the test sets release or
// the worker asks for a cancel; otherwise it returns its code at once. What happened is left in
// the probe, since the job object itself may already be deleted when the test looks.
class CProbeJob : public IThreadJob {
public:
    // code is what Run returns and comes back as the job's state; value is the separate result
    // value, and 0 means that none is set.
    CProbeJob(SJobProbe* probe, bool block, int32_t code = 0, int32_t value = 0)
        : m_probe(probe), m_block(block), m_code(code), m_value(value) {}
    // Makes the moment of deletion visible, so tests can check who deletes a job and when.
    ~CProbeJob() override { m_probe->deleted = true; }
    int32_t Run(IThreadJobHandlerInterface* handler) override {
        ++m_probe->runs;
        // Signalled after the run is counted, so a test that has waited for started already sees
        // runs at 1.
        SetEvent(m_probe->started);
        if (m_block) {
            // Ends on release or when a cancel is asked.
            while (WaitForSingleObject(m_probe->release, 1) == WAIT_TIMEOUT) {
                // The cancel is read from the handler, not from cancelAsked: RequestCancel only
                // records that it was called, and it is this poll, about once a millisecond, that
                // ends the job.
                if (handler->IsCancelRequested()) {
                    // Taken before returning, while the canceller is still waiting for the job;
                    // after the return the worker goes back to its own priority. Run executes on
                    // the worker's thread, so the current thread is the worker.
                    m_probe->priorityAtCancel = GetThreadPriority(GetCurrentThread());
                    return TWR_Cancelled;
                }
            }
        }
        if (m_value) handler->SetResultValue(m_value);
        return m_code;
    }
    void RequestCancel() override { m_probe->cancelAsked = true; }

private:
    SJobProbe* m_probe;
    bool m_block;
    int32_t m_code;
    int32_t m_value;
};

// Gives each test a freshly started worker with no notify window and message 0. A test that needs
// notifications has to stop it and start it again with a message number.
class WorkerTest : public testing::Test {
protected:
    // A fatal assertion here keeps the test body from running against a worker that did not start.
    void SetUp() override { ASSERT_EQ(TWR_Success, m_worker.Start(nullptr, 0)); }
    // Runs after the test body has returned and its local probes are gone, so a test has to
    // collect, cancel or clear its jobs before it ends.
    void TearDown() override { m_worker.Stop(); }

    // Polls until the job has finished; returns its run state.
    int32_t Collect(uint32_t id, int32_t* value = nullptr) {
        // If the wait runs out, this initial value or the last poll's TWR_Running is returned, and
        // the caller's comparison with the expected state fails.
        int32_t state = TWR_Running;
        int32_t result = 0;
        WaitUntil(
            [&] {
                // A job that is queued or running also answers TWR_Success, with the state
                // TWR_Running. The first poll that finds it finished also gives up its id, so
                // polling must end there and Collect works once per job.
                EXPECT_EQ(TWR_Success, m_worker.GetJobResult(id, &state, &result));
                return state != TWR_Running;
            },
            kWaitMs, 1);
        if (value) *value = result;
        return state;
    }

    CThreadWorker m_worker;
};

// An id holds the index in its low 12 bits and a serial above them: index 1 with serial 2 is 1 + 2
// * 4096 = 8193. A reused index gets a new serial, so an old id no longer matches it.
TEST(HandleListTest, IdsCarryIndexAndSerial) {
    CHandleList ids;
    ASSERT_TRUE(ids.Create(3));
    uint32_t a = ids.Acquire(10);
    uint32_t b = ids.Acquire(20);
    EXPECT_EQ(0u + 2 * 4096, a);  // index 0, first serial 2
    EXPECT_EQ(1u + 2 * 4096, b);
    EXPECT_EQ(20, ids.GetValue(b));
    EXPECT_EQ(2u, ids.GetUsedCount());
    EXPECT_TRUE(ids.Release(a));
    EXPECT_FALSE(ids.Release(a));      // already free
    EXPECT_FALSE(ids.IsValid(a));
    // The search goes on from the last index handed out instead of taking the lowest free one.
    // Index 0 is free here, yet index 2 is given first, which delays the reuse of a released
    // index.
    uint32_t c = ids.Acquire(30);      // the cursor moved on: index 2
    EXPECT_EQ(2u + 2 * 4096, c);
    uint32_t d = ids.Acquire(40);      // wraps round to the freed index 0 with a new serial
    EXPECT_EQ(0u + 3 * 4096, d);
    // Indices 1, 2 and 0 are held by b, c and d, so all three places are taken.
    EXPECT_EQ(CHandleList::kInvalid, ids.Acquire(50));  // full
    ids.ReleaseAll();
    EXPECT_EQ(0u, ids.GetUsedCount());
    // Sizes outside the allowed range are refused, at both ends.
    EXPECT_FALSE(ids.Create(0));
    EXPECT_FALSE(ids.Create(4096));
}

TEST(HandleListTest, SerialWrapsToOneAfterFFFFE) {
    CHandleList ids;
    // With a single place each Acquire must reuse index 0, so the serial goes up by one every time
    // and the whole range can be walked.
    ASSERT_TRUE(ids.Create(1));
    uint32_t first = ids.Acquire(0);
    EXPECT_EQ(2u << 12, first);
    ids.Release(first);
    uint32_t id = 0;
    // Starts at 1 for the id taken before the loop. The first pass gets serial 3 with count 1, so
    // at serial s the count is s - 2; at 0xFFFFE it is 0xFFFFC, one less than the number of
    // serials used.
    uint32_t count = 1;
    for (;; ++count) {
        id = ids.Acquire(0);
        ids.Release(id);
        // The second condition only ends the test if the expected serial never turns up; otherwise
        // the loop would not stop.
        if ((id >> 12) == 0xFFFFE || count > 0x100000) break;
    }
    EXPECT_EQ(0xFFFFEu, id >> 12);
    // Skipping serials 0 and 0xFFFFF means that no id can be 0 or 0xFFFFFFFF. Those two values
    // have their own meaning for the worker: CancelJob ignores both, and WaitJob takes the second
    // as all jobs.
    EXPECT_EQ(1u, ids.Acquire(0) >> 12);  // after 0xFFFFE comes 1, never 0xFFFFF
    EXPECT_EQ(0xFFFFDu, count + 1);       // serials 2 .. 0xFFFFE, the first taken before the loop
}

TEST_F(WorkerTest, PostRunCollectOnce) {
    SJobProbe probe;
    uint32_t id = 0;
    // The two results travel separately: TWR_JobFailed is returned by Run and becomes the state,
    // while E_ACCESSDENIED goes through SetResultValue and comes back as the value.
    ASSERT_EQ(TWR_Success, m_worker.PostJob(&id, new CProbeJob(&probe, false, TWR_JobFailed, E_ACCESSDENIED), 1000));
    EXPECT_NE(0u, id);
    EXPECT_NE(0xFFFFFFFFu, id);
    int32_t value = 0;
    EXPECT_EQ(TWR_JobFailed, Collect(id, &value));
    EXPECT_EQ(E_ACCESSDENIED, value);
    // Checked without waiting, so the worker must have deleted the job by the time a poll reports
    // it finished.
    EXPECT_TRUE(probe.deleted);
    int32_t state = 0;
    EXPECT_EQ(TWR_UnknownId, m_worker.GetJobResult(id, &state, nullptr));  // collected once only
    // The id is already unknown here, yet the answer is TWR_InvalidParam: the missing state
    // pointer is noticed before the id is looked up.
    EXPECT_EQ(TWR_InvalidParam, m_worker.GetJobResult(id, nullptr, nullptr));
}

TEST_F(WorkerTest, QueuedJobPollsAsRunningAndStays) {
    SJobProbe blocker, queued;
    uint32_t first = 0, second = 0;
    ASSERT_EQ(TWR_Success, m_worker.PostJob(&first, new CProbeJob(&blocker, true), 1000));
    ASSERT_EQ(TWR_Success, m_worker.PostJob(&second, new CProbeJob(&queued, false), 1000));
    // Once the blocker is known to be running, the second job is certain to be still in the queue,
    // because the worker has one thread and runs one job at a time.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(blocker.started, kWaitMs));
    // A value other than TWR_Running, so the check below proves that the call wrote the state.
    int32_t state = -1;
    EXPECT_EQ(TWR_Success, m_worker.GetJobResult(second, &state, nullptr));
    EXPECT_EQ(TWR_Running, state);
    // Polling can't tell a queued job from a running one, as both report TWR_Running; this call
    // can.
    EXPECT_TRUE(m_worker.IsJobQueued(second));
    EXPECT_TRUE(m_worker.IsBusy());
    SetEvent(blocker.release);
    // 0xFFFFFFFF waits for all jobs. The blocker has to be released first, or the wait would have
    // nothing to end it.
    EXPECT_EQ(TWR_Success, m_worker.WaitJob(0xFFFFFFFFu));
    // Waiting does not collect: both results are still there to be fetched by id.
    EXPECT_EQ(0, Collect(first));
    EXPECT_EQ(0, Collect(second));
    EXPECT_EQ(1, queued.runs.load());
}

TEST_F(WorkerTest, CancelQueuedJobNeverRuns) {
    SJobProbe blocker, queued;
    uint32_t first = 0, second = 0;
    ASSERT_EQ(TWR_Success, m_worker.PostJob(&first, new CProbeJob(&blocker, true), 1000));
    ASSERT_EQ(TWR_Success, m_worker.PostJob(&second, new CProbeJob(&queued, false), 1000));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(blocker.started, kWaitMs));
    EXPECT_EQ(TWR_Success, m_worker.CancelJob(second));
    // The blocker occupies the worker's thread, so the queued job was deleted within CancelJob
    // itself, not later by the worker.
    EXPECT_TRUE(queued.deleted);
    EXPECT_FALSE(m_worker.IsJobQueued(second));
    SetEvent(blocker.release);
    EXPECT_EQ(0, Collect(first));
    // Looked at only after the blocker has finished, since before that the queued job could not
    // have run anyway.
    EXPECT_EQ(0, queued.runs.load());
}

TEST_F(WorkerTest, CancelRunningJobWaitsForItsReturn) {
    SJobProbe running;
    uint32_t id = 0;
    ASSERT_EQ(TWR_Success, m_worker.PostJob(&id, new CProbeJob(&running, true), 1000));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(running.started, kWaitMs));
    // release is never set in this test, so only the cancel can make Run return.
    EXPECT_EQ(TWR_Success, m_worker.CancelJob(id));
    // Run has returned (it saw the cancel request) and the job is gone. While the owner waited
    // the job ran at normal priority, and the worker is back at its own after.
    EXPECT_TRUE(running.cancelAsked);
    EXPECT_EQ(THREAD_PRIORITY_NORMAL, running.priorityAtCancel.load());
    EXPECT_EQ(THREAD_PRIORITY_LOWEST, GetThreadPriority(m_worker.GetThreadHandle()));
    EXPECT_TRUE(running.deleted);
    EXPECT_FALSE(m_worker.IsBusy());
    int32_t state = 0;
    // A cancelled job leaves no result to collect; its id is given up with it.
    EXPECT_EQ(TWR_UnknownId, m_worker.GetJobResult(id, &state, nullptr));
}

// A job that asks the player through a window of the thread that waits for the job.
class CQuestionJob : public IThreadJob {
public:
    CQuestionJob(HWND window, SJobProbe* probe, std::atomic<int>* answer)
        : m_window(window), m_probe(probe), m_answer(answer) {}
    int32_t Run(IThreadJobHandlerInterface*) override {
        // Set before the question is asked, so a test that waits for it knows the job has left the
        // queue and can no longer be cancelled there.
        SetEvent(m_probe->started);
        *m_answer = MessageBoxOnWindowThread(SRC_LOC, m_window, MB_YESNO | MB_ICONQUESTION, L"Velmora", L"続けますか？");
        // The button goes back through the atomic; the job itself succeeds whichever button it
        // was.
        return 0;
    }

private:
    HWND m_window;
    SJobProbe* m_probe;
    std::atomic<int>* m_answer;
};

// Runs on the thread that created the window, which here is the test's thread. The request arrives
// as a pointer in lParam, and the button returned from the message becomes the job's answer. The
// thread must therefore handle sent messages while it waits for the job.
LRESULT CALLBACK BoxWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP_MESSAGEBOX) {
        const auto* request = reinterpret_cast<const SMessageBoxRequest*>(lParam);
        return ShowModalMessageBox(window, request->Text, request->Caption, request->Flags);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(WorkerTest, JobShowsABoxWhileTheMainThreadWaitsForIt) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = BoxWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelmoraWorkerBoxTest";
    RegisterClassW(&wc);
    // A message-only window is never shown but still receives messages sent to it from the
    // worker's thread.
    HWND window = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    // Answers modal boxes with IDNO so that no person is needed. The list of questions is shared
    // through a static accessor, so it is emptied first and the count of three at the end belongs
    // to this test alone.
    CModalAnswer reply(IDNO);
    CModalAnswer::Asked().clear();
    // Each way of waiting answers the job's box instead of waiting for the job forever.
    enum EWait { ById, ForAll, ByCancel };
    for (EWait wait : {ById, ForAll, ByCancel}) {
        SJobProbe probe;
        // 0 is no button's value, so finding IDNO later proves that the box was really answered.
        std::atomic<int> answer{0};
        uint32_t id = 0;
        ASSERT_EQ(TWR_Success, m_worker.PostJob(&id, new CQuestionJob(window, &probe, &answer), 1000));
        if (wait == ById) {
            EXPECT_EQ(TWR_Success, m_worker.WaitJob(id));
        } else if (wait == ForAll) {
            EXPECT_EQ(TWR_Success, m_worker.WaitJob(0xFFFFFFFFu));
        }
        if (wait == ByCancel) {
            // Without this wait the cancel could catch the job while still queued; it would then
            // never ask its question and answer would stay 0.
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(probe.started, kWaitMs));
            EXPECT_EQ(TWR_Success, m_worker.CancelJob(id));
        } else {
            // Only the two waiting rounds collect. After CancelJob the id is no longer known, and
            // Collect would fail.
            EXPECT_EQ(0, Collect(id));
        }
        EXPECT_EQ(IDNO, answer.load()) << wait;
    }
    // One question for each round; index 2 is the one asked while CancelJob was waiting.
    ASSERT_EQ(3u, CModalAnswer::Asked().size());
    EXPECT_EQ(L"続けますか？", CModalAnswer::Asked()[2].Text);
    DestroyWindow(window);
}

TEST_F(WorkerTest, PauseAndFinishRunningLeavesNoJobRunning) {
    SJobProbe running, queued;
    uint32_t first = 0, second = 0;
    ASSERT_EQ(TWR_Success, m_worker.PostJob(&first, new CProbeJob(&running, true), 1000));
    ASSERT_EQ(TWR_Success, m_worker.PostJob(&second, new CProbeJob(&queued, false), 1000));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(running.started, kWaitMs));
    EXPECT_EQ(TWR_Success, m_worker.PauseAndFinishRunning());
    // The running job was cancelled and has returned; the queued one waits for a resume.
    EXPECT_FALSE(m_worker.IsBusy());
    EXPECT_TRUE(running.cancelAsked);
    // Unlike CancelJob, this call keeps the id of the job it ends, so the owner still collects it
    // and gets TWR_Cancelled.
    EXPECT_EQ(TWR_Cancelled, Collect(first));
    EXPECT_EQ(0, queued.runs.load());
    EXPECT_EQ(TWR_Success, m_worker.Resume());
    EXPECT_EQ(0, Collect(second));
    // A worker that was never started refuses the call.
    EXPECT_EQ(TWR_NotStarted, CThreadWorker().PauseAndFinishRunning());
}

TEST_F(WorkerTest, CancelOfZeroOrMinusOneDoesNothing) {
    CReportRecorder capture;
    EXPECT_EQ(TWR_Success, m_worker.CancelJob(0));
    EXPECT_EQ(TWR_Success, m_worker.CancelJob(0xFFFFFFFFu));
    // Both values are accepted without a word in the report. This is checked before the next call,
    // which uses an id that was never given out and is refused.
    EXPECT_TRUE(capture.Lines().empty());
    EXPECT_EQ(TWR_UnknownId, m_worker.CancelJob(0x12345));
}

TEST_F(WorkerTest, The4096thPostIsRefusedAndTheJobStaysTheCallers) {
    // While paused, the worker leaves the posted jobs in the queue, so the ids fill up without any
    // job running.
    ASSERT_EQ(TWR_Success, m_worker.Pause());
    // All the filling jobs share one probe, so its run count covers every one of them.
    std::vector<SJobProbe> probes(1);
    for (uint32_t i = 0; i < CThreadWorker::kMaxJobs; ++i) {
        uint32_t id = 0;
        ASSERT_EQ(TWR_Success, m_worker.PostJob(&id, new CProbeJob(&probes[0], false), 1000)) << i;
    }
    SJobProbe last;
    // A refused post leaves the job with the caller. The unique_ptr keeps it through the refusal,
    // and release() gives it away only with the post that succeeds.
    std::unique_ptr<CProbeJob> job(new CProbeJob(&last, false));
    uint32_t id = 0;
    {
        // Catches the error report that the refusal is expected to write; the inner scope limits
        // the capture to this one call.
        CReportRecorder capture;
        EXPECT_EQ(TWR_NoFreeId, m_worker.PostJob(&id, job.get(), 1000));
        EXPECT_TRUE(CReportRecorder::Contains(L"error"));
    }
    EXPECT_FALSE(last.deleted);
    EXPECT_EQ(0, probes[0].runs.load());  // paused: nothing started
    // Empties the queue and frees the ids of its jobs, which is what lets the next post succeed.
    EXPECT_EQ(TWR_Success, m_worker.ClearQueue());
    EXPECT_EQ(TWR_Success, m_worker.PostJob(&id, job.release(), 1000));  // ids are free again
    EXPECT_EQ(TWR_Success, m_worker.Resume());
    EXPECT_EQ(0, Collect(id));
    EXPECT_EQ(1, last.runs.load());
}

TEST_F(WorkerTest, PauseHoldsNewJobsAndResumeStartsThem) {
    EXPECT_EQ(TWR_Success, m_worker.Pause());
    EXPECT_TRUE(m_worker.IsPaused());
    SJobProbe probe;
    uint32_t id = 0;
    ASSERT_EQ(TWR_Success, m_worker.PostJob(&id, new CProbeJob(&probe, false), 1000));
    // Here the timeout is the expected outcome: the job must not start within 100 ms of being
    // posted.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(probe.started, 100));
    EXPECT_EQ(TWR_Success, m_worker.Resume());
    EXPECT_FALSE(m_worker.IsPaused());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(probe.started, kWaitMs));
    EXPECT_EQ(0, Collect(id));
}

TEST_F(WorkerTest, LateJobRunsAtNormalPriorityUntilTheQueueEmpties) {
    HANDLE thread = m_worker.GetThreadHandle();
    EXPECT_EQ(THREAD_PRIORITY_LOWEST, GetThreadPriority(thread));
    SJobProbe probe;
    uint32_t id = 0;
    // The job has a limit of 100 and blocks, so it is still running while the ticks below add up.
    ASSERT_EQ(TWR_Success, m_worker.PostJob(&id, new CProbeJob(&probe, true), 100));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(probe.started, kWaitMs));
    // 60 is below the limit of 100, so the priority stays. The next tick brings the sum to 60 + 40
    // = 100, and reaching the limit exactly is enough to raise it.
    EXPECT_EQ(TWR_Success, m_worker.Tick(60));
    EXPECT_EQ(THREAD_PRIORITY_LOWEST, GetThreadPriority(thread));
    EXPECT_EQ(TWR_Success, m_worker.Tick(40));  // the limit is reached in this frame
    EXPECT_EQ(THREAD_PRIORITY_NORMAL, GetThreadPriority(thread));
    SetEvent(probe.release);
    EXPECT_EQ(TWR_Success, m_worker.WaitJob(id));
    EXPECT_EQ(THREAD_PRIORITY_NORMAL, GetThreadPriority(thread));  // the wait restored what it found
    EXPECT_EQ(0, Collect(id));
    // With the job finished and collected, this further tick finds no work left, and the worker is
    // back at its lowest priority.
    EXPECT_EQ(TWR_Success, m_worker.Tick(16));
    EXPECT_EQ(THREAD_PRIORITY_LOWEST, GetThreadPriority(thread));
}

TEST_F(WorkerTest, FinishedJobIsNotifiedToTheOwnerThread) {
    // The fixture started the worker with message 0, so it is started again with the number the
    // test listens for.
    m_worker.Stop();
    ASSERT_EQ(TWR_Success, m_worker.Start(nullptr, WM_APP_WORKER_NOTIFY));
    SJobProbe probe;
    uint32_t id = 0;
    ASSERT_EQ(TWR_Success, m_worker.PostJob(&id, new CProbeJob(&probe, false), 1000));
    MSG msg{};
    // With no window given, the notice arrives as a message of the thread that called Start. The
    // window value -1 makes PeekMessageW return only messages that belong to no window.
    ASSERT_TRUE(WaitUntil(
        [&] { return PeekMessageW(&msg, reinterpret_cast<HWND>(-1), WM_APP_WORKER_NOTIFY, WM_APP_WORKER_NOTIFY, PM_REMOVE); },
        kWaitMs, 1));
    EXPECT_EQ(0u, msg.wParam);
    // The notice carries the job's id but does not collect it; the result is still fetched below.
    EXPECT_EQ(static_cast<LPARAM>(id), msg.lParam);
    EXPECT_EQ(0, Collect(id));
}

TEST_F(WorkerTest, FailedJobIsLoggedWithItsClassAndDescription) {
    struct CDescribedJob : IThreadJob {
        int32_t Run(IThreadJobHandlerInterface* handler) override {
            handler->Lock();  // left taken on purpose: the worker must undo it
            handler->SetResultValue(E_FAIL);
            return TWR_JobFailed;
        }
        HRESULT GetDescription(wchar_t* buffer, size_t length) override {
            wcsncpy(buffer, L"picture 7", length);
            return S_OK;
        }
    };
    // In place before the job is posted, because the worker may write its report at any moment
    // after that.
    CReportRecorder capture;
    uint32_t id = 0;
    ASSERT_EQ(TWR_Success, m_worker.PostJob(&id, new CDescribedJob, 1000));
    EXPECT_EQ(TWR_JobFailed, Collect(id));
    EXPECT_TRUE(CReportRecorder::Contains(L"job error. : id="));
    // The type's own name is expected in the report, so renaming the struct means changing this
    // text too.
    EXPECT_TRUE(CReportRecorder::Contains(L"CDescribedJob"));
    EXPECT_TRUE(CReportRecorder::Contains(L"info={ picture 7 }"));
    // The count is the number of locks the job still held when it returned: one Lock without its
    // Unlock gives 1.
    EXPECT_TRUE(CReportRecorder::Contains(L"クリティカルセクションの参照カウントが残っていました。: count=1"));
    // The lock was given back: the main side can still take it.
    m_worker.Lock();
    m_worker.Unlock();
    EXPECT_FALSE(m_worker.IsBusy());
}

TEST(WorkerRefusalTest, NotStartedAndNullArguments) {
    CThreadWorker worker;
    uint32_t id = 0;
    int32_t state = 0;
    SJobProbe probe;
    // The refused posts never take the job, so the test keeps owning it and deletes it at the end.
    std::unique_ptr<CProbeJob> job(new CProbeJob(&probe, false));
    EXPECT_EQ(TWR_NotStarted, worker.PostJob(&id, job.get(), 0));
    // This worker isn't started either, yet the answer is TWR_InvalidArg: null arguments are
    // checked before the worker's state.
    EXPECT_EQ(TWR_InvalidArg, worker.PostJob(nullptr, job.get(), 0));
    EXPECT_EQ(TWR_InvalidArg, worker.PostJob(&id, nullptr, 0));
    EXPECT_EQ(TWR_NotStarted, worker.GetJobResult(1, &state, nullptr));
    EXPECT_EQ(TWR_NotStarted, worker.CancelJob(1));
    EXPECT_EQ(TWR_NotStarted, worker.WaitJob(1));
    EXPECT_EQ(TWR_NotStarted, worker.Tick(16));
    EXPECT_FALSE(worker.IsJobQueued(1));
    EXPECT_FALSE(worker.IsPaused());
}

TEST(WorkerRefusalTest, CallsFromTheWorkerThreadAreRefused) {
    // Carries the codes from the worker's thread back to the test, since the job that collects
    // them is gone by the time they are checked.
    struct SCodes {
        CThreadWorker* Worker;
        int32_t Post = -1, Cancel = -1, Result = -1, Wait = -1;
    };
    struct CSelfCallJob : IThreadJob {
        explicit CSelfCallJob(SCodes* codes) : Codes(codes) {}
        SCodes* Codes;
        int32_t Run(IThreadJobHandlerInterface*) override {
            uint32_t id = 0;
            int32_t state = 0;
            // Can live on the stack because the post is refused: the worker neither keeps it nor
            // deletes it.
            CSelfCallJob other(Codes);
            Codes->Post = Codes->Worker->PostJob(&id, &other, 0);
            // Id 5 was never given out, but the expected code is TWR_NotPossibleToCall, not
            // TWR_UnknownId, so the calling thread is checked before the id.
            Codes->Cancel = Codes->Worker->CancelJob(5);
            Codes->Result = Codes->Worker->GetJobResult(5, &state, nullptr);
            // A wait made on the worker's own thread would hold up the very thread that has to run
            // the jobs.
            Codes->Wait = Codes->Worker->WaitJob(5);
            return 0;
        }
    };
    CThreadWorker worker;
    ASSERT_EQ(TWR_Success, worker.Start(nullptr, 0));
    SCodes codes{&worker};
    uint32_t id = 0;
    ASSERT_EQ(TWR_Success, worker.PostJob(&id, new CSelfCallJob(&codes), 0));
    // Once the wait returns the job has finished, so the codes can be read without further
    // locking.
    ASSERT_EQ(TWR_Success, worker.WaitJob(id));
    EXPECT_EQ(TWR_NotPossibleToCall, codes.Post);
    EXPECT_EQ(TWR_NotPossibleToCall, codes.Cancel);
    EXPECT_EQ(TWR_NotPossibleToCall, codes.Result);
    EXPECT_EQ(TWR_NotPossibleToCall, codes.Wait);
    worker.Stop();
}

TEST(WorkerRefusalTest, FailedThreadStartIsReturnedAndLeavesNothingRunning) {
    struct CFailingWorker : CThreadWorker {
        // A result other than success from the new thread's start hook makes Start fail and comes
        // back unchanged as its return value.
        int32_t OnThreadStart() override { return 9; }
    } worker;
    EXPECT_EQ(9, worker.Start(nullptr, 0));
    EXPECT_FALSE(worker.IsStarted());
    // The failed start leaves no thread handle behind, and the worker then refuses a post as if it
    // had never been started.
    EXPECT_EQ(nullptr, worker.GetThreadHandle());
    uint32_t id = 0;
    SJobProbe probe;
    std::unique_ptr<CProbeJob> job(new CProbeJob(&probe, false));
    EXPECT_EQ(TWR_NotStarted, worker.PostJob(&id, job.get(), 0));
}

TEST(WorkerStopTest, StopCancelsTheRunningJobAndDeletesQueuedOnes) {
    CThreadWorker worker;
    ASSERT_EQ(TWR_Success, worker.Start(nullptr, 0));
    SJobProbe running, queued;
    uint32_t id = 0;
    ASSERT_EQ(TWR_Success, worker.PostJob(&id, new CProbeJob(&running, true), 1000));
    // The same variable takes both ids because neither job is collected; Stop disposes of both.
    ASSERT_EQ(TWR_Success, worker.PostJob(&id, new CProbeJob(&queued, false), 1000));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(running.started, kWaitMs));
    // Returns only after the running job has left Run and both jobs are deleted, so the checks
    // below need no waiting.
    worker.Stop();
    EXPECT_TRUE(running.cancelAsked);
    EXPECT_TRUE(running.deleted);
    EXPECT_TRUE(queued.deleted);
    EXPECT_EQ(0, queued.runs.load());
    EXPECT_FALSE(worker.IsStarted());
    EXPECT_EQ(TWR_Success, worker.Start(nullptr, 0));  // can be started again
    worker.Stop();
}

TEST(GeneralJobTest, CallbackResultsBecomeRunCodes) {
    struct SCase {
        HRESULT Returned;
        int32_t RunCode;
        // Only a failure is carried into the result value. S_FALSE counts as success, and a
        // cancelled job leaves the value at 0.
        int32_t Value;
    } cases[] = {
        {S_OK, TWR_Success, 0},
        {S_FALSE, TWR_Success, 0},
        {E_VM_CANCELLED, TWR_Cancelled, 0},
        {E_OUTOFMEMORY, TWR_JobFailed, E_OUTOFMEMORY},
    };
    CThreadWorker worker;
    ASSERT_EQ(TWR_Success, worker.Start(nullptr, 0));
    for (const SCase& c : cases) {
        CThreadJob_ForGeneral* job = new CThreadJob_ForGeneral;
        // The expected HRESULT is itself the user value. It passes through uint32_t so that it
        // isn't sign-extended in a 64-bit uintptr_t, and the callback cuts it back: E_OUTOFMEMORY
        // travels as 0x8007000E and returns as the same HRESULT.
        ASSERT_EQ(S_OK, job->Set([](IThreadJobHandlerInterface*, uintptr_t user) { return static_cast<HRESULT>(user); },
                                 static_cast<uintptr_t>(static_cast<uint32_t>(c.Returned)), L"general"));
        uint32_t id = 0;
        ASSERT_EQ(TWR_Success, worker.PostJob(&id, job, 0));
        ASSERT_EQ(TWR_Success, worker.WaitJob(id));
        int32_t state = -1, value = 0;
        ASSERT_EQ(TWR_Success, worker.GetJobResult(id, &state, &value));
        EXPECT_EQ(c.RunCode, state) << std::hex << c.Returned;
        EXPECT_EQ(c.Value, value) << std::hex << c.Returned;
    }
    CThreadJob_ForGeneral unset;
    // A job without a callback can't be set up; the null pointer is refused here, before any post.
    EXPECT_EQ(E_INVALIDARG, unset.Set(nullptr, 0, nullptr));
    worker.Stop();
}

TEST(ThreadWorkerMiscTest, PriorityNamesAndDescription) {
    EXPECT_STREQ(L"Lowest", GetThreadPriorityName(-2));
    EXPECT_STREQ(L"TimeCritical", GetThreadPriorityName(15));
    // 0x7FFFFFFF is what GetThreadPriority returns when it fails, so it gets a name of its own,
    // while 3 is simply not one of the named priorities.
    EXPECT_STREQ(L"error", GetThreadPriorityName(0x7FFFFFFF));
    EXPECT_STREQ(L"unknown", GetThreadPriorityName(3));
    // Leaves GetDescription alone, so the calls below reach the default of IThreadJob.
    struct CPlainJob : IThreadJob {
        int32_t Run(IThreadJobHandlerInterface*) override { return 0; }
    } job;
    wchar_t text[16];
    EXPECT_EQ(S_OK, job.GetDescription(text, 16));
    EXPECT_STREQ(L"no data", text);
    EXPECT_EQ(E_INVALIDARG, job.GetDescription(nullptr, 16));
    // The default text needs 7 characters and a terminator, 8 in all, which fits in 16 but not in
    // 4.
    EXPECT_EQ(STRSAFE_E_INSUFFICIENT_BUFFER, job.GetDescription(text, 4));
}

// ---- CUlThread ----

class CPollingThread : public CUlThread {
public:
    std::atomic<bool> SawStop{false};
    std::atomic<bool> Entered{false};
    // Ends when a stop is requested or when kWaitMs has passed; SawStop tells which, so a lost
    // request makes the test fail instead of hang.
    HRESULT Run() override {
        Entered = true;
        SawStop = WaitUntil([&] { return IsStopRequested(); }, kWaitMs, 1);
        return SawStop ? S_OK : E_FAIL;
    }
};

TEST(UlThreadTest, StopIsSeenByTheBodyAndWaitsForIt) {
    CPollingThread thread;
    ASSERT_EQ(S_OK, thread.Start());
    // Makes sure the body is already running, so the stop has to be noticed by its polling.
    ASSERT_TRUE(WaitUntil([&] { return thread.Entered.load(); }, kWaitMs, 1));
    EXPECT_TRUE(thread.IsRunning());
    thread.Stop();
    // Read straight after Stop, which therefore must have waited for Run to return.
    EXPECT_TRUE(thread.SawStop);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(nullptr, thread.GetThreadHandle());
    // Stop has already given up the thread, so Join has nothing to wait for and returns 1; after a
    // real wait it returns 0.
    EXPECT_EQ(1, thread.Join());
}

TEST(UlThreadTest, RequestStopThenJoin) {
    CPollingThread thread;
    ASSERT_EQ(S_OK, thread.Start());
    EXPECT_EQ(S_OK, thread.RequestStop());
    EXPECT_EQ(0, thread.Join());
    // The test doesn't wait for the body to begin, so the request may come first and Run may never
    // be entered. Both outcomes are accepted, but a body that did run must have seen the stop.
    EXPECT_TRUE(!thread.Entered || thread.SawStop);
    DWORD code = 1;
    // After RequestStop and Join the handle can still be used, unlike after Stop. The variable
    // starts at 1, so the 0 below has to come from the thread.
    GetExitCodeThread(thread.GetThreadHandle(), &code);
    EXPECT_EQ(0u, code);
}

TEST(UlThreadTest, AttachedObjectIgnoresStopRequests) {
    CUlThread thread;
    EXPECT_EQ(S_OK, thread.AttachToCurrentThread());
    // While the object is attached to the calling thread, the request is accepted with S_OK but
    // leaves the flag unset.
    EXPECT_EQ(S_OK, thread.RequestStop());
    EXPECT_FALSE(thread.IsStopRequested());
    thread.Stop();  // no thread: only the fields are reset
    // 0xFFFFFFFF stands for no thread once the fields have been reset.
    EXPECT_EQ(0xFFFFFFFFu, thread.GetThreadId());
    EXPECT_EQ(S_OK, thread.RequestStop());
    EXPECT_TRUE(thread.IsStopRequested());  // no longer attached
    EXPECT_EQ(1, thread.Join());
}

}  // namespace
