// Benchmark: one background and 8 character objects, each character with a key-frame motion
// and a colour filter, updated and drawn by the task controller every frame, against the
// bare draw of the same 9 pictures (their device tiles, through the same quad run the
// objects draw with) from one task: the floor, with the same device, pictures and frame
// loop, only the objects' work removed. The goal is at most 1.3x the floor and at most 1 ms
// per frame for update + draw submission.
//
// A picture change: one character's variant changes every frame, so that its whole picture is
// filtered and refreshed into its tiles in that frame. Its cost is the main thread's time of
// that frame less that of the objects' frame without a change; the goal is at most 8 ms.
// Beside it the device's part of such a refresh (its floor): the same tiles locked, passed
// over with a plain fill, unlocked and uploaded every frame at the point of the frame where
// the character's refresh runs (by a task drawn just before it), without the object's own
// work. Under Wine each lock of a texture waits for the device's thread to reach it, so that
// floor is what no refresh of those tiles can go below; where it keeps the change above 8 ms
// the change is to stay within 1.3x of it. Before the measure, where the time of a refresh
// goes: its steps done one by one at that point of the frame (the locks alone, the copy an
// unfiltered picture takes, the colour filter, the upload), medians of many frames, beside a
// plain copy and a plain fill of the same pixels in ordinary memory. A variant change loads
// and decodes nothing: the drawing does not read the variant.
//
// Every frame ends with the present, the next frame's clear and a wait until the device has
// done them (outside the measure), so that the measured part, a fraction of a millisecond,
// never runs beside the software rasteriser's threads drawing the frames before it: how much
// that overlap costs depends on where the system puts those threads, and swung the figures
// from one run to the next. The floor and the cases take that same path. The four cases run in
// 300 rounds of short blocks (see MeasureRounds in FrameMeter.h), each case compared with the
// floor's block of its own round, a few frames away; the verdicts are on the medians of the
// rounds. Prints each part of 30 rounds as it ends, then for each case the wall, thread CPU
// and process CPU milliseconds per frame and the spread of the parts. About 70 s by default
// (see RoundCount for "long" and a number of rounds). Needs a display.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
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

constexpr int kFramesPerBlock = 4;
constexpr int kSettleFrames = 1;
constexpr int kPartRounds = 30;
constexpr int kRounds = 300;
constexpr int kLongRounds = 1500;  // the first argument "long"
enum { kFloor, kObjects, kChange, kDevicePart };  // the cases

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

// The device's part of a refresh of one object's tiles, drawn just before the object, where
// its refresh runs: each tile locked, filled with a plain pass, unlocked, then every tile
// uploaded. With a breakdown it instead times a refresh's steps one by one there.
struct SRefreshFloor {
    CObject* Object = nullptr;
    bool Breakdown = false;
    std::vector<double> Locks, Copy, Filter, Upload;
};
SRefreshFloor g_refresh;

STaskStepResult RefreshFloorDraw(CTaskInfo*) {
    CDividedTexture& tiles = g_refresh.Object->GetDividedTexture();
    auto lockEach = [&](bool fill) {
        for (CDividedTexture::STile* tile : tiles.GetTiles()) {
            void* bits = nullptr;
            int pitch = 0;
            if (FAILED(tile->System.Lock(0, nullptr, 0, &bits, &pitch))) continue;
            if (fill) std::memset(bits, 0x5A, static_cast<size_t>(pitch) * tile->System.GetEdge());
            tile->System.Unlock(0);
        }
    };
    auto upload = [&] {
        for (CDividedTexture::STile* tile : tiles.GetTiles())
            if (tile->Device) tile->Device->UpdateFromSource(false);
    };
    if (!g_refresh.Breakdown) {
        lockEach(true);
        upload();
        return TASK_STEP_CONTINUE;
    }
    SIZE size = {};
    CSTexture* system = g_refresh.Object->GetSystemPicture(&size);
    const RECT picture = {0, 0, size.cx, size.cy};
    const RECT& used = tiles.GetUsedRect();
    const double t0 = bench::WallMs();
    lockEach(false);
    const double t1 = bench::WallMs();
    tiles.CopyFromTexture(used.left, used.top, system, &picture);
    const double t2 = bench::WallMs();
    for (CModule* m : g_refresh.Object->ModulesInFilterOrder()) m->Filter(&tiles, 0, &used, nullptr);
    const double t3 = bench::WallMs();
    upload();
    const double t4 = bench::WallMs();
    g_refresh.Locks.push_back(t1 - t0);
    g_refresh.Copy.push_back(t2 - t1);
    g_refresh.Filter.push_back(t3 - t2);
    g_refresh.Upload.push_back(t4 - t3);
    return TASK_STEP_CONTINUE;
}

// Where a refresh's time goes (see the top): `frames` frames with the breakdown task running.
void PrintRefreshSteps(CTaskInfo* task, int frames, const std::function<void()>& frame) {
    g_refresh.Breakdown = true;
    SetTaskSuspended(task, false);
    for (int i = 0; i < frames; ++i) frame();
    SetTaskSuspended(task, true);
    g_refresh.Breakdown = false;
    // The same pixels in ordinary memory: the picture copied, the tiles' pixels filled.
    SIZE size = {};
    g_refresh.Object->GetSystemPicture(&size);
    const size_t tileCount = g_refresh.Object->GetDividedTexture().GetTiles().size();
    const size_t pictureBytes = static_cast<size_t>(size.cx) * size.cy * 4;
    const size_t tileBytes = tileCount * CDividedTexture::kDefaultTileEdge * CDividedTexture::kDefaultTileEdge * 4;
    std::vector<uint8_t> from(pictureBytes, 1), to(std::max(pictureBytes, tileBytes));
    std::vector<double> copy, fill;
    for (int i = 0; i < frames; ++i) {
        const double t0 = bench::WallMs();
        std::memcpy(to.data(), from.data(), pictureBytes);
        const double t1 = bench::WallMs();
        std::fill_n(reinterpret_cast<uint32_t*>(to.data()), tileBytes / 4, 0x80A0B0C0u + static_cast<uint32_t>(i));
        const double t2 = bench::WallMs();
        copy.push_back(t1 - t0);
        fill.push_back(t2 - t1);
    }
    std::printf("where a refresh of a %ldx%ld picture (%zu tiles) goes, medians of %d frames, ms: decode none (a "
                "variant loads nothing); the tiles locked and unlocked alone %.3f (the device's thread's waits); "
                "copy into the tiles %.3f (an unfiltered picture's; a plain copy of the picture %.3f); colour filter "
                "%.3f (a plain fill of the tiles' pixels %.3f); upload %.3f\n",
                size.cx, size.cy, tileCount, frames, bench::Median(g_refresh.Locks), bench::Median(g_refresh.Copy),
                bench::Median(copy), bench::Median(g_refresh.Filter), bench::Median(fill),
                bench::Median(g_refresh.Upload));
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
    // The measured part of a frame is the task controller's frame: update and draw
    // submission. The rest (present, the next frame's clear, and the wait until the device has
    // done both) stays outside the thread and wall figures.
    auto engine = [&] { tasks.RunFrame(); };
    bench::CDeviceIdle idle;
    idle.Create(g_Graphics.GetDevice());
    auto rest = [&] {
        g_Graphics.Present(nullptr, nullptr, nullptr, nullptr);
        g_FrameTimer.SetFrameTime(16);
        g_Graphics.Clear();
        idle.Wait();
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
    // The device's part of that refresh, drawn just before the character: running only in its
    // own case and in the breakdown.
    g_refresh.Object = charas[0];
    CTaskInfo* refreshSlot = nullptr;
    CTaskInfo* refreshTask = CreateTask(SRC_LOC, &refreshSlot, L"refresh floor");
    refreshTask->Step = NullMoveStep;
    refreshTask->Draw.Step = RefreshFloorDraw;
    refreshTask->SetReleaseHandler(NullReleaseStep);
    refreshTask->DrPrio() = charas[0]->GetTask()->DrPrio() - 1;
    InsertTask(nullptr, refreshTask);
    SetTaskVisible(refreshTask, true);
    SetTaskSuspended(refreshTask, true);
    PrintRefreshSteps(refreshTask, 40, [&] {
        engine();
        rest();
    });

    size_t tiles = 0;
    for (CObject* o : g_floorObjects) tiles += o->GetDividedTexture().GetTiles().size();
    // The four cases in rounds of short blocks (see MeasureRounds), taken in parts of kPartRounds
    // rounds, each part printed as it ends.
    std::vector<bench::SCase> cases = {
        {"bare quad-run draw (floor):",
         [&] {
             SetTaskSuspended(refreshTask, true);
             useFloor(true);
         },
         engine},
        {"objects update + draw:", [&] { useFloor(false); }, engine},
        {"a picture change every frame:", [] {}, engineDirty},
        {"its device part every frame:", [&] { SetTaskSuspended(refreshTask, false); }, engine},
    };
    const int rounds = bench::RoundCount(argc, argv, kRounds, kLongRounds);
    const int parts = std::max(1, rounds / kPartRounds);
    std::printf("objects: 1 background + 8 characters with motion and colour filter, %zu tiles, %d rounds of %zu cases, "
                "%d frames a block; each part of %d rounds:\n",
                tiles, parts * kPartRounds, cases.size(), kFramesPerBlock, kPartRounds);
    std::vector<std::vector<bench::SFrameCost>> costs;
    // Per round: the objects' wall ratio to the floor, their wall, and what a picture change and
    // its device part add to the objects' frame.
    std::vector<double> ratios, walls, changes, deviceParts, partRatios;
    for (int part = 0; part < parts; ++part) {
        const size_t from = ratios.size();
        bench::MeasureRounds(cases, kPartRounds, kSettleFrames, kFramesPerBlock, rest, &costs);
        for (size_t r = from; r < costs[kObjects].size(); ++r) {
            const double objects = costs[kObjects][r].Wall;
            ratios.push_back(objects / costs[kFloor][r].Wall);
            walls.push_back(objects);
            changes.push_back(costs[kChange][r].Wall - objects);
            deviceParts.push_back(costs[kDevicePart][r].Wall - objects);
        }
        auto tail = [from](const std::vector<double>& v) { return std::vector<double>(v.begin() + from, v.end()); };
        partRatios.push_back(bench::Median(tail(ratios)));
        std::printf("part %2d: objects %.3f ms, %.2fx the floor | a picture change %.3f ms, its device part %.3f ms\n",
                    part + 1, bench::Median(tail(walls)), partRatios.back(), bench::Median(tail(changes)),
                    bench::Median(tail(deviceParts)));
    }
    SetTaskSuspended(refreshTask, true);
    useFloor(false);
    for (size_t c = 0; c < cases.size(); ++c) bench::PrintCost(cases[c].Name.c_str(), bench::SummedBlocks(costs[c]));
    bench::PrintSpread("wall ratio to the floor, each part:", partRatios);
    const double median = bench::Median(ratios), wall = bench::Median(walls);
    std::printf("objects: wall %.3f ms per frame, %.2fx the floor (medians of the rounds)\n", wall, median);
    std::printf("goal: <= 1.3x the floor and <= 1 ms per frame: %s\n", median <= 1.3 && wall <= 1.0 ? "met" : "missed");
    const double change = bench::Median(changes), devicePart = bench::Median(deviceParts);
    std::printf("a picture change: %.3f ms of the main thread, its device part %.3f ms (medians of the rounds)\n",
                change, devicePart);
    std::printf("goal: <= 8 ms, or where its device part keeps it above 8 ms, <= 1.3x that part: %s\n",
                change <= 8.0 || change <= 1.3 * devicePart ? "met" : "missed");

    StopTask(refreshTask);
    StopTask(floorTask);
    manager.Release();
    tasks.RunFrame();
    g_pTaskController = nullptr;
    g_ThreadWorker.Stop();
    DeleteFileW((std::wstring(folder) + L"bg0000.wag").c_str());
    DeleteFileW((std::wstring(folder) + L"bu0000.wag").c_str());
    RemoveDirectoryW(folder);
    idle.Release();
    device.Close();
    return 0;
}
