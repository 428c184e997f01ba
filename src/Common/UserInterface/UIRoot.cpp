// The program's one UI control, and the reading of a frame's key-guide sets from the
// input layer.
#include <new>

#include "Common/UserInterface/GsUIF.h"
#include "Lib/app/InputPlus.h"

namespace GsUIF {

namespace {
FrameInputSourceFn g_source = nullptr;
}  // namespace

void SetFrameInputSource(FrameInputSourceFn fn) { g_source = fn; }

// The input layer's game-key sets of this frame carry the key-guide bits in their low 32
// bits, with its own auto-repeat; the mouse position and idle time come with them.
void ReadFrameInput(CInputPlus* input, uint32_t milliseconds, SFrameInput* out) {
    (void)milliseconds;
    if (!out) return;
    *out = {};
    if (g_source && g_source(out)) return;
    if (!input) return;
    out->Held = static_cast<uint32_t>(input->KeysHeld);
    out->Triggered = static_cast<uint32_t>(input->KeysTriggered);
    out->Repeated = static_cast<uint32_t>(input->KeysRepeated);
    out->Released = static_cast<uint32_t>(input->KeysReleased);
    out->MouseX = input->MouseX;
    out->MouseY = input->MouseY;
    out->MouseIdle = input->MouseIdleTime;
}

}  // namespace GsUIF

namespace {
GsUIF::CControl* g_uiRoot = nullptr;
}

bool InitUIRoot() {
    if (!g_uiRoot) g_uiRoot = new (std::nothrow) GsUIF::CControl;
    return g_uiRoot && g_uiRoot->Initialize();
}

void ReleaseUIRoot() {
    delete g_uiRoot;
    g_uiRoot = nullptr;
}

GsUIF::CControl* GetUIRoot() { return g_uiRoot; }
