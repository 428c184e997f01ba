/*
 * Gives engine code a small interface to the numbered background objects kept by the global
 * screen-object manager. The setters go through CreateDefaultBgObject with a kind and one 32-bit
 * value whose meaning depends on that kind, while lookup and deletion refuse an index outside 1 to
 * 9 before asking the manager. SetBgFromTexture joins both ways: it creates an empty background,
 * finds it again under key 1 and fills its picture with a texture copy.
 */
#include "Common/Tasks/BgFunctions.h"

#include "Common/AdvObject/AdvManager.h"
#include "Common/AdvObject/ObjectFunctions.h"
#include "Common/DirectGraphics/GsCopy.h"
#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/Report.h"

namespace {

constexpr uint32_t kBgKindPicture = 0;
constexpr uint32_t kBgKindColor = 1;
constexpr uint32_t kBgKindEmpty = 2;

bool IsBgIndex(uint32_t index) { return index >= 1 && index <= 9; }

}  // namespace

HRESULT SetBgPicture(uint32_t pictureId) {
    const HRESULT hr = AdvObject::CreateDefaultBgObject(&AdvObject::g_ObjectManager, kBgKindPicture, pictureId);
    if (FAILED(hr)) return REPORT_HR(hr);
    return hr;
}

HRESULT SetBgColor(uint32_t color) {
    const HRESULT hr = AdvObject::CreateDefaultBgObject(&AdvObject::g_ObjectManager, kBgKindColor, color);
    if (FAILED(hr)) return REPORT_HR(hr);
    return hr;
}

AdvObject::CObject* GetBgObject(uint32_t index) {
    if (!IsBgIndex(index)) return REPORTED(nullptr);
    return AdvObject::g_ObjectManager.FindObject(index);
}

CSTexture* GetBgPicture(uint32_t index, uint32_t number, SIZE* size) {
    // The object is looked up before number is tested, so size may already be filled in when a
    // nonzero number makes the result null.
    AdvObject::CObject* object = GetBgObject(index);
    CSTexture* picture = object ? object->GetSystemPicture(size) : nullptr;
    if (!picture || number != 0) return REPORTED(nullptr);
    return picture;
}

bool DeleteBg(uint32_t index) {
    if (!IsBgIndex(index)) return REPORTED(false);
    return AdvObject::g_ObjectManager.DeleteObjectByKey(index);
}

void DeleteAllBgs() { AdvObject::DeleteBgObjects(&AdvObject::g_ObjectManager); }

HRESULT SetBgFromTexture(CVTexture* texture, const SBgTextureSize* size) {
    if (!texture) {
        REPORT_ERR();
        return S_OK;
    }
    const uint32_t width = size ? size->Width : texture->GetEdge();
    const uint32_t height = size ? size->Height : texture->GetEdge();
    // An empty background takes its size packed into one value, height in the high 16 bits and
    // width in the low 16: 1280 by 720 becomes 0x02D00500. Neither side may exceed 65535.
    HRESULT hr = AdvObject::CreateDefaultBgObject(&AdvObject::g_ObjectManager, kBgKindEmpty,
                                                  (height << 16) | (width & 0xFFFF));
    if (FAILED(hr)) return REPORT_HR(hr);
    AdvObject::CObject* object = AdvObject::g_ObjectManager.FindObject(1);
    CSTexture* picture = object ? object->GetSystemPicture(nullptr) : nullptr;
    if (!picture) FAIL_RETURN(E_FAIL);
    const RECT source{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    // A device texture in video memory cannot be read: copy from the system-memory picture
    // it was uploaded from when it has one.
    IDirect3DTexture9* from = texture->GetSource() ? texture->GetSource()->GetTexture() : texture->GetTexture();
    hr = GsCopyTexture(picture->GetTexture(), 0, 0, from, &source);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}
