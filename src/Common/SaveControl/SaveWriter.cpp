#include "Common/SaveControl/SaveWriter.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "Lib/app/Report.h"

namespace {

struct SWrite {
    uint64_t Ticket = 0;
    std::function<HRESULT()> Write;
    std::function<HRESULT(HRESULT)> Finish;
    HRESULT Result = S_OK;
};

constexpr size_t kKeptResults = 64;  // results of the last writes, for GetSaveWriteResult

class CSaveWriter {
public:
    HRESULT Post(std::function<HRESULT()> write, std::function<HRESULT(HRESULT)> finish, uint64_t* ticket) {
        if (!write) FAIL_RETURN(E_INVALIDARG);
        std::unique_lock<std::mutex> lock(m_lock);
        if (OnWriterThread()) FAIL_RETURN(E_VM_WRONG_THREAD);
        m_owner = std::this_thread::get_id();
        try {
            if (!m_thread.joinable()) {
                m_stop = false;
                m_thread = std::thread([this] { Run(); });
            }
            SWrite item;
            item.Ticket = ++m_lastTicket;
            item.Write = std::move(write);
            item.Finish = std::move(finish);
            m_queue.push_back(std::move(item));
        } catch (const std::exception& e) {
            LogReport(SRC_LOC, REPORT_ERROR, L"%hs", e.what());
            return E_FAIL;
        }
        if (ticket) *ticket = m_lastTicket;
        m_wake.notify_all();
        return S_OK;
    }

    HRESULT Wait() {
        std::unique_lock<std::mutex> lock(m_lock);
        if (OnWriterThread()) FAIL_RETURN(E_VM_WRONG_THREAD);
        if (!m_queue.empty() || m_running) {
            ++m_flushWaits;
            m_idle.wait(lock, [this] { return m_queue.empty() && !m_running; });
        }
        return S_OK;
    }

    HRESULT Flush() {
        HRESULT hr = Wait();
        if (FAILED(hr)) return hr;
        FinishWritten();
        return S_OK;
    }

    // One ended write at a time, taken out before its follow-up runs: a follow-up that comes
    // back here (a message box's frames) goes on with the next one, in order.
    void FinishWritten() {
        for (;;) {
            SWrite item;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (std::this_thread::get_id() != m_owner || m_ended.empty()) return;
                item = std::move(m_ended.front());
                m_ended.pop_front();
                ++m_finishing;
            }
            // What follows a write may fail after the write itself went well: the ticket then
            // tells that failure.
            if (item.Finish) item.Result = item.Finish(item.Result);
            std::lock_guard<std::mutex> lock(m_lock);
            --m_finishing;
            m_results.push_back({item.Ticket, item.Result});
            if (m_results.size() > kKeptResults) m_results.pop_front();
        }
    }

    HRESULT ResultOf(uint64_t ticket) {
        FinishWritten();
        std::lock_guard<std::mutex> lock(m_lock);
        if (ticket == 0 || ticket > m_lastTicket) FAIL_RETURN(E_INVALIDARG);
        for (const auto& result : m_results)
            if (result.first == ticket) return result.second;
        // Not among the kept results: still on its way, or ended before the last kept ones,
        // whose result is no longer known.
        return m_results.empty() || ticket > m_results.back().first ? E_PENDING : E_SAVE_RESULT_FORGOTTEN;
    }

    bool Pending() {
        std::lock_guard<std::mutex> lock(m_lock);
        return !m_queue.empty() || m_running || !m_ended.empty() || m_finishing;
    }

    void Stop() {
        if (FAILED(Flush())) return;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
        m_thread = std::thread();
    }

    void Hold(bool hold) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_hold = hold;
        }
        m_wake.notify_all();
    }

    uint32_t FlushWaits() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_flushWaits;
    }

private:
    bool OnWriterThread() const { return m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id(); }

    void Run() {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || (!m_queue.empty() && !m_hold); });
            if (m_queue.empty() || m_hold) return;  // stopped, with nothing left to write
            SWrite item = std::move(m_queue.front());
            m_queue.pop_front();
            m_running = true;
            lock.unlock();
            HRESULT hr = E_FAIL;
            try {
                hr = item.Write();
            } catch (const std::exception& e) {
                LogReport(SRC_LOC, REPORT_ERROR, L"%hs", e.what());
            }
            item.Write = nullptr;  // what the write held goes here, not on the main thread
            item.Result = hr;
            lock.lock();
            m_ended.push_back(std::move(item));
            m_running = false;
            m_idle.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;  // the writer: a write was posted, the hold ended, stop
    std::condition_variable m_idle;  // a flush: a write ended
    std::thread m_thread;
    std::thread::id m_owner;  // the thread that posts, where what follows a write runs
    std::deque<SWrite> m_queue;
    std::deque<SWrite> m_ended;
    std::deque<std::pair<uint64_t, HRESULT>> m_results;
    uint64_t m_lastTicket = 0;
    uint32_t m_finishing = 0;
    uint32_t m_flushWaits = 0;
    bool m_running = false;
    bool m_stop = false;
    bool m_hold = false;
};

// Never destroyed: a program that ends without its shutdown leaves the thread, still waiting
// on the writer's lock, to the system.
CSaveWriter& Writer() {
    static CSaveWriter* writer = new CSaveWriter;
    return *writer;
}

}  // namespace

HRESULT PostSaveWrite(std::function<HRESULT()> write, std::function<HRESULT(HRESULT)> finish, uint64_t* ticket) {
    return Writer().Post(std::move(write), std::move(finish), ticket);
}
HRESULT FlushPendingSaves() { return Writer().Flush(); }
HRESULT WaitForSaveWrites() { return Writer().Wait(); }
void FinishWrittenSaves() { Writer().FinishWritten(); }
HRESULT GetSaveWriteResult(uint64_t ticket) { return Writer().ResultOf(ticket); }
bool IsSaveWritePending() { return Writer().Pending(); }
void StopSaveWriter() { Writer().Stop(); }
void HoldSaveWritesForTest(bool hold) { Writer().Hold(hold); }
uint32_t GetSaveFlushWaitsForTest() { return Writer().FlushWaits(); }
