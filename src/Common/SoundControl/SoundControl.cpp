/*
 * Plays, stops, fades and queries sounds on the global g_SndManager, addressing them by kind and
 * 1-based number. The music, effect and voice entry points fix the kind and go through
 * SoundControl, which chooses the operation and passes it to the object functions. Two further
 * functions stop all but one sound of a kind, id by id. State questions go through GetSoundState,
 * and small predicates reduce its number to playing or fading.
 */
#include "Common/SoundControl/SoundControl.h"

#include <vector>

#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SndObjectControl.h"
#include "Lib/app/Report.h"

using AdvSound::CSndObject;
using AdvSound::g_SndManager;

namespace {
constexpr int32_t kFullVolume = 256;
constexpr int32_t kStopBgmLast = 16;

// A missing object gives S_FALSE, so a volume change does not create a sound. The fade is started
// without the stop flag: fading to 0 leaves the sound running silently, where a stop with a fade
// would end it.
HRESULT ChangeVolume(int32_t number, uint32_t fadeMs, int32_t volume, uint32_t kind) {
    CSndObject* object = g_SndManager.FindObject(MakeSoundObjectId(number, kind));
    if (!object) return S_FALSE;
    if (fadeMs > 0) {
        const HRESULT hr = AdvSound::FadeSoundObject(&g_SndManager, object, fadeMs, volume, false);
        if (FAILED(hr)) return REPORT_HR(hr);
        return S_OK;
    }
    if (!object->SetVolume(volume)) FAIL_RETURN(E_FAIL);
    return S_OK;
}

// Whether an object is fading, and to a stop.
bool IsFading(CSndObject* object) { return AdvSound::HasFadeModule(&g_SndManager, object); }
bool IsFadingToStop(CSndObject* object) {
    return IsFading(object) && AdvSound::IsFadeStopping(&g_SndManager, object);
}
}  // namespace

HRESULT SoundControl(uint32_t operation, int32_t number, int32_t parameter, bool loop, uint32_t fadeMs,
                     int32_t volume, uint32_t kind) {
    HRESULT hr;
    switch (operation) {
    case SOUND_OP_STOP:
        // Zero must not reach MakeSoundObjectId, where number - 1 would wrap to 0xFFFFFF in the
        // low bits. It and negative numbers select the whole kind instead.
        hr = number > 0 ? AdvSound::StopSoundObject(&g_SndManager, MakeSoundObjectId(number, kind), fadeMs)
                        : AdvSound::StopSoundKind(&g_SndManager, kind, fadeMs);
        break;
    case SOUND_OP_PLAY: {
        if (number <= 0) FAIL_RETURN(E_INVALIDARG);
        const uint32_t id = MakeSoundObjectId(number, kind);
        // The object id doubles as the file id: effect number 5 is object and file 0x01000004.
        // Force is false, so playing a sound again with the same loop flag does not stop it first.
        hr = AdvSound::PlaySoundObject(&g_SndManager, id, static_cast<int32_t>(id), parameter, fadeMs, volume, loop,
                                       false);
        break;
    }
    case SOUND_OP_VOLUME:
        if (number <= 0) FAIL_RETURN(E_INVALIDARG);
        hr = ChangeVolume(number, fadeMs, volume, kind);
        break;
    default: FAIL_RETURN(E_INVALIDARG);
    }
    if (FAILED(hr)) return REPORT_HR(hr);
    // Success codes pass through unchanged, so the caller can still see S_FALSE, for instance from
    // a volume change on a missing sound.
    return hr;
}

HRESULT BgmControl(uint32_t operation, int32_t number, bool loop, uint32_t fadeMs, int32_t volume) {
    return SoundControl(operation, number, 0, loop, fadeMs, volume, SOUND_KIND_ID_BGM);
}

HRESULT SeControl(uint32_t operation, int32_t number, bool loop, uint32_t fadeMs, int32_t volume) {
    return SoundControl(operation, number, 0, loop, fadeMs, volume, SOUND_KIND_ID_SE);
}

// The character travels as the object's parameter, and the target volume is fixed at 256.
HRESULT VoiceControl(uint32_t operation, int32_t number, int32_t character, bool loop, uint32_t fadeMs) {
    return SoundControl(operation, number, character, loop, fadeMs, kFullVolume, SOUND_KIND_ID_VOICE);
}

// A number outside 1 to 16, such as 0, spares nothing. The first failure ends the loop, leaving
// the higher numbers untouched.
bool StopBgmExcept(int32_t number, uint32_t fadeMs) {
    for (int32_t n = 1; n <= kStopBgmLast; ++n) {
        if (n == number) continue;
        const HRESULT hr = AdvSound::StopSoundObject(&g_SndManager, MakeSoundObjectId(n, SOUND_KIND_ID_BGM), fadeMs);
        if (FAILED(hr)) {
            REPORT_HR(hr);
            return false;
        }
    }
    return true;
}

bool StopVoicesExcept(int32_t number, uint32_t fadeMs) {
    // The ids first: a stop may end an object, and the walk must not stand on it.
    std::vector<uint32_t> ids;
    for (CSndObject* o = g_SndManager.FirstObject(); o; o = g_SndManager.NextObject()) {
        if (o->GetKind() != SOUND_KIND_ID_VOICE) continue;
        // Zero is tested separately because it names no sound. For number 3 the voice with id
        // 0x02000002 is left out of the list.
        if (number == 0 || o->GetId() != MakeSoundObjectId(number, SOUND_KIND_ID_VOICE)) ids.push_back(o->GetId());
    }
    for (const uint32_t id : ids) {
        const HRESULT hr = AdvSound::StopSoundObject(&g_SndManager, id, fadeMs);
        if (FAILED(hr)) {
            REPORT_HR(hr);
            return false;
        }
    }
    return true;
}

uint32_t GetSoundState(int32_t number, uint32_t kind, bool countFades) {
    if (number < 0) return 0;
    // For a whole kind one object that is asked to play is enough for 2. Without countFades,
    // objects fading to a stop are passed over. A kind with no objects gives 1, not 0.
    if (number == 0) {
        for (CSndObject* o = g_SndManager.FirstObject(); o; o = g_SndManager.NextObject()) {
            if (o->GetKind() == kind && o->IsPlayRequested() && (countFades || !IsFadingToStop(o))) return 2;
        }
        return 1;
    }
    CSndObject* object = g_SndManager.FindObject(MakeSoundObjectId(number, kind));
    if (!object) return 0;
    // The fade is tested before the play request, since an object in a fade may still be asked to
    // play and would then be reported as 2. Without countFades, a fade to a stop gives 1, while a
    // fade-in falls through to the next line.
    if (IsFading(object) && (countFades || AdvSound::IsFadeStopping(&g_SndManager, object))) return countFades ? 3 : 1;
    return object->IsPlayRequested() ? 2 : 1;
}

namespace {
bool IsPlayingState(uint32_t state) { return state == 2 || state == 3; }
}  // namespace

bool IsBgmNumberPlaying(int32_t number) { return IsPlayingState(GetSoundState(number, SOUND_KIND_ID_BGM, true)); }
bool IsSeNumberPlaying(int32_t number) { return IsPlayingState(GetSoundState(number, SOUND_KIND_ID_SE, true)); }
bool IsVoiceNumberPlaying(int32_t number, bool countFades) {
    return IsPlayingState(GetSoundState(number, SOUND_KIND_ID_VOICE, countFades));
}
// The fading questions must count fades, because 3 is returned only then. Number 0 gives false
// here, as a whole kind answers just 1 or 2.
bool IsBgmNumberFading(int32_t number) { return GetSoundState(number, SOUND_KIND_ID_BGM, true) == 3; }
bool IsSeNumberFading(int32_t number) { return GetSoundState(number, SOUND_KIND_ID_SE, true) == 3; }
bool IsVoiceNumberFading(int32_t number) { return GetSoundState(number, SOUND_KIND_ID_VOICE, true) == 3; }
