// The HTML exporter's bytes on hand-made structures: the document, escaping in each character
// set, spans, markup options, header lines, the clipboard and UTF-16 files.

#include "export/htmlexport.h"
#include "foundation/ansi.h"
#include "support/exportfixture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>

using namespace kv;
using namespace kv::test;

namespace {

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Caption and summary header over one label and its value.
std::shared_ptr<TGridExportStructure> twoByTwo() {
    // Two columns by two rows, of which one column and one row hold headings, so the single data
    // cell sits at (1, 1). Coordinates are column first, then row.
    TMadeGrid g(2, 2, 1, 1);
    g.Put(0, 0, enDimCaption, u("Регион"));
    g.Put(1, 0, enSummary, u("Сумма"));
    g.Put(0, 1, enDimLabel, u("Север"));
    // The value 1.5 and its text "1.50" are given apart. The tests look for "1.50", so a cell must
    // show the prepared text and not the number formatted anew.
    g.Data(1, 1, 1.5, "1.50", "0.00");
    return g.Grid;
}

// Keeps an exporter together with the source it reads, so that a test can set options on E and
// then call Run or Text as often as it likes. The exporter is given the address of Source, so
// Source is declared before E: it is built first and destroyed last. For the same reason a THtml
// must stay where it was constructed.
struct THtml {
    explicit THtml(std::shared_ptr<TGridExportStructure> grid) : Source(std::move(grid)) {
        E.SetGrid(&Source);
    }
    // Exports into memory and returns the raw bytes, leaving the outcome in Result. Each call
    // starts from an empty array, so two runs can be compared byte for byte.
    QByteArray Run() {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        Result = E.ExportToStream(buffer);
        return bytes;
    }
    // The output as text of the exporter's character set.
    QString Text() {
        // Decodes with the character set that is set at the time of the call. Only csWindows and
        // UTF-8 are handled here; the UTF-16 test therefore reads its file and puts the characters
        // together itself.
        const QByteArray bytes = Run();
        return E.ExportOptions().CharacterSet == csWindows ? AnsiToUnicode(bytes)
                                                           : QString::fromUtf8(bytes);
    }
    TFixedSource Source;
    TKorvaneGridExportToHTML E;
    // Starts as something other than Written, so a check for Written can pass only after a run has
    // stored it.
    TExportResult Result = TExportResult::NothingToExport;
};

// Picks out the cells in document order. It counts on the exporter writing each cell on a line of
// its own that starts with "<TD". Header and footer lines of the page are such cells too, so they
// shift the indexes when they are present.
QStringList tdLines(const QString& html) {
    QStringList out;
    for (const QString& line : html.split("\r\n"))
        if (line.startsWith("<TD"))
            out << line;
    return out;
}

} // namespace

TEST(HtmlExport, ADocumentHasItsHeadTableRowsAndCellsLineByLine) {
    THtml h(twoByTwo());
    // The whole document is compared as cp1251 bytes, not as decoded text, so line ends, the
    // double spaces in the TABLE tag and the encoding of the Cyrillic names are all pinned.
    const QByteArray expected = UnicodeToAnsi(
        u("<HTML>\r\n"
          "<HEAD>\r\n"
          "<meta http-equiv=\"Content-Type\"\r\n"
          "content=\"text/html; charset=windows-1251\">\r\n"
          "<META NAME=\"Generator\" CONTENT=\"KorvaneGrid Export\"/>\r\n"
          "</HEAD>\r\n"
          "<BODY>\r\n"
          "<TABLE  BORDER=\"1\"  CELLSPACING=\"1\"  CELLPADDING=\"1\"  BGCOLOR=#FFFFFF>\r\n"
          "<!--StartFragment-->\r\n"
          "<TR>\r\n"
          "<TD ALIGN=\"LEFT\">Регион</TD>\r\n"
          "<TD ALIGN=\"LEFT\">Сумма</TD>\r\n"
          "</TR>\r\n"
          "<TR>\r\n"
          "<TD ALIGN=\"LEFT\">Север</TD>\r\n"
          "<TD ALIGN=\"RIGHT\">1.50</TD>\r\n"
          "</TR>\r\n"
          "<!--EndFragment-->\r\n"
          "</TABLE>\r\n"
          "</BODY>\r\n"
          "</HTML>\r\n"),
        TAnsiCodePage::Windows1251);
    EXPECT_EQ(h.Run(), expected);
    EXPECT_EQ(h.Result, TExportResult::Written);
    // A cell hook that changes nothing changes no byte.
    h.E.OnExportHTMLCell = [](TKorvaneGridExportToHTML&, QString&, const TExportNode&, QString&,
                              QString&, QString&) {};
    EXPECT_EQ(h.Run(), expected);

    // The bare table; a title only when it is not blank, escaped.
    THtml bare(twoByTwo());
    // TableOnly drops everything around the table: the output must begin with the TABLE tag and
    // end with its closing line.
    bare.E.TableOnly = true;
    const QString table = bare.Text();
    EXPECT_TRUE(table.startsWith("<TABLE  BORDER")) << table.toStdString();
    EXPECT_TRUE(table.endsWith("</TABLE>\r\n"));
    THtml blank(twoByTwo());
    // Spaces and a tab count as blank, so no TITLE element may appear.
    blank.E.Title = "  \t ";
    EXPECT_FALSE(blank.Text().contains("<TITLE>"));
    THtml titled(twoByTwo());
    titled.E.Title = "<b>A&B</b>";
    EXPECT_TRUE(titled.Text().contains("\r\n<TITLE>&lt;b&gt;A&amp;B&lt;/b&gt;</TITLE>\r\n"));
    EXPECT_EQ(titled.E.DefaultFileExt(), "html");
}

TEST(HtmlExport, EveryTextIsEscapedAndNothingIsLostInEitherCharacterSet) {
    // One input with its expected content in both sets. An empty text becomes &nbsp;. In csWindows
    // a character that cp1251 lacks turns into an entity: a named one for é, a decimal one for
    // U+4E2D, which is 20013. U+1F600 is two UTF-16 units but must give the single &#128512;.
    // Characters cp1251 does have, such as Ё, the euro sign and the no-break space, stay as they
    // are. UTF-8 needs only the markup characters escaped.
    struct Case {
        const char* Text;
        const char* Windows; // the cell's content with csWindows
        const char* Utf8;    // with csUTF_8
    } cases[] = {
        {"", "&nbsp;", "&nbsp;"},
        {"A&B", "A&amp;B", "A&amp;B"},
        {"<script>alert(\"x\")</script>", "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;",
         "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"},
        {"caf\u00e9 \u00a1\u00ff \u00e6", "caf&eacute; &iexcl;&yuml; &aelig;",
         "caf\u00e9 \u00a1\u00ff \u00e6"},
        {"\u0401\u0436 \u20ac", "\u0401\u0436 \u20ac", "\u0401\u0436 \u20ac"},
        {"\u4e2d \U0001F600", "&#20013; &#128512;", "\u4e2d \U0001F600"},
        {"a  b\u00a0c 'q'", "a  b\u00a0c 'q'", "a  b\u00a0c 'q'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        for (TUnicodeCharSet set : {csWindows, csUTF_8}) {
            // No heading row here: the label under test is the first cell of the only row, with a
            // data cell beside it.
            TMadeGrid g(2, 1, 1, 0);
            g.Put(0, 0, enDimLabel, u(c.Text));
            g.Data(1, 0, 1, "1");
            THtml h(g.Grid);
            h.E.TableOnly = true;
            h.E.ExportOptions().CharacterSet = set;
            // The full line is built and later searched for between two line ends, so a stray
            // attribute or a leftover character in the cell would fail the test as well.
            const QString expected =
                u("<TD ALIGN=\"LEFT\">") + u(set == csWindows ? c.Windows : c.Utf8) + u("</TD>");
            const QByteArray bytes = h.Run();
            // The bytes themselves: cp1251 for the Cyrillic and the euro sign, UTF-8 otherwise.
            const QByteArray line = set == csWindows
                                        ? UnicodeToAnsi(expected, TAnsiCodePage::Windows1251)
                                        : expected.toUtf8();
            EXPECT_TRUE(bytes.contains("\r\n" + line + "\r\n"))
                << (set == csWindows ? "windows: " : "utf-8: ") << bytes.toStdString();
        }
    }
}

TEST(HtmlExport, SpansBecomeColspanAndRowspanAndCoveredCellsWriteNothing) {
    // A label over two columns and three rows, beside one over two columns.
    TMadeGrid g(4, 4, 2, 1);
    // The last two arguments are the columns and rows covered: "C" takes 2 by 1, and "Big" below
    // takes 1 by 3.
    g.Put(0, 0, enDimCaption, "C", 2, 1);
    g.Put(2, 0, enDimLabel, "L", 2, 1);
    g.Put(0, 1, enDimLabel, "Big", 1, 3);
    g.Put(1, 1, enDimLabel, "a");
    g.Put(1, 2, enDimLabel, "b");
    g.Put(1, 3, enDimLabel, "c");
    for (int x = 2; x < 4; ++x)
        for (int y = 1; y < 4; ++y)
            g.Data(x, y, x + y, QString::number(x + y));
    THtml merged(g.Grid);
    merged.E.TableOnly = true;
    const QStringList cells = tdLines(merged.Text());
    // Counted by row: two wide cells in the first, then "Big", "a" and two values, then two rows
    // of one label and two values, because "Big" already covers their first place. That makes 12
    // cells for 16 places.
    EXPECT_EQ(cells.size(), 2 + 4 + 3 + 3);
    EXPECT_EQ(cells[0], "<TD COLSPAN=\"2\" ALIGN=\"LEFT\">C</TD>");
    EXPECT_EQ(cells[1], "<TD COLSPAN=\"2\" ALIGN=\"LEFT\">L</TD>");
    EXPECT_EQ(cells[2], "<TD ROWSPAN=\"3\" ALIGN=\"LEFT\">Big</TD>");
    EXPECT_EQ(cells[3], "<TD ALIGN=\"LEFT\">a</TD>");

    // Without merging every covered cell repeats the text of the cell over it.
    THtml plain(g.Grid);
    plain.E.TableOnly = true;
    plain.E.ExportOptions().MergeCells = false;
    const QStringList all = tdLines(plain.Text());
    // All 16 places are written now: "L" twice for its two columns and "Big" three times for its
    // three rows.
    EXPECT_EQ(all.size(), 4 * 4);
    EXPECT_EQ(all.count("<TD ALIGN=\"LEFT\">L</TD>"), 2);
    EXPECT_EQ(all.count("<TD ALIGN=\"LEFT\">Big</TD>"), 3);
}

TEST(HtmlExport, WidthsColoursAndFontsGoIntoTheCellMarkup) {
    THtml h(twoByTwo());
    h.E.TableOnly = true;
    // With automatic sizing off, the source's column widths reach the markup, 150 for the first
    // column and 96 for the second.
    h.E.SetAutoSize(false);
    h.Source.ColWidths = {150, 96};
    h.E.ExportOptions().LabelColor = QColor(0xCC, 0x66, 0x00);
    h.E.ExportOptions().UseFontStyles = true;
    TkvFont data;
    data.Font = QFont("Arial");
    data.Font.setPointSize(10);
    data.Font.setBold(true);
    data.Font.setItalic(true);
    data.Color = Qt::red;
    h.E.ExportOptions().SetDataFont(data);
    TkvFont label;
    // A family name with a markup character shows that the style attribute is escaped too, and 8.5
    // points shows that a fractional size keeps its fraction.
    label.Font = QFont("A<B");
    label.Font.setPointSizeF(8.5);
    label.Font.setUnderline(true);
    label.Font.setStrikeOut(true);
    h.E.ExportOptions().SetLabelFont(label);
    h.E.SetHeader("Head");
    const QStringList cells = tdLines(h.Text());
    // The header line comes first, then the four grid cells row by row. So cells[2] is the summary
    // heading, cells[3] the row label and cells[4] the value.
    ASSERT_EQ(cells.size(), 5);
    // Header lines have no column, so no width.
    EXPECT_TRUE(
        cells[0].startsWith("<TD COLSPAN=\"2\" ALIGN=\"CENTER\"><FONT STYLE=\"font-family: "))
        << cells[0].toStdString();
    EXPECT_TRUE(cells[0].endsWith(">Head</FONT></TD>")) << cells[0].toStdString();
    EXPECT_FALSE(cells[0].contains("WIDTH"));
    // The label font was given no colour and comes out black. Underline and strike-out are tags
    // inside FONT, and close in the reverse order.
    EXPECT_EQ(cells[2],
              "<TD ALIGN=\"LEFT\" WIDTH=\"96\" BGCOLOR=#CC6600><FONT STYLE=\"font-family: "
              "A&lt;B; font-size: 8.5pt; color: #000000\"><U><STRIKE>"
              "Сумма</STRIKE></U></FONT></TD>");
    EXPECT_EQ(cells[4], "<TD ALIGN=\"RIGHT\" WIDTH=\"96\"><FONT STYLE=\"font-family: Arial; "
                        "font-size: 10pt; color: #FF0000\"><B><I>1.50</I></B></FONT></TD>");
    EXPECT_TRUE(cells[3].startsWith("<TD ALIGN=\"LEFT\" WIDTH=\"150\" BGCOLOR=#CC6600><FONT"));

    // Auto-sized: header cells of their own colour between white ones, each with its own tag.
    THtml coloured(twoByTwo());
    coloured.E.TableOnly = true;
    coloured.E.ExportOptions().LabelColor = QColor(0xCC, 0x66, 0x00);
    coloured.E.OnExportDataCell = [](TKorvaneGridExport&, int, int, QString&, QString&, TkvFont&,
                                     QColor& color, bool&) { color = Qt::green; };
    // The caption carries no BGCOLOR, while the summary heading and the row label take LabelColor
    // and the value takes the hook's green. A colour left over from the previous cell would show
    // up here as a wrong or missing attribute.
    EXPECT_EQ(tdLines(coloured.Text()),
              (QStringList{u("<TD ALIGN=\"LEFT\">Регион</TD>"),
                           u("<TD ALIGN=\"LEFT\" BGCOLOR=#CC6600>Сумма</TD>"),
                           u("<TD ALIGN=\"LEFT\" BGCOLOR=#CC6600>Север</TD>"),
                           u("<TD ALIGN=\"RIGHT\" BGCOLOR=#00FF00>1.50</TD>")}));

    // The advanced report: cells keep their white against the blue table.
    THtml advanced(twoByTwo());
    ConfigureAdvancedHTMLReport(advanced.E);
    const QString text = advanced.Text();
    EXPECT_TRUE(text.contains(
        "<TABLE  BORDER=\"0\"  CELLSPACING=\"1\"  CELLPADDING=\"5\"  BGCOLOR=#0066CC>\r\n"));
    // In the plain table a white cell has no BGCOLOR, since the table itself is white. Here the
    // table is #0066CC, so white has to be written out or the blue would show through.
    EXPECT_TRUE(text.contains("<TD ALIGN=\"RIGHT\" BGCOLOR=#FFFFFF>1.50</TD>"));
    THtml simple(twoByTwo());
    ConfigureSimpleHTMLReport(simple.E);
    EXPECT_TRUE(simple.Text().contains("\r\n<TITLE>Simple HTML export</TITLE>\r\n"));
}

TEST(HtmlExport, HeaderLinesSpanTheTableAndTheCellHookSeesEveryCellButNotTheSpans) {
    THtml h(twoByTwo());
    h.E.TableOnly = true;
    h.E.SetHeader(u("Итоги & <всё>"));
    h.E.Page().Footer().SetShortText("&[Page]/&[Pages]");
    int calls = 0;
    h.E.OnExportHTMLCell = [&](TKorvaneGridExportToHTML&, QString& value, const TExportNode& node,
                               QString& attributes, QString& begin, QString& end) {
        ++calls;
        if (node.NodeType == enData) {
            // The hook can rewrite each part of the cell: the text, the attributes, and the markup
            // before and after the text. Assigning attributes replaces what was there, so ALIGN is
            // gone from the value's cell checked below.
            value = "[" + value + "]";
            attributes = "CLASS=v";
            begin = "<I>";
            end = "</I>";
        }
    };
    const QString text = h.Text();
    // Four grid cells give four calls. The header and footer lines are written without asking the
    // hook.
    EXPECT_EQ(calls, 4);
    EXPECT_TRUE(text.contains(u("<!--StartFragment-->\r\n<TR>\r\n<TD COLSPAN=\"2\" "
                                "ALIGN=\"CENTER\">Итоги &amp; &lt;всё&gt;</TD>\r\n</TR>\r\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains("<TD CLASS=v><I>[1.50]</I></TD>"));
    // The page fields are resolved to 1/1, and the footer row stands before the EndFragment mark,
    // so a pasted fragment includes it just as it includes the header.
    EXPECT_TRUE(
        text.contains("</TR>\r\n<TR>\r\n<TD COLSPAN=\"2\" ALIGN=\"CENTER\">1/1</TD>\r\n</TR>\r\n"
                      "<!--EndFragment-->"));

    // Spans are added after the hook.
    TMadeGrid g(3, 2, 1, 1);
    g.Put(0, 0, enDimCaption, "c");
    g.Put(1, 0, enDimLabel, "wide", 2, 1);
    g.Put(0, 1, enDimLabel, "r");
    g.Data(1, 1, 1, "1");
    g.Data(2, 1, 2, "2");
    THtml spans(g.Grid);
    // Clearing the attributes removes ALIGN but must not remove COLSPAN, or the row would lose a
    // column.
    spans.E.OnExportHTMLCell = [](TKorvaneGridExportToHTML&, QString&, const TExportNode&,
                                  QString& attributes, QString&, QString&) { attributes.clear(); };
    EXPECT_TRUE(spans.Text().contains("\r\n<TD COLSPAN=\"2\">wide</TD>\r\n"));
}

TEST(HtmlExport, TheClipboardGetsUtf8HtmlAndTheWindowsFormWithItsOffsets) {
    ASSERT_TRUE(QGuiApplication::clipboard());
    // A known text to recognise later: if it is still there after the cancelled export, the
    // clipboard was not touched.
    QGuiApplication::clipboard()->setText("before");

    // Cancelled: the clipboard keeps what it had.
    THtml cancelled(twoByTwo());
    cancelled.E.OnExportPage = [](TKorvaneGridExport& e, int) { e.Cancel(); };
    EXPECT_EQ(cancelled.E.ExportToClipboard(), TExportResult::Cancelled);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

    THtml h(twoByTwo());
    ASSERT_EQ(h.E.ExportToClipboard(), TExportResult::Written);
    // The option is the user's again afterwards.
    EXPECT_EQ(h.E.ExportOptions().CharacterSet, csWindows);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // Both forms are copied out at once, because the mime data belongs to the clipboard and may go
    // away when its content is replaced further down.
    const QByteArray windows = data->data(TKorvaneGridExportToHTML::kHtmlFormatMime);
    const QByteArray html = data->data("text/html");
    ASSERT_GT(windows.size(), 107);
    // The Windows form opens with 107 bytes: five lines of 13, 22, 20, 26 and 24 bytes make 105,
    // and an empty line adds two. Splitting at the line feeds gives those six lines and an empty
    // rest, hence seven parts.
    const QList<QByteArray> header = windows.left(107).split('\n');
    ASSERT_EQ(header.size(), 7);
    EXPECT_EQ(header[0], "Version:1.0\r");
    EXPECT_EQ(header[5], "\r");
    // Cuts the carriage return, checks the name and reads the number after it. The number must be
    // ten characters wide whatever its value, since the 107 bytes hold only if the header's length
    // does not depend on the size of the document.
    auto field = [&](int line, const char* name) {
        const QByteArray l = header[line].chopped(1);
        EXPECT_TRUE(l.startsWith(name)) << l.toStdString();
        const QByteArray digits = l.mid(qsizetype(strlen(name)));
        EXPECT_EQ(digits.size(), 10) << l.toStdString();
        return digits.toLongLong();
    };
    EXPECT_EQ(field(1, "StartHTML:"), 105);
    EXPECT_EQ(field(2, "EndHTML:"), windows.size());
    const qint64 start = field(3, "StartFragment:");
    const qint64 end = field(4, "EndFragment:");
    // The offsets of the Windows form: the fragment starts two bytes after StartFragment.
    EXPECT_TRUE(windows.mid(start + 2).startsWith("<TR>\r\n"));
    EXPECT_TRUE(windows.mid(end).startsWith("<!--EndFragment-->"));
    // The plain HTML form is the same document without the offset header, so the two cannot drift
    // apart.
    EXPECT_EQ(html, windows.mid(107));
    EXPECT_TRUE(html.startsWith("<HTML>\r\n"));
    // The clipboard document is UTF-8 although the option was csWindows, which the check above
    // finds unchanged.
    EXPECT_TRUE(html.contains("charset=utf-8"));
    EXPECT_TRUE(html.contains(u("<TD ALIGN=\"LEFT\">Север</TD>").toUtf8()));

    // Offsets past 64 KiB.
    TMadeGrid big(2, 5001, 1, 1);
    // One heading row and 5000 rows of values, enough to push the end offset beyond what 16 bits
    // can hold.
    big.Put(0, 0, enDimCaption, "c");
    big.Put(1, 0, enSummary, "s");
    for (int y = 1; y < 5001; ++y) {
        big.Put(0, y, enDimLabel, QString::number(y));
        big.Data(1, y, y, QString::number(y));
    }
    THtml large(big.Grid);
    ASSERT_EQ(large.E.ExportToClipboard(), TExportResult::Written);
    const QByteArray bytes =
        QGuiApplication::clipboard()->mimeData()->data(TKorvaneGridExportToHTML::kHtmlFormatMime);
    ASSERT_GT(bytes.size(), 65536 * 2);
    // The search with the colon finds the header field and not the closing mark in the document,
    // which has no colon. The ten digits after it must lead straight to that mark.
    const qsizetype at = bytes.indexOf("EndFragment:") + qsizetype(strlen("EndFragment:"));
    EXPECT_TRUE(bytes.mid(bytes.mid(at, 10).toLongLong()).startsWith("<!--EndFragment-->"));
}

TEST(HtmlExport, AUtf16FileSaysItsByteOrderAndNamesNoCharset) {
    QTemporaryDir dir;
    for (TUnicodeCharSet set : {csUTF_16LE, csUTF_16BE}) {
        SCOPED_TRACE(set == csUTF_16LE ? "LE" : "BE");
        THtml h(twoByTwo());
        h.E.ExportOptions().CharacterSet = set;
        // Both passes write to the same name, so the second export must replace the first file:
        // its byte order mark has to be the first two bytes.
        const QString file = dir.filePath("out.html");
        ASSERT_EQ(h.E.ExportToFile(file), TExportResult::Written);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        ASSERT_GE(bytes.size(), 2);
        EXPECT_EQ(bytes.left(2),
                  set == csUTF_16LE ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF"));
        QString text;
        // Starts behind the byte order mark and takes two bytes at a time. The letter С, U+0421,
        // is stored as 21 04 in little-endian and 04 21 in big-endian; both give 0x04 << 8 | 0x21.
        // The uchar keeps bytes above 0x7F from turning negative before the shift.
        for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
            const auto lo = uchar(bytes[set == csUTF_16LE ? i : i + 1]);
            const auto hi = uchar(bytes[set == csUTF_16LE ? i + 1 : i]);
            text += QChar(char16_t(hi << 8 | lo));
        }
        EXPECT_TRUE(text.contains("<meta http-equiv=\"Content-Type\"\r\ncontent=\"text/html\">"));
        EXPECT_TRUE(text.contains(u("<TD ALIGN=\"LEFT\">Север</TD>")));
    }
}
