#include "Common/Utilitys/DsmvUtil.h"

#include <cwchar>

#include "Lib/app/Report.h"

namespace {

HMODULE g_library = nullptr;            // stays loaded until the process ends
PFN_CreateDsMovie g_factory = nullptr;

// Stand-in for the engine's sprite draw until the graphics device's drawing is wired
// in: one textured quad, no viewport, pivot or rotation, modulated by colour and
// opacity, alpha-blended.
HRESULT DrawQuadStandIn(IDirect3DDevice9* device, const RECT*, int x, int y, IDirect3DTexture9* texture,
                        const RECT* source, UINT textureEdge, float, float, float scaleX, float scaleY, float,
                        uint32_t colour, uint16_t opacity, UINT, float z) {
    if (!device || !texture || !source || textureEdge == 0) return E_INVALIDARG;
    struct SVertex {
        float X, Y, Z, Rhw;
        D3DCOLOR Colour;
        float U, V;
    };
    float width = static_cast<float>(source->right - source->left) * scaleX;
    float height = static_cast<float>(source->bottom - source->top) * scaleY;
    float left = static_cast<float>(x) - 0.5f, top = static_cast<float>(y) - 0.5f;
    float edge = static_cast<float>(textureEdge);
    float u0 = source->left / edge, v0 = source->top / edge, u1 = source->right / edge, v1 = source->bottom / edge;
    D3DCOLOR vertexColour = D3DCOLOR_ARGB(opacity > 255 ? 255 : opacity, colour & 0xFF, (colour >> 8) & 0xFF,
                                          (colour >> 16) & 0xFF);
    SVertex quad[4] = {
        {left, top, z, 1.0f, vertexColour, u0, v0},
        {left + width, top, z, 1.0f, vertexColour, u1, v0},
        {left, top + height, z, 1.0f, vertexColour, u0, v1},
        {left + width, top + height, z, 1.0f, vertexColour, u1, v1},
    };
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    HRESULT hr = device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SVertex));
    device->SetTexture(0, nullptr);
    return hr;
}

MovieSpriteDrawFn g_drawer = DrawQuadStandIn;

}  // namespace

HRESULT LoadMovieLibrary(const wchar_t* folder) {
    if (g_factory) return S_OK;
    wchar_t path[MAX_PATH];
    if (!folder || swprintf(path, MAX_PATH, L"%lsdsmv.dll", folder) < 0) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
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

HRESULT CreateMovie(IDsMovie** movie) {
    if (!g_factory) {
        REPORT_ERR();
        return E_PENDING;
    }
    HRESULT hr = g_factory(DSMOVIE_INTERFACE_VERSION, movie);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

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

HRESULT DrawMovieFrame(IDsMovie* movie, int x, int y) {
    if (!movie) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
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
    hr = texture->GetDevice(&device);
    if (FAILED(hr)) {
        texture->Release();
        return REPORT_HR(hr);
    }
    SMovieFrameDraw draw = ComputeMovieFrameDraw(info);
    hr = g_drawer(device, nullptr, x, y, texture, &draw.Source, draw.TextureEdge, 0.0f, 0.0f, draw.ScaleX,
                  draw.ScaleY, 0.0f, 0xFFFFFF, 255, 7, 0.0f);
    if (FAILED(hr)) REPORT_HR(hr);
    device->Release();
    texture->Release();
    return S_OK;
}

MovieSpriteDrawFn SetMovieSpriteDrawer(MovieSpriteDrawFn drawer) {
    MovieSpriteDrawFn previous = g_drawer;
    g_drawer = drawer ? drawer : DrawQuadStandIn;
    return previous;
}
