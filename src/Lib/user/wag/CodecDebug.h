// Debugger-output lines of the codecs: library messages (code page 932) shown with a prefix.
#pragma once
#include <cstddef>

// Writes prefix, then printf-style "%s" of message into one debugger line of at most maxChars
// characters. The format holds one %ls where the converted message goes.
void CodecDebugLine(const wchar_t* format, const char* message, size_t maxChars);
