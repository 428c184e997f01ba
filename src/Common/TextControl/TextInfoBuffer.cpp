/*
 * Holds ordered lists of text records (default-colour switches, font ranges, links, indents,
 * ruby), replays them onto a CTextField and stores them as file chunks. Records enter unapplied
 * through Add or AddRuby, Apply hands those from a start position onward to the field, and a
 * separate MarkAllApplied call sets the flag that Write filters on. Font ranges carry no such
 * flag, so all of them are written. A chunk is a header with tag and count followed by the
 * records, and header and records each end in their own CRC-16. Read replaces the list with a
 * chunk's records.
 */
#include "Common/TextControl/TextInfoBuffer.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "Common/TextControl/TextField.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace {

using ByteOrder::GetU16;
using ByteOrder::GetU32;

// ---- Chunk helpers -------------------------------------------------------------------

int64_t FilePosition(IRFile* file) {
    // A failed position query gives -1, which StoreBytes takes as "start unknown".
    int64_t at = -1;
    return SUCCEEDED(file->GetPosition64(&at)) ? at : -1;
}

// Turns the distance from start to the current position into a byte count. An unknown start or
// end, or an end before start, gives 0 rather than an error, so a 0 here does not mean that the
// transfer failed.
void StoreBytes(IRFile* file, int64_t start, uint32_t* bytes) {
    if (!bytes) return;
    const int64_t end = FilePosition(file);
    *bytes = (start >= 0 && end >= start) ? static_cast<uint32_t>(end - start) : 0;
}

// Called after a failed transfer. The last error may still read as success, and passing that on
// would make the caller carry on with unread data, so it becomes E_FAIL.
HRESULT TransferFailure() {
    HRESULT hr = HResultFromLastError();
    return SUCCEEDED(hr) ? E_FAIL : hr;
}

// Writes the fields followed by their CRC-16 in one transfer.
HRESULT WriteSealed(IRWFile* file, std::vector<uint8_t>& fields) {
    uint16_t crc = 0;
    UpdateCrc16(fields.data(), static_cast<uint32_t>(fields.size()), &crc);
    // The checksum goes behind the bytes it covers, so a reader that runs the CRC over fields and
    // checksum together ends at 0. ReadHeader and CheckSeal depend on this.
    ByteOrder::AppendCrc(fields, crc);
    if (!WriteFileCrc16(file, fields.data(), static_cast<uint32_t>(fields.size()), nullptr)) return TransferFailure();
    return S_OK;
}

// The tag must have at least four characters; exactly four are stored, without a terminator. With
// the count and the checksum the header takes 4 + 4 + 2 = 10 bytes, the size ReadHeader expects.
HRESULT WriteHeader(IRWFile* file, const char* tag, uint32_t count) {
    std::vector<uint8_t> header(tag, tag + 4);
    ByteOrder::AppendU32(header, count);
    return WriteSealed(file, header);
}

HRESULT ReadHeader(IRFile* file, const char* tag, uint32_t* count) {
    uint8_t header[10];
    if (!ReadFileCrc16(file, header, sizeof header, nullptr)) return TransferFailure();
    // The tag is compared before the checksum, so a chunk of another kind is refused here even if
    // it is intact.
    if (memcmp(header, tag, 4) != 0) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error");
    uint16_t crc = 0;
    // The CRC covers all 10 bytes, stored checksum included, so an undamaged header leaves 0. The
    // count is handed out only after this test, because it controls how many records ReadChunk
    // reads.
    UpdateCrc16(header, sizeof header, &crc);
    if (crc != 0) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error");
    *count = GetU32(header + 4);
    return S_OK;
}

// Reads n field bytes into the running CRC.
HRESULT ReadFields(IRFile* file, uint8_t* buffer, uint32_t n, uint16_t* crc) {
    // The CRC carries on from the value passed in, so a record can be read in several pieces under
    // one seal. Zero bytes is a valid request, needed for a link or ruby without data, and leaves
    // the CRC unchanged.
    if (n && !ReadFileCrc16(file, buffer, n, crc)) return TransferFailure();
    return S_OK;
}

// Reads the stored CRC into the running one and checks the residue.
HRESULT CheckSeal(IRFile* file, uint16_t* crc) {
    uint8_t stored[2];
    if (!ReadFileCrc16(file, stored, 2, crc)) return TransferFailure();
    if (*crc != 0) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error");
    return S_OK;
}

// Reads a record of n fixed field bytes and its seal.
HRESULT ReadSealed(IRFile* file, uint8_t* fields, uint32_t n) {
    // Each record starts its CRC at 0, independent of the records before it, just as WriteSealed
    // does when writing.
    uint16_t crc = 0;
    HRESULT hr = ReadFields(file, fields, n, &crc);
    return FAILED(hr) ? hr : CheckSeal(file, &crc);
}

// Counts the records for which the predicate holds. WriteChunk uses it for the header and the
// CountApplied methods use it for their result.
template <class Records, class Saved>
uint32_t CountIf(const Records& records, Saved saved) {
    uint32_t n = 0;
    for (const auto& r : records) n += saved(r) ? 1 : 0;
    return n;
}

// Writes a chunk of the records `saved` accepts; `put` appends one record's fields.
template <class Records, class Saved, class Put>
HRESULT WriteChunk(IRWFile* file, const char* tag, const Records& records, Saved saved, Put put, uint32_t* bytes) {
    const int64_t start = FilePosition(file);
    // The count comes before the records, so the list is walked twice, and `saved` must give the
    // same answers both times or the header would disagree with what follows. With three
    // default-colour records, two of them applied, the count is 2 and the chunk takes 10 + 2 * (8
    // + 2) = 30 bytes.
    HRESULT hr = WriteHeader(file, tag, CountIf(records, saved));
    if (FAILED(hr)) return REPORT_HR(hr);
    for (const auto& r : records) {
        if (!saved(r)) continue;
        std::vector<uint8_t> fields;
        put(r, fields);
        hr = WriteSealed(file, fields);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    // Reached only when every record was written; on a failure the caller's byte count keeps its
    // old value and the file may hold part of a chunk.
    StoreBytes(file, start, bytes);
    return S_OK;
}

// Reads a chunk's header, then calls `readOne` for each record it counts.
template <class ReadOne>
HRESULT ReadChunk(IRFile* file, const char* tag, uint32_t* bytes, ReadOne readOne) {
    const int64_t start = FilePosition(file);
    uint32_t n = 0;
    HRESULT hr = ReadHeader(file, tag, &n);
    if (FAILED(hr)) return hr;
    for (uint32_t i = 0; i < n; ++i) {
        // The first bad record ends the read. Records added before it stay in the buffer, so a
        // caller must go by the result and not by the list being non-empty.
        if (FAILED(hr = readOne())) return hr;
    }
    StoreBytes(file, start, bytes);
    return S_OK;
}

// Calls `add` for each record; stops at the first failure.
template <class Records, class Add>
HRESULT AddEach(const Records& records, Add add) {
    for (const auto& r : records) {
        HRESULT hr = add(r);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Copies a buffer whose records own bytes, through its GetRecord and AddRecord.
template <class Info, class Buffer>
HRESULT CopyOwning(Buffer* to, const Buffer* from) {
    // The two buffers must differ, because clearing the target would otherwise empty the source;
    // the CopyFrom methods check this before calling.
    to->Clear();
    for (uint32_t i = 0; i < from->GetCount(); ++i) {
        Info r;
        // GetRecord lends a pointer to the source's own bytes and AddRecord makes a new copy of
        // them, so the buffers share no memory afterwards. Using AddRecord rather than Add also
        // keeps each applied flag.
        from->GetRecord(i, &r);
        HRESULT hr = to->AddRecord(&r);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Builds a buffer of records at (paragraph, second value) pairs; `make` makes one record.
template <class Buffer, class Make>
bool FillFromPairs(const uint16_t* pairs, uint32_t count, Buffer* buffer, uint32_t* size, Make make) {
    // A null array is accepted only when count is 0, which simply empties the buffer.
    if (!buffer || (count && !pairs)) return false;
    buffer->Clear();
    for (uint32_t i = 0; i < count; ++i) {
        const auto r = make(pairs[2 * i], pairs[2 * i + 1]);
        if (FAILED(buffer->Add(&r))) return false;
    }
    // The size is the number of bytes consumed, two 16-bit values per record. Pairs {3, 10, 4, 0}
    // with count 2 give records at (3, 10) and (4, 0) and a size of 8. It is left unset if a
    // record could not be added.
    if (size) *size = 4 * count;
    return true;
}

// Writes one pair in the layout that FillFromPairs reads. The destination needs room for two
// values, and the size reported is in bytes, not elements.
bool PutPair(uint16_t first, uint16_t second, uint16_t* destination, uint32_t* size) {
    if (!destination) return false;
    destination[0] = first;
    destination[1] = second;
    if (size) *size = 4;
    return true;
}

// Orders positions by paragraph first and by offset within the same paragraph. (2, 9) is before
// (3, 0) and (3, 4) is before (3, 5), but (3, 5) is not before itself, so the Apply methods
// include a record exactly at the start position.
bool Before(uint32_t paragraph, uint32_t offset, uint32_t p0, uint32_t o0) {
    return paragraph < p0 || (paragraph == p0 && offset < o0);
}

// Moves a position by a paragraphs. Only paragraph 0 also moves by b, as its text continues a
// paragraph that already holds b columns, while later paragraphs begin at their own column 0. With
// a = 4 and b = 10, (0, 3) becomes (4, 13) and (2, 3) becomes (6, 3). Results are cut to 16 bits.
void Shift(uint16_t* paragraph, uint16_t* offset, uint32_t a, uint32_t b) {
    // This test needs the old paragraph number, so it must come before the paragraph is changed.
    if (*paragraph == 0) *offset = static_cast<uint16_t>(*offset + b);
    *paragraph = static_cast<uint16_t>(*paragraph + a);
}

// The plain record lists (default colours, indents): records positioned by their
// paragraph and one u16 column field, each with an applied flag. `records` names the
// buffer's list, `column` the record's second position field.
template <class Buffer, class Info>
HRESULT CopyPlainRecords(Buffer* to, const Buffer* from, std::vector<Info> Buffer::*records) {
    // Copying a buffer onto itself is refused, since the Clear below would destroy the records to
    // be copied.
    if (!from || from == to) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    to->Clear();
    // AddRecord keeps the applied flag, so the copy would save the same records as the source.
    return AddEach(from->*records, [to](const Info& r) { return to->AddRecord(&r); });
}

template <class Buffer, class Info>
HRESULT AppendShiftedPlainRecords(Buffer* to, const Buffer* from, std::vector<Info> Buffer::*records,
                                  uint16_t Info::*column, uint32_t a, uint32_t b) {
    // Source and target must differ: appending to the list being walked could move its storage and
    // break the loop.
    if (!from || from == to) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    // The record is taken by value, so the shift changes a copy and the source keeps its
    // positions. Add then clears the applied flag, as the shifted record has not reached a field
    // yet.
    return AddEach(from->*records, [&](Info r) {
        Shift(&r.Paragraph, &(r.*column), a, b);
        return to->Add(&r);
    });
}

template <class Info>
void ShiftPlainRecords(std::vector<Info>& records, uint16_t Info::*column, uint32_t a, uint32_t b) {
    // Moves the records in place and leaves their applied flags as they are, unlike
    // AppendShiftedPlainRecords.
    for (Info& r : records) Shift(&r.Paragraph, &(r.*column), a, b);
}

// Appends a record to a list; no memory: "error" and E_OUTOFMEMORY.
template <class Info>
HRESULT AppendRecord(std::vector<Info>& records, const Info* record) {
    if (!record) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    // Running out of memory becomes an error code here, so callers need to check only the HRESULT.
    try {
        records.push_back(*record);
    } catch (const std::bad_alloc&) {
        return LogReportHr(E_OUTOFMEMORY, SRC_LOC, REPORT_ERROR, L"error");
    }
    return S_OK;
}

// A record added from outside a buffer starts as not yet applied.
template <class Buffer, class Info>
HRESULT AddUnapplied(Buffer* to, const Info* record) {
    if (!record) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    // The flag is cleared on a copy because the caller's record is const. For links and ruby this
    // copy still points to the caller's bytes; the buffer's AddRecord is what duplicates them.
    Info copy = *record;
    copy.Applied = 0;
    return to->AddRecord(&copy);
}

// Sets the flag on the whole list, including records that an Apply with a later start position
// skipped.
template <class Info>
void MarkPlainRecordsApplied(std::vector<Info>& records) {
    for (Info& r : records) r.Applied = 1;
}

template <class Info>
uint32_t CountAppliedPlainRecords(const std::vector<Info>& records) {
    return CountIf(records, [](const Info& r) { return r.Applied != 0; });
}

}  // namespace

// Builds the block that ruby records carry: a 32-bit byte length, then the text without a
// terminator. A two-byte text gives a 6-byte block with length 2; null or empty text gives just
// the 4-byte length of 0.
std::vector<uint8_t> MakeRubyTextBlock(const char* sjisText) {
    const uint32_t n = sjisText ? static_cast<uint32_t>(strlen(sjisText)) : 0;
    std::vector<uint8_t> block(4 + static_cast<size_t>(n));
    ByteOrder::PutU32(block.data(), n);
    if (n) memcpy(block.data() + 4, sjisText, n);
    return block;
}

// ==== Default-colour switches ===============================================================

HRESULT CTextCharDefColorInfoBuffer::Add(const STextDefColorInfo* record) { return AddUnapplied(this, record); }

HRESULT CTextCharDefColorInfoBuffer::AddRecord(const STextDefColorInfo* record) { return AppendRecord(m_records, record); }

HRESULT CTextCharDefColorInfoBuffer::Apply(CTextField* field, uint32_t p0, uint32_t o0) const {
    if (!field) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    for (const STextDefColorInfo& r : m_records) {
        // Records before the start position are passed over but stay in the list. Apply is const
        // and does not touch the applied flags, so the caller marks them afterwards.
        if (Before(r.Paragraph, r.Offset, p0, o0)) continue;
        const STextFieldDefColor color = {r.Paragraph, r.Offset, r.ColorIndex};
        HRESULT hr = field->AddDefColorRange(&color);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

HRESULT CTextCharDefColorInfoBuffer::Write(IRWFile* file, uint32_t* bytes) const {
    return WriteChunk(
        file, "CDCl", m_records, [](const STextDefColorInfo& r) { return r.Applied != 0; },
        [](const STextDefColorInfo& r, std::vector<uint8_t>& fields) {
            ByteOrder::AppendU16(fields, r.Paragraph);
            ByteOrder::AppendU16(fields, r.Offset);
            ByteOrder::AppendU32(fields, static_cast<uint32_t>(r.ColorIndex));
        },
        bytes);
}

HRESULT CTextCharDefColorInfoBuffer::Read(IRFile* file, uint32_t* bytes) {
    Clear();
    // Fields sit at the offsets Write gave them: paragraph at 0, offset at 2, colour index at 4, 8
    // bytes in all before the seal.
    HRESULT hr = ReadChunk(file, "CDCl", bytes, [&] {
        uint8_t f[8];
        HRESULT hr = ReadSealed(file, f, sizeof f);
        if (FAILED(hr)) return hr;
        const STextDefColorInfo r = {GetU16(f), GetU16(f + 2), static_cast<int32_t>(GetU32(f + 4)), 0};
        return Add(&r);
    });
    // Add cleared every flag, and Write saves only applied records, so without this step a loaded
    // list would vanish at the next save. After a failed read the partial list stays unapplied.
    if (SUCCEEDED(hr)) MarkAllApplied();
    return hr;
}

HRESULT CTextCharDefColorInfoBuffer::CopyFrom(const CTextCharDefColorInfoBuffer* other) {
    return CopyPlainRecords(this, other, &CTextCharDefColorInfoBuffer::m_records);
}

HRESULT CTextCharDefColorInfoBuffer::AppendShifted(const CTextCharDefColorInfoBuffer* other, uint32_t a, uint32_t b) {
    return AppendShiftedPlainRecords(this, other, &CTextCharDefColorInfoBuffer::m_records, &STextDefColorInfo::Offset, a,
                                     b);
}

void CTextCharDefColorInfoBuffer::ShiftPositions(uint32_t a, uint32_t b) {
    ShiftPlainRecords(m_records, &STextDefColorInfo::Offset, a, b);
}

void CTextCharDefColorInfoBuffer::MarkAllApplied() { MarkPlainRecordsApplied(m_records); }

uint32_t CTextCharDefColorInfoBuffer::CountApplied() const { return CountAppliedPlainRecords(m_records); }

// Only the position goes into the array; the colour index is not part of it, which is why
// FromPositionArray creates records with index 0.
bool CTextCharDefColorInfoBuffer::PositionToArrayElement(const STextDefColorInfo* source, uint16_t* destination,
                                                         uint32_t* size) {
    return source && PutPair(source->Paragraph, source->Offset, destination, size);
}

bool CTextCharDefColorInfoBuffer::FromPositionArray(const uint16_t* pairs, uint32_t count,
                                                    CTextCharDefColorInfoBuffer* buffer, uint32_t* size) {
    return FillFromPairs(pairs, count, buffer, size,
                         [](uint16_t paragraph, uint16_t offset) { return STextDefColorInfo{paragraph, offset, 0, 0}; });
}

// ==== Font ranges ===========================================================================

namespace {
// Percentages for size codes 1 to 7. Entry 0 is a filler that lets the code serve directly as
// index, so users must keep the code in 1 to 7; code 4 leaves the size unchanged.
const int32_t kSizePercent[8] = {0, 25, 50, 75, 100, 150, 200, 300};
}

HRESULT CTextFontInfoBuffer::Add(const STextFontInfo* record) {
    if (!record) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    try {
        m_records.push_back(*record);
    } catch (const std::bad_alloc&) {
        return LogReportHr(E_OUTOFMEMORY, SRC_LOC, REPORT_ERROR, L"error");
    }
    return S_OK;
}

// Turns a size code into a size, where 0 means "leave the size alone". A relative code scales the
// default size with integer division: default 18 and code 1 give 18 * 25 / 100 = 4. An unknown
// code stores 0 too, so only the return value tells it from FONT_SIZE_LEAVE.
bool CTextFontInfoBuffer::ResolveSizeCode(int32_t defaultSize, int32_t systemSize, int32_t code, int32_t* size) {
    int32_t value = 0;
    bool ok = true;
    if (code >= 1 && code <= 7) {
        value = defaultSize * kSizePercent[code] / 100;
    } else if (code == FONT_SIZE_SYSTEM) {
        value = systemSize;
    } else if (code == FONT_SIZE_DEFAULT) {
        value = defaultSize;
    } else if (code != FONT_SIZE_LEAVE) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        ok = false;
    }
    if (size) *size = value;
    return ok;
}

// Turns a colour code into a colour, with -1 for "leave the colour alone", since 0 is a real
// colour. Any code up to 0xFFFFFF is the colour itself; larger ones must be one of the named
// codes. An unknown code also stores -1 but returns false.
bool CTextFontInfoBuffer::ResolveColorCode(uint32_t defaultColor, uint32_t systemColor, uint32_t code,
                                           int32_t* color) {
    int32_t value = -1;
    bool ok = true;
    if (code <= 0xFFFFFF) {
        value = static_cast<int32_t>(code);
    } else if (code == FONT_COLOR_DEFAULT) {
        value = static_cast<int32_t>(defaultColor);
    } else if (code == FONT_COLOR_SYSTEM) {
        value = static_cast<int32_t>(systemColor);
    } else if (code != FONT_COLOR_LEAVE) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        ok = false;
    }
    if (color) *color = value;
    return ok;
}

const wchar_t* CTextFontInfoBuffer::GetSizeCodeName(int32_t code) {
    switch (code) {
        case FONT_SIZE_SYSTEM: return L"system";
        case FONT_SIZE_DEFAULT: return L"default";
        case FONT_SIZE_LEAVE: return L"leave";
        default: return L"invalid";
    }
}

// Codes 1 to 7 are printed as digits, others by name. An unknown code becomes "invalid" and still
// returns true, so this cannot serve as a validity test as ResolveSizeCode can.
bool CTextFontInfoBuffer::FormatSizeCode(wchar_t* text, size_t capacity, int32_t code) {
    if (!text || capacity == 0) return false;
    if (code >= 1 && code <= 7) {
        swprintf(text, capacity, L"%d", code);
    } else {
        swprintf(text, capacity, L"%ls", GetSizeCodeName(code));
    }
    return true;
}

// Forces the code into the table's range instead of refusing it, unlike ResolveSizeCode. Size 20
// with code 9 is treated as code 7 and gives 60; with code 0 it is treated as code 1 and gives 5.
int32_t CTextFontInfoBuffer::ScaleFontSize(int32_t size, int32_t code) {
    if (code < 1) code = 1;
    if (code > 7) code = 7;
    return size * kSizePercent[code] / 100;
}

HRESULT CTextFontInfoBuffer::Apply(CTextField* field, uint32_t p0, uint32_t o0, const STextFontDefaults* d) const {
    if (!field || !d) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    for (const STextFontInfo& r : m_records) {
        if (Before(r.Paragraph, r.Offset, p0, o0)) continue;
        // Zeroing matters because the mask is built up with OR below; only attributes whose mask
        // bit is set are meant to change, and a record that leaves everything alone is sent with
        // an empty mask.
        STextCharAttributeRange range = {};
        range.Paragraph = r.Paragraph;
        range.Offset = r.Offset;
        range.Count = r.Count;
        // A font id of -1 keeps the font that is already there.
        if (r.FontId != -1) {
            range.Mask |= TEXT_MASK_FONT_ID;
            range.FontId = static_cast<uint32_t>(r.FontId);
        }
        int32_t size = 0;
        // An unknown code stops the replay at this record, and ranges sent before it remain in
        // effect on the field. The same holds for the two colour codes below.
        if (!ResolveSizeCode(d->DefaultSize, d->SystemSize, r.SizeCode, &size)) {
            return LogReportHr(E_FAIL, SRC_LOC, REPORT_ERROR, L"error");
        }
        // A scaled size that rounds down to 0 also lands in the "leave" case: default 3 with code
        // 1 gives 75 / 100 = 0. The glyph level is set only together with a size.
        if (size != 0) {
            range.Mask |= TEXT_MASK_FONT_SIZE | TEXT_MASK_GLYPH_LEVEL;
            range.FontSize = static_cast<uint16_t>(size);
            range.Attributes.GlyphLevel = d->GlyphLevel;
        }
        int32_t color = -1;
        if (!ResolveColorCode(d->DefaultTextColor, d->SystemTextColor, r.TextColor, &color)) {
            return LogReportHr(E_FAIL, SRC_LOC, REPORT_ERROR, L"error");
        }
        if (color != -1) {
            range.Mask |= TEXT_MASK_TEXT_COLOR;
            range.Attributes.TextColor = static_cast<uint32_t>(color);
        }
        // The variable is reused without a reset because ResolveColorCode stores a value on every
        // call, so the text colour cannot leak into the shadow.
        if (!ResolveColorCode(d->DefaultShadowColor, d->SystemShadowColor, r.ShadowColor, &color)) {
            return LogReportHr(E_FAIL, SRC_LOC, REPORT_ERROR, L"error");
        }
        if (color != -1) {
            range.Mask |= TEXT_MASK_SHADOW_COLOR;
            range.Attributes.ShadowColor = static_cast<uint32_t>(color);
        }
        HRESULT hr = field->ApplyCharAttributes(&range);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

HRESULT CTextFontInfoBuffer::Write(IRWFile* file, uint32_t* bytes) const {
    // Twenty field bytes per record: font id 4, paragraph, offset, count and size code 2 each,
    // then two colours of 4. Read relies on this order and size.
    return WriteChunk(
        file, "FONT", m_records, [](const STextFontInfo&) { return true; },
        [](const STextFontInfo& r, std::vector<uint8_t>& fields) {
            ByteOrder::AppendU32(fields, static_cast<uint32_t>(r.FontId));
            ByteOrder::AppendU16(fields, r.Paragraph);
            ByteOrder::AppendU16(fields, r.Offset);
            ByteOrder::AppendU16(fields, r.Count);
            ByteOrder::AppendU16(fields, static_cast<uint16_t>(r.SizeCode));
            ByteOrder::AppendU32(fields, r.TextColor);
            ByteOrder::AppendU32(fields, r.ShadowColor);
        },
        bytes);
}

HRESULT CTextFontInfoBuffer::Read(IRFile* file, uint32_t* bytes) {
    Clear();
    return ReadChunk(file, "FONT", bytes, [&] {
        uint8_t f[20];
        HRESULT hr = ReadSealed(file, f, sizeof f);
        if (FAILED(hr)) return hr;
        // The casts bring back negative values: a stored size code of 0xFFFF reads as -1, and a
        // font id of 0xFFFFFFFF becomes the -1 that Apply takes as "keep the font".
        const STextFontInfo r = {static_cast<int32_t>(GetU32(f)), GetU16(f + 4), GetU16(f + 6), GetU16(f + 8),
                                 static_cast<int16_t>(GetU16(f + 10)), GetU32(f + 12), GetU32(f + 16)};
        return Add(&r);
    });
}

HRESULT CTextFontInfoBuffer::CopyFrom(const CTextFontInfoBuffer* other) {
    if (!other || other == this) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    // Cleared only after the self-copy check, as the source would otherwise be lost. If memory
    // runs out during the copy, this buffer keeps the part copied so far.
    Clear();
    return AddEach(other->m_records, [this](const STextFontInfo& r) { return Add(&r); });
}

// ==== Link ranges ===========================================================================

HRESULT CTextHyperlinkInfoBuffer::Add(const STextHyperlinkInfo* record) { return AddUnapplied(this, record); }

HRESULT CTextHyperlinkInfoBuffer::AddRecord(const STextHyperlinkInfo* record) {
    // A length without data is refused before any byte is read; no data with length 0 is a valid
    // link.
    if (!record || (record->DataLength && !record->Data)) {
        return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    }
    try {
        SRecord r;
        r.Info = *record;
        r.Data.assign(record->Data, record->Data + record->DataLength);
        // The bytes now live in the record's own vector, so the caller's pointer is dropped rather
        // than kept past its lifetime. GetRecord fills the pointer in again when a record is asked
        // for.
        r.Info.Data = nullptr;
        m_records.push_back(std::move(r));
    } catch (const std::bad_alloc&) {
        return LogReportHr(E_OUTOFMEMORY, SRC_LOC, REPORT_ERROR, L"error");
    }
    return S_OK;
}

// The returned record borrows its data from this buffer, so the pointer must not be used after the
// record is removed or the buffer is cleared or destroyed. A bad index or null target returns
// false and writes nothing.
bool CTextHyperlinkInfoBuffer::GetRecord(uint32_t index, STextHyperlinkInfo* record) const {
    if (index >= m_records.size() || !record) return false;
    *record = m_records[index].Info;
    record->Data = m_records[index].Data.empty() ? nullptr : m_records[index].Data.data();
    return true;
}

bool CTextHyperlinkInfoBuffer::AcceptLink(const void*, void*) { return true; }

HRESULT CTextHyperlinkInfoBuffer::Apply(CTextField* field, uint32_t p0, uint32_t o0) const {
    if (!field) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    for (uint32_t i = 0; i < m_records.size(); ++i) {
        const STextHyperlinkInfo& info = m_records[i].Info;
        if (Before(info.Paragraph, info.Offset, p0, o0)) continue;
        STextHyperlinkInfo record;
        // The stored Info has a null data pointer, so the record goes through GetRecord to give
        // the field the link's real bytes.
        GetRecord(i, &record);
        HRESULT hr = field->AddLink(&record);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

HRESULT CTextHyperlinkInfoBuffer::Write(IRWFile* file, uint32_t* bytes) const {
    // A record is 22 fixed bytes, the last four being the data length, followed by the data
    // itself. One seal covers both parts.
    return WriteChunk(
        file, "HYLK", m_records, [](const SRecord& r) { return r.Info.Applied != 0; },
        [](const SRecord& r, std::vector<uint8_t>& fields) {
            ByteOrder::AppendU32(fields, r.Info.LinkId);
            ByteOrder::AppendU16(fields, r.Info.Paragraph);
            ByteOrder::AppendU16(fields, r.Info.Offset);
            ByteOrder::AppendU16(fields, r.Info.Count);
            ByteOrder::AppendU32(fields, r.Info.Value1);
            ByteOrder::AppendU32(fields, r.Info.Value2);
            ByteOrder::AppendU32(fields, static_cast<uint32_t>(r.Data.size()));
            fields.insert(fields.end(), r.Data.begin(), r.Data.end());
        },
        bytes);
}

HRESULT CTextHyperlinkInfoBuffer::Read(IRFile* file, uint32_t* bytes) {
    Clear();
    HRESULT hr = ReadChunk(file, "HYLK", bytes, [&] {
        uint8_t f[22];
        uint8_t data[TEXT_LINK_DATA_LIMIT];
        uint16_t crc = 0;
        // The seal stands behind the variable data, so this cannot use ReadSealed; the same
        // running CRC is carried through the fixed fields, the data and the check.
        HRESULT hr = ReadFields(file, f, sizeof f, &crc);
        if (FAILED(hr)) return hr;
        const uint32_t length = GetU32(f + 18);
        // The length is used before the seal can be checked, so it must be limited here; a damaged
        // value would otherwise run past the fixed data array.
        if (length > TEXT_LINK_DATA_LIMIT) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error");
        if (FAILED(hr = ReadFields(file, data, length, &crc)) || FAILED(hr = CheckSeal(file, &crc))) return hr;
        const STextHyperlinkInfo r = {GetU32(f),      GetU16(f + 4),  GetU16(f + 6), GetU16(f + 8),
                                      GetU32(f + 10), GetU32(f + 14), length,        data,
                                      0};
        // The record points to an array local to this call, which works because Add copies the
        // bytes before it returns.
        return Add(&r);
    });
    // Marked only after a complete read, so that the loaded links count as applied and are written
    // again by the next save.
    if (SUCCEEDED(hr)) MarkAllApplied();
    return hr;
}

HRESULT CTextHyperlinkInfoBuffer::CopyFrom(const CTextHyperlinkInfoBuffer* other) {
    if (!other || other == this) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    return CopyOwning<STextHyperlinkInfo>(this, other);
}

void CTextHyperlinkInfoBuffer::MarkAllApplied() {
    for (SRecord& r : m_records) r.Info.Applied = 1;
}

uint32_t CTextHyperlinkInfoBuffer::CountApplied() const {
    return CountIf(m_records, [](const SRecord& r) { return r.Info.Applied != 0; });
}

// Copies what follows the first question mark, or the whole text if there is none, up to 64
// characters: "page?id=7" gives "id=7". The destination needs 64 elements, or 65 when terminate is
// set.
bool CTextHyperlinkInfoBuffer::GetLinkParameter(wchar_t* destination, const wchar_t* text, bool terminate) {
    if (!destination || !text) return false;
    const wchar_t* mark = wcschr(text, L'?');
    const wchar_t* from = mark ? mark + 1 : text;
    size_t i = 0;
    for (; i < 64 && from[i]; ++i) destination[i] = from[i];
    // At 64 characters there is no room for a terminator within the 64 elements, so the result is
    // unterminated unless the caller asked for the extra one at index 64.
    if (i < 64) destination[i] = 0;
    if (terminate) destination[64] = 0;
    return true;
}

// ==== Indents ===============================================================================

HRESULT CTextIndentInfoBuffer::Add(const STextIndentInfo* record) { return AddUnapplied(this, record); }

HRESULT CTextIndentInfoBuffer::AddRecord(const STextIndentInfo* record) { return AppendRecord(m_records, record); }

HRESULT CTextIndentInfoBuffer::Apply(CTextField* field, uint32_t p0, uint32_t w0) const {
    if (!field) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    for (const STextIndentInfo& r : m_records) {
        // The width takes the place of the offset in the comparison: in the start paragraph
        // itself, indents narrower than w0 are skipped, while later paragraphs are taken whatever
        // their width.
        if (Before(r.Paragraph, r.Width, p0, w0)) continue;
        const STextFieldIndent indent = {r.Paragraph, r.Width};
        HRESULT hr = field->SetIndent(&indent);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

HRESULT CTextIndentInfoBuffer::Write(IRWFile* file, uint32_t* bytes) const {
    // Four field bytes per record, so with its seal each indent takes 6 bytes in the file.
    return WriteChunk(
        file, "INDT", m_records, [](const STextIndentInfo& r) { return r.Applied != 0; },
        [](const STextIndentInfo& r, std::vector<uint8_t>& fields) {
            ByteOrder::AppendU16(fields, r.Paragraph);
            ByteOrder::AppendU16(fields, r.Width);
        },
        bytes);
}

HRESULT CTextIndentInfoBuffer::Read(IRFile* file, uint32_t* bytes) {
    Clear();
    HRESULT hr = ReadChunk(file, "INDT", bytes, [&] {
        uint8_t f[4];
        HRESULT hr = ReadSealed(file, f, sizeof f);
        if (FAILED(hr)) return hr;
        const STextIndentInfo r = {GetU16(f), GetU16(f + 2), 0};
        return Add(&r);
    });
    // As Add leaves records unapplied, a loaded list is marked here so that Write will save it
    // again.
    if (SUCCEEDED(hr)) MarkAllApplied();
    return hr;
}

HRESULT CTextIndentInfoBuffer::CopyFrom(const CTextIndentInfoBuffer* other) {
    return CopyPlainRecords(this, other, &CTextIndentInfoBuffer::m_records);
}

HRESULT CTextIndentInfoBuffer::AppendShifted(const CTextIndentInfoBuffer* other, uint32_t a, uint32_t b) {
    // The width is the second position field, so an indent in paragraph 0 grows by b, while later
    // ones keep their width and only change paragraph.
    return AppendShiftedPlainRecords(this, other, &CTextIndentInfoBuffer::m_records, &STextIndentInfo::Width, a, b);
}

void CTextIndentInfoBuffer::ShiftPositions(uint32_t a, uint32_t b) {
    ShiftPlainRecords(m_records, &STextIndentInfo::Width, a, b);
}

void CTextIndentInfoBuffer::MarkAllApplied() { MarkPlainRecordsApplied(m_records); }

uint32_t CTextIndentInfoBuffer::CountApplied() const { return CountAppliedPlainRecords(m_records); }

bool CTextIndentInfoBuffer::PositionToArrayElement(const STextIndentInfo* source, uint16_t* destination,
                                                   uint32_t* size) {
    return source && PutPair(source->Paragraph, source->Width, destination, size);
}

// The pair holds everything an indent has besides its flag, so a round trip through
// PositionToArrayElement loses only the applied state.
bool CTextIndentInfoBuffer::FromPositionArray(const uint16_t* pairs, uint32_t count, CTextIndentInfoBuffer* buffer,
                                              uint32_t* size) {
    return FillFromPairs(pairs, count, buffer, size,
                         [](uint16_t paragraph, uint16_t width) { return STextIndentInfo{paragraph, width, 0}; });
}

// ==== Ruby ==================================================================================

HRESULT CTextRubyInfoBuffer::AddRuby(const STextRubyInfo* record) { return AddUnapplied(this, record); }

HRESULT CTextRubyInfoBuffer::AddRecord(const STextRubyInfo* record) {
    // A record with BaseCount 0 is a removal marker, which MergeFrom acts on, and needs no text.
    // Any other record must bring a length-prefixed block.
    if (!record || (record->BaseCount != 0 && !record->Text)) {
        return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    }
    SRecord r;
    r.Info = *record;
    r.Info.Text = nullptr;
    if (record->BaseCount != 0) {
        // The number of bytes to copy comes from the block's own prefix, so the caller must supply
        // at least 4 + length bytes. Lengths from 0xFFFFFFFC up are refused because adding the
        // prefix would no longer fit 32 bits: 0xFFFFFFFC + 4 wraps to 0.
        const uint32_t length = GetU32(record->Text);
        if (length >= 0xFFFFFFFCu) return LogReportHr(E_FAIL, SRC_LOC, REPORT_ERROR, L"error");
        try {
            r.Text.assign(record->Text, record->Text + 4 + length);
        } catch (const std::bad_alloc&) {
            return LogReportHr(E_OUTOFMEMORY, SRC_LOC, REPORT_ERROR, L"error");
        }
    }
    try {
        m_records.push_back(std::move(r));
    } catch (const std::bad_alloc&) {
        return LogReportHr(E_OUTOFMEMORY, SRC_LOC, REPORT_ERROR, L"error");
    }
    return S_OK;
}

bool CTextRubyInfoBuffer::GetRecord(uint32_t index, STextRubyInfo* record) const {
    if (index >= m_records.size() || !record) return false;
    *record = m_records[index].Info;
    // The text pointer is lent from this buffer and includes the length prefix. It is null for a
    // removal marker, whose text is not stored.
    record->Text = m_records[index].Text.empty() ? nullptr : m_records[index].Text.data();
    return true;
}

HRESULT CTextRubyInfoBuffer::Apply(CTextField* field, uint32_t p0, uint32_t o0, uint32_t fontId, uint16_t fontSize,
                                   uint16_t weight, const STextCharAttributes* attributes) const {
    if (!field || !attributes) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    for (const SRecord& r : m_records) {
        // Removal markers have nothing to show on the field.
        if (r.Info.BaseCount == 0 || r.Text.empty()) continue;
        if (Before(r.Info.Paragraph, r.Info.Offset, p0, o0)) continue;
        const uint32_t length = GetU32(r.Text.data());
        if (length >= TEXT_RUBY_TEXT_LIMIT) return LogReportHr(E_FAIL, SRC_LOC, REPORT_ERROR, L"error");
        wchar_t text[1030] = {};
        if (length) {
            // Converts from code page 932 (Shift-JIS). The explicit length excludes a terminator,
            // so the call adds none and the next line must. The limit of 1029 keeps one of the
            // 1030 elements free for it, and a failed conversion returns 0 and leaves an empty
            // text.
            const int n = MultiByteToWideChar(932, 0, reinterpret_cast<const char*>(r.Text.data() + 4),
                                              static_cast<int>(length), text, 1029);
            text[n > 0 ? n : 0] = 0;
        }
        STextFieldRuby ruby = {};
        ruby.Paragraph = r.Info.Paragraph;
        ruby.Offset = r.Info.Offset;
        ruby.BaseCount = r.Info.BaseCount;
        // The extra flag goes only to the field; the stored flags stay unchanged and are what
        // Write saves.
        ruby.Flags = static_cast<uint16_t>(r.Info.Flags | RUBY_BASE_COLORS);
        // Points to an array that ends with this loop pass, so it must not be relied on after the
        // pass.
        ruby.Text = text;
        ruby.FontId = fontId;
        ruby.FontSize = fontSize;
        ruby.FontWeight = weight;
        ruby.Attributes = *attributes;
        HRESULT hr = field->AddRuby(&ruby);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

HRESULT CTextRubyInfoBuffer::Write(IRWFile* file, uint32_t* bytes) const {
    // Sixteen fixed bytes, ending in the text length at offset 12, then the text. The block's
    // prefix becomes that length field, so the text is copied from byte 4 on to avoid storing it
    // twice.
    return WriteChunk(
        file, "RUBY", m_records, [](const SRecord& r) { return r.Info.Applied != 0; },
        [](const SRecord& r, std::vector<uint8_t>& fields) {
            const uint32_t length = r.Text.empty() ? 0 : GetU32(r.Text.data());
            ByteOrder::AppendU16(fields, r.Info.Paragraph);
            ByteOrder::AppendU16(fields, r.Info.Offset);
            ByteOrder::AppendU16(fields, r.Info.BaseCount);
            ByteOrder::AppendU16(fields, r.Info.Flags);
            ByteOrder::AppendU32(fields, r.Info.Key);
            ByteOrder::AppendU32(fields, length);
            if (length) fields.insert(fields.end(), r.Text.begin() + 4, r.Text.end());
        },
        bytes);
}

HRESULT CTextRubyInfoBuffer::Read(IRFile* file, uint32_t* bytes) {
    Clear();
    HRESULT hr = ReadChunk(file, "RUBY", bytes, [&] {
        uint8_t f[16];
        uint8_t text[4 + TEXT_RUBY_TEXT_LIMIT];
        uint16_t crc = 0;
        HRESULT hr = ReadFields(file, f, sizeof f, &crc);
        if (FAILED(hr)) return hr;
        const uint32_t length = GetU32(f + 12);
        // Checked before the text is read, as the length decides how much goes into the fixed
        // array and the seal comes only after the text.
        if (length > TEXT_RUBY_TEXT_LIMIT) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error");
        // Rebuilds the length-prefixed block that AddRecord expects, with the text read directly
        // behind the prefix.
        ByteOrder::PutU32(text, length);
        if (FAILED(hr = ReadFields(file, text + 4, length, &crc)) || FAILED(hr = CheckSeal(file, &crc))) return hr;
        const STextRubyInfo r = {GetU32(f + 8), GetU16(f), GetU16(f + 2), GetU16(f + 4), GetU16(f + 6), text, 0};
        return AddRuby(&r);
    });
    if (SUCCEEDED(hr)) MarkAllApplied();
    return hr;
}

HRESULT CTextRubyInfoBuffer::CopyFrom(const CTextRubyInfoBuffer* other) {
    if (!other || other == this) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    return CopyOwning<STextRubyInfo>(this, other);
}

// Removes every ruby with this key but keeps removal markers, even those naming the same key.
// After an erase the index stays put, because the next record has moved into its place.
void CTextRubyInfoBuffer::RemoveKey(uint32_t key) {
    for (size_t i = 0; i < m_records.size();) {
        if (m_records[i].Info.BaseCount != 0 && m_records[i].Info.Key == key) {
            m_records.erase(m_records.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

HRESULT CTextRubyInfoBuffer::MergeFrom(const CTextRubyInfoBuffer* other, uint32_t a, uint32_t b) {
    if (!other || other == this) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    // Removals run first, over the whole source, so they hit only rubies that were already here.
    // If the source holds a marker for key 5 and a new ruby with key 5, the old ruby goes and the
    // new one stays, whatever their order.
    for (const SRecord& r : other->m_records) {
        if (r.Info.BaseCount != 0) continue;
        // Key 0 in a marker means all rubies. Once the list is empty no other marker can have an
        // effect, so the scan ends.
        if (r.Info.Key == 0) {
            Clear();
            break;
        }
        RemoveKey(r.Info.Key);
    }
    for (uint32_t i = 0; i < other->m_records.size(); ++i) {
        STextRubyInfo r;
        // The shift works on a local copy, leaving the source unchanged. Markers are appended too,
        // and AddRuby makes all the merged records unapplied.
        other->GetRecord(i, &r);
        Shift(&r.Paragraph, &r.Offset, a, b);
        HRESULT hr = AddRuby(&r);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

void CTextRubyInfoBuffer::ShiftPositions(uint32_t a, uint32_t b) {
    for (SRecord& r : m_records) {
        // Removal markers are identified by key, not by place, so they are not moved.
        if (r.Info.BaseCount != 0) Shift(&r.Info.Paragraph, &r.Info.Offset, a, b);
    }
}

// Covers removal markers as well, so Write then saves them along with the rubies, each with a text
// length of 0.
void CTextRubyInfoBuffer::MarkAllApplied() {
    for (SRecord& r : m_records) r.Info.Applied = 1;
}

uint32_t CTextRubyInfoBuffer::CountApplied() const {
    return CountIf(m_records, [](const SRecord& r) { return r.Info.Applied != 0; });
}
