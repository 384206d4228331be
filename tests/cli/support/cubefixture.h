#pragma once
// Small hand-made sources for velmora-cube's commands: files written into a temporary folder,
// a cube built from them, and the cells of a pivot read back from its JSON form.

#include "support/clirun.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <optional>
#include <vector>

namespace kv::test {

// One data cell of `pivot --format json`.
struct TJsonCell {
    QStringList Row;
    QStringList Col;
    QString Summary;
    QString Function;
    QString SubFunction;
    std::optional<double> Value;
    QString Text;
};

class TCubeFixture {
public:
    TCubeFixture();
    QString Path(const QString& name) const { return FDir.filePath(name); }
    void Write(const QString& name, const QByteArray& bytes) const;
    // build --map MAP --source CSV -o CUBE plus Extra.
    TRun Build(const QString& map, const QString& csv, const QString& cube,
               const QStringList& extra = {}) const;
    // pivot CUBE plus Args.
    static TRun Pivot(const QString& cube, const QStringList& args);
    // The cells of pivot CUBE Args --format json; a failed run fails the test and gives none.
    static std::vector<TJsonCell> Cells(const QString& cube, const QStringList& args,
                                        QJsonObject* document = nullptr);

private:
    QTemporaryDir FDir;
};

// A description document: Rows, Cols and Pages as FieldName or FieldName=DisplayName items;
// Totals as FieldName[=DisplayName][:FormatString]. The other attributes take the values the
// map editor writes.
QByteArray DescriptionXml(const QStringList& rows, const QStringList& cols,
                          const QStringList& pages, const QStringList& totals);

// The rows of a small CSV text: the header's names, then the fields of each line (no quoting).
struct TCsvTable {
    QStringList Header;
    std::vector<QStringList> Rows;
    int Column(const QString& name) const;
};
TCsvTable ParseCsv(const QByteArray& text);

// Statistics of a list of values, computed straight from them.
struct TReference {
    static double Sum(const std::vector<double>& v);
    static double Average(const std::vector<double>& v);
    static double Min(const std::vector<double>& v);
    static double Max(const std::vector<double>& v);
    static double Median(std::vector<double> v);
    // Sample variance and deviations (n - 1), as the cube computes them.
    static double Variance(const std::vector<double>& v);
};

} // namespace kv::test
