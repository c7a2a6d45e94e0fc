#pragma once
// The spell checker's languages from the locale's language names ("de_DE.UTF-8", "de_DE",
// "de", "C", ...): each language with its region where given, without codeset or modifier.

#include <string>
#include <vector>

namespace zolvane {

std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names);

} // namespace zolvane
