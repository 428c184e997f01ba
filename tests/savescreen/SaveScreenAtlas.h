// The save screen's picture atlas for the tests: every texel tells where it lies (red u / 4,
// green v / 4, blue 0x80, opaque), so that a wrong rectangle or place shows as a wrong colour.
#pragma once
#include <cstdint>
#include <vector>

#include "common/DeviceFixture.h"
#include "common/WagWriter.h"

inline uint32_t AtlasRgb(int u, int v) {
    return static_cast<uint32_t>(u / 4) << 16 | static_cast<uint32_t>(v / 4) << 8 | 0x80;
}

inline std::vector<uint8_t> MakeSaveScreenAtlas() {
    SWagRgbaPicture picture;
    picture.Width = picture.Height = 1024;
    picture.Pixels.assign(1024 * 1024 * 4, 0);
    for (int v = 0; v < 1024; ++v)
        for (int u = 0; u < 1024; ++u) {
            uint8_t* p = &picture.Pixels[(static_cast<size_t>(v) * 1024 + u) * 4];
            p[0] = static_cast<uint8_t>(u / 4);
            p[1] = static_cast<uint8_t>(v / 4);
            p[2] = 0x80;
            p[3] = 0xFF;
        }
    return WagOfPicture(picture);
}
