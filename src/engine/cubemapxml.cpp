/*
 * Reads a cube's dimension map from XML and applies it to a cube's map of fields. The work runs in
 * three stages: the XML becomes a plain document of item lists, that document is checked as a
 * whole, and only then is the cube touched. Malformed XML and contradictory items raise an
 * Exception in the first two stages, so the cube is still as it was. Fields or tables the cube
 * cannot resolve do not stop the load; their names are collected in the result for the caller.
 */
#include "engine/cubemapxml.h"

#include "engine/korvane.h"
#include "foundation/exceptions.h"

#include <QHash>
#include <QXmlStreamReader>

namespace kv {

QStringList TCubeMapItem::AttributeNames() const {
    // Works by commas as terminators: "a, b," splits into "a", " b" and "", the last part is
    // dropped and trimming gives a and b. An empty string still splits into one empty part, so
    // removeLast has something to remove.
    QStringList parts = Attributes.split(QLatin1Char(','));
    parts.removeLast(); // the text after the last comma is not followed by one
    QStringList names;
    for (const QString& p : parts) {
        const QString name = p.trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

namespace {

// A missing or non-numeric attribute gives 0, so callers cannot tell it from a written 0. For
// DefaultSorting and TotalAppearance that 0 is in range and gets applied.
int number(const QXmlStreamAttributes& a, const char* name) {
    bool ok = false;
    const int v = a.value(QLatin1String(name)).toInt(&ok);
    return ok ? v : 0;
}

QString text(const QXmlStreamAttributes& a, const char* name) {
    return a.value(QLatin1String(name)).toString();
}

TCubeMapItem readItem(const QXmlStreamAttributes& a) {
    TCubeMapItem item;
    item.FieldName = text(a, "FieldName");
    item.FieldDisplayName = text(a, "FieldDisplayName");
    item.FieldType = text(a, "FieldType");
    item.TypeNode = number(a, "TypeNode");
    item.TotalAppearance = number(a, "TotalAppearance");
    item.DefaultSorting = number(a, "DefaultSorting");
    item.DimensionTable = text(a, "DimensionTable");
    item.IdField = text(a, "IdField");
    item.ParentIdField = text(a, "ParentIdField");
    item.Attributes = text(a, "Attributes");
    item.DefaultAttribute = text(a, "DefaultAttribute");
    // Only the word True, in any case, turns ranges on; "1" or a missing attribute leaves them
    // off.
    item.EnableRangeTransformation = a.value(QLatin1String("EnableRangeTransformation"))
                                         .compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    item.MemberCount = number(a, "MemberCount");
    item.TypeRangeTransformation = number(a, "TypeRangeTransformation");
    item.FormatString = text(a, "FormatString");
    return item;
}

// Reports the reader's current position, so it must be called before the reader moves on. The
// message is substituted last, which keeps a %1 inside it from being replaced.
[[noreturn]] void raiseXmlError(const QXmlStreamReader& xml, const QString& message) {
    throw Exception(
        QStringLiteral("XML %1:%2: %3").arg(xml.lineNumber()).arg(xml.columnNumber()).arg(message));
}

// How an item is named in messages: its element and its place in its area ("RowItem 2"),
// then its field, or its display name when it has no field.
QString itemPlace(const char* element, size_t index) {
    return QStringLiteral("%1 %2").arg(QLatin1String(element)).arg(index + 1);
}

QString itemName(const char* element, size_t index, const TCubeMapItem& item) {
    QString name = itemPlace(element, index);
    if (!item.FieldName.trimmed().isEmpty())
        name += QStringLiteral(" (field \"%1\")").arg(item.FieldName);
    else if (!item.FieldDisplayName.isEmpty())
        name += QStringLiteral(" (\"%1\")").arg(item.FieldDisplayName);
    return name;
}

} // namespace

// Throws at the first bad item and changes nothing. Areas are walked in the order column, row,
// page, total, so the later use of a field is the one blamed. With Sales in ColItems and sales in
// TotalItems, the error names TotalItem 1 and says the field is already a column dimension
// (ColItem 1).
void CheckCubeMapDocument(const TCubeMapDocument& doc) {
    struct TArea {
        const std::vector<TCubeMapItem>& Items;
        const char* Element;
        const char* Role;      // what an item of the area makes of its field
        const char* RangeRole; // the same with ranges; none for areas without dimensions
    };
    const TArea areas[] = {
        {doc.ColItems, "ColItem", "a column dimension", "a column range dimension"},
        {doc.RowItems, "RowItem", "a row dimension", "a row range dimension"},
        {doc.PageItems, "PageItem", "a filter dimension", "a filter range dimension"},
        {doc.TotalItems, "TotalItem", "a summary", nullptr},
    };
    // The map holds one entry per source field, so a field can become one dimension or one
    // summary: a second use would silently take the first one's place, or find no entry left.
    struct TUse {
        QString Item;
        QString Role;
    };
    QHash<QString, TUse> used; // by case-folded field name, as the map compares them
    for (const TArea& area : areas) {
        for (size_t i = 0; i < area.Items.size(); ++i) {
            const TCubeMapItem& item = area.Items[i];
            const QString name = itemName(area.Element, i, item);
            if (item.FieldName.trimmed().isEmpty())
                throw Exception(QStringLiteral("%1: no FieldName").arg(name));
            const QString key = item.FieldName.toCaseFolded();
            const auto earlier = used.constFind(key);
            // The three texts go in through one arg call, so a percent sequence within a field
            // name is not taken for a placeholder.
            if (earlier != used.cend())
                throw Exception(QStringLiteral("%1: the field is already %2 (%3); a field can "
                                               "be only one dimension or one summary")
                                    .arg(name, earlier->Role, earlier->Item));
            // A total item has no range role, so its range flag is ignored here and it is still
            // described as a summary.
            const char* role =
                item.EnableRangeTransformation && area.RangeRole ? area.RangeRole : area.Role;
            used.insert(key, TUse{itemPlace(area.Element, i), QString::fromLatin1(role)});
        }
    }
    // Key fields are a list of their own beside the map: any field may be one, also one that
    // is a dimension or a summary.
    for (size_t i = 0; i < doc.KeyItems.size(); ++i)
        if (doc.KeyItems[i].FieldName.trimmed().isEmpty())
            throw Exception(
                QStringLiteral("%1: no FieldName").arg(itemName("KeyItem", i, doc.KeyItems[i])));
}

// Returns the items as written, without judging their contents; CheckCubeMapDocument does that. An
// area that occurs twice adds to the same list.
TCubeMapDocument ParseCubeMapDocument(const QString& source) {
    TCubeMapDocument doc;
    QXmlStreamReader xml(source);
    if (!xml.readNextStartElement())
        raiseXmlError(xml, xml.hasError() ? xml.errorString() : QStringLiteral("no root element"));
    if (xml.name() != QLatin1String("csCubeDimentionMap"))
        raiseXmlError(xml, QStringLiteral("the root element is not csCubeDimentionMap"));
    while (xml.readNextStartElement()) {
        std::vector<TCubeMapItem>* list = nullptr;
        const auto area = xml.name();
        if (area == QLatin1String("ColItems"))
            list = &doc.ColItems;
        else if (area == QLatin1String("RowItems"))
            list = &doc.RowItems;
        else if (area == QLatin1String("PageItems"))
            list = &doc.PageItems;
        else if (area == QLatin1String("TotalItems"))
            list = &doc.TotalItems;
        else if (area == QLatin1String("KeyItems"))
            list = &doc.KeyItems;
        if (list == nullptr) {
            // The whole unknown element has to be consumed, otherwise the next read would step
            // into it and take its children for areas.
            xml.skipCurrentElement();
            continue;
        }
        // Any child element counts as an item, whatever its name. The attributes are read before
        // the skip because the skip moves the reader past them; it also brings the reader to the
        // item's end, so that the next read finds a sibling.
        while (xml.readNextStartElement()) {
            list->push_back(readItem(xml.attributes()));
            xml.skipCurrentElement();
        }
    }
    // Read to the end so that trailing garbage is reported too.
    while (!xml.atEnd())
        xml.readNext();
    // The loops above also stop on a syntax error, since readNextStartElement then returns false
    // just as it does at a closing tag. This check is what keeps a half-read document from being
    // returned.
    if (xml.hasError())
        raiseXmlError(xml, xml.errorString());
    return doc;
}

// Empty text returns with Loaded false and leaves the cube alone. Otherwise the old layout is
// cleared before the new one is defined, so fields the document does not mention end up as
// dsUnknown.
TCubeMapLoadResult LoadMapFromXML(TCustomKorvane& cube, const QString& xml,
                                  const TDataSetResolver& getDataSetByName) {
    TCubeMapLoadResult result;
    if (xml.isEmpty())
        return result;
    const TCubeMapDocument doc = ParseCubeMapDocument(xml);
    CheckCubeMapDocument(doc);

    TDimSums& map = cube.DimensionMap();
    // Runs backwards because deleting an entry shifts those after it. The reference to a deleted
    // entry must not be used again, hence the continue.
    for (int i = map.Count() - 1; i >= 0; --i) {
        TDimSum& e = map[i];
        if (e.FComposite) {
            map.Delete(i);
            continue;
        }
        e.FDimSumType = dsUnknown;
        e.FEnableTransformation = false;
        e.FDefaultFormat.clear();
        e.SetLookupDataSet(nullptr);
    }

    auto defineArea = [&](const std::vector<TCubeMapItem>& items, TDimGroup group) {
        for (const TCubeMapItem& item : items) {
            TDimSum* d = nullptr;
            // Ranges come first: such an item never looks up its DimensionTable. A
            // TypeRangeTransformation of 1 selects equal ranges, and any other value, including a
            // missing one, equal density.
            if (item.EnableRangeTransformation) {
                d = cube.DefineFieldAsDimension(item.FieldName, item.FieldDisplayName, group,
                                                item.TypeRangeTransformation == 1 ? tmEqualRange
                                                                                  : tmEqualDensity,
                                                item.MemberCount);
            } else {
                TDataSet* table = nullptr;
                if (!item.DimensionTable.isEmpty()) {
                    // An empty resolver counts as finding no table. The table's name is then
                    // reported, but the field still becomes a plain dimension below.
                    table = getDataSetByName ? getDataSetByName(item.DimensionTable) : nullptr;
                    if (table == nullptr)
                        result.UnknownTables.append(item.DimensionTable);
                }
                if (table != nullptr)
                    d = cube.DefineFieldAsDimension(item.FieldName, item.FieldDisplayName, group,
                                                    table, item.IdField, item.ParentIdField,
                                                    item.DefaultAttribute, item.AttributeNames());
                else
                    d = cube.DefineFieldAsDimension(item.FieldName, group);
            }
            if (d == nullptr) {
                result.UnknownFields.append(item.FieldName);
                continue;
            }
            if (!item.FieldDisplayName.isEmpty())
                d->FDisplayName = item.FieldDisplayName;
            // The bounds guard the cast to the enum; a value such as 7 leaves the entry's sort
            // type as it is.
            if (item.DefaultSorting >= 0 && item.DefaultSorting <= 3)
                d->FSortType = static_cast<TDimSortType>(item.DefaultSorting);
            if (item.TotalAppearance >= 0 && item.TotalAppearance <= 2)
                d->FTotalAppearance = static_cast<TTotalAppearance>(item.TotalAppearance);
        }
    };
    defineArea(doc.ColItems, dgCol);
    defineArea(doc.RowItems, dgRow);
    defineArea(doc.PageItems, dgPage);
    // Summaries follow the same rule as dimensions: an unresolved field is reported and the rest
    // still load.
    for (const TCubeMapItem& item : doc.TotalItems) {
        TDimSum* s = cube.DefineFieldAsSummary(item.FieldName);
        if (s == nullptr) {
            result.UnknownFields.append(item.FieldName);
            continue;
        }
        if (!item.FieldDisplayName.isEmpty())
            s->FDisplayName = item.FieldDisplayName;
        s->FDefaultFormat = item.FormatString;
    }
    // Without key items the cube's key fields are not redefined, so a document cannot clear them
    // by leaving them out.
    if (!doc.KeyItems.empty()) {
        QStringList keys;
        for (const TCubeMapItem& item : doc.KeyItems)
            keys.append(item.FieldName);
        cube.DefineKeyFields(keys);
    }
    // Called once, after the last edit to the map, rather than for each item.
    cube.DimensionMapChanged();
    result.Loaded = true;
    return result;
}

} // namespace kv
