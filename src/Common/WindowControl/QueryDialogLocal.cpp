/*
 * Runs a question dialog from its start checks to its closing fade, and wraps it in tasks that
 * open it and wait for its end. A start checks its arguments, pushes the UI layer, measures the
 * texts, sizes the band and creates the items, in that order because each step uses the results of
 * the one before. From then on Update advances a state number once per frame, while item notices
 * and the cancel keys feed the answer into Decide. The form tasks at the end poll the inner
 * dialog's task and then apply the check box.
 */
#include "Common/WindowControl/QueryDialogLocal.h"

#include <algorithm>
#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/ErrorReport.h"
#include "Common/MainWindow.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TaskSystem/FrameServices.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/WindowControl/DialogText.h"
#include "Common/WindowControl/MessageDialog.h"
#include "Lib/app/ModalSeam.h"
#include "Lib/app/Report.h"

using GsUIF::CItem;

namespace {

constexpr uint32_t kQueryFadeMs = 100;
// Button items use their index 0 to 3 as id, and the count taken from the options is at most 4, so
// 4 is the first id that cannot collide with a button. OnNotice relies on this to tell the two
// apart.
constexpr int32_t kCheckBoxId = 4;
constexpr int32_t kBottomMargin = 28;  // below the button row

STaskStepResult QueryFatal(const SSourceLocation& loc, HRESULT hr) {
    ExitErrorReportHr(loc, hr);
    return TASK_STEP_ERROR;
}

}  // namespace

// ---- What every query dialog shares -------------------------------------------------------

CQueryDialogCore::~CQueryDialogCore() { ReleaseOwnFields(); }

// Leaves either all five fields attached or none: a failure on the way releases whatever was
// built. A size of zero or less drops the old fields and succeeds without making new ones.
HRESULT CQueryDialogCore::CreateOwnFields(int32_t size) {
    ReleaseOwnFields();
    if (size <= 0) return S_OK;
    m_ownGlyphs = new (std::nothrow) CTextFieldCharTextureBuffer;
    if (!m_ownGlyphs) return REPORTED(E_OUTOFMEMORY);
    const UINT edges[1] = {static_cast<UINT>(size)};
    HRESULT hr = m_ownGlyphs->Create(&g_Graphics, 1, edges);
    for (int i = 0; SUCCEEDED(hr) && i < 5; ++i) {
        m_ownFields[i] = new (std::nothrow) CTextField;
        if (!m_ownFields[i]) hr = E_OUTOFMEMORY;
        if (SUCCEEDED(hr)) hr = m_ownFields[i]->Create(&g_Graphics, nullptr, nullptr, 0);
        if (SUCCEEDED(hr)) hr = m_ownGlyphs->AttachField(m_ownFields[i]);
    }
    if (FAILED(hr)) {
        ReleaseOwnFields();
        return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

// Each field is detached while the glyph set still exists, and the set is deleted last. Pointers
// are nulled on the way, so repeated calls from the destructor, CreateOwnFields and SetTextFields
// do no harm.
void CQueryDialogCore::ReleaseOwnFields() {
    for (CTextField*& field : m_ownFields) {
        if (!field) continue;
        if (m_ownGlyphs) m_ownGlyphs->DetachField(field);
        delete field;
        field = nullptr;
    }
    delete m_ownGlyphs;
    m_ownGlyphs = nullptr;
}

HRESULT CQueryDialogCore::SetBodyFrames(const SPolyWindowDesc* descs) {
    HRESULT hr = CDialogBand::SetBodyFrames(descs);
    if (FAILED(hr)) return hr;
    m_flags |= FLAG_BODY;
    return S_OK;
}

// Takes two descriptions, one for each layer that DrawButtonLayer can draw. The flag that
// BeginStart demands is set after both have succeeded.
HRESULT CQueryDialogCore::SetButtonFrames(const SPolyWindowDesc* descs) {
    if (!descs) return REPORTED(E_INVALIDARG);
    for (int i = 0; i < 2; ++i) {
        HRESULT hr = m_buttonFrames[i].Setup(&descs[i]);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    m_flags |= FLAG_BUTTONS;
    return S_OK;
}

HRESULT CQueryDialogCore::BeginStart(CTaskInfo* task, bool hasQuestion, int32_t* result, uint32_t options,
                                     void* modalToken) {
    if (!task || !hasQuestion || !result) return REPORTED(E_INVALIDARG);
    // All three preparations must be done before a start: body frames, button frames and texts.
    // Testing the mask against the full set rejects a dialog that has just one or two of them.
    if ((m_flags & (FLAG_BODY | FLAG_BUTTONS | FLAG_TEXT)) != (FLAG_BODY | FLAG_BUTTONS | FLAG_TEXT))
        return REPORTED(E_VM_MISSING);
    // A running dialog cannot be started again until StateClosed clears the flag. FinishStart sets
    // it near its end, so a start that failed earlier can be tried again.
    if (m_flags & FLAG_STARTED) return REPORTED(E_FAIL);
    if (!GetUIRoot()) return REPORTED(E_VM_MISSING);
    m_modalToken = modalToken;
    m_flags &= ~static_cast<uint32_t>(FLAG_DECIDED);
    // The two option bits hold the button count less one: 0 gives one button and 3 gives four.
    // This bounds later loops over the four-element button and label arrays.
    m_count = static_cast<int32_t>((options >> QUERY_COUNT_SHIFT) & 3) + 1;
    return S_OK;
}

HRESULT CQueryDialogCore::PushLayer() {
    // The layer is remembered once pushed, so a second start after a failed one does not push
    // another.
    if (!m_layerPushed) {
        m_layerPushed = GetUIRoot()->PushLayer(m_modalToken);
        if (!m_layerPushed) return REPORTED(E_FAIL);
    }
    return S_OK;
}

HRESULT CQueryDialogCore::FinishStart(CTaskInfo* task, int32_t* result, uint8_t* closedByClick, int32_t* checkResult,
                                      uint16_t itemId, uint32_t options, const POINT* cursorReturn, int32_t labelSlot,
                                      int32_t minimumWidth, int32_t buttonHeight) {
    GsUIF::CControl* control = GetUIRoot();
    m_checkResult = nullptr;
    m_box = SButton{};
    // The check box needs both a texture and a place to store the answer; without either,
    // m_checkResult stays null, which the layout and the notices read as no box.
    if (m_checkTexture && checkResult) {
        m_checkResult = checkResult;
        *m_checkResult = 0;
        m_box.Width = m_checkWidth;
    }
    m_closedByClick = closedByClick;
    // The caller's incoming value counts: nonzero means the mouse was in use, and StateOpened then
    // leaves the default button without focus.
    m_byClick = closedByClick ? *closedByClick : 0;
    const bool box = m_checkResult != nullptr;
    SPolyWindowDesc body = {};
    LONG minimum = 0;
    if (SUCCEEDED(m_bodyFrames[0].GetDesc(&body))) minimum = body.MinSize.cx;
    // The widest of question, button row and check box decides, plus 80 for the margins. With two
    // buttons, a slot of 200 and a question 600 wide, the row needs 420, so the result is 680; the
    // plain dialog's minimum of 1280 then raises it to 1280.
    m_width = std::max({m_questionWidth, m_count * labelSlot + 20, box ? m_checkWidth : 0}) + 80;
    m_width = std::max<int32_t>({m_width, minimum, minimumWidth});
    // The question starts 40 below the top and ends 20 above the buttons.
    m_buttonHeight = buttonHeight;
    // A question 60 high with buttons of 57 and no box gives 60 + 60 + 57 + 28 = 205. CreateItems
    // works back from this total to place the row at 205 - 57 - 28 = 120, which is 40 + 60 + 20. A
    // box 30 high adds 34 and takes the space just above the row.
    m_height = m_questionHeight + 60 + buttonHeight + kBottomMargin + (box ? m_checkHeight + 4 : 0);
    PlaceBand();
    // The default is stored one-based in the options, with 0 for none. With two buttons, 2 becomes
    // index 1, while 3 is out of range and becomes -1. It must be settled before CreateItems,
    // which uses it for the check box navigation.
    const uint32_t defaultNumber = (options >> QUERY_DEFAULT_SHIFT) & 0xF;
    m_default = defaultNumber >= 1 && static_cast<int32_t>(defaultNumber) <= m_count
                    ? static_cast<int32_t>(defaultNumber) - 1
                    : -1;
    HRESULT hr = CreateItems(itemId);
    if (FAILED(hr)) return hr;
    // This is where StateClose sends the cursor after an answer by mouse. Without a position from
    // the caller, the mouse position at the start is used.
    if (cursorReturn) {
        m_cursorReturn = *cursorReturn;
    } else {
        m_cursorReturn = POINT{control->GetLastInput().MouseX, control->GetLastInput().MouseY};
    }
    if (m_default >= 0 && m_buttons[m_default].Item) {
        const RECT r = m_buttons[m_default].Item->GetAbsoluteRect();
        const int32_t rect[4] = {r.left, r.top, r.right - r.left, r.bottom - r.top};
        StartCursorMoveToCenter(rect);
    } else {
        StartCursorMove(m_anchorX, m_anchorY);
    }
    m_flags |= FLAG_STARTED;
    m_result = result;
    m_task = task;
    m_options = options | QUERY_NO_SOUND | QUERY_DECIDE_SOUND_1;
    m_fade.Opacity = 0;
    m_blink.SetPeriod(800);
    m_blink.Reset();
    m_state = 1;
    return S_OK;
}

// Builds one parent item with the check box and the buttons beneath it. Old items are deleted
// first, and a pointer is reset to null when its creation fails, so that no stale item is left in
// the fields.
HRESULT CQueryDialogCore::CreateItems(uint16_t itemId) {
    DeleteButtons();
    GsUIF::CControl* control = GetUIRoot();
    const uint32_t modal = m_modalToken ? 1 : 0;
    GsUIF::SItemParam p = {};
    p.Id = itemId;
    p.X = GetLeft();
    p.Y = GetTop();
    p.Width = 1280;
    p.Height = 720;
    p.NavUp = p.NavLeft = GsUIF::NAV_PREVIOUS_SIBLING;
    p.NavDown = p.NavRight = GsUIF::NAV_NEXT_SIBLING;
    p.Owner2 = this;
    p.Modal = modal;
    HRESULT hr = control->CreateItem(&m_item, nullptr, L"Item", &p, nullptr);
    if (FAILED(hr)) {
        m_item = nullptr;
        return ReportHResult(SRC_LOC, hr);
    }
    m_item->SetHandler(ItemProc);
    m_item->SetUserData(this);
    const int32_t layer = static_cast<int32_t>(control->GetLayer(modal != 0));
    m_item->SetLayer(layer);
    // The parent stays disabled during the opening fade. StateOpened enables it, and Decide
    // disables it again as soon as there is an answer.
    m_item->SetEnabled(false);
    const bool box = m_checkResult != nullptr;
    const int32_t last = m_count - 1;
    const int32_t rowTop = m_height - m_buttonHeight - kBottomMargin;
    GsUIF::SItemParam b = {};
    b.Id = kCheckBoxId;
    // The item is created even without a check box, with different flags and a size of at least 1
    // by 1, because the buttons name its id as their upward and downward neighbour.
    b.Flags = box ? 5 : 0x10005;
    b.X = ((m_width + 1) >> 1) - m_checkWidth / 2;
    b.Y = rowTop - m_checkHeight - 4;
    b.Width = std::max(m_checkWidth, 1);
    b.Height = std::max(m_checkHeight, 1);
    // Up or down from the check box leads to the default button, or to the last one if there is no
    // default.
    const uint32_t vertical = static_cast<uint32_t>(m_default >= 0 ? m_default : last);
    b.NavUp = b.NavDown = vertical;
    b.NavLeft = 0;
    b.NavRight = static_cast<uint32_t>(last);
    b.Owner2 = this;
    b.Modal = modal;
    hr = control->CreateItem(&m_box.Item, m_item, L"Button", &b, nullptr);
    if (FAILED(hr)) {
        m_box.Item = nullptr;
        return ReportHResult(SRC_LOC, hr);
    }
    m_box.Item->SetLayer(layer);
    // Each button takes 280, its gap included. In a band 1280 wide, two buttons give a row of 560,
    // so they start at 640 - 280 = 360 and at 640.
    const int32_t rowWidth = m_count * (kButtonWidth + 10);
    for (int32_t i = 0; i < m_count; ++i) {
        GsUIF::SItemParam q = {};
        q.Id = static_cast<uint16_t>(i);
        q.Flags = 5;
        q.X = m_width / 2 - rowWidth / 2 + i * (kButtonWidth + 10);
        q.Y = rowTop;
        q.Width = kButtonWidth;
        q.Height = m_buttonHeight;
        q.NavUp = q.NavDown = kCheckBoxId;
        // Left and right wrap around the row. With three buttons, left from 0 gives (0 + 2) % 3 =
        // 2 and right from 2 gives 0. Adding the count before subtracting keeps the operand from
        // going negative.
        q.NavLeft = static_cast<uint32_t>((i + m_count - 1) % m_count);
        q.NavRight = static_cast<uint32_t>((i + 1) % m_count);
        q.Owner2 = this;
        q.Modal = modal;
        hr = control->CreateItem(&m_buttons[i].Item, m_item, L"Button", &q, nullptr);
        if (FAILED(hr)) {
            m_buttons[i].Item = nullptr;
            return ReportHResult(SRC_LOC, hr);
        }
        m_buttons[i].Item->SetLayer(layer);
        m_buttons[i].Width = kButtonWidth;
        m_buttons[i].Status = 0;
    }
    return S_OK;
}

void CQueryDialogCore::DeleteButtons() {
    DeleteItems();
    for (SButton& button : m_buttons) button.Item = nullptr;
}

void CQueryDialogCore::SetButtonStatus(int32_t index, uint32_t status) {
    if (index < 0 || index >= m_count) return;
    m_buttons[index].Status = status;
    OnButtonStatus(index);
}

// Stores the answer at once, before the fade out, so a caller that waits for the end must watch
// the task and not the result. Buttons answer with their index plus one, which leaves 0 for
// cancel. FLAG_DECIDED makes OnNotice ignore a further click or key decision while the dialog
// closes.
HRESULT CQueryDialogCore::Decide(int32_t n) {
    if (m_result) *m_result = n;
    m_flags |= FLAG_DECIDED;
    if (m_item) m_item->SetEnabled(false);
    m_state = 5;
    return S_OK;
}

HRESULT CQueryDialogCore::Cancel(bool byClick) {
    // How the dialog was cancelled is recorded before it closes, because StateClose reads it to
    // choose whether the cursor goes back.
    m_byClick = byClick ? 1 : 0;
    if (m_closedByClick) *m_closedByClick = m_byClick;
    HRESULT hr = Decide(0);
    RequestSystemSound(2);
    return hr;
}

HRESULT CQueryDialogCore::StateFadeIn(uint32_t elapsed) {
    if (m_fade.Step(elapsed, kQueryFadeMs, true)) m_state = 3;
    return S_OK;
}

HRESULT CQueryDialogCore::StateOpened(uint32_t) {
    m_fade.SetOpen();
    if (m_item) m_item->SetEnabled(true);
    // Keyboard or pad users get the default button focused, if the system setting asks for it. The
    // state lasts one frame, so the focus is set once per opening.
    if (g_systemInf.IsAutoSelectDefaultEnabled() && m_byClick == 0 && m_default >= 0 && m_buttons[m_default].Item)
        m_buttons[m_default].Item->SetFocus(false);
    m_state = 4;
    return S_OK;
}

// Handles cancelling alone; button decisions arrive through OnNotice and move the state on from
// there. While the quit confirmation is up, a dialog with a modal token still reacts unless
// m_quitQueryHoldsAll is set.
HRESULT CQueryDialogCore::StateWait(uint32_t) {
    if (IsQuitQueryActive() && (!m_modalToken || m_quitQueryHoldsAll)) return S_OK;
    if (!(m_options & QUERY_CANCEL_ALLOWED)) return S_OK;
    GsUIF::CControl* control = GetUIRoot();
    if (!control) return S_OK;
    const uint32_t triggered = control->GetLastInput().Triggered;
    if (!(triggered & (GsUIF::KG_CANCEL | GsUIF::KG_RCLICK))) return S_OK;
    // While an item holds the capture, the cancel input is dropped for this frame.
    if (control->HasCapture()) return S_OK;
    return Cancel((triggered & GsUIF::KG_RCLICK) != 0);
}

HRESULT CQueryDialogCore::StateClose(uint32_t) {
    m_fade.Restart();
    if (m_byClick) StartCursorMove(m_cursorReturn.x, m_cursorReturn.y);
    m_state = 6;
    return S_OK;
}

HRESULT CQueryDialogCore::StateFadeOut(uint32_t elapsed) {
    if (m_fade.Step(elapsed, kQueryFadeMs, false)) m_state = 7;
    return S_OK;
}

// Clears the flags so that BeginStart accepts the dialog again, and forgets the button items
// before EndClosed so that drawing skips them.
HRESULT CQueryDialogCore::StateClosed(uint32_t) {
    for (SButton& button : m_buttons) button.Item = nullptr;
    m_flags &= ~static_cast<uint32_t>(FLAG_STARTED | FLAG_DECIDED);
    EndClosed();
    return S_OK;
}

STaskStepResult CQueryDialogCore::Update(CTaskInfo* task) {
    // The position in the table is the state number: 1 open, 2 fade in, 3 opened, 4 wait, 5 close,
    // 6 fade out, 7 closed. States 0 and 1 are inherited. Adding or reordering entries means
    // changing the m_state assignments as well as the mask of 7 below.
    static const StateFn kStates[8] = {
        &CQueryDialogCore::StateIdle,   &CQueryDialogCore::StateOpen,  &CQueryDialogCore::StateFadeIn,
        &CQueryDialogCore::StateOpened, &CQueryDialogCore::StateWait,  &CQueryDialogCore::StateClose,
        &CQueryDialogCore::StateFadeOut, &CQueryDialogCore::StateClosed,
    };
    CQueryDialogCore* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    const uint32_t elapsed = GetTaskFrameInput().Milliseconds;
    if (SUCCEEDED(hr)) hr = (work->*kStates[work->m_state & 7])(elapsed);
    if (FAILED(hr)) return QueryFatal(SRC_LOC, hr);
    work->m_blink.Update(elapsed);
    return TASK_STEP_CONTINUE;
}

// The button must have an item, since the position is read from it; Draw checks this first.
void CQueryDialogCore::DrawButtonLayer(int32_t layer, const SButton& button, uint32_t status, uint8_t alpha) {
    CPolyWindow& frame = m_buttonFrames[layer];
    frame.SetOrigin(0, 0);
    frame.SetScale(1.0f, 1.0f);
    frame.SetPosition(button.Item->GetAbsoluteX(), button.Item->GetAbsoluteY());
    frame.SetSize(button.Width, m_buttonHeight);
    frame.SetStatus(status);
    frame.SetAlpha(alpha);
    frame.Draw(&g_Graphics, nullptr);
}

int32_t CQueryDialogCore::OnNotice(uint32_t code, CItem* reporter) {
    if (!reporter) return 0;
    const int32_t id = reporter->GetId();
    const bool isBox = id == kCheckBoxId;
    // Ids past the current count are ignored, so the later use of id as an index stays within the
    // row.
    if (!isBox && (id < 0 || id >= m_count)) return 0;
    auto setStatus = [&](uint32_t status) {
        if (isBox)
            m_box.Status = status;
        else
            SetButtonStatus(id, status);
    };
    switch (code) {
    case GsUIF::UIN_FOCUS_BY_MOUSE:
    case GsUIF::UIN_FOCUS_BY_KEY:
        setStatus(1);
        RequestSystemSound(0);
        // Restarting at a fixed phase makes the highlight look the same each time focus arrives.
        m_blink.SetPhase(0.5f);
        break;
    case GsUIF::UIN_PRESSED: setStatus(2); break;
    case GsUIF::UIN_PRESS_LOST:
    case GsUIF::UIN_FOCUS_LOST: setStatus(0); break;
    case GsUIF::UIN_CLICK:
    case GsUIF::UIN_DECIDE:
        setStatus(2);
        if (m_flags & FLAG_DECIDED) break;
        m_byClick = code == GsUIF::UIN_CLICK ? 1 : 0;
        if (m_closedByClick) *m_closedByClick = m_byClick;
        if (isBox) {
            // A click on the box flips the stored value between 0 and 1 and leaves the dialog
            // open, so it can be toggled repeatedly before a button is chosen.
            if (m_checkResult) *m_checkResult = *m_checkResult ? 0 : 1;
            RequestSystemSound(1);
        } else {
            static const uint32_t kSounds[4] = {1, 2, 2, 1};
            Decide(id + 1);
            RequestSystemSound((m_options & QUERY_DECIDE_SOUND_1) ? 1 : kSounds[id]);
        }
        break;
    default: break;
    }
    return 0;
}

// ---- The plain dialog with string labels ---------------------------------------------------

HRESULT CTWork_QueryDialog::SetTextFields(CTextField* question, CTextField* const* labels, int32_t ownGlyphSize,
                                          uint32_t color, uint32_t opacity, uint32_t outlineColor,
                                          uint32_t outlineOpacity) {
    // FLAG_TEXT is dropped before anything can fail, so a dialog whose fields could not be set
    // refuses to start. With a glyph size above zero the dialog builds and owns its fields, the
    // question first and then the labels. Otherwise it borrows the caller's, which must outlive
    // its use of them; missing labels are caught by Start, for the buttons in use.
    ReleaseOwnFields();
    m_flags &= ~static_cast<uint32_t>(FLAG_TEXT);
    if (ownGlyphSize > 0) {
        HRESULT hr = CreateOwnFields(ownGlyphSize);
        if (FAILED(hr)) return hr;
        m_question = m_ownFields[0];
        for (int i = 0; i < 4; ++i) m_labels[i] = m_ownFields[i + 1];
    } else {
        if (!question || !labels) return REPORTED(E_INVALIDARG);
        m_question = question;
        for (int i = 0; i < 4; ++i) m_labels[i] = labels[i];
    }
    m_textColor = color, m_textOpacity = opacity, m_outlineColor = outlineColor, m_outlineOpacity = outlineOpacity;
    m_flags |= FLAG_TEXT;
    return S_OK;
}

HRESULT CTWork_QueryDialog::SetLabelColor(uint32_t status, uint32_t color, uint32_t opacity) {
    if (status >= 8) return REPORTED(E_INVALIDARG);
    m_labelColors[status] = color;
    m_labelOpacities[status] = std::min<uint32_t>(opacity, 255);
    return S_OK;
}

// Needs m_count from BeginStart and leaves the measured sizes for the layout. A null label falls
// back to the standard text for its position, whereas an empty string is kept as given.
HRESULT CTWork_QueryDialog::SetTexts(const wchar_t* question, const wchar_t* const* labels) {
    SDialogTextStyle style;
    style.Color = m_textColor;
    style.Opacity = m_textOpacity;
    style.OutlineColor = m_outlineColor;
    style.OutlineOpacity = m_outlineOpacity;
    style.Alignment = 57;
    RECT extent = {};
    HRESULT hr = SetDialogText(m_question, question, style, &extent);
    if (FAILED(hr)) return hr;
    m_questionWidth = extent.right;
    m_questionHeight = extent.bottom;
    style.Color = m_labelColors[0];
    style.Alignment = 56;
    for (int32_t i = 0; i < m_count; ++i) {
        hr = SetDialogText(m_labels[i], labels[i] ? labels[i] : GetQueryButtonLabel(i), style, &extent);
        if (FAILED(hr)) return hr;
        m_labelWidths[i] = extent.right - extent.left;
    }
    return S_OK;
}

HRESULT CTWork_QueryDialog::Start(CTaskInfo* task, const wchar_t* question, const wchar_t* const* labels,
                                  int32_t* result, uint8_t* closedByClick, int32_t* checkResult, uint16_t itemId,
                                  uint32_t options, const POINT* cursorReturn, void* modalToken) {
    HRESULT hr = BeginStart(task, question != nullptr, result, options, modalToken);
    if (FAILED(hr)) return hr;
    // No label array is treated as four null labels, so each button gets its standard text.
    const wchar_t* none[4] = {};
    if (!labels) labels = none;
    for (int32_t i = 0; i < m_count; ++i)
        if (!m_labels[i]) return REPORTED(E_INVALIDARG);
    hr = PushLayer();
    if (SUCCEEDED(hr)) hr = SetTexts(question, labels);
    if (FAILED(hr)) return hr;
    // The widest label sets the slot for the whole row: widths of 90 and 120 give 120 + 80 = 200.
    // This affects the band's width, while the buttons keep their fixed width.
    int32_t slot = 0;
    for (int32_t i = 0; i < m_count; ++i) slot = std::max(slot, m_labelWidths[i] + 80);
    return FinishStart(task, result, closedByClick, checkResult, itemId, options, cursorReturn, slot, 1280, 57);
}

// Recolours the existing characters without laying the text out again. The status is capped at 7,
// the last entry of the colour table.
void CTWork_QueryDialog::OnButtonStatus(int32_t index) {
    CTextField* label = m_labels[index];
    if (!label || label->GetCharCount() == 0) return;
    STextCharAttributeRange range = {};
    range.Count = static_cast<uint32_t>(label->GetCharCount());
    range.Attributes.TextColor = m_labelColors[std::min<uint32_t>(m_buttons[index].Status, 7)];
    range.Mask = TEXT_MASK_TEXT_COLOR;
    label->ApplyCharAttributes(&range);
}

HRESULT CTWork_QueryDialog::Draw() {
    if (!(m_flags & (FLAG_BODY | FLAG_BUTTONS | FLAG_TEXT))) return REPORTED(E_VM_MISSING);
    const int32_t y = GetTop();
    const uint8_t opacity = m_fade.Opacity;
    DrawBodyFrames(true);
    if (m_question) {
        m_question->SetPosition(0, y + 40);
        m_question->Draw(m_textOpacity * opacity / 255);
    }
    DrawCheckBox();
    // The first frame layer follows the body's opacity, the second the plain fade.
    const uint8_t layerOpacity[2] = {GetBodyOpacity(), opacity};
    for (int32_t i = 0; i < m_count; ++i) {
        const SButton& button = m_buttons[i];
        if (!button.Item) continue;
        const int32_t bx = button.Item->GetAbsoluteX(), by = button.Item->GetAbsoluteY();
        for (int layer = 0; layer < 2; ++layer) {
            DrawButtonLayer(layer, button, 0, layerOpacity[layer]);
            // The normal frame is drawn first and the highlight over it. A pressed button gets the
            // full layer opacity, while a focused one is scaled by the blink: a layer at 128 with
            // a blink of 128 gives 128 * 128 / 255 = 64.
            if (button.Status != 0 && button.Status < 3) {
                const uint32_t alpha = button.Status == 2 ? layerOpacity[layer]
                                                          : layerOpacity[layer] * std::min(m_blink.GetAlpha(), 255) / 255;
                DrawButtonLayer(layer, button, button.Status, static_cast<uint8_t>(alpha));
            }
        }
        if (CTextField* label = m_labels[i]) {
            // Centres the label on the button: one 120 wide starts 135 - 60 = 75 from the left
            // edge.
            label->SetPosition(bx + button.Width / 2 - m_labelWidths[i] / 2, by + 15);
            label->Draw(m_labelOpacities[std::min<uint32_t>(button.Status, 7)] * opacity / 255);
        }
    }
    return S_OK;
}

CTWork_QueryDialog* GetQueryDialogWork(CTaskInfo* task) {
    CTWork_QueryDialog* work = nullptr;
    return task && SUCCEEDED(GetTaskWorkAs(task, &work)) ? work : nullptr;
}

// ---- The child and interrupting forms ------------------------------------------------------

HRESULT StartInterruptingQueryForm(CTaskInfo* task, CQueryDialogForm* work) {
    work->ItemId = kDialogItemId;
    // The cursor position is taken now, because the inner dialog opens some frames later, when the
    // mouse may have moved.
    if (GsUIF::CControl* control = GetUIRoot())
        work->CursorReturn = POINT{control->GetLastInput().MouseX, control->GetLastInput().MouseY};
    task->MvPrio() = 0;
    task->DrPrio() = 0;
    task->Step = CQueryDialogForm::CaptureStep;
    task->Draw.Step = NullDrawStep;
    SetInterruptTask(task);
    HRESULT hr = work->GetCapture() ? work->GetCapture()->Create() : E_VM_MISSING;
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

CQueryDialogForm::~CQueryDialogForm() {
    // The inner dialog holds pointers into this form, such as CheckResult and CursorReturn, so it
    // has to stop before the form's members go away.
    if (Inner) StopAndDetachTask(Inner);
    Inner = nullptr;
}

CQueryDialogCore* CQueryDialogForm::GetInnerDialog() const {
    CQueryDialogCore* dialog = nullptr;
    return Inner && SUCCEEDED(GetTaskWorkAs(Inner, &dialog)) ? dialog : nullptr;
}

STaskStepResult CQueryDialogForm::FirstStep(CTaskInfo* task) {
    CQueryDialogForm* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (SUCCEEDED(hr)) {
        work->CheckResult = 0;
        hr = work->OpenInner(task, 10, work->DrawPriority, work->ModalToken);
    }
    if (FAILED(hr)) return QueryFatal(SRC_LOC, hr);
    task->Step = WaitStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult CQueryDialogForm::WaitStep(CTaskInfo* task) {
    CQueryDialogForm* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work))) return QueryFatal(SRC_LOC, E_VM_MISSING);
    work->AnswerThroughSeam(task);
    if (work->Inner && IsTaskRunning(work->Inner)) return TASK_STEP_CONTINUE;
    // Applied once the inner task has ended, when the box can no longer be toggled. For a
    // ConfirmationId of 21 or more the dialog gets no pointer to CheckResult, which therefore
    // stays 0.
    ApplyConfirmationOptOut(work->ConfirmationId, work->CheckResult != 0);
    StopTask(task);
    return TASK_STEP_CONTINUE;
}

STaskStepResult CQueryDialogForm::CaptureStep(CTaskInfo* task) {
    CQueryDialogForm* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (SUCCEEDED(hr)) hr = work->GetCapture() ? work->GetCapture()->StartBackdrop(task) : E_VM_MISSING;
    if (FAILED(hr)) return QueryFatal(SRC_LOC, hr);
    task->Step = OpenStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult CQueryDialogForm::OpenStep(CTaskInfo* task) {
    CQueryDialogForm* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (SUCCEEDED(hr)) {
        work->CheckResult = 0;
        hr = work->OpenInner(task, 10, 10, nullptr);
    }
    if (FAILED(hr)) return QueryFatal(SRC_LOC, hr);
    task->Step = WaitingStep;
    return TASK_STEP_CONTINUE;
}

// Lets one frame pass between opening the dialog and the first look at whether it is still
// running.
STaskStepResult CQueryDialogForm::WaitingStep(CTaskInfo* task) {
    task->Step = InterWaitStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult CQueryDialogForm::InterWaitStep(CTaskInfo* task) {
    CQueryDialogForm* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work))) return QueryFatal(SRC_LOC, E_VM_MISSING);
    work->AnswerThroughSeam(task);
    if (work->Inner && IsTaskRunning(work->Inner)) return TASK_STEP_CONTINUE;
    ApplyConfirmationOptOut(work->ConfirmationId, work->CheckResult != 0);
    // The inner dialog is stopped here, and the form's own task one step later in StopStep.
    if (work->Inner) StopAndDetachTask(work->Inner);
    task->Step = StopStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult CQueryDialogForm::StopStep(CTaskInfo* task) {
    StopTask(task);
    return TASK_STEP_CONTINUE;
}

void CTWork_QueryDialogUl::AnswerThroughSeam(CTaskInfo* task) {
    // WaitStep and InterWaitStep call this every frame; SeamAsked keeps the question from being
    // put again once it is set.
    if (!SeamAsked && AreGameDialogsThroughSeam())
        AskQueryDialogThroughSeam(task, Question.c_str(), MB_OKCANCEL | MB_ICONQUESTION, &SeamAsked);
}

HRESULT CTWork_QueryDialogUl::OpenInner(CTaskInfo* task, int32_t movePriority, int32_t drawPriority,
                                        void* modalToken) {
    return OpenWithFields(task, movePriority, drawPriority, 256, nullptr, nullptr, modalToken);
}

HRESULT CTWork_QueryDialogUl::OpenWithFields(CTaskInfo* task, int32_t movePriority, int32_t drawPriority,
                                             int32_t ownGlyphSize, CTextField* question, CTextField* const* labels,
                                             void* modalToken) {
    SQueryDialogDesc desc = {};
    HRESULT hr = InitQueryDialogDesc(&desc);
    if (FAILED(hr)) return hr;
    FillInnerDesc(&desc, movePriority, drawPriority, modalToken);
    desc.OwnGlyphSize = ownGlyphSize;
    desc.QuestionField = question;
    for (int i = 0; i < 4; ++i) {
        desc.LabelFields[i] = labels ? labels[i] : nullptr;
        // HasLabel separates a label that was left out, passed as null, from one that was given as
        // empty text.
        desc.Labels[i] = HasLabel[i] ? Labels[i].c_str() : nullptr;
    }
    desc.Question = Question.c_str();
    return OpenQueryDialog(&Inner, task, &desc);
}

CTaskWork_QueryDialogInter::~CTaskWork_QueryDialogInter() {
    // The inner dialog draws with these fields: it goes first.
    if (Inner) StopAndDetachTask(Inner);
    // With the pointer cleared, the base destructor does not stop the same task a second time.
    Inner = nullptr;
    Capture.Release();
    // The fields are detached if all five were attached, then released, and the glyph set goes
    // last because the fields depend on it.
    if (FieldsReady)
        for (CTextField& field : Fields) Glyphs.DetachField(&field);
    for (CTextField& field : Fields) field.Release();
    Glyphs.Release();
}

HRESULT CTaskWork_QueryDialogInter::OpenInner(CTaskInfo* task, int32_t movePriority, int32_t drawPriority,
                                              void* modalToken) {
    // The fields are built at the first opening and reused afterwards. The flag is set after the
    // whole loop has succeeded.
    if (!FieldsReady) {
        const UINT edges[1] = {512};
        HRESULT hr = Glyphs.Create(&g_Graphics, 1, edges);
        for (int i = 0; SUCCEEDED(hr) && i < 5; ++i) {
            hr = Fields[i].Create(&g_Graphics, nullptr, nullptr, 0);
            if (SUCCEEDED(hr)) hr = Glyphs.AttachField(&Fields[i]);
        }
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        FieldsReady = true;
    }
    CTextField* labels[4] = {&Fields[1], &Fields[2], &Fields[3], &Fields[4]};
    // A glyph size of 0 makes the inner dialog borrow these fields instead of building its own, so
    // the form keeps ownership.
    return OpenWithFields(task, movePriority, drawPriority, 0, &Fields[0], labels, modalToken);
}
