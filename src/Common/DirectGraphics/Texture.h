// Textures: one square IDirect3DTexture9 with the description needed to build it again.
// CSTexture lives in system memory and serves as the upload source of device textures;
// CVTexture lives in video memory, is made and owned by CGraphics, and when bound to a
// CSTexture of the same size and format is refilled from it after a device reset.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <cstdint>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/OwnerLock.h"

class CTexture {
public:
    CTexture();
    virtual ~CTexture();
    CTexture(const CTexture&) = delete;
    CTexture& operator=(const CTexture&) = delete;

    virtual void Release();
    virtual HRESULT ReleaseVideoMemory();
    virtual HRESULT RestoreVideoMemory(IDirect3DDevice9* device);

    HRESULT Create(IDirect3DDevice9* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    HRESULT CreateTextureObject(IDirect3DDevice9* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool);
    HRESULT GetDesc(D3DSURFACE_DESC* desc);
    uint32_t GetByteSize();
    HRESULT Lock(UINT level, const RECT* rect, DWORD flags, void** bits, int* pitch);
    HRESULT Unlock(UINT level);
    HRESULT AddDirtyRect(const RECT* rect);
    DWORD GetLevelCount();
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface);
    HRESULT Fill(float red, float green, float blue, float alpha);
    HRESULT FillRGBA(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
    HRESULT FillARGB(uint32_t argb);
    HRESULT FillColor(const D3DXCOLOR& color);
    HRESULT FillColorRef(COLORREF color, uint8_t alpha);

    IDirect3DTexture9* GetTexture() const { return m_texture; }
    UINT GetEdge() const { return m_edge; }
    D3DFORMAT GetFormat() const { return m_format; }
    UINT GetLevels() const { return m_levels; }
    DWORD GetUsage() const { return m_usage; }
    D3DPOOL GetPool() const { return m_pool; }
    uint32_t GetLockCount() const { return m_lockCount; }
    bool IsDescribed() const { return m_edge != 0; }

protected:
    void ReleaseTextureObject();
    HRESULT AdoptTextureObject(IDirect3DTexture9* texture, UINT levels, DWORD usage, D3DPOOL pool);

    IDirect3DTexture9* m_texture;
    UINT m_edge;
    D3DFORMAT m_format;
    UINT m_levels;
    DWORD m_usage;
    D3DPOOL m_pool;
    uint32_t m_lockCount;
    COwnerLock m_lock;

    friend class CSTexture;
    friend class CVTexture;
};

class CSTexture : public CTexture {
public:
    CSTexture();
    ~CSTexture() override;

    // A texture whose pixels are all zero, except those of `overwritten` when given: the caller
    // writes that rectangle at once (a picture load), so a kept texture need not clear it.
    HRESULT Create(CGraphics* graphics, UINT edge, D3DFORMAT format, const RECT* overwritten = nullptr);
    void Release() override;
    HRESULT Lock(UINT level, const RECT* rect, DWORD flags, void** bits, int* pitch);
    bool CanLock();
    CVTexture* GetBoundTexture(uint32_t index);
    uint32_t GetBoundCount();
    HRESULT Unbind(CVTexture* texture);
    void UnbindAll();
    uint16_t GetAlpha(UINT x, UINT y);

private:
    HRESULT ClearExcept(const RECT* overwritten);

    friend class CVTexture;
    std::vector<CVTexture*> m_bound;  // binding order; not owned
};

class CVTexture : public CTexture, public CVideoMemRes {
public:
    CVTexture();
    ~CVTexture() override;

    HRESULT Create(CGraphics* graphics, UINT edge, UINT levels, D3DFORMAT format, bool renderTarget,
                   const wchar_t* name);
    void Release() override;
    HRESULT BindSource(CSTexture* source);
    void UnbindSource();
    HRESULT UpdateFromSource(bool markDirty);

    HRESULT ReleaseForReset();
    HRESULT Recreate();
    HRESULT ReleaseForReset(CGraphics* graphics) override;
    HRESULT Recreate(CGraphics* graphics) override;
    HRESULT QueryFlags(uint16_t* flags) override;
    uint32_t GetVideoMemorySize() override;
    HRESULT RecreateAndRefill(CGraphics* graphics);

    HRESULT RequestTemporaryRelease();
    HRESULT TemporaryRelease();
    HRESULT RestoreTemporaryRelease();
    bool IsOnDeviceThread();

    CGraphics* GetGraphics() const { return m_graphics; }
    CSTexture* GetSource() const { return m_source; }
    bool IsTemporarilyReleased() const { return m_released; }
    bool IsReleaseRequested() const { return m_releaseRequested; }
    D3DFORMAT GetRequestedFormat() const { return m_requestedFormat; }

private:
    friend class CSTexture;
    CGraphics* m_graphics;
    CSTexture* m_source;
    bool m_released;
    bool m_releaseRequested;
    D3DFORMAT m_requestedFormat;
    UINT m_requestedLevels;
};

D3DFORMAT ResolveTextureFormatOf(D3DFORMAT format, CGraphics* graphics);

// Large system textures released by their last owner are kept (at most kKeptTextureBytes) and
// given to the next CSTexture::Create of the same device, edge and format: the memory of a new
// texture is slow to touch the first time (a 2048 x 2048 picture texture costs tens of
// milliseconds), a kept one is not. The kept textures of a device go before the device.
constexpr UINT kKeptTextureMinEdge = 1024;
constexpr uint64_t kKeptTextureBytes = 32ull << 20;
void ReleaseKeptTextures(IDirect3DDevice9* device);  // nullptr: every device's
uint32_t GetKeptTextureCount();
