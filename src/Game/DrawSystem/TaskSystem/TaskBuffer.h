// A small tree of draw tasks kept outside the engine's task tree: CTaskBuffer nodes with a
// name, update, draw, message and release handlers, and children kept in two priority lists
// (one for updating, one for drawing) and in a map by name. The owner of a top node runs its
// update pass and draw pass from its own steps. Also the name-keyed and integer-keyed maps and
// the value list that go with it, each with a cursor.
//
// Child order: a child whose priority is at least the list anchor's (0) goes in front of the
// anchor, in the order of linking; a child of lower priority goes directly behind the anchor,
// so those stand in the reverse order of linking. Priorities 5, 0, 7, -1, -2 run as
// 5, 0, 7, -2, -1. This is not a full sort.
//
// Deleting nodes during a pass: an owned child removed while any pass or message walk runs is
// released at once but deleted only when the outermost walk has ended, so a walk never
// touches freed memory (a handler may remove its own node or its siblings).
#pragma once
#include <windows.h>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Lib/app/BasicTask.h"

class CLUICtrl;
class CLUIButton;
class CTaskBuffer;

// ---- The priority list node

class CPriorrityLinker {
public:
    CPriorrityLinker() = default;
    virtual ~CPriorrityLinker();
    CPriorrityLinker(const CPriorrityLinker&) = delete;
    CPriorrityLinker& operator=(const CPriorrityLinker&) = delete;

    // Takes the node out of its list, joining its neighbours.
    void Unhook();
    // The front of the list this node stands in (following the previous links).
    CPriorrityLinker* Front();
    bool IsLinked() const { return m_next || m_prev; }

    int32_t GetPriority() const { return m_priority; }
    void SetPriority(int32_t priority) { m_priority = priority; }
    CPriorrityLinker* GetNext() const { return m_next; }
    CPriorrityLinker* GetPrev() const { return m_prev; }

protected:
    // Called on the anchor: unhooks the node, then places it in front of the anchor when its
    // priority is at least the anchor's, else directly behind it.
    void LinkNode(CPriorrityLinker* node);
    // Walk toward the back while the current node's priority is greater than the new one's,
    // and insert in front of the node where the walk stops.
    void InsertNodeBefore(CPriorrityLinker* node);
    // Walk toward the front while the current node's priority is not greater than the new
    // one's, and insert behind the node where the walk stops.
    void InsertNodeAfter(CPriorrityLinker* node);

    int32_t m_priority = 0;
    void* m_owner = nullptr;
    CPriorrityLinker* m_next = nullptr;
    CPriorrityLinker* m_prev = nullptr;
};

template <class TOwner>
class TPriorrityLinker : public CPriorrityLinker {
public:
    ~TPriorrityLinker() override = default;
    TOwner* GetOwner() const { return static_cast<TOwner*>(m_owner); }
    void SetOwner(TOwner* owner) { m_owner = owner; }
    void Link(TPriorrityLinker* node) { LinkNode(node); }
    void InsertBefore(TPriorrityLinker* node) { InsertNodeBefore(node); }
    void InsertAfter(TPriorrityLinker* node) { InsertNodeAfter(node); }
    TPriorrityLinker* Next() const { return static_cast<TPriorrityLinker*>(m_next); }
    TPriorrityLinker* Prev() const { return static_cast<TPriorrityLinker*>(m_prev); }
    TPriorrityLinker* FrontNode() { return static_cast<TPriorrityLinker*>(Front()); }
};

// ---- Containers with a cursor (the values are never deleted by them)

// An ordered multimap with a cursor: equal keys allowed, kept in the order of insertion.
template <class TKey>
class TTaskKeyMap {
public:
    using Map = std::multimap<TKey, void*>;

    virtual ~TTaskKeyMap() = default;

    // Adds after the entries of the same key; the cursor goes to the first entry of the key.
    int32_t InsertValue(const TKey& key, void* value) {
        m_map.emplace(key, value);
        m_cursor = m_map.find(key);
        return 0;
    }
    void* FindValue(const TKey& key) {
        m_cursor = m_map.find(key);
        return m_cursor == m_map.end() ? nullptr : m_cursor->second;
    }
    void* PeekValue(const TKey& key) const {
        auto it = m_map.find(key);
        return it == m_map.end() ? nullptr : it->second;
    }
    void* GetValueAt(uint32_t n) {
        if (n >= GetCount()) return nullptr;
        m_cursor = m_map.begin();
        std::advance(m_cursor, n);
        return m_cursor->second;
    }
    void* NextValue() {
        if (m_cursor == m_map.end()) return nullptr;
        ++m_cursor;
        return m_cursor == m_map.end() ? nullptr : m_cursor->second;
    }
    void* CurrentValue() const { return m_cursor == m_map.end() ? nullptr : m_cursor->second; }
    // Erases the entry at the cursor; the value of the following entry (null at the end).
    void* EraseCurrentValue() {
        if (m_cursor == m_map.end()) return nullptr;
        ResetWalk();
        m_cursor = m_map.erase(m_cursor);
        return CurrentValue();
    }
    void EraseKey(const TKey& key) {
        ResetWalk();
        m_map.erase(key);
        m_cursor = m_map.end();
    }
    // A walk over the entries of one key: first, n-th (the walk state is kept), next.
    void* FindFirstValue(const TKey& key) {
        auto range = m_map.equal_range(key);
        m_walk = range.first;
        m_walkEnd = range.second;
        m_walking = true;
        return m_walk == m_walkEnd ? nullptr : m_walk->second;
    }
    void* FindNthValue(const TKey& key, uint32_t n) const {
        auto range = m_map.equal_range(key);
        for (auto it = range.first; it != range.second; ++it, --n) {
            if (n == 0) return it->second;
        }
        return nullptr;
    }
    void* NextSameValue() {
        if (!m_walking || m_walk == m_walkEnd) return nullptr;
        ++m_walk;
        return m_walk == m_walkEnd ? nullptr : m_walk->second;
    }
    uint32_t GetCount() const { return static_cast<uint32_t>(m_map.size()); }
    uint32_t CountKey(const TKey& key) const { return static_cast<uint32_t>(m_map.count(key)); }
    // A new array (delete[]) of the values in map order; an empty map gives null and success.
    HRESULT GetValueArray(void*** out) const;
    void Clear() {
        ResetWalk();
        m_map.clear();
        m_cursor = m_map.end();
    }

protected:
    void ResetWalk() { m_walking = false; }

    Map m_map;
    typename Map::iterator m_cursor = m_map.end();
    typename Map::const_iterator m_walk;
    typename Map::const_iterator m_walkEnd;
    bool m_walking = false;
};

// Names compared code unit by code unit.
class CTaskNameMap : public TTaskKeyMap<std::wstring> {
public:
    ~CTaskNameMap() override = default;
    int32_t Insert(const wchar_t* name, void* value) { return InsertValue(name ? name : L"", value); }
    void* Find(const wchar_t* name) { return FindValue(name ? name : L""); }
    void* Peek(const wchar_t* name) const { return PeekValue(name ? name : L""); }
    void* GetAt(uint32_t n) { return GetValueAt(n); }
    void* Next() { return NextValue(); }
    void* Current() const { return CurrentValue(); }
    const wchar_t* CurrentName() const { return m_cursor == m_map.end() ? L"" : m_cursor->first.c_str(); }
    void* EraseCurrent() { return EraseCurrentValue(); }
    void EraseName(const wchar_t* name) { EraseKey(name ? name : L""); }
    void* FindFirst(const wchar_t* name) { return FindFirstValue(name ? name : L""); }
    void* FindNth(const wchar_t* name, uint32_t n) const { return FindNthValue(name ? name : L"", n); }
    void* NextSame() { return NextSameValue(); }
    uint32_t CountName(const wchar_t* name) const { return CountKey(name ? name : L""); }
    // Arrays of the names and of the values in map order (delete[]; null for an empty map).
    HRESULT GetNames(const wchar_t*** out) const;
    HRESULT GetValues(void*** out) const { return GetValueArray(out); }
};

template <class T>
class TTaskNameMap : public CTaskNameMap {
public:
    ~TTaskNameMap() override = default;
    int32_t Insert(const wchar_t* name, T* value) { return CTaskNameMap::Insert(name, value); }
    T* Find(const wchar_t* name) { return static_cast<T*>(CTaskNameMap::Find(name)); }
    T* Peek(const wchar_t* name) const { return static_cast<T*>(CTaskNameMap::Peek(name)); }
    T* GetAt(uint32_t n) { return static_cast<T*>(CTaskNameMap::GetAt(n)); }
    T* Next() { return static_cast<T*>(CTaskNameMap::Next()); }
    T* Current() const { return static_cast<T*>(CTaskNameMap::Current()); }
    T* EraseCurrent() { return static_cast<T*>(CTaskNameMap::EraseCurrent()); }
    T* FindFirst(const wchar_t* name) { return static_cast<T*>(CTaskNameMap::FindFirst(name)); }
    T* FindNth(const wchar_t* name, uint32_t n) const { return static_cast<T*>(CTaskNameMap::FindNth(name, n)); }
    T* NextSame() { return static_cast<T*>(CTaskNameMap::NextSame()); }
};

class CTaskIntMap : public TTaskKeyMap<int32_t> {
public:
    ~CTaskIntMap() override = default;
    int32_t Insert(int32_t key, void* value) { return InsertValue(key, value); }
    void* Find(int32_t key) { return FindValue(key); }
    void* Peek(int32_t key) const { return PeekValue(key); }
    void* GetAt(uint32_t n) { return GetValueAt(n); }
    void* Next() { return NextValue(); }
    void* Current() const { return CurrentValue(); }
    int32_t CurrentKey() const { return m_cursor == m_map.end() ? 0 : m_cursor->first; }
    void* EraseCurrent() { return EraseCurrentValue(); }
    void EraseName(int32_t key) { EraseKey(key); }
    void* FindFirst(int32_t key) { return FindFirstValue(key); }
    void* FindNth(int32_t key, uint32_t n) const { return FindNthValue(key, n); }
    void* NextSame() { return NextSameValue(); }
    uint32_t CountName(int32_t key) const { return CountKey(key); }
    HRESULT GetNames(int32_t** out) const;
    HRESULT GetValues(void*** out) const { return GetValueArray(out); }
};

// Values in the order of addition, with a cursor.
class CTaskDataList {
public:
    virtual ~CTaskDataList() = default;
    void PushBack(void* value) { m_values.push_back(value); }
    void Clear() {
        m_values.clear();
        m_cursor = 0;
    }
    // Erases the value at the cursor; the following value (null at the end).
    void* EraseCurrent();
    void* GetAt(uint32_t n);
    void* Next();
    void* Current() const { return m_cursor < m_values.size() ? m_values[m_cursor] : nullptr; }
    uint32_t GetCount() const { return static_cast<uint32_t>(m_values.size()); }

private:
    std::vector<void*> m_values;
    size_t m_cursor = 0;
};

// ---- The node

using TaskBufferHandlerFn = STaskStepResult (*)(STaskStepResult* result, CTaskBuffer* node);
using TaskBufferMessageFn = int32_t (*)(CTaskBuffer* node, uint32_t code, intptr_t a1, intptr_t a2, intptr_t a3);

enum : uint32_t {
    TASKBUF_UPDATE = 0x1,
    TASKBUF_DRAW = 0x2,
    TASKBUF_OWNED = 0x100,     // the parent releases and deletes the node when it removes it
    TASKBUF_HIT_AREA = 0x200,  // a hit area is registered
    TASKBUF_HIT_FALLBACK_FOCUS = 0x400,
    TASKBUF_HIT_FALLBACK_PRESS = 0x800,
    TASKBUF_HIT_FALLBACK_SELECTED = 0x1000,
    // Alignment of the text draw task.
    TASKBUF_ALIGN_CENTRE_X = 0x10000,
    TASKBUF_ALIGN_RIGHT = 0x20000,
    TASKBUF_ALIGN_CENTRE_Y = 0x40000,
    TASKBUF_ALIGN_BOTTOM = 0x80000,
};

constexpr uint32_t kTaskBufferNameChars = 65;  // 64 characters and the terminator

class CTaskBuffer {
public:
    using Linker = TPriorrityLinker<CTaskBuffer>;

    CTaskBuffer();
    // Clears the child map without touching the children, unhooks both links and clears the
    // handlers. Call Release first.
    virtual ~CTaskBuffer();
    CTaskBuffer(const CTaskBuffer&) = delete;
    CTaskBuffer& operator=(const CTaskBuffer&) = delete;

    // Naming (printf style, at most 64 characters kept).
    HRESULT Init(int32_t updatePriority, int32_t drawPriority, const wchar_t* format, ...);
    HRESULT SetName(const wchar_t* format, ...);
    HRESULT SetNameV(const wchar_t* format, va_list args);
    const wchar_t* GetName() const { return m_name; }
    void CopyName(wchar_t* buffer, size_t units) const;

    // Children.
    HRESULT AddChild(CTaskBuffer* child);
    CTaskBuffer* CreateChild(int32_t updatePriority, int32_t drawPriority, const wchar_t* format, ...);
    CTaskBuffer* FindChild(const wchar_t* name);
    void RemoveChildren(const wchar_t* name);
    void DetachChildren(const wchar_t* name);
    void RemoveChild(CTaskBuffer* child);
    void DetachChild(CTaskBuffer* child);
    // Links a node's two links into this node's two lists (called on the child root).
    void LinkChild(CTaskBuffer* child);
    uint32_t GetChildCount() const { return m_children.GetCount(); }
    CTaskBuffer* GetParent() const { return m_parent; }
    CTaskBuffer* GetChildRoot() const { return m_childRoot; }

    // Passes and messages.
    STaskStepResult UpdatePass(STaskStepResult* result);
    STaskStepResult DrawPass(STaskStepResult* result);
    int32_t SendToSelf(uint32_t code, intptr_t a1, intptr_t a2, intptr_t a3);
    int32_t SendToChildren(uint32_t code, intptr_t a1, intptr_t a2, intptr_t a3);
    int32_t SendToParent(uint32_t code, intptr_t a1, intptr_t a2, intptr_t a3);
    int32_t SendToAncestors(uint32_t code, intptr_t a1, intptr_t a2, intptr_t a3);
    int32_t SendToDescendants(uint32_t code, intptr_t a1, intptr_t a2, intptr_t a3);

    // Release: hit areas, parent, release handler (once), links, children.
    void Release();
    STaskStepResult CallReleaseHandler(STaskStepResult* result);

    // Hit area (a button of a sprite-control set covering a screen rectangle).
    HRESULT SetHitArea(CLUICtrl* control, uint16_t itemId, const RECT* rect);
    void ClearHitAreas();
    bool IsHitFocused() const;
    bool IsHitPressed() const;
    bool IsHitSelected() const;
    bool IsHitDisabled() const;
    void SetHitSelected(bool selected);
    void SetHitDisabled(bool disabled);

    // Handlers, flags and priorities.
    void SetUpdateHandler(TaskBufferHandlerFn fn) { m_update = fn; }
    void SetDrawHandler(TaskBufferHandlerFn fn) { m_draw = fn; }
    void SetReleaseHandler(TaskBufferHandlerFn fn) { m_release = fn; }
    void SetMessageHandler(TaskBufferMessageFn fn) { m_message = fn; }
    TaskBufferHandlerFn GetReleaseHandler() const { return m_release; }
    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    void AddFlags(uint32_t flags) { m_flags |= flags; }
    void ClearFlags(uint32_t flags) { m_flags &= ~flags; }
    int32_t GetUpdatePriority() const { return m_updateLink.GetPriority(); }
    int32_t GetDrawPriority() const { return m_drawLink.GetPriority(); }
    void SetUpdatePriority(int32_t priority) { m_updateLink.SetPriority(priority); }
    void SetDrawPriority(int32_t priority) { m_drawLink.SetPriority(priority); }
    Linker* GetUpdateLink() { return &m_updateLink; }
    Linker* GetDrawLink() { return &m_drawLink; }

    // Deletes an owned node, or, while a pass or message walk runs, after the outermost walk.
    static void DeleteNode(CTaskBuffer* node);
    static uint32_t GetPendingDeleteCount();

private:
    // Runs a pass (update or draw) over this node and its children.
    STaskStepResult RunPass(STaskStepResult* result, uint32_t flag, TaskBufferHandlerFn handler, bool draw);
    // The children in the order of one of the root's lists, as they stand now.
    void SnapshotList(bool draw, std::vector<CTaskBuffer*>* out) const;
    bool IsCurrentChild(const CTaskBuffer* node) const { return node && node->m_parent == this; }
    // Takes a child out of both lists and the map; owned children are released and deleted.
    void TakeOut(CTaskBuffer* child, bool destroy);
    void DropEmptyChildRoot();
    HRESULT CreateChildRoot();
    class CWalkScope;

    wchar_t m_name[kTaskBufferNameChars];
    uint32_t m_flags = 0;
    TaskBufferHandlerFn m_update = nullptr;
    Linker m_updateLink;
    TaskBufferHandlerFn m_draw = nullptr;
    Linker m_drawLink;
    CTaskBuffer* m_parent = nullptr;
    CTaskBuffer* m_childRoot = nullptr;
    TTaskNameMap<CTaskBuffer> m_children;
    TaskBufferHandlerFn m_release = nullptr;
    TaskBufferMessageFn m_message = nullptr;
    CLUICtrl* m_hitControl = nullptr;
    CLUIButton* m_hitItem = nullptr;
    uint16_t m_hitId = 0;
};
