/*
 * Stores dimensions, summaries and their attribute lists as tagged binary blocks, and finds
 * members' keys and captions and fields by name. Each block runs from a begin tag to an end tag
 * 255 higher, and readers skip tags they do not know. Many values are left out when empty, false
 * or zero, and an absent one mostly leaves the object's member as it was, so an object should hold
 * its InitObject state before it is read into. A dimension is two blocks in a row, the one it
 * shares with summaries and its own. After reading, it refills the item numbers of string keys,
 * validates the lists, and then derives the current caption and the parent flags.
 */
#include "engine/dimension.h"

#include "engine/arraystream.h"

#include <algorithm>
#include <functional>

namespace kv {

namespace {

// Property loop of one tag block: Handle(tag) returns false for tags it does not know, which
// are then skipped.
template <class Handler> void readBlock(TKvStream& stream, uint16_t begin, Handler handle) {
    ExpectTag(stream, begin);
    // Each begin tag pairs with its end this way: 512 with 767, 768 with 1023, 1024 with 1279,
    // 3584 with 3839.
    const uint16_t end = static_cast<uint16_t>(begin + 255);
    for (;;) {
        const uint16_t tag = ReadTag(stream);
        if (tag == end)
            return;
        // A handler that returns true must have read the whole value, and one that returns false
        // must have read none of it, because SkipValue starts right after the tag. Otherwise the
        // next ReadTag would land inside a value.
        if (!handle(tag))
            SkipValue(stream);
        CheckEndOfStream(stream);
    }
}

void writeText(TKvStream& stream, const QString& text, uint16_t tag) {
    // An empty text leaves no trace in the stream, so reading it back depends on the member being
    // empty beforehand.
    if (!text.isEmpty())
        WriteUTF8String(stream, text, tag);
}

void writeFlag(TKvStream& stream, bool value, uint16_t tag) {
    // False is never written, so reading cannot turn off a flag that the object already has set.
    if (value)
        WriteBoolean(stream, true, tag);
}

void writeNonZeroByte(TKvStream& stream, uint8_t value, uint16_t tag) {
    // Suits enumerations whose reader starts from the value 0; a member that starts elsewhere
    // would not get its 0 back.
    if (value != 0)
        WriteByte(stream, value, tag);
}

template <class Fn> void writeNested(TKvStream& stream, uint16_t tag, Fn body) {
    // The nested value is preceded by its length, which is known only once the body is written;
    // the position returned here lets EndNestedWrite complete it.
    const int64_t at = BeginNestedWrite(stream, tag);
    body();
    EndNestedWrite(stream, at);
}

template <class Fn> void readNested(TKvStream& stream, Fn body) {
    TKvStream::TNestedScope scope(stream, ReadObjectLength(stream));
    body();
    // Called by hand after the body rather than left to the destructor, so it does not run when
    // the body raises.
    scope.Finish();
}

template <class E> E readEnum(TKvStream& stream, int count) {
    const uint8_t v = ReadByte(stream);
    // Count is one past the highest value allowed, so callers pass the last enumerator plus one.
    // The test comes before the cast, and a byte out of range never becomes an enumerator.
    if (v >= count)
        RaiseStreamFormatError();
    return static_cast<E>(v);
}

} // namespace

bool IsStringKeyFieldType(TFieldType type) {
    // Types listed here keep integer keys. Every other type, dates and ftUnknown among them, is
    // keyed by text.
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftBoolean:
    case ftAutoInc:
    case ftLargeint:
        return false;
    default:
        return true;
    }
}

// ---- TDimComponent ----

void TDimComponent::WriteStream(TKvStream& stream, TStreamOptions) const {
    // Both tags are written even when the two texts are empty, so that each element of the
    // component array still forms a block the reader can find.
    WriteTag(stream, 3584);
    writeText(stream, FRecord.FieldName, 3589);
    writeText(stream, FRecord.FormatString, 3594);
    WriteTag(stream, 3839);
}

void TDimComponent::ReadStream(TKvStream& stream, TStreamOptions) {
    readBlock(stream, 3584, [&](uint16_t tag) {
        switch (tag) {
        case 3589:
            FRecord.FieldName = ReadString(stream);
            return true;
        case 3594:
            FRecord.FormatString = ReadString(stream);
            return true;
        default:
            return false;
        }
    });
}

// ---- TAttributeList ----

int TAttributeList::IndexOf(const QString& name, bool caseSensitive) const {
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // A plain scan that does not count on sorted names: Add keeps them in order, but ReadStream
    // takes them in whatever order the stream has.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Name.compare(name, cs) == 0)
            return static_cast<int>(i);
    return -1;
}

int TAttributeList::Add(const QString& name) {
    // Sorted without regard to case, duplicates ignored (the name array's own order).
    size_t pos = 0;
    while (pos < FItems.size()) {
        const int c = FItems[pos].Name.compare(name, Qt::CaseInsensitive);
        // A name that differs only in case counts as present: the existing position is returned
        // and its spelling kept.
        if (c == 0)
            return static_cast<int>(pos);
        if (c > 0)
            break;
        ++pos;
    }
    // With Color and Size present, adding material stops at Size and inserts at 1. Later
    // attributes move up by one, so a position kept elsewhere, such as a dimension's
    // FCurrentCaption, has to be found again with UpdateCurrentCaptions.
    FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(pos), TAttribute{name, {}});
    return static_cast<int>(pos);
}

void TAttributeList::WriteStream(TKvStream& stream) const {
    WriteTag(stream, 512);
    std::vector<QString> names;
    names.reserve(FItems.size());
    for (const TAttribute& a : FItems)
        names.push_back(a.Name);
    // The names come first because the values under 522 carry no count of their own: the reader
    // takes one array per name, in the same order.
    WriteTag(stream, 517);
    WriteStringArray(stream, names, TArrayFlags{0, true});
    WriteTag(stream, 522);
    // An attribute without values still writes its array, which keeps the later ones matched to
    // their names.
    for (const TAttribute& a : FItems)
        WriteStringArray(stream, a.Values);
    WriteTag(stream, 767);
}

void TAttributeList::ReadStream(TKvStream& stream) {
    FItems.clear();
    readBlock(stream, 512, [&](uint16_t tag) {
        switch (tag) {
        case 517: {
            // Written as the name array itself, right after the tag; read also as a nested
            // value holding it (type 19 and its length), the form other properties of nested
            // objects take. The array begins with its tag 256, whose first byte is 0, so the
            // next byte tells the forms apart.
            std::vector<QString> names;
            if (stream.BytesLeft() >= 1 && PeekValueType(stream) == vtObject)
                readNested(stream, [&] { ReadStringArray(stream, names); });
            else
                ReadStringArray(stream, names);
            // A repeated name tag replaces the earlier list instead of adding to it.
            FItems.clear();
            for (QString& n : names)
                FItems.push_back(TAttribute{std::move(n), {}});
            return true;
        }
        case 522:
            // Needs the names read before; with no attributes yet, this loop consumes nothing.
            for (TAttribute& a : FItems) {
                // Looks ahead without consuming, so when fewer arrays than names follow, the
                // remaining attributes stay empty and the next tag is left for readBlock.
                if (stream.BytesLeft() >= 2 && PeekTag(stream) == kArrayBegin)
                    ReadStringArray(stream, a.Values);
            }
            return true;
        default:
            return false;
        }
    });
}

// ---- TDimensionOrSummary ----

void TDimensionOrSummary::InitObject() {
    FDimensionMapIndex = 0;
    FFieldName.clear();
    FDisplayName.clear();
    FComposite = false;
    FComposedFields.clear();
    FFieldKind = fkData;
    FFieldType = ftUnknown;
}

void TDimensionOrSummary::writeBase(TKvStream& stream,
                                    const std::function<void(TKvStream&)>& more) const {
    WriteTag(stream, 768);
    if (FDimensionMapIndex != 0)
        WriteInteger(stream, FDimensionMapIndex, 773);
    writeText(stream, FFieldName, 778);
    writeText(stream, FDisplayName, 783);
    writeFlag(stream, FComposite, 788);
    writeText(stream, FComposedFields, 793);
    writeNonZeroByte(stream, FFieldKind, 798);
    writeNonZeroByte(stream, FFieldType, 803);
    // Extra values go in before the end tag, so they belong to this block and readBase can offer
    // their tags to its own callback.
    if (more)
        more(stream);
    WriteTag(stream, 1023);
}

void TDimensionOrSummary::readBase(TKvStream& stream, const std::function<bool(uint16_t)>& more) {
    // Reset here because a zero type is not written: without tag 803 the type is then ftUnknown,
    // whatever the object held. The other members are not reset.
    FFieldType = ftUnknown;
    readBlock(stream, 768, [&](uint16_t tag) {
        switch (tag) {
        case 773:
            FDimensionMapIndex = ReadInteger(stream);
            return true;
        case 778:
            FFieldName = ReadString(stream);
            return true;
        case 783:
            FDisplayName = ReadString(stream);
            return true;
        case 788:
            FComposite = ReadBoolean(stream);
            return true;
        case 793:
            FComposedFields = ReadString(stream);
            return true;
        case 798:
            FFieldKind = readEnum<TFieldKind>(stream, fkAggregate + 1);
            return true;
        case 803:
            // With 256 as the count, every byte passes, so a type number without an enumerator is
            // kept rather than refused.
            FFieldType = readEnum<TFieldType>(stream, 256);
            return true;
        default:
            // Reached only for tags that the shared block does not know. With no callback the
            // result is false, and readBlock skips the value.
            return more && more(tag);
        }
    });
}

// ---- TSummary ----

void TSummary::InitObject() {
    TDimensionOrSummary::InitObject();
    FDefaultFormat.clear();
}

// The default format rides in the shared block under a tag of its own: readers that do not
// know it skip it, and a summary without one is written as before.
void TSummary::WriteStream(TKvStream& stream, TStreamOptions) const {
    // The callback runs inside writeBase, before tag 1023 closes the block.
    writeBase(stream, [&](TKvStream& s) { writeText(s, FDefaultFormat, 808); });
}

void TSummary::ReadStream(TKvStream& stream, TStreamOptions) {
    readBase(stream, [&](uint16_t tag) {
        if (tag != 808)
            return false;
        FDefaultFormat = ReadString(stream);
        return true;
    });
}

// ---- TDimension ----

void TDimension::InitObject() {
    TDimensionOrSummary::InitObject();
    // -1 means no current caption list, so members show their key text until UpdateCurrentCaptions
    // picks an attribute.
    FCurrentCaption = -1;
    FAttributeList.Clear();
    FParents.clear();
    FStrID = false;
    FStringKeys.clear();
    FHasLookup = false;
    FDimGroup = dgRow;
    FTotalAppearance = taFirst;
    FHier = false;
    FHasUsedMembers = false;
    FUsedMembers.clear();
    FDimComponents.clear();
    FDefaultAttribute.clear();
    FDatabaseRanks.clear();
    FItems.clear();
    FSortType = dsDatabase;
    FRangeBased = false;
    FRangeTransformMethod = tmEqualDensity;
    FRangeMemberCount = 0;
    FDoubleArray.clear();
    FFTIndexes.clear();
    FInvertFTIndexes.clear();
    FIsParentFlags.clear();
    FAvailableMembers = byFactTable;
    FEmptyMemberUsed = false;
    FCaseSensitiveKeys = false;
    FTableMemberCount = -1;
    FTableUsedMembers.clear();
}

int32_t TDimension::MemberCount() const {
    // String keys decide the count where there are any; a string-keyed dimension without them
    // falls back to the item list.
    if (FStrID && !FStringKeys.empty())
        return static_cast<int32_t>(FStringKeys.size());
    return static_cast<int32_t>(FItems.size());
}

const std::vector<QString>* TDimension::CurrentCaptions() const {
    // Also covers an attribute list that has shrunk since the index was set. The pointer returned
    // leads into the list itself and lasts only while the list is unchanged.
    if (FCurrentCaption < 0 || FCurrentCaption >= FAttributeList.Count())
        return nullptr;
    return &FAttributeList[FCurrentCaption].Values;
}

QString TDimension::KeyText(int32_t index) const {
    // An index past the string keys goes on to the integer items, and one that is outside both, or
    // negative, gives a null string.
    if (FStrID && index >= 0 && index < static_cast<int32_t>(FStringKeys.size()))
        return FStringKeys[static_cast<size_t>(index)];
    if (index >= 0 && index < static_cast<int32_t>(FItems.size()))
        return QString::number(FItems[static_cast<size_t>(index)]);
    return QString();
}

QString TDimension::MemberCaption(int32_t index) const {
    const std::vector<QString>* captions = CurrentCaptions();
    // A caption list that is empty or too short falls back to the key, while an empty caption
    // within the list is returned as it is.
    if (captions && index >= 0 && index < static_cast<int32_t>(captions->size()))
        return (*captions)[static_cast<size_t>(index)];
    return KeyText(index);
}

void TDimension::UpdateCurrentCaptions() {
    // FCaseSensitiveKeys governs this name lookup as well as the keys. It is not part of the
    // stream, so the setting that the object has when it is read applies.
    FCurrentCaption = FAttributeList.IndexOf(FDefaultAttribute, FCaseSensitiveKeys);
    // An unknown default attribute gives way to the first one; without attributes the index stays
    // -1.
    if (FCurrentCaption < 0 && FAttributeList.Count() > 0)
        FCurrentCaption = 0;
}

void TDimension::RebuildParentFlags() {
    FIsParentFlags.assign(static_cast<size_t>(MemberCount()), 0);
    // A member is flagged when another names it as its parent: parents -1, 0, 0 give flags 1, 0,
    // 0. The range test passes over the -1 of root members.
    for (int32_t p : FParents)
        if (p >= 0 && p < static_cast<int32_t>(FIsParentFlags.size()))
            FIsParentFlags[static_cast<size_t>(p)] = 1;
}

void TDimension::WriteStream(TKvStream& stream, TStreamOptions) const {
    // Key and member lists are kept sorted without duplicates wherever their order allows it
    // (keys of a dimension without a table end in order of first appearance); every other list
    // accepts duplicates and is unsorted.
    const TArrayFlags keyFlags{0, false};
    const TArrayFlags sortedKeys{0, true};
    const bool cs = FCaseSensitiveKeys;
    // Looks for a neighbouring pair that is equal or descending; finding none proves strict order,
    // hence no duplicates. Keys a, B, c count as sorted without regard to case but not with it,
    // since B precedes a in code order.
    const bool keysAscending =
        std::adjacent_find(
            FStringKeys.begin(), FStringKeys.end(), [cs](const QString& a, const QString& b) {
                return a.compare(b, cs ? Qt::CaseSensitive : Qt::CaseInsensitive) >= 0;
            }) == FStringKeys.end();
    // The same test for integers: 1, 2, 3 is marked sorted, 1, 2, 2 is not.
    const bool itemsAscending = std::adjacent_find(FItems.begin(), FItems.end(),
                                                   std::greater_equal<int32_t>()) == FItems.end();
    // The shared block precedes the dimension's own, the order in which ReadStream takes them.
    writeBase(stream);
    WriteTag(stream, 1024);
    writeNested(stream, 1029, [&] { FAttributeList.WriteStream(stream); });
    writeNested(stream, 1034, [&] { WriteIntegerArray(stream, FParents); });
    writeFlag(stream, FStrID, 1049);
    // FItems is not written beside string keys because the reader rebuilds it as 0, 1, 2 and so
    // on. A string-keyed dimension without keys still writes any items it has.
    if (FStrID && !FStringKeys.empty())
        writeNested(stream, 1039, [&] {
            WriteStringArray(stream, FStringKeys, keysAscending ? sortedKeys : keyFlags);
        });
    else if (!FItems.empty())
        writeNested(stream, 1044, [&] {
            WriteIntegerArray(stream, FItems, itemsAscending ? sortedKeys : keyFlags);
        });
    writeFlag(stream, FHasLookup, 1064);
    writeNonZeroByte(stream, FDimGroup, 1059);
    writeNonZeroByte(stream, FTotalAppearance, 1074);
    writeFlag(stream, FHier, 1054);
    // Absent when the dimension has no list (all members available); an empty list shows none.
    if (FHasUsedMembers)
        writeNested(stream, 1069, [&] { WriteIntegerArray(stream, FUsedMembers, sortedKeys); });
    writeNested(stream, 1079, [&] {
        WriteObjectArray(stream, static_cast<int32_t>(FDimComponents.size()),
                         [&](TKvStream& s, int32_t i) {
                             FDimComponents[static_cast<size_t>(i)].WriteStream(s, 0);
                         });
    });
    writeText(stream, FDefaultAttribute, 1089);
    writeNested(stream, 1094, [&] { WriteIntegerArray(stream, FDatabaseRanks); });
    writeNonZeroByte(stream, FSortType, 1099);
    writeFlag(stream, FRangeBased, 1104);
    if (FRangeMemberCount != 0)
        WriteInteger(stream, FRangeMemberCount, 1109);
    writeNonZeroByte(stream, FRangeTransformMethod, 1114);
    writeNested(stream, 1115, [&] {
        WriteDoubleArray(stream, FDoubleArray, TArrayFlags{1, true});
    });
    writeNested(stream, 1116, [&] { WriteIntegerArray(stream, FFTIndexes); });
    writeNested(stream, 1117, [&] { WriteIntegerArray(stream, FInvertFTIndexes); });
    WriteTag(stream, 1279);
}

void TDimension::ReadStream(TKvStream& stream, TStreamOptions) {
    readBase(stream);
    // The decision about FItems waits for the end of the block, so the string key flag and the
    // keys may come in either order.
    bool haveStringKeys = false;
    readBlock(stream, 1024, [&](uint16_t tag) {
        switch (tag) {
        case 1029:
            readNested(stream, [&] { FAttributeList.ReadStream(stream); });
            return true;
        case 1034:
            ReadNestedIntegerArray(stream, FParents);
            return true;
        case 1049:
            FStrID = ReadBoolean(stream);
            return true;
        case 1039:
            readNested(stream, [&] { ReadStringArray(stream, FStringKeys); });
            haveStringKeys = true;
            return true;
        case 1044:
            ReadNestedIntegerArray(stream, FItems);
            return true;
        case 1064:
            FHasLookup = ReadBoolean(stream);
            return true;
        case 1059:
            FDimGroup = readEnum<TDimGroup>(stream, dgNone + 1);
            return true;
        case 1074:
            FTotalAppearance = readEnum<TTotalAppearance>(stream, taInvisible + 1);
            return true;
        case 1054:
            FHier = ReadBoolean(stream);
            return true;
        case 1069:
            ReadNestedIntegerArray(stream, FUsedMembers);
            // The presence of the tag sets the flag, not the length of the list, which keeps an
            // empty list apart from no list.
            FHasUsedMembers = true;
            return true;
        case 1079:
            readNested(stream, [&] {
                ReadObjectArray(
                    stream,
                    [&](int32_t n) {
                        // Cleared before resizing, so that every component starts from its
                        // defaults and keeps nothing from an earlier read.
                        FDimComponents.clear();
                        FDimComponents.resize(static_cast<size_t>(n));
                    },
                    [&](TKvStream& s, int32_t i) {
                        FDimComponents[static_cast<size_t>(i)].ReadStream(s, 0);
                    });
            });
            return true;
        case 1089:
            FDefaultAttribute = ReadString(stream);
            return true;
        case 1094:
            ReadNestedIntegerArray(stream, FDatabaseRanks);
            return true;
        case 1099:
            FSortType = readEnum<TDimSortType>(stream, dsCustom + 1);
            return true;
        case 1104:
            FRangeBased = ReadBoolean(stream);
            return true;
        case 1109:
            FRangeMemberCount = ReadInteger(stream);
            return true;
        case 1114:
            FRangeTransformMethod = readEnum<TTransformMethod>(stream, tmEqualRange + 1);
            return true;
        case 1115:
            readNested(stream, [&] { ReadDoubleArray(stream, FDoubleArray); });
            return true;
        case 1116:
            ReadNestedIntegerArray(stream, FFTIndexes);
            return true;
        case 1117:
            ReadNestedIntegerArray(stream, FInvertFTIndexes);
            return true;
        default:
            return false;
        }
    });
    if (haveStringKeys && FStrID) {
        // Gives each string key its position as item number: three keys make 0, 1, 2. It must come
        // before validate, which raises when string keys and items differ in number.
        FItems.resize(FStringKeys.size());
        for (size_t i = 0; i < FItems.size(); ++i)
            FItems[i] = static_cast<int32_t>(i);
    }
    // Runs before anything is derived from the lists, so captions and parent flags are worked out
    // from checked data.
    validate();
    UpdateCurrentCaptions();
    // For a dimension that is not hierarchical, the flags are left as they were.
    if (FHier)
        RebuildParentFlags();
}

void TDimension::validate() const {
    const size_t n = static_cast<size_t>(MemberCount());
    // An optional list is either absent or has exactly one entry per member: with 5 members, sizes
    // 0 and 5 pass and 4 raises.
    auto sized = [n](size_t size) { return size == 0 || size == n; };
    if (FStrID && !FStringKeys.empty() && FItems.size() != n)
        RaiseStreamFormatError();
    if (!sized(FParents.size()) || !sized(FDatabaseRanks.size()))
        RaiseStreamFormatError();
    for (int i = 0; i < FAttributeList.Count(); ++i)
        if (!sized(FAttributeList[i].Values.size()))
            RaiseStreamFormatError();
    // Used members are positions in the member list, so they run from 0 to n - 1.
    for (int32_t m : FUsedMembers)
        if (m < 0 || static_cast<size_t>(m) >= n)
            RaiseStreamFormatError();
    if (FDoubleArray.size() != FFTIndexes.size())
        RaiseStreamFormatError();
    // Parents in range and free of cycles: the ancestor walks of every later layer rely on it.
    std::vector<uint8_t> state(FParents.size(), 0); // 0 unseen, 1 on the current path, 2 done
    // Follows each member's parents until a root or a member already seen. Members done earlier
    // end the walk at once, so the whole check takes time in proportion to the member count.
    for (size_t start = 0; start < FParents.size(); ++start) {
        size_t m = start;
        std::vector<size_t> path;
        while (state[m] == 0) {
            state[m] = 1;
            path.push_back(m);
            const int32_t p = FParents[m];
            // -1 marks a root and is the one negative value allowed.
            if (p == -1)
                break;
            if (p < 0 || static_cast<size_t>(p) >= n)
                RaiseStreamFormatError();
            // Within state's bounds, because a parent list that is not empty was checked above to
            // have n entries.
            m = static_cast<size_t>(p);
            // Meeting a member of the current path closes a cycle: parents 1, 2, 0 go from 0 to 1
            // to 2 and back to 0. A member that is its own parent is caught here at the first
            // step.
            if (state[m] == 1)
                RaiseStreamFormatError();
        }
        // Marks the path as done, so that a later walk that joins it stops there and does not take
        // it for a cycle.
        for (size_t v : path)
            state[v] = 2;
    }
}

// ---- TDimensions / TSummaries ----

namespace {

// One search for both list types, which need only Count, indexing and FFieldName. The first match
// wins, and -1 means none.
template <class List> int findFieldName(const List& list, const QString& fieldName) {
    for (int i = 0; i < list.Count(); ++i)
        if (list[i].FFieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

int TDimensions::FindFieldName(const QString& fieldName) const {
    return findFieldName(*this, fieldName);
}

int TDimensions::FindRangeBasedDimension(const QString& fieldName) const {
    // Passes over an entry of the same name that is not range-based and goes on looking, where
    // FindFieldName would have returned it.
    for (int i = 0; i < Count(); ++i)
        if ((*this)[i].FRangeBased &&
            (*this)[i].FFieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TSummaries::FindFieldName(const QString& fieldName) const {
    return findFieldName(*this, fieldName);
}

} // namespace kv
