// Entry of every test program. No test may ever wait on a real modal box: every
// box is answered with OK unless a test installs its own answer.
#include <gtest/gtest.h>

#include <clocale>

#include "Common/SaveControl/SystemInf.h"
#include "common/TestSupport.h"

int main(int argc, char** argv) {
    setlocale(LC_ALL, "jpn");
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    testing::InitGoogleTest(&argc, argv);
    CModalAnswer answer(IDOK);
    ResetSystemSettings();  // as the start-up does when there is no settings file
    return RUN_ALL_TESTS();
}
