// What the picture loads, their jobs and the content information share: the handle check,
// the texture edge for a picture, the fit check and the operations on surface and texture targets.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "Lib/user/wag/WagCodec.h"

namespace WagTargets {

inline bool IsValidHandle(HANDLE file) { return file != nullptr && file != INVALID_HANDLE_VALUE; }

inline uint32_t TextureEdgeFor(uint32_t width, uint32_t height) {
    const uint32_t larger = width > height ? width : height;
    uint32_t edge = 1;
    for (int i = 0; i < 31 && edge < larger; ++i) edge <<= 1;
    return edge < larger ? 0xFFFFFFFFu : edge;
}

// True when a target of width x height pixels of the format can be addressed. Made any larger
// (a picture's size comes from its file), its size would wrap inside the device and a decoder
// would write past it. The format is the one the device makes (the default resolved); one
// without a description counts 4 bytes a pixel (it is refused once the target is made, before
// any pixel).
inline bool TargetBytesFit(uint32_t width, uint32_t height, D3DFORMAT format) {
    SPixelFormatInfo info;
    const uint32_t bytes = GetPixelFormatInfo(format, &info) && info.BytesPerPixel ? info.BytesPerPixel : 4;
    return WagPictureBytesFit(width, height, bytes);
}

// What the loads need of a surface or a texture. A target too large to address is not made
// (E_OUTOFMEMORY).
struct STargetOps {
    static HRESULT Create(CSSurface* s, uint32_t w, uint32_t h, D3DFORMAT format) {
        if (!TargetBytesFit(w, h, g_Graphics.ResolveSurfaceFormat(format))) return E_OUTOFMEMORY;
        return s->Create(&g_Graphics, w, h, format);
    }
    // The picture is decoded into the texture's top left corner at once.
    static HRESULT Create(CSTexture* t, uint32_t w, uint32_t h, D3DFORMAT format) {
        const uint32_t edge = TextureEdgeFor(w, h);
        if (!TargetBytesFit(edge, edge, g_Graphics.ResolveTextureFormat(format))) return E_OUTOFMEMORY;
        const RECT picture = {0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
        return t->Create(&g_Graphics, edge, format, &picture);
    }
    static bool Extent(CSSurface* s, uint32_t* w, uint32_t* h) {
        *w = s->GetWidth();
        *h = s->GetHeight();
        return s->GetSurface() != nullptr;
    }
    static bool Extent(CSTexture* t, uint32_t* w, uint32_t* h) {
        *w = *h = t->GetEdge();
        return t->GetTexture() != nullptr;
    }
    static HRESULT Lock(CSSurface* s, const RECT* r, void** bits, int* pitch) {
        return s->Lock(r, D3DLOCK_NOSYSLOCK, bits, pitch);
    }
    static HRESULT Lock(CSTexture* t, const RECT* r, void** bits, int* pitch) {
        return t->Lock(0, r, D3DLOCK_NOSYSLOCK, bits, pitch);
    }
    static void Unlock(CSSurface* s) { s->Unlock(); }
    static void Unlock(CSTexture* t) { t->Unlock(0); }
    static void Release(CSSurface* s) { s->Release(); }
    static void Release(CSTexture* t) { t->Release(); }
};

// Fit check of a picture placed at (x, y) in a target: it may reach the target's edge exactly.
inline bool Fits(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t targetWidth, uint32_t targetHeight) {
    return static_cast<uint64_t>(x) + width <= targetWidth && static_cast<uint64_t>(y) + height <= targetHeight;
}


}  // namespace WagTargets
