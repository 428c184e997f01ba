// STAND-IN for the in-game settings: the in-game settings screen opens nothing: it only
// counts the requests it accepted.
#pragma once
#include <windows.h>
#include <cstdint>

// The in-game settings screen: 0x80040200 while an interrupting screen is pending or running.
HRESULT StartConfigMode(uint8_t* closedByClick);
// The requests StartConfigMode accepted, and the count back to 0.
uint32_t GetConfigModeStartCount();
void ResetConfigModeStartCount();
