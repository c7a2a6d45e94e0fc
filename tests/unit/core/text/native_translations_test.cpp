/*
 * Checks the native translation helpers. TranslationTable::parse accepts only an object that maps
 * texts to objects of language-to-string. translate falls back to the English text when the text
 * or the language is unknown. fill_fields substitutes %(name)s fields in a single pass, and
 * messages_language picks a language from an environment lookup.
 */
#include "core/text/translations.hpp"

#include <gtest/gtest.h>

#include <map>

namespace zolvane {
namespace {

TEST(TranslationTable, TranslatesKnownTextsAndFallsBackToEnglish) {
    auto table = TranslationTable::parse(R"({"Close": {"de": "Schließen", "fr": "Fermer"}})");
    ASSERT_TRUE(table) << table.error();
    EXPECT_EQ(table->translate("Close", "de"), "Schließen");
    EXPECT_EQ(table->translate("Close", "en"), "Close");
    EXPECT_EQ(table->translate("Close", "hu"), "Close");
    EXPECT_EQ(table->translate("Open", "de"), "Open");
}

TEST(TranslationTable, RefusesAMalformedTable) {
    for (const char* json : {"[]", R"({"a": "b"})", R"({"a": {"de": 1}})", "{"})
        EXPECT_FALSE(TranslationTable::parse(json)) << json;
}

TEST(FillFields, FillsKnownFieldsOnceAndKeepsTheRest) {
    const TextFields fields{{"name", "%(other)s"}, {"other", "x"}};
    struct Case {
        const char* text;
        const char* expected;
    };
    // Substitution is one pass, so the %(other)s brought in by name is not filled again. Unknown
    // fields, unclosed fields and names with spaces stay as written, and a lone percent sign is
    // kept.
    for (const Case& c : {Case{"Downloaded %(name)s", "Downloaded %(other)s"},
                          Case{"%(missing)s and %(other)s", "%(missing)s and x"},
                          Case{"%(name", "%(name"}, Case{"%(na me)s", "%(na me)s"},
                          Case{"100%", "100%"}})
        EXPECT_EQ(fill_fields(c.text, fields), c.expected) << c.text;
}

TEST(MessagesLanguage, FollowsTheCLibrarysOrder) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        const char* expected;
    };
    // LC_ALL wins over LC_MESSAGES, which wins over LANG. LANGUAGE counts only when that locale is
    // not C or POSIX, and then its first entry wins. An empty LC_ALL is skipped, and the region
    // and letter case are dropped, so HU_hu gives hu.
    const Case cases[] = {
        {{}, "en"},
        {{{"LANG", "de_DE.UTF-8"}}, "de"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, "fr"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "pl_PL.UTF-8"}, {"LC_MESSAGES", "fr"}}, "pl"},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "sk:cs"}}, "sk"},
        {{{"LANGUAGE", "sk"}}, "en"},
        {{{"LANG", "C"}, {"LANGUAGE", "sk"}}, "en"},
        {{{"LANG", "C.UTF-8"}}, "en"},
        {{{"LANG", "POSIX"}}, "en"},
        {{{"LC_ALL", ""}, {"LANG", "HU_hu"}}, "hu"},
    };
    for (const Case& c : cases) {
        // The lambda reads the case's map in place of the process environment and returns nothing
        // for an unset name.
        const auto language = messages_language([&](const char* name) -> std::optional<std::string> {
            const auto found = c.env.find(name);
            return found == c.env.end() ? std::nullopt : std::optional(found->second);
        });
        EXPECT_EQ(language, c.expected);
    }
}

} // namespace
} // namespace zolvane
