// The standard item behaviours: "Button", "ScrollBar", "Radio" and "Edit". Each class handler
// keeps its form as the item's user data from message 1 to message 2; the forms draw
// nothing and tell the item's parent what happens through notices.
#pragma once
#include "Common/UserInterface/GsUIF.h"

namespace GsUIF {

int32_t ButtonItemProc(CItem* item, uint32_t message, void* param, void* userData);
int32_t ScrollBarItemProc(CItem* item, uint32_t message, void* param, void* userData);
int32_t RadioItemProc(CItem* item, uint32_t message, void* param, void* userData);
int32_t EditItemProc(CItem* item, uint32_t message, void* param, void* userData);

// A press on one part of a form follows the pointer: leaving the part loses the press (notice
// lostCode), coming back presses it again (pressCode). Other states are left alone.
template <class TNotify>
void FollowHeldPart(uint32_t* state, uint32_t held, uint32_t lost, bool onPart, uint32_t lostCode, uint32_t pressCode,
                    TNotify notify) {
    // The branches exclude each other, so one call makes at most one change. With held 3 and lost
    // 4 (BUTTON_HOLD and BUTTON_LOST), leaving the part turns 3 into 4 and sends lostCode; a
    // second call with the pointer still outside does nothing.
    if (*state == held && !onPart) {
        // The notice goes out before the state is written, so a callback that reads the state
        // still sees the old value, and a value it writes there is overwritten by the next line.
        notify(lostCode);
        *state = lost;
    } else if (*state == lost && onPart) {
        notify(pressCode);
        *state = held;
    }
}

// ---- Button

// Creation data: press mode in the first byte, right-button option in the second.
struct SButtonCreate {
    uint8_t PressMode;
    uint8_t RightButton;
    // Fills the record up to four bytes, keeping the two options at offsets 0 and 1.
    uint8_t Reserved[2];
};

// The base is virtual, so an IItemForm pointer can't be brought back to this class with
// static_cast; it takes dynamic_cast.
class CButtonForm : public virtual IItemForm {
public:
    enum : uint32_t { IDLE = 0, FOCUSED = 1, PRESSED = 2, PRESSED_OUTSIDE = 3 };
    // The form keeps a bare pointer and doesn't own the item: destroying the form leaves the item
    // alone, and the item must live as long as the form uses it.
    explicit CButtonForm(CItem* item) : m_item(item) {}
    bool Init(const SButtonCreate* create);
    bool SetState(uint32_t state);
    uint32_t GetState() const { return m_state; }
    int32_t OnInput(const SInputParam* input);
    int32_t OnMouse(const SMouseParam* mouse);
    int32_t OnKillFocus();
    int32_t OnSetFocus(const SFocusParam* focus);

private:
    int32_t Notify(uint32_t code);
    // Gives 1 (bit 0), or 3 (bits 0 and 1) once m_rightButton is nonzero: the option adds a second
    // bit and doesn't replace the first.
    uint32_t Mask() const { return m_rightButton ? 3u : 1u; }
    bool HandleFocused(const SInputParam& input);
    bool HandlePressed(const SInputParam& input);
    bool HandlePressedOutside(const SInputParam& input);

    CItem* m_item;
    uint8_t m_pressMode = 0;
    uint8_t m_rightButton = 0;
    uint32_t m_state = IDLE;
};

// ---- Scroll bar

struct SScrollBarCreate {
    uint32_t Style;
    int32_t ButtonLength;
    int32_t BoxLength;
};

// The form has no field for a minimum or a step, only a range, a page size and a value. That is
// why the functions that work in these units take this record next to the form.
struct SScrollRange {
    int32_t Min, Max, Step, PageSize;
};

// Single bits, to be joined with |. The values 0x40 and 0x80 are not assigned here.
enum : uint32_t {
    SBS_FIXED_BOX = 0x1,
    SBS_VERTICAL = 0x2,
    SBS_EXCLUDE_PAGE = 0x4,
    SBS_MARGIN_GRABS = 0x8,
    SBS_SNAP_DRAG = 0x10,
    SBS_NO_KEYS = 0x20,
    SBS_PARTS_HIT = 0x100,
};

class CScrollBarForm : public virtual IItemForm {
public:
    // The numbers line up with the arrays below: 0 to 4 fit m_parts, and 0 to 2 (up, down, box)
    // fit the shorter m_rects. PART_NONE is 5, one past the end of m_parts, so a part has to pass
    // IsPart before it serves as an index.
    enum : int32_t { PART_UP = 0, PART_DOWN = 1, PART_BOX = 2, PART_UP_MARGIN = 3, PART_DOWN_MARGIN = 4, PART_NONE = 5 };
    // The button and box states come as HOLD and LOST pairs, the shape FollowHeldPart takes.
    // KEY_HOLD has no LOST partner, since a key press has no part for the pointer to leave.
    enum : uint32_t {
        SUSPEND = 0,
        READY = 1,
        SELECT = 2,
        BUTTON_HOLD = 3,
        BUTTON_LOST = 4,
        BOX_HOLD = 5,
        BOX_LOST = 6,
        KEY_HOLD = 7,
    };
    explicit CScrollBarForm(CItem* item) : m_item(item) {}
    bool Init(const SScrollBarCreate* create);

    static const wchar_t* GetPartName(int32_t part);
    static const wchar_t* GetStateName(uint32_t state);

    bool SetGeometry(int32_t x, int32_t y, int32_t width, int32_t height, int32_t buttonLength, int32_t trackLength);
    bool SetPartRect(uint32_t index, const RECT* rect);
    bool GetPartRect(uint32_t index, RECT* rect) const;
    bool GetPartScreenRect(uint32_t index, RECT* rect) const;
    void UpdateLayout();
    void SetVertical(bool on);
    void SetFixedBoxSize(bool on);
    void SetExcludePage(bool on);
    void SetRange(int32_t n);
    void SetPageSize(int32_t n);
    void SetBoxSize(int32_t n);
    void SetValue(int32_t v);
    void ScrollBy(int32_t delta, bool stopAtPage);
    void MoveBoxBy(int32_t pixels);
    void SetBoxOffset(int32_t pixels, bool snap);
    int32_t GetPartAt(int32_t x, int32_t y) const;
    void SetCurrentPart(int32_t part, bool refresh, bool silent, bool noEnterNotice);
    void Describe(wchar_t* text, size_t capacity) const;
    void DrawDebugParts(HDC dc) const;

    uint32_t GetStyle() const { return m_style; }
    int32_t GetRange() const { return m_range; }
    int32_t GetPageSize() const { return m_pageSize; }
    int32_t GetValue() const { return m_value; }
    int32_t GetTravel() const { return m_travel; }
    int32_t GetBoxLength() const { return m_boxLength; }
    int32_t GetBoxOffset() const { return m_boxOffset; }
    int32_t GetHitPart() const { return m_hitPart; }
    int32_t GetCurrentPart() const { return m_currentPart; }
    uint32_t GetState() const { return m_state; }

    int32_t OnInput(const SInputParam* input);
    int32_t OnMouse(const SMouseParam* mouse);
    int32_t OnWheel(const SWheelParam* wheel);
    int32_t OnKillFocus();
    int32_t OnSetFocus(const SFocusParam* focus);
    int32_t OnHitTest(const SPointParam* point);

private:
    int32_t NotifyPart(uint32_t code, int32_t part, bool byMouse);
    void NotifyValue(int32_t oldValue);
    void SetStyleBit(uint32_t bit, bool on);
    int32_t TrackLength() const;
    int32_t EffectiveRange() const;
    int32_t OffsetFromValue() const;
    int32_t ValueFromOffset() const;
    void UpdatePartRects();
    void HoverUpdate();
    void DragTo(int32_t x, int32_t y);
    bool PressEffect(int32_t part, uint32_t held);
    bool KeyScroll(const SInputParam& input, bool firstPress);
    void EndHold(bool leaveNotice);
    bool IsFarFromTrack(int32_t x, int32_t y) const;
    // True for 0 to 4; PART_NONE and negative numbers fail, so one call checks both ends.
    bool IsPart(int32_t p) const { return p >= 0 && p < PART_NONE; }

    CItem* m_item;
    uint32_t m_style = 0;
    int32_t m_hitPart = PART_NONE;
    int32_t m_currentPart = PART_NONE;
    // Range, page size and minimum box length start at 1 and the other measures at 0, so the
    // getters return defined numbers even before Init.
    int32_t m_range = 1;
    int32_t m_pageSize = 1;
    int32_t m_value = 0;
    int32_t m_travel = 0;
    int32_t m_boxLength = 0;
    int32_t m_boxOffset = 0;
    int32_t m_minBoxLength = 1;
    int32_t m_fixedBoxLength = 0;
    // The RECT fields right and bottom hold a width and a height here. A part at x 50 that is 10
    // wide has left 50 and right 10, which Win32 calls such as PtInRect would take for an empty
    // rectangle; use m_parts where real edges are needed.
    RECT m_rects[3] = {{0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 10, 10}};  // x, y, width, height
    // Holds the two margins as well as the buttons and the box. The zeros make each rectangle
    // empty until it is filled in.
    RECT m_parts[5] = {};                                               // absolute left, top, right, bottom
    uint32_t m_state = SUSPEND;
    int32_t m_pointerX = 0, m_pointerY = 0;
    int32_t m_anchorX = 0, m_anchorY = 0;
    int32_t m_grabOffset = 0;
};

bool SetScrollRange(CScrollBarForm* form, const SScrollRange* range);
bool SetScrollBarValue(CScrollBarForm* form, const SScrollRange* range, int32_t value);
int32_t GetScrollBarValue(const CScrollBarForm* form, const SScrollRange* range);

// ---- Radio buttons

struct SRadioOptionDesc {
    uint32_t Flags;  // bit 0: disabled
    // Sixteen-bit values, so a coordinate or size here lies between -32768 and 32767; the form's
    // own SOption keeps a RECT with 32-bit fields.
    int16_t X, Y, Width, Height;
};
struct SRadioCreate {
    uint32_t Style;
    uint16_t OptionCount;
    const SRadioOptionDesc* Options;
};
// The two key directions are separate bits, so a style can carry both, one or neither.
enum : uint32_t {
    RBS_VERTICAL_KEYS = 0x1,
    RBS_HORIZONTAL_KEYS = 0x2,
    RBS_WHEEL = 0x4,
    RBS_OPTIONS_HIT = 0x10,
};

class CRadioButtonForm : public virtual IItemForm {
public:
    explicit CRadioButtonForm(CItem* item) : m_item(item) {}
    // Deleting a null pointer does nothing, so a form that never got options can be destroyed too.
    // Whatever is put into m_options must come from new[].
    ~CRadioButtonForm() override { delete[] m_options; }
    bool Init(const SRadioCreate* create);
    bool SetCurrentOption(int32_t option, bool refresh, bool silent);
    // The index is unsigned: the "no option" value -1 arrives as 4294967295, above any count that
    // SRadioCreate can describe.
    bool GetOptionRect(uint32_t index, RECT* rect) const;
    bool IsOptionDisabled(uint32_t index) const;
    void Reset();
    void DrawDebugOptions(HDC dc) const;

    int32_t GetCurrentOption() const { return m_current; }
    int32_t GetChosenOption() const { return m_chosen; }
    int32_t GetHoverOption() const { return m_hover; }
    uint32_t GetState() const { return m_state; }
    uint32_t GetOptionCount() const { return m_count; }

    int32_t OnInput(const SInputParam* input);
    int32_t OnMouse(const SMouseParam* mouse);
    int32_t OnWheel(const SWheelParam* wheel);
    int32_t OnKillFocus();
    int32_t OnSetFocus(const SFocusParam* focus);
    int32_t OnHitTest(const SPointParam* point);

private:
    struct SOption {
        uint32_t Flags;
        RECT Rect;
    };
    // The sign is tested before the cast, because -1 cast to unsigned would be a huge number. With
    // m_count 3 the indices 0 to 2 pass; with m_count 0 none does.
    bool IsOption(int32_t i) const { return i >= 0 && static_cast<uint32_t>(i) < m_count; }
    int32_t OptionAt(int32_t x, int32_t y) const;
    void Notify(uint32_t code, int32_t option, bool byMouse);
    bool StepOption(bool forward);
    bool MoveByKeys(const SInputParam& input);
    bool MoveSelection(const SWheelParam& wheel);
    void HoverUpdate();

    CItem* m_item;
    uint32_t m_style = 0;
    // For all three indices -1 means no option, a value that IsOption refuses.
    int32_t m_hover = -1;
    int32_t m_current = -1;
    int32_t m_chosen = -1;
    uint32_t m_state = 0;
    uint32_t m_count = 0;
    SOption* m_options = nullptr;
    int32_t m_pointerX = 0, m_pointerY = 0;
};

// ---- Edit box

class CEditBoxForm : public virtual IItemForm {
public:
    enum : uint32_t { IDLE = 0, NOT_FOCUSED = 1, FOCUSED = 2, EDITING = 3 };
    explicit CEditBoxForm(CItem* item) : m_item(item) {}
    ~CEditBoxForm() override;
    bool SetState(uint32_t state);
    uint32_t GetState() const { return m_state; }
    // Goes to NOT_FOCUSED, not to the IDLE a new form starts in. It is a plain assignment:
    // SetState doesn't run, and m_caret keeps its value.
    void Reset() { m_state = NOT_FOCUSED; }
    void ShowCaret();
    void HideCaret();
    bool HasCaret() const { return m_caret; }

    int32_t OnInput(const SInputParam* input);
    int32_t OnMouse(const SMouseParam* mouse);
    int32_t OnKillFocus();
    int32_t OnSetFocus(const SFocusParam* focus);

private:
    CItem* m_item;
    uint32_t m_state = IDLE;
    int32_t m_pointerX = 0, m_pointerY = 0;
    bool m_caret = false;
};

// The window whose caret and input method the edit box switches; the main window unless a
// test names another.
void SetEditCaretWindow(HWND window);
HWND GetEditCaretWindow();

}  // namespace GsUIF
