// External characters: loading the definition file "eudd" (".dtax" text form or ".bin"
// binary form) from the data folder at start-up, and the placeholder lookup.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/TextControl/EudcDatabase.h"

// Font-table ids of the two external kinds (number in the low 24 bits).
constexpr uint32_t FONT_ID_EXTERNAL_SINGLE = 0x1000000;
constexpr uint32_t FONT_ID_EXTERNAL_DOUBLE = 0x2000000;

HRESULT LoadExternalCharacters(const wchar_t* dataFolder);
void ReleaseExternalCharacters();
// Turns a placeholder character into (font id, code); false (nothing changed) for another.
bool LookupExternalCharacter(uint32_t* character, uint32_t* font);
