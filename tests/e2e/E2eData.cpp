#include "e2e/E2eData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/ArchiveWriter.h"
#include "common/ScenarioAssembler.h"
#include "common/TestSupport.h"

namespace {
// The runs' own scenario: lines of their own text, so that the tests do not follow the demo
// story. Lines 1 to 5 have text ids 1 to 5; the last loops a frame at a time.
constexpr char kScenario[] = R"(
label start
62
text 1 0 name"試験" "一行目の台詞です。" ruby 1 1 3 0 "いちぎょうめ"
text 2 0 name"試験" "二行目は、もっと長い台詞になりますね。"
text 3 0 name"確認" "三行目、ここで止まります。"
text 4 0 "四行目。"
text 5 0 "五行目は最後の行です。"
label idle
105
14 "idle"
)";

constexpr char kVariables[] = R"(
0x0000 rv
0x0001 nDebugMode
0x0002 flgCleared
0x0003 bStaffRolePassed
0x8000 nChapter
0x8001 nCount
)";

// The scenario archive: the variable definitions and the compiled scenarios.
bool WriteScenarioArchive(const std::wstring& path, std::initializer_list<SE2eScenario> scenarios) {
    std::vector<SVarDefEntry> entries;
    std::string error;
    if (!ParseVariableDefinitions(kVariables, entries, &error)) {
        ADD_FAILURE() << error;
        return false;
    }
    CArchiveWriter archive;
    archive.Add(L"Velmora.var", BuildVariableDefinitionFile(entries));
    // Every new game begins in "main2": unless the test brings its own, it goes on in "main".
    std::vector<SE2eScenario> all(scenarios);
    if (std::none_of(all.begin(), all.end(), [](const SE2eScenario& s) { return std::wstring(s.Name) == L"main2"; }))
        all.push_back({L"main2", "14 \"\" \"main\"\n"});
    for (const SE2eScenario& source : all) {
        CScenarioAssembler assembler;
        for (const SVarDefEntry& entry : entries) assembler.DefineVariable(entry.Name, static_cast<uint16_t>(entry.Id));
        std::vector<uint8_t> scenario;
        if (!assembler.AssembleFile(source.Source, scenario, &error)) {
            ADD_FAILURE() << "scenario " << testing::PrintToString(std::wstring(source.Name)) << ": " << error;
            return false;
        }
        archive.Add(std::wstring(source.Name) + L".bin", scenario);
    }
    std::wstring reason;
    if (!archive.WriteSingle(path, &reason)) {
        ADD_FAILURE() << "vek.arc: " << std::string(reason.begin(), reason.end());
        return false;
    }
    return true;
}
}  // namespace

bool CE2eData::Make(std::initializer_list<SE2eScenario> scenarios,
                    const std::function<bool(const std::wstring& folder)>& extra) {
    m_folder = std::make_unique<CTempFolder>();
    m_path.clear();
    const std::wstring data = m_folder->File(L"data");
    if (!CopyFolderTree(DemoDataFolder(), data) || !WriteScenarioArchive(data + L"\\vek.arc", scenarios)) return false;
    if (extra && !extra(data + L"\\")) return false;
    m_path = data + L"\\";
    return true;
}

const std::wstring& E2eDataFolder() {
    static CE2eData data;
    if (data.Path().empty()) data.Make({{L"main", kScenario}});
    return data.Path();
}
