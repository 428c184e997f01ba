// Normal blending (source alpha over the destination), the alpha-key drawing without
// blending, and the normal blending whose alpha is masked by a texture on stage 1.
#pragma once
#include "Common/DirectGraphics/Functor/GsBlendFuncBase.h"

namespace GsBlendFunc {

// Three modes that share the source-alpha blend factors but treat alpha differently. Normal
// carries the opacity in the vertex alpha and blends with it. AlphaKey turns blending off and lets
// the alpha test alone decide which pixels are written. MultiAlphaMask spreads its work over
// stages 0 and 1 and blends with the alpha that results.
struct Normal {
    static HRESULT SetRenderStates(IDirect3DDevice9* device, uint32_t) {
        return ApplyRenderStates(device, {TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 1}, SRC_LOC);
    }
    static HRESULT SetTextureStageStates(IDirect3DDevice9* device, DWORD stage) {
        return ApplyStageStates(device, stage, kTexturedStage, SRC_LOC);
    }
    static HRESULT MakeVertexColor(uint32_t* out, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
        // Alpha 128 gives roughly half source and half destination; 256 wraps to 0, and the pixel
        // then fails the alpha test.
        return MakeOpacityColor(out, red, green, blue, alpha);
    }
    static HRESULT SetColorRenderStates(IDirect3DDevice9* device, uint32_t reference) {
        return SetRenderStates(device, reference);
    }
    static HRESULT SetColorTextureStageStates(IDirect3DDevice9* device, DWORD stage) {
        return ApplyStageStates(device, stage, kColorOnlyStage, SRC_LOC);
    }
};

// Draws without blending and keeps only pixels whose alpha reaches the reference.
struct AlphaKey {
    static HRESULT SetRenderStates(IDirect3DDevice9* device, uint32_t reference) {
        // With reference 128, a pixel of alpha 127 is dropped and one of 128 replaces the
        // destination completely. The blend factors have no effect while blending is disabled.
        return ApplyRenderStates(device, {FALSE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, reference},
                                 SRC_LOC);
    }
    static HRESULT SetTextureStageStates(IDirect3DDevice9* device, DWORD stage) {
        return ApplyStageStates(device, stage, kTexturedStage, SRC_LOC);
    }
    static HRESULT MakeVertexColor(uint32_t* out, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
        // A vertex alpha of 255 leaves the texture's alpha unchanged by the modulate, so the
        // caller's opacity can't shift the key threshold.
        return MakeOpaqueColor(out, red, green, blue, alpha);
    }
    static HRESULT SetColorRenderStates(IDirect3DDevice9* device, uint32_t reference) {
        return SetRenderStates(device, reference);
    }
    static HRESULT SetColorTextureStageStates(IDirect3DDevice9* device, DWORD stage) {
        // Alpha here is the vertex alpha, which MakeVertexColor fixes at 255, so the test passes
        // for any reference.
        return ApplyStageStates(device, stage, kColorOnlyStage, SRC_LOC);
    }
};

// The picture on stage 0, its alpha multiplied by the mask texture's alpha on stage 1.
struct MultiAlphaMask {
    static HRESULT SetRenderStates(IDirect3DDevice9* device, uint32_t) {
        return ApplyRenderStates(device, {TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 1}, SRC_LOC);
    }
    static HRESULT SetTextureStageStates(IDirect3DDevice9* device, DWORD stage) {
        // CURRENT is the result of stage 0, so that stage must be set up too. A picture alpha of
        // 128 and a mask alpha of 128 leave about 64 for the blend.
        static constexpr SBlendStageStates kMaskStage = {D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_DIFFUSE,
                                                         D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE};
        return ApplyStageStates(device, stage, stage == 1 ? kMaskStage : kTexturedStage, SRC_LOC);
    }
    static HRESULT MakeVertexColor(uint32_t* out, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
        return MakeOpaqueColor(out, red, green, blue, alpha);
    }
    static HRESULT SetColorRenderStates(IDirect3DDevice9* device, uint32_t reference) {
        // Unlike SetRenderStates above, this one uses the caller's reference.
        return ApplyRenderStates(device, {TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, reference},
                                 SRC_LOC);
    }
    static HRESULT SetColorTextureStageStates(IDirect3DDevice9* device, DWORD stage) {
        // Colour moves from the stage 0 result to the stage 1 texture by that texture's alpha: 0
        // keeps the vertex colour, 255 shows the texture. SELECTARG2 keeps the alpha of stage 0,
        // so the texture's alpha mixes colours but doesn't make the pixel transparent.
        static constexpr SBlendStageStates kMaskStage = {D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_CURRENT,
                                                         D3DTOP_SELECTARG2,        D3DTA_TEXTURE, D3DTA_CURRENT};
        return ApplyStageStates(device, stage, stage == 1 ? kMaskStage : kColorOnlyStage, SRC_LOC);
    }
};

}  // namespace GsBlendFunc
