// The text history behind the back log: every shown message as display lines of limited
// byte width, each keeping the message's voice ids, its font and its ruby; trimmed to a
// maximum number of lines, saved as a "TREC" block with one "TLIN" chunk per line.
#pragma once
#include <windows.h>

#include <cstdint>
#include <deque>

#include "Common/TextControl/TextInfoBuffer.h"
#include "Common/BackLogControl/TextHistoryFormat.h"
#include "Common/ScenarioControl/ScenarioUtility.h"

class CTextLine {
public:
    CTextLine();
    virtual ~CTextLine() = default;
    CTextLine(const CTextLine&) = delete;
    CTextLine& operator=(const CTextLine&) = delete;

    void Reset();
    // Fills the line with one piece of a message record and the ruby of its message line
    // that starts within the piece. The piece covers the record's columns from pieceColumn
    // for pieceWidth columns (0xFFFFFFFF: to the record's end); ruby columns are then counted
    // from the piece's start, and a ruby running past the piece's end is cut at it.
    HRESULT Set(const uint8_t* bytes, uint32_t length, uint32_t voiceCount, const uint32_t* voiceIds,
                uint16_t number, uint32_t font, uint16_t kind, const CTextRubyInfoBuffer* ruby, uint32_t firstLine,
                uint32_t firstColumn, int32_t lineMatch, uint32_t pieceColumn = 0, uint32_t pieceWidth = 0xFFFFFFFF);
    const char* GetText() const { return m_text.GetBytes(); }
    int32_t GetTextLength() const { return m_text.GetLength(); }
    HRESULT CopyFrom(const CTextLine* other);
    HRESULT Write(IRWFile* file);
    HRESULT Read(IRFile* file);

    uint32_t GetVoiceCount() const { return m_voiceCount; }
    uint32_t GetVoiceId(uint32_t index) const { return index < kTextLineMaxVoices ? m_voiceIds[index] : 0; }
    uint16_t GetKind() const { return m_kind; }
    uint16_t GetNumber() const { return m_number; }
    uint32_t GetFont() const { return m_font; }
    const CTextRubyInfoBuffer& GetRuby() const { return m_ruby; }
    CTextRubyInfoBuffer& GetRuby() { return m_ruby; }

private:
    uint32_t m_voiceCount;
    uint32_t m_voiceIds[kTextLineMaxVoices];
    uint32_t m_reserved;
    uint16_t m_kind;
    uint16_t m_number;
    CVekString m_text;
    CTextRubyInfoBuffer m_ruby;
    uint32_t m_font;
};

class CTextRecord {
public:
    CTextRecord();
    virtual ~CTextRecord();
    CTextRecord(const CTextRecord&) = delete;
    CTextRecord& operator=(const CTextRecord&) = delete;

    // Adds one shown message. records: recordCount length-prefixed binary text records
    // (uint32 length, then the bytes), one per message line.
    HRESULT Add(const uint8_t* records, uint32_t recordCount, uint32_t voiceCount, const uint32_t* voiceIds,
                uint32_t textFont, uint32_t nameFont, uint32_t nameFlag, const CTextRubyInfoBuffer* ruby,
                uint32_t firstLine, uint32_t firstColumn);
    HRESULT AddBlankLines(uint32_t n);
    void SetMark();
    CTextLine* GetLine(uint32_t index) const;
    uint32_t GetLineCount() const { return static_cast<uint32_t>(m_lines.size()); }
    HRESULT SetMaxLines(uint32_t n);
    HRESULT SetWrapWidth(uint32_t bytes);
    void Clear();
    void TrimToMessageStart();
    HRESULT Write(IRWFile* file);
    HRESULT Read(IRFile* file);
    HRESULT CopyFrom(const CTextRecord* other);

    uint32_t GetMaxLines() const { return m_maxLines; }
    uint32_t GetWrapWidth() const { return m_wrapWidth; }
    uint16_t GetMessageNumber() const { return m_messageNumber; }
    uint32_t GetLastMessageRecords() const { return m_lastMessageRecords; }
    uint32_t GetLinesSinceMark() const { return m_linesSinceMark; }
    uint16_t GetMarkMessageNumber() const { return m_markMessageNumber; }
    uint32_t GetMarkMessageRecords() const { return m_markMessageRecords; }
    void SetMessageNumberForTest(uint16_t number) { m_messageNumber = number; }

private:
    void Append(CTextLine* line);  // at the newest end, under the line limit
    void LimitLinesSinceMark();

    std::deque<CTextLine*> m_lines;
    uint32_t m_maxLines;
    uint32_t m_wrapWidth;
    uint16_t m_messageNumber;
    uint32_t m_lastMessageRecords;
    uint32_t m_linesSinceMark;
    uint16_t m_markMessageNumber;
    uint32_t m_markMessageRecords;
};

// The number of set bits among the lowest n bits of value (n of 0 or above 31: all 32).
uint32_t CountLowBits(uint32_t value, uint32_t n);
