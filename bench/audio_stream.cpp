// Benchmark: one minute of streamed 44.1 kHz stereo music.
// - a bare vorbisfile decode of the Ogg Vorbis stream into memory;
// - the same minute through the refill path of a streaming buffer: on a thread of its own, a
//   quarter of the ring (half a second) at a time under the buffer's lock, with the unscramble,
//   the decode, the lock of the DirectSound buffer, the copy into it and the level measure.
// Both run on a thread of their own and are measured in that thread's CPU time (and wall
// time). A run decodes the minute as many times over as it takes to fill about three seconds
// of thread CPU (counted from an unmeasured warm-up pass of each), so that Wine's 10 ms steps
// of thread time stay well under 1 %. Each run is printed as it ends, then the spread of the runs (best, median,
// worst) and the ratio of the medians, whose goal is at most 1.2. Five runs by default (about
// a minute); a first argument gives another count. Needs the sound device of the test
// scripts (run it with scripts/wine-test.sh).
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <windows.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Common/SoundControl/SoundControl.h"
#include "FrameMeter.h"
#include "Lib/user/DuvikAudio/DuvikAudio.h"
#include "common/DuvikAudioWriter.h"

namespace {

constexpr uint32_t kRate = 44100, kSeconds = 60, kDefaultRuns = 5, kMaxRuns = 50;
constexpr double kRunCpuMs = 3000;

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

// Runs work on a thread of its own; its CPU time (GetThreadTimes, 10 ms steps under Wine, so
// runs last seconds) and wall time in milliseconds.
struct SThreadCost {
    double Cpu = -1, Wall = -1;
};
template <class Work>
struct SThreadRun {
    Work* Job;
    SThreadCost Cost;
};
template <class Work>
DWORD WINAPI RunAndMeasure(void* p) {
    SThreadRun<Work>* run = static_cast<SThreadRun<Work>*>(p);
    const double c0 = bench::ThreadCpuMs(), w0 = bench::WallMs();
    const bool ok = (*run->Job)();
    const double w1 = bench::WallMs(), c1 = bench::ThreadCpuMs();
    if (ok) run->Cost = {c1 - c0, w1 - w0};
    return 0;
}
template <class Work>
SThreadCost OnOwnThread(Work work) {
    SThreadRun<Work> run = {&work, {}};
    HANDLE thread = CreateThread(nullptr, 0, RunAndMeasure<Work>, &run, 0, nullptr);
    if (!thread) return {};
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return run.Cost;
}

bool BareDecode(const std::vector<uint8_t>& ogg, std::vector<uint8_t>& pcm) {
    SMemory memory = {&ogg, 0};
    OggVorbis_File file;
    const ov_callbacks callbacks = {MemoryRead, nullptr, nullptr, nullptr};
    if (ov_open_callbacks(&memory, &file, nullptr, 0, callbacks) < 0) return false;
    size_t at = 0;
    int stream = 0;
    for (;;) {
        if (pcm.size() - at < 4096) pcm.resize(pcm.size() + (1 << 20));
        const long r = ov_read(&file, reinterpret_cast<char*>(pcm.data() + at), 4096, 0, 2, 1, &stream);
        if (r <= 0) break;
        at += static_cast<size_t>(r);
    }
    ov_clear(&file);
    return true;
}

// The streaming player with its thread's refill reachable.
class CBenchPlayer : public CDuvikAudioPlayer {
public:
    // The whole minute, a quarter at a time, from the start, passes times over.
    bool RefillMinute(uint32_t passes) {
        for (uint32_t pass = 0; pass < passes; ++pass) {
            if (!GetSource() || FAILED(GetSource()->Seek(0))) return false;
            for (uint32_t q = 0; q < kSeconds * 2; ++q)
                if (FAILED(RefillQuarter(q % 4))) return false;
        }
        return true;
    }
};

void Print(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const double median = bench::Median(ms);
    printf("%-40s best %8.1f ms  median %8.1f ms  worst %8.1f ms  spread %4.1f %%\n", what, ms.front(), median,
           ms.back(), median > 0 ? 100.0 * (ms.back() - ms.front()) / median : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    bench::PrintAsItEnds();
    uint32_t runs = kDefaultRuns;
    if (argc > 1) runs = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    if (runs < 1 || runs > kMaxRuns) {
        fprintf(stderr, "runs: 1 to %u\n", kMaxRuns);
        return 2;
    }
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
    std::vector<double> bareCpu, bareWall, playerCpu, playerWall;
    bool ok = true;
    {
        CBenchPlayer stream;
        if (FAILED(stream.OpenFromPath(path.c_str(), 0))) return 1;
        std::vector<uint8_t> pcm;
        auto bareDecode = [&](uint32_t passes) {
            for (uint32_t pass = 0; pass < passes; ++pass) {
                pcm.clear();
                if (!BareDecode(ogg, pcm)) return false;
            }
            return true;
        };
        // Warm-up passes (first touch of memory), which also size the runs.
        const SThreadCost bareOnce = OnOwnThread([&] { return bareDecode(1); });
        const SThreadCost refillOnce = OnOwnThread([&] { return stream.RefillMinute(1); });
        if (bareOnce.Cpu < 0 || refillOnce.Cpu < 0) return 1;
        const auto passesFor = [](double cpuMs) {
            return static_cast<uint32_t>(std::ceil(kRunCpuMs / std::max(cpuMs, 10.0)));
        };
        const uint32_t passes = std::max(passesFor(bareOnce.Cpu), passesFor(refillOnce.Cpu));
        printf("one minute of 44.1 kHz stereo Ogg Vorbis (%zu bytes), %u runs, each on a thread of its own\n",
               ogg.size(), runs);
        printf("each run decodes the minute %u times over\n", passes);
        printf("run   bare CPU ms  bare wall ms  refill CPU ms  refill wall ms  ratio\n");
        for (uint32_t run = 0; run < runs && ok; ++run) {
            const SThreadCost bare = OnOwnThread([&] { return bareDecode(passes); });
            const SThreadCost refill = OnOwnThread([&] { return stream.RefillMinute(passes); });
            ok = bare.Cpu >= 0 && refill.Cpu >= 0;
            bareCpu.push_back(bare.Cpu), bareWall.push_back(bare.Wall);
            playerCpu.push_back(refill.Cpu), playerWall.push_back(refill.Wall);
            if (ok)
                printf("%3u %13.1f %13.1f %14.1f %15.1f  %.2fx\n", run + 1, bare.Cpu, bare.Wall, refill.Cpu, refill.Wall,
                       bare.Cpu > 0 ? refill.Cpu / bare.Cpu : 0.0);
        }
    }
    ShutdownSound();
    DeleteFileW(path.c_str());
    if (!ok) {
        fprintf(stderr, "a run failed\n");
        return 1;
    }
    Print("bare vorbisfile decode, thread CPU", bareCpu);
    Print("bare vorbisfile decode, wall", bareWall);
    Print("ring refills under the lock, thread CPU", playerCpu);
    Print("ring refills under the lock, wall", playerWall);
    const double bareMedian = bench::Median(bareCpu), playerMedian = bench::Median(playerCpu);
    printf("ratio of the CPU medians: %.2fx (goal <= 1.2x)\n", playerMedian / bareMedian);
    return 0;
}
