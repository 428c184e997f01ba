// The window of the benchmarks that draw, and the device of those that need one: a small
// window and a 1280 x 720 windowed device on g_Graphics.
#pragma once
#include <windows.h>
#include <d3d9.h>

#include "Common/DirectGraphics/DirectGraphics.h"

namespace bench {

// A small window of a class of its own with the game window's black background brush, which
// the device object clears the back buffer with when it shows the window.
inline HWND CreateBenchWindow() {
    static const ATOM registered = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = L"VelmoraBench";
        return RegisterClassW(&wc);
    }();
    if (!registered) return nullptr;
    return CreateWindowExW(0, L"VelmoraBench", L"bench", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

struct SBenchDevice {
    HWND Window = nullptr;
    IDirect3D9* D3D = nullptr;

    // immediate: present without waiting for the display's refresh.
    bool Open(bool immediate) {
        Window = CreateBenchWindow();
        D3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = {};
        pp.Windowed = TRUE;
        pp.BackBufferWidth = 1280;
        pp.BackBufferHeight = 720;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        if (immediate) pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return Window && D3D &&
               SUCCEEDED(g_Graphics.Create(D3D, 0, D3DDEVTYPE_HAL, Window, 0x84, &pp, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8,
                                           1280, 720, D3DFMT_A8R8G8B8, 1, false, D3DMULTISAMPLE_NONE, true));
    }
    void Close() {
        g_Graphics.Release();
        if (D3D) D3D->Release();
        if (Window) DestroyWindow(Window);
        D3D = nullptr;
        Window = nullptr;
    }
};

}  // namespace bench
