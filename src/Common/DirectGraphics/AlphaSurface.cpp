/*
 * Holds pixels in main memory in two forms: a byte plane whose rows may run upwards, and a GDI
 * bitmap that can be drawn on through its DC and read directly through its bits. Both own their
 * storage, drop the old one when created again and are empty after Release. Row access in the
 * plane goes through GetFirstRow plus a signed pitch, so the same arithmetic serves both row
 * directions. ReadDibPixelRgb reads single pixels from the bitmap with bounds checks.
 */
#include "Common/DirectGraphics/AlphaSurface.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "Common/DirectGraphics/PixelPack.h"
#include "Lib/app/Report.h"
#include "Lib/blend/PixelBlend.h"

// ---- CAlphaSurface

CAlphaSurface::CAlphaSurface() : m_plane(nullptr), m_width(0), m_height(0), m_pitch(0) {}

CAlphaSurface::~CAlphaSurface() { Release(); }

// Arguments refused by the first two checks leave an existing plane untouched; a failure after
// Release leaves the surface empty. The new bytes are not initialised, so call Clear or Fill
// before reading them.
bool CAlphaSurface::Create(uint32_t width, uint32_t height, uint32_t alignment, bool bottomUp) {
    if (width == 0 || height == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // A power of two shares no bit with the number below it: 8 & 7 is 0, but 12 & 11 is 8 and is
    // refused. 0 passes and means no alignment.
    if (alignment & (alignment - 1)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    Release();
    uint64_t pitch = width;
    // Rounds up to the next multiple: width 5 with alignment 4 gives (5 + 3) & ~3 = 8. The 64-bit
    // arithmetic keeps widths near the 32-bit limit from wrapping to a small pitch.
    if (alignment) pitch = (pitch + alignment - 1) & ~static_cast<uint64_t>(alignment - 1);
    const uint64_t size = pitch * height;
    // The pitch is kept as a signed 32-bit value so that it can be negated, hence the limit of
    // 0x7FFFFFFF.
    if (pitch > 0x7FFFFFFF || size > SIZE_MAX) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    m_plane = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
    if (!m_plane) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    m_width = width;
    m_height = height;
    m_pitch = bottomUp ? -static_cast<int32_t>(pitch) : static_cast<int32_t>(pitch);
    return true;
}

int CAlphaSurface::Release() {
    delete[] m_plane;
    m_plane = nullptr;
    m_width = 0;
    m_height = 0;
    m_pitch = 0;
    return 0;
}

uint8_t* CAlphaSurface::GetFirstRow() const {
    if (!m_plane) return nullptr;
    if (m_pitch >= 0) return m_plane;
    // Row 0 of a bottom-up plane is the last in memory. With height 3 and pitch -8 it starts at
    // byte 16, and adding the pitch twice reaches row 2 at byte 0.
    return m_plane + static_cast<size_t>(m_height - 1) * static_cast<size_t>(-m_pitch);
}

int CAlphaSurface::GetAlpha(uint32_t x, uint32_t y) const {
    if (!m_plane || x >= m_width || y >= m_height) return -1;
    return GetFirstRow()[static_cast<ptrdiff_t>(y) * m_pitch + x];
}

bool CAlphaSurface::Clear() {
    if (!m_plane) return false;
    // Starts at the lowest address, not at row 0, and covers the padding as well.
    memset(m_plane, 0, static_cast<size_t>(m_height) * static_cast<size_t>(m_pitch < 0 ? -m_pitch : m_pitch));
    return true;
}

bool CAlphaSurface::Fill(uint8_t value) {
    if (!m_plane) return false;
    uint8_t* first = GetFirstRow();
    // Fills row 0 and copies it to the others, writing only the visible width; padding bytes keep
    // their values.
    memset(first, value, m_width);
    uint8_t* row = first;
    for (uint32_t y = 1; y < m_height; ++y) {
        row += m_pitch;
        memcpy(row, first, m_width);
    }
    return true;
}

// ---- CDIBSurface

CDIBSurface::CDIBSurface() : m_bitmap(nullptr), m_section(), m_dc(nullptr), m_previous(nullptr) {}

CDIBSurface::~CDIBSurface() { Release(); }

// The members are set only after every step has succeeded, so a failure leaves an empty surface;
// each failing path frees what was made before it.
bool CDIBSurface::Create(int width, int height) {
    Release();
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return false;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) {
        DeleteObject(bitmap);
        return false;
    }
    HGDIOBJ previous = SelectObject(dc, bitmap);
    DIBSECTION section = {};
    // The record holds the bits pointer, so its size differs between 32 and 64 bits.
    if (GetObjectW(bitmap, sizeof(section), &section) != static_cast<int>(sizeof(section))) {
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
        return false;
    }
    // The masks are written here so that the mask getters and ColorToPixel do not depend on what
    // GDI reports for a BI_RGB section.
    section.dsBitfields[0] = 0x00FF0000;
    section.dsBitfields[1] = 0x0000FF00;
    section.dsBitfields[2] = 0x000000FF;
    m_section = section;
    m_bitmap = bitmap;
    m_dc = dc;
    m_previous = previous;
    return true;
}

void CDIBSurface::Release() {
    if (m_dc) {
        // The DC's former bitmap goes back first, because GDI does not delete a bitmap that is
        // still selected into a DC.
        SelectObject(m_dc, m_previous);
        DeleteDC(m_dc);
    }
    if (m_bitmap) DeleteObject(m_bitmap);
    m_dc = nullptr;
    m_previous = nullptr;
    m_bitmap = nullptr;
    m_section = DIBSECTION();
}

// Needs a created DIB, as depth and masks are 0 before that. A COLORREF has red lowest, so
// 0x00112233 has red 0x33 and becomes the pixel 0x00332211.
uint32_t CDIBSurface::ColorToPixel(uint32_t colorRef) const {
    const uint32_t bytes = static_cast<uint32_t>(GetBitsPerPixel()) / 8;
    const SPixelLayout layout = MakePixelLayout(bytes, GetRedMask(), GetGreenMask(), GetBlueMask(), 0);
    return PackChannels(layout, colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF, 0);
}

bool ReadDibPixelRgb(SDibSample* sample, const CDIBSurface* dib) {
    if (!sample || !dib || !dib->GetBits() || dib->GetBitsPerPixel() != 32) return false;
    // Summed in 64 bits, so a large position plus a large offset cannot overflow and slip past the
    // bounds check.
    const int64_t x = static_cast<int64_t>(sample->X) + sample->OffsetX;
    const int64_t y = static_cast<int64_t>(sample->Y) + sample->OffsetY;
    if (x < 0 || y < 0 || x >= dib->GetWidth() || y >= dib->GetHeight()) return false;
    uint32_t pixel;
    memcpy(&pixel, dib->GetBits() + y * dib->GetPitch() + x * 4, 4);
    sample->Red = static_cast<uint8_t>(pixel >> 16);
    sample->Green = static_cast<uint8_t>(pixel >> 8);
    sample->Blue = static_cast<uint8_t>(pixel);
    return true;
}
