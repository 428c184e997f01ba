// Benchmark: the main thread's cost per frame of the sound manager with 8 looping objects,
// each with a fade that moves its volume every frame (the heaviest steady case: every object
// passes a new volume to its DirectSound buffer in every frame). The measured part is one
// frame of the task controller, whose update pass runs the objects' tasks; the same frame
// without sound objects is printed as the floor. Goal: at most 0.1 ms above the floor.
// Needs the sound device of the test scripts (run it with scripts/wine-test.sh).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SndObjectControl.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/main.h"
#include "FrameMeter.h"
#include "common/DuvikAudioWriter.h"
#include "common/QuietRenderDevice.h"

namespace {

constexpr uint32_t kObjects = 8, kFrameMs = 16;
constexpr int kWarmUpFrames = 30, kBlocks = 10, kLongFramesPerBlock = 300;

std::wstring g_pack;
HRESULT OpenEntry(uint32_t entry, CDuvikAudioPlayer* player, wchar_t*) {
    return OpenDuvikPackEntryInPlayer(player, g_pack.c_str(), entry, 1);
}
int32_t KindState(uint32_t operation, int32_t) { return operation == AdvSound::kKindOpVolume ? 255 : 0; }

}  // namespace

int main(int argc, char** argv) {
    bench::PrintAsItEnds();
    const bench::SRunLength length = bench::RunLength(argc, argv, kLongFramesPerBlock, 10.0);
    if (!InitSound(GetDesktopWindow()) || !IsSoundOutputRunning()) {
        std::fprintf(stderr, "no sound device\n");
        return 1;
    }
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    g_pack = std::wstring(folder) + L"bench_sound_frame.pck";
    std::vector<std::vector<uint8_t>> files;
    for (uint32_t i = 0; i < kObjects; ++i) {
        const SPcmSound pcm = MakeTone(44100, 2, 2.0, 300.0 + 50 * i, 4000);
        std::vector<uint8_t> ogg;
        if (!EncodeOggVorbis(pcm, ogg)) return 1;
        files.push_back(BuildDuvikAudioFile(ogg, pcm.Frames(), 0, 0));
    }
    std::vector<uint8_t> pack;
    if (!BuildDuvikPack(files, pack)) return 1;
    HANDLE out = CreateFileW(g_pack.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    WriteFile(out, pack.data(), static_cast<DWORD>(pack.size()), &done, nullptr);
    CloseHandle(out);

    GsUIF::CControl control;
    control.Initialize();
    CQuietRenderDevice device;
    CTaskController tasks;
    tasks.Initialize(&control, &device);
    tasks.GetRootTask()->Step = NullMoveStep;
    tasks.GetRootTask()->Draw.Step = NullDrawStep;
    g_pTaskController = &tasks;
    g_FrameTimer.SetFrameTime(kFrameMs);

    auto frame = [&] { tasks.RunFrame(); };
    auto rest = [] {};
    const bench::SFrameCost floor = bench::MeasureFrames(kWarmUpFrames, kBlocks, length, frame, rest);

    AdvSound::CSndManager manager;
    manager.Init(&tasks, true);
    manager.RegisterKind(0, L"BGM", KindState);
    manager.RegisterBank(0, L"BGM", OpenEntry);
    for (uint32_t i = 0; i < kObjects; ++i) {
        if (FAILED(AdvSound::PlaySoundObject(&manager, i, static_cast<int32_t>(i), 0, 0, 256, true, false))) return 1;
    }
    // Fades of 256 steps over 256 frames, up and down again (restarted outside the measure):
    // the volume changes in every frame.
    auto refade = [&] {
        for (AdvSound::CSndObject* o = manager.FirstObject(); o; o = manager.NextObject())
            if (!AdvSound::HasFadeModule(&manager, o))
                AdvSound::FadeSoundObject(&manager, o, 256 * kFrameMs, o->GetVolume() >= 128 ? 0 : 256, false);
    };
    const bench::SFrameCost sound = bench::MeasureFrames(kWarmUpFrames, kBlocks, length, frame, refade);
    uint32_t playing = 0;
    for (AdvSound::CSndObject* o = manager.FirstObject(); o; o = manager.NextObject()) playing += o->IsPlaying();

    std::printf("%u looping sound objects with fades, %d blocks of %d frames\n", kObjects, kBlocks, sound.FramesPerBlock);
    bench::PrintCost("task frame, no sound objects:", floor);
    bench::PrintCost("task frame, 8 objects fading:", sound);
    std::printf("sound manager per frame: %.3f ms wall (goal <= 0.1 ms), %u of %u objects playing\n",
                sound.Wall - floor.Wall, playing, kObjects);
    bench::PrintRatio("ratio to the bare task frame:", sound, floor);

    manager.Release();
    tasks.RunFrame();
    g_pTaskController = nullptr;
    ShutdownSound();
    DeleteFileW(g_pack.c_str());
    return 0;
}
