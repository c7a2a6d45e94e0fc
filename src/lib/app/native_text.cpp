/*
 * Translates fixed English text and fills in its fields. The table comes from translations.json
 * among the bundled pages, and the language code comes from environment variables through
 * messages_language. Both are read once, on the first call, and reused afterwards.
 */
#include "lib/app/native_text.hpp"

#include "lib/app/shell_config.hpp"
#include "platform/web/page_source.hpp"

#include <cstdlib>

namespace zolvane {

namespace {

struct Language {
    TranslationTable table;
    std::string code;
};

const Language& language() {
    // A static local is initialized once, on first use, so later changes to the environment are
    // not seen.
    static const Language chosen = [] {
        Language result;
        const auto json = platform::gresource_pages(pages_resource_prefix)("/translations.json");
        if (json) {
            // A missing or unparsable file leaves the table default-constructed.
            if (auto table = TranslationTable::parse(*json))
                result.table = std::move(*table);
        }
        result.code = messages_language([](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            // An unset variable reaches messages_language as nullopt.
            return value ? std::optional<std::string>(value) : std::nullopt;
        });
        return result;
    }();
    return chosen;
}

} // namespace

std::string native_text(std::string_view english, const TextFields& fields) {
    const Language& chosen = language();
    return fill_fields(chosen.table.translate(english, chosen.code), fields);
}

} // namespace zolvane
