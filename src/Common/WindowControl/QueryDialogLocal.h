// The work classes of the query dialog (see QueryDialog.h).
//
// CQueryDialogCore is what every query dialog shares: its UI items, the button row and the
// check box, the layout of the band, the open / wait / close states and the answer. The plain
// dialog (CTWork_QueryDialog, string labels) and the dialog with prepared text images
// (CTWork_QueryDialogEx, QueryDialogExWork.h) add their texts and their drawing.
//
// CQueryDialogForm is what the child and interrupting forms share: they open one of those
// dialogs under their own task, wait for it to end and then apply the do-not-ask-again box.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "Common/AnimationControl/SimpleMotion.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/TextField.h"
#include "Common/WindowControl/DialogBand.h"
#include "Common/WindowControl/DialogCapture.h"
#include "Common/WindowControl/PolyWindow.h"
#include "Common/WindowControl/QueryDialog.h"

class CQueryDialogCore : public CDialogBand {
public:
    ~CQueryDialogCore() override;

    HRESULT SetBodyFrames(const SPolyWindowDesc* descs);
    HRESULT SetButtonFrames(const SPolyWindowDesc* descs);
    HRESULT Decide(int32_t n);
    HRESULT Cancel(bool byClick);

    static STaskStepResult Update(CTaskInfo* task);

    // For callers and tests.
    bool IsDecided() const { return (m_flags & FLAG_DECIDED) != 0; }
    int32_t GetButtonCount() const { return m_count; }
    int32_t GetDefaultButton() const { return m_default; }
    int32_t GetButtonHeight() const { return m_buttonHeight; }
    uint32_t GetOptions() const { return m_options; }
    GsUIF::CItem* GetButtonItem(int32_t i) const { return i >= 0 && i < 4 ? m_buttons[i].Item : nullptr; }
    uint32_t GetButtonStatus(int32_t i) const { return i >= 0 && i < 4 ? m_buttons[i].Status : 0; }
    int32_t GetQuestionWidth() const { return m_questionWidth; }
    int32_t GetQuestionHeight() const { return m_questionHeight; }

protected:
    enum : uint32_t { FLAG_STARTED = 2, FLAG_BODY = 4, FLAG_BUTTONS = 8, FLAG_TEXT = 0x10, FLAG_DECIDED = 0x20 };
    static constexpr int32_t kButtonWidth = 270;

    // Start, first part: the argument and state checks; keeps the modal token and the count.
    HRESULT BeginStart(CTaskInfo* task, bool hasQuestion, int32_t* result, uint32_t options, void* modalToken);
    HRESULT PushLayer();
    // Start, last part, once the texts are measured: the check box, the band's size from the
    // widest label slot, the items, the cursor and state 1.
    HRESULT FinishStart(CTaskInfo* task, int32_t* result, uint8_t* closedByClick, int32_t* checkResult,
                        uint16_t itemId, uint32_t options, const POINT* cursorReturn, int32_t labelSlot,
                        int32_t minimumWidth, int32_t buttonHeight);
    // The own text fields (question first) attached to a glyph set with one texture of edge size.
    HRESULT CreateOwnFields(int32_t size);
    void ReleaseOwnFields();
    void SetButtonStatus(int32_t index, uint32_t status);
    // A button's status changed: recolour its label.
    virtual void OnButtonStatus(int32_t index) = 0;
    // One layer of a button's frame at a status.
    void DrawButtonLayer(int32_t layer, const SButton& button, uint32_t status, uint8_t alpha);

    SButton m_buttons[4] = {};
    uint32_t m_flags = 0;
    uint32_t m_options = 0;
    int32_t m_count = 0;
    int32_t m_default = -1;
    int32_t m_questionWidth = 0, m_questionHeight = 0;
    int32_t m_labelWidths[4] = {};
    int32_t m_buttonHeight = 57;
    CTextField* m_ownFields[5] = {};
    CTextFieldCharTextureBuffer* m_ownGlyphs = nullptr;
    CPolyWindow m_buttonFrames[2];
    int32_t* m_result = nullptr;
    POINT m_cursorReturn = {0, 0};
    // Set: the cancel action waits while the quit confirmation is up even with a modal token.
    bool m_quitQueryHoldsAll = false;
    CCursorBlinkMotion m_blink;

private:
    using StateFn = HRESULT (CQueryDialogCore::*)(uint32_t);
    HRESULT StateFadeIn(uint32_t elapsed);
    HRESULT StateOpened(uint32_t);
    HRESULT StateWait(uint32_t);
    HRESULT StateClose(uint32_t);
    HRESULT StateFadeOut(uint32_t elapsed);
    HRESULT StateClosed(uint32_t);
    HRESULT CreateItems(uint16_t itemId);
    void DeleteButtons();
    int32_t OnNotice(uint32_t code, GsUIF::CItem* reporter) override;
};

class CTWork_QueryDialog : public CQueryDialogCore {
public:
    HRESULT SetTextFields(CTextField* question, CTextField* const* labels, int32_t ownGlyphSize, uint32_t color,
                          uint32_t opacity, uint32_t outlineColor, uint32_t outlineOpacity);
    HRESULT SetLabelColor(uint32_t status, uint32_t color, uint32_t opacity);
    HRESULT Start(CTaskInfo* task, const wchar_t* question, const wchar_t* const* labels, int32_t* result,
                  uint8_t* closedByClick, int32_t* checkResult, uint16_t itemId, uint32_t options,
                  const POINT* cursorReturn, void* modalToken);
    HRESULT Draw() override;

private:
    HRESULT SetTexts(const wchar_t* question, const wchar_t* const* labels);
    void OnButtonStatus(int32_t index) override;

    CTextField* m_question = nullptr;
    CTextField* m_labels[4] = {};
    uint32_t m_textColor = 0xFFFFFF, m_textOpacity = 255, m_outlineColor = 0x202020, m_outlineOpacity = 255;
    uint32_t m_labelColors[8] = {}, m_labelOpacities[8] = {};
};

class CQueryDialogForm : public ITaskWork {
public:
    ~CQueryDialogForm() override;
    // Opens the inner dialog under task.
    virtual HRESULT OpenInner(CTaskInfo* task, int32_t movePriority, int32_t drawPriority, void* modalToken) = 0;
    // The capture of an interrupting form; none for a child form.
    virtual CDialogCapture* GetCapture() { return nullptr; }
    CQueryDialogCore* GetInnerDialog() const;
    // Puts the question to the modal seam when the game's dialogs go through it.
    virtual void AnswerThroughSeam(CTaskInfo*) {}

    // Child form: open the dialog, then wait for it to end.
    static STaskStepResult FirstStep(CTaskInfo* task);
    static STaskStepResult WaitStep(CTaskInfo* task);
    // Interrupting form: the backdrop, the dialog, the wait, and one frame later the end.
    static STaskStepResult CaptureStep(CTaskInfo* task);
    static STaskStepResult OpenStep(CTaskInfo* task);
    static STaskStepResult WaitingStep(CTaskInfo* task);
    static STaskStepResult InterWaitStep(CTaskInfo* task);
    static STaskStepResult StopStep(CTaskInfo* task);

    // What every form puts the same way into its inner dialog's open record.
    template <class TDesc>
    void FillInnerDesc(TDesc* desc, int32_t movePriority, int32_t drawPriority, void* modalToken) {
        desc->Origin = 1;
        desc->Result = Result;
        desc->ClosedByClick = ClosedByClick;
        desc->Options = Options;
        desc->ModalToken = modalToken;
        desc->CursorReturn = &CursorReturn;
        desc->CheckResult = ConfirmationId < 21 ? &CheckResult : nullptr;
        desc->MovePriority = movePriority;
        desc->DrawPriority = drawPriority;
        desc->ItemId = ItemId;
    }

    CTaskInfo* Inner = nullptr;
    int32_t* Result = nullptr;
    uint8_t* ClosedByClick = nullptr;
    uint16_t ItemId = 120;
    int32_t CheckResult = 0;
    uint32_t ConfirmationId = 23;
    uint32_t Options = 0;
    void* ModalToken = nullptr;
    POINT CursorReturn = {0, 0};
    int32_t DrawPriority = 0;
};

class CTWork_QueryDialogUl : public CQueryDialogForm {
public:
    HRESULT OpenInner(CTaskInfo* task, int32_t movePriority, int32_t drawPriority, void* modalToken) override;
    HRESULT OpenWithFields(CTaskInfo* task, int32_t movePriority, int32_t drawPriority, int32_t ownGlyphSize,
                           CTextField* question, CTextField* const* labels, void* modalToken);

    void AnswerThroughSeam(CTaskInfo* task) override;

    std::wstring Question;
    std::wstring Labels[4];
    bool HasLabel[4] = {};
    bool SeamAsked = false;
};

class CTaskWork_QueryDialogInter : public CTWork_QueryDialogUl {
public:
    ~CTaskWork_QueryDialogInter() override;
    HRESULT OpenInner(CTaskInfo* task, int32_t movePriority, int32_t drawPriority, void* modalToken) override;
    CDialogCapture* GetCapture() override { return &Capture; }

    CTextField Fields[5];
    CTextFieldCharTextureBuffer Glyphs;
    bool FieldsReady = false;
    CDialogCapture Capture;
};

CTWork_QueryDialog* GetQueryDialogWork(CTaskInfo* task);
// The shared tail of the interrupting forms' open functions: the steps, the task as the
// interrupting task and the capture of the next frame.
HRESULT StartInterruptingQueryForm(CTaskInfo* task, CQueryDialogForm* work);
