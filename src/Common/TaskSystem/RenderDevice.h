// The narrow set of device and mosaic-set operations the task controller uses, behind
// one interface: the program implements it over the graphics device object
// (CGraphicsRenderDevice); tests implement it to drive drawing, screen copies, device
// loss and reset.
#pragma once
#include <windows.h>
#include <cstdint>

class CSTexture;      // system-memory texture: a screen copy target
class CSSurface;      // system-memory surface: a screen capture target
class CUlMosaicArea;  // a set of mosaic areas

class ITaskRenderDevice {
public:
    virtual ~ITaskRenderDevice() = default;

    // A Direct3D device exists.
    virtual bool HasDevice() = 0;
    // Start of a draw pass: full viewport, the state block, reset transforms, clear.
    virtual void PrepareDrawPass() = 0;
    // Copies the rendered screen (the off-screen target put on the back buffer first) into
    // the top level of a texture, or into a surface.
    virtual HRESULT CopyScreenToTexture(CSTexture* target) = 0;
    virtual HRESULT CopyScreenToSurface(CSSurface* target) = 0;

    // Tests the device; a lost device is marked lost (the result is the test's).
    virtual HRESULT CheckDeviceLost() = 0;
    virtual bool IsMarkedLost() = 0;
    // Tries to reset a lost device; a device still lost is not a failure (0).
    virtual HRESULT RestoreLostDevice(bool force) = 0;
    // Forgets that a reset has been done.
    virtual void ClearResetDone() = 0;
    // Temporary releases of device resources were requested and wait for the frame.
    virtual bool HasPendingReleases() = 0;
    virtual HRESULT PerformPendingReleases() = 0;

    // The controller's screen mosaic set and the copies of it handed out with the screen.
    virtual CUlMosaicArea* CreateMosaicSet(uint32_t spareNodes, int32_t width, int32_t height) = 0;
    virtual void ReleaseMosaicSet(CUlMosaicArea* set) = 0;
    virtual void ClearMosaicSet(CUlMosaicArea* set) = 0;
    virtual void CopyMosaicSet(CUlMosaicArea* target, CUlMosaicArea* source) = 0;
};
