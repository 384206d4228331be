/*
 * Keeps one dimension's state in a grid view: an owned member tree, FMembers, and flat arrays that
 * RebuildMembers derives from it so that members can be addressed by index. Sorting leaves those
 * indices alone and orders only fSortRank (position to member) and its inverse fIndexSortRank.
 * Look-ups by name go through arrays built on first use and dropped when names, case sensitivity
 * or the tree change. Moves into or out of groups edit the tree first, then rebuild the arrays,
 * register the change and raise AfterPivot, in that order. Member and group indices obtained
 * before such an edit may be stale after it.
 */
#include "view/dimensionstate.h"

#include "foundation/messages.h"
#include "view/asciitext.h"
#include "view/dimensionstates.h"
#include "view/dimstatetree.h"
#include "view/pivotinfo.h"
#include "view/streameddimstate.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace kv {

using namespace dimstate;

namespace {

// A merge sort that stays within bounds whatever the comparator answers (the dsCustom order
// comes from the host).
template <class Less> void boundedSort(std::vector<int32_t>& v, Less less) {
    // Bottom-up merge: runs of 1, 2, 4 and so on are merged in pairs from v into buf. Five
    // elements take three passes, with widths 1, 2 and 4.
    std::vector<int32_t> buf(v.size());
    for (size_t width = 1; width < v.size(); width *= 2) {
        for (size_t lo = 0; lo < v.size(); lo += 2 * width) {
            // Both bounds are clamped for a short tail: with five elements and width 2, the pair
            // at lo = 4 has mid = hi = 5, so its single element is just copied.
            const size_t mid = std::min(lo + width, v.size());
            const size_t hi = std::min(lo + 2 * width, v.size());
            size_t i = lo, j = mid, k = lo;
            // The right run gives its element only when strictly less, so equal elements keep
            // their order. An inconsistent comparator can spoil the order, but the indices stay
            // inside the runs and each element is still copied once.
            while (i < mid && j < hi)
                buf[k++] = less(v[j], v[i]) ? v[j++] : v[i++];
            while (i < mid)
                buf[k++] = v[i++];
            while (j < hi)
                buf[k++] = v[j++];
        }
        // The pass has filled all of buf, so swapping makes it the input of the next, wider pass.
        v.swap(buf);
    }
}

// Splits a member path into its parts ("[a.b]" is one part, "a . b" two); false when the path
// is malformed (an unclosed bracket, an empty part).
bool splitPath(const QString& path, QStringList& parts) {
    const QString t = path.trimmed();
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (n == 0)
        return false;
    for (;;) {
        while (i < n && t[i].unicode() <= u' ')
            ++i;
        QString part;
        if (i < n && t[i] == u'[') {
            // Dots inside brackets belong to the part, and the first closing bracket ends it.
            // Unlike a bare part, a bracketed one may be empty: "[]" is accepted.
            const qsizetype close = t.indexOf(u']', i + 1);
            if (close < 0)
                return false;
            part = t.mid(i + 1, close - i - 1);
            i = close + 1;
        } else {
            const qsizetype start = i;
            while (i < n && t[i] != u'.')
                ++i;
            part = t.mid(start, i - start).trimmed();
            if (part.isEmpty())
                return false;
        }
        parts << part;
        while (i < n && t[i].unicode() <= u' ')
            ++i;
        // The end is accepted only straight after a part. For "a." the loop goes round once more,
        // finds an empty bare part and fails.
        if (i >= n)
            return true;
        // Two parts need a dot between them, so "[a]b" is malformed.
        if (t[i] != u'.')
            return false;
        ++i;
    }
}

} // namespace

// ---- Construction ----

TDimensionState::TDimensionState(TDimensionStates& owner, int dimID, const TDimension& dim)
    : fGridInfo(owner.GridInfo()), fDimID(dimID), fDim(&dim), FDimensionStates(&owner) {
    // The dimension's settings are copied as starting values that this state may change on its
    // own. The dimension itself is kept by address and read later, so it has to outlive the state.
    FDimGroup = dim.FDimGroup;
    FTotalAppearance = dim.FTotalAppearance;
    FDisplayName = dim.FDisplayName;
    FAttribute = dim.FDefaultAttribute;
    fSortType = dim.FSortType;
    // The tree is built with FAttribute and the arrays are derived from the tree, so this order
    // matters.
    buildTree();
    RebuildMembers(true);
}

TDimensionState::~TDimensionState() = default;

TGridInfo* TDimensionState::GridInfo() const {
    return fGridInfo;
}

void TDimensionState::buildTree() {
    // These lists hold raw pointers to the tree's nodes, so they are emptied before the tree is
    // built again.
    FGroups.clear();
    FAllDimMembers.clear();
    FMembers.BuildFromDimension(*fDim, FAttribute);
    FMembers.SetCaseSensitive(FCaseSensitive);
    auto group0 = TDimMember::CreateGroup(GetMessageText(kvDefaultGroupCaption));
    // The value -2 marks the default group: DeleteGroup tests for it and then empties the group
    // without deleting it. Being negative, it also keeps the group out of code that looks up cube
    // data by DimIndex.
    group0->FDimIndex = -2;
    group0->FIndex = -1;
    FGroups.push_back(FMembers.Add(std::move(group0)));
}

// Either name identifies the dimension, so the field name still matches after SetDisplayName.
bool TDimensionState::SameName(const QString& name) const {
    return AsciiSameText(name, FDisplayName) || AsciiSameText(name, fDim->FFieldName);
}

// ---- RebuildMembers ----

void TDimensionState::RebuildMembers(bool sortChanged) {
    // Everything below is indexed by member index, and those indices are about to be reassigned,
    // so nothing from the previous layout may survive.
    FGroups.clear();
    FAllDimMembers.clear();
    FItems.clear();
    FParents.clear();
    FLevels.clear();
    FLeafCounts.clear();
    FHighParents.clear();
    FChildrenList.clear();
    FQualifiedNameHashes.clear();
    FSortedOriginalIDs.clear();

    const int32_t factCount = std::max<int32_t>(0, fDim->MemberCount());
    // An entry of -1 means that no tree member stands for that cube member.
    FIndexConversion.assign(static_cast<size_t>(factCount), -1);

    // Ranks and names are refreshed before the walk because the sort below reads FRank. The walk
    // also refills FGroups in tree order, which can renumber the groups.
    FMembers.UpdateRanks();
    FMembers.UpdateQualifiedNames();
    forEachMember(FMembers, [&](TDimMember& m) {
        FAllDimMembers.push_back(&m);
        if (m.IsGroup())
            FGroups.push_back(&m);
    });
    FMemberCount = static_cast<int>(FAllDimMembers.size());
    // With sortChanged the member indices follow FRank, and equal ranks keep tree order. Without
    // it they follow the order of the tree walk.
    if (sortChanged)
        std::stable_sort(
            FAllDimMembers.begin(), FAllDimMembers.end(),
            [](const TDimMember* a, const TDimMember* b) { return a->FRank < b->FRank; });
    // Each FIndex has to be set before the next loop, which reads the parent's FIndex to fill
    // FParents.
    for (int i = 0; i < FMemberCount; ++i)
        FAllDimMembers[sz(i)]->FIndex = i;

    const size_t n = sz(FMemberCount);
    FItems.assign(n, 0);
    FParents.assign(n, -1);
    FLevels.assign(n, 1);
    FLeafCounts.assign(n, 0);
    FChildrenList.assign(n, {});
    for (int i = 0; i < FMemberCount; ++i) {
        const TDimMember& m = *FAllDimMembers[sz(i)];
        const int32_t d = m.DimIndex();
        // Links both numberings: if member 3 has DimIndex 7, FItems[3] takes the dimension's item
        // 7 and FIndexConversion[7] becomes 3. Groups have a negative DimIndex and keep the item
        // value 0.
        if (d >= 0 && d < factCount) {
            FItems[sz(i)] = d < static_cast<int32_t>(fDim->FItems.size()) ? fDim->FItems[sz(d)] : d;
            FIndexConversion[sz(d)] = i;
        }
        FParents[sz(i)] = m.Parent() ? m.Parent()->FIndex : -1;
    }
    // Members are visited by ascending index, so each child list and FHighParents come out sorted,
    // which the binary search in GetNextChildrenIndex relies on.
    for (int i = 0; i < FMemberCount; ++i) {
        const int32_t p = FParents[sz(i)];
        if (p >= 0)
            FChildrenList[sz(p)].push_back(i);
        else
            FHighParents.push_back(i);
    }
    // Levels top-down and descendant counts bottom-up along one order that puts every parent
    // before its children: a walk up from each member would cost the depth squared.
    std::vector<int32_t> order(FHighParents);
    order.reserve(n);
    FLevelsCount = 1;
    // The vector grows while it is walked, so it is read by position; an iterator would be
    // invalidated by push_back.
    for (size_t k = 0; k < order.size(); ++k) {
        const int32_t i = order[k];
        for (int32_t c : FChildrenList[sz(i)]) {
            FLevels[sz(c)] = FLevels[sz(i)] + 1;
            FLevelsCount = std::max(FLevelsCount, FLevels[sz(c)]);
            order.push_back(c);
        }
    }
    // Counts all descendants, not just the leaves. If A has children B and C, and B has child D,
    // the order is A, B, C, D; going backwards, B gets 1 from D, and A gets 1 from C and 2 from B,
    // 3 in all.
    for (size_t k = order.size(); k-- > 0;) {
        const int32_t p = FParents[sz(order[k])];
        if (p >= 0)
            FLeafCounts[sz(p)] += FLeafCounts[sz(order[k])] + 1;
    }

    // The old display order refers to the old indices, so it is reset to plain member order.
    // fSortType is not applied here; Sort does that.
    fSortRank.resize(n);
    std::iota(fSortRank.begin(), fSortRank.end(), 0);
    RebuildIndexSortRank();
    sortLookupArrays();
    recomputeFiltered();
}

namespace {

// FNV-1a over UTF-16 units, continued from Hash; without CaseSensitive only 'A'..'Z' fold,
// as AsciiCompare folds them.
uint64_t continueLookupHash(uint64_t hash, QStringView text, bool caseSensitive) {
    // Text is hashed one unit at a time, so hashing "[a]", then ".", then "[b]" gives the same
    // value as hashing "[a].[b]" at once. The look-up table depends on this.
    for (const QChar c : text) {
        char16_t u = c.unicode();
        if (!caseSensitive && u >= u'A' && u <= u'Z')
            u = static_cast<char16_t>(u + (u'a' - u'A'));
        hash = (hash ^ u) * 0x100000001B3ull;
    }
    return hash;
}

// The table and FindMember must start from the same value, or no stored hash would match a
// searched one.
constexpr uint64_t kLookupHashStart = 0xCBF29CE484222325ull;

} // namespace

void TDimensionState::sortLookupArrays() {
    // Built when a look-up first needs them: binding a grid to a cube whose page dimensions
    // have many members sorts none of their names.
    fLookupArraysBuilt = false;
    FSortedOriginalIDs.clear();
    FQualifiedNameHashes.clear();
}

const std::vector<int32_t>& TDimensionState::SortedOriginalIDs() const {
    ensureLookupArrays();
    return FSortedOriginalIDs;
}

void TDimensionState::ensureLookupArrays() const {
    // The arrays also count as stale when they were built under the other case setting, since both
    // their order and their hashes depend on it.
    if (fLookupArraysBuilt && fLookupCaseSensitive == FCaseSensitive)
        return;
    fLookupArraysBuilt = true;
    fLookupCaseSensitive = FCaseSensitive;
    // Sorted with the comparison FindMember searches with, so that a case-insensitive look-up
    // finds what a case-sensitive ordering would have put elsewhere.
    const bool cs = FCaseSensitive;
    FSortedOriginalIDs.resize(FAllDimMembers.size());
    std::iota(FSortedOriginalIDs.begin(), FSortedOriginalIDs.end(), 0);
    // The sort is stable over ascending indices, so among equal identifiers the lowest member
    // index comes first, and that is the one FindMember returns.
    std::stable_sort(FSortedOriginalIDs.begin(), FSortedOriginalIDs.end(),
                     [&](int32_t a, int32_t b) {
                         return AsciiCompare(FAllDimMembers[sz(a)]->OriginalID(),
                                             FAllDimMembers[sz(b)]->OriginalID(), cs) < 0;
                     });

    // A qualified name is its parent's, ".", and the member's own identifier (up to the
    // nearest group), so each hash continues the parent's; the walk visits parents first.
    std::vector<uint64_t> hashes(FAllDimMembers.size(), kLookupHashStart);
    // Gives -1 for a member that has no slot in the flat array, such as a group added since the
    // last rebuild, whose FIndex is still -1.
    auto indexOf = [&](const TDimMember* m) {
        return m && m->FIndex >= 0 && sz(m->FIndex) < FAllDimMembers.size() &&
                       FAllDimMembers[sz(m->FIndex)] == m
                   ? m->FIndex
                   : -1;
    };
    forEachMember(FMembers, [&](const TDimMember& m) {
        const int i = indexOf(&m);
        if (i < 0)
            return;
        const TDimMember* parent = m.Parent();
        const int p = indexOf(parent);
        uint64_t h = kLookupHashStart;
        // A group, a top member and a direct child of a group start a fresh hash. A member "[NY]"
        // under "[USA]" inside a group is therefore hashed as "[USA].[NY]", without the group's
        // name.
        if (!m.IsGroup() && parent && !parent->IsGroup() && p >= 0)
            h = continueLookupHash(hashes[sz(p)], u".", cs);
        hashes[sz(i)] = continueLookupHash(h, m.OriginalID(), cs);
    });
    FQualifiedNameHashes.resize(hashes.size());
    for (size_t i = 0; i < hashes.size(); ++i)
        FQualifiedNameHashes[i] = {hashes[i], static_cast<int32_t>(i)};
    // Pairs compare by hash first and then by member index.
    std::sort(FQualifiedNameHashes.begin(), FQualifiedNameHashes.end());
}

void TDimensionState::recomputeFiltered() {
    FFiltered = std::any_of(FAllDimMembers.begin(), FAllDimMembers.end(),
                            [](const TDimMember* m) { return !m->Visible(); });
}

// Inverts fSortRank: the order {2, 0, 1} gives {1, 2, 0}, as member 0 stands at position 1, member
// 1 at position 2 and member 2 at position 0.
void TDimensionState::RebuildIndexSortRank() {
    fIndexSortRank.assign(fSortRank.size(), -1);
    for (size_t pos = 0; pos < fSortRank.size(); ++pos) {
        const int32_t m = fSortRank[pos];
        if (m >= 0 && sz(m) < fIndexSortRank.size())
            fIndexSortRank[sz(m)] = static_cast<int32_t>(pos);
    }
}

void TDimensionState::RegisterChange(int changeType) {
    FDimensionStates->RegisterChange(*this, changeType);
}

// Translates a cube member number into a member index; -1 stands both for a number out of range
// and for one without a tree member.
int32_t TDimensionState::AggregationIndexConversion(int32_t factMember) const {
    return factMember >= 0 && sz(factMember) < FIndexConversion.size()
               ? FIndexConversion[sz(factMember)]
               : -1;
}

// ---- Settings ----

void TDimensionState::SetTotalAppearance(TTotalAppearance value) {
    if (value == FTotalAppearance)
        return;
    FTotalAppearance = value;
    RegisterChange(dcTotalAppearance);
}

void TDimensionState::SetDisplayName(const QString& name) {
    if (name == FDisplayName)
        return;
    FDisplayName = name;
    RegisterChange(dcDisplayName);
}

void TDimensionState::SetAttribute(const QString& attribute) {
    // When the name differs at most in letter case, just its spelling is stored: captions stay as
    // they are and no change is registered.
    if (FAttribute.compare(attribute, Qt::CaseInsensitive) == 0) {
        FAttribute = attribute;
        return;
    }
    ChangeAttribute(attribute, true);
    RegisterChange(dcAttribute);
}

// The caption is the string key when the dimension has one for d, otherwise the integer item as
// text, otherwise empty. Callers must pass a d that is not negative.
QString TDimensionState::keyCaption(int32_t d) const {
    if (fDim->FStrID && d < static_cast<int32_t>(fDim->FStringKeys.size()))
        return fDim->FStringKeys[sz(d)];
    return d < static_cast<int32_t>(fDim->FItems.size()) ? QString::number(fDim->FItems[sz(d)])
                                                         : QString();
}

void TDimensionState::ChangeAttribute(const QString& attribute, bool updateCaptions) {
    FAttribute = attribute;
    if (!updateCaptions)
        return;
    const int a = fDim->FAttributeList.IndexOf(attribute, fDim->FCaseSensitiveKeys);
    // An attribute that is unknown or has no values leaves this null, and the captions then come
    // from the keys.
    const std::vector<QString>* values = a >= 0 && !fDim->FAttributeList[a].Values.empty()
                                             ? &fDim->FAttributeList[a].Values
                                             : nullptr;
    // Captions of cube members are overwritten, including those set through SetCaption; groups,
    // with their negative DimIndex, keep theirs.
    forEachMember(FMembers, [&](TDimMember& m) {
        const int32_t d = m.DimIndex();
        if (d < 0)
            return;
        if (values)
            m.FCaption = d < static_cast<int32_t>(values->size()) ? (*values)[sz(d)] : QString();
        else
            m.FCaption = keyCaption(d);
    });
}

void TDimensionState::SetCaseSensitive(bool value) {
    FCaseSensitive = value;
    FMembers.SetCaseSensitive(value);
    sortLookupArrays();
}

void TDimensionState::SetSortType(TDimSortType type) {
    // Compared before Sort overwrites fSortType. The sort runs even for an unchanged type, so a
    // new order from the host's handler is picked up without a change being registered.
    const bool changed = type != fSortType;
    Sort(type);
    if (changed)
        RegisterChange(dcSortType);
}

void TDimensionState::Sort(TDimSortType type) {
    fSortType = type;
    if (FMemberCount == 0)
        return;
    fSortRank.resize(sz(FMemberCount));
    // Each sort starts from member order, so a repeated sort does not depend on the previous one.
    // dsCustom without a handler leaves this order in place.
    std::iota(fSortRank.begin(), fSortRank.end(), 0);
    switch (type) {
    case dsDatabase:
        boundedSort(fSortRank,
                    [&](int32_t a, int32_t b) { return CompareDatabaseRanks(a, b) < 0; });
        break;
    case dsNameAsc:
    case dsNameDesc:
        sortByName(type == dsNameDesc); // dimstatecompare.cpp
        break;
    case dsCustom: {
        TGridInfo* gi = GridInfo();
        if (!gi || !gi->OnCompareDimensionMembers)
            break;
        auto& handler = gi->OnCompareDimensionMembers;
        boundedSort(fSortRank, [&](int32_t a, int32_t b) {
            // Levels are compared first, so shallower members precede deeper ones and the host's
            // handler is asked just about members of the same level.
            const int la = FLevels[sz(a)], lb = FLevels[sz(b)];
            if (la != lb)
                return la < lb;
            return handler(*this, a, b) < 0;
        });
        break;
    }
    }
    RebuildIndexSortRank();
}

// Borrows Sort to work out another order, then puts the type, the ranks and their inverse back, so
// the displayed order stays the same and no change is registered.
std::vector<int32_t> TDimensionState::SortedMembers(TDimSortType type) {
    const TDimSortType keptType = fSortType;
    std::vector<int32_t> keptRank = fSortRank;
    std::vector<int32_t> keptIndexRank = fIndexSortRank;
    Sort(type);
    std::vector<int32_t> order = std::move(fSortRank);
    if (order.size() != sz(FMemberCount)) { // Sort stops early without members
        order.resize(sz(FMemberCount));
        std::iota(order.begin(), order.end(), 0);
    }
    fSortRank = std::move(keptRank);
    fIndexSortRank = std::move(keptIndexRank);
    fSortType = keptType;
    return order;
}

// ---- Members by index ----

TDimMember* TDimensionState::Member(int index) const {
    // The accessors below rely on this bounds check: any index outside the member range, including
    // the -1 of a failed look-up, becomes nullptr and then their neutral answer.
    return index >= 0 && index < FMemberCount ? FAllDimMembers[sz(index)] : nullptr;
}

bool TDimensionState::GetVisible(int index) const {
    const TDimMember* m = Member(index);
    return m && m->Visible();
}

void TDimensionState::SetVisible(int index, bool value) {
    TDimMember* m = Member(index);
    if (!m || m->Visible() == value)
        return;
    // The new state is applied to the member's descendants too, while the event afterwards names
    // just the member that was asked for.
    m->SetRecursiveVisible(value);
    RegisterChange(FDimGroup == dgPage ? dcPageVisibility : dcVisibility);
    afterPivot(opFilter, index, QString(), -1);
}

QString TDimensionState::GetCaption(int index) const {
    const TDimMember* m = Member(index);
    return m ? m->Caption() : QString();
}

void TDimensionState::SetCaption(int index, const QString& caption) {
    TDimMember* m = Member(index);
    if (!m || m->Caption() == caption)
        return;
    m->FCaption = caption;
    if (m->IsGroup()) {
        // A group's qualified name is its caption.
        m->UpdateQualifiedNames();
        // The look-up arrays may have been built from the old name, so they are dropped and built
        // again at the next look-up.
        sortLookupArrays();
    }
    RegisterChange(dcCaption);
}

bool TDimensionState::GetIsGroup(int index) const {
    const TDimMember* m = Member(index);
    return m && m->IsGroup();
}

int TDimensionState::GetDatabaseRank(int index) const {
    const TDimMember* m = Member(index);
    return m ? m->FDatabaseRank : -1;
}

QString TDimensionState::GetQualifiedName(int index) const {
    const TDimMember* m = Member(index);
    return m ? m->QualifiedName() : QString();
}

QVariant TDimensionState::GetMemberID(int index) const {
    const TDimMember* m = Member(index);
    // Groups have no key in the cube, so they give an invalid QVariant, which FindIndexByID in
    // turn answers with -1.
    if (!m || m->DimIndex() < 0)
        return {};
    const int32_t d = m->DimIndex();
    if (fDim->FStrID && d < static_cast<int32_t>(fDim->FStringKeys.size()))
        return fDim->FStringKeys[sz(d)];
    if (d < static_cast<int32_t>(fDim->FItems.size()))
        return fDim->FItems[sz(d)];
    return {};
}

// Works in two steps: a linear scan finds the first dimension slot with that key, then
// FIndexConversion turns the slot into a member index. A key in slot 4 with FIndexConversion[4] =
// 9 gives 9.
int TDimensionState::FindIndexByID(const QVariant& memberID) const {
    if (!memberID.isValid())
        return -1;
    int32_t d = -1;
    if (fDim->FStrID) {
        const QString key = memberID.toString();
        const Qt::CaseSensitivity cs =
            fDim->FCaseSensitiveKeys ? Qt::CaseSensitive : Qt::CaseInsensitive;
        for (size_t i = 0; i < fDim->FStringKeys.size() && d < 0; ++i)
            if (fDim->FStringKeys[i].compare(key, cs) == 0)
                d = static_cast<int32_t>(i);
    } else {
        bool ok = false;
        const int key = memberID.toInt(&ok);
        if (!ok)
            return -1;
        for (size_t i = 0; i < fDim->FItems.size() && d < 0; ++i)
            if (fDim->FItems[i] == key)
                d = static_cast<int32_t>(i);
    }
    return d >= 0 && sz(d) < FIndexConversion.size() ? FIndexConversion[sz(d)] : -1;
}

int TDimensionState::FindMember(const QString& qualifiedName) const {
    QStringList parts;
    if (!splitPath(qualifiedName, parts))
        return -1;
    // Each part is put in brackets because the stored names are compared in that form: "a . b" is
    // searched as "[a].[b]".
    for (QString& p : parts)
        p = QLatin1Char('[') + p + QLatin1Char(']');
    const QString target = parts.join(QLatin1Char('.'));
    ensureLookupArrays();
    // A single part is matched against the members' own identifiers at any depth, so "NY" can find
    // a nested member. A longer path has to equal the whole qualified name.
    if (parts.size() == 1) {
        auto key = [&](int32_t i) -> const QString& { return FAllDimMembers[sz(i)]->OriginalID(); };
        auto it = std::lower_bound(FSortedOriginalIDs.begin(), FSortedOriginalIDs.end(), target,
                                   [&](int32_t i, const QString& t) {
                                       return AsciiCompare(key(i), t, FCaseSensitive) < 0;
                                   });
        if (it == FSortedOriginalIDs.end() || AsciiCompare(key(*it), target, FCaseSensitive) != 0)
            return -1;
        return *it;
    }
    // Equal hashes are in ascending member index: the first member of that name wins.
    const uint64_t hash = continueLookupHash(kLookupHashStart, target, FCaseSensitive);
    // Starting from the smallest possible index lands on the first entry with this hash. The names
    // are still compared, because different names can share a hash.
    for (auto it = std::lower_bound(FQualifiedNameHashes.begin(), FQualifiedNameHashes.end(),
                                    std::pair<uint64_t, int32_t>{hash, INT32_MIN});
         it != FQualifiedNameHashes.end() && it->first == hash; ++it)
        if (AsciiCompare(FAllDimMembers[sz(it->second)]->QualifiedName(), target, FCaseSensitive) ==
            0)
            return it->second;
    return -1;
}

bool TDimensionState::GetVisible(const QString& path) const {
    return GetVisible(FindMember(path));
}

// An unknown path becomes index -1, which the index version ignores.
void TDimensionState::SetVisible(const QString& path, bool value) {
    SetVisible(FindMember(path), value);
}

QString TDimensionState::GetCaption(const QString& path) const {
    return GetCaption(FindMember(path));
}

void TDimensionState::SetCaption(const QString& path, const QString& caption) {
    SetCaption(FindMember(path), caption);
}

// ---- Hierarchy ----

int TDimensionState::GetLevel(int index) const {
    return Member(index) ? FLevels[sz(index)] : -1;
}

int TDimensionState::GetParentIndex(int index) const {
    return Member(index) ? FParents[sz(index)] : -1;
}

int TDimensionState::GetChildrenCount(int index) const {
    return Member(index) ? static_cast<int>(FChildrenList[sz(index)].size()) : 0;
}

int TDimensionState::GetLeafCount(int index) const {
    return Member(index) ? FLeafCounts[sz(index)] : 0;
}

bool TDimensionState::HasAsAncestor(int index, int ancestorIndex) const {
    if (!Member(index) || !Member(ancestorIndex))
        return false;
    // The walk starts at the parent, so a member is not its own ancestor.
    for (int32_t a = FParents[sz(index)]; a >= 0; a = FParents[sz(a)])
        if (a == ancestorIndex)
            return true;
    return false;
}

int TDimensionState::GetFirstChildrenIndex(int index) const {
    // A dimension with a single level answers -1 even for a negative index, which otherwise asks
    // for the first top-level member.
    if (FLevelsCount <= 1)
        return -1;
    if (index < 0)
        return FHighParents.empty() ? -1 : FHighParents.front();
    if (!Member(index) || FChildrenList[sz(index)].empty())
        return -1;
    return FChildrenList[sz(index)].front();
}

int TDimensionState::GetNextChildrenIndex(int index, int childIndex) const {
    if (!Member(childIndex) || (index >= 0 && !Member(index)))
        return -1;
    // The child must stand directly under index, with a negative index meaning the top level. To
    // visit siblings, start with GetFirstChildrenIndex and call this until it returns -1.
    if (FParents[sz(childIndex)] != (index < 0 ? -1 : index))
        return -1;
    const std::vector<int32_t>& list = index < 0 ? FHighParents : FChildrenList[sz(index)];
    // Siblings are in ascending member order, so the position is found by binary search.
    auto it = std::lower_bound(list.begin(), list.end(), childIndex);
    if (it == list.end() || *it != childIndex || it + 1 == list.end())
        return -1;
    return *(it + 1);
}

// ---- Groups ----

void TDimensionState::afterPivot(TPivotOperation op, int memberIndex, const QString& memberName,
                                 int groupIndex) {
    TGridInfo* gi = GridInfo();
    if (!gi || !gi->AfterPivot)
        return;
    // The grid's argument object is reused between events, so it is cleared first to keep fields
    // of an earlier event from leaking into this one.
    TPivotEventArgs& args = gi->PivotEventArgs();
    args.Clear();
    args.FOperation = op;
    args.FDimState = this;
    args.FMemberIndex = memberIndex;
    args.FMemberName = memberName;
    args.FGroupIndex = groupIndex;
    gi->AfterPivot(*gi, args);
}

int TDimensionState::FindGroup(const QString& caption) const {
    const Qt::CaseSensitivity cs =
        FMembers.CaseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (size_t i = 0; i < FGroups.size(); ++i)
        if (FGroups[i]->Caption().compare(caption, cs) == 0)
            return static_cast<int>(i);
    return -1;
}

int TDimensionState::AddGroup(const QString& caption) {
    // An existing caption gives back that group's index, with no second group and no event.
    const int existing = FindGroup(caption);
    if (existing >= 0)
        return existing;
    auto group = TDimMember::CreateGroup(caption);
    group->FIndex = -1; // no member index until the next rebuild
    FGroups.push_back(FMembers.Add(std::move(group)));
    const int index = static_cast<int>(FGroups.size()) - 1;
    afterPivot(opNewGroup, -1, QString(), index);
    return index;
}

void TDimensionState::MoveToGroup(int index, int groupIndex) {
    TDimMember* m = Member(index);
    if (!m || groupIndex < 0 || groupIndex >= static_cast<int>(FGroups.size()))
        return;
    TDimMember* group = FGroups[sz(groupIndex)];
    if (m->GetGroup() == group)
        return;
    // The name is read before the move, and the event also reports the old index, because the
    // rebuild may renumber the member.
    const QString name = m->QualifiedName();
    if (!FMembers.MoveToGroup(m, group))
        return;
    RebuildMembers(false);
    RegisterChange(dcGroups);
    afterPivot(opGroup, index, name, groupIndex);
}

void TDimensionState::MoveToGroup(const QString& path, const QString& groupCaption) {
    MoveToGroup(FindMember(path), FindGroup(groupCaption));
}

// Recreates each leaf's path at the top of the tree, then deletes the leaf from its old place. If
// the group holds USA with NY and LA while the top has USA with SF, NY and LA are cloned under the
// top USA; the group's USA goes once LA has left. The member passed in may be deleted, so callers
// must not use it afterwards.
void TDimensionState::moveLeavesToTop(TDimMember* member) {
    for (TDimMember* leaf : leavesOf(member)) {
        std::vector<TDimMember*> chain;
        for (TDimMember* a = leaf; a && !a->IsGroup(); a = a->Parent())
            chain.push_back(a);
        // The chain was collected from the leaf upwards, while the path has to be created from the
        // top down.
        std::reverse(chain.begin(), chain.end());
        TDimMember* cur = nullptr; // null: the top of the tree
        for (TDimMember* node : chain) {
            const TDimMembers* list = cur ? cur->ChildMembers() : &FMembers;
            TDimMember* existing = nullptr;
            // Members are matched by DimIndex, so a part of the path already at its new place is
            // reused, not duplicated. The node itself is excluded, or a path outside any group
            // would match itself and then be deleted.
            for (int i = 0; list && i < list->Count() && !existing; ++i)
                if (!(*list)[i].IsGroup() && (*list)[i].DimIndex() == node->DimIndex() &&
                    &(*list)[i] != node)
                    existing = &(*list)[i];
            if (!existing)
                existing = cur ? cur->AddChild(node->Clone()) : FMembers.Add(node->Clone());
            cur = existing;
        }
        // Remove the leaf and every ancestor it leaves empty; the group stays.
        TDimMember* x = leaf;
        for (;;) {
            // The parent is read before the member is deleted; the climb stops at the group or at
            // an ancestor that still has children.
            TDimMember* parent = x->Parent();
            FMembers.DeleteMember(x, false);
            if (!parent || parent->IsGroup() || parent->HasChildren())
                break;
            x = parent;
        }
    }
}

void TDimensionState::RemoveFromGroup(int index) {
    TDimMember* m = Member(index);
    if (!m || !m->BelongsToGroup())
        return;
    // The group, its number and the name are taken now, because moveLeavesToTop may delete m and
    // the rebuild refills FGroups.
    TDimMember* group = m->GetGroup();
    const auto it = std::find(FGroups.begin(), FGroups.end(), group);
    const int groupIndex = it == FGroups.end() ? -1 : static_cast<int>(it - FGroups.begin());
    const QString name = m->QualifiedName();
    moveLeavesToTop(m);
    RebuildMembers(false);
    RegisterChange(dcGroups);
    afterPivot(opUnGroup, index, name, groupIndex);
}

void TDimensionState::ClearGroup(int groupIndex) {
    if (groupIndex < 0 || groupIndex >= static_cast<int>(FGroups.size()))
        return;
    TDimMember* group = FGroups[sz(groupIndex)];
    // The first child is taken each time because the list shrinks as children leave. Comparing the
    // count before and after ends the loop if a round removes nothing.
    while (group->HasChildren()) {
        const int before = group->ChildMembers()->Count();
        moveLeavesToTop(&(*group->ChildMembers())[0]);
        if (group->HasChildren() && group->ChildMembers()->Count() >= before)
            break; // nothing movable left (cannot happen for a consistent tree)
    }
    RebuildMembers(false);
    RegisterChange(dcGroups);
    afterPivot(opClearGroup, -1, QString(), groupIndex);
}

void TDimensionState::DeleteGroup(int groupIndex) {
    if (groupIndex < 0 || groupIndex >= static_cast<int>(FGroups.size()))
        return;
    TDimMember* group = FGroups[sz(groupIndex)];
    // The members are moved out first, so deleting the group does not take them along.
    while (group->HasChildren()) {
        const int before = group->ChildMembers()->Count();
        moveLeavesToTop(&(*group->ChildMembers())[0]);
        if (group->HasChildren() && group->ChildMembers()->Count() >= before)
            break;
    }
    if (group->DimIndex() != -2) // group 0 is only cleared
        FMembers.DeleteMember(group, true);
    // The rebuild also drops the deleted group's pointer from FGroups. Later groups move down, so
    // the index in the event is the group's former number.
    RebuildMembers(false);
    RegisterChange(dcGroups);
    afterPivot(opDeleteGroup, -1, QString(), groupIndex);
}

void TDimensionState::DeleteGroup(const QString& groupCaption) {
    DeleteGroup(FindGroup(groupCaption));
}

int TDimensionState::GetMemberGroup(int index) const {
    TDimMember* m = Member(index);
    if (!m)
        return -1;
    // A group stands at the top of its tree, so the topmost ancestor decides. A group asked about
    // itself gives its own number, and a member outside any group gives -1.
    while (m->Parent())
        m = m->Parent();
    if (!m->IsGroup())
        return -1;
    const auto it = std::find(FGroups.begin(), FGroups.end(), m);
    return it == FGroups.end() ? -1 : static_cast<int>(it - FGroups.begin());
}

} // namespace kv
