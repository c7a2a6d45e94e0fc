#include "../../temp_dir.hpp"
#include "core/desktop/spelling_dictionaries.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace zolvane {
namespace {

using Names = std::vector<std::string>;

TEST(SpellingDictionaries, LooksInTheUsersFolderAndTheSystemsDataFolders) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{{"HOME", "/home/u"}},
         {"/home/u/.config/enchant/hunspell", "/usr/local/share/hunspell",
          "/usr/local/share/myspell", "/usr/local/share/myspell/dicts", "/usr/share/hunspell",
          "/usr/share/myspell", "/usr/share/myspell/dicts"}},
        {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_DIRS", "/d1:relative::/d2"}},
         {"/cfg/enchant/hunspell", "/d1/hunspell", "/d1/myspell", "/d1/myspell/dicts",
          "/d2/hunspell", "/d2/myspell", "/d2/myspell/dicts"}},
    };
    for (const Case& c : cases) {
        const auto folders =
            dictionary_folders([&](const char* name) -> std::optional<std::string> {
                const auto found = c.env.find(name);
                return found == c.env.end() ? std::nullopt : std::optional(found->second);
            });
        std::vector<std::string> shown;
        for (const auto& folder : folders)
            shown.push_back(folder.string());
        EXPECT_EQ(shown, c.expected);
    }
}

TEST(SpellingDictionaries, ListsEachLanguageWithBothFilesOnce) {
    unit_test::TempDir dir;
    const auto user = dir.path() / "user";
    const auto system = dir.path() / "system";
    std::filesystem::create_directories(user);
    std::filesystem::create_directories(system);
    for (const auto& file :
         {user / "de_AT.dic", user / "de_AT.aff", system / "en_US.dic", system / "en_US.aff",
          system / "de_AT.dic", system / "de_AT.aff", system / "fr.dic", system / "hyph_en.dat",
          system / "bad name.dic", system / "bad name.aff"})
        std::ofstream(file) << "x";
    EXPECT_EQ(installed_dictionaries({user, system, dir.path() / "missing"}),
              (Names{"de_AT", "en_US"}));
}

TEST(SpellingDictionaries, AChoiceNamesInstalledLanguagesOrTheirFirstRegion) {
    const Names installed{"de_AT", "de_DE", "en_GB", "en_US", "fr"};
    struct Case {
        Names chosen;
        Names expected;
    };
    const Case cases[] = {
        {{"en_US", "de"}, {"de_AT", "en_US"}},
        {{"fr_FR", "fr"}, {"fr"}},
        {{"pl_PL", "cs"}, {}},
        {{"en_GB", "en_GB", "en"}, {"en_GB"}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chosen_dictionaries(installed, c.chosen), c.expected)
            << testing::PrintToString(c.chosen);
}

} // namespace
} // namespace zolvane
