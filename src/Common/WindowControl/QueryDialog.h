// The query dialog: a question in a band across the middle of the screen with one to four
// buttons ("はい", "いいえ", "キャンセル", "リトライ" by default); the answer is the chosen
// button's number 1 to 4, or 0 for a cancel. Like the message dialog it can carry a
// do-not-show-again check box and comes in three forms: plain (CTWork_QueryDialog), child
// (CTWork_QueryDialogUl) and interrupting (CTaskWork_QueryDialogInter). The shared frame
// and button descriptions are built in the start-up job from the dialog picture.
//
// Open functions return 1 when the confirmation id is switched off: nothing opens and the
// caller takes the default answer.
//
// A variant (the "Ex" functions) takes the question and the labels as prepared text images
// (SQDTextImage): a text with its own colours per button status, or a picture per status cut
// from the caller's texture. Its button frames, the margins of a label inside its button and
// the band's minimum width are chosen per dialog.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"
#include "Common/WindowControl/PolyWindow.h"

class CTextField;
class CVTexture;
struct SPolyWindowDesc;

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

// The child forms of both kinds (CTWork_QueryDialogUl, CTWork_QueryDialogExs).
bool IsQueryDialogUlDecided(CTaskInfo* task);
// Answers an open child-form or interrupting dialog of either kind as if the player had:
// 1 to 4 a button, 0 a cancel.
HRESULT AnswerQueryDialogUl(CTaskInfo* task, int32_t answer);
// Under a test's modal hook (ModalSeam.h): once the child-form dialog in task waits for the
// player, puts the question to the hook once (*asked records it) with the box flags and answers
// the dialog: IDOK or IDYES the first button, IDCANCEL or IDNO a cancel (0), 0 leaves it to the
// player. True in the call that asked.
bool AskQueryDialogThroughSeam(CTaskInfo* task, const wchar_t* question, UINT flags, bool* asked);

// ---- Prepared text images -----------------------------------------------------------------

// Button statuses a prepared label has: "Ready", "Select", "Hold".
constexpr int32_t kQDStatusCount = 3;

struct SQDTextColors {
    uint32_t Color;
    uint32_t Opacity;  // 0-255
    uint32_t OutlineColor;
    uint32_t OutlineOpacity;
};

struct SQDImageCell {
    CVTexture* Texture;  // required
    int32_t OffsetX, OffsetY;
    int32_t SourceX, SourceY, SourceWidth, SourceHeight;
    uint32_t Color;
    uint32_t Opacity;  // 0-255
    uint32_t BlendMode;
};

enum : int32_t { QD_KIND_TEXT = 0, QD_KIND_IMAGE = 1 };

struct SQDText {
    int32_t Kind;  // QD_KIND_TEXT
    const wchar_t* Text;
    SQDTextColors Status[kQDStatusCount];  // the question uses "Ready" only
    CTextField* Field;                     // null: one of the dialog's own fields
};

struct SQDImage {
    int32_t Kind;  // QD_KIND_IMAGE
    SQDImageCell Status[kQDStatusCount];
    int32_t Width;  // the label's width
};

// Either kind; Kind tells which.
union SQDTextImage {
    int32_t Kind;
    SQDText Text;
    SQDImage Image;
};

struct SQueryDialogExDesc {
    int32_t MinWidth;
    const SPolyWindowDesc* BodyFrames;    // two: body layer, frame layer
    const SPolyWindowDesc* ButtonFrames;  // two: base layer, top layer
    const RECT* LabelMargins;             // a label's margins inside its button
    int32_t OwnGlyphSize;  // non-zero: the dialog's own five fields get a glyph set of this edge
    int32_t Origin;
    const SQDTextImage* Question;
    const SQDTextImage* Labels[4];
    int32_t MovePriority, DrawPriority;
    uint16_t ItemId;
    int32_t* Result;  // required
    uint8_t* ClosedByClick;
    uint32_t Options;
    void* ModalToken;
    const POINT* CursorReturn;
    int32_t* CheckResult;
    CVTexture* CheckTexture;
    int32_t CheckX, CheckY, CheckWidth, CheckHeight;
    const POINT* StatusOffsets;
};

// A text record with the text (null: empty), the field and the default colours.
HRESULT InitQDTextImage(SQDTextImage* record, const wchar_t* text, CTextField* field);
// White text with a dark half-opaque outline for every status.
HRESULT InitQDTextImageColors(SQDTextImage* record);
// White at full opacity for every status of a picture record.
HRESULT InitQDImageColors(SQDTextImage* record);
// Copies a record of either kind whole; any other kind copies only the kind and gives E_INVALIDARG.
HRESULT CopyQDTextImage(SQDTextImage* destination, const SQDTextImage* record);
// Style 1 or (any other) style 0: the two button frame descriptions and the label margins.
HRESULT GetQueryButtonStyle(SPolyWindowDesc* frames, RECT* labelMargins, int32_t style);
HRESULT InitQueryDialogExDesc(SQueryDialogExDesc* desc);

HRESULT OpenQueryDialogEx(CTaskInfo** ownerSlot, CTaskInfo* parent, const SQueryDialogExDesc* desc);
// Records are copied (texts included); a null question is an empty text, a null label the
// default label of its position. Null button frames or margins: style 0.
HRESULT OpenQueryDialogExs(CTaskInfo** ownerSlot, CTaskInfo* parent, int32_t movePriority, int32_t drawPriority,
                           int32_t* result, uint8_t* closedByClick, const SQDTextImage* question,
                           const SQDTextImage* label1, const SQDTextImage* label2, const SQDTextImage* label3,
                           const SQDTextImage* label4, uint32_t options, const POINT* cursorReturn,
                           uint32_t confirmationId, uint16_t itemId, void* modalToken,
                           const SPolyWindowDesc* buttonFrames, const RECT* labelMargins);
HRESULT OpenQueryDialogExInter(CTaskInfo** ownerSlot, int32_t* result, uint8_t* closedByClick,
                               const SQDTextImage* question, const SQDTextImage* label1, const SQDTextImage* label2,
                               const SQDTextImage* label3, const SQDTextImage* label4, uint32_t options,
                               uint32_t confirmationId, const SPolyWindowDesc* buttonFrames,
                               const RECT* labelMargins);
