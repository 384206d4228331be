#pragma once
// Walks of a dimension state's member tree shared by its units (not part of the interface).

#include "engine/dimmembers.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace kv::dimstate {

inline size_t sz(int i) {
    return static_cast<size_t>(i);
}

// Visits every member of the tree, parent before children, without recursion (hierarchies
// can be deep).
template <class Fn> void forEachMember(const TDimMembers& top, Fn fn) {
    std::vector<std::pair<const TDimMembers*, int>> stack{{&top, 0}};
    while (!stack.empty()) {
        auto& [list, pos] = stack.back();
        if (pos >= list->Count()) {
            stack.pop_back();
            continue;
        }
        TDimMember& m = (*list)[pos++];
        fn(m);
        if (m.ChildMembers() && m.ChildMembers()->Count() > 0)
            stack.push_back({m.ChildMembers(), 0});
    }
}

// The leaves under Member (Member itself when it has none), groups left out.
inline std::vector<TDimMember*> leavesOf(TDimMember* member) {
    std::vector<TDimMember*> out;
    if (!member->HasChildren()) {
        if (!member->IsGroup())
            out.push_back(member);
        return out;
    }
    forEachMember(*member->ChildMembers(), [&](TDimMember& m) {
        if (!m.HasChildren() && !m.IsGroup())
            out.push_back(&m);
    });
    return out;
}

inline void setSubtreeVisible(TDimMember& member, bool visible) {
    member.FVisible = visible;
    if (member.ChildMembers())
        forEachMember(*member.ChildMembers(), [&](TDimMember& m) { m.FVisible = visible; });
}

} // namespace kv::dimstate
