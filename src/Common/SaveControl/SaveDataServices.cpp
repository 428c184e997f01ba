// STAND-IN: see SaveDataServices.h.
#include "Common/SaveControl/SaveDataServices.h"

#include <cwchar>
#include <new>

#include "Common/BackLogControl/TextHistory.h"

#include "Common/main.h"
#include "Common/ScenarioControl/ScenarioFormat.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Lib/app/Report.h"

namespace {
ILocalSaveData* g_attached = nullptr;
}  // namespace

HRESULT StartSaveServices() { return S_OK; }

HRESULT CLocalSaveDeque::Create(uint32_t entries, uint32_t id, const wchar_t*) {
    if (!entries) return E_INVALIDARG;
    m_entries = entries;
    m_id = id;
    return S_OK;
}

CLocalSavePrivateData::CLocalSavePrivateData() {
    m_textInfoPack = new (std::nothrow) CAdvTextInfoPack;
    if (!m_textInfoPack) REPORT_ERR();
    m_textRecord = new (std::nothrow) CTextRecord;
    if (!m_textRecord) {
        REPORT_ERR();
        return;
    }
    m_textRecord->SetMaxLines(500);
    m_textRecord->SetWrapWidth(72);
}
CLocalSavePrivateData::~CLocalSavePrivateData() {
    delete m_textRecord;
    delete m_textInfoPack;
}

HRESULT CLocalSavePrivateData::Read(HANDLE file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart > 0x100000) return E_VM_DAMAGED;
    Bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!Bytes.empty() && (!ReadFile(file, Bytes.data(), static_cast<DWORD>(Bytes.size()), &read, nullptr) ||
                           read != Bytes.size()))
        return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}

HRESULT CLocalSavePrivateData::Write(HANDLE file) {
    DWORD count = static_cast<DWORD>(FailWrites ? Bytes.size() / 2 : Bytes.size());
    DWORD written = 0;
    if (count && (!WriteFile(file, Bytes.data(), count, &written, nullptr) || written != count))
        return HRESULT_FROM_WIN32(GetLastError());
    return FailWrites ? E_FAIL : S_OK;
}

HRESULT CLocalSaveData::InitializeDataSet() {
    HRESULT hr = m_variables.Init(kLocalVariableCount, GetLocalVariableNameList());
    if (FAILED(hr)) return REPORT_HR(hr);
    m_ready = true;
    return S_OK;
}
void CLocalSaveData::ReleaseDataSet() {
    m_variables.Release();
    m_ready = false;
}

HRESULT LoadLocalSave(uint32_t number) {
    wchar_t path[MAX_PATH];
    if (!BuildLocalSaveFileName(path, number)) return E_FAIL;
    return GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) : S_OK;
}

bool BuildLocalSaveFileName(wchar_t* buffer, uint32_t number) {
    if (!buffer) return false;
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
