// STAND-IN: two services the picture loaders call whose owners have not landed yet: the
// program's global graphics device object and the power-of-two edge rule of the save data.
// Each is replaced by its owner's real one; the signatures are what the callers use.
#pragma once
#include <cstdint>

class CGraphics;

// The global graphics device object; null until one is set (the program sets its global,
// tests set their own device object).
CGraphics* GetGlobalGraphics();
void SetGlobalGraphicsStandIn(CGraphics* graphics);

// The smallest power of two, from 1 up to 2^31, not below the larger of a and b;
// 0xFFFFFFFF when the larger value exceeds 2^31.
uint32_t RoundUpToPowerOfTwo(uint32_t a, uint32_t b);
