// Pictures of the running program's screen, asked for through its shot switch
// (VELMORA_TEST_SHOT_DIR), and comparisons of their regions.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/TestSupport.h"

struct SShot {
    uint32_t Width = 0, Height = 0;
    std::vector<uint8_t> Rgba;  // rows top down, 4 bytes a pixel
    const uint8_t* At(uint32_t x, uint32_t y) const { return &Rgba[(static_cast<size_t>(y) * Width + x) * 4]; }
};

// Loads a picture the program wrote; false when the file is missing or not a whole picture.
bool LoadShot(const std::wstring& path, SShot* shot);
// Asks the program for a picture of its next drawn frame, written as <folder>\shot-<number>.png,
// and loads it; false after the deadline.
bool TakeShot(HWND window, const std::wstring& folder, uint32_t number, SShot* shot, DWORD timeoutMs = kWaitMs);
// Asks the program (through its main window) for a picture of the client area of another of its
// windows as that window drew itself (copied from its own device context), and loads it; false
// after the deadline.
bool TakeWindowShot(HWND window, HWND printed, const std::wstring& folder, uint32_t number, SShot* shot,
                    DWORD timeoutMs = kWaitMs);
// The screen as shown (the desktop read back) over a rectangle of screen coordinates.
SShot ReadScreen(const RECT& area);

// Mean absolute difference per channel (0 to 255) of two pictures of the same size over an
// area; a negative value when the sizes differ or the area leaves the pictures.
double MeanDifference(const SShot& a, const SShot& b, const RECT& area);
// How many pixels of the area differ between the pictures by more than tolerance in a channel.
size_t CountDifferentPixels(const SShot& a, const SShot& b, const RECT& area, int tolerance);
// Brightest minus darkest luminance (0 to 255) in an area: 0 for a uniform area.
int LuminanceSpread(const SShot& shot, const RECT& area);
// Writes the picture as an RGB PNG file; false when it could not be written.
bool SaveShot(const SShot& shot, const std::wstring& path);
// Writes the picture beside the test program (for looking at a failure), named name.png.
void KeepShot(const SShot& shot, const wchar_t* name);
// The picture made smaller by a whole factor, each pixel the mean of its factor x factor block
// (empty when the picture is smaller than one block).
SShot ShrinkShot(const SShot& shot, uint32_t factor);
