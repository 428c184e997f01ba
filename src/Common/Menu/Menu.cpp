/*
 * Keeps popup-menu descriptions as lists of item records, along with the shared picture that popup
 * rows are drawn from. A CMenu owns the sub-menus its records point at, so replacing, deleting or
 * clearing a record frees the tree below it, while DetachSubMenu hands one out alive. The edit
 * methods check their arguments, log a refusal and return an HRESULT. The two Find functions
 * supply the neighbouring rows for navigation links. The picture sits in two file-level pointers
 * that LoadMenuResources fills and ReleaseMenuResources empties.
 */
#include "Common/Menu/Menu.h"

#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/PngUtility.h"
#include "Common/Utilitys/Utility.h"
#include "Lib/app/Report.h"

namespace GsMenu {

namespace {

constexpr HRESULT E_NOT_FOUND = static_cast<HRESULT>(0x80070490);
constexpr UINT kMenuTextureEdge = 256;

HRESULT Refuse(const SSourceLocation& loc, HRESULT hr) {
    LogReport(loc, REPORT_ERROR, L"error");
    return hr;
}

bool IsBadRecord(const SMenuItem* item) { return !item || ((item->Flags & MIF_SEPARATOR) && item->SubMenu); }

// A checkable leaf: not a separator and without a sub-menu.
bool IsCheckTarget(const SMenuItem& item) {
    return (item.Flags & MIF_CHECKABLE) && !(item.Flags & MIF_SEPARATOR) && !item.SubMenu;
}

void SetFlag(SMenuItem& item, uint32_t flag, bool on) { item.Flags = on ? (item.Flags | flag) : (item.Flags & ~flag); }

CVTexture* g_menuTexture = nullptr;
CSTexture* g_menuSource = nullptr;

}  // namespace

CMenu::~CMenu() { Clear(); }

// An index at or past the end appends. On success the menu takes over item->SubMenu; on failure
// nothing was stored and the caller still owns it.
HRESULT CMenu::InsertItem(uint32_t index, const SMenuItem* item) {
    if (IsBadRecord(item)) return Refuse(SRC_LOC, E_INVALIDARG);
    try {
        if (index >= m_items.size())
            m_items.push_back(*item);
        else
            m_items.insert(m_items.begin() + index, *item);
    } catch (...) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CMenu::SetItem(uint32_t index, const SMenuItem* item) {
    if (IsBadRecord(item)) return Refuse(SRC_LOC, E_INVALIDARG);
    if (index >= m_items.size()) return Refuse(SRC_LOC, E_NOT_FOUND);
    // An unchanged pointer keeps its sub-menu, so a record read with GetItem, edited and written
    // back does not lose its tree.
    if (m_items[index].SubMenu != item->SubMenu) delete m_items[index].SubMenu;
    m_items[index] = *item;
    return S_OK;
}

HRESULT CMenu::GetItem(uint32_t index, SMenuItem* out) const {
    if (!out) return Refuse(SRC_LOC, E_INVALIDARG);
    if (index >= m_items.size()) return Refuse(SRC_LOC, E_NOT_FOUND);
    *out = m_items[index];
    return S_OK;
}

HRESULT CMenu::DeleteItem(uint32_t index) {
    // S_FALSE is a success code, so FAILED() does not catch an index out of range here.
    if (index >= m_items.size()) return Refuse(SRC_LOC, S_FALSE);
    delete m_items[index].SubMenu;
    m_items.erase(m_items.begin() + index);
    return S_OK;
}

void CMenu::Clear() {
    for (SMenuItem& item : m_items) delete item.SubMenu;
    m_items.clear();
}

HRESULT CMenu::CreateSubMenu(uint32_t index, CMenu** out) {
    if (index >= m_items.size()) return Refuse(SRC_LOC, E_NOT_FOUND);
    if (m_items[index].Flags & MIF_SEPARATOR) return Refuse(SRC_LOC, E_INVALIDARG);
    // Allocated before the old sub-menu is deleted, so running out of memory leaves the item
    // unchanged.
    CMenu* menu = new (std::nothrow) CMenu;
    if (!menu) return Refuse(SRC_LOC, E_OUTOFMEMORY);
    delete m_items[index].SubMenu;
    m_items[index].SubMenu = menu;
    if (out) *out = menu;
    return S_OK;
}

HRESULT CMenu::DeleteSubMenu(uint32_t index) {
    if (index >= m_items.size()) return Refuse(SRC_LOC, E_NOT_FOUND);
    delete m_items[index].SubMenu;
    m_items[index].SubMenu = nullptr;
    return S_OK;
}

// Ownership passes to the caller, who must delete the sub-menu; *out is null when the item had
// none.
HRESULT CMenu::DetachSubMenu(uint32_t index, CMenu** out) {
    if (!out) return Refuse(SRC_LOC, E_INVALIDARG);
    if (index >= m_items.size()) return Refuse(SRC_LOC, E_NOT_FOUND);
    *out = m_items[index].SubMenu;
    m_items[index].SubMenu = nullptr;
    return S_OK;
}

bool CMenu::ContainsSubMenu(const CMenu* menu, bool deep) const {
    if (!menu) return false;
    for (const SMenuItem& item : m_items) {
        if (item.SubMenu == menu) return true;
        if (deep && item.SubMenu && item.SubMenu->ContainsSubMenu(menu, true)) return true;
    }
    return false;
}

// Changes the direct items with this key, not those in sub-menus. Key 0 means no key and is
// refused; a key that matches nothing still returns S_OK.
HRESULT CMenu::SetItemCheckByKey(uint32_t key, bool checked) {
    if (key == 0) return Refuse(SRC_LOC, E_INVALIDARG);
    for (SMenuItem& item : m_items)
        if (item.Key == key && IsCheckTarget(item)) SetFlag(item, MIF_CHECKED, checked);
    return S_OK;
}

HRESULT CMenu::SetItemCheckAt(uint32_t index, bool checked) {
    if (index >= m_items.size()) return Refuse(SRC_LOC, E_NOT_FOUND);
    if (IsCheckTarget(m_items[index])) SetFlag(m_items[index], MIF_CHECKED, checked);
    return S_OK;
}

HRESULT CMenu::EnableItemByKey(uint32_t key, bool enabled) {
    if (key == 0) return Refuse(SRC_LOC, E_INVALIDARG);
    for (SMenuItem& item : m_items)
        if (item.Key == key) SetFlag(item, MIF_DISABLED, !enabled);
    return S_OK;
}

HRESULT CMenu::EnableItemAt(uint32_t index, bool enabled) {
    if (index >= m_items.size()) return Refuse(SRC_LOC, E_NOT_FOUND);
    SetFlag(m_items[index], MIF_DISABLED, !enabled);
    return S_OK;
}

// Steps 1 to n - 1 visit the other items once, so the scan ends even in a menu of separators. With
// 4 items and index 3, step 1 gives (3 + 1) % 4 = 0.
uint32_t FindNextMenuItem(const CMenu* menu, uint32_t index) {
    const uint32_t n = menu ? menu->GetCount() : 0;
    if (n == 0) return index;
    for (uint32_t step = 1; step < n; ++step) {
        const uint32_t i = (index + step) % n;
        if (!(menu->At(i).Flags & MIF_SEPARATOR)) return i;
    }
    return index;
}

uint32_t FindPreviousMenuItem(const CMenu* menu, uint32_t index) {
    const uint32_t n = menu ? menu->GetCount() : 0;
    if (n == 0) return index;
    for (uint32_t step = 1; step < n; ++step) {
        // Adding n first keeps the unsigned value from wrapping below zero: with n = 4 and index
        // 0, step 1 gives (0 + 4 - 1) % 4 = 3.
        const uint32_t i = (index + n - step % n) % n;
        if (!(menu->At(i).Flags & MIF_SEPARATOR)) return i;
    }
    return index;
}

// ---- The menu picture -----------------------------------------------------------------

HRESULT LoadMenuResources() {
    // Starting from empty makes a repeated call a reload. A later failure leaves the objects made
    // so far for the next release.
    ReleaseMenuResources();
    HRESULT hr = g_Graphics.CreateTexture(&g_menuTexture, kMenuTextureEdge, 1, static_cast<D3DFORMAT>(-1), false,
                                          L"MenuBase");
    if (FAILED(hr)) {
        g_menuTexture = nullptr;
        return ReportHResult(SRC_LOC, hr);
    }
    g_menuSource = new (std::nothrow) CSTexture;
    if (!g_menuSource) return Refuse(SRC_LOC, E_OUTOFMEMORY);
    hr = g_menuSource->Create(&g_Graphics, kMenuTextureEdge, static_cast<D3DFORMAT>(-1));
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    CPartialFile content;
    hr = OpenContent(&content, L"wnd.arc", L"MenuBase.png", nullptr);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    uint32_t length = 0;
    hr = content.GetSize(&length);
    if (SUCCEEDED(hr)) hr = content.Seek(0, FILE_BEGIN);
    SPictureSize size = {};
    if (SUCCEEDED(hr))
        hr = LoadPngToTexture(g_menuSource, &size, content.GetHandle(), length, L"MenuBase.png", nullptr, false,
                              nullptr, nullptr);
    // Closed before the result is checked, so the failing path lets the file go too.
    content.Close();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    hr = g_menuTexture->BindSource(g_menuSource);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

void ReleaseMenuResources() {
    if (g_menuTexture) {
        // The texture gives up the source before the source is deleted; the nulled pointers make a
        // second call harmless.
        g_menuTexture->UnbindSource();
        g_Graphics.ReleaseTexture(g_menuTexture);
    }
    g_menuTexture = nullptr;
    delete g_menuSource;
    g_menuSource = nullptr;
}

CVTexture* GetMenuTexture() { return g_menuTexture; }

}  // namespace GsMenu

void ReleaseUIControlResources() { GsMenu::ReleaseMenuResources(); }
