// velmora-cube build: a cube description document and a source become a cube file.

#include "cli/commandhelp.h"
#include "cli/cubecommands.h"
#include "cli/language.h"
#include "cli/sources.h"
#include "data/csvdataset.h"
#include "data/datasetregistry.h"
#include "engine/cubemapxml.h"
#include "engine/datefields.h"
#include "engine/korvane.h"
#include "foundation/blockcompressor.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace kv::cli {

namespace {

// Set by the signal handler and polled by Watch and by RunBuild after the build. volatile
// sig_atomic_t is the type C++ lets a handler write while the interrupted code reads it.
volatile std::sig_atomic_t gInterrupted = 0;

// Does nothing but raise the flag: allocating, printing or throwing is not allowed in a signal
// handler, so the actual stop happens in normal code at the next poll.
extern "C" void onInterrupt(int) {
    gInterrupted = 1;
}

// Row counter and save progress on a terminal, at most ten times a second; Ctrl-C asks the
// build or the save to stop at its next report.
class TTerminalProgress : public TBuildProgress {
public:
    // Both references are kept, not copied, so the stream and the watcher must outlive this
    // object. The terminal test is made on stderr, so err is expected to be that stream; when
    // stderr is redirected, no progress text is written but phases and cancelling still work.
    TTerminalProgress(QTextStream& err, const TBuildWatcher& watcher)
        : FErr(err), FWatcher(watcher), FTty(isatty(fileno(stderr)) != 0) {
        // Started here so that the first progress line waits 100 ms too; a build shorter than that
        // shows nothing.
        FClock.start();
    }
    // Wipes the progress line so that the next message starts on a clean one. Clearing FShown
    // makes a second call harmless, which RunBuild relies on as several of its paths call it.
    void Finish() {
        if (FTty && FShown)
            FErr << "\r\033[K" << Qt::flush;
        FShown = false;
    }
    // Whether the last caption was the fact table's. It stays as it was after an exception, so
    // RunBuild can ask it in its error handling.
    bool ReadingFacts() const { return FReadingFacts; }
    // A phase reached; a cancel request is taken from Ctrl-C.
    void Watch(TBuildPhase phase) {
        // An empty std::function would throw when called, so a caller may pass no watcher.
        if (FWatcher)
            FWatcher(phase);
        // Cancel is asked for again at each report while the flag is up. The build or save then
        // ends in an exception, and RunBuild looks at Canceled() to tell it from a real failure.
        if (gInterrupted)
            Cancel();
    }
    void Saving(int64_t done, int64_t total) {
        // Comes before the throttle, so Ctrl-C is noticed at each report, not just at those that
        // are drawn.
        Watch(TBuildPhase::Saving);
        // The total is tested before it is used as a divisor below: an unknown or zero total draws
        // nothing.
        if (FTty && total > 0 && FClock.elapsed() >= 100) {
            FClock.restart();
            // Integer division rounds down: 37 of 150 gives 24%. The carriage return and the erase
            // sequence replace the previous text on the same line.
            FErr << "\r\033[Ksaving " << done * 100 / total << '%' << Qt::flush;
            FShown = true;
        }
    }

protected:
    // The row number is ignored because the text already comes ready to show. Watch runs first for
    // the same reason as in Saving: it must not depend on the terminal or on the clock.
    void Report(int64_t, const QString& text) override {
        Watch(TBuildPhase::Reading);
        if (!FTty || FClock.elapsed() < 100)
            return;
        FClock.restart();
        FErr << "\r\033[K" << Caption() << ' ' << text << Qt::flush;
        FShown = true;
    }
    void CaptionChanged(const QString& caption) override {
        // The phase is recognised by its translated caption, so this must run under the same
        // message language as the code that set the caption. RunBuild fixes the language before it
        // creates the cube.
        FReadingFacts = caption == GetMessageText(kvReadingFactTable);
    }

private:
    QTextStream& FErr;
    const TBuildWatcher& FWatcher;
    bool FTty;
    bool FShown = false;
    bool FReadingFacts = false;
    QElapsedTimer FClock;
};

// The parsed command line. An empty string means the option was not given; the other members start
// with the value that applies without their option.
struct TBuildArgs {
    QString Map;
    QString Source;
    QString Query;
    QString Schema;
    // Raw NAME=SOURCE texts, one for each --table; RunBuild splits and checks them when it opens
    // the tables.
    QStringList Tables;
    QString Description;
    QString Output;
    TCsvEncoding Encoding = TCsvEncoding::Auto;
    bool DateFields = false;
    TLanguage Language = TLanguage::Russian;
    bool NullsMissing = false;                // --nulls missing
    int CompressionLevel = kZlibDefaultLevel; // --compression
};

// The encoding given applies to every CSV file the build reads.
void setCsvEncoding(TDataSet* dataSet, TCsvEncoding encoding) {
    // The cast gives null for a source of another kind, which is then left alone, so callers need
    // not check what they opened.
    if (auto* csv = dynamic_cast<TCsvDataSet*>(dataSet))
        csv->SetEncoding(encoding);
}

// Walks the arguments once and stops at the first error, with its text in error and a possibly
// half filled a that the caller must not use. A repeated text option keeps its last value, while
// --table collects them all.
bool parseArgs(const QStringList& args, TBuildArgs& a, QString& error) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& opt = args[i];
        // Takes the argument after the option and moves i onto it, so the loop goes on behind the
        // value. The next argument is taken as it stands: in "--map --source x" the map would be
        // "--source".
        auto value = [&](QString& target) {
            if (i + 1 >= args.size()) {
                error = opt + QStringLiteral(" needs a value");
                return false;
            }
            target = args[++i];
            return true;
        };
        // Declared outside the chain because value needs a string to fill; a fresh one each round
        // keeps the tables apart.
        QString table;
        if (opt == QLatin1String("--map")) {
            if (!value(a.Map))
                return false;
        } else if (opt == QLatin1String("--source")) {
            if (!value(a.Source))
                return false;
        } else if (opt == QLatin1String("--query")) {
            if (!value(a.Query))
                return false;
        } else if (opt == QLatin1String("--schema")) {
            if (!value(a.Schema))
                return false;
        } else if (opt == QLatin1String("--table")) {
            if (!value(table))
                return false;
            a.Tables.append(table);
        } else if (opt == QLatin1String("--encoding")) {
            QString name;
            if (!value(name))
                return false;
            if (!ParseCsvEncodingOption(name, a.Encoding, error))
                return false;
        } else if (opt == QLatin1String("--date-fields")) {
            a.DateFields = true;
        } else if (opt == QLatin1String("--nulls")) {
            QString mode;
            if (!value(mode))
                return false;
            // Checked before the flag is set, so a misspelt mode is refused instead of silently
            // meaning zero.
            if (mode != QLatin1String("zero") && mode != QLatin1String("missing")) {
                error = QStringLiteral("--nulls takes zero or missing, not %1").arg(mode);
                return false;
            }
            // Assigned rather than just raised, so that a later "--nulls zero" undoes an earlier
            // "--nulls missing".
            a.NullsMissing = mode == QLatin1String("missing");
        } else if (opt == QLatin1String("--compression")) {
            QString level;
            if (!value(level))
                return false;
            if (level != QLatin1String("fastest") && level != QLatin1String("default")) {
                error = QStringLiteral("--compression takes fastest or default, not %1").arg(level);
                return false;
            }
            a.CompressionLevel =
                level == QLatin1String("fastest") ? kZlibFastestLevel : kZlibDefaultLevel;
        } else if (opt == QLatin1String("--lang")) {
            QString name;
            if (!value(name))
                return false;
            if (!LanguageFromName(name, a.Language)) {
                error = QStringLiteral("--lang takes ru or en, not %1").arg(name);
                return false;
            }
        } else if (opt == QLatin1String("--description")) {
            if (!value(a.Description))
                return false;
        } else if (opt == QLatin1String("-o") || opt == QLatin1String("--output")) {
            if (!value(a.Output))
                return false;
        } else {
            error = QStringLiteral("unknown option %1").arg(opt);
            return false;
        }
    }
    // Tests for emptiness, not presence, so an option given with an empty string counts as missing
    // too.
    if (a.Map.isEmpty() || a.Source.isEmpty() || a.Output.isEmpty()) {
        error = QStringLiteral("build needs --map, --source and -o");
        return false;
    }
    return true;
}

} // namespace

// Works from cheap checks to costly steps: arguments, paths, description, sources, cube map, then
// the build and the save. Returns 0 on success or help, kExitUsage for a bad command line,
// kExitCancelled after Ctrl-C and kExitError for the failures in between. The result line goes to
// out; errors, progress and the note on empty values go to err.
int RunBuild(const QStringList& args, QTextStream& out, QTextStream& err,
             const TBuildWatcher& watcher) {
    // Asked before parsing, so that help works without the required options.
    if (WantsHelp(args)) {
        out << CommandHelp(QStringLiteral("build"));
        return 0;
    }
    // The whole command: the description and the source opened, the build, the save.
    QElapsedTimer wholeClock;
    wholeClock.start();
    TBuildArgs a;
    QString usageError;
    if (!parseArgs(args, a, usageError)) {
        err << "velmora-cube build: " << usageError << '\n';
        return kExitUsage;
    }
    // Must be a named object that lives to the end of the function: messages fetched during the
    // build and the save depend on it. Usage errors are printed before it exists.
    const TLanguageScope language(a.Language);
    // Prints the message as one line and hands back the exit code, so that each failure can be a
    // single return statement.
    auto fail = [&](const QString& message) {
        err << "velmora-cube: " << OneLine(message) << '\n';
        return kExitError;
    };

    if (!QFileInfo(a.Map).isFile())
        return fail(QStringLiteral("%1: no such file").arg(a.Map));
    // The output's folder is checked before the build: a long build must not end in an error
    // that was known from the start.
    const QFileInfo output(a.Output);
    if (output.isDir())
        return fail(QStringLiteral("%1: is a folder").arg(a.Output));
    // The absolute path makes a bare name such as sales.cube check the current folder.
    const QFileInfo outputFolder(output.absolutePath());
    if (!outputFolder.isDir())
        return fail(QStringLiteral("%1: no such folder").arg(output.absolutePath()));
    if (!outputFolder.isWritable())
        return fail(QStringLiteral("%1: the folder is not writable").arg(output.absolutePath()));
    // The cube replaces the output file: it must not be one of the inputs, whatever path or
    // link names it.
    auto overwritesInput = [&](const QString& input, const QString& what) {
        // Gives 0 when there is no clash, otherwise the exit code of fail. The callers test the
        // result as a condition, so kExitError has to stay non-zero. An input with no path is
        // skipped, as when --schema was not given.
        return !input.isEmpty() && SameFile(a.Output, input)
                   ? fail(
                         QStringLiteral("%1: is %2; -o must name another file").arg(a.Output, what))
                   : 0;
    };
    if (const int code = overwritesInput(a.Map, QStringLiteral("the cube description (--map)")))
        return code;
    if (const int code = overwritesInput(a.Schema, QStringLiteral("the schema (--schema)")))
        return code;

    QFile mapFile(a.Map);
    if (!mapFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1: %2").arg(a.Map, mapFile.errorString()));
    const QString mapText = QString::fromUtf8(mapFile.readAll());
    mapFile.close();
    // A file of nothing but white space is caught here with a clear message, before it reaches the
    // XML reader.
    if (mapText.trimmed().isEmpty())
        return fail(QStringLiteral("%1: the cube description is empty").arg(a.Map));

    // Column types of a CSV source: given, the file is read once instead of twice (inferring
    // the types is a pass of its own).
    TCsvSchema schema;
    if (!a.Schema.isEmpty()) {
        try {
            // Read before any source is opened, so that a bad schema file is reported by its own
            // message and not as an error of the source.
            schema = ReadCsvSchema(a.Schema);
        } catch (const Exception& e) {
            return fail(e.Message());
        }
    }

    // Lives outside the try block, like source and tables, because the cube built further down
    // still reads through them. All three are declared before the cube and so outlive it.
    TDataSetRegistry registry;
    TOpenedSource source;
    std::vector<TOpenedSource> tables;
    // Follows the source being worked on, so that the one catch below can name the right one: it
    // is switched to each table in turn and back to the main source afterwards.
    QString failing = a.Source; // the source an error below belongs to
    try {
        source = MakeSource(a.Source, QStringLiteral("source"), a.Query);
        setCsvEncoding(source.DataSet.get(), a.Encoding);
        // Has to come before the source is opened, since the given types stand in for the pass
        // that infers them.
        if (!schema.Empty())
            SetCsvSchema(source, schema);
        // Dimension tables that --table does not name are looked for beside the description, not
        // in the current folder, and are read with the same encoding.
        registry.SetCsvFolder(QFileInfo(a.Map).absolutePath(), a.Encoding);
        // Lets the registry use the database connection of the main source, if that source has
        // one.
        if (source.Connection)
            registry.SetDatabase(source.Connection);
        for (const QString& t : a.Tables) {
            // Splits at the first equals sign, so the source may contain more of them:
            // "Shops=a=b.csv" gives the name Shops and the source a=b.csv. Position 0 (no name)
            // and -1 (no sign) are both refused.
            const qsizetype eq = t.indexOf(QLatin1Char('='));
            if (eq <= 0)
                return fail(QStringLiteral("--table %1: expected NAME=SOURCE").arg(t));
            failing = t.mid(eq + 1);
            TOpenedSource table = MakeSource(failing, t.left(eq));
            setCsvEncoding(table.DataSet.get(), a.Encoding);
            // The registry gets a plain pointer while the ownership moves into tables on the next
            // line. The move leaves the data set at its address, so the pointer stays valid as
            // long as tables does.
            registry.Add(t.left(eq), table.DataSet.get());
            tables.push_back(std::move(table));
        }
        failing = a.Source;
        // Year_F, Quarter_F, Month_F, ... for every date field F, before the map names them.
        if (a.DateFields)
            BuildDateFields(*source.DataSet);
        source.DataSet->Open();
    } catch (const Exception& e) {
        return fail(QStringLiteral("%1: %2").arg(SourceDisplayName(failing), e.Message()));
    }
    // The file paths are known once the sources have been made, which is why these inputs are
    // checked later than the map and the schema, though still before anything is written.
    if (const int code = overwritesInput(source.FilePath, QStringLiteral("the source (--source)")))
        return code;
    for (const TOpenedSource& table : tables) {
        const QString what =
            QStringLiteral("the dimension table %1 (--table)").arg(table.DataSet->Name());
        if (const int code = overwritesInput(table.FilePath, what))
            return code;
    }
    try {
        source.DataSet->Open();
    } catch (const Exception& e) {
        return fail(QStringLiteral("%1: %2").arg(SourceDisplayName(a.Source), e.Message()));
    }
    try {
        // Called after the source is open, and also without --schema, when the schema is empty.
        CheckCsvSchema(source, schema, a.Schema);
    } catch (const Exception& e) {
        return fail(e.Message());
    }

    // From here on Ctrl-C stops the build at its next progress report instead of the process.
    gInterrupted = 0;
    struct sigaction action {
    }, previous{};
    // The braces above zero the structure, so no flags are set and the one-argument handler form
    // is used.
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous);
    // Puts the earlier handler back on every way out of the function, early returns and exceptions
    // included. It is declared before the cube, so it runs after the cube is gone; previous is
    // declared earlier still and is valid when the destructor reads it.
    struct TRestoreSignal {
        struct sigaction* Previous;
        ~TRestoreSignal() { sigaction(SIGINT, Previous, nullptr); }
    } restoreSignal{&previous};

    TCustomKorvane cube;
    TTerminalProgress progress(err, watcher);
    cube.SetProgress(&progress);
    // Errors after the last fact was read (member counts, ranges) belong to no source row.
    bool factsRead = false;
    // Marks the boundary for the error text: an exception after this point is no longer blamed on
    // a source row, even if the caption still says that facts are being read.
    cube.AfterReadFactTable = [&](TCustomKorvane&, int64_t) {
        factsRead = true;
        progress.Watch(TBuildPhase::Building);
    };
    cube.OnSaveProgress = [&](const TCustomKorvane&, int64_t done, int64_t total) {
        progress.Saving(done, total);
    };
    // Clears the progress line first, or the message would be written onto the end of it.
    auto cancelled = [&](const QString& message) {
        progress.Finish();
        err << "velmora-cube: " << OneLine(message) << '\n';
        return kExitCancelled;
    };
    cube.Options().SetNullSummariesMissing(a.NullsMissing);
    cube.SetDataSet(source.DataSet.get());
    try {
        cube.BuildDimensionMap();
        const TCubeMapLoadResult loaded = LoadMapFromXML(cube, mapText, registry.Resolver());
        // Names the description uses but the source or the registry lacks come back as lists, so
        // one run reports all the unknown fields together. They are checked before the build, when
        // no facts have been read yet.
        if (!loaded.UnknownFields.isEmpty())
            return fail(QStringLiteral("%1: the source has no field %2")
                            .arg(a.Map, loaded.UnknownFields.join(QStringLiteral(", "))));
        if (!loaded.UnknownTables.isEmpty())
            return fail(QStringLiteral("%1: unknown dimension table %2 (give it with --table "
                                       "NAME=SOURCE or put NAME.csv beside the description)")
                            .arg(a.Map, loaded.UnknownTables.join(QStringLiteral(", "))));
    } catch (const Exception& e) {
        return fail(QStringLiteral("%1: %2").arg(a.Map, e.Message()));
    }

    QElapsedTimer clock;
    clock.start();
    try {
        // This call runs the whole build; the progress object and the callbacks set above are
        // called from inside it.
        cube.SetActive(true);
    } catch (const Exception& e) {
        // A cancel arrives as an exception like any failure, so the progress object is asked which
        // it was before a source row is blamed.
        if (progress.Canceled())
            return cancelled(e.Message());
        progress.Finish();
        // The row that failed has not been counted yet: after 41 processed rows the message names
        // row 42.
        if (progress.ReadingFacts() && !factsRead)
            return fail(QStringLiteral("%1: source row %2: %3")
                            .arg(SourceDisplayName(a.Source))
                            .arg(progress.ProcessedRows() + 1)
                            .arg(e.Message()));
        return fail(e.Message());
    }
    progress.Finish();
    // Taken before the save so that the two times in the result line do not overlap.
    const qint64 buildMs = clock.elapsed();
    // Ctrl-C after the last progress report of the build (the members and ranges are
    // completed without one): nothing is saved.
    if (gInterrupted)
        return cancelled(GetMessageText(kvUserCanceledError));
    cube.UnsetDataSet(true);
    QElapsedTimer saveClock;
    saveClock.start();
    try {
        // Set before SaveToFileW, which does the compressing as it writes.
        cube.SetSaveCompressionLevel(a.CompressionLevel);
        cube.SaveToFileW(a.Output, a.Description);
    } catch (const Exception& e) {
        if (progress.Canceled())
            return cancelled(e.Message());
        progress.Finish();
        return fail(e.Message());
    }
    progress.Finish();
    // What became of the empty values of the summaries, when there were any.
    const std::vector<int64_t>& empty = cube.EmptySummaryValues();
    // Silent when all counts are zero. Once any is above zero, each summary is listed, so counts
    // of 0 and 12 print both and show which summary was affected.
    if (std::any_of(empty.begin(), empty.end(), [](int64_t n) { return n > 0; })) {
        QStringList counts;
        // Bounded by both sizes, so a list of counts shorter than the summaries is not read past
        // its end.
        for (int s = 0; s < cube.Summaries().Count() && s < static_cast<int>(empty.size()); ++s)
            counts.append(QStringLiteral("%1 %2")
                              .arg(cube.Summaries()[s].FDisplayName)
                              .arg(empty[static_cast<size_t>(s)]));
        err << "velmora-cube build: empty values: " << counts.join(QStringLiteral(", "))
            << (a.NullsMissing ? " (kept as missing values, which every function skips)"
                               : " (stored as 0; --nulls missing keeps them missing)")
            << '\n';
    }
    out << a.Output << ": " << cube.FactTable().Count() << " facts, " << cube.Dimensions().Count()
        << " dimensions, " << cube.Summaries().Count() << " summaries (built in " << buildMs
        << " ms, saved in " << saveClock.elapsed() << " ms; " << wholeClock.elapsed()
        << " ms in all)\n";
    return 0;
}

} // namespace kv::cli
