/*
 * Wraps the frame services, system settings, graphics object and task tree for the screen effects.
 * A drawing pass runs between BeginEffectScene and EndEffectScene, and a start ends in
 * InsertEffectTask, which falls back on AbandonEffectTask. Record tags go through the same cursor
 * and running CRC as the fields around them.
 */
#include "Common/EffectControl/ScreenEffect/EffectBase.h"

#include <cstring>

#include "Common/AdvObject/AdvModule.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/TaskSystem/FrameServices.h"


uint32_t GetEffectFrameMilliseconds() { return GetTaskFrameInput().Milliseconds; }

bool IsTransitionEnabled() { return g_systemInf.IsTransitionEnabled(false); }
void SetTransitionEnabled(bool on) {
    const uint32_t bits = g_systemInf.IsTransitionEnabled(true);
    // Bit 0 is the switch; the other bits are written back as read.
    g_systemInf.SetTransitionEnabled(on ? bits | 1 : bits & ~1u);
}
bool IsHeavyImageEffectEnabled() { return g_systemInf.IsHeavyImageEffectEnabled(); }
void SetHeavyImageEffectEnabled(bool on) {
    const uint32_t bits = g_systemInf.IsHeavyImageEffectEnabled(true);
    g_systemInf.SetHeavyImageEffectEnabled(on ? bits | 1 : bits & ~1u);
}

CVTexture* GetEffectWorkTexture() { return GetScreenWorkTexture(); }

HRESULT BeginEffectScene() {
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetFullViewport();
    return g_Graphics.BeginScene();
}

void EndEffectScene() { g_Graphics.EndScene(); }

HRESULT AbandonEffectTask(CTaskInfo* task, HRESULT hr) {
    if (task) ReleaseTask(task, __FILE__, __LINE__);
    return ReportHResult(SRC_LOC, hr);
}

HRESULT InsertEffectTask(CTaskInfo* parent, CTaskInfo* task) {
    if (!task) FAIL_RETURN(E_INVALIDARG);
    // After a refusal the task has been released, so the caller must not touch it again.
    if (InsertTask(parent, task, 1)) return S_OK;
    return AbandonEffectTask(task, E_FAIL);
}

bool PutRecordTag(uint8_t** cursor, uint32_t* remaining, uint16_t* crc, const char (&tag)[5]) {
    // Four of the five characters: the literal's terminating zero stays out of the record.
    return AdvObject::PutBytes(cursor, remaining, crc, tag, 4);
}

bool TakeRecordTag(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc, const char (&tag)[5]) {
    char seen[4];
    return AdvObject::TakeBytes(cursor, remaining, crc, seen, 4) && std::memcmp(seen, tag, 4) == 0;
}
