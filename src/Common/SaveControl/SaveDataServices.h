// STAND-IN for the local saves: loading checks only that the file exists; the slot queues
// and the pending save job keep nothing.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

#include "Common/SaveControl/LocalSaveData.h"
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

HRESULT LoadLocalSave(uint32_t number);
bool BuildLocalSaveFileName(wchar_t* buffer, uint32_t number);  // buffer of MAX_PATH
void ResetLocalPlayState();
void RunPendingSaveJob(uint32_t milliseconds);
HRESULT AttachLocalSaveData(ILocalSaveData* data);
void DetachLocalSaveData();
ILocalSaveData* GetAttachedLocalSaveData();

extern uint8_t g_loadStateFlags;
extern bool g_pendingSaveFlag;  // the adventure part's pending-save flag
