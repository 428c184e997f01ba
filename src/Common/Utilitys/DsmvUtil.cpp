/*
 * Binds to the movie library at run time and draws movie frames through a replaceable sprite
 * function. LoadMovieLibrary must succeed before CreateMovie can work, because the factory it
 * finds is kept in file-level state that later calls share. Drawing needs only a movie object: its
 * frame description is turned into a source rectangle and scale, and the device is taken from the
 * frame's own texture.
 */
#include "Common/Utilitys/DsmvUtil.h"
#include "Common/DirectGraphics/FrameRecorder.h"

#include <cwchar>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Lib/app/Report.h"

namespace {

HMODULE g_library = nullptr;            // stays loaded until the process ends
PFN_CreateDsMovie g_factory = nullptr;

MovieSpriteDrawFn g_drawer = DrawSpriteToDevice;

}  // namespace

HRESULT LoadMovieLibrary(const wchar_t* folder) {
    if (g_factory) return S_OK;
    wchar_t path[MAX_PATH];
    if (!folder || swprintf(path, MAX_PATH, L"%lsdsmv.dll", folder) < 0) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // If an earlier call loaded the library but found no factory, its handle is used again and the
    // folder is ignored. This keeps one load matched by the single FreeLibrary in
    // UnloadMovieLibrary.
    HMODULE library = g_library ? g_library : LoadLibraryW(path);
    if (!library) {
        HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        REPORT_HR(hr);
        // A missing library counts as a missing file of the installation.
        return hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) : hr;
    }
    g_library = library;
    PFN_CreateDsMovie factory = reinterpret_cast<PFN_CreateDsMovie>(
        reinterpret_cast<void*>(GetProcAddress(library, "CreateDsMovie")));
    if (!factory) return REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
    g_factory = factory;
    return S_OK;
}

bool IsMovieLibraryLoaded() { return g_factory != nullptr; }

void UnloadMovieLibrary() {
    g_factory = nullptr;
    if (g_library) FreeLibrary(g_library);
    g_library = nullptr;
}

HRESULT CreateMovie(IDsMovie** movie) {
    if (!g_factory) {
        REPORT_ERR();
        return E_PENDING;
    }
    HRESULT hr = g_factory(DSMOVIE_INTERFACE_VERSION, movie);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// The source height is shrunk by edge / base and the vertical scale grows by the inverse, so the
// frame keeps its height on screen. With TextureEdge 512, ScaleBase 1024 and Height 768, the
// source is 384 rows high and ScaleY is 2, giving 768 again. A zero in either divisor yields 0
// instead of a division.
SMovieFrameDraw ComputeMovieFrameDraw(const SDsMovieFrameInfo& info) {
    SMovieFrameDraw draw{};
    float a = static_cast<float>(info.TextureEdge);
    float b = static_cast<float>(info.ScaleBase);
    float sourceHeight = b != 0.0f ? a / b * static_cast<float>(info.Height) : 0.0f;
    draw.Source = RECT{0, 0, static_cast<LONG>(info.Width), static_cast<LONG>(sourceHeight)};
    draw.TextureEdge = info.TextureEdge;
    draw.ScaleX = 1.0f;
    draw.ScaleY = a != 0.0f ? b / a : 0.0f;
    return draw;
}

HRESULT DrawMovieFrame(IDsMovie* movie, int x, int y) { return DrawMovieFrameMasked(movie, x, y, nullptr); }

HRESULT DrawMovieFrameMasked(IDsMovie* movie, int x, int y, IDirect3DTexture9* mask) {
    if (!movie) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    NoteGraphicsWrite();  // the movie library writes its frame texture past the device
    SDsMovieFrameInfo info{};
    info.Size = sizeof(info);
    HRESULT hr = movie->GetFrameInfo(&info);
    if (FAILED(hr)) return REPORT_HR(hr);
    IDirect3DTexture9* texture = nullptr;
    hr = movie->GetTexture(&texture);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (!texture) {
        REPORT_ERR();
        return E_POINTER;
    }
    IDirect3DDevice9* device = nullptr;
    hr = GetResourceDevice(texture, &device);
    if (FAILED(hr)) {
        // From here on the texture reference is held, so this exit has to give it back; the mask
        // stays the caller's and is not released.
        texture->Release();
        return REPORT_HR(hr);
    }
    SMovieFrameDraw draw = ComputeMovieFrameDraw(info);
    // Mode 7 masks the picture's alpha with the texture on stage 1: the given mask, or else
    // the frame itself, so that an opaque frame is drawn opaque whatever stage 1 held before.
    device->SetTexture(1, mask ? mask : texture);
    hr = g_drawer(device, nullptr, x, y, texture, &draw.Source, draw.TextureEdge, 0.0f, 0.0f, draw.ScaleX,
                  draw.ScaleY, 0.0f, 0xFFFFFF, 255, SPRITE_BLEND_ALPHAMASK, 0.0f);
    // A bound texture is referenced by the device, so stage 1 is emptied whether or not the draw
    // succeeded.
    device->SetTexture(1, nullptr);
    if (FAILED(hr)) REPORT_HR(hr);
    device->Release();
    texture->Release();
    return hr;
}

// Returns the previous function so that a caller can put it back later. The stored pointer never
// becomes null, which lets the draw call it unchecked.
MovieSpriteDrawFn SetMovieSpriteDrawer(MovieSpriteDrawFn drawer) {
    MovieSpriteDrawFn previous = g_drawer;
    g_drawer = drawer ? drawer : DrawSpriteToDevice;
    return previous;
}
