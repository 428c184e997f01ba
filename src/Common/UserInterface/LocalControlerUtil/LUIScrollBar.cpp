// Sprite scroll bars: a vertical scroll bar form drawn as two arrows and two nine-part frames.
#include "Common/UserInterface/LocalControlerUtil/LUIControl.h"

#include <algorithm>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/UserInterface/LocalControlerUtil/LUIControlLocal.h"

using GsUIF::CItem;
using namespace LUIDetail;

// ---- CLUIScrollBar --------------------------------------------------------------------

CLUIScrollBar::~CLUIScrollBar() { DetachItem(); }

// userData must have been stored as an IItemForm pointer, because the void pointer is cast back to
// exactly that type before dynamic_cast looks for the scroll bar. Handing over a CLUIScrollBar
// pointer directly could give a wrong address.
int32_t CLUIScrollBar::ItemProc(CItem* item, uint32_t message, void* param, void* userData) {
    CLUIScrollBar* self = dynamic_cast<CLUIScrollBar*>(static_cast<GsUIF::IItemForm*>(userData));
    if (!self) return GsUIF::DefItemProc(item, message, param, userData);
    return Forward(self, item, message, param, ItemProc, static_cast<GsUIF::IItemForm*>(self));
}

// Null means that no item is attached or that the saved form is of another kind. Setters that need
// the form turn this into E_NO_ITEM.
GsUIF::CScrollBarForm* CLUIScrollBar::GetForm() const {
    if (!m_item) return nullptr;
    return dynamic_cast<GsUIF::CScrollBarForm*>(static_cast<GsUIF::IItemForm*>(m_savedData));
}

// The image is copied, so the caller's struct may go away afterwards. The index is the one
// ElementIndices picks for the arrow, where 3 stands for disabled.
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
// Stores the part for ElementIndices to use at the next Draw; the form isn't told. A value that
// matches no part highlights nothing.
HRESULT CLUIScrollBar::SetCurrentPart(int32_t part) {
    if (!m_item) return Refuse(SRC_LOC, E_NO_ITEM);
    m_currentPart = part;
    return S_OK;
}

// Both checks come before m_range changes, so a refused call keeps the old range. The form
// receives the whole m_range, so the stored page size and step go along with the new limits.
HRESULT CLUIScrollBar::SetRange(int32_t min, int32_t max) {
    if (min > max) return Refuse(SRC_LOC, E_INVALIDARG);
    GsUIF::CScrollBarForm* form = GetForm();
    if (!form) return Refuse(SRC_LOC, E_NO_ITEM);
    m_range.Min = min;
    m_range.Max = max;
    GsUIF::SetScrollRange(form, &m_range);
    return S_OK;
}
// Answers from the stored m_range and so works without an item, unlike GetPageSize and GetStep.
HRESULT CLUIScrollBar::GetRange(int32_t* min, int32_t* max) {
    if (min) *min = m_range.Min;
    if (max) *max = m_range.Max;
    return S_OK;
}
HRESULT CLUIScrollBar::SetPageSize(int32_t size) {
    GsUIF::CScrollBarForm* form = GetForm();
    if (!form) return Refuse(SRC_LOC, E_NO_ITEM);
    form->SetPageSize(size);
    // Keeps the copy in step with the form, because SetRange and SetStep later pass the whole
    // m_range to it.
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
    // Part rectangles are relative to the item, and the arrows are squares as wide as the bar. A
    // 16 by 200 bar gives top 0 to 16, track 16 to 184 and bottom 184 to 200.
    const RECT top = {0, 0, m_width, m_width};
    const RECT track = {0, m_width, m_width, m_height - m_width};
    const RECT bottom = {0, m_height - m_width, m_width, m_height};
    // Part numbers don't run from top to bottom: 0 is the top arrow, 2 the track and 1 the bottom
    // arrow. Draw asks for the rectangles by the same numbers.
    form->SetPartRect(0, &top);
    form->SetPartRect(2, &track);
    form->SetPartRect(1, &bottom);
    form->SetBoxSize(m_width);
    form->UpdateLayout();
    return S_OK;
}

// Both offset arrays must hold kLUIImageCount points. They are copied into members and the
// descriptions are pointed at those copies, so the caller's arrays needn't outlive the call. The
// texture argument replaces whatever the descriptions carried.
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

// Fills the slots as Draw reads them: 0 top arrow, 1 bottom arrow, 2 track, 3 box. With PART_BOX
// current and an image index of 1, an enabled item gives 0, 0, 0, 1. Needs m_item, which Draw
// checks beforehand.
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

// Gives the indices of the last Draw that got past its early return, not those of the present
// state.
void CLUIScrollBar::GetDrawnIndices(int32_t out[4]) const { std::copy(m_drawn, m_drawn + 4, out); }

HRESULT CLUIScrollBar::Draw(uint32_t opacity) {
    GsUIF::CScrollBarForm* form = GetForm();
    if (!m_item || !form || m_state == 2) return S_FALSE;
    // Clamped before narrowing, since an opacity of 256 would otherwise become 0 in the frames'
    // 8-bit alpha.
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
    // The box is drawn after the track to lie on top of it, and its offset counts from the track's
    // top edge: with ay 100, track.top 16 and offset 40 it starts at y 156.
    m_boxFrame.SetPosition(ax + track.left, ay + track.top + form->GetBoxOffset());
    m_boxFrame.SetSize(track.right - track.left, form->GetBoxLength());
    m_boxFrame.SetAlpha(static_cast<uint8_t>(alpha));
    m_boxFrame.SetStatus(static_cast<uint32_t>(index[3]));
    m_boxFrame.Draw(&g_Graphics, nullptr);
    arrow(m_bottomImages[index[1]], 1);
    return S_OK;
}
