/*
 * Keeps a skin in memory: three window descriptions with sizes, text settings and frame layers,
 * the places of the name and face windows, and two banks of wait icons. Setters store copies, so a
 * caller may reuse its blocks at once. Layers are heap copies owned by their window description
 * and freed with it. Copying a skin rebuilds each window layer by layer, then points the window
 * blocks at the skin's own windows. ResolveSkinEdge turns a stored origin and offset into a
 * coordinate.
 */
#include "Common/WindowControl/SkinInfo.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "Common/SaveControl/SystemInf.h"
#include "Common/WindowControl/WindowRender.h"
#include "Lib/app/Report.h"

// Offsets are added whatever the origin, so an inset from the end needs a negative one. With begin
// 100, end 301 and offset -10 the centre gives 100 + 100 - 10 = 190, the halved span rounding
// down.
int32_t ResolveSkinEdge(int32_t begin, int32_t end, const SSkinEdge* edge) {
    if (!edge) return REPORTED(begin);
    switch (edge->Origin) {
    case SKIN_ORIGIN_BEGIN: return begin + edge->Offset;
    case SKIN_ORIGIN_CENTER: return begin + (end - begin) / 2 + edge->Offset;
    case SKIN_ORIGIN_END: return end + edge->Offset;
    default: REPORT_ERR(); return begin + edge->Offset;
    }
}

namespace AdvWindow {

namespace {
// Zero is a real wait time, so the fields that can fall back to the player's settings start at -1
// instead.
void InitTextInfo(SSkinTextInfo* t) {
    memset(t, 0, sizeof(*t));
    t->TextFontSize = 1;
    t->RubyFontSize = 1;
    t->CharFeedTime = -1;
    t->PageFeedBase = -1;
    t->PageFeedPerChar = -1;
}

// A copy of a layer block of a known kind, or null.
USkinLayer* CopyLayer(const SSkinLayerHeader* layer) {
    USkinLayer* copy = new (std::nothrow) USkinLayer;
    if (!copy) return nullptr;
    // The two layer kinds differ in size; clearing first leaves no stray bytes behind the smaller
    // one.
    memset(copy, 0, sizeof(*copy));
    // Reads just the struct that Kind names, because the caller's block may be shorter than the
    // union. Kind must have been checked before this.
    if (layer->Kind == SKIN_LAYER_VARIABLE)
        copy->Variable = *reinterpret_cast<const SSkinVariableLayer*>(layer);
    else
        copy->Fixed = *reinterpret_cast<const SSkinFixedLayer*>(layer);
    return copy;
}
}  // namespace

// --- one window ---

CWindowSkinInfo::CWindowSkinInfo() { InitTextInfo(&m_text); }

CWindowSkinInfo::~CWindowSkinInfo() { ClearLayers(); }

HRESULT CWindowSkinInfo::AddLayer(const SSkinLayerHeader* layer) {
    if (!layer || (layer->Kind != SKIN_LAYER_VARIABLE && layer->Kind != SKIN_LAYER_FIXED)) FAIL_RETURN(E_INVALIDARG);
    // A frame that could never be drawn is refused here, while the skin loads.
    if (layer->Kind == SKIN_LAYER_VARIABLE) {
        const SPolyWindowDesc desc = VariableLayerDesc(*reinterpret_cast<const SSkinVariableLayer*>(layer));
        HRESULT hr = CheckPolyWindowDesc(&desc);
        if (FAILED(hr)) FAIL_RETURN(hr);
    }
    USkinLayer* copy = CopyLayer(layer);
    if (!copy) FAIL_RETURN(E_OUTOFMEMORY);
    try {
        // The vector may throw while growing; the copy is not yet owned by it then and has to be
        // freed here.
        m_layers.push_back(copy);
    } catch (const std::bad_alloc&) {
        delete copy;
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    return S_OK;
}

void CWindowSkinInfo::ClearLayers() {
    for (USkinLayer* layer : m_layers) delete layer;
    m_layers.clear();
}

HRESULT CWindowSkinInfo::SetTextInfo(const SSkinTextInfo* text) {
    if (!text) FAIL_RETURN(E_INVALIDARG);
    m_text = *text;
    return S_OK;
}

HRESULT CWindowSkinInfo::GetTextInfo(SSkinTextInfo* text) const {
    if (!text) FAIL_RETURN(E_INVALIDARG);
    *text = m_text;
    return S_OK;
}

// Null stores -1 in both fields, which differs from the 0, 0 of a new object.
HRESULT CWindowSkinInfo::SetMaxSize(const SIZE* size) {
    m_maxSize = size ? *size : SIZE{-1, -1};
    return S_OK;
}

HRESULT CWindowSkinInfo::SetMinSize(const SIZE* size) {
    m_minSize = size ? *size : SIZE{-1, -1};
    return S_OK;
}

// Null selects 100 by 100. Zero is accepted, negative sizes are refused and leave the old value in
// place.
HRESULT CWindowSkinInfo::SetDefaultSize(const SIZE* size) {
    if (!size) {
        m_defaultSize = SIZE{100, 100};
        return S_OK;
    }
    if (size->cx < 0 || size->cy < 0) FAIL_RETURN(E_INVALIDARG);
    m_defaultSize = *size;
    return S_OK;
}

HRESULT CWindowSkinInfo::GetMaxSize(SIZE* size) const {
    if (!size) FAIL_RETURN(E_INVALIDARG);
    *size = m_maxSize;
    return S_OK;
}

HRESULT CWindowSkinInfo::GetMinSize(SIZE* size) const {
    if (!size) FAIL_RETURN(E_INVALIDARG);
    *size = m_minSize;
    return S_OK;
}

HRESULT CWindowSkinInfo::GetDefaultSize(SIZE* size) const {
    if (!size) FAIL_RETURN(E_INVALIDARG);
    *size = m_defaultSize;
    return S_OK;
}

HRESULT CWindowSkinInfo::CopyFrom(const CWindowSkinInfo* other) {
    if (!other) FAIL_RETURN(E_INVALIDARG);
    // Must come before ClearLayers, or copying an object onto itself would delete the layers it is
    // about to read.
    if (other == this) return S_OK;
    ClearLayers();
    m_maxSize = other->m_maxSize;
    m_minSize = other->m_minSize;
    m_defaultSize = other->m_defaultSize;
    m_text = other->m_text;
    for (const USkinLayer* layer : other->m_layers) {
        // AddLayer checks the layer again and makes a separate copy. If it fails, the sizes, the
        // text and the layers copied so far stay changed.
        HRESULT hr = AddLayer(&layer->Header);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

// Base and per-character wait fall back to the player's settings independently, each when
// negative. A base of 500 and 40 per character give 500 + 20 * 40 = 1300 for 20 characters.
int32_t CWindowSkinInfo::GetAutoPageWait(int32_t characters) const {
    const int32_t base = m_text.PageFeedBase >= 0 ? m_text.PageFeedBase : static_cast<int32_t>(g_systemInf.GetAutoPageWaitBase());
    const int32_t perChar =
        m_text.PageFeedPerChar >= 0 ? m_text.PageFeedPerChar : static_cast<int32_t>(g_systemInf.GetAutoPageWaitPerChar());
    return base + characters * perChar;
}

// --- one skin ---

CSkinInfo::CSkinInfo() : m_messageBlock(&m_message) {
    m_imageSet[0] = 0;
    memset(&m_nameBlock, 0, sizeof(m_nameBlock));
    memset(&m_faceBlock, 0, sizeof(m_faceBlock));
    m_nameBlock.Window = &m_name;
    m_faceBlock.Window = &m_face;
    // A cleared icon has FrameCount 0, which SetWaitIcon refuses, so an unset slot can be told
    // from a set one.
    memset(m_icons, 0, sizeof(m_icons));
    memset(m_hiddenIcons, 0, sizeof(m_hiddenIcons));
}

CSkinInfo::~CSkinInfo() = default;

HRESULT CSkinInfo::SetImageSetName(const wchar_t* name) {
    // The buffer has one element more than kSkinNameChars, so a name of exactly 260 characters
    // still fits with its terminator.
    if (!name || wcslen(name) > kSkinNameChars) FAIL_RETURN(E_INVALIDARG);
    wcscpy(m_imageSet, name);
    return S_OK;
}

HRESULT CSkinInfo::GetImageSetName(wchar_t* buffer) const {
    if (!buffer) FAIL_RETURN(E_INVALIDARG);
    wcscpy(buffer, m_imageSet);
    return S_OK;
}

HRESULT CSkinInfo::SetDefaultPosition(int32_t x, int32_t y) {
    m_defaultPosition = POINT{x, y};
    return S_OK;
}

HRESULT CSkinInfo::SetDefaultPosition(const POINT* position) {
    m_defaultPosition = position ? *position : POINT{0, 0};
    return S_OK;
}

namespace {
HRESULT SetEdges(SSkinEdge* target, const SSkinEdge* h, const SSkinEdge* v) {
    if (!h && !v) FAIL_RETURN(E_INVALIDARG);
    // Both edges are checked before either is written, so a bad one leaves the target unchanged. A
    // null edge keeps that axis as it was.
    if ((h && (h->Origin < 0 || h->Origin > 2)) || (v && (v->Origin < 0 || v->Origin > 2))) FAIL_RETURN(E_INVALIDARG);
    if (h) target[0] = *h;
    if (v) target[1] = *v;
    return S_OK;
}

HRESULT GetEdges(const SSkinEdge* source, SSkinEdge* h, SSkinEdge* v) {
    if (!h && !v) FAIL_RETURN(E_INVALIDARG);
    if (h) *h = source[0];
    if (v) *v = source[1];
    return S_OK;
}
}  // namespace

HRESULT CSkinInfo::SetNamePosition(const SSkinEdge* h, const SSkinEdge* v) { return SetEdges(m_nameBlock.Position, h, v); }
HRESULT CSkinInfo::SetFacePosition(const SSkinEdge* h, const SSkinEdge* v) { return SetEdges(m_faceBlock.Position, h, v); }
HRESULT CSkinInfo::SetFaceOffset(const SSkinEdge* h, const SSkinEdge* v) { return SetEdges(m_faceBlock.Face, h, v); }
HRESULT CSkinInfo::GetNamePosition(SSkinEdge* h, SSkinEdge* v) const { return GetEdges(m_nameBlock.Position, h, v); }
HRESULT CSkinInfo::GetFacePosition(SSkinEdge* h, SSkinEdge* v) const { return GetEdges(m_faceBlock.Position, h, v); }
HRESULT CSkinInfo::GetFaceOffset(SSkinEdge* h, SSkinEdge* v) const { return GetEdges(m_faceBlock.Face, h, v); }

HRESULT CSkinInfo::SetWaitIcon(bool shown, uint32_t kind, const SSkinWaitIcon* icon) {
    // Opacity values from 2 up mean a fixed value plus 2, so the highest accepted, 257, stands for
    // 255. A source of zero width or height passes.
    if (kind >= kSkinWaitIconKinds || !icon || icon->Blend >= 8 || icon->Opacity >= 258 || icon->Source[2] < 0 ||
        icon->Source[3] < 0 || icon->FrameCount == 0 || icon->Interval == 0)
        FAIL_RETURN(E_INVALIDARG);
    (shown ? m_icons : m_hiddenIcons)[kind] = *icon;
    return S_OK;
}

HRESULT CSkinInfo::GetWaitIcon(bool shown, uint32_t kind, SSkinWaitIcon* icon) const {
    if (kind >= kSkinWaitIconKinds || !icon) FAIL_RETURN(E_INVALIDARG);
    *icon = (shown ? m_icons : m_hiddenIcons)[kind];
    return S_OK;
}

HRESULT CSkinInfo::CopyFrom(const CSkinInfo* other) {
    if (!other) FAIL_RETURN(E_INVALIDARG);
    if (other == this) return S_OK;
    wcscpy(m_imageSet, other->m_imageSet);
    m_defaultPosition = other->m_defaultPosition;
    HRESULT hr = m_message.CopyFrom(&other->m_message);
    if (SUCCEEDED(hr)) hr = m_name.CopyFrom(&other->m_name);
    if (SUCCEEDED(hr)) hr = m_face.CopyFrom(&other->m_face);
    // On failure the image set name, the position and perhaps some windows are already replaced,
    // while the blocks, icons and options are still the old ones.
    if (FAILED(hr)) return REPORT_HR(hr);
    m_nameBlock = other->m_nameBlock;
    m_faceBlock = other->m_faceBlock;
    m_messageBlock = &m_message;
    // The block assignments above also copied the other skin's window pointers. Without this step
    // the skin would refer to windows it doesn't own, which may be destroyed first.
    m_nameBlock.Window = &m_name;
    m_faceBlock.Window = &m_face;
    memcpy(m_icons, other->m_icons, sizeof(m_icons));
    memcpy(m_hiddenIcons, other->m_hiddenIcons, sizeof(m_hiddenIcons));
    m_options = other->m_options;
    return S_OK;
}

const wchar_t* GetSkinInfoEmptyName() { return L""; }

}  // namespace AdvWindow
