#include "Lib/dx/Wave2.h"

#include <mmreg.h>
#include <process.h>

#include <cstring>
#include <new>

#include "Lib/app/ByteOrder.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace {
// Position notifications, volume, pan and frequency; current position as the hardware plays.
constexpr DWORD kWave2BufferFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME |
                                    DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
static_assert(kWave2BufferFlags == 0x101E0, "buffer flags");
constexpr HRESULT E_WAVE_FORMAT_TAG = static_cast<HRESULT>(0x80070032);  // a format tag not played

std::atomic<uint32_t> g_wave2Instances{0};

// A format that DirectSound can be asked for: channels, rate, block size, and extra bytes that
// the stored format holds.
bool IsPlayableFormat(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < kWaveFormatKeptBytes) return false;
    const WAVEFORMATEX* f = reinterpret_cast<const WAVEFORMATEX*>(bytes.data());
    return f->nChannels != 0 && f->nSamplesPerSec != 0 && f->nAvgBytesPerSec != 0 && f->nBlockAlign != 0 &&
           f->cbSize <= bytes.size() - kWaveFormatKeptBytes;
}
}  // namespace

HRESULT ParseRiffWave(uint64_t fileSize, OvReadAtFn read, void* context, SRiffWave* wave) {
    if (!read || !wave) FAIL_RETURN(E_INVALIDARG);
    uint8_t head[12];
    if (fileSize < 12 || !read(context, 0, head, 12) || memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "WAVE", 4) != 0)
        return E_DATA_DAMAGED;
    // Each chunk head and its body must lie inside the file.
    uint64_t at = 12;
    uint8_t chunk[8];
    auto nextChunk = [&](uint32_t* size) {
        if (at + 8 > fileSize || !read(context, at, chunk, 8)) return false;
        *size = ByteOrder::GetU32(chunk + 4);
        at += 8;
        return *size <= fileSize - at;
    };
    uint32_t size = 0;
    if (!nextChunk(&size) || memcmp(chunk, "fmt ", 4) != 0 || size > kWaveMaxFormatBytes) return E_DATA_DAMAGED;
    wave->Format.assign(size < kWaveFormatKeptBytes ? kWaveFormatKeptBytes : size, 0);
    if (size > 0 && !read(context, at, wave->Format.data(), size)) return E_DATA_DAMAGED;
    if (!IsPlayableFormat(wave->Format)) return E_DATA_DAMAGED;
    at += size;
    if (!nextChunk(&size)) return E_DATA_DAMAGED;
    if (memcmp(chunk, "fact", 4) == 0) {
        at += size;
        if (!nextChunk(&size)) return E_DATA_DAMAGED;
    }
    if (memcmp(chunk, "data", 4) != 0 || size == 0 || at > 0xFFFFFFFFu) return E_DATA_DAMAGED;
    wave->DataOffset = static_cast<uint32_t>(at);
    wave->DataBytes = size;
    return S_OK;
}

HRESULT ParseRiffWave(HANDLE file, SRiffWave* wave) {
    int64_t size = 0;
    HRESULT hr = GetFileSize64(file, &size);
    if (FAILED(hr)) return REPORT_HR(hr);
    return ParseRiffWave(static_cast<uint64_t>(size), ReadAtHandle, file, wave);
}

void BuildWaveHeader(const WAVEFORMATEX& format, uint32_t dataBytes, uint8_t header[kWaveWrittenHeaderBytes]) {
    memcpy(header, "RIFF", 4);
    ByteOrder::PutU32(header + 4, kWaveWrittenHeaderBytes - 8 + dataBytes);
    memcpy(header + 8, "WAVEfmt ", 8);
    ByteOrder::PutU32(header + 16, kWaveFormatKeptBytes);
    ByteOrder::PutU16(header + 20, format.wFormatTag);
    ByteOrder::PutU16(header + 22, format.nChannels);
    ByteOrder::PutU32(header + 24, format.nSamplesPerSec);
    ByteOrder::PutU32(header + 28, format.nAvgBytesPerSec);
    ByteOrder::PutU16(header + 32, format.nBlockAlign);
    ByteOrder::PutU16(header + 34, format.wBitsPerSample);
    ByteOrder::PutU16(header + 36, 0);
    memcpy(header + 38, "data", 4);
    ByteOrder::PutU32(header + 42, dataBytes);
}

struct CWave2::SLockBlock {
    CRITICAL_SECTION Cs;
    std::atomic<int> Users{1};
    SLockBlock() { InitializeCriticalSection(&Cs); }
    ~SLockBlock() { DeleteCriticalSection(&Cs); }
    void Leave() {
        if (--Users == 0) delete this;
    }
};

CWave2::CLock::CLock(CWave2* wave) : m_block(wave->m_lockOn ? wave->m_lock : nullptr) {
    if (m_block) EnterCriticalSection(&m_block->Cs);
}
CWave2::CLock::~CLock() {
    if (m_block) LeaveCriticalSection(&m_block->Cs);
}

CWave2::CWave2() : m_instance(++g_wave2Instances), m_lock(new SLockBlock) { m_lockOn = true; }

CWave2::~CWave2() {
    CWave2::Release();
    m_lockOn = false;
    if (m_thread) CloseHandle(m_thread);  // left to run: it frees its share of the lock itself
    m_lock->Leave();
}

HRESULT CWave2::LoadWave(const wchar_t* path, ELoad load) { return LoadWave(path, load, load); }

HRESULT CWave2::LoadWave(const wchar_t* path, ELoad pcmLoad, ELoad adpcmLoad) {
    if (!path) FAIL_RETURN(E_INVALIDARG);
    if (m_file != INVALID_HANDLE_VALUE) return S_FALSE;
    HANDLE file = INVALID_HANDLE_VALUE;
    HRESULT hr = OpenFileHandle(&file, path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    SRiffWave wave;
    hr = ParseRiffWave(file, &wave);
    if (SUCCEEDED(hr)) {
        const WORD tag = wave.GetFormat()->wFormatTag;
        if (tag == WAVE_FORMAT_PCM) return LoadParsed(file, wave, pcmLoad);
        if (tag == WAVE_FORMAT_ADPCM) return LoadParsed(file, wave, adpcmLoad);
        hr = E_WAVE_FORMAT_TAG;
    }
    CloseHandle(file);
    return REPORT_HR(hr);
}

HRESULT CWave2::LoadIndexed(const wchar_t* indexPath, uint32_t n, ELoad load, const WAVEFORMATEX* format) {
    if (!indexPath) FAIL_RETURN(E_INVALIDARG);
    if (m_file != INVALID_HANDLE_VALUE) return S_FALSE;
    SRiffWave wave;
    if (format) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(format);
        wave.Format.assign(bytes, bytes + kWaveFormatKeptBytes + (format->wFormatTag == WAVE_FORMAT_PCM ? 0 : format->cbSize));
        if (format->wFormatTag == WAVE_FORMAT_PCM) reinterpret_cast<WAVEFORMATEX*>(wave.Format.data())->cbSize = 0;
    } else {
        const WAVEFORMATEX mono = MakePcmFormat(1, 22050, 16);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&mono);
        wave.Format.assign(bytes, bytes + kWaveFormatKeptBytes);
    }
    if (!IsPlayableFormat(wave.Format)) FAIL_RETURN(E_INVALIDARG);
    HANDLE file = INVALID_HANDLE_VALUE;
    HRESULT hr = OpenFileHandle(&file, indexPath, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    OvIndex::SEntry entry;
    hr = ReadOvIndexEntry(OvIndex::EKind::Short, n, file, &entry, nullptr);
    if (FAILED(hr)) {
        CloseHandle(file);
        return REPORT_HR(hr);
    }
    wave.DataOffset = entry.Offset;
    wave.DataBytes = entry.Length;
    return LoadParsed(file, wave, load);
}

HRESULT CWave2::LoadParsed(HANDLE file, const SRiffWave& wave, ELoad load) {
    Release();
    m_file = file;
    m_format = wave.Format;
    const WAVEFORMATEX* format = GetFormat();
    m_silence = format->wBitsPerSample == 8 ? 0x80 : 0;
    m_dataOffset = wave.DataOffset;
    m_dataBytes = wave.DataBytes;
    m_readPos = m_writePos = 0;
    m_chunkCounter = 0;
    m_looping = m_loopRequested;
    HRESULT hr;
    const uint64_t twoSeconds = static_cast<uint64_t>(format->nAvgBytesPerSec) * 2;
    if (load == LOAD_STREAM && m_dataBytes > twoSeconds) {
        const uint32_t block = format->nBlockAlign;
        const uint64_t chunk = (twoSeconds / 10 + block - 1) / block * block;
        if (chunk == 0 || chunk * kRingChunks > DSBSIZE_MAX) {
            Release();
            FAIL_RETURN(E_DATA_DAMAGED);
        }
        m_chunkBytes = static_cast<uint32_t>(chunk);
        m_dataChunks = static_cast<uint32_t>((m_dataBytes + chunk - 1) / chunk);
        m_notifyCount = kRingChunks;
        m_lpfnUpdate = &CWave2::StreamBody;
        m_lpfnStart = &CWave2::StartStream;
        hr = CreateDsBuffer(m_chunkBytes * kRingChunks);
        if (SUCCEEDED(hr)) hr = Read(m_bufferBytes);
    } else {
        if (m_dataBytes > DSBSIZE_MAX) {
            Release();
            FAIL_RETURN(E_DATA_DAMAGED);
        }
        m_chunkBytes = m_dataBytes;
        m_dataChunks = 1;
        m_notifyCount = 0;
        m_lpfnUpdate = &CWave2::WholeBody;
        m_lpfnStart = &CWave2::StartWhole;
        hr = CreateDsBuffer(m_dataBytes);
        if (SUCCEEDED(hr)) hr = Read(m_dataBytes);
    }
    if (FAILED(hr)) {
        Release();
        return hr;
    }
    return S_OK;
}

HRESULT CWave2::CreateDsBuffer(uint32_t bytes) {
    if (!GetDsDevice()) FAIL_RETURN(E_PENDING);
    if (!GetFormat()) FAIL_RETURN(E_INVALIDARG);
    IDirectSoundBuffer* buffer = nullptr;
    if (!CreateDsSoundBuffer(&buffer, bytes, GetFormat(), kWave2BufferFlags)) return E_FAIL;
    IDirectSoundNotify* notify = nullptr;
    const HRESULT hr = buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify));
    if (FAILED(hr)) {
        buffer->Release();
        return REPORT_HR(hr);
    }
    CLock lock(this);
    m_lpdsb = buffer;
    m_lpdsn = notify;
    m_bufferBytes = bytes;
    m_writePos = 0;
    return S_OK;
}

HRESULT CWave2::WriteToBuffer(const uint8_t* data, uint32_t bytes) {
    CLock lock(this);
    if (!m_lpdsb || m_bufferBytes == 0) FAIL_RETURN(E_PENDING);
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    HRESULT hr = m_lpdsb->Lock(m_writePos, bytes, &first, &firstBytes, &second, &secondBytes, 0);
    if (FAILED(hr)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"CWave2::Write( DSB::Lock )");
        return hr;
    }
    const uint32_t a = firstBytes < bytes ? firstBytes : bytes;
    memcpy(first, data, a);
    if (second && secondBytes > 0 && bytes > a) memcpy(second, data + a, secondBytes < bytes - a ? secondBytes : bytes - a);
    hr = m_lpdsb->Unlock(first, firstBytes, second, secondBytes);
    if (FAILED(hr)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"CWave2::Read( DSB::Unlock )");
        return hr;
    }
    m_writePos = static_cast<uint32_t>((static_cast<uint64_t>(m_writePos) + bytes) % m_bufferBytes);
    return S_OK;
}

HRESULT CWave2::Read(uint32_t n) {
    uint8_t* data = new (std::nothrow) uint8_t[n];
    if (!data) {
        LogReport(SRC_LOC, REPORT_ERROR, L"CWave2::Read( new 失敗 )");
        return E_OUTOFMEMORY;
    }
    HRESULT hr = S_OK;
    uint32_t filled = 0;
    while (filled < n) {
        // A looping stream goes on from the start of the data without a gap.
        if (m_readPos >= m_dataBytes && m_looping && m_notifyCount) m_readPos = 0;
        if (m_readPos >= m_dataBytes) break;
        const uint32_t take = n - filled < m_dataBytes - m_readPos ? n - filled : m_dataBytes - m_readPos;
        if (!ReadAtHandle(m_file, static_cast<uint64_t>(m_dataOffset) + m_readPos, data + filled, take)) {
            hr = REPORT_HR(HRESULT_FROM_WIN32(ERROR_READ_FAULT));
            break;
        }
        filled += take;
        m_readPos += take;
    }
    if (SUCCEEDED(hr)) {
        memset(data + filled, m_silence, n - filled);
        hr = WriteToBuffer(data, n);
    }
    delete[] data;
    return hr;
}

HRESULT CWave2::InitNotify1() { return InitNotify(true); }
HRESULT CWave2::InitNotify2() { return InitNotify(false); }

HRESULT CWave2::InitNotify(bool stream) {
    if (!m_lpdsb || !m_lpdsn) {
        LogReport(SRC_LOC, REPORT_ERROR, stream ? L"CWave2::InitNotify1( m_lpdsb == NULL || m_lpdsn == NULL )"
                                                : L"CWave2::InitNotify2( m_lpdsb == NULL || m_lpdsn == NULL )");
        return E_PENDING;
    }
    HRESULT hr = StartThread();
    if (FAILED(hr)) return hr;
    // A stream: every chunk's start (the last one a byte before the ring's end) and the stop;
    // a whole sound: the stop alone.
    DSBPOSITIONNOTIFY entries[kRingChunks + 1];
    DWORD count = 1;
    entries[0] = {static_cast<DWORD>(DSBPN_OFFSETSTOP), m_events[0]};
    if (stream) {
        for (uint32_t k = 1; k < kRingChunks; ++k) entries[k - 1] = {m_chunkBytes * k, m_events[0]};
        entries[kRingChunks - 1] = {m_chunkBytes * kRingChunks - 1, m_events[0]};
        entries[kRingChunks] = {static_cast<DWORD>(DSBPN_OFFSETSTOP), m_events[1]};
        count = kRingChunks + 1;
    }
    {
        CLock lock(this);
        hr = m_lpdsn->SetNotificationPositions(count, entries);
    }
    if (FAILED(hr)) {
        EndThread();
        return REPORT_HR(hr);
    }
    SetThreadPriority(m_thread, THREAD_PRIORITY_ABOVE_NORMAL);
    return S_OK;
}

HRESULT CWave2::StartThread() {
    if (IsThreadRunning()) FAIL_RETURN(E_VM_BUSY);
    EndThread();
    for (HANDLE& event : m_events) {
        if (event) CloseHandle(event);
        event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!event) return REPORT_HR(HResultFromLastError());
    }
    m_quit = false;
    m_chunkCounter = 0;
    unsigned id = 0;
    ++m_lock->Users;  // the thread's share, left when it ends
    m_thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ThreadProc, this, 0, &id));
    if (!m_thread) {
        --m_lock->Users;
        return REPORT_HR(HResultFromLastError());
    }
    return S_OK;
}

void CWave2::EndThread() {
    if (!m_thread) return;
    m_quit = true;
    for (HANDLE event : m_events)
        if (event) SetEvent(event);
    if (WaitForSingleObject(m_thread, GetSoundThreadWaitLimit()) != WAIT_OBJECT_0) {
        if (m_threadLeft) return;  // already left to itself: still not ended
        // The thread is stuck in the device or the decoder, perhaps holding the lock. It keeps
        // the sound and that lock; the object goes on with a lock of its own.
        LogReport(SRC_LOC, REPORT_ERROR, L"sound thread did not end : instance=%u; its sound is left to it", m_instance);
        m_threadLeft = true;
        SLockBlock* fresh = new (std::nothrow) SLockBlock;
        if (fresh) {
            m_lock->Leave();
            m_lock = fresh;
        }
        return;
    }
    CloseHandle(m_thread);
    m_thread = nullptr;
    m_threadLeft = false;
}

unsigned __stdcall CWave2::ThreadProc(void* self) {
    CWave2* wave = static_cast<CWave2*>(self);
    SLockBlock* const lock = wave->m_lock;
    if (!wave->m_lpfnUpdate) {
        LogReport(SRC_LOC, REPORT_ERROR, L"CWave2::Notifition( m_lpfnUpdate == NULL )");
        lock->Leave();
        return 1;
    }
    (wave->*wave->m_lpfnUpdate)();
    lock->Leave();
    return 0;
}

bool CWave2::IsThreadRunning() const { return m_thread && WaitForSingleObject(m_thread, 0) == WAIT_TIMEOUT; }

int CWave2::WaitEvent() {
    const DWORD wait = WaitForMultipleObjects(2, m_events, FALSE, INFINITE);
    if (m_quit) return -1;
    if (wait == WAIT_OBJECT_0 || wait == WAIT_OBJECT_0 + 1) return static_cast<int>(wait - WAIT_OBJECT_0);
    REPORT_ERR();
    return 2;
}

void CWave2::WholeBody() {
    for (;;) {
        const int event = WaitEvent();
        if (event < 0) return;
        if (event <= 1 && m_stoppedByRequest == 1) continue;  // paused: played again later
        ReleaseSound();
        return;
    }
}

void CWave2::StreamBody() {
    for (;;) {
        const int event = WaitEvent();
        if (event < 0) return;
        if (event == 0) {
            CLock lock(this);
            if (!m_lpdsb) return;
            if (!ChunkPlayed()) {
                // The sound has been played to its end (or could not be refilled).
                m_stoppedByRequest = 0;
                m_lpdsb->Stop();
                ReleaseSound();
                return;
            }
        } else if (event == 2 || m_stoppedByRequest == 0) {
            ReleaseSound();
            return;
        }
    }
}

bool CWave2::ChunkPlayed() {
    if (++m_chunkCounter >= m_dataChunks) {
        if (!m_looping) return false;
        m_chunkCounter = 0;
        if (m_readPos >= m_dataBytes) m_readPos = 0;
    }
    return SUCCEEDED(Read(m_chunkBytes));
}

HRESULT CWave2::Start() {
    if (!m_lpfnStart) FAIL_RETURN(E_PENDING);
    return (this->*m_lpfnStart)();
}

HRESULT CWave2::StartWhole() {
    HRESULT hr = InitNotify2();
    if (FAILED(hr)) return hr;
    m_looping = m_loopRequested;
    return PlayBuffer(m_looping ? DSBPLAY_LOOPING : 0);
}

HRESULT CWave2::StartStream() {
    HRESULT hr = InitNotify1();
    if (FAILED(hr)) return hr;
    m_looping = m_loopRequested;
    return PlayBuffer(DSBPLAY_LOOPING);
}

HRESULT CWave2::PlayBuffer(DWORD flags) {
    CLock lock(this);
    if (!m_lpdsb) FAIL_RETURN(E_PENDING);
    m_stoppedByRequest = 0;
    const HRESULT hr = m_lpdsb->Play(0, 0, flags);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT CWave2::PlayOnce() { return PlayBuffer(0); }
HRESULT CWave2::PlayLooping() { return PlayBuffer(DSBPLAY_LOOPING); }

HRESULT CWave2::Stop() {
    {
        CLock lock(this);
        if (!m_lpdsb) return S_FALSE;
        m_stoppedByRequest = 0;
        const HRESULT hr = m_lpdsb->Stop();
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    // The thread hears of the stop whether or not the device notifies it.
    HANDLE stopEvent = m_events[m_notifyCount ? 1 : 0];
    if (stopEvent) SetEvent(stopEvent);
    return S_OK;
}

HRESULT CWave2::Pause() {
    CLock lock(this);
    if (!m_lpdsb) return S_FALSE;
    m_stoppedByRequest = 1;
    const HRESULT hr = m_lpdsb->Stop();
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT CWave2::Rewind() {
    CLock lock(this);
    if (!m_lpdsb) return S_FALSE;
    m_stoppedByRequest = 1;
    HRESULT hr = m_lpdsb->Stop();
    if (SUCCEEDED(hr)) hr = m_lpdsb->SetCurrentPosition(0);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

void CWave2::StopAndWait() {
    Stop();
    if (!m_thread) return;
    if (WaitForSingleObject(m_thread, GetSoundThreadWaitLimit()) != WAIT_OBJECT_0)
        LogReport(SRC_LOC, REPORT_ERROR, L"sound thread still runs after stop : instance=%u", m_instance);
    EndThread();
}

bool CWave2::IsPlaying() {
    CLock lock(this);
    DWORD status = 0;
    return m_lpdsb && SUCCEEDED(m_lpdsb->GetStatus(&status)) && (status & DSBSTATUS_PLAYING) != 0;
}

HRESULT CWave2::GetValue(HRESULT (STDMETHODCALLTYPE IDirectSoundBuffer::*get)(LPLONG), int32_t* value) {
    if (!value) FAIL_RETURN(E_INVALIDARG);
    CLock lock(this);
    if (!m_lpdsb) return S_FALSE;
    LONG stored = 0;
    const HRESULT hr = (m_lpdsb->*get)(&stored);
    if (FAILED(hr)) return REPORT_HR(hr);
    *value = stored;
    return S_OK;
}

int CWave2::SetValue(HRESULT (STDMETHODCALLTYPE IDirectSoundBuffer::*set)(LONG), int32_t value, int32_t low,
                     int32_t high, const wchar_t* failure) {
    if (value < low || value > high) return 0;
    CLock lock(this);
    if (!m_lpdsb) return 0;
    if (FAILED((m_lpdsb->*set)(value))) {
        LogReport(SRC_LOC, REPORT_ERROR, L"%ls", failure);
        return 0;
    }
    return 1;
}

HRESULT CWave2::GetVolume(int32_t* hundredthsDb) { return GetValue(&IDirectSoundBuffer::GetVolume, hundredthsDb); }
HRESULT CWave2::GetPan(int32_t* pan) { return GetValue(&IDirectSoundBuffer::GetPan, pan); }

int CWave2::SetVolume(int32_t hundredthsDb) {
    return SetValue(&IDirectSoundBuffer::SetVolume, hundredthsDb, DSBVOLUME_MIN, DSBVOLUME_MAX, L"CWave2::SetVolume()");
}

int CWave2::SetPan(int32_t pan) {
    return SetValue(&IDirectSoundBuffer::SetPan, pan, DSBPAN_LEFT, DSBPAN_RIGHT, L"CWave2::SetPan()");
}

void CWave2::ReleaseSound() {
    CLock lock(this);
    if (m_lpdsn) m_lpdsn->Release();
    m_lpdsn = nullptr;
    if (m_lpdsb) m_lpdsb->Release();
    m_lpdsb = nullptr;
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
}

void CWave2::Release() {
    EndThread();
    if (m_thread) return;  // left to its thread
    ReleaseSound();
    for (HANDLE& event : m_events) {
        if (event) CloseHandle(event);
        event = nullptr;
    }
    m_notifyCount = 0;
    m_bufferBytes = m_chunkBytes = m_dataChunks = m_dataBytes = 0;
    m_readPos = m_writePos = m_dataOffset = 0;
    m_chunkCounter = 0;
    m_looping = 0;
    m_stoppedByRequest = 0;
    m_lpfnUpdate = nullptr;
    m_lpfnStart = nullptr;
}

HRESULT CWave2::DuplicateFrom(CWave2& source) {
    if (&source == this || !source.m_lpdsb || source.IsStream()) FAIL_RETURN(E_INVALIDARG);
    IDirectSound* device = GetDsDevice();
    if (!device) FAIL_RETURN(E_PENDING);
    Release();
    CDsDeviceLock deviceLock;
    CLock sourceLock(&source);
    CLock lock(this);
    HRESULT hr = device->DuplicateSoundBuffer(source.m_lpdsb, &m_lpdsb);
    if (FAILED(hr)) {
        m_lpdsb = nullptr;
        return REPORT_HR(hr);
    }
    hr = m_lpdsb->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&m_lpdsn));
    if (FAILED(hr)) {
        m_lpdsn = nullptr;
        m_lpdsb->Release();
        m_lpdsb = nullptr;
        return REPORT_HR(hr);
    }
    m_format = source.m_format;
    m_silence = source.m_silence;
    m_bufferBytes = m_chunkBytes = m_dataBytes = source.m_bufferBytes;
    m_dataChunks = 1;
    m_lpfnUpdate = &CWave2::WholeBody;
    m_lpfnStart = &CWave2::StartWhole;
    return S_OK;
}
