#include "choice/ChoiceFixture.h"

#include <cstdlib>
#include <cstring>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/MainWindow.h"
#include "Common/SaveControl/SaveDataServices.h"
#include "Common/SoundControl/SoundServices.h"
#include "Common/TextControl/FontTable.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/Utilitys/Utility.h"
#include "Common/WindowControl/DestWindow.h"
#include "Common/WindowControl/SystemTray.h"
#include "Common/main.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/ThreadWorker.h"
#include "common/WagWriter.h"

using namespace GsUIF;

std::vector<ChoiceFixture::SHeard> ChoiceFixture::s_heard;
int32_t ChoiceFixture::s_take = 0;
CItem* ChoiceFixture::s_focusTarget = nullptr;
CTaskInfo* ChoiceFixture::s_trayQuery = nullptr;
int ChoiceFixture::s_queries = 1;
bool ChoiceFixture::s_keepModes = false;
std::vector<int32_t> ChoiceFixture::s_commands;

namespace {

bool HasDisplay() { return GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) > 0; }

SFrameInput g_frame = {};
bool TestFrameSource(SFrameInput* out) {
    *out = g_frame;
    g_frame.MouseIdle = 500;
    g_frame.Triggered = g_frame.Repeated = g_frame.Released = 0;
    return true;
}

void Put(SWagRgbaPicture& p, int x, int y, int w, int h, uint32_t rgb, uint8_t alpha = 0xFF) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            uint8_t* px = &p.Pixels[(static_cast<size_t>(j) * p.Width + i) * 4];
            px[0] = static_cast<uint8_t>(rgb >> 16), px[1] = static_cast<uint8_t>(rgb >> 8);
            px[2] = static_cast<uint8_t>(rgb), px[3] = alpha;
        }
}

std::vector<uint8_t> Wag(const SWagRgbaPicture& picture) {
    SWagSourceContent content;
    content.Image = picture;
    content.ImageAlpha = true;
    CWagWriter writer;
    writer.Add(content);
    std::vector<uint8_t> bytes;
    writer.Build(bytes, nullptr);
    return bytes;
}

// The tray picture: each look column in its own colour, the notice cell in another.
std::vector<uint8_t> MakeTrayPicture() {
    SWagRgbaPicture p;
    p.Width = p.Height = 512;
    p.Pixels.assign(512 * 512 * 4, 0);
    Put(p, 0, 0, 80, 400, kLookNormal);
    Put(p, 80, 0, 80, 400, kLookFocused);
    Put(p, 160, 0, 80, 400, kLookUnavailable);
    Put(p, 0, 400, 188, 48, kNoticeColor);
    return Wag(p);
}

// The choice picture: the bar frame opaque, the highlight frame opaque, the overlay clear.
std::vector<uint8_t> MakeDestPicture() {
    SWagRgbaPicture p;
    p.Width = p.Height = 512;
    p.Pixels.assign(512 * 512 * 4, 0);
    Put(p, 0, 144, 64, 72, kBarColor);
    Put(p, 0, 216, 64, 72, kHighlightColor);
    return Wag(p);
}

int32_t OwnerEvents(CTaskInfo* task, int32_t code, intptr_t argument) {
    if (code != 16 || !argument) return 0;
    const CTaskInfo* sender = *reinterpret_cast<CTaskInfo* const*>(argument);
    if (sender && dynamic_cast<CTWork_SystemTray*>(sender->Work)) {
        SSystemTrayNotice* notice = reinterpret_cast<SSystemTrayNotice*>(argument);
        ChoiceFixture::s_heard.push_back({notice->Command, notice->Result});
        if (notice->Command == TRAY_CMD_FOCUS_LEFT) notice->Target = ChoiceFixture::s_focusTarget;
        return notice->Command == TRAY_CMD_FOCUS_LEFT ? 1 : ChoiceFixture::s_take;
    }
    SDestNotice* notice = reinterpret_cast<SDestNotice*>(argument);
    ChoiceFixture::s_heard.push_back({-1, static_cast<int32_t>(notice->Value)});
    notice->Target = ChoiceFixture::s_focusTarget;
    (void)task;
    return 1;
}

STaskStepResult OwnerStep(CTaskInfo*) {
    if (!ChoiceFixture::s_trayQuery) return TASK_STEP_CONTINUE;
    for (int i = 0; i < ChoiceFixture::s_queries; ++i) {
        int32_t command = -1;
        if (FAILED(GetSystemTrayCommand(ChoiceFixture::s_trayQuery, &command, ChoiceFixture::s_keepModes))) command = -2;
        ChoiceFixture::s_commands.push_back(command);
    }
    return TASK_STEP_CONTINUE;
}

STaskStepResult DrawBlack(CTaskInfo*) {
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetFullViewport();
    const HRESULT begun = g_Graphics.BeginScene();
    const RECT all = {0, 0, 1280, 720};
    FillRect(&g_Graphics, &all, 0, 0, 1.0f, 1.0f, 0, kSceneColor, 255, 0);
    if (SUCCEEDED(begun)) g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

}  // namespace

bool NearRgb(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

void ChoiceFixture::RegisterFonts() {
    if (GetFontRecord(0)) return;
    SFontRecord list[5];
    int n = 0;
    for (const SFontRecord* r = GetBuiltInFontList(); r->Id != 0xFFFFFFFF && n < 4; ++r)
        if (FontIdKind(r->Id) == 0) list[n++] = *r;
    list[n] = {0xFFFFFFFF, L"", L"", 0, 0};
    ASSERT_EQ(RegisterFontTableFrom(L"", list), S_OK);
}

void ChoiceFixture::SetUp() {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(m_d3d, nullptr);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelmoraChoiceTest";
    RegisterClassW(&wc);
    m_window = CreateWindowExW(0, L"VelmoraChoiceTest", L"choice test", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(m_window, nullptr);
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = TRUE;
    pp.BackBufferWidth = 1280;
    pp.BackBufferHeight = 720;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(g_Graphics.Create(m_d3d, 0, D3DDEVTYPE_HAL, m_window, 0x84, &pp, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 1280,
                                720, D3DFMT_A8R8G8B8, 1, false, D3DMULTISAMPLE_NONE, true),
              S_OK);
    m_created = true;
    RegisterFonts();
    if (!g_ThreadWorker.IsStarted()) {
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), TWR_Success);
        m_workerStarted = true;
    }
    CreateDirectoryW(m_data.File(L"wnd").c_str(), nullptr);
    ASSERT_TRUE(WriteWholeFile(m_data.File(L"wnd\\SystemTray.wag"), MakeTrayPicture()));
    ASSERT_TRUE(WriteWholeFile(m_data.File(L"wnd\\Dest.wag"), MakeDestPicture()));
    const std::wstring folder = m_data.Path() + L"\\";
    SetDataFolder(folder.c_str());
    ASSERT_TRUE(InitUIRoot());
    SetFrameInputSource(TestFrameSource);
    g_frame = {};
    g_frame.MouseX = m_mouseX = 5;
    g_frame.MouseY = m_mouseY = 5;
    g_frame.MouseIdle = 500;
    g_FrameTimer.SetFrameTime(16);
    g_InputPlus.KeysHeld = g_InputPlus.KeysTriggered = g_InputPlus.KeysRepeated = g_InputPlus.KeysReleased = 0;
    g_SkipMode = g_AutoMode = false;
    g_systemInf.InterfaceAnimation = true;
    g_systemInf.ClickCancelsSkip = g_systemInf.ClickCancelsAuto = true;
    g_systemInf.SetAutoSelectDefault(true);
    s_heard.clear();
    s_take = 0;
    s_focusTarget = nullptr;
    s_trayQuery = nullptr;
    s_queries = 1;
    s_keepModes = false;
    s_commands.clear();
    TakeRequestedSystemSound();

    m_tasks = new CTaskController;
    ASSERT_TRUE(m_tasks->Initialize(GetUIRoot(), &g_GraphicsRenderDevice));
    g_pTaskController = m_tasks;
    m_tasks->GetRootTask()->Step = NullMoveStep;
    m_tasks->GetRootTask()->Draw.Step = NullDrawStep;
    m_owner = CreateTask(SRC_LOC, &m_ownerSlot, L"Adventure");
    ASSERT_NE(m_owner, nullptr);
    m_owner->Step = OwnerStep;
    m_owner->Draw.Step = DrawBlack;
    m_owner->SetReleaseHandler(NullReleaseStep);
    m_owner->SetEventHandler(OwnerEvents);
    ShowTask(m_owner);
    ASSERT_TRUE(InsertTask(nullptr, m_owner));
    SItemParam screen = {};
    screen.Id = 1;
    screen.Width = 1280, screen.Height = 720;
    screen.NavUp = screen.NavDown = screen.NavLeft = screen.NavRight = NAV_STAY;
    ASSERT_EQ(GetUIRoot()->CreateItem(&m_screenItem, nullptr, L"Item", &screen, nullptr), S_OK);
}

void ChoiceFixture::TearDown() {
    s_trayQuery = nullptr;
    if (m_tasks) {
        g_pTaskController = nullptr;
        delete m_tasks;
    }
    ReleaseSystemTrayResources();
    SetFrameInputSource(nullptr);
    ReleaseUIRoot();
    SetDataFolder(L"");
    g_InputPlus.KeysHeld = g_InputPlus.KeysTriggered = 0;
    g_SkipMode = g_AutoMode = false;
    if (m_workerStarted) g_ThreadWorker.Stop();
    if (m_created) g_Graphics.Release();
    if (m_d3d) m_d3d->Release();
    if (m_window) DestroyWindow(m_window);
}

void ChoiceFixture::Run(int32_t x, int32_t y, uint32_t held, uint32_t triggered, uint32_t released,
                        uint64_t gameKeys) {
    const bool moved = x != m_mouseX || y != m_mouseY;
    g_frame.MouseX = m_mouseX = x;
    g_frame.MouseY = m_mouseY = y;
    g_frame.MouseIdle = moved ? 0 : 500;
    g_frame.Held = held;
    g_frame.Triggered = g_frame.Repeated = triggered;
    g_frame.Released = released;
    g_InputPlus.KeysTriggered = gameKeys;
    g_InputPlus.KeysHeld = gameKeys;
    ASSERT_TRUE(m_tasks->RunFrame());
    g_InputPlus.KeysTriggered = g_InputPlus.KeysHeld = 0;
    AdvanceWheelTimer(0);
}

void ChoiceFixture::Key(uint32_t key) {
    Run(m_mouseX, m_mouseY, key, key);
    Run(m_mouseX, m_mouseY, 0, 0, key);
}

void ChoiceFixture::Click(int32_t x, int32_t y) {
    Run(x, y);
    Run(x, y, KG_LCLICK, KG_LCLICK);
    Run(x, y, 0, 0, KG_LCLICK);
}

void ChoiceFixture::RunUntil(bool (*done)(ChoiceFixture*)) {
    const ULONGLONG deadline = GetTickCount64() + 30000;
    while (!done(this) && GetTickCount64() < deadline) {
        Run();
        if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(done(this)) << "not reached within 30 s";
}

void ChoiceFixture::ReadBack() {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    m_pixels.assign(1280 * 720, 0xDEADBEEF);
    IDirect3DSurface9 *target = nullptr, *copy = nullptr;
    device->GetRenderTarget(0, &target);
    if (target &&
        SUCCEEDED(device->CreateOffscreenPlainSurface(1280, 720, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(target, copy))) {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            for (int y = 0; y < 720; ++y)
                memcpy(&m_pixels[y * 1280], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, 1280 * 4);
            copy->UnlockRect();
        }
    }
    if (copy) copy->Release();
    if (target) target->Release();
}

int ChoiceFixture::CountNear(const RECT& r, uint32_t color, int tolerance) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) n += NearRgb(At(x, y), color, tolerance) ? 1 : 0;
    return n;
}

int ChoiceFixture::CountBright(const RECT& r) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const uint32_t p = At(x, y);
            n += ((p >> 16 & 0xFF) > 200 && (p >> 8 & 0xFF) > 200 && (p & 0xFF) > 200) ? 1 : 0;
        }
    return n;
}
