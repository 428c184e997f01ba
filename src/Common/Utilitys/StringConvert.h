// Conversions used all over the program: Shift-JIS to wide text, the null-or-empty
// test, and the integer parser with radix prefixes.
#pragma once
#include <cstdint>

constexpr int SJIS_WIDE_CHARS = 1025;

// Converts code-page-932 text into a zero-filled buffer of 1025 characters; always terminated.
wchar_t* SjisToWide(wchar_t* buffer, const char* text);
bool IsNullOrEmpty(const wchar_t* text);
// Decimal, or with a prefix 0b (binary), 0o (octal), 0x (hexadecimal), 0r (byte-order hexadecimal).
int32_t WideStrToInt(const wchar_t* text);
