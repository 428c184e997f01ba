/*
 * Gets pictures of a running program's screen and measures them for the tests. A request goes to
 * the program's window as a posted message, and the answer comes back as a PNG file that is polled
 * for until it loads; ReadScreen instead copies the desktop itself through GDI. Both paths fill
 * the same tightly packed RGBA rows, so the comparing, shrinking and saving functions work on
 * either. The measuring functions check their area first and report one that doesn't fit with a
 * special value.
 */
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
    // Copied row by row, because the PNG's pitch may be wider than the packed Width * 4 bytes of
    // the shot.
    for (uint32_t y = 0; y < shot->Height; ++y)
        std::memcpy(&shot->Rgba[static_cast<size_t>(y) * shot->Width * 4],
                    png.GetPixels() + static_cast<size_t>(y) * png.GetPitch(), static_cast<size_t>(shot->Width) * 4);
    return true;
}

namespace {
bool RequestShot(HWND window, HWND printed, const std::wstring& folder, uint32_t number, SShot* shot,
                 DWORD timeoutMs) {
    // Registering the same string gives the same message number in every process of the session,
    // so the string must match the program's.
    static const UINT message = RegisterWindowMessageW(L"VelmoraTestShot");
    const std::wstring path = folder + L"\\shot-" + std::to_wstring(number) + L".png";
    // A picture left from an earlier request with this number would otherwise load at once and
    // pass for the new one.
    DeleteFileW(path.c_str());
    if (!PostMessageW(window, message, number, reinterpret_cast<LPARAM>(printed))) return false;
    // The file appears whole (it is written beside and renamed).
    return WaitUntil([&] { return LoadShot(path, shot); }, timeoutMs);
}
}  // namespace

bool TakeShot(HWND window, const std::wstring& folder, uint32_t number, SShot* shot, DWORD timeoutMs) {
    return RequestShot(window, nullptr, folder, number, shot, timeoutMs);
}

bool TakeWindowShot(HWND window, HWND printed, const std::wstring& folder, uint32_t number, SShot* shot,
                    DWORD timeoutMs) {
    // A null window is refused here, since RequestShot would pass it on as a request for the main
    // screen.
    return printed && RequestShot(window, printed, folder, number, shot, timeoutMs);
}

SShot ReadScreen(const RECT& area) {
    SShot shot;
    const LONG width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return shot;
    BITMAPINFO info{};
    // The negative height makes the bitmap top down, the row order SShot uses.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dc && bitmap) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        if (BitBlt(dc, 0, 0, width, height, screen, area.left, area.top, SRCCOPY)) {
            // GDI may batch its drawing; the bits may be read directly only after the flush.
            GdiFlush();
            shot.Width = static_cast<uint32_t>(width);
            shot.Height = static_cast<uint32_t>(height);
            shot.Rgba.resize(static_cast<size_t>(width) * height * 4);
            const uint8_t* from = static_cast<const uint8_t*>(bits);
            for (size_t i = 0; i < shot.Rgba.size(); i += 4) {
                // The bitmap holds blue, green, red; the first and third bytes change places. The
                // fourth byte carries no alpha after the copy, so it is set opaque.
                shot.Rgba[i] = from[i + 2], shot.Rgba[i + 1] = from[i + 1], shot.Rgba[i + 2] = from[i];
                shot.Rgba[i + 3] = 255;
            }
        }
        // The bitmap must be out of the device context before it is deleted.
        SelectObject(dc, old);
    }
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return shot;
}

namespace {
bool Fits(const SShot& shot, const RECT& area) {
    // The signs are checked before the casts, as a negative edge would turn into a huge unsigned
    // number. Empty areas fail too, which keeps the divisor in MeanDifference above zero.
    return area.left >= 0 && area.top >= 0 && area.left < area.right && area.top < area.bottom &&
           static_cast<uint32_t>(area.right) <= shot.Width && static_cast<uint32_t>(area.bottom) <= shot.Height;
}
}  // namespace

double MeanDifference(const SShot& a, const SShot& b, const RECT& area) {
    // With equal sizes, an area that fits a also fits b.
    if (a.Width != b.Width || a.Height != b.Height || !Fits(a, area)) return -1;
    uint64_t sum = 0;
    for (LONG y = area.top; y < area.bottom; ++y)
        for (LONG x = area.left; x < area.right; ++x)
            for (int c = 0; c < 3; ++c) sum += static_cast<uint64_t>(std::abs(a.At(x, y)[c] - b.At(x, y)[c]));
    // Three channels a pixel, alpha left out: a single pixel differing by 6, 0 and 3 gives 9 / 3 =
    // 3.
    const uint64_t count = static_cast<uint64_t>(area.right - area.left) * (area.bottom - area.top) * 3;
    return static_cast<double>(sum) / static_cast<double>(count);
}

size_t CountDifferentPixels(const SShot& a, const SShot& b, const RECT& area, int tolerance) {
    // SIZE_MAX also exceeds any lower limit, so a test that expects a difference must rule it out
    // first.
    if (a.Width != b.Width || a.Height != b.Height || !Fits(a, area)) return SIZE_MAX;
    size_t count = 0;
    for (LONG y = area.top; y < area.bottom; ++y)
        for (LONG x = area.left; x < area.right; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(a.At(x, y)[c] - b.At(x, y)[c]) > tolerance) {
                    // The break counts a pixel once however many channels differ; a difference
                    // equal to the tolerance doesn't count.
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
            // The weights add up to 1000, so white stays 255; pure red gives 255 * 299 / 1000 =
            // 76.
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
    // Stops a division by zero and a result without pixels.
    if (factor == 0 || shot.Width < factor || shot.Height < factor) return small;
    // Columns and rows left over at the right and bottom are dropped: 10 x 7 by a factor of 3
    // becomes 3 x 2.
    small.Width = shot.Width / factor;
    small.Height = shot.Height / factor;
    small.Rgba.resize(static_cast<size_t>(small.Width) * small.Height * 4);
    for (uint32_t y = 0; y < small.Height; ++y)
        for (uint32_t x = 0; x < small.Width; ++x)
            for (int c = 0; c < 4; ++c) {
                uint32_t sum = 0;
                for (uint32_t dy = 0; dy < factor; ++dy)
                    for (uint32_t dx = 0; dx < factor; ++dx) sum += shot.At(x * factor + dx, y * factor + dy)[c];
                // The mean is rounded down: a 2 x 2 block of 10, 10, 10 and 13 gives 43 / 4 = 10.
                small.Rgba[(static_cast<size_t>(y) * small.Width + x) * 4 + c] = static_cast<uint8_t>(sum / (factor * factor));
            }
    return small;
}
