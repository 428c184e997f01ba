// Engine main, message loop and frame, and the start-up sequence that prepares them.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <cstdint>

#include "Common/TaskSystem/FrameServices.h"  // IsMainThread, frame input, frame-time skip

class CInputPlus;
class CDeviceInfoList;
extern CDeviceInfoList g_DeviceInfoList;  // the start-up settings' device list

// Ready flags: frames run only while all four bits are set.
enum : uint32_t {
    READY_STARTED = 0x1,    // start-up complete
    READY_DESKTOP = 0x2,    // the desktop can show the game
    READY_NO_SWITCH = 0x4,  // no screen-mode switch in progress
    READY_WINDOW = 0x8,     // the main window exists and is not minimised
    READY_ALL = 0xF,
};
extern uint32_t g_readyFlags;
extern bool g_activeFlag;        // the main window has the keyboard focus
extern bool g_focusGained;       // the focus was gained since the last frame
extern bool g_keepRunning;       // frames keep running while the window is inactive
extern uint32_t g_frameIntervalOverride;  // milliseconds, 0 = the setting's interval

// Elapsed time of the frames, from timeGetTime.
class CFrameTimer {
public:
    void UpdateFrameTime();
    void SetFrameTime(uint32_t milliseconds) { Raw = Clamped = milliseconds; }
    uint32_t FirstCall = 1;
    uint32_t SkipOnce = 0;
    uint32_t PreviousUpdate = 0;  // start of the current frame
    uint32_t Raw = 0;
    uint32_t Clamped = 0;         // at most 100
    uint32_t EndTime = 0;         // end of the last frame
    uint32_t TotalRaw = 0;
    uint32_t TotalClamped = 0;
    static constexpr uint32_t kMaxElapsed = 100;
};
extern CFrameTimer g_FrameTimer;

class CFpsCounter {
public:
    void Update();
    void UpdateAt(uint32_t now);
    uint32_t FramesPerSecond;
    uint32_t FrameCount;
    uint32_t CountAtSample;
    uint32_t LastFrameTime;
    uint32_t SampleStart;
};
extern CFpsCounter g_FpsCounter;

// Time source of the frame timer and the frame-rate counter (tests replace it).
using TimeSourceFn = uint32_t (*)();
void SetFrameTimeSource(TimeSourceFn source);

int EngineMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int showCommand);
bool RunFrame();
// Milliseconds since the process was created (0 when the system cannot say).
uint32_t MsSinceProcessStart();
// The program's start-up time, logged once, at the first frame presented.
void NoteFramePresented();
// What a frame sleeps: the rest of the frame interval, at least 4 ms. Frames are paced by the
// clock whether or not Present waits for the vertical blank (it does not on every driver, nor
// under a virtual display); a Present that did wait has used up the interval already.
uint32_t GetFrameSleepTime(uint32_t elapsed, uint32_t intervalIndex, uint32_t overrideMs, bool skipMode,
                           bool fastForward, bool skipOnce);

// ---- Start-up ---------------------------------------------------------------------------
// The start-up settings handed from the start-up dialog to device start.
struct SBootSetting {
    uint8_t FullScreenOnly;
    uint32_t BackBufferWidth, BackBufferHeight;
    uint32_t FullScreenWidth, FullScreenHeight;
    uint32_t PixelShaderVersion, VertexShaderVersion;  // of the chosen device, set on OK
    uint32_t PixelShaderLimit, VertexShaderLimit;
    uint32_t AdapterIndex, DeviceType, ScreenFormat, TextureFormat, TextureFilter, AntiAliasing;
    uint8_t HardwareVertexProcessing, VerticalSync, PixelShader, VertexShader, MipMaps, WindowedOnly;
};

class CRegistryKey {
public:
    ~CRegistryKey() { Close(); }
    LONG Open(HKEY root, const wchar_t* path, REGSAM access);
    LONG QueryDword(const wchar_t* name, DWORD* value);
    LONG QueryString(const wchar_t* name, wchar_t* buffer, DWORD bytes);
    void Close();

private:
    HKEY m_key = nullptr;
};

bool RunStartup(HINSTANCE instance, PWSTR commandLine, int showCommand);
bool SetUpEnvironment();
HRESULT SetUpApplication(HINSTANCE instance, int showCommand);
HRESULT StartDevices(SBootSetting* setting, bool adapterChanged);
bool RunSettingMode();
// Reads the installation from the program's key under HKEY_CURRENT_USER (tests pass another key).
bool ReadRegistry(const wchar_t* keyPath = nullptr);
bool BuildSaveFolderPath();
bool PrepareSaveFolder();
bool CreateFolderTree(const wchar_t* path);
bool CheckDesktop();
// The desktop check on given metrics: colour depth and virtual screen size.
bool CheckDesktopSize(uint32_t bits, uint32_t width, uint32_t height);
// The device format of the boot setting: the adapter must be in the device list; screen
// format 0 means window mode on the adapter's desktop format.
HRESULT ChooseScreenFormat(const SBootSetting* setting, CDeviceInfoList* devices, D3DFORMAT* format);
HRESULT ComputeFileMD5(const wchar_t* path, uint8_t digest[16]);
void LoadBootSetting(SBootSetting* setting);
void StoreBootSetting(const SBootSetting* setting);
HRESULT InitInputDevices();
HRESULT ApplyInputSettings();
void ReleaseInputDevices();
bool OnDeviceLost(class CGraphics* graphics, uintptr_t user);
bool OnDeviceReset(class CGraphics* graphics, uintptr_t user);
void ComputeCenteredWindowPosition(int32_t* x, int32_t* y);

constexpr size_t kMaxFolderChars = 210;
constexpr wchar_t kProgramTitle[] = L"Velmora";
constexpr wchar_t kShortProgramName[] = L"tavel";
// The single-instance mutex name, also the main window's class name.
constexpr wchar_t kInstanceName[] = L"quillmark|tavel|{5E0B7C2A-93D4-4F61-A8B2-1C7E64D09F35}";
constexpr wchar_t kRegistryKey[] = L"Software\\quillmark\\tavel";

const wchar_t* GetProgramFolder();
const wchar_t* GetInstallFolder();
const wchar_t* GetDataFolder();
void SetDataFolder(const wchar_t* folder);
const wchar_t* GetVoiceFolder();
const wchar_t* GetSaveFolder();
// Sets the folders directly (tests and tools that run without the registry).
void SetFoldersForTest(const wchar_t* install, const wchar_t* data, const wchar_t* save);
bool IsSoundEnabled();
bool IsFullScreenOnly();
uint32_t GetDesktopColorDepth();
HINSTANCE GetMainInstance();
IDirect3D9* GetDirect3D();
void ReleaseDirect3D();
bool IsControllerTypeInUse(uint32_t type);  // 1 DirectInput joystick, 2 pad
