// The capture reader and the tone measures, on synthetic samples of known tones.
#include <gtest/gtest.h>

#include <cmath>

#include "common/TestSupport.h"
#include "common/ToneAnalysis.h"

namespace {

// Checks the capture reader and the tone measures against input whose answer is known beforehand.
// The tone test sends MakeCapture's bytes through a file, ReadRawCapture and Channel before it
// measures, so its results depend on the reader as well. The other two tests use short byte lists,
// where the cut at whole frames can be counted by hand.
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

// Frequency is in Hz and Amplitude a fraction of full scale: 0.5 peaks at 16384. One channel's
// amplitudes must not sum above 1, or the sample no longer fits int16_t.
struct STone {
    double Frequency, Amplitude;
};

// Interleaved 16-bit little-endian stereo: silence for the lead frames, then each channel's
// tones summed.
std::vector<uint8_t> MakeCapture(size_t lead, size_t frames, const std::vector<STone> (&tones)[2]) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < lead + frames; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            double v = 0.0;
            if (i >= lead) {
                // Phase counts from the end of the lead, so the first frame after it is sin 0,
                // still silent.
                for (const STone& t : tones[ch]) v += t.Amplitude * std::sin(2.0 * kPi * t.Frequency * (i - lead) / kRate);
            }
            const int16_t s = static_cast<int16_t>(std::lround(v * 32767.0));
            bytes.push_back(static_cast<uint8_t>(s & 0xFF));
            bytes.push_back(static_cast<uint8_t>((static_cast<uint16_t>(s) >> 8) & 0xFF));
        }
    }
    return bytes;
}

TEST(ToneAnalysisTest, RawSamplesAreSignedLittleEndianInWholeFrames) {
    // Two channels make 4 bytes a frame: nine bytes give two frames and the last byte is dropped.
    const std::vector<uint8_t> bytes = {0x34, 0x12, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F, 0x01};
    const SRawCapture capture = ParseRawCapture(bytes, 2, 48000);
    ASSERT_EQ(2u, capture.Frames());
    EXPECT_EQ((std::vector<int16_t>{0x1234, -1, -32768, 32767}), capture.Samples);
    EXPECT_EQ(48000u, capture.Rate);
    EXPECT_EQ((std::vector<double>{-1.0}), capture.Channel(0, 1, 5));  // cut to what there is
    EXPECT_TRUE(capture.Channel(2, 0, 1).empty());
    EXPECT_EQ(0u, ParseRawCapture(bytes, 0, 48000).Frames());
}

TEST(ToneAnalysisTest, TonesAreFoundAtTheirFrequencyAndLevel) {
    const size_t lead = 4410, frames = 44100;
    const std::vector<STone> tones[2] = {{{440.0, 0.5}}, {{1000.5, 0.25}, {3000.0, 0.1}}};
    CTempFolder folder;
    const std::wstring path = folder.File(L"capture.raw");
    ASSERT_TRUE(WriteWholeFile(path, MakeCapture(lead, frames, tones)));

    SRawCapture capture;
    ASSERT_TRUE(ReadRawCapture(path, 2, 44100, &capture));
    ASSERT_EQ(lead + frames, capture.Frames());
    const size_t start = capture.FirstSound(0, 0.01);
    EXPECT_GE(start, lead);
    EXPECT_LE(start, lead + 5);
    // A threshold above the 0.5 peak finds nothing, which is answered with the frame count.
    EXPECT_EQ(capture.Frames(), capture.FirstSound(0, 0.6));  // never that loud

    // Half a second holds 220 whole cycles of 440 Hz but 500.25 of 1000.5 Hz, the off-bin case.
    const std::vector<double> left = capture.Channel(0, lead, 22050);
    const std::vector<double> right = capture.Channel(1, lead, 22050);
    EXPECT_NEAR(440.0, DominantFrequency(left, kRate, 100.0, 2000.0), 1.0);
    EXPECT_NEAR(0.5, ToneAmplitude(left, kRate, 440.0), 0.01);
    EXPECT_LT(ToneAmplitude(left, kRate, 880.0), 0.005);
    EXPECT_NEAR(0.5 / std::sqrt(2.0), RmsLevel(left), 0.005);

    // Two tones on one channel are measured apart, the off-bin one too.
    EXPECT_NEAR(1000.5, DominantFrequency(right, kRate, 500.0, 2000.0), 1.0);
    // The band starts at 2000 Hz to shut out the stronger 1000.5 Hz tone.
    EXPECT_NEAR(3000.0, DominantFrequency(right, kRate, 2000.0, 4000.0), 1.0);
    EXPECT_NEAR(0.25, ToneAmplitude(right, kRate, 1000.5), 0.01);
    EXPECT_NEAR(0.1, ToneAmplitude(right, kRate, 3000.0), 0.005);

    // Silence measures nothing.
    const std::vector<double> quiet = capture.Channel(1, 0, lead);
    EXPECT_LT(ToneAmplitude(quiet, kRate, 1000.5), 1e-6);
    EXPECT_EQ(0.0, RmsLevel(quiet));
}

TEST(ToneAnalysisTest, CaptureIsReadOnFromAnOffset) {
    CTempFolder folder;
    const std::wstring path = folder.File(L"capture.raw");
    ASSERT_TRUE(WriteWholeFile(path, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6}));
    SRawCapture capture;
    ASSERT_TRUE(ReadRawCapture(path, 2, 44100, &capture, 4));
    EXPECT_EQ((std::vector<int16_t>{3, 4}), capture.Samples);  // one whole frame of the 7 bytes left
    // An offset past the 11 bytes succeeds with no frames and replaces the earlier samples; only
    // the missing file fails.
    ASSERT_TRUE(ReadRawCapture(path, 2, 44100, &capture, 100));
    EXPECT_EQ(0u, capture.Frames());
    EXPECT_FALSE(ReadRawCapture(folder.File(L"missing.raw"), 2, 44100, &capture));
}

}  // namespace
