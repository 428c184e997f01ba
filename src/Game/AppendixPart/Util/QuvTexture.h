// The sprite helpers of the title and the extras screens. A screen draws from one large
// picture of a picture set that holds its background and rows of smaller pictures (buttons,
// plates, frames); CQuvTexture loads that picture into a system-memory texture with a bound
// device texture and draws parts of it at once (not batched) as rotated, scaled and tinted
// quads, and fills plain rectangles. The float helpers and LerpClamped serve the screens'
// animations.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "Common/AnimationControl/SimpleMotion.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/Hierarchy.h"

// One picture row: seven signed 32-bit fields.
struct SApxRect {
    int32_t OffsetX;
    int32_t OffsetY;
    int32_t SourceX;
    int32_t SourceY;
    int32_t Width;
    int32_t Height;
    int32_t Reserved;  // 0 in every table; not read
};
static_assert(sizeof(SApxRect) == 28, "a picture row is seven 32-bit fields");

// The row's source rectangle {left, top, right, bottom}, right and bottom exclusive.
inline RECT ApxSourceRect(const SApxRect& row) {
    return {row.SourceX, row.SourceY, row.SourceX + row.Width, row.SourceY + row.Height};
}

// Opacity as the sprite drawing takes it: below 0 is 0, above 255 is 255.
uint16_t ClampOpacity(int32_t opacity);

class CQuvTexture {
public:
    CQuvTexture() = default;
    ~CQuvTexture();
    CQuvTexture(const CQuvTexture&) = delete;
    CQuvTexture& operator=(const CQuvTexture&) = delete;

    // Hands the device texture back to the graphics object (one attached from elsewhere is only
    // forgotten); the picture and the names stay.
    void Release();
    // Loads picture `index` of the picture set (a content of the archive) into the picture,
    // creates the device texture named textureName on it and uploads it. The owner is the
    // caller's object, only tested for null.
    HRESULT Load(const wchar_t* archive, const wchar_t* pictureSet, uint32_t index, const wchar_t* textureName,
                 const CDebugHierarchy* owner);
    // Copies the picture into the device texture.
    HRESULT Upload();

    // The source rectangle's region at (x, y), unrotated and unscaled; an all-zero rectangle
    // draws nothing.
    HRESULT DrawRect(int32_t x, int32_t y, int32_t opacity, const RECT& source, uint32_t blend);
    // The row at (x, y) plus its offsets, turned and scaled about its centre.
    HRESULT DrawPart(const SApxRect& row, int32_t x, int32_t y, int32_t opacity, float angle, float scale,
                     uint32_t colour, uint32_t blend);
    // The region turned and scaled about its centre, covering (x, y, width, height) at scale 1.
    HRESULT DrawPartScaled(int32_t x, int32_t y, int32_t opacity, int32_t width, int32_t height, float scaleX,
                           float scaleY, float angle, const RECT& source, uint32_t colour, uint32_t blend);
    // A plain rectangle of one colour; a negative scale draws nothing, a negative angle is 0.
    HRESULT FillRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t opacity, float scaleX, float scaleY,
                     float angle, uint32_t colour, uint32_t blend);

    // ---- Operations the screens of the extras may use.
    // Uses a device texture made elsewhere instead of a loaded one; this object does not free it.
    HRESULT Attach(CVTexture* texture);
    // An empty picture of the edge (the default format) with its device texture.
    HRESULT CreateEmpty(uint32_t edge, const wchar_t* textureName);
    // Loads a picture of a set into the existing picture at (x, y), then uploads.
    HRESULT LoadInto(const wchar_t* archive, const wchar_t* pictureSet, uint32_t index, int32_t x, int32_t y);
    // Points a sprite batch at the device texture.
    HRESULT SetupBatch(CGsSprite* batch, uint32_t blend) const;
    // Frees the Direct3D texture until RestoreDevice makes it again from the picture.
    HRESULT ReleaseDeviceTemporarily();
    HRESULT RestoreDevice();
    // The region stretched over (x, y, width, height).
    HRESULT DrawRectScaled(int32_t x, int32_t y, int32_t width, int32_t height, int32_t opacity, const RECT& source,
                           uint32_t colour, uint32_t blend);
    // The row's rectangle at (x, y) plus the row's offsets, unscaled.
    HRESULT DrawRowRect(const SApxRect& row, int32_t x, int32_t y, int32_t opacity, uint32_t blend);
    // The row with its top-left corner at (x, y), its offsets not applied.
    HRESULT DrawRowAt(const SApxRect& row, int32_t x, int32_t y, int32_t opacity, uint32_t colour, uint32_t blend);
    // The row turned by angle about its centre, unscaled.
    HRESULT DrawRowRotated(const SApxRect& row, int32_t x, int32_t y, int32_t opacity, float angle, uint32_t colour,
                           uint32_t blend);
    // A horizontal bar of width: the left cap, the middle stretched to what is left, the right cap.
    HRESULT DrawBar3(const SApxRect& left, const SApxRect& middle, const SApxRect& right, int32_t x, int32_t y,
                     int32_t width, int32_t opacity, uint32_t colour, uint32_t blend);
    // The row at the blink's opacity scaled by opacity / 255.
    HRESULT DrawBlinking(const SApxRect& row, int32_t x, int32_t y, int32_t opacity, uint32_t blend);
    // Copies a region of another system texture into the picture at (x, y); the caller uploads.
    HRESULT CopyFrom(CSTexture* other, const RECT& source, int32_t x, int32_t y);
    // The blink counter: advanced by the frame time.
    void AdvanceBlink(uint32_t milliseconds) { m_blink.Update(milliseconds); }
    CCircularBlinkMotion& Blink() { return m_blink; }

    CSTexture& Picture() { return m_picture; }
    CVTexture* Device() const { return m_device; }
    const std::wstring& ArchiveName() const { return m_archive; }
    const std::wstring& PictureSetName() const { return m_pictureSet; }
    const std::wstring& TextureName() const { return m_textureName; }

private:
    HRESULT LoadPicture(const wchar_t* archive, const wchar_t* pictureSet, uint32_t index, bool create, int32_t x,
                        int32_t y);
    HRESULT CreateDevice(const wchar_t* textureName);

    CSTexture m_picture;
    CVTexture* m_device = nullptr;
    bool m_attached = false;  // m_device was made elsewhere
    std::wstring m_archive, m_pictureSet, m_textureName;
    CCircularBlinkMotion m_blink;
};

// t clamped to 0..1; (1 - t) * a + t * b in single precision, truncated toward zero.
int32_t LerpClamped(int32_t a, int32_t b, float t);

// Float helpers in degrees, and interpolations.
namespace QuvMath {
constexpr float kPi = 3.14159265358979f;
inline float DegToRad(float degrees) { return degrees * kPi / 180.0f; }
inline float RadToDeg(float radians) { return radians * 180.0f / kPi; }
float SinDeg(float degrees);
float CosDeg(float degrees);
float TanDeg(float degrees);
float AsinDeg(float value);
float AcosDeg(float value);
float Atan2Deg(float y, float x);
inline float Lerp(float a, float b, float t) { return a + (b - a) * t; }
inline POINT LerpPoint(POINT a, POINT b, float t) {
    return {static_cast<LONG>(Lerp(static_cast<float>(a.x), static_cast<float>(b.x), t)),
            static_cast<LONG>(Lerp(static_cast<float>(a.y), static_cast<float>(b.y), t))};
}
// part as a percentage of whole (0 for a whole of 0), and percent of a value.
inline float Percent(float part, float whole) { return whole == 0.0f ? 0.0f : part * 100.0f / whole; }
inline float OfPercent(float value, float percent) { return value * percent / 100.0f; }
}  // namespace QuvMath
