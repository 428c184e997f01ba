// What the plain settings pages share: check boxes bound to flags of the settings copy, and
// the control id of a trackbar's scroll message.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "Common/SystemOption/SettingPage.h"
#include "Common/SystemOption/SettingWork.h"

template <size_t N>
constexpr size_t Count(const int32_t (&)[N]) {
    return N;
}

// A check box and the flag of the settings copy it shows.
struct SCheckBinding {
    int32_t Id;
    uint8_t SSettingsCopy::*Field;
};

template <size_t N>
void LoadChecks(HWND page, const SSettingsCopy& copy, const SCheckBinding (&table)[N]) {
    for (const SCheckBinding& b : table) SetDlgItemChecked(page, b.Id, copy.*b.Field != 0);
}

// A click on a bound check box stores it and marks the work modified; true when the
// control is one of the table's.
template <size_t N>
bool TakeBoundClick(HWND page, WPARAM wParam, CSettingWork* work, const SCheckBinding (&table)[N]) {
    for (const SCheckBinding& b : table)
        if (b.Id == LOWORD(wParam)) {
            if (TakeCheckBoxClick(page, wParam, &(work->Copy.*b.Field))) work->SetModified();
            return true;
        }
    return false;
}

inline int32_t ScrollControlId(LPARAM lParam) { return lParam ? GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) : 0; }
