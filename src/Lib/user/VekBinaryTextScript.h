// Binary text script: Shift-JIS (code page 932) text in which a byte below 0x20 opens a
// control code with a fixed number of argument bytes. Text is held line by line in a record
// buffer ({uint32 count, then per record uint32 length and the bytes}), owned by CVbtsStream,
// which appends, commits and rolls back text and reads and writes the "VBTS" stream form:
//
//   "VBTS", uint32 data length, uint32 record count at the mark, uint32 length of the mark's
//   last record, CRC-16 of those 16 bytes (high byte first); then, when the data length is
//   not 0, the record buffer's used bytes and their CRC-16.
#pragma once
#include <windows.h>

#include <cstdint>

class IRFile;
class IRWFile;

constexpr uint32_t VBTS_MAGIC_SIZE = 4;
constexpr uint32_t VBTS_HEADER_SIZE = 18;                  // magic, three words, CRC
constexpr uint32_t VBTS_DEFAULT_RECORD_LIMIT = 0x10000000;  // largest last record after an append
constexpr uint32_t VBTS_TEXT_LIMIT = 1024;                  // bytes of one AppendText
constexpr HRESULT E_VBTS_DAMAGED = static_cast<HRESULT>(0x8007049C);

// ---- Elements ----------------------------------------------------------------

inline bool IsBinaryTextLeadByte(uint8_t b) { return IsDBCSLeadByteEx(932, b) != FALSE; }

uint32_t GetBinaryTextCodeArgLength(uint8_t code, const uint8_t* args);
int32_t GetBinaryTextCodeWidth(uint8_t code, const uint8_t* args);
int32_t GetBinaryTextCode3Width(const uint8_t* args);
bool SetBinaryTextCode3Widths(int32_t w0, int32_t w1, int32_t w2);

// Byte length of the element at p: 1 + argument length for a code, 2 for a lead byte, else 1.
inline uint32_t GetBinaryTextElementLength(const uint8_t* p) {
    if (*p < 0x20) return 1 + GetBinaryTextCodeArgLength(*p, p + 1);
    return IsBinaryTextLeadByte(*p) ? 2 : 1;
}

// Display width of the first n bytes; 0 for null or n = 0; -1 when an element runs past n.
int32_t GetBinaryTextWidthN(const uint8_t* bytes, uint32_t n);
// The same for a length-prefixed record (uint32 length, then the bytes); 0 for null.
int32_t GetBinaryTextWidth(const uint8_t* record);

// ---- Stream --------------------------------------------------------------------

class CVbtsStream {
public:
    CVbtsStream();
    explicit CVbtsStream(uint32_t recordLimit);
    virtual ~CVbtsStream();
    CVbtsStream(const CVbtsStream&) = delete;
    CVbtsStream& operator=(const CVbtsStream&) = delete;

    void Clear();
    void FreeBuffer();
    HRESULT Resize(uint32_t capacity);
    HRESULT Reserve(uint32_t n);

    HRESULT AppendRecord(const uint8_t* record, bool newRecord);
    HRESULT AppendRecords(uint32_t count, const uint8_t* records);
    HRESULT AppendStream(const uint8_t* buffer);
    HRESULT AppendText(const char* text);
    HRESULT AppendLineBreak();
    HRESULT Commit();
    HRESULT DiscardUncommitted();

    HRESULT Read(IRFile* file);
    HRESULT Write(IRWFile* file) const;
    HRESULT ReadFromFile(const wchar_t* path);
    HRESULT WriteToFile(const wchar_t* path) const;
    // The stream form from (and into) memory, with the same checks as Read and Write.
    HRESULT ReadMemory(const void* data, uint32_t size, uint32_t* consumed);
    HRESULT WriteMemory(uint8_t* out, uint32_t capacity, uint32_t* written) const;
    uint32_t GetStreamFormSize() const { return VBTS_HEADER_SIZE + (m_used ? m_used + 2 : 0); }

    HRESULT CopyFrom(const CVbtsStream* other);

    // Read-back: mode 0 the whole text, mode 1 the text after the mark.
    uint32_t GetUncommittedSize(uint32_t* lineBytes, uint32_t* tailBytes) const;
    int32_t GetText(uint32_t mode, char* dst, uint32_t capacity) const;
    int32_t GetLine(uint32_t mode, uint32_t index, char* dst, uint32_t capacity) const;

    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetUsedLength() const { return m_used; }
    const uint8_t* GetBuffer() const { return m_buffer; }
    uint32_t GetRecordCount() const;
    uint32_t GetMarkCount() const { return m_markCount; }
    uint32_t GetMarkLength() const { return m_markLength; }
    uint32_t GetMarkOffset() const { return m_markOffset; }
    uint32_t GetLastRecordOffset() const { return m_lastOffset; }
    uint32_t GetRecordLimit() const { return m_recordLimit; }
    // Record index (from 0) as a length-prefixed record, or null past the end.
    const uint8_t* GetRecord(uint32_t index) const;

private:
    struct SSource;
    HRESULT ReadFrom(SSource& source);
    HRESULT ReadForm(SSource& source);
    uint32_t ReadWord(uint32_t offset) const;
    void WriteWord(uint32_t offset, uint32_t value);
    uint32_t RecordOffset(uint32_t index) const;  // offset of record index, or the used length past the end
    bool CopyRecordBytes(uint32_t offset, uint32_t skip, char* dst, uint32_t* at, uint32_t capacity) const;

    uint32_t m_capacity;
    uint32_t m_used;
    uint8_t* m_buffer;
    uint32_t m_markCount;
    uint32_t m_markLength;
    uint32_t m_markOffset;
    uint32_t m_lastOffset;
    uint32_t m_recordLimit;
};
