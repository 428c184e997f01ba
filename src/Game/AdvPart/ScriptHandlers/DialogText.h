// The texts of the scenario's dialogs: the escapes of a dialog text, and the formatting of a
// message with the values a script command supplies.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

// Copies source into destination (capacity characters) and expands its escapes: a backslash
// followed by "n" gives a line feed, by "q" a double quote, by a second backslash one
// backslash; a backslash followed by any other character is dropped with that character.
// E_INVALIDARG for null pointers, a zero capacity or the same buffer; E_FAIL (the text cut and
// terminated) when it does not fit. The result is terminated.
HRESULT ExpandDialogEscapes(wchar_t* destination, size_t capacity, const wchar_t* source);

// One value of a formatted message: an integer or a text.
struct SDialogValue {
    bool IsInteger;
    int32_t Integer;
    const wchar_t* Text;  // null counts as the empty text
};

// Formats a message with printf-style conversions that take their arguments from values, in
// order, never from anywhere else. Conversions: %d %i %u %x %X %o %c take an integer, %s and %S
// a text, each with the flags "-+ #0", a width and a precision (digits only, at most 1024);
// the length modifiers h, hh, l, ll and w are accepted and change nothing; "%%" is a percent
// sign. E_INVALIDARG (the text formatted so far kept, terminated) for a conversion whose value
// is missing or of the other kind, %n, '*', and any other conversion; E_FAIL when the result
// does not fit (cut and terminated). Values left over are ignored.
HRESULT FormatDialogMessage(wchar_t* destination, size_t capacity, const wchar_t* format, const SDialogValue* values,
                            size_t count);
