/*
 * Keeps a set of plain buffer pointers in step with each buffer's m_ownerList: Register sets both,
 * while Unregister and Clear undo both, so a buffer sits in at most one list. Buffers are neither
 * owned nor freed here.
 */
#include "Lib/dx/DsBaseBufferList.h"

#include <exception>

#include "Lib/app/Report.h"
#include "Lib/dx/DsBaseBuffer.h"

CDsBaseBufferList::~CDsBaseBufferList() { Clear(); }

HRESULT CDsBaseBufferList::Register(CDsBaseBuffer* buffer) {
    if (!buffer) FAIL_RETURN(E_INVALIDARG);
    if (buffer->m_ownerList && buffer->m_ownerList != this) FAIL_RETURN(E_INVALIDARG);
    if (m_buffers.count(buffer)) return S_OK;
    try {
        if (!m_buffers.insert(buffer).second) FAIL_RETURN(E_FAIL);
    } catch (const std::exception& e) {
        LogReport(SRC_LOC, REPORT_ERROR, L"%hs", e.what());
        return E_FAIL;
    }
    // Set only once the insert has succeeded, so a failed one leaves the buffer without an owner
    // and free to register again.
    buffer->m_ownerList = this;
    return S_OK;
}

int CDsBaseBufferList::Unregister(CDsBaseBuffer* buffer) {
    if (!buffer) return 1;
    auto it = m_buffers.find(buffer);
    if (it == m_buffers.end()) return REPORTED(1);
    buffer->m_ownerList = nullptr;
    m_buffers.erase(it);
    return 0;
}

void CDsBaseBufferList::Clear() {
    while (!m_buffers.empty()) {
        CDsBaseBuffer* buffer = *m_buffers.begin();
        buffer->m_ownerList = nullptr;
        m_buffers.erase(m_buffers.begin());
    }
}

bool CDsBaseBufferList::Contains(CDsBaseBuffer* buffer) const { return m_buffers.count(buffer) != 0; }
