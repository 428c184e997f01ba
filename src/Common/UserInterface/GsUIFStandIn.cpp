#include "Common/UserInterface/GsUIFStandIn.h"

#include "Lib/app/Report.h"

namespace GsUIF {

bool CControl::ProcessFrameInput(CInputPlus* input, const int32_t* wheelNotches, uint32_t, bool) {
    if (!input || !wheelNotches) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    ++m_frameInputs;
    return true;
}

bool CControl::PushLayer(uint32_t modalToken) {
    if (modalToken != 0 || m_layer == 0xFFFFFFFF) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    ++m_layer;
    return true;
}

bool CControl::PopLayer(uint32_t modalToken) {
    if (modalToken != 0 || m_layer == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    --m_layer;
    return true;
}

}  // namespace GsUIF
