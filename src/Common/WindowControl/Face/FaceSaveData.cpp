// STAND-IN: see FaceSaveData.h.
#include "Common/WindowControl/Face/FaceSaveData.h"

#include <cstring>
#include <new>

#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace AdvFaceWindow {

HRESULT CFaceSaveData::AddRecord(const SFaceCommand* record) {
    if (!record) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    try {
        m_records.push_back(*record);
    } catch (const std::bad_alloc&) {
        return LogReportHr(E_OUTOFMEMORY, SRC_LOC, REPORT_ERROR, L"error");
    }
    return S_OK;
}

const SFaceCommand* CFaceSaveData::First() {
    m_cursor = 0;
    return m_records.empty() ? nullptr : &m_records[0];
}

const SFaceCommand* CFaceSaveData::Next() {
    if (m_cursor >= m_records.size()) return nullptr;
    ++m_cursor;
    return m_cursor < m_records.size() ? &m_records[m_cursor] : nullptr;
}

HRESULT CFaceSaveData::CopyFrom(const CFaceSaveData* other) {
    if (!other) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    if (other == this) return S_OK;
    Clear();
    for (const SFaceCommand& r : other->m_records) {
        HRESULT hr = AddRecord(&r);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CFaceSaveData::Write(HANDLE file) const {
    std::vector<uint8_t> bytes = {'F', 'A', 'M', 's'};
    ByteOrder::AppendU32(bytes, GetCount());
    uint16_t crc = 0;
    UpdateCrc16(bytes.data(), 8, &crc);
    ByteOrder::AppendCrc(bytes, crc);
    const size_t at = bytes.size();
    for (const SFaceCommand& r : m_records) {
        for (uint32_t w : r.Words) ByteOrder::AppendU32(bytes, w);
    }
    crc = 0;
    UpdateCrc16(bytes.data() + at, static_cast<uint32_t>(bytes.size() - at), &crc);
    ByteOrder::AppendCrc(bytes, crc);
    if (!WriteFileCrc16(file, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr)) {
        HRESULT hr = HResultFromLastError();
        return REPORT_HR(SUCCEEDED(hr) ? E_FAIL : hr);
    }
    return S_OK;
}

HRESULT CFaceSaveData::Read(HANDLE file) {
    Clear();
    uint8_t header[10];
    uint16_t crc = 0;
    HRESULT hr = S_OK;
    if (!ReadFileCrc16(file, header, sizeof header, &crc)) {
        hr = HResultFromLastError();
        return SUCCEEDED(hr) ? E_FAIL : hr;
    }
    if (memcmp(header, "FAMs", 4) != 0 || crc != 0) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error");
    const uint32_t n = ByteOrder::GetU32(header + 4);
    crc = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t words[24];
        SFaceCommand r;
        if (!ReadFileCrc16(file, words, sizeof words, &crc)) {
            Clear();
            hr = HResultFromLastError();
            return SUCCEEDED(hr) ? E_FAIL : hr;
        }
        for (int w = 0; w < 6; ++w) r.Words[w] = ByteOrder::GetU32(words + 4 * w);
        if (FAILED(hr = AddRecord(&r))) {
            Clear();
            return hr;
        }
    }
    uint8_t stored[2];
    if (!ReadFileCrc16(file, stored, 2, &crc)) {
        Clear();
        hr = HResultFromLastError();
        return SUCCEEDED(hr) ? E_FAIL : hr;
    }
    if (crc != 0) {
        Clear();
        return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error");
    }
    return S_OK;
}

}  // namespace AdvFaceWindow
