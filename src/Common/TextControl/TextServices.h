// STAND-IN for the text engine: no private fonts, an empty font table, no back log.
#pragma once
#include <windows.h>
#include <cstdint>

HRESULT RegisterPrivateFonts(const wchar_t* dataFolder);
void ReleasePrivateFonts();
HRESULT BuildFontTable(const wchar_t* dataFolder);
void DestroyFontTable();
void ClearTextHistory();
void ReleaseSystemVoices();
void ImeHookStartComposition(HWND window, WPARAM wParam, LPARAM lParam);
void ImeHookEndComposition(HWND window, WPARAM wParam, LPARAM lParam);
void ImeHookComposition(HWND window, WPARAM wParam, LPARAM lParam);

// The glyph alpha curve: 0 at 0, 255 at 255, min(255, trunc(sqrt(i / 255) * 255 * 1.1)) between.
extern uint8_t g_GlyphAlphaCurve[256];
void FillGlyphAlphaCurve(uint8_t* table);
