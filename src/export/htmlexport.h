#pragma once
// TKorvaneGridExportToHTML: the exported part of the pivot as one HTML 4 table, a complete
// document or the bare table, to a stream, a file or the clipboard. One page: spans become
// COLSPAN and ROWSPAN, fonts optional inline FONT markup. Every line ends with CR LF.
//
// Document (unless TableOnly):
//   <HTML> <HEAD> <meta http-equiv="Content-Type"  content="text/html; charset=NAME">
//   [<TITLE>title</TITLE>] <META NAME="Generator" CONTENT="KorvaneGrid Export"/> </HEAD> <BODY>
// then always
//   <TABLE  BORDER="b"  CELLSPACING="s"  CELLPADDING="p"  BGCOLOR=#RRGGBB>
//   <!--StartFragment-->
//   per row: <TR>, one <TD ...>text</TD> line per written cell, </TR>
//   <!--EndFragment--> </TABLE> [</BODY> </HTML>]
// The page header, grid header, grid footer and page footer are rows of one cell across the
// table, centred, without a WIDTH.
//
// Text: every cell, header, footer and title text is escaped: & < > " become entities, an
// empty cell text becomes &nbsp;. With csWindows the characters 161..255 become their named
// Latin-1 entities and characters the code page cannot hold become numeric references, so
// nothing is lost; other encodings write every other character as it is. A member named
// "<script>" is shown, never run.
//
// The clipboard gets the document in UTF-8 as text/html and, under the Windows clipboard's
// "HTML Format" type, the same bytes after the header of that format (Version, StartHTML,
// EndHTML, StartFragment, EndFragment: ten-digit offsets computed as 105 / size + 107 /
// fragment start + 105 / fragment end + 107, then an empty line).

#include "export/exporter.h"

#include <QBuffer>
#include <QColor>
#include <QString>

#include <functional>
#include <memory>

namespace kv {

class TKorvaneGridExportToHTML : public TKorvaneGridExport {
public:
    // AutoSize on; DefaultFileExt "html"; clipboard type text/html.
    TKorvaneGridExportToHTML();

    // Document title, written when not blank.
    QString Title;
    int Border = 1;
    int CellPadding = 1;
    int CellSpacing = 1;
    // Table background; cells of another colour get their own BGCOLOR.
    QColor BGColor = QColor(Qt::white);
    // Only the table, without the document around it.
    bool TableOnly = false;

    // For every data, label, caption and summary cell (not header and footer lines), after
    // the cell events and the escaping: Value is the text as written, Node the structure's
    // node the cell shows (the spanning node for a cell repeated from a span), Attributes the
    // ALIGN, WIDTH and BGCOLOR built for the cell, BeginTags and EndTags the font markup
    // around the text. The span attributes are added afterwards.
    std::function<void(TKorvaneGridExportToHTML&, QString& value, const TExportNode& node,
                       QString& attributes, QString& beginTags, QString& endTags)>
        OnExportHTMLCell;

    // The document in UTF-8 whatever CharacterSet says: clipboard HTML is UTF-8.
    TExportResult ExportToClipboard() override;

    // The MIME type of the Windows clipboard's "HTML Format" bytes.
    static const QString kHtmlFormatMime;

protected:
    void BeginExport() override;
    void EndExport() override;
    void CalcSizes() override;
    void CalcPages() override;
    void ExportRow(int row) override;
    void ExportCell(int col, int row) override;
    void ExportColontitle(TkvColontitle& colontitle) override;
    void FillMimeData(QMimeData& data, const QByteArray& exported) override;

private:
    // Escapes Text for the current character set onto Out; Nbsp writes &nbsp; for no text.
    void appendEscaped(QString& out, const QString& text, bool nbsp) const;
    void appendSpans(QString& out) const;
    void appendAttributes(QString& out, bool withWidth, int col);
    // " BGCOLOR=#RRGGBB" for a colour other than the table's, else nothing.
    const QString& colorAttribute(const QColor& color);
    void buildFontTags();
    // One <TD> line of the record; with HookNode, OnExportHTMLCell sees it first.
    void writeCell(bool withWidth, int col, const TExportNode* hookNode);

    // The pieces of the cell being written, kept to reuse their memory.
    QString FValue;
    QString FAttributes;
    QString FSpan;
    QString FBeginTags;
    QString FEndTags;
    QString FLine;
    QColor FLastColor;
    QColor FLastBGColor;
    QString FLastColorText;
    // Counts the changes of FLastColorText.
    unsigned FColorGeneration = 0;
    // The opening tag of the last plain cell, and the alignment and colour it was made for.
    QString FCellStart;
    int FCellStartAlignment = -1;
    unsigned FCellStartColor = 0;
    // While exporting to the clipboard: the document, and the real target.
    std::unique_ptr<QBuffer> FTmpStream;
    QByteArray FTmpBytes;
    QIODevice* FOrgStream = nullptr;
    qint64 FStartFragment = 0;
    qint64 FEndFragment = 0;
};

// The viewer's two configurations: the simple report (millimetres, A4, title "Simple HTML
// export", the system window colour as background, "." as decimal separator) and the advanced
// report (no border, padding 5, background #0066CC, "." as decimal separator).
void ConfigureSimpleHTMLReport(TKorvaneGridExportToHTML& e);
void ConfigureAdvancedHTMLReport(TKorvaneGridExportToHTML& e);

} // namespace kv
