/*
 * Turns a window skin into layer objects and keeps them placed, faded and drawn. Setup builds one
 * layer per skin record and swaps the new stack in as a whole. The position, size and opacity
 * setters only store a value and set a mark; Update then passes the rectangle and three opacity
 * bytes to each layer's Layout, and Draw runs Update before it draws. The render owns its layers
 * but only points at the texture list and textures, so these must outlive their use here. A mask
 * goes straight to the present layers and is not remembered by the render.
 */
#include "Common/WindowControl/WindowRender.h"

#include <algorithm>
#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/WindowControl/SkinDatabase.h"
#include "Lib/app/Report.h"

namespace AdvWindow {

// The fixed choices are stored shifted up, past the two special values. With the offset of 2, a
// choice of 130 gives 128 and 257 gives 255; 258 and above fall through to opaque.
uint8_t ChooseLayerOpacity(uint32_t choice, uint8_t base, uint8_t frame) {
    if (choice == SKIN_OPACITY_BASE) return base;
    if (choice == SKIN_OPACITY_FRAME) return frame;
    if (choice <= 257) return static_cast<uint8_t>(choice - SKIN_OPACITY_FIXED);
    return 255;
}

// --- variable layer: a nine-part frame inside edges resolved from the window rectangle ---

SPolyWindowDesc VariableLayerDesc(const SSkinVariableLayer& block) {
    SPolyWindowDesc desc = {};
    desc.Left = block.Frame[0];
    desc.Right = block.Frame[1];
    desc.Top = block.Frame[2];
    desc.Bottom = block.Frame[3];
    desc.HCenter = block.Frame[4];
    desc.VCenter = block.Frame[5];
    for (uint32_t i = 0; i < POLY_PART_COUNT; ++i)
        desc.Parts[i] = {block.Parts[i].X, block.Parts[i].Y, block.Parts[i].Mode};
    desc.MinSize = {block.MinSize[0], block.MinSize[1]};
    desc.MaxSize = {block.MaxSize[0], block.MaxSize[1]};
    // The skin's margins are resolved against the window rectangle in Layout, so the frame itself
    // gets none.
    desc.AreaMargin = {0, 0, 0, 0};
    return desc;
}

HRESULT CWindowRender_VariableLayer::Setup(const SSkinVariableLayer* block, CTexture* texture) {
    if (!block || !texture) FAIL_RETURN(E_INVALIDARG);
    // The offsets are converted into a member, not a local, so the array handed to the frame lives
    // as long as the layer does.
    for (uint32_t i = 0; i < kSkinStatusCount; ++i) m_status[i] = {block->Status[i].X, block->Status[i].Y};
    SPolyWindowDesc desc = VariableLayerDesc(*block);
    desc.StatusOffsets = m_status;
    desc.StatusCount = kSkinStatusCount;
    desc.Texture = texture;
    HRESULT hr = m_frame.Setup(&desc);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Edges and opacity are taken over only after the frame accepted the description, so a refused
    // one leaves them as they were.
    std::copy(block->Margin, block->Margin + 4, m_edges);
    m_opacity = block->Opacity;
    m_blend = block->Blend;  // kept; the frame draws in the Normal blend
    return S_OK;
}

// Each edge is resolved on its own axis, from the window's start and end there, so a layer can
// stretch with the window or hang on one side of it.
HRESULT CWindowRender_VariableLayer::Layout(const POINT* p, const SIZE* s, uint8_t base, uint8_t frame,
                                            uint8_t overall) {
    if (!p || !s) FAIL_RETURN(E_INVALIDARG);
    const int32_t left = ResolveSkinEdge(p->x, p->x + s->cx, &m_edges[0]);
    const int32_t top = ResolveSkinEdge(p->y, p->y + s->cy, &m_edges[1]);
    const int32_t right = ResolveSkinEdge(p->x, p->x + s->cx, &m_edges[2]);
    const int32_t bottom = ResolveSkinEdge(p->y, p->y + s->cy, &m_edges[3]);
    // Edges that cross give an empty frame, never a negative size: left 120 and right 100 give x
    // 100 and width 0.
    const int32_t x = std::min(left, right), y = std::min(top, bottom);
    HRESULT hr = m_frame.SetPosition(x, y);
    if (SUCCEEDED(hr)) hr = m_frame.SetSize(right - x, bottom - y);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The product is formed in 32 bits and divided last, rounding down: a choice of 128 under an
    // overall opacity of 128 gives 16384 / 255 = 64.
    const uint32_t alpha = static_cast<uint32_t>(ChooseLayerOpacity(m_opacity, base, frame)) * overall / 255;
    m_frame.SetAlpha(static_cast<uint8_t>(alpha));
    // Kept for SetMaskTexture, which receives no opacity of its own.
    m_overall = overall;
    if (FAILED(hr = m_frame.Update())) return REPORT_HR(hr);
    return S_OK;
}

HRESULT CWindowRender_VariableLayer::Draw(CGraphics* graphics, const RECT* clip) {
    HRESULT hr = m_frame.Draw(graphics, clip);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// The mask takes the overall opacity of the last Layout, which is 0 before the first one.
HRESULT CWindowRender_VariableLayer::SetMaskTexture(CTexture* mask, const RECT* rect) {
    HRESULT hr = m_frame.SetMask(mask, rect, m_overall);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// --- fixed layer: one picture placed by two edges ---

HRESULT CWindowRender_FixedLayer::Setup(const SSkinFixedLayer* block, CVTexture* texture) {
    if (!block || !texture) FAIL_RETURN(E_INVALIDARG);
    m_edges[0] = block->Margin[0];
    m_edges[1] = block->Margin[1];
    m_opacity = block->Opacity;
    m_blend = block->Blend;
    std::copy(block->Status, block->Status + kSkinStatusCount, m_status);
    m_texture = texture;
    // The skin stores left, top, width and height, while drawing wants edges: 10, 20, 100, 50
    // becomes 10, 20, 110, 70.
    m_source = {block->Source[0], block->Source[1], block->Source[0] + block->Source[2],
                block->Source[1] + block->Source[3]};
    return S_OK;
}

// Only the top left corner is resolved; the picture keeps its source size whatever the window's
// size.
HRESULT CWindowRender_FixedLayer::Layout(const POINT* p, const SIZE* s, uint8_t base, uint8_t frame,
                                         uint8_t overall) {
    if (!p || !s) FAIL_RETURN(E_INVALIDARG);
    m_position.x = ResolveSkinEdge(p->x, p->x + s->cx, &m_edges[0]);
    m_position.y = ResolveSkinEdge(p->y, p->y + s->cy, &m_edges[1]);
    m_alpha = static_cast<int32_t>(static_cast<uint32_t>(ChooseLayerOpacity(m_opacity, base, frame)) * overall / 255);
    // The mask alpha leaves out the layer's own opacity choice, so the masked pass can show even
    // where the picture's own alpha is 0.
    m_maskAlpha = static_cast<int32_t>(static_cast<uint32_t>(overall) * frame / 255);
    return S_OK;
}

HRESULT CWindowRender_FixedLayer::Draw(CGraphics* graphics, const RECT* clip) {
    if (!graphics || !m_texture) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr;
    if (m_mask && m_maskAlpha > 0) {
        // The picture through the mask first: the mask rectangle spans the logical screen, its
        // colour modulates the picture's, at the mask alpha.
        graphics->ApplyStateBlock();
        graphics->SetDefaultFilter(0);
        graphics->SetDefaultFilter(1);
        const SFloatRect maskRect = {static_cast<float>(m_maskRect.left), static_cast<float>(m_maskRect.top),
                                     static_cast<float>(m_maskRect.right), static_cast<float>(m_maskRect.bottom)};
        hr = DrawSpriteScreenTexturedToDevice(graphics->GetDevice(), clip, static_cast<float>(m_position.x),
                                              static_cast<float>(m_position.y), m_texture->GetTexture(), &m_source,
                                              m_texture->GetEdge(), 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
                                              static_cast<uint16_t>(std::min(m_maskAlpha, 255)), m_mask->GetTexture(),
                                              &maskRect, m_mask->GetEdge(), true, 0.0f);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    // This test comes after the masked pass so that it skips the plain picture only. The alpha
    // starts at -1, so the plain picture is not drawn before the first Layout.
    if (m_alpha <= 0) return S_OK;
    graphics->ApplyStateBlock();
    graphics->SetDefaultFilter(0);
    hr = DrawSprite(graphics, clip, m_position.x, m_position.y, m_texture, &m_source, 0.0f, 0.0f, 1.0f, 1.0f,
                            0.0f, 0xFFFFFF, static_cast<uint16_t>(m_alpha), m_blend, 0.0f);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// A null mask removes the present one, and the rectangle is then ignored; a mask without a
// rectangle is refused and changes nothing.
HRESULT CWindowRender_FixedLayer::SetMaskTexture(CTexture* mask, const RECT* rect) {
    if (mask && !rect) FAIL_RETURN(E_INVALIDARG);
    m_mask = mask;
    m_maskRect = mask ? *rect : RECT{0, 0, 0, 0};
    return S_OK;
}

// --- the render ---

// A skin that fails leaves the render with the layers it had.
HRESULT CWindowRender::Setup(const CWindowSkinInfo* skin, const CSkinVTextureList* textures) {
    if (!skin || !textures || textures->GetCount() == 0) FAIL_RETURN(E_INVALIDARG);
    // The old layers are set aside, not deleted, because AddLayer appends to the member list and a
    // failure must be able to bring them back.
    std::vector<CWindowLayerRender*> previous;
    previous.swap(m_layers);
    const CSkinVTextureList* previousTextures = m_textures;
    // Must be set before the loop, since AddLayer looks its textures up here.
    m_textures = textures;
    for (uint32_t i = 0; i < skin->GetLayerCount(); ++i) {
        HRESULT hr = AddLayer(skin->GetLayer(i));
        if (FAILED(hr)) {
            REPORT_HR(hr);
            ClearLayers();
            m_layers.swap(previous);
            // ClearLayers has just nulled the list pointer, so the old one is put back after it.
            m_textures = previousTextures;
            return hr;
        }
    }
    for (CWindowLayerRender* layer : previous) delete layer;
    m_marks |= MARK_POSITION | MARK_SIZE;
    // No opacity byte equals -1, so the next Update lays the new layers out.
    m_lastWindowOpacity = -1;
    m_frameOpacity = -1;
    return S_OK;
}

// The kind in the header decides which member of the block is read, so it is checked before the
// image index is. A layer joins the list only after its own Setup succeeded; until then it is
// deleted here on failure.
HRESULT CWindowRender::AddLayer(const USkinLayer* block) {
    if (!block) FAIL_RETURN(E_INVALIDARG);
    const uint32_t kind = block->Header.Kind;
    if (kind != SKIN_LAYER_VARIABLE && kind != SKIN_LAYER_FIXED) FAIL_RETURN(E_INVALIDARG);
    if (!m_textures) FAIL_RETURN(E_VM_MISSING);
    const int32_t image = kind == SKIN_LAYER_VARIABLE ? block->Variable.Image : block->Fixed.Image;
    if (image < 0) FAIL_RETURN(HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS));
    CVTexture* texture = nullptr;
    HRESULT hr = m_textures->GetTexture(static_cast<uint32_t>(image), &texture);
    if (FAILED(hr)) return hr;
    if (kind == SKIN_LAYER_VARIABLE) {
        auto* layer = new (std::nothrow) CWindowRender_VariableLayer;
        if (!layer) FAIL_RETURN(E_OUTOFMEMORY);
        if (FAILED(hr = layer->Setup(&block->Variable, texture))) {
            delete layer;
            return hr;
        }
        m_layers.push_back(layer);
    } else {
        auto* layer = new (std::nothrow) CWindowRender_FixedLayer;
        if (!layer) FAIL_RETURN(E_OUTOFMEMORY);
        if (FAILED(hr = layer->Setup(&block->Fixed, texture))) {
            delete layer;
            return hr;
        }
        m_layers.push_back(layer);
    }
    return S_OK;
}

// Forgets the texture list as well, so AddLayer fails until Setup supplies one again.
void CWindowRender::ClearLayers() {
    for (CWindowLayerRender* layer : m_layers) delete layer;
    m_layers.clear();
    m_textures = nullptr;
}

// Nothing moves yet: the layers follow at the next Update, so several changes in one frame cost
// one layout.
HRESULT CWindowRender::SetPosition(int32_t x, int32_t y) {
    m_position = {x, y};
    m_marks |= MARK_POSITION;
    return S_OK;
}

HRESULT CWindowRender::SetPosition(const POINT* position) {
    if (!position) FAIL_RETURN(E_INVALIDARG);
    return SetPosition(position->x, position->y);
}

// Zero is accepted; a negative size is refused and the old one stays.
HRESULT CWindowRender::SetSize(int32_t width, int32_t height) {
    if (width < 0 || height < 0) FAIL_RETURN(E_INVALIDARG);
    m_size = {width, height};
    m_marks |= MARK_SIZE;
    return S_OK;
}

HRESULT CWindowRender::SetSize(const SIZE* size) {
    if (!size) FAIL_RETURN(E_INVALIDARG);
    return SetSize(size->cx, size->cy);
}

// The limit comes before the cast, which would otherwise turn 300 into 44.
uint8_t PlayerWindowOpacity() { return static_cast<uint8_t>(std::min<uint32_t>(g_systemInf.GetWindowOpacity(), 255)); }

// The limit of 255 means the initial 256, which draws nothing, cannot be set again from outside.
HRESULT CWindowRender::SetOpacity(uint32_t opacity) {
    m_opacity = std::min<uint32_t>(opacity, 255);
    m_marks |= MARK_OPACITY;
    return S_OK;
}

// The player's setting sends no mark, so it is read on each call and compared with the value last
// used. With no mark and the same setting the layers keep their layout.
HRESULT CWindowRender::Update() {
    const uint8_t base = PlayerWindowOpacity();
    if (m_marks == 0 && base == m_lastWindowOpacity) return S_OK;
    m_lastWindowOpacity = base;
    const uint8_t frame = static_cast<uint8_t>(m_frameOpacity);
    const uint8_t overall = static_cast<uint8_t>(m_opacity);
    for (CWindowLayerRender* layer : m_layers) {
        HRESULT hr = layer->Layout(&m_position, &m_size, base, frame, overall);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    // Cleared only once every layer is laid out, so marked changes survive a pass that failed.
    m_marks = 0;
    return S_OK;
}

// Later layers paint over earlier ones. The first layer that fails ends the drawing, leaving those
// after it undrawn.
HRESULT CWindowRender::Draw(CGraphics* graphics, const RECT* clip) {
    if (!graphics) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr = Update();
    if (FAILED(hr)) return hr;
    for (CWindowLayerRender* layer : m_layers) {
        if (FAILED(hr = layer->Draw(graphics, clip))) return REPORT_HR(hr);
    }
    return S_OK;
}

// Layers built by a later Setup start without a mask, so it must be given again. Variable layers
// use the opacity of their last Layout, so run Update first when the opacity has just changed.
HRESULT CWindowRender::SetMaskTexture(CTexture* mask, const RECT* rect) {
    for (CWindowLayerRender* layer : m_layers) {
        HRESULT hr = layer->SetMaskTexture(mask, rect);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

}  // namespace AdvWindow
