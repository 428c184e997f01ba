/*
 * Opens question dialogs as tasks, reports whether they are decided, and lets code answer them.
 * The plain openers take a record prepared by InitQueryDialogDesc or InitQueryDialogExDesc and run
 * the dialog directly in the new task. The other openers store the question, the labels and the
 * caller's answer addresses in a form, whose own dialog is reached through Inner, and they may
 * decline with 1 when the confirmation is switched off. Frame descriptors live in shared arrays
 * that BuildDescriptions refills, and records point into those arrays. InitQueryDialogResources
 * loads the picture and fills the arrays at start-up.
 */
#include "Common/WindowControl/QueryDialog.h"

#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/ErrorReport.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/WindowControl/MessageDialog.h"
#include "Common/WindowControl/QueryDialogExWork.h"
#include "Common/WindowControl/QueryDialogLocal.h"
#include "Common/MainWindow.h"
#include "Lib/app/ModalSeam.h"
#include "Lib/app/Report.h"

namespace {

SPolyWindowDesc g_body[2];
SPolyWindowDesc g_buttons[2][2];  // style, layer
const RECT kLabelMargins = {40, 8, 40, 8};
// Texel offsets for eight statuses, one table per button style. The descriptors keep only the
// address, so the tables must live as long as any copy of a descriptor.
POINT g_statusStyle0[8];
POINT g_statusStyle1[8];
// Yes, No, Cancel and Retry, in the order GetQueryButtonLabel indexes them.
const wchar_t* const kLabels[4] = {L"はい", L"いいえ", L"キャンセル", L"リトライ"};

// Rewrites the shared arrays in place at each call, fetching the picture again so that the
// descriptors name the one now in use. Records that point into the arrays see the new contents,
// while descriptors already copied out keep the old texture pointer.
void BuildDescriptions() {
    CVTexture* picture = GetDialogPicture(nullptr);
    // Modes are decimal here: 0 is fixed both ways, 17 is 0x11, stretched both ways, and 34 is
    // 0x22, tiled both ways. The corners of this layer are therefore drawn at their own size,
    // while its edges and centre repeat.
    static const SPolyWindowPart kBody[POLY_PART_COUNT] = {{0, 72, 0},   {222, 72, 0},  {0, 110, 0},
                                                           {222, 110, 0}, {64, 72, 34},  {64, 110, 34},
                                                           {0, 96, 34},  {222, 96, 34}, {64, 96, 34}};
    // The same cell layout 72 texels higher in the picture, with the corners stretched instead of
    // fixed.
    static const SPolyWindowPart kFrame[POLY_PART_COUNT] = {{0, 0, 17},   {222, 0, 17},  {0, 38, 17},
                                                            {222, 38, 17}, {64, 0, 34},   {64, 38, 34},
                                                            {0, 24, 34},  {222, 24, 34}, {64, 24, 34}};
    for (int layer = 0; layer < 2; ++layer) {
        SPolyWindowDesc& d = g_body[layer];
        d = SPolyWindowDesc{};
        // These sizes must agree with the part origins above. In the first layer the rows start at
        // 72, at 72 + 24 = 96 and at 96 + 14 = 110.
        d.Left = 64, d.Right = 64, d.Top = 24, d.Bottom = 24, d.HCenter = 159, d.VCenter = 14;
        const SPolyWindowPart* parts = layer == 0 ? kBody : kFrame;
        for (uint32_t i = 0; i < POLY_PART_COUNT; ++i) d.Parts[i] = parts[i];
        // Setup counts the tiles of the largest frame against kPolyWindowMaxTiles, so this limit
        // and the centre size depend on each other. About 2432 / 159 by 1392 / 14 gives some 16 x
        // 100 centre tiles, well under 16384. Smaller centre cells or a larger limit raise that
        // count.
        d.MaxSize = SIZE{2560, 1440};
        d.Texture = picture;
    }
    for (LONG i = 0; i < 8; ++i) g_statusStyle0[i] = g_statusStyle1[i] = POINT{0, 0};
    // Statuses 1 and 2 of style 0 take their cells 72 texels lower, so the row at 288 is read at
    // 360. The other statuses, and all those of style 1, use the cells unshifted.
    g_statusStyle0[1] = g_statusStyle0[2] = POINT{0, 72};
    for (int style = 0; style < 2; ++style) {
        const POINT* status = style == 0 ? g_statusStyle0 : g_statusStyle1;
        SPolyWindowDesc& base = g_buttons[style][0];
        SPolyWindowDesc& top = g_buttons[style][1];
        base = SPolyWindowDesc{};
        top = SPolyWindowDesc{};
        // A button is a single row of three cells, 68 texels high: the left one from 0 to 75, the
        // centre from 75 to 198 and the right one from 198 to 270. The bottom and middle rows have
        // no height. The base layer keeps every source size at zero, so the picture cells belong
        // to the top layer alone.
        top.Left = 75, top.Right = 72, top.Top = 68, top.Bottom = 0, top.HCenter = 123, top.VCenter = 0;
        top.Parts[POLY_PART_TOPLEFT] = {0, 288, 0};
        top.Parts[POLY_PART_TOPRIGHT] = {198, 288, 0};
        top.Parts[POLY_PART_TOP] = {75, 288, 0};
        const SPolyWindowPart rest = style == 0 ? SPolyWindowPart{0, 0, POLY_PART_HIDDEN} : SPolyWindowPart{0, 0, 17};
        const SPolyWindowPart baseRest = style == 0 ? SPolyWindowPart{0, 0, 0} : SPolyWindowPart{0, 0, POLY_PART_HIDDEN};
        for (uint32_t part : {POLY_PART_BOTTOMLEFT, POLY_PART_BOTTOMRIGHT, POLY_PART_BOTTOM, POLY_PART_LEFT,
                              POLY_PART_RIGHT, POLY_PART_CENTER}) {
            top.Parts[part] = rest;
            base.Parts[part] = baseRest;
        }
        // A negative extent asks Setup for the sum of the frame sizes, while 0 is taken as an
        // explicit minimum. The two styles swap which layer has the free width; the height is -1
        // in all four descriptors.
        base.MinSize = style == 0 ? SIZE{-1, -1} : SIZE{0, -1};
        top.MinSize = style == 0 ? SIZE{0, -1} : SIZE{-1, -1};
        for (SPolyWindowDesc* d : {&base, &top}) {
            d->StatusOffsets = status;
            d->StatusCount = 8;
            d->MaxSize = SIZE{2560, 1440};
            d->Texture = picture;
        }
    }
}

// What both open records take from the shared resources: the body frames, button style 0
// and the check box (223 wide, of the given height) from the dialog picture.
template <class TDesc>
void FillSharedDesc(TDesc* desc, int32_t checkHeight) {
    // Must run before the pointers are handed out, so that the arrays hold current descriptors.
    // Fields not assigned in this function keep what the caller had in them.
    BuildDescriptions();
    desc->BodyFrames = g_body;
    desc->ButtonFrames = g_buttons[0];
    desc->CheckTexture = GetDialogPicture(nullptr);
    desc->CheckX = 0;
    desc->CheckY = 0;
    desc->CheckWidth = 223;
    desc->CheckHeight = checkHeight;
    desc->StatusOffsets = GetCheckBoxStatusTable();
}

// A task with its work of the class; reported, and null, when either cannot be made.
template <class TWork>
TWork* CreateDialogTask(CTaskInfo** ownerSlot, const wchar_t* name, CTaskInfo** task) {
    // The task and its work are made in two steps, so a failure in the second must release the
    // task from the first. It is not yet inserted under a parent here; after insertion,
    // OpenPlainQueryDialog uses Stop instead.
    CTaskWorkAlloc<TWork> alloc;
    *task = CreateTask(SRC_LOC, ownerSlot, name);
    ITaskWork* base = *task ? GetTaskWork(*task, DeleteTaskWork, &alloc, typeid(TWork)) : nullptr;
    if (!base) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        if (*task) ReleaseTask(*task, __FILE__, __LINE__);
        *task = nullptr;
        return nullptr;
    }
    return dynamic_cast<TWork*>(base);
}

// HasLabel separates a missing label from an empty one: a null pointer gives false and an empty
// text, while L"" gives true with the same text.
void KeepStrings(CTWork_QueryDialogUl* work, const wchar_t* question, const wchar_t* const* labels) {
    work->Question = question ? question : L"";
    for (int i = 0; i < 4; ++i) {
        work->HasLabel[i] = labels[i] != nullptr;
        work->Labels[i] = labels[i] ? labels[i] : L"";
    }
}

// Keeps the addresses, not the values behind them, so the caller's result and click flag must stay
// alive for as long as the form can write to them.
void KeepAnswer(CQueryDialogForm* work, int32_t* result, uint8_t* closedByClick, uint32_t options,
                uint32_t confirmationId) {
    work->Result = result;
    work->ClosedByClick = closedByClick;
    work->Options = options;
    work->ConfirmationId = confirmationId;
}

// The rest of a child form's opening: where the answer goes, its priorities and its place
// under the parent.
void InsertChildForm(CTaskInfo* task, CQueryDialogForm* work, CTaskInfo* parent, int32_t movePriority,
                     int32_t drawPriority, uint16_t itemId, void* modalToken, const POINT* cursorReturn) {
    work->ItemId = itemId;
    work->ModalToken = modalToken;
    work->DrawPriority = drawPriority;
    // Without a given point, the last mouse position known to the UI root is used. If there is no
    // root either, CursorReturn keeps the value it had in the new work.
    if (cursorReturn) {
        work->CursorReturn = *cursorReturn;
    } else if (GsUIF::CControl* control = GetUIRoot()) {
        work->CursorReturn = POINT{control->GetLastInput().MouseX, control->GetLastInput().MouseY};
    }
    task->MvPrio() = static_cast<uint32_t>(movePriority);
    task->DrPrio() = static_cast<uint32_t>(drawPriority);
    // The steps and all the fields above are set before InsertTask, so the task is complete once
    // it is in the tree. The form's own draw step is the null one.
    task->Step = CQueryDialogForm::FirstStep;
    task->Draw.Step = NullDrawStep;
    InsertTask(parent, task);
}

// The opening both plain dialogs share: the task under the parent with the desc's
// priorities, the body frames, the check box and the anchor at the screen centre; then the
// kind's own set-up and start. A failure after the insertion stops the task.
template <class TWork, class TDesc, class TFinish>
HRESULT OpenPlainQueryDialog(CTaskInfo** ownerSlot, CTaskInfo* parent, const wchar_t* name, const TDesc* desc,
                             TFinish finish) {
    // Refused before a task exists, so there is nothing to undo.
    if (!desc) return REPORTED(E_INVALIDARG);
    CTaskInfo* task = nullptr;
    TWork* work = CreateDialogTask<TWork>(ownerSlot, name, &task);
    if (!work) return E_FAIL;
    task->MvPrio() = static_cast<uint32_t>(desc->MovePriority);
    task->DrPrio() = static_cast<uint32_t>(desc->DrawPriority);
    task->Step = CQueryDialogCore::Update;
    task->Draw.Step = CQueryDialogCore::DrawStep;
    // From here the task belongs to the tree. Each later set-up step runs only if the one before
    // succeeded, and the first failure falls through to the single Stop below.
    InsertTask(parent, task);
    HRESULT hr = work->SetBodyFrames(desc->BodyFrames);
    if (SUCCEEDED(hr))
        hr = work->SetCheckBoxImage(desc->CheckTexture, desc->CheckX, desc->CheckY, desc->CheckWidth,
                                    desc->CheckHeight, desc->StatusOffsets);
    if (SUCCEEDED(hr)) {
        // Integer halves of the screen size: 1920 x 1080 gives the anchor 960, 540. Position and
        // origin are set before the finish step, which ends by starting the dialog.
        work->SetPosition(static_cast<int32_t>(g_Graphics.GetScreenWidth() / 2),
                          static_cast<int32_t>(g_Graphics.GetScreenHeight() / 2));
        work->SetOrigin(desc->Origin);
        hr = finish(task, work, *desc);
    }
    if (FAILED(hr)) {
        task->Stop();
        return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

}  // namespace

// ---- Resources -------------------------------------------------------------------------

HRESULT InitQueryDialogResources() {
    HRESULT hr = LoadDialogPicture();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    BuildDescriptions();
    // A success code other than S_OK: SUCCEEDED accepts it, but a comparison with S_OK does not.
    return 1;
}

void TermQueryDialogResources() {}

// An index outside 0 to 3 gives an empty string, never null, so the result can be used as text
// directly.
const wchar_t* GetQueryButtonLabel(int32_t index) { return index >= 0 && index < 4 ? kLabels[index] : L""; }

// Fills only the shared picture parts. The caller still supplies the question, labels, answer
// addresses and options before passing the record to OpenQueryDialog.
HRESULT InitQueryDialogDesc(SQueryDialogDesc* desc) {
    if (!desc) return REPORTED(E_INVALIDARG);
    FillSharedDesc(desc, 17);
    return S_OK;
}

// ---- Opening ----------------------------------------------------------------------------

HRESULT OpenQueryDialog(CTaskInfo** ownerSlot, CTaskInfo* parent, const SQueryDialogDesc* desc) {
    // The lambda holds what is particular to this kind; the template inserts the task before
    // calling it and stops the task if it returns a failure.
    return OpenPlainQueryDialog<CTWork_QueryDialog>(
        ownerSlot, parent, L"QueryDialog", desc, [](CTaskInfo* task, CTWork_QueryDialog* work, const SQueryDialogDesc& d) {
            HRESULT hr = work->SetButtonFrames(d.ButtonFrames);
            if (SUCCEEDED(hr))
                hr = work->SetTextFields(d.QuestionField, d.LabelFields, d.OwnGlyphSize, 0xFFFFFF, 255, 0x202020, 255);
            if (FAILED(hr)) return hr;
            // Statuses 0 to 2 get white at 255, status 3 white at 128, and statuses 4 to 7 get
            // zero for both values.
            for (uint32_t status = 0; status < 8; ++status)
                work->SetLabelColor(status, status <= 3 ? 0xFFFFFF : 0, status < 3 ? 255 : status == 3 ? 128 : 0);
            // Requested before Start, so the sound is asked for even when Start then fails.
            if (!(d.Options & QUERY_NO_SOUND)) RequestSystemSound(3);
            return work->Start(task, d.Question, d.Labels, d.Result, d.ClosedByClick, d.CheckResult, d.ItemId,
                               d.Options, d.CursorReturn, d.ModalToken);
        });
}

HRESULT OpenQueryDialogUl(CTaskInfo** ownerSlot, CTaskInfo* parent, int32_t movePriority, int32_t drawPriority,
                          int32_t* result, uint8_t* closedByClick, const wchar_t* question, const wchar_t* label1,
                          const wchar_t* label2, const wchar_t* label3, const wchar_t* label4, uint32_t options,
                          const POINT* cursorReturn, uint32_t confirmationId, uint16_t itemId, void* modalToken) {
    if (!result) return REPORTED(E_INVALIDARG);
    // A switched-off confirmation creates no task and writes nothing to result. Callers must tell
    // this 1 from S_OK, since both pass SUCCEEDED and no answer will follow.
    if (!g_systemInf.IsConfirmationEnabled(confirmationId)) return 1;
    CTaskInfo* task = nullptr;
    CTWork_QueryDialogUl* work = CreateDialogTask<CTWork_QueryDialogUl>(ownerSlot, L"QueryDialogUl", &task);
    if (!work) return E_FAIL;
    const wchar_t* labels[4] = {label1, label2, label3, label4};
    // The strings and answer addresses go into the work before InsertChildForm puts the task in
    // the tree. A null question is allowed here and becomes an empty text.
    KeepStrings(work, question, labels);
    KeepAnswer(work, result, closedByClick, options, confirmationId);
    InsertChildForm(task, work, parent, movePriority, drawPriority, itemId, modalToken, cursorReturn);
    return S_OK;
}

HRESULT OpenQueryDialogInter(CTaskInfo** ownerSlot, int32_t* result, uint8_t* closedByClick, const wchar_t* question,
                             const wchar_t* label1, const wchar_t* label2, const wchar_t* label3,
                             const wchar_t* label4, uint32_t options, uint32_t confirmationId) {
    if (!question || !result) return REPORTED(E_INVALIDARG);
    // Tested before the confirmation setting, so a held interrupt task gives E_VM_BUSY even for a
    // confirmation that is switched off. Unlike OpenQueryDialogUl, this opener takes no parent or
    // priorities and also refuses a null question.
    if (IsInterruptTaskHeld()) return REPORTED(E_VM_BUSY);
    if (!g_systemInf.IsConfirmationEnabled(confirmationId)) return 1;
    CTaskInfo* task = nullptr;
    CTaskWork_QueryDialogInter* work = CreateDialogTask<CTaskWork_QueryDialogInter>(ownerSlot, L"QueryDialogInter", &task);
    if (!work) return E_FAIL;
    const wchar_t* labels[4] = {label1, label2, label3, label4};
    KeepStrings(work, question, labels);
    KeepAnswer(work, result, closedByClick, options, confirmationId);
    return StartInterruptingQueryForm(task, work);
}

// For tasks whose work is the dialog itself, as the plain openers make them. False covers both an
// undecided dialog and a task with the wrong work; only the latter is reported.
bool IsQueryDialogDecided(CTaskInfo* task) {
    CQueryDialogCore* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        return false;
    }
    return work->IsDecided();
}

// For form tasks, where the decision belongs to the inner dialog. False is also the answer while
// there is no inner dialog or once it has stopped running, so it does not prove that the question
// is still open.
bool IsQueryDialogUlDecided(CTaskInfo* task) {
    CQueryDialogForm* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        return false;
    }
    if (!work->Inner || !IsTaskRunning(work->Inner)) return false;
    CQueryDialogCore* dialog = work->GetInnerDialog();
    return dialog && dialog->IsDecided();
}

// Answers are 1-based with 0 for cancel. With two buttons, 1 and 2 decide, 0 cancels and 3 is
// refused. A dialog already decided is refused as well, so the first answer stands.
HRESULT AnswerQueryDialogUl(CTaskInfo* task, int32_t answer) {
    CQueryDialogForm* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    CQueryDialogCore* dialog = work->GetInnerDialog();
    if (!dialog || dialog->IsDecided()) return REPORTED(E_VM_MISSING);
    if (answer < 0 || answer > dialog->GetButtonCount()) return REPORTED(E_INVALIDARG);
    return answer == 0 ? dialog->Cancel(false) : dialog->Decide(answer);
}

// Puts the question through a modal box once. While the hook, the form or the dialog state is not
// ready it returns false and leaves asked alone, so the caller can try again later. Because asked
// is set before the box opens, a nested call during the box returns false instead of opening a
// second one.
bool AskQueryDialogThroughSeam(CTaskInfo* task, const wchar_t* question, UINT flags, bool* asked) {
    if (!asked || *asked || !IsModalHookInstalled()) return false;
    CTWork_QueryDialogUl* form = nullptr;
    if (!task || FAILED(GetTaskWorkAs(task, &form))) return false;
    CTWork_QueryDialog* dialog = GetQueryDialogWork(form->Inner);
    if (!dialog || dialog->GetState() != 4) return false;
    *asked = true;
    const int reply = ShowModalMessageBox(GetMainWindow(), question, L"", flags);
    // OK and Yes choose the first button; Cancel and No cancel. Any other reply leaves the dialog
    // undecided, and with asked already true this function will not ask again.
    if (reply == IDOK || reply == IDYES)
        AnswerQueryDialogUl(task, 1);
    else if (reply == IDCANCEL || reply == IDNO)
        AnswerQueryDialogUl(task, 0);
    return true;
}

// ---- Prepared text images -----------------------------------------------------------------

namespace {

const SQDTextColors kDefaultTextColors = {0xFFFFFF, 255, 0x202020, 128};

}  // namespace

// Clears the record first, so earlier contents do not survive, then stores the text, with null
// turned into an empty one. The default colours must come last because the clearing would wipe
// them.
HRESULT InitQDTextImage(SQDTextImage* record, const wchar_t* text, CTextField* field) {
    if (!record) return REPORTED(E_INVALIDARG);
    *record = SQDTextImage{};
    record->Text.Kind = QD_KIND_TEXT;
    record->Text.Text = text ? text : L"";
    record->Text.Field = field;
    return InitQDTextImageColors(record);
}

HRESULT InitQDTextImageColors(SQDTextImage* record) {
    if (!record) return REPORTED(E_INVALIDARG);
    // Every status gets the same colours, so a text looks alike in all of them until the caller
    // changes an entry.
    for (SQDTextColors& colors : record->Text.Status) colors = kDefaultTextColors;
    return S_OK;
}

// Sets colour and opacity only. The kind and the rest of each cell remain for the caller to fill.
HRESULT InitQDImageColors(SQDTextImage* record) {
    if (!record) return REPORTED(E_INVALIDARG);
    for (SQDImageCell& cell : record->Image.Status) {
        cell.Color = 0xFFFFFF;
        cell.Opacity = 255;
    }
    return S_OK;
}

// The kind decides which member is copied. For an unknown kind only that value is passed on and
// the rest of the destination stays as it was; this failure is returned without a report, unlike
// the null check.
HRESULT CopyQDTextImage(SQDTextImage* destination, const SQDTextImage* record) {
    if (!destination || !record) return REPORTED(E_INVALIDARG);
    switch (record->Kind) {
    case QD_KIND_TEXT: destination->Text = record->Text; return S_OK;
    case QD_KIND_IMAGE: destination->Image = record->Image; return S_OK;
    default: destination->Kind = record->Kind; return E_INVALIDARG;
    }
}

// The caller's array needs room for two descriptors, base and top. Any style other than 1 gives
// style 0. These are copies, but their StatusOffsets still point to the shared tables.
HRESULT GetQueryButtonStyle(SPolyWindowDesc* frames, RECT* labelMargins, int32_t style) {
    if (!frames || !labelMargins) return REPORTED(E_INVALIDARG);
    BuildDescriptions();
    const SPolyWindowDesc* chosen = g_buttons[style == 1 ? 1 : 0];
    frames[0] = chosen[0];
    frames[1] = chosen[1];
    *labelMargins = kLabelMargins;
    return S_OK;
}

HRESULT InitQueryDialogExDesc(SQueryDialogExDesc* desc) {
    if (!desc) return REPORTED(E_INVALIDARG);
    FillSharedDesc(desc, 15);
    desc->MinWidth = 1280;
    // Points to a constant with static lifetime, so the record may be kept; GetQueryButtonStyle
    // copies the same margins instead.
    desc->LabelMargins = &kLabelMargins;
    return S_OK;
}

HRESULT OpenQueryDialogEx(CTaskInfo** ownerSlot, CTaskInfo* parent, const SQueryDialogExDesc* desc) {
    return OpenPlainQueryDialog<CTWork_QueryDialogEx>(
        ownerSlot, parent, L"QueryDialogEx", desc,
        [](CTaskInfo* task, CTWork_QueryDialogEx* work, const SQueryDialogExDesc& d) {
            // Button frames and glyph size come before Start, and a failure in either leaves
            // before the sound is requested. No label colours are set here, as the prepared
            // records carry their own for each status.
            HRESULT hr = work->SetButtonFrames(d.ButtonFrames, d.LabelMargins);
            if (SUCCEEDED(hr)) hr = work->SetGlyphSize(d.OwnGlyphSize);
            if (FAILED(hr)) return hr;
            if (!(d.Options & QUERY_NO_SOUND)) RequestSystemSound(3);
            return work->Start(task, d.Question, d.Labels, d.Result, d.ClosedByClick, d.CheckResult, d.ItemId,
                               d.Options, d.CursorReturn, d.ModalToken, d.MinWidth);
        });
}

HRESULT OpenQueryDialogExs(CTaskInfo** ownerSlot, CTaskInfo* parent, int32_t movePriority, int32_t drawPriority,
                           int32_t* result, uint8_t* closedByClick, const SQDTextImage* question,
                           const SQDTextImage* label1, const SQDTextImage* label2, const SQDTextImage* label3,
                           const SQDTextImage* label4, uint32_t options, const POINT* cursorReturn,
                           uint32_t confirmationId, uint16_t itemId, void* modalToken,
                           const SPolyWindowDesc* buttonFrames, const RECT* labelMargins) {
    if (!result) return REPORTED(E_INVALIDARG);
    if (!g_systemInf.IsConfirmationEnabled(confirmationId)) return 1;
    CTaskInfo* task = nullptr;
    CTWork_QueryDialogExs* work = CreateDialogTask<CTWork_QueryDialogExs>(ownerSlot, L"QueryDialogExs", &task);
    if (!work) return E_FAIL;
    const SQDTextImage* labels[4] = {label1, label2, label3, label4};
    // Takes the place of KeepStrings for prepared records; the checks, answer addresses and
    // insertion follow OpenQueryDialogUl.
    work->Keep(question, labels, buttonFrames, labelMargins);
    KeepAnswer(work, result, closedByClick, options, confirmationId);
    InsertChildForm(task, work, parent, movePriority, drawPriority, itemId, modalToken, cursorReturn);
    return S_OK;
}

HRESULT OpenQueryDialogExInter(CTaskInfo** ownerSlot, int32_t* result, uint8_t* closedByClick,
                               const SQDTextImage* question, const SQDTextImage* label1, const SQDTextImage* label2,
                               const SQDTextImage* label3, const SQDTextImage* label4, uint32_t options,
                               uint32_t confirmationId, const SPolyWindowDesc* buttonFrames,
                               const RECT* labelMargins) {
    if (!question || !result) return REPORTED(E_INVALIDARG);
    // The same order of refusals as OpenQueryDialogInter: bad arguments, then a held interrupt
    // task, then a switched-off confirmation. No task has been made at any of these exits.
    if (IsInterruptTaskHeld()) return REPORTED(E_VM_BUSY);
    if (!g_systemInf.IsConfirmationEnabled(confirmationId)) return 1;
    CTaskInfo* task = nullptr;
    auto* work = CreateDialogTask<CTaskWork_QueryDialogExInter>(ownerSlot, L"QueryDialogExInter", &task);
    if (!work) return E_FAIL;
    const SQDTextImage* labels[4] = {label1, label2, label3, label4};
    work->Keep(question, labels, buttonFrames, labelMargins);
    KeepAnswer(work, result, closedByClick, options, confirmationId);
    return StartInterruptingQueryForm(task, work);
}
