// The save screen's picture atlas for the tests: every texel tells where it lies (red u / 4,
// green v / 4, blue 0x80, opaque), so that a wrong rectangle or place shows as a wrong colour.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/DeviceFixture.h"
#include "common/TestSupport.h"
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

// Writes the read-back screen as a binary PPM picture (for looking at it outside the test).
inline bool WriteScreenShot(const CScreenPixels& screen, const std::wstring& path) {
    const std::string head = "P6\n" + std::to_string(screen.Width) + " " + std::to_string(screen.Height) + "\n255\n";
    std::vector<uint8_t> ppm(head.begin(), head.end());
    for (uint32_t p : screen.Pixels) {
        ppm.push_back(static_cast<uint8_t>(p >> 16));
        ppm.push_back(static_cast<uint8_t>(p >> 8));
        ppm.push_back(static_cast<uint8_t>(p));
    }
    return WriteWholeFile(path, ppm);
}
