// What the skin definition's statements build while one file is read.
#pragma once
#include <cstdint>

#include "Common/WindowControl/SkinInfo.h"

namespace AdvWindow {

class CSkinDatabase;
constexpr uint32_t kNoIconKind = 8;

struct SSkinParseState {
    CSkinDatabase* Database;
    CSkinInfo* Skin;             // none outside a Skin block
    CWindowSkinInfo* Window;     // none outside the window blocks
    bool ImageSetDefined, MessageDefined, NameDefined, FaceDefined;
    bool IconDefined[2][kSkinWaitIconKinds];  // shown, hidden bank
    bool TextDefined;
    SSkinTextInfo Text;
    SSkinVariableLayer Variable;
    SSkinFixedLayer Fixed;
    // Targets of the layer or wait-icon block being built.
    uint32_t* OpacityTarget;
    uint32_t* BlendTarget;
    SSkinEdge* MarginTarget;
    SSkinPoint* LayerStatus;
    SSkinPoint* StatusTarget;  // inside StatusOffset only
    int32_t* ImageTarget;
    int32_t* SourceTarget;
    SSkinWaitIcon Icon;
    bool IconShown;
    uint32_t IconKind;  // kNoIconKind outside a WaitIcon block
    SSkinEdge NamePosition[2];
    int32_t NameSize[5];  // kept from one NameWindow block to the next within a file
    SSkinEdge FacePosition[2];
    SSkinEdge FaceOffset[2];
};

}  // namespace AdvWindow
