// The message dialog: a short notice in a band across the middle of the screen that waits
// until the player dismisses it, optionally with a do-not-show-again check box. Three forms:
// the plain dialog (CTWork_MessageDialog, under a caller's task, with a caller's text field
// and layout), the child form (CTWork_MessageDialogUl, owns its text field) and the
// interrupting form (CTWork_MessageDialogInter, the interrupting root over a capture of the
// screen). All draw from the shared dialog picture "dialog.wag" of "wnd.arc", loaded on the
// worker thread at start-up and uploaded to the device on the main thread.
//
// Open functions return 1 when the dialog's confirmation id is switched off: nothing opens
// and the caller takes the default answer.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/TextField.h"
#include "Common/WindowControl/DialogBand.h"
#include "Common/WindowControl/DialogCapture.h"
#include "Common/WindowControl/PolyWindow.h"

class CSTexture;
class CVTexture;
namespace GsUIF {
class CItem;
}

// ---- The shared dialog picture --------------------------------------------------------

// Worker thread (start-up job): loads the picture into its system texture and builds the
// frame descriptions and the check-box status table.
HRESULT InitDialogResources();
void TermDialogResources();
// Loads content 0 of "dialog.wag" into the system texture only; no device object is made.
HRESULT LoadDialogPicture();
// Main thread: creates the device texture, binds the system texture and uploads it.
// 0x80040203 while the picture is not loaded.
HRESULT UploadDialogPicture();
void ReleaseDialogPicture();
// The device texture (null before the upload); loaded tells whether the picture is loaded.
CVTexture* GetDialogPicture(bool* loaded);
// The check-box status table: entry i = (288, 17 x i).
const POINT* GetCheckBoxStatusTable();

// ---- The plain dialog -------------------------------------------------------------------

enum : uint32_t { MESSAGE_DIALOG_NO_SOUND = 0x1 };
constexpr uint16_t kDialogItemId = 120;

struct SMessageDialogDesc {
    const SPolyWindowDesc* Frames;  // two: body layer, frame layer
    CTextField* TextField;
    int32_t X, Y;
    int32_t Origin;     // 0 left edge, 1 centre, 2 right edge at the anchor
    int32_t Alignment;  // 0 to 4
    const wchar_t* Text;
    int32_t MovePriority, DrawPriority;
    uint16_t ItemId;
    int32_t* CheckResult;  // null: no check box
    CVTexture* CheckTexture;
    int32_t CheckX, CheckY, CheckWidth, CheckHeight;
    const POINT* StatusOffsets;  // 8
    uint8_t* ClosedByClick;
    uint32_t Options;
};

HRESULT InitMessageDialogDesc(SMessageDialogDesc* desc);
HRESULT OpenMessageDialog(CTaskInfo** ownerSlot, CTaskInfo* parent, const SMessageDialogDesc* desc);
HRESULT OpenMessageDialogUl(CTaskInfo** ownerSlot, CTaskInfo* parent, int32_t movePriority, int32_t drawPriority,
                            uint8_t* closedByClick, const wchar_t* text, uint32_t confirmationId, int32_t alignment,
                            uint32_t options);
HRESULT OpenMessageDialogInter(CTaskInfo** ownerSlot, uint8_t* closedByClick, const wchar_t* text,
                               uint32_t confirmationId, int32_t alignment);

class CTWork_MessageDialog : public CDialogBand {
public:
    HRESULT SetFrames(const SPolyWindowDesc* descs);
    HRESULT SetTextField(CTextField* field, uint32_t color, uint32_t opacity, uint32_t outlineColor,
                         uint32_t outlineOpacity);
    HRESULT SetAlignment(int32_t kind);
    HRESULT Start(CTaskInfo* task, const wchar_t* text, uint8_t* closedByClick, int32_t* checkResult, uint16_t itemId);
    HRESULT Draw() override;

    static STaskStepResult StateStep(CTaskInfo* task);

    // For callers and tests.
    int32_t GetTextWidth() const { return m_textWidth; }
    int32_t GetTextHeight() const { return m_textHeight; }
    bool HasCheckBox() const { return m_checkResult != nullptr; }
    // Closes the dialog as the player would, once it waits for input; false before.
    bool CloseIfWaiting();

private:
    enum : uint32_t { FLAG_FRAMES = 4, FLAG_TEXT = 8, FLAG_PRESS = 0x10 };
    using StateFn = HRESULT (CTWork_MessageDialog::*)(uint32_t);
    HRESULT StateFadeIn(uint32_t elapsed);
    HRESULT StateOpened(uint32_t);
    HRESULT StateWait(uint32_t);
    HRESULT StateClose(uint32_t);
    HRESULT StateFadeOut(uint32_t elapsed);
    HRESULT StateClosed(uint32_t);
    HRESULT SetText(const wchar_t* text);
    HRESULT CreateItems(uint16_t itemId);
    int32_t OnNotice(uint32_t code, GsUIF::CItem* reporter) override;

    uint32_t m_flags = 0;
    int32_t m_textWidth = 0, m_textHeight = 0;
    int32_t m_alignment = 0;
    CTextField* m_field = nullptr;
    uint32_t m_textColor = 0xFFFFFF, m_textOpacity = 255, m_outlineColor = 0x202020, m_outlineOpacity = 255;
    int32_t m_focusedId = -1;
};

// ---- The child and interrupting forms ---------------------------------------------------

class CTWork_MessageDialogUl : public ITaskWork {
public:
    ~CTWork_MessageDialogUl() override;
    static STaskStepResult FirstStep(CTaskInfo* task);
    static STaskStepResult WaitStep(CTaskInfo* task);
    HRESULT OpenInner(CTaskInfo* task, uint8_t* closedByClick, int32_t movePriority, int32_t drawPriority);
    // Puts the notice to the modal seam, and closes it, when the game's dialogs go through it.
    void CloseThroughSeam();

    CTaskInfo* Inner = nullptr;  // owner slot of the plain dialog
    uint8_t* ClosedByClick = nullptr;
    int32_t CheckResult = 0;
    uint32_t ConfirmationId = 23;
    int32_t DrawPriority = 0;
    int32_t Alignment = 0;
    uint32_t Options = 0;
    std::wstring Text;
    bool SeamAsked = false;
    CTextFieldCharTextureBuffer Glyphs;  // before the field: the field goes first
    CTextField Field;
    bool FieldReady = false;
};

class CTWork_MessageDialogInter : public CTWork_MessageDialogUl {
public:
    ~CTWork_MessageDialogInter() override;
    static STaskStepResult CaptureStep(CTaskInfo* task);
    static STaskStepResult OpenStep(CTaskInfo* task);
    static STaskStepResult InterWaitStep(CTaskInfo* task);
    static STaskStepResult StopStep(CTaskInfo* task);

    uint8_t OwnClosedByClick = 0;
    uint8_t* CallerClosedByClick = nullptr;
    CDialogCapture Capture;
};

// The plain dialog's work in a task, or null.
CTWork_MessageDialog* GetMessageDialogWork(CTaskInfo* task);
