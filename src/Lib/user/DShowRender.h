// A DirectShow filter graph that renders a movie file into a child window of the game
// window. One player exists at a time.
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
    void StopAndWait();
    void Close();
    HRESULT SetVolume(LONG volume);  // 1 without audio
    void SaveState();
    HRESULT RestoreState();
    // True when not open, or when the graph reported its completion within 25 ms.
    bool IsComplete();
    bool IsOpen() const { return m_open; }
    bool HasAudio() const { return m_audio != nullptr; }
    // The graph's state (25 ms time-out); State_Stopped when not open.
    OAFilterState GetState();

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
