#include "KOLV_Fast.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

// Declared first, so it sees the tier as the process decided it: the one
// KOLV_FAST names (the widest when unset), narrowed to the machine.  The
// tier runs of this executable set KOLV_FAST to each narrower name.
TEST(FastSwitch, FollowsTheEnvironment)
{
    const char* text = std::getenv("KOLV_FAST");
    KOLV_FastTier wanted = KOLV_FastTier::Avx512;
    for (KOLV_FastTier t : {KOLV_FastTier::Plain, KOLV_FastTier::Sse2, KOLV_FastTier::Avx2,
                            KOLV_FastTier::Avx512})
        if (text && std::strcmp(text, KOLV_FastName(t)) == 0) wanted = t;
    const KOLV_FastTier machine = KOLV_FastMachineLevel();
    EXPECT_EQ(KOLV_FastLevel(), wanted < machine ? wanted : machine);
}

// The tier can be narrowed and restored, never widened beyond the machine.
TEST(FastSwitch, NarrowsToTheMachineAndRestores)
{
    const KOLV_FastTier machine = KOLV_FastMachineLevel();
    const KOLV_FastTier before = KOLV_SetFastLevel(KOLV_FastTier::Plain);
    EXPECT_EQ(KOLV_FastLevel(), KOLV_FastTier::Plain);
    EXPECT_FALSE(KOLV_FastShortcuts());
    EXPECT_FALSE(KOLV_FastAllows(KOLV_FastTier::Sse2));

    KOLV_SetFastLevel(KOLV_FastTier::Avx512);
    EXPECT_EQ(KOLV_FastLevel(), machine);
    EXPECT_TRUE(KOLV_FastAllows(KOLV_FastTier::Plain));

    KOLV_SetFastLevel(before);
    EXPECT_EQ(KOLV_FastLevel(), before);
    for (KOLV_FastTier t : {KOLV_FastTier::Plain, KOLV_FastTier::Sse2, KOLV_FastTier::Avx2,
                            KOLV_FastTier::Avx512})
        EXPECT_STRNE(KOLV_FastName(t), "");
}
