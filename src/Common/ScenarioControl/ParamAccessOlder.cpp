#include "Common/ScenarioControl/ParamAccessOlder.h"

#include "Lib/app/Report.h"

CParamAccess::CParamAccess() {}
CParamAccess::~CParamAccess() { Free(); }

HRESULT CParamAccess::Open(HANDLE file, uint32_t size) {
    return OpenWithCompanion(file, size, INVALID_HANDLE_VALUE, 0);
}

HRESULT CParamAccess::OpenWithCompanion(HANDLE file, uint32_t size, HANDLE companion, uint32_t companionSize) {
    Free();
    HRESULT hr = m_file.Open(file, size);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (companion != INVALID_HANDLE_VALUE && FAILED(hr = m_companion.Open(companion, companionSize))) {
        Free();
        return REPORT_HR(hr);
    }
    Reader().Attach(&m_file.Image());
    return S_OK;
}

void CParamAccess::Free() {
    Reader().Detach();
    FreeParamStackList(ArgumentLists());
    m_file.Free();
    m_companion.Free();
}

const uint8_t* CParamAccess::GetCompanionRecord() {
    if (!m_companion.IsLoaded() || !Reader().IsReady()) return nullptr;
    const uint32_t offset = Reader().GetOffset();
    const CCdReader3Factor& image = m_companion.Image();
    return offset < image.GetCodeBytes() ? image.GetCodeStart() + offset : nullptr;
}
