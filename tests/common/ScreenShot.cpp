#include "common/ScreenShot.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Lib/user/wag/Png.h"
#include "common/ProgramDriver.h"
#include "common/TestSupport.h"

bool LoadShot(const std::wstring& path, SShot* shot) {
    CPng png;
    if (png.LoadFromPath(path.c_str(), nullptr, nullptr, nullptr, nullptr) != WAG_OK) return false;
    shot->Width = png.GetWidth();
    shot->Height = png.GetHeight();
    shot->Rgba.resize(static_cast<size_t>(shot->Width) * shot->Height * 4);
    for (uint32_t y = 0; y < shot->Height; ++y)
        std::memcpy(&shot->Rgba[static_cast<size_t>(y) * shot->Width * 4],
                    png.GetPixels() + static_cast<size_t>(y) * png.GetPitch(), static_cast<size_t>(shot->Width) * 4);
    return true;
}

bool TakeShot(HWND window, const std::wstring& folder, uint32_t number, SShot* shot, DWORD timeoutMs) {
    static const UINT message = RegisterWindowMessageW(L"VelmoraTestShot");
    const std::wstring path = folder + L"\\shot-" + std::to_wstring(number) + L".png";
    DeleteFileW(path.c_str());
    if (!PostMessageW(window, message, number, 0)) return false;
    // The file appears whole (it is written beside and renamed).
    return WaitUntil([&] { return LoadShot(path, shot); }, timeoutMs);
}

namespace {
bool Fits(const SShot& shot, const RECT& area) {
    return area.left >= 0 && area.top >= 0 && area.left < area.right && area.top < area.bottom &&
           static_cast<uint32_t>(area.right) <= shot.Width && static_cast<uint32_t>(area.bottom) <= shot.Height;
}
}  // namespace

double MeanDifference(const SShot& a, const SShot& b, const RECT& area) {
    if (a.Width != b.Width || a.Height != b.Height || !Fits(a, area)) return -1;
    uint64_t sum = 0;
    for (LONG y = area.top; y < area.bottom; ++y)
        for (LONG x = area.left; x < area.right; ++x)
            for (int c = 0; c < 3; ++c) sum += static_cast<uint64_t>(std::abs(a.At(x, y)[c] - b.At(x, y)[c]));
    const uint64_t count = static_cast<uint64_t>(area.right - area.left) * (area.bottom - area.top) * 3;
    return static_cast<double>(sum) / static_cast<double>(count);
}

size_t CountDifferentPixels(const SShot& a, const SShot& b, const RECT& area, int tolerance) {
    if (a.Width != b.Width || a.Height != b.Height || !Fits(a, area)) return SIZE_MAX;
    size_t count = 0;
    for (LONG y = area.top; y < area.bottom; ++y)
        for (LONG x = area.left; x < area.right; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(a.At(x, y)[c] - b.At(x, y)[c]) > tolerance) {
                    ++count;
                    break;
                }
    return count;
}

int LuminanceSpread(const SShot& shot, const RECT& area) {
    if (!Fits(shot, area)) return -1;
    int low = 255, high = 0;
    for (LONG y = area.top; y < area.bottom; ++y)
        for (LONG x = area.left; x < area.right; ++x) {
            const uint8_t* p = shot.At(x, y);
            const int luminance = (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
            low = std::min(low, luminance);
            high = std::max(high, luminance);
        }
    return high - low;
}

bool SaveShot(const SShot& shot, const std::wstring& path) {
    CPng png;
    if (shot.Width == 0 || png.Create(shot.Width, shot.Height) != WAG_OK) return false;
    for (uint32_t y = 0; y < shot.Height; ++y)
        std::memcpy(png.GetPixels() + static_cast<size_t>(y) * png.GetPitch(),
                    &shot.Rgba[static_cast<size_t>(y) * shot.Width * 4], static_cast<size_t>(shot.Width) * 4);
    png.SetColorIndex(PNG_INDEX_RGB);
    return png.SaveToPath(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr) == WAG_OK;
}

void KeepShot(const SShot& shot, const wchar_t* name) { SaveShot(shot, ProgramFolder() + name + L".png"); }

SShot ShrinkShot(const SShot& shot, uint32_t factor) {
    SShot small;
    if (factor == 0 || shot.Width < factor || shot.Height < factor) return small;
    small.Width = shot.Width / factor;
    small.Height = shot.Height / factor;
    small.Rgba.resize(static_cast<size_t>(small.Width) * small.Height * 4);
    for (uint32_t y = 0; y < small.Height; ++y)
        for (uint32_t x = 0; x < small.Width; ++x)
            for (int c = 0; c < 4; ++c) {
                uint32_t sum = 0;
                for (uint32_t dy = 0; dy < factor; ++dy)
                    for (uint32_t dx = 0; dx < factor; ++dx) sum += shot.At(x * factor + dx, y * factor + dy)[c];
                small.Rgba[(static_cast<size_t>(y) * small.Width + x) * 4 + c] = static_cast<uint8_t>(sum / (factor * factor));
            }
    return small;
}
