/*
 * Shows message boxes as a wide band with text and an optional check box, in three forms that
 * share one picture and frame set. The picture is loaded into system memory and then uploaded to
 * the device, which must precede drawing with it. The plain dialog is a task whose numbered states
 * run from opening through waiting to closed. The child form opens a plain dialog beneath itself
 * and waits for its end, then stores the check box choice. The interrupting form does the same
 * after first capturing a backdrop for the screen.
 */
#include "Common/WindowControl/MessageDialog.h"

#include <algorithm>
#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/ErrorReport.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TaskSystem/FrameServices.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/WagUtility.h"
#include "Common/WindowControl/DialogText.h"
#include "Common/MainWindow.h"
#include "Lib/app/File.h"
#include "Lib/app/ModalSeam.h"
#include "Lib/app/Report.h"

using GsUIF::CItem;

namespace {

// Loaded speaks for the system memory copy. The device copy is made later by UploadDialogPicture
// and may be null while Loaded is true.
struct SDialogPicture {
    CSTexture* System = nullptr;
    CVTexture* Device = nullptr;
    bool Loaded = false;
};
SDialogPicture g_picture;
// Layer 0 is the body and layer 1 the frame. Both hold plain copies of the device texture pointer,
// so upload and release have to update them.
SPolyWindowDesc g_frames[2];
POINT g_checkStatus[8];

constexpr uint32_t kFadeMs = 150;
constexpr uint32_t kCloseKeys = 0x1E78;  // directions, 0x200, previous, next, fast forward

// Runs at start-up, when the device texture is still null, and again for each description, which
// picks up the current one.
void BuildFrames() {
    static const SPolyWindowPart kBody[POLY_PART_COUNT] = {{0, 72, 0},   {216, 72, 0},  {0, 120, 0},
                                                           {216, 120, 0}, {64, 72, 34},  {64, 120, 34},
                                                           {0, 96, 16},  {216, 96, 16}, {64, 96, 34}};
    static const SPolyWindowPart kFrame[POLY_PART_COUNT] = {{0, 0, 17},   {216, 0, 17},  {0, 48, 17},
                                                            {216, 48, 17}, {64, 0, 34},   {64, 48, 34},
                                                            {0, 24, 17},  {216, 24, 17}, {64, 24, 34}};
    for (int layer = 0; layer < 2; ++layer) {
        SPolyWindowDesc& d = g_frames[layer];
        d = SPolyWindowDesc{};
        // The sizes fit the part tables: 64 + 152 = 216 is where the right-hand parts begin, and
        // 24 + 24 = 48 is the distance from the top parts to the bottom ones.
        d.Left = 64, d.Right = 64, d.Top = 24, d.Bottom = 24, d.HCenter = 152, d.VCenter = 24;
        const SPolyWindowPart* parts = layer == 0 ? kBody : kFrame;
        for (uint32_t i = 0; i < POLY_PART_COUNT; ++i) d.Parts[i] = parts[i];
        d.MinSize = SIZE{0, 0};
        d.MaxSize = SIZE{2560, 1440};
        d.Texture = g_picture.Device;
    }
    // Eight offsets one check box row of 17 pixels apart; the last is (288, 119).
    for (LONG i = 0; i < 8; ++i) g_checkStatus[i] = POINT{288, 17 * i};
}

CTWork_MessageDialogUl* GetUlWork(CTaskInfo* task) {
    CTWork_MessageDialogUl* work = nullptr;
    return SUCCEEDED(GetTaskWorkAs(task, &work)) ? work : nullptr;
}

STaskStepResult Fatal(const SSourceLocation& loc, HRESULT hr) {
    ExitErrorReportHr(loc, hr);
    return TASK_STEP_ERROR;
}

}  // namespace

// ---- The shared dialog picture --------------------------------------------------------

HRESULT InitDialogResources() {
    // Fills only the system memory copy, so the frames are built without a texture until the
    // upload.
    HRESULT hr = LoadDialogPicture();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    BuildFrames();
    return S_OK;
}

void TermDialogResources() {}

HRESULT LoadDialogPicture() {
    // A repeated call keeps the picture already there, so callers need not check first.
    if (g_picture.Loaded) return S_OK;
    CSTexture* picture = new (std::nothrow) CSTexture;
    if (!picture) return REPORTED(E_OUTOFMEMORY);
    CPartialFile content;
    HRESULT hr = OpenContent(&content, L"wnd.arc", L"dialog.wag", nullptr);
    if (SUCCEEDED(hr)) hr = content.Seek(0, FILE_BEGIN);
    SWagPictureSize size = {};
    if (SUCCEEDED(hr))
        hr = Load4agContentToTexture(picture, &size, content.GetHandle(), 0, true, 0, 0, D3DFMT_A8R8G8B8, L"dialog.wag",
                                     nullptr, 0);
    // Closed on success and failure alike, before the result is examined.
    content.Close();
    if (FAILED(hr)) {
        // The new picture is not yet in g_picture at this point, so ReleaseDialogPicture would not
        // delete it.
        delete picture;
        ReleaseDialogPicture();
        return ReportHResult(SRC_LOC, hr);
    }
    g_picture.System = picture;
    g_picture.Loaded = true;
    return S_OK;
}

// Creates and binds the device texture on the first call; later calls just copy the system picture
// into it again. On failure both copies are released, so LoadDialogPicture has to succeed again
// before the next upload.
HRESULT UploadDialogPicture() {
    if (!g_picture.Loaded || !g_picture.System) return REPORTED(E_VM_MISSING);
    HRESULT hr = S_OK;
    if (!g_picture.Device) {
        hr = g_Graphics.CreateTexture(&g_picture.Device, g_picture.System->GetEdge(), 1, g_picture.System->GetFormat(),
                                      false, L"dialog.wag");
        if (FAILED(hr)) g_picture.Device = nullptr;
        if (SUCCEEDED(hr)) hr = g_picture.Device->BindSource(g_picture.System);
    }
    if (SUCCEEDED(hr)) hr = g_picture.Device->UpdateFromSource(false);
    if (FAILED(hr)) {
        ReleaseDialogPicture();
        return ReportHResult(SRC_LOC, hr);
    }
    // The frames were filled with whatever pointer was current when they were built, so they are
    // brought up to date here.
    for (SPolyWindowDesc& d : g_frames) d.Texture = g_picture.Device;
    return S_OK;
}

void ReleaseDialogPicture() {
    if (g_picture.Device) {
        // The texture refers to the system picture through its binding, so the link is cut before
        // either is destroyed.
        g_picture.Device->UnbindSource();
        g_Graphics.ReleaseTexture(g_picture.Device);
    }
    g_picture.Device = nullptr;
    delete g_picture.System;
    g_picture.System = nullptr;
    g_picture.Loaded = false;
    // Leaves no pointer to the released texture in the shared frames.
    for (SPolyWindowDesc& d : g_frames) d.Texture = nullptr;
}

CVTexture* GetDialogPicture(bool* loaded) {
    if (loaded) *loaded = g_picture.Loaded;
    return g_picture.Device;
}

const POINT* GetCheckBoxStatusTable() { return g_checkStatus; }

// ---- Opening ----------------------------------------------------------------------------

HRESULT InitMessageDialogDesc(SMessageDialogDesc* desc) {
    if (!desc) return REPORTED(E_INVALIDARG);
    // Sets just the parts shared by every dialog. Text, field, position and result pointers remain
    // for the caller to fill. Frames and StatusOffsets point at static tables and need no freeing.
    BuildFrames();
    desc->Frames = g_frames;
    desc->CheckTexture = g_picture.Device;
    desc->CheckX = 0;
    desc->CheckY = 0;
    desc->CheckWidth = 206;
    desc->CheckHeight = 17;
    desc->StatusOffsets = g_checkStatus;
    return S_OK;
}

HRESULT OpenMessageDialog(CTaskInfo** ownerSlot, CTaskInfo* parent, const SMessageDialogDesc* desc) {
    if (!desc) return REPORTED(E_INVALIDARG);
    CTaskInfo* task = CreateTask(SRC_LOC, ownerSlot, L"MessageDialog");
    CTaskWorkAlloc<CTWork_MessageDialog> alloc;
    CTWork_MessageDialog* work =
        task ? dynamic_cast<CTWork_MessageDialog*>(
                   GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_MessageDialog)))
             : nullptr;
    if (!work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        // The task has not been inserted yet, so it is released directly; after InsertTask the
        // failure path uses Stop instead.
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    task->MvPrio() = static_cast<uint32_t>(desc->MovePriority);
    task->DrPrio() = static_cast<uint32_t>(desc->DrawPriority);
    task->Step = CTWork_MessageDialog::StateStep;
    task->Draw.Step = CTWork_MessageDialog::DrawStep;
    InsertTask(parent, task);
    // Start refuses to run without frames and a text field, and it measures and places the band,
    // so these settings all come before it. The first failure skips the rest.
    HRESULT hr = work->SetFrames(desc->Frames);
    if (SUCCEEDED(hr))
        hr = work->SetCheckBoxImage(desc->CheckTexture, desc->CheckX, desc->CheckY, desc->CheckWidth,
                                    desc->CheckHeight, desc->StatusOffsets);
    if (SUCCEEDED(hr)) {
        work->SetPosition(desc->X, desc->Y);
        work->SetOrigin(desc->Origin);
        hr = work->SetAlignment(desc->Alignment);
    }
    if (SUCCEEDED(hr)) hr = work->SetTextField(desc->TextField, 0xFFFFFF, 255, 0x202020, 255);
    if (SUCCEEDED(hr)) hr = work->Start(task, desc->Text, desc->ClosedByClick, desc->CheckResult, desc->ItemId);
    if (FAILED(hr)) {
        task->Stop();
        return ReportHResult(SRC_LOC, hr);
    }
    // The sound is asked for after the dialog has started, so a failed opening stays silent.
    if (!(desc->Options & MESSAGE_DIALOG_NO_SOUND)) RequestSystemSound(3);
    return S_OK;
}

HRESULT OpenMessageDialogUl(CTaskInfo** ownerSlot, CTaskInfo* parent, int32_t movePriority, int32_t drawPriority,
                            uint8_t* closedByClick, const wchar_t* text, uint32_t confirmationId, int32_t alignment,
                            uint32_t options) {
    if (alignment < 0 || alignment >= 5) return REPORTED(E_INVALIDARG);
    // Returns 1, a success code, when this confirmation is switched off. No task is created and
    // closedByClick is not written, so a caller that cares has to tell 1 from S_OK.
    if (!g_systemInf.IsConfirmationEnabled(confirmationId)) return 1;
    CTaskInfo* task = CreateTask(SRC_LOC, ownerSlot, L"MessageDialogUl");
    CTaskWorkAlloc<CTWork_MessageDialogUl> alloc;
    CTWork_MessageDialogUl* work =
        task ? dynamic_cast<CTWork_MessageDialogUl*>(
                   GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_MessageDialogUl)))
             : nullptr;
    if (!work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    work->ClosedByClick = closedByClick;
    work->ConfirmationId = confirmationId;
    work->DrawPriority = drawPriority;
    work->Alignment = alignment;
    work->Options = options;
    // A null text becomes an empty one, because Start rejects null.
    work->Text = text ? text : L"";
    task->MvPrio() = static_cast<uint32_t>(movePriority);
    task->DrPrio() = static_cast<uint32_t>(drawPriority);
    // The inner dialog opens on the task's first step, not here. A failure at that point is fatal
    // instead of being returned, and closedByClick must stay valid until the dialog closes.
    task->Step = CTWork_MessageDialogUl::FirstStep;
    task->Draw.Step = NullDrawStep;
    InsertTask(parent, task);
    return S_OK;
}

HRESULT OpenMessageDialogInter(CTaskInfo** ownerSlot, uint8_t* closedByClick, const wchar_t* text,
                               uint32_t confirmationId, int32_t alignment) {
    if (alignment < 0 || alignment >= 5) return REPORTED(E_INVALIDARG);
    // There is a single interrupt slot, so a second interrupting dialog is refused while it is
    // held.
    if (IsInterruptTaskHeld()) return REPORTED(E_VM_BUSY);
    if (!g_systemInf.IsConfirmationEnabled(confirmationId)) return 1;
    CTaskInfo* task = CreateTask(SRC_LOC, ownerSlot, L"MessageDialogInter");
    CTaskWorkAlloc<CTWork_MessageDialogInter> alloc;
    CTWork_MessageDialogInter* work =
        task ? dynamic_cast<CTWork_MessageDialogInter*>(
                   GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_MessageDialogInter)))
             : nullptr;
    if (!work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    work->ConfirmationId = confirmationId;
    work->Alignment = alignment;
    work->Text = text ? text : L"";
    // Written when the dialog has ended; until then the inner dialog reports into the work's own
    // flag.
    work->CallerClosedByClick = closedByClick;
    task->MvPrio() = 0;
    task->DrPrio() = 0;
    task->Step = CTWork_MessageDialogInter::CaptureStep;
    task->Draw.Step = NullDrawStep;
    SetInterruptTask(task);
    HRESULT hr = work->Capture.Create();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

CTWork_MessageDialog* GetMessageDialogWork(CTaskInfo* task) {
    CTWork_MessageDialog* work = nullptr;
    return task && SUCCEEDED(GetTaskWorkAs(task, &work)) ? work : nullptr;
}

// ---- The plain dialog -------------------------------------------------------------------

HRESULT CTWork_MessageDialog::SetFrames(const SPolyWindowDesc* descs) {
    HRESULT hr = SetBodyFrames(descs);
    if (FAILED(hr)) return hr;
    // The flag is set after success only, since Start takes it as proof that the frames are
    // usable.
    m_flags |= FLAG_FRAMES;
    return S_OK;
}

HRESULT CTWork_MessageDialog::SetTextField(CTextField* field, uint32_t color, uint32_t opacity, uint32_t outlineColor,
                                           uint32_t outlineOpacity) {
    if (!field) return REPORTED(E_INVALIDARG);
    m_field = field;
    m_textColor = color, m_textOpacity = opacity, m_outlineColor = outlineColor, m_outlineOpacity = outlineOpacity;
    m_flags |= FLAG_TEXT;
    return S_OK;
}

HRESULT CTWork_MessageDialog::SetAlignment(int32_t kind) {
    if (kind < 0 || kind >= 5) return REPORTED(E_INVALIDARG);
    m_alignment = kind;
    return S_OK;
}

// Lays out the text in the style set earlier and keeps its size for Start and Draw. SetTextField
// and SetAlignment must therefore come first.
HRESULT CTWork_MessageDialog::SetText(const wchar_t* text) {
    SDialogTextStyle style;
    style.Color = m_textColor;
    style.Opacity = m_textOpacity;
    style.OutlineColor = m_outlineColor;
    style.OutlineOpacity = m_outlineOpacity;
    style.Alignment = DialogTextAlignment(m_alignment);
    RECT extent = {};
    HRESULT hr = SetDialogText(m_field, text, style, &extent);
    if (FAILED(hr)) return hr;
    // Kinds 2 to 4 keep the whole screen as layout area: their lines are aligned within it.
    m_textWidth = m_alignment >= 2 ? extent.right - extent.left : extent.right;
    m_textHeight = extent.bottom;
    return S_OK;
}

HRESULT CTWork_MessageDialog::Start(CTaskInfo* task, const wchar_t* text, uint8_t* closedByClick,
                                    int32_t* checkResult, uint16_t itemId) {
    if ((m_flags & (FLAG_FRAMES | FLAG_TEXT)) != (FLAG_FRAMES | FLAG_TEXT)) return REPORTED(E_VM_MISSING);
    if (!task || !text) return REPORTED(E_INVALIDARG);
    GsUIF::CControl* control = GetUIRoot();
    if (!control) return REPORTED(E_VM_MISSING);
    // Pushed once per dialog, so calling Start again does not stack another layer.
    if (!m_layerPushed) m_layerPushed = control->PushLayer(nullptr);
    HRESULT hr = SetText(text);
    if (FAILED(hr)) return hr;
    m_checkResult = nullptr;
    m_box = SButton{};
    // A check box needs both a picture and somewhere to put the answer. The caller's value is
    // reset to 0, so it begins unchecked.
    if (m_checkTexture && checkResult) {
        m_checkResult = checkResult;
        *m_checkResult = 0;
        m_box.Width = m_checkWidth;
    }
    const bool box = m_checkResult != nullptr;
    SIZE minimum = {0, 0};
    SPolyWindowDesc body = {};
    if (SUCCEEDED(m_bodyFrames[0].GetDesc(&body))) minimum = body.MinSize;
    // The margins are 80 in all, but the band is at least 1280 wide: text of 300 gives 380 and
    // then 1280, text of 1300 gives 1380.
    m_width = std::max(m_textWidth, box ? m_checkWidth : 0) + 80;
    m_width = std::max<int32_t>(m_width, std::max<int32_t>(minimum.cx, 1280));
    // Text starts 40 below the top, leaving 40 beneath it. With a 17 high box, text of 60 gives
    // 147: the box starts at 110, 10 below the text, and 20 remain under it.
    m_height = box ? m_textHeight + 70 + m_checkHeight : m_textHeight + 80;
    // Follows the size calculation and precedes CreateItems, which reads the left and top edges.
    PlaceBand();
    m_focusedId = -1;
    hr = CreateItems(itemId);
    if (FAILED(hr)) return hr;
    m_task = task;
    m_closedByClick = closedByClick;
    m_byClick = 0;
    m_flags &= ~static_cast<uint32_t>(FLAG_PRESS);
    // Set last, so the state machine leaves idle only when items and text exist.
    m_state = 1;
    return S_OK;
}

HRESULT CTWork_MessageDialog::CreateItems(uint16_t itemId) {
    // Removes the items of an earlier Start before new ones are made.
    DeleteItems();
    GsUIF::CControl* control = GetUIRoot();
    GsUIF::SItemParam p = {};
    p.Id = itemId;
    p.X = GetLeft();
    p.Y = GetTop();
    p.Width = 1280;
    p.Height = 720;
    p.Owner2 = this;
    HRESULT hr = control->CreateItem(&m_item, nullptr, L"Item", &p, nullptr);
    if (FAILED(hr)) {
        m_item = nullptr;
        return ReportHResult(SRC_LOC, hr);
    }
    m_item->SetHandler(ItemProc);
    m_item->SetUserData(this);
    const int32_t layer = static_cast<int32_t>(control->GetLayer(false));
    m_item->SetLayer(layer);
    const bool box = m_checkResult != nullptr;
    GsUIF::SItemParam b = {};
    // Id 0 is how OnNotice recognises the check box. The button is created even when no box is
    // shown, with the extra flag 0x10000.
    b.Id = 0;
    b.Flags = box ? 5 : 0x10005;
    // Centred in the band: width 1280 and box 206 give 640 - 103 = 537. An odd band width is
    // rounded up before halving.
    b.X = ((m_width + 1) >> 1) - (m_checkWidth >> 1);
    b.Y = m_textHeight + 50;
    // Without a check box picture the sizes may be 0; the item still gets at least one pixel each
    // way.
    b.Width = std::max(m_checkWidth, 1);
    b.Height = std::max(m_checkHeight, 1);
    b.NavUp = b.NavDown = b.NavLeft = b.NavRight = GsUIF::NAV_STAY;
    b.Owner2 = this;
    hr = control->CreateItem(&m_box.Item, m_item, L"Button", &b, nullptr);
    if (FAILED(hr)) {
        m_box.Item = nullptr;
        return ReportHResult(SRC_LOC, hr);
    }
    m_box.Item->SetLayer(layer);
    return S_OK;
}

HRESULT CTWork_MessageDialog::StateFadeIn(uint32_t elapsed) {
    if (m_fade.Step(elapsed, kFadeMs, true)) m_state = 3;
    return S_OK;
}

HRESULT CTWork_MessageDialog::StateOpened(uint32_t) {
    m_fade.SetOpen();
    // The item is enabled only after the fade-in has finished.
    if (m_item) m_item->SetEnabled(true);
    m_state = 4;
    return S_OK;
}

HRESULT CTWork_MessageDialog::StateWait(uint32_t) {
    // While the quit question is up, its keys and clicks must not close this dialog as well.
    if (IsQuitQueryActive()) return S_OK;
    GsUIF::CControl* control = GetUIRoot();
    if (!control) return S_OK;
    const GsUIF::SFrameInput& input = control->GetLastInput();
    bool close = false;
    // These keys include the directions, so they close the dialog only when there is no check box.
    if (!m_checkResult && (input.Triggered & kCloseKeys)) {
        close = true;
    } else if (input.Triggered & GsUIF::KG_CANCEL) {
        close = true;
    } else if (m_focusedId != -1) {
        return S_OK;
    }
    if (!close) {
        const uint32_t clicks = GsUIF::KG_LCLICK | GsUIF::KG_RCLICK;
        // A click closes on release, not on press. The frame of the press sets FLAG_PRESS and
        // m_byClick; a later frame with neither button held closes.
        if (m_flags & FLAG_PRESS) {
            if (!(input.Held & clicks)) close = true;
        } else if (input.Triggered & clicks) {
            m_flags |= FLAG_PRESS;
            m_byClick = 1;
        }
    }
    if (close || (input.Triggered & GsUIF::KG_DECIDE)) {
        m_state = 5;
        if (m_closedByClick) *m_closedByClick = m_byClick;
    }
    return S_OK;
}

// Lets other code close the dialog, but only in the waiting state, so a fade in progress is not
// cut short. The click flag is not written on this path.
bool CTWork_MessageDialog::CloseIfWaiting() {
    if (m_state != 4) return false;
    m_state = 5;
    return true;
}

HRESULT CTWork_MessageDialog::StateClose(uint32_t) {
    // The fade-in has used up the fade's timing, so it is restarted before the fade-out.
    m_fade.Restart();
    m_state = 6;
    return S_OK;
}

HRESULT CTWork_MessageDialog::StateFadeOut(uint32_t elapsed) {
    if (m_fade.Step(elapsed, kFadeMs, false)) m_state = 7;
    return S_OK;
}

HRESULT CTWork_MessageDialog::StateClosed(uint32_t) {
    EndClosed();
    return S_OK;
}

STaskStepResult CTWork_MessageDialog::StateStep(CTaskInfo* task) {
    // The order must match the m_state numbers: 0 idle, 1 open, 2 fade in, 3 opened, 4 wait, 5
    // close, 6 fade out, 7 closed. One state runs per task step.
    static const StateFn kStates[8] = {
        &CTWork_MessageDialog::StateIdle,   &CTWork_MessageDialog::StateOpen,   &CTWork_MessageDialog::StateFadeIn,
        &CTWork_MessageDialog::StateOpened, &CTWork_MessageDialog::StateWait,  &CTWork_MessageDialog::StateClose,
        &CTWork_MessageDialog::StateFadeOut, &CTWork_MessageDialog::StateClosed,
    };
    CTWork_MessageDialog* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    // Masking with 7 keeps the index inside the eight entries.
    if (SUCCEEDED(hr)) hr = (work->*kStates[work->m_state & 7])(GetTaskFrameInput().Milliseconds);
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    return TASK_STEP_CONTINUE;
}

HRESULT CTWork_MessageDialog::Draw() {
    if (!(m_flags & (FLAG_FRAMES | FLAG_TEXT))) return REPORTED(E_VM_MISSING);
    const int32_t x = GetLeft(), y = GetTop();
    DrawBodyFrames(true);
    if (m_field) {
        // Kinds 0 and 1 centre the text block: band 1280 and text 480 put it 400 from the left
        // edge. The other kinds are already aligned within the screen, so their field stays at 0.
        const int32_t textX = m_alignment <= 1 ? x + (m_width - m_textWidth) / 2 : 0;
        m_field->SetPosition(textX, y + 40);
        // The text follows the fade: text opacity 255 at fade 128 is drawn with 128.
        m_field->Draw(m_textOpacity * m_fade.Opacity / 255);
    }
    DrawCheckBox();
    return S_OK;
}

// Tracks the look of the check box (0 plain, 1 focused, 2 pressed) and which item has the focus.
// StateWait reads m_focusedId, where -1 means none, to decide whether a click is meant for
// closing.
int32_t CTWork_MessageDialog::OnNotice(uint32_t code, CItem* reporter) {
    switch (code) {
    case GsUIF::UIN_FOCUS_BY_MOUSE:
    case GsUIF::UIN_FOCUS_BY_KEY:
        m_box.Status = 1;
        m_focusedId = reporter ? reporter->GetId() : 0;
        RequestSystemSound(0);
        break;
    case GsUIF::UIN_PRESSED: m_box.Status = 2; break;
    case GsUIF::UIN_PRESS_LOST: m_box.Status = 0; break;
    case GsUIF::UIN_FOCUS_LOST:
        m_box.Status = 0;
        m_focusedId = -1;
        break;
    case 1: m_focusedId = -1; break;
    case GsUIF::UIN_CLICK:
    case GsUIF::UIN_DECIDE:
        m_box.Status = 1;
        // Only the box itself, id 0, toggles the caller's value, and only when one was supplied.
        // The value changes at once, not when the dialog closes.
        if (reporter && reporter->GetId() == 0 && m_checkResult) {
            *m_checkResult = *m_checkResult ? 0 : 1;
            RequestSystemSound(1);
        }
        break;
    default: break;
    }
    return 0;
}

// ---- The child form ----------------------------------------------------------------------

CTWork_MessageDialogUl::~CTWork_MessageDialogUl() {
    // The inner dialog draws with Field, so it is stopped before Field and Glyphs are released.
    if (Inner) StopAndDetachTask(Inner);
    Inner = nullptr;
    Field.Release();
    Glyphs.Release();
}

HRESULT CTWork_MessageDialogUl::OpenInner(CTaskInfo* task, uint8_t* closedByClick, int32_t movePriority,
                                          int32_t drawPriority) {
    CheckResult = 0;
    // The glyph store and text field are made once and reused if the inner dialog is opened again.
    // FieldReady is set after all three steps succeed.
    if (!FieldReady) {
        const UINT edges[1] = {512};
        HRESULT hr = Glyphs.Create(&g_Graphics, 1, edges);
        if (SUCCEEDED(hr)) hr = Field.Create(&g_Graphics, nullptr, nullptr, 0);
        if (SUCCEEDED(hr)) hr = Glyphs.AttachField(&Field);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        FieldReady = true;
    }
    SMessageDialogDesc desc = {};
    HRESULT hr = InitMessageDialogDesc(&desc);
    if (FAILED(hr)) return hr;
    desc.TextField = &Field;
    desc.X = static_cast<int32_t>(g_Graphics.GetScreenWidth() / 2);
    desc.Y = static_cast<int32_t>(g_Graphics.GetScreenHeight() / 2);
    desc.Origin = 1;
    desc.Alignment = Alignment;
    desc.Text = Text.c_str();
    // Ids below 21 get a "do not ask again" style check box, whose answer goes to the opt-out. For
    // higher ids CheckResult stays at the 0 set above.
    desc.CheckResult = ConfirmationId < 21 ? &CheckResult : nullptr;
    desc.ClosedByClick = closedByClick;
    desc.Options = Options;
    desc.MovePriority = movePriority;
    desc.DrawPriority = drawPriority;
    desc.ItemId = kDialogItemId;
    return OpenMessageDialog(&Inner, task, &desc);
}

// Hands the message to a modal message box when game dialogs are routed that way. It does nothing
// until the inner dialog has reached its waiting state, so it is called on every waiting step.
void CTWork_MessageDialogUl::CloseThroughSeam() {
    if (SeamAsked || !AreGameDialogsThroughSeam() || !Inner || !IsTaskRunning(Inner)) return;
    CTWork_MessageDialog* dialog = GetMessageDialogWork(Inner);
    if (!dialog || !dialog->CloseIfWaiting()) return;
    // Set before the modal call, so a step that ran during it, or any later one, does not show the
    // box twice.
    SeamAsked = true;
    ShowModalMessageBox(GetMainWindow(), Text.c_str(), L"", MB_OK | MB_ICONINFORMATION);
}

STaskStepResult CTWork_MessageDialogUl::FirstStep(CTaskInfo* task) {
    CTWork_MessageDialogUl* work = GetUlWork(task);
    if (!work) return Fatal(SRC_LOC, E_VM_MISSING);
    HRESULT hr = work->OpenInner(task, work->ClosedByClick, 10, work->DrawPriority);
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    // The task stays alive as parent of the inner dialog and merely watches it from now on.
    task->Step = WaitStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTWork_MessageDialogUl::WaitStep(CTaskInfo* task) {
    CTWork_MessageDialogUl* work = GetUlWork(task);
    if (!work) return Fatal(SRC_LOC, E_VM_MISSING);
    work->CloseThroughSeam();
    // A missing inner task is treated like one that has ended.
    if (work->Inner && IsTaskRunning(work->Inner)) return TASK_STEP_CONTINUE;
    // CheckResult is final once the inner dialog has stopped, so the opt-out is applied here and
    // before this task goes.
    ApplyConfirmationOptOut(work->ConfirmationId, work->CheckResult != 0);
    StopTask(task);
    return TASK_STEP_CONTINUE;
}

// ---- The interrupting form ----------------------------------------------------------------

CTWork_MessageDialogInter::~CTWork_MessageDialogInter() {
    // Stopped before the capture is released. Clearing Inner keeps the base destructor, which runs
    // next, from stopping it again.
    if (Inner) StopAndDetachTask(Inner);
    Inner = nullptr;
    Capture.Release();
}

STaskStepResult CTWork_MessageDialogInter::CaptureStep(CTaskInfo* task) {
    CTWork_MessageDialogInter* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (SUCCEEDED(hr)) hr = work->Capture.StartBackdrop(task);
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    // The backdrop is started one step before the dialog opens.
    task->Step = OpenStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTWork_MessageDialogInter::OpenStep(CTaskInfo* task) {
    CTWork_MessageDialogInter* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    // The answer goes into the work's own flag first; InterWaitStep passes it on.
    if (SUCCEEDED(hr)) hr = work->OpenInner(task, &work->OwnClosedByClick, 10, 10);
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    task->Step = InterWaitStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTWork_MessageDialogInter::InterWaitStep(CTaskInfo* task) {
    CTWork_MessageDialogInter* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work))) return Fatal(SRC_LOC, E_VM_MISSING);
    work->CloseThroughSeam();
    if (work->Inner && IsTaskRunning(work->Inner)) return TASK_STEP_CONTINUE;
    ApplyConfirmationOptOut(work->ConfirmationId, work->CheckResult != 0);
    // The caller's pointer is optional. It is written once, after the inner dialog has ended, so
    // the caller sees no intermediate value.
    if (work->CallerClosedByClick) *work->CallerClosedByClick = work->OwnClosedByClick;
    // Stopping is left to the next step, after the results have been delivered.
    task->Step = StopStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTWork_MessageDialogInter::StopStep(CTaskInfo* task) {
    StopTask(task);
    return TASK_STEP_CONTINUE;
}
