// STAND-IN for the wait object of the adventure mode's choice commands: it holds up to ten
// choices, the glyph textures of their texts and the chosen index, opens the choice window
// under the adventure task and, once the window has ended, leaves the choice's number
// (index + 1, counting every choice the script gave) in the scenario variable "rv". The
// command handlers that fill it from the script, the auto save after the choice and the
// tray commands during the wait come with the adventure mode.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/TextControl/TextFieldCharTexture.h"
#include "Common/WindowControl/DestWindow.h"

class CVekWork_Dest {
public:
    CVekWork_Dest();
    ~CVekWork_Dest();
    CVekWork_Dest(const CVekWork_Dest&) = delete;
    CVekWork_Dest& operator=(const CVekWork_Dest&) = delete;

    // Adds a choice (state 0 selectable, 1 shown greyed, 2 left out); E_INVALIDARG past ten
    // choices or for a text of more than 60 characters.
    HRESULT AddChoice(const wchar_t* text, int32_t state);
    // Makes the glyph textures and opens the window (move priority 15, draw priority
    // 0xFE000005) into the slot under the adventure task, linked to the tray task.
    HRESULT Open(CTaskInfo** slot, CTaskInfo* adventureTask, CTaskInfo* trayTask);
    // Once per frame: done is set when the window no longer runs; "rv" is then set.
    HRESULT Poll(CTaskInfo* window, bool* done);

    SDestChoice Rows[kDestMaxChoices] = {};
    uint32_t ChoiceCount = 0;
    int32_t Selection = 0;
    CTextFieldCharTextureBuffer Glyphs;
};
