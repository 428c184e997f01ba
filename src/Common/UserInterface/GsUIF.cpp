/*
 * Runs the item tree that carries input to the program's interface. Frame input enters through
 * ProcessFrameInput or ProcessInput, which deletes what was deferred, moves the focus by hover,
 * then sends mouse, wheel and key messages to the focused item's handler. Items own their children
 * in a map ordered by id, and deleting an item deletes its subtree. The control holds the state
 * they share: focus, capture flag, layer counters and modal token. Focus changes ask the handlers
 * and parents concerned, who can refuse them. Initialize must succeed before items can be created.
 */
#include "Common/UserInterface/GsUIF.h"

#include <algorithm>
#include <new>

#include "Common/MainWindow.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Lib/app/Report.h"

namespace GsUIF {

namespace {

// Both codes are Win32 errors in HRESULT form: 0x8007 in the high word marks a Win32 error and the
// low word is its number, so 0x1392 is error 5010 and 0x490 is error 1168.
constexpr HRESULT E_DUPLICATE_ID = static_cast<HRESULT>(0x80071392);  // ERROR_OBJECT_ALREADY_EXISTS
constexpr HRESULT E_NOT_FOUND = static_cast<HRESULT>(0x80070490);     // ERROR_NOT_FOUND
constexpr int32_t kScreenWidth = 1280;
constexpr int32_t kScreenHeight = 720;

// The entry with a null name ends the search in FindItemClass, so new classes go before it. Items
// keep pointers into this table, which is static and outlives them.
const SItemClass g_classes[] = {
    {L"root", RootItemProc},     {L"Item", DefItemProc},       {L"Button", ButtonItemProc},
    {L"ScrollBar", ScrollBarItemProc}, {L"Radio", RadioItemProc}, {L"Edit", EditItemProc},
    {nullptr, nullptr},
};

}  // namespace

// The comparison is case-sensitive: "Button" is found, "button" is not.
const SItemClass* FindItemClass(const wchar_t* name) {
    if (!name) return nullptr;
    for (const SItemClass* entry = g_classes; entry->Name; ++entry)
        if (wcscmp(entry->Name, name) == 0) return entry;
    return nullptr;
}

// ---- CItem --------------------------------------------------------------------------

CItem::CItem(const SItemClass* itemClass, const SItemParam& param)
    : m_class(itemClass), m_param(param), m_proc(itemClass && itemClass->Proc ? itemClass->Proc : DefItemProc) {}

// The order matters. The focus goes first, while the handler and its user data still work; the
// handler then gets UIM_DESTROY; the children follow; the link from the parent goes last. Each
// child erases itself from m_children in its own destructor, and that is what ends the loop over
// them.
CItem::~CItem() {
    if (m_control) {
        if (m_control->m_focus == this) {
            m_control->SetFocus(nullptr, false);
            // A handler may refuse to let go; a deleted item can never stay focused.
            if (m_control->m_focus == this) {
                m_control->m_focus = nullptr;
                m_control->m_capture = false;
            }
        }
        m_control->Monitor(this, UIM_DESTROY, nullptr);
    }
    m_proc(this, UIM_DESTROY, nullptr, m_userData);
    // Handlers that keep a form delete it on UIM_DESTROY. The children deleted next may still send
    // notices up to this item, so the default handler takes them from here on.
    m_proc = DefItemProc;
    while (!m_children.empty()) delete m_children.begin()->second;
    if (m_parent) {
        // The entry is erased only if it holds this very item, not another one under the same id.
        auto it = m_parent->m_children.find(m_param.Id);
        if (it != m_parent->m_children.end() && it->second == this) m_parent->m_children.erase(it);
    }
}

// On success the parent owns the child and deletes it with itself; on any failure the child still
// belongs to the caller. Ids must be unique among siblings. An item without a control can take no
// children, so the child arriving here has no subtree that would need its control set.
HRESULT CItem::AddChild(CItem* child) {
    if (!m_control) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_VM_MISSING;
    }
    if (!child || child == this || child->m_control || child->m_parent) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (m_children.count(child->m_param.Id)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : duplicate item id %u", child->m_param.Id);
        return E_DUPLICATE_ID;
    }
    // The map insertion can throw when memory runs out. The child's own fields are set after it,
    // so a failure leaves the child unattached.
    try {
        m_children.emplace(child->m_param.Id, child);
    } catch (...) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    child->m_parent = this;
    child->m_control = m_control;
    // Bit 0 of m_inherited means that the parent is effectively disabled. It is kept apart from
    // the item's own UIF_DISABLED flag, so enabling the parent again does not enable a child that
    // was disabled by itself.
    child->m_inherited = (child->m_inherited & ~1u) | (IsDisabled() ? 1u : 0u);
    child->PropagateDisabled();
    child->UpdateAbsolute();
    return S_OK;
}

// The item is gone on return, so the caller must not use its pointer again.
void CItem::Detach() { delete this; }

void CItem::DeleteChildren() {
    while (!m_children.empty()) delete m_children.begin()->second;
}

CItem* CItem::FindChild(uint16_t id) const {
    auto it = m_children.find(id);
    return it == m_children.end() ? nullptr : it->second;
}

// Index counts in id order, not in order of creation: with children 5, 2 and 9, index 0 gives item
// 2. The map is walked step by step, so the cost grows with the index.
CItem* CItem::GetChildAt(uint32_t index) const {
    if (index >= m_children.size()) return nullptr;
    auto it = m_children.begin();
    std::advance(it, index);
    return it->second;
}

CItem* CItem::GetFirstChild() const { return m_children.empty() ? nullptr : m_children.begin()->second; }
CItem* CItem::GetLastChild() const { return m_children.empty() ? nullptr : m_children.rbegin()->second; }

// Siblings follow each other by id, and gaps do not matter: among 2, 5 and 9, the next after 5 is
// 9 and the one before it is 2. The last item has no next; nothing wraps round.
CItem* CItem::NextSibling() const {
    if (!m_parent) return nullptr;
    auto it = m_parent->m_children.upper_bound(m_param.Id);
    return it == m_parent->m_children.end() ? nullptr : it->second;
}

// lower_bound lands on this item's own entry, so one step back is the sibling with the next
// smaller id.
CItem* CItem::PreviousSibling() const {
    if (!m_parent) return nullptr;
    auto it = m_parent->m_children.lower_bound(m_param.Id);
    if (it == m_parent->m_children.begin()) return nullptr;
    return (--it)->second;
}

// Absolute positions are cached, so a move must be carried down the whole subtree, each parent
// before its children. A child with X 20 under a parent at absolute 100 gets 120.
void CItem::UpdateAbsolute() {
    const int32_t baseX = m_parent ? m_parent->m_absX : 0, baseY = m_parent ? m_parent->m_absY : 0;
    m_absX = baseX + m_param.X;
    m_absY = baseY + m_param.Y;
    for (auto& child : m_children) child.second->UpdateAbsolute();
}

void CItem::SetPosition(int32_t x, int32_t y) {
    m_param.X = x;
    m_param.Y = y;
    UpdateAbsolute();
}

// Children are placed from the upper left corner, so a new size moves none of them and no
// positions are recomputed. Zero is accepted; such an item is hit by no point.
bool CItem::SetSize(int32_t width, int32_t height) {
    if (width < 0 || height < 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    m_param.Width = width;
    m_param.Height = height;
    return true;
}

void CItem::UpdatePosition() { UpdateAbsolute(); }

// The right and bottom edges lie outside: an item at 100 with width 50 covers 100 to 149. The
// callback can narrow this rectangle but not widen it, as it is asked only for points inside.
bool CItem::HitTest(int32_t x, int32_t y) {
    if (x < m_absX || x >= m_absX + m_param.Width || y < m_absY || y >= m_absY + m_param.Height) return false;
    return m_hitTest ? m_hitTest(this, x, y) : true;
}

// UIF_IGNORE_PARENT_DISABLE cancels the inherited state alone; the item's own UIF_DISABLED still
// counts.
bool CItem::IsDisabled() const {
    if (m_param.Flags & UIF_DISABLED) return true;
    return (m_inherited & 1) && !(m_param.Flags & UIF_IGNORE_PARENT_DISABLE);
}

bool CItem::IsLayerActive() const { return m_control && m_control->IsLayerActive(m_layer, m_param.Modal != 0); }

bool CItem::IsHiddenInTree() const {
    for (const CItem* item = this; item; item = item->m_parent)
        if (item->IsHidden()) return true;
    return false;
}

// A hidden item, or one under a hidden item, is not shown: neither keys nor the mouse nor a
// direct request may focus it.
bool CItem::CanFocus() const {
    return m_control && (m_param.Flags & UIF_SELECTABLE) && !IsDisabled() && !IsHiddenInTree() && IsLayerActive();
}

// Hands down the effective state, not the flag. If A is disabled and its child B ignores the
// parent's state, B keeps bit 0 set but counts as enabled, so B's child C has its bit cleared and
// stays usable.
void CItem::PropagateDisabled() {
    const bool disabled = IsDisabled();
    for (auto& entry : m_children) {
        CItem* child = entry.second;
        if (disabled) {
            child->m_inherited |= 1;
            if (child->IsFocused() && child->IsDisabled()) child->KillFocus();
        } else {
            child->m_inherited &= ~1u;
        }
        child->PropagateDisabled();
    }
}

void CItem::SetEnabled(bool enabled) {
    if (enabled) {
        m_param.Flags &= ~UIF_DISABLED;
    } else {
        m_param.Flags |= UIF_DISABLED;
        if (IsFocused()) KillFocus();
    }
    PropagateDisabled();
}

bool CItem::SetHidden(bool hidden) {
    const bool previous = IsHidden();
    m_param.Flags = hidden ? (m_param.Flags | UIF_HIDDEN) : (m_param.Flags & ~UIF_HIDDEN);
    // The focus may be on a descendant of the item being hidden, so the focused item itself is
    // asked, and its test looks up through its ancestors.
    if (hidden && m_control && m_control->m_focus && !m_control->m_focus->CanFocus()) m_control->SetFocus(nullptr, false);
    return previous;
}

bool CItem::SetMarked(bool marked) {
    const bool previous = IsMarked();
    m_param.Flags = marked ? (m_param.Flags | UIF_MARKED) : (m_param.Flags & ~UIF_MARKED);
    return previous;
}

bool CItem::SetFocus(bool byMouse) {
    if (!m_control) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    return m_control->SetFocus(this, byMouse);
}

// The item or its parent may refuse, so the item can still have the focus afterwards.
void CItem::KillFocus() {
    if (IsFocused()) m_control->SetFocus(nullptr, false);
}

bool CItem::IsFocused() const { return m_control && m_control->m_focus == this; }
bool CItem::SetCapture() { return m_control && m_control->SetCapture(this); }
bool CItem::ReleaseCapture() { return m_control && m_control->ReleaseCapture(this); }

CControl* CItem::RequestRehover() {
    if (m_control) m_control->RequestRehover();
    return m_control;
}

// m_proc is kept non-null here, in the constructor and in the destructor, which lets SendMessage
// call it without a test.
void CItem::SetHandler(ItemProc proc) { m_proc = proc ? proc : DefItemProc; }

// The event monitor sees the message before the handler does, so it observes the item's state from
// before the handling.
int32_t CItem::SendMessage(uint32_t message, void* param) {
    if (m_control) m_control->Monitor(this, message, param);
    return m_proc(this, message, param, m_userData);
}

// Without a parent the answer is 0, which the focus notices read as consent.
int32_t CItem::SendMessageToParent(uint32_t message, void* param) {
    return m_parent ? m_parent->SendMessage(message, param) : 0;
}

bool CItem::QueryType(uint16_t* type) { return SendMessage(UIM_QUERYTYPE, type) != 0; }

const wchar_t* CItem::GetClassName() const { return m_class && m_class->Name ? m_class->Name : L"no class data"; }

// ---- CControl -------------------------------------------------------------------------

CControl::CControl() = default;

CControl::~CControl() { Release(); }

// Can be called again: the old tree is released first. The root does not pass through AddChild, so
// its control is set by hand. Its Modal field is 0, so although layer -1 fits every layer number,
// the root is inactive while a modal token exists.
bool CControl::Initialize() {
    Release();
    SItemParam param = {};
    param.Width = kScreenWidth;
    param.Height = kScreenHeight;
    m_root = new (std::nothrow) CItem(FindItemClass(L"root"), param);
    if (!m_root) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    m_root->m_param.Owner2 = this;
    m_root->m_layer = -1;
    m_root->m_control = this;
    return true;
}

// Deferred forms go first because their destructors may still delete items through the control.
// The children go while m_root is set, so that handlers called on the way still find a tree;
// m_root is cleared before the root itself is deleted.
void CControl::Release() {
    DeleteDeferred();
    CItem* root = m_root;
    if (root) {
        root->DeleteChildren();
        m_focus = nullptr;
        m_root = nullptr;
        delete root;
    }
    m_focus = nullptr;
    m_capture = false;
    m_rehover = false;
    delete m_modalToken;
    m_modalToken = nullptr;
}

// The item is attached before its handler gets UIM_CREATE, so the handler can already reach the
// control and add children. Once the arguments are accepted, *out is null on every failure.
HRESULT CControl::CreateItem(CItem** out, CItem* parent, const wchar_t* className, const SItemParam* param,
                             void* creationData) {
    if (!out || !param) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    *out = nullptr;
    const SItemClass* itemClass = FindItemClass(className);
    if (!itemClass) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : no item class \"%ls\"", className ? className : L"");
        return E_NOT_FOUND;
    }
    CItem* item = new (std::nothrow) CItem(itemClass, *param);
    if (!item) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_OUTOFMEMORY;
    }
    // Set before UIM_CREATE, so that children made by the handler inherit the right layer. An item
    // without a given parent takes the normal layer current at this moment: if that is 2, it
    // becomes inactive when layer 3 is pushed.
    item->m_layer = parent ? parent->m_layer : static_cast<int32_t>(m_normalLayer);
    HRESULT hr = AttachItem(parent, item);
    if (FAILED(hr)) {
        delete item;
        return hr;
    }
    // A class handler must answer UIM_CREATE with non-zero. After a refusal the destructor still
    // sends UIM_DESTROY, so a form made before its setup failed is deleted there.
    if (item->SendMessage(UIM_CREATE, creationData) == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : item \"%ls\" refused its creation", itemClass->Name);
        delete item;
        return E_FAIL;
    }
    *out = item;
    return S_OK;
}

HRESULT CControl::AttachItem(CItem* parent, CItem* item) {
    if (!item || !m_root) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (!parent) parent = m_root;
    if (parent->m_control != this) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    return parent->AddChild(item);
}

// A deferred item is out of the tree, where ContainsItem would not find it, so that list is
// searched first. The entry is removed before the deletion, which keeps DeleteDeferred from
// deleting the item a second time.
bool CControl::DeleteItem(CItem* item) {
    auto deferred = std::find(m_deferredItems.begin(), m_deferredItems.end(), item);
    if (item && deferred != m_deferredItems.end()) {
        m_deferredItems.erase(deferred);
        delete item;
        return true;
    }
    // The root goes only with Initialize and Release.
    if (!item || item == m_root || !ContainsItem(item)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    delete item;
    return true;
}

void CControl::DeferDelete(CItem* item, IItemForm* owner) {
    if (item && item != m_root && ContainsItem(item)) {
        // Out of the tree: no search, hover or sibling sees it, its id is free again, and its
        // notices reach no owner. The focus, if it is in there, goes when the item is deleted.
        if (CItem* parent = item->m_parent) {
            auto it = parent->m_children.find(item->GetId());
            if (it != parent->m_children.end() && it->second == item) parent->m_children.erase(it);
        }
        // m_control stays set, so the item's destructor can still clear the focus.
        item->m_parent = nullptr;
        m_deferredItems.push_back(item);
    }
    // The owner is queued without a search for an earlier entry, so it must be handed over once
    // only. An item is protected from this, since ContainsItem no longer finds it.
    if (owner) m_deferredForms.push_back(owner);
}

// Forms go before items because a form may delete its own item, which takes it off the item list.
// Each batch is swapped out first, so a destructor that defers another form does not change the
// vector being walked.
void CControl::DeleteDeferred() {
    while (!m_deferredForms.empty()) {
        std::vector<IItemForm*> forms;
        forms.swap(m_deferredForms);
        for (IItemForm* form : forms) delete form;
    }
    while (!m_deferredItems.empty()) {
        CItem* item = m_deferredItems.back();
        m_deferredItems.pop_back();
        delete item;
    }
}

void CControl::DeleteAllItems() {
    if (m_root) m_root->DeleteChildren();
}

bool CControl::SetEventMonitor(EventMonitorFn fn, void* data) {
    m_monitor = fn;
    m_monitorData = data;
    return true;
}

// Asks in turn the old item's parent, the old item, the target's parent and the target; the first
// non-zero answer stops the change. Refusal by the old side keeps the old focus, refusal by the
// new side leaves none. A target that cannot take the focus counts as null, so true does not prove
// that the target has it.
bool CControl::SetFocus(CItem* target, bool byMouse) {
    if (target && target->m_control != this) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    if (target && !target->CanFocus()) target = nullptr;
    if (target == m_focus) return true;
    // Capture ends before anyone is asked, so even a refused change releases it.
    m_capture = false;
    CItem* old = m_focus;
    if (old) {
        if (old->m_parent) {
            SNoticeFocusLeave notice = {};
            notice.Code = UIN_FOCUS_LEAVE;
            notice.Reporter = old;
            notice.New = target;
            if (old->SendMessageToParent(UIM_NOTIFY, &notice) != 0) return false;
        }
        if (old->SendMessage(UIM_KILLFOCUS, target) != 0) return false;
    }
    // Cleared before the new side is asked, so during UIN_FOCUS_ARRIVE and UIM_SETFOCUS no item
    // reports itself focused.
    m_focus = nullptr;
    if (target) {
        if (target->m_parent) {
            SNoticeFocusArrive notice = {};
            notice.Code = UIN_FOCUS_ARRIVE;
            notice.Reporter = target;
            notice.Old = old;
            notice.ByMouse = byMouse ? 1 : 0;
            if (target->SendMessageToParent(UIM_NOTIFY, &notice) != 0) return false;
        }
        SFocusParam param = {old, static_cast<uint8_t>(byMouse ? 1 : 0)};
        if (target->SendMessage(UIM_SETFOCUS, &param) != 0) return false;
    }
    m_focus = target;
    return true;
}

// Capture is a mere flag on the current focus, so only the focused item can take or release it.
// While it is set, hovering does not move the focus.
bool CControl::SetCapture(CItem* item) {
    if (!item || item != m_focus) return false;
    m_capture = true;
    return true;
}

bool CControl::ReleaseCapture(CItem* item) {
    if (!item || item != m_focus) return false;
    m_capture = false;
    return true;
}

namespace {
// Pre-order search that only compares pointers, so that a stale pointer is answered safely.
bool SubtreeHolds(const CItem* node, const CItem* item) {
    if (node == item) return true;
    for (const CItem* child = node->GetFirstChild(); child; child = child->NextSibling())
        if (SubtreeHolds(child, item)) return true;
    return false;
}
}  // namespace

bool CControl::ContainsItem(const CItem* item) const {
    return item && m_root && SubtreeHolds(m_root, item);
}

void CControl::DropFocusIfInactive() {
    if (m_focus && !m_focus->IsLayerActive()) m_focus->KillFocus();
}

// The modal layer for the modal token, the normal one without a token; none for a wrong token.
uint32_t* CControl::LayerFor(void* token) {
    // Returning the counter's address lets PushLayer and PopLayer serve both layers with one body.
    if (!token) return &m_normalLayer;
    if (token != m_modalToken) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : not the modal token");
        return nullptr;
    }
    return &m_modalLayer;
}

bool CControl::PushLayer(void* token) {
    uint32_t* layer = LayerFor(token);
    if (!layer) return false;
    // One more step would wrap to 0 and make the items of layer 0 active again.
    if (*layer == 0xFFFFFFFF) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : layer overflow");
        return false;
    }
    ++*layer;
    DropFocusIfInactive();
    return true;
}

bool CControl::PopLayer(void* token) {
    uint32_t* layer = LayerFor(token);
    if (!layer) return false;
    if (*layer == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : layer underflow");
        return false;
    }
    --*layer;
    DropFocusIfInactive();
    return true;
}

void CControl::SetLayer(uint32_t layer, void* token) {
    if (token) return;  // the modal layer moves only by push and pop
    m_normalLayer = layer;
    DropFocusIfInactive();
}

// The token is a one-byte allocation whose address identifies the holder; its value is not read.
// While it exists, items outside the modal set are inactive, so a focus on one of them is dropped.
HRESULT CControl::BeginModal(void** token) {
    if (!token) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (m_modalToken) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : modal mode already on");
        return E_PENDING;  // 0x8000000A
    }
    m_modalToken = new (std::nothrow) uint8_t(0);
    if (!m_modalToken) return E_OUTOFMEMORY;
    *token = m_modalToken;
    DropFocusIfInactive();
    return S_OK;
}

HRESULT CControl::EndModal(void* token) {
    // Lets a caller that holds no token end without an error.
    if (!token) return S_FALSE;
    if (token != m_modalToken) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : not the modal token");
        return E_INVALIDARG;
    }
    delete m_modalToken;
    m_modalToken = nullptr;
    // The modal layers belong to the token: a layer its holders failed to pop ends with it.
    m_modalLayer = 0;
    DropFocusIfInactive();
    return S_OK;
}

// The modal token chooses the set first and the layer number decides within it. With normal layer
// 2, a non-modal item on layer 2 is active, but not once modal mode begins; layer -1 fits any
// number within its own set.
bool CControl::IsLayerActive(int32_t layer, bool modal) const {
    if (m_modalToken) return modal && (layer == -1 || static_cast<uint32_t>(layer) == m_modalLayer);
    return !modal && (layer == -1 || static_cast<uint32_t>(layer) == m_normalLayer);
}

// An item that fails the hit test closes off its whole subtree. Where siblings overlap, the lowest
// id that yields a focusable item wins. A focusable child is preferred to what lies inside it:
// with button B in panel P, a search from the root gives P if P can take the focus, otherwise B.
CItem* CControl::HitSearch(CItem* item, int32_t x, int32_t y) {
    if (!item) return nullptr;
    SPointParam point = {x, y};
    if (item->SendMessage(UIM_HITTEST, &point) == 0) return nullptr;
    auto usable = [](CItem* i) { return i->CanFocus(); };
    CItem* found = nullptr;
    for (auto& entry : item->m_children) {
        CItem* child = entry.second;
        if (child->SendMessage(UIM_HITTEST, &point) == 0) continue;
        CItem* deeper = HitSearch(child, x, y);
        if (!deeper) continue;
        found = usable(child) ? child : deeper;
        break;
    }
    if (!found && usable(item)) found = item;
    return found;
}

// Hover comes before wheel and keys, so input in the same frame reaches the item the pointer has
// just moved to.
bool CControl::ProcessInput(const SFrameInput* input, const int32_t* wheelNotches, uint32_t, bool cursorMoving) {
    if (!input || !wheelNotches || !m_root) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    DeleteDeferred();  // what the last frame's notices removed
    m_lastInput = *input;
    // The mask 7 joins the left, right and middle click bits (1 + 2 + 4). A resting pointer with
    // no button held does not search, so it does not take back a focus that was moved by other
    // means.
    const bool hover = (input->Held & 7) != 0 || input->MouseIdle == 0 || m_rehover;
    // Cleared before any handler runs, so a request made during this pass counts for the next one.
    m_rehover = false;
    if (hover && !cursorMoving) {
        uint8_t inside = 1;
        if (!m_capture) {
            CItem* target = HitSearch(m_root, input->MouseX, input->MouseY);
            if (target != m_focus) SetFocus(target, true);
        } else if (m_focus) {
            // Under capture the item keeps getting mouse messages wherever the pointer goes, and
            // Inside tells it whether the pointer is still over it.
            SPointParam point = {input->MouseX, input->MouseY};
            inside = m_focus->SendMessage(UIM_HITTEST, &point) != 0 ? 1 : 0;
        }
        if (m_focus) {
            SMouseParam mouse = {input->MouseX, input->MouseY, inside};
            m_focus->SendMessage(UIM_MOUSE, &mouse);
        }
    }
    if (*wheelNotches != 0) {
        SWheelParam wheel = {*wheelNotches, static_cast<int32_t>(GetWheelScrollLines())};
        (m_focus ? m_focus : m_root)->SendMessage(UIM_WHEEL, &wheel);
    }
    if (input->Held | input->Triggered | input->Repeated | input->Released) {
        // Without a focus the keys go to the root, but the layer test stops them there while a
        // modal token exists.
        CItem* target = m_focus ? m_focus : m_root;
        if (!target->IsDisabled() && target->IsLayerActive()) {
            SInputParam keys = {input->Held, input->Triggered, input->Repeated, input->Released};
            target->SendMessage(UIM_INPUT, &keys);
        }
    }
    return true;
}

bool CControl::ProcessFrameInput(CInputPlus* input, const int32_t* wheelNotches, uint32_t milliseconds,
                                 bool cursorMoving) {
    if (!input || !wheelNotches) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    SFrameInput frame = {};
    ReadFrameInput(input, milliseconds, &frame);
    return ProcessInput(&frame, wheelNotches, milliseconds, cursorMoving);
}

bool CControl::DrawDebugOverlay(HDC dc) {
    if (!dc || !m_root) return false;
    HPEN previousPen = nullptr;
    struct SWalk {
        static void Run(CControl* control, CItem* item, HDC dc, HPEN* previous) {
            // Layers belong to single items, so an inactive item is not drawn but its children are
            // still visited.
            if (item->IsLayerActive()) {
                // COLORREF holds blue, green, red from the high byte down, so 0x0000FF is red.
                COLORREF pen = 0x0000FF, back = 0x8080FF;
                bool opaque = item == control->m_focus;
                if (!(item->GetFlags() & UIF_SELECTABLE)) {
                    pen = 0x808080;
                    opaque = false;
                } else if (item->IsDisabled()) {
                    pen = 0xC8C8C8, back = 0x646464;
                } else if (item->IsHidden()) {
                    pen = item->IsMarked() ? 0x96FF96 : 0xC8C8C8;
                    back = item->IsMarked() ? 0x649B64 : 0x646464;
                }
                HPEN dotted = CreatePen(PS_DOT, 1, pen);
                HGDIOBJ old = SelectObject(dc, dotted);
                if (!*previous) *previous = static_cast<HPEN>(old);
                SelectObject(dc, GetStockObject(NULL_BRUSH));
                SetBkColor(dc, back);
                // An opaque background fills the gaps between the dots with the second colour,
                // which sets the focused item apart.
                SetBkMode(dc, opaque ? OPAQUE : TRANSPARENT);
                const RECT r = item->GetAbsoluteRect();
                Rectangle(dc, r.left, r.top, r.right, r.bottom);
                // The pen must leave the device context before it is deleted.
                SelectObject(dc, old);
                DeleteObject(dotted);
            }
            for (auto& child : item->m_children) Run(control, child.second, dc, previous);
        }
    };
    SWalk::Run(this, m_root, dc, &previousPen);
    return true;
}

// The item is made with the default handler, so proc does not see UIM_CREATE; it gets the messages
// that follow, UIM_DESTROY among them. Layer -1 keeps the item active through pushes and pops of
// the normal layer.
HRESULT CreateScreenItem(CItem** out, CControl* control, CItem* parent, uint16_t id, void* owner1, void* owner2,
                         ItemProc proc, void* userData, uint32_t flags) {
    if (!out || !control) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    SItemParam param = {};
    param.Id = id;
    param.Flags = flags;
    param.Width = kScreenWidth;
    param.Height = kScreenHeight;
    param.NavUp = NAV_PREVIOUS_SIBLING;
    param.NavDown = NAV_NEXT_SIBLING;
    param.NavLeft = NAV_PREVIOUS_SIBLING;
    param.NavRight = NAV_NEXT_SIBLING;
    param.Owner1 = owner1;
    param.Owner2 = owner2;
    HRESULT hr = control->CreateItem(out, parent, L"Item", &param, nullptr);
    if (FAILED(hr)) return hr;
    if (proc) (*out)->SetHandler(proc);
    (*out)->SetUserData(userData);
    (*out)->SetLayer(-1);
    return S_OK;
}

// The first matching state decides: a disabled item is grey even if it is also hidden and marked,
// a hidden marked one is light blue, an active one red.
uint32_t GetItemDebugColor(const CItem* item) {
    if (!item) return 0;
    if (item->IsDisabled()) return 0x808080;
    if (item->IsHidden()) return item->IsMarked() ? 0xFF8080 : 0x808080;
    if (item->IsLayerActive()) return 0x0000FF;
    return 0x808080;
}

}  // namespace GsUIF
