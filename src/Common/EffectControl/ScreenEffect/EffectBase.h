// What the screen effects share: the frame time they step by, the settings that gate
// their drawing, the shared screen copy they redraw, and the framing of their saved records.
#pragma once
#include <windows.h>
#include <cstdint>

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
