/*
 * Supplies the cube tests with input files, in-process command runs and independently computed
 * reference values. A test writes a CSV and a description made by DescriptionXml, builds a cube
 * from them, and then reads it through Cells, which turns pivot's JSON output into plain structs.
 * ParseCsv and TReference give the other side of the comparison, working on raw rows and numbers
 * without the cube code. Files must be written before Build is called, since it passes on just
 * their paths.
 */
#include "support/cubefixture.h"

#include "cli/cubecommands.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kv::test {

TCubeFixture::TCubeFixture() {
    // EXPECT is used because a constructor cannot contain the ASSERT macros, which return from the
    // function.
    EXPECT_TRUE(FDir.isValid());
}

void TCubeFixture::Write(const QString& name, const QByteArray& bytes) const {
    QFile f(Path(name));
    // A failed ASSERT leaves just this function; the calling test goes on unless it checks for the
    // failure.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
    f.write(bytes);
}

TRun TCubeFixture::Build(const QString& map, const QString& csv, const QString& cube,
                         const QStringList& extra) const {
    return RunCli(
        QStringList{"build", "--map", Path(map), "--source", Path(csv), "-o", Path(cube)} + extra);
}

TRun TCubeFixture::Pivot(const QString& cube, const QStringList& args) {
    // The cube is passed on as given, so callers need a full path here, whereas Build resolves its
    // names through Path.
    return RunCli(QStringList{"pivot", cube} + args);
}

std::vector<TJsonCell> TCubeFixture::Cells(const QString& cube, const QStringList& args,
                                           QJsonObject* document) {
    const TRun run = Pivot(cube, args + QStringList{"--format", "json"});
    // A failed run is recorded but not fatal; output without a cells array then yields an empty
    // vector, so callers should check the size before indexing.
    EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(run.Out.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.Out.toStdString();
    if (document)
        *document = doc.object();
    std::vector<TJsonCell> cells;
    for (const QJsonValue& v : doc.object().value("cells").toArray()) {
        const QJsonObject o = v.toObject();
        TJsonCell c;
        c.Row = o.value("row").toVariant().toStringList();
        c.Col = o.value("col").toVariant().toStringList();
        c.Summary = o.value("summary").toString();
        c.Function = o.value("function").toString();
        c.SubFunction = o.value("subfunction").toString();
        // A null leaves Value unset, which keeps a cell without data distinct from one whose value
        // is 0.
        if (!o.value("value").isNull())
            c.Value = o.value("value").toDouble();
        c.Text = o.value("text").toString();
        cells.push_back(c);
    }
    return cells;
}

namespace {
// For a total, "Amount=Sales:0.00" gives field Amount, display name Sales and format 0.00. The
// format is cut off first, so an equals sign inside it is not taken for the display name. The
// texts go into the XML unescaped and must hold no markup characters.
QString item(const char* element, const QString& spec, int typeNode, bool total) {
    QString field = spec;
    QString format;
    if (total && field.contains(':')) {
        format = field.mid(field.indexOf(':') + 1);
        field = field.left(field.indexOf(':'));
    }
    QString display = field;
    if (field.contains('=')) {
        display = field.mid(field.indexOf('=') + 1);
        field = field.left(field.indexOf('='));
    }
    QString text = QStringLiteral("    <%1 FieldName=\"%2\" FieldDisplayName=\"%3\" FieldType=\"\" "
                                  "TypeNode=\"%4\" TotalAppearance=\"1\" DefaultSorting=\"1\" "
                                  "DimensionTable=\"\" IdField=\"\" ParentIdField=\"\" "
                                  "Attributes=\"\" DefaultAttribute=\"\" "
                                  "EnableRangeTransformation=\"False\" MemberCount=\"0\" "
                                  "TypeRangeTransformation=\"0\"")
                       .arg(QLatin1String(element), field, display)
                       .arg(typeNode);
    if (total)
        text += QStringLiteral(" FormatString=\"%1\"").arg(format);
    return text + QStringLiteral("/>\n");
}
} // namespace

QByteArray DescriptionXml(const QStringList& rows, const QStringList& cols,
                          const QStringList& pages, const QStringList& totals) {
    QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<csCubeDimentionMap>\n  <ColItems>\n");
    for (const QString& c : cols)
        xml += item("ColItem", c, 1, false);
    xml += QStringLiteral("  </ColItems>\n  <RowItems>\n");
    for (const QString& r : rows)
        xml += item("RowItem", r, 0, false);
    xml += QStringLiteral("  </RowItems>\n  <PageItems>\n");
    for (const QString& p : pages)
        xml += item("PageItem", p, 2, false);
    xml += QStringLiteral("  </PageItems>\n  <TotalItems>\n");
    for (const QString& t : totals)
        xml += item("TotalItem", t, 3, true);
    xml += QStringLiteral("  </TotalItems>\n  <KeyItems/>\n</csCubeDimentionMap>\n");
    return xml.toUtf8();
}

int TCsvTable::Column(const QString& name) const {
    const int i = static_cast<int>(Header.indexOf(name));
    // A missing column is reported here but still returned as -1, which must not be used as an
    // index.
    EXPECT_GE(i, 0) << name.toStdString();
    return i;
}

TCsvTable ParseCsv(const QByteArray& text) {
    TCsvTable table;
    const QStringList lines = QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
    for (int i = 0; i < lines.size(); ++i) {
        // Splits at every comma, so quoted fields are not supported. Trimming removes the carriage
        // return of CRLF lines, while empty fields between or after commas are kept.
        const QStringList fields = lines[i].trimmed().split(',');
        if (i == 0)
            table.Header = fields;
        else
            table.Rows.push_back(fields);
    }
    return table;
}

double TReference::Sum(const std::vector<double>& v) {
    return std::accumulate(v.begin(), v.end(), 0.0);
}
double TReference::Average(const std::vector<double>& v) {
    // Needs at least one value; an empty vector would give 0/0. Min and Max need one as well,
    // since they dereference the found position.
    return Sum(v) / static_cast<double>(v.size());
}
double TReference::Min(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
double TReference::Max(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}
double TReference::Median(std::vector<double> v) {
    // Sorts its own copy, so the caller's order stays. An even count averages the two middle
    // values: 4, 1, 3, 2 gives 2.5. The vector must not be empty.
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
double TReference::Variance(const std::vector<double>& v) {
    if (v.size() < 2)
        return 0;
    const double mean = Average(v);
    double s = 0;
    for (double x : v)
        s += (x - mean) * (x - mean);
    // Divides by n - 1, the sample variance: 1, 2, 3, 4 has mean 2.5 and squared deviations of 5,
    // giving 5/3. Fewer than two values returned 0 above, which avoids a zero divisor.
    return s / static_cast<double>(v.size() - 1);
}

} // namespace kv::test
