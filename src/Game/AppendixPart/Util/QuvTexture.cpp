/*
 * Keeps a picture in system memory and a device texture bound to it, and draws parts of the device
 * texture straight to the graphics object. Loading and copying change the picture first; the
 * change reaches the screen only once Upload has passed it to the device texture. An attached
 * texture takes the device texture's place without being owned, and m_attached records this for
 * Release and LoadInto. The row-drawing methods all end in DrawRect, DrawPartScaled or a direct
 * DrawSprite call.
 */
#include "Game/AppendixPart/Util/QuvTexture.h"

#include <d3dx9.h>

#include <algorithm>
#include <cmath>

#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/WagUtility.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

// Clamps before narrowing: -5 gives 0, where a plain cast to 16 bits would give 65531; 300 gives
// 255.
uint16_t ClampOpacity(int32_t opacity) { return static_cast<uint16_t>(std::min(std::max(opacity, 0), 255)); }

CQuvTexture::~CQuvTexture() {
    // The device texture goes first because it is bound to m_picture as its source. Release leaves
    // the picture alone, so it is freed separately.
    Release();
    m_picture.Release();
}

void CQuvTexture::Release() {
    if (!m_device) return;
    if (!m_attached) {
        // The source is unbound before the texture goes back. An attached texture skips both
        // steps, as its maker still owns it.
        m_device->UnbindSource();
        g_Graphics.ReleaseTexture(m_device);
    }
    m_device = nullptr;
    m_attached = false;
}

// With create set, m_picture is made anew for the loaded picture; otherwise the pixels go into the
// existing one at (x, y).
HRESULT CQuvTexture::LoadPicture(const wchar_t* archive, const wchar_t* pictureSet, uint32_t index, bool create,
                                 int32_t x, int32_t y) {
    CPartialFile content;
    HRESULT hr = OpenContent(&content, archive, pictureSet, nullptr);
    // The loader receives only the raw handle, so the read position is put at the content's start
    // here.
    if (SUCCEEDED(hr)) hr = content.Seek(0, FILE_BEGIN);
    SWagPictureSize size = {};
    if (SUCCEEDED(hr))
        hr = Load4agContentToTexture(&m_picture, &size, content.GetHandle(), index, create, x, y, kFormatDefault,
                                     pictureSet, nullptr, 0);
    content.Close();
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : S_OK;
}

// Takes its edge length from m_picture, which must therefore exist already. If binding or
// uploading fails, m_device keeps the new texture and the next Release hands it back.
HRESULT CQuvTexture::CreateDevice(const wchar_t* textureName) {
    HRESULT hr = g_Graphics.CreateTexture(&m_device, m_picture.GetEdge(), 1, kFormatDefault, false, textureName);
    if (FAILED(hr)) {
        m_device = nullptr;
        return ReportHResult(SRC_LOC, hr);
    }
    m_attached = false;
    // Binding must come before Upload, which copies from the bound source.
    hr = m_device->BindSource(&m_picture);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return Upload();
}

HRESULT CQuvTexture::Load(const wchar_t* archive, const wchar_t* pictureSet, uint32_t index,
                          const wchar_t* textureName, const CDebugHierarchy* owner) {
    // Runs before the argument test, so a call with a null argument also gives up the previous
    // device texture.
    Release();
    if (!archive || !pictureSet || !textureName || !owner) return E_INVALIDARG;
    m_archive = archive;
    m_pictureSet = pictureSet;
    m_textureName = textureName;
    HRESULT hr = LoadPicture(archive, pictureSet, index, true, 0, 0);
    // Returned as it is, because LoadPicture has already reported the error.
    if (FAILED(hr)) return hr;
    return CreateDevice(textureName);
}

HRESULT CQuvTexture::Upload() {
    if (!m_device) return ReportHResult(SRC_LOC, E_VM_MISSING);
    HRESULT hr = m_device->UpdateFromSource(false);
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : hr;
}

HRESULT CQuvTexture::DrawRect(int32_t x, int32_t y, int32_t opacity, const RECT& source, uint32_t blend) {
    // Lets a table use an empty rectangle for "no picture" without an error.
    if (source.left == 0 && source.top == 0 && source.right == 0 && source.bottom == 0) return S_OK;
    HRESULT hr = DrawSprite(&g_Graphics, nullptr, x, y, m_device, &source, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF,
                            ClampOpacity(opacity), blend, 0.0f);
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : hr;
}

HRESULT CQuvTexture::DrawPart(const SApxRect& row, int32_t x, int32_t y, int32_t opacity, float angle, float scale,
                              uint32_t colour, uint32_t blend) {
    // The row's size is passed for finding the centre, and its source rectangle for the pixels.
    return DrawPartScaled(x + row.OffsetX, y + row.OffsetY, opacity, row.Width, row.Height, scale, scale, angle,
                          ApxSourceRect(row), colour, blend);
}

HRESULT CQuvTexture::DrawPartScaled(int32_t x, int32_t y, int32_t opacity, int32_t width, int32_t height,
                                    float scaleX, float scaleY, float angle, const RECT& source, uint32_t colour,
                                    uint32_t blend) {
    // width and height only locate the centre; the drawn size comes from the source and the
    // scales. For x = 10 and a width of 100 the pivot lies at 60: at scale 1 the picture covers 10
    // to 110, at scale 2 it covers -40 to 160.
    const int32_t halfW = width / 2, halfH = height / 2;
    HRESULT hr = DrawSprite(&g_Graphics, nullptr, x + halfW, y + halfH, m_device, &source, static_cast<float>(halfW),
                            static_cast<float>(halfH), scaleX, scaleY, angle, colour, ClampOpacity(opacity), blend,
                            0.0f);
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : hr;
}

HRESULT CQuvTexture::FillRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t opacity, float scaleX,
                              float scaleY, float angle, uint32_t colour, uint32_t blend) {
    if (scaleX < 0.0f || scaleY < 0.0f) return S_OK;
    if (angle < 0.0f) angle = 0.0f;
    const RECT rect = {x, y, x + width, y + height};
    // The leading :: picks the free function; without it the name would find this method.
    HRESULT hr = ::FillRect(&g_Graphics, &rect, 0, 0, scaleX, scaleY, angle, colour,
                            static_cast<uint16_t>(opacity), blend);
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : hr;
}

// ---- Operations the screens of the extras may use

HRESULT CQuvTexture::Attach(CVTexture* texture) {
    if (!texture) return REPORTED(E_INVALIDARG);
    // Must precede the two assignments, since it resets m_device and m_attached. m_picture is kept
    // but has no link to the attached texture.
    Release();
    m_device = texture;
    m_attached = true;
    return S_OK;
}

HRESULT CQuvTexture::CreateEmpty(uint32_t edge, const wchar_t* textureName) {
    if (!textureName || edge == 0) return REPORTED(E_INVALIDARG);
    Release();
    HRESULT hr = m_picture.Create(&g_Graphics, edge, kFormatDefault);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // Only the texture name is recorded; the archive and picture set names keep their earlier
    // values.
    m_textureName = textureName;
    return CreateDevice(textureName);
}

HRESULT CQuvTexture::LoadInto(const wchar_t* archive, const wchar_t* pictureSet, uint32_t index, int32_t x,
                              int32_t y) {
    if (!archive || !pictureSet) return REPORTED(E_INVALIDARG);
    // Needs a picture from an earlier Load or CreateEmpty, as this call does not make one.
    if (!m_picture.GetTexture()) return REPORTED(E_VM_MISSING);
    HRESULT hr = LoadPicture(archive, pictureSet, index, false, x, y);
    if (FAILED(hr)) return hr;
    // Only an own device texture is bound to m_picture. With an attached one or none, the picture
    // changes and nothing is uploaded.
    return m_device && !m_attached ? Upload() : S_OK;
}

HRESULT CQuvTexture::SetupBatch(CGsSprite* batch, uint32_t blend) const {
    if (!batch || !m_device) return REPORTED(E_INVALIDARG);
    // The batch is given the current device texture, so it has to be set up again after Load,
    // CreateEmpty or Attach replaces it.
    HRESULT hr = batch->SetTexture(m_device);
    if (SUCCEEDED(hr)) hr = batch->SetBlendMode(blend);
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : hr;
}

HRESULT CQuvTexture::ReleaseDeviceTemporarily() {
    if (!m_device) return REPORTED(E_VM_MISSING);
    // Unlike Release, this keeps m_device and its binding; RestoreDevice has to run before the
    // next draw.
    HRESULT hr = m_device->TemporaryRelease();
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : hr;
}

HRESULT CQuvTexture::RestoreDevice() {
    if (!m_device) return REPORTED(E_VM_MISSING);
    HRESULT hr = m_device->RestoreTemporaryRelease();
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : hr;
}

HRESULT CQuvTexture::DrawRectScaled(int32_t x, int32_t y, int32_t width, int32_t height, int32_t opacity,
                                    const RECT& source, uint32_t colour, uint32_t blend) {
    const int32_t w = source.right - source.left, h = source.bottom - source.top;
    // An empty or reversed source draws nothing, which also keeps the divisions below from
    // dividing by zero.
    if (w <= 0 || h <= 0) return S_OK;
    // The float cast avoids integer division: a source 100 wide stretched to 250 gets a scale of
    // 2.5.
    HRESULT hr = DrawSprite(&g_Graphics, nullptr, x, y, m_device, &source, 0.0f, 0.0f, static_cast<float>(width) / w,
                            static_cast<float>(height) / h, 0.0f, colour, ClampOpacity(opacity), blend, 0.0f);
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : hr;
}

HRESULT CQuvTexture::DrawRowRect(const SApxRect& row, int32_t x, int32_t y, int32_t opacity, uint32_t blend) {
    // Going through DrawRect means no tint, and an all-zero row draws nothing.
    return DrawRect(x + row.OffsetX, y + row.OffsetY, opacity, ApxSourceRect(row), blend);
}

HRESULT CQuvTexture::DrawRowAt(const SApxRect& row, int32_t x, int32_t y, int32_t opacity, uint32_t colour,
                               uint32_t blend) {
    return DrawPartScaled(x, y, opacity, row.Width, row.Height, 1.0f, 1.0f, 0.0f, ApxSourceRect(row), colour, blend);
}

HRESULT CQuvTexture::DrawRowRotated(const SApxRect& row, int32_t x, int32_t y, int32_t opacity, float angle,
                                    uint32_t colour, uint32_t blend) {
    return DrawPart(row, x, y, opacity, angle, 1.0f, colour, blend);
}

HRESULT CQuvTexture::DrawBar3(const SApxRect& left, const SApxRect& middle, const SApxRect& right, int32_t x,
                              int32_t y, int32_t width, int32_t opacity, uint32_t colour, uint32_t blend) {
    HRESULT hr = DrawRowAt(left, x, y, opacity, colour, blend);
    // With a width of 200 and caps of 20 and 30, the span is 150; a middle 50 wide is then
    // stretched by 3.
    const int32_t span = width - left.Width - right.Width;
    if (SUCCEEDED(hr) && span > 0 && middle.Width > 0) {
        const RECT source = ApxSourceRect(middle);
        hr = DrawSprite(&g_Graphics, nullptr, x + left.Width, y, m_device, &source, 0.0f, 0.0f,
                        static_cast<float>(span) / middle.Width, 1.0f, 0.0f, colour, ClampOpacity(opacity), blend,
                        0.0f);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    // Normally the right cap ends at x + width. In a bar narrower than its caps it starts where
    // the left cap ends: a width of 40 with caps of 20 and 30 puts it at x + 20, and the bar comes
    // out 50 wide.
    if (SUCCEEDED(hr)) hr = DrawRowAt(right, x + std::max(width - right.Width, left.Width), y, opacity, colour, blend);
    return hr;
}

HRESULT CQuvTexture::DrawBlinking(const SApxRect& row, int32_t x, int32_t y, int32_t opacity, uint32_t blend) {
    // Multiplying before dividing keeps the integer precision: a blink alpha of 128 at opacity 128
    // gives 16384 / 255 = 64.
    const int32_t level = m_blink.GetAlpha() * static_cast<int32_t>(ClampOpacity(opacity)) / 255;
    return DrawPart(row, x, y, level, 0.0f, 1.0f, 0xFFFFFF, blend);
}

HRESULT CQuvTexture::CopyFrom(CSTexture* other, const RECT& source, int32_t x, int32_t y) {
    if (!other || !other->GetTexture() || !m_picture.GetTexture()) return REPORTED(E_INVALIDARG);
    IDirect3DSurface9* from = nullptr;
    IDirect3DSurface9* to = nullptr;
    HRESULT hr = other->GetSurfaceLevel(0, &from);
    if (SUCCEEDED(hr)) hr = m_picture.GetSurfaceLevel(0, &to);
    // The target has the source's size, so nothing is scaled: {10, 20, 60, 50} copied to (100,
    // 200) fills {100, 200, 150, 230}.
    const RECT target = {x, y, x + (source.right - source.left), y + (source.bottom - source.top)};
    if (SUCCEEDED(hr)) hr = D3DXLoadSurfaceFromSurface(to, nullptr, &target, from, nullptr, &source, D3DX_FILTER_NONE, 0);
    // GetSurfaceLevel adds a reference to each surface. Both pointers start as null, so this
    // cleanup also works when only the first was obtained.
    if (from) from->Release();
    if (to) to->Release();
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : S_OK;
}

int32_t LerpClamped(int32_t a, int32_t b, float t) {
    t = std::min(std::max(t, 0.0f), 1.0f);
    // For a = 10, b = 20 and t = 0.25 this is 7.5 + 5 = 12.5, returned as 12. The values pass
    // through float, so integers beyond 2^24 may lose their last digits.
    return static_cast<int32_t>((1.0f - t) * static_cast<float>(a) + t * static_cast<float>(b));
}

namespace QuvMath {
float SinDeg(float degrees) { return std::sin(DegToRad(degrees)); }
float CosDeg(float degrees) { return std::cos(DegToRad(degrees)); }
float TanDeg(float degrees) { return std::tan(DegToRad(degrees)); }
// Rounding can push a computed sine slightly past 1, for which std::asin returns NaN; the clamp
// turns that into 90 degrees.
float AsinDeg(float value) { return RadToDeg(std::asin(std::min(std::max(value, -1.0f), 1.0f))); }
float AcosDeg(float value) { return RadToDeg(std::acos(std::min(std::max(value, -1.0f), 1.0f))); }
// Takes y first, like std::atan2, and gives -180 to 180 degrees; x may be 0, so (1, 0) gives 90.
float Atan2Deg(float y, float x) { return RadToDeg(std::atan2(y, x)); }
}  // namespace QuvMath
