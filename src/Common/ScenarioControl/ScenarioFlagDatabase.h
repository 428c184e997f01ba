// Named groups of named flags read from a definition file. Inside a group the flags are
// numbered like an enumeration: 0, 1, 2, ... unless an "index" statement sets a number,
// after which counting goes on from it.
//
//   flags "name" "text" "number" {     a group; its key is "\"name\" @ text[number]"
//       flag "A";                      next automatic number
//       index 10;                      the number of the flag added last
//       comment "...";                 the comment of the flag added last
//       separator "---";               an entry of number -1
//   }
//
// A flags statement with fewer arguments takes an empty text and the number 0 for those
// missing.
#pragma once
#include <windows.h>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

constexpr uint32_t kScenarioFlagChars = 63;     // name, comment and group text, terminator apart
constexpr uint32_t kScenarioFlagKeyChars = 259;  // a group's key
constexpr HRESULT E_FLAG_EXISTS = static_cast<HRESULT>(0x80071392);  // the name is already there

struct ScenarioFlagEntry {
    int32_t Value;  // first, so that a pointer to an entry sets its number
    wchar_t Name[kScenarioFlagChars + 1];
    wchar_t Comment[kScenarioFlagChars + 1];
};

class CScenarioFlagInfoSet {
public:
    CScenarioFlagInfoSet();
    virtual ~CScenarioFlagInfoSet();
    CScenarioFlagInfoSet(const CScenarioFlagInfoSet&) = delete;
    CScenarioFlagInfoSet& operator=(const CScenarioFlagInfoSet&) = delete;

    HRESULT SetText(const wchar_t* text);
    const wchar_t* GetText() const { return m_text; }
    HRESULT SetNumber(int32_t number);
    int32_t GetNumber() const { return m_number; }

    HRESULT AddFlag(const wchar_t* name, int32_t value, const wchar_t* comment, ScenarioFlagEntry** out = nullptr);
    // 0 when removed, 1 when absent.
    HRESULT RemoveFlag(const wchar_t* name);
    void Clear();
    uint32_t GetFlagCount() const { return static_cast<uint32_t>(m_order.size()); }
    // In the order of addition; null at or beyond the count.
    const ScenarioFlagEntry* GetFlagByIndex(uint32_t index) const;
    bool HasFlag(const wchar_t* name) const { return FindFlag(name) != nullptr; }
    const ScenarioFlagEntry* FindFlag(const wchar_t* name) const;

private:
    std::map<std::wstring, ScenarioFlagEntry> m_entries;
    std::vector<ScenarioFlagEntry*> m_order;
    wchar_t m_text[kScenarioFlagChars + 1];
    int32_t m_number;
};

class CScenarioFlagDatabase {
public:
    CScenarioFlagDatabase();
    virtual ~CScenarioFlagDatabase();
    CScenarioFlagDatabase(const CScenarioFlagDatabase&) = delete;
    CScenarioFlagDatabase& operator=(const CScenarioFlagDatabase&) = delete;

    HRESULT AddSet(const wchar_t* key, CScenarioFlagInfoSet** out = nullptr);
    CScenarioFlagInfoSet* FindSet(const wchar_t* key) const;
    uint32_t GetSetCount() const { return static_cast<uint32_t>(m_sets.size()); }
    // In key order; null at or beyond the count.
    CScenarioFlagInfoSet* GetSetByIndex(uint32_t index) const;
    void Clear();

    // Replaces the content with the definition file at the handle's position (size bytes,
    // text or binary form). Groups read before a failing statement remain.
    HRESULT Load(HANDLE file, uint32_t size, bool binary);
    HRESULT LoadFile(const wchar_t* path, bool binary);
    static void ScenarioFlagMessageSink(const wchar_t* text);

    // State of a load, for the statement handlers.
    struct SLoad {
        CScenarioFlagDatabase* Database;
        CScenarioFlagInfoSet* Set;
        ScenarioFlagEntry* Flag;
        int64_t NextValue;  // may pass the last int32 number after an index of 2147483647
    };

private:
    std::map<std::wstring, CScenarioFlagInfoSet*> m_sets;
};
