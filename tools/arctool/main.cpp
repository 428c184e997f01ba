// arctool: packs a folder into an ".arc" archive, lists an archive and extracts a content.
//   arctool pack <folder> <archive.arc> [--split <volume bytes> [--digits <n>]]
//   arctool list <archive.arc>
//   arctool extract <archive.arc> <content name | #number> <output file>
// Files below the folder are stored under their relative path ("sub\name.png"), in name
// order. A split archive writes its volumes beside the index as <base><number>.<ext>.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "Common/Utilitys/StringUtility.h"
#include "Common/Utilitys/Utility.h"
#include "Lib/app/File.h"
#include "Lib/app/TeskArc.h"
#include "common/ArchiveWriter.h"

namespace {

// Output goes out as UTF-8 so that Japanese names survive any console.
void Print(const std::wstring& text) {
    // The first call only measures. The length is passed explicitly, so no terminator is counted
    // or printed; empty text gives 0 and skips the conversion.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], n, nullptr, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), stdout);
}

// Returns the exit code for bad arguments, so that commands can end with "return Usage()".
// Failures while working return 1 instead.
int Usage() {
    fwprintf(stderr, L"usage: arctool pack <folder> <archive.arc> [--split <volume bytes> [--digits <n>]]\n"
                     L"       arctool list <archive.arc>\n"
                     L"       arctool extract <archive.arc> <content name | #number> <output file>\n");
    return 2;
}

// Reads a whole file into memory. An empty file is a success with no bytes. The last write time is
// taken from the same open handle, and only if the caller passes a place for it.
bool ReadFileBytes(const std::wstring& path, std::vector<uint8_t>& bytes, FILETIME* written) {
    CRWFile file;
    if (FAILED(file.Open(path.c_str(), true, false, false))) return false;
    uint32_t size = 0;
    if (FAILED(file.GetSize(&size))) return false;
    bytes.resize(size);
    if (size && FAILED(file.Read(bytes.data(), size))) return false;
    if (written) GetFileTime(file.GetHandle(), nullptr, nullptr, written);
    return true;
}

void CollectFiles(const std::wstring& root, const std::wstring& relative, std::vector<std::wstring>& files) {
    WIN32_FIND_DATAW data;
    std::wstring folder = relative.empty() ? root : root + L"\\" + relative;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = data.cFileName;
        // These two entries stand for the folder itself and its parent; following them would make
        // the recursion run in circles.
        if (name == L"." || name == L"..") continue;
        std::wstring child = relative.empty() ? name : relative + L"\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) CollectFiles(root, child, files);
        else files.push_back(child);
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

int Pack(int argc, wchar_t** argv) {
    if (argc < 4) return Usage();
    std::wstring folder = argv[2], archive = argv[3];
    // Zero selects a single archive, so "--split 0" has the same effect as leaving the option out.
    uint64_t volumeBytes = 0;
    uint16_t digits = 3;
    for (int i = 4; i < argc; ++i) {
        // The value is consumed by ++i. An option at the very end has no value, fails both tests
        // and ends in the usage text.
        if (wcscmp(argv[i], L"--split") == 0 && i + 1 < argc) volumeBytes = wcstoull(argv[++i], nullptr, 10);
        else if (wcscmp(argv[i], L"--digits") == 0 && i + 1 < argc) digits = static_cast<uint16_t>(_wtoi(argv[++i]));
        else return Usage();
    }
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    std::vector<std::wstring> files;
    CollectFiles(folder, L"", files);
    // The search returns files in whatever order the file system gives. Sorting makes the content
    // numbers, which follow the order of Add, the same for the same set of names.
    std::sort(files.begin(), files.end());
    CArchiveWriter writer;
    for (const std::wstring& name : files) {
        SArchiveSource source;
        source.Name = name;
        FILETIME written{};
        // The stored name is relative, so the folder has to be put in front again to open the
        // file.
        if (!ReadFileBytes(folder + L"\\" + name, source.Data, &written)) {
            fwprintf(stderr, L"arctool: cannot read %ls\n", name.c_str());
            return 1;
        }
        // This converts the format only, not the time zone, so the archive stores the time in UTC.
        FileTimeToSystemTime(&written, &source.Time);
        writer.Add(source);
    }
    std::wstring error;
    bool ok;
    if (volumeBytes) {
        const wchar_t* fileName = FindFileNameInPath(archive.c_str());
        // Volume names are derived from the index name: "out\data.arc" gives the base "data" and
        // the extension "arc".
        std::wstring base(fileName, FindExtension(fileName));
        const wchar_t* dot = FindExtension(fileName);
        // The dot is left out of the extension; a file name without one gives an empty extension.
        std::wstring extension = *dot ? dot + 1 : L"";
        ok = writer.WriteSplit(archive, base, extension, digits, volumeBytes, &error);
    } else {
        ok = writer.WriteSingle(archive, &error);
    }
    if (!ok) {
        fwprintf(stderr, L"arctool: ");
        Print(error + L"\n");
        return 1;
    }
    Print(L"packed " + std::to_wstring(files.size()) + L" contents into " + archive + L"\n");
    return 0;
}

int List(int argc, wchar_t** argv) {
    if (argc != 3) return Usage();
    CArchiveDirectory directory;
    uint32_t code = directory.Load(argv[2]);
    if (code != ARCERR_OK) {
        Print(std::wstring(L"arctool: ") + GetArchiveErrorText(code) + L" (xr=" + std::to_wstring(code) + L")\n");
        return 1;
    }
    for (uint32_t n = 0; n < directory.GetCount(); ++n) {
        const CArchiveDirectory::SEntry* entry = directory.GetEntry(n);
        wchar_t line[600];
        swprintf(line, 600, L"%5u %10u  vol %u  %ls\n", n, entry->Size, entry->Volume, entry->Name);
        Print(line);
    }
    return 0;
}

int Extract(int argc, wchar_t** argv) {
    if (argc != 5) return Usage();
    HANDLE file = INVALID_HANDLE_VALUE;
    ArchiveContentInfo info;
    // A leading '#' always means a number: "#12" opens content 12. A content whose own name starts
    // with '#' can therefore be reached only by its number.
    uint32_t code = argv[3][0] == L'#'
                        ? OpenArchiveContentByIndex(&file, argv[2], static_cast<uint32_t>(wcstoul(argv[3] + 1, nullptr, 10)),
                                                    nullptr, &info)
                        : OpenArchiveContentByName(&file, argv[2], argv[3], nullptr, &info, false);
    if (code != ARCERR_OK) {
        Print(std::wstring(L"arctool: ") + GetArchiveErrorText(code) + L" (xr=" + std::to_wstring(code) + L")\n");
        return 1;
    }
    CArchiveReader content;
    HRESULT hr = content.Open(file, info.Size);
    // Closed whether or not Open succeeded, and before the data is read, so this relies on the
    // reader not needing the handle after Open.
    CloseHandle(file);
    std::vector<uint8_t> bytes(info.Size);
    // An empty content skips the read but still produces an empty output file.
    if (SUCCEEDED(hr) && info.Size) hr = content.Read(bytes.data(), info.Size);
    if (FAILED(hr) || !WriteBytesToFile(argv[4], bytes)) {
        fwprintf(stderr, L"arctool: cannot extract (hr=0x%08x)\n", static_cast<unsigned>(hr));
        return 1;
    }
    return 0;
}

}  // namespace

// Picks the command from the first argument, compared with case. The commands receive the full
// argv, so their own arguments start at index 2, and their results become the exit code.
int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return Usage();
    if (wcscmp(argv[1], L"pack") == 0) return Pack(argc, argv);
    if (wcscmp(argv[1], L"list") == 0) return List(argc, argv);
    if (wcscmp(argv[1], L"extract") == 0) return Extract(argc, argv);
    return Usage();
}
