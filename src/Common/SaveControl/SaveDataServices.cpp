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
constexpr uint32_t kGlobalSaveMagic = 0x4C475356;  // "VSGL"
ILocalSaveData* g_attached = nullptr;

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
bool Get32(const std::vector<uint8_t>& in, size_t& at, uint32_t& v) {
    if (at + 4 > in.size()) return false;
    v = in[at] | in[at + 1] << 8 | in[at + 2] << 16 | static_cast<uint32_t>(in[at + 3]) << 24;
    at += 4;
    return true;
}

bool SaveFolderFile(wchar_t* path, const wchar_t* name) {
    return swprintf(path, MAX_PATH, L"%ls%ls", GetSaveFolder(), name) > 0;
}

}  // namespace

HRESULT ReadWholeFileBytes(const wchar_t* path, std::vector<uint8_t>& bytes) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    LARGE_INTEGER size{};
    HRESULT hr = S_OK;
    if (!GetFileSizeEx(file, &size) || size.QuadPart > 0x1000000) {
        hr = E_VM_DAMAGED;
    } else {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        if (!bytes.empty() && (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                               read != bytes.size()))
            hr = HRESULT_FROM_WIN32(GetLastError());
    }
    CloseHandle(file);
    return hr;
}

HRESULT LoadGlobalSave() {
    wchar_t path[MAX_PATH];
    SaveFolderFile(path, L"tavel000.bin");
    std::vector<uint8_t> bytes;
    HRESULT hr = ReadWholeFileBytes(path, bytes);
    if (FAILED(hr)) return hr;
    size_t at = 0;
    uint32_t magic = 0;
    return Get32(bytes, at, magic) && magic == kGlobalSaveMagic && at == bytes.size() ? S_OK : E_VM_DAMAGED;
}

void ResetGlobalSave() {}

HRESULT SaveGlobalSaveFile() {
    wchar_t path[MAX_PATH];
    SaveFolderFile(path, L"tavel000.bin");
    std::vector<uint8_t> bytes;
    Put32(bytes, kGlobalSaveMagic);
    return WriteFileReplacing(path, bytes);
}

HRESULT StartSaveServices() { return S_OK; }

HRESULT CLocalSaveDeque::Create(uint32_t entries, uint32_t id, const wchar_t*) {
    if (!entries) return E_INVALIDARG;
    m_entries = entries;
    m_id = id;
    return S_OK;
}

namespace {
uint32_t g_voicesHeard[4] = {};  // one bit per character
}
void MarkCharacterVoiceHeard(uint32_t character) {
    if (character < 128) g_voicesHeard[character / 32] |= 1u << (character % 32);
}
bool IsCharacterVoiceHeard(uint32_t character) {
    return character < 128 && (g_voicesHeard[character / 32] >> (character % 32) & 1) != 0;
}
void ClearCharacterVoicesHeard() {
    for (uint32_t& bits : g_voicesHeard) bits = 0;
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

wchar_t g_playerNamePart1[PLAYER_NAME_PART_SIZE];
wchar_t g_playerNamePart2[PLAYER_NAME_PART_SIZE];

static bool CopyNamePart(wchar_t* destination, const wchar_t* part) {
    if (!destination) return false;
    wcsncpy(destination, part, PLAYER_NAME_PART_SIZE - 1);
    destination[PLAYER_NAME_PART_SIZE - 1] = 0;
    return true;
}
bool CopyPlayerNamePart1(wchar_t* destination) { return CopyNamePart(destination, g_playerNamePart1); }
bool CopyPlayerNamePart2(wchar_t* destination) { return CopyNamePart(destination, g_playerNamePart2); }
