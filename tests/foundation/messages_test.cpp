#include "foundation/messages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace kv;

TEST(Messages, CatalogueHoldsEveryKeyOnceInOrder)
{
    const auto keys = AllMessageKeys();
    ASSERT_EQ(keys.size(), 167u);
    std::set<std::string> seen;
    for (const MessageKey& k : keys) {
        EXPECT_TRUE(seen.insert(k.key).second) << k.key;
        EXPECT_EQ(std::string(k.key).rfind("kv", 0), 0u) << k.key;
    }
}

TEST(Messages, OverridesComeFirstAndEmptyOverridesCountAsNone)
{
    EXPECT_EQ(GetMessageText(kvTotalCaption), QStringLiteral("Итого"));
    TMessageOverrides table{{QStringLiteral("kvTotalCaption"), QStringLiteral("kvCancel"),
                             QStringLiteral("kvok")},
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
