// Two CPU-side pixel holders that are not Direct3D objects: an 8-bit plane of coverage
// or opacity values, and a 32-bit GDI DIB section selected into a memory DC.
#pragma once
#include <windows.h>
#include <cstdint>

class CAlphaSurface {
public:
    CAlphaSurface();
    virtual ~CAlphaSurface();
    CAlphaSurface(const CAlphaSurface&) = delete;
    CAlphaSurface& operator=(const CAlphaSurface&) = delete;

    // Alignment 0 keeps the width as pitch; otherwise it must be a power of two.
    // Bottom-up planes store row 0 last and carry a negative pitch.
    bool Create(uint32_t width, uint32_t height, uint32_t alignment, bool bottomUp);
    int Release();
    int GetAlpha(uint32_t x, uint32_t y) const;  // -1 outside the plane or without one
    bool Clear();
    bool Fill(uint8_t value);
    uint8_t* GetFirstRow() const;

    uint8_t* GetPlane() const { return m_plane; }
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    int32_t GetPitch() const { return m_pitch; }

protected:
    uint8_t* m_plane;
    uint32_t m_width;
    uint32_t m_height;
    int32_t m_pitch;
};

// A top-down 32-bit DIB section (red 0x00FF0000, green 0x0000FF00, blue 0x000000FF,
// no alpha) selected into a memory DC compatible with the screen.
class CDIBSurface {
public:
    CDIBSurface();
    virtual ~CDIBSurface();
    CDIBSurface(const CDIBSurface&) = delete;
    CDIBSurface& operator=(const CDIBSurface&) = delete;

    bool Create(int width, int height);
    void Release();
    uint32_t ColorToPixel(uint32_t colorRef) const;  // 0x00BBGGRR placed with the DIB's masks

    HBITMAP GetBitmap() const { return m_bitmap; }
    HDC GetDC() const { return m_dc; }
    const DIBSECTION& GetSection() const { return m_section; }
    uint8_t* GetBits() const { return static_cast<uint8_t*>(m_section.dsBm.bmBits); }
    int GetWidth() const { return m_section.dsBm.bmWidth; }
    int GetHeight() const { return m_section.dsBm.bmHeight < 0 ? -m_section.dsBm.bmHeight : m_section.dsBm.bmHeight; }
    int GetPitch() const { return m_section.dsBm.bmWidthBytes; }
    int GetBitsPerPixel() const { return m_section.dsBm.bmBitsPixel; }
    uint32_t GetRedMask() const { return m_section.dsBitfields[0]; }
    uint32_t GetGreenMask() const { return m_section.dsBitfields[1]; }
    uint32_t GetBlueMask() const { return m_section.dsBitfields[2]; }

private:
    HBITMAP m_bitmap;
    DIBSECTION m_section;
    HDC m_dc;
    HGDIOBJ m_previous;
};

// One sample read from a DIB: the position read is (X + OffsetX, Y + OffsetY).
struct SDibSample {
    int32_t X;
    int32_t Y;
    int32_t OffsetX;
    int32_t OffsetY;
    uint8_t Red;
    uint8_t Green;
    uint8_t Blue;
};

// Reads the 32-bit pixel at the sample's position; false (sample unchanged) outside the DIB.
bool ReadDibPixelRgb(SDibSample* sample, const CDIBSurface* dib);
