// The program velmora as a user runs it: its command line, the picture of the window it writes
// without a display, and its one-line errors.
#include "support/viewerfixture.h"

#include "viewer/startup.h"
#include "viewer/viewergrid.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace cs;
using namespace cs::test;

namespace {

// Code stays -1 when the program did not start or did not end in time, and is -2 when it crashed;
// otherwise it is the program's own exit code. With -1 both texts are empty.
struct TRun {
    int Code = -1;
    QString Out;
    QString Err;
};

// Runs the built program as a separate process and blocks until it ends, so the tests see real
// exit codes and output streams.
TRun velmora(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display: the picture mode must not need one, whatever the caller's environment says.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The xcb platform needs a display, so with none set a run that writes a picture can succeed
    // only if the program does not depend on this setting.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VELMORA_VIEWER_EXE), args);
    TRun run;
    // False comes after two minutes without an end, and also at once if the program could not be
    // started.
    if (!p.waitForFinished(120000)) {
        p.kill();
        return run;
    }
    // QProcess gives a meaningful exit code only after a normal exit, so a crash gets a value of
    // its own.
    run.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    run.Out = QString::fromUtf8(p.readAllStandardOutput());
    run.Err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// Options and the cube file may come in either order. An option that takes a value fails without
// one, and --state also needs a cube file to apply to.
TEST(ViewerArgs, CommandLineForms) {
    struct Case {
        QStringList Args;
        QString Cube, State, Shot, Error;
        bool Help;
    } cases[] = {
        {{}, "", "", "", "", false},
        {{"a.cub"}, "a.cub", "", "", "", false},
        {{"a.cub", "--state", "s.cst", "--screenshot", "o.png"},
         "a.cub",
         "s.cst",
         "o.png",
         "",
         false},
        {{"--screenshot", "o.png", "a.cub"}, "a.cub", "", "o.png", "", false},
        {{"--help"}, "", "", "", "", true},
        {{"a.cub", "b.cub"}, "a.cub", "", "", "more than one cube file: b.cub", false},
        {{"--state"}, "", "", "", "--state needs a value", false},
        {{"--state", "s.cst"}, "", "s.cst", "", "--state needs a cube file", false},
        {{"--bogus"}, "", "", "", "unknown option --bogus", false},
    };
    for (const Case& c : cases) {
        const TViewerArgs a = ParseViewerArgs(c.Args);
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        EXPECT_EQ(a.Error, c.Error);
        // After an error only its text is promised; the other columns of such a row are not
        // compared.
        if (!c.Error.isEmpty())
            continue;
        EXPECT_EQ(a.CubeFile, c.Cube);
        EXPECT_EQ(a.StateFile, c.State);
        EXPECT_EQ(a.Screenshot, c.Shot);
        EXPECT_EQ(a.Help, c.Help);
    }
}

// Help goes to standard output with code 0, and a bad option to standard error with code 2. Code 1
// is what failures with files give, so a calling script can tell the two apart.
TEST(Program, HelpAndBadOptions) {
    const TRun help = velmora({"--help"});
    EXPECT_EQ(help.Code, 0);
    EXPECT_TRUE(help.Out.contains("usage: velmora [FILE.cub]")) << help.Out.toStdString();
    EXPECT_TRUE(help.Out.contains("--screenshot"));
    const TRun bad = velmora({"--nonsense"});
    EXPECT_EQ(bad.Code, 2);
    EXPECT_EQ(bad.Err, "velmora: unknown option --nonsense (velmora --help lists the options)\n");
}

// Takes one picture of the plain cube and one with a saved state, then compares them. Both must
// have the same size, so that a difference can come only from what is drawn.
TEST(Program, ScreenshotOfTheWindowWithoutADisplay) {
    TFiles files;
    const QString cube = files.SalesCube("a.cub", "Продажи");
    const QString png = files.Path("window.png");
    const TRun run = velmora({cube, "--screenshot", png});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    // Code 0 is not enough: warnings printed on the way would show up here as well.
    EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();
    QImage image(png);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(958, 568));
    // Something is drawn: the picture is not one colour.
    QSet<QRgb> colours;
    // Every seventh pixel each way gives 137 by 82 samples, enough to find text and lines without
    // reading the whole picture.
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 10);

    // A state file changes the picture: a view saved with another layout.
    {
        // This window lives in the test's own process and is gone at the end of the block, before
        // the program reads the state file it saved.
        TViewer v;
        v.cube.LoadCubeFromFile(cube);
        v.form->Grid()->GridInfo().MoveDim(2, kv::dgRow, 0);
        // The move may leave grid events in the queue; they are run before the state is saved.
        v.Settle();
        // Must be queued before the command: with no answer left the fake UI cancels the file
        // question.
        v.ui.FileAnswers.push_back(files.Path("view.cst"));
        v.form->SaveGridStateCommand();
        ASSERT_TRUE(QFile::exists(files.Path("view.cst")));
    }
    const QString withState = files.Path("state.png");
    const TRun stated =
        velmora({cube, "--state", files.Path("view.cst"), "--screenshot", withState});
    ASSERT_EQ(stated.Code, 0) << stated.Err.toStdString();
    QImage second(withState);
    ASSERT_EQ(second.size(), QSize(958, 568));
    EXPECT_NE(second, image);
}

// Each row fails at another stage: opening the cube, loading it, reading the state, writing the
// picture. The first three name the same picture path, which must still not exist after each run.
TEST(Program, ScreenshotErrorsAreOneLineAndWriteNothing) {
    TFiles files;
    const QString cube = files.SalesCube("a.cub", "x");
    files.Write("bad.cst", "not a state");
    const QString png = files.Path("never.png");
    struct Case {
        QStringList Args;
        QString Fragment;
    } cases[] = {
        {{files.Path("missing.cub"), "--screenshot", png},
         "Ошибка при попытке открыть файл " + files.Path("missing.cub")},
        {{files.DamagedCube("half.cub"), "--screenshot", png},
         "Ошибка при попытке загрузить файл " + files.Path("half.cub") + ": "},
        {{cube, "--state", files.Path("bad.cst"), "--screenshot", png},
         "velmora: " + files.Path("bad.cst") + ": "},
        {{cube, "--screenshot", files.Path("no/such/folder/x.png")}, "x.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TRun run = velmora(c.Args);
        EXPECT_EQ(run.Code, 1);
        // One line break means that a message of several lines has to be joined into one. In the
        // damaged cube's row the ": " after the file name is where the reason follows.
        EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(c.Fragment)) << run.Err.toStdString();
        EXPECT_FALSE(QFile::exists(png));
    }
}

} // namespace

namespace {

// The desktop entry starts the program on the kinds of file it opens, as the MIME package
// names them.
TEST(DesktopEntry, StartsTheViewerOnItsFileKinds) {
    QFile entry(QStringLiteral(VELMORA_SOURCE_DIR "/src/viewer/velmora.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    QMap<QString, QString> keys;
    const QStringList lines = QString::fromUtf8(entry.readAll()).split('\n');
    ASSERT_EQ(lines.value(0), "[Desktop Entry]");
    for (const QString& line : lines.mid(1))
        if (const qsizetype eq = line.indexOf('='); eq > 0)
            keys[line.left(eq)] = line.mid(eq + 1);
    EXPECT_EQ(keys["Type"], "Application");
    // %f stands for a single file, which suits a command line that refuses a second cube.
    EXPECT_EQ(keys["Exec"], "velmora %f");
    EXPECT_FALSE(keys["Name"].isEmpty());
    // Such lists usually end with a semicolon, which would otherwise add an empty last type.
    const QStringList types = keys["MimeType"].split(';', Qt::SkipEmptyParts);

    QFile mime(QStringLiteral(VELMORA_SOURCE_DIR "/src/viewer/velmora-mime.xml"));
    ASSERT_TRUE(mime.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&mime);
    QStringList declared, globs;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // name() leaves out any namespace prefix, so plain element names are enough.
        if (xml.name() == QLatin1String("mime-type"))
            declared << xml.attributes().value("type").toString();
        if (xml.name() == QLatin1String("glob"))
            globs << xml.attributes().value("pattern").toString();
    }
    // A parse error also ends the loop, so without this check a broken file could pass for a short
    // one.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // The lists must agree in order as well as in content.
    EXPECT_EQ(types, declared);
    EXPECT_EQ(globs, (QStringList{"*.cub", "*.cst"}));
    for (const QString& glob : globs)
        EXPECT_TRUE(IsViewerFile("x" + glob.mid(1))) << glob.toStdString();
}

} // namespace
