// Plain functions for engine code outside the scenario that manage the background screen
// objects (keys 1 to 9 of the global screen-object manager).
#pragma once
#include <windows.h>
#include <cstdint>

namespace AdvObject {
class CObject;
}
class CSTexture;
class CVTexture;

struct SBgTextureSize {
    uint32_t Width;
    uint32_t Height;
};

HRESULT SetBgPicture(uint32_t pictureId);  // background 1 shows a background picture
HRESULT SetBgColor(uint32_t color);        // background 1 is filled with one colour
AdvObject::CObject* GetBgObject(uint32_t index);
// The object's system-memory picture; number must be 0.
CSTexture* GetBgPicture(uint32_t index, uint32_t number, SIZE* size);
bool DeleteBg(uint32_t index);
void DeleteAllBgs();
// Background 1 becomes an object of the given size (else the texture's edge squared) holding
// a copy of the texture's top-left corner.
HRESULT SetBgFromTexture(CVTexture* texture, const SBgTextureSize* size);
