// A picture larger than one texture should be, cut into square tiles. Each tile is a
// system-memory texture with a device texture bound to it. Pictures are copied into the
// tiles on the CPU, the tiles are uploaded, and they can be composed back into one
// render-target texture with the device's rectangle copy.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <cstdint>
#include <list>

#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/Hierarchy.h"

class CSurface;

class CDividedTexture : public virtual CDebugHierarchy {
public:
    static constexpr UINT kDefaultTileEdge = 256;

    struct STile {
        CSTexture System;            // the tile's pixels in system memory (full edge)
        CVTexture* Device = nullptr; // registered with the graphics object, bound to System
        CGraphics* Graphics = nullptr;  // the graphics object that made Device
        uint32_t Generation = 0;        // and its generation then
        RECT Rect = {};              // the part of the picture it holds, cut at the picture's edges
    };

    CDividedTexture();
    ~CDividedTexture() override;
    CDividedTexture(const CDividedTexture&) = delete;
    CDividedTexture& operator=(const CDividedTexture&) = delete;

    // The tiles are made on the target's graphics object. Call Release first when created.
    HRESULT Create(int width, int height, CVTexture* target, UINT tileEdge);
    // Tiles on a graphics object, for pictures drawn tile by tile (no target to compose into).
    HRESULT CreateOnGraphics(int width, int height, CGraphics* graphics, UINT tileEdge);
    HRESULT CreateFromSurface(CSurface* surface, CVTexture* target, UINT tileEdge);
    void Release();

    // Copies place the source rectangle's top-left pixel at (x, y) of the picture.
    // 1 when nothing of the source rectangle lies inside the source.
    HRESULT CopyFromTexture(int x, int y, CTexture* source, const RECT* rect);
    HRESULT CopyFromSurface(int x, int y, CSurface* source, const RECT* rect);
    HRESULT CopyFromD3DTexture(int x, int y, IDirect3DTexture9* source, const RECT* rect);
    HRESULT CopyFromD3DSurface(int x, int y, IDirect3DSurface9* source, const RECT* rect);
    HRESULT CopyFromPointer(const void* source);

    HRESULT Upload(bool whole);
    HRESULT ComposeToTexture(CTexture* texture);

    HRESULT FillRgba(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
    HRESULT FillFloat(float red, float green, float blue, float alpha);
    HRESULT FillArgb(uint32_t argb);
    HRESULT FillColorValue(const float* rgba);
    HRESULT FillColorRef(uint32_t colorRef, uint8_t alpha);

    HRESULT TemporaryRelease();
    HRESULT RestoreTemporaryRelease();
    HRESULT RequestTemporaryRelease();
    uint32_t GetVideoMemorySize();

    CVTexture* GetTargetTexture() const { return m_target; }
    int GetPaddedWidth() const { return m_paddedWidth; }
    int GetPaddedHeight() const { return m_paddedHeight; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    const RECT& GetUsedRect() const { return m_used; }
    const std::list<STile*>& GetTiles() const { return m_tiles; }

private:
    template <typename Fill>
    HRESULT FillTiles(Fill fill);

    std::list<STile*> m_tiles;  // row by row from the top, left to right; owned
    int m_width;
    int m_height;
    RECT m_used;
    int m_paddedWidth;
    int m_paddedHeight;
    CVTexture* m_target;  // not owned
};
