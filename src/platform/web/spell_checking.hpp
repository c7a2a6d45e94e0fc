#pragma once
// The engine's spell checker for the text fields of every view of a context.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace zolvane::platform {

// The locale's language names, most wanted first ("de_DE.UTF-8", "de_DE", "de", "C").
std::vector<std::string> locale_language_names();

// Checks spelling in `languages` ("en_US", "de"); languages without a dictionary are left out
// by the engine. No language: spell checking is off.
void enable_spell_checking(WebKitWebContext* context, const std::vector<std::string>& languages);

} // namespace zolvane::platform
