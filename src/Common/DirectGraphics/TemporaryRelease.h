// The steps shared by the video-memory surfaces and textures around a device reset: a request
// marks the object and tells the device object that a release is pending; the release and the
// re-creation then run at the device's safe point. Each object passes its own two flags and its
// own release or re-creation; the caller holds the object's lock.
#pragma once
#include <windows.h>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Lib/app/Report.h"

// 1 when the object is released already; E_VM_MISSING without a device object.
inline HRESULT RequestTemporaryReleaseOf(CGraphics* graphics, bool released, bool* requested) {
    if (!graphics) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_VM_MISSING;
    }
    if (released) return 1;
    *requested = true;
    graphics->SetReleasePending(true);
    return S_OK;
}

template <class FRelease>
HRESULT RunTemporaryRelease(bool* released, bool* requested, FRelease release) {
    if (!*released) {
        release();
        *released = true;
        *requested = false;
    }
    return S_OK;
}

// The re-creation of a released object; it stays released when that fails (reported). An
// object still in use (its release only requested) keeps its contents: the request is dropped.
template <class FRecreate>
HRESULT RestoreTemporaryReleaseOf(bool* released, bool* requested, FRecreate recreate) {
    if (!*released) {
        *requested = false;
        return S_OK;
    }
    const HRESULT hr = recreate();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    *released = false;
    *requested = false;
    return S_OK;
}
