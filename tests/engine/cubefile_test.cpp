#include "engine/korvane.h"
#include "foundation/kvstream.h"
#include "foundation/messages.h"
#include "support/cubefixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

class CubeFile : public ::testing::Test {
protected:
    void SetUp() override { BuildSalesCube(cube, *facts, *cities); }

    // Loads Bytes into a fresh cube; returns the error text or "" on success.
    static QString loadError(const QByteArray& bytes, TCustomKorvane& target) {
        QBuffer in;
        in.setData(bytes);
        in.open(QIODevice::ReadOnly);
        try {
            target.LoadFromStream(in);
        } catch (const Exception& e) {
            return e.Message();
        }
        return {};
    }

    std::unique_ptr<TTestTable> facts = MakeSalesFacts();
    std::unique_ptr<TTestTable> cities = MakeCityTable();
    TCustomKorvane cube;
};

// The body of an uncompressed save, after its 12-byte header.
QByteArray bodyOf(const QByteArray& file) {
    return file.mid(kStreamHeaderSize);
}

QByteArray withFlags(QByteArray file, uint32_t flags) {
    for (int i = 0; i < 4; ++i)
        file[4 + i] = static_cast<char>((flags >> (8 * i)) & 0xFF);
    return file;
}

} // namespace

TEST_F(CubeFile, SaveLoadSaveIsByteIdenticalAndFieldsRoundTrip) {
    const QString description = QStringLiteral("Продажи 2024");
    QByteArray first;
    {
        QBuffer out(&first);
        out.open(QIODevice::WriteOnly);
        cube.SaveToStreamW(out, description);
    }
    TCustomKorvane loaded;
    QByteArray userData;
    {
        QBuffer in;
        in.setData(first);
        in.open(QIODevice::ReadOnly);
        loaded.LoadFromStream(in, &userData);
    }
    ASSERT_TRUE(loaded.Active());
    EXPECT_EQ(userData.size(), description.size() * 2);
    QByteArray second;
    {
        QBuffer out(&second);
        out.open(QIODevice::WriteOnly);
        loaded.SaveToStreamW(out, description);
    }
    EXPECT_EQ(first, second);
    EXPECT_EQ(SaveCube(cube, "x", true), SaveCube(loaded, "x", true));

    ASSERT_EQ(loaded.Dimensions().Count(), 3);
    ASSERT_EQ(loaded.Summaries().Count(), 2);
    for (int d = 0; d < 3; ++d) {
        const TDimension& a = cube.Dimensions()[d];
        const TDimension& b = loaded.Dimensions()[d];
        EXPECT_EQ(a.FFieldName, b.FFieldName);
        EXPECT_EQ(a.FDisplayName, b.FDisplayName);
        EXPECT_EQ(a.FFieldType, b.FFieldType);
        EXPECT_EQ(a.FDimensionMapIndex, b.FDimensionMapIndex);
        EXPECT_EQ(a.FStrID, b.FStrID);
        EXPECT_EQ(a.FStringKeys, b.FStringKeys);
        EXPECT_EQ(a.FItems, b.FItems);
        EXPECT_EQ(a.FParents, b.FParents);
        EXPECT_EQ(a.FIsParentFlags, b.FIsParentFlags);
        EXPECT_EQ(a.FDatabaseRanks, b.FDatabaseRanks);
        EXPECT_EQ(a.FUsedMembers, b.FUsedMembers);
        EXPECT_EQ(a.FHier, b.FHier);
        EXPECT_EQ(a.FHasLookup, b.FHasLookup);
        EXPECT_EQ(a.FDimGroup, b.FDimGroup);
        EXPECT_EQ(a.FTotalAppearance, b.FTotalAppearance);
        EXPECT_EQ(a.FSortType, b.FSortType);
        EXPECT_EQ(a.FDefaultAttribute, b.FDefaultAttribute);
        EXPECT_EQ(Captions(cube, d), Captions(loaded, d));
    }
    EXPECT_EQ(loaded.Summaries()[1].FFieldName, "Qty");
    EXPECT_TRUE(loaded.Summaries()[0].FDefaultFormat.isEmpty());
    ASSERT_EQ(loaded.FactTable().Count(), cube.FactTable().Count());
    for (int64_t i = 0; i < cube.FactTable().Count(); ++i)
        EXPECT_EQ(0, std::memcmp(cube.FactTable().RecordPtr(i), loaded.FactTable().RecordPtr(i),
                                 static_cast<size_t>(cube.FactTable().RecordSize())));

    QBuffer in;
    in.setData(first);
    in.open(QIODevice::ReadOnly);
    EXPECT_EQ(TCustomKorvane::LoadUserDataW(in), description);
    EXPECT_EQ(in.pos(), first.size()); // read to the end, which is fine for a one-shot call
    in.seek(0);
    EXPECT_EQ(TCustomKorvane::CheckStreamFormat(in), 511 + 0x20000 + 0x300000);
    EXPECT_TRUE(TCustomKorvane::CompressedStream(in));
    EXPECT_EQ(TCustomKorvane::StreamVersion(in), 511);
    EXPECT_EQ(in.pos(), 0);
}

TEST_F(CubeFile, CallerDataForms) {
    const QByteArray plain = SaveCube(cube, {}, true);
    QByteArray data = "junk";
    QBuffer in;
    in.setData(plain);
    in.open(QIODevice::ReadOnly);
    EXPECT_FALSE(TCustomKorvane::LoadUserData(in, data));
    EXPECT_TRUE(data.isEmpty());
    EXPECT_FALSE(plain.contains(QByteArray("\x14\x12", 2)));

    const QByteArray withData = SaveCube(cube, QByteArray("\x01\x00\x02", 3), true);
    in.close();
    in.setData(withData);
    in.open(QIODevice::ReadOnly);
    EXPECT_TRUE(TCustomKorvane::LoadUserData(in, data));
    EXPECT_EQ(data, QByteArray("\x01\x00\x02", 3));

    QTemporaryDir dir;
    const QString path = dir.filePath("c.cub");
    cube.SaveToFileW(path, QStringLiteral("ABCDEFGHIJKL"));
    EXPECT_EQ(TCustomKorvane::LoadUserDataWFromFile(path), "ABCDEFGHIJKL");
    QByteArray bytes;
    EXPECT_TRUE(TCustomKorvane::LoadUserDataFromFile(path, bytes));
    EXPECT_EQ(bytes.size(), 24);
}

TEST_F(CubeFile, SaveInactiveFailsAndLeavesTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("c.cub");
    cube.SaveToFile(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    TCustomKorvane inactive;
    try {
        inactive.SaveToFile(path);
        FAIL();
    } catch (const ECubeError& e) {
        EXPECT_EQ(e.Message(), GetMessageText(kvCantSaveInactiveCube));
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_THROW(cube.SaveToFile(dir.filePath("no/such/dir/c.cub")), Exception);
}

TEST_F(CubeFile, LoadingReplacesAnActiveCubeInOrder) {
    struct Listener : IKorvaneListener {
        std::vector<int> codes;
        void KorvaneNotify(TCustomKorvane&, int code) override { codes.push_back(code); }
    } listener;
    auto otherFacts = MakeSalesFacts();
    auto otherCities = MakeCityTable();
    TCustomKorvane target;
    BuildSalesCube(target, *otherFacts, *otherCities);
    target.AddLinkedControl(&listener);
    std::vector<QString> events;
    target.BeforeClose = [&](TCustomKorvane&) { events.push_back("BeforeClose"); };
    target.AfterClose = [&](TCustomKorvane&) { events.push_back("AfterClose"); };
    target.OnProcessMessages = [&] { events.push_back("ProcessMessages"); };
    target.BeforeOpen = [&](TCustomKorvane&) { events.push_back("BeforeOpen"); };
    target.AfterOpen = [&](TCustomKorvane&) { events.push_back("AfterOpen"); };
    EXPECT_EQ(loadError(SaveCube(cube), target), "");
    EXPECT_EQ(events, (std::vector<QString>{"BeforeClose", "AfterClose", "ProcessMessages",
                                            "BeforeOpen", "AfterOpen"}));
    EXPECT_EQ(listener.codes, (std::vector<int>{2, 2, 3}));
    EXPECT_TRUE(target.Active());
    target.SetActive(true); // already active: nothing happens
    EXPECT_EQ(events.size(), 5u);
}

TEST_F(CubeFile, TruncatedAtEveryOffsetFailsAndLeavesTheCubeUntouched) {
    const QByteArray compressed = SaveCube(cube);
    const QByteArray plain = SaveCube(cube, "user", true);
    const QByteArray reference = SaveCube(cube, {}, true);
    TCustomKorvane target;
    auto targetFacts = MakeSalesFacts();
    auto targetCities = MakeCityTable();
    BuildSalesCube(target, *targetFacts, *targetCities);
    int notified = 0;
    target.BeforeClose = [&](TCustomKorvane&) { ++notified; };
    for (const QByteArray* file : {&plain, &compressed}) {
        for (int cut = 0; cut < file->size(); ++cut) {
            const QString error = loadError(file->left(cut), target);
            ASSERT_FALSE(error.isEmpty()) << "cut at " << cut;
            ASSERT_TRUE(target.Active());
        }
    }
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(SaveCube(target, {}, true), reference);
}

TEST_F(CubeFile, FlippedBytesNeverCrash) {
    const QByteArray plain = SaveCube(cube, "user", true);
    TCustomKorvane target;
    int loads = 0;
    for (int i = kStreamHeaderSize; i < plain.size(); ++i) {
        for (uint8_t mask : {0xFF}) {
            QByteArray damaged = plain;
            damaged[i] = static_cast<char>(damaged[i] ^ mask);
            if (loadError(damaged, target).isEmpty())
                ++loads; // some flips hit data (a value, a text) and still give a valid cube
        }
    }
    EXPECT_GT(loads, 0);
}

TEST_F(CubeFile, HeaderChecks) {
    const QByteArray plain = SaveCube(cube, {}, true);
    TCustomKorvane target;
    EXPECT_EQ(loadError(withFlags(plain, 511 + 0x20000 + 4 * 0x100000), target),
              GetMessageText(kvInvalidCompressionMethod));
    EXPECT_EQ(loadError(QByteArray("not a cube at all"), target),
              GetMessageText(kvInvalidStreamFormat));
    EXPECT_FALSE(target.Active());

    // The version property of the body: 399 is refused, 400 accepted. 0x1E 0x12, type 5 (i16).
    QByteArray body = bodyOf(plain);
    ASSERT_EQ(body.mid(2, 3), QByteArray("\x1E\x12\x05", 3));
    for (int version : {399, 400}) {
        QByteArray b = body;
        b[5] = static_cast<char>(version & 0xFF);
        b[6] = static_cast<char>(version >> 8);
        const QString error = loadError(plain.left(kStreamHeaderSize) + b, target);
        EXPECT_EQ(error, version == 399 ? GetMessageText(kvStreamVersionError) : QString());
    }
}

TEST_F(CubeFile, HeaderlessLegacyStreams) {
    const QByteArray body = bodyOf(SaveCube(cube, "legacy", true));
    ASSERT_EQ(body.left(2), QByteArray("\x00\x12", 2));
    TCustomKorvane target;
    EXPECT_EQ(loadError(body, target), "");
    EXPECT_EQ(target.FactTable().Count(), cube.FactTable().Count());

    // LZSS data whose flag byte marks eight literals: the body's first bytes as they are.
    QByteArray lzss;
    for (int i = 0; i < body.size(); i += 8) {
        const QByteArray group = body.mid(i, 8);
        lzss.append(static_cast<char>((1 << group.size()) - 1));
        lzss.append(group);
    }
    QBuffer in;
    in.setData(lzss);
    in.open(QIODevice::ReadOnly);
    EXPECT_EQ(TCustomKorvane::CheckStreamFormat(in), 0x200000 + 511);
    TCustomKorvane second;
    EXPECT_EQ(loadError(lzss, second), "");
    EXPECT_EQ(SaveCube(second, "legacy", true).mid(kStreamHeaderSize), body);
}

TEST_F(CubeFile, DamagedModelIsRefused) {
    // A fact that names a member past the dimension's end must not load.
    TFactTable& facts = cube.FactTable();
    facts.SetDim(0, 0, 99);
    TCustomKorvane target;
    EXPECT_EQ(loadError(SaveCube(cube, {}, true), target), GetMessageText(kvInvalidStreamFormat));
    // A parent cycle in a hierarchy.
    facts.SetDim(0, 0, 0);
    cube.Dimensions()[2].FParents[4] = 1;
    cube.Dimensions()[2].FParents[1] = 4;
    EXPECT_EQ(loadError(SaveCube(cube, {}, true), target), GetMessageText(kvInvalidStreamFormat));
    EXPECT_FALSE(target.Active());
}

TEST_F(CubeFile, LegacyBlockIsSkippedByItsLengths) {
    const QByteArray plain = SaveCube(cube, {}, true);
    auto u32 = [](uint32_t v) {
        QByteArray b(4, 0);
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return b;
    };
    auto text = [&](const QString& s) {
        QByteArray b = u32(static_cast<uint32_t>(s.size()));
        for (QChar c : s)
            b += QByteArray(1, static_cast<char>(c.unicode() & 0xFF)) +
                 QByteArray(1, static_cast<char>(c.unicode() >> 8));
        return b;
    };
    // One entry: a text, 8 bytes, a list of one text, an empty list, a text, 2 bytes; then 1 byte.
    const QByteArray legacy = QByteArray("\x20\x12", 2) + u32(1) + text("Имя") +
                              QByteArray(8, 'x') + u32(1) + text("a") + u32(0) + text("") + u32(2) +
                              QByteArray("zz") + u32(1) + QByteArray("q");
    const int afterVersion = kStreamHeaderSize + 7; // 00 12 | 1E 12 05 FF 01
    TCustomKorvane target;
    EXPECT_EQ(loadError(plain.left(afterVersion) + legacy + plain.mid(afterVersion), target), "");
    EXPECT_EQ(target.FactTable().Count(), cube.FactTable().Count());

    // A count that the bytes left cannot hold is refused before anything is read.
    QByteArray forged = legacy;
    forged.replace(2, 4, u32(0x7FFFFFFF));
    EXPECT_EQ(loadError(plain.left(afterVersion) + forged + plain.mid(afterVersion), target),
              GetMessageText(kvInvalidStreamFormat));
}
