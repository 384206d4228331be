// Loading a cube file in two steps: the read on another thread, the install on the cube's.
#include "engine/korvane.h"
#include "foundation/exceptions.h"
#include "support/cubefixture.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <thread>

using namespace kv;
using namespace kv::test;

namespace {

// Keeps the codes in the order they arrive, so a test can ask which notification came last.
struct Recorder : IKorvaneListener {
    std::vector<int> Codes;
    void KorvaneNotify(TCustomKorvane&, int code) override { Codes.push_back(code); }
};

// Saves a cube to bytes, reads those bytes on a second thread and installs the result in a fresh
// cube on this one. Saving that cube with the same user data must give the same bytes again, which
// compares everything the format stores without listing it.
TEST(ReadModelTest, ReadOnAnotherThreadInstallsWhatLoadFromStreamWould) {
    auto facts = MakeSalesFacts();
    auto cities = MakeCityTable();
    TCustomKorvane source;
    BuildSalesCube(source, *facts, *cities);
    const QByteArray bytes = SaveCube(source, QByteArrayLiteral("about"));

    TCustomKorvane::TLoadedModelPtr model;
    QByteArray userData;
    std::thread reader([&] {
        QBuffer in;
        in.setData(bytes);
        in.open(QIODevice::ReadOnly);
        model = TCustomKorvane::ReadModel(in, &userData);
    });
    // The join must come before model and userData are looked at: the reader thread writes both
    // through references.
    reader.join();
    EXPECT_EQ(userData, "about");

    TCustomKorvane cube;
    Recorder recorder;
    cube.AddLinkedControl(&recorder);
    // Reading touched no cube: this one learns of the model only when it is installed.
    EXPECT_FALSE(cube.Active());
    std::vector<std::string> events;
    cube.BeforeOpen = [&](TCustomKorvane&) { events.push_back("BeforeOpen"); };
    cube.AfterOpen = [&](TCustomKorvane&) { events.push_back("AfterOpen"); };
    cube.InstallModel(std::move(model));
    ASSERT_TRUE(cube.Active());
    EXPECT_EQ(events, (std::vector<std::string>{"BeforeOpen", "AfterOpen"}));
    // Only the last code is checked, so other notifications may come before knLoaded.
    EXPECT_EQ(recorder.Codes.back(), knLoaded);
    EXPECT_EQ(SaveCube(cube, "about"), bytes);
    // The recorder is declared after the cube and so destroyed before it; unlinking keeps the cube
    // from holding a dangling pointer.
    cube.RemoveLinkedControl(&recorder);
}

TEST(ReadModelTest, DamagedStreamRaisesWithoutAModel) {
    auto facts = MakeSalesFacts();
    auto cities = MakeCityTable();
    TCustomKorvane source;
    BuildSalesCube(source, *facts, *cities);
    QByteArray bytes = SaveCube(source);
    // Half the bytes leave a valid beginning, so the read starts normally and runs out of data on
    // the way.
    bytes.truncate(bytes.size() / 2);
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    EXPECT_THROW(TCustomKorvane::ReadModel(in), Exception);
    // An empty model changes nothing.
    source.InstallModel(nullptr);
    EXPECT_TRUE(source.Active());
}

} // namespace
