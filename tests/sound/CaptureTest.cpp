// What the program plays reaches the tests' ALSA file sink (16-bit stereo, 44.1 kHz).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "Lib/user/DuvikAudio/DuvikAudio.h"
#include "common/ToneAnalysis.h"
#include "sound/SoundFixture.h"

namespace {
// The capture file of this run as a Windows path.
std::wstring CapturePath() {
    const char* path = getenv("VELMORA_SOUND_CAPTURE");
    wchar_t wide[MAX_PATH] = L"Z:";
    if (!path || !*path || !MultiByteToWideChar(CP_UTF8, 0, path, -1, wide + 2, MAX_PATH - 2)) return std::wstring();
    for (wchar_t* p = wide; *p; ++p)
        if (*p == L'/') *p = L'\\';
    return wide;
}

uint64_t FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}
}  // namespace

using CaptureTest = SoundDeviceTest;

TEST_F(CaptureTest, APlayedToneArrivesInTheFileSinkAtItsFrequency) {
    const std::wstring capture = CapturePath();
    ASSERT_FALSE(capture.empty()) << "VELMORA_SOUND_CAPTURE is set by scripts/wine-test.sh";
    const std::wstring path = m_folder.File(L"tone.bin");
    ASSERT_TRUE(WriteWholeFile(path, MakeToneFile(1.0, 1000, 0, 0, 12000)));
    CDuvikAudioPlayer player;
    ASSERT_EQ(player.OpenFromPath(path.c_str(), 1), S_OK);
    const uint64_t before = FileSize(capture) & ~3ull;  // whole frames
    ASSERT_EQ(player.Play(false), S_OK);
    // A second of sound at 176400 bytes per second, and some of the device's latency.
    ASSERT_TRUE(WaitUntil([&] { return FileSize(capture) >= before + 176400 * 3 / 2; }));
    SRawCapture played;
    ASSERT_TRUE(ReadRawCapture(capture, 2, 44100, &played, before));
    // Where the tone is, its strongest frequency is its own: a short stretch from its start, so
    // that a late wake-up of the device under load (a gap in the capture) hardly counts.
    const size_t first = played.FirstSound(0, 3000 / 32768.0);
    ASSERT_LT(first, played.Frames()) << "no tone in " << played.Frames() << " captured frames";
    const std::vector<double> stretch = played.Channel(0, first + 441, 8192);
    ASSERT_EQ(stretch.size(), 8192u);
    EXPECT_NEAR(DominantFrequency(stretch, 44100, 200, 5000), 1000.0, 10.0);
    EXPECT_NEAR(ToneAmplitude(stretch, 44100, 1000), 12000 / 32768.0, 0.08);
}
