/*
 * Loads wave sounds into DirectSound buffers and plays them, either whole from one buffer or
 * through a ring that a thread refills. Loading parses the file, creates and fills the buffer and
 * picks the functions that Start and the thread will run; Start then creates the thread, sets the
 * notifications and plays. The state lives in a counted SSound shared by object and thread, so a
 * stuck thread can outlive the object. Once Start has run, a sound that ends or is stopped is
 * released by its thread and must be loaded again, while a paused or rewound one stays.
 */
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
    // The size is tested first, since the cast below reads a full WAVEFORMATEX. For 50 bytes of
    // format, cbSize may be at most 50 - 18 = 32.
    if (bytes.size() < kWaveFormatKeptBytes) return false;
    const WAVEFORMATEX* f = reinterpret_cast<const WAVEFORMATEX*>(bytes.data());
    return f->nChannels != 0 && f->nSamplesPerSec != 0 && f->nAvgBytesPerSec != 0 && f->nBlockAlign != 0 &&
           f->cbSize <= bytes.size() - kWaveFormatKeptBytes;
}
}  // namespace

// Accepts one layout: the format chunk, at most one fact chunk, then the data; any other chunk in
// between is refused. wave->Format is filled before the later checks, so the result counts only on
// S_OK.
HRESULT ParseRiffWave(uint64_t fileSize, OvReadAtFn read, void* context, SRiffWave* wave) {
    if (!read || !wave) FAIL_RETURN(E_INVALIDARG);
    uint8_t head[12];
    if (fileSize < 12 || !read(context, 0, head, 12) || memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "WAVE", 4) != 0)
        return E_DATA_DAMAGED;
    // Each chunk head and its body must lie inside the file.
    uint64_t at = 12;
    uint8_t chunk[8];
    // Reads the chunk head at the running offset and leaves the offset at the body; the caller
    // steps over the body itself. The subtraction cannot wrap, because the head was found to lie
    // inside the file.
    auto nextChunk = [&](uint32_t* size) {
        if (at + 8 > fileSize || !read(context, at, chunk, 8)) return false;
        *size = ByteOrder::GetU32(chunk + 4);
        at += 8;
        return *size <= fileSize - at;
    };
    uint32_t size = 0;
    if (!nextChunk(&size) || memcmp(chunk, "fmt ", 4) != 0 || size > kWaveMaxFormatBytes) return E_DATA_DAMAGED;
    // A plain PCM format of 16 bytes has no cbSize; padding it with zeros to 18 gives it a cbSize
    // of 0.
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
    // The RIFF size leaves out its own first 8 bytes: with a header of 46 bytes and 1000 bytes of
    // data it is 1038.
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

CWave2::SSound::SSound() { InitializeCriticalSection(&Lock); }

CWave2::SSound::~SSound() {
    if (Notify) Notify->Release();
    if (Buffer) Buffer->Release();
    if (File != INVALID_HANDLE_VALUE) CloseHandle(File);
    for (HANDLE event : Events)
        if (event) CloseHandle(event);
    DeleteCriticalSection(&Lock);
}

CWave2::CLock::CLock(SSound* sound) : m_sound(sound) {
    if (m_sound) EnterCriticalSection(&m_sound->Lock);
}
CWave2::CLock::~CLock() {
    if (m_sound) LeaveCriticalSection(&m_sound->Lock);
}

CWave2::CWave2() : m_instance(++g_wave2Instances) {}

CWave2::~CWave2() {
    CWave2::Release();
    if (m_leftThread) CloseHandle(m_leftThread);  // left to run: it frees its sound itself
}

CWave2::SSound* CWave2::NewSound() { return new (std::nothrow) SSound; }

// Gives the object a fresh sound; the old one goes first, with its thread. The loop request is
// kept in the object, so it survives the change.
HRESULT CWave2::BeginSound() {
    Release();
    m_sound = NewSound();
    if (!m_sound) FAIL_RETURN(E_OUTOFMEMORY);
    m_sound->LoopRequested = m_loopRequested;
    m_sound->Looping = m_loopRequested;
    return S_OK;
}

// A sound in play goes on as it started: Looping, which the wave stream's refill tests, takes the
// request over at the next Start or load.
void CWave2::SetLoopRequest(bool loop) {
    m_loopRequested = loop ? 1 : 0;
    if (m_sound) m_sound->LoopRequested = m_loopRequested;
}

HRESULT CWave2::LoadWave(const wchar_t* path, ELoad load) { return LoadWave(path, load, load); }

HRESULT CWave2::LoadWave(const wchar_t* path, ELoad pcmLoad, ELoad adpcmLoad) {
    if (!path) FAIL_RETURN(E_INVALIDARG);
    if (m_sound && m_sound->File != INVALID_HANDLE_VALUE) return S_FALSE;
    HANDLE file = INVALID_HANDLE_VALUE;
    HRESULT hr = OpenFileHandle(&file, path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    SRiffWave wave;
    hr = ParseRiffWave(file, &wave);
    if (SUCCEEDED(hr)) {
        const WORD tag = wave.GetFormat()->wFormatTag;
        // LoadParsed owns the handle from here, on failure too, so these returns skip the
        // CloseHandle below.
        if (tag == WAVE_FORMAT_PCM) return LoadParsed(file, wave, pcmLoad);
        if (tag == WAVE_FORMAT_ADPCM) return LoadParsed(file, wave, adpcmLoad);
        hr = E_WAVE_FORMAT_TAG;
    }
    CloseHandle(file);
    return REPORT_HR(hr);
}

HRESULT CWave2::LoadIndexed(const wchar_t* indexPath, uint32_t n, ELoad load, const WAVEFORMATEX* format) {
    if (!indexPath) FAIL_RETURN(E_INVALIDARG);
    if (m_sound && m_sound->File != INVALID_HANDLE_VALUE) return S_FALSE;
    SRiffWave wave;
    if (format) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(format);
        // For PCM the caller's cbSize may never have been set, so it is neither used for the
        // length nor kept.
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
    HRESULT hr = BeginSound();
    if (FAILED(hr)) {
        CloseHandle(file);
        return hr;
    }
    SSound& s = *m_sound;
    s.File = file;
    m_format = wave.Format;
    const WAVEFORMATEX* format = GetFormat();
    // 8-bit samples are unsigned and rest at 0x80; wider ones are signed and rest at 0.
    s.Silence = format->wBitsPerSample == 8 ? 0x80 : 0;
    s.DataOffset = wave.DataOffset;
    s.DataBytes = wave.DataBytes;
    const uint64_t twoSeconds = static_cast<uint64_t>(format->nAvgBytesPerSec) * 2;
    if (load == LOAD_STREAM && s.DataBytes > twoSeconds) {
        const uint32_t block = format->nBlockAlign;
        // A fifth of a second, rounded up to whole blocks. 22050 Hz mono 16-bit has 88200 bytes in
        // two seconds and chunks of 8820; with 22310 bytes and blocks of 512, 2231 becomes 5 x 512
        // = 2560.
        const uint64_t chunk = (twoSeconds / 10 + block - 1) / block * block;
        if (chunk == 0 || chunk * kRingChunks > DSBSIZE_MAX) {
            Release();
            FAIL_RETURN(E_DATA_DAMAGED);
        }
        s.ChunkBytes = static_cast<uint32_t>(chunk);
        s.DataChunks = static_cast<uint32_t>((s.DataBytes + chunk - 1) / chunk);
        // Set before the first Read, which tests it: rounding can make the ring longer than the
        // data, and a looping sound then wraps round in this first fill.
        s.NotifyCount = kRingChunks;
        s.Update = &SSound::StreamBody;
        m_lpfnStart = &CWave2::StartStream;
        hr = CreateDsBuffer(s.ChunkBytes * kRingChunks);
        // The ring is filled in full before it plays, and the write position comes back round to
        // 0, the first chunk to be played and refilled.
        if (SUCCEEDED(hr)) hr = Read(s.BufferBytes);
    } else {
        if (s.DataBytes > DSBSIZE_MAX) {
            Release();
            FAIL_RETURN(E_DATA_DAMAGED);
        }
        s.ChunkBytes = s.DataBytes;
        s.DataChunks = 1;
        s.NotifyCount = 0;
        s.Update = &SSound::WholeBody;
        m_lpfnStart = &CWave2::StartWhole;
        hr = CreateDsBuffer(s.DataBytes);
        if (SUCCEEDED(hr)) hr = Read(s.DataBytes);
    }
    if (FAILED(hr)) {
        Release();
        return hr;
    }
    return S_OK;
}

HRESULT CWave2::CreateDsBuffer(uint32_t bytes) {
    if (!m_sound) FAIL_RETURN(E_PENDING);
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
    // Both interfaces go into the sound together, once neither can fail, so there is no buffer
    // without its notifier.
    CLock lock(m_sound);
    m_sound->Buffer = buffer;
    m_sound->Notify = notify;
    m_sound->BufferBytes = bytes;
    m_sound->WritePos = 0;
    return S_OK;
}

HRESULT CWave2::WriteToBuffer(const uint8_t* data, uint32_t bytes) {
    if (!m_sound) FAIL_RETURN(E_PENDING);
    return m_sound->WriteToBuffer(data, bytes);
}

HRESULT CWave2::Read(uint32_t n) {
    if (!m_sound) FAIL_RETURN(E_PENDING);
    return m_sound->Read(n);
}

HRESULT CWave2::SSound::WriteToBuffer(const uint8_t* data, uint32_t bytes) {
    CLock lock(this);
    if (!Buffer || BufferBytes == 0) FAIL_RETURN(E_PENDING);
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    // DirectSound gives two regions when the range runs past the end of the buffer; the second
    // then starts at offset 0.
    HRESULT hr = Buffer->Lock(WritePos, bytes, &first, &firstBytes, &second, &secondBytes, 0);
    if (FAILED(hr)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"CWave2::Write( DSB::Lock )");
        return hr;
    }
    const uint32_t a = firstBytes < bytes ? firstBytes : bytes;
    memcpy(first, data, a);
    if (second && secondBytes > 0 && bytes > a) memcpy(second, data + a, secondBytes < bytes - a ? secondBytes : bytes - a);
    hr = Buffer->Unlock(first, firstBytes, second, secondBytes);
    if (FAILED(hr)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"CWave2::Read( DSB::Unlock )");
        return hr;
    }
    WritePos = static_cast<uint32_t>((static_cast<uint64_t>(WritePos) + bytes) % BufferBytes);
    return S_OK;
}

// Writes exactly n bytes on success: what the data cannot fill becomes silence, so a refilled
// chunk keeps no old sound.
HRESULT CWave2::SSound::Read(uint32_t n) {
    uint8_t* data = new (std::nothrow) uint8_t[n];
    if (!data) {
        LogReport(SRC_LOC, REPORT_ERROR, L"CWave2::Read( new 失敗 )");
        return E_OUTOFMEMORY;
    }
    HRESULT hr = S_OK;
    uint32_t filled = 0;
    while (filled < n) {
        // A looping stream goes on from the start of the data without a gap.
        if (ReadPos >= DataBytes && Looping && NotifyCount) ReadPos = 0;
        if (ReadPos >= DataBytes) break;
        const uint32_t take = n - filled < DataBytes - ReadPos ? n - filled : DataBytes - ReadPos;
        if (!ReadAtHandle(File, static_cast<uint64_t>(DataOffset) + ReadPos, data + filled, take)) {
            hr = REPORT_HR(HRESULT_FROM_WIN32(ERROR_READ_FAULT));
            break;
        }
        filled += take;
        ReadPos += take;
    }
    if (SUCCEEDED(hr)) {
        memset(data + filled, Silence, n - filled);
        hr = WriteToBuffer(data, n);
    }
    delete[] data;
    return hr;
}

HRESULT CWave2::InitNotify1() { return InitNotify(true); }
HRESULT CWave2::InitNotify2() { return InitNotify(false); }

HRESULT CWave2::InitNotify(bool stream) {
    if (!m_sound || !m_sound->Buffer || !m_sound->Notify) {
        LogReport(SRC_LOC, REPORT_ERROR, stream ? L"CWave2::InitNotify1( m_lpdsb == NULL || m_lpdsn == NULL )"
                                                : L"CWave2::InitNotify2( m_lpdsb == NULL || m_lpdsn == NULL )");
        return E_PENDING;
    }
    // The thread comes first because StartThread creates the events that the entries name.
    HRESULT hr = StartThread();
    if (FAILED(hr)) return hr;
    SSound& s = *m_sound;
    // A stream: every chunk's start (the last one a byte before the ring's end) and the stop;
    // a whole sound: the stop alone.
    DSBPOSITIONNOTIFY entries[kRingChunks + 1];
    DWORD count = 1;
    entries[0] = {static_cast<DWORD>(DSBPN_OFFSETSTOP), s.Events[0]};
    if (stream) {
        // With chunks of 8820 these are 8820, 17640 and so on to 79380, then 88199, since 88200
        // would lie outside the buffer. The stop moves to event 1, so that the thread can tell it
        // from a chunk.
        for (uint32_t k = 1; k < kRingChunks; ++k) entries[k - 1] = {s.ChunkBytes * k, s.Events[0]};
        entries[kRingChunks - 1] = {s.ChunkBytes * kRingChunks - 1, s.Events[0]};
        entries[kRingChunks] = {static_cast<DWORD>(DSBPN_OFFSETSTOP), s.Events[1]};
        count = kRingChunks + 1;
    }
    {
        CLock lock(&s);
        // DirectSound accepts positions only while the buffer is stopped, so this has to come
        // before Play.
        hr = s.Notify ? s.Notify->SetNotificationPositions(count, entries) : E_PENDING;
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
    EndThread();  // a thread that has ended: its handle
    // EndThread can give the sound away to a stuck thread, so the pointer is tested after it.
    if (!m_sound) FAIL_RETURN(E_PENDING);
    SSound& s = *m_sound;
    for (HANDLE& event : s.Events) {
        // New events drop signals left by an earlier Stop or AskToQuit, which would wake the new
        // thread at once.
        if (event) CloseHandle(event);
        event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!event) return REPORT_HR(HResultFromLastError());
    }
    s.Quit = false;
    s.ChunkCounter = 0;
    unsigned id = 0;
    // Taken before the thread exists, because it may run to its end and leave before
    // _beginthreadex returns.
    s.Join();  // the thread's share, left when it ends
    m_thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ThreadProc, &s, 0, &id));
    if (!m_thread) {
        s.Leave();
        return REPORT_HR(HResultFromLastError());
    }
    return S_OK;
}

void CWave2::EndThread() {
    if (!m_thread) return;
    m_sound->AskToQuit();
    AwaitThread();
}

void CWave2::AwaitThread() {
    if (!m_thread || EndSoundThread(&m_thread, &m_leftThread, L"older sound instance", m_instance)) return;
    // Stuck in the device or the decoder: the sound is its own now, and the object goes on
    // without it; the thread ends when it comes back. The sound goes quiet unless the thread
    // holds its lock (stuck in the device): nothing waits for that lock here.
    m_sound->AskToQuit();
    if (TryEnterCriticalSection(&m_sound->Lock)) {
        if (m_sound->Buffer) m_sound->Buffer->Stop();
        LeaveCriticalSection(&m_sound->Lock);
    }
    m_sound->Leave();
    m_sound = nullptr;
    m_lpfnStart = nullptr;
}

// The thread touches nothing but its sound: it may come back from a stuck call after the
// object is gone.
unsigned __stdcall CWave2::ThreadProc(void* sound) {
    SSound* const s = static_cast<SSound*>(sound);
    unsigned result = 0;
    if (!s->Update) {
        LogReport(SRC_LOC, REPORT_ERROR, L"CWave2::Notifition( m_lpfnUpdate == NULL )");
        result = 1;
    } else {
        (s->*s->Update)();
    }
    // Comes last, since it may delete the sound: s must not be touched after it.
    s->Leave();
    return result;
}

bool CWave2::IsThreadRunning() const { return m_thread && WaitForSingleObject(m_thread, 0) == WAIT_TIMEOUT; }

bool CWave2::IsThreadLeft() { return IsSoundThreadLeft(&m_leftThread); }

void CWave2::SSound::AskToQuit() {
    // Set before the events, so that a woken thread already sees it.
    Quit = true;
    for (HANDLE event : Events)
        if (event) SetEvent(event);
}

// Answers -1 to quit, 0 or 1 for the event and 2 for a failed wait. If both events are set, the
// lower one is taken first, so a chunk comes before a stop.
int CWave2::SSound::WaitEvent() {
    if (Quit) return -1;
    const DWORD wait = WaitForMultipleObjects(2, Events, FALSE, INFINITE);
    if (Quit) return -1;
    if (wait == WAIT_OBJECT_0 || wait == WAIT_OBJECT_0 + 1) return static_cast<int>(wait - WAIT_OBJECT_0);
    REPORT_ERR();
    return 2;
}

void CWave2::SSound::WholeBody() {
    for (;;) {
        const int event = WaitEvent();
        if (event < 0) return;
        // Any other stop, including the sound's natural end, releases it and ends the thread.
        if (event <= 1 && StoppedByRequest == 1) continue;  // paused: played again later
        ReleaseSound();
        return;
    }
}

void CWave2::SSound::StreamBody() {
    for (;;) {
        const int event = WaitEvent();
        if (event < 0) return;
        if (event == 0) {
            {
                CLock lock(this);
                if (!Buffer) return;
            }
            // The refill reads its file or decoder outside the lock, which serialises the
            // DirectSound calls alone (only this thread changes the ring and the buffer while it
            // runs): a refill stuck in its source does not hold the object's own calls.
            if (!ChunkPlayed()) {
                // The sound has been played to its end (or could not be refilled).
                CLock lock(this);
                StoppedByRequest = 0;
                if (Buffer) Buffer->Stop();
                ReleaseSound();
                return;
            }
        } else if (event == 2 || StoppedByRequest == 0) {
            // A pause or rewind (event 1 with StoppedByRequest at 1) does not come here: the
            // thread waits on.
            ReleaseSound();
            return;
        }
    }
}

bool CWave2::SSound::ChunkPlayed() {
    // Counts chunks played, while reading runs a ring ahead. 200000 bytes in chunks of 8820 make
    // 23: the first ten are there at the start and, without a loop, the 13th notification reads
    // the last one, the next nine write silence and the 23rd ends the sound.
    if (++ChunkCounter >= DataChunks) {
        if (!Looping) return false;
        ChunkCounter = 0;
        if (ReadPos >= DataBytes) ReadPos = 0;
    }
    return SUCCEEDED(Read(ChunkBytes));
}

// Needs a sound whose thread is not running: a paused one answers E_VM_BUSY and goes on with
// PlayOnce or PlayLooping instead.
HRESULT CWave2::Start() {
    if (!m_lpfnStart) FAIL_RETURN(E_PENDING);
    return (this->*m_lpfnStart)();
}

HRESULT CWave2::StartWhole() {
    HRESULT hr = InitNotify2();
    if (FAILED(hr)) return hr;
    m_sound->Looping = m_loopRequested;
    return PlayBuffer(m_loopRequested ? DSBPLAY_LOOPING : 0);
}

HRESULT CWave2::StartStream() {
    HRESULT hr = InitNotify1();
    if (FAILED(hr)) return hr;
    m_sound->Looping = m_loopRequested;
    // The ring loops even for a sound played once; its end comes from ChunkPlayed, not from the
    // buffer.
    return PlayBuffer(DSBPLAY_LOOPING);
}

HRESULT CWave2::PlayBuffer(DWORD flags) {
    CLock lock(m_sound);
    if (!HasBuffer()) FAIL_RETURN(E_PENDING);
    m_sound->StoppedByRequest = 0;
    const HRESULT hr = m_sound->Buffer->Play(0, 0, flags);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT CWave2::PlayOnce() { return PlayBuffer(0); }
// Also the way to resume a stream: played once, the ring would stop at its end and the thread
// would release the sound.
HRESULT CWave2::PlayLooping() { return PlayBuffer(DSBPLAY_LOOPING); }

HRESULT CWave2::Stop() {
    {
        CLock lock(m_sound);
        if (!HasBuffer()) return S_FALSE;
        // Tells the thread to release the sound. Without a thread, as after PlayOnce alone, the
        // buffer stays and can be played again.
        m_sound->StoppedByRequest = 0;
        const HRESULT hr = m_sound->Buffer->Stop();
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    // The thread hears of the stop whether or not the device notifies it.
    HANDLE stopEvent = m_sound->Events[m_sound->NotifyCount ? 1 : 0];
    if (stopEvent) SetEvent(stopEvent);
    return S_OK;
}

HRESULT CWave2::Pause() {
    CLock lock(m_sound);
    if (!HasBuffer()) return S_FALSE;
    // Set before the buffer stops, because the stop event can reach the thread before Stop
    // returns.
    m_sound->StoppedByRequest = 1;
    const HRESULT hr = m_sound->Buffer->Stop();
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT CWave2::Rewind() {
    CLock lock(m_sound);
    if (!HasBuffer()) return S_FALSE;
    m_sound->StoppedByRequest = 1;
    HRESULT hr = m_sound->Buffer->Stop();
    if (SUCCEEDED(hr)) hr = m_sound->Buffer->SetCurrentPosition(0);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

void CWave2::StopAndWait() {
    Stop();
    // The stopped thread releases the sound and ends by itself: one bounded wait for it.
    AwaitThread();
}

bool CWave2::IsPlaying() {
    CLock lock(m_sound);
    DWORD status = 0;
    return HasBuffer() && SUCCEEDED(m_sound->Buffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING) != 0;
}

HRESULT CWave2::GetValue(HRESULT (STDMETHODCALLTYPE IDirectSoundBuffer::*get)(LPLONG), int32_t* value) {
    if (!value) FAIL_RETURN(E_INVALIDARG);
    CLock lock(m_sound);
    if (!HasBuffer()) return S_FALSE;
    LONG stored = 0;
    const HRESULT hr = (m_sound->Buffer->*get)(&stored);
    if (FAILED(hr)) return REPORT_HR(hr);
    *value = stored;
    return S_OK;
}

int CWave2::SetValue(HRESULT (STDMETHODCALLTYPE IDirectSoundBuffer::*set)(LONG), int32_t value, int32_t low,
                     int32_t high, const wchar_t* failure) {
    // Out of range is refused, not clamped: a volume of 100 answers 0 and the buffer keeps its
    // level, as DirectSound goes from -10000 to 0.
    if (value < low || value > high) return 0;
    CLock lock(m_sound);
    if (!HasBuffer()) return 0;
    if (FAILED((m_sound->Buffer->*set)(value))) {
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

// May run twice, first in the thread and then in Release, so each member is reset once it is let
// go. StreamBody calls it with the lock already held, which a critical section allows its own
// thread. The events stay, as Stop may still set them.
void CWave2::SSound::ReleaseSound() {
    CLock lock(this);
    if (Notify) Notify->Release();
    Notify = nullptr;
    if (Buffer) Buffer->Release();
    Buffer = nullptr;
    if (File != INVALID_HANDLE_VALUE) CloseHandle(File);
    File = INVALID_HANDLE_VALUE;
}

void CWave2::Release() {
    // The thread first: it may be reading the file that ReleaseSound closes. If it was stuck,
    // m_sound is null afterwards and the thread frees the sound.
    EndThread();
    if (m_sound) {
        m_sound->ReleaseSound();
        m_sound->Leave();  // with the last user go the events and the lock
        m_sound = nullptr;
    }
    m_lpfnStart = nullptr;
}

HRESULT CWave2::DuplicateFrom(CWave2& source) {
    // The object itself is refused, because BeginSound would release the source.
    if (&source == this || !source.HasBuffer() || source.IsStream()) FAIL_RETURN(E_INVALIDARG);
    IDirectSound* device = GetDsDevice();
    if (!device) FAIL_RETURN(E_PENDING);
    HRESULT hr = BeginSound();
    if (FAILED(hr)) return hr;
    SSound& s = *m_sound;
    {
        CDsDeviceLock deviceLock;
        CLock sourceLock(source.m_sound);
        CLock lock(&s);
        // Asked for again under the lock, since the source's thread may have released the buffer
        // after the first test.
        IDirectSoundBuffer* original = source.GetDsBuffer();
        hr = original ? device->DuplicateSoundBuffer(original, &s.Buffer) : E_PENDING;
        if (FAILED(hr)) {
            s.Buffer = nullptr;
            return REPORT_HR(hr);
        }
        hr = s.Buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&s.Notify));
        if (FAILED(hr)) {
            s.Notify = nullptr;
            s.Buffer->Release();
            s.Buffer = nullptr;
            return REPORT_HR(hr);
        }
        s.Silence = source.m_sound->Silence;
        // A duplicate shares the original's sample memory, so nothing is read or written here and
        // the sizes are simply taken over.
        s.BufferBytes = s.ChunkBytes = s.DataBytes = source.m_sound->BufferBytes;
    }
    m_format = source.m_format;
    s.DataChunks = 1;
    s.Update = &SSound::WholeBody;
    // From here Start treats the duplicate like a loaded whole sound, with a thread of its own.
    m_lpfnStart = &CWave2::StartWhole;
    return S_OK;
}
