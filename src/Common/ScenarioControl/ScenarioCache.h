// Keyed scenario files: whole files of 12-byte instructions with a label table, each file
// guarded by a 16-byte execution key and an MD5 tail, with an optional companion data file
// for the instructions' parameters. CScenario keeps up to three loaded files and a cursor
// on the current instruction.
//
// The execution key of a file is MD5(key value as UTF-16LE, file id as 4 bytes LE) (see
// DigestNameAndNumber). The key value is a setting: the registry value "ScenarioKey" of the
// installation key when present, else kDefaultScenarioKeyValue ("Velmora").
#pragma once
#include <windows.h>
#include <cstdint>
#include <list>

#include "Common/ScenarioControl/ScenarioCacheFormat.h"

constexpr uint32_t kScenarioKeyValueChars = 63;
constexpr wchar_t kDefaultScenarioKeyValue[] = L"Velmora";

// The key value setting; null, empty or an over-long text restores the default.
void SetScenarioKeyValue(const wchar_t* value);
const wchar_t* GetScenarioKeyValue();
// The 16-byte execution key of a file id under a key value.
void DeriveScenarioExecutionKey(uint32_t fileId, const wchar_t* keyValue, uint8_t key[kScenarioCacheKeyBytes]);

class CScenarioData {
public:
    CScenarioData();
    virtual ~CScenarioData();
    CScenarioData(const CScenarioData&) = delete;
    CScenarioData& operator=(const CScenarioData&) = delete;

    HRESULT Load(const wchar_t* path, uint32_t fileId, const wchar_t* keyValue);
    // The same on a file already open for reading (the caller keeps the handle); path is kept
    // as the entry's path.
    HRESULT LoadFromFile(HANDLE file, const wchar_t* path, uint32_t fileId, const wchar_t* keyValue);
    // Reads the key (0x8007049C when it differs) and tells whether this entry already holds
    // the content whose stamp follows it.
    HRESULT CheckKey(HANDLE file, uint32_t fileId, const wchar_t* keyValue, bool* loaded);
    bool LoadDataFile(const wchar_t* path, const uint8_t* stamp);
    void Free();

    bool IsLoaded() const { return m_image != nullptr; }
    uint32_t GetFileId() const { return m_fileId; }
    const wchar_t* GetPath() const { return m_path; }
    const wchar_t* GetName() const { return m_name; }
    const uint8_t* GetStamp() const { return m_stamp; }
    uint32_t GetLabelCount() const { return m_labelCount; }
    const uint8_t* GetLabel(uint32_t index) const { return m_labels + index * kScenarioCacheLabelSize; }
    const uint8_t* GetCodeStart() const { return m_code; }
    uint32_t GetCodeBytes() const { return m_codeBytes; }
    uint32_t GetThirdCount() const { return m_thirdCount; }
    const wchar_t* GetDataPath() const { return m_dataPath; }
    const uint8_t* GetDataImage() const { return m_dataImage; }
    uint32_t GetDataSize() const { return m_dataSize; }
    const wchar_t* GetDataFileName() const { return m_dataPath + m_dataNameIndex; }
    // The parameters an instruction points at: null without a data file or when its offset
    // leaves the parameter data.
    const uint8_t* GetParams(const uint8_t* instruction) const;

    const SYSTEMTIME& GetLoadTime() const { return m_loadTime; }
    uint64_t GetLoadOrder() const { return m_loadOrder; }

private:
    void FreeDataFile();

    uint32_t m_fileId;
    SYSTEMTIME m_loadTime;
    uint64_t m_loadOrder;  // ties of equal load times go to the earlier load
    uint8_t* m_image;
    uint32_t m_size;
    const uint8_t* m_stamp;
    const uint8_t* m_labels;
    uint32_t m_labelCount;
    const uint8_t* m_code;
    uint32_t m_codeBytes;
    const uint8_t* m_codeEnd;
    uint32_t m_thirdCount;
    wchar_t m_path[MAX_PATH];
    wchar_t m_name[kScenarioCacheNameBytes + 1];
    uint8_t* m_dataImage;
    uint32_t m_dataSize;
    uint32_t m_paramStart;
    wchar_t m_dataPath[MAX_PATH + 1];
    uint32_t m_dataNameIndex;
};

class CScenario {
public:
    static constexpr uint32_t kCapacity = 3;

    CScenario();
    virtual ~CScenario();
    CScenario(const CScenario&) = delete;
    CScenario& operator=(const CScenario&) = delete;

    HRESULT Open(const wchar_t* path, uint32_t fileId, const wchar_t* keyValue);
    // The same with the key value setting.
    HRESULT Open(const wchar_t* path, uint32_t fileId) { return Open(path, fileId, GetScenarioKeyValue()); }
    // Loads the current file's companion data file (its stamp must match).
    bool LoadDataFile(const wchar_t* path);

    // One instruction on; true when it went past the last one back to the first.
    bool Next();
    int32_t CountSameCommand(uint16_t command) const;
    bool GoToInstruction(int32_t index);
    bool SetOffset(int32_t offset);
    bool GetLabel(int32_t index, uint32_t out[3]) const;
    bool GoToLabel(int32_t index);
    uint16_t Reset();

    CScenarioData* GetCurrentData() const { return m_data; }
    uint32_t GetEntryCount() const { return static_cast<uint32_t>(m_entries.size()); }
    int32_t GetIndex() const { return m_index; }
    uint16_t GetCommand() const;  // 0xFFFF without current data
    const uint8_t* GetInstruction() const { return m_current; }
    const wchar_t* GetScenarioName() const;
    const wchar_t* GetDataPath() const;
    const wchar_t* GetDataFileName() const;
    const uint8_t* GetParams() const { return m_params; }
    const uint8_t* GetParamsBody() const { return m_params ? m_params + kScenarioDataParamMinBytes : nullptr; }
    uint32_t GetParamsValue() const;

private:
    void MoveTo(uint32_t offset);

    std::list<CScenarioData*> m_entries;
    CScenarioData* m_data;
    const uint8_t* m_current;
    int32_t m_index;
    const uint8_t* m_params;
};

// The unscrambled name of a scenario file, read without loading it (capacity in characters).
bool ReadScenarioName(const wchar_t* path, wchar_t* out, uint32_t capacity);
