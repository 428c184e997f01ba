// The text page: window opacity, text speed, the automatic page wait and the text switches.
#include "Common/SystemOption/SettingDialogsRes.h"
#include "Common/SystemOption/SettingListPropProc/PageBindings.h"
#include "Common/SystemOption/SettingPages.h"
#include "Common/SystemOption/SettingWork.h"

namespace {

// Control ids are unique only within a page: 1050 has a row both here and on the sound page, with
// different texts, so a lookup must use the help table of the shown page.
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
    // Also the upper bound given to SetSliderFromValue. It must not be 0, because equal bounds are
    // refused and the thumb would not be placed.
    int32_t Maximum;
    // In the present rows this divides Maximum exactly, so each position maps to a whole value and
    // back to the same position.
    int32_t Steps;
    int32_t SSettingsCopy::*Field;
};
// One step is worth Maximum / Steps: 1 for the opacity, 10 for the speed, 500 for the base wait
// and 20 for the wait per character.
const STextSlider kTextSliders[] = {
    {IDC_TEXT_OPACITY, 256, 256, &SSettingsCopy::WindowOpacity},
    {IDC_TEXT_SPEED, 100, 10, &SSettingsCopy::TextSpeed},
    {IDC_TEXT_WAIT_BASE, 5000, 10, &SSettingsCopy::AutoPageWaitBase},
    {IDC_TEXT_WAIT_PER_CHAR, 200, 10, &SSettingsCopy::AutoPageWaitPerChar},
};

void InitTextPage(HWND page, CSettingWork* work) {
    BeginSettingPage<CSettingPageWork>(page, work, kTextItems, Count(kTextItems));
    for (const STextSlider& s : kTextSliders) {
        // The range must be set before the position, which the trackbar would otherwise clamp to
        // its old range.
        SetSliderRange(page, s.Id, s.Steps);
        // Only the thumb is rounded to a step. A base wait of 1700 shows at position 3, yet the
        // copy keeps 1700 until the slider is moved.
        SetSliderFromValue(page, s.Id, 0, s.Maximum, work->Copy.*s.Field, s.Steps);
    }
    LoadChecks(page, work->Copy, kTextChecks);
}

// The notification code is not looked at: each scroll message stores the current position, and a
// closing TB_ENDTRACK just stores the same value again.
void OnTextScroll(HWND page, UINT, WPARAM, LPARAM lParam, CSettingWork* work) {
    const int32_t id = ScrollControlId(lParam);
    for (const STextSlider& s : kTextSliders)
        if (s.Id == id) {
            // Position 3 of the base wait gives 3 * 5000 / 10 = 1500. Dividing first would lose
            // the remainder in a row whose steps do not divide its maximum.
            work->Copy.*s.Field = GetSliderPosition(page, id) * s.Maximum / s.Steps;
            work->SetModified();
        }
}

// No switch on this page affects another control, so the result of the click is not needed.
void OnTextCommand(HWND page, WPARAM wParam, CSettingWork* work) { TakeBoundClick(page, wParam, work, kTextChecks); }

}  // namespace

INT_PTR CALLBACK TextPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    static const SSettingPageHandlers kHandlers = {InitTextPage, OnTextCommand, OnTextScroll, nullptr};
    return HandleSettingPageMessage(kHandlers, page, message, wParam, lParam);
}

// The waits appear in two rows with the same formula, base plus characters times the wait per
// character; a change to one text belongs in the other too.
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
