// The system tray task, its shared picture and the locks other components put on it.
#include "Common/TestSwitches.h"
#include "Common/WindowControl/SystemTray.h"

#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/ErrorReport.h"
#include "Common/MainWindow.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/WagUtility.h"
#include "Common/main.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Report.h"

using GsUIF::CItem;

namespace {

// Returned by GetSystemTrayCommand when it is given no task.
constexpr HRESULT E_TRAY_NO_TASK = static_cast<HRESULT>(0x80040201);
// Returned when a lock is changed or removed for an owner that has none.
constexpr HRESULT E_NOT_FOUND = static_cast<HRESULT>(0x80070490);
// Event code under which the parent task receives an SSystemTrayNotice; the argument is a pointer
// to it.
constexpr int32_t kEventComponentNotice = 16;
constexpr int32_t kButtonWidth = 72, kButtonHeight = 40;

// One row per button: item rectangle relative to the tray item, drawing offset, source row.
struct SButtonRow {
    int32_t X, Y, Width, Height, OffsetX, OffsetY, SourceY;
};
// The source rows don't follow the button order: button 1 reads from y 80 and button 3 from y 40.
constexpr SButtonRow kRows[kSystemTrayButtons] = {
    {0, 0, 72, 40, 0, 0, 0},     {72, 0, 72, 40, 0, 0, 80},   {144, 0, 72, 40, 0, 0, 160},
    {216, 0, 72, 40, 0, 0, 40},  {288, 0, 72, 40, 0, 0, 120}, {360, 0, 72, 40, 0, 0, 200},
    {432, 0, 72, 40, 0, 0, 280}, {504, 0, 72, 40, 0, 0, 320}, {576, 0, 72, 40, 0, 0, 360},
};
// Source x by look: 0 normal, 1 focused, 2 pressed, 3 unavailable, 4..7 the same while on.
constexpr int32_t kLookX[8] = {0, 80, 80, 160, 80, 0, 0, 160};
// Functions bit of each button (the skip, settings and window bits govern their buttons too).
constexpr uint32_t kButtonFunction[kSystemTrayButtons] = {TRAY_FN_AUTO,       TRAY_FN_SKIP,       TRAY_FN_BACKLOG,
                                                          TRAY_FN_SAVE,       TRAY_FN_LOAD,       TRAY_FN_QUICK_SAVE,
                                                          TRAY_FN_QUICK_LOAD, TRAY_FN_SETTINGS,   TRAY_FN_WINDOW};
// Command of a clicked button by key; by mouse one more for buttons 2 to 8.
constexpr int32_t kButtonCommand[kSystemTrayButtons] = {2, 3, 15, 7, 9, 11, 13, 19, 21};

// The picture is owned here and is the source bound to the texture. The texture pointer may be
// used only while g_trayGeneration equals the generation of g_Graphics.
CSTexture* g_trayPicture = nullptr;
CVTexture* g_trayTexture = nullptr;
uint32_t g_trayGeneration = 0;

// Buttons 3 to 6 depend on the availability bits 0 to 3; the others are always available.
bool IsButtonAvailable(uint32_t button, uint32_t availability) {
    // Availability 5 makes buttons 3 and 5 available and 4 and 6 not. The range tests come first
    // because button - 3 would wrap around for buttons 0 to 2.
    return button < 3 || button > 6 || (availability >> (button - 3) & 1) != 0;
}

// Init installs this handler before the user data, so a message without a work object goes to the
// default handling.
int32_t TrayItemProc(CItem* item, uint32_t message, void* param, void* userData) {
    CTWork_SystemTray* work = static_cast<CTWork_SystemTray*>(userData);
    if (work) return work->OnItemMessage(item, message, param);
    return GsUIF::DefItemProc(item, message, param, userData);
}

// Gives null for a null task or one with another kind of work; the query functions below turn that
// into a neutral answer.
CTWork_SystemTray* TrayWork(CTaskInfo* task) {
    CTWork_SystemTray* work = nullptr;
    return task && SUCCEEDED(GetTaskWorkAs(task, &work)) ? work : nullptr;
}

int32_t TrayEvent(CTaskInfo* task, int32_t code, intptr_t argument) {
    if (code != TASK_EVENT_RUN && code != TASK_EVENT_SHOW) return 0;
    CTWork_SystemTray* work = dynamic_cast<CTWork_SystemTray*>(task->Work);
    if (!work) return 0;
    // The event's argument gives the new state of one flag, so the other one is read from the
    // task. The tray is shown only when both hold: a show event on a task that isn't running keeps
    // it hidden.
    const uint32_t other = code == TASK_EVENT_RUN ? TASK_VISIBLE : TASK_RUNNING;
    work->ApplyVisibility(argument != 0 && (task->Flags & other) != 0);
    return 0;
}

STaskStepResult TrayUpdate(CTaskInfo* task) {
    CTWork_SystemTray* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    // If nobody asked for this frame's command, it is resolved and dropped here. Clicks are then
    // used up, the countdown runs and a click can still cancel skip or auto mode.
    if (!work->FrameComputed) {
        int32_t dropped = 0;
        hr = work->GetFrameCommand(g_FrameTimer.Clamped, &dropped, false);
        if (FAILED(hr)) {
            ExitErrorReportHr(SRC_LOC, hr);
            return TASK_STEP_ERROR;
        }
    }
    if (task->Flags & TASK_VISIBLE) work->RunStateHandler(g_FrameTimer.Clamped);
    // Slid in and shown: its buttons take clicks.
    if ((task->Flags & TASK_VISIBLE) && work->State == 4 && work->TrayItem && !work->TrayItem->IsHidden() &&
        !work->TrayItem->IsDisabled())
        TestSwitchState(L"tray input");
    // Opens the next frame. A command fetched after this step counts for the following step, which
    // then doesn't resolve it a second time.
    work->FrameComputed = false;
    return TASK_STEP_CONTINUE;
}

STaskStepResult TrayDraw(CTaskInfo* task) {
    CTWork_SystemTray* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    // A scene that can't begin costs one frame of drawing and is not treated as an error.
    if (FAILED(g_Graphics.BeginScene())) return TASK_STEP_CONTINUE;
    g_Graphics.SetFullViewport();
    g_Graphics.ApplyStateBlock();
    hr = work->DrawButtons();
    // The scene is closed before the result is looked at, so a failed draw doesn't leave it open.
    g_Graphics.EndScene();
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    return TASK_STEP_CONTINUE;
}

}  // namespace

// ---- Shared resources ------------------------------------------------------------------

HRESULT LoadSystemTrayResources() {
    // Repeated calls are cheap: loading happens again only when the graphics generation has
    // changed or nothing is loaded.
    if (g_trayTexture && g_trayGeneration == g_Graphics.GetGeneration()) return S_OK;
    g_trayTexture = nullptr;  // made by an earlier device object, gone with it
    delete g_trayPicture;
    g_trayPicture = nullptr;
    CSTexture* picture = new (std::nothrow) CSTexture;
    if (!picture) return REPORTED(E_OUTOFMEMORY);
    CPartialFile content;
    HRESULT hr = OpenContent(&content, L"Wnd.arc", L"SystemTray.wag", nullptr);
    // Each step runs only if those before it succeeded, so hr keeps the first failure and the
    // cleanup below is shared.
    if (SUCCEEDED(hr)) hr = content.Seek(0, FILE_BEGIN);
    SWagPictureSize size = {};
    if (SUCCEEDED(hr))
        hr = Load4agContentToTexture(picture, &size, content.GetHandle(), 0, true, 0, 0, kFormatDefault,
                                     L"SystemTray.wag", nullptr, 0);
    content.Close();
    CVTexture* texture = nullptr;
    if (SUCCEEDED(hr)) {
        hr = g_Graphics.CreateTexture(&texture, picture->GetEdge(), 1, kFormatDefault, false, L"SystemTray");
        // Keeps the cleanup from releasing a texture that was not created.
        if (FAILED(hr)) texture = nullptr;
    }
    if (SUCCEEDED(hr)) hr = texture->BindSource(picture);
    if (SUCCEEDED(hr)) hr = texture->UpdateFromSource(true);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        if (texture) {
            // The texture is bound to the picture, so it is unbound and released before the
            // picture is deleted.
            texture->UnbindSource();
            g_Graphics.ReleaseTexture(texture);
        }
        delete picture;
        return hr;
    }
    // The globals are set after everything has succeeded. A failed load leaves them null, and the
    // next call tries again.
    g_trayPicture = picture;
    g_trayTexture = texture;
    g_trayGeneration = g_Graphics.GetGeneration();
    return S_OK;
}

void ReleaseSystemTrayResources() {
    // The auto-save notice task is ended before the shared picture and texture go.
    if (CTaskInfo* notice = GetAutoSaveNoticeTask()) TerminateTask(notice);
    // A texture from an earlier generation is forgotten without a release, since its device object
    // is gone.
    if (g_trayTexture && g_trayGeneration == g_Graphics.GetGeneration()) {
        g_trayTexture->UnbindSource();
        g_Graphics.ReleaseTexture(g_trayTexture);
    }
    g_trayTexture = nullptr;
    delete g_trayPicture;
    g_trayPicture = nullptr;
}

// Both results are null when the texture belongs to an earlier generation, even if the picture is
// still in memory. Either pointer may be null if the caller doesn't need it.
void GetSystemTrayTextures(CSTexture** system, CVTexture** device) {
    const bool current = g_trayTexture && g_trayGeneration == g_Graphics.GetGeneration();
    if (system) *system = current ? g_trayPicture : nullptr;
    if (device) *device = current ? g_trayTexture : nullptr;
}

// ---- The work ----------------------------------------------------------------------------

CTWork_SystemTray::CTWork_SystemTray() = default;

CTWork_SystemTray::~CTWork_SystemTray() {
    // The tray item holds pointers to this object and to its button records, so it has to leave
    // the control before they are destroyed.
    Reset();
    Sprites.Release();
}

void CTWork_SystemTray::Reset() {
    // The control is asked first because it may have dropped the item already.
    if (TrayItem && Control && Control->ContainsItem(TrayItem)) Control->DeleteItem(TrayItem);
    TrayItem = nullptr;
    // The button items are children of the tray item; here just the records that point at them are
    // cleared.
    for (SSystemTrayButton& button : Buttons) button = {};
    FocusedButton = ClickedButton = -1;
    ClickedByMouse = false;
}

// May be called before Init, which then places the new item by the stored origin. Origin 0, 465
// gives a rectangle from 542, 691 to 1742, 732, which also serves as the hover area.
void CTWork_SystemTray::SetOrigin(int32_t x, int32_t y) {
    OriginX = x, OriginY = y;
    TrayRect = {x + 542, y + 226, x + 1742, y + 267};
    HoverRect = TrayRect;
    if (TrayItem) TrayItem->SetPosition(x + 542, y + 226);
}

HRESULT CTWork_SystemTray::Init(CTaskInfo* task, GsUIF::CControl* control, CItem* parentItem, uint32_t id,
                                uint32_t availability) {
    if (!task || !control) return REPORTED(E_INVALIDARG);
    // Must run before Control is replaced, as it removes the old tray item from the old control.
    Reset();
    Availability = availability;
    task->SetEventHandler(TrayEvent);
    CVTexture* texture = nullptr;
    GetSystemTrayTextures(nullptr, &texture);
    // LoadSystemTrayResources has to have succeeded for the current graphics generation before a
    // tray can be built.
    if (!texture) return REPORTED(E_VM_MISSING);
    Task = task;
    Texture = texture;
    Control = control;
    ItemId = id;

    GsUIF::SItemParam p = {};
    p.Id = static_cast<uint16_t>(id);
    p.X = OriginX + 542, p.Y = OriginY + 226, p.Width = 1200, p.Height = 41;
    p.NavUp = GsUIF::NAV_PREVIOUS_SIBLING, p.NavDown = GsUIF::NAV_NEXT_SIBLING;
    p.NavLeft = GsUIF::NAV_PREVIOUS_SIBLING, p.NavRight = GsUIF::NAV_NEXT_SIBLING;
    p.Owner1 = this;
    HRESULT hr = Control->CreateItem(&TrayItem, parentItem, L"Item", &p, nullptr);
    if (FAILED(hr)) {
        TrayItem = nullptr;
        return REPORT_HR(hr);
    }
    TrayItem->SetHandler(TrayItemProc);
    TrayItem->SetUserData(this);
    TrayItem->SetLayer(0);
    GsUIF::SButtonCreate create = {0, 0, {0, 0}};
    for (uint32_t i = 0; i < kSystemTrayButtons; ++i) {
        // Starts from the tray item's parameters, so the buttons inherit its navigation values
        // until the second loop sets their own.
        GsUIF::SItemParam b = p;
        b.Id = static_cast<uint16_t>(i);
        b.Flags = GsUIF::UIF_SELECTABLE | GsUIF::UIF_TREE_STOP_FIRST;
        b.X = kRows[i].X, b.Y = kRows[i].Y, b.Width = kRows[i].Width, b.Height = kRows[i].Height;
        // OnItemMessage reads this pointer back from the reporting item and works out the button's
        // index from it.
        b.Owner1 = &Buttons[i];
        hr = Control->CreateItem(&Buttons[i].Item, TrayItem, L"Button", &b, &create);
        if (FAILED(hr)) {
            Buttons[i].Item = nullptr;
            // Items made so far stay in the control; Reset or the destructor removes them through
            // the tray item.
            return REPORT_HR(hr);
        }
        Buttons[i].Item->SetLayer(0);
    }
    // Navigation is set by button id once all nine exist. Up and down name the button itself, and
    // right from button 8 wraps to 0.
    for (uint32_t i = 0; i < kSystemTrayButtons; ++i) {
        CItem* item = Buttons[i].Item;
        item->SetNavigationUp(i);
        item->SetNavigationDown(i);
        item->SetNavigationLeft(i == 0 ? 7 : i - 1);
        item->SetNavigationRight(i == kSystemTrayButtons - 1 ? 0 : i + 1);
    }
    hr = Sprites.Create(100);
    if (FAILED(hr)) return REPORT_HR(hr);
    Elapsed = 0, Duration = 100, Progress = 0;
    SlideX = SlideY = BaseSlideX = BaseSlideY = 0;
    BaseTransparency = 255;
    FocusedButton = -1;
    Disabled = false;
    HideDelay = 0;
    // State 3 makes the first visible update settle the tray as fully shown, without a slide.
    State = 3;
    // The availability given at creation holds from the start.
    SetFunctions(Functions, kSystemTrayAllFunctions);
    return S_OK;
}

HRESULT CTWork_SystemTray::SetState(uint32_t state) {
    // Accepts 0 to 8. RunStateHandler acts on the new state in the next update in which the task
    // is visible.
    if (state >= 9) return REPORTED(E_INVALIDARG);
    State = state;
    return S_OK;
}

SSystemTrayButton* CTWork_SystemTray::GetButtonRecord(uint32_t index) {
    return index < kSystemTrayButtons ? &Buttons[index] : nullptr;
}

// Clears the on flag together with focus and press, and takes the focus away from the control too.
void CTWork_SystemTray::ClearButtonStates() {
    for (SSystemTrayButton& button : Buttons) button.State = 0;
    if (Control) Control->SetFocus(nullptr, false);
    FocusedButton = -1;
}

bool CTWork_SystemTray::TickCountdown(uint32_t ms) {
    // A countdown equal to the elapsed time has ended: 100 left and 100 ms passed gives 0 and
    // false.
    if (Countdown > ms) {
        Countdown -= ms;
        return true;
    }
    Countdown = 0;
    return false;
}

// Hidden and marked change together here, whereas the slide changes hidden alone. A tray that is
// hidden but marked has therefore just slid out and can return; hidden and unmarked means switched
// off.
void CTWork_SystemTray::ApplyVisibility(bool shown) {
    if (!TrayItem) return;
    if (shown) {
        TrayItem->SetHidden(false);
        TrayItem->SetMarked(true);
        TrayItem->SetEnabled(!Disabled);
    } else {
        TrayItem->SetHidden(true);
        TrayItem->SetMarked(false);
        TrayItem->SetEnabled(false);
    }
}

// Changes only the function bits in mask. Functions holds the result after availability is
// applied, not the request, so a bit refused here stays off until a later call asks for it again.
void CTWork_SystemTray::SetFunctions(uint32_t bits, uint32_t mask) {
    for (uint32_t d = 0x1; d <= 0x200; d <<= 1) {
        if (!(mask & d)) continue;
        // Stays -1 for a function without a button, which then depends on bits alone.
        int32_t button = -1;
        for (uint32_t i = 0; i < kSystemTrayButtons; ++i)
            if (kButtonFunction[i] == d) button = static_cast<int32_t>(i);
        const bool enabled = (bits & d) && (button < 0 || IsButtonAvailable(static_cast<uint32_t>(button), Availability));
        Functions = enabled ? (Functions | d) : (Functions & ~d);
        if (button >= 0 && Buttons[button].Item) Buttons[button].Item->SetEnabled(enabled);
    }
}

// Offers a command to the parent. A nonzero answer means the parent has dealt with it and the
// caller sees TRAY_CMD_TAKEN; with zero the command itself goes to the caller. Result is looked at
// only when the parent answered.
HRESULT CTWork_SystemTray::NotifyParent(int32_t command, int32_t* out) {
    SSystemTrayNotice notice = {Task, command, S_OK, nullptr};
    const int32_t answer = Task ? Task->SendEventToParent(kEventComponentNotice, reinterpret_cast<intptr_t>(&notice)) : 0;
    if (answer != 0) {
        if (FAILED(notice.Result)) return REPORT_HR(notice.Result);
        if (out) *out = TRAY_CMD_TAKEN;
    } else if (out) {
        *out = command;
    }
    return S_OK;
}

HRESULT CTWork_SystemTray::ResolveCommand(uint32_t elapsed, int32_t* out) {
    if (!out) return REPORTED(E_INVALIDARG);
    *out = TRAY_CMD_NONE;
    // While the quit query is open nothing is consumed: a waiting click and the countdown are kept
    // for later.
    if (IsQuitQueryActive()) return S_OK;
    if (Countdown) {
        // The parent hears of the countdown in each frame it keeps running, not in the one that
        // ends it. With 50 ms left, 16 ms passed leaves 34 and sends a notice; 50 ms passed leaves
        // 0 and sends none.
        if (elapsed < Countdown) {
            Countdown -= elapsed;
            HRESULT hr = NotifyParent(TRAY_CMD_COUNTDOWN, nullptr);
            if (FAILED(hr)) return hr;
        } else {
            Countdown = 0;
        }
    }
    const int32_t clicked = ClickedButton;
    const bool byMouse = ClickedByMouse;
    // Taken once, so one click can't give a command in two frames. A click without a focused
    // button is dropped by this as well.
    ClickedButton = -1;
    ClickedByMouse = false;
    if (FocusedButton >= 0) {
        // A press still being held belongs to the tray, so other users of the input are told it is
        // taken.
        if (Control && Control->HasCapture()) *out = TRAY_CMD_TAKEN;
        if (clicked >= 0 && clicked < static_cast<int32_t>(kSystemTrayButtons)) {
            *out = kButtonCommand[clicked] + (byMouse && clicked >= 2 ? 1 : 0);
            // After a choice by key the focus is given up; after a mouse click it stays, as the
            // pointer is still over the button.
            if (!byMouse) {
                if (Control) Control->SetFocus(nullptr, false);
                FocusedButton = -1;
            }
        }
    }
    // A tray that has slid out is hidden but still marked, so its shortcuts keep working. Switched
    // off or disabled, it gives no command, not even for a click found above.
    if (!TrayItem || (TrayItem->IsHidden() && !TrayItem->IsMarked()) || TrayItem->IsDisabled()) {
        *out = TRAY_CMD_NONE;
        return S_OK;
    }
    auto key = [](GameKeyMask mask) { return g_InputPlus.IsKeyTriggered(mask); };
    // Fixed before the table is built, since NotifyParent later writes through out.
    const int32_t o = *out;
    struct SShortcut {
        uint32_t Function;  // 0: always
        bool Match;
        int32_t Command;
    };
    // Turning the wheel up opens the backlog only if the player's settings allow it.
    const bool wheelUp = GetWheelNotches() > 0 && g_systemInf.IsWheelOpensBackLog() && !TrayItem->IsDisabled();
    const SShortcut table[] = {
        {TRAY_FN_WINDOW, key(0x80010002) || o == 4, 4},
        {TRAY_FN_SETTINGS, key(GAMEKEY_SETTINGS) || o == 19, 19},
        {TRAY_FN_SETTINGS, o == 20, 20},
        {TRAY_FN_SAVE, key(GAMEKEY_SAVE) || o == 7, 7},
        {TRAY_FN_SAVE, o == 8, 8},
        {TRAY_FN_LOAD, key(GAMEKEY_LOAD) || o == 9, 9},
        {TRAY_FN_LOAD, o == 10, 10},
        {TRAY_FN_SAVE, key(GAMEKEY_QUICK_SAVE) || o == 11, 11},
        {TRAY_FN_SAVE, o == 12, 12},
        {TRAY_FN_QUICK_LOAD, key(GAMEKEY_QUICK_LOAD) || o == 13, 13},
        {TRAY_FN_QUICK_LOAD, o == 14, 14},
        {TRAY_FN_AUTO, key(GAMEKEY_AUTO_MODE) || o == 2, 2},
        {TRAY_FN_SKIP, key(GAMEKEY_SKIP_MODE) || o == 3, 3},
        {TRAY_FN_BACKLOG, key(GAMEKEY_BACKLOG) || o == 15, 15},
        {TRAY_FN_BACKLOG, o == 16 || wheelUp, 16},
        {0, key(GAMEKEY_MENU), 17},
        {0, key(GAMEKEY_MOUSE_MENU), 18},
    };
    // The first row that matches and whose function is on wins, so the table order is the
    // priority. At most one shortcut command reaches the parent per frame.
    for (const SShortcut& s : table) {
        if ((s.Function && !(Functions & s.Function)) || !s.Match) continue;
        return NotifyParent(s.Command, out);
    }
    return S_OK;
}

HRESULT CTWork_SystemTray::GetFrameCommand(uint32_t elapsed, int32_t* out, bool keepModes) {
    if (!out) return REPORTED(E_INVALIDARG);
    // The command itself goes to the first caller in a frame. Later callers learn only that
    // something was taken, so two of them can't act on one input.
    if (FrameComputed) {
        *out = FrameCommand != 0 ? TRAY_CMD_TAKEN : TRAY_CMD_NONE;
        return S_OK;
    }
    int32_t command = 0;
    HRESULT hr = ResolveCommand(elapsed, &command);
    // FrameComputed stays false on failure, so the next call in the same frame tries again.
    if (FAILED(hr)) return hr;
    // Input that already gave a command doesn't also cancel the modes. If neither mode is switched
    // off, the command stays TRAY_CMD_NONE and the input is free for others.
    if (!keepModes && command == TRAY_CMD_NONE && IsInterruptInput()) {
        if (g_SkipMode && g_systemInf.IsClickCancelsSkip()) {
            g_SkipMode = false;
            command = TRAY_CMD_TAKEN;
        }
        if (g_AutoMode && g_systemInf.IsClickCancelsAuto()) {
            g_AutoMode = false;
            command = TRAY_CMD_TAKEN;
        }
    }
    FrameCommand = command;
    FrameComputed = true;
    *out = command;
    return S_OK;
}

int32_t CTWork_SystemTray::OnItemMessage(CItem* item, uint32_t message, void* param) {
    if (message == GsUIF::UIM_NOTIFY && param) {
        GsUIF::SNotice* notice = static_cast<GsUIF::SNotice*>(param);
        SSystemTrayButton* button =
            notice->Reporter ? static_cast<SSystemTrayButton*>(notice->Reporter->GetOwner1()) : nullptr;
        // The tray item's own owner pointer is this work object, so the range test picks out
        // reports that come from a button.
        const bool ours = button >= Buttons && button < Buttons + kSystemTrayButtons;
        // Handled before the ownership test, so it clears the focused button whichever item
        // reported it.
        if (notice->Code == 1) {
            FocusedButton = -1;
            return 0;
        }
        if (!ours) return 0;
        const int32_t index = static_cast<int32_t>(button - Buttons);
        switch (notice->Code) {
        case GsUIF::UIN_FOCUS_BY_MOUSE:
        case GsUIF::UIN_FOCUS_BY_KEY:
            // Focused and pressed replace each other. GetButtonLook adds 1 for one and 2 for the
            // other, so both together would give 3, the look of an unavailable button.
            button->State = (button->State | STATE_FOCUSED) & ~STATE_PRESSED;
            FocusedButton = index;
            return 0;
        case GsUIF::UIN_PRESSED: button->State = (button->State | STATE_PRESSED) & ~STATE_FOCUSED; return 0;
        case GsUIF::UIN_PRESS_LOST: button->State &= ~(STATE_FOCUSED | STATE_PRESSED); return 0;
        case GsUIF::UIN_FOCUS_LOST:
            button->State &= ~(STATE_FOCUSED | STATE_PRESSED);
            // Another button may have reported its focus already; its index must not be wiped by
            // the loss on this one.
            if (FocusedButton == index) FocusedButton = -1;
            return 0;
        case GsUIF::UIN_FOCUS_ARRIVE: RequestSystemSound(0); return 0;
        case GsUIF::UIN_CLICK:
            button->State |= STATE_FOCUSED | STATE_ON;
            // The click is just noted here. ResolveCommand turns it into a command and clears it,
            // and ClickedByMouse decides which of a button's two commands it gives.
            ClickedButton = index;
            ClickedByMouse = true;
            return 0;
        // The choice by key. FocusedButton is left set because ResolveCommand ignores a click when
        // no button has the focus.
        case GsUIF::UIN_DECIDE:
            button->State = (button->State | STATE_ON) & ~(STATE_FOCUSED | STATE_PRESSED);
            ClickedButton = index;
            ClickedByMouse = false;
            return 0;
        case GsUIF::UIN_CANCEL: RequestSystemSound(2); return 1;
        default: return 0;
        }
    }
    if (message == GsUIF::UIM_ENTRY && param) {
        GsUIF::SEntryParam* entry = static_cast<GsUIF::SEntryParam*>(param);
        // If no button can take the focus, the target proposed by the caller stays.
        if (CItem* target = GetEntryItem(entry->Backward == 0)) entry->Target = target;
        return 0;
    }
    if (message == GsUIF::UIM_NAVTARGET && param) {
        GsUIF::SNavTargetParam* nav = static_cast<GsUIF::SNavTargetParam*>(param);
        // The parent is asked when navigation has found no target of its own. Result carries the
        // direction key on the way out, and the parent's choice comes back in Target.
        if (!nav->Target && Task) {
            SSystemTrayNotice notice = {Task, TRAY_CMD_FOCUS_LEFT, static_cast<HRESULT>(GsUIF::SearchDirectionKey(nav->Direction)),
                                        nullptr};
            Task->SendEventToParent(kEventComponentNotice, reinterpret_cast<intptr_t>(&notice));
            nav->Target = notice.Target;
        }
        return 0;
    }
    return GsUIF::DefItemProc(item, message, param, this);
}

// Searches from button 0 forward or from button 8 backward and returns the first that is enabled
// and focusable, or null.
CItem* CTWork_SystemTray::GetEntryItem(bool forward) const {
    for (uint32_t n = 0; n < kSystemTrayButtons; ++n) {
        CItem* item = Buttons[forward ? n : kSystemTrayButtons - 1 - n].Item;
        if (item && GsUIF::MatchesFilter(item, GsUIF::SEARCH_FOCUSABLE | GsUIF::SEARCH_ENABLED)) return item;
    }
    return nullptr;
}

uint32_t CTWork_SystemTray::GetButtonLook(uint32_t index) const {
    const SSystemTrayButton& button = Buttons[index];
    // The on looks follow the global auto and skip modes, not the STATE_ON flag. A focused auto
    // button in auto mode gives 4 + 1 = 5.
    const bool on = (index == 0 && g_AutoMode) || (index == 1 && g_SkipMode);
    uint32_t look = 4 * (on ? 1 : 0);
    if (button.Item && (button.Item->IsDisabled() || !button.Item->IsLayerActive())) {
        // A button that is off for another reason, such as a lock, keeps its normal look; the
        // unavailable look is for a missing availability bit.
        if (!IsButtonAvailable(index, Availability)) look += 3;
        return look;
    }
    if (button.State & STATE_FOCUSED) look += 1;
    if (button.State & STATE_PRESSED) look += 2;
    // Keeps the result within the eight entries of kLookX.
    return look > 7 ? 7 : look;
}

HRESULT CTWork_SystemTray::DrawButtons() {
    // A released texture is an expected state, so this returns the success code S_FALSE and the
    // task goes on without drawing.
    if (!Texture || Texture->IsTemporarilyReleased() || Texture->IsReleaseRequested()) return S_FALSE;
    Sprites.Clear();
    HRESULT hr = Sprites.SetTexture(Texture);
    if (SUCCEEDED(hr)) hr = Sprites.SetBlendMode(0);
    if (FAILED(hr)) return REPORT_HR(hr);
    for (uint32_t i = 0; i < kSystemTrayButtons; ++i) {
        CItem* item = Buttons[i].Item;
        if (!item) continue;
        const uint32_t look = GetButtonLook(i);
        const RECT source = {kLookX[look], kRows[i].SourceY, kLookX[look] + kButtonWidth,
                             kRows[i].SourceY + kButtonHeight};
        // The slide moves the picture alone; the item rectangles that take input stay where they
        // are.
        hr = Sprites.Add(item->GetAbsoluteX() + kRows[i].OffsetX + SlideX,
                         item->GetAbsoluteY() + kRows[i].OffsetY + SlideY, &source, 0, 0, 1.0f, 1.0f, 0, 0xFFFFFF,
                         255);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return Sprites.Draw(&g_Graphics, nullptr);
}

bool CTWork_SystemTray::PointerNear() const {
    if (!Control) return false;
    const GsUIF::SFrameInput& input = Control->GetLastInput();
    const POINT p = {input.MouseX, input.MouseY};
    // PtInRect leaves out the right and bottom edges. The position is from the input the control
    // saw last.
    return PtInRect(&HoverRect, p) != 0;
}

// Runs the slide: 1 and 2 bring the tray in, 3 settles it and 4 rests; 5 and 6 take it out, 7
// settles it hidden and 8 waits for a reason to return. The odd states prepare or settle and pass
// on to the next.
void CTWork_SystemTray::RunStateHandler(uint32_t ms) {
    auto hiddenUnmarked = [this]() { return TrayItem && TrayItem->IsHidden() && !TrayItem->IsMarked(); };
    auto setHidden = [this](bool hidden) {
        if (TrayItem) TrayItem->SetHidden(hidden);
    };
    switch (State) {
    case 1:
        Duration = 100;
        // Progress lets a turn in mid-slide continue from the same place. Hiding at 50 of 200 ms
        // stands at 64/256 and stores 192; here that gives 75 of 100 ms, and the offset is again
        // 256 - 192 = 64.
        Elapsed = Progress * 100 / 256;
        setHidden(false);
        State = 2;
        [[fallthrough]];
    case 2: {
        Elapsed += ms;
        if (Elapsed >= Duration) {
            // Without the limit the last step would overshoot and f would turn negative.
            Elapsed = Duration;
            State = 3;
        }
        const int32_t f = 256 - static_cast<int32_t>(Elapsed * 256 / Duration);
        SlideX = BaseSlideX * f / 256, SlideY = BaseSlideY * f / 256;
        Transparency = BaseTransparency * static_cast<uint32_t>(f) / 256;
        Progress = static_cast<uint32_t>(f);
        break;
    }
    case 3:
        Duration = 100, Elapsed = 0;
        SlideX = SlideY = 0;
        Transparency = 0;
        setHidden(false);
        State = 4;
        break;
    case 5:
        Duration = 200;
        Elapsed = Progress * 200 / 256;
        // Hides the item at once, so it stops taking input. DrawButtons doesn't test this, and the
        // slide stays visible.
        setHidden(true);
        State = 6;
        [[fallthrough]];
    case 6: {
        // The slide out waits here until the delay is used up; the frame that ends it already
        // counts fully towards the slide.
        if (HideDelay > ms) {
            HideDelay -= ms;
            break;
        }
        HideDelay = 0;
        Elapsed += ms;
        if (Elapsed >= Duration) {
            Elapsed = Duration;
            State = 7;
        }
        const int32_t d = static_cast<int32_t>(Elapsed * 256 / Duration);
        SlideX = BaseSlideX * d / 256, SlideY = BaseSlideY * d / 256;
        Transparency = BaseTransparency * static_cast<uint32_t>(d) / 256;
        Progress = static_cast<uint32_t>(256 - d);
        // Pointer or focus calls the tray back in mid-slide, unless ApplyVisibility has switched
        // it off.
        if (!hiddenUnmarked() && (PointerNear() || FocusedButton >= 0)) State = 1;
        break;
    }
    case 7:
        SlideX = BaseSlideX, SlideY = BaseSlideY;
        Transparency = BaseTransparency;
        Duration = 100, Elapsed = 0;
        setHidden(true);
        State = 8;
        [[fallthrough]];
    case 8:
        // A delay set while the tray is out also brings it back, unlike in state 6, where it
        // merely holds up the slide.
        if (!hiddenUnmarked() && (PointerNear() || FocusedButton >= 0 || HideDelay)) State = 1;
        break;
    default: break;  // 0 and 4: nothing
    }
}

// ---- Locks -----------------------------------------------------------------------------

HRESULT CTWork_SystemTray::AddLock(CTaskInfo* owner) {
    if (!owner || !IsTaskRunning(owner)) return REPORTED(E_INVALIDARG);
    // Adding an owner twice keeps the mask it already has.
    if (Locks.count(owner)) return S_OK;
    try {
        // A new lock denies nothing until SetLockMask is called, so the functions needn't be
        // recomputed.
        Locks.emplace(owner, 0u);
    } catch (...) {
        return REPORTED(E_FAIL);
    }
    return S_OK;
}

HRESULT CTWork_SystemTray::RemoveLock(CTaskInfo* owner) {
    // The owner serves just as a key and needn't be running any more when its lock is removed.
    auto found = Locks.find(owner);
    if (found == Locks.end()) return REPORTED(E_NOT_FOUND);
    Locks.erase(found);
    RecomputeLocks();
    return S_OK;
}

HRESULT CTWork_SystemTray::SetLockMask(CTaskInfo* owner, uint32_t allowed) {
    auto found = Locks.find(owner);
    if (found == Locks.end()) return REPORTED(E_NOT_FOUND);
    // Stored as the denied bits, so that RecomputeLocks can join all locks with a plain OR.
    found->second = ~allowed;
    RecomputeLocks();
    return S_OK;
}

// A function stays on only if every lock allows it. Allowed masks 7 and 13 leave 5 in common.
void CTWork_SystemTray::RecomputeLocks() {
    LockedBits = 0;
    for (const auto& lock : Locks) LockedBits |= lock.second;
    // Replaces the whole set of functions, including one given earlier through
    // SetSystemTrayFunctions.
    SetFunctions(~LockedBits, kSystemTrayAllFunctions);
}

// ---- Flat functions ----------------------------------------------------------------------

HRESULT CreateSystemTray(CTaskInfo** slots, CTaskInfo* parent, const SSystemTrayParam* param) {
    if (!param || param->ItemId == 0) return REPORTED(E_INVALIDARG);
    CTaskInfo* task = CreateTask(SRC_LOC, slots, L"SystemTray");
    CTaskWorkAlloc<CTWork_SystemTray> alloc;
    CTWork_SystemTray* work =
        task ? dynamic_cast<CTWork_SystemTray*>(GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_SystemTray)))
             : nullptr;
    if (!work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        // The task isn't in the task tree yet, so releasing it is enough; after InsertTask a
        // failure has to stop and detach it.
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    task->Step = TrayUpdate;
    task->Draw.Step = TrayDraw;
    task->MvPrio() = static_cast<uint32_t>(param->MovePriority);
    task->DrPrio() = static_cast<uint32_t>(param->DrawPriority);
    task->Flags |= TASK_VISIBLE;  // started shown
    InsertTask(parent, task, 1);
    // Must come before Init, which places the tray item by this origin.
    work->SetOrigin(0, 465);
    HRESULT hr = work->Init(task, param->Control, param->ParentItem, param->ItemId, param->AvailabilityMask);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        StopAndDetachTask(task);
        return hr;
    }
    // Needs the item made by Init. If the task isn't running yet, the tray starts hidden and
    // TrayEvent shows it when the run event comes.
    work->ApplyVisibility(IsSystemTrayShown(task));
    return S_OK;
}

// DrawButtons skips drawing while the texture is released, so the task itself may keep running.
// RestoreSystemTrayTextures ends this state.
HRESULT SuspendSystemTrayTextures(CTaskInfo* task) {
    CTWork_SystemTray* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return hr;
    return work->Texture ? work->Texture->RequestTemporaryRelease() : S_FALSE;
}

HRESULT RestoreSystemTrayTextures(CTaskInfo* task) {
    CTWork_SystemTray* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return hr;
    return work->Texture ? work->Texture->RestoreTemporaryRelease() : S_FALSE;
}

HRESULT GetSystemTrayCommand(CTaskInfo* task, int32_t* command, bool keepModes) {
    if (!command) return REPORTED(E_INVALIDARG);
    *command = TRAY_CMD_NONE;
    // The command has been cleared already, so a caller that ignores the error sees no command.
    if (!task) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_TRAY_NO_TASK;
    }
    CTWork_SystemTray* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return hr;
    hr = work->GetFrameCommand(g_FrameTimer.Clamped, command, keepModes);
    if (FAILED(hr)) return hr;
    switch (*command) {
    case TRAY_CMD_NONE:
    case TRAY_CMD_TAKEN:
    case TRAY_CMD_COUNTDOWN:
    case 25: break;
    // Choosing auto may end skip mode, and choosing skip may end auto mode, but the chosen mode
    // itself is left for the caller. Other commands may end both, each as the player's settings
    // say.
    case TRAY_CMD_AUTO:
        if (g_systemInf.IsClickCancelsSkip()) g_SkipMode = false;
        break;
    case TRAY_CMD_SKIP:
        if (g_systemInf.IsClickCancelsAuto()) g_AutoMode = false;
        break;
    default:
        if (g_systemInf.IsClickCancelsSkip()) g_SkipMode = false;
        if (g_systemInf.IsClickCancelsAuto()) g_AutoMode = false;
        break;
    }
    return S_OK;
}

HRESULT SetSystemTrayCountdown(CTaskInfo* task, uint32_t ms) {
    // No task is not an error here: 1 passes a FAILED test as success.
    if (!task) return 1;
    CTWork_SystemTray* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return hr;
    work->Countdown = ms;
    return S_OK;
}

uint32_t GetSystemTrayCountdown(CTaskInfo* task) {
    CTWork_SystemTray* work = TrayWork(task);
    return work ? work->Countdown : 0;
}

// A countdown that is left over in a hidden tray doesn't count as running.
bool IsSystemTrayCountdownRunning(CTaskInfo* task) {
    return IsSystemTrayShown(task) && GetSystemTrayCountdown(task) != 0;
}

bool IsSystemTrayShown(CTaskInfo* task) {
    return task && (task->Flags & (TASK_RUNNING | TASK_VISIBLE)) == (TASK_RUNNING | TASK_VISIBLE);
}

HRESULT EnableSystemTray(CTaskInfo* task, bool enable) {
    if (!task) return 1;
    CTWork_SystemTray* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return hr;
    // Remembered even while the tray is hidden, and applied again whenever ApplyVisibility shows
    // it.
    work->Disabled = !enable;
    work->ApplyVisibility(IsSystemTrayShown(task));
    return S_OK;
}

bool IsSystemTrayDisabled(CTaskInfo* task) {
    CTWork_SystemTray* work = TrayWork(task);
    return work && work->Disabled;
}

bool HasSystemTrayFocus(CTaskInfo* task) {
    CTWork_SystemTray* work = TrayWork(task);
    return work && work->FocusedButton >= 0;
}

// Takes the click away from ResolveCommand, so it no longer gives a command. Returns -1 when there
// was none.
int32_t TakeSystemTrayClickedButton(CTaskInfo* task) {
    CTWork_SystemTray* work = TrayWork(task);
    if (!work) return -1;
    const int32_t clicked = work->ClickedButton;
    work->ClickedButton = -1;
    return clicked;
}

HRESULT SetSystemTrayFunctions(CTaskInfo* task, uint32_t bits) {
    CTWork_SystemTray* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return hr;
    work->SetFunctions(bits, kSystemTrayAllFunctions);
    return S_OK;
}

HRESULT SetSystemTraySkipEnabled(CTaskInfo* task, bool enable) {
    CTWork_SystemTray* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return hr;
    // The mask limits the change to skip; the other functions keep their state.
    work->SetFunctions(enable ? TRAY_FN_SKIP : 0, TRAY_FN_SKIP);
    return S_OK;
}

// Tells the state in effect, after locks and other changes, not what was last asked for.
bool IsSystemTraySkipEnabled(CTaskInfo* task) {
    CTWork_SystemTray* work = TrayWork(task);
    return work && (work->Functions & TRAY_FN_SKIP) != 0;
}

CItem* GetSystemTrayEntryItem(CTaskInfo* task, bool forward) {
    CTWork_SystemTray* work = TrayWork(task);
    return work ? work->GetEntryItem(forward) : nullptr;
}

HRESULT AddSystemTrayLock(CTaskInfo* tray, CTaskInfo* owner) {
    CTWork_SystemTray* work = nullptr;
    HRESULT hr = GetTaskWorkAs(tray, &work);
    return FAILED(hr) ? hr : work->AddLock(owner);
}

HRESULT RemoveSystemTrayLock(CTaskInfo* tray, CTaskInfo* owner) {
    CTWork_SystemTray* work = nullptr;
    HRESULT hr = GetTaskWorkAs(tray, &work);
    return FAILED(hr) ? hr : work->RemoveLock(owner);
}

HRESULT SetSystemTrayLockMask(CTaskInfo* tray, CTaskInfo* owner, uint32_t allowed) {
    CTWork_SystemTray* work = nullptr;
    HRESULT hr = GetTaskWorkAs(tray, &work);
    return FAILED(hr) ? hr : work->SetLockMask(owner, allowed);
}

HRESULT SetSystemTrayCheckedButtons(CTaskInfo* task, uint32_t bits) {
    CTWork_SystemTray* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return hr;
    // The looks follow the new bits with the next drawing, but which buttons are enabled changes
    // only at the next SetFunctions call.
    work->Availability = bits;
    return S_OK;
}

HRESULT ClearSystemTrayHideDelay(CTaskInfo* task) {
    CTWork_SystemTray* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return hr;
    // A hiding tray then starts its slide in the next update, and one that is out is no longer
    // called back by the delay.
    work->HideDelay = 0;
    return S_OK;
}

void SetSystemTraySettingFlag(bool flag) { g_systemInf.SetTraySwitch(flag); }
