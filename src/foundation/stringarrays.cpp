/*
 * Implements one array template for two kinds of string, bytes in the ANSI code page and UTF-16
 * text, with searching, sorting, streaming and text file access. A slot holds a node with a string
 * and a caller's pointer, or null, which reads as an empty string with a null pointer. Add goes
 * through AddPointer, which asks Find for the place in a sorted array, and then InsertAt. Files
 * pass through LoadFromStream and SaveToStream, while the two concrete classes at the end decide
 * how text is split into items and joined again.
 */
#include "foundation/stringarrays.h"

#include "foundation/ansi.h"
#include "foundation/exceptions.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <type_traits>

namespace kv {

namespace {

// Consulted when text is saved; loading goes by the byte order mark instead. It is atomic because
// threads share it.
std::atomic<TTextEncoding> gTextEncoding{TTextEncoding::Ansi};

// One lasting object per string type, so that QuickGetItem can return a reference even for a null
// slot.
template <class S> const S& emptyString() {
    static const S empty;
    return empty;
}

// Case folding of the bytes of the current ANSI code page (lower case where the code page has
// the folded character), built once per code page.
const std::array<unsigned char, 256>& ansiFoldTable() {
    struct TFold {
        TAnsiCodePage codePage;
        std::array<unsigned char, 256> map;
    };
    // Each thread keeps its own table, so no lock is needed. The code page is compared on each
    // call, and a change rebuilds the table for that thread.
    static thread_local TFold fold{static_cast<TAnsiCodePage>(0), {}};
    const TAnsiCodePage codePage = AnsiCodePage();
    if (fold.codePage != codePage) {
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const QString folded = AnsiToUnicode(QByteArrayView(&byte, 1)).toCaseFolded();
            const QByteArray back = UnicodeToAnsi(folded);
            // A fold is used only if it returns as one byte with the same meaning. In code page
            // 1251, 0xC0 folds to 0xE0. In 1252 the micro sign 0xB5 folds to Greek mu, which that
            // page lacks, so 0xB5 stands for itself.
            const bool roundTrips = back.size() == 1 && AnsiToUnicode(back) == folded;
            fold.map[b] =
                roundTrips ? static_cast<unsigned char>(back[0]) : static_cast<unsigned char>(b);
        }
        fold.codePage = codePage;
    }
    return fold.map;
}

int compareAnsiNoCase(const QByteArray& a, const QByteArray& b) {
    const auto& fold = ansiFoldTable();
    const qsizetype n = std::min(a.size(), b.size());
    // Bytes are compared as unsigned; as signed char, those from 0x80 up could sort before the
    // ASCII letters.
    const auto* pa = reinterpret_cast<const unsigned char*>(a.constData());
    const auto* pb = reinterpret_cast<const unsigned char*>(b.constData());
    for (qsizetype i = 0; i < n; ++i) {
        const int d = int(fold[pa[i]]) - int(fold[pb[i]]);
        if (d != 0)
            return d < 0 ? -1 : 1;
    }
    // With equal folded prefixes the shorter string comes first: "AB" against "abc" gives -1.
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The fold of unit I of S as Qt's case-insensitive comparison sees it: a low surrogate after a
// high one stands for the whole code point.
char32_t foldUnit(const char16_t* s, qsizetype i) {
    const char16_t u = s[i];
    if (u < 0x80)
        return (u >= 'A' && u <= 'Z') ? u + 32 : u;
    if (QChar::isLowSurrogate(u) && i > 0 && QChar::isHighSurrogate(s[i - 1])) {
        const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(s[i - 1], u));
        // The comparison goes unit by unit, so only the low half of the folded code point is
        // returned. U+10400 (D801 DC00) folds to U+10428 (D801 DC28): the high halves are equal,
        // and DC00 turns into DC28 here.
        return QChar::requiresSurrogates(folded) ? QChar::lowSurrogate(folded) : folded;
    }
    return QChar::toCaseFolded(u);
}

} // namespace

int CompareTextNoCase(QStringView a, QStringView b) {
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Equal units fold alike (an equal low surrogate follows an equal high one, since
        // surrogates fold to themselves), so only differing units need the tables.
        if (pa[i] == pb[i])
            continue;
        const char32_t fa = foldUnit(pa, i);
        const char32_t fb = foldUnit(pb, i);
        if (fa != fb)
            return fa < fb ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

namespace {

QString toUnicode(const QByteArray& s) {
    return AnsiToUnicode(s);
}
const QString& toUnicode(const QString& s) {
    return s;
}

template <class S> S convertString(const QString& s) {
    if constexpr (std::is_same_v<S, QString>)
        return s;
    else
        return UnicodeToAnsi(s);
}

template <class S> S convertString(const QByteArray& s) {
    if constexpr (std::is_same_v<S, QByteArray>)
        return s;
    else
        return AnsiToUnicode(s);
}

[[noreturn]] void raiseFileError(const QString& fileName, const QString& reason) {
    // The two-argument form of arg fills both places in one pass, so a "%2" inside the file name
    // is not replaced by the reason.
    throw EStreamError(QStringLiteral("%1: %2").arg(fileName, reason));
}

// The mark is added by hand because QStringEncoder writes none unless asked. ANSI text has no
// mark, so withBOM has no effect there.
QByteArray encodeText(const QString& text, TTextEncoding encoding, bool withBOM) {
    QByteArray bytes;
    switch (encoding) {
    case TTextEncoding::Ansi:
        return UnicodeToAnsi(text);
    case TTextEncoding::Utf8:
        if (withBOM)
            bytes = QByteArrayLiteral("\xEF\xBB\xBF");
        return bytes + text.toUtf8();
    case TTextEncoding::Utf16LE:
    case TTextEncoding::Utf16BE: {
        const bool little = encoding == TTextEncoding::Utf16LE;
        QStringEncoder encoder(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        if (withBOM)
            bytes = little ? QByteArrayLiteral("\xFF\xFE") : QByteArrayLiteral("\xFE\xFF");
        return bytes + QByteArray(encoder(text));
    }
    }
    return bytes;
}

} // namespace

TTextEncoding DefaultTextEncoding() {
    return gTextEncoding.load();
}

void SetDefaultTextEncoding(TTextEncoding encoding) {
    gTextEncoding.store(encoding);
}

// ---- TStringArrayOf ----

template <class S> TStringArrayOf<S>::~TStringArrayOf() {
    ReleaseItems(0, FCount);
}

// Find, IndexOf, Sort and IsInOrder share this comparison, so changing FCaseSensitive changes the
// order that a sorted array has to keep. Results are reduced to -1, 0 or 1.
template <class S> int TStringArrayOf<S>::CompareStrings(const S& a, const S& b) const {
    if constexpr (std::is_same_v<S, QString>) {
        if (!FCaseSensitive)
            return CompareTextNoCase(a, b);
        const int c = QString::compare(a, b, Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else {
        if (!FCaseSensitive)
            return compareAnsiNoCase(a, b);
        const int c = a.compare(b, Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
}

// Does no range check of its own; the index must already be valid.
template <class S> const S& TStringArrayOf<S>::QuickGetItem(int index) const {
    const TNode* node = QuickNode(index);
    return node ? node->Value : emptyString<S>();
}

// Creates the node on the first write to a null slot. Callers first rule out writes that would
// leave the slot empty, so no node is allocated for them.
template <class S> typename TStringArrayOf<S>::TNode& TStringArrayOf<S>::NodeFor(int index) {
    TNode*& slot = static_cast<TNode**>(FArrayPointer)[index];
    if (!slot)
        slot = new TNode;
    return *slot;
}

template <class S> bool TStringArrayOf<S>::Find(int& index, const S& value) const {
    if constexpr (std::is_same_v<S, QString>) {
        // Only the QString version can search an unsorted array, reporting FCount as the index of
        // a missing value. The byte version goes straight to the binary search, whose result means
        // something only in sorted order; IndexOf and AddPointer test FSorted before calling.
        if (!FSorted) {
            for (int i = 0; i < FCount; ++i) {
                if (CompareStrings(QuickGetItem(i), value) == 0) {
                    index = i;
                    return true;
                }
            }
            index = FCount;
            return false;
        }
    }
    // If the value is missing, lo ends at its insertion place. Looking for "d" in "a", "c", "e":
    // mid 1 is smaller, so lo becomes 2; mid 2 is greater, so hi becomes 1, and the index is 2.
    int lo = 0;
    int hi = FCount - 1;
    bool found = false;
    while (lo <= hi) {
        // The sum is formed as unsigned, since two large int indexes could overflow a signed sum.
        const int mid =
            static_cast<int>((static_cast<unsigned>(lo) + static_cast<unsigned>(hi)) >> 1);
        const int c = CompareStrings(QuickGetItem(mid), value);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                // With dupAccept the search goes on to the left until it reaches the first equal
                // item; otherwise lo = mid ends the loop at this hit. For "b" in "b", "b", "b" the
                // first probe is index 1: dupAccept goes on to 0, the other modes return 1.
                if (FDuplicates != dupAccept)
                    lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

template <class S> int TStringArrayOf<S>::IndexOf(const S& value) const {
    if (FSorted) {
        int index;
        return Find(index, value) ? index : -1;
    }
    for (int i = 0; i < FCount; ++i) {
        if (CompareStrings(QuickGetItem(i), value) == 0)
            return i;
    }
    return -1;
}

template <class S> int TStringArrayOf<S>::Add(const S& value) {
    return AddPointer(value, nullptr);
}

template <class S> int TStringArrayOf<S>::AddPointer(const S& value, void* pointer) {
    int index = FCount;
    // Find sets index even when it returns false, so a new value goes to its sorted place, while
    // an unsorted array appends at FCount. Under dupIgnore the existing index is returned and the
    // passed pointer is dropped. Under dupAccept the new item lands before its equals.
    if (FSorted && Find(index, value)) {
        if (FDuplicates == dupIgnore)
            return index;
        if (FDuplicates == dupError)
            RaiseArrayError(kvDupeItem);
    }
    InsertAt(index, value, pointer);
    return index;
}

template <class S> void TStringArrayOf<S>::InsertAt(int index, const S& value, void* pointer) {
    // An index equal to FCount is valid and appends. The position is not checked against the sort
    // order; that is up to the caller.
    if (index < 0 || index > FCount)
        RaiseArrayIndexError(index);
    TNode* node = (value.isEmpty() && !pointer) ? nullptr : new TNode{value, pointer};
    // The node is not yet owned by the array while InsertSlot runs, so it must be deleted here if
    // that call throws.
    try {
        *static_cast<TNode**>(InsertSlot(index)) = node;
    } catch (...) {
        delete node;
        throw;
    }
}

template <class S> void TStringArrayOf<S>::PutItem(int index, const S& value) {
    CheckIndex(index);
    if (!QuickNode(index) && value.isEmpty())
        return;
    NodeFor(index).Value = value;
}

template <class S> void* TStringArrayOf<S>::GetPointer(int index) const {
    CheckIndex(index);
    const TNode* node = QuickNode(index);
    return node ? node->Pointer : nullptr;
}

template <class S> void TStringArrayOf<S>::PutPointer(int index, void* pointer) {
    CheckIndex(index);
    if (!QuickNode(index) && !pointer)
        return;
    NodeFor(index).Pointer = pointer;
}

template <class S> bool TStringArrayOf<S>::TryGetValue(const S& key, void*& value) const {
    // A key can be found in a slot without a node; the result is then true with a null value. When
    // the key is absent, value is left untouched.
    const int index = IndexOf(key);
    if (index < 0)
        return false;
    const TNode* node = QuickNode(index);
    value = node ? node->Pointer : nullptr;
    return true;
}

template <class S> void TStringArrayOf<S>::AddStrings(const TStringArrayOf<QByteArray>& source) {
    // The source may be the other instantiation, whose type is unrelated for a pointer comparison,
    // so plain addresses are compared.
    if (static_cast<const void*>(&source) == this) {
        // The count is fixed beforehand because additions raise FCount, and a loop bound by it
        // might never end. Three items give three calls of AddPointer.
        const int n = FCount;
        for (int i = 0; i < n; ++i)
            AddPointer(S(QuickGetItem(i)), source.GetPointer(i));
        return;
    }
    for (int i = 0; i < source.Count(); ++i)
        AddPointer(convertString<S>(source.QuickGetItem(i)), source.GetPointer(i));
}

template <class S> void TStringArrayOf<S>::AddStrings(const TStringArrayOf<QString>& source) {
    if (static_cast<const void*>(&source) == this) {
        const int n = FCount;
        for (int i = 0; i < n; ++i)
            AddPointer(S(QuickGetItem(i)), source.GetPointer(i));
        return;
    }
    for (int i = 0; i < source.Count(); ++i)
        AddPointer(convertString<S>(source.QuickGetItem(i)), source.GetPointer(i));
}

template <class S> void TStringArrayOf<S>::Assign(const QStringList& source) {
    Clear();
    // Going through Add applies this array's own sorting and duplicate rule, so a sorted array
    // does not keep the list's order.
    for (const QString& s : source)
        Add(convertString<S>(s));
}

template <class S> void TStringArrayOf<S>::AssignTo(QStringList& dest) const {
    dest.clear();
    dest.reserve(FCount);
    for (int i = 0; i < FCount; ++i)
        dest.append(toUnicode(QuickGetItem(i)));
}

template <class S> void TStringArrayOf<S>::Assign(const TBaseArray& source) {
    if (&source == this)
        return;
    // Copies are built first, so that a failure leaves this array as it was.
    std::vector<std::pair<S, void*>> items;
    if (const auto* ansi = dynamic_cast<const TStringArrayOf<QByteArray>*>(&source)) {
        items.reserve(static_cast<std::size_t>(ansi->Count()));
        for (int i = 0; i < ansi->Count(); ++i)
            items.emplace_back(convertString<S>(ansi->QuickGetItem(i)), ansi->GetPointer(i));
    } else if (const auto* wide = dynamic_cast<const TStringArrayOf<QString>*>(&source)) {
        items.reserve(static_cast<std::size_t>(wide->Count()));
        for (int i = 0; i < wide->Count(); ++i)
            items.emplace_back(convertString<S>(wide->QuickGetItem(i)), wide->GetPointer(i));
    } else {
        RaiseArrayError(kvGeneralArrayError);
    }
    Clear();
    // The items go in by position, in the source's order, so the array must not count as sorted
    // until they are in place.
    FSorted = false;
    SetCapacity(static_cast<int>(items.size()));
    for (auto& [value, pointer] : items)
        InsertAt(FCount, value, pointer);
    FDuplicates = source.Duplicates();
    FSorted = source.Sorted();
    // The source may have ordered its items with another case rule.
    RestoreOrder();
}

template <class S> void TStringArrayOf<S>::QuickExchange(int index1, int index2) {
    TNode** items = static_cast<TNode**>(FArrayPointer);
    std::swap(items[index1], items[index2]);
}

// Only node pointers change places, so each string keeps its caller's pointer and no text is
// copied. Null slots compare as empty strings. FSorted is not set here, so later additions to the
// array are appended again.
template <class S> void TStringArrayOf<S>::Sort() {
    if (FSorted || FCount < 2)
        return;
    TNode** items = static_cast<TNode**>(FArrayPointer);
    auto value = [items](int i) -> const S& {
        return items[i] ? items[i]->Value : emptyString<S>();
    };
    SortIndexRange(
        0, FCount - 1, [&](int i, int j) { return CompareStrings(value(i), value(j)); },
        [items](int i, int j) { std::swap(items[i], items[j]); });
}

template <class S> bool TStringArrayOf<S>::IsInOrder() const {
    for (int i = 1; i < FCount; ++i) {
        if (CompareStrings(QuickGetItem(i - 1), QuickGetItem(i)) > 0)
            return false;
    }
    return true;
}

template <class S> void TStringArrayOf<S>::ReleaseItems(int index, int count) {
    TNode** items = static_cast<TNode**>(FArrayPointer);
    // The slot is cleared as its node is deleted, so releasing the same range twice does no harm.
    for (int i = index; i < index + count; ++i)
        delete std::exchange(items[i], nullptr);
}

// Writes the tag and then the strings, but neither their number nor the callers' pointers.
// ReadItems begins at the first string and takes the number as a parameter, so the tag must be
// consumed before it is called.
template <class S> void TStringArrayOf<S>::WriteItems(TKvStream& stream, TStreamOptions) const {
    WriteTag(stream, kItemsTag);
    for (int i = 0; i < FCount; ++i) {
        if constexpr (std::is_same_v<S, QString>)
            WriteUTF8String(stream, QuickGetItem(i), 0);
        else
            WriteAnsiString(stream, QuickGetItem(i));
    }
}

template <class S> void TStringArrayOf<S>::ReadItems(TKvStream& stream, int count, TStreamOptions) {
    SetCount(count);
    for (int i = 0; i < count; ++i) {
        S value;
        if constexpr (std::is_same_v<S, QString>)
            value = ReadString(stream);
        else
            value = ReadAnsiString(stream);
        // An empty string needs no node, as a null slot already reads as empty.
        if (!value.isEmpty())
            NodeFor(i).Value = std::move(value);
    }
}

template <class S> void TStringArrayOf<S>::SaveToStream(QIODevice& stream, bool withBOM) const {
    const QByteArray bytes = encodeText(UnicodeText(), DefaultTextEncoding(), withBOM);
    if (stream.write(bytes) != bytes.size())
        throw EStreamError(stream.errorString());
}

template <class S> void TStringArrayOf<S>::SaveToFile(const QString& fileName, bool withBOM) const {
    // QSaveFile writes to a temporary file and replaces the target only in commit. If SaveToStream
    // throws, an existing file keeps its old content.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        raiseFileError(fileName, file.errorString());
    SaveToStream(file, withBOM);
    if (!file.commit())
        raiseFileError(fileName, file.errorString());
}

template <class S> void TStringArrayOf<S>::LoadFromStream(QIODevice& stream) {
    const QByteArray bytes = stream.readAll();
    // Only a byte order mark selects Unicode. Without one the bytes are taken as ANSI, whatever
    // DefaultTextEncoding says.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        SetTextFromFile(QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3), nullptr);
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes[0] == '\xFF' ? QStringConverter::Utf16LE
                                                  : QStringConverter::Utf16BE);
        SetTextFromFile(decoder(QByteArrayView(bytes).sliced(2)), nullptr);
    } else {
        // The raw bytes go along so that the byte array can store them unchanged instead of
        // converting to Unicode and back.
        SetTextFromFile(AnsiToUnicode(bytes), &bytes);
    }
}

template <class S> void TStringArrayOf<S>::LoadFromFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        raiseFileError(fileName, file.errorString());
    LoadFromStream(file);
}

// The member definitions are in this source file, so these two instantiations are the ones other
// files can link to.
template class TStringArrayOf<QByteArray>;
template class TStringArrayOf<QString>;

// ---- TAnsiStringArray ----

TAnsiStringArray::TAnsiStringArray() {
    InitObject();
    SetCapacity(32);
}

TAnsiStringArray::TAnsiStringArray(int count) {
    InitObject();
    SetCount(count);
}

std::unique_ptr<TStreamedObject> TAnsiStringArray::StreamCreate() const {
    return std::make_unique<TAnsiStringArray>();
}

// The last item also gets a line break: "a", "b" gives "a\r\nb\r\n", which SetText splits into two
// items again.
QByteArray TAnsiStringArray::Text() const {
    QByteArray text;
    for (int i = 0; i < FCount; ++i) {
        text += QuickGetItem(i);
        text += "\r\n";
    }
    return text;
}

// CR, LF and CR LF each count as one break, and empty lines are kept: "a\r\n\r\nb" gives "a", ""
// and "b". A break at the very end adds no further item.
void TAnsiStringArray::SetText(const QByteArray& text) {
    Clear();
    const char* p = text.constData();
    const char* end = p + text.size();
    while (p < end) {
        const char* start = p;
        while (p < end && *p != '\r' && *p != '\n')
            ++p;
        Add(QByteArray(start, p - start));
        if (p < end && *p == '\r')
            ++p;
        if (p < end && *p == '\n')
            ++p;
    }
}

QString TAnsiStringArray::UnicodeText() const {
    return AnsiToUnicode(Text());
}

void TAnsiStringArray::SetTextFromFile(const QString& text, const QByteArray* ansiBytes) {
    SetText(ansiBytes ? *ansiBytes : UnicodeToAnsi(text));
}

// ---- TWideStringArray ----

TWideStringArray::TWideStringArray() {
    InitObject();
    SetCapacity(32);
}

TWideStringArray::TWideStringArray(int count) {
    InitObject();
    SetCount(count);
}

std::unique_ptr<TStreamedObject> TWideStringArray::StreamCreate() const {
    return std::make_unique<TWideStringArray>();
}

QString TWideStringArray::Text() const {
    QString text;
    for (int i = 0; i < FCount; ++i) {
        text += QuickGetItem(i);
        text += QLatin1StringView("\r\n");
    }
    return text;
}

// Unlike the byte version, this one skips a whole run of breaks, so empty lines vanish:
// "a\r\n\r\nb" gives "a" and "b". Empty items therefore do not survive Text followed by SetText.
// The Unicode next line, line separator and paragraph separator characters also break lines.
void TWideStringArray::SetText(const QString& text) {
    Clear();
    auto isBreak = [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'\r' || u == u'\n' || u == 0x0085 || u == 0x2028 || u == 0x2029;
    };
    const QChar* p = text.constData();
    const QChar* end = p + text.size();
    while (p < end) {
        while (p < end && isBreak(*p))
            ++p;
        const QChar* start = p;
        while (p < end && !isBreak(*p))
            ++p;
        if (p > start)
            Add(QString(start, p - start));
    }
}

// Compares exactly and by position, regardless of FCaseSensitive; the callers' pointers and the
// sort settings play no part.
bool TWideStringArray::Equals(const TWideStringArray& strings) const {
    if (strings.FCount != FCount)
        return false;
    for (int i = 0; i < FCount; ++i) {
        if (QuickGetItem(i) != strings.QuickGetItem(i))
            return false;
    }
    return true;
}

} // namespace kv
