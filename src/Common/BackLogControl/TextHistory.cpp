// The text history: wrapping shown messages into display lines, the line limit and the
// "TREC" save block.
#include "Common/BackLogControl/TextHistory.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/user/VekBinaryTextScript.h"

using ByteOrder::GetU16;
using ByteOrder::GetU32;
using ByteOrder::PutU16;
using ByteOrder::PutU32;

namespace {

// Turns a last error of 0, as after a read cut short by the end of the file, into
// ERROR_HANDLE_EOF, so that the result is a failure code in either case.
HRESULT TransferError() {
    const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    return FAILED(hr) ? hr : HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
}

bool WriteCrc(IRWFile* file, uint16_t crc) {
    uint8_t stored[2];
    ByteOrder::PutCrc(stored, crc);
    return WriteFileCrc16(file, stored, 2, nullptr);
}

// Length of the next piece of a record with left bytes from p: the wrap width, one byte
// less when the piece would end on the first byte of a double-byte character.
uint32_t PieceLength(const uint8_t* p, uint32_t left, uint32_t wrap) {
    if (left <= wrap) return left;
    uint32_t at = 0;
    // Steps over whole characters while they fit. With a wrap width of 5 and only double-byte
    // characters, it stops at 4, because the third character would reach 6.
    while (at < wrap) {
        const uint32_t step = IsBinaryTextLeadByte(p[at]) ? 2 : 1;
        if (at + step > wrap) break;
        at += step;
    }
    // A wrap width of one byte before a double-byte character would give an empty piece
    // and never end: such a character goes whole.
    if (at == 0) return std::min<uint32_t>(left, 2);
    return at;
}

// Display columns of a piece. A control code cut by the wrap has no whole width: its
// bytes count one column each, so that the columns of the next piece still advance.
uint32_t PieceWidth(const uint8_t* p, uint32_t length) {
    const int32_t width = GetBinaryTextWidthN(p, length);
    return width < 0 ? length : static_cast<uint32_t>(width);
}

}  // namespace

uint32_t CountLowBits(uint32_t value, uint32_t n) {
    // Shifting a 32-bit value by 32 or more is undefined, so n is held to 32 and the shift to 31.
    // For the value 11 (binary 1011), n = 2 counts 2 bits and n = 0 counts 3.
    if (n == 0 || n > 31) n = 32;
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; ++i) count += (value >> i) & 1;
    return count;
}

// ---- CTextLine ---------------------------------------------------------------

CTextLine::CTextLine() { Reset(); }

// Also called by the constructor, where it gives the plain members their first values.
void CTextLine::Reset() {
    m_voiceCount = 0;
    std::memset(m_voiceIds, 0, sizeof(m_voiceIds));
    m_reserved = kTextLineReserved;
    m_kind = 0;
    m_number = 0;
    m_font = 0;
    m_text.Clear();
    m_ruby.Clear();
}

HRESULT CTextLine::Set(const uint8_t* bytes, uint32_t length, uint32_t voiceCount, const uint32_t* voiceIds,
                       uint16_t number, uint32_t font, uint16_t kind, const CTextRubyInfoBuffer* ruby,
                       uint32_t firstLine, uint32_t firstColumn, int32_t lineMatch, uint32_t pieceColumn,
                       uint32_t pieceWidth) {
    // Surplus voice ids are reported and cut off, not refused, so the message still reaches the
    // history.
    if (voiceCount > kTextLineMaxVoices) {
        REPORT_ERR();
        voiceCount = kTextLineMaxVoices;
    }
    Reset();
    // Reset has already run, so a refused call leaves an empty line and not the former content.
    if (length > kTextLineMaxText || (length && !bytes)) return REPORTED(E_INVALIDARG);
    char text[kTextLineMaxText + 1] = {};
    if (length) std::memcpy(text, bytes, length);
    // The length is taken up to the first zero byte, so bytes after an embedded zero are dropped.
    // The extra element of the array ends a text of the full 1024 bytes.
    if (!m_text.Assign(text, static_cast<int32_t>(std::strlen(text)))) return REPORTED(E_FAIL);
    if (ruby) {
        for (uint32_t i = 0; i < ruby->GetCount(); ++i) {
            STextRubyInfo r;
            ruby->GetRecord(i, &r);
            // Picks the ruby of this message line. With firstLine 3 and lineMatch 1, only records
            // of paragraph 4 pass. The 64-bit subtraction lets paragraphs before firstLine go
            // negative instead of wrapping round.
            if (static_cast<int64_t>(r.Paragraph) - firstLine != lineMatch) continue;
            int64_t column = r.Offset;
            // The message may begin partway along its first line, so only there are columns
            // counted from firstColumn. Later lines start at column 0.
            if (r.Paragraph == firstLine) column -= firstColumn;
            // Only the ruby that starts in this piece, at the piece's own columns.
            const int64_t pieceEnd = static_cast<int64_t>(pieceColumn) + pieceWidth;
            // For a piece at column 10 that is 8 wide, ruby at column 14 over 6 columns passes and
            // is stored at offset 4, cut to 18 - 14 = 4 columns. The end is computed in 64 bits,
            // so a width of 0xFFFFFFFF does not wrap.
            if (column < pieceColumn || column >= pieceEnd) continue;
            r.Offset = static_cast<uint16_t>(column - pieceColumn);
            r.BaseCount = static_cast<uint16_t>(std::min<int64_t>(r.BaseCount, pieceEnd - column));
            // A CTextLine holds a single display line, so its ruby sits in paragraph 0.
            r.Paragraph = 0;
            // Kept as applied: a line's ruby is saved with it.
            r.Applied = 1;
            HRESULT hr = m_ruby.AddRecord(&r);
            if (FAILED(hr)) return REPORT_HR(hr);
        }
    }
    m_voiceCount = voiceCount;
    // Without an id array the count is still kept and the ids read as 0.
    for (uint32_t i = 0; i < voiceCount; ++i) m_voiceIds[i] = voiceIds ? voiceIds[i] : 0;
    m_kind = kind;
    m_number = number;
    m_font = font;
    return S_OK;
}

HRESULT CTextLine::CopyFrom(const CTextLine* other) {
    if (!other || other == this) return REPORTED(E_INVALIDARG);
    if (!m_text.CopyFrom(&other->m_text)) return REPORTED(E_FAIL);
    // If this fails, the line already has the other's text but still its former voices, kind,
    // number and font. CTextRecord::CopyFrom deletes such a line.
    HRESULT hr = m_ruby.CopyFrom(&other->m_ruby);
    if (FAILED(hr)) return REPORT_HR(hr);
    m_voiceCount = other->m_voiceCount;
    std::memcpy(m_voiceIds, other->m_voiceIds, sizeof(m_voiceIds));
    m_kind = other->m_kind;
    m_number = other->m_number;
    m_font = other->m_font;
    return S_OK;
}

HRESULT CTextLine::Write(IRWFile* file) {
    CDataChunk chunk;
    HRESULT hr = chunk.Begin(file);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Room for the largest voice count. The bytes written follow the real count: 24 + 4 * count,
    // so 32 for two voices and 48 for six.
    uint8_t fields[4 + 4 + 4 * kTextLineMaxVoices + 4 + 2 + 2 + 4 + 4];
    uint8_t* p = fields;
    std::memcpy(p, kTextLineTag, 4), p += 4;
    PutU32(p, m_voiceCount), p += 4;
    for (uint32_t i = 0; i < m_voiceCount; ++i) PutU32(p, m_voiceIds[i]), p += 4;
    PutU32(p, m_reserved), p += 4;
    PutU16(p, m_kind), p += 2;
    PutU16(p, m_number), p += 2;
    PutU32(p, m_font), p += 4;
    const uint32_t length = static_cast<uint32_t>(m_text.GetLength());
    PutU32(p, length), p += 4;
    uint16_t crc = 0;
    if (!WriteFileCrc16(file, fields, static_cast<uint32_t>(p - fields), &crc) || !WriteCrc(file, crc))
        return REPORT_HR(TransferError());
    // The text has a CRC of its own, which is written even when the text is empty. Read expects
    // those two bytes in either case.
    crc = 0;
    if ((length && !WriteFileCrc16(file, m_text.GetBytes(), length, &crc)) || !WriteCrc(file, crc))
        return REPORT_HR(TransferError());
    // The ruby buffer saves applied records alone, which is why Set marks a line's ruby as
    // applied.
    hr = m_ruby.Write(file, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = chunk.End();
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// Reads in steps, because the voice count decides how many id bytes follow. One CRC runs from the
// tag through the fields to the stored value and must end at 0. Until the ruby block has been
// read, the voices, kind, number and font keep their reset values, so a failed read does not leave
// half of them filled.
HRESULT CTextLine::Read(IRFile* file) {
    Reset();
    uint32_t size = 0;
    HRESULT hr = ReadDataChunkHeader(file, &size);
    if (FAILED(hr)) return REPORT_HR(hr);
    uint16_t crc = 0;
    uint8_t buffer[4 * kTextLineMaxVoices];
    if (!ReadFileCrc16(file, buffer, 4, &crc)) return REPORT_HR(TransferError());
    if (std::memcmp(buffer, kTextLineTag, 4) != 0) return REPORTED(E_DATA_DAMAGED);
    if (!ReadFileCrc16(file, buffer, 4, &crc)) return REPORT_HR(TransferError());
    const uint32_t count = GetU32(buffer);
    // Bounds the id read that follows, since the buffer holds six ids and the CRC is not yet
    // confirmed at this point.
    if (count > kTextLineMaxVoices) return REPORTED(E_DATA_DAMAGED);
    uint32_t ids[kTextLineMaxVoices] = {};
    if (count && !ReadFileCrc16(file, buffer, 4 * count, &crc)) return REPORT_HR(TransferError());
    for (uint32_t i = 0; i < count; ++i) ids[i] = GetU32(buffer + 4 * i);
    // Reserved value at 0, kind at 4, message number at 6, font at 8, text length at 12 and the
    // stored CRC at 16.
    uint8_t rest[4 + 2 + 2 + 4 + 4 + 2];
    if (!ReadFileCrc16(file, rest, sizeof(rest), &crc)) return REPORT_HR(TransferError());
    const uint32_t length = GetU32(rest + 12);
    if (length > kTextLineMaxText || crc != 0) return REPORTED(E_DATA_DAMAGED);
    char text[kTextLineMaxText + 1] = {};
    uint8_t stored[2];
    crc = 0;
    if ((length && !ReadFileCrc16(file, text, length, &crc)) || !ReadFileCrc16(file, stored, 2, &crc))
        return REPORT_HR(TransferError());
    if (crc != 0) return REPORTED(E_DATA_DAMAGED);
    if (!m_text.Assign(text, static_cast<int32_t>(std::strlen(text)))) return REPORTED(E_FAIL);
    hr = m_ruby.Read(file, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    m_voiceCount = count;
    std::memcpy(m_voiceIds, ids, sizeof(ids));
    m_reserved = GetU32(rest);
    m_kind = GetU16(rest + 4);
    m_number = GetU16(rest + 6);
    m_font = GetU32(rest + 8);
    return S_OK;
}

// ---- CTextRecord -------------------------------------------------------------

CTextRecord::CTextRecord()
    : m_maxLines(4),
      m_wrapWidth(0xFFFFFFFF),
      m_messageNumber(1),
      m_lastMessageRecords(0),
      m_linesSinceMark(0),
      m_markMessageNumber(1),
      m_markMessageRecords(0) {}

CTextRecord::~CTextRecord() { Clear(); }

// Deletes the lines, which the history owns, and puts the counters back to their constructor
// values. The line limit and the wrap width are settings and stay.
void CTextRecord::Clear() {
    for (CTextLine* line : m_lines) delete line;
    // Swapping with an empty deque also gives up the old one's storage.
    std::deque<CTextLine*>().swap(m_lines);
    m_messageNumber = 1;
    m_lastMessageRecords = 0;
    m_linesSinceMark = 0;
    m_markMessageNumber = 1;
    m_markMessageRecords = 0;
}

// Takes ownership of the line. The limit is checked after the push with >=, so at a limit of 4 the
// fourth line pushes out the oldest and three remain.
void CTextRecord::Append(CTextLine* line) {
    m_lines.push_back(line);
    if (m_lines.size() >= m_maxLines) {
        delete m_lines.front();
        m_lines.pop_front();
    }
}

void CTextRecord::LimitLinesSinceMark() {
    // Lines are dropped at the old end while the count runs from the newest, so it may exceed what
    // is held. Write subtracts it from the number of held lines.
    m_linesSinceMark = std::min(m_linesSinceMark, static_cast<uint32_t>(m_lines.size()));
}

// Index 0 is the oldest line. The history keeps ownership, and the pointer ends when the line is
// dropped or cleared.
CTextLine* CTextRecord::GetLine(uint32_t index) const { return index < m_lines.size() ? m_lines[index] : nullptr; }

HRESULT CTextRecord::SetMaxLines(uint32_t n) {
    // The floor of 4 matters to Append: at a limit of 1 it would delete the very line it was
    // given.
    m_maxLines = std::max<uint32_t>(n, 4);
    while (m_lines.size() > m_maxLines) {
        delete m_lines.front();
        m_lines.pop_front();
    }
    LimitLinesSinceMark();
    return S_OK;
}

// Applies to messages added from now on; lines already held are not wrapped again. Pieces longer
// than 1024 bytes are refused by CTextLine::Set, so a wider setting suits only records shorter
// than that.
HRESULT CTextRecord::SetWrapWidth(uint32_t bytes) {
    if (bytes == 0) return REPORTED(E_INVALIDARG);
    m_wrapWidth = bytes;
    return S_OK;
}

// Fixes the point up to which Write saves. Lines added later are counted in m_linesSinceMark and
// left out, and the message number and record count kept here describe the history as it stood at
// the mark.
void CTextRecord::SetMark() {
    m_markMessageNumber = m_messageNumber;
    m_markMessageRecords = m_lastMessageRecords;
    m_linesSinceMark = 0;
}

// Drops lines from the old end until one begins a message, so that the history does not open in
// the middle of one. Separators at the front go too, and with no first line left the history ends
// up empty.
void CTextRecord::TrimToMessageStart() {
    while (!m_lines.empty() && m_lines.front()->GetKind() != kTextLineFirst) {
        delete m_lines.front();
        m_lines.pop_front();
    }
    LimitLinesSinceMark();
}

// Cuts each record into pieces no wider than the wrap width and appends every piece as a line of
// its own. The records are walked by their length prefixes alone, so the caller must pass
// recordCount complete ones. After a failure the pieces already appended stay and the counters are
// still brought up to date.
HRESULT CTextRecord::Add(const uint8_t* records, uint32_t recordCount, uint32_t voiceCount, const uint32_t* voiceIds,
                         uint32_t textFont, uint32_t nameFont, uint32_t nameFlag, const CTextRubyInfoBuffer* ruby,
                         uint32_t firstLine, uint32_t firstColumn) {
    if (recordCount && !records) return REPORTED(E_INVALIDARG);
    if (textFont == 0xFFFFFFFF) textFont = 0;
    if (nameFont == 0xFFFFFFFF) nameFont = 0;
    // Does two jobs: it gives record 0 the name font, and it shifts the ruby match by one, so that
    // record 1 belongs to the paragraph firstLine.
    const uint32_t f = nameFlag & 1;
    // Numbers wrap from 0xFFFF to 1, leaving out 0, which blank lines carry. The first message
    // after Clear gets number 2.
    m_messageNumber = m_messageNumber == 0xFFFF ? 1 : static_cast<uint16_t>(m_messageNumber + 1);
    uint32_t appended = 0;
    bool first = true;
    HRESULT result = S_OK;
    const uint8_t* record = records;
    for (uint32_t i = 0; i < recordCount && SUCCEEDED(result); ++i) {
        const uint32_t length = GetU32(record);
        const uint8_t* bytes = record + 4;
        record = bytes + length;
        uint32_t at = 0;
        uint32_t column = 0;  // display columns of the record before the piece
        // The test comes at the end so that an empty record still gives one line.
        do {
            const uint32_t piece = PieceLength(bytes + at, length - at, m_wrapWidth);
            const uint32_t width = PieceWidth(bytes + at, piece);
            if (piece > 2044) REPORT_ERR();
            CTextLine* line = new (std::nothrow) CTextLine;
            if (!line) {
                result = REPORTED(E_OUTOFMEMORY);
                break;
            }
            const uint32_t font = (f && i == 0) ? nameFont : textFont;
            // If the first piece of a longer record is 20 columns wide, it takes ruby from columns
            // 0 to 19, and the next piece counts its ruby from column 20.
            HRESULT hr = line->Set(bytes + at, piece, voiceCount, voiceIds, m_messageNumber, font,
                                   first ? kTextLineFirst : kTextLineFurther, ruby, firstLine, firstColumn,
                                   static_cast<int32_t>(i) - static_cast<int32_t>(f), column,
                                   at + piece < length ? width : 0xFFFFFFFF);  // the last piece takes the rest
            if (FAILED(hr)) {
                delete line;
                result = REPORT_HR(hr);
                break;
            }
            // Only the first appended piece is marked as the message's start, even when it is one
            // of several from the same record. TrimToMessageStart relies on that.
            first = false;
            Append(line);
            ++appended;
            at += piece;
            column += width;
        } while (at < length);
    }
    // Append may have dropped the first line of an old message, so its remaining lines go here. A
    // message that has itself lost its first line to the limit goes as well.
    TrimToMessageStart();
    // Added before the limiting call, because some of the appended lines, or older ones since the
    // mark, may already have been dropped.
    m_linesSinceMark += appended;
    LimitLinesSinceMark();
    m_lastMessageRecords = recordCount;
    return result;
}

// Fills the last message up to n lines, going by its record count and not by its wrapped lines.
// After a message of 2 records, n = 5 adds 3 lines and n = 2 adds none, while n = 0 stands for one
// line.
HRESULT CTextRecord::AddBlankLines(uint32_t n) {
    uint32_t count = 1;
    if (n != 0) count = n > m_lastMessageRecords ? n - m_lastMessageRecords : 0;
    HRESULT result = S_OK;
    uint32_t appended = 0;
    for (uint32_t i = 0; i < count; ++i) {
        CTextLine* line = new (std::nothrow) CTextLine;
        if (!line) {
            result = REPORTED(E_OUTOFMEMORY);
            break;
        }
        HRESULT hr = line->Set(nullptr, 0, 0, nullptr, 0, 0, kTextLineSeparator, nullptr, 0, 0, 0);
        if (FAILED(hr)) {
            delete line;
            result = REPORT_HR(hr);
            break;
        }
        Append(line);
        ++appended;
    }
    m_linesSinceMark += appended;
    // Also limits the count raised just above. With no message in the history, the new separators
    // are removed again here.
    TrimToMessageStart();
    return result;
}

HRESULT CTextRecord::Write(IRWFile* file) {
    const uint32_t held = static_cast<uint32_t>(m_lines.size());
    // Saves the oldest lines up to the mark: with 10 held and 3 added since, the first 7 are
    // written. They go with the mark's message number and record count, not the current ones.
    const uint32_t n = held > m_linesSinceMark ? held - m_linesSinceMark : 0;
    uint8_t header[14];
    std::memcpy(header, kTextRecordTag, 4);
    PutU16(header + 4, m_markMessageNumber);
    PutU32(header + 6, m_markMessageRecords);
    PutU32(header + 10, n);
    uint16_t crc = 0;
    if (!WriteFileCrc16(file, header, sizeof(header), &crc) || !WriteCrc(file, crc)) return REPORT_HR(TransferError());
    for (uint32_t i = 0; i < n; ++i) {
        HRESULT hr = m_lines[i]->Write(file);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

// Replaces the history with the saved one. The lines pass through Append, so this history's own
// limit applies and a longer save keeps its newest lines.
HRESULT CTextRecord::Read(IRFile* file) {
    Clear();
    uint8_t header[kTextRecordHeaderSize];
    uint16_t crc = 0;
    if (!ReadFileCrc16(file, header, 4, &crc)) return REPORT_HR(TransferError());
    if (std::memcmp(header, kTextRecordTag, 4) != 0) return REPORTED(E_DATA_DAMAGED);
    if (!ReadFileCrc16(file, header + 4, kTextRecordHeaderSize - 4, &crc)) return REPORT_HR(TransferError());
    if (crc != 0) return REPORTED(E_DATA_DAMAGED);
    m_messageNumber = GetU16(header + 4);
    m_lastMessageRecords = GetU32(header + 6);
    const uint32_t n = GetU32(header + 10);
    // The count is not trusted for any allocation: each line is read from the file, and a
    // count beyond the data ends at the first failed read.
    for (uint32_t i = 0; i < n; ++i) {
        CTextLine* line = new (std::nothrow) CTextLine;
        if (!line) return REPORTED(E_OUTOFMEMORY);
        HRESULT hr = line->Read(file);
        if (FAILED(hr)) {
            delete line;
            TrimToMessageStart();  // what was read keeps the history's shape
            return REPORT_HR(hr);
        }
        Append(line);
    }
    TrimToMessageStart();
    // The loaded state becomes the mark, so a Write straight after this saves all the lines now
    // held.
    SetMark();
    return S_OK;
}

// Takes over the lines alone: the counters stay as Clear left them, and the limit and wrap width
// remain this history's own. Under a smaller limit the newest lines survive.
HRESULT CTextRecord::CopyFrom(const CTextRecord* other) {
    if (!other) return REPORTED(E_INVALIDARG);
    if (other == this) return S_OK;
    Clear();
    for (CTextLine* source : other->m_lines) {
        CTextLine* line = new (std::nothrow) CTextLine;
        if (!line) return REPORTED(E_OUTOFMEMORY);
        HRESULT hr = line->CopyFrom(source);
        if (FAILED(hr)) {
            delete line;
            return REPORT_HR(hr);
        }
        Append(line);
    }
    return S_OK;
}
