// The sound manager: the sound objects of one sound state, found by id, with the
// registries that give them their meaning (banks turn a file id into a file, kinds give a
// kind's volume and mute switch, factories make modules by type). The live manager owns
// playing objects with tasks under its task controller; an inactive manager only keeps a
// stored state as bytes.
#pragma once
#include <windows.h>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Common/SoundControl/SndModule.h"
#include "Common/SoundControl/SndObject.h"

class CTaskController;
class IRFile;
class IRWFile;

namespace AdvSound {

// Opens entry (low 24 bits of a file id) in the player; when description is given, writes at
// most kSndDescriptionChars characters saying what it opened.
using SndBankOpenFn = HRESULT (*)(uint32_t entry, CDuvikAudioPlayer* player, wchar_t* description);
// Operation 0: the kind's volume 0..255 for a parameter; 1: nonzero when the kind is switched
// off; 2: switch the kind off (argument 1) or on (0).
using SndKindStateFn = int32_t (*)(uint32_t operation, int32_t argument);
enum : uint32_t { kKindOpVolume = 0, kKindOpIsMuted = 1, kKindOpSetMuted = 2 };

// Registered names hold at most 15 characters.
constexpr uint32_t kSndRegistryNameChars = 16;

struct SImageBankInfo {
    wchar_t Name[kSndRegistryNameChars];
    SndBankOpenFn Open;
};
struct SSysStateInterfaceInfo {
    wchar_t Name[kSndRegistryNameChars];
    SndKindStateFn State;
};

// CreateObject flag: an existing object of the id is renamed and returned.
constexpr uint32_t kCreateReuse = 0x200;

// Chooses what a filtered restore keeps: which is 1 for objects and 0 for preset module sets;
// current is the manager's object of the id (or null), saved the one read (or null). The
// answer is current, saved or null (both dropped).
using SndRestoreFilter = CSndObject* (*)(CSndManager* manager, uint32_t which, CSndObject* current,
                                         CSndObject* saved, uintptr_t user);

class CSndManager {
public:
    CSndManager() = default;
    CSndManager(const CSndManager&) = delete;
    CSndManager& operator=(const CSndManager&) = delete;
    virtual ~CSndManager();

    HRESULT Init(CTaskController* controller, bool active);
    bool IsActive() const { return m_owner != nullptr; }
    CTaskController* GetOwner() const { return m_owner; }
    void Reset();
    void Release();

    // Registries.
    bool RegisterBank(uint32_t number, const wchar_t* name, SndBankOpenFn open);
    bool RegisterKind(uint32_t number, const wchar_t* name, SndKindStateFn state);
    bool RegisterModuleFactory(uint32_t type, SndModuleFactory factory);
    void ClearBanks() { m_banks.clear(); }
    void ClearKinds() { m_kinds.clear(); }
    void ClearModuleFactories() { m_factories.clear(); }
    CSndModule* CreateModule(uint32_t type);
    const wchar_t* GetBankName(uint32_t bank) const;
    const wchar_t* GetKindName(uint32_t kind) const;
    int32_t GetKindVolume(uint32_t kind, int32_t parameter) const;
    bool IsKindMuted(uint32_t kind) const;
    void SetKindMuted(uint32_t kind, bool mute);
    HRESULT OpenObjectFile(int32_t fileId, CDuvikAudioPlayer* player, wchar_t* description);

    // Objects.
    CSndObject* CreateObject(uint32_t id, uint32_t flags, const wchar_t* name);
    HRESULT AddObject(CSndObject* object);
    CSndObject* FindObject(uint32_t id) const;
    CSndObject* FirstObject();
    CSndObject* NextObject();
    uint32_t GetObjectCount() const { return static_cast<uint32_t>(m_objects.size()); }
    bool RemoveObject(CSndObject* object);
    bool RemoveObjectById(uint32_t id) { return RemoveObject(FindObject(id)); }
    void ReleaseObjects();
    void RenameObjectTask(CSndObject* object, const wchar_t* name);
    static std::wstring FormatSoundTaskName(uint32_t id, const wchar_t* name);

    // Preset module sets.
    CPresetModuleSet* CreatePresetModuleSet(uint32_t number);
    HRESULT AddPresetModuleSet(CPresetModuleSet* set);
    CPresetModuleSet* FindPresetModuleSet(uint32_t number) const;
    bool DeletePresetModuleSet(uint32_t number);
    void ReleasePresetModuleSets();
    uint32_t GetPresetModuleSetCount() const { return static_cast<uint32_t>(m_presets.size()); }

    // Whole state.
    bool UpdateVolumes();
    bool ReapplyPlayback();
    HRESULT StartObjects();

    // Stored state.
    HRESULT StoreState(std::vector<uint8_t>* out);
    HRESULT RestoreState(const std::vector<uint8_t>* state, SndRestoreFilter filter, uintptr_t user);
    HRESULT AssignFrom(CSndManager* other, SndRestoreFilter filter, uintptr_t user);
    HRESULT StoreEmptyState();
    HRESULT WriteState(IRWFile* file);
    HRESULT ReadState(IRFile* file, SndRestoreFilter filter, uintptr_t user);
    const std::vector<uint8_t>& GetSavedState() const { return m_saved; }
    void ClearSavedState() { m_saved.clear(); }

    // Called by an object's destructor: forgets it wherever it is listed.
    void ForgetObject(CSndObject* object);

private:
    // Every object of the list, as it is now: walks that call out survive changes of the list.
    std::vector<CSndObject*> SnapshotObjects() const { return m_objects; }
    bool IsListed(const CSndObject* object) const;
    std::vector<CSndObject*> PresetsAsObjects() const;
    HRESULT RestoreList(const uint8_t** cursor, uint32_t* remaining, bool presets, SndRestoreFilter filter,
                        uintptr_t user);
    HRESULT ReadStoredObject(CSndObject* object, const uint8_t** cursor, uint32_t* remaining);

    CTaskController* m_owner = nullptr;
    std::vector<CSndObject*> m_objects;
    std::map<uint32_t, SndModuleFactory> m_factories;
    std::map<uint32_t, SImageBankInfo> m_banks;
    std::map<uint32_t, SSysStateInterfaceInfo> m_kinds;
    std::vector<uint8_t> m_saved;
    std::vector<CPresetModuleSet*> m_presets;  // ascending numbers (ids), equal ones in insert order
    size_t m_cursor = 0;                        // index of the next object of a walk
};

extern CSndManager g_SndManager;

}  // namespace AdvSound
