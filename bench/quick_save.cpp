// Benchmark: the main thread's time of one quick save of a scene with 9 screen objects and a
// full back log (500 lines), as the game makes it: on the main thread the scene gathered into
// the game state, the thumbnail reduced from the screen capture, the state built and the save
// handed to the save writer, and (at the next frame) the slot taking the written header and
// thumbnail; on the save writer's thread the state file written and the save (header, PNG
// thumbnail, the four state files, digest) built and written to a temporary file that
// replaces the slot. The writer's time is not the main thread's; each run waits for it before
// the next so that runs do not overlap. Beside it the floor: the same save's bytes written
// with one write call through the same temporary file, flush and replace, plus libpng encoding
// the same thumbnail. Prints both (best, median, worst of alternating runs,
// QueryPerformanceCounter wall time), the ratio of the medians and the spread of the ratios;
// the goal is at most 1.3x the floor and under 50 ms. Also the background write's wall time
// after the main thread had handed it over. Needs a display.
#include <windows.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Common/AdvObject/AdvManager.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/SaveControl/AutoSave.h"
#include "Common/SaveControl/CreateTumb.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataInfoLoadJob.h"
#include "Common/SaveControl/LocalSaveDeque.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SaveDataUtil.h"
#include "Common/SaveControl/SaveWriter.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/main.h"
#include "Game/GameMain.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "Lib/app/File.h"
#include "BenchDevice.h"
#include "FrameMeter.h"

namespace {

constexpr int kWarmUp = 3;
constexpr int kRuns = 15;
constexpr uint32_t kBackLogLines = 500;

// The game's current state with a thumbnail beside it, registered as the game's save data.
class CBenchSaveData : public ILocalSaveData, public ILocalSavePrivateDataSet {
public:
    HRESULT InitializeDataSet() override { return g_LocalSaveData.InitializeDataSet(); }
    void ReleaseDataSet() override { g_LocalSaveData.ReleaseDataSet(); }
    CScenarioVariable* GetScenarioVariables() override { return g_LocalSaveData.GetScenarioVariables(); }
    ILocalSavePrivateData* GetPrivateData() override { return &g_LocalSaveData.Private(); }
    ILocalSavePrivateDataSet* GetPrivateDataSet() override { return this; }
    HRESULT TakeHeader(const SLocalSaveHeaderLive* header) override { return g_LocalSaveData.TakeHeader(header); }
    CSSurface* GetThumbnail() override { return &m_thumbnail; }
    ILocalSavePrivateData* GetSetPrivateData() override { return &g_LocalSaveData.Private(); }
    HRESULT TakeThumbnail(CSSurface* surface) override {
        SSaveThumbnailImage image;
        HRESULT hr = ReadSurfaceImage(surface, &image);
        if (SUCCEEDED(hr) && !m_thumbnail.GetSurface()) hr = CreateBlankThumbnail(&m_thumbnail);
        if (SUCCEEDED(hr)) hr = CopyThumbnailImageToSurface(&m_thumbnail, image);
        return hr;
    }

private:
    CSSurface m_thumbnail;
};

// A filmed-looking picture: gradients and grain.
SSaveThumbnailImage Scene(uint32_t width, uint32_t height) {
    SSaveThumbnailImage image;
    image.Width = width;
    image.Height = height;
    image.Pixels.resize(static_cast<size_t>(width) * height);
    uint32_t noise = 7;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const uint32_t r = (x * 255 / width + (noise >> 29)) & 0xFF, g = (y * 255 / height + (noise >> 27 & 3)) & 0xFF,
                           b = ((x + y) / 8) & 0xFF;
            image.Pixels[static_cast<size_t>(y) * width + x] = r << 16 | g << 8 | b;
        }
    return image;
}

void AppendPng(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void NoFlush(png_structp) {}

// libpng alone: the thumbnail as an RGB PNG in memory.
size_t EncodePng(const SSaveThumbnailImage& image) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, &out, AppendPng, NoFlush);
    png_set_IHDR(png, info, image.Width, image.Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(image.Width * 3);
    for (uint32_t y = 0; y < image.Height; ++y) {
        for (uint32_t x = 0; x < image.Width; ++x) {
            const uint32_t c = image.Pixels[static_cast<size_t>(y) * image.Width + x];
            row[x * 3] = static_cast<uint8_t>(c >> 16);
            row[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out.size();
}

std::vector<uint8_t> ReadAll(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    bytes.resize(GetFileSize(file, nullptr));
    DWORD read = 0;
    if (!bytes.empty()) ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    return bytes;
}

void Print(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s best %7.2f  median %7.2f  worst %7.2f ms  (%zu runs)\n", what, ms.front(), ms[ms.size() / 2],
                ms.back(), ms.size());
}

}  // namespace

int PrintReport(uint32_t, const wchar_t* text, uintptr_t) {
    std::printf("%ls", text);
    return 0;
}

int main() {
    bench::PrintAsItEnds();
    SetReportHook(PrintReport);
    bench::SBenchDevice device;
    if (!device.Open(true)) {
        std::printf("no device\n");
        return 1;
    }
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    wcscat_s(folder, L"velmora_quick_save_bench\\");
    CreateDirectoryW(folder, nullptr);
    SetFoldersForTest(nullptr, nullptr, folder);

    GsUIF::CControl control;
    control.Initialize();
    CTaskController tasks;
    tasks.SetSleepFunction([](uint32_t) {});
    tasks.Initialize(&control, &g_GraphicsRenderDevice);
    tasks.GetRootTask()->Step = NullMoveStep;
    tasks.GetRootTask()->Draw.Step = NullDrawStep;
    g_pTaskController = &tasks;

    // The scene: a background and 8 characters on the live object manager.
    AdvObject::CManager manager;
    if (FAILED(manager.Initialize(1280, 720, &tasks, &g_Graphics, 10))) return 1;
    manager.CreateObject(1, 0, 0x00, L"bg");
    for (uint32_t i = 0; i < 8; ++i) {
        AdvObject::CObject* o = manager.CreateObject(100 + i, i, 0x20, L"chara");
        o->SetAlignment(0x1 | 0x8);
        o->SetPosition(100 + 150 * static_cast<int32_t>(i), 720);
    }

    // The game's 500 local variables, all named.
    for (uint32_t i = 0; i < 500; ++i) {
        wchar_t name[16];
        swprintf(name, 16, L"lv%u", i);
        GetLocalVariableNameList()->Add(name, static_cast<int32_t>(i));
    }
    CThisGame game;
    g_pGame = &game;
    CBenchSaveData data;
    if (FAILED(AttachLocalSaveData(&data))) {
        std::printf("cannot register the save data\n");
        return 1;
    }
    CLocalSavePrivateData& state = g_LocalSaveData.Private();
    for (uint32_t i = 0; i < kBackLogLines; ++i) {
        char line[80];
        const int n = std::snprintf(line, sizeof line, "Line %u of the back log, long enough to look like a real message.", i);
        std::vector<uint8_t> record(4 + n);
        for (int b = 0; b < 4; ++b) record[b] = static_cast<uint8_t>(n >> (8 * b));
        std::copy(line, line + n, record.begin() + 4);
        state.GetTextRecord()->Add(record.data(), 1, 0, nullptr, 0, 0, 0, nullptr, 0, 0);
        state.GetTextRecord()->SetMark();
    }
    if (FAILED(state.GetObjects().CopyFrom(&manager))) return 1;
    for (uint32_t index = 122; index <= 125; ++index)
        if (HRESULT hr = game.WriteLocalSave(index); FAILED(hr)) {
            std::printf("cannot write the state files: 0x%08x\n", static_cast<unsigned>(hr));
            return 1;
        }
    // The screen capture: a filmed-looking picture.
    if (FAILED(CaptureScreenForThumbnail()) || FAILED(CopyThumbnailImageToSurface(GetSaveCaptureSurface(), Scene(1280, 720))))
        return 1;
    tasks.RemoveScreenCapture(GetSaveCaptureSurface());
    if (FAILED(g_QuickSaveDeque.Init(kSaveTableSlots, kQuickSaveFirstIndex))) return 1;

    std::vector<double> backgroundWrites;
    auto quickSave = [&]() -> double {
        double start = bench::WallMs();
        state.GetObjects().CopyFrom(&manager);  // what the pre-save event gathers of the scene
        MakeSaveThumbnails(nullptr, PrepareLocalSaveData());
        uint64_t ticket = 0;
        HRESULT hr = QuickSave(nullptr, &ticket);
        double ms = bench::WallMs() - start;
        // The write goes on on the writer's thread; the next frame takes what it wrote.
        start = bench::WallMs();
        if (SUCCEEDED(hr)) hr = WaitForSaveWrites();
        backgroundWrites.push_back(bench::WallMs() - start);
        start = bench::WallMs();
        FinishWrittenSaves();
        ms += bench::WallMs() - start;
        if (SUCCEEDED(hr)) hr = GetSaveWriteResult(ticket);
        return SUCCEEDED(hr) ? ms : -1;
    };
    // The floor's inputs, prepared outside its timing: the bytes of a save and the thumbnail.
    if (quickSave() < 0) {
        std::printf("the quick save failed\n");
        return 1;
    }
    const std::vector<uint8_t> saveBytes = ReadAll(std::wstring(folder) + L"tavel111.bin");
    SSaveThumbnailImage thumbnail;
    ReadSurfaceImage(GetSaveThumbnailSurface(), &thumbnail);
    const std::wstring floorPath = std::wstring(folder) + L"floor.bin";
    auto floor = [&]() -> double {
        const double start = bench::WallMs();
        const size_t png = EncodePng(thumbnail);
        const bool written = SUCCEEDED(WriteFileReplacing(floorPath.c_str(), saveBytes));
        const double ms = bench::WallMs() - start;
        return png && written ? ms : -1;
    };

    // Where a quick save's time goes, step by step (medians).
    {
        std::vector<double> gather, thumb, stateFile, save, header;
        CLocalSaveInfo slot;  // a table's slot keeps its thumbnail surface
        slot.Reset();
        slot.FileIndex = 120;
        for (int i = 0; i < kRuns; ++i) {
            double t = bench::WallMs();
            state.GetObjects().CopyFrom(&manager);
            gather.push_back(bench::WallMs() - t);
            t = bench::WallMs();
            MakeSaveThumbnails(nullptr, false);
            data.TakeThumbnail(GetSaveThumbnailSurface());
            thumb.push_back(bench::WallMs() - t);
            t = bench::WallMs();
            game.WriteLocalSave(kCurrentStateFileIndex);
            stateFile.push_back(bench::WallMs() - t);
            t = bench::WallMs();
            SSaveThumbnailImage image;
            ReadSurfaceImage(data.GetThumbnail(), &image);
            WriteLocalSaveFile(folder, 120, g_LocalSaveHeader, &image);
            save.push_back(bench::WallMs() - t);
            t = bench::WallMs();
            slot.ReadHeader();
            header.push_back(bench::WallMs() - t);
        }
        std::printf("steps (median ms): gather %.2f, thumbnail %.2f, state file %.2f, save file %.2f, header read %.2f\n",
                    bench::Median(gather), bench::Median(thumb), bench::Median(stateFile), bench::Median(save),
                    bench::Median(header));
    }
    for (int i = 0; i < kWarmUp; ++i) {
        quickSave();
        floor();
    }
    backgroundWrites.clear();
    std::vector<double> saves, floors, ratios;
    for (int i = 0; i < kRuns; ++i) {
        const double s = quickSave(), f = floor();
        if (s < 0 || f < 0) {
            std::printf("a run failed\n");
            return 1;
        }
        saves.push_back(s);
        floors.push_back(f);
        ratios.push_back(s / f);
    }
    std::printf("save file %zu bytes, thumbnail 160 x 90, %u back-log lines, %zu objects\n", saveBytes.size(),
                state.GetTextRecord()->GetLineCount(), manager.Objects().size());
    Print("quick save, main thread (gather, hand-over)", saves);
    Print("floor (one replacing write + libpng thumbnail)", floors);
    Print("background write after the hand-over (wall)", backgroundWrites);
    Print("ratio per run", ratios);
    const double median = bench::Median(saves) / bench::Median(floors);
    std::printf("ratio of the medians %.2fx; goal <= 1.3x and < 50 ms: %s\n", median,
                median <= 1.3 && bench::Median(saves) < 50.0 ? "met" : "missed");

    StopSaveWriter();
    g_QuickSaveDeque.Release();
    DetachLocalSaveData();
    g_pGame = nullptr;
    ReleaseSaveThumbnailSurfaces();
    manager.Release();
    g_pTaskController = nullptr;
    for (uint32_t index : {111u, 112u, 113u, 114u, 115u, 116u, 117u, 118u, 119u, 120u, 122u, 123u, 124u, 125u}) {
        wchar_t path[MAX_PATH];
        if (BuildLocalSaveFileName(path, index)) DeleteFileW(path);
    }
    DeleteFileW(floorPath.c_str());
    RemoveDirectoryW(folder);
    device.Close();
    return 0;
}
