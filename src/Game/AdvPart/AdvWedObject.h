// A WED object: a task standing for a 3D scene object named by its model file (the name
// with ".wed"), carrying a key-frame animation of the scene's settings read from the 3D
// object archive "o3d.arc". Each frame it advances and evaluates the animation and steps a
// small state machine; while the animation has fade-colour keys it fills the screen with
// the fade colour of its parameter record, which each evaluation sets from the fade-colour
// track (colour and opacity). The other evaluated settings are not kept. The model itself is
// not read: what would draw the scene is outside this component, and the model operations do
// nothing.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"
#include "Game/AdvPart/Object3DSubAnimation.h"

class IRWFile;
class IRFile;

namespace AdvPart {

struct SAdvWedCreateParam {
    const wchar_t* ModelName;
    uint32_t MovePriority;
    uint32_t DrawPriority;
    int32_t Kept[2];  // kept in the work, no further use
};

// The parameter record: words 1..3 and 4..6 two three-value settings, word 7 a single value,
// word 16 the fade colour (0x00BBGGRR) and then its opacity.
struct SAdvWedParams {
    uint32_t Words[17];
    uint8_t FadeOpacity;
    uint8_t Reserved[3];
};
static_assert(sizeof(SAdvWedParams) == 72, "the parameter record is 72 bytes");
constexpr uint32_t kAdvWedFadeColourWord = 16;

// The "AdWO" record: tag, words 0..16 little-endian, the fade opacity, CRC-16 high byte first.
constexpr uint32_t kAdvWedRecordSize = 4 + 17 * 4 + 1 + 2;
constexpr uint32_t kAdvWedStateCount = 5;

class CTWork_AdvWedObject : public ITaskWork {
public:
    HRESULT Init(CTaskInfo* task, const SAdvWedCreateParam* param);
    static STaskStepResult Step(CTaskInfo* task);
    static STaskStepResult DrawStep(CTaskInfo* task);
    // Evaluates the animation at its current time; the fade-colour track's value becomes the
    // record's fade colour and opacity.
    HRESULT EvaluateAnimation();
    HRESULT SetState(uint32_t state);
    // The model operations: the model is never read, so they do nothing and answer 0.
    HRESULT LoadModel();
    HRESULT ReleaseModel();
    HRESULT SuspendModel();
    HRESULT ResumeModel();

    bool DrawEnabled = false;
    int32_t Kept[2] = {};
    uint32_t State = 0;
    CObject3DSubAnimation Animation;
    bool Playing = false;
    int32_t CurrentTime = 0;
    SAdvWedParams Params = {};
    bool BinaryDefinition = false;
};

HRESULT CreateAdvWedObject(CTaskInfo** slot, CTaskInfo* parent, const SAdvWedCreateParam* param);
// Reads "anim\<name>.dta" (the compiled form) or else "anim\<name>.def" from "o3d.arc".
HRESULT LoadAdvWedAnimation(CTaskInfo* task, const wchar_t* name, bool loop);
HRESULT LoadAdvWedAnimationFromFile(CTaskInfo* task, HANDLE file, uint32_t size, bool loop);
HRESULT PlayAdvWedAnimation(CTaskInfo* task);
HRESULT StopAdvWedAnimation(CTaskInfo* task);
bool IsAdvWedAnimationPlaying(CTaskInfo* task);
HRESULT RewindAdvWedAnimation(CTaskInfo* task);
HRESULT EndAdvWedAnimation(CTaskInfo* task);
HRESULT ClearAdvWedAnimation(CTaskInfo* task);
bool IsAdvWedAnimationLooping(CTaskInfo* task);
bool IsAdvWedAnimationFinished(CTaskInfo* task);
HRESULT GetAdvWedParams(CTaskInfo* task, SAdvWedParams* out);
HRESULT SetAdvWedParamsA(CTaskInfo* task, uint32_t a, uint32_t b, uint32_t c);
HRESULT SetAdvWedParamsB(CTaskInfo* task, uint32_t a, uint32_t b, uint32_t c);
HRESULT SetAdvWedParamValue(CTaskInfo* task, uint32_t value);
HRESULT SetAdvWedState(CTaskInfo* task, uint32_t state);
HRESULT LoadAdvWedModel(CTaskInfo* task);
HRESULT ReleaseAdvWedModel(CTaskInfo* task);
HRESULT SuspendAdvWedModel(CTaskInfo* task);
HRESULT ResumeAdvWedModel(CTaskInfo* task);
HRESULT ShowAdvWedObject(CTaskInfo* task, bool show);

void EncodeAdvWedRecord(uint8_t* out, const SAdvWedParams& params);
// 0x8007049C for another tag or a failing CRC.
HRESULT DecodeAdvWedRecord(const uint8_t* data, uint32_t size, SAdvWedParams* params);
HRESULT WriteAdvWedRecord(IRWFile* file, const SAdvWedParams* params);
HRESULT ReadAdvWedRecord(IRFile* file, SAdvWedParams* params);

}  // namespace AdvPart
