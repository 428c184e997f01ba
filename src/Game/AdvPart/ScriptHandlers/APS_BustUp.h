// Script commands 154 and 160 to 162: character pictures (bust-ups), screen objects of the
// command manager in the "mid" layer, and the helpers that make, reset and anchor them.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/ScenarioControl/ScenarioTask.h"

namespace AdvObject {
class CManager;
class CObject;
}  // namespace AdvObject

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
