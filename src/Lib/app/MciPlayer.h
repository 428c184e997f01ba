// Plays an audio file, a video file or CD tracks through MCI command strings under an
// alias. Results are 1 for success and 0 for failure unless said otherwise.
#pragma once
#include <windows.h>
#include <mmsystem.h>

#include <cstdint>

class CMciPlayer {
public:
    enum EDeviceType : uint32_t { WaveAudio = 0, Sequencer = 1, AviVideo = 2 };

    CMciPlayer();
    ~CMciPlayer();

    void Clear();
    // The alias names the opened device in every command: letters, digits and "_" only.
    int SetAlias(const wchar_t* alias);
    int OpenFile(const wchar_t* path, uint32_t deviceType);
    int OpenCd();
    int Play(HWND window);
    int PlayTrack(uint32_t track, HWND window);
    // MM_MCINOTIFY: for another device or when not playing, the player's device id;
    // otherwise the result of playing again (1 or 0) or of stopping (the MCI error code).
    uint32_t OnNotify(uint32_t deviceId);
    uint32_t OnNotifyCd(uint32_t deviceId);
    MCIERROR StopAndClose();
    void Stop();
    void Close();

    void SetLoop(bool loop) { m_loop = loop; }
    uint32_t GetDeviceId() const { return m_deviceId; }
    bool IsPlaying() const { return m_playing != 0; }
    const wchar_t* GetAlias() const { return m_alias; }

private:
    MCIERROR Send(wchar_t* answer, UINT answerChars, HWND window, const wchar_t* format, ...);
    int PlayTrackNow();

    uint32_t m_deviceId;
    int m_playing;
    int m_loop;
    uint32_t m_track;
    HWND m_window;
    wchar_t* m_alias;  // GlobalAlloc
};
