#pragma once
// Texts that the native side shows (message boxes, notifications) in the pages' language,
// from the same translators' table as the pages.

#include "core/text/translations.hpp"

#include <string>
#include <string_view>

namespace zolvane {

// `english` in the user's language, its `%(name)s` fields filled from `fields`.
std::string native_text(std::string_view english, const TextFields& fields = {});

} // namespace zolvane
