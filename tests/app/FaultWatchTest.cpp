// The fault watch: faults the system swallows inside a window procedure are still recorded,
// described with their module and logged at the error level; software exceptions are not.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Lib/app/FaultWatch.h"
#include "Lib/app/LogFile.h"
#include "Lib/app/LogFormat.h"
#include "common/LogReader.h"
#include "common/TestSupport.h"

namespace {

// What the window's procedure does at its next WM_WINDOWPOSCHANGING, a message the system sends
// from inside SetWindowPos: a fault there is swallowed on its way back through the system.
struct SPlantedFault {
    bool Write = false;   // write through a pointer to the first page
    DWORD Raise = 0;      // else raise this exception code, when not 0
};
SPlantedFault g_planted;

LRESULT CALLBACK FaultingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_WINDOWPOSCHANGING) {
        const SPlantedFault planted = g_planted;
        g_planted = SPlantedFault{};
        if (planted.Write) *reinterpret_cast<volatile int*>(static_cast<uintptr_t>(16)) = 1;
        if (planted.Raise) RaiseException(planted.Raise, 0, 0, nullptr);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class FaultWatch : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = FaultingProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VelmoraFaultWatchTest";
        RegisterClassW(&wc);
        m_window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, wc.hInstance,
                                   nullptr);
        ASSERT_NE(m_window, nullptr);
        SFaultRecord none[64];
        TakeFaults(none, 64);  // the watch is the test main's: start from an empty record
    }
    void TearDown() override { DestroyWindow(m_window); }
    // Lets the system send the window WM_WINDOWPOSCHANGING with the fault planted.
    void Provoke(const SPlantedFault& planted) {
        g_planted = planted;
        m_size = m_size == 10 ? 20 : 10;
        SetWindowPos(m_window, nullptr, 0, 0, m_size, m_size, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    }
    // What the window's procedure left, taken so that the test main does not fail the test on it.
    std::vector<SFaultRecord> Take() {
        SFaultRecord faults[64];
        return std::vector<SFaultRecord>(faults, faults + TakeFaults(faults, 64));
    }
    HWND m_window = nullptr;
    int m_size = 10;
};

}  // namespace

TEST_F(FaultWatch, AFaultSwallowedInsideAWindowProcedureIsRecordedWithItsModule) {
    Provoke({true, 0});
    const std::vector<SFaultRecord> faults = Take();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].Code, static_cast<uint32_t>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_EQ(faults[0].Access, 1u);
    EXPECT_EQ(faults[0].Target, 16u);
    EXPECT_EQ(faults[0].ThreadId, GetCurrentThreadId());
    const std::wstring text = DescribeFault(faults[0]);
    EXPECT_EQ(text.find(L"access violation (0xC0000005) writing 0x10 at test_app.exe+0x"), 0u) << text.c_str();
}

TEST_F(FaultWatch, OnlyHardwareFaultsAreRecorded) {
    const struct {
        DWORD code;
        bool recorded;
    } cases[] = {{EXCEPTION_INT_DIVIDE_BY_ZERO, true}, {EXCEPTION_ILLEGAL_INSTRUCTION, true},
                 {EXCEPTION_PRIV_INSTRUCTION, true},  {EXCEPTION_STACK_OVERFLOW, true},
                 {EXCEPTION_IN_PAGE_ERROR, true},     {0xE06D7363, false},  // a C++ exception
                 {0x406D1388, false},                 // a thread's name given to a debugger
                 {DBG_PRINTEXCEPTION_C, false}};
    for (const auto& c : cases) {
        Provoke({false, c.code});
        const std::vector<SFaultRecord> faults = Take();
        ASSERT_EQ(faults.size(), c.recorded ? 1u : 0u) << std::hex << c.code;
        if (c.recorded) {
            EXPECT_EQ(faults[0].Code, static_cast<uint32_t>(c.code));
        }
    }
}

TEST_F(FaultWatch, RecordedFaultsAreLoggedAtTheErrorLevelAndTheOverflowCounted) {
    CTempFolder dir;
    StartLogger();
    ASSERT_TRUE(CreateLogFile(dir.File(L"tavel.log").c_str()));
    Provoke({true, 0});
    EXPECT_EQ(LogRecordedFaults(), 1u);
    for (int i = 0; i < 70; ++i) Provoke({false, EXCEPTION_INT_DIVIDE_BY_ZERO});
    EXPECT_EQ(LogRecordedFaults(), 70u);  // 64 kept and described, 6 counted
    EXPECT_EQ(LogRecordedFaults(), 0u);
    ShutdownLogger();
    SLogFile log;
    ASSERT_TRUE(ReadLogFile(dir.File(L"tavel.log").c_str(), log));
    ASSERT_EQ(log.Records.size(), 66u);
    EXPECT_EQ((log.Records[0].FlagWord >> 16) & 0xFFFF, 0u);
    EXPECT_EQ(log.Records[0].MessageW().find(L"first-chance fault: access violation (0xC0000005) writing 0x10"), 0u);
    EXPECT_EQ(log.Records[1].MessageW().find(L"first-chance fault: integer division by zero"), 0u);
    EXPECT_EQ(log.Records[65].MessageW(), L"first-chance fault: 6 more not kept");
}

// A C++ exception that no catch takes ends the program through std::terminate, which writes it to
// the log first. It is thrown on a thread of its own, in a child process (a death test).
TEST(FaultWatchEnd, AnExceptionNoCatchTakesIsLoggedBeforeTheProgramEnds) {
    const std::wstring path = ProgramFolder() + L"fault-watch-end.log";
    DeleteFileW(path.c_str());
    EXPECT_EXIT(
        {
            StartLogger();
            CreateLogFile(path.c_str());
            HANDLE thread = CreateThread(
                nullptr, 0, [](void*) -> DWORD { throw std::runtime_error("planted"); }, nullptr, 0, nullptr);
            WaitForSingleObject(thread, INFINITE);
        },
        testing::ExitedWithCode(3), "");
    SLogFile log;
    ASSERT_TRUE(ReadLogFile(path.c_str(), log));
    DeleteFileW(path.c_str());
    ASSERT_FALSE(log.Records.empty());
    EXPECT_EQ((log.Records.back().FlagWord >> 16) & 0xFFFF, 0u);
    EXPECT_EQ(log.Records.back().MessageW(), L"the program ends: an exception no catch took, St13runtime_error: planted");
}
