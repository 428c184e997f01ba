// The script commands that change what the play screen shows: screen transitions and colour
// fades (132 to 139), backgrounds (99 to 101), character pictures (154, 160 to 162), faces in
// the message window (169 to 181) and picture animations (163 to 168). They work on the
// command manager's screen objects (AdvObject) and on the adventure work's transition and
// fade slots; each family puts its handlers into a command table with its Register function.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/ScenarioControl/ScenarioTask.h"

class CTaskInfo;
namespace AdvObject {
class CManager;
class CObject;
}  // namespace AdvObject
namespace AdvPart {
class CTWork_Adventure;
}

// ---- Shared by the families ------------------------------------------------------------------

// The start of most handlers: the interrupt test, then the adventure work (reported).
HRESULT BeginScreenCommand(CTaskInfo* task, AdvPart::CTWork_Adventure** adventure);
// Scenario warnings go to LogTypedMessageBox with this type (errors to LogScenarioError).
constexpr int32_t kScriptWarning = 1;

// ---- Transitions and fades -------------------------------------------------------------------

constexpr uint32_t kTransitionEffectCount = 40;
constexpr uint32_t kTransitionLayerCount = 5;

// The wait object of the fade commands: the colour of the background they leave.
class CVekWork_Fade : public IScriptCommandWork {
public:
    int32_t Color = 0;
};

// Starts the transition of an effect number 0..39 into the slot under parent; extra is the
// wipe's edge width or the mask number.
HRESULT StartTransitionEffect(CTaskInfo** slot, CTaskInfo* parent, uint32_t effect, uint32_t extra,
                              uint32_t duration, uint32_t drawPriority);
// The wipe angle of effects 10..17 in radians: (effect - 12) x 45 degrees.
float WipeAngleOfEffect(uint32_t effect);

void RegisterTransitionCommands(ScriptHandler* table, uint32_t count);

// ---- Backgrounds -----------------------------------------------------------------------------

constexpr uint32_t kBgSlotCount = 10;
// Pictures 1..376 have a place in the gallery (indices 0..375).
constexpr uint32_t kGalleryBgPictures = 376;

void RegisterBgCommands(ScriptHandler* table, uint32_t count);

// ---- Character pictures (bust-ups) -----------------------------------------------------------

constexpr uint32_t kBustupBufferCount = 100;
constexpr uint32_t kBustupMaxEntries = 10;
constexpr uint32_t kBustupMaxFadeMs = 30000;
// A bust-up's picture id is this + its 0-based picture number.
constexpr int32_t kBustupPictureBase = 20000000;
// Draw priority of the cross-fade that shows a change of bust-ups.
constexpr uint32_t kBustupFadeDrawPriority = 0x06002710;

// Entry flags.
constexpr int32_t kBustupShow = 0x1;
constexpr int32_t kBustupKeepSettings = 0x4;

struct SBustupEntry {
    int32_t Flags = 0;
    uint32_t Buffer = 0;   // 1..100
    uint32_t Picture = 0;  // 0-based once checked
    uint32_t Priority = 0;
    int32_t X = 0, Y = 0;
    bool Created = false;  // the object was made for this command
    bool Keep = false;     // an existing object keeps its settings
    bool Fading = false;   // shown under the cross-fade
};

// The wait object of command 160.
class CVekWork_Bustup : public IScriptCommandWork {
public:
    int32_t ParamCount = 0;
    SBustupEntry Entries[kBustupMaxEntries];
    uint32_t EntryCount = 0;
    uint32_t FadeMs = 0;
};

uint32_t BustupObjectKey(uint32_t buffer);
HRESULT CreateBustupObject(AdvObject::CManager* manager, const SBustupEntry* entry, AdvObject::CObject** out);
void ResetBustupObject(AdvObject::CObject* object);
HRESULT SetBustupAnchorFromPicture(AdvObject::CObject* object, uint32_t picture);
// 1 when the entry was prepared for showing, 0 when it was removed or left alone.
HRESULT PrepareBustup(AdvObject::CManager* manager, bool show, bool keepBit, bool fading, SBustupEntry* entry);

// Attaches an emote module (type 104, module key 21) to a bust-up and starts it. The manager
// registers no factory of that type, so without one it fails with E_FAIL.
constexpr uint32_t kBustupEmoteModuleKey = 21;
constexpr uint32_t kBustupEmoteModuleType = 104;
HRESULT BustupEmote(AdvObject::CManager* manager, AdvObject::CObject* object);

void RegisterBustupCommands(ScriptHandler* table, uint32_t count);

// ---- Faces -----------------------------------------------------------------------------------

void RegisterFaceCommands(ScriptHandler* table, uint32_t count);

// ---- Picture animations ----------------------------------------------------------------------

class CVekWork_Animation_LoadWait : public IScriptCommandWork {
public:
    uint32_t ObjectKey = 0;
    uint32_t ModuleKey = 1;
};

class CVekWork_AnimationWait : public IScriptCommandWork {
public:
    uint32_t ObjectKey = 0;
    uint32_t ModuleKey = 1;
    bool CutByInput = false;
};

void RegisterAnimationCommands(ScriptHandler* table, uint32_t count);
