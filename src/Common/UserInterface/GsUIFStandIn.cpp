#include "Common/UserInterface/GsUIFStandIn.h"

#include <new>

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

namespace {
GsUIF::CControl* g_uiRoot = nullptr;
}

bool InitUIRoot() {
    if (!g_uiRoot) g_uiRoot = new (std::nothrow) GsUIF::CControl(1);
    return g_uiRoot != nullptr;
}

void ReleaseUIRoot() {
    delete g_uiRoot;
    g_uiRoot = nullptr;
}

void ReleaseUIControlResources() {}

GsUIF::CControl* GetUIRoot() { return g_uiRoot; }
