/*
 * Measures the display width of coded text and stores such text as a growing list of
 * length-prefixed records, one for each line. The buffer starts with the record count, followed by
 * each record's length word and bytes. Commit marks the current end of the text; appending whole
 * texts or record lists first cuts the stream back to that mark, so a new uncommitted part
 * replaces the previous one. The stream can be saved to and loaded from a file or memory with
 * CRC-16 checks, and read back whole or from the mark on.
 */
#include "Lib/user/VekBinaryTextScript.h"

#include <cstring>
#include <new>

#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

using ByteOrder::GetU32;
using ByteOrder::PutU32;

// ---- Elements ----------------------------------------------------------------

namespace {

using CodeValueFn = int32_t (*)(const uint8_t* args);
// One table type serves fixed numbers and values that depend on a code's argument bytes.
struct SCodeEntry {
    int32_t Value;
    CodeValueFn Function;  // used instead of Value when set
};

// Argument lengths of the 32 codes; none is a function.
const SCodeEntry kArgLength[32] = {{0, nullptr}, {2, nullptr}, {3, nullptr}, {1, nullptr}};
// Display widths of the 32 codes.
const SCodeEntry kWidth[32] = {{0, nullptr}, {1, nullptr}, {1, nullptr}, {0, GetBinaryTextCode3Width}};

// Shared by all text in the process. The widths are 0 until SetBinaryTextCode3Widths is called, so
// code 3 adds nothing to a line before that.
int32_t s_code3Widths[3] = {0, 0, 0};

int32_t EntryValue(const SCodeEntry& entry, const uint8_t* args) {
    return entry.Function ? entry.Function(args) : entry.Value;
}

// 257 becomes 512 and 256 stays. Callers keep n at or below 0xFFFFFF00, the largest value whose
// result still fits 32 bits.
uint32_t RoundUp256(uint64_t n) { return static_cast<uint32_t>((n + 255) & ~static_cast<uint64_t>(255)); }

// A read that merely comes up short may record no error, and converting 0 would give S_OK; the
// fallback keeps the result a failure.
HRESULT LastErrorHr(DWORD fallback) {
    DWORD error = GetLastError();
    return HRESULT_FROM_WIN32(error ? error : fallback);
}

}  // namespace

// Bytes from 0x20 up are not codes and have no arguments.
uint32_t GetBinaryTextCodeArgLength(uint8_t code, const uint8_t* args) {
    if (code >= 0x20) return 0;
    return static_cast<uint32_t>(EntryValue(kArgLength[code], args));
}

// Anything that is not a code counts as one column. The argument pointer matters only for code 3.
int32_t GetBinaryTextCodeWidth(uint8_t code, const uint8_t* args) {
    if (code >= 0x20) return 1;
    return EntryValue(kWidth[code], args);
}

int32_t GetBinaryTextCode3Width(const uint8_t* args) {
    // Only 0, 1 and 2 select a width. Another value is reported and measured as 0, which keeps the
    // lookup inside the array.
    if (!args || *args >= 3) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return 0;
    }
    return s_code3Widths[*args];
}

bool SetBinaryTextCode3Widths(int32_t w0, int32_t w1, int32_t w2) {
    s_code3Widths[0] = w0;
    s_code3Widths[1] = w1;
    s_code3Widths[2] = w2;
    return true;
}

// Adds up widths element by element until exactly n bytes are used. Returns -1 when the last
// element would reach past them, so callers must tell that apart from a width.
int32_t GetBinaryTextWidthN(const uint8_t* p, uint32_t n) {
    if (!p || n == 0) return 0;
    uint32_t remaining = n;
    int32_t sum = 0;
    for (;;) {
        // The element length needs the code's argument bytes only for a function entry,
        // and none of the length entries is one; a lead byte as the last byte runs past.
        const uint32_t e = GetBinaryTextElementLength(p);
        // Tested before the width is taken, so a code's argument bytes are read only when they lie
        // within the n bytes.
        if (remaining < e) return -1;
        sum += *p < 0x20 ? GetBinaryTextCodeWidth(*p, p + 1) : 1;
        if (remaining == e) return sum;
        p += e;
        remaining -= e;
    }
}

// Takes a record as the stream stores it: a 4-byte length and then the text.
int32_t GetBinaryTextWidth(const uint8_t* record) {
    if (!record) return 0;
    return GetBinaryTextWidthN(record + 4, GetU32(record));
}

// ---- Stream --------------------------------------------------------------------

CVbtsStream::CVbtsStream() : CVbtsStream(VBTS_DEFAULT_RECORD_LIMIT) {}

CVbtsStream::CVbtsStream(uint32_t recordLimit)
    : m_capacity(0), m_used(0), m_buffer(nullptr), m_markCount(0), m_markLength(0), m_markOffset(0),
      m_lastOffset(0), m_recordLimit(recordLimit) {}

CVbtsStream::~CVbtsStream() { FreeBuffer(); }

uint32_t CVbtsStream::ReadWord(uint32_t offset) const { return GetU32(m_buffer + offset); }
void CVbtsStream::WriteWord(uint32_t offset, uint32_t value) { PutU32(m_buffer + offset, value); }

// Without a buffer there is no count word to read, so the count is 0.
uint32_t CVbtsStream::GetRecordCount() const { return m_buffer && m_used >= 4 ? ReadWord(0) : 0; }

// Empties the text but keeps the buffer and its capacity for reuse. With a buffer the used size is
// 4, never 0, because the count word is part of it; the offsets then point to where the first
// record will go.
void CVbtsStream::Clear() {
    if (m_buffer) {
        WriteWord(0, 0);
        m_used = 4;
    } else {
        m_used = 0;
    }
    m_markCount = 0;
    m_markLength = 0;
    m_markOffset = m_used;
    m_lastOffset = m_used;
}

void CVbtsStream::FreeBuffer() {
    // Runs while the buffer still exists, since it writes the count word; the sizes and offsets
    // are then set to the state without a buffer.
    Clear();
    delete[] m_buffer;
    m_buffer = nullptr;
    m_capacity = 0;
    m_used = 0;
    m_markOffset = 0;
    m_lastOffset = 0;
}

// Sets the capacity exactly, larger or smaller, but never below the bytes in use. The new block is
// obtained before the old one is released, so a failed allocation leaves the text intact. Pointers
// from GetRecord do not survive a move to a new block.
HRESULT CVbtsStream::Resize(uint32_t capacity) {
    if (capacity < 4 || capacity < m_used) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (capacity == m_capacity) return S_OK;
    uint8_t* block = new (std::nothrow) uint8_t[capacity];
    if (!block) return REPORT_HR(E_OUTOFMEMORY);
    const bool first = !m_buffer;
    if (m_buffer) std::memcpy(block, m_buffer, m_used);
    delete[] m_buffer;
    m_buffer = block;
    m_capacity = capacity;
    // A first buffer becomes a valid empty stream at once: a zero record count and 4 bytes in use.
    if (first) {
        WriteWord(0, 0);
        m_used = 4;
        m_markOffset = 4;
        m_lastOffset = 4;
    }
    return S_OK;
}

// Makes room for n more bytes. Capacity grows in steps of 256, so short appends do not each cause
// a new allocation.
HRESULT CVbtsStream::Reserve(uint32_t n) {
    uint64_t need;
    if (!m_buffer) {
        need = static_cast<uint64_t>(n) + 4;
    } else {
        need = static_cast<uint64_t>(m_used) + n + (m_used < 4 ? 4 : 0);
        if (need <= m_capacity) return S_OK;
    }
    // A larger need would round up past 32 bits and wrap to a tiny capacity.
    if (need > 0xFFFFFF00u) return REPORT_HR(E_OUTOFMEMORY);
    HRESULT hr = Resize(RoundUp256(need));
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// Adds a length-prefixed record, either as a new line or joined to the end of the last one. In an
// empty stream there is nothing to join, so the record always becomes the first line.
HRESULT CVbtsStream::AppendRecord(const uint8_t* record, bool newRecord) {
    if (!record) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    const uint32_t n = GetU32(record);
    HRESULT hr;
    if (!newRecord && m_buffer && GetRecordCount() != 0) {
        if (FAILED(hr = Reserve(n))) return REPORT_HR(hr);
        // Joining adds only the text bytes and raises the last record's length; its own length
        // word is not copied. This works because the last record ends at m_used.
        WriteWord(m_lastOffset, ReadWord(m_lastOffset) + n);
        std::memcpy(m_buffer + m_used, record + 4, n);
        m_used += n;
    } else {
        // A new record needs its 4-byte length word too, and without a buffer 4 more for the count
        // word.
        const uint64_t need = m_buffer ? static_cast<uint64_t>(m_used) + n + 4 + (m_used < 4 ? 4 : 0)
                                       : static_cast<uint64_t>(n) + 8;
        if (need > 0xFFFFFF00u) return REPORT_HR(E_OUTOFMEMORY);
        if (!m_buffer || need > m_capacity) {
            if (FAILED(hr = Resize(RoundUp256(need)))) return REPORT_HR(hr);
        }
        std::memcpy(m_buffer + m_used, record, 4 + static_cast<size_t>(n));
        m_lastOffset = m_used;
        m_used += n + 4;
        WriteWord(0, ReadWord(0) + 1);
    }
    // Tests the finished record, so pieces joined to one line count together against the limit.
    if (ReadWord(m_lastOffset) > m_recordLimit) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    return S_OK;
}

// Replaces the uncommitted part with the given records. The first one continues the last committed
// line and the rest start new lines. The source must not lie in this stream's own buffer, which
// changes while it is being read.
HRESULT CVbtsStream::AppendRecords(uint32_t count, const uint8_t* records) {
    if (count && !records) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    HRESULT hr = DiscardUncommitted();
    if (FAILED(hr)) return REPORT_HR(hr);
    const uint8_t* p = records;
    for (uint32_t i = 0; i < count; ++i) {
        if (FAILED(hr = AppendRecord(p, i != 0))) return REPORT_HR(hr);
        p += 4 + static_cast<size_t>(GetU32(p));
    }
    return S_OK;
}

// Takes the same layout as the stream's buffer: a record count followed by the records.
HRESULT CVbtsStream::AppendStream(const uint8_t* buffer) {
    if (!buffer) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    return AppendRecords(GetU32(buffer), buffer + 4);
}

// Splits plain text at line feeds and replaces the uncommitted part with it. For "ab\ncd", "ab"
// joins the last line, an empty record opens a new one and "cd" joins that.
HRESULT CVbtsStream::AppendText(const char* text) {
    if (!text || std::strlen(text) > VBTS_TEXT_LIMIT) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    HRESULT hr = DiscardUncommitted();
    if (FAILED(hr)) return REPORT_HR(hr);
    // Holds the whole text even without a line feed, since the length was checked above and each
    // input byte is stored at most once.
    uint8_t line[4 + VBTS_TEXT_LIMIT];
    uint32_t length = 0;
    const uint8_t empty[4] = {0, 0, 0, 0};
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
        // The pair is copied together, so a second byte equal to 0x0A is not taken for a line
        // feed.
        if (IsBinaryTextLeadByte(*p) && p[1]) {
            line[4 + length++] = p[0];
            line[4 + length++] = p[1];
            ++p;
        } else if (*p == 0x0A) {
            PutU32(line, length);
            // Done even for a length of 0: in an empty stream this creates the first line, so a
            // text of one line feed gives two empty records.
            if (FAILED(hr = AppendRecord(line, false))) return REPORT_HR(hr);
            if (FAILED(hr = AppendRecord(empty, true))) return REPORT_HR(hr);
            length = 0;
        } else {
            // A lead byte at the very end keeps itself alone; the line ends there.
            line[4 + length++] = *p;
        }
    }
    if (length) {
        PutU32(line, length);
        if (FAILED(hr = AppendRecord(line, false))) return REPORT_HR(hr);
    }
    return S_OK;
}

// Opens a new empty line behind the current text without discarding the uncommitted part, unlike
// the other public appends of whole texts.
HRESULT CVbtsStream::AppendLineBreak() {
    const uint8_t empty[4] = {0, 0, 0, 0};
    HRESULT hr = AppendRecord(empty, true);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// Remembers the record count, the last record's offset and its present length. The length is
// needed because later text may be joined to that same record.
HRESULT CVbtsStream::Commit() {
    if (!m_buffer) {
        LogReport(SRC_LOC, REPORT_WARNING, L"warning");
        return S_OK;
    }
    m_markCount = GetRecordCount();
    m_markLength = m_markCount ? ReadWord(m_lastOffset) : 0;
    m_markOffset = m_lastOffset;
    return S_OK;
}

// Returns to the last Commit, or to an empty stream if there was none. Say a committed record of 5
// bytes was extended to 8 and a record of 3 added: the length goes back to 5 and the used size
// from 23 to 13.
HRESULT CVbtsStream::DiscardUncommitted() {
    if (!m_buffer) {
        if (m_used == 0 || m_markLength == 0 || m_markCount == 0) return S_OK;
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    m_lastOffset = m_markOffset;
    WriteWord(0, m_markCount);
    if (m_markCount != 0) WriteWord(m_markOffset, m_markLength);
    uint32_t offset = 4;
    // The used size is not part of the mark, so it is found by walking the committed records. The
    // length must be restored before this walk.
    for (uint32_t i = 0; i < m_markCount; ++i) offset += 4 + ReadWord(offset);
    m_used = offset;
    return S_OK;
}

// Records have no index, so this walks their length words from the start. An index at or past the
// count gives the end of the used bytes.
uint32_t CVbtsStream::RecordOffset(uint32_t index) const {
    uint32_t offset = 4;
    const uint32_t count = GetRecordCount();
    for (uint32_t i = 0; i < index && i < count; ++i) offset += 4 + ReadWord(offset);
    return index < count ? offset : m_used;
}

// Points to the record's length word, not its text, and into the live buffer: it is good only
// until the stream next changes.
const uint8_t* CVbtsStream::GetRecord(uint32_t index) const {
    if (!m_buffer || index >= GetRecordCount()) return nullptr;
    return m_buffer + RecordOffset(index);
}

// ---- Stream form -------------------------------------------------------------

// Bytes of the stream form from a file handle or from memory.
struct CVbtsStream::SSource {
    IRFile* File = nullptr;
    const uint8_t* Data = nullptr;
    uint32_t Size = 0;
    uint32_t Position = 0;

    // Both kinds of source advance and update the CRC alike, so ReadForm need not know which it
    // has.
    HRESULT Read(void* buffer, uint32_t count, uint16_t* crc) {
        if (File) {
            if (!ReadFileCrc16(File, buffer, count, crc)) return REPORT_HR(LastErrorHr(ERROR_HANDLE_EOF));
            return S_OK;
        }
        // Position never passes Size, so this subtraction cannot wrap, whereas Position + count
        // could.
        if (Size - Position < count) return REPORT_HR(HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
        std::memcpy(buffer, Data + Position, count);
        Position += count;
        if (crc) UpdateCrc16(buffer, count, crc);
        return S_OK;
    }

    // Bytes left to read (of a file: from its current position to its end).
    uint64_t Remaining() const {
        if (!File) return Size - Position;
        uint64_t size = 0, here = 0;
        // If the size cannot be found, the caller's length check is let through and the read
        // itself decides.
        if (FAILED(File->GetSizeU64(&size)) || FAILED(File->GetPositionU64(&here))) return UINT64_MAX;
        return size > here ? size - here : 0;
    }
};

HRESULT CVbtsStream::ReadFrom(SSource& source) {
    // A refused form leaves an empty stream, never the half-read words of the damaged one.
    const HRESULT hr = ReadForm(source);
    if (FAILED(hr)) Clear();
    return hr;
}

// Checks the header, then the data and its records, then the mark, and finally cuts the text back
// to the mark. Uncommitted text in the saved form is therefore not restored.
HRESULT CVbtsStream::ReadForm(SSource& source) {
    uint8_t header[VBTS_HEADER_SIZE];
    uint16_t crc = 0;
    HRESULT hr = source.Read(header, 4, &crc);
    if (FAILED(hr)) return hr;
    if (std::memcmp(header, "VBTS", 4) != 0) return REPORT_HR(E_VBTS_DAMAGED);
    // The remaining 14 bytes are three length words and the CRC. Including the stored CRC brings
    // an undamaged header to 0.
    if (FAILED(hr = source.Read(header + 4, 14, &crc))) return hr;
    if (crc != 0) return REPORT_HR(E_VBTS_DAMAGED);
    const uint32_t dataLength = GetU32(header + 4);
    const uint32_t markCount = GetU32(header + 8);
    const uint32_t markLength = GetU32(header + 12);

    if (dataLength != 0) {
        // The record count alone takes 4 bytes. Data running past the end of the source
        // fails as its read would, before anything is allocated for it.
        if (dataLength < 4) return REPORT_HR(E_VBTS_DAMAGED);
        if (dataLength > source.Remaining()) return REPORT_HR(HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
        // Empty the stream first, so that data shorter than what it held still fits.
        Clear();
        if (FAILED(hr = Resize(dataLength))) return REPORT_HR(hr);
        crc = 0;
        if (FAILED(hr = source.Read(m_buffer, dataLength, &crc))) return hr;
        uint8_t stored[2];
        if (FAILED(hr = source.Read(stored, 2, &crc))) return hr;
        if (crc != 0) return REPORT_HR(E_VBTS_DAMAGED);
        // The records must fill the data exactly.
        const uint32_t count = GetU32(m_buffer);
        uint32_t offset = 4;
        for (uint32_t i = 0; i < count; ++i) {
            // The offset never passes dataLength, so these subtractions cannot wrap, and a false
            // record count soon runs out of data because each record takes at least 4 bytes.
            if (dataLength - offset < 4) return REPORT_HR(E_VBTS_DAMAGED);
            const uint32_t length = GetU32(m_buffer + offset);
            if (dataLength - offset - 4 < length) return REPORT_HR(E_VBTS_DAMAGED);
            offset += 4 + length;
        }
        if (offset != dataLength) return REPORT_HR(E_VBTS_DAMAGED);
    }

    if (markCount == 0 && markLength != 0) return REPORT_HR(E_VBTS_DAMAGED);
    uint32_t markOffset = 4;
    if (dataLength != 0) {
        if (GetU32(m_buffer) < markCount) return REPORT_HR(E_VBTS_DAMAGED);
        if (markCount >= 1) {
            m_used = dataLength;  // the record walk below stays inside the checked data
            markOffset = RecordOffset(markCount - 1);
            // The mark may lie inside its record but not behind the end, or the discard below
            // would lengthen the record.
            if (ReadWord(markOffset) < markLength) return REPORT_HR(E_VBTS_DAMAGED);
        }
    } else {
        if (markCount != 0 || markLength != 0) return REPORT_HR(E_VBTS_DAMAGED);
        // A form without data is valid and stands for an empty stream.
        Clear();
        return S_OK;
    }
    m_used = dataLength;
    m_markCount = markCount;
    m_markLength = markLength;
    m_markOffset = markOffset;
    m_lastOffset = markOffset;
    // The mark is now in place, so this sets the used size and the last record to match it.
    return DiscardUncommitted();
}

HRESULT CVbtsStream::Read(IRFile* file) {
    if (!file) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    SSource source;
    source.File = file;
    return ReadFrom(source);
}

HRESULT CVbtsStream::ReadMemory(const void* data, uint32_t size, uint32_t* consumed) {
    if (!data) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    SSource source;
    source.Data = static_cast<const uint8_t*>(data);
    source.Size = size;
    HRESULT hr = ReadFrom(source);
    // Tells the caller where the form ended, so data behind it can be read next. It is left
    // untouched on failure.
    if (SUCCEEDED(hr) && consumed) *consumed = source.Position;
    return hr;
}

// Produces the same bytes as Write. The header and the data carry separate CRCs, and a stream
// without a buffer is stored as the header alone.
HRESULT CVbtsStream::WriteMemory(uint8_t* out, uint32_t capacity, uint32_t* written) const {
    if (!out || capacity < GetStreamFormSize()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    std::memcpy(out, "VBTS", 4);
    // The full used size is stored, uncommitted text included; the mark beside it lets the reader
    // cut that off.
    PutU32(out + 4, m_used);
    PutU32(out + 8, m_markCount);
    PutU32(out + 12, m_markLength);
    uint16_t crc = 0;
    UpdateCrc16(out, 16, &crc);
    ByteOrder::PutCrc(out + 16, crc);
    if (m_used) {
        std::memcpy(out + VBTS_HEADER_SIZE, m_buffer, m_used);
        crc = 0;
        UpdateCrc16(m_buffer, m_used, &crc);
        ByteOrder::PutCrc(out + VBTS_HEADER_SIZE + m_used, crc);
    }
    if (written) *written = GetStreamFormSize();
    return S_OK;
}

HRESULT CVbtsStream::Write(IRWFile* file) const {
    if (!file) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    uint8_t header[16];
    std::memcpy(header, "VBTS", 4);
    PutU32(header + 4, m_used);
    PutU32(header + 8, m_markCount);
    PutU32(header + 12, m_markLength);
    uint16_t crc = 0;
    uint8_t stored[2];
    if (!WriteFileCrc16(file, header, 16, &crc)) return REPORT_HR(LastErrorHr(ERROR_WRITE_FAULT));
    ByteOrder::PutCrc(stored, crc);
    // No CRC is taken over the stored CRC itself; the one for the data starts again at 0.
    if (!WriteFileCrc16(file, stored, 2, nullptr)) return REPORT_HR(LastErrorHr(ERROR_WRITE_FAULT));
    if (m_used) {
        crc = 0;
        if (!WriteFileCrc16(file, m_buffer, m_used, &crc)) return REPORT_HR(LastErrorHr(ERROR_WRITE_FAULT));
        ByteOrder::PutCrc(stored, crc);
        if (!WriteFileCrc16(file, stored, 2, nullptr)) return REPORT_HR(LastErrorHr(ERROR_WRITE_FAULT));
    }
    return S_OK;
}

HRESULT CVbtsStream::ReadFromFile(const wchar_t* path) {
    if (!path) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    return Read(&file);
}

HRESULT CVbtsStream::WriteToFile(const wchar_t* path) const {
    if (!path) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    CRWFile file;
    HRESULT hr = file.OpenEx(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (FAILED(hr)) return REPORT_HR(hr);
    return Write(&file);
}

// Makes this stream equal to the other one, including its mark and record limit. Copying onto
// itself is refused because the Clear below would wipe the source first. If memory runs out, this
// stream is left empty.
HRESULT CVbtsStream::CopyFrom(const CVbtsStream* other) {
    if (!other || other == this) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (other->m_used != 0) {
        Clear();  // so that a shorter text fits into a used stream
        // The capacity is exactly the bytes in use, so the next append that adds bytes will
        // reallocate.
        HRESULT hr = Resize(other->m_used);
        if (FAILED(hr)) return REPORT_HR(hr);
        std::memcpy(m_buffer, other->m_buffer, other->m_used);
    } else if (m_buffer) {
        Clear();
    }
    m_used = other->m_used;
    m_markCount = other->m_markCount;
    m_markLength = other->m_markLength;
    m_markOffset = other->m_markOffset;
    m_lastOffset = other->m_lastOffset;
    m_recordLimit = other->m_recordLimit;
    if (m_buffer && m_used == 0) {  // the other has no text: keep our buffer as an empty one
        WriteWord(0, 0);
        m_used = 4;
        m_markOffset = m_lastOffset = 4;
    }
    return S_OK;
}

// ---- Read-back -----------------------------------------------------------------

uint32_t CVbtsStream::GetUncommittedSize(uint32_t* lineBytes, uint32_t* tailBytes) const {
    const uint32_t count = GetRecordCount();
    // The marked line itself counts as one, since new text may continue it.
    uint32_t lines = count - (m_markCount <= count ? m_markCount : count) + (m_markCount > 0 ? 1 : 0);
    if (lines == 0) lines = 1;
    uint32_t added = 0, tail = 0;
    if (m_buffer && m_used >= 4) {
        if (m_markCount > 0 && m_markCount <= count) {
            const uint32_t markOffset = RecordOffset(m_markCount - 1);
            added = ReadWord(markOffset) - m_markLength;
            tail = m_used - (markOffset + 4 + m_markLength);
        } else {
            tail = m_used - 4;
        }
    }
    if (lineBytes) *lineBytes = added;
    if (tailBytes) *tailBytes = tail;
    return lines;
}

// Appends a record's text from skip on and moves the write position. With no destination it only
// advances the position.
bool CVbtsStream::CopyRecordBytes(uint32_t offset, uint32_t skip, char* dst, uint32_t* at,
                                  uint32_t capacity) const {
    const uint32_t length = ReadWord(offset) - skip;
    if (dst) {
        // Using >= keeps one byte free for the terminator.
        if (*at + length >= capacity) return false;
        std::memcpy(dst + *at, m_buffer + offset + 4 + skip, length);
    }
    *at += length;
    return true;
}

// Mode 0 gives the whole text, mode 1 only what follows the mark, with lines joined by line feeds.
// Without a destination it returns the size needed including the terminator; with one, the length
// without it. For "ab" and "cd" marked after "a", mode 1 gives "b\ncd": 5, then 4.
int32_t CVbtsStream::GetText(uint32_t mode, char* dst, uint32_t capacity) const {
    if (mode > 1) return -1;
    const uint32_t count = GetRecordCount();
    if (!m_buffer || count == 0) {
        if (dst && capacity) *dst = 0;
        return dst ? 0 : 1;
    }
    // First record and the bytes skipped in it.
    uint32_t first = 0, skip = 0;
    if (mode == 1 && m_markCount > 0) {
        first = m_markCount - 1;
        skip = m_markLength;
    } else if (mode == 1) {
        first = 0;
    }
    uint32_t needed = 0, offset = RecordOffset(first);
    for (uint32_t i = first; i < count; ++i) {
        // The skipped bytes belong only to the marked record, and the last line gets no line feed.
        needed += ReadWord(offset) - (i == first ? skip : 0) + (i + 1 < count ? 1 : 0);
        offset += 4 + ReadWord(offset);
    }
    if (!dst) return static_cast<int32_t>(needed + 1);
    if (capacity < needed + 1) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return -1;
    }
    uint32_t at = 0;
    offset = RecordOffset(first);
    for (uint32_t i = first; i < count; ++i) {
        // The capacity was checked for the full text above, so this copy cannot run out of room.
        CopyRecordBytes(offset, i == first ? skip : 0, dst, &at, capacity);
        if (i + 1 < count) dst[at++] = '\n';
        offset += 4 + ReadWord(offset);
    }
    dst[at] = 0;
    return static_cast<int32_t>(at);
}

// Copies one line, without a line feed. In mode 1 index 0 is the rest of the marked line and index
// 1 the line after it. Unlike GetText, the length returned without a destination leaves out the
// terminator, so callers must add 1.
int32_t CVbtsStream::GetLine(uint32_t mode, uint32_t index, char* dst, uint32_t capacity) const {
    if (mode > 1) return -1;
    const uint32_t count = GetRecordCount();
    if (!m_buffer || count == 0) {
        if (dst && capacity) *dst = 0;
        return 0;
    }
    uint32_t record = index, skip = 0;
    if (mode == 1 && m_markCount > 0) {
        record = m_markCount - 1 + index;
        if (index == 0) skip = m_markLength;
    }
    if (record >= count) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return -1;
    }
    const uint32_t offset = RecordOffset(record);
    const uint32_t length = ReadWord(offset) - skip;
    if (!dst) return static_cast<int32_t>(length);
    if (capacity < length + 1) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return -1;
    }
    std::memcpy(dst, m_buffer + offset + 4 + skip, length);
    dst[length] = 0;
    return static_cast<int32_t>(length);
}
