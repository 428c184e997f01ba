#include "Common/DirectGraphics/OwnerLock.h"

#include "Lib/app/Report.h"

COwnerLockSection& GraphicsLockSection() {
    static COwnerLockSection section;
    return section;
}
COwnerLockSection& SurfaceLockSection() {
    static COwnerLockSection section;
    return section;
}
COwnerLockSection& TextureLockSection() {
    static COwnerLockSection section;
    return section;
}

HRESULT COwnerLock::Open() {
    HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    if (!event) {
        const DWORD error = GetLastError();
        const HRESULT hr = error ? HRESULT_FROM_WIN32(error) : E_FAIL;
        return ReportHResult(SRC_LOC, hr);
    }
    m_section->Enter();
    m_event = event;
    m_count = 1;
    m_owner = GetCurrentThreadId();
    m_section->Leave();
    return S_OK;
}

void COwnerLock::Close() {
    m_section->Enter();
    HANDLE event = m_event;
    m_event = nullptr;
    m_count = 0;
    m_owner = kNoThread;
    m_section->Leave();
    if (event) CloseHandle(event);
}

void COwnerLock::Acquire() {
    const DWORD self = GetCurrentThreadId();
    m_section->Enter();
    // Another thread may take the lock between the wake-up and the re-entry, so the
    // owner is tested again after every wait.
    // The event is only signalled for a waiter (an event call is a round trip to the system,
    // which an uncontended lock must not pay): a wake-up that finds the lock taken again, or
    // a signal left from before, only makes the waiter wait once more.
    while (m_event && m_owner != kNoThread && m_owner != self) {
        HANDLE event = m_event;
        ++m_waiters;
        m_section->Leave();
        const DWORD result = WaitForSingleObject(event, INFINITE);
        m_section->Enter();
        --m_waiters;
        if (result != WAIT_OBJECT_0) {
            m_section->Leave();
            LogReport(SRC_LOC, REPORT_ERROR, L"WaitForSingleObject:%u", static_cast<unsigned>(result));
            return;  // runs without holding the lock
        }
    }
    if (!m_event) {
        m_section->Leave();
        return;
    }
    m_owner = self;
    ++m_count;
    m_section->Leave();
}

void COwnerLock::Release() {
    m_section->Enter();
    if (m_event && m_count > 0 && m_owner == GetCurrentThreadId()) {
        if (--m_count == 0) {
            m_owner = kNoThread;
            if (m_waiters > 0) SetEvent(m_event);
        }
    }
    m_section->Leave();
}
