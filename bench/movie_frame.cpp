// Benchmark: frames of a 1280 x 720 movie of the movie library. Prints, each over several
// runs (best, median, worst):
// - the CRC-16 of one frame's packed bytes, table-driven against the bit-by-bit rule;
// - one frame decoded in full (CRC check and inflate), the cost the movie's decoder thread
//   takes off the frame;
// - the movie's Update on the caller's thread while it plays at 30 frames a second, frames
//   decoded ahead on the movie's thread (a frame not ready in time comes at a later Update):
//   what the game's frame pays for a new movie frame (goal: at most 8 ms).
// Needs a display for the last figure.
#include <windows.h>
#include <d3d9.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Common/Utilitys/DsmvUtil.h"
#include "Lib/app/Crc16.h"
#include "Lib/user/DsMovieFormat.h"

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 720, kFrames = 12;

double Now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

uint16_t BitwiseCrc16(const uint8_t* bytes, size_t length) {
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc = static_cast<uint16_t>(crc ^ (bytes[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

// A moving picture with gradients and grain, like a filmed scene: it packs to a few hundred
// kilobytes per frame.
std::vector<uint8_t> MakeFrame(uint32_t n) {
    std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight * 4);
    uint32_t noise = 1 + n;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            noise = noise * 1664525u + 1013904223u;
            uint8_t* q = &p[(static_cast<size_t>(y) * kWidth + x) * 4];
            q[0] = static_cast<uint8_t>((x + 8 * n) * 255 / kWidth + ((noise >> 29) & 3));
            q[1] = static_cast<uint8_t>(y * 255 / kHeight + ((noise >> 27) & 3));
            q[2] = static_cast<uint8_t>((x + y + 16 * n) / 8);
            q[3] = 255;
        }
    return p;
}

void Print(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-52s best %7.2f  median %7.2f  worst %7.2f ms  (%zu runs)\n", what, ms.front(), ms[ms.size() / 2],
                ms.back(), ms.size());
}

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

}  // namespace

int main() {
    setvbuf(stdout, nullptr, _IONBF, 0);  // each figure shows as it is measured
    SDsMovieHeader header;
    header.Width = kWidth;
    header.Height = kHeight;
    header.FrameCount = kFrames;
    header.RateNumerator = 30;
    header.RateDenominator = 1;
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t n = 0; n < kFrames; ++n) frames.push_back(MakeFrame(n));
    std::vector<uint8_t> file;
    if (FAILED(EncodeDsMovie(header, frames, file))) {
        std::printf("encoding failed\n");
        return 1;
    }
    SDsMovieIndex index;
    if (FAILED(ParseDsMovie(file.data(), file.size(), &index))) {
        std::printf("parsing failed\n");
        return 1;
    }
    std::printf("%u x %u, %u frames, %.0f KiB packed per frame\n", kWidth, kHeight, kFrames,
                file.size() / 1024.0 / kFrames);

    std::vector<double> table, bitwise, decode;
    std::vector<uint8_t> pixels;
    for (int run = 0; run < 5; ++run)
        for (uint32_t n = 0; n < kFrames; ++n) {
            const uint8_t* packed = file.data() + index.Offsets[n] - 4;
            const uint32_t length = index.Sizes[n] + 6;
            double t0 = Now();
            const uint16_t a = UpdateCrc16(packed, length, nullptr);
            double t1 = Now();
            const uint16_t b = BitwiseCrc16(packed, length);
            double t2 = Now();
            if (a != b || a != 0) std::printf("CRC mismatch at frame %u\n", n);
            table.push_back(t1 - t0);
            bitwise.push_back(t2 - t1);
            t0 = Now();
            if (FAILED(DecodeDsMovieFrame(file.data(), file.size(), index, n, pixels))) std::printf("decode failed\n");
            decode.push_back(Now() - t0);
        }
    Print("CRC-16 of a frame, table-driven", table);
    Print("CRC-16 of a frame, bit by bit", bitwise);
    Print("frame decode (CRC and inflate), decoder thread", decode);

    // Through the library, on a device.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring path = std::wstring(temp) + L"velmora_bench_movie.dat";
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (out == INVALID_HANDLE_VALUE || !WriteFile(out, file.data(), static_cast<DWORD>(file.size()), &written, nullptr)) {
        std::printf("cannot write %ls\n", path.c_str());
        return 1;
    }
    CloseHandle(out);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelmoraBenchMovie";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"bench", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
                                  nullptr, wc.hInstance, nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_UNKNOWN;
    IDirect3DDevice9* device = nullptr;
    IDsMovie* movie = nullptr;
    if (!window || !d3d ||
        FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                 &device)) ||
        FAILED(LoadMovieLibrary(ProgramFolder().c_str())) || FAILED(CreateMovie(&movie)) ||
        FAILED(movie->Open(device, D3DFMT_A8R8G8B8, path.c_str(), 1, TRUE)) || FAILED(movie->Play())) {
        std::printf("no device or movie library: the Update figure is left out\n");
        DeleteFileW(path.c_str());
        return 0;
    }
    // The game's frame: Update once every 33 ms; each call that shows a new frame is timed.
    std::vector<double> update;
    SDsMovieFrameInfo info{};
    info.Size = sizeof(info);
    uint32_t shown = UINT32_MAX;
    for (int frame = 0; frame < 150; ++frame) {
        const double t0 = Now();
        movie->Update();
        const double t1 = Now();
        movie->GetFrameInfo(&info);
        if (info.FrameIndex != shown && frame > 0) update.push_back(t1 - t0);
        shown = info.FrameIndex;
        Sleep(33);
    }
    Print("Update showing a new frame, caller's thread", update);
    movie->Release();
    device->Release();
    d3d->Release();
    DestroyWindow(window);
    DeleteFileW(path.c_str());
    return 0;
}
