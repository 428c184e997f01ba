// The query dialog: a question in a band across the middle of the screen with one to four
// buttons ("はい", "いいえ", "キャンセル", "リトライ" by default); the answer is the chosen
// button's number 1 to 4, or 0 for a cancel. Like the message dialog it can carry a
// do-not-show-again check box and comes in three forms: plain (CTWork_QueryDialog), child
// (CTWork_QueryDialogUl) and interrupting (CTaskWork_QueryDialogInter). The shared frame
// and button descriptions are built in the start-up job from the dialog picture.
//
// Open functions return 1 when the confirmation id is switched off: nothing opens and the
// caller takes the default answer.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"
#include "Common/WindowControl/PolyWindow.h"

class CTextField;
class CVTexture;

// Options.
enum : uint32_t {
    QUERY_CANCEL_ALLOWED = 0x1,       // the cancel action or a right click answers 0
    QUERY_DEFAULT_SHIFT = 4,          // bits 4-7: default button 1 to 4 (0 or beyond the count: none)
    QUERY_NO_SOUND = 0x100,           // no opening sound
    QUERY_DECIDE_SOUND_1 = 0x200,     // every decided button plays system sound 1
    QUERY_COUNT_SHIFT = 28,           // bits 28-29: number of buttons minus 1
};

struct SQueryDialogDesc {
    const SPolyWindowDesc* BodyFrames;    // two: body layer, frame layer
    const SPolyWindowDesc* ButtonFrames;  // two: base layer, top layer
    CTextField* QuestionField;            // used without an own glyph size
    CTextField* LabelFields[4];
    int32_t OwnGlyphSize;  // non-zero: the dialog makes its own fields and glyph texture set
    int32_t Origin;
    const wchar_t* Question;
    const wchar_t* Labels[4];  // null: the default label of that button
    int32_t MovePriority, DrawPriority;
    uint16_t ItemId;
    int32_t* Result;  // required
    uint8_t* ClosedByClick;
    uint32_t Options;
    void* ModalToken;  // of the program's UI control, null for none
    const POINT* CursorReturn;  // null: the last mouse position
    int32_t* CheckResult;       // null: no check box
    CVTexture* CheckTexture;
    int32_t CheckX, CheckY, CheckWidth, CheckHeight;
    const POINT* StatusOffsets;
};

// Start-up job: the dialog picture (see LoadDialogPicture) and the shared descriptions; 1.
HRESULT InitQueryDialogResources();
void TermQueryDialogResources();
const wchar_t* GetQueryButtonLabel(int32_t index);
HRESULT InitQueryDialogDesc(SQueryDialogDesc* desc);
// Button style 0 or 1: two frame descriptions (base, top) and the label margins.
const SPolyWindowDesc* GetQueryButtonFrames(int32_t style);
const RECT* GetQueryLabelMargins(int32_t style);
const SPolyWindowDesc* GetQueryBodyFrames();

HRESULT OpenQueryDialog(CTaskInfo** ownerSlot, CTaskInfo* parent, const SQueryDialogDesc* desc);
HRESULT OpenQueryDialogUl(CTaskInfo** ownerSlot, CTaskInfo* parent, int32_t movePriority, int32_t drawPriority,
                          int32_t* result, uint8_t* closedByClick, const wchar_t* question, const wchar_t* label1,
                          const wchar_t* label2, const wchar_t* label3, const wchar_t* label4, uint32_t options,
                          const POINT* cursorReturn, uint32_t confirmationId, uint16_t itemId, void* modalToken);
// The slot, when given, receives the interrupting task.
HRESULT OpenQueryDialogInter(CTaskInfo** ownerSlot, int32_t* result, uint8_t* closedByClick, const wchar_t* question,
                             const wchar_t* label1, const wchar_t* label2, const wchar_t* label3,
                             const wchar_t* label4, uint32_t options, uint32_t confirmationId);

bool IsQueryDialogDecided(CTaskInfo* task);
bool IsQueryDialogUlDecided(CTaskInfo* task);
// Answers an open child-form dialog as if the player had: 1 to 4 a button, 0 a cancel.
HRESULT AnswerQueryDialogUl(CTaskInfo* task, int32_t answer);
