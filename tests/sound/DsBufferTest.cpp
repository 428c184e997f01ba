// Sound buffers: static buffers with duplicates played in turn, streaming rings that end by
// themselves, positions, and the registry.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>

#include "Lib/dx/DsBaseBuffer.h"
#include "Lib/dx/DsBaseBufferList.h"
#include "common/ToneAnalysis.h"
#include "sound/SoundFixture.h"

namespace {
WAVEFORMATEX StereoFormat() { return MakePcmFormat(2, 44100, 16); }

bool IsDsPlaying(IDirectSoundBuffer* buffer) {
    DWORD status = 0;
    return buffer && SUCCEEDED(buffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
}

constexpr DWORD kHalfSecondBytes = 176400 / 2;

DWORD PlayCursor(IDirectSoundBuffer* buffer) {
    DWORD play = 0, write = 0;
    if (!buffer || FAILED(buffer->GetCurrentPosition(&play, &write))) return 0xFFFFFFFFu;
    return play;
}

// A 5-second static effect whose first 30 ms are a loud 1 kHz burst and the rest silence, so
// that every start of it shows in the captured output as one onset.
class CBurstSource : public CDsSource {
public:
    HRESULT Fill(void* destination, uint32_t, uint32_t bytes, bool) override {
        int16_t* samples = static_cast<int16_t*>(destination);
        const uint32_t frames = bytes / 4;
        for (uint32_t f = 0; f < frames; ++f) {
            const double value = f < kBurstFrames ? 12000 * std::sin(2 * 3.14159265358979 * 1000 * f / 44100) : 0;
            samples[2 * f] = samples[2 * f + 1] = static_cast<int16_t>(value);
        }
        return S_OK;
    }

    static constexpr uint32_t kBurstFrames = 44100 * 30 / 1000;
};

// Starts of sound in the left channel: a loud sample after at least 40 ms of quiet.
std::vector<size_t> Onsets(const SRawCapture& played) {
    std::vector<size_t> onsets;
    const std::vector<double> left = played.Channel(0, 0, played.Frames());
    size_t lastLoud = 0;
    bool any = false;
    for (size_t f = 0; f < left.size(); ++f) {
        if (std::fabs(left[f]) < 0.1) continue;
        if (!any || f - lastLoud > 44100 * 40 / 1000) onsets.push_back(f);
        lastLoud = f;
        any = true;
    }
    return onsets;
}

// What the device plays from now on, until it holds the given milliseconds more.
class CCaptureWindow {
public:
    CCaptureWindow() : m_path(CapturePath()), m_mark(CaptureSize(m_path)) {}
    bool Ready() const { return !m_path.empty(); }
    std::vector<size_t> OnsetsAfter(uint32_t ms) const {
        const uint64_t until = m_mark + static_cast<uint64_t>(ms) * 1764 / 10;
        if (!WaitUntil([&] { return CaptureSize(m_path) >= until; })) return {};
        SRawCapture played;
        if (!ReadRawCapture(m_path, 2, 44100, &played, m_mark)) return {};
        return Onsets(played);
    }

private:
    std::wstring m_path;
    uint64_t m_mark;
};
}  // namespace

using DsBufferTest = SoundDeviceTest;

TEST_F(DsBufferTest, StaticDuplicatesPlayInTurnAndStopResetsTheTurn) {
    const WAVEFORMATEX format = StereoFormat();
    CDsBaseBuffer buffer;
    ASSERT_EQ(buffer.Create(&format, 3, 44100 * 5), S_OK);
    ASSERT_EQ(buffer.GetDuplicateCount(), 3u);
    EXPECT_TRUE(g_DsBaseBufferList.Contains(&buffer));
    const int expected[] = {0, 1, 2, 0};
    ULONGLONG restart = 0;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(buffer.GetNextDuplicate(), static_cast<uint32_t>(expected[k])) << k;
        if (k == 3) {
            // Duplicate 0 is half a second into its sound: the fourth Play restarts it.
            ASSERT_TRUE(WaitUntil([&] { return PlayCursor(buffer.GetDsBuffer(0)) >= kHalfSecondBytes; }));
            restart = GetTickCount64();
        }
        ASSERT_EQ(buffer.Play(false), S_OK);
        EXPECT_TRUE(IsDsPlaying(buffer.GetDsBuffer(expected[k]))) << k;
    }
    // Restarted, it has played no more than the time since the restart (and a quarter of a
    // second of the device's own lead); not restarted, it would be half a second further on.
    // However long the test was held back in between, only a restart passes.
    const DWORD cursor = PlayCursor(buffer.GetDsBuffer(0));
    EXPECT_LT(cursor, (GetTickCount64() - restart) * 176400 / 1000 + kHalfSecondBytes / 2);
    EXPECT_TRUE(buffer.IsPlaying());
    uint32_t position = 0;
    EXPECT_EQ(buffer.GetPosition(&position), E_DS_HAS_DUPLICATES);
    EXPECT_EQ(buffer.SetPosition(0), E_DS_HAS_DUPLICATES);
    buffer.Stop(true);
    EXPECT_FALSE(buffer.IsPlaying());
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(IsDsPlaying(buffer.GetDsBuffer(k))) << k;
    EXPECT_EQ(buffer.GetNextDuplicate(), 0u);
    buffer.Release();
    EXPECT_FALSE(g_DsBaseBufferList.Contains(&buffer));
}

TEST_F(DsBufferTest, AStaticSoundEndsByItselfAndItsThreadClearsTheFlag) {
    const WAVEFORMATEX format = StereoFormat();
    CDsBaseBuffer buffer;
    // 1.5 s, played from 0.5 s: a second left, so that the sound is still playing when the test
    // looks right after starting it, even on a busy machine.
    ASSERT_EQ(buffer.Create(&format, 1, 44100 * 3 / 2), S_OK);
    EXPECT_EQ(buffer.GetDuplicateCount(), 0u);
    EXPECT_EQ(buffer.SetPosition(44100 / 2), S_OK);
    uint32_t position = 0;
    EXPECT_EQ(buffer.GetPosition(&position), S_OK);
    EXPECT_EQ(position, 44100u / 2);
    ASSERT_EQ(buffer.Play(false), S_OK);
    EXPECT_TRUE(buffer.IsPlaying());
    EXPECT_TRUE(WaitUntil([&] { return !buffer.IsPlaying(); }));
}

TEST_F(DsBufferTest, ANonLoopingStreamStopsByItselfOnceAfterItsLength) {
    const WAVEFORMATEX format = StereoFormat();
    CDsBaseBuffer stream;
    ASSERT_EQ(stream.Create(&format, 0, 44100 * 5), S_OK);  // 5 s: the stop mark wraps twice
    EXPECT_TRUE(stream.IsStreaming());
    EXPECT_EQ(stream.GetBufferBytes(), 176400u * 2);
    const DWORD start = GetTickCount();
    ASSERT_EQ(stream.Play(false), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return stream.HasEnded(); }));
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 4800u);
    EXPECT_LE(elapsed, 7000u);
    EXPECT_FALSE(stream.IsPlaying());
    EXPECT_FALSE(IsDsPlaying(stream.GetDsBuffer()));
    // Played again, an ended stream starts from the beginning.
    uint32_t position = 1;
    ASSERT_EQ(stream.Play(true), S_OK);
    EXPECT_EQ(stream.GetPosition(&position), S_OK);
    EXPECT_EQ(position, 0u);
    EXPECT_TRUE(stream.IsPlaying());
    stream.Release();
    EXPECT_FALSE(stream.HasBuffer());
}

TEST_F(DsBufferTest, EmptyBuffersAndArgumentChecks) {
    CDsBaseBuffer buffer;
    uint32_t position = 7;
    EXPECT_EQ(buffer.GetPosition(&position), S_OK);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(buffer.GetPosition(nullptr), E_INVALIDARG);
    EXPECT_EQ(buffer.Play(false), E_PENDING);
    EXPECT_EQ(buffer.SetVolume(-500), S_FALSE);
    EXPECT_EQ(buffer.GetVolume(), -500);
    buffer.Release();
    buffer.Stop(true);
    const WAVEFORMATEX format = StereoFormat();
    EXPECT_EQ(buffer.Create(nullptr, 1, 100), E_INVALIDARG);
    EXPECT_EQ(buffer.Create(&format, 1, 0), E_INVALIDARG);
    ASSERT_EQ(buffer.Create(&format, 1, 100), S_OK);
    EXPECT_EQ(buffer.GetVolume(), 0);  // Create starts from full volume again

    CDsBaseBufferList other;
    EXPECT_EQ(other.Register(nullptr), E_INVALIDARG);
    EXPECT_EQ(other.Register(&buffer), E_INVALIDARG);  // owned by the global registry
    EXPECT_EQ(g_DsBaseBufferList.Register(&buffer), S_OK);
    EXPECT_EQ(other.Unregister(&buffer), 1);
    EXPECT_EQ(g_DsBaseBufferList.Unregister(&buffer), 0);
    EXPECT_EQ(other.Register(&buffer), S_OK);
    EXPECT_EQ(other.GetCount(), 1u);
    buffer.Release();
    EXPECT_EQ(other.GetCount(), 0u);
}

TEST_F(DsBufferTest, EveryPlayOfAStaticEffectStartsItFromItsBeginning) {
    const WAVEFORMATEX format = StereoFormat();
    {
        // Four requests of an effect with three duplicates: four onsets, the last one the oldest
        // duplicate restarting. Each request waits until the device has played 100 ms of the
        // one before (its burst and a quiet after it), so that every start is an onset of its
        // own however late the device's thread runs.
        CDsBaseBuffer effect;
        ASSERT_EQ(effect.Create(&format, 3, 44100 * 5, std::make_shared<CBurstSource>()), S_OK);
        CCaptureWindow window;
        ASSERT_TRUE(window.Ready()) << "VELMORA_SOUND_CAPTURE is set by scripts/wine-test.sh";
        constexpr DWORD kTenthSecondBytes = 176400 / 10;
        for (int k = 0; k < 4; ++k) {
            if (k) {
                ASSERT_TRUE(WaitUntil([&] { return PlayCursor(effect.GetDsBuffer(k - 1)) >= kTenthSecondBytes; }));
            }
            ASSERT_EQ(effect.Play(false), S_OK);
        }
        EXPECT_EQ(window.OnsetsAfter(3000).size(), 4u);
        effect.Stop(true);
    }
    for (uint32_t copies : {1u, 3u}) {
        // Stopped in the middle and played again, the effect starts over.
        CDsBaseBuffer effect;
        ASSERT_EQ(effect.Create(&format, copies, 44100 * 5, std::make_shared<CBurstSource>()), S_OK);
        CCaptureWindow window;
        ASSERT_EQ(effect.Play(false), S_OK);
        IDirectSoundBuffer* first = effect.GetDsBuffer(copies > 1 ? 0 : -1);
        ASSERT_TRUE(WaitUntil([&] { return PlayCursor(first) >= kHalfSecondBytes / 2; }));
        effect.Stop(true);
        ASSERT_EQ(effect.Play(false), S_OK);
        EXPECT_EQ(window.OnsetsAfter(1500).size(), 2u) << copies << " copies";
        effect.Stop(true);
    }
}

TEST_F(DsBufferTest, PositionsInMillisecondsAndSecondsAndTheStatusQueries) {
    const WAVEFORMATEX format = MakePcmFormat(1, 11025, 16);
    CDsBaseBuffer effect;
    ASSERT_EQ(effect.Create(&format, 1, 11025 * 4), S_OK);
    uint32_t ms = 0;
    double seconds = 0;
    ASSERT_EQ(effect.GetLengthMs(&ms), S_OK);
    EXPECT_EQ(ms, 4000u);
    ASSERT_EQ(effect.GetLengthSeconds(&seconds), S_OK);
    EXPECT_EQ(seconds, 4.0);
    ASSERT_EQ(effect.SetPositionMs(200), S_OK);
    uint32_t frame = 0;
    ASSERT_EQ(effect.GetPosition(&frame), S_OK);
    EXPECT_EQ(frame, 2205u);
    ASSERT_EQ(effect.GetPositionMs(&ms), S_OK);
    EXPECT_EQ(ms, 200u);
    ASSERT_EQ(effect.SetPositionSeconds(2.5), S_OK);
    ASSERT_EQ(effect.GetPosition(&frame), S_OK);
    EXPECT_EQ(frame, 27562u);  // truncated toward zero
    ASSERT_EQ(effect.SetPositionSeconds(-1), S_OK);
    ASSERT_EQ(effect.GetPositionSeconds(&seconds), S_OK);
    EXPECT_EQ(seconds, 0.0);
    EXPECT_EQ(effect.SetPan(-2000), S_OK);
    EXPECT_EQ(effect.GetPan(), -2000);

    EXPECT_FALSE(effect.IsPlayingNow());
    ASSERT_EQ(effect.Play(true), S_OK);
    EXPECT_TRUE(effect.IsPlayingNow());
    EXPECT_FALSE(effect.IsPaused());
    effect.Stop(true);
    EXPECT_FALSE(effect.IsPlayingNow());
    EXPECT_FALSE(effect.IsPaused()) << "Stop ends a sound, it does not pause it";
}

TEST_F(DsBufferTest, APositionSetBeforePlayIsWhereAOneCopyEffectStarts) {
    const WAVEFORMATEX format = MakePcmFormat(1, 11025, 16);
    constexpr uint32_t kMiddle = 11025 * 30;
    CDsBaseBuffer effect;
    ASSERT_EQ(effect.Create(&format, 1, 11025 * 60), S_OK);
    ASSERT_EQ(effect.SetPosition(kMiddle), S_OK);
    ASSERT_EQ(effect.Play(false), S_OK);
    uint32_t position = 0;
    ASSERT_EQ(effect.GetPosition(&position), S_OK);
    EXPECT_GE(position, kMiddle) << "Play kept the position set before it";
    // Stopped and played again, the effect starts over.
    effect.Stop(true);
    ASSERT_EQ(effect.Play(false), S_OK);
    ASSERT_EQ(effect.GetPosition(&position), S_OK);
    EXPECT_LT(position, kMiddle);
}

namespace {
// Orders a static buffer's Play and its thread's stop handling through the step seam.
struct SStepDriver {
    IDirectSoundBuffer* Main = nullptr;  // the buffer whose steps are driven
    // The next stop handling waits for Go before it takes the lock.
    std::atomic<bool> HoldStopHandling{false};
    // Play stops this buffer before it starts its own, then waits until the thread handling
    // that stop waits for the lock or is done.
    std::atomic<IDirectSoundBuffer*> StopWhenStarting{nullptr};
    std::atomic<bool> SawThreadInTime{false};
    HANDLE Held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE Go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE WaitsOrDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE Done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~SStepDriver() {
        for (HANDLE event : {Held, Go, WaitsOrDone, Done}) CloseHandle(event);
    }
    void Reset() {
        for (HANDLE event : {Held, Go, WaitsOrDone, Done}) ResetEvent(event);
    }
};
SStepDriver* g_stepDriver = nullptr;

void DriveStaticStep(EDsStaticStep step, IDirectSoundBuffer* main) {
    SStepDriver* const d = g_stepDriver;
    if (!d || main != d->Main) return;
    switch (step) {
    case EDsStaticStep::PlayStarting:
        if (IDirectSoundBuffer* other = d->StopWhenStarting.exchange(nullptr)) {
            other->Stop();  // as if it ended: its stop notification wakes the thread
            d->SawThreadInTime = WaitForSingleObject(d->WaitsOrDone, kWaitMs) == WAIT_OBJECT_0;
        }
        break;
    case EDsStaticStep::StopHandlingBegins:
        if (d->HoldStopHandling.exchange(false)) {
            SetEvent(d->Held);
            WaitForSingleObject(d->Go, INFINITE);
        }
        break;
    case EDsStaticStep::StopHandlingWaits: SetEvent(d->WaitsOrDone); break;
    case EDsStaticStep::StopHandlingDone:
        SetEvent(d->WaitsOrDone);
        SetEvent(d->Done);
        break;
    }
}

struct SStepHook {
    explicit SStepHook(SStepDriver* driver) {
        g_stepDriver = driver;
        SetDsStaticStepHook(DriveStaticStep);
    }
    ~SStepHook() {
        SetDsStaticStepHook(nullptr);
        g_stepDriver = nullptr;
    }
};

bool Signalled(HANDLE event) { return WaitForSingleObject(event, kWaitMs) == WAIT_OBJECT_0; }
}  // namespace

TEST_F(DsBufferTest, AStaticPlayAndItsThreadsStopHandlingNeverInterleave) {
    const WAVEFORMATEX format = StereoFormat();
    SStepDriver driver;
    SStepHook hook(&driver);
    CDsBaseBuffer effect;  // released before the hook goes
    ASSERT_EQ(effect.Create(&format, 3, 44100 * 5), S_OK);
    driver.Main = effect.GetDsBuffer();
    IDirectSoundBuffer* const copies[] = {effect.GetDsBuffer(0), effect.GetDsBuffer(1), effect.GetDsBuffer(2)};

    // Duplicate 0 has just ended, and the thread has not yet cleared its flag when the next
    // Play starts duplicate 1: duplicate 0 stays quiet.
    ASSERT_EQ(effect.Play(false), S_OK);
    driver.HoldStopHandling = true;
    copies[0]->Stop();
    ASSERT_TRUE(Signalled(driver.Held));
    ASSERT_EQ(effect.Play(false), S_OK);
    EXPECT_FALSE(IsDsPlaying(copies[0])) << "a duplicate that has just ended plays again";
    EXPECT_TRUE(IsDsPlaying(copies[1]));
    SetEvent(driver.Go);
    ASSERT_TRUE(Signalled(driver.Done));
    EXPECT_TRUE(effect.IsPlaying());

    // Duplicate 1 stops while Play is about to start duplicate 2: the thread's handling of that
    // stop waits for Play, so it never clears the flag of the duplicate just started.
    driver.Reset();
    driver.StopWhenStarting = copies[1];
    ASSERT_EQ(effect.Play(false), S_OK);
    EXPECT_TRUE(driver.SawThreadInTime);
    ASSERT_TRUE(Signalled(driver.Done));
    EXPECT_TRUE(IsDsPlaying(copies[2])) << "the effect never sounds";
    EXPECT_TRUE(effect.IsPlaying()) << "the flag of a playing duplicate was cleared";
    effect.Release();
}

namespace {
// A source whose fills block, once armed, until the test lets them go: a decoder stuck in its
// file. Its watch outlives it and tells whether it was destroyed while a fill was still in it
// (where a late return would touch freed memory).
struct SSourceWatch {
    HANDLE Entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE Go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> Armed{false};
    std::atomic<bool> Destroyed{false};
    std::atomic<bool> DestroyedInFill{false};
    std::atomic<bool> ReturnedIntoFreed{false};
    ~SSourceWatch() {
        SetEvent(Go);
        CloseHandle(Entered);
        CloseHandle(Go);
    }
};

class CBlockingSource : public CDsSource {
public:
    explicit CBlockingSource(SSourceWatch* watch) : m_watch(watch) {}
    ~CBlockingSource() override {
        m_watch->DestroyedInFill = m_filling.load();
        m_watch->Destroyed = true;
        m_alive = 0;
    }
    HRESULT Fill(void* destination, uint32_t ringOffset, uint32_t bytes, bool loop) override {
        m_filling = true;
        SSourceWatch* const watch = m_watch;  // outlives this source, so read after the wait
        if (watch->Armed) {
            SetEvent(watch->Entered);
            WaitForSingleObject(watch->Go, INFINITE);
            if (watch->Destroyed) {
                watch->ReturnedIntoFreed = true;
                return E_FAIL;
            }
        }
        const HRESULT hr = CDsSource::Fill(destination, ringOffset, bytes, loop);
        m_filling = (m_alive != kAlive);  // touches the source's own state after the wait
        return hr;
    }

private:
    static constexpr uint32_t kAlive = 0x5EED5EED;
    SSourceWatch* m_watch;
    std::atomic<bool> m_filling{false};
    uint32_t m_alive = kAlive;
};
}  // namespace

TEST_F(DsBufferTest, AStuckRefillDoesNotHoldTheGameAndItsThreadEndsWhenItComesBack) {
    const WAVEFORMATEX format = StereoFormat();
    SSourceWatch watch;
    CDsBaseBuffer stream;
    ASSERT_EQ(stream.Create(&format, 0, 44100 * 10, std::make_shared<CBlockingSource>(&watch)), S_OK);
    ASSERT_EQ(stream.Play(true), S_OK);
    watch.Armed = true;
    ASSERT_EQ(WaitForSingleObject(watch.Entered, kWaitMs), WAIT_OBJECT_0) << "the thread refills the played quarter";
    const DWORD limit = SetSoundThreadWaitLimit(200);
    const DWORD start = GetTickCount();
    stream.Release();
    SetSoundThreadWaitLimit(limit);
    EXPECT_LT(GetTickCount() - start, 5000u) << "Release waits a bounded time";
    EXPECT_FALSE(stream.HasBuffer());
    EXPECT_FALSE(g_DsBaseBufferList.Contains(&stream));
    EXPECT_TRUE(stream.IsThreadLeft());
    EXPECT_FALSE(watch.Destroyed) << "the stuck thread keeps its source";

    // The object works again at once, on a lock and buffers of its own: the stuck thread still
    // holds the old lock.
    ASSERT_EQ(stream.Create(&format, 0, 44100 * 10), S_OK);
    EXPECT_EQ(stream.SetPosition(44100), S_OK);
    ASSERT_EQ(stream.Play(true), S_OK);
    EXPECT_TRUE(IsDsPlaying(stream.GetDsBuffer()));

    // When the refill comes back, the old thread ends without touching the buffer again and
    // frees what was left to it.
    SetEvent(watch.Go);
    EXPECT_TRUE(WaitUntil([&] { return !stream.IsThreadLeft(); }));
    EXPECT_TRUE(watch.Destroyed);
    EXPECT_FALSE(watch.DestroyedInFill);
    EXPECT_TRUE(stream.IsPlaying());
    stream.Release();
}

TEST_F(DsBufferTest, AStuckRefillThatReturnsAfterItsBufferIsGoneFindsItsSourceAlive) {
    const WAVEFORMATEX format = StereoFormat();
    SSourceWatch watch;
    auto stream = std::make_unique<CDsBaseBuffer>();
    ASSERT_EQ(stream->Create(&format, 0, 44100 * 10, std::make_shared<CBlockingSource>(&watch)), S_OK);
    ASSERT_EQ(stream->Play(true), S_OK);
    watch.Armed = true;
    ASSERT_EQ(WaitForSingleObject(watch.Entered, kWaitMs), WAIT_OBJECT_0);
    const DWORD limit = SetSoundThreadWaitLimit(200);
    stream.reset();  // the player is destroyed while its thread is stuck in the decoder
    SetSoundThreadWaitLimit(limit);
    EXPECT_FALSE(watch.Destroyed);

    SetEvent(watch.Go);
    EXPECT_TRUE(WaitUntil([&] { return watch.Destroyed.load(); })) << "the thread frees the source when it ends";
    EXPECT_FALSE(watch.ReturnedIntoFreed);
    EXPECT_FALSE(watch.DestroyedInFill);
}
