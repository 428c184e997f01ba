// STAND-IN until the graphics device object, the UI framework and the result-code mapping
// are merged: the small part of each that the engine main, the main window and the
// start-up task call, under the names and signatures of the real pieces. Delete this
// file (and PendingPieces.cpp) and include the real headers once they land.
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

HRESULT ThreadWorkerResultToHr(uint32_t code);

// The sprite drawing's start-up check buffer.
bool CreateSpriteCheckVertexBuffer();
void ReleaseSpriteCheckVertexBuffer();

// ---- Graphics device ----------------------------------------------------------------------
class CGraphics;
struct SWindowStyle {
    DWORD Style;
    DWORD ExStyle;
};
using GraphicsCallbackFn = bool (*)(CGraphics* graphics, uintptr_t user);
class CVTexture;

// A plain Direct3D 9 device: create, clear, present, reset when lost.
class CGraphics {
public:
    bool SetWindowStyle(int index, const SWindowStyle& style);
    void SetWindowPosition(int x, int y);
    bool SetCallbacks(GraphicsCallbackFn deviceLost, GraphicsCallbackFn deviceReset, uintptr_t user);
    HRESULT Create(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, HWND window, DWORD behaviour,
                   D3DPRESENT_PARAMETERS* params, D3DFORMAT windowedFormat, D3DFORMAT fullScreenFormat,
                   UINT fullScreenWidth, UINT fullScreenHeight, D3DFORMAT defaultTextureFormat, uint32_t filterIndex,
                   bool mipmaps, D3DMULTISAMPLE_TYPE multisample, bool windowedOnly);
    void Release();
    HRESULT Clear();
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Present(const RECT* source, const RECT* destination, HWND overrideWindow, const RGNDATA* dirty);
    HRESULT CheckDeviceLost();
    HRESULT RestoreLostDevice(bool force);
    HRESULT ChangeScreenMode(int mode, bool keepWindow);
    void ApplyWindowMode(HWND window, int mode, UINT width, UINT height, bool show);
    HRESULT CreateTexture(CVTexture** out, UINT edge, UINT levels, D3DFORMAT format, bool renderTarget,
                          const wchar_t* name);
    bool ReleaseTexture(CVTexture* texture);
    bool IsVsyncEnabled() const;
    bool IsMarkedLost() const { return m_lost; }
    void ClearResetDone() {}
    bool IsWindowedOnly() const { return m_windowedOnly; }
    IDirect3DDevice9* GetDevice() const { return m_device; }
    D3DFORMAT GetFullScreenFormat() const { return m_fullScreenFormat; }

private:
    IDirect3DDevice9* m_device = nullptr;
    D3DPRESENT_PARAMETERS m_params{};
    SWindowStyle m_styles[2]{};
    POINT m_position{};
    GraphicsCallbackFn m_lostFn = nullptr;
    GraphicsCallbackFn m_resetFn = nullptr;
    uintptr_t m_user = 0;
    D3DFORMAT m_fullScreenFormat = D3DFMT_UNKNOWN;
    bool m_windowedOnly = false;
    bool m_lost = false;
};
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
