// Reading back what the sound device played: a raw capture of interleaved signed 16-bit
// little-endian samples (what the file sink of the test set-up writes), and measures of a
// stretch of one channel: the level of a tone at a frequency (Goertzel over a Hann window),
// the strongest tone in a band, and the RMS level. Levels are fractions of full scale: a
// full-scale sine has amplitude 1 and RMS 0.707.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SRawCapture {
    uint32_t Channels = 2;
    uint32_t Rate = 44100;
    std::vector<int16_t> Samples;  // interleaved; whole frames only

    size_t Frames() const { return Channels ? Samples.size() / Channels : 0; }
    // Channel ch of frames [first, first + count), cut to what there is, as fractions of full scale.
    std::vector<double> Channel(uint32_t ch, size_t first, size_t count) const;
    // The first frame from which the channel's magnitude exceeds the level; Frames() when none.
    size_t FirstSound(uint32_t ch, double level, size_t from = 0) const;
};

// Samples from raw bytes; a partial frame at the end is left out.
SRawCapture ParseRawCapture(const std::vector<uint8_t>& bytes, uint32_t channels, uint32_t rate);
// The same from a file read from the byte offset on (a capture still being written may be
// read again from where the last read ended); false when the file cannot be read.
bool ReadRawCapture(const std::wstring& path, uint32_t channels, uint32_t rate, SRawCapture* capture,
                    uint64_t fromByte = 0);
// The capture file of this run (VELMORA_SOUND_CAPTURE, set by scripts/wine-test.sh) as a
// Windows path; empty when the run has none. Programs the run starts play into it too.
std::wstring CapturePath();
// Bytes of whole stereo frames the capture file holds now; 0 when it cannot be read.
uint64_t CaptureSize(const std::wstring& path);

// Amplitude of the sine of the frequency in the samples.
double ToneAmplitude(const std::vector<double>& samples, double rate, double frequency);
// The same where the tone plays steadily: the median over windows of 50 ms, so that the gaps a
// late wake-up of the device leaves in a capture under load hardly count.
double SteadyToneAmplitude(const std::vector<double>& samples, double rate, double frequency);
// The frequency of the strongest tone between low and high, to the window's
// resolution (rate / samples) by eight; 0 when the samples are empty.
double DominantFrequency(const std::vector<double>& samples, double rate, double low, double high);
double RmsLevel(const std::vector<double>& samples);
