#pragma once
// The member tree of a dimension that dimension states and the dimension dialog work on, and
// the saved form of member settings.
//
// Qualified names: a group's is "[" + caption + "]"; any other member's is its "[key]"
// preceded by the "[key]." of each ancestor up to (not including) the nearest group.
//
// Trees follow the data and may be as deep as a dimension table's parent chains: every walk
// over a tree is iterative, and a member keeps only its own "[key]" and the hash of its
// qualified name (the full name of a member at depth d is d keys long, so keeping it would
// cost memory quadratic in the depth).

#include "foundation/taggedstream.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace kv {

class TDimension;
class TDimMembers;

class TDimMember {
public:
    explicit TDimMember(TDimMember* parent = nullptr) : FParent(parent) {}
    // A group member with that caption.
    static std::unique_ptr<TDimMember> CreateGroup(const QString& caption);
    TDimMember(const TDimMember&) = delete;
    TDimMember& operator=(const TDimMember&) = delete;

    int32_t DimIndex() const { return FDimIndex; }
    TDimMembers* ChildMembers() const { return FChildMembers.get(); }
    bool HasChildren() const;
    TDimMember* Parent() const { return FParent; }
    TDimMembers* Members() const { return FMembers; }
    const QString& Caption() const { return FCaption; }
    bool Visible() const { return FVisible; }
    bool IsGroup() const { return FIsGroup; }
    // Built on each call from the "[key]"s of the member and its ancestors (up to the nearest
    // group): linear in the member's depth.
    QString QualifiedName() const;
    // StringHash of QualifiedName(), kept up to date by UpdateQualifiedNames.
    int32_t QualifiedNameHash() const { return FIDHash; }
    const QString& OriginalID() const { return FOriginalID; }

    // Appends Child to this member's children (creating the list on first use).
    TDimMember* AddChild(std::unique_ptr<TDimMember> child);
    // A copy without children.
    std::unique_ptr<TDimMember> Clone() const;
    // Copies index, visibility, ranks, group flag, caption, original name and the hash of the
    // qualified name.
    void Assign(const TDimMember& source);
    // Removes the member from its list and hands it over.
    std::unique_ptr<TDimMember> Delete();
    // Sets the member and all its descendants, then makes every ancestor consistent.
    void SetRecursiveVisible(bool value);
    // A member with children is visible exactly when one of them is; repeated upwards.
    void CheckConsistent();
    // The nearest group among itself and its ancestors, or nullptr.
    TDimMember* GetGroup();
    bool BelongsToGroup() const;
    // Recomputes the group's "[caption]" and the qualified-name hash of this member and its
    // descendants (the member's parent must be up to date).
    void UpdateQualifiedNames();

    int32_t FDimIndex = -1;
    QString FCaption;
    bool FVisible = true;
    int32_t FRank = -1;
    int32_t FIndex = 0;
    bool FIsGroup = false;
    int32_t FDatabaseRank = -1;
    QString FOriginalID;
    int32_t FIDHash = 0;

private:
    friend class TDimMembers;
    std::unique_ptr<TDimMembers> FChildMembers;
    TDimMember* FParent = nullptr;
    TDimMembers* FMembers = nullptr;
};

class TDimMembers {
public:
    explicit TDimMembers(TDimMember* owner = nullptr) : FOwner(owner) {}
    // Frees the subtrees without recursion.
    ~TDimMembers();
    TDimMembers(const TDimMembers&) = delete;
    TDimMembers& operator=(const TDimMembers&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TDimMember& operator[](int i) const { return *FItems[static_cast<size_t>(i)]; }
    // The member whose child list this is, or nullptr for a top list.
    TDimMember* Owner() const { return FOwner; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value) { FCaseSensitive = value; }

    TDimMember* Add(std::unique_ptr<TDimMember> member);
    void Clear();
    int IndexOf(const TDimMember* member) const;
    std::unique_ptr<TDimMember> Extract(int index);

    // The tree of Dimension for the attribute named Attribute (see the header comment of
    // BuildFromDimension in the source for the rules); replaces the content.
    void BuildFromDimension(const TDimension& dimension, const QString& attribute);
    // Numbers every member depth-first, parent before children, from 0.
    void UpdateRanks();
    // Depth-first search; nullptr for a negative index.
    TDimMember* FindDimIndex(int32_t dimIndex) const;
    // Index among this list's items or -1.
    int FindGroupCaption(const QString& caption, int startIndex = 0) const;
    // Removes and frees Member; an emptied child list is dropped when DeleteGroup is set or
    // its owner is not a group.
    void DeleteMember(TDimMember* member, bool deleteGroup);
    // Moves every leaf under Source (or Source itself) under TargetGroup, recreating the
    // chain of its non-group ancestors there; false unless both exist, the target is a group
    // and is not already the source's group.
    bool MoveToGroup(TDimMember* source, TDimMember* targetGroup);
    // Deep copy of the tree.
    void Assign(const TDimMembers& source);
    // Visibility computed bottom-up for the whole tree.
    void UpdateVisibility();
    void UpdateQualifiedNames();

private:
    TDimMember* FOwner;
    bool FCaseSensitive = false;
    std::vector<std::unique_ptr<TDimMember>> FItems;
};

enum TMemberKeyType : uint8_t {
    ktUnknown,
    ktIntegerKey,
    ktStringKey,
    ktQualifiedNameHash,
    ktQualifiedName
};

// Block 2560: 2565 IntegerID, 2570 StringID, 2575 IsGroup, 2580 GroupCaption, 2585 GroupID,
// 2590 Hidden, 2595 Grouped, 2600 ParentGroup, 2605 QualifiedNameHash, 2610 QualifiedName.
class TSaveMember : public TStreamedObjectOf<TSaveMember> {
public:
    TSaveMember() { InitObject(); }
    void InitObject() override;
    void WriteStream(TKvStream& stream, TStreamOptions options) const override;
    void ReadStream(TKvStream& stream, TStreamOptions options) override;

    int32_t FIntegerID = 0;
    QString FStringID;
    bool FIsGroup = false;
    QString FGroupCaption;
    int32_t FGroupID = 0;
    bool FHidden = false;
    bool FGrouped = false;
    int32_t FParentGroup = 0;
    int32_t FQualifiedNameHash = 0;
    QString FQualifiedName;
};

// The object-array form of its items, then block 2816: 2821 StrID, 2826 KeyType.
class TSaveMembers : public TStreamedObjectOf<TSaveMembers> {
public:
    TSaveMembers() { InitObject(); }
    void InitObject() override;
    void WriteStream(TKvStream& stream, TStreamOptions options) const override;
    void ReadStream(TKvStream& stream, TStreamOptions options) override;

    std::vector<std::unique_ptr<TSaveMember>> FItems;
    bool FStrID = false;
    TMemberKeyType FKeyType = ktUnknown;
};

} // namespace kv
