// What the controller pages share: the notice that the page's controller type is not in use,
// and the list of the 16 DirectInput controllers.
#pragma once
#include <windows.h>

class CSettingWork;

// Shows (or hides) the notice icon and text of a controller page.
void ShowControllerNotice(HWND page, bool show);
// Fills the combo box with "ゲームコントローラ %u - %s" (or without the name for an absent
// controller) for the work's 16 controllers, after a "なし" row when asked; each present
// controller is taken for this dialog alone (exclusive, in the background).
void FillControllerCombo(HWND page, int comboId, CSettingWork* work, bool noneRow);
