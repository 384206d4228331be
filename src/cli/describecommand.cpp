// velmora-cube describe: a starting cube description document for a source, one that builds as
// it stands.

#include "cli/commandhelp.h"
#include "cli/cubecommands.h"
#include "cli/language.h"
#include "cli/sources.h"
#include "data/csvdataset.h"
#include "engine/dimension.h"
#include "foundation/exceptions.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <vector>

namespace kv::cli {

namespace {

// A dimension shown across the columns has at most this many members.
constexpr int kMaxColumnMembers = 20;

// An empty string means the option was not given. parseArgs tells by an empty Source that none has
// been taken yet, and RunDescribe writes to the out stream when Output is empty.
struct TDescribeArgs {
    QString Source;
    QString Query;
    QString Schema;
    QString Output;
    TCsvEncoding Encoding = TCsvEncoding::Auto;
    TLanguage Language = TLanguage::Russian;
};

// Stops at the first fault, with the reason in error and a possibly half filled, so the caller
// must not use a after false. A repeated option overwrites its earlier value, while a second
// source is refused.
bool parseArgs(const QStringList& args, TDescribeArgs& a, QString& error) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& opt = args[i];
        // Moves i onto the value, so the loop's own step then passes over it. The value is taken
        // as it stands, even with a leading dash: "--query --lang" gives the query "--lang".
        auto value = [&](QString& target) {
            if (i + 1 >= args.size()) {
                error = opt + QStringLiteral(" needs a value");
                return false;
            }
            target = args[++i];
            return true;
        };
        QString v;
        if (opt == QLatin1String("--schema")) {
            if (!value(a.Schema))
                return false;
        } else if (opt == QLatin1String("--query")) {
            if (!value(a.Query))
                return false;
        } else if (opt == QLatin1String("-o") || opt == QLatin1String("--output")) {
            if (!value(a.Output))
                return false;
        } else if (opt == QLatin1String("--encoding")) {
            if (!value(v))
                return false;
            if (!ParseCsvEncodingOption(v, a.Encoding, error))
                return false;
        } else if (opt == QLatin1String("--lang")) {
            if (!value(v))
                return false;
            // LanguageFromName gets no error argument, so the message is made here; the encoding
            // parser above is handed error to fill itself.
            if (!LanguageFromName(v, a.Language)) {
                error = QStringLiteral("--lang takes ru or en, not %1").arg(v);
                return false;
            }
        } else if (opt.startsWith(QLatin1Char('-')) && opt.size() > 1) {
            // The size test in the condition lets a lone "-" through, and it goes on to be taken
            // as the source.
            error = QStringLiteral("unknown option %1").arg(opt);
            return false;
        } else if (a.Source.isEmpty()) {
            // An empty argument leaves Source empty, so a later argument can still fill it; if
            // none does, the check after the loop reports the lack of a source.
            a.Source = opt;
        } else {
            error = QStringLiteral("one source only (%1 and %2)").arg(a.Source, opt);
            return false;
        }
    }
    if (a.Source.isEmpty()) {
        error = QStringLiteral("describe needs a source");
        return false;
    }
    return true;
}

// Fields of these types become dimensions. Booleans are among them, so a true/false field groups
// the facts instead of being summed.
bool textOrDateType(TFieldType type) {
    switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
    case ftBoolean:
        return true;
    default:
        return false;
    }
}

// Chooses between the two number formats in RunDescribe: these types get an empty FormatString,
// the other numeric ones "#,##0.00".
bool integerType(TFieldType type) {
    return type == ftSmallint || type == ftInteger || type == ftWord || type == ftAutoInc ||
           type == ftLargeint;
}

// Line breaks, double quotes and angle brackets as decimal character references, as the map
// editor writes them; '&' as the entity XML needs.
QString attribute(const QString& text) {
    QString s;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            s += QLatin1String("&amp;");
            break;
        // An XML reader turns a literal line break inside an attribute into a space. Written as a
        // reference it comes back unchanged: a line feed becomes &#10; and a double quote &#34;.
        case '\n':
        case '\r':
        case '"':
        case '<':
        case '>':
            s += QStringLiteral("&#%1;").arg(c.unicode());
            break;
        default:
            s += c;
        }
    }
    return s;
}

// One field of the source on its way into the document. TypeNode is provisional at first, since
// RunDescribe moves two dimensions from the filter to the rows and columns later. FormatString is
// written for totals only.
struct TItem {
    QString Field;
    TFieldType Type = ftUnknown;
    int TypeNode = 0; // 0 rows, 1 columns, 2 filter, 3 totals
    QString FormatString;
};

// The field name serves as the display name too. DefaultSorting is 0 for a total and 1 for a
// dimension, and a total has a FormatString attribute even when its format is empty.
QString itemXml(const char* element, const TItem& item) {
    QString xml =
        QStringLiteral("    <%1 FieldName=\"%2\" FieldDisplayName=\"%2\" FieldType=\"%3\" "
                       "TypeNode=\"%4\" TotalAppearance=\"1\" DefaultSorting=\"%5\" "
                       "DimensionTable=\"\" IdField=\"\" ParentIdField=\"\" Attributes=\"\" "
                       "DefaultAttribute=\"\" EnableRangeTransformation=\"False\" "
                       "MemberCount=\"0\" TypeRangeTransformation=\"0\"")
            .arg(QLatin1String(element), attribute(item.Field), FieldTypeName(item.Type))
            .arg(item.TypeNode)
            .arg(item.TypeNode == 3 ? 0 : 1);
    if (item.TypeNode == 3)
        xml += QStringLiteral(" FormatString=\"%1\"").arg(attribute(item.FormatString));
    return xml + QStringLiteral("/>\n");
}

// Goes through the items once for each area and takes those whose TypeNode matches, so items keep
// their source order within an area. An area without items is still written, as an empty element:
// with one row field and one total, ColItems and PageItems come out as <ColItems/> and
// <PageItems/>.
QString documentXml(const std::vector<TItem>& items) {
    struct TArea {
        const char* List;
        const char* Element;
        int TypeNode;
    };
    const TArea areas[] = {{"ColItems", "ColItem", 1},
                           {"RowItems", "RowItem", 0},
                           {"PageItems", "PageItem", 2},
                           {"TotalItems", "TotalItem", 3}};
    QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<csCubeDimentionMap>\n");
    for (const TArea& area : areas) {
        QString children;
        for (const TItem& item : items)
            if (item.TypeNode == area.TypeNode)
                children += itemXml(area.Element, item);
        // Both values go into one arg call, which fills the places in a single pass. With two
        // calls, a "%2" inside a field name in children could be taken for a place to fill.
        xml += children.isEmpty()
                   ? QStringLiteral("  <%1/>\n").arg(QLatin1String(area.List))
                   : QStringLiteral("  <%1>\n%2  </%1>\n").arg(QLatin1String(area.List), children);
    }
    return xml + QStringLiteral("  <KeyItems/>\n</csCubeDimentionMap>\n");
}

} // namespace

// Runs in stages that each end the command on failure: arguments, schema, source, one pass over
// the data, choice of areas, output. The document is written only after all the checks have
// passed, so a failed run puts no partial XML on out.
int RunDescribe(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (WantsHelp(args)) {
        out << CommandHelp(QStringLiteral("describe"));
        return 0;
    }
    TDescribeArgs a;
    QString usageError;
    if (!parseArgs(args, a, usageError)) {
        err << "velmora-cube describe: " << usageError << '\n';
        return kExitUsage;
    }
    const TLanguageScope language(a.Language);
    auto fail = [&](const QString& message) {
        err << "velmora-cube: " << OneLine(message) << '\n';
        return kExitError;
    };
    // Tested before the source is opened, so a wrong -o is reported without first reading all the
    // data.
    if (!a.Output.isEmpty() && QFileInfo(a.Output).isDir())
        return fail(QStringLiteral("%1: is a folder").arg(a.Output));

    TCsvSchema schema;
    if (!a.Schema.isEmpty()) {
        try {
            schema = ReadCsvSchema(a.Schema);
        } catch (const Exception& e) {
            return fail(e.Message());
        }
    }
    TOpenedSource source;
    try {
        source = MakeSource(a.Source, QStringLiteral("source"), a.Query);
        // The cast gives null for a source that is not CSV, and --encoding then has no effect
        // here. Encoding and schema are both set before Open below starts the reading.
        if (auto* csv = dynamic_cast<TCsvDataSet*>(source.DataSet.get()))
            csv->SetEncoding(a.Encoding);
        if (!schema.Empty())
            SetCsvSchema(source, schema);
    } catch (const Exception& e) {
        return fail(QStringLiteral("%1: %2").arg(SourceDisplayName(a.Source), e.Message()));
    }
    // Writing the result over the source or the schema would destroy the input. FilePath or Schema
    // may be empty, and such an entry is passed over.
    for (const QString& input : {source.FilePath, a.Schema})
        if (!a.Output.isEmpty() && !input.isEmpty() && SameFile(a.Output, input))
            return fail(QStringLiteral("%1: is an input; -o must name another file").arg(a.Output));

    // The fields as the build types them, and how many values each dimension would have.
    std::vector<TItem> items;
    // Holds one set for each dimension field, numbered by dimension and not by position in items;
    // the later loop walks it with its own counter.
    std::vector<QSet<QString>> values;
    QStringList leftOut;
    try {
        source.DataSet->Open();
        CheckCsvSchema(source, schema, a.Schema);
        TDataSet& data = *source.DataSet;
        std::vector<TField*> dimensionFields;
        for (int i = 0; i < data.FieldCount(); ++i) {
            TField* field = data.Field(i);
            TItem item;
            item.Field = field->FieldName();
            item.Type = field->DataType();
            if (textOrDateType(item.Type)) {
                // Every dimension starts as a filter. The rows and columns are picked from these
                // once the value counts are known.
                item.TypeNode = 2;
                dimensionFields.push_back(field);
            } else if (IsNumericFieldType(item.Type)) {
                item.TypeNode = 3;
                // Integers keep the rules of whole values (averages with decimals).
                item.FormatString = integerType(item.Type) ? QString() : QStringLiteral("#,##0.00");
            } else {
                leftOut.append(
                    QStringLiteral("%1 (a %2 field)").arg(item.Field, FieldTypeName(item.Type)));
                continue;
            }
            items.push_back(item);
        }
        // Sized only now, when the number of dimension fields is settled, so that values[k]
        // belongs to dimensionFields[k].
        values.resize(dimensionFields.size());
        // A set stops growing at kMaxDimensionMembers + 1 values. That one extra value is enough
        // to show that the field is over the limit, and memory stays bounded however long the
        // source is. Values are told apart by their text.
        for (data.First(); !data.Eof(); data.Next())
            for (size_t k = 0; k < dimensionFields.size(); ++k)
                if (values[k].size() <= kMaxDimensionMembers)
                    values[k].insert(dimensionFields[k]->AsString());
        data.Close();
    } catch (const Exception& e) {
        return fail(QStringLiteral("%1: %2").arg(SourceDisplayName(a.Source), e.Message()));
    }

    // A dimension of more members than a cube can hold would not build: such fields stay out.
    // The first dimension goes to the rows, the one of fewest members (a few) to the columns.
    std::vector<TItem> kept;
    // Runs parallel to kept, so each push to one needs a push to the other. Totals get a 0 that
    // only fills the place; the choice of areas skips them.
    std::vector<int> members;
    size_t k = 0;
    for (const TItem& item : items) {
        if (item.TypeNode == 3) {
            kept.push_back(item);
            members.push_back(0);
            continue;
        }
        // k moves on for every dimension, also for one that is about to be left out. Otherwise the
        // next dimension would be judged by the wrong set.
        const int count = static_cast<int>(values[k++].size());
        if (count > kMaxDimensionMembers) {
            leftOut.append(QStringLiteral("%1 (more than %2 values)")
                               .arg(item.Field)
                               .arg(kMaxDimensionMembers));
            continue;
        }
        kept.push_back(item);
        members.push_back(count);
    }
    // Both are positions in kept, with -1 for none. With dimensions of 500, 12 and 3 members, the
    // first goes to the rows whatever its size, the one of 3 to the columns, and the one of 12
    // stays a filter. On a tie the earlier field wins, because the comparison is strict.
    int rows = -1;
    int cols = -1;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].TypeNode == 3)
            continue;
        if (rows < 0) {
            rows = static_cast<int>(i);
        } else if (members[i] <= kMaxColumnMembers &&
                   (cols < 0 || members[i] < members[static_cast<size_t>(cols)])) {
            cols = static_cast<int>(i);
        }
    }
    if (rows >= 0)
        kept[static_cast<size_t>(rows)].TypeNode = 0;
    if (cols >= 0)
        kept[static_cast<size_t>(cols)].TypeNode = 1;
    // Looks at kept and not at the source's fields, so a source whose dimensions were all left out
    // for their size ends at the error below as well.
    const bool anySummary =
        std::any_of(kept.begin(), kept.end(), [](const TItem& i) { return i.TypeNode == 3; });
    if (rows < 0 || !anySummary)
        return fail(
            QStringLiteral("%1: a cube needs a text or date field and a numeric one; the "
                           "source has %2")
                .arg(SourceDisplayName(a.Source), rows < 0 ? QStringLiteral("no text or date field")
                                                           : QStringLiteral("no numeric field")));

    const QString xml = documentXml(kept);
    auto names = [&](int typeNode) {
        QStringList list;
        for (const TItem& item : kept)
            if (item.TypeNode == typeNode)
                list.append(item.Field);
        return list.isEmpty() ? QStringLiteral("none") : list.join(QStringLiteral(", "));
    };
    // The report goes to err, so that out carries nothing but the XML and can be redirected to a
    // file.
    err << "velmora-cube describe: rows " << names(0) << "; columns " << names(1) << "; filters "
        << names(2) << "; summaries " << names(3);
    if (!leftOut.isEmpty())
        err << "; left out " << leftOut.join(QStringLiteral(", "));
    err << '\n';
    if (a.Output.isEmpty()) {
        out << xml;
        out.flush();
        return 0;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit, so an error on
    // the way leaves an existing file as it was. The bytes are UTF-8, which XML assumes when its
    // declaration names no encoding.
    QSaveFile file(a.Output);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml.toUtf8()) < 0 || !file.commit())
        return fail(QStringLiteral("%1: %2").arg(a.Output, file.errorString()));
    return 0;
}

} // namespace kv::cli
