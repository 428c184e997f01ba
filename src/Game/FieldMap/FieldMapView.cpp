/*
 * Builds, draws and runs the map picture with its places, faces and buttons, taking its data from
 * the source interface and reporting the decided event back to it. The atlas must be loaded before
 * the event references, since character faces are decoded into it, and the references and the root
 * item must exist before the panels. Button notices reach the root item's handler, which sets
 * focus states, starts the highlight motions and passes a decision on. Device textures carry a
 * generation stamp that decides whether they may still be released. A busy flag keeps focus
 * changes caused by the view itself from altering which panel is in front.
 */
#include "Game/FieldMap/FieldMapView.h"

#include <algorithm>
#include <cwchar>
#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/Utilitys/Gaf004Utility.h"
#include "Common/Utilitys/Utility.h"
#include "Game/DrawSystem/DrawTask/TaskDrawStringBuffer.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace {

constexpr int32_t kViewScreenWidth = 1280;
constexpr int32_t kViewScreenHeight = 720;
// Length of the scale, alpha and dim motions; each starts from the current value, so a change of
// focus halfway does not jump.
constexpr uint32_t kHighlightMs = 140;
constexpr uint32_t kBounceMs = 50;
// The chip grows slightly past its size on focus and shrinks while it fades out on loss;
// UpdateHighlight compares with the second value exactly, so both uses must share the constant.
constexpr float kHighlightScale = 1.025f;
constexpr float kUnhighlightScale = 0.85f;
constexpr int32_t kFaceRowTop = 64;
constexpr POINT kPanelCentre = {400, 250};
// 676 plus the 44 in the bar's source parts gives 720, the bottom of the screen.
constexpr int32_t kBarY = 676;
constexpr uint32_t kViewWhite = 0xFFFFFF;
const wchar_t kHintText[] = L"キャラクタを選択してください。";
// Says that the place an event names does not exist in the map. The arguments must come in the
// order heading, place name, map name.
const wchar_t kMissingPlace[] =
    L"イベント \"%ls\" で指定されている場所 \"%ls\" はマップ \"%ls\" に存在していません。";

// Keeps a null text from reaching a %ls conversion.
const wchar_t* TextOr(const wchar_t* text) { return text ? text : L""; }

// A content of "fm.arc" opened with the key of its name.
struct SMapContent {
    // Decoding reads through this file's handle and the key below, so the object has to live until
    // the load call has returned.
    CPartialFile File;
    uint8_t Key[WAG_KEY_MAX];
    uint32_t KeyLength = 0;

    // The key is made only after the content has opened; after a failure KeyLength is still 0 and
    // Key is unset.
    HRESULT Open(const wchar_t* name) {
        int32_t fromArchive = 0;
        HRESULT hr = OpenContent(&File, kFieldMapArchive, name, &fromArchive);
        if (FAILED(hr)) return REPORT_HR(hr);
        KeyLength = MakeWagKeyFromFileName(name, Key);
        return S_OK;
    }
};

}  // namespace

CFieldMapView::CFieldMapView() {
    // At rest: scale 1, no highlight, no dimming.
    m_scale.StartMs(0, 1.0f, 1.0f, 0);
    // The motions are started and finished here so that their first GetValue, which StartHighlight
    // uses as its starting point, is defined.
    m_scale.Finish();
    m_alpha.StartMs(0, 0.0f, 0.0f, 0);
    m_alpha.Finish();
    m_dim.StartMs(0, 0.0f, 0.0f, 0);
    m_dim.Finish();
}

CFieldMapView::~CFieldMapView() { Release(); }

// A missing source, a null name and an empty name all count as no background; the background and
// chip loaders then succeed without doing anything.
bool CFieldMapView::HasBackground() {
    const wchar_t* name = m_source ? m_source->GetBackgroundName() : nullptr;
    return name && name[0];
}

// ---- Textures

HRESULT CFieldMapView::UploadNew(CVTexture** texture, CSTexture* source, const wchar_t* name) {
    // The result goes to the caller only when the whole upload has worked; until then the new
    // texture is held locally and given back on failure.
    CVTexture* made = nullptr;
    HRESULT hr = g_Graphics.CreateTexture(&made, source->GetEdge(), 1, kFormatDefault, false, name);
    if (FAILED(hr) || !made) return REPORT_HR(FAILED(hr) ? hr : E_FAIL);
    // The source stays bound after success: PutFaceInAtlas later calls UpdateFromSource again
    // without binding. The source texture must therefore stay alive as long as the device texture
    // is updated from it.
    hr = made->BindSource(source);
    if (SUCCEEDED(hr)) hr = made->UpdateFromSource(true);
    if (FAILED(hr)) {
        made->UnbindSource();
        g_Graphics.ReleaseTexture(made);
        return REPORT_HR(hr);
    }
    *texture = made;
    // One stamp serves both the atlas and the background, and is renewed by each upload.
    m_textureGeneration = g_Graphics.GetGeneration();
    return S_OK;
}

// Replaces the atlas and its device texture. Faces decoded into the old atlas are lost with it, so
// BuildEventReferences has to run again after a reload.
HRESULT CFieldMapView::LoadAtlas() {
    // A texture from another device generation is only forgotten, not released.
    if (m_atlasTexture && m_textureGeneration == g_Graphics.GetGeneration()) g_Graphics.ReleaseTexture(m_atlasTexture);
    m_atlasTexture = nullptr;
    m_atlas.Release();
    SMapContent content;
    HRESULT hr = content.Open(kFieldMapAtlasName);
    if (FAILED(hr)) return hr;
    hr = m_atlas.LoadFromHandle(content.File.GetHandle(), kFieldMapAtlasName, nullptr, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The atlas is used through texture 0 alone, so a file without it is treated as damaged.
    if (m_atlas.GetCount() == 0 || !m_atlas.GetTexture(0)) {
        REPORT_ERR();
        return E_DATA_DAMAGED;
    }
    return UploadNew(&m_atlasTexture, m_atlas.GetTexture(0), L"fieldmap atlas");
}

// Faces fill the atlas in two columns, row by row, below the top 64 pixels. Slot 0 lies at (1,
// 64); slot 5 is odd, so it takes the right column, at x = 1 + cell width, and row 5 / 2 = 2, at y
// = 64 + 2 cell heights.
POINT CFieldMapView::FaceCellOfSlot(uint32_t slot) {
    return {(slot % 2 == 0) ? 1 : 1 + kFieldMapCellWidth,
            kFaceRowTop + kFieldMapCellHeight * static_cast<int32_t>(slot / 2)};
}

// Decodes one face picture into the source atlas at the slot's cell and then updates the device
// texture from it. The cell is written only on success, so the caller's value stands when the call
// fails.
HRESULT CFieldMapView::PutFaceInAtlas(uint32_t slot, uint32_t picture, POINT* cell) {
    if (slot >= kFieldMapFaceSlots || !cell) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    CSTexture* atlas = m_atlas.GetTexture(0);
    if (!atlas || !m_atlasTexture) {
        REPORT_ERR();
        return E_PENDING;
    }
    const POINT at = FaceCellOfSlot(slot);
    SMapContent content;
    HRESULT hr = content.Open(kFieldMapFaceName);
    if (FAILED(hr)) return hr;
    SWagPictureSize size{};
    hr = Load4agContentToTexture(atlas, &size, content.File.GetHandle(), picture, false, at.x, at.y, kFormatDefault,
                                 kFieldMapFaceName, content.Key, content.KeyLength);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The decoding changed only the source copy; without this update the device texture would
    // still show the cell's former content.
    hr = m_atlasTexture->UpdateFromSource(false);
    if (FAILED(hr)) return REPORT_HR(hr);
    *cell = at;
    return S_OK;
}

void CFieldMapView::FreeEventRefs() {
    // m_refs owns the references; the per-place lists only point to them and must be emptied in
    // the same call, or they would dangle.
    for (SFieldMapEventRef* ref : m_refs) delete ref;
    m_refs.clear();
    for (auto& list : m_placeEvents) list.clear();
    for (int32_t& count : m_directCounts) count = 0;
    m_facesUsed = 0;
}

// Sorts the source's events into one list per place. The first pass takes character events, which
// need a face; the second takes place events, which keep cell (0, 0). The order matters because
// the second pass depends on the direct counts gathered by the first.
HRESULT CFieldMapView::BuildEventReferences() {
    FreeEventRefs();
    if (!m_source) {
        REPORT_ERR();
        return E_PENDING;
    }
    const wchar_t* map = TextOr(m_source->GetMapName());
    const uint32_t places = std::min<uint32_t>(m_source->GetPlaceCount(), kFieldMapPlaces);
    for (int pass = 0; pass < 2; ++pass) {
        const bool placeEvents = pass == 1;
        const uint32_t count = m_source->GetEventCount(placeEvents);
        for (uint32_t n = 0; n < count; ++n) {
            SFieldMapViewEvent event{};
            if (!m_source->GetEvent(placeEvents, n, &event)) continue;
            // An event whose place is unknown, or lies beyond the fixed panel array, is reported
            // and skipped; the others go on.
            const int32_t place = m_source->FindPlace(event.PlaceName);
            if (place < 0 || static_cast<uint32_t>(place) >= places) {
                LogMessageBox(SRC_LOC, nullptr, MB_ICONWARNING, nullptr, kMissingPlace, TextOr(event.Heading),
                              TextOr(event.PlaceName), map);
                continue;
            }
            std::vector<SFieldMapEventRef*>& shown = m_placeEvents[place];
            if (placeEvents) {
                // A place that already shows a character event naming it directly gets no place
                // events.
                if (m_directCounts[place] != 0) continue;
            } else {
                // The limit per place is tested before a face is decoded, so a surplus event uses
                // up no atlas slot.
                if (shown.size() >= kFieldMapEventsPerPlace) continue;
                // The atlas holds 30 faces: further character events are left out, as the
                // per-place rule leaves them out, rather than keeping the map from opening.
                if (m_facesUsed >= kFieldMapFaceSlots) {
                    LogMessageBox(SRC_LOC, nullptr, MB_ICONWARNING, nullptr,
                                  L"イベント \"%ls\" は表示できる顔の数 (%u) を超えたため表示しません。",
                                  TextOr(event.Heading), kFieldMapFaceSlots);
                    continue;
                }
            }
            SFieldMapEventRef* ref = new (std::nothrow) SFieldMapEventRef();
            if (!ref) return REPORT_HR(E_OUTOFMEMORY);
            // The copy keeps the source's text pointers, so the data behind them must outlive the
            // references.
            ref->Event = event;
            ref->FaceCell = {0, 0};
            if (!placeEvents) {
                // A face that cannot be had (no such picture, or no room left in the atlas) leaves
                // its event out, as the 30 faces do, rather than keeping the map from opening: the
                // events are saved, so a failure here would come back with every load.
                if (FAILED(PutFaceInAtlas(m_facesUsed, event.FacePicture, &ref->FaceCell))) {
                    LogMessageBox(SRC_LOC, nullptr, MB_ICONWARNING, nullptr,
                                  L"イベント \"%ls\" の顔 %u を置けないため表示しません。", TextOr(event.Heading),
                                  event.FacePicture);
                    delete ref;
                    continue;
                }
                // Counted only after success, so the slot of a failed face is used again by the
                // next event.
                ++m_facesUsed;
                SFieldMapViewPlace info{};
                // FindPlace may accept a name that differs from the place's own; only an exact
                // match counts as direct and shuts out the place events.
                if (m_source->GetPlace(static_cast<uint32_t>(place), &info) && info.Name && event.PlaceName &&
                    wcscmp(info.Name, event.PlaceName) == 0) {
                    ++m_directCounts[place];
                }
            }
            m_refs.push_back(ref);
            shown.push_back(ref);
        }
    }
    return S_OK;
}

HRESULT CFieldMapView::LoadBackground() {
    if (!HasBackground()) return S_OK;
    const wchar_t* name = m_source->GetBackgroundName();
    // The old device texture goes before its source picture is released and decoded anew.
    if (m_backgroundTexture && m_textureGeneration == g_Graphics.GetGeneration())
        g_Graphics.ReleaseTexture(m_backgroundTexture);
    m_backgroundTexture = nullptr;
    m_background.Release();
    SMapContent content;
    HRESULT hr = content.Open(name);
    if (FAILED(hr)) return hr;
    SWagPictureSize size{};
    hr = Load4agContentToTexture(&m_background, &size, content.File.GetHandle(), 0, true, 0, 0, kFormatDefault, name,
                                 content.Key, content.KeyLength);
    if (FAILED(hr)) return REPORT_HR(hr);
    return UploadNew(&m_backgroundTexture, &m_background, name);
}

// Registers the chip name of each place, then loads and uploads them together from the
// background's container. A failed call stops the loading, while a single missing picture is only
// logged.
HRESULT CFieldMapView::LoadChipTextures() {
    if (!HasBackground()) return S_OK;
    const wchar_t* background = m_source->GetBackgroundName();
    m_chips.ReleaseAll();
    m_chips.SetArchiveName(kFieldMapArchive);
    m_chips.SetContainerName(background);
    const uint32_t places = std::min<uint32_t>(m_source->GetPlaceCount(), kFieldMapPlaces);
    for (uint32_t i = 0; i < places; ++i) {
        SFieldMapViewPlace place{};
        if (!m_source->GetPlace(i, &place) || !place.ChipName || !place.ChipName[0]) continue;
        HRESULT hr = m_chips.AddName(place.ChipName, true);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    HRESULT hr = m_chips.LoadAll(kFieldMapArchive, background);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = m_chips.UpdateAll();
    if (FAILED(hr)) return REPORT_HR(hr);
    // A chip whose picture could not be loaded has no device texture: its place is drawn
    // without the chip.
    for (uint32_t i = 0; i < places; ++i) {
        SFieldMapViewPlace place{};
        if (!m_source->GetPlace(i, &place) || !place.ChipName || !place.ChipName[0]) continue;
        CPlxYUTexture* chip = m_chips.GetTexture(place.ChipName);
        if (!chip || !chip->GetDeviceTexture())
            LogReport(SRC_LOC, REPORT_WARNING, L"chip picture \"%ls\" of place \"%ls\" is missing: drawn without it",
                      place.ChipName, TextOr(place.Name));
    }
    return S_OK;
}

void CFieldMapView::ReleaseTextures() {
    m_chips.ReleaseAll();
    // Read once for both textures: with a stale stamp the pointers are just cleared.
    const bool current = m_textureGeneration == g_Graphics.GetGeneration();
    if (m_backgroundTexture && current) g_Graphics.ReleaseTexture(m_backgroundTexture);
    if (m_atlasTexture && current) g_Graphics.ReleaseTexture(m_atlasTexture);
    m_backgroundTexture = nullptr;
    m_atlasTexture = nullptr;
    m_background.Release();
    m_atlas.Release();
}

// ---- Buttons

void CFieldMapView::ResetPanels() {
    // The panels let go of their buttons before the root item above them is deleted.
    for (CFieldMapPlaceInfoDraw& panel : m_panels) panel.Release();
    // The root is deleted only if the control still holds it; it may already have gone, for
    // instance along with its parent.
    if (m_root && m_control && m_control->ContainsItem(m_root)) m_control->DeleteItem(m_root);
    m_root = nullptr;
}

HRESULT CFieldMapView::CreateRootItem(GsUIF::CControl* control, GsUIF::CItem* parent, uint16_t id) {
    if (!control || id == 0) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // Must come before m_control is replaced, because the old root has to be deleted from the
    // control that holds it.
    ResetPanels();
    m_control = control;
    GsUIF::SItemParam param = {};
    param.Id = id;
    param.Width = kViewScreenWidth;
    param.Height = kViewScreenHeight;
    param.NavUp = GsUIF::NAV_PREVIOUS_SIBLING;
    param.NavDown = GsUIF::NAV_NEXT_SIBLING;
    param.NavLeft = GsUIF::NAV_PREVIOUS_SIBLING;
    param.NavRight = GsUIF::NAV_NEXT_SIBLING;
    param.Owner1 = this;
    GsUIF::CItem* root = nullptr;
    HRESULT hr = control->CreateItem(&root, parent ? parent : control->GetRootItem(), L"Item", &param, nullptr);
    if (FAILED(hr) || !root) return REPORT_HR(FAILED(hr) ? hr : E_FAIL);
    // The buttons' notices arrive at this handler; the user data set next is how the static
    // function finds its view again.
    root->SetHandler(ItemHandler);
    root->SetUserData(this);
    root->SetLayer(static_cast<int32_t>(control->GetLayer()));
    m_root = root;
    return S_OK;
}

// Gives each visible place that has events a panel with one button per event. Entries are added in
// the order of the place's list, so an entry's position is also its index in that list, which
// OnItemDecided reports.
HRESULT CFieldMapView::BuildPanels() {
    if (!m_root || !m_source) {
        REPORT_ERR();
        return E_PENDING;
    }
    // Ids run on across the places: with two events at the first place and one at the next, the
    // buttons get the first id, first + 1 and first + 2. ItemHandler ignores ids outside the
    // button range.
    uint32_t id = kFieldMapFirstButtonId;
    const POINT centre = kPanelCentre;
    const SIZE cell = {kFieldMapCellWidth, kFieldMapCellHeight};
    const uint32_t places = std::min<uint32_t>(m_source->GetPlaceCount(), kFieldMapPlaces);
    for (uint32_t i = 0; i < places; ++i) {
        if (!m_source->IsPlaceVisible(i) || m_placeEvents[i].empty()) continue;
        SFieldMapViewPlace place{};
        if (!m_source->GetPlace(i, &place)) continue;
        HRESULT hr = m_panels[i].Setup(m_atlasTexture, &place.Position, &centre, &cell, m_control, m_root);
        if (FAILED(hr)) return REPORT_HR(hr);
        for (SFieldMapEventRef* ref : m_placeEvents[i]) {
            hr = m_panels[i].AddEntry(ref->Event.Record, &ref->FaceCell, static_cast<uint16_t>(id));
            if (FAILED(hr)) return REPORT_HR(hr);
            ++id;
        }
    }
    // The buttons start disabled; SetItemsEnabled and SetInputEnabled must both allow them before
    // they react.
    SetItemsEnabled(false, false);
    return S_OK;
}

HRESULT CFieldMapView::OpenPanels() {
    for (CFieldMapPlaceInfoDraw& panel : m_panels) {
        HRESULT hr = panel.Reset(0);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

void CFieldMapView::SetInputEnabled(bool enabled) {
    m_inputEnabled = enabled ? 1 : 0;
    // The root is enabled only when input is allowed and the items are wanted, so the two switches
    // can be set in either order.
    if (m_root) m_root->SetEnabled(m_inputEnabled && m_itemsWanted);
}

void CFieldMapView::SetItemsEnabled(bool wanted, bool quiet) {
    m_itemsWanted = wanted ? 1 : 0;
    if (!m_root) return;
    // The former value is restored rather than cleared, so a quiet call made while the view is
    // already busy does not end that state.
    const uint8_t busy = m_busy;
    // While busy, focus notices arriving during SetEnabled leave the display types of the panels
    // as they are.
    if (quiet) m_busy = 1;
    m_root->SetEnabled(m_itemsWanted && m_inputEnabled);
    m_busy = busy;
}

// ---- Sprites and the hint text

HRESULT CFieldMapView::CreateSpriteBatch() {
    HRESULT hr = m_sprite.Create(kSpriteBatchMaxCapacity);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

void CFieldMapView::CreateHintText() {
    // An earlier hint is released first, so the call can be repeated.
    if (m_hint) {
        m_hint->ReleaseAll();
        delete m_hint;
    }
    // The map runs on without the hint when it cannot be made.
    m_hint = CreateDrawStringTask(nullptr, L"", 0, 0, kHintText, 256, 28, 400, 640, 682, 1.0f, 1.0f, 0.0f, 0xFFFFFFFF);
    if (m_hint) {
        m_hint->ClearFlags(TASKBUF_ALIGN_RIGHT);
        m_hint->AddFlags(TASKBUF_ALIGN_CENTRE_X);
    }
}

// ---- Per frame

void CFieldMapView::UpdateHighlight(uint32_t elapsed) {
    m_scale.Update(elapsed);
    m_alpha.Update(elapsed);
    m_dim.Update(elapsed);
    // With the flag at 0, a scale that has come to rest is sent to 1.0 in 50 ms: a highlight that
    // ended at 1.025 settles back to full size.
    if (m_bounce == 0 && !m_scale.IsActive()) {
        m_bounce = 1;
        m_scale.StartMs(kBounceMs, m_scale.GetValue(), 1.0f, -1);
    } else if (m_bounce == 1 && !m_scale.IsActive() && m_scale.GetValue() == kUnhighlightScale) {
        m_bounce = 0;
    }
}

void CFieldMapView::StartHighlight() {
    m_scale.StartMs(kHighlightMs, m_scale.GetValue(), kHighlightScale, 0);
    m_alpha.StartMs(kHighlightMs, m_alpha.GetValue(), 1.0f, 0);
    m_dim.StartMs(kHighlightMs, m_dim.GetValue(), 1.0f, 0);
}

// The dimming is left alone here; StartUndim lowers it separately.
void CFieldMapView::StartUnhighlight() {
    m_scale.StartMs(kHighlightMs, m_scale.GetValue(), kUnhighlightScale, 0);
    m_alpha.StartMs(kHighlightMs, m_alpha.GetValue(), 0.0f, 0);
}

void CFieldMapView::StartUndim() { m_dim.StartMs(kHighlightMs, m_dim.GetValue(), 0.0f, 0); }

// Steps the panels, the hint and the blink. The scale, alpha and dim motions are not advanced here
// but by UpdateHighlight, which needs its own call each frame.
HRESULT CFieldMapView::UpdatePanels(uint32_t elapsed) {
    for (CFieldMapPlaceInfoDraw& panel : m_panels) {
        HRESULT hr = panel.Update(elapsed);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    if (m_hint) {
        STaskStepResult result = TASK_STEP_CONTINUE;
        if (m_hint->UpdatePass(&result) != TASK_STEP_CONTINUE) return REPORT_HR(E_FAIL);
    }
    m_blink.Update(elapsed);
    return S_OK;
}

HRESULT CFieldMapView::Draw() {
    if (HasBackground() && m_backgroundTexture) {
        const RECT source = {0, 0, kViewScreenWidth, kViewScreenHeight};
        HRESULT hr = DrawSprite(&g_Graphics, nullptr, 0, 0, m_backgroundTexture, &source, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
                                kViewWhite, 255, 0, 0.0f);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    // The order is back to front: background, panels, then the bar, then the hint text over the
    // bar.
    if (m_panelsDrawn) {
        HRESULT hr = DrawPanels();
        if (FAILED(hr)) return hr;
    }
    if (m_atlasTexture && m_sprite.GetCapacity() != 0) {
        const SThreePartSource bar = {{{0, 0, 1, 1, 10, 44, 10}, {0, 0, 11, 1, 8, 44, 8}, {0, 0, 30, 1, 16, 44, 16}}};
        m_sprite.SetTexture(m_atlasTexture);
        m_sprite.SetBlendMode(0);
        HRESULT hr = AddThreePartSpriteH(&m_sprite, 0, kBarY, kViewScreenWidth, kViewWhite, 255, &bar);
        if (SUCCEEDED(hr)) hr = m_sprite.Draw(&g_Graphics, nullptr);
        if (FAILED(hr)) {
            // Drops sprites left in the batch by the failure, so they are not carried into the
            // next frame.
            m_sprite.Clear();
            return REPORT_HR(hr);
        }
    }
    if (m_hint) {
        STaskStepResult result = TASK_STEP_CONTINUE;
        if (m_hint->DrawPass(&result) != TASK_STEP_CONTINUE) return REPORT_HR(E_FAIL);
    }
    return S_OK;
}

HRESULT CFieldMapView::DrawPanels() {
    // The blink's alpha is clamped to 0..255 before the cast, as a negative value would wrap to a
    // large unsigned one.
    const uint16_t glow = static_cast<uint16_t>(std::max<int32_t>(0, std::min<int32_t>(255, m_blink.GetAlpha())));
    CFieldMapPlaceInfoDraw* front = nullptr;
    uint32_t frontPlace = 0;
    for (uint32_t i = 0; i < kFieldMapPlaces; ++i) {
        if (m_placeEvents[i].empty()) continue;
        const int32_t type = m_panels[i].GetDisplayType();
        // The first panel of type 1 or 2 is held back to be drawn over the dimming; a further one
        // would be drawn with the rest.
        if (!front && (type == 1 || type == 2)) {
            front = &m_panels[i];
            frontPlace = i;
            continue;
        }
        HRESULT hr = m_panels[i].DrawFaces(glow);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    // Dims all that has been drawn so far: a full dim of 1.0 gives alpha 64 of 255, about a
    // quarter black. The front panel and its chip come later and stay bright.
    const RECT screen = {0, 0, kViewScreenWidth, kViewScreenHeight};
    HRESULT hr = FillRect(&g_Graphics, &screen, 0, 0, 1.0f, 1.0f, 0.0f, 0x000000,
                          static_cast<uint16_t>(m_dim.GetValue() * 64.0f), 0);
    if (FAILED(hr)) return REPORT_HR(hr);
    SFieldMapViewPlace place{};
    if (!front || !m_source || !m_source->GetPlace(frontPlace, &place) || !place.ChipName) return S_OK;
    CPlxYUTexture* chip = m_chips.GetTexture(place.ChipName);
    if (!chip) return S_OK;
    // The front panel's faces glow at half strength.
    hr = front->DrawFaces(static_cast<uint16_t>(glow >> 1));
    if (FAILED(hr)) return REPORT_HR(hr);
    // A chip whose picture is missing (reported when the chips were loaded) is skipped.
    CVTexture* texture = chip->GetDeviceTexture();
    if (!texture || !chip->GetTexture()) return S_OK;
    const float s = m_scale.GetValue();
    const int32_t w = place.ChipSize.cx, h = place.ChipSize.cy;
    // Half the size difference is added so that the chip scales about its centre. At width 200 and
    // scale 0.85 it is drawn 170 wide, so x moves right by (200 - 170) / 2 = 15; above scale 1 the
    // offset turns negative.
    const int32_t x = (w - static_cast<int32_t>(static_cast<float>(w) * s)) / 2 + place.ChipPos.x;
    const int32_t y = (h - static_cast<int32_t>(static_cast<float>(h) * s)) / 2 + place.ChipPos.y;
    const RECT source = {0, 0, w, h};
    hr = DrawSprite(&g_Graphics, nullptr, x, y, texture, &source, 0.0f, 0.0f, s, s, 0.0f, kViewWhite,
                    static_cast<uint16_t>(m_alpha.GetValue() * 255.0f), 0, 0.0f);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// ---- Notices

int32_t CFieldMapView::ItemHandler(GsUIF::CItem* item, uint32_t message, void* param, void* userData) {
    // Only notices from child items are handled here; other messages keep the default behaviour.
    if (message != GsUIF::UIM_NOTIFY) return GsUIF::DefItemProc(item, message, param, userData);
    const GsUIF::SNotice* notice = static_cast<const GsUIF::SNotice*>(param);
    CFieldMapView* view = static_cast<CFieldMapView*>(userData);
    if (!notice || !notice->Reporter || !view) return 0;
    const uint16_t id = notice->Reporter->GetId();
    if (id < kFieldMapFirstButtonId || id > kFieldMapLastButtonId) return 0;
    // The button's owner reference points at its entry's owner field, the entry's first member.
    SFieldMapPlaceEntry* entry = static_cast<SFieldMapPlaceEntry*>(notice->Reporter->GetOwner1());
    if (entry) view->OnEventItemNotice(notice->Code, entry);
    return 0;
}

// Turns a button's notice into its focus state (0 none, 1 focused, 2 pressed) and into the view's
// motions. Panel display types change only while the view is not busy.
void CFieldMapView::OnEventItemNotice(uint32_t type, SFieldMapPlaceEntry* entry) {
    if (!entry) return;
    switch (type) {
    case GsUIF::UIN_FOCUS_BY_MOUSE:
    case GsUIF::UIN_FOCUS_BY_KEY:
        entry->FocusState = 1;
        StartHighlight();
        if (!m_busy) {
            // Exactly the panel that owns the entry is brought to the front; the others go back to
            // type 0.
            for (CFieldMapPlaceInfoDraw& panel : m_panels) panel.SetDisplayType(&panel == entry->Owner ? 1 : 0);
        }
        m_blink.SetPhase(0.5f);
        RequestSystemSound(0);
        break;
    case GsUIF::UIN_PRESSED:
        entry->FocusState = 2;
        break;
    case GsUIF::UIN_PRESS_LOST:
        entry->FocusState = 0;
        break;
    case GsUIF::UIN_FOCUS_LOST:
        entry->FocusState = 0;
        // When another button takes the focus right after this, StartHighlight restarts the
        // motions from their present values.
        StartUndim();
        StartUnhighlight();
        if (!m_busy) {
            for (CFieldMapPlaceInfoDraw& panel : m_panels) panel.SetDisplayType(0);
        }
        break;
    case GsUIF::UIN_CLICK:
    case GsUIF::UIN_DECIDE:
        // Remembers how the choice was made: 1 for a click, 0 for a decision without one.
        m_inputMode = type == GsUIF::UIN_CLICK ? 1 : 0;
        entry->FocusState = 1;
        OnItemDecided(entry->Button);
        break;
    default:
        break;
    }
}

void CFieldMapView::OnItemDecided(GsUIF::CItem* button) {
    if (!button) return;
    const uint8_t busy = m_busy;
    // Disabling the items below can take the focus from the decided button; being busy keeps its
    // panel in front all the same.
    m_busy = 1;
    const uint16_t id = button->GetId();
    if (id <= kFieldMapLastButtonId) {
        RequestSystemSound(1);
        for (uint32_t i = 0; i < kFieldMapPlaces; ++i) {
            int32_t position = 0;
            if (m_panels[i].FindEntry(id, &position)) {
                // The source learns the place and the event's position in that place's list, not
                // the button id.
                if (m_source) m_source->OnEventDecided(static_cast<int32_t>(i), position);
                break;
            }
        }
        // Done after the report, so that no second event can be decided until the items are
        // enabled again.
        SetItemsEnabled(false, false);
    }
    m_busy = busy;
}

// Can be called repeatedly, since each step leaves null pointers or empty lists behind; the
// destructor relies on this. The panels go before the textures because they were set up with the
// atlas texture.
void CFieldMapView::Release() {
    if (m_hint) {
        m_hint->ReleaseAll();
        delete m_hint;
        m_hint = nullptr;
    }
    ResetPanels();
    m_sprite.Release();
    ReleaseTextures();
    FreeEventRefs();
    m_panelsDrawn = 0;
}
