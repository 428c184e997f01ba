// Multiplying blending: destination times source colour. The opacity moves the vertex
// colour toward white, which leaves the destination unchanged.
#pragma once
#include "Common/DirectGraphics/Functor/GsBlendFuncBase.h"

namespace GsBlendFunc {

// Darkens the destination by multiplying it with the source colour. The blend factors don't look
// at alpha, so opacity has to be worked into the vertex colour itself, while the vertex alpha
// stays at 255 and leaves the alpha test to the texture.
struct Multi {
    static HRESULT SetRenderStates(IDirect3DDevice9* device, uint32_t) {
        return ApplyRenderStates(device, {TRUE, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 1}, SRC_LOC);
    }
    static HRESULT SetTextureStageStates(IDirect3DDevice9* device, DWORD stage) {
        return ApplyStageStates(device, stage, kTexturedStage, SRC_LOC);
    }
    static HRESULT MakeVertexColor(uint32_t* out, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
        const uint32_t clear = 255 - (alpha & 0xFF);
        // Red 100 at alpha 128 gives clear 127 and 100 + 155 * 127 / 255 = 177. The result can't
        // exceed 255, so the shifts below need no mask.
        auto toWhite = [clear](uint32_t c) { return (c & 0xFF) + ((255 - (c & 0xFF)) * clear) / 255; };
        *out = 0xFF000000u | toWhite(red) << 16 | toWhite(green) << 8 | toWhite(blue);
        return S_OK;
    }
    static HRESULT SetColorRenderStates(IDirect3DDevice9* device, uint32_t reference) {
        return SetRenderStates(device, reference);
    }
    static HRESULT SetColorTextureStageStates(IDirect3DDevice9* device, DWORD stage) {
        return ApplyStageStates(device, stage, kColorOnlyStage, SRC_LOC);
    }
};

}  // namespace GsBlendFunc
