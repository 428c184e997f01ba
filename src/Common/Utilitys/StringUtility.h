// Wide-string and path utilities.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Lib/app/TextFormat.h"  // FormatByteSize, FormatTextCut

// Joins a relative path onto a base path, resolving "." and ".."; 0 on success, 1 on failure.
int JoinPath(wchar_t* out, size_t capacity, const wchar_t* base, const wchar_t* relative);
const wchar_t* FindFileNameInPath(const wchar_t* path);
wchar_t* FindFileNameInPath(wchar_t* path);
const wchar_t* FindExtension(const wchar_t* path);
wchar_t* FindExtension(wchar_t* path);
bool ReplaceExtension(wchar_t* path, const wchar_t* extension);
bool AppendPathSeparator(wchar_t* path);
bool RemovePathSeparator(wchar_t* path);

void ToUpperInPlace(wchar_t* text);
void ToLowerInPlace(wchar_t* text);
wchar_t* DuplicateString(const wchar_t* text);  // delete[] the result
char* DuplicateStringA(const char* text);        // delete[] the result
const wchar_t* EmptyIfNull(const wchar_t* text);
bool IsAllDigits(const wchar_t* text);
bool IsHexText(const wchar_t* text);

uint32_t ParseHexText(const wchar_t* text);
uint32_t ParseBinaryText(const wchar_t* text);
bool ParseNumberList(const wchar_t* text, uint32_t count, uint32_t* values);

// A fixed 1024-character text buffer.
struct SFormatText {
    wchar_t Text[1024];
    SFormatText() { Text[0] = 0; }
    const wchar_t* Format(const wchar_t* format, ...);
    operator const wchar_t*() const { return Text; }
};
