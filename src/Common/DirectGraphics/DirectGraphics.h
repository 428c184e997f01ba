// The Direct3D 9 device object: device creation and release, the per-frame device
// calls, the device textures and surfaces kept in registries so that they can be
// dropped before and rebuilt after a device reset, screen-mode changes and screen copies.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <atomic>
#include <cstdint>
#include <vector>

#include "Common/DirectGraphics/OwnerLock.h"
#include "Lib/app/LinkList.h"

class CGraphics;
class CVTexture;
class CVSurface;
class CSTexture;

// Pixel layout of a device format for CPU pixel work.
struct SPixelFormatInfo {
    uint32_t BytesPerPixel;
    uint32_t RedMask;
    uint32_t GreenMask;
    uint32_t BlueMask;
    uint32_t AlphaMask;
};
bool GetPixelFormatInfo(D3DFORMAT format, SPixelFormatInfo* info);

// Format requests: 0 asks for the default texture format (textures) or the back-buffer
// format (surfaces), -1 for the current back-buffer format; resolved again at every rebuild.
constexpr D3DFORMAT kFormatDefault = static_cast<D3DFORMAT>(0);
constexpr D3DFORMAT kFormatBackBuffer = static_cast<D3DFORMAT>(0xFFFFFFFF);

// A device resource that is dropped before a device reset and rebuilt after it.
// Results of ReleaseForReset and Recreate: 1 when no device object is given or the
// resource is temporarily released, negative on failure, else 0.
class CVideoMemRes {
public:
    CVideoMemRes() : m_owner(nullptr) {}
    virtual ~CVideoMemRes();
    virtual HRESULT ReleaseForReset(CGraphics* graphics) = 0;
    virtual HRESULT Recreate(CGraphics* graphics) = 0;
    virtual HRESULT QueryFlags(uint16_t* flags) = 0;
    virtual uint32_t GetVideoMemorySize() = 0;
    void Unregister();
    CGraphics* GetOwner() const { return m_owner; }

private:
    friend class CGraphics;
    CGraphics* m_owner;  // set only by CGraphics::RegisterVideoMemRes
};

// State flags of the device object.
enum : uint32_t {
    GRAPHICS_CHANGING = 0x1,         // a reset or mode change is in progress
    GRAPHICS_LOST = 0x2,             // the device is lost
    GRAPHICS_RESET_DONE = 0x4,       // a reset has been done (the frame clears it)
    GRAPHICS_RELEASE_PENDING = 0x8,  // temporary releases are pending
};

struct SWindowStyle {
    DWORD Style;
    DWORD ExStyle;
};

using GraphicsCallbackFn = bool (*)(CGraphics* graphics, uintptr_t user);

class CGraphics {
public:
    static constexpr DWORD kNoThread = 0xFFFFFFFF;

    CGraphics();
    virtual ~CGraphics();
    CGraphics(const CGraphics&) = delete;
    CGraphics& operator=(const CGraphics&) = delete;

    // Set-up.
    bool SetWindowStyle(int index, const SWindowStyle& style);
    void SetWindowPosition(int x, int y);
    bool SetCallbacks(GraphicsCallbackFn deviceLost, GraphicsCallbackFn deviceReset, uintptr_t user);

    HRESULT Create(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, HWND window, DWORD behaviour,
                   D3DPRESENT_PARAMETERS* params, D3DFORMAT windowedFormat, D3DFORMAT fullScreenFormat,
                   UINT fullScreenWidth, UINT fullScreenHeight, D3DFORMAT defaultTextureFormat, uint32_t filterIndex,
                   bool mipmaps, D3DMULTISAMPLE_TYPE multisample, bool windowedOnly);
    void Release();

    // Per-frame device calls.
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Clear();
    HRESULT CopyOffscreenTargetToBackBuffer();
    HRESULT Present(const RECT* source, const RECT* destination, HWND overrideWindow, const RGNDATA* dirty);
    bool SetFullViewport();
    void ResetTransforms();
    void ApplyStateBlock();
    HRESULT SetPointFilter(DWORD stage);
    HRESULT SetDefaultFilter(DWORD stage);
    HRESULT SetMipFilter(DWORD stage, bool enable);
    HRESULT SetMultisampleAntialias(bool enable);
    HRESULT SetSoftwareVertexProcessing(bool enable);

    // Clear colour.
    void SetClearColor(uint8_t red, uint8_t green, uint8_t blue);
    void SetClearColorARGB(uint32_t color);
    void SetClearColorRef(COLORREF color);
    HRESULT GetClearColor(uint8_t* red, uint8_t* green, uint8_t* blue);
    HRESULT GetClearColorARGB(uint32_t* color);
    HRESULT GetClearColorRef(COLORREF* color);

    // Device resources.
    HRESULT CreateTexture(CVTexture** out, UINT edge, UINT levels, D3DFORMAT format, bool renderTarget,
                          const wchar_t* name);
    HRESULT CreateTextureFromSTexture(CVTexture** out, CSTexture* source, UINT levels, bool renderTarget,
                                      const wchar_t* name, bool uploadNow);
    bool ReleaseTexture(CVTexture* texture);
    // Counts the releases of the whole object: a texture made in an earlier generation was
    // deleted with its registry and must not be released again.
    uint32_t GetGeneration() const { return m_generation; }
    HRESULT CreateSurface(CVSurface** out, UINT width, UINT height, D3DFORMAT format, bool renderTarget, bool lockable,
                          const wchar_t* name);
    HRESULT CreateRenderTargetSurface(CVSurface** out, UINT width, UINT height, D3DFORMAT format, const wchar_t* name);
    HRESULT CreateDepthSurface(CVSurface** out, UINT width, UINT height, D3DFORMAT format, const wchar_t* name);
    bool ReleaseSurface(CVSurface* surface);
    bool IsTextureRegistered(CVTexture* texture);
    bool IsSurfaceRegistered(CVSurface* surface);
    void ReleaseAllTextures();
    void ReleaseAllSurfaces();
    HRESULT RegisterVideoMemRes(CVideoMemRes* resource);
    HRESULT UnregisterVideoMemRes(CVideoMemRes* resource);
    bool IsVideoMemResRegistered(CVideoMemRes* resource);
    void ClearVideoMemResList();

    // Screen copies.
    HRESULT CopyScreenToSurface(IDirect3DSurface9* destination);
    HRESULT LoadScreenToSurface(IDirect3DSurface9* destination);
    HRESULT CopyScreenToTexture(CVTexture* texture);
    HRESULT CopyScreenToVSurface(CVSurface* surface);
    HRESULT LoadScreenToTexture(CVTexture* texture);
    HRESULT LoadScreenToVSurface(CVSurface* surface);

    // Queries.
    D3DFORMAT ResolveTextureFormat(D3DFORMAT format) const;
    D3DFORMAT ResolveSurfaceFormat(D3DFORMAT format) const;
    bool IsDeviceThread() const;
    bool IsMipmapDisabled() const { return !m_mipmaps; }
    bool IsMixedVertexProcessing() const { return m_mixedVertexProcessing; }
    bool IsVsyncEnabled() const;

    // Device loss, reset and screen mode.
    HRESULT CheckDeviceLost();
    HRESULT RestoreLostDevice(bool force);
    HRESULT ChangeScreenMode(int mode, bool keepWindow);
    bool BuildPresentParameters(int mode, D3DPRESENT_PARAMETERS* out);
    void ApplyWindowMode(HWND window, int mode, UINT width, UINT height, bool show);
    bool ReleaseVideoResources();
    bool RestoreVideoResources();
    void SetReleasePending(bool pending);
    HRESULT PerformPendingReleases();
    void ShowWindowBackground();

    HRESULT DrawDebugText(int x, int y, uint32_t color, uint32_t shadowColor, const wchar_t* text);

    // State read directly by other parts of the engine.
    IDirect3DDevice9* GetDevice() const { return m_device; }
    HWND GetWindow() const { return m_window; }
    D3DPRESENT_PARAMETERS* GetPresentParameters() { return &m_presentParams; }
    D3DFORMAT GetBackBufferFormat() const { return m_presentParams.BackBufferFormat; }
    UINT GetScreenWidth() const { return m_windowedWidth; }
    UINT GetScreenHeight() const { return m_windowedHeight; }
    bool IsWindowedOnly() const { return m_windowedOnly; }
    int GetScreenMode() const { return m_screenMode; }
    const D3DCAPS9& GetDeviceCaps() const { return m_caps; }
    const D3DADAPTER_IDENTIFIER9& GetAdapterIdentifier() const { return m_identifier; }
    D3DFORMAT GetDefaultTextureFormat() const { return m_defaultTextureFormat; }
    uint32_t GetStateFlags() const { return m_flags; }
    void ClearResetDone() { m_flags &= ~GRAPHICS_RESET_DONE; }
    D3DMULTISAMPLE_TYPE GetMultisampleType() const { return m_multisample; }
    CVSurface* GetOffscreenTarget() const { return m_offscreenTarget; }
    COwnerLock& GetOwnerLock() { return m_lock; }

    using TextureRegistry = CLinkList<CVTexture*, CVTexture*, std::less<CVTexture*>>;
    using SurfaceRegistry = CLinkList<CVSurface*, CVSurface*, std::less<CVSurface*>>;
    TextureRegistry& GetTextureRegistry() { return m_textures; }
    SurfaceRegistry& GetSurfaceRegistry() { return m_surfaces; }

private:
    bool RefusedOffDeviceThread() const;
    HRESULT RegisterSurface(CVSurface** created);
    // The common part of the surface creators: the checks, the registration, create(surface)
    // and, when that fails, its report and the surface's release.
    template <class TCreate, class TRequest>
    HRESULT CreateListedSurface(CVSurface** out, TCreate create, TRequest request);
    // A failed creation is reported; when video memory ran out, with the request that
    // request(text, capacity) describes.
    template <class TRequest>
    void ReportCreateFailure(HRESULT hr, TRequest request);
    void DropFromRecreateList(CVideoMemRes* resource);
    void ReportOutOfVideoMemory(const wchar_t* request);
    IDirect3DSurface9* ScreenSource();

    COwnerLock m_lock;
    HWND m_window;
    std::atomic<DWORD> m_deviceThread;
    IDirect3DDevice9* m_device;
    D3DPRESENT_PARAMETERS m_presentParams;
    D3DFORMAT m_windowedFormat;
    D3DFORMAT m_fullScreenFormat;
    UINT m_windowedWidth;
    UINT m_windowedHeight;
    UINT m_fullScreenWidth;
    UINT m_fullScreenHeight;
    UINT m_adapter;
    bool m_mixedVertexProcessing;
    bool m_mipmaps;
    bool m_windowedOnly;
    SWindowStyle m_styles[2];
    POINT m_windowPosition;
    int m_screenMode;
    D3DADAPTER_IDENTIFIER9 m_identifier;
    D3DCAPS9 m_caps;
    uint32_t m_flags;
    uint32_t m_generation = 0;
    D3DFORMAT m_defaultTextureFormat;
    D3DTEXTUREFILTERTYPE m_magFilter;
    D3DTEXTUREFILTERTYPE m_minFilter;
    DWORD m_maxAnisotropy;
    D3DMULTISAMPLE_TYPE m_multisample;
    IDirect3DSurface9* m_savedBackBuffer;
    IDirect3DSurface9* m_savedDepthSurface;
    CVSurface* m_offscreenTarget;
    CVSurface* m_offscreenDepth;
    TextureRegistry m_textures;
    SurfaceRegistry m_surfaces;
    std::vector<CVideoMemRes*> m_recreateList;  // creation order; not owned
    GraphicsCallbackFn m_deviceLost;
    GraphicsCallbackFn m_deviceReset;
    uintptr_t m_callbackUser;
    IDirect3DStateBlock9* m_stateBlock;
    uint32_t m_clearColor;
    UINT m_creationWidth;
    UINT m_creationHeight;
};

// The program's one device object; every drawing subsystem reaches the device through it.
extern CGraphics g_Graphics;

// Screen-space helpers over D3DX matrices.
void MakeScreenMatrix(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);
void ProjectToScreen(D3DXVECTOR3* out, bool* inFront, const D3DXVECTOR3* in, float width, float height,
                     const D3DXMATRIX* view, const D3DXMATRIX* projection);
void MakeUnprojectMatrix(D3DXMATRIX* out, float width, float height, const D3DXMATRIX* view,
                         const D3DXMATRIX* projection);
void UnprojectFromScreen(D3DXVECTOR3* out, float x, float y, float z, float width, float height,
                         const D3DXMATRIX* view, const D3DXMATRIX* projection);
HRESULT ScreenPointToRay(D3DXVECTOR3* origin, D3DXVECTOR3* direction, float x, float y, float width, float height,
                         const D3DXMATRIX* view, const D3DXMATRIX* projection);
