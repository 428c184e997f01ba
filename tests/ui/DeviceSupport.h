// The usual device for the drawing tests, a texture of coloured cells and read-back of the
// render target.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "common/DeviceFixture.h"

constexpr uint32_t kUiBackground = 0xFF203040;

class UiDeviceTest : public DeviceFixture {
public:
    void TearDown() override;
    void BeginFrame();  // clears to the background and begins a scene
    void EndFrame();    // ends the scene and reads the target back
    uint32_t At(int x, int y) const { return m_shot.Argb(x, y); }
    // A 64 x 64 texture whose 16 x 16 cells (column i % 4, row i / 4) have the colour CellColor(i).
    CVTexture* MakeCellTexture();
    static uint32_t CellColor(int index) {
        return 0xFF000000u | static_cast<uint32_t>(0x20 + index * 0x0E) << 16 |
               static_cast<uint32_t>(0xF0 - index * 0x0E) << 8 | static_cast<uint32_t>(0x40 + (index & 1) * 0x80);
    }
    static RECT CellRect(int index) {
        const int x = (index % 4) * 16, y = (index / 4) * 16;
        return {x, y, x + 16, y + 16};
    }
    // The cell whose colour a pixel shows, or -1.
    int CellAt(int x, int y) const;

    CSTexture m_source;
    CVTexture* m_texture = nullptr;
    CScreenPixels m_shot;
    bool m_inScene = false;
};
