// The frame of one skinned window (message, name or face window): a stack of layers from the
// window's skin, each a nine-part frame that follows the window's size (variable) or one
// picture placed relative to the window (fixed). The render places every layer from the window
// rectangle, combines the player's window opacity, the frame opacity and the window's overall
// opacity (which the open and close fade drives), and draws the layers in skin order.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "Common/WindowControl/PolyWindow.h"
#include "Common/WindowControl/SkinInfo.h"

class CGraphics;
class CTexture;
class CVTexture;

namespace AdvWindow {

class CSkinVTextureList;

// A layer's opacity from its skin choice: Base, Frame, a fixed value (stored + 2) or 255.
uint8_t ChooseLayerOpacity(uint32_t choice, uint8_t base, uint8_t frame);
// The frame of a variable layer, without status offsets and texture. CheckPolyWindowDesc on it
// tells whether the layer can ever be drawn.
SPolyWindowDesc VariableLayerDesc(const SSkinVariableLayer& block);
// The player's window opacity setting as an opacity byte: a stored value above 255 is opaque.
uint8_t PlayerWindowOpacity();

class CWindowLayerRender {
public:
    virtual ~CWindowLayerRender() = default;
    virtual int IsFixed() const = 0;
    virtual HRESULT Draw(CGraphics* graphics, const RECT* clip) = 0;
    virtual HRESULT Layout(const POINT* position, const SIZE* size, uint8_t base, uint8_t frame, uint8_t overall) = 0;
    virtual HRESULT SetMaskTexture(CTexture* mask, const RECT* rect) = 0;
};

class CWindowRender_VariableLayer : public CWindowLayerRender {
public:
    HRESULT Setup(const SSkinVariableLayer* block, CTexture* texture);
    int IsFixed() const override { return 0; }
    HRESULT Draw(CGraphics* graphics, const RECT* clip) override;
    HRESULT Layout(const POINT* position, const SIZE* size, uint8_t base, uint8_t frame, uint8_t overall) override;
    HRESULT SetMaskTexture(CTexture* mask, const RECT* rect) override;
    const CPolyWindow& GetFrame() const { return m_frame; }

private:
    CPolyWindow m_frame;
    SSkinEdge m_edges[4] = {};  // left, top, right, bottom
    uint32_t m_opacity = SKIN_OPACITY_BASE;
    uint32_t m_blend = 0;
    uint8_t m_overall = 0;
    POINT m_status[kSkinStatusCount] = {};
};

class CWindowRender_FixedLayer : public CWindowLayerRender {
public:
    HRESULT Setup(const SSkinFixedLayer* block, CVTexture* texture);
    int IsFixed() const override { return 1; }
    HRESULT Draw(CGraphics* graphics, const RECT* clip) override;
    HRESULT Layout(const POINT* position, const SIZE* size, uint8_t base, uint8_t frame, uint8_t overall) override;
    HRESULT SetMaskTexture(CTexture* mask, const RECT* rect) override;
    POINT GetPosition() const { return m_position; }
    int32_t GetAlpha() const { return m_alpha; }
    int32_t GetMaskAlpha() const { return m_maskAlpha; }

private:
    SSkinEdge m_edges[2] = {};  // x, y
    uint32_t m_opacity = SKIN_OPACITY_BASE;
    uint32_t m_blend = 0;
    SSkinPoint m_status[kSkinStatusCount] = {};
    CVTexture* m_texture = nullptr;
    RECT m_source = {0, 0, 0, 0};
    POINT m_position = {0, 0};
    int32_t m_alpha = -1;
    CTexture* m_mask = nullptr;
    RECT m_maskRect = {0, 0, 0, 0};
    int32_t m_maskAlpha = 255;
};

class CWindowRender {
public:
    CWindowRender() = default;
    virtual ~CWindowRender() { ClearLayers(); }
    CWindowRender(const CWindowRender&) = delete;
    CWindowRender& operator=(const CWindowRender&) = delete;

    HRESULT Setup(const CWindowSkinInfo* skin, const CSkinVTextureList* textures);
    void ClearLayers();
    HRESULT SetPosition(int32_t x, int32_t y);
    HRESULT SetPosition(const POINT* position);
    HRESULT SetSize(int32_t width, int32_t height);
    HRESULT SetSize(const SIZE* size);
    HRESULT SetOpacity(uint32_t opacity);
    HRESULT Update();
    HRESULT Draw(CGraphics* graphics, const RECT* clip);
    HRESULT SetMaskTexture(CTexture* mask, const RECT* rect);

    POINT GetPosition() const { return m_position; }
    SIZE GetSize() const { return m_size; }
    uint32_t GetOpacity() const { return m_opacity; }
    uint32_t GetLayerCount() const { return static_cast<uint32_t>(m_layers.size()); }
    CWindowLayerRender* GetLayer(uint32_t index) const { return index < m_layers.size() ? m_layers[index] : nullptr; }
    bool HasTextures() const { return m_textures != nullptr; }

private:
    enum : uint32_t { MARK_POSITION = 0x1, MARK_SIZE = 0x2, MARK_OPACITY = 0x4 };
    HRESULT AddLayer(const USkinLayer* block);

    std::vector<CWindowLayerRender*> m_layers;
    const CSkinVTextureList* m_textures = nullptr;
    uint32_t m_marks = 0;
    POINT m_position = {0, 0};
    SIZE m_size = {0, 0};
    int32_t m_lastWindowOpacity = -1;
    int32_t m_frameOpacity = -1;  // passed on as a byte: 255
    uint32_t m_opacity = 256;     // a new render draws nothing until SetOpacity (256 becomes the byte 0)
};

}  // namespace AdvWindow
