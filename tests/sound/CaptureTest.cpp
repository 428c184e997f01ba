// What the program plays reaches the tests' ALSA file sink (16-bit stereo, 44.1 kHz).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "Lib/user/DuvikAudio/DuvikAudio.h"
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

// Left-channel samples of the capture from a byte offset.
std::vector<int16_t> ReadLeft(const std::wstring& path, uint64_t from) {
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    std::vector<int16_t> left;
    for (uint64_t at = from & ~3ull; at + 4 <= bytes.size(); at += 4)
        left.push_back(static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8));
    return left;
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
    const uint64_t before = FileSize(capture);
    ASSERT_EQ(player.Play(false), S_OK);
    // A second of sound at 176400 bytes per second, and some of the device's latency.
    ASSERT_TRUE(WaitUntil([&] { return FileSize(capture) >= before + 176400 * 3 / 2; }));
    const std::vector<int16_t> left = ReadLeft(capture, before);
    // The loud part: where the tone is, its crossings give its frequency.
    size_t first = left.size(), last = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        if (std::abs(static_cast<int>(left[i])) > 3000) {
            first = std::min(first, i);
            last = i;
        }
    }
    ASSERT_LT(first, last) << "no tone in " << left.size() << " captured frames";
    EXPECT_NEAR(static_cast<double>(last - first), 44100.0, 44100.0 * 0.1);
    size_t crossings = 0;
    for (size_t i = first + 1; i <= last; ++i)
        if (left[i - 1] < 0 && left[i] >= 0) ++crossings;
    EXPECT_NEAR(crossings * 44100.0 / (last - first), 1000.0, 20.0);
}
