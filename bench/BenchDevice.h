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

// Waits until the device has carried out everything it was given: an event query issued after
// the last call and polled with a flush. Under Wine the calls are queued to the device's
// thread and the frames rasterised by more threads; a frame benchmark waits for them after
// each present, outside its measure, so that the next frame's measured part never runs
// beside the drawing of the frames before it (what that overlap costs swings with where the
// system puts those threads).
class CDeviceIdle {
public:
    ~CDeviceIdle() { Release(); }
    bool Create(IDirect3DDevice9* device) {
        Release();
        return SUCCEEDED(device->CreateQuery(D3DQUERYTYPE_EVENT, &m_query));
    }
    void Release() {
        if (m_query) m_query->Release();
        m_query = nullptr;
    }
    void Wait() {
        if (!m_query || FAILED(m_query->Issue(D3DISSUE_END))) return;
        while (m_query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
        }
    }

private:
    IDirect3DQuery9* m_query = nullptr;
};

}  // namespace bench
