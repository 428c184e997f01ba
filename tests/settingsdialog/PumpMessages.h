// Shared by the settings dialog tests.
#pragma once
#include <windows.h>

// Handles the messages waiting for this thread's windows.
inline void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}
