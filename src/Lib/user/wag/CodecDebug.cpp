#include "Lib/user/wag/CodecDebug.h"

#include <windows.h>

#include <cwchar>

void CodecDebugLine(const wchar_t* format, const char* message, size_t maxChars) {
    wchar_t text[261];
    int n = MultiByteToWideChar(932, 0, message ? message : "", -1, text, 261);
    if (n == 0) {
        // Too long for the buffer: keep what the conversion of a shortened copy gives.
        char shortened[261];
        strncpy(shortened, message ? message : "", 260);
        shortened[260] = 0;
        if (MultiByteToWideChar(932, 0, shortened, -1, text, 261) == 0) text[0] = 0;
    }
    wchar_t line[1024];
    if (maxChars > 1024) maxChars = 1024;
    if (swprintf(line, maxChars, format, text) < 0) line[maxChars - 1] = 0;
    OutputDebugStringW(line);
}
