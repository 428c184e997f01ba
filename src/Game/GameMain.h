// The game object: the engine reaches the game only through a CGame and through the
// game's block of the global save.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

class IThreadJobHandlerInterface;
class IGlobalSaveData;
class CTaskInfo;

class CGame {
public:
    virtual ~CGame() = default;
    virtual HRESULT OnInitialize() = 0;
    virtual HRESULT OnStartupTask() = 0;
    virtual HRESULT LoadResources(IThreadJobHandlerInterface* job) = 0;
    virtual HRESULT WaitBoot() = 0;
    virtual HRESULT OnExit() = 0;
    virtual HRESULT ResetLocalSaveData() = 0;
    virtual HRESULT OnShutdown() = 0;
    virtual HRESULT ReadLocalSave(uint32_t number) = 0;
    virtual HRESULT WriteLocalSave(uint32_t number) = 0;
    virtual HRESULT GetThumbnailOption() = 0;
    virtual HRESULT StartLocalSaveData() = 0;
    virtual HRESULT SetGameCleared(CTaskInfo* scenarioTask) = 0;
    virtual HRESULT ApplyPendingStart(uint32_t saveNumber) = 0;
    virtual HRESULT ClearPendingStart() = 0;
    virtual HRESULT OnAdventureEnd() = 0;
    virtual HRESULT Reserved() = 0;
    // The bytes WriteLocalSave would write, without writing them (a save written in the
    // background writes them). E_NOTIMPL when the game has no such split: the engine then
    // calls WriteLocalSave.
    virtual HRESULT BuildLocalSave(uint32_t number, std::vector<uint8_t>* bytes);
};

class CThisGame : public CGame {
public:
    HRESULT OnInitialize() override;
    HRESULT OnStartupTask() override;
    HRESULT LoadResources(IThreadJobHandlerInterface* job) override;
    HRESULT WaitBoot() override;
    HRESULT OnExit() override;
    HRESULT ResetLocalSaveData() override;
    HRESULT OnShutdown() override;
    HRESULT ReadLocalSave(uint32_t number) override;
    HRESULT WriteLocalSave(uint32_t number) override;
    HRESULT GetThumbnailOption() override;
    HRESULT StartLocalSaveData() override;
    HRESULT SetGameCleared(CTaskInfo* scenarioTask) override;
    HRESULT ApplyPendingStart(uint32_t saveNumber) override;
    HRESULT ClearPendingStart() override;
    HRESULT OnAdventureEnd() override;
    HRESULT Reserved() override;
    HRESULT BuildLocalSave(uint32_t number, std::vector<uint8_t>* bytes) override;
};

extern CGame* g_pGame;
extern IGlobalSaveData* g_pGlobalSaveData;

// The pending start point of the next game, set by the title part.
extern std::wstring g_pendingScenarioFile;
extern std::wstring g_pendingLabel;

// The game's objects of the save data.
class CGlobalSaveData;
class CLocalSaveData;
class CLocalSavePrivateData;
extern CGlobalSaveData g_GlobalSaveData;
extern CLocalSaveData g_LocalSaveData;
extern CLocalSavePrivateData g_LocalSavePrivateData;
extern CLocalSavePrivateData g_LocalSavePrivateDataWork;

HRESULT GameAdventureHook();
