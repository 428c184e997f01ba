// Benchmark: the frame cost of running transitions. A scene of 9 screen-sized-quarter sprites
// is drawn through the task controller and presented, alone, under a running 1280 x 720 mask
// transition and under running geometric transitions (Wipe, RollFlip, Zoom), in several runs
// that alternate the cases, each run between two measures of the plain scene. Prints for each
// the wall, thread CPU and process CPU milliseconds per frame (see FrameMeter.h) and its
// ratios to the plain scene of the same run (the mean of its two) as the run ends, then the
// spread of the ratios; the goal is at most 1.5x the plain scene's wall time of update + draw
// submission (median of the runs). About 0.6 s a case by default, 6 cases, 20 runs: under two
// minutes (see FrameMeter.h for "long" and a number of frames per block). The scene's part of a
// frame is a few tens of microseconds and moves from one stretch of seconds to the next, so
// many short runs repeat better than a few long ones. Needs a display.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/EffectControl/Transition/Transition.h"
#include "Common/EffectControl/Transition/TransMask.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "common/WagWriter.h"
#include "BenchDevice.h"
#include "FrameMeter.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kWarmUpFrames = 20;
constexpr int kBlocks = 4;
constexpr int kLongFramesPerBlock = 150;  // the first argument "long": about 7 minutes
constexpr int kRuns = 20;  // the runs vary more than the blocks: the median of many holds
CVTexture* g_picture = nullptr;

// Nine sprites of 400 x 240 in a 3 x 3 grid, each its own task, like a scene of objects.
STaskStepResult SpriteDraw(CTaskInfo* task) {
    if (FAILED(g_Graphics.BeginScene())) return TASK_STEP_CONTINUE;
    const int i = static_cast<int>(task->DrPrio()) - 100;
    const RECT source = {0, 0, 400, 240};
    DrawSprite(&g_Graphics, nullptr, 20 + (i % 3) * 420, (i / 3) * 240, g_picture, &source, 0, 0, 1, 1, 0, 0xFFFFFF,
               255, SPRITE_BLEND_NORMAL, 0);
    g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

// The measured part of a frame is the task controller's frame (update and draw
// submission); the present, which drains the device, is the rest of the frame.
bench::SFrameCost MeasureFrames(CTaskController& tasks, const bench::SRunLength& length) {
    return bench::MeasureFrames(
        kWarmUpFrames, kBlocks, length, [&] { tasks.RunFrame(); },
        [] {
            g_Graphics.Present(nullptr, nullptr, nullptr, nullptr);
            g_FrameTimer.SetFrameTime(1);
        });
}

bool WriteMask(const std::wstring& folder) {
    CreateDirectoryW((folder + L"\\gd").c_str(), nullptr);
    SWagSourceContent content;
    content.Image.Width = 640;
    content.Image.Height = 360;
    content.Image.Pixels.resize(640 * 360 * 4);
    for (size_t i = 0; i < content.Image.Pixels.size(); i += 4) {
        const uint8_t g = static_cast<uint8_t>((i / 4) % 640 * 255 / 639);
        content.Image.Pixels[i] = content.Image.Pixels[i + 1] = content.Image.Pixels[i + 2] = g;
        content.Image.Pixels[i + 3] = 255;
    }
    CWagWriter writer;
    writer.Add(content);
    std::wstring error;
    return writer.Write(folder + L"\\gd\\mask.wag", &error);
}

}  // namespace

int main(int argc, char** argv) {
    bench::PrintAsItEnds();
    if (GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0) {
        printf("trans_frame: needs a display\n");
        return 0;
    }
    HWND window = bench::CreateBenchWindow();
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = TRUE;
    pp.BackBufferWidth = kWidth;
    pp.BackBufferHeight = kHeight;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (!d3d || FAILED(g_Graphics.Create(d3d, 0, D3DDEVTYPE_HAL, window, 0x84, &pp, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8,
                                         kWidth, kHeight, D3DFMT_A8R8G8B8, 1, false, D3DMULTISAMPLE_NONE, true))) {
        printf("trans_frame: no device\n");
        return 1;
    }
    CVTexture* screenWork = nullptr;
    g_Graphics.CreateTexture(&screenWork, 2048, 1, kFormatBackBuffer, true, L"screen");
    SetScreenWorkTexture(screenWork);
    CreateTransitionCapture();
    CSTexture source;
    source.Create(&g_Graphics, 512, D3DFMT_A8R8G8B8);
    source.FillARGB(0xFF4080C0);
    g_Graphics.CreateTextureFromSTexture(&g_picture, &source, 1, false, L"picture", true);

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"velmora_trans_bench";
    CreateDirectoryW(folder.c_str(), nullptr);
    WriteMask(folder);
    std::wstring data = folder + L"\\";
    SetDataFolder(data.c_str());
    SetDataSourceModeForTest(1);

    GsUIF::CControl control;
    control.Initialize();
    CTaskController tasks;
    tasks.Initialize(&control, &g_GraphicsRenderDevice);
    g_pTaskController = &tasks;
    tasks.GetRootTask()->Step = NullMoveStep;
    for (int i = 0; i < 9; ++i) {
        CTaskInfo* task = new CTaskInfo;
        task->Step = NullMoveStep;
        task->Draw.Step = SpriteDraw;
        task->DrPrio() = 100 + i;
        task->Flags |= TASK_VISIBLE;
        tasks.InsertTask(nullptr, task);
    }
    // About 0.6 s a case: 20 runs of 6 cases within two minutes.
    const bench::SRunLength length = bench::RunLength(argc, argv, kLongFramesPerBlock, 0.6);
    g_FrameTimer.SetFrameTime(1);

    struct SKind {
        const char* Name;
        HRESULT (*Start)(CTaskInfo**);
    };
    const SKind kinds[] = {
        {"mask transition (MaskFade)",
         [](CTaskInfo** slot) { return StartMaskFade(slot, nullptr, 30000, 1, 1000); }},
        {"geometric transition (Wipe)",
         [](CTaskInfo** slot) { return StartWipe(slot, nullptr, 30000, 0.5f, 200, 1000); }},
        {"geometric transition (RollFlip)",
         [](CTaskInfo** slot) { return StartRollFlip(slot, nullptr, 30000, 2, 1000); }},
        {"geometric transition (Zoom)",
         [](CTaskInfo** slot) { return StartZoom(slot, nullptr, 30000, 3, 2.2f, 1000); }},
    };
    constexpr size_t kKinds = sizeof(kinds) / sizeof(kinds[0]);
    printf("transitions over a scene of 9 sprites: %d blocks a case (%s), %d runs\n", kBlocks,
           bench::RunLengthName(length), kRuns);
    std::vector<double> ratios[kKinds];
    // The first frames of the device run slower: a plain scene not counted settles it. Each run
    // then takes the plain scene before and after its transitions, and the mean of the two is
    // what the transitions are compared with, so that a drift within the run cancels.
    MeasureFrames(tasks, length);
    for (int run = 0; run < kRuns; ++run) {
        printf("run %d of %d:\n", run + 1, kRuns);
        const bench::SFrameCost before = MeasureFrames(tasks, length);
        bench::PrintCost("plain scene of 9 sprites, before:", before);
        std::vector<bench::SFrameCost> costs;
        std::vector<std::string> names;
        for (size_t k = 0; k < kKinds; ++k) {
            const SKind& kind = kinds[k];
            CTaskInfo* slot = nullptr;
            HRESULT hr = kind.Start(&slot);
            if (FAILED(hr)) {
                printf("%s: start failed 0x%08lX\n", kind.Name, static_cast<unsigned long>(hr));
                return 1;
            }
            CTWork_Trans_MaskFade* mask = nullptr;
            const bool fallback = SUCCEEDED(GetTaskWorkAs(slot, &mask)) && mask->UsesFallback();
            costs.push_back(MeasureFrames(tasks, length));
            names.push_back(std::string(kind.Name) + (fallback ? " [plain fade]" : "") + ":");
            StopTransition(slot);
            for (int i = 0; i < 3; ++i) {
                tasks.RunFrame();
                g_Graphics.Present(nullptr, nullptr, nullptr, nullptr);
            }
        }
        const bench::SFrameCost after = MeasureFrames(tasks, length);
        bench::PrintCost("plain scene of 9 sprites, after:", after);
        const bench::SFrameCost plain = bench::MeanCost(before, after);
        for (size_t k = 0; k < kKinds; ++k) {
            bench::PrintCost(names[k].c_str(), costs[k]);
            bench::PrintRatio("  ratio to the plain scene:", costs[k], plain);
            ratios[k].push_back(bench::WallRatio(costs[k], plain));
        }
    }
    int worse = 0;
    for (size_t k = 0; k < kKinds; ++k) {
        const std::string name = std::string(kinds[k].Name) + ", wall ratio each run:";
        bench::PrintSpread(name.c_str(), ratios[k]);
        const double median = bench::Median(ratios[k]);
        printf("%s: wall %.2fx the plain scene (median of the runs)\n", kinds[k].Name, median);
        if (median > 1.5) ++worse;
    }
    tasks.ReleaseAll();
    g_pTaskController = nullptr;
    SetDataFolder(L"");
    DeleteFileW((folder + L"\\gd\\mask.wag").c_str());
    RemoveDirectoryW((folder + L"\\gd").c_str());
    RemoveDirectoryW(folder.c_str());
    ReleaseTransitionCapture();
    SetScreenWorkTexture(nullptr);
    source.Release();
    g_Graphics.Release();
    d3d->Release();
    DestroyWindow(window);
    printf("%d of %zu transitions above the goal (wall <= 1.5x the plain scene, median of the runs)\n", worse, kKinds);
    return 0;
}
