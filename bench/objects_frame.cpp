// Benchmark: one background and 8 character objects, each character with a key-frame motion
// and a colour filter, updated and drawn by the task controller every frame, against the
// bare draw of the same 9 pictures (their device tiles, through the same quad run the
// objects draw with) from one task: the floor, with the same device, pictures and frame
// loop, only the objects' work removed. A second case changes one character's picture
// every frame, so that it is filtered and refreshed into its tiles. Prints for each the
// thread CPU, wall and process CPU milliseconds per frame (see FrameMeter.h) and the ratios
// of several alternating runs, each run as it ends; the goal is at most 1.3x the floor and at
// most 1 ms of thread CPU per frame for update + draw submission. About 10 s a case by default
// (see FrameMeter.h for "long" and a number of frames per block). Needs a display.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Common/AdvObject/AdvManager.h"
#include "Common/AdvObject/FilterModule.h"
#include "Common/AdvObject/KeyFrameMotion.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/SpriteQuadRun.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/main.h"
#include "Lib/app/ThreadWorker.h"
#include "common/WagWriter.h"
#include "BenchDevice.h"
#include "FrameMeter.h"

using namespace AdvObject;

namespace {

constexpr int kWarmUpFrames = 60;
constexpr int kBlocks = 10;
constexpr int kLongFramesPerBlock = 500;  // the first argument "long"

SWagRgbaPicture MakePicture(uint32_t w, uint32_t h, bool alpha) {
    SWagRgbaPicture p;
    p.Width = w;
    p.Height = h;
    p.Pixels.resize(static_cast<size_t>(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* q = &p.Pixels[(static_cast<size_t>(y) * w + x) * 4];
            q[0] = static_cast<uint8_t>(x * 255 / w);
            q[1] = static_cast<uint8_t>(y * 255 / h);
            q[2] = static_cast<uint8_t>((x + y) / 8);
            const int dx = static_cast<int>(x) - static_cast<int>(w / 2);
            q[3] = !alpha || dx * dx < static_cast<int>(w * w / 5) ? 255 : 0;
        }
    return p;
}

// The floor: every tile of the 9 objects drawn through the same quad run the objects draw
// with, from one task.
std::vector<CObject*> g_floorObjects;

STaskStepResult FloorDraw(CTaskInfo*) {
    if (FAILED(g_Graphics.BeginScene())) return TASK_STEP_CONTINUE;
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetFullViewport();
    CSpriteQuadRun run(g_Graphics.GetDevice());
    for (CObject* o : g_floorObjects) {
        const SDrawValues v = o->GetDrawValues();
        for (CDividedTexture::STile* tile : o->GetDividedTexture().GetTiles()) {
            if (!tile->Device || !tile->Device->GetTexture()) continue;
            const RECT source = {0, 0, tile->Rect.right - tile->Rect.left, tile->Rect.bottom - tile->Rect.top};
            run.Draw(nullptr, v.TopLeft.x + tile->Rect.left, v.TopLeft.y + tile->Rect.top, tile->Device->GetTexture(),
                     &source, tile->Device->GetEdge(), 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 255,
                     SPRITE_BLEND_NORMAL, 0.0f);
        }
    }
    run.End();
    g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}


}  // namespace

int main(int argc, char** argv) {
    bench::PrintAsItEnds();
    bench::SBenchDevice device;
    if (!device.Open(true)) {
        std::printf("no device\n");
        return 1;
    }
    g_ThreadWorker.Start(nullptr, 0);

    // The pictures: background 0 (1280 x 720) and character picture 0 (400 x 600).
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    wcscat_s(folder, L"velmora_objects_bench\\");
    CreateDirectoryW(folder, nullptr);
    SetDataFolder(folder);
    std::wstring error;
    SWagSourceContent bg, bu;
    bg.Image = MakePicture(1280, 720, false);
    bu.Image = MakePicture(400, 600, true);
    bu.HasAlphaPicture = true;
    CWagWriter bgWriter, buWriter;
    bgWriter.Add(bg);
    buWriter.Add(bu);
    if (!bgWriter.Write(std::wstring(folder) + L"bg0000.wag", &error) ||
        !buWriter.Write(std::wstring(folder) + L"bu0000.wag", &error)) {
        std::printf("cannot write the pictures\n");
        return 1;
    }

    GsUIF::CControl control;
    control.Initialize();
    CTaskController tasks;
    tasks.SetSleepFunction([](uint32_t) {});
    tasks.Initialize(&control, &g_GraphicsRenderDevice);
    tasks.GetRootTask()->Step = NullMoveStep;
    tasks.GetRootTask()->Draw.Step = NullDrawStep;
    g_pTaskController = &tasks;
    CManager manager;
    if (FAILED(manager.Initialize(1280, 720, &tasks, &g_Graphics, 10))) return 1;

    CObject* background = manager.CreateObject(1, 0, 0x00, L"bg");
    background->SetImage(10000000);
    std::vector<CObject*> charas;
    for (uint32_t i = 0; i < 8; ++i) {
        CObject* o = manager.CreateObject(100 + i, i, 0x20, L"chara");
        o->SetImage(20000000);
        o->SetAlignment(0x1 | 0x8);
        o->SetPosition(100 + 150 * static_cast<int32_t>(i), 720);
        auto* motion = static_cast<CModule_Animation_KeyFrameMotion*>(manager.CreateModule(103));
        std::vector<SMotionKey> keys(3);
        for (size_t k = 0; k < keys.size(); ++k) {
            keys[k] = {};
            keys[k].Time = static_cast<int32_t>(k * 2000);
            keys[k].PositionX = 100 + 150 * static_cast<int32_t>(i) + (k == 1 ? 40 : 0);
            keys[k].PositionY = 720 - (k == 1 ? 20 : 0);
            for (uint8_t& c : keys[k].Kind) c = kKindSpline;
            keys[k].ScaleX = keys[k].ScaleY = 100.0f;
        }
        SMotionParams params{};
        params.KeyCount = static_cast<uint16_t>(keys.size());
        params.Options = kMotionPosition | 2;  // wrapping loop
        params.Keys = keys.data();
        motion->SetParams(&params, sizeof params);
        o->AddModule(1, motion);
        motion->Start();
        auto* filter = static_cast<CModule_Filter_Color*>(manager.CreateModule(102));
        SColorFilterParams fp = {0xFF, 0, 0, 0x8090A0u + i};
        filter->SetParams(&fp, sizeof fp);
        o->AddModule(2, filter);
        charas.push_back(o);
    }
    // About 7 s a case by default, and up to 3 s of warm-up: 3 runs of 3 cases finish within
    // two minutes.
    const bench::SRunLength length = bench::RunLength(argc, argv, kLongFramesPerBlock, 7.0);
    // The measured part of a frame is the task controller's frame: update and draw
    // submission. The rest (present, which drains the device, then the next frame's clear)
    // stays outside the thread and wall figures.
    auto engine = [&] { tasks.RunFrame(); };
    auto rest = [&] {
        g_Graphics.Present(nullptr, nullptr, nullptr, nullptr);
        g_FrameTimer.SetFrameTime(16);
        g_Graphics.Clear();
    };
    g_FrameTimer.SetFrameTime(16);
    g_Graphics.Clear();
    // Until every picture is shown.
    for (int i = 0; i < 2000; ++i) {
        engine();
        rest();
        bool shown = true;
        for (CObject* o : manager.Objects()) shown = shown && o->HasSystemPicture() && !o->IsLoadPending();
        if (shown) break;
        Sleep(1);
    }
    // The floor's task: drawn only while the objects are hidden and suspended.
    g_floorObjects = manager.Objects();
    CTaskInfo* floorSlot = nullptr;
    CTaskInfo* floorTask = CreateTask(SRC_LOC, &floorSlot, L"floor");
    floorTask->Step = NullMoveStep;
    floorTask->Draw.Step = FloorDraw;
    floorTask->SetReleaseHandler(NullReleaseStep);
    InsertTask(nullptr, floorTask);
    auto useFloor = [&](bool floor) {
        for (CObject* o : g_floorObjects) {
            o->SetVisible(!floor);
            SetTaskSuspended(o->GetTask(), floor);  // without their update
        }
        SetTaskVisible(floorTask, floor);
    };
    // One character's picture changes every frame: its whole picture is filtered and
    // refreshed into its tiles.
    uint32_t variant = 0;
    auto engineDirty = [&] {
        charas[0]->SetVariant(++variant & 1);
        tasks.RunFrame();
    };

    size_t tiles = 0;
    for (CObject* o : g_floorObjects) tiles += o->GetDividedTexture().GetTiles().size();
    // Several runs, the cases alternating, so that a busy machine shows in the spread; each
    // run is printed as it ends.
    constexpr int kRuns = 3;
    std::printf("objects: 1 background + 8 characters with motion and colour filter, %zu tiles, %d blocks a case "
                "(%s), %d runs\n",
                tiles, kBlocks, bench::RunLengthName(length), kRuns);
    std::vector<double> ratios, dirtyRatios;
    bench::SFrameCost objects, dirty, floor;
    for (int run = 0; run < kRuns; ++run) {
        useFloor(false);
        objects = bench::MeasureFrames(kWarmUpFrames, kBlocks, length, engine, rest);
        dirty = bench::MeasureFrames(kWarmUpFrames, kBlocks, length, engineDirty, rest);
        useFloor(true);
        floor = bench::MeasureFrames(kWarmUpFrames, kBlocks, length, engine, rest);
        ratios.push_back(objects.ThreadCpu / floor.ThreadCpu);
        dirtyRatios.push_back(dirty.ThreadCpu / floor.ThreadCpu);
        std::printf("run %d of %d:\n", run + 1, kRuns);
        bench::PrintCost("  objects update + draw:", objects);
        bench::PrintCost("  the same, one picture dirty:", dirty);
        bench::PrintCost("  bare quad-run draw (floor):", floor);
        bench::PrintRatio("  ratio to the floor:", objects, floor);
        bench::PrintRatio("  one picture dirty, to the floor:", dirty, floor);
    }
    bench::PrintSpread("thread CPU ratio, each run:", ratios);
    bench::PrintSpread("with a dirty picture, each run:", dirtyRatios);
    const double median = bench::Median(ratios);
    std::printf("thread CPU ratio to the floor, median of the runs: %.2fx\n", median);
    std::printf("goal: thread CPU <= 1.3x the floor (median of the runs) and <= 1 ms per frame: %s\n",
                median <= 1.3 && objects.ThreadCpu <= 1.0 ? "met" : "missed");

    StopTask(floorTask);
    manager.Release();
    tasks.RunFrame();
    g_pTaskController = nullptr;
    g_ThreadWorker.Stop();
    DeleteFileW((std::wstring(folder) + L"bg0000.wag").c_str());
    DeleteFileW((std::wstring(folder) + L"bu0000.wag").c_str());
    RemoveDirectoryW(folder);
    device.Close();
    return 0;
}
