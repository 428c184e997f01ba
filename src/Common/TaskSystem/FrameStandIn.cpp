// STAND-IN frame services; see FrameStandIn.h.
#include "Common/TaskSystem/FrameStandIn.h"

#include <windows.h>

#include <atomic>

namespace {
// Static initialisation runs on the thread that starts the process.
std::atomic<DWORD> g_mainThread{GetCurrentThreadId()};
int32_t g_wheelNotches = 0;
bool g_skipOnce = false;
}  // namespace

bool IsMainThread() { return GetCurrentThreadId() == g_mainThread.load(); }
void RecordMainThread() { g_mainThread = GetCurrentThreadId(); }

STaskFrameInput GetTaskFrameInput() { return STaskFrameInput{nullptr, &g_wheelNotches, 0, false}; }

void SkipFrameTimeOnce() { g_skipOnce = true; }
bool TakeFrameTimeSkip() {
    bool pending = g_skipOnce;
    g_skipOnce = false;
    return pending;
}
