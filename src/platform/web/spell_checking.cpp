/*
 * Reads GLib's list of locale language names and gives a language list to a context's spell
 * checker, or turns the checker off.
 */
#include "platform/web/spell_checking.hpp"

namespace zolvane::platform {

std::vector<std::string> locale_language_names() {
    std::vector<std::string> names;
    // GLib's array ends with a null entry.
    for (const gchar* const* name = g_get_language_names(); name && *name; ++name)
        names.emplace_back(*name);
    return names;
}

void enable_spell_checking(WebKitWebContext* context, const std::vector<std::string>& languages) {
    if (languages.empty()) {
        webkit_web_context_set_spell_checking_enabled(context, FALSE);
        return;
    }
    // The pointers point into `languages`, so the list is only good while that vector is
    // unchanged.
    std::vector<const gchar*> list;
    for (const auto& language : languages)
        list.push_back(language.c_str());
    // The engine expects a list that ends with null.
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, list.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

} // namespace zolvane::platform
