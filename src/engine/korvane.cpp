/*
 * Runs the life of a cube: it keeps the map of source fields (FDimSums), builds a model of
 * dimensions, summaries and facts from it, and tells linked listeners when that model changes.
 * BuildDimensionMap fills the map, the Define methods give its entries their roles, and SetActive
 * then builds or releases the model. RefreshFactTable reads the facts again into the existing
 * model, which is possible only while the map still matches it. FBusy marks a running build or
 * read and turns further requests away, while FDestroying silences events and notifications during
 * destruction.
 */
#include "engine/korvane.h"

#include "foundation/dataset.h"
#include "foundation/exceptions.h"
#include "foundation/format.h"
#include "foundation/messages.h"

#include <algorithm>

namespace kv {

// ---- TLookupField ----

void TLookupField::Init() {
    FKeys.clear();
    FNames.clear();
    FDimension = nullptr;
}

// Binary search, so FKeys must be sorted by this same case-insensitive comparison, and FNames must
// run parallel to it. With keys "a", "B", "c", the key "b" lands on index 1 and returns FNames[1].
QString TLookupField::GetName(const QString& key) const {
    const auto it =
        std::lower_bound(FKeys.begin(), FKeys.end(), key, [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
    // lower_bound gives the first key not less than the one sought, which may be a different key,
    // so equality is tested separately. An unknown key gives a null string.
    if (it != FKeys.end() && it->compare(key, Qt::CaseInsensitive) == 0)
        return FNames[static_cast<size_t>(it - FKeys.begin())];
    return QString();
}

// ---- TCustomKorvane: construction and notifications ----

TCustomKorvane::TCustomKorvane() : FDimSums(this), FOptions(this) {}

TCustomKorvane::~TCustomKorvane() {
    // Set before the source is closed, so that whatever the closing sets off reaches neither
    // listeners nor the close handlers.
    FDestroying = true;
    if (FDataSet != nullptr && FDataSet->Active()) {
        try {
            FDataSet->Close();
        } catch (const Exception&) {
            // Closing a source while the cube goes away cannot be reported to anyone.
        }
    }
    releaseModel();
}

void TCustomKorvane::notify(int code) {
    if (FDestroying)
        return;
    // A listener may unlink itself (or others) while being told; walk a copy.
    const std::vector<IKorvaneListener*> controls = FLinkedControls;
    // The search in the live list skips a listener that an earlier one unlinked during this round;
    // it may already be deleted. Listeners added during the round are not in the copy and are not
    // called by this loop.
    for (IKorvaneListener* c : controls)
        if (std::find(FLinkedControls.begin(), FLinkedControls.end(), c) != FLinkedControls.end())
            c->KorvaneNotify(*this, code);
}

// Linking twice keeps one entry, but each call notifies the control at once, so that it can take
// up the current state without waiting for the next change.
void TCustomKorvane::AddLinkedControl(IKorvaneListener* control) {
    if (control == nullptr)
        return;
    if (std::find(FLinkedControls.begin(), FLinkedControls.end(), control) == FLinkedControls.end())
        FLinkedControls.push_back(control);
    control->KorvaneNotify(*this, knActiveChanged);
}

void TCustomKorvane::RemoveLinkedControl(IKorvaneListener* control) {
    FLinkedControls.erase(std::remove(FLinkedControls.begin(), FLinkedControls.end(), control),
                          FLinkedControls.end());
}

// ---- Definition ----

bool TCustomKorvane::BuildDimensionMap() {
    if (FDataSet == nullptr)
        throw Exception(GetMessageText(kvecDataSetNotAssigned));
    // The source is left as it was found: opened here, it is closed again at the end; already
    // open, it is put back on its record.
    const bool wasOpen = FDataSet->Active();
    if (!wasOpen)
        openSource(false);
    const TBookmark position = FDataSet->GetBookmark();

    FSourceFields.Clear();
    for (int i = 0; i < FDataSet->FieldCount(); ++i) {
        const TField* f = FDataSet->Field(i);
        FSourceFields.AddField(f->FieldName(), f->DisplayName(), f->DataType(), f->FieldKind(),
                               f->Visible(), f->ReadOnly());
    }
    // Runs backwards because Delete shifts the entries behind it. Composite entries are passed
    // over: their base field name is a joined list such as "City; Zip", which is no field of the
    // source.
    for (int i = FDimSums.Count() - 1; i >= 0; --i) {
        const TDimSum& d = FDimSums[i];
        if (!d.FComposite && FSourceFields.FindField(d.FBaseFieldName, d.FBaseFieldType) < 0)
            FDimSums.Delete(i);
    }
    for (int i = 0; i < FSourceFields.Count(); ++i) {
        const TSourceField& f = FSourceFields[i];
        const int at = FDimSums.FindField(f.FFieldName, f.FFieldType);
        // Only new fields get a fresh entry. An entry that is already there keeps its role,
        // caption and settings, so the map can be rebuilt without losing its definitions; just the
        // field kind is taken over from the source.
        if (at < 0) {
            TDimSum& d = FDimSums.Add();
            d.FBaseFieldName = f.FFieldName;
            d.FDisplayName = f.FDisplayName;
            d.FBaseFieldType = f.FFieldType;
            d.FBaseFieldKind = f.FFieldKind;
        } else {
            FDimSums[at].FBaseFieldKind = f.FFieldKind;
        }
    }
    for (int i = 0; i < FDimSums.Count(); ++i) {
        TDimSum& d = FDimSums[i];
        if (!d.FComposite)
            continue;
        // Drops the components whose field has left the map, hence this loop must follow the two
        // above. "City; Zip; Street" without Zip becomes "City; Street". The component vector is
        // replaced, so pointers returned earlier by DefineCompositeMember no longer hold.
        QStringList kept;
        std::vector<TDimCollectionItem> items;
        for (const TDimCollectionItem& item : d.FDimCollection)
            if (FDimSums.FindItem(item.FieldName) >= 0) {
                kept.append(item.FieldName);
                items.push_back(item);
            }
        d.FDimCollection = std::move(items);
        d.FComposedFields = kept.join(QStringLiteral("; "));
        d.FBaseFieldName = d.FComposedFields;
    }

    if (!wasOpen) {
        FDataSet->Close();
    } else if (!position.isEmpty()) {
        try {
            FDataSet->GotoBookmark(position);
        } catch (const Exception&) {
            FDataSet->First(); // the record went away; the start is the only sound place
        }
    }
    return true;
}

// The base of the longer overloads, which pass its nullptr for an unknown field on to the caller.
// Defining a dimension again sets its total appearance back to taLast.
TDimSum* TCustomKorvane::DefineFieldAsDimension(const QString& fieldName, TDimGroup group) {
    const int at = FDimSums.FindItem(fieldName);
    if (at < 0)
        return nullptr;
    TDimSum& d = FDimSums[at];
    d.MoveToDefined();
    d.FDimSumType = dsDimension;
    d.FDimGroup = group;
    d.FTotalAppearance = taLast;
    return &d;
}

TDimSum* TCustomKorvane::DefineFieldAsDimension(const QString& fieldName,
                                                const QString& displayName, TDimGroup group) {
    TDimSum* d = DefineFieldAsDimension(fieldName, group);
    // An empty caption keeps the one the entry already has.
    if (d && !displayName.isEmpty())
        d->FDisplayName = displayName;
    return d;
}

TDimSum* TCustomKorvane::DefineFieldAsDimension(const QString& fieldName,
                                                const QString& displayName, TDimGroup group,
                                                TDataSet* dimensionTable, const QString& idField,
                                                const QString& parentIdField,
                                                const QString& nameField,
                                                const QStringList& attributeFields) {
    TDimSum* d = DefineFieldAsDimension(fieldName, displayName, group);
    if (!d)
        return nullptr;
    // The entry refers to the table by pointer, so the end of the table has to be reported through
    // DataSetDestroyed.
    d->SetLookupDataSet(dimensionTable);
    d->FID_Field = idField;
    d->FParentID_Field = parentIdField;
    d->FAttributes = attributeFields.join(QStringLiteral("; "));
    d->SetDefaultAttribute(nameField);
    return d;
}

TDimSum* TCustomKorvane::DefineFieldAsDimension(const QString& fieldName,
                                                const QString& displayName, TDimGroup group,
                                                TTransformMethod method, int intervalCount) {
    const int at = FDimSums.FindItem(fieldName);
    if (at < 0)
        return nullptr;
    // Tested before the entry is touched, so a refused field keeps its former role and settings.
    if (!IsNumericFieldType(FDimSums[at].FBaseFieldType))
        throw ECubeError(Format(GetMessageText(kvNotNumericRangeDimension), {fieldName}));
    TDimSum* d = DefineFieldAsDimension(fieldName, displayName, group);
    d->FEnableTransformation = true;
    d->FTransformMethod = method;
    d->FMemberCount = intervalCount;
    return d;
}

TDimSum* TCustomKorvane::DefineFieldAsSummary(const QString& fieldName) {
    const int at = FDimSums.FindItem(fieldName);
    if (at < 0)
        return nullptr;
    TDimSum& d = FDimSums[at];
    d.MoveToDefined();
    d.FDimSumType = dsSummary;
    return &d;
}

// Adds a new entry on each call, even for a caption already in use. It starts without components,
// and createModel passes over a composite that has none.
TDimSum& TCustomKorvane::DefineCompositeDimension(const QString& displayName, TDimGroup group) {
    TDimSum& d = FDimSums.Add();
    d.FDisplayName = displayName;
    d.FDimSumType = dsDimension;
    d.FDimGroup = group;
    d.FBaseFieldType = ftString;
    d.FComposite = true;
    d.MoveToDefined();
    return d;
}

TDimCollectionItem* TCustomKorvane::DefineCompositeMember(TDimSum& compositeDim,
                                                          const QString& fieldName,
                                                          TDataSet* lookupTable,
                                                          const QString& idField,
                                                          const QString& nameField) {
    TDimCollectionItem item;
    item.FieldName = fieldName;
    item.LookupDataSet = lookupTable;
    item.ID_Field = idField;
    item.Name_Field = nameField;
    const int at = FDimSums.FindItem(fieldName);
    // Kind and type come from the map, so the field should be mapped first; otherwise the item
    // keeps its defaults here.
    if (at >= 0) {
        item.FieldKind = FDimSums[at].FBaseFieldKind;
        item.FieldType = FDimSums[at].FBaseFieldType;
    }
    compositeDim.FDimCollection.push_back(item);
    // Keeps the joined list in step with the collection: adding "Zip" to "City" gives "City; Zip".
    // The base field name must be the same text, since matchingEntry compares it with the built
    // dimension.
    compositeDim.FComposedFields =
        compositeDim.FComposedFields.isEmpty()
            ? fieldName
            : compositeDim.FComposedFields + QStringLiteral("; ") + fieldName;
    compositeDim.FBaseFieldName = compositeDim.FComposedFields;
    // Points into the vector, so it is valid only until the next component is added or the map is
    // rebuilt.
    return &compositeDim.FDimCollection.back();
}

TDimCollectionItem* TCustomKorvane::DefineCompositeMember(const QString& compositeDisplayName,
                                                          const QString& fieldName,
                                                          TDataSet* lookupTable,
                                                          const QString& idField,
                                                          const QString& nameField) {
    const int at = FDimSums.FindCompositeDimension(compositeDisplayName);
    if (at < 0)
        return nullptr;
    return DefineCompositeMember(FDimSums[at], fieldName, lookupTable, idField, nameField);
}

void TCustomKorvane::SetDimensionLookup(TDimSum* dimension, TDataSet* dimensionTable,
                                        const QString& idField, const QString& nameField,
                                        const QString& parentIdField) {
    // Incomplete arguments are ignored silently, and this comes before the role check: an empty
    // idField returns without an error even for a summary.
    if (dimension == nullptr || dimensionTable == nullptr || idField.isEmpty())
        return;
    if (dimension->FDimSumType != dsDimension)
        throw ECubeError(GetMessageText(kvecUnableSetLookupForNotDimension));
    dimension->SetLookupDataSet(dimensionTable);
    dimension->FID_Field = idField;
    dimension->SetDefaultAttribute(nameField);
    dimension->FParentID_Field = parentIdField;
}

void TCustomKorvane::UndefineField(const QString& fieldName) {
    const int at = FDimSums.FindItem(fieldName, dsUnknown);
    if (at >= 0)
        UndefineField(FDimSums[at]);
}

void TCustomKorvane::UndefineField(TDimSum& dimSum) {
    // Only the role is cleared; caption and other settings stay for a later definition. A model
    // already built keeps its item, but RefreshFactTable then refuses to run because the entry no
    // longer matches.
    dimSum.FDimSumType = dsUnknown;
}

// Stores one type char per name, in the order of the joined names. A name not in the map gets 0,
// so the map has to be built before this call.
void TCustomKorvane::DefineVariableFields(const QStringList& varFields) {
    FVarFields = varFields.join(QStringLiteral("; "));
    FVarFieldTypes.clear();
    for (const QString& name : varFields) {
        const int at = FDimSums.FindItem(name);
        FVarFieldTypes.append(static_cast<char>(at >= 0 ? FDimSums[at].FBaseFieldType : 0));
    }
}

// ---- Source and state ----

void TCustomKorvane::SetDataSet(TDataSet* dataSet) {
    if (dataSet == FDataSet)
        return;
    // Deactivated while FDataSet still holds the old source, so close handlers see the source the
    // model was built from.
    if (Active())
        deactivate();
    FDataSet = dataSet;
}

void TCustomKorvane::UnsetDataSet(bool keepActiveCube) {
    // The model stays usable for browsing, but RefreshFactTable raises from now on, as there is
    // nothing to read from.
    if (keepActiveCube) {
        FDataSet = nullptr;
        return;
    }
    SetDataSet(nullptr);
}

void TCustomKorvane::DataSetDestroyed(TDataSet* dataSet) {
    if (dataSet == nullptr)
        return;
    // No early return after this: the same data set may also serve as lookup table of entries and
    // of composite components, and each such pointer has to be cleared.
    if (dataSet == FDataSet)
        SetDataSet(nullptr);
    for (int i = 0; i < FDimSums.Count(); ++i) {
        TDimSum& d = FDimSums[i];
        if (d.LookupDataSet() == dataSet)
            d.SetLookupDataSet(nullptr);
        for (TDimCollectionItem& item : d.FDimCollection)
            if (item.LookupDataSet == dataSet)
                item.LookupDataSet = nullptr;
    }
}

// Leaves an open source alone. The flag only picks the message: a build reports a missing
// connection, other callers get the text of the original error appended.
void TCustomKorvane::openSource(bool insideBuild) {
    if (FDataSet == nullptr)
        throw ECubeError(GetMessageText(kvecDataSetNotAssigned));
    if (FDataSet->Active())
        return;
    try {
        FDataSet->Open();
    } catch (const Exception& e) {
        if (insideBuild)
            throw ECubeError(GetMessageText(kvecNotConnectedToDB));
        throw ECubeError(GetMessageText(kvSourceOpenError) + e.Message());
    }
    // Open may return without raising and still leave the source closed.
    if (!FDataSet->Active())
        throw ECubeError(GetMessageText(kvSourceOpenError));
}

void TCustomKorvane::SetActive(bool value) {
    if (value == Active())
        return;
    if (FBusy)
        return; // a build or load is running; the request is dropped, as is any re-entry
    if (value)
        activate();
    else
        deactivate();
}

void TCustomKorvane::activate() {
    // Called before anything changes, so a handler that raises stops the opening and leaves the
    // cube as it was.
    if (BeforeOpen)
        BeforeOpen(*this);
    FBusy = true;
    try {
        // Starts from empty containers, since createModel adds to them.
        releaseModel();
        FDimensions = std::make_unique<TDimensions>();
        FSummaries = std::make_unique<TSummaries>();
        if (FProgress && FOptions.ShowProgressBar())
            FProgress->Init();
        build();
    } catch (const ECubeError&) {
        FBusy = false;
        FState = dcInactive;
        releaseModel();
        throw;
    } catch (const Exception& e) {
        FBusy = false;
        FState = dcInactive;
        releaseModel();
        throw ECubeError(e.Message());
    } catch (...) {
        FBusy = false;
        FState = dcInactive;
        releaseModel();
        throw;
    }
    // Busy flag and state are settled before AfterOpen and the notification, so handlers and
    // listeners meet an active cube that accepts requests.
    FBusy = false;
    FState = dcBrowseAllData;
    if (AfterOpen)
        AfterOpen(*this);
    notify(knActiveChanged);
}

// BeforeClose still sees the complete model, AfterClose and the listeners see none. If BeforeClose
// raises, the cube stays active.
void TCustomKorvane::deactivate() {
    if (BeforeClose && !FDestroying)
        BeforeClose(*this);
    FState = dcInactive;
    releaseModel();
    if (AfterClose && !FDestroying)
        AfterClose(*this);
    notify(knActiveChanged);
}

// May be called at any stage, also on a half-built or already released model, which the error
// paths rely on.
void TCustomKorvane::releaseModel() {
    FDimensions.reset();
    FSummaries.reset();
    FFactTable.reset();
    FEditableFields.reset();
    FLookupFields.clear();
}

void TCustomKorvane::createModel() {
    if (FDimSums.Count() == 0)
        throw ECubeError(GetMessageText(kvecDimMapIsntDefined));
    if (FDimSums.DimensionCount() == 0)
        throw ECubeError(GetMessageText(kvecNoDimensionsDefined));
    if (FDimSums.SummaryCount() == 0)
        throw ECubeError(GetMessageText(kvecNoSummariesDefined));
    for (int i = 0; i < FDimSums.Count(); ++i) {
        const TDimSum& e = FDimSums[i];
        // Skipped entries make model and map positions differ. With a map of unknown, dimension,
        // summary, the dimension is number 0 with FDimensionMapIndex 1, and the summary is number
        // 0 with FDimensionMapIndex 2.
        if (e.FDimSumType == dsUnknown || (e.FComposite && e.FComposedFields.isEmpty()))
            continue;
        TDimensionOrSummary* item = nullptr;
        if (e.FDimSumType == dsDimension) {
            auto dim = std::make_unique<TDimension>();
            dim->SetCaseSensitiveKeys(e.FCaseSensitiveKeys);
            // A composite key is handled as a string whatever the types of its components.
            dim->FStrID = e.FComposite || IsStringKeyFieldType(e.FBaseFieldType);
            dim->FDimGroup = e.FDimGroup;
            dim->FTotalAppearance = e.FTotalAppearance;
            dim->FDefaultAttribute = e.DefaultAttribute();
            dim->FSortType = e.FSortType;
            dim->FRangeBased = e.FEnableTransformation;
            dim->FRangeMemberCount = e.FMemberCount;
            dim->FRangeTransformMethod = e.FTransformMethod;
            dim->FAvailableMembers = e.FAvailableMembers;
            if (e.FComposite) {
                for (const TDimCollectionItem& c : e.FDimCollection) {
                    TDimComponent comp;
                    comp.FRecord.ID_Field = c.ID_Field;
                    comp.FRecord.Name_Field = c.Name_Field;
                    comp.FRecord.FormatString = c.FormatString;
                    comp.FRecord.FieldName = c.FieldName;
                    // Kind and type are looked up in the map again instead of being copied from
                    // the component, which may have been defined before its field was mapped.
                    const int at = FDimSums.FindItem(c.FieldName);
                    if (at >= 0) {
                        comp.FRecord.FieldKind = FDimSums[at].FBaseFieldKind;
                        comp.FRecord.FieldType = FDimSums[at].FBaseFieldType;
                    }
                    dim->FDimComponents.push_back(comp);
                }
            }
            // The plain pointer is taken before ownership moves to the list; the shared fields
            // below are set through it.
            item = dim.get();
            FDimensions->Add(std::move(dim));
        } else {
            auto sum = std::make_unique<TSummary>();
            sum->FDefaultFormat = e.FDefaultFormat;
            item = sum.get();
            FSummaries->Add(std::move(sum));
        }
        item->FFieldName = e.FBaseFieldName;
        item->FDisplayName = e.FDisplayName;
        item->FFieldKind = e.FBaseFieldKind;
        item->FFieldType = e.FBaseFieldType;
        item->FDimensionMapIndex = i;
        item->FComposite = e.FComposite;
        item->FComposedFields = e.FComposedFields;
    }
}

// The order matters: createModel makes the items that the reading steps fill, and members can be
// counted only once everything is read. Errors go up to activate, which discards the partial
// model.
void TCustomKorvane::build() {
    createModel();
    readDimensionTables();
    createLookupFields();
    readFactTable(false);
    checkMemberCounts();
}

void TCustomKorvane::checkMemberCounts() const {
    for (int i = 0; i < FDimensions->Count(); ++i) {
        const TDimension& d = (*FDimensions)[i];
        // A dimension with exactly kMaxDimensionMembers members is still accepted.
        if (d.MemberCount() > kMaxDimensionMembers)
            throw ECubeError(Format(GetMessageText(kvTooLongDimensionError),
                                    {d.FDisplayName, static_cast<int>(d.MemberCount())}));
    }
}

namespace {

// The entry of the map an item of the built model names, or nullptr when the index is out of
// range or the entry is not of that type, field and kind.
const TDimSum* matchingEntry(const TDimSums& map, const TDimensionOrSummary& item, TDimSumType type,
                             bool rangeBased) {
    const int index = item.FDimensionMapIndex;
    if (index < 0 || index >= map.Count())
        return nullptr;
    const TDimSum& e = map[index];
    // For composites the base field name is the joined component list, so a component added,
    // removed or moved since the build also counts as a mismatch.
    if (e.FDimSumType != type || e.FComposite != item.FComposite ||
        e.FBaseFieldName.compare(item.FFieldName, Qt::CaseInsensitive) != 0)
        return nullptr;
    // Matters for dimensions only; the caller passes false for summaries and the flag is not
    // looked at.
    if (type == dsDimension && e.FEnableTransformation != rangeBased)
        return nullptr;
    return &e;
}

} // namespace

// Raises instead of returning nothing, and tells an empty map apart from an entry that does not
// fit. The source may be absent here, in which case its name is left empty in the message.
const TDimSum& TCustomKorvane::mapEntryOf(const TDimension& dim) const {
    const TDimSum* e = matchingEntry(FDimSums, dim, dsDimension, dim.FRangeBased);
    if (e == nullptr) {
        if (FDimSums.Count() == 0)
            throw ECubeError(GetMessageText(kvecDimMapIsntDefined));
        throw ECubeError(Format(GetMessageText(kvecWrongDatasetField),
                                {FDataSet ? FDataSet->Name() : QString(), dim.FFieldName}));
    }
    return *e;
}

void TCustomKorvane::checkModelMatchesMap() const {
    // Called for its exception only; the entry itself is not needed.
    for (int i = 0; i < FDimensions->Count(); ++i)
        mapEntryOf((*FDimensions)[i]);
    for (int i = 0; i < FSummaries->Count(); ++i) {
        const TSummary& sum = (*FSummaries)[i];
        if (matchingEntry(FDimSums, sum, dsSummary, false) == nullptr) {
            if (FDimSums.Count() == 0)
                throw ECubeError(GetMessageText(kvecDimMapIsntDefined));
            throw ECubeError(Format(GetMessageText(kvecWrongDatasetField),
                                    {FDataSet ? FDataSet->Name() : QString(), sum.FFieldName}));
        }
    }
}

void TCustomKorvane::RefreshFactTable(bool keepExistentData) {
    if (!Active() || !HasModel() || FBusy)
        return;
    // Without a source, or with a model loaded from a file under another map, nothing can be
    // read: refuse before anything changes.
    if (FDataSet == nullptr)
        throw ECubeError(GetMessageText(kvecDataSetNotAssigned));
    checkModelMatchesMap();
    FBusy = true;
    // Once reading has begun, a failure may leave the facts half replaced, so the cube is closed
    // rather than kept. The busy flag is cleared first because deactivate runs handlers and
    // listeners.
    auto fail = [this] {
        FBusy = false;
        try {
            deactivate();
        } catch (...) {
            // A close handler that raises must not hide the error that ended the read.
            FState = dcInactive;
            releaseModel();
        }
    };
    try {
        if (FProgress && FOptions.ShowProgressBar())
            FProgress->Init();
        readFactTable(keepExistentData);
        checkMemberCounts();
    } catch (const ECubeError&) {
        fail();
        // Rethrows the error of the read: an exception from a close handler was already dealt with
        // inside fail.
        throw;
    } catch (const Exception& e) {
        fail();
        throw ECubeError(e.Message());
    } catch (...) {
        fail();
        throw;
    }
    FBusy = false;
    // The cube stayed active, so listeners are told only of new facts; after a failure deactivate
    // sends knActiveChanged instead.
    notify(knFactTableChanged);
}

bool TCustomKorvane::ChangeRangeBasedDimension(int dimID, int newMemberCount,
                                               TTransformMethod newMethod) {
    if (!Active() || !HasModel() || dimID < 0 || dimID >= FDimensions->Count())
        return false;
    TDimension& d = (*FDimensions)[dimID];
    if (!d.FRangeBased)
        return false;
    // Equal settings count as no change: nothing is recalculated and no listener is told.
    if (d.FRangeMemberCount == newMemberCount && d.FRangeTransformMethod == newMethod)
        return false;
    // Stored before the calculation, which receives only the dimension's number. The map entry is
    // not set here, and createModel takes count and method from that entry at the next activation.
    d.FRangeMemberCount = newMemberCount;
    d.FRangeTransformMethod = newMethod;
    calculateRangeBasedDimension(dimID);
    notify(knFactTableChanged);
    return true;
}

bool TCustomKorvane::ChangeRangeBasedDimension(const QString& fieldName, int newMemberCount,
                                               TTransformMethod newMethod) {
    // FDimensions is dereferenced below and releaseModel resets it, so this test cannot be left to
    // the other overload. That one does check the number, so a negative search result ends in
    // false.
    if (!HasModel())
        return false;
    return ChangeRangeBasedDimension(FDimensions->FindRangeBasedDimension(fieldName),
                                     newMemberCount, newMethod);
}

} // namespace kv
