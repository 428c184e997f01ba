// The binary interface of the movie library "dsmv.dll", shared by the library and
// the program that loads it. The library exports one factory, "CreateDsMovie",
// undecorated; the program asks it for interface version DSMOVIE_INTERFACE_VERSION.
// The movie object is not reference counted: Release destroys it.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <cstddef>
#include <cstdint>

constexpr uint32_t DSMOVIE_INTERFACE_VERSION = 0x1000000;

// What GetFrameInfo fills. The picture of a frame lies in the top of a square texture
// of TextureEdge texels, squeezed vertically by TextureEdge / ScaleBase: drawn from the
// rectangle (0, 0, Width, Height x TextureEdge / ScaleBase) at the scale (1, ScaleBase /
// TextureEdge) it comes out Width x Height pixels large.
struct SDsMovieFrameInfo {
    uint32_t Size;         // sizeof the record, set by the caller
    uint32_t Flags;        // 0x1: a frame is available
    uint32_t FrameIndex;   // index of the current frame
    uint32_t FrameCount;   // frames of the movie (0 when unknown)
    uint32_t RateNumerator;
    uint32_t RateDenominator;
    uint32_t Reserved;
    uint32_t TextureEdge;  // A
    uint32_t ScaleBase;    // B
    uint32_t Width;        // W
    uint32_t Height;       // H
};
static_assert(offsetof(SDsMovieFrameInfo, TextureEdge) == 28, "frame info layout");
static_assert(offsetof(SDsMovieFrameInfo, ScaleBase) == 32, "frame info layout");
static_assert(offsetof(SDsMovieFrameInfo, Width) == 36, "frame info layout");
static_assert(offsetof(SDsMovieFrameInfo, Height) == 40, "frame info layout");
static_assert(sizeof(SDsMovieFrameInfo) == 44, "frame info size");

constexpr uint32_t DSMOVIE_FRAME_AVAILABLE = 0x1;

// A movie. The order of the operations is the binary interface: never reorder them.
class IDsMovie {
public:
    virtual uint32_t STDMETHODCALLTYPE GetInterfaceVersion() = 0;  // 0
    virtual void STDMETHODCALLTYPE Release() = 0;                   // 1: destroys the object
    // 2: opens a movie file; flags 1 = with sound; loop plays it again from the start at its end.
    virtual HRESULT STDMETHODCALLTYPE Open(IDirect3DDevice9* device, D3DFORMAT textureFormat, const wchar_t* path,
                                           uint32_t flags, BOOL loop) = 0;
    virtual void STDMETHODCALLTYPE Close() = 0;                             // 3
    virtual HRESULT STDMETHODCALLTYPE Play() = 0;                           // 4
    virtual void STDMETHODCALLTYPE Stop() = 0;                              // 5
    virtual HRESULT STDMETHODCALLTYPE Rewind() = 0;                         // 6
    virtual BOOL STDMETHODCALLTYPE IsFinished() = 0;                        // 7
    virtual void STDMETHODCALLTYPE SetVolume(LONG hundredthsOfDecibel) = 0;  // 8: DirectSound scale
    virtual HRESULT STDMETHODCALLTYPE GetPosition(uint32_t* milliseconds) = 0;  // 9
    // 10: the texture holding the current frame, with a reference the caller releases.
    virtual HRESULT STDMETHODCALLTYPE GetTexture(IDirect3DTexture9** texture) = 0;
    virtual HRESULT STDMETHODCALLTYPE Update() = 0;                                // 11: once a frame
    virtual HRESULT STDMETHODCALLTYPE GetFrameInfo(SDsMovieFrameInfo* info) = 0;   // 12
    virtual HRESULT STDMETHODCALLTYPE OnDeviceLost() = 0;                          // 13
    virtual HRESULT STDMETHODCALLTYPE OnDeviceReset() = 0;                         // 14

protected:
    ~IDsMovie() = default;  // destroyed through Release only
};

// The factory "CreateDsMovie".
extern "C" {
typedef HRESULT(__cdecl* PFN_CreateDsMovie)(uint32_t version, IDsMovie** movie);
}
