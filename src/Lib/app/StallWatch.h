// The stall watch: a thread that keeps an eye on one other thread (the main thread, whose
// frames note their progress) and, once that thread has made no progress for a set time,
// tells where it stands: the instruction it is at and the calls it is inside, each as its
// module and offset. Then it tells the same of each other thread of the process, since what
// the watched thread waits for may be in one of their hands. It tells once per stall; the
// next progress ends the stall.
//
// Each thread is suspended only while its stack is copied; nothing is allocated and no lock
// is taken meanwhile (the thread may hold the heap's or the log's lock). The calls are read
// from the copy: each word that points just behind a call instruction in a loaded module is
// taken for a return address, so a stale word may show up among them.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

// Where a thread stood: its instruction and the return addresses found on its stack,
// innermost first.
struct SStallPlace {
    uintptr_t Instruction = 0;
    uintptr_t Returns[24] = {};
    uint32_t ReturnCount = 0;
};
// "ntdll.dll+0x1234, called from Velmora.exe+0x5678 <- Velmora.exe+0x9abc".
std::wstring DescribeStallPlace(const SStallPlace& place);
// Where the calling thread stood at a context of its own stack (a fault's, in its handler):
// read in place, since the thread is the caller.
SStallPlace PlaceOfOwnContext(const CONTEXT& context);

// Called with what to tell, once for each thread: first "no progress for <ms> ms; thread
// <id> at <place>" for the watched thread, then "beside it, thread <id> at <place>" for each
// other one (on the watch's thread).
using StallReportFn = void (*)(const wchar_t* report);

// Starts watching the calling thread: after limitMs without a NoteStallWatchProgress call
// (the start counts as one), report is called once for the stall. False when it is already
// watching or the watch cannot start.
bool StartStallWatch(uint32_t limitMs, StallReportFn report);
// Called by the watched thread each time it gets on (a frame ended).
void NoteStallWatchProgress();
// Ends the watch and its thread; the watched thread may be watched again.
void StopStallWatch();
