// Script commands 59, 106, 107, 110, 111, 188 to 206 and 236 to 238: the click wait, question
// and message dialogs, the game clear and the save screen, the staff roll, movies, pad
// vibration, the unlocks of the extras, the save level, and the ends of the adventure.
#include "Game/AdvPart/ScriptHandlers/APS_Generic.h"

#include <new>
#include <vector>

#include "Common/ErrorReport.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Tasks/MovieTask.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataWindow.h"
#include "Common/TestSwitches.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/WindowControl/MessageDialog.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Game/AdvPart/AdvPartWork.h"
#include "Game/AdvPart/GameCommandTable.h"
#include "Game/AdvPart/ScriptHandlers/APS_Support.h"
#include "Game/AdvPart/ScriptHandlers/DialogText.h"
#include "Game/GameMain.h"
#include "Game/StaffRole/StaffRole.h"
#include "Lib/app/InputPlus.h"

using AdvPart::CTWork_Adventure;

// Closes a dialog that is still open when its command's wait object is destroyed, so the dialog
// does not outlive the Answer field it was given. DialogTask is null if no dialog was opened.
CVekWork_Dialog::~CVekWork_Dialog() {
    if (DialogTask) StopAndDetachTask(DialogTask);
}

namespace {

// Too large for a positive int32_t: as a signed priority the value is -33503432.
constexpr int32_t kDialogDrawPriority = static_cast<int32_t>(0xFE00C738);
constexpr uint32_t kDialogOptions = 0x10000000;
constexpr uint32_t kDialogAutoSelectDefault = 0x10;
constexpr uint16_t kDialogValue = 120;
// Size in characters of the buffer for the expanded text and of the one for the formatted text.
constexpr uint32_t kDialogTextChars = 1024;
// One value for each bit of the mask that command 195 reads from its 32-bit record value.
constexpr uint32_t kMaxFormatValues = 32;
constexpr int32_t kLastScene = 29;
constexpr int32_t kLastPicture = 375;
constexpr int32_t kMaxPadSpeed = 10;

// The game-clear question's answer and whether the save screen is opened for clear data; they
// live from command 190 or 191 to GameClearDone in the next frame.
int32_t g_clearAnswer = 0;
// Set by GameClear, cleared by OpenSaveScreen; GameClearDone picks the flags of the save request
// by it.
bool g_clearDataMode = false;
// The save screen writes its outcome into the request until it ends: it outlives the handler.
SSaveDataWindowParam g_clearSaveRequest = {};

// Built anew for each question, so a change of the auto-select setting applies from the next
// dialog on.
uint32_t DialogOptions() {
    return kDialogOptions | (g_systemInf.IsAutoSelectDefaultEnabled() ? kDialogAutoSelectDefault : 0);
}

// Ends the per-frame skip and both play modes.
void EndPlayModes() {
    SetSkipFlag(false);
    ClearPlayModes();
}

// Hands a result to the script through its variable "rv", as commands 110, 192, 193 and 198 do.
// Fails with E_FAIL if the scenario has no such variable.
HRESULT SetRv(int32_t value) {
    int32_t* rv = FindScenarioVariable(L"rv");
    if (!rv) return REPORTED(E_FAIL);
    *rv = value;
    return S_OK;
}

HRESULT ReadInts(CScenarioThread* thread, uint32_t n, int32_t* values) { return ReadCommandInts(thread, n, values); }

// A handler that parks its thread for good.
HRESULT ParkThread(CTaskInfo*, CTWork_Scenario*, CScenarioThread*, bool*) { return S_OK; }

// 59 (value)
HRESULT SetSceneScriptValue(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t value = 0;
    HRESULT hr = ReadInts(thread, 1, &value);
    if (FAILED(hr)) return hr;
    // The value lives in the scene record, so without one the command fails instead of dropping
    // it.
    if (!thread->SceneRecord) return REPORTED(E_POINTER);
    thread->SceneRecord->SetScriptValue(value);
    return StepToNextCommand(thread, again);
}

// 106
HRESULT EndScenario(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return hr;
    // The flag tells the adventure that the story is over. The thread is then parked, so it never
    // runs on into whatever follows the command in the script.
    adventure->ScenarioEnded = true;
    SetHandler(thread, ParkThread, nullptr);
    return S_OK;
}

// ---- 107: the click wait

HRESULT WaitClickWait(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);

// Leads back into the click wait. It is handed to HandleMenuCommand below as the handler to go on
// with, and does nothing but set WaitClickWait again.
HRESULT EnterWaitClickWait(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    SetHandler(thread, WaitClickWait, nullptr);
    return S_OK;
}

// One check of the click wait. It sets up the tray buttons and the wait icon, gives the menu the
// first chance, and then looks for a reason to go on. Without one the handler stays set and the
// check repeats.
HRESULT WaitClickWait(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return hr;
    }
    CVekWork_Button* wait = nullptr;
    hr = GetCommandWorkAs(&wait, thread->CommandWork);
    // Anything but S_OK means there is no usable wait object, so a success code is turned into
    // E_POINTER before it is reported.
    if (hr != S_OK) {
        hr = FAILED(hr) ? hr : E_POINTER;
        ExitErrorReportHr(SRC_LOC, hr);
        return hr;
    }
    adventure->SetTrayButtonMask(3);
    adventure->SetWaitIconIdleShown(true);
    adventure->SetWaitReason(0);
    // Repeated on each check, because the player can switch auto or skip mode or hold fast-forward
    // while the wait is on.
    adventure->UpdateWaitIcon(g_AutoMode, g_SkipMode, IsFastForwardHeld());
    HRESULT menu = S_OK;
    // If the menu took this check, its result ends the handler here, so the same input is not also
    // read as a click to advance.
    if (adventure->HandleMenuCommand(&menu, thread, 0, EnterWaitClickWait, nullptr)) {
        if (FAILED(menu)) REPORT_HR(menu);
        return menu;
    }
    // Auto and skip mode pass the wait just as a click does. When KeepPlayModes is false, the test
    // below holds all three back for as long as fast-forward is held without a new press; when it
    // is true, that test does not apply.
    const bool advance = IsTextAdvanceInput() || g_AutoMode || g_SkipMode;
    // Holding fast-forward does not pass this wait; each new press does.
    if (!advance || (!wait->KeepPlayModes && IsFastForwardHeld() && !g_InputPlus.IsKeyTriggered(kFastForwardKey))) {
        TestSwitchState(L"story input");
        return S_OK;
    }
    adventure->SetWaitIconIdleShown(false);
    return StepToNextFrame(thread);
}

HRESULT WaitClick(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return hr;
    }
    // Carries the command's parameter to WaitClickWait, which gets it back through the thread.
    CVekWork_Button* wait = new (std::nothrow) CVekWork_Button;
    if (!wait) return REPORTED(E_OUTOFMEMORY);
    SetCommandWork(thread, wait);
    CheckInterruptInput();
    int32_t keep = 0;
    if (FAILED(hr = ReadInts(thread, 1, &keep))) return hr;
    wait->KeepPlayModes = keep != 0;
    // A parameter of 0 makes this a real stop: auto and skip mode end before the wait begins. With
    // any other value they stay on, and in either mode WaitClickWait passes on its first check
    // unless the menu steps in.
    if (!wait->KeepPlayModes) ClearPlayModes();
    SetSkipFlag(false);
    // Has to come after the line that may clear the modes, so that the countdown starts only if
    // auto mode is still on.
    if (g_AutoMode) adventure->StartAutoCountdown();
    SetTaskVisible(adventure->SystemTrayTask, true);
    adventure->SetWaitIconIdleShown(true);
    adventure->SetWaitReason(0);
    adventure->UpdateWaitIcon(g_AutoMode, g_SkipMode, IsFastForwardHeld());
    SetHandler(thread, WaitClickWait, nullptr);
    *again = true;
    return S_OK;
}

// 110 (setting number)
HRESULT GetSystemSetting(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t number = 0;
    HRESULT hr = ReadInts(thread, 1, &number);
    if (FAILED(hr)) return hr;
    // An unknown setting number is logged and still answers 0, so "rv" never keeps the result of
    // an earlier command.
    int32_t value = 0;
    if (number == 0)
        value = g_systemInf.IsTransitionEnabled(false) ? 1 : 0;
    else if (number == 1)
        value = g_systemInf.IsConfirmationEnabled(kConfirmScenarioQuery) ? 1 : 0;
    else
        LogScenarioError(SRC_LOC, nullptr, L"設定番号が不正です。: val=%u", static_cast<uint32_t>(number));
    if (FAILED(hr = SetRv(value))) return hr;
    return StepToNextCommand(thread, again);
}

// 111 (item 0..3, flag)
HRESULT SetAdventureSetting(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return hr;
    int32_t v[2];
    if (FAILED(hr = ReadInts(thread, 2, v))) return hr;
    // A wrong item is logged and changes nothing, and the script goes on. Any flag other than 0
    // switches the item on.
    if (v[0] >= 0 && v[0] <= 3)
        adventure->SetAdvFlag(static_cast<uint32_t>(v[0]), v[1] != 0);
    else
        LogScenarioError(SRC_LOC, nullptr, L"第１引数：設定項目の値は 0 ～ %u の範囲で指定してください。", 3u);
    return StepToNextCommand(thread, again);
}

// 188 (motor 0..1, speed 0..10, time)
HRESULT VibratePad(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return hr;
    int32_t v[3];
    if (FAILED(hr = ReadInts(thread, 3, v))) return hr;
    // Both values are judged before anything is done, so a command with two mistakes gets both
    // messages. The motor runs only if both are right.
    const bool motorOk = v[0] == 0 || v[0] == 1;
    const bool speedOk = v[1] >= 0 && v[1] <= kMaxPadSpeed;
    if (!motorOk) LogScenarioError(SRC_LOC, nullptr, L"第１引数：振動タイプの値は 0 ～ %u の範囲で指定してください。", 1u);
    if (!speedOk) LogScenarioError(SRC_LOC, nullptr, L"第２引数：速度は 0 ～ 10 の範囲で指定してください。");
    if (motorOk && speedOk) {
        // Scales speed 0..10 to a motor strength in whole numbers. Dividing by 11 keeps the top
        // below 65535: speed 10 gives 59577, speed 5 gives 29788 and 0 gives 0.
        const uint32_t strength = static_cast<uint32_t>(v[1]) * 65535u / 11u;
        if (FAILED(hr = adventure->SetPadVibration(static_cast<uint32_t>(v[0]), strength, v[2]))) return REPORT_HR(hr);
    }
    return StepToNextCommand(thread, again);
}

// ---- 189: the staff roll

// The wait object of command 189: the roll to start.
class CVekWork_StaffRoll : public IScriptCommandWork {
public:
    // Kept here because StaffRollStart may have to try again in later frames, long after the
    // parameter was read.
    uint32_t Roll = 0;
};

// The scene's textures back and on to the next command (next frame); the roll counts as seen
// only when it has been shown.
HRESULT EndStaffRoll(CTaskInfo* task, CScenarioThread* thread, bool shown) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return hr;
    // Undoes the SuspendTextures of StaffRoll. It runs whether or not the roll was shown;
    // otherwise the scene would go on without its textures.
    if (FAILED(hr = adventure->RestoreTextures(true))) return REPORT_HR(hr);
    if (shown) {
        // The variable is optional: a scenario that does not have it simply keeps no record of the
        // roll.
        if (int32_t* passed = FindScenarioVariable(L"bStaffRolePassed")) *passed = 1;
    }
    return StepToNextFrame(thread);
}

// Runs when the scene resumes after the roll.
HRESULT StaffRollDone(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    return EndStaffRoll(task, thread, true);
}

// Starts the roll over the scene from the end of this frame; the thread waits under it and
// goes on in StaffRollDone. While another interrupting screen is pending in this frame the
// roll cannot start: the thread waits and asks again next frame. A roll that cannot start for
// another reason is reported and left out.
HRESULT StaffRollStart(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CVekWork_StaffRoll* wait = nullptr;
    HRESULT hr = GetCommandWorkAs(&wait, thread->CommandWork);
    if (hr != S_OK) return REPORTED(FAILED(hr) ? hr : E_POINTER);
    hr = StartStaffRoleInterrupt(wait->Roll);
    // Sets itself as the handler because the first call comes straight from StaffRoll, when the
    // thread still has the command's own handler. Without this the whole preparation, with its
    // suspended textures, would run again.
    if (hr == E_VM_BUSY) {
        SetHandler(thread, StaffRollStart, nullptr);
        return S_OK;
    }
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        // Passing false brings the scene back without marking the roll as seen.
        return EndStaffRoll(task, thread, false);
    }
    SetHandler(thread, StaffRollDone, nullptr);
    return S_OK;
}

HRESULT StaffRoll(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return hr;
    // Quiets the scene first: skipping, sounds, effects, message window and tray go before the
    // textures are suspended, so nothing of the scene is left running under the roll.
    SetSkipFlag(false);
    ReleaseAllSounds();
    adventure->ClearEffects();
    if (FAILED(hr = adventure->HideMessageWindow(false))) return REPORT_HR(hr);
    SetTaskVisible(adventure->SystemTrayTask, false);
    int32_t argument = 0;
    // Read before the textures are suspended, so a bad parameter ends the command while the scene
    // still has them.
    if (FAILED(hr = ReadInts(thread, 1, &argument))) return hr;
    if (FAILED(hr = adventure->SuspendTextures(true))) return REPORT_HR(hr);
    CVekWork_StaffRoll* wait = new (std::nothrow) CVekWork_StaffRoll;
    if (!wait) return REPORTED(E_OUTOFMEMORY);
    wait->Roll = static_cast<uint32_t>(argument);
    SetCommandWork(thread, wait);
    // Called directly, so the roll is requested in this same frame. Only if the system is busy
    // does the thread come back to StaffRollStart later.
    return StaffRollStart(task, work, thread, again);
}

// ---- 190, 191: the game clear and the save screen

HRESULT GameClearDone(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    // The thread moves past the command before the save screen opens. The scene then resumes at
    // the next command; if it stayed here, this handler would run again after the screen and open
    // it once more.
    HRESULT hr = StepToNextFrame(thread);
    if (FAILED(hr)) return hr;
    // 1 is the first answer, "yes". OpenSaveScreen sets it by itself, so command 191 always gets
    // here.
    if (g_clearAnswer == 1) {
        // Wipes what the previous save screen wrote into the request.
        g_clearSaveRequest = SSaveDataWindowParam{};
        g_clearSaveRequest.Mode = SAVE_WINDOW_MODE_SAVE;
        // The two values differ in one bit, 0x40, which is set for clear data.
        g_clearSaveRequest.Flags = g_clearDataMode ? 0x10000042 : 0x10000002;
        if (FAILED(hr = StartSaveDataWindow(&g_clearSaveRequest))) return REPORT_HR(hr);
    }
    // Back to the resting state, so that nothing from this command is left for the next one.
    g_clearAnswer = 0;
    g_clearDataMode = false;
    return S_OK;
}

HRESULT GameClear(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CheckInterruptInput();
    // The clear is recorded before the question is asked, so it counts even if the player declines
    // to save.
    HRESULT hr = g_pGame ? g_pGame->SetGameCleared(task) : REPORTED(E_POINTER);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Starts as "yes"; the dialog gets the address and puts the player's choice there. It must be
    // a global, since the answer comes after this handler has returned.
    g_clearAnswer = 1;
    g_clearDataMode = true;
    // Names the save before the save screen can open. 6 is the length of the title in characters.
    if (thread->SceneRecord) thread->SceneRecord->SetSaveTitle(L"クリアデータ", 6);
    hr = OpenQueryDialogInter(nullptr, &g_clearAnswer, nullptr, L"クリアデータをセーブしますか？", L"はい",
                              L"いいえ", nullptr, nullptr, DialogOptions(), kConfirmAlways);
    if (FAILED(hr)) return REPORT_HR(hr);
    SetHandler(thread, GameClearDone, nullptr);
    return S_OK;
}

HRESULT OpenSaveScreen(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    EndPlayModes();
    // Takes the path of GameClear without its question: with the answer already "yes",
    // GameClearDone opens the save screen, here with the ordinary flags.
    g_clearAnswer = 1;
    g_clearDataMode = false;
    SetHandler(thread, GameClearDone, nullptr);
    return S_OK;
}

// ---- 192 to 195: dialogs

HRESULT QueryDialogWait(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    // Holds the thread until the question is answered, then stores the result in "rv". The answer
    // is read from the wait object, which the dialog was given as its target.
    CVekWork_Dialog* dialog = nullptr;
    HRESULT hr = GetCommandWorkAs(&dialog, thread->CommandWork);
    if (hr != S_OK) return REPORTED(FAILED(hr) ? hr : E_POINTER);
    // No task counts as finished. That happens when the confirmation is switched off and OpenQuery
    // has filled in the answer itself.
    if (dialog->DialogTask && IsTaskRunning(dialog->DialogTask)) return S_OK;
    // The script sees 1 for the first button and 0 for anything else, so an answer of 2 arrives as
    // 0.
    if (FAILED(hr = SetRv(dialog->Answer == 1 ? 1 : 0))) return hr;
    return StepToNextFrame(thread);
}

// As QueryDialogWait, but a message has no answer, so "rv" is left as it was.
HRESULT MessageDialogWait(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CVekWork_Dialog* dialog = nullptr;
    HRESULT hr = GetCommandWorkAs(&dialog, thread->CommandWork);
    if (hr != S_OK) return REPORTED(FAILED(hr) ? hr : E_POINTER);
    if (dialog->DialogTask && IsTaskRunning(dialog->DialogTask)) return S_OK;
    return StepToNextFrame(thread);
}

// The common start of the dialog commands: the play modes end and the wait object is made.
HRESULT BeginDialog(CTaskInfo* task, CScenarioThread* thread, CTWork_Adventure** adventure, CVekWork_Dialog** dialog) {
    HRESULT hr = FetchAdventureWork(task, adventure);
    if (FAILED(hr)) return hr;
    EndPlayModes();
    *dialog = new (std::nothrow) CVekWork_Dialog;
    if (!*dialog) return REPORTED(E_OUTOFMEMORY);
    // Done before any parameter is read. If a later step fails, the object is already with the
    // thread, so the callers do not delete it.
    SetCommandWork(thread, *dialog);
    return S_OK;
}

// The dialog text with its escapes expanded.
HRESULT ExpandText(const CWideParam& source, std::vector<wchar_t>* text) {
    // Gives the buffer its full size, filled with zeros, before its address and length are passed
    // on. The result is a text within 1024 characters, not a vector cut to the length of the text.
    text->assign(kDialogTextChars, 0);
    HRESULT hr = ExpandDialogEscapes(text->data(), text->size(), source.Get());
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// The shared body of commands 192 and 193. They differ only in the confirmation kind, which
// decides whether the player's settings can suppress the dialog.
HRESULT OpenQuery(CTaskInfo* task, CScenarioThread* thread, bool* again, uint32_t confirmation) {
    CTWork_Adventure* adventure = nullptr;
    CVekWork_Dialog* dialog = nullptr;
    HRESULT hr = BeginDialog(task, thread, &adventure, &dialog);
    if (FAILED(hr)) return hr;
    CParamCtrl3 params(&thread->Access);
    if (FAILED(hr = params.ParamSetup(3))) return REPORT_HR(hr);
    // All three live to the end of the function, because the pointers from Get() are used again
    // when the dialog is opened.
    CWideParam source, first, second;
    if (FAILED(hr = ReadStringParam(&params, 0, &source)) || FAILED(hr = ReadStringParam(&params, 1, &first)) ||
        FAILED(hr = ReadStringParam(&params, 2, &second)))
        return hr;
    std::vector<wchar_t> text;
    if (FAILED(hr = ExpandText(source, &text))) return hr;
    // The dialog gets the address of the adventure's own field, so how it was closed is noted
    // there without any copying back.
    uint8_t* byClick = reinterpret_cast<uint8_t*>(&adventure->AdvancedByClick);
    // A label parameter that is not a string is passed as null, not as an empty text. The answer
    // goes straight into the wait object, where QueryDialogWait looks for it.
    hr = OpenQueryDialogUl(&dialog->DialogTask, task, 0, kDialogDrawPriority, &dialog->Answer, byClick, text.data(),
                           params.IsString(1) ? first.Get() : nullptr, params.IsString(2) ? second.Get() : nullptr,
                           nullptr, nullptr, DialogOptions(), nullptr, confirmation, kDialogValue, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (hr == S_FALSE) dialog->Answer = 2;  // the confirmation is switched off: no dialog, "no"
    SetHandler(thread, QueryDialogWait, nullptr);
    *again = true;
    return S_OK;
}

// 192 (text, first label, second label)
HRESULT QueryDialog(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return OpenQuery(task, thread, again, kConfirmAlways);
}

// 193: as 192, behind the scenario's own confirmation
HRESULT ConfirmQueryDialog(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return OpenQuery(task, thread, again, kConfirmScenarioQuery);
}

// The shared end of commands 194 and 195. The dialog object must already be on the thread through
// BeginDialog, since MessageDialogWait fetches it from there.
HRESULT OpenMessage(CTaskInfo* task, CScenarioThread* thread, bool* again, CTWork_Adventure* adventure,
                    CVekWork_Dialog* dialog, const wchar_t* text, int32_t alignment) {
    uint8_t* byClick = reinterpret_cast<uint8_t*>(&adventure->AdvancedByClick);
    HRESULT hr = OpenMessageDialogUl(&dialog->DialogTask, task, 0, kDialogDrawPriority, byClick, text, kConfirmAlways,
                                     alignment, 0);
    if (FAILED(hr)) return REPORT_HR(hr);
    SetHandler(thread, MessageDialogWait, nullptr);
    *again = true;
    return S_OK;
}

// 194 (text)
HRESULT MessageDialog(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    CVekWork_Dialog* dialog = nullptr;
    HRESULT hr = BeginDialog(task, thread, &adventure, &dialog);
    if (FAILED(hr)) return hr;
    CParamCtrl3 params(&thread->Access);
    if (FAILED(hr = params.ParamSetup(1))) return REPORT_HR(hr);
    CWideParam source;
    if (FAILED(hr = ReadStringParam(&params, 0, &source))) return hr;
    std::vector<wchar_t> text;
    if (FAILED(hr = ExpandText(source, &text))) return hr;
    // A plain message uses alignment 0; command 195 lets the script choose.
    return OpenMessage(task, thread, again, adventure, dialog, text.data(), 0);
}

// 195 (alignment, format, up to 32 values); the command record's value marks each value as an
// integer (bit set) or a text.
HRESULT FormatMessageDialog(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    CVekWork_Dialog* dialog = nullptr;
    HRESULT hr = BeginDialog(task, thread, &adventure, &dialog);
    if (FAILED(hr)) return hr;
    const CCdReader31& reader = thread->Access.Reader();
    const uint32_t n = GetCommandParamCount(reader);
    // Bit i belongs to value i, which is parameter 2 + i; the alignment and the format have no
    // bit.
    const uint32_t mask = static_cast<uint32_t>(reader.GetLongValue());
    // The alignment and the format are required. The test also keeps n - 2 below from wrapping
    // around.
    if (n < 2) return REPORTED(E_INVALIDARG);
    uint32_t valueCount = n - 2;
    // Values past the 32nd have no bit in the mask. They are reported and left out, and the dialog
    // still opens with the first 32.
    if (valueCount > kMaxFormatValues) {
        REPORT_ERR();
        valueCount = kMaxFormatValues;
    }
    CParamCtrl3 params(&thread->Access);
    if (FAILED(hr = params.ParamSetup(n))) return REPORT_HR(hr);
    int32_t alignment = 0;
    if (FAILED(hr = params.GetInt(0, &alignment))) return REPORT_HR(hr);
    // A wrong alignment is not worth losing the message: it is logged and replaced by 0.
    if (alignment < 0 || alignment > 4) {
        LogScenarioError(SRC_LOC, nullptr, L"第１引数の値が不正です。");
        alignment = 0;
    }
    // Sized once and never grown, because the entries of values hold pointers to the strings in
    // texts. Both have to last until the message is formatted.
    std::vector<CWideParam> texts(valueCount);
    std::vector<SDialogValue> values(valueCount);
    for (uint32_t i = 0; i < valueCount; ++i) {
        SDialogValue& value = values[i];
        // The shift is done before the and. With a mask of 5, binary 101, values 0 and 2 are
        // integers and value 1 is a text.
        value.IsInteger = (mask >> i & 1) != 0;
        if (value.IsInteger) {
            if (FAILED(hr = params.GetInt(2 + i, &value.Integer))) return REPORT_HR(hr);
        } else {
            if (FAILED(hr = ReadStringParam(&params, 2 + i, &texts[i]))) return hr;
            value.Text = texts[i].Get();
        }
    }
    CWideParam format;
    // Only the format goes through ExpandText. The value texts are passed to the formatting as
    // they were read, so this step does not touch escapes in them.
    if (FAILED(hr = ReadStringParam(&params, 1, &format))) return hr;
    std::vector<wchar_t> expanded;
    if (FAILED(hr = ExpandText(format, &expanded))) return hr;
    // A second buffer, since the formatting reads the expanded text while it writes the result.
    std::vector<wchar_t> text(kDialogTextChars, 0);
    if (FAILED(hr = FormatDialogMessage(text.data(), text.size(), expanded.data(), values.data(), values.size())))
        REPORT_HR(hr);  // the dialog shows what was formatted
    return OpenMessage(task, thread, again, adventure, dialog, text.data(), alignment);
}

// 196 (scene 0..29)
HRESULT UnlockScene(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t scene = 0;
    HRESULT hr = ReadInts(thread, 1, &scene);
    if (FAILED(hr)) return hr;
    // A number outside 0..29 unlocks nothing and is logged; the script goes on either way.
    if (scene >= 0 && scene <= kLastScene)
        SetSceneUnlocked(static_cast<uint32_t>(scene));
    else
        LogScenarioError(SRC_LOC, nullptr, L"シーン番号が不正です。");
    return StepToNextCommand(thread, again);
}

// 197
HRESULT EndSubScenario(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return hr;
    // What the end of a sub-scenario means depends on how the adventure was started: three modes
    // end it, the stack mode goes back to the caller, and in any other mode the command has no
    // effect.
    switch (adventure->Mode) {
    case AdvPart::ADV_MODE_CHILD:
    case AdvPart::ADV_MODE_RECOLLECT:
    case AdvPart::ADV_MODE_EXTRA:
        // The thread is not moved on, so the script does not run past this point while the end is
        // pending.
        adventure->RequestEnd();
        return S_OK;
    case AdvPart::ADV_MODE_STACK:
        if (FAILED(hr = adventure->ReturnFromStack())) return REPORT_HR(hr);
        return S_OK;
    default:
        return StepToNextCommand(thread, again);
    }
}

// 198
HRESULT IsSubScenario(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return hr;
    // A range test on the order of the enum: a mode placed between these two would also count as a
    // sub-scenario.
    const bool sub = adventure->Mode >= AdvPart::ADV_MODE_CHILD && adventure->Mode <= AdvPart::ADV_MODE_EXTRA;
    if (FAILED(hr = SetRv(sub ? 1 : 0))) return hr;
    return StepToNextCommand(thread, again);
}

// 199
HRESULT RequestAdventureEnd(CTaskInfo* task, CTWork_Scenario*, CScenarioThread*, bool*) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return hr;
    // Ends the adventure in whatever mode it is, unlike command 197. The thread stays at this
    // command.
    adventure->RequestEnd();
    return S_OK;
}

// ---- 200, 201: movies

HRESULT MovieWait(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return hr;
    // A missing task counts as an ended movie, so the wait cannot hang on one that is no longer
    // there.
    if (adventure->MovieTask && IsTaskRunning(adventure->MovieTask)) return S_OK;
    adventure->MoviePlaying = false;
    return StepToNextFrame(thread);
}

// 200 (movie number, mode 0..2): 0 waits, 1 waits and may be skipped, 2 plays on its own.
HRESULT PlayMovie(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return hr;
    int32_t v[2];
    if (FAILED(hr = ReadInts(thread, 2, v))) return hr;
    const int32_t mode = v[1];
    // A movie that the thread waits for takes over the screen: the message window goes, and
    // MoviePlaying stays set until MovieWait or StopMovie clears it.
    if (mode != 2) {
        if (mode == 0 || mode == 1) EndPlayModes();
        if (FAILED(hr = adventure->HideMessageWindow(false))) return REPORT_HR(hr);
        adventure->MoviePlaying = true;
    }
    // The last two arguments come from the mode: 1 lets the player skip the movie, 2 lets it play
    // on its own beside the script.
    hr = StartMovie(&adventure->MovieTask, adventure->AdventureTask, static_cast<uint32_t>(v[0]), mode == 1, mode == 2);
    if (FAILED(hr)) return REPORT_HR(hr);
    // A movie on its own needs no wait handler. The script runs on while it plays and can end it
    // with command 201.
    if (mode == 2) return StepToNextFrame(thread);
    SetHandler(thread, MovieWait, nullptr);
    return S_OK;
}

// 201
HRESULT StopMovie(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return hr;
    // Of use for a movie started with mode 2, since in the waiting modes the thread that started
    // it is held in MovieWait.
    EndMovie(adventure->MovieTask);
    adventure->MoviePlaying = false;
    return StepToNextFrame(thread);
}

// 202 (picture 0..375; larger numbers are ignored)
HRESULT UnlockCgCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t picture = 0;
    HRESULT hr = ReadInts(thread, 1, &picture);
    if (FAILED(hr)) return hr;
    // A negative number is passed over like a too large one, and neither is logged, unlike the
    // scene numbers of command 196.
    if (picture >= 0 && picture <= kLastPicture) UnlockCg(static_cast<uint32_t>(picture));
    return StepToNextCommand(thread, again);
}

// 203 (level)
HRESULT SetSaveLevelCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t level = 0;
    HRESULT hr = ReadInts(thread, 1, &level);
    if (FAILED(hr)) return hr;
    SetSaveLevel(static_cast<uint32_t>(level));
    return StepToNextCommand(thread, again);
}

// 204 (variable)
HRESULT GetSaveLevelCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CParamCtrl3 params(&thread->Access);
    HRESULT hr = params.ParamSetup(1);
    if (FAILED(hr)) return REPORT_HR(hr);
    int32_t* cell = nullptr;
    // The level is written into the script's own variable, so the parameter is fetched as the
    // address of its cell and not as a value. If that fails nothing is written.
    if (FAILED(hr = params.GetVariablePtr(0, &cell))) return REPORT_HR(hr);
    *cell = static_cast<int32_t>(GetSaveLevel());
    return StepToNextCommand(thread, again);
}

// 205
HRESULT EnterFieldMapCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return hr;
    // Auto or skip mode would otherwise still be on when the field map is entered. The icon update
    // below passes all three modes as off to match.
    EndPlayModes();
    adventure->UpdateWaitIcon(false, false, false);
    adventure->EnterFieldMap();
    return StepToNextFrame(thread);
}

// 206 (label)
HRESULT SetFieldMapNextEvent(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return hr;
    EndPlayModes();
    CParamCtrl3 params(&thread->Access);
    if (FAILED(hr = params.ParamSetup(1))) return REPORT_HR(hr);
    CWideParam label;
    // The label must be read before the thread is parked, as the parameters belong to the current
    // command.
    if (FAILED(hr = ReadStringParam(&params, 0, &label))) return hr;
    if (FAILED(hr = adventure->SetFieldMapReturn(nullptr, label.Get()))) return REPORT_HR(hr);
    // The adventure now has the label, so this thread is finished: it is parked and runs nothing
    // that follows the command.
    SetHandler(thread, ParkThread, nullptr);
    *again = true;
    return S_OK;
}

// 236
HRESULT GameMenuCommand236(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    // Ending the play modes is all that this command does. The adventure is fetched only as a
    // check, whose failure is returned.
    EndPlayModes();
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return hr;
    return StepToNextFrame(thread);
}

// 237 (seven values, not used)
HRESULT GameMenuCommand237(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    EndPlayModes();
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return hr;
    int32_t v[7];
    // The values are read and dropped, but a read that fails still ends the command with its
    // error.
    if (FAILED(hr = ReadInts(thread, 7, v))) return hr;
    return StepToNextCommand(thread, again);
}

// 238 (song number above 0)
HRESULT UnlockSong(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t song = 0;
    HRESULT hr = ReadInts(thread, 1, &song);
    if (FAILED(hr)) return hr;
    // Songs count from 1, so 0 and negative numbers are logged and unlock nothing.
    if (song > 0)
        SetSongUnlocked(static_cast<uint32_t>(song));
    else
        LogScenarioError(SRC_LOC, nullptr, L"０以下の値は指定できません。");
    return StepToNextCommand(thread, again);
}

// Writes a flag as 1 or 0 into the variable of parameter 1.
HRESULT StoreFlagInVariable(CScenarioThread* thread, bool (*test)(uint32_t), bool* again) {
    // Shared by the two flag queries below. Parameter 0 is the number given to the test, parameter
    // 1 the variable for the answer. Both are fetched before the test, so the variable keeps its
    // value if either is wrong.
    CParamCtrl3 params(&thread->Access);
    HRESULT hr = params.ParamSetup(2);
    if (FAILED(hr)) return REPORT_HR(hr);
    int32_t value = 0;
    int32_t* cell = nullptr;
    if (FAILED(hr = params.GetInt(0, &value)) || FAILED(hr = params.GetVariablePtr(1, &cell))) return REPORT_HR(hr);
    *cell = test(static_cast<uint32_t>(value)) ? 1 : 0;
    return StepToNextCommand(thread, again);
}

// Set by StoreScriptByte and read through GetStoredScriptByte. It belongs to no scene or thread
// and starts at 0.
uint8_t g_storedScriptByte = 0;

}  // namespace

// ---- Handlers no entry of the table reaches

HRESULT StoreScriptByte(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t value = 0;
    HRESULT hr = ReadInts(thread, 1, &value);
    if (FAILED(hr)) return hr;
    // Only the low 8 bits are kept: 300 is stored as 44 and -1 as 255.
    g_storedScriptByte = static_cast<uint8_t>(value & 0xFF);
    return StepToNextCommand(thread, again);
}

uint8_t GetStoredScriptByte() { return g_storedScriptByte; }

// Reads no parameter: the item is always number 0.
HRESULT UnlockExtraTitleItem(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    SetExtraTitleItemUnlocked(0);
    return StepToNextCommand(thread, again);
}

HRESULT GetExtraTitleItemUnlocked(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return StoreFlagInVariable(thread, IsExtraTitleItemUnlocked, again);
}

// Sets a flag of the live save header and then hands the header on to the local save data. The
// order matters, as the header has to contain the flag when it is handed over.
HRESULT SetSaveHeaderFlagCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t value = 0;
    HRESULT hr = ReadInts(thread, 1, &value);
    if (FAILED(hr)) return hr;
    SetSaveHeaderFlag(static_cast<uint32_t>(value));
    if (FAILED(hr = HandLiveHeaderToLocalSaveData())) return hr;
    return StepToNextCommand(thread, again);
}

// Answers for the flags that SetSaveHeaderFlagCommand sets, under the same numbers.
HRESULT GetSaveHeaderFlagCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return StoreFlagInVariable(thread, IsSaveHeaderFlagSet, again);
}

// Lists only the handlers a command starts with. The follow-up handlers, such as WaitClickWait,
// StaffRollStart or MovieWait, have no number; they are put on the thread by SetHandler.
void RegisterGenericCommands(ScriptHandler* table, uint32_t count) {
    static const SCommandEntry kEntries[] = {
        {59, SetSceneScriptValue},    {106, EndScenario},         {107, WaitClick},
        {110, GetSystemSetting},      {111, SetAdventureSetting}, {188, VibratePad},
        {189, StaffRoll},             {190, GameClear},           {191, OpenSaveScreen},
        {192, QueryDialog},           {193, ConfirmQueryDialog},  {194, MessageDialog},
        {195, FormatMessageDialog},   {196, UnlockScene},         {197, EndSubScenario},
        {198, IsSubScenario},         {199, RequestAdventureEnd}, {200, PlayMovie},
        {201, StopMovie},             {202, UnlockCgCommand},     {203, SetSaveLevelCommand},
        {204, GetSaveLevelCommand},   {205, EnterFieldMapCommand}, {206, SetFieldMapNextEvent},
        {236, GameMenuCommand236},    {237, GameMenuCommand237},  {238, UnlockSong},
    };
    PutCommandEntries(table, count, kEntries);
}
