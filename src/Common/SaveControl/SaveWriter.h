// The save writer: a thread of its own that writes saves whose bytes the main thread has
// gathered, so that the main thread goes on while the files reach the disk. Writes run one at
// a time in the order they were posted. What a write leads to on the main thread (the table of
// saves taking the slot, the report of a failure) runs there afterwards, in the same order:
// at the next frame, or in FlushPendingSaves.
//
// Everything that reads or writes the save folder's local saves and state files first calls
// FlushPendingSaves; so does the shutdown.
#pragma once
#include <windows.h>
#include <cstdint>
#include <functional>

// Posts a write (run on the writer thread; it must touch nothing the main thread changes) and
// what follows it on the main thread with the write's result; what follows answers the
// write's final result (a failure of its own after a good write, or the write's failure).
// *ticket (optional) names the write for GetSaveWriteResult. Main thread only.
HRESULT PostSaveWrite(std::function<HRESULT()> write, std::function<HRESULT(HRESULT)> finish,
                      uint64_t* ticket = nullptr);
// Waits until every posted write has ended, then (on the main thread) runs what follows each.
// Any thread but the writer's (E_VM_WRONG_THREAD there): a reader on another thread only waits.
HRESULT FlushPendingSaves();
// Only the wait of the flush: what follows the writes is left to the next frame (or flush).
HRESULT WaitForSaveWrites();
// Runs what follows the writes that have ended, without waiting. Main thread only (each frame).
void FinishWrittenSaves();
// E_PENDING until the write has ended and what follows it has run, then its final result.
// E_INVALIDARG for a ticket never given; E_SAVE_RESULT_FORGOTTEN for one that ended before
// the last 64 whose results are kept.
constexpr HRESULT E_SAVE_RESULT_FORGOTTEN = static_cast<HRESULT>(0x80070490);  // not found
HRESULT GetSaveWriteResult(uint64_t ticket);
// True while a write is queued, running, or its follow-up has not run.
bool IsSaveWritePending();
// Flushes and ends the thread (the shutdown); a later post starts it again.
void StopSaveWriter();

// Tests: while held, the writer starts no write; a flush that waits is counted.
void HoldSaveWritesForTest(bool hold);
uint32_t GetSaveFlushWaitsForTest();
