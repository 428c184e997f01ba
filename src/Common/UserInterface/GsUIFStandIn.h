// STAND-IN until the UI control framework exists: the control tree's layer counter and
// its per-frame input entry, as far as the task controller uses them.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

class CInputPlus;  // the keyboard, mouse and game-key state of the input subsystem

namespace GsUIF {

// STAND-IN items of the control tree, as far as text fields use them: created, moved,
// resized, enabled and deleted; no input, focus navigation or drawing yet.
struct SItemParam {
    uint16_t Id;
    uint32_t Flags;
    int32_t X, Y, Width, Height;
    uint32_t Up, Down, Left, Right;  // navigation links
    void* Owner;
};

class CItem;
using ItemProc = intptr_t (*)(CItem* item, uint32_t message, uintptr_t value, void* data);
intptr_t DefItemProc(CItem* item, uint32_t message, uintptr_t value, void* data);

class CItem {
public:
    CItem(CItem* parent, const SItemParam& param) : m_parent(parent), m_param(param) {}
    ~CItem();
    CItem(const CItem&) = delete;
    CItem& operator=(const CItem&) = delete;

    void SetHandler(ItemProc handler) { m_handler = handler ? handler : DefItemProc; }
    ItemProc GetHandler() const { return m_handler; }
    void SetUserData(void* data) { m_userData = data; }
    void* GetUserData() const { return m_userData; }
    bool SetPosition(int32_t x, int32_t y);
    void SetSize(int32_t width, int32_t height);
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled; }
    void SetFocus() { m_focused = m_enabled; }
    bool IsFocused() const { return m_focused; }
    void SetLayer(uint32_t layer) { m_layer = layer; }
    void DeleteChildren();
    const SItemParam& GetParam() const { return m_param; }
    CItem* GetParent() const { return m_parent; }
    std::vector<CItem*>& Children() { return m_children; }

private:
    CItem* m_parent;
    SItemParam m_param;
    ItemProc m_handler = DefItemProc;
    void* m_userData = nullptr;
    bool m_enabled = true;
    bool m_focused = false;
    uint32_t m_layer = 0;
    std::vector<CItem*> m_children;
};

class CControl {
public:
    explicit CControl(int32_t kind) : m_kind(kind) {}
    virtual ~CControl();

    // Once per frame before the update pass; a null state or wheel record: "error", false.
    bool ProcessFrameInput(CInputPlus* input, const int32_t* wheelNotches, uint32_t milliseconds, bool cursorMoving);
    // Raises (lowers) the current layer by one; only the normal layer (token 0) here.
    bool PushLayer(uint32_t modalToken);
    bool PopLayer(uint32_t modalToken);

    uint32_t GetLayer() const { return m_layer; }

    // Class names "Item", "Button" or "ScrollBar"; a null parent makes a top item.
    HRESULT CreateItem(CItem** out, CItem* parent, const wchar_t* className, const SItemParam* param, void* user);
    void DeleteItem(CItem* item);
    void SetFocus(CItem* item, bool flag);
    size_t GetTopItemCount() const { return m_items.size(); }
    uint32_t GetFrameInputCount() const { return m_frameInputs; }

private:
    int32_t m_kind;
    uint32_t m_layer = 0;
    uint32_t m_frameInputs = 0;
    std::vector<CItem*> m_items;  // top items, owned
};

}  // namespace GsUIF

// The UI control root the start-up creates and the shutdown releases.
bool InitUIRoot();
void ReleaseUIRoot();
void ReleaseUIControlResources();
GsUIF::CControl* GetUIRoot();
