/*
 * Keeps the play-mode switches as plain globals and the interrupt flag behind a getter and setter.
 */
#include "Common/Utilitys/PlayModes.h"

bool g_SkipMode = false;
bool g_AutoMode = false;

namespace {
bool g_interrupt = false;
}

void ClearPlayModes() {
    g_SkipMode = false;
    g_AutoMode = false;
}

bool GetSkipFlag() { return g_interrupt; }

bool SetSkipFlag(bool flag) {
    g_interrupt = flag;
    return flag;
}
