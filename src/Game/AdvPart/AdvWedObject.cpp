/*
 * Runs a task that plays a key-frame animation of scene settings and paints the fade colour over
 * the screen. Creation attaches the work to the task and installs its step and draw step; a load
 * then fills the animation, and a play call sets the flag that lets the step advance it.
 * Evaluation writes colour and opacity into the parameter record, which the draw step reads, so
 * the two steps meet in that record. The free functions first fetch the work from the task and
 * report an error when its class differs. The last functions turn the record into a checksummed
 * byte form and back.
 */
#include "Game/AdvPart/AdvWedObject.h"

// Only the safe string functions are wanted here, but sources compiled in the same batch
// may use the C ones: keep strsafe.h from renaming them.
#define STRSAFE_NO_DEPRECATE
#include <strsafe.h>

#include <cstring>
#include <typeinfo>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/EffectControl/ScreenEffect/EffectBase.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/Utilitys/Utility.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace AdvPart {

namespace {

constexpr uint8_t kRecordTag[4] = {'A', 'd', 'W', 'O'};
constexpr wchar_t kArchive[] = L"o3d.arc";
constexpr wchar_t kAnimFolder[] = L"anim\\";

// The work of a WED object's task, reported when missing or of another class.
CTWork_AdvWedObject* WorkOf(CTaskInfo* task) {
    CTWork_AdvWedObject* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        REPORT_HR(hr);
        return nullptr;
    }
    return work;
}

HRESULT FetchWork(CTaskInfo* task, CTWork_AdvWedObject** work) {
    HRESULT hr = GetTaskWorkAs(task, work);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// Serves as both the device lost and the device reset handler: it answers whether the task carries
// this class of work and does nothing else.
bool CheckWorkClass(CTaskInfo* task) {
    CTWork_AdvWedObject* work = nullptr;
    return SUCCEEDED(GetTaskWorkAs(task, &work));
}

struct SStates {
    static void Idle(CTWork_AdvWedObject*) {}
    static void EnableDrawing(CTWork_AdvWedObject* work) {
        work->DrawEnabled = true;
        work->State = 2;
    }
};
using StateStep = void (*)(CTWork_AdvWedObject*);
// Indexed by State, so the order of entries is the state number. State 1 enables drawing and moves
// itself on to 2; the other four do nothing. An entry left out here would be a null pointer that
// Step calls.
constexpr StateStep kStates[kAdvWedStateCount] = {SStates::Idle, SStates::EnableDrawing, SStates::Idle, SStates::Idle,
                                                  SStates::Idle};

// A colour component of the animation (a spline may overshoot) as a byte.
uint32_t ColourByte(float value) {
    // Written as a negated comparison so that NaN also gives 0; converting NaN to an integer would
    // be undefined. Above that the value is rounded and capped: 127.5 gives 128, 300 gives 255.
    if (!(value > 0.0f)) return 0;
    return value >= 255.0f ? 255u : static_cast<uint32_t>(value + 0.5f);
}

}  // namespace

HRESULT CTWork_AdvWedObject::Init(CTaskInfo* task, const SAdvWedCreateParam* param) {
    if (!task || !param || !param->ModelName) FAIL_RETURN(E_INVALIDARG);
    task->Step = Step;
    task->Draw.Step = DrawStep;
    task->SetDeviceLostHandler(CheckWorkClass);
    task->SetDeviceResetHandler(CheckWorkClass);
    Kept[0] = param->Kept[0];
    Kept[1] = param->Kept[1];
    wchar_t model[MAX_PATH];
    // The joined name must fit MAX_PATH with its terminator, so a model name of more than 255
    // characters makes the creation fail here.
    HRESULT hr = StringCchPrintfW(model, MAX_PATH, L"%ls%ls", param->ModelName, L".wed");
    if (FAILED(hr)) return REPORT_HR(hr);
    Playing = false;
    // The first Step after creation runs state 1, so DrawStep paints nothing before the task has
    // stepped once.
    State = 1;
    return S_OK;
}

HRESULT CTWork_AdvWedObject::EvaluateAnimation() {
    SObject3DSceneSettings settings = {};
    HRESULT hr = Animation.Evaluate(&settings, &CurrentTime);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The fade colour is the one evaluated setting the object shows itself: it becomes the
    // record's fade colour and opacity, which the draw step fills the screen with.
    if (Animation.HasKeys(TRACK_FADE_COLOR)) {
        const float* rgba = settings.FadeColor.Values;
        // Red goes to the lowest byte: red 255, green 128 and blue 0 give 0x000080FF. The opacity
        // is held apart from this word, whose top byte stays 0.
        Params.Words[kAdvWedFadeColourWord] = ColourByte(rgba[0]) | ColourByte(rgba[1]) << 8 | ColourByte(rgba[2]) << 16;
        Params.FadeOpacity = static_cast<uint8_t>(ColourByte(rgba[3]));
    }
    return S_OK;
}

HRESULT CTWork_AdvWedObject::LoadModel() { return S_OK; }
HRESULT CTWork_AdvWedObject::ReleaseModel() { return S_OK; }
HRESULT CTWork_AdvWedObject::SuspendModel() { return S_OK; }
HRESULT CTWork_AdvWedObject::ResumeModel() { return S_OK; }

// The new state takes effect at the next Step. A number of 5 or more is refused and leaves the
// current state as it was.
HRESULT CTWork_AdvWedObject::SetState(uint32_t state) {
    if (state >= kAdvWedStateCount) FAIL_RETURN(E_INVALIDARG);
    State = state;
    return S_OK;
}

STaskStepResult CTWork_AdvWedObject::Step(CTaskInfo* task) {
    CTWork_AdvWedObject* work = WorkOf(task);
    if (!work) return TASK_STEP_ERROR;
    if (work->Playing) {
        HRESULT hr = work->Animation.Advance(static_cast<int32_t>(GetEffectFrameMilliseconds()));
        if (FAILED(hr)) {
            REPORT_HR(hr);
            return TASK_STEP_ERROR;
        }
        // The time is set to the length before the evaluation below, so the last evaluated pose is
        // the one at the very end, however far the frame's milliseconds ran past it. With Playing
        // cleared, later steps leave the record alone.
        if (!work->Animation.IsLooping() && work->Animation.IsFinished()) {
            work->Playing = false;
            work->Animation.StartAt(work->Animation.GetLength());  // the end pose is held
        }
        if (FAILED(work->EvaluateAnimation())) return TASK_STEP_ERROR;
    }
    // The state runs whether or not an animation plays, so an object without one still gets its
    // drawing enabled.
    if (work->State < kAdvWedStateCount) kStates[work->State](work);
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTWork_AdvWedObject::DrawStep(CTaskInfo* task) {
    CTWork_AdvWedObject* work = WorkOf(task);
    if (!work) return TASK_STEP_ERROR;
    if (!work->DrawEnabled || !work->Animation.HasKeys(TRACK_FADE_COLOR)) return TASK_STEP_CONTINUE;
    // A scene that cannot be begun costs this frame's fill but keeps the task running, whereas a
    // failed fill below ends in a task error.
    if (FAILED(BeginEffectScene())) return TASK_STEP_CONTINUE;
    const RECT screen = {0, 0, 1280, 720};
    HRESULT hr = FillRectToDevice(g_Graphics.GetDevice(), &screen, 0, 0, 1.0f, 1.0f, 0,
                                  work->Params.Words[kAdvWedFadeColourWord], work->Params.FadeOpacity, 0);
    // Comes before the check of hr so that the begun scene is ended on the failure path too.
    EndEffectScene();
    if (FAILED(hr)) {
        REPORT_HR(hr);
        return TASK_STEP_ERROR;
    }
    return TASK_STEP_CONTINUE;
}

HRESULT CreateAdvWedObject(CTaskInfo** slot, CTaskInfo* parent, const SAdvWedCreateParam* param) {
    if (!param) FAIL_RETURN(E_INVALIDARG);
    CTaskInfo* task = CreateTask(SRC_LOC, slot, L"AdvWedObject");
    if (!task) FAIL_RETURN(E_FAIL);
    CTaskWorkAlloc<CTWork_AdvWedObject> alloc;
    // The cast gives null both when no work was made and when the task holds a work of another
    // class; either way the creation fails with E_FAIL.
    auto* work = dynamic_cast<CTWork_AdvWedObject*>(
        GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_AdvWedObject)));
    HRESULT hr = work ? work->Init(task, param) : REPORTED(E_FAIL);
    if (FAILED(hr)) {
        ReleaseTask(task, __FILE__, __LINE__);
        return REPORT_HR(hr);
    }
    // Both priorities are set before the task is inserted under its parent. Until the insertion
    // succeeds this function must release the task itself on a failure.
    task->MvPrio() = param->MovePriority;
    task->DrPrio() = param->DrawPriority;
    if (!InsertTask(parent, task)) {
        ReleaseTask(task, __FILE__, __LINE__);
        FAIL_RETURN(E_FAIL);
    }
    return S_OK;
}

HRESULT LoadAdvWedAnimation(CTaskInfo* task, const wchar_t* name, bool loop) {
    CTWork_AdvWedObject* work = nullptr;
    HRESULT hr = FetchWork(task, &work);
    if (FAILED(hr)) return hr;
    if (!name) FAIL_RETURN(E_INVALIDARG);
    wchar_t content[MAX_PATH];
    hr = StringCchPrintfW(content, MAX_PATH, L"%ls%ls.dta", kAnimFolder, name);
    if (FAILED(hr)) return REPORT_HR(hr);
    bool inArchive = false;
    hr = ContentExists(kArchive, content, &inArchive);
    bool binary = true;
    // Not found is the one failure that leads to the second name: for "fade", "anim\fade.dta" is
    // tried first and then "anim\fade.def". Other failures are returned. The second name is not
    // looked up beforehand, so its absence shows when it is opened.
    if (hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) {
        binary = false;
        hr = StringCchPrintfW(content, MAX_PATH, L"%ls%ls.def", kAnimFolder, name);
    }
    if (FAILED(hr)) return REPORT_HR(hr);
    CPartialFile file;
    hr = OpenContent(&file, kArchive, content, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    uint32_t size = 0;
    hr = file.GetSize(&size);
    if (SUCCEEDED(hr)) hr = file.Seek(0, FILE_BEGIN);
    // Must be set before the call below, which takes no argument for the form and reads this flag
    // from the work.
    work->BinaryDefinition = binary;
    if (SUCCEEDED(hr)) hr = LoadAdvWedAnimationFromFile(task, file.GetHandle(), size, loop);
    // Reached after a failed size, seek or load as well, so the file is closed on each path once
    // it has been opened.
    file.Close();
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// Parses in the form BinaryDefinition names: a direct caller gets the text form unless an earlier
// LoadAdvWedAnimation on this task found a ".dta". Loading neither starts playback nor evaluates,
// so the record changes at the next evaluation.
HRESULT LoadAdvWedAnimationFromFile(CTaskInfo* task, HANDLE file, uint32_t size, bool loop) {
    CTWork_AdvWedObject* work = nullptr;
    HRESULT hr = FetchWork(task, &work);
    if (FAILED(hr)) return hr;
    if (!file || file == INVALID_HANDLE_VALUE) FAIL_RETURN(E_INVALIDARG);
    hr = work->Animation.SetLoop(loop);
    if (SUCCEEDED(hr)) hr = work->Animation.Load(file, size, work->BinaryDefinition);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// Starts from the animation's present time without rewinding, so an animation held at its end
// needs RewindAdvWedAnimation first. An empty animation is refused with E_ABORT. The evaluation
// here updates the record at once instead of at the next Step.
HRESULT PlayAdvWedAnimation(CTaskInfo* task) {
    CTWork_AdvWedObject* work = nullptr;
    HRESULT hr = FetchWork(task, &work);
    if (FAILED(hr)) return hr;
    if (work->Animation.GetLength() == 0) FAIL_RETURN(E_ABORT);
    work->Playing = true;
    return work->EvaluateAnimation();
}

HRESULT StopAdvWedAnimation(CTaskInfo* task) {
    CTWork_AdvWedObject* work = nullptr;
    HRESULT hr = FetchWork(task, &work);
    if (FAILED(hr)) return hr;
    work->Playing = false;
    // An animation of length 0 has no pose to evaluate, and stopping it counts as success.
    return work->Animation.GetLength() != 0 ? work->EvaluateAnimation() : S_OK;
}

bool IsAdvWedAnimationPlaying(CTaskInfo* task) {
    CTWork_AdvWedObject* work = WorkOf(task);
    return work && work->Playing;
}

HRESULT RewindAdvWedAnimation(CTaskInfo* task) {
    CTWork_AdvWedObject* work = nullptr;
    HRESULT hr = FetchWork(task, &work);
    // For an empty animation hr is still S_OK here, so rewinding nothing succeeds. Playing is not
    // touched: a running animation goes on from 0.
    if (FAILED(hr) || work->Animation.GetLength() == 0) return hr;
    hr = work->Animation.StartAt(0);
    if (FAILED(hr)) return REPORT_HR(hr);
    return work->EvaluateAnimation();
}

HRESULT EndAdvWedAnimation(CTaskInfo* task) {
    CTWork_AdvWedObject* work = nullptr;
    HRESULT hr = FetchWork(task, &work);
    if (FAILED(hr)) return hr;
    // Cleared before the jump so that the next Step does not advance beyond the end pose set here.
    work->Playing = false;
    hr = work->Animation.StartAt(work->Animation.GetLength());
    if (FAILED(hr)) return REPORT_HR(hr);
    return work->EvaluateAnimation();
}

HRESULT ClearAdvWedAnimation(CTaskInfo* task) {
    CTWork_AdvWedObject* work = nullptr;
    HRESULT hr = FetchWork(task, &work);
    if (FAILED(hr)) return hr;
    // The parameter record keeps its last fade colour and opacity, and Playing keeps its value.
    work->Animation.Clear();
    return S_OK;
}

bool IsAdvWedAnimationLooping(CTaskInfo* task) {
    CTWork_AdvWedObject* work = WorkOf(task);
    return work && work->Animation.IsLooping();
}

bool IsAdvWedAnimationFinished(CTaskInfo* task) {
    CTWork_AdvWedObject* work = WorkOf(task);
    return work && work->Animation.IsFinished();
}

HRESULT GetAdvWedParams(CTaskInfo* task, SAdvWedParams* out) {
    CTWork_AdvWedObject* work = nullptr;
    HRESULT hr = FetchWork(task, &work);
    if (FAILED(hr)) return hr;
    if (!out) FAIL_RETURN(E_INVALIDARG);
    *out = work->Params;
    return S_OK;
}

namespace {
// The range is not checked here: first + count must stay within the 17 words. The callers below
// write words 1 to 3, 4 to 6 and 7.
HRESULT SetWords(CTaskInfo* task, uint32_t first, const uint32_t* values, uint32_t count) {
    CTWork_AdvWedObject* work = nullptr;
    HRESULT hr = FetchWork(task, &work);
    if (FAILED(hr)) return hr;
    for (uint32_t i = 0; i < count; ++i) work->Params.Words[first + i] = values[i];
    return S_OK;
}
}  // namespace

HRESULT SetAdvWedParamsA(CTaskInfo* task, uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t values[3] = {a, b, c};
    return SetWords(task, 1, values, 3);
}

HRESULT SetAdvWedParamsB(CTaskInfo* task, uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t values[3] = {a, b, c};
    return SetWords(task, 4, values, 3);
}

HRESULT SetAdvWedParamValue(CTaskInfo* task, uint32_t value) { return SetWords(task, 7, &value, 1); }

namespace {
HRESULT CallWork(CTaskInfo* task, HRESULT (CTWork_AdvWedObject::*operation)()) {
    CTWork_AdvWedObject* work = nullptr;
    HRESULT hr = FetchWork(task, &work);
    return FAILED(hr) ? hr : (work->*operation)();
}
}  // namespace

HRESULT LoadAdvWedModel(CTaskInfo* task) { return CallWork(task, &CTWork_AdvWedObject::LoadModel); }
HRESULT ReleaseAdvWedModel(CTaskInfo* task) { return CallWork(task, &CTWork_AdvWedObject::ReleaseModel); }
HRESULT SuspendAdvWedModel(CTaskInfo* task) { return CallWork(task, &CTWork_AdvWedObject::SuspendModel); }
HRESULT ResumeAdvWedModel(CTaskInfo* task) { return CallWork(task, &CTWork_AdvWedObject::ResumeModel); }

HRESULT SetAdvWedState(CTaskInfo* task, uint32_t state) {
    CTWork_AdvWedObject* work = nullptr;
    HRESULT hr = FetchWork(task, &work);
    return FAILED(hr) ? hr : work->SetState(state);
}

HRESULT ShowAdvWedObject(CTaskInfo* task, bool show) {
    CTWork_AdvWedObject* work = nullptr;
    HRESULT hr = FetchWork(task, &work);
    if (FAILED(hr)) return hr;
    // Visibility belongs to the task and is separate from DrawEnabled, which the state machine
    // sets. The work is fetched just to refuse tasks of another class.
    SetTaskVisible(task, show);
    return S_OK;
}

// The buffer must hold 75 bytes: the tag at 0, 17 words from 4 to 71, the opacity at 72 and the
// CRC of those 73 bytes at 73. The Reserved bytes are not stored.
void EncodeAdvWedRecord(uint8_t* out, const SAdvWedParams& params) {
    memcpy(out, kRecordTag, 4);
    for (uint32_t i = 0; i < 17; ++i) ByteOrder::PutU32(out + 4 + i * 4, params.Words[i]);
    out[72] = params.FadeOpacity;
    ByteOrder::PutCrc(out + 73, UpdateCrc16(out, 73, nullptr));
}

HRESULT DecodeAdvWedRecord(const uint8_t* data, uint32_t size, SAdvWedParams* params) {
    if (!data || !params) FAIL_RETURN(E_INVALIDARG);
    // Running the CRC over the record together with its stored CRC gives 0 when nothing has
    // changed, which is why that is high byte first. Bytes beyond the first 75 are ignored.
    if (size < kAdvWedRecordSize || memcmp(data, kRecordTag, 4) != 0 ||
        UpdateCrc16(data, kAdvWedRecordSize, nullptr) != 0)
        FAIL_RETURN(E_DATA_DAMAGED);
    // Decoded into a zeroed local and copied at the end, so a refused record leaves the caller's
    // parameters untouched and the Reserved bytes come out as 0.
    SAdvWedParams read = {};
    for (uint32_t i = 0; i < 17; ++i) read.Words[i] = ByteOrder::GetU32(data + 4 + i * 4);
    read.FadeOpacity = data[72];
    *params = read;
    return S_OK;
}

HRESULT WriteAdvWedRecord(IRWFile* file, const SAdvWedParams* params) {
    if (!file || !params) FAIL_RETURN(E_INVALIDARG);
    uint8_t record[kAdvWedRecordSize];
    EncodeAdvWedRecord(record, *params);
    HRESULT hr = file->Write(record, kAdvWedRecordSize);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT ReadAdvWedRecord(IRFile* file, SAdvWedParams* params) {
    if (!file || !params) FAIL_RETURN(E_INVALIDARG);
    uint8_t record[kAdvWedRecordSize];
    HRESULT hr = file->Read(record, kAdvWedRecordSize);
    if (FAILED(hr)) return REPORT_HR(hr);
    return DecodeAdvWedRecord(record, kAdvWedRecordSize, params);
}

}  // namespace AdvPart
