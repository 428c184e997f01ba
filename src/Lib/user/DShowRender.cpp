/*
 * Plays a movie through a DirectShow filter graph placed inside an owner window. Open builds the
 * graph, takes its interfaces, renders the file and positions the video; Run then starts it, and
 * IsComplete is polled for the end. SetWindow has to come before Open, because the owner and
 * rectangle are applied only there. SaveState stops the graph and notes position and volume, and
 * RestoreState rebuilds the graph from the stored file name and continues from them. Close
 * releases every interface and may be called repeatedly.
 */
#include "Lib/user/DShowRender.h"

#include <cwchar>

#include "Lib/app/Report.h"

namespace {
template <class T>
void SafeRelease(T*& p) {
    if (p) p->Release();
    p = nullptr;
}
}  // namespace

CDShowRender::CDShowRender() {}
CDShowRender::~CDShowRender() { Close(); }

HRESULT CDShowRender::SetWindow(HWND owner, const RECT& rect) {
    if (!owner) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    m_owner = owner;
    m_left = rect.left, m_top = rect.top, m_width = rect.right, m_height = rect.bottom;
    return S_OK;
}

OAFilterState CDShowRender::GetState() {
    OAFilterState state = State_Stopped;
    if (m_open && m_control) m_control->GetState(25, &state);
    return state;
}

HRESULT CDShowRender::Open(const wchar_t* fileName, bool withAudio) {
    // The old movie is closed before the new name is checked, so a refused name also leaves the
    // player closed.
    if (m_open) {
        if (GetState() != State_Stopped) StopAndWait();
        Close();
    }
    // The longest name accepted is 259 characters, which leaves room for the terminating zero in
    // m_fileName.
    if (!fileName || wcslen(fileName) >= MAX_PATH) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    const DWORD attributes = GetFileAttributesW(fileName);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const HRESULT missing = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        REPORT_HR(missing);
        Close();
        return missing;
    }
    wcsncpy(m_fileName, fileName, MAX_PATH - 1);
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&m_graph));
    if (SUCCEEDED(hr)) hr = m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control));
    if (SUCCEEDED(hr)) hr = m_graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_event));
    if (SUCCEEDED(hr)) hr = m_graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&m_video));
    if (SUCCEEDED(hr)) hr = m_graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_seeking));
    if (FAILED(hr)) {
        REPORT_HR(hr);
        Close();
        return hr;
    }
    // Audio is optional: a failure here is reported but does not fail Open, and m_audio stays
    // null.
    if (withAudio) {
        HRESULT audio = m_graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&m_audio));
        if (FAILED(audio)) REPORT_HR(audio);
    }
    LogReport(SRC_LOC, REPORT_INFO, m_audio ? L"audio interface exist." : L"audio interface not found.");
    hr = m_graph->RenderFile(m_fileName, nullptr);
    if (SUCCEEDED(hr) && m_owner) {
        hr = m_video->put_Owner(reinterpret_cast<OAHWND>(m_owner));
        if (SUCCEEDED(hr)) hr = m_video->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
        if (SUCCEEDED(hr)) hr = m_video->SetWindowPosition(m_left, m_top, m_width, m_height);
    }
    if (FAILED(hr)) {
        REPORT_HR(hr);
        Close();
        return hr;
    }
    // Set only after every step has succeeded; the failure paths above leave the player closed.
    m_open = true;
    return S_OK;
}

HRESULT CDShowRender::Run() {
    if (!m_open) return S_FALSE;
    HRESULT hr = m_control->Run();
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

bool CDShowRender::StopAndWait(DWORD timeoutMs) {
    if (!m_open || !m_control) return true;
    // StopWhenReady returns before the graph has stopped, hence the polling below.
    m_control->StopWhenReady();
    const DWORD start = GetTickCount();
    for (;;) {
        // Preset to running, so a query that writes no state counts as not stopped yet.
        OAFilterState state = State_Running;
        m_control->GetState(25, &state);
        if (state == State_Stopped) return true;
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms.
        if (GetTickCount() - start >= timeoutMs) break;
        Sleep(10);
    }
    // A graph that does not stop in time is left to be closed: the game goes on.
    REPORT_HR(VFW_E_TIMEOUT);
    return false;
}

void CDShowRender::AttachGraph(IMediaControl* control, IMediaEvent* events) {
    Close();
    m_control = control;
    m_event = events;
    if (m_control) m_control->AddRef();
    if (m_event) m_event->AddRef();
    m_open = true;
}

void CDShowRender::Close() {
    // The video window is hidden and detached from its owner while the interface is still held;
    // hiding comes first so that it does not show up as a window of its own.
    if (m_video) {
        m_video->put_Visible(OAFALSE);
        m_video->put_Owner(0);
    }
    SafeRelease(m_audio);
    SafeRelease(m_video);
    SafeRelease(m_event);
    SafeRelease(m_control);
    SafeRelease(m_seeking);
    SafeRelease(m_graph);
    m_open = false;
}

HRESULT CDShowRender::SetVolume(LONG volume) {
    if (!m_audio) return S_FALSE;
    HRESULT hr = m_audio->put_Volume(volume);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

void CDShowRender::SaveState() {
    if (!m_open) return;
    // Stopping first keeps the position from moving on while it is read.
    StopAndWait();
    m_savedHasAudio = m_audio != nullptr;
    if (m_audio) m_audio->get_Volume(&m_savedVolume);
    if (m_seeking) m_seeking->GetPositions(&m_savedPosition, &m_savedStop);
}

HRESULT CDShowRender::RestoreState() {
    if (!m_open) return S_OK;
    wchar_t name[MAX_PATH];
    // Open copies its argument into m_fileName, and wcsncpy must not copy a buffer onto itself, so
    // the name is passed from a local copy.
    wcsncpy(name, m_fileName, MAX_PATH);
    HRESULT hr = Open(name, m_savedHasAudio);
    if (FAILED(hr)) return REPORT_HR(hr);
    LONGLONG position = m_savedPosition, stop = m_savedStop;
    // A failed seek is only reported; the movie then plays without the saved position.
    hr = m_seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning);
    if (FAILED(hr)) REPORT_HR(hr);
    if (m_audio) SetVolume(m_savedVolume);
    return Run();
}

bool CDShowRender::IsComplete() {
    if (!m_open || !m_event) return true;
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // Drains the queue until an end event or an empty wait. Each event's parameters are freed,
    // since they can own memory, and the 25 ms wait starts anew for each one.
    while (m_event->GetEvent(&code, &p1, &p2, 25) == S_OK) {
        m_event->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_USERABORT || code == EC_ERRORABORT || code == EC_ERRORABORTEX)
            return true;
    }
    return false;
}
