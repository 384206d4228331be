#pragma once
// One grid's private view of one cube dimension: its area, its member tree (captions, hidden
// members, user groups), the display order and the derived per-member arrays that the
// aggregation and the layout walk.
//
// Member indexes: every per-member array is indexed by the member's position in the flattened
// tree (FAllDimMembers; TDimMember::FIndex holds the same number). They are renumbered by
// every RebuildMembers (group operations, restore, the initial build): callers must not keep
// them across such operations. FIndexConversion maps the cube's member index (the fact
// table's) to this index.
//
// Change bits registered with the owning TDimensionStates (see there for the batching):
//   1 display name, 2 a caption, 4 attribute, 8 total appearance, 16 sort type, 32 groups,
//   64 visibility in a page-area dimension, 128 visibility elsewhere, 256 full rebuild.

#include "engine/aggregation.h"
#include "engine/dimension.h"
#include "engine/dimmembers.h"
#include "foundation/enumerations.h"
#include "view/streameddimstate.h"
#include "view/viewtypes.h"

#include <QLocale>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kv {

class TDimensionStates;
class TGridInfo;

enum TDimChange : int {
    dcDisplayName = 1,
    dcCaption = 2,
    dcAttribute = 4,
    dcTotalAppearance = 8,
    dcSortType = 16,
    dcGroups = 32,
    dcPageVisibility = 64,
    dcVisibility = 128,
    dcFullRebuild = 256
};

class TDimensionState : public IAggregationDimension {
public:
    // A state of dimension DimID of the owner's cube, initialised from the dimension: its
    // default area, total appearance, display name, attribute and sort type, the member tree
    // with group 0, and RebuildMembers(true).
    TDimensionState(TDimensionStates& owner, int dimID, const TDimension& dim);
    ~TDimensionState() override;
    TDimensionState(const TDimensionState&) = delete;
    TDimensionState& operator=(const TDimensionState&) = delete;

    // ---- Identity and settings ----
    TGridInfo* GridInfo() const;
    TDimensionStates& DimensionStates() const { return *FDimensionStates; }
    const TDimension& Dim() const { return *fDim; }
    int DimID() const { return fDimID; }
    const QString& FieldName() const { return fDim->FFieldName; }
    bool HasLookupTable() const { return fDim->FHasLookup; }
    // True when Name equals the display name or the field name (ASCII-only case folding).
    bool SameName(const QString& name) const;

    TDimGroup DimGroup() const { return FDimGroup; }
    void SetDimGroup(TDimGroup group) { FDimGroup = group; }
    TTotalAppearance TotalAppearance() const { return FTotalAppearance; }
    void SetTotalAppearance(TTotalAppearance value); // registers 8 when it changes
    const QString& DisplayName() const { return FDisplayName; }
    void SetDisplayName(const QString& name); // registers 1 when it changes
    const QString& Attribute() const { return FAttribute; }
    // Re-captions the members and registers 4 when the name differs without regard to case.
    void SetAttribute(const QString& attribute);
    // Stores Attr; with UpdateCaptions every member with a fact index takes its caption from
    // the attribute's values, else from the string keys, else from the key in decimal.
    void ChangeAttribute(const QString& attribute, bool updateCaptions);
    bool CaseSensitive() const { return FCaseSensitive; }
    // Also sets it on the member tree and re-sorts the look-up arrays for FindMember.
    void SetCaseSensitive(bool value);
    TDimSortType SortType() const { return fSortType; }
    // The sort type as a user setting: sorts, and registers 16 when it changes.
    void SetSortType(TDimSortType type);
    // Stores the type and orders SortRank by it; registers nothing (the layout re-sorts its
    // dimensions through this).
    void Sort(TDimSortType type);
    // The member indexes in the order Sort(Type) gives them, the state's own order and sort
    // type left as they are (the dimension dialog shows an order before it is chosen).
    std::vector<int32_t> SortedMembers(TDimSortType type);
    int OpenLevels() const { return FOpenLevels; }
    void SetOpenLevels(int levels) { FOpenLevels = levels; }

    // Rebuilds every derived array from the member tree (see the source for the steps).
    // SortChanged reorders the members by their rank first.
    void RebuildMembers(bool sortChanged);
    // Registers 256: the grid discards its aggregation and rebuilds its labels.
    void FullRebuild() { RegisterChange(dcFullRebuild); }
    // ORs the bits into the owner's batch (flushed at once unless an update is open).
    void RegisterChange(int changeType);

    // ---- Members by index (out-of-range indexes: false, -1, empty, nothing done) ----
    int MemberCount() const { return FMemberCount; }
    bool Filtered() const { return FFiltered; }
    bool GetVisible(int index) const;
    // Sets the member and its descendants (ancestors follow: a parent is visible exactly when
    // one child is), registers 64 in the page area and 128 elsewhere, raises AfterPivot
    // (opFilter). Nothing when the member already has that value.
    void SetVisible(int index, bool value);
    QString GetCaption(int index) const;
    // Registers 2 when the caption differs (case-sensitive).
    void SetCaption(int index, const QString& caption);
    bool GetIsGroup(int index) const;
    int GetDatabaseRank(int index) const;
    QString GetMemberAsString(int index) const { return GetCaption(index); }
    QString GetQualifiedName(int index) const;
    // The member's key: a string for string-keyed dimensions, else an integer; invalid for a
    // group.
    QVariant GetMemberID(int index) const;
    // Key -> cube member index -> member index, or -1.
    int FindIndexByID(const QVariant& memberID) const;
    // Member by path: "A.B" is looked up as the qualified name "[A].[B]", a single part "A"
    // by the member's own identifier "[A]"; parts may be bracketed. -1 when nothing matches.
    int FindMember(const QString& qualifiedName) const;
    // The path overloads: nothing / false / empty when the path matches nothing.
    bool GetVisible(const QString& path) const;
    void SetVisible(const QString& path, bool value);
    QString GetCaption(const QString& path) const;
    void SetCaption(const QString& path, const QString& caption);

    // ---- Hierarchy ----
    int LevelsCount() const { return FLevelsCount; }
    int GetLevel(int index) const;
    int GetParentIndex(int index) const;
    int GetChildrenCount(int index) const;
    bool HasChildren(int index) const { return GetChildrenCount(index) > 0; }
    bool IsLeaf(int index) const { return !HasChildren(index); }
    int GetLeafCount(int index) const;
    bool HasAsAncestor(int index, int ancestorIndex) const;
    // -1 for a one-level dimension; Index < 0: the first top-level member; else the first
    // child or -1.
    int GetFirstChildrenIndex(int index) const;
    // The sibling after ChildIndex (among the top-level members for Index < 0), or -1.
    int GetNextChildrenIndex(int index, int childIndex) const;

    // ---- Groups (group indexes are positions in DimGroups; group 0 always exists) ----
    // The index of the group with that caption, or a new empty group (AfterPivot opNewGroup).
    // The members are not rebuilt: the new group gets a member index at the next rebuild.
    int AddGroup(const QString& caption);
    int FindGroup(const QString& caption) const;
    // Each of these rebuilds the members, registers 32 and raises AfterPivot; out-of-range
    // indexes and members already in that group are ignored.
    void MoveToGroup(int index, int groupIndex);
    void MoveToGroup(const QString& path, const QString& groupCaption);
    void RemoveFromGroup(int index);
    void ClearGroup(int groupIndex);
    // As ClearGroup, and the group itself goes, except group 0, which is only cleared.
    void DeleteGroup(int groupIndex);
    void DeleteGroup(const QString& groupCaption);
    // Index in DimGroups of the member's topmost ancestor (or itself), -1 when that is no group.
    int GetMemberGroup(int index) const;

    // ---- Comparators of member indexes: negative, 0, positive; strict weak orders over the
    // valid indexes (an index out of range compares equal to anything) ----
    int CompareDatabaseRanks(int index1, int index2) const;
    int CompareCaptions(int index1, int index2) const;
    int CompareIntegerMembers(int index1, int index2) const;
    int CompareIntegerMembersDesc(int index1, int index2) const;
    int CompareAlphaDigitCaptions(int index1, int index2) const;
    int CompareLongMonthNames(int index1, int index2) const;
    int CompareShortMonthNames(int index1, int index2) const;
    int CompareLongDayNames(int index1, int index2) const;
    int CompareShortDayNames(int index1, int index2) const;
    // The natural order of CompareAlphaDigitCaptions on two texts.
    static int CompareAlphaDigit(const QString& a, const QString& b);

    // ---- Persistence ----
    // A new saved state owned by the caller.
    std::unique_ptr<TStreamedDimState> BuildStreamedDimState(TMembersSaveMode mode) const;
    // Restores settings, member visibility and groups; the member tree is rebuilt from the
    // dimension first, so saved members the cube no longer has are skipped. Registers nothing.
    void RestoreStreamedDimState(const TStreamedDimState& state, TMembersRestoreMode mode);

    // ---- Derived arrays (read-only views; valid until the next RebuildMembers) ----
    const std::vector<int32_t>& SortRank() const { return fSortRank; }
    const std::vector<int32_t>& IndexSortRank() const { return fIndexSortRank; }
    // Rebuilds IndexSortRank as the inverse of SortRank.
    void RebuildIndexSortRank();
    const std::vector<int32_t>& Items() const { return FItems; }
    const std::vector<int32_t>& Levels() const { return FLevels; }
    const std::vector<int32_t>& Parents() const { return FParents; }
    const std::vector<int32_t>& LeafCounts() const { return FLeafCounts; }
    const std::vector<int32_t>& HighParents() const { return FHighParents; }
    // Per member the children's indexes; empty for a member without children.
    const std::vector<std::vector<int32_t>>& ChildrenList() const { return FChildrenList; }
    const std::vector<int32_t>& IndexConversion() const { return FIndexConversion; }
    // Member indexes in the order of their identifiers, built on first use.
    const std::vector<int32_t>& SortedOriginalIDs() const;
    // Whether the look-up arrays of FindMember are built now (they are built on first use).
    bool LookupArraysBuilt() const { return fLookupArraysBuilt; }
    TDimMember* Member(int index) const;
    TDimMembers& DimMembers() { return FMembers; }
    const TDimMembers& DimMembers() const { return FMembers; }
    const std::vector<TDimMember*>& DimGroups() const { return FGroups; }

    // Weights in a cell offset and in a level signature, assigned by the grid for its active
    // dimensions.
    int64_t Range() const { return FRange; }
    uint32_t HierRange() const { return FHierRange; }
    void SetRanges(int64_t range, uint32_t hierRange) {
        FRange = range;
        FHierRange = hierRange;
    }

    // ---- IAggregationDimension ----
    int AggregationDimID() const override { return fDimID; }
    int32_t AggregationMemberCount() const override { return FMemberCount; }
    int32_t AggregationLevelsCount() const override { return FLevelsCount; }
    int32_t AggregationLevel(int32_t member) const override { return GetLevel(member); }
    int32_t AggregationParent(int32_t member) const override { return GetParentIndex(member); }
    bool AggregationHasChildren(int32_t member) const override { return HasChildren(member); }
    int32_t AggregationFactMemberCount() const override {
        return static_cast<int32_t>(FIndexConversion.size());
    }
    int32_t AggregationIndexConversion(int32_t factMember) const override;
    bool AggregationFiltered() const override { return FFiltered; }
    bool AggregationVisible(int32_t member) const override { return GetVisible(member); }
    void SetAggregationRanges(int64_t range, uint32_t hierRange) override {
        SetRanges(range, hierRange);
    }

private:
    friend class TDimensionStates;
    void buildTree();
    void recomputeFiltered();
    // Drops the look-up arrays; ensureLookupArrays builds them again when they are needed.
    void sortLookupArrays();
    void ensureLookupArrays() const;
    void afterPivot(TPivotOperation op, int memberIndex, const QString& memberName, int groupIndex);
    // Moves every leaf under Member (or Member itself) back to the top of the tree, under
    // copies of its non-group ancestors, and removes the originals left empty.
    void moveLeavesToTop(TDimMember* member);
    QString keyCaption(int32_t dimIndex) const;
    bool compositeCaptions() const;
    // Orders SortRank by name: captions, integer keys, or the dates or numbers the keys render,
    // as the dimension's kind asks.
    void sortByName(bool descending);
    // The value a cube member's key text renders (a date as milliseconds), converted once per
    // text and locale: the layout re-sorts its dimensions on every change.
    struct TValueKey {
        QString Text;
        bool Converted = false;
        bool Valid = false;
        double Value = 0;
    };
    const TValueKey& valueKey(int32_t dimIndex, bool dates);
    std::vector<TValueKey> fValueKeys;
    QLocale fValueKeysLocale;

    TGridInfo* fGridInfo = nullptr;
    int fDimID;
    const TDimension* fDim;
    std::vector<int32_t> fSortRank;
    std::vector<int32_t> fIndexSortRank;
    int FOpenLevels = 1;
    TDimGroup FDimGroup = dgRow;
    int64_t FRange = 0;
    TTotalAppearance FTotalAppearance = taLast;
    int FMemberCount = 0;
    std::vector<int32_t> FLevels;
    std::vector<int32_t> FLeafCounts;
    std::vector<int32_t> FHighParents;
    std::vector<std::vector<int32_t>> FChildrenList;
    int FLevelsCount = 1;
    std::vector<int32_t> FItems;
    std::vector<int32_t> FParents;
    std::vector<int32_t> FIndexConversion;
    TDimMembers FMembers;
    std::vector<TDimMember*> FGroups;
    std::vector<TDimMember*> FAllDimMembers;
    bool FFiltered = false;
    QString FDisplayName;
    QString FAttribute;
    TDimensionStates* FDimensionStates;
    bool FCaseSensitive = false;
    mutable std::vector<int32_t> FSortedOriginalIDs;
    // (hash of the qualified name as FindMember compares it, member index), ascending: the
    // names themselves grow with the depth and are built only to confirm a match.
    mutable std::vector<std::pair<uint64_t, int32_t>> FQualifiedNameHashes;
    mutable bool fLookupArraysBuilt = false;
    mutable bool fLookupCaseSensitive = false;
    uint32_t FHierRange = 0;
    TDimSortType fSortType = dsDatabase;
};

} // namespace kv
