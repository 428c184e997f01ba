// The parameter reader of the earlier generation: the parameter types, decoding, argument
// lists and save form of CParamAccess3 over a file read in the two-table form
// (CCdReader3), with an optional companion file of the same form whose position follows
// the main position record for record.
#pragma once
#include "Common/ScenarioControl/ParamAccess.h"
#include "Common/ScenarioControl/cdreader/CdReaderOlder.h"

class CParamAccess : public CParamAccess3 {
public:
    CParamAccess();
    ~CParamAccess() override;

    // Reads the file (the caller keeps the handle) and puts the position at its start.
    HRESULT Open(HANDLE file, uint32_t size);
    // The same with a companion file; a companion handle of INVALID_HANDLE_VALUE means none.
    HRESULT OpenWithCompanion(HANDLE file, uint32_t size, HANDLE companion, uint32_t companionSize);
    void Free();

    CCdReader3& File() { return m_file; }
    bool HasCompanion() const { return m_companion.IsLoaded(); }
    CCdReader3& Companion() { return m_companion; }
    // The companion's record at the main position's offset; null without a companion or
    // when its code is shorter.
    const uint8_t* GetCompanionRecord();

private:
    CCdReader3 m_file;
    CCdReader3 m_companion;
};

// The handler's scoped reader over a CParamAccess.
class CParamCtrl : public CParamCtrl3 {
public:
    explicit CParamCtrl(CParamAccess* access) : CParamCtrl3(access) {}
};
