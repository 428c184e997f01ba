// The game's part of the save state: everything of a running game gathered from every
// subsystem (scene records, text state, variables, parameter stacks, back log, screen
// objects, sound state and stack, adventure block, common status) and kept as one "LSPD"
// block, which is what the state files of the local saves hold.
#pragma once
#include <windows.h>
#include <cstdint>
#include <memory>
#include <vector>

#include "Common/AdvObject/AdvManager.h"
#include "Common/BackLogControl/TextHistory.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/SaveControl/LocalSaveData.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/ScenarioControl/ParamAccess.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundStack.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Game/AdvPart/AdvSaveData.h"
#include "Game/FieldMap/FieldMapSaveData.h"

class CSSurface;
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
    CFieldMapSaveData& GetFieldMapBlock() { return m_fieldMap; }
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
    CFieldMapSaveData m_fieldMap;
    CGameCommonStatusSaveData m_common;
    uint32_t m_movieNumber;
    uint32_t m_movieMode;
};

// A thumbnail together with one private data: one whole state of the game as a save keeps it.
// Without a graphics device the thumbnail has no pixels; it is made on first use once there
// is one, and written as a black picture until then.
class CLocalSavePrivateDataSet : public ILocalSavePrivateDataSet {
public:
    CLocalSavePrivateDataSet() = default;
    ~CLocalSavePrivateDataSet() override;
    CLocalSavePrivateDataSet(const CLocalSavePrivateDataSet&) = delete;
    CLocalSavePrivateDataSet& operator=(const CLocalSavePrivateDataSet&) = delete;

    CSSurface* GetThumbnail() override { return m_thumbnailPointer; }
    ILocalSavePrivateData* GetSetPrivateData() override { return m_privatePointer; }
    HRESULT TakeThumbnail(CSSurface* surface) override;

    void Release();
    HRESULT Initialize();
    HRESULT CopyFrom(ILocalSavePrivateDataSet* other);
    HRESULT Reset();
    HRESULT Read(IRFile* file);
    HRESULT Write(IRWFile* file);
    CLocalSavePrivateData& Private() { return m_private; }

private:
    // Makes the blank thumbnail when it has no pixels yet and a device is there to make it.
    HRESULT PrepareThumbnail();

    CSSurface* m_thumbnailPointer = nullptr;
    CLocalSavePrivateData* m_privatePointer = nullptr;
    CSSurface m_thumbnail;
    CLocalSavePrivateData m_private;
};

// The game's local save data as the engine registers it: the current game state.
class CLocalSaveData : public ILocalSaveData {
public:
    ~CLocalSaveData() override;

    // The engine's view.
    HRESULT InitializeDataSet() override { return Initialize(); }
    void ReleaseDataSet() override { Release(); }
    CScenarioVariable* GetScenarioVariables() override { return m_set.Private().GetScenarioVariables(); }
    ILocalSavePrivateData* GetPrivateData() override { return &m_set.Private(); }
    ILocalSavePrivateDataSet* GetPrivateDataSet() override { return &m_set; }
    HRESULT TakeHeader(const SLocalSaveHeaderLive* header) override;
    HRESULT ResetDataSet() override { return Reset(); }

    HRESULT Initialize();
    void Release();
    HRESULT Reset();
    // Another class than this one: 0x80040204.
    HRESULT CopyFrom(ILocalSaveData* other);
    HRESULT Read(IRFile* file);
    HRESULT Write(IRWFile* file);
    HRESULT Start() override { return S_OK; }
    // A new game from a loaded state: the story starts at "main2" with the screen, sound and
    // parameter stacks cleared; variables, back log and the adventure block stay.
    HRESULT ResetForNewGame();

    CLocalSavePrivateDataSet& Set() { return m_set; }
    CLocalSavePrivateData& Private() { return m_set.Private(); }
    bool IsReady() const { return m_ready; }

private:
    CLocalSavePrivateDataSet m_set;
    bool m_ready = false;
};

// A list of past states of the game, each a thumbnail with its private data.
class ILocalSaveHistory {
public:
    virtual ~ILocalSaveHistory() = default;
};

class CLocalSaveHistory : public ILocalSaveHistory {
public:
    static constexpr uint32_t kDefaultMaximum = 10;
    static constexpr uint32_t kLowestMaximum = 3;

    CLocalSaveHistory() = default;
    ~CLocalSaveHistory() override { Clear(); }
    CLocalSaveHistory(const CLocalSaveHistory&) = delete;
    CLocalSaveHistory& operator=(const CLocalSaveHistory&) = delete;

    HRESULT Initialize() {
        Clear();
        return S_OK;
    }
    void Release() { Clear(); }
    void Clear();
    // Another class than this one: 0x80040204. A failure leaves the entries copied so far.
    HRESULT CopyFrom(ILocalSaveHistory* other);
    // Counts above 1000, or more than the bytes left can hold, are refused before any entry.
    HRESULT Read(IRFile* file);
    HRESULT Write(IRWFile* file);

    void SetMaximum(uint32_t maximum) { m_maximum = maximum; }
    uint32_t GetMaximum() const { return m_maximum; }
    // Cuts the list to the maximum (at least 3), dropping the entries farthest from the
    // current one: the last while the current index is in the first half, else the first.
    void Trim();
    // 0 for an entry of this history's kind, else 0x80040204.
    HRESULT CheckEntry(ILocalSavePrivateDataSet* set) const;
    // Copies entry index into set and makes it the current one; no such entry: 0x80070103.
    HRESULT SelectEntry(ILocalSavePrivateDataSet* set, uint32_t index);
    // A new initialised entry at the end; a failure leaves the list as it was.
    HRESULT AddEntry(CLocalSavePrivateDataSet** entry = nullptr);
    void RemoveEntry(uint32_t index);

    uint32_t GetCount() const { return static_cast<uint32_t>(m_entries.size()); }
    uint32_t GetCurrentIndex() const { return m_current; }
    uint32_t GetPreviousIndex() const { return m_current ? m_current - 1 : 0; }
    CLocalSavePrivateDataSet* GetEntry(uint32_t index) { return index < GetCount() ? m_entries[index].get() : nullptr; }
    // The entry offset places from the current one; outside the list: "error", null.
    CLocalSavePrivateDataSet* GetEntryAround(int32_t offset);

private:
    std::vector<std::unique_ptr<CLocalSavePrivateDataSet>> m_entries;
    uint32_t m_current = 0;
    uint32_t m_maximum = kDefaultMaximum;
};

// Downcasts from the interfaces: a null object gives 1 and leaves out as it was, another
// class 0x80040204.
HRESULT CastToLocalSaveData(ILocalSaveData* object, CLocalSaveData** out);
HRESULT CastToLocalSaveHistory(ILocalSaveHistory* object, CLocalSaveHistory** out);
HRESULT CastToPrivateDataSet(ILocalSavePrivateDataSet* object, CLocalSavePrivateDataSet** out);

// The state files by file index: read into, or written from (a working file, rewritten whole
// in one call), one private data. Index 0 is the global save and is refused for writing.
HRESULT ReadLocalSavePrivateData(uint32_t index, CLocalSavePrivateData* data, int32_t value = 0);
HRESULT WriteLocalSavePrivateData(uint32_t index, CLocalSavePrivateData* data);
// The bytes the write above would write (the part is told of the save as for the write).
HRESULT BuildLocalSavePrivateData(uint32_t index, CLocalSavePrivateData* data, std::vector<uint8_t>* bytes);
// The current state into the restore points A, B and C; a state to be resumed is stored as one
// to restart at the restore point's label.
HRESULT WriteStateFile123();
HRESULT WriteStateFile124();
HRESULT WriteStateFile125();
CGameCommonStatusSaveData* GetCommonStatusSaveData();
