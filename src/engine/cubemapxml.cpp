#include "engine/cubemapxml.h"

#include "engine/korvane.h"
#include "foundation/exceptions.h"

#include <QXmlStreamReader>

namespace kv {

QStringList TCubeMapItem::AttributeNames() const {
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
    item.EnableRangeTransformation = a.value(QLatin1String("EnableRangeTransformation"))
                                         .compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    item.MemberCount = number(a, "MemberCount");
    item.TypeRangeTransformation = number(a, "TypeRangeTransformation");
    item.FormatString = text(a, "FormatString");
    return item;
}

[[noreturn]] void raiseXmlError(const QXmlStreamReader& xml, const QString& message) {
    throw Exception(
        QStringLiteral("XML %1:%2: %3").arg(xml.lineNumber()).arg(xml.columnNumber()).arg(message));
}

} // namespace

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
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            list->push_back(readItem(xml.attributes()));
            xml.skipCurrentElement();
        }
    }
    // Read to the end so that trailing garbage is reported too.
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        raiseXmlError(xml, xml.errorString());
    return doc;
}

TCubeMapLoadResult LoadMapFromXML(TCustomKorvane& cube, const QString& xml,
                                  const TDataSetResolver& getDataSetByName) {
    TCubeMapLoadResult result;
    if (xml.isEmpty())
        return result;
    const TCubeMapDocument doc = ParseCubeMapDocument(xml);

    TDimSums& map = cube.DimensionMap();
    for (int i = map.Count() - 1; i >= 0; --i) {
        TDimSum& e = map[i];
        if (e.FComposite) {
            map.Delete(i);
            continue;
        }
        e.FDimSumType = dsUnknown;
        e.FEnableTransformation = false;
        e.SetLookupDataSet(nullptr);
    }

    auto defineArea = [&](const std::vector<TCubeMapItem>& items, TDimGroup group) {
        for (const TCubeMapItem& item : items) {
            TDimSum* d = nullptr;
            if (item.EnableRangeTransformation) {
                d = cube.DefineFieldAsDimension(item.FieldName, item.FieldDisplayName, group,
                                                item.TypeRangeTransformation == 1 ? tmEqualRange
                                                                                  : tmEqualDensity,
                                                item.MemberCount);
            } else {
                TDataSet* table = nullptr;
                if (!item.DimensionTable.isEmpty()) {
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
            if (item.DefaultSorting >= 0 && item.DefaultSorting <= 3)
                d->FSortType = static_cast<TDimSortType>(item.DefaultSorting);
            if (item.TotalAppearance >= 0 && item.TotalAppearance <= 2)
                d->FTotalAppearance = static_cast<TTotalAppearance>(item.TotalAppearance);
        }
    };
    defineArea(doc.ColItems, dgCol);
    defineArea(doc.RowItems, dgRow);
    defineArea(doc.PageItems, dgPage);
    for (const TCubeMapItem& item : doc.TotalItems) {
        TDimSum* s = cube.DefineFieldAsSummary(item.FieldName);
        if (s == nullptr) {
            result.UnknownFields.append(item.FieldName);
            continue;
        }
        if (!item.FieldDisplayName.isEmpty())
            s->FDisplayName = item.FieldDisplayName;
    }
    if (!doc.KeyItems.empty()) {
        QStringList keys;
        for (const TCubeMapItem& item : doc.KeyItems)
            keys.append(item.FieldName);
        cube.DefineKeyFields(keys);
    }
    cube.DimensionMapChanged();
    result.Loaded = true;
    return result;
}

} // namespace kv
