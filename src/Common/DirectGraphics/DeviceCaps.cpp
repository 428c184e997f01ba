/*
 * Asks Direct3D 9 what each adapter can do and keeps the answers for choosing a device, screen
 * format, filter and multisampling. CDeviceInfoList::Build drives it: for each adapter it fills a
 * CDeviceInfo, whose HAL and REF mode lists come from BuildModeLists and whose capabilities come
 * from GetDeviceCaps, and keeps those where either device type is usable. Each CDeviceModeInfo
 * holds one screen format, windowed or full-screen, with the texture formats and multisample types
 * that passed for it. Build empties the list first, so pointers obtained from it earlier must not
 * be used afterwards. The free functions at the end turn filters and Direct3D values into names
 * and settings.
 */
#include "Common/DirectGraphics/DeviceCaps.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "Lib/app/Report.h"

namespace {

struct SFilterEntry {
    D3DTEXTUREFILTERTYPE Mag;
    D3DTEXTUREFILTERTYPE Min;
    DWORD MaxAnisotropy;
    const wchar_t* Name;
    const wchar_t* JapaneseName;
};

// The position in this table is the filter index used by the functions below. IsFilterSupported
// names these positions in its cases, so inserting or reordering rows means changing it too. The
// anisotropic rows use anisotropy for minification and plain linear filtering for magnification.
const SFilterEntry kFilters[] = {
    {D3DTEXF_POINT, D3DTEXF_POINT, 1, L"Point", L"なし"},
    {D3DTEXF_LINEAR, D3DTEXF_LINEAR, 1, L"Linear", L"バイリニア"},
    {D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, 2, L"Anisotropic x2", L"異方性 x2"},
    {D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, 4, L"Anisotropic x4", L"異方性 x4"},
    {D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, 8, L"Anisotropic x8", L"異方性 x8"},
    {D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, 16, L"Anisotropic x16", L"異方性 x16"},
    {D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, 32, L"Anisotropic x32", L"異方性 x32"},
};
constexpr uint32_t kFilterCount = sizeof(kFilters) / sizeof(kFilters[0]);

// The two device types that have a mode list; D3DDEVTYPE_SW has none.
bool IsKnownType(D3DDEVTYPE type) { return type == D3DDEVTYPE_HAL || type == D3DDEVTYPE_REF; }

// Gives the index of the value, appending it when it is new. Adding the same value again is
// harmless, which BuildModeLists relies on when several display modes lead to one entry.
template <class T>
int AddUnique(std::vector<T>& list, T value) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == value) return static_cast<int>(i);
    list.push_back(value);
    return static_cast<int>(list.size() - 1);
}

template <class T>
int FindIn(const std::vector<T>& list, T value) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == value) return static_cast<int>(i);
    return -1;
}

// Stands in when Build gets no check function, so each device type whose caps can be read counts
// as usable.
bool AcceptAll(const D3DCAPS9*, uintptr_t) { return true; }

void AddTextureFormats(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT screen, CDeviceModeInfo* mode) {
    for (D3DFORMAT format : {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8}) {
        // A format is listed only if it works both as a plain texture and as a render target on
        // this screen format; passing one test is not enough.
        if (SUCCEEDED(d3d->CheckDeviceFormat(adapter, type, screen, 0, D3DRTYPE_TEXTURE, format)) &&
            SUCCEEDED(d3d->CheckDeviceFormat(adapter, type, screen, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format)))
            mode->AddTextureFormat(format);
    }
}

// Lists a multisample type only if it works for the screen format and for a D16 depth buffer, both
// windowed and full-screen. A type that fails one of these four tests is left out for the entry as
// a whole.
void AddMultisampleTypes(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT screen, CDeviceModeInfo* mode) {
    for (int n = 0; n <= 16; ++n) {
        // 1 is D3DMULTISAMPLE_NONMASKABLE, which is no sample count; 0 stands for no multisampling
        // and 2 to 16 are counts.
        if (n == 1) continue;
        const D3DMULTISAMPLE_TYPE ms = static_cast<D3DMULTISAMPLE_TYPE>(n);
        bool ok = true;
        for (BOOL windowed : {TRUE, FALSE}) {
            ok = ok && SUCCEEDED(d3d->CheckDeviceMultiSampleType(adapter, type, screen, windowed, ms, nullptr)) &&
                 SUCCEEDED(d3d->CheckDeviceMultiSampleType(adapter, type, D3DFMT_D16, windowed, ms, nullptr));
        }
        if (ok) mode->AddMultisampleType(ms);
    }
}

// The desktop format (for windowed use) and three full-screen formats.
bool BuildModeLists(IDirect3D9* d3d, UINT adapter, UINT width, UINT height, CDeviceInfo* info) {
    // The desktop format goes in slot 0 and stands for windowed use, so SetDesktopFormat must have
    // been called before. The same format can appear again as a full-screen candidate: an X8R8G8B8
    // desktop can give both a windowed and a full-screen entry.
    const D3DFORMAT candidates[4] = {info->GetDesktopFormat(), D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_X8R8G8B8};
    for (int c = 0; c < 4; ++c) {
        const D3DFORMAT format = candidates[c];
        const bool fullScreen = c != 0;
        const UINT count = d3d->GetAdapterModeCount(adapter, format);
        for (UINT d = 0; d < count; ++d) {
            D3DDISPLAYMODE mode;
            if (FAILED(d3d->EnumAdapterModes(adapter, format, d, &mode))) continue;
            // Full-screen modes must match the wanted size exactly. Desktop modes of each size go
            // on, and UpdateBestMode drops those that are too small for the window.
            if (fullScreen && (mode.Width != width || mode.Height != height)) continue;
            // The conversion test asks the HAL device only, yet its result decides for the REF
            // entry as well.
            if (FAILED(d3d->CheckDeviceFormatConversion(adapter, D3DDEVTYPE_HAL, format, format))) {
                LogReport(SRC_LOC, REPORT_INFO, L"adapter=%u, fomrt=%u(%ls) : StretchRect not available.\n", adapter,
                          static_cast<unsigned>(c), GetFormatDepthName(mode.Format));
                continue;
            }
            info->UpdateBestMode(width, height, mode.Width, mode.Height);
            for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
                // Modes that differ only in size or refresh rate find the entry already made, so
                // they add no duplicates. The pointer is used up within this pass, before another
                // entry is added to the list.
                CDeviceModeInfo* entry = info->GetModeInfo(type, info->AddModeInfo(type, mode.Format, fullScreen));
                if (!entry) {
                    LogReport(SRC_LOC, REPORT_ERROR, L"error");
                    continue;
                }
                AddTextureFormats(d3d, adapter, type, mode.Format, entry);
                AddMultisampleTypes(d3d, adapter, type, mode.Format, entry);
            }
        }
    }
    return true;
}

}  // namespace

// ---- CDeviceModeInfo

CDeviceModeInfo::CDeviceModeInfo() : m_format(D3DFMT_UNKNOWN), m_fullScreen(false) {}
CDeviceModeInfo::~CDeviceModeInfo() {}

void CDeviceModeInfo::Set(D3DFORMAT format, bool fullScreen) {
    m_format = format;
    m_fullScreen = fullScreen;
}

// Returns the index of the format, whether it was added now or was there before.
int CDeviceModeInfo::AddTextureFormat(D3DFORMAT format) { return AddUnique(m_textureFormats, format); }
int CDeviceModeInfo::FindTextureFormat(D3DFORMAT format) const { return FindIn(m_textureFormats, format); }
D3DFORMAT CDeviceModeInfo::GetTextureFormat(int index) const {
    // Also catches the -1 that FindTextureFormat returns for a missing format; the caller then
    // gets D3DFMT_UNKNOWN and a report.
    if (index < 0 || index >= GetTextureFormatCount()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return D3DFMT_UNKNOWN;
    }
    return m_textureFormats[index];
}

int CDeviceModeInfo::AddMultisampleType(D3DMULTISAMPLE_TYPE type) { return AddUnique(m_multisampleTypes, type); }
int CDeviceModeInfo::FindMultisampleType(D3DMULTISAMPLE_TYPE type) const { return FindIn(m_multisampleTypes, type); }
D3DMULTISAMPLE_TYPE CDeviceModeInfo::GetMultisampleType(int index) const {
    if (index < 0 || index >= GetMultisampleTypeCount()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        // This is also the value of a regular entry for no multisampling, so the result alone does
        // not show that the index was out of range.
        return D3DMULTISAMPLE_NONE;
    }
    return m_multisampleTypes[index];
}

// ---- CDeviceInfo

CDeviceInfo::CDeviceInfo()
    : m_adapter(kNoAdapter), m_identifier(), m_halUsable(false), m_hardwareTnL(false), m_refUsable(false),
      m_desktopFormat(D3DFMT_UNKNOWN), m_halFilterCaps(0), m_halMaxAnisotropy(0), m_refFilterCaps(0),
      m_refMaxAnisotropy(0), m_halPixelShaderOk(false), m_halVertexShaderOk(false), m_refPixelShaderOk(false),
      m_refVertexShaderOk(false), m_halMipmaps(false), m_refMipmaps(false), m_halPixelShaderVersion(0),
      m_halVertexShaderVersion(0), m_refPixelShaderVersion(0), m_refVertexShaderVersion(0), m_bestWidth(0),
      m_bestHeight(0) {}
CDeviceInfo::~CDeviceInfo() {}

// A null identifier changes the ordinal only and keeps the identifier stored before.
void CDeviceInfo::SetAdapter(UINT ordinal, const D3DADAPTER_IDENTIFIER9* identifier) {
    m_adapter = ordinal;
    if (identifier) m_identifier = *identifier;
}

void CDeviceInfo::SetHalFilterCaps(DWORD caps, DWORD maxAnisotropy) {
    m_halFilterCaps = caps;
    m_halMaxAnisotropy = maxAnisotropy;
}
void CDeviceInfo::SetRefFilterCaps(DWORD caps, DWORD maxAnisotropy) {
    m_refFilterCaps = caps;
    m_refMaxAnisotropy = maxAnisotropy;
}
bool CDeviceInfo::IsHalFilterSupported(uint32_t filterIndex) const {
    return IsFilterSupported(filterIndex, m_halFilterCaps, m_halMaxAnisotropy);
}
bool CDeviceInfo::IsRefFilterSupported(uint32_t filterIndex) const {
    return IsFilterSupported(filterIndex, m_refFilterCaps, m_refMaxAnisotropy);
}

// The HAL and REF results are stored apart. Other device types are ignored by the setters, and the
// matching getters answer false or 0 for them without a report.
void CDeviceInfo::SetPixelShaderOk(D3DDEVTYPE type, bool value) {
    if (type == D3DDEVTYPE_HAL) m_halPixelShaderOk = value;
    if (type == D3DDEVTYPE_REF) m_refPixelShaderOk = value;
}
bool CDeviceInfo::IsPixelShaderOk(D3DDEVTYPE type) const {
    return type == D3DDEVTYPE_HAL ? m_halPixelShaderOk : type == D3DDEVTYPE_REF ? m_refPixelShaderOk : false;
}
void CDeviceInfo::SetVertexShaderOk(D3DDEVTYPE type, bool value) {
    if (type == D3DDEVTYPE_HAL) m_halVertexShaderOk = value;
    if (type == D3DDEVTYPE_REF) m_refVertexShaderOk = value;
}
bool CDeviceInfo::IsVertexShaderOk(D3DDEVTYPE type) const {
    return type == D3DDEVTYPE_HAL ? m_halVertexShaderOk : type == D3DDEVTYPE_REF ? m_refVertexShaderOk : false;
}
void CDeviceInfo::SetMipmapSupported(D3DDEVTYPE type, bool value) {
    if (type == D3DDEVTYPE_HAL) m_halMipmaps = value;
    if (type == D3DDEVTYPE_REF) m_refMipmaps = value;
}
bool CDeviceInfo::IsMipmapSupported(D3DDEVTYPE type) const {
    return type == D3DDEVTYPE_HAL ? m_halMipmaps : type == D3DDEVTYPE_REF ? m_refMipmaps : false;
}
// Stores what it is given; Build passes versions already limited to the required minimum, so the
// getters do not tell the full version of the hardware.
void CDeviceInfo::SetShaderVersions(D3DDEVTYPE type, DWORD pixel, DWORD vertex) {
    if (type == D3DDEVTYPE_HAL) {
        m_halPixelShaderVersion = pixel;
        m_halVertexShaderVersion = vertex;
    }
    if (type == D3DDEVTYPE_REF) {
        m_refPixelShaderVersion = pixel;
        m_refVertexShaderVersion = vertex;
    }
}
DWORD CDeviceInfo::GetPixelShaderVersion(D3DDEVTYPE type) const {
    return type == D3DDEVTYPE_HAL ? m_halPixelShaderVersion : type == D3DDEVTYPE_REF ? m_refPixelShaderVersion : 0;
}
DWORD CDeviceInfo::GetVertexShaderVersion(D3DDEVTYPE type) const {
    return type == D3DDEVTYPE_HAL ? m_halVertexShaderVersion : type == D3DDEVTYPE_REF ? m_refVertexShaderVersion : 0;
}

// The one place that maps a device type to its list. A type other than HAL or REF is reported and
// gives null, so callers test the result or check IsKnownType first.
const DeviceModeList* CDeviceInfo::ListOf(D3DDEVTYPE type) const {
    if (type == D3DDEVTYPE_HAL) return &m_halModes;
    if (type == D3DDEVTYPE_REF) return &m_refModes;
    LogReport(SRC_LOC, REPORT_ERROR, L"error");
    return nullptr;
}
DeviceModeList* CDeviceInfo::ListOf(D3DDEVTYPE type) {
    // Reuses the const lookup. Casting the const away is allowed because this overload runs on a
    // non-const object.
    return const_cast<DeviceModeList*>(static_cast<const CDeviceInfo*>(this)->ListOf(type));
}

// An entry is identified by format and full-screen flag together, so the same format may be
// present once for each flag.
int CDeviceInfo::FindModeInfo(D3DDEVTYPE type, D3DFORMAT format, bool fullScreen) const {
    const DeviceModeList* list = ListOf(type);
    if (!list) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return -1;
    }
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i].GetFormat() == format && (*list)[i].IsFullScreen() == fullScreen) return static_cast<int>(i);
    return -1;
}

// Returns the index of the matching entry, creating it with empty format and multisample lists if
// there is none, and -1 for a type without a list. GetModeInfo turns that -1 into null.
int CDeviceInfo::AddModeInfo(D3DDEVTYPE type, D3DFORMAT format, bool fullScreen) {
    DeviceModeList* list = ListOf(type);
    if (!list) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return -1;
    }
    const int found = FindModeInfo(type, format, fullScreen);
    if (found >= 0) return found;
    CDeviceModeInfo entry;
    entry.Set(format, fullScreen);
    list->push_back(entry);
    return static_cast<int>(list->size() - 1);
}

int CDeviceInfo::GetModeInfoCount(D3DDEVTYPE type) const {
    const DeviceModeList* list = ListOf(type);
    if (!list) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return 0;
    }
    return static_cast<int>(list->size());
}

CDeviceModeInfo* CDeviceInfo::GetModeInfo(D3DDEVTYPE type, int index) {
    DeviceModeList* list = ListOf(type);
    if (!list) return nullptr;
    if (index < 0 || index >= static_cast<int>(list->size())) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return nullptr;
    }
    return &(*list)[index];
}

DeviceModeList* CDeviceInfo::GetModeList(D3DDEVTYPE type) { return ListOf(type); }

bool CDeviceInfo::HasFullScreenMode(D3DDEVTYPE type) const {
    // Checked first because the loop dereferences the list without a null test; it also lets an
    // unknown type answer false without a report.
    if (!IsKnownType(type)) return false;
    for (const CDeviceModeInfo& m : *ListOf(type))
        if (m.IsFullScreen()) return true;
    return false;
}

bool CDeviceInfo::HasWindowedMode(D3DDEVTYPE type) const {
    if (!IsKnownType(type)) return false;
    for (const CDeviceModeInfo& m : *ListOf(type))
        if (!m.IsFullScreen()) return true;
    return false;
}

// Picks the best ranked format among windowed and full-screen entries alike: X8R8G8B8, then
// R5G6B5, then X1R5G5B5. Other formats rank 0, the same as the starting value, so a list holding
// only those gives D3DFMT_UNKNOWN.
D3DFORMAT CDeviceInfo::GetPreferredScreenFormat(D3DDEVTYPE type) const {
    const DeviceModeList* list = ListOf(type);
    if (!list) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return D3DFMT_UNKNOWN;
    }
    auto rank = [](D3DFORMAT f) { return f == D3DFMT_X8R8G8B8 ? 3 : f == D3DFMT_R5G6B5 ? 2 : f == D3DFMT_X1R5G5B5 ? 1 : 0; };
    D3DFORMAT best = D3DFMT_UNKNOWN;
    for (const CDeviceModeInfo& m : *list)
        if (rank(m.GetFormat()) > rank(best)) best = m.GetFormat();
    return best;
}

// Keeps the mode that exceeds the required size least. With 800x600 required and 1280x1024 stored,
// the excess is 480 and 424; 1024x768 has 224 and 168 and replaces it. Returns true only when the
// stored size was set.
bool CDeviceInfo::UpdateBestMode(UINT requiredWidth, UINT requiredHeight, UINT width, UINT height) {
    if (width < requiredWidth || height < requiredHeight) return false;
    // The last condition matters when 0x0 is required: the initial best of 0x0 would otherwise
    // count as a perfect fit and no mode could replace it. The earlier tests also keep the
    // unsigned subtractions below from wrapping.
    if (m_bestWidth >= requiredWidth && m_bestHeight >= requiredHeight && (m_bestWidth || m_bestHeight)) {
        const UINT newX = width - requiredWidth, newY = height - requiredHeight;
        const UINT bestX = m_bestWidth - requiredWidth, bestY = m_bestHeight - requiredHeight;
        // Compares the smaller excess with the smaller and the larger with the larger, whichever
        // axis they belong to. The new mode is refused when neither is an improvement, which
        // covers an equal size.
        if (std::min(newX, newY) >= std::min(bestX, bestY) && std::max(newX, newY) >= std::max(bestX, bestY))
            return false;
    }
    m_bestWidth = width;
    m_bestHeight = height;
    return true;
}

// ---- CDeviceInfoList

CDeviceInfoList::CDeviceInfoList() {}
CDeviceInfoList::~CDeviceInfoList() {}

// Returns S_OK even for a null d3d or when no adapter qualifies, so callers must look at the count
// to learn whether there is a device. An adapter that cannot be identified is reported and
// skipped.
HRESULT CDeviceInfoList::Build(IDirect3D9* d3d, UINT requiredWidth, UINT requiredHeight, DWORD minPixelShader,
                               DWORD minVertexShader, DeviceCapsCheckFn check, uintptr_t user) {
    m_devices.clear();
    if (!d3d) return S_OK;
    if (!check) check = AcceptAll;
    const UINT adapters = d3d->GetAdapterCount();
    for (UINT adapter = 0; adapter < adapters; ++adapter) {
        CDeviceInfo info;
        D3DADAPTER_IDENTIFIER9 identifier;
        HRESULT hr = d3d->GetAdapterIdentifier(adapter, 0, &identifier);
        if (FAILED(hr)) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            continue;
        }
        // Zeroed beforehand, so if the query fails the desktop format is 0, which is
        // D3DFMT_UNKNOWN.
        D3DDISPLAYMODE desktop = {};
        d3d->GetAdapterDisplayMode(adapter, &desktop);
        info.SetDesktopFormat(desktop.Format);
        if (!BuildModeLists(d3d, adapter, requiredWidth, requiredHeight, &info)) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            continue;
        }
        info.SetAdapter(adapter, &identifier);
        for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
            D3DCAPS9 caps;
            memset(&caps, 0, sizeof(caps));
            // A device type without caps keeps its initial values: not usable, no filters, no
            // shaders. The other type is still examined.
            if (FAILED(d3d->GetDeviceCaps(adapter, type, &caps))) continue;
            // The caller's check decides on usability alone; the shader results below are stored
            // separately and do not exclude a device.
            const bool usable = check(&caps, user);
            if (type == D3DDEVTYPE_HAL) {
                info.SetHalUsable(usable);
                info.SetHalFilterCaps(caps.TextureFilterCaps, caps.MaxAnisotropy);
                if (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) info.SetHardwareTnL(true);
            } else {
                info.SetRefUsable(usable);
                info.SetRefFilterCaps(caps.TextureFilterCaps, caps.MaxAnisotropy);
            }
            // Shader versions compare as plain numbers because the major version sits above the
            // minor one: 3.0 is 0xFFFF0300 and 2.0 is 0xFFFF0200. A minimum of 0 is met by any
            // device.
            info.SetPixelShaderOk(type, caps.PixelShaderVersion >= minPixelShader);
            info.SetVertexShaderOk(type, caps.VertexShaderVersion >= minVertexShader);
            // Stores the lower of available and required version: hardware with 3.0 and a
            // requirement of 2.0 is recorded as 2.0, while weaker hardware is recorded with its
            // own version.
            info.SetShaderVersions(type, std::min<DWORD>(caps.PixelShaderVersion, minPixelShader),
                                   std::min<DWORD>(caps.VertexShaderVersion, minVertexShader));
            info.SetMipmapSupported(type, (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) != 0);
        }
        // One usable type is enough to keep the adapter. Adapters left out make the list shorter,
        // so a list index is not an adapter ordinal.
        if (info.IsHalUsable() || info.IsRefUsable()) m_devices.push_back(info);
    }
    return S_OK;
}

// Takes a position in the list; use FindByAdapter to look up an adapter ordinal.
CDeviceInfo* CDeviceInfoList::GetDevice(int index) {
    if (index < 0 || index >= GetCount()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return nullptr;
    }
    return &m_devices[index];
}

CDeviceInfo* CDeviceInfoList::FindByAdapter(UINT ordinal) {
    for (CDeviceInfo& info : m_devices)
        if (info.GetAdapter() == ordinal) return &info;
    return nullptr;
}

// Compares the identifier byte by byte. If several adapters carry the same one, the first in the
// list is returned.
CDeviceInfo* CDeviceInfoList::FindByDeviceIdentifier(const GUID& identifier) {
    for (CDeviceInfo& info : m_devices)
        if (memcmp(&info.GetIdentifier()->DeviceIdentifier, &identifier, sizeof(GUID)) == 0) return &info;
    return nullptr;
}

// ---- Free functions

bool IsFilterSupported(uint32_t filterIndex, DWORD caps, DWORD maxAnisotropy) {
    const DWORD magLinear = D3DPTFILTERCAPS_MAGFLINEAR;
    switch (filterIndex) {
    case 0: return (caps & D3DPTFILTERCAPS_MAGFPOINT) && (caps & D3DPTFILTERCAPS_MINFPOINT);
    case 1: return (caps & magLinear) && (caps & D3DPTFILTERCAPS_MINFLINEAR);
    // The five anisotropic entries share the caps test and differ in the level needed: index 4
    // needs a maximum of at least 8, so a device limited to 4 supports indices 2 and 3 but not 4
    // to 6.
    case 2: case 3: case 4: case 5: case 6:
        return (caps & magLinear) && (caps & D3DPTFILTERCAPS_MINFANISOTROPIC) &&
               maxAnisotropy >= kFilters[filterIndex].MaxAnisotropy;
    default: return false;
    }
}

HRESULT GetFilterSamplerStates(uint32_t filterIndex, D3DTEXTUREFILTERTYPE* magFilter, D3DTEXTUREFILTERTYPE* minFilter,
                               DWORD* maxAnisotropy) {
    // Everything is checked before the first write, so a refused call leaves the outputs
    // unchanged. Whether the device supports the filter is not asked here; that is the task of
    // IsFilterSupported.
    if (filterIndex >= kFilterCount || !magFilter || !minFilter || !maxAnisotropy) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    *magFilter = kFilters[filterIndex].Mag;
    *minFilter = kFilters[filterIndex].Min;
    *maxAnisotropy = kFilters[filterIndex].MaxAnisotropy;
    return S_OK;
}

const wchar_t* GetFilterName(uint32_t filterIndex) {
    return filterIndex < kFilterCount ? kFilters[filterIndex].Name : L"unknown";
}
const wchar_t* GetFilterNameJapanese(uint32_t filterIndex) {
    return filterIndex < kFilterCount ? kFilters[filterIndex].JapaneseName : L"unknown";
}

const wchar_t* GetDeviceTypeName(D3DDEVTYPE type) {
    switch (type) {
    case D3DDEVTYPE_HAL: return L"HAL";
    case D3DDEVTYPE_REF: return L"REF";
    case D3DDEVTYPE_SW: return L"SW";
    default: return L"unknown";
    }
}

// Names the storage size per pixel, unused bits included, so X8R8G8B8 counts as 32 bit and
// X1R5G5B5 as 16 bit.
const wchar_t* GetFormatDepthName(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_R8G8B8: return L"24 bit";
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return L"32 bit";
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A4R4G4B4: return L"16 bit";
    default: return L"unknown";
    }
}

const wchar_t* GetPoolName(D3DPOOL pool) {
    switch (pool) {
    case D3DPOOL_DEFAULT: return L"Default";
    case D3DPOOL_MANAGED: return L"Managed";
    case D3DPOOL_SYSTEMMEM: return L"SystemMem";
    case D3DPOOL_SCRATCH: return L"Scratch";
    default: return L"unknown";
    }
}

const wchar_t* GetScreenModeName(D3DFORMAT format) {
    // Switches on an int because 0 serves here as the mark for windowed mode rather than as a
    // screen format.
    switch (static_cast<int>(format)) {
    case 0: return L"Windowed";
    case D3DFMT_X8R8G8B8: return L"Full screen 32 bit (X8R8G8B8)";
    case D3DFMT_R5G6B5: return L"Full screen 16 bit (R5G6B5)";
    case D3DFMT_X1R5G5B5: return L"Full screen 16 bit (X1R5G5B5)";
    default: return L"unknown";
    }
}

// Best format first, the reverse of the ranks in GetPreferredScreenFormat; -1 for a format not
// offered for full screen.
int GetScreenFormatIndex(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_X8R8G8B8: return 0;
    case D3DFMT_R5G6B5: return 1;
    case D3DFMT_X1R5G5B5: return 2;
    default: return -1;
    }
}

const wchar_t* GetMultisampleName(D3DMULTISAMPLE_TYPE type) {
    static const wchar_t* const kNames[] = {L"x2",  L"x3",  L"x4",  L"x5",  L"x6",  L"x7",  L"x8", L"x9",
                                            L"x10", L"x11", L"x12", L"x13", L"x14", L"x15", L"x16"};
    const int n = static_cast<int>(type);
    if (n == 0) return L"なし";
    // The names start at two samples, hence the offset: type 4 reads kNames[2], "x4". Type 1 has
    // no name and falls through to "Unknown".
    if (n >= 2 && n <= 16) return kNames[n - 2];
    return L"Unknown";
}
