/*
 * Exercises the wide and the ANSI string arrays: splitting and joining text, sorted and unsorted
 * lookup, copying between array types, and reading and writing streams and files. The strings()
 * helpers flatten an array into a vector, so that contents and order are compared in one step.
 * Sorting, case sensitivity and duplicate handling are settings of each array, and they decide
 * which entry survives and at which index. The default text encoding is shared by the whole
 * process, so tests that change it hold a TextEncodingGuard. The last test holds the library's
 * case-blind comparison against Qt's.
 */
#include "foundation/ansi.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "foundation/stringarrays.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <random>
#include <vector>

using namespace kv;

namespace {

std::vector<QString> strings(const TWideStringArray& a) {
    std::vector<QString> v;
    for (int i = 0; i < a.Count(); ++i)
        v.push_back(a[i]);
    return v;
}

std::vector<QByteArray> strings(const TAnsiStringArray& a) {
    std::vector<QByteArray> v;
    for (int i = 0; i < a.Count(); ++i)
        v.push_back(a[i]);
    return v;
}

QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Restores the process's text encoding after a test that changes it.
class TextEncodingGuard {
public:
    TextEncodingGuard() : FSaved(DefaultTextEncoding()) {}
    // Runs also when an ASSERT leaves the test early, so a later test does not inherit the changed
    // encoding.
    ~TextEncodingGuard() { SetDefaultTextEncoding(FSaved); }

private:
    TTextEncoding FSaved;
};

} // namespace

TEST(WideStringArray, TextSplitsAtRunsOfBreaksAndDropsEmptyLines) {
    struct Case {
        QString text;
        std::vector<QString> lines;
    };
    // A run of mixed breaks counts as one: U+0085 followed by U+2029 gives a single split between
    // "два" and "три". Blanks and tabs are not breaks and stay in the line.
    const Case cases[] = {
        {q(""), {}},
        {q("a"), {q("a")}},
        {q("a\r\n\r\nb"), {q("a"), q("b")}},
        {q("a\n"), {q("a")}},
        {q("\n\na\rb\r\n"), {q("a"), q("b")}},
        {q("один") + QChar(0x2028) + q("два") + QChar(0x0085) + QChar(0x2029) + q("три"),
         {q("один"), q("два"), q("три")}},
        {q(" x \t"), {q(" x \t")}},
    };
    for (const Case& c : cases) {
        TWideStringArray a;
        // SetText must replace what the array held, so "old" may not show up in the result.
        a.Add(q("old"));
        a.SetText(c.text);
        EXPECT_EQ(strings(a), c.lines) << c.text.toStdString();
    }
    TWideStringArray a;
    a.SetText(q("x\n\ny"));
    // Text() ends each line with CR LF, the last one included. The empty line was dropped on the
    // way in and does not come back.
    EXPECT_EQ(a.Text(), q("x\r\ny\r\n"));
}

TEST(AnsiStringArray, TextSplitsAtEachBreakAndKeepsEmptyLines) {
    struct Case {
        QByteArray text;
        std::vector<QByteArray> lines;
    };
    // CR LF is one break, while two CRs are two with an empty line between them. A break at the
    // very end closes the last line without opening another, so "\n" is one empty line and not
    // two.
    const Case cases[] = {
        {"", {}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}}, // LF then CR is two breaks
        {"a\r\n", {"a"}},
        {"\n", {""}},
    };
    for (const Case& c : cases) {
        TAnsiStringArray a;
        a.SetText(c.text);
        EXPECT_EQ(strings(a), c.lines) << c.text.toStdString();
    }
    TAnsiStringArray a;
    a.SetText("x\n\ny");
    EXPECT_EQ(a.Text(), QByteArray("x\r\n\r\ny\r\n"));
}

TEST(WideStringArray, CaseRulesFindPointersAndSorting) {
    TWideStringArray a; // case-insensitive by default
    a.SetSorted(true);
    a.SetDuplicates(dupIgnore);
    int p1 = 1, p2 = 2, p3 = 3;
    a.AddPointer(q("Яблоко"), &p1);
    a.AddPointer(q("apple"), &p2);
    a.AddPointer(q("Banana"), &p3);
    // An ignored duplicate returns the index of the entry already there. That entry keeps its own
    // pointer, which is why the lookup below expects p1 and not p2.
    EXPECT_EQ(a.AddPointer(q("ЯБЛОКО"), &p2), 2); // ignored: equal without regard to case
    EXPECT_EQ(strings(a), (std::vector<QString>{q("apple"), q("Banana"), q("Яблоко")}));
    void* value = nullptr;
    ASSERT_TRUE(a.TryGetValue(q("яблоко"), value));
    EXPECT_EQ(value, &p1);
    EXPECT_FALSE(a.TryGetValue(q("pear"), value));

    // Case-sensitive ordinal order puts capitals first; the pointers travel with the strings.
    a.SetCaseSensitive(true);
    EXPECT_EQ(strings(a), (std::vector<QString>{q("Banana"), q("apple"), q("Яблоко")}));
    EXPECT_EQ(a.GetPointer(0), &p3);
    EXPECT_EQ(a.GetPointer(1), &p2);
    EXPECT_EQ(a.IndexOf(q("APPLE")), -1);

    a.Delete(0);
    EXPECT_EQ(a.GetPointer(0), &p2);
    a.SetDuplicates(dupError);
    // The capital-first "Banana" was just deleted, so "apple" is still present in exactly this
    // spelling and dupError raises.
    EXPECT_THROW(a.Add(q("apple")), EArrayError);

    // Unsorted, Find scans from the start and gives Count when absent.
    TWideStringArray u;
    for (const char* s : {"b", "a", "B"})
        u.Add(q(s));
    int index = -1;
    // The array is still case-insensitive, so both "b" and "B" would match; the scan stops at the
    // first, index 0.
    EXPECT_TRUE(u.Find(index, q("b")));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(u.Find(index, q("c")));
    EXPECT_EQ(index, 3);
    u.Sort();
    // "b" and "B" are equal to this sort, so their order is left open and just the first entry is
    // checked.
    EXPECT_EQ(u[0], q("a"));

    // Equals compares exactly.
    TWideStringArray v;
    for (int i = 0; i < u.Count(); ++i)
        v.Add(u[i]);
    EXPECT_TRUE(u.Equals(v));
    v.PutItem(0, q("A"));
    EXPECT_FALSE(u.Equals(v));
    v.PutItem(0, q("a"));
    // Both arrays agree again after the line above; the extra entry makes them differ in count
    // alone.
    v.Add(q("a"));
    EXPECT_FALSE(u.Equals(v));
}

TEST(AnsiStringArray, FoldsTheCaseOfTheCodePageAndConverts) {
    TAnsiStringArray a;
    a.SetSorted(true);
    a.SetDuplicates(dupIgnore);
    const QByteArray upper = UnicodeToAnsi(q("ПРИВЕТ"));
    const QByteArray lower = UnicodeToAnsi(q("привет"));
    a.Add(upper);
    a.Add(lower);
    a.Add("Zed");
    a.Add("abc");
    // Four strings were added, but the lower-case word folds to the upper-case one and is ignored.
    // The first spelling added is the one kept, at index 2 behind "abc" and "Zed".
    EXPECT_EQ(a.Count(), 3);
    EXPECT_EQ(a.IndexOf(lower), 2);
    a.SetCaseSensitive(true);
    // Case now matters and the stored spelling is the upper-case one, so the lower-case word is no
    // longer found.
    EXPECT_EQ(a.IndexOf(lower), -1);

    EXPECT_EQ(strings(a), (std::vector<QByteArray>{"Zed", "abc", upper}));

    TWideStringArray w;
    w.AddStrings(a);
    EXPECT_EQ(w[2], q("ПРИВЕТ"));
    w.SetSorted(true); // without regard to case: abc, Zed, ПРИВЕТ
    TAnsiStringArray back;
    // Assign between the two array types converts each string to the code page and takes over the
    // sorted setting as well.
    back.Assign(w);
    EXPECT_EQ(back[2], upper);
    EXPECT_TRUE(back.Sorted());
    QStringList list;
    back.AssignTo(list);
    EXPECT_EQ(list, (QStringList{q("abc"), q("Zed"), q("ПРИВЕТ")}));
}

TEST(StringArrays, AssignCopiesStringsOneByOne) {
    int marker = 0;
    TWideStringArray source;
    source.AddPointer(q("one"), &marker);
    source.Add(q("two"));
    source.SetDuplicates(dupError);
    {
        TWideStringArray copy;
        copy.Add(q("replaced"));
        copy.Assign(source);
        // Changing the source after the copy shows that the two arrays do not share their strings.
        // The pointers are copied as plain addresses, so both arrays refer to the same marker.
        source.PutItem(0, q("changed"));
        EXPECT_EQ(strings(copy), (std::vector<QString>{q("one"), q("two")}));
        EXPECT_EQ(copy.GetPointer(0), &marker);
        EXPECT_EQ(copy.Duplicates(), dupError);
    } // the copy's strings are its own: nothing is freed twice
    EXPECT_EQ(source[0], q("changed"));

    TIntegerArray ints;
    TWideStringArray w;
    // Arrays with different kinds of elements cannot be assigned to each other, in either
    // direction.
    EXPECT_THROW(w.Assign(ints), EArrayError);
    EXPECT_THROW(ints.Assign(w), EArrayError);

    QStringList list{q("b"), q("a")};
    w.SetSorted(true);
    // The sorted setting of the target stays in force, so the list arrives in sorted order and not
    // in its own.
    w.Assign(list);
    EXPECT_EQ(strings(w), (std::vector<QString>{q("a"), q("b")}));
}

TEST(StringArrays, CountChangesReleaseAndZeroFill) {
    TWideStringArray w;
    w.SetText(q("a\nb\nc"));
    w.SetCount(1);
    // Growing again gives null strings in the new places; "b" and "c" were released when the count
    // shrank and do not reappear.
    w.SetCount(3);
    EXPECT_EQ(strings(w), (std::vector<QString>{q("a"), QString(), QString()}));
    EXPECT_EQ(w.GetPointer(2), nullptr);
    w.FillWithZero();
    EXPECT_EQ(strings(w), (std::vector<QString>{QString(), QString(), QString()}));
    // The constructor argument is a count, not a reserve: both entries exist at once and are null
    // strings.
    TWideStringArray sized(2);
    EXPECT_EQ(sized.Count(), 2);
    EXPECT_EQ(sized[1], QString());
}

TEST(WideStringArrayFiles, ByteOrderMarksDecideTheEncoding) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const QString expected = q("Привет\r\nмир");
    // The first three entries open with a byte order mark. The last has none and is read as bytes
    // of the ANSI code page, in which 0xCF is "П".
    const Case cases[] = {
        {"UTF-8", QByteArray("\xEF\xBB\xBF") + expected.toUtf8()},
        {"UTF-16LE",
         QByteArray("\xFF\xFE", 2) +
             QByteArray(reinterpret_cast<const char*>(expected.utf16()), expected.size() * 2)},
        {"UTF-16BE",
         [&] {
             // Big-endian order is built by hand, high byte first: "П" is U+041F and becomes 04
             // 1F.
             QByteArray b("\xFE\xFF", 2);
             for (QChar c : expected) {
                 b.append(static_cast<char>(c.unicode() >> 8));
                 b.append(static_cast<char>(c.unicode() & 0xFF));
             }
             return b;
         }()},
        {"ANSI", QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2\r\n\xEC\xE8\xF0")},
    };
    for (const Case& c : cases) {
        QBuffer buffer;
        buffer.setData(c.bytes);
        buffer.open(QIODevice::ReadOnly);
        TWideStringArray a;
        a.LoadFromStream(buffer);
        EXPECT_EQ(strings(a), (std::vector<QString>{q("Привет"), q("мир")})) << c.what;
    }
}

TEST(WideStringArrayFiles, SaveWritesTheDefaultEncodingAndItsMark) {
    TextEncodingGuard guard;
    TWideStringArray a;
    a.SetText(q("Да\nнет"));
    struct Case {
        TTextEncoding encoding;
        bool withBOM;
        QByteArray start;
        qsizetype size;
    };
    // The text is "Да", a break, "нет" and a break: 9 characters with each break as CR LF. That is
    // 9 bytes in ANSI, 5 * 2 + 4 = 14 in UTF-8 and 9 * 2 = 18 in UTF-16, plus a mark of 3 or 2
    // bytes. ANSI has no mark, so asking for one adds nothing.
    const Case cases[] = {
        {TTextEncoding::Ansi, true, QByteArray("\xC4\xE0\r\n"), 9},
        {TTextEncoding::Utf8, true, QByteArray("\xEF\xBB\xBF\xD0\x94"), 3 + 14},
        {TTextEncoding::Utf8, false, QByteArray("\xD0\x94"), 14},
        {TTextEncoding::Utf16LE, true, QByteArray("\xFF\xFE\x14\x04", 4), 2 + 18},
        {TTextEncoding::Utf16BE, true, QByteArray("\xFE\xFF\x04\x14", 4), 2 + 18},
    };
    for (const Case& c : cases) {
        SetDefaultTextEncoding(c.encoding);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        a.SaveToStream(buffer, c.withBOM);
        EXPECT_TRUE(bytes.startsWith(c.start)) << static_cast<int>(c.encoding);
        EXPECT_EQ(bytes.size(), c.size) << static_cast<int>(c.encoding);
        // UTF-8 without its mark is not read back, because nothing in the bytes tells it from
        // ANSI.
        if (c.withBOM || c.encoding == TTextEncoding::Ansi) {
            // Reopening changes the mode from writing to reading and starts again at the first
            // byte.
            buffer.close();
            buffer.open(QIODevice::ReadOnly);
            TWideStringArray back;
            back.LoadFromStream(buffer);
            EXPECT_TRUE(back.Equals(a)) << static_cast<int>(c.encoding);
        }
    }
}

TEST(WideStringArrayFiles, FilesRoundTripAndErrorsNameTheFile) {
    TextEncodingGuard guard;
    SetDefaultTextEncoding(TTextEncoding::Utf8);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("list.txt"));
    TWideStringArray a;
    a.SetText(q("α\nβ\n日本"));
    a.SaveToFile(name, true);
    TWideStringArray b;
    b.LoadFromFile(name);
    EXPECT_TRUE(b.Equals(a));

    // The folder "none" does not exist, so loading from this path and saving to it must both fail.
    const QString missing = dir.filePath(QStringLiteral("none/list.txt"));
    try {
        b.LoadFromFile(missing);
        ADD_FAILURE() << "no error";
    } catch (const EStreamError& e) {
        EXPECT_TRUE(e.Message().startsWith(missing)) << e.Message().toStdString();
    }
    EXPECT_TRUE(b.Equals(a)); // a failed load changes nothing
    EXPECT_THROW(a.SaveToFile(missing, false), EStreamError);

    TAnsiStringArray ansi;
    ansi.LoadFromFile(name); // UTF-8 with its mark, converted to the code page
    EXPECT_EQ(ansi.Count(), 3);
    EXPECT_EQ(ansi[2], QByteArray("??")); // not in the code page
}

TEST(WideStringArray, NoCaseComparisonMatchesQtsOrder) {
    // Letters of both cases, characters whose folds are special, a surrogate pair with a case
    // pair (Deseret), and lone surrogates.
    const std::u16string alphabet = u"aAzZ_ЯяЁёßẞΣσςİı\xFF\u0178";
    const std::u16string deseretUpper = u"\U00010400";
    const std::u16string deseretLower = u"\U00010428";
    std::mt19937 rng(5);
    auto randomText = [&](int maxLength) {
        // Counts draws, not UTF-16 units: a Deseret letter adds two units, so the text can be
        // longer than maxLength.
        std::u16string t;
        const int n = static_cast<int>(rng() % static_cast<unsigned>(maxLength + 1));
        for (int i = 0; i < n; ++i) {
            switch (rng() % 8) {
            case 0:
                t += (rng() % 2) ? deseretUpper : deseretLower;
                break;
            case 1:
                // Half of a surrogate pair. Two such draws in a row can still form a whole letter,
                // since D801 followed by DC28 is U+10428, and this mixes valid and broken pairs.
                t += static_cast<char16_t>((rng() % 2) ? 0xD801 : 0xDC28);
                break;
            default:
                t += alphabet[rng() % alphabet.size()];
            }
        }
        return QString::fromStdU16String(t);
    };
    // A comparison promises the sign of its result and not its size, so the signs are what must
    // agree.
    auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    for (int i = 0; i < 20000; ++i) {
        const QString prefix = randomText(4);
        const QString a = prefix + randomText(4);
        // The shared prefix moves the first difference away from the start. About half of the
        // pairs are a text and its own upper case, which would hardly come up by chance.
        const QString b = (rng() % 2) ? prefix + randomText(4) : a.toUpper();
        ASSERT_EQ(sign(CompareTextNoCase(a, b)), sign(QString::compare(a, b, Qt::CaseInsensitive)))
            << a.toStdString() << " / " << b.toStdString();
    }
}
