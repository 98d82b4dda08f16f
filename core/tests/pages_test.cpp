#include "KOLV_Pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

// A block starts on a 2 MB boundary and holds zeros up to its last byte,
// which it may write, for sizes on and around the page size (0 included);
// giving it back frees exactly what was taken, which the sanitizer build
// would report otherwise only as a leak or a bad unmap.
TEST(LargePages, BlocksAreAlignedZeroedAndWholeForEverySize)
{
    const size_t page = size_t(2) << 20;
    for (size_t bytes : {size_t(0), size_t(1), size_t(4096), page - 1, page, page + 1,
                         5 * page + 12345}) {
        SCOPED_TRACE(bytes);
        unsigned char* p = static_cast<unsigned char*>(KOLV_AllocLargePages(bytes));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % page, 0u);
        const size_t length = bytes == 0 ? page : (bytes + page - 1) / page * page;
        size_t nonzero = 0;
        for (size_t i = 0; i < length; ++i) nonzero += p[i] != 0;
        EXPECT_EQ(nonzero, 0u);
        std::memset(p, 0xA5, length);
        KOLV_FreeLargePages(p, bytes);
    }
    KOLV_FreeLargePages(nullptr, 0);
}
