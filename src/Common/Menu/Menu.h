// Popup menus: the menu description, the shared menu picture and the popup-menu task that
// turns a description into items of a UI control and reports the chosen key to its owner.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"

class CVTexture;
class CSTexture;

namespace GsMenu {

class CMenu;

enum : uint32_t {
    MIF_SEPARATOR = 0x10,
    MIF_DISABLED = 0x20,
    MIF_CHECKABLE = 0x40,
    MIF_CHECKED = 0x80,
};

struct SMenuItem {
    uint32_t Key;  // reported when chosen; 0 none
    uint32_t Flags;
    CVTexture* LabelTexture;
    POINT LabelSource[8];  // display states 0 normal, 1 focused, 2 pressed, 3 disabled; 4..7 unused
    int32_t LabelWidth, LabelHeight;
    int32_t LabelOffsetX, LabelOffsetY;
    CMenu* SubMenu;  // owned by the item
};

class CMenu {
public:
    CMenu() = default;
    virtual ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HRESULT InsertItem(uint32_t index, const SMenuItem* item);
    HRESULT SetItem(uint32_t index, const SMenuItem* item);
    HRESULT GetItem(uint32_t index, SMenuItem* out) const;
    HRESULT DeleteItem(uint32_t index);
    void Clear();
    HRESULT CreateSubMenu(uint32_t index, CMenu** out);
    HRESULT DeleteSubMenu(uint32_t index);
    HRESULT DetachSubMenu(uint32_t index, CMenu** out);
    bool ContainsSubMenu(const CMenu* menu, bool deep) const;
    HRESULT SetItemCheckByKey(uint32_t key, bool checked);
    HRESULT SetItemCheckAt(uint32_t index, bool checked);
    HRESULT EnableItemByKey(uint32_t key, bool enabled);
    HRESULT EnableItemAt(uint32_t index, bool enabled);
    uint32_t GetCount() const { return static_cast<uint32_t>(m_items.size()); }
    const SMenuItem& At(uint32_t index) const { return m_items[index]; }

private:
    std::vector<SMenuItem> m_items;
};

// The next (previous) index, wrapping, that is no separator; the index itself when none is.
uint32_t FindNextMenuItem(const CMenu* menu, uint32_t index);
uint32_t FindPreviousMenuItem(const CMenu* menu, uint32_t index);

HRESULT LoadMenuResources();
void ReleaseMenuResources();
CVTexture* GetMenuTexture();

// ---- The popup-menu task

struct SPopupMenuParam {
    int32_t X, Y;
    GsUIF::CControl* Control;
    GsUIF::CItem* ParentItem;
    uint32_t RootId;
    uint32_t MovePriority, DrawPriority;
    uint8_t FocusFirst;
    uint8_t KeepLayer;
    uint8_t RightButton;
    CMenu* Menu;
};

struct SMenuPart {
    int32_t Width, Height;
    POINT Source[8];
    int32_t OffsetX, OffsetY;
    uint32_t BlendMode;
};

struct SPopupMenuStyle {
    CVTexture* Texture;
    int32_t ItemWidth, ItemHeight;
    POINT Background[8];
    POINT DisabledFocused;
    int32_t SeparatorWidth, SeparatorHeight;
    POINT SeparatorSource;
    SMenuPart Arrow, SubMenuBox, CheckMark, CheckBox;
    int32_t Spacing;
};

struct SMenuItemRecord {
    uint32_t Depth;
    SMenuItem Item;
    uint32_t DisplayState;  // 0 normal, 1 focused, 2 pressed, 3 disabled
    GsUIF::CItem* Parent;
    GsUIF::CItem* First;
    GsUIF::CItem* Last;
};

// Task event 16 to the owner.
struct SPopupMenuNotice {
    CTaskInfo* Task;
    uint32_t Kind;   // 0 closing with the chosen key, 1 asking to close
    uint32_t Value;  // kind 0: the key or 0; kind 1: 1 click elsewhere or cancel, 2 right click
};
constexpr int32_t TASK_EVENT_COMPONENT_NOTICE = 16;

constexpr uint32_t kMaxOpenLevels = 20;

class CTWork_PopupMenu : public ITaskWork {
public:
    ~CTWork_PopupMenu() override;
    HRESULT Build(CTaskInfo* task, const SPopupMenuParam* param, const SPopupMenuStyle* style);
    HRESULT BuildLevel(GsUIF::CItem* parent, uint32_t leftLink, uint32_t idBase, const CMenu* menu, uint32_t depth,
                       int32_t leftX, int32_t rightX, int32_t topY, uint32_t* idsUsed);
    void Release();
    void Close(uint32_t key);
    void EnableLevel(GsUIF::CItem* parent, bool on);
    void OpenLevel(GsUIF::CItem* item);
    void CloseLevelsFrom(GsUIF::CItem* item);
    static STaskStepResult Update(CTaskInfo* task);
    static STaskStepResult Draw(CTaskInfo* task);
    HRESULT DrawItems();
    int32_t OnNotice(GsUIF::SNotice* notice);
    int32_t OnEntry(GsUIF::SEntryParam* entry);

    GsUIF::CItem* GetMenuRoot() const { return m_menuRoot; }
    uint32_t GetOpenLevelCount() const { return m_openCount; }
    uint32_t GetFocusLevel() const { return m_focusLevel; }
    const RECT& GetBounds() const { return m_bounds; }

private:
    int32_t AskToClose(uint32_t reason);
    SMenuItemRecord* RootRecord() const;

    SPopupMenuStyle m_style = {};
    CTaskInfo* m_task = nullptr;
    GsUIF::CControl* m_control = nullptr;
    GsUIF::CItem* m_menuRoot = nullptr;
    RECT m_bounds = {};
    uint32_t m_openCount = 0;
    GsUIF::CItem* m_openLevels[kMaxOpenLevels] = {};
    uint32_t m_focusLevel = 0;
    bool m_itemFocused = false;
    bool m_mouseReleased = false;
    bool m_rightReleased = false;
    bool m_keepLayer = false;
    bool m_rightButton = false;
    bool m_layerPushed = false;
    uint32_t m_mouseMask = 1;
};

HRESULT OpenPopupMenu(CTaskInfo** slot, CTaskInfo* parent, const SPopupMenuParam* param);
bool IsPopupMenuOpen(CTaskInfo* task);
bool PopupMenuHasFocus(CTaskInfo* task);
void ClosePopupMenu(CTaskInfo* task);
int32_t PopupMenuItemProc(GsUIF::CItem* item, uint32_t message, void* param, void* userData);
// The look that OpenPopupMenu uses, over the given texture.
void FillPopupMenuStyle(SPopupMenuStyle* style, CVTexture* texture);

}  // namespace GsMenu
