// STAND-IN: see SaveDataServices.h.
#include "Common/SaveControl/SaveDataServices.h"

#include <cwchar>
#include <new>

#include "Common/main.h"
#include "Common/ScenarioControl/ScenarioFormat.h"
#include "Lib/app/Report.h"

namespace {
// The object is borrowed: attaching another one only replaces the pointer, and detaching clears it
// without deleting anything.
ILocalSaveData* g_attached = nullptr;
}  // namespace

HRESULT StartSaveServices() { return S_OK; }

HRESULT CLocalSaveDeque::Create(uint32_t entries, uint32_t id, const wchar_t*) {
    // Zero entries are refused before a member changes, so a failed call keeps the earlier values.
    if (!entries) return E_INVALIDARG;
    m_entries = entries;
    m_id = id;
    return S_OK;
}

HRESULT LoadLocalSave(uint32_t number) {
    wchar_t path[MAX_PATH];
    if (!BuildLocalSaveFileName(path, number)) return E_FAIL;
    return GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) : S_OK;
}

bool BuildLocalSaveFileName(wchar_t* buffer, uint32_t number) {
    if (!buffer) return false;
    // No separator is added after the folder, so number 7 ends in tavel007.bin and 1234 keeps its
    // four digits. A path that does not fit makes swprintf return a negative number, which the
    // range test turns into false.
    int n = swprintf(buffer, MAX_PATH, L"%lstavel%03u.bin", GetSaveFolder(), number);
    return n > 0 && n < MAX_PATH;
}

void ResetLocalPlayState() {}
void RunPendingSaveJob(uint32_t) { g_pendingSaveFlag = false; }

HRESULT AttachLocalSaveData(ILocalSaveData* data) {
    if (!data) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    g_attached = data;
    return S_OK;
}
void DetachLocalSaveData() { g_attached = nullptr; }
ILocalSaveData* GetAttachedLocalSaveData() { return g_attached; }

uint8_t g_loadStateFlags = 0;
bool g_pendingSaveFlag = false;
