/*
 * Translates English texts through a JSON table, fills named %(name)s fields, and chooses the
 * messages language from the locale variables. parse builds a map from each English text to a row
 * of language-to-text entries. translate falls back to the English text whenever the row or the
 * language is missing.
 */
#include "core/text/translations.hpp"

#include "core/json/strict_json.hpp"

#include <cctype>

namespace zolvane {

Result<TranslationTable> TranslationTable::parse(std::string_view json) {
    // Any member that is not an object of strings fails the whole table, so a partial table is
    // never returned.
    auto parsed = parse_strict_json(json);
    if (!parsed || !parsed->is_object())
        return fail("the translation table is not a JSON object");
    TranslationTable table;
    for (const auto& [english, languages] : parsed->items()) {
        if (!languages.is_object())
            return fail("the translations of \"" + english + "\" are not an object");
        // The row is created even for an empty languages object; such a row then translates to the
        // English text.
        auto& row = table.m_texts[english];
        for (const auto& [language, text] : languages.items()) {
            if (!text.is_string())
                return fail("the " + language + " text of \"" + english + "\" is not a string");
            row.emplace(language, text.get<std::string>());
        }
    }
    return table;
}

std::string TranslationTable::translate(std::string_view english,
                                        std::string_view language) const {
    const auto row = m_texts.find(english);
    if (row == m_texts.end())
        return std::string(english);
    const auto text = row->second.find(language);
    return text == row->second.end() ? std::string(english) : text->second;
}

std::string fill_fields(std::string_view text, const TextFields& fields) {
    std::string result;
    result.reserve(text.size());
    std::size_t position = 0;
    // Text outside fields is copied unchanged, for example "Hi %(name)s!" with name Ann gives "Hi
    // Ann!".
    while (position < text.size()) {
        const std::size_t open = text.find("%(", position);
        if (open == std::string_view::npos)
            break;
        const std::size_t close = text.find(")s", open + 2);
        if (close == std::string_view::npos)
            break;
        const std::string_view name = text.substr(open + 2, close - open - 2);
        // An empty name, or one with characters other than letters, digits and underscore, is
        // never looked up.
        bool plain_name = !name.empty();
        for (const char c : name)
            plain_name = plain_name && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
        result.append(text.substr(position, open - position));
        const auto value = plain_name ? fields.find(name) : fields.end();
        if (value != fields.end()) {
            result.append(value->second);
            position = close + 2;
        } else {
            // For an unknown or malformed field only "%(" is copied and scanning restarts just
            // after it. A later field is still filled: "%(a b)s %(n)s" keeps the first and fills
            // the second.
            result.append("%(");
            position = open + 2;
        }
    }
    // An unclosed "%(" or a missing ")s" ends the loop, and the rest is copied as it stands.
    result.append(text.substr(position));
    return result;
}

std::string messages_language(
    const std::function<std::optional<std::string>(const char*)>& lookup) {
    const auto usable = [&](const char* name) -> std::optional<std::string> {
        auto value = lookup(name);
        if (!value || value->empty())
            return std::nullopt;
        return value;
    };
    std::optional<std::string> locale;
    // The first non-empty of LC_ALL, LC_MESSAGES and LANG wins, in that order of precedence.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if ((locale = usable(name)))
            break;
    // LANGUAGE is a list and counts only when a real locale is set.
    if (locale && *locale != "C" && *locale != "POSIX") {
        if (auto list = usable("LANGUAGE"))
            locale = list->substr(0, list->find(':'));
    }
    // The C locale, with or without a codeset such as "C.UTF-8", means English.
    if (!locale || *locale == "C" || *locale == "POSIX" || locale->starts_with("C."))
        return "en";
    std::string language;
    // The first two characters, lowercased: "pt_BR.UTF-8" gives "pt".
    for (const char c : locale->substr(0, 2))
        language += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return language;
}

} // namespace zolvane
