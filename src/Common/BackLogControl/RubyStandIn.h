// STAND-IN for the ruby range buffer of the text attribute buffers, holding only what the
// text history needs: adding, copying, the "RUBY" save chunk and applying to a text field.
// The lead replaces this file with the message text's own buffer.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Common/TextControl/TextAttributes.h"

class CTextField;

constexpr uint32_t kRubyTextLimit = 1024;  // longest stored ruby text in bytes

// One ruby range: base characters at (paragraph, offset) carrying a Shift-JIS ruby text.
// A base count of 0 marks a removal and carries no text.
struct STextRubyInfo {
    uint32_t Key;
    uint16_t Paragraph;
    uint16_t Offset;
    uint16_t BaseCount;
    uint16_t Flags;
    uint32_t TextLength;
    const char* Text;
    uint8_t Applied;
};

class CTextRubyInfoBuffer {
public:
    CTextRubyInfoBuffer() = default;
    virtual ~CTextRubyInfoBuffer() = default;
    CTextRubyInfoBuffer(const CTextRubyInfoBuffer&) = delete;
    CTextRubyInfoBuffer& operator=(const CTextRubyInfoBuffer&) = delete;

    HRESULT AddRecord(const STextRubyInfo* record);  // keeps the applied flag
    HRESULT AddRuby(const STextRubyInfo* record);    // applied flag clear
    void Clear() { m_records.clear(); }
    HRESULT CopyFrom(const CTextRubyInfoBuffer* other);
    void MarkAllApplied();
    HRESULT Write(HANDLE file, uint32_t* written);
    HRESULT Read(HANDLE file, uint32_t* read);
    HRESULT Apply(CTextField* field, uint16_t paragraph, uint16_t offset, uint32_t fontId, uint16_t fontSize,
                  uint16_t fontWeight, const STextCharAttributes* attributes);

    uint32_t GetCount() const { return static_cast<uint32_t>(m_records.size()); }
    // The record at index with its text pointer into the buffer; false past the end.
    bool GetRecord(uint32_t index, STextRubyInfo* record) const;

private:
    struct SEntry {
        STextRubyInfo Info;
        std::string Text;
    };
    std::vector<SEntry> m_records;
};
