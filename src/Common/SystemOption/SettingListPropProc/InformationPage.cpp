// The information page: what the program is and where it keeps its files, with buttons that
// open the installation and the save folder in the shell.
#include <cwchar>
#include <string>

#include "Common/SaveControl/SystemInf.h"
#include "Common/SystemOption/SettingKeyPagesRes.h"
#include "Common/SystemOption/SettingListPropProc/KeyPages.h"
#include "Common/SystemOption/SettingWork.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/WinUtil.h"
#include "Common/main.h"
#include "Lib/app/ModalSeam.h"
#include "Lib/app/Report.h"

namespace {

class SPage10Work : public CSettingPageWork {};

void OpenFolder(HWND page, const wchar_t* folder, const wchar_t* failure) {
    if (folder && OpenFolderInShell(folder)) return;
    ShowModalMessageBox(page, failure, kProgramTitle, MB_OK | MB_ICONERROR);
}

}  // namespace

std::wstring FormatInformationText() {
    uint32_t version[4] = {};
    GetProgramVersion(&version[0], &version[1], &version[2], &version[3]);
    auto folder = [](const wchar_t* path) { return path ? path : L""; };
    // The program has one data folder: it is both the CD and the HD data folder.
    const wchar_t* data = folder(GetDataFolder());
    wchar_t text[2048];
    if (IsMultiUserEnvironment()) {
        swprintf(text, 2048,
                 L"%ls\r\nversion %u.%u.%u.%u\r\n\r\nマルチユーザー環境 : %ls\r\n\r\nインストール先 : %ls\r\n"
                 L"CD データフォルダ : %ls\r\nHD データフォルダ: %ls\r\nセーブデータフォルダ: %ls\r\n",
                 kProgramTitle, version[0], version[1], version[2], version[3], L"有効", folder(GetInstallFolder()),
                 data, data, folder(GetSaveFolder()));
    } else {
        swprintf(text, 2048,
                 L"%ls\r\nversion %u.%u.%u.%u\r\n\r\nインストール先 : %ls\r\n"
                 L"CD データフォルダ : %ls\r\nHD データフォルダ: %ls\r\nセーブデータフォルダ: %ls\r\n",
                 kProgramTitle, version[0], version[1], version[2], version[3], folder(GetInstallFolder()), data,
                 data, folder(GetSaveFolder()));
    }
    return text;
}

INT_PTR CALLBACK InformationPageProc(HWND page, UINT message, WPARAM wParam, LPARAM) {
    CSettingWork* work = GetPageSettingWork(page);
    if (!work) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        const int32_t ids[] = {IDC_INFO_TEXT, IDC_INFO_OPEN_INSTALL_FOLDER, IDC_INFO_OPEN_SAVE_FOLDER};
        BeginSettingPage<SPage10Work>(page, work, ids, 3);
        SetDlgItemTextW(page, IDC_INFO_TEXT, FormatInformationText().c_str());
        return TRUE;
    }
    case WM_DESTROY:
        EndSettingPage(work);
        return FALSE;
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED) return FALSE;
        if (LOWORD(wParam) == IDC_INFO_OPEN_INSTALL_FOLDER) {
            OpenFolder(page, GetInstallFolder(), L"インストール先フォルダを開けませんでした。");
            return TRUE;
        }
        if (LOWORD(wParam) == IDC_INFO_OPEN_SAVE_FOLDER) {
            OpenFolder(page, GetSaveFolder(), L"セーブデータフォルダを開けませんでした。");
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}
