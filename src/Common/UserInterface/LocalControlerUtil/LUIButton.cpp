// Sprite buttons: the seven-image rule, the part shared with the sprite scroll bar (the wrapped
// item, geometry, state) and the button itself.
#include "Common/UserInterface/LocalControlerUtil/LUIControl.h"

#include <algorithm>
#include <cmath>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/UserInterface/LocalControlerUtil/LUIControlLocal.h"

using GsUIF::CItem;
using namespace LUIDetail;

namespace {

// The cast cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
int32_t Trunc(float v) { return static_cast<int32_t>(v); }

}  // namespace

int32_t ImageIndexToState(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(kLUIImageCount)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return -1;
    }
    // Images 0 to 5 are two states with three sub states each, and image 6 is the single image of
    // state 2. Index 4 gives 4 / 3 = 1 here and 4 % 3 = 1 in ImageIndexToSubState.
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
    // State 1 with sub state 2 gives 1 * 3 + 2 = 5. State 2 gives 6 whatever the sub state, so
    // converting back from 6 yields sub state 0.
    return state == 2 ? 6 : static_cast<int32_t>(state * 3 + subState);
}

// ---- CLUISpriteControl ---------------------------------------------------------------

void CLUISpriteControl::Attach(CItem* item, GsUIF::ItemProc proc, GsUIF::IItemForm* self) {
    m_item = item;
    // The old handler and user data must be read before they are replaced, since Forward and
    // DetachItem hand them back to the item.
    m_savedProc = item->GetHandler();
    m_savedData = item->GetUserData();
    item->SetHandler(proc);
    item->SetUserData(self);
}

void CLUISpriteControl::DetachItem() {
    CItem* item = m_item;
    // Cleared first, so a second call, or one made while the item is being deleted, ends at the
    // null test.
    m_item = nullptr;
    if (!item) return;
    // The class handler and its form come back before the item goes, so that message 2
    // reaches them and not this half-destroyed object.
    item->SetHandler(m_savedProc);
    item->SetUserData(m_savedData);
    if (item->GetControl()) item->GetControl()->DeleteItem(item);
}

// Passes a message to the class handler that was there before Attach. That handler looks for its
// own form in the item's user data, so handler and data are both swapped back for the length of
// the call and the wrapper is put in place again afterwards.
int32_t CLUISpriteControl::Forward(CLUISpriteControl* self, CItem* item, uint32_t message, void* param,
                                   GsUIF::ItemProc proc, GsUIF::IItemForm* selfForm) {
    GsUIF::ItemProc saved = self->m_savedProc ? self->m_savedProc : GsUIF::DefItemProc;
    void* savedData = self->m_savedData;
    item->SetHandler(saved);
    item->SetUserData(savedData);
    if (message == GsUIF::UIM_DESTROY) {
        // With m_item null, later setters refuse and DetachItem does nothing. The wrapper isn't
        // installed again on this path, because the item must not be touched after the call.
        self->m_item = nullptr;  // the item is going; the class handler deletes its form
        return saved(item, message, param, savedData);
    }
    const int32_t result = saved(item, message, param, savedData);
    // The item has to outlive the call above. Any handler or user data set on it during the
    // message is replaced here, and the next message starts again from the saved pair.
    item->SetHandler(proc);
    item->SetUserData(selfForm);
    return result;
}

void CLUISpriteControl::InitRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    m_x = x, m_y = y, m_width = width, m_height = height;
    m_scaleX = m_scaleY = 1.0f;
    // The pivot is measured from the top left corner and may fall between pixels: a width of 25
    // gives 12.5.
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
    // State 2 has one image, so the sub state stays at the 0 that SetState put there.
    if (m_state == 2) return S_FALSE;
    m_subState = subState;
    return S_OK;
}

HRESULT CLUISpriteControl::SetState(uint32_t state) {
    if (state >= 3) return Refuse(SRC_LOC, E_INVALIDARG);
    if (!m_item) return Refuse(SRC_LOC, E_NO_ITEM);
    if (state == 2) m_subState = 0;
    m_state = state;
    // States 0 and 1 both leave the item enabled; only state 2 disables it.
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
    // The sign is dropped, so -2 scales like 2. A negative factor would swap the corners and give
    // UpdateItemRect a negative size.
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
    // Either output may be null when the caller wants just one of the two values.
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
    // Scales a point about the pivot in absolute coordinates. With m_x 100, m_pivotX 20 and scale
    // 2, px is 120: the left edge 100 moves to 80, and the right edge 140 of a 40 wide control
    // moves to 160.
    const float px = m_x + m_pivotX, py = m_y + m_pivotY;
    *outX = Trunc((x - px) * m_scaleX + px);
    *outY = Trunc((y - py) * m_scaleY + py);
}

// 0xFFFF stands for "no item"; unlike the getters above, this one reports nothing.
uint16_t CLUISpriteControl::GetId() { return m_item ? m_item->GetId() : 0xFFFF; }
HRESULT CLUISpriteControl::Update(uint32_t) { return S_OK; }

// ---- CLUIButton -----------------------------------------------------------------------

CLUIButton::~CLUIButton() { DetachItem(); }

int32_t CLUIButton::ItemProc(CItem* item, uint32_t message, void* param, void* userData) {
    // The void pointer is cast to IItemForm first because that is the type Attach stored. The
    // dynamic_cast then gives null for a null pointer or another kind of form, and such an item
    // gets the default handling.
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
    // The size is the difference of the two cut corners, not the scaled width cut once. With m_x
    // 10, width 5, pivot 2.5 and scale 1.5 the edges 8.75 and 16.25 become 8 and 16, so the item
    // is 8 wide, while 5 * 1.5 cut would be 7.
    m_item->SetSize(right - left, bottom - top);
    return S_OK;
}

HRESULT CLUIButton::Draw(uint32_t opacity) {
    // S_FALSE tells the caller that nothing was drawn; a button in state 2 is skipped like one
    // without a texture.
    if (!m_item || m_state == 2 || !m_texture) return S_FALSE;
    // Only the low 16 bits count, and they are capped at 255: 300 becomes 255, but 0x10000 becomes
    // 0.
    const uint16_t alpha = static_cast<uint16_t>(std::min<uint32_t>(opacity & 0xFFFF, 255));
    g_Graphics.ApplyStateBlock();
    const int32_t index = GetImageIndex();
    if (index < 0) return E_FAIL;
    const SLUIImage& image = m_images[index];
    const RECT source = {image.SourceX, image.SourceY, image.SourceX + image.Width, image.SourceY + image.Height};
    // The position passed is the pivot's absolute place, the same point ScaledCorner scales about,
    // so that the picture and the item's rectangle grow around one centre.
    HRESULT hr = DrawSpriteSubpixel(&g_Graphics, nullptr, m_x + m_pivotX, m_y + m_pivotY, m_texture, &source,
                                    m_pivotX, m_pivotY, m_scaleX, m_scaleY, 0.0f, m_color, alpha,
                                    static_cast<uint32_t>(image.BlendMode), 0.0f);
    // Other success codes become S_OK, which keeps S_FALSE for the early return above.
    return FAILED(hr) ? hr : S_OK;
}
