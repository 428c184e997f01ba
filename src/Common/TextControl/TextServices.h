// The text engine's entry points used by the start-up and the shutdown, and the stand-ins
// of its parts not built yet (text history, system voices, IME hook).
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/TextControl/DrawText.h"
#include "Common/TextControl/Eudc.h"
#include "Common/TextControl/FontTable.h"

// The back log's history (BackLogControl) and the system voices (GameRes).
void ClearTextHistory();
void ReleaseSystemVoices();
// STAND-INS until the IME hook exists.
void ImeHookStartComposition(HWND window, WPARAM wParam, LPARAM lParam);
void ImeHookEndComposition(HWND window, WPARAM wParam, LPARAM lParam);
void ImeHookComposition(HWND window, WPARAM wParam, LPARAM lParam);
