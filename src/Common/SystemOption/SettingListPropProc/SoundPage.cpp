// The sound page: the four switches and five volumes, heard at once in the game, the BGM
// ducking under voices and its fade time.
#include <commctrl.h>

#include <cwchar>

#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/SystemOption/SettingDialogsRes.h"
#include "Common/SystemOption/SettingListPropProc/PageBindings.h"
#include "Common/SystemOption/SettingPages.h"
#include "Common/SystemOption/SettingWork.h"

namespace {

// Only ids listed here get a hover item; a row in kSoundPageHelp alone does not make its control
// report the pointer.
const int32_t kSoundItems[] = {1026, 1164, 1059, 1050, 1030, 1163, 1027, 1165, 1060, 1028, 1166,
                               1061, 1029, 1167, 1063, 1160, 1068, 1031, 1170, 1161, 1273};
// Controls that matter only while ducking is on. They follow the ducking switch, both when the
// page opens and on each click of it.
const int32_t kFadeGroup[] = {IDC_SOUND_DUCK_LABEL,  IDC_SOUND_DUCK_VOLUME, IDC_SOUND_DUCK_PERCENT,
                              IDC_SOUND_FADE_LABEL,  IDC_SOUND_FADE_TIME,   IDC_SOUND_FADE_SECONDS,
                              IDC_SOUND_VOICE_WAITS};
// Controls disabled when the page opens without sound output and without NoLiveSound. The fade
// group is disabled separately, as it has its own switch.
const int32_t kLiveSoundControls[] = {
    IDC_SOUND_BGM,    IDC_SOUND_BGM_VOLUME,    IDC_SOUND_BGM_PERCENT,    IDC_SOUND_SE,
    IDC_SOUND_SE_VOLUME, IDC_SOUND_SE_PERCENT, IDC_SOUND_VOICE,          IDC_SOUND_VOICE_VOLUME,
    IDC_SOUND_VOICE_PERCENT, IDC_SOUND_SYSTEM, IDC_SOUND_SYSTEM_VOLUME,  IDC_SOUND_SYSTEM_PERCENT,
    IDC_SOUND_DUCKING};

// A volume trackbar with its channel, the copy's field and its label.
struct SVolumeBinding {
    // Doubles as the search key: OnSoundScroll finds the row by comparing this with the scrolled
    // control's id.
    int32_t Trackbar;
    uint32_t Channel;
    // A pointer to member, so one row serves both for reading the copy when the page opens and for
    // writing it on a scroll.
    int32_t SSettingsCopy::*Field;
    int32_t Label;
};
// A new volume needs just a row here: setup, label and scroll handling all walk this table.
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

// Turns a volume of 0 to 255 into percent. The volume under voices is shown with one decimal and a
// percent sign, the others as a whole number rounded down: 128 gives "50.2%" for the former and
// "50" for the latter, and only 255 reaches 100.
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
    // Must come before the sound output check below, which may disable the same controls again.
    EnableDlgItems(page, kFadeGroup, Count(kFadeGroup), c.BgmDuckingEnabled != 0);
    // 45 steps over 500 to 5000 ms make 100 ms a step. OnSoundScroll repeats these numbers for the
    // way back, so both places must change together.
    SetSliderRange(page, IDC_SOUND_FADE_TIME, 45);
    // A fade of 1500 ms lands on position 10, since 1000 * 45 / 4500 is 10.
    SetSliderFromValue(page, IDC_SOUND_FADE_TIME, 500, 5000, c.BgmDuckFadeTime, 45);
    SetDlgItemSeconds(page, IDC_SOUND_FADE_SECONDS, c.BgmDuckFadeTime);
    if (IsSoundOutputRunning() || work->NoLiveSound) {
        for (const SVolumeBinding& b : kVolumes) {
            SetupVolumeTrackbar(GetDlgItem(page, b.Trackbar));
            // Vertical trackbars have their minimum at the top: the loudest sits there.
            SendDlgItemMessageW(page, b.Trackbar, TBM_SETPOS, TRUE, 255 - c.*b.Field);
        }
    } else {
        // The trackbars are not set up in this branch and show no stored volume; the labels and
        // check boxes below are still filled from the copy.
        EnableDlgItems(page, kLiveSoundControls, Count(kLiveSoundControls), false);
        EnableDlgItems(page, kFadeGroup, Count(kFadeGroup), false);
    }
    for (const SVolumeBinding& b : kVolumes) ShowVolumeLabel(page, b, c.*b.Field);
    LoadChecks(page, c, kSoundChecks);
}

void OnSoundCommand(HWND page, WPARAM wParam, CSettingWork* work) {
    // The click is taken first because the cases below read the switch's new value from the copy.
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
        // Changes only which controls can be used; the fade settings in the copy keep their values
        // while ducking is off.
        EnableDlgItems(page, kFadeGroup, Count(kFadeGroup), c.BgmDuckingEnabled != 0);
        break;
    default:
        break;
    }
}

// The direction of the message separates the two kinds of slider: the fade time is horizontal, the
// volumes are vertical. A scroll from an unlisted control changes nothing.
void OnSoundScroll(HWND page, UINT message, WPARAM wParam, LPARAM lParam, CSettingWork* work) {
    const int32_t id = ScrollControlId(lParam);
    if (message == WM_HSCROLL && id == IDC_SOUND_FADE_TIME) {
        // The reverse of the conversion in InitSoundPage: position 10 gives 10 * 4500 / 45 + 500 =
        // 1500 ms. Multiplying before dividing keeps the integer result exact.
        work->Copy.BgmDuckFadeTime = GetSliderPosition(page, id) * 4500 / 45 + 500;
        SetDlgItemSeconds(page, IDC_SOUND_FADE_SECONDS, work->Copy.BgmDuckFadeTime);
        work->SetModified();
        return;
    }
    if (message != WM_VSCROLL) return;
    const int code = LOWORD(wParam);
    // After a drag these two codes follow the TB_THUMBTRACK messages that have already applied the
    // position, so skipping them avoids refreshing the sound again for the same volume.
    if (code == TB_THUMBPOSITION || code == TB_ENDTRACK) return;
    for (const SVolumeBinding& b : kVolumes) {
        if (b.Trackbar != id) continue;
        // Undoes the mirroring done when the page opens: position 55 is volume 200, and position 0
        // at the top is 255.
        const int32_t volume = 255 - GetSliderPosition(page, id);
        work->Copy.*b.Field = volume;
        // The copy alone does not change the running sound, so the channel is set too, and before
        // the refresh.
        g_systemInf.SetVolume(b.Channel, volume);
        RefreshLiveSound(false);
        ShowVolumeLabel(page, b, volume);
        work->SetModified();
        return;
    }
}

}  // namespace

INT_PTR CALLBACK SoundPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    static const SSettingPageHandlers kHandlers = {InitSoundPage, OnSoundCommand, OnSoundScroll, nullptr};
    return HandleSettingPageMessage(kHandlers, page, message, wParam, lParam);
}

// A row may serve two controls, as 1030 and 1050 do. The unused ids of a row are zero, which
// FindControlHelp skips.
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
