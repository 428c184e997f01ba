// Benchmark: a 1280 x 720 picture with alpha loaded from a container inside an archive into an
// A8R8G8B8 system texture, against the same picture as a plain RGBA PNG decoded with libpng
// straight into memory (the floor). Each run loads into a new texture as a scene change does
// (the picture shown before released first, so its texture is kept and taken again), into a new
// texture with nothing kept (the first picture of its size), and into an existing texture, and
// is printed as it ends; then best, median and worst of the runs and their ratios to the floor,
// and where a new texture's time goes. Needs a display.
#include <windows.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/WagUtility.h"
#include "Lib/app/TeskArc.h"
#include "common/ArchiveWriter.h"
#include "common/WagWriter.h"
#include "BenchDevice.h"

namespace {

double Now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

// A picture with smooth gradients and some detail, like a drawn background with a soft edge.
SWagRgbaPicture MakePicture(uint32_t w, uint32_t h) {
    SWagRgbaPicture p;
    p.Width = w;
    p.Height = h;
    p.Pixels.resize(static_cast<size_t>(w) * h * 4);
    uint32_t noise = 1;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            noise = noise * 1664525u + 1013904223u;
            uint8_t* q = &p.Pixels[(static_cast<size_t>(y) * w + x) * 4];
            q[0] = static_cast<uint8_t>(x * 255 / w + ((noise >> 28) & 3));
            q[1] = static_cast<uint8_t>(y * 255 / h + ((noise >> 24) & 3));
            q[2] = static_cast<uint8_t>((x + y) / 8);
            const int dx = static_cast<int>(x) - static_cast<int>(w / 2), dy = static_cast<int>(y) - static_cast<int>(h / 2);
            const int d = dx * dx / 16 + dy * dy / 9;
            q[3] = static_cast<uint8_t>(d < 6400 ? 255 : d > 12000 ? 0 : 255 - (d - 6400) * 255 / 5600);
        }
    return p;
}

struct SMemRead {
    const uint8_t* Data;
    size_t Size;
    size_t At;
};

void ReadMem(png_structp png, png_bytep out, size_t n) {
    SMemRead* r = static_cast<SMemRead*>(png_get_io_ptr(png));
    if (r->At + n > r->Size) png_error(png, "read past end");
    memcpy(out, r->Data + r->At, n);
    r->At += n;
}

// Raw libpng: the file read whole, then decoded row by row into an RGBA buffer.
bool DecodeRawPng(const wchar_t* path, std::vector<uint8_t>& pixels) {
    FILE* f = _wfopen(path, L"rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    fseek(f, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(ftell(f)));
    fseek(f, 0, SEEK_SET);
    const size_t got = fread(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    if (got != bytes.size()) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    SMemRead r = {bytes.data(), bytes.size(), 0};
    png_set_read_fn(png, &r, ReadMem);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    pixels.resize(static_cast<size_t>(w) * h * 4);
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, pixels.data() + static_cast<size_t>(y) * w * 4, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Where a new texture's time goes: the device's texture creation, the first lock of the
// picture's rectangle, the first write of its rows, the unlock, and the release; beside them a
// plain allocation of the same 16 MiB whose picture rows are written (fresh memory's cost
// without the device). Medians of several runs.
void PrintNewTextureSteps(IDirect3DDevice9* device, uint32_t width, uint32_t height, int runs) {
    std::vector<double> create, lock, write, unlock, relock, release, plain;
    const RECT rect = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    for (int run = 0; run < runs; ++run) {
        IDirect3DTexture9* texture = nullptr;
        const double t0 = Now();
        if (FAILED(device->CreateTexture(2048, 2048, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &texture, nullptr)))
            return;
        const double t1 = Now();
        D3DLOCKED_RECT locked;
        if (FAILED(texture->LockRect(0, &locked, &rect, 0))) return;
        const double t2 = Now();
        for (uint32_t y = 0; y < height; ++y) memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, 0x40, width * 4);
        const double t3 = Now();
        texture->UnlockRect(0);
        const double t4 = Now();
        texture->LockRect(0, &locked, &rect, 0);
        texture->UnlockRect(0);
        const double t5 = Now();
        texture->Release();
        const double t6 = Now();
        uint8_t* memory = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2048 * 2048 * 4, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        for (uint32_t y = 0; y < height; ++y) memset(memory + y * 2048 * 4, 0x40, width * 4);
        const double t7 = Now();
        VirtualFree(memory, 0, MEM_RELEASE);
        create.push_back(t1 - t0);
        lock.push_back(t2 - t1);
        write.push_back(t3 - t2);
        unlock.push_back(t4 - t3);
        relock.push_back(t5 - t4);
        release.push_back(t6 - t5);
        plain.push_back(t7 - t6);
    }
    printf("a new 2048 x 2048 A8R8G8B8 system texture, median of %d: create %.2f, first lock %.2f, first write of "
           "the picture rows %.2f, unlock %.2f, lock and unlock again %.2f, release %.2f ms; a fresh 16 MiB "
           "allocation with the same rows written %.2f ms\n",
           runs, Median(create), Median(lock), Median(write), Median(unlock), Median(relock), Median(release),
           Median(plain));
}

// The save screen's thumbnail texture (256 x 256): made, and made then filled with zero, as
// each slot did before (a new texture is zero already).
void PrintThumbnailSteps(int runs) {
    std::vector<double> made, filled;
    for (int run = 0; run < runs; ++run) {
        CSTexture a, b;
        const double t0 = Now();
        a.Create(&g_Graphics, 256, D3DFMT_X8R8G8B8);
        const double t1 = Now();
        b.Create(&g_Graphics, 256, D3DFMT_X8R8G8B8);
        b.FillARGB(0);
        const double t2 = Now();
        made.push_back(t1 - t0);
        filled.push_back(t2 - t1);
    }
    printf("a save slot's 256 x 256 thumbnail texture, median of %d: made %.3f ms, made and filled with zero %.3f ms\n",
           runs, Median(made), Median(filled));
}

}  // namespace

int main() {
    setvbuf(stdout, nullptr, _IONBF, 0);  // each figure shows as it is measured
    const uint32_t kWidth = 1280, kHeight = 720;
    const int kRuns = 15;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"wag_bench";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring arcPath = folder + L"\\gd.arc", pngPath = folder + L"\\plain.png";

    const SWagRgbaPicture picture = MakePicture(kWidth, kHeight);
    SWagSourceContent content;
    content.Image = picture;
    content.HasAlphaPicture = true;
    content.Names = {"bench"};
    CWagWriter writer;
    writer.Add(content);
    std::vector<uint8_t> wag, png;
    if (!writer.Build(wag, nullptr) || !EncodeWagPng(picture, 6, png)) return 1;
    CArchiveWriter archive;
    archive.Add(L"other.bin", std::vector<uint8_t>(1000, 7));
    archive.Add(L"bg0000.wag", wag);
    if (!archive.WriteSingle(arcPath, nullptr) || !WriteBytesToFile(pngPath, png)) return 1;

    HWND window = bench::CreateBenchWindow();
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS params = {};
    params.Windowed = TRUE;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.BackBufferWidth = 320;
    params.BackBufferHeight = 240;
    CGraphics& graphics = g_Graphics;  // the loads create their targets on the global device object
    if (!d3d || FAILED(graphics.Create(d3d, 0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params,
                                       D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 1280, 720, D3DFMT_A8R8G8B8, 0, false,
                                       D3DMULTISAMPLE_NONE, true))) {
        printf("no device (run with a display)\n");
        return 1;
    }

    // The headline load creates its texture (2048 x 2048, the next power of two) each time; the
    // second form loads into a texture made once before, as the raw decode reuses its buffer, and
    // so shows the container's reading and decoding without the cost of a new texture.
    auto loadFromArchive = [&](CSTexture* texture, bool create) {
        HANDLE file = INVALID_HANDLE_VALUE;
        ArchiveContentInfo info;
        if (OpenArchiveContentByName(&file, arcPath.c_str(), L"bg0000.wag", nullptr, &info, false) != ARCERR_OK)
            return false;
        SWagPictureSize size;
        const HRESULT hr = Load4agContentToTexture(texture, &size, file, 0, create, 0, 0, D3DFMT_A8R8G8B8,
                                                   L"bg0000.wag", nullptr, 0);
        CloseHandle(file);
        return SUCCEEDED(hr);
    };
    CSTexture kept;
    if (!loadFromArchive(&kept, true)) return 1;
    printf("picture %ux%u with alpha; container %zu bytes, plain PNG %zu bytes; %d runs (ms)\n", kWidth, kHeight,
           wag.size(), png.size(), kRuns);
    std::vector<double> cold, fresh, existing, rawTimes;
    std::vector<uint8_t> raw;
    for (int run = 0; run < kRuns; ++run) {
        // The first picture of its size: no released texture is kept.
        ReleaseKeptTextures(nullptr);
        double t0 = Now();
        {
            CSTexture first;
            if (!loadFromArchive(&first, true)) return 1;
            t0 = Now() - t0;
        }  // released: kept for the next load, as a scene change releases the picture before
        CSTexture texture;
        const double t1 = Now();
        if (!loadFromArchive(&texture, true)) return 1;
        const double t2 = Now();
        if (!DecodeRawPng(pngPath.c_str(), raw)) return 1;
        const double t3 = Now();
        if (!loadFromArchive(&kept, false)) return 1;
        const double t4 = Now();
        cold.push_back(t0);
        fresh.push_back(t2 - t1);
        rawTimes.push_back(t3 - t2);
        existing.push_back(t4 - t3);
        printf("run %2d: new texture %7.2f (nothing kept %7.2f), raw libpng %7.2f, existing texture %7.2f; ratio "
               "%.2fx\n",
               run + 1, t2 - t1, t0, t3 - t2, t4 - t3, (t2 - t1) / (t3 - t2));
    }
    auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    auto line = [&](const char* what, const std::vector<double>& v) {
        printf("%-58s best %7.2f  median %7.2f  worst %7.2f ms  ratio to raw libpng: best %.2fx, median %.2fx\n",
               what, best(v), Median(v), worst(v), best(v) / best(rawTimes), Median(v) / Median(rawTimes));
    };
    line("container in archive -> new A8R8G8B8 system texture:", fresh);
    line("the same, no released texture kept (first of its size):", cold);
    line("container in archive -> existing texture:", existing);
    line("plain PNG -> memory, raw libpng (the floor):", rawTimes);
    printf("goal: a new texture <= 1.2x raw libpng (medians): %s\n",
           Median(fresh) <= 1.2 * Median(rawTimes) ? "met" : "missed");

    PrintNewTextureSteps(graphics.GetDevice(), kWidth, kHeight, kRuns);
    PrintThumbnailSteps(kRuns);

    kept.Release();
    graphics.Release();
    d3d->Release();
    DestroyWindow(window);
    DeleteFileW(arcPath.c_str());
    DeleteFileW(pngPath.c_str());
    RemoveDirectoryW(folder.c_str());
    return 0;
}
