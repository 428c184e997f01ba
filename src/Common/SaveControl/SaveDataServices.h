// STAND-IN for the local save data: local saves holding the private block's bytes.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Lib/app/File.h"

// The global save's play-time counter in milliseconds.
extern uint64_t g_globalSavePlayTimeMs;

HRESULT StartSaveServices();
class CLocalSaveDeque {
public:
    HRESULT Create(uint32_t entries, uint32_t id, const wchar_t* name);
    void Release() { m_entries = 0; }

private:
    uint32_t m_entries = 0, m_id = 0;
};
extern CLocalSaveDeque g_LocalSaveDeques[2];

class CAdvTextInfoPack;
class CTextRecord;

// The private block that local save files carry.
class CLocalSavePrivateData {
public:
    CLocalSavePrivateData();
    virtual ~CLocalSavePrivateData();
    CLocalSavePrivateData(const CLocalSavePrivateData&) = delete;
    CLocalSavePrivateData& operator=(const CLocalSavePrivateData&) = delete;
    // The back log's text history (500 lines, wrapped at 72 bytes); null when it could not be made.
    CTextRecord* GetTextRecord() const { return m_textRecord; }
    // The message text state of message window 0; null when it could not be made.
    CAdvTextInfoPack* GetTextInfoPack() const { return m_textInfoPack; }
    virtual uint32_t Query() const { return 0; }
    virtual HRESULT Read(HANDLE file);
    virtual HRESULT Write(HANDLE file);
    virtual void Clear() { Bytes.clear(); }
    std::vector<uint8_t> Bytes;
    bool FailWrites = false;  // a writer failing halfway (tests)

private:
    CTextRecord* m_textRecord = nullptr;
    CAdvTextInfoPack* m_textInfoPack = nullptr;
};

class ILocalSaveData {
public:
    virtual ~ILocalSaveData() = default;
    virtual HRESULT InitializeDataSet() = 0;
    virtual void ReleaseDataSet() = 0;
    // The local scenario variables of the game in progress.
    virtual CScenarioVariable* GetScenarioVariables() = 0;
    // The game's private part of the save data, null when it has none.
    virtual CLocalSavePrivateData* GetPrivateData() { return nullptr; }
};
class CLocalSaveData : public ILocalSaveData {
public:
    HRESULT InitializeDataSet() override;
    void ReleaseDataSet() override;
    CScenarioVariable* GetScenarioVariables() override { return &m_variables; }
    CLocalSavePrivateData* GetPrivateData() override { return &m_private; }
    bool IsReady() const { return m_ready; }

private:
    CLocalSavePrivateData m_private;
    bool m_ready = false;
    CScenarioVariable m_variables;
};

HRESULT LoadLocalSave(uint32_t number);
bool BuildLocalSaveFileName(wchar_t* buffer, uint32_t number);  // buffer of MAX_PATH
void ResetLocalPlayState();
void RunPendingSaveJob(uint32_t milliseconds);
HRESULT AttachLocalSaveData(ILocalSaveData* data);
void DetachLocalSaveData();
ILocalSaveData* GetAttachedLocalSaveData();

extern uint8_t g_loadStateFlags;
extern bool g_pendingSaveFlag;  // the adventure part's pending-save flag
