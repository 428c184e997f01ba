/*
 * Keeps buttons and scroll bars in a set under 16-bit ids, each standing on a child item of one
 * screen item that Create makes. The Add calls go through AddCore, which gets a container from a
 * factory, creates its item and registers it in a map. Notices from the child items reach
 * SetItemProc, which finds the container through the reporting item and passes it to the button or
 * scroll bar handler; these update the look and run the installed callback. A callback may remove
 * containers or the whole set, so disposal is put off while a notice runs. Create has to come
 * before the Add calls.
 */
#include "Common/UserInterface/LocalControlerUtil/LUIControl.h"

#include <new>
#include <set>

#include "Common/SoundControl/Utility_Sound.h"
#include "Common/UserInterface/LocalControlerUtil/LUIControlLocal.h"

using GsUIF::CItem;
using namespace LUIDetail;

// ---- CLUICtrl -------------------------------------------------------------------------

namespace {

// Ids in use by the screen items of all sets in the program. Create takes one and Reset gives it
// back.
std::set<uint16_t> g_idPool;
constexpr uint16_t kFirstPoolId = 10000;

// Returns the lowest free id from 10000 up, or -1 when none is left. The set is sorted, so the
// walk stops at the first gap: with 10000, 10001 and 10003 taken, id reaches 10002, differs from
// 10003 and is used.
int32_t TakePoolId() {
    // Wider than the 16-bit ids on purpose: with the pool full the count reaches 65536, which a
    // uint16_t would wrap to 0 and the test below would miss.
    uint32_t id = kFirstPoolId;
    for (auto it = g_idPool.lower_bound(kFirstPoolId); it != g_idPool.end() && *it == id; ++it) ++id;
    if (id > 0xFFFF) return -1;
    g_idPool.insert(static_cast<uint16_t>(id));
    return static_cast<int32_t>(id);
}

// The three defaults do nothing and succeed. They keep the callback slots non-null, so the notice
// handlers can call a slot without testing it.
HRESULT DefaultButtonEvent(uint16_t, CLUIButton*, bool, void*) { return S_OK; }
HRESULT DefaultNotice(uint16_t, ILUIContainer*, GsUIF::SNotice*, void*, uint8_t*) { return S_OK; }
HRESULT DefaultScrollEvent(uint16_t, CLUIScrollBar*, GsUIF::SNotice*, void*) { return S_OK; }

// A null callback puts the default back.
template <typename Fn>
HRESULT Install(Fn& slot, Fn fn, Fn fallback) {
    slot = fn ? fn : fallback;
    return S_OK;
}

// Used around callbacks: a failing one is reported, but its result does not change how the notice
// is answered.
void Check(const SSourceLocation& loc, HRESULT hr) {
    if (FAILED(hr)) ReportHResult(loc, hr);
}

// Depth of notices being handed to callbacks. A container removed from inside one is still
// in use by the item's own class handler that sent the notice: it goes at the frame's end.
int32_t g_noticeDepth = 0;

// Counts in the constructor and destructor, so each return path of SetItemProc balances the depth.
// Notices can nest when a callback triggers another one; the depth is back at 0 only after the
// outermost.
struct SNoticeScope {
    SNoticeScope() { ++g_noticeDepth; }
    ~SNoticeScope() { --g_noticeDepth; }
};

// The root is tested too because the deferred deletion is queued on it. Without a root, disposal
// happens at once.
bool InsideNotice() { return g_noticeDepth > 0 && GetUIRoot(); }

// Takes over a container that has already left the map. Outside a notice it is deleted here;
// inside one it is queued together with its item.
void DisposeContainer(ILUIContainer* container) {
    if (!InsideNotice()) {
        delete container;
        return;
    }
    CLUISpriteControl* control = dynamic_cast<CLUISpriteControl*>(container);
    // Only a sprite control can name its item; another kind of container is queued with a null
    // item.
    GetUIRoot()->DeferDelete(control ? control->GetItem() : nullptr, container);
}

}  // namespace

// The enumeration cursor has to start at end, because GetNextButton compares it with end before it
// moves on.
CLUICtrl::CLUICtrl() {
    ResetCallbacks();
    m_enumeration = m_containers.end();
}

CLUICtrl::~CLUICtrl() { Reset(); }

void CLUICtrl::ResetCallbacks() {
    m_click = m_focus = m_press = m_pressLost = m_focusLost = DefaultButtonEvent;
    m_input = m_focusArrive = m_focusLeave = DefaultNotice;
    for (ScrollBarEventFn& fn : m_scrollCallbacks) fn = DefaultScrollEvent;
}

// Starts from an empty set: Reset drops earlier containers, the owner context and the callbacks,
// so these have to be installed after Create, not before.
HRESULT CLUICtrl::Create(const wchar_t*) {
    Reset();
    GsUIF::CControl* control = GetUIRoot();
    if (!control || !control->GetRootItem()) return Refuse(SRC_LOC, E_NO_ITEM);
    const int32_t id = TakePoolId();
    if (id < 0) return Refuse(SRC_LOC, E_OUTOFMEMORY);
    HRESULT hr = GsUIF::CreateScreenItem(&m_ownItem, control, control->GetRootItem(), static_cast<uint16_t>(id), this,
                                         static_cast<CDebugHierarchy*>(this), SetItemProc, this, 0);
    if (FAILED(hr)) {
        // The id was taken before the item was made, so a failed creation has to hand it back or
        // it would stay in use for the rest of the run.
        g_idPool.erase(static_cast<uint16_t>(id));
        m_ownItem = nullptr;
        return ReportHResult(SRC_LOC, hr);
    }
    m_ownId = id;
    return S_OK;
}

// Puts the set back to its state after construction and may be called repeatedly. The containers
// go before the set's own item, which is the parent of their items.
void CLUICtrl::Reset() {
    m_focused = nullptr;
    while (!m_containers.empty()) {
        ILUIContainer* container = m_containers.begin()->second;
        // The entry leaves the map before the container is disposed of, so nothing can find a
        // container that is being deleted.
        m_containers.erase(m_containers.begin());
        DisposeContainer(container);
    }
    m_enumeration = m_containers.end();
    if (m_ownId >= 0) {
        if (!g_idPool.erase(static_cast<uint16_t>(m_ownId))) LogReport(SRC_LOC, REPORT_ERROR, L"error");
        m_ownId = -1;
    }
    if (m_ownItem) {
        GsUIF::CControl* control = GetUIRoot();
        // The item is touched only if the control still lists it, since the control may have
        // released it already.
        if (control && control->ContainsItem(m_ownItem)) {
            if (InsideNotice()) {
                // The set may be gone by the time the item is deleted.
                m_ownItem->SetHandler(nullptr);
                m_ownItem->SetUserData(nullptr);
                control->DeferDelete(m_ownItem, nullptr);
            } else {
                control->DeleteItem(m_ownItem);
            }
        }
        m_ownItem = nullptr;
    }
    m_context = nullptr;
    ResetCallbacks();
    m_lastClicked = -1;
}

HRESULT CLUICtrl::SetOwnerContext(void* context) {
    m_context = context;
    return S_OK;
}
HRESULT CLUICtrl::SetClickCallback(ButtonEventFn fn) { return Install(m_click, fn, DefaultButtonEvent); }
HRESULT CLUICtrl::SetFocusCallback(ButtonEventFn fn) { return Install(m_focus, fn, DefaultButtonEvent); }
HRESULT CLUICtrl::SetPressCallback(ButtonEventFn fn) { return Install(m_press, fn, DefaultButtonEvent); }
HRESULT CLUICtrl::SetPressLostCallback(ButtonEventFn fn) { return Install(m_pressLost, fn, DefaultButtonEvent); }
HRESULT CLUICtrl::SetFocusLostCallback(ButtonEventFn fn) { return Install(m_focusLost, fn, DefaultButtonEvent); }
HRESULT CLUICtrl::SetInputCallback(NoticeFn fn) { return Install(m_input, fn, DefaultNotice); }
HRESULT CLUICtrl::SetFocusArriveCallback(NoticeFn fn) { return Install(m_focusArrive, fn, DefaultNotice); }
HRESULT CLUICtrl::SetFocusLeaveCallback(NoticeFn fn) { return Install(m_focusLeave, fn, DefaultNotice); }

// Acts on the set's own item only; the state of the single controls is left as it is. Fails before
// Create and after Reset.
HRESULT CLUICtrl::SetEnabled(bool enabled) {
    if (!m_ownItem) return Refuse(SRC_LOC, E_NO_ITEM);
    m_ownItem->SetEnabled(enabled);
    return S_OK;
}

// Runs in ascending id order and stops at the first failure, so containers with higher ids get no
// update in that pass.
HRESULT CLUICtrl::Update(uint32_t value) {
    for (auto& entry : m_containers) {
        HRESULT hr = entry.second->Update(value);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

// Draws in ascending id order, so higher ids come later. Results of the single draws are ignored
// and one failure does not stop the rest.
HRESULT CLUICtrl::Draw(uint32_t opacity) {
    for (auto& entry : m_containers) entry.second->Draw(opacity);
    return S_OK;
}

// Factories are called twice by AddCore: first with a null container, to create it, then with the
// registered one, to finish it. This one has nothing to do the second time.
HRESULT CLUICtrl::DefaultButtonFactory(ILUIContainer** container, void*) {
    if (!container) return E_INVALIDARG;
    if (*container) return S_OK;
    try {
        *container = new CLUIButton;
    } catch (const std::bad_alloc&) {
        // Exceptions are turned into result codes here, because AddCore judges a factory by its
        // HRESULT alone.
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : %hs", e.what());
        return E_FAIL;
    }
    return S_OK;
}

// Follows the same two-call rule as DefaultButtonFactory: creates when the pointer is null and
// leaves an existing container alone.
HRESULT CLUICtrl::DefaultScrollBarFactory(ILUIContainer** container, void*) {
    if (!container) return E_INVALIDARG;
    if (*container) return S_OK;
    try {
        *container = new CLUIScrollBar;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : %hs", e.what());
        return E_FAIL;
    }
    return S_OK;
}

// Common path of all Add calls. It creates the container, checks its kind, makes the item,
// attaches the two, registers the id and calls the factory again. The callers have already tested
// m_ownItem and the factory, which are used here without a check.
HRESULT CLUICtrl::AddCore(uint16_t id, bool scrollBar, const RECT& rect, FactoryFn factory, void* argument,
                          ILUIContainer** out) {
    ILUIContainer* container = nullptr;
    HRESULT hr = factory(&container, argument);
    if (FAILED(hr) || !container) {
        // A factory may have stored a container and still report failure, so it is deleted here;
        // deleting null does nothing.
        delete container;
        return ReportHResult(SRC_LOC, FAILED(hr) ? hr : E_FAIL);
    }
    // Only the cast for the requested kind is tried, so a button factory passed to
    // AddCustomScrollBar leaves both pointers null and is refused.
    CLUIButton* button = scrollBar ? nullptr : dynamic_cast<CLUIButton*>(container);
    CLUIScrollBar* bar = scrollBar ? dynamic_cast<CLUIScrollBar*>(container) : nullptr;
    if (!button && !bar) {
        delete container;
        return Refuse(SRC_LOC, E_WRONG_KIND);
    }
    GsUIF::SItemParam param = {};
    param.Id = id;
    param.Flags = scrollBar ? 9 : 5;
    param.X = rect.left;
    param.Y = rect.top;
    // Turns edges into a size: left 10 and right 110 give a width of 100.
    param.Width = rect.right - rect.left;
    param.Height = rect.bottom - rect.top;
    param.NavUp = GsUIF::NAV_PREVIOUS_SIBLING;
    param.NavDown = GsUIF::NAV_NEXT_SIBLING;
    param.NavLeft = GsUIF::NAV_PREVIOUS_SIBLING;
    param.NavRight = GsUIF::NAV_NEXT_SIBLING;
    // SetItemProc casts this pointer straight back to ILUIContainer*, so it has to be stored as
    // that type and not as the button or bar pointer, whose address may differ.
    param.Owner1 = container;
    param.Owner2 = static_cast<CDebugHierarchy*>(this);
    // The geometry is given to the control before its item exists, so both start from the same
    // rectangle.
    if (button) button->InitRect(param.X, param.Y, param.Width, param.Height);
    if (bar) bar->InitRect(param.X, param.Y, param.Width, param.Height);
    CItem* item = nullptr;
    GsUIF::SScrollBarCreate create = {6, param.Width, 0};
    hr = m_ownItem->GetControl()->CreateItem(&item, m_ownItem, scrollBar ? L"ScrollBar" : L"Button", &param,
                                             scrollBar ? &create : nullptr);
    if (FAILED(hr)) {
        // Only what this add made goes: a container that already uses the id stays.
        delete container;
        return ReportHResult(SRC_LOC, hr);
    }
    if (bar) {
        // The class form has to be read from the item's user data now, before Attach below puts
        // the bar's own form in its place.
        GsUIF::CScrollBarForm* form = dynamic_cast<GsUIF::CScrollBarForm*>(static_cast<GsUIF::IItemForm*>(item->GetUserData()));
        const GsUIF::SScrollRange range = {0, 100, 1, 10};
        if (!form || !GsUIF::SetScrollRange(form, &range)) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            // The bar is not attached yet at this point, so the item and the container are removed
            // separately.
            m_ownItem->GetControl()->DeleteItem(item);
            delete container;
            return E_FAIL;
        }
        GsUIF::SetScrollBarValue(form, &range, 0);
        form->SetBoxSize(param.Width);
        // Start layout with square arrows as high as the bar is wide: 16 by 200 gives a top arrow
        // at 0 to 16, a track at 16 to 184 and a bottom arrow at 184 to 200. Part 0 is the top
        // arrow, 1 the bottom arrow and 2 the track. A custom bar arrives with an empty rectangle,
        // so its parts are empty too.
        const RECT top = {0, 0, param.Width, param.Width};
        const RECT track = {0, param.Width, param.Width, param.Height - param.Width};
        const RECT bottom = {0, param.Height - param.Width, param.Width, param.Height};
        form->SetPartRect(0, &top);
        form->SetPartRect(2, &track);
        form->SetPartRect(1, &bottom);
        form->UpdateLayout();
        bar->Attach(item, CLUIScrollBar::ItemProc, static_cast<GsUIF::IItemForm*>(bar));
        // Gives the bar the same range and page size as its form.
        bar->SetRange(range.Min, range.Max);
        bar->SetPageSize(range.PageSize);
    } else {
        button->Attach(item, CLUIButton::ItemProc, static_cast<GsUIF::IItemForm*>(button));
    }
    item->SetLayer(static_cast<int32_t>(m_ownItem->GetControl()->GetLayer(false)));
    try {
        m_containers.emplace(id, container);
    } catch (const std::bad_alloc&) {
        delete container;
        return Refuse(SRC_LOC, E_OUTOFMEMORY);
    }
    // Second factory call: the container now has its item and is registered, so a custom factory
    // can set position, size and images here.
    hr = factory(&container, argument);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        auto it = m_containers.find(id);
        // The factory may have removed the container itself or changed the pointer, so it is
        // deleted only if the map still holds this very container under the id.
        if (it != m_containers.end() && it->second == container) DeleteContainer(it);
        return hr;
    }
    if (out) *out = container;
    return S_OK;
}

// The images array must hold kLUIImageCount entries, as all of them are read. The texture is
// passed on untested; AddButtonDef is the one that refuses null.
HRESULT CLUICtrl::AddButton(uint16_t id, const RECT* rect, CVTexture* texture, const SLUIImage* images,
                            CLUIButton** out) {
    if (!m_ownItem) return Refuse(SRC_LOC, E_NO_ITEM);
    if (!rect || !images) return Refuse(SRC_LOC, E_INVALIDARG);
    ILUIContainer* container = nullptr;
    HRESULT hr = AddCore(id, false, *rect, DefaultButtonFactory, nullptr, &container);
    if (FAILED(hr)) return hr;
    // Needs no null test: AddCore fails with E_WRONG_KIND unless the container is a button.
    CLUIButton* button = dynamic_cast<CLUIButton*>(container);
    button->SetTexture(texture);
    for (uint32_t i = 0; i < kLUIImageCount; ++i) button->SetImage(i, &images[i]);
    button->UpdateItemRect();
    if (out) *out = button;
    return S_OK;
}

HRESULT CLUICtrl::AddButtonDef(uint16_t id, const SLUIButtonDef* def, CLUIButton** out) {
    if (!m_ownItem) return Refuse(SRC_LOC, E_NO_ITEM);
    if (!def || !def->Texture) return Refuse(SRC_LOC, E_INVALIDARG);
    // Position and size become edges, which AddCore turns back into a size: X 10 and Width 100
    // give right 110, then width 100 again.
    const RECT rect = {def->X, def->Y, def->X + def->Width, def->Y + def->Height};
    return AddButton(id, &rect, def->Texture, def->Images, out);
}

// The button starts with an empty rectangle at 0, 0. Its factory is expected to size it in the
// second call, or the caller afterwards.
HRESULT CLUICtrl::AddCustomButton(uint16_t id, FactoryFn factory, void* argument, CLUIButton** out) {
    if (!m_ownItem) return Refuse(SRC_LOC, E_NO_ITEM);
    if (!factory) return Refuse(SRC_LOC, E_INVALIDARG);
    ILUIContainer* container = nullptr;
    HRESULT hr = AddCore(id, false, RECT{}, factory, argument, &container);
    if (FAILED(hr)) return hr;
    if (out) *out = dynamic_cast<CLUIButton*>(container);
    return S_OK;
}

// Lets AddCore build a bar with the standard layout, then replaces page size, box size, part
// rectangles and images with those of the definition.
HRESULT CLUICtrl::AddScrollBarDef(uint16_t id, const SLUIScrollBarDef* def, CLUIScrollBar** out) {
    if (!m_ownItem) return Refuse(SRC_LOC, E_NO_ITEM);
    if (!def || !def->Texture) return Refuse(SRC_LOC, E_INVALIDARG);
    const RECT rect = {def->X, def->Y, def->X + def->Width, def->Y + def->Height};
    ILUIContainer* container = nullptr;
    HRESULT hr = AddCore(id, true, rect, DefaultScrollBarFactory, nullptr, &container);
    if (FAILED(hr)) return hr;
    CLUIScrollBar* bar = dynamic_cast<CLUIScrollBar*>(container);
    GsUIF::CScrollBarForm* form = bar->GetForm();
    bar->SetPageSize(def->PageSize);
    bar->SetRange(bar->GetRangeRecord().Min, bar->GetRangeRecord().Max);
    // Length 0 lets the box be sized from page and range; another value fixes it.
    if (def->BoxLength == 0) {
        form->SetFixedBoxSize(false);
    } else {
        form->SetFixedBoxSize(true);
        form->SetBoxSize(def->BoxLength);
    }
    // Replaces the square arrows set by AddCore: width 16, height 200 and arrow length 20 give
    // arrows at 0 to 20 and 180 to 200 with the track between them.
    const int32_t w = def->Width, h = def->Height, l = def->ArrowLength;
    const RECT top = {0, 0, w, l}, track = {0, l, w, h - l}, bottom = {0, h - l, w, h};
    form->SetPartRect(0, &top);
    form->SetPartRect(2, &track);
    form->SetPartRect(1, &bottom);
    form->UpdateLayout();
    bar->SetTexture(def->Texture);
    for (uint32_t i = 0; i < kLUIImageCount; ++i) {
        bar->SetTopArrowImage(i, &def->TopArrow[i]);
        bar->SetBottomArrowImage(i, &def->BottomArrow[i]);
    }
    // Handed out before the frames are set up, so the caller has the pointer even when that last
    // step fails.
    if (out) *out = bar;
    // A failing frame set-up is returned; the bar stays registered.
    hr = bar->SetFrames(&def->TrackFrame, def->TrackOffsets, &def->BoxFrame, def->BoxOffsets, def->Texture);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT CLUICtrl::AddCustomScrollBar(uint16_t id, FactoryFn factory, void* argument, CLUIScrollBar** out) {
    if (!m_ownItem) return Refuse(SRC_LOC, E_NO_ITEM);
    if (!factory) return Refuse(SRC_LOC, E_INVALIDARG);
    ILUIContainer* container = nullptr;
    HRESULT hr = AddCore(id, true, RECT{}, factory, argument, &container);
    if (FAILED(hr)) return hr;
    if (out) *out = dynamic_cast<CLUIScrollBar*>(container);
    return S_OK;
}

// Compares the pointer as well as the id, because a callback may have removed the container and
// added another under the same id.
bool CLUICtrl::HoldsContainer(uint16_t id, const ILUIContainer* container) const {
    auto it = m_containers.find(id);
    return it != m_containers.end() && it->second == container;
}

// Single exit for one container: clears the focus pointer and the cursor if they refer to it,
// erases the entry and only then disposes of it. Skipping the first two steps would leave them
// dangling.
void CLUICtrl::DeleteContainer(std::map<uint16_t, ILUIContainer*>::iterator it) {
    ILUIContainer* container = it->second;
    if (m_focused == container) m_focused = nullptr;
    if (m_enumeration == it) m_enumeration = m_containers.end();
    m_containers.erase(it);
    DisposeContainer(container);
}

// Removes only a button; an id that belongs to a scroll bar is refused and stays.
HRESULT CLUICtrl::RemoveButton(uint16_t id) {
    auto it = m_containers.find(id);
    if (it == m_containers.end()) return Refuse(SRC_LOC, E_NOT_FOUND);
    if (!dynamic_cast<CLUIButton*>(it->second)) return Refuse(SRC_LOC, E_WRONG_KIND);
    DeleteContainer(it);
    return S_OK;
}

HRESULT CLUICtrl::RemoveScrollBar(uint16_t id) {
    auto it = m_containers.find(id);
    if (it == m_containers.end()) return Refuse(SRC_LOC, E_NOT_FOUND);
    if (!dynamic_cast<CLUIScrollBar*>(it->second)) return Refuse(SRC_LOC, E_WRONG_KIND);
    DeleteContainer(it);
    return S_OK;
}

HRESULT CLUICtrl::Remove(uint16_t id) {
    auto it = m_containers.find(id);
    if (it == m_containers.end()) return Refuse(SRC_LOC, E_NOT_FOUND);
    DeleteContainer(it);
    // Ends a running enumeration whichever entry was removed; RemoveButton and RemoveScrollBar end
    // it only when the cursor stood on that entry.
    m_enumeration = m_containers.end();
    return S_OK;
}

void CLUICtrl::RemoveAllButtons() {
    for (auto it = m_containers.begin(); it != m_containers.end();) {
        // Taken before the deletion, since erasing from a map invalidates the iterator of the
        // erased entry but no other.
        auto next = std::next(it);
        if (dynamic_cast<CLUIButton*>(it->second)) DeleteContainer(it);
        it = next;
    }
}

void CLUICtrl::RemoveAllScrollBars() {
    for (auto it = m_containers.begin(); it != m_containers.end();) {
        auto next = std::next(it);
        if (dynamic_cast<CLUIScrollBar*>(it->second)) DeleteContainer(it);
        it = next;
    }
}

ILUIContainer* CLUICtrl::Find(uint16_t id) const {
    auto it = m_containers.find(id);
    return it == m_containers.end() ? nullptr : it->second;
}
// Null means either that the id is unknown or that it belongs to another kind of control.
CLUIButton* CLUICtrl::GetButton(uint16_t id) const { return dynamic_cast<CLUIButton*>(Find(id)); }
CLUIScrollBar* CLUICtrl::GetScrollBar(uint16_t id) const { return dynamic_cast<CLUIScrollBar*>(Find(id)); }

// Starts an enumeration in ascending id order. The cursor is a member, so a set supports one
// enumeration at a time.
CLUIButton* CLUICtrl::GetFirstButton() {
    m_enumeration = m_containers.begin();
    while (m_enumeration != m_containers.end() && !dynamic_cast<CLUIButton*>(m_enumeration->second)) ++m_enumeration;
    return m_enumeration == m_containers.end() ? nullptr : dynamic_cast<CLUIButton*>(m_enumeration->second);
}

// Moves past the current entry to the next button. Returns null once the end is reached, and also
// when the current button was removed in between.
CLUIButton* CLUICtrl::GetNextButton() {
    if (m_enumeration == m_containers.end()) return nullptr;
    ++m_enumeration;
    while (m_enumeration != m_containers.end() && !dynamic_cast<CLUIButton*>(m_enumeration->second)) ++m_enumeration;
    return m_enumeration == m_containers.end() ? nullptr : dynamic_cast<CLUIButton*>(m_enumeration->second);
}

// Gives -1 for no focus, which cannot be mistaken for an id since ids are 16-bit and unsigned.
int32_t CLUICtrl::GetFocusId() const { return m_focused ? m_focused->GetId() : -1; }

// Reading clears the value, so one click is reported once; -1 means none since the last call. A
// second click before the read replaces the first.
int32_t CLUICtrl::TakeLastClickedId() {
    const int32_t id = m_lastClicked;
    m_lastClicked = -1;
    return id;
}

CLUIButton* CLUICtrl::ButtonOrReport(uint16_t id) const {
    CLUIButton* button = GetButton(id);
    if (!button) LogReport(SRC_LOC, REPORT_ERROR, L"error");
    return button;
}

// Body of a whole method: it expects a parameter named id, declares button and hr and returns on
// every path, so nothing may follow it.
#define LUI_BUTTON_CALL(call)                              \
    CLUIButton* button = ButtonOrReport(id);               \
    if (!button) return E_NOT_FOUND;                       \
    HRESULT hr = button->call;                             \
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);     \
    return hr

HRESULT CLUICtrl::SetButtonState(uint16_t id, uint32_t state) { LUI_BUTTON_CALL(SetState(state)); }
HRESULT CLUICtrl::SetButtonSubState(uint16_t id, uint32_t subState) { LUI_BUTTON_CALL(SetSubState(subState)); }
HRESULT CLUICtrl::SetButtonNavigationLeft(uint16_t id, uint32_t link) { LUI_BUTTON_CALL(SetNavigationLeft(link)); }
HRESULT CLUICtrl::SetButtonNavigationRight(uint16_t id, uint32_t link) { LUI_BUTTON_CALL(SetNavigationRight(link)); }
HRESULT CLUICtrl::SetButtonNavigationUp(uint16_t id, uint32_t link) { LUI_BUTTON_CALL(SetNavigationUp(link)); }
HRESULT CLUICtrl::SetButtonNavigationDown(uint16_t id, uint32_t link) { LUI_BUTTON_CALL(SetNavigationDown(link)); }
HRESULT CLUICtrl::SetButtonPosition(uint16_t id, int32_t x, int32_t y) { LUI_BUTTON_CALL(SetPosition(x, y)); }
HRESULT CLUICtrl::SetButtonSize(uint16_t id, int32_t w, int32_t h) { LUI_BUTTON_CALL(SetSize(w, h)); }
HRESULT CLUICtrl::SetButtonScale(uint16_t id, float x, float y) { LUI_BUTTON_CALL(SetScale(x, y)); }
HRESULT CLUICtrl::SetButtonPivot(uint16_t id, float x, float y) { LUI_BUTTON_CALL(SetPivot(x, y)); }

// Splits an image index into state and sub-state by the seven-image rule: 5 = 1 x 3 + 2 gives
// state 1 and sub-state 2. If the state cannot be set, the sub-state is left alone.
HRESULT CLUICtrl::SetButtonImageIndex(uint16_t id, uint32_t index) {
    CLUIButton* button = ButtonOrReport(id);
    if (!button) return E_NOT_FOUND;
    if (index >= kLUIImageCount) return Refuse(SRC_LOC, E_INVALIDARG);
    HRESULT hr = button->SetState(static_cast<uint32_t>(ImageIndexToState(static_cast<int32_t>(index))));
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    hr = button->SetSubState(static_cast<uint32_t>(ImageIndexToSubState(static_cast<int32_t>(index))));
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

// Returns S_FALSE when the button has no item or did not end up focused. SUCCEEDED is true for
// that as well, so callers have to compare with S_OK.
HRESULT CLUICtrl::FocusButton(uint16_t id, bool byMouse) {
    CLUIButton* button = ButtonOrReport(id);
    if (!button) return E_NOT_FOUND;
    CItem* item = button->GetItem();
    if (!item) return S_FALSE;
    return item->SetFocus(byMouse) && item->IsFocused() ? S_OK : S_FALSE;
}

// Clears the focus of the whole UI control, whichever set holds it. This is why it is static;
// m_focused is not written here.
HRESULT CLUICtrl::ClearFocus(bool byMouse) {
    if (GsUIF::CControl* control = GetUIRoot()) control->SetFocus(nullptr, byMouse);
    return S_OK;
}

// ---- Notices --------------------------------------------------------------------------

int32_t CLUICtrl::SetItemProc(CItem* item, uint32_t message, void* param, void* userData) {
    CLUICtrl* self = static_cast<CLUICtrl*>(userData);
    if (message == GsUIF::UIM_DESTROY && self && item == self->m_ownItem) {
        self->m_ownItem = nullptr;  // the control went first (its release deletes every item)
        return 0;
    }
    GsUIF::SNotice* notice = static_cast<GsUIF::SNotice*>(param);
    // Only notices reported by direct children of the set's item are handled here; everything else
    // gets the default treatment.
    if (message != GsUIF::UIM_NOTIFY || !self || !notice || !notice->Reporter ||
        notice->Reporter->GetParent() != self->m_ownItem)
        return GsUIF::DefItemProc(item, message, param, userData);
    ILUIContainer* container = static_cast<ILUIContainer*>(notice->Reporter->GetOwner1());
    if (!container) return 0;
    // Opened before the hook runs, so a container removed by the hook or by a callback lives until
    // this notice is done.
    SNoticeScope scope;
    // The hook sees the notice first. True ends the handling with the hook's result, or 9 if it
    // wrote none; false lets the normal routing go on.
    if (container->NoticeHook) {
        int32_t result = 9;
        if (container->NoticeHook(container, notice, &result)) return result;
    }
    const uint16_t id = notice->Reporter->GetId();
    const wchar_t* cls = notice->Reporter->GetClassName();
    // Item class and container type both have to match; otherwise the notice is answered with 0.
    if (wcscmp(cls, L"Button") == 0)
        if (CLUIButton* button = dynamic_cast<CLUIButton*>(container)) return self->OnButtonNotice(id, button, notice);
    if (wcscmp(cls, L"ScrollBar") == 0)
        if (CLUIScrollBar* bar = dynamic_cast<CLUIScrollBar*>(container)) return self->OnScrollBarNotice(id, bar, notice);
    return 0;
}

// Sets the sub-state before the callback, so the callback sees the new look and can override it.
// After a callback the set may be gone, so its members are touched only behind the m_life check.
int32_t CLUICtrl::OnButtonNotice(uint16_t id, CLUIButton* button, GsUIF::SNotice* notice) {
    uint8_t handled = 0;
    switch (notice->Code) {
    case GsUIF::UIN_FOCUS_BY_MOUSE:
    case GsUIF::UIN_FOCUS_BY_KEY:
        button->SetSubState(1);
        // The flag tells the callback how the focus came: true by key, false by mouse.
        Check(SRC_LOC, m_focus(id, button, notice->Code == GsUIF::UIN_FOCUS_BY_KEY, m_context));
        return 0;
    case GsUIF::UIN_PRESSED:
        button->SetSubState(2);
        Check(SRC_LOC, m_press(id, button, false, m_context));
        return 0;
    case GsUIF::UIN_PRESS_LOST:
        button->SetSubState(0);
        Check(SRC_LOC, m_pressLost(id, button, false, m_context));
        return 0;
    case GsUIF::UIN_FOCUS_LOST:
        button->SetSubState(0);
        Check(SRC_LOC, m_focusLost(id, button, false, m_context));
        return 0;
    case GsUIF::UIN_FOCUS_ARRIVE: {
        const std::weak_ptr<const char> life = m_life;
        Check(SRC_LOC, m_focusArrive(id, button, notice, m_context, &handled));
        // A non-zero handled keeps m_focused unchanged and is returned to the sender. Otherwise
        // the button becomes the focused one, unless the callback removed it.
        if (!life.expired() && !handled) m_focused = HoldsContainer(id, button) ? button : nullptr;
        return handled;
    }
    case GsUIF::UIN_FOCUS_LEAVE: {
        const std::weak_ptr<const char> life = m_life;
        Check(SRC_LOC, m_focusLeave(id, button, notice, m_context, &handled));
        if (!life.expired() && !handled) m_focused = nullptr;
        return handled;
    }
    case GsUIF::UIN_INPUT:
        Check(SRC_LOC, m_input(id, button, notice, m_context, &handled));
        return handled;
    case GsUIF::UIN_CLICK:
    case GsUIF::UIN_DECIDE:
        button->SetSubState(1);
        // Only state 0 counts as a click. A button in another state, such as a selected one, runs
        // the focus callback instead and leaves m_lastClicked alone.
        if (button->GetState() == 0) {
            // Stored before the callback, which can then already read it and may delete the set.
            m_lastClicked = id;
            Check(SRC_LOC, m_click(id, button, notice->Code == GsUIF::UIN_DECIDE, m_context));
        } else {
            Check(SRC_LOC, m_focus(id, button, false, m_context));
        }
        return 0;
    default: return 0;
    }
}

int32_t CLUICtrl::OnScrollBarNotice(uint16_t id, CLUIScrollBar* bar, GsUIF::SNotice* notice) {
    // Callback numbers run from 1 to 8 while the array starts at 0, so call(4) runs
    // m_scrollCallbacks[3].
    auto call = [&](uint32_t number) { Check(SRC_LOC, m_scrollCallbacks[number - 1](id, bar, notice, m_context)); };
    switch (notice->Code) {
    case GsUIF::UIN_FOCUS_BY_MOUSE:
    // Unlike for a button, only the look changes here; no callback is run.
    case GsUIF::UIN_FOCUS_BY_KEY: bar->SetSubState(1); return 0;
    case GsUIF::UIN_PRESSED:
        bar->SetSubState(2);
        call(4);
        return 0;
    case GsUIF::UIN_PRESS_LOST:
        bar->SetSubState(0);
        call(1);
        return 0;
    case GsUIF::UIN_FOCUS_LOST:
        bar->SetSubState(0);
        call(2);
        return 0;
    case GsUIF::UIN_FOCUS_ARRIVE: {
        const std::weak_ptr<const char> life = m_life;
        call(7);
        // There is no handled flag for scroll bars, so the callback cannot keep the focus from
        // being recorded.
        if (!life.expired()) m_focused = HoldsContainer(id, bar) ? bar : nullptr;
        return 0;
    }
    case GsUIF::UIN_FOCUS_LEAVE: {
        const std::weak_ptr<const char> life = m_life;
        call(8);
        if (!life.expired()) m_focused = nullptr;
        return 0;
    }
    case GsUIF::UIN_INPUT: call(6); return 0;
    case GsUIF::UIN_PART_ENTER: {
        const int32_t part = static_cast<int32_t>(static_cast<GsUIF::SNoticePart*>(notice)->Part);
        bar->SetSubState(1);
        // Sounds only on entering a different part numbered 0 to 2, so repeated notices for the
        // same part stay silent.
        if (part != bar->GetCurrentPart() && part >= 0 && part <= 2) RequestSystemSound(0);
        call(3);
        // Set after the callback, which can therefore still read the previous part. The bar is
        // still there even if the callback removed it, because disposal waits.
        bar->SetCurrentPart(part);
        return 0;
    }
    case GsUIF::UIN_PART_PRESS:
        bar->SetSubState(2);
        call(4);
        return 0;
    case GsUIF::UIN_PART_LOST:
        // Here the part is cleared before the callback, which already sees -1.
        bar->SetCurrentPart(-1);
        bar->SetSubState(0);
        call(1);
        return 0;
    case GsUIF::UIN_PART_LEAVE:
        bar->SetCurrentPart(-1);
        bar->SetSubState(0);
        call(2);
        return 0;
    case GsUIF::UIN_VALUE:
        // A value notice without a change makes no sound but still reaches the callback.
        if (static_cast<GsUIF::SNoticeValue*>(notice)->Change != 0) RequestSystemSound(0);
        call(5);
        return 0;
    default: return 0;
    }
}
