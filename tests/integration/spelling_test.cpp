// Spelling languages: chosen on the settings page among the dictionaries installed here,
// kept in the state file, given to the engine. Needs hunspell-en-us and hunspell-de-at.
#include "app_fixture.hpp"
#include "core/settings/state_file.hpp"
#include "platform/window/shell.hpp"

namespace zolvane::test {
namespace {

class SpellingTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        setenv("LANG", "en_US.UTF-8", 1);
        setenv("LANGUAGE", "en_US", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
    }

    std::vector<std::string> engine_languages() {
        std::vector<std::string> languages;
        const gchar* const* list =
            webkit_web_context_get_spell_checking_languages(platform::Shell::get().web().context());
        for (; list && *list; ++list)
            languages.emplace_back(*list);
        return languages;
    }

    nlohmann::ordered_json page(const std::string& expression) {
        return script(content(), "return " + expression + ";")["value"];
    }
};

using Names = std::vector<std::string>;

TEST_F(SpellingTest, TheUserChoosesAmongTheInstalledDictionariesAndTheChoiceIsKept) {
    start();
    // Before any choice: the locale's language.
    const auto first = invoke(content(), "get_spelling", "{}")["value"];
    const auto installed = first["installed"].get<Names>();
    EXPECT_NE(std::find(installed.begin(), installed.end(), "en_US"), installed.end());
    EXPECT_NE(std::find(installed.begin(), installed.end(), "de_AT"), installed.end());
    EXPECT_EQ(first["chosen"], nlohmann::json::parse(R"(["en_US"])"));
    EXPECT_EQ(engine_languages(), Names{"en_US"});

    // The page lists them as it loads, named in its language, one box each, the chosen ones
    // ticked.
    ASSERT_TRUE(wait_until([&] {
        return page("document.querySelectorAll('#spelling-languages input').length") ==
               installed.size();
    }));
    const auto names = page("Object.fromEntries([...document.querySelectorAll("
                            "'#spelling-languages label')].map((label) =>"
                            " [label.querySelector('input').value, label.textContent]))");
    EXPECT_NE(names["en_US"].get<std::string>().find("English"), std::string::npos) << names;
    EXPECT_NE(names["de_AT"].get<std::string>().find("German"), std::string::npos) << names;
    EXPECT_EQ(page("document.querySelector('#spelling-languages input[value=en_US]').checked"),
              true);
    EXPECT_EQ(page("document.getElementById('spelling-none').hidden"), true);

    // Ticking a second one: both in use and kept in the state file.
    script(
        content(),
        "document.querySelector('#spelling-languages input[value=de_AT]').click(); return true;");
    ASSERT_TRUE(wait_until([&] { return engine_languages().size() == 2; }));
    // In the page's order: by the languages' names.
    EXPECT_EQ(engine_languages(), (Names{"en_US", "de_AT"}));
    EXPECT_EQ(load_state(m_app->settings_dir())["spelling"],
              nlohmann::json::parse(R"({"languages": ["en_US", "de_AT"]})"));

    // None: the checker is off. A language without a dictionary is refused.
    EXPECT_EQ(invoke(content(), "set_spelling", "{languages: []}")["value"]["chosen"],
              nlohmann::json::array());
    EXPECT_FALSE(
        webkit_web_context_get_spell_checking_enabled(platform::Shell::get().web().context()));
    const auto refused = invoke(content(), "set_spelling", "{languages: ['xx_YY']}");
    EXPECT_EQ(refused["error"],
              "invalid args `languages` for command `set_spelling`: no dictionary for xx_YY");
    EXPECT_EQ(invoke(content(), "set_spelling", "{languages: ['de_AT']}")["ok"], true);
}

TEST_F(SpellingTest, ALaterStartUsesTheKeptChoice) {
    auto dir = m_temp.path() / "config" / "org.zolvane.desktop";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(save_state(dir, nlohmann::json{{"spelling", {{"languages", {"de_AT"}}}}}));
    start();
    EXPECT_EQ(engine_languages(), Names{"de_AT"});
    EXPECT_EQ(invoke(content(), "get_spelling", "{}")["value"]["chosen"],
              nlohmann::json::parse(R"(["de_AT"])"));
}

TEST_F(SpellingTest, WithoutADictionaryThePageNamesThePackageThatBringsOne) {
    start();
    ASSERT_TRUE(wait_until([&] { return page("typeof renderSpelling") == "function"; }));
    script(content(), "renderSpelling({installed: [], chosen: []}); return true;");
    EXPECT_EQ(page("document.getElementById('spelling-none').hidden"), false);
    EXPECT_EQ(page("document.getElementById('spelling-none').textContent"),
              "No spelling dictionary is installed on this computer; the package hunspell-en-us "
              "brings one.");
}

} // namespace
} // namespace zolvane::test
