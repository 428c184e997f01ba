#include "Game/SaveData/PrivateSaveData.h"

#include <algorithm>

#include "Common/SaveControl/SaveDataUtil.h"
#include "Common/ScenarioControl/ScenarioFormat.h"
#include "Game/SaveData/PrivateSaveFormat.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace {

bool AcceptsPrivateDataVersion(uint32_t version) { return version <= PRIVATE_DATA_VERSION; }
bool AcceptsCommonStatusVersion(uint32_t version) { return version == COMMON_STATUS_VERSION; }

// The parts written on the file's own handle share its position with the framing around them.
HANDLE HandleOf(IRFile* file) { return file->GetHandle(); }

}  // namespace

// ---- CGameCommonStatusSaveData ----

constexpr int32_t CGameCommonStatusSaveData::kTop[];

void CGameCommonStatusSaveData::Clear() {
    for (int32_t& c : m_counters) c = 0;
}

void CGameCommonStatusSaveData::Set(uint32_t which, int32_t value) {
    if (which >= kCounters) return;
    m_counters[which] = value < 0 ? 0 : std::min(value, kTop[which]);
}

void CGameCommonStatusSaveData::Add(uint32_t which, int32_t step) {
    if (which >= kCounters) return;
    const int32_t top = kTop[which];
    step = std::max(-top, std::min(step, top));
    m_counters[which] = std::max(0, std::min(m_counters[which] + step, top));
}

HRESULT CGameCommonStatusSaveData::CopyFrom(const CGameCommonStatusSaveData* other) {
    if (!other) FAIL_RETURN(E_INVALIDARG);
    std::copy(other->m_counters, other->m_counters + kCounters, m_counters);
    return S_OK;
}

HRESULT CGameCommonStatusSaveData::Write(IRWFile* file) const {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    CSaveDataChunk chunk;
    HRESULT hr = chunk.Begin(file, COMMON_STATUS_TAG, COMMON_STATUS_VERSION);
    if (FAILED(hr)) return hr;
    uint8_t fields[4 * kCounters];
    for (uint32_t i = 0; i < kCounters; ++i) ByteOrder::PutU32(fields + 4 * i, static_cast<uint32_t>(m_counters[i]));
    uint16_t crc = 0;
    hr = file->WriteWithCrc16(fields, sizeof(fields), &crc);
    if (SUCCEEDED(hr)) hr = WriteSaveCrc(file, crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    return chunk.End();
}

HRESULT CGameCommonStatusSaveData::Read(IRFile* file) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr = ReadSaveBlockHeader(file, COMMON_STATUS_TAG, AcceptsCommonStatusVersion, nullptr);
    if (FAILED(hr)) return hr;
    uint8_t fields[4 * kCounters];
    uint16_t crc = 0;
    hr = file->ReadWithCrc16(fields, sizeof(fields), &crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = CheckSaveCrc(file, &crc, E_SAVE_BLOCK_DAMAGED);
    if (FAILED(hr)) return hr;
    // Stored counters pass through the setter's range.
    for (uint32_t i = 0; i < kCounters; ++i) Set(i, static_cast<int32_t>(ByteOrder::GetU32(fields + 4 * i)));
    return S_OK;
}

// ---- CLocalSavePrivateData ----

CLocalSavePrivateData::CLocalSavePrivateData() : m_header{}, m_movieNumber(0), m_movieMode(0) {
    m_backLog.SetMaxLines(PRIVATE_BACKLOG_LINES);
    m_backLog.SetWrapWidth(PRIVATE_BACKLOG_WRAP);
}

CLocalSavePrivateData::~CLocalSavePrivateData() { FreeParamStackList(m_paramStacks); }

HRESULT CLocalSavePrivateData::Initialize() {
    Release();
    HRESULT hr = m_scenes.Initialize();
    if (FAILED(hr)) return hr;
    hr = m_variables.Init(kLocalVariableCount, GetLocalVariableNameList());
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = m_soundStack.Init(nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = m_sound.Init(nullptr, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = m_backLog.SetMaxLines(PRIVATE_BACKLOG_LINES);
    if (SUCCEEDED(hr)) hr = m_backLog.SetWrapWidth(PRIVATE_BACKLOG_WRAP);
    if (SUCCEEDED(hr)) hr = m_text.SetSkinName(L"Normal");
    if (FAILED(hr)) return REPORT_HR(hr);
    return Reset();
}

HRESULT CLocalSavePrivateData::Reset() {
    m_header = SLocalSaveHeaderLive{};
    HRESULT hr = m_scenes.ResetRoot();
    if (FAILED(hr)) return REPORT_HR(hr);
    m_text.Clear();
    m_variables.ResetValues();
    FreeParamStackList(m_paramStacks);
    m_backLog.Clear();
    hr = m_objects.ClearStoredState();
    if (SUCCEEDED(hr)) hr = m_sound.StoreEmptyState();
    if (FAILED(hr)) return REPORT_HR(hr);
    m_soundStack.Clear();
    m_movieNumber = m_movieMode = 0;
    m_adv.Clear();
    m_common.Clear();
    return S_OK;
}

void CLocalSavePrivateData::Release() {
    m_scenes.ClearThreadParams();
    m_variables.Release();
    m_objects.Release();
    m_sound.Release();
    m_soundStack.ClearAll();
    m_backLog.Clear();
    FreeParamStackList(m_paramStacks);
    m_movieNumber = m_movieMode = 0;
    m_common.Clear();
}

HRESULT CLocalSavePrivateData::CopyFrom(CLocalSavePrivateData* other) {
    if (!other) FAIL_RETURN(E_INVALIDARG);
    if (other == this) return S_OK;
    m_header = other->m_header;
    HRESULT hr = m_scenes.CopyFrom(&other->m_scenes);
    if (SUCCEEDED(hr)) hr = m_text.CopyFrom(&other->m_text);
    if (SUCCEEDED(hr)) hr = m_variables.CopyValuesFrom(&other->m_variables);
    if (SUCCEEDED(hr)) {
        FreeParamStackList(m_paramStacks);
        hr = CParamAccess3::CopyParamStack(m_paramStacks, other->m_paramStacks);
    }
    if (SUCCEEDED(hr)) hr = m_backLog.CopyFrom(&other->m_backLog);
    if (SUCCEEDED(hr)) hr = m_objects.CopyFrom(&other->m_objects);
    if (SUCCEEDED(hr)) hr = m_sound.AssignFrom(&other->m_sound, nullptr, 0);
    if (SUCCEEDED(hr)) hr = m_soundStack.CopyFrom(&other->m_soundStack);
    if (FAILED(hr)) return REPORT_HR(hr);
    m_movieNumber = other->m_movieNumber;
    m_movieMode = other->m_movieMode;
    hr = m_adv.CopyFrom(&other->m_adv);
    if (SUCCEEDED(hr)) hr = m_common.CopyFrom(&other->m_common);
    return hr;
}

HRESULT CLocalSavePrivateData::Write(IRWFile* file) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    CSaveDataChunk chunk;
    HRESULT hr = chunk.Begin(file, PRIVATE_DATA_TAG, PRIVATE_DATA_VERSION);
    if (FAILED(hr)) return hr;
    const HANDLE h = HandleOf(file);
    uint32_t variableBytes = 0;
    hr = m_scenes.Write(file);
    if (SUCCEEDED(hr)) hr = m_text.Write(h);
    if (SUCCEEDED(hr)) hr = m_variables.Write(h, &variableBytes);
    if (SUCCEEDED(hr)) hr = WriteArgumentLists(h, m_paramStacks);
    if (SUCCEEDED(hr)) hr = m_backLog.Write(h);
    if (SUCCEEDED(hr)) hr = m_objects.WriteChunk(h);
    if (SUCCEEDED(hr)) hr = m_sound.WriteState(h);
    if (SUCCEEDED(hr)) hr = m_soundStack.Save(h);
    if (FAILED(hr)) return REPORT_HR(hr);
    uint8_t movie[8];
    ByteOrder::PutU32(movie, m_movieNumber);
    ByteOrder::PutU32(movie + 4, m_movieMode);
    hr = file->Write(movie, sizeof(movie));
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = m_adv.Write(file);
    if (SUCCEEDED(hr)) hr = m_common.Write(file);
    if (FAILED(hr)) return hr;
    return chunk.End();
}

HRESULT CLocalSavePrivateData::Read(IRFile* file) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr = ReadSaveBlockHeader(file, PRIVATE_DATA_TAG, AcceptsPrivateDataVersion, nullptr);
    if (FAILED(hr)) return hr;
    const HANDLE h = HandleOf(file);
    uint32_t variableBytes = 0;
    hr = m_scenes.Read(file);
    if (SUCCEEDED(hr)) hr = m_text.Read(h);
    if (SUCCEEDED(hr)) hr = m_variables.Read(h, &variableBytes, true);
    if (SUCCEEDED(hr)) {
        FreeParamStackList(m_paramStacks);
        hr = CParamAccess3::Read(h, m_paramStacks);
    }
    if (SUCCEEDED(hr)) hr = m_backLog.Read(h);
    if (SUCCEEDED(hr)) hr = m_objects.ReadChunk(h);
    if (SUCCEEDED(hr)) hr = m_sound.ReadState(h, nullptr, 0);
    if (SUCCEEDED(hr)) hr = m_soundStack.Load(h);
    if (FAILED(hr)) return REPORT_HR(hr);
    uint8_t movie[8];
    hr = file->Read(movie, sizeof(movie));
    if (FAILED(hr)) return REPORT_HR(hr);
    m_movieNumber = ByteOrder::GetU32(movie);
    m_movieMode = ByteOrder::GetU32(movie + 4);
    hr = m_adv.Read(file);
    if (SUCCEEDED(hr)) hr = m_common.Read(file);
    return hr;
}

// ---- CLocalSaveData ----

HRESULT CLocalSaveData::InitializeDataSet() {
    HRESULT hr = m_private.Initialize();
    if (FAILED(hr)) return REPORT_HR(hr);
    m_ready = true;
    return S_OK;
}

void CLocalSaveData::ReleaseDataSet() {
    m_private.Release();
    m_ready = false;
}

HRESULT CLocalSaveData::TakeHeader(const SLocalSaveHeaderLive* header) {
    if (!header) FAIL_RETURN(E_INVALIDARG);
    m_private.TakeHeader(*header);
    return S_OK;
}
