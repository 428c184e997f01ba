// STAND-IN: see SaveDataServices.h.
#include "Common/SaveControl/SaveDataServices.h"

#include <cwchar>
#include <new>

#include "Common/BackLogControl/TextHistory.h"

#include "Common/main.h"
#include "Common/SaveControl/KeyAssignInfo.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/ScenarioControl/ScenarioFormat.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Lib/app/Report.h"

namespace {
constexpr uint32_t kSystemFileMagic = 0x53595356;  // "VSYS"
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

// The settings file's image of the record (temporary, until the settings file proper): the
// settings the start-up and the main window need, field by field; the key-assignment and
// analog blocks follow it.
constexpr size_t kSystemImageSize = 4 * 15 + 5;

std::vector<uint8_t> SerializeSettings(const CSystemInf& r) {
    uint32_t confirmations = 0;
    for (uint32_t kind = 0; kind <= kConfirmLastMaskKind; ++kind)
        confirmations |= static_cast<uint32_t>(r.IsConfirmationEnabled(kind)) << kind;
    std::vector<uint8_t> out;
    Put32(out, kSystemFileMagic);
    const SBootSettingBlock& boot = r.GetBootSetting();
    const uint32_t flags = r.IsPauseWhenInactive() | r.IsWindowMode() << 1 | r.IsShowBootDialog() << 2 |
                           r.IsKeepDisplayOn() << 3 | r.IsAutoMoveCursor() << 4 | r.IsCursorAutoHide() << 5;
    for (uint32_t v : {flags, static_cast<uint32_t>(r.GetWindowLeft()), static_cast<uint32_t>(r.GetWindowTop()),
                       boot.AdapterIndex, boot.DeviceType, boot.ScreenFormat, boot.TextureFormat, boot.TextureFilter,
                       boot.AntiAliasing, static_cast<uint32_t>(r.GetControllerType()),
                       static_cast<uint32_t>(r.GetCursorShape()), static_cast<uint32_t>(r.GetCursorHideDelay(true)),
                       confirmations, static_cast<uint32_t>(r.GetFrameRateIndex())})
        Put32(out, v);
    for (uint8_t b : {boot.HardwareVertexProcessing, boot.VerticalSync, boot.PixelShader, boot.VertexShader,
                      boot.MipMaps})
        out.push_back(b);
    return out;
}

// The settings the image does not hold get their defaults; values out of a setting's range
// are brought into it by the record's setters.
bool DeserializeSettings(const std::vector<uint8_t>& in, CSystemInf& record) {
    size_t at = 0;
    uint32_t v[15];
    for (uint32_t& x : v)
        if (!Get32(in, at, x)) return false;
    if (v[0] != kSystemFileMagic || at + 5 > in.size()) return false;
    CSystemInf r;
    ResetSystemSettingsRecord(&r);
    r.SetPauseWhenInactive(v[1] & 1);
    r.SetWindowMode(v[1] >> 1 & 1);
    r.SetShowBootDialog(v[1] >> 2 & 1);
    r.SetKeepDisplayOn(v[1] >> 3 & 1);
    r.SetAutoMoveCursor(v[1] >> 4 & 1);
    r.SetCursorAutoHide(v[1] >> 5 & 1);
    r.SetWindowPosition(static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3]));
    const SBootSettingBlock boot{v[4], v[5], v[6], v[7], v[8], v[9], in[at], in[at + 1], in[at + 2], in[at + 3],
                                 in[at + 4]};
    r.SetBootSetting(&boot);
    r.SetControllerType(static_cast<uint8_t>(v[10]));
    if (v[11] < 6) r.SetCursorShape(static_cast<uint8_t>(v[11]));
    r.SetCursorHideDelay(v[12] & 0xFFFFFF);
    for (uint32_t kind = 0; kind <= kConfirmLastMaskKind; ++kind) r.SetConfirmationEnabled(kind, v[13] >> kind & 1);
    if (v[14] <= 4) r.SetFrameRateIndex(static_cast<uint8_t>(v[14]));
    record = r;
    return true;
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
    if (!DeserializeSettings(bytes, g_systemInf)) return E_VM_DAMAGED;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER start{};
    start.QuadPart = static_cast<LONGLONG>(kSystemImageSize);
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
    std::vector<uint8_t> bytes = SerializeSettings(g_systemInf);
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
