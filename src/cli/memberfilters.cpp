/*
 * Turns the texts of member filter options into visibility changes on a grid's dimensions, and
 * describes in words what the grid then hides. A value is split into items, the items are grouped
 * under their dimensions, and names are looked up as dimension states and member indexes. Applying
 * the filters finishes that lookup before it changes the first member. The description is read
 * back from the grid's own state and not from the options, so hiding that came from elsewhere is
 * told as well; the options only decide how a dimension is worded.
 */
#include "cli/memberfilters.h"

#include "foundation/exceptions.h"
#include "view/dimensionstate.h"
#include "view/pivotinfo.h"

#include <algorithm>
#include <functional>
#include <map>

namespace kv::cli {

namespace {

// Members listed in an error about an unknown member; dimensions can have thousands.
constexpr int kListedMembers = 20;

QString quoted(const QString& name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString quotedList(const QStringList& names) {
    QStringList q;
    for (const QString& n : names)
        q.append(quoted(n));
    return q.join(QStringLiteral(", "));
}

// Blank items vanish, so "A,,B, " gives A and B, and a value of commas alone gives an empty list.
QStringList items(const QString& value) {
    QStringList list;
    for (const QString& item : value.split(QLatin1Char(',')))
        if (!item.trimmed().isEmpty())
            list.append(item.trimmed());
    return list;
}

// Exact display name first, then without regard to case when that names only one; -1 else.
int dimensionIndex(const TGridInfo& grid, const QString& name) {
    // The loop runs to the end after a match without case, because a later dimension may still
    // match exactly. With "Sales" and "SALES" in the grid, "sales" counts two and gives -1, while
    // "SALES" is found exactly.
    const TDimensionStates& s = grid.DimensionStates();
    int found = -1;
    int folded = 0;
    for (int i = 0; i < s.Count(); ++i) {
        if (s[i].DisplayName() == name)
            return i;
        if (s[i].DisplayName().compare(name, Qt::CaseInsensitive) == 0) {
            found = i;
            ++folded;
        }
    }
    return folded == 1 ? found : -1;
}

// The dimension and the member indexes of one "D=M1,M2" group of a value.
struct TResolved {
    TDimensionState* Dimension = nullptr;
    std::vector<int> Members;
};

// "Region=North,South,Channel=Retail" gives two groups: Region with North and South, Channel with
// Retail. A dimension named twice gives two groups, which the callers merge or apply one after the
// other.
std::vector<TResolved> resolve(TGridInfo& grid, const QString& value) {
    std::vector<TResolved> groups;
    for (const QString& item : items(value)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        // The first item names its dimension; a later one does only when what stands before
        // its '=' is one (a member's caption may hold a '=', as range captions do).
        if (eq > 0 && (groups.empty() || dimensionIndex(grid, item.left(eq).trimmed()) >= 0)) {
            groups.push_back({&FindDimension(grid, item.left(eq).trimmed()), {}});
            const QString member = item.mid(eq + 1).trimmed();
            // Nothing after the '=' still opens the group, so "D=,M" means the same as "D=M".
            if (!member.isEmpty())
                groups.back().Members.push_back(FindMemberByName(*groups.back().Dimension, member));
            continue;
        }
        if (groups.empty())
            throw Exception(QStringLiteral("%1: expected DIMENSION=MEMBER").arg(item));
        // The whole item is looked up here, '=' included, since the text before that sign named no
        // dimension.
        groups.back().Members.push_back(FindMemberByName(*groups.back().Dimension, item));
    }
    return groups;
}

// Visible with every descendant.
bool fullyVisible(const TDimensionState& d, int m) {
    if (!d.GetVisible(m))
        return false;
    for (int32_t c : d.ChildrenList()[static_cast<size_t>(m)])
        if (!fullyVisible(d, c))
            return false;
    return true;
}

bool emptyGroup(const TDimensionState& d, int m) {
    return d.GetIsGroup(m) && !d.HasChildren(m);
}

} // namespace

// Looks at the form only, as no grid exists yet at this point; names are checked later by resolve.
// An '=' in first place leaves the dimension name empty, hence the test for 0 as well as -1.
bool CheckMemberFilterValue(const QString& option, const QString& value, QString& error) {
    const QStringList list = items(value);
    if (list.isEmpty() || list.front().indexOf(QLatin1Char('=')) <= 0) {
        error = QStringLiteral("%1 %2: expected DIMENSION=MEMBER[,MEMBER...]")
                    .arg(option, list.isEmpty() ? value : list.front());
        return false;
    }
    return true;
}

TDimensionState& FindDimension(TGridInfo& grid, const QString& name) {
    const int i = dimensionIndex(grid, name);
    TDimensionStates& s = grid.DimensionStates();
    if (i < 0) {
        QStringList names;
        for (int k = 0; k < s.Count(); ++k)
            names.append(s[k].DisplayName());
        throw Exception(QStringLiteral("unknown dimension %1; the cube has %2")
                            .arg(quoted(name), quotedList(names)));
    }
    return s[i];
}

// Captions are compared exactly, case included. The same caption may stand under several parents,
// in which case the error lists qualified names that would tell them apart.
int FindMemberByName(const TDimensionState& d, const QString& member) {
    std::vector<int> matches;
    for (int m = 0; m < d.MemberCount(); ++m)
        if (d.GetCaption(m) == member)
            matches.push_back(m);
    if (matches.empty()) {
        // The path is tried only after no caption matched, so a caption that looks like a path
        // wins over the path.
        const int byPath = d.FindMember(member);
        if (byPath >= 0)
            matches.push_back(byPath);
    }
    if (matches.size() > 1) {
        QStringList paths;
        for (int m : matches)
            paths.append(d.GetQualifiedName(m));
        throw Exception(QStringLiteral("member %1 of %2 is ambiguous; name one of %3")
                            .arg(quoted(member), quoted(d.DisplayName()), quotedList(paths)));
    }
    if (matches.empty()) {
        QStringList captions;
        // With 25 members this lists 20 and adds " and 5 more"; with exactly 20 nothing is added.
        for (int m = 0; m < d.MemberCount() && m < kListedMembers; ++m)
            captions.append(d.GetCaption(m));
        QString listed = quotedList(captions);
        if (d.MemberCount() > kListedMembers)
            listed += QStringLiteral(" and %1 more").arg(d.MemberCount() - kListedMembers);
        throw Exception(QStringLiteral("unknown member %1 of %2; it has %3")
                            .arg(quoted(member), quoted(d.DisplayName()),
                                 d.MemberCount() ? listed : QStringLiteral("none")));
    }
    return matches.front();
}

void ApplyMemberFilters(TGridInfo& grid, const std::vector<TMemberFilterOption>& options) {
    // Every name is resolved before anything changes, so that a bad one leaves the view alone.
    std::map<TDimensionState*, std::vector<int>> shown;
    // A list and not a map, because hiding needs no grouping: one call per member does it.
    std::vector<std::pair<TDimensionState*, int>> hidden;
    for (const TMemberFilterOption& option : options)
        for (const TResolved& group : resolve(grid, option.Value)) {
            if (option.Only) {
                // Gathers the members of one dimension from several --only options. For "--only
                // D=A" and "--only D=B" both A and B end up shown; applied one by one, the second
                // would hide A again.
                std::vector<int>& list = shown[group.Dimension];
                list.insert(list.end(), group.Members.begin(), group.Members.end());
            } else {
                for (int m : group.Members)
                    hidden.emplace_back(group.Dimension, m);
            }
        }
    for (auto& [d, members] : shown) {
        for (int m = 0; m < d->MemberCount(); ++m)
            if (d->GetParentIndex(m) < 0)
                d->SetVisible(m, false);
        // Descendants follow a member, and its ancestors show while one child does.
        for (int m : members)
            d->SetVisible(m, true);
    }
    // Hiding comes last, so "--only D=Europe --hide D=Spain" leaves Europe without Spain.
    for (const auto& [d, m] : hidden)
        d->SetVisible(m, false);
}

QStringList OnlyDimensions(TGridInfo& grid, const std::vector<TMemberFilterOption>& options) {
    QStringList names;
    for (const TMemberFilterOption& option : options)
        if (option.Only)
            for (const TResolved& group : resolve(grid, option.Value))
                if (!names.contains(group.Dimension->DisplayName()))
                    names.append(group.Dimension->DisplayName());
    return names;
}

std::vector<TFilterInForce> FiltersInForce(const TGridInfo& grid,
                                           const QStringList& onlyDimensions) {
    std::vector<TFilterInForce> filters;
    const TDimensionStates& states = grid.DimensionStates();
    std::vector<int> order;
    for (const std::vector<int>* area : {&grid.RowDimIDs(), &grid.ColDimIDs(), &grid.PageDimIDs()})
        order.insert(order.end(), area->begin(), area->end());
    // Dimensions that lie in no area follow the others, in the order of the states.
    for (int i = 0; i < states.Count(); ++i)
        if (std::find(order.begin(), order.end(), states[i].DimID()) == order.end())
            order.push_back(states[i].DimID());
    for (int id : order) {
        const TDimensionState* d = states.FindDimID(id);
        if (!d || !d->Filtered())
            continue;
        TFilterInForce f;
        f.Dimension = d->DisplayName();
        f.Only = onlyDimensions.contains(f.Dimension);
        // In the order the grid shows them: siblings by their display position, each
        // member before its children.
        const std::vector<int32_t>& position = d->IndexSortRank();
        auto byPosition = [&](std::vector<int> list) {
            // The ranks are used only when there is one for each member; otherwise the members
            // stay in index order and no rank is read out of range.
            if (position.size() == static_cast<size_t>(d->MemberCount()))
                std::stable_sort(list.begin(), list.end(), [&](int a, int b) {
                    return position[static_cast<size_t>(a)] < position[static_cast<size_t>(b)];
                });
            return list;
        };
        std::vector<int> members;
        // Walks depth first. It is a std::function because the lambda has to call itself.
        std::function<void(const std::vector<int>&)> walk = [&](const std::vector<int>& list) {
            for (int m : byPosition(list)) {
                members.push_back(m);
                const auto& children = d->ChildrenList()[static_cast<size_t>(m)];
                walk(std::vector<int>(children.begin(), children.end()));
            }
        };
        std::vector<int> top;
        for (int m = 0; m < d->MemberCount(); ++m)
            if (d->GetParentIndex(m) < 0)
                top.push_back(m);
        walk(top);
        for (int m : members) {
            if (emptyGroup(*d, m))
                continue;
            // Take a parent P with children A and B. If only A is shown, the "only" form lists A,
            // as P is not wholly visible; with both shown it lists P alone. In the "hidden" form a
            // hidden B under a visible P is listed, but under a hidden P just P is.
            const int parent = d->GetParentIndex(m);
            // The highest members that are wholly shown, or the highest that are hidden.
            const bool listed =
                f.Only ? fullyVisible(*d, m) && (parent < 0 || !fullyVisible(*d, parent))
                       : !d->GetVisible(m) && (parent < 0 || d->GetVisible(parent));
            if (listed)
                f.Members.append(d->GetCaption(m));
        }
        // A dimension told by what it shows is kept even with an empty list, while one with
        // nothing to name as hidden is left out.
        if (!f.Members.isEmpty() || f.Only)
            filters.push_back(f);
    }
    return filters;
}

// The three texts go in through one arg call, so a "%1" inside a caption is not taken for a
// placeholder.
QString FiltersText(const std::vector<TFilterInForce>& filters) {
    QStringList parts;
    for (const TFilterInForce& f : filters)
        parts.append(QStringLiteral("%1: %2 %3")
                         .arg(f.Dimension,
                              f.Only ? QStringLiteral("only") : QStringLiteral("hidden"),
                              f.Members.join(QStringLiteral(", "))));
    return parts.join(QStringLiteral("; "));
}

} // namespace kv::cli
