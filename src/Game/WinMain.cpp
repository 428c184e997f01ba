// Program entry. For now the program only starts its logger and exits.
#include <windows.h>

#include "Lib/app/LogFile.h"
#include "Lib/app/Report.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    StartLogger();
    CreateLogFileBesideExe();
    LogReport(SRC_LOC, REPORT_INFO, L"Velmora started");
    ShutdownLogger();
    return 0;
}
