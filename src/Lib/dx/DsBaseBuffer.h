// One sound's DirectSound buffer: either static (the whole sound, optionally with duplicates
// played in turn so that an effect can overlap itself) or streaming (a 2-second ring of four
// quarters that the buffer's own thread refills each time a quarter has been played).
// What goes into the buffer comes from its source (CDsSource).
#pragma once
#include <cstdint>
#include <memory>

#include "Lib/dx/DS2.h"

class CDsBaseBufferList;

// Results of the buffer operations beyond the common ones.
constexpr HRESULT E_DS_HAS_DUPLICATES = static_cast<HRESULT>(0x80070307);

// Limit of the waits on DirectSound to stop a buffer; a wait that runs out is logged. The wait
// for the buffer's thread is GetSoundThreadWaitLimit: a thread that does not end in it is left
// everything it can touch (the DirectSound buffers, the events, the lock, the source and the
// ring's state), and the buffer goes on without them.
constexpr DWORD kDsStopWaitMs = 2000;

// Test seam: the steps of a static buffer's Play and of its thread's stop handling whose order
// matters, each with the buffer's main DirectSound buffer to tell the buffers apart.
enum class EDsStaticStep {
    PlayStarting,        // Play has chosen the buffer to start and is about to start it
    StopHandlingBegins,  // the thread has heard that one of the buffers stopped
    StopHandlingWaits,   // it finds the buffer's lock held and waits for it
    StopHandlingDone,    // it has cleared the playing flags of the buffers that stopped
};
using DsStaticStepHook = void (*)(EDsStaticStep step, IDirectSoundBuffer* main);
// Null installs none; answers the previous hook.
DsStaticStepHook SetDsStaticStepHook(DsStaticStepHook hook);

// Writes bytes of silence in samples of bitsPerSample bits.
void FillDsSilence(void* destination, uint32_t bytes, uint32_t bitsPerSample);

// What a buffer plays. The buffer and its thread own it jointly: a thread that Release gave up
// on may come back into it after the buffer (and whoever made it) is gone, so a source keeps
// all the state its fill touches. This one plays silence.
class CDsSource {
public:
    virtual ~CDsSource() = default;
    // Called once the DirectSound buffer exists, before anything is written: the format, and
    // the buffer's bytes for a static buffer or 0 for a stream.
    virtual HRESULT Prepare(const WAVEFORMATEX* format, uint32_t bufferBytes);
    // Writes bytes of the sound at ringOffset of the buffer (silence after its end), looping
    // when asked.
    virtual HRESULT Fill(void* destination, uint32_t ringOffset, uint32_t bytes, bool loop);
    virtual HRESULT Seek(uint32_t frame);
    virtual HRESULT GetPosition(uint32_t* frame);

protected:
    uint32_t m_bitsPerSample = 16;
};

class CDsBaseBuffer : public CDS2 {
public:
    CDsBaseBuffer();
    virtual ~CDsBaseBuffer();
    CDsBaseBuffer(const CDsBaseBuffer&) = delete;
    CDsBaseBuffer& operator=(const CDsBaseBuffer&) = delete;

    // copies 0: streaming; 1: one static buffer; n > 1: static with n duplicates. Without a
    // source the buffer plays silence.
    HRESULT Create(const WAVEFORMATEX* format, uint32_t copies, uint32_t lengthFrames,
                   std::shared_ptr<CDsSource> source = nullptr);
    void Release();
    // A static sound starts from its beginning (a duplicate that still plays restarts, a stopped
    // one does not resume), unless SetPosition placed it since its last Play or Stop.
    HRESULT Play(bool loop);
    void Stop(bool wait);
    bool IsPlaying() const;
    // A buffer has no pause (Stop ends its sound): always false.
    bool IsPaused() const { return false; }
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

    bool HasBuffer() const { return GetDsBuffer() != nullptr; }
    bool IsStreaming() const;
    bool HasEnded() const;
    uint32_t GetDuplicateCount() const;
    // Index of the duplicate the next Play starts.
    uint32_t GetNextDuplicate() const;
    uint32_t GetBufferBytes() const { return m_bufferBytes; }
    // The buffer's DirectSound buffer: duplicate n, or the main buffer for n = -1.
    IDirectSoundBuffer* GetDsBuffer(int32_t n = -1) const;

    // Whether the thread that the last Release gave up waiting for still runs.
    bool IsThreadLeft();

protected:
    // The refill of one quarter of a stream's ring as its thread makes it: under the buffer's
    // lock, the source's next bytes written into the DirectSound buffer (for measurements).
    HRESULT RefillQuarter(uint32_t q);
    // The source given to Create, until Release.
    CDsSource* GetSource() const;

private:
    friend class CDsBaseBufferList;
    // Everything the buffer's thread touches: the lock, the events, the DirectSound buffers,
    // the source and the ring's state. The buffer and its thread hold it jointly; whichever
    // lets go last frees it.
    struct SShared;

    HRESULT CreateBuffer();
    HRESULT CreateDuplicates(uint32_t n);
    HRESULT CreateEvents();
    HRESULT StartThread(unsigned(__stdcall* proc)(void*));
    HRESULT SetStaticNotifications();
    HRESULT SetStreamNotifications();
    HRESULT PlayStatic(bool loop);
    // Starts duplicate n (the main buffer for n = -1) with the stored volume and pan, or keeps
    // it stopped while the registry's play switch is off; its flags say it plays either way,
    // unless the start fails.
    HRESULT StartBuffer(int32_t n, bool loop);
    // Sets a value on the main buffer, or on every duplicate; S_FALSE without a buffer.
    HRESULT ApplyToBuffers(HRESULT (STDMETHODCALLTYPE IDirectSoundBuffer::*set)(LONG), int32_t value);
    void WaitStopped(IDirectSoundBuffer* buffer);
    static unsigned __stdcall StreamThreadProc(void* shared);
    static unsigned __stdcall StaticThreadProc(void* shared);

    CDsBaseBufferList* m_ownerList = nullptr;
    bool m_listSwitchExempt = false;
    SShared* m_shared = nullptr;  // from Create to Release
    HANDLE m_thread = nullptr;
    HANDLE m_leftThread = nullptr;  // a thread Release gave up on, until it has ended
    uint32_t m_threadId = 0;
    // SetPosition placed the static sound since its last Play or Stop: Play starts it there.
    bool m_positioned = false;
    uint32_t m_length = 0;
    WAVEFORMATEX m_format = {};
    uint32_t m_sampleRate = 0, m_bitsPerSample = 0, m_frameBytes = 0, m_bufferBytes = 0;
    int32_t m_volume = 0, m_pan = 0;
};
