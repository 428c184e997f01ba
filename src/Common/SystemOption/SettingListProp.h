// The environment settings dialog: a tree of pages on the left, the current page on the
// right, a description box under it and the OK, Cancel and reset buttons. The dialog object
// knows nothing of settings: it is driven by a page table, eight callbacks and a context
// (for the environment settings a CSettingWork and its callbacks).
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/SystemOption/SettingPage.h"
#include "Common/Utilitys/WinUtil.h"
#include "Lib/app/ListPropSheet.h"

class CSettingListProp;
class CSettingWork;
class CKeyAssignInfo;
class CAnalogKeySettingPack;
class CSystemInf;

// Each callback takes the dialog window, one argument and the context.
using SettingCallback = bool (*)(HWND dialog, intptr_t argument, void* context);

// Closing applies: OK is hidden and Cancel reads "閉じる" and runs the OK callback.
constexpr int32_t SETTING_DIALOG_CLOSE_APPLIES = 1;

struct SSettingListPropSetup {
    int32_t Flags = 0;
    int32_t InitialPage = -1;  // -1: the page with the smallest id
    const SSettingPageRow* Table = nullptr;
    int32_t RowStride = static_cast<int32_t>(sizeof(SSettingPageRow));
    SettingCallback OnInit = nullptr;
    SettingCallback OnFinish = nullptr;   // argument: const SSettingFinishRecord*
    SettingCallback OnOk = nullptr;
    SettingCallback OnCancel = nullptr;
    SettingCallback OnReset = nullptr;    // argument: -1 for all pages, else the page id
    SettingCallback OnPageShown = nullptr;  // argument: const SSettingPageShown*
    SettingCallback OnPageLeave = nullptr;
    SettingCallback OnHelp = nullptr;     // argument: the current page id
    void* Context = nullptr;
};

struct SSettingFinishRecord {
    int32_t PageId;  // the page shown last
    uint8_t Result;  // 1 after OK
};

struct SSettingPageShown {
    int32_t PageId;
    HWND Page;
    const SListPropPageRecord* SheetPage;
    const SSettingPageRow* Row;
    int32_t RowStride;
};

// A frame button that shows its description while the pointer is over it.
class CSettingDialogLPItem : public CHoverDialogItem {
public:
    void SetOwner(CSettingListProp* owner) { m_owner = owner; }

protected:
    void OnPointerEnter(int32_t controlId) override;
    void OnPointerLeave(int32_t controlId) override;

private:
    CSettingListProp* m_owner = nullptr;
};

class CSettingListProp {
public:
    CSettingListProp();
    virtual ~CSettingListProp();
    CSettingListProp(const CSettingListProp&) = delete;
    CSettingListProp& operator=(const CSettingListProp&) = delete;

    // Refuses a null table or a stride below kMinSettingPageRowStride; null callbacks answer true
    // (help false).
    bool Setup(const SSettingListPropSetup* setup);
    bool RunModal(HWND parent, bool* result);
    bool OpenModeless(HWND parent);
    void Close();
    void EndWithResult(uint8_t result);
    const SSettingPageRow* FindRow(int32_t id) const;
    // The page's path from its top-level node, names joined by " > ".
    bool GetPagePath(wchar_t* out, size_t capacity, const SListPropPageRecord* page) const;

    // The description box.
    void SetDescription(int32_t id, const wchar_t* text);
    void ShowFrameDescription(int32_t id);
    void StartDescriptionClear(int32_t id);

    HWND GetWindow() const { return m_window; }
    CListPropSheet& GetSheet() { return m_sheet; }
    int32_t GetCurrentPageId() const { return m_sheet.GetCurrentPageId(); }
    int32_t GetShownDescriptionId() const { return m_shownDescription; }
    uint8_t GetResult() const { return m_result; }
    bool IsActive() const { return m_active != 0; }
    const SSettingListPropSetup& GetSetup() const { return m_setup; }

private:
    friend INT_PTR CALLBACK SettingListPropProc(HWND, UINT, WPARAM, LPARAM);
    bool OnInitDialog(HWND window);
    void OnCommand(int id);
    void OnSheetNotice(LPARAM lParam);
    void OnDestroy();
    void StartTimer();
    void StopTimer();

    HWND m_window = nullptr;
    CListPropSheet m_sheet;
    SSettingListPropSetup m_setup;
    uint8_t m_active = 0;
    uint8_t m_modal = 0;
    uint8_t m_result = 0;
    CSettingDialogLPItem m_items[4];
    int32_t m_shownDescription = -1;
    UINT_PTR m_timer = 0;
};

INT_PTR CALLBACK SettingListPropProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The environment settings table (page ids, tree labels, templates and procedures).
const SSettingPageRow* GetEnvironmentSettingPages();

// Runs the environment settings dialog modally; true only after OK. The record and the key
// assignment are both given or both null (the global ones).
bool RunSettingDialog(HWND parent, CSystemInf* record, const CKeyAssignInfo* keys, const CAnalogKeySettingPack* pack,
                      bool noLiveSound, bool applyOnClose);
// Opens the one modeless environment settings dialog (callers check IsSettingDialogOpen).
bool OpenSettingDialog(HWND parent, CSystemInf* record, const CKeyAssignInfo* keys, bool noLiveSound,
                       bool applyOnClose);
bool IsSettingDialogOpen();
HWND GetSettingDialogWindow();
void CloseSettingDialog();
uint8_t GetSettingDialogResult();
void EnableSettingDialog(bool disable);
