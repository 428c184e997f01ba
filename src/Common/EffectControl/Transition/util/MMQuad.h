// Single textured planes with two texture coordinate sets (CMMQuad), a sprite-batch plane
// (CMMPlane) and small angle functions over a sine table of tenth degrees.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <cstdint>

#include "Common/DirectGraphics/DrawSprite.h"

class CVTexture;

// Plane vertex: position, colour and two texture coordinate sets.
struct SMMQuadVertex {
    float X, Y, Z;
    uint32_t Color;
    float U0, V0, U1, V1;
};
static_assert(sizeof(SMMQuadVertex) == 32, "plane vertex layout");
constexpr DWORD kMMQuadVertexFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2;

class CMMQuad {
public:
    enum : uint32_t { TOP_LEFT = 0, TOP_RIGHT = 1, BOTTOM_LEFT = 2, BOTTOM_RIGHT = 3 };

    void Prepare(IDirect3DDevice9* device);
    void SetNormalBlend();
    void SetAddBlend();
    void SetMultiplyBlend();
    void Reset() { m_device = nullptr; }

    void SetColour(uint32_t rgb);
    void SetAlpha(uint8_t alpha);
    void SetCornerArgb(uint32_t index, uint32_t argb);
    void SetAllArgb(uint32_t argb);
    void SetCornerColour(uint32_t index, uint32_t rgb);
    uint32_t SetCornerAlpha(uint32_t index, uint8_t alpha);
    void SetZ(float z) { m_z = z; }
    uint8_t GetAlpha() const { return static_cast<uint8_t>(m_corners[0] >> 24); }
    uint32_t GetColour() const { return m_corners[0] & 0xFFFFFF; }
    uint32_t GetArgb() const { return m_corners[0]; }
    IDirect3DDevice9* GetDevice() const { return m_device; }

    // The plane of a rectangle of the texture at (x, y) in screen pixels; scale and the angle
    // in degrees turn it about (x, y). Texture stages are left as they are.
    HRESULT Draw(int x, int y, CVTexture* texture, const RECT* rect, CVTexture* second, const RECT* secondRect,
                 float scaleX, float scaleY, float angle);
    HRESULT DrawCentred(int x, int y, CVTexture* texture, const RECT* rect, CVTexture* second, const RECT* secondRect,
                        float scaleX, float scaleY, float angle);
    HRESULT DrawRect(const RECT* destination, CVTexture* texture, const RECT* rect, CVTexture* second,
                     const RECT* secondRect, float scaleX, float scaleY, float angle);
    HRESULT DrawRectCentred(const RECT* destination, CVTexture* texture, const RECT* rect, CVTexture* second,
                            const RECT* secondRect, float scaleX, float scaleY, float angle);
    HRESULT DrawOutline(int x, int y, const RECT* rect, float scaleX, float scaleY, float angle);
    HRESULT DrawOutlineCentred(int x, int y, const RECT* rect, float scaleX, float scaleY, float angle);
    HRESULT DrawTriangle(int x, int y, int width, int height, float scaleX, float scaleY, float angle);
    HRESULT DrawTriangleCentred(int x, int y, int width, int height, float scaleX, float scaleY, float angle);

    // The four vertices Draw would send (tests and the outline use them).
    bool BuildVertices(int x, int y, CVTexture* texture, const RECT* rect, CVTexture* second, const RECT* secondRect,
                       float scaleX, float scaleY, float angle, SMMQuadVertex* out);

private:
    void SetOffsetFor(const RECT* rect, float scaleX, float scaleY);

    IDirect3DDevice9* m_device = nullptr;
    float m_z = 0.0f;
    uint32_t m_corners[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    int32_t m_offsetX = 0;
    int32_t m_offsetY = 0;
};

// The batch plane's draws with their arguments in one record. Angles in degrees.
struct SMMPlaneDraw {
    int32_t X, Y;
    RECT Source;
    float ScaleX, ScaleY, Angle;
    uint32_t Colour;
    uint16_t Alpha;
};
struct SMMPlaneStretch {
    int32_t X, Y, Width, Height;
    RECT Source;
    uint32_t Colour;
    uint16_t Alpha;
};

class CMMPlane {
public:
    CMMPlane() = default;
    ~CMMPlane() { Release(); }
    HRESULT Init(IDirect3DDevice9* device, uint32_t capacity);
    void Release();
    HRESULT SetTexture(CVTexture* texture);
    HRESULT SetBlendMode(uint32_t mode);
    HRESULT Draw(int x, int y, const RECT* source, float scaleX, float scaleY, float angle, uint32_t colour,
                 uint16_t alpha);
    HRESULT DrawCentred(int x, int y, const RECT* source, float scaleX, float scaleY, float angle, uint32_t colour,
                        uint16_t alpha);
    HRESULT DrawStretched(int x, int y, int width, int height, const RECT* source, uint32_t colour, uint16_t alpha);
    HRESULT DrawStretchedCentred(int x, int y, int width, int height, const RECT* source, uint32_t colour,
                                 uint16_t alpha);
    // The record forms: E_INVALIDARG for a null record.
    HRESULT Draw(const SMMPlaneDraw* record);
    HRESULT DrawCentred(const SMMPlaneDraw* record);
    HRESULT DrawStretched(const SMMPlaneStretch* record);
    HRESULT DrawStretchedCentred(const SMMPlaneStretch* record);
    HRESULT Flush();
    CGsSprite& GetBatch() { return m_batch; }

private:
    IDirect3DDevice9* m_device = nullptr;
    CGsSprite m_batch;
};

// ---- Angles

double RadToDeg(double radians);
double DegToRad(double degrees);
double SinDeg(int degrees);
double SinDecidegrees(float degrees);
int NormalizeDegrees(int degrees);
int NormalizeDecidegrees(int decidegrees);
void LowerAsciiW(wchar_t* text);
// Entry i = sin(i x 0.1 degree), i = 0..900.
const double* GetSineTable();
