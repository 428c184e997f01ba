// The mask transition: the old screen disappears pixel by pixel in the order of a grey
// mask picture (dark parts first), drawn as one plane through the transition effect; a
// plain fade of the old screen where the device cannot run the effect.
#pragma once
#include "Common/DirectGraphics/ShaderEffect.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/EffectControl/Transition/Transition.h"
#include "Common/EffectControl/Transition/util/MMQuad.h"
#include "Lib/app/Interpolate.h"

class CTWork_Trans_MaskFade : public CTWork_TransitionBase {
public:
    CTWork_Trans_MaskFade();
    ~CTWork_Trans_MaskFade() override;
    HRESULT LoadMask();
    void ReleaseResources();
    bool UsesFallback() const { return Fallback; }

    CMMQuad Plane;
    CShaderEffect Effect;
    CSTexture MaskPicture;
    CVTexture* MaskTexture = nullptr;
    CFloatTween Fade;
    int32_t MaskIndex = 0;
    int32_t Duration = 0;
    bool Fallback = false;
};

// The mask rectangle stretched over the screen.
constexpr LONG kMaskWidth = 640;
constexpr LONG kMaskHeight = 360;
