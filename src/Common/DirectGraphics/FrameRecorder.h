// The device the program draws through. During a frame of the main loop it records the
// draw calls of the main thread instead of running them; at the end of the frame a frame
// that repeats the last shown one exactly (same calls, same arguments, no device resource
// written since) is dropped, and the window keeps showing it: a still screen costs no
// drawing. Any call that needs the device's real state (a query of state, a screen copy,
// a change of render target, a reset) first runs what was recorded and lets the rest of
// the frame through unrecorded. Outside a frame, and on other threads, every call goes
// straight to the device.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <cstdint>

class IFrameRecorder {
public:
    virtual ~IFrameRecorder() = default;
    // Starts recording the calling thread's draw calls.
    virtual void BeginFrame() = 0;
    // Ends the frame: true when the frame was run on the device (it changed, or parts of
    // it could not be recorded), false when it repeated the last one and was dropped.
    // allowDrop false always runs it.
    virtual bool EndFrame(bool allowDrop) = 0;
    // Runs what was recorded and lets the rest of the frame through.
    virtual void Flush() = 0;
    // Records the application of a state block (its Apply would reach the device at once).
    virtual HRESULT ApplyStateBlock(IDirect3DStateBlock9* block) = 0;
    // Records the capture of a state block (its Capture would read the device at once, before
    // the calls recorded so far ran).
    virtual HRESULT CaptureStateBlock(IDirect3DStateBlock9* block) = 0;
    // Frames dropped since the device was made.
    virtual uint32_t GetDroppedFrames() const = 0;
    // A still screen is drawn again once this span (ms) has passed since it was last drawn
    // (one second unless set; 0 never draws it again).
    virtual void SetRedrawSpan(uint32_t ms) = 0;
};

// Wraps a device; the wrapper takes over the caller's reference. The returned device is
// also an IFrameRecorder (FrameRecorderOf).
IDirect3DDevice9* CreateRecordingDevice(IDirect3DDevice9* device);
// The recorder of a device made by CreateRecordingDevice, or null.
IFrameRecorder* FrameRecorderOf(IDirect3DDevice9* device);

// The device a resource belongs to, as the program draws through it (the wrapper when
// the device was made by CreateRecordingDevice): calls made through a resource's own
// GetDevice would pass a frame being recorded.
HRESULT GetResourceDevice(IDirect3DResource9* resource, IDirect3DDevice9** device);

// A device resource was written outside the device's own calls (a locked texture or
// surface, a GDI draw into a surface, a D3DX fill): the next frame is drawn, and a frame
// being recorded on this thread runs what it recorded first. Safe on any thread.
void NoteGraphicsWrite();
// Something outside the program changed what the window shows (uncovered, resized): the
// next frame is drawn.
inline void InvalidateShownFrame() { NoteGraphicsWrite(); }
