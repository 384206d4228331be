/*
 * Describes the sheet an export is laid out on and reports changes to it. Setters store a value
 * and call Changed, which reaches OnChange unless an update is open. Margins, header and footer
 * pass their reports on to the page that holds them, so one handler on the page hears them too.
 * Copies run between BeginUpdate and EndUpdate, which must stay paired, or later changes go
 * unreported. Paper numbers and sizes are translated through one table in millimetres.
 */
#include "export/exportpage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPageSize>
#include <QPrinterInfo>

#include <cmath>

namespace kv {

namespace {

// One row of the paper table, in millimetres. The order of the rows matters to PaperIndexOfSize,
// which takes the first match.
struct TPaper {
    int Index;
    const char* Name;
    double Width;
    double Height;
};

// The paper numbers that printer drivers and stored page setups use.
constexpr TPaper kPapers[] = {
    {1, "Letter", 215.9, 279.4},
    {3, "Tabloid", 279.4, 431.8},
    {4, "Ledger", 431.8, 279.4},
    {5, "Legal", 215.9, 355.6},
    {6, "Statement", 139.7, 215.9},
    {7, "Executive", 184.15, 266.7},
    {8, "A3", 297, 420},
    {9, "A4", 210, 297},
    {11, "A5", 148, 210},
    {12, "B4 (JIS)", 257, 364},
    {13, "B5 (JIS)", 182, 257},
    {14, "Folio", 215.9, 330.2},
    {20, "Envelope #10", 104.8, 241.3},
    {27, "Envelope DL", 110, 220},
    {28, "Envelope C5", 162, 229},
    {34, "Envelope B5", 176, 250},
    {66, "A2", 420, 594},
    {70, "A6", 105, 148},
};

} // namespace

// For an unknown index the output arguments keep what the caller put there; the TkvPage
// constructor and PaperName rely on their own initial values then.
bool PaperSizeMM(int paperIndex, double& width, double& height, QString* name) {
    for (const TPaper& p : kPapers)
        if (p.Index == paperIndex) {
            width = p.Width;
            height = p.Height;
            if (name)
                *name = QString::fromLatin1(p.Name);
            return true;
        }
    return false;
}

int PaperIndexOfSize(double widthMM, double heightMM) {
    for (const TPaper& p : kPapers) {
        // Half a millimetre absorbs rounded sizes: 279.6 by 216.3 is Letter lying on its side. As
        // both orientations match, 431.8 by 279.4 returns Tabloid (3), which stands before Ledger
        // in the table.
        const bool portrait =
            std::abs(p.Width - widthMM) <= 0.5 && std::abs(p.Height - heightMM) <= 0.5;
        const bool landscape =
            std::abs(p.Width - heightMM) <= 0.5 && std::abs(p.Height - widthMM) <= 0.5;
        if (portrait || landscape)
            return p.Index;
    }
    return kCustomPaperIndex;
}

int DefaultPaperIndex() {
    // The printer system is asked only by a GUI application: velmora-cube stays off it.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return kA4PaperIndex;
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (printer.isNull())
        return kA4PaperIndex;
    const QPageSize size = printer.defaultPageSize();
    if (!size.isValid())
        return kA4PaperIndex;
    // A valid size that is not in the table comes back as kCustomPaperIndex, not as A4.
    const QSizeF mm = size.size(QPageSize::Millimeter);
    return PaperIndexOfSize(mm.width(), mm.height());
}

void TkvChangeNotifier::EndUpdate() {
    // The count stops at zero, so a surplus call cannot make it negative, though it still
    // announces.
    if (FUpdateCount > 0)
        --FUpdateCount;
    if (FUpdateCount == 0 && OnChange)
        OnChange();
}

void TkvChangeNotifier::Changed() {
    if (FUpdateCount == 0 && OnChange)
        OnChange();
}

void TkvMacros::Clear() {
    FNames.clear();
    FValues.clear();
}

int TkvMacros::IndexOfName(const QString& name) const {
    // A linear search; SetValue looks here before appending, so a name occurs once whatever its
    // case.
    for (size_t i = 0; i < FNames.size(); ++i)
        if (FNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

QString TkvMacros::GetValue(const QString& name) const {
    const int i = IndexOfName(name);
    return i < 0 ? QString() : FValues[static_cast<size_t>(i)];
}

void TkvMacros::SetValue(const QString& name, const QString& value) {
    const int i = IndexOfName(name);
    if (i >= 0) {
        FValues[static_cast<size_t>(i)] = value;
        return;
    }
    // Both lists grow together, because a name and its value are tied only by their common index.
    FNames.push_back(name);
    FValues.push_back(value);
}

void TkvPageMargins::Set(int index, double value) {
    // The mask keeps the index inside the four values: 4 wraps round to 0, the left margin.
    double& v = FValues[index & 3];
    if (v == value)
        return;
    v = value;
    Changed();
}

void TkvPageMargins::Assign(const TkvPageMargins& source) {
    BeginUpdate();
    for (int i = 0; i < 4; ++i)
        Set(i, source.Get(i));
    EndUpdate();
}

TkvColontitle::TkvColontitle() : FFont(SystemDefaultFont()) {}

void TkvColontitle::SetMargin(double value) {
    if (FMargin == value)
        return;
    FMargin = value;
    Changed();
}

void TkvColontitle::SetFont(const TkvFont& font) {
    FFont = font;
    // The mark is set even when the font equals the old one, since Assign copies a font only if it
    // is marked.
    FAssigned |= 1u << cvFont;
    Changed();
}

void TkvColontitle::SetText(const QStringList& lines) {
    if (FText == lines)
        return;
    FText = lines;
    Changed();
}

QString TkvColontitle::ShortText() const {
    return FText.join(QStringLiteral("\r\n"));
}

void TkvColontitle::SetShortText(const QString& text) {
    QString t = text;
    // CR LF must be replaced before single CRs, or each pair would count as two breaks. The text
    // "a CR LF b CR" ends up as the two lines a and b, and an empty text as no lines at all, which
    // keeps Visible false unless it was set.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = t.split(QLatin1Char('\n'));
    // A final line break ends the last line rather than starting an empty one.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    SetText(lines);
}

bool TkvColontitle::Visible() const {
    return (FAssigned & (1u << cvVisible)) ? FVisible : !FText.isEmpty();
}

void TkvColontitle::SetVisible(bool value) {
    // Taken before the mark is set, while visibility may still follow the text. Setting true on a
    // title that has text is therefore silent, but from then on the text no longer decides.
    const bool was = Visible();
    FVisible = value;
    FAssigned |= 1u << cvVisible;
    if (was != value)
        Changed();
}

void TkvColontitle::Assign(const TkvColontitle& source) {
    BeginUpdate();
    SetMargin(source.FMargin);
    if (source.FAssigned & (1u << cvVisible))
        SetVisible(source.FVisible);
    if (source.FAssigned & (1u << cvFont))
        SetFont(source.FFont);
    SetText(source.FText);
    EndUpdate();
}

TkvPage::TkvPage() {
    FPaperIndex = DefaultPaperIndex();
    double w = 0;
    double h = 0;
    // A custom default paper has no row in the table, so width and height stay 0 until they are
    // set.
    if (PaperSizeMM(FPaperIndex, w, h)) {
        FWidth = w;
        FHeight = h;
    }
    // The handlers hold this page's address, which is why the page cannot be copied. Replacing one
    // of them cuts that part's changes off from the page.
    FMargins.OnChange = [this] { Changed(); };
    FHeader.OnChange = [this] { Changed(); };
    FFooter.OnChange = [this] { Changed(); };
}

void TkvPage::SetPaperIndex(int value) {
    if (FPaperIndex == value)
        return;
    // Only the number changes; width and height are set separately.
    FPaperIndex = value;
    Changed();
}

QString TkvPage::PaperName() const {
    double w = 0;
    double h = 0;
    QString name;
    PaperSizeMM(FPaperIndex, w, h, &name);
    return name;
}

void TkvPage::SetOrientation(TkvOrientation value) {
    if (FOrientation == value)
        return;
    FOrientation = value;
    Changed();
}

void TkvPage::SetWidth(double value) {
    if (FWidth == value)
        return;
    FWidth = value;
    Changed();
}

void TkvPage::SetHeight(double value) {
    if (FHeight == value)
        return;
    FHeight = value;
    Changed();
}

TkvRect TkvPage::ClipRect() const {
    const bool landscape = FOrientation == poLandscape;
    // With A4 and margins of 20 the result is 20, 20, 190, 277 in portrait and 20, 20, 277, 190 in
    // landscape. The margins belong to the sheet as it lies and do not turn with it.
    return {FMargins.Left(), FMargins.Top(), (landscape ? FHeight : FWidth) - FMargins.Right(),
            (landscape ? FWidth : FHeight) - FMargins.Bottom()};
}

void TkvPage::Assign(const TkvPage& source) {
    // The parts announce at the end of their own Assign; the open update holds those reports back
    // until the single one at EndUpdate.
    BeginUpdate();
    SetPaperIndex(source.FPaperIndex);
    SetOrientation(source.FOrientation);
    SetHeight(source.FHeight);
    SetWidth(source.FWidth);
    FMargins.Assign(source.FMargins);
    FHeader.Assign(source.FHeader);
    FFooter.Assign(source.FFooter);
    EndUpdate();
}

} // namespace kv
