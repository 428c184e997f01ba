// Variable definitions {id, name} held sorted by name, with an iteration cursor and a keyed
// stream form ("sVAR" of "eVAR" entries); the digest tail of a file; a digest of a name
// and a number.
#pragma once
#include <windows.h>
#include <cstdint>
#include <map>
#include <string>

constexpr uint32_t kVariableNameChars = 64;

struct ScenarioVariableDef {
    uint16_t Id;
    wchar_t Name[kVariableNameChars + 1];
};

class CVekVariableDataBase {
public:
    CVekVariableDataBase();
    virtual ~CVekVariableDataBase();
    CVekVariableDataBase(const CVekVariableDataBase&) = delete;
    CVekVariableDataBase& operator=(const CVekVariableDataBase&) = delete;

    void Clear();
    HRESULT Add(const ScenarioVariableDef* entry);
    const ScenarioVariableDef* Find(const wchar_t* name) const;
    bool First(ScenarioVariableDef* entry);
    bool Next(ScenarioVariableDef* entry);
    uint32_t GetCount() const { return static_cast<uint32_t>(m_entries.size()); }

    HRESULT SetKey(const uint8_t* key, uint32_t length);
    HRESULT Read(HANDLE file);
    HRESULT ReadFromPath(const wchar_t* path);
    HRESULT Write(HANDLE file);
    HRESULT WriteToPath(const wchar_t* path);

private:
    HRESULT Transfer(HANDLE file, void* bytes, uint32_t n, uint16_t* crc, bool writing);

    std::map<std::wstring, ScenarioVariableDef> m_entries;
    std::map<std::wstring, ScenarioVariableDef>::const_iterator m_cursor;
    uint8_t* m_key;
    uint32_t m_keyLength;
    uint32_t m_streamStart;
    uint32_t m_streamAt;  // bytes of the current stream block transferred so far
};

// Writes the MD5 of the first size - 16 bytes (read from the current position) after them.
bool SealFileDigest(HANDLE file, uint32_t size);
bool SealFileDigestByName(const wchar_t* path);
// MD5 over the name's UTF-16 bytes followed by the number's 4 bytes.
bool DigestNameAndNumber(int32_t number, const wchar_t* name, uint8_t digest[16]);
