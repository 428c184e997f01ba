// What the sprite controls and their set share: their failure codes and the refusal report.
#pragma once
#include <windows.h>

#include "Lib/app/Report.h"

namespace LUIDetail {

constexpr HRESULT E_NOT_FOUND = static_cast<HRESULT>(0x80070490);
constexpr HRESULT E_WRONG_KIND = static_cast<HRESULT>(0x8007000D);  // ERROR_INVALID_DATA
constexpr HRESULT E_NO_ITEM = E_PENDING;                           // 0x8000000A

inline HRESULT Refuse(const SSourceLocation& loc, HRESULT hr) {
    LogReport(loc, REPORT_ERROR, L"error");
    return hr;
}

}  // namespace LUIDetail
