// Loader of the movie library "dsmv.dll": loads it, keeps its factory, creates movie
// objects and draws a movie's current frame.
#pragma once
#include <windows.h>
#include <d3d9.h>

#include "Lib/user/DsMovie.h"

HRESULT LoadMovieLibrary(const wchar_t* folder);  // folder ending in a separator
bool IsMovieLibraryLoaded();
// Forgets the factory and unloads the library (movie objects must be released first).
void UnloadMovieLibrary();
HRESULT CreateMovie(IDsMovie** movie);
HRESULT DrawMovieFrame(IDsMovie* movie, int x, int y);
// The same with a mask on texture stage 1 whose alpha cuts the frame (null: the frame is its
// own mask).
HRESULT DrawMovieFrameMasked(IDsMovie* movie, int x, int y, IDirect3DTexture9* mask);

// Where and how a movie frame is drawn, computed from the frame description.
struct SMovieFrameDraw {
    RECT Source;
    UINT TextureEdge;
    float ScaleX;
    float ScaleY;
};
SMovieFrameDraw ComputeMovieFrameDraw(const SDsMovieFrameInfo& info);

// The sprite draw DrawMovieFrame uses, with the arguments of the engine's sprite draw
// (device, viewport, x, y, texture, source, texture edge, pivot x, pivot y, scale x,
// scale y, angle, colour, opacity, mode, z). Null restores the engine's sprite draw
// (DrawSpriteToDevice).
using MovieSpriteDrawFn = HRESULT (*)(IDirect3DDevice9* device, const RECT* viewport, int x, int y,
                                      IDirect3DTexture9* texture, const RECT* source, UINT textureEdge, float pivotX,
                                      float pivotY, float scaleX, float scaleY, float angle, uint32_t colour,
                                      uint16_t opacity, UINT mode, float z);
MovieSpriteDrawFn SetMovieSpriteDrawer(MovieSpriteDrawFn drawer);
