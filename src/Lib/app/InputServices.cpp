// STAND-IN: see InputServices.h.
#include "Lib/app/InputServices.h"

#include "Lib/app/Report.h"

// Gathers key and mouse messages into per-frame input state and wraps two optional system
// libraries. Presses collect in m_pending until Update moves them to KeysPressed, where they last
// until EndFrame or the next Update.
void CInputPlus::SetScreenSize(uint32_t width, uint32_t height) {
    Width = width;
    Height = height;
}

void CInputPlus::SetCursorPosition(uint32_t packed) {
    // The halves are signed 16-bit values, so 0xFFFF reads as -1, a cursor left of or above the
    // origin.
    int32_t x = static_cast<int16_t>(packed & 0xFFFF), y = static_cast<int16_t>(packed >> 16);
    // Zero marks a clock never stamped, so the first call starts the idle time even at (0, 0).
    if (x != MouseX || y != MouseY || m_lastMove == 0) m_lastMove = GetTickCount();
    MouseX = x;
    MouseY = y;
    MouseIdleTime = GetTickCount() - m_lastMove;
}

void CInputPlus::Update(bool activeForeground, bool, uint32_t, bool, bool) {
    KeysPressed = activeForeground ? m_pending : 0;
    KeysHeld = 0;
    if (activeForeground && (GetAsyncKeyState(VK_CONTROL) & 0x8000)) KeysHeld |= GAME_KEY_FAST_FORWARD;
    // Dropped in the background too, so presses made there don't surface later.
    m_pending = 0;
}

void CInputPlus::EndFrame() { KeysPressed = 0; }

void CInputPlus::OnKeyDown(WPARAM key, LPARAM) {
    if (key == VK_RETURN || key == VK_SPACE) m_pending |= 0x1;
}

void CInputPlus::OnMouseButton(UINT message, WPARAM, LPARAM) {
    if (message == WM_LBUTTONDOWN) m_pending |= 0x1;
    if (message == WM_RBUTTONDOWN) m_pending |= 0x2;
}

void CInputPlus::OnTimer() {}

HRESULT CDI::Create(HINSTANCE instance) {
    Release();
    HRESULT hr = DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                    reinterpret_cast<void**>(&m_di), nullptr);
    if (FAILED(hr)) {
        m_di = nullptr;
        return REPORT_HR(hr);
    }
    return S_OK;
}

void CDI::Release() {
    if (m_di) m_di->Release();
    m_di = nullptr;
}

bool ApplyKeyAssignInfo(CInputPlus* input, C360Controller*, CKeyAssignInfo* keys) { return input && keys; }
void MapPadToGameKeys(CInputPlus*, C360Controller*, CKeyAssignInfo*) {}

// The controller library is optional; without it the pad reads as released.
HRESULT LoadControllerLibrary(const wchar_t* installFolder) {
    wchar_t path[MAX_PATH];
    // The folder must end in a separator, since the file name is appended directly.
    swprintf(path, MAX_PATH, L"%lsuxi.dll", installFolder ? installFolder : L"");
    HMODULE module = LoadLibraryW(path);
    if (!module) {
        LogReport(SRC_LOC, REPORT_INFO, L"DLL をロードできませんでした。hr=0x%08x",
                  static_cast<unsigned>(HRESULT_FROM_WIN32(GetLastError())));
        // S_FALSE still passes SUCCEEDED.
        return S_FALSE;
    }
    return S_OK;
}
