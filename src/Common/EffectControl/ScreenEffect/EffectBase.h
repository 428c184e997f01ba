// What the screen effects share: the frame time they step by, the settings that gate
// their drawing, the shared screen copy they redraw, and the framing of their saved records.
#pragma once
#include <windows.h>
#include <cstdint>
#include <typeinfo>

#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/Report.h"

class CTaskInfo;
class CVTexture;

// Damaged saved record: wrong tag, failing CRC, too short, or a value out of its range.
constexpr HRESULT E_EFFECT_RECORD_DAMAGED = static_cast<HRESULT>(0x8007049C);

// Elapsed milliseconds of the current frame (the frame timer's clamped value).
uint32_t GetEffectFrameMilliseconds();

// The settings' "transitions on" and "heavy image effects on" switches (both start on).
bool IsTransitionEnabled();
void SetTransitionEnabled(bool on);
bool IsHeavyImageEffectEnabled();
void SetHeavyImageEffectEnabled(bool on);

// The render-target texture the effects copy the back buffer into (GetScreenWorkTexture).
CVTexture* GetEffectWorkTexture();

// Re-applies the default state block, sets the full viewport and begins the scene.
HRESULT BeginEffectScene();
void EndEffectScene();

// Record framing: the four-letter tag is written into and checked against the running CRC.
bool PutRecordTag(uint8_t** cursor, uint32_t* remaining, uint16_t* crc, const char (&tag)[5]);
bool TakeRecordTag(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc, const char (&tag)[5]);

// Creates an effect's task in the slot with its work (deleted by the task's release);
// null, reported, when either cannot be made (a task made is given back).
template <class TWork>
TWork* CreateEffectTask(CTaskInfo** slots, const wchar_t* name, CTaskInfo** out,
                        TaskStepFn releaseHandler = DeleteTaskWork) {
    CTaskInfo* task = CreateTask(SRC_LOC, slots, name);
    CTaskWorkAlloc<TWork> alloc;
    TWork* work = task ? dynamic_cast<TWork*>(GetTaskWork(task, releaseHandler, &alloc, typeid(TWork))) : nullptr;
    if (!work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return nullptr;
    }
    *out = task;
    return work;
}

// Gives back an effect task that is not in the tree yet, with its work; reports and
// returns the failure that stopped its start.
HRESULT AbandonEffectTask(CTaskInfo* task, HRESULT hr);

// Puts a prepared effect task into the tree; when the tree refuses it, the task and its
// work are given back (the owner's slot is cleared) and the failure is returned.
HRESULT InsertEffectTask(CTaskInfo* parent, CTaskInfo* task);
