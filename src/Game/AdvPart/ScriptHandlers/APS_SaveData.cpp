// Script commands 54 to 58 and 229 to 235: the save title and its stack, the restore points,
// the restart from restore point B and the copy of a variable from it.
#include "Game/AdvPart/ScriptHandlers/APS_SaveData.h"

#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Game/AdvPart/AdvPartWork.h"
#include "Game/AdvPart/GameCommandTable.h"
#include "Game/AdvPart/ScriptHandlers/APS_Support.h"
#include "Game/SaveData/PrivateSaveData.h"

using AdvPart::CTWork_Adventure;

namespace {

// A save title longer than this is cut before the scene record keeps its own maximum.
constexpr int32_t kSaveTitleInputChars = 135;

// Reads the command's one string parameter.
HRESULT ReadOneString(CScenarioThread* thread, CWideParam* out) {
    // The parameter reader works on the thread's own Access. ParamSetup(1) has to succeed before
    // parameter 0 is read, and its failure is reported here, whereas a failure of ReadStringParam
    // is handed back as it comes.
    CParamCtrl3 params(&thread->Access);
    HRESULT hr = params.ParamSetup(1);
    if (FAILED(hr)) return REPORT_HR(hr);
    return ReadStringParam(&params, 0, out);
}

// Guard for the title commands 54 to 57, which go through thread->SceneRecord. They return its
// E_POINTER at once, so without a record the thread isn't stepped on.
HRESULT NeedSceneRecord(const CScenarioThread* thread) {
    return thread->SceneRecord ? S_OK : REPORTED(E_POINTER);
}

// 54 (title)
HRESULT SetSaveTitleCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    HRESULT hr = NeedSceneRecord(thread);
    if (FAILED(hr)) return hr;
    CWideParam title;
    if (FAILED(hr = ReadOneString(thread, &title))) return hr;
    const int32_t length = static_cast<int32_t>(title.Length());
    // The smaller of the title's length and 135 is passed as the count: a title of 40 characters
    // passes 40, one of 200 passes 135, so only its first 135 count.
    thread->SceneRecord->SetSaveTitle(title.Get(), length < kSaveTitleInputChars ? length : kSaveTitleInputChars);
    return StepToNextCommand(thread, again);
}

// 55
HRESULT PushSaveTitleCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    HRESULT hr = NeedSceneRecord(thread);
    if (FAILED(hr)) return hr;
    // A failed push is reported but not returned. The result of the command is that of
    // StepToNextCommand, so the script goes on with the title stack as the record left it. Only a
    // missing record stops the command.
    if (FAILED(hr = thread->SceneRecord->PushSaveTitle())) REPORT_HR(hr);
    return StepToNextCommand(thread, again);
}

// 56
HRESULT PopSaveTitleCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    HRESULT hr = NeedSceneRecord(thread);
    if (FAILED(hr)) return hr;
    // Handled like the push: a pop that fails, whatever the record's reason, is reported and
    // doesn't hold up the script.
    if (FAILED(hr = thread->SceneRecord->PopSaveTitle())) REPORT_HR(hr);
    return StepToNextCommand(thread, again);
}

// 57
HRESULT ClearSaveTitlesCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    HRESULT hr = NeedSceneRecord(thread);
    if (FAILED(hr)) return hr;
    thread->SceneRecord->ClearSaveTitleStack();
    return StepToNextCommand(thread, again);
}

// 58, 229 and the C form (label). A label the state file cannot hold whole is refused with
// its message by the adventure work; the failure is reported and the script goes on.
HRESULT SetRestorePoint(CTaskInfo* task, CScenarioThread* thread, bool* again, uint32_t stateFile) {
    CheckInterruptInput();
    // The adventure work is fetched before the label is read, so without it the command fails with
    // the label unread. Both of these failures end the command before the step, unlike a refused
    // restore point further down.
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return REPORT_HR(hr);
    CWideParam label;
    if (FAILED(hr = ReadOneString(thread, &label))) return hr;
    if (FAILED(hr = adventure->SetRestorePoint(thread, label.Get(), stateFile))) REPORT_HR(hr);
    return StepToNextCommand(thread, again);
}

HRESULT SetRestorePointACommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    // The restore point commands differ only in the state file they name; reading the label,
    // reporting and stepping on are shared.
    return SetRestorePoint(task, thread, again, AdvPart::kStateFileRestorePointA);
}

HRESULT SetRestorePointBCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return SetRestorePoint(task, thread, again, AdvPart::kStateFileRestorePointB);
}

// 230
HRESULT LoadRestorePointBCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return REPORT_HR(hr);
    // This is the one shared object that command 235 later copies from, so the script has to run
    // 230 before 235 for there to be stored values.
    CLocalSavePrivateData& data = GetRestorePointBData();
    // The object outlives the command, so a repeated 230 meets the data of the one before and
    // initializes it again before reading. If the read then fails, the earlier data is not put
    // back and the thread isn't stepped on.
    if (FAILED(hr = data.Initialize())) return REPORT_HR(hr);
    if (FAILED(hr = ReadLocalSavePrivateData(AdvPart::kStateFileRestorePointB, &data, 1))) return REPORT_HR(hr);
    return StepToNextCommand(thread, again);
}

// The adventure restarts from a restore point; the thread never moves on.
HRESULT RestartFrom(CTaskInfo* task, HRESULT (CTWork_Adventure::*restart)()) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The caller picks the restart method through a member pointer, so the B and C restarts share
    // the same checks. StepToNextCommand is left out on purpose: success returns S_OK with the
    // thread still at this command.
    if (FAILED(hr = (adventure->*restart)())) return REPORT_HR(hr);
    return S_OK;
}

// 231
HRESULT RestartFromRestorePointBCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread*, bool*) {
    return RestartFrom(task, &CTWork_Adventure::RestartFromRestorePointB);
}

// A command that was never made: "error" and E_NOTIMPL once the adventure work is there.
HRESULT RefuseNotImplemented(CTaskInfo* task) {
    // The fetched pointer serves only as a check: a missing adventure work gives its own error
    // instead of E_NOTIMPL.
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return REPORT_HR(hr);
    return REPORTED(E_NOTIMPL);
}

// 232
HRESULT ReservedSaveCommand232(CTaskInfo* task, CTWork_Scenario*, CScenarioThread*, bool*) {
    return RefuseNotImplemented(task);
}

// 233 (two strings)
HRESULT ReservedSaveCommand233(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return REPORT_HR(hr);
    CParamCtrl3 params(&thread->Access);
    if (FAILED(hr = params.ParamSetup(2))) return REPORT_HR(hr);
    CWideParam first, second;
    // The || stops at the first failure, so hr holds the error of the string that failed, and the
    // second isn't read when the first can't be. E_NOTIMPL is reached only with both strings read.
    if (FAILED(hr = ReadStringParam(&params, 0, &first)) || FAILED(hr = ReadStringParam(&params, 1, &second)))
        return hr;
    return REPORTED(E_NOTIMPL);
}

// 234 (string, unused)
HRESULT SkipStringCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return REPORT_HR(hr);
    CWideParam text;
    // The text is dropped, but it still has to be readable: a bad parameter fails the command
    // before the step.
    if (FAILED(hr = ReadOneString(thread, &text))) return hr;
    return StepToNextCommand(thread, again);
}

// 235 (variable name)
HRESULT CopyRestorePointBVariableCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return REPORT_HR(hr);
    CWideParam name;
    if (FAILED(hr = ReadOneString(thread, &name))) return hr;
    CScenarioVariable* current = AdvPart::CurrentPrivateData().GetScenarioVariables();
    CScenarioVariable* stored = GetRestorePointBData().GetScenarioVariables();
    // The name is looked up in the current set only, and the resulting id then indexes both sets.
    // If the name gives 12, slot 12 of the stored set is copied to slot 12 of the current one, so
    // both sets must number their variables alike.
    const int32_t id = current->GetIdByName(name.Get());
    // Zero is a valid id; only negative values mean an unknown name. The test must come before the
    // casts below, where -1 would turn into 4294967295.
    if (id < 0) {
        LogScenarioError(SRC_LOC, nullptr, L"ローカルシナリオ変数 \"%ls\" は存在していません。", name.Get());
        return StepToNextCommand(thread, again);
    }
    // This points into the live set, so the assignment below changes the running script's variable
    // directly. One 32-bit value is copied and the other variables keep theirs.
    int32_t* to = current->GetValuePtr(static_cast<uint32_t>(id));
    const int32_t* from = stored->GetValuePtr(static_cast<uint32_t>(id));
    // Without a slot in either set (restore point B never read) the variable stays as it is
    // and the script goes on.
    if (!to || !from)
        REPORTED(E_FAIL);
    else
        *to = *from;
    return StepToNextCommand(thread, again);
}

}  // namespace

// ---- Handlers no entry of the table reaches

HRESULT SetRestorePointCCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return SetRestorePoint(task, thread, again, AdvPart::kStateFileRestorePointC);
}

HRESULT RestartFromRestorePointCCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread*, bool*) {
    // As with the B restart, the thread and the again flag are left untouched.
    return RestartFrom(task, &CTWork_Adventure::RestartFromRestorePointC);
}

HRESULT NotImplementedSaveCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread*, bool*) {
    return RefuseNotImplemented(task);
}

// Built on the first call and kept until the program ends, so each caller gets the same object and
// the reference stays valid. Command 230 fills it and 235 reads it.
CLocalSavePrivateData& GetRestorePointBData() {
    static CLocalSavePrivateData data;
    return data;
}

void RegisterSaveDataCommands(ScriptHandler* table, uint32_t count) {
    // A handler runs for a command number only through its entry here, so a new command needs
    // both. The numbers leave a gap between 58 and 229, which is why each entry carries its own.
    static const SCommandEntry kEntries[] = {
        {54, SetSaveTitleCommand},
        {55, PushSaveTitleCommand},
        {56, PopSaveTitleCommand},
        {57, ClearSaveTitlesCommand},
        {58, SetRestorePointACommand},
        {229, SetRestorePointBCommand},
        {230, LoadRestorePointBCommand},
        {231, RestartFromRestorePointBCommand},
        {232, ReservedSaveCommand232},
        {233, ReservedSaveCommand233},
        {234, SkipStringCommand},
        {235, CopyRestorePointBVariableCommand},
    };
    PutCommandEntries(table, count, kEntries);
}
