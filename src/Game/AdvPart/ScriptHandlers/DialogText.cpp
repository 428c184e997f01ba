/*
 * Turns scenario text into bounded, terminated wide strings. The expander and the formatter both
 * write through PutDialogChar, which advances one shared index and terminates after each
 * character, so a failure part way leaves a readable prefix. The formatter does not hand the
 * script's format to the C library: it parses each conversion, rebuilds it from accepted parts and
 * prints one checked value into a local buffer, which is then copied out.
 */
#include "Game/AdvPart/ScriptHandlers/DialogText.h"

#include <cwchar>
#include <string>

#include "Lib/app/Report.h"

namespace {

// Stores one character; E_FAIL (and terminated there) when only the terminator's room is left.
HRESULT PutDialogChar(wchar_t* destination, size_t capacity, size_t* at, wchar_t c) {
    // The last place is kept for the terminator: with capacity 4, indexes 0 to 2 take characters
    // and index 3 fails.
    if (*at + 1 >= capacity) {
        destination[capacity - 1] = 0;
        return REPORTED(E_FAIL);
    }
    destination[(*at)++] = c;
    destination[*at] = 0;
    return S_OK;
}

HRESULT PutText(wchar_t* destination, size_t capacity, size_t* at, const wchar_t* text) {
    for (; *text; ++text) {
        HRESULT hr = PutDialogChar(destination, capacity, at, *text);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

constexpr uint32_t kMaxFieldWidth = 1024;

// Reads up to four digits' worth of a number (at most kMaxFieldWidth); false past it.
bool ReadFieldNumber(const wchar_t** p, uint32_t* value) {
    *value = 0;
    while (**p >= L'0' && **p <= L'9') {
        *value = *value * 10 + static_cast<uint32_t>(**p - L'0');
        // Checked per digit, so the value is at most 1024 before it is multiplied and cannot
        // overflow. No digits at all gives 0 and leaves the pointer where it was.
        if (*value > kMaxFieldWidth) return false;
        ++*p;
    }
    return true;
}

}  // namespace

HRESULT ExpandDialogEscapes(wchar_t* destination, size_t capacity, const wchar_t* source) {
    // The same buffer is refused because the first write below would erase the source.
    if (!destination || !source || capacity == 0 || destination == source) return REPORTED(E_INVALIDARG);
    size_t at = 0;
    destination[0] = 0;
    for (const wchar_t* p = source; *p; ++p) {
        wchar_t c = *p;
        if (c == L'\\') {
            const wchar_t next = *++p;
            // A lone backslash at the end is dropped. Stopping here matters: the loop's own step
            // would move past the terminator.
            if (next == 0) break;
            if (next == L'n')
                c = L'\n';
            else if (next == L'q')
                c = L'"';
            else if (next == L'\\')
                c = L'\\';
            else
                continue;
        }
        HRESULT hr = PutDialogChar(destination, capacity, &at, c);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

HRESULT FormatDialogMessage(wchar_t* destination, size_t capacity, const wchar_t* format, const SDialogValue* values,
                            size_t count) {
    if (!destination || capacity == 0 || !format || (count && !values)) return REPORTED(E_INVALIDARG);
    size_t at = 0;
    size_t next = 0;
    destination[0] = 0;
    for (const wchar_t* p = format; *p; ++p) {
        HRESULT hr = S_OK;
        if (*p != L'%') {
            if (FAILED(hr = PutDialogChar(destination, capacity, &at, *p))) return hr;
            continue;
        }
        ++p;
        if (*p == L'%') {
            if (FAILED(hr = PutDialogChar(destination, capacity, &at, L'%'))) return hr;
            continue;
        }
        // The conversion is rebuilt from the parts we accept, for exactly one argument of the
        // kind it takes.
        std::wstring conversionText = L"%";
        while (*p && wcschr(L"-+ #0", *p)) conversionText += *p++;
        uint32_t width = 0, precision = 0;
        // Tells a missing width from a given one: "%5d" is rebuilt with 5, "%d" without a width.
        const wchar_t* start = p;
        if (!ReadFieldNumber(&p, &width)) return REPORTED(E_INVALIDARG);
        if (p != start) conversionText += std::to_wstring(width);
        if (*p == L'.') {
            ++p;
            // A point without digits reads as precision 0, as printf has it.
            if (!ReadFieldNumber(&p, &precision)) return REPORTED(E_INVALIDARG);
            conversionText += L"." + std::to_wstring(precision);
        }
        while (*p == L'h' || *p == L'l' || *p == L'w') ++p;
        const wchar_t conversion = *p;
        // wcschr also finds the terminating zero, so the conversion is tested first; a format that
        // ends inside a conversion is refused.
        const bool integer = conversion && wcschr(L"diuxXoc", conversion);
        const bool text = conversion == L's' || conversion == L'S';
        if (!integer && !text) return REPORTED(E_INVALIDARG);  // %n, '*', floats, the end
        if (next >= count || values[next].IsInteger != integer) return REPORTED(E_INVALIDARG);
        const SDialogValue& value = values[next++];
        wchar_t piece[kMaxFieldWidth * 2 + 16];
        int n = 0;
        if (conversion == L'c') {
            conversionText += L"lc";
            n = _snwprintf(piece, kMaxFieldWidth * 2 + 15, conversionText.c_str(), static_cast<wchar_t>(value.Integer));
        } else if (integer) {
            conversionText += conversion;
            n = _snwprintf(piece, kMaxFieldWidth * 2 + 15, conversionText.c_str(), value.Integer);
        } else {
            conversionText += L"ls";
            n = _snwprintf(piece, kMaxFieldWidth * 2 + 15, conversionText.c_str(), value.Text ? value.Text : L"");
        }
        // A text longer than the 2063 characters allowed gives a negative count. At exactly 2063
        // no terminator is written, hence the one added below.
        if (n < 0) return REPORTED(E_FAIL);
        piece[n] = 0;
        if (FAILED(hr = PutText(destination, capacity, &at, piece))) return hr;
    }
    return S_OK;
}
