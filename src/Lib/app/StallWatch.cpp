#include "Lib/app/StallWatch.h"

#include <tlhelp32.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "Lib/app/FaultWatch.h"

namespace {

constexpr size_t kStackWords = 16384;  // the innermost part of a stack that is read
constexpr size_t kMostThreads = 128;   // the process's threads told of in one report

struct SWatch {
    HANDLE Thread = nullptr;  // the watched thread
    DWORD ThreadId = 0;
    uint32_t LimitMs = 0;
    StallReportFn Report = nullptr;
    HANDLE Stop = nullptr;  // set to end the watch
    HANDLE Watcher = nullptr;
    std::vector<uintptr_t> Copy;  // made before the first suspension: nothing is allocated then
};
SWatch g_watch;
std::atomic<uint64_t> g_progress{0};  // GetTickCount64() at the last progress

// True when the bytes right before address end a call: E8 rel32, or FF /2 with its ModR/M
// byte and the SIB byte and displacement that byte asks for.
bool FollowsCall(uintptr_t address) {
    MEMORY_BASIC_INFORMATION info{};
    if (!VirtualQuery(reinterpret_cast<const void*>(address - 1), &info, sizeof(info))) return false;
    constexpr DWORD kExecutable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if (info.State != MEM_COMMIT || info.Type != MEM_IMAGE || !(info.Protect & kExecutable)) return false;
    if (address - reinterpret_cast<uintptr_t>(info.BaseAddress) < 7) return false;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(address);
    if (p[-5] == 0xE8) return true;
    for (int length = 2; length <= 7; ++length) {
        if (p[-length] != 0xFF) continue;
        const uint8_t modrm = p[-length + 1];
        if (((modrm >> 3) & 7) != 2) continue;
        const int mod = modrm >> 6, rm = modrm & 7;
        int expected = 2;                               // register, or [register]
        if (mod == 0 && rm == 5) expected = 6;          // [rip + disp32] ([disp32] on 32-bit)
        else if (mod == 1) expected = 3;                // [register + disp8]
        else if (mod == 2) expected = 6;                // [register + disp32]
        if (mod != 3 && rm == 4) ++expected;            // a SIB byte
        if (mod == 0 && rm == 4 && (p[-length + 2] & 7) == 5) expected += 4;  // SIB with disp32
        if (expected == length) return true;
    }
    return false;
}

// How many words of a stack can be read from its stack pointer on: up to the end of the
// committed region around it, at most kStackWords.
size_t ReadableStackWords(uintptr_t sp) {
    MEMORY_BASIC_INFORMATION stack{};
    constexpr DWORD kReadable = PAGE_READWRITE | PAGE_READONLY | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE;
    if (sp % sizeof(uintptr_t) != 0 || !VirtualQuery(reinterpret_cast<const void*>(sp), &stack, sizeof(stack)) ||
        stack.State != MEM_COMMIT || !(stack.Protect & kReadable) || (stack.Protect & PAGE_GUARD))
        return 0;
    const size_t words = (reinterpret_cast<uintptr_t>(stack.BaseAddress) + stack.RegionSize - sp) / sizeof(uintptr_t);
    return words < kStackWords ? words : kStackWords;
}

void FindReturns(const uintptr_t* words, size_t count, SStallPlace* place) {
    constexpr uint32_t kMost = sizeof(place->Returns) / sizeof(place->Returns[0]);
    for (size_t i = 0; i < count && place->ReturnCount < kMost; ++i)
        if (FollowsCall(words[i])) place->Returns[place->ReturnCount++] = words[i];
}

#ifdef _WIN64
uintptr_t InstructionOf(const CONTEXT& context) { return static_cast<uintptr_t>(context.Rip); }
uintptr_t StackPointerOf(const CONTEXT& context) { return static_cast<uintptr_t>(context.Rsp); }
#else
uintptr_t InstructionOf(const CONTEXT& context) { return static_cast<uintptr_t>(context.Eip); }
uintptr_t StackPointerOf(const CONTEXT& context) { return static_cast<uintptr_t>(context.Esp); }
#endif

// Copies a thread's place and stack while it is suspended, then finds the calls in the copy.
bool Capture(HANDLE thread, SStallPlace* place) {
    if (SuspendThread(thread) == static_cast<DWORD>(-1)) return false;
    CONTEXT context;
    std::memset(&context, 0, sizeof(context));
    context.ContextFlags = CONTEXT_CONTROL;
    size_t copied = 0;
    const bool got = GetThreadContext(thread, &context) != FALSE;
    if (got) {
        place->Instruction = InstructionOf(context);
        const uintptr_t sp = StackPointerOf(context);
        copied = ReadableStackWords(sp);
        std::memcpy(g_watch.Copy.data(), reinterpret_cast<const void*>(sp), copied * sizeof(uintptr_t));
    }
    ResumeThread(thread);
    if (!got) return false;
    FindReturns(g_watch.Copy.data(), copied, place);
    return true;
}

// The ids of the process's other threads (not the watched one, not the watch's own: the
// caller).
size_t OtherThreads(DWORD* ids, size_t capacity) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    size_t n = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more && n < capacity; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == g_watch.ThreadId ||
            entry.th32ThreadID == GetCurrentThreadId())
            continue;
        ids[n++] = entry.th32ThreadID;
    }
    CloseHandle(snapshot);
    return n;
}

// Tells of the watched thread (with how long it has stood still), then of every other thread
// of the process: what the watched thread waits for may be in one of their hands.
void TellStall(uint64_t stillMs) {
    SStallPlace place;
    if (!Capture(g_watch.Thread, &place)) return;
    wchar_t head[96];
    swprintf(head, 96, L"no progress for %llu ms; thread %lu at ", static_cast<unsigned long long>(stillMs),
             static_cast<unsigned long>(g_watch.ThreadId));
    g_watch.Report((head + DescribeStallPlace(place)).c_str());
    DWORD ids[kMostThreads];
    const size_t count = OtherThreads(ids, kMostThreads);
    for (size_t i = 0; i < count; ++i) {
        const DWORD access = THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION;
        HANDLE thread = OpenThread(access, FALSE, ids[i]);
        if (!thread) continue;  // it has ended
        SStallPlace other;
        const bool captured = Capture(thread, &other);
        CloseHandle(thread);
        if (!captured) continue;
        swprintf(head, 96, L"beside it, thread %lu at ", static_cast<unsigned long>(ids[i]));
        g_watch.Report((head + DescribeStallPlace(other)).c_str());
    }
}

DWORD WINAPI WatchThread(void*) {
    DWORD period = g_watch.LimitMs / 4;
    if (period > 1000) period = 1000;
    if (period < 20) period = 20;
    uint64_t told = 0;  // the progress whose stall was told
    while (WaitForSingleObject(g_watch.Stop, period) == WAIT_TIMEOUT) {
        const uint64_t progress = g_progress.load();
        const uint64_t now = GetTickCount64();
        if (progress == told || now - progress < g_watch.LimitMs) continue;
        told = progress;
        TellStall(now - progress);
    }
    return 0;
}

void Release() {
    for (HANDLE* handle : {&g_watch.Thread, &g_watch.Stop, &g_watch.Watcher}) {
        if (*handle) CloseHandle(*handle);
        *handle = nullptr;
    }
    g_watch = SWatch{};
}

}  // namespace

std::wstring DescribeStallPlace(const SStallPlace& place) {
    std::wstring text = DescribeCodeAddress(place.Instruction);
    for (uint32_t i = 0; i < place.ReturnCount; ++i) {
        text += i == 0 ? L", called from " : L" <- ";
        text += DescribeCodeAddress(place.Returns[i]);
    }
    return text;
}

bool StartStallWatch(uint32_t limitMs, StallReportFn report) {
    if (!report || limitMs == 0 || g_watch.Watcher) return false;
    const DWORD access = THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_watch.Thread, access, FALSE,
                         0))
        return false;
    g_watch.ThreadId = GetCurrentThreadId();
    g_watch.LimitMs = limitMs;
    g_watch.Report = report;
    try {
        g_watch.Copy.assign(kStackWords, 0);
    } catch (const std::bad_alloc&) {
        Release();
        return false;
    }
    g_watch.Stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_progress = GetTickCount64();
    g_watch.Watcher = g_watch.Stop ? CreateThread(nullptr, 0, WatchThread, nullptr, 0, nullptr) : nullptr;
    if (!g_watch.Watcher) {
        Release();
        return false;
    }
    return true;
}

SStallPlace PlaceOfOwnContext(const CONTEXT& context) {
    SStallPlace place;
    place.Instruction = InstructionOf(context);
    const uintptr_t sp = StackPointerOf(context);
    FindReturns(reinterpret_cast<const uintptr_t*>(sp), ReadableStackWords(sp), &place);
    return place;
}

void NoteStallWatchProgress() { g_progress = GetTickCount64(); }

void StopStallWatch() {
    if (!g_watch.Watcher) return;
    SetEvent(g_watch.Stop);
    WaitForSingleObject(g_watch.Watcher, INFINITE);
    Release();
}
