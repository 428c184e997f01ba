// The back-log viewer task: 19 rows of history lines, one button per message on screen,
// the scroll bar, the ten states of opening and closing, input and drawing.
#include <algorithm>
#include <new>

#include "Common/BackLogControl/BackLog.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/MainWindow.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TaskSystem/FrameServices.h"
#include "Common/WindowControl/WindowRender.h"
#include "Lib/app/Report.h"

using GsUIF::CItem;

namespace {

// Shows a window of kRows history lines starting at m_topLine and carries the viewer from fade-in
// through input to fade-out. Typeset text lives in a ring of slots, with line n in slot n % kRows,
// so a small scroll rebuilds only the lines that come into view. Code that moves m_topLine must
// then run RefreshRows and RefreshButtons, and SetScrollBar too unless the bar itself caused the
// move. Step runs one state per frame: opening goes 1, 2, 3, 4, 9, and Close starts 5, 6, 7, 8, 0.
// Item handlers only change members, which StateOpen and Draw pick up later.
constexpr int32_t kRows = static_cast<int32_t>(kBackLogRows);
constexpr uint32_t kFadeMs = 150;
constexpr uint32_t kBlinkMs = 500;
constexpr uint32_t kKeyPrevious = 0x400, kKeyNext = 0x800, kKeyFastForward = 0x1000, kKeyBackLog = 0x8000,
                   kKeyCancel = 0x100, kKeyRightClick = 0x2, kKeyUp = 0x8, kKeyDown = 0x10;

// Regions of the back-log picture.
const RECT kBackground = {0, 0, 640, 512};
const RECT kTitlePlate = {0, 544, 96, 576};
constexpr int32_t kVoiceIconY = 824, kVoiceIconSize = 40;
// Scroll-bar cells, 44 x 44, one column per drawing state (normal, hover, pressed, disabled):
// the up button in the row at y = 880, the down button at y = 924, the thumb at y = 968.
constexpr int32_t kBarCell = 44, kBarUpY = 880, kBarDownY = 924, kBarThumbY = 968;

// Rows are 32 pixels apart: row 0 is at y = 60 and row 18 at 60 + 32 * 18 = 636.
int32_t RowY(int32_t row) { return 60 + 32 * row; }

}  // namespace

CTWork_Record::CTWork_Record() = default;
CTWork_Record::~CTWork_Record() { Release(); }

// Can run after a partly failed Init and can run twice, because each pointer is cleared and each
// slot is marked unready once released. The buttons and the scroll bar were created under the
// root, so only the root is deleted and the other pointers are just dropped.
void CTWork_Record::Release() {
    // The control is asked first whether it still holds the root, so an item it has already
    // dropped is not deleted again.
    if (m_root && m_control && m_control->ContainsItem(m_root)) m_control->DeleteItem(m_root);
    m_root = nullptr;
    m_scrollBar = nullptr;
    for (SButton& button : m_buttons) button = SButton();
    for (SSlot& slot : m_slots) {
        if (!slot.Ready) continue;
        slot.Field.Release();
        slot.Glyphs.Release();
        slot.Ready = false;
        slot.Line = -1;
    }
    if (m_picture) {
        // The source picture comes from GetBackLogPicture and is only unbound here; the texture
        // made by Init is what gets released.
        m_picture->UnbindSource();
        g_Graphics.ReleaseTexture(m_picture);
    }
    m_picture = nullptr;
}

int32_t CTWork_Record::GetRowLine(uint32_t row) const {
    const int32_t line = m_topLine + static_cast<int32_t>(row);
    if (row >= kBackLogRows || line >= static_cast<int32_t>(LineCount())) return -1;
    return m_slots[line % kRows].Line == line ? line : -1;
}

CTextField* CTWork_Record::GetRowField(uint32_t row) {
    const int32_t line = GetRowLine(row);
    return line < 0 ? nullptr : &m_slots[line % kRows].Field;
}

// Builds the picture, the slots and then the items, since the refresh calls at the end need them.
// A failure returns at once and leaves what was built for Release to free.
HRESULT CTWork_Record::Init(CTaskInfo* task, CTextRecord* history, uint8_t openFlag) {
    if (!task || !history) return REPORTED(E_INVALIDARG);
    m_task = task;
    m_history = history;
    m_openFlag = openFlag;
    HRESULT hr = g_Graphics.CreateTexture(&m_picture, 1024, 1, static_cast<D3DFORMAT>(-1), false, L"BackLog");
    if (FAILED(hr)) {
        m_picture = nullptr;
        return REPORT_HR(hr);
    }
    CSTexture* source = GetBackLogPicture();
    hr = source ? m_picture->BindSource(source) : E_VM_MISSING;
    if (SUCCEEDED(hr)) hr = m_picture->UpdateFromSource(false);
    if (FAILED(hr)) return REPORT_HR(hr);
    const UINT edges[1] = {256};
    for (SSlot& slot : m_slots) {
        hr = slot.Glyphs.Create(&g_Graphics, 1, edges);
        if (SUCCEEDED(hr)) hr = slot.Field.Create(&g_Graphics, nullptr, nullptr, 0);
        if (SUCCEEDED(hr)) hr = slot.Glyphs.AttachField(&slot.Field);
        // Set before the result is checked, so Release also frees a slot whose creation stopped
        // halfway.
        slot.Ready = true;
        slot.Line = -1;
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    hr = CreateItems();
    if (FAILED(hr)) return hr;
    const int32_t count = static_cast<int32_t>(LineCount());
    // Opens on the newest lines: 50 lines give a top of 31, showing 31 to 49, while 10 lines give
    // 0.
    m_topLine = std::max(0, count - kRows);
    // Kept so that StateOpen can tell when the wheel is turned down at the place where the viewer
    // opened.
    m_initialTop = m_topLine;
    hr = RefreshRows();
    if (SUCCEEDED(hr)) hr = RefreshButtons();
    if (FAILED(hr)) return hr;
    SetScrollBar();
    m_blur.Setup(3);
    ShowTask(task);
    m_state = 1;
    return S_OK;
}

HRESULT CTWork_Record::CreateItems() {
    m_control = GetUIRoot();
    if (!m_control) return REPORTED(E_VM_MISSING);
    GsUIF::SItemParam param = {};
    param.Id = kBackLogRootId;
    // The root starts disabled and stays so through the fade-in; StateEnable turns it on.
    param.Flags = GsUIF::UIF_DISABLED;
    param.Width = 1280;
    param.Height = 720;
    param.NavUp = param.NavDown = param.NavLeft = param.NavRight = GsUIF::NAV_STAY;
    param.Owner2 = this;
    HRESULT hr = m_control->CreateItem(&m_root, nullptr, L"Item", &param, nullptr);
    if (FAILED(hr)) {
        m_root = nullptr;
        return REPORT_HR(hr);
    }
    m_root->SetHandler(RootProc);
    m_root->SetUserData(this);
    m_root->SetLayer(static_cast<int32_t>(m_control->GetLayer(false)));
    GsUIF::SButtonCreate press = {0, 0, {0, 0}};
    for (int32_t i = 0; i < kRows; ++i) {
        GsUIF::SItemParam p = {};
        // Button ids run from 0 to kRows - 1, which lets RootProc tell a button's notice from the
        // scroll bar's by id alone.
        p.Id = static_cast<uint16_t>(i);
        p.Flags = GsUIF::UIF_SELECTABLE;
        // Only a starting rectangle: RefreshButtons places and sizes each button before Init
        // finishes.
        p.X = 168, p.Y = 50 + 32 * i, p.Width = 880, p.Height = 24;
        p.NavUp = p.NavDown = p.NavLeft = p.NavRight = GsUIF::NAV_STAY;
        p.Owner2 = this;
        hr = m_control->CreateItem(&m_buttons[i].Item, m_root, L"Button", &p, &press);
        if (FAILED(hr)) return REPORT_HR(hr);
        // The viewer's up/down handling comes before the button's own; the button form keeps
        // its user data, the viewer is found through the item's owner.
        m_buttons[i].Item->SetHandler(ButtonProc);
        m_buttons[i].Item->SetLayer(m_root->GetLayer());
    }
    GsUIF::SItemParam bar = {};
    bar.Id = kBackLogScrollBarId;
    bar.Flags = GsUIF::UIF_SELECTABLE;
    bar.X = 1209, bar.Y = 25, bar.Width = 44, bar.Height = 667;
    bar.NavUp = bar.NavDown = bar.NavLeft = bar.NavRight = GsUIF::NAV_STAY;
    bar.Owner2 = this;
    GsUIF::SScrollBarCreate create = {GsUIF::SBS_VERTICAL, 44, 0};
    hr = m_control->CreateItem(&m_scrollBar, m_root, L"ScrollBar", &bar, &create);
    if (FAILED(hr)) return REPORT_HR(hr);
    m_scrollBar->SetLayer(m_root->GetLayer());
    // Up to 19 lines fit on screen at once, so there is nothing to scroll. The 20 has to stay one
    // above the row count.
    if (LineCount() < 20) m_scrollBar->SetEnabled(false);
    return S_OK;
}

HRESULT CTWork_Record::SetState(uint32_t state) {
    // The state is an index into the ten-entry table in Step, so 10 and above are refused.
    if (state >= 10) return REPORTED(E_INVALIDARG);
    m_state = state;
    return S_OK;
}

// ---- Rows, buttons and the scroll bar ---------------------------------------------------

HRESULT CTWork_Record::RefreshRows() {
    const int32_t count = static_cast<int32_t>(LineCount());
    for (int32_t row = 0; row < kRows && m_topLine + row < count; ++row) {
        const int32_t i = m_topLine + row;
        SSlot& slot = m_slots[i % kRows];
        if (slot.Line != i) {
            const CTextLine* line = m_history->GetLine(static_cast<uint32_t>(i));
            // Marked empty before the rebuild, so if a later call fails GetRowLine reports no line
            // and the next refresh tries again.
            slot.Line = -1;
            slot.Field.ClearText();
            slot.Field.ClearRuby();
            slot.Field.SetSize(880, 24);
            slot.Field.SetLayoutFlags(0);
            // One element longer than the longest text and zero-filled, because the conversion is
            // given an explicit length and adds no terminator of its own. An empty line skips the
            // conversion, which fails on length 0, and stays an empty string.
            wchar_t text[kTextLineMaxText + 1] = {};
            if (line->GetTextLength() > 0)
                MultiByteToWideChar(932, 0, line->GetText(), line->GetTextLength(), text, kTextLineMaxText);
            STextFieldString string;
            InitTextFieldString(&string);
            string.Text = text;
            string.FontId = line->GetFont();
            string.FontSize = 24;
            string.FontWeight = 400;
            string.Attributes.TextColor = 0xFFFFFF;
            string.Attributes.EffectFlags = TEXT_EFFECT_SHADOW;
            string.Attributes.GlyphLevel = 6;
            string.Attributes.ShadowX = 2;
            string.Attributes.ShadowY = 2;
            string.Attributes.ShadowColor = 0x202020;
            string.Attributes.ShadowAlpha = 256;
            // The text has to be in the field before the ruby is applied to it.
            HRESULT hr = slot.Field.SetText(&string);
            if (SUCCEEDED(hr))
                hr = const_cast<CTextLine*>(line)->GetRuby().Apply(&slot.Field, 0, 0, 0, 8, 400, &string.Attributes);
            if (FAILED(hr)) return REPORT_HR(hr);
            slot.Line = i;
        }
        // Done for reused slots as well, since a line that was already typeset moves to another
        // row when the window scrolls.
        slot.Field.SetPosition(268, RowY(row));
        HRESULT hr = slot.Field.UpdateTextures(false);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

// Gives each run of visible lines with the same message number one button, packed from index 0. A
// message cut off by the top edge gets a button that starts at its first visible line.
HRESULT CTWork_Record::RefreshButtons() {
    CItem* focus = m_control ? m_control->GetFocusItem() : nullptr;
    const int32_t focused = FindButton(focus);
    // Focus is remembered by history line, not by button index, because the same button may stand
    // for another message after the refresh.
    const int32_t focusedLine = focused >= 0 ? m_buttons[focused].FirstLine : -1;
    const int32_t count = static_cast<int32_t>(LineCount());
    int32_t used = 0;
    for (int32_t row = 0; row < kRows && m_topLine + row < count;) {
        const CTextLine* line = m_history->GetLine(static_cast<uint32_t>(m_topLine + row));
        if (line->GetKind() == kTextLineSeparator) {
            ++row;
            continue;
        }
        int32_t lines = 1;
        // The run ends at a separator, at another message number, at the bottom of the window or
        // at the end of the history.
        while (row + lines < kRows && m_topLine + row + lines < count) {
            const CTextLine* next = m_history->GetLine(static_cast<uint32_t>(m_topLine + row + lines));
            if (next->GetKind() == kTextLineSeparator || next->GetNumber() != line->GetNumber()) break;
            ++lines;
        }
        SButton& button = m_buttons[used++];
        button.FirstLine = m_topLine + row;
        button.Item->SetPosition(228, RowY(row));
        // Covers the rows of the message without the gap after the last one: three lines give 24 +
        // 32 * 2 = 88 pixels.
        button.Item->SetSize(920, 24 + 32 * (lines - 1));
        button.Item->SetEnabled(true);
        row += lines;
    }
    // Spare buttons are disabled and marked with FirstLine = -1, which the rest of the code tests
    // before it looks up a line.
    for (int32_t b = used; b < kRows; ++b) {
        m_buttons[b].FirstLine = -1;
        m_buttons[b].State = 0;
        m_buttons[b].Item->SetPosition(0, 0);
        m_buttons[b].Item->SetSize(10, 10);
        m_buttons[b].Item->SetEnabled(false);
    }
    // Focus comes back only if a button still starts at the same line; otherwise no button is
    // chosen here.
    if (focusedLine >= 0) {
        for (int32_t b = 0; b < used; ++b)
            if (m_buttons[b].FirstLine == focusedLine && !m_buttons[b].Item->IsFocused()) m_buttons[b].Item->SetFocus(false);
    }
    return S_OK;
}

// Pushes m_topLine and the current line count into the bar. The bar counts in history lines, so
// its value is the top line itself.
void CTWork_Record::SetScrollBar() {
    if (!m_scrollBar) return;
    GsUIF::CScrollBarForm* form =
        dynamic_cast<GsUIF::CScrollBarForm*>(static_cast<GsUIF::IItemForm*>(m_scrollBar->GetUserData()));
    if (!form) return;
    m_range = {0, static_cast<int32_t>(LineCount()), 1, kRows};
    GsUIF::SetScrollBarValue(form, &m_range, m_topLine);
}

int32_t CTWork_Record::FindButton(const CItem* item) const {
    if (!item) return -1;
    for (int32_t b = 0; b < kRows; ++b)
        if (m_buttons[b].Item == item) return b;
    return -1;
}

// Checking button 0 is enough, because RefreshButtons fills buttons from the front. Null means no
// message is in view.
CItem* CTWork_Record::FirstVisibleButton() const {
    return m_buttons[0].FirstLine >= 0 ? m_buttons[0].Item : nullptr;
}

CItem* CTWork_Record::LastVisibleButton() const {
    for (int32_t b = kRows - 1; b >= 0; --b)
        if (m_buttons[b].FirstLine >= 0) return m_buttons[b].Item;
    return nullptr;
}

// Moves the window by a number of lines, negative towards older ones. With keepNoFocus set, as for
// the wheel, no button is focused afterwards; otherwise focus goes to the edge button on the side
// moved towards.
HRESULT CTWork_Record::Scroll(int32_t amount, bool keepNoFocus) {
    const int32_t count = static_cast<int32_t>(LineCount());
    // The top is held between 0 and the last full window. With 50 lines, a page of 19 down from 25
    // would give 44 and stops at 31.
    const int32_t top = std::min(std::max(m_topLine + amount, 0), std::max(0, count - kRows));
    // At either end nothing changes: the focus stays and no sound is played.
    if (top == m_topLine) return S_OK;
    m_topLine = top;
    // Focus is dropped before the buttons are handed to other messages, so RefreshButtons does not
    // carry it along.
    if (m_control) m_control->SetFocus(nullptr, false);
    HRESULT hr = RefreshRows();
    if (SUCCEEDED(hr)) hr = RefreshButtons();
    if (FAILED(hr)) return REPORT_HR(hr);
    SetScrollBar();
    if (!keepNoFocus) {
        CItem* target = amount <= 0 ? FirstVisibleButton() : LastVisibleButton();
        if (target) target->SetFocus(false);
    }
    RequestSystemSound(0);
    return S_OK;
}

// Only begins the closing: input is shut off and the voice stopped here, and the states from 5 on
// do the fade and stop the task.
void CTWork_Record::Close() {
    m_closing = true;
    if (m_root) m_root->SetEnabled(false);
    if (IsVoicePlaying()) VoiceControl(0, 0, 0, false, 100);
    m_state = 5;
}

// ---- States -------------------------------------------------------------------------------

bool CTWork_Record::FadeDone() const {
    if (!g_systemInf.IsInterfaceAnimationEnabled()) return true;
    const GsUIF::SFrameInput& input = m_control->GetLastInput();
    return (input.Held & kKeyFastForward) != 0 || m_fadeTime >= kFadeMs;
}

HRESULT CTWork_Record::StateClosed(uint32_t) { return S_OK; }

HRESULT CTWork_Record::StateRun(uint32_t) {
    SetTaskRunning(m_task, true);
    ShowTask(m_task);
    m_fade = 0;
    m_fadeTime = 0;
    m_state = 2;
    return S_OK;
}

HRESULT CTWork_Record::StateFadeIn(uint32_t elapsed) {
    m_fadeTime += elapsed;
    // Fade runs from 0 to 256 over kFadeMs: 75 ms give 75 * 256 / 150 = 128.
    m_fade = std::min<uint32_t>(m_fadeTime * 256 / kFadeMs, 256);
    if (FadeDone()) {
        // Set outright, because FadeDone can end the fade before the time is up.
        m_fade = 256;
        m_state = 3;
    }
    return S_OK;
}

HRESULT CTWork_Record::StateShown(uint32_t) {
    m_state = 4;
    return S_OK;
}

HRESULT CTWork_Record::StateEnable(uint32_t) {
    // The root is enabled before a button below it is given focus. A nonzero m_openFlag leaves the
    // viewer without a focused button.
    m_root->SetEnabled(true);
    if (!m_openFlag) {
        CItem* last = LastVisibleButton();
        if (last) last->SetFocus(false);
    }
    m_state = 9;
    return S_OK;
}

HRESULT CTWork_Record::StateClosing(uint32_t) {
    m_fade = 256;
    m_fadeTime = 0;
    RequestSystemSound(4);
    m_state = 6;
    return S_OK;
}

HRESULT CTWork_Record::StateFadeOut(uint32_t elapsed) {
    m_fadeTime += elapsed;
    // Mirror of the fade-in: after 75 ms the value is 256 - 128 = 128.
    m_fade = 256 - std::min<uint32_t>(m_fadeTime * 256 / kFadeMs, 256);
    if (FadeDone()) {
        m_fade = 0;
        m_state = 7;
    }
    return S_OK;
}

HRESULT CTWork_Record::StateFaded(uint32_t) {
    m_state = 8;
    return S_OK;
}

HRESULT CTWork_Record::StateStop(uint32_t) {
    StopTask(m_task);
    m_state = 0;
    return S_OK;
}

// Handles at most one thing per frame, in this order: a waiting replay, the wheel, paging keys,
// then closing keys. Input reaching the buttons and the scroll bar comes through their handlers
// instead.
HRESULT CTWork_Record::StateOpen(uint32_t elapsed) {
    m_blink += elapsed;
    if (m_replayLine >= 0) {
        // OnButtonNotice has asked the old voice to stop; the new one starts only once it has gone
        // quiet. Until then wheel and keys are left alone.
        if (IsVoicePlaying()) return S_OK;
        ReplayLineVoices(m_history->GetLine(static_cast<uint32_t>(m_replayLine)));
        m_replayLine = -1;
    }
    if (IsQuitQueryActive()) return S_OK;
    const STaskFrameInput frame = GetTaskFrameInput();
    const int32_t notches = frame.WheelNotches ? *frame.WheelNotches : 0;
    // A focused scroll bar keeps the wheel from being handled here.
    if (notches != 0 && !(m_scrollBar && m_scrollBar->IsFocused())) {
        // Turning the wheel up gives positive notches and must lower the top line: one notch at 3
        // lines per notch is -3.
        const int32_t amount = -(notches * static_cast<int32_t>(GetWheelScrollLines()));
        if (amount > 0 && m_topLine >= m_initialTop && g_systemInf.IsWheelClosesBackLog()) {
            Close();
            return S_OK;
        }
        return Scroll(amount, true);
    }
    const GsUIF::SFrameInput& input = m_control->GetLastInput();
    // Paging follows key repeat, so holding the key keeps paging; closing needs a fresh press.
    if (input.Repeated & kKeyPrevious) return Scroll(-kRows, false);
    if (input.Repeated & kKeyNext) return Scroll(kRows, false);
    if (input.Triggered & (kKeyBackLog | kKeyCancel | kKeyRightClick)) Close();
    return S_OK;
}

STaskStepResult CTWork_Record::Step(CTaskInfo* task) {
    // The order is the state number, so an entry cannot be moved without changing the m_state
    // values set across the states, Init and Close.
    static const StateFn kStates[10] = {
        &CTWork_Record::StateClosed,  &CTWork_Record::StateRun,     &CTWork_Record::StateFadeIn,
        &CTWork_Record::StateShown,   &CTWork_Record::StateEnable,  &CTWork_Record::StateClosing,
        &CTWork_Record::StateFadeOut, &CTWork_Record::StateFaded,   &CTWork_Record::StateStop,
        &CTWork_Record::StateOpen,
    };
    CTWork_Record* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work))) return TASK_STEP_ERROR;
    if (work->m_state >= 10) return TASK_STEP_ERROR;
    const HRESULT hr = (work->*kStates[work->m_state])(GetTaskFrameInput().Milliseconds);
    return FAILED(hr) ? TASK_STEP_ERROR : TASK_STEP_CONTINUE;
}

// ---- Item input ---------------------------------------------------------------------------

int32_t CTWork_Record::ButtonProc(CItem* item, uint32_t message, void* param, void* userData) {
    CTWork_Record* self = item ? static_cast<CTWork_Record*>(item->GetOwner2()) : nullptr;
    if (self && message == GsUIF::UIM_INPUT && param) {
        const GsUIF::SInputParam* input = static_cast<const GsUIF::SInputParam*>(param);
        const uint32_t keys = input->Repeated & (kKeyUp | kKeyDown);
        if (keys) return self->OnButtonKey(self->FindButton(item), keys);
    }
    return GsUIF::ButtonItemProc(item, message, param, userData);
}

// Moves focus to the next message on screen or, when there is none in that direction, scrolls one
// line and focuses the edge button. If both keys are down, up wins.
int32_t CTWork_Record::OnButtonKey(int32_t index, uint32_t keys) {
    if (index < 0 || index >= kRows) return REPORTED(1);
    if (m_buttons[index].FirstLine < 0) return REPORTED(1);
    const bool up = (keys & kKeyUp) != 0;
    const uint16_t number = m_history->GetLine(static_cast<uint32_t>(m_buttons[index].FirstLine))->GetNumber();
    for (int32_t b = up ? index - 1 : index + 1; b >= 0 && b < kRows; b += up ? -1 : 1) {
        const SButton& other = m_buttons[b];
        if (other.FirstLine < 0) continue;
        // A message split by a separator has two buttons with the same number, so its other part
        // is passed over.
        if (m_history->GetLine(static_cast<uint32_t>(other.FirstLine))->GetNumber() == number) continue;
        other.Item->SetFocus(false);
        return 1;
    }
    const int32_t count = static_cast<int32_t>(LineCount());
    const bool atEnd = up ? m_topLine <= 0 : m_topLine >= std::max(0, count - kRows);
    if (!atEnd) {
        m_topLine += up ? -1 : 1;
        if (m_control) m_control->SetFocus(nullptr, false);
        if (FAILED(RefreshRows()) || FAILED(RefreshButtons())) return 1;
    }
    CItem* target = up ? FirstVisibleButton() : LastVisibleButton();
    if (target) target->SetFocus(false);
    SetScrollBar();
    RequestSystemSound(0);
    return 1;
}

int32_t CTWork_Record::OnButtonNotice(GsUIF::SNotice* notice) {
    const int32_t index = FindButton(notice->Reporter);
    if (index < 0) return REPORTED(0);
    SButton& button = m_buttons[index];
    const CTextLine* line = button.FirstLine >= 0 ? m_history->GetLine(static_cast<uint32_t>(button.FirstLine)) : nullptr;
    switch (notice->Code) {
    case GsUIF::UIN_FOCUS_BY_MOUSE:
    case GsUIF::UIN_FOCUS_BY_KEY:
        if (!line) return 0;
        // Selection is stored as a message number, not a button index, so Draw highlights each
        // button that belongs to the message.
        m_selected = line->GetNumber();
        button.State = 1;
        RequestSystemSound(0);
        return 0;
    case GsUIF::UIN_PRESSED:
        if (line) m_selected = line->GetNumber();
        button.State = 2;
        return 0;
    case GsUIF::UIN_PRESS_LOST: button.State = 1; return 0;
    case GsUIF::UIN_FOCUS_LOST:
        button.State = 0;
        m_selected = -1;
        return 0;
    case GsUIF::UIN_CLICK:
    case GsUIF::UIN_DECIDE:
        if (!line) return 0;
        button.State = 1;
        // Only queues the replay; StateOpen starts it after the voice stopped below has ended. The
        // number in m_replayed picks the message whose icon blinks.
        m_replayLine = button.FirstLine;
        m_replayed = line->GetNumber();
        if (IsVoicePlaying()) VoiceControl(0, 0, 0, false, 100);
        return 0;
    default: return GsUIF::DefItemProc(m_root, GsUIF::UIM_NOTIFY, notice, this);
    }
}

// Parts 0, 1 and 2 are the up button, the down button and the thumb, as Draw uses them.
// m_hoveredPart says which is lit and m_barState whether it shows as pressed.
int32_t CTWork_Record::OnScrollBarNotice(GsUIF::SNotice* notice) {
    switch (notice->Code) {
    case GsUIF::UIN_PART_ENTER: {
        const int32_t part = static_cast<int32_t>(static_cast<GsUIF::SNoticePart*>(notice)->Part);
        if (part >= 0 && part <= 2 && part != m_hoveredPart) {
            m_hoveredPart = part;
            RequestSystemSound(0);
        }
        return 0;
    }
    case GsUIF::UIN_PART_LEAVE: m_hoveredPart = -1; return 0;
    case GsUIF::UIN_PART_PRESS: m_barState = 2; return 0;
    case GsUIF::UIN_PART_LOST: m_barState = 0; return 0;
    case GsUIF::UIN_VALUE: {
        const int32_t value = static_cast<GsUIF::SNoticeValue*>(notice)->Value;
        const int32_t count = static_cast<int32_t>(LineCount());
        // Clamped again because the bar's range is built from the full line count: with 50 lines a
        // value of 45 becomes 31.
        const int32_t top = std::min(std::max(value, 0), std::max(0, count - kRows));
        if (top == m_topLine) return 0;
        m_topLine = top;
        if (SUCCEEDED(RefreshRows())) RefreshButtons();
        RequestSystemSound(0);
        return 0;
    }
    default: return GsUIF::DefItemProc(m_root, GsUIF::UIM_NOTIFY, notice, this);
    }
}

int32_t CTWork_Record::RootProc(CItem* item, uint32_t message, void* param, void* userData) {
    CTWork_Record* self = static_cast<CTWork_Record*>(userData);
    if (self && param && message == GsUIF::UIM_NOTIFY) {
        GsUIF::SNotice* notice = static_cast<GsUIF::SNotice*>(param);
        // A notice without a reporter gets an id outside the button range.
        const uint16_t id = notice->Reporter ? notice->Reporter->GetId() : 0xFFFF;
        if (id == kBackLogScrollBarId) return self->OnScrollBarNotice(notice);
        if (id < kBackLogRows) return self->OnButtonNotice(notice);
    }
    if (self && param && message == GsUIF::UIM_ENTRY) {
        GsUIF::SEntryParam* entry = static_cast<GsUIF::SEntryParam*>(param);
        // Focus entering the viewer backwards lands on the last message, otherwise on the first;
        // the target is null when no message is in view.
        entry->Target = entry->Backward ? self->LastVisibleButton() : self->FirstVisibleButton();
        return 0;
    }
    return GsUIF::DefItemProc(item, message, param, userData);
}

// ---- Drawing -----------------------------------------------------------------------------

STaskStepResult CTWork_Record::DrawStep(CTaskInfo* task) {
    if (GetTaskRenderMode() == 2) return TASK_STEP_CONTINUE;
    CTWork_Record* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work))) return TASK_STEP_CONTINUE;
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetFullViewport();
    const HRESULT begun = g_Graphics.BeginScene();
    work->Draw();
    // Pairs only with a BeginScene that succeeded; the drawing itself is attempted either way.
    if (SUCCEEDED(begun)) g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

// Draws from back to front: blur, background, scroll bar, highlights with voice icons, then text
// on top.
HRESULT CTWork_Record::Draw() {
    const uint32_t f = m_fade;
    m_blur.Draw(1, std::min<uint32_t>(f, 255));  // one-pixel steps
    if (!m_picture) return S_FALSE;
    // Scales opacity and fade together: 256 for both gives 256 * 256 * 255 / 65536 = 255.
    const uint16_t back = static_cast<uint16_t>(AdvWindow::PlayerWindowOpacity() * f * 255 / 65536);
    const uint16_t a = static_cast<uint16_t>(f * 255 / 256);
    DrawSprite(&g_Graphics, nullptr, 0, 0, m_picture, &kBackground, 0, 0, 1280.0f / 640.0f, 720.0f / 512.0f, 0,
               0xFFFFFF, back, 0, 0);
    DrawSprite(&g_Graphics, nullptr, 23, 24, m_picture, &kTitlePlate, 0, 0, 1.0f, 1.0f, 0, 0xFFFFFF, a, 0, 0);

    // The scroll bar: buttons, then the thumb stretched over its place in the track.
    if (m_scrollBar) {
        GsUIF::CScrollBarForm* form =
            dynamic_cast<GsUIF::CScrollBarForm*>(static_cast<GsUIF::IItemForm*>(m_scrollBar->GetUserData()));
        const bool disabled = m_scrollBar->IsDisabled();
        // Picks the column of the picture cell: 3 when disabled, 1 or 2 for the hovered part, 0
        // otherwise. Column 2 starts at x = 2 * 44 = 88.
        auto cellState = [&](int32_t part) -> int32_t {
            if (disabled) return 3;
            if (part == m_hoveredPart) return m_barState == 2 ? 2 : 1;
            return 0;
        };
        const int32_t x = m_scrollBar->GetAbsoluteX(), y = m_scrollBar->GetAbsoluteY();
        const RECT up = {cellState(0) * kBarCell, kBarUpY, cellState(0) * kBarCell + kBarCell, kBarUpY + kBarCell};
        const RECT down = {cellState(1) * kBarCell, kBarDownY, cellState(1) * kBarCell + kBarCell, kBarDownY + kBarCell};
        DrawSprite(&g_Graphics, nullptr, x, y, m_picture, &up, 0, 0, 1.0f, 1.0f, 0, 0xFFFFFF, a, 0, 0);
        // The bottom cell sits at 667 - 44 = 623 below the top of the bar, so 667 must match the
        // height given in CreateItems.
        DrawSprite(&g_Graphics, nullptr, x, y + 667 - kBarCell, m_picture, &down, 0, 0, 1.0f, 1.0f, 0, 0xFFFFFF, a, 0, 0);
        RECT thumb = {};
        // No thumb is drawn for a disabled bar or an empty rectangle. Otherwise one cell is
        // stretched to fit: a thumb 88 pixels high is drawn at scale 2.
        if (form && !disabled && form->GetPartScreenRect(2, &thumb) && thumb.bottom > thumb.top) {
            const RECT cell = {cellState(2) * kBarCell, kBarThumbY, cellState(2) * kBarCell + kBarCell,
                               kBarThumbY + kBarCell};
            DrawSprite(&g_Graphics, nullptr, thumb.left, thumb.top, m_picture, &cell, 0, 0, 1.0f,
                       static_cast<float>(thumb.bottom - thumb.top) / kBarCell, 0, 0xFFFFFF, a, 0, 0);
        }
    }

    const bool voicesOff = !IsSoundOutputRunning() || !g_systemInf.IsVoiceEnabled();
    for (const SButton& button : m_buttons) {
        if (button.FirstLine < 0) continue;
        const CTextLine* line = m_history->GetLine(static_cast<uint32_t>(button.FirstLine));
        const RECT r = button.Item->GetAbsoluteRect();
        if (static_cast<int32_t>(line->GetNumber()) == m_selected) {
            static const uint32_t kStateColors[3] = {0x000000, 0x281414, 0x501E1E};
            FillRect(&g_Graphics, &r, 0, 0, 1.0f, 1.0f, 0, kStateColors[std::min<uint32_t>(button.State, 2)], a, 1);
        }
        // The icon belongs to a message's first line, so a message whose beginning has scrolled
        // off the top shows none.
        if (line->GetKind() == kTextLineFirst && line->GetVoiceCount() > 0) {
            // Icon columns are 0 for ready, 40 when sound or voice is off, and 80 and 120 in turn
            // for the message being replayed. At 700 ms the blink count is 1, giving 120; at 1200
            // ms it is 2, giving 80.
            int32_t iconX = 0;
            if (voicesOff)
                iconX = 40;
            else if (static_cast<int32_t>(line->GetNumber()) == m_replayed && IsVoicePlaying())
                iconX = (m_blink / kBlinkMs) % 2 ? 120 : 80;
            const RECT icon = {iconX, kVoiceIconY, iconX + kVoiceIconSize, kVoiceIconY + kVoiceIconSize};
            DrawSprite(&g_Graphics, nullptr, r.left, r.top, m_picture, &icon, 0, 0, 1.0f, 1.0f, 0, 0xFFFFFF, a, 0, 0);
        }
    }
    for (uint32_t row = 0; row < kBackLogRows; ++row) {
        CTextField* field = GetRowField(row);
        // A row without a typeset line returns null and is left blank.
        if (field) field->Draw(a);
    }
    return S_OK;
}
