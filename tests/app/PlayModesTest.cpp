/*
 * Checks that clearing the play modes resets skip and auto mode but not the separate skip flag,
 * which has its own setter.
 */
#include <gtest/gtest.h>

#include "Common/Utilitys/PlayModes.h"

TEST(PlayModesTest, ClearPlayModesLeavesTheInterruptFlag) {
    g_SkipMode = true;
    g_AutoMode = true;
    EXPECT_TRUE(SetSkipFlag(true));
    ClearPlayModes();
    EXPECT_FALSE(g_SkipMode);
    EXPECT_FALSE(g_AutoMode);
    EXPECT_TRUE(GetSkipFlag());
    EXPECT_FALSE(SetSkipFlag(false));
    EXPECT_FALSE(GetSkipFlag());
}
