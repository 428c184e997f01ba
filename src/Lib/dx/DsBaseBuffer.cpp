#include "Lib/dx/DsBaseBuffer.h"

#include <process.h>

#include <cstring>
#include <new>

#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/dx/DsBaseBufferList.h"

namespace {
// Static buffers: global focus, position notifications, volume, pan, frequency, software mixing.
constexpr DWORD kBufferFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME |
                               DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_LOCSOFTWARE;
static_assert(kBufferFlags == 0x81E8, "buffer flags");

HRESULT SetNotifications(IDirectSoundBuffer* buffer, const DSBPOSITIONNOTIFY* entries, DWORD count) {
    IDirectSoundNotify* notify = nullptr;
    HRESULT hr = buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify));
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = notify->SetNotificationPositions(count, entries);
    notify->Release();
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

bool IsBufferPlaying(IDirectSoundBuffer* buffer, HRESULT* result) {
    DWORD status = 0;
    *result = buffer->GetStatus(&status);
    return SUCCEEDED(*result) && (status & DSBSTATUS_PLAYING) != 0;
}
}  // namespace

struct CDsBaseBuffer::SShared {
    CRITICAL_SECTION Lock;
    HANDLE Events[kEventCount] = {};
    HANDLE Started = nullptr;
    std::atomic<int> Users{1};
    std::atomic<bool> Abandoned{false};
    // Left here by a Release that gave up on the thread.
    IDirectSoundBuffer* Main = nullptr;
    IDirectSoundBuffer** Duplicates = nullptr;
    SFlags* DuplicateFlags = nullptr;
    uint32_t DuplicateCount = 0;

    SShared() { InitializeCriticalSection(&Lock); }
    ~SShared() {
        for (uint32_t i = 0; i < DuplicateCount; ++i)
            if (Duplicates[i]) Duplicates[i]->Release();
        delete[] Duplicates;
        delete[] DuplicateFlags;
        if (Main) Main->Release();
        for (HANDLE event : Events)
            if (event) CloseHandle(event);
        if (Started) CloseHandle(Started);
        DeleteCriticalSection(&Lock);
    }
    // Called once by the buffer and once by its thread (when it was started).
    void Leave() {
        if (--Users == 0) delete this;
    }
};

CDsBaseBuffer::CDsBaseBuffer() = default;

CDsBaseBuffer::~CDsBaseBuffer() {
    Release();
    if (m_leftThread) CloseHandle(m_leftThread);
}

bool CDsBaseBuffer::IsThreadLeft() {
    if (!m_leftThread) return false;
    if (WaitForSingleObject(m_leftThread, 0) == WAIT_TIMEOUT) return true;
    CloseHandle(m_leftThread);
    m_leftThread = nullptr;
    return false;
}

IDirectSoundBuffer* CDsBaseBuffer::GetDsBuffer(int32_t n) const {
    if (n < 0) return m_main;
    return static_cast<uint32_t>(n) < m_duplicateCount ? m_duplicates[n] : nullptr;
}

HRESULT CDsBaseBuffer::Fill(void* destination, uint32_t, uint32_t bytes, bool) {
    if (bytes) memset(destination, m_bitsPerSample == 8 ? 0x80 : 0, bytes);
    return S_OK;
}

HRESULT CDsBaseBuffer::SeekSource(uint32_t) { return S_OK; }

HRESULT CDsBaseBuffer::GetSourcePosition(uint32_t* frame) {
    if (!frame) FAIL_RETURN(E_INVALIDARG);
    *frame = 0;
    return S_OK;
}

HRESULT CDsBaseBuffer::Create(const WAVEFORMATEX* format, uint32_t copies, uint32_t lengthFrames, PrepareFn prepare,
                              void* context) {
    if (!format || lengthFrames == 0) FAIL_RETURN(E_INVALIDARG);
    Release();
    m_format = *format;
    m_format.cbSize = 0;
    m_sampleRate = format->nSamplesPerSec;
    m_bitsPerSample = format->wBitsPerSample;
    m_frameBytes = (m_bitsPerSample / 8) * format->nChannels;
    m_length = lengthFrames;
    if (m_frameBytes == 0 || m_sampleRate == 0) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr;
    if (copies >= 1) {
        m_streaming = false;
        const uint64_t bytes = static_cast<uint64_t>(m_frameBytes) * lengthFrames;
        if (bytes > DSBSIZE_MAX) FAIL_RETURN(E_INVALIDARG);
        m_bufferBytes = bytes < 4 ? 4 : static_cast<uint32_t>(bytes);
        hr = CreateBuffer();
        if (FAILED(hr)) return hr;
        if (prepare) {
            hr = prepare(&m_format, m_bufferBytes, context);
            if (FAILED(hr)) return REPORT_HR(hr);
        }
        void* first = nullptr;
        void* second = nullptr;
        DWORD firstBytes = 0, secondBytes = 0;
        hr = m_main->Lock(0, m_bufferBytes, &first, &firstBytes, &second, &secondBytes, 0);
        if (FAILED(hr)) return REPORTED(hr);
        const HRESULT fill = Fill(first, 0, firstBytes, false);
        m_main->Unlock(first, firstBytes, second, secondBytes);
        if (FAILED(fill)) return REPORT_HR(fill);
        if (copies > 1) {
            hr = CreateDuplicates(copies);
            if (FAILED(hr)) return hr;
        }
        m_listSwitchExempt = true;
        hr = CreateEvents();
        if (SUCCEEDED(hr)) hr = StartThread(StaticThreadProc);
        if (SUCCEEDED(hr)) hr = SetStaticNotifications();
        if (FAILED(hr)) return hr;
    } else {
        m_streaming = true;
        m_bufferBytes = static_cast<uint32_t>(static_cast<uint64_t>(m_sampleRate) * 2000 / 1000) * m_frameBytes;
        hr = CreateBuffer();
        if (FAILED(hr)) return hr;
        if (prepare) {
            hr = prepare(&m_format, 0, context);
            if (FAILED(hr)) return REPORT_HR(hr);
        }
        hr = CreateEvents();
        if (FAILED(hr)) return hr;
        hr = SeekSource(0);
        if (FAILED(hr)) return REPORT_HR(hr);
        for (uint32_t q = 0; q < 4; ++q) {
            hr = FillQuarter(q);
            if (FAILED(hr)) return hr;
        }
        hr = StartThread(StreamThreadProc);
        if (FAILED(hr)) return hr;
    }
    return g_DsBaseBufferList.Register(this);
}

HRESULT CDsBaseBuffer::CreateBuffer() {
    if (!GetDsDevice()) FAIL_RETURN(E_PENDING);
    if (!CreateDsSoundBuffer(&m_main, m_bufferBytes, &m_format, kBufferFlags)) return E_FAIL;
    return S_OK;
}

HRESULT CDsBaseBuffer::CreateDuplicates(uint32_t n) {
    m_duplicates = new (std::nothrow) IDirectSoundBuffer*[n]();
    m_duplicateFlags = new (std::nothrow) SFlags[n];
    if (!m_duplicates || !m_duplicateFlags) {
        delete[] m_duplicates;
        delete[] m_duplicateFlags;
        m_duplicates = nullptr;
        m_duplicateFlags = nullptr;
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    m_duplicateCount = n;
    for (uint32_t i = 0; i < n; ++i) {
        HRESULT hr;
        {
            CDsDeviceLock lock;
            hr = GetDsDevice()->DuplicateSoundBuffer(m_main, &m_duplicates[i]);
        }
        if (SUCCEEDED(hr)) continue;
        // The sound then plays through its main buffer alone.
        REPORT_HR(hr);
        LogReport(SRC_LOC, REPORT_ERROR, L"index=%u/%u, original=%p", i, n, static_cast<void*>(m_main));
        for (uint32_t k = 0; k < i; ++k) m_duplicates[k]->Release();
        delete[] m_duplicates;
        delete[] m_duplicateFlags;
        m_duplicates = nullptr;
        m_duplicateFlags = nullptr;
        m_duplicateCount = m_nextDuplicate = 0;
        return S_FALSE;
    }
    return S_OK;
}

HRESULT CDsBaseBuffer::CreateEvents() {
    m_shared = new (std::nothrow) SShared;
    if (!m_shared) FAIL_RETURN(E_OUTOFMEMORY);
    for (HANDLE& event : m_shared->Events) {
        event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!event) return REPORT_HR(HResultFromLastError());
    }
    for (uint32_t q = 0; q < 4; ++q) {
        m_quarterOffsets[q] = m_streaming ? m_bufferBytes * q / 4 : 0;
        const uint32_t end = m_streaming ? m_bufferBytes * (q + 1) / 4 : 0;
        m_quarterSizes[q] = end - m_quarterOffsets[q];
    }
    return S_OK;
}

HRESULT CDsBaseBuffer::StartThread(unsigned(__stdcall* proc)(void*)) {
    m_shared->Started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_shared->Started) return REPORT_HR(HResultFromLastError());
    unsigned id = 0;
    ++m_shared->Users;  // the thread's share
    m_thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, proc, this, 0, &id));
    if (!m_thread) {
        --m_shared->Users;
        return REPORT_HR(HResultFromLastError());
    }
    m_threadId = id;
    const DWORD wait = WaitForSingleObject(m_shared->Started, GetSoundThreadWaitLimit());
    if (wait != WAIT_OBJECT_0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"sound thread did not start : wait=%u", static_cast<unsigned>(wait));
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CDsBaseBuffer::SetStaticNotifications() {
    DSBPOSITIONNOTIFY entry = {static_cast<DWORD>(DSBPN_OFFSETSTOP), m_shared->Events[kStopEvent]};
    if (m_duplicateCount == 0) return SetNotifications(m_main, &entry, 1);
    for (uint32_t i = 0; i < m_duplicateCount; ++i) {
        HRESULT hr = SetNotifications(m_duplicates[i], &entry, 1);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CDsBaseBuffer::SetStreamNotifications() {
    if (!m_shared) FAIL_RETURN(E_PENDING);
    DSBPOSITIONNOTIFY entries[5];
    for (uint32_t q = 0; q < 4; ++q)
        entries[q] = {m_quarterOffsets[q] + m_quarterSizes[q] - 1, m_shared->Events[kQuarterEvent + q]};
    DWORD count = 4;
    if (!m_loop) {
        uint32_t p = 0;
        HRESULT hr = GetPosition(&p);
        if (FAILED(hr)) return hr;
        if (p > m_length) p = m_length;
        // The byte where the last frame of the sound will be played, counted from the ring's start.
        const uint64_t x = static_cast<uint64_t>(m_length - p) * m_frameBytes - (m_length > p ? 1 : 0);
        m_wrapsLeft = static_cast<uint32_t>(x / m_bufferBytes);
        uint32_t stop = static_cast<uint32_t>(x % m_bufferBytes);
        for (uint32_t q = 0; q < 4; ++q) {
            if (stop == entries[q].dwOffset) {
                stop = (m_bufferBytes - m_frameBytes + stop) % m_bufferBytes;
                break;
            }
        }
        entries[4] = {stop, m_shared->Events[kStopEvent]};
        count = 5;
    }
    return SetNotifications(m_main, entries, count);
}

HRESULT CDsBaseBuffer::FillQuarter(uint32_t q) {
    HRESULT hr = GetSourcePosition(&m_quarterSources[q]);
    if (FAILED(hr)) return REPORTED(hr);
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    // The buffer is held here: a Release that gives up on a Fill that does not return leaves it
    // to this thread rather than releasing it under the Fill.
    IDirectSoundBuffer* const main = m_main;
    hr = main->Lock(m_quarterOffsets[q], m_quarterSizes[q], &first, &firstBytes, &second, &secondBytes, 0);
    if (FAILED(hr)) return REPORTED(hr);
    hr = Fill(first, m_quarterOffsets[q], firstBytes, m_loop);
    main->Unlock(first, firstBytes, second, secondBytes);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT CDsBaseBuffer::RefillQuarter(uint32_t q) {
    if (!m_main || !m_shared || !m_streaming || q > 3) FAIL_RETURN(E_PENDING);
    EnterCriticalSection(&m_shared->Lock);
    const HRESULT hr = FillQuarter(q);
    LeaveCriticalSection(&m_shared->Lock);
    return hr;
}

HRESULT CDsBaseBuffer::Play(bool loop) {
    if (!m_main) FAIL_RETURN(E_PENDING);
    SFlags* flags = &m_mainFlags;
    IDirectSoundBuffer* buffer = m_main;
    if (m_streaming) {
        m_loop = loop;
        if (m_ended) {
            m_ended = false;
            m_currentQuarter = 0;
            memset(m_quarterSources, 0, sizeof(m_quarterSources));
            HRESULT hr = SetPosition(0);
            if (FAILED(hr)) return hr;
        }
        HRESULT hr = SetStreamNotifications();
        if (FAILED(hr)) return hr;
        loop = true;  // the ring always loops
    } else {
        m_currentQuarter = 0;
        memset(m_quarterSources, 0, sizeof(m_quarterSources));
        if (m_duplicateCount) {
            buffer = m_duplicates[m_nextDuplicate];
            flags = &m_duplicateFlags[m_nextDuplicate];
            m_nextDuplicate = (m_nextDuplicate + 1) % m_duplicateCount;
        }
        // A static sound always starts from its beginning: a duplicate that still plays (the
        // oldest one, when every duplicate is busy) restarts, and a stopped one does not resume.
        if (buffer) {
            const HRESULT hr = buffer->SetCurrentPosition(0);
            if (FAILED(hr)) return REPORT_HR(hr);
        }
    }
    if (buffer) {
        buffer->SetVolume(m_volume);
        buffer->SetPan(m_pan);
    }
    flags->Looping = loop;
    flags->Playing = true;
    return StartBuffers();
}

HRESULT CDsBaseBuffer::StartBuffers() {
    if (!m_main) FAIL_RETURN(E_PENDING);
    const bool enabled = m_listSwitchExempt || !m_ownerList || m_ownerList->IsPlayEnabled();
    auto apply = [enabled](IDirectSoundBuffer* buffer, const SFlags& flags) -> HRESULT {
        if (!buffer) return S_OK;
        if (flags.Playing && enabled) return buffer->Play(0, 0, flags.Looping ? DSBPLAY_LOOPING : 0);
        return buffer->Stop();
    };
    HRESULT first = S_OK;
    if (m_duplicateCount) {
        for (uint32_t i = 0; i < m_duplicateCount; ++i) {
            const HRESULT hr = apply(m_duplicates[i], m_duplicateFlags[i]);
            if (FAILED(hr) && SUCCEEDED(first)) first = hr;
        }
    } else {
        first = apply(m_main, m_mainFlags);
    }
    if (FAILED(first)) return REPORT_HR(first);
    return S_OK;
}

void CDsBaseBuffer::StopBuffers() {
    if (m_duplicateCount) {
        for (uint32_t i = 0; i < m_duplicateCount; ++i) {
            if (m_duplicates[i]) m_duplicates[i]->Stop();
            m_duplicateFlags[i].Playing = false;
        }
        m_nextDuplicate = 0;
    } else if (m_main) {
        m_mainFlags.Playing = false;
        m_main->Stop();
    }
}

void CDsBaseBuffer::WaitStopped(IDirectSoundBuffer* buffer) {
    if (!buffer) return;
    const DWORD start = GetTickCount();
    for (;;) {
        HRESULT hr;
        if (!IsBufferPlaying(buffer, &hr)) {
            if (FAILED(hr)) REPORT_HR(hr);
            return;
        }
        if (GetTickCount() - start >= kDsStopWaitMs) {
            LogReport(SRC_LOC, REPORT_ERROR, L"sound buffer still plays after stop : %p", static_cast<void*>(buffer));
            return;
        }
        Sleep(1);
    }
}

void CDsBaseBuffer::Stop(bool wait) {
    if (!m_main) return;
    StopBuffers();
    if (!wait) return;
    if (m_duplicateCount) {
        for (uint32_t i = 0; i < m_duplicateCount; ++i) WaitStopped(m_duplicates[i]);
    } else {
        WaitStopped(m_main);
    }
}

bool CDsBaseBuffer::IsPlaying() const {
    if (!m_main) return false;
    if (m_duplicateCount == 0) return m_mainFlags.Playing;
    for (uint32_t i = 0; i < m_duplicateCount; ++i)
        if (m_duplicateFlags[i].Playing) return true;
    return false;
}

bool CDsBaseBuffer::IsPlayingNow() {
    if (!m_main) return false;
    HRESULT hr;
    if (m_duplicateCount == 0) {
        const bool playing = IsBufferPlaying(m_main, &hr);
        if (FAILED(hr)) REPORT_HR(hr);
        return playing;
    }
    for (uint32_t i = 0; i < m_duplicateCount; ++i)
        if (m_duplicates[i] && IsBufferPlaying(m_duplicates[i], &hr)) return true;
    return false;
}

void CDsBaseBuffer::RefreshPlayingFlags() {
    HRESULT hr;
    // Held here for the round: a Release that gives up on the thread leaves them to it.
    IDirectSoundBuffer* const main = m_main;
    IDirectSoundBuffer* const* const duplicates = m_duplicates;
    SFlags* const duplicateFlags = m_duplicateFlags;
    const uint32_t count = m_duplicateCount;
    if (count) {
        for (uint32_t i = 0; i < count; ++i) {
            if (!duplicates[i]) continue;
            const bool playing = IsBufferPlaying(duplicates[i], &hr);
            if (FAILED(hr)) {
                REPORT_HR(hr);
                return;
            }
            if (!playing) duplicateFlags[i].Playing = false;
        }
    } else if (main) {
        const bool playing = IsBufferPlaying(main, &hr);
        if (FAILED(hr)) {
            REPORT_HR(hr);
            return;
        }
        if (!playing) m_mainFlags.Playing = false;
    }
}

HRESULT CDsBaseBuffer::ApplyToBuffers(HRESULT (STDMETHODCALLTYPE IDirectSoundBuffer::*set)(LONG), int32_t value) {
    if (!m_main) return S_FALSE;
    if (m_duplicateCount == 0) return ReportDsResult((m_main->*set)(value));
    for (uint32_t i = 0; i < m_duplicateCount; ++i) {
        const HRESULT hr = ReportDsResult((m_duplicates[i]->*set)(value));
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CDsBaseBuffer::SetVolume(int32_t hundredthsDb) {
    m_volume = hundredthsDb;
    return ApplyToBuffers(&IDirectSoundBuffer::SetVolume, hundredthsDb);
}

HRESULT CDsBaseBuffer::SetPan(int32_t pan) {
    m_pan = pan;
    return ApplyToBuffers(&IDirectSoundBuffer::SetPan, pan);
}

HRESULT CDsBaseBuffer::SetPosition(uint32_t frame) {
    if (frame > m_length) frame = m_length;
    if (m_duplicateCount) FAIL_RETURN(E_DS_HAS_DUPLICATES);
    if (!m_main || !m_shared) FAIL_RETURN(E_PENDING);
    Stop(true);
    HRESULT hr = S_OK;
    EnterCriticalSection(&m_shared->Lock);
    if (!m_streaming) {
        hr = m_main->SetCurrentPosition(frame * m_frameBytes);
    } else {
        hr = SeekSource(frame);
        for (uint32_t q = 0; q < 4 && SUCCEEDED(hr); ++q) hr = FillQuarter(q);
        if (SUCCEEDED(hr)) hr = m_main->SetCurrentPosition(0);
        m_currentQuarter = 0;
    }
    LeaveCriticalSection(&m_shared->Lock);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT CDsBaseBuffer::GetPosition(uint32_t* frame) {
    if (!frame) FAIL_RETURN(E_INVALIDARG);
    if (m_duplicateCount) FAIL_RETURN(E_DS_HAS_DUPLICATES);
    *frame = 0;
    if (!m_main) return S_OK;
    DWORD play = 0, write = 0;
    HRESULT hr = m_main->GetCurrentPosition(&play, &write);
    if (FAILED(hr)) return REPORT_HR(hr);
    *frame = m_streaming ? m_quarterSources[m_currentQuarter] : play / m_frameBytes;
    return S_OK;
}

HRESULT CDsBaseBuffer::GetLength(uint32_t* frames) {
    if (!frames) FAIL_RETURN(E_INVALIDARG);
    *frames = m_length;
    return S_OK;
}

HRESULT CDsBaseBuffer::SetPositionMs(uint32_t ms) {
    return SetPosition(static_cast<uint32_t>(static_cast<uint64_t>(ms) * m_sampleRate / 1000));
}

HRESULT CDsBaseBuffer::SetPositionSeconds(double seconds) {
    if (seconds < 0) seconds = 0;
    const double frames = m_sampleRate * seconds;
    return SetPosition(frames >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(frames));
}

HRESULT CDsBaseBuffer::GetPositionMs(uint32_t* ms) {
    if (!ms) FAIL_RETURN(E_INVALIDARG);
    uint32_t frame = 0;
    HRESULT hr = GetPosition(&frame);
    if (FAILED(hr)) return hr;
    *ms = m_sampleRate ? static_cast<uint32_t>(static_cast<uint64_t>(frame) * 1000 / m_sampleRate) : 0;
    return S_OK;
}

HRESULT CDsBaseBuffer::GetLengthMs(uint32_t* ms) {
    if (!ms) FAIL_RETURN(E_INVALIDARG);
    *ms = m_sampleRate ? static_cast<uint32_t>(static_cast<uint64_t>(m_length) * 1000 / m_sampleRate) : 0;
    return S_OK;
}

HRESULT CDsBaseBuffer::GetPositionSeconds(double* seconds) {
    if (!seconds) FAIL_RETURN(E_INVALIDARG);
    uint32_t frame = 0;
    HRESULT hr = GetPosition(&frame);
    if (FAILED(hr)) return hr;
    *seconds = m_sampleRate ? static_cast<double>(frame) / m_sampleRate : 0.0;
    return S_OK;
}

HRESULT CDsBaseBuffer::GetLengthSeconds(double* seconds) {
    if (!seconds) FAIL_RETURN(E_INVALIDARG);
    *seconds = m_sampleRate ? static_cast<double>(m_length) / m_sampleRate : 0.0;
    return S_OK;
}

unsigned __stdcall CDsBaseBuffer::StreamThreadProc(void* self) {
    CDsBaseBuffer* b = static_cast<CDsBaseBuffer*>(self);
    SShared* const shared = b->m_shared;
    SetEvent(shared->Started);
    HRESULT last = S_OK;
    for (;;) {
        const DWORD wait = WaitForMultipleObjects(kEventCount, shared->Events, FALSE, INFINITE);
        if (wait == WAIT_OBJECT_0 + kQuitEvent) break;
        if (wait >= WAIT_OBJECT_0 + kQuarterEvent && wait < WAIT_OBJECT_0 + kStopEvent) {
            const uint32_t k = wait - WAIT_OBJECT_0;
            EnterCriticalSection(&shared->Lock);
            // A notification that arrives after the stream has ended refills nothing.
            if (!shared->Abandoned && !b->m_ended) {
                b->m_currentQuarter = k % 4;
                last = b->FillQuarter(k - 1);
            }
            const bool abandoned = shared->Abandoned;
            LeaveCriticalSection(&shared->Lock);
            if (abandoned) break;  // the buffer has gone on without this thread
            if (FAILED(last)) {
                b->Stop(false);
                REPORT_HR(last);
                break;
            }
        } else if (wait == WAIT_OBJECT_0 + kStopEvent) {
            EnterCriticalSection(&shared->Lock);
            if (!shared->Abandoned && !b->m_ended) {
                if (b->m_wrapsLeft > 0) {
                    --b->m_wrapsLeft;
                } else {
                    b->StopBuffers();
                    b->m_ended = true;
                }
            }
            LeaveCriticalSection(&shared->Lock);
        } else if (wait == WAIT_FAILED) {
            REPORT_ERR();
            last = HResultFromLastError();
            break;
        }
    }
    shared->Leave();
    return static_cast<unsigned>(last);
}

unsigned __stdcall CDsBaseBuffer::StaticThreadProc(void* self) {
    CDsBaseBuffer* b = static_cast<CDsBaseBuffer*>(self);
    SShared* const shared = b->m_shared;
    SetEvent(shared->Started);
    for (;;) {
        const DWORD wait = WaitForMultipleObjects(kEventCount, shared->Events, FALSE, INFINITE);
        if (wait == WAIT_OBJECT_0 + kQuitEvent) break;
        if (wait == WAIT_OBJECT_0 + kStopEvent) {
            EnterCriticalSection(&shared->Lock);
            if (!shared->Abandoned) b->RefreshPlayingFlags();
            const bool abandoned = shared->Abandoned;
            LeaveCriticalSection(&shared->Lock);
            if (abandoned) break;
        } else if (wait == WAIT_FAILED) {
            REPORT_ERR();
            break;
        }
    }
    shared->Leave();
    return 0;
}

void CDsBaseBuffer::AbandonThread() {
    LogReport(SRC_LOC, REPORT_ERROR, L"sound thread did not end : id=%u; its buffers are left to it", m_threadId);
    if (m_leftThread) CloseHandle(m_leftThread);
    m_leftThread = m_thread;
    m_thread = nullptr;
    m_shared->Main = m_main;
    m_shared->Duplicates = m_duplicates;
    m_shared->DuplicateFlags = m_duplicateFlags;
    m_shared->DuplicateCount = m_duplicateCount;
    m_main = nullptr;
    m_duplicates = nullptr;
    m_duplicateFlags = nullptr;
    m_duplicateCount = 0;
    m_shared->Abandoned = true;
}

void CDsBaseBuffer::Release() {
    Stop(true);
    if (m_thread) {
        SetEvent(m_shared->Events[kQuitEvent]);
        if (WaitForSingleObject(m_thread, GetSoundThreadWaitLimit()) != WAIT_OBJECT_0) AbandonThread();
        if (m_thread) CloseHandle(m_thread);
        m_thread = nullptr;
        m_threadId = static_cast<uint32_t>(-1);
    }
    for (uint32_t i = 0; i < m_duplicateCount; ++i)
        if (m_duplicates[i]) m_duplicates[i]->Release();
    delete[] m_duplicates;
    delete[] m_duplicateFlags;
    m_duplicates = nullptr;
    m_duplicateFlags = nullptr;
    m_duplicateCount = m_nextDuplicate = 0;
    if (m_main) m_main->Release();
    m_main = nullptr;
    m_mainFlags.Playing = m_mainFlags.Looping = false;
    if (m_shared) m_shared->Leave();  // the events and the lock go with the last user
    m_shared = nullptr;
    m_length = m_wrapsLeft = 0;
    m_ended = false;
    m_loop = false;
    m_volume = m_pan = 0;
    m_currentQuarter = 0;
    memset(m_quarterSources, 0, sizeof(m_quarterSources));
    if (m_ownerList) m_ownerList->Unregister(this);
    m_listSwitchExempt = false;
}
