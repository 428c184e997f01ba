// Compiled scenario files: CCdReader3Factor loads and checks a whole file into one memory
// block; CCdReader31 is a reading position in a loaded file (one per script thread).
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/ScenarioControl/ScenarioFormat.h"

class CCdReader3Factor {
public:
    CCdReader3Factor();
    virtual ~CCdReader3Factor();
    CCdReader3Factor(const CCdReader3Factor&) = delete;
    CCdReader3Factor& operator=(const CCdReader3Factor&) = delete;

    // Reads and checks the file at the handle's position; size is the content's size, which
    // bounds every block. Closes the handle on success; on failure the caller keeps it.
    virtual HRESULT Open(HANDLE file, uint32_t size);
    virtual HRESULT OpenOther(HANDLE file, uint32_t size);  // older form: E_NOTIMPL
    virtual void Free();

    bool IsLoaded() const { return m_block != nullptr; }
    // Entries of table k (0..2): pointers to {int32 value, uint32 length, name bytes}, unmasked.
    const uint8_t* const* GetTable(uint32_t k) const { return k < kScenarioTableCount ? m_tables[k] : nullptr; }
    uint32_t GetTableCount(uint32_t k) const { return k < kScenarioTableCount ? m_counts[k] : 0; }
    const uint8_t* GetCodeStart() const { return m_code; }
    const uint8_t* GetDataStart() const { return m_data; }
    uint32_t GetCodeBytes() const { return m_codeBytes; }
    uint32_t GetDataBytes() const { return m_dataBytes; }
    SIZE_T GetBlockSize() const { return m_blockSize; }
    // Takes over a fixed global block that an older-form reader filled and checked: the
    // tables' pointer arrays (null for an absent table), the code and the data lie inside it.
    void Adopt(void* block, const uint8_t** const tables[kScenarioTableCount], const uint32_t counts[kScenarioTableCount],
               const uint8_t* code, uint32_t codeBytes, const uint8_t* data, uint32_t dataBytes);

private:
    HRESULT Load(HANDLE file, uint32_t size);

    void* m_block;
    SIZE_T m_blockSize;
    const uint8_t** m_tables[kScenarioTableCount];
    uint32_t m_counts[kScenarioTableCount];
    const uint8_t* m_code;
    const uint8_t* m_data;
    uint32_t m_codeBytes;
    uint32_t m_dataBytes;
};

// Index of the entry named like the name (converted to Shift-JIS, cut at 1024 bytes), or -1.
int32_t LookUpName(const uint8_t* const* table, uint32_t count, const wchar_t* name);
// The entry's value (a code offset), or -1 when the name is missing.
int32_t LookUpLabel(const uint8_t* const* table, uint32_t count, const wchar_t* name);
// Fields of a table entry.
int32_t GetEntryValue(const uint8_t* entry);
uint32_t GetEntryNameLength(const uint8_t* entry);
const char* GetEntryName(const uint8_t* entry);

class CCdReader31 {
public:
    CCdReader31();
    virtual ~CCdReader31();

    // Points at a loaded file: position at the code start, data cursor at the data start.
    void Attach(CCdReader3Factor* file);
    void Detach();
    CCdReader3Factor* GetFile() const { return m_file; }
    bool IsReady() const { return m_file && m_file->IsLoaded(); }

    // Steps to the next record; 1 when it wrapped to the first record.
    int32_t NextCommand();
    // Positions at code start + offset; an offset beyond the code is taken as 0. The end
    // of the code (a label after the last command) is a position too, with no record.
    void SetPosition(uint32_t offset);
    // Positions at a saved offset: false (nothing changed) unless it is a multiple of 8
    // inside the code block or its end.
    bool SetCheckedPosition(int64_t offset);
    // At the end of the code: there is no record, and the next step wraps to the first.
    bool IsAtEnd() const;
    uint32_t GetOffset() const;
    // Seeks a label of table 1 (the form with table 3 for returns); false when it is missing.
    bool SeekLabel(const wchar_t* label);
    bool SeekLabelInTable(const wchar_t* label, uint32_t table);

    uint16_t GetCode() const;
    uint16_t GetShortValue() const;
    int32_t GetLongValue() const;
    // The current position; at the end of the code it lies past the last record.
    const uint8_t* GetRecord() const { return m_current; }
    uint16_t GetLastCode() const { return m_lastCode; }

    // Data cursor.
    const uint8_t* GetDataCursor() const { return m_cursor; }
    // Moves the cursor to data start + offset; false when that lies outside the data block.
    bool SetDataCursor(int64_t offset);
    // Copies n unmasked bytes at the cursor and a 0 byte (buffer of n + 1); false when the
    // bytes run past the data block.
    bool ReadString(char* buffer, uint32_t n);
    // A block {int32 n, n bytes} at the cursor; null (false) when it runs past the data block.
    bool ReadBlock(const uint8_t** bytes, int32_t* length);
    uint32_t CountRepeats(uint16_t number) const;
    // A string whose length and bytes are masked with a key, converted from code page 932.
    bool ReadWideString(wchar_t* buffer, uint32_t* capacity, uint8_t key);

private:
    CCdReader3Factor* m_file;
    const uint8_t* m_current;
    const uint8_t* m_cursor;
    uint16_t m_lastCode;
};
