// The object script commands (140 to 159 of the handler table) and the shared object
// functions that other game commands call: how a script names an object (type and local
// id), the layer tables, background and animation objects, module replacement and the
// motion slots. Every command works on the live object manager.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

#include "Common/AdvObject/AdvManager.h"
#include "Common/AdvObject/KeyFrameMotion.h"
#include "Common/ScenarioControl/ScenarioTask.h"

namespace AdvObject {

// Object types of the script.
enum EObjectType : uint32_t { kTypeNative = 0, kTypeBg = 1, kTypeBustup = 2, kTypeFilter = 3, kTypeEnvironment = 4 };
constexpr uint32_t kNoObjectKey = 0xFFFFFFFF;

// Key of (type, local id); kNoObjectKey ("error") for an unknown type.
uint32_t MakeObjectKey(uint32_t type, uint32_t localId);
// Keys of a type: first <= key < end; "error" and false for an unknown type.
bool GetObjectKeyRange(uint32_t type, uint32_t* first, uint32_t* end);
const wchar_t* GetObjectTypeName(uint32_t type);

// Layers 0 "default" (the type's own), 1 "bg", 2 "mid", 3 "front", 4 "top most".
const wchar_t* GetLayerName(uint32_t layer);
uint32_t GetLayerDrawPriority(uint32_t layer, uint32_t type);
uint32_t GetLayerAttributeBits(uint32_t layer, uint32_t type);
uint32_t GetLayerFromAttributes(uint32_t attributes);

// Script alignment values 0..2.
uint32_t GetHorizontalAlignmentCode(uint32_t value);
uint32_t GetVerticalAlignmentCode(uint32_t value);
const wchar_t* GetHorizontalAlignmentCodeName(uint32_t value);
const wchar_t* GetVerticalAlignmentCodeName(uint32_t value);

// Motion slots: motion id n (1..10) is module key n + 10.
constexpr uint32_t kMotionSlotBase = 10;
constexpr uint32_t kMaxMotionId = 10;
// Background and animation objects.
constexpr uint32_t kScreenWidth = 1280;
constexpr uint32_t kScreenHeight = 720;
constexpr uint32_t kAnimationModuleKey = 1;
constexpr uint32_t kAnimationNameUnits = 128;  // a stem must end within this many units
constexpr uint32_t kAnimationStemUnits = 64;   // and is kept in a save up to this many

HRESULT CreateBgObject(CManager* manager, uint32_t index, uint32_t layer, uint32_t priority, uint32_t kind,
                       uint32_t value);
HRESULT CreateDefaultBgObject(CManager* manager, uint32_t kind, uint32_t value);
HRESULT SetBgAnchorFromPicture(CObject* object, uint32_t number);
bool DeleteBgObject(CManager* manager, uint32_t index);
void DeleteBgObjects(CManager* manager);
HRESULT CreateAnimationObject(CManager* manager, uint32_t key, uint32_t layer, uint32_t priority, const wchar_t* stem,
                              int32_t firstFrame, int32_t lastFrame, int32_t frameTime, bool loop, bool deferred,
                              bool play);
bool SetAnimationPlaying(CManager* manager, uint32_t key, bool playing);
bool IsAnimationLoading(CManager* manager, uint32_t key);
inline uint32_t GetAnimationModuleKey() { return kAnimationModuleKey; }

CModule* ReplaceModule(CManager* manager, CObject* object, uint32_t moduleKey, uint32_t type, uint32_t filterOrder);
CModule* SetOnlyModule(CManager* manager, CObject* object, uint32_t moduleKey, uint32_t type, uint32_t filterOrder);
CObject* FindFirstObjectInRange(const std::vector<CObject*>& objects, uint32_t first, uint32_t end);
bool IsObjectKeyInRange(const CObject* object, uint32_t first, uint32_t end);
void ReportMissingObject(const wchar_t* caption, uint32_t key, uint32_t type, uint32_t localId);
HRESULT CheckObjectTypeAndId(const wchar_t* caption, uint32_t type, uint32_t localId);
HRESULT ResolveMotionTarget(const wchar_t* caption, uint32_t type, uint32_t localId, uint32_t motionId, uint32_t* key,
                            uint32_t* moduleKey);
HRESULT AddObjectMotion(CManager* manager, CObject* object, uint32_t motionId, uint32_t options, uint32_t keyCount,
                        const SMotionKey* keys);
void RemoveAllMotions(CObject* object);
bool SetObjectMotionData(CManager* manager, CObject* object, uint32_t motionId, int32_t options, const void* data,
                         int32_t size);

// The manager the commands work on (the live one unless a test names another).
CManager* GetCommandManager();
void SetCommandManagerForTest(CManager* manager);

// Wait objects of commands 153 and 159.
class CVekWork_ObjectImageLoadWait : public IScriptCommandWork {
public:
    uint8_t Type = 0;
    int32_t LocalId = 0;
    bool Wait = false;
};

class CVekWork_ObjectMoveWait : public IScriptCommandWork {
public:
    int32_t ObjectKey = 0;
    int32_t ModuleKey = 0;
    bool Skippable = false;
};

#define OBJECT_HANDLER(name) HRESULT name(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
OBJECT_HANDLER(ObjectCreate)
OBJECT_HANDLER(ObjectDelete)
OBJECT_HANDLER(ObjectShow)
OBJECT_HANDLER(ObjectAlign)
OBJECT_HANDLER(ObjectCenter)
OBJECT_HANDLER(ObjectPosition)
OBJECT_HANDLER(ObjectScale)
OBJECT_HANDLER(ObjectRotation)
OBJECT_HANDLER(ObjectOpacity)
OBJECT_HANDLER(ObjectColor)
OBJECT_HANDLER(ObjectBlend)
OBJECT_HANDLER(ObjectImage)
OBJECT_HANDLER(ObjectImageLoadWait)
OBJECT_HANDLER(ObjectMove)
OBJECT_HANDLER(ObjectFade)
OBJECT_HANDLER(ObjectZoom)
OBJECT_HANDLER(ObjectRotate)
OBJECT_HANDLER(ObjectMoveWait)
OBJECT_HANDLER(ObjectVariant)
OBJECT_HANDLER(ObjectImageLoadWaitHandler)
OBJECT_HANDLER(ObjectMoveWaitHandler)
#undef OBJECT_HANDLER

// Places the commands at their numbers 140..159 of a handler table of count entries.
void RegisterObjectCommands(ScriptHandler* table, uint32_t count);

}  // namespace AdvObject
