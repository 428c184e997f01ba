// STAND-IN: see RubyStandIn.h.
#include "Common/BackLogControl/RubyStandIn.h"

#include <new>

#include "Common/TextControl/TextField.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace {

// A read that meets the end of the file can fall short with the last error still 0, which would
// turn into S_OK. Such a result becomes ERROR_HANDLE_EOF, so callers get a failure code in either
// case.
HRESULT TransferError() {
    const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    return FAILED(hr) ? hr : HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
}

void Put16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8); }
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Stored high byte first, unlike the little-endian fields, so that Read can run the same CRC over
// these two bytes and expect 0.
bool WriteCrc(HANDLE file, uint16_t crc) {
    const uint8_t stored[2] = {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    return WriteFileCrc16(file, stored, 2, nullptr);
}

}  // namespace

// Copies the record and its text into a new entry. A removal (base count 0) is stored without
// text, whatever the caller passed. When memory runs out, the entries already held stay as they
// were.
HRESULT CTextRubyInfoBuffer::AddRecord(const STextRubyInfo* record) {
    if (!record || (record->BaseCount != 0 && !record->Text && record->TextLength != 0)) return REPORTED(E_INVALIDARG);
    if (record->BaseCount != 0 && record->TextLength == 0xFFFFFFFC) return REPORTED(E_FAIL);
    try {
        SEntry entry;
        entry.Info = *record;
        if (record->BaseCount != 0 && record->TextLength) entry.Text.assign(record->Text, record->TextLength);
        if (record->BaseCount == 0) entry.Info.TextLength = 0;
        // The text now lives in the entry's string and the caller's buffer may go away, so its
        // pointer is not kept. GetRecord fills in a fresh one.
        entry.Info.Text = nullptr;
        m_records.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        return REPORTED(E_OUTOFMEMORY);
    }
    return S_OK;
}

HRESULT CTextRubyInfoBuffer::AddRuby(const STextRubyInfo* record) {
    if (!record) return REPORTED(E_INVALIDARG);
    STextRubyInfo copy = *record;
    // With the flag clear, Write passes over the record until MarkAllApplied has run.
    copy.Applied = 0;
    return AddRecord(&copy);
}

HRESULT CTextRubyInfoBuffer::CopyFrom(const CTextRubyInfoBuffer* other) {
    // Copying from itself is refused because Clear would empty the source first.
    if (!other || other == this) return REPORTED(E_INVALIDARG);
    Clear();
    for (uint32_t i = 0; i < other->GetCount(); ++i) {
        STextRubyInfo record;
        other->GetRecord(i, &record);
        HRESULT hr = AddRecord(&record);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

void CTextRubyInfoBuffer::MarkAllApplied() {
    for (SEntry& entry : m_records) entry.Info.Applied = 1;
}

// The returned text still belongs to the buffer: the pointer holds only until the records next
// change, since adding one can move the strings.
bool CTextRubyInfoBuffer::GetRecord(uint32_t index, STextRubyInfo* record) const {
    if (!record || index >= m_records.size()) return false;
    *record = m_records[index].Info;
    record->TextLength = static_cast<uint32_t>(m_records[index].Text.size());
    record->Text = m_records[index].Text.data();
    return true;
}

HRESULT CTextRubyInfoBuffer::Write(HANDLE file, uint32_t* written) {
    uint32_t count = 0;
    // The count goes into the header ahead of the records, so the applied ones are counted in a
    // pass of their own.
    for (const SEntry& entry : m_records) count += entry.Info.Applied ? 1 : 0;
    uint8_t header[8] = {'R', 'U', 'B', 'Y'};
    Put32(header + 4, count);
    uint16_t crc = 0;
    if (!WriteFileCrc16(file, header, 8, &crc) || !WriteCrc(file, crc)) return REPORT_HR(TransferError());
    // 8 header bytes and their 2 CRC bytes. A record adds 16 field bytes, its text and 2 CRC
    // bytes, so a single record with 5 text bytes gives 10 + 18 + 5 = 33.
    uint32_t total = 10;
    for (const SEntry& entry : m_records) {
        if (!entry.Info.Applied) continue;
        uint8_t fields[16];
        Put16(fields, entry.Info.Paragraph);
        Put16(fields + 2, entry.Info.Offset);
        Put16(fields + 4, entry.Info.BaseCount);
        Put16(fields + 6, entry.Info.Flags);
        Put32(fields + 8, entry.Info.Key);
        const uint32_t length = static_cast<uint32_t>(entry.Text.size());
        Put32(fields + 12, length);
        crc = 0;
        if (!WriteFileCrc16(file, fields, 16, &crc) || (length && !WriteFileCrc16(file, entry.Text.data(), length, &crc)) ||
            !WriteCrc(file, crc))
            return REPORT_HR(TransferError());
        total += 18 + length;
    }
    if (written) *written = total;
    return S_OK;
}

HRESULT CTextRubyInfoBuffer::Read(HANDLE file, uint32_t* read) {
    Clear();
    uint8_t header[10];
    uint16_t crc = 0;
    if (!ReadFileCrc16(file, header, 4, &crc)) return REPORT_HR(TransferError());
    if (header[0] != 'R' || header[1] != 'U' || header[2] != 'B' || header[3] != 'Y') return REPORTED(E_DATA_DAMAGED);
    // Takes the count and the stored CRC in one go, with the CRC running on from the tag.
    // Undamaged data leaves it at 0.
    if (!ReadFileCrc16(file, header + 4, 6, &crc)) return REPORT_HR(TransferError());
    if (crc != 0) return REPORTED(E_DATA_DAMAGED);
    const uint32_t count = Get32(header + 4);
    uint32_t total = 10;
    std::vector<SEntry> loaded;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t fields[16];
        crc = 0;
        if (!ReadFileCrc16(file, fields, 16, &crc)) return REPORT_HR(TransferError());
        const uint32_t length = Get32(fields + 12);
        // Must come before the text is read, because the length is used on a fixed buffer before
        // the CRC has confirmed it.
        if (length > kRubyTextLimit) return REPORTED(E_DATA_DAMAGED);
        char text[kRubyTextLimit];
        uint8_t stored[2];
        if ((length && !ReadFileCrc16(file, text, length, &crc)) || !ReadFileCrc16(file, stored, 2, &crc))
            return REPORT_HR(TransferError());
        if (crc != 0) return REPORTED(E_DATA_DAMAGED);
        // Write saves applied records alone, so what comes back is marked applied and will be
        // saved again.
        STextRubyInfo record = {Get32(fields + 8), Get16(fields), Get16(fields + 2), Get16(fields + 4),
                                Get16(fields + 6), length, text, 1};
        HRESULT hr = AddRecord(&record);
        if (FAILED(hr)) return REPORT_HR(hr);
        total += 18 + length;
    }
    if (read) *read = total;
    return S_OK;
}

HRESULT CTextRubyInfoBuffer::Apply(CTextField* field, uint16_t paragraph, uint16_t offset, uint32_t fontId,
                                   uint16_t fontSize, uint16_t fontWeight, const STextCharAttributes* attributes) {
    if (!field) return REPORTED(E_INVALIDARG);
    for (const SEntry& entry : m_records) {
        const STextRubyInfo& r = entry.Info;
        if (r.BaseCount == 0) continue;
        // Skips ruby before the start position. From (2, 5) on, a record at (2, 4) is left out,
        // while (2, 5) and (3, 0) go to the field.
        if (r.Paragraph < paragraph || (r.Paragraph == paragraph && r.Offset < offset)) continue;
        if (entry.Text.size() >= kRubyTextLimit) return REPORTED(E_FAIL);
        // With an explicit length the conversion adds no terminator. The zeroed buffer and the
        // limit of 1029 leave one in place.
        wchar_t text[1030] = {};
        if (!entry.Text.empty())
            MultiByteToWideChar(932, 0, entry.Text.data(), static_cast<int>(entry.Text.size()), text, 1029);
        STextFieldRuby ruby = {};
        ruby.Paragraph = r.Paragraph;
        ruby.Offset = r.Offset;
        ruby.BaseCount = r.BaseCount;
        ruby.Flags = static_cast<uint16_t>(r.Flags | 0x10);
        ruby.Text = text;
        ruby.FontId = fontId;
        ruby.FontSize = fontSize;
        ruby.FontWeight = fontWeight;
        if (attributes) ruby.Attributes = *attributes;
        // The first failure ends the call, and ruby added before it stays in the field.
        HRESULT hr = field->AddRuby(&ruby);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}
