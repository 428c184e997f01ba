// Read-text flags: named rows of bits, one row per scenario file and one bit per text of
// that file, kept across all plays so that skipping can tell read text from unread text.
// Rows grow on demand in steps of 64 words (2048 bits), up to 640000 words.
//
// Save block "SWTC" (little-endian; CRC-16 stored high byte first after what it covers):
//   "SWTC", uint32 row count, CRC-16 of those 8 bytes;
//   per row, in name order: the first 64 UTF-16 code units of the name (128 bytes, zero-filled
//   behind a shorter name), uint32 byte length L = 4 x word count, CRC-16 of name and length;
//   when L is not 0, the L bytes of words and their CRC-16.
// A name of 64 characters or more is stored cut to 64 code units and read back cut; rows whose
// stored names come out equal are merged on reading (their bits ORed together).
//
// The fixed tables (CBitSwitch, CFixedFlagTable) are an older form of the same record.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

constexpr uint32_t BIT_SWITCH_ROW_LIMIT = 640000;            // words of one row
constexpr uint32_t BIT_SWITCH_GROW_STEP = 64;                // words
constexpr uint32_t BIT_SWITCH_NAME_LIMIT = 128;              // characters of a row name
constexpr uint32_t BIT_SWITCH_STORED_NAME = 64;              // code units of a stored name
constexpr uint32_t BIT_SWITCH_READ_LIMIT = 4 * BIT_SWITCH_ROW_LIMIT;  // bytes of a stored row

class CBitSwitchDynamic {
public:
    struct SRow {
        std::vector<uint32_t> Words;
    };

    CBitSwitchDynamic() = default;
    virtual ~CBitSwitchDynamic() { Clear(); }
    CBitSwitchDynamic(const CBitSwitchDynamic&) = delete;
    CBitSwitchDynamic& operator=(const CBitSwitchDynamic&) = delete;

    bool IsSet(const wchar_t* name, uint32_t bit) const;
    HRESULT SetBit(const wchar_t* name, uint32_t bit);
    void ClearBit(const wchar_t* name, uint32_t bit);
    void Clear() { m_rows.clear(); }
    HRESULT AddRow(const wchar_t* name, SRow** row);
    HRESULT GrowRow(SRow* row, uint32_t words);
    HRESULT Write(HANDLE file) const;
    HRESULT Read(HANDLE file);

    uint32_t GetRowCount() const { return static_cast<uint32_t>(m_rows.size()); }
    const SRow* FindRow(const wchar_t* name) const;

private:
    std::map<std::wstring, SRow> m_rows;
};

// The read-text flags and the second set saved with them in the global save.
extern CBitSwitchDynamic g_ReadTextFlags[2];

// ---- Fixed tables ----------------------------------------------------------------------

// Rows of fixed bit counts in one block; saved as "SWTC", uint32 byte size, the words and
// one CRC-16 over all three.
class CBitSwitch {
public:
    CBitSwitch() = default;
    virtual ~CBitSwitch() { Free(); }
    CBitSwitch(const CBitSwitch&) = delete;
    CBitSwitch& operator=(const CBitSwitch&) = delete;

    bool Create(const uint32_t* bitCounts, uint32_t rowCount);
    void Free();
    bool IsValid(uint32_t row, uint32_t bit) const;
    bool IsSet(uint32_t row, uint32_t bit) const;
    void SetBit(uint32_t row, uint32_t bit);
    void ClearBit(uint32_t row, uint32_t bit);
    void SetAll();
    void ClearAll();
    bool Write(HANDLE file) const;
    bool Read(HANDLE file);

    uint32_t GetRowCount() const { return static_cast<uint32_t>(m_rowStart.size()); }
    uint32_t GetByteSize() const { return static_cast<uint32_t>(m_words.size() * 4); }

private:
    std::vector<uint32_t> m_rowStart;  // first word of each row
    std::vector<uint32_t> m_rowWords;  // word count of each row
    std::vector<uint32_t> m_words;
};

void ReportBitSwitchCapacity(uint32_t row, uint32_t bit);

// 200 rows: row 0 of 82 words, rows 1-199 of 7 words (1475 words); saved as the uint32 total
// word count and the words, with neither tag nor CRC.
class CFixedFlagTable {
public:
    static constexpr uint32_t ROWS = 200;
    bool Create();
    void Free();
    bool IsSet(uint32_t row, uint32_t bit) const;
    void SetBit(uint32_t row, uint32_t bit);
    void ClearBit(uint32_t row, uint32_t bit);
    bool Write(HANDLE file) const;
    bool Read(HANDLE file);
    static uint32_t RowWords(uint32_t row) { return row == 0 ? 82 : 7; }
    static uint32_t TotalWords() { return 82 + 7 * (ROWS - 1); }

private:
    bool Valid(uint32_t row, uint32_t bit) const { return row < ROWS && !m_rows[row].empty() && bit / 32 < m_rows[row].size(); }
    std::vector<uint32_t> m_rows[ROWS];
};
