// Entry of every test program. No test may ever wait on a real modal box: every
// box is answered with OK unless a test installs its own answer. Every hardware fault
// (access violation and the like) fails the test during which it happened, even one the
// system swallowed inside a window procedure or callback; one outside every test fails the run.
// What the tests started has ended before the program does, or the run fails.
// Where VELMORA_TEST_PROGRESS names a file, the program marks there how far it got (main
// reached, each test started and ended, what main returns): a run that ends without a word
// still tells where it was.
#include <gtest/gtest.h>
#include <process.h>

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

// Appends one line to the file VELMORA_TEST_PROGRESS names, with one unbuffered write: what was
// marked stays there however the process ends.
class CProgressMarks {
public:
    CProgressMarks() {
        wchar_t path[MAX_PATH];
        const DWORD n = GetEnvironmentVariableW(L"VELMORA_TEST_PROGRESS", path, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return;
        m_file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~CProgressMarks() {
        if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    }
    CProgressMarks(const CProgressMarks&) = delete;
    CProgressMarks& operator=(const CProgressMarks&) = delete;

    void Mark(const std::string& line) const {
        if (m_file == INVALID_HANDLE_VALUE) return;
        const std::string text = line + "\n";
        DWORD written = 0;
        WriteFile(m_file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }

private:
    HANDLE m_file = INVALID_HANDLE_VALUE;
};

// Appended before the fault listener: its end event comes after that one's, so the mark of a
// test's end counts the faults recorded in it.
class CProgressListener : public testing::EmptyTestEventListener {
public:
    explicit CProgressListener(const CProgressMarks& marks) : m_marks(marks) {}

private:
    static std::string Name(const testing::TestInfo& test) {
        return std::string(test.test_suite_name()) + "." + test.name();
    }
    void OnTestStart(const testing::TestInfo& test) override { m_marks.Mark("test " + Name(test) + " started"); }
    void OnTestEnd(const testing::TestInfo& test) override {
        const testing::TestResult& result = *test.result();
        const char* how = result.Failed() ? "failed" : result.Skipped() ? "skipped" : "passed";
        m_marks.Mark("test " + Name(test) + " ended, " + how);
    }

    const CProgressMarks& m_marks;
};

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
    static const CProgressMarks marks;
    marks.Mark("main reached");
    StartFaultWatch();
    setlocale(LC_ALL, "jpn");
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new CProgressListener(marks));
    testing::UnitTest::GetInstance()->listeners().Append(new CFaultListener);
    CModalAnswer answer(IDOK);
    ResetSystemSettings();  // as the start-up does when there is no settings file
    int result = RUN_ALL_TESTS();
    marks.Mark("tests ended, result " + std::to_string(result));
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
    marks.Mark("main returns " + std::to_string(result));
    // The process ends here, once the C library's exit work is done (static objects, exit
    // handlers, streams flushed), and skips the rest of an ordinary exit. Under Wine an ordinary
    // exit first tells the wineserver the process has ended, and only then runs the exit work of
    // the system's own libraries (the software GL's among them); the server kills a process
    // still there about half a second later. On a busy machine a program whose tests had all
    // passed was killed so, with code 137.
    _cexit();
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    return result;
}
