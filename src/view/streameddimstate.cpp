/*
 * Saves and restores the state of one dimension, and a list of such states, as tagged blocks. A
 * block opens with its begin tag, carries tagged values and closes with an end tag; the reader
 * loops over tags until that end tag, so the values may come in any order. The list delegates each
 * item to the single-state methods and reads into newly constructed items, so a property missing
 * from the stream keeps the default set by InitObject.
 */
#include "view/streameddimstate.h"

#include "engine/arraystream.h"
#include "view/asciitext.h"

namespace kv {

namespace {

// Count is one past the highest accepted value: dsCustom + 1 lets 0 to dsCustom through. The check
// comes before the cast, so a bad byte raises and the field keeps its old value.
template <class E> E readEnum(TKvStream& stream, int count) {
    const uint8_t v = ReadByte(stream);
    if (v >= count)
        RaiseStreamFormatError();
    return static_cast<E>(v);
}

} // namespace

void TStreamedDimState::InitObject() {
    FRange = 0;
    FAttribute.clear();
    FFieldName.clear();
    FDisplayName.clear();
    FDimGroup = dgRow;
    FSortType = dsDatabase;
    FSaveMembers.reset();
    FTotalAppearance = taFirst;
    FCaseSensitive = false;
}

void TStreamedDimState::WriteStream(TKvStream& s, TStreamOptions options) const {
    WriteTag(s, 3072);
    WriteUTF8String(s, FFieldName, 3077);
    WriteUTF8String(s, FDisplayName, 3082);
    if (FSortType != 0)
        WriteByte(s, FSortType, 3087);
    if (FDimGroup != 0)
        WriteByte(s, FDimGroup, 3092);
    if (FRange != 0)
        WriteInt64(s, FRange, 3097);
    if (FTotalAppearance != 0)
        WriteByte(s, FTotalAppearance, 3102);
    WriteUTF8String(s, FAttribute, 3107);
    if (FCaseSensitive)
        WriteBoolean(s, true, 3117);
    // A null FSaveMembers is written as an empty object, so a state read back holds an empty
    // TSaveMembers where the saved one had null.
    const TSaveMembers empty;
    WriteObject(s, FSaveMembers ? FSaveMembers.get() : &empty, 3112, options);
    WriteTag(s, 3327);
}

void TStreamedDimState::ReadStream(TKvStream& s, TStreamOptions options) {
    ExpectTag(s, 3072);
    for (;;) {
        const uint16_t tag = ReadTag(s);
        if (tag == 3327)
            return;
        switch (tag) {
        case 3077:
            FFieldName = ReadString(s);
            break;
        case 3082:
            FDisplayName = ReadString(s);
            break;
        case 3087:
            FSortType = readEnum<TDimSortType>(s, dsCustom + 1);
            break;
        case 3092:
            FDimGroup = readEnum<TDimGroup>(s, dgNone + 1);
            break;
        case 3097:
            FRange = ReadInt64(s);
            break;
        case 3102:
            FTotalAppearance = readEnum<TTotalAppearance>(s, taInvisible + 1);
            break;
        case 3107:
            FAttribute = ReadString(s);
            break;
        case 3117:
            FCaseSensitive = ReadBoolean(s);
            break;
        case 3112: {
            // The members are read into a new object that is moved in afterwards, so a failing
            // read leaves the previous FSaveMembers in place.
            auto members = std::make_unique<TSaveMembers>();
            ReadObject(s, *members, options);
            FSaveMembers = std::move(members);
            break;
        }
        default:
            SkipValue(s);
        }
        CheckEndOfStream(s);
    }
}

void TStreamedDimStates::WriteStream(TKvStream& s, TStreamOptions options) const {
    WriteObjectArray(s, Count(), [&](TKvStream& st, int32_t i) {
        FItems[static_cast<size_t>(i)]->WriteStream(st, options);
    });
}

void TStreamedDimStates::ReadStream(TKvStream& s, TStreamOptions options) {
    ReadObjectArray(
        s,
        [&](int32_t n) {
            FItems.clear();
            FItems.reserve(static_cast<size_t>(n));
        },
        [&](TKvStream& st, int32_t) {
            // The item joins the list after its own read has succeeded; a raise drops it, while
            // the items before it stay.
            auto item = std::make_unique<TStreamedDimState>();
            item->ReadStream(st, options);
            FItems.push_back(std::move(item));
        });
}

// Linear search in which the first match wins. The list keeps ownership, so the pointer dies when
// FItems is cleared, as ReadStream does.
TStreamedDimState* TStreamedDimStates::FindFieldName(const QString& fieldName) const {
    for (const auto& item : FItems)
        if (AsciiSameText(item->FFieldName, fieldName))
            return item.get();
    return nullptr;
}

} // namespace kv
