/*
 * Implements the list handling behind the dimension map: finding, counting and reordering entries,
 * and the setters that keep dependent settings in step. TDimSums owns its entries through unique
 * pointers, so the address of a TDimSum survives additions and moves while its index does not; an
 * entry therefore asks its owner for its index each time. The searches are linear and return the
 * first match or -1. Several option setters first ask the owning cube whether it is active and
 * drop the change if it is.
 */
#include "engine/dimensionmap.h"

#include "engine/korvane.h"

namespace kv {

namespace {
bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

QStringList SplitFieldList(const QString& list) {
    QStringList items;
    int pos = 1;
    // Positions are one-based, hence the test against size() inclusive. NextListItem moves pos
    // past the item it returns; an empty list has size 0 and yields no items.
    while (pos <= list.size()) {
        const QString item = NextListItem(list, pos);
        if (!item.isEmpty())
            items.append(item);
    }
    return items;
}

// ---- TSourceFields ----

void TSourceFields::AddField(const QString& fieldName, const QString& displayName,
                             TFieldType fieldType, TFieldKind fieldKind, bool visible,
                             bool readOnly) {
    FItems.push_back(TSourceField{fieldName, displayName, fieldType, fieldKind, readOnly, visible});
}

int TSourceFields::FindField(const QString& fieldName, TFieldType fieldType) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].FFieldType == fieldType && sameName(FItems[i].FFieldName, fieldName))
            return static_cast<int>(i);
    return -1;
}

// ---- TDimSum ----

int TDimSum::Index() const {
    return FOwner->IndexOf(this);
}

void TDimSum::MoveToDefined() {
    // With types dimension, summary, unknown, unknown and this entry at 4, the target is 2 and the
    // unknown entries shift down to 3 and 4. If this entry is itself the first undefined one,
    // target equals its own index and Move does nothing.
    const int target = FOwner->FindFirstUndefined();
    MoveTo(target < 0 ? FOwner->Count() - 1 : target);
}

void TDimSum::MoveTo(int index) {
    const int from = Index();
    // An index out of range means the end here, whereas Move ignores such a request.
    if (index < 0 || index >= FOwner->Count())
        index = FOwner->Count() - 1;
    FOwner->Move(from, index);
}

void TDimSum::SetLookupDataSet(TDataSet* dataSet) {
    FLookupDataSet = dataSet;
    // Replacing one table by another leaves these four settings as they are; only a null table
    // clears them.
    if (dataSet == nullptr) {
        FID_Field.clear();
        FParentID_Field.clear();
        FDefaultAttribute.clear();
        FAttributes.clear();
    }
}

void TDimSum::SetDefaultAttribute(const QString& name) {
    if (name == FDefaultAttribute)
        return;
    FDefaultAttribute = name;
    // Setting "City" with attributes "Code; Zip" gives "City; Code; Zip". An empty name leaves the
    // list alone.
    if (!name.isEmpty() && ListItemPosition(name, FAttributes) < 0)
        FAttributes = FAttributes.isEmpty() ? name : name + QStringLiteral("; ") + FAttributes;
}

// ---- TDimSums ----

TDimSum& TDimSums::Add() {
    FItems.push_back(std::make_unique<TDimSum>(this));
    return *FItems.back();
}

void TDimSums::Delete(int index) {
    // Destroys the entry, so pointers to it become invalid. The index is not checked and must be
    // in range.
    FItems.erase(FItems.begin() + index);
}

int TDimSums::IndexOf(const TDimSum* item) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

void TDimSums::Move(int from, int to) {
    if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to)
        return;
    // The target is the final index, because the item is taken out before it is inserted: moving 0
    // to 2 in A B C D gives B C A D. After the removal, the highest valid target equals the size
    // and inserts at the end.
    auto item = std::move(FItems[static_cast<size_t>(from)]);
    FItems.erase(FItems.begin() + from);
    FItems.insert(FItems.begin() + to, std::move(item));
}

int TDimSums::DimensionCount() const {
    int n = 0;
    for (const auto& i : FItems)
        n += i->FDimSumType == dsDimension;
    return n;
}

int TDimSums::SummaryCount() const {
    int n = 0;
    for (const auto& i : FItems)
        n += i->FDimSumType == dsSummary;
    return n;
}

int TDimSums::FindItem(const QString& fieldName) const {
    for (size_t i = 0; i < FItems.size(); ++i) {
        const TDimSum& d = *FItems[i];
        if (!d.FComposite && !d.FEnableTransformation && sameName(d.FBaseFieldName, fieldName))
            return static_cast<int>(i);
    }
    return -1;
}

int TDimSums::FindItem(const QString& fieldName, TDimSumType excludeType) const {
    for (size_t i = 0; i < FItems.size(); ++i) {
        const TDimSum& d = *FItems[i];
        // Unlike the form above, this one does not test FEnableTransformation, so a range entry
        // can be the match.
        if (!d.FComposite && d.FDimSumType != excludeType && sameName(d.FBaseFieldName, fieldName))
            return static_cast<int>(i);
    }
    return -1;
}

int TDimSums::FindSummary(const QString& fieldName) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->FDimSumType == dsSummary && sameName(FItems[i]->FBaseFieldName, fieldName))
            return static_cast<int>(i);
    return -1;
}

int TDimSums::FindField(const QString& fieldName, TFieldType fieldType) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->FBaseFieldType == fieldType &&
            sameName(FItems[i]->FBaseFieldName, fieldName))
            return static_cast<int>(i);
    return -1;
}

int TDimSums::FindCompositeDimension(const QString& displayName) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->FComposite && sameName(FItems[i]->FDisplayName, displayName))
            return static_cast<int>(i);
    return -1;
}

int TDimSums::FindRangeBasedDimension(const QString& displayName) const {
    // Range entries are told apart by display name, since their base field may also have a plain
    // entry.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->FEnableTransformation && sameName(FItems[i]->FDisplayName, displayName))
            return static_cast<int>(i);
    return -1;
}

int TDimSums::FindFirstUndefined() const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->FDimSumType == dsUnknown)
            return static_cast<int>(i);
    return -1;
}

// ---- TKorvaneOptions ----

bool TKorvaneOptions::ownerActive() const {
    // Options without an owner count as inactive and accept every change.
    return FOwner != nullptr && FOwner->Active();
}

void TKorvaneOptions::SetLookupHasntTheValue(TLookupHasntTheValue v) {
    if (!ownerActive())
        FLookupHasntTheValue = v;
}

void TKorvaneOptions::SetEditable(bool v) {
    if (!ownerActive())
        FEditable = v;
}

void TKorvaneOptions::SetDupDimensionTableID(TDupDimensionTableID v) {
    if (!ownerActive())
        FDupDimensionTableID = v;
}

void TKorvaneOptions::SetNullSummariesMissing(bool v) {
    if (!ownerActive())
        FNullSummariesMissing = v;
}

void TKorvaneOptions::Assign(const TKorvaneOptions& source) {
    FShowProgressBar = source.FShowProgressBar;
    // The setter asks the owner of the target, not that of the source, so an active target keeps
    // its own value.
    SetLookupHasntTheValue(source.FLookupHasntTheValue);
}

} // namespace kv
