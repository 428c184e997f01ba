#include "Lib/app/FaultWatch.h"

#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <exception>
#include <typeinfo>

#include "Lib/app/Report.h"
#include "Lib/app/StallWatch.h"

namespace {

constexpr uint32_t kSlots = 64;

// A ring written by the handler (any thread, inside the fault) and read by TakeFaults. The
// handler takes no lock and allocates nothing: the faulting thread may hold the heap's lock.
struct SSlot {
    std::atomic<uint32_t> Sequence{0};  // index of the record + 1 once its fields are written
    SFaultRecord Record{};
};
SSlot g_slots[kSlots];
std::atomic<uint32_t> g_written{0};
uint32_t g_taken = 0;  // next index to take; TakeFaults' callers are serialised by g_takeLock
std::atomic_flag g_takeLock = ATOMIC_FLAG_INIT;
std::atomic<bool> g_started{false};

LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;  // the runtime's, which the last chance hands on to

LONG CALLBACK RecordFault(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* e = info->ExceptionRecord;
    if (!IsWatchedFault(e->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
    const uint32_t index = g_written.fetch_add(1);
    SSlot& slot = g_slots[index % kSlots];
    slot.Sequence.store(0, std::memory_order_relaxed);
    SFaultRecord& r = slot.Record;
    r.Code = e->ExceptionCode;
    r.Address = reinterpret_cast<uintptr_t>(e->ExceptionAddress);
    const bool hasTarget = (e->ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
                            e->ExceptionCode == EXCEPTION_IN_PAGE_ERROR) && e->NumberParameters >= 2;
    r.Access = hasTarget ? static_cast<uint32_t>(e->ExceptionInformation[0]) : 0;
    r.Target = hasTarget ? static_cast<uintptr_t>(e->ExceptionInformation[1]) : 0;
    r.ThreadId = GetCurrentThreadId();
    slot.Sequence.store(index + 1, std::memory_order_release);
    return EXCEPTION_CONTINUE_SEARCH;
}

// The last chance of a fault no handler took: the process ends after it, so the faults recorded
// so far (this one among them) and the calls this one was inside are written first. Every
// exception then goes on to the runtime's own filter, which lets a C++ exception that no catch
// took end in std::terminate.
LONG WINAPI LogUnhandledFault(EXCEPTION_POINTERS* info) {
    if (IsWatchedFault(info->ExceptionRecord->ExceptionCode)) {
        LogRecordedFaults();
        LogReport(SRC_LOC, REPORT_ERROR, L"the program ends: a fault no handler took, thread %lu at %ls",
                  GetCurrentThreadId(), DescribeStallPlace(PlaceOfOwnContext(*info->ContextRecord)).c_str());
    }
    return g_previousFilter ? g_previousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

// std::terminate's handler: an exception that no catch took (or a terminate without one) is
// written to the log before the program aborts.
[[noreturn]] void LogTermination() {
    if (std::exception_ptr exception = std::current_exception()) {
        try {
            std::rethrow_exception(exception);
        } catch (const std::exception& e) {
            LogReport(SRC_LOC, REPORT_ERROR, L"the program ends: an exception no catch took, %hs: %hs", typeid(e).name(),
                      e.what());
        } catch (...) {
            LogReport(SRC_LOC, REPORT_ERROR, L"the program ends: an exception no catch took, of an unknown type");
        }
    } else {
        LogReport(SRC_LOC, REPORT_ERROR, L"the program ends: terminate called with no exception");
    }
    std::abort();
}

const wchar_t* FaultName(uint32_t code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return L"access violation";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return L"illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return L"privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return L"integer division by zero";
    case EXCEPTION_INT_OVERFLOW: return L"integer overflow";
    case EXCEPTION_STACK_OVERFLOW: return L"stack overflow";
    case EXCEPTION_IN_PAGE_ERROR: return L"in-page error";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return L"array bounds exceeded";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return L"misaligned data";
    case STATUS_HEAP_CORRUPTION: return L"heap corruption";
    case STATUS_STACK_BUFFER_OVERRUN: return L"stack buffer overrun";
    default: return L"fault";
    }
}

const wchar_t* AccessName(uint32_t access) {
    switch (access) {
    case 0: return L"reading";
    case 1: return L"writing";
    case 8: return L"executing";
    default: return L"at";
    }
}

}  // namespace

bool IsWatchedFault(uint32_t code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case STATUS_HEAP_CORRUPTION:
    case STATUS_STACK_BUFFER_OVERRUN:
        return true;
    default:
        return false;
    }
}

void StartFaultWatch() {
    if (g_started.exchange(true)) return;
    AddVectoredExceptionHandler(1, RecordFault);
    g_previousFilter = SetUnhandledExceptionFilter(LogUnhandledFault);
    std::set_terminate(LogTermination);
}

size_t TakeFaults(SFaultRecord* out, size_t capacity, uint32_t* lost) {
    while (g_takeLock.test_and_set(std::memory_order_acquire)) Sleep(0);
    const uint32_t written = g_written.load();
    uint32_t dropped = 0;
    if (written - g_taken > kSlots) {
        dropped = written - g_taken - kSlots;
        g_taken = written - kSlots;
    }
    size_t n = 0;
    while (g_taken != written && n < capacity) {
        const SSlot& slot = g_slots[g_taken % kSlots];
        // A record still being written (its thread inside the handler) is taken next time.
        if (slot.Sequence.load(std::memory_order_acquire) != g_taken + 1) break;
        out[n++] = slot.Record;
        ++g_taken;
    }
    g_takeLock.clear(std::memory_order_release);
    if (lost) *lost = dropped;
    return n;
}

std::wstring DescribeCodeAddress(uintptr_t address) {
    wchar_t where[MAX_PATH + 32] = L"";
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH] = L"";
    // (A null address would name the program itself: a call through a null pointer is no module's.)
    if (address &&
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(address), &module) &&
        GetModuleFileNameW(module, path, MAX_PATH)) {
        const wchar_t* name = wcsrchr(path, L'\\');
        name = name ? name + 1 : path;
        swprintf(where, MAX_PATH + 32, L"%ls+0x%llx", name,
                 static_cast<unsigned long long>(address - reinterpret_cast<uintptr_t>(module)));
    } else {
        swprintf(where, MAX_PATH + 32, L"0x%llx", static_cast<unsigned long long>(address));
    }
    return where;
}

std::wstring DescribeFault(const SFaultRecord& fault) {
    const std::wstring where = DescribeCodeAddress(fault.Address);
    wchar_t text[MAX_PATH + 160];
    if (fault.Code == EXCEPTION_ACCESS_VIOLATION || fault.Code == EXCEPTION_IN_PAGE_ERROR) {
        swprintf(text, MAX_PATH + 160, L"%ls (0x%08X) %ls 0x%llx at %ls (thread %u)", FaultName(fault.Code),
                 fault.Code, AccessName(fault.Access), static_cast<unsigned long long>(fault.Target), where.c_str(),
                 fault.ThreadId);
    } else {
        swprintf(text, MAX_PATH + 160, L"%ls (0x%08X) at %ls (thread %u)", FaultName(fault.Code), fault.Code,
                 where.c_str(), fault.ThreadId);
    }
    return text;
}

size_t LogRecordedFaults() {
    SFaultRecord faults[kSlots];
    uint32_t lost = 0;
    const size_t n = TakeFaults(faults, kSlots, &lost);
    for (size_t i = 0; i < n; ++i)
        LogReport(SRC_LOC, REPORT_ERROR, L"first-chance fault: %ls", DescribeFault(faults[i]).c_str());
    if (lost) LogReport(SRC_LOC, REPORT_ERROR, L"first-chance fault: %u more not kept", lost);
    return n + lost;
}
