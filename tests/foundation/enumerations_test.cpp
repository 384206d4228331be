/*
 * Checks a set of free functions: captions for enumeration values, field type classification,
 * splitting of semicolon lists, month and day name lookup, a string hash and the joining of two
 * 32-bit halves. The functions keep no state between the calls seen here, but two tests change
 * process-wide settings, the message override table and the default locale, and put them back
 * before they end.
 */
#include "foundation/enumerations.h"
#include "foundation/messages.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace kv;

TEST(KvConsts, EnumerationCaptions) {
    EXPECT_EQ(FunctionCaption(stSum), QStringLiteral("Сумма"));
    EXPECT_EQ(FunctionCaption(stMedian), QStringLiteral("Медиана"));
    EXPECT_EQ(FunctionCaption(stCustom3), QStringLiteral("Пользовательская ф-я 3"));
    // A number outside the known functions gets the general caption without a number, on both
    // sides of the range.
    EXPECT_EQ(FunctionCaption(16), QStringLiteral("Пользовательская ф-я"));
    EXPECT_EQ(FunctionCaption(-1), QStringLiteral("Пользовательская ф-я"));
    EXPECT_EQ(SubFunctionCaption(sstValue), QStringLiteral("Функция"));
    EXPECT_EQ(SubFunctionCaption(sstCumulativeSumByCol), QStringLiteral("Накоп. сумма по колонке"));
    EXPECT_EQ(SubFunctionCaption(sstCustom1), QStringLiteral("%  от предыдущей колонки"));
    EXPECT_EQ(SubFunctionCaption(sstCustom5), QStringLiteral("Пользовательская подфункция 5"));
    EXPECT_EQ(SubFunctionCaption(14), QStringLiteral("Пользовательская подфункция"));
    EXPECT_EQ(TotalAppearanceCaption(taLast), QStringLiteral("Отобразить итоги в конце"));
    // Here an unknown value gives an empty string, unlike the function captions, which fall back
    // to a general text. Sort types do the same below.
    EXPECT_EQ(TotalAppearanceCaption(3), QString());
    EXPECT_EQ(SortTypeCaption(dsNameDesc), QStringLiteral("Нисходящая сортировка по имени"));
    EXPECT_EQ(SortTypeCaption(dsCustom), QStringLiteral("Пользовательская сортировка"));
    EXPECT_EQ(SortTypeCaption(4), QString());

    // Captions go through the catalogue, so a host's override shows.
    TMessageOverrides table{{QStringLiteral("kvstSum")}, {QStringLiteral("Total")}};
    MessageOverrides = &table;
    EXPECT_EQ(FunctionCaption(stSum), QStringLiteral("Total"));
    // The global points at a local table, so it must be cleared before that table goes out of
    // scope.
    MessageOverrides = nullptr;
}

TEST(KvConsts, FieldTypeClassification) {
    // Each row pairs a type with the type it is handled as. A row is numeric exactly when that
    // second type is ftInteger, ftFloat or ftCurrency. Some results do not follow from the name:
    // ftLargeint counts as a float, while ftFMTBcd and ftTimeStamp are handled as text and are not
    // numeric.
    struct Case {
        TFieldType type;
        TFieldType normal;
        bool numeric;
        const char* name;
    } cases[] = {
        {ftUnknown, ftWideString, false, "Unknown"},
        {ftString, ftWideString, false, "String"},
        {ftSmallint, ftInteger, true, "Smallint"},
        {ftInteger, ftInteger, true, "Integer"},
        {ftWord, ftInteger, true, "Word"},
        {ftAutoInc, ftInteger, true, "AutoInc"},
        {ftBoolean, ftBoolean, false, "Boolean"},
        {ftFloat, ftFloat, true, "Float"},
        {ftBCD, ftFloat, true, "BCD"},
        {ftLargeint, ftFloat, true, "Largeint"},
        {ftFMTBcd, ftWideString, false, "FMTBcd"},
        {ftCurrency, ftCurrency, true, "Currency"},
        {ftDate, ftDateTime, false, "Date"},
        {ftTime, ftDateTime, false, "Time"},
        {ftDateTime, ftDateTime, false, "DateTime"},
        {ftTimeStamp, ftWideString, false, "TimeStamp"},
        {ftMemo, ftWideString, false, "Memo"},
        {ftWideString, ftWideString, false, "WideString"},
        {ftWideMemo, ftWideString, false, "WideMemo"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NormalFieldType(c.type), c.normal) << c.name;
        EXPECT_EQ(IsNumericFieldType(c.type), c.numeric) << c.name;
        EXPECT_EQ(FieldTypeName(c.type), QString::fromLatin1(c.name));
    }
    // Ordinals are stored in files: spot-check that the names follow them.
    EXPECT_EQ(FieldTypeName(static_cast<TFieldType>(25)), QStringLiteral("Largeint"));
    EXPECT_EQ(FieldTypeName(static_cast<TFieldType>(38)), QStringLiteral("FixedWideChar"));
    // A number with no type behind it yields "Unknown" instead of failing.
    EXPECT_EQ(FieldTypeName(static_cast<TFieldType>(200)), QStringLiteral("Unknown"));
}

TEST(KvConsts, ListItems) {
    const QString list = QStringLiteral("A; B ;;C");
    // Positions count from 1, and each call moves pos past the separator it stopped at. In "A; B
    // ;;C" that gives 3 after A, 7 after B, 8 after the empty item and 9, the length plus one,
    // after C.
    int pos = 1;
    EXPECT_EQ(NextListItem(list, pos), QStringLiteral("A"));
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(NextListItem(list, pos), QStringLiteral("B"));
    EXPECT_EQ(pos, 7);
    EXPECT_EQ(NextListItem(list, pos), QString());
    EXPECT_EQ(pos, 8);
    EXPECT_EQ(NextListItem(list, pos), QStringLiteral("C"));
    EXPECT_EQ(pos, 9);
    // At the end the result is an empty string, just as for the empty item at 7, but pos no longer
    // moves. A loop must therefore stop on pos, not on empty text.
    EXPECT_EQ(NextListItem(list, pos), QString());
    EXPECT_EQ(pos, 9);

    // Control characters count as blanks.
    pos = 1;
    // Blanks are cut at both ends, while the one inside "x y" stays.
    EXPECT_EQ(NextListItem(QStringLiteral("\t x y\r\n"), pos), QStringLiteral("x y"));

    EXPECT_EQ(ListItemPosition(QStringLiteral("B"), QStringLiteral("A;B")), 3);
    // Items are compared with case, unlike the month and day names below.
    EXPECT_EQ(ListItemPosition(QStringLiteral("b"), QStringLiteral("A;B")), -1);
    EXPECT_EQ(ListItemPosition(QStringLiteral("C"), list), 8);
    // The position is where the item starts, right after the separator: B itself is the fourth
    // character, but its leading blank is the third.
    EXPECT_EQ(ListItemPosition(QStringLiteral("B"), list), 3);
    EXPECT_EQ(ListItemPosition(QStringLiteral("A"), QString()), -1);
}

TEST(KvConsts, MonthAndDayNamesOfTheLocale) {
    // A default-constructed QLocale takes the current default, which is put back at the end.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Russian));
    EXPECT_EQ(LongMonthIndex(QStringLiteral("МАРТ")), 3);
    EXPECT_EQ(LongMonthIndex(QStringLiteral("марта")), 3); // the form used inside dates
    EXPECT_EQ(LongMonthIndex(QStringLiteral("Декабрь")), 12);
    // The whole name has to match; beginning with a month name is not enough.
    EXPECT_EQ(LongMonthIndex(QStringLiteral("мартобря")), -1);
    EXPECT_EQ(LongMonthIndex(QString()), -1);
    EXPECT_EQ(ShortMonthIndex(QStringLiteral("янв.")), 1);
    // Days count from Sunday as 1 to Saturday as 7, whereas Qt numbers them from Monday as 1 to
    // Sunday as 7.
    EXPECT_EQ(LongDayIndex(QStringLiteral("Воскресенье")), 1);
    EXPECT_EQ(LongDayIndex(QStringLiteral("суббота")), 7);
    EXPECT_EQ(ShortDayIndex(QStringLiteral("ПН")), 2);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(LongMonthIndex(QStringLiteral("march")), 3);
    // The names follow the default locale at the time of the call, so the Russian ones stop
    // matching after the switch.
    EXPECT_EQ(LongMonthIndex(QStringLiteral("март")), -1);
    EXPECT_EQ(ShortMonthIndex(QStringLiteral("SEP")), 9);
    EXPECT_EQ(LongDayIndex(QStringLiteral("sunday")), 1);
    EXPECT_EQ(ShortDayIndex(QStringLiteral("Sat")), 7);
    QLocale::setDefault(saved);
}

TEST(KvConsts, StringHashIsThePjwHashOfLowBytes) {
    EXPECT_EQ(StringHash(QString()), 0);
    // Each step multiplies by 16 and adds the byte: 97, then 97 * 16 + 98 = 1650, then 1650 * 16 +
    // 99 = 26499.
    EXPECT_EQ(StringHash(QStringLiteral("abc")), 26499);
    // Long enough for the high nibble to fold back in: checked against the byte-wise definition.
    const QString text = QStringLiteral("Регион.Москва/Quarter 1 2024");
    uint32_t h = 0;
    for (const QChar c : text) {
        h = (h << 4) + (c.unicode() & 0xFF);
        // When the top four bits fill up, they are folded into bits 4 to 7 and then cleared. That
        // keeps h below 2^28 after each step, so the signed result cannot be negative.
        if (const uint32_t g = h & 0xF0000000u) {
            h ^= g >> 24;
            h &= ~g;
        }
    }
    EXPECT_EQ(StringHash(text), static_cast<int32_t>(h & 0x7FFFFFFF));
    EXPECT_GE(StringHash(text), 0);
    // Only the low byte counts: Cyrillic "с" (U+0441) hashes as Latin "A" (U+0041).
    EXPECT_EQ(StringHash(QStringLiteral("с")), StringHash(QStringLiteral("A")));
}

TEST(KvConsts, MakeInt64) {
    // The low half comes first and must be taken as unsigned: extending its sign would give -1
    // instead of 4294967295.
    EXPECT_EQ(MakeInt64(0xFFFFFFFFu, 0), 0xFFFFFFFFLL);
    EXPECT_EQ(MakeInt64(1, 1), 0x100000001LL);
    // The high half is signed and carries the sign of the result: -1 over a full low half is -1.
    EXPECT_EQ(MakeInt64(0xFFFFFFFFu, -1), -1);
}
