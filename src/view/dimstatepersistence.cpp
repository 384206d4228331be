/*
 * Turns a dimension state into a stand-alone record and applies such a record to a freshly built
 * member tree. Saving writes the settings, the groups, the leaves inside groups and then those
 * outside, naming leaves by key instead of pointer. Restoring takes the settings, builds the tree,
 * resets visibility, matches the groups, finds saved leaves by key and moves the grouped ones
 * last. Both directions must agree on key type and group IDs.
 */
#include "view/dimensionstate.h"

#include "view/asciitext.h"
#include "view/dimstatetree.h"
#include "view/streameddimstate.h"

#include <QHash>

#include <map>
#include <set>

namespace kv {

using namespace dimstate;

// ---- Persistence ----

std::unique_ptr<TStreamedDimState>
TDimensionState::BuildStreamedDimState(TMembersSaveMode mode) const {
    auto s = std::make_unique<TStreamedDimState>();
    s->FRange = FRange;
    s->FAttribute = FAttribute;
    s->FFieldName = fDim->FFieldName;
    s->FDisplayName = FDisplayName;
    s->FDimGroup = FDimGroup;
    s->FSortType = fSortType;
    s->FTotalAppearance = FTotalAppearance;
    s->FCaseSensitive = FCaseSensitive;

    auto saved = std::make_unique<TSaveMembers>();
    const bool strKeys = fDim->FStrID;
    // With a look-up the key is the string or integer ID; without one, string dimensions use the
    // qualified name and the rest stay ktUnknown, for which setKey writes the integer from FItems.
    saved->FKeyType = fDim->FHasLookup ? (strKeys ? ktStringKey : ktIntegerKey)
                                       : (strKeys ? ktQualifiedName : ktUnknown);
    saved->FStrID = strKeys && !fDim->FStringKeys.empty();
    const TMemberKeyType keyType = saved->FKeyType;

    // Fills the key of a leaf; false when the leaf has no key of that kind.
    auto setKey = [&](TSaveMember& e, const TDimMember& leaf) {
        const int32_t d = leaf.DimIndex();
        switch (keyType) {
        case ktStringKey:
            // An index outside the key table, such as -1, gives no key, and the loops below then
            // drop the entry.
            if (d < 0 || sz(d) >= fDim->FStringKeys.size())
                return false;
            e.FStringID = fDim->FStringKeys[sz(d)];
            return true;
        case ktQualifiedName:
            e.FQualifiedName = leaf.QualifiedName();
            return true;
        default:
            if (d < 0 || sz(d) >= fDim->FItems.size())
                return false;
            e.FIntegerID = fDim->FItems[sz(d)];
            return true;
        }
    };

    // The position in FGroups is the ID that leaf entries refer to; a group without leaves is
    // written too.
    for (size_t g = 0; g < FGroups.size(); ++g) {
        auto e = std::make_unique<TSaveMember>();
        e->FIsGroup = true;
        e->FGroupCaption = FGroups[g]->Caption();
        e->FGroupID = static_cast<int32_t>(g);
        e->FHidden = !FGroups[g]->Visible();
        saved->FItems.push_back(std::move(e));
    }
    // Leaves in groups are written whatever the mode, because their entries carry the membership
    // as well as the visibility.
    for (size_t g = 0; g < FGroups.size(); ++g) {
        for (const TDimMember* leaf : leavesOf(FGroups[g])) {
            auto e = std::make_unique<TSaveMember>();
            e->FGrouped = true;
            e->FGroupID = static_cast<int32_t>(g);
            e->FHidden = !leaf->Visible();
            if (setKey(*e, *leaf))
                saved->FItems.push_back(std::move(e));
        }
    }
    for (int i = 0; i < FMembers.Count(); ++i) {
        TDimMember& top = FMembers[i];
        if (top.IsGroup())
            continue;
        for (const TDimMember* leaf : leavesOf(&top)) {
            const bool hidden = !leaf->Visible();
            // Under smSaveHiddenOnly, for example, a visible leaf outside the groups gets no
            // entry, and rmRestoreHidden shows it by default.
            if ((mode == smSaveHiddenOnly && !hidden) || (mode == smSaveVisibleOnly && hidden))
                continue;
            auto e = std::make_unique<TSaveMember>();
            e->FHidden = hidden;
            if (setKey(*e, *leaf))
                saved->FItems.push_back(std::move(e));
        }
    }
    s->FSaveMembers = std::move(saved);
    return s;
}

void TDimensionState::RestoreStreamedDimState(const TStreamedDimState& s,
                                              TMembersRestoreMode mode) {
    // The saved range is not taken back: ranges belong to the grid's current active
    // dimensions and are recomputed by it; a stale one must never address a cell.
    FAttribute = s.FAttribute;
    FDisplayName = s.FDisplayName;
    FDimGroup = s.FDimGroup;
    fSortType = s.FSortType;
    FTotalAppearance = s.FTotalAppearance;
    FCaseSensitive = s.FCaseSensitive;
    buildTree();

    if (const TSaveMembers* saved = s.FSaveMembers.get()) {
        // The starting state is the opposite of what the mode looks for. Under rmRestoreHidden
        // with members A, B, C and only B saved as hidden, A and C stay visible, and so does a new
        // member D that the record does not know.
        const bool initialVisible = mode == rmRestoreHidden;
        forEachMember(FMembers, [&](TDimMember& m) { m.FVisible = initialVisible; });

        // Saved group IDs name the groups as they were numbered when saved; the groups made
        // here may get other positions (a caption can repeat), so members go through this map.
        std::map<int32_t, TDimMember*> groupByID;
        for (const auto& e : saved->FItems) {
            if (!e->FIsGroup)
                continue;
            TDimMember* group = nullptr;
            // ID 0 is the front group, taken by position and renamed; other IDs go by caption and
            // add a group only when none is found. Names are updated here, before byName reads
            // them.
            if (e->FGroupID == 0) {
                group = FGroups.front();
                if (!e->FGroupCaption.isEmpty())
                    group->FCaption = e->FGroupCaption;
                group->UpdateQualifiedNames();
            } else {
                const int existing = FMembers.FindGroupCaption(e->FGroupCaption);
                group = existing >= 0 ? &FMembers[existing]
                                      : FMembers.Add(TDimMember::CreateGroup(e->FGroupCaption));
            }
            group->FVisible = !e->FHidden;
            groupByID.emplace(e->FGroupID, group);
        }

        // Look-up tables of the fresh tree: cube member index -> tree member, and the keys.
        std::vector<TDimMember*> byDim(sz(std::max<int32_t>(0, fDim->MemberCount())), nullptr);
        // Qualified names only when the saved members are named by them: each is as long as
        // its member is deep.
        QHash<QString, TDimMember*> byName;
        const bool byQualifiedName = saved->FKeyType == ktQualifiedName;
        forEachMember(FMembers, [&](TDimMember& m) {
            if (m.IsGroup() || m.DimIndex() < 0)
                return;
            if (sz(m.DimIndex()) < byDim.size())
                byDim[sz(m.DimIndex())] = &m;
            // Must be folded exactly as find folds the saved name, or the lookups would miss.
            if (byQualifiedName)
                byName.insert(FCaseSensitive ? m.QualifiedName() : AsciiLower(m.QualifiedName()),
                              &m);
        });
        QHash<QString, int32_t> byString;
        const bool keysCaseSensitive = fDim->FCaseSensitiveKeys;
        // Runs backwards because insert replaces an earlier value, so the lowest index wins for a
        // repeated key: keys a, b, a leave a at 0. The integer table below does the same.
        for (size_t i = fDim->FStringKeys.size(); i-- > 0;)
            byString.insert(keysCaseSensitive ? fDim->FStringKeys[i]
                                              : fDim->FStringKeys[i].toLower(),
                            static_cast<int32_t>(i));
        QHash<int32_t, int32_t> byInteger;
        for (size_t i = fDim->FItems.size(); i-- > 0;)
            byInteger.insert(fDim->FItems[i], static_cast<int32_t>(i));

        auto memberOfDim = [&](int32_t d) -> TDimMember* {
            return d >= 0 && sz(d) < byDim.size() ? byDim[sz(d)] : nullptr;
        };
        auto byStringKey = [&](const TSaveMember& e) {
            const auto it =
                byString.constFind(keysCaseSensitive ? e.FStringID : e.FStringID.toLower());
            return it == byString.cend() ? nullptr : memberOfDim(*it);
        };
        auto byIntegerKey = [&](const TSaveMember& e) {
            const auto it = byInteger.constFind(e.FIntegerID);
            return it == byInteger.cend() ? nullptr : memberOfDim(*it);
        };
        auto find = [&](const TSaveMember& e) -> TDimMember* {
            TDimMember* m = nullptr;
            switch (saved->FKeyType) {
            case ktStringKey:
                m = byStringKey(e);
                break;
            case ktIntegerKey:
                m = byIntegerKey(e);
                break;
            case ktQualifiedName: {
                const auto it = byName.constFind(FCaseSensitive ? e.FQualifiedName
                                                                : AsciiLower(e.FQualifiedName));
                m = it == byName.cend() ? nullptr : *it;
                break;
            }
            default:
                break;
            }
            // Second try by plain ID, and the only one for ktUnknown: with FItems 10, 20, 30 and
            // FStrID false, a saved FIntegerID of 20 gives index 1 and then byDim[1].
            if (!m)
                m = saved->FStrID ? byStringKey(e) : byIntegerKey(e);
            return m;
        };

        // Moves are collected and run after the loop, so the tree keeps its shape while find still
        // hands out pointers into it. The set lets a member move once, to the group of its first
        // accepted entry.
        std::vector<std::pair<TDimMember*, TDimMember*>> moves; // member, target group
        std::set<const TDimMember*> moving;
        for (const auto& e : saved->FItems) {
            if (e->FIsGroup)
                continue;
            // Grouped entries apply in every mode, others only when they differ from the starting
            // state: a visible one under rmRestoreHidden would change nothing.
            const bool applies = e->FGrouped || (e->FHidden && mode == rmRestoreHidden) ||
                                 (!e->FHidden && mode == rmRestoreVisible);
            if (!applies)
                continue;
            TDimMember* m = find(*e);
            if (!m)
                continue;
            // Done before the group checks, so the visibility holds even for an entry that is not
            // moved.
            setSubtreeVisible(*m, !e->FHidden);
            if (!e->FGrouped)
                continue;
            const auto g = groupByID.find(e->FGroupID);
            // Only members that are still leaves are moved: moving a member that has gained
            // children would free leaves that later entries still point to.
            if (g != groupByID.end() && !m->HasChildren() && moving.insert(m).second)
                moves.emplace_back(m, g->second);
        }
        for (auto& [member, group] : moves)
            FMembers.MoveToGroup(member, group);
        FMembers.UpdateVisibility();
    }
    // Also needed when no members were saved, since buildTree has run in either case.
    RebuildMembers(true);
}

} // namespace kv
