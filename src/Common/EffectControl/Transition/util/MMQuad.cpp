/*
 * Turns screen-pixel rectangles into coloured, optionally textured planes in two ways. CMMQuad
 * computes four clip-space vertices for each call and sends them to the device at once, with the
 * colours, depth and blend state set beforehand. Its centred draws first store a one-time offset,
 * which the next vertex build consumes and clears. CMMPlane hands its sprites to a batch instead,
 * and only Flush passes that batch the device. The angle functions at the end serve both: CMMQuad
 * rotates through the sine table, CMMPlane converts degrees to radians.
 */
#include "Common/EffectControl/Transition/util/MMQuad.h"

#include <cmath>
#include <cstdlib>

#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/Report.h"

namespace {

// Half of a 1280 x 720 coordinate space. Pixel positions are divided by these values whatever the
// real viewport size, so pixel 0 becomes -1 and pixel 1280 becomes +1 across.
constexpr float kHalfScreenW = 640.0f;
constexpr float kHalfScreenH = 360.0f;
// Added to right and bottom texture coordinates only. On a texture with a 1024 edge it amounts to
// about 0.05 texel.
constexpr float kEdgeBias = 0.00005f;
constexpr double kDegreeToRadian = 0.017453292;

// First quadrant in tenths of a degree. The 901st entry holds sin 90 exactly at index 900, which
// the quadrant folding below reads, for example for 90 and 270 degrees.
struct SSineTable {
    double Values[901];
    SSineTable() {
        for (int i = 0; i <= 900; ++i) Values[i] = std::sin(i * 0.1 * 3.14159265358979323846 / 180.0);
    }
};
// The table is filled on the first call and then lives until the program ends, so pointers into it
// stay valid.
const SSineTable& Sines() {
    static const SSineTable table;
    return table;
}

// Converts a texel rectangle into coordinates with half a texel added, because Direct3D 9 puts
// pixel centres on whole positions and texel centres on halves. Texels 0 to 256 of a 1024 edge
// give 0.5/1024 = 0.00049 and 256.5/1024 + 0.00005 = 0.25054.
void SetCoordinates(float* u0, float* v0, float* u1, float* v1, const RECT* rect, UINT edge, bool wholeUnit);
void SetCoordinates(float* u0, float* v0, float* u1, float* v1, const RECT* rect, UINT edge, bool wholeUnit) {
    // u0/v0 at the left/top corners, u1/v1 at the right/bottom corners.
    if (!rect && !wholeUnit) {
        const RECT whole = {0, 0, static_cast<LONG>(edge), static_cast<LONG>(edge)};
        // Recurses once at most: the rectangle is no longer null, so the second call goes straight
        // to the division.
        SetCoordinates(u0, v0, u1, v1, &whole, edge, false);
        return;
    }
    // The second texture's case: without a rectangle it spans the unit range, independent of its
    // edge length and without the half texel.
    if (!rect) {
        *u0 = 0.0f;
        *v0 = 0.0f;
        *u1 = 1.0f + kEdgeBias;
        *v1 = *u1;
        return;
    }
    // An edge of 0 counts as 1 to keep the divisions below defined.
    const float s = static_cast<float>(edge ? edge : 1);
    *u0 = (rect->left + 0.5f) / s;
    *v0 = (rect->top + 0.5f) / s;
    *u1 = (rect->right + 0.5f) / s + kEdgeBias;
    *v1 = (rect->bottom + 0.5f) / s + kEdgeBias;
}

}  // namespace

// ---- CMMQuad

void CMMQuad::Prepare(IDirect3DDevice9* device) {
    // The pointer is kept without adding a reference, so the device must outlive its use here. A
    // null device is stored too; the blend setters then do nothing and the draws return an error.
    m_device = device;
    if (!device) return;
    // Plane positions are clip-space coordinates, for the fixed-function pipeline too.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &identity);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    // Needed for two reasons: the index order in Draw runs counter-clockwise, which Direct3D culls
    // by default, and a negative scale on one axis reverses the winding.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    // Equal depth passes, so planes sharing one Z cover each other in draw order. With depth
    // writing on, a later plane with a larger Z is hidden wherever an earlier one left pixels.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    SetNormalBlend();
}

// Mixes source and target by the source alpha. The alpha test with reference 1 drops fully
// transparent pixels, so they write no depth either.
void CMMQuad::SetNormalBlend() {
    if (!m_device) return;
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    m_device->SetRenderState(D3DRS_ALPHAREF, 1);
}

// Adds the source, weighted by its alpha, to the target. Pixels with alpha below 16 are dropped.
// The state stays on the device until another blend setter or other code changes it.
void CMMQuad::SetAddBlend() {
    if (!m_device) return;
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    m_device->SetRenderState(D3DRS_ALPHAREF, 16);
}

// Result is target times source colour: white leaves the target unchanged, black blackens it.
// Alpha does not fade the effect here; it only decides, at the threshold of 16, whether a pixel is
// drawn.
void CMMQuad::SetMultiplyBlend() {
    if (!m_device) return;
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    m_device->SetRenderState(D3DRS_ALPHAREF, 16);
}

// Each corner keeps its own alpha: 0x80FFFFFF with rgb 0xFF0000 becomes 0x80FF0000. Bits above the
// low 24 of the argument are ignored.
void CMMQuad::SetColour(uint32_t rgb) {
    for (uint32_t& c : m_corners) c = (c & 0xFF000000u) | (rgb & 0xFFFFFF);
}
// The counterpart of SetColour: corner colours, including a gradient set per corner, survive a
// change of alpha.
void CMMQuad::SetAlpha(uint8_t alpha) {
    for (uint32_t& c : m_corners) c = (c & 0xFFFFFF) | static_cast<uint32_t>(alpha) << 24;
}
// An index above 3 is ignored, here and in the other corner setters.
void CMMQuad::SetCornerArgb(uint32_t index, uint32_t argb) {
    if (index < 4) m_corners[index] = argb;
}
void CMMQuad::SetAllArgb(uint32_t argb) {
    for (uint32_t& c : m_corners) c = argb;
}
void CMMQuad::SetCornerColour(uint32_t index, uint32_t rgb) {
    if (index < 4) m_corners[index] = (m_corners[index] & 0xFF000000u) | (rgb & 0xFFFFFF);
}
// Returns the corner's colour bits without the alpha. An index out of range gives 0, the same
// value as a black corner.
uint32_t CMMQuad::SetCornerAlpha(uint32_t index, uint8_t alpha) {
    if (index >= 4) return 0;
    m_corners[index] = (m_corners[index] & 0xFFFFFF) | static_cast<uint32_t>(alpha) << 24;
    return m_corners[index] & 0xFFFFFF;
}

// Lays the corners out around (x, y), rotates them about that point and converts them to clip
// space. The size comes from the rectangle, else from the texture's edge as a square, else it is
// 0. Example: a 200 x 100 rectangle at (100, 50) with offset (100, 50) covers pixels 0 to 200 and
// 0 to 100, so X runs from -1 to -0.6875 and Y from 1 to 0.7222.
bool CMMQuad::BuildVertices(int x, int y, CVTexture* texture, const RECT* rect, CVTexture* second,
                            const RECT* secondRect, float scaleX, float scaleY, float angle, SMMQuadVertex* out) {
    const float width = rect ? static_cast<float>(rect->right - rect->left)
                             : texture ? static_cast<float>(texture->GetEdge()) : 0.0f;
    const float height = rect ? static_cast<float>(rect->bottom - rect->top)
                              : texture ? static_cast<float>(texture->GetEdge()) : 0.0f;
    // Corners in screen pixels relative to (x, y): the plane's top-left lies at minus the offset.
    float left = -static_cast<float>(m_offsetX), top = -static_cast<float>(m_offsetY);
    // Only the magnitude of the scale sets the size; its sign is handled by the swaps below.
    float right = left + width * std::fabs(scaleX), bottom = top + height * std::fabs(scaleY);
    // The offset holds for one build only; otherwise a plain Draw after a centred one would be
    // shifted.
    m_offsetX = m_offsetY = 0;
    // Swaps positions but not texture coordinates, so a negative scale mirrors the picture within
    // the same bounds.
    if (scaleX < 0) std::swap(left, right);
    if (scaleY < 0) std::swap(top, bottom);
    const float px[4] = {left, right, left, right};
    const float py[4] = {top, top, bottom, bottom};
    const float s = angle != 0.0f ? static_cast<float>(SinDecidegrees(angle)) : 0.0f;
    // The cosine is read as the sine 90 degrees further on. Angle 0 skips the table and gives
    // exactly 0 and 1.
    const float c = angle != 0.0f ? static_cast<float>(SinDecidegrees(angle + 90.0f)) : 1.0f;
    float u0[2] = {0, 0}, v0[2] = {0, 0}, u1[2] = {0, 0}, v1[2] = {0, 0};
    if (texture) SetCoordinates(&u0[0], &v0[0], &u1[0], &v1[0], rect, texture->GetEdge(), false);
    if (second) SetCoordinates(&u0[1], &v0[1], &u1[1], &v1[1], secondRect, second->GetEdge(), true);
    for (int i = 0; i < 4; ++i) {
        // Screen Y grows downwards, so a positive angle turns clockwise on screen.
        const float sx = x + px[i] * c - py[i] * s;
        const float sy = y + px[i] * s + py[i] * c;
        SMMQuadVertex& v = out[i];
        v.X = (sx - kHalfScreenW) / kHalfScreenW;
        // Negated because clip-space Y grows upwards.
        v.Y = -(sy - kHalfScreenH) / kHalfScreenH;
        v.Z = m_z;
        v.Color = m_corners[i];
        // Bit 0 of the corner index means right and bit 1 means bottom, matching the corner enum
        // and the order of px and py.
        const bool r = (i & 1) != 0, b = (i & 2) != 0;
        v.U0 = r ? u1[0] : u0[0];
        v.V0 = b ? v1[0] : v0[0];
        v.U1 = r ? u1[1] : u0[1];
        v.V1 = b ? v1[1] : v0[1];
    }
    return true;
}

// The texture pointers only supply edge lengths for size and coordinates; binding the textures to
// their stages is the caller's part.
HRESULT CMMQuad::Draw(int x, int y, CVTexture* texture, const RECT* rect, CVTexture* second, const RECT* secondRect,
                      float scaleX, float scaleY, float angle) {
    if (!m_device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    SMMQuadVertex vertices[4];
    BuildVertices(x, y, texture, rect, second, secondRect, scaleX, scaleY, angle, vertices);
    // Two triangles with the same winding that share the diagonal from top right to bottom left.
    static const uint16_t indices[6] = {2, 1, 0, 3, 1, 2};
    m_device->SetFVF(kMMQuadVertexFormat);
    // The vertices may be local, since the device is done with user memory when the call returns.
    // Afterwards stream 0 and the index buffer are unset on the device, so code drawing from
    // buffers must set them again.
    return m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, vertices,
                                            sizeof(SMMQuadVertex));
}

// Stores half the scaled size, which puts the plane's centre on the draw position and makes it the
// pivot of the rotation. Fractions are cut: a width of 15 at scale 1 gives 7. A null rectangle
// leaves the offset as it is.
void CMMQuad::SetOffsetFor(const RECT* rect, float scaleX, float scaleY) {
    if (!rect) return;
    m_offsetX = static_cast<int32_t>(std::fabs(scaleX) * (rect->right - rect->left) / 2);
    m_offsetY = static_cast<int32_t>(std::fabs(scaleY) * (rect->bottom - rect->top) / 2);
}

HRESULT CMMQuad::DrawCentred(int x, int y, CVTexture* texture, const RECT* rect, CVTexture* second,
                             const RECT* secondRect, float scaleX, float scaleY, float angle) {
    SetOffsetFor(rect, scaleX, scaleY);
    return Draw(x, y, texture, rect, second, secondRect, scaleX, scaleY, angle);
}

// The scale arguments act on top of the stretch: a 160 wide source on a 320 wide destination gives
// factor 2, and scaleX 0.5 brings it back to 160. Without a texture the destination's size is used
// directly for a plain coloured plane.
HRESULT CMMQuad::DrawRect(const RECT* destination, CVTexture* texture, const RECT* rect, CVTexture* second,
                          const RECT* secondRect, float scaleX, float scaleY, float angle) {
    if (!destination) return E_INVALIDARG;
    const LONG w = destination->right - destination->left, h = destination->bottom - destination->top;
    const RECT size = {0, 0, w, h};
    // The destination's size: the texture rectangle is stretched over it.
    const float sx = rect && rect->right != rect->left ? static_cast<float>(w) / (rect->right - rect->left) : 1.0f;
    // An empty source width or height keeps the factor 1 and avoids a division by zero.
    const float sy = rect && rect->bottom != rect->top ? static_cast<float>(h) / (rect->bottom - rect->top) : 1.0f;
    if (!texture) return Draw(destination->left, destination->top, nullptr, &size, nullptr, nullptr, scaleX, scaleY,
                              angle);
    return Draw(destination->left, destination->top, texture, rect, second, secondRect, scaleX * sx, scaleY * sy,
                angle);
}

// The destination's left and top are the centre point, not the corner: {100, 100, 300, 200} at
// scale 1 covers 0 to 200 across and 50 to 150 down.
HRESULT CMMQuad::DrawRectCentred(const RECT* destination, CVTexture* texture, const RECT* rect, CVTexture* second,
                                 const RECT* secondRect, float scaleX, float scaleY, float angle) {
    if (!destination) return E_INVALIDARG;
    const RECT size = {0, 0, destination->right - destination->left, destination->bottom - destination->top};
    SetOffsetFor(&size, scaleX, scaleY);
    RECT moved = *destination;
    return DrawRect(&moved, texture, rect, second, secondRect, scaleX, scaleY, angle);
}

HRESULT CMMQuad::DrawOutline(int x, int y, const RECT* rect, float scaleX, float scaleY, float angle) {
    if (!m_device || !rect) return E_INVALIDARG;
    SMMQuadVertex vertices[4];
    BuildVertices(x, y, nullptr, rect, nullptr, nullptr, scaleX, scaleY, angle, vertices);
    // Four separate lines around the plane: top, right, bottom, left.
    static const uint16_t indices[8] = {0, 1, 1, 3, 3, 2, 2, 0};
    // Stage 0 stays without a texture afterwards, so it must be bound again before the next
    // textured Draw.
    m_device->SetTexture(0, nullptr);
    m_device->SetFVF(kMMQuadVertexFormat);
    return m_device->DrawIndexedPrimitiveUP(D3DPT_LINELIST, 0, 4, 4, indices, D3DFMT_INDEX16, vertices,
                                            sizeof(SMMQuadVertex));
}

HRESULT CMMQuad::DrawOutlineCentred(int x, int y, const RECT* rect, float scaleX, float scaleY, float angle) {
    SetOffsetFor(rect, scaleX, scaleY);
    return DrawOutline(x, y, rect, scaleX, scaleY, angle);
}

// Draws half of a width x height rectangle, with the right angle at the top left before mirroring
// and rotation. The bottom right vertex is built and passed along but no index refers to it.
HRESULT CMMQuad::DrawTriangle(int x, int y, int width, int height, float scaleX, float scaleY, float angle) {
    if (!m_device) return E_INVALIDARG;
    const RECT rect = {0, 0, width, height};
    SMMQuadVertex vertices[4];
    BuildVertices(x, y, nullptr, &rect, nullptr, nullptr, scaleX, scaleY, angle, vertices);
    static const uint16_t indices[3] = {0, 2, 1};
    m_device->SetTexture(0, nullptr);
    m_device->SetFVF(kMMQuadVertexFormat);
    return m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, indices, D3DFMT_INDEX16, vertices,
                                            sizeof(SMMQuadVertex));
}

// Centres the enclosing rectangle on (x, y), not the triangle's centre of gravity.
HRESULT CMMQuad::DrawTriangleCentred(int x, int y, int width, int height, float scaleX, float scaleY, float angle) {
    const RECT rect = {0, 0, width, height};
    SetOffsetFor(&rect, scaleX, scaleY);
    return DrawTriangle(x, y, width, height, scaleX, scaleY, angle);
}

// ---- CMMPlane

HRESULT CMMPlane::Init(IDirect3DDevice9* device, uint32_t capacity) {
    if (!device) return ReportHResult(SRC_LOC, E_INVALIDARG);
    // Lets Init be called again: the former batch is given up before a new one is created.
    Release();
    // Held without adding a reference; the device must stay alive until Release or the last Flush.
    m_device = device;
    HRESULT hr = m_batch.Create(capacity);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

void CMMPlane::Release() {
    m_device = nullptr;
    m_batch.Release();
}

HRESULT CMMPlane::SetTexture(CVTexture* texture) { return m_batch.SetTexture(texture); }

HRESULT CMMPlane::SetBlendMode(uint32_t mode) {
    // Modes 0 to 7 reach the batch; others are refused and leave its mode unchanged.
    if (mode >= 8) return ReportHResult(SRC_LOC, E_INVALIDARG);
    HRESULT hr = m_batch.SetBlendMode(mode);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

// Adds a sprite with its pivot at the source's top left. The angle comes in degrees and goes to
// the batch in radians.
HRESULT CMMPlane::Draw(int x, int y, const RECT* source, float scaleX, float scaleY, float angle, uint32_t colour,
                       uint16_t alpha) {
    if (!source) return ReportHResult(SRC_LOC, E_INVALIDARG);
    HRESULT hr = m_batch.Add(x, y, source, 0, 0, scaleX, scaleY, static_cast<float>(DegToRad(angle)), colour, alpha);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT CMMPlane::DrawCentred(int x, int y, const RECT* source, float scaleX, float scaleY, float angle,
                              uint32_t colour, uint16_t alpha) {
    if (!source) return ReportHResult(SRC_LOC, E_INVALIDARG);
    // Unlike CMMQuad's offset, the pivot is half the unscaled source and keeps fractions: a width
    // of 15 gives 7.5.
    const float px = (source->right - source->left) / 2.0f, py = (source->bottom - source->top) / 2.0f;
    HRESULT hr = m_batch.Add(x, y, source, px, py, scaleX, scaleY, static_cast<float>(DegToRad(angle)), colour, alpha);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT CMMPlane::DrawStretched(int x, int y, int width, int height, const RECT* source, uint32_t colour,
                                uint16_t alpha) {
    if (!source) return ReportHResult(SRC_LOC, E_INVALIDARG);
    HRESULT hr = m_batch.AddStretched(x, y, width, height, source, colour, alpha);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT CMMPlane::DrawStretchedCentred(int x, int y, int width, int height, const RECT* source, uint32_t colour,
                                       uint16_t alpha) {
    // The sign of a size is dropped, so negative values do not mirror. A width of -101 becomes 101
    // and starts at x - 50, as the integer halving cuts the fraction.
    width = std::abs(width);
    height = std::abs(height);
    return DrawStretched(x - width / 2, y - height / 2, width, height, source, colour, alpha);
}

HRESULT CMMPlane::Draw(const SMMPlaneDraw* r) {
    if (!r) return ReportHResult(SRC_LOC, E_INVALIDARG);
    // The source is a member of the record, so its address passes the null check of the long form.
    return Draw(r->X, r->Y, &r->Source, r->ScaleX, r->ScaleY, r->Angle, r->Colour, r->Alpha);
}

HRESULT CMMPlane::DrawCentred(const SMMPlaneDraw* r) {
    if (!r) return ReportHResult(SRC_LOC, E_INVALIDARG);
    return DrawCentred(r->X, r->Y, &r->Source, r->ScaleX, r->ScaleY, r->Angle, r->Colour, r->Alpha);
}

HRESULT CMMPlane::DrawStretched(const SMMPlaneStretch* r) {
    if (!r) return ReportHResult(SRC_LOC, E_INVALIDARG);
    return DrawStretched(r->X, r->Y, r->Width, r->Height, &r->Source, r->Colour, r->Alpha);
}

HRESULT CMMPlane::DrawStretchedCentred(const SMMPlaneStretch* r) {
    if (!r) return ReportHResult(SRC_LOC, E_INVALIDARG);
    return DrawStretchedCentred(r->X, r->Y, r->Width, r->Height, &r->Source, r->Colour, r->Alpha);
}

HRESULT CMMPlane::Flush() {
    // Without a device, before Init or after Release, there is nothing to do and this counts as
    // success.
    if (!m_device) return S_OK;
    HRESULT hr = m_batch.DrawToDevice(m_device, nullptr);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

// ---- Angles

const double* GetSineTable() { return Sines().Values; }

// Both directions use the same nine-decimal constant, so a conversion there and back agrees to
// rounding; 180 degrees become 3.14159256.
double RadToDeg(double radians) { return radians / kDegreeToRadian; }
double DegToRad(double degrees) { return degrees * kDegreeToRadian; }

// The remainder takes the sign of the dividend in C++, so negative results are moved up one turn:
// -90 becomes 270. The result lies in 0 to 359.
int NormalizeDegrees(int degrees) {
    int a = degrees % 360;
    return a < 0 ? a + 360 : a;
}

// The same over 3600 tenths: -1 becomes 3599.
int NormalizeDecidegrees(int decidegrees) {
    int a = decidegrees % 3600;
    return a < 0 ? a + 3600 : a;
}

// Folds the full circle onto the first quadrant, ten table steps per degree. 135 reads t[450]; 210
// reads -t[300], which is -0.5; 270 reads -t[900], which is -1.
double SinDeg(int degrees) {
    const double* t = GetSineTable();
    const int a = NormalizeDegrees(degrees);
    if (a < 90) return t[10 * a];
    if (a < 180) return t[1800 - 10 * a];
    if (a < 270) return -t[10 * a - 1800];
    return -t[3600 - 10 * a];
}

// Cuts the angle to whole tenths towards zero without interpolating, so 30.05 gives the sine of
// 30. NaN, infinite and huge angles give 0.
double SinDecidegrees(float degrees) {
    const double* t = GetSineTable();
    const double scaled = static_cast<double>(degrees) * 10.0;
    // Far beyond any turn the angle means nothing; keep the integer conversion defined.
    const int whole = std::isfinite(scaled) && std::fabs(scaled) < 2e9 ? static_cast<int>(scaled) : 0;
    // After this the index lies in 0 to 3599, so each branch below stays within table entries 0 to
    // 900.
    const int a = NormalizeDecidegrees(whole);
    if (a < 900) return t[a];
    if (a < 1800) return t[1800 - a];
    if (a <= 2699) return -t[a - 1800];
    return -t[3600 - a];
}

// Changes the text in place, so it must be writable and end with a zero. Only A to Z are
// converted, independent of the locale; accented and other letters stay as they are.
void LowerAsciiW(wchar_t* text) {
    if (!text) return;
    for (; *text; ++text)
        if (*text >= L'A' && *text <= L'Z') *text = static_cast<wchar_t>(*text - L'A' + L'a');
}
