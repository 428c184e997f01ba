#include "Common/UserInterface/LocalControlerUtil/LUIControl.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <set>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/SoundControl/SoundServices.h"
#include "Lib/app/Report.h"

using GsUIF::CItem;

namespace {

constexpr HRESULT E_NOT_FOUND = static_cast<HRESULT>(0x80070490);
constexpr HRESULT E_WRONG_KIND = static_cast<HRESULT>(0x8007000D);  // ERROR_INVALID_DATA
constexpr HRESULT E_NO_ITEM = E_PENDING;  // 0x8000000A

HRESULT Refuse(const SSourceLocation& loc, HRESULT hr) {
    LogReport(loc, REPORT_ERROR, L"error");
    return hr;
}

int32_t Trunc(float v) { return static_cast<int32_t>(v); }

}  // namespace

int32_t ImageIndexToState(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(kLUIImageCount)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return -1;
    }
    return index == 6 ? 2 : index / 3;
}

int32_t ImageIndexToSubState(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(kLUIImageCount)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return -1;
    }
    return index == 6 ? 0 : index % 3;
}

int32_t ComputeImageIndex(uint32_t state, uint32_t subState) {
    if (state >= 3 || subState >= 3) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return -1;
    }
    return state == 2 ? 6 : static_cast<int32_t>(state * 3 + subState);
}

// ---- CLUISpriteControl ---------------------------------------------------------------

void CLUISpriteControl::Attach(CItem* item, GsUIF::ItemProc proc, GsUIF::IItemForm* self) {
    m_item = item;
    m_savedProc = item->GetHandler();
    m_savedData = item->GetUserData();
    item->SetHandler(proc);
    item->SetUserData(self);
}

void CLUISpriteControl::DetachItem() {
    CItem* item = m_item;
    m_item = nullptr;
    if (!item) return;
    // The class handler and its form come back before the item goes, so that message 2
    // reaches them and not this half-destroyed object.
    item->SetHandler(m_savedProc);
    item->SetUserData(m_savedData);
    if (item->GetControl()) item->GetControl()->DeleteItem(item);
}

int32_t CLUISpriteControl::Forward(CLUISpriteControl* self, CItem* item, uint32_t message, void* param,
                                   GsUIF::ItemProc proc, GsUIF::IItemForm* selfForm) {
    GsUIF::ItemProc saved = self->m_savedProc ? self->m_savedProc : GsUIF::DefItemProc;
    void* savedData = self->m_savedData;
    item->SetHandler(saved);
    item->SetUserData(savedData);
    if (message == GsUIF::UIM_DESTROY) {
        self->m_item = nullptr;  // the item is going; the class handler deletes its form
        return saved(item, message, param, savedData);
    }
    const int32_t result = saved(item, message, param, savedData);
    item->SetHandler(proc);
    item->SetUserData(selfForm);
    return result;
}

void CLUISpriteControl::InitRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    m_x = x, m_y = y, m_width = width, m_height = height;
    m_scaleX = m_scaleY = 1.0f;
    m_pivotX = width / 2.0f;
    m_pivotY = height / 2.0f;
}

HRESULT CLUISpriteControl::SetTexture(CVTexture* texture) {
    m_texture = texture;
    return S_OK;
}

HRESULT CLUISpriteControl::SetSubState(uint32_t subState) {
    if (subState >= 3) return Refuse(SRC_LOC, E_INVALIDARG);
    if (!m_item) return Refuse(SRC_LOC, E_NO_ITEM);
    if (m_state == 2) return S_FALSE;
    m_subState = subState;
    return S_OK;
}

HRESULT CLUISpriteControl::SetState(uint32_t state) {
    if (state >= 3) return Refuse(SRC_LOC, E_INVALIDARG);
    if (!m_item) return Refuse(SRC_LOC, E_NO_ITEM);
    if (state == 2) m_subState = 0;
    m_state = state;
    m_item->SetEnabled(state != 2);
    return S_OK;
}

int32_t CLUISpriteControl::GetImageIndex() { return ComputeImageIndex(m_state, m_subState); }

HRESULT CLUISpriteControl::SetNavigationLeft(uint32_t link) {
    if (!m_item) return Refuse(SRC_LOC, E_NO_ITEM);
    m_item->SetNavigationLeft(link);
    return S_OK;
}
HRESULT CLUISpriteControl::SetNavigationRight(uint32_t link) {
    if (!m_item) return Refuse(SRC_LOC, E_NO_ITEM);
    m_item->SetNavigationRight(link);
    return S_OK;
}
HRESULT CLUISpriteControl::SetNavigationUp(uint32_t link) {
    if (!m_item) return Refuse(SRC_LOC, E_NO_ITEM);
    m_item->SetNavigationUp(link);
    return S_OK;
}
HRESULT CLUISpriteControl::SetNavigationDown(uint32_t link) {
    if (!m_item) return Refuse(SRC_LOC, E_NO_ITEM);
    m_item->SetNavigationDown(link);
    return S_OK;
}

HRESULT CLUISpriteControl::SetPosition(int32_t x, int32_t y) {
    if (!m_item) return Refuse(SRC_LOC, E_NO_ITEM);
    m_x = x, m_y = y;
    return UpdateItemRect();
}
HRESULT CLUISpriteControl::SetSize(int32_t width, int32_t height) {
    if (!m_item) return Refuse(SRC_LOC, E_NO_ITEM);
    m_width = width, m_height = height;
    return UpdateItemRect();
}
HRESULT CLUISpriteControl::SetScale(float x, float y) {
    if (!m_item) return Refuse(SRC_LOC, E_NO_ITEM);
    m_scaleX = std::fabs(x), m_scaleY = std::fabs(y);
    return UpdateItemRect();
}
HRESULT CLUISpriteControl::SetPivot(float x, float y) {
    if (!m_item) return Refuse(SRC_LOC, E_NO_ITEM);
    m_pivotX = x, m_pivotY = y;
    return UpdateItemRect();
}

namespace {

// Without an item the getters report and give their fallback.
template <typename T>
void GetPair(bool hasItem, T a, T b, T fallback, T* outA, T* outB) {
    if (!hasItem) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        a = b = fallback;
    }
    if (outA) *outA = a;
    if (outB) *outB = b;
}

}  // namespace

void CLUISpriteControl::GetScale(float* x, float* y) { GetPair(m_item != nullptr, m_scaleX, m_scaleY, 1.0f, x, y); }
void CLUISpriteControl::GetPosition(int32_t* x, int32_t* y) { GetPair(m_item != nullptr, m_x, m_y, 0, x, y); }
void CLUISpriteControl::GetSize(int32_t* width, int32_t* height) {
    GetPair(m_item != nullptr, m_width, m_height, 1, width, height);
}

void CLUISpriteControl::ScaledCorner(float x, float y, int32_t* outX, int32_t* outY) const {
    const float px = m_x + m_pivotX, py = m_y + m_pivotY;
    *outX = Trunc((x - px) * m_scaleX + px);
    *outY = Trunc((y - py) * m_scaleY + py);
}

uint16_t CLUISpriteControl::GetId() { return m_item ? m_item->GetId() : 0xFFFF; }
HRESULT CLUISpriteControl::Update(uint32_t) { return S_OK; }

// ---- CLUIButton -----------------------------------------------------------------------

CLUIButton::~CLUIButton() { DetachItem(); }

int32_t CLUIButton::ItemProc(CItem* item, uint32_t message, void* param, void* userData) {
    CLUIButton* self = dynamic_cast<CLUIButton*>(static_cast<GsUIF::IItemForm*>(userData));
    if (!self) return GsUIF::DefItemProc(item, message, param, userData);
    return Forward(self, item, message, param, ItemProc, static_cast<GsUIF::IItemForm*>(self));
}

HRESULT CLUIButton::SetImage(uint32_t index, const SLUIImage* image) {
    if (index >= kLUIImageCount || !image) return Refuse(SRC_LOC, E_INVALIDARG);
    m_images[index] = *image;
    return S_OK;
}

HRESULT CLUIButton::UpdateItemRect() {
    if (!m_item) return Refuse(SRC_LOC, E_NO_ITEM);
    int32_t left, top, right, bottom;
    ScaledCorner(static_cast<float>(m_x), static_cast<float>(m_y), &left, &top);
    ScaledCorner(static_cast<float>(m_x + m_width), static_cast<float>(m_y + m_height), &right, &bottom);
    m_item->SetPosition(left, top);
    m_item->SetSize(right - left, bottom - top);
    return S_OK;
}

HRESULT CLUIButton::Draw(uint32_t opacity) {
    if (!m_item || m_state == 2 || !m_texture) return S_FALSE;
    const uint16_t alpha = static_cast<uint16_t>(std::min<uint32_t>(opacity & 0xFFFF, 255));
    g_Graphics.ApplyStateBlock();
    const int32_t index = GetImageIndex();
    if (index < 0) return E_FAIL;
    const SLUIImage& image = m_images[index];
    const RECT source = {image.SourceX, image.SourceY, image.SourceX + image.Width, image.SourceY + image.Height};
    HRESULT hr = DrawSpriteSubpixel(&g_Graphics, nullptr, m_x + m_pivotX, m_y + m_pivotY, m_texture, &source,
                                    m_pivotX, m_pivotY, m_scaleX, m_scaleY, 0.0f, m_color, alpha,
                                    static_cast<uint32_t>(image.BlendMode), 0.0f);
    return FAILED(hr) ? hr : S_OK;
}

// ---- CLUIScrollBar --------------------------------------------------------------------

CLUIScrollBar::~CLUIScrollBar() { DetachItem(); }

int32_t CLUIScrollBar::ItemProc(CItem* item, uint32_t message, void* param, void* userData) {
    CLUIScrollBar* self = dynamic_cast<CLUIScrollBar*>(static_cast<GsUIF::IItemForm*>(userData));
    if (!self) return GsUIF::DefItemProc(item, message, param, userData);
    return Forward(self, item, message, param, ItemProc, static_cast<GsUIF::IItemForm*>(self));
}

GsUIF::CScrollBarForm* CLUIScrollBar::GetForm() const {
    if (!m_item) return nullptr;
    return dynamic_cast<GsUIF::CScrollBarForm*>(static_cast<GsUIF::IItemForm*>(m_savedData));
}

HRESULT CLUIScrollBar::SetTopArrowImage(uint32_t index, const SLUIImage* image) {
    if (index >= kLUIImageCount || !image) return Refuse(SRC_LOC, E_INVALIDARG);
    m_topImages[index] = *image;
    return S_OK;
}
HRESULT CLUIScrollBar::SetBottomArrowImage(uint32_t index, const SLUIImage* image) {
    if (index >= kLUIImageCount || !image) return Refuse(SRC_LOC, E_INVALIDARG);
    m_bottomImages[index] = *image;
    return S_OK;
}
HRESULT CLUIScrollBar::CheckArgument1(int32_t value, int32_t) {
    return value != 0 ? S_OK : Refuse(SRC_LOC, E_INVALIDARG);
}
HRESULT CLUIScrollBar::CheckArgument2(int32_t value, int32_t) {
    return value != 0 ? S_OK : Refuse(SRC_LOC, E_INVALIDARG);
}

int32_t CLUIScrollBar::GetScrollPosition() {
    GsUIF::CScrollBarForm* form = GetForm();
    return form ? form->GetValue() : 0;
}
HRESULT CLUIScrollBar::SetScrollPosition(int32_t position) {
    GsUIF::CScrollBarForm* form = GetForm();
    if (!form) return Refuse(SRC_LOC, E_NO_ITEM);
    form->SetValue(position);
    return S_OK;
}
int32_t CLUIScrollBar::GetFormPart() {
    GsUIF::CScrollBarForm* form = GetForm();
    return form ? form->GetHitPart() : -1;
}
HRESULT CLUIScrollBar::SetCurrentPart(int32_t part) {
    if (!m_item) return Refuse(SRC_LOC, E_NO_ITEM);
    m_currentPart = part;
    return S_OK;
}

HRESULT CLUIScrollBar::SetRange(int32_t min, int32_t max) {
    if (min > max) return Refuse(SRC_LOC, E_INVALIDARG);
    GsUIF::CScrollBarForm* form = GetForm();
    if (!form) return Refuse(SRC_LOC, E_NO_ITEM);
    m_range.Min = min;
    m_range.Max = max;
    GsUIF::SetScrollRange(form, &m_range);
    return S_OK;
}
HRESULT CLUIScrollBar::GetRange(int32_t* min, int32_t* max) {
    if (min) *min = m_range.Min;
    if (max) *max = m_range.Max;
    return S_OK;
}
HRESULT CLUIScrollBar::SetPageSize(int32_t size) {
    GsUIF::CScrollBarForm* form = GetForm();
    if (!form) return Refuse(SRC_LOC, E_NO_ITEM);
    form->SetPageSize(size);
    m_range.PageSize = size;
    return S_OK;
}
HRESULT CLUIScrollBar::GetPageSize(int32_t* size) {
    if (!m_item) return Refuse(SRC_LOC, E_NO_ITEM);
    if (size) *size = m_range.PageSize;
    return S_OK;
}
HRESULT CLUIScrollBar::SetStep(int32_t step) {
    GsUIF::CScrollBarForm* form = GetForm();
    if (!form) return Refuse(SRC_LOC, E_NO_ITEM);
    m_range.Step = step < 1 ? 1 : step;  // the form divides by it
    GsUIF::SetScrollRange(form, &m_range);
    return S_OK;
}
HRESULT CLUIScrollBar::GetStep(int32_t* step) {
    if (!m_item) return Refuse(SRC_LOC, E_NO_ITEM);
    if (step) *step = m_range.Step;
    return S_OK;
}

HRESULT CLUIScrollBar::UpdateItemRect() {
    GsUIF::CScrollBarForm* form = GetForm();
    if (!m_item || !form) return Refuse(SRC_LOC, E_NO_ITEM);
    int32_t left, upper;
    ScaledCorner(static_cast<float>(m_x), static_cast<float>(m_y), &left, &upper);
    m_item->SetPosition(left, upper);
    m_item->SetSize(m_width, m_height);
    const RECT top = {0, 0, m_width, m_width};
    const RECT track = {0, m_width, m_width, m_height - m_width};
    const RECT bottom = {0, m_height - m_width, m_width, m_height};
    form->SetPartRect(0, &top);
    form->SetPartRect(2, &track);
    form->SetPartRect(1, &bottom);
    form->SetBoxSize(m_width);
    form->UpdateLayout();
    return S_OK;
}

HRESULT CLUIScrollBar::SetFrames(const SPolyWindowDesc* track, const POINT* trackOffsets, const SPolyWindowDesc* box,
                                 const POINT* boxOffsets, CTexture* texture) {
    if (!track || !trackOffsets || !box || !boxOffsets) return Refuse(SRC_LOC, E_INVALIDARG);
    std::copy(trackOffsets, trackOffsets + kLUIImageCount, m_trackOffsets);
    std::copy(boxOffsets, boxOffsets + kLUIImageCount, m_boxOffsets);
    m_trackDesc = *track;
    m_trackDesc.StatusOffsets = m_trackOffsets;
    m_trackDesc.StatusCount = kLUIImageCount;
    m_trackDesc.Texture = texture;
    m_boxDesc = *box;
    m_boxDesc.StatusOffsets = m_boxOffsets;
    m_boxDesc.StatusCount = kLUIImageCount;
    m_boxDesc.Texture = texture;
    HRESULT hr = m_boxFrame.Setup(&m_boxDesc);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    hr = m_trackFrame.Setup(&m_trackDesc);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

void CLUIScrollBar::ElementIndices(int32_t out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (m_item->IsDisabled()) {
        out[0] = out[1] = out[2] = out[3] = 3;
        return;
    }
    const int32_t index = GetImageIndex();
    switch (m_currentPart) {
    case GsUIF::CScrollBarForm::PART_DOWN: out[0] = index; break;
    case GsUIF::CScrollBarForm::PART_UP: out[1] = index; break;
    case GsUIF::CScrollBarForm::PART_BOX: out[3] = index; break;
    case GsUIF::CScrollBarForm::PART_UP_MARGIN:
    case GsUIF::CScrollBarForm::PART_DOWN_MARGIN: out[2] = index; break;
    default: break;
    }
}

void CLUIScrollBar::GetDrawnIndices(int32_t out[4]) const { std::copy(m_drawn, m_drawn + 4, out); }

HRESULT CLUIScrollBar::Draw(uint32_t opacity) {
    GsUIF::CScrollBarForm* form = GetForm();
    if (!m_item || !form || m_state == 2) return S_FALSE;
    const uint16_t alpha = static_cast<uint16_t>(std::min<uint32_t>(opacity, 255));
    int32_t index[4];
    ElementIndices(index);
    std::copy(index, index + 4, m_drawn);
    const int32_t ax = m_item->GetAbsoluteX(), ay = m_item->GetAbsoluteY();
    auto arrow = [&](const SLUIImage& image, uint32_t part) {
        RECT r = {};
        form->GetPartRect(part, &r);
        if (!m_texture || image.Width <= 0 || image.Height <= 0) return;
        const RECT source = {image.SourceX, image.SourceY, image.SourceX + image.Width, image.SourceY + image.Height};
        DrawSprite(&g_Graphics, nullptr, ax + r.left + image.OffsetX, ay + r.top + image.OffsetY, m_texture, &source,
                   0, 0, 1.0f, 1.0f, 0, 0xFFFFFF, alpha, 0, 0);
    };
    arrow(m_topImages[index[0]], 0);
    RECT track = {};
    form->GetPartRect(2, &track);
    m_trackFrame.SetPosition(ax + track.left, ay + track.top);
    m_trackFrame.SetSize(track.right - track.left, track.bottom - track.top);
    m_trackFrame.SetAlpha(static_cast<uint8_t>(alpha));
    m_trackFrame.SetStatus(static_cast<uint32_t>(index[2]));
    m_trackFrame.Draw(&g_Graphics, nullptr);
    m_boxFrame.SetPosition(ax + track.left, ay + track.top + form->GetBoxOffset());
    m_boxFrame.SetSize(track.right - track.left, form->GetBoxLength());
    m_boxFrame.SetAlpha(static_cast<uint8_t>(alpha));
    m_boxFrame.SetStatus(static_cast<uint32_t>(index[3]));
    m_boxFrame.Draw(&g_Graphics, nullptr);
    arrow(m_bottomImages[index[1]], 1);
    return S_OK;
}

// ---- CLUICtrl -------------------------------------------------------------------------

namespace {

std::set<uint16_t> g_idPool;
constexpr uint16_t kFirstPoolId = 10000;

int32_t TakePoolId() {
    uint32_t id = kFirstPoolId;
    for (auto it = g_idPool.lower_bound(kFirstPoolId); it != g_idPool.end() && *it == id; ++it) ++id;
    if (id > 0xFFFF) return -1;
    g_idPool.insert(static_cast<uint16_t>(id));
    return static_cast<int32_t>(id);
}

HRESULT DefaultButtonEvent(uint16_t, CLUIButton*, bool, void*) { return S_OK; }
HRESULT DefaultNotice(uint16_t, ILUIContainer*, GsUIF::SNotice*, void*, uint8_t*) { return S_OK; }
HRESULT DefaultScrollEvent(uint16_t, CLUIScrollBar*, GsUIF::SNotice*, void*) { return S_OK; }

// A null callback puts the default back.
template <typename Fn>
HRESULT Install(Fn& slot, Fn fn, Fn fallback) {
    slot = fn ? fn : fallback;
    return S_OK;
}

void Check(const SSourceLocation& loc, HRESULT hr) {
    if (FAILED(hr)) ReportHResult(loc, hr);
}

}  // namespace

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

HRESULT CLUICtrl::Create(const wchar_t*) {
    Reset();
    GsUIF::CControl* control = GetUIRoot();
    if (!control || !control->GetRootItem()) return Refuse(SRC_LOC, E_NO_ITEM);
    const int32_t id = TakePoolId();
    if (id < 0) return Refuse(SRC_LOC, E_OUTOFMEMORY);
    HRESULT hr = GsUIF::CreateScreenItem(&m_ownItem, control, control->GetRootItem(), static_cast<uint16_t>(id), this,
                                         static_cast<CDebugHierarchy*>(this), SetItemProc, this, 0);
    if (FAILED(hr)) {
        g_idPool.erase(static_cast<uint16_t>(id));
        m_ownItem = nullptr;
        return ReportHResult(SRC_LOC, hr);
    }
    m_ownId = id;
    return S_OK;
}

void CLUICtrl::Reset() {
    m_focused = nullptr;
    while (!m_containers.empty()) {
        ILUIContainer* container = m_containers.begin()->second;
        m_containers.erase(m_containers.begin());
        delete container;
    }
    m_enumeration = m_containers.end();
    if (m_ownId >= 0) {
        if (!g_idPool.erase(static_cast<uint16_t>(m_ownId))) LogReport(SRC_LOC, REPORT_ERROR, L"error");
        m_ownId = -1;
    }
    if (m_ownItem) {
        GsUIF::CControl* control = GetUIRoot();
        if (control && control->ContainsItem(m_ownItem)) control->DeleteItem(m_ownItem);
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

HRESULT CLUICtrl::SetEnabled(bool enabled) {
    if (!m_ownItem) return Refuse(SRC_LOC, E_NO_ITEM);
    m_ownItem->SetEnabled(enabled);
    return S_OK;
}

HRESULT CLUICtrl::Update(uint32_t value) {
    for (auto& entry : m_containers) {
        HRESULT hr = entry.second->Update(value);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

HRESULT CLUICtrl::Draw(uint32_t opacity) {
    for (auto& entry : m_containers) entry.second->Draw(opacity);
    return S_OK;
}

HRESULT CLUICtrl::DefaultButtonFactory(ILUIContainer** container, void*) {
    if (!container) return E_INVALIDARG;
    if (*container) return S_OK;
    try {
        *container = new CLUIButton;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : %hs", e.what());
        return E_FAIL;
    }
    return S_OK;
}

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

HRESULT CLUICtrl::AddCore(uint16_t id, bool scrollBar, const RECT& rect, FactoryFn factory, void* argument,
                          ILUIContainer** out) {
    ILUIContainer* container = nullptr;
    HRESULT hr = factory(&container, argument);
    if (FAILED(hr) || !container) {
        delete container;
        return ReportHResult(SRC_LOC, FAILED(hr) ? hr : E_FAIL);
    }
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
    param.Width = rect.right - rect.left;
    param.Height = rect.bottom - rect.top;
    param.NavUp = GsUIF::NAV_PREVIOUS_SIBLING;
    param.NavDown = GsUIF::NAV_NEXT_SIBLING;
    param.NavLeft = GsUIF::NAV_PREVIOUS_SIBLING;
    param.NavRight = GsUIF::NAV_NEXT_SIBLING;
    param.Owner1 = container;
    param.Owner2 = static_cast<CDebugHierarchy*>(this);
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
        GsUIF::CScrollBarForm* form = dynamic_cast<GsUIF::CScrollBarForm*>(static_cast<GsUIF::IItemForm*>(item->GetUserData()));
        const GsUIF::SScrollRange range = {0, 100, 1, 10};
        if (!form || !GsUIF::SetScrollRange(form, &range)) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            m_ownItem->GetControl()->DeleteItem(item);
            delete container;
            return E_FAIL;
        }
        GsUIF::SetScrollBarValue(form, &range, 0);
        form->SetBoxSize(param.Width);
        const RECT top = {0, 0, param.Width, param.Width};
        const RECT track = {0, param.Width, param.Width, param.Height - param.Width};
        const RECT bottom = {0, param.Height - param.Width, param.Width, param.Height};
        form->SetPartRect(0, &top);
        form->SetPartRect(2, &track);
        form->SetPartRect(1, &bottom);
        form->UpdateLayout();
        bar->Attach(item, CLUIScrollBar::ItemProc, static_cast<GsUIF::IItemForm*>(bar));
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
    hr = factory(&container, argument);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        auto it = m_containers.find(id);
        if (it != m_containers.end() && it->second == container) DeleteContainer(it);
        return hr;
    }
    if (out) *out = container;
    return S_OK;
}

HRESULT CLUICtrl::AddButton(uint16_t id, const RECT* rect, CVTexture* texture, const SLUIImage* images,
                            CLUIButton** out) {
    if (!m_ownItem) return Refuse(SRC_LOC, E_NO_ITEM);
    if (!rect || !images) return Refuse(SRC_LOC, E_INVALIDARG);
    ILUIContainer* container = nullptr;
    HRESULT hr = AddCore(id, false, *rect, DefaultButtonFactory, nullptr, &container);
    if (FAILED(hr)) return hr;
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
    const RECT rect = {def->X, def->Y, def->X + def->Width, def->Y + def->Height};
    return AddButton(id, &rect, def->Texture, def->Images, out);
}

HRESULT CLUICtrl::AddCustomButton(uint16_t id, FactoryFn factory, void* argument, CLUIButton** out) {
    if (!m_ownItem) return Refuse(SRC_LOC, E_NO_ITEM);
    if (!factory) return Refuse(SRC_LOC, E_INVALIDARG);
    ILUIContainer* container = nullptr;
    HRESULT hr = AddCore(id, false, RECT{}, factory, argument, &container);
    if (FAILED(hr)) return hr;
    if (out) *out = dynamic_cast<CLUIButton*>(container);
    return S_OK;
}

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
    if (def->BoxLength == 0) {
        form->SetFixedBoxSize(false);
    } else {
        form->SetFixedBoxSize(true);
        form->SetBoxSize(def->BoxLength);
    }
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

void CLUICtrl::DeleteContainer(std::map<uint16_t, ILUIContainer*>::iterator it) {
    ILUIContainer* container = it->second;
    if (m_focused == container) m_focused = nullptr;
    if (m_enumeration == it) m_enumeration = m_containers.end();
    m_containers.erase(it);
    delete container;
}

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
    m_enumeration = m_containers.end();
    return S_OK;
}

void CLUICtrl::RemoveAllButtons() {
    for (auto it = m_containers.begin(); it != m_containers.end();) {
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
CLUIButton* CLUICtrl::GetButton(uint16_t id) const { return dynamic_cast<CLUIButton*>(Find(id)); }
CLUIScrollBar* CLUICtrl::GetScrollBar(uint16_t id) const { return dynamic_cast<CLUIScrollBar*>(Find(id)); }

CLUIButton* CLUICtrl::GetFirstButton() {
    m_enumeration = m_containers.begin();
    while (m_enumeration != m_containers.end() && !dynamic_cast<CLUIButton*>(m_enumeration->second)) ++m_enumeration;
    return m_enumeration == m_containers.end() ? nullptr : dynamic_cast<CLUIButton*>(m_enumeration->second);
}

CLUIButton* CLUICtrl::GetNextButton() {
    if (m_enumeration == m_containers.end()) return nullptr;
    ++m_enumeration;
    while (m_enumeration != m_containers.end() && !dynamic_cast<CLUIButton*>(m_enumeration->second)) ++m_enumeration;
    return m_enumeration == m_containers.end() ? nullptr : dynamic_cast<CLUIButton*>(m_enumeration->second);
}

int32_t CLUICtrl::GetFocusId() const { return m_focused ? m_focused->GetId() : -1; }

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

HRESULT CLUICtrl::FocusButton(uint16_t id, bool byMouse) {
    CLUIButton* button = ButtonOrReport(id);
    if (!button) return E_NOT_FOUND;
    CItem* item = button->GetItem();
    if (!item) return S_FALSE;
    return item->SetFocus(byMouse) && item->IsFocused() ? S_OK : S_FALSE;
}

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
    if (message != GsUIF::UIM_NOTIFY || !self || !notice || !notice->Reporter ||
        notice->Reporter->GetParent() != self->m_ownItem)
        return GsUIF::DefItemProc(item, message, param, userData);
    ILUIContainer* container = static_cast<ILUIContainer*>(notice->Reporter->GetOwner1());
    if (!container) return 0;
    if (container->NoticeHook) {
        int32_t result = 9;
        if (container->NoticeHook(container, notice, &result)) return result;
    }
    const uint16_t id = notice->Reporter->GetId();
    const wchar_t* cls = notice->Reporter->GetClassName();
    if (wcscmp(cls, L"Button") == 0)
        if (CLUIButton* button = dynamic_cast<CLUIButton*>(container)) return self->OnButtonNotice(id, button, notice);
    if (wcscmp(cls, L"ScrollBar") == 0)
        if (CLUIScrollBar* bar = dynamic_cast<CLUIScrollBar*>(container)) return self->OnScrollBarNotice(id, bar, notice);
    return 0;
}

int32_t CLUICtrl::OnButtonNotice(uint16_t id, CLUIButton* button, GsUIF::SNotice* notice) {
    uint8_t handled = 0;
    switch (notice->Code) {
    case GsUIF::UIN_FOCUS_BY_MOUSE:
    case GsUIF::UIN_FOCUS_BY_KEY:
        button->SetSubState(1);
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
    case GsUIF::UIN_FOCUS_ARRIVE:
        Check(SRC_LOC, m_focusArrive(id, button, notice, m_context, &handled));
        if (!handled) m_focused = button;
        return handled;
    case GsUIF::UIN_FOCUS_LEAVE:
        Check(SRC_LOC, m_focusLeave(id, button, notice, m_context, &handled));
        if (!handled) m_focused = nullptr;
        return handled;
    case GsUIF::UIN_INPUT:
        Check(SRC_LOC, m_input(id, button, notice, m_context, &handled));
        return handled;
    case GsUIF::UIN_CLICK:
    case GsUIF::UIN_DECIDE:
        button->SetSubState(1);
        if (button->GetState() == 0) {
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
    auto call = [&](uint32_t number) { Check(SRC_LOC, m_scrollCallbacks[number - 1](id, bar, notice, m_context)); };
    switch (notice->Code) {
    case GsUIF::UIN_FOCUS_BY_MOUSE:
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
    case GsUIF::UIN_FOCUS_ARRIVE:
        call(7);
        m_focused = bar;
        return 0;
    case GsUIF::UIN_FOCUS_LEAVE:
        call(8);
        m_focused = nullptr;
        return 0;
    case GsUIF::UIN_INPUT: call(6); return 0;
    case GsUIF::UIN_PART_ENTER: {
        const int32_t part = static_cast<int32_t>(static_cast<GsUIF::SNoticePart*>(notice)->Part);
        bar->SetSubState(1);
        if (part != bar->GetCurrentPart() && part >= 0 && part <= 2) RequestSystemSound(0);
        call(3);
        bar->SetCurrentPart(part);
        return 0;
    }
    case GsUIF::UIN_PART_PRESS:
        bar->SetSubState(2);
        call(4);
        return 0;
    case GsUIF::UIN_PART_LOST:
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
        if (static_cast<GsUIF::SNoticeValue*>(notice)->Change != 0) RequestSystemSound(0);
        call(5);
        return 0;
    default: return 0;
    }
}
