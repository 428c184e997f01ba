// Benchmark: one minute of streamed 44.1 kHz stereo music.
// - a bare vorbisfile decode of the Ogg Vorbis stream into memory;
// - the same minute through our player: the streaming buffer's refills, a quarter (half a
//   second) at a time, with the unscramble, the copy into the ring and the level measure.
// Prints the wall time of each over several runs (best, median, worst) and the ratio of the
// medians (goal: at most 1.2). Needs the sound device of the test scripts (run it with
// scripts/wine-test.sh).
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <windows.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Common/SoundControl/SoundControl.h"
#include "FrameMeter.h"
#include "Lib/user/DuvikAudio/DuvikAudio.h"
#include "common/DuvikAudioWriter.h"

namespace {

constexpr uint32_t kRate = 44100, kSeconds = 60, kRuns = 5;

// A minute of a chord that moves, so the encoder has music-like work.
SPcmSound MakeMusic() {
    SPcmSound pcm;
    pcm.Rate = kRate;
    pcm.Channels = 2;
    pcm.Samples.resize(static_cast<size_t>(kRate) * kSeconds * 2);
    for (uint32_t i = 0; i < kRate * kSeconds; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double root = 220.0 * (1 + (static_cast<int>(t) % 4) / 8.0);
        const double v = 3000 * (std::sin(6.2831853 * root * t) + std::sin(6.2831853 * root * 1.25 * t) +
                                 std::sin(6.2831853 * root * 1.5 * t));
        pcm.Samples[2 * i] = static_cast<int16_t>(v);
        pcm.Samples[2 * i + 1] = static_cast<int16_t>(v * 0.8);
    }
    return pcm;
}

struct SMemory {
    const std::vector<uint8_t>* Bytes;
    size_t At;
};
size_t MemoryRead(void* out, size_t size, size_t count, void* source) {
    SMemory* m = static_cast<SMemory*>(source);
    const size_t n = std::min(count, (m->Bytes->size() - m->At) / size);
    memcpy(out, m->Bytes->data() + m->At, n * size);
    m->At += n * size;
    return n;
}

double BareDecode(const std::vector<uint8_t>& ogg, std::vector<uint8_t>& pcm) {
    const double start = bench::WallMs();
    SMemory memory = {&ogg, 0};
    OggVorbis_File file;
    const ov_callbacks callbacks = {MemoryRead, nullptr, nullptr, nullptr};
    if (ov_open_callbacks(&memory, &file, nullptr, 0, callbacks) < 0) return -1;
    size_t at = 0;
    int stream = 0;
    for (;;) {
        if (pcm.size() - at < 4096) pcm.resize(pcm.size() + (1 << 20));
        const long r = ov_read(&file, reinterpret_cast<char*>(pcm.data() + at), 4096, 0, 2, 1, &stream);
        if (r <= 0) break;
        at += static_cast<size_t>(r);
    }
    ov_clear(&file);
    return bench::WallMs() - start;
}

// The player with its refill reachable: a quarter of the ring at a time.
class CBenchPlayer : public CDuvikAudioPlayer {
public:
    double Refill(std::vector<uint8_t>& ring) {
        const uint32_t quarter = static_cast<uint32_t>(ring.size() / 4);
        const double start = bench::WallMs();
        SeekSource(0);
        for (uint32_t q = 0; q < kSeconds * 2; ++q) Fill(ring.data() + (q % 4) * quarter, (q % 4) * quarter, quarter, false);
        return bench::WallMs() - start;
    }
};

void Print(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    printf("%-40s best %8.1f ms  median %8.1f ms  worst %8.1f ms\n", what, ms.front(), ms[ms.size() / 2], ms.back());
}

}  // namespace

int main() {
    bench::PrintAsItEnds();
    std::vector<uint8_t> ogg;
    if (!EncodeOggVorbis(MakeMusic(), ogg)) return 1;
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"velmora_bench_music.bin";
    const std::vector<uint8_t> file = BuildDuvikAudioFile(ogg, kRate * kSeconds, 0, 0);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, file.data(), static_cast<DWORD>(file.size()), &written, nullptr);
    CloseHandle(h);
    if (!InitSound(GetDesktopWindow()) || !IsSoundOutputRunning()) {
        fprintf(stderr, "no sound device\n");
        return 1;
    }
    std::vector<double> bare, player;
    {
        CBenchPlayer stream;
        if (FAILED(stream.OpenFromPath(path.c_str(), 0))) return 1;
        std::vector<uint8_t> ring(kRate * 4 * 2), pcm;
        for (uint32_t run = 0; run < kRuns; ++run) {
            pcm.clear();
            bare.push_back(BareDecode(ogg, pcm));
            player.push_back(stream.Refill(ring));
        }
    }
    ShutdownSound();
    DeleteFileW(path.c_str());
    printf("one minute of 44.1 kHz stereo Ogg Vorbis (%zu bytes), %u runs\n", ogg.size(), kRuns);
    Print("bare vorbisfile decode into memory", bare);
    Print("player refills, a quarter at a time", player);
    std::sort(bare.begin(), bare.end());
    std::sort(player.begin(), player.end());
    printf("ratio of the medians: %.2fx (goal <= 1.2x)\n", player[kRuns / 2] / bare[kRuns / 2]);
    return 0;
}
