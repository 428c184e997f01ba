// Shared real-device set-up of the drawing tests: a small window with Direct3D and a graphics
// device on it, read-back of the render target, pixel comparisons, the built-in fonts, a
// scripted frame input and a task tree whose root does nothing. Nothing here runs before a
// test asks for it, so programs that never open a device are not affected.
#pragma once
#include <windows.h>

#include <d3d9.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Lib/app/MosaicAreaUl.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/UserInterface/GsUIF.h"
#include "common/QuietRenderDevice.h"

#include "Common/TaskSystem/RenderDevice.h"

class CSTexture;
class CTempFolder;
struct SWagRgbaPicture;

// True when there is a display to open windows on (tests that need one skip without it).
bool HasDisplay();

// Channel by channel within the tolerance; the top byte (alpha) is ignored.
bool NearRgb(uint32_t a, uint32_t b, int tolerance = 3);

// Windowed present parameters: a discarded back buffer of the size, a 16-bit depth buffer
// when asked, presented at once.
D3DPRESENT_PARAMETERS TestPresentParams(UINT width = 1280, UINT height = 720, bool depth = true);

// How a test device is created. The defaults are the usual drawing device: a 1280 x 720 back
// buffer with depth, 1280 x 720 for full screen, windowed only.
struct SDeviceSettings {
    D3DPRESENT_PARAMETERS Present = TestPresentParams();
    DWORD Behaviour = 0x84;
    UINT FullScreenWidth = 1280, FullScreenHeight = 720;  // 0: the size of the screen
    uint32_t FilterIndex = 1;
    bool Mipmaps = false;
    D3DMULTISAMPLE_TYPE Multisample = D3DMULTISAMPLE_NONE;
    bool WindowedOnly = true;
    bool WindowStyles = false;  // overlapped when windowed, a pop-up for full screen
};

// A 1280 x 720 back buffer without depth, full screen the size of the screen, the window
// styles set: for tests that make pictures on the device rather than draw.
SDeviceSettings PictureDeviceSettings();
// A 320 x 240 back buffer without depth, software vertex processing and filter 0: for tests
// that only load pictures into system-memory textures.
SDeviceSettings SmallDeviceSettings();

// A window of the test and Direct3D, and the graphics device made on them. Close (or the
// destructor) releases the device it made, Direct3D and the window, in that order, and fails
// the test when a device made on that Direct3D is still referenced.
class CTestDevice {
public:
    CTestDevice() = default;
    ~CTestDevice() { Close(); }
    CTestDevice(const CTestDevice&) = delete;
    CTestDevice& operator=(const CTestDevice&) = delete;

    // The window and Direct3D; false when either could not be made.
    bool Open();
    HRESULT CreateGraphics(CGraphics* graphics = &g_Graphics, const SDeviceSettings& settings = SDeviceSettings());
    void Close();
    HWND Window() const { return m_window; }
    IDirect3D9* D3D() const { return m_d3d; }

private:
    HWND m_window = nullptr;
    IDirect3D9* m_d3d = nullptr;
    CGraphics* m_graphics = nullptr;
};

// Base of the fixtures that draw on the usual device on g_Graphics; skipped without a display.
// A derived SetUp calls this one first and stops when IsSkipped() or HasFatalFailure().
class DeviceFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;  // the device, Direct3D and the window released
    CTestDevice m_device;
};

// A copy of a 0xAARRGGBB picture in system memory: the device's render target (or its back
// buffer), or the top level of a lockable texture. Every pixel is 0xDEADBEEF where nothing
// could be read.
class CScreenPixels {
public:
    CScreenPixels() = default;
    explicit CScreenPixels(IDirect3DDevice9* device, bool backBuffer = false, int width = 1280, int height = 720);
    explicit CScreenPixels(CSTexture* texture, int width = 1280, int height = 720);

    uint32_t Pixel(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
    uint32_t Rgb(int x, int y) const { return Pixel(x, y) & 0xFFFFFF; }
    uint32_t Argb(int x, int y) const { return Pixel(x, y) | 0xFF000000u; }
    // Pixels of the rectangle near a colour, and pixels with every channel above the level.
    int CountNear(const RECT& r, uint32_t rgb, int tolerance) const;
    int CountBrighter(const RECT& r, int level) const;

    int Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;
};

// Writes texel(x, y) into every texel of a lockable texture's top level.
void FillTexture(CSTexture* texture, uint32_t (*texel)(int, int));

// Writes a file below the folder ("wnd\\Log.wag"), making its first sub-folder; false when
// it could not be written.
bool PutDataFile(const CTempFolder& folder, const std::wstring& relative, const std::vector<uint8_t>& bytes);
// Points the program's data folder at the folder.
void UseDataFolder(const CTempFolder& folder);
// A one-content container of the picture with its alpha.
std::vector<uint8_t> WagOfPicture(const SWagRgbaPicture& picture);
// The dialogs' picture for the tests ("wnd\\dialog.wag"): an opaque green body layer, a
// transparent frame layer, grey check-box cells and grey buttons.
std::vector<uint8_t> MakeTestDialogPicture();

// The first four built-in fonts of the standard kind as the font table (kept once made).
void RegisterTestFonts();

// Makes the frame input the UI control reads each frame come from *frame (null: the input
// layer again). Once read, the one-frame sets (triggered, repeated, released) clear and the
// mouse counts as idle again.
void UseScriptedFrameInput(GsUIF::SFrameInput* frame);

// A new task controller over the control and device, made the current one, whose root task
// does nothing. *tasks is set before it is initialized; false when that failed.
bool StartTestTasks(CTaskController** tasks, GsUIF::CControl* control, ITaskRenderDevice* device);

// A visible top-level task with the move and draw steps and nothing to release, inserted into
// the current controller; null when it could not be made or inserted.
CTaskInfo* AddTestTask(CTaskInfo** slot, const wchar_t* name, TaskStepFn move, TaskStepFn draw);

// A draw step: the left half of the screen red, the right half blue.
STaskStepResult DrawRedBlueScene(CTaskInfo* task);

// A report hook that prints every report line on the error stream, for tracing a test.
int PrintReportLine(uint32_t level, const wchar_t* text, uintptr_t user);
// Installs PrintReportLine when the environment has VELMORA_TRACE.
void TraceReportsWhenAsked();
