// The task controller's view of the graphics device object: drawing passes, screen
// copies, device loss and reset, pending releases and the screen mosaic sets.
#pragma once
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/TaskSystem/RenderDevice.h"

class CGraphicsRenderDevice : public ITaskRenderDevice {
public:
    explicit CGraphicsRenderDevice(CGraphics* graphics) : m_graphics(graphics) {}
    bool HasDevice() override;
    void PrepareDrawPass() override;
    HRESULT CopyScreenToTexture(CSTexture* target) override;
    HRESULT CopyScreenToSurface(CSSurface* target) override;
    HRESULT CheckDeviceLost() override;
    bool IsMarkedLost() override;
    HRESULT RestoreLostDevice(bool force) override;
    void ClearResetDone() override { m_graphics->ClearResetDone(); }
    bool HasPendingReleases() override;
    HRESULT PerformPendingReleases() override { return m_graphics->PerformPendingReleases(); }
    CUlMosaicArea* CreateMosaicSet(uint32_t spareNodes, int32_t width, int32_t height) override;
    void ReleaseMosaicSet(CUlMosaicArea* set) override;
    void ClearMosaicSet(CUlMosaicArea* set) override;
    void CopyMosaicSet(CUlMosaicArea* target, CUlMosaicArea* source) override;

private:
    CGraphics* m_graphics;
};

extern CGraphicsRenderDevice g_GraphicsRenderDevice;
bool IsGraphicsLost();
