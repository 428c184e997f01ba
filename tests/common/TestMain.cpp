// Entry of every test program. No test may ever wait on a real modal box: every
// box is answered with OK unless a test installs its own answer. Every hardware fault
// (access violation and the like) fails the test during which it happened, even one the
// system swallowed inside a window procedure or callback; one outside every test fails the run.
// What the tests started has ended before the program does, or the run fails.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "Common/SaveControl/SystemInf.h"
#include "Lib/app/FaultWatch.h"
#include "common/TestSupport.h"

namespace {

// Generous: a device's command thread ends once it has run what the device's release queued,
// which takes the longer the busier the machine.
constexpr DWORD kThreadsEndTimeoutMs = 60000;

std::string Utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// Fails the running test with each fault recorded since the last check; returns how many.
size_t FailOnRecordedFaults() {
    SFaultRecord faults[64];
    uint32_t lost = 0;
    const size_t n = TakeFaults(faults, 64, &lost);
    for (size_t i = 0; i < n; ++i) ADD_FAILURE() << "first-chance fault: " << Utf8(DescribeFault(faults[i]));
    if (lost) ADD_FAILURE() << "first-chance fault: " << lost << " more not kept";
    return n + lost;
}

// Its end event comes before the result printer's (end events run in reverse order of the
// listeners), while the test is still the current one: a failure added there is the test's.
class CFaultListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        // A fault between two tests (a suite's set-up, a static object) is the next test's.
        FailOnRecordedFaults();
    }
    void OnTestEnd(const testing::TestInfo&) override { FailOnRecordedFaults(); }
};

}  // namespace

int main(int argc, char** argv) {
    StartFaultWatch();
    setlocale(LC_ALL, "jpn");
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new CFaultListener);
    CModalAnswer answer(IDOK);
    ResetSystemSettings();  // as the start-up does when there is no settings file
    int result = RUN_ALL_TESTS();
    SFaultRecord faults[64];
    uint32_t lost = 0;
    const size_t n = TakeFaults(faults, 64, &lost);
    for (size_t i = 0; i < n; ++i) std::fprintf(stderr, "first-chance fault after the tests: %ls\n", DescribeFault(faults[i]).c_str());
    if (n || lost) result = 1;
    // A thread still running when the program ends is killed wherever it is: under Wine, a
    // device's command thread killed inside the C library's heap (still freeing what the
    // device's release queued, or kept by a device never released) has brought the process
    // down in its own teardown, after every test had passed.
    for (const std::wstring& thread : WaitForStartedThreads(kThreadsEndTimeoutMs)) {
        std::fprintf(stderr, "still running after the tests: %ls\n", thread.c_str());
        result = 1;
    }
    return result;
}
