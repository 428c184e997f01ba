// The program's one UI control, and the reading of a frame's key-guide sets from the
// input layer.
#include <new>

#include "Common/UserInterface/GsUIF.h"
#include "Lib/app/InputServices.h"

namespace GsUIF {

namespace {

// The key-guide bits that the keyboard and the mouse buttons give.
struct SKeyGuideKey {
    int VirtualKey;
    uint32_t Bit;
};
constexpr SKeyGuideKey kKeys[] = {
    {VK_LBUTTON, KG_LCLICK}, {VK_RBUTTON, KG_RCLICK}, {VK_MBUTTON, KG_MCLICK}, {VK_UP, KG_UP},
    {VK_DOWN, KG_DOWN},      {VK_LEFT, KG_LEFT},      {VK_RIGHT, KG_RIGHT},    {VK_RETURN, KG_DECIDE},
    {VK_SPACE, KG_DECIDE},   {VK_ESCAPE, KG_CANCEL},
};
constexpr uint32_t kRepeatDelay = 400;
constexpr uint32_t kRepeatInterval = 80;

struct SKeyGuideState {
    uint32_t Held = 0;
    uint32_t DeferredRelease = 0;
    uint32_t HoldTime = 0;
    uint32_t RepeatClock = 0;
};
SKeyGuideState g_keys;
FrameInputSourceFn g_source = nullptr;

}  // namespace

void SetFrameInputSource(FrameInputSourceFn fn) { g_source = fn; }

// The input layer's state object carries the mouse position and the game keys pressed in this
// frame; the key-guide sets are derived here from the keys' current state. A button pressed
// and released between two frames counts as held in this frame and released in the next, so
// that every press is also seen to end.
void ReadFrameInput(CInputPlus* input, uint32_t milliseconds, SFrameInput* out) {
    if (!out) return;
    *out = {};
    if (g_source && g_source(out)) return;
    if (!input) return;
    uint32_t held = 0;
    for (const SKeyGuideKey& k : kKeys)
        if (GetAsyncKeyState(k.VirtualKey) & 0x8000) held |= k.Bit;
    // The input layer also counts the decide keys as its first game key: not a click then.
    uint32_t pressedMouse = static_cast<uint32_t>(input->KeysPressed) & (KG_LCLICK | KG_RCLICK);
    if (held & KG_DECIDE) pressedMouse &= ~KG_LCLICK;
    const uint32_t quick = pressedMouse & ~held & ~g_keys.Held;
    held |= quick;
    const uint32_t triggered = (held & ~g_keys.Held) | (pressedMouse & ~g_keys.Held);
    const uint32_t released = (g_keys.Held & ~held) | g_keys.DeferredRelease;
    uint32_t repeated = triggered;
    if (held != 0 && held == g_keys.Held) {
        g_keys.HoldTime += milliseconds;
        if (g_keys.HoldTime >= kRepeatDelay) {
            g_keys.RepeatClock += milliseconds;
            if (g_keys.RepeatClock >= kRepeatInterval) {
                g_keys.RepeatClock = 0;
                repeated |= held;
            }
        }
    } else {
        g_keys.HoldTime = 0;
        g_keys.RepeatClock = 0;
    }
    g_keys.DeferredRelease = quick;
    g_keys.Held = held & ~quick;
    out->Held = held;
    out->Triggered = triggered;
    out->Repeated = repeated;
    out->Released = released & ~held;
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
