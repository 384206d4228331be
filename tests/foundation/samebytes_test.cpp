// SameBytes reads overlapping words: every length class (under 4, 4 to 7, 8, longer, with and
// without a partial last word) must still see a difference in any one byte.

#include "foundation/dataset.h"

#include <gtest/gtest.h>

#include <string>

using namespace kv;

TEST(SameBytes, EqualRunsAreEqualAndAnyOneDifferentByteIsSeen) {
    for (uint32_t size = 0; size <= 40; ++size) {
        // Unaligned copies, so that the word loads cannot lean on alignment.
        std::string a(size + 1, '\0'), b(size + 3, '\0');
        for (uint32_t i = 0; i < size; ++i)
            a[i + 1] = b[i + 3] = static_cast<char>('a' + i % 26);
        const char* pa = a.data() + 1;
        char* pb = b.data() + 3;
        EXPECT_TRUE(SameBytes(pa, pb, size)) << size;
        for (uint32_t at = 0; at < size; ++at) {
            for (const int flip : {0x01, 0x80}) {
                pb[at] = static_cast<char>(pb[at] ^ flip);
                EXPECT_FALSE(SameBytes(pa, pb, size)) << "size " << size << " byte " << at;
                pb[at] = static_cast<char>(pb[at] ^ flip);
            }
        }
    }
}
