// The adventure menu: a popup menu with the play functions (save, load, the four sound
// switches, settings, back to the title, window or full screen, hiding the play screen and
// the back log), its item pictures from "MenuItemAdv.png", and the adventure task's steps
// that act on the chosen item. The system tray offers the same functions during play; the
// menu is kept for a popup of its own.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/Menu/Menu.h"
#include "Common/TaskSystem/TaskUtility.h"

class CVTexture;
class CSTexture;

namespace AdvPart {

class CTWork_Adventure;

// One row of a menu table: item number 0 is a separator (or, with sub-items, a sub-menu),
// -1 ends the table.
struct SAdvMenuRow {
    int32_t Item;
    int32_t X, Y;  // the normal state's picture
    int32_t Width, Height;
    bool Checkable;
    const SAdvMenuRow* SubItems;  // null: none
};

enum : int32_t {
    ADV_MENU_END = -1,
    ADV_MENU_SEPARATOR = 0,
    ADV_MENU_SAVE = 1,
    ADV_MENU_LOAD = 2,
    ADV_MENU_DISABLED_ITEM = 5,  // shown, never enabled
    ADV_MENU_MUSIC = 6,
    ADV_MENU_SOUND_EFFECTS = 7,
    ADV_MENU_VOICES = 8,
    ADV_MENU_SYSTEM_SOUNDS = 9,
    ADV_MENU_SETTINGS = 10,
    ADV_MENU_TITLE = 11,
    ADV_MENU_SCREEN_MODE = 12,
    ADV_MENU_HIDE = 13,
    ADV_MENU_BACK_LOG = 14,
};

// The kind of menu without the save and load items.
constexpr int32_t kAdvMenuKindNoSave = 2;
constexpr int32_t kAdvMenuItemWidth = 111;
constexpr int32_t kAdvMenuItemHeight = 16;

// The menu tables (kind 2: without save, load and the first separator).
const SAdvMenuRow* GetAdventureMenuTable(int32_t kind);

// Clears the menu and fills it from the table of the kind, with the sound switches checked
// as the settings stand and the screen-mode item enabled only when a window is allowed.
HRESULT BuildAdventureMenu(GsMenu::CMenu* menu, int32_t unused, CTWork_Adventure* owner, int32_t kind);
// Adds one row at the menu's end (a sub-menu row with its rows, to their end mark).
HRESULT AddAdventureMenuItem(GsMenu::CMenu* menu, const SAdvMenuRow* row, CTWork_Adventure* owner);
// The item's picture states: normal at (x, y), focused at (x + 111, y), the others at (x + 222, y).
void SetMenuItemPictureStates(GsMenu::SMenuItem* item, int32_t x, int32_t y);
// Loads "MenuItemAdv.png" of "wnd.arc" into the picture and a device texture of its size,
// giving back the texture and picture held before.
HRESULT LoadAdventureMenuPicture(CVTexture** texture, CSTexture* picture);

// Steps of the adventure task for the menu.
STaskStepResult MenuOpenStep(CTaskInfo* task);
STaskStepResult MenuWaitStep(CTaskInfo* task);
STaskStepResult MenuResultStep(CTaskInfo* task);
STaskStepResult MenuSlotStep(CTaskInfo* task);
STaskStepResult MenuSlotDecideStep(CTaskInfo* task);
STaskStepResult MenuSlotDoneStep(CTaskInfo* task);
STaskStepResult EndConfirmStep(CTaskInfo* task);
STaskStepResult EndConfirmResultStep(CTaskInfo* task);

}  // namespace AdvPart
