// The plain settings pages: sound, text, others, confirmations, mouse and screen. Each edits
// the settings copy of the dialog's work; only the sound page's switches and volumes also
// change the running program at once.
#include "Common/SystemOption/SettingPages.h"

#include <commctrl.h>

#include <cwchar>

#include "Common/MainWindow.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/SystemOption/SettingDialogsRes.h"
#include "Common/SystemOption/SettingListPropProc/KeyPages.h"
#include "Common/SystemOption/SettingWork.h"

namespace {

template <size_t N>
constexpr size_t Count(const int32_t (&)[N]) {
    return N;
}

// A check box and the flag of the settings copy it shows.
struct SCheckBinding {
    int32_t Id;
    uint8_t SSettingsCopy::*Field;
};

template <size_t N>
void LoadChecks(HWND page, const SSettingsCopy& copy, const SCheckBinding (&table)[N]) {
    for (const SCheckBinding& b : table) SetDlgItemChecked(page, b.Id, copy.*b.Field != 0);
}

// A click on a bound check box stores it and marks the work modified; true when the
// control is one of the table's.
template <size_t N>
bool TakeBoundClick(HWND page, WPARAM wParam, CSettingWork* work, const SCheckBinding (&table)[N]) {
    for (const SCheckBinding& b : table)
        if (b.Id == LOWORD(wParam)) {
            if (TakeCheckBoxClick(page, wParam, &(work->Copy.*b.Field))) work->SetModified();
            return true;
        }
    return false;
}

int32_t ScrollControlId(LPARAM lParam) { return lParam ? GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) : 0; }

// ---- Sound ---------------------------------------------------------------------------------------

const int32_t kSoundItems[] = {1026, 1164, 1059, 1050, 1030, 1163, 1027, 1165, 1060, 1028, 1166,
                               1061, 1029, 1167, 1063, 1160, 1068, 1031, 1170, 1161, 1273};
const int32_t kFadeGroup[] = {IDC_SOUND_DUCK_LABEL,  IDC_SOUND_DUCK_VOLUME, IDC_SOUND_DUCK_PERCENT,
                              IDC_SOUND_FADE_LABEL,  IDC_SOUND_FADE_TIME,   IDC_SOUND_FADE_SECONDS,
                              IDC_SOUND_VOICE_WAITS};
const int32_t kLiveSoundControls[] = {
    IDC_SOUND_BGM,    IDC_SOUND_BGM_VOLUME,    IDC_SOUND_BGM_PERCENT,    IDC_SOUND_SE,
    IDC_SOUND_SE_VOLUME, IDC_SOUND_SE_PERCENT, IDC_SOUND_VOICE,          IDC_SOUND_VOICE_VOLUME,
    IDC_SOUND_VOICE_PERCENT, IDC_SOUND_SYSTEM, IDC_SOUND_SYSTEM_VOLUME,  IDC_SOUND_SYSTEM_PERCENT,
    IDC_SOUND_DUCKING};

// A volume trackbar with its channel, the copy's field and its label.
struct SVolumeBinding {
    int32_t Trackbar;
    uint32_t Channel;
    int32_t SSettingsCopy::*Field;
    int32_t Label;
};
const SVolumeBinding kVolumes[] = {
    {IDC_SOUND_BGM_VOLUME, VOLUME_BGM, &SSettingsCopy::BgmVolume, IDC_SOUND_BGM_PERCENT},
    {IDC_SOUND_DUCK_VOLUME, VOLUME_BGM_UNDER_VOICE, &SSettingsCopy::BgmDuckVolume, IDC_SOUND_DUCK_PERCENT},
    {IDC_SOUND_SE_VOLUME, VOLUME_SE, &SSettingsCopy::SeVolume, IDC_SOUND_SE_PERCENT},
    {IDC_SOUND_VOICE_VOLUME, VOLUME_VOICE, &SSettingsCopy::VoiceVolume, IDC_SOUND_VOICE_PERCENT},
    {IDC_SOUND_SYSTEM_VOLUME, VOLUME_SYSTEM_SOUND, &SSettingsCopy::SystemSoundVolume, IDC_SOUND_SYSTEM_PERCENT},
};

const SCheckBinding kSoundChecks[] = {
    {IDC_SOUND_BGM, &SSettingsCopy::BgmEnabled},
    {IDC_SOUND_SE, &SSettingsCopy::SeEnabled},
    {IDC_SOUND_VOICE, &SSettingsCopy::VoiceEnabled},
    {IDC_SOUND_SYSTEM, &SSettingsCopy::SystemSoundEnabled},
    {IDC_SOUND_DUCKING, &SSettingsCopy::BgmDuckingEnabled},
    {IDC_SOUND_VOICE_WAITS, &SSettingsCopy::VoiceWaitForBgmFade},
    {IDC_SOUND_STOP_VOICE, &SSettingsCopy::StopVoiceOnAdvance},
};

void ShowVolumeLabel(HWND page, const SVolumeBinding& b, int32_t volume) {
    wchar_t text[32];
    if (b.Channel == VOLUME_BGM_UNDER_VOICE)
        swprintf(text, 32, L"%.1f%%", static_cast<double>(static_cast<float>(volume) * 100.0f / 255.0f));
    else
        swprintf(text, 32, L"%d", volume * 100 / 255);
    SetDlgItemTextW(page, b.Label, text);
}

void InitSoundPage(HWND page, CSettingWork* work) {
    BeginSettingPage<CSettingPageWork>(page, work, kSoundItems, Count(kSoundItems));
    const SSettingsCopy& c = work->Copy;
    EnableDlgItems(page, kFadeGroup, Count(kFadeGroup), c.BgmDuckingEnabled != 0);
    SetSliderRange(page, IDC_SOUND_FADE_TIME, 45);
    SetSliderFromValue(page, IDC_SOUND_FADE_TIME, 500, 5000, c.BgmDuckFadeTime, 45);
    SetDlgItemSeconds(page, IDC_SOUND_FADE_SECONDS, c.BgmDuckFadeTime);
    if (IsSoundOutputRunning() || work->NoLiveSound) {
        for (const SVolumeBinding& b : kVolumes) {
            SetupVolumeTrackbar(GetDlgItem(page, b.Trackbar));
            // Vertical trackbars have their minimum at the top: the loudest sits there.
            SendDlgItemMessageW(page, b.Trackbar, TBM_SETPOS, TRUE, 255 - c.*b.Field);
        }
    } else {
        EnableDlgItems(page, kLiveSoundControls, Count(kLiveSoundControls), false);
        EnableDlgItems(page, kFadeGroup, Count(kFadeGroup), false);
    }
    for (const SVolumeBinding& b : kVolumes) ShowVolumeLabel(page, b, c.*b.Field);
    LoadChecks(page, c, kSoundChecks);
}

void OnSoundCommand(HWND page, WPARAM wParam, CSettingWork* work) {
    if (HIWORD(wParam) != BN_CLICKED || !TakeBoundClick(page, wParam, work, kSoundChecks)) return;
    const SSettingsCopy& c = work->Copy;
    switch (LOWORD(wParam)) {
    case IDC_SOUND_BGM:
        g_systemInf.SetBgmEnabled(c.BgmEnabled);
        RefreshLiveSound(true);
        break;
    case IDC_SOUND_SE:
        g_systemInf.SetSoundEffectEnabled(c.SeEnabled);
        RefreshLiveSound(true);
        break;
    case IDC_SOUND_DUCKING:
        EnableDlgItems(page, kFadeGroup, Count(kFadeGroup), c.BgmDuckingEnabled != 0);
        break;
    default:
        break;
    }
}

void OnSoundScroll(HWND page, UINT message, WPARAM wParam, LPARAM lParam, CSettingWork* work) {
    const int32_t id = ScrollControlId(lParam);
    if (message == WM_HSCROLL && id == IDC_SOUND_FADE_TIME) {
        work->Copy.BgmDuckFadeTime = GetSliderPosition(page, id) * 4500 / 45 + 500;
        SetDlgItemSeconds(page, IDC_SOUND_FADE_SECONDS, work->Copy.BgmDuckFadeTime);
        work->SetModified();
        return;
    }
    if (message != WM_VSCROLL) return;
    const int code = LOWORD(wParam);
    if (code == TB_THUMBPOSITION || code == TB_ENDTRACK) return;
    for (const SVolumeBinding& b : kVolumes) {
        if (b.Trackbar != id) continue;
        const int32_t volume = 255 - GetSliderPosition(page, id);
        work->Copy.*b.Field = volume;
        g_systemInf.SetVolume(b.Channel, volume);
        RefreshLiveSound(false);
        ShowVolumeLabel(page, b, volume);
        work->SetModified();
        return;
    }
}

// ---- Text ----------------------------------------------------------------------------------------

const int32_t kTextItems[] = {1032, 1149, 1310, 1311, 1034, 1150, 1312, 1313, 1061, 1152, 1314, 1315,
                              1060, 1151, 1316, 1317, 1045, 1050, 1046, 1048, 1047, 1049, 1095, 1051};
const SCheckBinding kTextChecks[] = {
    {IDC_TEXT_DECORATION, &SSettingsCopy::TextDecoration},
    {IDC_TEXT_CHARACTER_COLOR, &SSettingsCopy::CharacterTextColorEnabled},
    {IDC_TEXT_CHOICE_ENDS_SKIP, &SSettingsCopy::ChoiceCancelsSkip},
    {IDC_TEXT_CLICK_ENDS_SKIP, &SSettingsCopy::ClickCancelsSkip},
    {IDC_TEXT_CHOICE_ENDS_AUTO, &SSettingsCopy::ChoiceCancelsAuto},
    {IDC_TEXT_CLICK_ENDS_AUTO, &SSettingsCopy::ClickCancelsAuto},
    {IDC_TEXT_SKIP_UNREAD, &SSettingsCopy::SkipUnreadText},
    {IDC_TEXT_SIMPLE_SKIP, &SSettingsCopy::SimpleTextWhileSkipping},
    {IDC_TEXT_ANTIALIAS, &SSettingsCopy::TextAntialias},
};

// A text trackbar: the value at its last position, its steps and the copy's field.
struct STextSlider {
    int32_t Id;
    int32_t Maximum;
    int32_t Steps;
    int32_t SSettingsCopy::*Field;
};
const STextSlider kTextSliders[] = {
    {IDC_TEXT_OPACITY, 256, 256, &SSettingsCopy::WindowOpacity},
    {IDC_TEXT_SPEED, 100, 10, &SSettingsCopy::TextSpeed},
    {IDC_TEXT_WAIT_BASE, 5000, 10, &SSettingsCopy::AutoPageWaitBase},
    {IDC_TEXT_WAIT_PER_CHAR, 200, 10, &SSettingsCopy::AutoPageWaitPerChar},
};

void InitTextPage(HWND page, CSettingWork* work) {
    BeginSettingPage<CSettingPageWork>(page, work, kTextItems, Count(kTextItems));
    for (const STextSlider& s : kTextSliders) {
        SetSliderRange(page, s.Id, s.Steps);
        SetSliderFromValue(page, s.Id, 0, s.Maximum, work->Copy.*s.Field, s.Steps);
    }
    LoadChecks(page, work->Copy, kTextChecks);
}

void OnTextScroll(HWND page, UINT, WPARAM, LPARAM lParam, CSettingWork* work) {
    const int32_t id = ScrollControlId(lParam);
    for (const STextSlider& s : kTextSliders)
        if (s.Id == id) {
            work->Copy.*s.Field = GetSliderPosition(page, id) * s.Maximum / s.Steps;
            work->SetModified();
        }
}

void OnTextCommand(HWND page, WPARAM wParam, CSettingWork* work) { TakeBoundClick(page, wParam, work, kTextChecks); }

// ---- Others --------------------------------------------------------------------------------------

const int32_t kOthersItems[] = {IDC_OTHERS_BOOT_DIALOG, IDC_OTHERS_SAVE_COMMENT, IDC_OTHERS_PAUSE_INACTIVE};
const SCheckBinding kOthersChecks[] = {
    {IDC_OTHERS_BOOT_DIALOG, &SSettingsCopy::ShowBootDialog},
    {IDC_OTHERS_SAVE_COMMENT, &SSettingsCopy::SaveCommentEnabled},
    {IDC_OTHERS_PAUSE_INACTIVE, &SSettingsCopy::PauseWhenInactive},
};

void InitOthersPage(HWND page, CSettingWork* work) {
    BeginSettingPage<CSettingPageWork>(page, work, kOthersItems, Count(kOthersItems));
    LoadChecks(page, work->Copy, kOthersChecks);
}

void OnOthersCommand(HWND page, WPARAM wParam, CSettingWork* work) {
    TakeBoundClick(page, wParam, work, kOthersChecks);
}

// ---- Confirmations -------------------------------------------------------------------------------

const int32_t kConfirmationItems[] = {1146, 1050, 1056, 1057, 1145, 1058, 1059, 1051, 1054};

void InitConfirmationPage(HWND page, CSettingWork* work) {
    BeginSettingPage<CSettingPageWork>(page, work, kConfirmationItems, Count(kConfirmationItems));
    for (const SConfirmationControl* k = GetConfirmationControls(); k->ControlId != -1; ++k)
        SetDlgItemChecked(page, k->ControlId, (work->Copy.ConfirmationMask >> k->Kind & 1) != 0);
}

void OnConfirmationCommand(HWND page, WPARAM wParam, CSettingWork* work) {
    if (HIWORD(wParam) != BN_CLICKED) return;
    for (const SConfirmationControl* k = GetConfirmationControls(); k->ControlId != -1; ++k) {
        if (k->ControlId != LOWORD(wParam)) continue;
        const uint32_t bit = 1u << k->Kind;
        uint32_t& mask = work->Copy.ConfirmationMask;
        mask = IsDlgItemChecked(page, k->ControlId) ? mask | bit : mask & ~bit;
        work->SetModified();
        return;
    }
}

// ---- Mouse ---------------------------------------------------------------------------------------

const int32_t kMouseItems[] = {1279, 1276, 1280, 1277, 1099, 1056, 1053, 1059, 1060, 1326, 1327, 1058, 1092, 1093};
const int32_t kHideGroup[] = {IDC_MOUSE_HIDE_LABEL, IDC_MOUSE_HIDE_DELAY, IDC_MOUSE_HIDE_SECONDS};
const SCheckBinding kMouseChecks[] = {
    {IDC_MOUSE_WHEEL_ADVANCES, &SSettingsCopy::WheelAdvancesText},
    {IDC_MOUSE_WHEEL_OPENS_LOG, &SSettingsCopy::WheelOpensBackLog},
    {IDC_MOUSE_WHEEL_CLOSES_LOG, &SSettingsCopy::WheelClosesBackLog},
    {IDC_MOUSE_AUTO_MOVE, &SSettingsCopy::AutoMoveCursor},
    {IDC_MOUSE_MOVE_STOPS, &SSettingsCopy::MouseMoveStopsAutoMove},
    {IDC_MOUSE_AUTO_HIDE, &SSettingsCopy::CursorAutoHide},
};

void InitMousePage(HWND page, CSettingWork* work) {
    BeginSettingPage<CSettingPageWork>(page, work, kMouseItems, Count(kMouseItems));
    const SSettingsCopy& c = work->Copy;
    SetSliderRange(page, IDC_MOUSE_HIDE_DELAY, 9);
    SetSliderFromValue(page, IDC_MOUSE_HIDE_DELAY, 1000, 10000, c.CursorHideDelay, 9);
    SetSliderRange(page, IDC_MOUSE_MOVE_TIME, 10);
    SetSliderFromValue(page, IDC_MOUSE_MOVE_TIME, 1, 1000, c.AutoMoveCursorTime, 10);
    SetDlgItemSeconds(page, IDC_MOUSE_HIDE_SECONDS, c.CursorHideDelay);
    SetDlgItemSeconds(page, IDC_MOUSE_MOVE_SECONDS, c.AutoMoveCursorTime);
    LoadChecks(page, c, kMouseChecks);
    EnableDlgItems(page, kHideGroup, Count(kHideGroup), c.CursorAutoHide != 0);
    SetDlgItemChecked(page, IDC_MOUSE_SHAPE_STANDARD, c.CursorShape == 0);
    SetDlgItemChecked(page, IDC_MOUSE_SHAPE_MONO, c.CursorShape == 1);
}

void OnMouseCommand(HWND page, WPARAM wParam, CSettingWork* work) {
    if (HIWORD(wParam) != BN_CLICKED) return;
    const int id = LOWORD(wParam);
    if (id == IDC_MOUSE_SHAPE_STANDARD || id == IDC_MOUSE_SHAPE_MONO) {
        work->Copy.CursorShape = id == IDC_MOUSE_SHAPE_STANDARD ? 0 : 1;
        work->SetModified();
        return;
    }
    if (TakeBoundClick(page, wParam, work, kMouseChecks) && id == IDC_MOUSE_AUTO_HIDE)
        EnableDlgItems(page, kHideGroup, Count(kHideGroup), work->Copy.CursorAutoHide != 0);
}

void OnMouseScroll(HWND page, UINT, WPARAM, LPARAM lParam, CSettingWork* work) {
    const int32_t id = ScrollControlId(lParam);
    if (id == IDC_MOUSE_HIDE_DELAY) {
        work->Copy.CursorHideDelay = GetSliderPosition(page, id) * 9000 / 9 + 1000;
        SetDlgItemSeconds(page, IDC_MOUSE_HIDE_SECONDS, work->Copy.CursorHideDelay);
    } else if (id == IDC_MOUSE_MOVE_TIME) {
        work->Copy.AutoMoveCursorTime = GetSliderPosition(page, id) * 999 / 10 + 1;
        SetDlgItemSeconds(page, IDC_MOUSE_MOVE_SECONDS, work->Copy.AutoMoveCursorTime);
    } else {
        return;
    }
    work->SetModified();
}

bool DrawCursorPicture(HWND, const DRAWITEMSTRUCT* item, CSettingWork*) {
    if (!item || (item->CtlID != IDC_MOUSE_PICTURE_STANDARD && item->CtlID != IDC_MOUSE_PICTURE_MONO)) return false;
    const RECT square = {item->rcItem.left, item->rcItem.top, item->rcItem.left + 32, item->rcItem.top + 32};
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ old = SelectObject(item->hDC, pen);
    DrawRectOutline(square, item->hDC);
    SelectObject(item->hDC, old);
    DeleteObject(pen);
    if (HCURSOR cursor = GetCursorTableEntry(item->CtlID == IDC_MOUSE_PICTURE_STANDARD ? 0 : 1))
        DrawIcon(item->hDC, square.left, square.top, cursor);
    return true;
}

// ---- Screen --------------------------------------------------------------------------------------

const int32_t kScreenItems[] = {1044, 1304, 1117, 1118, 1119, 1120, 1188};
const SCheckBinding kScreenChecks[] = {
    {IDC_SCREEN_TRANSITIONS, &SSettingsCopy::TransitionsEnabled},
    {IDC_SCREEN_STRETCH, &SSettingsCopy::FullScreenStretch},
};
const int32_t kFrameRateRadios[] = {IDC_SCREEN_FPS_15, IDC_SCREEN_FPS_30, IDC_SCREEN_FPS_60, IDC_SCREEN_FPS_FREE};

void InitScreenPage(HWND page, CSettingWork* work) {
    BeginSettingPage<CSettingPageWork>(page, work, kScreenItems, Count(kScreenItems));
    LoadChecks(page, work->Copy, kScreenChecks);
    for (uint8_t i = 0; i < Count(kFrameRateRadios); ++i)
        SetDlgItemChecked(page, kFrameRateRadios[i], work->Copy.FrameRateIndex == i);
}

void OnScreenCommand(HWND page, WPARAM wParam, CSettingWork* work) {
    if (HIWORD(wParam) != BN_CLICKED) return;
    for (uint8_t i = 0; i < Count(kFrameRateRadios); ++i)
        if (kFrameRateRadios[i] == LOWORD(wParam)) {
            work->Copy.FrameRateIndex = i;
            work->SetModified();
            return;
        }
    TakeBoundClick(page, wParam, work, kScreenChecks);
}

}  // namespace

// ---- Procedures ----------------------------------------------------------------------------------

INT_PTR CALLBACK SoundPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    static const SSettingPageHandlers kHandlers = {InitSoundPage, OnSoundCommand, OnSoundScroll, nullptr};
    return HandleSettingPageMessage(kHandlers, page, message, wParam, lParam);
}

INT_PTR CALLBACK TextPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    static const SSettingPageHandlers kHandlers = {InitTextPage, OnTextCommand, OnTextScroll, nullptr};
    return HandleSettingPageMessage(kHandlers, page, message, wParam, lParam);
}

INT_PTR CALLBACK OthersPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    static const SSettingPageHandlers kHandlers = {InitOthersPage, OnOthersCommand, nullptr, nullptr};
    return HandleSettingPageMessage(kHandlers, page, message, wParam, lParam);
}

INT_PTR CALLBACK ConfirmationPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    static const SSettingPageHandlers kHandlers = {InitConfirmationPage, OnConfirmationCommand, nullptr, nullptr};
    return HandleSettingPageMessage(kHandlers, page, message, wParam, lParam);
}

INT_PTR CALLBACK MousePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    static const SSettingPageHandlers kHandlers = {InitMousePage, OnMouseCommand, OnMouseScroll, DrawCursorPicture};
    return HandleSettingPageMessage(kHandlers, page, message, wParam, lParam);
}

INT_PTR CALLBACK ScreenPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    static const SSettingPageHandlers kHandlers = {InitScreenPage, OnScreenCommand, nullptr, nullptr};
    return HandleSettingPageMessage(kHandlers, page, message, wParam, lParam);
}

INT_PTR CALLBACK KeyConfigPageProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// ---- Control help and the page table -------------------------------------------------------------

const SControlHelpRow kSoundPageHelp[] = {
    {{1026}, L"ＢＧＭの音量を設定します。"},
    {{1030, 1050}, L"音声再生時のＢＧＭフェード機能が有効な場合のＢＧＭフェード後の音量を、フェード前の音量に対する割合で設定します。"},
    {{1027}, L"効果音の音量を設定します。"},
    {{1028}, L"音声の音量を設定します。"},
    {{1029}, L"選択や決定操作の効果音の音量を設定します。"},
    {{1059}, L"ＢＧＭを再生します。"},
    {{1060}, L"効果音を再生します。"},
    {{1061}, L"音声を再生します。"},
    {{1063}, L"システム関係の効果音を再生します。"},
    {{1160}, L"音声再生時にＢＧＭの音量を下げるようにします。"},
    {{1068, 1031}, L"フェードにかける時間を設定します。"},
    {{1161}, L"フェードが終了するまで音声を再生しないようにします。"},
    {{1273}, L"ページ送りと同時に再生中の音声を停止するようにします。"},
    {{-1}, nullptr},
};

const SControlHelpRow kTextPageHelp[] = {
    {{1032, 1149}, L"メッセージウインドウ内部の不透明度を設定します。"},
    {{1034, 1150}, L"次の文字を表示するまでの時間を設定します。"},
    {{1061, 1152}, L"オートモードが有効になっている時に、改ページを行うまでの基本待ち時間を設定します。\n※改頁待ち時間 ＝ 基本 ＋ 文字数 × 文字単位"},
    {{1060, 1151}, L"オートモードが有効になっている時に、改ページを行うまでの文字単位での待ち時間を設定します。\n※改頁待ち時間 ＝ 基本 ＋ 文字数 × 文字単位"},
    {{1051}, L"スキップモードや早送りの際に、アンチエイリアス無し、文字装飾無しでテキストを表示することで早送りを高速化します。"},
    {{1045}, L"文字に影や縁を付けて表示します。"},
    {{1050}, L"キャラクターの台詞の文字をキャラクター毎に設定した色で表示します。"},
    {{1046}, L"選択肢が表示された時に、スキップモードを解除します。"},
    {{1047}, L"選択肢が表示された時に、オートモードを解除します。"},
    {{1048}, L"スキップモードを skip ボタン以外をクリックしても解除できるようにします。"},
    {{1049}, L"オートモードを auto ボタン以外をクリックしても解除できるようにします。"},
    {{1095}, L"未読テキストもスキップするようにします。"},
    {{-1}, nullptr},
};

const SControlHelpRow kOthersPageHelp[] = {
    {{1123}, L"セーブ時にコメントを入力できるようにします。"},
    {{1122}, L"ゲームのウインドウが非アクティブになったら動作を停止させます。\n※ＢＧＭ等のサウンドは停止しません。"},
    {{1117}, L"ゲーム起動時に起動設定ダイアログを表示するようにします。\n起動設定ダイアログではゲームの Direct3D に関係する詳細な設定を行えます。"},
    {{-1}, nullptr},
};

const SControlHelpRow kConfirmationPageHelp[] = {
    {{1145}, L"未読状態のテキストをスキップしようとした際に警告を表示します。\n\n※未読テキストをスキップできる設定にしている場合は、この設定は無視されます。"},
    {{1146}, L"ゲームデータを上書きする際に確認をとります。"},
    {{1050}, L"ゲームデータをロードする際に確認をとります。"},
    {{1051}, L"クイックセーブする際に確認をとります。"},
    {{1054}, L"クイックロードする際に確認をとります。"},
    {{1056}, L"設定を確定する際に確認をとります。"},
    {{1057}, L"設定を確定せずにダイアログを閉じる際に確認をとります。"},
    {{1058}, L"タイトルに戻る際に確認をとります。"},
    {{1059}, L"ゲームを終了させる際に確認をとります。"},
    {{-1}, nullptr},
};

const SControlHelpRow kMousePageHelp[] = {
    {{1099}, L"マウスホイールを下回転（手前に回転）させることでテキストを進められるようにします。"},
    {{1056}, L"テキスト表示中にマウスホイールを上（奥）に回転させることで履歴を開くようにします。"},
    {{1053}, L"履歴表示中、スクロールバーが下端にあるときに\n更にマウスホイールを下（手前）に回転させることで履歴を閉じられるようにします。"},
    {{1059}, L"マウスカーソルを自動的にデフォルトのボタンの上に移動するようにします。\nただし、直前の操作がマウス以外のものだった場合はこの機能はキャンセルされます。"},
    {{1326, 1327}, L"マウスカーソルを自動的に移動する際の移動時間です。"},
    {{1060}, L"マウスカーソルが自動的にデフォルトのボタンの上に移動している最中に、マウスを移動することで自動移動を中断できるようにします。"},
    {{1092, 1093}, L"マウスカーソルを隠すまでの待ち時間を設定します。"},
    {{1058}, L"一定時間マウスを動かさなかった際にマウスカーソルを自動的に隠すようにします。"},
    {{1276, 1279}, L"OS で設定した標準のカーソルを使用します。"},
    {{1277, 1280}, L"モノクロカーソルを使用します。"},
    {{-1}, nullptr},
};

const SControlHelpRow kScreenPageHelp[] = {
    {{1044}, L"トランジションやフラッシュ等の画面エフェクトを使用するかどうかを設定します。\n※一部対応していないものがあります。"},
    {{1304}, L"フレームレートを調整します。\n※垂直同期が有効になっている場合は無視されます。"},
    {{1117}, L"フレームレートを 15 fps に制限します。\nCPU の負荷を軽減したい場合に有効です。\n※垂直同期が有効になっている場合は無視されます。"},
    {{1118}, L"フレームレートを 30 fps に制限します。\n※垂直同期が有効になっている場合は無視されます。"},
    {{1119}, L"フレームレートを 60 fps に制限します。（推奨）\n※垂直同期が有効になっている場合は無視されます。"},
    {{1120}, L"フレームレートを制限せず、フルパワーで動作します。\n※垂直同期が有効になっている場合は無視されます。"},
    {{-1}, nullptr},
};

const SSettingPageRow* GetEnvironmentSettingPages() {
    static const SSettingPageRow kPages[] = {
        {1, -1, L"サウンド", IDD_SETTING_SOUND, SoundPageProc, 0, SETTING_PAGE_RESETTABLE, kSoundPageHelp, nullptr,
         L"/res/Settings/EnvSetting_Sound.html", 0},
        {10, -1, L"キャラクター", IDD_SETTING_CHARACTER, CharacterPageProc, 0, SETTING_PAGE_RESETTABLE,
         kCharacterPageHelp, nullptr, L"/res/Settings/EnvSetting_Chara.html", 0},
        {2, -1, L"テキスト", IDD_SETTING_TEXT, TextPageProc, 0, SETTING_PAGE_RESETTABLE, kTextPageHelp, nullptr,
         L"/res/Settings/EnvSetting_Text.html", 0},
        {7, -1, L"マウス", IDD_SETTING_MOUSE, MousePageProc, 0, SETTING_PAGE_RESETTABLE, kMousePageHelp, nullptr,
         L"/res/Settings/EnvSetting_Mouse.html", 0},
        {19, -1, L"キーコンフィグ", IDD_SETTING_KEY_CONFIG, KeyConfigPageProc, 0, 0, nullptr, nullptr,
         L"/res/Settings/EnvSetting_Key.html", 0},
        {5, 19, L"キーボード", IDD_SETTING_KEYBOARD, KeyAssignPageProc, 0, SETTING_PAGE_RESETTABLE, kKeyPageHelp,
         nullptr, L"/res/Settings/EnvSetting_Key.html", 0},
        {11, -1, L"画面", IDD_SETTING_SCREEN, ScreenPageProc, 0, SETTING_PAGE_RESETTABLE, kScreenPageHelp, nullptr,
         L"/res/Settings/EnvSetting_Graphics.html", 0},
        {6, -1, L"警告・確認表示", IDD_SETTING_CONFIRMATION, ConfirmationPageProc, 0, SETTING_PAGE_RESETTABLE,
         kConfirmationPageHelp, nullptr, L"/res/Settings/EnvSetting_Confirmation.html", 0},
        {3, -1, L"その他", IDD_SETTING_OTHERS, OthersPageProc, 0, SETTING_PAGE_RESETTABLE, kOthersPageHelp, nullptr,
         L"/res/Settings/EnvSetting_Others.html", 0},
        {-1, -1, nullptr, 0, nullptr, 0, 0, nullptr, nullptr, nullptr, 0},
    };
    return kPages;
}
