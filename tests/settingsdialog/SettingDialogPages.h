// The modeless environment settings dialog's page tree, as the settings dialog tests drive it.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "Common/SystemOption/SettingDialogsRes.h"
#include "Common/SystemOption/SettingListProp.h"
#include "common/DialogDriver.h"
#include "settingsdialog/PumpMessages.h"

// The item with the label among item, its siblings and their children (depth first), or null.
inline HTREEITEM FindTreeItem(HWND tree, HTREEITEM item, const std::wstring& label) {
    for (; item; item = TreeView_GetNextSibling(tree, item)) {
        if (TreeItemLabel(tree, item) == label) return item;
        if (HTREEITEM found = FindTreeItem(tree, TreeView_GetChild(tree, item), label)) return found;
    }
    return nullptr;
}

inline HWND SettingTree() { return GetDlgItem(GetSettingDialogWindow(), IDC_SETTING_TREE); }

// The page the dialog shows.
inline HWND ShownSettingPage() { return FindChildDialog(GetSettingDialogWindow()); }

// Selects the page with the label in the tree, as a click on it would, and gives its window
// (null when the tree has no such page).
inline HWND ShowSettingPage(const wchar_t* label) {
    HWND tree = SettingTree();
    HTREEITEM item = FindTreeItem(tree, TreeView_GetRoot(tree), label);
    if (!item) return nullptr;
    TreeView_SelectItem(tree, item);
    PumpMessages();
    return ShownSettingPage();
}
