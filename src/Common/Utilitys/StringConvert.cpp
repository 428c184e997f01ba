/*
 * Converts code page 932 text to wide text in a caller's buffer, and wide text to numbers. The
 * number reader picks its base from a 0b, 0o, 0x or 0r prefix and leaves other text to _wtoi; a
 * wrong digit after a prefix gives 0.
 */
#include "Common/Utilitys/StringConvert.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

wchar_t* SjisToWide(wchar_t* buffer, const char* text) {
    // The buffer must hold SJIS_WIDE_CHARS characters, as all of it is cleared; a null text
    // therefore gives an empty one.
    std::memset(buffer, 0, SJIS_WIDE_CHARS * sizeof(wchar_t));
    if (text && !MultiByteToWideChar(932, 0, text, -1, buffer, SJIS_WIDE_CHARS - 1)) {
        buffer[0] = 0;  // too long to convert: an empty text rather than a cut one
    }
    buffer[SJIS_WIDE_CHARS - 1] = 0;
    return buffer;
}

bool IsNullOrEmpty(const wchar_t* text) { return !text || !*text; }

static int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

int32_t WideStrToInt(const wchar_t* text) {
    if (!text) return 0;
    // A prefix needs at least one digit, so "0x" alone goes to _wtoi.
    if (wcslen(text) < 3 || text[0] != L'0') return _wtoi(text);
    const wchar_t* digits = text + 2;
    uint32_t value = 0;
    switch (text[1]) {
    case L'b': case L'B':
        for (const wchar_t* p = digits; *p; ++p) {
            if (*p != L'0' && *p != L'1') return 0;
            value = (value << 1) | static_cast<uint32_t>(*p - L'0');
        }
        return static_cast<int32_t>(value);
    case L'o': case L'O':
        for (const wchar_t* p = digits; *p; ++p) {
            if (*p < L'0' || *p > L'7') return 0;
            value = (value << 3) | static_cast<uint32_t>(*p - L'0');
        }
        return static_cast<int32_t>(value);
    case L'x': case L'X':
        for (const wchar_t* p = digits; *p; ++p) {
            int d = HexDigit(*p);
            if (d < 0) return 0;
            // Beyond 32 bits the upper digits drop out: 0x123456789 gives 0x23456789.
            value = (value << 4) | static_cast<uint32_t>(d);
        }
        return static_cast<int32_t>(value);
    case L'r': case L'R': {
        // Digits in memory order: digit i fills bits 28-4i..31-4i, then the bytes are reversed.
        for (int i = 0; i < 8 && digits[i]; ++i) {
            int d = HexDigit(digits[i]);
            if (d < 0) return 0;
            value |= static_cast<uint32_t>(d) << (28 - 4 * i);
        }
        // For 0r0102 the value is 0x01020000, and reversed it becomes 0x00000201, or 513; missing
        // digits count as zero.
        uint32_t reversed = (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
        return static_cast<int32_t>(reversed);
    }
    default:
        return 0;
    }
}
