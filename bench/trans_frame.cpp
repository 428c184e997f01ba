// Benchmark: the frame cost of running transitions. A scene of 9 screen-sized-quarter sprites
// is drawn through the task controller and presented, alone and under a running 1280 x 720
// mask transition or a running geometric transition (Wipe, RollFlip, Zoom). The goal is at
// most 1.5x the plain scene's wall time of update + draw submission (median of the rounds).
//
// Beside the mask transition its floor: the same scene with the device calls of the mask
// transition's draw (the same textures, shaders, states and plane) issued straight on the device
// under the engine by a task of the bench, without the transition, the effect or the engine's
// device object. Under Wine those calls cost much more than the plain sprites' (the whole base
// state set again, a shader pass): the floor alone comes to about 1.6x the plain scene. So the
// mask transition's goal is that floor where it is the higher one: at most 1.5x the plain scene,
// or at most 1.1x its floor, which leaves the transition's own steps.
//
// Every frame ends with the present and a wait until the device has done it (outside the
// measure), so that the measured part, some tens of microseconds, never runs beside the
// software rasteriser's threads drawing the frames before it. In each of 10 passes every
// transition is started once and measured in 25 rounds of short blocks beside the plain scene
// (see MeasureRounds in FrameMeter.h): the plain scene's frames are those with the transition's
// task hidden and suspended, the transition's those with it shown and running, a few frames
// apart. The mask transition's floor takes the same turn in the mask transition's rounds.
// Prints each pass's ratios as it ends, then for each transition the wall, thread CPU and
// process CPU milliseconds per frame and the medians of the rounds. About 75 s by default
// (see RoundCount for "long" and a number of rounds). Needs a display.
#include <windows.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/EffectControl/Transition/Transition.h"
#include "Common/EffectControl/Transition/TransMask.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "common/WagWriter.h"
#include "BenchDevice.h"
#include "FrameMeter.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kFramesPerBlock = 4;
constexpr int kSettleFrames = 1;
constexpr int kPassRounds = 25;
constexpr int kRounds = 250;
constexpr int kLongRounds = 1250;  // the first argument "long"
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

// The mask transition's draw done without the engine: the device calls its draw step makes in
// a frame, in the same order and with the same values, on the device under the engine.
class CMaskFloor {
public:
    ~CMaskFloor() { Release(); }

    // old: a texture like the transition's capture (2048, render target); mask: like its mask.
    HRESULT Create(CVTexture* old, CVTexture* mask) {
        HRESULT hr = old->GetTexture()->GetDevice(&m_device);  // the device itself, not the engine's
        if (FAILED(hr)) return hr;
        m_old = old;
        m_mask = mask;
        hr = m_device->CreateStateBlock(D3DSBT_ALL, &m_base);
        if (SUCCEEDED(hr)) hr = m_base->Capture();
        if (SUCCEEDED(hr)) hr = RecordSavedStates();
        if (SUCCEEDED(hr)) hr = CreateShaders();
        return hr;
    }

    void Release() {
        for (IUnknown* object : std::initializer_list<IUnknown*>{m_vertexShader, m_pixelShader, m_saved, m_base,
                                                                  m_device})
            if (object) object->Release();
        m_vertexShader = nullptr;
        m_pixelShader = nullptr;
        m_saved = m_base = nullptr;
        m_device = nullptr;
    }

    // The transition's fade runs from 1 to -1 over its 30 s, a frame time of 1 ms each frame.
    void Start() { m_fade = 1.0f; }

    void Draw() {
        IDirect3DDevice9* d = m_device;
        d->BeginScene();
        const D3DVIEWPORT9 viewport = {0, 0, kWidth, kHeight, 0.0f, 1.0f};
        d->SetViewport(&viewport);
        m_base->Apply();
        // The plane's states, its normal blend set twice as the transition sets it.
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        d->SetTransform(D3DTS_WORLD, &identity);
        d->SetTransform(D3DTS_VIEW, &identity);
        d->SetTransform(D3DTS_PROJECTION, &identity);
        d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_FOGENABLE, FALSE);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        for (int twice = 0; twice < 2; ++twice) {
            d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
            d->SetRenderState(D3DRS_ALPHAREF, 1);
        }
        // The pass: the states it changes saved, the shaders with their constants, both textures.
        m_saved->Capture();
        const float param[4] = {m_fade, 0, 0, 0};
        m_fade -= 2.0f / 30000;
        d->SetVertexShader(m_vertexShader);
        d->SetPixelShader(m_pixelShader);
        d->SetVertexShaderConstantF(0, identity, 4);
        d->SetPixelShaderConstantF(0, param, 1);
        IDirect3DBaseTexture9* textures[2] = {m_old->GetTexture(), m_mask->GetTexture()};
        for (DWORD stage = 0; stage < 2; ++stage) {
            d->SetTexture(stage, textures[stage]);
            d->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            d->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            d->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
            d->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
            d->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        }
        // The screen's rectangle of the old screen and the mask's rectangle over the whole screen.
        struct SVertex {
            float X, Y, Z;
            DWORD Colour;
            float U0, V0, U1, V1;
        };
        const float e0 = static_cast<float>(m_old->GetEdge()), e1 = static_cast<float>(m_mask->GetEdge());
        const float bias = 0.00005f;
        const float left0 = 0.5f / e0, right0 = (kWidth + 0.5f) / e0 + bias, bottom0 = (kHeight + 0.5f) / e0 + bias;
        const float left1 = 0.5f / e1, right1 = (640 + 0.5f) / e1 + bias, bottom1 = (360 + 0.5f) / e1 + bias;
        const SVertex plane[4] = {
            {-1, 1, 0, 0xFFFFFFFF, left0, left0, left1, left1},
            {1, 1, 0, 0xFFFFFFFF, right0, left0, right1, left1},
            {-1, -1, 0, 0xFFFFFFFF, left0, bottom0, left1, bottom1},
            {1, -1, 0, 0xFFFFFFFF, right0, bottom0, right1, bottom1},
        };
        static const uint16_t indices[6] = {2, 1, 0, 3, 1, 2};
        d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2);
        d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, plane, sizeof(SVertex));
        m_saved->Apply();
        // The engine's transforms set again.
        D3DXMATRIX view, projection;
        const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        d->SetTransform(D3DTS_VIEW, &view);
        D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, static_cast<float>(kWidth) / kHeight, 1.0f, 1000.0f);
        d->SetTransform(D3DTS_PROJECTION, &projection);
        for (D3DTRANSFORMSTATETYPE state : {D3DTS_TEXTURE0, D3DTS_TEXTURE1, D3DTS_TEXTURE2, D3DTS_TEXTURE3})
            d->SetTransform(state, &identity);
        d->SetTransform(D3DTS_WORLD, &identity);
        d->EndScene();
    }

private:
    HRESULT RecordSavedStates() {
        HRESULT hr = m_device->BeginStateBlock();
        if (FAILED(hr)) return hr;
        const float zero[16] = {};
        m_device->SetVertexShader(nullptr);
        m_device->SetPixelShader(nullptr);
        m_device->SetVertexShaderConstantF(0, zero, 4);
        m_device->SetPixelShaderConstantF(0, zero, 1);
        for (DWORD stage = 0; stage < 2; ++stage) {
            m_device->SetTexture(stage, nullptr);
            for (D3DSAMPLERSTATETYPE type :
                 {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER, D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV})
                m_device->SetSamplerState(stage, type, 0);
        }
        m_device->SetFVF(D3DFVF_XYZ);
        m_device->SetStreamSource(0, nullptr, 0, 0);
        m_device->SetIndices(nullptr);
        return m_device->EndStateBlock(&m_saved);
    }

    // The transition effect's shader pair.
    HRESULT CreateShaders() {
        static const char vertexShader[] =
            "vs_2_0\n dcl_position v0\n dcl_color v1\n dcl_texcoord0 v2\n dcl_texcoord1 v3\n"
            "m4x4 oPos, v0, c0\n mov oD0, v1\n mov oT0, v2\n mov oT1, v3\n";
        static const char pixelShader[] =
            "ps_2_0\n def c1, 0.33333334, 0.33333334, 0.33333334, 0\n dcl v0\n dcl t0.xy\n dcl t1.xy\n"
            "dcl_2d s0\n dcl_2d s1\n texld r0, t0, s0\n texld r1, t1, s1\n mul r0, r0, v0\n"
            "dp3 r1.x, r1, c1\n add r0.w, r1.x, c0.x\n mov oC0, r0\n";
        ID3DXBuffer* code = nullptr;
        HRESULT hr = D3DXAssembleShader(vertexShader, sizeof(vertexShader) - 1, nullptr, nullptr, 0, &code, nullptr);
        if (FAILED(hr)) return hr;
        hr = m_device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &m_vertexShader);
        code->Release();
        if (FAILED(hr)) return hr;
        hr = D3DXAssembleShader(pixelShader, sizeof(pixelShader) - 1, nullptr, nullptr, 0, &code, nullptr);
        if (FAILED(hr)) return hr;
        hr = m_device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &m_pixelShader);
        code->Release();
        return hr;
    }

    IDirect3DDevice9* m_device = nullptr;
    CVTexture* m_old = nullptr;   // not owned
    CVTexture* m_mask = nullptr;  // not owned
    IDirect3DStateBlock9* m_base = nullptr;
    IDirect3DStateBlock9* m_saved = nullptr;
    IDirect3DVertexShader9* m_vertexShader = nullptr;
    IDirect3DPixelShader9* m_pixelShader = nullptr;
    float m_fade = 1.0f;
};

CMaskFloor g_maskFloor;
CTaskInfo* g_maskFloorTask = nullptr;

STaskStepResult MaskFloorDraw(CTaskInfo*) {
    g_maskFloor.Draw();
    return TASK_STEP_CONTINUE;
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
    // The floor's textures: like the capture (the screen work texture is one) and the mask.
    CVTexture* floorMask = nullptr;
    IDirect3DSurface9* floorMaskLevel = nullptr;
    if (FAILED(g_Graphics.CreateTexture(&floorMask, 1024, 1, kFormatBackBuffer, true, L"floor mask")) ||
        FAILED(floorMask->GetTexture()->GetSurfaceLevel(0, &floorMaskLevel)) ||
        FAILED(g_Graphics.GetDevice()->ColorFill(floorMaskLevel, nullptr, 0xFF808080)) ||
        FAILED(g_maskFloor.Create(screenWork, floorMask))) {
        printf("trans_frame: no floor\n");
        return 1;
    }
    floorMaskLevel->Release();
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
    // The floor's task: drawn only in its case, at the transitions' draw priority.
    CTaskInfo* floorSlot = nullptr;
    g_maskFloorTask = CreateTask(SRC_LOC, &floorSlot, L"mask floor");
    g_maskFloorTask->Step = NullMoveStep;
    g_maskFloorTask->Draw.Step = MaskFloorDraw;
    g_maskFloorTask->SetReleaseHandler(NullReleaseStep);
    g_maskFloorTask->DrPrio() = 1000;
    InsertTask(nullptr, g_maskFloorTask);
    SetTaskVisible(g_maskFloorTask, false);
    g_FrameTimer.SetFrameTime(1);
    // The measured part of a frame is the task controller's frame (update and draw
    // submission); the present and the wait until the device has done it are the rest.
    bench::CDeviceIdle idle;
    idle.Create(g_Graphics.GetDevice());
    auto engine = [&] { tasks.RunFrame(); };
    auto rest = [&] {
        g_Graphics.Present(nullptr, nullptr, nullptr, nullptr);
        g_FrameTimer.SetFrameTime(1);
        idle.Wait();
    };

    struct SKind {
        const char* Name;
        HRESULT (*Start)(CTaskInfo**);
    };
    const SKind kinds[] = {
        {"mask transition (MaskFade)", [](CTaskInfo** slot) { return StartMaskFade(slot, nullptr, 30000, 1, 1000); }},
        {"geometric transition (Wipe)",
         [](CTaskInfo** slot) { return StartWipe(slot, nullptr, 30000, 0.5f, 200, 1000); }},
        {"geometric transition (RollFlip)",
         [](CTaskInfo** slot) { return StartRollFlip(slot, nullptr, 30000, 2, 1000); }},
        {"geometric transition (Zoom)", [](CTaskInfo** slot) { return StartZoom(slot, nullptr, 30000, 3, 2.2f, 1000); }},
    };
    constexpr size_t kKinds = sizeof(kinds) / sizeof(kinds[0]);
    constexpr size_t kMask = 0;
    const int rounds = bench::RoundCount(argc, argv, kRounds, kLongRounds);
    const int passes = std::max(1, rounds / kPassRounds);
    printf("transitions over a scene of 9 sprites: %d passes, in each every transition started once for %d rounds of "
           "%d frames a block beside the plain scene (and the mask transition beside its floor too)\n",
           passes, kPassRounds, kFramesPerBlock);
    // A transition runs from its start to its stop in one pass. In its rounds the plain scene's
    // frames are those with the transition's task hidden and suspended, its own those with the
    // task shown and running: the same scene, the same tasks, a few frames apart. The mask
    // transition's floor takes the same turn, with the transition hidden and the floor's task shown.
    CTaskInfo* slot = nullptr;
    auto show = [&](bool transition, bool floor) {
        SetTaskVisible(slot, transition);
        SetTaskSuspended(slot, !transition);
        SetTaskVisible(g_maskFloorTask, floor);
    };
    const std::vector<bench::SCase> pair = {{"plain", [&] { show(false, false); }, engine},
                                            {"transition", [&] { show(true, false); }, engine}};
    std::vector<bench::SCase> withFloor = pair;
    withFloor.push_back({"floor", [&] { show(false, true); }, engine});
    enum { kPlain, kTransition, kFloor };  // the cases of a round
    std::vector<std::vector<bench::SFrameCost>> costs[kKinds];
    std::vector<double> passRatios[kKinds];
    bool fallback = false;
    for (int pass = 0; pass < passes; ++pass) {
        printf("pass %2d:", pass + 1);
        for (size_t k = 0; k < kKinds; ++k) {
            const HRESULT hr = kinds[k].Start(&slot);
            if (FAILED(hr)) {
                printf("%s: start failed 0x%08lX\n", kinds[k].Name, static_cast<unsigned long>(hr));
                return 1;
            }
            CTWork_Trans_MaskFade* mask = nullptr;
            if (k == kMask && SUCCEEDED(GetTaskWorkAs(slot, &mask)) && mask->UsesFallback()) fallback = true;
            if (k == kMask) g_maskFloor.Start();
            const size_t from = costs[k].empty() ? 0 : costs[k][kPlain].size();
            bench::MeasureRounds(k == kMask ? withFloor : pair, kPassRounds, kSettleFrames, kFramesPerBlock, rest,
                                 &costs[k]);
            show(true, false);
            StopTransition(slot);  // its task lets go of the slot as it ends
            for (int i = 0; i < 3; ++i) {
                engine();
                rest();
            }
            std::vector<double> ratios;
            for (size_t r = from; r < costs[k][kPlain].size(); ++r)
                ratios.push_back(costs[k][kTransition][r].Wall / costs[k][kPlain][r].Wall);
            passRatios[k].push_back(bench::Median(ratios));
            printf(" %.2fx", passRatios[k].back());
        }
        printf(" (the transitions' wall ratios to the plain scene, in the order below)\n");
    }
    if (fallback) printf("the mask transition ran as its plain fade (no shaders)\n");
    int worse = 0;
    for (size_t k = 0; k < kKinds; ++k) {
        const bench::SFrameCost plain = bench::SummedBlocks(costs[k][kPlain]);
        const bench::SFrameCost cost = bench::SummedBlocks(costs[k][kTransition]);
        printf("%s:\n", kinds[k].Name);
        bench::PrintCost("  plain scene of 9 sprites:", plain);
        bench::PrintCost("  under the transition:", cost);
        const double median = bench::Median(bench::RoundRatios(costs[k], kTransition, kPlain));
        bench::PrintSpread("  wall ratio, each pass:", passRatios[k]);
        printf("  wall %.2fx the plain scene (median of the rounds)\n", median);
        bool withinFloor = false;
        if (k == kMask) {
            const bench::SFrameCost floor = bench::SummedBlocks(costs[k][kFloor]);
            bench::PrintCost("  its floor (the same calls, no engine):", floor);
            const double floorRatio = bench::Median(bench::RoundRatios(costs[k], kFloor, kPlain));
            const double overFloor = bench::Median(bench::RoundRatios(costs[k], kTransition, kFloor));
            printf("  its floor %.2fx the plain scene; the mask transition %.2fx its floor (medians of the rounds; "
                   "goal <= 1.5x the plain scene or <= 1.1x its floor)\n",
                   floorRatio, overFloor);
            withinFloor = overFloor <= 1.1;
        }
        if (median > 1.5 && !withinFloor) ++worse;
    }
    idle.Release();
    StopTask(g_maskFloorTask);
    tasks.ReleaseAll();
    g_pTaskController = nullptr;
    g_maskFloor.Release();
    g_Graphics.ReleaseTexture(floorMask);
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
    printf("%d of %zu transitions above the goal (wall <= 1.5x the plain scene, the mask transition that or <= 1.1x "
           "its floor; medians of the rounds)\n",
           worse, kKinds);
    return 0;
}
