// Text formatting shared by the whole program: formatting into a fixed buffer that cuts an
// overlong text instead of failing, and byte sizes written with a unit.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <typeinfo>

// Formats into a buffer of capacity characters (at most capacity - 1 written, always
// terminated). An overlong text keeps what fits; returns false when it was cut.
bool FormatTextCut(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args);

// Writes a byte count with a unit ("1.50K", "3.00M"; two decimals) into a buffer of at
// least 32 characters.
bool FormatByteSize(wchar_t* buffer, uint64_t bytes);

// The name of a class as written in the source ("CTWork_Initial", not the compiler's
// encoded form), wide; false (and an empty text) when it cannot be told.
bool GetReadableTypeName(const std::type_info& type, wchar_t* buffer, size_t length);
