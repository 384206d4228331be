#include "engine/dimmembers.h"

#include "engine/arraystream.h"
#include "engine/dimension.h"
#include "foundation/kvconsts.h"

#include <algorithm>
#include <functional>
#include <set>

namespace kv {

// ---- TDimMember ----

std::unique_ptr<TDimMember> TDimMember::CreateGroup(const QString& caption) {
    auto g = std::make_unique<TDimMember>();
    g->FIsGroup = true;
    g->FCaption = caption;
    g->FOriginalID = QLatin1Char('[') + caption + QLatin1Char(']');
    g->FID = g->FOriginalID;
    g->FIDHash = StringHash(g->FID);
    return g;
}

bool TDimMember::HasChildren() const {
    return FChildMembers && FChildMembers->Count() > 0;
}

TDimMember* TDimMember::AddChild(std::unique_ptr<TDimMember> child) {
    if (!FChildMembers)
        FChildMembers = std::make_unique<TDimMembers>(this);
    return FChildMembers->Add(std::move(child));
}

std::unique_ptr<TDimMember> TDimMember::Clone() const {
    auto c = std::make_unique<TDimMember>();
    c->Assign(*this);
    return c;
}

void TDimMember::Assign(const TDimMember& s) {
    FDimIndex = s.FDimIndex;
    FVisible = s.FVisible;
    FRank = s.FRank;
    FIndex = s.FIndex;
    FDatabaseRank = s.FDatabaseRank;
    FIsGroup = s.FIsGroup;
    FCaption = s.FCaption;
    FOriginalID = s.FOriginalID;
    FID = s.FID;
    FIDHash = s.FIDHash;
}

std::unique_ptr<TDimMember> TDimMember::Delete() {
    if (!FMembers)
        return nullptr;
    return FMembers->Extract(FMembers->IndexOf(this));
}

void TDimMember::SetRecursiveVisible(bool value) {
    FVisible = value;
    if (FChildMembers)
        for (int i = 0; i < FChildMembers->Count(); ++i)
            (*FChildMembers)[i].SetRecursiveVisible(value);
    if (FParent)
        FParent->CheckConsistent();
}

void TDimMember::CheckConsistent() {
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
    if (FIsGroup) {
        FOriginalID = QLatin1Char('[') + FCaption + QLatin1Char(']');
        FID = FOriginalID;
    } else {
        QString id = FOriginalID;
        for (const TDimMember* a = FParent; a && !a->FIsGroup; a = a->FParent)
            id = a->FOriginalID + QLatin1Char('.') + id;
        FID = id;
    }
    FIDHash = StringHash(FID);
    if (FChildMembers)
        FChildMembers->UpdateQualifiedNames();
}

// ---- TDimMembers ----

TDimMember* TDimMembers::Add(std::unique_ptr<TDimMember> member) {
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
    if (index < 0 || index >= Count())
        return nullptr;
    auto m = std::move(FItems[static_cast<size_t>(index)]);
    FItems.erase(FItems.begin() + index);
    m->FMembers = nullptr;
    m->FParent = nullptr;
    return m;
}

void TDimMembers::BuildFromDimension(const TDimension& dim, const QString& attribute) {
    FItems.clear();
    const int32_t n = dim.MemberCount();
    const int attrIndex = dim.FAttributeList.IndexOf(attribute, dim.FCaseSensitiveKeys);
    const std::vector<QString>* captions =
        attrIndex >= 0 && !dim.FAttributeList[attrIndex].Values.empty()
            ? &dim.FAttributeList[attrIndex].Values
            : nullptr;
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
        std::set<int32_t> set;
        for (int32_t m : dim.FUsedMembers) {
            if (m < 0 || m >= n)
                continue;
            set.insert(m);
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

    const bool hier = dim.FHier && dim.FParents.size() == static_cast<size_t>(n);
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
        node->FRank = rank++;
        byIndex[static_cast<size_t>(m)] = node.get();
        nodes.push_back(std::move(node));
    }
    for (auto& node : nodes) {
        const int32_t m = node->FDimIndex;
        TDimMember* parent = nullptr;
        if (hier) {
            const int32_t p = dim.FParents[static_cast<size_t>(m)];
            if (p >= 0 && p < n)
                parent = byIndex[static_cast<size_t>(p)];
        }
        if (parent)
            parent->AddChild(std::move(node));
        else
            Add(std::move(node));
    }
    UpdateQualifiedNames();
}

void TDimMembers::UpdateRanks() {
    int32_t rank = 0;
    // Depth-first, parent before children, children in list order.
    std::function<void(TDimMembers&)> walk = [&](TDimMembers& list) {
        for (auto& m : list.FItems) {
            m->FRank = rank++;
            if (m->FChildMembers)
                walk(*m->FChildMembers);
        }
    };
    walk(*this);
}

TDimMember* TDimMembers::FindDimIndex(int32_t dimIndex) const {
    if (dimIndex < 0)
        return nullptr;
    for (const auto& m : FItems) {
        if (m->FDimIndex == dimIndex)
            return m.get();
        if (m->FChildMembers)
            if (TDimMember* found = m->FChildMembers->FindDimIndex(dimIndex))
                return found;
    }
    return nullptr;
}

int TDimMembers::FindGroupCaption(const QString& caption, int startIndex) const {
    const Qt::CaseSensitivity cs = FCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (int i = std::max(0, startIndex); i < Count(); ++i)
        if (FItems[static_cast<size_t>(i)]->FIsGroup &&
            FItems[static_cast<size_t>(i)]->FCaption.compare(caption, cs) == 0)
            return i;
    return -1;
}

void TDimMembers::DeleteMember(TDimMember* member, bool deleteGroup) {
    if (!member || !member->FMembers)
        return;
    TDimMembers* list = member->FMembers;
    TDimMember* owner = list->FOwner;
    list->Extract(list->IndexOf(member)); // freed here
    if (owner && list->Count() == 0 && (deleteGroup || !owner->FIsGroup))
        owner->FChildMembers.reset();
}

bool TDimMembers::MoveToGroup(TDimMember* source, TDimMember* targetGroup) {
    if (!source || !targetGroup || !targetGroup->FIsGroup || source == targetGroup)
        return false;
    if (source->GetGroup() == targetGroup)
        return false;
    for (const TDimMember* a = targetGroup; a; a = a->FParent)
        if (a == source)
            return false; // a group cannot move into its own subtree
    std::vector<TDimMember*> leaves;
    std::function<void(TDimMember*)> collect = [&](TDimMember* m) {
        if (!m->HasChildren()) {
            leaves.push_back(m);
            return;
        }
        for (int i = 0; i < m->FChildMembers->Count(); ++i)
            collect(&(*m->FChildMembers)[i]);
    };
    collect(source);
    for (TDimMember* leaf : leaves) {
        if (leaf->FIsGroup)
            continue; // an empty group has no member to move
        std::vector<TDimMember*> chain;
        for (TDimMember* a = leaf; a && !a->FIsGroup; a = a->FParent)
            chain.push_back(a);
        std::reverse(chain.begin(), chain.end());
        TDimMember* cur = targetGroup;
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
    while (root->FOwner && root->FOwner->FMembers)
        root = root->FOwner->FMembers;
    root->UpdateVisibility();
    return true;
}

void TDimMembers::Assign(const TDimMembers& source) {
    FItems.clear();
    FCaseSensitive = source.FCaseSensitive;
    for (const auto& m : source.FItems) {
        TDimMember* copy = Add(m->Clone());
        if (m->FChildMembers) {
            copy->FChildMembers = std::make_unique<TDimMembers>(copy);
            copy->FChildMembers->Assign(*m->FChildMembers);
        }
    }
}

void TDimMembers::UpdateVisibility() {
    for (auto& m : FItems) {
        if (!m->HasChildren())
            continue;
        m->FChildMembers->UpdateVisibility();
        bool any = false;
        for (int i = 0; i < m->FChildMembers->Count() && !any; ++i)
            any = (*m->FChildMembers)[i].FVisible;
        m->FVisible = any;
    }
}

void TDimMembers::UpdateQualifiedNames() {
    for (auto& m : FItems)
        m->UpdateQualifiedNames();
}

// ---- Saved members ----

void TSaveMember::InitObject() {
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
            FItems.clear();
            FItems.reserve(static_cast<size_t>(n));
        },
        [&](TKvStream& st, int32_t) {
            auto m = std::make_unique<TSaveMember>();
            m->ReadStream(st, options);
            FItems.push_back(std::move(m));
        });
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
