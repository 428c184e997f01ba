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
    // Only the first call allocates. A failed allocation leaves null, so false is returned and a
    // later call tries again.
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

CGraphicsRenderDevice g_GraphicsRenderDevice(&g_Graphics);

bool CGraphicsRenderDevice::HasDevice() { return m_graphics->GetDevice() != nullptr; }
// The first call after CheckDeviceLost sets up the state, clears and opens the scene. Later calls
// return at once, so they do not clear what has been drawn. When BeginScene fails, the flag stays
// false and the next call repeats the whole setup.
void CGraphicsRenderDevice::PrepareDrawPass() {
    if (m_sceneOpen) return;
    m_graphics->SetFullViewport();
    m_graphics->ApplyStateBlock();
    m_graphics->ResetTransforms();
    m_graphics->Clear();
    m_sceneOpen = SUCCEEDED(m_graphics->BeginScene());
}
HRESULT CGraphicsRenderDevice::CheckDeviceLost() {
    // Closes the scene PrepareDrawPass opened before the device is asked. With the flag down, the
    // next PrepareDrawPass starts a new scene.
    if (m_sceneOpen) m_graphics->EndScene();
    m_sceneOpen = false;
    return m_graphics->CheckDeviceLost();
}
bool CGraphicsRenderDevice::IsMarkedLost() { return (m_graphics->GetStateFlags() & GRAPHICS_LOST) != 0; }
bool IsGraphicsLost() { return (g_Graphics.GetStateFlags() & GRAPHICS_LOST) != 0; }
HRESULT CGraphicsRenderDevice::RestoreLostDevice(bool force) { return m_graphics->RestoreLostDevice(force); }
CUlMosaicArea* CGraphicsRenderDevice::CreateMosaicSet(uint32_t, int32_t, int32_t) {
    // Its address is a non-null handle, the same for every call, and must not be dereferenced as a
    // CUlMosaicArea.
    static uint8_t token;  // no mosaic areas without the device object
    return reinterpret_cast<CUlMosaicArea*>(&token);
}
