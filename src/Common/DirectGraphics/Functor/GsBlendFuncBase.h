// The blend functor interface of the sprite drawing: one functor per sprite blend mode
// sets the device's render and texture-stage states and makes the vertex colour.
// The blend classes hold only static operations; CBlendFunc forwards to them.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <cstdint>

#include "Lib/app/Report.h"

namespace GsBlendFunc {

// Turns a blend mode into Direct3D 9 device state and a packed vertex colour. A caller works
// through IBlendFuncBase; CBlendFunc passes each virtual call to a static function of its blend
// class, which picks the values and hands the state values to ApplyRenderStates or
// ApplyStageStates. Render states, stage states and vertex colour should come from the same mode,
// because each mode splits its effect between them. The objects hold no data, and nothing here
// restores the device, so the states stay in force for later draws.
class IBlendFuncBase {
public:
    // The reference is the alpha-test threshold; modes that don't use it pass a fixed 1 instead.
    virtual HRESULT SetRenderStates(IDirect3DDevice9* device, uint32_t reference) const = 0;
    virtual HRESULT SetTextureStageStates(IDirect3DDevice9* device, DWORD stage) const = 0;
    virtual HRESULT MakeVertexColor(uint32_t* out, uint32_t red, uint32_t green, uint32_t blue,
                                    uint32_t alpha) const = 0;
    virtual HRESULT SetColorRenderStates(IDirect3DDevice9* device, uint32_t reference) const = 0;
    virtual HRESULT SetColorTextureStageStates(IDirect3DDevice9* device, DWORD stage) const = 0;
    virtual HRESULT MakeVertexColor2(uint32_t* out, uint32_t red, uint32_t green, uint32_t blue,
                                     uint32_t alpha) const = 0;
};

// TBlend needs no base class, just static functions that accept these arguments; a missing one
// shows up as a compile error.
template <class TBlend>
class CBlendFunc : public IBlendFuncBase {
public:
    HRESULT SetRenderStates(IDirect3DDevice9* device, uint32_t reference) const override {
        return TBlend::SetRenderStates(device, reference);
    }
    HRESULT SetTextureStageStates(IDirect3DDevice9* device, DWORD stage) const override {
        return TBlend::SetTextureStageStates(device, stage);
    }
    HRESULT MakeVertexColor(uint32_t* out, uint32_t red, uint32_t green, uint32_t blue,
                            uint32_t alpha) const override {
        return TBlend::MakeVertexColor(out, red, green, blue, alpha);
    }
    HRESULT SetColorRenderStates(IDirect3DDevice9* device, uint32_t reference) const override {
        return TBlend::SetColorRenderStates(device, reference);
    }
    HRESULT SetColorTextureStageStates(IDirect3DDevice9* device, DWORD stage) const override {
        return TBlend::SetColorTextureStageStates(device, stage);
    }
    HRESULT MakeVertexColor2(uint32_t* out, uint32_t red, uint32_t green, uint32_t blue,
                             uint32_t alpha) const override {
        // Both colour calls end in the same function, so textured and colour-only drawing get the
        // same vertex colour.
        return TBlend::MakeVertexColor(out, red, green, blue, alpha);
    }
};

// The render states every blend class sets, in this order.
struct SBlendRenderStates {
    // The blend classes fill these fields by position and all are DWORDs, so a changed order would
    // still compile but send values to the wrong states.
    DWORD Enable;
    DWORD Source;
    DWORD Destination;
    DWORD Operation;
    DWORD AlphaReference;
};

// The location comes from the blend class, so a report about a null device points there and not at
// this shared helper.
inline HRESULT ApplyRenderStates(IDirect3DDevice9* device, const SBlendRenderStates& s, const SSourceLocation& loc) {
    if (!device) {
        LogReport(loc, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, s.Enable);
    device->SetRenderState(D3DRS_SRCBLEND, s.Source);
    device->SetRenderState(D3DRS_DESTBLEND, s.Destination);
    device->SetRenderState(D3DRS_BLENDOP, s.Operation);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // Only the low byte is kept: a reference of 256 becomes 0, which lets every pixel pass.
    device->SetRenderState(D3DRS_ALPHAREF, s.AlphaReference & 0xFF);
    // With a reference of 1 this drops just the pixels whose final alpha is 0.
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    return S_OK;
}

// The six texture-stage states every blend class sets, in this order.
struct SBlendStageStates {
    DWORD ColorOp, ColorArg1, ColorArg2, AlphaOp, AlphaArg1, AlphaArg2;
};

constexpr SBlendStageStates kTexturedStage = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                                              D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE};
// SELECTARG1 passes the diffuse colour and alpha through; the second arguments have no effect and
// a bound texture isn't read.
constexpr SBlendStageStates kColorOnlyStage = {D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT,
                                               D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT};

// Touches the given stage only, so a mode that uses two stages needs one call for each.
inline HRESULT ApplyStageStates(IDirect3DDevice9* device, DWORD stage, const SBlendStageStates& s,
                                const SSourceLocation& loc) {
    if (!device) {
        LogReport(loc, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    device->SetTextureStageState(stage, D3DTSS_COLOROP, s.ColorOp);
    device->SetTextureStageState(stage, D3DTSS_COLORARG1, s.ColorArg1);
    device->SetTextureStageState(stage, D3DTSS_COLORARG2, s.ColorArg2);
    device->SetTextureStageState(stage, D3DTSS_ALPHAOP, s.AlphaOp);
    device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, s.AlphaArg1);
    device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, s.AlphaArg2);
    return S_OK;
}

// Vertex colour with the caller's opacity in the alpha byte.
inline HRESULT MakeOpacityColor(uint32_t* out, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    *out = (alpha & 0xFF) << 24 | (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF);
    return S_OK;
}

// Opaque vertex colour: the opacity does not reach the vertex.
inline HRESULT MakeOpaqueColor(uint32_t* out, uint32_t red, uint32_t green, uint32_t blue, uint32_t) {
    *out = 0xFF000000u | (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF);
    return S_OK;
}

}  // namespace GsBlendFunc
