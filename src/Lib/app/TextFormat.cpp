/*
 * Formats text into wide buffers that the caller owns: printf-style text cut to fit, byte counts
 * with a binary unit, and class names taken from run-time type information. The functions share no
 * state.
 */
#include "Lib/app/TextFormat.h"

#include <windows.h>

#include <cxxabi.h>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <new>

namespace {
constexpr size_t kScratchChars = 65536;  // the longest text that is cut rather than lost
}  // namespace

bool FormatTextCut(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args) {
    if (!buffer || capacity == 0) return false;
    if (!format) format = L"";
    va_list copy;
    // Formatting uses up a va_list, so each of the two passes gets its own copy of args.
    va_copy(copy, args);
    int written = vswprintf(buffer, capacity, format, copy);
    va_end(copy);
    if (written >= 0) return true;
    // Too long for the buffer: format into a large scratch buffer and keep what fits.
    buffer[0] = 0;
    std::unique_ptr<wchar_t[]> scratch(new (std::nothrow) wchar_t[kScratchChars]);
    if (scratch) {
        va_copy(copy, args);
        if (vswprintf(scratch.get(), kScratchChars, format, copy) < 0) scratch[0] = 0;
        va_end(copy);
        wcsncpy(buffer, scratch.get(), capacity - 1);
    }
    // wcsncpy adds no terminator when the text fills all capacity - 1 characters.
    buffer[capacity - 1] = 0;
    return false;
}

bool FormatByteSize(wchar_t* buffer, uint64_t bytes) {
    static const wchar_t* const kUnits[] = {L"", L"K", L"M", L"G", L"T", L"P", L"E"};
    int unit = 0;
    uint64_t remainder = 0;
    while (bytes >= 1024 && unit < 6) {
        // Only the last step's remainder counts: 1572864 becomes 1536 with remainder 0, then 1
        // with remainder 512, which gives "1.50M".
        remainder = bytes & 0x3FF;
        bytes >>= 10;
        ++unit;
    }
    float value = static_cast<float>(remainder) / 1024.0f + static_cast<float>(bytes);
    swprintf(buffer, 32, L"%.2f%ls", static_cast<double>(value), kUnits[unit]);
    return true;
}

bool GetReadableTypeName(const std::type_info& type, wchar_t* buffer, size_t length) {
    if (!buffer || length == 0) return false;
    const char* raw = type.name();
    int status = 0;
    char* readable = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    const char* name = status == 0 && readable ? readable : raw;
    // The result is 0 also when the buffer is too short, so an overlong name gives an empty text,
    // not a cut one.
    int n = MultiByteToWideChar(932, 0, name, -1, buffer, static_cast<int>(length));
    std::free(readable);
    if (n == 0) {
        buffer[0] = 0;
        return false;
    }
    return true;
}
