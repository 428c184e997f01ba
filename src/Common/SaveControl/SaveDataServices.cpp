// STAND-IN: see SaveDataServices.h.
#include "Common/SaveControl/SaveDataServices.h"

#include <cwchar>
#include <new>

#include "Common/BackLogControl/TextHistory.h"

#include "Common/main.h"
#include "Common/SaveControl/KeyAssignInfo.h"
#include "Common/ScenarioControl/ScenarioFormat.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Lib/app/Report.h"

namespace {
constexpr uint32_t kSystemFileMagic = 0x53595356;  // "VSYS"
constexpr uint32_t kGlobalSaveMagic = 0x4C475356;  // "VSGL"
bool g_multiUser = true;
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

void CSystemInf::Reset() {
    m_pauseInactive = false;
    m_windowMode = true;
    m_showBootDialog = false;
    m_keepDisplayOn = false;
    m_autoMoveCursor = false;
    m_windowX = m_windowY = 0;
    m_boot = SBootSettingBlock{0, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1};
    m_controllerType = 0;
    m_cursorShape = 0;
    m_cursorHideDelay = 0xFFFFFFFF;
    m_confirmations = kAllConfirmations;  // a new player is asked everything until told otherwise
    m_frameInterval = 2;
}

void CSystemInf::SetConfirmEnabled(uint32_t kind, bool on) {
    if (kind >= 32) return;
    m_confirmations = on ? (m_confirmations | 1u << kind) : (m_confirmations & ~(1u << kind));
}

bool CSystemInf::IsConfirmationEnabled(uint32_t id) const {
    if (id == 22) return false;
    if (id == 23) return true;
    if (id > 20) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    return IsConfirmEnabled(id);
}

void CSystemInf::SetConfirmationEnabled(uint32_t id, bool on) {
    if (id > 20) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return;
    }
    SetConfirmEnabled(id, on);
}

bool CSystemInf::IsEffectKindEnabled(uint32_t kind, bool force) const {
    if (kind > 3) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    if (!IsTransitionEnabled(force)) return false;
    return (AnimationMask >> kind & 1) != 0;
}

bool CSystemInf::SetEffectKindEnabled(uint32_t kind, bool on) {
    if (kind > 3) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    AnimationMask = on ? (AnimationMask | 1u << kind) : (AnimationMask & ~(1u << kind));
    return true;
}

bool ApplyConfirmationOptOut(uint32_t id, bool optOut) {
    if (id == 22 || id == 23) return true;
    if (id > 20) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    if (optOut && g_systemInf.IsConfirmEnabled(id)) g_systemInf.SetConfirmEnabled(id, false);
    return true;
}

std::vector<uint8_t> CSystemInf::Serialize() const {
    std::vector<uint8_t> out;
    Put32(out, kSystemFileMagic);
    uint32_t flags = m_pauseInactive | m_windowMode << 1 | m_showBootDialog << 2 | m_keepDisplayOn << 3 |
                     m_autoMoveCursor << 4;
    for (uint32_t v : {flags, static_cast<uint32_t>(m_windowX), static_cast<uint32_t>(m_windowY), m_boot.AdapterIndex,
                       m_boot.DeviceType, m_boot.ScreenFormat, m_boot.TextureFormat, m_boot.TextureFilter,
                       m_boot.AntiAliasing, m_controllerType, m_cursorShape, m_cursorHideDelay, m_confirmations,
                       m_frameInterval})
        Put32(out, v);
    for (uint8_t b : {m_boot.HardwareVertexProcessing, m_boot.VerticalSync, m_boot.PixelShader, m_boot.VertexShader,
                      m_boot.MipMaps})
        out.push_back(b);
    return out;
}

bool CSystemInf::Deserialize(const std::vector<uint8_t>& in) {
    size_t at = 0;
    uint32_t v[15];
    for (uint32_t& x : v)
        if (!Get32(in, at, x)) return false;
    if (v[0] != kSystemFileMagic || at + 5 > in.size()) return false;  // the key assignment follows
    m_pauseInactive = v[1] & 1, m_windowMode = v[1] >> 1 & 1, m_showBootDialog = v[1] >> 2 & 1;
    m_keepDisplayOn = v[1] >> 3 & 1, m_autoMoveCursor = v[1] >> 4 & 1;
    m_windowX = static_cast<int32_t>(v[2]), m_windowY = static_cast<int32_t>(v[3]);
    m_boot = SBootSettingBlock{v[4], v[5], v[6], v[7], v[8], v[9], in[at], in[at + 1], in[at + 2], in[at + 3],
                               in[at + 4]};
    m_controllerType = v[10], m_cursorShape = v[11], m_cursorHideDelay = v[12], m_confirmations = v[13];
    m_frameInterval = v[14];
    return true;
}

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

HRESULT WriteFileReplacing(const wchar_t* path, const std::vector<uint8_t>& bytes) {
    wchar_t temp[MAX_PATH + 8];
    if (!path || swprintf(temp, MAX_PATH + 8, L"%ls.tmp", path) < 0) return E_INVALIDARG;
    HANDLE file = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
    DWORD written = 0;
    bool ok = bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                                written == bytes.size());
    HRESULT hr = ok ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    if (ok && !FlushFileBuffers(file)) hr = HRESULT_FROM_WIN32(GetLastError());
    CloseHandle(file);
    if (SUCCEEDED(hr) && !MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        hr = HRESULT_FROM_WIN32(GetLastError());
    if (FAILED(hr)) {
        DeleteFileW(temp);
        return REPORT_HR(hr);
    }
    return S_OK;
}

// The key-assignment block and the analog chunks follow the settings record; a file
// without them (or with a damaged one) gets the default assignment and thresholds.
HRESULT LoadSystemFile() {
    wchar_t path[MAX_PATH];
    SaveFolderFile(path, L"tavelSys.bin");
    std::vector<uint8_t> bytes;
    HRESULT hr = ReadWholeFileBytes(path, bytes);
    if (FAILED(hr)) return hr;
    if (!g_systemInf.Deserialize(bytes)) return E_VM_DAMAGED;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER start{};
    start.QuadPart = static_cast<LONGLONG>(g_systemInf.Serialize().size());
    bool keysRead = false;
    if (file != INVALID_HANDLE_VALUE && SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        keysRead = SUCCEEDED(g_KeyAssignInfo.Read(file));
        if (!keysRead || FAILED(g_AnalogKeySettingPack.Read(file))) g_AnalogKeySettingPack.ResetToDefaults();
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!keysRead) ResetKeyAssignmentToDefault(&g_KeyAssignInfo);
    return S_OK;
}

HRESULT SaveSystemFile() {
    wchar_t path[MAX_PATH], temp[MAX_PATH + 8];
    SaveFolderFile(path, L"tavelSys.bin");
    swprintf(temp, MAX_PATH + 8, L"%ls.tmp", path);
    HANDLE file = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
    std::vector<uint8_t> bytes = g_systemInf.Serialize();
    DWORD written = 0;
    HRESULT hr = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                         written == bytes.size()
                     ? S_OK
                     : HRESULT_FROM_WIN32(GetLastError());
    if (SUCCEEDED(hr)) hr = g_KeyAssignInfo.Write(file);
    if (SUCCEEDED(hr)) hr = g_AnalogKeySettingPack.Write(file);
    if (SUCCEEDED(hr) && !FlushFileBuffers(file)) hr = HRESULT_FROM_WIN32(GetLastError());
    CloseHandle(file);
    if (SUCCEEDED(hr) && !MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        hr = HRESULT_FROM_WIN32(GetLastError());
    if (FAILED(hr)) {
        DeleteFileW(temp);
        return REPORT_HR(hr);
    }
    return S_OK;
}

void ResetSystemSettings() {
    g_systemInf.Reset();
    ResetKeyAssignmentToDefault(&g_KeyAssignInfo);
    g_AnalogKeySettingPack.ResetToDefaults();
}
void SetMultiUserEnvironment(bool flag) { g_multiUser = flag; }
bool IsMultiUserEnvironment() { return g_multiUser; }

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
