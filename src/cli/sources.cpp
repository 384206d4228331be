#include "cli/sources.h"

#include "data/csvdataset.h"
#include "foundation/exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

namespace kv::cli {

namespace {

void applyQuery(TSqlDataSet& dataSet, const QString& queryText) {
    const QUrlQuery query(queryText);
    const QString table = query.queryItemValue(QStringLiteral("table"), QUrl::FullyDecoded);
    const QString sql = query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded);
    if (!table.isEmpty())
        dataSet.SetTableName(table);
    else if (!sql.isEmpty())
        dataSet.SetSQL(sql);
    else
        throw Exception(QStringLiteral("name a table (?table=NAME) or a query (?query=SQL)"));
}

struct TSchemaType {
    const char* Name;
    TFieldType Type;
};
// The names of the cube description's FieldType attribute are accepted as well.
constexpr TSchemaType kSchemaTypes[] = {
    {"integer", ftInteger},   {"largeint", ftLargeint},     {"float", ftFloat},
    {"date", ftDate},         {"datetime", ftDateTime},     {"boolean", ftBoolean},
    {"string", ftWideString}, {"widestring", ftWideString},
};

} // namespace

std::vector<TFieldDef> ReadCsvSchema(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
    QByteArray text = file.readAll();
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    const QList<QByteArray> lines = text.split('\n');
    std::vector<TFieldDef> schema;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        auto bad = [&](const QString& what) {
            return Exception(QStringLiteral("%1: line %2: %3").arg(fileName).arg(i + 1).arg(what));
        };
        // Types hold no '=': a name may.
        const qsizetype eq = line.lastIndexOf(QLatin1Char('='));
        const QString name = eq < 0 ? QString() : line.left(eq).trimmed();
        const QString typeName = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        if (name.isEmpty() || typeName.isEmpty())
            throw bad(QStringLiteral("expected NAME=TYPE"));
        const TSchemaType* type = nullptr;
        for (const TSchemaType& t : kSchemaTypes)
            if (typeName.compare(QLatin1String(t.Name), Qt::CaseInsensitive) == 0)
                type = &t;
        if (type == nullptr)
            throw bad(QStringLiteral("unknown type '%1' (expected integer, largeint, float, date, "
                                     "datetime, boolean or string)")
                          .arg(typeName));
        for (const TFieldDef& def : schema)
            if (def.Name.compare(name, Qt::CaseInsensitive) == 0)
                throw bad(QStringLiteral("column %1 is given twice").arg(name));
        schema.push_back(TFieldDef{name, type->Type});
    }
    if (schema.empty())
        throw Exception(QStringLiteral("%1: the schema names no column").arg(fileName));
    return schema;
}

void SetCsvSchema(TOpenedSource& source, std::vector<TFieldDef> schema) {
    auto* csv = dynamic_cast<TCsvDataSet*>(source.DataSet.get());
    if (csv == nullptr)
        throw Exception(QStringLiteral("a schema applies to a CSV source only"));
    csv->SetSchema(std::move(schema));
}

void CheckCsvSchema(const TOpenedSource& source, const std::vector<TFieldDef>& schema,
                    const QString& schemaFile) {
    QStringList missing;
    for (const TFieldDef& def : schema)
        if (source.DataSet->FieldDefs().IndexOf(def.Name) < 0)
            missing.append(def.Name);
    if (!missing.isEmpty())
        throw Exception(QStringLiteral("%1: the source has no column %2")
                            .arg(schemaFile, missing.join(QStringLiteral(", "))));
}

QString SourceDisplayName(const QString& sourceText) {
    if (sourceText.startsWith(QLatin1String("postgresql://")) ||
        sourceText.startsWith(QLatin1String("postgres://")))
        return QUrl(sourceText).toDisplayString(QUrl::RemovePassword);
    return sourceText;
}

TOpenedSource MakeSource(const QString& sourceText, const QString& name) {
    TOpenedSource source;
    if (sourceText.startsWith(QLatin1String("sqlite:"))) {
        const QString rest = sourceText.mid(7);
        const qsizetype q = rest.indexOf(QLatin1Char('?'));
        TSqlConnectionParams params;
        params.Driver = TSqlDriver::SQLite;
        params.DatabasePath = q < 0 ? rest : rest.left(q);
        if (!QFileInfo(params.DatabasePath).isFile())
            throw Exception(QStringLiteral("no such file"));
        source.Connection = std::make_shared<TSqlConnection>(params);
        auto dataSet = std::make_unique<TSqlDataSet>(source.Connection);
        applyQuery(*dataSet, q < 0 ? QString() : rest.mid(q + 1));
        source.DataSet = std::move(dataSet);
    } else if (sourceText.startsWith(QLatin1String("postgresql://")) ||
               sourceText.startsWith(QLatin1String("postgres://"))) {
        const QUrl url(sourceText);
        const QUrlQuery query(url.query(QUrl::FullyEncoded));
        // host=, port= and user= in the query override the URL's parts; host= may name the
        // directory of a Unix socket, which a URL's host cannot.
        const QString socketHost = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
        if (!url.isValid() || (url.host().isEmpty() && socketHost.isEmpty()) ||
            url.path().size() < 2)
            throw Exception(QStringLiteral("expected postgresql://HOST/DATABASE?table=NAME"));
        if (!url.password().isEmpty())
            throw Exception(QStringLiteral(
                "a password does not belong on the command line; use PGPASSWORD or ~/.pgpass"));
        TSqlConnectionParams params;
        params.Driver = TSqlDriver::PostgreSQL;
        params.Host = socketHost.isEmpty() ? url.host() : socketHost;
        params.Port = url.port(5432);
        if (query.hasQueryItem(QStringLiteral("port")))
            params.Port = query.queryItemValue(QStringLiteral("port")).toInt();
        params.Database = url.path().mid(1);
        params.User = query.hasQueryItem(QStringLiteral("user"))
                          ? query.queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded)
                          : url.userName();
        source.Connection = std::make_shared<TSqlConnection>(params);
        auto dataSet = std::make_unique<TSqlDataSet>(source.Connection);
        applyQuery(*dataSet, url.query(QUrl::FullyEncoded));
        source.DataSet = std::move(dataSet);
    } else {
        const QFileInfo file(sourceText);
        if (!file.isFile())
            throw Exception(QStringLiteral("no such file"));
        auto dataSet = std::make_unique<TCsvDataSet>();
        dataSet->SetFileName(file.absoluteFilePath());
        source.DataSet = std::move(dataSet);
    }
    source.DataSet->SetName(name);
    return source;
}

} // namespace kv::cli
