// An integer array is written a run of items at a time with the bytes an item-by-item writer
// gives, and reads back: every width of item, and runs that end inside the array.
#include "engine/arraystream.h"
#include "foundation/taggedstream.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace kv;

TEST(IntegerArrayWrite, WritesTheItemByItemBytesAndReadsBack) {
    std::mt19937 random(4);
    const int32_t edges[] = {0,
                             127,
                             128,
                             -128,
                             -129,
                             32767,
                             32768,
                             -32768,
                             -32769,
                             std::numeric_limits<int32_t>::max(),
                             std::numeric_limits<int32_t>::min()};
    for (size_t count :
         {size_t{0}, size_t{1}, size_t{8191}, size_t{8192}, size_t{8193}, size_t{3 * 8192 + 77}}) {
        SCOPED_TRACE(count);
        std::vector<int32_t> items(count);
        for (size_t i = 0; i < count; ++i)
            items[i] = i % 3 == 0 ? edges[i % std::size(edges)]
                                  : static_cast<int32_t>(random()) >> (random() % 32);
        QByteArray got;
        {
            QBuffer b(&got);
            b.open(QIODevice::WriteOnly);
            TKvStream s(b);
            WriteIntegerArray(s, items, TArrayFlags{0, true});
        }
        // The same array as the item-by-item writer writes it.
        QByteArray want;
        {
            QBuffer b(&want);
            b.open(QIODevice::WriteOnly);
            TKvStream s(b);
            WriteTag(s, kArrayBegin);
            WriteBoolean(s, true, 271);
            WriteInteger(s, static_cast<int32_t>(count), 276);
            if (count > 0) {
                WriteTag(s, 281);
                for (int32_t v : items)
                    WriteInteger(s, v, 0);
            }
            WriteTag(s, kArrayEnd);
        }
        EXPECT_EQ(got, want);
        QBuffer in(&got);
        in.open(QIODevice::ReadOnly);
        TKvStream s(in);
        std::vector<int32_t> back;
        ReadIntegerArray(s, back);
        EXPECT_EQ(back, items);
    }
}
