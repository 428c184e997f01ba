// Benchmark: a frame of the adventure mode while a line of text is being revealed, over a
// background and two character pictures, with the system tray and the wait icon, against
// the floor: the same pictures and the same message window revealing the same lines, with
// the adventure's own work stopped.
//
// The adventure runs from its first step over a copy of the demo data whose scenario shows
// the pictures and then loops over three long lines with speaker names. The text speed is
// the game's default and auto mode is on with no wait after a line, so a line reveals
// character by character over some fifty frames and the next one begins as soon as it is
// shown in full: nearly every frame reveals text, and the adventure's work around a line
// (the text command's wait chain, page, back log, read flags, tray and wait icon) happens
// as often as a player in auto mode would see it.
//
// The floor suspends the adventure task, its scenario, the tray and the wait icon (which
// also takes the last two off the screen); the objects and the message window draw on. In
// their place the benchmark hands the message window the same pages through the same call
// the text command uses (ShowPageLine), in the same frames as the adventure run did and from
// a task in the scenario task's place, so that the text field lays out, rasterises, uploads
// and reveals the same lines at the same speed and at the same point of the frame (where a
// glyph upload lands in the frame decides how long its texture lock waits for the device's
// thread under Wine). Both runs print the lines begun and the frames spent revealing.
//
// Prints the wall, thread CPU and process CPU milliseconds per frame of both (see
// FrameMeter.h), their ratio, and the spread of the ratios over several runs, each the floor
// between two measures of the adventure (their mean is compared). The goal is at most 1.3x the
// floor and at most 2 ms per frame, on the wall figures. About 5 s a case by default, 3 cases,
// 5 runs: under two minutes with the set-up. Needs a display.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/AdvObject/AdvManager.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/TextControl/Eudc.h"
#include "Common/TextControl/FontTable.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/WindowControl/AdvWindow.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/Utilitys/Utility.h"
#include "Common/WindowControl/SkinDatabase.h"
#include "Common/main.h"
#include "Game/AdvPart/AdvPart.h"
#include "Game/AdvPart/AdvPartWork.h"
#include "Game/AdvPart/ScriptHandlers/APS_Text.h"
#include "Game/GameMain.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/ThreadWorker.h"
#include "common/ArchiveWriter.h"
#include "common/FolderTree.h"
#include "common/ScenarioAssembler.h"
#include "BenchDevice.h"
#include "FrameMeter.h"

namespace {

constexpr int kWarmUpFrames = 60;
constexpr int kBlocks = 10;
constexpr int kLongFramesPerBlock = 300;  // the first argument "long"
constexpr int kRuns = 5;  // a burst of load elsewhere on the machine moves one run; the median holds

// Background 1, Haruka (picture 1) on the left and Tsumugi (picture 2) on the right, at once;
// then long lines.
constexpr char kScenario[] = R"(
label start
62
99 0 1 0
160:2 0 1 1 1 100 380 720 1 2 2 110 900 720
label loop
text 1 0 name"遥" "ちょっと待って、忘れ物をしちゃった。" "今日もいい天気ですね、丘の上まで行こうよ。"
text 2 0 name"紬" "ここから先は、一人で行くしかない。" "決まりなんだって、誰にも手伝ってもらえないの。"
text 3 0 "丘の上から、町の屋根がいくつも見える。" "今夜は年に一度の「星灯り祭り」だ。"
14 "loop"
)";

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// The data folder of the run: the demo data with the benchmark's scenario as a loose file.
bool MakeData(const std::wstring& folder) {
    if (!CopyFolderTree(ProgramFolder() + L"..\\..\\data", folder.substr(0, folder.size() - 1))) return false;
    CScenarioAssembler assembler;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!assembler.AssembleFile(kScenario, bytes, &error)) {
        std::printf("scenario: %s\n", error.c_str());
        return false;
    }
    CreateDirectoryW((folder + L"vek").c_str(), nullptr);
    return WriteBytesToFile(folder + L"vek\\main.bin", bytes);
}

// The parent of the adventure task, as the adventure part is in the program.
STaskStepResult IdleStep(CTaskInfo*) { return TASK_STEP_CONTINUE; }

// The step of the floor's line task.
std::function<void()> g_floorLine;
STaskStepResult FloorLineStep(CTaskInfo*) {
    g_floorLine();
    return TASK_STEP_CONTINUE;
}

// Ends the run after a failed set-up, before anything made so far is torn down.
[[noreturn]] void Fail() {
    std::fflush(stdout);
    ExitProcess(1);
}


}  // namespace

int main(int argc, char** argv) {
    bench::PrintAsItEnds();
    bench::SBenchDevice device;
    if (!device.Open(true)) {
        std::printf("no device\n");
        Fail();
    }
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"velmora_adventure_bench\\";
    const std::wstring saves = folder + L"saves\\";
    RemoveFolderTree(folder.substr(0, folder.size() - 1));
    if (!MakeData(folder)) {
        std::printf("cannot make the data folder (is the demo data built?)\n");
        Fail();
    }
    CreateDirectoryW(saves.c_str(), nullptr);
    SetFoldersForTest(nullptr, folder.c_str(), saves.c_str());
    SetDataFolder(folder.c_str());

    CThisGame game;
    g_pGame = &game;
    g_ThreadWorker.Start(nullptr, 0);
    RecordMainThread();
    HRESULT fonts = LoadExternalCharacters(folder.c_str());
    if (SUCCEEDED(fonts)) fonts = RegisterFontTable(folder.c_str());
    const HRESULT variables = DefineScenarioVariables();
    if (FAILED(fonts) || FAILED(variables)) {
        std::printf("cannot read the fonts (0x%08lx) or the variables (0x%08lx)\n", static_cast<unsigned long>(fonts),
                    static_cast<unsigned long>(variables));
        Fail();
    }
    uint32_t job = 0;
    if (FAILED(StartWindowSkinInit(&job)) || (job && g_ThreadWorker.WaitJob(job) != TWR_Success)) {
        std::printf("cannot load the window skins\n");
        Fail();
    }
    InitUIRoot();
    CTaskController tasks;
    tasks.SetSleepFunction([](uint32_t) {});
    tasks.Initialize(GetUIRoot(), &g_GraphicsRenderDevice);
    CTaskInfo* part = tasks.GetRootTask();
    part->Step = IdleStep;
    part->Draw.Step = NullDrawStep;
    g_pTaskController = &tasks;
    if (FAILED(AdvObject::g_ObjectManager.Initialize(1280, 720, &tasks, &g_Graphics, 10)) ||
        FAILED(AdvSound::g_SndManager.Init(&tasks, true)) || !RegisterSoundKinds(&AdvSound::g_SndManager) ||
        !RegisterSoundBanks(&AdvSound::g_SndManager) || FAILED(game.LoadResources(nullptr))) {
        std::printf("cannot set up the objects or the sound\n");
        Fail();
    }
    g_systemInf.SetInterfaceAnimationEnabled(false);
    if (FAILED(g_LocalSaveData.InitializeDataSet()) || FAILED(AttachLocalSaveData(&g_LocalSaveData))) {
        std::printf("cannot set up the save data\n");
        Fail();
    }

    CTaskInfo* adventure = nullptr;
    if (FAILED(AdvPart::CreateAdventureTask(&adventure, part, 100, nullptr, nullptr, 900))) {
        std::printf("cannot start the adventure\n");
        Fail();
    }
    AdvPart::CTWork_Adventure* work = nullptr;
    GetAdventureWorkOfTask(adventure, &work);

    // The game's default text speed, auto mode with no wait after a line.
    CSystemInf defaults;
    ResetSystemSettingsRecord(&defaults);
    g_systemInf.SetTextSpeed(defaults.GetTextSpeed());
    g_systemInf.SetAutoPageWaitBase(0);
    g_systemInf.SetAutoPageWaitPerChar(0);
    g_AutoMode = true;

    CAdvTextInfoPack* pack = AdvPart::CurrentPrivateData().GetTextInfoPack();
    // Each frame of a run: the page (index into pages) the adventure handed to the message
    // window in that frame, or -1. The floor hands the window the same pages in the same frames.
    std::vector<int> pageOfFrame;
    std::vector<std::unique_ptr<CAdvTextInfoPack>> pages;
    bool floorRun = false;
    uint32_t lastLine = 0, linesBegun = 0, revealFrames = 0;
    size_t frame = 0;
    // The floor's lines are handed to the window by a task in the scenario task's place, so
    // that they reach the window at the same point of the frame as the text command's.
    auto floorLine = [&] {
        const int page = frame < pageOfFrame.size() ? pageOfFrame[frame] : -1;
        if (page >= 0) {
            // A fresh page holding one line: it is shown from its start, with its ruby.
            STextLinePlacement placement;
            placement.NameShown = (pack->Flags & ADV_TEXT_FLAG_NAME) != 0;
            HRESULT hr = RequestAdvWindowClear(work->MessageWindowTask);
            if (SUCCEEDED(hr)) hr = placement.Ruby.CopyFrom(&pack->Ruby[0]);
            if (SUCCEEDED(hr)) hr = placement.Ruby.MergeFrom(&pack->Ruby[1], 0, 0);
            if (SUCCEEDED(hr)) hr = ShowPageLine(work->MessageWindowTask, pack, placement);
            if (FAILED(hr)) {
                std::printf("cannot show a line in the floor (0x%08lx)\n", static_cast<unsigned long>(hr));
                Fail();
            }
            ++linesBegun;
        }
    };
    auto engine = [&] {
        tasks.RunFrame();
        if (!IsAdvWindowTextComplete(work->MessageWindowTask)) ++revealFrames;
        if (!floorRun) {
            int page = -1;
            if (pack->TextIndex != lastLine) {
                lastLine = pack->TextIndex;
                ++linesBegun;
                for (size_t i = 0; i < pages.size() && page < 0; ++i)
                    if (pages[i]->TextIndex == pack->TextIndex) page = static_cast<int>(i);
                if (page < 0) {
                    pages.push_back(std::make_unique<CAdvTextInfoPack>());
                    if (FAILED(pages.back()->CopyFrom(pack))) Fail();
                    page = static_cast<int>(pages.size() - 1);
                }
            }
            pageOfFrame.push_back(page);
        }
    };
    auto rest = [&] {
        g_Graphics.Present(nullptr, nullptr, nullptr, nullptr);
        g_FrameTimer.SetFrameTime(16);
        g_Graphics.Clear();
        ++frame;
        // The floor's next page is put in place here, outside the measured part: in the
        // adventure run the text command's page work is the adventure's, not the window's.
        if (floorRun && frame < pageOfFrame.size() && pageOfFrame[frame] >= 0 &&
            FAILED(pack->CopyFrom(pages[static_cast<size_t>(pageOfFrame[frame])].get())))
            Fail();
    };
    g_FrameTimer.SetFrameTime(16);
    g_Graphics.Clear();
    // Until the play screen is up and every picture is shown.
    bool ready = false;
    for (int i = 0; i < 3000 && !ready; ++i) {
        engine();
        rest();
        size_t shown = 0;
        for (AdvObject::CObject* o : AdvObject::g_ObjectManager.Objects())
            shown += o->HasSystemPicture() && !o->IsLoadPending() ? 1 : 0;
        ready = adventure->Step == AdvPart::MainStep && shown >= 3 && work->MessageWindowTask;
        if (!ready) Sleep(1);
    }
    if (!ready) {
        std::printf("the play screen did not come up (objects %zu)\n", AdvObject::g_ObjectManager.Objects().size());
        Fail();
    }

    g_floorLine = floorLine;
    CTaskInfo* lines = CreateTask(SRC_LOC, nullptr, L"floor lines");
    if (!lines) Fail();
    lines->Step = FloorLineStep;
    lines->Draw.Step = NullDrawStep;
    lines->MvPrio() = work->ScenarioTask->MvPrio();
    if (!InsertTask(adventure, lines)) Fail();
    SetTaskSuspended(lines, true);

    // The floor: the adventure's own tasks stop; the objects and the message window draw on.
    // The adventure's page is kept aside meanwhile and put back for the next adventure run.
    CTaskInfo* const stopped[] = {adventure, work->ScenarioTask, work->SystemTrayTask, work->WaitIconTask};
    CAdvTextInfoPack heldPage;
    auto useFloor = [&](bool floor) {
        if (floor && FAILED(heldPage.CopyFrom(pack))) Fail();
        if (!floor && floorRun && FAILED(pack->CopyFrom(&heldPage))) Fail();
        for (CTaskInfo* t : stopped)
            if (t) SetTaskSuspended(t, floor);
        SetTaskSuspended(lines, !floor);
        floorRun = floor;
        frame = 0;
        linesBegun = 0;
        revealFrames = 0;
        if (!floor) pageOfFrame.clear();
        if (floor && !pageOfFrame.empty() && pageOfFrame[0] >= 0 &&
            FAILED(pack->CopyFrom(pages[static_cast<size_t>(pageOfFrame[0])].get())))
            Fail();
    };

    // About 5 s a case by default: a settling case and 5 runs of 3 cases with the set-up finish
    // within two minutes.
    const bench::SRunLength length = bench::RunLength(argc, argv, kLongFramesPerBlock, 5.0);
    std::printf("adventure: background + 2 characters, message window revealing lines (text speed %d ms a "
                "character, auto mode), tray and wait icon; %d blocks a case (%s), %d runs\n",
                static_cast<int>(g_systemInf.GetTextSpeed()), kBlocks, bench::RunLengthName(length), kRuns);
    std::vector<double> ratios, walls;
    // The first frames of the device run slower: an adventure case not counted settles it. Each
    // run then takes the adventure before and after its floor (which replays the pages of the
    // case before it), and the mean of the two is what is compared, so that a drift within the
    // run cancels.
    useFloor(false);
    bench::MeasureFrames(kWarmUpFrames, kBlocks, length, engine, rest);
    for (int run = 0; run < kRuns; ++run) {
        useFloor(false);
        const bench::SFrameCost before = bench::MeasureFrames(kWarmUpFrames, kBlocks, length, engine, rest);
        const uint32_t playLines = linesBegun, playReveal = revealFrames;
        useFloor(true);
        const bench::SFrameCost floor = bench::MeasureFrames(kWarmUpFrames, kBlocks, length, engine, rest);
        const uint32_t floorLines = linesBegun, floorReveal = revealFrames;
        useFloor(false);
        const bench::SFrameCost after = bench::MeasureFrames(kWarmUpFrames, kBlocks, length, engine, rest);
        const bench::SFrameCost play = bench::MeanCost(before, after);
        ratios.push_back(bench::WallRatio(play, floor));
        walls.push_back(play.Wall);
        std::printf("run %d of %d (warm-up included): adventure %u lines begun, %u frames revealing; floor %u lines "
                    "begun, %u frames revealing\n",
                    run + 1, kRuns, playLines, playReveal, floorLines, floorReveal);
        bench::PrintCost("  adventure mode:", play);
        bench::PrintCost("  same pictures and text (floor):", floor);
        bench::PrintRatio("  ratio to the floor:", play, floor);
    }
    useFloor(false);
    bench::PrintSpread("wall ratio to the floor, each run:", ratios);
    const double median = bench::Median(ratios), wall = bench::Median(walls);
    std::printf("adventure: wall %.3f ms per frame, %.2fx the floor (medians of the runs)\n", wall, median);
    std::printf("goal: <= 1.3x the floor and <= 2 ms per frame: %s\n", median <= 1.3 && wall <= 2.0 ? "met" : "missed");

    TerminateTask(adventure);
    tasks.RunFrame();
    AdvObject::g_ObjectManager.Release();
    tasks.RunFrame();
    g_pTaskController = nullptr;
    tasks.ReleaseAll();
    ReleaseUIRoot();
    DetachLocalSaveData();
    g_LocalSaveData.ReleaseDataSet();
    ReleaseWindowSkins();
    g_ThreadWorker.Stop();
    device.Close();
    RemoveFolderTree(folder.substr(0, folder.size() - 1));
    return 0;
}
