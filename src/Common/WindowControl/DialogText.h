// Text of the dialogs: one call that lays a string out in a text field over the logical
// screen in the dialogs' font and measures its glyph images.
#pragma once
#include <windows.h>

#include <cstdint>

class CTextField;

struct SDialogTextStyle {
    uint32_t FontId = 2;
    uint16_t FontSize = 28;
    uint32_t Color = 0xFFFFFF;
    uint32_t Opacity = 255;
    uint32_t OutlineColor = 0x202020;
    uint32_t OutlineOpacity = 255;
    uint32_t Alignment = 0x38;  // character alignment value: in-line start
};

// The character alignment of a dialog's alignment kind: 2 centre, 3 end, 4 distribute,
// anything else start.
uint32_t DialogTextAlignment(int32_t kind);
// Sets the text (null: empty) and gives the rectangle of its glyph images relative to the field.
HRESULT SetDialogText(CTextField* field, const wchar_t* text, const SDialogTextStyle& style, RECT* extent);
