// The frame measures the frame benchmarks print, side by side:
//
// - thread CPU: CPU time of the calling thread (GetThreadTimes) spent in the engine's part of
//   the frame, the update and the draw submission. This is the cost the engine itself adds
//   to a frame. Under Wine the device's commands are queued to a worker thread and
//   rasterised in software by more threads, so this figure holds the engine's work and the
//   driver's front end, but not the drawing of the pixels.
// - wall: QueryPerformanceCounter over the same part of the frame.
// - process CPU: CPU time of every thread of the process (GetProcessTimes) over whole frames,
//   the present and the drain of the device included. Here it holds the software
//   rasteriser, which on real hardware would be GPU time.
//
// Wine counts thread and process times in 10 ms steps, and reading the thread time costs
// CPU time itself. The thread figure is therefore read around each frame's engine part and
// summed over all measured frames (a 10 ms step falls in a part in proportion to its
// length); right after the engine part the time is read once more, and that empty window,
// which holds only the cost of one reading, is subtracted. It is printed with its standard
// error over the blocks. The wall and process figures are the median of the blocks, so that
// a burst of load on the machine does not move them.
#pragma once
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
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
};

// The frames per block: the program's first argument when given (a quicker, rougher
// measurement), else the default.
inline int FramesPerBlock(int argc, char** argv, int fallback) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 0;
    return frames > 0 ? frames : fallback;
}

inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs warm-up frames, then blocks of frames. engine() is the measured part (update + draw
// submission); rest() the remainder of the frame (clear, present), outside the thread and
// wall figures but inside the process figure.
template <class TEngine, class TRest>
SFrameCost MeasureFrames(int warmUp, int blocks, int framesPerBlock, TEngine engine, TRest rest) {
    for (int i = 0; i < warmUp; ++i) {
        engine();
        rest();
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
    return cost;
}

inline void PrintCost(const char* name, const SFrameCost& c) {
    std::printf("%-34s thread CPU %6.3f +- %.3f ms | wall %6.3f ms | process CPU %7.3f ms  per frame\n", name,
                c.ThreadCpu, c.ThreadCpuError, c.Wall, c.ProcessCpu);
}

inline void PrintRatio(const char* name, const SFrameCost& c, const SFrameCost& base) {
    std::printf("%-34s thread CPU %5.2fx            | wall %5.2fx   | process CPU %5.2fx\n", name, c.ThreadCpu / base.ThreadCpu,
                c.Wall / base.Wall, c.ProcessCpu / base.ProcessCpu);
}

// The spread of the runs' ratios.
inline void PrintSpread(const char* name, const std::vector<double>& ratios) {
    std::printf("%-34s", name);
    for (double r : ratios) std::printf(" %5.2fx", r);
    std::printf("  (min %.2fx, max %.2fx)\n", *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
}

}  // namespace bench
