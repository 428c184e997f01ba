// The game's command table: its size, the numbers no command is placed at, the numbers that
// share a handler, and the numbers each family of game commands owns.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Common/AdvObject/ObjectCommands.h"
#include "Game/AdvPart/GameCommandTable.h"
#include "Game/GameUtil.h"

namespace {

TEST(CommandTable, EmptyEntriesAndSize) {
    ASSERT_EQ(GetScriptCommandCount(), 239u);
    ASSERT_EQ(GetScriptCommandTable(), GetGameCommandTable());
    const ScriptHandler* table = GetGameCommandTable();
    const std::set<uint32_t> empty = {124, 125, 126, 127, 152, 220};
    for (uint32_t n = 0; n < kGameCommandCount; ++n) {
        if (empty.count(n))
            EXPECT_EQ(table[n], nullptr) << n;
        else
            EXPECT_NE(table[n], nullptr) << n;
    }
}

TEST(CommandTable, SharedHandlers) {
    const ScriptHandler* table = GetGameCommandTable();
    const std::vector<std::vector<uint32_t>> groups = {
        {1, 60},   {2, 3, 4, 5, 6, 7, 8, 9, 12},
        {15, 24},  {16, 25},
        {17, 26},  {18, 27},
        {19, 28},  {20, 29},
        {21, 30},  {22, 31},
        {11, 182},
    };
    for (const auto& group : groups)
        for (uint32_t n : group) EXPECT_EQ(table[n], table[group[0]]) << n << " vs " << group[0];
    // The built-in commands stay the interpreter's own.
    const ScriptHandler* builtins = GetBuiltinCommandTable();
    for (uint32_t n : {0u, 2u, 10u, 13u, 14u, 23u, 32u, 47u, 52u, 53u, 104u, 105u, 183u, 187u})
        EXPECT_EQ(table[n], builtins[n]) << n;
}

// The numbers every family of game commands fills: none of them is left to the "not yet"
// handler once its family is in the game.
TEST(CommandTable, FamiliesFillTheirNumbers) {
    const ScriptHandler* table = GetGameCommandTable();
    std::vector<uint32_t> owned = {1};
    for (uint32_t n = 60; n <= 85; ++n) owned.push_back(n);  // text
    for (uint32_t n : {140u, 141u, 142u, 143u, 144u, 145u, 146u, 147u, 148u, 149u, 150u, 151u, 153u, 155u, 156u,
                       157u, 158u, 159u})
        owned.push_back(n);  // screen objects
    for (uint32_t n = 54; n <= 59; ++n) owned.push_back(n);  // save data, 59 generic
    for (uint32_t n = 86; n <= 98; ++n) owned.push_back(n);  // sound
    for (uint32_t n : {102u, 103u, 106u, 107u, 108u, 109u, 110u, 111u}) owned.push_back(n);
    for (uint32_t n = 112; n <= 131; ++n)
        if (n < 124 || n > 127) owned.push_back(n);  // screen effects
    for (uint32_t n = 188; n <= 206; ++n) owned.push_back(n);  // generic
    for (uint32_t n = 229; n <= 238; ++n) owned.push_back(n);  // save data, generic
    for (uint32_t n : owned) EXPECT_NE(table[n], NotYetCommand) << n;
}

}  // namespace
