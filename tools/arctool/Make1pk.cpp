// arctool make1pk: builds a 1PK picture pack from equally sized PNG files.
//   arctool make1pk <out.1pk> <levels 1-4> <name capacity> <picture.png>...
// Each picture becomes one content, named after its file name without the extension.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "Common/Utilitys/StringUtility.h"
#include "common/ArchiveWriter.h"
#include "common/OnePackWriter.h"
#include "arctool/Make1pk.h"

// Returns 2 for bad arguments, 1 when a picture or the pack fails, and 0 on success. Every picture
// is decoded before the output is touched, so one bad PNG leaves no partial pack.
int Make1PK(int argc, wchar_t** argv) {
    if (argc < 6) {
        fwprintf(stderr, L"usage: arctool make1pk <out.1pk> <levels 1-4> <name capacity> <picture.png>...\n");
        return 2;
    }
    // A negative level count wraps to a huge unsigned value and is then caught by the upper limit;
    // text that is not a number gives 0 and is caught by the lower one.
    const uint32_t levels = static_cast<uint32_t>(_wtoi(argv[3]));
    const int capacity = _wtoi(argv[4]);
    if (levels < 1 || levels > 4 || capacity < 0 || capacity > 260) {
        fwprintf(stderr, L"arctool: levels must be 1 to 4 and the name capacity 0 to 260\n");
        return 2;
    }
    std::vector<SArgbPicture> contents;
    std::vector<std::wstring> names;
    for (int i = 5; i < argc; ++i) {
        std::vector<uint8_t> bytes;
        HANDLE file = CreateFileW(argv[i], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        LARGE_INTEGER size{};
        // The size is queried only on a valid handle. The limit of 0x10000000 bytes (256 MB) also
        // keeps the size within the DWORD that ReadFile takes.
        bool ok = file != INVALID_HANDLE_VALUE && GetFileSizeEx(file, &size) && size.QuadPart < 0x10000000;
        DWORD read = 0;
        if (ok) {
            bytes.resize(static_cast<size_t>(size.QuadPart));
            ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size();
        }
        // Closed before the result is checked, so the failure path below does not leak the handle.
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        SArgbPicture picture;
        if (!ok || !DecodePng(bytes, picture)) {
            fwprintf(stderr, L"arctool: cannot read the PNG %ls\n", argv[i]);
            return 1;
        }
        contents.push_back(std::move(picture));
        const wchar_t* name = FindFileNameInPath(argv[i]);
        // Copies the characters from the start of the file name up to its extension:
        // "art\hero.png" gives "hero".
        names.emplace_back(name, FindExtension(name));
        // Names longer than the capacity are cut, not refused: with a capacity of 4, "button"
        // becomes "butt".
        if (names.back().size() > static_cast<size_t>(capacity)) names.back().resize(static_cast<size_t>(capacity));
    }
    std::vector<uint8_t> pack;
    std::wstring error;
    // The file is written only if the build succeeded. A failed write leaves the error text empty,
    // which selects the general message below.
    if (!Build1PKFromPictures(contents, names, static_cast<uint16_t>(capacity), levels, pack, &error) ||
        !WriteBytesToFile(argv[2], pack)) {
        fwprintf(stderr, L"arctool: %ls\n", error.empty() ? L"cannot write the pack" : error.c_str());
        return 1;
    }
    wprintf(L"made %ls: %u contents, %u levels\n", argv[2], static_cast<unsigned>(contents.size()), levels);
    return 0;
}
