#include "soak/SoakCommon.h"

#include "Lib/app/Report.h"
#include "common/LogReader.h"
#include "common/TestSupport.h"
#include "soak/SoakScenario.h"

std::vector<std::wstring> ReadLogFailures() {
    SLogFile log;
    std::vector<std::wstring> failures;
    if (!ReadLogFile((ProgramFolder() + L"tavel.log").c_str(), log)) return failures;
    const SLogRecord* previous = nullptr;
    for (const SLogRecord& record : log.Records) {
        const std::wstring message = record.MessageW();
        const bool failure = ((record.FlagWord >> 16) & 0xFFFF) == REPORT_ERROR &&
                             // a global variable's name looked up among the locals first
                             !(previous && previous->MessageW().find(L"は存在していません。") != std::wstring::npos) &&
                             // the scenario cache's trace, written at the error level
                             message.find(L"シナリオファイルのキャッシュを追加") == std::wstring::npos;
        if (failure) failures.push_back(record.SourceFileW() + L":" + std::to_wstring(record.Line) + L" " + message);
        previous = &record;
    }
    return failures;
}

const std::wstring& SoakDataFolder() {
    static CE2eData data;
    if (data.Path().empty()) data.Make({{L"main", kSoakScenario}});
    return data.Path();
}
