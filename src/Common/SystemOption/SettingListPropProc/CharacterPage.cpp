// The character page: each speaking character's own text colour, and whether and how loud
// the character's voice plays; the volume cell opens a small pop-up slider.
#include <commctrl.h>
#include <commdlg.h>

#include <cstdio>

#include "Common/GameRes/GameRes.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/SystemOption/SettingDialogsRes.h"
#include "Common/SystemOption/SettingKeyPagesRes.h"
#include "Common/SystemOption/SettingListPropProc/PopupVolumeSlider.h"
#include "Common/SystemOption/SettingListPropProc/KeyPages.h"
#include "Common/SystemOption/SettingWork.h"
#include "Lib/app/ModalSeam.h"
#include "Lib/app/Report.h"

namespace {

constexpr int kColumnColor = 1;
constexpr int kColumnVoice = 2;

// State of the open page, reached through work->PageWork. SelectedRow is a list row and Character
// the speaker number in that row; the two differ, and Character keeps its last value when
// SelectedRow is -1, so handlers test SelectedRow before they use it.
class SPage12Work : public CSettingPageWork {
public:
    HWND List = nullptr;
    int32_t SelectedRow = -1;
    uint32_t Character = 3;
    CPopupVolumeSlider Popup;
};

const int32_t kCharacterItemIds[] = {IDC_CHAR_TITLE,        IDC_CHAR_LIST,       IDC_CHAR_COLOR_ON,
                            IDC_CHAR_COLOR,        IDC_CHAR_VOICE_ON,   IDC_CHAR_VOLUME_LABEL,
                            IDC_CHAR_VOLUME_MIN,   IDC_CHAR_VOLUME,     IDC_CHAR_VOLUME_MAX};
const int32_t kVolumeIds[] = {IDC_CHAR_VOLUME_LABEL, IDC_CHAR_VOLUME_MIN, IDC_CHAR_VOLUME_MAX, IDC_CHAR_VOLUME};

// The chooser's custom colours, kept for the whole run of the program.
COLORREF g_customColors[16] = {};

// Null without a work and also while PageWork is absent or belongs to another page's type.
SPage12Work* PageOf(CSettingWork* work) { return work ? dynamic_cast<SPage12Work*>(work->PageWork) : nullptr; }

}  // namespace

// The record keeps colours as 0xRRGGBB; Windows takes a COLORREF, 0x00BBGGRR.
COLORREF RgbToColorRef(uint32_t rgb) {
    // 0xFF8000 gives red 0xFF, green 0x80 and blue 0x00, which RGB packs as 0x000080FF.
    return RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
}
uint32_t ColorRefToRgb(COLORREF color) {
    return static_cast<uint32_t>(GetRValue(color)) << 16 | static_cast<uint32_t>(GetGValue(color)) << 8 |
           GetBValue(color);
}

namespace {

// Writes the colour and voice cells of one row from the copy. A colour that is on leaves its cell
// empty because OnCustomDraw paints it as the background; off is shown as ×. The voice cell also
// reads × unless the speaker has a voice and it is enabled; then it shows the volume as a share of
// 255, so 255 reads 100.0% and 128 reads 50.2%.
void RefreshRow(SPage12Work* pw, const SSettingsCopy& copy, int row, uint32_t c) {
    wchar_t text[32] = L"×";
    LVITEMW item = {};
    item.iSubItem = kColumnColor;
    item.pszText = const_cast<wchar_t*>(copy.CharacterColorOn[c] ? L"" : L"×");
    SendMessageW(pw->List, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    if (HasSpeakerVoice(c) && copy.CharacterVoiceEnabled[c])
        swprintf(text, 32, L"%.1f%%", static_cast<double>(static_cast<float>(copy.CharacterVoiceVolume[c]) * 100.0f / 255.0f));
    item.iSubItem = kColumnVoice;
    item.pszText = text;
    SendMessageW(pw->List, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

// TBM_SETPOS sends no WM_HSCROLL, so filling the slider from the copy does not mark the settings
// as modified.
void SetVoiceControls(HWND page, bool on, int32_t volume) {
    CheckDlgButton(page, IDC_CHAR_VOICE_ON, on ? BST_CHECKED : BST_UNCHECKED);
    EnableDlgItems(page, kVolumeIds, 4, on);
    SendDlgItemMessageW(page, IDC_CHAR_VOLUME, TBM_SETPOS, TRUE, volume);
}

void SetColorControls(HWND page, bool on) {
    CheckDlgButton(page, IDC_CHAR_COLOR_ON, on ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(GetDlgItem(page, IDC_CHAR_COLOR), on);
}

// Brings the page's other controls in line with a list row; -1 clears the two check boxes and
// disables everything that needs a character.
void OnSelected(HWND page, CSettingWork* work, SPage12Work* pw, int row) {
    pw->SelectedRow = row;
    const SSettingsCopy& copy = work->Copy;
    if (row < 0) {
        for (int id : {IDC_CHAR_COLOR_ON, IDC_CHAR_VOICE_ON, IDC_CHAR_COLOR}) EnableWindow(GetDlgItem(page, id), FALSE);
        CheckDlgButton(page, IDC_CHAR_COLOR_ON, BST_UNCHECKED);
        CheckDlgButton(page, IDC_CHAR_VOICE_ON, BST_UNCHECKED);
        EnableDlgItems(page, kVolumeIds, 4, false);
    } else {
        // The speaker number is read from the item's lParam, where OpenPage put it, because rows
        // are not in speaker order. The remainder keeps it a valid index into the copy's arrays.
        LVITEMW item = {};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        SendMessageW(pw->List, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        pw->Character = static_cast<uint32_t>(item.lParam) % kCharacterSettingCount;
        const uint32_t c = pw->Character;
        const bool voices = HasSpeakerVoice(c);
        EnableWindow(GetDlgItem(page, IDC_CHAR_COLOR_ON), TRUE);
        EnableWindow(GetDlgItem(page, IDC_CHAR_VOICE_ON), voices);
        SetColorControls(page, copy.CharacterColorOn[c] != 0);
        if (voices) {
            SetVoiceControls(page, copy.CharacterVoiceEnabled[c] != 0, copy.CharacterVoiceVolume[c]);
        } else {
            SetVoiceControls(page, false, 0);
        }
    }
    InvalidateRect(GetDlgItem(page, IDC_CHAR_COLOR), nullptr, TRUE);
}

void ChooseColor(HWND page, CSettingWork* work, SPage12Work* pw) {
    if (pw->SelectedRow < 0) return;
    const uint32_t c = pw->Character;
    CHOOSECOLORW choose = {};
    choose.lStructSize = sizeof(choose);
    choose.hwndOwner = page;
    choose.rgbResult = RgbToColorRef(work->Copy.CharacterTextColor[c]);
    choose.lpCustColors = g_customColors;
    choose.Flags = CC_RGBINIT | CC_FULLOPEN;
    if (!ShowModalColorChooser(&choose)) return;
    work->Copy.CharacterTextColor[c] = ColorRefToRgb(choose.rgbResult);
    RefreshRow(pw, work->Copy, pw->SelectedRow, c);
    InvalidateRect(GetDlgItem(page, IDC_CHAR_COLOR), nullptr, TRUE);
    InvalidateRect(pw->List, nullptr, TRUE);
    work->SetModified();
}

// Handles a click on a cell: the colour column opens the chooser, the voice column the pop-up
// slider if the voice is on. Character is not set here; the list reports the selection change
// before the click, so OnSelected has already stored it.
void OnListClick(HWND page, CSettingWork* work, SPage12Work* pw, const NMITEMACTIVATE* click) {
    pw->SelectedRow = click->iItem;
    if (click->iItem < 0) {
        OnSelected(page, work, pw, -1);
        return;
    }
    if (click->iSubItem == kColumnColor) {
        ChooseColor(page, work, pw);
    } else if (click->iSubItem == kColumnVoice && IsDlgButtonChecked(page, IDC_CHAR_VOICE_ON) == BST_CHECKED) {
        RECT cell = {};
        // LVM_GETSUBITEMRECT takes its input in the rectangle itself: the column in top, the
        // wanted part in left. It then overwrites both with the cell's bounds.
        cell.top = kColumnVoice;
        cell.left = LVIR_BOUNDS;
        SendMessageW(pw->List, LVM_GETSUBITEMRECT, click->iItem, reinterpret_cast<LPARAM>(&cell));
        POINT at = {click->ptAction.x, cell.bottom};
        ClientToScreen(pw->List, &at);
        const HRESULT hr = pw->Popup.Open(page, at.x, at.y, 0, 255, 51, work->Copy.CharacterVoiceVolume[pw->Character]);
        if (FAILED(hr)) REPORT_HR(hr);
    }
}

// The list asks in stages: the answers for the whole list and for each item request a further call
// per cell, and only that last stage sets colours.
LRESULT OnCustomDraw(CSettingWork* work, NMLVCUSTOMDRAW* draw) {
    switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
    case CDDS_ITEMPREPAINT: return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
        const uint32_t c = static_cast<uint32_t>(draw->nmcd.lItemlParam) % kCharacterSettingCount;
        if (draw->iSubItem == kColumnColor && work->Copy.CharacterColorOn[c]) {
            // Without this the selection highlight would cover the colour of the selected row.
            draw->nmcd.uItemState &= ~CDIS_SELECTED;
            draw->clrTextBk = RgbToColorRef(work->Copy.CharacterTextColor[c]);
        } else {
            // Set for the other cells too, since the colour given for one cell would carry over to
            // the next.
            draw->clrTextBk = GetSysColor(COLOR_WINDOW);
        }
        return CDRF_NEWFONT;
    }
    default: return CDRF_DODEFAULT;
    }
}

void DrawColorButton(CSettingWork* work, SPage12Work* pw, const DRAWITEMSTRUCT* draw) {
    RECT r = draw->rcItem;
    HBRUSH brush = pw->SelectedRow >= 0
                       ? CreateSolidBrush(RgbToColorRef(work->Copy.CharacterTextColor[pw->Character]))
                       : GetSysColorBrush(COLOR_BTNFACE);
    FillRect(draw->hDC, &r, brush);
    // Only the brush made by CreateSolidBrush is deleted; GetSysColorBrush returns one that the
    // system owns. The test must match the one that chose the brush.
    if (pw->SelectedRow >= 0) DeleteObject(brush);
    if (draw->itemState & ODS_SELECTED) {
        DrawEdge(draw->hDC, &r, EDGE_SUNKEN, BF_RECT | BF_FLAT);
        RECT inner = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        FrameRect(draw->hDC, &inner, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    } else {
        DrawEdge(draw->hDC, &r, EDGE_RAISED, BF_RECT | BF_FLAT);
        if (draw->itemState & ODS_DISABLED) FrameRect(draw->hDC, &r, GetSysColorBrush(COLOR_BTNSHADOW));
    }
    if (draw->itemState & ODS_FOCUS) {
        RECT focus = {r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
        DrawFocusRect(draw->hDC, &focus);
    }
}

void OpenPage(HWND page, CSettingWork* work) {
    SPage12Work* pw = BeginSettingPage<SPage12Work>(page, work, kCharacterItemIds, sizeof(kCharacterItemIds) / sizeof(kCharacterItemIds[0]));
    if (!pw) {
        REPORT_ERR();
        return;
    }
    pw->List = GetDlgItem(page, IDC_CHAR_LIST);
    SendMessageW(pw->List, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    const struct {
        const wchar_t* Caption;
        int Format;
        int Width;
    } columns[] = {{L"名前", LVCFMT_LEFT, 100}, {L"色", LVCFMT_CENTER, 30}, {L"声", LVCFMT_RIGHT, 45}};
    for (int i = 0; i < 3; ++i) {
        LVCOLUMNW column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        column.fmt = columns[i].Format;
        column.cx = columns[i].Width;
        column.pszText = const_cast<wchar_t*>(columns[i].Caption);
        column.iSubItem = i;
        SendMessageW(pw->List, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
    int row = 0;
    // Speakers 3 to 5 are listed before 0 to 2, so with all six present row 0 holds speaker 3 and
    // row 3 speaker 0. Speakers that the settings leave out take no row.
    for (uint32_t c : {3u, 4u, 5u, 0u, 1u, 2u}) {
        if (!IsSpeakerInCharacterSettings(c)) continue;
        // Speakers 0 to 2 show their name at all times; 3 to 5 show ？？？ until
        // IsCharacterVoiceHeard answers true for them.
        const bool named = c < 3 || IsCharacterVoiceHeard(c);
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = row;
        item.pszText = const_cast<wchar_t*>(named ? GetSpeakerName(c) : L"？？？");
        item.lParam = static_cast<LPARAM>(c);
        const int inserted = static_cast<int>(SendMessageW(pw->List, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        if (inserted >= 0) RefreshRow(pw, work->Copy, inserted, c);
        ++row;
    }
    // Set up before OnSelected gives the slider a position, because a trackbar clamps a position
    // to the range it has at that moment.
    SetupVolumeTrackbar(GetDlgItem(page, IDC_CHAR_VOLUME));
    LVITEMW select = {};
    select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    select.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(pw->List, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&select));
    // Called directly as well, so that the controls are also set when the list is empty and no
    // selection notice can come.
    OnSelected(page, work, pw, row > 0 ? 0 : -1);
}

}  // namespace

// A row gives one text to up to four controls, with 0 in unused places; the row with -1 ends the
// table.
const SControlHelpRow kCharacterPageHelp[] = {
    {{IDC_CHAR_LIST, IDC_CHAR_TITLE, 0, 0}, L"設定の一覧です。\n設定を変更するキャラクターをこの一覧から選んでください。"},
    {{IDC_CHAR_COLOR_ON, 0, 0, 0},
     L"指定した色でキャラクターのセリフの文字を表示するようにします。\n\n「テキスト」ページの「キャラクター毎にセリフの色を変える」のチェックマークが外れている場合この設定は無視されます。"},
    {{IDC_CHAR_COLOR, 0, 0, 0}, L"セリフの文字の色を設定します。"},
    {{IDC_CHAR_VOICE_ON, 0, 0, 0},
     L"キャラクターの音声を再生するようにします。\n\n「サウンド」ページの音声設定で音声を再生しない設定になっている場合、この設定は無視されます。"},
    {{IDC_CHAR_VOLUME_LABEL, IDC_CHAR_VOLUME_MIN, IDC_CHAR_VOLUME_MAX, IDC_CHAR_VOLUME},
     L"キャラクターの音声の音量を設定します。\n\n「サウンド」ページの音声設定に対する割合で音量を指定します。"},
    {{-1, 0, 0, 0}, nullptr},
};

INT_PTR CALLBACK CharacterPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    CSettingWork* work = GetPageSettingWork(page);
    if (!work) return FALSE;
    // Handled before PageOf, which finds nothing until OpenPage has created the page's work.
    if (message == WM_INITDIALOG) {
        OpenPage(page, work);
        return TRUE;
    }
    SPage12Work* pw = PageOf(work);
    // If OpenPage failed there is no page state, but WM_DESTROY still has to reach EndSettingPage.
    if (!pw) return message == WM_DESTROY ? (EndSettingPage(work), FALSE) : FALSE;
    SSettingsCopy& copy = work->Copy;
    const uint32_t c = pw->Character;
    switch (message) {
    case WM_DESTROY: EndSettingPage(work); return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_CHAR_COLOR:
            if (HIWORD(wParam) == BN_CLICKED) ChooseColor(page, work, pw);
            return TRUE;
        case IDC_CHAR_COLOR_ON:
            if (pw->SelectedRow >= 0 && TakeCheckBoxClick(page, wParam, &copy.CharacterColorOn[c])) {
                SetColorControls(page, copy.CharacterColorOn[c] != 0);
                RefreshRow(pw, copy, pw->SelectedRow, c);
                InvalidateRect(pw->List, nullptr, TRUE);
                work->SetModified();
            }
            return TRUE;
        case IDC_CHAR_VOICE_ON:
            if (pw->SelectedRow >= 0 && TakeCheckBoxClick(page, wParam, &copy.CharacterVoiceEnabled[c])) {
                // Only the enabled state changes; the slider keeps the stored volume, which comes
                // back into use when the voice is switched on again.
                EnableDlgItems(page, kVolumeIds, 4, copy.CharacterVoiceEnabled[c] != 0);
                RefreshRow(pw, copy, pw->SelectedRow, c);
                work->SetModified();
            }
            return TRUE;
        default: return FALSE;
        }
    case WM_HSCROLL: {
        HWND from = reinterpret_cast<HWND>(lParam);
        if (pw->SelectedRow < 0) return TRUE;
        // The pop-up's value is also put on the page's slider so that the two agree. The null test
        // matters because a scroll message without a control would otherwise match a null slider
        // handle.
        if (from && from == pw->Popup.GetSlider()) {
            copy.CharacterVoiceVolume[c] = static_cast<int16_t>(SendMessageW(from, TBM_GETPOS, 0, 0));
            SendDlgItemMessageW(page, IDC_CHAR_VOLUME, TBM_SETPOS, TRUE, copy.CharacterVoiceVolume[c]);
        } else if (from == GetDlgItem(page, IDC_CHAR_VOLUME)) {
            // The position is asked from the slider, as wParam carries it only for some scroll
            // codes.
            copy.CharacterVoiceVolume[c] = static_cast<int16_t>(SendMessageW(from, TBM_GETPOS, 0, 0));
        }
        RefreshRow(pw, copy, pw->SelectedRow, c);
        work->SetModified();
        return TRUE;
    }
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->idFrom != IDC_CHAR_LIST) return FALSE;
        switch (header->code) {
        case LVN_ITEMCHANGED: {
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
            // Moving the selection sends a notice for the row that loses it and one for the row
            // that gains it; only the second passes, and changes of focus alone are ignored.
            if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED) &&
                !(change->uOldState & LVIS_SELECTED))
                OnSelected(page, work, pw, change->iItem);
            return TRUE;
        }
        case NM_CLICK: OnListClick(page, work, pw, reinterpret_cast<const NMITEMACTIVATE*>(header)); return TRUE;
        case NM_CUSTOMDRAW:
            // A dialog procedure's own return value only says that the message was handled, so the
            // drawing flags go back to the list through DWLP_MSGRESULT.
            SetWindowLongPtrW(page, DWLP_MSGRESULT, OnCustomDraw(work, reinterpret_cast<NMLVCUSTOMDRAW*>(lParam)));
            return TRUE;
        default: return FALSE;
        }
    }
    case WM_DRAWITEM:
        if (wParam != IDC_CHAR_COLOR) return FALSE;
        DrawColorButton(work, pw, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    default: return FALSE;
    }
}
