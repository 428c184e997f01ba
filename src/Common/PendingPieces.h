// STAND-IN until the UI framework and the sprite drawing are merged: the UI root, the
// sprite check buffer, and the task controller's view of the graphics device (an adapter
// over CGraphics). Delete this file (and PendingPieces.cpp) once their owners land.
#pragma once
#include <windows.h>
#include <d3d9.h>

#include <cstdint>

#include "Lib/app/Report.h"

#include "Common/TaskSystem/RenderStandIn.h"

namespace GsUIF {
class CControl;
}
// The UI control root (the UI framework is not built yet).
bool InitUIRoot();
void ReleaseUIRoot();
void ReleaseUIControlResources();
GsUIF::CControl* GetUIRoot();

// The sprite drawing's start-up check buffer.
bool CreateSpriteCheckVertexBuffer();
void ReleaseSpriteCheckVertexBuffer();

#include "Common/DirectGraphics/DirectGraphics.h"

extern CGraphics g_Graphics;

// The task controller's view of the device.
class CGraphicsRenderDevice : public ITaskRenderDevice {
public:
    explicit CGraphicsRenderDevice(CGraphics* graphics) : m_graphics(graphics) {}
    bool HasDevice() override;
    void PrepareDrawPass() override;
    HRESULT CopyScreenToTexture(CSTexture*) override { return S_OK; }
    HRESULT CopyScreenToSurface(CSSurface*) override { return S_OK; }
    HRESULT CheckDeviceLost() override;
    bool IsMarkedLost() override;
    HRESULT RestoreLostDevice(bool force) override;
    void ClearResetDone() override {}
    bool HasPendingReleases() override { return false; }
    HRESULT PerformPendingReleases() override { return S_OK; }
    CUlMosaicArea* CreateMosaicSet(uint32_t, int32_t, int32_t) override;
    void ReleaseMosaicSet(CUlMosaicArea*) override {}
    void ClearMosaicSet(CUlMosaicArea*) override {}
    void CopyMosaicSet(CUlMosaicArea*, CUlMosaicArea*) override {}

private:
    CGraphics* m_graphics;
    bool m_sceneOpen = false;
};
extern CGraphicsRenderDevice g_GraphicsRenderDevice;
bool IsGraphicsLost();
