// Script commands 102 and 103: choices.
#include "Game/AdvPart/ScriptHandlers/APS_Select.h"

#include <cwchar>
#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/SaveControl/AutoSave.h"
#include "Common/SaveControl/CreateTumb.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/WindowControl/SystemTray.h"
#include "Game/AdvPart/AdvPartWork.h"
#include "Game/AdvPart/GameCommandTable.h"
#include "Game/AdvPart/ScriptHandlers/APS_Support.h"

using AdvPart::CTWork_Adventure;

// Shows the player a list of choices and stores the picked one in the script variable rv.
// StartChoice reads the texts into a CVekWork_Dest, which the thread holds as its command work
// while three handlers follow one another. ChoiceOpenHandler creates the window, ChoiceWaitHandler
// polls it until its task has ended, and ChoiceDoneHandler saves, stores the result and moves the
// thread on. The window reports back through the address of Selection, so the work has to live as
// long as the window does.
CVekWork_Dest::CVekWork_Dest() = default;

// Releases the two graphics objects that Open and ChoiceOpenHandler hand to the window by address.
CVekWork_Dest::~CVekWork_Dest() {
    Thumbnail.Release();
    Glyphs.Release();
}

HRESULT CVekWork_Dest::AddChoice(const wchar_t* text, int32_t state) {
    // A null text, a full list or a text that is too long is refused before ChoiceCount changes. A
    // text of exactly kDestTextChars characters passes; the wcscpy below relies on this test.
    if (!text || ChoiceCount >= kDestMaxChoices || wcslen(text) > kDestTextChars) return REPORTED(E_INVALIDARG);
    SDestChoice& row = Rows[ChoiceCount++];
    wcscpy(row.Text, text);
    row.State = state;
    return S_OK;
}

HRESULT CVekWork_Dest::Open(CTaskInfo** slot, CTaskInfo* adventureTask, CTaskInfo* trayTask, CSSurface* thumbnail,
                            bool noAnimation) {
    const UINT edges[2] = {256, 256};
    HRESULT hr = Glyphs.Create(&g_Graphics, 2, edges);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Reset before the window gets the address, so the first choice is the result if the window
    // ends without writing one.
    Selection = 0;
    hr = CreateDestWindow(slot, adventureTask, 15, 0xFE000005, ChoiceCount, Rows, &Glyphs, &Selection, trayTask,
                          thumbnail, noAnimation);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// Selection counts from 0 and the script from 1: picking the third choice stores 3.
HRESULT CVekWork_Dest::StoreChoice() const {
    int32_t* rv = FindScenarioVariable(L"rv");
    if (!rv) return REPORTED(E_FAIL);
    *rv = Selection + 1;
    return S_OK;
}

namespace {

// The adventure work and the thread's choice work.
HRESULT FetchWorks(CTaskInfo* task, CScenarioThread* thread, CTWork_Adventure** adventure, CVekWork_Dest** dest) {
    HRESULT hr = FetchAdventureWork(task, adventure);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = GetCommandWorkAs(dest, thread->CommandWork);
    // S_FALSE passes the FAILED test, so it has to be caught on its own; otherwise the caller
    // would go on without a usable work.
    if (hr == S_FALSE) return REPORTED(E_POINTER);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// The common part of both commands: the play modes, the wait object and the parameters.
// conditions: each choice is followed by its condition (command 103).
HRESULT StartChoice(CTaskInfo* task, CScenarioThread* thread, bool* again, bool conditions) {
    // Ends the play modes the settings name, then checks and reads the parameters. The window is
    // left to ChoiceOpenHandler, so a command with wrong values fails before anything is shown.
    CheckInterruptInput();
    SetSkipFlag(false);
    const bool endAuto = conditions ? g_systemInf.IsClickCancelsAuto() : g_systemInf.IsChoiceCancelsAuto();
    const bool endSkip = conditions ? g_systemInf.IsClickCancelsSkip() : g_systemInf.IsChoiceCancelsSkip();
    if (endAuto) g_AutoMode = false;
    if (endSkip) g_SkipMode = false;

    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return REPORT_HR(hr);
    CVekWork_Dest* dest = new (std::nothrow) CVekWork_Dest;
    if (!dest) return REPORTED(E_OUTOFMEMORY);
    // The thread holds the work from here on, which is why the error returns below do not delete
    // it.
    SetCommandWork(thread, dest);

    const CCdReader31& reader = thread->Access.Reader();
    const uint32_t paramCount = GetCommandParamCount(reader);
    const uint32_t choices = static_cast<uint32_t>(reader.GetLongValue());
    const uint32_t perChoice = conditions ? 2 : 1;
    // A negative count has become a large unsigned one and fails the first test, which also keeps
    // the product small. Command 103 with 3 choices needs exactly 6 parameters.
    if (choices > kDestMaxChoices || paramCount != choices * perChoice) return REPORTED(E_FAIL);

    CParamCtrl3 params(&thread->Access);
    if (FAILED(hr = params.ParamSetup(paramCount))) return REPORT_HR(hr);
    // Wrong conditions and texts are collected, so one run reports them all before the command
    // fails.
    bool failed = false;
    for (uint32_t i = 0; i < choices; ++i) {
        CWideParam text;
        // With conditions the parameters alternate: choice 2 has its text at index 4 and its
        // condition at 5.
        if (FAILED(hr = ReadStringParam(&params, i * perChoice, &text))) return hr;
        int32_t state = DEST_CHOICE_SELECTABLE;
        if (conditions) {
            if (FAILED(hr = params.GetInt(i * 2 + 1, &state))) return REPORT_HR(hr);
            if (state < DEST_CHOICE_SELECTABLE || state > DEST_CHOICE_LEFT_OUT) {
                LogScenarioError(SRC_LOC, nullptr, L"条件の値が不正です。 usage=%u", static_cast<uint32_t>(state));
                failed = true;
                continue;
            }
        }
        if (FAILED(dest->AddChoice(text.Get(), state))) {
            LogScenarioError(SRC_LOC, nullptr, L"選択肢のテキストが不正です。");
            failed = true;
        }
    }
    if (failed) return REPORTED(E_FAIL);
    // Kept for ChoiceDoneHandler, which has to step over as many records.
    dest->ParamCount = static_cast<int32_t>(paramCount);
    // 1023 sets the low ten bits for the time of the choice; ChoiceDoneHandler goes back to 3, the
    // low two.
    adventure->SetTrayButtonMask(1023);
    SetHandler(thread, ChoiceOpenHandler, nullptr);
    *again = true;
    return S_OK;
}

// 102 (n choice texts)
HRESULT Selection(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return StartChoice(task, thread, again, false);
}

// 103 (n pairs {choice text, condition 0..2})
HRESULT SelectionWithCondition(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return StartChoice(task, thread, again, true);
}

}  // namespace

HRESULT ChoiceOpenHandler(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CTWork_Adventure* adventure = nullptr;
    CVekWork_Dest* dest = nullptr;
    HRESULT hr = FetchWorks(task, thread, &adventure, &dest);
    if (FAILED(hr)) return hr;
    // Made before the window opens, because the window receives its address. ChoiceDoneHandler
    // uses the same picture for the auto save.
    if (FAILED(hr = CreateBlankThumbnail(&dest->Thumbnail))) return REPORT_HR(hr);
    // The last argument is noAnimation: while MapLoadPending is set, the window opens without its
    // animation.
    if (FAILED(hr = dest->Open(&adventure->DestTask, adventure->AdventureTask, adventure->SystemTrayTask,
                               &dest->Thumbnail, adventure->SaveData.MapLoadPending)))
        return REPORT_HR(hr);
    adventure->SetWaitIconIdleShown(false);
    adventure->SetWaitReason(0);
    adventure->UpdateWaitIcon(g_AutoMode, g_SkipMode, IsFastForwardHeld());
    SetHandler(thread, ChoiceWaitHandler, nullptr);
    return S_OK;
}

HRESULT ChoiceWaitHandler(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CTWork_Adventure* adventure = nullptr;
    CVekWork_Dest* dest = nullptr;
    HRESULT hr = FetchWorks(task, thread, &adventure, &dest);
    if (FAILED(hr)) return hr;
    // A missing task counts as finished too, so the thread cannot get stuck here.
    if (!adventure->DestTask || !IsTaskRunning(adventure->DestTask)) {
        SetHandler(thread, ChoiceDoneHandler, nullptr);
        return S_OK;
    }
    // Menu commands are not handled while the window is busy.
    if (IsDestBusy(adventure->DestTask)) return S_OK;
    HRESULT menu = S_OK;
    if (adventure->HandleMenuCommand(&menu, thread, 0, ChoiceWaitHandler, nullptr)) return menu;
    return S_OK;
}

HRESULT ChoiceDoneHandler(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CTWork_Adventure* adventure = nullptr;
    CVekWork_Dest* dest = nullptr;
    HRESULT hr = FetchWorks(task, thread, &adventure, &dest);
    if (FAILED(hr)) return hr;
    // A failed auto save has been shown to the player; the game goes on without the notice.
    if (adventure->IsSaveAllowed() && SUCCEEDED(AutoSave(&dest->Thumbnail))) ShowAutoSaveNotice();
    adventure->SetTrayButtonMask(3);
    if (FAILED(hr = dest->StoreChoice())) return hr;
    adventure->SetWaitIconIdleShown(false);
    // The command's parameter records follow it: the thread moves past all of them.
    if (FAILED(hr = AdvanceToNextCommand(thread, nullptr, static_cast<uint32_t>(dest->ParamCount))))
        return REPORT_HR(hr);
    return S_OK;
}

// The three Choice handlers have no number of their own; they are reached through SetHandler.
void RegisterSelectCommands(ScriptHandler* table, uint32_t count) {
    static const SCommandEntry kEntries[] = {
        {102, Selection},
        {103, SelectionWithCondition},
    };
    PutCommandEntries(table, count, kEntries);
}
