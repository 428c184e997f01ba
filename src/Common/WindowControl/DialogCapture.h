// The screen capture that an interrupting dialog keeps of the interrupted scene: a
// system-memory texture registered as a screen copy target when the dialog opens (it then
// receives the last frame rendered before the interruption), and, once the dialog has
// become the root, a device texture bound to it and the backdrop task that draws it.
#pragma once
#include <windows.h>

#include <cstdint>

class CSTexture;
class CTaskInfo;
class CVTexture;

class CDialogCapture {
public:
    CDialogCapture() = default;
    ~CDialogCapture() { Release(); }
    CDialogCapture(const CDialogCapture&) = delete;
    CDialogCapture& operator=(const CDialogCapture&) = delete;

    // Creates the system texture and registers it for the next rendered frame.
    HRESULT Create();
    // Uploads the capture into a device texture and starts the backdrop under owner.
    HRESULT StartBackdrop(CTaskInfo* owner);
    // Stops the backdrop, releases both textures and unregisters the capture.
    void Release();

    CSTexture* GetCapture() const { return m_capture; }
    CVTexture* GetTexture() const { return m_texture; }
    CTaskInfo* GetBackdropTask() const { return m_backdrop; }

private:
    CSTexture* m_capture = nullptr;
    CVTexture* m_texture = nullptr;
    CTaskInfo* m_backdrop = nullptr;  // owner slot of the backdrop task
    bool m_registered = false;
};

// The edge of a capture: the smallest power of two not below the larger screen side.
UINT GetCaptureEdge();
// True while the task controller holds an interrupting task, pending or running as the root.
bool IsInterruptTaskHeld();
