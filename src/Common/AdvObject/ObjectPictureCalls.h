// The calls the object script commands make on an object's picture and on the player's
// transition setting, in one place so the commands read as their table says.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/AdvObject/AdvObject.h"

namespace AdvObject {

// Sets the picture id, built as soon as its load finishes; the variant is kept.
inline void SetObjectPicture(CObject* object, int32_t picture) { object->SetImage(picture, false); }
inline HRESULT StartObjectPicture(CObject* object) { return object->UpdateImage(); }
inline HRESULT CollectObjectPicture(CObject* object, bool wait) { return object->CompleteImageLoad(wait); }
inline void CancelObjectPicture(CObject* object) { object->CancelImageLoad(); }
inline bool IsObjectPictureLoading(const CObject* object) { return object->IsLoadPending(); }
inline void PrepareObjectIfDirty(CObject* object) { object->PrepareIfDirty(); }

// The player's setting for transitions and screen effects.
bool IsObjectTransitionEnabled();
void SetObjectTransitionEnabledForTest(bool enabled);

}  // namespace AdvObject
