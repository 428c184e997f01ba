// Benchmark of the scenario interpreter core:
// 1. loading and checking a compiled scenario file of about 1 MB, beside its floor on the
//    loader's own path (the file read into a new block and a CRC-16 pass over it) and a bare CRC
//    pass; prints each run as it ends, then best, median and worst and the ratios;
// 2. running a script of 1,000,000 arithmetic and jump commands through the built-in
//    handlers; prints commands per second.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Common/ScenarioControl/ScenarioBuiltins.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "Lib/app/CRC.h"
#include "common/ArchiveWriter.h"
#include "common/ScenarioAssembler.h"

namespace {

double Now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

// About 1 MB: 2,000 labels, 64,000 records of commands with their parameters, strings.
std::vector<uint8_t> MakeLargeScenario() {
    SScenarioImage image;
    uint32_t seed = 1;
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "label_" + std::to_string(i * 7919 % 100000);
        image.Tables[i % 3].push_back({name, static_cast<int32_t>(8 * (i * 31))});
    }
    auto put = [&image](uint16_t a, uint16_t b, int32_t c) {
        uint8_t r[8];
        ByteOrder::PutU16(r, a);
        ByteOrder::PutU16(r + 2, b);
        ByteOrder::PutU32(r + 4, static_cast<uint32_t>(c));
        image.Code.insert(image.Code.end(), r, r + 8);
    };
    while (image.Code.size() < 64000 * 8) {
        seed = seed * 1664525u + 1013904223u;
        const std::string text = "message text " + std::to_string(seed);
        put(200, 2, 0);
        put(SCN_PARAM_INT, 0, static_cast<int32_t>(seed));
        put(SCN_PARAM_STRING, static_cast<uint16_t>(text.size()), static_cast<int32_t>(image.Data.size()));
        for (char c : text) image.Data.push_back(static_cast<uint8_t>(c) ^ kScenarioByteMask);
    }
    return BuildScenarioFile(image);
}

double LoadMs(const std::wstring& path, uint32_t size) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    CCdReader3Factor reader;
    const double start = Now();
    HRESULT hr = reader.Open(file, size);
    const double ms = Now() - start;
    if (FAILED(hr)) {
        printf("load failed: 0x%08lx\n", static_cast<unsigned long>(hr));
        CloseHandle(file);
        return -1;
    }
    return ms;
}

double BestCrcMs(const std::vector<uint8_t>& bytes, int runs) {
    double best = 1e30;
    volatile uint16_t sink = 0;
    for (int run = 0; run < runs; ++run) {
        const double start = Now();
        sink = UpdateCrc16(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
        best = std::min(best, Now() - start);
    }
    (void)sink;
    return best;
}

// The floor that takes the loader's own path: the file opened the same way, its bytes read into a
// newly allocated block of the same size and a CRC-16 pass over them. Also the read alone into
// a new block and into a block used before (what reading into fresh memory costs).
struct SReadFloor {
    double ReadAndCrc = 0, ReadFresh = 0, ReadWarm = 0;
};

SReadFloor ReadFloor(const std::wstring& path, uint32_t size, std::vector<uint8_t>& warm) {
    SReadFloor times;
    volatile uint16_t sink = 0;
    for (int kind = 0; kind < 3; ++kind) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD done = 0;
        const double start = Now();
        if (kind == 2) {
            ReadFile(file, warm.data(), size, &done, nullptr);
        } else {
            void* block = GlobalAlloc(GMEM_FIXED, size);
            ReadFile(file, block, size, &done, nullptr);
            if (kind == 0) sink = UpdateCrc16(block, size, nullptr);
            GlobalFree(block);
        }
        const double ms = Now() - start;
        CloseHandle(file);
        (kind == 0 ? times.ReadAndCrc : kind == 1 ? times.ReadFresh : times.ReadWarm) = ms;
    }
    (void)sink;
    return times;
}

struct SSpread {
    double Best, Median, Worst;
};

SSpread SpreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main() {
    setvbuf(stdout, nullptr, _IONBF, 0);  // each figure shows as it is measured
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"velmora_bench_scenario\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"vek").c_str(), nullptr);
    SetDataFolder(folder.c_str());

    // 1. Load and check.
    const std::vector<uint8_t> large = MakeLargeScenario();
    const std::wstring largePath = folder + L"vek\\large.bin";
    WriteBytesToFile(largePath, large);
    const int runs = 15;
    const uint32_t size = static_cast<uint32_t>(large.size());
    printf("compiled file: %zu bytes, %d runs (ms), each: load and check, floor (read into a new block + CRC "
           "pass), CRC pass alone, read into a new block, read into a block used before\n",
           large.size(), runs);
    std::vector<double> load, floorMs, crc, fresh, warmMs;
    std::vector<uint8_t> warm(size);
    for (int run = 0; run < runs; ++run) {
        const double l = LoadMs(largePath, size);
        if (l < 0) return 1;
        const SReadFloor f = ReadFloor(largePath, size, warm);
        const double c = BestCrcMs(large, 1);
        load.push_back(l);
        floorMs.push_back(f.ReadAndCrc);
        crc.push_back(c);
        fresh.push_back(f.ReadFresh);
        warmMs.push_back(f.ReadWarm);
        printf("run %2d: load %7.3f, floor %7.3f, CRC %7.3f, read new %7.3f, read used %7.3f; ratio to the floor "
               "%.2fx\n",
               run + 1, l, f.ReadAndCrc, c, f.ReadFresh, f.ReadWarm, l / f.ReadAndCrc);
    }
    auto line = [](const char* what, const std::vector<double>& v) {
        const SSpread s = SpreadOf(v);
        printf("  %-44s best %8.3f  median %8.3f  worst %8.3f ms\n", what, s.Best, s.Median, s.Worst);
    };
    line("CRC-16 pass over the bytes in memory", crc);
    line("the file read into a new block", fresh);
    line("the file read into a block used before", warmMs);
    line("floor: read into a new block + CRC pass", floorMs);
    line("load and check", load);
    const SSpread l = SpreadOf(load), f = SpreadOf(floorMs), c = SpreadOf(crc);
    printf("  ratio to the floor (read + CRC): best %.2fx, median %.2fx (goal <= 2)\n", l.Best / f.Best,
           l.Median / f.Median);
    printf("  ratio to the CRC pass alone: best %.2fx, median %.2fx\n", l.Best / c.Best, l.Median / c.Median);

    // 2. A loop of 500,000 turns of two commands: add, then compare and jump back.
    const int32_t turns = 500000;
    CScenarioAssembler assembler;
    assembler.DefineVariable("n", 0x8000);
    std::vector<uint8_t> loop;
    std::string error;
    if (!assembler.AssembleFile("label loop\n33 $n 1\n18:1 $n " + std::to_string(turns) +
                                    " \"loop\"\nlabel end\n105\n14 \"end\"\n",
                                loop, &error)) {
        printf("assembly failed: %s\n", error.c_str());
        return 1;
    }
    WriteBytesToFile(folder + L"vek\\loop.bin", loop);
    CScenarioVariableNameList names;
    CScenarioVariable globals, locals;
    globals.Init(50, &names);
    locals.Init(500, &names);
    CLocalSceneParamList scenes;
    CTaskInfo task;
    CTWork_Scenario* work = new CTWork_Scenario;
    task.Work = work;
    work->Init(&scenes, &globals, &locals, 0x8000);
    work->SetHandlerTable(GetBuiltinCommandTable(), kBuiltinTableSize, NopCommand);
    if (FAILED(StartScenarioTask(&task, &scenes, L"loop", L"loop", false))) {
        printf("start failed\n");
        return 1;
    }
    const double start = Now();
    int frames = 0;
    while (locals.GetValues()[0] < turns && frames < 1000) {
        if (FAILED(RunScenarioFrame(&task))) {
            printf("frame failed\n");
            return 1;
        }
        ++frames;
    }
    const double seconds = (Now() - start) / 1000.0;
    const double commands = 2.0 * turns;
    printf("script: %.0f commands in %d frames, %.3f s\n", commands, frames, seconds);
    printf("  commands per second %.2f million (goal >= 5)\n", commands / seconds / 1e6);
    task.Work = nullptr;
    delete work;
    DeleteFileW(largePath.c_str());
    DeleteFileW((folder + L"vek\\loop.bin").c_str());
    RemoveDirectoryW((folder + L"vek").c_str());
    RemoveDirectoryW(folder.c_str());
    return 0;
}
