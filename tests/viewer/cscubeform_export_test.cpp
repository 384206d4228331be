// The main window's HTML export command under the offscreen platform: it writes the pivot's
// export structure as its table through the save dialog, opens the file or says it was created,
// and writes nothing when cancelled or without an active cube.
#include "support/viewerfixture.h"

#include "view/pivotexport.h"
#include "view/pivotinfo.h"
#include "viewer/viewergrid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <gtest/gtest.h>

using namespace cs;
using namespace cs::test;
using namespace kv;

namespace {

struct TCell {
    QString Text;
    int ColSpan = 1;
    int RowSpan = 1;
    friend bool operator==(const TCell&, const TCell&) = default;
};

// The <TD> cells of an HTML table in document order: their texts without markup and entities,
// and their spans.
std::vector<TCell> HtmlCells(const QString& html) {
    static const QRegularExpression td(QStringLiteral("<TD([^>]*)>(.*?)</TD>"),
                                       QRegularExpression::DotMatchesEverythingOption |
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression colspan(QStringLiteral("COLSPAN=\"?(\\d+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression rowspan(QStringLiteral("ROWSPAN=\"?(\\d+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    std::vector<TCell> cells;
    for (auto it = td.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        TCell c;
        c.Text = m.captured(2);
        c.Text.remove(tag);
        c.Text.replace(QStringLiteral("&nbsp;"), QString())
            .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        c.Text = c.Text.trimmed();
        const QString attributes = m.captured(1);
        if (auto s = colspan.match(attributes); s.hasMatch())
            c.ColSpan = s.captured(1).toInt();
        if (auto s = rowspan.match(attributes); s.hasMatch())
            c.RowSpan = s.captured(1).toInt();
        cells.push_back(c);
    }
    return cells;
}

std::string Dump(const std::vector<TCell>& cells) {
    std::string out;
    for (const TCell& c : cells)
        out += "[" + c.Text.toStdString() + " " + std::to_string(c.ColSpan) + "x" +
               std::to_string(c.RowSpan) + "] ";
    return out;
}

// Every cell of the structure that is not covered by another's span, row by row.
std::vector<TCell> StructureCells(const TGridExportStructure& s) {
    std::vector<TCell> cells;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) {
            const TExportNode& n = s.GetItem(x, y);
            if (n.Dummy)
                continue;
            QString text = n.ValueString.trimmed();
            // The report writes numbers with a point whatever the locale's separator.
            if (n.Row >= 0 && n.Col >= 0)
                text.replace(QLocale().decimalPoint(), QStringLiteral("."));
            cells.push_back({text, n.ColSpan, n.RowSpan});
        }
    return cells;
}

// The document in the character set it declares.
QString ReadText(const QString& path) {
    const QByteArray bytes = TFiles::Read(path);
    static const QRegularExpression charset(QStringLiteral("charset=([A-Za-z0-9_-]+)"));
    const auto m = charset.match(QString::fromLatin1(bytes.left(512)));
    EXPECT_TRUE(m.hasMatch()) << "no charset declared";
    QStringDecoder decode(m.captured(1).toLatin1().constData());
    EXPECT_TRUE(decode.isValid()) << m.captured(1).toStdString();
    return decode(bytes);
}

class HtmlExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        v.form->SetUrlOpener([this](const QUrl& url) {
            Opened << url;
            return OpenResult;
        });
    }
    TfrmCube& form() { return *v.form; }
    TGridInfo& grid() { return v.form->GridInfo(); }
    void openCube() {
        ASSERT_TRUE(form().OpenCubeFile(files.SalesCube("a.cub", "x")));
        v.Settle();
    }
    QAction* htmlAction() { return form().MenuAction("Экспорт", "HTML"); }
    // The simple report through the menu, answered with Answer ("" cancels) and Checked.
    void exportHtml(const QString& answer, bool checked) {
        QAction* html = htmlAction();
        ASSERT_NE(html, nullptr);
        ASSERT_NE(html->menu(), nullptr);
        QAction* simple = nullptr;
        for (QAction* a : html->menu()->actions())
            if (a->text() == QStringLiteral("Постой HTML отчет"))
                simple = a;
        ASSERT_NE(simple, nullptr);
        v.ui.FileAnswers.push_back(answer);
        v.ui.CheckAnswers.push_back(checked);
        simple->trigger();
        v.Settle();
    }

    TViewer v;
    TFiles files;
    QList<QUrl> Opened;
    bool OpenResult = true;
};

TEST_F(HtmlExportTest, HtmlExportWritesThePivotsStructureAndSaysSo) {
    openCube();
    const QString path = files.Path("pivot.htm");
    exportHtml(path, false);

    ASSERT_EQ(v.ui.Requests.size(), 1u);
    const TFileDialogRequest& r = v.ui.Requests[0];
    EXPECT_FALSE(v.ui.RequestsForOpen[0]);
    EXPECT_EQ(r.Title, "Экспорт таблицы в HTML");
    EXPECT_EQ(r.Filter, "HTML файлы (*.htm*)");
    EXPECT_EQ(r.DefaultSuffix, "htm");
    EXPECT_EQ(r.CheckBoxCaption, "Открыть файл после сохранения");
    EXPECT_FALSE(r.Checked) << "unticked at first";
    EXPECT_TRUE(r.Resizable);

    ASSERT_TRUE(QFileInfo::exists(path));
    const std::unique_ptr<TGridExportStructure> s = grid().BuildExportStructure();
    ASSERT_NE(s, nullptr);
    const std::vector<TCell> want = StructureCells(*s);
    const std::vector<TCell> got = HtmlCells(ReadText(path));
    ASSERT_FALSE(want.empty());
    // The table holds the structure's cells in order; the report may add header and footer
    // lines around them.
    auto at = std::search(got.begin(), got.end(), want.begin(), want.end());
    EXPECT_NE(at, got.end()) << "the structure's cells are not the table's:\n"
                             << Dump(want) << "\nin\n"
                             << Dump(got);
    EXPECT_TRUE(Opened.isEmpty());
    EXPECT_EQ(v.ui.MessageTexts(), QStringList{"info: Создан файл: \"" + path + "\""});
}

TEST_F(HtmlExportTest, HtmlExportOpensTheFileWhenAskedAndRemembersTheCheckBox) {
    openCube();
    const QString path = files.Path("open.html");
    exportHtml(path, true);
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(Opened, QList<QUrl>{QUrl::fromLocalFile(path)});
    EXPECT_TRUE(v.ui.Messages.empty()) << v.ui.MessageTexts().join("; ").toStdString();
    EXPECT_TRUE(form().OpenAfterExport());

    // The next dialog starts ticked; a file no program takes is still reported as there.
    OpenResult = false;
    exportHtml(files.Path("again.html"), true);
    ASSERT_EQ(v.ui.Requests.size(), 2u);
    EXPECT_TRUE(v.ui.Requests[1].Checked);
    EXPECT_EQ(Opened.size(), 2);
    ASSERT_EQ(v.ui.Messages.size(), 1u);
    EXPECT_EQ(v.ui.Messages[0].Kind, "warning");
    EXPECT_TRUE(v.ui.Messages[0].Text.contains(files.Path("again.html")));
}

TEST_F(HtmlExportTest, HtmlExportWritesNothingWhenCancelledOrInactive) {
    // Without a cube the command is disabled and does nothing when run.
    ASSERT_NE(htmlAction(), nullptr);
    EXPECT_FALSE(htmlAction()->isEnabled());
    v.ui.FileAnswers.push_back(files.Path("inactive.htm"));
    form().ExportHTMLCommand();
    EXPECT_TRUE(v.ui.Requests.empty());
    EXPECT_FALSE(QFileInfo::exists(files.Path("inactive.htm")));
    v.ui.FileAnswers.clear();

    openCube();
    EXPECT_TRUE(htmlAction()->isEnabled());
    const QStringList before = QDir(files.Path(".")).entryList(QDir::Files);
    exportHtml(QString(), true);
    EXPECT_EQ(v.ui.Requests.size(), 1u);
    EXPECT_EQ(QDir(files.Path(".")).entryList(QDir::Files), before);
    EXPECT_TRUE(Opened.isEmpty());
    EXPECT_TRUE(v.ui.Messages.empty()) << v.ui.MessageTexts().join("; ").toStdString();
    EXPECT_FALSE(form().OpenAfterExport()) << "a cancelled dialog changes no setting";
}

} // namespace
