// The demo story played many times over in one process, in auto mode and with skip: each
// round starts a new game from the title, quick-saves and quick-loads on the first line, lets
// auto mode read on, then skips through the story, taking the other route at the choice each
// round, picking the library on the town map, on through the night and the staff roll back to
// the title. From the second round on, the process's memory, handles and window-system objects
// stay where they were, and nothing is reported as failed.
#include <gtest/gtest.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <winternl.h>

#include "Common/SaveControl/SystemInf.h"
#include "Common/main.h"
#include "e2e/E2eFixture.h"

namespace {
constexpr POINT kTrayAuto = {578, 708};
// The first round loads what stays cached; the figures of the other four are compared (the
// fewest with which the growth check below still sees a steady leak).
constexpr int kRounds = 5;

// What the process holds, read at the same place of each round (the title at rest). Under
// Wine the window-system counts of another process read 0, and the private bytes come from
// the committed anonymous memory; on Windows every figure is the system's own.
struct SUsage {
    SIZE_T PrivateBytes = 0;
    SIZE_T WorkingSet = 0;
    DWORD Handles = 0;
    DWORD GdiObjects = 0;
    DWORD UserObjects = 0;
};

// The handle count of a process as the system's process list gives it. Under Wine the
// handle-count query of another process answers 0, and the list's figure moves in whole
// blocks of handles (512 in these runs): only a growing leak shows there.
DWORD ListedHandleCount(DWORD processId) {
    using QueryFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return 0;
    std::vector<uint8_t> buffer(1 << 20);
    ULONG needed = 0;
    while (query(5 /* SystemProcessInformation */, buffer.data(), static_cast<ULONG>(buffer.size()), &needed) < 0) {
        if (buffer.size() >= (64u << 20)) return 0;
        buffer.resize(buffer.size() * 2);
    }
    // The documented head of each record: NextEntryOffset at 0, the process id at
    // UniqueProcessId, the handle count right after the parent's id.
    struct SHead {
        ULONG NextEntryOffset;
        ULONG NumberOfThreads;
        BYTE Reserved1[48];
        UNICODE_STRING ImageName;
        LONG BasePriority;
        HANDLE UniqueProcessId;
        HANDLE InheritedFromUniqueProcessId;
        ULONG HandleCount;
    };
    for (size_t at = 0; at + sizeof(SHead) <= buffer.size();) {
        const SHead* head = reinterpret_cast<const SHead*>(buffer.data() + at);
        if (reinterpret_cast<uintptr_t>(head->UniqueProcessId) == processId) return head->HandleCount;
        if (!head->NextEntryOffset) break;
        at += head->NextEntryOffset;
    }
    return 0;
}

// How far a figure read after each round (values[0] after the first) grew from the second
// round to the lower of the last two, less the largest rise from one round to the next up to
// there. The lower of the last two leaves out memory a round has not yet given back (under
// Wine up to about 15 MiB, freed in a later round); the largest rise leaves out a one-time
// step (the process's heap taking a new block once: 16 MiB was seen). A leak rises every
// round and still shows.
SIZE_T GrowthBeyondOneStep(const std::vector<SIZE_T>& values) {
    if (values.size() < 4) return 0;
    const size_t last = values.size() - 1;
    const size_t end = values[last] < values[last - 1] ? last : last - 1;
    SIZE_T largestRise = 0;
    for (size_t round = 2; round <= end; ++round)
        if (values[round] > values[round - 1]) largestRise = std::max(largestRise, values[round] - values[round - 1]);
    const SIZE_T growth = values[end] > values[1] ? values[end] - values[1] : 0;
    return growth > largestRise ? growth - largestRise : 0;
}

bool ReadUsage(DWORD processId, SUsage* usage) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
    if (!process) return false;
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof(memory);
    bool ok = GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory)) &&
              GetProcessHandleCount(process, &usage->Handles);
    // Wine leaves the private bytes of another process at 0: its committed anonymous memory is
    // the page-file figure.
    usage->PrivateBytes = memory.PrivateUsage ? memory.PrivateUsage : memory.PagefileUsage;
    usage->WorkingSet = memory.WorkingSetSize;
    usage->GdiObjects = GetGuiResources(process, GR_GDIOBJECTS);
    usage->UserObjects = GetGuiResources(process, GR_USEROBJECTS);
    if (usage->Handles == 0) usage->Handles = ListedHandleCount(processId);
    CloseHandle(process);
    return ok;
}

class Soak : public E2eRun {
protected:
    // The built demo data: nothing to prepare.
    void SetUp() override {}

    // Where a round's time goes: the time of each of its parts, printed with its figures.
    void Lap(const char* part) {
        const ULONGLONG now = GetTickCount64();
        m_laps += std::string(m_laps.empty() ? "" : ", ") + part + " " + std::to_string(now - m_lapStart);
        m_lapStart = now;
    }

    // A tray button that switches a play mode on until done() holds. The mode ends by itself at
    // a choice, the map, a movie and some waits: once it is off and the story waits for the
    // player, the button is clicked again.
    template <class F>
    bool SwitchModeUntil(POINT button, const wchar_t* mode, F done) {
        for (;;) {
            std::vector<std::wstring> log;
            const bool ready = WaitUntil(
                [&] {
                    if (done()) return true;
                    const uint32_t frame = SyncWithProgram(m_window);
                    log = ReadLogMessages();
                    return frame != 0 && StateHolds(log, L"story input") && !StateHolds(log, mode);
                },
                kInputEffectMs, 0);
            if (!ready) return false;
            if (done()) return true;
            const int switched = CountMessages(log, (L"test state : " + std::wstring(mode) + L" on").c_str());
            if (!ClickTray(button, [&] {
                    return done() || LogCount((L"test state : " + std::wstring(mode) + L" on").c_str()) > switched;
                }))
                return false;
        }
    }

    // One round from the title back to the title.
    void PlayRound(int round) {
        m_laps.clear();
        m_lapStart = GetTickCount64();
        const int adventures = LogCount(L"adventure part begins");
        const int firstLines = LogCount(TextLine(1).c_str());
        ASSERT_TRUE(ClickTitle(kTitleNewGame, [&] { return LogCount(TextLine(1).c_str()) > firstLines; }))
            << "round " << round;
        ASSERT_EQ(LogCount(L"adventure part begins"), adventures + 1);
        Lap("new game");

        // A quick save on the first line, and its quick load (both asked and answered "yes").
        const int saves = LogCount(L"クイックセーブ完了");
        ASSERT_TRUE(ClickTray(kTrayQuickSave, [&] { return LogCount(L"クイックセーブ完了") > saves; }));
        const int mainSteps = LogCount(L"adventure : MainStep");
        ASSERT_TRUE(ClickTray(kTrayQuickLoad, [&] { return LogCount(L"adventure : MainStep") > mainSteps; }));
        ASSERT_TRUE(WaitUntil([&] { return LogCount(TextLine(1).c_str()) > firstLines + 1; }));
        Lap("quick save and load");

        // Auto mode reads the next two lines by itself; skip runs on to the choice.
        const int thirdLines = LogCount(TextLine(3).c_str());
        ASSERT_TRUE(SwitchModeUntil(kTrayAuto, L"auto mode", [&] { return LogCount(TextLine(3).c_str()) > thirdLines; }))
            << "auto mode, round " << round;
        Lap("auto");
        const int lastLines = LogCount(TextLine(11).c_str());
        ASSERT_TRUE(SwitchModeUntil(kTraySkip, L"skip mode", [&] { return LogCount(TextLine(11).c_str()) > lastLines; }))
            << "skip to the choice, round " << round;
        Lap("skip to the choice");

        // The choice: "together" in even rounds, "wait on the hill" in odd ones.
        const std::wstring routeLine = TextLine(round % 2 ? 16 : 12);
        const int routeLines = LogCount(routeLine.c_str());
        ASSERT_TRUE(WaitForState(m_window, L"choice input"));
        ASSERT_TRUE(Click(m_window, kChoiceBars[round % 2], [&] { return LogCount(routeLine.c_str()) > routeLines; }))
            << "the choice, round " << round;
        Lap("choice");

        // Skip again through the route and the town, to the map, where the library goes on to
        // the night.
        const int maps = LogCount(L"field map : places ready");
        ASSERT_TRUE(SwitchModeUntil(kTraySkip, L"skip mode", [&] { return LogCount(L"field map : places ready") > maps; }))
            << "skip to the map, round " << round;
        Lap("skip to the map");
        ASSERT_TRUE(PickMapLibrary()) << "the map, round " << round;
        Lap("map");

        // Skip through the night to the lantern's line. The movie after it ends skip mode and
        // plays to its end (the script does not let it be cut short); then the next line.
        const std::wstring lantern = TextLine(213, L"night");
        const int lanterns = LogCount(lantern.c_str());
        ASSERT_TRUE(SwitchModeUntil(kTraySkip, L"skip mode", [&] { return LogCount(lantern.c_str()) > lanterns; }))
            << "skip to the movie, round " << round;
        Lap("skip to the movie");
        const std::wstring afterMovie = TextLine(214, L"night");
        const int afterMovies = LogCount(afterMovie.c_str());
        ASSERT_TRUE(WaitUntil([&] { return LogCount(afterMovie.c_str()) > afterMovies; }, kInputEffectMs))
            << "the movie, round " << round;
        Lap("movie");

        // Skip on to the staff roll, skipped by holding the decide key; then the title.
        const int rolls = LogCount(L"staff roll begins");
        const int titles = LogCount(L"title part begins");
        ASSERT_TRUE(SwitchModeUntil(kTraySkip, L"skip mode", [&] { return LogCount(L"staff roll begins") > rolls; }))
            << "skip to the staff roll, round " << round;
        Lap("skip to the staff roll");
        ASSERT_NO_FATAL_FAILURE(SkipStaffRoll());
        ASSERT_TRUE(WaitUntil([&] { return LogCount(L"title part begins") > titles; })) << "round " << round;
        MovePointer(m_window, {1000, 100});
        StillShot();
        Lap("staff roll and title");
    }

    std::string m_laps;
    ULONGLONG m_lapStart = 0;
};
}  // namespace

TEST_F(Soak, RoundsOfPlayInOneProcessDoNotGrowItsMemoryHandlesOrWindowObjects) {
    RemoveLocalSaves();
    UseTestSettings();
    g_systemInf.SetTextSpeed(0);
    g_systemInf.SetSkipUnreadText(true);
    g_systemInf.SetAutoPageWaitBase(300);
    g_systemInf.SetAutoPageWaitPerChar(10);
    ASSERT_EQ(SaveSystemFile(), S_OK);
    ASSERT_TRUE(m_program.Start({kAnswerBoxes, {L"VELMORA_TEST_DATA_DIR", DemoDataFolder()},
                                 {L"VELMORA_TEST_SHOT_DIR", m_shots.Path()}}));
    m_window = m_program.WaitForWindow();
    ASSERT_NE(m_window, nullptr);
    ASSERT_TRUE(WaitForLogMessage(L"logo part begins"));
    ASSERT_TRUE(SkipLogo(m_window));

    std::vector<SUsage> usage;
    for (int round = 0; round < kRounds; ++round) {
        const ULONGLONG begun = GetTickCount64();
        ASSERT_NO_FATAL_FAILURE(PlayRound(round));
        SUsage now;
        ASSERT_TRUE(ReadUsage(m_program.Id(), &now));
        usage.push_back(now);
        printf("round %d (%llu ms: %s): private %zu KiB, working set %zu KiB, handles %lu, GDI %lu, USER %lu\n",
               round, GetTickCount64() - begun, m_laps.c_str(), now.PrivateBytes / 1024, now.WorkingSet / 1024,
               now.Handles, now.GdiObjects, now.UserObjects);
    }
    const std::vector<std::wstring> failures = ReadLogFailures();
    EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
    EXPECT_FALSE(LogHas(L"ExitErrorReprot"));
    EXPECT_FALSE(LogHas(L"タスクワークが開放されていないようです。")) << "a task kept its work";
    // The first round loads what stays cached; from the second on nothing may pile up. Each
    // round is held to a wide margin, and the memory's growth less one step and what a round
    // had not yet given back to a narrow one, which a leak of more than 4 MiB a round exceeds.
    const SUsage& base = usage[1];
    for (size_t round = 2; round < usage.size(); ++round) {
        EXPECT_LE(usage[round].PrivateBytes, base.PrivateBytes + (32u << 20)) << "round " << round;
        EXPECT_LE(usage[round].WorkingSet, base.WorkingSet + (32u << 20)) << "round " << round;
        EXPECT_LE(usage[round].Handles, base.Handles + 8) << "round " << round;
        EXPECT_LE(usage[round].GdiObjects, base.GdiObjects + 4) << "round " << round;
        EXPECT_LE(usage[round].UserObjects, base.UserObjects + 4) << "round " << round;
    }
    std::vector<SIZE_T> privateBytes, workingSet;
    for (const SUsage& round : usage) {
        privateBytes.push_back(round.PrivateBytes);
        workingSet.push_back(round.WorkingSet);
    }
    EXPECT_LE(GrowthBeyondOneStep(privateBytes), SIZE_T{4} << 20);
    EXPECT_LE(GrowthBeyondOneStep(workingSet), SIZE_T{8} << 20);
    Quit();
}

// The figures in MiB after each round, and the growth the memory check holds against its margin.
TEST(SoakMemoryCheck, ToleratesOneStepAndMemoryNotYetGivenBackButNotALeak) {
    const struct {
        const char* What;
        std::vector<SIZE_T> MiB;
        SIZE_T Growth;
    } cases[] = {
        {"steady", {280, 291, 291, 292, 291, 291}, 0},
        {"one step, kept", {280, 291, 291, 307, 307, 307}, 0},
        {"one step in the last round", {280, 291, 291, 291, 291, 307}, 0},
        {"memory held for a round, then a step", {280, 291, 306, 291, 307, 307}, 0},
        {"memory held in the last round", {280, 291, 291, 291, 292, 306}, 0},
        {"a leak of 2 MiB a round", {280, 291, 293, 295, 297, 299}, 4},
        {"a leak of 3 MiB a round", {280, 291, 294, 297, 300, 303}, 6},
        {"a leak of 3 MiB a round, the last held", {280, 291, 294, 297, 300, 318}, 6},
        {"a step and a leak of 3 MiB a round", {280, 291, 294, 313, 316, 319}, 6},
        {"two steps", {280, 291, 307, 323, 323, 323}, 16},
    };
    for (const auto& c : cases) {
        std::vector<SIZE_T> bytes;
        for (SIZE_T mib : c.MiB) bytes.push_back(mib << 20);
        EXPECT_EQ(GrowthBeyondOneStep(bytes), c.Growth << 20) << c.What;
    }
}
