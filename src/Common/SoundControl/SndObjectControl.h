// Operations on the sound objects of a manager, by object or by kind: play, stop and fade
// (fades are the fade module under the fade slot), and the questions about fades.
#pragma once
#include <windows.h>
#include <cstdint>

namespace AdvSound {

class CSndManager;
class CSndObject;

HRESULT FadeSoundObject(CSndManager* manager, CSndObject* object, uint32_t time, int32_t target, bool stopAtEnd);
HRESULT FadeOutSoundObject(CSndManager* manager, CSndObject* object, uint32_t time);
HRESULT FadeInSoundObject(CSndManager* manager, CSndObject* object, uint32_t time);
HRESULT PlaySoundObject(CSndManager* manager, uint32_t id, int32_t fileId, int32_t parameter, uint32_t fadeTime,
                        int32_t volume, bool loop, bool force);
HRESULT StopSoundObject(CSndManager* manager, uint32_t id, uint32_t fadeTime);
HRESULT StopSoundKind(CSndManager* manager, uint32_t kind, uint32_t fadeTime);
HRESULT FadeSoundKind(CSndManager* manager, uint32_t kind, uint32_t time, int32_t target, bool stopAtEnd);
bool HasFadeModule(CSndManager* manager, CSndObject* object);
bool IsFadeStopping(CSndManager* manager, CSndObject* object);
bool HasAnyFadeModule(CSndManager* manager);
bool IsValidSoundKind(bool flag, uint32_t kind);
bool IsSoundObjectLoop(CSndManager* manager, uint32_t id, bool loop);

}  // namespace AdvSound
