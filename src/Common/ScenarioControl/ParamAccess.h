// Command parameters: CParamAccess3 is the reading side of a script thread (its position in
// the loaded file, its access to the scenario variables and its argument lists, a stack of
// decoded parameter lists pushed by calls with arguments); CParamCtrl3 is a handler's
// scoped reader that decodes the parameters of the current command.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <list>

#include "Common/ScenarioControl/cdreader/CdReader3.h"

class CScenarioVariable;
class IRFile;
class IRWFile;

// Decoded kinds.
enum : int32_t {
    PARAM_KIND_EMPTY = 0,     // a record of another type, or a saved entry without value
    PARAM_KIND_RECORD = 1,    // pointer to the record's short and long value
    PARAM_KIND_DATA = 2,      // pointer into the data block
    PARAM_KIND_INT = 3,
    PARAM_KIND_STRING = 4,
    PARAM_KIND_VARIABLE = 5,  // variable id
    PARAM_KIND_ARGUMENT = 6,  // index into the newest argument list
    PARAM_KIND_WRITABLE = 7,  // writable immediate
};

// One decoded parameter. The value is pointer-wide; a string keeps its bytes (and a
// terminator) in place of the value, Length bytes long.
struct SParamValue {
    int32_t Kind;
    uint32_t Length;
    union {
        int32_t Int;
        const uint8_t* Pointer;  // null for entries read back from a save
        char Text[sizeof(void*)];
    } Value;
};

// One decoded parameter list: Count entries (null for an empty one). A list is one block
// holding its entries; Heap tells whether it was allocated (FreeParamStack frees it).
struct SParamStackFactor {
    int32_t Count;
    int32_t Heap;
    SParamValue* Entries[1];
};

using ParamStackList = std::list<SParamStackFactor*>;

void FreeParamStack(SParamStackFactor* list);
void FreeParamStackList(ParamStackList& lists);
// Writes the lists in their save form; 0 or the failure of the write.
HRESULT WriteArgumentLists(IRWFile* file, const ParamStackList& lists);

class CParamAccess3 {
public:
    CParamAccess3();
    virtual ~CParamAccess3();
    CParamAccess3(const CParamAccess3&) = delete;
    CParamAccess3& operator=(const CParamAccess3&) = delete;

    // Binds the variable sets (read at each access) and the local-id base; empties the
    // argument lists.
    void Bind(CScenarioVariable* globals, CScenarioVariable* locals, uint32_t base);
    void Reset();

    CCdReader31& Reader() { return m_reader; }
    ParamStackList& ArgumentLists() { return m_arguments; }

    // Decodes the next n records of the current command into a list. With a buffer the
    // list is built there when it fits.
    HRESULT ParamSetup(SParamStackFactor** list, uint32_t n, void* buffer = nullptr, size_t bufferBytes = 0);
    HRESULT GetInt(uint32_t index, const SParamStackFactor* list, int32_t* value);
    HRESULT GetString(uint32_t index, const SParamStackFactor* list, const char** text);
    // Follows an entry to a writable cell: the variable, an argument resolved through the
    // lists from the cursor on, or the entry's own value. Null for other kinds.
    int32_t* GetVariablePtr(ParamStackList::iterator* cursor, SParamValue* entry);
    int32_t* GetVariable(uint32_t id);

    HRESULT PushArguments();
    void PopArguments();
    static HRESULT CopyParamStack(ParamStackList& destination, const ParamStackList& source);
    static HRESULT Read(IRFile* file, ParamStackList& lists);

    uint32_t GetBase() const { return m_base; }

private:
    HRESULT DecodeParams(SParamStackFactor** out, uint32_t n, void* buffer, size_t bufferBytes);
    const SParamValue* Resolve(const SParamValue* entry, ParamStackList::iterator cursor);

    CCdReader31 m_reader;
    ParamStackList m_arguments;  // front: the newest
    CScenarioVariable* m_globals;
    CScenarioVariable* m_locals;
    uint32_t m_base;
};

class CParamCtrl3 {
public:
    explicit CParamCtrl3(CParamAccess3* access);
    virtual ~CParamCtrl3();
    CParamCtrl3(const CParamCtrl3&) = delete;
    CParamCtrl3& operator=(const CParamCtrl3&) = delete;

    HRESULT ParamSetup(uint32_t n);
    uint32_t GetCount() const { return m_list ? static_cast<uint32_t>(m_list->Count) : 0; }
    int32_t GetKind(uint32_t index) const;
    bool IsString(uint32_t index) const { return GetKind(index) == PARAM_KIND_STRING; }
    HRESULT GetInt(uint32_t index, int32_t* value);
    HRESULT GetString(uint32_t index, const char** text);
    HRESULT GetVariablePtr(uint32_t index, int32_t** cell);
    const SParamStackFactor* GetList() const { return m_list; }

private:
    void FreeList();

    CParamAccess3* m_access;
    SParamStackFactor* m_list;
    alignas(8) uint8_t m_inline[384];
};
