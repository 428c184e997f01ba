// Records every hardware fault of the process (access violation, illegal or privileged
// instruction, division by zero, stack overflow, in-page error and the like) at its first
// chance, before any handler sees it. A fault inside a window procedure or another callback
// entered from the system may be swallowed there and the program goes on as if nothing had
// happened: the record is what is left of it. C++ exceptions and other software exceptions
// are not recorded.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct SFaultRecord {
    uint32_t Code;        // exception code
    uintptr_t Address;    // instruction that faulted
    uintptr_t Target;     // address read or written (access violations and in-page errors), else 0
    uint32_t Access;      // 0 read, 1 write, 8 execute (access violations and in-page errors)
    uint32_t ThreadId;
};

// Installs the watch once for the process; later calls do nothing. From then on a fault that no
// handler takes, and a C++ exception that no catch takes, are written to the log (with the calls
// the fault was inside) before the process ends.
void StartFaultWatch();
// True for the exception codes the watch records.
bool IsWatchedFault(uint32_t code);
// Moves the faults recorded since the last call into out (oldest first) and returns how many;
// *lost (when given) receives how many were not kept since the last call (the watch keeps
// the last 64).
size_t TakeFaults(SFaultRecord* out, size_t capacity, uint32_t* lost = nullptr);
// "access violation writing 0x10 at Velmora.exe+0x1a2b3 (thread 42)".
std::wstring DescribeFault(const SFaultRecord& fault);
// An address of code as its module and offset ("Velmora.exe+0x1a2b3"), or as a number when no
// module holds it.
std::wstring DescribeCodeAddress(uintptr_t address);
// Writes each fault recorded since the last call to the log as an error-level report (and a
// count of those not kept). Returns how many there were.
size_t LogRecordedFaults();
