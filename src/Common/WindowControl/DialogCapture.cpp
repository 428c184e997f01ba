/*
 * Keeps the picture of an interrupted scene and shows it behind the dialog. Create must come
 * first, and a frame must be rendered into the registered texture before StartBackdrop uploads it.
 * Each step leaves its objects in members, so Release can undo a sequence that stopped halfway.
 */
#include "Common/WindowControl/DialogCapture.h"

#include <algorithm>
#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Tasks/interruptBg.h"
#include "Lib/app/Report.h"

// A 1280 by 720 screen gives 2048, and a side of exactly 1024 stays 1024. The upper bound stops
// the shift from overflowing to 0 and looping forever.
UINT GetCaptureEdge() {
    const UINT side = std::max<UINT>(g_Graphics.GetScreenWidth(), g_Graphics.GetScreenHeight());
    UINT edge = 1;
    while (edge < side && edge < 0x80000000u) edge <<= 1;
    return edge;
}

bool IsInterruptTaskHeld() {
    return g_pTaskController &&
           (g_pTaskController->GetPendingInterruptTask() || g_pTaskController->GetRootStackDepth() > 0);
}

HRESULT CDialogCapture::Create() {
    Release();
    m_capture = new (std::nothrow) CSTexture;
    if (!m_capture) return REPORTED(E_OUTOFMEMORY);
    HRESULT hr = m_capture->Create(&g_Graphics, GetCaptureEdge(), static_cast<D3DFORMAT>(-1));
    if (SUCCEEDED(hr)) hr = AddScreenCopyTarget(m_capture);
    if (FAILED(hr)) {
        Release();
        return REPORT_HR(hr);
    }
    // Set only after registration succeeded, so the Release on the failure path does not remove a
    // target that was never added.
    m_registered = true;
    return S_OK;
}

HRESULT CDialogCapture::StartBackdrop(CTaskInfo* owner) {
    if (!m_capture) return REPORTED(E_VM_MISSING);
    // The copy carries the back buffer's unused alpha byte: make it opaque so that the
    // backdrop shows the scene as it was.
    void* bits = nullptr;
    int pitch = 0;
    HRESULT hr = m_capture->Lock(0, nullptr, 0, &bits, &pitch);
    if (FAILED(hr)) return REPORT_HR(hr);
    const UINT width = std::min<UINT>(g_Graphics.GetScreenWidth(), m_capture->GetEdge());
    const UINT height = std::min<UINT>(g_Graphics.GetScreenHeight(), m_capture->GetEdge());
    for (UINT y = 0; y < height; ++y) {
        // The pitch counts bytes and may exceed the visible width, so rows are stepped in bytes
        // before the cast to pixels.
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + static_cast<size_t>(y) * pitch);
        for (UINT x = 0; x < width; ++x) row[x] |= 0xFF000000u;
    }
    m_capture->Unlock(0);
    hr = g_Graphics.CreateTexture(&m_texture, m_capture->GetEdge(), 1, static_cast<D3DFORMAT>(-1), false,
                                  L"DialogCapture");
    if (FAILED(hr)) {
        m_texture = nullptr;
        return REPORT_HR(hr);
    }
    hr = m_texture->BindSource(m_capture);
    if (SUCCEEDED(hr)) hr = m_texture->UpdateFromSource(false);
    if (SUCCEEDED(hr)) hr = StartInterruptBg(&m_backdrop, owner, m_texture);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// The order matters: the backdrop task stops before its texture goes, and the capture is
// unregistered and unbound before it is deleted.
void CDialogCapture::Release() {
    if (m_backdrop) StopAndDetachTask(m_backdrop);
    m_backdrop = nullptr;
    if (m_registered && m_capture) RemoveScreenCopyTarget(m_capture);
    m_registered = false;
    if (m_texture) {
        m_texture->UnbindSource();
        g_Graphics.ReleaseTexture(m_texture);
    }
    m_texture = nullptr;
    delete m_capture;
    m_capture = nullptr;
}
