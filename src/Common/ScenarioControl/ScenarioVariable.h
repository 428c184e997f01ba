// Scenario variables: named signed 32-bit values in a global set (50) and a local set (500).
// Ids below 0x8000 address the global set, ids from 0x8000 on the local set. The names and
// ids come from the definition file "Velmora.var" of the script archive, read at start-up.
#pragma once
#include <windows.h>
#include <cstdint>
#include <map>
#include <string>

#include "Common/ScenarioControl/VekVariableDataBase.h"

class IRFile;
class IRWFile;

class CScenarioVariableNameList {
public:
    CScenarioVariableNameList();
    virtual ~CScenarioVariableNameList();

    HRESULT Add(const wchar_t* name, int32_t index);
    HRESULT Remove(const wchar_t* name);
    void Clear();
    uint32_t GetCount() const { return static_cast<uint32_t>(m_names.size()); }
    int32_t IndexOfName(const wchar_t* name) const;
    // Whether the list holds the name; a miss is not reported (the caller looks elsewhere).
    bool HasName(const wchar_t* name) const { return name && m_names.count(name) != 0; }
    const wchar_t* NameOfIndex(int32_t index) const;
    HRESULT CopyFrom(const CScenarioVariableNameList* other);
    const std::map<std::wstring, int32_t>& Names() const { return m_names; }

private:
    std::map<std::wstring, int32_t> m_names;
};

class CScenarioVariable {
public:
    CScenarioVariable();
    virtual ~CScenarioVariable();
    CScenarioVariable(const CScenarioVariable&) = delete;
    CScenarioVariable& operator=(const CScenarioVariable&) = delete;

    HRESULT Init(uint32_t count, CScenarioVariableNameList* names);
    void Release();
    void ResetValues();
    int32_t* GetValues() const { return m_values; }
    uint32_t GetCount() const { return m_count; }
    CScenarioVariableNameList* GetNameList() const { return m_names; }
    int32_t* GetValuePtr(uint32_t index) const;
    int32_t* FindByName(const wchar_t* name) const;
    int32_t GetIdByName(const wchar_t* name) const;
    bool HasName(const wchar_t* name) const { return m_names && m_names->HasName(name); }
    int32_t IndexOfValuePtr(const int32_t* value) const;
    const wchar_t* NameOfIndex(int32_t index) const;
    uint32_t GetNameCount() const;
    HRESULT CopyValuesFrom(const CScenarioVariable* other);
    // Exchanges the values and counts; each set keeps its name list.
    void SwapValues(CScenarioVariable* other);

    // The "SVAR" block at the file's current position.
    HRESULT Write(IRWFile* file, uint32_t* bytes);
    HRESULT Read(IRFile* file, uint32_t* bytes, bool apply);

private:
    int32_t* m_values;
    uint32_t m_count;
    CScenarioVariableNameList* m_names;
};

// Start-up and shutdown.
HRESULT DefineScenarioVariables();
HRESULT ReleaseScenarioVariables();
HRESULT ReadVariableDefinitions(IRFile* file, CVekVariableDataBase* database);
const ScenarioVariableDef* GetScenarioVariableDef(uint32_t index);
uint32_t GetScenarioVariableDefCount();
// The program-wide local name list shared by every local set.
CScenarioVariableNameList* GetLocalVariableNameList();

// Flat lookups over the local set of the registered local save data and the global set. A
// name is looked for in the local set first; only a name that neither set holds is reported.
int32_t* FindScenarioVariable(const wchar_t* name);
int32_t GetScenarioVariableValue(const wchar_t* name, int32_t defaultValue);
int32_t* GetScenarioVariableById(uint32_t id);
int32_t GetScenarioVariableId(const wchar_t* name);
int32_t GetScenarioVariableIdOfValue(const int32_t* value);
CScenarioVariable* GetLocalScenarioVariables();

// Writes "TestVar.dat" in the working folder with ten variables and reads it back.
HRESULT ScenarioVariableSelfTest();
