// The cache of compiled scenario files of one script thread: up to ten loaded files, most
// recently used first, each with the MD5 digest of its bytes.
#pragma once
#include <windows.h>
#include <cstdint>
#include <list>

#include "Common/ScenarioControl/cdreader/CdReader3.h"

constexpr uint32_t kScenarioCacheEntries = 10;
constexpr uint32_t kScenarioNameChars = 128;

class CScenarioFile {
public:
    struct SEntry {
        CCdReader3Factor Reader;
        wchar_t Name[kScenarioNameChars + 1];
        uint8_t Digest[16];
        FILETIME FileTime;
    };

    CScenarioFile();
    virtual ~CScenarioFile();
    CScenarioFile(const CScenarioFile&) = delete;
    CScenarioFile& operator=(const CScenarioFile&) = delete;

    // The loaded file of that name (without ".bin"), loaded from "vek.arc" when not cached.
    HRESULT Get(const wchar_t* name, CCdReader3Factor** reader, uint8_t* digest);
    void Clear();
    uint32_t GetCount() const { return static_cast<uint32_t>(m_entries.size()); }
    // Names in list order (most recently used first), for tests and the debug view.
    const wchar_t* GetName(uint32_t index) const;

private:
    static HRESULT Load(const wchar_t* name, SEntry* entry);
    std::list<SEntry*> m_entries;
};
