// A real device on a test window, for the window tests that draw and read back.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"

constexpr uint32_t kWindowBackground = 0xFF608090;

inline bool NearColor(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

class CWindowScreenShot {
public:
    explicit CWindowScreenShot(IDirect3DDevice9* device);
    uint32_t At(int x, int y) const { return m_pixels[y * 1280 + x] | 0xFF000000; }

private:
    std::vector<uint32_t> m_pixels;
};

class WindowDevice : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    CWindowScreenShot Shot();
    static void FillTexture(CSTexture* texture, uint32_t (*texel)(int, int));

    IDirect3D9* m_d3d = nullptr;
    HWND m_window = nullptr;
    bool m_inScene = false;
};
