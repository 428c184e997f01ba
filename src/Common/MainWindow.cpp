// The main window: its class, procedure and handlers, the screen-mode switch, the timed
// cursor move, and the shutdown sequence run when the window is destroyed.
#include "Common/MainWindow.h"
#include "Common/DirectGraphics/FrameRecorder.h"

#include <imm.h>

#include <cmath>
#include <cwchar>

#include "Common/AdvObject/ScreenObjectServices.h"
#include "Common/WindowControl/WindowServices.h"
#include "Common/WindowControl/SystemTray.h"
#include "Common/ErrorReport.h"
#include "Common/Initial.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Lib/app/InputPlus.h"
#include "Lib/dx/360controller.h"
#include "Lib/dx/joystick.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/SaveControl/LocalSaveDeque.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SaveDataUtil.h"
#include "Common/SaveControl/SaveWriter.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/TextControl/TextUtility.h"
#include "Lib/user/SkipText.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SystemOption/SettingListProp.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SoundControl/SoundStack.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TestSwitches.h"
#include "Common/TextControl/TextServices.h"
#include "Common/Utilitys/CommonControlFook.h"
#include "Common/Utilitys/Gaf004Utility.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/WinUtil.h"
#include "Common/main.h"
#include "Game/GameMain.h"
#include "Lib/app/ModalSeam.h"
#include "Lib/app/ThreadWorker.h"

namespace {
// Null until CreateWindowExW has returned, and again at the end of the shutdown. Messages sent
// during creation, WM_CREATE among them, find it null, so the handlers work with the window passed
// to the procedure.
HWND g_mainWindow = nullptr;
HINSTANCE g_windowInstance = nullptr;
HACCEL g_accelerators = nullptr;
HCURSOR g_cursors[5] = {};
// Set while a TME_LEAVE request is armed. Such a request serves for one WM_MOUSELEAVE, after which
// ClearMouseTracking drops the flag and the next hit test arms a new one.
bool g_tracking = false;
RECT g_clientRectOnScreen{};  // recorded at each move
// The last WM_NCHITTEST answer. HandleSetCursor touches the cursor only when this is HTCLIENT; 0
// stands for a mouse that has left the window.
LRESULT g_lastHitTest = 0;

// Mouse wheel.
int32_t g_wheelUnit = 120;
// Signed wheel travel that does not yet make up a whole notch.
int32_t g_wheelRemainder = 0;
int32_t g_wheelNotches = 0;
uint32_t g_wheelTimer = 0;
uint32_t g_wheelTimeout = 1000;
uint32_t g_wheelLines = 3;

// Timed cursor move.
POINT g_moveStart{}, g_moveTarget{};
// A duration other than 0 means that a move is running; the progress counts up to it in
// milliseconds.
uint32_t g_moveDuration = 0, g_moveProgress = 0;
// Carries a cancelled move to the next UpdateCursorMove, which reports it once as finished.
bool g_moveFinished = false;

LRESULT Default(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// The chosen items come back as WM_SYSCOMMAND. HandleSysCommand masks off the low four bits and
// gives up at SC_NEXTWINDOW, so both ids must have those bits clear and lie below that value.
void AppendSystemMenuItems(HWND window) {
    HMENU menu = GetSystemMenu(window, FALSE);
    if (!menu) return;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, ID_SYSMENU_CENTER_MAIN, L"メインモニターの中央に移動(&W)");
    AppendMenuW(menu, MF_STRING, ID_SYSMENU_CENTER_GAME, L"ゲームが使用するモニターの中央に移動(&G)");
}

// True means the message is dealt with; minimizing, maximizing and the full-screen-only case still
// go on to the default procedure.
bool HandleSize(HWND window, WPARAM type) {
    if (type == SIZE_MINIMIZED) {
        g_readyFlags &= ~READY_WINDOW;
        return false;
    }
    if (type != SIZE_RESTORED) return false;
    if (IsFullScreenOnly()) {
        g_readyFlags |= READY_WINDOW;
        return false;
    }
    if (!(g_readyFlags & READY_DESKTOP)) {
        MessageBoxOnWindowThread(SRC_LOC, window, MB_ICONINFORMATION, L"情報", L"１６ビットカラー以上にしてから実行して下さい。");
        ShowWindow(window, SW_MINIMIZE);
    } else {
        g_Graphics.CheckDeviceLost();
    }
    g_readyFlags |= READY_WINDOW;
    return true;
}

// The active flag follows the focus in every case. The movie and the tasks hear of it only when
// the option to pause while inactive is on.
void HandleFocus(bool gained) {
    g_activeFlag = gained;
    if (gained) {
        g_focusGained = true;
        SetActivationSeen(true);
    }
    if (!g_systemInf.IsPauseWhenInactive()) return;
    if (gained)
        OnMovieFocusGained();
    else
        OnMovieFocusLost();
    // The shutdown deletes the controller and sets it to null, and a focus message can still come
    // after that.
    if (g_pTaskController) g_pTaskController->BroadcastEvent(TASK_EVENT_FOCUS, gained ? 1 : 0);
}

// True keeps the window open and leaves the decision to the close request made to the task
// controller. False lets DefWindowProcW destroy the window, which leads to WM_DESTROY and the
// shutdown.
bool HandleClose() {
    if (g_pTaskController && g_systemInf.IsConfirmationEnabled(9)) {
        // A close that comes while the quit question is open is passed over.
        const bool asking = IsTaskRunning(g_pTaskController->RequestClose());
        TestSwitchInputNote(asking ? L"close passed over" : L"close taken");
        return true;
    }
    TestSwitchInputNote(L"close taken");
    return false;
}

// Copies the last frame to the window (after it was uncovered or resized).
bool PaintLastFrame(HWND window, HDC windowDc) {
    // True makes the procedure skip the default erase, even if there was no device or back buffer
    // to copy from. Only a missing background brush hands the message on.
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    if (!device) return true;
    IDirect3DSurface9* back = nullptr;
    // GetBackBuffer adds a reference, so the surface must be released on every path below, and its
    // DC must be given back before that.
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return true;
    HDC dc = nullptr;
    bool handled = true;
    if (SUCCEEDED(back->GetDC(&dc))) {
        if (g_systemInf.IsWindowMode()) {
            BitBlt(windowDc, 0, 0, kScreenWidth, kScreenHeight, dc, 0, 0, SRCCOPY);
        } else if (GetDeviceCaps(windowDc, RASTERCAPS) & RC_STRETCHBLT) {
            int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
            RECT target{0, 0, screenW, screenH};
            if (!g_systemInf.IsFullScreenStretch()) {
                // The smaller of the two scales fits the picture into the screen in both
                // directions. If the picture were 800 by 600 and the screen 1200 by 1000, the
                // scales would be 1.5 and about 1.67; 1.5 gives 1200 by 900 with the top at 50.
                double scale = static_cast<double>(screenW) / kScreenWidth;
                double scaleH = static_cast<double>(screenH) / kScreenHeight;
                if (scaleH < scale) scale = scaleH;
                int w = static_cast<int>(kScreenWidth * scale), h = static_cast<int>(kScreenHeight * scale);
                target = RECT{(screenW - w) / 2, (screenH - h) / 2, (screenW - w) / 2 + w, (screenH - h) / 2 + h};
            }
            HBRUSH brush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(window, GCLP_HBRBACKGROUND));
            if (!brush) {
                REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
                handled = false;
            } else {
                RECT top{0, 0, screenW, target.top}, bottom{0, target.bottom, screenW, screenH};
                FillRect(windowDc, &top, brush);
                FillRect(windowDc, &bottom, brush);
                StretchBlt(windowDc, target.left, target.top, target.right - target.left, target.bottom - target.top,
                           dc, 0, 0, kScreenWidth, kScreenHeight, SRCCOPY);
            }
        }
        back->ReleaseDC(dc);
    }
    back->Release();
    return handled;
}

// True tells the procedure to answer 1, which keeps the default handling from setting the cursor
// again. Outside the client area it must be false, so that the frame gets its sizing cursors from
// Windows.
bool HandleSetCursor(HWND window, LRESULT hitTest) {
    if (!g_activeFlag || hitTest != HTCLIENT) return false;
    // -1: auto-hide is off; a hold keeps the cursor shown.
    const int32_t hideDelay = g_systemInf.GetCursorHideDelay();
    // The test for a negative delay guards the cast, which would turn -1 into 4294967295. With a
    // delay of 3000 an idle time of 2999 still shows the cursor and 3000 hides it; a delay of 0
    // hides it at once.
    if (hideDelay >= 0 && GetCursorHideHold() == 0 && g_InputPlus.MouseIdleTime >= static_cast<uint32_t>(hideDelay)) {
        SetCursor(nullptr);
        return true;
    }
    HCURSOR cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrW(window, GCLP_HCURSOR));
    if (!cursor) {
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    SetCursor(cursor);
    return true;
}

// Matters only in window mode, where the game shares the desktop's colour depth. At 8 bits, for
// example, READY_DESKTOP is cleared and the window minimized; HandleSize then refuses each restore
// with a message until a usable depth is reported here.
void HandleDisplayChange(HWND window, WPARAM depth) {
    if (!g_systemInf.IsWindowMode()) return;
    if (depth == 16 || depth == 24 || depth == 32) {
        g_readyFlags |= READY_DESKTOP;
        g_Graphics.CheckDeviceLost();
    } else {
        g_readyFlags &= ~READY_DESKTOP;
        ShowWindow(window, SW_MINIMIZE);
    }
}

bool HandleCommand(HWND window, WORD command) {
    switch (command) {
    case ID_SWITCH_SCREEN_MODE:
        // Sent, not posted: the switch is over when this returns.
        if (!IsFullScreenOnly()) SendMessageW(window, WM_APP_SWITCH_SCREEN_MODE, 0, 0);
        return true;
    case ID_QUIT:
        // This way out asks no question, since WM_APP_DESTROY_WINDOW does not pass through
        // HandleClose. Posting lets the current handler return before the window is destroyed.
        PostMessageW(window, WM_APP_DESTROY_WINDOW, 0, 0);
        return true;
    // The accelerators take these keys before a WM_KEYDOWN could reach the input: each counts
    // as a press of its key, as any other key does, so that a tap shorter than a frame is not
    // lost and the key assignment decides what the key does. Only while the window has the
    // focus: a key typed into a dialog of the game is not the game's.
    case ID_HELP:
    case ID_ALT_R:
        if (g_activeFlag) g_InputPlus.OnKeyDown(command == ID_HELP ? VK_F1 : 'R');
        return true;
    default:
        return false;
    }
}

bool HandleSysCommand(HWND window, WPARAM wParam) {
    // Windows uses the low four bits of a system command itself. A double click on the caption
    // arrives as 0xF032 and only the mask makes it equal to SC_MAXIMIZE (0xF030).
    UINT command = static_cast<UINT>(wParam & 0xFFF0);
    // Swallowed so that Alt or F10 does not enter the menu loop, which would hold up the game. The
    // test has to stand before the next one, because SC_KEYMENU is above SC_NEXTWINDOW.
    if (command == SC_KEYMENU) return true;
    if (command >= SC_NEXTWINDOW) return false;
    // Maximizing is replaced by the change of screen mode. The window is restored first because
    // HandleSwitchScreenMode ignores a minimized one.
    if (command == SC_MAXIMIZE) {
        if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
        if (!IsFullScreenOnly()) SendMessageW(window, WM_APP_SWITCH_SCREEN_MODE, 0, 0);
        return true;
    }
    if (command == ID_SYSMENU_CENTER_MAIN) {
        if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
        if (g_systemInf.IsWindowMode()) CenterWindowInWorkArea(window, TRUE);
        return true;
    }
    if (command == ID_SYSMENU_CENTER_GAME) {
        if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
        if (g_systemInf.IsWindowMode()) {
            CMonitorList monitors;
            // The monitor is the one of the adapter in the boot setting, which need not be the one
            // the window is on now. Its work area leaves out the taskbar.
            MONITORINFO info{};
            HRESULT hr = monitors.Enumerate();
            if (SUCCEEDED(hr)) hr = monitors.GetMonitorInfo(g_systemInf.GetBootSetting().AdapterIndex, &info);
            if (SUCCEEDED(hr))
                CenterWindowInRect(window, info.rcWork, true);
            else
                REPORT_HR(hr);
        }
        return true;
    }
    return false;
}

// The result is written only when true is returned. The other events are at most logged and then
// get the default handling.
bool HandlePower(WPARAM event, LRESULT* result) {
    switch (event) {
    case PBT_APMQUERYSUSPEND:
    case PBT_APMQUERYSTANDBY:
        if (g_systemInf.IsDenySuspend()) {
            *result = BROADCAST_QUERY_DENY;
            return true;
        }
        return false;
    case PBT_APMSUSPEND:
    case PBT_APMSTANDBY: LogReport(SRC_LOC, REPORT_INFO, L"APM suspend."); return false;
    case PBT_APMRESUMECRITICAL: LogReport(SRC_LOC, REPORT_INFO, L"APM resume critical."); return false;
    case PBT_APMRESUMESUSPEND:
    case PBT_APMRESUMESTANDBY: LogReport(SRC_LOC, REPORT_INFO, L"APM resume suspend."); return false;
    default: return false;
    }
}

// READY_NO_SWITCH is down for as long as the switch runs. A failed switch leaves it down and ends
// the program through the posted destroy message, without the quit question.
void HandleSwitchScreenMode(HWND window) {
    if (g_Graphics.IsWindowedOnly() || IsIconic(window)) return;
    g_readyFlags &= ~READY_NO_SWITCH;
    if (ToggleScreenMode()) {
        g_readyFlags |= READY_NO_SWITCH;
    } else {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        PostMessageW(window, WM_APP_DESTROY_WINDOW, 0, 0);
    }
}

}  // namespace

// Runs the writer until it succeeds or the user gives any answer but Yes, and reports each
// failure. The question is passed as an argument of "%ls", so a percent sign in it is not taken
// for a format.
void WriteWithRetry(HRESULT (*writer)(), const wchar_t* question) {
    for (;;) {
        HRESULT hr = writer();
        if (SUCCEEDED(hr)) return;
        REPORT_HR(hr);
        if (MsgBox(g_mainWindow, MB_ICONQUESTION | MB_YESNO, kProgramTitle, L"%ls", question) != IDYES) return;
    }
}

HWND GetMainWindow() { return g_mainWindow; }
RECT GetMainWindowClientRect() { return g_clientRectOnScreen; }
HACCEL GetAcceleratorTable() { return g_accelerators; }

bool LoadMainAccelerators(HINSTANCE instance) {
    g_accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_MAIN_ACCELERATOR));
    if (!g_accelerators) REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
    return g_accelerators != nullptr;
}

// Every entry gets the arrow first, so the table is usable even if the game's own cursor fails to
// load; false then means only that entry 1 kept the arrow. This must run before
// RegisterMainWindowClass, which takes the class cursor from the table.
bool LoadCursors(HINSTANCE instance) {
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    for (HCURSOR& cursor : g_cursors) cursor = arrow;
    HCURSOR own = LoadCursorW(instance, MAKEINTRESOURCEW(IDC_GAME_CURSOR));
    if (own) {
        g_cursors[1] = own;
        return true;
    }
    REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
    LogReport(SRC_LOC, REPORT_ERROR, L"error");
    ShowModalMessageBox(nullptr, L"カーソルを読み込めませんでした。\n一部のカーソルは代替カーソルが使用されます。",
                        kProgramTitle, MB_ICONWARNING | MB_OK);
    return false;
}

// An index past the table gives null. The class then has no cursor of its own and HandleSetCursor
// falls back to the arrow, with a report each time.
HCURSOR GetCursorTableEntry(uint32_t index) { return index < 5 ? g_cursors[index] : nullptr; }

ATOM RegisterMainWindowClass(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_MAIN_ICON));
    wc.hIconSm = wc.hIcon;
    wc.hCursor = GetCursorTableEntry(g_systemInf.GetCursorShape());
    // PaintLastFrame reads this brush back from the class to fill the bars beside the scaled
    // picture.
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kInstanceName;
    ATOM atom = RegisterClassExW(&wc);
    if (!atom) LogReport(SRC_LOC, REPORT_ERROR, L"error");
    return atom;
}

// The class must be registered first, as the window is found by the same kInstanceName. On failure
// null is returned and the message boxes are given no owner.
HWND CreateMainWindow(HINSTANCE instance, int) {
    g_windowInstance = instance;
    SWindowStyles styles{};
    GetWindowStyles(&styles, false);
    const int32_t x = g_systemInf.GetWindowLeft(), y = g_systemInf.GetWindowTop();
    g_mainWindow = CreateWindowExW(0, kInstanceName, kProgramTitle, styles.WindowStyle, x, y, kScreenWidth,
                                   kScreenHeight, nullptr, nullptr, instance, nullptr);
    if (g_mainWindow) {
        AppendSystemMenuItems(g_mainWindow);
        SetMessageBoxWindow(g_mainWindow);
    }
    return g_mainWindow;
}

// Fills the styles of both screen modes in one call; windowedOnly affects only WindowStyle. A null
// pointer is reported and answered with false.
bool GetWindowStyles(SWindowStyles* styles, bool windowedOnly) {
    if (!styles) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    styles->WindowStyle = windowedOnly ? 0x02CA0000 : 0x02CB0000;
    styles->WindowExStyle = 0;
    styles->FullScreenStyle = 0x82000000;
    styles->FullScreenExStyle = WS_EX_TOPMOST;
    return true;
}

void UpdateCaption() {
    if (!g_mainWindow) return;
    uint32_t major, minor, build, revision;
    GetProgramVersion(&major, &minor, &build, &revision);
    wchar_t caption[128];
    swprintf(caption, 128, L"%ls ver. %u.%u.%u.%u", kProgramTitle, major, minor, build, revision);
    SetWindowTextW(g_mainWindow, caption);
}

// False comes only from a failed ChangeScreenMode, and HandleSwitchScreenMode then closes the
// window. The new mode is put into the settings before the device is touched, because the code
// further down reads it from there.
bool ToggleScreenMode() {
    // Already windowed on a device that can do nothing else: there is nothing to change, and that
    // counts as success.
    if (g_Graphics.IsWindowedOnly() && g_systemInf.IsWindowMode()) return true;
    OnMovieModeSwitchBegin();
    if (IsSettingDialogOpen()) ShowWindow(GetSettingDialogWindow(), SW_HIDE);
    // Read before the next line flips the setting; afterwards IsWindowMode gives the new mode.
    bool toFullScreen = g_systemInf.IsWindowMode();
    g_systemInf.SetWindowMode(!toFullScreen);
    if (toFullScreen) {
        // The position is stored before the window turns full screen, so that the way back finds
        // it. rcNormalPosition holds the restored place even if the window is minimized.
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        if (GetWindowPlacement(g_mainWindow, &placement))
            g_systemInf.SetWindowPosition(placement.rcNormalPosition.left, placement.rcNormalPosition.top);
    }
    const int32_t x = g_systemInf.GetWindowLeft(), y = g_systemInf.GetWindowTop();
    g_Graphics.SetWindowPosition(x, y);
    if (g_Graphics.CheckDeviceLost() != D3DERR_DEVICELOST) {
        HRESULT hr = g_Graphics.ChangeScreenMode(g_systemInf.IsWindowMode() ? 0 : 1, false);
        if (FAILED(hr)) {
            ExitErrorReport(SRC_LOC, 1, 3, static_cast<uint32_t>(hr));
            return false;
        }
        OnMovieModeSwitchEnd();
        if (IsSettingDialogOpen()) {
            CenterWindowOver(g_mainWindow, GetSettingDialogWindow());
            ShowWindow(GetSettingDialogWindow(), SW_SHOW);
        }
    }
    return true;
}

void SwitchScreenModeNow() { HandleSwitchScreenMode(g_mainWindow); }

// Takes client coordinates and converts them, since GetCursorPos and SetCursorPos work on the
// screen. The duration is cleared first, so a move that is switched off or cannot read the cursor
// leaves nothing running. A configured time of 0 also means no move.
void StartCursorMove(int32_t x, int32_t y) {
    g_moveDuration = 0;
    g_moveProgress = 0;
    POINT current{};
    if (!g_systemInf.IsAutoMoveCursor() || !GetCursorPos(&current)) return;
    POINT target{x, y};
    ClientToScreen(g_mainWindow, &target);
    g_moveStart = current;
    g_moveTarget = target;
    g_moveDuration = g_systemInf.GetAutoMoveCursorTime();
}

// The rectangle is left, top, width and height, not right and bottom: {100, 50, 200, 80} gives the
// point (200, 90). Null does nothing.
void StartCursorMoveToCenter(const int32_t* rect) {
    if (rect) StartCursorMove(rect[2] / 2 + rect[0], rect[3] / 2 + rect[1]);
}

// The cursor stays where it is. Without a running move no finish is recorded.
void CancelCursorMove() {
    if (g_moveDuration != 0) g_moveFinished = true;
    g_moveDuration = 0;
}

bool IsCursorMoving() { return g_moveDuration != 0; }

// Returns true on the call that ends a move. From x = 100 to x = 300 in 200 ms, a progress of 50
// gives t = 0.25 and x = 150.
bool UpdateCursorMove(uint32_t milliseconds) {
    bool finished = g_moveFinished;
    g_moveFinished = false;
    if (g_moveDuration == 0) return finished;
    g_moveProgress += milliseconds;
    if (g_moveProgress >= g_moveDuration) {
        // The clamp keeps t from passing 1, so a long frame does not carry the cursor beyond its
        // target.
        g_moveProgress = g_moveDuration;
        finished = true;
    }
    float t = static_cast<float>(g_moveProgress) / static_cast<float>(g_moveDuration);
    int x = g_moveStart.x + static_cast<int>(static_cast<float>(g_moveTarget.x - g_moveStart.x) * t);
    int y = g_moveStart.y + static_cast<int>(static_cast<float>(g_moveTarget.y - g_moveStart.y) * t);
    SetCursorPos(x, y);
    // Cleared only now because the duration is the divisor above.
    if (finished) g_moveDuration = 0;
    return finished;
}

// A null input context keeps the IME from working in this window. It is done in WM_CREATE, before
// a key can arrive.
bool DisableImeForWindow(HWND window) {
    ImmAssociateContext(window, nullptr);
    return true;
}

void ClearMouseTracking() {
    g_tracking = false;
    g_lastHitTest = 0;
}

uint32_t GetWheelScrollLines() { return g_wheelLines; }
int32_t GetWheelNotches() { return g_wheelNotches; }
// Points at the live counter, so its reader sees each later change without asking again.
const int32_t* GetWheelNotchRecord() { return &g_wheelNotches; }
int32_t GetWheelRemainder() { return g_wheelRemainder; }

// HandleMouseWheel divides by the unit, so zero and negative values are replaced by 120, the
// standard wheel step.
void SetWheelUnit(int32_t unit, uint32_t remainderTimeout) {
    g_wheelUnit = unit > 0 ? unit : 120;
    g_wheelTimeout = remainderTimeout;
}

// The notches last only until this call and must be read before it. A partial notch is dropped
// once the timeout passes with no wheel message, as each message sets the timer back to 0.
void AdvanceWheelTimer(uint32_t milliseconds) {
    g_wheelTimer += milliseconds;
    if (g_wheelTimer >= g_wheelTimeout) {
        g_wheelTimer = 0;
        g_wheelRemainder = 0;
    }
    g_wheelNotches = 0;
}

// Fine wheels send less than a notch at a time. With a unit of 120, three deltas of 50 give 0, 0
// and then 1 notch with 30 left over. The division rounds towards zero, so -150 gives -1 notch and
// a remainder of -30.
void HandleMouseWheel(int16_t delta) {
    g_wheelRemainder += delta;
    g_wheelNotches = g_wheelRemainder / g_wheelUnit;
    g_wheelRemainder -= g_wheelNotches * g_wheelUnit;
    g_wheelTimer = 0;
    UINT lines = 0;
    // Asked at each message, so a change in the system settings takes effect at once. Scrolling by
    // pages is reported as 0xFFFFFFFF and is passed on unchanged.
    g_wheelLines = SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0) ? lines : 1;
}

// WM_SETCURSOR comes with mouse input, so a resting mouse would never be hidden by it; the timer
// calls this instead. The hit test is the last one recorded, hence the extra check of the present
// position.
void RefreshCursor() {
    if (!g_mainWindow) return;
    POINT point{};
    GetCursorPos(&point);
    ScreenToClient(g_mainWindow, &point);
    if (point.x >= 0 && point.y >= 0 && point.x < kScreenWidth && point.y < kScreenHeight)
        HandleSetCursor(g_mainWindow, g_lastHitTest);
}

// Runs inside DestroyWindow while the handle is still valid. The order matters: pending saves,
// tasks, worker thread, settings and global save, the game's hooks, then the resources and the
// devices under them.
void OnMainWindowDestroy(HWND window) {
    LogReport(SRC_LOC, REPORT_INFO, L"Main window destruction - start");
    KillTimer(window, 1);
    // A save still being written reaches its file (and a failure its box) while the window is there.
    FlushPendingSaves();
    // The tasks are told while the screen objects and sounds still exist; the controller itself is
    // deleted after those.
    if (g_pTaskController) g_pTaskController->BroadcastEvent(TASK_EVENT_WINDOW_DESTROY, 0);
    // Message boxes further down still dispatch messages. With the flags cleared, an erase no
    // longer copies from the back buffer.
    g_readyFlags = 0;

    // The boot job may still be filling the screen objects and sounds released next: it is
    // cancelled and waited for before anything goes.
    g_ThreadWorker.PauseAndFinishRunning();
    AdvObject::g_ObjectManager.DeleteAllObjects();
    ReleaseAllSounds();
    ReleaseSaveThumbnailSurfaces();
    delete g_pTaskController;
    g_pTaskController = nullptr;
    g_ThreadWorker.Stop();
    g_360Controller.StopThread();

    // After a fatal error nothing is saved (its report may already have been shown).
    if (!HasFatalErrorOccurred()) {
        // A copy is changed and then handed back, and this must happen before SaveSystemFile for
        // the file to hold it. ScreenFormat is 0 for window mode, otherwise the back buffer's
        // format, which has to be read before g_Graphics is released.
        SBootSettingBlock block = g_systemInf.GetBootSetting();
        if (g_systemInf.IsWindowMode()) {
            WINDOWPLACEMENT placement{};
            placement.length = sizeof(placement);
            if (GetWindowPlacement(window, &placement))
                g_systemInf.SetWindowPosition(placement.rcNormalPosition.left, placement.rcNormalPosition.top);
            block.ScreenFormat = 0;
        } else {
            block.ScreenFormat = g_Graphics.GetPresentParameters()->BackBufferFormat;
        }
        g_systemInf.SetBootSetting(&block);
        // In configuration mode the settings file refuses every write on purpose (and logs
        // why): asking to retry would only repeat the refusal.
        if (IsConfigurationMode())
            SaveSystemFile();
        else
            WriteWithRetry(SaveSystemFile,
                           L"システム設定ファイルに書き込めませんでした。\n［はい］を選択すると再度書き込みを試みます。"
                           L"［いいえ］を選択するとゲームを終了します。");
        // Asked separately from the system file: giving up on that one still leaves this one its
        // own attempts.
        WriteWithRetry(SaveGlobalSaveFile, kGlobalSaveWriteRetryQuestion);
    }
    if (g_pGame) {
        g_pGame->OnShutdown();
        g_pGame->OnExit();
    }

    ReleaseAllSounds();
    ReleaseSystemVoices();
    AdvSound::g_SndManager.Release();
    ReleaseUIRoot();
    ReleaseScenarioVariables();
    ReleaseLocalSaveTables();
    DetachLocalSaveData();
    g_ReadTextFlags[0].Clear();
    g_ReadTextFlags[1].Clear();
    UnloadStaticSe();
    ReleaseDialogPicture();
    TermDialogResources();
    TermQueryDialogResources();
    ReleaseSystemTrayResources();
    ReleaseWindowSkins();
    ReleaseUIControlResources();
    ReleaseScreenEffectResources();
    ReleaseTransitions();
    ReleaseScreenTextures();
    ReleaseSpriteCheckVertexBuffer();
    // The device goes after the textures and buffers released above and before Direct3D itself.
    g_Graphics.Release();
    ReleaseDirect3D();
    ShutdownGaf004Utility();
    ReleaseFontTable();
    ReleaseExternalCharacters();
    g_InputPlus.ClearKeyMap();
    for (CJoyStick& stick : g_JoySticks) stick.Release();
    g_DI.Release();
    ShutdownSound();

    // Kept until here so that the boxes of WriteWithRetry had their owner. From now on
    // UpdateCaption and RefreshCursor return at once.
    g_mainWindow = nullptr;
    SetMessageBoxWindow(nullptr);
    // ES_CONTINUOUS alone withdraws this thread's earlier requests, so the system and the display
    // may sleep again.
    SetThreadExecutionState(ES_CONTINUOUS);
    LogReport(SRC_LOC, REPORT_INFO, L"Main window destruction - complete");
    PostQuitMessage(0);
    LogReport(SRC_LOC, REPORT_INFO, L"Post Quit message");
}

// A case that returns has dealt with the message; one that breaks passes it on to DefWindowProcW,
// even if the game has already used it, as with key and mouse button presses.
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        DisableImeForWindow(window);
        g_readyFlags |= READY_WINDOW;
        return 0;
    case WM_DESTROY:
        OnMainWindowDestroy(window);
        return 0;
    case WM_MOVE:
        GetClientRectOnScreen(window, &g_clientRectOnScreen);
        return 0;
    case WM_SIZE:
        InvalidateShownFrame();
        if (HandleSize(window, wParam)) return 0;
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateShownFrame();
        HandleFocus(message == WM_SETFOCUS);
        break;
    case WM_CLOSE:
        if (HandleClose()) return 0;
        break;
    case WM_ERASEBKGND:
        InvalidateShownFrame();
        // For this message wParam is the DC to draw on. All ready flags must be up, otherwise the
        // default erase paints the class brush.
        if ((g_readyFlags & READY_ALL) == READY_ALL && PaintLastFrame(window, reinterpret_cast<HDC>(wParam))) return 0;
        break;
    case WM_SETCURSOR:
        if (HandleSetCursor(window, g_lastHitTest)) return 1;
        break;
    case WM_NOTIFY: {
        LRESULT result = 0;
        if (lParam && g_CommonControlFookControl.DispatchNotify(reinterpret_cast<const NMHDR*>(lParam), &result))
            return result;
        break;
    }
    case WM_DISPLAYCHANGE:
        InvalidateShownFrame();
        HandleDisplayChange(window, wParam);
        return 0;
    case WM_NCHITTEST:
        if (!g_tracking) {
            TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, window, 0};
            if (TrackMouseEvent(&track))
                g_tracking = true;
            else
                LogReport(SRC_LOC, REPORT_ERROR, L"error");
        }
        // Kept for WM_SETCURSOR, which Windows sends after the hit test.
        g_lastHitTest = Default(window, message, wParam, lParam);
        return g_lastHitTest;
    case WM_KEYDOWN:
        g_InputPlus.OnKeyDown(static_cast<uint32_t>(wParam));
        break;
    case WM_IME_STARTCOMPOSITION: g_IMEFookControl.OnStartComposition(window); break;
    case WM_IME_ENDCOMPOSITION: g_IMEFookControl.OnEndComposition(window); break;
    case WM_IME_COMPOSITION: g_IMEFookControl.OnComposition(window, lParam); break;
    case WM_COMMAND:
        if (HandleCommand(window, LOWORD(wParam))) return 0;
        break;
    case WM_SYSCOMMAND:
        if (HandleSysCommand(window, wParam)) return 0;
        break;
    case WM_TIMER:
        // The id is the one that the shutdown kills. Without the focus neither the idle time nor
        // the cursor is updated.
        if (g_activeFlag && wParam == 1) {
            g_InputPlus.UpdateIdleTime();
            RefreshCursor();
            return 0;
        }
        break;
    case WM_MOUSEMOVE:
        // Windows also sends WM_MOUSEMOVE when the mouse has not moved, so only a position other
        // than the recorded one stops the automatic move. The casts keep the sign: 0xFFFF is -1, a
        // point left of or above the client area.
        if (g_systemInf.IsMouseMoveStopsAutoMove() &&
            (static_cast<int16_t>(LOWORD(lParam)) != g_InputPlus.MouseX ||
             static_cast<int16_t>(HIWORD(lParam)) != g_InputPlus.MouseY))
            CancelCursorMove();
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        g_InputPlus.OnMouseButtonDown(message);
        RefreshCursor();
        break;
    case WM_MOUSEWHEEL:
        // The high word is signed; turning the wheel towards the user gives a negative delta.
        HandleMouseWheel(static_cast<int16_t>(HIWORD(wParam)));
        return 0;
    case WM_POWERBROADCAST: {
        LRESULT result = 0;
        if (HandlePower(wParam, &result)) return result;
        break;
    }
    case WM_MOUSELEAVE:
        ClearMouseTracking();
        return 0;
    case WM_APP_SWITCH_SCREEN_MODE:
        HandleSwitchScreenMode(window);
        return 0;
    case WM_APP_DESTROY_WINDOW:
        // Only the thread that made the window may destroy it, and a message brings the request to
        // that thread.
        DestroyWindow(window);
        return 0;
    case WM_APP_MESSAGEBOX: {
        // The request stays the sender's and must live until the box is closed. The button pressed
        // goes back as the message result; a null request gives 0.
        const SMessageBoxRequest* request = reinterpret_cast<const SMessageBoxRequest*>(lParam);
        if (!request) return 0;
        return ShowModalMessageBox(window, request->Text, request->Caption, request->Flags);
    }
    default:
        break;
    }
    return Default(window, message, wParam, lParam);
}
