/*
 * Stores text comments under integer keys, in one list for data cells and one for labels, and
 * saves them as tagged streams. Lookups and changes pass through the cell type, which picks the
 * list; a list is created by the first comment added to it. Each list owns its comments and
 * searches them in order of insertion. Reading and writing nest the same way: the store handles
 * its two lists, a list its items, and an item its own fields between a begin and an end tag.
 */
#include "view/cellcomments.h"

#include "engine/arraystream.h"

#include <algorithm>

namespace kv {

namespace {

// These numbers are written into saved streams, so changing one makes existing streams unreadable
// or drops their fields as unknown.
constexpr uint16_t kCommentBegin = 6400;
constexpr uint16_t kCommentCellType = 6402;
constexpr uint16_t kCommentText = 6404;
// Accepted by ReadStream only; WriteStream puts the key under kCommentCellID.
constexpr uint16_t kCommentLegacyCellID = 6406;
constexpr uint16_t kCommentCellID = 6408;
constexpr uint16_t kCommentEnd = 6527;

constexpr uint16_t kCommentsBegin = 6528;
constexpr uint16_t kCommentsData = 6530;
constexpr uint16_t kCommentsLabels = 6532;
constexpr uint16_t kCommentsEnd = 6783;

bool sameKey(const TCellID& a, std::span<const int32_t> b) {
    // The four-iterator form compares lengths too, so [3, 1] does not match [3, 1, 2].
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::unique_ptr<TCommonCellComments> copyOf(const TCommonCellComments* source) {
    return source ? std::make_unique<TCommonCellComments>(*source) : nullptr;
}

} // namespace

// ---- TCellComment ----

void TCellComment::InitObject() {
    FCellType = enNone;
    FCommentText.clear();
    FCellID.clear();
}

// Fields at their initial value are left out, so a reader gets them back only by starting from a
// freshly initialised object.
void TCellComment::WriteStream(TKvStream& s, TStreamOptions) const {
    WriteTag(s, kCommentBegin);
    if (FCellType != enNone)
        WriteInteger(s, FCellType, kCommentCellType);
    if (!FCommentText.isEmpty())
        WriteUTF8String(s, FCommentText, kCommentText);
    if (!FCellID.empty())
        WriteIntArray(s, FCellID, kCommentCellID);
    WriteTag(s, kCommentEnd);
}

// Does not reset the object first: a field missing from the stream keeps the value it had. The
// list reader therefore creates a new item for each call.
void TCellComment::ReadStream(TKvStream& s, TStreamOptions) {
    ExpectTag(s, kCommentBegin);
    for (;;) {
        const uint16_t tag = ReadTag(s);
        if (tag == kCommentEnd)
            return;
        switch (tag) {
        case kCommentCellType: {
            const int32_t type = ReadInteger(s);
            // Checked before the cast, so that no number outside the enumeration's range gets into
            // FCellType.
            if (type < enNone || type > enSummary)
                RaiseStreamFormatError();
            FCellType = static_cast<TExportNodeType>(type);
            break;
        }
        case kCommentText:
            FCommentText = ReadString(s);
            break;
        case kCommentCellID: {
            std::vector<int32_t> id = ReadIntArray(s);
            FCellID.assign(id.begin(), id.end());
            break;
        }
        case kCommentLegacyCellID: {
            // The count comes from the file: it must fit in what is left before anything is
            // allocated.
            const int32_t n = ReadCount(s, 4);
            // The 4 passed to ReadCount matches the four bytes that each ReadI32 below consumes.
            TCellID id(static_cast<size_t>(n));
            for (int32_t& v : id)
                v = s.ReadI32();
            FCellID = std::move(id);
            break;
        }
        default:
            SkipValue(s);
        }
        // Checked after each field, so a stream cut off before its end tag raises an error and
        // does not keep the loop waiting for the tag.
        CheckEndOfStream(s);
    }
}

// ---- TCommonCellComments ----

TCellComment* TCommonCellComments::Find(std::span<const int32_t> cellID) const {
    // The first match wins: if a key was added twice, the later comment is not reachable through
    // this search.
    for (const auto& c : FItems)
        if (sameKey(c->FCellID, cellID))
            return c.get();
    return nullptr;
}

TCellComment& TCommonCellComments::Add(TExportNodeType cellType, std::span<const int32_t> cellID,
                                       const QString& commentText) {
    auto c = std::make_unique<TCellComment>();
    c->FCellType = cellType;
    c->FCellID.assign(cellID.begin(), cellID.end());
    c->FCommentText = commentText;
    FItems.push_back(std::move(c));
    // c is empty after the move, so the result is taken from the list. Items live on the heap
    // behind unique_ptr, so this reference stays valid when the vector grows, but not after Clear,
    // Assign or ReadStream.
    return *FItems.back();
}

void TCommonCellComments::Assign(const TCommonCellComments& source) {
    if (&source == this)
        return;
    // The copies are built aside and swapped in at the end, so a failed allocation leaves the old
    // items in place. Fields are copied one by one; a field added to TCellComment must be added
    // here as well.
    std::vector<std::unique_ptr<TCellComment>> items;
    items.reserve(source.FItems.size());
    for (const auto& c : source.FItems) {
        auto copy = std::make_unique<TCellComment>();
        copy->FCellType = c->FCellType;
        copy->FCommentText = c->FCommentText;
        copy->FCellID = c->FCellID;
        items.push_back(std::move(copy));
    }
    FItems = std::move(items);
}

void TCommonCellComments::WriteStream(TKvStream& s, TStreamOptions options) const {
    WriteObjectArray(s, Count(), [&](TKvStream& st, int32_t i) {
        FItems[static_cast<size_t>(i)]->WriteStream(st, options);
    });
}

void TCommonCellComments::ReadStream(TKvStream& s, TStreamOptions options) {
    ReadObjectArray(
        s,
        [&](int32_t n) {
            // Runs with the item count before the items are read, so the old comments are gone
            // even if a later item fails to load.
            FItems.clear();
            FItems.reserve(static_cast<size_t>(n));
        },
        [&](TKvStream& st, int32_t) {
            auto item = std::make_unique<TCellComment>();
            item->ReadStream(st, options);
            FItems.push_back(std::move(item));
        });
}

// ---- TCellComments ----

TCommonCellComments* TCellComments::list(TExportNodeType cellType) const {
    // Never creates a list, so a lookup leaves the store unchanged; null means either an
    // unsupported type or no list yet.
    switch (cellType) {
    case enData:
        return FDataCellComments.get();
    case enDimLabel:
        return FLabelNodeComments.get();
    default:
        return nullptr;
    }
}

TCommonCellComments* TCellComments::createList(TExportNodeType cellType) {
    // Points at the owning member, not at the list, so that the same code can fill whichever one
    // is still null.
    std::unique_ptr<TCommonCellComments>* slot = nullptr;
    if (cellType == enData)
        slot = &FDataCellComments;
    else if (cellType == enDimLabel)
        slot = &FLabelNodeComments;
    else
        return nullptr;
    if (!*slot)
        *slot = std::make_unique<TCommonCellComments>();
    return slot->get();
}

TCellComment* TCellComments::FindCellComment(TExportNodeType cellType,
                                             std::span<const int32_t> cellID) const {
    const TCommonCellComments* l = list(cellType);
    return l ? l->Find(cellID) : nullptr;
}

QString TCellComments::GetCellComment(TExportNodeType cellType,
                                      std::span<const int32_t> cellID) const {
    const TCellComment* c = FindCellComment(cellType, cellID);
    return c ? c->FCommentText : QString();
}

TCellComment* TCellComments::SetCellComment(TExportNodeType cellType,
                                            std::span<const int32_t> cellID,
                                            const QString& commentText) {
    // Changes the existing comment in place, so pointers to it stay valid; with duplicate keys
    // only the first one gets the new text.
    if (TCellComment* c = FindCellComment(cellType, cellID)) {
        c->FCommentText = commentText;
        return c;
    }
    return AddCellComment(cellType, cellID, commentText);
}

TCellComment* TCellComments::AddCellComment(TExportNodeType cellType,
                                            std::span<const int32_t> cellID,
                                            const QString& commentText) {
    TCommonCellComments* l = createList(cellType);
    return l ? &l->Add(cellType, cellID, commentText) : nullptr;
}

void TCellComments::Clear() {
    FDataCellComments.reset();
    FLabelNodeComments.reset();
}

void TCellComments::Assign(const TCellComments& source) {
    if (&source == this)
        return;
    // Both copies are complete before either member changes, so an exception while copying leaves
    // the store as it was.
    auto data = copyOf(source.FDataCellComments.get());
    auto labels = copyOf(source.FLabelNodeComments.get());
    FDataCellComments = std::move(data);
    FLabelNodeComments = std::move(labels);
}

bool TCellComments::IsEmpty() const {
    // A list that exists but holds no items counts as empty, just like a null one.
    return (!FDataCellComments || FDataCellComments->Count() == 0) &&
           (!FLabelNodeComments || FLabelNodeComments->Count() == 0);
}

void TCellComments::WriteStream(TKvStream& s, TStreamOptions options) const {
    WriteTag(s, kCommentsBegin);
    WriteObject(s, FDataCellComments.get(), kCommentsData, options);
    WriteObject(s, FLabelNodeComments.get(), kCommentsLabels, options);
    WriteTag(s, kCommentsEnd);
}

void TCellComments::ReadStream(TKvStream& s, TStreamOptions options) {
    // A list whose tag is absent from the stream must end up null, not keep its earlier comments.
    Clear();
    ExpectTag(s, kCommentsBegin);
    for (;;) {
        const uint16_t tag = ReadTag(s);
        if (tag == kCommentsEnd)
            return;
        switch (tag) {
        case kCommentsData:
        case kCommentsLabels: {
            // The list is read into a local and installed only when complete, so an error inside
            // it leaves that member as it was. If a tag occurs twice, the later list replaces the
            // earlier one.
            auto l = std::make_unique<TCommonCellComments>();
            ReadObject(s, *l, options);
            (tag == kCommentsData ? FDataCellComments : FLabelNodeComments) = std::move(l);
            break;
        }
        default:
            SkipValue(s);
        }
        CheckEndOfStream(s);
    }
}

} // namespace kv
