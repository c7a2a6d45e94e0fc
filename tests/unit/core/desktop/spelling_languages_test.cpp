#include "core/desktop/spelling_languages.hpp"

#include <gtest/gtest.h>

namespace zolvane {
namespace {

TEST(SpellingLanguages, TakesTheLocalesLanguagesWithoutCodesetOrModifier) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> languages;
    };
    const Case cases[] = {
        {{"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, {"en_US"}},
        {{"de_AT.UTF-8@euro", "de_AT", "de", "fr_FR", "fr", "C"}, {"de_AT", "fr_FR"}},
        {{"cs", "sk_SK"}, {"cs", "sk_SK"}},
        {{"C", "POSIX", "C.UTF-8"}, {}},
        {{"", "e", "english", "en_usa_x", "EN_US", "es_419"}, {"es_419"}},
        {{"pt_BR", "pt_PT", "pt"}, {"pt_BR", "pt_PT"}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(spelling_languages(test.names), test.languages) << test.names.front();
}

} // namespace
} // namespace zolvane
