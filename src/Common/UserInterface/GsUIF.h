// The UI control: one tree of rectangular, focusable items per control, the focus and its
// moves by mouse hover and direction keys, layers and the modal token, and the numbered
// messages between the control, the items, their handlers and their owners.
//
// Items draw nothing. An owner (a window task, a sprite control set, a popup menu) creates
// items, reads their state and learns from the notices (message 9) that its children send
// upward what happened to them.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <vector>

#include "Lib/app/Hierarchy.h"

class CInputPlus;

namespace GsUIF {

class CControl;
class CItem;

// ---- Messages (the parameter record of each is named beside it)

enum : uint32_t {
    UIM_CREATE = 1,        // creation data of the class, may be null
    UIM_DESTROY = 2,       // none
    UIM_INPUT = 3,         // SInputParam
    UIM_MOUSE = 4,         // SMouseParam
    UIM_WHEEL = 5,         // SWheelParam
    UIM_KILLFOCUS = 6,     // the new focus item itself (CItem*), may be null
    UIM_SETFOCUS = 7,      // SFocusParam
    UIM_HITTEST = 8,       // SPointParam
    UIM_NOTIFY = 9,        // SNotice and its extensions
    UIM_ENTRY = 12,        // SEntryParam
    UIM_NAVTARGET = 13,    // SNavTargetParam
    UIM_QUERYTYPE = 15,    // uint16_t*
    UIM_DEBUGDRAW = 16,    // HDC
};

// ---- Notice codes (message 9)

enum : uint32_t {
    UIN_FOCUS_BY_MOUSE = 2,
    UIN_FOCUS_BY_KEY = 3,
    UIN_PRESSED = 4,
    UIN_REPEAT = 5,
    UIN_PRESS_LOST = 6,
    UIN_FOCUS_LOST = 7,
    UIN_FOCUS_ARRIVE = 8,   // SNoticeFocusArrive; non-zero clears the focus
    UIN_FOCUS_LEAVE = 9,    // SNoticeFocusLeave; non-zero refuses the change
    UIN_INPUT = 10,         // SNoticeInput; non-zero consumes the input
    UIN_CLICK = 11,
    UIN_DECIDE = 12,
    UIN_CANCEL = 16,        // non-zero: the button drops the focus
    UIN_PART_ENTER = 17,    // SNoticePart
    UIN_PART_PRESS = 18,
    UIN_PART_LOST = 19,
    UIN_PART_LEAVE = 20,
    UIN_VALUE = 21,         // SNoticeValue
    UIN_OPTION_ENTER = 23,  // SNoticePart (option)
    UIN_OPTION_PRESS = 24,
    UIN_OPTION_LOST = 25,
    UIN_OPTION_LEAVE = 26,
    UIN_OPTION_CLICK = 27,
    UIN_OPTION_DECIDE = 28,
};

// ---- Key-guide bits (low 32 bits of the input layer's key-guide sets)

enum : uint32_t {
    KG_LCLICK = 0x1,
    KG_RCLICK = 0x2,
    KG_MCLICK = 0x4,
    KG_UP = 0x8,
    KG_DOWN = 0x10,
    KG_LEFT = 0x20,
    KG_RIGHT = 0x40,
    KG_DECIDE = 0x80,
    KG_CANCEL = 0x100,
    KG_MENU_CLOSE = 0x200,
    KG_PREVIOUS = 0x400,
    KG_NEXT = 0x800,
    KG_FAST_FORWARD = 0x1000,
};

// ---- Item flags

enum : uint32_t {
    UIF_SELECTABLE = 0x1,
    UIF_TREE_STOP = 0x2,
    UIF_TREE_STOP_FIRST = 0x4,
    UIF_SKIP_OPTION4 = 0x8,
    UIF_IGNORE_PARENT_DISABLE = 0x10,
    UIF_DISABLED = 0x10000,
    UIF_HIDDEN = 0x100000,
    UIF_MARKED = 0x200000,
};

// ---- Navigation links and search codes

enum : uint32_t {
    NAV_NEXT_SIBLING = 0x20000,
    NAV_PREVIOUS_SIBLING = 0x20001,
    NAV_NEXT_IN_TREE = 0x20004,
    NAV_PREVIOUS_IN_TREE = 0x20005,
    NAV_STAY = 0x30000,
};
enum : uint32_t {
    SEARCH_FOCUSABLE = 0x1,
    SEARCH_ENABLED = 0x2,
    SEARCH_NO_OPTION4 = 0x4,
    SEARCH_NO_FALLBACK = 0x8,
    SEARCH_UP = 0x000,
    SEARCH_DOWN = 0x100,
    SEARCH_LEFT = 0x200,
    SEARCH_RIGHT = 0x300,
    SEARCH_NEXT_SIBLING = 0x400,
    SEARCH_PREVIOUS_SIBLING = 0x500,
    SEARCH_NEXT_IN_TREE = 0x600,
    SEARCH_PREVIOUS_IN_TREE = 0x700,
};

// The key-guide bit of a search's direction (up, down, left, right); 0 for other searches.
inline uint32_t SearchDirectionKey(uint32_t direction) {
    switch (direction) {
    case SEARCH_UP: return KG_UP;
    case SEARCH_DOWN: return KG_DOWN;
    case SEARCH_LEFT: return KG_LEFT;
    case SEARCH_RIGHT: return KG_RIGHT;
    default: return 0;
    }
}

// ---- Records

// The creation record of an item. Owner references are kept for the owner and never read here.
struct SItemParam {
    uint16_t Id;
    uint32_t Flags;
    int32_t X, Y;  // relative to the parent's absolute position
    int32_t Width, Height;
    uint32_t NavUp, NavDown, NavLeft, NavRight;
    void* Owner1;
    void* Owner2;
    uint32_t Modal;  // non-zero: the item belongs to the modal set
};

struct SInputParam {
    uint32_t Held, Triggered, Repeated, Released;
};
struct SMouseParam {
    int32_t X, Y;
    uint8_t Inside;
};
struct SWheelParam {
    int32_t Notches;  // positive: away from the user
    int32_t Lines;    // lines per notch
};
struct SFocusParam {
    CItem* Old;
    uint8_t ByMouse;
};
struct SPointParam {
    int32_t X, Y;
};
struct SEntryParam {
    uint8_t Backward;
    uint8_t Vertical;
    CItem* Target;
};
struct SNavTargetParam {
    uint32_t Direction;  // 0 up, 0x100 down, 0x200 left, 0x300 right
    CItem* Target;
    CItem* Source;
};

// Every notice begins with the code and the reporting child.
struct SNotice {
    uint32_t Code;
    CItem* Reporter;
};
struct SNoticeFocusArrive : SNotice {
    CItem* Old;
    uint8_t ByMouse;
};
struct SNoticeFocusLeave : SNotice {
    CItem* New;
};
struct SNoticeInput : SNotice {
    SInputParam Input;
};
struct SNoticePart : SNotice {  // scroll-bar part or radio option
    uint32_t Part;
    uint8_t ByMouse;
};
struct SNoticeValue : SNotice {
    int32_t Value;
    int32_t Change;
};

// One frame of input as the control reads it: the four key-guide sets and the mouse.
struct SFrameInput {
    uint32_t Held, Triggered, Repeated, Released;
    int32_t MouseX, MouseY;
    uint32_t MouseIdle;  // milliseconds; 0 in a frame in which the mouse moved
};

using ItemProc = int32_t (*)(CItem* item, uint32_t message, void* param, void* userData);
using EventMonitorFn = void (*)(CItem* item, uint32_t message, void* param, void* monitorData);
using HitTestFn = bool (*)(CItem* item, int32_t x, int32_t y);

struct SItemClass {
    const wchar_t* Name;
    ItemProc Proc;
};

// Base of the behaviour objects that the class handlers keep as an item's user data.
class IItemForm {
public:
    virtual ~IItemForm() = default;
};

const SItemClass* FindItemClass(const wchar_t* name);
int32_t DefItemProc(CItem* item, uint32_t message, void* param, void* userData);
int32_t RootItemProc(CItem* item, uint32_t message, void* param, void* userData);
CItem* AdjustNavigationTarget(CItem* item, CItem* target, uint32_t direction);
bool MatchesFilter(CItem* item, uint32_t options);

// ---- The item

class CItem {
public:
    CItem(const SItemClass* itemClass, const SItemParam& param);
    virtual ~CItem();
    CItem(const CItem&) = delete;
    CItem& operator=(const CItem&) = delete;

    // tree
    HRESULT AddChild(CItem* child);
    void Detach();  // deletes this item and its subtree
    void DeleteChildren();
    CControl* GetControl() const { return m_control; }
    CItem* GetParent() const { return m_parent; }
    CItem* FindChild(uint16_t id) const;
    CItem* FindSibling(uint16_t id) const { return m_parent ? m_parent->FindChild(id) : nullptr; }
    CItem* GetChildAt(uint32_t index) const;
    CItem* GetFirstChild() const;
    CItem* GetLastChild() const;
    uint32_t GetChildCount() const { return static_cast<uint32_t>(m_children.size()); }
    CItem* NextSibling() const;
    CItem* PreviousSibling() const;

    // geometry
    void SetPosition(int32_t x, int32_t y);
    void SetPosition(const POINT& p) { SetPosition(p.x, p.y); }
    bool SetSize(int32_t width, int32_t height);
    bool SetSize(const SIZE& s) { return SetSize(s.cx, s.cy); }
    void UpdatePosition();
    bool HitTest(int32_t x, int32_t y);
    void SetHitTestCallback(HitTestFn fn) { m_hitTest = fn; }
    int32_t GetAbsoluteX() const { return m_absX; }
    int32_t GetAbsoluteY() const { return m_absY; }
    RECT GetAbsoluteRect() const {
        return {m_absX, m_absY, m_absX + m_param.Width, m_absY + m_param.Height};
    }

    // state
    void SetEnabled(bool enabled);
    bool SetHidden(bool hidden);
    bool SetMarked(bool marked);
    void SetLayer(int32_t layer) { m_layer = layer; }
    int32_t GetLayer() const { return m_layer; }
    bool IsDisabled() const;
    bool IsHidden() const { return (m_param.Flags & UIF_HIDDEN) != 0; }
    bool IsHiddenInTree() const;  // this item or one of its ancestors is hidden
    bool IsMarked() const { return (m_param.Flags & UIF_MARKED) != 0; }
    bool CanFocus() const;
    bool IsLayerActive() const;
    uint32_t GetInheritedState() const { return m_inherited; }

    // navigation
    void SetNavigationUp(uint32_t link) { m_param.NavUp = link; }
    void SetNavigationDown(uint32_t link) { m_param.NavDown = link; }
    void SetNavigationLeft(uint32_t link) { m_param.NavLeft = link; }
    void SetNavigationRight(uint32_t link) { m_param.NavRight = link; }
    CItem* FindRelated(uint32_t search);

    // focus
    bool SetFocus(bool byMouse);
    void KillFocus();
    bool IsFocused() const;
    bool SetCapture();
    bool ReleaseCapture();
    CControl* RequestRehover();

    // messages
    void SetHandler(ItemProc proc);
    ItemProc GetHandler() const { return m_proc; }
    void SetUserData(void* data) { m_userData = data; }
    void* GetUserData() const { return m_userData; }
    int32_t SendMessage(uint32_t message, void* param);
    int32_t SendMessageToParent(uint32_t message, void* param);
    bool QueryType(uint16_t* type);
    const wchar_t* GetClassName() const;
    int32_t SendDebugDraw(HDC dc) { return SendMessage(UIM_DEBUGDRAW, dc); }

    const SItemParam& GetParam() const { return m_param; }
    uint16_t GetId() const { return m_param.Id; }
    uint32_t GetFlags() const { return m_param.Flags; }
    void* GetOwner1() const { return m_param.Owner1; }
    void* GetOwner2() const { return m_param.Owner2; }

private:
    friend class CControl;
    CItem* FindByNavigationLink(uint32_t search);
    CItem* FindNextSibling(uint32_t options);
    CItem* FindPreviousSibling(uint32_t options);
    CItem* FindNextInTreeOrder(uint32_t options);
    CItem* FindPreviousInTreeOrder(uint32_t options);
    void PropagateDisabled();
    void UpdateAbsolute();

    CControl* m_control = nullptr;
    CItem* m_parent = nullptr;
    const SItemClass* m_class;
    SItemParam m_param;
    uint32_t m_inherited = 0;
    int32_t m_absX = 0, m_absY = 0;
    ItemProc m_proc;
    void* m_userData = nullptr;
    std::map<uint16_t, CItem*> m_children;
    int32_t m_layer = -1;
    HitTestFn m_hitTest = nullptr;
};

// ---- The control

class CControl : public virtual CDebugHierarchy {
public:
    CControl();
    ~CControl() override;
    CControl(const CControl&) = delete;
    CControl& operator=(const CControl&) = delete;

    bool Initialize();
    void Release();
    HRESULT CreateItem(CItem** out, CItem* parent, const wchar_t* className, const SItemParam* param,
                       void* creationData);
    HRESULT AttachItem(CItem* parent, CItem* item);
    bool DeleteItem(CItem* item);
    void DeleteAllItems();
    // For a deletion asked for from inside an item's own notice, after which the code that sent
    // the notice still uses the item and its form: the item leaves the tree at once, and it and
    // the owner (a form, may be null) are deleted when the next input pass begins. Deleting
    // the owner may delete the item through DeleteItem.
    void DeferDelete(CItem* item, IItemForm* owner);
    void DeleteDeferred();
    bool HasDeferred() const { return !m_deferredForms.empty() || !m_deferredItems.empty(); }
    bool SetEventMonitor(EventMonitorFn fn, void* data);
    bool SetFocus(CItem* target, bool byMouse);
    CItem* GetFocusItem() const { return m_focus; }
    CItem* GetRootItem() const { return m_root; }
    bool SetCapture(CItem* item);
    bool ReleaseCapture(CItem* item);
    bool HasCapture() const { return m_capture; }
    bool ContainsItem(const CItem* item) const;
    uint32_t GetLayer(bool modal = false) const { return modal ? m_modalLayer : m_normalLayer; }
    bool PushLayer(void* token);
    bool PopLayer(void* token);
    void SetLayer(uint32_t layer, void* token);
    HRESULT BeginModal(void** token);
    HRESULT EndModal(void* token);
    bool IsModal() const { return m_modalToken != nullptr; }
    bool IsLayerActive(int32_t layer, bool modal) const;
    CItem* HitSearch(CItem* item, int32_t x, int32_t y);
    // The per-frame pass over one frame of input.
    bool ProcessInput(const SFrameInput* input, const int32_t* wheelNotches, uint32_t milliseconds,
                      bool cursorMoving);
    // The same over the input layer's state object (what the task controller hands over).
    bool ProcessFrameInput(CInputPlus* input, const int32_t* wheelNotches, uint32_t milliseconds, bool cursorMoving);
    bool DrawDebugOverlay(HDC dc);
    void RequestRehover() { m_rehover = true; }
    // The key-guide sets of the last input pass.
    const SFrameInput& GetLastInput() const { return m_lastInput; }
    bool IsRehoverRequested() const { return m_rehover; }

private:
    friend class CItem;
    void Monitor(CItem* item, uint32_t message, void* param) {
        if (m_monitor) m_monitor(item, message, param, m_monitorData);
    }
    void DropFocusIfInactive();
    uint32_t* LayerFor(void* token);

    EventMonitorFn m_monitor = nullptr;
    void* m_monitorData = nullptr;
    CItem* m_root = nullptr;
    CItem* m_focus = nullptr;
    bool m_capture = false;
    bool m_rehover = false;
    uint32_t m_normalLayer = 0;
    uint32_t m_modalLayer = 0;
    uint8_t* m_modalToken = nullptr;
    SFrameInput m_lastInput = {};
    std::vector<IItemForm*> m_deferredForms;
    std::vector<CItem*> m_deferredItems;  // out of the tree, awaiting deletion
};

HRESULT CreateScreenItem(CItem** out, CControl* control, CItem* parent, uint16_t id, void* owner1, void* owner2,
                         ItemProc proc, void* userData, uint32_t flags);
uint32_t GetItemDebugColor(const CItem* item);

// Remembers a focused item's id across a rebuild of a screen.
class CItemFocus {
public:
    virtual ~CItemFocus() = default;
    void SetItemId(uint16_t id) {
        if (!m_locked) m_id = id;
    }
    void ClearItemId() {
        if (!m_locked) m_id = 0xFFFFFFFF;
    }
    bool HasItemId() const { return m_id <= 0xFFFF; }
    uint16_t GetItemId() const { return static_cast<uint16_t>(m_id & 0xFFFF); }
    void Lock() { m_locked = true; }
    void Unlock() { m_locked = false; }
    bool IsLocked() const { return m_locked; }

private:
    uint32_t m_id = 0xFFFFFFFF;
    bool m_locked = false;
};

// Reads one frame of the key-guide sets and the mouse from the input layer.
void ReadFrameInput(CInputPlus* input, uint32_t milliseconds, SFrameInput* out);
// Replaces the input layer as the source of the frame input (tests); null restores it. A source
// that returns false leaves the frame to the input layer.
using FrameInputSourceFn = bool (*)(SFrameInput* out);
void SetFrameInputSource(FrameInputSourceFn fn);

}  // namespace GsUIF

// The program's one UI control: created at start-up, released at shutdown.
bool InitUIRoot();
void ReleaseUIRoot();
void ReleaseUIControlResources();
GsUIF::CControl* GetUIRoot();
