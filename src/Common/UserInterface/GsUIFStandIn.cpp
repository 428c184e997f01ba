/*
 * Keeps a tree of user interface items under one control root that is created and released by free
 * functions. The root owns the top items and each item owns its children, so deleting a node takes
 * everything below it along. Besides the tree, the control keeps a layer number and a count of
 * frame inputs. Calls with bad arguments are reported and refused, leaving the state as it was.
 */
#include "Common/UserInterface/GsUIFStandIn.h"

#include <algorithm>
#include <cwchar>
#include <new>

#include "Lib/app/Report.h"

namespace GsUIF {

bool CControl::ProcessFrameInput(CInputPlus* input, const int32_t* wheelNotches, uint32_t, bool) {
    if (!input || !wheelNotches) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    ++m_frameInputs;
    return true;
}

bool CControl::PushLayer(uint32_t modalToken) {
    // Stops at the largest value, so the increment can't wrap round to layer 0.
    if (modalToken != 0 || m_layer == 0xFFFFFFFF) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    ++m_layer;
    return true;
}

bool CControl::PopLayer(uint32_t modalToken) {
    if (modalToken != 0 || m_layer == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    --m_layer;
    return true;
}

intptr_t DefItemProc(CItem* item, uint32_t, uintptr_t, void*) { return item && item->IsFocused() ? 1 : 0; }

CItem::~CItem() { DeleteChildren(); }

bool CItem::SetPosition(int32_t x, int32_t y) {
    m_param.X = x;
    m_param.Y = y;
    return true;
}

void CItem::SetSize(int32_t width, int32_t height) {
    m_param.Width = width;
    m_param.Height = height;
}

void CItem::SetEnabled(bool enabled) {
    m_enabled = enabled;
    // Enabling the item again doesn't bring the focus back; SetFocus has to be called once more.
    if (!enabled) m_focused = false;
    // Reaches the whole subtree, so enabling a parent also enables children that had been disabled
    // on their own.
    for (CItem* child : m_children) child->SetEnabled(enabled);
}

void CItem::DeleteChildren() {
    for (CItem* child : m_children) delete child;
    m_children.clear();
}

CControl::~CControl() {
    for (CItem* item : m_items) delete item;
}

HRESULT CControl::CreateItem(CItem** out, CItem* parent, const wchar_t* className, const SItemParam* param,
                             void* user) {
    // wcscmp returns 0 for a match, so the name is refused when all three comparisons differ; case
    // counts.
    if (!out || !className || !param ||
        (wcscmp(className, L"Item") && wcscmp(className, L"Button") && wcscmp(className, L"ScrollBar"))) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    CItem* item = new (std::nothrow) CItem(parent, *param);
    if (!item) return E_OUTOFMEMORY;
    item->SetUserData(user);
    (parent ? parent->Children() : m_items).push_back(item);
    *out = item;
    return S_OK;
}

void CControl::DeleteItem(CItem* item) {
    if (!item) return;
    std::vector<CItem*>& owner = item->GetParent() ? item->GetParent()->Children() : m_items;
    // The pointer leaves its owner's list before the delete; otherwise the owner would delete the
    // same item again later.
    owner.erase(std::remove(owner.begin(), owner.end(), item), owner.end());
    delete item;
}

void CControl::SetFocus(CItem* item, bool) {
    if (item) item->SetFocus();
}

}  // namespace GsUIF

namespace {
GsUIF::CControl* g_uiRoot = nullptr;
}

bool InitUIRoot() {
    // A repeated call keeps the existing root and still returns true.
    if (!g_uiRoot) g_uiRoot = new (std::nothrow) GsUIF::CControl(1);
    return g_uiRoot != nullptr;
}

void ReleaseUIRoot() {
    delete g_uiRoot;
    g_uiRoot = nullptr;
}

void ReleaseUIControlResources() {}

GsUIF::CControl* GetUIRoot() { return g_uiRoot; }
