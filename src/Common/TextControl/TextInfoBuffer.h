// The attributes a message's text carries besides its characters: default-colour switches,
// font ranges, link ranges, indents and ruby. Each buffer is an ordered list of records
// positioned at (paragraph, offset) in the message (the paragraph is the record index of the
// binary text stream, the offset a display column in it); each applies its records to a text
// field, copies and shifts them, and writes and reads them as a tagged chunk:
//
//   tag (4 ASCII), uint32 record count N, CRC-16 of those 8 bytes (high byte first);
//   N records, each its fields little-endian followed by a CRC-16 of those fields.
//
//   "CDCl": paragraph u16, offset u16, colour index i32                                  (8)
//   "FONT": font id i32, paragraph u16, offset u16, count u16, size code i16,
//           text colour code u32, shadow colour code u32                                  (20)
//   "HYLK": link id u32, paragraph u16, offset u16, count u16, value 1 u32, value 2 u32,
//           data length u32 (at most 1024), data bytes                           (22 + data)
//   "INDT": paragraph u16, indent width u16                                               (4)
//   "RUBY": paragraph u16, offset u16, base count u16, ruby flags u16, key u32,
//           text length u32 (at most 1024), Shift-JIS text bytes                 (16 + text)
//
// Except for font records, a record carries an applied flag: new records start without it,
// MarkAllApplied (on commit) and Read set it, and Write saves only applied records, so text
// that was never committed leaves no attributes in a save. Font records are always saved.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "Common/TextControl/TextAttributes.h"

class IRFile;
class IRWFile;

class CTextField;

constexpr uint32_t TEXT_LINK_DATA_LIMIT = 1024;
constexpr uint32_t TEXT_RUBY_TEXT_LIMIT = 1024;

// ---- Records -------------------------------------------------------------------------

struct STextDefColorInfo {
    uint16_t Paragraph;
    uint16_t Offset;
    int32_t ColorIndex;
    uint8_t Applied;
};

// Size codes: 1..7 a percentage of the default size (25, 50, 75, 100, 150, 200, 300).
enum : int16_t { FONT_SIZE_SYSTEM = -3, FONT_SIZE_DEFAULT = -2, FONT_SIZE_LEAVE = -1 };
// Colour codes: up to 0xFFFFFF a COLORREF; these three name a colour.
enum : uint32_t { FONT_COLOR_LEAVE = 0xFF000000u, FONT_COLOR_DEFAULT = 0xFF000001u, FONT_COLOR_SYSTEM = 0xFF000002u };

struct STextFontInfo {
    int32_t FontId;  // -1 leaves the font
    uint16_t Paragraph;
    uint16_t Offset;
    uint16_t Count;
    int16_t SizeCode;
    uint32_t TextColor;
    uint32_t ShadowColor;
};

struct STextHyperlinkInfo {
    uint32_t LinkId;
    uint16_t Paragraph;
    uint16_t Offset;
    uint16_t Count;
    uint32_t Value1;
    uint32_t Value2;
    uint32_t DataLength;
    const uint8_t* Data;  // DataLength bytes (owned by the buffer once added)
    uint8_t Applied;
};

struct STextIndentInfo {
    uint16_t Paragraph;
    uint16_t Width;
    uint8_t Applied;
};

// A ruby record; base count 0 makes it a removal marker for MergeFrom (key 0: all ruby).
struct STextRubyInfo {
    uint32_t Key;
    uint16_t Paragraph;
    uint16_t Offset;
    uint16_t BaseCount;
    uint16_t Flags;
    const uint8_t* Text;  // block: uint32 byte length, then the Shift-JIS bytes (owned once added)
    uint8_t Applied;
};

// ---- Default-colour switches ("CDCl") ---------------------------------------------------

class CTextCharDefColorInfoBuffer {
public:
    CTextCharDefColorInfoBuffer() = default;
    virtual ~CTextCharDefColorInfoBuffer() = default;

    HRESULT Add(const STextDefColorInfo* record);
    HRESULT AddRecord(const STextDefColorInfo* record);
    void Clear() { m_records.clear(); }
    HRESULT Apply(CTextField* field, uint32_t paragraph, uint32_t offset) const;
    HRESULT Write(IRWFile* file, uint32_t* bytes) const;
    HRESULT Read(IRFile* file, uint32_t* bytes);
    HRESULT CopyFrom(const CTextCharDefColorInfoBuffer* other);
    HRESULT AppendShifted(const CTextCharDefColorInfoBuffer* other, uint32_t paragraphs, uint32_t offset);
    void ShiftPositions(uint32_t paragraphs, uint32_t offset);
    void MarkAllApplied();
    uint32_t CountApplied() const;

    static bool PositionToArrayElement(const STextDefColorInfo* source, uint16_t* destination, uint32_t* size);
    static bool FromPositionArray(const uint16_t* pairs, uint32_t count, CTextCharDefColorInfoBuffer* buffer,
                                  uint32_t* size);

    uint32_t GetCount() const { return static_cast<uint32_t>(m_records.size()); }
    const STextDefColorInfo* GetRecord(uint32_t index) const {
        return index < m_records.size() ? &m_records[index] : nullptr;
    }

private:
    std::vector<STextDefColorInfo> m_records;
};

// ---- Font ranges ("FONT") ----------------------------------------------------------------

// The default and system values a font range resolves its codes against.
struct STextFontDefaults {
    uint8_t GlyphLevel;
    int32_t DefaultSize;
    int32_t SystemSize;
    uint32_t DefaultTextColor;
    uint32_t SystemTextColor;
    uint32_t DefaultShadowColor;
    uint32_t SystemShadowColor;
};

class CTextFontInfoBuffer {
public:
    CTextFontInfoBuffer() = default;
    virtual ~CTextFontInfoBuffer() = default;

    HRESULT Add(const STextFontInfo* record);
    void Clear() { m_records.clear(); }
    HRESULT Apply(CTextField* field, uint32_t paragraph, uint32_t offset, const STextFontDefaults* defaults) const;
    HRESULT Write(IRWFile* file, uint32_t* bytes) const;
    HRESULT Read(IRFile* file, uint32_t* bytes);
    HRESULT CopyFrom(const CTextFontInfoBuffer* other);

    // Size of a code: 1..7 scale the default size, -3 system, -2 default, -1 gives 0 (leave).
    static bool ResolveSizeCode(int32_t defaultSize, int32_t systemSize, int32_t code, int32_t* size);
    // Colour of a code: up to 0xFFFFFF itself, FONT_COLOR_LEAVE -1, default or system value.
    static bool ResolveColorCode(uint32_t defaultColor, uint32_t systemColor, uint32_t code, int32_t* color);
    static const wchar_t* GetSizeCodeName(int32_t code);
    static bool FormatSizeCode(wchar_t* text, size_t capacity, int32_t code);
    static int32_t ScaleFontSize(int32_t size, int32_t code);

    uint32_t GetCount() const { return static_cast<uint32_t>(m_records.size()); }
    const STextFontInfo* GetRecord(uint32_t index) const { return index < m_records.size() ? &m_records[index] : nullptr; }

private:
    std::vector<STextFontInfo> m_records;
};

// ---- Link ranges ("HYLK") ----------------------------------------------------------------

class CTextHyperlinkInfoBuffer {
public:
    CTextHyperlinkInfoBuffer() = default;
    virtual ~CTextHyperlinkInfoBuffer() = default;

    HRESULT Add(const STextHyperlinkInfo* record);
    HRESULT AddRecord(const STextHyperlinkInfo* record);
    void Clear() { m_records.clear(); }
    HRESULT Apply(CTextField* field, uint32_t paragraph, uint32_t offset) const;
    HRESULT Write(IRWFile* file, uint32_t* bytes) const;
    HRESULT Read(IRFile* file, uint32_t* bytes);
    HRESULT CopyFrom(const CTextHyperlinkInfoBuffer* other);
    void MarkAllApplied();
    uint32_t CountApplied() const;

    // Copies the part after the first '?' (all without one), at most 64 characters.
    static bool GetLinkParameter(wchar_t* destination, const wchar_t* text, bool terminate);
    static bool AcceptLink(const void* record, void* context);

    uint32_t GetCount() const { return static_cast<uint32_t>(m_records.size()); }
    // The record with its data pointer into the buffer's own copy.
    bool GetRecord(uint32_t index, STextHyperlinkInfo* record) const;

private:
    struct SRecord {
        STextHyperlinkInfo Info;
        std::vector<uint8_t> Data;
    };
    std::vector<SRecord> m_records;
};

// ---- Indents ("INDT") ----------------------------------------------------------------------

class CTextIndentInfoBuffer {
public:
    CTextIndentInfoBuffer() = default;
    virtual ~CTextIndentInfoBuffer() = default;

    HRESULT Add(const STextIndentInfo* record);
    HRESULT AddRecord(const STextIndentInfo* record);
    void Clear() { m_records.clear(); }
    HRESULT Apply(CTextField* field, uint32_t paragraph, uint32_t width) const;
    HRESULT Write(IRWFile* file, uint32_t* bytes) const;
    HRESULT Read(IRFile* file, uint32_t* bytes);
    HRESULT CopyFrom(const CTextIndentInfoBuffer* other);
    HRESULT AppendShifted(const CTextIndentInfoBuffer* other, uint32_t paragraphs, uint32_t offset);
    void ShiftPositions(uint32_t paragraphs, uint32_t offset);
    void MarkAllApplied();
    uint32_t CountApplied() const;

    static bool PositionToArrayElement(const STextIndentInfo* source, uint16_t* destination, uint32_t* size);
    static bool FromPositionArray(const uint16_t* pairs, uint32_t count, CTextIndentInfoBuffer* buffer,
                                  uint32_t* size);

    uint32_t GetCount() const { return static_cast<uint32_t>(m_records.size()); }
    const STextIndentInfo* GetRecord(uint32_t index) const { return index < m_records.size() ? &m_records[index] : nullptr; }

private:
    std::vector<STextIndentInfo> m_records;
};

// ---- Ruby ("RUBY") -------------------------------------------------------------------------

class CTextRubyInfoBuffer {
public:
    CTextRubyInfoBuffer() = default;
    virtual ~CTextRubyInfoBuffer() = default;

    HRESULT AddRuby(const STextRubyInfo* record);
    HRESULT AddRecord(const STextRubyInfo* record);
    void Clear() { m_records.clear(); }
    HRESULT Apply(CTextField* field, uint32_t paragraph, uint32_t offset, uint32_t fontId, uint16_t fontSize,
                  uint16_t weight, const STextCharAttributes* attributes) const;
    HRESULT Write(IRWFile* file, uint32_t* bytes) const;
    HRESULT Read(IRFile* file, uint32_t* bytes);
    HRESULT CopyFrom(const CTextRubyInfoBuffer* other);
    HRESULT MergeFrom(const CTextRubyInfoBuffer* other, uint32_t paragraphs, uint32_t offset);
    HRESULT AppendShifted(const CTextRubyInfoBuffer* other, uint32_t paragraphs, uint32_t offset) {
        return MergeFrom(other, paragraphs, offset);
    }
    void ShiftPositions(uint32_t paragraphs, uint32_t offset);
    void RemoveKey(uint32_t key);
    void MarkAllApplied();
    uint32_t CountApplied() const;

    uint32_t GetCount() const { return static_cast<uint32_t>(m_records.size()); }
    // The record with its text pointer into the buffer's own block (null for a marker).
    bool GetRecord(uint32_t index, STextRubyInfo* record) const;

private:
    struct SRecord {
        STextRubyInfo Info;
        std::vector<uint8_t> Text;  // the block: uint32 length, bytes
    };
    std::vector<SRecord> m_records;
};

// A ruby text block (uint32 length, then the bytes) for a record.
std::vector<uint8_t> MakeRubyTextBlock(const char* sjisText);
