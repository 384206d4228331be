#pragma once
// The string arrays: TAnsiStringArray (8-bit strings in the process's ANSI code page, see
// ansi.h) and TWideStringArray (Unicode strings). Each string is paired with a pointer that the
// array keeps with it through every insertion, deletion and sort; the array never frees what the
// pointers point to. Strings compare ordinally, case-sensitively or without regard to case by
// CaseSensitive (false by default).
//
// Stream form: as the other arrays (see typedarrays.h) without the item size; 281 is followed by
// Count untagged strings (UTF-8 for the Unicode array, 8-bit for the other). The pointers are
// not stored and read back as null.
//
// Text files: LoadFromStream recognises the byte-order marks EF BB BF (UTF-8), FF FE
// (UTF-16LE) and FE FF (UTF-16BE); without one the bytes are 8-bit text in the ANSI code page.
// SaveToStream writes in DefaultTextEncoding(), with its byte-order mark when WithBOM is set
// and the encoding has one. File errors raise EStreamError with the system's reason; a file is
// replaced only when it was written completely.

#include "foundation/typedarrays.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace kv {

// Encoding of the text files the string arrays write.
enum class TTextEncoding : uint8_t { Ansi, Utf8, Utf16BE, Utf16LE };

// The process setting; Ansi at start, so that a file written without a byte-order mark reads
// back as it was written.
TTextEncoding DefaultTextEncoding();
void SetDefaultTextEncoding(TTextEncoding encoding);

// The comparison of the Unicode array without regard to case: ordinal over case-folded UTF-16
// units, the same order as QString::compare with Qt::CaseInsensitive. Negative, zero or positive.
int CompareTextNoCase(QStringView a, QStringView b);

// The common part of the two string arrays; S is QString or QByteArray. Items are owned by the
// array (slots hold references to heap nodes; a null slot is the empty string with a null
// pointer).
template <class S> class TStringArrayOf : public TBaseArray {
public:
    using string_type = S;

    ~TStringArrayOf() override;
    int DefaultItemSize() const override { return sizeof(void*); }

    // As TValueArray::Add (sorted insert and the duplicates policy); the pointer is null.
    int Add(const S& value);
    // Add with a paired pointer; when dupIgnore finds the string, nothing changes.
    int AddPointer(const S& value, void* pointer);
    // Binary search, valid on sorted arrays (see TValueArray::Find). The Unicode array alone
    // scans linearly when not sorted: Index is the first equal item, or Count when none.
    bool Find(int& index, const S& value) const;
    // Find when sorted, else a linear scan; -1 when absent.
    int IndexOf(const S& value) const;
    void InsertAt(int index, const S& value, void* pointer = nullptr);
    S GetItem(int index) const {
        CheckIndex(index);
        return QuickGetItem(index);
    }
    void PutItem(int index, const S& value);
    // Unchecked; the reference stays valid until that item is changed or removed.
    const S& QuickGetItem(int index) const;
    S operator[](int index) const { return GetItem(index); }
    // The pointer paired with an item (kvArrayIndexOutOfRange).
    void* GetPointer(int index) const;
    void PutPointer(int index, void* pointer);
    // The pointer paired with Key, when Key is there.
    bool TryGetValue(const S& key, void*& value) const;

    // Appends every string of Source (either kind) through Add, with its pointer.
    void AddStrings(const TStringArrayOf<QByteArray>& source);
    void AddStrings(const TStringArrayOf<QString>& source);
    // Replaces the items by a string list (pointers null) / writes them into one.
    void Assign(const QStringList& source);
    void AssignTo(QStringList& dest) const;
    // From either string array: strings and pointers copied one by one, Duplicates and Sorted.
    // Any other array raises kvGeneralArrayError.
    void Assign(const TBaseArray& source) override;

    // Writes the items as a text file (see above). Raises EStreamError on a write failure.
    void SaveToStream(QIODevice& stream, bool withBOM) const;
    void SaveToFile(const QString& fileName, bool withBOM) const;
    // Replaces the items by the lines of a text file (through the Text setter).
    void LoadFromStream(QIODevice& stream);
    void LoadFromFile(const QString& fileName);

    void QuickExchange(int index1, int index2) override;
    void Sort() override;

protected:
    struct TNode {
        S Value;
        void* Pointer = nullptr;
    };

    TStringArrayOf() = default;
    TNode* QuickNode(int index) const { return static_cast<TNode**>(FArrayPointer)[index]; }
    TNode& NodeFor(int index);
    int CompareStrings(const S& a, const S& b) const;

    bool HoldsReferences() const override { return true; }
    bool IsInOrder() const override;
    void ReleaseItems(int index, int count) override;
    bool StreamsItemSize() const override { return false; }
    int64_t MinStreamedItemSize() const override { return 2; }
    void WriteItems(TKvStream& stream, TStreamOptions options) const override;
    void ReadItems(TKvStream& stream, int count, TStreamOptions options) override;

    // The whole text as Unicode (for files) and back through the class's Text setter.
    virtual QString UnicodeText() const = 0;
    virtual void SetTextFromFile(const QString& text, const QByteArray* ansiBytes) = 0;
};

// 8-bit strings. Text splits at CR, LF or CR LF and keeps empty lines.
class TAnsiStringArray : public TStringArrayOf<QByteArray> {
public:
    TAnsiStringArray();
    explicit TAnsiStringArray(int count);
    std::unique_ptr<TStreamedObject> StreamCreate() const override;

    // Every item followed by CR LF.
    QByteArray Text() const;
    // Clears, then adds each line through Add.
    void SetText(const QByteArray& text);

protected:
    QString UnicodeText() const override;
    void SetTextFromFile(const QString& text, const QByteArray* ansiBytes) override;
};

// Unicode strings. Text splits at runs of line breaks (CR, LF, U+0085, U+2028, U+2029): empty
// lines are dropped.
class TWideStringArray : public TStringArrayOf<QString> {
public:
    TWideStringArray();
    explicit TWideStringArray(int count);
    std::unique_ptr<TStreamedObject> StreamCreate() const override;

    // Every item followed by CR LF.
    QString Text() const;
    // Clears, then adds each non-empty line through Add.
    void SetText(const QString& text);
    // Same count and the same strings (compared exactly) in the same order.
    bool Equals(const TWideStringArray& strings) const;

protected:
    QString UnicodeText() const override { return Text(); }
    void SetTextFromFile(const QString& text, const QByteArray*) override { SetText(text); }
};

extern template class TStringArrayOf<QByteArray>;
extern template class TStringArrayOf<QString>;

} // namespace kv
