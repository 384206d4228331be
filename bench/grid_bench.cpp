// links: velmora_grid
// Frame times of the grid engine over 1,000,000 rows × 200 columns, painted into a QImage:
// scrolling, resizing and repainting the whole window. Argument 0: every extent default;
// argument 1: 10,000 individual row heights spread over the grid plus an individual width for
// every column (both extents blocks exist then).
#include "grid/gridengine.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

class TCoordGrid : public kv::TCustomInternalGrid {
public:
    using kv::TCustomInternalGrid::HorzAxis;
    using kv::TCustomInternalGrid::VertAxis;
    TCoordGrid() {
        SetBorderStyle(kv::bsNone);
        SetColCount(201);
        SetRowCount(1000001);
        SetFixedCols(1);
        SetFixedRows(1);
        SetDefaultColWidth(80);
    }

    bool Text = true;

protected:
    void DrawCell(QPainter& p, int c, int r, const QRect& rect, kv::TGridDrawState) override {
        if (!Text)
            return;
        p.drawText(rect, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1:%2").arg(c).arg(r));
    }
};

std::unique_ptr<TCoordGrid> makeGrid(bool custom, QSize size) {
    auto g = std::make_unique<TCoordGrid>();
    // Not shown: nothing but the benchmark paints, and QWidget::render delivers the pending
    // resize events itself.
    g->resize(size);
    if (custom) {
        std::mt19937 rng(7);
        for (int c = 0; c <= 200; ++c)
            g->SetColWidths(c, 40 + int(rng() % 120));
        for (int i = 0; i < 10000; ++i)
            g->SetRowHeights(1 + int(rng() % 1000000), 12 + int(rng() % 30));
    }
    QApplication::processEvents();
    return g;
}

// One frame: the whole control (cells and scroll bars) painted into an image.
void paintFrame(TCoordGrid& g, QImage& img) {
    if (img.size() != g.size())
        img = QImage(g.size(), QImage::Format_RGB32);
    g.render(&img);
    benchmark::DoNotOptimize(img.constBits());
}

void BM_FullRepaint(benchmark::State& state) {
    auto g = makeGrid(state.range(0) != 0, {1280, 800});
    QImage img;
    paintFrame(*g, img);
    g->SetTopRow(500000);
    for (auto _ : state)
        paintFrame(*g, img);
    state.counters["cells"] = double(g->HorzAxis().LastFullVisibleCell - g->LeftCol() + 2) *
                              (g->VertAxis().LastFullVisibleCell - g->TopRow() + 2);
}

// The engine's own share of a frame: cell backgrounds, lines and scroll bars, no text.
void BM_FullRepaintNoText(benchmark::State& state) {
    auto g = makeGrid(state.range(0) != 0, {1280, 800});
    g->Text = false;
    QImage img;
    paintFrame(*g, img);
    g->SetTopRow(500000);
    for (auto _ : state)
        paintFrame(*g, img);
}

// One row, then one page, then a jump across the grid, then a column step.
void BM_Scroll(benchmark::State& state) {
    auto g = makeGrid(state.range(0) != 0, {1280, 800});
    QImage img;
    int step = 0;
    for (auto _ : state) {
        switch (step++ % 4) {
        case 0:
            g->SetTopRow(g->TopRow() + 1);
            break;
        case 1:
            g->SetTopRow(g->TopRow() + 37);
            break;
        case 2:
            g->SetTopRow((g->TopRow() + 333331) % 1000000);
            break;
        default:
            g->SetLeftCol(g->LeftCol() % 190 + 1);
            break;
        }
        paintFrame(*g, img);
    }
}

// The user scrolls through the scroll bar: its value maps straight onto the top row.
void BM_ScrollBarDrag(benchmark::State& state) {
    auto g = makeGrid(state.range(0) != 0, {1280, 800});
    QImage img;
    int value = 1;
    for (auto _ : state) {
        value = (value + 4999) % 999000 + 1;
        g->verticalScrollBar()->setValue(value);
        paintFrame(*g, img);
    }
}

void BM_Resize(benchmark::State& state) {
    auto g = makeGrid(state.range(0) != 0, {1280, 800});
    g->SetTopRow(999000);
    QImage img;
    int i = 0;
    for (auto _ : state) {
        g->resize((i & 1) ? QSize(1280, 800) : QSize(1100 + i % 100, 700 + i % 50));
        ++i;
        paintFrame(*g, img);
    }
}

// Keyboard navigation that scrolls: Page Down through the grid.
void BM_PageDown(benchmark::State& state) {
    auto g = makeGrid(state.range(0) != 0, {1280, 800});
    QImage img;
    for (auto _ : state) {
        if (g->Row() >= 999000)
            g->SetRow(1);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(g.get(), &key);
        paintFrame(*g, img);
    }
}

void BM_SetCustomExtents(benchmark::State& state) {
    for (auto _ : state) {
        auto g = makeGrid(true, {1280, 800});
        benchmark::DoNotOptimize(g->GetRowHeights(5));
    }
}

} // namespace

BENCHMARK(BM_FullRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRepaintNoText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scroll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollBarDrag)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDown)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetCustomExtents)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
