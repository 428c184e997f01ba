// The system tray: the in-game quick-menu bar of nine picture buttons (auto, skip, back
// log, save, load, quick save, quick load, settings, hide the window). It owns one "Button"
// item per button under its tray item (fixed id 1000), draws them from the shared tray
// picture and turns clicks and shortcut keys into command numbers. Each command is offered
// to the tray's parent task first (task event 16); what the parent leaves goes to whoever
// asks the tray for the frame's command. Other components restrict the functions through
// per-owner locks. The tray picture also holds the auto-save notice, a small task that
// fades a cell of it in and out in the top right corner after an automatic save.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"

class CSTexture;
class CVTexture;

constexpr uint16_t kSystemTrayItemId = 1000;
constexpr uint32_t kSystemTrayButtons = 9;
constexpr uint32_t kSystemTrayAllFunctions = 0x3FF;

// Functions bits.
enum : uint32_t {
    TRAY_FN_AUTO = 0x1,
    TRAY_FN_SKIP = 0x2,
    TRAY_FN_BACKLOG = 0x4,
    TRAY_FN_SAVE = 0x8,  // the save button and the save and quick-save keys
    TRAY_FN_LOAD = 0x10,
    TRAY_FN_QUICK_SAVE = 0x20,  // the quick-save button
    TRAY_FN_QUICK_LOAD = 0x40,
    TRAY_FN_SETTINGS = 0x80,
    TRAY_FN_WINDOW = 0x100,
    TRAY_FN_SPARE = 0x200,
};

// Availability bits (SetSystemTrayCheckedButtons).
enum : uint32_t {
    TRAY_AVAILABLE_SAVE = 0x1,
    TRAY_AVAILABLE_LOAD = 0x2,
    TRAY_AVAILABLE_QUICK_SAVE = 0x4,
    TRAY_AVAILABLE_QUICK_LOAD = 0x8,
};

// Commands.
enum : int32_t {
    TRAY_CMD_NONE = 0,
    TRAY_CMD_TAKEN = 1,
    TRAY_CMD_AUTO = 2,
    TRAY_CMD_SKIP = 3,
    TRAY_CMD_WINDOW = 4,
    TRAY_CMD_SAVE = 7,
    TRAY_CMD_SAVE_MOUSE = 8,
    TRAY_CMD_LOAD = 9,
    TRAY_CMD_LOAD_MOUSE = 10,
    TRAY_CMD_QUICK_SAVE = 11,
    TRAY_CMD_QUICK_SAVE_MOUSE = 12,
    TRAY_CMD_QUICK_LOAD = 13,
    TRAY_CMD_QUICK_LOAD_MOUSE = 14,
    TRAY_CMD_BACKLOG = 15,
    TRAY_CMD_BACKLOG_MOUSE = 16,
    TRAY_CMD_MENU_KEY = 17,
    TRAY_CMD_MOUSE_MENU = 18,
    TRAY_CMD_SETTINGS = 19,
    TRAY_CMD_SETTINGS_MOUSE = 20,
    TRAY_CMD_HIDE_BUTTON = 21,
    TRAY_CMD_HIDE_BUTTON_MOUSE = 22,
    TRAY_CMD_COUNTDOWN = 23,
    TRAY_CMD_FOCUS_LEFT = 24,
};

struct SSystemTrayParam {
    int32_t MovePriority;
    int32_t DrawPriority;
    GsUIF::CControl* Control;
    GsUIF::CItem* ParentItem;
    uint32_t ItemId;  // not 0
    uint32_t AvailabilityMask;
};

// The record of task event 16 to the parent. For command 24 the result field carries the
// key-guide bit of the direction and the parent may leave a focus target.
struct SSystemTrayNotice {
    CTaskInfo* Task;
    int32_t Command;
    HRESULT Result;
    GsUIF::CItem* Target;
};

struct SSystemTrayButton {
    GsUIF::CItem* Item;
    uint32_t State;  // 1 focused, 2 pressed, 4 on
};

class CTWork_SystemTray : public ITaskWork {
public:
    enum : uint32_t { STATE_FOCUSED = 0x1, STATE_PRESSED = 0x2, STATE_ON = 0x4 };

    CTWork_SystemTray();
    ~CTWork_SystemTray() override;

    HRESULT Init(CTaskInfo* task, GsUIF::CControl* control, GsUIF::CItem* parentItem, uint32_t id,
                 uint32_t availability);
    void Reset();
    void SetOrigin(int32_t x, int32_t y);
    HRESULT SetState(uint32_t state);
    HRESULT ResolveCommand(uint32_t elapsed, int32_t* out);
    HRESULT GetFrameCommand(uint32_t elapsed, int32_t* out, bool keepModes);
    void SetFunctions(uint32_t bits, uint32_t mask);
    HRESULT NotifyParent(int32_t command, int32_t* out);
    void ClearButtonStates();
    SSystemTrayButton* GetButtonRecord(uint32_t index);
    bool TickCountdown(uint32_t ms);
    void ApplyVisibility(bool shown);
    void RunStateHandler(uint32_t ms);
    HRESULT DrawButtons();
    uint32_t GetButtonLook(uint32_t index) const;
    GsUIF::CItem* GetEntryItem(bool forward) const;

    int32_t OnItemMessage(GsUIF::CItem* item, uint32_t message, void* param);

    // Locks of other components: owner task -> disallowed bits.
    HRESULT AddLock(CTaskInfo* owner);
    HRESULT RemoveLock(CTaskInfo* owner);
    HRESULT SetLockMask(CTaskInfo* owner, uint32_t allowed);

    CTaskInfo* Task = nullptr;
    GsUIF::CControl* Control = nullptr;
    uint32_t ItemId = 0;
    GsUIF::CItem* TrayItem = nullptr;
    int32_t OriginX = 0, OriginY = 0;
    RECT TrayRect = {}, HoverRect = {};
    SSystemTrayButton Buttons[kSystemTrayButtons] = {};
    int32_t FocusedButton = -1;
    int32_t ClickedButton = -1;
    bool ClickedByMouse = false;
    int32_t FrameCommand = 0;
    bool FrameComputed = false;
    uint32_t Functions = kSystemTrayAllFunctions;
    uint32_t Availability = 0;
    bool Disabled = false;
    std::map<CTaskInfo*, uint32_t> Locks;
    uint32_t LockedBits = 0;
    uint32_t Countdown = 0;
    uint32_t HideDelay = 0;
    uint32_t State = 0;
    uint32_t Duration = 100, Elapsed = 0, Progress = 0;
    int32_t SlideX = 0, SlideY = 0, BaseSlideX = 0, BaseSlideY = 0;
    uint32_t Transparency = 0, BaseTransparency = 255;
    CVTexture* Texture = nullptr;
    CGsSprite Sprites;

private:
    void RecomputeLocks();
    void EnterState(uint32_t state, uint32_t ms);
    bool PointerNear() const;
};

// ---- Shared resources
HRESULT LoadSystemTrayResources();
void ReleaseSystemTrayResources();  // also ends the auto-save notice
void GetSystemTrayTextures(CSTexture** system, CVTexture** device);

// ---- The tray task
HRESULT CreateSystemTray(CTaskInfo** slots, CTaskInfo* parent, const SSystemTrayParam* param);
HRESULT SuspendSystemTrayTextures(CTaskInfo* task);
HRESULT RestoreSystemTrayTextures(CTaskInfo* task);
HRESULT GetSystemTrayCommand(CTaskInfo* task, int32_t* command, bool keepModes);
HRESULT SetSystemTrayCountdown(CTaskInfo* task, uint32_t ms);
uint32_t GetSystemTrayCountdown(CTaskInfo* task);
bool IsSystemTrayCountdownRunning(CTaskInfo* task);
bool IsSystemTrayShown(CTaskInfo* task);
HRESULT EnableSystemTray(CTaskInfo* task, bool enable);
bool IsSystemTrayDisabled(CTaskInfo* task);
bool HasSystemTrayFocus(CTaskInfo* task);
int32_t TakeSystemTrayClickedButton(CTaskInfo* task);
HRESULT SetSystemTrayFunctions(CTaskInfo* task, uint32_t bits);
HRESULT SetSystemTraySkipEnabled(CTaskInfo* task, bool enable);
bool IsSystemTraySkipEnabled(CTaskInfo* task);
GsUIF::CItem* GetSystemTrayEntryItem(CTaskInfo* task, bool forward);
HRESULT AddSystemTrayLock(CTaskInfo* tray, CTaskInfo* owner);
HRESULT RemoveSystemTrayLock(CTaskInfo* tray, CTaskInfo* owner);
HRESULT SetSystemTrayLockMask(CTaskInfo* tray, CTaskInfo* owner, uint32_t allowed);
HRESULT SetSystemTrayCheckedButtons(CTaskInfo* task, uint32_t bits);
HRESULT ClearSystemTrayHideDelay(CTaskInfo* task);
// Stores the flag in the settings record's tray switch; the tray itself does not read it.
void SetSystemTraySettingFlag(bool flag);

// ---- The auto-save notice

class CTWork_AutoSaveNotify : public ITaskWork {
public:
    enum EPhase : uint32_t { PHASE_IDLE = 0, PHASE_FADE_IN, PHASE_HOLD, PHASE_FADE_OUT };
    HRESULT Init(CTaskInfo* task, CVTexture* texture);
    void Start();
    void Finish();
    void RunPhase(uint32_t ms);
    HRESULT Draw();

    CTaskInfo* Task = nullptr;
    CVTexture* Texture = nullptr;
    uint32_t Elapsed = 0;
    EPhase Phase = PHASE_IDLE;
    uint16_t Opacity = 0;
};

HRESULT ShowAutoSaveNotice();
CTaskInfo* GetAutoSaveNoticeTask();  // the notice's slot; null when no notice is showing
