// The dialog procedures and control-help tables of the key assignment, character and
// game-controller pages, and the information page. The controller pages work when a row for them is put in a page
// table; the row's device kind (1 DirectInput, 2 XInput) chooses what the analog page and
// the key page edit.
#pragma once
#include <windows.h>

#include <string>

#include "Common/SystemOption/SettingPage.h"

INT_PTR CALLBACK KeyAssignPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK CharacterPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ControllerTypePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ForceFeedbackPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK VibrationPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AnalogPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// The information page: the title, version and folders, with buttons that open the
// installation and save folders. No template of the program carries its controls.
INT_PTR CALLBACK InformationPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// The information page's text.
std::wstring FormatInformationText();
// The option pages: check boxes and a radio group over switches of the settings record that
// nothing else reads (pages 9, 12 and 13 of the settings copy). No template of the program
// carries their controls and no page row names them.
INT_PTR CALLBACK Page9OptionsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK Page12OptionsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK Page13OptionsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

extern const SControlHelpRow kKeyPageHelp[];
extern const SControlHelpRow kCharacterPageHelp[];

// The record keeps colours as 0xRRGGBB; Windows takes a COLORREF (0x00BBGGRR).
COLORREF RgbToColorRef(uint32_t rgb);
uint32_t ColorRefToRgb(COLORREF color);
