// One sound's DirectSound buffer: either static (the whole sound, optionally with duplicates
// played in turn so that an effect can overlap itself) or streaming (a 2-second ring of four
// quarters that the buffer's own thread refills each time a quarter has been played).
// What goes into the buffer comes from Fill / SeekSource / GetSourcePosition.
#pragma once
#include <atomic>
#include <cstdint>

#include "Lib/dx/DS2.h"

class CDsBaseBufferList;

// Results of the buffer operations beyond the common ones.
constexpr HRESULT E_DS_HAS_DUPLICATES = static_cast<HRESULT>(0x80070307);

// Limit of the waits on DirectSound to stop a buffer; a wait that runs out is logged. The wait
// for the buffer's thread is GetSoundThreadWaitLimit: a thread that does not end in it is left
// its DirectSound buffers, events and lock, and the buffer goes on without them.
constexpr DWORD kDsStopWaitMs = 2000;

class CDsBaseBuffer : public CDS2 {
public:
    // Called once the DirectSound buffer exists, before anything is written: (format, buffer
    // bytes for a static buffer or 0 for a stream, context).
    using PrepareFn = HRESULT (*)(const WAVEFORMATEX* format, uint32_t bufferBytes, void* context);

    CDsBaseBuffer();
    virtual ~CDsBaseBuffer();
    CDsBaseBuffer(const CDsBaseBuffer&) = delete;
    CDsBaseBuffer& operator=(const CDsBaseBuffer&) = delete;

    // copies 0: streaming; 1: one static buffer; n > 1: static with n duplicates.
    HRESULT Create(const WAVEFORMATEX* format, uint32_t copies, uint32_t lengthFrames, PrepareFn prepare,
                   void* context);
    void Release();
    HRESULT Play(bool loop);
    void Stop(bool wait);
    bool IsPlaying() const;
    HRESULT SetVolume(int32_t hundredthsDb);
    HRESULT SetPan(int32_t pan);
    int32_t GetVolume() const { return m_volume; }
    int32_t GetPan() const { return m_pan; }
    HRESULT SetPosition(uint32_t frame);
    HRESULT GetPosition(uint32_t* frame);
    HRESULT GetLength(uint32_t* frames);
    HRESULT SetPositionMs(uint32_t ms);
    HRESULT SetPositionSeconds(double seconds);
    HRESULT GetPositionMs(uint32_t* ms);
    HRESULT GetLengthMs(uint32_t* ms);
    HRESULT GetPositionSeconds(double* seconds);
    HRESULT GetLengthSeconds(double* seconds);
    bool IsPlayingNow();
    void RefreshPlayingFlags();

    bool HasBuffer() const { return m_main != nullptr; }
    bool IsStreaming() const { return m_streaming; }
    bool HasEnded() const { return m_ended; }
    uint32_t GetDuplicateCount() const { return m_duplicateCount; }
    // Index of the duplicate the next Play starts.
    uint32_t GetNextDuplicate() const { return m_nextDuplicate; }
    uint32_t GetBufferBytes() const { return m_bufferBytes; }
    // The buffer's DirectSound buffer: duplicate n, or the main buffer for n = -1.
    IDirectSoundBuffer* GetDsBuffer(int32_t n = -1) const;

    // Whether the thread that the last Release gave up waiting for still runs (it may still be
    // inside Fill: a derived class keeps its source for it until it has ended).
    bool IsThreadLeft();

protected:
    // The refill of one quarter of a stream's ring as its thread makes it: under the buffer's
    // lock, the source's next bytes written into the DirectSound buffer (for measurements).
    HRESULT RefillQuarter(uint32_t q);
    virtual HRESULT Fill(void* destination, uint32_t ringOffset, uint32_t bytes, bool loop);
    virtual HRESULT SeekSource(uint32_t frame);
    virtual HRESULT GetSourcePosition(uint32_t* frame);

private:
    friend class CDsBaseBufferList;
    struct SFlags {
        std::atomic<bool> Playing{false};
        std::atomic<bool> Looping{false};
    };
    enum { kQuitEvent = 0, kQuarterEvent = 1, kStopEvent = 5, kEventCount = 6 };
    // What the buffer and its thread share: the lock and the events, and, once Release has
    // given up on the thread, the DirectSound buffers it may still touch. Whichever of the two
    // lets go last frees it.
    struct SShared;

    HRESULT CreateBuffer();
    HRESULT CreateDuplicates(uint32_t n);
    HRESULT CreateEvents();
    HRESULT StartThread(unsigned(__stdcall* proc)(void*));
    HRESULT SetStaticNotifications();
    HRESULT SetStreamNotifications();
    HRESULT FillQuarter(uint32_t q);
    HRESULT StartBuffers();
    // Sets a value on the main buffer, or on every duplicate; S_FALSE without a buffer.
    HRESULT ApplyToBuffers(HRESULT (STDMETHODCALLTYPE IDirectSoundBuffer::*set)(LONG), int32_t value);
    void StopBuffers();
    void WaitStopped(IDirectSoundBuffer* buffer);
    // Leaves the buffers to a thread that did not end and forgets them.
    void AbandonThread();
    static unsigned __stdcall StreamThreadProc(void* self);
    static unsigned __stdcall StaticThreadProc(void* self);

    CDsBaseBufferList* m_ownerList = nullptr;
    bool m_listSwitchExempt = false;
    SShared* m_shared = nullptr;  // from CreateEvents to Release
    HANDLE m_thread = nullptr;
    HANDLE m_leftThread = nullptr;  // a thread Release gave up on, until it has ended
    uint32_t m_threadId = 0;
    IDirectSoundBuffer* m_main = nullptr;
    IDirectSoundBuffer** m_duplicates = nullptr;
    uint32_t m_duplicateCount = 0;
    uint32_t m_nextDuplicate = 0;
    bool m_streaming = false;
    uint32_t m_length = 0;
    WAVEFORMATEX m_format = {};
    uint32_t m_sampleRate = 0, m_bitsPerSample = 0, m_frameBytes = 0, m_bufferBytes = 0;
    uint32_t m_quarterOffsets[4] = {}, m_quarterSizes[4] = {};
    uint32_t m_wrapsLeft = 0;
    std::atomic<bool> m_ended{false};
    bool m_loop = false;
    std::atomic<uint32_t> m_currentQuarter{0};
    uint32_t m_quarterSources[4] = {};
    SFlags m_mainFlags;
    SFlags* m_duplicateFlags = nullptr;
    int32_t m_volume = 0, m_pan = 0;
};
