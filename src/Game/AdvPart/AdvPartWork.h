// The adventure work: the work of the adventure task, which plays the story. It creates
// and owns the scenario task (run with the game's command table) and the screen elements
// of play: the message window, its wait icon, the system tray, the choice window, the
// colour fades and the tasks of the running screen effects. It decides how the story
// starts (the boot kind of its save block), rolls back to restore point A when the
// scenario files changed since a save, and stores its part of the save state before every
// save. Every game command handler reaches it through GetAdventureWork and uses the
// services declared below; the steps of the adventure task live in AdvPartWork_Handlers.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

#include "Common/DirectGraphics/Texture.h"
#include "Common/Menu/Menu.h"
#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataWindow.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/AdvPart/AdvSaveData.h"
#include "Lib/user/PadVibration.h"

class CLocalSceneParamList;
class CLocalSavePrivateData;
struct SSystemTrayNotice;
namespace GsUIF {
class CItem;
}

namespace AdvPart {

// Given by the recollection room; absent for the normal start.
struct SAdventureBootRecord {
    const wchar_t* ScenarioFile;
    const wchar_t* Label;
    uint8_t Unused;
    bool Child;
    CLocalSceneParamList* SceneParams;
    CAdvSaveData* SaveData;
};

enum EAdventureMode : uint8_t {
    ADV_MODE_NORMAL = 0,
    ADV_MODE_CHILD = 1,
    ADV_MODE_RECOLLECT = 2,
    ADV_MODE_STACK = 3,
    ADV_MODE_EXTRA = 4,
    ADV_MODE_TRAINING = 5,
};

// Wait-icon kinds (the names of the skin's wait-icon kinds); 8 is no icon.
enum EWaitIconKind : int32_t {
    WAIT_ICON_PUSH = 0,
    WAIT_ICON_BREAK = 1,
    WAIT_ICON_PAGE_END = 2,
    WAIT_ICON_AUTO = 3,
    WAIT_ICON_SKIP = 4,
    WAIT_ICON_FAST = 5,
    WAIT_ICON_VOICE = 6,
    WAIT_ICON_NONE = 8,
};

// Bits of GetSaveMenuMask: which screens the tray may open.
enum : uint32_t {
    SAVE_MENU_SAVE = 0x1,
    SAVE_MENU_LOAD = 0x2,
    SAVE_MENU_QUICK_SAVE = 0x4,
    SAVE_MENU_QUICK_LOAD = 0x8,
};

// Result codes of the end notice the adventure task sends to its parent (event 16).
enum : int32_t {
    ADV_END_LOAD = 0,         // value: the file index to load (0 = a new game)
    ADV_END_RESTART = 1,      // restart from the private save data now in memory
    ADV_END_TITLE = 2,
    ADV_END_RECOLLECTION = 3, // end of a recollection or child adventure
};

// The end notice: {sender, result code, value}.
struct SAdventureEndNotice {
    CTaskInfo* Sender;
    int32_t Code;
    int32_t Value;
};

// A notice of a child task to the adventure task (event 16). The field map sends its notices
// in this form: code 0 with the event's heading as value and its file and label as the texts
// (they point into the save block's event record and hold only during the call).
struct SAdventureChildNotice {
    CTaskInfo* Sender;
    int32_t Code;
    intptr_t Value;
    const wchar_t* Text;
    const wchar_t* SecondText;
};

// Draw priorities of the play screen.
constexpr uint32_t kTrayDrawPriority = 0x06002774;
constexpr uint32_t kWaitIconDrawPriority = 0x060027D8;
constexpr uint32_t kMessageWindowDrawPriority = 10040 | 0x6000000;
constexpr uint32_t kEndFadeDrawPriority = 0x8FFFFFFF;
constexpr uint32_t kOpeningFadeDrawPriority = 0xFFFFFFF0;
constexpr uint32_t kOpeningFadeMs = 400;
constexpr uint32_t kEndFadeMs = 200;
// A restore point's label is stored in 128 bytes of a save: 64 UTF-16 units.
constexpr size_t kRestorePointLabelUnits = 64;
constexpr uint32_t kStateFileRestorePointA = 123;
constexpr uint32_t kStateFileRestorePointB = 124;
constexpr uint32_t kStateFileRestorePointC = 125;

class CTWork_Adventure : public ITaskWork {
public:
    CTWork_Adventure();
    ~CTWork_Adventure() override;
    CTWork_Adventure(const CTWork_Adventure&) = delete;
    CTWork_Adventure& operator=(const CTWork_Adventure&) = delete;

    // ---- start, save state, textures, tearing down
    HRESULT Start(CTaskInfo* task, const SAdventureBootRecord* boot, GsUIF::CItem* parentItem, uint32_t itemNumber);
    HRESULT StoreSaveState();
    HRESULT SuspendTextures(bool force);
    HRESULT RestoreTextures(bool force);
    void TerminateSubTasks();
    void ReleaseUi();
    void ClearEffects();
    void ResetBootState();
    // Returns handled; *result is the handler's answer.
    bool DispatchChildNotice(SAdventureChildNotice* notice, int32_t* result);
    int32_t HandleTrayNotice(SSystemTrayNotice* notice);

    // ---- the play screen
    HRESULT CreateSystemTray();
    HRESULT CreateWaitIcon();
    HRESULT CreateMessageWindows();
    HRESULT RestoreObjects(int32_t unused = 0);
    HRESULT CreatePlayScreen();

    // ---- services for command handlers: the message window
    HRESULT SetCurrentWindow(int32_t index);
    int32_t GetCurrentWindowIndex() const { return CurrentWindowIndex; }
    CTaskInfo* GetCurrentMessageWindow() const;
    CTaskInfo* GetMessageWindow(int32_t index) const;
    HRESULT ShowMessageWindow(bool fade);
    HRESULT HideMessageWindow(bool fade);
    bool IsMessageWindowMotionRunning() const;
    void FinishMessageWindowMotion();
    void ResetMessageWindow(int32_t index);
    HRESULT RefreshMessageText();
    void SetSkipTextDrawing(bool on);
    HRESULT SetPlayUiVisible(bool visible);

    // ---- the wait icon
    HRESULT PlaceWaitIcon(int32_t windowIndex, int32_t kind, bool show);
    HRESULT PlaceWaitIconForCurrentWindow(int32_t kind, bool show);
    HRESULT SetWaitReason(int32_t reason);
    void SetWaitIconIdleShown(bool shown) { WaitIconIdleShown = shown; }
    HRESULT UpdateWaitIcon(bool autoMode, bool skipMode, bool fastHeld);

    // ---- auto mode and text advance
    int32_t GetCurrentTextLength() const;
    int32_t GetAutoPageWait() const;
    HRESULT StartAutoCountdown();
    HRESULT StoreTextAdvanceMode(int32_t mode);
    uint8_t GetTextAdvanceMode() const { return SaveData.TextAdvanceMode; }

    // ---- the system tray
    HRESULT PollTrayCommand(bool* pressed);
    HRESULT GetTrayCommand(int32_t* command, int32_t value);
    HRESULT SetTrayButtonMask(uint32_t mask);
    void DisallowSystemTray();
    void AllowSystemTray() { TrayAllowed = true; }
    uint32_t GetSaveMenuMask() const;
    bool IsSaveAllowed() const { return (GetSaveMenuMask() & SAVE_MENU_SAVE) != 0; }
    void SetAdvFlag(uint32_t item, bool on);

    // ---- other services
    void BroadcastToSubTasks(bool show);
    HRESULT SetPadVibration(uint32_t motor, uint32_t strength, int32_t time);

    // ---- requests of the steps (AdvPartWork_Handlers)
    // A tray command taken during a wait; true when the command was taken (*out its result).
    bool HandleMenuCommand(HRESULT* out, CScenarioThread* context, int32_t value, ScriptHandler resume,
                           ScriptHandler secondForm);
    // The action of a tray command read during a wait: a screen, a play-mode toggle or
    // nothing (then true only while auto mode waits for its countdown or a voice).
    // The waiting thread (null: the root) is the one ResumePlay lets go on.
    bool TakeMenuCommand(HRESULT* out, int32_t command, bool trayShown, bool autoWaiting, ScriptHandler resume,
                         CScenarioThread* waiting = nullptr);
    void RequestEnd();
    void RequestEndFromScript();
    void RequestAfterScreen();
    void EnterFieldMap();
    HRESULT SetFieldMapReturn(const wchar_t* file, const wchar_t* label);
    // The root thread goes on at the event chosen on the map.
    HRESULT JumpFromFieldMap(const wchar_t* file, const wchar_t* label);
    // Sets a restore point (state file 123 A, 124 B, 125 C) at the label in the thread's
    // scene record and writes the state file so that its load restarts at the label.
    HRESULT SetRestorePoint(CScenarioThread* thread, const wchar_t* label, uint32_t stateFile);
    HRESULT RestartFromRestorePointB();
    HRESULT RestartFromRestorePointC();
    HRESULT StartStackedScenario(const wchar_t* file, const wchar_t* label);
    HRESULT ReturnFromStack();
    HRESULT StartScreenFade();
    HRESULT RequestLoadSlot(int32_t fileIndex);
    void RequestEndFromMap();
    // The common way back to play after a screen: the interrupted wait continues on the thread
    // that waited.
    HRESULT ResumePlay();
    // Sends the end notice to the parent.
    void SendEndNotice(int32_t code, int32_t value);
    void MarkScenarioSuspended(bool suspended);
    void InstallStep(TaskStepFn step);

    // ---- fields
    CTaskInfo* AdventureTask = nullptr;
    CTaskInfo* ScenarioTask = nullptr;
    CTaskInfo* SystemTrayTask = nullptr;
    CTaskInfo* PopupMenuTask = nullptr;
    CTaskInfo* DialogTask = nullptr;
    CTaskInfo* ScreenFadeTask = nullptr;
    GsUIF::CItem* UiItem = nullptr;
    CTaskInfo* MessageWindowTask = nullptr;
    int32_t CurrentWindowIndex = -1;
    CTaskInfo* WaitIconTask = nullptr;
    int32_t WaitIconWindow = -1;
    int32_t WaitIconKind = WAIT_ICON_NONE;
    int32_t WaitReason = 0;
    bool TexturesSuspended = false;
    bool SuspendForced = false;
    ScriptHandler MenuAfterFn = nullptr;
    uint32_t MenuAfterArg = 0;
    // The id path (root first) of the thread whose wait a menu action interrupted.
    uint16_t MenuThreadPath[kScenePathIds + 1] = {};
    uint32_t MenuThreadPathLength = 0;
    int32_t QueryResult = 0;
    uint64_t QuickSaveTicket = 0;  // the quick save being written
    GsMenu::CMenu Menu;
    CVTexture* MenuItemTexture = nullptr;
    CSTexture MenuItemPicture;
    bool Busy = false;
    bool WaitIconIdleShown = false;
    bool UiHidden = false;
    bool SavedWindowShown = false;
    bool SavedTrayShown = false;
    bool SavedWaitIconShown = false;
    bool SavedChoiceShown = false;
    int32_t MenuSlotIndex = 0;
    SSaveDataWindowParam SaveScreenParams = {};
    bool SaveScreenByMouse = false;  // what the save screen is told at its start
    uint8_t DialogByClick = 0;       // written by the quick-save and quick-load dialogs
    uint8_t Mode = ADV_MODE_NORMAL;
    bool TrayAllowed = false;
    CPadVibration PadVibration[2];
    // Effect slots, in the order TerminateSubTasks and BroadcastToSubTasks walk them.
    CTaskInfo* VibrateTask = nullptr;
    CTaskInfo* FlashTask = nullptr;
    CTaskInfo* SurpriseTask = nullptr;
    CTaskInfo* ShakeTask = nullptr;
    CTaskInfo* SpeedLineTask = nullptr;
    CTaskInfo* SmoothTask = nullptr;
    CTaskInfo* TransitionTask = nullptr;
    CTaskInfo* FadeTask = nullptr;
    uint32_t FadeStartClock = 0;  // the frame clock (TotalClamped) when the opening fade began
    CTaskInfo* DestTask = nullptr;
    CTaskInfo* FieldMapTask = nullptr;
    CTaskInfo* MovieTask = nullptr;
    bool AdvancedByClick = false;
    bool ScenarioEnded = false;
    CAdvSaveData SaveData;
    CAdvSaveData* BootSaveData = nullptr;
    CLocalSceneParamList* SceneParams = nullptr;
    bool MoviePlaying = false;

private:
    bool m_openingFade = false;
    std::vector<uint32_t> m_skinTextureEdges;  // of the message window's skin pictures
    HRESULT LoadAtRestorePoint();
    HRESULT RestartFadeIfRequested();
};

// The record GetAdventureWork fills.
struct SAdventureWorkRecord {
    CTWork_Scenario* ScenarioWork;
    CTWork_Adventure* AdventureWork;
};

// ---- free functions
HRESULT CreateAdventureTask(CTaskInfo** slot, CTaskInfo* parent, uint32_t movePriority,
                            const SAdventureBootRecord* boot, GsUIF::CItem* parentItem, uint32_t itemNumber);
const wchar_t* GetAdventureModeName(uint32_t mode);
HRESULT DebugScenarioJump(CTaskInfo* adventureTask);
HRESULT SetMessageWindowSkin(CTaskInfo* window, const wchar_t* skinName);
HRESULT SuspendTexturesOfTask(CTaskInfo* task, bool force);
HRESULT RestoreTexturesOfTask(CTaskInfo* task, bool force);
HRESULT RefreshAdventureText(CTWork_Adventure* work);
int32_t AdventureTaskEvent(CTaskInfo* task, int32_t code, intptr_t argument);
// The wait-icon kind for a wait reason and the play modes (8: no icon).
int32_t ComputeWaitIconKind(int32_t reason, bool autoMode, bool skipMode, bool fastHeld);

// The current private save data (the game state that the state files hold).
CLocalSavePrivateData& CurrentPrivateData();

// ---- steps of the adventure task (AdvPartWork_Handlers)
STaskStepResult BeginStep(CTaskInfo* task);
STaskStepResult MainStep(CTaskInfo* task);
STaskStepResult RollBackToRestorePointStep(CTaskInfo* task);
STaskStepResult NotifyRestartStep(CTaskInfo* task);
STaskStepResult EndStep(CTaskInfo* task);
STaskStepResult AfterScreenStep(CTaskInfo* task);
STaskStepResult SaveMenuStep(CTaskInfo* task);
STaskStepResult LoadMenuStep(CTaskInfo* task);
STaskStepResult QuickSaveConfirmStep(CTaskInfo* task);
STaskStepResult QuickLoadConfirmStep(CTaskInfo* task);
STaskStepResult BackLogStep(CTaskInfo* task);
STaskStepResult SettingsStep(CTaskInfo* task);
STaskStepResult HideUiStep(CTaskInfo* task);

}  // namespace AdvPart

// The adventure work of a script command's task: the scenario work's owner.
HRESULT GetAdventureWork(CTaskInfo* commandTask, AdvPart::SAdventureWorkRecord* out);
