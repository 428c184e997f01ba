/*
 * Draws textured quads in a perspective view whose z = 0 plane matches the logical screen, and
 * uses them for tilted, tinted credit rows. SetScreen comes first, then Begin loads the transforms
 * and render states, and the draw calls follow while those states still hold. A row's screen
 * height gives its angle, the angle gives its colour, and both go to DrawQuad, which builds the
 * four vertices on the CPU. Nothing is kept between draws except the screen size.
 */
#include "Game/StaffRole/StaffRole3d.h"

#include <d3dx9.h>

#include <algorithm>
#include <cmath>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/Report.h"

namespace {

float Clamp01(float value) { return std::min(std::max(value, 0.0f), 1.0f); }

uint32_t BlendChannel(uint32_t from, uint32_t to, int shift, float t) {
    const float a = static_cast<float>((from >> shift) & 0xFF), b = static_cast<float>((to >> shift) & 0xFF);
    // With t in 0..1 the rounded result stays within its byte, so the channels can be joined by OR
    // without spilling into each other; RowColour clamps t for this.
    return static_cast<uint32_t>(std::lround(a + (b - a) * t)) << shift;
}

}  // namespace

// ---- The view and the pictures

void CStaffRole_3dBg::SetScreen(int32_t width, int32_t height) {
    // Begin sizes the projection from these values and DrawQuad centres on them, so a change
    // between the two would misplace the quads until Begin runs again.
    m_width = width;
    m_height = height;
}

HRESULT CStaffRole_3dBg::Begin(IDirect3DDevice9* device) const {
    if (!device) return REPORTED(E_POINTER);
    // Seen from kEyeDistance, a frustum of the screen's size at half that distance has the
    // screen's size on the plane z = 0.
    const float nearZ = kEyeDistance / 2, farZ = kEyeDistance * 2;
    D3DXMATRIX view, projection, identity;
    const D3DXVECTOR3 eye(0, 0, -kEyeDistance), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveLH(&projection, m_width * nearZ / kEyeDistance, m_height * nearZ / kEyeDistance, nearZ,
                            farZ);
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetFVF(kWorldTexVertexFormat);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // With no depth test, draw order alone decides what covers what, so pictures must be drawn
    // before the credits.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    return SetBlendStatesByType(device, 0, true) ? S_OK : E_FAIL;
}

HRESULT CStaffRole_3dBg::DrawQuad(IDirect3DDevice9* device, CVTexture* texture, float x, float y, const RECT& source,
                                  float angle, uint32_t colour, uint8_t opacity) const {
    if (!device || !texture || !texture->GetTexture() || texture->GetEdge() == 0) return REPORTED(E_INVALIDARG);
    const float w = static_cast<float>(source.right - source.left);
    const float h = static_cast<float>(source.bottom - source.top);
    // The quad's centre on the plane (y up); the half pixel puts texel centres on pixel centres
    // as the flat sprites do.
    const float cx = x + w / 2 - 0.5f - m_width / 2.0f;
    // Example: a 1280 x 720 source at (0, 0) on a screen of that size gets its centre at (-0.5,
    // 0.5).
    const float cy = m_height / 2.0f - (y + h / 2 - 0.5f);
    const float radians = D3DXToRadian(angle);
    const float dy = h / 2 * std::cos(radians), dz = h / 2 * std::sin(radians);
    // Swaps red and blue for Direct3D's ARGB order: 0xA08070 at opacity 255 becomes 0xFF7080A0.
    const uint32_t argb = static_cast<uint32_t>(opacity) << 24 | (colour & 0xFF) << 16 | (colour & 0xFF00) |
                          (colour >> 16 & 0xFF);
    const float edge = static_cast<float>(texture->GetEdge());
    const float u0 = source.left / edge, u1 = source.right / edge, v0 = source.top / edge, v1 = source.bottom / edge;
    const SWorldTexVertex vertices[4] = {
        {cx - w / 2, cy + dy, dz, argb, u0, v0},
        {cx + w / 2, cy + dy, dz, argb, u1, v0},
        {cx - w / 2, cy - dy, -dz, argb, u0, v1},
        {cx + w / 2, cy - dy, -dz, argb, u1, v1},
    };
    device->SetTexture(0, texture->GetTexture());
    const HRESULT hr = device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(SWorldTexVertex));
    // Unbinding drops the reference the device holds on the texture.
    device->SetTexture(0, nullptr);
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : S_OK;
}

// ---- The credit rows

float CStaffRole_3dCredits::RowAngle(float centreY, int32_t screenHeight) {
    // A height of zero or less skips the division and yields the top angle. Row centre 360 on a
    // 720 screen gives 0.5, hence -7.5 degrees.
    const float down = screenHeight > 0 ? Clamp01(centreY / static_cast<float>(screenHeight)) : 0.0f;
    return kTopAngle + (kBottomAngle - kTopAngle) * down;
}

uint32_t CStaffRole_3dCredits::RowColour(float angle) {
    // At -7.5 degrees t is 17.5 / 35 = 0.5, and the blend gives 0xD0C0B8.
    const float t = Clamp01((angle - kBottomAngle) / (kTopAngle - kBottomAngle));
    return BlendChannel(kBottomColour, kTopColour, 0, t) | BlendChannel(kBottomColour, kTopColour, 8, t) |
           BlendChannel(kBottomColour, kTopColour, 16, t);
}

HRESULT CStaffRole_3dCredits::DrawRow(const CStaffRole_3dBg& view, IDirect3DDevice9* device, CVTexture* texture,
                                      float x, float y, const RECT& source) const {
    // The angle follows the row's centre because the quad turns about that line, which the tilt
    // leaves in place.
    const float angle = RowAngle(y + (source.bottom - source.top) / 2.0f, view.GetHeight());
    return view.DrawQuad(device, texture, x, y, source, angle, RowColour(angle), 255);
}
