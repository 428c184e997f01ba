// The older sound classes: wave files and Ogg Vorbis played whole or streamed by their own
// thread, the index files they read, the lists of duplicates and the utilities built on them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <new>

#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/dx/OV.h"
#include "Lib/dx/OVStatic.h"
#include "Lib/dx/SoundList.h"
#include "common/OvIndexWriter.h"
#include "sound/OlderSoundFixture.h"

using OvIndex::EKind;

namespace {
using OlderSoundTest = SoundDeviceTest;

// Exposes the ring reader of a wave stream.
class CWave2Probe : public CWave2 {
public:
    using CWave2::Read;
    // Offset in the wave's data of the next byte to read. Both accessors go through m_sound, so
    // they need a loaded sound.
    uint32_t ReadPosition() const { return m_sound->ReadPos; }
    uint32_t WritePosition() const { return m_sound->WritePos; }
};

// Copies a range of a DirectSound buffer. Just the first locked region is copied, so a range that
// wraps past the buffer's end comes back shorter than asked, and a failed Lock gives an empty
// vector. Compare the size before relying on the content.
std::vector<uint8_t> LockedBytes(IDirectSoundBuffer* buffer, uint32_t at, uint32_t bytes) {
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    std::vector<uint8_t> out;
    if (FAILED(buffer->Lock(at, bytes, &first, &firstBytes, &second, &secondBytes, 0))) return out;
    out.assign(static_cast<uint8_t*>(first), static_cast<uint8_t*>(first) + firstBytes);
    buffer->Unlock(first, firstBytes, second, secondBytes);
    return out;
}
}  // namespace

// The index stores no entry count: it follows from the first entry's offset, which is also the
// table's end. In the archive format that is 52, and (52 - 4) / 16 gives 3 entries. A wrong first
// offset therefore damages the count as well as entry 0.
TEST(OvIndexReader, EntriesOfEachFormatAndTheirBounds) {
    const std::vector<SOvIndexItem> items = {{std::vector<uint8_t>(100, 1), 5, 50},
                                             {std::vector<uint8_t>(60, 2), 7, 70},
                                             {std::vector<uint8_t>(30, 3), 9, 90}};
    for (EKind kind : {EKind::Short, EKind::Loop, EKind::Archive}) {
        const std::vector<uint8_t> index = BuildOvIndex(kind, items);
        const uint32_t table = OvIndex::GetLayout(kind).HeaderBytes + 3 * OvIndex::GetLayout(kind).EntryBytes();
        OvIndex::SEntry entry;
        SOvIndexInfo info;
        ASSERT_EQ(ReadIndexBytes(index, kind, 2, &entry, &info), S_OK);
        EXPECT_EQ(info.Count, 3u);
        EXPECT_EQ(entry.Length, 30u);
        // Entry 2 lies behind the 100 and 60 bytes of the entries before it.
        EXPECT_EQ(entry.Offset, table + 160);
        // The short format has no loop start, and just the archive format has a total length. A
        // field the format lacks must read as 0 and not keep a value from the previous round of
        // the loop.
        EXPECT_EQ(entry.LoopStart, kind == EKind::Short ? 0u : 9u);
        EXPECT_EQ(entry.TotalLength, kind == EKind::Archive ? 90u : 0u);
        // With three entries the valid numbers are 0 to 2, so 3 is the first one refused.
        EXPECT_EQ(ReadIndexBytes(index, kind, 3, &entry, &info), E_OV_NO_ENTRY);

        // Damaged tables: every number is checked against the file before it is used.
        const uint32_t e1 = OvIndex::GetLayout(kind).HeaderBytes + OvIndex::GetLayout(kind).EntryBytes();
        struct SCase {
            const char* What;
            uint32_t At, Value;
            size_t Size;  // 0: the whole file
            uint32_t N;
            HRESULT Expected;
        };
        // An entry starts with its length, followed by its offset 4 bytes later. So h and h + 4
        // address entry 0, and e1 and e1 + 4 address entry 1.
        const uint32_t h = OvIndex::GetLayout(kind).HeaderBytes;
        // The cases that patch h + 4 attack the derived count. An offset of h + 2 leaves no room
        // for one entry. The one for 100 entries puts the table's end at 1604 in an archive of 242
        // bytes, so entry 50 must fail as damage although it is below the claimed count. The
        // truncated file stops in the middle of entry 0's offset, which is a read past the end and
        // not damage.
        const SCase cases[] = {
            {"entry past the end", e1, 1000, 0, 1, E_DATA_DAMAGED},
            {"offset past the end", e1 + 4, 0xFFFFFFF0u, 0, 1, E_DATA_DAMAGED},
            {"offset inside the table", e1 + 4, h + 4, 0, 1, E_DATA_DAMAGED},
            {"empty entry", e1, 0, 0, 1, E_DATA_DAMAGED},
            {"first offset inside entry 0", h + 4, h + 2, 0, 0, E_DATA_DAMAGED},
            {"first offset past the file", h + 4, 0x7FFFFFFF, 0, 0, E_DATA_DAMAGED},
            {"first offset gives 100 entries", h + 4, h + 100 * OvIndex::GetLayout(kind).EntryBytes(), 0, 50,
             E_DATA_DAMAGED},
            {"file ends in the table", 0, 0, h + 6, 0, E_FILE_END},
        };
        for (const SCase& c : cases) {
            std::vector<uint8_t> bytes = index;
            // A case either cuts the file or patches one number. At and Value are ignored when
            // Size is set.
            if (c.Size) bytes.resize(c.Size);
            else PutLe32At(bytes, c.At, c.Value);
            EXPECT_EQ(ReadIndexBytes(bytes, kind, c.N, &entry, &info), c.Expected) << c.What << " kind " << static_cast<int>(kind);
        }
    }
    std::vector<uint8_t> archive = BuildOvIndex(EKind::Archive, items);
    PutLe32At(archive, 0, 2);
    SOvIndexInfo info;
    OvIndex::SEntry entry;
    EXPECT_EQ(ReadIndexBytes(archive, EKind::Archive, 0, &entry, &info), E_VM_VERSION);
    // The version found is handed out even though the read fails, so a caller can name it in its
    // message.
    EXPECT_EQ(info.Version, 2u);
}

// Data offsets add up from the heads: 12 bytes of RIFF and WAVE, 8 of the fmt head, the format,
// and 8 of the data head. A 16-byte format gives 44, and a fact chunk adds 8 + 4.
TEST(RiffWave, FormatChunksFactAndOtherTags) {
    const std::vector<uint8_t> data(400, 7);
    struct SCase {
        const char* What;
        std::vector<uint8_t> Bytes;
        HRESULT Expected;
        uint32_t FormatBytes, DataOffset;
    };
    std::vector<uint8_t> extended = WaveFile(PcmFormatBytes(2, 44100, 16, 20), "", data);
    // The stored format begins at byte 20 of the file, and cbSize lies 16 bytes into it. Here 18 +
    // 2 matches the 20 bytes stored.
    extended[20 + 16] = 2;  // cbSize 2 of the 20 stored bytes
    std::vector<uint8_t> badExtra = WaveFile(PcmFormatBytes(2, 44100, 16, 18), "", data);
    // 18 + 1 bytes would be needed, but the chunk stores 18.
    badExtra[20 + 16] = 1;  // cbSize beyond the stored format
    std::vector<uint8_t> shortData = WaveFile(PcmFormatBytes(2, 44100, 16, 16), "", data);
    // The data head still says 400 bytes while 399 are left.
    shortData.resize(shortData.size() - 1);
    std::vector<uint8_t> hugeFormat = WaveFile(PcmFormatBytes(2, 44100, 16, 16), "", data);
    // Byte 16 holds the size of the fmt chunk. A value this near 2^32 also wraps a 32-bit sum of
    // position and size, so it catches a bounds check made that way.
    PutLe32At(hugeFormat, 16, 0xFFFFFFF0u);
    const SCase cases[] = {
        {"fmt of 16 bytes", WaveFile(PcmFormatBytes(2, 44100, 16, 16), "", data), S_OK, 18, 44},
        {"fmt of 18 bytes", WaveFile(PcmFormatBytes(1, 22050, 8, 18), "", data), S_OK, 18, 46},
        {"fmt of 20 bytes", extended, S_OK, 20, 48},
        {"fact skipped", WaveFile(PcmFormatBytes(2, 44100, 16, 18), "fact", data), S_OK, 18, 46 + 12},
        {"LIST refused", WaveFile(PcmFormatBytes(2, 44100, 16, 18), "LIST", data), E_DATA_DAMAGED, 0, 0},
        {"extra bytes not stored", badExtra, E_DATA_DAMAGED, 0, 0},
        {"data past the end", shortData, E_DATA_DAMAGED, 0, 0},
        {"format past the end", hugeFormat, E_DATA_DAMAGED, 0, 0},
        {"no block size", WaveFile(PcmFormatBytes(2, 44100, 0, 16), "", data), E_DATA_DAMAGED, 0, 0},
        {"not RIFF", std::vector<uint8_t>(60, 'R'), E_DATA_DAMAGED, 0, 0},
    };
    for (const SCase& c : cases) {
        SRiffWave wave;
        ASSERT_EQ(ParseWaveBytes(c.Bytes, &wave), c.Expected) << c.What;
        // A refused head is judged by its code alone; the fields of wave are not compared.
        if (FAILED(c.Expected)) continue;
        EXPECT_EQ(wave.Format.size(), c.FormatBytes) << c.What;
        EXPECT_EQ(wave.GetFormat()->cbSize, c.FormatBytes - 18) << c.What;  // zero-extended
        EXPECT_EQ(wave.DataOffset, c.DataOffset) << c.What;
        EXPECT_EQ(wave.DataBytes, data.size()) << c.What;
    }
}

// Follows a short sound from load to release. 0.3 seconds are 13230 frames or 52920 bytes, far
// less than a stream's ring, so the request for a stream still ends in a whole load.
TEST_F(OlderSoundTest, AWholeWavePlaysOnceAndItsThreadReleasesIt) {
    const std::wstring path = m_folder.File(L"short.wav");
    ASSERT_TRUE(WriteWholeFile(path, WaveFile(PcmFormatBytes(2, 44100, 16, 16), "", TonePcm(0.3))));
    CWave2 wave;
    ASSERT_EQ(wave.LoadWave(path.c_str(), CWave2::LOAD_STREAM), S_OK);  // short data is loaded whole
    // A second load on an object that has its sound is a no-op reported as S_FALSE. Callers that
    // want other data must release first.
    EXPECT_EQ(wave.LoadWave(path.c_str(), CWave2::LOAD_STREAM), S_FALSE);
    EXPECT_FALSE(wave.IsStream());
    EXPECT_EQ(wave.GetBufferBytes(), TonePcm(0.3).size());
    // The setters return 1 when the value is taken and 0 when it is refused. DirectSound accepts
    // volumes from -10000 to 0 and pans from -10000 to 10000, so these three calls are each one
    // step outside.
    EXPECT_EQ(wave.SetVolume(-10001), 0);
    EXPECT_EQ(wave.SetVolume(1), 0);
    EXPECT_EQ(wave.SetPan(10001), 0);
    EXPECT_EQ(wave.SetPan(-2500), 1);
    ASSERT_TRUE(SetWave2VolumeLevel(&wave, 128));
    int32_t volume = 0, pan = 0;
    ASSERT_EQ(wave.GetVolume(&volume), S_OK);
    // Hundredths of a decibel. Level 128 of 255 lands on 4000 * log10(128 / 255) = -1197.3, and
    // the value must convert back to exactly 128 below.
    EXPECT_EQ(volume, -1197);
    ASSERT_EQ(wave.GetPan(&pan), S_OK);
    EXPECT_EQ(pan, -2500);
    EXPECT_EQ(GetWave2VolumeLevel(&wave), 128);
    ASSERT_EQ(wave.Start(), S_OK);
    EXPECT_TRUE(wave.IsThreadRunning());
    // The buffer and the thread go at different moments, so both are awaited before the state
    // after the end is checked.
    ASSERT_TRUE(WaitUntil([&] { return !wave.HasBuffer() && !wave.IsThreadRunning(); }));
    // Without a buffer the volume query answers S_FALSE, which SUCCEEDED accepts. Code that needs
    // the value must compare with S_OK.
    EXPECT_EQ(wave.GetVolume(&volume), S_FALSE);
    EXPECT_EQ(GetWave2VolumeLevel(&wave), 0);
}

TEST_F(OlderSoundTest, AWaveStreamRefillsItsRingAndStopsByItself) {
    const std::wstring path = m_folder.File(L"long.wav");
    ASSERT_TRUE(WriteWholeFile(path, WaveFile(PcmFormatBytes(2, 44100, 16, 18), "fact", TonePcm(3.0))));
    CWave2 wave;
    // The first mode applies to PCM data and the second to the other accepted tag. Giving them
    // opposite values shows which one was used.
    ASSERT_EQ(wave.LoadWave(path.c_str(), CWave2::LOAD_WHOLE, CWave2::LOAD_STREAM), S_OK);
    EXPECT_FALSE(wave.IsStream());  // the PCM tag chose the whole load
    // Without this the next load would return S_FALSE and keep the whole sound.
    wave.Release();
    ASSERT_EQ(wave.LoadWave(path.c_str(), CWave2::LOAD_STREAM, CWave2::LOAD_WHOLE), S_OK);
    ASSERT_TRUE(wave.IsStream());
    // A chunk is a fifth of a second: 176400 bytes a second / 5 = 35280. The ring holds ten of
    // them, two seconds in all.
    EXPECT_EQ(wave.GetChunkBytes(), 35280u);
    EXPECT_EQ(wave.GetBufferBytes(), 352800u);
    const DWORD start = GetTickCount();
    ASSERT_EQ(wave.Start(), S_OK);
    EXPECT_TRUE(wave.IsPlaying());
    ASSERT_TRUE(WaitUntil([&] { return !wave.IsThreadRunning(); }));
    const DWORD elapsed = GetTickCount() - start;
    // Three seconds were written and the ring holds two. A stream that ended after its first
    // filling would finish well before 2500 ms, while the margin allows for coarse ticks.
    EXPECT_GE(elapsed, 2500u);
    EXPECT_FALSE(wave.HasBuffer());

    // A tag other than PCM and ADPCM is refused.
    std::vector<uint8_t> floatWave = WaveFile(PcmFormatBytes(2, 44100, 16, 18), "", TonePcm(0.1));
    // Byte 20 is the low byte of the format tag, and 3 is the tag of float samples.
    floatWave[20] = 3;
    ASSERT_TRUE(WriteWholeFile(path, floatWave));
    CWave2 other;
    EXPECT_TRUE(FAILED(other.LoadWave(path.c_str(), CWave2::LOAD_WHOLE)));
    EXPECT_FALSE(other.HasBuffer());
}

namespace {
// A refill that blocks, once armed, until the test lets it go: a thread stuck in its decoder or
// file. Outlives the objects and their sounds.
struct SRefillWatch {
    // Both events are manual-reset, so once set they stay set: a test that looks late still sees
    // Entered, and a refill that arrives after Go passes straight through.
    HANDLE Entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE Go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> Armed{false};
    // Counts the destroyed sounds of every object that shares the watch, not of one object.
    std::atomic<int> SoundsFreed{0};
    // Set when a held refill comes back to a sound that is gone. The tests expect it to stay
    // false.
    std::atomic<bool> ReturnedIntoFreed{false};
    ~SRefillWatch() {
        SetEvent(Go);
        CloseHandle(Entered);
        CloseHandle(Go);
    }
    // The wait is bounded so that a thread that never reaches its refill fails the test instead of
    // hanging it.
    bool WaitEntered() const { return WaitForSingleObject(Entered, kWaitMs) == WAIT_OBJECT_0; }
    // Blocks once when armed. False when the sound the refill runs on was freed meanwhile (the
    // caller must then touch nothing of it).
    bool Block() {
        // The exchange disarms in the same step, so one refill is held per arming, and later
        // refills or other sounds run on.
        if (!Armed.exchange(false)) return true;
        // Taken before Entered is set, because the test may start releasing as soon as it sees
        // that event.
        const int freed = SoundsFreed;
        SetEvent(Entered);
        WaitForSingleObject(Go, INFINITE);
        // Any sound of the watch freed during the hold counts here. A test must therefore not free
        // a second sound of the same watch while a refill is held, or it gets a false alarm.
        if (SoundsFreed != freed) {
            ReturnedIntoFreed = true;
            return false;
        }
        return true;
    }
};

// The sound of Base with a refill that blocks when its watch is armed, and a canary.
template <class Base>
struct SStuckSound : Base {
    // Any value other than 0 would do, as the destructor overwrites the canary with 0.
    static constexpr uint32_t kAlive = 0x5EED5EED;
    explicit SStuckSound(SRefillWatch* watch) : Watch(watch) {}
    // The count goes up at the start of destruction, before the base part frees its own members.
    // It is the tests' sign that a sound was let go.
    ~SStuckSound() override {
        Alive = 0;
        ++Watch->SoundsFreed;
    }
    // Replaces the step the sound's thread takes after a played chunk. The hold comes before the
    // real refill, so a sound freed too early would be hit by the writes that follow, just as with
    // a decoder that returns late.
    bool ChunkPlayed() override {
        SRefillWatch* const watch = Watch;  // outlives the sound, so read before the wait
        if (!watch->Block()) return false;
        // A second check beside the counter: it looks at the sound's own memory rather than at the
        // bookkeeping.
        if (Alive != kAlive) watch->ReturnedIntoFreed = true;
        return Base::ChunkPlayed();  // reads (or decodes) into the ring of the sound
    }
    SRefillWatch* Watch;
    uint32_t Alive = kAlive;
};

// A wave whose sounds come from the overridden factory, so each load gives a sound that can be
// held. The watch is borrowed and has to outlive the object and also the sounds left to a thread.
class CStuckWave : public CWave2 {
public:
    explicit CStuckWave(SRefillWatch* watch) : m_watch(watch) {}

protected:
    SSound* NewSound() override { return new (std::nothrow) SStuckSound<SSound>(m_watch); }

private:
    SRefillWatch* m_watch;
};

// Streams a three-second tone through the wave; its thread is held in the first refill it enters.
void StartHeldStream(const CTempFolder& folder, CStuckWave& wave, SRefillWatch& watch) {
    const std::wstring path = folder.File(L"long.wav");
    // The ASSERT macros leave just this helper. Callers wrap it in ASSERT_NO_FATAL_FAILURE so that
    // the test stops too.
    ASSERT_TRUE(WriteWholeFile(path, WaveFile(PcmFormatBytes(2, 44100, 16, 16), "", TonePcm(3.0))));
    ASSERT_EQ(wave.LoadWave(path.c_str(), CWave2::LOAD_STREAM), S_OK);
    // Armed before Start, so the first refill of the running stream is the one caught. That comes
    // when the first chunk has played, about 0.2 seconds in.
    watch.Armed = true;
    ASSERT_EQ(wave.Start(), S_OK);
    ASSERT_TRUE(watch.WaitEntered()) << "the thread refills the first chunk played";
}

// The same arrangement for an Ogg stream, where the held refill stands for a decoder that does not
// return.
class CStuckOv : public COV {
public:
    explicit CStuckOv(SRefillWatch* watch) : m_watch(watch) {}

protected:
    SOvSound* NewSound() override { return new (std::nothrow) SStuckSound<SOvSound>(m_watch); }

private:
    SRefillWatch* m_watch;
};

// A short wait for sound threads while it lives.
struct SShortThreadWait {
    // The initializer installs 200 ms and keeps the earlier limit for the destructor. The scope of
    // this object thus decides which waits are cut short.
    DWORD Old = SetSoundThreadWaitLimit(200);
    ~SShortThreadWait() { SetSoundThreadWaitLimit(Old); }
};
}  // namespace

// Walks through a hand-over: release while the thread is held, reuse of the object beside the old
// thread, then the late return. Two sounds share one watch, and the counts 0, 1 and 2 tell when
// each one dies.
TEST_F(OlderSoundTest, AStuckThreadKeepsItsSoundWhileTheObjectGoesOn) {
    SRefillWatch watch;
    CStuckWave wave(&watch);
    ASSERT_NO_FATAL_FAILURE(StartHeldStream(m_folder, wave, watch));
    // The refill holds no lock while it reads: the object's own calls go on.
    auto calls = std::async(std::launch::async, [&] { return wave.SetVolume(-600) == 1 && wave.IsPlaying(); });
    const bool prompt = calls.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready;
    // If the calls are blocked behind the refill, it has to be let go here. Otherwise calls.get()
    // below would wait forever and the failure would never be reported.
    if (!prompt) SetEvent(watch.Go);
    EXPECT_TRUE(prompt) << "the object's calls wait for the stuck refill";
    EXPECT_TRUE(calls.get());
    IDirectSoundBuffer* const left = wave.GetDsBuffer();
    ASSERT_NE(left, nullptr);
    // An own reference keeps the buffer valid for GetStatus after Release, whoever else has
    // dropped it by then.
    left->AddRef();
    {
        SShortThreadWait shortWait;
        const DWORD start = GetTickCount();
        wave.Release();
        // The limit in force is 200 ms, so 5000 leaves ample room for a slow machine and still
        // catches an unbounded wait.
        EXPECT_LT(GetTickCount() - start, 5000u) << "Release waits a bounded time";
    }
    DWORD status = 0;
    EXPECT_EQ(left->GetStatus(&status), DS_OK);
    EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u) << "the ring left to the thread does not play on";
    left->Release();
    EXPECT_FALSE(wave.IsThreadRunning());
    // A thread given up on no longer counts as running. It is reported by IsThreadLeft until it
    // ends, which keeps the two states apart for a reused object.
    EXPECT_TRUE(wave.IsThreadLeft());
    EXPECT_FALSE(wave.HasBuffer());
    EXPECT_EQ(watch.SoundsFreed, 0) << "the stuck thread keeps its sound";

    // The object works again at once, on a sound and a lock of its own: the stuck thread still
    // holds the old lock.
    ASSERT_EQ(wave.LoadWave(m_folder.File(L"long.wav").c_str(), CWave2::LOAD_STREAM), S_OK);
    EXPECT_EQ(wave.SetVolume(-600), 1);
    ASSERT_EQ(wave.Start(), S_OK);
    EXPECT_TRUE(wave.IsPlaying());

    // Back from its file, the old thread ends and frees the sound left to it.
    SetEvent(watch.Go);
    EXPECT_TRUE(WaitUntil([&] { return !wave.IsThreadLeft() && watch.SoundsFreed == 1; }));
    EXPECT_FALSE(watch.ReturnedIntoFreed);
    // The end of the old thread must not stop or release the new sound of the same object.
    EXPECT_TRUE(wave.IsPlaying());
    wave.Release();
    // This thread is not stuck, so its sound is gone by the time Release returns.
    EXPECT_EQ(watch.SoundsFreed, 2);
}

TEST_F(OlderSoundTest, AStuckDecoderThatReturnsAfterItsObjectIsGoneFindsItsSoundAlive) {
    const std::wstring path = m_folder.File(L"long.ogg");
    ASSERT_TRUE(WriteWholeFile(path, ToneOgg(3.0)));
    SRefillWatch watch;
    // Held by pointer so that the player can be destroyed at a chosen point, before the watch.
    auto ov = std::make_unique<CStuckOv>(&watch);
    ASSERT_EQ(ov->OpenFile(path.c_str()), S_OK);
    // A stream is required here: the held refill is a step of streaming.
    ASSERT_FALSE(ov->IsWhole());
    watch.Armed = true;
    ASSERT_EQ(ov->Play(), S_OK);
    ASSERT_TRUE(watch.WaitEntered()) << "the thread decodes the next chunk";
    {
        SShortThreadWait shortWait;
        const DWORD start = GetTickCount();
        ov.reset();  // the player is destroyed while its thread is stuck in the decoder
        EXPECT_LT(GetTickCount() - start, 5000u) << "destruction waits a bounded time";
    }
    EXPECT_EQ(watch.SoundsFreed, 0) << "the stuck thread keeps its sound and decoder";

    // Back from the decoder, the thread decodes into the ring it kept, ends, and frees them.
    SetEvent(watch.Go);
    // No object is left to ask for its thread, so the watch's counter is the sign that the thread
    // has finished.
    EXPECT_TRUE(WaitUntil([&] { return watch.SoundsFreed == 1; })) << "the thread frees its sound when it ends";
    EXPECT_FALSE(watch.ReturnedIntoFreed);
}

TEST_F(OlderSoundTest, StopAndWaitWaitsOnceForAStuckThread) {
    SRefillWatch watch;
    CStuckWave wave(&watch);
    ASSERT_NO_FATAL_FAILURE(StartHeldStream(m_folder, wave, watch));
    {
        SShortThreadWait shortWait;
        CReportRecorder reports;
        wave.StopAndWait();
        // Stopping and releasing could each run into the limit. Exactly one report shows that
        // StopAndWait spent the limit once and then left the sound to its thread.
        EXPECT_EQ(CReportRecorder::Count(L"sound thread"), 1u) << "each wait that runs out is logged";
    }
    EXPECT_TRUE(wave.IsThreadLeft());
    EXPECT_FALSE(wave.HasBuffer());
    SetEvent(watch.Go);
    EXPECT_TRUE(WaitUntil([&] { return !wave.IsThreadLeft() && watch.SoundsFreed == 1; }));
    EXPECT_FALSE(watch.ReturnedIntoFreed);
}

TEST_F(OlderSoundTest, ShutdownLeavesTheDeviceOpenWhileAStuckThreadStillHoldsItsBuffer) {
    const std::wstring path = m_folder.File(L"long.ogg");
    ASSERT_TRUE(WriteWholeFile(path, ToneOgg(3.0)));
    // Declared first and so destroyed last: the device comes back for the tests that follow, even
    // when an assertion leaves this one early.
    struct SDeviceAgain {
        ~SDeviceAgain() { InitSound(GetDesktopWindow()); }
    } deviceAgain;
    SRefillWatch watch;
    // Unlike in the tests above, this lasts to the end, so the player's destructor and both
    // shutdowns run under the short limit.
    SShortThreadWait shortWait;
    {
        CStuckOv ov(&watch);
        ASSERT_EQ(ov.OpenFile(path.c_str()), S_OK);
        watch.Armed = true;
        ASSERT_EQ(ov.Play(), S_OK);
        ASSERT_TRUE(watch.WaitEntered()) << "the thread decodes the next chunk";
    }  // the player is gone, its sound left to the stuck thread
    {
        CReportRecorder reports;
        ShutdownSound();
        EXPECT_TRUE(IsDsDeviceLeft());
        EXPECT_TRUE(CReportRecorder::Contains(L"sound device left open : 1 sound blocks still in use"));
    }
    // The device left open is no longer handed out. For new callers sound is off, although the old
    // buffer still has a device under it.
    EXPECT_EQ(GetDsDevice(), nullptr);
    EXPECT_FALSE(IsSoundOutputRunning());

    // Back from the decoder, the thread writes into its ring on the device left open, ends and
    // frees its sound (a touch of a destroyed buffer would be caught by the fault watch). The
    // next release of the device releases the one left too.
    SetEvent(watch.Go);
    // Both conditions are needed. The device can go when no sound block is in use, and the share
    // count is what the shutdown message above reported.
    EXPECT_TRUE(WaitUntil([&] { return watch.SoundsFreed == 1 && GetLiveSoundShares() == 0; }));
    EXPECT_FALSE(watch.ReturnedIntoFreed);
    // Called a second time on purpose, to collect the device that the first call had to leave.
    ShutdownSound();
    EXPECT_FALSE(IsDsDeviceLeft());
}

// The tone is 441 Hz because a chunk of 0.2 seconds then holds 88.2 cycles and neighbouring chunks
// differ. At the default 440 Hz it would hold 88 whole cycles, and stale data in the ring would
// look like the right data.
TEST_F(OlderSoundTest, ALoopingWaveStreamGoesOnFromTheStartWithoutAGap) {
    // 2.4 seconds are 12 chunks: the ring holds 10, two reads more finish the data.
    const std::vector<uint8_t> pcm = TonePcm(2.4, 441);
    const std::wstring path = m_folder.File(L"loop.wav");
    ASSERT_TRUE(WriteWholeFile(path, WaveFile(PcmFormatBytes(2, 44100, 16, 16), "", pcm)));
    CWave2Probe wave;
    // Requested before the load and without a Start, so no thread reads along and the test itself
    // drives each Read.
    wave.SetLoopRequest(true);
    ASSERT_EQ(wave.LoadWave(path.c_str(), CWave2::LOAD_STREAM), S_OK);
    const uint32_t chunk = wave.GetChunkBytes();
    ASSERT_EQ(wave.Read(chunk), S_OK);
    ASSERT_EQ(wave.Read(chunk), S_OK);
    // All 12 * 35280 = 423360 bytes are read, and the position rests at the end. The wrap happens
    // in the next read.
    EXPECT_EQ(wave.ReadPosition(), pcm.size());
    // Noted before the read, which moves the write position on.
    const uint32_t slot = wave.WritePosition();
    ASSERT_EQ(wave.Read(chunk), S_OK);
    // The position counts from the data's start again: one chunk, not the data's size plus one
    // chunk.
    EXPECT_EQ(wave.ReadPosition(), chunk);
    const std::vector<uint8_t> ring = LockedBytes(wave.GetDsBuffer(), slot, chunk);
    ASSERT_EQ(ring.size(), chunk);
    EXPECT_TRUE(std::equal(ring.begin(), ring.end(), pcm.begin())) << "the data's start follows its end";
}

// An entry of this index is bare samples with no head, so the format is a fixed one: mono, 22050
// Hz, 16 bits. The 44100 bytes are one second of it.
TEST_F(OlderSoundTest, RawSamplesFromAShortIndex) {
    const std::wstring path = m_folder.File(L"raw.idx");
    const std::vector<uint8_t> mono(22050 * 2, 0x11);
    ASSERT_TRUE(WriteWholeFile(path, BuildOvIndex(EKind::Short, {{std::vector<uint8_t>(100, 1)}, {mono}})));
    CWave2 wave;
    ASSERT_EQ(wave.LoadIndexed(path.c_str(), 1, CWave2::LOAD_WHOLE), S_OK);
    ASSERT_NE(wave.GetFormat(), nullptr);
    EXPECT_EQ(wave.GetFormat()->nChannels, 1u);
    EXPECT_EQ(wave.GetFormat()->nSamplesPerSec, 22050u);
    EXPECT_EQ(wave.GetFormat()->wBitsPerSample, 16u);
    EXPECT_EQ(wave.GetDataBytes(), mono.size());
    EXPECT_EQ(LockedBytes(wave.GetDsBuffer(), 0, 4), std::vector<uint8_t>(4, 0x11));
    CWave2 missing;
    // Two entries were written, so number 2 is one past the last.
    EXPECT_EQ(missing.LoadIndexed(path.c_str(), 2, CWave2::LOAD_WHOLE), E_OV_NO_ENTRY);
}

TEST_F(OlderSoundTest, OggWholeAndStreamedFromFilesIndexesAndHandles) {
    const std::vector<uint8_t> shortOgg = ToneOgg(1.0);
    const std::vector<uint8_t> longOgg = ToneOgg(3.0);
    const std::wstring file = m_folder.File(L"short.ogg");
    const std::wstring index = m_folder.File(L"loop.idx");
    ASSERT_TRUE(WriteWholeFile(file, shortOgg));
    ASSERT_TRUE(WriteWholeFile(index, BuildOvIndex(EKind::Loop, {{shortOgg, 0}, {longOgg, 0}})));

    COV whole;
    ASSERT_EQ(whole.OpenFile(file.c_str()), S_OK);
    EXPECT_TRUE(whole.IsWhole());
    // One second of stereo 16-bit frames, 4 bytes each.
    EXPECT_EQ(whole.GetBufferBytes(), 44100u * 4);
    // Byte 88200 is half a second in, so the check looks at decoded sound and not at the start,
    // where a tone may be near zero.
    const std::vector<uint8_t> middle = LockedBytes(whole.GetDsBuffer(), 44100 * 2, 400);
    EXPECT_TRUE(std::any_of(middle.begin(), middle.end(), [](uint8_t b) { return b != 0; })) << "decoded tone";
    ASSERT_EQ(whole.Play(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return !whole.HasBuffer() && !whole.IsThreadRunning(); }));

    COV stream;
    ASSERT_EQ(stream.OpenIndexed(index.c_str(), EKind::Loop, 1), S_OK);
    EXPECT_FALSE(stream.IsWhole());
    // The ring size does not depend on the length of the sound: two seconds here too, for three
    // seconds of tone.
    EXPECT_EQ(stream.GetBufferBytes(), 352800u);
    EXPECT_EQ(stream.GetWindow().Length, longOgg.size());
    const DWORD start = GetTickCount();
    ASSERT_EQ(stream.Play(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return !stream.IsThreadRunning(); }));
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 2500u);
    // The upper bound catches a stream that keeps playing silence or starts over after its data
    // ends.
    EXPECT_LE(elapsed, 9000u);
    EXPECT_TRUE(stream.HasEnded());
    EXPECT_GE(stream.GetChunksPlayed(), 15u);  // 3 s in fifths
    EXPECT_FALSE(stream.HasBuffer());

    // From a handle: its current position is the start, the size the length.
    HANDLE handle = INVALID_HANDLE_VALUE;
    ASSERT_EQ(OpenFileHandle(&handle, index.c_str(), true, false, false), S_OK);
    const int64_t at = 24;  // entry 0's data follows the two 12-byte entries
    ASSERT_EQ(SetFilePosition64(handle, &at, FILE_BEGIN), S_OK);
    COV fromHandle;
    // The length limits the decoder to entry 0, with entry 1's stream right behind it in the same
    // file.
    EXPECT_EQ(fromHandle.OpenHandle(handle, static_cast<uint32_t>(shortOgg.size())), S_OK);
    EXPECT_TRUE(fromHandle.IsWhole());
    EXPECT_EQ(fromHandle.OpenHandle(handle, 0xFFFFFF), E_DATA_DAMAGED);  // past the end of the file
    // The test still owns the handle: it served two opens, one of them refused, and is closed
    // here.
    CloseHandle(handle);
    HANDLE readPipe = nullptr, writePipe = nullptr;
    ASSERT_TRUE(CreatePipe(&readPipe, &writePipe, nullptr, 0));
    EXPECT_EQ(fromHandle.OpenHandle(readPipe, 0), E_INVALIDARG);  // only disk files
    CloseHandle(readPipe);
    CloseHandle(writePipe);
}

// Compares three loops: a stream that goes back to its loop point, a stream whose loop is empty,
// and a whole buffer that DirectSound repeats. 97020 frames are 11 chunks, just over the ring, so
// both archive entries are streamed.
TEST_F(OlderSoundTest, LoopRequestsOfStreamsAndWholeSounds) {
    const std::vector<uint8_t> ogg = ToneOgg(2.2);
    const uint32_t frames = 97020;  // 2.2 s
    const std::wstring index = m_folder.File(L"arc.bin");
    // Entry 1 loops from a point at its very end: the loop yields nothing and the stream ends.
    ASSERT_TRUE(WriteWholeFile(index, BuildOvIndex(EKind::Archive, {{ogg, 44100, frames}, {ogg, frames, frames}})));

    COV looping;
    looping.SetLoopRequest(true);
    ASSERT_EQ(looping.OpenIndexed(index.c_str(), EKind::Archive, 0), S_OK);
    ASSERT_EQ(looping.Play(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return looping.GetChunksPlayed() >= 16; }));  // past its 11 chunks
    EXPECT_TRUE(looping.IsPlaying());
    EXPECT_FALSE(looping.HasEnded());
    // A looping stream does not end by itself, so the test has to stop it and wait for the thread.
    looping.StopAndWait();
    EXPECT_FALSE(looping.IsThreadRunning());
    EXPECT_FALSE(looping.HasBuffer());

    COV emptyLoop;
    emptyLoop.SetLoopRequest(true);
    ASSERT_EQ(emptyLoop.OpenIndexed(index.c_str(), EKind::Archive, 1), S_OK);
    ASSERT_EQ(emptyLoop.Play(), S_OK);
    // Ending matters here: with no frames behind the loop point, a refill that kept seeking back
    // would spin or play silence without end.
    EXPECT_TRUE(WaitUntil([&] { return !emptyLoop.IsThreadRunning(); }));
    EXPECT_TRUE(emptyLoop.HasEnded());

    // A whole sound with the loop request is looped by DirectSound and plays on.
    COV whole;
    whole.SetLoopRequest(true);
    const std::wstring file = m_folder.File(L"short.ogg");
    ASSERT_TRUE(WriteWholeFile(file, ToneOgg(0.2)));
    ASSERT_EQ(whole.OpenFile(file.c_str()), S_OK);
    ASSERT_EQ(whole.Play(), S_OK);
    // 0.2 s are 35280 bytes: the play cursor passes the middle, then comes round to the start.
    auto position = [&whole] {
        DWORD play = 0, write = 0;
        return SUCCEEDED(whole.GetDsBuffer()->GetCurrentPosition(&play, &write)) ? play : 0u;
    };
    ASSERT_TRUE(WaitUntil([&] { return position() > 20000; }));
    // The order of the two waits is the proof. A position below 10000 means a wrap just because it
    // was above 20000 before.
    ASSERT_TRUE(WaitUntil([&] { return position() < 10000; })) << "wrapped to the start";
    EXPECT_TRUE(whole.IsPlaying());
    whole.StopAndWait();
    EXPECT_FALSE(whole.HasBuffer());
}

// Checks the written head byte by byte, then reads the file back with a separate parser. Half a
// second of mono is 22050 frames of 2 bytes, behind a head of 12 + 26 + 8 = 46 bytes.
TEST_F(OlderSoundTest, ConversionWritesTheWaveHead) {
    const std::vector<uint8_t> ogg = ToneOgg(0.5, 1);
    const std::wstring index = m_folder.File(L"short.idx");
    const std::wstring out = m_folder.File(L"out.wav");
    ASSERT_TRUE(WriteWholeFile(index, BuildOvIndex(EKind::Short, {{ToneOgg(0.1)}, {ogg}})));
    ASSERT_EQ(COV::ConvertToWave(index.c_str(), EKind::Short, 1, out.c_str()), S_OK);
    const std::vector<uint8_t> bytes = ReadWholeFile(out);
    ASSERT_EQ(bytes.size(), 46u + 22050 * 2);
    const uint8_t head[46] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                              18, 0, 0, 0,                 // format size
                              1, 0, 1, 0,                  // PCM, one channel
                              0x44, 0xAC, 0, 0,            // 44100
                              0x88, 0x58, 0x01, 0,         // 88200 bytes a second
                              2, 0, 16, 0, 0, 0,           // block 2, 16 bits, no extra bytes
                              'd', 'a', 't', 'a', 0, 0, 0, 0};
    std::vector<uint8_t> expected(head, head + 46);
    // The two sizes are left 0 in the table above and filled from the real length: 44146 bytes
    // give 44138 for RIFF and 44100 for the data.
    PutLe32At(expected, 4, static_cast<uint32_t>(bytes.size() - 8));
    PutLe32At(expected, 42, static_cast<uint32_t>(bytes.size() - 46));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 46), expected);
    SPcmSound pcm;
    ASSERT_TRUE(ParseWave(bytes, pcm, nullptr));
    EXPECT_EQ(pcm.Frames(), 22050u);

    // Entry 0 is followed by entry 1's stream: the decoder sees its own window only.
    const std::wstring first = m_folder.File(L"first.wav");
    ASSERT_EQ(COV::ConvertToWave(index.c_str(), EKind::Short, 0, first.c_str()), S_OK);
    // 0.1 seconds of stereo. More bytes would mean that the decoder had run on into entry 1.
    EXPECT_EQ(ReadWholeFile(first).size(), 46u + 4410 * 4);

    // A failed conversion leaves an older file as it was.
    EXPECT_EQ(COV::ConvertToWave(index.c_str(), EKind::Short, 2, out.c_str()), E_OV_NO_ENTRY);
    // Entry 2 does not exist, so the refusal must come before the target file is touched or
    // replaced.
    EXPECT_EQ(ReadWholeFile(out), bytes);
}

// Covers the class that plays without a thread. Nothing releases such a sound at its end, so the
// buffer outlives the playback and the owner must release it.
TEST_F(OlderSoundTest, StaticOggFromPathHandleAndArchiveWithItsMessages) {
    const std::vector<uint8_t> ogg = ToneOgg(0.5);
    const std::wstring file = m_folder.File(L"one.ogg");
    const std::wstring archive = m_folder.File(L"arc.bin");
    ASSERT_TRUE(WriteWholeFile(file, ogg));
    const std::vector<uint8_t> arc = BuildOvIndex(EKind::Archive, {{ToneOgg(0.2)}, {ogg}, {ToneOgg(0.3)}});
    ASSERT_TRUE(WriteWholeFile(archive, arc));

    COVStatic fromPath;
    ASSERT_EQ(fromPath.OpenFile(file.c_str()), S_OK);
    EXPECT_EQ(fromPath.GetBufferBytes(), 22050u * 4);
    EXPECT_FALSE(fromPath.IsThreadRunning());
    ASSERT_EQ(fromPath.Play(false), S_OK);
    EXPECT_TRUE(fromPath.IsPlaying());
    ASSERT_TRUE(WaitUntil([&] { return !fromPath.IsPlaying(); }));
    EXPECT_TRUE(fromPath.HasBuffer());  // no thread releases it

    COVStatic fromArchive;
    ASSERT_EQ(fromArchive.OpenArchiveEntry(archive.c_str(), 2), S_OK);
    EXPECT_EQ(fromArchive.GetBufferBytes(), 13230u * 4);

    HANDLE handle = INVALID_HANDLE_VALUE;
    ASSERT_EQ(OpenFileHandle(&handle, file.c_str(), true, false, false), S_OK);
    COVStatic kept;
    // With a length of 0 the whole half second is still decoded. The last argument hands the
    // handle over to the sound.
    ASSERT_EQ(kept.OpenHandle(handle, 0, true), S_OK);
    EXPECT_EQ(kept.GetBufferBytes(), 22050u * 4);
    kept.Release();  // closes the kept handle
    // GetFileType reports an unknown type for a handle that is no longer open, which shows that
    // Release closed it.
    EXPECT_EQ(GetFileType(handle), static_cast<DWORD>(FILE_TYPE_UNKNOWN));

    CReportRecorder reports;
    std::vector<uint8_t> version = arc;
    PutLe32At(version, 0, 2);
    const std::wstring damaged = m_folder.File(L"damaged.bin");
    struct SCase {
        const char* What;
        std::vector<uint8_t> Bytes;
        uint32_t N;
        HRESULT Expected;
        std::wstring Message;
    };
    std::vector<uint8_t> notOgg = arc;
    // The table ends at 4 + 3 * 16 = 52, so this overwrites the start of entry 0's stream, its
    // page signature included. The index stays valid and the decoder is what refuses.
    for (size_t i = 52; i < 80; ++i) notOgg[i] = 0x55;
    // Each case fails at a later stage than a missing file would and has its own message. The last
    // text stops at FFFFFF, the leading digits of a small negative code in hex, so it does not
    // depend on the exact code.
    const SCase cases[] = {
        {"version", version, 0, E_VM_VERSION, L"ファイルバージョンが異なる。 Lib : 00000001 / File : 00000002"},
        {"index", arc, 5, E_OV_NO_ENTRY, L"指定されたインデックス番号が不正。 Index : 5 / Arc : 3"},
        {"head", std::vector<uint8_t>(arc.begin(), arc.begin() + 10), 0, E_FILE_END,
         L"ファイルをヘッダを読み込むことが出来ない。 Name : " + damaged + L" / Index : 0"},
        {"not Ogg", notOgg, 0, E_DATA_DAMAGED, L"ov_open_callbacks でエラー。 result = FFFFFF"},
    };
    for (const SCase& c : cases) {
        ASSERT_TRUE(WriteWholeFile(damaged, c.Bytes));
        // Cleared for each case, or a message from an earlier one could satisfy the check.
        CReportRecorder::Lines().clear();
        COVStatic sound;
        EXPECT_EQ(sound.OpenArchiveEntry(damaged.c_str(), c.N), c.Expected) << c.What;
        EXPECT_TRUE(CReportRecorder::Contains(c.Message)) << c.What;
        EXPECT_FALSE(sound.HasBuffer()) << c.What;
    }
    CReportRecorder::Lines().clear();
    COVStatic missing;
    const std::wstring nowhere = m_folder.File(L"none.bin");
    EXPECT_TRUE(FAILED(missing.OpenArchiveEntry(nowhere.c_str(), 3)));
    EXPECT_TRUE(CReportRecorder::Contains(L"ファイルをオープンすることが出来ない。 Name : " + nowhere + L" / Index : 3"));
}

TEST_F(OlderSoundTest, ListsOfDuplicatesPlayInTurn) {
    const std::wstring path = m_folder.File(L"se.wav");
    ASSERT_TRUE(WriteWholeFile(path, WaveFile(PcmFormatBytes(2, 44100, 16, 16), "", TonePcm(1.0))));
    CWavelist waves;
    ASSERT_EQ(waves.Create(3), S_OK);
    ASSERT_EQ(waves.GetItem(0)->LoadWave(path.c_str(), CWave2::LOAD_WHOLE), S_OK);
    // Just item 0 was loaded from the file. The others are made from it, each with a buffer of its
    // own, which lets them play at the same time.
    ASSERT_EQ(waves.Duplicate(3), S_OK);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(waves.GetItem(i)->HasBuffer()) << i;
    EXPECT_NE(waves.GetItem(1)->GetDsBuffer(), waves.GetItem(0)->GetDsBuffer());
    // The turn goes round: after the third item the list is back at item 0, although that one may
    // still be playing.
    const uint32_t expected[] = {0, 1, 2, 0};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(waves.GetNext(), expected[k]) << k;
        ASSERT_EQ(waves.PlayNext(-600), S_OK) << k;
        EXPECT_TRUE(waves.GetItem(expected[k])->IsPlaying()) << k;
        int32_t volume = 0;
        EXPECT_EQ(waves.GetItem(expected[k])->GetVolume(&volume), S_OK);
        EXPECT_EQ(volume, -600);
    }
    waves.StopAll();
    for (uint32_t i = 0; i < 3; ++i) EXPECT_FALSE(waves.GetItem(i)->IsPlaying()) << i;

    CWavelist single;
    ASSERT_EQ(single.Create(1), S_OK);
    ASSERT_EQ(single.GetItem(0)->LoadWave(path.c_str(), CWave2::LOAD_WHOLE), S_OK);
    ASSERT_EQ(single.Duplicate(1), S_OK);
    ASSERT_EQ(single.PlayNext(0), S_OK);
    // With one item there is no other to turn to, and a restart would cut the sound short.
    EXPECT_EQ(single.PlayNext(0), S_FALSE);  // one item that plays is left alone

    const std::wstring ogg = m_folder.File(L"se.ogg");
    ASSERT_TRUE(WriteWholeFile(ogg, ToneOgg(0.5)));
    COVlist list;
    ASSERT_EQ(list.Create(2), S_OK);
    ASSERT_EQ(list.GetItem(0)->OpenFile(ogg.c_str()), S_OK);
    ASSERT_EQ(list.Duplicate(2), S_OK);
    ASSERT_EQ(list.GetItem(1)->Play(), S_OK);
    EXPECT_TRUE(list.GetItem(1)->IsPlaying());
    list.StopAll();
    EXPECT_FALSE(list.GetItem(1)->IsPlaying());
    // A stream cannot be duplicated: the list stops and destroys its items.
    const std::wstring longOgg = m_folder.File(L"long.ogg");
    ASSERT_TRUE(WriteWholeFile(longOgg, ToneOgg(2.5)));
    ASSERT_EQ(list.Create(2), S_OK);
    ASSERT_EQ(list.GetItem(0)->OpenFile(longOgg.c_str()), S_OK);
    // A stream's ring is refilled for one play position, so it cannot be shared. The failure also
    // empties the list, so the items must not be used afterwards.
    EXPECT_EQ(list.Duplicate(2), E_INVALIDARG);
    EXPECT_EQ(list.GetCapacity(), 0u);
}

// The function returns 0 for success and 1 for failure, not an HRESULT. Its arguments after the
// path are the entry, a volume level up to 255 and the loop request.
TEST_F(OlderSoundTest, PlayOvArchiveEntryOpensSetsTheVolumeAndPlays) {
    const std::wstring archive = m_folder.File(L"arc.bin");
    ASSERT_TRUE(WriteWholeFile(archive, BuildOvIndex(EKind::Archive, {{ToneOgg(0.4)}, {ToneOgg(2.5)}})));
    COV ov;
    EXPECT_EQ(PlayOvArchiveEntry(&ov, archive.c_str(), 1, 128, true), 0);
    EXPECT_TRUE(ov.IsPlaying());
    // 2.5 seconds do not fit the ring, so the first call leaves a running thread for the second
    // call to deal with.
    EXPECT_FALSE(ov.IsWhole());
    EXPECT_EQ(GetWave2VolumeLevel(&ov), 128);
    // Playing again stops the running stream and waits for its thread first.
    EXPECT_EQ(PlayOvArchiveEntry(&ov, archive.c_str(), 0, 255, false), 0);
    EXPECT_TRUE(ov.IsWhole());
    EXPECT_EQ(GetWave2VolumeLevel(&ov), 255);
    EXPECT_EQ(PlayOvArchiveEntry(&ov, archive.c_str(), 2, 255, false), 1);
    // The sound played before is gone as well: a failed call does not fall back to it.
    EXPECT_FALSE(ov.HasBuffer());
    EXPECT_EQ(PlayOvArchiveEntry(nullptr, archive.c_str(), 0, 255, false), 1);
}

// Every class is tried with valid files and no device, so the codes come from the missing device
// and not from the data.
TEST_F(OlderSoundTest, WithoutADeviceEveryClassFailsCleanly) {
    const std::wstring wavePath = m_folder.File(L"one.wav");
    const std::wstring archive = m_folder.File(L"arc.bin");
    ASSERT_TRUE(WriteWholeFile(wavePath, WaveFile(PcmFormatBytes(2, 44100, 16, 16), "", TonePcm(0.2))));
    ASSERT_TRUE(WriteWholeFile(archive, BuildOvIndex(EKind::Archive, {{ToneOgg(0.2)}})));
    // Its destructor brings the device back for later tests on each way out of this one.
    struct SDeviceAgain {
        ~SDeviceAgain() { InitSound(GetDesktopWindow()); }
    } deviceAgain;
    ShutdownSound();
    CReportRecorder reports;
    CWave2 wave;
    EXPECT_EQ(wave.LoadWave(wavePath.c_str(), CWave2::LOAD_WHOLE), E_PENDING);
    EXPECT_EQ(wave.Start(), E_PENDING);
    EXPECT_EQ(wave.PlayOnce(), E_PENDING);
    // Stopping has nothing to do without a buffer, so it answers S_FALSE where the calls that need
    // a device answer E_PENDING.
    EXPECT_EQ(wave.Stop(), S_FALSE);
    COV ov;
    EXPECT_EQ(ov.OpenIndexed(archive.c_str(), EKind::Archive, 0), E_PENDING);
    EXPECT_EQ(ov.Play(), E_PENDING);
    EXPECT_TRUE(CReportRecorder::Contains(L"COV::Play( m_lpdsb == NULL || m_lpdsn == NULL )"));
    EXPECT_EQ(PlayOvArchiveEntry(&ov, archive.c_str(), 0, 255, false), 0);  // without sound: nothing to do
    COVStatic sound;
    EXPECT_EQ(sound.OpenArchiveEntry(archive.c_str(), 0), E_PENDING);
    EXPECT_TRUE(CReportRecorder::Contains(L"DirectSoundBuffer または DirectSoundNotify の作成に失敗。"));
    // A failed load must not leave a half-made sound behind in any of the three.
    EXPECT_FALSE(wave.HasBuffer() || ov.HasBuffer() || sound.HasBuffer());
}
