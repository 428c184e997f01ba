/*
 * Runs one Direct3D 9 device through its life: creation, per-frame calls, loss and reset, change
 * of screen mode, and release. Textures and surfaces are owned by two registries, and a separate
 * recreate list holds whatever must be rebuilt after a reset. With multisampling on, drawing goes
 * to an offscreen target that is copied to the back buffer before it is presented. Methods nest
 * while holding m_lock, so the lock has to be re-entrant, and many refuse to run off the thread
 * that called Create. Free functions at the end convert between world and screen positions.
 */
#include "Common/DirectGraphics/DirectGraphics.h"

#include "Common/DirectGraphics/FrameRecorder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Common/DirectGraphics/DeviceCaps.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/Report.h"

namespace {

// The HRESULT form of Win32 error 13, ERROR_INVALID_DATA. CopyScreenToSurface returns it when the
// destination format differs from the back buffer's.
constexpr HRESULT kInvalidData = static_cast<HRESULT>(0x8007000D);

// Pairs a format with its description, so that GetPixelFormatInfo can copy out Info as a whole.
struct SPixelFormatEntry {
    D3DFORMAT Format;
    SPixelFormatInfo Info;
};

// Each description gives the bytes per pixel and then the red, green, blue and alpha masks. The X
// formats have the layout of their A counterparts but an alpha mask of 0. D3DFMT_D16 has a size
// and no colour masks. D3DFMT_UNKNOWN is a real entry, so looking it up succeeds with 0 bytes per
// pixel.
const SPixelFormatEntry kPixelFormats[] = {
    {D3DFMT_UNKNOWN, {0, 0, 0, 0, 0}},
    {D3DFMT_A8R8G8B8, {4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
    {D3DFMT_X8R8G8B8, {4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0}},
    {D3DFMT_R5G6B5, {2, 0xF800, 0x07E0, 0x001F, 0}},
    {D3DFMT_X1R5G5B5, {2, 0x7C00, 0x03E0, 0x001F, 0}},
    {D3DFMT_A4R4G4B4, {2, 0x0F00, 0x00F0, 0x000F, 0xF000}},
    {D3DFMT_X4R4G4B4, {2, 0x0F00, 0x00F0, 0x000F, 0}},
    {D3DFMT_D16, {2, 0, 0, 0, 0}},
};

const wchar_t* YesNo(bool value) { return value ? L"yes" : L"no"; }

// The request of a multisampled surface, as an out-of-video-memory report names it.
void DescribeSampledSurface(wchar_t* text, size_t capacity, UINT width, UINT height, D3DFORMAT format,
                            D3DMULTISAMPLE_TYPE sample, const wchar_t* name) {
    // Cuts in at the capacity given by the caller, which is 512 characters in ReportCreateFailure.
    // A null name is printed as empty text.
    swprintf(text, capacity, L"width=%u, height=%u, format=%u, sample=%ls, name=\"%ls\"", width, height,
             static_cast<unsigned>(format), GetMultisampleName(sample), name ? name : L"");
}

// Stands in for a callback that was not set. The reset code can then call m_deviceLost and
// m_deviceReset without testing for null, and a missing callback counts as success.
bool AlwaysTrue(CGraphics*, uintptr_t) { return true; }

// COLORREF keeps red in the lowest byte, while Direct3D wants it in bits 16 to 23, so red and blue
// change places. RGB(0x12, 0x34, 0x56) is 0x00563412 and becomes 0xFF123456. Alpha is forced to
// opaque because a COLORREF has none.
uint32_t ArgbFromColorRef(COLORREF color) {
    return 0xFF000000u | static_cast<uint32_t>(GetRValue(color)) << 16 | GetGValue(color) << 8 | GetBValue(color);
}

}  // namespace

// Linear search of the table. It returns false for a null info or a format that is not listed, and
// reports both.
bool GetPixelFormatInfo(D3DFORMAT format, SPixelFormatInfo* info) {
    if (!info) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    for (const SPixelFormatEntry& entry : kPixelFormats) {
        if (entry.Format == format) {
            *info = entry.Info;
            return true;
        }
    }
    LogReport(SRC_LOC, REPORT_ERROR, L"error");
    // Only the size is cleared for an unlisted format. The masks keep what the caller had in them,
    // so they mean nothing after a false result.
    info->BytesPerPixel = 0;
    return false;
}

// ---- CVideoMemRes

CVideoMemRes::~CVideoMemRes() { Unregister(); }

// Does nothing when no owner is set, so a second call, or the destructor after an explicit call,
// is harmless. The owner is cleared even if the list no longer held the resource.
void CVideoMemRes::Unregister() {
    if (m_owner) {
        m_owner->UnregisterVideoMemRes(this);
        m_owner = nullptr;
    }
}

// ---- Construction and set-up

CGraphics::CGraphics()
    : m_lock(GraphicsLockSection()), m_window(nullptr), m_deviceThread(kNoThread), m_device(nullptr),
      m_presentParams(), m_windowedFormat(D3DFMT_UNKNOWN), m_fullScreenFormat(D3DFMT_UNKNOWN), m_windowedWidth(0),
      m_windowedHeight(0), m_fullScreenWidth(0), m_fullScreenHeight(0), m_adapter(0xFFFFFFFF),
      m_mixedVertexProcessing(false), m_mipmaps(false), m_windowedOnly(false), m_styles(), m_windowPosition(),
      m_screenMode(0), m_identifier(), m_caps(), m_flags(0), m_defaultTextureFormat(D3DFMT_UNKNOWN),
      m_magFilter(D3DTEXF_NONE), m_minFilter(D3DTEXF_NONE), m_maxAnisotropy(0), m_multisample(D3DMULTISAMPLE_NONE),
      m_savedBackBuffer(nullptr), m_savedDepthSurface(nullptr), m_offscreenTarget(nullptr),
      m_offscreenDepth(nullptr), m_deviceLost(AlwaysTrue), m_deviceReset(AlwaysTrue), m_callbackUser(0),
      m_stateBlock(nullptr), m_clearColor(0), m_creationWidth(0), m_creationHeight(0) {
    // Black with opaque alpha: the conversion turns 0 into 0xFF000000, unlike the plain 0 of the
    // initializer.
    SetClearColorRef(0);
}

CGraphics::~CGraphics() {
    // Release deletes the textures and surfaces while the device still exists. The two Clear calls
    // after it only empty the registries.
    Release();
    m_textures.Clear();
    m_surfaces.Clear();
}

// Index 0 is the style used in a window and index 1 the one used for full screen, matching the
// screen mode numbers. The style is only stored and takes effect the next time ApplyWindowMode
// runs for that mode.
bool CGraphics::SetWindowStyle(int index, const SWindowStyle& style) {
    COwnerLockGuard guard(m_lock);
    if (index != 0 && index != 1) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    m_styles[index] = style;
    return true;
}

void CGraphics::SetWindowPosition(int x, int y) {
    COwnerLockGuard guard(m_lock);
    if (RefusedOffDeviceThread()) return;
    m_windowPosition = {x, y};
    // In full screen, or before Create, the position is only remembered. ApplyWindowMode reads it
    // when the window is next placed in windowed mode.
    if (m_window && m_screenMode != 1)
        ApplyWindowMode(m_window, 0, m_presentParams.BackBufferWidth, m_presentParams.BackBufferHeight, true);
}

bool CGraphics::SetCallbacks(GraphicsCallbackFn deviceLost, GraphicsCallbackFn deviceReset, uintptr_t user) {
    COwnerLockGuard guard(m_lock);
    // Null puts the default back, so passing null for both functions removes earlier callbacks.
    // One user value serves both.
    m_deviceLost = deviceLost ? deviceLost : AlwaysTrue;
    m_deviceReset = deviceReset ? deviceReset : AlwaysTrue;
    m_callbackUser = user;
    return true;
}

// ---- Creation and release

HRESULT CGraphics::Create(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, HWND window, DWORD behaviour,
                          D3DPRESENT_PARAMETERS* params, D3DFORMAT windowedFormat, D3DFORMAT fullScreenFormat,
                          UINT fullScreenWidth, UINT fullScreenHeight, D3DFORMAT defaultTextureFormat,
                          uint32_t filterIndex, bool mipmaps, D3DMULTISAMPLE_TYPE multisample, bool windowedOnly) {
    if (!d3d || !window || !params || filterIndex > 6) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // Lets Create be called again on a live object. Everything tied to the former device is gone
    // before the new settings are stored.
    Release();
    COwnerLockGuard guard(m_lock);  // counts nothing until the event exists
    // The reference device is made to process vertices in software, whatever the caller asked for,
    // and its presentation interval is set to the default. The interval is written into the
    // caller's own parameters.
    if (type == D3DDEVTYPE_REF) {
        behaviour = (behaviour & ~static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING)) |
                    D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        params->PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    }
    // Release closed the lock, so it is opened again here, before the thread is recorded and the
    // device made.
    HRESULT hr = m_lock.Open();
    if (FAILED(hr)) return hr;
    // From here on, the methods that check the thread accept this thread only, until Release sets
    // kNoThread again.
    m_deviceThread = GetCurrentThreadId();

    m_windowedFormat = windowedFormat;
    m_fullScreenFormat = fullScreenFormat;
    params->BackBufferFormat = params->Windowed ? windowedFormat : fullScreenFormat;
    // The size in params is taken as the windowed size even when full screen is asked for. The
    // full-screen size comes from its own two arguments.
    m_windowedWidth = params->BackBufferWidth;
    m_windowedHeight = params->BackBufferHeight;
    m_fullScreenWidth = fullScreenWidth;
    m_fullScreenHeight = fullScreenHeight;

    hr = GetFilterSamplerStates(filterIndex, &m_magFilter, &m_minFilter, &m_maxAnisotropy);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);

    // The device is created from a copy. The recorded screen mode, which ChangeScreenMode can have
    // set before any device existed, decides Windowed, format and size in it. Fields that
    // BuildPresentParameters does not touch, such as the presentation interval, come from the
    // caller.
    D3DPRESENT_PARAMETERS work = *params;
    BuildPresentParameters(m_screenMode, &work);
    // The window gets its style and size before the device is created on it, so that its client
    // area already matches the back buffer in windowed mode.
    ApplyWindowMode(window, m_screenMode, work.BackBufferWidth, work.BackBufferHeight, true);

    IDirect3DDevice9* device = nullptr;
    hr = d3d->CreateDevice(adapter, type, window, behaviour, &work, &device);
    if (FAILED(hr)) {
        m_device = nullptr;
        return ReportHResult(SRC_LOC, hr);
    }
    // Later calls go to the device returned here and not to the raw one, which lets
    // ApplyStateBlock ask whether a frame recorder is attached.
    m_device = CreateRecordingDevice(device);
    m_window = window;
    params->hDeviceWindow = window;
    // The current parameters are those the device runs on (the caller's, completed for
    // the recorded screen mode).
    m_presentParams = work;
    // Replaces the requested format with the one in the parameters after CreateDevice, so later
    // resets ask for that same format.
    m_windowedFormat = work.BackBufferFormat;
    m_defaultTextureFormat = defaultTextureFormat;
    m_mipmaps = mipmaps;
    m_windowedOnly = windowedOnly;
    m_multisample = multisample;
    m_adapter = adapter;
    // 0xC0 covers D3DCREATE_HARDWARE_VERTEXPROCESSING (0x40) and D3DCREATE_MIXED_VERTEXPROCESSING
    // (0x80), so the flag is true for either. A device created with software processing alone
    // (0x20) leaves it false.
    m_mixedVertexProcessing = (behaviour & 0xC0) != 0;
    m_creationWidth = work.BackBufferWidth;
    m_creationHeight = work.BackBufferHeight;
    d3d->GetAdapterIdentifier(adapter, 0, &m_identifier);
    m_device->GetDeviceCaps(&m_caps);

    // The colour and depth surfaces must have the same size and sample type to be used together.
    // Both read m_multisample, which is why it is stored before this point. The device's own back
    // buffer and depth surface are kept, with a reference each, so that Release and
    // ReleaseVideoResources can put them back.
    if (m_multisample != D3DMULTISAMPLE_NONE) {
        hr = CreateRenderTargetSurface(&m_offscreenTarget, m_windowedWidth, m_windowedHeight, kFormatBackBuffer, L"");
        if (SUCCEEDED(hr))
            hr = CreateDepthSurface(&m_offscreenDepth, m_windowedWidth, m_windowedHeight, D3DFMT_D16, L"");
        if (SUCCEEDED(hr)) hr = m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &m_savedBackBuffer);
        if (SUCCEEDED(hr)) hr = m_device->GetDepthStencilSurface(&m_savedDepthSurface);
        if (SUCCEEDED(hr)) hr = m_device->SetRenderTarget(0, m_offscreenTarget->GetSurface());
        if (SUCCEEDED(hr)) hr = m_device->SetDepthStencilSurface(m_offscreenDepth->GetSurface());
        // Any failed step undoes the whole creation, since a device with only one of its two
        // surfaces replaced could not be drawn to.
        if (FAILED(hr)) {
            ReportHResult(SRC_LOC, hr);
            Release();
            return hr;
        }
        // Set before the state block is captured, so that ApplyStateBlock returns to this value as
        // well.
        m_device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
    }
    // Records the state of the fresh device as the baseline that ApplyStateBlock goes back to. The
    // transforms are set only after the capture.
    hr = m_device->CreateStateBlock(D3DSBT_ALL, &m_stateBlock);
    if (SUCCEEDED(hr)) hr = m_stateBlock->Capture();
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        Release();
        return hr;
    }
    ShowWindowBackground();
    ResetTransforms();
    return S_OK;
}

// Works at any stage of set-up, because each pointer is tested and then cleared, so a second call
// finds nothing to free. The order matters: the device is used to restore its targets and to free
// kept textures, so it is let go after them.
void CGraphics::Release() {
    COwnerLockGuard guard(m_lock);
    // ReleaseSurface deletes only registered surfaces and takes them off the recreate list, so the
    // later ReleaseAllSurfaces does not meet them again.
    if (m_offscreenTarget) ReleaseSurface(m_offscreenTarget);
    if (m_offscreenDepth) ReleaseSurface(m_offscreenDepth);
    m_offscreenTarget = m_offscreenDepth = nullptr;
    if (m_device) {
        // Binding the original surfaces again makes the device drop its references to the
        // offscreen ones.
        if (m_savedBackBuffer) m_device->SetRenderTarget(0, m_savedBackBuffer);
        if (m_savedDepthSurface) m_device->SetDepthStencilSurface(m_savedDepthSurface);
    }
    if (m_savedBackBuffer) m_savedBackBuffer->Release();
    if (m_savedDepthSurface) m_savedDepthSurface->Release();
    m_savedBackBuffer = m_savedDepthSurface = nullptr;
    if (m_stateBlock) m_stateBlock->Release();
    m_stateBlock = nullptr;
    ReleaseAllSurfaces();
    ReleaseAllTextures();
    // Changes with every release, including the one at the start of Create, so a value remembered
    // from an earlier device no longer matches.
    ++m_generation;
    // By now the textures and surfaces have left the list, and what remains was added through
    // RegisterVideoMemRes. Those resources are not owned here, so they are forgotten and not
    // deleted.
    ClearVideoMemResList();
    if (m_device) ReleaseKeptTextures(m_device);
    if (m_device) m_device->Release();
    m_device = nullptr;
    m_deviceThread = kNoThread;
    m_window = nullptr;
    m_flags = 0;
    m_lock.Close();
}

// ---- Per-frame device calls

bool CGraphics::IsDeviceThread() const {
    // Read once, so that both comparisons see the same value even if it changes meanwhile. Without
    // a device there is no thread to hold callers to, and every thread passes.
    const DWORD thread = m_deviceThread;
    if (thread == kNoThread || thread == GetCurrentThreadId()) return true;
    LogReport(SRC_LOC, REPORT_ERROR, L"error");
    return false;
}

// The guard used at the top of the device calls. A refusal leaves two reports, one from
// IsDeviceThread and one from here.
bool CGraphics::RefusedOffDeviceThread() const {
    if (IsDeviceThread()) return false;
    LogReport(SRC_LOC, REPORT_ERROR, L"error");
    return true;
}

HRESULT CGraphics::BeginScene() {
    COwnerLockGuard guard(m_lock);
    if (RefusedOffDeviceThread()) return E_VM_WRONG_THREAD;
    if (!m_device) return E_FAIL;
    HRESULT hr = m_device->BeginScene();
    // A failed BeginScene is often the first sign of a lost device. Asking for the state here sets
    // GRAPHICS_LOST, and once the flag is set, further failures skip the question.
    if (FAILED(hr) && !(m_flags & GRAPHICS_LOST)) CheckDeviceLost();
    return hr;
}

HRESULT CGraphics::EndScene() {
    COwnerLockGuard guard(m_lock);
    if (RefusedOffDeviceThread()) return E_VM_WRONG_THREAD;
    if (!m_device) return E_FAIL;
    return m_device->EndScene();
}

HRESULT CGraphics::Clear() {
    COwnerLockGuard guard(m_lock);
    if (RefusedOffDeviceThread()) return E_VM_WRONG_THREAD;
    if (!m_device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_VM_MISSING;
    }
    // Clears depth to 1.0, the far end of the range, together with the colour. It acts on the
    // bound render target, which is the offscreen one under multisampling.
    HRESULT hr = m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, m_clearColor, 1.0f, 0);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return hr;
}

HRESULT CGraphics::CopyOffscreenTargetToBackBuffer() {
    COwnerLockGuard guard(m_lock);
    if (RefusedOffDeviceThread()) return E_VM_WRONG_THREAD;
    if (!m_device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_VM_MISSING;
    }
    // Without multisampling the frame was drawn to the back buffer itself, so there is nothing to
    // copy and the call succeeds.
    if (m_multisample == D3DMULTISAMPLE_NONE || !m_offscreenTarget) return S_OK;
    IDirect3DSurface9* backBuffer = nullptr;
    HRESULT hr = m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // Null rectangles take both surfaces whole. This copy is also what resolves the samples of the
    // multisampled target into single pixels.
    hr = m_device->StretchRect(m_offscreenTarget->GetSurface(), nullptr, backBuffer, nullptr, D3DTEXF_LINEAR);
    // GetBackBuffer added a reference. One left behind would make the next Reset fail, so it is
    // dropped before the result is checked.
    backBuffer->Release();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT CGraphics::Present(const RECT* source, const RECT* destination, HWND overrideWindow, const RGNDATA* dirty) {
    COwnerLockGuard guard(m_lock);
    if (RefusedOffDeviceThread()) return E_VM_WRONG_THREAD;
    if (!m_device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_VM_MISSING;
    }
    // Has to come before Present, or a multisampled frame would never reach the back buffer and
    // the window would show old contents.
    HRESULT hr = CopyOffscreenTargetToBackBuffer();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    hr = m_device->Present(source, destination, overrideWindow, dirty);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

bool CGraphics::SetFullViewport() {
    COwnerLockGuard guard(m_lock);
    if (RefusedOffDeviceThread()) return false;
    if (!m_device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // Uses the size of the current present parameters, so it follows a change between windowed and
    // full-screen sizes, with the full depth range of 0 to 1.
    D3DVIEWPORT9 viewport = {0, 0, m_presentParams.BackBufferWidth, m_presentParams.BackBufferHeight, 0.0f, 1.0f};
    HRESULT hr = m_device->SetViewport(&viewport);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        return false;
    }
    return true;
}

// Puts the eye at z = -10 looking at the origin in a left-handed system, with a 45 degree field of
// view and clipping from 1 to 1000. Texture stages 0 to 3 and the world get the identity.
void CGraphics::ResetTransforms() {
    COwnerLockGuard guard(m_lock);
    if (RefusedOffDeviceThread() || !m_device) return;
    D3DXMATRIX view, projection, identity;
    const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    m_device->SetTransform(D3DTS_VIEW, &view);
    // The aspect ratio comes from the windowed size: 1280 by 720 gives about 1.78. A height of 0
    // gives 1.0 instead of a division by zero.
    const float aspect = m_windowedHeight ? static_cast<float>(m_windowedWidth) / m_windowedHeight : 1.0f;
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, aspect, 1.0f, 1000.0f);
    m_device->SetTransform(D3DTS_PROJECTION, &projection);
    D3DXMatrixIdentity(&identity);
    for (D3DTRANSFORMSTATETYPE state : {D3DTS_TEXTURE0, D3DTS_TEXTURE1, D3DTS_TEXTURE2, D3DTS_TEXTURE3})
        m_device->SetTransform(state, &identity);
    m_device->SetTransform(D3DTS_WORLD, &identity);
}

void CGraphics::ApplyStateBlock() {
    COwnerLockGuard guard(m_lock);
    if (RefusedOffDeviceThread()) return;
    if (!m_stateBlock) return;
    // While a recorder is attached, the block is applied through it, so that the change of state
    // takes its place among the recorded calls and not ahead of them.
    if (IFrameRecorder* recorder = FrameRecorderOf(m_device))
        recorder->ApplyStateBlock(m_stateBlock);
    else
        m_stateBlock->Apply();
    // Applied after the block, so software vertex processing is on whatever came before. It is a
    // device setting of its own, not a render state that the block would restore.
    if (m_mixedVertexProcessing && m_device) m_device->SetSoftwareVertexProcessing(TRUE);
}

// Sets point sampling for enlarging and shrinking on one stage, until SetDefaultFilter is called
// for it. Each step runs only if the one before it succeeded.
HRESULT CGraphics::SetPointFilter(DWORD stage) {
    COwnerLockGuard guard(m_lock);
    if (RefusedOffDeviceThread()) return E_VM_WRONG_THREAD;
    if (!m_device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_VM_MISSING;
    }
    HRESULT hr = m_device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    if (SUCCEEDED(hr)) hr = m_device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    if (SUCCEEDED(hr)) hr = m_device->SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, 1);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT CGraphics::SetDefaultFilter(DWORD stage) {
    COwnerLockGuard guard(m_lock);
    if (RefusedOffDeviceThread()) return E_VM_WRONG_THREAD;
    if (!m_device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_VM_MISSING;
    }
    // These three values were worked out once in Create from the filter index and belong together,
    // so they are set as a group.
    HRESULT hr = m_device->SetSamplerState(stage, D3DSAMP_MAGFILTER, m_magFilter);
    if (SUCCEEDED(hr)) hr = m_device->SetSamplerState(stage, D3DSAMP_MINFILTER, m_minFilter);
    if (SUCCEEDED(hr)) hr = m_device->SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, m_maxAnisotropy);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT CGraphics::SetMipFilter(DWORD stage, bool enable) {
    COwnerLockGuard guard(m_lock);
    if (RefusedOffDeviceThread()) return E_VM_WRONG_THREAD;
    if (!m_device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_VM_MISSING;
    }
    // Mipmapping needs both the caller's wish and the setting given to Create. If m_mipmaps is
    // false, enabling it still selects D3DTEXF_NONE.
    if (enable && m_mipmaps) {
        m_device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        if (m_caps.RasterCaps & D3DPRASTERCAPS_MIPMAPLODBIAS) {
            const float bias = -0.5f;
            DWORD bits;
            // SetSamplerState takes a DWORD but reads this state as a float, so the bit pattern is
            // copied: -0.5 is passed as 0xBF000000. A plain conversion would lose the value. The
            // negative bias favours sharper mip levels.
            memcpy(&bits, &bias, sizeof(bits));
            m_device->SetSamplerState(stage, D3DSAMP_MIPMAPLODBIAS, bits);
        }
    } else {
        m_device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    return S_OK;
}

HRESULT CGraphics::SetMultisampleAntialias(bool enable) {
    // Create and RestoreVideoResources leave this state off, so drawing is antialiased only
    // between a call with true and the next one with false. Without multisampling the call
    // succeeds and does nothing.
    if (m_multisample == D3DMULTISAMPLE_NONE || !m_device) return S_OK;
    return m_device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, enable ? TRUE : FALSE);
}

HRESULT CGraphics::SetSoftwareVertexProcessing(bool enable) {
    bool mixed;
    IDirect3DDevice9* device;
    {
        COwnerLockGuard guard(m_lock);
        mixed = m_mixedVertexProcessing;
        device = m_device;
    }
    // Success without a device call when the device was created for software processing alone,
    // since there is no mode to switch.
    if (!mixed || !device) return S_OK;
    return device->SetSoftwareVertexProcessing(enable ? TRUE : FALSE);
}

// ---- Clear colour

void CGraphics::SetClearColor(uint8_t red, uint8_t green, uint8_t blue) {
    COwnerLockGuard guard(m_lock);
    // Alpha is always opaque here. Red 0x12, green 0x34 and blue 0x56 give 0xFF123456.
    // SetClearColorARGB is the way to store another alpha.
    m_clearColor = 0xFF000000u | static_cast<uint32_t>(red) << 16 | green << 8 | blue;
}

void CGraphics::SetClearColorARGB(uint32_t color) {
    COwnerLockGuard guard(m_lock);
    m_clearColor = color;
}

void CGraphics::SetClearColorRef(COLORREF color) {
    COwnerLockGuard guard(m_lock);
    m_clearColor = ArgbFromColorRef(color);
}

HRESULT CGraphics::GetClearColor(uint8_t* red, uint8_t* green, uint8_t* blue) {
    COwnerLockGuard guard(m_lock);
    // All three pointers are required, and nothing is written if one is null. Alpha is not handed
    // back.
    if (!red || !green || !blue) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    *red = static_cast<uint8_t>(m_clearColor >> 16);
    *green = static_cast<uint8_t>(m_clearColor >> 8);
    *blue = static_cast<uint8_t>(m_clearColor);
    return S_OK;
}

HRESULT CGraphics::GetClearColorARGB(uint32_t* color) {
    COwnerLockGuard guard(m_lock);
    if (!color) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    *color = m_clearColor;
    return S_OK;
}

HRESULT CGraphics::GetClearColorRef(COLORREF* color) {
    COwnerLockGuard guard(m_lock);
    if (!color) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    *color = RGB((m_clearColor >> 16) & 0xFF, (m_clearColor >> 8) & 0xFF, m_clearColor & 0xFF);
    return S_OK;
}

// ---- Device resources

void CGraphics::DropFromRecreateList(CVideoMemRes* resource) {
    // std::remove moves the other entries forward and erase cuts off the tail. The order of the
    // rest is kept, which matters because RestoreVideoResources recreates in list order. A
    // resource that is not listed changes nothing.
    m_recreateList.erase(std::remove(m_recreateList.begin(), m_recreateList.end(), resource), m_recreateList.end());
}

void CGraphics::ReportOutOfVideoMemory(const wchar_t* request) {
    // Reports 0 bytes left when there is no device to ask.
    const unsigned left = m_device ? m_device->GetAvailableTextureMem() : 0;
    LogReport(SRC_LOC, REPORT_ERROR, L"Param : left=%ubyte, %ls", left, request);
}

// The request is a function and not a finished text, so the description is formatted only when
// video memory has run out. Other errors get the plain HRESULT report.
template <class TRequest>
void CGraphics::ReportCreateFailure(HRESULT hr, TRequest request) {
    ReportHResult(SRC_LOC, hr);
    if (hr != D3DERR_OUTOFVIDEOMEMORY) return;
    wchar_t text[512];
    request(text, 512);
    ReportOutOfVideoMemory(text);
}

// The common path of the surface creators: register an empty surface, let create fill it, and hand
// it out. The caller's pointer is written only on success.
template <class TCreate, class TRequest>
HRESULT CGraphics::CreateListedSurface(CVSurface** out, TCreate create, TRequest request) {
    COwnerLockGuard guard(m_lock);
    if (!out) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (!m_device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    CVSurface* surface = nullptr;
    HRESULT hr = RegisterSurface(&surface);
    if (FAILED(hr)) return hr;
    hr = create(surface);
    if (FAILED(hr)) {
        ReportCreateFailure(hr, request);
        // The surface is already in the registry and the recreate list, so it must be removed
        // through ReleaseSurface. A bare delete would leave both with a dangling pointer.
        ReleaseSurface(surface);
        return hr;
    }
    *out = surface;
    return S_OK;
}

HRESULT CGraphics::CreateTexture(CVTexture** out, UINT edge, UINT levels, D3DFORMAT format, bool renderTarget,
                                 const wchar_t* name) {
    COwnerLockGuard guard(m_lock);
    if (!out) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (!m_device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    CVTexture* texture = new (std::nothrow) CVTexture();
    if (!texture) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    if (!m_textures.InsertByKey(texture, &texture)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        // No registry node holds the texture after a failed insert, so it is deleted here
        // directly.
        delete texture;
        return E_FAIL;
    }
    // Listed before its Create runs, so ReleaseTexture can undo a failure in one call. The list
    // order is also the order of recreation after a reset.
    m_recreateList.push_back(texture);
    HRESULT hr = texture->Create(this, edge, levels, format, renderTarget, name);
    if (FAILED(hr)) {
        ReportCreateFailure(hr, [&](wchar_t* text, size_t capacity) {
            swprintf(text, capacity, L"size=%u, levels=%u, format=%u, render=%ls, name=\"%ls\"", edge, levels,
                     static_cast<unsigned>(format), YesNo(renderTarget), name ? name : L"");
        });
        ReleaseTexture(texture);
        return hr;
    }
    *out = texture;
    return S_OK;
}

HRESULT CGraphics::CreateTextureFromSTexture(CVTexture** out, CSTexture* source, UINT levels, bool renderTarget,
                                             const wchar_t* name, bool uploadNow) {
    if (!out || !source) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // One edge length is passed, so the texture is square, and its format is left to the default
    // given to Create.
    HRESULT hr = CreateTexture(out, source->GetEdge(), levels, kFormatDefault, renderTarget, name ? name : L"");
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // If binding or uploading fails, the texture stays registered and out still points to it,
    // until the caller or Release frees it.
    hr = (*out)->BindSource(source);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    if (uploadNow) {
        hr = (*out)->UpdateFromSource(true);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    return hr;
}

bool CGraphics::ReleaseTexture(CVTexture* texture) {
    COwnerLockGuard guard(m_lock);
    if (!texture) return false;
    // The given pointer is only compared until a node matches. One that is not registered is
    // reported and refused without being read.
    for (TextureRegistry::Node* node = m_textures.First(); node != m_textures.End(); node = node->Next) {
        if (node->Value == texture) {
            DropFromRecreateList(texture);
            delete texture;
            m_textures.Erase(node);
            return true;
        }
    }
    LogReport(SRC_LOC, REPORT_ERROR, L"error");
    return false;
}

// Makes a surface that exists only as an object, held by the registry and the recreate list.
// CreateListedSurface gives it its Direct3D surface and already holds the lock here.
HRESULT CGraphics::RegisterSurface(CVSurface** created) {
    CVSurface* surface = new (std::nothrow) CVSurface();
    if (!surface) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    if (!m_surfaces.InsertByKey(surface, &surface)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        delete surface;
        return E_FAIL;
    }
    m_recreateList.push_back(surface);
    *created = surface;
    return S_OK;
}

HRESULT CGraphics::CreateSurface(CVSurface** out, UINT width, UINT height, D3DFORMAT format, bool renderTarget,
                                 bool lockable, const wchar_t* name) {
    return CreateListedSurface(
        out,
        [&](CVSurface* surface) {
            // Plain surfaces are never multisampled, even when the device setting asks for it,
            // which sets them apart from the two creators below.
            return surface->Create(this, width, height, format, renderTarget, lockable, D3DMULTISAMPLE_NONE, name);
        },
        [&](wchar_t* text, size_t capacity) {
            swprintf(text, capacity, L"width=%u, height=%u, format=%u, render=%ls, lockable=%ls, name=\"%ls\"", width,
                     height, static_cast<unsigned>(format), YesNo(renderTarget), YesNo(lockable), name ? name : L"");
        });
}

HRESULT CGraphics::CreateRenderTargetSurface(CVSurface** out, UINT width, UINT height, D3DFORMAT format,
                                             const wchar_t* name) {
    return CreateListedSurface(
        out,
        [&](CVSurface* surface) {
            // The arguments after the format make it a render target that cannot be locked. It
            // takes the device's sample type, so it can be paired with a surface from
            // CreateDepthSurface.
            return surface->Create(this, width, height, format, true, false, m_multisample, name);
        },
        [&](wchar_t* text, size_t capacity) {
            DescribeSampledSurface(text, capacity, width, height, format, m_multisample, name);
        });
}

HRESULT CGraphics::CreateDepthSurface(CVSurface** out, UINT width, UINT height, D3DFORMAT format,
                                      const wchar_t* name) {
    return CreateListedSurface(
        out,
        [&](CVSurface* surface) {
            return surface->CreateDepthStencil(this, width, height, format, m_multisample, name);
        },
        [&](wchar_t* text, size_t capacity) {
            DescribeSampledSurface(text, capacity, width, height, format, m_multisample, name);
        });
}

bool CGraphics::ReleaseSurface(CVSurface* surface) {
    COwnerLockGuard guard(m_lock);
    if (!surface) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    for (SurfaceRegistry::Node* node = m_surfaces.First(); node != m_surfaces.End(); node = node->Next) {
        if (node->Value == surface) {
            DropFromRecreateList(surface);
            // Either offscreen surface can be released through this public path, so the member is
            // cleared to keep later copies and restores from using a deleted object.
            if (surface == m_offscreenTarget) m_offscreenTarget = nullptr;
            if (surface == m_offscreenDepth) m_offscreenDepth = nullptr;
            delete surface;
            m_surfaces.Erase(node);
            return true;
        }
    }
    LogReport(SRC_LOC, REPORT_ERROR, L"error");
    return false;
}

bool CGraphics::IsTextureRegistered(CVTexture* texture) {
    COwnerLockGuard guard(m_lock);
    if (!texture) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    for (TextureRegistry::Node* node = m_textures.First(); node != m_textures.End(); node = node->Next)
        if (node->Value == texture) return true;
    return false;
}

bool CGraphics::IsSurfaceRegistered(CVSurface* surface) {
    COwnerLockGuard guard(m_lock);
    if (!surface) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    for (SurfaceRegistry::Node* node = m_surfaces.First(); node != m_surfaces.End(); node = node->Next)
        if (node->Value == surface) return true;
    return false;
}

void CGraphics::ReleaseAllTextures() {
    COwnerLockGuard guard(m_lock);
    for (TextureRegistry::Node* node = m_textures.First(); node != m_textures.End(); node = node->Next) {
        DropFromRecreateList(node->Value);
        delete node->Value;
        // Leaves no node naming a deleted texture in the time before the registry is emptied.
        node->Value = nullptr;
    }
    m_textures.Clear();
}

void CGraphics::ReleaseAllSurfaces() {
    COwnerLockGuard guard(m_lock);
    for (SurfaceRegistry::Node* node = m_surfaces.First(); node != m_surfaces.End(); node = node->Next) {
        DropFromRecreateList(node->Value);
        // The same care as in ReleaseSurface, because the offscreen pair is registered like any
        // other surface.
        if (node->Value == m_offscreenTarget) m_offscreenTarget = nullptr;
        if (node->Value == m_offscreenDepth) m_offscreenDepth = nullptr;
        delete node->Value;
        node->Value = nullptr;
    }
    m_surfaces.Clear();
}

HRESULT CGraphics::RegisterVideoMemRes(CVideoMemRes* resource) {
    COwnerLockGuard guard(m_lock);
    if (!resource) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // Refuses a resource owned by another CGraphics and one that is already listed, which would be
    // recreated twice. One that still names this object but was dropped by ClearVideoMemResList
    // may register again.
    if ((resource->m_owner && resource->m_owner != this) || IsVideoMemResRegistered(resource)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    m_recreateList.push_back(resource);
    resource->m_owner = this;
    return S_OK;
}

// Takes the resource off the list without touching its m_owner, which CVideoMemRes::Unregister
// clears itself.
HRESULT CGraphics::UnregisterVideoMemRes(CVideoMemRes* resource) {
    COwnerLockGuard guard(m_lock);
    auto it = std::find(m_recreateList.begin(), m_recreateList.end(), resource);
    if (it == m_recreateList.end()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    m_recreateList.erase(it);
    return S_OK;
}

bool CGraphics::IsVideoMemResRegistered(CVideoMemRes* resource) {
    COwnerLockGuard guard(m_lock);
    return std::find(m_recreateList.begin(), m_recreateList.end(), resource) != m_recreateList.end();
}

void CGraphics::ClearVideoMemResList() {
    COwnerLockGuard guard(m_lock);
    m_recreateList.clear();
}

// ---- Screen copies

IDirect3DSurface9* CGraphics::ScreenSource() {
    if (m_multisample != D3DMULTISAMPLE_NONE && m_offscreenTarget && m_offscreenTarget->GetSurface()) {
        // Takes a reference so that both sources behave alike: GetBackBuffer adds one too, and the
        // caller releases whichever surface it gets. The caller must have made sure that a device
        // exists.
        m_offscreenTarget->GetSurface()->AddRef();
        return m_offscreenTarget->GetSurface();
    }
    IDirect3DSurface9* backBuffer = nullptr;
    HRESULT hr = m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        return nullptr;
    }
    return backBuffer;
}

HRESULT CGraphics::CopyScreenToSurface(IDirect3DSurface9* destination) {
    COwnerLockGuard guard(m_lock);
    if (!destination) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (!m_device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_VM_MISSING;
    }
    // The fast copy inside the device needs a HAL device with this StretchRect ability. Others go
    // through D3DX, which is slower but can convert the format.
    if (m_caps.DeviceType != D3DDEVTYPE_HAL || !(m_caps.DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES))
        return LoadScreenToSurface(destination);
    D3DSURFACE_DESC desc;
    HRESULT hr = destination->GetDesc(&desc);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    if (desc.Format != m_presentParams.BackBufferFormat) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return kInvalidData;
    }
    IDirect3DSurface9* source = ScreenSource();
    if (!source) return E_FAIL;
    // One rectangle serves as source and destination, so pixels are copied one to one without
    // scaling. The destination must be at least as large as the windowed size.
    const RECT rect = {0, 0, static_cast<LONG>(m_windowedWidth), static_cast<LONG>(m_windowedHeight)};
    hr = m_device->StretchRect(source, &rect, destination, &rect, D3DTEXF_NONE);
    source->Release();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT CGraphics::LoadScreenToSurface(IDirect3DSurface9* destination) {
    COwnerLockGuard guard(m_lock);
    if (!destination) return E_INVALIDARG;
    if (RefusedOffDeviceThread()) return E_VM_WRONG_THREAD;
    if (!m_device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_VM_MISSING;
    }
    IDirect3DSurface9* source = ScreenSource();
    if (!source) return E_FAIL;
    NoteGraphicsWrite();  // the screen is read past the device: what was recorded runs first
    // Null rectangles mean the whole surfaces, and D3DX_FILTER_NONE copies without scaling. The
    // last 0 turns colour keying off.
    HRESULT hr = D3DXLoadSurfaceFromSurface(destination, nullptr, nullptr, source, nullptr, nullptr, D3DX_FILTER_NONE, 0);
    source->Release();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

namespace {

using ScreenCopyFn = HRESULT (CGraphics::*)(IDirect3DSurface9* destination);

// A screen copy (CopyScreenToSurface or LoadScreenToSurface) into level 0 of a texture.
HRESULT ScreenToTexture(CGraphics* graphics, ScreenCopyFn copy, CVTexture* texture) {
    if (!texture || !texture->GetTexture()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // GetSurfaceLevel hands over a reference that is released right after the copy, before the
    // result is checked, so an error does not leak it.
    IDirect3DSurface9* level = nullptr;
    HRESULT hr = texture->GetSurfaceLevel(0, &level);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    hr = (graphics->*copy)(level);
    level->Release();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

// The same into a video-memory surface.
HRESULT ScreenToVSurface(CGraphics* graphics, ScreenCopyFn copy, CVSurface* surface) {
    if (!surface || !surface->GetSurface()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // The surface keeps its own reference, so unlike the texture path there is nothing to release
    // here.
    HRESULT hr = (graphics->*copy)(surface->GetSurface());
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

}  // namespace

HRESULT CGraphics::CopyScreenToTexture(CVTexture* texture) {
    return ScreenToTexture(this, &CGraphics::CopyScreenToSurface, texture);
}

HRESULT CGraphics::CopyScreenToVSurface(CVSurface* surface) {
    return ScreenToVSurface(this, &CGraphics::CopyScreenToSurface, surface);
}

HRESULT CGraphics::LoadScreenToTexture(CVTexture* texture) {
    return ScreenToTexture(this, &CGraphics::LoadScreenToSurface, texture);
}

HRESULT CGraphics::LoadScreenToVSurface(CVSurface* surface) {
    return ScreenToVSurface(this, &CGraphics::LoadScreenToSurface, surface);
}

// ---- Queries

D3DFORMAT CGraphics::ResolveTextureFormat(D3DFORMAT format) const {
    // For a texture, kFormatDefault means the format given to Create. ResolveSurfaceFormat maps
    // the same value to the back buffer format. Other formats pass unchanged in both.
    if (format == kFormatDefault) return m_defaultTextureFormat;
    if (format == kFormatBackBuffer) return m_presentParams.BackBufferFormat;
    return format;
}

D3DFORMAT CGraphics::ResolveSurfaceFormat(D3DFORMAT format) const {
    if (format == kFormatDefault || format == kFormatBackBuffer) return m_presentParams.BackBufferFormat;
    return format;
}

// Any interval but IMMEDIATE counts as waiting for the display, including the default one that
// Create sets for the reference device.
bool CGraphics::IsVsyncEnabled() const { return m_presentParams.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE; }

HRESULT CGraphics::DrawDebugText(int, int, uint32_t, uint32_t, const wchar_t*) { return S_OK; }

// ---- Device loss, reset and screen mode

HRESULT CGraphics::CheckDeviceLost() {
    COwnerLockGuard guard(m_lock);
    if (RefusedOffDeviceThread()) return E_VM_WRONG_THREAD;
    // During a mode change the device is expected to be unusable, so its state is not asked for
    // and GRAPHICS_LOST stays as it is.
    if (!m_device || (m_flags & GRAPHICS_CHANGING)) return S_OK;
    HRESULT hr = m_device->TestCooperativeLevel();
    if (FAILED(hr))
        m_flags |= GRAPHICS_LOST;
    else
        m_flags &= ~GRAPHICS_LOST;
    return hr;
}

HRESULT CGraphics::RestoreLostDevice(bool force) {
    COwnerLockGuard guard(m_lock);
    if (RefusedOffDeviceThread()) return E_VM_WRONG_THREAD;
    // In windowed mode this does nothing unless forced. In full screen it checks on each call.
    if (!m_device || (m_flags & GRAPHICS_CHANGING) || (!force && m_screenMode == 0)) return S_OK;
    HRESULT hr = CheckDeviceLost();
    if (hr == D3DERR_DEVICELOST) return S_OK;  // cannot be reset yet; tried again later
    // The device is now ready for a reset. Changing to the current mode with keepWindow set runs
    // the full release, reset and restore without restyling the window.
    if (m_flags & GRAPHICS_LOST) {
        hr = ChangeScreenMode(m_screenMode, true);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    return hr;
}

HRESULT CGraphics::ChangeScreenMode(int mode, bool keepWindow) {
    COwnerLockGuard guard(m_lock);
    if (RefusedOffDeviceThread()) return E_VM_WRONG_THREAD;
    if (mode != 0 && mode != 1) return E_INVALIDARG;
    if (m_flags & GRAPHICS_CHANGING) return S_OK;
    // Stored before the device test, so a mode chosen ahead of Create is remembered and used by
    // it, although this call returns E_VM_MISSING.
    m_screenMode = mode;
    if (!m_device) return E_VM_MISSING;
    // Makes calls that arrive during the change, for example from the lost and reset callbacks,
    // return early from CheckDeviceLost, RestoreLostDevice and this method.
    m_flags |= GRAPHICS_CHANGING;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    BuildPresentParameters(mode, &m_presentParams);
    // Reset fails while resources in the default pool are alive, so they have to go first.
    if (!ReleaseVideoResources()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    // Going to full screen, the window is restyled before the reset. Going back, it is resized
    // only after the reset, once the device has let go of the screen.
    if (!keepWindow && mode == 1)
        ApplyWindowMode(m_window, 1, m_presentParams.BackBufferWidth, m_presentParams.BackBufferHeight, true);
    int failures = 0;
    // Tries again only while the device reports D3DERR_DEVICELOST, pausing 1 ms before each
    // attempt, and gives up at the tenth failure. Any other error ends the change at once.
    for (;;) {
        Sleep(1);
        if (!m_device) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            m_flags &= ~GRAPHICS_CHANGING;
            return E_FAIL;
        }
        HRESULT hr = m_device->Reset(&m_presentParams);
        if (SUCCEEDED(hr)) break;
        ++failures;
        ReportHResult(SRC_LOC, hr);
        if (failures >= 10) {
            ReportHResult(SRC_LOC, hr);
            m_flags &= ~GRAPHICS_CHANGING;
            return hr;
        }
        if (hr == D3DERR_DEVICELOST) continue;
        // The device was not reset: the change fails here and the caller records the error.
        m_flags &= ~GRAPHICS_CHANGING;
        return hr;
    }
    // If no full-screen format was set, the one in the parameters after the reset is kept for
    // later changes.
    if (m_fullScreenFormat == D3DFMT_UNKNOWN) m_fullScreenFormat = m_presentParams.BackBufferFormat;
    ShowWindowBackground();
    IDirect3D9* d3d = nullptr;
    HRESULT hr = m_device->GetDirect3D(&d3d);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // The identifier and caps are read again after the reset, as Create did, because later choices
    // such as the screen copy path depend on m_caps.
    d3d->GetAdapterIdentifier(m_adapter, 0, &m_identifier);
    d3d->Release();
    m_device->GetDeviceCaps(&m_caps);
    if (!keepWindow && mode == 0)
        ApplyWindowMode(m_window, 0, m_presentParams.BackBufferWidth, m_presentParams.BackBufferHeight, true);
    if (!RestoreVideoResources()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    ShowWindowBackground();
    m_flags &= ~(GRAPHICS_LOST | GRAPHICS_CHANGING);
    m_flags |= GRAPHICS_RESET_DONE;
    return S_OK;
}

// Fills in only what depends on the mode: 0 is windowed and 1 full screen. Depth format, swap
// effect and interval stay as they are in out.
bool CGraphics::BuildPresentParameters(int mode, D3DPRESENT_PARAMETERS* out) {
    if (!out || (mode != 0 && mode != 1)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    out->Windowed = mode == 0 ? TRUE : FALSE;
    out->BackBufferFormat = mode == 0 ? m_windowedFormat : m_fullScreenFormat;
    out->BackBufferCount = 1;
    out->BackBufferWidth = mode == 0 ? m_windowedWidth : m_fullScreenWidth;
    out->BackBufferHeight = mode == 0 ? m_windowedHeight : m_fullScreenHeight;
    // 0 asks for the adapter's default refresh rate, and it is the only value allowed in windowed
    // mode.
    out->FullScreen_RefreshRateInHz = 0;
    return true;
}

void CGraphics::ApplyWindowMode(HWND window, int mode, UINT width, UINT height, bool show) {
    if (mode != 0 && mode != 1) return;
    const SWindowStyle& style = m_styles[mode];
    RECT rect;
    if (mode == 0) {
        rect = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
        // Grows the client rectangle by the frame, which usually makes left and top negative. The
        // offset then brings the outer corner to the stored position: with left at -8 and x at 100
        // it moves by 108, so left ends at 100. The size does not change.
        AdjustWindowRectEx(&rect, style.Style, FALSE, style.ExStyle);
        OffsetRect(&rect, m_windowPosition.x - rect.left, m_windowPosition.y - rect.top);
    } else {
        rect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(style.Style | (show ? WS_VISIBLE : 0)));
    SetWindowLongW(window, GWL_EXSTYLE, static_cast<LONG>(style.ExStyle));
    const HWND after = (style.ExStyle & WS_EX_TOPMOST) ? HWND_TOP : HWND_NOTOPMOST;
    // Windows caches the frame, so SWP_FRAMECHANGED is needed for the styles set above to show.
    SetWindowPos(window, after, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_FRAMECHANGED | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

bool CGraphics::ReleaseVideoResources() {
    COwnerLockGuard guard(m_lock);
    if (m_device) {
        // A bound texture is held by the device, so every stage is emptied before the textures are
        // released.
        for (DWORD stage = 0; stage < m_caps.MaxSimultaneousTextures; ++stage) m_device->SetTexture(stage, nullptr);
    }
    if (m_multisample != D3DMULTISAMPLE_NONE && m_device) {
        HRESULT hr = S_OK;
        // Binds the original targets and drops the saved references. Both are needed: the
        // offscreen surfaces must be unbound, and a reference to the back buffer would block the
        // reset.
        if (m_savedBackBuffer) {
            hr = m_device->SetRenderTarget(0, m_savedBackBuffer);
            m_savedBackBuffer->Release();
            m_savedBackBuffer = nullptr;
        }
        if (SUCCEEDED(hr) && m_savedDepthSurface) {
            hr = m_device->SetDepthStencilSurface(m_savedDepthSurface);
            m_savedDepthSurface->Release();
            m_savedDepthSurface = nullptr;
        }
        if (FAILED(hr)) {
            ReportHResult(SRC_LOC, hr);
            return false;
        }
    }
    // The objects stay registered and only give up their Direct3D resources, so pointers held by
    // callers remain valid across the reset.
    for (TextureRegistry::Node* node = m_textures.First(); node != m_textures.End(); node = node->Next) {
        HRESULT hr = node->Value->ReleaseForReset();
        if (FAILED(hr)) {
            ReportHResult(SRC_LOC, hr);
            return false;
        }
    }
    for (SurfaceRegistry::Node* node = m_surfaces.First(); node != m_surfaces.End(); node = node->Next) {
        HRESULT hr = node->Value->ReleaseForReset();
        if (FAILED(hr)) {
            ReportHResult(SRC_LOC, hr);
            return false;
        }
    }
    if (m_stateBlock) m_stateBlock->Release();
    m_stateBlock = nullptr;
    if (m_device) ReleaseKeptTextures(m_device);  // memory given back while the screen changes
    // Called last, when the resources managed here are already gone. The application frees its own
    // default-pool resources in it, and returning false stops the change.
    if (!m_deviceLost(this, m_callbackUser)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    return true;
}

bool CGraphics::RestoreVideoResources() {
    COwnerLockGuard guard(m_lock);
    if (!m_device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // A reset returns render states to their defaults, so this is set again before the capture, in
    // the same order as in Create.
    if (m_multisample != D3DMULTISAMPLE_NONE) m_device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
    if (m_stateBlock) {
        LogReport(SRC_LOC, REPORT_ERROR, L"ステートブロックが解放されていません。");
        m_stateBlock->Release();
        m_stateBlock = nullptr;
    }
    HRESULT hr = m_device->CreateStateBlock(D3DSBT_ALL, &m_stateBlock);
    if (SUCCEEDED(hr)) hr = m_stateBlock->Capture();
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        return false;
    }
    // Runs in the order of registration, so a resource that needs another one should be registered
    // after it.
    for (CVideoMemRes* resource : m_recreateList) {
        hr = resource->Recreate(this);
        if (FAILED(hr)) {
            ReportHResult(SRC_LOC, hr);
            return false;
        }
    }
    // Comes after the loop because the offscreen surfaces are themselves on the recreate list and
    // have no Direct3D surface before it.
    if (m_multisample != D3DMULTISAMPLE_NONE && m_offscreenTarget && m_offscreenDepth) {
        hr = m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &m_savedBackBuffer);
        if (SUCCEEDED(hr)) hr = m_device->GetDepthStencilSurface(&m_savedDepthSurface);
        if (SUCCEEDED(hr)) hr = m_device->SetRenderTarget(0, m_offscreenTarget->GetSurface());
        if (SUCCEEDED(hr)) hr = m_device->SetDepthStencilSurface(m_offscreenDepth->GetSurface());
        if (FAILED(hr)) {
            ReportHResult(SRC_LOC, hr);
            return false;
        }
    }
    // Called last, so that the callback finds the textures, surfaces and render targets in place.
    if (!m_deviceReset(this, m_callbackUser)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    return true;
}

void CGraphics::SetReleasePending(bool pending) {
    COwnerLockGuard guard(m_lock);
    if (RefusedOffDeviceThread()) return;
    if (pending)
        m_flags |= GRAPHICS_RELEASE_PENDING;
    else
        m_flags &= ~GRAPHICS_RELEASE_PENDING;
}

// Goes through both registries and frees the objects that were marked. A failure returns before
// the pending flag is cleared, so the work is still due at the next call.
HRESULT CGraphics::PerformPendingReleases() {
    COwnerLockGuard guard(m_lock);
    if (RefusedOffDeviceThread()) return E_VM_WRONG_THREAD;
    for (TextureRegistry::Node* node = m_textures.First(); node != m_textures.End(); node = node->Next) {
        if (!node->Value->IsReleaseRequested()) continue;
        HRESULT hr = node->Value->TemporaryRelease();
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    for (SurfaceRegistry::Node* node = m_surfaces.First(); node != m_surfaces.End(); node = node->Next) {
        if (!node->Value->IsReleaseRequested()) continue;
        HRESULT hr = node->Value->TemporaryRelease();
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    SetReleasePending(false);
    return S_OK;
}

// Paints the window class's background brush and presents it, so the window shows its own colour
// and not leftover memory after a creation or reset.
void CGraphics::ShowWindowBackground() {
    if (!m_device || !m_window) return;
    HBRUSH brush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(m_window, GCLP_HBRBACKGROUND));
    LOGBRUSH logBrush;
    // GetObjectW fails if the class was registered with a system colour number instead of a brush
    // handle. That case is reported and nothing is painted.
    if (!brush || GetObjectW(brush, sizeof(logBrush), &logBrush) != sizeof(logBrush)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return;
    }
    HRESULT hr;
    if (logBrush.lbStyle == BS_SOLID) {
        // Only the colour is cleared, so the depth value of 0.0 is ignored.
        hr = m_device->Clear(0, nullptr, D3DCLEAR_TARGET, ArgbFromColorRef(logBrush.lbColor), 0.0f, 0);
        if (FAILED(hr)) {
            ReportHResult(SRC_LOC, hr);
            return;
        }
    } else {
        // A pattern or hatch cannot be expressed as a clear colour, so GDI paints the brush
        // through a device context of the back buffer. The context must be given back before the
        // surface is presented.
        IDirect3DSurface9* backBuffer = nullptr;
        hr = m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
        if (FAILED(hr)) {
            ReportHResult(SRC_LOC, hr);
            return;
        }
        HDC dc = nullptr;
        hr = backBuffer->GetDC(&dc);
        if (FAILED(hr)) {
            backBuffer->Release();
            ReportHResult(SRC_LOC, hr);
            return;
        }
        D3DSURFACE_DESC desc;
        backBuffer->GetDesc(&desc);
        const RECT rect = {0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
        FillRect(dc, &rect, brush);
        backBuffer->ReleaseDC(dc);
        backBuffer->Release();
    }
    // Calls the device directly and not CGraphics::Present, so the copy from the offscreen target
    // is not made.
    hr = m_device->Present(nullptr, nullptr, nullptr, nullptr);
    if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
}

// ---- Screen-space helpers

void MakeScreenMatrix(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    D3DXMATRIX translation, scaling;
    // Moves before it scales, so x becomes (x + 1) * 640 and y becomes (1 - y) * 360. The corner
    // (-1, 1) lands on (0, 0) and (1, -1) on (1280, 720). The z scale of 0 flattens depth, so the
    // result cannot be inverted.
    D3DXMatrixTranslation(&translation, 1.0f, -1.0f, 0.0f);
    D3DXMatrixScaling(&scaling, 640.0f, -360.0f, 0.0f);
    *out = *a * *b * translation * scaling;
}

namespace {
// Maps projected coordinates to pixels with y pointing down, and keeps z. For 1280 by 720, the
// point (0.5, 0.5) goes to 0.5 * 640 + 640 = 960 and -0.5 * 360 + 360 = 180.
D3DXMATRIX ViewportMatrix(float width, float height) {
    D3DXMATRIX scaling, offset;
    D3DXMatrixScaling(&scaling, width / 2, -height / 2, 1.0f);
    D3DXMatrixTranslation(&offset, width / 2, height / 2, 0.0f);
    return scaling * offset;
}
}  // namespace

void ProjectToScreen(D3DXVECTOR3* out, bool* inFront, const D3DXVECTOR3* in, float width, float height,
                     const D3DXMATRIX* view, const D3DXMATRIX* projection) {
    const D3DXMATRIX m = *view * *projection * ViewportMatrix(width, height);
    D3DXVECTOR4 v;
    // Transforms without dividing, because the sign of w is needed below. The division by w is
    // then done by hand.
    D3DXVec3Transform(&v, in, &m);
    *out = D3DXVECTOR3(v.x / v.w, v.y / v.w, v.z / v.w);
    // With a perspective projection a point behind the eye has a negative w. It still yields a
    // screen position, a mirrored one, so callers need this flag to reject it. The pointer may be
    // null.
    if (inFront) *inFront = v.w >= 0;
}

void MakeUnprojectMatrix(D3DXMATRIX* out, float width, float height, const D3DXMATRIX* view,
                         const D3DXMATRIX* projection) {
    // The forward path is view, projection, viewport, so the inverses are multiplied in the
    // opposite order. Width and height must not be 0, or the viewport matrix has no inverse.
    D3DXMATRIX screen = ViewportMatrix(width, height), inverseScreen, inverseProjection, inverseView;
    D3DXMatrixInverse(&inverseScreen, nullptr, &screen);
    D3DXMatrixInverse(&inverseProjection, nullptr, projection);
    D3DXMatrixInverse(&inverseView, nullptr, view);
    *out = inverseScreen * inverseProjection * inverseView;
}

void UnprojectFromScreen(D3DXVECTOR3* out, float x, float y, float z, float width, float height,
                         const D3DXMATRIX* view, const D3DXMATRIX* projection) {
    D3DXMATRIX m;
    MakeUnprojectMatrix(&m, width, height, view, projection);
    const D3DXVECTOR3 in(x, y, z);
    // TransformCoord divides by w, which undoes the perspective. A z of 0 gives a point on the
    // near plane and 1 a point on the far plane.
    D3DXVec3TransformCoord(out, &in, &m);
}

HRESULT ScreenPointToRay(D3DXVECTOR3* origin, D3DXVECTOR3* direction, float x, float y, float width, float height,
                         const D3DXMATRIX* view, const D3DXMATRIX* projection) {
    if (!origin || !direction) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    D3DXVECTOR3 farPoint;
    // The ray starts on the near plane under the pixel, not at the eye, and runs toward the
    // far-plane point of the same pixel. The direction has length 1, so a distance along it is in
    // world units.
    UnprojectFromScreen(origin, x, y, 0.0f, width, height, view, projection);
    UnprojectFromScreen(&farPoint, x, y, 1.0f, width, height, view, projection);
    const D3DXVECTOR3 delta = farPoint - *origin;
    D3DXVec3Normalize(direction, &delta);
    return S_OK;
}
