// The screen commands in the game's table, and their records when the script is damaged: a
// parameter missing or of the wrong kind fails the command and changes nothing on screen.
#include <utility>
#include <vector>

#include "Common/AdvObject/AdvObject.h"
#include "Game/AdvPart/GameCommandTable.h"
#include "visualcommands/VisualFixture.h"

using namespace VisualTesting;

namespace {

using DamagedRecords = VisualScript;

TEST(ScreenCommandTable, EveryScreenCommandHasItsHandler) {
    const ScriptHandler* table = GetGameCommandTable();
    for (uint32_t number = 0; number < kGameCommandCount; ++number) {
        const bool ours = (number >= 99 && number <= 101) || (number >= 132 && number <= 139) || number == 154 ||
                          (number >= 160 && number <= 181);
        if (!ours) continue;
        EXPECT_TRUE(table[number] && table[number] != NotYetCommand) << number;
    }
}

// The objects of the manager by key with their pictures, in the manager's order.
std::vector<std::pair<uint32_t, int32_t>> SceneOf(const AdvObject::CManager& manager) {
    std::vector<std::pair<uint32_t, int32_t>> scene;
    for (const AdvObject::CObject* object : manager.Objects()) scene.emplace_back(object->GetKey(), object->GetImage());
    return scene;
}

TEST_F(DamagedRecords, AMissingOrWrongParameterFailsTheCommandAndChangesNothing) {
    OpenMessageWindow();
    if (HasFatalFailure()) return;
    // A background, two bust-ups and a face: a handler that cleared anything before its
    // parameters failed would show here.
    ASSERT_EQ(Begin("100 4 1 0 5 0 0\n160:2 0 1 1 1 0 600 400 1 2 2 0 200 300\n169 5\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    ASSERT_TRUE(Idle());
    const auto scene = SceneOf(m_manager);
    ASSERT_EQ(scene.size(), 3u);
    ASSERT_EQ(m_pack.Face.GetCount(), 1u);
    const char* commands[] = {
        "99 0 2",                        // a parameter short
        "100 3 1 0 \"x\" 0 0",           // a string for the picture
        "101 3 1",                       // two parameters short
        "132 0 0 0 500",                 // the duration missing
        "138 100",                       // the colour missing
        "160:1 0 1 1 1 0 \"x\" 0",       // a string for x
        "161",                           // the fade time missing
        "154 0",                         // the id missing
        "164 40 3 0 7 1 3 100 1",        // a number for the name
        "163 40 3 0 \"fx\" 1 3",         // the loop flag missing
        "165",                           // the number missing
        "172 1 10 20",                   // the time missing
        "180 1 \"x\" 2 3 100",           // a string for the speed
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        ASSERT_EQ(Begin(std::string(command) + "\n"), S_OK);
        EXPECT_TRUE(FAILED(Frame()));
        EXPECT_EQ(SceneOf(m_manager), scene);
        EXPECT_EQ(m_adventure->TransitionTask, nullptr);
        EXPECT_EQ(m_adventure->FadeTask, nullptr);
        EXPECT_EQ(m_pack.Face.GetCount(), 1u);
    }
}

}  // namespace
