/*
 * Turns elapsed time into a linear opacity and a square-root height curve.
 */
#include "Common/WindowControl/DialogFade.h"

#include <cmath>

#include "Common/SaveControl/SystemInf.h"
#include "Common/UserInterface/GsUIF.h"

bool SDialogFade::Step(uint32_t elapsed, uint32_t duration, bool opening) {
    Time += elapsed;
    const GsUIF::CControl* control = GetUIRoot();
    const uint32_t held = control ? control->GetLastInput().Held : 0;
    const bool ended =
        Time >= duration || !g_systemInf.IsInterfaceAnimationEnabled() || (held & GsUIF::KG_FAST_FORWARD) != 0;
    // Clamping keeps rise within 255. At 50 of 200 ms, opening gives opacity 63 and ScaleY 0.85;
    // closing gives 192 and about 0.96. A zero duration ends at once.
    if (ended) Time = duration;
    const float part = duration ? static_cast<float>(Time) / static_cast<float>(duration) : 1.0f;
    const uint32_t rise = duration ? Time * 255 / duration : 255;
    Opacity = static_cast<uint8_t>(opening ? rise : 255 - rise);
    ScaleX = 1.0f;
    ScaleY = 0.3f * std::sqrt(opening ? part : 1.0f - part) + 0.7f;
    return ended;
}
