// A game to save: a temporary save folder, a game object whose state-file hooks write and read
// a few bytes of their own, and registered local save data with a thumbnail set. Made and
// undone by a test on the thread that saves.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Common/DirectGraphics/Surface.h"
#include "Common/SaveControl/LocalSaveData.h"
#include "Game/GameMain.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "common/TestSupport.h"

namespace SaveTesting {

// The state-file hooks: a write stores the current state text (with the index) into the state
// file, a read records what the file held. Either fails with its result when one is set.
class CStateFileGame : public CThisGame {
public:
    HRESULT ReadLocalSave(uint32_t number) override;
    HRESULT WriteLocalSave(uint32_t number) override;
    HRESULT BuildLocalSave(uint32_t number, std::vector<uint8_t>* bytes) override;
    std::string State = "state";
    std::vector<std::string> Reads;
    uint32_t Writes = 0;
    HRESULT WriteResult = S_OK;
};

// The private data of the game with a thumbnail beside it.
class CThumbnailSet : public ILocalSavePrivateDataSet {
public:
    CSSurface* GetThumbnail() override { return &Thumbnail; }
    ILocalSavePrivateData* GetSetPrivateData() override { return &Data; }
    HRESULT TakeThumbnail(CSSurface* surface) override;
    CSSurface Thumbnail;
    CLocalSavePrivateData Data;
};

class CTestLocalSaveData : public ILocalSaveData {
public:
    HRESULT InitializeDataSet() override { return m_set.Data.Initialize(); }
    void ReleaseDataSet() override { m_set.Data.Release(); }
    CScenarioVariable* GetScenarioVariables() override { return m_set.Data.GetScenarioVariables(); }
    ILocalSavePrivateData* GetPrivateData() override { return &m_set.Data; }
    ILocalSavePrivateDataSet* GetPrivateDataSet() override { return &m_set; }
    HRESULT TakeHeader(const SLocalSaveHeaderLive* header) override;
    HRESULT ResetDataSet() override {
        ++Resets;
        return m_set.Data.Reset();
    }
    HRESULT Start() override {
        ++Starts;
        return StartResult;
    }
    CThumbnailSet& Set() { return m_set; }
    SLocalSaveHeaderLive Taken{};
    uint32_t Headers = 0;
    uint32_t Resets = 0;
    uint32_t Starts = 0;
    HRESULT StartResult = S_OK;

private:
    CThumbnailSet m_set;
};

// While it lives: the save folder is a temporary one holding state files 122..125, the game
// object is a CStateFileGame and its data is registered.
class CLocalSaveGame {
public:
    CLocalSaveGame();
    ~CLocalSaveGame();
    std::wstring Path(uint32_t index) const;
    bool Exists(uint32_t index) const;
    CTempFolder Folder;
    CStateFileGame Game;
    CTestLocalSaveData Data;
    HRESULT Attached = E_FAIL;

private:
    std::wstring m_folder;
    CGame* m_previousGame;
};

}  // namespace SaveTesting
