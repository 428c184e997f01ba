// The stall watch: a thread that stops making progress is told of once per stall, with the
// place it waits at and the calls it is inside, as module and offset; so is each other
// thread of the process.
#include <gtest/gtest.h>

#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include "Lib/app/StallWatch.h"
#include "common/TestSupport.h"

namespace {

std::mutex g_stallLock;
std::vector<std::wstring> g_stallReports;

void CollectStall(const wchar_t* report) {
    std::lock_guard<std::mutex> lock(g_stallLock);
    g_stallReports.emplace_back(report);
}

// The reports that begin with the given text, in order.
std::vector<std::wstring> ReportsStartingWith(const std::wstring& start) {
    std::lock_guard<std::mutex> lock(g_stallLock);
    std::vector<std::wstring> found;
    for (const std::wstring& report : g_stallReports)
        if (report.rfind(start, 0) == 0) found.push_back(report);
    return found;
}

// The reports that open a stall (the watched thread's).
std::vector<std::wstring> StallHeads() { return ReportsStartingWith(L"no progress for "); }
size_t StallReportCount() { return StallHeads().size(); }

// The reports on the given thread beside the watched one.
std::vector<std::wstring> ReportsBeside(DWORD id) {
    return ReportsStartingWith(L"beside it, thread " + std::to_wstring(id) + L" at ");
}

struct SWatchedThread {
    HANDLE Go = nullptr;     // set: the thread gets on (a progress) and waits again
    HANDLE Done = nullptr;   // set: the thread ends
    int Waits = 0;           // how many stalls it is to make
};

// Where the watched thread stands still: the report is to show a call from inside it.
__attribute__((noinline)) void StandStill(HANDLE go) {
    WaitForSingleObject(go, INFINITE);
    asm volatile("" ::: "memory");  // the call above is not the function's last instruction
}

// Where a thread beside it stands still.
__attribute__((noinline)) void HeldBeside(HANDLE done) {
    WaitForSingleObject(done, INFINITE);
    asm volatile("" ::: "memory");
}

struct SBystander {
    HANDLE Ready = nullptr;  // set just before it waits
    HANDLE Done = nullptr;
};

DWORD WINAPI Bystander(void* argument) {
    SBystander* bystander = static_cast<SBystander*>(argument);
    SetEvent(bystander->Ready);
    HeldBeside(bystander->Done);
    return 0;
}

DWORD WINAPI Watched(void* argument) {
    SWatchedThread* watched = static_cast<SWatchedThread*>(argument);
    if (!StartStallWatch(300, CollectStall)) return 1;
    for (int i = 0; i < watched->Waits; ++i) {
        StandStill(watched->Go);
        NoteStallWatchProgress();
    }
    WaitForSingleObject(watched->Done, INFINITE);
    return 0;
}

// The offsets in test_app.exe that the report names.
std::vector<uintptr_t> OffsetsInTestApp(const std::wstring& report) {
    std::vector<uintptr_t> offsets;
    const std::wstring name = L"test_app.exe+0x";
    for (size_t at = report.find(name); at != std::wstring::npos; at = report.find(name, at + 1))
        offsets.push_back(static_cast<uintptr_t>(std::wcstoull(report.c_str() + at + name.size(), nullptr, 16)));
    return offsets;
}

}  // namespace

TEST(StallWatch, EachStallIsToldOnceWithTheCallItWaitsIn) {
    g_stallReports.clear();
    SWatchedThread watched{CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr),
                           2};
    SBystander held{CreateEventW(nullptr, TRUE, FALSE, nullptr), watched.Done};
    DWORD bystanderId = 0;
    HANDLE bystander = CreateThread(nullptr, 0, Bystander, &held, 0, &bystanderId);
    ASSERT_NE(bystander, nullptr);
    ASSERT_EQ(WaitForSingleObject(held.Ready, kWaitMs), WAIT_OBJECT_0);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, Watched, &watched, 0, &id);
    ASSERT_NE(thread, nullptr);

    ASSERT_TRUE(WaitUntil([] { return StallReportCount() >= 1; }));
    SetEvent(watched.Go);  // progress, then the second stall
    ASSERT_TRUE(WaitUntil([] { return StallReportCount() >= 2; }));
    SetEvent(watched.Go);  // progress, then it waits to end: a third stall
    ASSERT_TRUE(WaitUntil([] { return StallReportCount() >= 3; }));
    SetEvent(watched.Done);
    EXPECT_EQ(WaitForSingleObject(thread, kWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(bystander, kWaitMs), WAIT_OBJECT_0);
    StopStallWatch();
    // A second watch may start once the first has ended.
    EXPECT_TRUE(StartStallWatch(1000, CollectStall));
    EXPECT_FALSE(StartStallWatch(1000, CollectStall));
    StopStallWatch();
    CloseHandle(thread);
    CloseHandle(bystander);
    CloseHandle(held.Ready);
    CloseHandle(watched.Go);
    CloseHandle(watched.Done);

    const std::vector<std::wstring> heads = StallHeads();
    ASSERT_EQ(heads.size(), 3u);  // told once per stall
    const uintptr_t base = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
    const uintptr_t standStill = reinterpret_cast<uintptr_t>(&StandStill) - base;
    const uintptr_t watchedFn = reinterpret_cast<uintptr_t>(&Watched) - base;
    const std::wstring head = L"thread " + std::to_wstring(id) + L" at ";
    for (size_t i = 0; i < 2; ++i) {
        const std::wstring& report = heads[i];
        unsigned long long ms = 0;
        ASSERT_EQ(swscanf(report.c_str(), L"no progress for %llu ms;", &ms), 1) << report.c_str();
        EXPECT_GE(ms, 300u);
        EXPECT_NE(report.find(head), std::wstring::npos) << report.c_str();
        EXPECT_NE(report.find(L", called from "), std::wstring::npos) << report.c_str();
        // The calls it is inside: the wait in StandStill, and StandStill's call in Watched.
        bool inStandStill = false, inWatched = false;
        for (uintptr_t offset : OffsetsInTestApp(report)) {
            inStandStill |= offset > standStill && offset < standStill + 64;
            inWatched |= offset > watchedFn && offset < watchedFn + 256;
        }
        EXPECT_TRUE(inStandStill) << report.c_str();
        EXPECT_TRUE(inWatched) << report.c_str();
    }
    // The thread beside it is told of too, with the call it waits in: in each of the first two
    // stalls (it ends once the third has begun, so that one may miss it), never twice in one.
    const std::vector<std::wstring> beside = ReportsBeside(bystanderId);
    ASSERT_GE(beside.size(), 2u);
    ASSERT_LE(beside.size(), 3u);
    const uintptr_t heldBeside = reinterpret_cast<uintptr_t>(&HeldBeside) - base;
    bool inHeldBeside = false;
    for (const std::wstring& report : beside)
        for (uintptr_t offset : OffsetsInTestApp(report))
            inHeldBeside |= offset > heldBeside && offset < heldBeside + 64;
    EXPECT_TRUE(inHeldBeside) << beside[0].c_str();
    // The watched thread is not told of a second time.
    EXPECT_TRUE(ReportsBeside(id).empty());
}
