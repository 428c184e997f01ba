// The key-frame animation of a 3D scene's settings: background colour, camera position and
// look-at point, field of view, camera range, fog colour and range, three bloom values and
// a full-screen fade colour. Each of the eleven tracks keeps its keys and plays them on a
// sequencer of its own; an evaluation gathers every track with keys into one record.
//
// The keys come from a definition file:
//   KeyFrame <ms> { CamFov 4500 linear; FogColor 255 128 0 spline; ... }
// Every statement ends with its interpolation mode ("none", "linear" or "spline") for the
// interval that starts at its key; CamFov is written in hundredths of a degree.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "Common/AdvObject/KeyFrame.h"
#include "Common/TaskSystem/TaskUtility.h"

namespace AdvPart {

enum EObject3DTrack : uint32_t {
    TRACK_BG_COLOR = 0,
    TRACK_CAM_POSITION = 1,
    TRACK_CAM_LOOK_AT = 2,
    TRACK_CAM_FOV = 3,
    TRACK_CAM_RANGE = 4,
    TRACK_FOG_COLOR = 5,
    TRACK_FOG_RANGE = 6,
    TRACK_BLOOM_BLUR = 7,
    TRACK_BLOOM_POWER = 8,
    TRACK_BLOOM_SHADE = 9,
    TRACK_FADE_COLOR = 10,
};
constexpr uint32_t kObject3DTrackCount = 11;

enum EObject3DInterpolation : int32_t { KEY_MODE_NONE = 0, KEY_MODE_LINEAR = 1, KEY_MODE_SPLINE = 2 };

// One key: its time from the start, the track's values, the mode of the interval it starts.
struct SObject3DKey {
    int32_t Time;
    float Values[4];
    int32_t Mode;
};
static_assert(sizeof(SObject3DKey) == 24, "a key is 24 bytes");

// N values of a track with the mode of the key they came from.
template <uint32_t N>
struct SObject3DValue {
    float Values[N];
    int32_t Mode;
};

// What an evaluation gives; a track without keys leaves its fields as they were.
struct SObject3DSceneSettings {
    SObject3DValue<4> BgColor;
    SObject3DValue<3> CamPosition;
    SObject3DValue<3> CamLookAt;
    SObject3DValue<1> CamFov;
    SObject3DValue<2> CamRange;
    SObject3DValue<4> FogColor;
    SObject3DValue<2> FogRange;
    SObject3DValue<1> BloomBlur;
    SObject3DValue<1> BloomPower;
    SObject3DValue<1> BloomShade;
    SObject3DValue<4> FadeColor;
};

// Most key frames a file may hold.
constexpr uint32_t kObject3DMaxKeyFrames = 0x10000;
// Longest step Advance takes at once.
constexpr int32_t kObject3DMaxAdvance = 0x10000000;

class CObject3DSubAnimation {
public:
    CObject3DSubAnimation() = default;
    virtual ~CObject3DSubAnimation();
    CObject3DSubAnimation(const CObject3DSubAnimation&) = delete;
    CObject3DSubAnimation& operator=(const CObject3DSubAnimation&) = delete;

    // Reads a definition file of size bytes from the handle's position (binary: the
    // compiled form). Damaged content gives 0x8007049C, a sequencer failure E_FAIL; a
    // failed load leaves the animation cleared.
    HRESULT Load(HANDLE file, uint32_t size, bool binary);
    HRESULT LoadFromPath(const wchar_t* path, bool binary);
    void Clear();
    // The same value again restarts every track at 0; another is kept and rebuilds the
    // sequences with or without looping.
    HRESULT SetLoop(bool loop);
    bool IsLooping() const { return m_loop; }
    int32_t GetLength() const { return m_length; }
    HRESULT StartAt(int32_t time);
    HRESULT Advance(int32_t elapsed);
    bool IsFinished() const;
    bool HasKeys(uint32_t track) const;
    const std::vector<SObject3DKey>& GetKeys(uint32_t track) const { return m_keys[track % kObject3DTrackCount]; }
    HRESULT Evaluate(SObject3DSceneSettings* settings, int32_t* time) const;

    // Parser state while loading (the statement handlers reach it).
    struct SParse;

private:
    HRESULT Finish();
    HRESULT BuildSequences();

    std::vector<SObject3DKey> m_keys[kObject3DTrackCount];
    int32_t m_length = 0;
    bool m_loop = false;
    CKeyFrameSequence m_sequences[kObject3DTrackCount];
    CKeyFrameSequencer m_sequencers[kObject3DTrackCount];
};

// The interpolation of count values between the window's keys P1 and P2 (previous P0 and
// next P3 shape the spline) at a 16.16 progress.
void InterpolateObject3DKey(SObject3DKey* out, const SKeyFrameEntry* window, int64_t progress, uint32_t count);

// A task step of the sub-animation's test mode, which is not built: records E_NOTIMPL as
// the run's fatal error and ends the step with the error result.
STaskStepResult Object3DSubAnimTestModeStep(CTaskInfo* task);

}  // namespace AdvPart
