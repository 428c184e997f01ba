// A small pop-up with one slider, opened at a list cell: its scroll messages go to the owner
// page, and it disappears as soon as the player clicks elsewhere.
#pragma once
#include <windows.h>
#include <cstdint>

class CPopupVolumeSlider {
public:
    CPopupVolumeSlider() = default;
    virtual ~CPopupVolumeSlider();
    CPopupVolumeSlider(const CPopupVolumeSlider&) = delete;
    CPopupVolumeSlider& operator=(const CPopupVolumeSlider&) = delete;

    // Opens the pop-up (closing one still open) with its horizontal centre at x and its top at
    // y, in screen coordinates. 0, or the failure of the window's creation.
    HRESULT Open(HWND owner, int32_t x, int32_t y, int32_t minimum, int32_t maximum, int32_t pageSize,
                 int32_t position);
    HWND GetWindow() const { return m_window; }
    HWND GetSlider() const { return m_slider; }

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_window = nullptr;
    HWND m_slider = nullptr;
    HWND m_owner = nullptr;
    int32_t m_x = 0, m_y = 0;
    int32_t m_minimum = 0, m_maximum = 0, m_pageSize = 0, m_position = 0;
};
