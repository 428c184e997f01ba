/*
 * Runs the scenario commands that fill the field map's save block, and hands camera, light, fog
 * and bloom indices on to a map task if there is one. Each handler builds an SCommand, lets Begin
 * fetch the context and set up the parameters, reads them in order, changes the block and finishes
 * with End, which steps the script on. A mistake in the script's values mostly shows a message and
 * still reaches End, while a failed parameter read or internal call returns its HRESULT without
 * stepping. RegisterFieldMapCommands puts the handlers into the table under their command numbers.
 */
#include "Game/FieldMap/ScriptHandlers/FieldMapCommands.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "Common/ScenarioControl/ParamAccess.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/StringConvert.h"
#include "Game/AdvPart/AdvPart.h"
#include "Game/AdvPart/ScriptHandlers/APS_Support.h"
#include "Game/FieldMap/FieldMapDefData.h"
#include "Game/FieldMap/FieldMapSaveData.h"
#include "Game/FieldMap/FieldMapTask.h"
#include "Lib/app/Report.h"

namespace {

constexpr wchar_t kMapRunning[] = L"このコマンドは移動マップ起動中は使用できません。";
constexpr wchar_t kUnknownMap[] = L"名称不明";
// Takes the place first and the map second; the commands here pass kUnknownMap for the map.
constexpr wchar_t kCommandNoSuchPlace[] = L"場所 \"%ls\" はマップ \"%ls\" の中に存在していません。";
// The HRESULT form of the Win32 code ERROR_NOT_FOUND (1168 = 0x490). ForwardIndex compares with it
// to tell a wrong index from other failures.
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490);

// The frame every command shares: the context, then the parameters.
struct SCommand {
    // Only binds the parameter reader to the thread. Context stays zeroed and no parameter may be
    // read until Begin has succeeded.
    explicit SCommand(CScenarioThread* thread) : Params(&thread->Access) {}
    // Needs the task to be running, which is a different test from the plain pointer check in
    // ForwardIndex.
    bool MapRuns() const { return IsTaskRunning(Context.FieldMapTask); }
    SFieldMapCommandContext Context = {};
    CParamCtrl3 Params;
};

// Must come before any Int or Text call. The parameter count covers the whole command, so it has
// to match what the handler reads; with 0 the parameter setup is skipped.
HRESULT Begin(CTaskInfo* task, SCommand* command, uint32_t parameters) {
    CheckInterruptInput();
    HRESULT hr = GetFieldMapCommandContext(task, &command->Context);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (parameters && FAILED(hr = command->Params.ParamSetup(parameters))) return REPORT_HR(hr);
    return S_OK;
}

HRESULT Int(SCommand* command, uint32_t index, int32_t* value) {
    HRESULT hr = command->Params.GetInt(index, value);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// A text parameter, as stored (Shift-JIS) and as wide text.
struct SText {
    // Points at the text GetString returned; no copy is made here. Wide has no initial value, so
    // it may be read only after Text has succeeded.
    const char* Raw = "";
    wchar_t Wide[SJIS_WIDE_CHARS];
    // Empty or "_all" (as bytes, case-sensitive) selects all events or places.
    bool SelectsAll() const { return !*Raw || strcmp(Raw, "_all") == 0; }
};

// A null string becomes an empty one, so the conversion and SelectsAll never see null, and a
// missing text counts as "all" where a command allows that.
HRESULT Text(SCommand* command, uint32_t index, SText* text) {
    const char* raw = nullptr;
    HRESULT hr = command->Params.GetString(index, &raw);
    if (FAILED(hr)) return REPORT_HR(hr);
    text->Raw = raw ? raw : "";
    SjisToWide(text->Wide, text->Raw);
    return S_OK;
}

HRESULT End(CScenarioThread* thread, bool* again) { return StepToNextCommand(thread, again); }

// A command of n integer parameters: the frame's start, then the integers.
HRESULT BeginWithInts(CTaskInfo* task, SCommand* command, uint32_t n, int32_t* values) {
    // n is both the parameter count and the number of values written, so the array needs at least
    // n elements. Reading stops at the first failure and the later elements keep their old values.
    HRESULT hr = Begin(task, command, n);
    for (uint32_t i = 0; SUCCEEDED(hr) && i < n; ++i) hr = Int(command, i, &values[i]);
    return hr;
}

// Copies a text that fits the buffer with its terminator.
template <size_t N>
bool CopyFitting(wchar_t (&to)[N], const wchar_t* from) {
    // The terminator needs one element: with N = 4, three characters fit and four are refused. On
    // refusal the target is left untouched, so a zeroed buffer stays empty.
    if (wcsnlen(from, N) >= N) return false;
    wcscpy(to, from);
    return true;
}

// Only shows the message; it neither returns nor changes hr, so each caller decides how to go on.
// As a macro it takes SRC_LOC at the place of use.
#define SCENARIO_ERROR(...) LogTypedMessageBox(SRC_LOC, nullptr, 0, L"", __VA_ARGS__)

// Hands a count back to the script through its variable "rv". If the variable does not exist, the
// error is logged and the calling command still completes.
void SetResultVariable(uint32_t value) {
    int32_t* rv = FindScenarioVariable(L"rv");
    if (!rv) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : no variable \"rv\"");
        return;
    }
    *rv = static_cast<int32_t>(value);
}

// 208 and 215: the event is checked field by field; any error leaves the save block as it was.
HRESULT AddEvent(CTaskInfo* task, CScenarioThread* thread, bool* again, bool character) {
    SCommand command(thread);
    HRESULT hr = Begin(task, &command, character ? 6 : 4);
    if (FAILED(hr)) return hr;
    // A character event has place 0, character 1, face 2, heading 3, label 4 and file 5, six in
    // all. A place event leaves out character and face, so heading, label and file are 1 to 3,
    // four in all.
    const uint32_t first = character ? 3 : 1;  // heading, label, file follow place (and character, face)
    SFieldMapEvent event = {};
    // A place event never reads these two, so it keeps -1 in both.
    event.Character = event.FaceIndex = -1;
    SText place, heading, label, file;
    if (FAILED(hr = Text(&command, 0, &place))) return hr;
    if (character && (FAILED(hr = Int(&command, 1, &event.Character)) || FAILED(hr = Int(&command, 2, &event.FaceIndex))))
        return hr;
    if (FAILED(hr = Text(&command, first, &heading)) || FAILED(hr = Text(&command, first + 1, &label)) ||
        FAILED(hr = Text(&command, first + 2, &file)))
        return hr;

    // The checks below set this flag instead of returning, so one run of the command shows a
    // message for every wrong field.
    bool failed = false;
    if (!CopyFitting(event.Place, place.Wide)) {
        SCENARIO_ERROR(L"\"%ls\" は無効な場所名です。", place.Wide);
        failed = true;
    }
    if (!CopyFitting(event.Heading, heading.Wide)) {
        SCENARIO_ERROR(L"\"%ls\" は無効な見出しです。", heading.Wide);
        failed = true;
    }
    // Stays true only while both file and label were copied whole. A refused copy leaves its field
    // empty, and looking that up would add a second, misleading message.
    bool named = true;
    // An empty file parameter means the label is in the script file now running. If that file's
    // own name does not fit, the command returns a failure instead of a message, because the
    // script's text is not at fault.
    if (file.Wide[0]) {
        if (!CopyFitting(event.File, file.Wide)) {
            SCENARIO_ERROR(L"\"%ls\" は無効なシナリオファイル名です。", file.Wide);
            failed = true;
            named = false;
        }
    } else if (!CopyFitting(event.File, thread->FileName)) {
        FAIL_RETURN(STRSAFE_E_INSUFFICIENT_BUFFER);
    }
    if (!CopyFitting(event.Label, label.Wide)) {
        SCENARIO_ERROR(L"\"%ls\" は無効なシナリオラベル名です。", label.Wide);
        failed = true;
        named = false;
    }
    if (named && FAILED(ScenarioLabelExists(event.File, event.Label))) {
        REPORT_ERR();
        SCENARIO_ERROR(L"\"%ls\" \"%ls\" は存在していません。", event.File, event.Label);
        failed = true;
    }
    // Looks up the full place text, not the copy in the event, so the result does not depend on
    // whether the copy fitted.
    if (!GetFieldMapDefinition().FindPlace(place.Wide, true)) {
        SCENARIO_ERROR(kCommandNoSuchPlace, place.Wide, kUnknownMap);
        failed = true;
    }
    // Tested after the field checks, so their messages appear even while a map runs. The block is
    // changed only when no map runs and no check failed.
    if (command.MapRuns()) {
        REPORT_ERR();
        SCENARIO_ERROR(kMapRunning);
    } else if (!failed) {
        CFieldMapSaveData& block = CurrentFieldMapSaveData();
        if (FAILED(character ? block.AddEvent(&event) : block.SetPlaceEvent(&event)))
            SCENARIO_ERROR(L"イベント情報の追加に失敗しました。");
    }
    // Reached after a refused event too: the script goes on with its next command.
    return End(thread, again);
}

// 211 to 214: the index is kept in the save block, then given to a running map. Without a map
// task the scenario is filling the block for the next map: the command ends there.
template <int32_t CFieldMapSaveData::*Index, HRESULT (*Forward)(CTaskInfo*, int32_t)>
HRESULT ForwardIndex(CTaskInfo* task, CScenarioThread* thread, bool* again, const wchar_t* notFound) {
    SCommand command(thread);
    int32_t index = 0;
    HRESULT hr = BeginWithInts(task, &command, 1, &index);
    if (FAILED(hr)) return hr;
    // Stored before the map is asked, so the block holds the new index even when the map answers
    // kNotFound.
    CurrentFieldMapSaveData().*Index = index;
    // Any map task in the context gets the index, whether or not MapRuns would be true for it.
    if (command.Context.FieldMapTask) {
        hr = Forward(command.Context.FieldMapTask, index);
        // An index the map lacks is a script mistake: a message, then the next command. Any other
        // failure is returned. The notFound text must hold exactly one %u; because of the cast, an
        // index of -1 is shown as 4294967295.
        if (hr == kNotFound)
            SCENARIO_ERROR(notFound, static_cast<uint32_t>(index));
        else if (FAILED(hr))
            return REPORT_HR(hr);
    }
    return End(thread, again);
}

// 221 and 223: the flag under the given name, or under every place of the definition.
HRESULT SetPlaceFlag(CTaskInfo* task, CScenarioThread* thread, bool* again,
                     HRESULT (CFieldMapSaveData::*set)(const wchar_t*, bool)) {
    SCommand command(thread);
    SText place;
    int32_t value = 0;
    HRESULT hr = Begin(task, &command, 2);
    if (SUCCEEDED(hr)) hr = Text(&command, 0, &place);
    if (SUCCEEDED(hr)) hr = Int(&command, 1, &value);
    if (FAILED(hr)) return hr;
    CFieldMapSaveData& block = CurrentFieldMapSaveData();
    const CFieldMapDefData& definition = GetFieldMapDefinition();
    if (!place.SelectsAll()) {
        // Cuts the name to the length of a stored place name, so the lookup, the message and the
        // flag all use the same text.
        place.Wide[FIELD_MAP_NAME_CHARS - 1] = 0;
        // An unknown place only gives a message; the flag is still set under that name.
        if (!definition.FindPlace(place.Wide, true)) SCENARIO_ERROR(kCommandNoSuchPlace, place.Wide, kUnknownMap);
        if (FAILED(hr = (block.*set)(place.Wide, value != 0))) return REPORT_HR(hr);
    } else {
        // Covers the places of the definition loaded at this moment; with none loaded, nothing is
        // set. A failure part way returns at once, and the places before it keep the new flag.
        for (int32_t i = 0; i < definition.PlaceCount; ++i)
            if (FAILED(hr = (block.*set)(definition.Places[i].Name, value != 0))) return REPORT_HR(hr);
    }
    return End(thread, again);
}

// S_FALSE counts as success for FAILED, so it is tested first and turned into E_POINTER; otherwise
// the caller would go on without a usable work object.
HRESULT GetFxAnimWait(CScenarioThread* thread, CVekWork_FieldMapFxAnimWait** wait) {
    HRESULT hr = GetCommandWorkAs(wait, thread->CommandWork);
    if (hr == S_FALSE) FAIL_RETURN(E_POINTER);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// Puts the buffer number into a work object and makes FieldMapFxAnimWaitCallback the thread's
// handler. It does not call End, so the script stays at this command until the callback steps it
// on.
HRESULT BeginFxAnimWait(CScenarioThread* thread, int32_t buffer, bool* again) {
    CVekWork_FieldMapFxAnimWait* wait = new (std::nothrow) CVekWork_FieldMapFxAnimWait();
    if (!wait) FAIL_RETURN(E_OUTOFMEMORY);
    wait->Buffer = buffer;
    // The thread has the pointer from here on; nothing in this function deletes it.
    SetCommandWork(thread, wait);
    SetHandler(thread, FieldMapFxAnimWaitCallback, nullptr);
    *again = true;
    return S_OK;
}

// A command of one integer that only changes the save block: read it, let |store| put it.
template <typename Store>
HRESULT StoreOneInt(CTaskInfo* task, CScenarioThread* thread, bool* again, Store store) {
    // The store function gets the block and the value once, after a successful read. It does its
    // own range check and cannot fail the command, so End always follows.
    SCommand command(thread);
    int32_t value = 0;
    HRESULT hr = BeginWithInts(task, &command, 1, &value);
    if (FAILED(hr)) return hr;
    store(CurrentFieldMapSaveData(), value);
    return End(thread, again);
}

}  // namespace

HRESULT LoadFieldMapCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    SCommand command(thread);
    SText name;
    HRESULT hr = Begin(task, &command, 1);
    if (SUCCEEDED(hr)) hr = Text(&command, 0, &name);
    if (FAILED(hr)) return hr;
    // Checked before anything is cleared, so a refused command leaves the block and the definition
    // as they were.
    if (command.MapRuns()) {
        SCENARIO_ERROR(kMapRunning);
        return End(thread, again);
    }
    CFieldMapSaveData& block = CurrentFieldMapSaveData();
    // The old events go first, and they stay cleared even if the new definition then fails to
    // load.
    block.ClearEvents();
    // The load below is given the block, so the new map name has to be in it by then.
    if (FAILED(hr = block.SetMapName(name.Wide))) return REPORT_HR(hr);
    if (FAILED(LoadFieldMapDefinition(&GetFieldMapDefinition(), &block)))
        SCENARIO_ERROR(L"移動マップ情報 \"%ls\" をロードできませんでした。", block.GetMapName());
    return End(thread, again);
}

HRESULT AddFieldMapEvent(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return AddEvent(task, thread, again, true);
}

HRESULT AddFieldMapPlaceEvent(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return AddEvent(task, thread, again, false);
}

HRESULT FieldMapFxAnim(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    SCommand command(thread);
    int32_t buffer = 0, unused = 0, wait = 0;
    SText text;
    HRESULT hr = Begin(task, &command, 5);
    if (SUCCEEDED(hr)) hr = Int(&command, 0, &buffer);
    if (SUCCEEDED(hr)) hr = Int(&command, 1, &unused);
    if (SUCCEEDED(hr)) hr = Int(&command, 2, &unused);
    if (SUCCEEDED(hr)) hr = Text(&command, 3, &text);
    if (SUCCEEDED(hr)) hr = Int(&command, 4, &wait);
    if (FAILED(hr)) return hr;
    // Buffer 0 is refused with a message, and the script steps on without waiting.
    if (buffer == 0) {
        SCENARIO_ERROR(L"バッファ番号に 0 を指定することはできません。");
        return End(thread, again);
    }
    return wait != 0 ? BeginFxAnimWait(thread, buffer, again) : End(thread, again);
}

HRESULT WaitFieldMapFxAnim(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    SCommand command(thread);
    int32_t buffer = 0;
    HRESULT hr = Begin(task, &command, 1);
    if (SUCCEEDED(hr)) hr = Int(&command, 0, &buffer);
    return FAILED(hr) ? hr : BeginFxAnimWait(thread, buffer, again);
}

HRESULT FieldMapFxAnimWaitCallback(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    SCommand command(thread);
    // Asks for no parameters: the command that started the wait has already read them and kept the
    // buffer number in the work object.
    HRESULT hr = Begin(task, &command, 0);
    if (FAILED(hr)) return hr;
    CVekWork_FieldMapFxAnimWait* wait = nullptr;
    if (FAILED(hr = GetFxAnimWait(thread, &wait))) return hr;
    return End(thread, again);
}

HRESULT SetFieldMapCameraCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    // The block's field and the function that passes the index to the map are template arguments,
    // so each of the four commands differs only in these and its message.
    return ForwardIndex<&CFieldMapSaveData::CameraIndex, SetFieldMapCamera>(
        task, thread, again, L"現在のマップにインデックス %u のカメラは存在していません。");
}

HRESULT SetFieldMapLightCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return ForwardIndex<&CFieldMapSaveData::LightIndex, SetFieldMapLight>(
        task, thread, again, L"現在のマップにインデックス %u のらライトは存在していません。");
}

HRESULT SetFieldMapFogCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return ForwardIndex<&CFieldMapSaveData::FogIndex, SetFieldMapFog>(
        task, thread, again, L"現在のマップにインデックス %u のフォグは存在していません。");
}

HRESULT SetFieldMapBloomCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return ForwardIndex<&CFieldMapSaveData::BloomIndex, SetFieldMapBloom>(
        task, thread, again, L"現在のマップにインデックス %u のブルームは存在していません。");
}

HRESULT CountFieldMapEventsByPlace(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    SCommand command(thread);
    SText place;
    HRESULT hr = Begin(task, &command, 1);
    if (SUCCEEDED(hr)) hr = Text(&command, 0, &place);
    if (FAILED(hr)) return hr;
    const CFieldMapSaveData& block = CurrentFieldMapSaveData();
    // An empty place or "_all" gives the block's whole event count, any other text the count for
    // that place.
    SetResultVariable(place.SelectsAll() ? block.GetEventCount() : block.CountEventsByPlace(place.Wide));
    return End(thread, again);
}

HRESULT CountFieldMapEventsByCharacter(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    SCommand command(thread);
    int32_t character = 0;
    HRESULT hr = BeginWithInts(task, &command, 1, &character);
    if (FAILED(hr)) return hr;
    const CFieldMapSaveData& block = CurrentFieldMapSaveData();
    // Character 0 stands for all characters, as it does when removing: 0 gives the whole count, 3
    // only the events of character 3.
    SetResultVariable(character == 0 ? block.GetEventCount() : block.CountEventsByCharacter(character));
    return End(thread, again);
}

HRESULT ClearFieldMapEvents(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    SCommand command(thread);
    HRESULT hr = Begin(task, &command, 0);
    if (FAILED(hr)) return hr;
    // Both lists are emptied here, unlike the two remove commands, whose "all" case clears only
    // the first.
    CurrentFieldMapSaveData().ClearEventList();
    CurrentFieldMapSaveData().ClearPlaceEventList();
    return End(thread, again);
}

HRESULT RemoveFieldMapEventsByPlace(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    SCommand command(thread);
    SText place;
    HRESULT hr = Begin(task, &command, 1);
    if (SUCCEEDED(hr)) hr = Text(&command, 0, &place);
    if (FAILED(hr)) return hr;
    // Selecting all clears the event list but does not call ClearPlaceEventList; only
    // ClearFieldMapEvents does both.
    if (place.SelectsAll())
        CurrentFieldMapSaveData().ClearEventList();
    else
        CurrentFieldMapSaveData().RemoveEventsByPlace(place.Wide);
    return End(thread, again);
}

HRESULT RemoveFieldMapEventsByCharacter(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    SCommand command(thread);
    int32_t character = 0;
    HRESULT hr = BeginWithInts(task, &command, 1, &character);
    if (FAILED(hr)) return hr;
    if (character == 0)
        CurrentFieldMapSaveData().ClearEventList();
    else
        CurrentFieldMapSaveData().RemoveEventsByCharacter(character);
    return End(thread, again);
}

HRESULT SetFieldMapPlaceVisible(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return SetPlaceFlag(task, thread, again, &CFieldMapSaveData::SetPlaceVisible);
}

HRESULT SetFieldMapPlaceAutoSave(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return SetPlaceFlag(task, thread, again, &CFieldMapSaveData::SetPlaceAutoSave);
}

HRESULT SetFieldMapScriptValues(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    SCommand command(thread);
    int32_t v[2] = {};
    HRESULT hr = BeginWithInts(task, &command, 2, v);
    if (FAILED(hr)) return hr;
    // Both values were read before either is stored, so a failed read changes neither.
    CurrentFieldMapSaveData().ScriptValue1 = v[0];
    CurrentFieldMapSaveData().ScriptValue2 = v[1];
    return End(thread, again);
}

HRESULT SetFieldMapDateDisplay(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return StoreOneInt(task, thread, again, [](CFieldMapSaveData& block, int32_t mode) {
        // Modes 0 to 3 are stored. A mode of 4 or -1 gives a message and the block keeps its
        // earlier mode.
        if (mode >= 0 && mode <= 3)
            block.DateDisplayMode = mode;
        else
            SCENARIO_ERROR(L"日付表示モードの指定 %d は存在しないモードの指定です。", mode);
    });
}

HRESULT SetFieldMapTime(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    // Sets start and target together, so a different target must be given afterwards. Command 225
    // with 10 and then 226 with 20 leaves start 10 and target 20; in the reverse order both end at
    // 10.
    return StoreOneInt(task, thread, again,
                       [](CFieldMapSaveData& block, int32_t value) { block.StartValue = block.TargetValue = value; });
}

HRESULT SetFieldMapTargetTime(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return StoreOneInt(task, thread, again, [](CFieldMapSaveData& block, int32_t value) { block.TargetValue = value; });
}

HRESULT SetFieldMapScriptValue3(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return StoreOneInt(task, thread, again, [](CFieldMapSaveData& block, int32_t value) { block.ScriptValue3 = value; });
}

HRESULT SetFieldMapSaveTitle(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    SCommand command(thread);
    SText title;
    HRESULT hr = Begin(task, &command, 1);
    if (SUCCEEDED(hr)) hr = Text(&command, 0, &title);
    if (FAILED(hr)) return hr;
    wchar_t(&saved)[FIELD_MAP_NAME_CHARS] = CurrentFieldMapSaveData().SaveTitle;
    // A long title is cut, not refused. wcsncpy writes no terminator when the text fills the given
    // length, so the next line sets the last element to zero.
    wcsncpy(saved, title.Wide, FIELD_MAP_NAME_CHARS - 1);
    saved[FIELD_MAP_NAME_CHARS - 1] = 0;
    return End(thread, again);
}

void RegisterFieldMapCommands(ScriptHandler* table, uint32_t count) {
    struct SEntry {
        uint32_t Number;
        ScriptHandler Handler;
    };
    // The numbers are the indices into the handler table. 220 has no entry, so that slot keeps
    // whatever it held.
    static const SEntry kEntries[] = {
        {207, LoadFieldMapCommand},        {208, AddFieldMapEvent},
        {209, FieldMapFxAnim},             {210, WaitFieldMapFxAnim},
        {211, SetFieldMapCameraCommand},   {212, SetFieldMapLightCommand},
        {213, SetFieldMapFogCommand},      {214, SetFieldMapBloomCommand},
        {215, AddFieldMapPlaceEvent},      {216, CountFieldMapEventsByPlace},
        {217, CountFieldMapEventsByCharacter}, {218, ClearFieldMapEvents},
        {219, RemoveFieldMapEventsByPlace}, {221, SetFieldMapPlaceVisible},
        {222, SetFieldMapScriptValues},    {223, SetFieldMapPlaceAutoSave},
        {224, SetFieldMapDateDisplay},     {225, SetFieldMapTime},
        {226, SetFieldMapTargetTime},      {227, SetFieldMapScriptValue3},
        {228, SetFieldMapSaveTitle},
    };
    if (!table) return;
    // A number beyond the table is skipped without a message: with a count of 220, commands 207 to
    // 219 are set and 221 to 228 are left out.
    for (const SEntry& e : kEntries)
        if (e.Number < count) table[e.Number] = e.Handler;
}
