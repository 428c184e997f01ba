// Picture load jobs: the loads of WagUtility.cpp run on the worker thread, one content or a list.
#include "Common/Utilitys/WagUtility.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/FrameServices.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/WagUtilityTargets.h"
#include "Common/main.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

using namespace WagTargets;

// --- picture load jobs ---

namespace {

// The decoder calls this while it works, with the job's cancel byte as data. The read is volatile,
// so a poll sees a value set meanwhile by another thread; any value but 0 stops the decode.
int AnswerCancelFlag(void* data) { return *static_cast<volatile uint8_t*>(data) != 0; }

// Steps 2a to 2i of a job: the load on the worker thread. *created tells whether the target
// was made here.
template <class TTarget>
HRESULT RunLoadBody(IThreadJobHandlerInterface* handler, CGaf004Loader* loader, TTarget* target,
                    SWagPictureSize* size, HANDLE file, uint32_t index, bool create, int32_t x, int32_t y,
                    D3DFORMAT format, const uint8_t* key, uint32_t keyLength, volatile uint8_t* cancel,
                    bool* created) {
    HRESULT hr = OpenWagContainer(loader, file, nullptr, key, keyLength, E_WAG_INVALID_DATA);
    if (FAILED(hr)) return hr;
    SWagContentInfo info = {};
    info.Size = sizeof(info);
    int code = loader->GetContentInfo(index, &info);
    if (code != WAG_OK) FAIL_RETURN(WagErrorToHResult(code));
    const uint32_t width = info.Image.Width, height = info.Image.Height;
    if (create) {
        // Only the making of the target runs under the handler's lock, not the slow decode below.
        // Unlock comes before hr is tested, so a failed Create does not leave the lock held. A
        // texture gets a square power of two edge: a 300 x 200 picture asks for 512.
        if (handler) handler->Lock();
        hr = STargetOps::Create(target, width, height, format);
        if (handler) handler->Unlock();
        if (FAILED(hr)) return REPORT_HR(hr);
        *created = true;
    } else {
        // An existing target is not resized. A picture 56 wide at x = 200 just fills a width of
        // 256, while one 57 wide gives E_INVALIDARG.
        uint32_t tw = 0, th = 0;
        if (!STargetOps::Extent(target, &tw, &th)) FAIL_RETURN(E_FAIL);
        if (!Fits(x, y, width, height, tw, th)) FAIL_RETURN(E_INVALIDARG);
    }
    SPixelFormatInfo pf;
    // The format is asked of the target, not taken from the parameter, because a default format is
    // resolved to a real one when the target is made.
    if (!GetPixelFormatInfo(target->GetFormat(), &pf)) FAIL_RETURN(E_WAG_INVALID_DATA);
    // Written before the decode, so it holds the picture's size even when the decode then fails or
    // is cancelled.
    if (size) *size = {width, height};
    // Only the picture's rectangle is locked.
    const int32_t px = create ? 0 : x, py = create ? 0 : y;
    // In an existing target, x = 16 and a width of 64 lock columns 16 to 79. bits is used without
    // an offset, so it has to point to the corner of this rectangle.
    const RECT rect = {px, py, static_cast<LONG>(px + width), static_cast<LONG>(py + height)};
    void* bits = nullptr;
    int pitch = 0;
    hr = STargetOps::Lock(target, &rect, &bits, &pitch);
    if (FAILED(hr)) return REPORT_HR(hr);
    SWagTargetDesc desc;
    InitWagTargetDesc(&desc, static_cast<uint8_t*>(bits), pitch, pf.BytesPerPixel, pf.RedMask, pf.GreenMask,
                      pf.BlueMask, pf.AlphaMask);
    code = loader->DecodeImageWithAlpha(index, &desc, 1, AnswerCancelFlag, const_cast<uint8_t*>(cancel));
    // Unlocked before code is looked at, so that success, failure and cancelling all leave the
    // target unlocked.
    STargetOps::Unlock(target);
    if (code == WAG_E_CANCELLED) {
        LogReport(SRC_LOC, REPORT_NO_LOG, L"cancel");
        return E_VM_CANCELLED;
    }
    if (code != WAG_OK) FAIL_RETURN(WagErrorToHResult(code));
    return S_OK;
}

void ReportBodyFailure(const SSourceLocation& loc, HRESULT hr) {
    if (hr == E_VM_CANCELLED) LogReport(loc, REPORT_NO_LOG, L"cancel");
    else LogReport(loc, REPORT_ERROR, L"error");
}

template <class TJob, class TTarget>
HRESULT PostLoadJob(TTarget* target, SWagPictureSize* size, HANDLE file, bool openFile, uint32_t index, bool create,
                    int32_t x, int32_t y, D3DFORMAT format, const wchar_t* fileName, const void* key,
                    uint32_t keyLength, uint32_t* jobId, uint32_t timeLimit) {
    if (target == nullptr || (!openFile && !IsValidHandle(file)) || fileName == nullptr || jobId == nullptr)
        FAIL_RETURN(E_INVALIDARG);
    if (!IsMainThread()) FAIL_RETURN(E_VM_WRONG_THREAD);
    if (key && keyLength > WAG_KEY_MAX) FAIL_RETURN(E_INVALIDARG);  // checked before a handle is made
    HANDLE own = INVALID_HANDLE_VALUE;
    wchar_t path[MAX_PATH + 1] = {};
    // Either way the job gets a handle of its own, so the caller may close its handle once this
    // returns. Opening the file here, not in Run, lets a missing file fail the call itself.
    if (openFile) {
        HRESULT hr = BuildDataFilePath(path, MAX_PATH + 1, fileName);
        if (FAILED(hr)) return hr;
        own = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (own == INVALID_HANDLE_VALUE) return ReportHResult(SRC_LOC, HResultFromLastError());
    } else if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &own, 0, FALSE,
                                DUPLICATE_SAME_ACCESS)) {
        return ReportHResult(SRC_LOC, HResultFromLastError());
    }
    TJob* job = new (std::nothrow) TJob();
    if (job == nullptr) {
        CloseHandle(own);
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    // target and size are bare pointers that the worker writes through later, so both must outlive
    // the job. Every field is set before PostJob, since the worker may start at once.
    job->m_target = target;
    job->m_index = index;
    job->m_ownsHandle = true;
    job->m_create = create;
    job->m_x = x;
    job->m_y = y;
    job->m_format = format;
    job->m_file = own;
    job->m_size = size;
    wcsncpy(job->m_fileName, openFile ? path : fileName, WAG_NAME_CHARS - 1);
    if (key && keyLength) {
        std::memcpy(job->m_key, key, keyLength);
        job->m_keyLength = keyLength;
    } else {
        // A null key or one of length 0 ends here. The key is made from the name as the caller
        // gave it, not from the path built for opening.
        job->m_keyLength = MakeWagKeyFromFileName(fileName, job->m_key);
    }
    const int32_t code = g_ThreadWorker.PostJob(jobId, job, timeLimit);
    // A refused job still belongs to this function and is deleted. Once it is accepted, nothing
    // here touches it again.
    if (code != 0) {
        REPORT_ERR();
        delete job;
        return ThreadWorkerResultToHr(static_cast<uint32_t>(code));
    }
    return S_OK;
}

}  // namespace

template <class TTarget>
void CThreadJob_Load4agFor<TTarget>::CloseOwnedHandle() {
    // Forgetting the handle makes a second call close nothing; closing the old value twice could
    // hit an unrelated handle that has since got the same number.
    if (m_ownsHandle && IsValidHandle(m_file)) CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
}

template <class TTarget>
int32_t CThreadJob_Load4agFor<TTarget>::Run(IThreadJobHandlerInterface* handler) {
    CGaf004Loader loader;
    bool created = false;
    const HRESULT hr = RunLoadBody(handler, &loader, m_target, m_size, m_file, m_index, m_create, m_x, m_y, m_format,
                                   m_key, m_keyLength, &m_cancel, &created);
    if (FAILED(hr)) ReportBodyFailure(SRC_LOC, hr);
    // The loader reads through m_file, so it is closed before the handle.
    loader.Close();
    CloseOwnedHandle();
    if (handler) handler->SetResultValue(hr);
    // Only a target made by this run is taken back, for example when the decode fails after
    // Create. One the caller had already made stays, perhaps with part of the picture drawn.
    if (FAILED(hr) && created) STargetOps::Release(m_target);
    // The full HRESULT went to the handler; the return value is coarser: 2 for cancelled, 13 for
    // other failures, 0 for success.
    if (hr == E_VM_CANCELLED) return 2;
    return FAILED(hr) ? 13 : 0;
}

template <class TTarget>
HRESULT CThreadJob_Load4agFor<TTarget>::GetDescription(wchar_t* buffer, size_t length) {
    if (buffer == nullptr || length == 0) FAIL_RETURN(E_INVALIDARG);
    const int n = _snwprintf(buffer, length, L"file=\"%ls\", index=%u, handle=0x%08x", m_fileName, m_index,
                             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_file)));
    // _snwprintf returns a negative number for a text that is too long and writes no terminator
    // when the text fills the buffer exactly, so n == length counts as cut too.
    if (n < 0 || static_cast<size_t>(n) >= length) {
        buffer[length - 1] = 0;
        FAIL_RETURN(STRSAFE_E_INSUFFICIENT_BUFFER);
    }
    return S_OK;
}

template <class TTarget>
HRESULT CThreadJob_Load4agForList<TTarget>::Add(TTarget* target, SWagPictureSize* size, const wchar_t* archiveName,
                                                uint32_t index, bool create, int32_t x, int32_t y, D3DFORMAT format,
                                                const wchar_t* fileName, const void* key, uint32_t keyLength) {
    // The names and the key are copied, but target and size stay bare pointers that must live
    // until the job has run. Nothing here locks m_entries, so entries have to be added before the
    // job is posted.
    if (target == nullptr || fileName == nullptr) FAIL_RETURN(E_INVALIDARG);
    if (key && keyLength > WAG_KEY_MAX) FAIL_RETURN(E_INVALIDARG);
    SEntry entry;
    // Zeroing the entry supplies the terminator that wcsncpy leaves out when a name is cut, so
    // SEntry must remain plain data.
    std::memset(&entry, 0, sizeof(entry));
    entry.Target = target;
    entry.Size = size;
    if (archiveName && archiveName[0]) wcsncpy(entry.ArchiveName, archiveName, WAG_NAME_CHARS - 1);
    entry.Index = index;
    entry.Create = create;
    entry.X = x;
    entry.Y = y;
    entry.Format = format;
    wcsncpy(entry.FileName, fileName, WAG_NAME_CHARS - 1);
    if (key && keyLength) {
        std::memcpy(entry.Key, key, keyLength);
        entry.KeyLength = keyLength;
    } else {
        entry.KeyLength = MakeWagKeyFromFileName(fileName, entry.Key);
    }
    try {
        m_entries.push_back(entry);
    } catch (const std::bad_alloc&) {
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    return S_OK;
}

template <class TTarget>
int32_t CThreadJob_Load4agForList<TTarget>::Run(IThreadJobHandlerInterface* handler) {
    HRESULT first = S_OK;
    for (SEntry& entry : m_entries) {
        CGaf004Loader loader;
        CArchiveReader archive;
        CRWFile loose;
        HANDLE file = INVALID_HANDLE_VALUE;
        HRESULT hr;
        if (entry.ArchiveName[0]) {
            int32_t fromArchive = 0;
            hr = OpenContent(&archive, entry.ArchiveName, entry.FileName, &fromArchive);
            file = archive.GetHandle();
            // The container ends where its content in the archive ends.
            uint64_t length = 0;
            // Set before RunLoadBody opens the container. A content of 4096 bytes gives a limit of
            // 4096, an empty one a limit of 1; if the length can't be read, the load goes on
            // without this limit.
            if (SUCCEEDED(hr) && SUCCEEDED(archive.GetSizeU64(&length))) loader.SetLengthLimit(length ? length : 1);
        } else {
            hr = loose.Open(entry.FileName, true, false, false);
            file = loose.GetHandle();
        }
        if (FAILED(hr)) {
            REPORT_HR(hr);
        } else {
            bool created = false;
            hr = RunLoadBody(handler, &loader, entry.Target, entry.Size, file, entry.Index, entry.Create, entry.X,
                             entry.Y, entry.Format, entry.Key, entry.KeyLength, &m_cancel, &created);
        }
        // The loader goes first because the handle it reads through belongs to archive or loose.
        loader.Close();
        archive.Close();
        loose.Close();
        if (FAILED(hr)) {
            ReportBodyFailure(SRC_LOC, hr);
            first = hr;
            // Entries after a failed one are not loaded; those before it keep their pictures. A
            // cancel ends the list in the same way, as all entries share m_cancel.
            break;
        }
    }
    // A failed entry ends the loop and is reported; the job itself reports only that it ran,
    // with the first failure kept as its result value so the poster can see it.
    if (handler) handler->SetResultValue(first);
    if (first == E_VM_CANCELLED) return 2;
    return FAILED(first) ? 13 : 0;
}

template <class TTarget>
HRESULT CThreadJob_Load4agForList<TTarget>::GetDescription(wchar_t* buffer, size_t length) {
    if (buffer == nullptr || length == 0) FAIL_RETURN(E_INVALIDARG);
    return S_OK;
}

// The member bodies are defined in this file, so a new target type needs its own lines here, and
// its own overloads in STargetOps.
template class CThreadJob_Load4agFor<CSSurface>;
template class CThreadJob_Load4agFor<CSTexture>;
template class CThreadJob_Load4agForList<CSSurface>;
template class CThreadJob_Load4agForList<CSTexture>;

HRESULT Load4agContentToTextureAsync(CSTexture* texture, SWagPictureSize* size, HANDLE file, uint32_t index,
                                     bool create, int32_t x, int32_t y, D3DFORMAT format, const wchar_t* fileName,
                                     const void* key, uint32_t keyLength, uint32_t* jobId, uint32_t timeLimit) {
    return PostLoadJob<CThreadJob_Load4agForSTexture>(texture, size, file, false, index, create, x, y, format,
                                                      fileName, key, keyLength, jobId, timeLimit);
}
HRESULT Load4agFileToTextureAsync(CSTexture* texture, SWagPictureSize* size, const wchar_t* fileName, uint32_t index,
                                  bool create, int32_t x, int32_t y, D3DFORMAT format, const void* key,
                                  uint32_t keyLength, uint32_t* jobId, uint32_t timeLimit) {
    // INVALID_HANDLE_VALUE only fills the parameter: with openFile true the handle is not checked
    // and the file is opened by name.
    return PostLoadJob<CThreadJob_Load4agForSTexture>(texture, size, INVALID_HANDLE_VALUE, true, index, create, x, y,
                                                      format, fileName, key, keyLength, jobId, timeLimit);
}
// Works as for a texture, but a new surface is made with the picture's own width and height
// instead of a square edge.
HRESULT Load4agContentToSurfaceAsync(CSSurface* surface, SWagPictureSize* size, HANDLE file, uint32_t index,
                                     bool create, int32_t x, int32_t y, D3DFORMAT format, const wchar_t* fileName,
                                     const void* key, uint32_t keyLength, uint32_t* jobId, uint32_t timeLimit) {
    return PostLoadJob<CThreadJob_Load4agForSSurface>(surface, size, file, false, index, create, x, y, format,
                                                      fileName, key, keyLength, jobId, timeLimit);
}
HRESULT Load4agFileToSurfaceAsync(CSSurface* surface, SWagPictureSize* size, const wchar_t* fileName, uint32_t index,
                                  bool create, int32_t x, int32_t y, D3DFORMAT format, const void* key,
                                  uint32_t keyLength, uint32_t* jobId, uint32_t timeLimit) {
    return PostLoadJob<CThreadJob_Load4agForSSurface>(surface, size, INVALID_HANDLE_VALUE, true, index, create, x, y,
                                                      format, fileName, key, keyLength, jobId, timeLimit);
}

