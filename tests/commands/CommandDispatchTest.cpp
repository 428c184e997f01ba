// Every entry of the game's command table dispatched to an adventure work: with a
// minimal valid record and with a damaged one (a command whose parameter records are
// missing). None may crash; the game's own families give the outcome their handlers promise.
#include <map>
#include <set>

#include "Game/AdvPart/GameCommandTable.h"
#include "commands/CommandRun.h"

namespace {

// Parameters of a minimal valid record, by command number (none when not listed).
const std::map<uint32_t, std::string>& ValidParams() {
    static const std::map<uint32_t, std::string> params = {
        {54, "\"title\""}, {58, "\"start\""}, {59, "5"}, {86, "1 0 256"}, {87, "1 0 256"}, {88, "1 0"},
        {89, "0 1 0"}, {90, "1 0 128"}, {91, "1 0 256 0"}, {92, "1 0"}, {93, "1 0 128"}, {97, "0 1"},
        {102, "\"a\" \"b\""}, {103, "\"a\" 0 \"b\" 2"}, {107, "0"}, {110, "0"}, {111, "0 1"}, {188, "0 5 100"},
        {189, "0"}, {192, "\"q\" \"y\" \"n\""}, {193, "\"q\" \"y\" \"n\""}, {194, "\"m\""}, {195, "0 \"%d\" 7"},
        {196, "3"}, {200, "1 2"}, {202, "4"}, {203, "2"}, {204, "$l1"}, {206, "\"start\""}, {229, "\"start\""},
        {233, "\"a\" \"b\""}, {234, "\"s\""}, {235, "\"nLocal\""}, {237, "1 2 3 4 5 6 7"}, {238, "1"},
    };
    return params;
}

// Forms (the command record's own value) of the records that carry one.
const std::map<uint32_t, std::string>& Forms() {
    static const std::map<uint32_t, std::string> forms = {{102, ":2"}, {103, ":2"}, {195, ":1"}};
    return forms;
}

// What the game's own families do with those records here, where the adventure work has no
// play screen, no sound device and no save files: R runs on, W waits, F fails the thread.
// A handler's failure to read its parameters fails the thread; scenario errors are logged and
// the script runs on.
const std::map<uint32_t, std::string>& Outcomes() {
    static const std::map<uint32_t, std::string> outcomes = {
        // Built-in control and arithmetic commands: a parameter record reached as a command (2 to 9, 12)
        // and the one-record skip (11, 182) pass on; the others read parameters these records lack.
        {0, "RR"}, {1, "FF"}, {2, "RR"}, {3, "RR"}, {4, "RR"}, {5, "RR"}, {6, "RR"}, {7, "RR"}, {8, "RR"}, {9, "RR"},
        {10, "FF"}, {11, "RR"}, {12, "RR"}, {13, "FF"}, {14, "FF"}, {15, "FF"}, {16, "FF"}, {17, "FF"}, {18, "FF"},
        {19, "FF"}, {20, "FF"}, {21, "FF"}, {22, "FF"}, {23, "FF"}, {24, "FF"}, {25, "FF"}, {26, "FF"}, {27, "FF"},
        {28, "FF"}, {29, "FF"}, {30, "FF"}, {31, "FF"}, {32, "FF"}, {33, "FF"}, {34, "FF"}, {35, "FF"}, {36, "FF"},
        {37, "FF"}, {38, "FF"}, {39, "FF"}, {40, "FF"}, {41, "FF"}, {42, "FF"}, {43, "FF"}, {44, "FF"}, {45, "FF"},
        {46, "FF"}, {47, "FF"}, {48, "FF"}, {49, "FF"}, {50, "FF"}, {51, "FF"}, {52, "FF"}, {53, "FF"}, {104, "FF"},
        {105, "RR"}, {182, "RR"}, {183, "FF"}, {184, "FF"}, {185, "RR"}, {186, "FF"}, {187, "RR"},
        // Save titles and restore points; the scene script value.
        {54, "RR"}, {55, "RR"}, {56, "RR"}, {57, "RR"}, {58, "RR"}, {59, "RF"}, {229, "RR"}, {230, "FF"}, {231, "FF"},
        {232, "FF"}, {233, "FF"}, {234, "RR"}, {235, "RR"},
        // Text and message window: 61, 62, 63, 78 and 81 read no parameter records.
        {60, "FF"}, {61, "RR"}, {62, "RR"}, {63, "RR"}, {64, "FF"}, {65, "FF"}, {66, "FF"}, {67, "FF"}, {68, "FF"},
        {69, "FF"}, {70, "FF"}, {71, "FF"}, {72, "FF"}, {73, "FF"}, {74, "FF"}, {75, "FF"}, {76, "FF"}, {77, "FF"},
        {78, "RR"}, {79, "FF"}, {80, "FF"}, {81, "RR"}, {82, "FF"}, {83, "FF"}, {84, "FF"}, {85, "FF"},
        // Sound.
        {86, "FF"}, {87, "FF"}, {88, "RF"}, {89, "FF"}, {90, "RF"}, {91, "FF"}, {92, "RF"}, {93, "RF"}, {94, "RR"},
        {95, "RR"}, {96, "FF"}, {97, "RF"}, {98, "RR"}, {108, "RR"}, {109, "RR"},
        // Backgrounds, choices, the end and the waits of the scenario, settings.
        {99, "FF"}, {100, "FF"}, {101, "FF"}, {102, "FF"}, {103, "FF"}, {106, "WW"}, {107, "WF"}, {110, "RF"},
        {111, "RF"},
        // Screen effects: the stops of 114 and 123 read nothing; 131 reads its time.
        {112, "FF"}, {113, "FF"}, {114, "RR"}, {115, "FF"}, {116, "FF"}, {117, "FF"}, {118, "FF"}, {119, "FF"},
        {120, "FF"}, {121, "FF"}, {122, "FF"}, {123, "RR"}, {128, "FF"}, {129, "FF"}, {130, "FF"}, {131, "FF"},
        // Transitions and fades: 133 waits for a transition that is not running.
        {132, "FF"}, {133, "RR"}, {134, "FF"}, {135, "FF"}, {136, "FF"}, {137, "FF"}, {138, "FF"}, {139, "FF"},
        // Screen objects, bust-ups, animations and faces.
        {140, "FF"}, {141, "FF"}, {142, "FF"}, {143, "FF"}, {144, "FF"}, {145, "FF"}, {146, "FF"}, {147, "FF"},
        {148, "FF"}, {149, "FF"}, {150, "FF"}, {151, "FF"}, {153, "FF"}, {154, "FF"}, {155, "FF"}, {156, "FF"},
        {157, "FF"}, {158, "FF"}, {159, "FF"}, {160, "FF"}, {161, "FF"}, {162, "FF"}, {163, "FF"}, {164, "FF"},
        {165, "FF"}, {166, "FF"}, {167, "FF"}, {168, "FF"}, {169, "FF"}, {170, "FF"}, {171, "FF"}, {172, "FF"},
        {173, "FF"}, {174, "FF"}, {175, "FF"}, {176, "FF"}, {177, "FF"}, {178, "FF"}, {179, "FF"}, {180, "FF"},
        {181, "FF"},
        // Generic commands: the dialogs of 192 to 194 run on here in both forms; 206 outside a running map
        // answers 0x8000000A (on a running map it parks the thread: the field map's tests).
        {188, "RF"}, {189, "RF"}, {190, "FF"}, {191, "FF"}, {192, "RR"}, {193, "RR"}, {194, "RR"}, {195, "RF"},
        {196, "RF"}, {197, "RR"}, {198, "RR"}, {199, "WW"}, {200, "RF"}, {201, "RR"}, {202, "RF"}, {203, "RF"},
        {204, "RF"}, {205, "RR"}, {206, "FF"}, {236, "RR"}, {237, "RF"}, {238, "RF"},
        // Field map commands.
        {207, "FF"}, {208, "FF"}, {209, "FF"}, {210, "FF"}, {211, "FF"}, {212, "FF"}, {213, "FF"}, {214, "FF"},
        {215, "FF"}, {216, "FF"}, {217, "FF"}, {218, "RR"}, {219, "FF"}, {221, "FF"}, {222, "FF"}, {223, "FF"},
        {224, "FF"}, {225, "FF"}, {226, "FF"}, {227, "FF"}, {228, "FF"},
    };
    return outcomes;
}

char Letter(ECommandOutcome outcome) { return outcome == RUNS_ON ? 'R' : outcome == WAITS ? 'W' : 'F'; }

class CommandDispatch : public CommandRun {};

TEST_F(CommandDispatch, EveryEntryWithAValidAndADamagedRecord) {
    const ScriptHandler* table = GetGameCommandTable();
    for (uint32_t n = 0; n < kGameCommandCount; ++n) {
        if (!table[n]) continue;
        const auto form = Forms().find(n);
        const std::string head = std::to_string(n) + (form != Forms().end() ? form->second : "");
        const auto params = ValidParams().find(n);
        const ECommandOutcome valid = Run(head + " " + (params != ValidParams().end() ? params->second : ""));
        // Damaged: the record says it has two parameter records, but commands follow it.
        const ECommandOutcome damaged = Run("raw " + std::to_string(n) + " 2 0\n32 $l1 1");
        const std::string seen = std::string(1, Letter(valid)) + Letter(damaged);
        const auto expected = Outcomes().find(n);
        if (expected == Outcomes().end()) ADD_FAILURE() << "command " << n << " has no expected outcome (seen " << seen << ")";
        else EXPECT_EQ(expected->second, seen) << "command " << n;
    }
    // No row of the table names a command the table of the game leaves empty.
    for (const auto& row : Outcomes()) EXPECT_NE(table[row.first], nullptr) << "command " << row.first;
}

// Command 91 with a number below 1 is logged and skipped: it neither plays effect 1 silently
// nor stops it, nor ends the game (here, without a sound device, playing it would fail the thread).
TEST_F(CommandDispatch, SoundEffectNumbersBelowOneAreSkipped) {
    for (const char* number : {"0", "-1", "-2147483648"}) {
        EXPECT_EQ(Run(std::string("91 ") + number + " 0 256 1"), RUNS_ON) << number;
        EXPECT_NE(LastReport().find(L"ＳＥの番号には１以上の値を指定してください。"), std::wstring::npos) << number;
    }
    EXPECT_EQ(Run("91 1 0 256 1"), FAILS);  // a real number reaches the sound control
}

}  // namespace
