// The frame measures the frame benchmarks print, side by side:
//
// - wall: QueryPerformanceCounter over the engine's part of the frame, the update and the
//   draw submission: the main thread's time for it, waits for the device's thread included.
//   Each block's mean is taken, and the figure is the median of the blocks, so that a burst
//   of load on the machine does not move it. This is the figure the goals are measured on:
//   it is exact to the microsecond, and its ratios repeat from run to run.
// - thread CPU: CPU time of the calling thread (GetThreadTimes) spent in the same part. Under
//   Wine the device's commands are queued to a worker thread and rasterised in software by
//   more threads, so this figure holds the engine's work and the driver's front end (whose
//   waits for the device's thread spin, and so count), but not the drawing of the pixels.
//   Wine counts thread time in 10 ms steps, so the figure is a sampled one: it is read around
//   each frame's engine part and summed over all measured frames (a 10 ms step falls in a
//   part in proportion to its length); right after the engine part the time is read once
//   more, and that empty window, which holds only the cost of one reading, is subtracted. It
//   is printed with its standard error over the blocks, which for a part of a fraction of a
//   millisecond stays large at any run length a benchmark can afford.
// - process CPU: CPU time of every thread of the process (GetProcessTimes) over whole frames,
//   the present and the drain of the device included, median of the blocks. Here it holds
//   the software rasteriser, which on real hardware would be GPU time.
//
// How long a case runs: by default its frames per block are sized from the wall time of the
// warm-up frames so that the case takes about the seconds its program gives it (every frame
// benchmark finishes within two minutes), never more than the program's long count. The
// first argument "long" takes the long count of frames per block (a steadier, much longer
// run); a number takes that many frames per block.
#pragma once
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace bench {

inline double WallMs() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

inline double FileTimeMs(const FILETIME& t) {
    return (static_cast<double>(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) / 10000.0;
}

inline double ThreadCpuMs() {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    return FileTimeMs(kernel) + FileTimeMs(user);
}

inline double ProcessCpuMs() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return FileTimeMs(kernel) + FileTimeMs(user);
}

// Milliseconds per frame.
struct SFrameCost {
    double ThreadCpu = 0;
    double ThreadCpuError = 0;  // standard error of ThreadCpu
    double Wall = 0;
    double ProcessCpu = 0;
    int FramesPerBlock = 0;  // as measured
};

// Output goes out line by line, so that a run shows as soon as it ends even through a pipe.
inline void PrintAsItEnds() { std::setvbuf(stdout, nullptr, _IONBF, 0); }

struct SRunLength {
    int FramesPerBlock = 0;  // 0: sized from CaseSeconds, at most LongFramesPerBlock
    int LongFramesPerBlock = 0;
    double CaseSeconds = 0;
};

inline SRunLength RunLength(int argc, char** argv, int longFramesPerBlock, double caseSeconds) {
    SRunLength r;
    r.LongFramesPerBlock = longFramesPerBlock;
    r.CaseSeconds = caseSeconds;
    if (argc > 1 && std::strcmp(argv[1], "long") == 0) {
        r.FramesPerBlock = longFramesPerBlock;
    } else if (argc > 1) {
        const int frames = std::atoi(argv[1]);
        if (frames > 0) r.FramesPerBlock = frames;
    }
    return r;
}

inline const char* RunLengthName(const SRunLength& r) {
    return r.FramesPerBlock == 0 ? "by time" : r.FramesPerBlock == r.LongFramesPerBlock ? "long" : "given";
}

inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

constexpr double kWarmUpMsCap = 3000.0;

// Runs warm-up frames (slow frames end them after about kWarmUpMsCap), then blocks of frames.
// engine() is the measured part (update + draw submission); rest() the remainder of the frame
// (clear, present), outside the thread and wall figures but inside the process figure.
template <class TEngine, class TRest>
SFrameCost MeasureFrames(int warmUp, int blocks, const SRunLength& length, TEngine engine, TRest rest) {
    // Slow frames end the warm-up after a few seconds, whatever its count.
    const double warmUpStart = WallMs();
    double timedStart = warmUpStart;
    int timedFrom = -1, ran = 0;
    while (ran < warmUp) {
        if (ran == warmUp / 2) {  // the first frames settle caches and uploads
            timedStart = WallMs();
            timedFrom = ran;
        }
        engine();
        rest();
        ++ran;
        if (ran >= 4 && WallMs() - warmUpStart > kWarmUpMsCap) break;
    }
    if (timedFrom < 0 || timedFrom >= ran) {
        timedStart = warmUpStart;
        timedFrom = 0;
    }
    int framesPerBlock = length.FramesPerBlock;
    if (framesPerBlock <= 0) {
        const int timed = ran - timedFrom;
        const double frameMs = timed > 0 ? std::max(0.001, (WallMs() - timedStart) / timed) : 1.0;
        const double frames = length.CaseSeconds * 1000.0 / frameMs / std::max(1, blocks);
        framesPerBlock = static_cast<int>(std::min<double>(std::max(1, length.LongFramesPerBlock), frames));
        framesPerBlock = std::max(framesPerBlock, 2);
    }
    std::vector<double> threads, walls, processes;
    for (int b = 0; b < blocks; ++b) {
        double thread = 0, wall = 0;
        const double processStart = ProcessCpuMs();
        for (int i = 0; i < framesPerBlock; ++i) {
            const double t0 = ThreadCpuMs(), w0 = WallMs();
            engine();
            const double w1 = WallMs(), t1 = ThreadCpuMs();
            const double t2 = ThreadCpuMs();  // the empty window: one reading's own cost
            thread += (t1 - t0) - (t2 - t1);
            wall += w1 - w0;
            rest();
        }
        threads.push_back(thread / framesPerBlock);
        walls.push_back(wall / framesPerBlock);
        processes.push_back((ProcessCpuMs() - processStart) / framesPerBlock);
    }
    SFrameCost cost;
    double sum = 0, squares = 0;
    for (double t : threads) sum += t;
    cost.ThreadCpu = sum / blocks;
    for (double t : threads) squares += (t - cost.ThreadCpu) * (t - cost.ThreadCpu);
    cost.ThreadCpuError = blocks > 1 ? std::sqrt(squares / (blocks - 1) / blocks) : 0;
    cost.Wall = Median(walls);
    cost.ProcessCpu = Median(processes);
    cost.FramesPerBlock = framesPerBlock;
    return cost;
}

template <class TEngine, class TRest>
SFrameCost MeasureFrames(int warmUp, int blocks, int framesPerBlock, TEngine engine, TRest rest) {
    SRunLength length;
    length.FramesPerBlock = length.LongFramesPerBlock = framesPerBlock;
    return MeasureFrames(warmUp, blocks, length, engine, rest);
}

inline void PrintCost(const char* name, const SFrameCost& c) {
    std::printf("%-36s wall %7.3f ms | thread CPU %6.3f +- %.3f ms | process CPU %7.3f ms  per frame (%d a block)\n",
                name, c.Wall, c.ThreadCpu, c.ThreadCpuError, c.ProcessCpu, c.FramesPerBlock);
}

// The mean of two measures of one case, taken before and after others.
inline SFrameCost MeanCost(const SFrameCost& a, const SFrameCost& b) {
    SFrameCost c;
    c.ThreadCpu = (a.ThreadCpu + b.ThreadCpu) / 2;
    c.ThreadCpuError = std::sqrt(a.ThreadCpuError * a.ThreadCpuError + b.ThreadCpuError * b.ThreadCpuError) / 2;
    c.Wall = (a.Wall + b.Wall) / 2;
    c.ProcessCpu = (a.ProcessCpu + b.ProcessCpu) / 2;
    c.FramesPerBlock = a.FramesPerBlock;
    return c;
}

// The ratio the goals are measured on.
inline double WallRatio(const SFrameCost& c, const SFrameCost& base) { return c.Wall / base.Wall; }

inline void PrintRatio(const char* name, const SFrameCost& c, const SFrameCost& base) {
    std::printf("%-36s wall %6.2fx    | thread CPU %5.2fx            | process CPU %5.2fx\n", name, WallRatio(c, base),
                c.ThreadCpu / base.ThreadCpu, c.ProcessCpu / base.ProcessCpu);
}

// The spread of the runs' figures: ratios, or milliseconds with the unit " ms".
inline void PrintSpread(const char* name, const std::vector<double>& values, const char* unit = "x") {
    std::printf("%-36s", name);
    for (double v : values) std::printf(" %.2f%s", v, unit);
    std::printf("  (min %.2f%s, max %.2f%s)\n", *std::min_element(values.begin(), values.end()), unit,
                *std::max_element(values.begin(), values.end()), unit);
}

// A case of a measure in rounds: what turns the scene into it, and the measured part of its
// frame.
struct SCase {
    std::string Name;
    std::function<void()> Enter;
    std::function<void()> Engine;
};

// How many rounds a measure in rounds takes: by default `rounds`; the first argument "long"
// takes longRounds, a number that many.
inline int RoundCount(int argc, char** argv, int rounds, int longRounds) {
    if (argc > 1 && std::strcmp(argv[1], "long") == 0) return longRounds;
    if (argc > 1 && std::atoi(argv[1]) > 0) return std::atoi(argv[1]);
    return rounds;
}

// Measures the cases in rounds of short blocks. In each round every case in turn is entered,
// runs `settle` frames that are not counted and then a block of framesPerBlock frames; each
// case's block is then compared with the base's block of the same round, a few frames away.
// The engine's part of these frames is a fraction of a millisecond, and how fast the machine
// runs it moves from one stretch of a second to the next (where the system puts the thread and
// the device's threads beside it, what else the machine runs): it moves both blocks of a round
// alike, and the median over many rounds passes over the rest. rest() ends each frame outside
// the measure (see MeasureFrames); it should leave the device idle (CDeviceIdle), so that no
// frame's measured part runs beside the drawing of the frames before it.
//
// A block's wall figure is the median of its frames' measured parts; its thread CPU figure is
// the sampled sum over the block (see the top), its process CPU that of its whole frames.
// costs[c] gets case c's blocks, one a round, appended.
template <class TRest>
void MeasureRounds(const std::vector<SCase>& cases, int rounds, int settle, int framesPerBlock, TRest rest,
                   std::vector<std::vector<SFrameCost>>* costs) {
    costs->resize(cases.size());
    std::vector<double> walls(framesPerBlock);
    for (int round = 0; round < rounds; ++round) {
        for (size_t c = 0; c < cases.size(); ++c) {
            const SCase& one = cases[c];
            one.Enter();
            for (int i = 0; i < settle; ++i) {
                one.Engine();
                rest();
            }
            double thread = 0;
            const double processStart = ProcessCpuMs();
            for (int i = 0; i < framesPerBlock; ++i) {
                const double t0 = ThreadCpuMs(), w0 = WallMs();
                one.Engine();
                const double w1 = WallMs(), t1 = ThreadCpuMs();
                const double t2 = ThreadCpuMs();  // the empty window: one reading's own cost
                thread += (t1 - t0) - (t2 - t1);
                walls[i] = w1 - w0;
                rest();
            }
            SFrameCost block;
            block.Wall = Median(walls);
            block.ThreadCpu = thread / framesPerBlock;
            block.ProcessCpu = (ProcessCpuMs() - processStart) / framesPerBlock;
            block.FramesPerBlock = framesPerBlock;
            (*costs)[c].push_back(block);
        }
    }
}

// One case's blocks summed up: the median of the blocks' wall figures; the mean of their
// thread CPU, with its standard error, and of their process CPU (the blocks are short, and
// both move in Wine's 10 ms steps: their sums over many blocks are what tells).
inline SFrameCost SummedBlocks(const std::vector<SFrameCost>& blocks) {
    SFrameCost cost;
    if (blocks.empty()) return cost;
    std::vector<double> walls;
    double threads = 0, processes = 0, squares = 0;
    for (const SFrameCost& b : blocks) {
        walls.push_back(b.Wall);
        threads += b.ThreadCpu;
        processes += b.ProcessCpu;
    }
    const size_t n = blocks.size();
    cost.ThreadCpu = threads / n;
    for (const SFrameCost& b : blocks) squares += (b.ThreadCpu - cost.ThreadCpu) * (b.ThreadCpu - cost.ThreadCpu);
    cost.ThreadCpuError = n > 1 ? std::sqrt(squares / (n - 1) / n) : 0;
    cost.Wall = Median(walls);
    cost.ProcessCpu = processes / n;
    cost.FramesPerBlock = blocks.front().FramesPerBlock;
    return cost;
}

// Case c's wall figure over the base's, round by round.
inline std::vector<double> RoundRatios(const std::vector<std::vector<SFrameCost>>& costs, size_t c, size_t base) {
    std::vector<double> ratios;
    for (size_t r = 0; r < costs[c].size() && r < costs[base].size(); ++r)
        ratios.push_back(costs[c][r].Wall / costs[base][r].Wall);
    return ratios;
}

}  // namespace bench
