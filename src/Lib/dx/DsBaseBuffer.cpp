/*
 * Plays one sound through DirectSound, either as a static buffer filled once, with optional
 * duplicates for overlapping plays, or as a two-second ring that is refilled from a source while
 * it plays. Create builds the buffers, events and thread; Play sets the positions or notifications
 * and starts a buffer; DirectSound then signals events that wake the thread. The thread refills
 * the quarter just played, or notes that the sound has stopped. All that the thread touches sits
 * in SShared, which the object and the thread each hold until they leave it, and whose lock orders
 * refills, seeks and static flag changes.
 */
#include "Lib/dx/DsBaseBuffer.h"

#include <process.h>

#include <atomic>
#include <cstring>
#include <new>

#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/dx/DsBaseBufferList.h"

namespace {
// Static buffers: global focus, position notifications, volume, pan, frequency, software mixing.
constexpr DWORD kBufferFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME |
                               DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_LOCSOFTWARE;
// The sum is 0x8000 + 0x100 + 0x80 + 0x40 + 0x20 + 0x8. CreateDsSoundBuffer adds global focus and
// software mixing again, which changes nothing.
static_assert(kBufferFlags == 0x81E8, "buffer flags");

// The notify interface is needed only for this call and is released before the result is checked,
// so a failure does not leak a reference.
HRESULT SetNotifications(IDirectSoundBuffer* buffer, const DSBPOSITIONNOTIFY* entries, DWORD count) {
    IDirectSoundNotify* notify = nullptr;
    HRESULT hr = buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify));
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = notify->SetNotificationPositions(count, entries);
    notify->Release();
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// Answers false both for a stopped buffer and for a failed query, so a caller that must tell them
// apart has to look at *result.
bool IsBufferPlaying(IDirectSoundBuffer* buffer, HRESULT* result) {
    DWORD status = 0;
    *result = buffer->GetStatus(&status);
    return SUCCEEDED(*result) && (status & DSBSTATUS_PLAYING) != 0;
}

std::atomic<DsStaticStepHook> g_staticStepHook{nullptr};

void StaticStep(EDsStaticStep step, IDirectSoundBuffer* main) {
    // The hook is read once into a local, so a change to null between the test and the call cannot
    // matter.
    if (const DsStaticStepHook hook = g_staticStepHook) hook(step, main);
}
}  // namespace

DsStaticStepHook SetDsStaticStepHook(DsStaticStepHook hook) { return g_staticStepHook.exchange(hook); }

void FillDsSilence(void* destination, uint32_t bytes, uint32_t bitsPerSample) {
    // Eight-bit PCM is unsigned with its midpoint at 0x80, while wider samples are signed and rest
    // at 0. With zero bytes the destination is not touched, so it may be null.
    if (bytes) memset(destination, bitsPerSample == 8 ? 0x80 : 0, bytes);
}

// The base source produces silence and keeps only the sample size, which Fill needs to choose the
// silent byte value.
HRESULT CDsSource::Prepare(const WAVEFORMATEX* format, uint32_t) {
    if (!format) FAIL_RETURN(E_INVALIDARG);
    m_bitsPerSample = format->wBitsPerSample;
    return S_OK;
}

HRESULT CDsSource::Fill(void* destination, uint32_t, uint32_t bytes, bool) {
    FillDsSilence(destination, bytes, m_bitsPerSample);
    return S_OK;
}

HRESULT CDsSource::Seek(uint32_t) { return S_OK; }

HRESULT CDsSource::GetPosition(uint32_t* frame) {
    if (!frame) FAIL_RETURN(E_INVALIDARG);
    *frame = 0;
    return S_OK;
}

// Counts as a live sound block through its base from before its own constructor runs until after
// its destructor body ends. The buffers are therefore released before the count drops, and
// ReleaseDsDevice, which waits for that count, cannot destroy them first.
struct CDsBaseBuffer::SShared : CSoundThreadShare {
    struct SFlags {
        std::atomic<bool> Playing{false};
        std::atomic<bool> Looping{false};
    };
    // The values are indexes into Events, and the threads read the wait result as one of them.
    // When several events are signalled the wait returns the lowest index, so quitting comes
    // before refills, and refills before the stop mark. Quarter q uses event 1 + q.
    enum { kQuitEvent = 0, kQuarterEvent = 1, kStopEvent = 5, kEventCount = 6 };

    CRITICAL_SECTION Lock;
    // Null until created, so the destructor can clean up after a creation that stopped half way.
    HANDLE Events[kEventCount] = {};
    HANDLE Started = nullptr;
    // Release gave up on the thread: the buffer goes on without this state.
    std::atomic<bool> Abandoned{false};
    // Shared ownership keeps the source alive for a thread that is still inside it after the
    // buffer object has let go.
    std::shared_ptr<CDsSource> Source;
    IDirectSoundBuffer* Main = nullptr;
    IDirectSoundBuffer** Duplicates = nullptr;
    SFlags* DuplicateFlags = nullptr;
    // A count above zero means that the duplicates do the playing and Main only supplies their
    // samples. Zero means that Main plays, and the other methods choose their path by this.
    uint32_t DuplicateCount = 0;
    uint32_t NextDuplicate = 0;
    SFlags MainFlags;
    // The ring of a stream: its quarters, the source frame each was filled from, the quarter
    // that plays, and the wraps left before the stop mark is the sound's end.
    bool Streaming = false;
    bool Loop = false;
    std::atomic<bool> Ended{false};
    uint32_t WrapsLeft = 0;
    // Atomic because the stream thread advances it while GetPosition reads it without the lock.
    std::atomic<uint32_t> CurrentQuarter{0};
    uint32_t QuarterOffsets[4] = {}, QuarterSizes[4] = {}, QuarterSources[4] = {};

    SShared() { InitializeCriticalSection(&Lock); }
    ~SShared() override {
        FreeDuplicates();
        if (Main) Main->Release();
        for (HANDLE event : Events)
            if (event) CloseHandle(event);
        if (Started) CloseHandle(Started);
        DeleteCriticalSection(&Lock);
    }
    // Skips null entries, since creation may have stopped part way. The count ends at 0, which
    // sends later calls back to Main.
    void FreeDuplicates() {
        for (uint32_t i = 0; i < DuplicateCount; ++i)
            if (Duplicates[i]) Duplicates[i]->Release();
        delete[] Duplicates;
        delete[] DuplicateFlags;
        Duplicates = nullptr;
        DuplicateFlags = nullptr;
        DuplicateCount = NextDuplicate = 0;
    }
    HRESULT FillQuarter(uint32_t q);
    void StopBuffers();
    void RefreshPlayingFlags();
};

// The caller holds Lock, except in Create, where the thread does not run yet. For 44.1 kHz 16-bit
// stereo a quarter is 88200 bytes, half a second of sound.
HRESULT CDsBaseBuffer::SShared::FillQuarter(uint32_t q) {
    // The source position is taken before Fill moves it on, because GetPosition later reports it
    // as the start of this quarter.
    HRESULT hr = Source->GetPosition(&QuarterSources[q]);
    if (FAILED(hr)) return REPORTED(hr);
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    // A quarter lies wholly inside the ring, so the locked range does not wrap and only the first
    // region has to be filled.
    hr = Main->Lock(QuarterOffsets[q], QuarterSizes[q], &first, &firstBytes, &second, &secondBytes, 0);
    if (FAILED(hr)) return REPORTED(hr);
    hr = Source->Fill(first, QuarterOffsets[q], firstBytes, Loop);
    Main->Unlock(first, firstBytes, second, secondBytes);
    // The fill result is checked after the unlock, so a failing source does not leave the buffer
    // locked.
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// Takes no lock itself: Stop and the stream thread decide whether to hold it.
void CDsBaseBuffer::SShared::StopBuffers() {
    if (DuplicateCount) {
        for (uint32_t i = 0; i < DuplicateCount; ++i) {
            if (Duplicates[i]) Duplicates[i]->Stop();
            DuplicateFlags[i].Playing = false;
        }
        // After a stop the next play starts again with the first copy.
        NextDuplicate = 0;
    } else if (Main) {
        MainFlags.Playing = false;
        Main->Stop();
    }
}

// Only clears flags and never sets one. A failed query ends the pass and leaves the remaining
// flags as they were.
void CDsBaseBuffer::SShared::RefreshPlayingFlags() {
    HRESULT hr;
    if (DuplicateCount) {
        for (uint32_t i = 0; i < DuplicateCount; ++i) {
            if (!Duplicates[i]) continue;
            const bool playing = IsBufferPlaying(Duplicates[i], &hr);
            if (FAILED(hr)) {
                REPORT_HR(hr);
                return;
            }
            if (!playing) DuplicateFlags[i].Playing = false;
        }
    } else if (Main) {
        const bool playing = IsBufferPlaying(Main, &hr);
        if (FAILED(hr)) {
            REPORT_HR(hr);
            return;
        }
        if (!playing) MainFlags.Playing = false;
    }
}

CDsBaseBuffer::CDsBaseBuffer() = default;

// Release comes first because it may move a thread that did not end into m_leftThread. Closing
// that handle does not end the thread, which still holds its own share.
CDsBaseBuffer::~CDsBaseBuffer() {
    Release();
    if (m_leftThread) CloseHandle(m_leftThread);
}

bool CDsBaseBuffer::IsThreadLeft() { return IsSoundThreadLeft(&m_leftThread); }

// A negative index means the main buffer. An index past the duplicates gives null, as does an
// object that holds no shared state.
IDirectSoundBuffer* CDsBaseBuffer::GetDsBuffer(int32_t n) const {
    if (!m_shared) return nullptr;
    if (n < 0) return m_shared->Main;
    return static_cast<uint32_t>(n) < m_shared->DuplicateCount ? m_shared->Duplicates[n] : nullptr;
}

bool CDsBaseBuffer::IsStreaming() const { return m_shared && m_shared->Streaming; }
bool CDsBaseBuffer::HasEnded() const { return m_shared && m_shared->Ended; }
uint32_t CDsBaseBuffer::GetDuplicateCount() const { return m_shared ? m_shared->DuplicateCount : 0; }
uint32_t CDsBaseBuffer::GetNextDuplicate() const { return m_shared ? m_shared->NextDuplicate : 0; }
CDsSource* CDsBaseBuffer::GetSource() const { return m_shared ? m_shared->Source.get() : nullptr; }

// With copies of 1 or more the whole sound goes into a static buffer; with 0 it is streamed. A
// null format or zero length is refused before Release, so the current sound stays. A later
// failure leaves the parts already made in place until the next Create or Release frees them.
HRESULT CDsBaseBuffer::Create(const WAVEFORMATEX* format, uint32_t copies, uint32_t lengthFrames,
                              std::shared_ptr<CDsSource> source) {
    if (!format || lengthFrames == 0) FAIL_RETURN(E_INVALIDARG);
    Release();
    m_format = *format;
    // Only the fixed part of the record was copied, so no extra format bytes follow it.
    m_format.cbSize = 0;
    m_sampleRate = format->nSamplesPerSec;
    m_bitsPerSample = format->wBitsPerSample;
    m_frameBytes = (m_bitsPerSample / 8) * format->nChannels;
    m_length = lengthFrames;
    // Sample sizes below 8 bits give a frame of 0 bytes. Both values are divisors later, in
    // GetPosition and the time conversions.
    if (m_frameBytes == 0 || m_sampleRate == 0) FAIL_RETURN(E_INVALIDARG);
    m_shared = new (std::nothrow) SShared;
    if (!m_shared) FAIL_RETURN(E_OUTOFMEMORY);
    try {
        m_shared->Source = source ? std::move(source) : std::make_shared<CDsSource>();
    } catch (const std::bad_alloc&) {
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    SShared& s = *m_shared;
    HRESULT hr;
    if (copies >= 1) {
        s.Streaming = false;
        // Multiplied in 64 bits so that an overlong sound is refused and does not wrap: 2^30
        // frames of 4 bytes would come out as 0 in 32 bits.
        const uint64_t bytes = static_cast<uint64_t>(m_frameBytes) * lengthFrames;
        if (bytes > DSBSIZE_MAX) FAIL_RETURN(E_INVALIDARG);
        // Four bytes is the smallest buffer DirectSound makes. A single 8-bit mono frame, 1 byte,
        // is raised to that.
        m_bufferBytes = bytes < 4 ? 4 : static_cast<uint32_t>(bytes);
        hr = CreateBuffer();
        if (FAILED(hr)) return hr;
        hr = s.Source->Prepare(&m_format, m_bufferBytes);
        if (FAILED(hr)) return REPORT_HR(hr);
        void* first = nullptr;
        void* second = nullptr;
        DWORD firstBytes = 0, secondBytes = 0;
        hr = s.Main->Lock(0, m_bufferBytes, &first, &firstBytes, &second, &secondBytes, 0);
        if (FAILED(hr)) return REPORTED(hr);
        // Kept apart from hr so that the buffer is unlocked before a fill error returns.
        const HRESULT fill = s.Source->Fill(first, 0, firstBytes, false);
        s.Main->Unlock(first, firstBytes, second, secondBytes);
        if (FAILED(fill)) return REPORT_HR(fill);
        if (copies > 1) {
            // Duplicates share the sample memory of Main, so the single fill above serves every
            // copy. S_FALSE is a success here and leaves the sound with Main alone.
            hr = CreateDuplicates(copies);
            if (FAILED(hr)) return hr;
        }
        // Static sounds start whatever the owner list's play switch says; StartBuffer tests this.
        m_listSwitchExempt = true;
        // The order matters: the thread waits on the events, and the notifications signal them, so
        // both need the events to exist.
        hr = CreateEvents();
        if (SUCCEEDED(hr)) hr = StartThread(StaticThreadProc);
        if (SUCCEEDED(hr)) hr = SetStaticNotifications();
        if (FAILED(hr)) return hr;
    } else {
        s.Streaming = true;
        // Two seconds of sound: 44100 Hz gives 88200 frames, or 352800 bytes at 4 bytes a frame.
        // The 64-bit product keeps high rates from overflowing.
        m_bufferBytes = static_cast<uint32_t>(static_cast<uint64_t>(m_sampleRate) * 2000 / 1000) * m_frameBytes;
        hr = CreateBuffer();
        if (FAILED(hr)) return hr;
        hr = s.Source->Prepare(&m_format, 0);
        if (FAILED(hr)) return REPORT_HR(hr);
        hr = CreateEvents();
        if (FAILED(hr)) return hr;
        // All four quarters are filled from the start before the thread exists, so no lock is
        // needed. The notifications wait until Play, because the stop mark depends on looping and
        // position.
        hr = s.Source->Seek(0);
        if (FAILED(hr)) return REPORT_HR(hr);
        for (uint32_t q = 0; q < 4; ++q) {
            hr = s.FillQuarter(q);
            if (FAILED(hr)) return hr;
        }
        hr = StartThread(StreamThreadProc);
        if (FAILED(hr)) return hr;
    }
    // Reached only when every step above succeeded, so a half-built sound is not registered here.
    return g_DsBaseBufferList.Register(this);
}

HRESULT CDsBaseBuffer::CreateBuffer() {
    if (!GetDsDevice()) FAIL_RETURN(E_PENDING);
    // CreateDsSoundBuffer has already reported its failure, so this only passes a result on.
    if (!CreateDsSoundBuffer(&m_shared->Main, m_bufferBytes, &m_format, kBufferFlags)) return E_FAIL;
    return S_OK;
}

HRESULT CDsBaseBuffer::CreateDuplicates(uint32_t n) {
    SShared& s = *m_shared;
    // The trailing parentheses set every pointer to null, which FreeDuplicates relies on for
    // copies not yet made.
    s.Duplicates = new (std::nothrow) IDirectSoundBuffer*[n]();
    s.DuplicateFlags = new (std::nothrow) SShared::SFlags[n];
    if (!s.Duplicates || !s.DuplicateFlags) {
        // DuplicateCount is still 0 here, so no entry is read even when the pointer array itself
        // is null.
        s.FreeDuplicates();
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    // Set before the loop so that a failure releases the copies already made: with n = 4 and a
    // failure at i = 2, copies 0 and 1 are released and the null entries skipped.
    s.DuplicateCount = n;
    for (uint32_t i = 0; i < n; ++i) {
        HRESULT hr;
        {
            CDsDeviceLock lock;
            hr = GetDsDevice()->DuplicateSoundBuffer(s.Main, &s.Duplicates[i]);
        }
        if (SUCCEEDED(hr)) continue;
        // The sound then plays through its main buffer alone.
        REPORT_HR(hr);
        LogReport(SRC_LOC, REPORT_ERROR, L"index=%u/%u, original=%p", i, n, static_cast<void*>(s.Main));
        s.Duplicates[i] = nullptr;
        s.FreeDuplicates();
        return S_FALSE;
    }
    return S_OK;
}

HRESULT CDsBaseBuffer::CreateEvents() {
    SShared& s = *m_shared;
    for (HANDLE& event : s.Events) {
        // Auto-reset events, so a signal wakes the thread once and needs no reset. Static sounds
        // create all six too, because their thread waits on the whole array.
        event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!event) return REPORT_HR(HResultFromLastError());
    }
    for (uint32_t q = 0; q < 4; ++q) {
        // Each size runs up to the next quarter's start, so rounding leaves neither gap nor
        // overlap. A ring of 22050 bytes starts its quarters at 0, 5512, 11025 and 16537, with
        // sizes 5512, 5513, 5512 and 5513.
        s.QuarterOffsets[q] = s.Streaming ? m_bufferBytes * q / 4 : 0;
        const uint32_t end = s.Streaming ? m_bufferBytes * (q + 1) / 4 : 0;
        s.QuarterSizes[q] = end - s.QuarterOffsets[q];
    }
    return S_OK;
}

HRESULT CDsBaseBuffer::StartThread(unsigned(__stdcall* proc)(void*)) {
    m_shared->Started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_shared->Started) return REPORT_HR(HResultFromLastError());
    unsigned id = 0;
    // Joined before the thread starts, because a thread that ended quickly could otherwise give
    // back a share it never had and free the state under this method.
    m_shared->Join();  // the thread's share
    m_thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, proc, m_shared, 0, &id));
    if (!m_thread) {
        m_shared->Leave();
        return REPORT_HR(HResultFromLastError());
    }
    m_threadId = id;
    const DWORD wait = WaitForSingleObject(m_shared->Started, GetSoundThreadWaitLimit());
    // The thread may still come up later. Its handle stays in m_thread, so Release can ask it to
    // quit.
    if (wait != WAIT_OBJECT_0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"sound thread did not start : wait=%u", static_cast<unsigned>(wait));
        return E_FAIL;
    }
    return S_OK;
}

// All copies signal the same stop event, so the thread cannot tell which one ended and asks each
// of them in RefreshPlayingFlags.
HRESULT CDsBaseBuffer::SetStaticNotifications() {
    SShared& s = *m_shared;
    DSBPOSITIONNOTIFY entry = {static_cast<DWORD>(DSBPN_OFFSETSTOP), s.Events[SShared::kStopEvent]};
    if (s.DuplicateCount == 0) return SetNotifications(s.Main, &entry, 1);
    for (uint32_t i = 0; i < s.DuplicateCount; ++i) {
        HRESULT hr = SetNotifications(s.Duplicates[i], &entry, 1);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Marks the last byte of each quarter, at 88199, 176399, 264599 and 352799 in a ring of 352800
// bytes. A sound that does not loop gets a fifth mark where it ends. That is a plain offset, not
// DSBPN_OFFSETSTOP, so an ordinary Stop is not taken for the end.
HRESULT CDsBaseBuffer::SetStreamNotifications() {
    if (!m_shared) FAIL_RETURN(E_PENDING);
    SShared& s = *m_shared;
    DSBPOSITIONNOTIFY entries[5];
    for (uint32_t q = 0; q < 4; ++q)
        entries[q] = {s.QuarterOffsets[q] + s.QuarterSizes[q] - 1, s.Events[SShared::kQuarterEvent + q]};
    DWORD count = 4;
    if (!s.Loop) {
        uint32_t p = 0;
        HRESULT hr = GetPosition(&p);
        if (FAILED(hr)) return hr;
        // Keeps the unsigned subtraction below from wrapping when the source reports a place past
        // the end.
        if (p > m_length) p = m_length;
        // The byte where the last frame of the sound will be played, counted from the ring's start.
        const uint64_t x = static_cast<uint64_t>(m_length - p) * m_frameBytes - (m_length > p ? 1 : 0);
        // From frame 0, a sound of 100000 frames at 4 bytes has its last byte at 399999. In a ring
        // of 352800 bytes that is one wrap and a stop mark at 47199, so the thread lets the mark
        // pass once and ends at the second.
        s.WrapsLeft = static_cast<uint32_t>(x / m_bufferBytes);
        uint32_t stop = static_cast<uint32_t>(x % m_bufferBytes);
        for (uint32_t q = 0; q < 4; ++q) {
            if (stop == entries[q].dwOffset) {
                // Two marks must not share an offset, so the stop mark moves back one frame. For
                // 88200 frames it goes from 352799 to 352795. Adding the ring size first keeps the
                // unsigned value from falling below zero.
                stop = (m_bufferBytes - m_frameBytes + stop) % m_bufferBytes;
                break;
            }
        }
        entries[4] = {stop, s.Events[SShared::kStopEvent]};
        count = 5;
    }
    return SetNotifications(s.Main, entries, count);
}

HRESULT CDsBaseBuffer::RefillQuarter(uint32_t q) {
    if (!m_shared || !m_shared->Main || !m_shared->Streaming || q > 3) FAIL_RETURN(E_PENDING);
    EnterCriticalSection(&m_shared->Lock);
    const HRESULT hr = m_shared->FillQuarter(q);
    LeaveCriticalSection(&m_shared->Lock);
    return hr;
}

HRESULT CDsBaseBuffer::Play(bool loop) {
    if (!HasBuffer()) FAIL_RETURN(E_PENDING);
    SShared& s = *m_shared;
    if (!s.Streaming) return PlayStatic(loop);
    // Set before any refill below, since FillQuarter hands it to the source.
    s.Loop = loop;
    // An ended stream starts over from frame 0, while one that was only stopped keeps its ring as
    // it is. Ended must be cleared, because the thread ignores notifications while it is set.
    if (s.Ended) {
        s.Ended = false;
        s.CurrentQuarter = 0;
        memset(s.QuarterSources, 0, sizeof(s.QuarterSources));
        HRESULT hr = SetPosition(0);
        if (FAILED(hr)) return hr;
    }
    // Done at each Play, as the stop mark depends on the loop choice and the current position.
    HRESULT hr = SetStreamNotifications();
    if (FAILED(hr)) return hr;
    return StartBuffer(-1, true);  // the ring always loops
}

// The thread clears, under the buffer's lock, the playing flags of the buffers that have
// stopped: holding the lock here, it never finds the chosen buffer flagged and not yet started.
// Only the chosen buffer is started, so another one that has just ended, its flag not yet
// cleared, does not play again.
HRESULT CDsBaseBuffer::PlayStatic(bool loop) {
    SShared& s = *m_shared;
    EnterCriticalSection(&s.Lock);
    s.CurrentQuarter = 0;
    memset(s.QuarterSources, 0, sizeof(s.QuarterSources));
    int32_t n = -1;
    if (s.DuplicateCount) {
        n = static_cast<int32_t>(s.NextDuplicate);
        // Copies are used in turn: with three, the plays use 0, 1, 2, then 0 again. A copy that
        // still sounds when its turn comes is restarted.
        s.NextDuplicate = (s.NextDuplicate + 1) % s.DuplicateCount;
    }
    HRESULT hr = S_OK;
    // A place chosen by SetPosition counts for one play only; the play after it starts at the
    // beginning again.
    if (!m_positioned) hr = GetDsBuffer(n)->SetCurrentPosition(0);
    m_positioned = false;
    if (SUCCEEDED(hr)) {
        StaticStep(EDsStaticStep::PlayStarting, s.Main);
        hr = StartBuffer(n, loop);
    } else {
        REPORT_HR(hr);
    }
    LeaveCriticalSection(&s.Lock);
    return hr;
}

HRESULT CDsBaseBuffer::StartBuffer(int32_t n, bool loop) {
    SShared& s = *m_shared;
    IDirectSoundBuffer* const buffer = GetDsBuffer(n);
    SShared::SFlags& flags = n < 0 ? s.MainFlags : s.DuplicateFlags[n];
    // Volume and pan are applied at each start, so values stored while another copy was playing
    // reach this one too.
    buffer->SetVolume(m_volume);
    buffer->SetPan(m_pan);
    flags.Looping = loop;
    // Set before the buffer starts, so that an end handled by the stream thread right after Play
    // is not overwritten.
    flags.Playing = true;
    // With the list's switch off, a sound that is not exempt is stopped instead of started, and
    // its playing flag stays set if that call succeeds.
    const bool enabled = m_listSwitchExempt || !m_ownerList || m_ownerList->IsPlayEnabled();
    const HRESULT hr = enabled ? buffer->Play(0, 0, loop ? DSBPLAY_LOOPING : 0) : buffer->Stop();
    if (FAILED(hr)) {
        flags.Playing = false;
        return REPORT_HR(hr);
    }
    return S_OK;
}

// Polls until the device reports the buffer stopped, for at most kDsStopWaitMs. A failed query
// also ends the wait, since it would give no better answer next time.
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
    // Cleared even without a buffer, so a stop also drops a start position set earlier.
    m_positioned = false;
    if (!HasBuffer()) return;
    SShared& s = *m_shared;
    if (s.Streaming) {
        s.StopBuffers();  // a refill stuck in its source may hold the lock
    } else {
        // The playing flags of a static sound change under the lock (see PlayStatic).
        EnterCriticalSection(&s.Lock);
        s.StopBuffers();
        LeaveCriticalSection(&s.Lock);
    }
    // The wait runs outside the lock, so the thread can handle the stop event meanwhile.
    if (!wait) return;
    if (s.DuplicateCount) {
        for (uint32_t i = 0; i < s.DuplicateCount; ++i) WaitStopped(s.Duplicates[i]);
    } else {
        WaitStopped(s.Main);
    }
}

// Answers from the flags without asking the device, so it can lag behind a buffer that has just
// ended until the thread clears its flag. IsPlayingNow asks the device itself.
bool CDsBaseBuffer::IsPlaying() const {
    if (!HasBuffer()) return false;
    const SShared& s = *m_shared;
    if (s.DuplicateCount == 0) return s.MainFlags.Playing;
    for (uint32_t i = 0; i < s.DuplicateCount; ++i)
        if (s.DuplicateFlags[i].Playing) return true;
    return false;
}

bool CDsBaseBuffer::IsPlayingNow() {
    if (!HasBuffer()) return false;
    const SShared& s = *m_shared;
    HRESULT hr;
    if (s.DuplicateCount == 0) {
        const bool playing = IsBufferPlaying(s.Main, &hr);
        if (FAILED(hr)) REPORT_HR(hr);
        return playing;
    }
    for (uint32_t i = 0; i < s.DuplicateCount; ++i)
        if (s.Duplicates[i] && IsBufferPlaying(s.Duplicates[i], &hr)) return true;
    return false;
}

void CDsBaseBuffer::RefreshPlayingFlags() {
    if (m_shared) m_shared->RefreshPlayingFlags();
}

// The volume and pan setters have the same signature, so one loop serves both. Without a buffer it
// answers S_FALSE, which is a success code. With duplicates it ends at the first failure, leaving
// later copies unchanged until their next start.
HRESULT CDsBaseBuffer::ApplyToBuffers(HRESULT (STDMETHODCALLTYPE IDirectSoundBuffer::*set)(LONG), int32_t value) {
    if (!HasBuffer()) return S_FALSE;
    const SShared& s = *m_shared;
    if (s.DuplicateCount == 0) return ReportDsResult((s.Main->*set)(value));
    for (uint32_t i = 0; i < s.DuplicateCount; ++i) {
        const HRESULT hr = ReportDsResult((s.Duplicates[i]->*set)(value));
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// In DirectSound's scale 0 is full volume and negative values attenuate, so -600 is 6 dB quieter.
HRESULT CDsBaseBuffer::SetVolume(int32_t hundredthsDb) {
    m_volume = hundredthsDb;
    return ApplyToBuffers(&IDirectSoundBuffer::SetVolume, hundredthsDb);
}

HRESULT CDsBaseBuffer::SetPan(int32_t pan) {
    m_pan = pan;
    return ApplyToBuffers(&IDirectSoundBuffer::SetPan, pan);
}

// A frame past the end is cut to the length. Duplicates are refused because each has its own play
// position. The sound is left stopped, and Play must be called to go on.
HRESULT CDsBaseBuffer::SetPosition(uint32_t frame) {
    if (frame > m_length) frame = m_length;
    if (GetDuplicateCount()) FAIL_RETURN(E_DS_HAS_DUPLICATES);
    if (!HasBuffer()) FAIL_RETURN(E_PENDING);
    SShared& s = *m_shared;
    // Comes before the lock is taken and before m_positioned is set below, as Stop clears that
    // flag.
    Stop(true);
    HRESULT hr = S_OK;
    EnterCriticalSection(&s.Lock);
    if (!s.Streaming) {
        hr = s.Main->SetCurrentPosition(frame * m_frameBytes);
    } else {
        // The whole ring is refilled from the new frame and played from its start, so quarter 0
        // holds the wanted place.
        hr = s.Source->Seek(frame);
        for (uint32_t q = 0; q < 4 && SUCCEEDED(hr); ++q) hr = s.FillQuarter(q);
        if (SUCCEEDED(hr)) hr = s.Main->SetCurrentPosition(0);
        s.CurrentQuarter = 0;
    }
    LeaveCriticalSection(&s.Lock);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Only PlayStatic would rewind the buffer, so only a static sound needs the mark.
    m_positioned = !s.Streaming;
    return S_OK;
}

// Exact to the frame for a static sound: play byte 176400 at 4 bytes a frame is frame 44100. A
// stream gives the first frame of the quarter that plays, so at 44.1 kHz it moves in steps of
// 22050 frames.
HRESULT CDsBaseBuffer::GetPosition(uint32_t* frame) {
    if (!frame) FAIL_RETURN(E_INVALIDARG);
    if (GetDuplicateCount()) FAIL_RETURN(E_DS_HAS_DUPLICATES);
    *frame = 0;
    if (!HasBuffer()) return S_OK;
    const SShared& s = *m_shared;
    DWORD play = 0, write = 0;
    HRESULT hr = s.Main->GetCurrentPosition(&play, &write);
    if (FAILED(hr)) return REPORT_HR(hr);
    *frame = s.Streaming ? s.QuarterSources[s.CurrentQuarter] : play / m_frameBytes;
    return S_OK;
}
HRESULT CDsBaseBuffer::GetLength(uint32_t* frames) {
    if (!frames) FAIL_RETURN(E_INVALIDARG);
    *frames = m_length;
    return S_OK;
}

HRESULT CDsBaseBuffer::SetPositionMs(uint32_t ms) {
    // The 64-bit product keeps long times from overflowing: 1500 ms at 44100 Hz is frame 66150.
    return SetPosition(static_cast<uint32_t>(static_cast<uint64_t>(ms) * m_sampleRate / 1000));
}

HRESULT CDsBaseBuffer::SetPositionSeconds(double seconds) {
    if (seconds < 0) seconds = 0;
    const double frames = m_sampleRate * seconds;
    // Converting a double beyond the 32-bit range is undefined, so large values are pinned here
    // and SetPosition then cuts them to the length.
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

// The threads touch nothing but their shared state: a thread that Release gave up on may come
// back after the buffer is gone.
unsigned __stdcall CDsBaseBuffer::StreamThreadProc(void* shared) {
    SShared* const s = static_cast<SShared*>(shared);
    SetEvent(s->Started);
    HRESULT last = S_OK;
    for (;;) {
        const DWORD wait = WaitForMultipleObjects(SShared::kEventCount, s->Events, FALSE, INFINITE);
        if (wait == WAIT_OBJECT_0 + SShared::kQuitEvent) break;
        if (wait >= WAIT_OBJECT_0 + SShared::kQuarterEvent && wait < WAIT_OBJECT_0 + SShared::kStopEvent) {
            const uint32_t k = wait - WAIT_OBJECT_0;
            EnterCriticalSection(&s->Lock);
            // A notification that arrives after the stream has ended refills nothing.
            if (!s->Abandoned && !s->Ended) {
                // Event k means that quarter k - 1 has played out and quarter k % 4 begins, so
                // after event 4 the ring is back at quarter 0. The quarter just finished is
                // refilled while the other three play, which leaves the source about 1.5 seconds.
                s->CurrentQuarter = k % 4;
                last = s->FillQuarter(k - 1);
            }
            // Copied under the lock, so the decision to leave the loop matches what was just done.
            const bool abandoned = s->Abandoned;
            LeaveCriticalSection(&s->Lock);
            if (abandoned) break;  // the buffer has gone on without this thread
            if (FAILED(last)) {
                // A source or buffer that fails ends the stream: the ring would otherwise go on
                // repeating old sound. The thread's handle stays with the object until Release.
                s->StopBuffers();
                REPORT_HR(last);
                break;
            }
        } else if (wait == WAIT_OBJECT_0 + SShared::kStopEvent) {
            EnterCriticalSection(&s->Lock);
            if (!s->Abandoned && !s->Ended) {
                // The stop mark is passed once in each round of the ring, and only the pass with
                // no wraps left is the real end.
                if (s->WrapsLeft > 0) {
                    --s->WrapsLeft;
                } else {
                    s->StopBuffers();
                    s->Ended = true;
                }
            }
            LeaveCriticalSection(&s->Lock);
        } else if (wait == WAIT_FAILED) {
            REPORT_ERR();
            last = HResultFromLastError();
            break;
        }
    }
    // May free the shared state, so nothing after it may touch s; the result is in a local.
    s->Leave();
    return static_cast<unsigned>(last);
}

unsigned __stdcall CDsBaseBuffer::StaticThreadProc(void* shared) {
    SShared* const s = static_cast<SShared*>(shared);
    SetEvent(s->Started);
    for (;;) {
        const DWORD wait = WaitForMultipleObjects(SShared::kEventCount, s->Events, FALSE, INFINITE);
        if (wait == WAIT_OBJECT_0 + SShared::kQuitEvent) break;
        if (wait == WAIT_OBJECT_0 + SShared::kStopEvent) {
            StaticStep(EDsStaticStep::StopHandlingBegins, s->Main);
            // The try only lets the hook learn that the lock was busy. Either way the lock is held
            // afterwards.
            if (!TryEnterCriticalSection(&s->Lock)) {
                StaticStep(EDsStaticStep::StopHandlingWaits, s->Main);
                EnterCriticalSection(&s->Lock);
            }
            // The event also comes from an explicit Stop, whose flags are already clear, so the
            // refresh then changes nothing.
            if (!s->Abandoned) s->RefreshPlayingFlags();
            const bool abandoned = s->Abandoned;
            LeaveCriticalSection(&s->Lock);
            StaticStep(EDsStaticStep::StopHandlingDone, s->Main);
            if (abandoned) break;
        } else if (wait == WAIT_FAILED) {
            REPORT_ERR();
            break;
        }
    }
    s->Leave();
    return 0;
}

// The buffers stop first, then the thread is asked to quit and waited for, and only then does the
// object give up its share. Calling it again, or on an object that was never created, finds no
// thread and no shared state and only resets the fields.
void CDsBaseBuffer::Release() {
    Stop(true);
    if (m_thread) {
        SetEvent(m_shared->Events[SShared::kQuitEvent]);
        // A thread stuck in the device or the source keeps the shared state (buffers, events,
        // lock, source) and frees it when it ends; this buffer goes on without it.
        if (!EndSoundThread(&m_thread, &m_leftThread, L"buffer thread", m_threadId)) m_shared->Abandoned = true;
        m_threadId = static_cast<uint32_t>(-1);
    }
    // Abandoned has to be set before this, as the shared state may be gone once the object has
    // left it.
    if (m_shared) m_shared->Leave();  // with the last user go the buffers, the events and the source
    m_shared = nullptr;
    m_length = 0;
    m_positioned = false;
    // Zero is full volume and centre pan. Create calls Release, so values set before Create do not
    // carry over.
    m_volume = m_pan = 0;
    if (m_ownerList) m_ownerList->Unregister(this);
    // Reset so that a stream created later in the same object obeys the list's switch.
    m_listSwitchExempt = false;
}
