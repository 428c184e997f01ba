// The adventure menu: its tables, its builder and picture, and the steps that act on it.
#include "Game/AdvPart/AdvMenu.h"

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/ErrorReport.h"
#include "Common/MainWindow.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/Utilitys/PngUtility.h"
#include "Common/Utilitys/Utility.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Common/main.h"
#include "Game/AdvPart/AdvPart.h"
#include "Game/AdvPart/AdvPartWork.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Report.h"

namespace AdvPart {

namespace {

// Turns a fixed row table into a popup menu and carries out the item the player picks. A row's
// item number becomes the key of its menu item, and MenuResultStep reads the same number from the
// adventure work's QueryResult. From there a choice either moves the task to another step or is
// done on the spot and handed back to play through Resume. Leaving the adventure goes through a
// confirmation dialog, which reuses QueryResult for its answer, so the field has to be cleared
// before the dialog opens.
constexpr int32_t W = kAdvMenuItemWidth;
constexpr int32_t H = kAdvMenuItemHeight;
constexpr GameKeyMask kMenuCloseKey = 0x200;

// Rows stand in menu order, while Y is the strip in the picture, and the two orders differ: hide
// (192) comes before the back log (176). Both kinds of menu read to the same end row.
constexpr SAdvMenuRow kFullMenu[] = {
    {ADV_MENU_SAVE, 0, 16, W, H, false, nullptr},
    {ADV_MENU_LOAD, 0, 32, W, H, false, nullptr},
    {ADV_MENU_SEPARATOR, 0, 0, 0, 0, false, nullptr},
    // kind 2 starts here
    {ADV_MENU_MUSIC, 0, 64, W, H, true, nullptr},
    {ADV_MENU_SOUND_EFFECTS, 0, 80, W, H, true, nullptr},
    {ADV_MENU_VOICES, 0, 96, W, H, true, nullptr},
    {ADV_MENU_SYSTEM_SOUNDS, 0, 112, W, H, true, nullptr},
    {ADV_MENU_SEPARATOR, 0, 0, 0, 0, false, nullptr},
    {ADV_MENU_SETTINGS, 0, 128, W, H, false, nullptr},
    {ADV_MENU_SEPARATOR, 0, 0, 0, 0, false, nullptr},
    {ADV_MENU_TITLE, 0, 144, W, H, false, nullptr},
    {ADV_MENU_SCREEN_MODE, 0, 160, W, H, false, nullptr},
    {ADV_MENU_HIDE, 0, 192, W, H, false, nullptr},
    {ADV_MENU_SEPARATOR, 0, 0, 0, 0, false, nullptr},
    {ADV_MENU_BACK_LOG, 0, 176, W, H, false, nullptr},
    {ADV_MENU_END, 0, 0, 0, 0, false, nullptr},
};
// Index of the music row, past save, load and the first separator. A row added or removed ahead of
// it must change this number too, or the kind 2 menu starts at the wrong place.
constexpr size_t kNoSaveStart = 3;

// Sets no step itself; what runs next is left to ResumePlay. A failure there is reported and ends
// the step with an error.
STaskStepResult Resume(CTaskInfo* task, CTWork_Adventure* work) {
    HRESULT hr = work->ResumePlay();
    return FAILED(hr) ? FatalStep(SRC_LOC, hr) : TASK_STEP_CONTINUE;
}

// Toggles one sound switch of the settings.
void ToggleSoundKind(int32_t item) {
    switch (item) {
        case ADV_MENU_MUSIC: g_systemInf.SetBgmEnabled(!g_systemInf.IsBgmEnabled()); break;
        case ADV_MENU_SOUND_EFFECTS: g_systemInf.SetSoundEffectEnabled(!g_systemInf.IsSoundEffectEnabled()); break;
        case ADV_MENU_VOICES: g_systemInf.SetVoiceEnabled(!g_systemInf.IsVoiceEnabled()); break;
        case ADV_MENU_SYSTEM_SOUNDS: g_systemInf.SetSystemSoundEnabled(!g_systemInf.IsSystemSoundEnabled()); break;
        default: break;
    }
}

}  // namespace

const SAdvMenuRow* GetAdventureMenuTable(int32_t kind) {
    return kind == kAdvMenuKindNoSave ? kFullMenu + kNoSaveStart : kFullMenu;
}

// The last two states share the third column. The music row at (0, 64) gives (0, 64), (111, 64),
// (222, 64) and (222, 64) again.
void SetMenuItemPictureStates(GsMenu::SMenuItem* item, int32_t x, int32_t y) {
    if (!item) return;
    item->LabelSource[0] = {x, y};
    item->LabelSource[1] = {x + kAdvMenuItemWidth, y};
    item->LabelSource[2] = {x + 2 * kAdvMenuItemWidth, y};
    item->LabelSource[3] = {x + 2 * kAdvMenuItemWidth, y};
}

HRESULT AddAdventureMenuItem(GsMenu::CMenu* menu, const SAdvMenuRow* row, CTWork_Adventure* owner) {
    if (!menu || !row) FAIL_RETURN(E_INVALIDARG);
    GsMenu::SMenuItem item = {};
    // Taken before the insertion, so it is the end position for InsertItem and afterwards the
    // index of the new item for CreateSubMenu.
    const uint32_t index = menu->GetCount();
    if (row->Item != ADV_MENU_SEPARATOR) {
        item.Key = static_cast<uint32_t>(row->Item);
        if (row->Checkable) item.Flags |= GsMenu::MIF_CHECKABLE;
        if (row->Item == ADV_MENU_DISABLED_ITEM) item.Flags |= GsMenu::MIF_DISABLED;
        item.LabelTexture = owner ? owner->MenuItemTexture : nullptr;
        SetMenuItemPictureStates(&item, row->X, row->Y);
        item.LabelWidth = row->Width;
        item.LabelHeight = row->Height;
    } else if (!row->SubItems) {
        // A separator row with sub-items skips this flag: it goes in as an empty item that then
        // carries the sub-menu.
        item.Flags = GsMenu::MIF_SEPARATOR;
    }
    HRESULT hr = menu->InsertItem(index, &item);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (row->Item != ADV_MENU_SEPARATOR || !row->SubItems) return S_OK;
    GsMenu::CMenu* sub = nullptr;
    // The parent item must already be in the menu here. If this or a child row fails, the rows
    // added so far stay in the menu.
    hr = menu->CreateSubMenu(index, &sub);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Each child goes through this same function, so sub-menus can nest. The loop stops only at
    // ADV_MENU_END, so every sub-item table needs that row.
    for (const SAdvMenuRow* child = row->SubItems; child->Item != ADV_MENU_END; ++child) {
        hr = AddAdventureMenuItem(sub, child, owner);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

// A failure part way leaves the menu partly filled; the next build clears it first.
HRESULT BuildAdventureMenu(GsMenu::CMenu* menu, int32_t, CTWork_Adventure* owner, int32_t kind) {
    if (!menu || !owner) FAIL_RETURN(E_INVALIDARG);
    menu->Clear();
    HRESULT hr = S_OK;
    for (const SAdvMenuRow* row = GetAdventureMenuTable(kind); row->Item != ADV_MENU_END; ++row) {
        hr = AddAdventureMenuItem(menu, row, owner);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    // These rows are looked up by key, so they must be in the menu by now. They stand behind
    // kNoSaveStart and therefore exist in both kinds, as does the screen-mode row below.
    const struct {
        int32_t Item;
        bool On;
    } checks[] = {
        {ADV_MENU_MUSIC, g_systemInf.IsBgmEnabled()},
        {ADV_MENU_SOUND_EFFECTS, g_systemInf.IsSoundEffectEnabled()},
        {ADV_MENU_VOICES, g_systemInf.IsVoiceEnabled()},
        {ADV_MENU_SYSTEM_SOUNDS, g_systemInf.IsSystemSoundEnabled()},
    };
    for (const auto& check : checks) {
        hr = menu->SetItemCheckByKey(static_cast<uint32_t>(check.Item), check.On);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    hr = menu->EnableItemByKey(ADV_MENU_SCREEN_MODE, !IsFullScreenOnly());
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// The old texture and picture are given up before the new file is opened, so a failed load does
// not bring them back: the caller is left without the old picture.
HRESULT LoadAdventureMenuPicture(CVTexture** texture, CSTexture* picture) {
    if (!texture || !picture) FAIL_RETURN(E_INVALIDARG);
    // The texture is unbound from its source picture before either of them is released.
    if (*texture) {
        (*texture)->UnbindSource();
        g_Graphics.ReleaseTexture(*texture);
        *texture = nullptr;
    }
    picture->Release();
    CPartialFile content;
    HRESULT hr = OpenContent(&content, L"wnd.arc", L"MenuItemAdv.png", nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    uint32_t length = 0;
    hr = content.GetSize(&length);
    // Each reading step runs only if the one before it succeeded, and the first error is kept in
    // hr. Close below runs in both cases, so a failed read does not leave the file open.
    if (SUCCEEDED(hr)) hr = content.Seek(0, FILE_BEGIN);
    SPictureSize size = {};
    if (SUCCEEDED(hr))
        hr = LoadPngToTexture(picture, &size, content.GetHandle(), length, L"MenuItemAdv.png", nullptr, true, nullptr,
                              nullptr);
    content.Close();
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = g_Graphics.CreateTexture(texture, picture->GetEdge(), 1, picture->GetFormat(), false, L"MenuItemAdv");
    if (FAILED(hr)) {
        *texture = nullptr;
        return REPORT_HR(hr);
    }
    // The update copies from the bound picture, so the binding comes first. If either call fails,
    // the new texture stays in *texture and the next load releases it.
    hr = (*texture)->BindSource(picture);
    if (SUCCEEDED(hr)) hr = (*texture)->UpdateFromSource(true);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// ---- steps

STaskStepResult MenuOpenStep(CTaskInfo* task) {
    GoToStep(task, MenuWaitStep);
    return TASK_STEP_CONTINUE;
}

// Sets no next step, so the task stays here until something else changes it.
STaskStepResult MenuWaitStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // While the quit question is up, key presses do not reach the menu.
    if (IsQuitQueryActive()) return TASK_STEP_CONTINUE;
    const bool closeKey = (g_InputPlus.KeysTriggered & kMenuCloseKey) != 0;
    const bool menuKey = (g_InputPlus.KeysTriggered & GAMEKEY_MOUSE_MENU) != 0;
    // The close key closes an open popup in any case, the menu key only when the popup lacks the
    // focus. With both pressed at once, the close key decides.
    if ((closeKey || menuKey) && GsMenu::IsPopupMenuOpen(work->PopupMenuTask) &&
        (closeKey || !GsMenu::PopupMenuHasFocus(work->PopupMenuTask)))
        GsMenu::ClosePopupMenu(work->PopupMenuTask);
    return TASK_STEP_CONTINUE;
}

STaskStepResult MenuResultStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    const int32_t item = work->QueryResult;
    switch (item) {
        case ADV_MENU_SAVE: GoToStep(task, SaveMenuStep); return TASK_STEP_CONTINUE;
        case ADV_MENU_LOAD: GoToStep(task, LoadMenuStep); return TASK_STEP_CONTINUE;
        case 3:
        case 4:
        case 5:
            // Items 3, 4 and 5 give slot indexes 0, 1 and 2.
            work->MenuSlotIndex = item - 3;
            GoToStep(task, MenuSlotStep);
            return TASK_STEP_CONTINUE;
        case ADV_MENU_MUSIC:
        case ADV_MENU_SOUND_EFFECTS:
            ToggleSoundKind(item);
            // Runs after the toggle so that it works from the new setting. The voice and system
            // sound switches below go without this call.
            AdvSound::g_SndManager.ReapplyPlayback();
            return Resume(task, work);
        case ADV_MENU_VOICES:
        case ADV_MENU_SYSTEM_SOUNDS: ToggleSoundKind(item); return Resume(task, work);
        case ADV_MENU_SETTINGS: GoToStep(task, SettingsStep); return TASK_STEP_CONTINUE;
        case ADV_MENU_TITLE: GoToStep(task, EndConfirmStep); return TASK_STEP_CONTINUE;
        case ADV_MENU_SCREEN_MODE:
            // Posted, not sent: the call returns at once and play resumes before the window has to
            // deal with the switch.
            PostMessageW(GetMainWindow(), WM_APP_SWITCH_SCREEN_MODE, 0, 0);
            return Resume(task, work);
        case ADV_MENU_HIDE: GoToStep(task, HideUiStep); return TASK_STEP_CONTINUE;
        case ADV_MENU_BACK_LOG: GoToStep(task, BackLogStep); return TASK_STEP_AGAIN;
        // A number without a case, 0 included, simply returns to play.
        default: return Resume(task, work);
    }
}

STaskStepResult MenuSlotStep(CTaskInfo* task) {
    GoToStep(task, MenuSlotDecideStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult MenuSlotDecideStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    if (work->QueryResult != 1) return Resume(task, work);
    GoToStep(task, MenuSlotDoneStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult MenuSlotDoneStep(CTaskInfo*) { return TASK_STEP_CONTINUE; }

// The question and the confirmation number depend on the work's Mode: 2 returns to the scene
// selection, 3 ends the tutorial, and any other value returns to the title.
STaskStepResult EndConfirmStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    const wchar_t* question = L"タイトルに戻ります。よろしいですか？";
    uint32_t confirmation = 8;
    if (work->Mode == 2) {
        question = L"シーン選択へ戻ります。よろしいですか？";
        confirmation = 12;
    } else if (work->Mode == 3) {
        question = L"チュートリアルを終了します。よろしいですか？";
        confirmation = 23;
    }
    // The two values differ only in bit 0x20, which is set when the setting for selecting the
    // default automatically is on.
    const uint32_t flags = g_systemInf.IsAutoSelectDefaultEnabled() ? 0x10000121 : 0x10000101;
    static_assert(sizeof(bool) == sizeof(uint8_t), "the dialog writes the click flag as one byte");
    // The field still holds the chosen menu item, so it is cleared to keep that from being read as
    // an answer. The dialog gets the addresses of fields in the work, which must therefore outlive
    // it.
    work->QueryResult = 0;
    HRESULT hr = OpenQueryDialogInter(&work->DialogTask, &work->QueryResult,
                                      reinterpret_cast<uint8_t*>(&work->AdvancedByClick), question, L"はい",
                                      L"キャンセル", nullptr, nullptr, flags, confirmation);
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    // A result of 1 (S_FALSE) is a success code that FAILED lets through. It counts as a yes, and
    // the next step then finds the answer already set.
    if (hr == 1) work->QueryResult = 1;
    GoToStep(task, EndConfirmResultStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult EndConfirmResultStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // The answer is not read until the dialog task has ended.
    if (IsTaskRunning(work->DialogTask)) return TASK_STEP_CONTINUE;
    // Only 1 leaves the adventure; the 0 set before the dialog opened, or any other answer,
    // resumes play.
    if (work->QueryResult != 1) return Resume(task, work);
    GoToStep(task, EndStep);
    return TASK_STEP_CONTINUE;
}

}  // namespace AdvPart
