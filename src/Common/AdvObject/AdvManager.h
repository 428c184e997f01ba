// The screen object manager: owns every object, the module factories, the preset
// module sets and the shared work values; builds and restores the scene state that
// goes into a save. A manager that is not live holds a stored state instead.
#pragma once
#include <windows.h>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Common/AdvObject/AdvModule.h"
#include "Common/AdvObject/AdvObject.h"

class CTaskController;
class CGraphics;
class IRFile;
class IRWFile;

namespace AdvObject {

// Object creation flag: reuse an object that already has the key.
constexpr uint32_t kCreateReuse = 0x200;

// A named container of filter modules, applied to objects by the preset module.
class CPresetModuleSet : public CObject {
public:
    HRESULT AddModule(uint32_t key, CModule* module) override;
    bool NeedsRefresh() const { return (GetStateFlags() & (kStateContentChanged | kStateWholeRefresh)) != 0; }
    bool ApplyFirstFilter(CDividedTexture* texture, uint32_t reserved, const RECT* pictureRect, const SDirtyList* dirty);
};

class CManager {
public:
    CManager();
    CManager(const CManager&) = delete;
    CManager& operator=(const CManager&) = delete;
    ~CManager();

    HRESULT Initialize(uint32_t width, uint32_t height, CTaskController* controller, CGraphics* graphics, uint32_t count);
    void Release();
    bool IsReady() const { return m_controller != nullptr; }
    CGraphics* GetGraphics() const { return m_graphics; }
    CTaskController* GetController() const { return m_controller; }
    uint32_t GetWorkCount() const { return m_workCount; }

    // Objects.
    CObject* CreateObject(uint32_t key, uint32_t priority, uint32_t flags, const wchar_t* name);
    HRESULT AttachObject(CObject* object);
    bool DeleteObject(CObject* object);
    bool DeleteObjectByKey(uint32_t key);
    bool DeleteObjectsInRange(uint32_t first, uint32_t end);
    void DeleteAllObjects();
    CObject* FindObject(uint32_t key) const;
    const std::vector<CObject*>& Objects() const { return m_objects; }
    static uint32_t GetDrawPriority(uint32_t attributes, uint32_t priority);
    HRESULT RebuildAllObjects();
    // Device textures of every object: release now, restore, release at the next frame.
    HRESULT ReleaseAllDeviceTextures();
    HRESULT ResumeObjectTextures();
    HRESULT SuspendObjectTextures();

    // Module factories.
    HRESULT RegisterModuleFactory(uint32_t type, ModuleFactory creator);
    void UnregisterAllModuleFactories() { m_factories.clear(); }
    ModuleFactory GetModuleFactory(uint32_t type) const;
    CModule* CreateModule(uint32_t type);

    // Preset module sets.
    CPresetModuleSet* CreatePresetModuleSet(uint32_t number);
    HRESULT AttachPresetModuleSet(CPresetModuleSet* set);
    CPresetModuleSet* FindPresetModuleSet(uint32_t number) const;
    bool DeletePresetModuleSet(uint32_t number);
    void DeleteAllPresetModuleSets();

    // Scene state.
    HRESULT BuildState(std::vector<uint8_t>* out) const;
    HRESULT RestoreState(const uint8_t* data, uint32_t size);
    HRESULT ClearStoredState();
    HRESULT CopyFrom(CManager* other);
    const std::vector<uint8_t>& GetStoredState() const { return m_stored; }
    // The "AdvM" chunk, in memory (whole buffer, bytes used out) and in a file.
    HRESULT WriteChunk(std::vector<uint8_t>* out) const;
    HRESULT ReadChunk(const uint8_t* data, uint32_t size, uint32_t* used);
    HRESULT WriteChunk(IRWFile* file) const;
    HRESULT ReadChunk(IRFile* file);

private:
    HRESULT RestoreLive(const uint8_t* data, uint32_t size);
    HRESULT ReadObjectEntry(CObject* object, const uint8_t** cursor, uint32_t* remaining, uint32_t* moduleCount);
    HRESULT ReadModules(CObject* object, uint32_t count, const uint8_t** cursor, uint32_t* remaining);
    HRESULT ApplyState(const std::vector<uint8_t>& state);
    static std::wstring TaskName(const CObject& object);

    CTaskController* m_controller = nullptr;
    CGraphics* m_graphics = nullptr;
    std::vector<CObject*> m_objects;  // ordered by key
    std::map<uint32_t, ModuleFactory> m_factories;
    uint32_t m_reserved[2] = {0, 0};
    std::vector<uint8_t> m_stored;
    std::vector<CPresetModuleSet*> m_presets;  // ordered by number
    uint32_t m_workCount = 0;
    std::vector<RECT> m_workRects;  // shared work list of dirty rectangles
};

// Size of an object's entry in the state: record and module entries.
uint32_t GetObjectEntrySize(const CObject& object);
HRESULT WriteObjectEntry(const CObject& object, uint8_t** cursor, uint32_t* remaining);

extern CManager g_ObjectManager;

}  // namespace AdvObject
