/*
 * Saves cubes through the engine, loads the bytes back and checks the results, using both
 * unchanged files and files altered byte by byte. The fixture builds one sales cube from two
 * in-memory tables; its tests turn that cube into bytes and feed them, whole, cut, patched or
 * recompressed, to a second cube, where loadError turns an exception into comparable text. A
 * refused load is expected to give a fixed message and, where a test looks, to leave the target as
 * it was. A separate encoder writes the expected bytes of a small cube by hand, so that layout is
 * checked without the engine's own writer.
 */
#include "common/zlibreference.h"
#include "engine/korvane.h"
#include "foundation/messages.h"
#include "foundation/taggedstream.h"
#include "support/cubefixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <random>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

// The tables are declared before the cube, so the cube is destroyed first, while the tables it was
// built from still exist. Each test gets its own three objects and may damage them freely.
class CubeFile : public ::testing::Test {
protected:
    void SetUp() override { BuildSalesCube(cube, *facts, *cities); }

    // Loads Bytes into a fresh cube; returns the error text or "" on success.
    static QString loadError(const QByteArray& bytes, TCustomKorvane& target) {
        // The buffer reads from its own handle on the bytes, so one array can be loaded many times
        // and each load starts at offset 0.
        QBuffer in;
        in.setData(bytes);
        in.open(QIODevice::ReadOnly);
        try {
            target.LoadFromStream(in);
        } catch (const Exception& e) {
            // Only the library's Exception is turned into text. Anything else that is thrown
            // leaves this helper and fails the running test.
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
    // Fits uncompressed saves only: after the header of a compressed save come deflated bytes, in
    // which no tag can be found at a fixed place.
    return file.mid(kStreamHeaderSize);
}

// Rewrites bytes 4 to 7, the header's flags, low byte first: 511 + 0x20000 is 0x000201FF and
// becomes FF 01 02 00. The array is taken by value, so the caller's file keeps its flags.
QByteArray withFlags(QByteArray file, uint32_t flags) {
    for (int i = 0; i < 4; ++i)
        file[4 + i] = static_cast<char>((flags >> (8 * i)) & 0xFF);
    return file;
}

// Data that does not compress, so that a body grows by its full size.
QByteArray noise(qsizetype size) {
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 rng(17);
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = static_cast<char>(rng());
    return b;
}

} // namespace

// Loads a save into an empty cube and compares in two ways: the bytes of a second save, then the
// fields and records in memory. The byte check alone would not notice a field that the save leaves
// out, because both files would lack it.
TEST_F(CubeFile, SaveLoadSaveIsByteIdenticalAndFieldsRoundTrip) {
    const QString description = QStringLiteral("Продажи 2024");
    QByteArray first;
    {
        // The inner scope ends the buffer's life before the array it writes to is read.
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
    // The caller text travels as UTF-16, two bytes for each unit: the 12 characters here give 24
    // bytes.
    EXPECT_EQ(userData.size(), description.size() * 2);
    QByteArray second;
    {
        QBuffer out(&second);
        out.open(QIODevice::WriteOnly);
        loaded.SaveToStreamW(out, description);
    }
    EXPECT_EQ(first, second);
    // Repeats the comparison on uncompressed saves with other caller data, so a difference would
    // show in the tagged bytes themselves.
    EXPECT_EQ(SaveCube(cube, "x", true), SaveCube(loaded, "x", true));

    // The counts are asserted, not just expected, because the loop below indexes both models up to
    // these numbers.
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
    // A loaded table with fewer facts would make RecordPtr below run past its end, so the test
    // stops here if the counts differ.
    ASSERT_EQ(loaded.FactTable().Count(), cube.FactTable().Count());
    for (int64_t i = 0; i < cube.FactTable().Count(); ++i)
        EXPECT_EQ(0, std::memcmp(cube.FactTable().RecordPtr(i), loaded.FactTable().RecordPtr(i),
                                 static_cast<size_t>(cube.FactTable().RecordSize())));

    QBuffer in;
    in.setData(first);
    in.open(QIODevice::ReadOnly);
    EXPECT_EQ(TCustomKorvane::LoadUserDataW(in), description);
    EXPECT_EQ(in.pos(), first.size()); // read to the end, which is fine for a one-shot call
    // The one-shot call above left the position at the end. The three header queries below start
    // from 0 and have to leave the position there, as the last check shows.
    in.seek(0);
    EXPECT_EQ(TCustomKorvane::CheckStreamFormat(in), 511 + 0x20000 + 0x300000);
    EXPECT_TRUE(TCustomKorvane::CompressedStream(in));
    EXPECT_EQ(TCustomKorvane::StreamVersion(in), 511);
    EXPECT_EQ(in.pos(), 0);
}

// Reads caller data back through the byte, text, file and caller-buffer forms, and checks what
// each does with no data, with embedded zeros and with too little room.
TEST_F(CubeFile, CallerDataForms) {
    const QByteArray plain = SaveCube(cube, {}, true);
    // Filled beforehand so that the check below can tell an array emptied by the call from one it
    // never touched.
    QByteArray data = "junk";
    QBuffer in;
    in.setData(plain);
    in.open(QIODevice::ReadOnly);
    EXPECT_FALSE(TCustomKorvane::LoadUserData(in, data));
    EXPECT_TRUE(data.isEmpty());
    // Tags are stored low byte first, so this pair is tag 0x1214. The search covers the whole
    // file, so the fixture's own data must not hold the two bytes next to each other.
    EXPECT_FALSE(plain.contains(QByteArray("\x14\x12", 2)));

    // The explicit length 3 matters: without it the literal would end at its zero byte and only
    // one byte would be saved.
    const QByteArray withData = SaveCube(cube, QByteArray("\x01\x00\x02", 3), true);
    // QBuffer ignores setData while it is open, so it is closed before it gets the second file.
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
    // Twelve letters at two bytes each. The A form below returns these same 24 bytes, zeros
    // included, and does not convert them to one byte per letter.
    EXPECT_EQ(bytes.size(), 24);
    EXPECT_EQ(TCustomKorvane::LoadUserDataUFromFile(path), "ABCDEFGHIJKL");
    EXPECT_EQ(TCustomKorvane::LoadUserDataAFromFile(path), bytes);

    // The caller-buffer forms: saved uncompressed (method 0), copied back only when it fits.
    const char raw[] = {'x', 0, 'y', 0};
    // Replaces the earlier file at this path. The four raw bytes are "xy" in UTF-16, low byte
    // first, which is why the U form below reads them as text.
    cube.SaveUncompressed(path, raw, 4);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(TCustomKorvane::CompressedStream(f));
    EXPECT_EQ(TCustomKorvane::LoadUserDataU(f), "xy");
    f.close();
    // One byte longer than the saved data, so the fifth dash shows whether a copy ran past the
    // room it was given.
    char target[5] = {'-', '-', '-', '-', '-'};
    EXPECT_THROW(TCustomKorvane::LoadUserDataFromFile(path, target, 3), ECubeError);
    EXPECT_EQ(QByteArray(target, 5), "-----"); // nothing written past the room given
    // A room of exactly the data's size is enough; the check above shows that one byte less
    // throws.
    EXPECT_TRUE(TCustomKorvane::LoadUserDataFromFile(path, target, 4));
    EXPECT_EQ(QByteArray(target, 5), QByteArray("x\0y\0-", 5));
    QByteArray stream;
    QBuffer out(&stream);
    out.open(QIODevice::WriteOnly);
    // Only the first two of the four bytes are passed, so the zero after 'x' has to come back as
    // data and not as an end mark.
    cube.SaveUncompressed(out, raw, 2);
    out.close();
    // Reopening puts the position back to 0; after the save it stood at the end of the stream.
    out.open(QIODevice::ReadOnly);
    EXPECT_EQ(TCustomKorvane::LoadUserDataA(out), QByteArray("x\0", 2));
}

// The failed save goes to a path that already holds a good file, so the test sees both the error
// and whether the target was opened for writing too early.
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
        // Reached only when the save did not throw; it ends the test before the file is compared.
        FAIL();
    } catch (const ECubeError& e) {
        EXPECT_EQ(e.Message(), GetMessageText(kvCantSaveInactiveCube));
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // This cube is active, so the exception comes from the path and not from the check for an
    // inactive cube.
    EXPECT_THROW(cube.SaveToFile(dir.filePath("no/such/dir/c.cub")), Exception);
}

// Loads into a cube that is already open, and records the events and the codes sent to a linked
// control. The old model is closed completely before the new one opens.
TEST_F(CubeFile, LoadingReplacesAnActiveCubeInOrder) {
    struct Listener : IKorvaneListener {
        std::vector<int> codes;
        void KorvaneNotify(TCustomKorvane&, int code) override { codes.push_back(code); }
    } listener;
    auto otherFacts = MakeSalesFacts();
    auto otherCities = MakeCityTable();
    TCustomKorvane target;
    BuildSalesCube(target, *otherFacts, *otherCities);
    // The listener and the handlers are attached after the build, so the lists hold only what the
    // load causes.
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
    // One load over an active cube sends three codes to a linked control: 2 twice, then 3.
    EXPECT_EQ(listener.codes, (std::vector<int>{2, 2, 3}));
    EXPECT_TRUE(target.Active());
    target.SetActive(true); // already active: nothing happens
    EXPECT_EQ(events.size(), 5u);
}

// Cuts both forms of the file at each length from 0 to one byte short of whole and loads the rest
// into an active cube. A single error text is expected throughout, and the target must not even
// begin to close.
TEST_F(CubeFile, TruncatedAtEveryOffsetFailsAndLeavesTheCubeUntouched) {
    const QByteArray compressed = SaveCube(cube);
    const QByteArray plain = SaveCube(cube, "user", true);
    // Saved from the fixture's cube, which is built by the same steps as the target, so equal
    // bytes at the end mean that the target's contents did not change.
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
            // Asserted so that the first bad cut ends the test instead of repeating the failure
            // for thousands of offsets.
            ASSERT_EQ(error, GetMessageText(kvInvalidStreamFormat)) << "cut at " << cut;
            ASSERT_TRUE(target.Active());
        }
    }
    // BeforeClose never ran, so each load found its error before it started to replace the open
    // cube.
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(SaveCube(target, {}, true), reference);
}

// Inverts one body byte at a time, always from a new copy of the good file. The same target is
// used throughout, so a load also has to work after any earlier failure or success.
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
    // At least one damaged file must load; otherwise the loop would pass even if the reader
    // refused everything.
    EXPECT_GT(loads, 0);
}

TEST_F(CubeFile, HeaderChecks) {
    const QByteArray plain = SaveCube(cube, {}, true);
    TCustomKorvane target;
    // The compression method is counted in steps of 0x100000: uncompressed saves use 0 and
    // compressed ones 3. Method 4 has its own message, different from that for a bad format.
    EXPECT_EQ(loadError(withFlags(plain, 511 + 0x20000 + 4 * 0x100000), target),
              GetMessageText(kvInvalidCompressionMethod));
    EXPECT_EQ(loadError(QByteArray("not a cube at all"), target),
              GetMessageText(kvInvalidStreamFormat));
    EXPECT_FALSE(target.Active());

    // The version property of the body: 399 is refused, 400 accepted. 0x1E 0x12, type 5 (i16).
    QByteArray body = bodyOf(plain);
    // Makes sure that the version value is at body offsets 5 and 6 before those bytes are patched:
    // two tags of two bytes and one type byte come first.
    ASSERT_EQ(body.mid(2, 3), QByteArray("\x1E\x12\x05", 3));
    for (int version : {399, 400}) {
        QByteArray b = body;
        // Low byte first: 399 becomes 8F 01 and 400 becomes 90 01. The header put in front still
        // says 511, so the result depends on the version in the body.
        b[5] = static_cast<char>(version & 0xFF);
        b[6] = static_cast<char>(version >> 8);
        const QString error = loadError(plain.left(kStreamHeaderSize) + b, target);
        EXPECT_EQ(error, version == 399 ? GetMessageText(kvStreamVersionError) : QString());
    }
}

// Loads bodies without the 12-byte header, once plain and once as LZSS data, where the format has
// to be recognised from the first bytes.
TEST_F(CubeFile, HeaderlessLegacyStreams) {
    const QByteArray body = bodyOf(SaveCube(cube, "legacy", true));
    // A bare body opens with tag 0x1200, low byte first, where a file with a header has its
    // signature.
    ASSERT_EQ(body.left(2), QByteArray("\x00\x12", 2));
    TCustomKorvane target;
    EXPECT_EQ(loadError(body, target), "");
    EXPECT_EQ(target.FactTable().Count(), cube.FactTable().Count());

    // LZSS data whose flag byte marks eight literals: the body's first bytes as they are.
    QByteArray lzss;
    for (int i = 0; i < body.size(); i += 8) {
        const QByteArray group = body.mid(i, 8);
        // One flag bit is set for each literal in the group: eight bytes give 255, and a last
        // group of three gives 7, so the flags never announce bytes that are not there.
        lzss.append(static_cast<char>((1 << group.size()) - 1));
        lzss.append(group);
    }
    QBuffer in;
    in.setData(lzss);
    in.open(QIODevice::ReadOnly);
    // Method 2 and version 511, without the 0x20000 that a stream with a header carries.
    EXPECT_EQ(TCustomKorvane::CheckStreamFormat(in), 0x200000 + 511);
    TCustomKorvane second;
    EXPECT_EQ(loadError(lzss, second), "");
    EXPECT_EQ(SaveCube(second, "legacy", true).mid(kStreamHeaderSize), body);
}

// Damages the model in memory and saves it, so the file is well formed in its tags and lengths,
// and only a check of the values can refuse it.
TEST_F(CubeFile, DamagedModelIsRefused) {
    // A fact that names a member past the dimension's end must not load.
    TFactTable& facts = cube.FactTable();
    TCustomKorvane target;
    const int64_t last = facts.Count() - 1;
    const int lastDim = facts.DimCount() - 1;
    // Covers the first, a middle and the last fact. Members are numbered from 0, so MemberCount()
    // is the smallest number past the end; the negative values test the lower bound.
    const struct {
        int64_t fact;
        int dim;
        int32_t member;
    } bad[] = {{0, 0, 99},
               {last, lastDim, -1},
               {last / 2, 1, cube.Dimensions()[1].MemberCount()},
               {last, lastDim, INT32_MIN}};
    for (const auto& c : bad) {
        // The good value is put back after each case, so each file holds one bad member and the
        // save after the loop loads again.
        const int32_t kept = facts.GetDim(c.fact, c.dim);
        facts.SetDim(c.fact, c.dim, c.member);
        EXPECT_EQ(loadError(SaveCube(cube, {}, true), target),
                  GetMessageText(kvInvalidStreamFormat))
            << c.fact << " " << c.dim << " " << c.member;
        facts.SetDim(c.fact, c.dim, kept);
    }
    EXPECT_EQ(loadError(SaveCube(cube, {}, true), target), "");
    // Closed on purpose, so that the last check can show that the refused load did not open the
    // target.
    target.SetActive(false);
    // A parent cycle in a hierarchy.
    facts.SetDim(0, 0, 0);
    // Member 4 gets parent 1 and member 1 gets parent 4, so a walk up from either one goes 4, 1, 4
    // and so on without reaching a root.
    cube.Dimensions()[2].FParents[4] = 1;
    cube.Dimensions()[2].FParents[1] = 4;
    EXPECT_EQ(loadError(SaveCube(cube, {}, true), target), GetMessageText(kvInvalidStreamFormat));
    EXPECT_FALSE(target.Active());
}

// Inserts a block under tag 0x1220 into a good body and expects the cube behind it to load. The
// reader gets past the block only by following the counts and lengths inside it.
TEST_F(CubeFile, LegacyBlockIsSkippedByItsLengths) {
    const QByteArray plain = SaveCube(cube, {}, true);
    auto u32 = [](uint32_t v) {
        QByteArray b(4, 0);
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return b;
    };
    // The length counts UTF-16 units, not bytes: "Имя" becomes 03 00 00 00, then 18 04 3C 04 4F
    // 04.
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
    // Two bytes of opening tag, two of version tag, one of type and two of value make 7, so the
    // block goes in at file offset 19, in front of the cube object.
    const int afterVersion = kStreamHeaderSize + 7; // 00 12 | 1E 12 05 FF 01
    TCustomKorvane target;
    EXPECT_EQ(loadError(plain.left(afterVersion) + legacy + plain.mid(afterVersion), target), "");
    EXPECT_EQ(target.FactTable().Count(), cube.FactTable().Count());

    // A count that the bytes left cannot hold is refused before anything is read.
    QByteArray forged = legacy;
    // The entry count follows the two-byte tag, so it fills bytes 2 to 5. The forged value asks
    // for 2147483647 entries.
    forged.replace(2, 4, u32(0x7FFFFFFF));
    EXPECT_EQ(loadError(plain.left(afterVersion) + forged + plain.mid(afterVersion), target),
              GetMessageText(kvInvalidStreamFormat));
}

namespace {

// An independent encoder of the tagged format, spelled out byte by byte.
QByteArray u16(int v) {
    // Low byte first whatever the machine's byte order, since the bytes come from shifts and not
    // from memory.
    return QByteArray(1, static_cast<char>(v & 0xFF)) + QByteArray(1, static_cast<char>(v >> 8));
}
QByteArray u32(uint32_t v) {
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
}
QByteArray tag(int t) {
    return u16(t);
}
QByteArray int8(int v) { // type 4
    return QByteArray("\x04", 1) + QByteArray(1, static_cast<char>(v));
}
QByteArray int16(int v) { // type 5
    return QByteArray("\x05", 1) + u16(v);
}
QByteArray byte(int v) { // type 3
    return QByteArray("\x03", 1) + QByteArray(1, static_cast<char>(v));
}
const QByteArray yes("\x09", 1);       // Boolean true
// The length is in bytes after encoding, not in characters: the 20-character attribute name used
// below takes 38 bytes.
QByteArray utf8(const QString& text) { // type 20
    const QByteArray b = text.toUtf8();
    return QByteArray("\x14", 1) + u32(static_cast<uint32_t>(b.size())) + b;
}
// The byte length in front of the body lets a reader step over a part without understanding it.
QByteArray nested(int t, const QByteArray& body) { // type 19
    return tag(t) + QByteArray("\x13", 1) + u32(static_cast<uint32_t>(body.size())) + body;
}
// Array block 256..511: 266 Duplicates, 271 Sorted, 276 Count, 281 items.
QByteArray array(const QByteArray& flags, int count, const QByteArray& items) {
    // An empty array still writes its count of 0 but leaves out tag 281. The count goes out as a
    // signed byte, so this helper fits arrays of up to 127 items.
    return tag(256) + flags + tag(276) + int8(count) + (count ? tag(281) + items : QByteArray()) +
           tag(511);
}
const QByteArray dupAccept = tag(266) + byte(1);
// Uses the constant yes and so has to stay below it: constants of one source file are initialised
// in the order of their definition.
const QByteArray sorted = tag(271) + yes;
QByteArray record(int32_t a, int32_t b, double v) {
    QByteArray r = u32(static_cast<uint32_t>(a)) + u32(static_cast<uint32_t>(b));
    uint64_t bits;
    // Copies the bits of the double without converting the value; the low half is then written
    // first. 1.5 gives six zero bytes, then F8 3F.
    std::memcpy(&bits, &v, 8);
    return r + u32(static_cast<uint32_t>(bits)) + u32(static_cast<uint32_t>(bits >> 32));
}

} // namespace

// Builds the whole expected file from the small encoders above and compares it with a real save. A
// change to a tag, a default, the order of parts or the width of a number shows here, even if the
// engine could still read its own files.
TEST(CubeFileGolden, UncompressedSmallCubeHasTheExactLayout) {
    auto facts = std::make_unique<TTestTable>(
        QStringLiteral("f"),
        std::vector<TTestTable::TColumn>{{"S", ftWideString}, {"I", ftInteger}, {"V", ftFloat}},
        std::vector<std::vector<QVariant>>{{"b", 7, 1.5}, {"a", 3, 2.0}, {"b", 7, 4.0}});
    TCustomKorvane cube;
    cube.SetDataSet(facts.get());
    cube.BuildDimensionMap();
    cube.DefineFieldAsDimension("S", dgRow);
    cube.DefineFieldAsDimension("I", dgRow);
    cube.DefineFieldAsSummary("V");
    cube.SetActive(true);

    const QString attr = QStringLiteral("Атрибут по-умолчанию");
    // An empty array still carries its duplicates flag, so these bytes are not the same as
    // array({}, 0, {}), which is also used below.
    const QByteArray emptyInts = array(dupAccept, 0, {});
    const QByteArray ranks = array(dupAccept, 2, int8(0) + int8(1));
    const QByteArray rangeArrays = nested(1115, tag(256) + tag(261) + int8(8) + dupAccept + sorted +
                                                    tag(276) + int8(0) + tag(511)) +
                                   nested(1116, emptyInts) + nested(1117, emptyInts);
    // String keys in order of first appearance: b, a (not sorted, duplicates ignored).
    const QByteArray dimS =
        tag(768) + tag(778) + utf8("S") + tag(783) + utf8("S") + tag(803) + byte(24) + tag(1023) +
        tag(1024) +
        nested(1029, tag(512) + tag(517) + array(sorted, 1, utf8(attr)) + tag(522) +
                         array(dupAccept, 2, utf8("b") + utf8("a")) + tag(767)) +
        nested(1034, emptyInts) + tag(1049) + yes +
        nested(1039, array({}, 2, utf8("b") + utf8("a"))) + tag(1074) + byte(1) +
        nested(1079, array({}, 0, {})) + tag(1089) + utf8(attr) + nested(1094, ranks) + tag(1099) +
        byte(1) + rangeArrays + tag(1279);
    // Integer keys 7, 3 in order of first appearance.
    const QByteArray dimI =
        tag(768) + tag(773) + int8(1) + tag(778) + utf8("I") + tag(783) + utf8("I") + tag(803) +
        byte(3) + tag(1023) + tag(1024) +
        nested(1029, tag(512) + tag(517) + array(sorted, 0, {}) + tag(522) + tag(767)) +
        nested(1034, emptyInts) + nested(1044, array({}, 2, int8(7) + int8(3))) + tag(1074) +
        byte(1) + nested(1079, array({}, 0, {})) + nested(1094, ranks) + tag(1099) + byte(1) +
        rangeArrays + tag(1279);
    // Tag 773 holds 2 here and 1 in dimI and is absent from dimS, which matches the columns'
    // places 2, 1 and 0.
    const QByteArray sumV = tag(768) + tag(773) + int8(2) + tag(778) + utf8("V") + tag(783) +
                            utf8("V") + tag(803) + byte(6) + tag(1023);
    const QByteArray counts = tag(3840) + tag(3845) + int8(2) + tag(3850) + int8(1) + tag(4095);
    // "b" and 7 appear first and get member 0, "a" and 3 get member 1. The first and third rows
    // have equal members but stay two separate records.
    const QByteArray records = record(0, 0, 1.5) + record(1, 1, 2.0) + record(0, 0, 4.0);
    // A record is 16 bytes: two 4-byte members and one 8-byte sum. Three of them give the block
    // length 48. The same counts stand before and after the table.
    const QByteArray factTable = counts + tag(256) + tag(261) + int8(16) + dupAccept + tag(276) +
                                 int8(3) + tag(281) + QByteArray("\x12", 1) + u32(48) + records +
                                 tag(511) + counts;
    // The order of the parts is fixed and is not the order of their tags: the fact table, tag
    // 1300, comes after the dimensions, 1305, and the summaries, 1310.
    const QByteArray cubeObject =
        tag(1280) + tag(1285) + int16(511) +
        nested(1305, tag(256) + tag(276) + int8(2) + tag(281) + dimS + dimI + tag(511)) +
        nested(1310, tag(256) + tag(276) + int8(1) + tag(281) + sumV + tag(511)) +
        nested(1300, factTable) + tag(1535);
    const QByteArray expected = QByteArray("KVL ") + u32(511 + 0x20000) + u32(0) + tag(4608) +
                                tag(4638) + int16(511) + nested(4613, cubeObject) + tag(4863);

    const QByteArray written = SaveCube(cube, {}, true);
    // Compared as hex text, so a failure prints the differing bytes in a readable form.
    EXPECT_EQ(written.toHex(' ').toStdString(), expected.toHex(' ').toStdString());
}

TEST_F(CubeFile, LegacyBlockWithSeveralEmptyEntriesAtTheEndOfTheBody) {
    const QByteArray plain = SaveCube(cube, {}, true);
    // The body's last two bytes are the end tag 0x12FF. They are cut off below and written again
    // behind the inserted block.
    ASSERT_EQ(plain.right(2), QByteArray("\xFF\x12", 2));
    // Three entries of the smallest size (28 bytes each) and an empty trailing block, right
    // before the end tag: the bytes left hold them exactly.
    QByteArray entry = u32(0) + QByteArray(8, 'x') + u32(0) + u32(0) + u32(0) + u32(0);
    ASSERT_EQ(entry.size(), 28);
    for (uint32_t n : {2u, 3u}) {
        QByteArray legacy = tag(0x1220) + u32(n);
        for (uint32_t i = 0; i < n; ++i)
            legacy += entry;
        legacy += u32(0);
        TCustomKorvane target;
        EXPECT_EQ(loadError(plain.chopped(2) + legacy + tag(0x12FF), target), "") << n;
        EXPECT_TRUE(target.Active());
        // One entry more than the bytes can hold is refused.
        legacy.replace(2, 4, u32(n + 1));
        EXPECT_EQ(loadError(plain.chopped(2) + legacy + tag(0x12FF), target),
                  GetMessageText(kvInvalidStreamFormat));
    }
}

// Starts a load from inside the build's own callback, so the cube is neither closed nor open when
// the load asks to replace it.
TEST_F(CubeFile, LoadingWhileBuildingIsRefused) {
    const QByteArray file = SaveCube(cube);
    auto otherFacts = MakeSalesFacts();
    TCustomKorvane building;
    building.SetDataSet(otherFacts.get());
    building.BuildDimensionMap();
    building.DefineFieldAsDimension("Region", dgRow);
    building.DefineFieldAsSummary("Amount");
    // An empty text would mean that the load succeeded, so this start value stands for "not tried
    // yet". It also limits the callback to a single attempt.
    QString error = "<none>";
    building.OnReadFactTable = [&](TCustomKorvane& k, int64_t) {
        if (error == "<none>")
            error = loadError(file, k);
    };
    building.SetActive(true);
    EXPECT_EQ(error, GetMessageText(kvBuildingCube));
    EXPECT_EQ(building.Dimensions().Count(), 1); // the build went on with its own model
}

// Checks both directions with zlib: it can read what is written here, and a stream it deflated
// itself loads into the same cube.
TEST_F(CubeFile, CompressedBodiesOfEitherDeflaterLoad) {
    // Caller data: none, small, and larger than any room the reader leaves after the cube
    // object, which it only learns while inflating.
    for (const QByteArray& userData : {QByteArray(), QByteArray("user"), noise(3 << 20)}) {
        const QByteArray plain = SaveCube(cube, userData, true);
        const QByteArray body = bodyOf(plain);
        const QByteArray ours = SaveCube(cube, userData);
        // The two headers differ in the flags alone; the compressed save adds method 3.
        ASSERT_EQ(ours.left(kStreamHeaderSize),
                  withFlags(plain, 511 + 0x20000 + 0x300000).left(kStreamHeaderSize));
        // What this build writes, zlib itself reads as the same body.
        EXPECT_EQ(ZlibInflate(ours.mid(kStreamHeaderSize), body.size()), body);
        // Files of earlier builds hold zlib's own deflate output.
        const QByteArray theirs = ours.left(kStreamHeaderSize) + ZlibDeflate(body);
        // For the large noise the two streams may well be equal, so a difference is demanded only
        // for small caller data.
        if (userData.size() < 100) {
            EXPECT_NE(theirs, ours); // else the test would not show that both are read
        }
        QTemporaryDir dir;
        const QString path = dir.filePath("old.cub");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(theirs);
        file.close();
        for (const QByteArray* bytes : {&ours, &theirs}) {
            TCustomKorvane loaded;
            QByteArray back;
            // Sends one stream through the file and the other through a buffer, so both ways of
            // loading are covered.
            if (bytes == &theirs) {
                loaded.LoadFromFile(path, &back);
            } else {
                QBuffer in;
                in.setData(*bytes);
                in.open(QIODevice::ReadOnly);
                loaded.LoadFromStream(in, &back);
            }
            EXPECT_EQ(back, userData);
            EXPECT_EQ(SaveCube(loaded, userData, true), plain) << userData.size();
            // Saving again gives this build's own bytes whichever stream was loaded, so nothing of
            // the other deflater's choices stays in the cube.
            EXPECT_EQ(SaveCube(loaded, userData), ours) << userData.size();
        }
    }
}
