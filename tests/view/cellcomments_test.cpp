#include "view/cellcomments.h"

#include "common/streamcheck.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

TCellComments sample() {
    TCellComments c;
    c.SetCellComment(enData, TCellID{0, stSum, sstValue, 1, -1, 2}, "сумма");
    c.SetCellComment(enData, TCellID{0, stCount, sstValue, 1, -1, 2}, "count");
    c.SetCellComment(enDimLabel, TCellID{0, 1, 2, 3}, QString());
    return c;
}

} // namespace

TEST(CellComments, KeyRules) {
    TCellComments c;
    const TCellID sumCell{0, stSum, sstValue, 1, -1};
    const TCellID countCell{0, stCount, sstValue, 1, -1};
    c.SetCellComment(enData, sumCell, "a");
    c.SetCellComment(enData, countCell, "b");
    // Same rows, different functions: two comments.
    EXPECT_EQ(c.GetCellComment(enData, sumCell), "a");
    EXPECT_EQ(c.GetCellComment(enData, countCell), "b");
    ASSERT_NE(c.DataCellComments(), nullptr);
    EXPECT_EQ(c.DataCellComments()->Count(), 2);
    // A key that is a prefix of another is another key.
    EXPECT_EQ(c.FindCellComment(enData, TCellID{0, stSum, sstValue, 1}), nullptr);

    // Label keys run along the path: the member under an expanded parent differs from the
    // same member at the top of another path.
    const TCellID nested{0, 4, 2, 7};
    const TCellID topLevel{2, 7};
    c.SetCellComment(enDimLabel, nested, "under West");
    EXPECT_EQ(c.GetCellComment(enDimLabel, nested), "under West");
    EXPECT_EQ(c.FindCellComment(enDimLabel, topLevel), nullptr);
    // The lists are apart: a data key equal to a label key finds nothing there.
    EXPECT_EQ(c.FindCellComment(enData, nested), nullptr);

    // Replacing and clearing a text keeps one entry; the empty text stays an entry.
    c.SetCellComment(enData, sumCell, "a2");
    c.SetCellComment(enData, sumCell, QString());
    EXPECT_EQ(c.DataCellComments()->Count(), 2);
    ASSERT_NE(c.FindCellComment(enData, sumCell), nullptr);
    EXPECT_EQ(c.FindCellComment(enData, sumCell)->FCommentText, QString());
    EXPECT_EQ(c.FindCellComment(enData, sumCell)->FCellType, enData);

    // Add appends without looking; the look-up answers the first.
    c.AddCellComment(enData, countCell, "second");
    EXPECT_EQ(c.DataCellComments()->Count(), 3);
    EXPECT_EQ(c.GetCellComment(enData, countCell), "b");

    // Other cell types are not comment targets.
    EXPECT_EQ(c.SetCellComment(enDimCaption, topLevel, "x"), nullptr);
    EXPECT_EQ(c.AddCellComment(enSummary, topLevel, "x"), nullptr);
    EXPECT_EQ(c.FindCellComment(enDimCaption, topLevel), nullptr);

    // Assign copies deeply; Clear drops both lists.
    TCellComments copy;
    copy.SetCellComment(enDimLabel, TCellID{9, 9}, "replaced");
    copy.Assign(c);
    c.SetCellComment(enData, countCell, "changed after the copy");
    EXPECT_EQ(copy.GetCellComment(enData, countCell), "b");
    EXPECT_EQ(copy.GetCellComment(enDimLabel, TCellID{9, 9}), QString());
    c.Clear();
    EXPECT_EQ(c.DataCellComments(), nullptr);
    EXPECT_EQ(c.LabelNodeComments(), nullptr);
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_EQ(copy.GetCellComment(enDimLabel, nested), "under West");
}

TEST(CellComments, StreamRoundTrip) {
    const TCellComments c = sample();
    const QByteArray bytes = StreamBytes(c);
    EXPECT_EQ(bytes.left(2), QByteArray::fromHex("8019"));
    EXPECT_EQ(bytes.right(2), QByteArray::fromHex("7f1a"));

    TCellComments back;
    back.SetCellComment(enData, TCellID{5}, "dropped by the read");
    ASSERT_EQ(StreamReadError(back, bytes), QString());
    EXPECT_EQ(StreamBytes(back), bytes);
    EXPECT_EQ(back.GetCellComment(enData, TCellID{0, stCount, sstValue, 1, -1, 2}), "count");
    EXPECT_EQ(back.GetCellComment(enData, TCellID{0, stSum, sstValue, 1, -1, 2}), "сумма");
    ASSERT_NE(back.FindCellComment(enDimLabel, TCellID{0, 1, 2, 3}), nullptr);
    EXPECT_EQ(back.FindCellComment(enData, TCellID{5}), nullptr);

    // An empty store writes neither list and reads back empty.
    TCellComments none;
    EXPECT_EQ(StreamBytes(none), QByteArray::fromHex("80197f1a"));
}

TEST(CellComments, ReadsTheLegacyKeyFormAndSkipsUnknownTags) {
    TStreamWriter w;
    WriteTag(*w, 6528);
    WriteInteger(*w, 77, 6600); // unknown to this reader
    const int64_t at = BeginNestedWrite(*w, 6532);
    WriteTag(*w, 256);
    WriteInteger(*w, 1, 276);
    WriteTag(*w, 281);
    WriteTag(*w, 6400);
    WriteInteger(*w, enDimLabel, 6402);
    WriteTag(*w, 6406);
    WriteInteger(*w, 3, 0);
    for (uint32_t v : {1u, 0xFFFFFFFFu, 40000u})
        (*w).WriteU32(v);
    WriteUTF8String(*w, u"старый", 6404);
    WriteTag(*w, 6527);
    WriteTag(*w, 511);
    EndNestedWrite(*w, at);
    WriteTag(*w, 6783);

    TCellComments c;
    ASSERT_EQ(StreamReadError(c, w.Bytes()), QString());
    EXPECT_EQ(c.GetCellComment(enDimLabel, TCellID{1, -1, 40000}), "старый");
    EXPECT_EQ(c.DataCellComments(), nullptr);
    // Written again in the current form, it reads back the same.
    TCellComments again;
    ASSERT_EQ(StreamReadError(again, StreamBytes(c)), QString());
    EXPECT_EQ(again.GetCellComment(enDimLabel, TCellID{1, -1, 40000}), "старый");
}

TEST(CellComments, BadLegacyCountsAndCellTypesAreFormatErrors) {
    struct Case {
        const char* name;
        int32_t count;    // of the legacy key
        int32_t cellType; // written as 6402
        int rawValues;    // 32-bit values actually present
    };
    const Case cases[] = {
        {"count larger than the bytes left", 1 << 30, enData, 2},
        {"negative count", -1, enData, 0},
        {"count one past the data", 3, enData, 2},
        {"cell type beyond the enumeration", 1, 7, 1},
        {"negative cell type", 1, -1, 1},
    };
    for (const Case& k : cases) {
        TStreamWriter w;
        WriteTag(*w, 6528);
        const int64_t at = BeginNestedWrite(*w, 6530);
        WriteTag(*w, 256);
        WriteInteger(*w, 1, 276);
        WriteTag(*w, 281);
        WriteTag(*w, 6400);
        WriteInteger(*w, k.cellType, 6402);
        WriteTag(*w, 6406);
        WriteInteger(*w, k.count, 0);
        for (int i = 0; i < k.rawValues; ++i)
            (*w).WriteU32(7);
        WriteTag(*w, 6527);
        WriteTag(*w, 511);
        EndNestedWrite(*w, at);
        WriteTag(*w, 6783);
        TCellComments c;
        EXPECT_EQ(StreamReadError(c, w.Bytes()), GetMessageText(kvInvalidStreamFormat)) << k.name;
    }
}

TEST(CellComments, TruncationAtEveryOffsetIsAFormatError) {
    EXPECT_TRUE(EveryTruncationFails(sample(), GetMessageText(kvInvalidStreamFormat)));
}
