/*
 * Builds and runs a tree of task nodes. A parent keeps its children in a map by name and in two
 * linked lists anchored on a hidden child root, and the passes and most message calls work from a
 * copy of one of those lists. Handlers may therefore remove nodes mid-walk: TakeOut unlinks and
 * releases an owned child, while DeleteNode queues the memory until the outermost CWalkScope
 * closes. The walk depth and the queue are globals shared by all trees, so a walk in one tree also
 * delays deletions in another. Release must come before deletion, because the destructor does not
 * remove the node from its parent's map.
 */
#include "Game/DrawSystem/TaskSystem/TaskBuffer.h"

#include <algorithm>
#include <cstdarg>
#include <cwchar>
#include <new>

#include "Common/SoundControl/Utility_Sound.h"
#include "Common/UserInterface/LocalControlerUtil/LUIControl.h"
#include "Lib/app/Report.h"

// ---- The priority list node

CPriorrityLinker::~CPriorrityLinker() { Unhook(); }

// Clearing both pointers makes a second call harmless, which matters because TakeOut, Release and
// the destructor may each unhook the same link. If the anchor itself leaves, its neighbours still
// form one list.
void CPriorrityLinker::Unhook() {
    if (m_prev) m_prev->m_next = m_next;
    if (m_next) m_next->m_prev = m_prev;
    m_prev = nullptr;
    m_next = nullptr;
}

CPriorrityLinker* CPriorrityLinker::Front() {
    CPriorrityLinker* node = this;
    while (node->m_prev) node = node->m_prev;
    return node;
}

void CPriorrityLinker::LinkNode(CPriorrityLinker* node) {
    if (!node || node == this) return;
    node->Unhook();
    // This test already settles the place, so neither insert walk takes a step when called from
    // here. Priority 5 against anchor 0 stops at once because 0 > 5 is false; priority -1 stops
    // because 0 <= -1 is false.
    if (node->m_priority >= m_priority) {
        InsertNodeBefore(node);
    } else {
        InsertNodeAfter(node);
    }
}

void CPriorrityLinker::InsertNodeBefore(CPriorrityLinker* node) {
    CPriorrityLinker* at = this;
    while (at->m_next && at->m_priority > node->m_priority) at = at->m_next;
    node->m_prev = at->m_prev;
    node->m_next = at;
    // The old neighbour must be reached through at->m_prev before the next line overwrites that
    // pointer.
    if (at->m_prev) at->m_prev->m_next = node;
    at->m_prev = node;
}

void CPriorrityLinker::InsertNodeAfter(CPriorrityLinker* node) {
    CPriorrityLinker* at = this;
    while (at->m_prev && at->m_priority <= node->m_priority) at = at->m_prev;
    node->m_next = at->m_next;
    node->m_prev = at;
    if (at->m_next) at->m_next->m_prev = node;
    at->m_next = node;
}

// ---- Containers

template <class TKey>
HRESULT TTaskKeyMap<TKey>::GetValueArray(void*** out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (m_map.empty()) return S_OK;
    void** values = new (std::nothrow) void*[m_map.size()];
    if (!values) return E_OUTOFMEMORY;
    size_t i = 0;
    for (const auto& entry : m_map) values[i++] = entry.second;
    *out = values;
    return S_OK;
}
// The body of GetValueArray is in this source file, so each key type that uses it needs its own
// instantiation here.
template class TTaskKeyMap<std::wstring>;
template class TTaskKeyMap<int32_t>;

HRESULT CTaskNameMap::GetNames(const wchar_t*** out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (m_map.empty()) return S_OK;
    const wchar_t** names = new (std::nothrow) const wchar_t*[m_map.size()];
    if (!names) return E_OUTOFMEMORY;
    size_t i = 0;
    // The array borrows the key strings of the map: the caller frees the array alone, and a name
    // is valid only while its entry stays in the map.
    for (const auto& entry : m_map) names[i++] = entry.first.c_str();
    *out = names;
    return S_OK;
}

HRESULT CTaskIntMap::GetNames(int32_t** out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (m_map.empty()) return S_OK;
    int32_t* keys = new (std::nothrow) int32_t[m_map.size()];
    if (!keys) return E_OUTOFMEMORY;
    size_t i = 0;
    for (const auto& entry : m_map) keys[i++] = entry.first;
    *out = keys;
    return S_OK;
}

void* CTaskDataList::EraseCurrent() {
    if (m_cursor >= m_values.size()) return nullptr;
    // The values behind the cursor move down by one, so the unchanged index now denotes the
    // following value.
    m_values.erase(m_values.begin() + static_cast<ptrdiff_t>(m_cursor));
    return Current();
}

void* CTaskDataList::GetAt(uint32_t n) {
    // An index out of range leaves the cursor where it was.
    if (n >= m_values.size()) return nullptr;
    m_cursor = n;
    return m_values[n];
}

void* CTaskDataList::Next() {
    // The cursor stops at the size of the list, so further calls keep returning null.
    if (m_cursor < m_values.size()) ++m_cursor;
    return Current();
}

// ---- Deferred deletion

namespace {

uint32_t g_walkDepth = 0;
std::vector<CTaskBuffer*> g_pendingDelete;

}  // namespace

// Marks a walk over nodes (pass, message walk, release); deletions requested inside wait until
// the outermost one ends.
class CTaskBuffer::CWalkScope {
public:
    CWalkScope() { ++g_walkDepth; }
    ~CWalkScope() {
        if (--g_walkDepth != 0) return;
        while (!g_pendingDelete.empty()) {
            CTaskBuffer* node = g_pendingDelete.back();
            // Taken off the queue before the delete, since the destructor searches the queue for
            // its own node. The loop tests the queue afresh each time because a destructor may
            // also remove other entries.
            g_pendingDelete.pop_back();
            delete node;
        }
    }
};

// Frees the memory only and does not call Release. During a walk a node is queued once, however
// often its deletion is requested.
void CTaskBuffer::DeleteNode(CTaskBuffer* node) {
    if (!node) return;
    if (g_walkDepth == 0) {
        delete node;
    } else if (std::find(g_pendingDelete.begin(), g_pendingDelete.end(), node) == g_pendingDelete.end()) {
        g_pendingDelete.push_back(node);
    }
}

uint32_t CTaskBuffer::GetPendingDeleteCount() { return static_cast<uint32_t>(g_pendingDelete.size()); }

// ---- The node

CTaskBuffer::CTaskBuffer() {
    m_name[0] = L'\0';
    // The owner pointer is what lets SnapshotList get from a link back to its node.
    m_updateLink.SetOwner(this);
    m_drawLink.SetOwner(this);
}

CTaskBuffer::~CTaskBuffer() {
    // A node deleted directly while its deletion was pending must not be deleted twice.
    auto pending = std::find(g_pendingDelete.begin(), g_pendingDelete.end(), this);
    if (pending != g_pendingDelete.end()) g_pendingDelete.erase(pending);
    // Children outlive this node here, so their parent pointers are cleared; otherwise a later
    // Release of a child would call into freed memory.
    for (CTaskBuffer* child = m_children.GetAt(0); child; child = m_children.Next()) {
        if (child->m_parent == this) child->m_parent = nullptr;
    }
    m_children.Clear();
    if (m_childRoot) {
        delete m_childRoot;
        m_childRoot = nullptr;
    }
    m_updateLink.Unhook();
    m_drawLink.Unhook();
    m_update = m_draw = m_release = nullptr;
    m_message = nullptr;
}

HRESULT CTaskBuffer::SetNameV(const wchar_t* format, va_list args) {
    if (!format) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    wchar_t text[1024];
    const int written = vswprintf(text, sizeof(text) / sizeof(text[0]), format, args);
    // A negative result also covers text that does not fit, so the last unit is closed off for the
    // copy below, and an overlong name is cut instead of being reported as an error.
    if (written < 0) text[sizeof(text) / sizeof(text[0]) - 1] = L'\0';
    wcsncpy(m_name, text, kTaskBufferNameChars - 1);
    m_name[kTaskBufferNameChars - 1] = L'\0';
    return S_OK;
}

HRESULT CTaskBuffer::SetName(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    HRESULT hr = SetNameV(format, args);
    va_end(args);
    return hr;
}

// The priorities are only stored here and take effect when AddChild links the node. Changing them
// afterwards does not move a node that is already linked.
HRESULT CTaskBuffer::Init(int32_t updatePriority, int32_t drawPriority, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    HRESULT hr = SetNameV(format, args);
    va_end(args);
    if (FAILED(hr)) return hr;
    SetUpdatePriority(updatePriority);
    SetDrawPriority(drawPriority);
    return S_OK;
}

void CTaskBuffer::CopyName(wchar_t* buffer, size_t units) const {
    if (!buffer || units == 0) return;
    wcsncpy(buffer, m_name, units - 1);
    buffer[units - 1] = L'\0';
}

// The root is the priority 0 anchor of both lists. It has no parent and is not in m_children,
// which is how IsCurrentChild tells it from real children.
HRESULT CTaskBuffer::CreateChildRoot() {
    CTaskBuffer* root = new (std::nothrow) CTaskBuffer();
    if (!root) {
        REPORT_HR(E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    HRESULT hr = root->SetName(L"%ls : ChildTaskRoot", m_name);
    if (FAILED(hr)) {
        delete root;
        return hr;
    }
    m_childRoot = root;
    return S_OK;
}

HRESULT CTaskBuffer::AddChild(CTaskBuffer* child) {
    if (!child || child == this) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    const bool created = !m_childRoot;
    if (created) {
        HRESULT hr = CreateChildRoot();
        if (FAILED(hr)) return hr;
    }
    // A node stands in one parent only.
    if (child->m_parent && child->m_parent != this) child->m_parent->DetachChild(child);
    // The parent is set before the map entry is made. Moving a node between parents leaves its
    // TASKBUF_OWNED flag alone, so the duty to delete it passes to the new parent.
    child->m_parent = this;
    m_childRoot->LinkChild(child);
    // The map stores a copy of the name. After a later SetName the child is still found under the
    // name it had here.
    if (m_children.Insert(child->m_name, child) != 0) {
        child->m_updateLink.Unhook();
        child->m_drawLink.Unhook();
        child->m_parent = nullptr;
        if (created) {
            m_childRoot->Release();
            DeleteNode(m_childRoot);
            m_childRoot = nullptr;
        }
        REPORT_ERR();
        return E_FAIL;
    }
    return S_OK;
}

void CTaskBuffer::LinkChild(CTaskBuffer* child) {
    if (!child) return;
    m_updateLink.Link(&child->m_updateLink);
    m_drawLink.Link(&child->m_drawLink);
}

CTaskBuffer* CTaskBuffer::CreateChild(int32_t updatePriority, int32_t drawPriority, const wchar_t* format, ...) {
    if (!format) {
        REPORT_ERR();
        return nullptr;
    }
    CTaskBuffer* child = new (std::nothrow) CTaskBuffer();
    if (!child) {
        REPORT_HR(E_OUTOFMEMORY);
        return nullptr;
    }
    va_list args;
    va_start(args, format);
    HRESULT hr = child->SetNameV(format, args);
    va_end(args);
    // Neither TASKBUF_UPDATE nor TASKBUF_DRAW is set, so the child and everything below it stay
    // idle in the passes until the caller adds those flags.
    child->m_flags = TASKBUF_OWNED;
    child->SetUpdatePriority(updatePriority);
    child->SetDrawPriority(drawPriority);
    if (SUCCEEDED(hr)) hr = AddChild(child);
    if (FAILED(hr)) {
        // A child that could not be added stands in no list or map, so it can be deleted directly
        // even during a walk.
        delete child;
        return nullptr;
    }
    return child;
}

CTaskBuffer* CTaskBuffer::FindChild(const wchar_t* name) {
    if (!name) return nullptr;
    // Peek leaves the map's cursor alone, so a lookup does not disturb a cursor loop over the
    // children.
    return m_children.Peek(name);
}

void CTaskBuffer::TakeOut(CTaskBuffer* child, bool destroy) {
    // Searches by pointer, not by name, because names may repeat or may have changed since the
    // child was added.
    for (CTaskBuffer* entry = m_children.GetAt(0); entry; entry = m_children.Next()) {
        if (entry == child) {
            m_children.EraseCurrent();
            break;
        }
    }
    child->m_updateLink.Unhook();
    child->m_drawLink.Unhook();
    // Must be cleared before the Release below, which would otherwise call back into this parent's
    // DetachChild.
    if (child->m_parent == this) child->m_parent = nullptr;
    if (destroy && (child->m_flags & TASKBUF_OWNED)) {
        child->Release();
        DeleteNode(child);
    }
}

void CTaskBuffer::DropEmptyChildRoot() {
    if (m_childRoot && m_children.GetCount() == 0) {
        CTaskBuffer* root = m_childRoot;
        // Cleared before DeleteNode, which may only queue the root: AddChild can then create a new
        // one, and the destructor cannot delete the old one a second time.
        m_childRoot = nullptr;
        DeleteNode(root);
    }
}

// A name removes one child, even if several share it; null removes all of them. Children without
// TASKBUF_OWNED are only detached.
void CTaskBuffer::RemoveChildren(const wchar_t* name) {
    CWalkScope scope;
    if (name) {
        if (CTaskBuffer* child = m_children.Peek(name)) TakeOut(child, true);
    } else {
        // A released child may change the map; take the first entry each time.
        while (CTaskBuffer* child = m_children.GetAt(0)) TakeOut(child, true);
    }
    DropEmptyChildRoot();
}

void CTaskBuffer::DetachChildren(const wchar_t* name) {
    if (name) {
        if (CTaskBuffer* child = m_children.Peek(name)) TakeOut(child, false);
    } else {
        while (CTaskBuffer* child = m_children.GetAt(0)) TakeOut(child, false);
    }
}

void CTaskBuffer::RemoveChild(CTaskBuffer* child) {
    if (!child || !m_children.GetCount()) return;
    CWalkScope scope;
    for (CTaskBuffer* entry = m_children.GetAt(0); entry; entry = m_children.Next()) {
        if (entry == child) {
            TakeOut(child, true);
            DropEmptyChildRoot();
            // The loop must not go on, as TakeOut has moved the cursor it relies on.
            return;
        }
    }
}

void CTaskBuffer::DetachChild(CTaskBuffer* child) {
    if (!child) return;
    for (CTaskBuffer* entry = m_children.GetAt(0); entry; entry = m_children.Next()) {
        if (entry == child) {
            TakeOut(child, false);
            return;
        }
    }
}

// ---- Passes and messages

void CTaskBuffer::SnapshotList(bool draw, std::vector<CTaskBuffer*>* out) const {
    out->clear();
    if (!m_childRoot) return;
    // The walk starts at the front, not at the anchor, because children of priority 0 and above
    // stand before it. The root itself therefore ends up in the copy, and callers skip it.
    Linker* anchor = draw ? &m_childRoot->m_drawLink : &m_childRoot->m_updateLink;
    for (Linker* node = anchor->FrontNode(); node; node = node->Next()) out->push_back(node->GetOwner());
}

STaskStepResult CTaskBuffer::RunPass(STaskStepResult* result, uint32_t flag, TaskBufferHandlerFn handler, bool draw) {
    STaskStepResult r = TASK_STEP_CONTINUE;
    {
        CWalkScope scope;
        // With the flag off the whole branch is skipped, and the result stays TASK_STEP_CONTINUE
        // so that siblings still run.
        if (m_flags & flag) {
            // The verdict is read from r, which the handler writes through the pointer; its return
            // value is ignored. Anything but TASK_STEP_CONTINUE skips the children.
            if (handler) handler(&r, this);
            if (r == TASK_STEP_CONTINUE && m_childRoot) {
                // The list as it stands now: a handler may take nodes out (their deletion
                // waits for the end of the walk) or add new ones (they run from the next pass).
                std::vector<CTaskBuffer*> nodes;
                SnapshotList(draw, &nodes);
                for (CTaskBuffer* node : nodes) {
                    if (!IsCurrentChild(node)) continue;  // the child root, or taken out meanwhile
                    STaskStepResult childResult = TASK_STEP_CONTINUE;
                    r = draw ? node->DrawPass(&childResult) : node->UpdatePass(&childResult);
                    // Stops the remaining siblings too, and the value travels up through each
                    // enclosing pass.
                    if (r != TASK_STEP_CONTINUE) break;
                }
            }
        }
        if (result) *result = r;
    }
    // The scope has closed, so this node may already be deleted; only the local r may be used from
    // here on.
    return r;
}

STaskStepResult CTaskBuffer::UpdatePass(STaskStepResult* result) {
    return RunPass(result, TASKBUF_UPDATE, m_update, false);
}

STaskStepResult CTaskBuffer::DrawPass(STaskStepResult* result) { return RunPass(result, TASKBUF_DRAW, m_draw, true); }

int32_t CTaskBuffer::SendToSelf(uint32_t code, intptr_t a1, intptr_t a2, intptr_t a3) {
    return m_message ? m_message(this, code, a1, a2, a3) : 0;
}

// Stops at the first negative status, else returns the status of the last entry. If a priority 5
// child answers 3, the root behind it resets that to 0; a priority -1 child answering 7 after the
// root makes the result 7.
int32_t CTaskBuffer::SendToChildren(uint32_t code, intptr_t a1, intptr_t a2, intptr_t a3) {
    CWalkScope scope;
    std::vector<CTaskBuffer*> nodes;
    SnapshotList(false, &nodes);
    int32_t status = 0;
    for (CTaskBuffer* node : nodes) {
        if (!IsCurrentChild(node)) {
            status = 0;  // the child root has no handler
            continue;
        }
        status = node->SendToSelf(code, a1, a2, a3);
        if (status < 0) return status;
    }
    return status;
}

int32_t CTaskBuffer::SendToParent(uint32_t code, intptr_t a1, intptr_t a2, intptr_t a3) {
    if (!m_parent) return 0;
    const int32_t status = m_parent->SendToSelf(code, a1, a2, a3);
    return status < 0 ? status : 0;
}

int32_t CTaskBuffer::SendToAncestors(uint32_t code, intptr_t a1, intptr_t a2, intptr_t a3) {
    CWalkScope scope;
    // The scope keeps each node in memory while its handler runs, so m_parent can still be read
    // afterwards. A node released by its handler has a null parent, which ends the climb.
    for (CTaskBuffer* node = m_parent; node; node = node->m_parent) {
        const int32_t status = node->SendToSelf(code, a1, a2, a3);
        if (status < 0) return status;
    }
    return 0;
}

// Reaches children and grandchildren, each child before its own children, and goes no deeper.
int32_t CTaskBuffer::SendToDescendants(uint32_t code, intptr_t a1, intptr_t a2, intptr_t a3) {
    CWalkScope scope;
    std::vector<CTaskBuffer*> nodes;
    SnapshotList(false, &nodes);
    for (CTaskBuffer* node : nodes) {
        if (!IsCurrentChild(node)) continue;
        int32_t status = node->SendToSelf(code, a1, a2, a3);
        if (status < 0) return status;
        status = node->SendToChildren(code, a1, a2, a3);
        if (status < 0) return status;
    }
    return 0;
}

// ---- Release

void CTaskBuffer::Release() {
    CWalkScope scope;
    TaskBufferHandlerFn handler = m_release;
    // Cleared before the handler runs, so a nested or repeated Release does not run it again.
    m_release = nullptr;
    ClearHitAreas();
    if (m_parent) {
        CTaskBuffer* parent = m_parent;
        // Cleared first, so the handler below sees a node without a parent but with its children
        // still attached.
        m_parent = nullptr;
        parent->DetachChild(this);
    }
    if (handler) {
        STaskStepResult r = TASK_STEP_CONTINUE;
        handler(&r, this);
    }
    m_updateLink.Unhook();
    m_drawLink.Unhook();
    RemoveChildren(nullptr);
}

// Runs the handler alone and uses it up, so a later Release skips it. The handler's own result is
// dropped.
STaskStepResult CTaskBuffer::CallReleaseHandler(STaskStepResult* result) {
    TaskBufferHandlerFn handler = m_release;
    m_release = nullptr;
    STaskStepResult r = TASK_STEP_CONTINUE;
    if (handler) handler(&r, this);
    if (result) *result = TASK_STEP_CONTINUE;
    return TASK_STEP_CONTINUE;
}

// ---- Hit area

namespace {

HRESULT HitAreaFocusSound(uint16_t, CLUIButton*, bool, void*) {
    RequestSystemSound(0);
    return S_OK;
}

}  // namespace

HRESULT CTaskBuffer::SetHitArea(CLUICtrl* control, uint16_t itemId, const RECT* rect) {
    if (!control || !rect) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // Also removes the hit areas of all nodes below this one. If a later step fails, the node is
    // left with no hit area.
    ClearHitAreas();
    // A control that already has its item keeps its present owner context and focus callback.
    if (!control->GetOwnItem()) {
        HRESULT hr = control->Create(L"CTaskBuffer : HitArea");
        if (FAILED(hr)) return REPORT_HR(hr);
        control->SetOwnerContext(this);
        control->SetFocusCallback(HitAreaFocusSound);
    }
    const SLUIImage images[kLUIImageCount] = {};
    CLUIButton* button = nullptr;
    HRESULT hr = control->AddButton(itemId, rect, nullptr, images, &button);
    if (FAILED(hr)) return REPORT_HR(hr);
    m_hitControl = control;
    m_hitItem = button;
    m_hitId = itemId;
    m_flags |= TASKBUF_HIT_AREA;
    return S_OK;
}

void CTaskBuffer::ClearHitAreas() {
    for (CTaskBuffer* child = m_children.GetAt(0); child; child = m_children.Next()) child->ClearHitAreas();
    // The control is called here, so it must outlive the hit area or the area must be cleared
    // first.
    if (m_hitControl && m_hitItem) m_hitControl->RemoveButton(m_hitId);
    m_hitControl = nullptr;
    m_hitItem = nullptr;
    m_flags &= ~TASKBUF_HIT_AREA;
}

// The button's image index (state x 3 + sub-state) answers the focus and press queries, its
// state the selection and disabling queries.
bool CTaskBuffer::IsHitFocused() const {
    if (!m_hitItem) return (m_flags & TASKBUF_HIT_FALLBACK_FOCUS) != 0;
    const int32_t index = m_hitItem->GetImageIndex();
    // Index 1 is state 0 with sub-state 1, and 4 is state 1 with sub-state 1. A disabled button
    // (state 2) would give 7, which does not count as focused.
    return index == 1 || index == 4 || ((m_flags & TASKBUF_HIT_FALLBACK_FOCUS) != 0);
}

bool CTaskBuffer::IsHitPressed() const {
    if (!m_hitItem) return (m_flags & TASKBUF_HIT_FALLBACK_PRESS) != 0;
    const int32_t index = m_hitItem->GetImageIndex();
    // Sub-state 2 in states 0 and 1; the disabled state's 8 is left out.
    return index == 2 || index == 5 || ((m_flags & TASKBUF_HIT_FALLBACK_PRESS) != 0);
}

bool CTaskBuffer::IsHitSelected() const {
    if (!m_hitItem) return (m_flags & TASKBUF_HIT_FALLBACK_SELECTED) != 0;
    return m_hitItem->GetState() == 1 || ((m_flags & TASKBUF_HIT_FALLBACK_SELECTED) != 0);
}

bool CTaskBuffer::IsHitDisabled() const { return m_hitItem && m_hitItem->GetState() == 2; }

void CTaskBuffer::SetHitSelected(bool selected) {
    if (m_hitItem) m_hitItem->SetState(selected ? 0 : 1);
}

void CTaskBuffer::SetHitDisabled(bool disabled) {
    // Enabling sets state 0, so a selected state from before is not restored.
    if (m_hitItem) m_hitItem->SetState(disabled ? 2 : 0);
}
