// Sound buffers: static buffers with duplicates played in turn, streaming rings that end by
// themselves, positions, and the registry.
#include <gtest/gtest.h>

#include "Lib/dx/DsBaseBuffer.h"
#include "Lib/dx/DsBaseBufferList.h"
#include "sound/SoundFixture.h"

namespace {
WAVEFORMATEX StereoFormat() { return MakePcmFormat(2, 44100, 16); }

bool IsDsPlaying(IDirectSoundBuffer* buffer) {
    DWORD status = 0;
    return buffer && SUCCEEDED(buffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
}
}  // namespace

using DsBufferTest = SoundDeviceTest;

TEST_F(DsBufferTest, StaticDuplicatesPlayInTurnAndStopResetsTheTurn) {
    const WAVEFORMATEX format = StereoFormat();
    CDsBaseBuffer buffer;
    ASSERT_EQ(buffer.Create(&format, 3, 44100 * 5, nullptr, nullptr), S_OK);
    ASSERT_EQ(buffer.GetDuplicateCount(), 3u);
    EXPECT_TRUE(g_DsBaseBufferList.Contains(&buffer));
    const int expected[] = {0, 1, 2, 0};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(buffer.GetNextDuplicate(), static_cast<uint32_t>(expected[k])) << k;
        ASSERT_EQ(buffer.Play(false), S_OK);
        EXPECT_TRUE(IsDsPlaying(buffer.GetDsBuffer(expected[k]))) << k;
    }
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
    ASSERT_EQ(buffer.Create(&format, 1, 44100 / 5, nullptr, nullptr), S_OK);  // 0.2 s
    EXPECT_EQ(buffer.GetDuplicateCount(), 0u);
    EXPECT_EQ(buffer.SetPosition(44100 / 10), S_OK);
    uint32_t position = 0;
    EXPECT_EQ(buffer.GetPosition(&position), S_OK);
    EXPECT_EQ(position, 44100u / 10);
    ASSERT_EQ(buffer.Play(false), S_OK);
    EXPECT_TRUE(buffer.IsPlaying());
    EXPECT_TRUE(WaitUntil([&] { return !buffer.IsPlaying(); }));
}

TEST_F(DsBufferTest, ANonLoopingStreamStopsByItselfOnceAfterItsLength) {
    const WAVEFORMATEX format = StereoFormat();
    CDsBaseBuffer stream;
    ASSERT_EQ(stream.Create(&format, 0, 44100 * 5, nullptr, nullptr), S_OK);  // 5 s: the stop mark wraps twice
    EXPECT_TRUE(stream.IsStreaming());
    EXPECT_EQ(stream.GetBufferBytes(), 176400u * 2);
    const DWORD start = GetTickCount();
    ASSERT_EQ(stream.Play(false), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return stream.HasEnded(); }, 20000));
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
    EXPECT_EQ(buffer.Create(nullptr, 1, 100, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(buffer.Create(&format, 1, 0, nullptr, nullptr), E_INVALIDARG);
    ASSERT_EQ(buffer.Create(&format, 1, 100, nullptr, nullptr), S_OK);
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
