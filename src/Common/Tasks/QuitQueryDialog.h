// The quit confirmation: "ゲームを終了します。よろしいですか？" over a darkening veil,
// unless the quit confirmation (id 9) is switched off. It answers the main window's close
// request (OnCloseRequest is the task controller's close-request handler) and the title's
// end command. "はい" fades the screen to black and answers 1 (quit); a cancel fades the
// veil away and answers 0 (stay). The caller reads the answer after the task has stopped.
//
// Under a test's modal hook (ModalSeam.h) the open question is also put to the hook once:
// IDOK or IDYES answers "はい", IDCANCEL or IDNO cancels, 0 leaves it to the player.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"

class CTWork_EndConfirmation : public ITaskWork {
public:
    ~CTWork_EndConfirmation() override;
    HRESULT Start(CTaskInfo* task, int32_t* result, POINT cursorReturn);

    static STaskStepResult FirstStep(CTaskInfo* task);
    static STaskStepResult DarkenStep(CTaskInfo* task);
    static STaskStepResult CancelledStep(CTaskInfo* task);
    static STaskStepResult QuittingStep(CTaskInfo* task);
    static STaskStepResult VeilDraw(CTaskInfo* task);

    CTaskInfo* Task = nullptr;
    CTaskInfo* Dialog = nullptr;  // owner slot of the query dialog (child form)
    uint8_t ClosedByClick = 0;
    int32_t* Result = nullptr;
    int32_t Answer = 0;  // the dialog's answer
    int32_t Opacity = 0;
    uint32_t Time = 0;
    POINT CursorReturn = {0, 0};
    void* ModalToken = nullptr;
    bool SeamAsked = false;
};

extern const wchar_t kQuitQuestion[];

// Opens the confirmation under parent (null: at the root). With the confirmation switched
// off, writes 1 to the result and opens nothing.
HRESULT OpenQuitConfirmation(CTaskInfo** ownerSlot, int32_t* result, CTaskInfo* parent);
// The task controller's close-request handler.
HRESULT OnCloseRequest(CTaskInfo** ownerSlot, int32_t* result);
