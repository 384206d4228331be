// velmora-cube info: what a cube file holds.

#include "cli/commandhelp.h"
#include "cli/cubecommands.h"
#include "cli/language.h"
#include "engine/aggregationtotals.h"
#include "engine/korvane.h"
#include "foundation/exceptions.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <vector>

namespace kv::cli {

namespace {

// A dimension in none of the three areas is shown as "none".
const char* groupName(TDimGroup g) {
    switch (g) {
    case dgRow:
        return "rows";
    case dgCol:
        return "columns";
    case dgPage:
        return "filter";
    default:
        return "none";
    }
}

// Climbs from each member to its root, marked by a negative parent, and returns the longest chain.
// Parents {-1, 0, 1} give 3, and a dimension without members gives 0.
int hierarchyDepth(const TDimension& d) {
    int depth = 0;
    for (size_t m = 0; m < d.FParents.size(); ++m) {
        int level = 1;
        // The bound on level ends the walk if parents form a loop: with 3 members it stops at
        // level 4 instead of running forever.
        for (int32_t p = d.FParents[m]; p >= 0 && level <= d.MemberCount();
             p = d.FParents[static_cast<size_t>(p)])
            ++level;
        depth = std::max(depth, level);
    }
    return depth;
}

// Shows the data as quoted text if it has an even size and no control characters besides line
// feed, tab and carriage return. Anything else is given as its size and the first 32 bytes in hex.
QString printable(const QByteArray& data) {
    // The viewer keeps its description as UTF-16 code units.
    if (data.size() % 2 == 0) {
        QString text(data.size() / 2, Qt::Uninitialized);
        bool ok = true;
        for (qsizetype i = 0; i < text.size(); ++i) {
            // Low byte first: the bytes 41 00 make the letter A. The casts to uint8_t keep a byte
            // of 0x80 or more from being sign-extended into the other half.
            const char16_t c = static_cast<char16_t>(static_cast<uint8_t>(data[2 * i]) |
                                                     (static_cast<uint8_t>(data[2 * i + 1]) << 8));
            ok = ok && (c >= 0x20 || c == '\n' || c == '\t' || c == '\r');
            text[i] = QChar(c);
        }
        if (ok)
            return QLatin1Char('"') + text + QLatin1Char('"');
    }
    return QStringLiteral("%1 bytes: %2")
        .arg(data.size())
        .arg(QString::fromLatin1(data.left(32).toHex(' ')));
}

// Adds the null markers of each summary of Count records to Missing (grown to the summaries
// the records hold).
void countMissing(const uint8_t* records, int64_t count, int dimCount, int sumCount,
                  std::vector<int64_t>& missing) {
    // Called for one block of records after another, so counts add up across calls and the vector
    // only ever grows.
    if (missing.size() < static_cast<size_t>(sumCount))
        missing.resize(static_cast<size_t>(sumCount), 0);
    // A record is 4 bytes for each dimension followed by an 8-byte double for each summary. With 3
    // dimensions and 2 summaries it takes 28 bytes, and the values start at bytes 12 and 20.
    const int recordSize = 4 * dimCount + 8 * sumCount;
    const int valuesAt = 4 * dimCount;
    for (int64_t f = 0; f < count; ++f) {
        const uint8_t* rec = records + f * recordSize + valuesAt;
        for (int s = 0; s < sumCount; ++s) {
            double v;
            // Copied out because a value need not lie on an 8-byte boundary, as with an odd number
            // of dimensions.
            std::memcpy(&v, rec + 8 * s, 8);
            missing[static_cast<size_t>(s)] += IsNullMarker(v);
        }
    }
}

} // namespace

// Takes one file and an optional language in any order. The outline is read completely before the
// first line of the report is printed, so an unreadable file yields an error on err and nothing on
// out.
int RunInfo(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (WantsHelp(args)) {
        out << CommandHelp(QStringLiteral("info"));
        return 0;
    }
    QString path;
    TLanguage lang = TLanguage::Russian;
    bool usage = false;
    for (int i = 0; i < args.size() && !usage; ++i) {
        // The size test comes first, so ++i moves to the language name only when there is one. A
        // missing or unknown name leads to the usage line.
        if (args[i] == QLatin1String("--lang"))
            usage = i + 1 >= args.size() || !LanguageFromName(args[++i], lang);
        else if (path.isEmpty() && !args[i].startsWith(QLatin1Char('-')))
            path = args[i];
        else
            usage = true;
    }
    if (usage || path.isEmpty()) {
        err << "usage: velmora-cube info FILE.cub [--lang ru|en]\n";
        return kExitUsage;
    }
    const TLanguageScope language(lang);
    auto fail = [&](const QString& message) {
        err << "velmora-cube: " << path << ": " << OneLine(message) << '\n';
        return kExitError;
    };
    QFile file(path);
    // A folder fails this test too, and is reported in the same words as a missing file.
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("no such file"));
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    // Read without keeping the facts: only their missing values are counted, as they pass.
    TCustomKorvane::TCubeOutline cube;
    std::vector<int64_t> missing;
    int64_t flags = -1;
    try {
        // The format is checked before the outline is read; if the check throws, no records are
        // passed to the callback. The flags it returns are kept for the first line of the report.
        flags = TCustomKorvane::CheckStreamFormat(file);
        cube = TCustomKorvane::ReadOutline(
            file, [&](const uint8_t* records, int64_t count, int dimCount, int sumCount) {
                countMissing(records, count, dimCount, sumCount, missing);
            });
    } catch (const Exception& e) {
        return fail(e.Message());
    }
    // Dimensions and Summaries are dereferenced from here on, so both must be present.
    if (!cube.HaveCube || !cube.Dimensions || !cube.Summaries)
        return fail(QStringLiteral("the file holds no cube"));
    const QByteArray& userData = cube.UserData;

    // The low 16 bits of the flags are the format and bits 20 to 23 the compression method:
    // 0x300002 would print format 2, method 3.
    out << "Cube file: " << path << " (" << QFileInfo(path).size() << " bytes, format "
        << (flags & 0xFFFF) << ", compression method " << ((flags >> 20) & 0xF) << ")\n";
    const TDimensions& dims = *cube.Dimensions;
    out << "Dimensions: " << dims.Count() << '\n';
    for (int i = 0; i < dims.Count(); ++i) {
        const TDimension& d = dims[i];
        out << "  " << i << ". " << d.FDisplayName << " [field " << d.FFieldName
            << "]: " << d.MemberCount() << " members, area " << groupName(d.FDimGroup);
        if (d.FStrID)
            out << ", text keys";
        else
            out << ", integer keys";
        if (d.FHasLookup)
            out << ", dimension table";
        if (d.FComposite)
            out << ", composite of " << d.FComposedFields;
        if (d.FHier)
            out << ", hierarchy of " << hierarchyDepth(d) << " levels";
        // Printed only when the dimension carries a list of used members; without this part, no
        // such restriction is stored.
        if (d.FHasUsedMembers)
            out << ", " << d.FUsedMembers.size() << " available";
        out << '\n';
        if (d.FRangeBased) {
            out << "     range-based: " << d.FRangeMemberCount << " ranges, "
                << (d.FRangeTransformMethod == tmEqualRange ? "equal range" : "equal density")
                << '\n';
        }
        // At most five captions are printed, with "..." after them if there are more, so a large
        // dimension still takes one line.
        const int32_t shown = std::min<int32_t>(d.MemberCount(), 5);
        if (shown > 0) {
            out << "     members:";
            for (int32_t m = 0; m < shown; ++m)
                out << (m ? ", " : " ") << d.MemberCaption(m);
            if (shown < d.MemberCount())
                out << ", ...";
            out << '\n';
        }
    }
    const TSummaries& sums = *cube.Summaries;
    out << "Summaries: " << sums.Count() << '\n';
    // Missing values (a build with --nulls missing) are told where a summary has some.
    missing.resize(static_cast<size_t>(sums.Count()), 0);
    // The resize above gives every summary a count even if no records were passed to the callback,
    // as in a cube without facts, so the index below is valid.
    for (int i = 0; i < sums.Count(); ++i) {
        out << "  " << i << ". " << sums[i].FDisplayName << " [field " << sums[i].FFieldName << "]";
        if (missing[static_cast<size_t>(i)] > 0)
            out << ": " << missing[static_cast<size_t>(i)] << " missing values";
        out << '\n';
    }
    out << "Facts: " << cube.FactCount << " (" << cube.FactRecordSize << " bytes each)\n";
    // An empty block is caught here, since printable would show it as a pair of quotes.
    out << "Caller data: " << (userData.isEmpty() ? QStringLiteral("none") : printable(userData))
        << '\n';
    return 0;
}

} // namespace kv::cli
