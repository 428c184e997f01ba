// jpegconv: turns a PNG picture into a JPEG picture with the program's encoder.
//   jpegconv <in.png> <out.jpg> [quality 1-100, default 90]
// The alpha channel is dropped; the demo's animation frames are made with it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/OnePackWriter.h"

namespace {
bool ReadAll(const wchar_t* path, std::vector<uint8_t>& bytes) {
    FILE* file = _wfopen(path, L"rb");
    if (!file) return false;
    uint8_t buffer[65536];
    size_t n;
    bytes.clear();
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(file);
    return true;
}

bool WriteAll(const wchar_t* path, const std::vector<uint8_t>& bytes) {
    FILE* file = _wfopen(path, L"wb");
    if (!file) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

int Fail(const char* why) {
    fprintf(stderr, "jpegconv: %s\n", why);
    return 1;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: jpegconv <in.png> <out.jpg> [quality]\n");
        return 2;
    }
    const int quality = argc == 4 ? _wtoi(argv[3]) : 90;
    if (quality < 1 || quality > 100) return Fail("quality must lie in 1..100");
    std::vector<uint8_t> png, jpeg;
    SArgbPicture picture;
    if (!ReadAll(argv[1], png)) return Fail("cannot read the PNG picture");
    if (!DecodePng(png, picture)) return Fail("not a PNG picture");
    if (!EncodeJpeg(picture, jpeg, quality)) return Fail("cannot encode the picture");
    if (!WriteAll(argv[2], jpeg)) return Fail("cannot write the JPEG picture");
    return 0;
}
