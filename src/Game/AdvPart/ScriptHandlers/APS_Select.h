// The choice commands (102 and 103): the choice window, the wait for the player's choice, the
// auto save after it, and the choice's number in "rv".
//
// A choice command fills a CVekWork_Dest from its parameters and installs ChoiceOpenHandler,
// which opens the choice window under the adventure task; ChoiceWaitHandler then lets the
// tray act while the window waits, and once the window has ended ChoiceDoneHandler makes the
// auto save, leaves the choice's number (index + 1) in "rv" and moves the thread past the
// command and its parameters.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/DirectGraphics/Surface.h"
#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/TextControl/TextFieldCharTexture.h"
#include "Common/WindowControl/DestWindow.h"

// The wait object of a choice command.
class CVekWork_Dest : public IScriptCommandWork {
public:
    CVekWork_Dest();
    ~CVekWork_Dest() override;
    CVekWork_Dest(const CVekWork_Dest&) = delete;
    CVekWork_Dest& operator=(const CVekWork_Dest&) = delete;

    // Adds a choice (state 0 selectable, 1 shown greyed, 2 left out); E_INVALIDARG past ten
    // choices or for a text of more than 60 characters.
    HRESULT AddChoice(const wchar_t* text, int32_t state);
    // Makes the glyph textures and opens the window (move priority 15, draw priority
    // 0xFE000005) into the slot under the adventure task, linked to the tray task; the window
    // captures the thumbnail (optional) for the auto save after the choice.
    HRESULT Open(CTaskInfo** slot, CTaskInfo* adventureTask, CTaskInfo* trayTask, CSSurface* thumbnail,
                 bool noAnimation);
    // "rv" = the chosen index + 1.
    HRESULT StoreChoice() const;

    int32_t ParamCount = 0;  // records the command owns after it
    SDestChoice Rows[kDestMaxChoices] = {};
    uint32_t ChoiceCount = 0;
    int32_t Selection = 0;
    CTextFieldCharTextureBuffer Glyphs;
    CSSurface Thumbnail;
};

HRESULT ChoiceOpenHandler(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT ChoiceWaitHandler(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT ChoiceDoneHandler(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);

// Puts the Select commands into a command table of count entries.
void RegisterSelectCommands(ScriptHandler* table, uint32_t count);
