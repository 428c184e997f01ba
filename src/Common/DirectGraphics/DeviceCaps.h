// What each display adapter can do: device types, screen modes, texture formats and
// multisample types for the start-up settings, and the texture filter table.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <cstdint>
#include <vector>

// One screen format that a device type can use.
class CDeviceModeInfo {
public:
    // The body of the constructor is not inline, so the format and the full-screen flag count as
    // usable only once Set has been called with a real screen format.
    CDeviceModeInfo();
    virtual ~CDeviceModeInfo();

    void Set(D3DFORMAT format, bool fullScreen);
    D3DFORMAT GetFormat() const { return m_format; }
    bool IsFullScreen() const { return m_fullScreen; }

    int AddTextureFormat(D3DFORMAT format);
    int GetTextureFormatCount() const { return static_cast<int>(m_textureFormats.size()); }
    D3DFORMAT GetTextureFormat(int index) const;
    int FindTextureFormat(D3DFORMAT format) const;

    int AddMultisampleType(D3DMULTISAMPLE_TYPE type);
    int GetMultisampleTypeCount() const { return static_cast<int>(m_multisampleTypes.size()); }
    D3DMULTISAMPLE_TYPE GetMultisampleType(int index) const;
    int FindMultisampleType(D3DMULTISAMPLE_TYPE type) const;

private:
    D3DFORMAT m_format;
    bool m_fullScreen;
    // Both lists are vectors held by value, so copying a CDeviceModeInfo copies its formats and
    // sample types too. No two modes share a list, even when a DeviceModeList grows and moves its
    // elements.
    std::vector<D3DFORMAT> m_textureFormats;
    std::vector<D3DMULTISAMPLE_TYPE> m_multisampleTypes;
};

using DeviceModeList = std::vector<CDeviceModeInfo>;

// One adapter.
class CDeviceInfo {
public:
    // The largest UINT. Direct3D numbers adapters upward from 0, so this value cannot collide with
    // a real ordinal. CGraphics starts its own m_adapter at the same value.
    static constexpr UINT kNoAdapter = 0xFFFFFFFF;

    CDeviceInfo();
    virtual ~CDeviceInfo();

    void SetAdapter(UINT ordinal, const D3DADAPTER_IDENTIFIER9* identifier);
    UINT GetAdapter() const { return m_adapter; }
    // Points into this object and not to a copy. The pointer ends with the object, and
    // CDeviceInfoList keeps its objects in a vector, where growth or Clear destroys or moves them.
    const D3DADAPTER_IDENTIFIER9* GetIdentifier() const { return &m_identifier; }

    void SetHalUsable(bool value) { m_halUsable = value; }
    bool IsHalUsable() const { return m_halUsable; }
    void SetHardwareTnL(bool value) { m_hardwareTnL = value; }
    bool IsHardwareTnL() const { return m_hardwareTnL; }
    void SetRefUsable(bool value) { m_refUsable = value; }
    bool IsRefUsable() const { return m_refUsable; }

    // Filter caps are kept apart for HAL and REF because the two device types of one adapter can
    // filter differently. The caps bits and the anisotropy limit travel as a pair, the same pair
    // that IsFilterSupported takes.
    void SetHalFilterCaps(DWORD caps, DWORD maxAnisotropy);
    void SetRefFilterCaps(DWORD caps, DWORD maxAnisotropy);
    bool IsHalFilterSupported(uint32_t filterIndex) const;
    bool IsRefFilterSupported(uint32_t filterIndex) const;

    void SetPixelShaderOk(D3DDEVTYPE type, bool value);
    bool IsPixelShaderOk(D3DDEVTYPE type) const;
    void SetVertexShaderOk(D3DDEVTYPE type, bool value);
    bool IsVertexShaderOk(D3DDEVTYPE type) const;
    void SetMipmapSupported(D3DDEVTYPE type, bool value);
    bool IsMipmapSupported(D3DDEVTYPE type) const;
    // The shader versions of a device type, at most the limits given to the list's build.
    void SetShaderVersions(D3DDEVTYPE type, DWORD pixel, DWORD vertex);
    DWORD GetPixelShaderVersion(D3DDEVTYPE type) const;
    DWORD GetVertexShaderVersion(D3DDEVTYPE type) const;

    int AddModeInfo(D3DDEVTYPE type, D3DFORMAT format, bool fullScreen);
    int FindModeInfo(D3DDEVTYPE type, D3DFORMAT format, bool fullScreen) const;
    int GetModeInfoCount(D3DDEVTYPE type) const;
    // The pointer is not const, so a caller can go on adding texture formats and multisample types
    // to a mode after it has been listed.
    CDeviceModeInfo* GetModeInfo(D3DDEVTYPE type, int index);
    DeviceModeList* GetModeList(D3DDEVTYPE type);
    bool HasFullScreenMode(D3DDEVTYPE type) const;
    bool HasWindowedMode(D3DDEVTYPE type) const;
    D3DFORMAT GetPreferredScreenFormat(D3DDEVTYPE type) const;

    bool UpdateBestMode(UINT requiredWidth, UINT requiredHeight, UINT width, UINT height);
    UINT GetBestWidth() const { return m_bestWidth; }
    UINT GetBestHeight() const { return m_bestHeight; }

    D3DFORMAT GetDesktopFormat() const { return m_desktopFormat; }
    void SetDesktopFormat(D3DFORMAT format) { m_desktopFormat = format; }

private:
    // The const overload lets const queries such as FindModeInfo read a mode list, while the other
    // one serves calls that change it.
    const DeviceModeList* ListOf(D3DDEVTYPE type) const;
    DeviceModeList* ListOf(D3DDEVTYPE type);

    // Modes are stored for HAL and REF only. No other device type has a list or a set of flags in
    // this class.
    DeviceModeList m_halModes;
    DeviceModeList m_refModes;
    UINT m_adapter;
    D3DADAPTER_IDENTIFIER9 m_identifier;
    bool m_halUsable;
    bool m_hardwareTnL;
    bool m_refUsable;
    D3DFORMAT m_desktopFormat;
    DWORD m_halFilterCaps;
    DWORD m_halMaxAnisotropy;
    DWORD m_refFilterCaps;
    DWORD m_refMaxAnisotropy;
    bool m_halPixelShaderOk;
    bool m_halVertexShaderOk;
    bool m_refPixelShaderOk;
    bool m_refVertexShaderOk;
    bool m_halMipmaps;
    bool m_refMipmaps;
    DWORD m_halPixelShaderVersion;
    DWORD m_halVertexShaderVersion;
    DWORD m_refPixelShaderVersion;
    DWORD m_refVertexShaderVersion;
    UINT m_bestWidth;
    UINT m_bestHeight;
};

// Accepts or refuses a device type by its caps.
using DeviceCapsCheckFn = bool (*)(const D3DCAPS9* caps, uintptr_t user);

// Owns its devices by value in one vector. A CDeviceInfo pointer into it lasts until Clear or
// until the vector reallocates, so keep the adapter ordinal rather than the pointer across a
// rebuild.
class CDeviceInfoList {
public:
    CDeviceInfoList();
    virtual ~CDeviceInfoList();

    // The check is a plain function pointer, so a lambda passed here must not capture. State for
    // it goes through user, which is wide enough for a pointer.
    HRESULT Build(IDirect3D9* d3d, UINT requiredWidth, UINT requiredHeight, DWORD minPixelShader,
                  DWORD minVertexShader, DeviceCapsCheckFn check, uintptr_t user);
    int GetCount() const { return static_cast<int>(m_devices.size()); }
    CDeviceInfo* GetDevice(int index);
    CDeviceInfo* FindByAdapter(UINT ordinal);
    CDeviceInfo* FindByDeviceIdentifier(const GUID& identifier);
    void Clear() { m_devices.clear(); }

private:
    std::vector<CDeviceInfo> m_devices;
};

bool IsFilterSupported(uint32_t filterIndex, DWORD filterCaps, DWORD maxAnisotropy);
// CGraphics::Create refuses an index above 6 before it calls this, then keeps the three results
// for SetDefaultFilter to send to a sampler stage.
HRESULT GetFilterSamplerStates(uint32_t filterIndex, D3DTEXTUREFILTERTYPE* magFilter, D3DTEXTUREFILTERTYPE* minFilter,
                               DWORD* maxAnisotropy);
const wchar_t* GetFilterName(uint32_t filterIndex);
const wchar_t* GetFilterNameJapanese(uint32_t filterIndex);
const wchar_t* GetDeviceTypeName(D3DDEVTYPE type);
const wchar_t* GetFormatDepthName(D3DFORMAT format);
const wchar_t* GetPoolName(D3DPOOL pool);
const wchar_t* GetScreenModeName(D3DFORMAT format);
int GetScreenFormatIndex(D3DFORMAT format);
// DescribeSampledSurface hands the result directly to swprintf as a %ls argument.
const wchar_t* GetMultisampleName(D3DMULTISAMPLE_TYPE type);
