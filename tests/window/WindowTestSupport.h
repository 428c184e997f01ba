// The usual device on a test window, cleared and inside a scene, for the window tests that
// draw and read back.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/WindowControl/SkinInfo.h"
#include "common/DeviceFixture.h"

constexpr uint32_t kWindowBackground = 0xFF608090;

// Adds a layer block to a skin window through the layer union, as the skin reader does.
template <class TBlock>
HRESULT AddSkinLayer(AdvWindow::CWindowSkinInfo& window, const TBlock& block) {
    USkinLayer layer = {};
    if constexpr (std::is_same_v<TBlock, SSkinVariableLayer>)
        layer.Variable = block;
    else
        layer.Fixed = block;
    return window.AddLayer(&layer.Header);
}

class CWindowScreenShot {
public:
    explicit CWindowScreenShot(IDirect3DDevice9* device) : m_pixels(device) {}
    uint32_t At(int x, int y) const { return m_pixels.Argb(x, y); }

private:
    CScreenPixels m_pixels;
};

class WindowDevice : public DeviceFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    CWindowScreenShot Shot();

    bool m_inScene = false;
};
