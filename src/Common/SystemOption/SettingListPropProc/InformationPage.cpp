// The pages that no template of the program carries and no page row names: the information
// page (what the program is and where it keeps its files, with buttons that open the
// installation and the save folder in the shell), and the option pages (check boxes over the
// option flags and switches of pages 9, 12 and 13 of the settings copy, and page 13's choice
// as a radio group; nothing else reads them).
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>

#include "Common/SaveControl/SystemInf.h"
#include "Common/SystemOption/SettingKeyPagesRes.h"
#include "Common/SystemOption/SettingListPropProc/KeyPages.h"
#include "Common/SystemOption/SettingListPropProc/PageBindings.h"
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

// ---- The option pages ----

namespace {

class SPage11Work : public CSettingPageWork {};
class SPage14Work : public CSettingPageWork {};
class SPage15Work : public CSettingPageWork {};

// Check boxes first..first + N - 1 over the N flags of an array of the copy.
template <size_t N>
void LoadFlagBoxes(HWND page, int32_t first, const uint8_t (&flags)[N]) {
    for (size_t i = 0; i < N; ++i) SetDlgItemChecked(page, first + static_cast<int32_t>(i), flags[i] != 0);
}

// A click on one of those boxes stores it and marks the work modified; true when it was one.
template <size_t N>
bool TakeFlagBoxClick(HWND page, WPARAM wParam, CSettingWork* work, int32_t first, uint8_t (&flags)[N]) {
    const int32_t index = static_cast<int32_t>(LOWORD(wParam)) - first;
    if (index < 0 || index >= static_cast<int32_t>(N)) return false;
    if (TakeCheckBoxClick(page, wParam, &flags[index])) work->SetModified();
    return true;
}

// ---- Page 9: three flags and an option ----

const SCheckBinding kPage9Option[] = {{IDC_PAGE9_OPTION, &SSettingsCopy::Page9Option}};

void InitPage9(HWND page, CSettingWork* work) {
    BeginSettingPage<SPage11Work>(page, work, nullptr, 0);
    LoadFlagBoxes(page, IDC_PAGE9_FLAG_FIRST, work->Copy.Page9Flags);
    LoadChecks(page, work->Copy, kPage9Option);
}

void OnPage9Command(HWND page, WPARAM wParam, CSettingWork* work) {
    if (!TakeFlagBoxClick(page, wParam, work, IDC_PAGE9_FLAG_FIRST, work->Copy.Page9Flags))
        TakeBoundClick(page, wParam, work, kPage9Option);
}

// ---- Page 12: option switches ----

void InitPage12(HWND page, CSettingWork* work) {
    BeginSettingPage<SPage14Work>(page, work, nullptr, 0);
    LoadFlagBoxes(page, IDC_PAGE12_OPTION_FIRST, work->Copy.Page12Options);
}

void OnPage12Command(HWND page, WPARAM wParam, CSettingWork* work) {
    TakeFlagBoxClick(page, wParam, work, IDC_PAGE12_OPTION_FIRST, work->Copy.Page12Options);
}

// ---- Page 13: option switches and a choice of three ----

constexpr uint8_t kPage13Choices = 3;

void InitPage13(HWND page, CSettingWork* work) {
    BeginSettingPage<SPage15Work>(page, work, nullptr, 0);
    LoadFlagBoxes(page, IDC_PAGE13_OPTION_FIRST, work->Copy.Page13Options);
    for (uint8_t i = 0; i < kPage13Choices; ++i)
        SetDlgItemChecked(page, IDC_PAGE13_CHOICE_FIRST + i, work->Copy.Page13Choice == i);
}

void OnPage13Command(HWND page, WPARAM wParam, CSettingWork* work) {
    if (TakeFlagBoxClick(page, wParam, work, IDC_PAGE13_OPTION_FIRST, work->Copy.Page13Options)) return;
    const int32_t choice = static_cast<int32_t>(LOWORD(wParam)) - IDC_PAGE13_CHOICE_FIRST;
    if (HIWORD(wParam) != BN_CLICKED || choice < 0 || choice >= kPage13Choices) return;
    work->Copy.Page13Choice = static_cast<uint8_t>(choice);
    work->SetModified();
}

}  // namespace

INT_PTR CALLBACK Page9OptionsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    static const SSettingPageHandlers kHandlers = {InitPage9, OnPage9Command, nullptr, nullptr};
    return HandleSettingPageMessage(kHandlers, page, message, wParam, lParam);
}

INT_PTR CALLBACK Page12OptionsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    static const SSettingPageHandlers kHandlers = {InitPage12, OnPage12Command, nullptr, nullptr};
    return HandleSettingPageMessage(kHandlers, page, message, wParam, lParam);
}

INT_PTR CALLBACK Page13OptionsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    static const SSettingPageHandlers kHandlers = {InitPage13, OnPage13Command, nullptr, nullptr};
    return HandleSettingPageMessage(kHandlers, page, message, wParam, lParam);
}
