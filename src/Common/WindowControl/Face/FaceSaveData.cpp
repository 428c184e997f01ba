/*
 * Holds a list of face records in memory and moves it to and from a file. The file form is the
 * mark "FAMs", a record count and a CRC, then the records and a second CRC. The header has its own
 * CRC so that the count can be checked before it is used. Reading empties the list first, and a
 * failed read leaves it empty. The HANDLE overloads wrap the handle and use the same code.
 */
#include "Common/WindowControl/Face/FaceSaveData.h"

#include <exception>
#include <new>

#include "Lib/app/ByteOrder.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace AdvFaceWindow {

namespace {

HRESULT ReportException(const SSourceLocation& loc, const std::exception& e) {
    wchar_t text[256] = {};
    // At most 255 characters are written, so the last element stays zero and ends the text.
    MultiByteToWideChar(CP_ACP, 0, e.what(), -1, text, 255);
    return LogReportHr(E_FAIL, loc, REPORT_ERROR, L"%ls", text);
}

}  // namespace

void CFaceSaveData::Clear() {
    m_records.clear();
    m_cursor = 0;
}

// Stores a copy. Growing the vector can move the records, so pointers from First and Next must not
// be kept across this call.
HRESULT CFaceSaveData::AddRecord(const SFaceSaveRecord* record) {
    if (!record) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    try {
        m_records.push_back(*record);
    } catch (const std::bad_alloc&) {
        return LogReportHr(E_OUTOFMEMORY, SRC_LOC, REPORT_ERROR, L"error");
    } catch (const std::exception& e) {
        return ReportException(SRC_LOC, e);
    }
    return S_OK;
}

const SFaceSaveRecord* CFaceSaveData::First() {
    m_cursor = 0;
    return m_records.empty() ? nullptr : &m_records[0];
}

// Call First before walking the list. With two records, First gives record 0, Next gives record 1,
// and further calls give null until First is called again.
const SFaceSaveRecord* CFaceSaveData::Next() {
    if (m_cursor >= m_records.size()) return nullptr;
    ++m_cursor;
    return m_cursor < m_records.size() ? &m_records[m_cursor] : nullptr;
}

HRESULT CFaceSaveData::CopyFrom(const CFaceSaveData* other) {
    if (!other) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    // Without this test, Clear would empty the source before it was copied.
    if (other == this) return S_OK;
    Clear();
    for (const SFaceSaveRecord& r : other->m_records) {
        HRESULT hr = AddRecord(&r);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CFaceSaveData::Write(IRWFile* file) const {
    if (!file) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    uint8_t header[8] = {'F', 'A', 'M', 's'};
    ByteOrder::PutU32(header + 4, GetCount());
    uint16_t crc = 0;
    HRESULT hr = file->WriteWithCrc16(header, sizeof header, &crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    uint8_t stored[2];
    ByteOrder::PutCrc(stored, crc);
    if (FAILED(hr = file->Write(stored, 2))) return REPORT_HR(hr);
    // Starts afresh, so the second CRC covers the records alone.
    crc = 0;
    for (const SFaceSaveRecord& r : m_records) {
        uint8_t words[kFaceRecordBytes];
        // A record is six 32-bit words: the kind, then the five arguments.
        ByteOrder::PutU32(words, static_cast<uint32_t>(r.Kind));
        for (int i = 0; i < 5; ++i) ByteOrder::PutU32(words + 4 + 4 * i, r.Args[i]);
        if (FAILED(hr = file->WriteWithCrc16(words, sizeof words, &crc))) return REPORT_HR(hr);
    }
    ByteOrder::PutCrc(stored, crc);
    if (FAILED(hr = file->Write(stored, 2))) return REPORT_HR(hr);
    return S_OK;
}

HRESULT CFaceSaveData::Write(HANDLE file) const {
    CRWFile wrapped;
    HRESULT hr = wrapped.OpenFromHandle(file);
    if (FAILED(hr)) return REPORT_HR(hr);
    return Write(&wrapped);
}

HRESULT CFaceSaveData::Read(IRFile* file) {
    Clear();
    if (!file) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    uint8_t header[kFaceChunkHeaderBytes];
    uint16_t crc = 0;
    HRESULT hr = file->ReadWithCrc16(header, 4, &crc);
    if (FAILED(hr)) return hr;
    if (memcmp(header, "FAMs", 4) != 0) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error");
    if (FAILED(hr = file->ReadWithCrc16(header + 4, 6, &crc))) return hr;
    // The stored CRC has been run through the calculation too, so an intact header leaves zero.
    if (crc != 0) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error");
    const uint32_t count = ByteOrder::GetU32(header + 4);

    // The records and their CRC must fit in what is left of the file.
    uint64_t size = 0, position = 0;
    if (FAILED(hr = file->GetSizeU64(&size)) || FAILED(hr = file->GetPositionU64(&position))) return REPORT_HR(hr);
    const uint64_t left = size > position ? size - position : 0;
    // Dividing the space left avoids the overflow that multiplying a damaged count could cause,
    // and left < 2 is tested first because the subtraction is unsigned. This also limits the
    // reserve below to what the file could hold.
    if (left < 2 || count > (left - 2) / kFaceRecordBytes) {
        return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error");
    }
    try {
        m_records.reserve(count);
    } catch (const std::bad_alloc&) {
        return LogReportHr(E_OUTOFMEMORY, SRC_LOC, REPORT_ERROR, L"error");
    }

    crc = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t words[kFaceRecordBytes];
        if (FAILED(hr = file->ReadWithCrc16(words, sizeof words, &crc))) {
            // Drops the records already added, so a caller never sees part of a list.
            Clear();
            return hr;
        }
        SFaceSaveRecord r;
        r.Kind = static_cast<int32_t>(ByteOrder::GetU32(words));
        for (int w = 0; w < 5; ++w) r.Args[w] = ByteOrder::GetU32(words + 4 + 4 * w);
        if (FAILED(hr = AddRecord(&r))) {
            Clear();
            return hr;
        }
    }
    uint8_t stored[2];
    if (FAILED(hr = file->ReadWithCrc16(stored, 2, &crc))) {
        Clear();
        return hr;
    }
    // As with the header, anything but zero means damage; it is known only after all records are
    // in, so they are thrown away.
    if (crc != 0) {
        Clear();
        return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error");
    }
    return S_OK;
}

HRESULT CFaceSaveData::Read(HANDLE file) {
    // Cleared before opening, so that a handle that cannot be opened also leaves the list empty.
    Clear();
    CRWFile wrapped;
    HRESULT hr = wrapped.OpenFromHandle(file);
    if (FAILED(hr)) return REPORT_HR(hr);
    return Read(&wrapped);
}

}  // namespace AdvFaceWindow
