// Audio files and sound packs written by our tool, read and played by the player.
#include <gtest/gtest.h>

#include <cmath>

#include "Lib/user/DuvikAudio/DuvikAudio.h"
#include "sound/SoundFixture.h"

using namespace DuvikAudio;

namespace {
// The player with its source's fill reachable, to read what it writes.
class CTestPlayer : public CDuvikAudioPlayer {
public:
    HRESULT FillFor(std::vector<int16_t>& out, uint32_t frames, bool loop) {
        out.assign(static_cast<size_t>(frames) * 2, 0);
        return GetSource()->Fill(out.data(), 0, frames * 4, loop);
    }
    HRESULT SeekTo(uint32_t frame) { return GetSource()->Seek(frame); }
    uint32_t SourceFrame() {
        uint32_t frame = 0;
        GetSource()->GetPosition(&frame);
        return frame;
    }
};

// Peak magnitude of each tenth of a second (stereo 44.1 kHz samples).
std::vector<int> TenthPeaks(const std::vector<int16_t>& samples) {
    std::vector<int> peaks;
    for (size_t at = 0; at + 8820 <= samples.size(); at += 8820) {
        int peak = 0;
        for (size_t i = at; i < at + 8820; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
        peaks.push_back(peak);
    }
    return peaks;
}

// Frequency from the rising zero crossings of the left channel.
double ToneFrequency(const int16_t* samples, size_t frames, uint32_t rate) {
    size_t first = 0, last = 0, count = 0;
    for (size_t i = 1; i < frames; ++i) {
        if (samples[2 * (i - 1)] < 0 && samples[2 * i] >= 0) {
            if (count == 0) first = i;
            last = i;
            ++count;
        }
    }
    return count > 1 ? (count - 1) * static_cast<double>(rate) / (last - first) : 0.0;
}
}  // namespace

using AudioFileTest = SoundDeviceTest;

TEST_F(AudioFileTest, APackOfThreeCopiesRotatesItsDuplicates) {
    const std::wstring path = m_folder.File(L"se0000.bin");
    ASSERT_TRUE(WriteWholeFile(path, MakePack({MakeToneFile(0.5, 440), MakeToneFile(1.5, 660), MakeToneFile(0.3, 880)})));
    CDuvikAudioPlayer player;
    ASSERT_EQ(OpenDuvikPackEntryInPlayer(&player, path.c_str(), 1, 3), S_OK);
    EXPECT_EQ(player.GetHeader().Length, 66150u);
    EXPECT_EQ(player.GetDuplicateCount(), 3u);
    for (uint32_t k : {0u, 1u, 2u, 0u}) {
        EXPECT_EQ(player.GetNextDuplicate(), k);
        ASSERT_EQ(player.Play(false), S_OK);
    }
    // The last entry runs to the end of the pack; an index equal to the count is not there.
    EXPECT_EQ(OpenDuvikPackEntryInPlayer(&player, path.c_str(), 2, 1), S_OK);
    EXPECT_EQ(player.GetHeader().Length, 13230u);
    EXPECT_EQ(OpenDuvikPackEntryInPlayer(&player, path.c_str(), 3, 1), E_AUDIO_NOT_FOUND);
}

TEST_F(AudioFileTest, LoopedFilesAreStreamedAndRefuseCopies) {
    const std::wstring looped = m_folder.File(L"loop.bin"), plain = m_folder.File(L"plain.bin"),
                       bad = m_folder.File(L"bad.bin");
    ASSERT_TRUE(WriteWholeFile(looped, MakeToneFile(1.0, 440, 4410, 0)));
    ASSERT_TRUE(WriteWholeFile(plain, MakeToneFile(1.0, 440)));
    ASSERT_TRUE(WriteWholeFile(bad, MakeToneFile(1.0, 440, 4410, 4410)));
    CDuvikAudioPlayer player;
    EXPECT_EQ(player.OpenFromPath(looped.c_str(), 3), E_DS_HAS_DUPLICATES);
    ASSERT_EQ(player.OpenFromPath(looped.c_str(), 1), S_OK);
    EXPECT_TRUE(player.IsStreaming());
    EXPECT_EQ(player.GetLevelMapLength(), 20u);
    ASSERT_EQ(player.OpenFromPath(plain.c_str(), 1), S_OK);
    EXPECT_FALSE(player.IsStreaming());
    EXPECT_EQ(player.GetDuplicateCount(), 0u);
    // A loop end at or below the loop start is refused.
    EXPECT_EQ(player.OpenFromPath(bad.c_str(), 0), E_DATA_DAMAGED);
}

TEST_F(AudioFileTest, AStaticBufferHoldsTheDecodedToneAndItsLevelMap) {
    // 1.05 s: loud for the first half second, then silent.
    SPcmSound pcm = MakeTone(44100, 2, 1.05, 441, 10000);
    for (size_t i = 44100; i < pcm.Samples.size(); ++i) pcm.Samples[i] = 0;
    std::vector<uint8_t> ogg;
    ASSERT_TRUE(EncodeOggVorbis(pcm, ogg));
    const std::wstring path = m_folder.File(L"tone.bin");
    ASSERT_TRUE(WriteWholeFile(path, BuildDuvikAudioFile(ogg, pcm.Frames(), 0, 0)));
    CDuvikAudioPlayer player;
    ASSERT_EQ(player.OpenFromPath(path.c_str(), 1), S_OK);
    ASSERT_EQ(player.GetLevelMapLength(), 10u);  // the last twentieth is not measured
    for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(player.GetLevelMap()[k], k < 5 ? 0xFF : 0) << k;

    // The 8-bit measure: a tenth is loud when a sample lies more than 6 from 128.
    std::vector<uint8_t> bytes8(3 * 17640, 128);
    bytes8[17640 + 100] = 135;
    bytes8[2 * 17640 + 100] = 122;
    ASSERT_EQ(player.MeasureLevels8(bytes8.data(), 0, static_cast<uint32_t>(bytes8.size())), S_OK);
    EXPECT_EQ(player.GetLevelMap()[0], 0);
    EXPECT_EQ(player.GetLevelMap()[1], 0xFF);
    EXPECT_EQ(player.GetLevelMap()[2], 0);
    EXPECT_EQ(player.GetLevelMap()[3], 0xFF) << "beyond the bytes given";

    IDirectSoundBuffer* buffer = player.GetDsBuffer();
    void* data = nullptr;
    DWORD bytes = 0;
    ASSERT_EQ(buffer->Lock(0, 0, &data, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), S_OK);
    EXPECT_EQ(bytes, pcm.Frames() * 4);
    const int16_t* samples = static_cast<const int16_t*>(data);
    EXPECT_NEAR(ToneFrequency(samples, 22050, 44100), 441.0, 2.0);
    int peak = 0;
    for (size_t i = 0; i < 44100; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    EXPECT_NEAR(peak, 10000, 1500);
    buffer->Unlock(data, bytes, nullptr, 0);
}

TEST_F(AudioFileTest, FillsLoopBetweenTheLoopPointsAndStopAtTheEndOtherwise) {
    const std::wstring path = m_folder.File(L"loop.bin");
    // Half a second of tone, looping over its second half (frames 11025 to 22050).
    ASSERT_TRUE(WriteWholeFile(path, MakeToneFile(0.5, 440, 11025, 22050, 10000)));
    CTestPlayer player;
    ASSERT_EQ(player.OpenFromPath(path.c_str(), 0), S_OK);
    player.Stop(true);
    std::vector<int16_t> out;
    ASSERT_EQ(player.SeekTo(0), S_OK);
    ASSERT_EQ(player.FillFor(out, 44100 * 2, true), S_OK);
    for (int peak : TenthPeaks(out)) EXPECT_GT(peak, 5000);
    EXPECT_GE(player.SourceFrame(), 11025u);
    EXPECT_LE(player.SourceFrame(), 22050u);
    ASSERT_EQ(player.SeekTo(0), S_OK);
    ASSERT_EQ(player.FillFor(out, 44100, false), S_OK);
    const std::vector<int> peaks = TenthPeaks(out);
    EXPECT_GT(peaks[3], 5000);
    for (size_t k = 6; k < peaks.size(); ++k) EXPECT_EQ(peaks[k], 0) << k;

    // A loop start beyond the data yields nothing after its seek: the fill ends with silence
    // instead of seeking without end.
    const std::wstring beyond = m_folder.File(L"beyond.bin");
    ASSERT_TRUE(WriteWholeFile(beyond, MakeToneFile(0.5, 440, 22050, 0)));
    ASSERT_EQ(player.OpenFromPath(beyond.c_str(), 0), S_OK);
    player.Stop(true);
    ASSERT_EQ(player.FillFor(out, 44100 * 2, true), S_OK);
    EXPECT_EQ(TenthPeaks(out).back(), 0);
}

TEST(AudioFile, DamagedHeadersAndPacksAreRefused) {
    CTempFolder folder;
    const std::wstring path = folder.File(L"pack.bin");
    const std::vector<uint8_t> pack = MakePack({MakeToneFile(0.1, 440), MakeToneFile(0.1, 880)});
    CPartialFile window;
    ASSERT_TRUE(WriteWholeFile(path, pack));
    EXPECT_EQ(OpenDuvikPackEntryByPath(&window, path.c_str(), 1), S_OK);
    EXPECT_EQ(OpenDuvikPackEntryByPath(&window, path.c_str(), 2), E_AUDIO_NOT_FOUND);

    struct SCase {
        const char* What;
        size_t At;
        uint8_t Xor;
        size_t CrcFrom, CrcTo;  // re-fitted block; CrcTo 0: none
        HRESULT Expected;
    };
    const size_t audio = 18 + 12;  // entry 0's audio file
    const SCase cases[] = {
        {"pack CRC byte", 8, 0x01, 0, 0, E_DATA_DAMAGED},
        {"pack magic", 0, 0x20, 0, 8, E_DATA_DAMAGED},
        {"pack version", 4, 0x01, 0, 8, E_DATA_DAMAGED},
        {"pack tag", 10, 0x01, 10, 16, E_DATA_DAMAGED},
        {"entry CRC", 22, 0x80, 0, 0, E_DATA_DAMAGED},
        {"entry offset 0", 18, 30, 18, 22, E_DATA_DAMAGED},  // 30 ^ 30 = 0, CRC re-fitted
        {"entry inside the table", 18, 30 ^ 20, 18, 22, E_DATA_DAMAGED},
        {"entry count 3", 14, 0x01, 10, 16, E_DATA_DAMAGED},  // reads the first audio file as entry 2
        {"audio header CRC", audio + 43, 0x01, 0, 0, E_DATA_DAMAGED},
        {"audio version", audio + 4, 0x02, audio, audio + 8, E_DATA_DAMAGED},
        {"audio tag", audio + 10, 0x01, audio + 10, audio + 42, E_DATA_DAMAGED},
    };
    for (const SCase& c : cases) {
        std::vector<uint8_t> bytes = pack;
        bytes[c.At] ^= c.Xor;
        if (c.CrcTo) RefitCrc16(bytes, c.CrcFrom, c.CrcTo);
        window.Close();
        ASSERT_TRUE(WriteWholeFile(path, bytes));
        HRESULT hr = OpenDuvikPackEntryByPath(&window, path.c_str(), c.At == 14 ? 2 : 0);
        if (SUCCEEDED(hr)) {
            SAudioHeader header;
            hr = ReadDuvikAudioHeader(&window, &header);
        }
        EXPECT_EQ(hr, c.Expected) << c.What;
    }
}
