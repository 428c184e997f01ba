/*
 * Builds and edits the objects that script and game commands work on, through CManager, CObject
 * and the modules hung on an object under numeric keys. The create functions share one path: check
 * the arguments, get an object from the manager, give it a picture, put a module in place with
 * ReplaceModule or SetOnlyModule where one is needed, feed it a byte record through ReadParams and
 * then call Start. Motions follow the same path inside numbered slots, where an old motion is
 * finished before its slot is reused. The only state kept here is the manager override; everything
 * else lives in the objects.
 */
#include "Common/AdvObject/ObjectFunctions.h"

#include <algorithm>
#include <cwchar>

#include "Common/AdvObject/ObjectPictureCalls.h"
#include "Common/AdvObject/PictAnim.h"
#include "Common/EffectControl/ScreenEffect/EffectBase.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/WagUtility.h"
#include "Lib/app/Report.h"

namespace AdvObject {

namespace {

// AddObjectMotion returns this when the module in the slot is not of the key-frame motion class.
constexpr HRESULT kBadCast = static_cast<HRESULT>(0x80040204);
// ResolveMotionTarget answers every rejected argument with this one code; the message box tells
// the cases apart.
constexpr HRESULT kBadData = static_cast<HRESULT>(0x8007000D);
// Module type ids handed to CreateModule. ReplaceModule compares them with GetTypeId to decide
// whether a module can be kept.
constexpr uint32_t kColorFilterType = 102;
constexpr uint32_t kMotionType = 103;
constexpr uint32_t kPictAnimType = 105;

// Null means that GetCommandManager falls back to g_ObjectManager, so passing null to the setter
// undoes an override.
CManager* g_commandManager = nullptr;

}  // namespace

// The text goes in as an argument of "%ls", so a percent sign inside it is printed and not read as
// a format.
void ReportObjectInformation(const wchar_t* caption, const wchar_t* text) {
    LogMessageBox(SRC_LOC, nullptr, MB_ICONINFORMATION, caption, L"%ls", text);
}

bool IsObjectTransitionEnabled() { return IsTransitionEnabled(); }
void SetObjectTransitionEnabledForTest(bool enabled) { SetTransitionEnabled(enabled); }

CManager* GetCommandManager() { return g_commandManager ? g_commandManager : &g_ObjectManager; }
void SetCommandManagerForTest(CManager* manager) { g_commandManager = manager; }

// Returns the first match in the order of the vector, which need not be the lowest key. Null
// entries are skipped by the range test.
CObject* FindFirstObjectInRange(const std::vector<CObject*>& objects, uint32_t first, uint32_t end) {
    for (CObject* object : objects)
        if (IsObjectKeyInRange(object, first, end)) return object;
    return nullptr;
}

// The end is exclusive: with the bg range 1 to 11, key 10 matches and key 11 does not. A null
// object gives false.
bool IsObjectKeyInRange(const CObject* object, uint32_t first, uint32_t end) {
    return object && object->GetKey() >= first && object->GetKey() < end;
}

void ReportMissingObject(const wchar_t* caption, uint32_t key, uint32_t type, uint32_t localId) {
    LogMessageBox(SRC_LOC, nullptr, MB_ICONWARNING, caption ? caption : L"",
                  L"AdvObject %u ( type=%ls, id=%u ) は存在していません。", key, GetObjectTypeName(type), localId);
}

// Checks the id before the type, so a call with both wrong shows only the id message. Id 0 is
// refused for each type, because local ids count from 1.
HRESULT CheckObjectTypeAndId(const wchar_t* caption, uint32_t type, uint32_t localId) {
    if (localId == 0) {
        ReportObjectInformation(caption, L"ID の指定が不正です。");
        FAIL_RETURN(E_FAIL);
    }
    if (type > 4) {
        ReportObjectInformation(caption, L"Type の指定が不正です。");
        FAIL_RETURN(E_FAIL);
    }
    return S_OK;
}

// Turns script numbers into an object key and a module key. Both outputs are optional and are
// written only after all checks have passed. Type 2, id 3 and motion 4 give object key 13 (3 + 10)
// and module key 14 (4 + 10).
HRESULT ResolveMotionTarget(const wchar_t* caption, uint32_t type, uint32_t localId, uint32_t motionId, uint32_t* key,
                            uint32_t* moduleKey) {
    if (FAILED(CheckObjectTypeAndId(caption, type, localId))) FAIL_RETURN(kBadData);
    if (motionId == 0 || motionId > kMaxMotionId) {
        ReportObjectInformation(caption, L"MotionID の指定が不正です。");
        FAIL_RETURN(kBadData);
    }
    const uint32_t k = MakeObjectKey(type, localId);
    // The type is known to be 0 to 4 by now, so this catches an id whose sum with the type's
    // offset equals the error key, such as id 0xFFFFFFFF of type 0.
    if (k == kNoObjectKey) {
        ReportObjectInformation(caption, L"Type と ID の組み合わせが不正です。");
        FAIL_RETURN(kBadData);
    }
    if (key) *key = k;
    if (moduleKey) *moduleKey = motionId + kMotionSlotBase;
    return S_OK;
}

// Puts a module of the wanted type under the key and returns it, or null on failure. A module of
// the same type is kept, with the parameters and state it had, so callers must reset what should
// not carry over. A module of another type is removed and a new one created.
CModule* ReplaceModule(CManager* manager, CObject* object, uint32_t moduleKey, uint32_t type, uint32_t filterOrder) {
    if (!manager || !object) return REPORTED(nullptr);
    if (CModule* existing = object->FindModule(moduleKey)) {
        if (existing->GetTypeId() == type) {
            // The kept module comes off the object and is added again, so that its new filter
            // order is already set when AddModule sees it.
            object->DetachModule(existing);
            existing->SetFilterOrder(filterOrder);
            if (FAILED(object->AddModule(moduleKey, existing))) {
                // A detached module that could not be added again belongs to no object, so it is
                // released here. The new module further down is treated the same way.
                existing->Release();
                return REPORTED(nullptr);
            }
            return existing;
        }
        object->RemoveModule(existing);
    }
    CModule* module = manager->CreateModule(type);
    if (!module) return REPORTED(nullptr);
    module->SetFilterOrder(filterOrder);
    if (FAILED(object->AddModule(moduleKey, module))) {
        module->Release();
        return REPORTED(nullptr);
    }
    return module;
}

// Leaves the object with one module, the one under moduleKey. The missing factory is noticed after
// the others have been removed, so a null result does not mean that the object is unchanged.
CModule* SetOnlyModule(CManager* manager, CObject* object, uint32_t moduleKey, uint32_t type, uint32_t filterOrder) {
    if (!manager || !object) return REPORTED(nullptr);
    // The loop walks a local list, so removing modules from the object does not disturb it.
    const std::vector<CModule*> modules = object->ModulesByKey();
    for (CModule* module : modules)
        if (module->GetKey() != moduleKey) object->RemoveModule(module);
    if (!manager->GetModuleFactory(type)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"module creater is not found. : type=%u", type);
        return nullptr;
    }
    return ReplaceModule(manager, object, moduleKey, type, filterOrder);
}

void RemoveAllMotions(CObject* object) {
    if (!object) return;
    // Motion ids 1 to 10 are module keys 11 to 20; modules under other keys stay.
    for (uint32_t id = 1; id <= kMaxMotionId; ++id) object->RemoveModuleByKey(id + kMotionSlotBase);
}

namespace {

// A key-frame motion already in the slot ends first: the object keeps its end state.
void FinishSlot(CObject* object, uint32_t moduleKey) {
    CModule* existing = object->FindModule(moduleKey);
    // Modules of other types are left alone here, as ReplaceModule will remove them.
    if (existing && existing->GetTypeId() == kMotionType) existing->Finish();
}

}  // namespace

// Starts a key-frame motion from an array of keys in slot motionId. Motion id 0 is a command of
// its own: it clears all ten slots and needs no keys.
HRESULT AddObjectMotion(CManager* manager, CObject* object, uint32_t motionId, uint32_t options, uint32_t keyCount,
                        const SMotionKey* keys) {
    if (!manager || !object) FAIL_RETURN(E_INVALIDARG);
    if (motionId == 0) {
        RemoveAllMotions(object);
        return S_OK;
    }
    if (motionId > kMaxMotionId || !keys) FAIL_RETURN(E_INVALIDARG);
    const uint32_t moduleKey = motionId + kMotionSlotBase;
    // This has to come before ReplaceModule, which keeps or removes the old motion without
    // finishing it; the object would then miss its end state.
    FinishSlot(object, moduleKey);
    CModule* module = ReplaceModule(manager, object, moduleKey, kMotionType, 0);
    if (!module) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, L"", L"モジュールの作成に失敗しました。\n");
        return E_FAIL;
    }
    auto* motion = dynamic_cast<CModule_Animation_KeyFrameMotion*>(module);
    if (!motion) FAIL_RETURN(kBadCast);
    // A motion kept from the slot starts again: it is no longer finished.
    motion->SetState(motion->GetState() & ~kModuleFinished);
    SMotionParams params{};
    params.KeyCount = static_cast<uint16_t>(keyCount);
    // The started flag is stripped from the caller's options, so a new motion cannot arrive marked
    // as already started.
    params.Options = options & ~kMotionStarted;
    params.Keys = const_cast<SMotionKey*>(keys);
    // The range test uses the full 32-bit keyCount and not the 16-bit copy in params, so a count
    // such as 65537 is not mistaken for 1. It also runs before SetParams, which is then not called
    // for a bad count.
    if (keyCount == 0 || keyCount > kMotionMaxKeys || !motion->SetParams(&params, sizeof params)) {
        // The module is already on the object at this point, so every failure from here on takes
        // it out again and leaves the slot empty.
        object->RemoveModule(motion);
        FAIL_RETURN(E_INVALIDARG);
    }
    HRESULT hr = motion->Start();
    if (FAILED(hr)) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, L"", L"モジュール初期化に失敗しました。\n");
        object->RemoveModule(motion);
        return hr;
    }
    return S_OK;
}

// Fills a motion slot from a byte record, where AddObjectMotion takes an array of keys. Motion id
// 0 clears all slots. Negative options are commands that need no data; other values go on to load
// the record.
bool SetObjectMotionData(CManager* manager, CObject* object, uint32_t motionId, int32_t options, const void* data,
                         int32_t size) {
    if (!manager || !object) return REPORTED(false);
    if (motionId == 0) {
        RemoveAllMotions(object);
        return true;
    }
    if (motionId > kMaxMotionId) return REPORTED(false);
    const uint32_t moduleKey = motionId + kMotionSlotBase;
    FinishSlot(object, moduleKey);
    if (options < 0) {
        // The sign bit marks a command and the lower 31 bits name it: 0x80000001 empties the slot
        // and 0x80000002 is refused with a message. Other commands succeed with nothing more done.
        // In all of these cases FinishSlot has already run.
        const uint32_t what = static_cast<uint32_t>(options) & 0x7FFFFFFF;
        if (what == 1) {
            object->RemoveModuleByKey(moduleKey);
            return true;
        }
        if (what == 2) {
            LogMessageBox(SRC_LOC, nullptr, MB_ICONINFORMATION, L"", L"priset オプションは現在未サポートです。\n");
            return false;
        }
        return true;
    }
    if (!data) return REPORTED(false);
    CModule* module = ReplaceModule(manager, object, moduleKey, kMotionType, 0);
    if (!module) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, L"", L"モジュールの作成に失敗しました。\n");
        return false;
    }
    module->SetState(module->GetState() & ~kModuleFinished);
    const uint32_t limit = 1024;
    // A negative size means that the length is not known, so the reader may take up to 1024 bytes.
    // A known size is cut to the same limit: 300 stays 300, while 5000 becomes 1024.
    uint32_t remaining = size < 0 ? limit : std::min<uint32_t>(static_cast<uint32_t>(size), limit);
    const uint8_t* cursor = static_cast<const uint8_t*>(data);
    if (FAILED(module->ReadParams(&cursor, &remaining, nullptr))) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, L"", L"データロードに失敗しました。\n");
        // A motion without keys never ends: it does not stay in the slot.
        object->RemoveModule(module);
        return false;
    }
    // A motion that is not started never ends: a wait for its slot would wait for ever.
    const uint32_t used = static_cast<uint32_t>(cursor - static_cast<const uint8_t*>(data));
    // A known size must be consumed exactly: a size of 40 of which the reader took 36 is refused.
    // Of the negative sizes only -1 skips this test; -2 would be compared as a huge unsigned
    // number and fail.
    if (size != -1 && used != static_cast<uint32_t>(size)) {
        object->RemoveModule(module);
        return REPORTED(false);
    }
    if (FAILED(module->Start())) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, L"", L"モジュール初期化に失敗しました。\n");
        object->RemoveModule(module);
        return false;
    }
    return true;
}

// Looks up the file name and index that belong to the number and makes the centre point stored
// there the object's anchor. A centre that cannot be read is no error: the anchor becomes (0, 0)
// and S_OK is still returned.
HRESULT SetBgAnchorFromPicture(CObject* object, uint32_t number) {
    if (!object) FAIL_RETURN(E_INVALIDARG);
    wchar_t file[MAX_PATH] = {};
    uint32_t index = 0;
    GetBgWagFileName(file, MAX_PATH, &index, number);
    POINT point{0, 0};
    if (FAILED(Read4agCenterPoint(&point, file, index, nullptr, 0))) {
        LogReport(SRC_LOC, REPORT_INFO, L"代替の原点を設定します。");
        // Cleared again, so that nothing a failed read may have written is used.
        point = POINT{0, 0};
    }
    object->SetAnchorPoint(point.x, point.y);
    object->SetAlignment(15);
    return S_OK;
}

// Sets up background 1 to 10, whose index is also its object key, since the bg offset is 0. Kind 0
// shows the numbered picture, kind 1 fills the screen through a colour filter, and kind 2 makes a
// plain object of a given size. The meaning of value depends on the kind.
HRESULT CreateBgObject(CManager* manager, uint32_t index, uint32_t layer, uint32_t priority, uint32_t kind,
                       uint32_t value) {
    if (!manager || index == 0 || index > 10 || kind > 2) FAIL_RETURN(E_INVALIDARG);
    wchar_t name[32];
    swprintf(name, 32, L"%ls-%u", GetObjectTypeName(kTypeBg), index);
    // A colour background starts from a new object; the other kinds may take over the one that
    // holds the key.
    if (kind == 1) manager->DeleteObjectByKey(index);
    const uint32_t bits = GetLayerAttributeBits(layer, kTypeBg);
    CObject* object = manager->CreateObject(index, priority, bits | kCreateReuse, name);
    if (!object) FAIL_RETURN(E_FAIL);
    // An object that was reused can still carry modules from its former use, such as a colour
    // filter or motions.
    object->RemoveAllModules();
    HRESULT hr = S_OK;
    switch (kind) {
        case 0:
            // The picture id is the number plus a base: 123 becomes 10000123. The anchor lookup
            // below takes the plain number.
            SetObjectPicture(object, static_cast<int32_t>(10000000 + value));
            object->SetBlendMode(0);
            object->SetOpacity(255);
            object->SetColour(0xFFFFFF);
            hr = StartObjectPicture(object);
            if (SUCCEEDED(hr)) hr = SetBgAnchorFromPicture(object, value);
            break;
        case 1: {
            CModule* filter = SetOnlyModule(manager, object, 0, kColorFilterType, 0);
            if (!filter) FAIL_RETURN(E_FAIL);
            object->SetSize(kScreenWidth, kScreenHeight);
            SetObjectPicture(object, 60000000);
            object->SetBlendMode(0);
            object->SetOpacity(255);
            object->SetColour(0xFFFFFF);
            hr = StartObjectPicture(object);
            // The colour filter's saved block: opacity, blend mode, colour.
            uint8_t record[7];
            uint8_t* w = record;
            // The widths 2 + 1 + 4 fill the 7 bytes of record exactly. The order must match what
            // the filter's ReadParams takes.
            PutU16(&w, nullptr, nullptr, 255);
            PutU8(&w, nullptr, nullptr, 0);
            PutU32(&w, nullptr, nullptr, value);
            const uint8_t* r = record;
            uint32_t left = sizeof record;
            // The filter is loaded and started only when the picture started well; the first
            // failure is the one reported below.
            if (SUCCEEDED(hr)) hr = filter->ReadParams(&r, &left, nullptr);
            if (SUCCEEDED(hr)) hr = filter->Start();
            break;
        }
        default:
            SetObjectPicture(object, 0);
            // The size is packed in value, width in the low 16 bits and height in the high 16
            // bits: 0x02D00500 gives 1280 by 720.
            object->SetSize(static_cast<int32_t>(value & 0xFFFF), static_cast<int32_t>(value >> 16));
            object->SetBlendMode(0);
            object->SetOpacity(255);
            object->SetColour(0xFFFFFF);
            hr = StartObjectPicture(object);
            break;
    }
    if (FAILED(hr)) return REPORT_HR(hr);
    PrepareObjectIfDirty(object);
    return S_OK;
}

// Uses background 1 on layer 1 ("bg") with priority 0.
HRESULT CreateDefaultBgObject(CManager* manager, uint32_t kind, uint32_t value) {
    return CreateBgObject(manager, 1, 1, 0, kind, value);
}

bool DeleteBgObject(CManager* manager, uint32_t index) {
    if (!manager || index == 0 || index > 10) return REPORTED(false);
    return manager->DeleteObjectByKey(index);
}

void DeleteBgObjects(CManager* manager) {
    // The same bounds as the bg row of the type table, whose end is exclusive: keys 1 to 10.
    if (manager) manager->DeleteObjectsInRange(1, 11);
}

// Creates a screen-sized object that plays a numbered picture series. All arguments tested here
// are checked before the old object under the key is deleted, so a call they reject leaves that
// object as it was. The series then travels through the same record format that a save uses.
HRESULT CreateAnimationObject(CManager* manager, uint32_t key, uint32_t layer, uint32_t priority, const wchar_t* stem,
                              int32_t firstFrame, int32_t lastFrame, int32_t frameTime, bool loop, bool deferred,
                              bool play) {
    if (!manager || key == 0 || !stem) FAIL_RETURN(E_INVALIDARG);
    // The stem must end within its field and fit the saved record with its terminator; it
    // names contents below the data folder only.
    const size_t length = wcsnlen(stem, kAnimationNameUnits);
    if (length >= kAnimationNameUnits || length >= kAnimationStemUnits ||
        !CModule_Animation_PictAnim::IsValidStem(stem, kAnimationNameUnits))
        FAIL_RETURN(E_INVALIDARG);
    if (FAILED(CModule_Animation_PictAnim::CheckFrameRange(firstFrame, lastFrame))) FAIL_RETURN(E_INVALIDARG);
    wchar_t name[32];
    swprintf(name, 32, L"animation-%u", key);
    manager->DeleteObjectByKey(key);
    // Layer 0 falls back to layer 3 ("front").
    const uint32_t bits = GetCommandLayerBits(layer, 3);
    CObject* object = manager->CreateObject(key, priority, bits, name);
    if (!object) FAIL_RETURN(E_FAIL);
    object->RemoveAllModules();
    object->SetSize(kScreenWidth, kScreenHeight);
    SetObjectPicture(object, 60000000);
    object->SetBlendMode(0);
    object->SetOpacity(255);
    object->SetColour(0xFFFFFF);
    HRESULT hr = StartObjectPicture(object);
    if (FAILED(hr)) return REPORT_HR(hr);
    CModule* module = ReplaceModule(manager, object, kAnimationModuleKey, kPictAnimType, 0);
    if (!module) FAIL_RETURN(E_FAIL);
    // The module's saved block: options, stem (64 units), first, last, frame time, current, elapsed.
    uint8_t record[kPictAnimRecordSize] = {};
    uint8_t* w = record;
    const uint32_t options = (loop ? kPictAnimLoop : 0) | (deferred ? kPictAnimDeferred : 0) | (play ? kPictAnimPlaying : 0);
    // The writes must keep the order in which the module's ReadParams takes them: 4 bytes of
    // options, 128 of stem and 20 of numbers, 152 in all.
    PutU32(&w, nullptr, nullptr, options);
    // Units past the stem are written as zero; as length is below 64, at least one terminator is
    // stored.
    for (uint32_t i = 0; i < kPictAnimSavedNameUnits; ++i)
        PutU16(&w, nullptr, nullptr, i < length ? static_cast<uint16_t>(stem[i]) : 0);
    // The last two zeros start playback at the first frame with no time elapsed.
    const int32_t tail[5] = {firstFrame, lastFrame, frameTime, 0, 0};
    for (int32_t v : tail) PutU32(&w, nullptr, nullptr, static_cast<uint32_t>(v));
    const uint8_t* r = record;
    uint32_t left = sizeof record;
    hr = module->ReadParams(&r, &left, nullptr);
    // A frame time of 0 passes ReadParams and is turned down here with an error.
    if (SUCCEEDED(hr)) hr = module->Start();
    if (FAILED(hr)) return REPORT_HR(hr);
    PrepareObjectIfDirty(object);
    return S_OK;
}

namespace {
// Gives null for a null manager, an unknown key, an object without the module, or a module of
// another class, so callers need one test.
CModule_Animation_PictAnim* FindAnimation(CManager* manager, uint32_t key) {
    CObject* object = manager ? manager->FindObject(key) : nullptr;
    return object ? dynamic_cast<CModule_Animation_PictAnim*>(object->FindModule(kAnimationModuleKey)) : nullptr;
}
}  // namespace

// Changes the playing flag only; the current frame and its elapsed time stay, so playback resumes
// where it stopped. A missing animation is reported.
bool SetAnimationPlaying(CManager* manager, uint32_t key, bool playing) {
    CModule_Animation_PictAnim* animation = FindAnimation(manager, key);
    if (!animation) return REPORTED(false);
    animation->SetPlaying(playing);
    return true;
}

// A missing animation counts as not loading and is not reported, so a caller that polls until
// loading ends does not hang on a deleted object.
bool IsAnimationLoading(CManager* manager, uint32_t key) {
    CModule_Animation_PictAnim* animation = FindAnimation(manager, key);
    return animation && animation->IsAnyFrameLoading();
}

}  // namespace AdvObject
