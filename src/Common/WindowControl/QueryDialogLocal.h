// The work classes of the query dialog (see QueryDialog.h).
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "Common/AnimationControl/SimpleMotion.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/TextField.h"
#include "Common/WindowControl/DialogCapture.h"
#include "Common/WindowControl/PolyWindow.h"
#include "Common/WindowControl/QueryDialog.h"

namespace GsUIF {
class CItem;
}

class CTWork_QueryDialog : public ITaskWork {
public:
    CTWork_QueryDialog() = default;
    ~CTWork_QueryDialog() override;

    HRESULT SetBodyFrames(const SPolyWindowDesc* descs);
    HRESULT SetButtonFrames(const SPolyWindowDesc* descs);
    HRESULT SetCheckBoxImage(CVTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height,
                             const POINT* offsets);
    HRESULT SetTextFields(CTextField* question, CTextField* const* labels, int32_t ownGlyphSize, uint32_t color,
                          uint32_t opacity, uint32_t outlineColor, uint32_t outlineOpacity);
    void SetOrigin(int32_t origin) { m_origin = origin; }
    void SetPosition(int32_t x, int32_t y) { m_anchorX = x, m_anchorY = y; }
    HRESULT SetLabelColor(uint32_t status, uint32_t color, uint32_t opacity);
    HRESULT SetState(uint32_t state);
    HRESULT Start(CTaskInfo* task, const wchar_t* question, const wchar_t* const* labels, int32_t* result,
                  uint8_t* closedByClick, int32_t* checkResult, uint16_t itemId, uint32_t options,
                  const POINT* cursorReturn, void* modalToken);
    HRESULT Decide(int32_t n);
    HRESULT Cancel(bool byClick);
    HRESULT Draw();

    static STaskStepResult Update(CTaskInfo* task);
    static STaskStepResult DrawStep(CTaskInfo* task);

    // For callers and tests.
    bool IsDecided() const { return (m_flags & FLAG_DECIDED) != 0; }
    uint32_t GetState() const { return m_state; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetLeft() const { return m_anchorX + m_offsetX; }
    int32_t GetTop() const { return m_anchorY + m_offsetY; }
    int32_t GetButtonCount() const { return m_count; }
    int32_t GetDefaultButton() const { return m_default; }
    uint32_t GetOptions() const { return m_options; }
    GsUIF::CItem* GetButtonItem(int32_t i) const { return i >= 0 && i < 4 ? m_buttons[i].Item : nullptr; }
    GsUIF::CItem* GetCheckBoxItem() const { return m_box.Item; }
    uint32_t GetButtonStatus(int32_t i) const { return i >= 0 && i < 4 ? m_buttons[i].Status : 0; }
    int32_t GetQuestionWidth() const { return m_questionWidth; }
    int32_t GetQuestionHeight() const { return m_questionHeight; }
    uint8_t GetOpacity() const { return m_opacity; }

private:
    enum : uint32_t { FLAG_STARTED = 2, FLAG_BODY = 4, FLAG_BUTTONS = 8, FLAG_TEXT = 0x10, FLAG_DECIDED = 0x20 };
    struct SButton {
        int32_t Width;
        uint32_t Status;  // 0 Ready, 1 Select, 2 Hold, 3 Disable
        GsUIF::CItem* Item;
    };
    using StateFn = HRESULT (CTWork_QueryDialog::*)(uint32_t);
    HRESULT StateIdle(uint32_t) { return S_OK; }
    HRESULT StateOpen(uint32_t);
    HRESULT StateFadeIn(uint32_t elapsed);
    HRESULT StateOpened(uint32_t);
    HRESULT StateWait(uint32_t);
    HRESULT StateClose(uint32_t);
    HRESULT StateFadeOut(uint32_t elapsed);
    HRESULT StateClosed(uint32_t);
    HRESULT SetTexts(const wchar_t* question, const wchar_t* const* labels);
    HRESULT CreateItems(uint16_t itemId);
    void DeleteItems();
    void ReleaseOwnFields();
    void SetButtonStatus(int32_t index, uint32_t status);
    static int32_t ItemProc(GsUIF::CItem* item, uint32_t message, void* param, void* userData);
    int32_t OnNotice(uint32_t code, GsUIF::CItem* reporter);

    CTaskInfo* m_task = nullptr;
    GsUIF::CItem* m_item = nullptr;
    SButton m_buttons[4] = {};
    SButton m_box = {};
    uint32_t m_flags = 0;
    uint32_t m_options = 0;
    int32_t m_count = 0;
    int32_t m_default = -1;
    int32_t m_anchorX = 0, m_anchorY = 0, m_offsetX = 0, m_offsetY = 0;
    int32_t m_questionWidth = 0, m_questionHeight = 0;
    int32_t m_labelWidths[4] = {};
    int32_t m_origin = 0;
    int32_t m_width = 0, m_height = 0, m_buttonHeight = 57;
    uint32_t m_time = 0;
    float m_scaleX = 1.0f, m_scaleY = 1.0f;
    uint8_t m_opacity = 0;
    CTextField* m_question = nullptr;
    CTextField* m_labels[4] = {};
    CTextField* m_ownFields[5] = {};
    CTextFieldCharTextureBuffer* m_ownGlyphs = nullptr;
    uint32_t m_textColor = 0xFFFFFF, m_textOpacity = 255, m_outlineColor = 0x202020, m_outlineOpacity = 255;
    uint32_t m_labelColors[8] = {}, m_labelOpacities[8] = {};
    int32_t* m_checkResult = nullptr;
    CVTexture* m_checkTexture = nullptr;
    int32_t m_checkX = 0, m_checkY = 0, m_checkWidth = 0, m_checkHeight = 0;
    POINT m_statusOffsets[8] = {};
    CPolyWindow m_bodyFrames[2];
    CPolyWindow m_buttonFrames[2];
    int32_t* m_result = nullptr;
    uint8_t* m_closedByClick = nullptr;
    uint8_t m_byClick = 0;
    POINT m_cursorReturn = {0, 0};
    uint32_t m_state = 0;
    void* m_modalToken = nullptr;
    bool m_layerPushed = false;
    CCursorBlinkMotion m_blink;
};

class CTWork_QueryDialogUl : public ITaskWork {
public:
    ~CTWork_QueryDialogUl() override;
    static STaskStepResult FirstStep(CTaskInfo* task);
    static STaskStepResult WaitStep(CTaskInfo* task);
    HRESULT OpenInner(CTaskInfo* task, int32_t movePriority, int32_t drawPriority, int32_t ownGlyphSize,
                      CTextField* question, CTextField* const* labels, void* modalToken);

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
    std::wstring Question;
    std::wstring Labels[4];
    bool HasLabel[4] = {};
};

class CTaskWork_QueryDialogInter : public CTWork_QueryDialogUl {
public:
    ~CTaskWork_QueryDialogInter() override;
    static STaskStepResult CaptureStep(CTaskInfo* task);
    static STaskStepResult OpenStep(CTaskInfo* task);
    static STaskStepResult WaitingStep(CTaskInfo* task);
    static STaskStepResult InterWaitStep(CTaskInfo* task);
    static STaskStepResult StopStep(CTaskInfo* task);

    CTextField Fields[5];
    CTextFieldCharTextureBuffer Glyphs;
    bool FieldsReady = false;
    CDialogCapture Capture;
};

CTWork_QueryDialog* GetQueryDialogWork(CTaskInfo* task);
