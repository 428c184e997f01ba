#include "Common/AdvObject/ObjectCommands.h"

#include <cmath>
#include <cstring>
#include <cwchar>
#include <functional>

#include "Common/AdvObject/ObjectPictureCalls.h"
#include "Common/AdvObject/PictAnim.h"
#include "Common/EffectControl/ScreenEffect/EffectBase.h"
#include "Common/ScenarioControl/ParamAccess.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/WagUtility.h"
#include "Lib/app/Report.h"

namespace AdvObject {

namespace {

constexpr HRESULT kBadCast = static_cast<HRESULT>(0x80040204);
constexpr HRESULT kBadData = static_cast<HRESULT>(0x8007000D);
constexpr uint32_t kColorFilterType = 102;
constexpr uint32_t kMotionType = 103;
constexpr uint32_t kPictAnimType = 105;

CManager* g_commandManager = nullptr;

struct STypeRow {
    const wchar_t* Name;
    uint32_t First, End;  // key range
    uint32_t Offset;      // key = local id + offset
    uint32_t Layer;       // default layer
};

const STypeRow kTypes[] = {
    {L"native", 1, 0xFFFFFFF1u, 0, 0},
    {L"bg", 1, 11, 0, 1},
    {L"bustup", 11, 111, 10, 2},
    {L"filter", 111, 121, 110, 3},
    {L"environment", 121, 131, 120, 4},
};
constexpr uint32_t kTypeCount = 5;

const uint32_t kLayerBases[5] = {0, 0, 0x04000000u, 0x06000000u, 0xFE000000u};
const uint32_t kLayerBits[5] = {0, 0x00, 0x10, 0x20, 0x30};

// The layer bits of a command's layer number; layer 0 takes the command's own default.
uint32_t CommandLayerBits(uint32_t layer, uint32_t defaultLayer) {
    if (layer == 0) layer = defaultLayer;
    if (layer > 4) return REPORTED(0u);
    return kLayerBits[layer];
}

void Information(const wchar_t* caption, const wchar_t* text) {
    LogMessageBox(SRC_LOC, nullptr, MB_ICONINFORMATION, caption, L"%ls", text);
}

// Reads the first n parameters of the current command as integers.
HRESULT ReadInts(CScenarioThread* thread, uint32_t n, int32_t* values) {
    CParamCtrl3 params(&thread->Access);
    HRESULT hr = params.ParamSetup(n);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    for (uint32_t i = 0; i < n; ++i) {
        hr = params.GetInt(i, &values[i]);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

HRESULT StepOn(CScenarioThread* thread, bool* again) {
    HRESULT hr = AdvanceToNextCommand(thread, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    *again = true;
    return S_OK;
}

// Runs fn on one object (local id != 0) or on every object of the type (local id 0). A
// missing single object is reported and skipped; fn's first failure is returned.
HRESULT ForEachTarget(const wchar_t* caption, uint32_t type, uint32_t localId,
                      const std::function<HRESULT(CObject*)>& fn, bool reportMissing = true) {
    CManager* manager = GetCommandManager();
    if (!manager) FAIL_RETURN(E_VM_MISSING);
    if (localId == 0) {
        uint32_t first, end;
        if (!GetObjectKeyRange(type, &first, &end)) FAIL_RETURN(E_FAIL);
        const std::vector<CObject*> objects = manager->Objects();
        for (CObject* object : objects) {
            if (!IsObjectKeyInRange(object, first, end)) continue;
            HRESULT hr = fn(object);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    const uint32_t key = MakeObjectKey(type, localId);
    CObject* object = key == kNoObjectKey ? nullptr : manager->FindObject(key);
    if (!object) {
        if (reportMissing) ReportMissingObject(caption, key, type, localId);
        return S_OK;
    }
    return fn(object);
}

// Commands of the shape (type, local id, values...) that apply a setter to their targets.
HRESULT TargetCommand(CScenarioThread* thread, bool* again, uint32_t n, const wchar_t* caption,
                      const std::function<HRESULT(CObject*, const int32_t*)>& fn) {
    int32_t v[12] = {};
    HRESULT hr = ReadInts(thread, n, v);
    if (FAILED(hr)) return hr;
    hr = ForEachTarget(caption, static_cast<uint8_t>(v[0]), static_cast<uint32_t>(v[1]),
                       [&](CObject* object) { return fn(object, v); });
    if (FAILED(hr)) return hr;
    return StepOn(thread, again);
}

HRESULT Check(bool ok) { return ok ? S_OK : REPORTED(E_FAIL); }

// The keys of a script motion: two linear keys, or four spline keys with easing.
struct SMotionTarget {
    int32_t X = 0, Y = 0;
    float FX = 0, FY = 0;
    int16_t Opacity = 0;
};

void SetChannelValue(SMotionKey& key, int channel, const SMotionTarget& t) {
    switch (channel) {
        case kChPosition: key.PositionX = t.X, key.PositionY = t.Y; break;
        case kChScale: key.ScaleX = t.FX, key.ScaleY = t.FY; break;
        case kChRotation: key.Rotation = t.FX; break;
        case kChOpacity: key.Opacity = t.Opacity; break;
        default: break;
    }
}

uint32_t BuildMotionKeys(SMotionKey keys[4], int channel, uint32_t time, const SMotionTarget& target, int32_t easeIn,
                         int32_t easeOut, bool linearOnly) {
    std::memset(keys, 0, 4 * sizeof(SMotionKey));
    if (linearOnly || (easeIn == 0 && easeOut == 0)) {
        keys[0].Flags = 1;
        keys[1].Time = static_cast<int32_t>(time);
        keys[1].Kind[channel] = kKindLinear;
        SetChannelValue(keys[1], channel, target);
        return 2;
    }
    keys[0].Flags = 1;
    keys[0].Kind[channel] = kKindSpline;
    keys[1].Time = 1;
    keys[1].Flags = 1;
    keys[1].Kind[channel] = kKindSpline;
    for (float& c : keys[1].Curve[channel]) c = easeIn / 100.0f;
    keys[2].Time = static_cast<int32_t>(time) - 1;
    keys[2].Kind[channel] = kKindSpline;
    SetChannelValue(keys[2], channel, target);
    for (float& c : keys[2].Curve[channel]) c = easeOut / 100.0f;
    keys[3] = keys[2];
    keys[3].Time = static_cast<int32_t>(time);
    return 4;
}

// Commands 155..158: (type, local id, motion id, time, relative, values..., ease in, ease out).
HRESULT MotionCommand(CScenarioThread* thread, bool* again, uint32_t n, const wchar_t* caption, int channel,
                      uint32_t option) {
    CheckInterruptInput();
    int32_t v[9] = {};
    HRESULT hr = ReadInts(thread, n, v);
    if (FAILED(hr)) return hr;
    const uint32_t type = static_cast<uint32_t>(v[0]), localId = static_cast<uint32_t>(v[1]);
    const uint32_t motionId = static_cast<uint32_t>(v[2]);
    uint32_t key = 0, moduleKey = 0;
    if (FAILED(ResolveMotionTarget(caption, type, localId, motionId, &key, &moduleKey))) return StepOn(thread, again);
    CManager* manager = GetCommandManager();
    CObject* object = manager ? manager->FindObject(key) : nullptr;
    if (!object) {
        LogTypedMessageBox(SRC_LOC, nullptr, 0, L"",
                           L"id=%u (type=%u, local-id=%u) の AdvObject は存在していません。\nスクリプトを無視します。\n",
                           key, type, localId);
        return StepOn(thread, again);
    }
    const uint32_t time = v[3] == 0 ? 3 : static_cast<uint32_t>(v[3]);
    SMotionTarget target;
    int32_t easeIn = 0, easeOut = 0;
    switch (channel) {
        case kChPosition: target.X = v[5], target.Y = v[6], easeIn = v[7], easeOut = v[8]; break;
        case kChOpacity: target.Opacity = static_cast<int16_t>(v[5]); break;
        case kChScale:
            target.FX = static_cast<float>(v[5]), target.FY = static_cast<float>(v[6]), easeIn = v[7], easeOut = v[8];
            break;
        default: target.FX = static_cast<float>(v[5]), easeIn = v[6], easeOut = v[7]; break;
    }
    SMotionKey keys[4];
    const uint32_t count = BuildMotionKeys(keys, channel, time, target, easeIn, easeOut, channel == kChOpacity);
    const uint32_t options = option | (v[4] ? kMotionRelative : 0);
    hr = AddObjectMotion(manager, object, motionId, options, count, keys);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        LogTypedMessageBox(SRC_LOC, nullptr, 2, L"", L"モーション追加/停止失敗。: id=%u (type=%u, local-id=%u)\n",
                           motionId, type, localId);
        return hr;
    }
    return StepOn(thread, again);
}

HRESULT GetWork(IScriptCommandWork* work, CVekWork_ObjectImageLoadWait** out) {
    *out = dynamic_cast<CVekWork_ObjectImageLoadWait*>(work);
    return *out ? S_OK : REPORTED(kBadCast);
}

HRESULT GetWork(IScriptCommandWork* work, CVekWork_ObjectMoveWait** out) {
    *out = dynamic_cast<CVekWork_ObjectMoveWait*>(work);
    return *out ? S_OK : REPORTED(kBadCast);
}

}  // namespace

bool IsObjectTransitionEnabled() { return IsTransitionEnabled(); }
void SetObjectTransitionEnabledForTest(bool enabled) { SetTransitionEnabled(enabled); }

CManager* GetCommandManager() { return g_commandManager ? g_commandManager : &g_ObjectManager; }
void SetCommandManagerForTest(CManager* manager) { g_commandManager = manager; }

// Keys and layers.

uint32_t MakeObjectKey(uint32_t type, uint32_t localId) {
    if (type >= kTypeCount) return REPORTED(kNoObjectKey);
    return localId + kTypes[type].Offset;
}

bool GetObjectKeyRange(uint32_t type, uint32_t* first, uint32_t* end) {
    if (type >= kTypeCount || !first || !end) return REPORTED(false);
    *first = kTypes[type].First;
    *end = kTypes[type].End;
    return true;
}

const wchar_t* GetObjectTypeName(uint32_t type) { return type < kTypeCount ? kTypes[type].Name : L"unknown"; }

const wchar_t* GetLayerName(uint32_t layer) {
    static const wchar_t* const names[5] = {L"default", L"bg", L"mid", L"front", L"top most"};
    return layer < 5 ? names[layer] : L"unknown";
}

uint32_t GetLayerDrawPriority(uint32_t layer, uint32_t type) {
    if (type < 1 || type > 4 || layer >= 5) return REPORTED(0u);
    return kLayerBases[layer == 0 ? kTypes[type].Layer : layer];
}

uint32_t GetLayerAttributeBits(uint32_t layer, uint32_t type) {
    if (type < 1 || type > 4 || layer >= 5) return REPORTED(0u);
    return kLayerBits[layer == 0 ? kTypes[type].Layer : layer];
}

uint32_t GetLayerFromAttributes(uint32_t attributes) {
    switch (attributes & kLayerMask) {
        case 0x10: return 2;
        case 0x20: return 3;
        case 0x30: return 4;
        default: return 1;
    }
}

uint32_t GetHorizontalAlignmentCode(uint32_t value) { return value <= 2 ? value : 0; }
uint32_t GetVerticalAlignmentCode(uint32_t value) { return value <= 2 ? value * 4 : 0; }
const wchar_t* GetHorizontalAlignmentCodeName(uint32_t value) {
    static const wchar_t* const names[3] = {L"left", L"center", L"right"};
    return value <= 2 ? names[value] : L"invalid";
}
const wchar_t* GetVerticalAlignmentCodeName(uint32_t value) {
    static const wchar_t* const names[3] = {L"top", L"center", L"bottom"};
    return value <= 2 ? names[value] : L"invalid";
}

// Shared object functions.

CObject* FindFirstObjectInRange(const std::vector<CObject*>& objects, uint32_t first, uint32_t end) {
    for (CObject* object : objects)
        if (IsObjectKeyInRange(object, first, end)) return object;
    return nullptr;
}

bool IsObjectKeyInRange(const CObject* object, uint32_t first, uint32_t end) {
    return object && object->GetKey() >= first && object->GetKey() < end;
}

void ReportMissingObject(const wchar_t* caption, uint32_t key, uint32_t type, uint32_t localId) {
    LogMessageBox(SRC_LOC, nullptr, MB_ICONWARNING, caption ? caption : L"",
                  L"AdvObject %u ( type=%ls, id=%u ) は存在していません。", key, GetObjectTypeName(type), localId);
}

HRESULT CheckObjectTypeAndId(const wchar_t* caption, uint32_t type, uint32_t localId) {
    if (localId == 0) {
        Information(caption, L"ID の指定が不正です。");
        FAIL_RETURN(E_FAIL);
    }
    if (type > 4) {
        Information(caption, L"Type の指定が不正です。");
        FAIL_RETURN(E_FAIL);
    }
    return S_OK;
}

HRESULT ResolveMotionTarget(const wchar_t* caption, uint32_t type, uint32_t localId, uint32_t motionId, uint32_t* key,
                            uint32_t* moduleKey) {
    if (FAILED(CheckObjectTypeAndId(caption, type, localId))) FAIL_RETURN(kBadData);
    if (motionId == 0 || motionId > kMaxMotionId) {
        Information(caption, L"MotionID の指定が不正です。");
        FAIL_RETURN(kBadData);
    }
    const uint32_t k = MakeObjectKey(type, localId);
    if (k == kNoObjectKey) {
        Information(caption, L"Type と ID の組み合わせが不正です。");
        FAIL_RETURN(kBadData);
    }
    if (key) *key = k;
    if (moduleKey) *moduleKey = motionId + kMotionSlotBase;
    return S_OK;
}

CModule* ReplaceModule(CManager* manager, CObject* object, uint32_t moduleKey, uint32_t type, uint32_t filterOrder) {
    if (!manager || !object) return REPORTED(nullptr);
    if (CModule* existing = object->FindModule(moduleKey)) {
        if (existing->GetTypeId() == type) {
            object->DetachModule(existing);
            existing->SetFilterOrder(filterOrder);
            if (FAILED(object->AddModule(moduleKey, existing))) {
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

CModule* SetOnlyModule(CManager* manager, CObject* object, uint32_t moduleKey, uint32_t type, uint32_t filterOrder) {
    if (!manager || !object) return REPORTED(nullptr);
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
    for (uint32_t id = 1; id <= kMaxMotionId; ++id) object->RemoveModuleByKey(id + kMotionSlotBase);
}

namespace {

// A key-frame motion already in the slot ends first: the object keeps its end state.
void FinishSlot(CObject* object, uint32_t moduleKey) {
    CModule* existing = object->FindModule(moduleKey);
    if (existing && existing->GetTypeId() == kMotionType) existing->Finish();
}

}  // namespace

HRESULT AddObjectMotion(CManager* manager, CObject* object, uint32_t motionId, uint32_t options, uint32_t keyCount,
                        const SMotionKey* keys) {
    if (!manager || !object) FAIL_RETURN(E_INVALIDARG);
    if (motionId == 0) {
        RemoveAllMotions(object);
        return S_OK;
    }
    if (motionId > kMaxMotionId || !keys) FAIL_RETURN(E_INVALIDARG);
    const uint32_t moduleKey = motionId + kMotionSlotBase;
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
    params.Options = options & ~kMotionStarted;
    params.Keys = const_cast<SMotionKey*>(keys);
    if (keyCount == 0 || keyCount > kMotionMaxKeys || !motion->SetParams(&params, sizeof params)) {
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

HRESULT SetBgAnchorFromPicture(CObject* object, uint32_t number) {
    if (!object) FAIL_RETURN(E_INVALIDARG);
    wchar_t file[MAX_PATH] = {};
    uint32_t index = 0;
    GetBgWagFileName(file, MAX_PATH, &index, number);
    POINT point{0, 0};
    if (FAILED(Read4agCenterPoint(&point, file, index, nullptr, 0))) {
        LogReport(SRC_LOC, REPORT_INFO, L"代替の原点を設定します。");
        point = POINT{0, 0};
    }
    object->SetAnchorPoint(point.x, point.y);
    object->SetAlignment(15);
    return S_OK;
}

HRESULT CreateBgObject(CManager* manager, uint32_t index, uint32_t layer, uint32_t priority, uint32_t kind,
                       uint32_t value) {
    if (!manager || index == 0 || index > 10 || kind > 2) FAIL_RETURN(E_INVALIDARG);
    wchar_t name[32];
    swprintf(name, 32, L"%ls-%u", GetObjectTypeName(kTypeBg), index);
    if (kind == 1) manager->DeleteObjectByKey(index);
    const uint32_t bits = GetLayerAttributeBits(layer, kTypeBg);
    CObject* object = manager->CreateObject(index, priority, bits | kCreateReuse, name);
    if (!object) FAIL_RETURN(E_FAIL);
    object->RemoveAllModules();
    HRESULT hr = S_OK;
    switch (kind) {
        case 0:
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
            PutU16(&w, nullptr, nullptr, 255);
            PutU8(&w, nullptr, nullptr, 0);
            PutU32(&w, nullptr, nullptr, value);
            const uint8_t* r = record;
            uint32_t left = sizeof record;
            if (SUCCEEDED(hr)) hr = filter->ReadParams(&r, &left, nullptr);
            if (SUCCEEDED(hr)) hr = filter->Start();
            break;
        }
        default:
            SetObjectPicture(object, 0);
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

HRESULT CreateDefaultBgObject(CManager* manager, uint32_t kind, uint32_t value) {
    return CreateBgObject(manager, 1, 1, 0, kind, value);
}

bool DeleteBgObject(CManager* manager, uint32_t index) {
    if (!manager || index == 0 || index > 10) return REPORTED(false);
    return manager->DeleteObjectByKey(index);
}

void DeleteBgObjects(CManager* manager) {
    if (manager) manager->DeleteObjectsInRange(1, 11);
}

HRESULT CreateAnimationObject(CManager* manager, uint32_t key, uint32_t layer, uint32_t priority, const wchar_t* stem,
                              int32_t firstFrame, int32_t lastFrame, int32_t frameTime, bool loop, bool deferred,
                              bool play) {
    if (!manager || key == 0 || !stem) FAIL_RETURN(E_INVALIDARG);
    // The stem must end within its field and fit the saved record; it names contents
    // below the data folder only.
    const size_t length = wcsnlen(stem, kAnimationNameUnits);
    if (length >= kAnimationNameUnits || length > kAnimationStemUnits ||
        !CModule_Animation_PictAnim::IsValidStem(stem, kAnimationNameUnits))
        FAIL_RETURN(E_INVALIDARG);
    if (FAILED(CModule_Animation_PictAnim::CheckFrameRange(firstFrame, lastFrame))) FAIL_RETURN(E_INVALIDARG);
    wchar_t name[32];
    swprintf(name, 32, L"animation-%u", key);
    manager->DeleteObjectByKey(key);
    const uint32_t bits = CommandLayerBits(layer, 3);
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
    PutU32(&w, nullptr, nullptr, options);
    for (uint32_t i = 0; i < kPictAnimSavedNameUnits; ++i)
        PutU16(&w, nullptr, nullptr, i < length ? static_cast<uint16_t>(stem[i]) : 0);
    const int32_t tail[5] = {firstFrame, lastFrame, frameTime, 0, 0};
    for (int32_t v : tail) PutU32(&w, nullptr, nullptr, static_cast<uint32_t>(v));
    const uint8_t* r = record;
    uint32_t left = sizeof record;
    hr = module->ReadParams(&r, &left, nullptr);
    if (SUCCEEDED(hr)) hr = module->Start();
    if (FAILED(hr)) return REPORT_HR(hr);
    PrepareObjectIfDirty(object);
    return S_OK;
}

namespace {
CModule_Animation_PictAnim* FindAnimation(CManager* manager, uint32_t key) {
    CObject* object = manager ? manager->FindObject(key) : nullptr;
    return object ? dynamic_cast<CModule_Animation_PictAnim*>(object->FindModule(kAnimationModuleKey)) : nullptr;
}
}  // namespace

bool SetAnimationPlaying(CManager* manager, uint32_t key, bool playing) {
    CModule_Animation_PictAnim* animation = FindAnimation(manager, key);
    if (!animation) return REPORTED(false);
    animation->SetPlaying(playing);
    return true;
}

bool IsAnimationLoading(CManager* manager, uint32_t key) {
    CModule_Animation_PictAnim* animation = FindAnimation(manager, key);
    return animation && animation->IsAnyFrameLoading();
}

// Commands.

HRESULT ObjectCreate(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t v[12] = {};
    HRESULT hr = ReadInts(thread, 12, v);
    if (FAILED(hr)) return hr;
    const uint32_t type = static_cast<uint8_t>(v[0]), localId = static_cast<uint32_t>(v[1]);
    if (localId == 0) {
        Information(L"", L"id=0 を指定してオブジェクトを作成することはできません。\n");
        FAIL_RETURN(E_FAIL);
    }
    const uint32_t key = MakeObjectKey(type, localId);
    CManager* manager = GetCommandManager();
    if (key == kNoObjectKey || !manager) FAIL_RETURN(E_FAIL);
    wchar_t name[48];
    swprintf(name, 48, L"%ls-%u", GetObjectTypeName(type), localId);
    const uint32_t bits = CommandLayerBits(static_cast<uint8_t>(v[2]), 2);
    CObject* object = manager->CreateObject(key, static_cast<uint32_t>(v[3]), bits | kCreateReuse, name);
    if (!object) FAIL_RETURN(E_FAIL);
    object->RemoveAllModules();
    SetObjectPicture(object, -1);
    if (!object->SetSize(static_cast<uint16_t>(v[6]), static_cast<uint16_t>(v[7])) ||
        !object->SetPosition(static_cast<int16_t>(v[4]), static_cast<int16_t>(v[5])) ||
        !object->SetBlendMode(static_cast<uint8_t>(v[8])) || !object->SetOpacity(static_cast<int16_t>(v[9])) ||
        !object->SetColour(static_cast<uint32_t>(v[10])) || !object->SetVisible(static_cast<uint8_t>(v[11]) != 0))
        FAIL_RETURN(E_FAIL);
    hr = StartObjectPicture(object);
    if (FAILED(hr)) return REPORT_HR(hr);
    return StepOn(thread, again);
}

HRESULT ObjectDelete(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t v[2] = {};
    HRESULT hr = ReadInts(thread, 2, v);
    if (FAILED(hr)) return hr;
    const uint32_t type = static_cast<uint8_t>(v[0]), localId = static_cast<uint32_t>(v[1]);
    CManager* manager = GetCommandManager();
    uint32_t first = 0, end = 0;
    GetObjectKeyRange(type, &first, &end);
    hr = ForEachTarget(
        L"script ObjectDelete", type, localId,
        [&](CObject* object) {
            const uint32_t key = object->GetKey();
            if (!manager->DeleteObject(object)) {
                REPORT_ERR();
                LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, L"script ObjectDelete",
                              L"オブジェクト %u( %u, %u ) の削除に失敗しました。", key, type,
                              localId ? localId : key - first);
            }
            return S_OK;
        },
        false);
    if (FAILED(hr)) return hr;
    return StepOn(thread, again);
}

HRESULT ObjectShow(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return TargetCommand(thread, again, 3, L"script ObjectShow", [](CObject* o, const int32_t* v) {
        HRESULT hr = CollectObjectPicture(o, true);
        if (FAILED(hr)) return REPORT_HR(hr);
        return Check(o->SetVisible(static_cast<uint8_t>(v[2]) != 0));
    });
}

HRESULT ObjectAlign(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return TargetCommand(thread, again, 4, L"script ObjectAlign", [](CObject* o, const int32_t* v) {
        const uint32_t h = static_cast<uint8_t>(v[2]), vertical = static_cast<uint8_t>(v[3]);
        if (h > 2 || vertical > 2) FAIL_RETURN(E_FAIL);
        return Check(o->SetAlignment(GetVerticalAlignmentCode(vertical) + GetHorizontalAlignmentCode(h)));
    });
}

HRESULT ObjectCenter(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return TargetCommand(thread, again, 5, L"script ObjectCenter", [](CObject* o, const int32_t* v) {
        POINT p{0, 0};
        if (static_cast<uint8_t>(v[2])) o->GetCentre(&p);
        return Check(o->SetCentre(p.x + v[3], p.y + v[4]));
    });
}

HRESULT ObjectPosition(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return TargetCommand(thread, again, 5, L"script ObjectPosition", [](CObject* o, const int32_t* v) {
        POINT p{0, 0};
        if (static_cast<uint8_t>(v[2])) o->GetPosition(&p);
        return Check(o->SetPosition(p.x + v[3], p.y + v[4]));
    });
}

HRESULT ObjectScale(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return TargetCommand(thread, again, 5, L"script ObjectScale", [](CObject* o, const int32_t* v) {
        float x = 0, y = 0;
        if (static_cast<uint8_t>(v[2])) o->GetScale(&x, &y);
        return Check(o->SetScale(x + static_cast<float>(v[3]), y + static_cast<float>(v[4])));
    });
}

HRESULT ObjectRotation(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return TargetCommand(thread, again, 4, L"script ObjectRotation", [](CObject* o, const int32_t* v) {
        float value = static_cast<float>(v[3]);
        if (static_cast<uint8_t>(v[2])) value += o->GetRotation();
        return Check(o->SetRotation(std::fmod(value, 3600.0f)));
    });
}

HRESULT ObjectOpacity(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t v[4] = {};
    HRESULT hr = ReadInts(thread, 4, v);
    if (FAILED(hr)) return hr;
    const wchar_t* caption = L"script ObjectOpacity";
    const uint32_t mode = static_cast<uint8_t>(v[2]);
    int32_t value = static_cast<int16_t>(v[3]);
    if (mode > 1) {
        Information(caption, L"値の指定方法が不正です。");
        return StepOn(thread, again);
    }
    if (mode == 0 && value < 0) {
        Information(caption, L"不透明度の指定が不正です。");
        value = 0;
    }
    if (value > 256) {
        Information(caption, L"不透明度の指定が不正です。");
        value = 256;
    }
    hr = ForEachTarget(caption, static_cast<uint8_t>(v[0]), static_cast<uint32_t>(v[1]), [&](CObject* o) {
        int32_t opacity = value;
        if (mode == 1) {
            const int16_t sum = static_cast<int16_t>(o->GetOpacity() + value);
            opacity = sum < 0 ? 0 : std::min<int32_t>(sum, 255);
        }
        return Check(o->SetOpacity(static_cast<int16_t>(opacity)));
    });
    if (FAILED(hr)) return hr;
    return StepOn(thread, again);
}

HRESULT ObjectColor(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return TargetCommand(thread, again, 3, L"script ObjectColor",
                         [](CObject* o, const int32_t* v) { return Check(o->SetColour(static_cast<uint32_t>(v[2]))); });
}

HRESULT ObjectBlend(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return TargetCommand(thread, again, 3, L"script ObjectBlend",
                         [](CObject* o, const int32_t* v) { return Check(o->SetBlendMode(static_cast<uint8_t>(v[2]))); });
}

HRESULT ObjectVariant(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return TargetCommand(thread, again, 3, L"script ObjectVariant", [](CObject* o, const int32_t* v) {
        o->SetVariant(static_cast<uint32_t>(v[2]));
        return S_OK;
    });
}

HRESULT ObjectImage(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t v[5] = {};
    HRESULT hr = ReadInts(thread, 5, v);
    if (FAILED(hr)) return hr;
    const uint32_t bank = static_cast<uint8_t>(v[2]);
    int64_t number = v[3];
    if (bank == 1 || bank == 2) {
        if (number == 0) {
            LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, L"script ObjectImage",
                          L"画像バンク「bg」と「bustup」は画像インデックスに 0 を指定することはできません。");
            return StepOn(thread, again);
        }
        number -= 1;
    }
    const int64_t picture = static_cast<int64_t>(bank) * 10000000 + number;
    if (picture > INT32_MAX || picture < INT32_MIN) FAIL_RETURN(E_INVALIDARG);
    hr = ForEachTarget(L"script ObjectImage", static_cast<uint8_t>(v[0]), static_cast<uint32_t>(v[1]), [&](CObject* o) {
        CancelObjectPicture(o);
        SetObjectPicture(o, static_cast<int32_t>(picture));
        o->SetVariant(static_cast<uint32_t>(v[4]));
        HRESULT result = StartObjectPicture(o);
        return FAILED(result) ? REPORT_HR(result) : S_OK;
    });
    if (FAILED(hr)) return hr;
    return StepOn(thread, again);
}

HRESULT ObjectImageLoadWait(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t v[3] = {};
    HRESULT hr = ReadInts(thread, 3, v);
    if (FAILED(hr)) return hr;
    auto* wait = new (std::nothrow) CVekWork_ObjectImageLoadWait();
    if (!wait) FAIL_RETURN(E_OUTOFMEMORY);
    wait->Type = static_cast<uint8_t>(v[0]);
    wait->LocalId = v[1];
    wait->Wait = v[2] != 0;
    if (wait->LocalId != 0) {
        const uint32_t key = MakeObjectKey(wait->Type, static_cast<uint32_t>(wait->LocalId));
        CManager* manager = GetCommandManager();
        if (!manager || !manager->FindObject(key))
            ReportMissingObject(L"script ObjectImageLoadWait", key, wait->Type, static_cast<uint32_t>(wait->LocalId));
    }
    SetCommandWork(thread, wait);
    SetHandler(thread, ObjectImageLoadWaitHandler, nullptr);
    *again = true;
    return S_OK;
}

HRESULT ObjectImageLoadWaitHandler(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CVekWork_ObjectImageLoadWait* wait = nullptr;
    HRESULT hr = GetWork(thread->CommandWork, &wait);
    if (FAILED(hr)) return hr;
    const bool really = wait->Wait || GetSkipFlag();
    bool loading = false;
    hr = ForEachTarget(
        L"script ObjectImageLoadWait", wait->Type, static_cast<uint32_t>(wait->LocalId),
        [&](CObject* o) {
            HRESULT result = CollectObjectPicture(o, really);
            if (FAILED(result)) return REPORT_HR(result);
            if (IsObjectPictureLoading(o)) loading = true;
            return S_OK;
        },
        false);
    if (FAILED(hr)) return hr;
    if (loading) return S_OK;
    return StepOn(thread, again);
}

HRESULT ObjectMove(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return MotionCommand(thread, again, 9, L"script ObjectMove", kChPosition, kMotionPosition);
}

HRESULT ObjectFade(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return MotionCommand(thread, again, 6, L"script ObjectFade", kChOpacity, kMotionOpacity);
}

HRESULT ObjectZoom(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return MotionCommand(thread, again, 9, L"script ObjectZoom", kChScale, kMotionScale);
}

HRESULT ObjectRotate(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return MotionCommand(thread, again, 8, L"script ObjectRotate", kChRotation, kMotionRotation);
}

HRESULT ObjectMoveWait(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CheckInterruptInput();
    int32_t v[4] = {};
    HRESULT hr = ReadInts(thread, 4, v);
    if (FAILED(hr)) return hr;
    uint32_t key = 0, moduleKey = 0;
    const HRESULT resolved = ResolveMotionTarget(L"script ObjectMoveWait", static_cast<uint32_t>(v[0]),
                                                 static_cast<uint32_t>(v[1]), static_cast<uint32_t>(v[2]), &key, &moduleKey);
    auto* wait = new (std::nothrow) CVekWork_ObjectMoveWait();
    if (!wait) FAIL_RETURN(E_OUTOFMEMORY);
    wait->ObjectKey = static_cast<int32_t>(key);
    wait->ModuleKey = static_cast<int32_t>(moduleKey);
    wait->Skippable = v[3] != 0;
    SetCommandWork(thread, wait);
    CManager* manager = GetCommandManager();
    CObject* object = SUCCEEDED(resolved) && manager ? manager->FindObject(key) : nullptr;
    if (!object || !object->FindModule(moduleKey)) return StepOn(thread, again);
    SetHandler(thread, ObjectMoveWaitHandler, nullptr);
    if (!wait->Skippable) {
        SetSkipFlag(false);
        return S_OK;
    }
    if (IsWaitSkipRequested() || !IsObjectTransitionEnabled()) *again = true;
    return S_OK;
}

HRESULT ObjectMoveWaitHandler(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CVekWork_ObjectMoveWait* wait = nullptr;
    HRESULT hr = GetWork(thread->CommandWork, &wait);
    if (FAILED(hr)) return hr;
    CManager* manager = GetCommandManager();
    CObject* object = manager ? manager->FindObject(static_cast<uint32_t>(wait->ObjectKey)) : nullptr;
    CModule* module = object ? object->FindModule(static_cast<uint32_t>(wait->ModuleKey)) : nullptr;
    bool cut = false;
    if (wait->Skippable) {
        cut = GetSkipFlag() || !IsObjectTransitionEnabled();
        if (IsInterruptInput() || IsWaitSkipRequested()) {
            SetSkipFlag(true);
            cut = true;
        }
    }
    if (module && module->IsBusy() && !cut) return S_OK;
    if (module) module->Finish();
    return StepOn(thread, again);
}

void RegisterObjectCommands(ScriptHandler* table, uint32_t count) {
    if (!table || count < 160) return;
    table[140] = ObjectCreate;
    table[141] = ObjectDelete;
    table[142] = ObjectShow;
    table[143] = ObjectAlign;
    table[144] = ObjectCenter;
    table[145] = ObjectPosition;
    table[146] = ObjectScale;
    table[147] = ObjectRotation;
    table[148] = ObjectOpacity;
    table[149] = ObjectColor;
    table[150] = ObjectBlend;
    table[151] = ObjectImage;
    table[153] = ObjectImageLoadWait;
    table[155] = ObjectMove;
    table[156] = ObjectFade;
    table[157] = ObjectZoom;
    table[158] = ObjectRotate;
    table[159] = ObjectMoveWait;
}

}  // namespace AdvObject
