#include "KOLV_Fast.h"

#include <gtest/gtest.h>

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
