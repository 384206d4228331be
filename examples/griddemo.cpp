// velmora-griddemo: the grid engine on its own, over a grid of 1,000,000 rows × 200 columns
// whose cells show their coordinates. Cells can be edited (F2, Return or typing); edited
// texts are kept in memory. Column widths can be changed by dragging in the header row.
//
// Usage: velmora-griddemo [--rows N] [--cols N] [--screenshot FILE.png]
//   --screenshot shows the window, selects a few cells, opens the editor, saves a picture of
//   the window into FILE.png and quits.
#include "grid/inplaceedit.h"
#include "grid/gridengine.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>

namespace {

// A grid that stores nothing per cell except edits: the texts come from the coordinates, and
// Edited overrides them where it has an entry. So the default 200 million cells take no memory for
// their texts.
class TCoordGrid : public kv::TCustomInternalGrid {
public:
    explicit TCoordGrid(QWidget* parent) : kv::TCustomInternalGrid(parent) {}
    QHash<quint64, QString> Edited;

protected:
    // The row goes into the upper 32 bits and the column into the lower: column 5, row 2 gives 2 *
    // 2^32 + 5 = 8589934597. The casts to uint32_t keep the sign of a negative column from
    // spreading into the row's bits.
    static quint64 keyOf(int c, int r) { return (quint64(uint32_t(r)) << 32) | uint32_t(c); }

    // Row 0 and column 0 are headers and show their own number without a look at Edited; only the
    // other cells can show an edited text.
    void DrawCell(QPainter& p, int c, int r, const QRect& rect, kv::TGridDrawState state) override {
        QString text;
        if (r == 0 && c == 0)
            text = QStringLiteral("Строка");
        else if (r == 0)
            text = QString::number(c);
        else if (c == 0)
            text = QString::number(r);
        else
            text = Edited.value(keyOf(c, r), QStringLiteral("%1:%2").arg(c).arg(r));
        // The focused cell keeps the normal text colour even though it is part of the selection.
        p.setPen(palette().color((state & kv::gdSelected) && !(state & kv::gdFocused)
                                     ? QPalette::HighlightedText
                                     : QPalette::Text));
        const int align =
            (state & kv::gdFixed) ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter;
        p.drawText(rect.adjusted(2, 0, -2, 0), align, text);
    }
    // Uses the same key and the same default text as DrawCell, so the editor starts with what the
    // cell shows.
    QString GetEditText(int c, int r) override {
        return Edited.value(keyOf(c, r), QStringLiteral("%1:%2").arg(c).arg(r));
    }
    // An emptied text is kept as an empty string, so the cell then stays blank and does not fall
    // back to its coordinates.
    void SetEditText(int c, int r, const QString& v) override { Edited[keyOf(c, r)] = v; }
};

// The fallback applies when the option is absent or has no argument after it. A value that is not
// a number gives 0, not the fallback.
int intArg(const QStringList& args, const QString& name, int fallback) {
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rows = intArg(args, QStringLiteral("--rows"), 1000000);
    const int cols = intArg(args, QStringLiteral("--cols"), 200);
    const int shotAt = args.indexOf(QStringLiteral("--screenshot"));
    // Stays empty without --screenshot or without a file name after it, and the program then runs
    // as an ordinary window.
    const QString shot = shotAt >= 0 && shotAt + 1 < args.size() ? args[shotAt + 1] : QString();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("velmora-griddemo"));
    auto* grid = new TCoordGrid(&window);
    auto* status = new QLabel(&window);
    window.setCentralWidget(grid);
    window.statusBar()->addWidget(status);
    try {
        // One more than asked for, to make room for the header: 200 columns become 201, and data
        // columns 1 to 200 have the index they show.
        grid->SetColCount(cols + 1);
        grid->SetRowCount(rows + 1);
        grid->SetFixedCols(1);
        grid->SetFixedRows(1);
    } catch (const std::exception& e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    grid->SetDefaultColWidth(80);
    grid->SetColWidths(0, 110);
    // Added to the options already set, so that the grid keeps its defaults.
    grid->SetOptions(grid->Options() | kv::zgEditing);
    // Matches the signature of OnTopLeftChanged, so it is assigned there directly. The click event
    // passes a second argument and needs the wrapper below. The pointers are captured by value.
    auto showPosition = [grid, status](QObject*) {
        const kv::TGridRect s = grid->Selection();
        status->setText(QStringLiteral("Ячейка %1:%2   выделение %3:%4 – %5:%6   первая строка %7")
                            .arg(grid->Col())
                            .arg(grid->Row())
                            .arg(s.Left)
                            .arg(s.Top)
                            .arg(s.Right)
                            .arg(s.Bottom)
                            .arg(grid->TopRow()));
    };
    grid->OnTopLeftChanged = showPosition;
    grid->OnInternalGridClick = [showPosition](QObject* sender, kv::TEventArgs&) {
        showPosition(sender);
    };
    window.resize(1000, 640);
    window.show();
    grid->setFocus();
    // Fills the status bar before the first scroll or click calls the handler.
    showPosition(grid);

    if (!shot.isEmpty()) {
        // Focus arrives asynchronously on X11: activate first, act on the next timer.
        window.activateWindow();
        // The captures by reference hold because both timers fire inside app.exec() below, while
        // the locals of main still exist.
        QTimer::singleShot(300, &window, [&] {
            grid->SetTopRow(499990);
            grid->SetSelection({3, 499993, 5, 499997});
            grid->SetColWidths(4, 140);
            showPosition(grid);
            grid->MyShowEditor();
            // Only the editor's text is set here; the picture is taken with the editor still
            // holding it.
            if (grid->InplaceEditor())
                grid->InplaceEditor()->setText(QStringLiteral("правка"));
            // The second delay returns to the event loop, so that pending layout and paint events
            // are handled before the picture is taken.
            QTimer::singleShot(300, &window, [&] {
                const bool ok = window.grab().save(shot);
                fprintf(stderr, "%s %s (editor %s, vertical scroll bar %d of %d..%d)\n",
                        ok ? "saved" : "could not save", qPrintable(shot),
                        grid->EditorMode() ? "open" : "closed", grid->verticalScrollBar()->value(),
                        grid->verticalScrollBar()->minimum(), grid->verticalScrollBar()->maximum());
                // Ends app.exec(), whose result main returns: 0 when the picture was saved, 1 when
                // it was not.
                app.exit(ok ? 0 : 1);
            });
        });
    }
    return app.exec();
}
