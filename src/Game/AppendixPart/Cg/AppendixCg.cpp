/*
 * Runs the picture gallery room as a state machine: Update calls the function that s_states holds
 * at index State. Start builds the buttons and the first page, then the states lead through the
 * fade-in to input at 6. A change of category or page passes through 7 or 8 and a picture through
 * 9 to 11, and these come back by BackToInput; leaving goes through 12 and 13. Item notices and
 * keys record a choice and a state, and the state functions do the loading. Draw shows the page in
 * ShownPage, with the focus look taken from the buttons' State.
 */
#include "Game/AppendixPart/Cg/AppendixCg.h"

#include <algorithm>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/ErrorReport.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TestSwitches.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Common/Utilitys/GridCursor.h"
#include "Common/main.h"
#include "Game/AppendixPart/AppendixPart.h"
#include "Game/AppendixPart/Cg/AppendixCgViewer.h"
#include "Game/GamePartUtil.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Report.h"

namespace {

constexpr wchar_t kCgArchive[] = L"gd.arc";
constexpr wchar_t kGalleryPictures[] = L"ApxCg.wag";
constexpr wchar_t kThumbnailPictures[] = L"ApxCgThumb.wag";
constexpr int32_t kThumbWidth = 200, kThumbHeight = 113;
constexpr SApxRect kTitlePlate = {0, 0, 0, 0, 296, 64, 0};
constexpr POINT kTitlePlatePosition = {59, 28};
// Frame and glow are both 221 by 129, larger than the 200 by 113 thumbnail. Drawn 11 left of it
// and 7 above, they stand out by 10 on the right and 9 at the bottom.
constexpr RECT kThumbFrame = {304, 80, 525, 209};
constexpr RECT kThumbGlow = {528, 80, 749, 209};

// The categories lie side by side in the picture, 208 apart: category 2 at y 472 starts at x 416.
constexpr SApxRect CategoryRow(int32_t i, int32_t y) { return {0, 0, 208 * i, y, 208, 128, 0}; }
// DrawCategoryButtons draws column 0 as the base and as the focused or pressed overlay, and column
// 2 over the current category.
constexpr SApxRect kCategoryRows[kCgCategoryCount][3] = {
    {CategoryRow(0, 472), CategoryRow(0, 344), CategoryRow(0, 344)},
    {CategoryRow(1, 472), CategoryRow(1, 344), CategoryRow(1, 344)},
    {CategoryRow(2, 472), CategoryRow(2, 344), CategoryRow(2, 344)},
};

// Any failure of an item creation is reported; the item pointer stays null.
HRESULT CreateButton(GsUIF::CControl* control, GsUIF::CItem* parent, GsUIF::CItem** out, uint16_t id,
                     uint32_t flags, POINT at, SIZE size, void* record, void* owner) {
    GsUIF::SItemParam param = {};
    param.Id = id;
    param.Flags = flags;
    param.X = at.x;
    param.Y = at.y;
    param.Width = size.cx;
    param.Height = size.cy;
    // These are defaults. LoadPage replaces all four directions for thumbnails, and the category
    // buttons get their own left and right and their own ends of the column.
    param.NavUp = GsUIF::NAV_PREVIOUS_SIBLING;
    param.NavDown = GsUIF::NAV_NEXT_SIBLING;
    param.NavLeft = param.NavRight = GsUIF::NAV_STAY;
    param.Owner1 = record;
    param.Owner2 = owner;
    GsUIF::SButtonCreate press = {};
    HRESULT hr = control->CreateItem(out, parent, L"Button", &param, &press);
    if (FAILED(hr)) {
        *out = nullptr;
        return ReportHResult(SRC_LOC, hr);
    }
    (*out)->SetLayer(parent->GetLayer());
    return S_OK;
}


}  // namespace

// Four thumbnails to a row, 236 apart across and 149 down: index 5 is column 1 of row 1, at 543,
// 283.
POINT GetCgThumbnailPosition(uint32_t index) {
    return {307 + 236 * static_cast<LONG>(index % 4), 134 + 149 * static_cast<LONG>(index / 4)};
}

// The thumbnail picture packs five to a row, unlike the four on screen, and starts at
// kCgGalleryTop because LoadPage loads it there. Index 7 is column 2 of row 1: x 400, y
// kCgGalleryTop + 113.
RECT GetCgThumbnailSource(uint32_t index) {
    const LONG x = kThumbWidth * static_cast<LONG>(index % 5), y = kCgGalleryTop + kThumbHeight * static_cast<LONG>(index / 5);
    return {x, y, x + kThumbWidth, y + kThumbHeight};
}

// One column, 123 apart: index 2 is at 59, 341.
POINT GetCgCategoryPosition(uint32_t index) { return {59, 95 + 123 * static_cast<LONG>(index)}; }

// An index past the end gives the rows of the last category.
const SApxRect* GetCgCategoryRows(uint32_t index) { return kCategoryRows[std::min(index, kCgCategoryCount - 1)]; }

// The position in this table is the state number, and the code sets State by literal numbers. An
// entry added or moved shifts the ones after it, so those literals and StepNext's increment must
// be changed with it.
const CTWork_AppendixCg::StateFn CTWork_AppendixCg::s_states[kCgStateCount] = {
    &CTWork_AppendixCg::StepIdle,          // 0
    &CTWork_AppendixCg::StepNext,          // 1
    &CTWork_AppendixCg::StepNext,          // 2
    &CTWork_AppendixCg::StepNext,          // 3
    &CTWork_AppendixCg::StepFadeIn,        // 4
    &CTWork_AppendixCg::StepEnable,        // 5
    &CTWork_AppendixCg::StepInput,         // 6
    &CTWork_AppendixCg::StepLoadCategory,  // 7
    &CTWork_AppendixCg::StepLoadPage,      // 8
    &CTWork_AppendixCg::StepNext,          // 9
    &CTWork_AppendixCg::StepOpenViewer,    // 10
    &CTWork_AppendixCg::StepWaitViewer,    // 11
    &CTWork_AppendixCg::StepAskCrossFade,  // 12
    &CTWork_AppendixCg::StepAskSwitch,     // 13
};

CTWork_AppendixCg::CTWork_AppendixCg() {
    // BlinkA drives the thumbnail glow and BlinkB the focused category button.
    BlinkA.SetPeriod(1200);
    BlinkB.SetPeriod(1000);
    BlinkC.SetPeriod(2400);
}

CTWork_AppendixCg::~CTWork_AppendixCg() {
    // The viewer was given a pointer to this object, so it ends before anything it could use is
    // released. Common was set up under Root and is likewise released before Root is deleted.
    TerminateTask(ViewerTask);
    Common.Release();
    if (Root && Control && Control->ContainsItem(Root)) Control->DeleteItem(Root);
    Root = nullptr;
    GalleryTexture.Release();
    CategoryTexture.Release();
}

// ---- Set-up ------------------------------------------------------------------------------------

HRESULT CreateAppendixCgTask(CTaskInfo** ownerSlot, CTaskInfo* parent, CAppendixCommonRes* resources) {
    return BeginGamePartWork<CTWork_AppendixCg>(ownerSlot, parent, 10, 10, resources);
}

HRESULT CTWork_AppendixCg::Start(CTaskInfo* task, CAppendixCommonRes* resources) {
    if (!task || !resources) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    task->Step = AppendixCgMoveStep;
    task->PendingStep = nullptr;
    task->Draw.Step = AppendixCgDrawStep;
    task->Draw.PendingStep = nullptr;
    task->SetEventHandler(AppendixCgEventHandler);
    Task = task;
    // Borrowed from the extras work, which terminates this room before it releases them.
    Resources = resources;
    Control = GetUIRoot();
    // Root carries this object as user data, which is how AppendixCgItemProc finds its way back to
    // OnItemMessage.
    HRESULT hr = CreateRoomRootItem(Control, &Root, AppendixCgItemProc, this);
    if (SUCCEEDED(hr)) hr = Common.Setup(resources, APX_ROOM_GALLERY, Control, Root);
    if (SUCCEEDED(hr)) hr = LoadTexture();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    CurrentCategory = 0;
    CurrentPage = 0;
    // Without it the category buttons report their failed drawing and show nothing.
    CategoryTexture.Load(kCgArchive, kGalleryPictures, 0, L"BG_Char", this);
    hr = CreateCategoryButtons();
    // The order matters: CreateCategoryButtons sets CategoryCount and the category records, which
    // LoadCategory checks and reads.
    if (SUCCEEDED(hr)) hr = LoadCategory();
    if (SUCCEEDED(hr)) hr = Batch.Create(1000);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // States 1 to 3 only step on, so three updates pass before the fade-in starts at 4. FadeAlpha
    // at 255 keeps the cover at full strength until then.
    State = 1;
    FadeAlpha = 255;
    FadeCounter = 0.0f;
    return S_OK;
}

HRESULT CTWork_AppendixCg::LoadTexture() {
    // This texture must be loaded before the first LoadPage, which puts the thumbnails of a page
    // into part of it.
    HRESULT hr = GalleryTexture.Load(kCgArchive, kGalleryPictures, 0, L"ApxCgGallery", this);
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : S_OK;
}

HRESULT CTWork_AppendixCg::CreateCategoryButtons() {
    // The first pass resets and checks all the records before the second creates an item, so a
    // missing or empty category fails with no new button made.
    for (uint32_t i = 0; i < kCgCategoryCount; ++i) {
        SCgCategoryButton& button = Categories[i];
        if (button.Item && Control->ContainsItem(button.Item)) Control->DeleteItem(button.Item);
        button = SCgCategoryButton{nullptr, 0, i, GetCgCategory(i), kCategoryRows[i]};
        if (!button.Category || button.Category->PageCount == 0) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            return E_FAIL;
        }
    }
    for (uint32_t i = 0; i < kCgCategoryCount; ++i) {
        // The item keeps the address of its record, so the records stay in the fixed Categories
        // array.
        HRESULT hr = CreateButton(Control, Root, &Categories[i].Item, static_cast<uint16_t>(CG_ITEM_FIRST_CATEGORY + i),
                                  GsUIF::UIF_SELECTABLE, GetCgCategoryPosition(i), SIZE{200, 120}, &Categories[i],
                                  this);
        if (FAILED(hr)) return hr;
        Categories[i].Item->SetNavigationLeft(GsUIF::NAV_STAY);
        Categories[i].Item->SetNavigationRight(GsUIF::NAV_STAY);
    }
    // Ties the two ends of the column to the common items: up from the first button, down from the
    // last. LoadPage sets both links again for each page.
    Categories[0].Item->SetNavigationUp(APX_ITEM_ROOM);
    Categories[kCgCategoryCount - 1].Item->SetNavigationDown(Common.GetPageCount() > 0 ? APX_ITEM_PREVIOUS_PAGE
                                                                                        : APX_ITEM_ROOM);
    CategoryCount = kCgCategoryCount;
    CurrentCategory = 0;
    return S_OK;
}

HRESULT CTWork_AppendixCg::LoadCategory() {
    if (CurrentCategory >= CategoryCount || !Categories[CurrentCategory].Category) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    CategoryRecord = Categories[CurrentCategory].Category;
    PageCount = CategoryRecord->PageCount;
    // Brings a page number kept from elsewhere into range: page 5 of a category with 3 pages
    // becomes page 2. The subtraction relies on PageCount not being 0, which CreateCategoryButtons
    // has checked.
    if (CurrentPage >= PageCount) CurrentPage = PageCount - 1;
    // The count goes to Common first because LoadPage asks Common for it when it chooses what lies
    // below the grid.
    HRESULT hr = Common.SetPageCount(static_cast<int32_t>(PageCount));
    if (SUCCEEDED(hr)) hr = LoadPage();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    LogReport(SRC_LOC, REPORT_INFO, L"gallery : category %u", CurrentCategory);
    return S_OK;
}

void CTWork_AppendixCg::DeleteThumbnails() {
    for (SCgThumbnail& thumb : Thumbnails) {
        // The item goes before its record is reset, since the record holds the only pointer to it
        // kept here.
        if (thumb.Item && Control && Control->ContainsItem(thumb.Item)) Control->DeleteItem(thumb.Item);
        thumb = SCgThumbnail{};
    }
    // With no shown page DrawThumbnails draws nothing, so a half-built page does not appear.
    ShownPage = nullptr;
}

HRESULT CTWork_AppendixCg::LoadPage() {
    if (!CategoryRecord || PageCount == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    if (CurrentPage >= PageCount) CurrentPage = PageCount - 1;
    const SCgPage* page = &CategoryRecord->Pages[CurrentPage];
    const uint32_t count = page->EntryCount;
    // Checked before DeleteThumbnails, so a bad page leaves the old one in place. The upper bound
    // keeps the loop inside Thumbnails, and the lower one lets RestoreFocus subtract 1 from the
    // count.
    if (count == 0 || count > kCgMaxEntriesPerPage || !page->Entries) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    DeleteThumbnails();
    const uint32_t bottom = Common.GetPageCount() > 0 ? APX_ITEM_PREVIOUS_PAGE : APX_ITEM_ROOM;
    const uint16_t categoryId = static_cast<uint16_t>(CG_ITEM_FIRST_CATEGORY + CurrentCategory);
    for (uint32_t j = 0; j < count; ++j) {
        SCgThumbnail& thumb = Thumbnails[j];
        const SCgEntry* entry = &page->Entries[j];
        thumb.Unlocked = IsCgEntryUnlocked(entry);
        // A locked entry is not marked as new, whatever IsCgEntryNew would say.
        thumb.New = thumb.Unlocked && IsCgEntryNew(entry);
        thumb.Source = GetCgThumbnailSource(j);
        // Locked entries get a button too and can take the focus; OnButtonDecided is where they
        // are refused.
        HRESULT hr = CreateButton(Control, Root, &thumb.Item, static_cast<uint16_t>(CG_ITEM_FIRST_THUMBNAIL + j),
                                  GsUIF::UIF_SELECTABLE | GsUIF::UIF_TREE_STOP_FIRST, GetCgThumbnailPosition(j),
                                  SIZE{kThumbWidth, kThumbHeight}, &thumb, this);
        if (FAILED(hr)) return hr;
        // A move that would wrap round inside the grid leaves it instead: up goes to the room
        // item, down to the bottom item, and left and right both go to the button of the current
        // category.
        bool wrapped = false;
        uint32_t to = MoveGridCursorUp(count, 4, 0, j, &wrapped);
        thumb.Item->SetNavigationUp(wrapped ? APX_ITEM_ROOM : CG_ITEM_FIRST_THUMBNAIL + to);
        to = MoveGridCursorDown(count, 4, 0, j, &wrapped);
        thumb.Item->SetNavigationDown(wrapped ? bottom : CG_ITEM_FIRST_THUMBNAIL + to);
        to = MoveGridCursorLeft(count, 4, 0, j, &wrapped);
        thumb.Item->SetNavigationLeft(wrapped ? categoryId : CG_ITEM_FIRST_THUMBNAIL + to);
        to = MoveGridCursorRight(count, 4, 0, j, &wrapped);
        thumb.Item->SetNavigationRight(wrapped ? categoryId : CG_ITEM_FIRST_THUMBNAIL + to);
    }
    Common.SetCurrentPage(static_cast<int32_t>(CurrentPage));
    Common.SetNavigation(count + 11, CG_ITEM_FIRST_THUMBNAIL);
    // The links between categories and grid depend on the number of thumbnails, so they are
    // renewed with every page.
    for (SCgCategoryButton& button : Categories) {
        if (!button.Item) continue;
        button.Item->SetNavigationLeft(count + 11);
        button.Item->SetNavigationRight(CG_ITEM_FIRST_THUMBNAIL);
    }
    if (Categories[0].Item) Categories[0].Item->SetNavigationUp(APX_ITEM_ROOM);
    if (Categories[kCgCategoryCount - 1].Item) Categories[kCgCategoryCount - 1].Item->SetNavigationDown(bottom);
    // Overwrites the thumbnails of the page before in the gallery texture. Frames, glow and
    // thumbnails thus share one texture and can be drawn in the same batches.
    HRESULT hr = GalleryTexture.LoadInto(kCgArchive, kThumbnailPictures, page->ThumbnailPicture, 0, kCgGalleryTop);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // Set last, so that a failed load leaves no page to draw.
    ShownPage = page;
    return S_OK;
}

// ---- Focus and items ---------------------------------------------------------------------------

void CTWork_AppendixCg::SetRootEnabled(bool enabled) {
    if (Root) Root->SetEnabled(enabled);
}

// Gives the focus back after a rebuild unless the pointer was used last. A category button is
// focused again too, so that a category chosen by key keeps the focus on its button.
void CTWork_AppendixCg::RestoreFocus(uint16_t defaultId) {
    // Resources is shared with the other rooms, so a room opened by pointer also starts without a
    // forced focus.
    if (!g_systemInf.IsAutoSelectDefaultEnabled() || (Resources && Resources->PointerInput)) return;
    // The remembered item wins; the default is for when no item had the focus.
    const uint16_t id = Focus.HasItemId() ? Focus.GetItemId() : defaultId;
    if (id >= CG_ITEM_FIRST_THUMBNAIL && id < CG_ITEM_FIRST_THUMBNAIL + kCgMaxEntriesPerPage) {
        if (!ShownPage) return;
        // The new page may be shorter than the one the id comes from: index 3 on a page of 2
        // entries focuses index 1.
        const uint32_t index = std::min<uint32_t>(id - CG_ITEM_FIRST_THUMBNAIL, ShownPage->EntryCount - 1);
        if (Thumbnails[index].Item) Thumbnails[index].Item->SetFocus(false);
    } else if (id >= CG_ITEM_FIRST_CATEGORY && id < CG_ITEM_FIRST_CATEGORY + kCgCategoryCount) {
        if (Categories[id - CG_ITEM_FIRST_CATEGORY].Item) Categories[id - CG_ITEM_FIRST_CATEGORY].Item->SetFocus(false);
    } else {
        Common.SetFocusToItem(id);
    }
}

// Maps an item id to the State that drawing reads: 0 normal, 1 focused, 2 pressed. Null means the
// item is neither a category nor a thumbnail.
int32_t* CTWork_AppendixCg::ButtonState(GsUIF::CItem* item) {
    const uint16_t id = item ? item->GetId() : 0;
    if (id >= CG_ITEM_FIRST_CATEGORY && id < CG_ITEM_FIRST_CATEGORY + kCgCategoryCount)
        return &Categories[id - CG_ITEM_FIRST_CATEGORY].State;
    if (id >= CG_ITEM_FIRST_THUMBNAIL && id < CG_ITEM_FIRST_THUMBNAIL + kCgMaxEntriesPerPage)
        return &Thumbnails[id - CG_ITEM_FIRST_THUMBNAIL].State;
    return nullptr;
}

void CTWork_AppendixCg::OnButtonDecided(GsUIF::CItem* item) {
    const uint16_t id = item->GetId();
    if (id >= CG_ITEM_FIRST_CATEGORY && id < CG_ITEM_FIRST_CATEGORY + kCgCategoryCount) {
        // Choosing the category already shown only plays the sound and reloads nothing.
        if (id - CG_ITEM_FIRST_CATEGORY == static_cast<int32_t>(CurrentCategory)) {
            RequestSystemSound(0);
            return;
        }
        CurrentCategory = id - CG_ITEM_FIRST_CATEGORY;
        CurrentPage = 0;
        // The focus is locked before the root is disabled and stays locked until BackToInput has
        // given it back, so the remembered id can serve the rebuilt page.
        Focus.Lock();
        SetRootEnabled(false);
        State = 7;
        RequestSystemSound(1);
    } else if (id >= CG_ITEM_FIRST_THUMBNAIL && id < CG_ITEM_FIRST_THUMBNAIL + kCgMaxEntriesPerPage) {
        if (!Thumbnails[id - CG_ITEM_FIRST_THUMBNAIL].Unlocked) {
            RequestSystemSound(0);
            return;
        }
        Focus.Lock();
        SetRootEnabled(false);
        RequestSystemSound(1);
        // An index into the page shown, not an item id. It stays valid because the page does not
        // change until the viewer has closed.
        ChosenEntry = id - CG_ITEM_FIRST_THUMBNAIL;
        State = 9;
    }
}

int32_t CTWork_AppendixCg::OnItemMessage(GsUIF::CItem* item, uint32_t message, void* param) {
    int32_t result = 0;
    // Common sees each message first. When it takes one, the outcome is read from PendingAction
    // and the code below is skipped.
    if (Common.HandleItemNotice(item, message, param, this, &result)) {
        const int32_t action = Common.PendingAction;
        // Cleared once read, so that one press does not act again on the next notice.
        Common.PendingAction = APX_ACTION_NONE;
        if (action == APX_ACTION_BACK) {
            ResultKind = APX_ROOM_LEAVE;
            State = 12;
        } else if (action == APX_ACTION_GALLERY || action == APX_ACTION_RECOLLECTION) {
            // Needs the two actions to be numbered one above their room kinds.
            ResultKind = action - 1;
            State = 12;
        } else if (action == APX_ACTION_PREVIOUS_PAGE || action == APX_ACTION_NEXT_PAGE) {
            // These buttons change the page within the category only, while the keys in StepInput
            // carry on into the next one.
            CurrentPage = static_cast<uint32_t>(Common.GetPageForAction(static_cast<int32_t>(CurrentPage), action));
            State = 8;
        }
        return 0;
    }
    if (message == GsUIF::UIM_ENTRY && param) {
        // Entering the room's items starts at the first category button.
        static_cast<GsUIF::SEntryParam*>(param)->Target = Categories[0].Item;
        return GsUIF::DefItemProc(item, message, param, this);
    }
    if (message != GsUIF::UIM_NOTIFY || !param) return GsUIF::DefItemProc(item, message, param, this);
    const GsUIF::SNotice* notice = static_cast<const GsUIF::SNotice*>(param);
    int32_t* state = ButtonState(notice->Reporter);
    if (!state) return 0;
    switch (notice->Code) {
    case 1:
    case GsUIF::UIN_PRESS_LOST: *state = 0; break;
    case GsUIF::UIN_FOCUS_BY_MOUSE:
    case GsUIF::UIN_FOCUS_BY_KEY:
        // Records whether pointer or key was used last, which decides in RestoreFocus whether the
        // focus is given back.
        if (Resources) Resources->PointerInput = notice->Code == GsUIF::UIN_FOCUS_BY_MOUSE;
        *state = 1;
        Focus.SetItemId(notice->Reporter->GetId());
        BlinkA.SetPhase(0.5f);
        BlinkB.Reset();
        break;
    case GsUIF::UIN_PRESSED: *state = 2; break;
    case GsUIF::UIN_FOCUS_LOST:
        Focus.ClearItemId();
        *state = 0;
        break;
    case GsUIF::UIN_CLICK:
    case GsUIF::UIN_DECIDE:
        // A click counts as pointer use and a decision as key use, as with the focus notices
        // above.
        if (Resources) Resources->PointerInput = notice->Code == GsUIF::UIN_CLICK;
        *state = 2;
        BlinkA.SetPhase(0.5f);
        BlinkB.Reset();
        OnButtonDecided(notice->Reporter);
        break;
    default: break;
    }
    return 0;
}

int32_t AppendixCgItemProc(GsUIF::CItem* item, uint32_t message, void* param, void* userData) {
    CTWork_AppendixCg* work = static_cast<CTWork_AppendixCg*>(userData);
    // Without user data there is no gallery to ask, so the message gets the default handling.
    if (!work) return GsUIF::DefItemProc(item, message, param, userData);
    return work->OnItemMessage(item, message, param);
}

// ---- States ------------------------------------------------------------------------------------

HRESULT CTWork_AppendixCg::Update(uint32_t elapsed) {
    if (State < 0 || State >= kCgStateCount) return REPORTED(E_UNEXPECTED);
    // One state runs per update; a State set in this call takes effect in the next. The blinks
    // advance after it, so a failing state leaves them as they were.
    HRESULT hr = (this->*s_states[State])(elapsed);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    BlinkA.Update(elapsed);
    BlinkB.Update(elapsed);
    BlinkC.Update(elapsed);
    Common.Update(elapsed);
    return S_OK;
}

// Input again after a fade, a rebuild or the viewer: the focus given back, the input state.
HRESULT CTWork_AppendixCg::BackToInput() {
    // The root is enabled before an item is focused, and the lock is lifted last, after the focus
    // has been restored.
    SetRootEnabled(true);
    RestoreFocus(CG_ITEM_FIRST_CATEGORY);
    Focus.Unlock();
    State = 6;
    return S_OK;
}

// The resting state after StepAskSwitch, until the extras work ends this room.
HRESULT CTWork_AppendixCg::StepIdle(uint32_t) { return S_OK; }

HRESULT CTWork_AppendixCg::StepNext(uint32_t) {
    ++State;
    return S_OK;
}

HRESULT CTWork_AppendixCg::StepFadeIn(uint32_t) {
    // Waits for the extras work's cross-fade, so that the room's own fade does not run at the same
    // time.
    if (SendAppendixRequest(Task, APX_REQUEST_IS_FADING) != 0) return S_OK;
    if (!(Task->Flags & TASK_VISIBLE)) ShowTask(Task);
    // Counts updates and not elapsed time, so the length of the fade follows the update rate.
    // Halfway to kCgFadeFrames the alpha is about 127.
    FadeCounter += 1.0f;
    FadeAlpha = LerpClamped(255, 0, FadeCounter / kCgFadeFrames);
    if (FadeAlpha <= 0) State = 5;
    return S_OK;
}

HRESULT CTWork_AppendixCg::StepEnable(uint32_t) {
    if (SendAppendixRequest(Task, APX_REQUEST_IS_FADING) != 0) return S_OK;
    return BackToInput();
}

HRESULT CTWork_AppendixCg::StepInput(uint32_t) {
    TestSwitchState(L"gallery input");
    const GameKeyMask triggered = g_InputPlus.KeysTriggered;
    // Leaving is tested first, so it wins over a page key pressed in the same update.
    if (triggered & (GAMEKEY_RIGHT_CLICK | GAMEKEY_CANCEL)) {
        SetRootEnabled(false);
        ResultKind = APX_ROOM_LEAVE;
        RequestSystemSound(2);
        State = 12;
        return S_OK;
    }
    const bool previous = (triggered & GAMEKEY_PREVIOUS) != 0;
    // With both page keys down, previous wins.
    if (!previous && !(triggered & GAMEKEY_NEXT)) return S_OK;
    Focus.Lock();
    SetRootEnabled(false);
    RequestSystemSound(1);
    if (previous) {
        if (CurrentPage > 0) {
            --CurrentPage;
            State = 8;
            return S_OK;
        }
        // Going back from the first page leads to the last page of the category before, and from
        // category 0 round to the last: with 3 categories, 0 becomes 3 - 1 = 2.
        CurrentCategory = (CurrentCategory == 0 ? CategoryCount : CurrentCategory) - 1;
        const SCgCategory* category = Categories[CurrentCategory].Category;
        CurrentPage = category && category->PageCount > 0 ? category->PageCount - 1 : 0;
        State = 7;
        return S_OK;
    }
    if (CurrentPage + 1 < PageCount) {
        ++CurrentPage;
        State = 8;
        return S_OK;
    }
    // Going on from the last page leads to page 0 of the next category. With 3 categories, 2
    // becomes 3 % 3 = 0.
    CurrentPage = 0;
    CurrentCategory = (CurrentCategory + 1) % CategoryCount;
    State = 7;
    return S_OK;
}

HRESULT CTWork_AppendixCg::StepLoadCategory(uint32_t) {
    HRESULT hr = LoadCategory();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return BackToInput();
}

HRESULT CTWork_AppendixCg::StepLoadPage(uint32_t) {
    HRESULT hr = LoadPage();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return BackToInput();
}

HRESULT CTWork_AppendixCg::StepOpenViewer(uint32_t) {
    // Paired with the PopLayer in StepWaitViewer. The layer is pushed before the viewer is created
    // and popped once its task has ended.
    if (Control) Control->PushLayer(nullptr);
    HRESULT hr = CreateAppendixCgViewerTask(&ViewerTask, Task, this, ChosenEntry);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    State = 11;
    return S_OK;
}

HRESULT CTWork_AppendixCg::StepWaitViewer(uint32_t) {
    if (IsTaskRunning(ViewerTask)) return S_OK;
    if (Control) Control->PopLayer(nullptr);
    return BackToInput();
}

HRESULT CTWork_AppendixCg::StepAskCrossFade(uint32_t) {
    // Repeated here because the actions of the common items set state 12 without locking the focus
    // or disabling the root.
    Focus.Lock();
    SetRootEnabled(false);
    HRESULT hr = RequestLeavingCrossFade(Task);
    if (FAILED(hr)) return hr;
    State = 13;
    return S_OK;
}

HRESULT CTWork_AppendixCg::StepAskSwitch(uint32_t) {
    // Set before the request goes out, so it is sent once. The extras work then ends this room
    // from its own switch step.
    State = 0;
    SendAppendixRequest(Task, APX_REQUEST_SWITCH, ResultKind);
    return S_OK;
}

// ---- Drawing -----------------------------------------------------------------------------------

HRESULT CTWork_AppendixCg::DrawBase() {
    // Puts viewport, transforms and render states back, so the screen does not depend on what was
    // drawn before it.
    g_Graphics.SetFullViewport();
    g_Graphics.ResetTransforms();
    g_Graphics.ApplyStateBlock();
    HRESULT hr = Resources->DrawBackground();
    if (FAILED(hr)) return hr;
    return Resources->Atlas().DrawRowRect(kTitlePlate, kTitlePlatePosition.x, kTitlePlatePosition.y, 255, 0);
}

HRESULT CTWork_AppendixCg::DrawThumbnails() {
    if (!ShownPage) return S_OK;
    const uint32_t count = ShownPage->EntryCount;
    // Keeps the glow from fading out: a blink alpha of 0 gives 63 and 255 gives 127.
    const uint16_t glow = static_cast<uint16_t>(((BlinkA.GetAlpha() / 2) + 127) / 2);
    // Frames, then the open thumbnails.
    HRESULT hr = GalleryTexture.SetupBatch(&Batch, 0);
    if (FAILED(hr)) return hr;
    for (uint32_t j = 0; j < count; ++j) {
        const SCgThumbnail& thumb = Thumbnails[j];
        const POINT at = GetCgThumbnailPosition(j);
        // Each entry gets a frame; a locked one shows nothing inside it.
        Batch.AddSimple(at.x - 11, at.y - 7, &kThumbFrame, 255);
        if (thumb.Unlocked) Batch.AddSimple(at.x, at.y, &thumb.Source, 255);
    }
    hr = Batch.Draw(&g_Graphics, nullptr);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // The focused open thumbnail lightened, then the glow around the focused one.
    for (int pass = 0; pass < 2; ++pass) {
        // The batch is set up again for each pass, so all lightened thumbnails are drawn before
        // the glow.
        hr = GalleryTexture.SetupBatch(&Batch, 1);
        if (FAILED(hr)) return hr;
        for (uint32_t j = 0; j < count; ++j) {
            const SCgThumbnail& thumb = Thumbnails[j];
            // Only State 1 is lit, so a pressed thumbnail loses its glow. A focused locked one
            // gets the glow but no lightening.
            if (thumb.State != 1 || (pass == 0 && !thumb.Unlocked)) continue;
            const POINT at = GetCgThumbnailPosition(j);
            if (pass == 0)
                Batch.AddSimple(at.x, at.y, &thumb.Source, glow);
            else
                Batch.AddSimple(at.x - 11, at.y - 7, &kThumbGlow, glow);
        }
        hr = Batch.Draw(&g_Graphics, nullptr);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

HRESULT CTWork_AppendixCg::DrawCategoryButtons() {
    for (uint32_t i = 0; i < CategoryCount; ++i) {
        const SCgCategoryButton& button = Categories[i];
        const POINT at = GetCgCategoryPosition(i);
        // The base is drawn for each button and the chosen look goes over it. Being the current
        // category comes first, so that button shows no focus or press.
        CategoryTexture.DrawPart(button.Rows[0], at.x, at.y, 255, 0.0f, 1.0f, 0xFFFFFF, 0);
        if (i == CurrentCategory)
            CategoryTexture.DrawPart(button.Rows[2], at.x, at.y, 255, 0.0f, 1.0f, 0xFFFFFF, 0);
        else if (button.State == 1)
            CategoryTexture.DrawPart(button.Rows[0], at.x, at.y, BlinkB.GetAlpha() / 2, 0.0f, 1.0f, 0xFFFFFF, 1);
        else if (button.State == 2)
            CategoryTexture.DrawPart(button.Rows[0], at.x, at.y, 255, 0.0f, 1.0f, 0xFFFFFF, 1);
    }
    return S_OK;
}

HRESULT CTWork_AppendixCg::Draw() {
    HRESULT hr = DrawBase();
    if (SUCCEEDED(hr)) hr = DrawThumbnails();
    if (SUCCEEDED(hr)) hr = DrawCategoryButtons();
    if (SUCCEEDED(hr)) hr = Common.Draw();
    // The cover is drawn last, so it fades the common items along with the gallery, and is skipped
    // once the alpha reaches 0.
    if (SUCCEEDED(hr) && FadeAlpha > 0) hr = Cover.FillRect(0, 0, 1280, 720, FadeAlpha, 1.0f, 1.0f, 0.0f, 0, 0);
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : S_OK;
}

// ---- Task --------------------------------------------------------------------------------------

STaskStepResult AppendixCgMoveStep(CTaskInfo* task) { return ScreenWorkMoveStep<CTWork_AppendixCg>(task); }
STaskStepResult AppendixCgDrawStep(CTaskInfo* task) { return ScreenWorkDrawStep<CTWork_AppendixCg>(task); }

int32_t AppendixCgEventHandler(CTaskInfo*, int32_t, intptr_t) { return 0; }
