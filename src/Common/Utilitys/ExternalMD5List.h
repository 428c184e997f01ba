// A list of file names with the MD5 digest each file is expected to have, read from
// a definition file of statements: file "name" "32 hexadecimal digits";
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

struct SExternalMD5Entry {
    wchar_t Name[260];  // at most 259 characters
    uint8_t Digest[16];
};

class CExternalMD5List {
public:
    CExternalMD5List();
    virtual ~CExternalMD5List();

    HRESULT LoadFromFile(const wchar_t* path, bool binary);
    HRESULT Load(HANDLE file, uint32_t size, bool binary);
    HRESULT Add(const SExternalMD5Entry& entry);
    bool Contains(const wchar_t* name) const;
    const SExternalMD5Entry* Find(const wchar_t* name) const;
    void Clear();
    size_t GetCount() const { return m_entries.size(); }

private:
    // Names compare without regard to letter case in the system's default locale.
    struct SNameLess {
        bool operator()(const std::wstring& a, const std::wstring& b) const;
    };
    std::map<std::wstring, SExternalMD5Entry, SNameLess> m_entries;
};
