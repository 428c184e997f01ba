// textpaint: draws one line of text with the system's fonts into a grey coverage map, for the
// demo pictures that carry words.
// usage: textpaint <text.txt> <out.pgm> <font height in pixels> [face]
//   text.txt  UTF-8, the first line is drawn
//   out.pgm   binary grey map (P5) as wide as the text and as high as the font's cell;
//             0 no ink, 255 full ink, anti-aliased
//   face      default "ＭＳ ゴシック" (which Wine maps to the installed Gothic face)
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool ReadFirstLine(const wchar_t* path, std::wstring* line) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    bytes = bytes.substr(0, bytes.find_first_of("\r\n"));
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                      nullptr, 0);
    if (n <= 0) return false;
    line->assign(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &(*line)[0], n);
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        fwprintf(stderr, L"usage: textpaint <text.txt> <out.pgm> <font height> [face]\n");
        return 2;
    }
    std::wstring text;
    if (!ReadFirstLine(argv[1], &text) || text.empty()) {
        fwprintf(stderr, L"textpaint: no text in %ls\n", argv[1]);
        return 1;
    }
    const int height = _wtoi(argv[3]);
    if (height < 4 || height > 256) {
        fwprintf(stderr, L"textpaint: font height %ls is out of 4..256\n", argv[3]);
        return 2;
    }
    const wchar_t* face = argc > 4 ? argv[4] : L"\xFF2D\xFF33 \x30B4\x30B7\x30C3\x30AF";
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, FIXED_PITCH | FF_MODERN, face);
    if (!dc || !font) {
        fwprintf(stderr, L"textpaint: no font %ls\n", face);
        return 1;
    }
    SelectObject(dc, font);
    SIZE extent = {};
    TEXTMETRICW metrics = {};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    GetTextMetricsW(dc, &metrics);
    const int width = extent.cx + 2, rows = metrics.tmHeight;
    if (width <= 2 || rows <= 0 || width > 8192) {
        fwprintf(stderr, L"textpaint: the text has no size\n");
        return 1;
    }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -rows;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        fwprintf(stderr, L"textpaint: no bitmap\n");
        return 1;
    }
    SelectObject(dc, bitmap);
    const RECT all = {0, 0, width, rows};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    TextOutW(dc, 1, 0, text.c_str(), static_cast<int>(text.size()));
    GdiFlush();
    std::vector<unsigned char> grey(static_cast<size_t>(width) * rows);
    const auto* pixels = static_cast<const unsigned char*>(bits);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = pixels[i * 4 + 1];  // the green channel
    FILE* out = _wfopen(argv[2], L"wb");
    if (!out) {
        fwprintf(stderr, L"textpaint: cannot write %ls\n", argv[2]);
        return 1;
    }
    fprintf(out, "P5\n%d %d\n255\n", width, rows);
    const bool written = fwrite(grey.data(), 1, grey.size(), out) == grey.size();
    fclose(out);
    DeleteObject(bitmap);
    DeleteObject(font);
    DeleteDC(dc);
    return written ? 0 : 1;
}
