#pragma once
// The aggregate-function and sub-function definitions of a grid: which are offered to the user
// and under which caption.

#include "foundation/enumerations.h"
#include "foundation/taggedstream.h"

#include <QString>

#include <vector>

namespace kv {

struct TFunctionDef {
    bool fUserAllowed = false;
    QString fDisplayName;
};

// At most 16 definitions; definition i is function i. Block 5376: 5377 count, 5378 then each
// definition (5120: 5121 DisplayName, 5122 UserAllowed, both always written).
class TFunctionDefs {
public:
    static constexpr int kMaxCount = kFunctionCount;
    // A grid starts with the eleven standard functions.
    explicit TFunctionDefs(int initialCount = 11);

    int Count() const { return static_cast<int>(FItems.size()); }
    TFunctionDef& operator[](int i) { return FItems[static_cast<size_t>(i)]; }
    const TFunctionDef& operator[](int i) const { return FItems[static_cast<size_t>(i)]; }
    // A new definition: allowed when its index is at most 10, captioned FunctionCaption.
    // The 17th raises Exception kvOverCalcFunctions.
    TFunctionDef& Add();
    // The definition of that function, or nullptr.
    const TFunctionDef* FunctionDef(TFunction function) const;
    void Clear() { FItems.clear(); }

    void WriteStream(TKvStream& stream) const;
    void ReadStream(TKvStream& stream);

private:
    std::vector<TFunctionDef> FItems;
};

// At most 14 definitions. Block 5888: 5889 count, 5890 then each (5632: 5633 DisplayName,
// 5634 UserAllowed).
class TSubFunctionDefs {
public:
    static constexpr int kMaxCount = kSubFunctionCount;
    explicit TSubFunctionDefs(int initialCount = 9);

    int Count() const { return static_cast<int>(FItems.size()); }
    TFunctionDef& operator[](int i) { return FItems[static_cast<size_t>(i)]; }
    const TFunctionDef& operator[](int i) const { return FItems[static_cast<size_t>(i)]; }
    // Allowed when its index is below 9; the 15th raises Exception kvOverCalcSubFunctions.
    TFunctionDef& Add();
    void Clear() { FItems.clear(); }

    void WriteStream(TKvStream& stream) const;
    void ReadStream(TKvStream& stream);

private:
    std::vector<TFunctionDef> FItems;
};

} // namespace kv
