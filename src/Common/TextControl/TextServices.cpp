// STAND-IN: see TextServices.h.
#include "Common/TextControl/TextServices.h"

#include <cmath>

HRESULT RegisterPrivateFonts(const wchar_t* dataFolder) { return dataFolder ? S_OK : E_INVALIDARG; }
void ReleasePrivateFonts() {}
HRESULT BuildFontTable(const wchar_t* dataFolder) { return dataFolder ? S_OK : E_INVALIDARG; }
void DestroyFontTable() {}
void ClearTextHistory() {}
void ReleaseSystemVoices() {}
void ImeHookStartComposition(HWND, WPARAM, LPARAM) {}
void ImeHookEndComposition(HWND, WPARAM, LPARAM) {}
void ImeHookComposition(HWND, WPARAM, LPARAM) {}

void FillGlyphAlphaCurve(uint8_t* table) {
    table[0] = 0;
    table[255] = 255;
    for (int i = 1; i < 255; ++i) {
        double value = std::sqrt(i / 255.0) * 255.0 * 1.1;
        table[i] = value >= 255.0 ? 255 : static_cast<uint8_t>(value);
    }
}
