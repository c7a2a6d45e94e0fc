#pragma once
// The translators' table (pages/i18n/translations.json) for the texts that the native side
// shows itself: message boxes, notifications. Pages translate with their own copy of it.

#include "core/result.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zolvane {

using TextFields = std::map<std::string, std::string, std::less<>>;

class TranslationTable {
public:
    // The table's JSON: {english: {language: text, …}, …}.
    static Result<TranslationTable> parse(std::string_view json);

    // The text in `language`, or the English text when the table has no translation for it.
    std::string translate(std::string_view english, std::string_view language) const;

private:
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> m_texts;
};

// Fills `%(name)s` fields in one pass; a field without a value stays as it is.
std::string fill_fields(std::string_view text, const TextFields& fields);

// The language the pages choose too: the first two letters of the locale that names the
// messages' language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, in the C library's order), or
// "en" for "C", "POSIX" and nothing. `lookup` reads one variable.
std::string messages_language(
    const std::function<std::optional<std::string>(const char*)>& lookup);

} // namespace zolvane
