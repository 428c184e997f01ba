// Surfaces: one IDirect3DSurface9 with the description needed to build it again.
// CSSurface lives in system memory for CPU work; CVSurface lives in video memory,
// is made and owned by CGraphics and is rebuilt after a device reset.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <cstdint>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/OwnerLock.h"

class CSurface {
public:
    CSurface();
    virtual ~CSurface();
    // Copying is barred because m_surface is a raw COM pointer: a member-wise copy would hold the
    // same surface without a reference of its own.
    CSurface(const CSurface&) = delete;
    CSurface& operator=(const CSurface&) = delete;

    virtual void Release();
    virtual HRESULT ReleaseVideoMemory();
    virtual HRESULT RestoreVideoMemory(IDirect3DDevice9* device);

    HRESULT Create(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, bool renderTarget,
                   bool lockable, D3DMULTISAMPLE_TYPE multisample);
    HRESULT CreateDepthStencil(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                               D3DMULTISAMPLE_TYPE multisample);
    HRESULT CreateSurfaceObject(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                bool renderTarget, bool lockable, D3DMULTISAMPLE_TYPE multisample);
    HRESULT CreateDepthObject(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                              D3DMULTISAMPLE_TYPE multisample);
    HRESULT GetDesc(D3DSURFACE_DESC* desc);
    HRESULT Lock(const RECT* rect, DWORD flags, void** bits, int* pitch);
    HRESULT Unlock();
    // Takes a packed ARGB value, unlike CTexture::Fill(), which takes four floats; the float form
    // here is FillFloat(), and the packed form there is FillARGB().
    HRESULT Fill(uint32_t argb);
    HRESULT FillRGBA(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
    HRESULT FillFloat(float red, float green, float blue, float alpha);
    HRESULT FillColor(const D3DXCOLOR& color);
    HRESULT FillColorRef(COLORREF color, uint8_t alpha);
    HRESULT GetDC(HDC* dc);
    HRESULT ReleaseDC(HDC dc);

    // Hands out the pointer without an AddRef, so the caller must not release it. Fetch it anew
    // after a release or a rebuild, as this object may then hold another surface or none.
    IDirect3DSurface9* GetSurface() const { return m_surface; }
    UINT GetWidth() const { return m_width; }
    UINT GetHeight() const { return m_height; }
    D3DFORMAT GetFormat() const { return m_format; }
    D3DPOOL GetPool() const { return m_pool; }
    // Looks at the stored size and not at m_surface, so it can be true while no surface object
    // exists: 640 x 480 with a null m_surface is described, 640 x 0 is not.
    bool IsDescribed() const { return m_width != 0 && m_height != 0; }
    bool IsDepthStencil() const { return m_depthStencil; }
    D3DMULTISAMPLE_TYPE GetMultisampleType() const { return m_multisample; }

protected:
    void ReleaseSurfaceObject();

    IDirect3DSurface9* m_surface;
    UINT m_width;
    UINT m_height;
    D3DFORMAT m_format;
    D3DPOOL m_pool;
    bool m_renderTarget;
    bool m_lockable;
    bool m_depthStencil;
    D3DMULTISAMPLE_TYPE m_multisample;
    COwnerLock m_lock;
};

class CSSurface : public CSurface {
public:
    CSSurface();
    ~CSSurface() override;
    // Hides CSurface::Create(), since a member hides the base's overloads of the same name; the
    // base version needs its qualified name.
    HRESULT Create(CGraphics* graphics, UINT width, UINT height, D3DFORMAT format);
    void Release() override;
};

// CSurface gives the surface and its description, CVideoMemRes the calls that take a CGraphics
// pointer. The forms of ReleaseForReset() and Recreate() without an argument are overloads of this
// class, not overrides.
class CVSurface : public CSurface, public CVideoMemRes {
public:
    CVSurface();
    ~CVSurface() override;

    HRESULT Create(CGraphics* graphics, UINT width, UINT height, D3DFORMAT format, bool renderTarget, bool lockable,
                   D3DMULTISAMPLE_TYPE multisample, const wchar_t* name);
    HRESULT CreateDepthStencil(CGraphics* graphics, UINT width, UINT height, D3DFORMAT format,
                               D3DMULTISAMPLE_TYPE multisample, const wchar_t* name);
    void Release() override;

    HRESULT ReleaseForReset();
    HRESULT Recreate();
    HRESULT ReleaseForReset(CGraphics* graphics) override;
    HRESULT Recreate(CGraphics* graphics) override;
    HRESULT QueryFlags(uint16_t* flags) override;
    uint32_t GetVideoMemorySize() override;
    HRESULT RecreateAndClear(CGraphics* graphics);

    HRESULT RequestTemporaryRelease();
    HRESULT TemporaryRelease();
    HRESULT RestoreTemporaryRelease();

    CGraphics* GetGraphics() const { return m_graphics; }
    // A release goes through two flags. In the steps of TemporaryRelease.h a request sets only the
    // requested flag; the release then sets the released flag and clears the request. A request
    // still open therefore means the object is in use.
    bool IsTemporarilyReleased() const { return m_released; }
    bool IsReleaseRequested() const { return m_releaseRequested; }
    D3DFORMAT GetRequestedFormat() const { return m_requestedFormat; }

private:
    CGraphics* m_graphics;
    bool m_released;
    bool m_releaseRequested;
    D3DFORMAT m_requestedFormat;
};

D3DFORMAT ResolveSurfaceFormatOf(D3DFORMAT format, CGraphics* graphics);

// A 32-bit ARGB colour as a pixel of a format described by its masks: each 8-bit
// channel is reduced to the width of its mask and moved to the mask's position.
uint32_t ArgbToFormatPixel(uint32_t argb, const SPixelFormatInfo& info);
