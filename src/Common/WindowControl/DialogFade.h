// The open and close animation of the dialogs: over its duration the opacity runs from 0 to
// 255 (or back) and the band grows from 70 % of its height to full (or shrinks back). With
// interface animation switched off, or while fast forward is held, it ends at once.
#pragma once
#include <cstdint>

struct SDialogFade {
    uint32_t Time = 0;  // ms into the animation
    uint8_t Opacity = 0;
    float ScaleX = 1.0f, ScaleY = 1.0f;

    void Restart() { Time = 0; }
    void SetOpen() {
        Opacity = 255;
        ScaleX = ScaleY = 1.0f;
    }
    // Advances the opening (or closing) by elapsed ms; true once it has ended.
    bool Step(uint32_t elapsed, uint32_t duration, bool opening);
};
