// What the field map shows and how its event buttons react: the events shown at each place,
// the atlas of face pictures, the background and the place chips, the root UI item with one
// button per event (held by the place panels), the focus and decision notices, the highlight
// and dimming of the focused place, and the drawing order.
//
// The map's task work owns one CFieldMapView and reaches its definition and save block through
// IFieldMapViewSource; the view tells the work of a decided event through
// IFieldMapViewSource::OnEventDecided.
//
// Face cells: face picture k (0 to 29, in the order character events are taken) goes to the
// atlas at x = 1 (even k) or 627 (odd k), y = 64 + 326 x (k / 2); a cell is 626 x 326. A place
// event has no face: its cell is the one at (0, 0). A place shows up to 9 character events,
// then its place event only when no character event names the place itself.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

#include "Common/AnimationControl/SimpleMotion.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/WagUtility.h"
#include "Game/FieldMap/FieldMapPlaceInfoDraw.h"
#include "Game/PlxSceneUtil/PlxTexture.h"
#include "Lib/app/Interpolate.h"

class CTaskDrawStringBuffer;
namespace GsUIF {
class CControl;
class CItem;
}  // namespace GsUIF

constexpr uint32_t kFieldMapPlaces = 128;
constexpr uint32_t kFieldMapFaceSlots = 30;
constexpr uint32_t kFieldMapEventsPerPlace = 9;  // character events shown at one place
constexpr int32_t kFieldMapCellWidth = 626;
constexpr int32_t kFieldMapCellHeight = 326;
constexpr uint16_t kFieldMapRootItemId = 2100;
constexpr uint16_t kFieldMapFirstButtonId = 128;
constexpr uint16_t kFieldMapLastButtonId = 208;
constexpr wchar_t kFieldMapArchive[] = L"fm.arc";
constexpr wchar_t kFieldMapAtlasName[] = L"image.wag";
constexpr wchar_t kFieldMapFaceName[] = L"face.wag";

// One place of the definition as the view needs it.
struct SFieldMapViewPlace {
    const wchar_t* Name;      // the place's own name
    POINT Position;           // anchor of its panel
    const wchar_t* ChipName;  // its chip picture in the background's container (may be null)
    POINT ChipPos;
    SIZE ChipSize;
};

// One event of the save block as the view needs it.
struct SFieldMapViewEvent {
    const SFieldMapEvent* Record;  // handed to the panel's entry
    const wchar_t* Heading;
    const wchar_t* PlaceName;      // a place name or one of its aliases
    uint32_t FacePicture;          // character events: picture number in "face.wag"
};

class IFieldMapViewSource {
public:
    virtual ~IFieldMapViewSource() = default;
    virtual uint32_t GetPlaceCount() = 0;
    virtual bool GetPlace(uint32_t index, SFieldMapViewPlace* out) = 0;
    // The index of the place of that name, following aliases; -1 for none.
    virtual int32_t FindPlace(const wchar_t* name) = 0;
    virtual bool IsPlaceVisible(uint32_t index) = 0;
    // Character events (placeEvents false) or place events of the save block, in order.
    virtual uint32_t GetEventCount(bool placeEvents) = 0;
    virtual bool GetEvent(bool placeEvents, uint32_t n, SFieldMapViewEvent* out) = 0;
    virtual const wchar_t* GetMapName() = 0;
    // The background's picture container in "fm.arc"; null or empty when the map has none.
    virtual const wchar_t* GetBackgroundName() = 0;
    // An event button was decided: the place index and the entry's position in its panel.
    virtual void OnEventDecided(int32_t place, int32_t event) = 0;
};

// One shown event: the record and its face cell.
struct SFieldMapEventRef {
    SFieldMapViewEvent Event;
    POINT FaceCell;
};

class CFieldMapView {
public:
    CFieldMapView();
    virtual ~CFieldMapView();
    CFieldMapView(const CFieldMapView&) = delete;
    CFieldMapView& operator=(const CFieldMapView&) = delete;

    void SetSource(IFieldMapViewSource* source) { m_source = source; }

    // Atlas and faces.
    HRESULT LoadAtlas();
    // Copies face picture `picture` of "face.wag" into face slot `slot` (below 30).
    virtual HRESULT PutFaceInAtlas(uint32_t slot, uint32_t picture, POINT* cell);
    static POINT FaceCellOfSlot(uint32_t slot);
    // The events shown at each place (after the atlas is loaded).
    HRESULT BuildEventReferences();
    // Background (state 5) and chips (state 8).
    HRESULT LoadBackground();
    HRESULT LoadChipTextures();

    // Buttons.
    HRESULT CreateRootItem(GsUIF::CControl* control, GsUIF::CItem* parent, uint16_t id);
    HRESULT BuildPanels();
    void ResetPanels();  // releases every panel and deletes the root item
    HRESULT OpenPanels();  // every panel reset to display type 0
    void SetInputEnabled(bool enabled);
    void SetItemsEnabled(bool wanted, bool quiet);

    // Sprites and the hint text.
    HRESULT CreateSpriteBatch();
    void CreateHintText();

    // Per frame.
    void UpdateHighlight(uint32_t elapsed);
    HRESULT UpdatePanels(uint32_t elapsed);  // the panels, the hint text and the blink motion
    void StartHighlight();
    void StartUnhighlight();
    void StartUndim();
    HRESULT Draw();
    HRESULT DrawPanels();

    // Notices.
    static int32_t ItemHandler(GsUIF::CItem* item, uint32_t message, void* param, void* userData);
    void OnEventItemNotice(uint32_t type, SFieldMapPlaceEntry* entry);
    void OnItemDecided(GsUIF::CItem* button);

    void Release();

    // Read-back.
    uint32_t GetEventRefCount() const { return static_cast<uint32_t>(m_refs.size()); }
    const SFieldMapEventRef* GetEventRef(uint32_t n) const { return n < m_refs.size() ? m_refs[n] : nullptr; }
    const std::vector<SFieldMapEventRef*>& GetPlaceEvents(uint32_t place) const { return m_placeEvents[place]; }
    int32_t GetDirectCount(uint32_t place) const { return m_directCounts[place]; }
    CFieldMapPlaceInfoDraw* GetPanel(uint32_t place) { return place < kFieldMapPlaces ? &m_panels[place] : nullptr; }
    GsUIF::CItem* GetRootItem() const { return m_root; }
    CPlxTextureCache& GetChips() { return m_chips; }
    CVTexture* GetAtlasTexture() const { return m_atlasTexture; }
    CSTexture* GetAtlasPicture() { return m_atlas.GetTexture(0); }
    CVTexture* GetBackgroundTexture() const { return m_backgroundTexture; }
    CTaskDrawStringBuffer* GetHintText() const { return m_hint; }
    float GetHighlightScale() const { return m_scale.GetValue(); }
    float GetHighlightAlpha() const { return m_alpha.GetValue(); }
    float GetDim() const { return m_dim.GetValue(); }
    uint32_t GetFacesUsed() const { return m_facesUsed; }
    bool IsBusy() const { return m_busy != 0; }
    uint8_t GetInputMode() const { return m_inputMode; }
    void SetInputMode(uint8_t mode) { m_inputMode = mode; }
    void SetPanelsDrawn(bool drawn) { m_panelsDrawn = drawn ? 1 : 0; }

private:
    void FreeEventRefs();
    void ReleaseTextures();
    bool HasBackground();
    HRESULT UploadNew(CVTexture** texture, CSTexture* source, const wchar_t* name);

    IFieldMapViewSource* m_source = nullptr;
    std::vector<SFieldMapEventRef*> m_refs;
    std::vector<SFieldMapEventRef*> m_placeEvents[kFieldMapPlaces];
    int32_t m_directCounts[kFieldMapPlaces] = {};
    uint32_t m_facesUsed = 0;
    CSTexture m_background;
    CVTexture* m_backgroundTexture = nullptr;
    CPlxTextureCache m_chips;
    CSTextureArray m_atlas;
    CVTexture* m_atlasTexture = nullptr;
    uint32_t m_textureGeneration = 0;
    CFloatTween m_scale;
    CFloatTween m_alpha;
    CFloatTween m_dim;
    int32_t m_bounce = 0;
    GsUIF::CControl* m_control = nullptr;
    GsUIF::CItem* m_root = nullptr;
    CFieldMapPlaceInfoDraw m_panels[kFieldMapPlaces];
    CGsSprite m_sprite;
    CTaskDrawStringBuffer* m_hint = nullptr;
    CCircularBlinkMotion m_blink;
    uint8_t m_inputMode = 0;
    uint8_t m_inputEnabled = 0;
    uint8_t m_itemsWanted = 0;
    uint8_t m_busy = 0;
    uint8_t m_panelsDrawn = 0;
};
