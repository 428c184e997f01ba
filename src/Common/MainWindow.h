// The game's one top-level window: class, procedure, private messages, accelerators,
// screen-mode switch, timed cursor move and the shutdown sequence run on its destruction.
#pragma once
#include <windows.h>
#include <cstdint>

namespace GsUIF {
class CItem;
}

// Private messages of the main window.
constexpr UINT WM_APP_SWITCH_SCREEN_MODE = 0x8000;  // WM_APP
constexpr UINT WM_APP_DESTROY_WINDOW = 0x8001;
// 0x8002 is the worker's notification; 0x8003 (WM_APP_MESSAGEBOX) shows a box for another thread.

// Accelerator commands and resources.
constexpr int IDR_MAIN_ACCELERATOR = 106;
constexpr int IDI_MAIN_ICON = 233;
constexpr int IDC_GAME_CURSOR = 133;
constexpr WORD ID_SWITCH_SCREEN_MODE = 40001;
constexpr WORD ID_QUIT = 41485;
constexpr WORD ID_HELP = 41540;
constexpr WORD ID_ALT_R = 42569;
constexpr UINT ID_SYSMENU_CENTER_MAIN = 16;
constexpr UINT ID_SYSMENU_CENTER_GAME = 32;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;

struct SWindowStyles {
    DWORD WindowStyle, WindowExStyle;
    DWORD FullScreenStyle, FullScreenExStyle;
};

HWND GetMainWindow();
// Writes a file by its writer until it succeeds or the player gives up: after each failure the
// question is asked (Yes retries).
void WriteWithRetry(HRESULT (*writer)(), const wchar_t* question);
// The client rectangle in screen coordinates, as recorded at the window's last move.
RECT GetMainWindowClientRect();
HACCEL GetAcceleratorTable();
bool LoadMainAccelerators(HINSTANCE instance);
bool LoadCursors(HINSTANCE instance);
HCURSOR GetCursorTableEntry(uint32_t index);
ATOM RegisterMainWindowClass(HINSTANCE instance);
HWND CreateMainWindow(HINSTANCE instance, int showCommand);
bool GetWindowStyles(SWindowStyles* styles, bool windowedOnly);
void UpdateCaption();
bool ToggleScreenMode();
void SwitchScreenModeNow();
void StartCursorMove(int32_t x, int32_t y);
void StartCursorMoveToCenter(const int32_t* itemRect);  // left, top, width, height
void CancelCursorMove();
bool IsCursorMoving();
bool UpdateCursorMove(uint32_t milliseconds);
bool DisableImeForWindow(HWND window);
void ClearMouseTracking();
uint32_t GetWheelScrollLines();
int32_t GetWheelNotches();
const int32_t* GetWheelNotchRecord();
void SetWheelUnit(int32_t unit, uint32_t remainderTimeout);
void AdvanceWheelTimer(uint32_t milliseconds);  // per frame; clears the frame's notches
void HandleMouseWheel(int16_t delta);           // the WM_MOUSEWHEEL handler
int32_t GetWheelRemainder();
void RefreshCursor();
void OnMainWindowDestroy(HWND window);
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
