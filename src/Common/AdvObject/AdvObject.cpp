/*
 * Combines the saved properties of one object with the adjustments its modules make each frame.
 * Update clears m_adjust, lets the modules refill it in update order and raises kStateChanged when
 * the result differs from the last frame; GetDrawValues then merges m_adjust with m_props. Changed
 * picture content takes a second path, where AddDirtyRect gathers marks and PrepareDirtyList adds
 * those of the modules and limits their number. The same module pointers stand in three lists,
 * sorted by key, update order and filter order, which attaching and detaching keep in step. An
 * attached module belongs to the object, which releases it on removal.
 */
#include "Common/AdvObject/AdvObject.h"

#include <algorithm>

#include "Common/AdvObject/AdvManager.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/Report.h"

namespace AdvObject {

// Compares the floats exactly: Update needs to know whether the modules wrote the same values
// again, not whether they are close.
bool operator==(const SModuleAdjustments& a, const SModuleAdjustments& b) {
    return a.OffsetX == b.OffsetX && a.OffsetY == b.OffsetY && a.CentreX == b.CentreX && a.CentreY == b.CentreY &&
           a.ScaleX == b.ScaleX && a.ScaleY == b.ScaleY && a.Rotation == b.Rotation && a.OpacityDelta == b.OpacityDelta;
}

CObject::CObject() = default;

CObject::~CObject() {
    // The load must end first, because the worker owns the load texture while a job is pending.
    CancelImageLoad();
    ReleaseWorkAreas();
    m_system.Release();
    RemoveAllModules();
}

bool CObject::SetPosition(int32_t x, int32_t y) {
    m_props.PositionX = x;
    m_props.PositionY = y;
    m_state |= kStateChanged;
    return true;
}

bool CObject::SetPosition(const POINT* point) {
    if (!point) return REPORTED(false);
    return SetPosition(point->x, point->y);
}

bool CObject::GetPosition(POINT* point) const {
    if (!point) return REPORTED(false);
    point->x = m_props.PositionX;
    point->y = m_props.PositionY;
    return true;
}

bool CObject::SetAlignment(uint32_t alignment) {
    // Only the four alignment bits are replaced, so visibility, clipping and the other attributes
    // survive. Attributes 0x105 with alignment 0xA become 0x10A.
    m_props.Attributes = (m_props.Attributes & ~(kAlignHMask | kAlignVMask)) | (alignment & (kAlignHMask | kAlignVMask));
    m_state |= kStateChanged;
    return true;
}

bool CObject::SetAnchorPoint(int32_t x, int32_t y) {
    m_props.AnchorX = x;
    m_props.AnchorY = y;
    m_state |= kStateChanged;
    return true;
}

bool CObject::GetAnchorPoint(POINT* point) const {
    if (!point) return REPORTED(false);
    point->x = m_props.AnchorX;
    point->y = m_props.AnchorY;
    return true;
}

bool CObject::SetCentre(int32_t x, int32_t y) {
    m_props.CentreX = x;
    m_props.CentreY = y;
    m_state |= kStateChanged;
    return true;
}

bool CObject::GetCentre(POINT* point) const {
    if (!point) return REPORTED(false);
    point->x = m_props.CentreX;
    point->y = m_props.CentreY;
    return true;
}

bool CObject::SetScale(float x, float y) {
    m_props.ScaleX = x;
    m_props.ScaleY = y;
    m_state |= kStateChanged;
    return true;
}

bool CObject::GetScale(float* x, float* y) const {
    if (!x || !y) return REPORTED(false);
    *x = m_props.ScaleX;
    *y = m_props.ScaleY;
    return true;
}

bool CObject::SetRotation(float tenths) {
    m_props.Rotation = tenths;
    m_state |= kStateChanged;
    return true;
}

bool CObject::SetOpacity(int16_t opacity) {
    // Clamped, not refused: -5 is stored as 0 and 300 as 255.
    m_props.Opacity = static_cast<int16_t>(std::min<int>(std::max<int>(opacity, 0), 255));
    m_state |= kStateChanged;
    return true;
}

bool CObject::SetColour(uint32_t colour) {
    m_props.Colour = colour;
    m_state |= kStateChanged;
    return true;
}

bool CObject::SetBlendMode(uint32_t mode) {
    if (mode > kMaxBlendMode) return REPORTED(false);
    m_props.BlendMode = static_cast<uint8_t>(mode);
    m_state |= kStateChanged;
    return true;
}

bool CObject::SetSize(int32_t width, int32_t height) {
    if (width < 0 || height < 0) return REPORTED(false);
    m_props.Width = width;
    m_props.Height = height;
    // The whole picture is marked because rectangles collected so far refer to the old size.
    m_wholeDirty = true;
    m_dirtyRects.clear();
    m_state |= kStateChanged;
    return true;
}

bool CObject::GetSize(SIZE* size) const {
    if (!size) return REPORTED(false);
    size->cx = m_props.Width;
    size->cy = m_props.Height;
    return true;
}

bool CObject::SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    m_props.Clip = RECT{left, top, right, bottom};
    // An empty rectangle still clips, but an inverted one turns clipping off: left 10 with right 5
    // clears the flag. The rectangle is stored in both cases.
    if (right >= left && bottom >= top)
        m_props.Attributes |= kAttrClip;
    else
        m_props.Attributes &= ~kAttrClip;
    m_state |= kStateChanged;
    return true;
}

bool CObject::SetClipRect(const RECT* rect) {
    // Null turns clipping off and leaves the stored rectangle as it was.
    if (!rect) {
        m_props.Attributes &= ~kAttrClip;
        m_state |= kStateChanged;
        return true;
    }
    return SetClipRect(rect->left, rect->top, rect->right, rect->bottom);
}

// Returns the stored rectangle even while clipping is off; HasClipRect tells whether it applies.
bool CObject::GetClipRect(RECT* rect) const {
    if (!rect) return REPORTED(false);
    *rect = m_props.Clip;
    return true;
}

bool CObject::SetEdgeTrim(bool horizontal, bool vertical) {
    m_props.Attributes &= ~(kAttrTrimH | kAttrTrimV);
    if (horizontal) m_props.Attributes |= kAttrTrimH;
    if (vertical) m_props.Attributes |= kAttrTrimV;
    m_state |= kStateChanged;
    return true;
}

// False means that the variant was already set, not that something failed.
bool CObject::SetVariant(uint32_t variant) {
    if (variant == m_props.Variant) return false;
    m_props.Variant = variant;
    m_state |= kStateContentChanged | kStateChanged;
    m_wholeDirty = true;
    return true;
}


bool CObject::SetVisible(bool visible) {
    if (visible)
        m_props.Attributes |= kAttrVisible;
    else
        m_props.Attributes &= ~kAttrVisible;
    // Without a task only the attribute changes; Rebuild passes it on to the task if there is one
    // by then.
    if (m_task) SetTaskVisible(m_task, visible);
    return true;
}

void CObject::SetUserCallback(ObjectCallback callback, uint32_t data) {
    m_callback = callback;
    m_callbackData = data;
}

void CObject::CallUser(uint32_t code) {
    if (m_callback) m_callback(this, code, m_callbackData);
}

// Everything not copied into the fresh record falls back to its default: position and size 0,
// scale 100, opacity 255 and picture -1. Modules, adjustments and the callback are not touched.
void CObject::ResetProperties() {
    SObjectProperties kept;
    kept.Key = m_props.Key;
    kept.Attributes = m_props.Attributes;
    kept.Priority = m_props.Priority;
    kept.ReservedA = m_props.ReservedA;
    kept.ReservedB = m_props.ReservedB;
    kept.ReservedC = m_props.ReservedC;
    kept.ReservedD = m_props.ReservedD;
    kept.Clip = RECT{0, 0, 0, 0};
    m_props = kept;
    m_state |= kStateChanged;
}

// Finds the point inside the picture that is placed at the object's position. Each axis is chosen
// by its own two bits, and the value with both bits set uses the anchor. A picture 101 wide with
// centre alignment gives x = 50, since the division drops the half.
bool CObject::GetAlignmentPoint(POINT* point) const {
    if (!point) return REPORTED(false);
    switch (m_props.Attributes & kAlignHMask) {
        case 0: point->x = 0; break;
        case 1: point->x = m_props.Width / 2; break;
        case 2: point->x = m_props.Width; break;
        default: point->x = m_props.AnchorX; break;
    }
    switch (m_props.Attributes & kAlignVMask) {
        case 0: point->y = 0; break;
        case 4: point->y = m_props.Height / 2; break;
        case 8: point->y = m_props.Height; break;
        default: point->y = m_props.AnchorY; break;
    }
    return true;
}

// Moves the alignment point by the centre offsets of the object and of the modules. Scale plays no
// part here, so the pivot is in unscaled picture pixels.
bool CObject::GetPivot(POINT* point) const {
    if (!GetAlignmentPoint(point)) return false;
    point->x += m_props.CentreX + m_adjust.CentreX;
    point->y += m_props.CentreY + m_adjust.CentreY;
    return true;
}

// Replaces the offset instead of adding to it. When two modules set it in one frame, the later one
// in update order wins unless it reads the value first and adds its own. The other module setters
// work the same way, and none of them raises kStateChanged, as Update compares the totals.
void CObject::SetModuleOffset(int32_t x, int32_t y) {
    m_adjust.OffsetX = x;
    m_adjust.OffsetY = y;
}

void CObject::GetModuleOffset(int32_t* x, int32_t* y) const {
    if (x) *x = m_adjust.OffsetX;
    if (y) *y = m_adjust.OffsetY;
}

void CObject::SetModuleCentreOffset(int32_t x, int32_t y) {
    m_adjust.CentreX = x;
    m_adjust.CentreY = y;
}

void CObject::GetModuleCentreOffset(int32_t* x, int32_t* y) const {
    if (x) *x = m_adjust.CentreX;
    if (y) *y = m_adjust.CentreY;
}

void CObject::SetModuleScale(float x, float y) {
    m_adjust.ScaleX = x;
    m_adjust.ScaleY = y;
}

void CObject::GetModuleScale(float* x, float* y) const {
    if (x) *x = m_adjust.ScaleX;
    if (y) *y = m_adjust.ScaleY;
}

bool CObject::SetModuleOpacityDelta(int32_t delta) {
    // A delta of 256 either way is enough to force any opacity from 0 to 255 to full or to
    // nothing, once GetDrawValues has clamped the sum.
    if (delta < -256 || delta > 256) return REPORTED(false);
    m_adjust.OpacityDelta = static_cast<int16_t>(delta);
    return true;
}

void CObject::InsertOrdered(std::vector<CModule*>& list, CModule* module, uint32_t (CModule::*key)() const) {
    const uint32_t k = (module->*key)();
    // Inserting before the first greater value keeps equal ones in the order they were attached: a
    // new 2 put into 1, 2, 5 lands just before the 5.
    auto at = std::find_if(list.begin(), list.end(), [&](CModule* m) { return (m->*key)() > k; });
    list.insert(at, module);
}

// Takes ownership on success only; after a failure the caller still has to release the module. The
// update and filter orders are read here once, so they must be set before attaching: changing them
// later does not sort the lists again.
HRESULT CObject::AttachModule(uint32_t key, CModule* module) {
    if (!module || FindModule(key) || module->GetOwner() == this) FAIL_RETURN(E_INVALIDARG);
    // Room is reserved in all three lists first, so the inserts below cannot run out of memory and
    // leave the module in only some of them.
    try {
        m_byKey.reserve(m_byKey.size() + 1);
        m_byUpdate.reserve(m_byUpdate.size() + 1);
        m_byFilter.reserve(m_byFilter.size() + 1);
    } catch (const std::bad_alloc&) {
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    module->SetKey(key);
    InsertOrdered(m_byKey, module, &CModule::GetKey);
    InsertOrdered(m_byFilter, module, &CModule::GetFilterOrder);
    InsertOrdered(m_byUpdate, module, &CModule::GetUpdateOrder);
    module->SetOwner(this);
    return S_OK;
}

HRESULT CObject::AddModule(uint32_t key, CModule* module) { return AttachModule(key, module); }

CModule* CObject::FindModule(uint32_t key) const {
    for (CModule* m : m_byKey)
        if (m->GetKey() == key) return m;
    return nullptr;
}

// Takes the module out without deleting it, so ownership passes to the caller.
bool CObject::DetachModule(CModule* module) {
    if (!module) return false;
    auto it = std::find(m_byKey.begin(), m_byKey.end(), module);
    if (it == m_byKey.end()) return false;
    RECT rect{};
    // The module is asked directly because PrepareDirtyList skips filters, and the area it
    // affected must be redrawn once it is gone.
    const int answer = module->GetDirtyRect(&rect);
    if (answer == kDirtyRect)
        AddDirtyRect(&rect);
    else if (answer == kDirtyWhole)
        MarkAllDirty();
    PrepareDirtyList();
    m_byKey.erase(it);
    m_byUpdate.erase(std::find(m_byUpdate.begin(), m_byUpdate.end(), module));
    m_byFilter.erase(std::find(m_byFilter.begin(), m_byFilter.end(), module));
    module->SetOwner(nullptr);
    return true;
}

bool CObject::RemoveModule(CModule* module) {
    // A module taken away while it runs leaves the object in its end state.
    if (module && module->GetOwner() == this && module->IsBusy()) module->Finish();
    if (!DetachModule(module)) return false;
    module->Release();
    return true;
}

bool CObject::RemoveModuleByKey(uint32_t key) { return RemoveModule(FindModule(key)); }

void CObject::RemoveAllModules() {
    std::vector<CModule*> modules;
    // The lists are emptied before the first release, so none of them holds a pointer to a deleted
    // module. Unlike RemoveModule, this neither finishes running modules nor marks anything dirty.
    modules.swap(m_byKey);
    m_byUpdate.clear();
    m_byFilter.clear();
    for (CModule* m : modules) {
        m->SetOwner(nullptr);
        m->Release();
    }
}

void CObject::AddDirtyRect(const RECT* rect) {
    m_state |= kStateContentChanged;
    if (!rect) {
        m_wholeDirty = true;
        m_dirtyRects.clear();
        return;
    }
    // Once the whole picture is dirty, single rectangles add nothing and are dropped.
    if (!m_wholeDirty) m_dirtyRects.push_back(*rect);
}

void CObject::PrepareDirtyList() {
    for (CModule* m : m_byUpdate) {
        if (m->GetCategory() & kCategoryFilter) continue;
        RECT rect{};
        const int answer = m->GetDirtyRect(&rect);
        if (answer == kDirtyRect)
            AddDirtyRect(&rect);
        else if (answer == kDirtyWhole)
            MarkAllDirty();
    }
    // Only the work count of rectangles is kept; more become their bounding box.
    const size_t limit = m_manager ? m_manager->GetWorkCount() : 10;
    // With a limit of 10, the eleventh rectangle turns the list into one box around them all.
    // Being above the limit also means that there is a first rectangle to start from.
    if (m_dirtyRects.size() > limit) {
        RECT bounds = m_dirtyRects[0];
        for (const RECT& r : m_dirtyRects) {
            bounds.left = std::min(bounds.left, r.left);
            bounds.top = std::min(bounds.top, r.top);
            bounds.right = std::max(bounds.right, r.right);
            bounds.bottom = std::max(bounds.bottom, r.bottom);
        }
        m_dirtyRects.assign(1, bounds);
    }
    m_state |= kStateDirtyListReady;
}

HRESULT CObject::Update(uint32_t elapsedMs) {
    // The picture comes first; if it fails, no module runs and the adjustments of the last frame
    // stay in place.
    HRESULT hr = UpdateImage();
    if (SUCCEEDED(hr)) hr = CompleteImageLoad(false);
    if (FAILED(hr)) return REPORT_HR(hr);
    const SModuleAdjustments before = m_adjust;
    ResetModuleAdjustments();
    if (m_state & kStateWholeRefresh) MarkAllDirty();
    // A module may remove itself (finished); walk a copy of the order, kept on the stack
    // for the usual few modules so that a frame allocates nothing.
    constexpr size_t kLocalModules = 16;
    CModule* local[kLocalModules];
    std::vector<CModule*> spill;
    CModule* const* order = local;
    const size_t count = m_byUpdate.size();
    if (count <= kLocalModules) {
        std::copy(m_byUpdate.begin(), m_byUpdate.end(), local);
    } else {
        spill = m_byUpdate;
        order = spill.data();
    }
    for (size_t i = 0; i < count; ++i) {
        CModule* m = order[i];
        // Skips a module that an earlier one removed in this frame. The pointer is only compared,
        // since the module may already be deleted. Modules attached during the loop first run in
        // the next frame.
        if (std::find(m_byUpdate.begin(), m_byUpdate.end(), m) == m_byUpdate.end()) continue;
        if (!m->Update(elapsedMs)) LogReport(SRC_LOC, REPORT_ERROR, L"error");
        // The state is read after the module's Update has returned, so a module ends itself by
        // setting kModuleFinished and must not delete itself inside Update. What it wrote to the
        // adjustments still counts for this frame.
        if (m->GetState() & kModuleFinished) RemoveModuleByKey(m->GetKey());
    }
    // Only the totals are compared: a module that writes offset 5 in each frame causes no change,
    // although the value was 0 in between.
    if (!(m_adjust == before)) m_state |= kStateChanged;
    if (m_state & (kStateContentChanged | kStateWholeRefresh)) PrepareDirtyList();
    return S_OK;
}

SDrawValues CObject::GetDrawValues() const {
    SDrawValues v{};
    // Both scales are percentages, so the product is divided by 100: 50 from a module and 200 from
    // the object give 100.
    v.ScaleX = m_adjust.ScaleX * m_props.ScaleX / 100.0f;
    v.ScaleY = m_adjust.ScaleY * m_props.ScaleY / 100.0f;
    v.Rotation = m_adjust.Rotation + m_props.Rotation;
    v.Opacity = std::min(255, std::max(0, m_adjust.OpacityDelta + m_props.Opacity));
    v.Position.x = m_props.PositionX + m_adjust.OffsetX;
    v.Position.y = m_props.PositionY + m_adjust.OffsetY;
    GetPivot(&v.Pivot);
    // The pivot lands on the position: at x = 320, a picture 100 wide, centred and with a centre
    // offset of 10, has its pivot at 60 and its left edge at 260.
    v.TopLeft.x = v.Position.x - v.Pivot.x;
    v.TopLeft.y = v.Position.y - v.Pivot.y;
    // A small tolerance keeps rounding in the scale product from marking an unscaled picture as
    // transformed.
    const bool identity = v.ScaleX >= 99.99999f && v.ScaleX <= 100.00001f && v.ScaleY >= 99.99999f &&
                          v.ScaleY <= 100.00001f && v.Rotation >= -0.00001f && v.Rotation <= 0.00001f;
    v.Transformed = !identity;
    return v;
}

HRESULT CObject::Rebuild() {
    if (m_task) SetTaskVisible(m_task, IsVisible());
    m_state |= kStateRebuild;
    HRESULT hr = UpdateImage();
    if (SUCCEEDED(hr)) hr = CompleteImageLoad(true);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Walks the list itself, not a copy, so Start must not add or remove modules of this object.
    // The first failure leaves the remaining modules unstarted.
    for (CModule* m : m_byKey) {
        HRESULT hr = m->Start();
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    if (m_state & (kStateContentChanged | kStateWholeRefresh)) PrepareDirtyList();
    return S_OK;
}

bool CObject::IsSaved() const {
    if (m_props.Attributes & kAttrNeverSaved) return false;
    if (m_callback) return false;
    // These are the pictures of bank 0. An object without a picture (-1) passes, and so does the
    // blank bank 6, which starts at 60000000.
    if (m_props.Picture >= 0 && m_props.Picture <= 9999999) return false;
    for (CModule* m : m_byKey)
        if (m->GetCategory() & kCategoryNotSaved) return false;
    return true;
}

const wchar_t* GetHorizontalAlignmentName(uint32_t attributes) {
    static const wchar_t* const names[] = {L"left", L"center", L"right", L"custom"};
    return names[attributes & kAlignHMask];
}

const wchar_t* GetVerticalAlignmentName(uint32_t attributes) {
    static const wchar_t* const names[] = {L"top", L"center", L"bottom", L"custom"};
    // The shift turns the mask values 0, 4, 8 and 12 into the indexes 0 to 3, so the table covers
    // every case.
    return names[(attributes & kAlignVMask) >> 2];
}

// Calls the free function of the same name. The task pointer is not cleared here.
bool CObject::StopTask() {
    if (!m_task) return false;
    ::StopTask(m_task);
    return true;
}

HRESULT PrepareForGame() { return S_OK; }

}  // namespace AdvObject
