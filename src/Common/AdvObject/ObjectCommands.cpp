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
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/WagUtility.h"
#include "Lib/app/Report.h"

namespace AdvObject {

namespace {

constexpr HRESULT kBadCast = static_cast<HRESULT>(0x80040204);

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
    HRESULT hr = ReadCommandInts(thread, n, v);
    if (FAILED(hr)) return hr;
    hr = ForEachTarget(caption, static_cast<uint8_t>(v[0]), static_cast<uint32_t>(v[1]),
                       [&](CObject* object) { return fn(object, v); });
    if (FAILED(hr)) return hr;
    return StepToNextCommand(thread, again);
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
    HRESULT hr = ReadCommandInts(thread, n, v);
    if (FAILED(hr)) return hr;
    const uint32_t type = static_cast<uint32_t>(v[0]), localId = static_cast<uint32_t>(v[1]);
    const uint32_t motionId = static_cast<uint32_t>(v[2]);
    uint32_t key = 0, moduleKey = 0;
    if (FAILED(ResolveMotionTarget(caption, type, localId, motionId, &key, &moduleKey))) return StepToNextCommand(thread, again);
    CManager* manager = GetCommandManager();
    CObject* object = manager ? manager->FindObject(key) : nullptr;
    if (!object) {
        LogTypedMessageBox(SRC_LOC, nullptr, 0, L"",
                           L"id=%u (type=%u, local-id=%u) の AdvObject は存在していません。\nスクリプトを無視します。\n",
                           key, type, localId);
        return StepToNextCommand(thread, again);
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
    return StepToNextCommand(thread, again);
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

HRESULT ObjectCreate(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t v[12] = {};
    HRESULT hr = ReadCommandInts(thread, 12, v);
    if (FAILED(hr)) return hr;
    const uint32_t type = static_cast<uint8_t>(v[0]), localId = static_cast<uint32_t>(v[1]);
    if (localId == 0) {
        ReportObjectInformation(L"", L"id=0 を指定してオブジェクトを作成することはできません。\n");
        FAIL_RETURN(E_FAIL);
    }
    const uint32_t key = MakeObjectKey(type, localId);
    CManager* manager = GetCommandManager();
    if (key == kNoObjectKey || !manager) FAIL_RETURN(E_FAIL);
    wchar_t name[48];
    swprintf(name, 48, L"%ls-%u", GetObjectTypeName(type), localId);
    const uint32_t bits = GetCommandLayerBits(static_cast<uint8_t>(v[2]), 2);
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
    return StepToNextCommand(thread, again);
}

HRESULT ObjectDelete(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t v[2] = {};
    HRESULT hr = ReadCommandInts(thread, 2, v);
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
    return StepToNextCommand(thread, again);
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
    HRESULT hr = ReadCommandInts(thread, 4, v);
    if (FAILED(hr)) return hr;
    const wchar_t* caption = L"script ObjectOpacity";
    const uint32_t mode = static_cast<uint8_t>(v[2]);
    int32_t value = static_cast<int16_t>(v[3]);
    if (mode > 1) {
        ReportObjectInformation(caption, L"値の指定方法が不正です。");
        return StepToNextCommand(thread, again);
    }
    if (mode == 0 && value < 0) {
        ReportObjectInformation(caption, L"不透明度の指定が不正です。");
        value = 0;
    }
    if (value > 256) {
        ReportObjectInformation(caption, L"不透明度の指定が不正です。");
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
    return StepToNextCommand(thread, again);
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
    HRESULT hr = ReadCommandInts(thread, 5, v);
    if (FAILED(hr)) return hr;
    const uint32_t bank = static_cast<uint8_t>(v[2]);
    int64_t number = v[3];
    if (bank == 1 || bank == 2) {
        if (number == 0) {
            LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, L"script ObjectImage",
                          L"画像バンク「bg」と「bustup」は画像インデックスに 0 を指定することはできません。");
            return StepToNextCommand(thread, again);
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
    return StepToNextCommand(thread, again);
}

HRESULT ObjectImageLoadWait(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    int32_t v[3] = {};
    HRESULT hr = ReadCommandInts(thread, 3, v);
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
    return StepToNextCommand(thread, again);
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
    HRESULT hr = ReadCommandInts(thread, 4, v);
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
    if (!object || !object->FindModule(moduleKey)) return StepToNextCommand(thread, again);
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
    return StepToNextCommand(thread, again);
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
