// STAND-IN: the calls the object script commands make on an object's picture (start a
// picture, collect a finished load, cancel a load, ask whether a load is in flight,
// prepare the dirty list) and on the player's transition setting. The picture side of
// the objects and the settings accessor are built elsewhere; until they are, these
// forward to what the object has now: the picture id is stored and nothing loads.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/AdvObject/AdvObject.h"

namespace AdvObject {

inline void SetObjectPicture(CObject* object, int32_t picture) { object->SetImage(picture, object->GetVariant()); }
inline HRESULT StartObjectPicture(CObject*) { return S_OK; }
inline HRESULT CollectObjectPicture(CObject*, bool /*wait*/) { return S_OK; }
inline void CancelObjectPicture(CObject*) {}
inline bool IsObjectPictureLoading(const CObject*) { return false; }
inline void PrepareObjectIfDirty(CObject* object) {
    if (object->GetStateFlags() & (kStateContentChanged | kStateWholeRefresh)) object->PrepareDirtyList();
}

// The player's setting for transitions and screen effects.
bool IsObjectTransitionEnabled();
void SetObjectTransitionEnabledForTest(bool enabled);

}  // namespace AdvObject
