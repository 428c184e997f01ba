// Additive blending: the source, weighted by its alpha, added to the destination.
#pragma once
#include "Common/DirectGraphics/Functor/GsBlendFuncBase.h"

namespace GsBlendFunc {

// Brightens the destination by the source colour scaled with its alpha. Opacity travels in the
// vertex alpha, which the textured stage multiplies by the texture's alpha before blending.
struct Add {
    static HRESULT SetRenderStates(IDirect3DDevice9* device, uint32_t) {
        // A source of 200 at alpha 128 adds about 100; over a destination of 180 the sum is
        // clamped to 255.
        return ApplyRenderStates(device, {TRUE, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 1}, SRC_LOC);
    }
    static HRESULT SetTextureStageStates(IDirect3DDevice9* device, DWORD stage) {
        return ApplyStageStates(device, stage, kTexturedStage, SRC_LOC);
    }
    static HRESULT MakeVertexColor(uint32_t* out, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
        return MakeOpacityColor(out, red, green, blue, alpha);
    }
    static HRESULT SetColorRenderStates(IDirect3DDevice9* device, uint32_t reference) {
        return SetRenderStates(device, reference);
    }
    static HRESULT SetColorTextureStageStates(IDirect3DDevice9* device, DWORD stage) {
        return ApplyStageStates(device, stage, kColorOnlyStage, SRC_LOC);
    }
};

}  // namespace GsBlendFunc
