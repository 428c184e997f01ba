// STAND-IN: see PictureStandIns.h.
#include "Common/Utilitys/PictureStandIns.h"

namespace {
CGraphics* g_graphicsStandIn = nullptr;
}

CGraphics* GetGlobalGraphics() { return g_graphicsStandIn; }

void SetGlobalGraphicsStandIn(CGraphics* graphics) { g_graphicsStandIn = graphics; }

uint32_t RoundUpToPowerOfTwo(uint32_t a, uint32_t b) {
    const uint32_t larger = a > b ? a : b;
    // Above 2^31 the doubling below would overflow to 0 and loop forever, so this returns first.
    // Sizes 300 and 200 give 512.
    if (larger > 0x80000000u) return 0xFFFFFFFFu;
    uint32_t edge = 1;
    while (edge < larger) edge <<= 1;
    return edge;
}
