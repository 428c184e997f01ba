// CPU copies between Direct3D 9 surfaces and textures: a rectangle of one locked
// surface is copied to a point of another, clipped to the destination and converted
// between pixel formats through the formats' channel masks. Also back-buffer captures,
// copies into a GDI DIB surface with alpha blending, and rectangle fills.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <cstdint>

class CGraphics;
class CSurface;
class CTexture;
class CDIBSurface;

// Channel selection of the DIB copies.
enum : uint32_t {
    DIB_CHANNEL_BLEND = 0,  // all channels, blended by the source alpha
    DIB_CHANNEL_OPAQUE = 1,
    DIB_CHANNEL_RED = 2,    // the chosen channel written as opaque grey
    DIB_CHANNEL_GREEN = 3,
    DIB_CHANNEL_BLUE = 4,
    DIB_CHANNEL_ALPHA = 5,
};

// Copies.
HRESULT GsCopySurface(IDirect3DSurface9* destination, int x, int y, IDirect3DSurface9* source, const RECT* rect);
HRESULT GsCopyTexture(IDirect3DTexture9* destination, int x, int y, IDirect3DTexture9* source, const RECT* rect);
HRESULT GsCopySurfaceToTexture(IDirect3DTexture9* destination, int x, int y, IDirect3DSurface9* source,
                               const RECT* rect);
HRESULT GsCopyBackBufferToSurface(IDirect3DSurface9* destination, int x, int y, IDirect3DDevice9* device,
                                  const RECT* rect);
HRESULT GsCopyBackBufferToTexture(CTexture* destination, int x, int y, CGraphics* graphics, const RECT* rect);

// Converts width x height pixels between two formats of the pixel format table.
bool ConvertPixels(void* destination, int destinationPitch, D3DFORMAT destinationFormat, const void* source,
                   int sourcePitch, D3DFORMAT sourceFormat, uint32_t width, uint32_t height);

// Colour to pixel: 0x00BBGGRR with a separate alpha, or 0xAARRGGBB. 0 for an unknown format.
uint32_t ColorToPixel(D3DFORMAT format, uint32_t colorRef, uint8_t alpha);
uint32_t ArgbToPixel(D3DFORMAT format, uint32_t argb);

// Fills; a null rectangle is the whole surface, a larger one is cut to the surface.
HRESULT FillSurfaceRect(IDirect3DSurface9* surface, uint32_t colorRef, uint8_t alpha, const RECT* rect);
HRESULT FillSurfaceRectArgb(IDirect3DSurface9* surface, uint32_t argb, const RECT* rect);
HRESULT FillTextureRect(CTexture* texture, uint32_t colorRef, uint8_t alpha, const RECT* rect);
HRESULT FillTextureRectArgb(CTexture* texture, uint32_t argb, const RECT* rect);
HRESULT FillCSurfaceRect(CSurface* surface, uint32_t colorRef, uint8_t alpha, const RECT* rect);
HRESULT FillCSurfaceRectArgb(CSurface* surface, uint32_t argb, const RECT* rect);

// DIB copies. The copied pixels start at the DIB's first pixel; x and y do not move them.
HRESULT CopySurfaceToDib(CDIBSurface* dib, int x, int y, IDirect3DSurface9* source, const RECT* rect,
                         uint32_t channels);
HRESULT CopyDefaultPoolSurfaceToDib(CDIBSurface* dib, int x, int y, IDirect3DSurface9* source, const RECT* rect,
                                    uint32_t channels);
HRESULT CopyTextureToDib(CDIBSurface* dib, int x, int y, IDirect3DTexture9* source, const RECT* rect,
                         uint32_t channels);
HRESULT CopyDefaultPoolTextureToDib(CDIBSurface* dib, int x, int y, IDirect3DTexture9* source, const RECT* rect,
                                    uint32_t channels);
bool FillDibChecker(CDIBSurface* dib, uint32_t cell, uint32_t firstColorRef, uint32_t secondColorRef);

// One channel of a pixel as an 8-bit value: ((pixel & mask) >> position) x 255 / maximum;
// the default for an empty mask.
uint32_t ChannelTo8Bit(uint32_t pixel, uint32_t maximum, uint32_t position, uint32_t mask, uint32_t defaultValue);
// (255 - a) x destination / 255 + a x source / 255, a = *alpha or 255 without one.
uint32_t BlendChannel(uint32_t source, uint32_t destination, const uint32_t* alpha);
