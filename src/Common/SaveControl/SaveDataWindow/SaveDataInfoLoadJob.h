// What the save screen knows of one save slot (CSaveDataInfo2) and the worker job that reads
// a slot's file: whether it exists, whether it is write-protected, its header and thumbnail.
//
// The job touches only the record's data block. It decodes the thumbnail into plain memory;
// the main thread, once it has collected the job's result, copies the picture into the
// record's system-memory surface (TakeReadThumbnail), so that no Direct3D object is touched
// on the worker. While a record is queued the main thread reads none of its block.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/DirectGraphics/Surface.h"
#include "Common/SaveControl/LocalSave.h"
#include "Lib/app/Hierarchy.h"
#include "Lib/app/ThreadWorker.h"

// The caller's choice of the saves that may be loaded; called with null before a header is
// known. Runs on the worker thread: it must not touch main-thread state.
using SaveHeaderFilterFn = bool (*)(const SLocalSaveHeader* header);

// The part of a slot record that the worker writes.
struct SSaveDataInfoBlock {
    int32_t FileIndex = 0;  // 1..120, 0 while unknown
    SSaveThumbnailImage Thumbnail;  // 160 x 90 as read; empty without a picture
    SLocalSaveHeader Header = {};
    bool Exists = false;      // a file (not a folder) of that index is there
    bool HeaderRead = false;  // header and thumbnail were read without error
    bool ReadOnly = false;
    bool Loadable = true;     // the filter's answer; true without a filter
    SaveHeaderFilterFn Filter = nullptr;
};

class CSaveDataInfo2 : public CDebugHierarchy {
public:
    CSaveDataInfo2() = default;
    ~CSaveDataInfo2() override;
    CSaveDataInfo2(const CSaveDataInfo2&) = delete;
    CSaveDataInfo2& operator=(const CSaveDataInfo2&) = delete;

    // The block back to "nothing known" and the surface's pixels released; the two screen
    // flags are left as they are.
    void Reset();
    // Reset, a blank thumbnail surface, then the file index and the filter.
    HRESULT Set(int32_t fileIndex, SaveHeaderFilterFn filter);
    // Main thread, after the job finished: the thumbnail read into the surface (black where
    // no picture was read). The plain copy is dropped.
    HRESULT TakeReadThumbnail();

    SSaveDataInfoBlock Block;
    CSSurface Thumbnail;      // main thread only
    bool NeedsReading = false;
    bool Queued = false;      // a job for this record is posted and not yet collected
};

// The worker job that fills one record's block; it does not own the block.
class CThreadJob_SaveDataInfoLoad : public IThreadJob {
public:
    explicit CThreadJob_SaveDataInfoLoad(SSaveDataInfoBlock* block) : m_block(block) {}
    // 0 done (also for a missing or unreadable file), 2 stopped on request.
    int32_t Run(IThreadJobHandlerInterface* handler) override;

private:
    SSaveDataInfoBlock* m_block;
};

// Posts a job for the block with a time limit of 1000 ms.
HRESULT PostSaveDataInfoLoadJob(uint32_t* jobId, SSaveDataInfoBlock* block);

// The outstanding jobs of a set of records: posting marks a record queued, polling collects
// finished jobs on the main thread, and cancelling stops every outstanding job, waiting for a
// running one, with the worker paused meanwhile so that no other job starts.
class CSaveDataInfoJobs {
public:
    static constexpr int32_t kNoJob = -1;

    explicit CSaveDataInfoJobs(uint32_t count);
    ~CSaveDataInfoJobs();
    CSaveDataInfoJobs(const CSaveDataInfoJobs&) = delete;
    CSaveDataInfoJobs& operator=(const CSaveDataInfoJobs&) = delete;

    // Posts a job for the record in place n unless one is outstanding there or the record is
    // already queued or needs no reading.
    HRESULT Post(uint32_t n, CSaveDataInfo2* record);
    // Collects every finished job: a done record has its flags cleared and its thumbnail
    // taken, and is handed to collected (when given) with its place; a cancelled one is only
    // unqueued, to be posted again. Any other failure is returned.
    using CollectedFn = HRESULT (*)(uint32_t n, CSaveDataInfo2* record, void* user);
    HRESULT Poll(CollectedFn collected, void* user);
    // Cancels every outstanding job and waits for it; the worker is resumed afterwards unless
    // it was paused before.
    void CancelAll();
    bool IsPending(uint32_t n) const { return n < m_count && m_ids[n] != kNoJob; }
    bool AnyPending() const;

private:
    uint32_t m_count;
    int32_t* m_ids;
    CSaveDataInfo2** m_records;
};
