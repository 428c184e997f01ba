// The older sound class: one DirectSound buffer played whole or streamed from a RIFF WAVE file
// (or from raw samples inside a short index file) by a thread of its own. COV and COVStatic
// build on it; COVlist and CWavelist keep arrays whose buffers are duplicates of the first.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "Lib/dx/DS2.h"
#include "Lib/dx/OvSource.h"

// RIFF WAVE: "RIFF", size, "WAVE", "fmt ", format size, the format (at least 18 bytes are kept:
// a shorter one is zero-extended), then "data" and its size, or "fact", its size and that many
// bytes, then "data" and its size; the samples follow. Any other tag refuses the file.
constexpr uint32_t kWaveFormatKeptBytes = 18;
constexpr uint32_t kWaveMaxFormatBytes = 1024;
// The header the conversion writes: RIFF head, an 18-byte format and the data head.
constexpr uint32_t kWaveWrittenHeaderBytes = 46;

struct SRiffWave {
    std::vector<uint8_t> Format;  // at least 18 bytes; a WAVEFORMATEX and its extra bytes
    uint32_t DataOffset = 0;
    uint32_t DataBytes = 0;
    const WAVEFORMATEX* GetFormat() const { return reinterpret_cast<const WAVEFORMATEX*>(Format.data()); }
};

// Reads the RIFF WAVE head of a file of fileSize bytes. E_DATA_DAMAGED for a head that does not
// follow the layout above, a chunk that runs past the end of the file, or a format that cannot
// be played (no channels, no block size or rate, extra bytes beyond the stored format).
HRESULT ParseRiffWave(uint64_t fileSize, OvReadAtFn read, void* context, SRiffWave* wave);
HRESULT ParseRiffWave(HANDLE file, SRiffWave* wave);
// The 46-byte head written before dataBytes of samples in the format (extra bytes not written).
void BuildWaveHeader(const WAVEFORMATEX& format, uint32_t dataBytes, uint8_t header[kWaveWrittenHeaderBytes]);

class CWave2 : public CDS2 {
public:
    // How a load fills the buffer: the whole sound at once, or (for data longer than
    // 2 seconds; shorter data is loaded whole) a 10-chunk ring refilled by the thread.
    enum ELoad { LOAD_WHOLE, LOAD_STREAM };
    // A stream's ring holds this many chunks; each played chunk is refilled by the thread.
    static constexpr uint32_t kRingChunks = 10;

    CWave2();
    virtual ~CWave2();
    CWave2(const CWave2&) = delete;
    CWave2& operator=(const CWave2&) = delete;

    // Loading answers S_FALSE at once while a file is open.
    HRESULT LoadWave(const wchar_t* path, ELoad load);
    // The load chosen by the format tag: 1 (PCM) or 2 (ADPCM); another tag refuses the file.
    HRESULT LoadWave(const wchar_t* path, ELoad pcmLoad, ELoad adpcmLoad);
    // Raw samples of entry n of a short index file, in the given format (PCM mono 22050 Hz
    // 16-bit when none is given).
    HRESULT LoadIndexed(const wchar_t* indexPath, uint32_t n, ELoad load, const WAVEFORMATEX* format = nullptr);
    // Starts what was loaded: notifications, the thread, then Play (a stream always loops
    // its ring; a whole sound loops when the loop request is set).
    HRESULT Start();

    HRESULT PlayOnce();
    HRESULT PlayLooping();
    // Stop ends a playing sound: its thread releases it. Pause keeps it for a later Play.
    HRESULT Stop();
    HRESULT Pause();
    // Stops the buffer and moves it to its start; the sound stays ready to play again.
    HRESULT Rewind();
    // S_FALSE without a buffer.
    HRESULT GetVolume(int32_t* hundredthsDb);
    HRESULT GetPan(int32_t* pan);
    // 1 when set; 0 for a value out of range (-10000..0, -10000..10000), without a buffer, or
    // when DirectSound refuses it.
    int SetVolume(int32_t hundredthsDb);
    int SetPan(int32_t pan);
    // Ends the thread and releases the buffer, the notify interface and the file. A thread that
    // does not end in its time (GetSoundThreadWaitLimit) is never killed: the sound (buffer,
    // notify interface, events, file, decoder and lock) is left to it and freed when it ends,
    // and the object, empty, can load again at once.
    virtual void Release();
    // Stop, then waits (bounded) until the thread has released the sound and ended.
    void StopAndWait();

    void SetLoopRequest(bool loop);
    bool HasBuffer() const { return GetDsBuffer() != nullptr; }
    bool IsPlaying();
    bool IsThreadRunning() const;
    // Whether the thread that a Release gave up waiting for still runs.
    bool IsThreadLeft();
    bool IsStream() const { return m_sound && m_sound->NotifyCount != 0; }
    uint32_t GetInstance() const { return m_instance; }
    uint32_t GetBufferBytes() const { return m_sound ? m_sound->BufferBytes : 0; }
    uint32_t GetChunkBytes() const { return m_sound ? m_sound->ChunkBytes : 0; }
    uint32_t GetDataBytes() const { return m_sound ? m_sound->DataBytes : 0; }
    const WAVEFORMATEX* GetFormat() const { return m_format.empty() ? nullptr : reinterpret_cast<const WAVEFORMATEX*>(m_format.data()); }
    IDirectSoundBuffer* GetDsBuffer() const { return m_sound ? m_sound->Buffer : nullptr; }

    // Makes this object's buffer a duplicate of the source's whole sound (under the device lock
    // and both objects' locks).
    HRESULT DuplicateFrom(CWave2& source);

protected:
    // The sound: everything the object's thread touches (the lock, the events, the buffer and
    // its notify interface, the file, the ring's state and, in a derived sound, its decoder).
    // The object and its thread hold it jointly; the thread runs on it, never on the object.
    struct SSound : CSoundThreadShare {
        using Body = void (SSound::*)();

        SSound();
        ~SSound() override;

        // Writes bytes at the write position of the ring (which then moves on).
        HRESULT WriteToBuffer(const uint8_t* data, uint32_t bytes);
        // Reads n bytes of data from the read position (silence after the end) into the ring.
        HRESULT Read(uint32_t n);
        // One chunk of a stream has been played (on the thread): refills it. False when the
        // sound has ended or cannot be refilled.
        virtual bool ChunkPlayed();
        // What the thread releases at the sound's end: under the lock, notify, buffer and file.
        virtual void ReleaseSound();
        // The thread bodies: a whole sound's and a stream's.
        void WholeBody();
        void StreamBody();
        // Waits for either event; 0 or 1, 2 for a failed wait, or -1 when the thread is to end.
        int WaitEvent();
        // Tells the thread to end (WaitEvent answers -1 from then on).
        void AskToQuit();

        CRITICAL_SECTION Lock;
        // [0] chunk played (a whole sound: the buffer stopped), [1] the buffer stopped (stream).
        HANDLE Events[2] = {};
        std::atomic<bool> Quit{false};
        IDirectSoundBuffer* Buffer = nullptr;
        IDirectSoundNotify* Notify = nullptr;
        HANDLE File = INVALID_HANDLE_VALUE;
        uint32_t NotifyCount = 0;
        std::atomic<int32_t> LoopRequested{0};
        std::atomic<int32_t> Looping{0};
        uint32_t BufferBytes = 0, ChunkBytes = 0, DataChunks = 0, DataBytes = 0;
        uint32_t ReadPos = 0, WritePos = 0, DataOffset = 0;
        std::atomic<int32_t> StoppedByRequest{0};
        uint8_t Silence = 0;
        uint32_t ChunkCounter = 0;
        Body Update = nullptr;  // the thread body, chosen at load time
    };
    using StartOperation = HRESULT (CWave2::*)();

    // A new, empty sound of this object's kind (called when loading, on the caller's thread).
    virtual SSound* NewSound();
    // Releases the sound and makes a new one for a load; E_OUTOFMEMORY without it.
    HRESULT BeginSound();
    // The buffer (0x101E0 and the device's defaults) and its notify interface.
    HRESULT CreateDsBuffer(uint32_t bytes);
    // Notifications at every chunk (stream) or at the stop only (whole sound), then the thread.
    HRESULT InitNotify1();
    HRESULT InitNotify2();
    HRESULT InitNotify(bool stream);
    HRESULT WriteToBuffer(const uint8_t* data, uint32_t bytes);
    HRESULT Read(uint32_t n);
    HRESULT StartWhole();
    HRESULT StartStream();
    HRESULT PlayBuffer(DWORD flags);
    HRESULT GetValue(HRESULT (STDMETHODCALLTYPE IDirectSoundBuffer::*get)(LPLONG), int32_t* value);
    int SetValue(HRESULT (STDMETHODCALLTYPE IDirectSoundBuffer::*set)(LONG), int32_t value, int32_t low, int32_t high,
                 const wchar_t* failure);

    // Holds a sound's lock (nothing without a sound).
    class CLock {
    public:
        explicit CLock(SSound* sound);
        ~CLock();
        CLock(const CLock&) = delete;
        CLock& operator=(const CLock&) = delete;

    private:
        SSound* m_sound;
    };

    uint32_t m_instance;
    SSound* m_sound = nullptr;  // from a load to Release
    HANDLE m_thread = nullptr;
    HANDLE m_leftThread = nullptr;  // a thread Release gave up on, until it has ended
    int32_t m_loopRequested = 0;
    StartOperation m_lpfnStart = nullptr;
    std::vector<uint8_t> m_format;

private:
    HRESULT LoadParsed(HANDLE file, const SRiffWave& wave, ELoad load);
    HRESULT StartThread();
    // Asks the thread to end, then AwaitThread.
    void EndThread();
    // Waits (bounded) for the thread to end; a thread still running then is left the sound.
    void AwaitThread();
    static unsigned __stdcall ThreadProc(void* sound);
};
