/*
 * Builds and edits the tree of members shown for a dimension, and streams the flat records of
 * saved members. A TDimMembers list owns its members and a member owns its child list; Add sets
 * the links back to list and parent, and Extract clears them. BuildFromDimension turns the
 * dimension's arrays into linked nodes and then computes the qualified-name hashes, which depend
 * on the parents being in place. Regrouping and visibility changes restore the rule that a member
 * with children is visible exactly when one of them is. Walks over whole subtrees use explicit
 * stacks, so their depth is not limited by the call stack.
 */
#include "engine/dimmembers.h"

#include "engine/arraystream.h"
#include "engine/dimension.h"
#include "foundation/enumerations.h"

#include <algorithm>
#include <set>
#include <utility>

namespace kv {

namespace {

// Visits every member under List, parent before children, siblings in list order, without
// recursion. Fn may change a visited member's own fields but not the shape of the tree.
template <class Fn> void preOrder(const TDimMembers& list, Fn fn) {
    // Each entry holds a list and the position of the next member to visit in it.
    std::vector<std::pair<const TDimMembers*, int>> stack{{&list, 0}};
    while (!stack.empty()) {
        auto& [current, pos] = stack.back();
        if (pos >= current->Count()) {
            stack.pop_back();
            continue;
        }
        // The position is advanced before the push below, because push_back may reallocate the
        // stack and leave current and pos dangling.
        TDimMember& m = (*current)[pos++];
        fn(m);
        if (m.HasChildren())
            stack.push_back({m.ChildMembers(), 0});
    }
}

// StringHash continued over Text from Hash, the hash of the text before it. StringHash keeps
// its state below 2^28 after every unit and returns the state itself, so a prefix's hash is
// the state to continue from; the qualified name of a child then costs only its own key.
int32_t continueStringHash(int32_t hash, QStringView text) {
    uint32_t h = static_cast<uint32_t>(hash);
    for (const QChar c : text) {
        // Only the low byte of each UTF-16 unit counts. From state 0, "AB" gives 0x41 and then
        // 0x410 + 0x42 = 0x452.
        h = (h << 4) + (c.unicode() & 0xFFu);
        // Folds the top four bits back into bits 4 to 7 and clears them, which keeps the state
        // below 2^28. For example, 0x12345678 has g = 0x10000000; the xor with 0x10 gives
        // 0x12345668, and clearing g leaves 0x02345668.
        const uint32_t g = h & 0xF0000000u;
        if (g != 0) {
            h ^= g >> 24;
            h &= ~g;
        }
    }
    return static_cast<int32_t>(h & 0x7FFFFFFFu);
}

void refreshGroupName(TDimMember& m) {
    // A group's ID follows its caption, so caption Sales gives "[Sales]". This must run before the
    // group's hash is computed; other members keep the ID they have.
    if (m.FIsGroup)
        m.FOriginalID = QLatin1Char('[') + m.FCaption + QLatin1Char(']');
}

// The qualified-name hash of M from its parent's, which must be up to date.
int32_t hashFromParent(const TDimMember& m) {
    const TDimMember* parent = m.Parent();
    // A qualified name starts afresh at a group and directly below one, so these hash their own ID
    // alone. This must agree with where QualifiedName stops climbing.
    if (m.FIsGroup || !parent || parent->FIsGroup)
        return continueStringHash(0, m.FOriginalID);
    return continueStringHash(continueStringHash(parent->FIDHash, u"."), m.FOriginalID);
}

} // namespace

// ---- TDimMember ----

std::unique_ptr<TDimMember> TDimMember::CreateGroup(const QString& caption) {
    auto g = std::make_unique<TDimMember>();
    g->FIsGroup = true;
    g->FCaption = caption;
    refreshGroupName(*g);
    g->FIDHash = StringHash(g->FOriginalID);
    return g;
}

bool TDimMember::HasChildren() const {
    // A child list may exist and be empty, as in an emptied group; that counts as having no
    // children.
    return FChildMembers && FChildMembers->Count() > 0;
}

QString TDimMember::QualifiedName() const {
    std::vector<const TDimMember*> chain;
    qsizetype length = 0;
    // Climbs from the member to its topmost ancestor below any group, then joins the parts from
    // the top down. A member "[7]" under "[1]" gives "[1].[7]", whether or not "[1]" lies in a
    // group.
    for (const TDimMember* m = this; m; m = m->FParent) {
        chain.push_back(m);
        length += m->FOriginalID.size() + 1;
        if (m->FIsGroup || !m->FParent || m->FParent->FIsGroup)
            break;
    }
    QString id;
    id.reserve(length);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin())
            id += QLatin1Char('.');
        id += (*it)->FOriginalID;
    }
    return id;
}

TDimMember* TDimMember::AddChild(std::unique_ptr<TDimMember> child) {
    // The child list is made on first use with this member as its owner, which is how Add knows
    // the child's parent. The child's hash is not updated here.
    if (!FChildMembers)
        FChildMembers = std::make_unique<TDimMembers>(this);
    return FChildMembers->Add(std::move(child));
}

std::unique_ptr<TDimMember> TDimMember::Clone() const {
    auto c = std::make_unique<TDimMember>();
    // The clone has no children and belongs to no list until it is added to one.
    c->Assign(*this);
    return c;
}

void TDimMember::Assign(const TDimMember& s) {
    // Copies the values only. The links to list, parent and children stay those of the target, so
    // assigning never alters the shape of the tree.
    FDimIndex = s.FDimIndex;
    FVisible = s.FVisible;
    FRank = s.FRank;
    FIndex = s.FIndex;
    FDatabaseRank = s.FDatabaseRank;
    FIsGroup = s.FIsGroup;
    FCaption = s.FCaption;
    FOriginalID = s.FOriginalID;
    FIDHash = s.FIDHash;
}

std::unique_ptr<TDimMember> TDimMember::Delete() {
    // Ownership passes to the caller, so dropping the result frees the member with its subtree. A
    // member that is in no list gives nullptr.
    if (!FMembers)
        return nullptr;
    return FMembers->Extract(FMembers->IndexOf(this));
}

void TDimMember::SetRecursiveVisible(bool value) {
    FVisible = value;
    if (FChildMembers)
        preOrder(*FChildMembers, [value](TDimMember& m) { m.FVisible = value; });
    // The subtree is now uniform, so only the ancestors can be out of step; they are recomputed
    // from their children.
    if (FParent)
        FParent->CheckConsistent();
}

void TDimMember::CheckConsistent() {
    // Goes upwards so that each level sees the flag just set below it: hiding the last visible
    // child hides the parent, and then the grandparent if it has no other visible child. Members
    // without children keep their own flag.
    for (TDimMember* m = this; m; m = m->FParent) {
        if (!m->HasChildren())
            continue;
        bool any = false;
        for (int i = 0; i < m->FChildMembers->Count() && !any; ++i)
            any = (*m->FChildMembers)[i].FVisible;
        m->FVisible = any;
    }
}

TDimMember* TDimMember::GetGroup() {
    // The search starts at the member itself, so a group returns itself. BelongsToGroup starts at
    // the parent, so a group at the top level does not belong to one.
    for (TDimMember* m = this; m; m = m->FParent)
        if (m->FIsGroup)
            return m;
    return nullptr;
}

bool TDimMember::BelongsToGroup() const {
    for (const TDimMember* m = FParent; m; m = m->FParent)
        if (m->FIsGroup)
            return true;
    return false;
}

void TDimMember::UpdateQualifiedNames() {
    refreshGroupName(*this);
    // Once from the names up to the nearest group, then each descendant from its parent.
    FIDHash = StringHash(QualifiedName());
    if (FChildMembers)
        preOrder(*FChildMembers, [](TDimMember& m) {
            // The name comes first because the hash is taken from it. Visiting parents first
            // ensures that hashFromParent finds the parent's hash up to date.
            refreshGroupName(m);
            m.FIDHash = hashFromParent(m);
        });
}

// ---- TDimMembers ----

TDimMembers::~TDimMembers() {
    Clear();
}

void TDimMembers::Clear() {
    // Members are freed one by one after their children were taken out of them, so that a
    // deep tree does not unwind through one destructor call per level.
    std::vector<std::unique_ptr<TDimMember>> doomed = std::move(FItems);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    FItems.clear();
    while (!doomed.empty()) {
        std::unique_ptr<TDimMember> m = std::move(doomed.back());
        doomed.pop_back();
        if (m->FChildMembers) {
            for (auto& child : m->FChildMembers->FItems)
                doomed.push_back(std::move(child));
            // Moving the children out left null pointers behind. The child list's destructor calls
            // Clear, which would dereference them if they were still in the list.
            m->FChildMembers->FItems.clear();
        }
    }
}

TDimMember* TDimMembers::Add(std::unique_ptr<TDimMember> member) {
    // The member must not be null. The returned pointer stays valid when the list grows, as the
    // vector holds pointers rather than the members themselves.
    member->FMembers = this;
    member->FParent = FOwner;
    FItems.push_back(std::move(member));
    return FItems.back().get();
}

int TDimMembers::IndexOf(const TDimMember* member) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == member)
            return static_cast<int>(i);
    return -1;
}

std::unique_ptr<TDimMember> TDimMembers::Extract(int index) {
    // Accepts the -1 of a failed IndexOf, so callers can pass that result straight in.
    if (index < 0 || index >= Count())
        return nullptr;
    auto m = std::move(FItems[static_cast<size_t>(index)]);
    FItems.erase(FItems.begin() + index);
    // Without its links the member counts as a root. It keeps its own children, but its stored
    // hash still reflects the old place.
    m->FMembers = nullptr;
    m->FParent = nullptr;
    return m;
}

void TDimMembers::BuildFromDimension(const TDimension& dim, const QString& attribute) {
    FItems.clear();
    const int32_t n = dim.MemberCount();
    // The requested attribute supplies only the captions. If it is absent or has no values, each
    // caption falls back to the text used for the ID.
    const int attrIndex = dim.FAttributeList.IndexOf(attribute, dim.FCaseSensitiveKeys);
    const std::vector<QString>* captions =
        attrIndex >= 0 && !dim.FAttributeList[attrIndex].Values.empty()
            ? &dim.FAttributeList[attrIndex].Values
            : nullptr;
    // The text for the IDs comes from the current attribute if it has values, else from the string
    // keys, else from the integer key. A member with integer key 17 and current caption Berlin
    // gets "[Berlin]", and without captions "[17]".
    const std::vector<QString>* current = dim.CurrentCaptions();
    const std::vector<QString>* keys =
        current && !current->empty()
            ? current
            : (dim.FStrID && !dim.FStringKeys.empty() ? &dim.FStringKeys : nullptr);
    auto keyText = [&](int32_t m) {
        if (keys && m < static_cast<int32_t>(keys->size()))
            return (*keys)[static_cast<size_t>(m)];
        return m < static_cast<int32_t>(dim.FItems.size())
                   ? QString::number(dim.FItems[static_cast<size_t>(m)])
                   : QString();
    };

    std::vector<int32_t> chosen;
    if (dim.FHasUsedMembers) {
        // The set removes duplicates and yields the members in ascending index order.
        std::set<int32_t> set;
        for (int32_t m : dim.FUsedMembers) {
            if (m < 0 || m >= n)
                continue;
            set.insert(m);
            // Adds the ancestors of a used member, so that it can be linked below them. With
            // parents {-1, 0, 1} and only member 2 used, 1 and 0 are added too. The climb may stop
            // at an ancestor already in the set, because that one's own ancestors were added with
            // it; this also ends the loop if the parents form a cycle.
            if (dim.FHier && m < static_cast<int32_t>(dim.FParents.size()))
                for (int32_t p = dim.FParents[static_cast<size_t>(m)];
                     p >= 0 && p < n && set.insert(p).second;
                     p = p < static_cast<int32_t>(dim.FParents.size())
                             ? dim.FParents[static_cast<size_t>(p)]
                             : -1) {
                }
        }
        chosen.assign(set.begin(), set.end());
    } else {
        chosen.resize(static_cast<size_t>(n));
        for (int32_t m = 0; m < n; ++m)
            chosen[static_cast<size_t>(m)] = m;
    }

    // Without exactly one parent entry per member the result is a flat list; the linking below
    // indexes FParents without a further check.
    const bool hier = dim.FHier && dim.FParents.size() == static_cast<size_t>(n);
    // Maps a member index to its node. The raw pointers stay valid while ownership moves from
    // nodes into the tree, and members that were not chosen stay null.
    std::vector<TDimMember*> byIndex(static_cast<size_t>(n), nullptr);
    int32_t rank = 0;
    // Members in ascending index; a parent may have a higher index than its child, so the
    // nodes are made first and linked afterwards.
    std::vector<std::unique_ptr<TDimMember>> nodes;
    nodes.reserve(chosen.size());
    for (int32_t m : chosen) {
        auto node = std::make_unique<TDimMember>();
        const QString key = keyText(m);
        node->FOriginalID = QLatin1Char('[') + key + QLatin1Char(']');
        node->FCaption = captions && m < static_cast<int32_t>(captions->size())
                             ? (*captions)[static_cast<size_t>(m)]
                             : key;
        node->FDimIndex = m;
        node->FDatabaseRank = m < static_cast<int32_t>(dim.FDatabaseRanks.size())
                                  ? dim.FDatabaseRanks[static_cast<size_t>(m)]
                                  : m;
        // Ranks follow the ascending member index here, not the order of the tree; UpdateRanks
        // renumbers them in tree order.
        node->FRank = rank++;
        byIndex[static_cast<size_t>(m)] = node.get();
        nodes.push_back(std::move(node));
    }
    for (auto& node : nodes) {
        // Read before the node is moved away. As nodes come in ascending index order, siblings end
        // up in that order too.
        const int32_t m = node->FDimIndex;
        TDimMember* parent = nullptr;
        if (hier) {
            const int32_t p = dim.FParents[static_cast<size_t>(m)];
            if (p >= 0 && p < n)
                parent = byIndex[static_cast<size_t>(p)];
        }
        // Roots and members whose parent has no node go into this list. FParents must be free of
        // cycles, since members of a cycle would own each other and never be reached from here.
        if (parent)
            parent->AddChild(std::move(node));
        else
            Add(std::move(node));
    }
    // Only now are all parents linked, and the names need the whole chain.
    UpdateQualifiedNames();
}

void TDimMembers::UpdateRanks() {
    // Numbers the members from 0 as the fully expanded tree lists them: A with child B, followed
    // by C, gives 0, 1, 2.
    int32_t rank = 0;
    preOrder(*this, [&rank](TDimMember& m) { m.FRank = rank++; });
}

TDimMember* TDimMembers::FindDimIndex(int32_t dimIndex) const {
    if (dimIndex < 0)
        return nullptr;
    // Depth-first in list order, as the tree shows: the first member with that index wins.
    std::vector<std::pair<const TDimMembers*, int>> stack{{this, 0}};
    while (!stack.empty()) {
        auto& [list, pos] = stack.back();
        if (pos >= list->Count()) {
            stack.pop_back();
            continue;
        }
        TDimMember& m = (*list)[pos++];
        if (m.FDimIndex == dimIndex)
            return &m;
        if (m.FChildMembers)
            stack.push_back({m.FChildMembers.get(), 0});
    }
    return nullptr;
}

int TDimMembers::FindGroupCaption(const QString& caption, int startIndex) const {
    const Qt::CaseSensitivity cs = FCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Searches this list only, not its children. A negative start is taken as 0, and passing the
    // last hit plus 1 continues the search.
    for (int i = std::max(0, startIndex); i < Count(); ++i)
        if (FItems[static_cast<size_t>(i)]->FIsGroup &&
            FItems[static_cast<size_t>(i)]->FCaption.compare(caption, cs) == 0)
            return i;
    return -1;
}

void TDimMembers::DeleteMember(TDimMember* member, bool deleteGroup) {
    if (!member || !member->FMembers)
        return;
    // Both are saved first, because Extract frees the member and its links with it.
    TDimMembers* list = member->FMembers;
    TDimMember* owner = list->FOwner;
    list->Extract(list->IndexOf(member)); // freed here
    // An emptied child list is dropped, except that a group keeps its empty one unless deleteGroup
    // is set. Even then the group itself stays in the tree.
    if (owner && list->Count() == 0 && (deleteGroup || !owner->FIsGroup))
        owner->FChildMembers.reset();
}

bool TDimMembers::MoveToGroup(TDimMember* source, TDimMember* targetGroup) {
    if (!source || !targetGroup || !targetGroup->FIsGroup || source == targetGroup)
        return false;
    // Compares the nearest group, so a source that already lies in the target stays where it is.
    if (source->GetGroup() == targetGroup)
        return false;
    for (const TDimMember* a = targetGroup; a; a = a->FParent)
        if (a == source)
            return false; // a group cannot move into its own subtree
    // The leaves are collected before anything moves, because preOrder does not allow the tree to
    // change shape. Ancestors removed later had children at this point and so are not among the
    // leaves, which keeps the remaining pointers valid.
    std::vector<TDimMember*> leaves;
    if (!source->HasChildren())
        leaves.push_back(source);
    else
        preOrder(*source->FChildMembers, [&leaves](TDimMember& m) {
            if (!m.HasChildren())
                leaves.push_back(&m);
        });
    for (TDimMember* leaf : leaves) {
        if (leaf->FIsGroup)
            continue; // an empty group has no member to move
        std::vector<TDimMember*> chain;
        // The path from the leaf up to, but not including, its nearest group; reversed, it is
        // rebuilt from the top down under the target.
        for (TDimMember* a = leaf; a && !a->FIsGroup; a = a->FParent)
            chain.push_back(a);
        std::reverse(chain.begin(), chain.end());
        TDimMember* cur = targetGroup;
        // Reuses path members that the target already has, matched by FDimIndex. Moving leaf 7
        // under 3 under 1 creates 1, 3 and 7 in the group; moving leaf 8 under 3 afterwards
        // creates only 8.
        for (TDimMember* node : chain) {
            TDimMember* existing = nullptr;
            if (cur->FChildMembers)
                for (int i = 0; i < cur->FChildMembers->Count() && !existing; ++i)
                    if ((*cur->FChildMembers)[i].FDimIndex == node->FDimIndex &&
                        !(*cur->FChildMembers)[i].FIsGroup)
                        existing = &(*cur->FChildMembers)[i];
            cur = existing ? existing : cur->AddChild(node->Clone());
        }
        // Delete the leaf and every ancestor it leaves empty (groups stay).
        TDimMember* m = leaf;
        for (;;) {
            // Parent and list are read before Extract frees the member. If 7 was the only leaf
            // under 3 under 1, the loop removes 7, then 3, then 1.
            TDimMember* parent = m->FParent;
            TDimMembers* list = m->FMembers;
            list->Extract(list->IndexOf(m));
            if (!parent || list->Count() > 0 || parent->FIsGroup)
                break;
            parent->FChildMembers.reset();
            m = parent;
        }
    }
    targetGroup->UpdateQualifiedNames();
    // A parent is visible exactly when one of its children is: the target group may have been
    // hidden while empty, and an old parent may be left with hidden children only.
    TDimMembers* root = this;
    // Climbs to the outermost list, since source and target may lie in different branches.
    while (root->FOwner && root->FOwner->FMembers)
        root = root->FOwner->FMembers;
    root->UpdateVisibility();
    return true;
}

void TDimMembers::Assign(const TDimMembers& source) {
    // The source is read only after this, so it must be neither this list nor a list inside it.
    Clear();
    std::vector<std::pair<const TDimMembers*, TDimMembers*>> pending{{&source, this}};
    while (!pending.empty()) {
        // Copied by value, because pop_back would invalidate a reference to the entry.
        const auto [from, to] = pending.back();
        pending.pop_back();
        to->FCaseSensitive = from->FCaseSensitive;
        for (const auto& m : from->FItems) {
            TDimMember* copy = to->Add(m->Clone());
            // An empty child list is copied as an empty list, so the copy has the same structure.
            // The hashes are copied with the members and need no recomputing.
            if (m->FChildMembers) {
                copy->FChildMembers = std::make_unique<TDimMembers>(copy);
                pending.push_back({m->FChildMembers.get(), copy->FChildMembers.get()});
            }
        }
    }
}

void TDimMembers::UpdateVisibility() {
    // Children before their parent: the reverse of an order that puts parents first.
    std::vector<TDimMember*> order;
    preOrder(*this, [&order](TDimMember& m) { order.push_back(&m); });
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        TDimMember& m = **it;
        // A member without children keeps its own flag; the flags of all others are derived from
        // these.
        if (!m.HasChildren())
            continue;
        bool any = false;
        for (int i = 0; i < m.FChildMembers->Count() && !any; ++i)
            any = (*m.FChildMembers)[i].FVisible;
        m.FVisible = any;
    }
}

void TDimMembers::UpdateQualifiedNames() {
    // This also works for a list deep in the tree, as each item first takes its name from the
    // chain above it.
    for (auto& m : FItems)
        m->UpdateQualifiedNames();
}

// ---- Saved members ----

void TSaveMember::InitObject() {
    // These are the values WriteStream leaves out. ReadStream does not touch fields whose tags are
    // absent, so a record must hold these defaults before it is read.
    FIntegerID = 0;
    FStringID.clear();
    FIsGroup = false;
    FGroupCaption.clear();
    FGroupID = 0;
    FHidden = false;
    FGrouped = false;
    FParentGroup = 0;
    FQualifiedNameHash = 0;
    FQualifiedName.clear();
}

void TSaveMember::WriteStream(TKvStream& s, TStreamOptions) const {
    WriteTag(s, 2560);
    // Each field is written only if it differs from its default. A record with just FIntegerID = 5
    // becomes tag 2560, tag 2565 with the 5, and the end tag 2815.
    if (FIntegerID != 0)
        WriteInteger(s, FIntegerID, 2565);
    if (!FStringID.isEmpty())
        WriteUTF8String(s, FStringID, 2570);
    if (FIsGroup)
        WriteBoolean(s, true, 2575);
    if (!FGroupCaption.isEmpty())
        WriteUTF8String(s, FGroupCaption, 2580);
    if (FGroupID != 0)
        WriteInteger(s, FGroupID, 2585);
    if (FHidden)
        WriteBoolean(s, true, 2590);
    if (FGrouped)
        WriteBoolean(s, true, 2595);
    if (FParentGroup != 0)
        WriteInteger(s, FParentGroup, 2600);
    if (FQualifiedNameHash != 0)
        WriteInteger(s, FQualifiedNameHash, 2605);
    if (!FQualifiedName.isEmpty())
        WriteUTF8String(s, FQualifiedName, 2610);
    WriteTag(s, 2815);
}

void TSaveMember::ReadStream(TKvStream& s, TStreamOptions) {
    ExpectTag(s, 2560);
    // Fields are accepted in any order until the end tag; the value of an unknown tag is skipped.
    for (;;) {
        const uint16_t tag = ReadTag(s);
        if (tag == 2815)
            return;
        switch (tag) {
        case 2565:
            FIntegerID = ReadInteger(s);
            break;
        case 2570:
            FStringID = ReadString(s);
            break;
        case 2575:
            FIsGroup = ReadBoolean(s);
            break;
        case 2580:
            FGroupCaption = ReadString(s);
            break;
        case 2585:
            FGroupID = ReadInteger(s);
            break;
        case 2590:
            FHidden = ReadBoolean(s);
            break;
        case 2595:
            FGrouped = ReadBoolean(s);
            break;
        case 2600:
            FParentGroup = ReadInteger(s);
            break;
        case 2605:
            FQualifiedNameHash = ReadInteger(s);
            break;
        case 2610:
            FQualifiedName = ReadString(s);
            break;
        default:
            SkipValue(s);
        }
        CheckEndOfStream(s);
    }
}

void TSaveMembers::InitObject() {
    FItems.clear();
    FStrID = false;
    FKeyType = ktUnknown;
}

void TSaveMembers::WriteStream(TKvStream& s, TStreamOptions options) const {
    WriteObjectArray(s, static_cast<int32_t>(FItems.size()), [&](TKvStream& st, int32_t i) {
        FItems[static_cast<size_t>(i)]->WriteStream(st, options);
    });
    // The settings of the list follow the member array in a block of their own, again without
    // default values; ReadStream expects the same order.
    WriteTag(s, 2816);
    if (FStrID)
        WriteBoolean(s, true, 2821);
    if (FKeyType != ktUnknown)
        WriteByte(s, FKeyType, 2826);
    WriteTag(s, 3071);
}

void TSaveMembers::ReadStream(TKvStream& s, TStreamOptions options) {
    ReadObjectArray(
        s,
        [&](int32_t n) {
            // Drops the old items before the first new one is read, so reading replaces the list
            // rather than extending it.
            FItems.clear();
            FItems.reserve(static_cast<size_t>(n));
        },
        [&](TKvStream& st, int32_t) {
            auto m = std::make_unique<TSaveMember>();
            m->ReadStream(st, options);
            FItems.push_back(std::move(m));
        });
    // The writer omits the tag for ktUnknown, so without this reset a reused list would keep its
    // former key type.
    FKeyType = ktUnknown;
    ExpectTag(s, 2816);
    for (;;) {
        const uint16_t tag = ReadTag(s);
        if (tag == 3071)
            return;
        if (tag == 2821) {
            FStrID = ReadBoolean(s);
        } else if (tag == 2826) {
            const uint8_t v = ReadByte(s);
            // Checked before the cast, so that a byte above the last accepted key type raises a
            // format error instead of becoming an undefined enumeration value.
            if (v > ktQualifiedName)
                RaiseStreamFormatError();
            FKeyType = static_cast<TMemberKeyType>(v);
        } else {
            SkipValue(s);
        }
        CheckEndOfStream(s);
    }
}

} // namespace kv
