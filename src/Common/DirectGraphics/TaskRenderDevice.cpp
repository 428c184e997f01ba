/*
 * Carries out the task system's drawing, screen copying, device loss and mosaic calls on the
 * CGraphics object behind m_graphics. Loss and pending releases are read from its state flags,
 * while results of device calls go back to the caller unchanged. Mosaic sets are handed out as
 * plain pointers, which the caller returns through ReleaseMosaicSet().
 */
#include "Common/DirectGraphics/TaskRenderDevice.h"

#include <new>

#include "Common/DirectGraphics/GsCopy.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/MosaicAreaUl.h"

CGraphicsRenderDevice g_GraphicsRenderDevice(&g_Graphics);

bool IsGraphicsLost() { return (g_Graphics.GetStateFlags() & GRAPHICS_LOST) != 0; }

bool CGraphicsRenderDevice::HasDevice() { return m_graphics->GetDevice() != nullptr; }

// No scene is opened here: every draw step opens and closes its own, and the screen
// copies after the pass run outside any scene.
void CGraphicsRenderDevice::PrepareDrawPass() {
    // The full viewport comes first because Direct3D clips a clear to the viewport: the Clear() at
    // the end would otherwise reach only the area set last.
    m_graphics->SetFullViewport();
    m_graphics->ApplyStateBlock();
    m_graphics->ResetTransforms();
    m_graphics->Clear();
}

HRESULT CGraphicsRenderDevice::CopyScreenToTexture(CSTexture* target) {
    if (!target) return E_INVALIDARG;
    return GsCopyBackBufferToTexture(target, 0, 0, m_graphics, nullptr);
}

HRESULT CGraphicsRenderDevice::CopyScreenToSurface(CSSurface* target) {
    if (!target || !target->GetSurface()) return E_INVALIDARG;
    return GsCopyBackBufferToSurface(target->GetSurface(), 0, 0, m_graphics->GetDevice(), nullptr);
}

HRESULT CGraphicsRenderDevice::CheckDeviceLost() { return m_graphics->CheckDeviceLost(); }

bool CGraphicsRenderDevice::IsMarkedLost() { return (m_graphics->GetStateFlags() & GRAPHICS_LOST) != 0; }

HRESULT CGraphicsRenderDevice::RestoreLostDevice(bool force) { return m_graphics->RestoreLostDevice(force); }

bool CGraphicsRenderDevice::HasPendingReleases() {
    return (m_graphics->GetStateFlags() & GRAPHICS_RELEASE_PENDING) != 0;
}

CUlMosaicArea* CGraphicsRenderDevice::CreateMosaicSet(uint32_t spareNodes, int32_t width, int32_t height) {
    CUlMosaicArea* set = new (std::nothrow) CUlMosaicArea();
    // Create() reports success as 0. A set that could not be built is deleted here, so the caller
    // gets a finished set or null.
    if (set && set->Create(spareNodes, width, height) != 0) {
        delete set;
        set = nullptr;
    }
    return set;
}

void CGraphicsRenderDevice::ReleaseMosaicSet(CUlMosaicArea* set) { delete set; }

void CGraphicsRenderDevice::ClearMosaicSet(CUlMosaicArea* set) {
    if (set) set->Clear();
}

void CGraphicsRenderDevice::CopyMosaicSet(CUlMosaicArea* target, CUlMosaicArea* source) {
    if (target && source) target->CopyFrom(source, nullptr);
}
