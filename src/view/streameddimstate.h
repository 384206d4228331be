#pragma once
// The persistent copy of one dimension state (pivot states store one per dimension).
//
// Block 3072:
//   3077 FieldName (string, always)      3082 DisplayName (string, always)
//   3087 SortType (byte, when not 0)     3092 DimGroup (byte, when not 0)
//   3097 Range (Int64, when not 0)       3102 TotalAppearance (byte, when not 0)
//   3107 Attribute (string, always)      3117 CaseSensitive (Boolean, when true)
//   3112 SaveMembers (nested TSaveMembers, always)
//   3327 end
// Reading accepts the properties in any order, skips unknown tags, takes absent ones as
// 0 / empty / false and replaces any previous SaveMembers.

#include "engine/dimmembers.h"
#include "foundation/enumerations.h"
#include "foundation/taggedstream.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace kv {

class TStreamedDimState : public TStreamedObjectOf<TStreamedDimState> {
public:
    TStreamedDimState() { InitObject(); }
    void InitObject() override;
    void WriteStream(TKvStream& stream, TStreamOptions options) const override;
    // Enumeration values outside their range raise EStreamError kvInvalidStreamFormat.
    void ReadStream(TKvStream& stream, TStreamOptions options) override;

    int64_t FRange = 0;
    QString FAttribute;
    QString FFieldName;
    QString FDisplayName;
    TDimGroup FDimGroup = dgRow;
    TDimSortType FSortType = dsDatabase;
    // Null until read or built.
    std::unique_ptr<TSaveMembers> FSaveMembers;
    TTotalAppearance FTotalAppearance = taFirst;
    bool FCaseSensitive = false;
};

// Object-array form (block 256) with TStreamedDimState items.
class TStreamedDimStates : public TStreamedObjectOf<TStreamedDimStates> {
public:
    void WriteStream(TKvStream& stream, TStreamOptions options) const override;
    void ReadStream(TKvStream& stream, TStreamOptions options) override;

    int Count() const { return static_cast<int>(FItems.size()); }
    TStreamedDimState& operator[](int index) const { return *FItems[static_cast<size_t>(index)]; }
    // The saved state of the dimension with that field name (ASCII-only case folding), or null.
    TStreamedDimState* FindFieldName(const QString& fieldName) const;

    std::vector<std::unique_ptr<TStreamedDimState>> FItems;
};

} // namespace kv
