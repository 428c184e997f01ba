/*
 * Joins and edits paths and parses small number formats, all on null-terminated wide strings. A
 * join reads the base and then the relative path into one shared root and component list, and
 * writes text only once both were read. Name and extension lookups return pointers into the
 * caller's string. The in-place editors are not told the buffer's size, so the caller must leave
 * room for added characters.
 */
#include "Common/Utilitys/StringUtility.h"

#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "Lib/app/Report.h"

namespace {

struct SPathParts {
    std::wstring Root;
    std::vector<std::wstring> Components;
};

// Reads one path into the root and component list; false on a malformed path.
bool ReadPath(const wchar_t* path, SPathParts& parts) {
    size_t length = wcslen(path);
    const wchar_t* p = path;
    // A path with its own root, such as "C:\", discards what an earlier call left in parts. Other
    // paths, even with one leading separator, add to the components already there.
    if (length >= 3 && path[0] < 0x80) {
        if (path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\') {
            const wchar_t* end = wcschr(path + 2, L'\\');
            if (!end) return false;
            parts.Root.assign(path, end);
            parts.Components.clear();
            p = end + 1;
        } else if (iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\') {
            parts.Root.assign(path, 2);
            parts.Components.clear();
            p = path + 3;
        } else if (path[0] == L'\\') {
            p = path + 1;
        }
    } else if (path[0] == L'\\') {
        p = path + 1;
    }
    while (*p) {
        const wchar_t* end = wcschr(p, L'\\');
        std::wstring component = end ? std::wstring(p, end) : std::wstring(p);
        if (component.empty()) return false;  // two separators in a row
        if (component.compare(0, 3, L"...") == 0) return false;
        if (component == L"..") {
            // Going up past the root fails instead of being ignored, so "C:\a" joined with "..\.."
            // is rejected.
            if (parts.Components.empty()) return false;
            parts.Components.pop_back();
        } else if (component != L".") {
            parts.Components.push_back(component);
        }
        if (!end) break;
        p = end + 1;  // a separator at the end of the path ends it
    }
    return true;
}

const wchar_t* FileNameStart(const wchar_t* path) {
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p; p = CharNextW(p))
        if (*p == L'\\' || *p == L'/') name = p + 1;
    return name;
}

}  // namespace

// With "C:\a\b" and "..\c" the components go from a, b to a, c, giving "C:\a\c". Both paths are
// copied before out is written, so out may be the base buffer, and a failure leaves it unchanged.
int JoinPath(wchar_t* out, size_t capacity, const wchar_t* base, const wchar_t* relative) {
    if (!out || capacity == 0 || !base || !relative) return 1;
    SPathParts parts;
    if (!ReadPath(base, parts) || !ReadPath(relative, parts)) return 1;
    std::wstring result;
    if (!parts.Root.empty()) result = parts.Root + L"\\";
    for (const std::wstring& component : parts.Components) result += component + L"\\";
    size_t relLength = wcslen(relative);
    // Each component was added with a separator; the last one stays only if the relative path
    // ended in one.
    if (!result.empty() && (relLength == 0 || relative[relLength - 1] != L'\\')) result.pop_back();
    if (result.size() + 1 > capacity) return 1;
    wcscpy(out, result.c_str());
    return 0;
}

const wchar_t* FindFileNameInPath(const wchar_t* path) {
    if (!path) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return nullptr;
    }
    return FileNameStart(path);
}

wchar_t* FindFileNameInPath(wchar_t* path) {
    return const_cast<wchar_t*>(FindFileNameInPath(static_cast<const wchar_t*>(path)));
}

// Starts at the file name, so dots in folder names don't count: "a.b\c.tar.gz" gives ".gz".
// Without a dot it returns the terminator, which lets ReplaceExtension append there.
const wchar_t* FindExtension(const wchar_t* path) {
    if (!path) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return nullptr;
    }
    const wchar_t* name = FileNameStart(path);
    const wchar_t* dot = nullptr;
    for (const wchar_t* p = name; *p; p = CharNextW(p))
        if (*p == L'.') dot = p;
    return dot ? dot : name + wcslen(name);
}

wchar_t* FindExtension(wchar_t* path) {
    return const_cast<wchar_t*>(FindExtension(static_cast<const wchar_t*>(path)));
}

// The extension is passed without its dot. A name that had none gains one, and a null extension
// leaves the name ending in a dot.
bool ReplaceExtension(wchar_t* path, const wchar_t* extension) {
    wchar_t* dot = FindExtension(path);
    if (!dot) return false;
    *dot = L'.';
    wcscpy(dot + 1, extension ? extension : L"");
    return true;
}

bool AppendPathSeparator(wchar_t* path) {
    if (!path || !*path) return false;
    size_t length = wcslen(path);
    if (path[length - 1] != L'\\' && path[length - 1] != L'/') wcscpy(path + length, L"\\");
    return true;
}

bool RemovePathSeparator(wchar_t* path) {
    if (!path || !*path) return false;
    size_t length = wcslen(path);
    if (path[length - 1] == L'\\' || path[length - 1] == L'/') path[length - 1] = 0;
    return true;
}

void ToUpperInPlace(wchar_t* text) {
    for (; text && *text; ++text) *text = towupper(*text);
}

void ToLowerInPlace(wchar_t* text) {
    for (; text && *text; ++text) *text = towlower(*text);
}

wchar_t* DuplicateString(const wchar_t* text) {
    if (!text) return nullptr;
    size_t length = wcslen(text);
    wchar_t* copy = new wchar_t[length + 1];
    std::memcpy(copy, text, (length + 1) * sizeof(wchar_t));
    return copy;
}

char* DuplicateStringA(const char* text) {
    if (!text) return nullptr;
    size_t length = strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

const wchar_t* EmptyIfNull(const wchar_t* text) { return text ? text : L""; }

// Null and empty text also return true, here and in IsHexText, so callers needing a digit must
// check first.
bool IsAllDigits(const wchar_t* text) {
    for (; text && *text; ++text)
        if (*text < L'0' || *text > L'9') return false;
    return true;
}

static bool IsHexDigit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

bool IsHexText(const wchar_t* text) {
    for (; text && *text; ++text)
        if (!IsHexDigit(*text)) return false;
    return true;
}

// Reads at most eight digits, as many as fit 32 bits, and ignores the rest. A bad character among
// them makes the whole result 0.
uint32_t ParseHexText(const wchar_t* text) {
    uint32_t value = 0;
    for (int i = 0; text && text[i] && i < 8; ++i) {
        wchar_t c = text[i];
        if (!IsHexDigit(c)) return 0;
        value = (value << 4) | static_cast<uint32_t>(c <= L'9' ? c - L'0' : (c | 0x20) - L'a' + 10);
    }
    return value;
}

// Skips spaces and stops at the first other character, so "10 1x" gives 5. Past 32 digits the
// oldest bits are shifted out.
uint32_t ParseBinaryText(const wchar_t* text) {
    uint32_t value = 0;
    for (; text && *text; ++text) {
        if (iswspace(*text)) continue;
        if (*text != L'0' && *text != L'1') break;
        value = (value << 1) | static_cast<uint32_t>(*text - L'0');
    }
    return value;
}

// Needs exactly count numbers split by dots or commas: "1.2, 3" passes for 3, but "1,2," fails for
// 2. values may be null to check only; after a failure it may hold the first numbers.
bool ParseNumberList(const wchar_t* text, uint32_t count, uint32_t* values) {
    if (!text) return false;
    const wchar_t* p = text;
    uint32_t read = 0;
    bool endedOnSeparator = false;
    for (;;) {
        while (iswspace(*p)) ++p;
        uint64_t value = 0;
        int digits = 0;
        while (*p >= L'0' && *p <= L'9') {
            if (++digits > 10) return false;
            value = value * 10 + static_cast<uint64_t>(*p - L'0');
            ++p;
        }
        while (iswspace(*p)) ++p;
        if (digits == 0) break;  // a field without digits ends the list
        if (value > 0xFFFFFFFFull) return false;
        if (read >= count) return false;  // one value more than expected
        if (values) values[read] = static_cast<uint32_t>(value);
        ++read;
        endedOnSeparator = false;
        if (*p == L'.' || *p == L',') {
            ++p;
            endedOnSeparator = true;
            continue;
        }
        if (*p == 0) break;
        return false;
    }
    if (*p != 0) return false;
    return read == count && !endedOnSeparator;
}

// The result points into this object and changes with the next call. Text that doesn't fit is
// reported but still returned.
const wchar_t* SFormatText::Format(const wchar_t* format, ...) {
    Text[0] = 0;
    if (!format) return Text;
    va_list args;
    va_start(args, format);
    bool whole = FormatTextCut(Text, 1024, format, args);
    va_end(args);
    if (!whole) ReportHResult(SRC_LOC, STRSAFE_E_INSUFFICIENT_BUFFER);
    return Text;
}
