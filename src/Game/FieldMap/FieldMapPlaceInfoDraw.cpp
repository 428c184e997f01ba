/*
 * Runs the animation of one place panel and draws its row of faces. Setup comes first, then
 * AddEntry for the events, then Reset to open; later SetDisplayType calls set new targets. Update
 * runs one state function per call. The timed states go through Advance, which interpolates the
 * position, alpha and scale and lets Layout write the rectangles that both the buttons and
 * DrawFaces depend on. The entries belong to the panel, while the texture, control and parent item
 * are only borrowed.
 */
#include "Game/FieldMap/FieldMapPlaceInfoDraw.h"

#include <algorithm>
#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Lib/app/Report.h"

namespace {

constexpr int32_t kEntryGap = 4;            // between two face cells
constexpr int32_t kPanelMinRowWidth = 110;  // the row's width at least
constexpr int32_t kPanelFrameWidth = 168;   // added around the row
constexpr uint32_t kWhite = 0xFFFFFF;

// The cast cuts toward zero, so the result never passes the target for x from 0 to 1: from 100 to
// 50 at 0.25 gives 100 - 12 = 88.
int32_t Lerp(int32_t from, int32_t to, float x) { return from + static_cast<int32_t>(static_cast<float>(to - from) * x); }

}  // namespace

// Update indexes this table with m_state, so the order must match the STATE_ values.
const CFieldMapPlaceInfoDraw::StateFn CFieldMapPlaceInfoDraw::s_states[kPlacePanelStates] = {
    &CFieldMapPlaceInfoDraw::StepIdle,       &CFieldMapPlaceInfoDraw::StepBeginOpen,
    &CFieldMapPlaceInfoDraw::StepOpening,    &CFieldMapPlaceInfoDraw::StepEndOpen,
    &CFieldMapPlaceInfoDraw::StepBeginClose, &CFieldMapPlaceInfoDraw::StepClosing,
    &CFieldMapPlaceInfoDraw::StepEndClose,   &CFieldMapPlaceInfoDraw::StepOpen,
    &CFieldMapPlaceInfoDraw::StepChangingLayout,
};

CFieldMapPlaceInfoDraw::CFieldMapPlaceInfoDraw() = default;

// Release still asks the control about the buttons, so the control must outlive the panel unless
// Release was called earlier.
CFieldMapPlaceInfoDraw::~CFieldMapPlaceInfoDraw() { Release(); }

void CFieldMapPlaceInfoDraw::ClearAnimatedValues() {
    m_position = {};
    m_offset = {};
    m_alpha = {};
    m_scaleFrom = m_scaleTo = m_scaleCurrent = 0.0f;
    m_progress = 0;
}

void CFieldMapPlaceInfoDraw::Release() {
    ClearAnimatedValues();
    m_displayType = 3;
    m_state = STATE_IDLE;
    m_sprite.Release();
    for (SFieldMapPlaceEntry* entry : m_entries) {
        // The buttons may already have gone with their parent item.
        if (m_control && entry->Button && m_control->ContainsItem(entry->Button)) m_control->DeleteItem(entry->Button);
        // The entry goes after its button, because the button's owner reference points into it.
        delete entry;
    }
    m_entries.clear();
    m_control = nullptr;
    m_parent = nullptr;
    m_texture = nullptr;
    m_width = 0;
}

HRESULT CFieldMapPlaceInfoDraw::Setup(CVTexture* texture, const POINT* anchor, const POINT* centre, const SIZE* cell,
                                      GsUIF::CControl* control, GsUIF::CItem* parent) {
    if (!texture || !anchor || !centre || !cell || !control || !parent) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // The arguments are checked before this, so a refused call leaves the existing panel as it
    // was. A repeated Setup drops the old entries.
    Release();
    m_texture = texture;
    m_anchor = *anchor;
    m_centre = *centre;
    m_cell = *cell;
    m_control = control;
    m_parent = parent;
    HRESULT hr = m_sprite.Create(kPlacePanelSprites);
    if (FAILED(hr)) return REPORT_HR(hr);
    m_displayType = 3;
    ComputeWidth();
    return S_OK;
}

// The minimum applies to the row before the frame is added. With cells 60 wide, one entry gives
// max(110, 64) + 168 = 278, and three give 192 + 168 = 360.
void CFieldMapPlaceInfoDraw::ComputeWidth() {
    const int32_t n = static_cast<int32_t>(m_entries.size());
    m_width = std::max(kPanelMinRowWidth, n * (static_cast<int32_t>(m_cell.cx) + kEntryGap)) + kPanelFrameWidth;
}

HRESULT CFieldMapPlaceInfoDraw::AddEntry(const SFieldMapEvent* event, const POINT* faceCell, uint16_t buttonId) {
    if (!event || !faceCell) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    if (!m_control) {
        REPORT_ERR();
        return E_PENDING;
    }
    SFieldMapPlaceEntry* entry = new (std::nothrow) SFieldMapPlaceEntry();
    if (!entry) return REPORT_HR(E_OUTOFMEMORY);
    entry->Owner = this;
    entry->Event = event;
    entry->FaceCell = *faceCell;
    // The entry joins the row before its button exists. If the button fails, the caller gets an
    // error but the entry stays with a null Button, which Layout, FindEntry and Release allow for.
    m_entries.push_back(entry);
    ComputeWidth();
    GsUIF::SItemParam param = {};
    param.Id = buttonId;
    param.Flags = 5;
    param.NavUp = GsUIF::NAV_PREVIOUS_SIBLING;
    param.NavDown = GsUIF::NAV_NEXT_SIBLING;
    param.NavLeft = GsUIF::NAV_PREVIOUS_SIBLING;
    param.NavRight = GsUIF::NAV_NEXT_SIBLING;
    // The button's owner reference points at the entry's owner field: the entry and its panel
    // in one. (Its user data is the button form's.)
    param.Owner1 = &entry->Owner;
    // The button gets its real place and size from Layout, once the panel is animated.
    const GsUIF::SButtonCreate create = {0, 0, {0, 0}};
    GsUIF::CItem* button = nullptr;
    HRESULT hr = m_control->CreateItem(&button, m_parent, L"Button", &param, const_cast<GsUIF::SButtonCreate*>(&create));
    if (FAILED(hr) || !button) return REPORT_HR(FAILED(hr) ? hr : E_FAIL);
    entry->Button = button;
    return S_OK;
}

HRESULT CFieldMapPlaceInfoDraw::Reset(int32_t displayType) {
    ClearAnimatedValues();
    // Starting from type 3 makes types 0 to 2 count as a change, so SetDisplayType fills in the
    // targets. Alpha and scale were zeroed above and therefore grow from 0.
    m_displayType = 3;
    HRESULT hr = SetDisplayType(displayType);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The panel does not move: it grows and fades in where it stands.
    m_position.From = m_position.Current = m_position.To;
    // Replaces the layout change state that SetDisplayType has just set, so the panel takes the
    // opening path.
    m_state = STATE_BEGIN_OPEN;
    return S_OK;
}

HRESULT CFieldMapPlaceInfoDraw::SetDisplayType(int32_t displayType) {
    if (displayType < 0 || displayType > 3) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // 1 is a success code, so FAILED does not catch it. An animation already running toward this
    // type goes on undisturbed.
    if (displayType == m_displayType) return 1;
    // The new change starts from the values now shown, so switching in the middle of an animation
    // causes no jump.
    m_position.From = m_position.Current;
    m_offset.From = m_offset.Current;
    m_alpha.From = m_alpha.Current;
    m_scaleFrom = m_scaleCurrent;
    switch (displayType) {
    case 0:
    case 1:
        m_position.To = m_anchor;
        break;
    case 2:
        // The width is read at this moment, so entries should be added before the panel is
        // centred. A centre x of 640 and a width of 360 give 460.
        m_position.To = {m_centre.x - m_width / 2, m_centre.y};
        break;
    default:
        break;
    }
    if (displayType == 3) {
        // Fading out changes only the alpha target; position, offset and scale keep the targets
        // they had.
        m_alpha.To = 0;
    } else {
        m_offset.To = {0, 0};
        m_alpha.To = 255;
        m_scaleTo = 1.0f;
    }
    m_displayType = displayType;
    m_progress = 0;
    m_state = STATE_CHANGING_LAYOUT;
    return S_OK;
}

// Entries without a button never match, and position is left unwritten when nothing is found.
bool CFieldMapPlaceInfoDraw::FindEntry(uint16_t buttonId, int32_t* position) const {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const GsUIF::CItem* button = m_entries[i]->Button;
        if (button && static_cast<uint16_t>(button->GetId()) == buttonId) {
            if (position) *position = static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}

// A begin or end state uses up a whole call without counting its elapsed time, so opening takes
// slightly longer than the animation itself.
HRESULT CFieldMapPlaceInfoDraw::Update(uint32_t elapsed) {
    if (m_state < 0 || m_state >= static_cast<int32_t>(kPlacePanelStates)) {
        REPORT_ERR();
        return E_FAIL;
    }
    HRESULT hr = (this->*s_states[m_state])(elapsed);
    if (FAILED(hr)) return REPORT_HR(hr);
    return hr;
}

void CFieldMapPlaceInfoDraw::Interpolate() {
    // Progress runs from 0 to 100 and grows by the elapsed time, so it serves as both milliseconds
    // and percent.
    const float x = static_cast<float>(m_progress) / 100.0f;
    m_position.Current = {Lerp(m_position.From.x, m_position.To.x, x), Lerp(m_position.From.y, m_position.To.y, x)};
    m_offset.Current = {Lerp(m_offset.From.x, m_offset.To.x, x), Lerp(m_offset.From.y, m_offset.To.y, x)};
    m_alpha.Current = Lerp(m_alpha.From, m_alpha.To, x);
    m_scaleCurrent = m_scaleFrom + (m_scaleTo - m_scaleFrom) * x;
    Layout();
}

void CFieldMapPlaceInfoDraw::Commit() {
    m_position.From = m_position.Current = m_position.To;
    m_offset.From = m_offset.Current = m_offset.To;
    m_alpha.From = m_alpha.Current = m_alpha.To;
    m_scaleFrom = m_scaleCurrent = m_scaleTo;
}

void CFieldMapPlaceInfoDraw::Layout() {
    int32_t x = m_position.Current.x + m_offset.Current.x;
    const int32_t y = m_position.Current.y + m_offset.Current.y;
    const int32_t width = static_cast<int32_t>(static_cast<float>(m_cell.cx) * m_scaleCurrent);
    const int32_t height = static_cast<int32_t>(static_cast<float>(m_cell.cy) * m_scaleCurrent);
    for (SFieldMapPlaceEntry* entry : m_entries) {
        // The rectangle's last two fields hold width and height, not right and bottom. The gap is
        // not scaled: a cell of 60 at scale 0.5 is 30 wide, and the next starts 34 further on.
        entry->Rect = {x, y, width, height};
        if (entry->Button) {
            // Starting 2 to the left and being 4 wider makes neighbouring buttons meet in the
            // middle of the gap, with no dead strip between them.
            entry->Button->SetPosition(x - 2, y);
            entry->Button->SetSize(width + kEntryGap, height);
        }
        x += width + kEntryGap;
    }
}

HRESULT CFieldMapPlaceInfoDraw::Advance(uint32_t elapsed, int32_t nextState, bool layout) {
    // The limit is applied before the cast, so a huge elapsed time cannot turn negative or
    // overflow the sum.
    m_progress += static_cast<int32_t>(std::min<uint32_t>(elapsed, 100000));
    if (m_progress > 99) {
        // An overshoot is cut: 90 plus 16 gives 106, which becomes 100 and ends the animation in
        // this call.
        m_progress = 100;
        Commit();
        if (layout) Layout();
        m_state = nextState;
    }
    // After Commit the start and target values are equal, so this yields the targets exactly. It
    // also ends in Layout, whatever the layout flag says.
    Interpolate();
    return S_OK;
}

HRESULT CFieldMapPlaceInfoDraw::StepIdle(uint32_t) { return S_OK; }

HRESULT CFieldMapPlaceInfoDraw::StepBeginOpen(uint32_t) {
    m_progress = 0;
    m_state = STATE_OPENING;
    return S_OK;
}

HRESULT CFieldMapPlaceInfoDraw::StepOpening(uint32_t elapsed) { return Advance(elapsed, STATE_END_OPEN, true); }

HRESULT CFieldMapPlaceInfoDraw::StepEndOpen(uint32_t) {
    m_state = STATE_OPEN;
    return S_OK;
}

HRESULT CFieldMapPlaceInfoDraw::StepBeginClose(uint32_t) {
    m_progress = 0;
    m_state = STATE_CLOSING;
    return S_OK;
}

HRESULT CFieldMapPlaceInfoDraw::StepClosing(uint32_t elapsed) { return Advance(elapsed, STATE_END_CLOSE, false); }

HRESULT CFieldMapPlaceInfoDraw::StepEndClose(uint32_t) {
    m_state = STATE_IDLE;
    return S_OK;
}

HRESULT CFieldMapPlaceInfoDraw::StepOpen(uint32_t) { return S_OK; }

// Goes straight to the open state, without the separate end step that opening has.
HRESULT CFieldMapPlaceInfoDraw::StepChangingLayout(uint32_t elapsed) { return Advance(elapsed, STATE_OPEN, true); }

HRESULT CFieldMapPlaceInfoDraw::AddFaceSprites(bool glow, uint16_t glowAlpha) {
    const uint16_t faceAlpha = static_cast<uint16_t>(m_alpha.Current);
    for (const SFieldMapPlaceEntry* entry : m_entries) {
        if (glow && entry->FocusState == 0) continue;
        const RECT source = {entry->FaceCell.x, entry->FaceCell.y, entry->FaceCell.x + m_cell.cx,
                             entry->FaceCell.y + m_cell.cy};
        // The glow fades along with the panel: a glow of 200 on a face alpha of 128 gives 25600 /
        // 255 = 100.
        const uint16_t alpha = glow ? static_cast<uint16_t>(glowAlpha * faceAlpha / 255) : faceAlpha;
        // Uses the same scale as Layout, so the picture fills the rectangle computed there.
        HRESULT hr = m_sprite.Add(entry->Rect.left, entry->Rect.top, &source, 0.0f, 0.0f, m_scaleCurrent,
                                  m_scaleCurrent, 0.0f, kWhite, alpha);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

HRESULT CFieldMapPlaceInfoDraw::DrawFaces(uint16_t glowAlpha) {
    if (!m_texture || m_entries.empty()) return S_OK;
    // The blend mode is set for the whole batch, so faces and glow need separate passes. The glow
    // comes second, to lie over the finished faces.
    for (int pass = 0; pass < 2; ++pass) {
        const bool glow = pass == 1;
        g_Graphics.SetDefaultFilter(0);
        m_sprite.SetTexture(m_texture);
        m_sprite.SetBlendMode(glow ? 1 : 0);
        HRESULT hr = AddFaceSprites(glow, glowAlpha);
        // With no focused or pressed entry the glow pass adds nothing, and the draw call is
        // skipped.
        if (SUCCEEDED(hr) && m_sprite.GetCount() != 0) hr = m_sprite.Draw(&g_Graphics, nullptr);
        if (FAILED(hr)) {
            // Drops the sprites already queued, so that they do not turn up in the next draw.
            m_sprite.Clear();
            return REPORT_HR(hr);
        }
    }
    return S_OK;
}
