// Operations on the objects of a manager by id: play, stop and fade, used by the sound
// control interface, the sound stack's pop and the script handlers.
#include <cwchar>

#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SndObjectControl.h"
#include "Common/SoundControl/SoundStateFormat.h"
#include "Lib/app/Report.h"

namespace AdvSound {

// Puts a new fade module in the object's fade slot in place of any earlier one, feeds it a 16-byte
// parameter record and starts it. The fade begins at the volume the object reports now, so a fade
// that replaces another does not begin from a fixed level. A time of zero is refused, which is why
// callers branch to a direct stop or volume change first.
HRESULT FadeSoundObject(CSndManager* manager, CSndObject* object, uint32_t time, int32_t target, bool stopAtEnd) {
    if (!manager || !object || time == 0) FAIL_RETURN(E_INVALIDARG);
    object->ReleaseModule(kFadeModuleKey);
    CSndModule* module = manager->CreateModule(kFadeModuleType);
    if (!module) FAIL_RETURN(E_FAIL);
    // Until the attach succeeds the module belongs to this function and has to be released here.
    // After it the slot holds the module, so the later error returns do not release it.
    if (!object->AttachModule(kFadeModuleKey, module)) {
        module->Release();
        FAIL_RETURN(E_FAIL);
    }
    // The fade's stored parameters: begin, end, time, flags.
    uint8_t record[16];
    // Each write moves out forward by four bytes, so the order of the calls is the layout of the
    // record. A stopping fade from volume 200 to 0 over 1500 is stored as 200, 0, 1500,
    // kStopAtEnd.
    uint8_t* out = record;
    WriteStateU32(&out, nullptr, static_cast<uint32_t>(object->GetVolume()), nullptr);
    WriteStateU32(&out, nullptr, static_cast<uint32_t>(target), nullptr);
    WriteStateU32(&out, nullptr, time, nullptr);
    WriteStateU32(&out, nullptr, stopAtEnd ? CSndModule_FX_Fade::kStopAtEnd : 0, nullptr);
    const uint8_t* in = record;
    uint32_t remaining = sizeof(record);
    HRESULT hr = module->LoadModuleParams(&in, &remaining, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = module->Start();
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT FadeOutSoundObject(CSndManager* manager, CSndObject* object, uint32_t time) {
    return FadeSoundObject(manager, object, time, 0, true);
}

HRESULT FadeInSoundObject(CSndManager* manager, CSndObject* object, uint32_t time) {
    return FadeSoundObject(manager, object, time, 256, false);
}

// Reuses the object of this id or creates and starts a new one, then sets the volume, and asks for
// play last so that the level or fade is in place by then.
HRESULT PlaySoundObject(CSndManager* manager, uint32_t id, int32_t fileId, int32_t parameter, uint32_t fadeTime,
                        int32_t volume, bool loop, bool force) {
    if (!manager) FAIL_RETURN(E_INVALIDARG);
    CSndObject* object = manager->FindObject(id);
    if (object) {
        if (object->GetFileId() != fileId) object->SetFileId(fileId);
        if (object->GetParameter() != parameter) object->SetParameter(parameter);
        // The stop must come before the loop flag changes. Without force and with the same loop
        // flag, an object already asked to play is not stopped here, so a repeated call mainly
        // adjusts its volume.
        if ((force || object->IsLoop() != loop) && object->IsPlayRequested()) object->Stop(true);
        if (object->IsLoop() != loop) object->SetLoop(loop);
    } else {
        wchar_t name[64];
        // The top byte of the id selects the bank and the low 24 bits are the number: id
        // 0x01000004 gives the name of bank 1 followed by "-4".
        _snwprintf(name, 64, L"%ls-%u", manager->GetBankName(id >> 24), id & 0xFFFFFF);
        // _snwprintf leaves out the terminator when the text fills the buffer, so the last element
        // is set by hand.
        name[63] = 0;
        object = manager->CreateObject(id, 0, name);
        if (!object) FAIL_RETURN(E_FAIL);
        object->SetFileId(fileId);
        object->SetParameter(parameter);
        object->SetLoop(loop);
        // A new object starts at volume 0, so that a fade requested below rises from silence.
        object->SetVolume(0);
        object->SetPan(0);
        HRESULT hr = object->Start();
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    // Above 256, and negative values read unsigned, are full volume.
    const int32_t level = static_cast<uint32_t>(volume) > 256 ? 256 : volume;
    if (fadeTime) {
        HRESULT hr = FadeSoundObject(manager, object, fadeTime, level, false);
        if (FAILED(hr)) return REPORT_HR(hr);
    } else {
        // A fade still in the slot could overwrite the volume set next, or stop the object at its
        // end, so it is removed first.
        object->ReleaseModule(kFadeModuleKey);
        object->SetVolume(level);
    }
    return object->Play();
}

HRESULT StopSoundObject(CSndManager* manager, uint32_t id, uint32_t fadeTime) {
    if (!manager) FAIL_RETURN(E_INVALIDARG);
    CSndObject* object = manager->FindObject(id);
    // Having nothing to stop is no error: S_FALSE passes a FAILED check.
    if (!object) return S_FALSE;
    if (fadeTime) {
        HRESULT hr = FadeSoundObject(manager, object, fadeTime, 0, true);
        if (FAILED(hr)) return REPORT_HR(hr);
    } else {
        object->Stop(false);
    }
    return S_FALSE;
}

// Applies one fade to the objects of a kind. A time of zero stops them at once and ignores target
// and stopAtEnd, because FadeSoundObject refuses that time. The first fade that fails ends the
// walk, and objects after it keep their state.
HRESULT FadeSoundKind(CSndManager* manager, uint32_t kind, uint32_t time, int32_t target, bool stopAtEnd) {
    if (!manager) FAIL_RETURN(E_INVALIDARG);
    for (CSndObject* o = manager->FirstObject(); o; o = manager->NextObject()) {
        if (o->GetKind() != kind) continue;
        if (time == 0) {
            o->Stop(false);
            continue;
        }
        HRESULT hr = FadeSoundObject(manager, o, time, target, stopAtEnd);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

HRESULT StopSoundKind(CSndManager* manager, uint32_t kind, uint32_t fadeTime) {
    return FadeSoundKind(manager, kind, fadeTime, 0, true);
}

bool HasFadeModule(CSndManager* manager, CSndObject* object) {
    if (!manager || !object) return REPORTED(false);
    return object->FindModule(kFadeModuleKey) != nullptr;
}

// False means either no fade at all or a fade that leaves the object running; HasFadeModule tells
// the two apart.
bool IsFadeStopping(CSndManager* manager, CSndObject* object) {
    if (!manager || !object) return REPORTED(false);
    CSndModule* fade = object->FindModule(kFadeModuleKey);
    return fade && fade->StopsObjectAtEnd();
}

// NextObject takes no argument, so the walk position lives outside this function. Calling this
// from within another walk over the same manager would disturb that walk.
bool HasAnyFadeModule(CSndManager* manager) {
    if (!manager) return REPORTED(false);
    for (CSndObject* o = manager->FirstObject(); o; o = manager->NextObject())
        if (o->FindModule(kFadeModuleKey)) return true;
    return false;
}

bool IsValidSoundKind(bool flag, uint32_t kind) { return flag && kind <= 3; }

// A missing object gives false for either value of loop, so a false answer does not prove the
// opposite loop state.
bool IsSoundObjectLoop(CSndManager* manager, uint32_t id, bool loop) {
    if (!manager) return REPORTED(false);
    CSndObject* object = manager->FindObject(id);
    return object && object->IsLoop() == loop;
}

}  // namespace AdvSound
