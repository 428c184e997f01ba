// eudctool: builds the external-character definition "eudd" of the data folder from its
// source. The source is the text form of the definition (Shift-JIS) in which a string
// "md5:PATH" is replaced by the MD5 digest of the font file at PATH (relative to the
// source's folder). The result is written in the binary form (".bin") or, with -text, as
// the text form (".dtax"); it is read back and checked before the tool succeeds.
// usage: eudctool [-text] <source.dtax> <out>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Common/TextControl/EudcDatabase.h"
#include "Lib/app/CRC.h"
#include "Lib/user/DefFileFormA.h"

namespace {

bool ReadFileBytes(const std::wstring& path, std::vector<uint8_t>* bytes) {
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return false;
    bytes->clear();
    uint8_t block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof(block), f)) > 0) bytes->insert(bytes->end(), block, block + n);
    fclose(f);
    return true;
}

bool WriteFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

void PrintMessage(const SSourceLocation&, const wchar_t* text, void*) { fwprintf(stderr, L"eudctool: %ls\n", text); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    bool textForm = false;
    int first = 1;
    if (argc == 4 && std::wstring(argv[1]) == L"-text") {
        textForm = true;
        first = 2;
    }
    if (argc - first != 2) {
        fwprintf(stderr, L"usage: eudctool [-text] <source.dtax> <out>\n");
        return 2;
    }
    const std::wstring source = argv[first], output = argv[first + 1];
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(source, &bytes)) {
        fwprintf(stderr, L"eudctool: cannot read %ls\n", source.c_str());
        return 1;
    }
    const std::wstring folder = source.substr(0, source.find_last_of(L"\\/") + 1);
    std::string text(bytes.begin(), bytes.end());
    for (size_t at; (at = text.find("\"md5:")) != std::string::npos;) {
        const size_t end = text.find('"', at + 1);
        if (end == std::string::npos) break;
        const std::string relative = text.substr(at + 5, end - at - 5);
        std::vector<uint8_t> font;
        if (!ReadFileBytes(folder + std::wstring(relative.begin(), relative.end()), &font)) {
            fwprintf(stderr, L"eudctool: cannot read the font file %ls\n",
                     std::wstring(relative.begin(), relative.end()).c_str());
            return 1;
        }
        CMD5 md5;
        uint8_t digest[16];
        wchar_t hex[33];
        if (!md5.Update(font.data(), static_cast<uint32_t>(font.size())) || !md5.Final(digest) ||
            !FormatMD5Text(hex, digest))
            return 1;
        text.replace(at, end - at + 1, "\"" + std::string(hex, hex + 32) + "\"");
    }
    std::vector<uint8_t> result(text.begin(), text.end());
    if (!textForm) {
        const std::wstring temp = output + L".src";
        if (!WriteFileBytes(temp, result)) return 1;
        const HRESULT hr = CompileDefFile(output.c_str(), temp.c_str(), PrintMessage, nullptr);
        DeleteFileW(temp.c_str());
        if (FAILED(hr)) {
            fwprintf(stderr, L"eudctool: compiling failed (0x%08x)\n", static_cast<unsigned>(hr));
            return 1;
        }
        if (!ReadFileBytes(output, &result)) return 1;
    } else if (!WriteFileBytes(output, result)) {
        fwprintf(stderr, L"eudctool: cannot write %ls\n", output.c_str());
        return 1;
    }
    CEudcDatabase check;
    const HRESULT hr =
        check.LoadMemory(result.data(), static_cast<uint32_t>(result.size()), !textForm, PrintMessage, nullptr);
    if (FAILED(hr)) {
        fwprintf(stderr, L"eudctool: the definition does not read back (0x%08x)\n", static_cast<unsigned>(hr));
        DeleteFileW(output.c_str());
        return 1;
    }
    wprintf(L"eudctool: %zu fonts, %zu characters\n", check.GetFontCount(), check.GetCharCount());
    return 0;
}
