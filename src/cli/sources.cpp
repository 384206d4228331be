#include "cli/sources.h"

#include "data/csvdataset.h"
#include "foundation/exceptions.h"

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

} // namespace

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
