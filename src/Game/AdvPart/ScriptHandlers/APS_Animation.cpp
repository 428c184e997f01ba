// Script commands 163 to 168: picture animations (numbered frame series from the effect
// archive) as screen objects: loaded, played, waited for, started, paused and deleted. The
// animation number is the object key.
#include "Game/AdvPart/ScriptHandlers/APS_Animation.h"

#include <new>

#include "Common/AdvObject/ObjectFunctions.h"
#include "Common/AdvObject/PictAnim.h"
#include "Common/EffectControl/ScreenEffect/EffectBase.h"
#include "Common/ScenarioControl/ParamAccess.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/PlayModes.h"
#include "Game/AdvPart/GameCommandTable.h"
#include "Game/AdvPart/ScriptHandlers/APS_Support.h"
#include "Lib/app/Report.h"

using AdvObject::CManager;

namespace {

// Gets the thread's wait object as the type the handler expects. Any result other than S_OK counts
// as a failure: a success code such as S_FALSE is turned into E_POINTER, so callers may use the
// pointer whenever this succeeds.
template <class TWork>
HRESULT FetchWork(CScenarioThread* thread, TWork** work) {
    HRESULT hr = GetCommandWorkAs(work, thread->CommandWork);
    if (hr == S_OK) return S_OK;
    return REPORT_HR(FAILED(hr) ? hr : E_POINTER);
}

// 163 and 164 (number, layer, priority, name, first, last, frame time, loop). The name goes
// to the object layer, which keeps it below the data folder.
HRESULT CreateAnimationCommand(CScenarioThread* thread, bool streaming, bool playing, uint32_t* key) {
    // Shared by 163 and 164, which differ only in the streaming and playing flags. The key is
    // written before the object is created, so callers must use it only when the result is a
    // success.
    CheckInterruptInput();
    int32_t v[8] = {};
    const char* name = nullptr;
    {
        // The inner block limits the life of the parameter list, which must outlast the conversion
        // of the name and the creation call.
        CParamCtrl3 params(&thread->Access);
        HRESULT hr = params.ParamSetup(8);
        if (FAILED(hr)) return REPORT_HR(hr);
        for (uint32_t i = 0; i < 8; ++i) {
            // Parameter 3 is the name, so v[3] stays 0 and is not used.
            hr = i == 3 ? params.GetString(i, &name) : params.GetInt(i, &v[i]);
            if (FAILED(hr)) return REPORT_HR(hr);
        }
        // The string lives in the parameter list: converted while the list is held.
        const CWideParam wide(name);
        *key = static_cast<uint32_t>(v[0]);
        // A null name is passed on as null instead of the converted text. v[4] and v[5] are the
        // first and last frame, v[6] the frame time.
        hr = AdvObject::CreateAnimationObject(AdvObject::GetCommandManager(), *key, static_cast<uint32_t>(v[1]),
                                              static_cast<uint32_t>(v[2]), name ? wide.Get() : nullptr, v[4], v[5], v[6],
                                              v[7] != 0, streaming, playing);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

// Polls the load started by command 163. Returning S_OK without stepping keeps this handler in
// place, so the script stays on the command until loading ends.
HRESULT WaitAnimationLoad(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CVekWork_Animation_LoadWait* work = nullptr;
    HRESULT hr = FetchWork(thread, &work);
    if (FAILED(hr)) return hr;
    if (AdvObject::IsAnimationLoading(AdvObject::GetCommandManager(), work->ObjectKey)) return S_OK;
    return StepToNextCommand(thread, again);
}

// 163: every frame loaded (in the background) before the script goes on; not playing.
HRESULT LoadAnimation(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    uint32_t key = 0;
    HRESULT hr = CreateAnimationCommand(thread, false, false, &key);
    if (FAILED(hr)) return hr;
    CVekWork_Animation_LoadWait* work = new (std::nothrow) CVekWork_Animation_LoadWait;
    if (!work) return REPORTED(E_OUTOFMEMORY);
    // The wait keeps the key rather than a pointer, so the object is looked up anew at each poll.
    work->ObjectKey = key;
    work->ModuleKey = AdvObject::kAnimationModuleKey;
    // The work must be in place before the handler runs, since the handler begins by fetching it.
    SetCommandWork(thread, work);
    SetHandler(thread, WaitAnimationLoad, nullptr);
    return S_OK;
}

// 164: plays at once, each next frame loading while the current one shows.
HRESULT PlayAnimation(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    uint32_t key = 0;
    HRESULT hr = CreateAnimationCommand(thread, true, true, &key);
    if (FAILED(hr)) return hr;
    return StepToNextCommand(thread, again);
}

// Null when either the object or the requested module is absent, so an object of another kind
// under the same number is not taken for an animation.
AdvObject::CModule* FindAnimationModule(CManager* manager, uint32_t key, uint32_t moduleKey) {
    AdvObject::CObject* object = manager->FindObject(key);
    return object ? object->FindModule(moduleKey) : nullptr;
}

// Waits until the animation is no longer busy or the wait is cut short, then shows the last frame
// and deletes the object. Waiting thus also ends the animation's life, and a script needs no
// command 166 after it.
HRESULT WaitAnimationEnd(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CVekWork_AnimationWait* work = nullptr;
    HRESULT hr = FetchWork(thread, &work);
    if (FAILED(hr)) return hr;
    // Skipping and disabled transitions end the wait even when the script did not allow cutting by
    // input.
    bool finish = GetSkipFlag() || !IsTransitionEnabled();
    if (work->CutByInput) {
        if (IsInterruptInput()) {
            // An interrupt sets the skip flag as well, so later waits that test it end too; a wait
            // skip request below ends only this one.
            SetSkipFlag(true);
            finish = true;
        }
        if (IsWaitSkipRequested()) finish = true;
    }
    CManager* manager = AdvObject::GetCommandManager();
    // Looked up at each step, because the object may have gone since the last one. A missing
    // module ends the wait instead of holding the script forever.
    AdvObject::CModule* module = FindAnimationModule(manager, work->ObjectKey, work->ModuleKey);
    if (module && module->IsBusy() && !finish) return S_OK;
    if (module) module->Finish();  // shows its last frame
    manager->DeleteObjectByKey(work->ObjectKey);
    return StepToNextCommand(thread, again);
}

// 165 (number, cut by input)
HRESULT WaitAnimation(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t v[2] = {};
    HRESULT hr = ReadCommandInts(thread, 2, v);
    if (FAILED(hr)) return hr;
    const uint32_t key = static_cast<uint32_t>(v[0]);
    if (!FindAnimationModule(AdvObject::GetCommandManager(), key, AdvObject::kAnimationModuleKey))
        return StepToNextCommand(thread, again);
    CVekWork_AnimationWait* work = new (std::nothrow) CVekWork_AnimationWait;
    if (!work) return REPORTED(E_OUTOFMEMORY);
    work->ObjectKey = key;
    work->ModuleKey = AdvObject::kAnimationModuleKey;
    // Any non-zero second parameter allows input to end the wait.
    work->CutByInput = v[1] != 0;
    SetCommandWork(thread, work);
    SetHandler(thread, WaitAnimationEnd, nullptr);
    *again = IsWaitSkipRequested() || !IsTransitionEnabled();
    return S_OK;
}

// 166 (number)
HRESULT DeleteAnimation(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t key = 0;
    HRESULT hr = ReadCommandInts(thread, 1, &key);
    if (FAILED(hr)) return hr;
    AdvObject::GetCommandManager()->DeleteObjectByKey(static_cast<uint32_t>(key));
    return StepToNextCommand(thread, again);
}

// 167 and 168 (number)
template <bool Playing>
HRESULT SetAnimationPlayingCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t key = 0;
    HRESULT hr = ReadCommandInts(thread, 1, &key);
    if (FAILED(hr)) return hr;
    CManager* manager = AdvObject::GetCommandManager();
    // A number without an animation makes the command do nothing, and the script continues without
    // an error.
    if (FindAnimationModule(manager, static_cast<uint32_t>(key), AdvObject::kAnimationModuleKey))
        AdvObject::SetAnimationPlaying(manager, static_cast<uint32_t>(key), Playing);
    return StepToNextCommand(thread, again);
}

}  // namespace

// Each entry pairs a command number with its handler. The wait handlers are not listed, as they
// are installed only by the commands that need them.
void RegisterAnimationCommands(ScriptHandler* table, uint32_t count) {
    static const SCommandEntry kEntries[] = {
        {163, LoadAnimation},   {164, PlayAnimation},   {165, WaitAnimation},
        {166, DeleteAnimation}, {167, SetAnimationPlayingCommand<true>}, {168, SetAnimationPlayingCommand<false>},
    };
    PutCommandEntries(table, count, kEntries);
}
