// The key-frame motion module: moves its object along key frames of centre point,
// position, scale, rotation, opacity and image variant, each channel with its own
// interpolation per key.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

#include "Common/AdvObject/AdvModule.h"
#include "Common/AdvObject/KeyFrame.h"

namespace AdvObject {

// Motion options.
constexpr uint32_t kMotionLoopMask = 0x3;
constexpr uint32_t kMotionVariant = 0x10;
constexpr uint32_t kMotionCentre = 0x20;
constexpr uint32_t kMotionPosition = 0x40;
constexpr uint32_t kMotionScale = 0x80;
constexpr uint32_t kMotionRotation = 0x100;
constexpr uint32_t kMotionOpacity = 0x200;
constexpr uint32_t kMotionStarted = 0x10000;
constexpr uint32_t kMotionRelative = 0x20000;

// Channels of the interpolation kinds and curve triples.
enum EMotionChannel { kChCentre, kChPosition, kChScale, kChRotation, kChOpacity, kChannelCount };
// Interpolation kinds.
enum EMotionKind : uint8_t { kKindHold = 0, kKindStep = 1, kKindLinear = 2, kKindSpline = 3 };

struct SMotionKey {
    int32_t Time;     // key 1 on: position on the time line (ms); key 0: length of the stretch before it
    uint8_t Flags;    // bit 0: capture the object's values at the first start
    uint8_t Variant;
    uint8_t Kind[kChannelCount];
    int16_t Opacity;
    int32_t CentreX, CentreY;
    int32_t PositionX, PositionY;
    float ScaleX, ScaleY;
    float Rotation;
    float Curve[kChannelCount][3];  // tension, continuity, bias
};

struct SMotionParams {
    uint16_t KeyCount;
    uint32_t Options;
    int32_t BaseCentreX, BaseCentreY;
    int32_t BasePositionX, BasePositionY;
    float BaseScaleX, BaseScaleY;
    float BaseRotation;
    int16_t BaseOpacity;
    int32_t Spare[6];
    SMotionKey* Keys;  // the caller's in a block handed over; the module's own inside it
};

constexpr uint32_t kMotionMaxKeys = 30000;
// The settings' animation kind of screen object motions and picture animations.
constexpr uint32_t kEffectKindObjectAnimation = 2;

class CModule_Animation_KeyFrameMotion : public CModule {
public:
    ~CModule_Animation_KeyFrameMotion() override;

    uint32_t GetParamSize() const override;
    HRESULT ReadParams(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc) override;
    HRESULT WriteParams(uint8_t** cursor, uint32_t* remaining, uint16_t* crc) override;
    HRESULT Start() override;
    bool Describe(wchar_t* text) override;
    uint32_t GetTypeId() const override { return 103; }
    const wchar_t* GetTypeName() const override { return L"Animation-KeyFrameMotion"; }
    uint32_t GetCategory() override { return kCategoryAnimates; }
    int GetDirtyRect(RECT*) override { return kDirtyNone; }
    bool SetParams(const void* block, uint32_t size) override;
    bool GetParams(void* block, uint32_t size) override;
    bool Update(uint32_t elapsedMs) override;
    bool IsBusy() override;
    bool Finish() override;

    // Whether the player lets screen objects animate (the settings' animation kind 2); off,
    // motions and picture animations jump to their end.
    static bool AreEffectAnimationsEnabled();
    static uint32_t GetKeySize(uint32_t options);

private:
    bool Apply();

    SMotionParams m_params{};
    std::vector<SMotionKey> m_keys;
    CKeyFrameSequence m_sequence;
    CKeyFrameSequencer m_sequencer;
};

// The interpolation of motion key records, (previous, from, to, next) window.
bool InterpolateMotionKey(void* destination, const SKeyFrameEntry* window, int64_t progress, uint32_t valueSize);

}  // namespace AdvObject
