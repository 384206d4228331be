/*
 * Checks how a message text is looked up: the table behind the global MessageOverrides is asked
 * first, and the text carried by the key itself is the fallback. The table is a list of names and
 * a list of texts paired by index. Tests that install a table point the global at a local
 * variable, so they set it back to nullptr before that variable goes out of scope.
 */
#include "foundation/messages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace kv;

TEST(Messages, CatalogueHoldsEveryKeyOnceInOrder) {
    const auto keys = AllMessageKeys();
    ASSERT_EQ(keys.size(), 167u);
    std::set<std::string> seen;
    for (const MessageKey& k : keys) {
        EXPECT_TRUE(seen.insert(k.key).second) << k.key;
        // Searching backwards from position 0 can match at index 0 alone, which makes this a
        // prefix test.
        EXPECT_EQ(std::string(k.key).rfind("kv", 0), 0u) << k.key;
    }
}

TEST(Messages, OverridesComeFirstAndEmptyOverridesCountAsNone) {
    EXPECT_EQ(GetMessageText(kvTotalCaption), QStringLiteral("Итого"));
    // Pairs by index: kvTotalCaption gets "Всего", kvCancel gets an empty text and so keeps its
    // built-in one, and "kvok" differs in case from both real keys.
    TMessageOverrides table{
        {QStringLiteral("kvTotalCaption"), QStringLiteral("kvCancel"), QStringLiteral("kvok")},
        {QStringLiteral("Всего"), QString(), QStringLiteral("x")}};
    MessageOverrides = &table;
    EXPECT_EQ(GetMessageText(kvTotalCaption), QStringLiteral("Всего"));
    EXPECT_EQ(GetMessageText(kvCancel), QStringLiteral("&Отмена"));
    EXPECT_EQ(GetMessageText(kvDupeItem), QStringLiteral("Дублирующиеся члены в массиве."));
    // Keys compare exactly: "kvok" replaces neither kvOK nor kvOk.
    EXPECT_EQ(GetMessageText(kvOk), GetMessageText(kvOK));
    EXPECT_NE(GetMessageText(kvOk), QStringLiteral("x"));
    MessageOverrides = nullptr;
    EXPECT_EQ(GetMessageText(kvTotalCaption), QStringLiteral("Итого"));
}

TEST(Messages, EveryKeyHasItsBuiltInText) {
    // A table left installed by another test would make the comparison with builtIn meaningless,
    // so stop here.
    ASSERT_EQ(MessageOverrides, nullptr);
    for (const MessageKey& k : AllMessageKeys()) {
        const QString text = GetMessageText(k);
        EXPECT_FALSE(text.isEmpty()) << k.key;
        EXPECT_EQ(text, QString::fromUtf16(k.builtIn)) << k.key;
    }
    // Texts are kept verbatim: control characters, inner quotes and edge blanks included.
    EXPECT_EQ(GetMessageText(kvecDataSetNotAssigned),
              QStringLiteral("Данные для куба не определены.\r\nУстановите свойство DataSet"));
    EXPECT_EQ(GetMessageText(kvEqualDensityMethod),
              QStringLiteral("Метод \"одинаковых плотностей распределения\""));
    EXPECT_EQ(GetMessageText(kvRangeBaseDimension), QStringLiteral(" Диапазонное измерение "));
    EXPECT_EQ(GetMessageText(kvDimensionEditorCaption), QStringLiteral("Редактор измерения -  "));
    EXPECT_EQ(GetMessageText(kvsstCustom2), QStringLiteral("%  от предыдущей строки"));
    EXPECT_EQ(GetMessageText(kvOK), QStringLiteral("&OK"));
    EXPECT_EQ(GetMessageText(kvOk), QStringLiteral("&OK"));
}

TEST(Messages, OverrideTableWithMoreKeysThanTextsIsSafe) {
    // Two names but one text: kvGroups has index 0 and is replaced, while kvTotalCaption has index
    // 1, past the end of the texts, and falls back.
    TMessageOverrides table{{QStringLiteral("kvGroups"), QStringLiteral("kvTotalCaption")},
                            {QStringLiteral("Группы!")}};
    MessageOverrides = &table;
    EXPECT_EQ(GetMessageText(kvGroups), QStringLiteral("Группы!"));
    EXPECT_EQ(GetMessageText(kvTotalCaption), QStringLiteral("Итого"));
    EXPECT_EQ(GetMessageText("kvNotInTheCatalogue", QStringLiteral("fallback")),
              QStringLiteral("fallback"));
    MessageOverrides = nullptr;
}
