#pragma once
// The language of what velmora-cube prints: the catalogue's Russian texts (the default) or the
// English catalogue, installed as the catalogue's override table for the run of one command.

#include "foundation/messages.h"

#include <QString>

namespace kv::cli {

enum class TLanguage { Russian, English };

// "ru" or "en" (without regard to case); false for any other name.
bool LanguageFromName(const QString& name, TLanguage& language);

// The English text of every catalogue key, as an override table. Lives for the process.
const TMessageOverrides& EnglishCatalogue();
// The English text of Key (empty for a key the table lacks).
QString EnglishText(const MessageKey& key);

// Installs the language's override table (none for Russian) and puts back the table that was
// installed before when it goes.
class TLanguageScope {
public:
    explicit TLanguageScope(TLanguage language);
    ~TLanguageScope();
    TLanguageScope(const TLanguageScope&) = delete;
    TLanguageScope& operator=(const TLanguageScope&) = delete;

private:
    TMessageOverrides* FPrevious;
};

} // namespace kv::cli
