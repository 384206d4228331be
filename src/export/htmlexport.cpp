/*
 * Writes a grid as an HTML table, either as a document or, for the clipboard, behind a header of
 * byte offsets. BeginExport opens the table, rows and cells follow, and EndExport closes it. A
 * cell is first prepared by the base class, then read from CellArgs and put together in writeCell.
 * Clipboard output is collected in memory, because the header in front needs the final size. Line
 * buffers, colour text and the last opening tag are kept from cell to cell, so one object can
 * write only one cell at a time.
 */
#include "export/htmlexport.h"

#include "foundation/ansi.h"
#include "view/pivotexport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QPalette>

#include <array>
#include <bitset>
#include <cmath>
#include <mutex>

namespace kv {

// On Windows, Qt maps a MIME name of this form to the native clipboard format named in its value
// part.
const QString TKorvaneGridExportToHTML::kHtmlFormatMime =
    QStringLiteral("application/x-qt-windows-mime;value=\"HTML Format\"");

namespace {

// The named entities of the Latin-1 characters 161..255.
constexpr const char* kLatin1Entities[95] = {
    "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
    "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",
    "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",
    "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",
    "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute",
    "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave",
    "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",    "ntilde",
    "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave", "uacute",
    "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

// The characters an 8-bit code page holds: exactly the 256 its bytes stand for.
class TCodePageChars {
public:
    // Decoding all 256 byte values once turns the question "can this character be encoded" into a
    // single bit test.
    explicit TCodePageChars(TAnsiCodePage codePage) {
        QByteArray bytes(256, '\0');
        for (int i = 0; i < 256; ++i)
            bytes[i] = static_cast<char>(i);
        for (const QChar c : AnsiToUnicode(bytes, codePage))
            FHeld.set(c.unicode());
    }
    bool Holds(char16_t c) const { return FHeld.test(c); }

private:
    // One bit for each UTF-16 unit, 8 KB in all, so Holds can take any char16_t without a range
    // check.
    std::bitset<65536> FHeld;
};

const TCodePageChars& codePageChars(TAnsiCodePage codePage) {
    static std::mutex lock;
    static std::array<std::unique_ptr<TCodePageChars>, 3> tables;
    const size_t slot = codePage == TAnsiCodePage::Windows1251   ? 0
                        : codePage == TAnsiCodePage::Windows1252 ? 1
                                                                 : 2;
    // The lock covers both the test and the building of a table. The reference may be used after
    // it is released, since a filled slot is not replaced.
    std::lock_guard guard(lock);
    if (!tables[slot])
        tables[slot] = std::make_unique<TCodePageChars>(codePage);
    return *tables[slot];
}

// Empties S keeping its memory; an empty string is left alone (resizing a string that owns no
// memory allocates).
void empty(QString& s) {
    if (!s.isEmpty())
        s.resize(0);
}

bool sameColor(const QColor& a, const QColor& b) {
    // Two invalid colours count as equal, an invalid and a valid one do not.
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    // The comparison leaves out alpha, which ColorText does not write either.
    return a.rgb() == b.rgb();
}

// Ten digits with leading zeros.
QByteArray tenDigits(qint64 v) {
    // The fixed width keeps the clipboard header at the same length whatever the offsets are: 42
    // becomes 0000000042.
    return QByteArray::number(v).rightJustified(10, '0');
}

} // namespace

TKorvaneGridExportToHTML::TKorvaneGridExportToHTML() {
    // Auto-sized by default, so cells carry no WIDTH and CalcSizes has nothing to measure.
    SetAutoSize(true);
    FFileExt = QStringLiteral("html");
    FClipboardFmt = QStringLiteral("text/html");
}

// Appends to what out already holds. The four markup characters are replaced in every encoding;
// characters from 128 up need care only for csWindows, as the Unicode encodings can carry them
// directly.
void TKorvaneGridExportToHTML::appendEscaped(QString& out, const QString& text, bool nbsp) const {
    if (text.isEmpty()) {
        // With nbsp set, an empty cell still gets some content.
        if (nbsp)
            out += QLatin1String("&nbsp;");
        return;
    }
    const bool windows = ExportOptions().CharacterSet == csWindows;
    const qsizetype n = text.size();
    const QChar* p = text.constData();
    // Most texts (every number) need nothing: they go in one piece.
    qsizetype plain = 0;
    while (plain < n) {
        const char16_t c = p[plain].unicode();
        if (c == u'"' || c == u'&' || c == u'<' || c == u'>' || (windows && c >= 128))
            break;
        ++plain;
    }
    if (plain == n) {
        out += text;
        return;
    }
    out += QStringView(p, plain);
    // Fetched only after the quick path has failed, because it takes a lock. It is null for the
    // Unicode encodings, whose characters leave the loop body before it is used.
    const TCodePageChars* held = windows ? &codePageChars(AnsiCodePage()) : nullptr;
    for (qsizetype i = plain; i < n; ++i) {
        const char16_t c = p[i].unicode();
        switch (c) {
        case u'"':
            out += QLatin1String("&quot;");
            continue;
        case u'&':
            out += QLatin1String("&amp;");
            continue;
        case u'<':
            out += QLatin1String("&lt;");
            continue;
        case u'>':
            out += QLatin1String("&gt;");
            continue;
        default:
            break;
        }
        if (!windows || c < 128) {
            out += p[i];
            continue;
        }
        // Tested before the code page, so these characters are written by name even where the code
        // page holds them: 233 takes entry 72, eacute. A no-break space (160) lies below the range
        // and goes on to the code page test.
        if (c >= 161 && c <= 255) {
            out += QLatin1Char('&');
            out += QLatin1String(kLatin1Entities[c - 161]);
            out += QLatin1Char(';');
        } else if (held->Holds(c)) {
            out += p[i];
        } else {
            // Not in the code page: a numeric reference keeps the character.
            char32_t code = c;
            // A surrogate pair is one character and needs one reference: D83D DE00 becomes 128512.
            // The increment skips its second half, which would otherwise be written again.
            if (QChar::isHighSurrogate(c) && i + 1 < n && p[i + 1].isLowSurrogate())
                code = QChar::surrogateToUcs4(c, p[++i].unicode());
            out += QLatin1String("&#");
            out += QString::number(static_cast<uint32_t>(code));
            out += QLatin1Char(';');
        }
    }
}

TExportResult TKorvaneGridExportToHTML::ExportToClipboard() {
    TExportOptions& o = ExportOptions();
    const TUnicodeCharSet was = o.CharacterSet;
    // The HTML clipboard format is defined as UTF-8, so the chosen encoding is set aside for this
    // one export.
    o.CharacterSet = csUTF_8;
    // The destructor puts the encoding back on every way out, an exception included, and only
    // after the base call below has finished.
    struct TRestore {
        TExportOptions& O;
        TUnicodeCharSet Was;
        ~TRestore() { O.CharacterSet = Was; }
    } restore{o, was};
    return TKorvaneGridExport::ExportToClipboard();
}

void TKorvaneGridExportToHTML::FillMimeData(QMimeData& data, const QByteArray& exported) {
    // The Windows form keeps its header; everything else reads the document itself.
    data.setData(kHtmlFormatMime, exported);
    // 107 is the length of the header that EndExport writes; a change to that header must be
    // repeated here.
    data.setData(QStringLiteral("text/html"), exported.mid(107));
}

void TKorvaneGridExportToHTML::CalcSizes() {
    // One page and, auto-sized, no WIDTH: nothing needs a measured size.
    if (AutoSize()) {
        // Emptied so that no sizes of an earlier export remain. The cells ask GetColWidth only
        // when AutoSize is off.
        ColsWidthsRef().clear();
        RowsHeightsRef().clear();
        return;
    }
    TKorvaneGridExport::CalcSizes();
}

void TKorvaneGridExportToHTML::CalcPages() {
    // Each list holds the last column or row of its pages, so a single entry at the edge of the
    // data makes a single page.
    HorzPagesRef() = {DataBounds().Right};
    VertPagesRef() = {DataBounds().Bottom};
}

void TKorvaneGridExportToHTML::BeginExport() {
    TKorvaneGridExport::BeginExport();
    // The real output is put aside and everything goes to a buffer until EndExport. The switch has
    // to come before the first line is written, as the fragment offsets count from the start of
    // the buffer.
    if (ExportingToClipboard()) {
        FOrgStream = Output();
        FTmpBytes.clear();
        FTmpStream = std::make_unique<QBuffer>(&FTmpBytes);
        FTmpStream->open(QIODevice::WriteOnly);
        SetOutput(FTmpStream.get());
    }
    if (!TableOnly) {
        WriteLine(QStringLiteral("<HTML>"));
        WriteLine(QStringLiteral("<HEAD>"));
        WriteLine(QStringLiteral("<meta http-equiv=\"Content-Type\""));
        const QString charset = HTMLXMLCharsetName();
        if (!charset.isEmpty())
            WriteLine(QStringLiteral("content=\"text/html; charset=") + charset +
                      QStringLiteral("\">"));
        else
            WriteLine(QStringLiteral("content=\"text/html\">"));
        // A title of blanks alone writes no TITLE element.
        if (!Title.trimmed().isEmpty()) {
            QString line = QStringLiteral("<TITLE>");
            appendEscaped(line, Title, false);
            line += QStringLiteral("</TITLE>");
            WriteLine(line);
        }
        WriteLine(QStringLiteral("<META NAME=\"Generator\" CONTENT=\"KorvaneGrid Export\"/>"));
        WriteLine(QStringLiteral("</HEAD>"));
        WriteLine(QStringLiteral("<BODY>"));
    }
    WriteLine(QStringLiteral("<TABLE  BORDER=\"%1\"  CELLSPACING=\"%2\"  CELLPADDING=\"%3\"  "
                             "BGCOLOR=#%4>")
                  .arg(Border)
                  .arg(CellSpacing)
                  .arg(CellPadding)
                  .arg(ColorText(BGColor)));
    WriteLine(QStringLiteral("<!--StartFragment-->"));
    // Taken after the marker line, so the marker itself stays outside the fragment; EndExport
    // takes the other end before its marker for the same reason.
    FStartFragment = OutputPosition();
}

void TKorvaneGridExportToHTML::EndExport() {
    FEndFragment = OutputPosition();
    WriteLine(QStringLiteral("<!--EndFragment-->"));
    WriteLine(QStringLiteral("</TABLE>"));
    if (!TableOnly) {
        WriteLine(QStringLiteral("</BODY>"));
        WriteLine(QStringLiteral("</HTML>"));
    }
    if (FTmpStream) {
        // The output must be switched back first, or the header would land in the buffer behind
        // the document.
        SetOutput(FOrgStream);
        const qint64 size = FTmpBytes.size();
        QByteArray header;
        // The lines take 13, 22, 20, 26 and 24 bytes, 105 together, and the blank line makes 107.
        // The document thus begins at byte 107, and a document of 1000 bytes has an EndHTML of
        // 1107. Any change to the text of these lines changes the constants here and in
        // FillMimeData.
        header += "Version:1.0\r\n";
        header += "StartHTML:" + tenDigits(105) + "\r\n";
        header += "EndHTML:" + tenDigits(size + 107) + "\r\n";
        header += "StartFragment:" + tenDigits(FStartFragment + 105) + "\r\n";
        header += "EndFragment:" + tenDigits(FEndFragment + 107) + "\r\n";
        header += "\r\n";
        WriteBytes(header);
        WriteBytes(FTmpBytes);
        // The buffer object works on FTmpBytes, so it goes before the bytes are dropped. Its
        // absence also tells the next EndExport that nothing was redirected.
        FTmpStream.reset();
        FTmpBytes = {};
        FOrgStream = nullptr;
    }
    // Called last, when the real output is in place again and complete.
    TKorvaneGridExport::EndExport();
}

void TKorvaneGridExportToHTML::ExportRow(int row) {
    WriteLine(QStringLiteral("<TR>"));
    TKorvaneGridExport::ExportRow(row);
    WriteLine(QStringLiteral("</TR>"));
}

// Spans of 1 are the HTML default and write nothing, so out may stay as it was. Spans of 3 columns
// and 2 rows give COLSPAN="3" ROWSPAN="2", without a space at either end; the caller supplies
// those.
void TKorvaneGridExportToHTML::appendSpans(QString& out) const {
    const TExportCellEventArgs& a = CellArgs();
    if (a.ColSpan > 1) {
        out += u"COLSPAN=\"";
        out += QString::number(a.ColSpan);
        out += QLatin1Char('"');
    }
    if (a.RowSpan > 1) {
        if (a.ColSpan > 1)
            out += QLatin1Char(' ');
        out += u"ROWSPAN=\"";
        out += QString::number(a.RowSpan);
        out += QLatin1Char('"');
    }
}

void TKorvaneGridExportToHTML::appendAttributes(QString& out, bool withWidth, int col) {
    const TExportCellEventArgs& a = CellArgs();
    switch (a.Alignment) {
    case taLeftJustify:
        out += u"ALIGN=\"LEFT\"";
        break;
    case taRightJustify:
        out += u"ALIGN=\"RIGHT\"";
        break;
    case taCenter:
        out += u"ALIGN=\"CENTER\"";
        break;
    }
    // The column is read only here, so a caller without a width may pass -1.
    if (withWidth) {
        out += u" WIDTH=\"";
        out += QString::number(std::lround(UnitsToPixel(GetColWidth(col))));
        out += QLatin1Char('"');
    }
    out += colorAttribute(a.Color);
}

// Remembers the text for the last pair of cell colour and table background. FColorGeneration
// advances with each rebuild, which lets writeCell see that its stored opening tag is out of date.
// The reference returned holds this text only until a call with another colour.
const QString& TKorvaneGridExportToHTML::colorAttribute(const QColor& color) {
    // Neighbouring cells mostly share their colour.
    if (!(color == FLastColor) || !(BGColor == FLastBGColor)) {
        FLastColor = color;
        FLastBGColor = BGColor;
        // A cell in the table's own background needs no attribute, since the TABLE tag already
        // carries that colour.
        FLastColorText =
            sameColor(color, BGColor) ? QString() : QStringLiteral(" BGCOLOR=#") + ColorText(color);
        ++FColorGeneration;
    }
    return FLastColorText;
}

void TKorvaneGridExportToHTML::buildFontTags() {
    // Emptied before the early return, so that tags of the previous cell, or text a handler left
    // in them, do not reach this one.
    empty(FBeginTags);
    empty(FEndTags);
    if (!ExportOptions().UseFontStyles)
        return;
    const TExportCellEventArgs& a = CellArgs();
    const QFont& f = a.Font.Font;
    // Qt reports a size of -1 points for a font that was set in pixels. It is converted by the
    // resolution: 16 pixels at 96 per inch are 12 points.
    double points = f.pointSizeF();
    if (points <= 0 && f.pixelSize() > 0)
        points = f.pixelSize() * 72.0 / PixelsPerInch();
    FBeginTags += QLatin1String("<FONT STYLE=\"font-family: ");
    appendEscaped(FBeginTags, f.family(), false);
    FBeginTags += QLatin1String("; font-size: ") + QString::number(points) +
                  QLatin1String("pt; color: #") + ColorText(a.Font.Color) + QLatin1String("\">");
    FEndTags += QLatin1String("</FONT>");
    auto style = [&](bool on, const char* tag) {
        if (!on)
            return;
        FBeginTags += QLatin1String("<") + QLatin1String(tag) + QLatin1String(">");
        FEndTags.prepend(QLatin1String("</") + QLatin1String(tag) + QLatin1String(">"));
    };
    style(f.bold(), "B");
    style(f.italic(), "I");
    style(f.underline(), "U");
    style(f.strikeOut(), "STRIKE");
}

// Builds the whole cell in FLine and writes it in one call. There are three ways: a plain cell
// reuses the last opening tag, a cell with spans or a width is put together directly, and a cell
// with a handler is built in separate parts that the handler receives.
void TKorvaneGridExportToHTML::writeCell(bool withWidth, int col, const TExportNode* hookNode) {
    const TExportCellEventArgs& a = CellArgs();
    buildFontTags();
    empty(FLine);
    if (!hookNode && !withWidth && a.ColSpan <= 1 && a.RowSpan <= 1) {
        // The common cell: its opening tag depends on its alignment and colour alone.
        colorAttribute(a.Color);
        // colorAttribute has just brought the generation up to date, so an equal number means the
        // stored tag has the right colour. Without that call a change of colour would go
        // unnoticed. The second call inside appendAttributes finds the same colour and does not
        // advance it.
        if (a.Alignment != FCellStartAlignment || FColorGeneration != FCellStartColor) {
            FCellStartAlignment = a.Alignment;
            FCellStartColor = FColorGeneration;
            FCellStart = QStringLiteral("<TD ");
            appendAttributes(FCellStart, false, col);
            FCellStart += QLatin1Char('>');
        }
        FLine += FCellStart;
        FLine += FBeginTags;
        appendEscaped(FLine, a.ValueString(), true);
    } else if (!hookNode) {
        // Straight into the line: the attributes are never empty (ALIGN), so each part
        // follows a space.
        FLine += u"<TD";
        if (a.ColSpan > 1 || a.RowSpan > 1) {
            FLine += QLatin1Char(' ');
            appendSpans(FLine);
        }
        FLine += QLatin1Char(' ');
        appendAttributes(FLine, withWidth, col);
        FLine += QLatin1Char('>');
        FLine += FBeginTags;
        appendEscaped(FLine, a.ValueString(), true);
    } else {
        FLine += u"<TD";
        empty(FSpan);
        appendSpans(FSpan);
        empty(FAttributes);
        appendAttributes(FAttributes, withWidth, col);
        empty(FValue);
        appendEscaped(FValue, a.ValueString(), true);
        // The value is escaped before the handler sees it, and what the parts hold afterwards is
        // written unchanged. Text that a handler adds must therefore be escaped by the handler.
        OnExportHTMLCell(*this, FValue, *hookNode, FAttributes, FBeginTags, FEndTags);
        // The attributes may be empty after the handler, so each space is written only where
        // something follows it.
        if (!FSpan.isEmpty() || !FAttributes.isEmpty()) {
            FLine += QLatin1Char(' ');
            FLine += FSpan;
            if (!FSpan.isEmpty() && !FAttributes.isEmpty())
                FLine += QLatin1Char(' ');
            FLine += FAttributes;
        }
        FLine += QLatin1Char('>');
        FLine += FBeginTags;
        FLine += FValue;
    }
    FLine += FEndTags;
    FLine += u"</TD>\r\n";
    WriteStr(FLine);
}

void TKorvaneGridExportToHTML::ExportCell(int col, int row) {
    TKorvaneGridExport::ExportCell(col, row);
    const TExportCellEventArgs& a = CellArgs();
    // The place is already taken by the span of another cell; a TD here would push the rest of the
    // row to the right.
    if (a.Covered)
        return;
    const TExportNode* hookNode = nullptr;
    if (OnExportHTMLCell) {
        int ox = col;
        int oy = row;
        // For a repeated cell OwnerOf moves ox and oy to the owning cell, and the handler gets
        // that cell's node. The work is done only when a handler is set.
        const bool repeated = a.CellType != enNone && OwnerOf(col, row, ox, oy);
        hookNode = repeated ? &Node(ox, oy) : &Node(col, row);
    }
    writeCell(!AutoSize(), col, hookNode);
}

void TKorvaneGridExportToHTML::ExportColontitle(TkvColontitle& colontitle) {
    TKorvaneGridExport::ExportColontitle(colontitle);
    // The text becomes a table row of its own with one cell, prepared by the base call above.
    WriteLine(QStringLiteral("<TR>"));
    // A header line has no column, so no WIDTH, and it is no cell of the hook's.
    writeCell(false, -1, nullptr);
    WriteLine(QStringLiteral("</TR>"));
}

void ConfigureSimpleHTMLReport(TKorvaneGridExportToHTML& e) {
    // Set before the page size, because 210 by 297 is meant in millimetres.
    e.SetUnits(muMM);
    e.Page().SetWidth(210);
    e.Page().SetHeight(297);
    e.SetAutoSize(true);
    e.Title = QStringLiteral("Simple HTML export");
    // A palette belongs to a GUI application; without one the background is white.
    e.BGColor = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                    ? QGuiApplication::palette().color(QPalette::Base)
                    : QColor(Qt::white);
    // A fixed point keeps the numbers the same under every system locale.
    e.ExportOptions().SetDecimalSeparator(QStringLiteral("."));
}

// Units, page and title stay as the caller left them. With no border and a blue table, cells of
// another colour stand out through their own BGCOLOR.
void ConfigureAdvancedHTMLReport(TKorvaneGridExportToHTML& e) {
    e.SetAutoSize(true);
    e.Border = 0;
    e.CellPadding = 5;
    e.BGColor = QColor(0x00, 0x66, 0xCC);
    e.ExportOptions().SetDecimalSeparator(QStringLiteral("."));
}

} // namespace kv
