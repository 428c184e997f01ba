// The place panel of the field map: one entry per event shown at a place, each with a UI
// button, laid out as a row of face cells from the place's anchor. The panel animates its
// position, face opacity and scale between display types (about 100 ms of frame time per
// change) and draws the faces, with an additive glow on the focused entries. The map keeps one
// panel per place index and drives them from its own step and draw callbacks.
//
// Display types: 0 at rest at the anchor, 1 the focused event's place (looks like 0; the map
// draws it in front of the dimmed screen), 2 centred on the centre point, 3 faded out.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Lib/app/Hierarchy.h"

class CVTexture;
namespace GsUIF {
class CControl;
class CItem;
}  // namespace GsUIF
struct SFieldMapEvent;
class CFieldMapPlaceInfoDraw;

// One event shown in a panel. The button's first owner reference points to Owner, so that a
// notice handler reaches both the entry and its panel.
struct SFieldMapPlaceEntry {
    CFieldMapPlaceInfoDraw* Owner;
    const SFieldMapEvent* Event;
    POINT FaceCell;        // top-left of the face cell in the atlas
    GsUIF::CItem* Button;  // null when its creation failed
    int32_t FocusState;    // 0 none, 1 focused, 2 pressed (written by the map)
    RECT Rect;             // left, top, width, height on the screen after layout
};

struct SFieldMapTriple {
    int32_t From, To, Current;
};
struct SFieldMapPointTween {
    POINT From, To, Current;
};

constexpr uint32_t kPlacePanelStates = 9;
constexpr uint32_t kPlacePanelSprites = 100;
constexpr int32_t kPlacePanelAnimationMs = 100;

class CFieldMapPlaceInfoDraw : public CDebugHierarchy {
public:
    enum : int32_t {
        STATE_IDLE = 0,
        STATE_BEGIN_OPEN = 1,
        STATE_OPENING = 2,
        STATE_END_OPEN = 3,
        STATE_BEGIN_CLOSE = 4,
        STATE_CLOSING = 5,
        STATE_END_CLOSE = 6,
        STATE_OPEN = 7,
        STATE_CHANGING_LAYOUT = 8,
    };
    using StateFn = HRESULT (CFieldMapPlaceInfoDraw::*)(uint32_t elapsed);

    CFieldMapPlaceInfoDraw();
    ~CFieldMapPlaceInfoDraw() override;
    CFieldMapPlaceInfoDraw(const CFieldMapPlaceInfoDraw&) = delete;
    CFieldMapPlaceInfoDraw& operator=(const CFieldMapPlaceInfoDraw&) = delete;

    HRESULT Setup(CVTexture* texture, const POINT* anchor, const POINT* centre, const SIZE* cell,
                  GsUIF::CControl* control, GsUIF::CItem* parent);
    HRESULT AddEntry(const SFieldMapEvent* event, const POINT* faceCell, uint16_t buttonId);
    HRESULT Reset(int32_t displayType);
    // 1 (nothing changed) when the type is the current one.
    HRESULT SetDisplayType(int32_t displayType);
    bool FindEntry(uint16_t buttonId, int32_t* position) const;
    HRESULT Update(uint32_t elapsed);
    HRESULT DrawFaces(uint16_t glowAlpha);
    void Release();

    // Read-back for the map and its tests.
    uint32_t GetEntryCount() const { return static_cast<uint32_t>(m_entries.size()); }
    SFieldMapPlaceEntry* GetEntry(uint32_t index) { return index < m_entries.size() ? m_entries[index] : nullptr; }
    int32_t GetDisplayType() const { return m_displayType; }
    int32_t GetAnimationState() const { return m_state; }
    int32_t GetProgress() const { return m_progress; }
    int32_t GetWidth() const { return m_width; }
    POINT GetPosition() const { return m_position.Current; }
    POINT GetOffset() const { return m_offset.Current; }
    uint16_t GetFaceAlpha() const { return static_cast<uint16_t>(m_alpha.Current); }
    float GetScale() const { return m_scaleCurrent; }
    bool IsSetUp() const { return m_control != nullptr; }
    CGsSprite* GetSpriteBatch() { return &m_sprite; }

    HRESULT StepIdle(uint32_t elapsed);
    HRESULT StepBeginOpen(uint32_t elapsed);
    HRESULT StepOpening(uint32_t elapsed);
    HRESULT StepEndOpen(uint32_t elapsed);
    HRESULT StepBeginClose(uint32_t elapsed);
    HRESULT StepClosing(uint32_t elapsed);
    HRESULT StepEndClose(uint32_t elapsed);
    HRESULT StepOpen(uint32_t elapsed);
    HRESULT StepChangingLayout(uint32_t elapsed);

private:
    static const StateFn s_states[kPlacePanelStates];

    // progress += elapsed; past 99 the targets are committed (and laid out when layout is set)
    // and the state moves on; then the values are interpolated.
    HRESULT Advance(uint32_t elapsed, int32_t nextState, bool layout);
    void Interpolate();
    void Commit();
    void Layout();
    void ClearAnimatedValues();
    void ComputeWidth();
    HRESULT AddFaceSprites(bool glow, uint16_t glowAlpha);

    CVTexture* m_texture = nullptr;
    GsUIF::CControl* m_control = nullptr;
    GsUIF::CItem* m_parent = nullptr;
    POINT m_anchor = {};
    POINT m_centre = {};
    SIZE m_cell = {};
    std::vector<SFieldMapPlaceEntry*> m_entries;
    SFieldMapPointTween m_position = {};
    SFieldMapPointTween m_offset = {};
    SFieldMapTriple m_alpha = {};
    float m_scaleFrom = 0, m_scaleTo = 0, m_scaleCurrent = 0;
    int32_t m_progress = 0;
    int32_t m_state = STATE_IDLE;
    int32_t m_displayType = 3;
    int32_t m_width = 0;
    CGsSprite m_sprite;
};
