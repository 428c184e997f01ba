// The game's part of the save state: everything of a running game gathered from every
// subsystem (scene records, text state, variables, parameter stacks, back log, screen
// objects, sound state and stack, adventure block, common status) and kept as one "LSPD"
// block, which is what the state files of the local saves hold.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/AdvObject/AdvManager.h"
#include "Common/BackLogControl/TextHistory.h"
#include "Common/SaveControl/LocalSaveData.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/ScenarioControl/ParamAccess.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundStack.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Game/AdvPart/AdvSaveData.h"

class IRFile;
class IRWFile;

// Three counters kept with the game state: the first in 0..9, the others in 0..5.
class CGameCommonStatusSaveData {
public:
    static constexpr uint32_t kCounters = 3;
    static constexpr int32_t kTop[kCounters] = {9, 5, 5};

    CGameCommonStatusSaveData() { Clear(); }
    virtual ~CGameCommonStatusSaveData() {}

    void Clear();
    int32_t Get(uint32_t which) const { return which < kCounters ? m_counters[which] : 0; }
    // Negative values store 0, larger ones the counter's top.
    void Set(uint32_t which, int32_t value);
    // The step is kept within -top..top and the sum within 0..top.
    void Add(uint32_t which, int32_t step);
    HRESULT CopyFrom(const CGameCommonStatusSaveData* other);
    HRESULT Write(IRWFile* file) const;
    HRESULT Read(IRFile* file);

private:
    int32_t m_counters[kCounters];
};

class CLocalSavePrivateData : public ILocalSavePrivateData {
public:
    CLocalSavePrivateData();
    ~CLocalSavePrivateData() override;
    CLocalSavePrivateData(const CLocalSavePrivateData&) = delete;
    CLocalSavePrivateData& operator=(const CLocalSavePrivateData&) = delete;

    bool IsMoviePlaying() const override { return m_movieNumber != 0; }
    CLocalSceneParamList* GetSceneParamList() override { return &m_scenes; }
    CAdvTextInfoPack* GetTextInfoPack() override { return &m_text; }
    CScenarioVariable* GetScenarioVariables() override { return &m_variables; }
    CTextRecord* GetTextRecord() override { return &m_backLog; }

    HRESULT Initialize();
    HRESULT Reset();
    void Release();
    HRESULT CopyFrom(CLocalSavePrivateData* other);
    HRESULT Write(IRWFile* file);
    // On a failure the block holds the parts read so far.
    HRESULT Read(IRFile* file);

    void TakeHeader(const SLocalSaveHeaderLive& header) { m_header = header; }
    const SLocalSaveHeaderLive& GetHeaderCopy() const { return m_header; }
    ParamStackList& GetParamStacks() { return m_paramStacks; }
    AdvObject::CManager& GetObjects() { return m_objects; }
    AdvSound::CSndManager& GetSoundState() { return m_sound; }
    AdvSound::CSoundStack& GetSoundStack() { return m_soundStack; }
    CAdvSaveData& GetAdvBlock() { return m_adv; }
    CGameCommonStatusSaveData& GetCommonStatus() { return m_common; }
    void SetMovie(uint32_t number, uint32_t mode) {
        m_movieNumber = number;
        m_movieMode = mode;
    }
    uint32_t GetMovieNumber() const { return m_movieNumber; }
    uint32_t GetMovieMode() const { return m_movieMode; }

private:
    SLocalSaveHeaderLive m_header;
    CLocalSceneParamList m_scenes;
    CAdvTextInfoPack m_text;
    CScenarioVariable m_variables;
    ParamStackList m_paramStacks;
    CTextRecord m_backLog;
    AdvObject::CManager m_objects;
    AdvSound::CSndManager m_sound;
    AdvSound::CSoundStack m_soundStack;
    CAdvSaveData m_adv;
    CGameCommonStatusSaveData m_common;
    uint32_t m_movieNumber;
    uint32_t m_movieMode;
};

// The game's local save data as the engine registers it: the current game state.
class CLocalSaveData : public ILocalSaveData {
public:
    HRESULT InitializeDataSet() override;
    void ReleaseDataSet() override;
    CScenarioVariable* GetScenarioVariables() override { return m_private.GetScenarioVariables(); }
    ILocalSavePrivateData* GetPrivateData() override { return &m_private; }
    HRESULT TakeHeader(const SLocalSaveHeaderLive* header) override;
    CLocalSavePrivateData& Private() { return m_private; }
    bool IsReady() const { return m_ready; }

private:
    CLocalSavePrivateData m_private;
    bool m_ready = false;
};
