// A DirectShow filter graph that renders a movie file into a child window of the game
// window. Each movie task owns its own player.
#pragma once
#include <windows.h>
#ifndef STRSAFE_NO_DEPRECATE
#define STRSAFE_NO_DEPRECATE  // the DirectShow headers would otherwise retire swprintf
#endif
#include <dshow.h>
#include <cstdint>

class CDShowRender {
public:
    CDShowRender();
    ~CDShowRender();
    CDShowRender(const CDShowRender&) = delete;
    CDShowRender& operator=(const CDShowRender&) = delete;

    HRESULT SetWindow(HWND owner, const RECT& rect);  // rect: left, top, width, height
    // 0x80070002 for a missing file.
    HRESULT Open(const wchar_t* fileName, bool withAudio);
    HRESULT Run();  // 1 when not open
    // Asks the graph to stop and waits until it reports so, at most timeoutMs of wall time;
    // false (reported) when it did not stop in time.
    bool StopAndWait(DWORD timeoutMs = kStopTimeoutMs);
    void Close();
    HRESULT SetVolume(LONG volume);  // 1 without audio
    void SaveState();
    HRESULT RestoreState();
    // True when not open, or when the graph reported its end within 25 ms: its completion,
    // or an abort (by the user or by an error), after which it never completes.
    bool IsComplete();
    bool IsOpen() const { return m_open; }
    bool HasAudio() const { return m_audio != nullptr; }
    // The graph's state (25 ms time-out); State_Stopped when not open.
    OAFilterState GetState();
    // Test hook: takes the graph's control and event interfaces (referenced) as an open graph.
    void AttachGraph(IMediaControl* control, IMediaEvent* events);

    static constexpr DWORD kStopTimeoutMs = 3000;

private:
    HWND m_owner = nullptr;
    int32_t m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    wchar_t m_fileName[MAX_PATH] = {};
    IGraphBuilder* m_graph = nullptr;
    IMediaControl* m_control = nullptr;
    IMediaEvent* m_event = nullptr;
    IMediaSeeking* m_seeking = nullptr;
    IVideoWindow* m_video = nullptr;
    IBasicAudio* m_audio = nullptr;
    bool m_open = false;
    LONGLONG m_savedPosition = 0, m_savedStop = 0;
    bool m_savedHasAudio = false;
    LONG m_savedVolume = 0;
};
