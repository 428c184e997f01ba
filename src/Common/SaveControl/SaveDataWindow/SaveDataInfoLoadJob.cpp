// The slot records of the save screen and the worker job that reads a slot's save file.
#include "Common/SaveControl/SaveDataWindow/SaveDataInfoLoadJob.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Common/DirectGraphics/GsCopy.h"
#include "Common/SaveControl/CreateTumb.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/Utilitys/Utility.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

// ---- The record ---------------------------------------------------------------------------

CSaveDataInfo2::~CSaveDataInfo2() { Reset(); }

// The job writes into Block through a pointer, so a record must not be reset while its job is
// outstanding. NeedsReading and Queued are not touched here.
void CSaveDataInfo2::Reset() {
    Block.FileIndex = 0;
    Block.Thumbnail = SSaveThumbnailImage();
    Block.Header = SLocalSaveHeader();
    Block.Exists = Block.HeaderRead = Block.ReadOnly = false;
    Block.Loadable = true;
    Block.Filter = nullptr;
    Thumbnail.Release();
}

HRESULT CSaveDataInfo2::Set(int32_t fileIndex, SaveHeaderFilterFn filter) {
    Reset();
    // Done before the index is stored: if it fails, FileIndex stays 0, which the job treats as
    // nothing to read.
    const HRESULT hr = CreateBlankThumbnail(&Thumbnail);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    Block.FileIndex = fileIndex;
    Block.Filter = filter;
    return S_OK;
}

// Moves the picture from the plain memory image the job filled to the record's surface. The image
// is dropped even when the copy fails.
HRESULT CSaveDataInfo2::TakeReadThumbnail() {
    HRESULT hr = S_OK;
    if (!Thumbnail.GetSurface()) hr = CreateBlankThumbnail(&Thumbnail);
    if (SUCCEEDED(hr)) hr = CopyThumbnailImageToSurface(&Thumbnail, Block.Thumbnail);
    Block.Thumbnail = SSaveThumbnailImage();
    return hr;
}

// ---- The job ------------------------------------------------------------------------------

int32_t CThreadJob_SaveDataInfoLoad::Run(IThreadJobHandlerInterface* handler) {
    SSaveDataInfoBlock& b = *m_block;
    const auto stopRequested = [handler] { return handler && handler->IsCancelRequested(); };
    // Cleared first, so that each early return leaves flags that match how far the job got.
    b.Exists = b.HeaderRead = b.ReadOnly = false;
    // A null header asks the filter about a slot without a readable save; this answer stands
    // unless a header is read below.
    b.Loadable = b.Filter ? b.Filter(nullptr) : true;
    CRWFile file;
    if (stopRequested()) return 2;
    if (b.FileIndex <= 0) return 0;
    const uint32_t index = static_cast<uint32_t>(b.FileIndex);
    // A missing file answers all ones, which has the folder bit too.
    const DWORD attributes = GetLocalSaveFileAttributes(index);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    b.Exists = true;
    b.ReadOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (stopRequested()) return 2;
    HRESULT hr = OpenLocalSaveFile(&file, index);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        // A file that cannot be opened or read still ends with 0, like a finished job; Exists set
        // without HeaderRead tells the slot's state.
        return 0;
    }
    if (stopRequested()) return 2;
    hr = ReadLocalSaveHeader(&file, &b.Header, true, &b.Thumbnail);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        // Drops whatever part of the picture was read before the failure.
        b.Thumbnail = SSaveThumbnailImage();
        return 0;
    }
    b.HeaderRead = true;
    // The filter is asked again, now with the real header, and this answer replaces the first.
    b.Loadable = b.Filter ? b.Filter(&b.Header) : true;
    return 0;
}

HRESULT PostSaveDataInfoLoadJob(uint32_t* jobId, SSaveDataInfoBlock* block) {
    if (!jobId || !block) FAIL_RETURN(E_INVALIDARG);
    CThreadJob_SaveDataInfoLoad* job = new (std::nothrow) CThreadJob_SaveDataInfoLoad(block);
    if (!job) FAIL_RETURN(E_OUTOFMEMORY);
    const HRESULT hr = PostThreadJob(jobId, job, 1000);
    if (FAILED(hr)) {
        // A job that was not accepted still belongs to this function; after a successful post it
        // must not be deleted here.
        delete job;
        return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

// ---- Outstanding jobs ---------------------------------------------------------------------

CSaveDataInfoJobs::CSaveDataInfoJobs(uint32_t count)
    : m_count(count), m_ids(new int32_t[count]), m_records(new CSaveDataInfo2*[count]) {
    std::fill(m_ids, m_ids + count, kNoJob);
    std::fill(m_records, m_records + count, nullptr);
}

CSaveDataInfoJobs::~CSaveDataInfoJobs() {
    // Must come before the arrays are freed, since it walks both of them and outstanding jobs
    // still write into the records.
    CancelAll();
    delete[] m_ids;
    delete[] m_records;
}

bool CSaveDataInfoJobs::AnyPending() const {
    return std::any_of(m_ids, m_ids + m_count, [](int32_t id) { return id != kNoJob; });
}

HRESULT CSaveDataInfoJobs::Post(uint32_t n, CSaveDataInfo2* record) {
    if (n >= m_count || !record) FAIL_RETURN(E_INVALIDARG);
    // S_FALSE means there was nothing to do: the slot is busy, the record is already queued
    // elsewhere, or it has been read.
    if (m_ids[n] != kNoJob || record->Queued || !record->NeedsReading) return S_FALSE;
    uint32_t id = 0;
    // The job works directly on the record's Block, so the record has to stay alive and in place
    // until Poll collects it or CancelAll ends the job.
    const HRESULT hr = PostSaveDataInfoLoadJob(&id, &record->Block);
    if (FAILED(hr)) return hr;
    m_ids[n] = static_cast<int32_t>(id);
    m_records[n] = record;
    record->Queued = true;
    return S_OK;
}

HRESULT CSaveDataInfoJobs::Poll(CollectedFn collected, void* user) {
    for (uint32_t n = 0; n < m_count; ++n) {
        if (m_ids[n] == kNoJob) continue;
        const HRESULT hr = GetThreadJobResult(static_cast<uint32_t>(m_ids[n]));
        // A result of 1 leaves the entry alone, to be asked for again at the next poll.
        if (hr == 1) continue;
        CSaveDataInfo2* record = m_records[n];
        // NeedsReading stays true, so a cancelled record can be posted again.
        if (hr == E_VM_CANCELLED) {
            m_ids[n] = kNoJob;
            m_records[n] = nullptr;
            record->Queued = false;
            continue;
        }
        if (FAILED(hr)) return hr;
        // The slot is freed before the callback runs, so the callback may already post another
        // record to the same slot.
        m_ids[n] = kNoJob;
        m_records[n] = nullptr;
        record->NeedsReading = false;
        record->Queued = false;
        HRESULT taken = record->TakeReadThumbnail();
        if (FAILED(taken)) return taken;
        if (collected) {
            taken = collected(n, record, user);
            if (FAILED(taken)) return taken;
        }
    }
    return S_OK;
}

void CSaveDataInfoJobs::CancelAll() {
    if (!AnyPending()) return;
    const bool wasPaused = g_ThreadWorker.IsPaused();
    // Pausing keeps the worker from starting the next queued job while this loop is still
    // cancelling.
    g_ThreadWorker.Pause();
    for (uint32_t n = 0; n < m_count; ++n) {
        if (m_ids[n] == kNoJob) continue;
        // Waits for the job when the worker is running it.
        CancelThreadJob(static_cast<uint32_t>(m_ids[n]));
        m_ids[n] = kNoJob;
        if (m_records[n]) m_records[n]->Queued = false;
        m_records[n] = nullptr;
    }
    // A worker that was already paused on entry stays paused.
    if (!wasPaused) g_ThreadWorker.Resume();
}
