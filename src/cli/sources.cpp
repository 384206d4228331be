/*
 * Opens the data source named on the command line and reads the schema file that may go with a CSV
 * source. MakeSource tells the kinds of source apart by the prefix of the text: SQLite and
 * PostgreSQL sources take parameters after a '?', which are split, decoded and checked before a
 * connection object is made, and other text is taken as the path of a CSV file. A schema passes
 * from ReadCsvSchema to SetCsvSchema, which consumes its argument, so a caller that goes on to
 * CheckCsvSchema must keep a copy. Bad input is reported by throwing Exception, except in
 * ParseCsvEncodingOption, which returns false with an error text.
 */
#include "cli/sources.h"

#include "data/csvdataset.h"
#include "foundation/exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include <sys/stat.h>

#include <cctype>

namespace kv::cli {

namespace {

// Both texts are held decoded.
struct TSourceParam {
    QString Key;
    QString Value;
};

// Percent-decodes Text (UTF-8 underneath); a '%' not followed by two hex digits, or bytes
// that are not UTF-8, name nothing and are refused.
QString percentDecoded(const QString& text, const QString& what) {
    const QByteArray bytes = text.toUtf8();
    QByteArray decoded;
    decoded.reserve(bytes.size());
    // Decoding works on bytes, not characters, because one character may take several escapes:
    // %D0%96 gives two bytes that form a single letter only when read together as UTF-8.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '%') {
            decoded.append(bytes[i]);
            continue;
        }
        const bool hex = i + 2 < bytes.size() &&
                         std::isxdigit(static_cast<unsigned char>(bytes[i + 1])) &&
                         std::isxdigit(static_cast<unsigned char>(bytes[i + 2]));
        if (!hex)
            throw Exception(QStringLiteral("%1: '%' must be followed by two hex digits (write %25 "
                                           "for a '%' itself)")
                                .arg(what));
        decoded.append(
            static_cast<char>(QByteArray(bytes.constData() + i + 1, 2).toInt(nullptr, 16)));
        // Steps over the two digits; the loop's own increment steps over the '%'.
        i += 2;
    }
    // Stateless makes a sequence cut off at the end of the text an error instead of a remainder
    // kept for a next call.
    auto toUtf16 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder runs only when its result is converted to a QString, so this must come before
    // hasError is asked.
    QString result = toUtf16(decoded);
    if (toUtf16.hasError())
        throw Exception(QStringLiteral("%1: the decoded bytes are not UTF-8").arg(what));
    return result;
}

// The parameters after a source's '?': KEY=VALUE items joined by '&', each key and value
// percent-decoded, so that a value holding '&', '=' or '%' is written %26, %3D or %25.
std::vector<TSourceParam> parseParams(const QString& text) {
    std::vector<TSourceParam> params;
    if (text.isEmpty())
        return params;
    // Splitting comes before decoding, which is what lets an escaped '&' stay inside a value.
    // Empty items, as in "a=1&&b=2", are passed over.
    for (const QString& item : text.split(QLatin1Char('&'))) {
        if (item.isEmpty())
            continue;
        // The first '=' separates, so later ones belong to the value: "query=SELECT a=1" has the
        // value "SELECT a=1". A missing or empty key is refused, while an empty value is let
        // through for the user of the parameter to judge.
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq <= 0)
            throw Exception(QStringLiteral("expected KEY=VALUE after '?', not '%1'").arg(item));
        const QString key = percentDecoded(item.left(eq), item.left(eq));
        const QString value = percentDecoded(item.mid(eq + 1), key);
        // Keys are compared decoded, so "t%61ble" repeats "table".
        for (const TSourceParam& p : params)
            if (p.Key == key)
                throw Exception(QStringLiteral("%1 is given twice").arg(key));
        params.push_back({key, value});
    }
    return params;
}

// Null means the parameter was not given, which differs from one given with an empty value. The
// pointer leads into params and holds only as long as that vector lives unchanged.
const QString* paramValue(const std::vector<TSourceParam>& params, const char* key) {
    for (const TSourceParam& p : params)
        if (p.Key == QLatin1String(key))
            return &p.Value;
    return nullptr;
}

// This also catches many a value with a bare '&': "table=R&D=x" splits into table "R" and an
// unknown parameter "D".
void checkParams(const std::vector<TSourceParam>& params, const QStringList& known) {
    for (const TSourceParam& p : params)
        if (!known.contains(p.Key))
            throw Exception(QStringLiteral("unknown parameter '%1' (expected %2; a '&' inside a "
                                           "value is written %26)")
                                .arg(p.Key, known.join(QStringLiteral(", "))));
}

// The table or the query of an SQL source: one of ?table=, ?query= and --query. The table
// name is quoted as an identifier by the data set; the query is the user's own SQL.
void applyQuery(TSqlDataSet& dataSet, const std::vector<TSourceParam>& params,
                const QString& plainQuery) {
    const QString* table = paramValue(params, "table");
    const QString* sql = paramValue(params, "query");
    // Counts what was given, even if empty: "?table=" together with a --query is refused as naming
    // two things, while "?table=" alone falls through to the last error below.
    const int given = (table != nullptr) + (sql != nullptr) + !plainQuery.isEmpty();
    if (given > 1)
        throw Exception(QStringLiteral("name a table or a query, not both (?table=, ?query= and "
                                       "--query exclude each other)"));
    if (table != nullptr && !table->isEmpty())
        dataSet.SetTableName(*table);
    else if (sql != nullptr && !sql->trimmed().isEmpty())
        dataSet.SetSQL(*sql);
    else if (!plainQuery.trimmed().isEmpty())
        dataSet.SetSQL(plainQuery);
    else
        throw Exception(
            QStringLiteral("name a table (?table=NAME) or a query (?query=SQL or --query SQL)"));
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

// A layout that can name a day at all: a day of the month, a month and a year, each in one of
// Qt's letters, outside quoted text.
bool validLayout(const QString& layout) {
    // Gathers the letters outside single quotes. The search is case-sensitive, since 'M' is a
    // month and 'm' a minute in Qt: "dd.MM.yyyy" passes, "HH:mm" does not. "yy" is found in "yyyy"
    // too.
    QString letters;
    bool quoted = false;
    for (const QChar c : layout) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted)
            letters += c;
    }
    const bool day = letters.contains(QLatin1Char('d'));
    const bool month = letters.contains(QLatin1Char('M'));
    const bool year = letters.contains(QLatin1String("yy"));
    return day && month && year;
}

} // namespace

// Blank lines and lines starting with '#' are skipped. The first bad line ends the reading with an
// exception, so a returned schema has at least one column and no name twice, upper and lower case
// being the same.
TCsvSchema ReadCsvSchema(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
    QByteArray text = file.readAll();
    // Without this a UTF-8 byte-order mark would become part of the first column's name.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    const QList<QByteArray> lines = text.split('\n');
    TCsvSchema result;
    std::vector<TFieldDef>& schema = result.Columns;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Trimming also removes the carriage return that a CRLF file leaves at the end of the
        // line.
        const QString line = QString::fromUtf8(lines[i]).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Builds the exception for the caller to throw. Lines count from 1 and include the skipped
        // ones, so the number agrees with a text editor.
        auto bad = [&](const QString& what) {
            return Exception(QStringLiteral("%1: line %2: %3").arg(fileName).arg(i + 1).arg(what));
        };
        // Types hold no '=': a name may.
        const qsizetype eq = line.lastIndexOf(QLatin1Char('='));
        const QString name = eq < 0 ? QString() : line.left(eq).trimmed();
        QString typeName = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        // A layout follows the type after a blank.
        QString layout;
        // "day=date dd.MM.yyyy" has its blank at index 4 of the type text, which gives the type
        // "date" and the layout "dd.MM.yyyy". Only the first blank separates, so a layout may hold
        // blanks itself.
        if (const qsizetype blank = typeName.indexOf(QLatin1Char(' ')); blank > 0) {
            layout = typeName.mid(blank + 1).trimmed();
            typeName.truncate(blank);
        }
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
        // The schema holds only the lines above this one, so the error names the later of two
        // equal columns.
        for (const TFieldDef& def : schema)
            if (def.Name.compare(name, Qt::CaseInsensitive) == 0)
                throw bad(QStringLiteral("column %1 is given twice").arg(name));
        if (!layout.isEmpty()) {
            if (type->Type != ftDate && type->Type != ftDateTime)
                throw bad(
                    QStringLiteral("a layout (%1) goes with date or datetime only").arg(layout));
            if (!validLayout(layout))
                throw bad(QStringLiteral("the layout '%1' has no year, month and day (Qt's "
                                         "letters: yyyy or yy, M, MM or MMM, d or dd)")
                              .arg(layout));
            // Layouts are kept by column name in a list of their own; a date column without one
            // has no entry there.
            result.DateLayouts.emplace_back(name, layout);
        }
        schema.push_back(TFieldDef{name, type->Type});
    }
    if (schema.empty())
        throw Exception(QStringLiteral("%1: the schema names no column").arg(fileName));
    return result;
}

// Throws for a source that is not CSV, before anything is moved out of the schema.
void SetCsvSchema(TOpenedSource& source, TCsvSchema schema) {
    auto* csv = dynamic_cast<TCsvDataSet*>(source.DataSet.get());
    if (csv == nullptr)
        throw Exception(QStringLiteral("a schema applies to a CSV source only"));
    csv->SetSchema(std::move(schema.Columns));
    csv->SetDateLayouts(std::move(schema.DateLayouts));
}

// Compares the schema with the fields the data set reports and gathers every absent name, so that
// one error lists them all.
void CheckCsvSchema(const TOpenedSource& source, const TCsvSchema& schema,
                    const QString& schemaFile) {
    QStringList missing;
    for (const TFieldDef& def : schema.Columns)
        if (source.DataSet->FieldDefs().IndexOf(def.Name) < 0)
            missing.append(def.Name);
    if (!missing.isEmpty())
        throw Exception(QStringLiteral("%1: the source has no column %2")
                            .arg(schemaFile, missing.join(QStringLiteral(", "))));
}

// Takes the password out of a PostgreSQL URL for display; other source texts come back as they
// are.
QString SourceDisplayName(const QString& sourceText) {
    if (sourceText.startsWith(QLatin1String("postgresql://")) ||
        sourceText.startsWith(QLatin1String("postgres://")))
        return QUrl(sourceText).toDisplayString(QUrl::RemovePassword);
    return sourceText;
}

// Name becomes the data set's name for every kind of source. PlainQuery is the --query text, which
// may be left empty; an SQL source then needs a table or query among its parameters.
TOpenedSource MakeSource(const QString& sourceText, const QString& name,
                         const QString& plainQuery) {
    TOpenedSource source;
    if (sourceText.startsWith(QLatin1String("sqlite:"))) {
        // The first '?' ends the path: a '?' inside the path is written %3F.
        const QString rest = sourceText.mid(7);
        const qsizetype q = rest.indexOf(QLatin1Char('?'));
        const std::vector<TSourceParam> params = parseParams(q < 0 ? QString() : rest.mid(q + 1));
        checkParams(params, {QStringLiteral("table"), QStringLiteral("query")});
        TSqlConnectionParams connection;
        connection.Driver = TSqlDriver::SQLite;
        // "sqlite:a%3Fb.db?table=t" is cut at the bare '?', and only then is the path decoded, to
        // "a?b.db".
        connection.DatabasePath =
            percentDecoded(q < 0 ? rest : rest.left(q), QStringLiteral("path"));
        if (connection.DatabasePath.isEmpty())
            throw Exception(QStringLiteral("expected sqlite:PATH?table=NAME"));
        // SQLite by default creates a database that does not exist, so a mistyped path is refused
        // here first. The message repeats the path only if decoding changed it; left(q) is the
        // whole text when there is no '?'.
        if (!QFileInfo(connection.DatabasePath).isFile())
            throw Exception(connection.DatabasePath == rest.left(q)
                                ? QStringLiteral("no such file")
                                : QStringLiteral("no such file %1").arg(connection.DatabasePath));
        source.FilePath = connection.DatabasePath;
        source.Connection = std::make_shared<TSqlConnection>(connection);
        // The data set is built on the same connection object that the source keeps.
        auto dataSet = std::make_unique<TSqlDataSet>(source.Connection);
        applyQuery(*dataSet, params, plainQuery);
        source.DataSet = std::move(dataSet);
    } else if (sourceText.startsWith(QLatin1String("postgresql://")) ||
               sourceText.startsWith(QLatin1String("postgres://"))) {
        const QUrl url(sourceText);
        // The query is taken still encoded, since parseParams must split at '&' and '=' before it
        // decodes; decoding twice would also spoil a value holding a '%'.
        const std::vector<TSourceParam> params = parseParams(url.query(QUrl::FullyEncoded));
        checkParams(params,
                    {QStringLiteral("table"), QStringLiteral("query"), QStringLiteral("host"),
                     QStringLiteral("port"), QStringLiteral("user")});
        // host=, port= and user= in the query override the URL's parts; host= may name the
        // directory of a Unix socket, which a URL's host cannot.
        const QString* socketHost = paramValue(params, "host");
        // The path starts with the slash, so fewer than two characters means no database name. An
        // empty host is accepted only if host= is given.
        if (!url.isValid() || (url.host().isEmpty() && !socketHost) || url.path().size() < 2)
            throw Exception(QStringLiteral("expected postgresql://HOST/DATABASE?table=NAME"));
        // This looks at the user part of the URL; a password= in the query has already been
        // refused by checkParams as unknown.
        if (!url.password().isEmpty())
            throw Exception(QStringLiteral(
                "a password does not belong on the command line; use PGPASSWORD or ~/.pgpass"));
        TSqlConnectionParams connection;
        connection.Driver = TSqlDriver::PostgreSQL;
        connection.Host = socketHost ? *socketHost : url.host();
        // Without a port in the URL, PostgreSQL's usual one applies. A port= below replaces either
        // and must lie within 1 to 65535.
        connection.Port = url.port(5432);
        if (const QString* port = paramValue(params, "port")) {
            bool ok = false;
            connection.Port = port->toInt(&ok);
            if (!ok || connection.Port <= 0 || connection.Port > 65535)
                throw Exception(QStringLiteral("port=%1 is not a port number").arg(*port));
        }
        // Drops the leading slash: "/sales" names the database "sales".
        connection.Database = url.path().mid(1);
        const QString* user = paramValue(params, "user");
        connection.User = user ? *user : url.userName();
        source.Connection = std::make_shared<TSqlConnection>(connection);
        auto dataSet = std::make_unique<TSqlDataSet>(source.Connection);
        applyQuery(*dataSet, params, plainQuery);
        source.DataSet = std::move(dataSet);
    } else {
        // A CSV file has nothing to run a query on, so the option is refused rather than ignored.
        if (!plainQuery.isEmpty())
            throw Exception(QStringLiteral(
                "--query applies to an SQL source (sqlite:PATH or postgresql://HOST/DATABASE)"));
        const QFileInfo file(sourceText);
        if (!file.isFile())
            throw Exception(QStringLiteral("no such file"));
        // The absolute path keeps the source tied to this file even if the working directory
        // changes later.
        source.FilePath = file.absoluteFilePath();
        auto dataSet = std::make_unique<TCsvDataSet>();
        dataSet->SetFileName(file.absoluteFilePath());
        source.DataSet = std::move(dataSet);
    }
    source.DataSet->SetName(name);
    return source;
}

// Compares device and inode numbers instead of names, so a relative path, a symbolic link or a
// hard link to one file all count as the same. If either name cannot be looked up, for example an
// output file not yet created, the answer is false.
bool SameFile(const QString& a, const QString& b) {
    struct stat sa {
    }, sb{};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Error is set only on failure, and its text lists the accepted names.
bool ParseCsvEncodingOption(const QString& name, TCsvEncoding& encoding, QString& error) {
    if (CsvEncodingFromName(name, encoding))
        return true;
    error =
        QStringLiteral("unknown encoding '%1' (expected utf-8, windows-1251 or auto)").arg(name);
    return false;
}

} // namespace kv::cli
