/*
 * Creates the default function and sub-function definitions and moves both lists to and from the
 * tagged stream. The two classes differ only in limit, captions, defaults and tag numbers, so one
 * pair of helpers, writeDefs and readDefs, serves both. A definition's position is its function
 * number, so the order of the items must survive a write and a read.
 */
#include "engine/functiondefs.h"

#include "foundation/exceptions.h"
#include "foundation/messages.h"

namespace kv {

namespace {

// Tags derive from the two bases: with begin 5376 and itemBegin 5120 the block closes with 5631
// and an item with 5375, so the ranges of blocks and items do not overlap.
void writeDefs(TKvStream& s, const std::vector<TFunctionDef>& items, uint16_t begin,
               uint16_t itemBegin) {
    WriteTag(s, begin);
    WriteInteger(s, static_cast<int32_t>(items.size()), begin + 1);
    WriteTag(s, begin + 2);
    for (const TFunctionDef& d : items) {
        WriteTag(s, itemBegin);
        WriteUTF8String(s, d.fDisplayName, itemBegin + 1);
        WriteBoolean(s, d.fUserAllowed, itemBegin + 2);
        WriteTag(s, itemBegin + 255);
    }
    WriteTag(s, begin + 255);
}

// Replaces the items. Unknown tags are skipped by value at both levels, so a stream with
// additional fields still reads.
void readDefs(TKvStream& s, std::vector<TFunctionDef>& items, uint16_t begin, uint16_t itemBegin,
              int maxCount) {
    items.clear();
    ExpectTag(s, begin);
    int32_t count = 0;
    for (;;) {
        const uint16_t tag = ReadTag(s);
        if (tag == begin + 255)
            return;
        if (tag == begin + 1) {
            count = ReadInteger(s);
            // Checked before the count drives the loop, so a damaged stream cannot ask for more
            // than maxCount items.
            if (count < 0 || count > maxCount)
                RaiseStreamFormatError();
        } else if (tag == begin + 2) {
            for (int32_t i = 0; i < count; ++i) {
                TKvStream::TDepthScope depth(s);
                TFunctionDef d;
                ExpectTag(s, itemBegin);
                for (;;) {
                    const uint16_t t = ReadTag(s);
                    if (t == itemBegin + 255)
                        break;
                    if (t == itemBegin + 1)
                        d.fDisplayName = ReadString(s);
                    else if (t == itemBegin + 2)
                        d.fUserAllowed = ReadBoolean(s);
                    else
                        SkipValue(s);
                    CheckEndOfStream(s);
                }
                items.push_back(d);
            }
        } else {
            SkipValue(s);
        }
        CheckEndOfStream(s);
    }
}

} // namespace

TFunctionDefs::TFunctionDefs(int initialCount) {
    for (int i = 0; i < initialCount; ++i)
        Add();
}

TFunctionDef& TFunctionDefs::Add() {
    if (Count() >= kMaxCount)
        throw Exception(GetMessageText(kvOverCalcFunctions));
    const int index = Count();
    // The returned reference lasts only until the next Add, which may move the vector's storage.
    FItems.push_back(TFunctionDef{index <= 10, FunctionCaption(index)});
    return FItems.back();
}

const TFunctionDef* TFunctionDefs::FunctionDef(TFunction function) const {
    // The list may be shorter than the set of functions: with eleven definitions, function 11
    // gives nullptr.
    return function < Count() ? &FItems[function] : nullptr;
}

void TFunctionDefs::WriteStream(TKvStream& stream) const {
    writeDefs(stream, FItems, 5376, 5120);
}

void TFunctionDefs::ReadStream(TKvStream& stream) {
    readDefs(stream, FItems, 5376, 5120, kMaxCount);
}

TSubFunctionDefs::TSubFunctionDefs(int initialCount) {
    for (int i = 0; i < initialCount; ++i)
        Add();
}

TFunctionDef& TSubFunctionDefs::Add() {
    if (Count() >= kMaxCount)
        throw Exception(GetMessageText(kvOverCalcSubFunctions));
    const int index = Count();
    FItems.push_back(TFunctionDef{index < 9, SubFunctionCaption(index)});
    return FItems.back();
}

void TSubFunctionDefs::WriteStream(TKvStream& stream) const {
    writeDefs(stream, FItems, 5888, 5632);
}

void TSubFunctionDefs::ReadStream(TKvStream& stream) {
    readDefs(stream, FItems, 5888, 5632, kMaxCount);
}

} // namespace kv
