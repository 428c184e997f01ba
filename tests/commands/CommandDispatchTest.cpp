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
const std::map<uint32_t, std::string>& FamilyOutcomes() {
    static const std::map<uint32_t, std::string> outcomes = {
        {54, "RR"},  {55, "RR"},  {56, "RR"},  {57, "RR"},  {58, "RR"},  {59, "RF"},  {86, "FF"},  {87, "FF"},
        {88, "RF"},  {89, "FF"},  {90, "RF"},  {91, "FF"},  {92, "RF"},  {93, "RF"},  {94, "RR"},  {95, "RR"},
        {96, "FF"},  {97, "RF"},  {98, "RR"},  {102, "FF"}, {103, "FF"}, {106, "WW"}, {107, "WF"}, {108, "RR"},
        {109, "RR"}, {110, "RF"}, {111, "RF"}, {188, "RF"}, {189, "RF"}, {190, "FF"}, {191, "FF"}, {195, "RF"},
        {196, "RF"}, {197, "RR"}, {198, "RR"}, {199, "WW"}, {200, "RF"}, {201, "RR"}, {202, "RF"}, {203, "RF"},
        {204, "RF"}, {205, "RR"}, {206, "FF"}, {229, "RR"}, {230, "FF"}, {231, "FF"}, {232, "FF"}, {233, "FF"},
        {234, "RR"}, {235, "RR"}, {236, "RR"}, {237, "RF"}, {238, "RF"},
    };
    return outcomes;
}

char Letter(ECommandOutcome outcome) { return outcome == RUNS_ON ? 'R' : outcome == WAITS ? 'W' : 'F'; }

class CommandDispatch : public CommandRun {};

TEST_F(CommandDispatch, EveryEntryWithAValidAndADamagedRecord) {
    const ScriptHandler* table = GetGameCommandTable();
    uint32_t reached = 0;
    for (uint32_t n = 0; n < kGameCommandCount; ++n) {
        if (!table[n]) continue;
        const auto form = Forms().find(n);
        const std::string head = std::to_string(n) + (form != Forms().end() ? form->second : "");
        const auto params = ValidParams().find(n);
        const ECommandOutcome valid = Run(head + " " + (params != ValidParams().end() ? params->second : ""));
        // Damaged: the record says it has two parameter records, but commands follow it.
        const ECommandOutcome damaged = Run("raw " + std::to_string(n) + " 2 0\n32 $l1 1");
        ++reached;
        const auto expected = FamilyOutcomes().find(n);
        if (expected == FamilyOutcomes().end()) continue;
        const std::string seen = std::string(1, Letter(valid)) + Letter(damaged);
        EXPECT_EQ(expected->second, seen) << "command " << n;
    }
    EXPECT_EQ(reached, 233u);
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
