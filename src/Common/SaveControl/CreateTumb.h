// Save thumbnails: a small picture of the captured screen, reduced by an integer factor with a
// box filter, with the screen's hidden (mosaic) areas pixelated in it as well; blank pictures
// for slots without a save. All work is done on the CPU over locked system-memory surfaces.
#pragma once
#include <windows.h>
#include <cstdint>

class CAlphaSurface;
class CSSurface;
class CSurface;
class CUlMosaicArea;
struct SMosaicAreaNode;
struct SSaveThumbnailImage;

constexpr uint32_t kThumbnailWidth = 160;
constexpr uint32_t kThumbnailHeight = 90;
constexpr uint32_t kPreviewWidth = 640;
constexpr uint32_t kPreviewHeight = 360;

// Makes target a width x height picture of source in the screen-copy format: the reduction
// by max(source width / width, source height / height), the circle areas of the mosaic set
// pixelated in blocks of mosaicBlock, the whole picture pixelated when pixelateAll is set.
HRESULT CreateThumbnail(CSSurface* target, uint32_t width, uint32_t height, CSurface* source,
                        const CUlMosaicArea* areas, uint32_t mosaicBlock, bool pixelateAll);
// Box-filtered reduction of source by factor into the top-left corner of target.
HRESULT ReduceSurface(CSurface* target, CSurface* source, uint32_t factor);
// Pixelates the whole surface in blocks of 1..255 pixels; mode 0 only.
HRESULT MosaicSurface(CSurface* surface, uint32_t mode, uint32_t blockWidth, uint32_t blockHeight);
// 160 x 90 (640 x 360) in the back-buffer format, filled with colour 0.
HRESULT CreateBlankThumbnail(CSSurface* surface);
HRESULT CreateBlankPreview(CSSurface* surface);
// The whole surface as 0x00RRGGBB pixels (the form the thumbnail record is written from).
HRESULT ReadSurfaceImage(CSurface* surface, SSaveThumbnailImage* image);
// The way back: a 0x00RRGGBB picture into a system-memory surface at (0, 0), clipped to both;
// the rest of the surface is cleared.
HRESULT CopyThumbnailImageToSurface(CSSurface* surface, const SSaveThumbnailImage& image);
// Clears the plane and draws each circle area as a disc of 255 at centre / factor with
// radius / factor, clipped to the plane.
HRESULT DrawMosaicAreaMask(CAlphaSurface* plane, const CUlMosaicArea* areas, uint32_t factor);
HRESULT DrawMosaicArea(CAlphaSurface* plane, const SMosaicAreaNode* area, uint32_t factor);
// Blends the pixelated copy into target through the mask (and the copy's alpha).
HRESULT BlendSurfacesThroughMask(CSurface* target, CSurface* copy, CAlphaSurface* mask);

uint32_t ScaleChannelTo8Bit(uint32_t value, uint32_t maximum, uint32_t shift, uint32_t mask, uint32_t fallback);
uint32_t BlendChannel(uint32_t a, uint32_t b, uint32_t weight);
