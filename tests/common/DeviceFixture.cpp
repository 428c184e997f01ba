/*
 * Gives tests a Direct3D 9 device on a window of its own, pictures read back from it, and small
 * data files, fonts, input and tasks to run engine code with. Open has to succeed before
 * CreateGraphics, and Close lets go of the graphics before Direct3D and the window. The pixel
 * readers copy a surface or texture into memory once, and the counting methods work on that copy.
 * Scripted input and the task controller go through globals, so a test that sets them up also has
 * to take them away.
 */
#include "common/DeviceFixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/FontTable.h"
#include "Common/main.h"
#include "Lib/app/Report.h"
#include "common/TestSupport.h"
#include "common/WagWriter.h"

using namespace GsUIF;

// With no buffer the call returns the length needed, terminator included, so a variable that is
// set but empty still counts.
bool HasDisplay() { return GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) > 0; }

// Compares the three low bytes one at a time and leaves the top byte out. With a tolerance of 8,
// 0x102030 matches 0x182030 but not 0x192030.
bool NearRgb(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// The back buffer format stays 0, D3DFMT_UNKNOWN, which in windowed mode takes the display's own
// format.
D3DPRESENT_PARAMETERS TestPresentParams(UINT width, UINT height, bool depth) {
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = TRUE;
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    if (depth) {
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D16;
    }
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return pp;
}

SDeviceSettings PictureDeviceSettings() {
    SDeviceSettings settings;
    settings.Present = TestPresentParams(1280, 720, false);
    // Zero makes CreateGraphics fall back to the size of the screen.
    settings.FullScreenWidth = settings.FullScreenHeight = 0;
    settings.WindowStyles = true;
    return settings;
}

SDeviceSettings SmallDeviceSettings() {
    SDeviceSettings settings;
    settings.Present = TestPresentParams(320, 240, false);
    settings.Present.BackBufferFormat = D3DFMT_X8R8G8B8;
    settings.Present.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    settings.Behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    settings.FilterIndex = 0;
    return settings;
}

// ---- the device ----

bool CTestDevice::Open() {
    // A class name can be registered only once in a process, so the flag is shared by all objects
    // of this type.
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VelmoraTestDevice";
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        RegisterClassW(&wc);
        registered = true;
    }
    // Each part is made only while it is absent, so calling Open again keeps what it already has.
    if (!m_d3d) m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!m_window)
        m_window = CreateWindowExW(0, L"VelmoraTestDevice", L"device test", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240,
                                   nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    return m_d3d && m_window;
}

HRESULT CTestDevice::CreateGraphics(CGraphics* graphics, const SDeviceSettings& settings) {
    if (!m_d3d || !m_window) return E_FAIL;
    if (settings.WindowStyles) {
        graphics->SetWindowStyle(0, {WS_OVERLAPPEDWINDOW, 0});
        graphics->SetWindowStyle(1, {WS_POPUP, 0});
    }
    // Create takes a pointer to the parameters, so it gets a copy and the caller's settings stay
    // as they are.
    D3DPRESENT_PARAMETERS pp = settings.Present;
    const UINT fullWidth = settings.FullScreenWidth ? settings.FullScreenWidth : GetSystemMetrics(SM_CXSCREEN);
    const UINT fullHeight = settings.FullScreenHeight ? settings.FullScreenHeight : GetSystemMetrics(SM_CYSCREEN);
    // Kept before Create runs, so that Close also releases graphics whose creation failed.
    m_graphics = graphics;
    return graphics->Create(m_d3d, 0, D3DDEVTYPE_HAL, m_window, settings.Behaviour, &pp, D3DFMT_X8R8G8B8,
                            D3DFMT_X8R8G8B8, fullWidth, fullHeight, D3DFMT_A8R8G8B8, settings.FilterIndex,
                            settings.Mipmaps, settings.Multisample, settings.WindowedOnly);
}

void CTestDevice::Close() {
    if (m_graphics) m_graphics->Release();
    m_graphics = nullptr;
    // Each device holds Direct3D: this release is its last unless a device made on it is still
    // referenced (a texture or surface kept by an engine global or a test), which keeps the
    // device and its command thread to the end of the program.
    if (m_d3d) {
        EXPECT_EQ(m_d3d->Release(), 0u) << "a device is still referenced after its release";
    }
    m_d3d = nullptr;
    if (m_window) DestroyWindow(m_window);
    m_window = nullptr;
}

void DeviceFixture::SetUp() {
    // The skip returns from SetUp before a device is opened. TearDown still runs after it, which
    // is why Close tests each pointer.
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    ASSERT_TRUE(m_device.Open());
    ASSERT_EQ(m_device.CreateGraphics(), S_OK);
}

void DeviceFixture::TearDown() { m_device.Close(); }

// ---- read-back ----

CScreenPixels::CScreenPixels(IDirect3DDevice9* device, bool backBuffer, int width, int height)
    : Width(width), Height(height), Pixels(static_cast<size_t>(width) * height, 0xDEADBEEF) {
    IDirect3DSurface9 *target = nullptr, *copy = nullptr;
    if (backBuffer) device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &target);
    else device->GetRenderTarget(0, &target);
    // GetRenderTargetData needs a copy of the same size and format as the target, so width and
    // height must be the target's own. If a step fails, the pixels keep their 0xDEADBEEF fill.
    if (target &&
        SUCCEEDED(device->CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                      nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(target, copy))) {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            // Rows lie Pitch bytes apart, which can be more than width * 4, so each row is copied
            // by itself.
            for (int y = 0; y < height; ++y)
                std::memcpy(&Pixels[static_cast<size_t>(y) * width],
                            static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, static_cast<size_t>(width) * 4);
            copy->UnlockRect();
        }
    }
    // Both surfaces hold a reference here; one left over would keep the device alive and trip the
    // check in Close.
    if (copy) copy->Release();
    if (target) target->Release();
}

CScreenPixels::CScreenPixels(CSTexture* texture, int width, int height)
    : Width(width), Height(height), Pixels(static_cast<size_t>(width) * height, 0xDEADBEEF) {
    void* bits = nullptr;
    int pitch = 0;
    // A texture that cannot be locked leaves the 0xDEADBEEF fill in place, and nothing is
    // reported.
    if (FAILED(texture->Lock(0, nullptr, D3DLOCK_READONLY, &bits, &pitch))) return;
    for (int y = 0; y < height; ++y)
        std::memcpy(&Pixels[static_cast<size_t>(y) * width], static_cast<uint8_t*>(bits) + y * pitch,
                    static_cast<size_t>(width) * 4);
    texture->Unlock(0);
}

// The right and bottom edges are left out: {0, 0, 2, 2} looks at four pixels, and an empty
// rectangle gives 0.
int CScreenPixels::CountNear(const RECT& r, uint32_t rgb, int tolerance) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) n += NearRgb(Pixel(x, y), rgb, tolerance) ? 1 : 0;
    return n;
}

// A pixel counts only if red, green and blue are each above the level. At level 100, 0x656565
// counts and 0xFF0000 does not. A negative level turns into a huge unsigned one and counts
// nothing.
int CScreenPixels::CountBrighter(const RECT& r, int level) const {
    const uint32_t l = static_cast<uint32_t>(level);
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const uint32_t p = Pixel(x, y);
            n += ((p >> 16 & 0xFF) > l && (p >> 8 & 0xFF) > l && (p & 0xFF) > l) ? 1 : 0;
        }
    return n;
}

void FillTexture(CSTexture* texture, uint32_t (*texel)(int, int)) {
    void* bits = nullptr;
    int pitch = 0;
    // A failed assertion returns from this helper only; the calling test goes on unless it checks
    // for a fatal failure.
    ASSERT_EQ(texture->Lock(0, nullptr, 0, &bits, &pitch), S_OK);
    // The texture is filled as a square of GetEdge texels, four bytes each. The pitch is in bytes,
    // so the row is found before the cast to 32-bit texels.
    for (int y = 0; y < static_cast<int>(texture->GetEdge()); ++y)
        for (int x = 0; x < static_cast<int>(texture->GetEdge()); ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + y * pitch)[x] = texel(x, y);
    ASSERT_EQ(texture->Unlock(0), S_OK);
}

// ---- data ----

bool PutDataFile(const CTempFolder& folder, const std::wstring& relative, const std::vector<uint8_t>& bytes) {
    // Only the folder before the first backslash is made: "a\b" works in an empty folder, while
    // "a\b\c" needs "a\b" to be there already. A folder that exists makes the creation fail
    // harmlessly, so its result is not looked at.
    const size_t slash = relative.find(L'\\');
    if (slash != std::wstring::npos) CreateDirectoryW(folder.File(relative.substr(0, slash).c_str()).c_str(), nullptr);
    return WriteWholeFile(folder.File(relative.c_str()), bytes);
}

void UseDataFolder(const CTempFolder& folder) {
    const std::wstring path = folder.Path() + L"\\";
    SetDataFolder(path.c_str());
}

std::vector<uint8_t> WagOfPicture(const SWagRgbaPicture& picture) {
    SWagSourceContent content;
    content.Image = picture;
    content.ImageAlpha = true;
    CWagWriter writer;
    writer.Add(content);
    std::vector<uint8_t> bytes;
    writer.Build(bytes, nullptr);
    return bytes;
}

std::vector<uint8_t> MakeTestDialogPicture() {
    SWagRgbaPicture picture;
    picture.Width = picture.Height = 512;
    // Starts fully transparent; the fills below add opaque areas. Their ends are exclusive, so the
    // second one covers x 288 to 510 and y 0 to 135.
    picture.Pixels.assign(512 * 512 * 4, 0);
    auto fill = [&](int x0, int y0, int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                uint8_t* p = &picture.Pixels[(y * 512 + x) * 4];
                p[0] = r, p[1] = g, p[2] = b, p[3] = a;
            }
    };
    fill(0, 72, 288, 72, 0, 0xFF, 0, 0xFF);
    fill(288, 0, 223, 136, 0x80, 0x80, 0x80, 0xFF);
    fill(0, 288, 270, 140, 0x60, 0x60, 0x60, 0xFF);
    return WagOfPicture(picture);
}

// ---- fonts, input, tasks ----

void RegisterTestFonts() {
    // Records 0 and 3 being there is taken as a sign that fonts are registered, so repeated calls
    // do nothing.
    if (GetFontRecord(0) && GetFontRecord(3)) return;
    SFontRecord list[5];
    int n = 0;
    // Takes at most four records of kind 0, which leaves the fifth place free for the 0xFFFFFFFF
    // record that ends the list.
    for (const SFontRecord* r = GetBuiltInFontList(); r->Id != 0xFFFFFFFF && n < 4; ++r)
        if (FontIdKind(r->Id) == 0) list[n++] = *r;
    list[n] = {0xFFFFFFFF, L"", L"", 0, 0};
    ASSERT_EQ(RegisterFontTableFrom(L"", list), S_OK);
}

namespace {
SFrameInput* g_script = nullptr;

bool ScriptedFrameSource(SFrameInput* out) {
    *out = *g_script;
    // Changed after the copy went out, so a key press set by the test is seen by one read only,
    // while the fields not reset here keep their values for later reads.
    g_script->MouseIdle = 500;
    g_script->Triggered = g_script->Repeated = g_script->Released = 0;
    return true;
}
}  // namespace

// Only the pointer is kept, and the source writes through it: the frame must live until this is
// called again with null or another frame.
void UseScriptedFrameInput(SFrameInput* frame) {
    g_script = frame;
    SetFrameInputSource(frame ? ScriptedFrameSource : nullptr);
}

bool StartTestTasks(CTaskController** tasks, CControl* control, ITaskRenderDevice* device) {
    *tasks = new CTaskController;
    // On failure the new controller stays in *tasks for the caller to delete, and the global is
    // not set.
    if (!(*tasks)->Initialize(control, device)) return false;
    g_pTaskController = *tasks;
    (*tasks)->GetRootTask()->Step = NullMoveStep;
    (*tasks)->GetRootTask()->Draw.Step = NullDrawStep;
    return true;
}

CTaskInfo* AddTestTask(CTaskInfo** slot, const wchar_t* name, TaskStepFn move, TaskStepFn draw) {
    CTaskInfo* task = CreateTask(SRC_LOC, slot, name);
    if (!task) return nullptr;
    // The steps and the release handler are in place before the task is inserted, so the
    // controller never meets it half set up.
    task->Step = move;
    task->Draw.Step = draw;
    task->SetReleaseHandler(NullReleaseStep);
    ShowTask(task);
    return InsertTask(nullptr, task) ? task : nullptr;
}

STaskStepResult DrawRedBlueScene(CTaskInfo*) {
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetFullViewport();
    const HRESULT begun = g_Graphics.BeginScene();
    const RECT left = {0, 0, 640, 720}, right = {640, 0, 1280, 720};
    FillRect(&g_Graphics, &left, 0, 0, 1.0f, 1.0f, 0, 0x0000FF, 255, 0);  // colours are 0x00BBGGRR
    FillRect(&g_Graphics, &right, 0, 0, 1.0f, 1.0f, 0, 0xFF0000, 255, 0);
    // EndScene is called only to match a BeginScene that succeeded.
    if (SUCCEEDED(begun)) g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

// ---- tracing ----

int PrintReportLine(uint32_t, const wchar_t* text, uintptr_t) {
    fwprintf(stderr, L"report: %ls\n", text);
    return 0;
}

void TraceReportsWhenAsked() {
    // Only the presence of the variable matters, not its value: setting it to 0 turns the trace on
    // as well.
    if (GetEnvironmentVariableW(L"VELMORA_TRACE", nullptr, 0) > 0) SetReportHook(PrintReportLine);
}
