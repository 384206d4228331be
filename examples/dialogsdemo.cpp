// velmora-dialogs: the grid's dialogs over a cube file, on their own. A window lists a button
// per dimension (the dimension values dialog) and one for the summaries dialog; each dialog's
// outcome is printed on the standard output.
//
// Usage: velmora-dialogs FILE.cub [--calc NAME=FORMULA ...] [--dimension NAME [--at X,Y]]
//                                  [--summaries] [--formula NAME]
//   --calc adds a calculated summary to the grid first; --dimension opens the dimension values
//   dialog of that dimension (display or field name) at once, at the screen point of --at;
//   --summaries opens the summaries dialog at once; --formula the formula editor on the
//   calculated summary NAME. With one of these the program ends when the dialog closes.
#include "engine/korvane.h"
#include "engine/summarysettings.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "grid/dimvaluesdialog.h"
#include "grid/formulaeditor.h"
#include "grid/summariesdialog.h"
#include "view/dimensionstate.h"
#include "view/dimensionstates.h"
#include "view/pivotinfo.h"

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <optional>

namespace {

using namespace kv;

// Tells what the dialog reported in its arguments, after Cancel as well as OK. The old display
// name is printed only when the name changed.
void printClose(const TCloseDimensionEditorArgs& a, bool accepted) {
    std::printf("%s: display name %s%s, attribute %s, sort %s, filter %s, groups %s, "
                "hierarchy %s, names %s\n",
                accepted ? "OK" : "Cancel", a.DisplayNameChanged ? "changed from " : "kept",
                a.DisplayNameChanged ? qPrintable(a.OldDisplayName) : "",
                a.AttributeChanged ? "changed" : "kept", a.SortTypeChanged ? "changed" : "kept",
                a.FilterChanged ? "changed" : "kept", a.GroupsChanged ? "changed" : "kept",
                a.MemberHierarchyChanged ? "changed" : "kept",
                a.MemberNamesChanged ? "changed" : "kept");
    // Standard output is buffered in blocks when it goes to a pipe; the flush lets a reader see
    // the outcome as soon as the dialog closes.
    std::fflush(stdout);
}

bool runDimension(QWidget* parent, TGridInfo& grid, int dimID, std::optional<QPoint> at) {
    TCloseDimensionEditorArgs args;
    const bool ok = ExecuteDimValuesEditor(parent, grid, dimID, at, &args);
    printClose(args, ok);
    return ok;
}

bool runSummaries(QWidget* parent, TGridInfo& grid) {
    const bool ok = ExecuteSummariesDialog(parent, grid);
    std::printf("%s: %d summaries\n", ok ? "OK" : "Cancel", grid.SummarySettings().Count());
    for (int i = 0; i < grid.SummarySettings().Count(); ++i) {
        const TSummaryInfo& s = grid.SummarySettings()[i];
        // One format serves both kinds: a summary that is not calculated fills the last two places
        // with empty strings.
        std::printf("  %s%s%s\n", qPrintable(s.DisplayName()), s.Calculated() ? " = " : "",
                    s.Calculated() ? qPrintable(s.Formula()) : "");
    }
    std::fflush(stdout);
    return ok;
}

// The argument after the first occurrence of name, or an empty string when name is absent or comes
// last. The callers take empty as "not given". Options that repeat, such as --calc, need their own
// loop.
QString optionValue(const QStringList& args, const QString& name) {
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
}

} // namespace

// Exit codes: 0 when the dialog was accepted, 1 when the file, a dimension or a calculated summary
// fails or is not found, 2 for wrong usage, 3 when the dialog was cancelled. Without a dialog
// option the result is that of the event loop.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args[1].startsWith(QStringLiteral("--"))) {
        std::fprintf(stderr, "usage: velmora-dialogs FILE.cub [--calc NAME=FORMULA ...] "
                             "[--dimension NAME [--at X,Y]] [--summaries] [--formula NAME]\n");
        return 2;
    }
    // The grid is given the cube's address, so the cube is declared first and thus destroyed last.
    TCustomKorvane cube;
    TGridInfo grid;
    try {
        cube.LoadFromFile(args[1]);
        grid.SetCube(&cube);
        // Starts at 2, after the program name and the file. The bound leaves room for the value,
        // so i + 1 is a valid index.
        for (int i = 2; i + 1 < args.size(); ++i) {
            if (args[i] != QStringLiteral("--calc"))
                continue;
            const QString def = args[i + 1];
            // Split at the first '=', so the formula may contain more of them: "A=B=C" gives name
            // A and formula "B=C". The test below rejects both a missing sign (-1) and an empty
            // name (0).
            const qsizetype eq = def.indexOf(u'=');
            if (eq <= 0) {
                std::fprintf(stderr, "--calc needs NAME=FORMULA\n");
                return 2;
            }
            grid.SummarySettings().AddSummary(def.left(eq), def.mid(eq + 1));
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(args[1]), qPrintable(e.Message()));
        return 1;
    }

    const QString dimension = optionValue(args, QStringLiteral("--dimension"));
    if (!dimension.isEmpty()) {
        // The display name is tried first, so it wins when the text is also the field name of
        // another dimension.
        TDimensionState* state = grid.DimensionStates().FindDisplayName(dimension);
        if (!state)
            state = grid.DimensionStates().FindFieldName(dimension);
        if (!state) {
            std::fprintf(stderr, "no dimension %s\n", qPrintable(dimension));
            return 1;
        }
        std::optional<QPoint> at;
        // "120,80" gives two parts and a point. Without --at the split gives a single empty part,
        // and the dialog gets no position.
        const QStringList xy = optionValue(args, QStringLiteral("--at")).split(u',');
        if (xy.size() == 2)
            at = QPoint(xy[0].toInt(), xy[1].toInt());
        return runDimension(nullptr, grid, state->DimID(), at) ? 0 : 3;
    }
    // The options are tested in the order --dimension, --summaries, --formula, and the first one
    // found decides: the others are not looked at.
    if (args.contains(QStringLiteral("--summaries")))
        return runSummaries(nullptr, grid) ? 0 : 3;
    const QString formula = optionValue(args, QStringLiteral("--formula"));
    if (!formula.isEmpty()) {
        TSummaryInfo* s = grid.SummarySettings().FindDisplayName(formula);
        // A summary that is not calculated has no formula to edit, so it is refused like an
        // unknown name.
        if (!s || !s->Calculated()) {
            std::fprintf(stderr, "no calculated summary %s\n", qPrintable(formula));
            return 1;
        }
        // An empty optional means Cancel. An accepted but empty text still counts as OK, since the
        // tests ask whether there is a value, not what it holds.
        const std::optional<QString> text =
            TfmFormula::ShowFormulaWindow(nullptr, grid.SummarySettings(), *s, grid.FunctionDefs());
        std::printf("%s%s\n", text ? "OK: " : "Cancel", text ? qPrintable(*text) : "");
        return text ? 0 : 3;
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("velmora-dialogs: ") + args[1]);
    // The layout and the buttons are children of window and are deleted with it, so the plain new
    // needs no delete.
    auto* layout = new QVBoxLayout(&window);
    for (int i = 0; i < grid.DimensionStates().Count(); ++i) {
        TDimensionState& state = grid.DimensionStates()[i];
        auto* button = new QPushButton(state.DisplayName(), &window);
        layout->addWidget(button);
        // The handler keeps the ID by value, because this local is gone when the button is
        // clicked. It may hold window and grid by reference, as both outlive app.exec().
        const int dimID = state.DimID();
        QObject::connect(button, &QPushButton::clicked, &window, [&window, &grid, button, dimID] {
            // The lower left corner of the button in screen coordinates, so the dialog is asked to
            // open just below it.
            runDimension(&window, grid, dimID, button->mapToGlobal(QPoint(0, button->height())));
            // The dialog can change the display name, so the caption is read again after it
            // closes.
            button->setText(grid.DimensionStates()[dimID].DisplayName());
        });
    }
    auto* summaries = new QPushButton(GetMessageText(kvSummariesNode), &window);
    layout->addWidget(summaries);
    QObject::connect(summaries, &QPushButton::clicked, &window,
                     [&window, &grid] { runSummaries(&window, grid); });
    window.show();
    return app.exec();
}
