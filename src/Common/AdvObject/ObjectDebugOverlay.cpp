// The debug overlay of a screen object: where its picture lands on the screen after
// alignment, centre point, scale, rotation and the module adjustments, drawn with GDI.
#include <cmath>

#include "Common/AdvObject/AdvManager.h"
#include "Common/AdvObject/AdvObject.h"
#include "Common/DirectGraphics/Surface.h"
#include "Lib/app/Report.h"

namespace AdvObject {

namespace {

constexpr COLORREF kOutlineColour = 0x0000FF;
constexpr COLORREF kAxisColour = 0x00FFFF;
constexpr COLORREF kXMarkColour = 0xFF0000;
constexpr COLORREF kYMarkColour = 0x00FF00;
constexpr float kAxisMarkLength = 24.0f;      // the dotted axis marks, each way from the position
constexpr float kPositionMarkLength = 12.0f;  // the solid marks, forward from the position

// A picture point placed on the screen the way the sprite draw places it: scaled, then
// turned about the pivot, which lands on the position.
struct SPlacement {
    float X, Y, PivotX, PivotY, ScaleX, ScaleY, Cos, Sin;
    POINT Map(float px, float py) const {
        const float dx = (px - PivotX) * ScaleX, dy = (py - PivotY) * ScaleY;
        return POINT{std::lround(X + dx * Cos - dy * Sin), std::lround(Y + dx * Sin + dy * Cos)};
    }
    // A point at a distance along the turned axes from the position.
    POINT Along(float ax, float ay) const {
        return POINT{std::lround(X + ax * Cos - ay * Sin), std::lround(Y + ax * Sin + ay * Cos)};
    }
};

void Line(HDC dc, POINT from, POINT to) {
    MoveToEx(dc, from.x, from.y, nullptr);
    LineTo(dc, to.x, to.y);
}

// Draws with a pen of its own and gives the context its previous pen back.
template <class TDraw>
void WithPen(HDC dc, int style, COLORREF colour, TDraw draw) {
    HPEN pen = CreatePen(style, 1, colour);
    if (!pen) return;
    HGDIOBJ previous = SelectObject(dc, pen);
    draw();
    SelectObject(dc, previous);
    DeleteObject(pen);
}

}  // namespace

bool CObject::DrawDebugOverlay(HDC dc) const {
    if (!dc) return REPORTED(false);
    const SDrawValues v = GetDrawValues();
    const float angle = v.Rotation / 3600.0f * 6.2831855f;
    const SPlacement place = {static_cast<float>(v.Position.x), static_cast<float>(v.Position.y),
                              static_cast<float>(v.Pivot.x), static_cast<float>(v.Pivot.y),
                              v.ScaleX / 100.0f, v.ScaleY / 100.0f, std::cos(angle), std::sin(angle)};
    const float w = static_cast<float>(m_props.Width), h = static_cast<float>(m_props.Height);
    const POINT corners[4] = {place.Map(0, 0), place.Map(w, 0), place.Map(w, h), place.Map(0, h)};
    const int previousMode = SetBkMode(dc, TRANSPARENT);
    WithPen(dc, PS_DOT, kOutlineColour, [&] {
        for (int i = 0; i < 4; ++i) Line(dc, corners[i], corners[(i + 1) % 4]);
        Line(dc, corners[0], corners[2]);
        Line(dc, corners[1], corners[3]);
    });
    WithPen(dc, PS_DOT, kAxisColour, [&] {
        Line(dc, place.Along(-kAxisMarkLength, 0), place.Along(kAxisMarkLength, 0));
        Line(dc, place.Along(0, -kAxisMarkLength), place.Along(0, kAxisMarkLength));
    });
    WithPen(dc, PS_SOLID, kXMarkColour, [&] { Line(dc, place.Along(0, 0), place.Along(kPositionMarkLength, 0)); });
    WithPen(dc, PS_SOLID, kYMarkColour, [&] { Line(dc, place.Along(0, 0), place.Along(0, kPositionMarkLength)); });
    SetBkMode(dc, previousMode);
    return true;
}

bool CObject::DrawDebugOverlay(CSurface* source) const {
    HDC dc = nullptr;
    if (!source || FAILED(source->GetDC(&dc))) return REPORTED(false);
    const bool drawn = DrawDebugOverlay(dc);
    source->ReleaseDC(dc);
    return drawn;
}

bool DrawObjectDebugOverlay(CSurface* source, const CManager* manager, uint32_t key) {
    const CObject* object = manager ? manager->FindObject(key) : nullptr;
    return object && object->DrawDebugOverlay(source);
}

}  // namespace AdvObject
