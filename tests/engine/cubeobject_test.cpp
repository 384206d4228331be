// The cube object embedded in a stream of another format: written and read in place, between
// the embedding format's own values, as the same bytes a cube file holds.

#include "engine/cubefileformat.h"
#include "engine/korvane.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "support/cubefixture.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

class CubeObject : public ::testing::Test {
protected:
    void SetUp() override { BuildSalesCube(cube, *facts, *cities); }

    QByteArray object(bool saveFactTable) const {
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        TKvStream s(out);
        cube.SaveCubeObject(s, saveFactTable);
        return bytes;
    }

    // Tag 7 with an integer, the cube object, tag 8 with an integer.
    QByteArray embedded(bool saveFactTable) const {
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        TKvStream s(out);
        WriteInteger(s, 70, 7);
        cube.SaveCubeObject(s, saveFactTable);
        WriteInteger(s, 80, 8);
        return bytes;
    }

    // Loads the cube object of Bytes (as embedded writes them) into Target; the error text, empty
    // when it loads.
    static QString load(const QByteArray& bytes, TCustomKorvane& target,
                        const int32_t* version = nullptr) {
        QBuffer in;
        in.setData(bytes);
        in.open(QIODevice::ReadOnly);
        TKvStream s(in);
        try {
            EXPECT_EQ(ReadTag(s), 7);
            EXPECT_EQ(ReadInteger(s), 70);
            target.LoadCubeObject(s, version);
            // The stream goes on after the object.
            EXPECT_EQ(ReadTag(s), 8);
            EXPECT_EQ(ReadInteger(s), 80);
        } catch (const Exception& e) {
            return e.Message();
        }
        return {};
    }

    std::unique_ptr<TTestTable> facts = MakeSalesFacts();
    std::unique_ptr<TTestTable> cities = MakeCityTable();
    TCustomKorvane cube;
};

} // namespace

TEST_F(CubeObject, IsTheCubeFilesObjectAndLoadsInPlace) {
    const QByteArray bytes = embedded(true);
    const QByteArray alone = object(true);
    ASSERT_TRUE(bytes.contains(alone));
    QBuffer in;
    in.setData(alone);
    in.open(QIODevice::ReadOnly);
    TKvStream first(in);
    ASSERT_EQ(ReadTag(first), cubefile::kCubeBegin);
    // The nested cube object of the cube file, right after the body's cube tag, its type
    // and its length, and right before the body's end tag.
    const QByteArray file = SaveCube(cube, {}, true);
    const qsizetype at = file.indexOf(alone);
    ASSERT_GT(at, 7);
    EXPECT_EQ(file.mid(at - 7, 2), QByteArray("\x05\x12", 2));
    EXPECT_EQ(at + alone.size(), file.size() - 2);

    TCustomKorvane target;
    int opened = 0;
    target.AfterOpen = [&](TCustomKorvane&) { ++opened; };
    ASSERT_EQ(load(bytes, target), QString());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(target.FactTable().Count(), cube.FactTable().Count());
    EXPECT_EQ(SaveCube(target, {}, true), file);

    // Without the fact table: the same object less its fact-table part, loaded with no facts.
    const QByteArray noFacts = embedded(false);
    EXPECT_LT(noFacts.size(), bytes.size());
    ASSERT_EQ(load(noFacts, target), QString());
    EXPECT_EQ(target.FactTable().Count(), 0);
    EXPECT_EQ(target.Dimensions().Count(), cube.Dimensions().Count());
}

TEST_F(CubeObject, RefusalsLeaveTheCubeAsItWas) {
    const QByteArray bytes = embedded(true);
    TCustomKorvane target;
    ASSERT_EQ(load(bytes, target), QString());
    const QByteArray before = SaveCube(target, {}, true);
    int closed = 0;
    target.BeforeClose = [&](TCustomKorvane&) { ++closed; };

    const int32_t old = 399;
    const int32_t current = 511;
    EXPECT_EQ(load(bytes, target, &old), GetMessageText(kvStreamVersionError));
    EXPECT_EQ(load(bytes, target, &current), QString());
    EXPECT_EQ(closed, 1);
    closed = 0;
    // Cut anywhere inside the object.
    const QByteArray alone = object(true);
    const qsizetype start = bytes.indexOf(alone);
    ASSERT_GT(start, 0);
    for (qsizetype cut = start; cut < start + alone.size(); cut += 7) {
        EXPECT_FALSE(load(bytes.left(cut), target).isEmpty()) << cut;
    }
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(SaveCube(target, {}, true), before);

    TCustomKorvane inactive;
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    TKvStream s(buffer);
    try {
        inactive.SaveCubeObject(s);
        ADD_FAILURE() << "an inactive cube wrote its object";
    } catch (const ECubeError& e) {
        EXPECT_EQ(e.Message(), GetMessageText(kvCantSaveInactiveCube));
    }
    EXPECT_TRUE(out.isEmpty());
}
