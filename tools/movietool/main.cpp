// movietool: writes and checks the movie library's frame files ("mv%04u.dat").
//   movietool pack OUT.dat NUMERATOR DENOMINATOR FRAME.png...   frames per second = NUMERATOR / DENOMINATOR
//   movietool info FILE.dat
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "Lib/user/DsMovieFormat.h"
#include "common/WagWriter.h"

namespace {

// Returns the exit code for a wrong command line, 2, so that callers can write "return Usage()";
// work that fails later ends with 1.
int Usage() {
    fwprintf(stderr, L"usage: movietool pack OUT.dat NUMERATOR DENOMINATOR FRAME.png...\n"
                     L"       movietool info FILE.dat\n");
    return 2;
}

// Takes the size from the end position, then reads the whole file in one call. An empty file
// succeeds with no bytes; a failed ftell gives -1, which sizes the buffer to 0 and makes the
// result false.
bool ReadAll(const wchar_t* path, std::vector<uint8_t>& bytes) {
    FILE* f = _wfopen(path, L"rb");
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
    bool ok = size >= 0 && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    return ok;
}

// Holds all converted frames in memory and opens OUT only once they are encoded, so a bad picture
// or a refused header leaves an existing OUT file untouched.
int Pack(int argc, wchar_t** argv) {
    // Program name, "pack", OUT, two rate numbers and one picture make 6, so there is at least one
    // frame from here on.
    if (argc < 6) return Usage();
    SDsMovieHeader header;
    header.RateNumerator = static_cast<uint32_t>(_wtoi(argv[3]));
    header.RateDenominator = static_cast<uint32_t>(_wtoi(argv[4]));
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 5; i < argc; ++i) {
        SWagRgbaPicture picture;
        if (!DecodePngFile(argv[i], picture)) {
            fwprintf(stderr, L"movietool: cannot read the picture %ls\n", argv[i]);
            return 1;
        }
        // The list is still empty only for the first picture, whose size becomes the movie's;
        // later ones must match it exactly.
        if (frames.empty()) {
            header.Width = picture.Width;
            header.Height = picture.Height;
        } else if (picture.Width != header.Width || picture.Height != header.Height) {
            fwprintf(stderr, L"movietool: %ls differs in size from the first frame\n", argv[i]);
            return 1;
        }
        std::vector<uint8_t> bgra(picture.Pixels.size());
        // Swaps red and blue and keeps green and alpha: the bytes 10 20 30 255 become 30 20 10
        // 255. Testing p + 3 against the size, rather than subtracting from it, keeps an empty
        // picture from wrapping the unsigned bound.
        for (size_t p = 0; p + 3 < picture.Pixels.size(); p += 4) {
            bgra[p] = picture.Pixels[p + 2];
            bgra[p + 1] = picture.Pixels[p + 1];
            bgra[p + 2] = picture.Pixels[p];
            bgra[p + 3] = picture.Pixels[p + 3];
        }
        frames.push_back(std::move(bgra));
    }
    header.FrameCount = static_cast<uint32_t>(frames.size());
    std::vector<uint8_t> file;
    HRESULT hr = EncodeDsMovie(header, frames, file);
    if (FAILED(hr)) {
        fwprintf(stderr, L"movietool: the frames cannot be written (hr=0x%08x)\n", static_cast<unsigned>(hr));
        return 1;
    }
    FILE* out = _wfopen(argv[2], L"wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size()) {
        if (out) std::fclose(out);
        fwprintf(stderr, L"movietool: cannot write %ls\n", argv[2]);
        return 1;
    }
    std::fclose(out);
    wprintf(L"made %u frames of %u x %u into %ls\n", header.FrameCount, header.Width, header.Height, argv[2]);
    return 0;
}

// Decodes every frame although only header values are printed, so damage inside the frame data is
// reported too.
int Info(int argc, wchar_t** argv) {
    if (argc < 3) return Usage();
    std::vector<uint8_t> bytes;
    if (!ReadAll(argv[2], bytes)) {
        fwprintf(stderr, L"movietool: cannot read %ls\n", argv[2]);
        return 1;
    }
    SDsMovieIndex index;
    HRESULT hr = ParseDsMovie(bytes.data(), bytes.size(), &index);
    std::vector<uint8_t> pixels;
    // A failed parse skips the loop, so the index is not used then; the first frame that fails
    // ends it and leaves its code in hr for the message.
    for (uint32_t n = 0; SUCCEEDED(hr) && n < index.Header.FrameCount; ++n)
        hr = DecodeDsMovieFrame(bytes.data(), bytes.size(), index, n, pixels);
    if (FAILED(hr)) {
        fwprintf(stderr, L"movietool: damaged movie (hr=0x%08x)\n", static_cast<unsigned>(hr));
        return 1;
    }
    wprintf(L"%u x %u, %u frames at %u/%u per second\n", index.Header.Width, index.Header.Height,
            index.Header.FrameCount, index.Header.RateNumerator, index.Header.RateDenominator);
    return 0;
}

}  // namespace

// The command word is matched with case, so "Pack" gets the usage text. Both commands receive the
// full argv, which puts their first operand at argv[2].
int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return Usage();
    if (wcscmp(argv[1], L"pack") == 0) return Pack(argc, argv);
    if (wcscmp(argv[1], L"info") == 0) return Info(argc, argv);
    return Usage();
}
