// Script commands 112 to 123 and 128 to 131: the whole-screen effects during a scene
// (vibration, flash, the surprise echo zoom, shake, speed lines and smoothing).
//
// Each effect runs as a child task of the adventure task in its own slot of the adventure
// work. A timed effect leaves a wait callback on the thread that ends with the effect (or
// stops it on interrupting input or skipping); an endless vibration, shake or set of speed
// lines, and the smoothing, are recorded in the adventure work's save block so that they
// start again when a saved game is loaded.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/EffectControl/ScreenEffect/ScreenVibrate.h"
#include "Common/ScenarioControl/ScenarioTask.h"

// Draw priority of the "front" layer, used by the commands without layer parameters.
constexpr uint32_t kEffectFrontBase = 0x06000000;
// Surprise presets 0..kSurpriseLastPreset.
constexpr uint32_t kSurpriseLastPreset = 8;
// Longest time the smoothing commands accept (ms) and their largest radius.
constexpr int32_t kSmoothMaxTime = 30000;
constexpr int32_t kSmoothMaxRadius = 100;

// One row of the surprise presets.
struct SSurprisePreset {
    float ScaleStep;  // x and y
    int32_t EchoAlpha;
    int32_t EchoBlend;
    uint32_t Echoes;
    uint32_t OverlayColour;  // 0x00BBGGRR
    uint32_t OverlayAlpha;
    uint32_t OverlayBlend;
};
const SSurprisePreset& GetSurprisePreset(uint32_t preset);

// The draw priority of an effect at a layer (0 the effect's own "front", 1 "bg", 2 "mid",
// 3 "front", 4 "top most") plus a priority within it.
uint32_t GetEffectDrawPriority(uint32_t layer, uint32_t priority);

// The vibration block of the script's values: amplitudes in pixels, scales in percent,
// rotation in tenths of a degree (both taken as their low 16 bits), speed in wave steps per
// second, time in ms (0 endless).
SVibrationParam MakeVibrationParam(int32_t time, int32_t speed, int32_t amplitudeX, int32_t amplitudeY,
                                   int32_t scaleX, int32_t scaleY, int32_t rotation);

// The wait callbacks, one per effect.
HRESULT WaitVibrateEnd(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT WaitFlashEnd(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT WaitSurpriseEnd(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT WaitShakeEnd(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT WaitSpeedLinesEnd(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
// Waits while the vibration runs, whatever the input, then moves on at once.
HRESULT WaitVibrateEndNoInput(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
// A handler of the family that no command reaches: E_NOTIMPL.
HRESULT ScreenEffectNotImplemented(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);

// Puts the screen-effect commands into a command table of count entries.
void RegisterScreenEffectCommands(ScriptHandler* table, uint32_t count);
