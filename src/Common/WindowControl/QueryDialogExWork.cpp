/*
 * Runs a query dialog whose question and button labels are prepared records, each either a text or
 * a set of pictures per button status. A child or interrupting form first keeps its own copies of
 * the records, texts, frames and margins, then opens the inner dialog on them. Start checks the
 * records, copies them and measures them, and the widest label sets the button slot. Drawing then
 * uses the stored fields and widths, while a status change only recolours a label's text. The own
 * fields must exist before Start if a text record brings no field.
 */
#include "Common/WindowControl/QueryDialogExWork.h"

#include <algorithm>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/MainWindow.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/WindowControl/DialogText.h"
#include "Lib/app/Report.h"

namespace {

const wchar_t kReleasedTexture[] =
    L"SQDTextImage に設定されたテクスチャは一時開放されているか、一時開放予約が行われている為使用することができません。";

// Clamps a button status to the last one a record has, so it can index the Status arrays: 1 stays
// 1, 5 becomes 2.
uint32_t StatusOf(uint32_t status) { return std::min<uint32_t>(status, kQDStatusCount - 1); }

// A texture that is released, or about to be, counts as unusable just like a null one.
bool IsUsable(const CVTexture* texture) {
    return texture && !texture->IsTemporarilyReleased() && !texture->IsReleaseRequested();
}

}  // namespace

// ---- The dialog -------------------------------------------------------------------------------

CTWork_QueryDialogEx::CTWork_QueryDialogEx() {
    // Prepared labels have no blink: the cancel action also waits for a modal quit question.
    m_quitQueryHoldsAll = true;
}

// The margins change only after the base class has accepted the frames, so a failure leaves the
// old pair of margins in place.
HRESULT CTWork_QueryDialogEx::SetButtonFrames(const SPolyWindowDesc* descs, const RECT* labelMargins) {
    if (!descs || !labelMargins) return REPORTED(E_INVALIDARG);
    HRESULT hr = SetButtonFrames(descs);
    if (FAILED(hr)) return hr;
    m_margins = *labelMargins;
    return S_OK;
}

// Text records without a field of their own fall back on the fields made here, so this has to come
// before Start. FLAG_TEXT is also one of the flags of which Draw needs at least one.
HRESULT CTWork_QueryDialogEx::SetGlyphSize(int32_t size) {
    HRESULT hr = CreateOwnFields(size);
    if (FAILED(hr)) return hr;
    m_flags |= FLAG_TEXT;
    return S_OK;
}

// A missing text, a missing texture in any of the three statuses or an unknown kind fails the
// start. A released texture does not: it is only logged, and DrawRecord leaves that picture out
// while it is unusable.
HRESULT CTWork_QueryDialogEx::CheckRecord(const SQDTextImage& record, bool* reported) {
    switch (record.Kind) {
    case QD_KIND_TEXT:
        if (!record.Text.Text) return REPORTED(E_INVALIDARG);
        return S_OK;
    case QD_KIND_IMAGE:
        for (const SQDImageCell& cell : record.Image.Status) {
            if (!cell.Texture) return REPORTED(E_INVALIDARG);
            // The flag is shared by the question and the labels of one start, so several released
            // textures give a single message.
            if (!IsUsable(cell.Texture) && !*reported) {
                LogTypedMessageBox(SRC_LOC, GetMainWindow(), 0, L"", L"%ls", kReleasedTexture);
                *reported = true;
            }
        }
        return S_OK;
    default: return REPORTED(E_INVALIDARG);
    }
}

HRESULT CTWork_QueryDialogEx::PrepareRecord(const SQDTextImage& record, CTextField* own, uint16_t fontSize,
                                            uint32_t alignment, CTextField** field, int32_t* width,
                                            int32_t* height) {
    *field = nullptr;
    // A picture needs no field. Its height comes from the "Ready" cell alone, so the other
    // statuses have no influence on the layout.
    if (record.Kind == QD_KIND_IMAGE) {
        *width = record.Image.Width;
        *height = record.Image.Status[0].SourceHeight;
        return S_OK;
    }
    // The record's own field wins over the dialog's; with neither, the start fails here.
    CTextField* target = record.Text.Field ? record.Text.Field : own;
    if (!target) return REPORTED(E_INVALIDARG);
    // Layout uses the "Ready" colours; OnButtonStatus puts in those of the other statuses later.
    const SQDTextColors& ready = record.Text.Status[0];
    SDialogTextStyle style;
    style.FontSize = fontSize;
    style.Color = ready.Color;
    style.Opacity = ready.Opacity;
    style.OutlineColor = ready.OutlineColor;
    style.OutlineOpacity = ready.OutlineOpacity;
    style.Alignment = alignment;
    RECT extent = {};
    HRESULT hr = SetDialogText(target, record.Text.Text, style, &extent);
    if (FAILED(hr)) return hr;
    *field = target;
    *width = alignment == 57 ? extent.right : extent.right - extent.left;
    *height = extent.bottom;
    return S_OK;
}

HRESULT CTWork_QueryDialogEx::Start(CTaskInfo* task, const SQDTextImage* question, const SQDTextImage* const* labels,
                                    int32_t* result, uint8_t* closedByClick, int32_t* checkResult, uint16_t itemId,
                                    uint32_t options, const POINT* cursorReturn, void* modalToken,
                                    int32_t minimumWidth) {
    HRESULT hr = BeginStart(task, question != nullptr, result, options, modalToken);
    if (FAILED(hr)) return hr;
    if (!labels) return REPORTED(E_INVALIDARG);
    bool reported = false;
    // The question is dereferenced here, so a null one must already have made BeginStart fail;
    // that is why the test result is handed to it.
    hr = CheckRecord(*question, &reported);
    // Only the labels of buttons in use are checked, so a null label beyond m_count does no harm.
    for (int32_t i = 0; SUCCEEDED(hr) && i < m_count; ++i)
        hr = labels[i] ? CheckRecord(*labels[i], &reported) : REPORTED(E_INVALIDARG);
    if (FAILED(hr)) return hr;
    // Copying waits until every record in use has passed, which is why the results of the copies
    // need no test: their kinds are known to be valid.
    CopyQDTextImage(&m_questionRecord, question);
    for (int32_t i = 0; i < m_count; ++i) CopyQDTextImage(&m_labelRecords[i], labels[i]);
    m_options = options | QUERY_NO_SOUND | QUERY_DECIDE_SOUND_1;
    hr = PushLayer();
    if (SUCCEEDED(hr))
        hr = PrepareRecord(m_questionRecord, m_ownFields[0], 28, 57, &m_questionField, &m_questionWidth,
                           &m_questionHeight);
    int32_t slot = 0;
    // Own field 0 belongs to the question, so label i takes field i + 1.
    for (int32_t i = 0; SUCCEEDED(hr) && i < m_count; ++i) {
        int32_t height = 0;
        hr = PrepareRecord(m_labelRecords[i], m_ownFields[i + 1], 22, 56, &m_labelFields[i], &m_labelWidths[i],
                           &height);
        // One slot width serves all the buttons, taken from the widest label with its margins:
        // labels of 60 and 100 with margins of 40 on both sides give 180.
        slot = std::max<int32_t>(slot, m_labelWidths[i] + m_margins.left + m_margins.right);
    }
    if (FAILED(hr)) return hr;
    // The button height is the label font size of 22 plus the margins, 38 with margins of 8. The
    // height of a picture label is not taken into account, so a taller one needs larger margins.
    return FinishStart(task, result, closedByClick, checkResult, itemId, options, cursorReturn, slot, minimumWidth,
                       m_margins.top + 22 + m_margins.bottom);
}

// Recolours the laid-out text in place, so its width and position stay as Start measured them.
// Picture labels and empty texts have nothing to recolour.
void CTWork_QueryDialogEx::OnButtonStatus(int32_t index) {
    const SQDTextImage& record = m_labelRecords[index];
    CTextField* label = m_labelFields[index];
    if (record.Kind != QD_KIND_TEXT || !label || label->GetCharCount() == 0) return;
    const SQDTextColors& colors = record.Text.Status[StatusOf(m_buttons[index].Status)];
    STextCharAttributeRange range = {};
    range.Count = static_cast<uint32_t>(label->GetCharCount());
    // Colours are cut to their low 24 bits. The shadow follows the outline in colour and alpha,
    // and the text's own opacity is left to DrawRecord, which applies it at each draw.
    range.Attributes.TextColor = colors.Color & 0xFFFFFF;
    range.Attributes.OutlineColor = colors.OutlineColor & 0xFFFFFF;
    range.Attributes.ShadowColor = colors.OutlineColor & 0xFFFFFF;
    range.Attributes.OutlineAlpha = static_cast<uint16_t>(std::min<uint32_t>(colors.OutlineOpacity, 255));
    range.Attributes.ShadowAlpha = range.Attributes.OutlineAlpha;
    range.Mask = TEXT_MASK_TEXT_COLOR | TEXT_MASK_OUTLINE_COLOR | TEXT_MASK_SHADOW_COLOR | TEXT_MASK_OUTLINE_ALPHA |
                 TEXT_MASK_SHADOW_ALPHA;
    label->ApplyCharAttributes(&range);
}

void CTWork_QueryDialogEx::DrawRecord(const SQDTextImage& record, CTextField* field, int32_t x, int32_t y,
                                      uint32_t status) {
    const uint32_t opacity = m_fade.Opacity;
    if (record.Kind == QD_KIND_TEXT) {
        if (!field) return;
        field->SetPosition(x, y);
        // The record's opacity is capped at 255 and then scaled by the fade: 128 during a fade at
        // 128 gives 128 * 128 / 255 = 64.
        field->Draw(std::min<uint32_t>(record.Text.Status[status].Opacity, 255) * opacity / 255);
        return;
    }
    const SQDImageCell& cell = record.Image.Status[status];
    // Tested again at each draw because a texture can be released while the dialog is open.
    if (!IsUsable(cell.Texture)) return;
    const RECT source = {cell.SourceX, cell.SourceY, cell.SourceX + cell.SourceWidth,
                         cell.SourceY + cell.SourceHeight};
    const uint16_t alpha = static_cast<uint16_t>(std::min<uint32_t>(cell.Opacity, 255) * opacity / 255);
    DrawSprite(&g_Graphics, nullptr, x + cell.OffsetX, y + cell.OffsetY, cell.Texture, &source, 0, 0, 1.0f, 1.0f, 0,
               cell.Color, alpha, cell.BlendMode, 0);
}

void CTWork_QueryDialogEx::DrawBackdrop() {
    // The scene under the band, from the half-size copy of the screen: softened behind the body.
    CVTexture* copy = GetScreenWorkTexture();
    RECT used = {};
    // Without the screen copy the dialog is still drawn, just with no backdrop.
    if (!copy || FAILED(CopyScreenHalfSizeToWorkTexture(nullptr, &used))) return;
    // The sprite is created at the first draw that needs it and reused afterwards.
    if (m_backdrop.GetCapacity() == 0 && FAILED(m_backdrop.Create(10))) return;
    const float screenWidth = static_cast<float>(g_Graphics.GetScreenWidth());
    const float screenHeight = static_cast<float>(g_Graphics.GetScreenHeight());
    // The backdrop shrinks and grows about the band's centre along with the fade: a width of 1000
    // at scale 0.5 becomes 500, and the left edge moves in by 250.
    const float width = m_width * m_fade.ScaleX, height = m_height * m_fade.ScaleY;
    const float left = GetLeft() + (m_width - width) * 0.5f, top = GetTop() + (m_height - height) * 0.5f;
    const float usedWidth = static_cast<float>(used.right - used.left);
    const float usedHeight = static_cast<float>(used.bottom - used.top);
    // Maps screen coordinates into the used part of the copy. With a used width of 640 for a
    // screen of 1280, a left edge at 320 reads from 160 past the used area's left.
    const SFloatRect source = {used.left + left * usedWidth / screenWidth, used.top + top * usedHeight / screenHeight,
                               used.left + (left + width) * usedWidth / screenWidth,
                               used.top + (top + height) * usedHeight / screenHeight};
    g_Graphics.SetDefaultFilter(0);
    m_backdrop.SetTexture(copy);
    m_backdrop.SetBlendMode(0);
    m_backdrop.AddStretchedSubpixel(left, top, width, height, &source, 0xFFFFFF, m_fade.Opacity);
    m_backdrop.Draw(&g_Graphics, nullptr);
}

HRESULT CTWork_QueryDialogEx::Draw() {
    if (!(m_flags & (FLAG_BODY | FLAG_BUTTONS | FLAG_TEXT))) return REPORTED(E_VM_MISSING);
    const int32_t x = GetLeft(), y = GetTop();
    DrawBackdrop();
    DrawBodyFrames(false);
    if (m_questionRecord.Kind == QD_KIND_TEXT)
        DrawRecord(m_questionRecord, m_questionField, 0, y + 40, 0);  // centred over the screen by its field
    else
        DrawRecord(m_questionRecord, nullptr, x + m_width / 2 - m_questionWidth / 2, y + 40, 0);
    DrawCheckBox();
    // The base layer of a button fades with the body, the top layer with the dialog's own fade.
    const uint8_t layerOpacity[2] = {GetBodyOpacity(), m_fade.Opacity};
    for (int32_t i = 0; i < m_count; ++i) {
        const SButton& button = m_buttons[i];
        if (!button.Item) continue;
        const int32_t bx = button.Item->GetAbsoluteX(), by = button.Item->GetAbsoluteY();
        const uint32_t status = StatusOf(button.Status);
        for (int32_t layer = 0; layer < 2; ++layer) DrawButtonLayer(layer, button, status, layerOpacity[layer]);
        // Each label is centred by its own width: in a button 180 wide, a label of 100 starts at
        // 40 and one of 60 at 60.
        DrawRecord(m_labelRecords[i], m_labelFields[i], bx + button.Width / 2 - m_labelWidths[i] / 2,
                   by + m_margins.top, status);
    }
    return S_OK;
}

// ---- The child and interrupting forms ------------------------------------------------------

void CTWork_QueryDialogExs::Keep(const SQDTextImage* question, const SQDTextImage* const* labels,
                                    const SPolyWindowDesc* frames, const RECT* margins) {
    SQDTextImage* records[5] = {&Question, &Labels[0], &Labels[1], &Labels[2], &Labels[3]};
    for (int i = 0; i < 5; ++i) {
        const SQDTextImage* given = i == 0 ? question : labels[i - 1];
        if (given) {
            CopyQDTextImage(records[i], given);
        } else {
            InitQDTextImage(records[i], i == 0 ? L"" : GetQueryButtonLabel(i - 1), nullptr);
        }
        // The caller's string may go away after the open call, so the record is pointed at the
        // copy in Texts. The pointers lead into this object, so a member-wise copy of it would
        // still refer to the original's strings.
        if (records[i]->Kind == QD_KIND_TEXT && records[i]->Text.Text) {
            Texts[i] = records[i]->Text.Text;
            records[i]->Text.Text = Texts[i].c_str();
        }
    }
    // Frames and margins fall back separately: given frames with null margins still get the
    // margins of style 0.
    RECT styleMargins = {};
    GetQueryButtonStyle(Frames, &styleMargins, 0);
    if (frames) {
        Frames[0] = frames[0];
        Frames[1] = frames[1];
    }
    Margins = margins ? *margins : styleMargins;
}

HRESULT CTWork_QueryDialogExs::OpenInner(CTaskInfo* task, int32_t movePriority, int32_t drawPriority,
                                         void* modalToken) {
    SQueryDialogExDesc desc = {};
    HRESULT hr = InitQueryDialogExDesc(&desc);
    if (FAILED(hr)) return hr;
    // Own fields are asked for as soon as one record is a text. All four labels count, including
    // default ones beyond the number of buttons.
    bool anyText = Question.Kind == QD_KIND_TEXT;
    for (const SQDTextImage& label : Labels) anyText = anyText || label.Kind == QD_KIND_TEXT;
    FillInnerDesc(&desc, movePriority, drawPriority, modalToken);
    desc.ButtonFrames = Frames;
    desc.LabelMargins = &Margins;
    desc.OwnGlyphSize = anyText ? 256 : 0;
    desc.Question = &Question;
    for (int i = 0; i < 4; ++i) desc.Labels[i] = &Labels[i];
    // The description points at members of this form, and Inner is the slot the dialog is opened
    // into, so the form has to outlive the inner dialog.
    return OpenQueryDialogEx(&Inner, task, &desc);
}

// The inner dialog is stopped while the slot, records and texts it was opened with still exist;
// members and base class are destroyed only after this body. The capture is released last.
CTaskWork_QueryDialogExInter::~CTaskWork_QueryDialogExInter() {
    if (Inner) StopAndDetachTask(Inner);
    Inner = nullptr;
    Capture.Release();
}
