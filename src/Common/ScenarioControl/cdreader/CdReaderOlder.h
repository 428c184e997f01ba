// Earlier generations of the compiled-data readers. Each loads a whole file into one fixed
// global block (a CCdReader3Factor takes it over) and keeps a reading position on it
// (a CCdReader31: current record, data cursor, code last stepped over). Every length, count
// and offset is checked against the file and its blocks before use (0x8007049C).
// The readers read from the handle's position; the caller keeps and closes the handle.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/ScenarioControl/cdreader/CdOlderFormat.h"
#include "Common/ScenarioControl/cdreader/CdReader3.h"

struct SNamedLayout;

class CCdReaderOlder {
public:
    CCdReaderOlder();
    virtual ~CCdReaderOlder();
    CCdReaderOlder(const CCdReaderOlder&) = delete;
    CCdReaderOlder& operator=(const CCdReaderOlder&) = delete;

    virtual HRESULT Open(HANDLE file, uint32_t size) = 0;
    virtual HRESULT OpenOther(HANDLE file, uint32_t size);  // E_NOTIMPL unless a form has one
    virtual void Free();

    bool IsLoaded() const { return m_image.IsLoaded(); }
    const CCdReader3Factor& Image() const { return m_image; }
    CCdReader3Factor& Image() { return m_image; }
    // The reading position: NextCommand, SetPosition, codes, the data cursor, the masked
    // string reader, CountRepeats and the keyed string reader.
    CCdReader31& Position() { return m_position; }
    const CCdReader31& Position() const { return m_position; }

    // n plain bytes at the data cursor and a 0 byte (buffer of n + 1).
    bool ReadBytes(char* buffer, uint32_t n);
    // n UTF-16 units at the data cursor and a 0 unit (buffer of n + 1).
    bool ReadChars(wchar_t* buffer, uint32_t n);

protected:
    // Makes the loaded block current and puts the position at its start.
    void Attach(void* block, const uint8_t** const tables[kScenarioTableCount], const uint32_t counts[kScenarioTableCount],
                const uint8_t* code, uint32_t codeBytes, const uint8_t* data, uint32_t dataBytes);

    CCdReader3Factor m_image;
    CCdReader31 m_position;
};

// Form 1: labels by number, every block checked.
class CCdReader1CRC : public CCdReaderOlder {
public:
    CCdReader1CRC();
    HRESULT Open(HANDLE file, uint32_t size) override;
    void Free() override;
    uint32_t GetLabelCount() const { return m_labelCount; }
    // The label's code offset, or -1 when the number has none.
    int32_t GetLabel(uint32_t number) const;
    bool SeekLabel(uint32_t number);

private:
    const uint8_t* m_labels;
    uint32_t m_labelCount;
};

// Form 2: one sorted name table; Open reads the plain form, OpenOther the checked one.
class CCdReader2 : public CCdReaderOlder {
public:
    HRESULT Open(HANDLE file, uint32_t size) override;
    HRESULT OpenOther(HANDLE file, uint32_t size) override;
    bool SeekLabel(const wchar_t* label);
    int32_t LookUpLabel(const wchar_t* label) const;

protected:
    HRESULT AttachNamed(HANDLE file, uint32_t available, const SNamedLayout& layout);

private:
    HRESULT Load(HANDLE file, uint32_t size, bool checked);
};

// Form 3: two masked name tables (table 1 labels, table 2 calls with arguments).
class CCdReader3 : public CCdReader2 {
public:
    HRESULT Open(HANDLE file, uint32_t size) override;
    HRESULT OpenOther(HANDLE file, uint32_t size) override;
    bool SeekLabelInTable(const wchar_t* label, uint32_t table);
};
