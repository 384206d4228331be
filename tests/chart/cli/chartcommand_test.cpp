// velmora-cube chart, run in-process over the demo cube: every series kind drawn to a picture,
// and the chart the command draws compared with the pivot it comes from; the errors of its own
// options and of the pivot options it shares.

#include "chart/chartcontrol.h"
#include "cli/cubecommands.h"
#include "support/chartfixture.h"
#include "view/pivotlabels.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <functional>

#include <gtest/gtest.h>

namespace kv::test {
namespace {

// The code starts at -1 so that a run that never set it cannot pass for a success, which is 0.
struct TRun {
    int Code = -1;
    QString Out;
    QString Err;
};

// Runs a command in this process with its two streams writing into the result's strings. Both are
// flushed before the return, so the caller sees the whole text. The commands share one signature,
// so the same helper serves for the data, the build, the chart and the pivot.
TRun RunCommand(const std::function<int(const QStringList&, QTextStream&, QTextStream&)>& command,
                const QStringList& args) {
    TRun r;
    QTextStream out(&r.Out);
    QTextStream err(&r.Err);
    r.Code = command(args, out, err);
    out.flush();
    err.flush();
    return r;
}

// The demo cube, built once for the whole run from a few thousand generated facts.
class DemoCube : public testing::Test {
protected:
    // The steps depend on each other: the first command fills the folder with the facts, and the
    // build reads sales.csv from there. A failure shows the command's own error text.
    static void SetUpTestSuite() {
        Dir = new QTemporaryDir;
        ASSERT_TRUE(Dir->isValid());
        const TRun data = RunCommand(cli::RunDemoData, {Dir->path(), "--rows", "3000"});
        ASSERT_EQ(data.Code, 0) << data.Err.toStdString();
        const TRun build =
            RunCommand([](const QStringList& a, QTextStream& o,
                          QTextStream& e) { return cli::RunBuild(a, o, e); },
                       {"--map", QStringLiteral(VELMORA_SOURCE_DIR "/demo/sales.xml"), "--source",
                        Dir->filePath("sales.csv"), "-o", CubeFile()});
        ASSERT_EQ(build.Code, 0) << build.Err.toStdString();
    }
    static void TearDownTestSuite() {
        // Deleting the folder object also removes the folder, with the cube and the pictures drawn
        // into it.
        delete Dir;
        Dir = nullptr;
    }
    static QString CubeFile() { return Dir->filePath("demo.cub"); }
    // The folder is shared by all tests of the suite, so each needs file names of its own. Like
    // CubeFile, this works only between set-up and tear-down, while Dir is set.
    static QString Out(const QString& name) { return Dir->filePath(name); }

    static QTemporaryDir* Dir;
};

QTemporaryDir* DemoCube::Dir = nullptr;

TEST_F(DemoCube, EverySeriesKindIsDrawnToAPicture) {
    std::vector<QByteArray> pictures;
    for (const char* type : {"bar", "horbar", "line", "area", "point", "pie"}) {
        const QString file = Out(QStringLiteral("demo-%1.png").arg(type));
        const TRun r = RunCommand(cli::RunChart, {CubeFile(), "--functions", "Сумма:Сумма",
                                                  "--type", type, "-o", file, "--size", "640x400"});
        ASSERT_EQ(r.Code, 0) << type << ": " << r.Err.toStdString();
        const QImage image(file);
        ASSERT_EQ(image.size(), QSize(640, 400)) << type;
        // A twentieth of 640 by 400 is 12800 pixels, the least a real drawing has to cover.
        EXPECT_GT(InkPixels(image), 640 * 400 / 20) << type << " is (nearly) blank";
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        pictures.push_back(f.readAll());
    }
    // Compares the files byte for byte, each with every later one: 15 pairs for six kinds. A kind
    // that fell back to another's drawing would show up as an equal pair.
    for (size_t i = 0; i < pictures.size(); ++i)
        for (size_t j = i + 1; j < pictures.size(); ++j)
            EXPECT_NE(pictures[i], pictures[j]) << "kinds " << i << " and " << j << " look alike";
}

TEST_F(DemoCube, TheDrawnChartMatchesThePivot) {
    // The chart the command draws: the viewer's chart with its settings control over the
    // cube's own layout (rows: regions, columns: channels).
    TCustomKorvane cube;
    cube.LoadFromFile(CubeFile());
    TGridInfo grid;
    grid.SetCube(&cube);
    // A new chart and control for each kind, so no setting is carried over from the kind before;
    // the cube and the grid are loaded once and shared.
    for (TkvSeries kind : {csBar, csHorBar, csLine, csArea, csPoint, csPie}) {
        TKorvaneChart chart;
        ApplyViewerChartDefaults(chart);
        chart.SetAnimatedZoom(false);
        TcsChartControl control(&chart);
        control.SetDefaultSeries(kind);
        chart.SetKorvaneGrid(&grid);
        // The chart is read below without a turn of the event loop, so it has to be complete when
        // this call returns.
        control.UpdateAllProperties();
        const QStringList channels = LeafTexts(grid.VisibleColNodes());
        const QStringList regions = LeafTexts(grid.VisibleRowNodes());
        ASSERT_EQ(channels.size(), 4);
        ASSERT_EQ(regions.size(), 5);
        EXPECT_EQ(chart.Categories(), channels) << kind;
        // Two summaries (amount, quantity) for each region.
        ASSERT_EQ(chart.SeriesCount(), 10) << kind;
        const std::vector<TLegendEntry> legend = chart.LegendEntries();
        if (kind == csPie) {
            // Pies list their slices: the channels.
            ASSERT_EQ(legend.size(), 4u);
            for (size_t i = 0; i < 4; ++i)
                EXPECT_EQ(legend[i].Text, channels[int(i)]);
        } else {
            ASSERT_EQ(legend.size(), 10u) << kind;
            // An entry reads summary, function in brackets, then region. The first and last
            // entries pair the first summary with the first region and the second summary with the
            // last region.
            EXPECT_EQ(legend[0].Text, QStringLiteral("Сумма (Сумма) - ") + regions[0]);
            EXPECT_EQ(legend[9].Text, QStringLiteral("Количество (Сумма) - ") + regions[4]);
        }
        EXPECT_GT(InkPixels(chart.ToImage(QSize(640, 400))), 640 * 400 / 20) << kind;
        // The grid outlives this pass, so the chart is unbound from it before it goes.
        chart.SetKorvaneGrid(nullptr);
    }
}

TEST_F(DemoCube, SvgPicturesAreSvgDocuments) {
    const QString file = Out("demo.svg");
    // No option names the format: the ending of the output file alone selects SVG.
    const TRun r = RunCommand(cli::RunChart, {CubeFile(), "--type", "line", "-o", file});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray svg = f.readAll();
    EXPECT_TRUE(svg.contains("<svg")) << svg.left(200).toStdString();
    // The closing tag shows that the document was written to its end.
    EXPECT_TRUE(svg.contains("</svg>"));
}

TEST_F(DemoCube, BadArgumentsFailWithoutWritingAPicture) {
    // Message needs to be only a part of the error output, so the command may print more around
    // it.
    struct TCase {
        QStringList Args;
        int Code;
        const char* Message;
    };
    const QString png = Out("never.png");
    // The two codes keep two cases apart: kExitUsage for a command line that is wrong in itself,
    // kExitError for a well-formed one that fails on an unknown dimension or a folder that does
    // not exist.
    const TCase cases[] = {
        {{CubeFile()}, cli::kExitUsage, "chart needs -o OUT.png or -o OUT.svg"},
        {{CubeFile(), "-o", Out("x.jpg")},
         cli::kExitUsage,
         "the picture type must be .png or .svg"},
        {{CubeFile(), "-o", png, "--format", "csv"},
         cli::kExitUsage,
         "--format is not a chart option"},
        {{CubeFile(), "-o", png, "--type", "donut"},
         cli::kExitUsage,
         "--type takes bar, line, horbar, area, point, pie, not donut"},
        {{CubeFile(), "-o", png, "--filter", "max:x"}, cli::kExitUsage, "--filter takes none"},
        {{CubeFile(), "-o", png, "--size", "0x10"}, cli::kExitUsage, "--size takes WIDTHxHEIGHT"},
        {{CubeFile(), "-o", png, "--type"}, cli::kExitUsage, "--type needs a value"},
        {{"-o", png}, cli::kExitUsage, "chart needs a cube file"},
        // The pivot options are the pivot command's own.
        {{CubeFile(), "-o", png, "--rows", "Нет такого"},
         cli::kExitError,
         "unknown dimension \"Нет такого\""},
        {{CubeFile(), "-o", png, "--totals", "sideways"},
         cli::kExitUsage,
         "--totals takes first, last or none"},
        {{CubeFile(), "-o", Out("missing/folder/x.png")}, cli::kExitError, "missing/folder/x.png"},
    };
    // Only EXPECT is used here, so one failing row does not keep the others from running; the
    // joined arguments tell which row it was.
    for (const TCase& k : cases) {
        const TRun r = RunCommand(cli::RunChart, k.Args);
        EXPECT_EQ(r.Code, k.Code) << k.Args.join(' ').toStdString();
        EXPECT_TRUE(r.Err.contains(QString::fromUtf8(k.Message)))
            << k.Args.join(' ').toStdString() << ": " << r.Err.toStdString();
    }
    // Nearly all rows name this one file, so a single check after the loop covers them together.
    EXPECT_FALSE(QFile::exists(png));
    EXPECT_FALSE(QFile::exists(Out("x.jpg")));
}

TEST_F(DemoCube, PivotOptionsChangeWhatIsCharted) {
    // The cube, the flat look and the size are the same for each call, so two pictures can differ
    // only through the extra options.
    auto draw = [&](const QString& name, const QStringList& extra) {
        const QString file = Out(name);
        const TRun r =
            RunCommand(cli::RunChart, QStringList{CubeFile(), "-o", file, "--flat"} + extra);
        EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
        return QImage(file);
    };
    const QImage all = draw("all.png", {});
    const QImage hidden = draw("hidden.png", {"--hide", "Канал=Опт"});
    const QImage pivoted = draw("pivoted.png", {"--by", "rows"});
    // Without this check a missing first picture would count as different from the others, and the
    // comparisons below would pass for nothing.
    ASSERT_FALSE(all.isNull());
    EXPECT_NE(all, hidden);
    EXPECT_NE(all, pivoted);
    // The saved state of a chart's layout is the pivot command's.
    const QString state = Out("chart.state");
    // The chart saves its layout and the pivot command reads it back, so the hidden channel must
    // be gone from the table as well.
    const TRun saved = RunCommand(cli::RunChart, {CubeFile(), "-o", Out("s.png"), "--hide",
                                                  "Канал=Опт", "--save-state", state});
    ASSERT_EQ(saved.Code, 0) << saved.Err.toStdString();
    const TRun restored =
        RunCommand(cli::RunPivot, {CubeFile(), "--state", state, "--format", "csv"});
    ASSERT_EQ(restored.Code, 0) << restored.Err.toStdString();
    EXPECT_FALSE(restored.Out.contains(QStringLiteral("Опт")));
    // A channel that was not hidden must still be there; an empty table would satisfy the check
    // above on its own.
    EXPECT_TRUE(restored.Out.contains(QStringLiteral("Магазин")));
}

} // namespace
} // namespace kv::test
