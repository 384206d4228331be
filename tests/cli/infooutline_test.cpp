// velmora-cube info reads a cube without keeping its facts: what it prints is what it printed
// when it loaded the whole cube (the expected texts were written by that version, for the demo
// data of 3000 rows), for every thread count, and a damaged file still gets the load's error.
#include "foundation/workerthreads.h"
#include "support/clirun.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv::test;

namespace {

QString expected(const char* name) {
    QFile f(QStringLiteral(VELMORA_SOURCE_DIR "/tests/cli/data/%1.txt").arg(QLatin1String(name)));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(f.readAll());
}

class InfoOutline : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        ASSERT_EQ(RunCli({"demo-data", dir->path(), "--rows", "3000"}).Code, 0);
        const TRun run = RunCli({"build", "--map", DemoMap(), "--source", path("sales.csv"),
                                 "--description", "Демо", "-o", path("demo.cub")});
        ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static QString path(const QString& name) { return dir->filePath(name); }
    static QString info(int threads, const QStringList& extra) {
        kv::SetWorkerThreadCount(threads);
        const TRun run = RunCli(QStringList{"info", path("demo.cub")} + extra);
        kv::SetWorkerThreadCount(0);
        EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
        QString out = run.Out;
        return out.replace(path("demo.cub") + QLatin1Char(' '), QStringLiteral("CUBE "));
    }
    static QTemporaryDir* dir;
};
QTemporaryDir* InfoOutline::dir = nullptr;

} // namespace

TEST_F(InfoOutline, PrintsWhatTheFullLoadPrinted) {
    for (int threads : {1, 2, 15}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(info(threads, {}).toStdString(), expected("info_demo").toStdString());
        EXPECT_EQ(info(threads, {"--lang", "en"}).toStdString(),
                  expected("info_demo_en").toStdString());
    }
}

TEST_F(InfoOutline, DamagedFilesGetTheLoadsErrors) {
    const QByteArray good = ReadFile(path("demo.cub"));
    ASSERT_GT(good.size(), 100);
    struct TCase {
        const char* Name;
        QByteArray Bytes;
    };
    QByteArray flipped = good;
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x5A);
    const TCase cases[] = {{"cut", good.left(good.size() / 2)},
                           {"flipped", flipped},
                           {"trailer", good.left(good.size() - 2)}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = path(QString::fromLatin1(c.Name) + QStringLiteral(".cub"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.Bytes);
        f.close();
        // The pivot command loads the whole cube: the same one-line error.
        const TRun run = RunCli({"info", file});
        const TRun load = RunCli({"pivot", file});
        EXPECT_EQ(run.Code, 1);
        EXPECT_EQ(load.Code, 1);
        EXPECT_TRUE(run.Err.contains(QStringLiteral("Неправильный формат потока")))
            << run.Err.toStdString();
        EXPECT_EQ(run.Err.toStdString(), load.Err.toStdString());
        EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
    }
}
