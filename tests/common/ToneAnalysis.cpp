/*
 * Turns raw sound captures into samples and measures the tones in them. ParseRawCapture builds the
 * interleaved samples, Channel cuts out one channel scaled to full scale, and the measuring
 * functions work on that vector. The tone measures share a Hann window and a single-frequency
 * Goertzel pass, while RmsLevel takes the samples unwindowed. Nothing is kept between calls.
 */
#include "common/ToneAnalysis.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Maps -32768 to exactly -1 and 32767 to just under 1.
constexpr double kFullScale = 32768.0;

// |X(f)| of samples already windowed, by the Goertzel recurrence.
double Magnitude(const std::vector<double>& x, double rate, double frequency) {
    const double coeff = 2.0 * std::cos(2.0 * kPi * frequency / rate);
    double s1 = 0.0, s2 = 0.0;
    for (double v : x) {
        const double s0 = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // Rounding can push a power near zero slightly negative, and its square root would then be
    // NaN.
    return power > 0.0 ? std::sqrt(power) : 0.0;
}

// The samples times a Hann window, and the window's sum (its gain for a tone).
std::vector<double> Windowed(const std::vector<double>& x, double* gain) {
    std::vector<double> out(x);
    const size_t n = x.size();
    *gain = static_cast<double>(n);
    // A single sample would divide by n - 1 = 0 below, so it stays unweighted with a gain of 1.
    if (n < 2) return out;
    *gain = 0.0;
    for (size_t i = 0; i < n; ++i) {
        // The weight runs from 0 at both ends to 1 in the middle: five samples get 0, 0.5, 1, 0.5,
        // 0, a gain of 2.
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / (n - 1));
        out[i] *= w;
        *gain += w;
    }
    return out;
}

// The frequency of the largest magnitude from low to high in steps.
double Strongest(const std::vector<double>& x, double rate, double low, double high, double step) {
    // Starting below zero lets the first frequency win even in silence, so silence yields low. On
    // a tie the lower frequency stays.
    double best = low, bestMagnitude = -1.0;
    for (double f = low; f <= high; f += step) {
        const double m = Magnitude(x, rate, f);
        if (m > bestMagnitude) {
            bestMagnitude = m;
            best = f;
        }
    }
    return best;
}

}  // namespace

std::vector<double> SRawCapture::Channel(uint32_t ch, size_t first, size_t count) const {
    std::vector<double> out;
    if (ch >= Channels || first >= Frames()) return out;
    // Comparing with the frames left avoids overflow in first + count, so a huge count means up to
    // the end. With 100 frames, first 90 and count 50 give 10.
    const size_t n = count < Frames() - first ? count : Frames() - first;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(Samples[(first + i) * Channels + ch] / kFullScale);
    return out;
}

size_t SRawCapture::FirstSound(uint32_t ch, double level, size_t from) const {
    if (ch >= Channels) return Frames();
    for (size_t i = from; i < Frames(); ++i) {
        if (std::fabs(Samples[i * Channels + ch] / kFullScale) > level) return i;
    }
    return Frames();
}

SRawCapture ParseRawCapture(const std::vector<uint8_t>& bytes, uint32_t channels, uint32_t rate) {
    SRawCapture capture;
    capture.Channels = channels;
    capture.Rate = rate;
    if (channels == 0) return capture;
    // A stereo frame is 4 bytes, so 10 bytes give 2 frames and the last 2 bytes are dropped.
    const size_t frameBytes = 2u * channels;
    const size_t frames = bytes.size() / frameBytes;
    capture.Samples.resize(frames * channels);
    for (size_t i = 0; i < capture.Samples.size(); ++i) {
        // The low byte comes first: 00 80 makes 0x8000, which the signed cast turns into -32768.
        const uint16_t v = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        capture.Samples[i] = static_cast<int16_t>(v);
    }
    return capture;
}

bool ReadRawCapture(const std::wstring& path, uint32_t channels, uint32_t rate, SRawCapture* capture,
                    uint64_t fromByte) {
    // Sharing for write and delete lets this open succeed while the capture's writer still holds
    // the file.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{}, start{};
    start.QuadPart = static_cast<LONGLONG>(fromByte);
    std::vector<uint8_t> bytes;
    // The offset must lie on a frame boundary, or the samples land in the wrong channels.
    bool ok = GetFileSizeEx(file, &size) && SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
    // An offset at or past the end is no failure: the capture comes back with no samples.
    if (ok && static_cast<uint64_t>(size.QuadPart) > fromByte) {
        bytes.resize(static_cast<size_t>(size.QuadPart - start.QuadPart));
        DWORD read = 0;
        ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
        bytes.resize(read);
    }
    CloseHandle(file);
    if (!ok) return false;
    *capture = ParseRawCapture(bytes, channels, rate);
    return true;
}

double ToneAmplitude(const std::vector<double>& samples, double rate, double frequency) {
    if (samples.empty()) return 0.0;
    double gain = 0.0;
    const std::vector<double> x = Windowed(samples, &gain);
    // A sine of amplitude A gives a magnitude of about A x gain / 2, which this undoes: magnitude
    // 25 with gain 100 gives 0.5.
    return 2.0 * Magnitude(x, rate, frequency) / gain;
}

double SteadyToneAmplitude(const std::vector<double>& samples, double rate, double frequency) {
    // At 44100 Hz this is 2205 samples. The rate must be at least 20, or the window would be empty
    // and the loop would not advance.
    const size_t window = static_cast<size_t>(rate / 20);  // 50 ms
    std::vector<double> amplitudes;
    for (size_t at = 0; at + window <= samples.size(); at += window)
        amplitudes.push_back(ToneAmplitude(std::vector<double>(samples.begin() + at, samples.begin() + at + window),
                                           rate, frequency));
    // Samples shorter than one window are measured whole.
    if (amplitudes.empty()) return ToneAmplitude(samples, rate, frequency);
    // Puts the median in its place without a full sort; for an even count it is the upper of the
    // middle two. Amplitudes 0.5, 0, 0.5, 0.1, 0.5 give 0.5, so two windows with gaps do not
    // count.
    std::nth_element(amplitudes.begin(), amplitudes.begin() + amplitudes.size() / 2, amplitudes.end());
    return amplitudes[amplitudes.size() / 2];
}

double DominantFrequency(const std::vector<double>& samples, double rate, double low, double high) {
    if (samples.empty() || high < low) return 0.0;
    double gain = 0.0;
    const std::vector<double> x = Windowed(samples, &gain);
    // A window's main lobe spans four bins: a scan by bins finds it, a finer one its top.
    const double bin = rate / samples.size();
    const double coarse = Strongest(x, rate, low, high, bin);
    // The finer scan covers one bin to each side, kept within the band. With 4410 samples at 44100
    // Hz, a bin is 10 Hz and the fine step 1.25 Hz.
    const double from = coarse - bin > low ? coarse - bin : low;
    const double to = coarse + bin < high ? coarse + bin : high;
    return Strongest(x, rate, from, to, bin / 8.0);
}

double RmsLevel(const std::vector<double>& samples) {
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    for (double v : samples) sum += v * v;
    return std::sqrt(sum / samples.size());
}

std::wstring CapturePath() {
    const char* path = getenv("VELMORA_SOUND_CAPTURE");
    // Wine maps drive Z: to the Unix root by default, so an absolute /tmp/a.raw becomes
    // Z:\tmp\a.raw. The conversion writes after these two characters.
    wchar_t wide[MAX_PATH] = L"Z:";
    if (!path || !*path || !MultiByteToWideChar(CP_UTF8, 0, path, -1, wide + 2, MAX_PATH - 2)) return std::wstring();
    for (wchar_t* p = wide; *p; ++p)
        if (*p == L'/') *p = L'\\';
    return wide;
}

uint64_t CaptureSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    // Rounds down to 4-byte stereo frames, 4103 to 4100, so the result can serve as the start
    // offset of a later stereo read.
    return ((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) & ~3ull;
}
