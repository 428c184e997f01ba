// The staff roll's 3D form, drawn when the roll's render mode is 1 (the game keeps mode 0,
// the flat sprites). A camera on the screen's centre line looks at it through a perspective
// in which the plane z = 0 shows exactly as the logical screen: the full-screen pictures stand
// on that plane, and each credit row turns about its horizontal centre line by an angle that
// follows its height on the screen, tinted by that angle.
#pragma once
#include <windows.h>
#include <d3d9.h>

#include <cstdint>

class CVTexture;

enum : uint32_t {
    STAFFROLE_RENDER_FLAT = 0,
    STAFFROLE_RENDER_3D = 1,
    STAFFROLE_RENDER_COUNT = 2,
};

// The view of the 3D form and the pictures behind the credits.
class CStaffRole_3dBg {
public:
    static constexpr float kEyeDistance = 1000.0f;  // from the eye to the plane z = 0

    // The logical screen the plane maps onto.
    void SetScreen(int32_t width, int32_t height);
    int32_t GetHeight() const { return m_height; }
    // The look-at view, the perspective projection, an identity world and the states of a
    // textured quad blended by its alpha. The caller puts the usual transforms back after.
    HRESULT Begin(IDirect3DDevice9* device) const;
    // The part source of the texture as a quad whose top-left corner stands at (x, y) on the
    // screen, turned by angle degrees about its horizontal centre line (positive: the top edge
    // away from the eye), coloured 0x00BBGGRR with the opacity.
    HRESULT DrawQuad(IDirect3DDevice9* device, CVTexture* texture, float x, float y, const RECT& source,
                     float angle, uint32_t colour, uint8_t opacity) const;
    // A full-screen picture, flat on the plane.
    HRESULT DrawPicture(IDirect3DDevice9* device, CVTexture* texture, float x, float y, const RECT& source,
                        uint8_t opacity) const {
        return DrawQuad(device, texture, x, y, source, 0.0f, 0xFFFFFF, opacity);
    }

private:
    int32_t m_width = 1280;
    int32_t m_height = 720;
};

// The credit rows in the 3D view.
class CStaffRole_3dCredits {
public:
    static constexpr float kBottomAngle = -25.0f;  // a row centred on the bottom edge
    static constexpr float kTopAngle = 10.0f;      // a row centred on the top edge
    static constexpr uint32_t kBottomColour = 0xA08070;  // 0x00BBGGRR at the bottom angle
    static constexpr uint32_t kTopColour = 0xFFFFFF;     // and at the top angle

    // The tilt in degrees of a row whose centre line stands at y on a screen of the height:
    // linear from the bottom edge to the top edge, held beyond them.
    static float RowAngle(float centreY, int32_t screenHeight);
    // The colour of a row at the tilt, blended linearly between the two ends.
    static uint32_t RowColour(float angle);
    // The row of the texture's source whose top-left corner stands at (x, y), opaque.
    HRESULT DrawRow(const CStaffRole_3dBg& view, IDirect3DDevice9* device, CVTexture* texture, float x, float y,
                    const RECT& source) const;
};
