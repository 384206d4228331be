#pragma once
// The cube description document (root "csCubeDimentionMap"): which source fields become row,
// column and filter dimensions, summaries and key fields.
//
//   <csCubeDimentionMap>
//     <ColItems><ColItem FieldName=".." .../></ColItems>
//     <RowItems>..</RowItems> <PageItems>..</PageItems> <TotalItems>..</TotalItems>
//     <KeyItems>..</KeyItems>
//   </csCubeDimentionMap>
// Item attributes: FieldName, FieldDisplayName, FieldType, TypeNode, TotalAppearance,
// DefaultSorting, DimensionTable, IdField, ParentIdField, Attributes (names each followed by
// a comma), DefaultAttribute, EnableRangeTransformation ("True"/"False"), MemberCount,
// TypeRangeTransformation, and FormatString on totals. A missing attribute reads as empty,
// a missing number as 0.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kv {

class TCustomKorvane;
class TDataSet;

struct TCubeMapItem {
    QString FieldName;
    QString FieldDisplayName;
    QString FieldType;
    int TypeNode = 0;
    int TotalAppearance = 0;
    int DefaultSorting = 0;
    QString DimensionTable;
    QString IdField;
    QString ParentIdField;
    QString Attributes;
    QString DefaultAttribute;
    bool EnableRangeTransformation = false;
    int MemberCount = 0;
    int TypeRangeTransformation = 0;
    QString FormatString;

    // The names of Attributes that are followed by a comma.
    QStringList AttributeNames() const;
};

struct TCubeMapDocument {
    std::vector<TCubeMapItem> ColItems, RowItems, PageItems, TotalItems, KeyItems;
};

// Parses the document. A text that is not well-formed XML, or whose root is not
// "csCubeDimentionMap", raises Exception with the reader's message and position.
TCubeMapDocument ParseCubeMapDocument(const QString& xml);

// Refuses a document that cannot define a cube as it says, raising Exception with a message
// that names the item (its element and place, and its field) and what is wrong with it: an
// item without FieldName, or a field that two items of the column, row, filter and totals
// areas both claim (a source field becomes one dimension or one summary). Key items may name
// any field, also one of another area.
void CheckCubeMapDocument(const TCubeMapDocument& doc);

// Resolves a dimension table by name; nullptr when the name is unknown.
using TDataSetResolver = std::function<TDataSet*(const QString& name)>;

struct TCubeMapLoadResult {
    bool Loaded = false;       // false for an empty text
    QStringList UnknownFields; // item fields that the cube's map does not have
    QStringList UnknownTables; // dimension tables the resolver did not know (plain dimensions)
};

// Defines Cube's dimensions, summaries and key fields from the document: every entry of the
// map is reset first (undefined, no range, no table; composite entries removed), then the
// column, row and page items become dimensions, the totals summaries (with their FormatString
// as the summary's default number format) and the key items key fields; finally the cube is
// told that its map changed. The map must have been read from
// the data set before (BuildDimensionMap). Parse errors, and the errors of
// CheckCubeMapDocument, propagate; the map is then as it was.
TCubeMapLoadResult LoadMapFromXML(TCustomKorvane& cube, const QString& xml,
                                  const TDataSetResolver& getDataSetByName);

} // namespace kv
