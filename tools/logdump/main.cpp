// logdump: prints the records of a binary log file, one line each:
// time, thread, flags, source location and message. Damaged records are marked.
#include <windows.h>

#include <cstdio>

#include "common/LogReader.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fwprintf(stderr, L"usage: logdump <tavel.log>\n");
        return 2;
    }
    SLogFile log;
    if (!ReadLogFile(argv[1], log)) {
        fwprintf(stderr, L"logdump: cannot read %ls\n", argv[1]);
        return 1;
    }
    if (!log.HeaderIntact) {
        fwprintf(stderr, L"logdump: %ls is not an intact log file\n", argv[1]);
        return 1;
    }
    // Output goes out as UTF-8 so that Japanese text survives any console.
    int damaged = 0;
    for (const SLogRecord& r : log.Records) {
        std::wstring line(1200, L'\0');
        int n = swprintf(&line[0], line.size(), L"%04u-%02u-%02u %02u:%02u:%02u.%03u [0x%x] flags=0x%08x %ls(%u) : %ls%ls",
                         r.Time.Year, r.Time.Month, r.Time.Day, r.Time.Hour, r.Time.Minute, r.Time.Second,
                         r.Time.Milliseconds, r.ThreadId, r.FlagWord, r.SourceFileW().c_str(), r.Line,
                         r.MessageW().c_str(), r.Intact ? L"" : L"  <damaged>");
        if (n < 0) n = static_cast<int>(wcslen(line.c_str()));
        line.resize(static_cast<size_t>(n));
        int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), n, nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<size_t>(bytes), '\0');
        WideCharToMultiByte(CP_UTF8, 0, line.c_str(), n, &utf8[0], bytes, nullptr, nullptr);
        printf("%s\n", utf8.c_str());
        if (!r.Intact) ++damaged;
    }
    return damaged ? 1 : 0;
}
