// The shared object functions that the object script commands and other game commands
// (backgrounds, bust-ups, transitions, screen effects, animations) call: how a script names
// an object (type and local id), the layer tables, background and animation objects, module
// replacement and the motion slots.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

#include "Common/AdvObject/AdvManager.h"
#include "Common/AdvObject/KeyFrameMotion.h"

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
constexpr uint32_t kAnimationStemUnits = 64;   // and fit a save's field with its terminator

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

// Layer bits of a command's layer number 0..4, layer 0 taking the given default; above 4:
// "error" and 0.
uint32_t GetCommandLayerBits(uint32_t layer, uint32_t defaultLayer);
// An information message of the object commands and functions.
void ReportObjectInformation(const wchar_t* caption, const wchar_t* text);

}  // namespace AdvObject

