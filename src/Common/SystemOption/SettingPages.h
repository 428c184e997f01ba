// The dialog procedures of the environment settings pages and their control-help tables.
#pragma once
#include <windows.h>

#include "Common/SystemOption/SettingPage.h"

// Each procedure must be called with its own page window, since the work is looked up there.
INT_PTR CALLBACK SoundPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK TextPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK OthersPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ConfirmationPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK MousePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ScreenPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// The key configuration node: a hint only.
INT_PTR CALLBACK KeyConfigPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// A const array at namespace scope has internal linkage by default. The sources that define these
// tables include this header, and the extern here is what lets the page table link to them. The
// arrays have no size here, so readers need the closing null-text row.
extern const SControlHelpRow kSoundPageHelp[];
extern const SControlHelpRow kTextPageHelp[];
extern const SControlHelpRow kOthersPageHelp[];
extern const SControlHelpRow kConfirmationPageHelp[];
extern const SControlHelpRow kMousePageHelp[];
extern const SControlHelpRow kScreenPageHelp[];
