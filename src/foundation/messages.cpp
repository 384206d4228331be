/*
 * Resolves message keys to text: the MessageKey overload unpacks its constant and hands both parts
 * to the string overload, which reads the host's table pointer once per call.
 */
#include "foundation/messages.h"

#include <array>

namespace kv {

TMessageOverrides* MessageOverrides = nullptr;

namespace {
#define KV_LIST_MESSAGE_KEY(name, text) name,
constexpr std::array kCatalogue{KV_MESSAGE_CATALOGUE(KV_LIST_MESSAGE_KEY)};
#undef KV_LIST_MESSAGE_KEY
} // namespace

std::span<const MessageKey> AllMessageKeys() { return kCatalogue; }

QString GetMessageText(const char* key, const QString& builtIn)
{
    if (const TMessageOverrides* overrides = MessageOverrides) {
        // Keys compare exactly, whatever case rules the host's own tables follow.
        const qsizetype index = overrides->Keys.indexOf(QLatin1StringView(key));
        // The lists may differ in length: with 3 keys and 2 texts, index 2 falls back.
        if (index >= 0 && index < overrides->Texts.size() && !overrides->Texts[index].isEmpty())
            return overrides->Texts[index];
    }
    return builtIn;
}

QString GetMessageText(const MessageKey& key)
{
    return GetMessageText(key.key, QString::fromUtf16(key.builtIn));
}

} // namespace kv
