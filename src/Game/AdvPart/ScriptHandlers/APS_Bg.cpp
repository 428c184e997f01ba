// Script commands 99 to 101: background pictures and colour fills in the ten background slots.
#include "Game/AdvPart/ScriptHandlers/APS_Bg.h"

#include "Common/AdvObject/ObjectFunctions.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/WagUtility.h"
#include "Game/AdvPart/GameCommandTable.h"
#include "Game/AdvPart/ScriptHandlers/APS_Support.h"
#include "Lib/app/Report.h"

using AdvObject::CManager;

namespace {

// Highest values the script may pass. Negative numbers are cast to unsigned before the test, so -1
// becomes 0xFFFFFFFF and fails the same upper limit.
constexpr uint32_t kMaxBgLayer = 254;
constexpr uint32_t kMaxBgPriority = 0xFFFFFE;
// The kind tells CreateBgObject how to read its last argument: a picture index for this one, a
// colour for the next.
constexpr uint32_t kKindPicture = 0;
constexpr uint32_t kKindColour = 1;

// Takes the script's number, which starts at 1, and not the index that is one lower. Callers deal
// with 0 beforehand, since it means no picture.
bool BgPictureExists(uint32_t number) { return GetBgPictureSize(number, nullptr); }

// The slot's picture, loaded before the script goes on.
HRESULT WaitForBgLoad(CManager* manager, uint32_t slot) {
    AdvObject::CObject* object = manager->FindObject(slot);
    if (!object) return S_OK;
    HRESULT hr = object->CompleteImageLoad(true);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// Picture 0 clears the slot; picture n shows index n - 1, unlocked in the gallery on request.
HRESULT ShowBgPicture(CManager* manager, uint32_t slot, uint32_t layer, uint32_t priority, uint32_t picture,
                      bool unlock) {
    if (picture == 0) {
        AdvObject::DeleteBgObject(manager, slot);
        return S_OK;
    }
    HRESULT hr = AdvObject::CreateBgObject(manager, slot, layer, priority, kKindPicture, picture - 1);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The limit is compared with the number counted from 1, so the highest index unlocked is
    // kGalleryBgPictures - 1. It runs only after the object was created, so a failed command
    // unlocks nothing.
    if (unlock && picture <= kGalleryBgPictures) UnlockCg(picture - 1);
    return S_OK;
}

// Logs each value out of its range; true when all are in range.
bool CheckSlotLayerPriority(uint32_t slot, bool slotZeroAllowed, uint32_t layer, uint32_t priority) {
    bool ok = true;
    if ((slot == 0 && !slotZeroAllowed) || slot > kBgSlotCount) {
        LogScenarioError(SRC_LOC, L"", L" bg 番号が不正です。 ");
        ok = false;
    }
    if (layer > kMaxBgLayer) {
        LogScenarioError(SRC_LOC, L"", L"レイヤー番号が不正です。 ");
        ok = false;
    }
    if (priority > kMaxBgPriority) {
        LogScenarioError(SRC_LOC, L"", L"描画優先度が不正です。 ");
        ok = false;
    }
    return ok;
}

// 99 (ignored, picture, no-wait)
HRESULT Bg(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    int32_t v[3] = {};
    HRESULT hr = ReadCommandInts(thread, 3, v);
    if (FAILED(hr)) return hr;
    const uint32_t picture = static_cast<uint32_t>(v[1]);
    CManager* manager = AdvObject::GetCommandManager();
    // Runs before the picture is checked, so an unknown number, like 0, leaves no background at
    // all.
    AdvObject::DeleteBgObjects(manager);
    if (picture != 0) {
        if (!BgPictureExists(picture)) {
            LogScenarioError(SRC_LOC, L"script bg", L"指定された画像 %u は存在していません。",
                               picture);
        } else {
            if (FAILED(hr = ShowBgPicture(manager, 1, 1, 0, picture, true))) return hr;
            // A zero third parameter means the load is completed before the script steps on.
            if (v[2] == 0 && FAILED(hr = WaitForBgLoad(manager, 1))) return hr;
        }
    }
    return StepToNextCommand(thread, again);
}

// 100 (slot, layer, priority, picture, unlock, no-wait)
HRESULT ShowBg(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    int32_t v[6] = {};
    HRESULT hr = ReadCommandInts(thread, 6, v);
    if (FAILED(hr)) return hr;
    const uint32_t slot = static_cast<uint32_t>(v[0]), layer = static_cast<uint32_t>(v[1]);
    const uint32_t priority = static_cast<uint32_t>(v[2]), picture = static_cast<uint32_t>(v[3]);
    if (CheckSlotLayerPriority(slot, false, layer, priority)) {
        CManager* manager = AdvObject::GetCommandManager();
        // Number 0 skips the existence test because it is the request to clear the slot.
        if (picture != 0 && !BgPictureExists(picture)) {
            LogScenarioError(SRC_LOC, L"", L"指定された画像 %u が存在しません。", picture);
        } else {
            if (FAILED(hr = ShowBgPicture(manager, slot, layer, priority, picture, v[4] != 0))) return hr;
            if (v[5] == 0 && FAILED(hr = WaitForBgLoad(manager, slot))) return hr;
        }
    }
    return StepToNextCommand(thread, again);
}

// 101 (slot, layer, priority, colour)
HRESULT ShowBgColor(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    int32_t v[4] = {};
    HRESULT hr = ReadCommandInts(thread, 4, v);
    if (FAILED(hr)) return hr;
    const uint32_t slot = static_cast<uint32_t>(v[0]);
    CheckSlotLayerPriority(slot, true, static_cast<uint32_t>(v[1]), static_cast<uint32_t>(v[2]));
    CManager* manager = AdvObject::GetCommandManager();
    // Slot 0 stands for all slots: the backgrounds are deleted, and the layer, priority and colour
    // are not used.
    if (slot == 0) {
        AdvObject::DeleteBgObjects(manager);
    } else {
        hr = AdvObject::CreateBgObject(manager, slot, static_cast<uint32_t>(v[1]), static_cast<uint32_t>(v[2]), kKindColour,
                                       static_cast<uint32_t>(v[3]));
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return StepToNextCommand(thread, again);
}

}  // namespace

// Links each command number to its handler in the caller's table; count is passed along with the
// table as its size.
void RegisterBgCommands(ScriptHandler* table, uint32_t count) {
    static const SCommandEntry kEntries[] = {{99, Bg}, {100, ShowBg}, {101, ShowBgColor}};
    PutCommandEntries(table, count, kEntries);
}
