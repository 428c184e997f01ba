// STAND-IN: see PendingPieces.h.
#include "Common/PendingPieces.h"

#include <cstdio>
#include <cwchar>
#include <memory>
#include <new>

#include "Common/UserInterface/GsUIFStandIn.h"

// ---- UI root ------------------------------------------------------------------------------
namespace {
GsUIF::CControl* g_uiRoot = nullptr;
}
bool InitUIRoot() {
    if (!g_uiRoot) g_uiRoot = new (std::nothrow) GsUIF::CControl(1);
    return g_uiRoot != nullptr;
}
void ReleaseUIRoot() {
    delete g_uiRoot;
    g_uiRoot = nullptr;
}
void ReleaseUIControlResources() {}
GsUIF::CControl* GetUIRoot() { return g_uiRoot; }

bool CreateSpriteCheckVertexBuffer() { return true; }
void ReleaseSpriteCheckVertexBuffer() {}

HRESULT ThreadWorkerResultToHr(uint32_t code) {
    switch (code) {
    case 0: return S_OK;
    case 2: return E_VM_CANCELLED;
    case 5: case 6: return E_INVALIDARG;
    default: return E_FAIL;
    }
}

// ---- Graphics device ----------------------------------------------------------------------
CGraphics g_Graphics;

bool CGraphics::SetWindowStyle(int index, const SWindowStyle& style) {
    if (index < 0 || index > 1) return false;
    m_styles[index] = style;
    return true;
}
void CGraphics::SetWindowPosition(int x, int y) { m_position = POINT{x, y}; }
bool CGraphics::SetCallbacks(GraphicsCallbackFn deviceLost, GraphicsCallbackFn deviceReset, uintptr_t user) {
    m_lostFn = deviceLost;
    m_resetFn = deviceReset;
    m_user = user;
    return true;
}

HRESULT CGraphics::Create(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, HWND window, DWORD behaviour,
                          D3DPRESENT_PARAMETERS* params, D3DFORMAT, D3DFORMAT fullScreenFormat, UINT, UINT, D3DFORMAT,
                          uint32_t, bool, D3DMULTISAMPLE_TYPE, bool windowedOnly) {
    if (!d3d || !params) return E_INVALIDARG;
    m_params = *params;
    m_fullScreenFormat = fullScreenFormat;
    m_windowedOnly = windowedOnly;
    HRESULT hr = d3d->CreateDevice(adapter, type, window, behaviour, &m_params, &m_device);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

void CGraphics::Release() {
    if (m_device) m_device->Release();
    m_device = nullptr;
}

HRESULT CGraphics::Clear() {
    return m_device ? m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0) : E_FAIL;
}
HRESULT CGraphics::BeginScene() { return m_device ? m_device->BeginScene() : E_FAIL; }
HRESULT CGraphics::EndScene() { return m_device ? m_device->EndScene() : E_FAIL; }
HRESULT CGraphics::Present(const RECT* source, const RECT* destination, HWND overrideWindow, const RGNDATA* dirty) {
    if (!m_device) return E_FAIL;
    return m_device->Present(source, destination, overrideWindow, dirty);
}

HRESULT CGraphics::CheckDeviceLost() {
    if (!m_device) return E_FAIL;
    HRESULT hr = m_device->TestCooperativeLevel();
    if (hr == D3DERR_DEVICELOST || hr == D3DERR_DEVICENOTRESET) m_lost = true;
    return hr;
}

HRESULT CGraphics::RestoreLostDevice(bool) {
    if (!m_device) return E_FAIL;
    HRESULT hr = m_device->TestCooperativeLevel();
    if (hr == D3DERR_DEVICELOST) return S_OK;
    if (hr == D3DERR_DEVICENOTRESET) {
        if (m_lostFn) m_lostFn(this, m_user);
        hr = m_device->Reset(&m_params);
        if (FAILED(hr)) return hr;
        if (m_resetFn) m_resetFn(this, m_user);
    }
    m_lost = false;
    return S_OK;
}

HRESULT CGraphics::ChangeScreenMode(int, bool) { return S_OK; }  // the switch itself lands with the device

void CGraphics::ApplyWindowMode(HWND window, int, UINT width, UINT height, bool show) {
    SetWindowLongPtrW(window, GWL_STYLE, m_styles[0].Style);
    SetWindowLongPtrW(window, GWL_EXSTYLE, m_styles[0].ExStyle);
    RECT rect{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    AdjustWindowRectEx(&rect, m_styles[0].Style, FALSE, m_styles[0].ExStyle);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_FRAMECHANGED | (show ? SWP_SHOWWINDOW : 0));
}

// Screen textures are drawn into by later pieces only; the stand-in keeps none.
HRESULT CGraphics::CreateTexture(CVTexture** out, UINT, UINT, D3DFORMAT, bool, const wchar_t*) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    return S_OK;
}
bool CGraphics::ReleaseTexture(CVTexture*) { return true; }
bool CGraphics::IsVsyncEnabled() const { return m_params.PresentationInterval == D3DPRESENT_INTERVAL_ONE; }

CGraphicsRenderDevice g_GraphicsRenderDevice(&g_Graphics);

bool CGraphicsRenderDevice::HasDevice() { return m_graphics->GetDevice() != nullptr; }
void CGraphicsRenderDevice::PrepareDrawPass() {
    if (m_sceneOpen) return;
    m_graphics->Clear();
    m_sceneOpen = SUCCEEDED(m_graphics->BeginScene());
}
HRESULT CGraphicsRenderDevice::CheckDeviceLost() {
    if (m_sceneOpen) m_graphics->EndScene();
    m_sceneOpen = false;
    return m_graphics->CheckDeviceLost();
}
bool CGraphicsRenderDevice::IsMarkedLost() { return m_graphics->IsMarkedLost(); }
HRESULT CGraphicsRenderDevice::RestoreLostDevice(bool force) { return m_graphics->RestoreLostDevice(force); }
CUlMosaicArea* CGraphicsRenderDevice::CreateMosaicSet(uint32_t, int32_t, int32_t) {
    static uint8_t token;  // no mosaic areas without the device object
    return reinterpret_cast<CUlMosaicArea*>(&token);
}
